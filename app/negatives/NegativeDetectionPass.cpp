/*
 * Drives one film-negative detection pass from queue size to final bookkeeping. `runPass` counts
 * the photos with and without a search vector, ends early when there is nothing to score, and
 * otherwise opens an operation-log run and an analysis job, hands the work to `runDetection`
 * through hooks, then writes the closing events and the summary. The service's fields are the
 * shared state: progress and results are written there, and the summary and look total are
 * computed from them. Except where the service has gone, a pass ends through `endPass`, which
 * clears the running state before it signals, records the walk, starts follow-up work or answers a
 * saved-scan ticket.
 */
#include "app/negatives/NegativeDetectionPass.h"

#include <limits>

#include <QPointer>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/negatives/NegativeDetectionRun.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/negatives/NegativeEngine.h"
#include "app/negatives/NegativePassWording.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::negatives {
namespace {

// Candidate queries, the job, the partner repair and the recorded walk all use this one value, so
// a walk is stored under the version its photos were judged with.
const std::string kDetectorVersion(editing::NegativeDetector::currentVersion);

std::string n(int64_t value) { return std::to_string(value); }

OperationLogEvent warningEvent(OperationLogSeverity severity, std::string code, std::string message,
                               std::optional<std::string> path = std::nullopt)
{
    return {.severity = severity,
            .filePath = std::move(path),
            .reasonCode = std::move(code),
            .message = std::move(message),
            .readsFileFacts = true};
}

// The partner repair of a whole-catalogue pass: its event, whether a walk may be recorded and
// whether anything was saved.
struct RepairReport {
    std::optional<OperationLogEvent> event{};
    // Stays false unless the repair ended without trouble; `endPass` then leaves the stored
    // pending flag as it is.
    bool mayRecordWalk = false;
    bool partnerResultsSaved = false;
};

// Takes the hooks by value: the copy lives in the coroutine frame, so the called hook outlives a
// service destroyed while the repair is suspended.
QCoro::Task<RepairReport> repairPartners(NegativeDetectionNeighbours neighbours, bool userInitiated)
{
    if (!neighbours.repairRawPartnerResults)
        co_return RepairReport{.mayRecordWalk = true};  // no culling service: nothing to repair
    const PartnerRepairAnswer answer = co_await neighbours.repairRawPartnerResults(kDetectorVersion, userInitiated);
    // Saving nothing is still a success. A count of 0 without a failure gives `mayRecordWalk` true
    // and `partnerResultsSaved` false; a count of 3 with a failure gives the reverse. No count at
    // all blocks recording too.
    co_return RepairReport{.event = partnerResultsEvent(answer.savedCount, answer.failure),
                           .mayRecordWalk = answer.savedCount.has_value() && !answer.failure,
                           .partnerResultsSaved = answer.savedCount.value_or(0) > 0};
}

// The run's appends to the operation log; none once the service or the recorder has gone.
QCoro::Task<void> appendWhileBothLive(QPointer<NegativeDetectionService> service,
                                      QPointer<OperationLogRecorder> recorder, std::optional<int64_t> runId,
                                      std::vector<OperationLogEvent> events)
{
    // Both are tested before the append starts, since either object may be destroyed before the
    // other.
    if (service && recorder)
        co_await recorder->appendOperationLogEvents(runId, std::move(events));
}

}  // namespace

