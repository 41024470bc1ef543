#include "app/culling/FocusAnalysisRunner.h"
#include "app/culling/VisionAvailability.h"
#include "app/culling/FocusWorkSetFailureReport.h"

#include <map>
#include <mutex>
#include <regex>

#include "app/culling/tests/CullingTestCatalogue.h"
#include "platform/log/Logger.h"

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
        recordFinish(input);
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

    // Records the status and last error each run ends its job with, then ends it in the catalogue.
    void recordFinish(FocusRunnerInput& input)
    {
        input.finishJob = [this](int64_t id, std::string status,
                                 std::optional<std::string> lastError) -> QCoro::Task<std::optional<coreapi::AnalysisJob>> {
            m_finished.emplace_back(status, lastError);
            co_return co_await coreapi::finishAnalysisJob(id, std::move(status), std::move(lastError));
        };
    }

    std::vector<int64_t> m_chunkSizes;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_finished;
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

// A run that stops on a failure while its pass is being cancelled finishes the job as failed and
// still reports the cancellation.
TEST_F(FocusAnalysisRunnerTest, AFailureDuringACancellationIsReportedAsBoth)
{
    addSeries(64);
    FocusRunnerInput input;
    input.job = createJob("RUN-V");
    input.laneCount = [] { return 16; };
    input.analysis = [](const coreapi::FocusAnalysisCandidate& c) { return unavailable(c.id); };
    const auto cancellation = input.cancellation;
    input.progress = [cancellation](FocusRunProgress progress) -> QCoro::Task<void> {
        if (progress.currentChunk == 0 && progress.failed == 64)
            cancellation->cancel();  // after the chunk is written, before the availability check
        co_return;
    };
    auto running = FocusAnalysisRunner::run(std::move(input));
    const FocusAnalysisRunnerCompletion completion = QCoro::waitFor(running);
    ASSERT_TRUE(completion.writeFailure);
    EXPECT_EQ(completion.writeFailure->stage, "vision_unavailable");
    EXPECT_TRUE(completion.wasCancelled);
    EXPECT_EQ(completion.failedCount, 64);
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
    ASSERT_EQ(m_finished.size(), 1u);
    EXPECT_EQ(m_finished[0], (std::pair<std::string, std::optional<std::string>>{"completed", std::nullopt}));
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
    recordFinish(input);
    auto running = FocusAnalysisRunner::run(std::move(input));
    const auto completion = QCoro::waitFor(running);
    EXPECT_TRUE(completion.wasCancelled);
    ASSERT_EQ(m_finished.size(), 1u);
    EXPECT_EQ(m_finished[0].first, "cancelled");
    EXPECT_EQ(completion.completedCount, 0);
    auto counting = coreapi::focusAnalysisCandidateCount(kFocusAlgorithmVersion, "RUN-X");
    EXPECT_EQ(QCoro::waitFor(counting), 8U);
}

