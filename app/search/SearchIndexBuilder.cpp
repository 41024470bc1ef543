/*
 * Decides when a pass over the search index may run, and looks after the waiting, launch recovery
 * and full rebuild around it. Requests go through start, which either launches runBuild or leaves
 * the pass marked as owed in preferences, where the mark outlasts the process. Launch recovery has
 * to finish before start will let a pass through. Progress and flags live in m_state, and notify
 * is called when they change. The waiting coroutines recheck after each sleep that the builder
 * still exists, and compare a stored number to see whether newer work has replaced them.
 */
#include "app/search/SearchIndexBuilder.h"

#include <cmath>
#include <iostream>

#include <QCoreApplication>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/faces/FaceTextUtilities.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/infrastructure/queues/SimilarGroupingIdentifier.h"
#include "app/infrastructure/queues/VectorStoreWrites.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/search/SearchModelHolder.h"
#include "app/search/SearchModelIdentity.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::search {

namespace {

constexpr double kRebuildPhotosPerSecond = 189.12576687116564;
const std::string kInterruptedSummary = "Interrupted, the app stopped before the search index finished building.";

platform::Logger logger()
{
    return platform::Logger(std::string(platform::kAppLogSubsystem), "SearchIndex");
}

// Chosen when the saved unavailable stamp matches this app and model, or when the model state is
// marked unusable. Other automatic skips use the paused notice below.
const std::string kOffNotice =
    "Automatic search indexing is off on this computer until Ovelmere or its search model is updated, because the "
    "search model could not be used. File ▸ Build Search Index tries again now.";
const std::string kPausedNotice =
    "Automatic search indexing is paused until Ovelmere restarts, because the search model could not be loaded. "
    "File ▸ Build Search Index tries again now.";

}  // namespace

// Binds the catalogue calls to the current model and preprocessing versions. The lambdas copy both
// strings because they are called long after this function has returned.
SearchIndexCore SearchIndexCore::core()
{
    const std::string version(kSearchModelVersion);
    const std::string preprocessing(kSearchPreprocessingVersion);
    SearchIndexCore core;
    core.workCount = [version, preprocessing]() { return coreapi::searchIndexWorkCount(version, preprocessing); };
    core.workPage = [version, preprocessing](int64_t afterId, uint32_t limit) {
        return coreapi::searchIndexWorkPage(version, preprocessing, afterId, limit);
    };
    core.createJob = [](uint64_t total, std::string runId) {
        return coreapi::createAnalysisJob("search_index", "whole_catalogue", std::nullopt,
                                          std::string(kSearchAlgorithmVersion), std::move(runId), total);
    };
    // This lambda is itself a coroutine, so it must stay free of captures: captures live in the
    // lambda object, which may be gone on resumption, while parameters passed by value are kept in
    // the coroutine frame.
    core.updateJob = [](int64_t jobId, uint64_t processed, uint64_t completed, uint64_t skipped, uint64_t failed,
                        uint64_t total) -> QCoro::Task<void> {
        co_await coreapi::updateAnalysisJobProgress(jobId, processed, completed, skipped, failed, 0, total);
    };
    core.finishJob = [](int64_t jobId, std::string status, std::optional<std::string> lastError) {
        return coreapi::finishAnalysisJob(jobId, std::move(status), std::move(lastError));
    };
    core.upsert = [](std::vector<coreapi::ImageEmbeddingRecord> records, std::vector<coreapi::ImageVectorStaleMark> marks) {
        return coreapi::upsertImageEmbeddings(std::move(records), std::move(marks));
    };
    core.vectorCount = [version, preprocessing]() { return coreapi::imageEmbeddingCount(version, preprocessing); };
    core.reset = []() { return coreapi::resetImageEmbeddings(); };
    core.catalogueCount = []() {
        return coreapi::getImageCountForFiltersGallery("", "", false, true, false, kSimilarGroupingIdentifier,
                                                       coreapi::MediaType::both);
    };
    core.recoverInterruptedJobs = []() {
        return coreapi::recoverInterruptedAnalysisJobs("search_index", "cancelled",
                                                       "Interrupted by app shutdown before launch recovery");
    };
    core.recentRuns = []() { return coreapi::listOperationLogs(500); };
    return core;
}

