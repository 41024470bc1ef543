#include "app/culling/FocusAnalysisRunner.h"
#include "app/culling/FocusWorkSetFailureReport.h"

#include <map>

#include "app/culling/tests/CullingTestCatalogue.h"

using namespace ovelmere;

namespace {

class FocusAnalysisRunnerTest : public ovelmere::testing::CullingCatalogueFixture {
protected:
    coreapi::AnalysisJob createJob(const std::string& runId)
    {
        auto creating = coreapi::createAnalysisJob("focus_quality", "whole_catalogue", std::nullopt,
                                                   kFocusAlgorithmVersion, runId, 0);
        auto job = QCoro::waitFor(creating);
        EXPECT_TRUE(job);
        return job.value_or(coreapi::AnalysisJob{});
    }

    // Runs a pass whose photo analysis is `analysis`, with `chunk` photos a chunk.
    FocusAnalysisRunnerCompletion runWith(FocusPhotoAnalysis analysis, int chunk, std::set<int64_t> retry = {},
                                          const std::string& runId = "RUN-1")
    {
        FocusRunnerInput input;
        input.job = createJob(runId);
        input.analysis = std::move(analysis);
        input.laneCount = [chunk] { return chunk / 4; };
        input.visionRetrySet = std::move(retry);
        input.progress = [this](FocusRunProgress progress) -> QCoro::Task<void> {
            m_chunkSizes.push_back(progress.currentChunk);
            co_return;
        };
        auto running = FocusAnalysisRunner::run(std::move(input));
        return QCoro::waitFor(running);
    }

    static FocusAnalysisDraft complete(int64_t id)
    {
        FocusAnalysisDraft draft;
        draft.id = id;
        draft.status = "complete";
        draft.focusScore = 10;
        draft.focusBasis = "whole_image";
        draft.focusWholeImageScore = 10;
        draft.faceCount = 0;
        return draft;
    }
    static FocusAnalysisDraft unavailable(int64_t id)
    {
        FocusAnalysisDraft draft;
        draft.id = id;
        draft.status = "failed";
        draft.visionUnavailableRequestCount = 1;
        draft.visionErrorDescription = "analysis layer down";
        return draft;
    }

    std::vector<int64_t> m_chunkSizes;
};

}  // namespace

TEST_F(FocusAnalysisRunnerTest, LaneCountFollowsMemoryAndProcessors)
{
    const uint64_t gib = uint64_t(1) << 30;
    EXPECT_EQ(FocusAnalysisRunner::laneCountFor(16 * gib, 10), 8);
    EXPECT_EQ(FocusAnalysisRunner::laneCountFor(8 * gib, 8), 6);
    EXPECT_EQ(FocusAnalysisRunner::laneCountFor(64 * gib, 2), 1);
    EXPECT_EQ(FocusAnalysisRunner::laneCountFor(gib / 2, 16), 1);
}

// Lanes post the job's current photo without waiting for the write; the chunk still ends with
// its last photo stored as the job's resume point, and its drafts keep candidate order.
TEST_F(FocusAnalysisRunnerTest, AChunkEndsWithItsLastPhotoRecordedAsTheJobsCurrentOne)
{
    const auto ids = addSeries(12);
    std::vector<coreapi::FocusAnalysisCandidate> candidates;
    for (int64_t id : ids)
        candidates.push_back({.id = id, .filePath = "/roll/" + std::to_string(id) + ".jpg"});
    const coreapi::AnalysisJob job = createJob("RUN-B");
    auto analysing = FocusChunkAnalysis::analyzeChunk(
        candidates, kFocusAlgorithmVersion, 3, job.id, std::make_shared<AdmissionCancellationToken>(),
        [](const coreapi::FocusAnalysisCandidate& c) { return complete(c.id); });
    const FocusAnalysisChunkOutcome outcome = QCoro::waitFor(analysing);
    std::vector<int64_t> drafted;
    for (const auto& draft : outcome.drafts)
        drafted.push_back(draft.id);
    EXPECT_EQ(drafted, ids);
    auto reading = coreapi::activeAnalysisJob("focus_quality");
    const auto stored = QCoro::waitFor(reading);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->currentImageId, ids.back());
    EXPECT_EQ(stored->currentFilePath, candidates.back().filePath);
}

