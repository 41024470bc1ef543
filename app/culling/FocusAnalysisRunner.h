#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/culling/FocusChunkAnalysis.h"
#include "app/culling/FocusRunRecords.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/operationlog/records/OperationLogRecords.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

// The counts a runner reports after every written chunk and when a chunk starts.
struct FocusRunProgress {
    int64_t completed = 0;
    int64_t skipped = 0;
    int64_t failed = 0;
    uint64_t updated = 0;
    int64_t total = 0;
    int64_t currentChunk = 0;
};

// What the thumbnail cache held for a skipped photo.
enum class SkippedThumbnailState { hadNoThumbnail = 0, thumbnailUnreadable = 1, thumbnailReadable = 2, notChecked = 3 };

struct FocusRunnerInput {
    coreapi::AnalysisJob job{};
    std::optional<std::vector<int64_t>> scopeIds{};
    int32_t pageSize = 200;
    std::optional<int64_t> logRunId{};
    std::set<int64_t> visionRetrySet{};
    // The pass task's cancellation: the runner checks it between steps and cancels chunks with it.
    std::shared_ptr<AdmissionCancellationToken> cancellation = std::make_shared<AdmissionCancellationToken>();
    std::function<QCoro::Task<void>(FocusRunProgress)> progress{};
    std::function<QCoro::Task<void>(int64_t analyzed)> groupingCheckpoint{};
    std::function<QCoro::Task<void>(std::vector<OperationLogEvent>, std::optional<int64_t>)> appendEvents{};
    FocusPhotoAnalysis analysis{};
    std::function<int()> laneCount{};  // default: focusAnalysisLaneCount()
    double photoDeadlineSeconds = FocusChunkAnalysis::kDeadlineSeconds;
    double cacheCheckSeconds = 30;
    // Ends the analysis job with its status and last error; default: the catalogue's.
    std::function<QCoro::Task<std::optional<coreapi::AnalysisJob>>(int64_t, std::string, std::optional<std::string>)>
        finishJob{};
    // Reads one page of the work set (scope ids, page size, attempt id); default: the catalogue's.
    std::function<QCoro::Task<coreapi::FocusAnalysisCandidatePage>(std::optional<std::vector<int64_t>>, int32_t,
                                                                   std::string)>
        readPage{};
};

// Carries one focus pass from its analysis job to its end: pages through the work set, analyses
// chunks in lanes, writes each chunk with one core call, verifies the count, stops on a failure
// or 64 photos in a row without the analysis layer, finishes the job and reports. Main thread.
namespace FocusAnalysisRunner {

inline constexpr int64_t kConsecutiveVisionStop = 64;

// Lanes: the smaller of whole GiB of memory and processors beyond two (at least 1).
int focusAnalysisLaneCount();
int laneCountFor(uint64_t physicalMemoryBytes, int activeProcessors);

QCoro::Task<FocusAnalysisRunnerCompletion> run(FocusRunnerInput input);

// What the answer to one chunk's write says: the chunk's counts, the warnings to record (one
// console line printed per warning) and the failure that ends the run, if any.
struct ChunkWriteback {
    int64_t processed = 0;
    int64_t complete = 0;
    int64_t skipped = 0;
    int64_t failed = 0;
    int64_t chunkRetries = 0;
    int64_t anomalies = 0;
    std::vector<OperationLogEvent> warningEvents{};
    std::optional<FocusAnalysisWriteFailure> failure{};
};
ChunkWriteback readWriteback(const coreapi::FocusAnalysisWritebackResult& written,
                             const std::vector<coreapi::FocusAnalysisResult>& results,
                             const std::vector<coreapi::FocusAnalysisCandidate>& chunk);

// The result record of a draft, with the job's attempt id.
coreapi::FocusAnalysisResult resultRecord(const FocusAnalysisDraft& draft, const std::string& analysisRunId);

// 0, 1 or 2 per path: no cache file, a file that does not decode, a decodable thumbnail.
std::vector<SkippedThumbnailState> thumbnailCacheStates(const std::vector<std::string>& paths);
std::string skipReasonCode(SkippedThumbnailState state);
std::string skipMessage(SkippedThumbnailState state);

}  // namespace FocusAnalysisRunner

}  // namespace ovelmere
