#include "app/folders/sync/FolderSyncService.h"

#include <algorithm>

#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <sys/stat.h>

#include "app/folders/sync/FolderSyncWatchChoices.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/reading/FolderListing.h"
#include "app/scan/reading/ImportPathRules.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

const platform::Logger& log()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "FolderSync");
    return logger;
}

int64_t secondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The folders whose time can be read, in the order asked.
std::vector<DirectoryMtimeObservation> statDirectories(const std::vector<std::string>& directories)
{
    std::vector<DirectoryMtimeObservation> times;
    struct stat status {};
    for (const std::string& directory : directories)
        if (::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            times.push_back({directory, static_cast<int64_t>(status.st_mtim.tv_sec)});
    return times;
}

struct ProbeRead {
    std::vector<DirectoryMtimeObservation> directories{};
    std::vector<WatchedChildObservation> children{};
};

ProbeRead readProbe(const std::set<std::string>& directories, const std::map<std::string, std::string>& children)
{
    ProbeRead read{.directories = statDirectories({directories.begin(), directories.end()})};
    struct stat status {};
    for (const auto& entry : children) {
        if (::stat(entry.first.c_str(), &status) == 0)
            read.children.push_back({entry.first, static_cast<int64_t>(status.st_mtim.tv_sec)});
        else if (errno == ENOENT || errno == ENOTDIR)
            read.children.push_back({entry.first, std::nullopt});
    }
    return read;
}

bool isMediaExtension(const std::string& extension)
{
    return isSupportedExtension(extension);
}

// Suspends until a diff that ends hands its turn over, or the service's destructor ends the wait.
struct TurnHandedOver {
    std::deque<std::coroutine_handle<>>& waiting;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { waiting.push_back(handle); }
    void await_resume() const noexcept {}
};

std::vector<coreapi::DirectorySyncState> syncStates(const std::vector<DirectoryMtimeObservation>& times)
{
    std::vector<coreapi::DirectorySyncState> states;
    states.reserve(times.size());
    for (const DirectoryMtimeObservation& time : times)
        states.push_back({.directoryPath = time.directoryPath, .lastSyncMtime = time.mtimeEpoch});
    return states;
}

}  // namespace

FolderSyncService::FolderSyncService(std::chrono::milliseconds probeInterval, QObject* parent)
    : QObject(parent), m_worklistFolder(scanWorklistsRootPath())
{
    m_io.setMaxThreadCount(1);  // every file-system read of the sweep, one after another
    m_io.setObjectName("folder-sync.io");
    m_timer.setInterval(probeInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] { probeOnce(); });
    // A burst of inotify events (a card copying into a watched folder) gives one probe.
    m_earlyProbe.setSingleShot(true);
    m_earlyProbe.setInterval(std::chrono::milliseconds(500));
    connect(&m_earlyProbe, &QTimer::timeout, this, [this] { probeOnce(); });
    connect(&m_childWatch, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (m_timer.isActive())
            m_earlyProbe.start();
    });
}

FolderSyncService::~FolderSyncService()
{
    m_timer.stop();
    endWaitingTurns();
    m_io.waitForDone();
}

void FolderSyncService::endWaitingTurns()
{
    // Each resumed diff sees the flag and ends unrun; an ingestSweep awaiting it returns.
    m_turnsEnded = true;
    while (!m_diffsWaitingTurn.empty()) {
        const std::coroutine_handle<> next = m_diffsWaitingTurn.front();
        m_diffsWaitingTurn.pop_front();
        next.resume();
    }
}

void FolderSyncService::start()
{
    m_timer.start();
}

void FolderSyncService::setSyncRunning(bool running)
{
    if (m_syncRunning == running)
        return;
    m_syncRunning = running;
    emit syncRunningChanged(running);
}

void FolderSyncService::setSyncPreparation(std::optional<SyncPreparation> preparation)
{
    if (m_syncPreparation == preparation)
        return;
    m_syncPreparation = std::move(preparation);
    emit syncPreparationChanged();
}

FolderSyncSweep::WatchRule FolderSyncService::watchRule() const
{
    if (!m_choices)
        return [counts = m_sweep.volumeDirCounts()](const std::string& directory) {
            return isWatchedFolder(directory, {}, counts);
        };
    return [map = m_choices->watchMap(), counts = m_sweep.volumeDirCounts()](const std::string& directory) {
        return isWatchedFolder(directory, map, counts);
    };
}