SearchIndexBuilder::SearchIndexBuilder(SearchIndexBuilderServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // Launch recovery calls this function without testing whether it is empty, so a default is
    // filled in here.
    if (!m_services.processStartTime)
        m_services.processStartTime = faces::processStartDate;
    m_state.currentModelStamp = currentModelStamp();
    // A preference may change on any thread; the refresh runs on the main thread.
    QPointer self(this);
    // The refresh is posted to the application object, so it can still arrive after this builder
    // is destroyed. The QPointer is then null and nothing happens.
    m_preferencesObserver = m_services.preferences.addObserver([self](const std::string&) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self)
                self->refreshIndexOwed();
        }, Qt::QueuedConnection);
    });
    // The observer reports later changes, so a pending flag left by an earlier session has to be
    // read once here.
    refreshIndexOwed();
}

SearchIndexBuilder::~SearchIndexBuilder()
{
    *m_alive = false;
    m_services.preferences.removeObserver(m_preferencesObserver);
    // Tells a run still in flight to stop. The waiting coroutines notice the destruction by
    // themselves, when their QPointer turns null.
    if (m_cancellationToken)
        m_cancellationToken->cancel();
}

void SearchIndexBuilder::log(const std::string& message) const
{
    logger().error(message);
}

void SearchIndexBuilder::printLine(const std::string& line) const
{
    if (m_services.standardOutput)
        m_services.standardOutput(line);
    else
        std::cout << line << std::endl;
}

// Version 2.0, build 45 and model m1 give "2.0 (45)|m1". Updating either the app or the model
// changes the stamp, so a saved one stops matching and automatic indexing is tried again.
std::string SearchIndexBuilder::currentModelStamp() const
{
    return m_services.appVersion + " (" + m_services.appBuild + ")|" + std::string(kSearchModelVersion);
}

// Combines what this process has learned about the model with the stamp saved by an earlier one. A
// missing preference compares unequal to the stamp, so it does not count as unavailable.
bool SearchIndexBuilder::modelKnownUnavailable() const
{
    if (m_services.models && std::holds_alternative<VisionModelUnavailable>(m_services.models->visionModelState()))
        return true;
    return m_services.preferences.stringValue(kSearchIndexModelUnavailableStamp) == currentModelStamp();
}

// The owed state is derived from the building flag and the saved preference, so this has to run
// after either changes. It stays quiet when the result is the same.
void SearchIndexBuilder::refreshIndexOwed()
{
    const bool owed = m_state.isBuilding || m_services.preferences.boolValue(kSearchIndexPassPending);
    if (owed == m_state.isIndexOwed)
        return;
    m_state.isIndexOwed = owed;
    notify();
}

void SearchIndexBuilder::setBuilding(bool building)
{
    const bool changedValue = building != m_state.isBuilding;
    m_state.isBuilding = building;
    if (changedValue)
        notify();
    // Runs even if the building flag did not change. Listeners may therefore be notified twice,
    // once for the flag and once for the owed state.
    refreshIndexOwed();
}

void SearchIndexBuilder::setPhase(SearchIndexPhase phase)
{
    if (phase == m_state.phase)
        return;
    m_state.phase = phase;
    notify();
}

void SearchIndexBuilder::setNotice(std::optional<std::string> notice)
{
    if (notice == m_state.lastFailureNotice)
        return;
    m_state.lastFailureNotice = std::move(notice);
    notify();
}

void SearchIndexBuilder::dismissFailureNotice()
{
    setNotice(std::nullopt);
}

// The preference observer would refresh too, but later through the event queue. The direct call
// makes the owed state current before this returns.
void SearchIndexBuilder::setOwed()
{
    m_services.preferences.setBool(kSearchIndexPassPending, true);
    refreshIndexOwed();
}

