/*
 * Runs thumbnail builds one after another on the main thread, as a chain of coroutines. A request
 * either begins a run directly or passes through a preparation, which gathers records from the
 * follow-up fields, the prepared scopes and the catalogue. The run surveys the cache, checks for
 * room, feeds the wide lane and then the lane of three, and its end either hands over to another
 * preparation or settles the observers. Requests that arrive meanwhile only fill the follow-up
 * fields. A stop is a flag that the coroutines look at, and the in-progress preference survives it
 * so that the work stays owed.
 */
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <unistd.h>

#include <QPointer>
#include <QThread>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/operationlog/ledgers/ProcessingLog.h"
#include "app/operationlog/ledgers/ThumbnailFileFailureLedger.h"
#include "app/scan/service/ScanCompletionInfo.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilderState.h"
#include "app/thumbnails/builder/ThumbnailBuildRunRecord.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailCacheFolder.h"
#include "app/thumbnails/cache/ThumbnailCacheVolume.h"
#include "app/thumbnails/cache/ThumbnailCatalogue.h"
#include "app/thumbnails/cache/ThumbnailRecordInventory.h"
#include "app/thumbnails/lanes/ThumbnailBuildLane.h"
#include "app/thumbnails/lanes/ThumbnailLaneRouting.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "app/thumbnails/photo/ThumbnailLabelLedger.h"
#include "app/thumbnails/timing/ThumbnailTimingLog.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// Number of failed writes from which a run is no longer clean: with 9 it may still settle its
// observers, with 10 its work stays pending.
constexpr int64_t kWriteStorm = 10;
// Ids looked up in one catalogue call. A stop is noticed between batches, so 1,200 ids are read as
// 500, 500 and 200 with a look before each.
constexpr size_t kIdBatch = 500;
// Pause between two looks at the open prepared scopes; an overdue scope may be noticed this much
// late.
constexpr auto kScopePoll = std::chrono::milliseconds(50);
constexpr auto kCacheNoticeInterval = std::chrono::milliseconds(750);

const platform::Logger& thumbnailLog()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Thumbnails");
    return logger;
}

}  // namespace

PhotosThumbnailBuilder::PhotosThumbnailBuilder(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Filled in once here, so that a run can use the room check, the scheduler and the timing log
    // without testing them again.
    if (!m_services.hasRoom)
        m_services.hasRoom = roomAtThumbnailCacheFolder;
    if (!m_services.scheduler)
        m_services.scheduler = &ThumbnailLaneScheduler::shared();
    if (!m_services.timing)
        m_services.timing = &ThumbnailTimingLog::shared();
    // The width of the wide lane and the number of RAW resize workers are both derived from this
    // number.
    if (m_services.activeProcessors <= 0)
        m_services.activeProcessors = QThread::idealThreadCount();
}

PhotosThumbnailBuilder::~PhotosThumbnailBuilder()
{
    // This only sets flags and waits for nothing. A coroutine of this file that is suspended now
    // finds its QPointer null when it resumes and returns without touching a member.
    stop();
}

PhotosThumbnailBuilder::Clock::time_point PhotosThumbnailBuilder::now() const
{
    return m_services.now ? m_services.now() : Clock::now();
}

double PhotosThumbnailBuilder::buildFraction() const
{
    // m_total is an estimate, and stale thumbnails that are built again can push m_built past it,
    // hence the cap: 85 built of an expected 80 gives 1.0. Without an estimate, one built
    // thumbnail already counts as complete.
    if (m_total >= 1)
        return std::min(1.0, static_cast<double>(m_built) / static_cast<double>(m_total));
    return m_built > 0 ? 1.0 : 0.0;
}

double PhotosThumbnailBuilder::recordsFraction() const
{
    // Measures photos gone through, whatever came of them, unlike buildFraction, which measures
    // thumbnails made. A run without records reads as complete.
    if (m_recordsTotal >= 1)
        return std::min(1.0, static_cast<double>(m_completed) / static_cast<double>(m_recordsTotal));
    return 1.0;
}

PhotosThumbnailBuilder::StatusSnapshot PhotosThumbnailBuilder::statusSnapshot() const
{
    return {.jobIdentity = m_statusJobIdentity,
            .active = m_isBuilding || m_isPreparingRecords || m_isResolvingRecords};
}