QCoro::Task<std::vector<DirectoryMtimeObservation>> FolderSyncService::readTimes(std::vector<std::string> directories)
{
    auto reading = QtConcurrent::run(&m_io, statDirectories, std::move(directories));
    co_return co_await std::move(reading);
}

QCoro::Task<void> FolderSyncService::storeTimes(std::vector<DirectoryMtimeObservation> times)
{
    if (times.empty())
        co_return;
    auto storing = coreapi::updateDirectorySyncStates(syncStates(times));
    co_await std::move(storing);
}

QCoro::Task<bool> FolderSyncService::loadBaseline()
{
    QPointer self(this);
    if (m_baselineLoading) {  // one load at a time: a second caller waits for the running one
        // Started before co_await: GCC 12 mishandles temporaries built inside a co_await expression.
        auto other = qCoro(this, &FolderSyncService::baselineLoadEnded);
        co_await std::move(other);
        co_return self && m_sweep.isBaselineLoaded();
    }
    m_baselineLoading = true;
    const auto finished = [self] {
        if (!self)
            return;
        self->m_baselineLoading = false;
        emit self->baselineLoadEnded();
    };
    m_sweep.beginBaselineLoad();
    auto loading = coreapi::directorySyncStatesChecked();
    const coreapi::DirectorySyncStatesResult states = co_await std::move(loading);
    if (!self)
        co_return false;
    if (states.errorMessage) {
        m_sweep.abandonBaselineLoad();
        finished();
        log().warning("Folder Sync could not read the accepted folder times; it tries again at the next probe. "
                      + *states.errorMessage);
        co_return false;
    }
    std::map<std::string, int64_t> baseline;
    std::map<std::string, std::string> generations;
    for (const coreapi::CheckedDirectorySyncState& row : states.rows) {
        baseline[row.directoryPath] = row.lastSyncMtime;
        if (row.firstComparisonGeneration)
            generations[row.directoryPath] = *row.firstComparisonGeneration;
    }
    const std::set<std::string> unreadable(states.unreadablePaths.begin(), states.unreadablePaths.end());
    m_sweep.loadBaseline(std::move(baseline), unreadable, generations);
    if (!unreadable.empty())
        log().error(unreadableSavedStateMessage(unreadable, kUnreadableStateAtLoad));
    finished();
    co_return true;
}

QCoro::Task<void> FolderSyncService::probeOnce()
{
    if (m_probing)
        co_return;
    m_probing = true;
    QPointer self(this);
    if (!m_sweep.isBaselineLoaded()) {
        auto loading = loadBaseline();
        const bool loaded = co_await std::move(loading);
        if (!self)
            co_return;
        if (!loaded) {
            m_probing = false;
            co_return;
        }
    }
    auto listing = coreapi::getDirectories();
    const std::vector<std::string> directories = co_await std::move(listing);
    if (!self)
        co_return;
    std::set<std::string> catalogued(directories.begin(), directories.end());
    m_sweep.setCataloguedDirectories(catalogued);
    auto reading = QtConcurrent::run(&m_io, readProbe, catalogued, m_sweep.ledger().childParentMap());
    ProbeRead read = co_await std::move(reading);
    if (!self)
        co_return;
    auto ingesting = ingest(std::move(read.directories), std::move(read.children));
    co_await std::move(ingesting);
    if (self)
        m_probing = false;
}

QCoro::Task<std::vector<std::string>> FolderSyncService::directoriesChangedNow()
{
    QPointer self(this);
    if (!m_sweep.isBaselineLoaded()) {
        auto loading = loadBaseline();
        const bool loaded = co_await std::move(loading);
        if (!self || !loaded)
            co_return {};
    }
    auto listing = coreapi::getDirectories();
    const std::vector<std::string> catalogued = co_await std::move(listing);
    if (!self)
        co_return {};
    auto reading = readTimes(catalogued);
    const std::vector<DirectoryMtimeObservation> times = co_await std::move(reading);
    if (!self)
        co_return {};
    std::set<std::string> changed;
    for (const auto& entry : m_sweep.changedDirCounts())
        changed.insert(entry.first);
    const FolderSyncSweep::WatchRule watched = watchRule();
    const std::map<std::string, int64_t>& baseline = m_sweep.baseline();
    for (const DirectoryMtimeObservation& time : times) {
        if (m_sweep.unknownRowDirs().contains(time.directoryPath) || !watched(time.directoryPath))
            continue;
        const auto accepted = baseline.find(time.directoryPath);
        if (accepted == baseline.end() || accepted->second != time.mtimeEpoch)
            changed.insert(time.directoryPath);
    }
    co_return std::vector<std::string>(changed.begin(), changed.end());
}