// Every skipped photo of a recorded run is listed with what the thumbnail cache held for it; a
// run without an operation-log run checks nothing and lists nothing.
TEST_F(FocusAnalysisRunnerTest, SkippedPhotosAreListedWithWhatTheThumbnailCacheHeld)
{
    const std::vector<ovelmere::testing::TestPhotoFile> files = {
        {.name = "none.jpg"}, {.name = "broken.jpg"}, {.name = "readable.jpg"}, {.name = "fine.jpg"}};
    const auto ids = addPhotos(files);
    const auto broken = ThumbnailCacheBuilder::cacheURL(pathOf(files[1]));
    std::filesystem::create_directories(broken.parent_path());
    std::FILE* file = std::fopen(broken.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fputs("not a picture", file);
    std::fclose(file);
    writeThumbnail(pathOf(files[2]), ovelmere::testing::scene(4));
    const int64_t fine = ids[3];
    const FocusPhotoAnalysis analysis = [fine](const coreapi::FocusAnalysisCandidate& candidate) {
        if (candidate.id == fine)
            return complete(candidate.id);
        FocusAnalysisDraft skipped;  // nothing to analyse
        skipped.id = candidate.id;
        return skipped;
    };

    for (const bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "recorded run" : "unrecorded run");
        std::vector<OperationLogEvent> events;
        FocusRunnerInput input;
        input.job = createJob(recorded ? "RUN-S1" : "RUN-S2");
        input.analysis = analysis;
        if (recorded)
            input.logRunId = 7;
        input.appendEvents = [&events](std::vector<OperationLogEvent> batch,
                                       std::optional<int64_t> runId) -> QCoro::Task<void> {
            EXPECT_EQ(runId, 7);
            events.insert(events.end(), batch.begin(), batch.end());
            co_return;
        };
        auto running = FocusAnalysisRunner::run(std::move(input));
        const FocusAnalysisRunnerCompletion completion = QCoro::waitFor(running);
        EXPECT_EQ(completion.skippedCount, 3);
        if (!recorded) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        const std::pair<SkippedThumbnailState, const char*> expected[] = {
            {SkippedThumbnailState::hadNoThumbnail, "culling_skipped_cache_had_no_thumbnail"},
            {SkippedThumbnailState::thumbnailUnreadable, "culling_skipped_cache_thumbnail_unreadable"},
            {SkippedThumbnailState::thumbnailReadable, "culling_skipped_cache_thumbnail_readable"},
        };
        ASSERT_EQ(events.size(), 3U);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(events[i].filePath, pathOf(files[i]));
            EXPECT_EQ(events[i].reasonCode, expected[i].second);
            EXPECT_EQ(events[i].message, FocusAnalysisRunner::skipMessage(expected[i].first));
            EXPECT_EQ(events[i].severity, OperationLogSeverity::warning);
            EXPECT_FALSE(events[i].readsFileFacts);
        }
        EXPECT_EQ(events[0].message, "Intelligent Culling skipped this photo: it found nothing to analyze. When this "
                                     "entry was written, the thumbnail cache had no thumbnail for it. The photo is "
                                     "offered again on a later run.");
    }
}

// A resumed job's total starts from what it already did plus what the catalogue still owes; a
// selection pass analyses its own photos only.
TEST_F(FocusAnalysisRunnerTest, AResumedSelectionStartsFromTheJobsCountsAndAnalysesOnlyItsPhotos)
{
    const auto ids = addSeries(10);
    const coreapi::AnalysisJob created = createJob("RUN-R");
    auto resuming = coreapi::updateAnalysisJobProgress(created.id, 45, 40, 2, 3, 0, std::nullopt);
    const std::optional<coreapi::AnalysisJob> resumed = QCoro::waitFor(resuming);
    ASSERT_TRUE(resumed);
    FocusRunnerInput input;
    input.job = *resumed;
    input.scopeIds = std::vector<int64_t>{ids[1], ids[4], ids[7]};
    std::set<int64_t> analysed;
    input.analysis = [&analysed](const coreapi::FocusAnalysisCandidate& candidate) {
        analysed.insert(candidate.id);
        return complete(candidate.id);
    };
    std::vector<int64_t> totals;
    input.progress = [&totals](FocusRunProgress progress) -> QCoro::Task<void> {
        totals.push_back(progress.total);
        co_return;
    };
    auto running = FocusAnalysisRunner::run(std::move(input));
    const FocusAnalysisRunnerCompletion completion = QCoro::waitFor(running);
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.front(), 48) << "40 + 2 + 3 done, 3 still owed";
    EXPECT_EQ(completion.totalCandidateCount, 48);
    EXPECT_EQ(completion.completedCount, 43);
    EXPECT_EQ(completion.skippedCount, 2);
    EXPECT_EQ(completion.failedCount, 3);
    EXPECT_EQ(analysed, (std::set<int64_t>{ids[1], ids[4], ids[7]}));
    auto counting = coreapi::focusAnalysisCandidateCount(kFocusAlgorithmVersion, "RUN-X");
    EXPECT_EQ(QCoro::waitFor(counting), 7U);
}

// A cancel request stored on the job in the catalogue while a chunk is written stops the run
// before the next chunk; what is not reached stays owed.
TEST_F(FocusAnalysisRunnerTest, ACancelRequestOnTheJobStopsTheRunBeforeTheNextChunk)
{
    addSeries(12);
    FocusRunnerInput input;
    input.job = createJob("RUN-Q");
    const int64_t jobId = input.job.id;
    input.laneCount = [] { return 1; };
    input.analysis = [](const coreapi::FocusAnalysisCandidate& c) { return complete(c.id); };
    input.progress = [jobId](FocusRunProgress progress) -> QCoro::Task<void> {
        if (progress.currentChunk == 0 && progress.completed == 4)
            co_await coreapi::requestCancelAnalysisJob(jobId);
    };
    auto running = FocusAnalysisRunner::run(std::move(input));
    const FocusAnalysisRunnerCompletion completion = QCoro::waitFor(running);
    EXPECT_TRUE(completion.wasCancelled);
    EXPECT_FALSE(completion.writeFailure);
    EXPECT_EQ(completion.completedCount, 4);
    auto listing = coreapi::activeAnalysisJobs();
    EXPECT_TRUE(QCoro::waitFor(listing).empty()) << "the job is finished";
    auto counting = coreapi::focusAnalysisCandidateCount(kFocusAlgorithmVersion, "RUN-X");
    EXPECT_EQ(QCoro::waitFor(counting), 8U);
}

