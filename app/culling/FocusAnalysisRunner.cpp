#include "app/culling/FocusAnalysisRunner.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include "app/culling/FocusWorkSetFailureReport.h"
#include "app/culling/VisionAvailability.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/operationlog/ledgers/ProcessingLog.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

namespace ovelmere::FocusAnalysisRunner {

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr size_t kSkipEventBatch = 200;

int64_t capped(uint64_t value)
{
    return value > uint64_t(kInt64Max) ? kInt64Max : int64_t(value);
}

int64_t addCapped(int64_t a, int64_t b)
{
    if (b > 0 && a > kInt64Max - b)
        return kInt64Max;
    return a + b;
}

std::string oneDecimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

struct RunState {
    FocusRunnerInput input{};
    FocusRunTallies tallies{};
    std::optional<FocusAnalysisWriteFailure> writeFailure{};
    uint64_t droppedRowsSeen = 0;
    std::vector<OperationLogEvent> pendingSkipEvents{};
    bool stoppedByCancellation = false;

    bool cancelled() const { return input.cancellation && input.cancellation->isCancelled(); }
    QCoro::Task<void> append(std::vector<OperationLogEvent> events)
    {
        if (input.appendEvents && input.logRunId && !events.empty())
            co_await input.appendEvents(std::move(events), input.logRunId);
    }
    FocusRunProgress progressValue(int64_t currentChunk) const
    {
        return {tallies.completed, tallies.skipped, tallies.failed, tallies.updated, tallies.total, currentChunk};
    }
};

QCoro::Task<uint64_t> remainingFocusCandidateCount(std::optional<std::vector<int64_t>> ids, std::string attempt)
{
    if (ids)
        co_return co_await coreapi::focusAnalysisCandidateCountForIds(*ids, kFocusAlgorithmVersion, attempt);
    co_return co_await coreapi::focusAnalysisCandidateCount(kFocusAlgorithmVersion, attempt);
}

QCoro::Task<coreapi::FocusAnalysisCandidatePage> candidatePage(std::optional<std::vector<int64_t>> ids, int32_t size,
                                                               std::string attempt)
{
    const uint32_t limit = uint32_t(std::max(size, 1));
    if (ids)
        co_return co_await coreapi::focusAnalysisCandidatePageForIds(*ids, limit, kFocusAlgorithmVersion, attempt);
    co_return co_await coreapi::focusAnalysisCandidatePage(limit, kFocusAlgorithmVersion, attempt);
}

QCoro::Task<bool> analysisJobCancelRequested(int64_t jobID)
{
    const std::vector<coreapi::AnalysisJob> jobs = co_await coreapi::activeAnalysisJobs();
    for (const auto& job : jobs)
        if (job.id == jobID)
            co_return job.cancelRequested;
    co_return false;
}

std::optional<std::string> pathOf(const std::vector<coreapi::FocusAnalysisCandidate>& chunk, std::optional<int64_t> id)
{
    if (!id)
        return std::nullopt;
    for (const auto& candidate : chunk)
        if (candidate.id == *id)
            return candidate.filePath;
    return std::nullopt;
}

QCoro::Task<std::optional<std::vector<SkippedThumbnailState>>> runCacheCheck(std::vector<std::string> paths)
{
    auto running = QtConcurrent::run(&blockingMetadataQueue(), [paths] {
        return std::optional<std::vector<SkippedThumbnailState>>(thumbnailCacheStates(paths));
    });
    co_return co_await running;
}

// The cache check, withdrawn at once when the pass is cancelled: it counts as admitted only
// once it has answered, so the token ends the wait while it runs.
QCoro::Task<std::optional<std::vector<SkippedThumbnailState>>> runWithdrawableCacheCheck(
    std::vector<std::string> paths, std::shared_ptr<AdmissionCancellationToken> passCancellation, double seconds)
{
    using States = std::vector<SkippedThumbnailState>;
    std::function<QCoro::Task<std::optional<States>>(std::function<bool()>)> check =
        [paths](std::function<bool()> admit) -> QCoro::Task<std::optional<States>> {
            std::optional<States> states = co_await runCacheCheck(paths);
            if (!admit())
                co_return std::nullopt;
            co_return states;
        };
    const AdmissionRun<States> run = co_await runWithAdmissionDeadline<States>(
        seconds, std::move(passCancellation), {}, std::move(check), [] { return States{}; });
    if (run.outcome != AdmissionOutcome::completed)
        co_return std::nullopt;
    co_return run.value;
}

// Waits at most `seconds` for the cache check, counted from the start, and no longer than the
// pass runs uncancelled; none when it did not finish in time, was withdrawn, or answered for
// another number of paths. A late answer is dropped.
QCoro::Task<std::optional<std::vector<SkippedThumbnailState>>> diagnoseSkippedThumbnails(
    std::vector<std::string> paths, std::shared_ptr<AdmissionCancellationToken> passCancellation, double seconds)
{
    using States = std::vector<SkippedThumbnailState>;
    if (passCancellation->isCancelled())
        co_return std::nullopt;
    std::function<QCoro::Task<std::optional<States>>(std::function<bool()>)> check =
        [paths, passCancellation, seconds](std::function<bool()> admit) {
            admit();  // the limit covers the whole check, its wait for the queue included
            return runWithdrawableCacheCheck(paths, passCancellation, seconds);
        };
    std::function<States()> late = [] { return States{}; };
    const AdmissionRun<States> run =
        co_await runWithAdmissionDeadline<States>(seconds, nullptr, {}, std::move(check), std::move(late));
    if (run.outcome != AdmissionOutcome::completed || !run.value || run.value->size() != paths.size()
        || passCancellation->isCancelled())
        co_return std::nullopt;
    co_return run.value;
}

QCoro::Task<void> diagnoseSkipped(std::shared_ptr<RunState> state, std::vector<coreapi::FocusAnalysisCandidate> chunk,
                                  std::vector<FocusAnalysisDraft> drafts)
{
    std::vector<std::string> paths;
    for (const auto& draft : drafts) {
        if (draft.status == "complete" || draft.status == "failed")
            continue;
        if (auto path = pathOf(chunk, draft.id))
            paths.push_back(*path);
    }
    if (paths.empty())
        co_return;
    const std::vector<std::string> kept = state->tallies.skipListing.admit(paths);
    if (kept.empty())
        co_return;
    std::vector<SkippedThumbnailState> states(kept.size(), SkippedThumbnailState::notChecked);
    if (state->tallies.unfinishedCacheChecks <= 2) {
        auto checked = co_await diagnoseSkippedThumbnails(kept, state->input.cancellation, state->input.cacheCheckSeconds);
        if (checked)
            states = std::move(*checked);
        else
            ++state->tallies.unfinishedCacheChecks;
    }
    for (size_t i = 0; i < kept.size(); ++i)
        state->pendingSkipEvents.push_back({.severity = OperationLogSeverity::warning,
                                            .filePath = kept[i],
                                            .reasonCode = skipReasonCode(states[i]),
                                            .message = skipMessage(states[i]),
                                            .readsFileFacts = false});
    if (state->pendingSkipEvents.size() >= kSkipEventBatch) {
        co_await state->append(std::move(state->pendingSkipEvents));
        state->pendingSkipEvents.clear();
    }
}

std::string warningBase(const std::string& code)
{
    if (code == "focus_writeback_chunk_retried")
        return "The catalog writeback for this photo could not be verified, so the chunk was rolled back and written "
               "again; the retry is what carried it.";
    if (code == "focus_writeback_count_anomaly")
        return "The catalog reported an impossible number of changed rows for a single-row update, but the catalog "
               "itself confirmed the write landed on exactly one row, so it was kept.";
    return "The catalog writeback reported a condition this version does not have wording for; the details follow "
           "verbatim.";
}

// The availability check after a written chunk; true when the run must stop.
bool visionAvailabilityStops(RunState& state, const std::vector<FocusAnalysisDraft>& drafts)
{
    FocusRunTallies& tallies = state.tallies;
    for (const auto& draft : drafts)
        if (draft.visionUnavailableRequestCount > 0)
            tallies.visionUnavailableImageIDs.push_back(draft.id);
    for (const auto& draft : drafts) {
        if (draft.visionDeferred)
            continue;
        if (draft.visionUnavailableRequestCount >= 1)
            tallies.consecutiveVisionUnavailable = addCapped(tallies.consecutiveVisionUnavailable, 1);
        else if (draft.status == "complete")
            tallies.consecutiveVisionUnavailable = 0;
    }
    if (tallies.consecutiveVisionUnavailable < kConsecutiveVisionStop)
        return false;
    state.writeFailure = FocusAnalysisWriteFailure{
        .stage = "vision_unavailable",
        .diagnostic = VisionAvailability::stopMessage(tallies.consecutiveVisionUnavailable,
                                                                         tallies.firstVisionError)};
    return true;
}

QCoro::Task<void> yieldOnce()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

// Writes one chunk; false when the run must end (a failure, or the pass was cancelled).
QCoro::Task<bool> writeChunk(std::shared_ptr<RunState> state, std::vector<coreapi::FocusAnalysisCandidate> chunk,
                             std::vector<FocusAnalysisDraft> drafts)
{
    FocusRunTallies& tallies = state->tallies;
    const coreapi::AnalysisJob& job = state->input.job;
    std::vector<coreapi::FocusAnalysisResult> results;
    results.reserve(drafts.size());
    for (const auto& draft : drafts)
        results.push_back(resultRecord(draft, job.analysisRunId));
    const coreapi::FocusAnalysisWritebackResult written = co_await coreapi::updateFocusAnalysisResults(results);

    const ChunkWriteback reading = readWriteback(written, results, chunk);
    tallies.chunkRetries = addCapped(tallies.chunkRetries, reading.chunkRetries);
    tallies.anomalies = addCapped(tallies.anomalies, reading.anomalies);
    co_await state->append(reading.warningEvents);
    if (reading.failure) {
        state->writeFailure = reading.failure;
        co_return false;
    }
    const int64_t processed = reading.processed, complete = reading.complete;
    const int64_t skipped = reading.skipped, failed = reading.failed;

    tallies.completed = addCapped(tallies.completed, complete);
    tallies.skipped = addCapped(tallies.skipped, skipped);
    tallies.failed = addCapped(tallies.failed, failed);
    constexpr uint64_t kUpdatedMax = std::numeric_limits<uint64_t>::max();
    tallies.updated = written.updated > kUpdatedMax - tallies.updated ? kUpdatedMax : tallies.updated + written.updated;
    if (state->input.logRunId)
        co_await diagnoseSkipped(state, chunk, drafts);
    for (const auto& result : results) {
        if (result.status != "complete")
            continue;
        ++tallies.analyzed;
        tallies.human += result.focusHumanScore.has_value();
        tallies.animal += result.focusAnimalScore.has_value();
        tallies.foreground += result.focusForegroundScore.has_value();
        tallies.saliency += result.focusSaliencyScore.has_value();
        tallies.pose += result.focusAnimalPoseScore.has_value();
        tallies.whole += result.focusWholeImageScore.has_value();
    }
    co_await coreapi::updateAnalysisJobProgress(job.id, uint64_t(processed), uint64_t(complete), uint64_t(skipped),
                                                uint64_t(failed), written.updated, uint64_t(std::max<int64_t>(tallies.total, 0)));
    if (state->input.progress)
        co_await state->input.progress(state->progressValue(0));
    if (state->input.groupingCheckpoint)
        co_await state->input.groupingCheckpoint(tallies.completed);
    if (visionAvailabilityStops(*state, drafts))
        co_return false;
    co_await yieldOnce();
    if (state->cancelled()) {
        state->stoppedByCancellation = true;
        co_return false;
    }
    co_return true;
}

QCoro::Task<FocusAnalysisRunnerCompletion> closeRun(std::shared_ptr<RunState> state, coreapi::DroppedRowReport before,
                                                    bool cancelledExit)
{
    FocusRunTallies& tallies = state->tallies;
    const coreapi::AnalysisJob& job = state->input.job;
    std::string status = "completed";
    std::optional<std::string> lastError;
    if (state->writeFailure) {
        status = "failed";
        lastError = state->writeFailure->diagnostic;
    } else if (cancelledExit || state->cancelled()) {
        status = "cancelled";
    }
    const bool wasCancelled = cancelledExit || state->cancelled();
    auto finishing = state->input.finishJob ? state->input.finishJob(job.id, status, lastError)
                                            : coreapi::finishAnalysisJob(job.id, status, lastError);
    const std::optional<coreapi::AnalysisJob> finished = co_await std::move(finishing);
    if (!finished) {
        const std::string sentence =
            "Unable to finalize Intelligent Culling analysis job " + std::to_string(job.id) + " in the catalog.";
        if (state->writeFailure)
            state->writeFailure->diagnostic += " " + sentence;
        else
            state->writeFailure = FocusAnalysisWriteFailure{.stage = "job_finalize", .diagnostic = sentence};
    }

    std::vector<OperationLogEvent> closing;
    if (tallies.visionUnavailableImages > 0 || tallies.visionDeferred >= 1) {
        printConsoleLine("[focus vision] unavailable images=" + std::to_string(tallies.visionUnavailableImages)
                         + " requests=" + std::to_string(tallies.visionUnavailableRequests)
                         + " deferred=" + std::to_string(tallies.visionDeferred));
        closing.push_back({.severity = OperationLogSeverity::warning,
                           .reasonCode = "focus_vision_unavailable",
                           .message = VisionAvailability::summaryMessage(
                               tallies.visionUnavailableImages, tallies.visionUnavailableRequests,
                               tallies.firstVisionError, tallies.visionDeferred),
                           .readsFileFacts = true});
    }
    const coreapi::DroppedRowReport after = co_await coreapi::dumpFailureCounters();
    const FailureCounterDelta delta = FocusWorkSetFailureReport::failureCounterDelta(
        before.siteNames, before.siteCounts, after.siteNames, after.siteCounts);
    if (state->droppedRowsSeen > 0 || delta.unreadRecordCount > 0 || delta.failedLookupCount > 0) {
        printConsoleLine("[focus census] workSetUnreadable=" + std::to_string(state->droppedRowsSeen) + " records="
                         + std::to_string(delta.unreadRecordCount) + " failedQueries="
                         + std::to_string(delta.failedLookupCount) + " sites=[" + delta.unreadRecordSites
                         + "] querySites=[" + delta.failedLookupSites + "]");
        closing.push_back({.severity = OperationLogSeverity::warning,
                           .reasonCode = "catalogue_rows_dropped",
                           .message = FocusWorkSetFailureReport::catalogueReadReport(state->droppedRowsSeen, delta),
                           .readsFileFacts = true});
    }
    co_await state->append(std::move(closing));
    std::vector<OperationLogEvent> skips = std::move(state->pendingSkipEvents);
    for (auto& event : tallies.skipListing.drain())
        skips.push_back(std::move(event));
    co_await state->append(std::move(skips));

    printConsoleLine("[focus tally] job " + std::to_string(job.id) + " (" + job.jobKind + "): analyzed="
                     + std::to_string(tallies.analyzed) + " human=" + std::to_string(tallies.human) + " animal="
                     + std::to_string(tallies.animal) + " foreground=" + std::to_string(tallies.foreground)
                     + " saliency=" + std::to_string(tallies.saliency) + " pose=" + std::to_string(tallies.pose)
                     + " whole=" + std::to_string(tallies.whole) + " maxAdmissionWait="
                     + oneDecimal(tallies.maxAdmissionWait) + "s visionUnavailable="
                     + std::to_string(tallies.visionUnavailableImages) + " visionDeferred="
                     + std::to_string(tallies.visionDeferred) + (wasCancelled ? " [cancelled]" : ""));
    printConsoleLine("[focus writeback] anomalies=" + std::to_string(tallies.anomalies)
                     + " chunkRetries=" + std::to_string(tallies.chunkRetries));
    co_return FocusAnalysisRunnerCompletion{.completedCount = tallies.completed,
                                            .skippedCount = tallies.skipped,
                                            .failedCount = tallies.failed,
                                            .updatedCount = tallies.updated,
                                            .totalCandidateCount = tallies.total,
                                            .wasCancelled = wasCancelled,
                                            .writeFailure = state->writeFailure,
                                            .visionUnavailableImageIDs = tallies.visionUnavailableImageIDs,
                                            .visionDeferredImageCount = tallies.visionDeferred};
}

}  // namespace