TEST_F(FocusAnalysisRunnerTest, SixtyThreeUnavailablePhotosThenACompleteOneGoOn)
{
    const auto ids = addSeries(100);
    std::map<int64_t, int> position;
    for (size_t i = 0; i < ids.size(); ++i)
        position[ids[i]] = int(i);
    const auto completion = runWith(
        [position](const coreapi::FocusAnalysisCandidate& candidate) {
            return position.at(candidate.id) < 63 ? unavailable(candidate.id) : complete(candidate.id);
        },
        64);
    EXPECT_FALSE(completion.writeFailure);
    EXPECT_EQ(completion.completedCount, 37);
    EXPECT_EQ(completion.failedCount, 63);
    EXPECT_EQ(completion.visionUnavailableImageIDs.size(), 63U);
    EXPECT_EQ(completion.totalCandidateCount, 100);
}

TEST_F(FocusAnalysisRunnerTest, FortyThenTwentyFourUnavailablePhotosAcrossChunksStopTheRun)
{
    const auto ids = addSeries(120);
    std::map<int64_t, int> position;
    for (size_t i = 0; i < ids.size(); ++i)
        position[ids[i]] = int(i);
    // Chunks of 48: photos 8-71 cannot be analysed, 72-95 are unreadable (they neither count nor
    // break the run of unavailable photos), the rest can be analysed.
    const auto completion = runWith(
        [position](const coreapi::FocusAnalysisCandidate& candidate) {
            const int at = position.at(candidate.id);
            if (at >= 72 && at < 96) {
                FocusAnalysisDraft skipped;
                skipped.id = candidate.id;
                return skipped;
            }
            return at >= 8 && at < 72 ? unavailable(candidate.id) : complete(candidate.id);
        },
        48);
    ASSERT_TRUE(completion.writeFailure);
    EXPECT_EQ(completion.writeFailure->stage, "vision_unavailable");
    EXPECT_EQ(completion.writeFailure->reasonCode(), "focus_vision_unavailable");
    EXPECT_NE(completion.writeFailure->diagnostic.find("64 photos in a row"), std::string::npos);
    // The second chunk is written before the run stops; the third is never analysed.
    EXPECT_EQ(completion.completedCount, 8);
    EXPECT_EQ(completion.failedCount, 64);
    EXPECT_EQ(completion.skippedCount, 24);
    auto listing = coreapi::activeAnalysisJobs();
    EXPECT_TRUE(QCoro::waitFor(listing).empty()) << "the job is finished";
}

TEST_F(FocusAnalysisRunnerTest, DeferredPhotosAreWrittenAfterTheAnalysedOnesWithoutAnalysis)
{
    const auto ids = addSeries(24);
    const std::set<int64_t> retry = {ids[2], ids[10], ids[20]};
    std::atomic<int> analysed = 0;
    const auto completion = runWith(
        [&analysed](const coreapi::FocusAnalysisCandidate& candidate) {
            ++analysed;
            return complete(candidate.id);
        },
        24, retry);
    EXPECT_EQ(analysed.load(), 21);
    EXPECT_EQ(completion.completedCount, 21);
    EXPECT_EQ(completion.failedCount, 3);
    EXPECT_EQ(completion.visionDeferredImageCount, 3);
    EXPECT_FALSE(completion.writeFailure);
}