std::optional<std::string> SearchIndexBuilder::chainBlocker() const
{
    return m_services.chainBlocker ? m_services.chainBlocker() : std::nullopt;
}

bool SearchIndexBuilder::savedScanMayFinish() const
{
    return m_services.searchMayFinishSavedScan && m_services.searchMayFinishSavedScan();
}

std::optional<SavedScanTicket> SearchIndexBuilder::currentSearchTicket() const
{
    return m_services.currentSearchTicket ? m_services.currentSearchTicket() : std::nullopt;
}

// Checks the reasons not to start, in order, and marks the pass as owed at each refusal so the
// request is not lost. Some refusals also arrange a retry: a running pass queues a follow-up, a
// rebuild restarts at its end, and editor admission and the chain have their own waiters. The
// others leave just the saved mark.
void SearchIndexBuilder::start(bool userInitiated)
{
    // Remembered until a pass really starts, so a user's request that was held back still counts
    // as one when a waiter retries it, and still gets past the model check.
    if (userInitiated)
        m_pendingRequestIsUserInitiated = true;
    if (m_state.isBuilding) {
        m_followUpPassQueued = true;
        // A full request overrides a queued follow-up that would only have rechecked.
        m_followUpIsRecheckOnly = false;
        const std::optional<SavedScanTicket> ticket = currentSearchTicket();
        // A ticket the live run already took over needs no second pass, so only a different one is
        // queued.
        if (ticket && ticket != m_savedScanCompletionTicket && savedScanMayFinish())
            m_queuedSavedScanTicket = ticket;
        setOwed();
        return;
    }
    // Looks at the argument and not at the remembered request, so an automatic call is held even
    // while a user's request is pending.
    if (!userInitiated && m_services.holdsAutomaticSearch && m_services.holdsAutomaticSearch()) {
        setOwed();
        return;
    }
    if (m_state.isRebuilding) {
        setOwed();
        m_startRequestedDuringRebuild = true;
        return;
    }
    if (m_services.backupOrRestoreInProgress && m_services.backupOrRestoreInProgress()) {
        setOwed();
        // No retry is arranged on this branch, so the saved scan's step is ended with a reason and
        // does not go on waiting.
        if (m_services.endSavedScanSearchStep)
            m_services.endSavedScanSearchStep("Search indexing could not start during backup or restore.");
        return;
    }
    // recoverInterruptedRunsAtLaunch sets this flag but starts nothing itself.
    // resumePendingPassAtLaunch picks up the owed pass.
    if (!m_launchRecoveryComplete) {
        setOwed();
        return;
    }
    // A user's request skips this check, which is how the menu command named in the notices can
    // try the model again.
    if (!m_pendingRequestIsUserInitiated && modelKnownUnavailable()) {
        setOwed();
        announceAutomaticSkip();
        if (m_services.endSavedScanSearchStep)
            m_services.endSavedScanSearchStep("The search indexing model is unavailable on this computer.");
        return;
    }
    if (m_services.catalogueMutationInProgress && m_services.catalogueMutationInProgress()) {
        setOwed();
        // One wait for admission is enough, since it calls start again for whatever has been
        // requested by then.
        if (m_awaitingEditorAdmission)
            return;
        m_awaitingEditorAdmission = true;
        editorAdmissionThenStart();
        return;
    }
    if (chainBlocker()) {
        setOwed();
        waitForChain();
        return;
    }

    // Marked as owed even though the pass is starting, so that if the app stops midway the next
    // launch finds the flag and resumes.
    setOwed();
    // Zero matches no waiter, so a chainWaitLoop still sleeping ends itself when it wakes.
    // Clearing m_staleDebounce below does the same for a pending debounce.
    m_chainWaiter = 0;
    if (m_state.isWaitingForChain) {
        m_state.isWaitingForChain = false;
        notify();
    }
    m_staleDebounce = 0;
    m_pausedByUserThisSession = false;
    m_liveRunIsRecheckFollowUp = m_followUpIsRecheckOnly;
    m_followUpIsRecheckOnly = false;
    // Set before the saved scan callbacks below, so a start they trigger is queued as a follow-up
    // and cannot launch a second run.
    setBuilding(true);
    m_liveRunCanFinishSavedScan = savedScanMayFinish();
    m_savedScanCompletionTicket = m_liveRunCanFinishSavedScan ? currentSearchTicket() : std::nullopt;
    if (m_savedScanCompletionTicket && m_services.takeOverSavedScanSearch)
        m_services.takeOverSavedScanSearch();
    m_liveRunIsUserInitiated = m_pendingRequestIsUserInitiated;
    m_pendingRequestIsUserInitiated = false;
    m_state.isCancelling = false;
    m_state.pausedFor.reset();
    // Assigned directly and not through setPhase, so that listeners get one notification after all
    // the fields are reset.
    m_state.phase = SearchIndexPhase::finding;
    m_state.totalCount = 0;
    m_state.processedCount = 0;
    m_state.reachedIndexingStep = false;
    m_state.lastFailureNotice.reset();
    notify();
    // Each run gets its own token and generation number. Cancelling an old token cannot stop the
    // new run, and a coroutine of an old run sees that the generation has moved on.
    m_cancellationToken = std::make_shared<AdmissionCancellationToken>();
    runBuild(m_cancellationToken, ++m_runGeneration);
}

