/*
 * Runs culling passes over the photo catalogue one at a time and reports on them as progress, log
 * samples and status text. A request goes through start(), which defers it, turns it away or hands
 * it to runPass with a fresh cancellation token. Whole-catalogue and post-save requests that meet
 * a backup or a running pass leave a stored pending mark, so the work stays owed. Waits for
 * another catalogue writer are coroutines that check after resuming whether the service still
 * exists and whether a stop has come in between. Stopping works through shared tokens and a stop
 * counter, and quitting also waits for what was cancelled to end.
 */
#include "app/culling/IntelligentCullingService.h"

#include <algorithm>
#include <limits>

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "app/culling/FocusWorkSetFailureReport.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "app/operationlog/ledgers/ProcessingLog.h"
#include "app/operationlog/ledgers/SimilarGroupingLedger.h"
#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// The sample fields are unsigned, so a negative count must become 0 before the cast; -1 would
// otherwise turn into 18446744073709551615.
int64_t clampedCount(int64_t value)
{
    return std::max<int64_t>(value, 0);
}

}  // namespace

IntelligentCullingService::IntelligentCullingService(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // The services struct holds only a raw pointer, so m_ownLedger keeps the fallback ledger alive
    // for as long as the service lives. Other code can then use groupingLedger without caring who
    // owns it.
    if (!m_services.groupingLedger) {
        m_ownLedger = std::make_unique<SimilarGroupingLedger>();
        m_services.groupingLedger = m_ownLedger.get();
    }
    if (!m_services.similarRunner)
        m_services.similarRunner = &SimilarPhotoRunner::run;
}

IntelligentCullingService::~IntelligentCullingService()
{
    // Work still running ends at its next check; nothing of it touches the service afterwards.
    if (m_passCancellation)
        m_passCancellation->cancel();
    if (m_similarCancellation)
        m_similarCancellation->cancel();
    // Each waiter coroutine shares ownership of its token, so it still sees the cancellation after
    // this map is gone.
    for (auto& [id, waiter] : m_postSaveWaiters)
        waiter->cancel();
}

void IntelligentCullingService::setPreference(const char* key, bool value)
{
    m_services.preferences.setBool(key, value);
    m_services.preferences.synchronize();
}

bool IntelligentCullingService::preference(const char* key) const
{
    return m_services.preferences.boolValue(key);
}

void IntelligentCullingService::clearLastSummary()
{
    // With no summary and no pass running, statusText() returns an empty string.
    assign(m_lastSummary, std::optional<FocusAnalysisSummary>{});
}

// MARK: starting