void PhotosThumbnailBuilder::newStatusJob()
{
    // A fresh UUID keeps this build's identity apart from that of the build before it when the
    // caller named no job.
    assign(m_statusJobIdentity,
           std::optional<std::string>("thumbnails:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()));
}

void PhotosThumbnailBuilder::start(std::vector<coreapi::ImageRecord> records, bool culling, bool coversWholeCatalogue,
                                   std::function<void()> completion, bool requiresVerifiedPass,
                                   std::optional<std::string> statusJobIdentity, double side,
                                   std::chrono::seconds waitingAtMost)
{
    std::optional<ThumbnailCompletionObserver> observer;
    // Without a completion there is no observer, and then a status identity alone brings neither a
    // ticket nor scan returns.
    if (completion) {
        observer = ThumbnailCompletionObserver{.action = std::move(completion), .requiresVerifiedPass = requiresVerifiedPass};
        // Scan returns are attached only when all three hold: a verified pass, the whole catalogue
        // and a named job. A request for some photos cannot vouch for a scan of the library.
        if (requiresVerifiedPass && coversWholeCatalogue && statusJobIdentity)
            observer->scanReturns = ThumbnailCompletionObserver::ScanReturns{
                .jobID = *statusJobIdentity,
                .binding = m_services.savedScanBaseline ? m_services.savedScanBaseline() : std::nullopt};
        if (statusJobIdentity && m_services.ticketFor)
            observer->ticket = m_services.ticketFor(*statusJobIdentity);
    }
    startObserved(std::move(records), culling, coversWholeCatalogue, std::move(observer), std::move(statusJobIdentity),
                  side, waitingAtMost);
}

// The observer was made at the request: its ticket and baseline are those of that moment,
// also when the start waits for the writer admission first.
void PhotosThumbnailBuilder::startObserved(std::vector<coreapi::ImageRecord> records, bool culling,
                                           bool coversWholeCatalogue, std::optional<ThumbnailCompletionObserver> observer,
                                           std::optional<std::string> statusJobIdentity,
                                           double side, std::chrono::seconds waitingAtMost)
{
    // One build runs at a time, so a request during a build is merged into the follow-up. The
    // flags are or-ed, so a later, narrower request cannot take back whole coverage or culling,
    // and a record whose id is already waiting replaces the older one. The follow-up keeps the
    // side of the build it follows.
    if (m_isBuilding) {
        // Behind an import the follow-up may outlive this session: it stays owed until built.
        if (m_activeFileImport || !m_queuedFileImports.empty())
            m_services.preferences.setBool(kInProgressKey, true);
        assign(m_followUpRequested, true);
        for (coreapi::ImageRecord& record : records)
            m_followUpRecords[record.id] = std::move(record);
        m_followUpCoversWholeCatalogue = m_followUpCoversWholeCatalogue || coversWholeCatalogue;
        m_followUpCulling = m_followUpCulling || culling;
        if (observer)
            m_followUpCleanCompletions.push_back(std::move(*observer));
        return;
    }
    // A deferred start comes back here while it holds the admission. Without the first test it
    // would be deferred once more whenever writerBusy still says yes.
    if (!m_holdsWriterAdmission && m_services.writerBusy && m_services.writerBusy()) {
        startAfterWriterAdmission(std::move(records), culling, coversWholeCatalogue, std::move(observer),
                                  std::move(statusJobIdentity), side, waitingAtMost);
        return;
    }
    if (statusJobIdentity)
        assign(m_statusJobIdentity, std::move(statusJobIdentity));
    else
        newStatusJob();
    assign(m_importedRecordResolutionFailed, false);
    // A partial build does not clear a flag that was already set when it started.
    const bool mayClear = coversWholeCatalogue || !m_services.preferences.boolValue(kInProgressKey);
    Observers completions;
    if (observer)
        completions.push_back(std::move(*observer));
    if (coversWholeCatalogue) {
        // The preparation reads the whole library; records given with the request join it.
        m_services.preferences.setBool(kInProgressKey, true);
        // The follow-up must be filled before beginPreparation, because the coroutine started
        // there runs at once up to its first wait. With nothing requested its collecting loop
        // would end straight away with no records.
        assign(m_followUpRequested, true);
        m_followUpCoversWholeCatalogue = true;
        for (coreapi::ImageRecord& record : records)
            m_followUpRecords[record.id] = std::move(record);
        m_currentRunMayClearInProgressFlag = mayClear;
        beginPreparation(culling, std::move(completions), mayClear, side);
        return;
    }
    // The records are at hand and the catalogue need not be read, so the run begins without a
    // preparation.
    beginRun(std::move(records), culling, false, mayClear, std::move(completions), side);
}

void PhotosThumbnailBuilder::startInsertedImages(std::vector<int64_t> ids, std::optional<uint32_t> rowsWritten)
{
    const std::set<int64_t> distinct(ids.begin(), ids.end());
    // Ids 7, 7 and 9 with 3 rows written agree in number but leave only 2 distinct values, so they
    // are refused as a whole instead of being built as two photos.
    if (!rowsWritten || *rowsWritten != ids.size() || distinct.size() != ids.size()) {
        stopForUnreadableImportedRecords();
        return;
    }
    // An import that inserted nothing, with 0 ids and 0 rows, passes the check above and ends here
    // without a build and without making one owed.
    if (ids.empty())
        return;
    const bool wasBuilding = m_isBuilding;
    bool mayClear = m_currentRunMayClearInProgressFlag;
    if (!wasBuilding) {
        newStatusJob();
        assign(m_importedRecordResolutionFailed, false);
        // Read before the flag is set below. Read afterwards it would be true every time, and the
        // build could not clear the flag it had set itself.
        mayClear = !m_services.preferences.boolValue(kInProgressKey);
    }
    assign(m_followUpRequested, true);
    m_followUpImageIDs.insert(distinct.begin(), distinct.end());
    m_followUpCulling = true;
    m_services.preferences.setBool(kInProgressKey, true);
    // The running build finds the ids by itself: its collecting loop looks again after each round,
    // and runFollowUps looks when the run ends.
    if (wasBuilding)
        return;
    assign(m_isBuilding, true);
    m_currentRunMayClearInProgressFlag = mayClear;
    // Culling is not lost by passing false: collectFollowUp joins m_followUpCulling, set above,
    // into the preparation.
    beginPreparation(false, {}, mayClear, 200);
}

bool PhotosThumbnailBuilder::handleScanDidComplete(const QString& name, const QVariantMap& userInfo)
{
    if (name != QLatin1String("scanDidComplete"))
        return false;
    // A job's own completion: the job settles its thumbnails itself.
    for (const char* key : {kScanCompletionJobID, kScanCompletionAttemptID, kScanCompletionRunID})
        if (userInfo.contains(QLatin1String(key)))
            return true;
    const std::optional<ScanCompletionInsertions> inserted = scanCompletionInsertions(userInfo);
    if (!inserted)
        return false;
    startInsertedImages(inserted->ids, inserted->rowsWritten);
    return true;
}

QUuid PhotosThumbnailBuilder::beginPreparedScope(int64_t total)
{
    // A scope opened during a build joins that build and leaves its right to clear the flag as it
    // is; only an idle builder gets a new job and works that right out anew.
    const bool wasBuilding = m_isBuilding;
    bool mayClear = m_currentRunMayClearInProgressFlag;
    if (!wasBuilding) {
        newStatusJob();
        assign(m_importedRecordResolutionFailed, false);
        mayClear = !m_services.preferences.boolValue(kInProgressKey);
    }
    // The scope has to be open before the preparation starts, since that runs at once and would
    // otherwise find nothing to wait for.
    const QUuid id = m_preparedScopes.open(total, now());
    m_services.preferences.setBool(kInProgressKey, true);
    if (!wasBuilding) {
        m_currentRunMayClearInProgressFlag = mayClear;
        beginPreparation(false, {}, mayClear, 200);
    }
    return id;
}

bool PhotosThumbnailBuilder::isPreparedScopeLive(const QUuid& id)
{
    if (!m_preparedScopes.contains(id) || m_importedRecordResolutionFailed)
        return false;
    // Asking about an overdue scope has an effect: the time-out clears every open scope and the
    // follow-up, so the ids of the other scopes stop being live too.
    if (!m_preparedScopes.expired(id, now()))
        return true;
    stopPreparationForTimeOut();
    return false;
}

void PhotosThumbnailBuilder::notePreparedScopeProgress(const QUuid& id, int64_t completed)
{
    if (!m_preparedScopes.noteProgress(id, completed))
        return;
    // Both figures are replaced by the sums over the scopes, not added to. Progress for a scope
    // that is not accepted changes neither.
    assign(m_preparationCompleted, m_preparedScopes.completedSum());
    assign(m_preparationTotal, m_preparedScopes.totalSum());
}

bool PhotosThumbnailBuilder::finishPreparedScope(const QUuid& id, std::vector<coreapi::ImageRecord> records)
{
    // Checked first, because an expiry found here clears the follow-up and marks the preparation
    // failed; records added to it would not be built.
    if (!isPreparedScopeLive(id))
        return false;
    m_preparedScopes.remove(id);
    // Requested even for an empty list, so that the collecting loop makes one more round after the
    // scope is gone. Culling is asked for only when there are records.
    assign(m_followUpRequested, true);
    if (!records.empty())
        m_followUpCulling = true;
    for (coreapi::ImageRecord& record : records)
        m_followUpRecords[record.id] = std::move(record);
    return true;
}

bool PhotosThumbnailBuilder::hasExpiredPreparedScope() const
{
    return m_preparedScopes.anyExpired(now());
}

// The order matters: the stop publishes its general record-lookup notice, and the same notice with
// the caller's message then takes its place.
void PhotosThumbnailBuilder::failImportedRecordResolution(std::string message)
{
    stopForUnreadableImportedRecords();
    FailureNotice notice = FailureNotice::recordLookup(m_built);
    notice.message = std::move(message);
    assign(m_lastFailureNotice, std::optional(std::move(notice)));
}

// Does not end the preparation itself. The failure flag makes preparationGoesOn answer false, so
// the coroutine winds up at its next look. The preference is set because the photos of the dropped
// scopes are still without a build.
void PhotosThumbnailBuilder::stopPreparationForTimeOut()
{
    assign(m_importedRecordResolutionFailed, true);
    m_currentRunMayClearInProgressFlag = false;
    m_preparedScopes.clear();
    clearFollowUp();
    m_services.preferences.setBool(kInProgressKey, true);
    assign(m_lastFailureNotice, std::optional(FailureNotice::preparationTimedOut(m_built)));
}

void PhotosThumbnailBuilder::stopForUnreadableImportedRecords()
{
    assign(m_importedRecordResolutionFailed, true);
    m_preparedScopes.clear();
    m_currentRunMayClearInProgressFlag = false;
    m_services.preferences.setBool(kInProgressKey, true);
    // The tickets are told before clearFollowUp, which drops the observers that hold them.
    tellTickets(m_followUpCleanCompletions, "Thumbnail preparation could not read all imported records.");
    clearFollowUp();
    assign(m_lastFailureNotice, std::optional(FailureNotice::recordLookup(m_built)));
}

// The observers are dropped here without their action being run or their ticket being told, so a
// caller that still needs them has to take them out first.
void PhotosThumbnailBuilder::clearFollowUp()
{
    assign(m_followUpRequested, false);
    m_followUpRecords.clear();
    m_followUpImageIDs.clear();
    m_followUpCoversWholeCatalogue = false;
    m_followUpCulling = false;
    m_followUpCleanCompletions.clear();
}

void PhotosThumbnailBuilder::tellTickets(const Observers& observers, const std::string& message)
{
    // Only tickets hear of a stop. An action is not run, since it stands for a build that ended
    // cleanly.
    for (const ThumbnailCompletionObserver& observer : observers)
        if (observer.ticket)
            observer.ticket->thumbnailsStopped(message);
}

// Returns at once, before the work has ended: the lanes and the preparation notice the flags at
// their next look, and m_isBuilding can stay true until then. The run has two signals, a flag
// handed to the lanes and a token handed to the record keeping and the import's verdict.
void PhotosThumbnailBuilder::stop()
{
    if (m_run) {
        m_run->cancelled->store(true);
        m_run->stopToken->cancel();
    }
    if (m_preparation)
        m_preparation->cancelled = true;
}

void PhotosThumbnailBuilder::pauseForPass()
{
    // finish reads this mark: after a cancelled import it keeps the queue from going on when the
    // whole pass was paused. The scopes are closed as well, so a later preparation does not wait
    // for them.
    assign(m_pauseRequestedForPass, true);
    m_preparedScopes.clear();
    stop();
}

void PhotosThumbnailBuilder::beginPreparation(bool culling, Observers completions, bool mayClearInProgressFlag,
                                              double side)
{
    assign(m_pauseRequestedForPass, false);
    assign(m_diskGateTripped, false);
    assign(m_isBuilding, true);
    assign(m_isPreparingRecords, true);
    assign(m_preparationWaitingForWriter, false);
    assign(m_preparationCompleted, int64_t{0});
    // The work known so far: 5 inserted ids, 10 given records and two open scopes of 30 and 20
    // photos start at 65. Reading the library raises the total later.
    assign(m_preparationTotal, static_cast<int64_t>(m_followUpImageIDs.size() + m_followUpRecords.size()) +
                                   m_preparedScopes.totalSum());
    assign(m_completed, int64_t{0});
    assign(m_recordsTotal, int64_t{0});
    assign(m_built, int64_t{0});
    m_alreadyThere = 0;
    assign(m_total, int64_t{0});
    auto preparation = std::make_shared<Preparation>();
    preparation->cullingAfterwards = culling;
    preparation->completions = std::move(completions);
    preparation->mayClearInProgressFlag = mayClearInProgressFlag;
    preparation->side = side;
    // Set before the coroutine starts, which runs at once and compares itself with m_preparation;
    // otherwise it would take itself for one that had been replaced.
    m_preparation = preparation;
    runPreparation(preparation);
}

bool PhotosThumbnailBuilder::preparationGoesOn(const std::shared_ptr<Preparation>& preparation) const
{
    // The comparison covers a coroutine that wakes late: when another preparation has taken over,
    // the old one gives up even though nobody cancelled it.
    return m_preparation == preparation && !preparation->cancelled && !m_importedRecordResolutionFailed;
}

// Collects the follow-up's records (reading the library or the ids as asked), waits for open
// prepared scopes and for the catalogue's other writers, then starts the run, or hands the
// records back to a new preparation when a scope opened meanwhile.
QCoro::Task<void> PhotosThumbnailBuilder::runPreparation(std::shared_ptr<Preparation> preparation)
{
    // The builder may be destroyed during a co_await, so after every wait self is tested before a
    // member is touched.
    QPointer self(this);
    // Imports give way to the follow-up and to open scopes, and one import is served per
    // preparation. The rest stay queued until runFollowUps begins the next preparation.
    if (!m_followUpRequested && m_preparedScopes.empty() && !m_queuedFileImports.empty()) {
        Request request = m_queuedFileImports.front();
        m_queuedFileImports.pop_front();
        m_activeFileImport = request;
        emit stateChanged();
        co_await prepareFileImport(std::move(request), preparation);
        co_return;
    }
    const bool collected = co_await collectFollowUp(preparation);
    // When the answer is false, collectFollowUp has already wound up the preparation or the
    // builder is gone, so nothing is left to undo here.
    if (!self || !collected)
        co_return;
    const bool writerFree = co_await waitForWriter(preparation);
    if (!self || !writerFree)
        co_return;
    // The wait for the writer can be long, and a stop or a failed lookup may have come during it.
    if (!preparationGoesOn(preparation)) {
        stopPreparation(preparation->completions);
        co_return;
    }
    m_preparation.reset();
    // A scope can open while the writer is waited for. Starting the run now would leave its photos
    // to a separate run, so the collected records go back and the waiting begins again.
    if (!m_preparedScopes.empty()) {
        assign(m_followUpRequested, true);
        for (auto& [id, record] : preparation->collected)
            m_followUpRecords[id] = std::move(record);
        // Whole coverage goes back with the records; without it the next preparation would not
        // know that the whole library was asked for.
        m_followUpCoversWholeCatalogue = m_followUpCoversWholeCatalogue || preparation->reading.coversWholeCatalogue;
        beginPreparation(preparation->cullingAfterwards, std::move(preparation->completions),
                         preparation->mayClearInProgressFlag, preparation->side);
        co_return;
    }
    // The map has already merged duplicates: a photo that was given, inserted and read from the
    // library is one record here, and the records come in ascending order of id.
    std::vector<coreapi::ImageRecord> records;
    records.reserve(preparation->collected.size());
    for (auto& [id, record] : preparation->collected)
        records.push_back(std::move(record));
    // A pass that covered the whole library may clear the in-progress flag, even when a smaller
    // request without that right began the preparation.
    beginRun(std::move(records), preparation->cullingAfterwards, preparation->reading.coversWholeCatalogue,
             preparation->reading.coversWholeCatalogue || preparation->mayClearInProgressFlag,
             std::move(preparation->completions), preparation->side);
}

QCoro::Task<bool> PhotosThumbnailBuilder::collectFollowUp(std::shared_ptr<Preparation> preparation)
{
    QPointer self(this);
    // Requests can arrive at every wait, so the loop takes what is there, clears it, works it off
    // and looks again. It ends normally only when nothing is requested and no scope is open.
    while (m_followUpRequested || !m_preparedScopes.empty()) {
        if (!preparationGoesOn(preparation)) {
            stopPreparation(preparation->completions);
            co_return false;
        }
        if (!m_preparedScopes.empty()) {
            if (m_preparedScopes.anyExpired(now())) {
                // The first call records the reason and the notice, the second tells the
                // observers' tickets and lowers the building flags. Both are needed.
                stopPreparationForTimeOut();
                stopPreparation(preparation->completions);
                co_return false;
            }
            co_await QCoro::sleepFor(kScopePoll);
            if (!self)
                co_return false;
            continue;
        }
        // The follow-up is taken out and cleared without a wait in between. With a co_await before
        // clearFollowUp, a request arriving there would be wiped without having been seen.
        const std::vector<int64_t> ids(m_followUpImageIDs.begin(), m_followUpImageIDs.end());
        std::map<int64_t, coreapi::ImageRecord> records = std::move(m_followUpRecords);
        const bool whole = m_followUpCoversWholeCatalogue;
        preparation->cullingAfterwards = preparation->cullingAfterwards || m_followUpCulling;
        // An earlier library read does not cover an observer that joined after it and wants a
        // verified pass, so one such newcomer makes this false.
        const bool coveredNow =
            std::none_of(m_followUpCleanCompletions.begin(), m_followUpCleanCompletions.end(),
                         [](const ThumbnailCompletionObserver& observer) { return observer.requiresVerifiedPass; }) &&
            preparation->reading.verificationCovered;
        preparation->completions.insert(preparation->completions.end(), m_followUpCleanCompletions.begin(),
                                        m_followUpCleanCompletions.end());
        clearFollowUp();
        // Done so far plus this round: with 50 completed, 3 ids and 2 records make the total 55.
        assign(m_preparationTotal, m_preparationCompleted + static_cast<int64_t>(ids.size() + records.size()));

        if (mustReadWholeLibrary(preparation->completions, whole, coveredNow, preparation->reading)) {
            assign(m_isResolvingRecords, true);
            // A stop ends the read between pages: a large library is not read to its end for nothing.
            auto readStops = [self, preparation] { return !self || !self->preparationGoesOn(preparation); };
            ThumbnailRecordInventory library = co_await loadWholeLibraryRecords(m_services.catalogue, std::move(readStops));
            if (!self)
                co_return false;
            assign(m_isResolvingRecords, false);
            if (library.cancelled || library.failure) {
                // A part of the library is not the library: the pass stays owed and builds nothing. A
                // stop is no fault and is not logged.
                if (library.failure && !library.cancelled)
                    logThumbnailMessage("Thumbnails are still owed: the whole-library check could not read the "
                                        "library, so this pass did not start. Detail: " + *library.failure,
                                        true);
                m_services.preferences.setBool(kInProgressKey, true);
                assign(m_importedRecordResolutionFailed, true);
                stopPreparation(preparation->completions);
                co_return false;
            }
            const auto read = static_cast<int64_t>(library.records.size());
            for (coreapi::ImageRecord& record : library.records)
                preparation->collected[record.id] = std::move(record);
            // The size of the library is known only after the read, so both figures grow by it: 5
            // of 10 becomes 1,005 of 1,010 after 1,000 records.
            assign(m_preparationCompleted, m_preparationCompleted + read);
            assign(m_preparationTotal, m_preparationTotal + read);
            preparation->reading = {.wholeLibraryLoaded = true, .verificationCovered = true, .coversWholeCatalogue = true};
        }
        // Written after the library's records, so for the same id the record given with the
        // request wins. The ids looked up below come last and replace either.
        const auto given = static_cast<int64_t>(records.size());
        for (auto& [id, record] : records)
            preparation->collected[id] = std::move(record);
        assign(m_preparationCompleted, m_preparationCompleted + given);

        for (size_t start = 0; start < ids.size(); start += kIdBatch) {
            if (!preparationGoesOn(preparation)) {
                stopPreparation(preparation->completions);
                co_return false;
            }
            const std::vector<int64_t> batch(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                             ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + kIdBatch)));
            assign(m_isResolvingRecords, true);
            std::vector<coreapi::ImageRecord> found = co_await m_services.catalogue.imagesForIds(batch);
            if (!self)
                co_return false;
            assign(m_isResolvingRecords, false);
            // What remains after the found records are struck out was not returned. One such id
            // out of 500 ends the preparation, so that an imported photo is not passed over
            // unnoticed.
            std::set<int64_t> missing(batch.begin(), batch.end());
            for (const coreapi::ImageRecord& record : found)
                missing.erase(record.id);
            if (!missing.empty()) {
                stopForUnreadableImportedRecords();
                stopPreparation(preparation->completions);
                co_return false;
            }
            for (coreapi::ImageRecord& record : found)
                preparation->collected[record.id] = std::move(record);
            assign(m_preparationCompleted, m_preparationCompleted + static_cast<int64_t>(batch.size()));
        }
    }
    co_return true;
}

