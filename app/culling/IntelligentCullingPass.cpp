// The pass of IntelligentCullingService: its run, endings and finish, and its similar-photo
// grouping runs. The service's state and its other operations are in IntelligentCullingService.cpp.
#include "app/culling/IntelligentCullingService.h"

#include <algorithm>
#include <limits>

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "app/culling/FocusComputation.h"
#include "app/culling/FocusWorkSetFailureReport.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "app/infrastructure/queues/SimilarGroupingIdentifier.h"
#include "app/operationlog/ledgers/ProcessingLog.h"
#include "app/operationlog/ledgers/SimilarGroupingLedger.h"
#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Gives the plain, non-coroutine callbacks below a finished task to return when their target no
// longer exists.
QCoro::Task<void> nothing()
{
    co_return;
}
constexpr auto kSampleInterval = std::chrono::seconds(10);

// The code becomes the event's reasonCode, and the path stays empty for events that concern the
// run and not one file.
OperationLogEvent logEvent(OperationLogSeverity severity, std::string code, std::string message,
                        std::optional<std::string> path = std::nullopt)
{
    return {.severity = severity, .filePath = std::move(path), .reasonCode = std::move(code),
            .message = std::move(message), .readsFileFacts = true};
}

std::string photoCount(int64_t repaired)
{
    return std::to_string(repaired) + " RAW " + (repaired == 1 ? "photo" : "photos");
}

// The reason a run stopped on a write failure, for its summary and events.
std::string failureReason(const std::string& stage)
{
    // The phrase is placed after "because" in longer sentences, so it has no capital and no full
    // stop. Stages other than these two read as a writeback failure.
    if (stage == "work_set")
        return "the catalog could not be read";
    if (stage == "vision_unavailable")
        return "Apple's image analysis is unavailable on this computer";
    return "catalog writeback failed";
}

}  // namespace

// The facts of one run, held by shared_ptr so that they outlive the awaits and callbacks that use
// them. The live counters are kept in the service's members instead.
struct IntelligentCullingService::Pass {
    int32_t pageSize = kPageSize;
    std::string runIdentifier{};
    FocusAnalysisScope scope{};
    // Present when the run was started to work off a post-save debt. finishPass settles it, but
    // only after a run without gaps.
    std::optional<PostSaveAnalysisDebtToken> debt{};
    std::shared_ptr<AdmissionCancellationToken> cancellation{};
    // Compared in finishPass with the current count: an import admitted during the run makes them
    // differ, and the owed pass then stays pending.
    uint64_t admissionsAtStart = 0;
    // Empty when there is no recorder or no run was opened; endPass then has no run to close.
    std::optional<int64_t> logRun{};
    // Set only by the RAW partner repair of a whole-catalogue pass that neither failed nor
    // stopped. A narrower scope leaves it false and so cannot clear the owed pass.
    bool repairComplete = false;
    // Dereferences the token without a test, so a pass must be given one.
    bool taskCancelled() const { return cancellation->isCancelled(); }
};