// Runs on the service's state through `s`, a plain reference that dangles once the service is
// destroyed. So after a `co_await`, `self` must be tested before `s` is touched again. When the
// service has gone the pass just returns, without `endPass`. `scope`, `ticket` and `task` are
// taken by value, so they stay valid across suspensions.
QCoro::Task<void> NegativeDetectionPass::runPass(NegativeDetectionService* service, NegativeDetectionScope scope,
                                                 std::string runID, bool userInitiated,
                                                 std::optional<CompletionTicket> ticket,
                                                 std::shared_ptr<AdmissionCancellationToken> task)
{
    QPointer<NegativeDetectionService> self(service);
    NegativeDetectionService& s = *service;
    const bool whole = scope.isWholeCatalogue();
    EndInputs end{.scopeKind = scope.jobScopeKind, .passTicket = ticket};
    const auto printer = [self](const std::string& line) {
        if (self)
            self->print(line);
    };

    const NegativeDetectionQueueSize size = co_await negativeQueueSize(runID, scope.ids, printer);
    if (!self)
        co_return;
    // Stale photos are a part of those without a vector. The cap keeps the subtraction below from
    // dropping under zero if the two counts disagree: 10 without a vector and 3 stale gives 7 not
    // indexed and 3 waiting, while 12 stale would be cut to 10 and give 0 and 10.
    const uint64_t stale = std::min(size.withoutVectorStale, size.withoutVector);
    s.assign(s.m_runNotIndexedCount, clampedCount(size.withoutVector - stale));
    s.assign(s.m_runWaitingReindexCount, clampedCount(stale));
    s.assign(s.m_runNoVerdictCount, clampedCount(size.withoutVectorUnchecked));
    s.assign(s.m_runUnreadableVectorCount, int64_t(0));

    // A count of zero is not enough to end the pass. The probe must also succeed, return no
    // candidate and report no dropped row; a failed query or a dropped row sends the pass on to
    // the job below, so a read problem is not taken for an empty queue.
    if (size.withVector == 0) {
        const coreapi::NegativeDetectionVectorCandidatePage probe = co_await coreapi::negativeDetectionVectorCandidatePage(
            1, std::numeric_limits<int64_t>::min(), kDetectorVersion, runID, kSearchModelName, kSearchModelVersion,
            kSearchPreprocessingVersion, scope.ids);
        if (!self)
            co_return;
        if (probe.queryOk && probe.candidates.empty() && probe.droppedRows == 0) {
            // With no candidate left, the walk counts as complete even though no photo was judged.
            end.walkedEverything = true;
            // An automatic pass with nothing to do leaves the last summary alone. A requested one
            // must answer, so it shows the totals the look started with, or zeros when there are
            // none.
            if (userInitiated) {
                dropStartingLookTotalIfStoredChanged(s);
                NegativeDetectionSummary summary;
                summary.completeCount = s.m_liveLookStartingTotal ? s.m_liveLookStartingTotal->completeCount : 0;
                summary.detectedCount = s.m_liveLookStartingTotal ? s.m_liveLookStartingTotal->detectedCount : 0;
                summary.isSelection = !whole;
                summary.notIndexedCount = s.m_runNotIndexedCount;
                summary.waitingReindexCount = s.m_runWaitingReindexCount;
                summary.noVerdictCount = s.m_runNoVerdictCount;
                summary.unreadableVectorCount = s.m_runUnreadableVectorCount;
                summary.missingModel = missingModelFor(s, !whole);
                s.setLastSummary(summary);
            }
            // The partner repair belongs to the whole catalogue and is due even when no photo
            // needed judging. A selection skips it.
            if (whole) {
                const RepairReport repair = co_await repairPartners(s.m_neighbours, userInitiated);
                if (!self)
                    co_return;
                end.mayRecordWalk = repair.mayRecordWalk;
                end.partnerResultsSaved = repair.partnerResultsSaved;
                if (repair.event) {
                    // No operation-log run on this path: the event goes to the system log.
                    const platform::Logger log(std::string(platform::kAppLogSubsystem), "Negatives");
                    if (repair.event->severity == OperationLogSeverity::warning)
                        log.error(repair.event->message);
                    else
                        log.notice(repair.event->message);
                }
            }
            if (s.m_neighbours.recordLastResult)
                s.m_neighbours.recordLastResult(whole, false, false, 0, 0);
            // `countsValid` has not been set on this path. The count fields may still hold an
            // earlier pass's numbers, and `endPass` must not add those to the look total.
            endPass(s, end, task);
            co_return;
        }
    }

    // From here on the count fields describe this pass: they are zeroed next, so `endPass` may add
    // them to the look total and announce completion.
    end.countsValid = true;
    s.assign(s.m_completeCount, int64_t(0));
    s.assign(s.m_unreadableCount, int64_t(0));
    s.assign(s.m_failedCount, int64_t(0));
    s.assign(s.m_detectedCount, int64_t(0));
    s.assign(s.m_totalCandidateCount, clampedCount(size.withVector));
    s.setLastSummary(std::nullopt);
    s.assign(s.m_isShowingProgress, true);

    OperationLogRecorder& recorder = s.m_operationLog;
    const std::optional<int64_t> logRun =
        co_await recorder.beginOperationLogRun(OperationLogRunKind::negativeDetection, task);
    if (!self)
        co_return;
    // Read before the job is requested, so that a cancellation already made at this point is
    // remembered when no job comes back.
    const bool cancelledBeforeJob = task->isCancelled();
    const std::optional<coreapi::AnalysisJob> job = co_await coreapi::createAnalysisJob(
        kNegativeJobKind, scope.jobScopeKind, scope.scopeValue, kDetectorVersion, runID, size.withVector);
    if (!self)
        co_return;
    s.assign(s.m_currentJobID, job ? std::optional<int64_t>(job->id) : std::nullopt);

    if (!job) {
        // A missing job is a failure only if nobody cancelled before or during its creation.
        // Otherwise the log run closes as cancelled and no error event is written.
        if (!task->isCancelled() && !s.m_cancellationRequested && !cancelledBeforeJob) {
            const std::string text = "Unable to create the film-negative detection analysis job in the catalog.";
            end.failure = NegativeDetectionRunFailure{.stage = std::string("job_create"),
                                                      .reasonCode = std::string("analysis_job_create_failed"),
                                                      .diagnostic = text};
            std::vector<OperationLogEvent> events{
                warningEvent(OperationLogSeverity::error, std::string("analysis_job_create_failed"), text)};
            co_await recorder.appendOperationLogEvents(logRun, std::move(events));
            if (!self)
                co_return;
            const std::optional<std::string> summary = text;
            co_await recorder.finishOperationLogRun(logRun, OperationLogOutcome::failed, s.m_totalCandidateCount, 0, 0,
                                                    0, summary);
            if (!self)
                co_return;
            s.setLastSummary(makeSummary(s, false, end.failure, scope.jobScopeKind));
        } else {
            const std::optional<std::string> summary =
                std::string("Film-negative detection was cancelled before its analysis job was created.");
            co_await recorder.finishOperationLogRun(logRun, OperationLogOutcome::cancelled, s.m_totalCandidateCount, 0,
                                                    0, 0, summary);
            if (!self)
                co_return;
            s.setLastSummary(makeSummary(s, true, std::nullopt, scope.jobScopeKind));
        }
        endPass(s, end, task);
        co_return;
    }

    // The hooks hold a `QPointer` instead of the service itself. If the service is destroyed while
    // the run is suspended, they turn into no-ops or return nothing.
    NegativeRunHooks hooks;
    hooks.blockingPassWording = [self](BlockingPassMode mode) -> std::optional<std::string> {
        return self ? self->blockingPassWording(false, mode) : std::nullopt;
    };
    hooks.pauseAutomaticIndexBuilds = [self] {
        if (self) {
            self->pauseAutomaticFaceIndexBuild();
            self->pauseAutomaticSearchIndexBuild();
        }
    };
    hooks.progress = [self](const NegativeDetectionRunnerProgress& progress) {
        if (self)
            applyRunProgress(*self, progress);
    };
    const QPointer recorderGuard(&recorder);
    // Delegates to a function taking its arguments by value. They are kept in that coroutine's own
    // frame, so a suspended append does not depend on this lambda's captures.
    hooks.appendEvents = [self, recorderGuard](std::optional<int64_t> runId, std::vector<OperationLogEvent> events) {
        return appendWhileBothLive(self, recorderGuard, runId, std::move(events));
    };
    hooks.print = printer;
    // A copy, so the page limit set here does not alter the service's own settings.
    NegativeRunSettings settings = s.m_settings.run;
    settings.pageLimit = 1000;
    const NegativeDetectionRunnerCompletion c =
        co_await runDetection(*job, scope.ids, logRun, userInitiated, hooks, settings, task);
    if (!self)
        co_return;

    // The completion's counts replace the last progress report, which may lag behind them. The
    // look total is published again only after they are in place.
    s.assign(s.m_completeCount, c.completeCount);
    s.assign(s.m_unreadableCount, c.unreadableCount);
    s.assign(s.m_failedCount, c.failedCount);
    s.assign(s.m_detectedCount, c.detectedCount);
    s.assign(s.m_totalCandidateCount, c.totalCandidateCount);
    // The run can end as cancelled by itself. Raising the service's flag makes `endPass` see the
    // cancellation as well.
    if (c.wasCancelled)
        s.assign(s.m_cancellationRequested, true);
    publishLookTotal(s);
    // Added, not replaced: the field already holds the stale photos counted at the start, and the
    // run reports further ones. With 3 at the start and 2 from the run, 5 are waiting. The
    // unreadable count started at 0 and is simply set.
    s.assign(s.m_runWaitingReindexCount, s.m_runWaitingReindexCount + c.waitingReindexCount);
    s.assign(s.m_runUnreadableVectorCount, c.unreadableVectorCount);
    end.failure = c.failure;

    const int64_t N = s.m_runNotIndexedCount, W = s.m_runWaitingReindexCount, V = s.m_runNoVerdictCount,
                  U = s.m_runUnreadableVectorCount;
    // The three groups are summed as photos that were not re-checked: 5 not indexed, 2 waiting and
    // 1 unreadable make 8. V is left out because the message presents it as a share of those
    // photos, and adding it would count them twice.
    const int64_t K = N + W + U;
    // Reported separately from the info event below, and as a warning, because these photos could
    // not even be queued for re-indexing.
    if (U >= 1) {
        std::vector<OperationLogEvent> events{warningEvent(
            OperationLogSeverity::warning, std::string("negative_detection_vector_unqueued"),
            n(U) + " photo(s) have a search-index entry that could not be scored, and they could not be queued for "
                   "re-indexing. They kept their earlier film-negative verdict and are tried again on a later run.")};
        co_await recorder.appendOperationLogEvents(logRun, std::move(events));
        if (!self)
            co_return;
    }
    if (K >= 1) {
        std::vector<OperationLogEvent> events{warningEvent(
            OperationLogSeverity::info, std::string("negative_detection_kept_earlier_verdict"),
            n(K) + " photo(s) were not re-checked and kept their earlier film-negative verdict and keywords: " + n(N) +
                " not in the search index yet, " + n(W) + " waiting to be re-indexed after a change, " + n(U) +
                " couldn't be read from the search index; " + n(V) +
                " of them have no verdict yet. They are checked once the search index covers them.")};
        co_await recorder.appendOperationLogEvents(logRun, std::move(events));
    }
    if (!self)
        co_return;

    // Unreadable and failed photos count as processed, since the pass did reach them.
    const int64_t processed = c.completeCount + c.unreadableCount + c.failedCount;
    OperationLogOutcome outcome = OperationLogOutcome::completed;
    std::string runSummary;
    // Failure is tested before cancellation, so a run that has both is logged as failed and keeps
    // its diagnostic.
    if (c.failure) {
        std::vector<OperationLogEvent> events{warningEvent(OperationLogSeverity::error, c.failure->reasonCode,
                                                           c.failure->diagnostic, c.failure->sourceFilePath)};
        co_await recorder.appendOperationLogEvents(logRun, std::move(events));
        runSummary = "Film-negative detection stopped: " + c.failure->diagnostic;
        outcome = OperationLogOutcome::failed;
    } else if (c.wasCancelled || task->isCancelled() || s.m_cancellationRequested) {
        runSummary = "Film-negative detection was cancelled after " + n(processed) + " candidate(s) were processed; " +
                     n(c.detectedCount) + " film negative(s) found.";
        outcome = OperationLogOutcome::cancelled;
    } else {
        // Complete means that every candidate was reached, not that each got a verdict: 90
        // analyzed, 6 unreadable and 4 failed out of 100 is a full walk, while 99 processed is
        // not.
        end.walkedEverything = processed == c.totalCandidateCount;
        // Repair waits for a full walk of the whole catalogue, and runs before the log run is
        // finished so its event still lands in that run.
        if (whole && end.walkedEverything) {
            const RepairReport repair = co_await repairPartners(s.m_neighbours, userInitiated);
            if (!self)
                co_return;
            end.mayRecordWalk = repair.mayRecordWalk;
            end.partnerResultsSaved = repair.partnerResultsSaved;
            if (repair.event) {
                std::vector<OperationLogEvent> events{*repair.event};
                co_await recorder.appendOperationLogEvents(logRun, std::move(events));
            }
        }
        runSummary = "Film-negative detection completed: " + n(c.detectedCount) + " film negative(s) found in " +
                     n(c.completeCount) + " analyzed photo(s).";
    }
    // Covers the appends in the branches above, which go on to use only local values before they
    // arrive here.
    if (!self)
        co_return;
    if (logRun) {
        const std::optional<std::string> summary = runSummary;
        co_await recorder.finishOperationLogRun(logRun, outcome, c.totalCandidateCount, c.completeCount,
                                                c.unreadableCount, c.failedCount, summary);
        if (!self)
            co_return;
    }

    const bool cancelled = outcome == OperationLogOutcome::cancelled;
    if (outcome == OperationLogOutcome::failed) {
        s.setLastSummary(makeSummary(s, false, c.failure, scope.jobScopeKind));
    } else {
        // An automatic pass that analyzed nothing, in a look that has analyzed nothing either,
        // leaves no summary. A requested pass gets one even at zero.
        const std::optional<NegativeScanLookTotal> look = s.currentLookTotal();
        if (!userInitiated && s.m_completeCount == 0 && (!look || look->completeCount == 0))
            s.setLastSummary(std::nullopt);
        else
            s.setLastSummary(makeSummary(s, cancelled, std::nullopt, scope.jobScopeKind));
    }
    if (s.m_neighbours.recordLastResult) {
        // Built through `makeSummary` so the saved result carries the look's totals when there are
        // any, matching what the summary shows. Failure is passed as its own flag, so no failure
        // text is needed here.
        const NegativeDetectionSummary recorded = makeSummary(s, cancelled, std::nullopt, scope.jobScopeKind);
        s.m_neighbours.recordLastResult(whole, cancelled, outcome == OperationLogOutcome::failed,
                                        recorded.completeCount, recorded.detectedCount);
    }
    endPass(s, end, task);
}