// The pending stop: every waiting observer's ticket is told, and the owed work is left for a
// later build ("thumbnailBuildInProgress" is not touched).
void PhotosThumbnailBuilder::stopPreparation(Observers completions)
{
    answerFileImportsOnStop();
    // The observers sit in three places: the run's, the follow-up's and this preparation's own.
    // They are gathered and told before the lines below clear the first two.
    Observers everyone = m_currentRunCleanCompletions;
    everyone.insert(everyone.end(), m_followUpCleanCompletions.begin(), m_followUpCleanCompletions.end());
    everyone.insert(everyone.end(), completions.begin(), completions.end());
    tellTickets(everyone, "Thumbnail preparation stopped. Its work remains pending.");
    m_preparedScopes.clear();
    clearFollowUp();
    m_currentRunCleanCompletions.clear();
    m_preparation.reset();
    endPreparationState();
}

void PhotosThumbnailBuilder::endPreparationState()
{
    assign(m_isPreparingRecords, false);
    assign(m_isResolvingRecords, false);
    assign(m_preparationWaitingForWriter, false);
    // Remembered so that buildEnded is sent only when a build was really under way. It goes out
    // last, with the flags already down, because a slot may look at them or start a new build.
    const bool wasBuilding = m_isBuilding;
    assign(m_isBuilding, false);
    if (m_cacheChangeUnannounced)  // a chain of runs stopped before its next run
        announceCacheChange();
    if (wasBuilding)
        emit buildEnded();
}