// Runs one pass in a fixed order: log run, candidate count, job, analysis, RAW partner repair,
// final grouping, face index request. While the service lives, each way out goes through endPass,
// which resets the state and announces the end. If the service is destroyed during an await, the
// coroutine returns without touching a member.
QCoro::Task<void> IntelligentCullingService::runPass(int32_t pageSize, std::string runIdentifier,
                                                     FocusAnalysisScope scope,
                                                     std::optional<PostSaveAnalysisDebtToken> debt,
                                                     std::shared_ptr<AdmissionCancellationToken> cancellation)
{
    // Becomes null when the service is destroyed. The coroutine's frame can outlive the service,
    // so this is tested after an await and before members are used again.
    QPointer self(this);
    // Filled field by field: GCC 12 double-destroys the temporaries of an aggregate built from
    // coroutine parameters.
    auto pass = std::make_shared<Pass>();
    pass->pageSize = pageSize;
    pass->runIdentifier = runIdentifier;
    pass->scope = scope;
    pass->debt = debt;
    pass->cancellation = cancellation;
    // These values belong to one run. finishPass reads them even when the pass ends before
    // grouping, so results left from the previous run would otherwise enter the new summary.
    assign(m_currentRunGroupingFailed, false);
    assign(m_currentRunSimilarSetAside, int64_t(0));
    m_currentRunStacks.clear();
    pass->admissionsAtStart = m_fileImportCullingAdmissions;

    // The recorder waits for new-job admission; a pass cancelled meanwhile opens no run.
    if (m_services.operationLog && !pass->taskCancelled()) {
        pass->logRun = co_await m_services.operationLog->beginOperationLogRun(OperationLogRunKind::intelligentCulling,
                                                                              pass->cancellation);
        if (!self)
            co_return;
        if (pass->logRun) {
            QPointer<IntelligentCullingService> weak(this);
            const int64_t runId = *pass->logRun;
            const std::string analysisRunId = pass->runIdentifier;
            // The sampler receives the ids by value and the service through a weak pointer, so it
            // depends neither on this coroutine's frame nor on the service still being there.
            m_services.operationLog->culling().startCullingProgressTracking(
                runId, analysisRunId, [weak, runId, analysisRunId](std::shared_ptr<AdmissionCancellationToken> token) {
                    if (!weak)
                        return nothing();
                    return weak->samplingLoop(analysisRunId, runId, std::move(token));
                });
        }
    }

    const auto ids = pass->scope.ids;
    // A scope with ids counts only among those ids; without ids the whole catalogue is counted.
    const uint64_t count = ids ? co_await coreapi::focusAnalysisCandidateCountForIds(*ids, kFocusAlgorithmVersion,
                                                                                     pass->runIdentifier)
                               : co_await coreapi::focusAnalysisCandidateCount(kFocusAlgorithmVersion, pass->runIdentifier);
    if (!self)
        co_return;
    // The count is unsigned but the member is signed. A count of 2^63 would turn negative in a
    // plain cast, so it is held at kInt64Max, which also converts back to uint64_t unchanged for
    // the job.
    assign(m_totalCandidateCount, count > uint64_t(kInt64Max) ? kInt64Max : int64_t(count));
    const std::string jobKind = "focus_quality";
    const std::optional<coreapi::AnalysisJob> job = co_await coreapi::createAnalysisJob(
        jobKind, pass->scope.jobScopeKind, pass->scope.scopeValue, kFocusAlgorithmVersion, pass->runIdentifier,
        uint64_t(m_totalCandidateCount));
    if (!self)
        co_return;
    assign(m_currentAnalysisJobID, job ? std::optional(job->id) : std::nullopt);
    if (!job) {
        const int64_t total = m_totalCandidateCount;
        // A missing job is a failure only if nobody asked to stop. With a stop requested, the same
        // result is logged as a cancellation and leaves no write failure behind.
        if (!pass->taskCancelled() && !m_cancellationRequested) {
            const std::string text = "Unable to create the Intelligent Culling analysis job in the catalog.";
            // Has to be stored before endPass runs, because finishPass takes the failure message
            // and stage of the summary from this member.
            m_currentRunWriteFailure = FocusAnalysisWriteFailure{.stage = "job_create", .diagnostic = text};
            emit changed();
            std::vector<OperationLogEvent> events{logEvent(OperationLogSeverity::error, "analysis_job_create_failed", text),
                     logEvent(OperationLogSeverity::warning, "similar_photo_final_grouping_skipped",
                           "The final similar-photo grouping pass was not started because the Intelligent Culling "
                           "analysis job could not be created."),
                     logEvent(OperationLogSeverity::warning, "face_recognition_index_skipped",
                           "Face recognition indexing was not started because the Intelligent Culling analysis job "
                           "could not be created.")};
            if (m_services.operationLog)
                co_await m_services.operationLog->appendOperationLogEvents(pass->logRun, std::move(events));
            // The append above may have outlived the service, and endPass is a member function
            // that uses its state.
            if (self)
                co_await endPass(pass, OperationLogOutcome::failed, total, 0, 0, 0, text);
        } else {
            const std::string summary = "Intelligent Culling was cancelled before its analysis job was created.";
            co_await endPass(pass, OperationLogOutcome::cancelled, total, 0, 0, 0, summary);
        }
        co_return;
    }

    FocusRunnerInput input;
    input.job = *job;
    input.scopeIds = ids;
    input.pageSize = pass->pageSize;
    input.logRunId = pass->logRun;
    // Images whose analysis was unavailable in earlier passes are handed over only to a
    // whole-catalogue pass; a scoped pass stays with its own ids.
    if (pass->scope.isWholeCatalogue())
        input.visionRetrySet = m_visionRetryIDs;
    input.cancellation = pass->cancellation;
    QPointer<IntelligentCullingService> weak(this);
    // Overwrites the live counters with the runner's running totals. They are absolute figures,
    // not increments, so a repeated report does no harm to the counts.
    input.progress = [weak](FocusRunProgress progress) -> QCoro::Task<void> {
        if (weak) {
            weak->assign(weak->m_analyzedCount, progress.completed);
            weak->assign(weak->m_skippedCount, progress.skipped);
            weak->assign(weak->m_failedCount, progress.failed);
            weak->assign(weak->m_lastUpdatedCount, progress.updated);
            weak->assign(weak->m_totalCandidateCount, progress.total);
            weak->assign(weak->m_currentChunkCount, progress.currentChunk);
        }
        return nothing();
    };
    const FocusAnalysisScope checkpointScope = pass->scope;
    // Lets similar-photo grouping run in between while the analysis is still going on. The scope
    // is copied so that the callback does not need the pass.
    input.groupingCheckpoint = [weak, checkpointScope](int64_t analyzed) -> QCoro::Task<void> {
        if (!weak)
            return nothing();
        return weak->runSimilarGroupingCheckpointIfDue(analyzed, checkpointScope);
    };
    if (m_services.operationLog) {
        // The runner appends after its awaits, possibly once the recorder has gone with the application.
        QPointer recorderGuard(m_services.operationLog);
        // The runner passes the events first and the run id second, while the recorder takes them
        // the other way round.
        input.appendEvents = [recorderGuard](std::vector<OperationLogEvent> events, std::optional<int64_t> runId) {
            if (!recorderGuard)
                return nothing();
            return recorderGuard->appendOperationLogEvents(runId, std::move(events));
        };
    }
    std::shared_ptr<platform::VisionRequestHandler> vision = m_services.vision;
    // Shares ownership of the vision handler and captures nothing of the service, so an analysis
    // still in progress keeps what it needs. Without a handler the computation stays empty, and a
    // draft is still made for the candidate.
    input.analysis = [vision](const coreapi::FocusAnalysisCandidate& candidate) {
        std::optional<FocusComputation> computation;
        if (vision)
            computation = FocusMeasure::computeFocus(candidate.filePath, *vision);
        return FocusMeasure::makeFocusAnalysisDraft(candidate.id, kFocusAlgorithmVersion, computation);
    };
    // Without a lane count from the services, the default of the runner's input stands.
    if (m_services.focusLaneCount)
        input.laneCount = m_services.focusLaneCount;
    const FocusAnalysisRunnerCompletion completion = co_await FocusAnalysisRunner::run(std::move(input));
    if (!self)
        co_return;

    // The final totals replace the last figures of the progress callback. The checks after
    // grouping and the summary in finishPass rely on them.
    assign(m_analyzedCount, completion.completedCount);
    assign(m_skippedCount, completion.skippedCount);
    assign(m_failedCount, completion.failedCount);
    assign(m_totalCandidateCount, completion.totalCandidateCount);
    assign(m_lastUpdatedCount, completion.updatedCount);
    // Joined with the old value, because a stop requested late may not have reached the runner: a
    // request of true with wasCancelled false must remain true.
    assign(m_cancellationRequested, m_cancellationRequested || completion.wasCancelled);
    m_currentRunWriteFailure = completion.writeFailure;
    // The ids are added to those of earlier passes, so one pass without new failures does not
    // forget them.
    m_visionRetryIDs.insert(completion.visionUnavailableImageIDs.begin(), completion.visionUnavailableImageIDs.end());
    emit changed();
    assign(m_currentRunOwesVisionRetry,
           !completion.visionUnavailableImageIDs.empty() || completion.visionDeferredImageCount > 0);
    // Stored now and not at the end, so that the retry stays owed even if the application quits
    // during the steps that follow. finishPass will not clear it while m_currentRunOwesVisionRetry
    // is set.
    if (m_currentRunOwesVisionRetry)
        setPreference(kPassPendingKey, true);

    const int64_t total = completion.totalCandidateCount;
    const int64_t done = completion.completedCount;
    const int64_t skipped = completion.skippedCount;
    const int64_t failed = completion.failedCount;
    // A plain lambda that hands back the recorder's own task. It reads members when called, so
    // callers must have tested self since their last await.
    const auto appendEvents = [this, pass](std::vector<OperationLogEvent> events) -> QCoro::Task<void> {
        if (!m_services.operationLog)
            return nothing();
        return m_services.operationLog->appendOperationLogEvents(pass->logRun, std::move(events));
    };

    // Tested before cancellation, so a run that both failed to write and was cancelled is closed
    // in the log as failed, with its diagnostic.
    if (completion.writeFailure) {
        const FocusAnalysisWriteFailure& failure = *completion.writeFailure;
        const std::string reason = failureReason(failure.stage);
        std::vector<OperationLogEvent> events{
             logEvent(OperationLogSeverity::error, failure.reasonCode(), failure.diagnostic, failure.sourceFilePath),
             logEvent(OperationLogSeverity::warning, "similar_photo_final_grouping_skipped",
                   "The final similar-photo grouping pass was not started because " + reason + "."),
             logEvent(OperationLogSeverity::warning, "face_recognition_index_skipped",
                   "Face recognition indexing was not started because " + reason + ".")};
        co_await appendEvents(std::move(events));
        if (!self)
            co_return;
        const std::string summary = "Intelligent Culling stopped because " + reason + ". "
            + (failure.stage == "vision_unavailable" ? std::string("The first analysis error is recorded in this run.")
                                                     : std::string("The exact database error is recorded in this run."));
        co_await endPass(pass, OperationLogOutcome::failed, total, done, skipped, failed, summary);
        co_return;
    }
    // A stop can show in three places: the runner's result, the pass token and the service's flag.
    // The summary adds up what was handled, so 40 analysed, 5 skipped and 2 failed are reported as
    // 47.
    if (completion.wasCancelled || pass->taskCancelled() || m_cancellationRequested) {
        const std::string summary = "Intelligent Culling was cancelled after " + std::to_string(done + skipped + failed)
            + " candidate(s) were processed.";
        co_await endPass(pass, OperationLogOutcome::cancelled, total, done, skipped, failed, summary);
        co_return;
    }
    const std::string beforeGrouping = "Intelligent Culling was cancelled before final similar-photo grouping.";
    if (pass->scope.isWholeCatalogue()) {
        std::shared_ptr<AdmissionCancellationToken> token = pass->cancellation;
        // Named before co_await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
        std::function<bool()> shouldStop = [weak, token] {
            // The repair may still be asking after the service has gone; the token alone then
            // decides.
            return token->isCancelled() || (weak && weak->m_cancellationRequested);
        };
        const RawPartnerRepairOutcome repair = co_await RawPartnerRepair::repairRawPartners(
            coreapi::RawPartnerAnalysisStep::culling, kFocusAlgorithmVersion, std::move(shouldStop));
        if (!self)
            co_return;
        // A failed repair does not end the pass, but it leaves this false, so finishPass keeps the
        // whole-catalogue pass owed.
        pass->repairComplete = !repair.failure && !repair.stopped;
        const bool stopping = m_cancellationRequested || pass->taskCancelled();
        if (repair.failure) {
            // A repair that fails while a stop is under way is treated as part of the
            // cancellation. Otherwise the failure becomes a warning and the pass goes on to
            // grouping.
            if (stopping) {
                co_await endPass(pass, OperationLogOutcome::cancelled, total, done, skipped, failed, beforeGrouping);
                co_return;
            }
            std::vector<OperationLogEvent> events{logEvent(
                OperationLogSeverity::warning, "raw_partner_repair_failed",
                std::string("Culling (") + kFocusAlgorithmVersion + ") saved JPEG partner results for "
                    + photoCount(repair.repaired) + " before the repair failed. " + *repair.failure)};
            co_await appendEvents(std::move(events));
        } else if (repair.stopped) {
            co_await endPass(pass, OperationLogOutcome::cancelled, total, done, skipped, failed, beforeGrouping);
            co_return;
        } else if (repair.repaired >= 1) {
            std::vector<OperationLogEvent> events{logEvent(OperationLogSeverity::info, "raw_partner_repaired",
                                                           "Culling copied JPEG partner results to "
                                                               + photoCount(repair.repaired) + ".")};
            co_await appendEvents(std::move(events));
        }
        if (!self)
            co_return;
        // Tested again because a stop may have arrived while the events were being appended.
        if (m_cancellationRequested || pass->taskCancelled()) {
            co_await endPass(pass, OperationLogOutcome::cancelled, total, done, skipped, failed, beforeGrouping);
            co_return;
        }
    }
    assign(m_currentChunkCount, int64_t(0));

    // The lighter run is chosen only when nothing calls for a full one: no forced backstop, no
    // waiting saved scan and no pending backstop. This must be worked out before
    // runSimilarGrouping, which sets kBackstopPendingKey itself and would make the last test fail.
    const bool missingNeighborhoodOnly = pass->scope.isWholeCatalogue() && !m_forceSimilarGroupingBackstopRequested
        && m_savedScanCompletions.empty() && !preference(kBackstopPendingKey);
    // No phase to restore is given, so the phase stays at grouping until finishPass sets it to
    // idle.
    const SimilarPhotoRunOutcome grouping = co_await runSimilarGrouping(pass->scope, missingNeighborhoodOnly, std::nullopt);
    if (!self)
        co_return;
    assign(m_currentRunGroupingFailed, !grouping.verified);
    assign(m_currentRunSimilarSetAside, grouping.setAside);
    if (pass->taskCancelled() || m_cancellationRequested) {
        const std::string summary = "Intelligent Culling was cancelled during final similar-photo grouping.";
        co_await endPass(pass, OperationLogOutcome::cancelled, total, done, skipped, failed, summary);
        co_return;
    }
    std::vector<std::function<void()>> completions;
    // Waiting saved scans are released only by a verified, full grouping run that started with
    // such scans waiting, and only if every candidate is accounted for: 90 analysed, 6 skipped and
    // 4 failed match a total of 100. If one condition fails, the completions stay in the map for a
    // later pass.
    if (pass->scope.isWholeCatalogue() && grouping.verified && !m_followUpWholeCataloguePending && grouping.freshProof
        && !missingNeighborhoodOnly && !m_currentRunWriteFailure && !m_currentRunOwesVisionRetry
        && m_analyzedCount + m_skippedCount + m_failedCount == m_totalCandidateCount) {
        // Moved out here but called later by the completed callback, after the face index run if
        // there is one.
        for (auto& [job, completion] : m_savedScanCompletions)
            completions.push_back(std::move(completion));
        m_savedScanCompletions.clear();
        emit changed();
    }
    std::vector<CompletionTicket> tickets;
    // With a follow-up pass pending no ticket is taken here, and finishPass makes its own report.
    if (pass->scope.isWholeCatalogue() && !m_followUpWholeCataloguePending)
        tickets = takeSavedScanReportTickets();
    // The saved scans hear how culling ended once the face index run that follows it ends: a
    // verified run resumes the taken completions; without any, the tickets record culling as
    // unverified and a waiting film-negative pass goes on; a run that ends incomplete tells the
    // tickets its own reason and whether it completed.
    const auto report = m_services.reportSavedScanCulling;
    // Holds copies of everything it needs, because it may be called after this coroutine has
    // ended. When there are completions they alone are run, and the tickets get no report from
    // here.
    auto completed = [completions = std::move(completions), tickets, report] {
        for (const auto& completion : completions)
            completion();
        if (!completions.empty() || !report)
            return;
        for (const auto& ticket : tickets)
            report(ticket, "Culling or similar-photo grouping did not finish verification.", true);
    };
    if (m_services.requestVerifiedFaceIndex) {
        // Stays an empty function without tickets or without a reporter, and calling an empty
        // std::function throws, so the receiver has to test it.
        std::function<void(const std::string&, bool)> incomplete;
        if (!tickets.empty() && report)
            incomplete = [tickets, report](const std::string& message, bool completed) {
                for (const auto& ticket : tickets)
                    report(ticket, message, completed);
            };
        m_services.requestVerifiedFaceIndex(std::move(completed), std::move(incomplete));
    } else {
        // With no face index to wait for, the saved scans are answered at once; otherwise nothing
        // would ever call the callback.
        logCullingMessage("Intelligent Culling requested face recognition indexing.", false);
        completed();
    }

    // The ledger's report is gathered here and written into the run before the run is closed.
    std::vector<std::pair<std::optional<int64_t>, std::vector<OperationLogEvent>>> ledgerReport;
    // Captures the local list by reference, so it must not be kept beyond this function. It only
    // collects, because the ledger functions take a plain callback and the recorder has to be
    // awaited.
    const OperationLogAppend append = [&ledgerReport](std::vector<OperationLogEvent> events,
                                                      std::optional<int64_t> runId) {
        ledgerReport.emplace_back(runId, std::move(events));
    };
    std::string summary;
    if (grouping.verified) {
        logVerifiedEnding(*m_services.groupingLedger, pass->logRun, append);
        summary = "Intelligent Culling completed; verified final similar-photo grouping wrote "
            + std::to_string(grouping.written) + " membership row(s)";
        // With 12 rows written and 3 photos set aside, the text reads "wrote 12 membership row(s)
        // and set aside 3 photo(s)" before the closing part.
        if (grouping.setAside >= 1)
            summary += " and set aside " + std::to_string(grouping.setAside)
                + " photo(s) that have no usable thumbnail (listed above)";
        summary += ", and face recognition indexing was requested.";
    } else {
        logUnverifiedEnding(*m_services.groupingLedger, similarGroupingEndingContext(processingState()), pass->logRun,
                            append);
        summary = "Intelligent Culling analysis finished, but grouping completion could not be verified. Grouping and "
                  "saved-scan follow-up debt remain pending; face recognition indexing was requested.";
    }
    if (OperationLogRecorder* recorder = m_services.operationLog)
        for (auto& [runId, events] : ledgerReport) {
            co_await recorder->appendOperationLogEvents(runId, std::move(events));
            if (!self)
                co_return;
        }
    // Grouping that could not be verified closes the run as failed, although the analysis counts
    // passed along are those of a finished analysis.
    co_await endPass(pass, grouping.verified ? OperationLogOutcome::completed : OperationLogOutcome::failed, total, done, skipped, failed, summary);
}