// Complete and detected counts come from the whole look when one is live, otherwise from this
// pass. The remaining counts describe this pass even then, so the figures need not add up to the
// candidate total.
NegativeDetectionSummary NegativeDetectionPass::makeSummary(const NegativeDetectionService& s, bool wasCancelled,
                                                            const std::optional<NegativeDetectionRunFailure>& failure,
                                                            const std::string& scopeKind)
{
    const std::optional<NegativeScanLookTotal> look = s.currentLookTotal();
    const bool whole = scopeKind == kWholeCatalogueScope;
    NegativeDetectionSummary summary;
    summary.completeCount = look ? look->completeCount : s.m_completeCount;
    summary.unreadableCount = s.m_unreadableCount;
    summary.failedCount = s.m_failedCount;
    summary.detectedCount = look ? look->detectedCount : s.m_detectedCount;
    summary.totalCandidateCount = s.m_totalCandidateCount;
    summary.wasCancelled = wasCancelled;
    if (failure)
        summary.failureMessage = failure->diagnostic;
    // Holds for the whole catalogue only; a stopped selection is not announced as resuming.
    summary.willResumeAtNextLaunch = whole && (failure.has_value() || wasCancelled);
    summary.isSelection = !whole;
    summary.notIndexedCount = s.m_runNotIndexedCount;
    summary.waitingReindexCount = s.m_runWaitingReindexCount;
    summary.noVerdictCount = s.m_runNoVerdictCount;
    summary.unreadableVectorCount = s.m_runUnreadableVectorCount;
    summary.missingModel = missingModelFor(s, !whole);
    return summary;
}