void IntelligentCullingService::start(FocusAnalysisScope scope, int32_t pageSize, bool forceGrouping, bool postSave,
                                      std::optional<PostSaveAnalysisDebtToken> debt)
{
    // An unset hook counts as "not busy". The checks run in a fixed order: backup or restore, a
    // pass already running, then another catalogue writer. Only a request that gets past all three
    // resets the state and starts a pass.
    const bool busy = m_services.backupOrRestoreBusy && m_services.backupOrRestoreBusy();
    const bool whole = scope.isWholeCatalogue();
    // From here on the pending mark stands for more than post-save debt, so
    // settlePostSaveAnalysisDebt must not clear it. This holds even if the request is deferred
    // below.
    if (whole)
        assign(m_debtMayClear, false);
    // Recorded ahead of the early returns, so a grouping backstop stays owed even when this
    // request starts nothing.
    if (forceGrouping) {
        assign(m_groupingBackstopRequestedDuringPass, true);
        setPreference(kBackstopPendingKey, true);
    }
    if (busy) {
        // A bounded request that is not post-save leaves no pass-pending mark here and simply
        // ends.
        if (whole || postSave) {
            setPreference(kPassPendingKey, true);
            if (m_isAnalyzing)
                assign(m_followUpWholeCataloguePending, true);
        }
        // While a pass is running the tickets stay registered; without one they are answered now,
        // since this request will start nothing.
        if (whole && !m_isAnalyzing)
            reportToSavedScanTickets("Culling could not start during backup or restore.");
        return;
    }
    // Only one pass runs at a time. A whole-catalogue or post-save request becomes a follow-up to
    // the running one.
    if (m_isAnalyzing) {
        if (whole || postSave) {
            assign(m_followUpWholeCataloguePending, true);
            setPreference(kPassPendingKey, true);
        }
        return;
    }
    // Marked before the wait for a writer, so the pass is still owed if that wait ends without an
    // admission.
    if (whole)
        setPreference(kPassPendingKey, true);
    if (m_services.catalogueMutationInProgress && m_services.catalogueMutationInProgress()) {
        // The present stop count travels with the request. If it is 3 now and a stop raises it to
        // 4, the wait sees the difference and gives up.
        writerAdmissionWait(std::move(scope), pageSize, forceGrouping, postSave, std::move(debt), m_acceptedStopCount);
        return;
    }
    // Set before anything can suspend, so a second start() arriving from now on takes the branch
    // for a running pass. The resets that follow keep the figures of the last pass out of the new
    // one's status.
    assign(m_isAnalyzing, true);
    assign(m_cancellationRequested, false);
    assign(m_analyzedCount, int64_t(0));
    assign(m_skippedCount, int64_t(0));
    assign(m_failedCount, int64_t(0));
    assign(m_currentChunkCount, int64_t(0));
    assign(m_totalCandidateCount, int64_t(0));
    assign(m_lastUpdatedCount, uint64_t(0));
    assign(m_lastSummary, std::optional<FocusAnalysisSummary>{});
    assign(m_isCancelling, false);
    assign(m_phase, CullingPhase::analyzing);
    resetSimilarGroupingProgress();
    assign(m_currentAnalysisJobID, std::optional<int64_t>{});
    // Copied, because the scope itself is moved into runPass below; writerAdmissionWait reads this
    // copy to learn what kind of pass is running.
    m_currentScope = scope;
    assign(m_suppressNextSummary, false);
    assign(m_nextSimilarGroupingCheckpoint, kGroupingCheckpointStep);
    m_currentRunWriteFailure.reset();
    assign(m_currentRunOwesVisionRetry, false);
    assign(m_forceSimilarGroupingBackstopRequested, forceGrouping);
    emit changed();
    const std::string runIdentifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    // Each pass gets its own token, shared between the service and the coroutine, so cancelling an
    // old pass cannot reach a newer one.
    m_passCancellation = std::make_shared<AdmissionCancellationToken>();
    // Set before the call because a QCoro task runs at once up to its first suspension;
    // stopForTermination uses this flag to decide whether to wait for passEnded.
    m_taskRunning = true;
    runPass(pageSize, runIdentifier, std::move(scope), std::move(debt), m_passCancellation);
}

bool IntelligentCullingService::startOnSelection(std::vector<int64_t> ids)
{
    // True means only that the ids gave a scope and start() was called. The request may still have
    // been deferred or dropped there.
    auto scope = analysisScopeText(std::move(ids));
    if (!scope)
        return false;
    start(std::move(*scope));
    return true;
}

void IntelligentCullingService::startWholeCatalogueFromMenu()
{
    setPreference(kBackstopPendingKey, true);
    setPreference(kPassPendingKey, true);
    start(FocusAnalysisScope::wholeCatalogue(), kPageSize, true);
}

void IntelligentCullingService::startOwedPass(bool similarGroupingBackstop)
{
    start(FocusAnalysisScope::wholeCatalogue(), kPageSize, similarGroupingBackstop);
}

QCoro::Task<void> IntelligentCullingService::writerAdmissionWait(FocusAnalysisScope scope, int32_t pageSize,
                                                                 bool forceGrouping, bool postSave,
                                                                 std::optional<PostSaveAnalysisDebtToken> debt,
                                                                 uint64_t snapshot)
{
    // The service can be destroyed while the coroutine is suspended, so self is tested after the
    // wait before any member is used.
    QPointer self(this);
    // Without an acquire hook this random id stands for the admission and the request goes ahead
    // at once. With a hook, nullopt means that no admission was given.
    std::optional<QUuid> admission = QUuid::createUuid();
    if (m_services.acquireWriterAdmission) {
        // A stop accepted meanwhile drops the request, so the wait ends with it.
        auto waiting = m_services.acquireWriterAdmission(
            [self, snapshot] { return !self || self->m_acceptedStopCount != snapshot; });
        admission = co_await std::move(waiting);
    }
    if (!self)
        co_return;
    // start() is called while the admission is still held and runs all its checks again, since a
    // backup or another pass may have begun during the wait. The admission is given back even when
    // a stop has made the request void.
    if (admission) {
        if (m_acceptedStopCount == snapshot)
            start(scope, pageSize, forceGrouping, postSave, debt);
        if (m_services.releaseWriterAdmission)
            m_services.releaseWriterAdmission(*admission);
        co_return;
    }
    const bool whole = scope.isWholeCatalogue();
    // After an accepted stop nothing is reported here, because stop() has already answered the
    // tickets if no pass was running.
    if (whole && !m_isAnalyzing && m_acceptedStopCount == snapshot) {
        reportToSavedScanTickets("Culling stopped waiting for another catalog writer.");
    } else if (m_isAnalyzing) {
        // Another pass began during the wait. If it is bounded, it does not cover this request,
        // which therefore becomes its follow-up; a running whole-catalogue pass already does.
        if (!(m_currentScope && m_currentScope->isWholeCatalogue()) && m_acceptedStopCount == snapshot
            && (whole || postSave))
            assign(m_followUpWholeCataloguePending, true);
    }
}