int laneCountFor(uint64_t physicalMemoryBytes, int activeProcessors)
{
    const int64_t memoryGiB = std::max<int64_t>(int64_t(physicalMemoryBytes >> 30), 1);
    const int processorLanes = activeProcessors > 2 ? activeProcessors - 2 : 1;
    return int(std::min<int64_t>(memoryGiB, processorLanes));
}

int focusAnalysisLaneCount()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const uint64_t memory = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return laneCountFor(memory, online > 0 ? int(online) : 1);
}

coreapi::FocusAnalysisResult resultRecord(const FocusAnalysisDraft& draft, const std::string& analysisRunId)
{
    coreapi::FocusAnalysisResult result;
    result.id = draft.id;
    result.focusScore = draft.focusScore;
    result.focusBasis = draft.focusBasis;
    result.algorithmVersion = draft.algorithmVersion;
    result.analysisRunId = analysisRunId;
    result.status = draft.status;
    result.focusHumanScore = draft.focusHumanScore;
    result.focusAnimalScore = draft.focusAnimalScore;
    result.focusForegroundScore = draft.focusForegroundScore;
    result.focusSaliencyScore = draft.focusSaliencyScore;
    result.focusAnimalPoseScore = draft.focusAnimalPoseScore;
    result.focusWholeImageScore = draft.focusWholeImageScore;
    const auto unsignedCount = [](std::optional<int32_t> value) -> std::optional<uint32_t> {
        if (!value)
            return std::nullopt;
        return uint32_t(std::max(*value, 0));
    };
    result.faceCount = unsignedCount(draft.faceCount);
    result.faceQualityBest = draft.faceQualityBest;
    result.faceQualityAverage = draft.faceQualityAverage;
    result.faceQualityMin = draft.faceQualityMin;
    result.faceEyesOpenCount = unsignedCount(draft.faceEyesOpenCount);
    result.faceBlinkRiskCount = unsignedCount(draft.faceBlinkRiskCount);
    result.autoKeywords = draft.autoKeywords;
    for (const auto& face : draft.faceObservations) {
        coreapi::FaceObservationResult record;
        record.faceIndex = face.faceIndex;
        record.boundingBoxX = face.boundingBoxX;
        record.boundingBoxY = face.boundingBoxY;
        record.boundingBoxWidth = face.boundingBoxWidth;
        record.boundingBoxHeight = face.boundingBoxHeight;
        record.detectionConfidence = face.detectionConfidence;
        record.faceCaptureQuality = face.faceCaptureQuality;
        record.faceFocusScore = face.faceFocusScore;
        record.leftEyeOpenScore = face.leftEyeOpenScore;
        record.rightEyeOpenScore = face.rightEyeOpenScore;
        record.eyesOpenScore = face.eyesOpenScore;
        record.blinkRiskScore = face.blinkRiskScore;
        record.leftEyeX = face.leftEyeX;
        record.leftEyeY = face.leftEyeY;
        record.rightEyeX = face.rightEyeX;
        record.rightEyeY = face.rightEyeY;
        record.noseX = face.noseX;
        record.noseY = face.noseY;
        record.mouthLeftX = face.mouthLeftX;
        record.mouthLeftY = face.mouthLeftY;
        record.mouthRightX = face.mouthRightX;
        record.mouthRightY = face.mouthRightY;
        result.faceObservations.push_back(std::move(record));
    }
    return result;
}