void PhotosThumbnailBuilder::beginRun(std::vector<coreapi::ImageRecord> records, bool culling,
                                      bool coversWholeCatalogue, bool mayClearInProgressFlag, Observers completions,
                                      double side, Proof fileImportProof)
{
    auto run = std::make_shared<Run>();
    run->proof = std::move(fileImportProof);
    run->labels = std::make_shared<ThumbnailLabelLedger>(run->proof, m_services.now);
    run->cullingAfterwards = culling;
    run->coversWholeCatalogue = coversWholeCatalogue;
    run->side = side;
    // Routing reads the records and must come before they are moved into the run.
    run->routing = ThumbnailLaneRouting::route(records);
    run->records = std::move(records);

    assign(m_isBuilding, true);
    assign(m_isPreparingRecords, false);
    assign(m_preparationWaitingForWriter, false);
    // The counters and marks of the run before are reset here, before runBody starts, since
    // publishLaneProgress only adds to them and finish judges the run by them.
    assign(m_pauseRequestedForPass, false);
    m_currentRunCleanCompletions = std::move(completions);
    assign(m_currentRunHadFileFailure, false);
    m_currentRunMayClearInProgressFlag = mayClearInProgressFlag;
    assign(m_recordsTotal, static_cast<int64_t>(run->records.size()));
    assign(m_total, int64_t{0});
    assign(m_completed, int64_t{0});
    assign(m_built, int64_t{0});
    m_alreadyThere = 0;
    m_lastCacheNotificationAt.reset();
    assign(m_writeFailures, int64_t{0});
    m_cacheFolderProblem.clear();
    m_cacheFolderCause.clear();
    assign(m_diskGateTripped, false);
    // A File Import run answers its job instead: it never makes a whole build owed.
    if (!run->proof)
        m_services.preferences.setBool(kInProgressKey, true);
    logThumbnailMessage(run->routing.divisionLine(), false);
    // Set before runBody, which begins at once: stop reaches a run through m_run, and progress
    // from a run that is not m_run is dropped.
    m_run = run;
    runBody(run);
}