void IntelligentCullingService::analyzeSavedPhoto(std::vector<int64_t> ids, PostSaveAnalysisDebtToken token,
                                                  int32_t pageSize)
{
    auto scope = analysisScopeText(std::move(ids));
    if (!scope)
        return;
    // The waiter is entered in two places. m_postSaveWaiters holds the token and is emptied on a
    // stop, while m_runningPostSaveWaiters keeps the id until the coroutine has really ended,
    // which is what a quit waits for. Both entries must exist before the coroutine is called, as
    // it may finish within the call.
    const QUuid waiter = QUuid::createUuid();
    auto cancellation = std::make_shared<AdmissionCancellationToken>();
    m_postSaveWaiters[waiter] = cancellation;
    m_runningPostSaveWaiters.insert(waiter);
    emit changed();
    postSaveAdmissionWaiter(waiter, std::move(*scope), pageSize, std::move(token), cancellation);
}

QCoro::Task<void> IntelligentCullingService::postSaveAdmissionWaiter(
    QUuid waiter, FocusAnalysisScope scope, int32_t pageSize, PostSaveAnalysisDebtToken debt,
    std::shared_ptr<AdmissionCancellationToken> cancellation)
{
    QPointer self(this);
    std::optional<QUuid> admission = QUuid::createUuid();
    if (m_services.acquireWriterAdmission) {
        auto waiting = m_services.acquireWriterAdmission(
            [self, cancellation] { return !self || cancellation->isCancelled(); });
        admission = co_await std::move(waiting);
    }
    if (!self)
        co_return;
    if (admission) {
        // start() does not look at termination itself, so a quit under way has to be caught here.
        if (!cancellation->isCancelled() && !m_terminationIntentActive && !m_isTerminating)
            start(scope, pageSize, false, true, debt);
        // A cancelled waiter may still have been granted an admission, and it must return it even
        // though it starts nothing.
        if (m_services.releaseWriterAdmission)
            m_services.releaseWriterAdmission(*admission);
    }
    // Erasing nothing means cancelPostSaveAdmissionWaiters has already emptied the map and
    // announced the change.
    if (m_postSaveWaiters.erase(waiter) > 0)
        emit changed();
    // The id must go before the signal: stopForTermination tests it again on waking and would
    // otherwise wait for a signal that has already been sent.
    m_runningPostSaveWaiters.erase(waiter);
    emit postSaveWaiterEnded(waiter);
}

void IntelligentCullingService::startForSavedScan(std::string jobID, std::function<void()> completion)
{
    // The completion and ticket are registered before start(), which may answer tickets within the
    // call, for example during a backup. A second call with the same job ID replaces the earlier
    // completion.
    m_savedScanCompletions[jobID] = std::move(completion);
    if (m_services.completionTicket)
        if (auto ticket = m_services.completionTicket(jobID))
            m_savedScanReportTickets[jobID] = *ticket;
    emit changed();
    start(FocusAnalysisScope::wholeCatalogue(), kPageSize, true);
}