ChunkWriteback readWriteback(const coreapi::FocusAnalysisWritebackResult& written,
                             const std::vector<coreapi::FocusAnalysisResult>& results,
                             const std::vector<coreapi::FocusAnalysisCandidate>& chunk)
{
    ChunkWriteback reading;
    for (const auto& warning : written.warnings) {
        if (warning.reasonCode == "focus_writeback_chunk_retried")
            ++reading.chunkRetries;
        else
            ++reading.anomalies;
        printConsoleLine("[focus writeback] " + warning.reasonCode + " source=" + std::to_string(warning.sourceImageId)
                         + " target=" + std::to_string(warning.targetImageId) + " row_count="
                         + std::to_string(warning.rowCount) + " matching=" + std::to_string(warning.matchingRows)
                         + " distinct_rowids=" + std::to_string(warning.distinctRowids));
        reading.warningEvents.push_back({.severity = OperationLogSeverity::warning,
                                         .filePath = pathOf(chunk, warning.sourceImageId),
                                         .reasonCode = warning.reasonCode,
                                         .message = warningBase(warning.reasonCode) + " " + warning.detail,
                                         .readsFileFacts = true});
    }
    for (const auto& result : results) {
        if (result.status == "complete")
            ++reading.complete;
        else if (result.status == "failed")
            ++reading.failed;
    }
    reading.processed = int64_t(results.size());
    reading.skipped = std::max<int64_t>(reading.processed - reading.complete - reading.failed, 0);

    if (written.failureStage || written.failedReason) {
        const std::string stage = written.failureStage ? *written.failureStage : "unknown";
        std::string parts = "stage=" + stage;
        if (written.sourceImageId)
            parts += " source_image_id=" + std::to_string(*written.sourceImageId);
        if (written.targetImageId)
            parts += " target_image_id=" + std::to_string(*written.targetImageId);
        reading.failure = FocusAnalysisWriteFailure{
            .stage = stage,
            .diagnostic = "Focus-analysis writeback failed [" + parts + "]: "
                + (written.failedReason ? *written.failedReason
                                        : "Focus-analysis writeback returned a failure stage without a diagnostic."),
            .sourceImageID = written.sourceImageId,
            .targetImageID = written.targetImageId,
            .sourceFilePath = pathOf(chunk, written.sourceImageId)};
    } else if (!results.empty() && written.updated == 0) {
        std::string diagnostic = "Focus-analysis writeback failed [stage=invariant";
        std::optional<int64_t> first;
        if (!chunk.empty()) {
            first = chunk.front().id;
            diagnostic += " source_image_id=" + std::to_string(*first);
        }
        diagnostic += "]: a chunk of " + std::to_string(reading.processed) + " results ("
            + std::to_string(reading.complete)
            + " complete) updated 0 catalog rows. Stopping instead of re-processing the same candidates.";
        reading.failure = FocusAnalysisWriteFailure{.stage = "invariant",
                                                    .diagnostic = std::move(diagnostic),
                                                    .sourceImageID = first,
                                                    .sourceFilePath = pathOf(chunk, first)};
    }
    return reading;
}