// The missing model is named only when photos were left out of this pass for lack of a usable
// vector. With nothing owed, the answer is empty whatever the state of the model.
std::optional<std::string> NegativeDetectionPass::missingModelFor(const NegativeDetectionService& s, bool selection)
{
    const int64_t owed = s.m_runNotIndexedCount + s.m_runWaitingReindexCount + s.m_runUnreadableVectorCount;
    return owed > 0 ? s.searchModelMissingSentence(selection) : std::nullopt;
}

// Called from the run's progress hook. The counts must be assigned before the look total is
// published, so that the stored total follows the current figures.
void NegativeDetectionPass::applyRunProgress(NegativeDetectionService& s, const NegativeDetectionRunnerProgress& p)
{
    s.assign(s.m_completeCount, p.completeCount);
    s.assign(s.m_unreadableCount, p.unreadableCount);
    s.assign(s.m_failedCount, p.failedCount);
    s.assign(s.m_detectedCount, p.detectedCount);
    s.assign(s.m_totalCandidateCount, p.totalCandidateCount);
    s.assign(s.m_pausedFor, p.pausedFor);
    publishLookTotal(s);
}

// `m_lookTotalOnDisk` is the stored total as this service last knew it. A different value in the
// preferences means something else wrote there, so the live starting total is dropped rather than
// built upon; `endPass` then carries no look total forward.
void NegativeDetectionPass::dropStartingLookTotalIfStoredChanged(NegativeDetectionService& s)
{
    if (!s.m_liveLookStartingTotal)
        return;
    if (NegativeScanLookTotal::load(s.m_preferences) != s.m_lookTotalOnDisk)
        s.m_liveLookStartingTotal.reset();
}