FileImportCullingAdmission IntelligentCullingService::admitFileImportCulling(FileImportAttempt attempt)
{
    // Every refusal comes before the receipt is written, so a refused attempt leaves no record.
    // With no baseline hook the baseline is nullopt, which equals no binding, and the attempt is
    // refused.
    const bool invalidating = m_services.bindingInvalidating && m_services.bindingInvalidating();
    const auto baseline = m_services.bindingBaseline ? m_services.bindingBaseline() : std::nullopt;
    if (invalidating || baseline != attempt.binding)
        return FileImportCullingAdmission::refused;
    if (m_services.backupOrRestoreBusy && m_services.backupOrRestoreBusy())
        return FileImportCullingAdmission::refused;
    if (m_terminationIntentActive || m_isTerminating)
        return FileImportCullingAdmission::refused;
    if (m_services.quitAcceptedForOtherImport && m_services.quitAcceptedForOtherImport(attempt.owner))
        return FileImportCullingAdmission::refused;
    if (m_services.catalogueMutationInProgress && m_services.catalogueMutationInProgress())
        return FileImportCullingAdmission::refused;
    const auto recording = FileImportCullingReceipts::record(m_services.preferences, attempt);
    // Kept apart from a refusal: conditions allowed the culling, but its receipt could not be
    // stored.
    if (recording.outcome == FileImportCullingReceipt::failed)
        return FileImportCullingAdmission::unrecorded;
    // A single receipt is the one just written, so there is nothing older to prune.
    if (recording.outcome == FileImportCullingReceipt::recorded && recording.receipts.size() > 1)
        pruneFileImportCullingReceipts(recording.receipts, attempt.binding);
    ++m_fileImportCullingAdmissions;  // wraps
    emit changed();
    // As with a whole-catalogue request, settling an open post-save debt may no longer clear the
    // pending mark.
    assign(m_debtMayClear, false);
    return FileImportCullingAdmission::admitted;
}

QCoro::Task<void> IntelligentCullingService::pruneFileImportCullingReceipts(nlohmann::json receipts,
                                                                            ScanCatalogueBindingValue binding)
{
    QPointer self(this);
    if (!m_services.admitSavedScan)
        co_return;
    // The saved-scan admission is held from before the job query until after the pruning.
    const std::optional<QUuid> admission = co_await m_services.admitSavedScan();
    if (!self || !admission)
        co_return;
    const coreapi::CarryOnJobsResult open = co_await coreapi::openCarryOnJobs();
    if (!self)
        co_return;
    // Both awaits above may have let the catalogue binding change, so it is compared again before
    // any receipt is removed.
    const bool invalidating = m_services.bindingInvalidating && m_services.bindingInvalidating();
    const auto baseline = m_services.bindingBaseline ? m_services.bindingBaseline() : std::nullopt;
    // A failed query must not pass for an empty list of open runs, so it leaves the receipts as
    // they are.
    if (open.ok && !invalidating && baseline == binding) {
        std::set<std::string> openRuns;
        // Run ids are matched as text, so run 42 is looked up as "42".
        for (const auto& job : open.jobs)
            openRuns.insert(std::to_string(job.runId));
        FileImportCullingReceipts::prune(m_services.preferences, receipts, binding, openRuns);
    }
    if (m_services.releaseSavedScan)
        m_services.releaseSavedScan(*admission);
}

// MARK: stopping

bool IntelligentCullingService::confirmStop()
{
    if (m_services.confirmStopPrompt)
        return m_services.confirmStopPrompt();
    QMessageBox alert;
    alert.setIcon(QMessageBox::Information);
    alert.setText(QStringLiteral("Stop Intelligent Culling?"));
    alert.setInformativeText(QStringLiteral("Intelligent Culling is currently running. Stopping ends this foreground "
                                            "run. Already-written culling results stay in the catalog."));
    alert.setAccessibleName(QStringLiteral("Stop Intelligent Culling?"));
    // One role for both keeps them in the order given; closing the alert means keeping on.
    QPushButton* keep = alert.addButton(QStringLiteral("Keep Culling"), QMessageBox::ActionRole);
    QPushButton* stopButton = alert.addButton(QStringLiteral("Stop Culling"), QMessageBox::ActionRole);
    alert.setDefaultButton(keep);
    alert.setEscapeButton(keep);
    // exec() runs its own event loop, so the pass can move on or even end while the question is
    // open.
    alert.exec();
    return alert.clickedButton() == stopButton;
}

void IntelligentCullingService::requestStopFromStatus()
{
    // A stop is already under way, so the user is not asked again. This second request cancels
    // grouping directly instead of waiting for the job's cancel call to return.
    if (m_isCancelling) {
        if (m_similarCancellation)
            m_similarCancellation->cancel();
        return;
    }
    if (confirmStop())
        stop();
}

