#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "app/culling/FocusRunRecords.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

// The blocking analysis of one photo: its draft. Runs on the blocking metadata queue.
using FocusPhotoAnalysis = std::function<FocusAnalysisDraft(const coreapi::FocusAnalysisCandidate&)>;

// Analyses one chunk of photos in lanes on the blocking metadata queue. Each photo records
// itself as the job's current image without waiting for the write (the chunk ends with its last
// photo recorded), waits for the queue to start it (no limit; a notice after 30 s) and then has
// 120 s; a photo cancelled before admission yields no draft. Main thread.
namespace FocusChunkAnalysis {

inline constexpr double kDeadlineSeconds = 120;

// Runs `work` on the blocking metadata queue once `admit` (asked on the main thread when the
// queue starts the block) allows it; none when it does not.
template <typename T>
QCoro::Task<std::optional<T>> metadataSignalingAdmission(std::function<bool()> admit, std::function<T()> work);

QCoro::Task<FocusAnalysisChunkOutcome> analyzeChunk(std::vector<coreapi::FocusAnalysisCandidate> candidates,
                                                    std::string algorithmVersion, int laneCount, int64_t jobID,
                                                    std::shared_ptr<AdmissionCancellationToken> cancellation,
                                                    FocusPhotoAnalysis analysis, double deadlineSeconds = kDeadlineSeconds);

// Folds the drafts' analysis-layer figures into an outcome's counts and first error.
void tallyVision(FocusAnalysisChunkOutcome& outcome);

template <typename T>
QCoro::Task<std::optional<T>> metadataSignalingAdmission(std::function<bool()> admit, std::function<T()> work)
{
    auto running = QtConcurrent::run(&blockingMetadataQueue(),
                                     [admit = std::move(admit), work = std::move(work)]() -> std::optional<T> {
                                         if (!askOnMainThread(admit))
                                             return std::nullopt;
                                         return work();
                                     });
    co_return co_await running;
}

}  // namespace FocusChunkAnalysis

}  // namespace ovelmere
