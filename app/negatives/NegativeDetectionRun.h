#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/negatives/NegativeDetectionLanes.h"
#include "app/negatives/NegativeDetectionRecords.h"
#include "app/negatives/NegativeProbeScoring.h"
#include "app/negatives/NegativeRunHooks.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere::negatives {

// How a run works; the defaults are the program's, tests shorten the waits.
struct NegativeRunSettings {
    uint32_t pageLimit = 1000;
    std::function<int()> laneLimit = [] { return negativeLaneLimit(); };
    double deadlineSeconds = 60;                         // from admission, per photo
    std::chrono::milliseconds slowAdmissionNotice{30'000};
    std::chrono::milliseconds pausePoll{1'000};
    double totalRefreshMilliseconds = 20'000;
    CachedThumbnailLoader loadThumbnail{};               // empty: the thumbnail cache
    NegativeFeatureDetector detect{};                    // empty: the engine's detection
    std::vector<double> probeWeights = negativeProbeWeights();
    // The catalogue write of a batch; empty: update_negative_detection_results.
    std::function<QCoro::Task<coreapi::NegativeDetectionWritebackResult>(
        std::vector<coreapi::NegativeDetectionResult>)>
        writeResults{};
};

// Counts the photos that still need a verdict; a failed count is printed and passed on as is.
QCoro::Task<NegativeDetectionQueueSize> negativeQueueSize(std::optional<std::string> analysisRunID,
                                                          std::optional<std::vector<int64_t>> ids,
                                                          std::function<void(const std::string&)> print);

// Walks the job's candidates page by page in ascending id, scores them, judges them in lanes,
// writes verdicts through the writer, gives way to other passes and finishes the job. Never
// fails: every ending is a completion. `task` is the pass's cancellation. Main thread.
QCoro::Task<NegativeDetectionRunnerCompletion> runDetection(coreapi::AnalysisJob job,
                                                            std::optional<std::vector<int64_t>> ids,
                                                            std::optional<int64_t> operationLogRunID,
                                                            bool userInitiated, NegativeRunHooks hooks,
                                                            NegativeRunSettings settings,
                                                            std::shared_ptr<AdmissionCancellationToken> task);

}  // namespace ovelmere::negatives
