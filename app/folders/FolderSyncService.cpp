/*
 * Watches catalogued folders for changed modification times and diffs those the sweep picks out.
 * Times arrive from the service's own timer probe or from a sweep handed in by a caller, and one
 * flag keeps the two from overlapping. The accepted times must be loaded from the core before
 * observations are taken in. File-system reads run on a private one-thread pool, while the sweep
 * state is used only between waits in the coroutines. After each wait a guarded pointer tells
 * whether the service still exists.
 */
#include "app/folders/FolderSyncService.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <sys/stat.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/FolderListing.h"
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

struct ProbeRead {
    std::vector<DirectoryMtimeObservation> directories;
    std::vector<WatchedChildObservation> children;
};

// Runs on the I/O thread and takes its arguments by value, so it shares nothing with the service.
// A folder that cannot be read is left out rather than reported with a made-up time.
ProbeRead readTimes(std::set<std::string> directories, std::map<std::string, std::string> children)
{
    ProbeRead read;
    struct stat status {};
    for (const std::string& directory : directories)
        if (::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            read.directories.push_back({directory, static_cast<int64_t>(status.st_mtim.tv_sec)});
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

}  // namespace

FolderSyncService::FolderSyncService(std::chrono::milliseconds probeInterval, QObject* parent)
    : QObject(parent)
{
    m_io.setMaxThreadCount(1);  // every file-system read of the sweep, one after another
    m_io.setObjectName("folder-sync.io");
    m_timer.setInterval(probeInterval);
    // The first probe comes one full interval after start(). A tick that arrives during a running
    // probe returns at once.
    connect(&m_timer, &QTimer::timeout, this, [this] { probeOnce(); });
}

FolderSyncService::~FolderSyncService()
{
    m_timer.stop();
    // Blocks until the queued reads have finished, which can take as long as a folder walk in
    // progress.
    m_io.waitForDone();
}

void FolderSyncService::start()
{
    m_timer.start();
}

QCoro::Task<bool> FolderSyncService::loadBaseline()
{
    QPointer self(this);
    auto loading = coreapi::directorySyncStatesChecked();
    const coreapi::DirectorySyncStatesResult states = co_await std::move(loading);
    // The object may have been destroyed during the wait, so no member may be touched before this
    // test.
    if (!self)
        co_return false;
    if (states.errorMessage) {
        log().warning("Folder Sync could not read the accepted folder times; it tries again at the next probe. "
                      + *states.errorMessage);
        // The sweep stays without a baseline, so later probes and sweeps try the load again.
        co_return false;
    }
    std::map<std::string, int64_t> baseline;
    // If a path occurs in more than one row, the last row wins.
    for (const coreapi::CheckedDirectorySyncState& row : states.rows)
        baseline[row.directoryPath] = row.lastSyncMtime;
    m_sweep.loadBaseline(std::move(baseline));
    co_return true;
}

QCoro::Task<void> FolderSyncService::probeOnce()
{
    // Shared with ingestSweep(), so whichever starts second gives up its turn instead of waiting.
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
            // Has to be cleared on this way out too, or no later probe or sweep would ever run.
            m_probing = false;
            co_return;
        }
    }
    auto listing = coreapi::getDirectories();
    const std::vector<std::string> directories = co_await std::move(listing);
    if (!self)
        co_return;
    std::set<std::string> catalogued(directories.begin(), directories.end());
    // Refreshed before the times are taken in, since the diffs below use this set to tell new
    // subfolders from catalogued ones.
    m_sweep.setCataloguedDirectories(catalogued);
    auto reading = QtConcurrent::run(&m_io, readTimes, catalogued, m_sweep.ledger().childParentMap());
    const ProbeRead read = co_await std::move(reading);
    if (!self)
        co_return;
    const std::vector<DirectoryMtimeObservation> toDiff = m_sweep.ingestObservations(read.directories, read.children, {});
    // Diffs run one after another, and the count is announced once, after the last of them.
    for (const DirectoryMtimeObservation& observation : toDiff) {
        auto diffing = diff(observation);
        co_await std::move(diffing);
        if (!self)
            co_return;
    }
    m_probing = false;
    emit pendingCountChanged(m_sweep.pendingAddCount());
}

void FolderSyncService::adoptCatalogueSnapshot(const std::set<std::string>& directories)
{
    m_sweep.setCataloguedDirectories(directories);
    // Ledger entries are cut back to the same set, so both views of the catalogue change together.
    m_sweep.ledger().pruneTo(directories);
}

void FolderSyncService::loadBaselineIfNeeded()
{
    // Two flags are needed: one says the baseline is there, the other that a load is under way, so
    // repeated calls do not start several loads.
    if (m_sweep.isBaselineLoaded() || m_baselineLoading)
        return;
    m_baselineLoading = true;
    // The pointer is a parameter and not a capture: parameters live in the coroutine frame, while
    // the lambda object is gone once this statement ends.
    [](QPointer<FolderSyncService> self) -> QCoro::Task<void> {
        auto loading = self->loadBaseline();
        co_await std::move(loading);
        if (self)
            self->m_baselineLoading = false;
    }(QPointer(this));
}