void PhotosThumbnailBuilder::publishLaneProgress(const std::shared_ptr<Run>& run, ThumbnailLaneProgress::Counts counts,
                                                 bool cacheChanged)
{
    // A late report from a run that has ended or been replaced must not enter the totals of the
    // next one.
    if (run != m_run)
        return;
    // The counts are added up, so a lane must hand in what is new since its last report and not
    // its running total.
    assign(m_completed, m_completed + counts.processed);
    assign(m_built, m_built + counts.built);
    m_alreadyThere += counts.alreadyThere;
    assign(m_writeFailures, m_writeFailures + counts.writeFailures);
    const Clock::time_point at = now();
    // Changes at 0, 300 and 800 ms announce the first and the last. The one held back is not
    // queued; a later change or the end of the chain of runs makes up for it.
    if (cacheChanged && (!m_lastCacheNotificationAt || at - *m_lastCacheNotificationAt >= kCacheNoticeInterval)) {
        m_lastCacheNotificationAt = at;
        emit thumbnailCacheDidChange();
    }
}

QCoro::Task<void> PhotosThumbnailBuilder::runBody(std::shared_ptr<Run> run)
{
    QPointer self(this);
    const auto photos = static_cast<int64_t>(run->records.size());
    int64_t expected = photos;
    {
        // The thumbnails already made tell what the next ones will take, and count as made. Only a
        // whole-catalogue run lists the whole folder, which may hold a million; others read a sample.
        const auto reach = run->coversWholeCatalogue ? ThumbnailCacheReach::wholeFolder : ThumbnailCacheReach::sizeSample;
        // The job runs on another thread and may outlast the builder, so it captures copies and
        // not this.
        auto survey = [cancelled = run->cancelled, surveyCache = m_services.surveyCache, reach] { return surveyCache(cancelled, reach); };
        auto surveying = runOnBlockingMetadataQueue(std::move(survey));
        const ThumbnailCacheSurvey cache = co_await surveying;
        if (!self)
            co_return;
        m_roomPerThumbnail = cache.bytesPerThumbnail(kRoomPerThumbnail);
        m_thumbnailsBeforeRun = run->coversWholeCatalogue ? cache.thumbnails : 0;  // a sample counts nothing
        m_thumbnailsAtMost = run->coversWholeCatalogue ? photos : INT64_MAX;
        // Thumbnails already in the folder need no new room: 1,000 photos with 400 entries leave
        // 600 to expect. A folder with 1,200 entries gives 0, which skips the room check below,
        // yet the lanes still go through the records.
        if (run->coversWholeCatalogue)
            expected = std::max<int64_t>(0, expected - cache.entries);
    }
    assign(m_total, expected);
    if (!run->cancelled->load() && expected >= 1) {
        // The volume is measured off the main thread: a slow or network drive never holds the window.
        auto roomCheck = [hasRoom = m_services.hasRoom, bytes = static_cast<uint64_t>(expected) * m_roomPerThumbnail] {
            // Only a definite no stops the build. A volume that cannot be measured gives an empty
            // answer, which is not equal to false, and the build goes on.
            return hasRoom(bytes) != false;
        };
        auto checking = runOnBlockingMetadataQueue(std::move(roomCheck));
        const bool room = co_await checking;
        if (!self)
            co_return;
        if (!room) {
            // stopForFullDisk ends the run completely, so finish is not called after it.
            stopForFullDisk();
            co_return;
        }
    }
    // A file in place of the folder is moved aside, and temporaries of dead writes go, before any write.
    {
        auto readying = runOnBlockingMetadataQueue([] {
            const std::filesystem::path folder = ThumbnailCacheBuilder::cacheFolder();
            const auto at = std::chrono::system_clock::now();
            ThumbnailFolderCheck check = readyThumbnailFolder(folder, at);
            if (check.ready)
                sweepThumbnailStagingFiles(folder, ::getpid(), at);
            return check;
        });
        const ThumbnailFolderCheck folder = co_await readying;
        if (!self)
            co_return;
        if (!folder.ready) {
            // The run goes on with a folder that is not ready. The text is kept for the
            // write-storm notice and the cause for the import's verdict, both of which come after
            // the lanes.
            thumbnailLog().warning(folder.notice);
            m_cacheFolderProblem = folder.notice;
            m_cacheFolderCause = folder.cause;
        }
        else if (!folder.notice.empty())
            thumbnailLog().notice(folder.notice);
    }
    {
        std::function<bool()> stopped = [run] { return run->cancelled->load(); };
        auto collecting = collectSavedScanReturns(std::move(stopped));
        co_await std::move(collecting);
        if (!self)
            co_return;
    }

    m_services.timing->start();
    OnePhotoThumbnailOptions photo;
    photo.side = run->side;
    // A plain pointer into the run, as is the label ledger below. The shared run held by this
    // coroutine keeps both alive until the lanes have ended.
    photo.failures = run->failures.get();
    photo.stampCovers = m_services.stampCovers;
    photo.markVectorStale = m_services.markVectorStale;
    photo.captureLabels = run->labels.get();
    // Only a File Import run carries a proof. For other runs these three hooks stay empty.
    if (run->proof) {
        photo.unmadeImport = [proof = run->proof](const coreapi::ImageRecord& record, ThumbnailFileFailure reason) {
            return setAsideUnmadeImport(*proof, record, reason);
        };
        photo.isImportPhoto = [proof = run->proof](const coreapi::ImageRecord& record) {
            return proof->hasRoot(record.id);
        };
        photo.keptWithoutDetails = [proof = run->proof](const coreapi::ImageRecord& record) {
            proof->noteKeptWithoutDetails(record);
        };
    }

    // Captures by reference, so it may be called only while this coroutine is alive. The hooks it
    // puts into the settings are kept by the lane and therefore capture by value.
    const auto laneSettings = [&](int width, bool fullDecode, bool handsOnRaw, ThumbnailTimingLane lane) {
        ThumbnailBuildLane::Settings settings;
        settings.width = width;
        settings.fullDecode = fullDecode;
        settings.handsOnRaw = handsOnRaw;
        settings.timingLane = lane;
        settings.photo = photo;
        settings.photo.rawResizeWorkers = ThumbnailLaneRouting::rawResizeWorkers(width, m_services.activeProcessors);
        settings.cancelled = run->cancelled;
        settings.scheduler = m_services.scheduler;
        settings.timing = m_services.timing;
        settings.publish = [self, run](ThumbnailLaneProgress::Counts counts, bool cacheChanged) {
            if (!self)
                return;
            self->publishLaneProgress(run, counts, cacheChanged);
            // Asked again after publishing, because the signals sent there may have run code that
            // ended or replaced the run.
            if (run == self->m_run)
                ThumbnailLabelLedger::drain(run->labels, self->m_services.catalogue, false);
        };
        settings.photoFinished = [proof = run->proof](const coreapi::ImageRecord& record, ThumbnailBuildOutcome outcome) {
            if (proof)
                proof->noteBuilt(record, outcome);
        };
        settings.roomForRemaining = [hasRoom = m_services.hasRoom,
                                     each = m_roomPerThumbnail](int64_t remaining) -> std::optional<bool> {
            // With nothing left to make the volume is not asked. Otherwise 200 remaining photos at
            // 500,000 bytes each ask for 100,000,000.
            if (remaining < 1)
                return true;
            return hasRoom(static_cast<uint64_t>(remaining) * each);
        };
        settings.roomRanOut = [self, run] {
            if (!self || self->m_run != run)
                return;
            // The gate is set before the pause, so that finish can tell a full disk from an
            // ordinary stop and publish the matching notice.
            self->assign(self->m_diskGateTripped, true);
            self->pauseForPass();
        };
        return settings;
    };
    // The tally is indexed by the number of the outcome, so the order of ThumbnailBuildOutcome
    // must not change on its own. Failed writes are left out here; finish judges them by their
    // number.
    const auto noteFileFailures = [&](const ThumbnailBuildLane& lane) {
        for (ThumbnailBuildOutcome outcome :
             {ThumbnailBuildOutcome::openFailed, ThumbnailBuildOutcome::decodeFailed, ThumbnailBuildOutcome::cancelled})
            if (lane.tally()[static_cast<size_t>(outcome)] > 0)
                assign(m_currentRunHadFileFailure, true);
    };

    // The wide lane makes no full decodes. It returns the RAW photos whose embedded picture was
    // too small, and that list is complete only when the lane has ended, so the lane of three must
    // run after it.
    auto wide = std::make_unique<ThumbnailBuildLane>(
        laneSettings(ThumbnailLaneRouting::wideWidth(m_services.activeProcessors), false, true, ThumbnailTimingLane::wide));
    std::vector<coreapi::ImageRecord> handedOn = co_await wide->run(run->routing.wide);
    if (!self)
        co_return;
    noteFileFailures(*wide);
    if (!handedOn.empty())
        thumbnailLog().notice("Thumbnails: " + std::to_string(handedOn.size()) +
                            " RAW file(s) had no picture inside them big enough for a thumbnail. " +
                            (run->cancelled->load() ? "The build was stopped, so they are made the next time thumbnails are built."
                                                    : "They go to the lane of three for the full decode."));
    // Photos routed here from the start come first, then those handed on. The width stays 3
    // whatever the number of processors.
    std::vector<coreapi::ImageRecord> heavy = run->routing.laneOfThree;
    heavy.insert(heavy.end(), handedOn.begin(), handedOn.end());
    auto three = std::make_unique<ThumbnailBuildLane>(laneSettings(3, true, false, ThumbnailTimingLane::heavy));
    co_await three->run(std::move(heavy));
    if (!self)
        co_return;
    noteFileFailures(*three);

    // Unlike the drains during the lanes this one is waited for, so the count read below and the
    // signal include the last labels.
    co_await ThumbnailLabelLedger::drain(run->labels, m_services.catalogue, true);
    if (!self)
        co_return;
    if (run->labels->written() > 0)
        emit catalogueDidChange();
    const bool stopped = run->cancelled->load();
    m_services.timing->stop(stopped);
    co_await recordThumbnailBuildRun(m_services.operationLog, run->failures->snapshot(),
                                     {.completed = m_completed,
                                      .built = m_built,
                                      .alreadyThere = m_alreadyThere,
                                      .writeFailures = m_writeFailures,
                                      .diskGateTripped = m_diskGateTripped,
                                      .importedRecordResolutionFailed = m_importedRecordResolutionFailed},
                                     run->stopToken);
    if (!self)
        co_return;
    // Kept apart from the member because finish still needs the request's cancellation token after
    // the import has been answered.
    const Request served = run->proof ? m_activeFileImport : Request{};
    if (run->proof && m_activeFileImport) {
        std::function<bool()> stopped = [run] { return run->cancelled->load(); };
        auto judging = closingVerdict(m_activeFileImport, run->proof, run->stopToken, std::move(stopped));
        std::optional<ProcessingResult> verdict = co_await std::move(judging);
        if (!self)
            co_return;
        // A folder that takes no thumbnail fails every try alike: the job's line says why.
        if (verdict && verdict->kind == ProcessingResult::Kind::stationaryFailure)
            verdict->cause = m_cacheFolderCause;
        answerActiveFileImport(std::move(verdict));
    }
    finish(run, served);
}

