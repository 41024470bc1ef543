/*
 * Builds cached thumbnails for image records in two passes, a wide lane and then a lane of three
 * for full decodes. Requests that arrive while a build is in progress are merged into one
 * follow-up. beginRun resets the counters, runBody checks disk room and drives the lanes, and
 * finish publishes the result and hands a clean run to runFollowUps. The coroutines test a
 * QPointer before using members after a wait, because the builder may be gone by then. The
 * preference under kInProgressKey is set when a run begins and cleared only after a clean one, so
 * an interrupted build stays owed.
 */
#include "app/thumbnails/PhotosThumbnailBuilder.h"

#include <chrono>
#include <cmath>

#include <dirent.h>

#include <QPointer>
#include <QThread>
#include <qcoro/qcorosignal.h>

#include "app/infrastructure/BlockingFileQueues.h"
#include "app/infrastructure/DiskSpace.h"
#include "app/thumbnails/ThumbnailBuildLane.h"
#include "app/thumbnails/ThumbnailCacheBuilder.h"
#include "app/thumbnails/ThumbnailCachePrunePolicy.h"
#include "app/thumbnails/ThumbnailCatalogue.h"
#include "app/thumbnails/ThumbnailLaneRouting.h"
#include "app/thumbnails/ThumbnailLaneScheduler.h"
#include "app/thumbnails/ThumbnailOperationLog.h"
#include "app/thumbnails/ThumbnailTimingLog.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

using Clock = std::chrono::steady_clock;
// Counts built thumbnails, not checked photos, so photos that yield no new thumbnail do not bring
// the next room check closer.
constexpr int64_t kBuiltBetweenRoomChecks = 200;
// From this many failed saves a run no longer counts as clean: 9 still lets the follow-ups start,
// 10 does not.
constexpr int64_t kWriteStorm = 10;

const platform::Logger& thumbnailLog()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Thumbnails");
    return logger;
}

std::string count(int64_t value) { return ThumbnailCachePrunePolicy::formattedCount(value); }