QCoro::Task<void> FolderSyncService::ingest(std::vector<DirectoryMtimeObservation> directories,
                                            std::vector<WatchedChildObservation> children)
{
    QPointer self(this);
    if (!m_sweep.isBaselineLoaded() || otherPassRunning() || m_draining)
        co_return;
    if (!m_deferredReseeds.empty()) {  // this batch reseeds instead of comparing
        auto draining = drainDeferredReseeds(m_deferredReseeds);
        co_await std::move(draining);
        co_return;
    }
    const std::vector<DirectoryMtimeObservation> toDiff =
        m_sweep.ingestObservations(directories, children, watchRule());
    auto seeding = storeTimes(m_sweep.takeSeededTimes());
    co_await std::move(seeding);
    for (const DirectoryMtimeObservation& observation : toDiff) {
        if (!self)
            co_return;
        auto diffing = diff(observation);
        co_await std::move(diffing);
    }
    if (!self)
        co_return;
    refreshChildWatch();
    announceChanges();
}

void FolderSyncService::announceChanges()
{
    if (m_sweep.changedDirCounts() == m_announcedCounts)
        return;
    m_announcedCounts = m_sweep.changedDirCounts();
    emit pendingCountChanged(m_sweep.pendingAddCount());
}

void FolderSyncService::refreshChildWatch()
{
    QStringList wanted;
    for (const auto& entry : m_sweep.ledger().children())
        wanted.push_back(QString::fromStdString(entry.first));
    const QStringList watched = m_childWatch.directories();
    QStringList gone;
    for (const QString& folder : watched)
        if (!wanted.contains(folder))
            gone.push_back(folder);
    if (!gone.isEmpty())
        m_childWatch.removePaths(gone);
    QStringList added;
    for (const QString& folder : wanted)
        if (!watched.contains(folder))
            added.push_back(folder);
    if (!added.isEmpty())
        m_childWatch.addPaths(added);  // a folder gone meanwhile is simply not watched
}

void FolderSyncService::adoptCatalogueSnapshot(const std::set<std::string>& directories)
{
    m_sweep.setCataloguedDirectories(directories);
    m_sweep.ledger().pruneTo(directories);
}

void FolderSyncService::loadBaselineIfNeeded()
{
    if (m_sweep.isBaselineLoaded() || m_baselineLoading)
        return;
    [](QPointer<FolderSyncService> self) -> QCoro::Task<void> {
        auto loading = self->loadBaseline();
        co_await std::move(loading);
    }(QPointer(this));
}

QCoro::Task<void> FolderSyncService::ingestSweep(std::vector<DirectoryMtimeObservation> directories,
                                                 std::vector<WatchedChildObservation> children)
{
    if (!m_sweep.isBaselineLoaded()) {
        loadBaselineIfNeeded();
        co_return;
    }
    if (directories.empty())
        co_return;
    QPointer self(this);
    // The first batch of a launch seeds an empty baseline whatever else runs; later batches are
    // dropped while another long pass or a reseed drain runs, and a batch that finds deferred
    // reseeds runs them instead of being compared.
    if (!m_sweep.needsSeed()) {
        if (otherPassRunning() || m_draining)
            co_return;
        if (!m_deferredReseeds.empty()) {
            auto draining = drainDeferredReseeds(m_deferredReseeds);
            co_await std::move(draining);
            co_return;
        }
    }
    // The sweep hands out only folders whose diff does not run yet; each starts now, or once a
    // turn is free.
    // The user's watch choices are read again here: a folder switched off since the probe read them
    // is not compared. The default rule for large volumes stays the probe's, which counted them.
    FolderSyncSweep::WatchRule chosen;
    if (m_choices)
        chosen = [map = m_choices->watchMap()](const std::string& directory) {
            const std::optional<bool> choice = watchChoice(directory, map);
            return !choice || *choice;
        };
    const std::vector<DirectoryMtimeObservation> toDiff = m_sweep.ingestObservations(directories, children, chosen);
    std::vector<QCoro::Task<void>> diffs;
    diffs.reserve(toDiff.size());
    for (const DirectoryMtimeObservation& observation : toDiff)
        diffs.push_back(diffInTurn(observation));
    announceChanges();
    auto seeding = storeTimes(m_sweep.takeSeededTimes());
    co_await std::move(seeding);
    for (QCoro::Task<void>& diffing : diffs)
        co_await std::move(diffing);
    if (!self || m_turnsEnded)  // gone, or going: its waiting diffs were ended unrun
        co_return;
    refreshChildWatch();
    announceChanges();
}