// The common ending of a pass. The log run is closed first, as that needs an await; from
// finishPass on nothing is awaited, so the state is reset and announced in one go. m_taskRunning
// stays true until finishPass is done, and passEnded comes last so that its receivers find the
// pass over.
QCoro::Task<void> IntelligentCullingService::endPass(std::shared_ptr<Pass> pass, OperationLogOutcome outcome, int64_t total,
                                                     int64_t succeeded, int64_t skipped, int64_t failed,
                                                     std::string summary)
{
    QPointer self(this);
    if (pass->logRun && m_services.operationLog) {
        co_await m_services.operationLog->finishOperationLogRun(pass->logRun, outcome, total, succeeded, skipped, failed,
                                                                summary);
        if (!self)
            co_return;
    }
    CullingEnded ended;
    finishPass(*pass, ended);
    // The preference is read after finishPass, which may just have cleared it.
    logCullingEnded(ended, preference(kPassPendingKey));
    m_taskRunning = false;
    emit passEnded();
}

// Resets the live state, publishes the summary and saved result, queues a follow-up pass, answers
// waiting saved scans and finally settles what was owed. The counters are left as they are, since
// the later steps still read them.
void IntelligentCullingService::finishPass(const Pass& pass, CullingEnded& ended)
{
    // Taken once at the start, so that the summary, the saved result and the reports agree on
    // whether the pass was cancelled.
    const bool wasCancelled = m_cancellationRequested || pass.taskCancelled();
    const bool whole = pass.scope.isWholeCatalogue();
    assign(m_isAnalyzing, false);
    assign(m_currentChunkCount, int64_t(0));
    assign(m_isCancelling, false);
    assign(m_phase, CullingPhase::idle);
    assign(m_currentAnalysisJobID, std::optional<int64_t>{});
    m_currentScope.reset();
    assign(m_forceSimilarGroupingBackstopRequested, false);

    std::optional<std::string> failureMessage, failureStage;
    // A write failure takes precedence over failed grouping, so only one message and one stage are
    // passed on.
    if (m_currentRunWriteFailure) {
        failureMessage = m_currentRunWriteFailure->diagnostic;
        failureStage = m_currentRunWriteFailure->stage;
    } else if (m_currentRunGroupingFailed) {
        failureMessage = "Similar-photo grouping could not be verified. Its recovery work remains pending.";
        failureStage = "grouping";
    }
    // The suppression holds for a single pass: the flag is used up here, and the previous summary
    // is removed instead of being left standing.
    if (!m_suppressNextSummary) {
        // A resume at the next launch is announced only for a whole-catalogue pass with a failure
        // message. The stack count includes stacks written by the checkpoint runs.
        assign(m_lastSummary, std::optional(FocusAnalysisSummary{
                                  .analyzedCount = m_analyzedCount,
                                  .skippedCount = m_skippedCount,
                                  .failedCount = m_failedCount,
                                  .totalCandidateCount = m_totalCandidateCount,
                                  .lastUpdatedCount = m_lastUpdatedCount,
                                  .wasCancelled = wasCancelled,
                                  .failureMessage = failureMessage,
                                  .willResumeAtNextLaunch = failureMessage.has_value() && whole,
                                  .failureStage = failureStage,
                                  .similarSetAsideCount = m_currentRunSimilarSetAside,
                                  .similarStackCount = int64_t(m_currentRunStacks.size())}));
    } else {
        assign(m_lastSummary, std::optional<FocusAnalysisSummary>{});
        assign(m_suppressNextSummary, false);
    }
    ended = CullingEnded{.wholeCatalog = whole,
                         .analyzed = m_analyzedCount,
                         .skipped = m_skippedCount,
                         .failed = m_failedCount,
                         .total = m_totalCandidateCount,
                         .cancelled = wasCancelled,
                         .failureStage = failureStage,
                         .afterEditorSave = pass.debt.has_value(),
                         .detail = failureMessage,
                         .similarSetAside = m_currentRunSimilarSetAside};
    if (whole && m_services.savedResults) {
        using Ending = ProcessingStatusSavedResults::Ending;
        // Cancellation outranks failure, so a cancelled pass with a write failure is recorded as
        // stopped. An owed vision retry counts as a problem even though it gives the summary no
        // failure message.
        const Ending ending = wasCancelled ? Ending::stopped
            : (!m_currentRunWriteFailure && !m_currentRunGroupingFailed && !m_currentRunOwesVisionRetry)
            ? Ending::finished
            : Ending::problem;
        m_services.savedResults->record(ProcessingStatusWording::IdleStep::culling, ending, m_totalCandidateCount,
                                        m_analyzedCount, m_skippedCount, m_failedCount, 0);
    }
    emit intelligentCullingDidComplete();

    const bool followUp = m_followUpWholeCataloguePending;
    if (followUp) {
        // The request is used up even when no pass is started below, which is the case during
        // termination or after a write failure.
        assign(m_followUpWholeCataloguePending, false);
        if (!m_terminationIntentActive && !m_isTerminating && !m_currentRunWriteFailure) {
            // A stop accepted before the timer fires raises the count, say from 3 to 4, and the
            // queued start is then dropped.
            const uint64_t snapshot = m_acceptedStopCount;
            QPointer<IntelligentCullingService> weak(this);
            // Waits for the event loop, so the new pass starts after endPass has cleared
            // m_taskRunning and not from within this function.
            QTimer::singleShot(0, this, [weak, snapshot] {
                if (weak && weak->m_acceptedStopCount == snapshot)
                    weak->start(FocusAnalysisScope::wholeCatalogue());
            });
        }
    }
    // A whole-catalogue pass makes a report here in every case, other scopes only after a
    // cancellation or with a follow-up pending. If the summary was suppressed, m_lastSummary is
    // empty and even a failed pass gets the general last text.
    if (whole) {
        if (wasCancelled)
            reportToSavedScanTickets("Culling was paused.");
        else if (m_lastSummary && m_lastSummary->failureMessage)
            reportToSavedScanTickets(*m_lastSummary->failureMessage);
        else
            reportToSavedScanTickets("Culling did not finish verification.");
    } else if (wasCancelled) {
        reportToSavedScanTickets("Culling was paused.");
    } else if (followUp) {
        reportToSavedScanTickets("Culling did not finish verification.");
    }

    // The debt is settled only by a run without gaps whose generation is still pending: 12
    // analysed of 12 will do, 11 analysed and 1 skipped will not. The early return leaves the
    // owed-pass preference to the settling function.
    if (pass.debt && !wasCancelled && !m_currentRunWriteFailure && !m_currentRunGroupingFailed && m_failedCount == 0
        && m_skippedCount == 0 && m_analyzedCount == m_totalCandidateCount
        && m_pendingDebtGenerations.contains(pass.debt->generation)) {
        settlePostSaveAnalysisDebt(*pass.debt, followUp);
        return;
    }
    // A cancelled pass proves nothing, and a pending follow-up means more work was asked for, so
    // the owed pass stays recorded.
    if (followUp || wasCancelled)
        return;
    // The owed pass is cleared only by a complete, verified whole-catalogue pass that owes nothing
    // else; until then the launch sequence runs it again.
    if (!m_currentRunWriteFailure && !m_currentRunGroupingFailed && !m_currentRunOwesVisionRetry && pass.repairComplete
        && whole && m_analyzedCount + m_skippedCount + m_failedCount == m_totalCandidateCount
        && m_pendingDebtGenerations.empty() && m_fileImportCullingAdmissions == pass.admissionsAtStart) {
        // Reached only with no debt generation pending, so starting the numbers again from zero
        // cannot collide with one still waiting.
        setPreference(kPassPendingKey, false);
        assign(m_debtGeneration, uint64_t(0));
        assign(m_debtMayClear, false);
    }
}