// Rows a page cannot read stay in the work set and come back on every page; they fail once, at
// the largest number a page reported, and are left out of the later totals the count still holds.
TEST_F(FocusAnalysisRunnerTest, RowsAPageCannotReadFailOnceAndLeaveTheTotalsAsTheyWere)
{
    const auto ids = addSeries(10);
    const std::set<int64_t> unreadable{ids[0], ids[1], ids[6]};  // the third first shows on the third page
    FocusRunnerInput input;
    input.job = createJob("RUN-D");
    input.pageSize = 4;
    input.laneCount = [] { return 1; };
    input.analysis = [](const coreapi::FocusAnalysisCandidate& c) { return complete(c.id); };
    input.readPage = [&unreadable](std::optional<std::vector<int64_t>>, int32_t size,
                                   std::string attempt) -> QCoro::Task<coreapi::FocusAnalysisCandidatePage> {
        coreapi::FocusAnalysisCandidatePage page =
            co_await coreapi::focusAnalysisCandidatePage(uint32_t(size), kFocusAlgorithmVersion, attempt);
        const auto dropped = std::erase_if(page.candidates, [&](const auto& c) { return unreadable.contains(c.id); });
        page.droppedRows = dropped;
        co_return page;
    };
    std::vector<FocusRunProgress> reported;
    input.progress = [&reported](FocusRunProgress progress) -> QCoro::Task<void> {
        reported.push_back(progress);
        co_return;
    };
    std::optional<coreapi::AnalysisJob> finished;
    input.finishJob = [&finished](int64_t id, std::string status, std::optional<std::string> lastError)
        -> QCoro::Task<std::optional<coreapi::AnalysisJob>> {
        finished = co_await coreapi::finishAnalysisJob(id, std::move(status), std::move(lastError));
        co_return finished;
    };
    auto running = FocusAnalysisRunner::run(std::move(input));
    const FocusAnalysisRunnerCompletion completion = QCoro::waitFor(running);
    EXPECT_FALSE(completion.writeFailure);
    EXPECT_EQ(completion.completedCount, 7);
    EXPECT_EQ(completion.failedCount, 3);
    EXPECT_EQ(completion.totalCandidateCount, 10);
    ASSERT_FALSE(reported.empty());
    for (const FocusRunProgress& progress : reported)
        EXPECT_EQ(progress.total, 10) << "after " << progress.completed << " analysed";
    EXPECT_EQ(reported.back().failed, 3);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->failedCount, 3u);
    EXPECT_EQ(finished->processedCount, 10u);
    EXPECT_EQ(finished->totalCandidateCount, 10u);
}

// A page the catalogue cannot read ends the run as failed with the work-set text, never as an
// empty work set; a job row that cannot be finished adds its sentence after one space.
TEST_F(FocusAnalysisRunnerTest, AnUnreadablePageFailsTheRunAndAnUnfinishedJobIsNamed)
{
    addSeries(8);
    FocusRunnerInput input;
    input.job = createJob("RUN-W");
    const int64_t jobId = input.job.id;
    input.pageSize = 4;
    input.laneCount = [] { return 1; };
    input.analysis = [](const coreapi::FocusAnalysisCandidate& c) { return complete(c.id); };
    input.progress = [](FocusRunProgress progress) -> QCoro::Task<void> {
        if (progress.currentChunk == 0 && progress.completed == 4)
            co_await coreapi::closeCatalogue();  // the next page cannot be read
    };
    recordFinish(input);
    auto running = FocusAnalysisRunner::run(std::move(input));
    const FocusAnalysisRunnerCompletion completion = QCoro::waitFor(running);
    ASSERT_TRUE(completion.writeFailure);
    EXPECT_EQ(completion.writeFailure->stage, "work_set");
    ASSERT_EQ(m_finished.size(), 1u);
    EXPECT_EQ(m_finished[0].first, "failed");
    ASSERT_TRUE(m_finished[0].second);
    EXPECT_TRUE(m_finished[0].second->starts_with(FocusWorkSetFailureReport::workSetUnreadableText(std::string())))
        << *m_finished[0].second;
    EXPECT_FALSE(completion.writeFailure->sourceImageID);
    EXPECT_FALSE(completion.writeFailure->sourceFilePath);
    const std::string head = FocusWorkSetFailureReport::workSetUnreadableText(std::string());
    const std::string& diagnostic = completion.writeFailure->diagnostic;
    EXPECT_EQ(diagnostic.compare(0, head.size(), head), 0) << diagnostic;
    const std::string finalize =
        " Unable to finalize Intelligent Culling analysis job " + std::to_string(jobId) + " in the catalog.";
    ASSERT_GT(diagnostic.size(), head.size() + finalize.size());
    EXPECT_EQ(diagnostic.substr(diagnostic.size() - finalize.size()), finalize);
    EXPECT_FALSE(completion.wasCancelled);
    EXPECT_EQ(completion.completedCount, 4) << "the written chunk counts; nothing of the unread page does";
}