QCoro::Task<void> FolderSyncService::diffInTurn(DirectoryMtimeObservation observation)
{
    QPointer self(this);
    if (m_turnsEnded)
        co_return;
    if (m_sweepDiffsRunning < kConcurrentSweepDiffs)
        ++m_sweepDiffsRunning;
    else
        co_await TurnHandedOver{m_diffsWaitingTurn};
    if (m_turnsEnded)  // resumed by the destructor, not handed a turn
        co_return;
    auto diffing = diff(std::move(observation));
    co_await std::move(diffing);
    if (!self)
        co_return;
    passTurnOn();
    announceChanges();
}

void FolderSyncService::passTurnOn()
{
    if (m_diffsWaitingTurn.empty()) {
        --m_sweepDiffsRunning;
        return;
    }
    // Resumed from the event loop, never inside the diff that ends: a run of diffs that finish
    // without waiting would otherwise nest one in another. The waiter stays queued until then,
    // so that a destructor running first still finds it and ends it.
    QMetaObject::invokeMethod(this, [this] {
        if (m_diffsWaitingTurn.empty()) {  // an earlier handover took the waiter: give the turn back
            --m_sweepDiffsRunning;
            return;
        }
        const std::coroutine_handle<> next = m_diffsWaitingTurn.front();
        m_diffsWaitingTurn.pop_front();
        next.resume();
    }, Qt::QueuedConnection);
}

QCoro::Task<std::optional<FolderSyncDirectoryDiff>> FolderSyncService::diffDirectory(std::string directory)
{
    QPointer self(this);
    auto asking = coreapi::filePathsInDirectory(directory);
    const coreapi::FilePathsResult catalogued = co_await std::move(asking);
    if (!self || !catalogued.ok)
        co_return std::nullopt;  // no diff, never a diff that removes every catalogued photo
    if (m_sweep.cataloguedDirectories().empty())
        co_return std::nullopt;  // without the catalogue's folders new subfolders cannot be told from catalogued ones
    // A file remembered as unreadable is no addition while it is not catalogued; once it is,
    // it takes part in the comparison.
    std::set<std::string> excluded;
    if (m_unreadableExclusion) {
        auto asking = m_unreadableExclusion(directory);
        excluded = co_await std::move(asking);
        if (!self)
            co_return std::nullopt;
        for (const std::string& path : catalogued.paths)
            excluded.erase(path);
    }
    auto walking = QtConcurrent::run(&m_io, [directory, cataloguedDirs = m_sweep.cataloguedDirectories(),
                                             worklist = m_worklistFolder, excluded = std::move(excluded),
                                             paths = catalogued.paths]() -> std::optional<FolderSyncDirectoryDiff> {
        const auto listing = FolderSyncDiskListing::build(directory, cataloguedDirs, isMediaExtension, excluded, worklist);
        if (!listing)
            return std::nullopt;
        return makeDirectoryDiff(paths, *listing, isMediaExtension);
    });
    co_return co_await std::move(walking);
}