// Only asks the run to stop; isBuilding stays true until the run itself ends. A pause by the user
// is remembered until the next pass starts, and holds back passes prompted by stale marks.
void SearchIndexBuilder::pause(bool byUser)
{
    if (!m_state.isBuilding || m_state.isCancelling)
        return;
    if (byUser)
        m_pausedByUserThisSession = true;
    m_state.isCancelling = true;
    notify();
    if (m_cancellationToken)
        m_cancellationToken->cancel();
}

void SearchIndexBuilder::startFollowUp()
{
    const std::optional<SavedScanTicket> ticket = currentSearchTicket();
    // A user's pause blocks the follow-up only if a saved scan is waiting on it and does not allow
    // an explicit resume. That scan's step is then ended, while the index can still be resumed.
    if (m_pausedByUserThisSession && ticket) {
        if (!(m_services.savedScanAllowsExplicitResume && m_services.savedScanAllowsExplicitResume())) {
            if (m_services.endSearchStepOf)
                m_services.endSearchStepOf(*ticket, "Search indexing was paused and remains available to resume.");
            return;
        }
    }
    if (m_state.isBuilding) {
        const bool differs = ticket && ticket != m_savedScanCompletionTicket;
        // Another pass is queued only when the live run cannot serve the saved scan, because it
        // holds a different ticket or was not allowed to finish one when it began.
        if ((differs || !m_liveRunCanFinishSavedScan) && savedScanMayFinish())
            start(false);
        return;
    }
    start(false);
}

void SearchIndexBuilder::startAfterFaceIndex()
{
    // A running pass always gets a follow-up here, whereas startFollowUp would queue one only for
    // a saved scan.
    if (m_state.isBuilding)
        start(false);
    else
        startFollowUp();
}

// With 500 photos in total and 120 processed, this gives 380, both while indexing and after a
// cancelled run. It gives nothing before the indexing step is reached, or when no photos remain.
std::optional<int64_t> SearchIndexBuilder::remainingToIndex() const
{
    if (!m_state.reachedIndexingStep)
        return std::nullopt;
    const bool liveIndexing = m_state.isBuilding && m_state.phase == SearchIndexPhase::indexing;
    const bool pausedEarlier = !m_state.isBuilding && m_state.lastSummary &&
                               m_state.lastSummary->outcome == SearchIndexRunOutcome::cancelled;
    if ((liveIndexing || pausedEarlier) && m_state.processedCount < m_state.totalCount)
        return m_state.totalCount - m_state.processedCount;
    return std::nullopt;
}