void PhotosThumbnailBuilder::stopForFullDisk()
{
    // Set first, because the notice published at the end is chosen by it. This way out bypasses
    // finish, so no status result is saved.
    assign(m_diskGateTripped, true);
    m_preparedScopes.clear();
    assign(m_isBuilding, false);
    Observers everyone = m_currentRunCleanCompletions;
    everyone.insert(everyone.end(), m_followUpCleanCompletions.begin(), m_followUpCleanCompletions.end());
    tellTickets(everyone, "Thumbnail processing stopped because the cache disk has insufficient space.");
    clearFollowUp();
    m_currentRunCleanCompletions.clear();
    m_run.reset();
    announceCacheChange();  // what the run made before the disk filled
    // No completion runs, so the owed flag stays set and the build is owed again; no culling.
    answerFileImportsOnStop();
    publishFailureNotice(false, nullptr);
    emit buildEnded();
}

void PhotosThumbnailBuilder::finish(std::shared_ptr<Run> run, Request served)
{
    // Lowered before the follow-ups, which may raise it again by beginning a preparation. The
    // buildEnded at the end of this method can therefore be sent while the next build is already
    // under way.
    assign(m_isBuilding, false);
    if (m_run == run)
        m_run.reset();
    // The run's last thumbnails are announced where the chain of runs ends: by the follow-ups, or
    // below when the run stopped. A run that hands over to another leaves it to that one.
    m_cacheChangeUnannounced = true;
    // The member is left empty, since a preparation begun below may stop and would then tell these
    // observers a second time.
    Observers observers = std::exchange(m_currentRunCleanCompletions, {});
    const bool stopped = run->cancelled->load();
    // Up to 9 failed writes are tolerated. A full disk, a stop or a failed record lookup rules a
    // clean end out by itself.
    const bool clean = !m_diskGateTripped && !stopped && m_writeFailures < kWriteStorm && !m_importedRecordResolutionFailed;
    const bool returnsConfirmed = std::none_of(observers.begin(), observers.end(), [](const auto& observer) {
        return observer.scanReturnFailure.has_value();
    });
    // A File Import's run or any run that made thumbnails is the last run a person saw; a small
    // request that found everything made (a tile, a viewer) is not.
    if (run->coversWholeCatalogue || run->proof || m_built > 0)
        saveStatusResult(*run, stopped, clean, returnsConfirmed);
    // After a failed lookup or a time-out the notice that names it already stands, and the run's
    // own notice would replace it.
    if (!m_importedRecordResolutionFailed)
        publishFailureNotice(stopped, run->failures.get());
    if (clean) {
        // Nothing was made and at least half of the photos gone through failed at writing: 3
        // failed writes among 6 photos count as a file failure for the observers, among 7 they do
        // not.
        if (m_writeFailures >= 1 && m_built == 0 && m_completed <= 2 * m_writeFailures)
            assign(m_currentRunHadFileFailure, true);
        Observers kept;
        // An observer for which settleObserver gives nothing back is done with here. Those it
        // returns travel on and are answered when the chain ends.
        for (ThumbnailCompletionObserver& observer : observers)
            if (auto settled = settleObserver(std::move(observer), !run->proof, m_currentRunHadFileFailure))
                kept.push_back(std::move(*settled));
        runFollowUps(run->cullingAfterwards, std::move(kept), m_currentRunMayClearInProgressFlag, run->side);
    } else if (served && stopped && served->cancellation->isCancelled() && !m_diskGateTripped &&
               m_writeFailures < kWriteStorm && !m_importedRecordResolutionFailed && !m_pauseRequestedForPass) {
        // Only the import itself was cancelled: the queued imports and the follow-up go on.
        runFollowUps(run->cullingAfterwards, std::move(observers), m_currentRunMayClearInProgressFlag, run->side);
    } else {
        // Observers of this run and of the follow-up are told before clearFollowUp drops the
        // latter. The in-progress preference is not cleared on this path, so work that was owed
        // stays owed.
        Observers everyone = std::move(observers);
        everyone.insert(everyone.end(), m_followUpCleanCompletions.begin(), m_followUpCleanCompletions.end());
        tellTickets(everyone, stopped ? "Thumbnail processing was paused."
                                      : "Thumbnail processing stopped. Its work remains pending.");
        clearFollowUp();
        m_preparedScopes.clear();
        answerFileImportsOnStop();
        announceCacheChange();
    }
    emit buildEnded();
}

