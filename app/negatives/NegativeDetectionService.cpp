/*
 * Decides when film-negative detection may run and keeps it to one pass at a time, leaving the
 * detection itself to NegativeDetectionPass::runPass. Requests from the user, from launch and from
 * the observers of other passes meet in start(), which begins a pass, drops the request or records
 * it as owed. An owed pass lives in a preference, so it outlasts the process, while the flags for
 * a waiting user request and a queued follow-up live in memory. Launch recovery must complete
 * before start() begins anything. A user-started pass may hold automatic face-index and
 * search-index builds paused, and the release methods restart them. Coroutines that use the
 * service after a suspension hold a QPointer, because the service can be destroyed meanwhile.
 */
#include "app/negatives/NegativeDetectionService.h"

#include <QPointer>
#include <QUuid>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/process/ConsoleLine.h"
#include "app/launch/InterruptedRunRecovery.h"
#include "app/negatives/NegativeCancellableSleep.h"
#include "app/negatives/NegativeDetectionPass.h"
#include "app/negatives/NegativeEngine.h"
#include "app/negatives/NegativePassWording.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/search/SearchModelFiles.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::negatives {
namespace {

// Compared at launch with the version stored under kWalkedVersionKey; a difference makes the whole
// catalogue owed again.
const std::string kDetectorVersion(editing::NegativeDetector::currentVersion);
constexpr char kInterrupted[] = "Interrupted, the app stopped before film-negative detection finished.";

// Even a zero-length sleep resumes from the event loop, so the caller finishes its own steps
// before the rest of the awaiting coroutine runs.
QCoro::Task<void> yieldOnce() { co_await QCoro::sleepFor(std::chrono::milliseconds(0)); }

}  // namespace