AutomaticHoldSnapshot SearchIndexBuilder::automaticHoldSnapshot() const
{
    return {.building = m_state.isBuilding,
            .passOwed = m_services.preferences.boolValue(kSearchIndexPassPending),
            .pausedByUser = m_pausedByUserThisSession,
            .lastRunFailed = m_state.lastSummary && m_state.lastSummary->outcome == SearchIndexRunOutcome::failed,
            .modelUnavailable = modelKnownUnavailable(),
            .waitingForChain = m_state.isWaitingForChain,
            .notReadyForAutomaticStart = !m_launchRecoveryComplete || m_awaitingEditorAdmission};
}

void SearchIndexBuilder::waitForChain()
{
    if (!m_state.isWaitingForChain) {
        m_state.isWaitingForChain = true;
        notify();
    }
    // Zero means no loop is waiting. Numbers come from the counter shared with the stale mark
    // debounce, so an old loop never matches a newer waiter.
    if (m_chainWaiter != 0)
        return;
    m_chainWaiter = ++m_nextWaiter;
    chainWaitLoop(m_chainWaiter);
}

QCoro::Task<void> SearchIndexBuilder::chainWaitLoop(uint64_t waiter)
{
    QPointer self(this);
    while (true) {
        co_await QCoro::sleepFor(m_services.chainPoll);
        if (!self || m_chainWaiter != waiter)
            co_return;  // replaced or ended by a start
        if (m_state.isBuilding || !chainBlocker()) {
            // Cleared before start is called, so that if the chain is blocked again start can set
            // up a fresh waiter.
            m_chainWaiter = 0;
            m_state.isWaitingForChain = false;
            notify();
            if (!m_state.isBuilding)
                start(m_pendingRequestIsUserInitiated);
            co_return;
        }
    }
}

// Holds a running pass while other work blocks the chain, and publishes the reason in pausedFor.
// Returns true if the run may go on, and false if it was cancelled or replaced or the builder is
// gone. Cancellation is noticed after the current sleep, so it can take up to one poll interval.
QCoro::Task<bool> SearchIndexBuilder::waitWhileChainBlocked(std::shared_ptr<AdmissionCancellationToken> token,
                                                            uint64_t generation)
{
    QPointer self(this);
    while (true) {
        const std::optional<std::string> blocker = chainBlocker();
        if (!blocker || token->isCancelled()) {
            if (m_state.pausedFor) {
                m_state.pausedFor.reset();
                notify();
            }
            co_return !token->isCancelled();
        }
        if (m_state.pausedFor != blocker) {
            m_state.pausedFor = blocker;
            notify();
        }
        co_await QCoro::sleepFor(m_services.chainPoll);
        // Leaves the state alone when a newer run has begun, because pausedFor then belongs to
        // that run.
        if (!self || m_runGeneration != generation)
            co_return false;
    }
}

void SearchIndexBuilder::staleMarksDidChange()
{
    setOwed();
    if (m_state.isBuilding) {
        m_followUpPassQueued = true;
        m_followUpIsRecheckOnly = false;
        return;
    }
    m_staleDebounce = ++m_nextWaiter;  // a newer notification replaces the pending debounce
    staleMarkDebounce(m_staleDebounce);
}

// Waits for the marks to settle, then for any other pass to finish, before asking for a search
// pass. A burst of notifications leads to one start, since each newer one makes the earlier waits
// give up.
QCoro::Task<void> SearchIndexBuilder::staleMarkDebounce(uint64_t debounce)
{
    QPointer self(this);
    co_await QCoro::sleepFor(m_services.staleMarkDelay);
    while (self && m_staleDebounce == debounce && m_services.otherPassBuilding && m_services.otherPassBuilding())
        co_await QCoro::sleepFor(m_services.staleMarkRecheck);
    if (!self || m_staleDebounce != debounce)
        co_return;
    m_staleDebounce = 0;
    // After a user's pause nothing starts, but the pass stays owed because staleMarksDidChange has
    // already marked it.
    if (!m_pausedByUserThisSession)
        start(false);
}