std::vector<QUuid> IntelligentCullingService::cancelPostSaveAdmissionWaiters()
{
    if (m_postSaveWaiters.empty())
        return {};
    const auto waiters = std::move(m_postSaveWaiters);
    // A moved-from map has no guaranteed content, so it is emptied explicitly before listeners of
    // changed() can look at it.
    m_postSaveWaiters.clear();
    emit changed();
    std::vector<QUuid> cancelled;
    for (const auto& [id, waiter] : waiters) {
        waiter->cancel();
        cancelled.push_back(id);
    }
    // stop() ignores these ids; stopForTermination waits for each of them to end.
    return cancelled;
}

void IntelligentCullingService::stop()
{
    assign(m_cancellationRequested, true);
    assign(m_followUpWholeCataloguePending, false);
    // Any writer wait begun under an earlier count now finds its snapshot out of date and ends
    // without starting a pass.
    ++m_acceptedStopCount;
    emit changed();
    if (!m_isAnalyzing)
        reportToSavedScanTickets("Culling was paused.");
    cancelPostSaveAdmissionWaiters();
    assign(m_isCancelling, true);
    assign(m_phase, CullingPhase::cancelling);
    // The tokens are copied because the members may belong to a newer pass by the time the cancel
    // request returns. The late cancel then reaches only the work that was running at this stop.
    auto pass = m_passCancellation;
    auto grouping = m_similarCancellation;
    // Without a job ID there is nothing to ask the core to cancel, so the tokens are cancelled at
    // once.
    if (!m_currentAnalysisJobID) {
        if (pass)
            pass->cancel();
        if (grouping)
            grouping->cancel();
        return;
    }
    requestCancelThenCancel(*m_currentAnalysisJobID, pass, grouping);
}

QCoro::Task<void> IntelligentCullingService::requestCancelThenCancel(
    int64_t jobID, std::shared_ptr<AdmissionCancellationToken> pass,
    std::shared_ptr<AdmissionCancellationToken> grouping)
{
    // The job is asked to cancel before the tokens fire. After this await only the parameters are
    // used, so the coroutine needs no check that the service still exists.
    co_await coreapi::requestCancelAnalysisJob(jobID);
    if (pass)
        pass->cancel();
    if (grouping)
        grouping->cancel();
}

QCoro::Task<void> IntelligentCullingService::stopForTermination()
{
    // Unlike stop(), this finishes only once the cancelled post-save waiters and the running pass
    // have ended. It also raises the termination intent, which turns away file-import culling and
    // keeps post-save waiters from starting a pass.
    QPointer self(this);
    assign(m_cancellationRequested, true);
    assign(m_terminationIntentActive, true);
    assign(m_followUpWholeCataloguePending, false);
    const std::vector<QUuid> waiters = cancelPostSaveAdmissionWaiters();
    assign(m_isCancelling, true);
    assign(m_phase, CullingPhase::cancelling);
    auto pass = m_passCancellation;
    auto grouping = m_similarCancellation;
    if (m_currentAnalysisJobID)
        co_await coreapi::requestCancelAnalysisJob(*m_currentAnalysisJobID);
    if (!self)
        co_return;
    if (pass)
        pass->cancel();
    if (grouping)
        grouping->cancel();
    // A cancelled waiter may still wait for its writer admission; the quit goes on only once it
    // has given that back. It starts nothing once cancelled.
    for (const QUuid& waiter : waiters) {
        // The signal fires for whichever waiter ends. If A and B were cancelled and B ends first,
        // the loop wakes, still finds A and waits again.
        while (self && m_runningPostSaveWaiters.contains(waiter))
            co_await qCoro(this, &IntelligentCullingService::postSaveWaiterEnded);
    }
    if (!self)
        co_return;
    // passEnded is awaited only while the task runs; a signal sent earlier would not come again.
    if (pass && m_taskRunning)
        co_await qCoro(this, &IntelligentCullingService::passEnded);
}

void IntelligentCullingService::withdrawTerminationIntent()
{
    // Once termination has begun the intent can no longer be withdrawn. Withdrawing it does not
    // bring back a pass or waiter that was already cancelled.
    if (!m_isTerminating)
        assign(m_terminationIntentActive, false);
}

void IntelligentCullingService::beginTermination()
{
    // m_isTerminating takes over from the intent; the places that turn work away test both, so
    // they keep refusing.
    assign(m_terminationIntentActive, false);
    assign(m_isTerminating, true);
}

// MARK: saved-scan follow-ups