void NegativeDetectionPass::publishLookTotal(NegativeDetectionService& s)
{
    dropStartingLookTotalIfStoredChanged(s);
    const std::optional<NegativeScanLookTotal> current = s.currentLookTotal();
    // Nothing is written when there is no total or when it equals the stored one, which spares a
    // preference write on progress reports that change nothing.
    if (!current || current == s.m_lookTotalOnDisk)
        return;
    current->save(s.m_preferences);
    // Must follow the save. Left at the old value, the next call would take this very write for
    // someone else's change and drop the starting total.
    s.m_lookTotalOnDisk = current;
}

// Closes the pass, and the order matters: cancellation is read first, the running state is cleared
// next, then the signals go out, and follow-up work or the ticket's answer comes last. Code
// reacting to the signals therefore sees a service that is no longer running.
void NegativeDetectionPass::endPass(NegativeDetectionService& s, const EndInputs& in,
                                    const std::shared_ptr<AdmissionCancellationToken>& task)
{
    const bool cancelled = s.m_cancellationRequested || (task && task->isCancelled());
    s.assign(s.m_isRunning, false);
    s.assign(s.m_isShowingProgress, false);
    s.assign(s.m_isCancelling, false);
    s.assign(s.m_pausedFor, std::optional<std::string>());
    s.assign(s.m_liveRunPreemptsFaceIndex, false);
    // Gives up the pauses on the two index builds, whichever way the pass ended.
    s.releaseFaceIndexPause();
    s.releaseSearchIndexPause();
    s.m_task.reset();
    s.assign(s.m_currentJobID, std::optional<int64_t>());
    s.m_liveSavedScanTicket.reset();
    dropStartingLookTotalIfStoredChanged(s);

    // Total of the look including this pass: a start of 100 complete and 4 detected plus a pass of
    // 20 and 1 gives 120 and 5. Negative counts are treated as 0. It is worked out before the
    // starting total is reset below, and used for the message at the end.
    std::optional<NegativeScanLookTotal> lookAfter;
    if (s.m_liveLookStartingTotal) {
        lookAfter = *s.m_liveLookStartingTotal;
        if (in.countsValid) {
            lookAfter->completeCount += std::max<int64_t>(s.m_completeCount, 0);
            lookAfter->detectedCount += std::max<int64_t>(s.m_detectedCount, 0);
        }
        s.m_aPassMayFollowTheScanLook = true;
    }
    s.m_liveLookStartingTotal.reset();
    s.m_lookTotalOnDisk.reset();
    emit s.stateChanged();

    // A pass that judged nothing can still have changed results through the partner repair, so
    // that alone is enough to signal.
    if (in.countsValid || in.partnerResultsSaved)
        emit s.negativeDetectionDidComplete();
    // Both requests are taken and cleared in one step, so they are acted on once. Reading them
    // after the signals also catches a request made by a directly connected slot.
    const bool followUp = std::exchange(s.m_followUpWholeCataloguePending, false);
    const std::optional<CompletionTicket> queued = std::exchange(s.m_queuedSavedScanTicket, std::nullopt);

    // A pending follow-up means more whole-catalogue work was asked for meanwhile, so this walk
    // does not count as the final one.
    const bool walked = in.scopeKind == kWholeCatalogueScope && in.walkedEverything && !cancelled && !in.failure &&
                        !followUp;
    // If the partner repair did not succeed, the pass stays pending in the preferences, though
    // `walked` itself remains true and is still reported as success below.
    if (walked && in.mayRecordWalk) {
        s.m_preferences.setBool(NegativeDetectionService::kPassPendingKey, false);
        s.m_preferences.setString(NegativeDetectionService::kWalkedVersionKey, kDetectorVersion);
    }
    // A cancelled pass also goes on to the follow-up. A failed one does not; it falls through and
    // reports its failure.
    if (followUp && !in.failure) {
        s.startOwedPassAutomatically();
        return;
    }
    // A ticket queued while the pass ran takes precedence over the one the pass was started with.
    const std::optional<CompletionTicket> reportTo = queued ? queued : in.passTicket;
    // With no ticket to answer, a finished walk is still made known to the saved-scan follow-up.
    if (!reportTo) {
        if (walked && s.m_neighbours.noteWholeCatalogueNegativeWalkEnded)
            s.m_neighbours.noteWholeCatalogueNegativeWalkEnded();
        return;
    }
    std::string message;
    if (walked) {
        const int64_t deferred = s.m_runNotIndexedCount + s.m_runWaitingReindexCount + s.m_runUnreadableVectorCount;
        const int64_t u = in.countsValid ? std::max<int64_t>(s.m_unreadableCount, 0) + std::max<int64_t>(s.m_failedCount, 0) : 0;
        // Checked photos are the look's complete count plus this pass's unreadable and failed
        // ones: 120 complete, 6 unreadable and 4 failed are reported as 130 checked. Without valid
        // counts and without a look, both parts are 0.
        const int64_t k = lookAfter ? lookAfter->completeCount : (in.countsValid ? s.m_completeCount : 0);
        message = "Film-negative detection finished. " + formattedCount(u + k) + " checked, " +
                  formattedCount(deferred) + " deferred for search-index coverage.";
    } else if (cancelled) {
        message = "Film-negative detection was paused.";
    } else {
        message = "Film-negative detection did not finish. " +
                  (in.failure ? in.failure->diagnostic : std::string("Its remaining work is saved."));
    }
    // Success is `walked`, so a cancelled, failed or partial pass reports false along with its
    // message. The returned task is not awaited; `endPass` returns without waiting for the step to
    // finish.
    if (s.m_neighbours.finishNegativesStep)
        s.m_neighbours.finishNegativesStep(*reportTo, walked, std::move(message));
}

}  // namespace ovelmere::negatives