void PhotosThumbnailBuilder::saveStatusResult(const Run& run, bool stopped, bool clean, bool returnsConfirmed)
{
    if (!m_services.saveStatusResult)
        return;
    // A run that built nothing never hides the last finished one.
    if (m_services.storedStatusEnding && m_services.storedStatusEnding() == StatusResult::Ending::finished && m_built <= 0)
        return;
    const ThumbnailFilesWithoutThumbnail files = run.failures->snapshot();
    const auto seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A stop outranks the rest, so a disk that fills up during the lanes, which pauses the run, is
    // saved as stopped. A run that went to its end with 10 failed writes or an unconfirmed scan
    // return is a problem.
    m_services.saveStatusResult(StatusResult{
        .ending = stopped                       ? StatusResult::Ending::stopped
                  : clean && returnsConfirmed ? StatusResult::Ending::finished
                                                : StatusResult::Ending::problem,
        .endedSeconds = static_cast<int64_t>(std::llround(seconds)),
        .total = std::max<int64_t>(0, m_completed),
        .done = std::max<int64_t>(0, m_built),
        .skipped = std::max<int64_t>(0, files.withoutThumbnailCount() + files.notSavedCount()),
        .alreadyThere = std::max<int64_t>(0, m_alreadyThere),
    });
}