// Entries of the cache folder other than "." and ".."; 0 when it cannot be read.
int64_t countCachedThumbnailFiles(const std::shared_ptr<std::atomic<bool>>& cancelled)
{
    // An unreadable or absent folder counts as 0, so a whole-catalogue build then expects to make
    // every thumbnail and asks for the most room.
    DIR* directory = ::opendir(ThumbnailCacheBuilder::cacheFolder().c_str());
    if (!directory)
        return 0;
    int64_t entries = 0;
    while (const dirent* entry = ::readdir(directory)) {
        // The listing can be long, so cancellation is checked at each entry. The partial count is
        // thrown away; the caller skips its room check once cancelled.
        if (cancelled->load()) {
            entries = 0;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            ++entries;
    }
    ::closedir(directory);
    return entries;
}

// Answers false for no room, true for room and nullopt when it cannot be told. Callers compare
// with false, so an unknown answer never stops a build.
std::optional<bool> roomAtCacheFolder(uint64_t bytes)
{
    std::filesystem::path folder = ThumbnailCacheBuilder::cacheFolder();
    std::error_code error;
    // The cache folder may not exist yet, so the question goes to its nearest existing ancestor:
    // for /a/b/c with only /a present, /a is asked about.
    while (!folder.empty() && folder != folder.root_path() && !std::filesystem::exists(folder, error))
        folder = folder.parent_path();
    // The size is capped at INT64_MAX before the cast, because a larger value would turn negative.
    switch (DiskSpace::hasRoom(static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX)), folder.string())) {
    case RoomAnswer::noRoom: return false;
    case RoomAnswer::room: return true;
    case RoomAnswer::unknown: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// State of a single run, shared by m_run, the coroutine frames and the lane callbacks. Its address
// also serves as identity: laneFinished ignores outcomes of a run that is no longer m_run.
struct PhotosThumbnailBuilder::Run {
    std::vector<coreapi::ImageRecord> records;
    ThumbnailLaneRouting routing;
    bool cullingAfterwards = false;
    bool coversWholeCatalogue = false;
    // False for a partial build that found the flag already set, since finishing a few photos does
    // not settle an earlier unfinished build.
    bool mayClearInProgressFlag = false;
    std::vector<std::function<void()>> completions;
    double side = 200;
    // A shared pointer of its own, so that background work can hold the flag without holding the
    // run.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ThumbnailFailureLedger> failures = std::make_shared<ThumbnailFailureLedger>();
    int64_t builtSinceRoomCheck = 0;
    Clock::time_point lastCacheNotice{};
};

PhotosThumbnailBuilder::PhotosThumbnailBuilder(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Services left unset get their defaults here, so the rest of the class calls hasRoom,
    // scheduler and timing without checking them. The culling and status callbacks stay optional
    // and are tested where they are used.
    if (!m_services.hasRoom)
        m_services.hasRoom = roomAtCacheFolder;
    if (!m_services.scheduler)
        m_services.scheduler = &ThumbnailLaneScheduler::shared();
    if (!m_services.timing)
        m_services.timing = &ThumbnailTimingLog::shared();
    if (m_services.activeProcessors <= 0)
        m_services.activeProcessors = QThread::idealThreadCount();
}

PhotosThumbnailBuilder::~PhotosThumbnailBuilder()
{
    // Only asks the work to stop and does not wait for it. Coroutines that resume later find their
    // QPointer empty and return.
    if (m_run)
        m_run->cancelled->store(true);
}

// Emits stateChanged only on a real change, and once per field. Directly connected slots therefore
// run in the middle of a sequence such as the resets in beginRun and can see some fields new and
// others still old.
template <typename T>
void PhotosThumbnailBuilder::assign(T& field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    emit stateChanged();
}

double PhotosThumbnailBuilder::buildFraction() const
{
    // For 1,000 records with 900 files cached the total is 100, so 25 built gives 0.25. The cap is
    // needed because the total is an estimate from a file count, and more may be built than it
    // foresaw.
    if (m_total >= 1)
        return std::min(1.0, static_cast<double>(m_built) / static_cast<double>(m_total));
    return m_built > 0 ? 1.0 : 0.0;
}

double PhotosThumbnailBuilder::recordsFraction() const
{
    // Measures photos checked against all records of the run, so photos that already had a
    // thumbnail count too. A run without records reads as complete.
    if (m_recordsTotal >= 1)
        return std::min(1.0, static_cast<double>(m_completed) / static_cast<double>(m_recordsTotal));
    return 1.0;
}

void PhotosThumbnailBuilder::start(std::vector<coreapi::ImageRecord> records, bool culling, bool coversWholeCatalogue,
                                   std::function<void()> completion, double side)
{
    // Requests during a build add up: a flag once set stays set, and a later record replaces an
    // earlier one with the same id. The side is not kept, as the follow-up takes that of the run
    // before it.
    if (m_isBuilding) {
        assign(m_followUpRequested, true);
        for (coreapi::ImageRecord& record : records)
            m_followUpRecords[record.id] = std::move(record);
        m_followUpCoversWholeCatalogue = m_followUpCoversWholeCatalogue || coversWholeCatalogue;
        m_followUpCulling = m_followUpCulling || culling;
        if (completion)
            m_followUpCompletions.push_back(std::move(completion));
        return;
    }
    // A partial build does not clear a flag that was already set when it started.
    const bool mayClear = coversWholeCatalogue || !m_services.preferences.boolValue(kInProgressKey);
    std::vector<std::function<void()>> completions;
    if (completion)
        completions.push_back(std::move(completion));
    if (coversWholeCatalogue && records.empty()) {
        // Set before the catalogue read suspends, so that a start arriving meanwhile joins the
        // follow-up instead of beginning a second run.
        assign(m_isBuilding, true);
        readWholeCatalogueThenRun(culling, mayClear, std::move(completions), side);
        return;
    }
    beginRun(std::move(records), culling, coversWholeCatalogue, mayClear, std::move(completions), side);
}

void PhotosThumbnailBuilder::startInsertedImages(std::vector<int64_t> ids, std::optional<uint32_t> rowsWritten)
{
    const std::set<int64_t> distinct(ids.begin(), ids.end());
    // The import must be fully accounted for: 3 ids with 2 rows written, an unknown row count, or
    // a repeated id such as 4, 4 all end in the record-lookup notice. An empty list with 0 rows
    // passes and simply returns.
    if (!rowsWritten || *rowsWritten != ids.size() || distinct.size() != ids.size()) {
        stopForUnreadableImportedRecords();
        return;
    }
    if (ids.empty())
        return;
    const bool wasBuilding = m_isBuilding;
    // Has to be read before the flag is set below, or it would always look like an older
    // unfinished build. During a build the flag is already set by that build, so its own
    // remembered answer is used instead.
    const bool mayClear = wasBuilding ? m_currentRunMayClearInProgressFlag : !m_services.preferences.boolValue(kInProgressKey);
    assign(m_followUpRequested, true);
    m_followUpImageIDs.insert(distinct.begin(), distinct.end());
    m_followUpCulling = true;
    m_services.preferences.setBool(kInProgressKey, true);
    if (wasBuilding)
        return;
    assign(m_isBuilding, true);
    m_currentRunMayClearInProgressFlag = mayClear;
    prepareFollowUp(false, mayClear, {}, 200);
}

void PhotosThumbnailBuilder::stopForUnreadableImportedRecords()
{
    m_services.preferences.setBool(kInProgressKey, true);
    m_currentRunMayClearInProgressFlag = false;
    // Completions waiting in the follow-up are dropped uncalled, so nothing that depends on these
    // thumbnails goes ahead.
    clearFollowUp();
    assign(m_lastFailureNotice,
           std::optional<FailureNotice>(FailureNotice{
               FailureNotice::Kind::recordLookup, 0, m_built,
               "Thumbnails stopped because some imported records could not be read. Run Build Thumbnail Cache to "
               "retry. Culling and face indexing were not started."}));
}

// Turns the follow-up into a run: the records asked for, plus those of the ids read back from
// the catalogue (all of them, or the build stops with the record-lookup notice).
QCoro::Task<void> PhotosThumbnailBuilder::prepareFollowUp(bool culling, bool mayClearInProgressFlag,
                                                          std::vector<std::function<void()>> completions, double side)
{
    QPointer self(this);
    const bool whole = m_followUpCoversWholeCatalogue;
    const bool followUpCulling = culling || m_followUpCulling;
    // The whole follow-up is taken into locals and cleared before the first wait. Requests that
    // arrive during the wait then gather in a fresh follow-up rather than being mixed into this
    // one or wiped.
    std::vector<std::function<void()>> observers = std::move(m_followUpCompletions);
    observers.insert(observers.end(), completions.begin(), completions.end());
    std::map<int64_t, coreapi::ImageRecord> records = std::move(m_followUpRecords);
    const std::vector<int64_t> ids(m_followUpImageIDs.begin(), m_followUpImageIDs.end());
    clearFollowUp();
    assign(m_isBuilding, true);
    if (whole) {
        // The catalogue read covers the requested records and ids as well, so they are not looked
        // up. A whole build may also clear the flag, whatever the caller passed.
        co_await readWholeCatalogueThenRun(followUpCulling, true, std::move(observers), side);
        co_return;
    }
    if (!ids.empty()) {
        std::vector<coreapi::ImageRecord> found = co_await m_services.catalogue.imagesForIds(ids);
        if (!self)
            co_return;
        if (found.size() != ids.size()) {
            // Must be false before buildEnded is emitted, because waitUntilIdle tests it when that
            // signal wakes it.
            assign(m_isBuilding, false);
            stopForUnreadableImportedRecords();
            emit buildEnded();
            co_return;
        }
        // The copy just read from the catalogue replaces one handed in earlier with the same id.
        for (coreapi::ImageRecord& record : found)
            records[record.id] = std::move(record);
    }
    // The map yields each photo once, in ascending id order.
    std::vector<coreapi::ImageRecord> ordered;
    for (auto& [id, record] : records)
        ordered.push_back(std::move(record));
    beginRun(std::move(ordered), followUpCulling, false, mayClearInProgressFlag, std::move(observers), side);
}

QCoro::Task<void> PhotosThumbnailBuilder::readWholeCatalogueThenRun(bool culling, bool mayClearInProgressFlag,
                                                                    std::vector<std::function<void()>> completions,
                                                                    double side)
{
    QPointer self(this);
    std::vector<coreapi::ImageRecord> records = co_await m_services.catalogue.loadAllImageRecords();
    if (!self)
        co_return;
    beginRun(std::move(records), culling, true, mayClearInProgressFlag, std::move(completions), side);
}

void PhotosThumbnailBuilder::beginRun(std::vector<coreapi::ImageRecord> records, bool culling, bool coversWholeCatalogue,
                                      bool mayClearInProgressFlag, std::vector<std::function<void()>> completions,
                                      double side)
{
    auto run = std::make_shared<Run>();
    m_currentRunMayClearInProgressFlag = mayClearInProgressFlag;
    run->cullingAfterwards = culling;
    run->coversWholeCatalogue = coversWholeCatalogue;
    run->mayClearInProgressFlag = mayClearInProgressFlag;
    run->completions = std::move(completions);
    run->side = side;
    // Routing reads the records, so it has to come before they are moved into the run.
    run->routing = ThumbnailLaneRouting::route(records);
    run->records = std::move(records);

    assign(m_isBuilding, true);
    assign(m_pauseRequestedForPass, false);
    assign(m_currentRunHadFileFailure, false);
    assign(m_recordsTotal, static_cast<int64_t>(run->records.size()));
    assign(m_total, int64_t{0});
    assign(m_completed, int64_t{0});
    assign(m_built, int64_t{0});
    assign(m_writeFailures, int64_t{0});
    assign(m_diskGateTripped, false);
    // Set before any work starts, so that a build cut off by a quit or crash is still marked as
    // owed.
    m_services.preferences.setBool(kInProgressKey, true);
    thumbnailLog().notice(run->routing.divisionLine());
    // Must precede runBody: a QCoro task starts running at once, and laneFinished accepts outcomes
    // only for the run stored in m_run. The dropped task carries on by itself, its frame holding
    // the shared pointer.
    m_run = run;
    runBody(run);
}

bool PhotosThumbnailBuilder::laneFinished(const std::shared_ptr<Run>& run, ThumbnailBuildOutcome outcome)
{
    if (run != m_run)
        return false;
    // A photo that needs the full decode goes through the lane of three next and is counted there;
    // counting it here too would count it twice. Cancelled photos were not finished.
    if (outcome != ThumbnailBuildOutcome::cancelled && outcome != ThumbnailBuildOutcome::needsFullDecode)
        assign(m_completed, m_completed + 1);
    if (outcome == ThumbnailBuildOutcome::writeFailed)
        assign(m_writeFailures, m_writeFailures + 1);
    if (outcome == ThumbnailBuildOutcome::openFailed || outcome == ThumbnailBuildOutcome::decodeFailed ||
        outcome == ThumbnailBuildOutcome::cancelled)
        m_currentRunHadFileFailure = true;
    if (outcome != ThumbnailBuildOutcome::built)
        return true;
    assign(m_built, m_built + 1);
    const auto now = Clock::now();
    // Limits the change signal during fast builds: a thumbnail made 300 ms after the last signal
    // stays silent, one made 800 ms after it signals again.
    if (now - run->lastCacheNotice >= std::chrono::milliseconds(750)) {
        run->lastCacheNotice = now;
        emit thumbnailCacheDidChange();
    }
    if (++run->builtSinceRoomCheck < kBuiltBetweenRoomChecks)
        return true;
    run->builtSinceRoomCheck = 0;
    // Room is asked for all photos not yet checked, including any that turn out to have a
    // thumbnail already, so the estimate leans high.
    const int64_t remaining = std::max<int64_t>(0, static_cast<int64_t>(run->records.size()) - m_completed);
    if (m_services.hasRoom(static_cast<uint64_t>(remaining) * kRoomPerThumbnail) == false) {
        // The gate is set before the pause so that finish and the notice can tell a full disk from
        // an ordinary stop.
        assign(m_diskGateTripped, true);
        pauseForPass();
        return false;
    }
    return true;
}

// Runs the room check, both lanes, the log entry and finish in that order. The run is passed by
// value so the frame keeps it, and the failure ledger the lanes point into, alive even if m_run is
// reset or the builder goes away.
QCoro::Task<void> PhotosThumbnailBuilder::runBody(std::shared_ptr<Run> run)
{
    QPointer self(this);
    int64_t expected = static_cast<int64_t>(run->records.size());
    if (run->coversWholeCatalogue) {
        auto counting = [cancelled = run->cancelled] { return countCachedThumbnailFiles(cancelled); };
        auto waiting = runOnBlockingMetadataQueue(std::move(counting));
        const int64_t cached = co_await waiting;
        if (!self)
            co_return;
        // With 1,000 records and 900 cached files, 100 are expected; with 1,100 files the result
        // is 0, not negative. An expected count of 0 skips the room check but the lanes still run.
        expected = std::max<int64_t>(0, expected - cached);
    }
    assign(m_total, expected);
    if (!run->cancelled->load() && expected >= 1 &&
        m_services.hasRoom(static_cast<uint64_t>(expected) * kRoomPerThumbnail) == false) {
        // This exit comes before the timing log is started, so there is no timing to stop. It also
        // leaves no operation-log entry.
        stopForFullDisk();
        co_return;
    }

    m_services.timing->start();
    OnePhotoThumbnailOptions photo;
    photo.side = run->side;
    photo.failures = run->failures.get();
    photo.stampCovers = m_services.stampCovers;

    const auto laneSettings = [&](int width, bool fullDecode, bool handsOnRaw, ThumbnailTimingLane lane) {
        ThumbnailBuildLane::Settings settings;
        settings.width = width;
        settings.fullDecode = fullDecode;
        settings.handsOnRaw = handsOnRaw;
        settings.timingLane = lane;
        settings.photo = photo;
        settings.cancelled = run->cancelled;
        settings.scheduler = m_services.scheduler;
        settings.timing = m_services.timing;
        // The callback may fire after the builder is gone, so self is tested before laneFinished
        // is called; the answer is then false.
        settings.finished = [self, run](ThumbnailBuildOutcome outcome) { return self && self->laneFinished(run, outcome); };
        return settings;
    };

    auto wide = std::make_unique<ThumbnailBuildLane>(
        laneSettings(ThumbnailLaneRouting::wideWidth(m_services.activeProcessors), false, true, ThumbnailTimingLane::wide));
    // The wide lane does no full decodes. RAW files without a large enough embedded picture come
    // back as the result and join the second pass.
    std::vector<coreapi::ImageRecord> handedOn = co_await wide->run(run->routing.wide);
    if (!self)
        co_return;
    if (!handedOn.empty())
        thumbnailLog().notice("Thumbnails: " + std::to_string(handedOn.size()) +
                              " RAW file(s) had no picture inside them big enough for a thumbnail. " +
                              (run->cancelled->load() ? "The build was stopped, so they are made the next time thumbnails are built."
                                                      : "They go to the lane of three for the full decode."));
    // The lane of three starts only after the wide lane has ended, because its list includes what
    // that lane handed on. After a stop it is still run, with the cancelled flag already set.
    std::vector<coreapi::ImageRecord> heavy = run->routing.laneOfThree;
    heavy.insert(heavy.end(), handedOn.begin(), handedOn.end());
    auto three = std::make_unique<ThumbnailBuildLane>(laneSettings(3, true, false, ThumbnailTimingLane::heavy));
    co_await three->run(std::move(heavy));
    if (!self)
        co_return;

    const bool stopped = run->cancelled->load();
    m_services.timing->stop(stopped);
    // Written while m_isBuilding is still true. New requests can then only join the follow-up, and
    // no new run resets the counters the summary reads.
    co_await recordRunInOperationLog(run, stopped);
    if (!self)
        co_return;
    finish(run);
}

void PhotosThumbnailBuilder::stopForFullDisk()
{
    assign(m_diskGateTripped, true);
    assign(m_isBuilding, false);
    clearFollowUp();
    // Clearing the completions here matters because the caller's frame still holds the run after
    // m_run is reset.
    if (m_run)
        m_run->completions.clear();
    m_run.reset();
    // No completion runs, so the owed flag stays set and the build is owed again.
    publishFailureNotice(false, nullptr);
    emit buildEnded();
}

void PhotosThumbnailBuilder::finish(std::shared_ptr<Run> run)
{
    // The run is closed before any callback is called, so a completion that calls start begins a
    // new build instead of joining a follow-up that nobody would pick up.
    assign(m_isBuilding, false);
    if (m_run == run)
        m_run.reset();
    const bool stopped = run->cancelled->load();
    const bool clean = !m_diskGateTripped && !stopped && m_writeFailures < kWriteStorm;
    if (run->coversWholeCatalogue && m_services.saveStatusResult) {
        // A run that built nothing does not overwrite a stored finished result, so checking an
        // already complete cache keeps the earlier figures.
        const bool keepStored = m_services.storedStatusEnding &&
                                m_services.storedStatusEnding() == StatusResult::Ending::finished && m_built <= 0;
        if (!keepStored) {
            const auto now = std::chrono::system_clock::now();
            const auto seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
            m_services.saveStatusResult(StatusResult{
                .ending = stopped ? StatusResult::Ending::stopped
                          : clean ? StatusResult::Ending::finished
                                  : StatusResult::Ending::problem,
                .endedSeconds = static_cast<int64_t>(std::llround(seconds)),
                .total = std::max<int64_t>(0, m_completed),
                .done = std::max<int64_t>(0, m_built),
                .skipped = std::max<int64_t>(0, run->failures->fileFailureCount() + run->failures->notSavedCount()),
            });
        }
    }
    // Comes before runFollowUps, which can enter beginRun at once and reset the counters this
    // notice is made from.
    publishFailureNotice(stopped, run->failures.get());
    if (clean) {
        // Catches small runs where at least half the checked photos failed to save and none were
        // built: 3 failures among 6 checked sets the mark, 3 among 7 does not.
        if (m_writeFailures >= 1 && m_built == 0 && m_completed <= 2 * m_writeFailures)
            m_currentRunHadFileFailure = true;
        runFollowUps(run->cullingAfterwards, std::move(run->completions), run->mayClearInProgressFlag, run->side);
    } else {
        // After a stop, a full disk or a write storm the completions are not called, culling is
        // not started and the in-progress flag stays set.
        clearFollowUp();
    }
    emit buildEnded();
}

void PhotosThumbnailBuilder::runFollowUps(bool cullingAfterwards, std::vector<std::function<void()>> completions,
                                          bool mayClearInProgressFlag, double side)
{
    if (m_followUpRequested) {
        // The completions of this run wait for the follow-up, which covers their photos too.
        prepareFollowUp(cullingAfterwards, mayClearInProgressFlag, std::move(completions), side);
        return;
    }
    // Cleared before culling and the completions run. A completion may start another build, which
    // sets the flag again, and clearing it afterwards would lose that.
    if (mayClearInProgressFlag)
        m_services.preferences.setBool(kInProgressKey, false);
    if (cullingAfterwards && m_services.startCulling)
        m_services.startCulling();
    for (const auto& completion : completions)
        completion();
}

void PhotosThumbnailBuilder::clearFollowUp()
{
    assign(m_followUpRequested, false);
    m_followUpRecords.clear();
    m_followUpImageIDs.clear();
    m_followUpCoversWholeCatalogue = false;
    m_followUpCulling = false;
    m_followUpCompletions.clear();
}

void PhotosThumbnailBuilder::stop()
{
    // Only raises the flag. The run ends later, when the lanes have returned and runBody reaches
    // finish, so m_isBuilding stays true until then.
    if (m_run)
        m_run->cancelled->store(true);
}

void PhotosThumbnailBuilder::pauseForPass()
{
    // The same cancellation as stop, with a mark that tells a pause from a plain stop; beginRun
    // takes the mark off again.
    assign(m_pauseRequestedForPass, true);
    stop();
}

std::string PhotosThumbnailBuilder::diskFullMessage(int64_t built)
{
    const std::string part = built < 1 ? "None were made. " : count(built) + " were made before it ran out. ";
    return "Thumbnails stopped because the disk is nearly full. " + part +
           "Culling and face indexing were NOT started, because they need those thumbnails. Free some space and "
           "Ovelmere will pick up where it stopped.";
}

std::string PhotosThumbnailBuilder::writeStormMessage(int64_t writeFailures, const std::string& suffix)
{
    // Uses the same threshold as finish, so the text claiming that culling was not started appears
    // from 10 failures on. The suffix is used only below that.
    if (writeFailures >= kWriteStorm)
        return count(writeFailures) +
               " thumbnails could not be saved. The thumbnail folder may be full or unwritable. Culling and face "
               "indexing were NOT started, because they need those thumbnails. Free some space and run Build "
               "Thumbnail Cache again.";
    return count(writeFailures) +
           " thumbnail(s) could not be saved. Everything else was built; those photos will be retried on the next "
           "build." + suffix;
}

// Joins only the kinds that occurred: counts of 2, 0 and 1 give "2 files that hold no picture it
// can read and 1 file it could not reach", and three kinds give a comma and then "and". At least
// one count must be positive, or the sentence names nothing.
std::string PhotosThumbnailBuilder::filesSetAsideMessage(int64_t unreadable, int64_t onlineOnly, int64_t unreachable)
{
    std::vector<std::string> parts;
    if (unreadable > 0)
        parts.push_back(count(unreadable) + (unreadable == 1 ? " file that holds no picture it can read" : " files that hold no picture it can read"));
    if (onlineOnly > 0)
        parts.push_back(count(onlineOnly) + (onlineOnly == 1 ? " file stored online only" : " files stored online only"));
    if (unreachable > 0)
        parts.push_back(count(unreachable) + (unreachable == 1 ? " file it could not reach" : " files it could not reach"));
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i)
        joined += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return "A thumbnail could not be made for " + joined + ". The details are in View > Logging.";
}