std::vector<CompletionTicket> IntelligentCullingService::takeSavedScanReportTickets()
{
    // Tickets are handed over once: a second call returns an empty list unless new ones were
    // registered in between.
    std::vector<CompletionTicket> tickets;
    if (m_savedScanReportTickets.empty())
        return tickets;
    for (auto& [job, ticket] : m_savedScanReportTickets)
        tickets.push_back(ticket);
    m_savedScanReportTickets.clear();
    emit changed();
    return tickets;
}

void IntelligentCullingService::reportToSavedScanTickets(const std::string& text)
{
    for (const auto& ticket : takeSavedScanReportTickets())
        if (m_services.reportSavedScanCulling)
            m_services.reportSavedScanCulling(ticket, text, false);
}

// MARK: post-save debt

IntelligentCullingService::PostSaveAnalysisDebtToken IntelligentCullingService::markPassPending(
    std::vector<QUuid> recoveryRecordIDs, std::optional<bool> mayClearAfterBoundedAnalysis)
{
    // The first debt of a series decides whether the series may clear the pending mark. Unless the
    // caller says otherwise, it may only if no pass was pending already, so the preference has to
    // be read before it is set below.
    if (m_debtGeneration == 0)
        assign(m_debtMayClear, mayClearAfterBoundedAnalysis ? *mayClearAfterBoundedAnalysis : !preference(kPassPendingKey));
    uint64_t next = m_debtGeneration + 1;  // wraps at 2^64; 0 means "no debt open"
    if (next == 0)
        next = 1;
    assign(m_debtGeneration, next);
    setPreference(kPassPendingKey, true);
    m_pendingDebtGenerations.insert(next);
    emit changed();
    // std::unique removes only neighbouring equals, so the ids are sorted first: b, a, b becomes
    // a, b.
    std::sort(recoveryRecordIDs.begin(), recoveryRecordIDs.end());
    recoveryRecordIDs.erase(std::unique(recoveryRecordIDs.begin(), recoveryRecordIDs.end()), recoveryRecordIDs.end());
    // The token keeps the permission as it stands now. Settling also checks the live flag, so a
    // later whole-catalogue request still withdraws it.
    return {next, m_debtMayClear, std::move(recoveryRecordIDs)};
}

QCoro::Task<void> IntelligentCullingService::settlePostSaveAnalysisDebt(PostSaveAnalysisDebtToken token,
                                                                        bool followUpOwed)
{
    QPointer self(this);
    bool recorded = true;
    if (m_services.recordTargetedAnalysisCompleted)
        recorded = co_await m_services.recordTargetedAnalysisCompleted(token.recoveryRecordIDs);
    if (!self)
        co_return;
    // Returning before the generation is erased keeps the debt open and the pending mark set.
    if (!recorded) {
        printConsoleLine("[WARN editorSaveRecovery] Targeted analysis completed, but that phase could not be recorded "
                         "durably; launch recovery remains armed.",
                         platform::LogLevel::warning);
        co_return;
    }
    if (m_pendingDebtGenerations.erase(token.generation) == 0)
        co_return;
    emit changed();
    // Only the last open debt goes further. With generations 1 and 2 open, settling 1 stops here
    // and settling 2 reaches the test below.
    if (!m_pendingDebtGenerations.empty())
        co_return;
    // The mark is cleared only if nothing else could still need it: no follow-up, no running pass,
    // and no wider request since the debt was opened.
    if (token.mayClearAfterBoundedAnalysis && !followUpOwed && m_debtMayClear && !m_isAnalyzing
        && !m_followUpWholeCataloguePending)
        setPreference(kPassPendingKey, false);
    // Back to 0 even if the mark stays, so the next markPassPending opens a new series and decides
    // the permission afresh.
    assign(m_debtGeneration, uint64_t(0));
    assign(m_debtMayClear, false);
}

// MARK: status

std::optional<double> IntelligentCullingService::progressFraction() const
{
    const auto ratio = [](int64_t done, int64_t total) -> std::optional<double> {
        // No total yet means no fraction, which also avoids dividing by zero. Otherwise 30 of 120
        // gives 0.25, and a count that overshoots, such as 130 of 120, is held at 1.0.
        if (total < 1)
            return std::nullopt;
        return std::min(double(done) / double(total), 1.0);
    };
    // Prints and comparisons are measured separately, so the fraction can fall back when the stage
    // changes from one to the other.
    switch (m_similar.stage) {
    case SimilarGroupingStage::buildingFeatureprints:
        return ratio(m_similar.featurePrintCount, m_similar.candidateCount);
    case SimilarGroupingStage::comparing:
    case SimilarGroupingStage::writing: return ratio(m_similar.comparisonCount, m_similar.comparisonTotal);
    default: return std::nullopt;
    }
}