std::vector<SkippedThumbnailState> thumbnailCacheStates(const std::vector<std::string>& paths)
{
    std::vector<SkippedThumbnailState> states;
    states.reserve(paths.size());
    for (const auto& path : paths) {
        struct stat facts {};
        if (::stat(ThumbnailCacheBuilder::cacheURL(path).c_str(), &facts) != 0)
            states.push_back(SkippedThumbnailState::hadNoThumbnail);
        else if (!ThumbnailCacheBuilder::loadCachedThumbnail(path))
            states.push_back(SkippedThumbnailState::thumbnailUnreadable);
        else
            states.push_back(SkippedThumbnailState::thumbnailReadable);
    }
    return states;
}

std::string skipReasonCode(SkippedThumbnailState state)
{
    switch (state) {
    case SkippedThumbnailState::hadNoThumbnail: return "culling_skipped_cache_had_no_thumbnail";
    case SkippedThumbnailState::thumbnailUnreadable: return "culling_skipped_cache_thumbnail_unreadable";
    case SkippedThumbnailState::thumbnailReadable: return "culling_skipped_cache_thumbnail_readable";
    case SkippedThumbnailState::notChecked: return "culling_skipped_cache_not_checked";
    }
    return "culling_skipped_cache_not_checked";
}

std::string skipMessage(SkippedThumbnailState state)
{
    switch (state) {
    case SkippedThumbnailState::hadNoThumbnail: return cullingSkippedMessage(CachedThumbnailState::missing);
    case SkippedThumbnailState::thumbnailUnreadable: return cullingSkippedMessage(CachedThumbnailState::unreadable);
    case SkippedThumbnailState::thumbnailReadable: return cullingSkippedMessage(CachedThumbnailState::readable);
    case SkippedThumbnailState::notChecked: return cullingSkippedMessage(std::nullopt);
    }
    return cullingSkippedMessage(std::nullopt);
}