TEST_F(FocusAnalysisRunnerTest, ChunksFollowTheLaneCountAndTheRunEndsWhenTheSetIsEmpty)
{
    addSeries(50);
    const auto completion = runWith([](const coreapi::FocusAnalysisCandidate& c) { return complete(c.id); }, 24);
    std::vector<int64_t> started;
    for (int64_t size : m_chunkSizes)
        if (size > 0)
            started.push_back(size);
    EXPECT_EQ(started, (std::vector<int64_t>{24, 24, 2}));
    EXPECT_EQ(completion.completedCount, 50);
    EXPECT_FALSE(completion.wasCancelled);
    // A second run over the same catalogue finds nothing left to analyse.
    m_chunkSizes.clear();
    const auto again = runWith([](const coreapi::FocusAnalysisCandidate& c) { return complete(c.id); }, 24, {}, "RUN-2");
    EXPECT_EQ(again.completedCount, 0);
    EXPECT_EQ(again.totalCandidateCount, 0);
}

TEST_F(FocusAnalysisRunnerTest, ACancelledPassWritesNothingAndFinishesTheJobAsCancelled)
{
    addSeries(8);
    FocusRunnerInput input;
    input.job = createJob("RUN-C");
    input.cancellation->cancel();
    input.analysis = [](const coreapi::FocusAnalysisCandidate& c) { return complete(c.id); };
    auto running = FocusAnalysisRunner::run(std::move(input));
    const auto completion = QCoro::waitFor(running);
    EXPECT_TRUE(completion.wasCancelled);
    EXPECT_EQ(completion.completedCount, 0);
    auto counting = coreapi::focusAnalysisCandidateCount(kFocusAlgorithmVersion, "RUN-X");
    EXPECT_EQ(QCoro::waitFor(counting), 8U);
}

TEST_F(FocusAnalysisRunnerTest, ResultRecordsCarryTheJobAttemptAndEveryFaceField)
{
    FocusAnalysisDraft draft = complete(7);
    FaceObservationDraft face;
    face.faceIndex = 2;
    face.boundingBoxX = 0.25;
    face.mouthRightY = 0.5;
    face.faceFocusScore = 3;
    draft.faceObservations = {face};
    draft.faceEyesOpenCount = -1;  // never negative in the catalogue
    const auto record = FocusAnalysisRunner::resultRecord(draft, "ATTEMPT");
    EXPECT_EQ(record.analysisRunId, "ATTEMPT");
    EXPECT_EQ(record.focusBasis, "whole_image");
    EXPECT_EQ(record.faceEyesOpenCount, 0U);
    ASSERT_EQ(record.faceObservations.size(), 1U);
    EXPECT_EQ(record.faceObservations[0].faceIndex, 2U);
    EXPECT_EQ(record.faceObservations[0].mouthRightY, 0.5);
    EXPECT_EQ(record.faceObservations[0].faceFocusScore, 3.0);
}

TEST(FocusVisionReportTexts, CountsSwitchBetweenOneAndManyAndTheFirstFailureComesLast)
{
    const std::string one = "Image analysis was unavailable for 1 photo in this run, so they were left unanalysed and "
                            "will be retried at the next launch. Their focus and face values were not written. (3 "
                            "analysis request(s) could not run.)";
    const std::string deferred = "2 photos that image analysis could not analyse earlier in this session were not "
                                 "tried again in this run; they will be retried at the next launch.";
    const struct {
        int64_t images, requests, deferred;
        std::optional<std::string> error;
        std::string text;
    } cases[] = {
        {1, 3, 0, std::nullopt, one},
        {0, 0, 2, std::nullopt, deferred},
        {1, 3, 2, "", one + " " + deferred},
        {1, 3, 2, "D", one + " " + deferred + " First failure: D"},
        {0, 0, 0, "E", " First failure: E"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FocusWorkSetFailureReport::visionRunReportMessage(c.images, c.requests, c.error, c.deferred), c.text);
    EXPECT_EQ(FocusWorkSetFailureReport::consecutiveStopMessage(64, "D"),
              "Image analysis was unavailable for 64 photos in a row, so Intelligent Culling stopped instead of "
              "working through the rest of the library; the photos it did not reach were left untouched. It will "
              "try again at the next launch. First failure: D");
}