QCoro::Task<void> SearchIndexBuilder::editorAdmissionThenStart()
{
    QPointer self(this);
    std::optional<QUuid> admission;
    if (m_services.acquireWriterAdmission) {
        auto acquiring = m_services.acquireWriterAdmission();
        admission = co_await acquiring;
    } else {
        // With no admission service there is nothing to wait for, so a made-up identifier lets the
        // same path continue as if admission had been granted.
        admission = QUuid::createUuid();
    }
    if (!self)
        co_return;
    // Cleared before start, which may find another catalogue change in progress and need to wait
    // again.
    m_awaitingEditorAdmission = false;
    if (admission) {
        start(m_pendingRequestIsUserInitiated);
        // Admission is given back once start returns, without waiting for the pass it launched.
        if (m_services.releaseWriterAdmission)
            m_services.releaseWriterAdmission(*admission);
    } else if (!m_state.isBuilding && m_services.endSavedScanSearchStep) {
        // Reached when admission was not granted and no pass is running. The pass stays owed, but
        // the saved scan stops waiting for it.
        m_services.endSavedScanSearchStep("Search indexing stopped waiting for another catalog writer.");
    }
}

void SearchIndexBuilder::announceAutomaticSkip()
{
    // The notice is shown once per session, however many automatic starts are refused.
    if (m_announcedAutomaticSkipThisSession)
        return;
    m_announcedAutomaticSkipThisSession = true;
    const bool latchedUnusable =
        m_services.models && std::holds_alternative<VisionModelUnavailable>(m_services.models->visionModelState()) &&
        std::get<VisionModelUnavailable>(m_services.models->visionModelState()).unusable;
    const bool off =
        m_services.preferences.stringValue(kSearchIndexModelUnavailableStamp) == currentModelStamp() || latchedUnusable;
    const std::string& notice = off ? kOffNotice : kPausedNotice;
    setNotice(notice);
    log("Search index notice: " + notice);
    if (!off)
        return;
    const std::optional<std::string> stamp = m_services.preferences.stringValue(kSearchIndexModelUnavailableStamp);
    // The operation log gets one entry per stamp, even across sessions, so relaunching the same
    // version adds no more. A model found unusable without a saved stamp shows the notice but logs
    // nothing.
    if (!stamp || stamp->empty() || stamp == m_services.preferences.stringValue(kSearchIndexAutomaticSkipLoggedStamp))
        return;
    m_services.preferences.set(kSearchIndexAutomaticSkipLoggedStamp, *stamp);
    recordAutomaticSkip(notice);
}

// Not awaited by its caller, so it takes the notice by value and does not touch the builder after
// its first wait. The recorder may be destroyed in the meantime, hence the guard.
QCoro::Task<void> SearchIndexBuilder::recordAutomaticSkip(std::string notice)
{
    OperationLogRecorder* recorder = m_services.recorder;
    if (!recorder)
        co_return;
    QPointer guard(recorder);
    const std::optional<int64_t> run = co_await recorder->beginOperationLogRun(OperationLogRunKind::searchIndex);
    if (!guard || !run)
        co_return;
    std::vector<OperationLogEvent> events(1, OperationLogEvent{.severity = OperationLogSeverity::warning,
                                                               .filePath = std::nullopt,
                                                               .reasonCode = "search_index_automatic_off",
                                                               .message = notice, .readsFileFacts = true});
    co_await recorder->appendOperationLogEvents(run, std::move(events));
    if (!guard)
        co_return;
    co_await recorder->finishOperationLogRun(run, OperationLogOutcome::cancelled, 0, 0, 0, 0, notice);
}