QCoro::Task<void> FolderSyncService::ingestSweep(std::vector<DirectoryMtimeObservation> directories,
                                                 std::vector<WatchedChildObservation> children)
{
    // Diffs of one sweep finish before the next sweep's times are taken in.
    if (m_probing)
        co_return;
    // This sweep's times are dropped, not queued; a sweep handed in after the load has finished is
    // the first to be used.
    if (!m_sweep.isBaselineLoaded()) {
        loadBaselineIfNeeded();
        co_return;
    }
    m_probing = true;
    QPointer self(this);
    const std::vector<DirectoryMtimeObservation> toDiff = m_sweep.ingestObservations(directories, children, {});
    for (const DirectoryMtimeObservation& observation : toDiff) {
        auto diffing = diff(observation);
        co_await std::move(diffing);
        if (!self)
            co_return;
    }
    m_probing = false;
    emit pendingCountChanged(m_sweep.pendingAddCount());
}

QCoro::Task<std::optional<FolderSyncDirectoryDiff>> FolderSyncService::diffDirectory(std::string directory)
{
    QPointer self(this);
    auto asking = coreapi::filePathsInDirectory(directory);
    const coreapi::FilePathsResult catalogued = co_await std::move(asking);
    if (!self || !catalogued.ok)
        co_return std::nullopt;  // no diff, never a diff that removes every catalogued photo
    // A sync can ask for a diff before any probe or snapshot has supplied the folders, so they are
    // fetched here on demand.
    if (m_sweep.cataloguedDirectories().empty()) {
        auto listing = coreapi::getDirectories();
        const std::vector<std::string> directories = co_await std::move(listing);
        if (!self)
            co_return std::nullopt;
        m_sweep.setCataloguedDirectories({directories.begin(), directories.end()});
    }
    if (m_sweep.cataloguedDirectories().empty())
        co_return std::nullopt;  // without the catalogue's folders new subfolders cannot be told from catalogued ones
    // The lambda captures copies and not the service, because it runs on the I/O thread while the
    // main thread may change the sweep's set.
    auto walking = QtConcurrent::run(&m_io, [directory, cataloguedDirs = m_sweep.cataloguedDirectories(),
                                             paths = catalogued.paths]() -> std::optional<FolderSyncDirectoryDiff> {
        // A failed listing becomes nullopt, which callers must keep apart from an empty diff:
        // empty means nothing to do, nullopt means nothing is known.
        const auto listing = FolderSyncDiskListing::build(directory, cataloguedDirs, isMediaExtension, {});
        if (!listing)
            return std::nullopt;
        return makeDirectoryDiff(paths, *listing, isMediaExtension);
    });
    co_return co_await std::move(walking);
}

QCoro::Task<void> FolderSyncService::diff(DirectoryMtimeObservation observation)
{
    QPointer self(this);
    auto diffing = diffDirectory(observation.directoryPath);
    const std::optional<FolderSyncDirectoryDiff> result = co_await std::move(diffing);
    if (!self || !result)
        co_return;
    // Settled means that the time changed but no media was added or removed, so the new time can
    // be accepted without asking the user.
    const bool settled = result->adds.empty() && result->removals.empty();
    m_sweep.recordDiff(observation.directoryPath, observation.mtimeEpoch, *result, secondsNow());
    if (!settled)
        co_return;
    // Stores the time observed before the listing. If the folder changes in a later second, its
    // time on disk differs from the stored one and the change is not hidden.
    auto storing = coreapi::updateDirectorySyncStates(
        {{.directoryPath = observation.directoryPath, .lastSyncMtime = observation.mtimeEpoch}});
    co_await std::move(storing);
}

QCoro::Task<void> FolderSyncService::rebaseline(std::vector<std::string> directories)
{
    QPointer self(this);
    auto reading = QtConcurrent::run(&m_io, [directories] {
        std::vector<DirectoryMtimeObservation> times;
        struct stat status {};
        // A folder that cannot be read now is left out and keeps its earlier accepted time.
        for (const std::string& directory : directories)
            if (::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                times.push_back({directory, static_cast<int64_t>(status.st_mtim.tv_sec)});
        return times;
    });
    const std::vector<DirectoryMtimeObservation> times = co_await std::move(reading);
    if (!self || times.empty())
        co_return;
    std::vector<coreapi::DirectorySyncState> states;
    for (const DirectoryMtimeObservation& time : times) {
        // The sweep in memory and the stored states get the same time, so a restart begins from
        // what this session accepted.
        m_sweep.acceptTime(time.directoryPath, time.mtimeEpoch);
        states.push_back({.directoryPath = time.directoryPath, .lastSyncMtime = time.mtimeEpoch});
    }
    auto storing = coreapi::updateDirectorySyncStates(std::move(states));
    co_await std::move(storing);
    if (self)
        emit pendingCountChanged(m_sweep.pendingAddCount());
}

}  // namespace ovelmere