// MARK: similar-photo grouping

QCoro::Task<IntelligentCullingService::SimilarPhotoRunOutcome> IntelligentCullingService::runSimilarGrouping(
    FocusAnalysisScope scope, bool missingNeighborhoodOnly, std::optional<CullingPhase> restorePhase)
{
    // Serves both the final grouping and the checkpoints during analysis. It marks grouping as
    // owed, runs the runner under a token of its own, then decides whether the result is verified
    // and may clear the mark.
    QPointer self(this);
    assign(m_phase, CullingPhase::groupingSimilarPhotos);
    resetSimilarGroupingProgress();
    m_services.groupingLedger->take();
    // Lowered before the run, so that a request arriving while the runner works is noticed
    // afterwards and keeps the backstop pending.
    assign(m_groupingBackstopRequestedDuringPass, false);
    // The old value must be read before it is overwritten, as it decides below who may clear the
    // preference. Setting it before the work starts keeps grouping owed if the application ends
    // part way.
    const bool wasPending = preference(kBackstopPendingKey);
    setPreference(kBackstopPendingKey, true);
    // Read before the await: a scan that starts waiting during the run did not influence how the
    // run was made, so it must not turn the result into fresh proof.
    const bool hadSavedScanCompletions = !m_savedScanCompletions.empty();

    // A token of its own lets grouping be cancelled without cancelling the pass, while the
    // observer passes a cancellation of the pass on to it.
    auto grouping = std::make_shared<AdmissionCancellationToken>();
    m_similarCancellation = grouping;
    assign(m_similarRunning, true);
    auto pass = m_passCancellation;
    const auto passObservation =
        pass ? pass->observe([grouping] { grouping->cancel(); }) : std::optional<uint64_t>{};
    // Without a registered observer a cancellation of the pass would never arrive here, so
    // grouping is cancelled straight away.
    if (pass && !passObservation)
        grouping->cancel();
    SimilarPhotoRunRequest request;
    if (!scope.isWholeCatalogue())
        request.ids = scope.ids;
    request.focusAlgorithm = kFocusAlgorithmVersion;
    request.similarAlgorithm = kSimilarGroupingIdentifier;
    request.missingNeighborhoodOnly = missingNeighborhoodOnly;
    // Saved scans wait for proof from this run, so earlier checkpoints are not relied on while any
    // are waiting.
    request.ignoreCheckpoints = hadSavedScanCompletions;
    request.cancellation = grouping;
    request.ledger = m_services.groupingLedger;
    QPointer<IntelligentCullingService> weak(this);
    request.progress = [weak](SimilarPhotoRunnerProgress progress) -> QCoro::Task<void> {
        if (weak)
            weak->applySimilarRunnerProgress(progress);
        return nothing();
    };
    const SimilarPhotoRunnerResult result = co_await m_services.similarRunner(std::move(request));
    // Done before self is tested, as it needs only local variables: the pass token can outlive the
    // service and would otherwise keep the observer.
    if (pass && passObservation)
        pass->removeObserver(*passObservation);
    if (!self)
        co_return SimilarPhotoRunOutcome{};
    // Cleared only if it is still this run's token, so that one stored by another run stays
    // reachable for cancelling.
    if (m_similarCancellation == grouping)
        m_similarCancellation.reset();
    // Written stacks stand even when the run stopped part way: they show in the gallery.
    m_currentRunStacks.insert(result.stacks.begin(), result.stacks.end());
    assign(m_similarRunning, false);
    notifySimilarStacksChanged();
    // The runner's word is not enough: a stop seen by either token or by the service's flag makes
    // the result unverified, even if the runner finished just before.
    const bool verified = result.verified && !grouping->isCancelled() && !(pass && pass->isCancelled())
        && !m_cancellationRequested;
    // A mark set by this run alone is removed by any verified run. An older mark needs a full
    // whole-catalogue run, so a verified checkpoint, which covers missing neighbourhoods only,
    // leaves it in place.
    if (verified && !m_groupingBackstopRequestedDuringPass) {
        if (!wasPending)
            setPreference(kBackstopPendingKey, false);
        else if (scope.isWholeCatalogue() && !missingNeighborhoodOnly)
            setPreference(kBackstopPendingKey, false);
    }
    // Checkpoints return to their former phase, unless a stop was requested meanwhile; then
    // cancelling must stay visible.
    if (restorePhase)
        assign(m_phase, m_cancellationRequested ? CullingPhase::cancelling : *restorePhase);
    // The set-aside count is reported as zero for an unverified run, so it never reaches the
    // summary as a final figure.
    co_return SimilarPhotoRunOutcome{.written = result.written,
                                     .verified = verified,
                                     .freshProof = hadSavedScanCompletions,
                                     .setAside = verified ? result.setAside : 0};
}