void PhotosThumbnailBuilder::runFollowUps(bool cullingAfterwards, Observers completions, bool mayClearInProgressFlag,
                                          double side)
{
    // One preparation serves whichever of the three is waiting. Culling and the clearing of the
    // flag are put off until a run ends with none of them left.
    if (m_followUpRequested || !m_preparedScopes.empty() || !m_queuedFileImports.empty()) {
        // The observers wait for the next build, which covers their photos too.
        beginPreparation(cullingAfterwards, std::move(completions), mayClearInProgressFlag, side);
        return;
    }
    // An import whose culling request culling took over is culled now.
    if ((cullingAfterwards || m_fileImportCullingOwed) && m_services.startCulling)
        m_services.startCulling();
    assign(m_fileImportCullingOwed, false);
    const bool returnsConfirmed = std::none_of(completions.begin(), completions.end(), [](const auto& observer) {
        return observer.scanReturnFailure.has_value();
    });
    const bool markCleared = mayClearInProgressFlag && returnsConfirmed;
    // Cleared before the actions below, because an action may ask for a new build, which sets the
    // flag again. Clearing it afterwards would wipe out that build's mark.
    if (markCleared)
        m_services.preferences.setBool(kInProgressKey, false);
    announceCacheChange();
    for (const ThumbnailCompletionObserver& observer : completions) {
        // The action of an observer whose pass was not verified or whose scan return failed is not
        // run. Its ticket, if it has one, learns the reason and whether the flag was cleared.
        if (observer.scanReturnFailure || !observer.verified) {
            if (observer.ticket)
                observer.ticket->passUnsettled(observer.scanReturnFailure, markCleared);
        } else if (observer.action) {
            observer.action();
        }
    }
    // Comes last, when the observers have been answered, and only if the flag was cleared: a scan
    // that waits for thumbnails must not go on while they are still owed.
    if (markCleared && m_services.resumeSavedScanAfterThumbnails)
        m_services.resumeSavedScanAfterThumbnails();
}

void PhotosThumbnailBuilder::publishFailureNotice(bool afterStop, const ThumbnailFileFailureLedger* ledger)
{
    const std::optional<ThumbnailFilesWithoutThumbnail> files = ledger ? std::optional(ledger->snapshot()) : std::nullopt;
    // Those made before this run are there too: the notice never says none were made while some
    // are. A rebuilt stale one was counted before, so a whole-library run has at most one a photo;
    // a run of some photos counts those of its own it found made.
    const int64_t made = std::min(m_built + std::max(m_thumbnailsBeforeRun, m_alreadyThere), m_thumbnailsAtMost);
    // The answer has two layers. An empty outer one leaves the standing notice alone, while an
    // outer one holding nothing clears it.
    if (auto notice = thumbnailNoticeAfterRun(m_diskGateTripped, m_writeFailures, m_built, made, afterStop, files)) {
        if (*notice && notice->value().kind == FailureNotice::Kind::writeStorm && !m_cacheFolderProblem.empty())
            notice->value().message += " " + m_cacheFolderProblem;
        // The free-room rule's figures: a disk with room left is still "full" by it.
        if (*notice && notice->value().kind == FailureNotice::Kind::diskFull)
            if (const auto refusal = lastThumbnailRoomRefusal())
                notice->value().message += " " + thumbnailRoomSentence(*refusal);
        assign(m_lastFailureNotice, std::move(*notice));
    }
}

void PhotosThumbnailBuilder::dismissFailureNotice()
{
    assign(m_lastFailureNotice, std::optional<FailureNotice>{});
}

QCoro::Task<void> PhotosThumbnailBuilder::waitUntilIdle()
{
    QPointer self(this);
    // One buildEnded is not enough, since a run that hands over to a follow-up sends it with
    // m_isBuilding already true again. The loop waits on until the flag is down, and stops if the
    // builder is gone.
    while (self && m_isBuilding)
        co_await qCoro(this, &PhotosThumbnailBuilder::buildEnded);
}

}  // namespace ovelmere
