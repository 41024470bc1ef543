#include "app/culling/FocusChunkAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/infrastructure/process/ConsoleLine.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"

namespace ovelmere::FocusChunkAnalysis {

namespace {

// The job's current photo, written one update at a time: a lane posts its photo and goes on at
// once; while an update is in flight only the latest posted photo waits for the next one. The
// catalogue serialises its writes, so awaiting each update would make the lanes take turns.
struct BreadcrumbWriter {
    int64_t jobID = 0;
    std::optional<coreapi::FocusAnalysisCandidate> waiting{};
    std::optional<QCoro::Task<void>> writing{};
    bool busy = false;
};

struct ChunkState {
    std::vector<coreapi::FocusAnalysisCandidate> candidates{};
    std::vector<std::optional<FocusAnalysisDraft>> resultSlots{};
    size_t next = 0;
    double maxWait = 0;
    BreadcrumbWriter breadcrumb{};
};

QCoro::Task<void> writeBreadcrumbs(std::shared_ptr<ChunkState> state)
{
    BreadcrumbWriter& writer = state->breadcrumb;
    while (writer.waiting) {
        const coreapi::FocusAnalysisCandidate photo = *std::exchange(writer.waiting, std::nullopt);
        // The result is not examined: a breadcrumb that did not stick cannot fail the photo.
        co_await coreapi::updateAnalysisJobBreadcrumb(writer.jobID, photo.id, photo.filePath, false);
    }
    writer.busy = false;
}

void postBreadcrumb(const std::shared_ptr<ChunkState>& state, const coreapi::FocusAnalysisCandidate& photo)
{
    BreadcrumbWriter& writer = state->breadcrumb;
    writer.waiting = photo;
    if (writer.busy)
        return;
    writer.busy = true;
    writer.writing.emplace(writeBreadcrumbs(state));
}

std::string oneDecimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

QCoro::Task<void> runLane(std::shared_ptr<ChunkState> state, std::string algorithmVersion,
                          std::shared_ptr<AdmissionCancellationToken> cancellation, FocusPhotoAnalysis analysis,
                          double deadlineSeconds)
{
    while (state->next < state->candidates.size() && !cancellation->isCancelled()) {
        const size_t index = state->next++;
        const coreapi::FocusAnalysisCandidate candidate = state->candidates[index];
        postBreadcrumb(state, candidate);
        const std::string path = candidate.filePath;
        const int64_t id = candidate.id;
        std::function<void(double)> slow = [path](double seconds) {
            printConsoleLine("[focus admission] still waiting for a lane after " + std::to_string(int64_t(seconds))
                             + "s: " + path);
        };
        std::function<QCoro::Task<std::optional<FocusAnalysisDraft>>(std::function<bool()>)> admitAndRun =
            [analysis, candidate](std::function<bool()> admit) {
                return metadataSignalingAdmission<FocusAnalysisDraft>(std::move(admit),
                                                                      [analysis, candidate] { return analysis(candidate); });
            };
        std::function<FocusAnalysisDraft()> timeout = [id, path, algorithmVersion] {
            printConsoleLine("[focus timeout] id=" + std::to_string(id) + " path=" + path);
            return timedOutDraft(id, algorithmVersion);
        };
        const AdmissionRun<FocusAnalysisDraft> run = co_await runWithAdmissionDeadline<FocusAnalysisDraft>(
            deadlineSeconds, cancellation, std::move(slow), std::move(admitAndRun), std::move(timeout));
        if (run.outcome != AdmissionOutcome::cancelledBeforeAdmission && run.admissionWaitSeconds > 30)
            printConsoleLine("[focus admission] admitted after " + oneDecimal(run.admissionWaitSeconds) + "s: " + path);
        state->maxWait = std::max(state->maxWait, run.admissionWaitSeconds);
        if (run.outcome != AdmissionOutcome::cancelledBeforeAdmission)
            state->resultSlots[index] = run.value;
    }
}

}  // namespace

void tallyVision(FocusAnalysisChunkOutcome& outcome)
{
    outcome.visionUnavailableImages = 0;
    outcome.visionUnavailableRequests = 0;
    outcome.firstVisionError.reset();
    for (const FocusAnalysisDraft& draft : outcome.drafts) {
        if (draft.visionUnavailableRequestCount <= 0)
            continue;
        ++outcome.visionUnavailableImages;
        outcome.visionUnavailableRequests += draft.visionUnavailableRequestCount;
        if (!outcome.firstVisionError && draft.visionErrorDescription)
            outcome.firstVisionError = draft.visionErrorDescription;
    }
}

QCoro::Task<FocusAnalysisChunkOutcome> analyzeChunk(std::vector<coreapi::FocusAnalysisCandidate> candidates,
                                                    std::string algorithmVersion, int laneCount, int64_t jobID,
                                                    std::shared_ptr<AdmissionCancellationToken> cancellation,
                                                    FocusPhotoAnalysis analysis, double deadlineSeconds)
{
    FocusAnalysisChunkOutcome outcome;
    if (candidates.empty())
        co_return outcome;
    if (!cancellation)
        cancellation = std::make_shared<AdmissionCancellationToken>();
    const size_t lanes = std::min(candidates.size(), size_t(std::max(laneCount, 1)));
    auto state = std::make_shared<ChunkState>();
    state->resultSlots.resize(candidates.size());
    state->candidates = std::move(candidates);
    state->breadcrumb.jobID = jobID;
    std::vector<QCoro::Task<void>> running;
    for (size_t lane = 0; lane < lanes; ++lane)
        running.push_back(runLane(state, algorithmVersion, cancellation, analysis, deadlineSeconds));
    for (auto& lane : running)
        co_await lane;
    // The chunk's last photo is the job's current one before its results are written.
    while (state->breadcrumb.busy)
        co_await *state->breadcrumb.writing;
    for (auto& slot : state->resultSlots)
        if (slot)
            outcome.drafts.push_back(std::move(*slot));
    outcome.maxAdmissionWait = state->maxWait;
    tallyVision(outcome);
    co_return outcome;
}

}  // namespace ovelmere::FocusChunkAnalysis