QCoro::Task<void> IntelligentCullingService::runSimilarGroupingCheckpointIfDue(int64_t analyzedCount,
                                                                               FocusAnalysisScope scope)
{
    if (m_cancellationRequested || analyzedCount < m_nextSimilarGroupingCheckpoint)
        co_return;
    // Moves the mark beyond the current count, so several marks passed at once cause one run: with
    // a mark and step of 100, a count of 350 moves it to 400. This happens before the await, so a
    // further call with the same count returns early.
    while (m_nextSimilarGroupingCheckpoint <= analyzedCount)
        assign(m_nextSimilarGroupingCheckpoint, m_nextSimilarGroupingCheckpoint + kGroupingCheckpointStep);
    co_await runSimilarGrouping(std::move(scope), true, CullingPhase::analyzing);
}

void IntelligentCullingService::notifySimilarStacksChanged()
{
    // Count and time are stored before the signal, so that its receivers already find the new
    // values.
    assign(m_lastSimilarStackNotificationMemberCount, m_similar.groupMemberCount);
    assign(m_lastSimilarStackNotificationDate, std::chrono::system_clock::now());
    emit similarPhotoStacksDidChange();
}

// Records a progress sample after each interval until the token is cancelled. The wait comes
// first, so a pass shorter than kSampleInterval leaves no sample from this loop.
QCoro::Task<void> IntelligentCullingService::samplingLoop(std::string analysisRunId, int64_t runId,
                                                          std::shared_ptr<AdmissionCancellationToken> cancellation)
{
    QPointer self(this);
    while (!cancellation->isCancelled()) {
        // Slept in short steps, so that a cancelled sampler ends soon after.
        const auto wake = std::chrono::steady_clock::now() + kSampleInterval;
        // With steps of 250 milliseconds a cancelled loop ends after about a quarter of a second
        // instead of up to ten seconds. Only local variables are used while waiting, so the
        // service may disappear meanwhile.
        while (!cancellation->isCancelled() && std::chrono::steady_clock::now() < wake) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(std::chrono::milliseconds(250));
            co_await timer;
        }
        // Any of the three can have changed during the wait. The test of self has to stand before
        // m_services, which is a member of the service.
        if (cancellation->isCancelled() || !self || !m_services.operationLog)
            co_return;
        co_await m_services.operationLog->culling().recordCullingSample(runId, cullingSample(analysisRunId));
    }
}

}  // namespace ovelmere