// Closes jobs and log runs that an earlier process left open. Every wait is followed by a check
// that the builder still exists, because the next step uses its members.
QCoro::Task<void> SearchIndexBuilder::recoverInterruptedRunsAtLaunch()
{
    QPointer self(this);
    auto recovering = m_services.core.recoverInterruptedJobs();
    const uint64_t jobs = co_await recovering;
    if (!self)
        co_return;
    if (jobs > 0)
        printLine("Recovered " + std::to_string(jobs) + " interrupted search-index job(s)");
    auto listing = m_services.core.recentRuns();
    const std::vector<coreapi::OperationLogRun> runs = co_await listing;
    if (!self)
        co_return;
    const std::optional<double> processStart = m_services.processStartTime();
    std::vector<coreapi::OperationLogRun> selected;
    for (const coreapi::OperationLogRun& run : runs) {
        // A run with an outcome has already ended. Without a known process start, old runs cannot
        // be told from current ones, so none are selected.
        if (run.kind != "search_index" || run.outcome || !processStart)
            continue;
        const std::optional<double> started = faces::catalogueTimestampDate(run.startedAt);
        // The margin keeps runs begun close to this launch from being closed by mistake. With a
        // process start of 1000.0, a run begun at 997.5 is selected and one begun at 998.0 is not.
        if (started && *started < *processStart - 2.0)
            selected.push_back(run);
    }
    for (const coreapi::OperationLogRun& run : selected) {
        OperationLogRecorder* recorder = m_services.recorder;
        if (!recorder)
            break;
        std::vector<OperationLogEvent> events(1, OperationLogEvent{.severity = OperationLogSeverity::warning,
                                                                   .filePath = std::nullopt,
                                                                   .reasonCode = "search_index_interrupted",
                                                                   .message = kInterruptedSummary,
                                                                   .readsFileFacts = true});
        co_await recorder->appendOperationLogEvents(run.id, std::move(events));
        if (!self)
            co_return;
        // The counts are unsigned and the recorder is given signed ones, so a count above
        // INT64_MAX is capped and does not turn negative.
        auto clamp = [](uint64_t count) { return int64_t(std::min<uint64_t>(count, uint64_t(INT64_MAX))); };
        co_await recorder->finishOperationLogRun(run.id, OperationLogOutcome::failed, clamp(run.totalCount),
                                                 clamp(run.succeededCount), clamp(run.skippedCount),
                                                 clamp(run.failedCount), kInterruptedSummary);
        if (!self)
            co_return;
    }
    if (!selected.empty())
        printLine("Recovered " + std::to_string(selected.size()) + " interrupted search-index log run(s)");
    // Set last, so that start keeps refusing passes until the old runs have been dealt with.
    m_launchRecoveryComplete = true;
}

// Call this after launch recovery has completed; before that, start would merely mark the pass as
// owed again.
void SearchIndexBuilder::resumePendingPassAtLaunch()
{
    platform::Preferences& preferences = m_services.preferences;
    const bool owed = preferences.boolValue(kSearchIndexPassPending) ||
                      (m_services.savedScanAwaitsSearch && m_services.savedScanAwaitsSearch());
    if (!owed)
        return;
    // Unfinished work of another kind goes first. Nothing starts here in that case, and a pending
    // search flag stays set for later.
    for (const char* other : {"thumbnailBuildInProgress", "cullingPassPending", "similarGroupingBackstopPending",
                              "faceIndexPassPending"})
        if (preferences.boolValue(other))
            return;
    start(false);
}

// Marks the pass without starting it, and does not store the new version, so it will mark again
// until that version is saved. A missing value, as on a first launch, counts as changed.
void SearchIndexBuilder::markPassOwedIfWalkedVersionChanged()
{
    if (m_services.preferences.stringValue(kSearchIndexWalkedVersion) == std::string(kSearchWalkedVersion))
        return;
    setOwed();
}

int64_t SearchIndexBuilder::estimatedRebuildMinutes(int64_t photos)
{
    if (photos < 1)
        return 1;
    // For 100000 photos this is about 529 seconds, or 8.8 minutes, which rounds up to 9. Results
    // are kept between 1 and 1000000.
    const double minutes = std::ceil(double(photos) / kRebuildPhotosPerSecond / 60.0);
    if (!std::isfinite(minutes) || minutes < 1)
        return 1;
    return minutes > 1000000 ? 1000000 : int64_t(minutes);
}