void IntelligentCullingService::resetSimilarGroupingProgress()
{
    // Dropping the last report also makes applySimilarRunnerProgress forget the earlier stage, and
    // cullingSample says that grouping is starting until a new report arrives.
    m_operationLogGroupingProgress.reset();
    assign(m_similar.stage, SimilarGroupingStage::idle);
    assign(m_similar.candidateCount, int64_t(0));
    assign(m_similar.featurePrintCount, int64_t(0));
    assign(m_similar.featurePrintLaneCount, int64_t(0));
    assign(m_similar.comparisonCount, int64_t(0));
    assign(m_similar.comparisonTotal, int64_t(0));
    assign(m_similar.comparisonLaneCount, int64_t(0));
    assign(m_similar.groupMemberCount, int64_t(0));
    assign(m_lastSimilarStackNotificationMemberCount, int64_t(0));
    assign(m_lastSimilarStackNotificationDate, std::chrono::system_clock::time_point{});
}

void IntelligentCullingService::applySimilarRunnerProgress(const SimilarPhotoRunnerProgress& progress)
{
    // Read before the new report overwrites it. The log copy takes every report at once, while the
    // displayed figures skip the first one after the prints: the log already says comparing,
    // progressFraction() still shows prints, and the next report brings them together.
    const std::optional<SimilarGroupingStage> earlier =
        m_operationLogGroupingProgress ? std::optional(m_operationLogGroupingProgress->stage) : std::nullopt;
    m_operationLogGroupingProgress = progress;
    if (earlier == SimilarGroupingStage::buildingFeatureprints
        && (progress.stage == SimilarGroupingStage::comparing || progress.stage == SimilarGroupingStage::complete))
        return;  // the print figures stay up until the next report
    assign(m_similar.stage, progress.stage);
    assign(m_similar.candidateCount, progress.candidateCount);
    assign(m_similar.featurePrintCount, progress.featurePrintCount);
    assign(m_similar.featurePrintLaneCount, progress.featurePrintLaneCount);
    assign(m_similar.comparisonCount, progress.comparisonCount);
    assign(m_similar.comparisonTotal, progress.comparisonTotal);
    assign(m_similar.comparisonLaneCount, progress.comparisonLaneCount);
    assign(m_similar.groupMemberCount, progress.groupMemberCount);
}

coreapi::CullingSample IntelligentCullingService::cullingSample(const std::string& analysisRunId) const
{
    coreapi::CullingSample sample;
    sample.analysisRunId = analysisRunId;
    sample.sampledAtMillis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    sample.focusTotal = uint64_t(clampedCount(m_totalCandidateCount));
    sample.examined = uint64_t(clampedCount(processedCount()));
    sample.analyzed = uint64_t(clampedCount(m_analyzedCount));
    sample.skipped = uint64_t(clampedCount(m_skippedCount));
    sample.failed = uint64_t(clampedCount(m_failedCount));
    // stop() replaces the grouping phase with cancelling, so m_similarRunning is needed to tell
    // that grouping is what is being stopped.
    const bool grouping = m_phase == CullingPhase::groupingSimilarPhotos || (m_isCancelling && m_similarRunning);
    if (!grouping) {
        sample.stage = m_isCancelling ? "Stopping Intelligent Culling" : "Analyzing photos";
        return sample;
    }
    if (!m_operationLogGroupingProgress) {
        sample.stage = m_isCancelling ? "Stopping similar-photo grouping" : "Starting similar-photo grouping";
        return sample;
    }
    const SimilarPhotoRunnerProgress& report = *m_operationLogGroupingProgress;
    std::string text;
    bool allFigures = false;
    switch (report.stage) {
    case SimilarGroupingStage::idle: text = "Starting similar-photo grouping"; break;
    case SimilarGroupingStage::loadingCandidates: text = "Reading the list of photos to group"; break;
    case SimilarGroupingStage::buildingFeatureprints:
        text = "Preparing comparison prints (" + std::to_string(report.featurePrintCount) + " of "
            + std::to_string(report.candidateCount) + " photos checked)";
        // The text counts photos checked, whereas the sample counts usable prints, so 40 checked
        // photos may give only 35 prints. A missing usable count is logged as 0.
        sample.groupCandidates = uint64_t(clampedCount(report.candidateCount));
        sample.featurePrints = uint64_t(clampedCount(report.usableFeaturePrintCount.value_or(0)));
        break;
    case SimilarGroupingStage::comparing: text = "Comparing similar photos"; allFigures = true; break;
    case SimilarGroupingStage::writing: text = "Saving similar-photo groups"; allFigures = true; break;
    case SimilarGroupingStage::complete: text = "Finished grouping similar photos"; allFigures = true; break;
    }
    if (allFigures) {
        sample.groupCandidates = uint64_t(clampedCount(report.candidateCount));
        sample.featurePrints = uint64_t(clampedCount(report.featurePrintCount));
        sample.comparisons = uint64_t(clampedCount(report.comparisonCount));
        // A total smaller than the count is left out, so the log does not show something like 50
        // of 40 comparisons.
        if (report.comparisonTotal >= report.comparisonCount)
            sample.comparisonTotal = uint64_t(clampedCount(report.comparisonTotal));
        sample.groupMembers = uint64_t(clampedCount(report.groupMemberCount));
    }
    sample.stage = m_isCancelling ? "Stopping Intelligent Culling (" + text + ")" : text;
    return sample;
}