QCoro::Task<FocusAnalysisRunnerCompletion> run(FocusRunnerInput input)
{
    auto state = std::make_shared<RunState>();
    state->input = std::move(input);
    if (!state->input.cancellation)
        state->input.cancellation = std::make_shared<AdmissionCancellationToken>();
    if (!state->input.laneCount)
        state->input.laneCount = focusAnalysisLaneCount;
    FocusRunTallies& tallies = state->tallies;
    const coreapi::AnalysisJob job = state->input.job;
    tallies.completed = capped(job.completedCount);
    tallies.skipped = capped(job.skippedCount);
    tallies.failed = capped(job.failedCount);
    tallies.updated = job.updatedCount;
    const coreapi::DroppedRowReport before = co_await coreapi::dumpFailureCounters();
    const auto ids = state->input.scopeIds;
    const std::string attempt = job.analysisRunId;
    const auto totalFor = [&tallies](uint64_t remaining) {
        const int64_t done = std::max<int64_t>(addCapped(addCapped(tallies.completed, tallies.skipped), tallies.failed), 0);
        return addCapped(done, capped(remaining));
    };
    tallies.total = totalFor(co_await remainingFocusCandidateCount(ids, attempt));
    co_await coreapi::updateAnalysisJobProgress(job.id, 0, 0, 0, 0, 0, uint64_t(tallies.total));
    if (state->input.progress)
        co_await state->input.progress(state->progressValue(0));

    bool cancelledExit = false;
    bool firstCycle = true;
    bool ended = false;
    while (!ended) {
        if (state->cancelled() || co_await analysisJobCancelRequested(job.id)) {
            cancelledExit = true;
            break;
        }
        if (!firstCycle) {
            const uint64_t count = co_await remainingFocusCandidateCount(ids, attempt);
            tallies.total = totalFor(count >= state->droppedRowsSeen ? count - state->droppedRowsSeen : 0);
        }
        firstCycle = false;
        QCoro::Task<coreapi::FocusAnalysisCandidatePage> reading =
            state->input.readPage ? state->input.readPage(ids, state->input.pageSize, attempt)
                                  : candidatePage(ids, state->input.pageSize, attempt);
        const coreapi::FocusAnalysisCandidatePage page = co_await std::move(reading);
        if (!page.queryOk) {
            state->writeFailure = FocusAnalysisWriteFailure{
                .stage = "work_set", .diagnostic = FocusWorkSetFailureReport::workSetUnreadableText(page.queryError)};
            break;
        }
        const uint64_t maximum = std::max(page.droppedRows, state->droppedRowsSeen);
        const uint64_t newlyDropped = maximum - state->droppedRowsSeen;
        state->droppedRowsSeen = maximum;
        if (newlyDropped > 0) {
            tallies.failed = addCapped(tallies.failed, capped(newlyDropped));
            co_await coreapi::updateAnalysisJobProgress(job.id, newlyDropped, 0, 0, newlyDropped, 0,
                                                        uint64_t(tallies.total));
        }
        if (page.candidates.empty())
            break;
        size_t position = 0;
        while (position < page.candidates.size()) {
            if (state->cancelled() || co_await analysisJobCancelRequested(job.id)) {
                cancelledExit = true;
                ended = true;
                break;
            }
            const int lanes = std::max(state->input.laneCount(), 1);
            const size_t end = std::min(position + size_t(lanes) * 4, page.candidates.size());
            const std::vector<coreapi::FocusAnalysisCandidate> chunk(page.candidates.begin() + long(position),
                                                                     page.candidates.begin() + long(end));
            std::vector<coreapi::FocusAnalysisCandidate> toAnalyse;
            std::vector<int64_t> deferred;
            for (const auto& candidate : chunk) {
                if (state->input.visionRetrySet.contains(candidate.id))
                    deferred.push_back(candidate.id);
                else
                    toAnalyse.push_back(candidate);
            }
            if (state->input.progress)
                co_await state->input.progress(state->progressValue(int64_t(chunk.size())));
            auto chunkToken = std::make_shared<AdmissionCancellationToken>();
            const auto observation = state->input.cancellation->observe([chunkToken] { chunkToken->cancel(); });
            if (!observation)
                chunkToken->cancel();
            FocusAnalysisChunkOutcome outcome = co_await FocusChunkAnalysis::analyzeChunk(
                toAnalyse, kFocusAlgorithmVersion, lanes, job.id, chunkToken, state->input.analysis,
                state->input.photoDeadlineSeconds);
            if (observation)
                state->input.cancellation->removeObserver(*observation);
            for (int64_t id : deferred)
                outcome.drafts.push_back(visionDeferredDraft(id));
            tallies.maxAdmissionWait = std::max(tallies.maxAdmissionWait, outcome.maxAdmissionWait);
            tallies.visionUnavailableImages += outcome.visionUnavailableImages;
            tallies.visionUnavailableRequests += outcome.visionUnavailableRequests;
            if (!tallies.firstVisionError)
                tallies.firstVisionError = outcome.firstVisionError;
            tallies.visionDeferred += int64_t(deferred.size());
            if (state->cancelled()) {
                cancelledExit = true;
                ended = true;
                break;
            }
            if (!co_await writeChunk(state, chunk, std::move(outcome.drafts))) {
                cancelledExit = state->stoppedByCancellation;
                ended = true;
                break;
            }
            position = end;
        }
    }
    co_return co_await closeRun(state, before, cancelledExit);
}

}  // namespace ovelmere::FocusAnalysisRunner