QCoro::Task<void> FolderSyncService::diff(DirectoryMtimeObservation observation)
{
    QPointer self(this);
    const std::string directory = observation.directoryPath;
    // One run per folder: the next may begin only once this one's store or exchange is done. A
    // recheck lets the mark go early; by the end another run may hold it, and keeps it.
    const uint64_t run = m_sweep.diffRun(directory);
    struct Finish {
        QPointer<FolderSyncService> self;
        std::string directory;
        uint64_t run = 0;
        ~Finish()
        {
            if (self)
                self->m_sweep.finishDiff(directory, run);
        }
    } finish{self, directory, run};
    const std::optional<std::string> generation = m_sweep.firstComparisonGeneration(directory);
    const int64_t startedAt = secondsNow();
    auto diffing = diffDirectory(directory);
    const std::optional<FolderSyncDirectoryDiff> result = co_await std::move(diffing);
    if (!self)
        co_return;
    if (!result) {
        m_sweep.recordFailedDiff(directory, observation.mtimeEpoch, generation, secondsNow());
        co_return;
    }
    const bool watched = watchRule()(directory);
    switch (m_sweep.recordDiff(directory, observation.mtimeEpoch, *result, secondsNow(), watched, generation)) {
    case DiffOutcome::accepted: {
        auto storing = storeTimes({observation});
        co_await std::move(storing);
        break;
    }
    case DiffOutcome::completeFirstComparison: {
        auto completing = completeFirstComparison(directory, *generation, observation.mtimeEpoch, startedAt, run);
        co_await std::move(completing);
        break;
    }
    case DiffOutcome::recheck: {
        auto rechecking = recheck(directory, run);
        co_await std::move(rechecking);
        break;
    }
    case DiffOutcome::dropped:
    case DiffOutcome::changed:
    case DiffOutcome::held:
        break;
    }
}

QCoro::Task<void> FolderSyncService::completeFirstComparison(std::string directory, std::string generation,
                                                             int64_t observedMtime, int64_t startedAt, uint64_t run)
{
    QPointer self(this);
    const int64_t now = secondsNow();
    // A folder that may still change within the second it was read is recorded one second
    // older, so that the next sweep still sees such a change.
    const int64_t settled = startedAt - 1 <= observedMtime && observedMtime <= now ? observedMtime - 1 : observedMtime;
    auto exchanging = coreapi::compareExchangeFirstDirectoryComparisons({{.directoryPath = directory,
                                                                           .expectedGeneration = generation,
                                                                           .replacementGeneration = std::nullopt,
                                                                           .observedMtime = settled,
                                                                           .verifiedZero = true}});
    const coreapi::DirectoryComparisonResult result = co_await std::move(exchanging);
    if (!self)
        co_return;
    if (m_sweep.firstComparisonGeneration(directory) != generation) {
        auto rechecking = recheck(directory, run);
        co_await std::move(rechecking);
        co_return;
    }
    using D = coreapi::DirectoryComparisonDisposition;
    if (result.dispositions.size() == 1 && result.dispositions[0] == D::applied) {
        m_sweep.completeFirstComparison(directory, settled);
        co_return;
    }
    if (result.dispositions.size() == 1 && result.dispositions[0] == D::superseded) {
        auto refreshing = refreshSupersededComparison(directory);
        const bool changed = co_await std::move(refreshing);
        if (!self)
            co_return;
        if (changed) {
            auto rechecking = recheck(directory, run);
            co_await std::move(rechecking);
        } else {
            m_sweep.noteFirstComparisonFailure(directory, generation, observedMtime, secondsNow());
        }
        co_return;
    }
    m_sweep.clearChange(directory);
    m_sweep.noteFirstComparisonFailure(directory, generation, observedMtime, secondsNow());
}

QCoro::Task<bool> FolderSyncService::refreshSupersededComparison(std::string directory)
{
    QPointer self(this);
    auto reading = coreapi::directorySyncStatesForPaths({directory});
    const coreapi::DirectorySyncStatesResult stored = co_await std::move(reading);
    if (!self || stored.errorMessage)
        co_return false;
    if (std::find(stored.unreadablePaths.begin(), stored.unreadablePaths.end(), directory)
        != stored.unreadablePaths.end()) {
        if (!m_sweep.unknownRowDirs().contains(directory)) {
            m_sweep.markUnreadable(directory);
            log().error(unreadableSavedStateMessage({directory}, kUnreadableStateAtLoad));
        }
        co_return false;
    }
    for (const coreapi::CheckedDirectorySyncState& row : stored.rows)
        if (row.directoryPath == directory)
            co_return m_sweep.adoptStoredComparison(directory, row.lastSyncMtime, row.firstComparisonGeneration);
    co_return m_sweep.adoptStoredComparison(directory, std::nullopt, std::nullopt);
}

