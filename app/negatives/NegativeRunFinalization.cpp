/*
 * Turns the inputs of an ended run into its reported results. finishRule decides the final
 * failure, and assembleCompletion builds the completion around that answer. tallyLine reads its
 * main counts from the same completion, so the terminal line and the reported numbers agree.
 * closingEvents works from the raw writer outcome instead. The functions only read their inputs,
 * so they can be called in whatever order suits the caller.
 */
#include "app/negatives/NegativeRunFinalization.h"

#include <cstdio>

namespace ovelmere::negatives {

// A finished job passes the run's own failure through unchanged, including no failure at all. An
// unfinished job always yields a failure, even when every photo was written.
std::optional<NegativeDetectionRunFailure> finishRule(const NegativeRunTallyInputs& inputs)
{
    if (inputs.jobFinished)
        return inputs.failure;
    const std::string m =
        "Unable to finalize the film-negative detection analysis job " + std::to_string(inputs.jobID) + " in the catalog.";
    if (inputs.failure) {
        // The earlier failure keeps its stage and reason code, because it came first and explains
        // the run. Only the diagnostic grows, on a copy, since the inputs are const.
        NegativeDetectionRunFailure extended = *inputs.failure;
        extended.diagnostic += " " + m;
        return extended;
    }
    return NegativeDetectionRunFailure{.stage = "job_finalize", .reasonCode = "analysis_job_finalize_failed", .diagnostic = m};
}

// Catalog rows that could not be read count as failed photos: 3 failed verdicts and 2 dropped rows
// give a failedCount of 5. Verdicts skipped as stale join the queued photos in
// waitingReindexCount, while those not queued are reported apart as unreadableVectorCount.
NegativeDetectionRunnerCompletion assembleCompletion(const NegativeRunTallyInputs& inputs)
{
    const NegativeWriterOutcome& o = inputs.outcome;
    // Designated initializers must follow the declaration order of the struct's fields, so a
    // reordering there has to be repeated here.
    return {.completeCount = o.completeCount,
            .unreadableCount = o.unreadableCount,
            .failedCount = o.failedCount + clampedCount(inputs.droppedRows),
            .detectedCount = o.detectedCount,
            .totalCandidateCount = inputs.total,
            .wasCancelled = inputs.wasCancelled,
            .failure = finishRule(inputs),
            .waitingReindexCount = o.skippedStaleCount + clampedCount(inputs.queued),
            .unreadableVectorCount = clampedCount(inputs.notQueued)};
}

// Events come out in a fixed order, and a condition with a zero count adds none, so a run without
// such problems returns an empty list.
std::vector<OperationLogEvent> closingEvents(const NegativeRunTallyInputs& inputs)
{
    const NegativeWriterOutcome& o = inputs.outcome;
    std::vector<OperationLogEvent> events;
    const auto add = [&](std::string code, std::string message) {
        events.push_back({.severity = OperationLogSeverity::warning,
                          .reasonCode = std::move(code),
                          .message = std::move(message),
                          .readsFileFacts = true});
    };
    if (o.unreadableCount >= 1)
        add("negative_detection_no_thumbnail",
            std::to_string(o.unreadableCount) +
                " photo(s) had no usable cached thumbnail, so they were not checked. Film-negative detection reads "
                "only the thumbnail cache, never the original files; they will be checked again on a later run once "
                "their thumbnails exist.");
    // The condition looks at detector errors and timeouts, not at failedCount, so dropped rows do
    // not trigger this event; they have their own below.
    if (o.detectorErrorCount >= 1 || o.timeoutCount >= 1) {
        std::string message = std::to_string(o.detectorErrorCount + o.timeoutCount) +
                               " photo(s) could not be checked and were recorded as failed; a later run tries them again.";
        if (o.timeoutCount >= 1) {
            char limit[32];
            // Rounds to whole seconds, so 60.0 prints as "60". The size argument keeps a longer
            // number within the buffer.
            std::snprintf(limit, sizeof limit, "%.0f", inputs.deadlineSeconds);
            message += " " + std::to_string(o.timeoutCount) + " exceeded the " + limit + " s per-photo limit.";
        }
        if (o.firstDetectorError)
            message += " First detector error: " + *o.firstDetectorError;
        add("negative_detection_failed_photos", std::move(message));
    }
    if (inputs.droppedRows != 0)
        add("negative_detection_rows_unreadable",
            std::to_string(inputs.droppedRows) +
                " catalog record(s) in the list of photos to check could not be read, so they were counted as failed. "
                "Nothing was deleted.");
    return events;
}

// Completion counts and raw outcome counts are mixed here: failed includes the dropped rows, while
// timeouts and detectorErrors come straight from the writer.
std::string tallyLine(const NegativeRunTallyInputs& inputs)
{
    const NegativeDetectionRunnerCompletion c = assembleCompletion(inputs);
    const NegativeWriterOutcome& o = inputs.outcome;
    const NegativeDetectionTimings& t = inputs.timings;
    const auto n = [](auto value) { return std::to_string(value); };
    // processed is the sum of the three end states: 10 complete, 2 unreadable and 5 failed give
    // 17. The 64 after flushEvery is literal text and has to be changed together with
    // kNegativeWriterBatchSize.
    std::string line = "[negative tally] job " + n(inputs.jobID) + " (negative_detection): processed=" +
                       n(c.completeCount + c.unreadableCount + c.failedCount) + " complete=" + n(c.completeCount) +
                       " unreadable=" + n(c.unreadableCount) + " failed=" + n(c.failedCount) +
                       " detected=" + n(c.detectedCount) + " timeouts=" + n(o.timeoutCount) +
                       " detectorErrors=" + n(o.detectorErrorCount) + " keywordsAdded=" + n(o.keywordsAdded) +
                       " keywordsRetracted=" + n(o.keywordsRetracted) + " rollAdopted=" + n(o.rollAdoptedCount) +
                       " rollReleased=" + n(o.rollReleasedCount) + " writebackWarnings=" + n(o.writebackWarningCount) +
                       " maxAdmissionWait=" + oneDecimal(inputs.longestAdmissionWait) + "s lanes=" + n(inputs.lanesUsed) +
                       " peakSimultaneous=" + n(inputs.peakSimultaneous) + " flushEvery=64 writerWait=" +
                       oneDecimal(inputs.writerWaitSeconds) + "s flushBacklogMax=" + n(inputs.maxPending) +
                       " wall=" + oneDecimal(inputs.wallSeconds) + "s decode[" + t.decode.summaryText() +
                       "] analyze[" + t.analyze.summaryText() + "] pageAnalysis[" + inputs.pageStatistics.summaryText() +
                       "] resultBuild[" + o.timings.resultBuild.summaryText() + "] writeback/call[" +
                       o.timings.writeback.summaryText() + "] mainHopsPerFlush[" + o.timings.mainHops.summaryText() +
                       "] mainHopCount=" + n(o.timings.mainHopCount) + " pageFetch[" + t.pageFetch.summaryText() +
                       "] probe[" + t.probeFetch.summaryText() + "] unscorableMarked=" + n(inputs.queued) +
                       " unscorableUnmarked=" + n(inputs.notQueued) + " skippedStale=" + n(o.skippedStaleCount) +
                       " count[" + t.countQuery.summaryText() + "] " + inputs.contention.text();
    if (inputs.wasCancelled)
        line += " [cancelled]";
    // Tests the failure after the finish rule, so a job left unfinished is marked too. A cancelled
    // run can carry both marks.
    if (c.failure)
        line += " [failed]";
    return line;
}

}  // namespace ovelmere::negatives