// Returns a phrase to be shown as the reason for refusing, or nothing if a rebuild may go ahead.
// rebuild asks again after each wait, since other work can begin in between.
std::optional<std::string> SearchIndexBuilder::rebuildBlocker() const
{
    if (m_services.backupOrRestoreInProgress && m_services.backupOrRestoreInProgress())
        return "a backup or restore is running";
    if (m_state.isBuilding)
        return "the search index is being built";
    if (const auto blocker = chainBlocker())
        return *blocker + " is running";
    if (m_services.searchIsRunning && m_services.searchIsRunning())
        return "a search is running";
    return std::nullopt;
}

void SearchIndexBuilder::endRebuild()
{
    // Must be cleared before the deferred start below, which would otherwise see a rebuild in
    // progress and be put off again.
    m_state.isRebuilding = false;
    m_state.isPerformingRebuildWork = false;
    notify();
    if (m_startRequestedDuringRebuild) {
        m_startRequestedDuringRebuild = false;
        start(m_pendingRequestIsUserInitiated);
    }
}

// Counts the photos, asks for confirmation with a time estimate, clears the stored embeddings and
// starts a new pass. Unlike the optional services, confirm is called without a check, so the
// caller has to supply one.
QCoro::Task<RebuildOutcome> SearchIndexBuilder::rebuild(std::function<bool(int64_t minutes)> confirm)
{
    if (m_state.isRebuilding)
        co_return RebuildOutcome{RebuildResult::refused, "a rebuild is already starting"};
    if (const auto blocker = rebuildBlocker())
        co_return RebuildOutcome{RebuildResult::refused, *blocker};
    QPointer self(this);
    // Set before the first wait, so a second rebuild is refused and any start is deferred while
    // this one is under way.
    m_state.isRebuilding = true;
    m_state.isPerformingRebuildWork = true;
    notify();
    auto counting = m_services.core.catalogueCount();
    const int64_t photos = co_await counting;
    if (!self)
        co_return RebuildOutcome{RebuildResult::refused, "the search index is gone"};
    const int64_t minutes = estimatedRebuildMinutes(photos);
    m_state.isPerformingRebuildWork = false;
    notify();
    if (const auto blocker = rebuildBlocker()) {
        endRebuild();
        co_return RebuildOutcome{RebuildResult::refused, *blocker};
    }
    if (!confirm(minutes)) {
        endRebuild();
        co_return RebuildOutcome{RebuildResult::declined, {}};
    }
    // Another task may have started while the question was open, so the answer alone is not enough
    // to go on.
    if (const auto blocker = rebuildBlocker()) {
        endRebuild();
        co_return RebuildOutcome{RebuildResult::refused, *blocker};
    }
    // Saved before anything is deleted. If the app stops after the reset, the next launch still
    // knows that the index has to be built.
    setOwed();
    m_state.isPerformingRebuildWork = true;
    notify();
    coreapi::ImageEmbeddingResetResult reset;
    {
        // The braces keep this scope open for the whole reset, including the wait, and close it
        // before any further steps.
        VectorStoreWrites::Scope writing;
        auto resetting = m_services.core.reset();
        reset = co_await resetting;
    }
    if (!self)
        co_return RebuildOutcome{RebuildResult::failed, {}};
    m_state.isPerformingRebuildWork = false;
    notify();
    if (reset.ok) {
        // Listeners hear about the reset before the new pass begins.
        emit searchIndexDidReset();
        m_state.isRebuilding = false;
        // A start requested during the rebuild is dropped, because the start below serves it too.
        m_startRequestedDuringRebuild = false;
        notify();
        start(true);
        co_return RebuildOutcome{RebuildResult::started, {}};
    }
    // A failed reset still runs any start that was put off, and the pass remains owed.
    endRebuild();
    log("[search index] resetImageEmbeddings failed: " + reset.error.value_or("no reason given"));
    co_return RebuildOutcome{RebuildResult::failed,
                             "Ovelmere couldn’t clear the old search index. Try again; if it keeps happening, quit and "
                             "reopen Ovelmere first"};
}

}  // namespace ovelmere::search