std::string IntelligentCullingService::statusText() const
{
    if (m_isAnalyzing) {
        if (m_isCancelling)
            return "Stopping Intelligent Culling…";
        // Only the stage text is used here, so the run id can stay empty.
        if (m_phase == CullingPhase::groupingSimilarPhotos)
            return cullingSample({}).stage;
        return "Analyzing photos: " + std::to_string(processedCount()) + " of " + std::to_string(m_totalCandidateCount);
    }
    if (!m_lastSummary)
        return {};
    const FocusAnalysisSummary& summary = *m_lastSummary;
    // Failure is tested first, so a summary that is both failed and cancelled reads as a failure.
    if (summary.failureStage)
        return "Intelligent Culling stopped: " + FocusWorkSetFailureReport::focusAnalysisFailureText(summary.failureStage)
            + (summary.willResumeAtNextLaunch ? " (it resumes at the next launch)" : "");
    // The figure covers every photo handled, whatever the result: 10 analyzed, 2 skipped and 1
    // failed gives 13.
    if (summary.wasCancelled)
        return "Intelligent Culling was stopped after " + std::to_string(summary.analyzedCount + summary.skippedCount
                                                                          + summary.failedCount)
            + " photos.";
    return "Intelligent Culling analyzed " + std::to_string(summary.analyzedCount) + " photos ("
        + std::to_string(summary.skippedCount) + " skipped, " + std::to_string(summary.failedCount) + " failed).";
}

CullingState IntelligentCullingService::processingState() const
{
    // The grouping figures come from the displayed copy, not the log's, so they lag by the one
    // report that applySimilarRunnerProgress holds back.
    CullingState state{.isAnalyzing = m_isAnalyzing,
                       .phase = m_phase,
                       .isCancelling = m_isCancelling,
                       .analyzedCount = m_analyzedCount,
                       .skippedCount = m_skippedCount,
                       .failedCount = m_failedCount,
                       .totalCandidateCount = m_totalCandidateCount,
                       .currentChunkCount = m_currentChunkCount,
                       .similarGroupingStage = m_similar.stage,
                       .similarCandidateCount = m_similar.candidateCount,
                       .similarFeaturePrintCount = m_similar.featurePrintCount,
                       .similarComparisonCount = m_similar.comparisonCount,
                       .similarComparisonTotal = m_similar.comparisonTotal,
                       .similarGroupMemberCount = m_similar.groupMemberCount};
    if (m_lastSummary)
        state.lastSummary = CullingSummary{.analyzedCount = m_lastSummary->analyzedCount,
                                           .skippedCount = m_lastSummary->skippedCount,
                                           .failedCount = m_lastSummary->failedCount,
                                           .wasCancelled = m_lastSummary->wasCancelled,
                                           .failureMessage = m_lastSummary->failureMessage,
                                           .failureStage = m_lastSummary->failureStage,
                                           .willResumeAtNextLaunch = m_lastSummary->willResumeAtNextLaunch,
                                           .similarSetAsideCount = m_lastSummary->similarSetAsideCount,
                                           .similarStackCount = m_lastSummary->similarStackCount};
    return state;
}

}  // namespace ovelmere