// Picks one notice in order of weight: full disk, failed saves, then files set aside. The ledger
// may be null, as it is when the run stops before the lanes start.
void PhotosThumbnailBuilder::publishFailureNotice(bool afterStop, const ThumbnailFailureLedger* files)
{
    const auto setAsideSentence = [&]() -> std::string {
        if (!files || files->fileFailureCount() < 1)
            return "";
        const auto counts = files->counts();
        const auto online = counts.contains(ThumbnailFileFailure::onlyInICloud) ? counts.at(ThumbnailFileFailure::onlyInICloud) : 0;
        const int64_t unreachable = files->unreachableCount();
        // Online-only and unreachable files are part of the total, so they are taken off: 10
        // failures with 3 online-only and 2 unreachable leave 5 unreadable.
        return filesSetAsideMessage(files->fileFailureCount() - online - unreachable, online, unreachable);
    };
    if (m_diskGateTripped) {
        assign(m_lastFailureNotice, std::optional<FailureNotice>(FailureNotice{
                                        FailureNotice::Kind::diskFull, m_writeFailures, m_built, diskFullMessage(m_built)}));
        return;
    }
    if (m_writeFailures >= 1) {
        const std::string sentence = afterStop ? "" : setAsideSentence();
        const std::string suffix = sentence.empty() ? "" : " " + sentence;
        assign(m_lastFailureNotice, std::optional<FailureNotice>(FailureNotice{
                                        FailureNotice::Kind::writeStorm, m_writeFailures, m_built,
                                        writeStormMessage(m_writeFailures, suffix)}));
        return;
    }
    // A stopped run has not looked at everything, so it neither reports set-aside files nor clears
    // an earlier notice.
    if (afterStop)
        return;
    const std::string sentence = setAsideSentence();
    if (sentence.empty()) {
        assign(m_lastFailureNotice, std::optional<FailureNotice>());
        return;
    }
    assign(m_lastFailureNotice,
           std::optional<FailureNotice>(FailureNotice{FailureNotice::Kind::filesSetAside, 0, m_built, sentence}));
}