NegativeDetectionService::NegativeDetectionService(platform::Preferences& preferences,
                                                   OperationLogRecorder& operationLog,
                                                   NegativeDetectionNeighbours neighbours,
                                                   NegativeDetectionServiceSettings settings, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_operationLog(operationLog), m_neighbours(std::move(neighbours)),
      m_settings(std::move(settings))
{
    // Filled in here so that recoverInterruptedRuns can call processStart without testing for an
    // empty function.
    if (!m_settings.processStart)
        m_settings.processStart = [] { return processStartTime(); };
}

NegativeDetectionService::~NegativeDetectionService()
{
    // A pass still under way stops at its next check; its end then finds no service.
    if (m_task)
        m_task->cancel();
}

void NegativeDetectionService::print(const std::string& line) const
{
    if (m_settings.print)
        m_settings.print(line);
    else
        printConsoleLine(line, platform::LogLevel::notice);
}

void NegativeDetectionService::setLastSummary(std::optional<NegativeDetectionSummary> summary)
{
    assign(m_lastSummary, std::move(summary));
}

// Kept in the preferences rather than in a member, so a pass that is still owed when the app quits
// is found again by resumePendingPassAtLaunch.
void NegativeDetectionService::setPassPending() { m_preferences.setBool(kPassPendingKey, true); }

// A build whose origin is not recorded yet counts as the user's: an empty optional differs from
// `automatic`. Only a build known to be automatic gives false while the index is building.
bool NegativeDetectionService::userFaceIndexBuildRunning() const
{
    if (!neighbourSays(m_neighbours.faceIndexIsBuilding))
        return false;
    return m_faceIndexBuildOrigin != FaceIndexBuildOrigin::automatic;
}

// Adds the live counts of the pass to the total it started from, so a scan look spread over
// several passes reads as one. A start of 400 checked and 12 detected with 30 and 2 in this pass
// gives 430 and 14. Without a starting total there is nothing to show, and a negative live count
// adds nothing.
std::optional<NegativeScanLookTotal> NegativeDetectionService::currentLookTotal() const
{
    if (!m_liveLookStartingTotal)
        return std::nullopt;
    NegativeScanLookTotal total = *m_liveLookStartingTotal;
    total.completeCount += std::max<int64_t>(m_completeCount, 0);
    total.detectedCount += std::max<int64_t>(m_detectedCount, 0);
    return total;
}

NegativeDetectionState NegativeDetectionService::processingState() const
{
    // A pass with nothing to check ends within moments and shows no progress: the status views
    // (and the sleep protection of long work) see only a pass that shows its progress.
    NegativeDetectionState state{.isRunning = m_isRunning && m_isShowingProgress,
                                 .isCancelling = m_isCancelling,
                                 .pausedFor = m_pausedFor,
                                 .holdsFaceIndexPaused = m_holdsFaceIndexPaused,
                                 .holdsSearchIndexPaused = m_holdsSearchIndexPaused,
                                 .completeCount = m_completeCount,
                                 .detectedCount = m_detectedCount,
                                 .unreadableCount = m_unreadableCount,
                                 .failedCount = m_failedCount,
                                 .totalCandidateCount = m_totalCandidateCount};
    // A pass that could check nothing without the search model shows as a problem.
    if (m_lastSummary)
        state.lastSummary = ovelmere::NegativeDetectionSummary{.notice = m_lastSummary->notice,
                                                               .failureMessage =
                                                                   m_lastSummary->checkedNothingForWantOfTheModel()
                                                                       ? m_lastSummary->missingModel
                                                                       : m_lastSummary->failureMessage,
                                                               .wasCancelled = m_lastSummary->wasCancelled,
                                                               .message = m_lastSummary->statusText()};
    return state;
}

std::optional<std::string> NegativeDetectionService::blockingPassWording(bool excludingFaceIndex,
                                                                          BlockingPassMode mode) const
{
    return negatives::blockingPassWording(m_neighbours, excludingFaceIndex, mode);
}

// Gives no sentence when the models folder is unknown. The command name is used twice, once as
// what was asked for and once as what to choose again after the index is built.
std::optional<std::string> NegativeDetectionService::searchModelMissingSentence(bool selection) const
{
    const std::optional<std::filesystem::path> folder =
        m_neighbours.searchModelsFolder ? m_neighbours.searchModelsFolder() : std::nullopt;
    if (!folder)
        return std::nullopt;
    // Photos are checked through their search-index entries, which the image half of the model makes.
    const std::string command = selection ? "Detect Film Negatives in Selection" : "Find Film Negatives";
    return search::searchModelMissingSentence(command, *folder, search::SearchModelPart::images,
                                              "choose File > Build Search Index, then " + command + " again");
}

// Launch recovery.

QCoro::Task<void> NegativeDetectionService::recoverInterruptedRuns()
{
    QPointer self(this);
    const std::string cancelled = "cancelled";
    const std::optional<std::string> reason = std::string("Interrupted by app shutdown before launch recovery");
    // The job records are settled first, then the operation-log runs, which are stored separately
    // and need their own closing entries below.
    const uint64_t jobs = co_await coreapi::recoverInterruptedAnalysisJobs(kNegativeJobKind, cancelled, reason);
    if (!self)
        co_return;
    if (jobs > 0)
        print("Recovered " + std::to_string(jobs) + " interrupted film-negative detection job(s)");
    const std::vector<coreapi::OperationLogRun> runs = co_await coreapi::listOperationLogs(500);
    if (!self)
        co_return;
    const auto processStart = m_settings.processStart();
    std::vector<coreapi::OperationLogRun> kept;
    for (const coreapi::OperationLogRun& run : runs) {
        // Keeps only unfinished runs of this job kind. Without a known process start none is kept,
        // because a run of this process could not be told from one left behind.
        if (run.kind != kNegativeJobKind || run.outcome || !processStart)
            continue;
        const auto started = catalogueTimestamp(run.startedAt);
        // The two-second margin spares runs that began around the start of this process. With a
        // process start of 10:00:00, a run from 09:59:57 is closed as interrupted and one from
        // 09:59:59 is left alone. A run whose start time can't be read is also left alone.
        if (started && *started < *processStart - std::chrono::seconds(2))
            kept.push_back(run);
    }
    // The reference is taken before the loop, and the service is tested after each await, since it
    // may go away between two runs.
    OperationLogRecorder& recorder = m_operationLog;
    for (const coreapi::OperationLogRun& run : kept) {
        std::vector<OperationLogEvent> events{{.severity = OperationLogSeverity::warning,
                                               .reasonCode = std::string("negative_detection_interrupted"),
                                               .message = std::string(kInterrupted),
                                               .readsFileFacts = true}};
        // The warning goes in before the run is finished, so the log explains the failure ahead of
        // its closing entry.
        co_await recorder.appendOperationLogEvents(run.id, std::move(events));
        if (!self)
            co_return;
        // Finishing ends the progress sampling of the run first.
        const std::optional<std::string> summary = std::string(kInterrupted);
        co_await recorder.finishOperationLogRun(run.id, OperationLogOutcome::failed, clampedCount(run.totalCount),
                                                clampedCount(run.succeededCount), clampedCount(run.skippedCount),
                                                clampedCount(run.failedCount), summary);
        if (!self)
            co_return;
    }
    if (!kept.empty())
        print("Recovered " + std::to_string(kept.size()) + " interrupted film-negative detection log run(s)");
    // Comes last because start() turns requests away until this is done; a pass begun earlier
    // could have its own job taken for an interrupted one.
    completeLaunchRecovery();
}

// Opens the gate in start() and clears a notice such as the one saying detection waits for the app
// to open. It starts no pass itself; resumePendingPassAtLaunch does that and has to come
// afterwards, or start() only marks the pass as pending again.
void NegativeDetectionService::completeLaunchRecovery()
{
    assign(m_launchRecoveryComplete, true);
    if (m_lastSummary && m_lastSummary->notice)
        setLastSummary(std::nullopt);
}

void NegativeDetectionService::resumePendingPassAtLaunch()
{
    // A catalogue with no stored version, or one walked by another detector version, needs a whole
    // pass even if none was pending.
    const std::optional<std::string> walked = m_preferences.stringValue(kWalkedVersionKey);
    if (!walked || *walked != kDetectorVersion)
        setPassPending();
    // While one of these passes is owed, detection gives way at launch; the observers of other
    // passes, such as intelligentCullingDidComplete, ask for it later.
    const bool otherPassOwed = m_preferences.boolValue("thumbnailBuildInProgress") ||
                               m_preferences.boolValue("cullingPassPending") ||
                               m_preferences.boolValue("similarGroupingBackstopPending");
    const bool faceIndexOwed = m_preferences.boolValue("faceIndexPassPending");
    // A face-index build expected now comes from launch, not from the user. Arming the flag lets
    // faceIndexBuildingChanged record it as automatic, and the window limits how long that
    // assumption holds.
    if ((faceIndexOwed || neighbourSays(m_neighbours.faceIndexModelRetryOwed)) && !otherPassOwed) {
        m_launchFaceIndexResumeArmed = true;
        closeLaunchWindowLater(m_settings.launchWindow);
    }
    if (!m_preferences.boolValue(kPassPendingKey) || otherPassOwed || m_preferences.boolValue("faceIndexPassPending"))
        return;
    // Nothing is lost by returning: the pending preference stays set, and searchIndexDidComplete
    // starts the owed pass.
    if (neighbourSays(m_neighbours.searchIndexIsBuilding))
        return;
    if (m_neighbours.searchIndexReadiness) {
        const SearchIndexReadiness r = m_neighbours.searchIndexReadiness();
        if (r.building)
            return;
        // The search index builds first; its completion starts this pass.
        if (r.passPending && r.notReady && !r.pausedByUser && !r.lastRunFailed && !r.modelUnavailable &&
            !r.waitingForChain)
            return;
    }
    start(NegativeDetectionScope::wholeCatalogue(), false);
}

// Each call takes a new generation, so only the latest timer may disarm the flag. If a second
// window opens while the first still waits, the first wakes with generation 1, finds 2 and leaves
// the flag as it is.
QCoro::Task<void> NegativeDetectionService::closeLaunchWindowLater(std::chrono::milliseconds after)
{
    QPointer self(this);
    const uint64_t generation = ++m_launchWindowGeneration;
    co_await QCoro::sleepFor(after);
    if (self && m_launchWindowGeneration == generation)
        m_launchFaceIndexResumeArmed = false;
}

// Observers of other passes.

void NegativeDetectionService::intelligentCullingDidComplete()
{
    // From here on an automatic pass without a saved-scan ticket no longer continues the scan
    // look's total, unless the saved analysis is awaiting negatives; see startingLookTotal.
    m_aPassMayFollowTheScanLook = false;
    // Culling that failed or was cancelled triggers no automatic pass, but a whole-catalogue
    // request from the user that is waiting still goes ahead.
    if (neighbourSays(m_neighbours.cullingLastRunFailedOrCancelled) && !m_userWholeCatalogueRequestWaiting)
        return;
    if (holdOwedPassForSearchIndex())
        return;
    startOwedPass(false);
}

void NegativeDetectionService::faceRecognitionIndexDidChange()
{
    // Cancelling the face index is not taken as a cue for more automatic work, though a waiting
    // user request is still honoured.
    if (neighbourSays(m_neighbours.faceIndexLastRunWasCancelled) && !m_userWholeCatalogueRequestWaiting)
        return;
    if (holdOwedPassForSearchIndex())
        return;
    startOwedPass(false);
}

void NegativeDetectionService::searchIndexDidComplete(const QString& outcome)
{
    // Only these three outcomes mark an end worth acting on; other strings are ignored. Failure
    // and cancellation count too, because the owed pass was waiting for the index to stop,
    // whatever its result.
    if (outcome != QLatin1String("clean") && outcome != QLatin1String("cancelled") && outcome != QLatin1String("failed"))
        return;
    if (m_isRunning)
        return;
    startOwedPass(true);
}

void NegativeDetectionService::savedScanResumeNegatives()
{
    // The sender finishes its own steps before the pass starts.
    resumeForSavedScan();
}

QCoro::Task<void> NegativeDetectionService::resumeForSavedScan()
{
    QPointer self(this);
    co_await yieldOnce();
    if (!self)
        co_return;
    const std::optional<CompletionTicket> ticket =
        m_neighbours.pendingNegativesTicket ? m_neighbours.pendingNegativesTicket() : std::nullopt;
    if (!ticket)
        co_return;
    // The running pass already serves this ticket, so starting again would only queue a needless
    // follow-up. With a different ticket, start() queues one.
    if (m_isRunning && m_liveSavedScanTicket == ticket)
        co_return;
    start(NegativeDetectionScope::wholeCatalogue(), false);
}

// The conditions are read after the yield, when the pass may already have been started or settled
// by someone else. The waiting flag is passed on as `userInitiated`, so a request the user made
// earlier keeps its priority when it finally starts.
QCoro::Task<void> NegativeDetectionService::startOwedPass(bool onlyIfStillPending)
{
    QPointer self(this);
    co_await yieldOnce();
    if (!self)
        co_return;
    if (onlyIfStillPending &&
        (!m_preferences.boolValue(kPassPendingKey) || (m_isRunning && m_liveScopeIsWholeCatalogue)))
        co_return;
    start(NegativeDetectionScope::wholeCatalogue(), m_userWholeCatalogueRequestWaiting);
}

// Passes false even when a user request is waiting, which is the difference from startOwedPass:
// the pass then gets no right to pause index builds.
QCoro::Task<void> NegativeDetectionService::startOwedPassAutomatically()
{
    QPointer self(this);
    co_await yieldOnce();
    if (self)
        start(NegativeDetectionScope::wholeCatalogue(), false);
}

// Starting and stopping.

void NegativeDetectionService::start(NegativeDetectionScope scope, bool userInitiated)
{
    const bool whole = scope.isWholeCatalogue();
    // Queued before the gates below, so a whole-catalogue request made during a pass is remembered
    // whichever of them returns. A selection request gets no such follow-up.
    if (whole && m_isRunning)
        queueFollowUpWholeCataloguePass();
    if (!userInitiated && m_neighbours.savedScanHoldsAutomaticPasses &&
        m_neighbours.savedScanHoldsAutomaticPasses(neighbourSays(m_neighbours.wholeMachineJobRunning))) {
        setPassPending();
        return;
    }
    // A whole-catalogue request stays owed and the saved scan is told its step did not start. A
    // selection is dropped, since only whole passes can be recorded as pending.
    if (neighbourSays(m_neighbours.backupOrRestoreInProgress)) {
        if (whole) {
            setPassPending();
            reportUnstartedPassToSavedScan("Film-negative detection could not start during backup or restore.");
        }
        return;
    }
    if (!m_launchRecoveryComplete) {
        if (!whole)
            return;
        setPassPending();
        if (userInitiated)
            setLastSummary(
                NegativeDetectionSummary::noticeOnly("Film-negative detection will start once Ovelmere has finished opening."));
        return;
    }
    // For a user request an automatic face-index build is left out of the obstacles, because the
    // start below pauses it. A user-started build still blocks, and an automatic request gives way
    // to either.
    const std::optional<std::string> inTheWay =
        userInitiated ? blockingPassWording(m_faceIndexBuildOrigin == FaceIndexBuildOrigin::automatic,
                                            BlockingPassMode::userRequest)
                      : blockingPassWording(false, BlockingPassMode::automatic);
    if (inTheWay) {
        if (whole) {
            setPassPending();
            if (!userInitiated)
                return;
            // Remembered apart from the pending preference, which can't tell who asked. The
            // observers read this flag to start the pass as the user's, even after a cancelled or
            // failed neighbour pass.
            assign(m_userWholeCatalogueRequestWaiting, true);
            setLastSummary(NegativeDetectionSummary::noticeOnly("Film-negative detection will start on its own when " +
                                                                *inTheWay + " finishes."));
        } else if (userInitiated) {
            setLastSummary(NegativeDetectionSummary::noticeOnly("Film-negative detection can't check the selection while " +
                                                                *inTheWay + " is running. Try again when it finishes."));
        }
        return;
    }
    // Another writer is busy with the catalogue, so the request waits for its turn and then goes
    // through all the checks again, as conditions may have changed.
    if (neighbourSays(m_neighbours.catalogueMutationInProgress)) {
        if (whole)
            setPassPending();
        startAfterWriterAdmission(scope, userInitiated);
        return;
    }
    // At most one pass runs. A whole-catalogue request that gets here was already queued at the
    // top.
    if (m_isRunning)
        return;

    // Set before any work begins, so quitting in the middle of the pass leaves it owed for the
    // next launch.
    if (whole)
        setPassPending();
    // These flags must be set before the pause calls: both helpers return at once unless a pass is
    // running and has priority over the index builds.
    assign(m_isRunning, true);
    assign(m_liveScopeIsWholeCatalogue, whole);
    assign(m_liveRunPreemptsFaceIndex, userInitiated);
    if (userInitiated) {
        pauseAutomaticFaceIndexBuild();
        pauseAutomaticSearchIndexBuild();
    }
    if (whole)
        assign(m_userWholeCatalogueRequestWaiting, false);
    // Clears what stop() left from the previous pass; otherwise partnerRepairShouldYield would see
    // the new pass as cancelled.
    assign(m_cancellationRequested, false);
    assign(m_isCancelling, false);
    assign(m_currentJobID, std::optional<int64_t>());
    if (m_lastSummary && m_lastSummary->notice)
        setLastSummary(std::nullopt);
    const std::string runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // Only a whole-catalogue pass can answer a saved scan's ticket. Reading it here fixes which
    // ticket this pass serves, and later ones are compared with it.
    std::optional<CompletionTicket> ticket;
    if (whole && m_neighbours.pendingNegativesTicket) {
        ticket = m_neighbours.pendingNegativesTicket();
        if (ticket && m_neighbours.markNegativesStarted)
            m_neighbours.markNegativesStarted();
    }
    m_liveSavedScanTicket = ticket;
    m_liveLookStartingTotal = startingLookTotal(scope, userInitiated, ticket);
    // Each pass gets its own token, so cancelling an earlier one can't stop this one. It must
    // exist before runPass, because stop() and the destructor reach the pass through it.
    m_task = std::make_shared<AdmissionCancellationToken>();
    emit stateChanged();
    NegativeDetectionPass::runPass(this, std::move(scope), runID, userInitiated, ticket, m_task);
}

QCoro::Task<void> NegativeDetectionService::startAfterWriterAdmission(NegativeDetectionScope scope, bool userInitiated)
{
    QPointer self(this);
    // With no admission function there is nothing to wait for, and the request counts as admitted.
    const bool admitted =
        m_neighbours.acquireDeferredWriterAdmission ? co_await m_neighbours.acquireDeferredWriterAdmission() : true;
    if (!self)
        co_return;
    // A refused whole-catalogue request remains pending from start(); only the saved scan has to
    // be told that its step won't run now.
    if (!admitted) {
        if (scope.isWholeCatalogue())
            reportUnstartedPassToSavedScan("Film-negative detection stopped waiting for another catalog writer.");
        co_return;
    }
    // The admission covers only the re-run of the request; start() sees the writers idle now.
    auto busy = std::exchange(m_neighbours.catalogueMutationInProgress, {});
    start(std::move(scope), userInitiated);
    // Put back before the admission is released, so later requests see the real state of the
    // writers.
    m_neighbours.catalogueMutationInProgress = std::move(busy);
    if (m_neighbours.releaseDeferredWriterAdmission)
        m_neighbours.releaseDeferredWriterAdmission();
}

// Ends the saved scan's negatives step as unsuccessful, so it doesn't wait for a pass that never
// began. While a pass is running nothing is reported, and without a pending ticket nobody needs
// the answer.
void NegativeDetectionService::reportUnstartedPassToSavedScan(std::string message)
{
    if (m_isRunning || !m_neighbours.pendingNegativesTicket || !m_neighbours.finishNegativesStep)
        return;
    const std::optional<CompletionTicket> ticket = m_neighbours.pendingNegativesTicket();
    if (ticket)
        m_neighbours.finishNegativesStep(*ticket, false, std::move(message));
}

// When idle this only marks the pass as pending. During a pass it also asks for another one
// afterwards, and keeps a ticket that differs from the live one, which the running pass was not
// started for.
void NegativeDetectionService::queueFollowUpWholeCataloguePass()
{
    setPassPending();
    if (!m_isRunning)
        return;
    assign(m_followUpWholeCataloguePending, true);
    const std::optional<CompletionTicket> ticket =
        m_neighbours.pendingNegativesTicket ? m_neighbours.pendingNegativesTicket() : std::nullopt;
    if (ticket && ticket != m_liveSavedScanTicket)
        m_queuedSavedScanTicket = ticket;
}

// True tells the caller not to start now. With only `passPending` set, the search index is started
// first; with `building` set, or `passPending` together with `notReady`, the pass is queued behind
// it. An index that is pending but paused by the user and not building gives false, so detection
// doesn't wait for something that may not move. A waiting user request is never held.
bool NegativeDetectionService::holdOwedPassForSearchIndex()
{
    if (m_userWholeCatalogueRequestWaiting || !m_neighbours.searchIndexReadiness)
        return false;
    const SearchIndexReadiness r = m_neighbours.searchIndexReadiness();
    const bool othersClear = !r.pausedByUser && !r.lastRunFailed && !r.modelUnavailable && !r.waitingForChain;
    if (r.passPending && othersClear && !r.building && !r.notReady) {
        queueFollowUpWholeCataloguePass();
        startSearchIndexThenOwedPass();
        return true;
    }
    if (r.building || (r.passPending && r.notReady && othersClear)) {
        queueFollowUpWholeCataloguePass();
        return true;
    }
    return false;
}

QCoro::Task<void> NegativeDetectionService::startSearchIndexThenOwedPass()
{
    QPointer self(this);
    co_await yieldOnce();
    if (!self || !m_neighbours.searchIndexReadiness)
        co_return;
    // Read afresh, because the index may have started, failed or been paused during the yield. The
    // owed pass is requested in either case, and start() decides whether the index is now in its
    // way.
    const SearchIndexReadiness r = m_neighbours.searchIndexReadiness();
    if (r.passPending && !r.building && !r.pausedByUser && !r.lastRunFailed && !r.modelUnavailable &&
        !r.waitingForChain && !r.notReady && m_neighbours.startSearchIndex)
        m_neighbours.startSearchIndex(false);
    startOwedPass(false);
}

void NegativeDetectionService::stop()
{
    // A second stop during cancelling does nothing, so the cancel request is sent once per pass.
    if (!m_isRunning || m_isCancelling)
        return;
    assign(m_cancellationRequested, true);
    assign(m_isCancelling, true);
    // Stopping also drops the queued follow-up, or a new pass would begin right after the one the
    // user ended. The pending preference is not touched here.
    assign(m_followUpWholeCataloguePending, false);
    // Before a job exists there is no record to mark, and cancelling the token is enough.
    if (m_currentJobID)
        requestCancelThenStop(*m_currentJobID, m_task);
    else if (m_task)
        m_task->cancel();
}

// The token comes by value because m_task may belong to a newer pass once the await returns. No
// member is used after that, so no QPointer is needed.
QCoro::Task<void> NegativeDetectionService::requestCancelThenStop(int64_t jobID,
                                                                  std::shared_ptr<AdmissionCancellationToken> task)
{
    co_await coreapi::requestCancelAnalysisJob(jobID);
    if (task)
        task->cancel();
}

// Priority over the index builds.

void NegativeDetectionService::faceIndexBuildingChanged()
{
    // The origin lasts as long as one build: cleared when building ends, so the next build is
    // judged anew.
    if (!neighbourSays(m_neighbours.faceIndexIsBuilding)) {
        assign(m_faceIndexBuildOrigin, std::optional<FaceIndexBuildOrigin>());
        return;
    }
    // Decided once, at the first notice of a build. Later notices keep the answer, even if culling
    // has ended by then.
    if (!m_faceIndexBuildOrigin) {
        const bool automatic = neighbourSays(m_neighbours.cullingIsAnalyzing) || m_launchFaceIndexResumeArmed;
        assign(m_faceIndexBuildOrigin,
               std::optional(automatic ? FaceIndexBuildOrigin::automatic : FaceIndexBuildOrigin::user));
        print(std::string("[negative priority] face-index build started (") +
              (automatic ? "automatic" : "user-started") + ")");
    }
    // One build uses up the launch assumption; the next counts as the user's unless culling is
    // analysing or the flag is armed again.
    m_launchFaceIndexResumeArmed = false;
}

void NegativeDetectionService::pauseAutomaticFaceIndexBuild()
{
    if (!m_liveRunPreemptsFaceIndex || !m_isRunning || !neighbourSays(m_neighbours.faceIndexIsBuilding) ||
        m_faceIndexBuildOrigin != FaceIndexBuildOrigin::automatic)
        return;
    // partnerRepairShouldYield calls this repeatedly during a pass, so the line is printed only
    // when the hold begins, while the cancel is repeated if the build is found running again.
    if (!m_holdsFaceIndexPaused)
        print("[negative priority] pausing the face-index build for a user-started film-negative pass");
    if (m_neighbours.cancelFaceIndexBuild)
        m_neighbours.cancelFaceIndexBuild();
    assign(m_holdsFaceIndexPaused, true);
}

// Unlike the face index, the search index can say itself whether its live run is the user's, so no
// origin is tracked here.
void NegativeDetectionService::pauseAutomaticSearchIndexBuild()
{
    if (!m_liveRunPreemptsFaceIndex || !m_isRunning || !neighbourSays(m_neighbours.searchIndexIsBuilding) ||
        neighbourSays(m_neighbours.searchIndexLiveRunIsUserInitiated))
        return;
    if (!m_holdsSearchIndexPaused)
        print("[negative priority] pausing the automatic search-index build for a user-started film-negative pass");
    if (m_neighbours.pauseSearchIndex)
        m_neighbours.pauseSearchIndex(false);
    assign(m_holdsSearchIndexPaused, true);
}

void NegativeDetectionService::releaseFaceIndexPause()
{
    if (!m_holdsFaceIndexPaused)
        return;
    // Cleared before the restart, so a second release finds no hold and starts no second restart.
    assign(m_holdsFaceIndexPaused, false);
    restartFaceIndexWhenIdle();
}

void NegativeDetectionService::releaseSearchIndexPause()
{
    if (!m_holdsSearchIndexPaused)
        return;
    assign(m_holdsSearchIndexPaused, false);
    restartSearchIndexWhenIdle();
}

QCoro::Task<void> NegativeDetectionService::restartFaceIndexWhenIdle()
{
    QPointer self(this);
    // The cancelled build may still be winding down, so the restart waits until it reports idle.
    // The service is tested first on each turn, as it may be gone after the sleep.
    while (self && neighbourSays(m_neighbours.faceIndexIsBuilding))
        co_await QCoro::sleepFor(m_settings.restartPoll);
    if (!self)
        co_return;
    print("[negative priority] restarting the face-index build paused for the film-negative pass");
    // Armed before the start so that the build is recorded as automatic, and a later user-started
    // pass may pause it again.
    m_launchFaceIndexResumeArmed = true;
    if (m_neighbours.startFaceIndex)
        m_neighbours.startFaceIndex(false);
    // If the build did not begin at once, the flag is disarmed after the launch window, so that a
    // build the user starts much later isn't taken for automatic.
    if (!neighbourSays(m_neighbours.faceIndexIsBuilding))
        closeLaunchWindowLater(m_settings.launchWindow);
}

QCoro::Task<void> NegativeDetectionService::restartSearchIndexWhenIdle()
{
    QPointer self(this);
    while (self && neighbourSays(m_neighbours.searchIndexIsBuilding))
        co_await QCoro::sleepFor(m_settings.restartPoll);
    if (!self)
        co_return;
    print("[negative priority] restarting the search-index build paused for the film-negative pass");
    if (m_neighbours.startSearchIndex)
        m_neighbours.startSearchIndex(false);
}

// True means the repair should stop for a cancelled pass or for another pass in the way. A user's
// run first pauses the automatic index builds and then looks for what still blocks it; an
// automatic run pauses nothing and simply gives way.
QCoro::Task<bool> NegativeDetectionService::partnerRepairShouldYield(bool userInitiated)
{
    const bool cancelled = m_cancellationRequested || (m_task && m_task->isCancelled());
    if (cancelled)
        co_return true;
    std::optional<std::string> wording;
    if (userInitiated) {
        pauseAutomaticFaceIndexBuild();
        pauseAutomaticSearchIndexBuild();
        wording = blockingPassWording(false, BlockingPassMode::userRun);
    } else {
        wording = blockingPassWording(false, BlockingPassMode::automatic);
    }
    // Cancellation is read again, since the calls to the neighbours above come after the first
    // test.
    co_return m_cancellationRequested || (m_task && m_task->isCancelled()) || wording.has_value();
}

// The scan look total.

std::optional<NegativeScanLookTotal> NegativeDetectionService::startingLookTotal(
    const NegativeDetectionScope& scope, bool userInitiated, const std::optional<CompletionTicket>& ticket)
{
    // Without a valid binding to a scanned catalogue there is nothing to count towards, and
    // currentLookTotal then stays empty for this pass.
    const std::optional<ScanCatalogueBindingValue> baseline =
        m_neighbours.bindingBaseline ? m_neighbours.bindingBaseline() : std::nullopt;
    if (neighbourSays(m_neighbours.bindingIsInvalidating) || !baseline)
        return std::nullopt;
    using Mode = NegativeScanLookTotal::Mode;
    // The first matching case wins. A selection never counts towards the look, and a ticket
    // outranks the saved stage. An automatic whole pass without either continues the stored total
    // only while m_aPassMayFollowTheScanLook is set; the same pass started by the user gets
    // `none`.
    Mode mode = Mode::continueLook;
    const std::optional<SavedScanAnalysisStage> stage =
        m_neighbours.savedAnalysisStage ? m_neighbours.savedAnalysisStage() : std::nullopt;
    if (!scope.isWholeCatalogue())
        mode = Mode::none;
    else if (ticket)
        mode = Mode::ticket;
    else if (stage == SavedScanAnalysisStage::awaitingNegatives)
        mode = Mode::fresh;
    else if (userInitiated || !m_aPassMayFollowTheScanLook)
        mode = Mode::none;
    const std::optional<NegativeScanLookTotal> stored = NegativeScanLookTotal::load(m_preferences);
    m_lookTotalOnDisk = stored;
    // The baseline's incarnation and file identity go along with the stored total, so the choice
    // can take into account which catalogue it was counted for. Without a ticket, an empty job ID
    // and generation 0 stand in.
    return NegativeScanLookTotal::starting(stored, mode, baseline->incarnation, baseline->fileIdentity,
                                           ticket ? ticket->jobID : std::string(), ticket ? ticket->generation : 0);
}

}  // namespace ovelmere::negatives