// The closing console lines: the vision line only when photos met no analysis layer or were
// deferred, the tally line with the job, its kind and one decimal of admission wait, and
// " [cancelled]" for a cancelled run.
TEST_F(FocusAnalysisRunnerTest, TheClosingLinesNameTheJobItsTalliesAndACancellation)
{
    const auto ids = addSeries(4);
    std::mutex guard;
    std::vector<std::string> lines;
    const platform::ScopedLogCapture capture([&](const platform::LogMessage& message) {
        const std::lock_guard<std::mutex> lock(guard);
        if (message.category == "Console")
            lines.push_back(message.text);
    });
    struct Case {
        const char* name;
        bool cancelled;
        std::set<int64_t> retry;
        std::vector<std::string> patterns;
    };
    const std::string tally = R"(\[focus tally\] job \d+ \(focus_quality\): )";
    const Case cases[] = {
        {"cancelled before the first page", true, {},
         {tally + R"(analyzed=0 human=0 animal=0 foreground=0 saliency=0 pose=0 whole=0 maxAdmissionWait=0\.0s )"
                  R"(visionUnavailable=0 visionDeferred=0 \[cancelled\])",
          R"(\[focus writeback\] anomalies=0 chunkRetries=0)"}},
        {"every photo deferred", false, {ids.begin(), ids.end()},
         {R"(\[focus vision\] unavailable images=0 requests=0 deferred=4)",
          tally + R"(analyzed=0 human=0 animal=0 foreground=0 saliency=0 pose=0 whole=0 maxAdmissionWait=\d+\.\ds )"
                  "visionUnavailable=0 visionDeferred=4",
          R"(\[focus writeback\] anomalies=0 chunkRetries=0)"}},
        {"every photo analysed", false, {},
         {tally + R"(analyzed=4 human=0 animal=0 foreground=0 saliency=0 pose=0 whole=4 maxAdmissionWait=\d+\.\ds )"
                  "visionUnavailable=0 visionDeferred=0",
          R"(\[focus writeback\] anomalies=0 chunkRetries=0)"}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const std::lock_guard<std::mutex> lock(guard);
            lines.clear();
        }
        FocusRunnerInput input;
        input.job = createJob("RUN-L" + std::to_string(run++));
        if (c.cancelled)
            input.cancellation->cancel();
        input.visionRetrySet = c.retry;
        input.analysis = [](const coreapi::FocusAnalysisCandidate& candidate) { return complete(candidate.id); };
        auto running = FocusAnalysisRunner::run(std::move(input));
        QCoro::waitFor(running);
        std::vector<std::string> closing;
        {
            const std::lock_guard<std::mutex> lock(guard);
            for (const std::string& line : lines)
                if (line.starts_with("[focus tally]") || line.starts_with("[focus writeback]")
                    || line.starts_with("[focus vision]") || line.starts_with("[focus census]"))
                    closing.push_back(line);
        }
        ASSERT_EQ(closing.size(), c.patterns.size()) << ::testing::PrintToString(closing);
        for (size_t i = 0; i < closing.size(); ++i)
            EXPECT_TRUE(std::regex_match(closing[i], std::regex(c.patterns[i]))) << closing[i];
    }
}