QCoro::Task<void> PhotosThumbnailBuilder::recordRunInOperationLog(std::shared_ptr<Run> run, bool stopped)
{
    const ThumbnailFailureLedger& files = *run->failures;
    // A run without any recorded failure leaves no summary and no operation-log entry.
    if (files.counts().empty())
        co_return;
    const bool problem = m_diskGateTripped || m_writeFailures >= kWriteStorm;
    const int64_t unreachable = files.unreachableCount();
    const int64_t notSaved = files.notSavedCount();
    // Online-only files stay in this figure, unlike in the notice, which lists them separately.
    const int64_t setAside = std::max<int64_t>(0, files.fileFailureCount() - unreachable);
    std::string summary = "Thumbnail build ";
    if (problem || stopped)
        summary += "stopped before finishing: ";
    summary += "checked " + count(m_completed) + " files, made " + count(m_built) + " thumbnails";
    if (setAside > 0)
        summary += ", set aside " + count(setAside) + " files with no picture a thumbnail can be made from";
    if (unreachable > 0)
        summary += ", set aside " + count(unreachable) + " files as not reachable";
    if (notSaved > 0)
        summary += ", made " + count(notSaved) + " thumbnails that could not be saved";
    summary += ".";
    if (unreachable + notSaved > 0 || problem)
        thumbnailLog().error(summary);
    else
        thumbnailLog().notice(summary);

    QPointer self(this);
    std::optional<int64_t> runId;
    // A stopped run does not open an operation-log run, so runId stays empty, finishRun is not
    // reached and its summary goes to the application log alone.
    if (!stopped) {
        co_await m_services.operationLog.waitForNewJobAdmission();
        if (!self)
            co_return;
        runId = co_await m_services.operationLog.beginRun("thumbnail_build");
        if (!self)
            co_return;
    }
    std::vector<ThumbnailOperationLog::Event> events;
    for (const ThumbnailFailureLedger::Entry& entry : files.listed()) {
        const bool reached = entry.reason == ThumbnailFileFailure::noPicture || entry.reason == ThumbnailFileFailure::onlyInICloud;
        const char* code = entry.reason == ThumbnailFileFailure::thumbnailNotSaved ? "thumbnail_build_thumbnails_not_saved"
                           : reached                                            ? "thumbnail_build_files_set_aside"
                                                                                : "thumbnail_build_files_not_reached";
        // Every event of the run carries the same summary as its message; the path and reason code
        // tell the entries apart.
        events.push_back({.severity = ThumbnailOperationLog::Severity::warning, .filePath = entry.filePath,
                          .reasonCode = code, .message = summary});
    }
    m_services.operationLog.appendEvents(std::move(events), runId);
    if (!runId)
        co_return;
    const std::string outcome = stopped ? "cancelled" : problem ? "failed" : "completed";
    // Set-aside files are passed as skipped, unreachable and unsaved ones as failed: 4 set aside,
    // 2 unreachable and 1 not saved give 4 skipped and 3 failed.
    m_services.operationLog.finishRun(runId, outcome, std::max<int64_t>(0, m_completed), std::max<int64_t>(0, m_built),
                                      setAside, unreachable + notSaved, summary);
}

QCoro::Task<void> PhotosThumbnailBuilder::waitUntilIdle()
{
    QPointer self(this);
    // A loop, because finish emits buildEnded even when a follow-up has already begun and
    // m_isBuilding is true again. Waiting for one signal would return between the two runs.
    while (self && m_isBuilding)
        co_await qCoro(this, &PhotosThumbnailBuilder::buildEnded);
}

}  // namespace ovelmere
