/*
 * Moves verdicts from the stream into the catalogue in batches and keeps the pass's counts.
 * runNegativeWriter takes items in sending order and passes one outcome from batch to batch, so
 * counts and the first failure accumulate without shared state. What others need to see goes
 * through the channel, under its lock: written counts, stop and pause flags, and the pending
 * number. Each batch lowers pending as its last step, after its counts and flags are in place.
 * Once a batch has failed, later ones are only released.
 */
#include "app/negatives/NegativeVerdictWriter.h"

#include <set>
#include <utility>

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere::negatives {
namespace {

// The count is that of the items taken from the stream, including those without a draft, so that
// pending returns to what it was before they were added.
void release(NegativeWritebackChannel& channel, size_t count)
{
    std::lock_guard guard(channel.lock);
    channel.pending -= static_cast<int64_t>(count);
}

// Detector version and run id come from the context, so all rows of a pass carry the same ones.
coreapi::NegativeDetectionResult resultOf(const NegativeDetectionDraft& draft, const NegativeWriterContext& context)
{
    coreapi::NegativeDetectionResult result;
    result.id = draft.id;
    result.detectorVersion = context.detectorVersion;
    result.analysisRunId = context.analysisRunID;
    result.status = draft.status;
    result.negativeConfidence = draft.confidence;
    result.negativeKind = draft.kind;
    result.signalsJson = draft.signalsJSON;
    result.autoKeywords = draft.keywords;
    result.requiresCurrentVector = true;
    return result;
}

// The failure a batch answer carries, if any: a named failure, or nothing written at all.
std::optional<NegativeDetectionRunFailure> batchFailure(const coreapi::NegativeDetectionWritebackResult& answer,
                                                        size_t sent, const std::optional<std::string>& firstPath)
{
    const std::string n = std::to_string(sent);
    // Either field alone marks a failure. A stage "x" is reported as "writeback_x", and a missing
    // one as "writeback_unknown".
    if (answer.failureStage || answer.failedReason) {
        const std::string stage = answer.failureStage.value_or("unknown");
        return NegativeDetectionRunFailure{
            .stage = "writeback_" + stage,
            .reasonCode = "negative_detection_writeback_failed",
            .diagnostic = "The catalog could not record " + n + " film-negative verdicts [stage=" + stage + "]: " +
                          answer.failedReason.value_or(
                              "Film-negative writeback returned a failure stage without a diagnostic."),
            .sourceFilePath = firstPath};
    }
    // Zero updated rows are acceptable only when the stale skips account for the whole batch. With
    // 64 sent and 0 updated, 64 stale ids pass, but 63 make the run fail, because at least one
    // verdict vanished without a reason. An empty batch passes, since 0 is not less than 0.
    if (answer.updated == 0 && answer.skippedStaleIds.size() < sent) {
        std::string diagnostic =
            n + " film-negative verdicts updated 0 catalog rows; stopping instead of re-processing the same photos.";
        if (!answer.warnings.empty()) {
            diagnostic += " Catalog said: ";
            for (size_t i = 0; i < answer.warnings.size(); ++i)
                diagnostic += (i ? " | " : "") + answer.warnings[i];
        }
        return NegativeDetectionRunFailure{.stage = "writeback",
                                           .reasonCode = "negative_detection_writeback_failed",
                                           .diagnostic = std::move(diagnostic),
                                           .sourceFilePath = firstPath};
    }
    return std::nullopt;
}

}  // namespace

void NegativeWriterStream::send(NegativeWriterItem item)
{
    m_items.push_back(std::move(item));
    m_waker.wake();
}

// Items already queued are still written, because the writer looks at this flag only when the
// stream is empty.
void NegativeWriterStream::finish()
{
    m_finished = true;
    m_waker.wake();
}

// Call only after hasItem answered true; front on an empty deque is undefined.
NegativeWriterItem NegativeWriterStream::take()
{
    NegativeWriterItem item = std::move(m_items.front());
    m_items.pop_front();
    return item;
}

QCoro::Task<bool> jobCancelRequested(int64_t jobID)
{
    const std::vector<coreapi::AnalysisJob> jobs = co_await coreapi::activeAnalysisJobs();
    for (const coreapi::AnalysisJob& job : jobs)
        if (job.id == jobID)
            co_return job.cancelRequested;
    co_return false;
}

// The drain is shared with the queued item, so it lives until both sides are done. If the writer
// wakes it before the wait begins, the waker keeps that wake. A writer task must still be reading
// the stream, otherwise this never returns.
QCoro::Task<void> drainWriter(NegativeWriterStream* stream)
{
    auto drain = std::make_shared<NegativeWriterDrain>();
    stream->send({.drainDone = drain});
    co_await drain->waker.wait();
}

// The stream is held by pointer and must outlive the task.
QCoro::Task<NegativeWriterOutcome> runNegativeWriter(NegativeWriterStream* stream, NegativeWriterContext context)
{
    NegativeWriterOutcome outcome;
    std::vector<NegativeWriterItem> batch;
    for (;;) {
        if (!stream->hasItem()) {
            if (stream->isFinished())
                break;
            // A wake may belong to an item that was already taken, so the loop checks the stream
            // again instead of assuming there is one.
            co_await stream->changed();
            continue;
        }
        NegativeWriterItem item = stream->take();
        if (item.drainDone) {
            // Writes a partly filled batch, possibly an empty one, before waking the sender.
            // std::exchange leaves an empty vector behind for the next items, which a plain move
            // would not promise.
            outcome = co_await writeVerdictBatch(std::exchange(batch, {}), std::move(outcome), context);
            item.drainDone->waker.wake();
            continue;
        }
        batch.push_back(std::move(item));
        // With 150 verdicts and no drain, two batches of 64 are written here and the remaining 22
        // after the loop.
        if (batch.size() >= kNegativeWriterBatchSize)
            outcome = co_await writeVerdictBatch(std::exchange(batch, {}), std::move(outcome), context);
    }
    outcome = co_await writeVerdictBatch(std::move(batch), std::move(outcome), context);
    co_return outcome;
}

// The parameters are taken by value because they live in the coroutine frame and stay valid across
// every co_await. The order of the steps matters: breadcrumb, catalogue write, warnings, failure
// check, counts, progress, then the cancel and pause checks. Every return that has items releases
// them.
QCoro::Task<NegativeWriterOutcome> writeVerdictBatch(std::vector<NegativeWriterItem> items,
                                                     NegativeWriterOutcome outcome, NegativeWriterContext context)
{
    if (items.empty())
        co_return outcome;
    NegativeWritebackChannel& channel = *context.channel;
    if (outcome.failure) {
        release(channel, items.size());
        co_return outcome;
    }
    NegativeDetectionTimings& timings = outcome.timings;
    // Sums the milliseconds of the separate steps, so that mainHops gets one sample per batch
    // while mainHopCount counts each step.
    double hops = 0;

    std::optional<int64_t> oldestID;
    std::optional<std::string> oldestPath;
    {
        // The values are copied out so that the lock is free before the next co_await; holding it
        // during a suspension would block whoever else needs the channel.
        std::lock_guard guard(channel.lock);
        oldestID = channel.oldestID;
        oldestPath = channel.oldestPath;
    }
    if (oldestID && oldestPath) {
        const uint64_t start = uptimeNanoseconds();
        co_await coreapi::updateAnalysisJobBreadcrumb(context.jobID, oldestID, oldestPath, false);
        hops += millisecondsSince(start);
        ++timings.mainHopCount;
    }

    const uint64_t buildStart = uptimeNanoseconds();
    std::vector<NegativeDetectionDraft> drafts;
    std::vector<coreapi::NegativeDetectionResult> results;
    std::optional<std::string> firstPath;
    for (const NegativeWriterItem& item : items) {
        // The first item with a path supplies the file named in a failure, even if that item has
        // no draft.
        if (!firstPath && item.filePath)
            firstPath = item.filePath;
        if (!item.draft)
            continue;
        // The draft is kept beside its result because the results are moved into the write call,
        // and the counting below needs status, keywords and errors.
        drafts.push_back(*item.draft);
        results.push_back(resultOf(*item.draft, context));
    }
    const double buildMs = millisecondsSince(buildStart);
    timings.resultBuild.add(buildMs);
    hops += buildMs;
    ++timings.mainHopCount;

    const uint64_t writeStart = uptimeNanoseconds();
    coreapi::NegativeDetectionWritebackResult answer;
    if (context.writeResults)
        answer = co_await context.writeResults(std::move(results));
    else
        answer = co_await coreapi::updateNegativeDetectionResults(std::move(results));
    const double writeMs = millisecondsSince(writeStart);
    timings.writeback.add(writeMs);
    hops += writeMs;
    ++timings.mainHopCount;

    // Warnings are logged before the failure check, so they reach the operation log even when the
    // batch then fails.
    if (!answer.warnings.empty()) {
        outcome.writebackWarningCount += static_cast<int64_t>(answer.warnings.size());
        std::vector<OperationLogEvent> events;
        for (const std::string& warning : answer.warnings) {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            const bool error = warning.rfind("negative_writeback_failed:", 0) == 0;
            events.push_back({.severity = error ? OperationLogSeverity::error : OperationLogSeverity::warning,
                              .reasonCode = error ? "negative_detection_writeback_failed"
                                                  : "negative_detection_writeback_warning",
                              .message = warning,
                              .readsFileFacts = true});
            if (context.hooks.print)
                context.hooks.print("[negative writeback] " + warning);
        }
        if (context.hooks.appendEvents)
            co_await context.hooks.appendEvents(context.operationLogRunID, std::move(events));
    }

    // Compares against the number of drafts, not of items, since only drafts were sent.
    if (std::optional<NegativeDetectionRunFailure> failure = batchFailure(answer, drafts.size(), firstPath)) {
        // Keeping the failure in the outcome is what makes later batches skip their writes. The
        // counts of this batch are not added.
        outcome.failure = std::move(failure);
        {
            std::lock_guard guard(channel.lock);
            channel.stop = true;
            channel.failed = true;
        }
        timings.mainHops.add(hops);
        release(channel, items.size());
        co_return outcome;
    }

    outcome.keywordsAdded += answer.keywordsAdded;
    outcome.keywordsRetracted += answer.keywordsRetracted;
    // A set makes an id that is reported twice count once, and speeds up the lookup for each
    // draft.
    const std::set<int64_t> stale(answer.skippedStaleIds.begin(), answer.skippedStaleIds.end());
    outcome.skippedStaleCount += static_cast<int64_t>(stale.size());
    // These cover this batch alone and go to the job progress call; the outcome holds the totals
    // of the pass.
    int64_t written = 0, complete = 0, unreadable = 0, failed = 0;
    for (const NegativeDetectionDraft& draft : drafts) {
        if (stale.contains(draft.id))
            continue;
        // Counts each draft that was not stale, whatever its status. 64 drafts with 4 stale ones
        // give 60.
        ++written;
        if (draft.status == "complete") {
            ++complete;
            // Detected means complete with at least one keyword, so detectedCount never grows
            // faster than completeCount.
            if (!draft.keywords.empty())
                ++outcome.detectedCount;
        } else if (draft.status == "unreadable") {
            ++unreadable;
        } else if (draft.status == "failed") {
            ++failed;
        }
        if (draft.timedOut)
            ++outcome.timeoutCount;
        if (draft.errorDescription) {
            ++outcome.detectorErrorCount;
            if (!outcome.firstDetectorError)
                outcome.firstDetectorError = draft.errorDescription;
        }
    }
    outcome.completeCount += complete;
    outcome.unreadableCount += unreadable;
    outcome.failedCount += failed;
    int64_t total = 0;
    {
        // The channel receives running totals by assignment, not increments, and the candidate
        // total is read under the same lock.
        std::lock_guard guard(channel.lock);
        channel.writtenComplete = outcome.completeCount;
        channel.writtenUnreadable = outcome.unreadableCount;
        channel.writtenFailed = outcome.failedCount;
        channel.writtenDetected = outcome.detectedCount;
        total = channel.total;
    }

    const uint64_t progressStart = uptimeNanoseconds();
    // A negative total is raised to 0 before the cast, because -1 would turn into a huge unsigned
    // number.
    co_await coreapi::updateAnalysisJobProgress(context.jobID, static_cast<uint64_t>(written),
                                                static_cast<uint64_t>(complete), static_cast<uint64_t>(unreadable),
                                                static_cast<uint64_t>(failed), answer.updated,
                                                static_cast<uint64_t>(std::max<int64_t>(total, 0)));
    hops += millisecondsSince(progressStart);
    ++timings.mainHopCount;

    const uint64_t publishStart = uptimeNanoseconds();
    if (context.hooks.progress)
        context.hooks.progress(channel.progressSnapshot());
    hops += millisecondsSince(publishStart);
    ++timings.mainHopCount;

    // The film-roll step reads no frames here: its outcome is always the empty one.

    bool stop = false;
    {
        // Read again at this point because stop may have been set while the calls above were
        // suspended. A pass that is already stopping needs neither the cancel query nor the pause
        // check.
        std::lock_guard guard(channel.lock);
        stop = channel.stop;
    }
    if (!stop) {
        const uint64_t cancelStart = uptimeNanoseconds();
        const bool cancelAsked = co_await jobCancelRequested(context.jobID);
        hops += millisecondsSince(cancelStart);
        ++timings.mainHopCount;
        if (cancelAsked) {
            std::lock_guard guard(channel.lock);
            channel.stop = true;
            channel.cancelAsked = true;
        } else {
            const uint64_t idleStart = uptimeNanoseconds();
            // Priority is re-applied before asking what blocks the pass, so the answer reflects
            // the state after that.
            if (context.userInitiated && context.hooks.pauseAutomaticIndexBuilds)
                context.hooks.pauseAutomaticIndexBuilds();
            const std::optional<std::string> wording =
                context.hooks.blockingPassWording
                    ? context.hooks.blockingPassWording(context.userInitiated ? BlockingPassMode::userRun
                                                                              : BlockingPassMode::automatic)
                    : std::nullopt;
            {
                std::lock_guard guard(channel.lock);
                if (wording) {
                    // The first pause reason is kept; a later blocker does not replace it.
                    if (!channel.pause)
                        channel.pause = wording;
                } else {
                    // Records when a check last found nothing in the way; a blocked check leaves
                    // the earlier time standing.
                    channel.idleCheck = uptimeNanoseconds();
                }
            }
            hops += millisecondsSince(idleStart);
            ++timings.mainHopCount;
        }
    }
    timings.mainHops.add(hops);
    // Comes last so that whoever sees pending fall also finds this batch's counts and its stop or
    // pause flags.
    release(channel, items.size());
    co_return outcome;
}

}  // namespace ovelmere::negatives