QCoro::Task<void> FolderSyncService::recheck(std::string directory, uint64_t run)
{
    QPointer self(this);
    // Asked for by the diff `run` that just ended: that run is over, and the recheck may begin
    // its own. A batch may begin one meanwhile; the recheck then leaves the folder to it.
    m_sweep.finishDiff(directory, run);
    auto reading = readTimes({directory});
    const std::vector<DirectoryMtimeObservation> times = co_await std::move(reading);
    if (!self)
        co_return;
    if (times.empty()) {
        if (const std::optional<std::string> generation = m_sweep.firstComparisonGeneration(directory))
            m_sweep.noteFirstComparisonFailure(directory, *generation, std::nullopt, secondsNow());
        co_return;
    }
    if (!watchRule()(directory) || !m_sweep.beginDiff(directory, times.front().mtimeEpoch))
        co_return;
    auto diffing = diff(times.front());
    co_await std::move(diffing);
}

std::vector<std::string> FolderSyncService::firstListingFolders(const std::set<std::string>& directories) const
{
    // A catalogued folder with an accepted time is compared by the sweep already, unless it still
    // owes a first comparison.
    const FolderSyncSweep::WatchRule watched = watchRule();
    std::vector<std::string> accepted;
    for (const std::string& directory : directories)
        if ((!m_sweep.cataloguedDirectories().contains(directory) || !m_sweep.baseline().contains(directory)
             || m_sweep.firstComparisons().contains(directory))
            && watched(directory))
            accepted.push_back(directory);
    return accepted;
}

QCoro::Task<bool> FolderSyncService::recordFirstComparisons(std::vector<std::string> directories)
{
    QPointer self(this);
    const FolderSyncSweep::WatchRule watched = watchRule();
    std::set<std::string> remaining;
    std::set<std::string> unreadable;
    for (const std::string& directory : directories) {
        if (!watched(directory))
            continue;
        if (m_sweep.unknownRowDirs().contains(directory))
            unreadable.insert(directory);
        else
            remaining.insert(directory);
    }
    if (!unreadable.empty())
        log().error(unreadableSavedStateMessage(unreadable, kUnreadableStateOfImport));
    if (remaining.empty())
        co_return true;
    auto reading = readTimes({remaining.begin(), remaining.end()});
    const std::vector<DirectoryMtimeObservation> times = co_await std::move(reading);
    if (!self)
        co_return false;
    std::map<std::string, int64_t> mtimes;
    for (const DirectoryMtimeObservation& time : times)
        mtimes[time.directoryPath] = time.mtimeEpoch;

    constexpr size_t kBatch = 500;
    constexpr int kRepeats = 2;
    bool fromMemory = m_sweep.isBaselineLoaded();
    for (int attempt = 0;; ++attempt) {
        std::map<std::string, std::string> expected;
        if (fromMemory) {
            for (const std::string& directory : remaining)
                if (const auto generation = m_sweep.firstComparisonGeneration(directory))
                    expected[directory] = *generation;
        } else {
            auto asking = coreapi::directorySyncStatesForPaths({remaining.begin(), remaining.end()});
            const coreapi::DirectorySyncStatesResult stored = co_await std::move(asking);
            if (!self || stored.errorMessage)
                co_return false;
            std::set<std::string> lost;
            for (const std::string& path : stored.unreadablePaths)
                if (remaining.erase(path) > 0) {
                    lost.insert(path);
                    m_sweep.markUnreadable(path);
                }
            if (!lost.empty())
                log().error(unreadableSavedStateMessage(lost, kUnreadableStateOfImport));
            if (remaining.empty())
                co_return true;
            for (const coreapi::CheckedDirectorySyncState& row : stored.rows)
                if (remaining.contains(row.directoryPath) && row.firstComparisonGeneration)
                    expected[row.directoryPath] = *row.firstComparisonGeneration;
        }
        fromMemory = false;  // a repeat takes what the catalogue holds now
        std::vector<coreapi::DirectoryComparisonChange> changes;
        for (const std::string& directory : remaining) {
            const auto found = expected.find(directory);
            const auto time = mtimes.find(directory);
            changes.push_back(
                {.directoryPath = directory,
                 .expectedGeneration = found == expected.end() ? std::nullopt : std::optional(found->second),
                 .replacementGeneration = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(),
                 .observedMtime = time == mtimes.end() ? 0 : time->second,
                 .verifiedZero = false});
        }
        std::set<std::string> superseded;
        for (size_t start = 0; start < changes.size(); start += kBatch) {
            std::vector<coreapi::DirectoryComparisonChange> batch(
                changes.begin() + static_cast<std::ptrdiff_t>(start),
                changes.begin() + static_cast<std::ptrdiff_t>(std::min(changes.size(), start + kBatch)));
            auto exchanging = coreapi::compareExchangeFirstDirectoryComparisons(batch);
            const coreapi::DirectoryComparisonResult result = co_await std::move(exchanging);
            if (!self || result.dispositions.size() != batch.size())
                co_return false;
            bool failed = false;
            for (size_t index = 0; index < batch.size(); ++index) {
                const std::string& directory = batch[index].directoryPath;
                switch (result.dispositions[index]) {
                case coreapi::DirectoryComparisonDisposition::applied:
                    m_sweep.oweFirstComparison(directory, *batch[index].replacementGeneration);
                    remaining.erase(directory);
                    break;
                case coreapi::DirectoryComparisonDisposition::superseded:
                    superseded.insert(directory);
                    break;
                case coreapi::DirectoryComparisonDisposition::failed:
                    failed = true;
                    break;
                }
            }
            if (failed)
                co_return false;
        }
        if (remaining.empty())
            co_return true;
        if (attempt == kRepeats)
            co_return false;
        remaining = std::move(superseded);
    }
}