// Reading a chunk's writeback answer: warnings never stop the run, a failure stage or a chunk
// that changed no row does.
TEST(FocusWriteback, WarningsAreCountedAndFailuresNamedWithTheirRows)
{
    const std::vector<coreapi::FocusAnalysisCandidate> chunk = {{.id = 5, .filePath = "/r/5.jpg"},
                                                                {.id = 6, .filePath = "/r/6.jpg"}};
    std::vector<coreapi::FocusAnalysisResult> results(3);
    results[0].status = "complete";
    results[1].status = "failed";
    results[2].status = "unreadable";

    coreapi::FocusAnalysisWritebackResult warned{.updated = 3};
    warned.warnings = {{.reasonCode = "focus_writeback_chunk_retried", .sourceImageId = 6, .detail = "d1"},
                       {.reasonCode = "focus_writeback_count_anomaly", .sourceImageId = 99, .detail = "d2"},
                       {.reasonCode = "focus_writeback_new_thing", .sourceImageId = 5, .detail = "d3"}};
    const FocusAnalysisRunner::ChunkWriteback read = FocusAnalysisRunner::readWriteback(warned, results, chunk);
    EXPECT_FALSE(read.failure);
    EXPECT_EQ(read.chunkRetries, 1);
    EXPECT_EQ(read.anomalies, 2);
    EXPECT_EQ(std::vector<int64_t>({read.processed, read.complete, read.failed, read.skipped}),
              std::vector<int64_t>({3, 1, 1, 1}));
    ASSERT_EQ(read.warningEvents.size(), 3U);
    EXPECT_EQ(read.warningEvents[0].filePath, "/r/6.jpg");
    EXPECT_FALSE(read.warningEvents[1].filePath) << "source not among the chunk's candidates";
    EXPECT_EQ(read.warningEvents[2].reasonCode, "focus_writeback_new_thing");
    EXPECT_EQ(read.warningEvents[2].message, "The catalog writeback reported a condition this version does not have "
                                             "wording for; the details follow verbatim. d3");
    EXPECT_TRUE(read.warningEvents[0].readsFileFacts);
    EXPECT_EQ(read.warningEvents[0].severity, OperationLogSeverity::warning);

    struct Case {
        const char* name;
        coreapi::FocusAnalysisWritebackResult written;
        std::vector<coreapi::FocusAnalysisResult> results;
        std::optional<std::string> stage;
        std::string diagnostic;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"reason without stage", {.updated = 3, .failedReason = "disk full"}, results, "unknown",
         "Focus-analysis writeback failed [stage=unknown]: disk full", std::nullopt},
        {"stage without reason, both rows",
         {.failureStage = "apply", .sourceImageId = 6, .targetImageId = 8}, results, "apply",
         "Focus-analysis writeback failed [stage=apply source_image_id=6 target_image_id=8]: Focus-analysis writeback "
         "returned a failure stage without a diagnostic.",
         "/r/6.jpg"},
        {"no row changed", {.updated = 0}, results, "invariant",
         "Focus-analysis writeback failed [stage=invariant source_image_id=5]: a chunk of 3 results (1 complete) "
         "updated 0 catalog rows. Stopping instead of re-processing the same candidates.",
         "/r/5.jpg"},
        {"an empty chunk that changed nothing goes on", {.updated = 0}, {}, std::nullopt, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reading = FocusAnalysisRunner::readWriteback(c.written, c.results, chunk);
        ASSERT_EQ(reading.failure.has_value(), c.stage.has_value());
        if (!reading.failure)
            continue;
        EXPECT_EQ(reading.failure->stage, *c.stage);
        EXPECT_EQ(reading.failure->diagnostic, c.diagnostic);
        EXPECT_EQ(reading.failure->sourceFilePath, c.path);
    }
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
    const std::string one = "Apple's image analysis was unavailable for 1 photo in this run, so they were left unanalysed and "
                            "will be retried at the next launch. Their focus and face values were not written. (3 "
                            "analysis request(s) could not run.)";
    const std::string deferred = "2 photos that Apple's image analysis could not analyse earlier in this session were not "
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
        EXPECT_EQ(VisionAvailability::summaryMessage(c.images, c.requests, c.error, c.deferred), c.text);
    EXPECT_EQ(VisionAvailability::stopMessage(64, "D"),
              "Apple's image analysis was unavailable for 64 photos in a row, so Intelligent Culling stopped instead of "
              "working through the rest of the library; the photos it did not reach were left untouched. It will "
              "try again at the next launch. First failure: D");
}