QCoro::Task<void> FolderSyncService::recordCataloguedDirectories(std::set<std::string> directories,
                                                                 std::map<std::string, ScannedEmptyFolder> emptyFolders)
{
    if (directories.empty())
        co_return;
    // The folders written into are catalogued now, before the monitor lists the catalogue again;
    // an empty snapshot (not listed yet) stays empty.
    if (const std::set<std::string>& known = m_sweep.cataloguedDirectories(); !known.empty()
        && !std::includes(known.begin(), known.end(), directories.begin(), directories.end())) {
        std::set<std::string> grown = known;
        grown.insert(directories.begin(), directories.end());
        m_sweep.setCataloguedDirectories(std::move(grown));
    }
    QPointer self(this);
    auto reading = readTimes({directories.begin(), directories.end()});
    const std::vector<DirectoryMtimeObservation> times = co_await std::move(reading);
    if (!self || times.empty())
        co_return;
    std::map<std::string, std::pair<int64_t, int64_t>> empty;
    for (const auto& [folder, facts] : emptyFolders)
        empty[folder] = {facts.mtime, facts.created};
    const FolderSyncSweep::RecordedTimes recorded =
        m_sweep.recordCataloguedTimes(directories, times, empty, watchRule(), secondsNow());
    // The diffs of changes the write did not make end before the write's own end, so a Sync that
    // ends leaves no pending count that a second Sync would act on.
    for (const DirectoryMtimeObservation& observation : recorded.toDiff) {
        auto diffing = diff(observation);
        co_await std::move(diffing);
        if (!self)
            co_return;
    }
    auto storing = storeTimes(recorded.accepted);
    co_await std::move(storing);
    if (!self)
        co_return;
    refreshChildWatch();
    announceChanges();
}

QCoro::Task<void> FolderSyncService::drainDeferredReseeds(std::set<std::string> roots)
{
    QPointer self(this);
    m_draining = true;
    for (const std::string& root : roots) {
        m_deferredReseeds.erase(root);
        auto reseeding = reseedWatchedRoot(root);
        co_await std::move(reseeding);
        if (!self)
            co_return;
    }
    m_draining = false;
}

QCoro::Task<void> FolderSyncService::reseedWatchedRoot(std::string root)
{
    if (otherPassRunning()) {
        m_deferredReseeds.insert(root);
        co_return;
    }
    const std::vector<std::string> directories = m_sweep.cataloguedDirectories(root);
    if (directories.empty())
        co_return;
    QPointer self(this);
    auto reading = readTimes(directories);
    const std::vector<DirectoryMtimeObservation> times = co_await std::move(reading);
    if (!self || times.empty())
        co_return;
    auto storing = storeTimes(m_sweep.reseedRoot(root, times));
    co_await std::move(storing);
    if (!self)
        co_return;
    refreshChildWatch();
    announceChanges();
}

void FolderSyncService::stopWatchingRoot(const std::string& root)
{
    m_deferredReseeds.erase(root);
    m_sweep.stopWatchingRoot(root);
    refreshChildWatch();
    announceChanges();
}

}  // namespace ovelmere
