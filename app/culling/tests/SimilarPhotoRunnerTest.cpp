/*
 * Runs the grouping of similar photos against a test catalogue: candidates are loaded, prints
 * built in lanes, units compared, and groups written with a checkpoint per completed unit.
 * `runGrouping` drives a whole run and records its progress reports, while two tests call the
 * print stage and the comparison stage directly to control slots and failures. Ledger, report
 * lists and catalogue belong to the fixture, so a second run in the same test meets what the first
 * left behind. Build slots come from a scheduler shared across the process, so slots a test takes
 * must be given back.
 */
#include "app/culling/SimilarPhotoRunner.h"

#include "app/culling/FocusRunRecords.h"

#include "app/culling/tests/CullingTestCatalogue.h"
#include "app/infrastructure/queues/SimilarGroupingIdentifier.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"

using namespace ovelmere;

namespace {

class SimilarPhotoRunnerTest : public ovelmere::testing::CullingCatalogueFixture {
protected:
    // A burst of `count` frames of one scene in `folder`, `step` seconds apart, all analysed.
    std::vector<int64_t> addBurst(int count, int step, const std::string& folder, unsigned sceneSeed,
                                  const std::string& stem = "IMG")
    {
        const auto ids = addSeries(count, step, folder, stem);
        for (int i = 0; i < count; ++i) {
            char name[64];
            // The name has to match the one `addSeries` gave the photo, because the thumbnail is
            // stored under the photo's path.
            std::snprintf(name, sizeof name, "%s_%05d.jpg", stem.c_str(), i);
            writeThumbnail(pathOf({.folder = folder, .name = name}), ovelmere::testing::scene(sceneSeed, i, unsigned(i)));
        }
        // Candidates are listed for this focus version, so the photos must carry a finished
        // analysis before a run can pick them up.
        markFocusComplete(ids, kFocusAlgorithmVersion);
        return ids;
    }

    // `watched`: the photos whose stored prints each report also counts, in m_storedAtReport.
    SimilarPhotoRunnerResult runGrouping(bool ignoreCheckpoints = false, int activeProcessors = 0,
                                         std::vector<int64_t> watched = {})
    {
        SimilarPhotoRunRequest request;
        request.focusAlgorithm = kFocusAlgorithmVersion;
        request.similarAlgorithm = kSimilarGroupingIdentifier;
        request.ignoreCheckpoints = ignoreCheckpoints;
        request.ledger = &m_ledger;
        request.activeProcessors = activeProcessors;
        request.progress = [this, watched](SimilarPhotoRunnerProgress progress) -> QCoro::Task<void> {
            m_stages.push_back(progress.stage);
            m_reports.push_back(progress);
            m_lastProgress = progress;
            // Only with watched photos does m_storedAtReport gain an entry per report, which lets
            // a test pair it with m_reports by index.
            if (watched.empty())
                co_return;
            // The captures live in the lambda object, not in the coroutine's frame. This local
            // pointer does live in the frame, so the code after the await need not reach through
            // the lambda for `this`.
            std::vector<int64_t>* storedAtReport = &m_storedAtReport;
            const auto stored = co_await coreapi::similarPhotoFeatureprintsForIds(watched, kSimilarGroupingIdentifier);
            storedAtReport->push_back(int64_t(stored.size()));
        };
        auto running = SimilarPhotoRunner::run(std::move(request));
        return QCoro::waitFor(running);
    }

    std::vector<coreapi::SimilarPhotoCandidate> loadCandidates()
    {
        auto loading = coreapi::similarPhotoCandidatesChecked(kFocusAlgorithmVersion);
        const coreapi::SimilarPhotoCandidatesResult loaded = QCoro::waitFor(loading);
        EXPECT_TRUE(loaded.success);
        return loaded.candidates;
    }

    std::vector<coreapi::SimilarPhotoStackMember> membersOf(const std::vector<int64_t>& ids)
    {
        auto reading = coreapi::similarPhotoStackMembersForIds(ids, kSimilarGroupingIdentifier, false);
        return QCoro::waitFor(reading);
    }

    // A run leaves its print step here; `take` hands it over and yields nothing when none was
    // recorded.
    SimilarGroupingLedger m_ledger;
    // Stages and reports pile up over several runs in one test, so a test that wants only the
    // latest run clears them first.
    std::vector<SimilarGroupingStage> m_stages;
    std::vector<SimilarPhotoRunnerProgress> m_reports;
    SimilarPhotoRunnerProgress m_lastProgress;
    std::vector<int64_t> m_storedAtReport;
};

}  // namespace

TEST_F(SimilarPhotoRunnerTest, FiveFramesTwoSecondsApartFormOneStackLedByTheLowestId)
{
    // Five frames 2 s apart span 8 s, so every pair falls into the shortest gap band with the
    // widest distance limit.
    const auto ids = addBurst(5, 2, "roll", 21);
    const auto result = runGrouping();
    EXPECT_TRUE(result.verified);
    EXPECT_EQ(result.written, 5U);
    EXPECT_EQ(result.stacks, (std::set<int64_t>{*std::min_element(ids.begin(), ids.end())}));
    const auto members = membersOf(ids);
    ASSERT_EQ(members.size(), 5U);
    const int64_t lowest = *std::min_element(ids.begin(), ids.end());
    for (const auto& member : members)
        EXPECT_EQ(member.representativeId, lowest);
    EXPECT_EQ(m_stages.front(), SimilarGroupingStage::loadingCandidates);
    EXPECT_EQ(m_stages.back(), SimilarGroupingStage::complete);
    const auto step = m_ledger.take();
    ASSERT_TRUE(step);
    EXPECT_EQ(step->printCount, 5);
    EXPECT_TRUE(step->printWritesConfirmed);

    // A second run over the unchanged photos reuses every print and skips every unit.
    m_stages.clear();
    const auto again = runGrouping();
    EXPECT_TRUE(again.verified);
    EXPECT_EQ(again.written, 0U);
    EXPECT_TRUE(again.stacks.empty()) << "a run that wrote nothing made no stack";
    // Each unit key matched a stored checkpoint, so none of the 5 * 4 / 2 = 10 pairs is compared
    // again.
    EXPECT_EQ(m_lastProgress.comparisonCount, 0);
    EXPECT_EQ(membersOf(ids).size(), 5U) << "the stored groups stay";
}

TEST_F(SimilarPhotoRunnerTest, FramesFarApartOrInTwoFoldersNeverShareAGroup)
{
    // 301 s is one second past the longest gap that can join, so these frames stay apart however
    // alike they look.
    const auto slow = addBurst(5, 301, "slow", 22, "SLOW");
    const auto left = addBurst(2, 2, "left", 23, "PAIR");
    // Same scene seed, same spacing and same file names as the burst before: the folder is what
    // must keep the two pairs apart.
    const auto right = addBurst(2, 2, "right", 23, "PAIR");
    const auto result = runGrouping();
    EXPECT_TRUE(result.verified);
    EXPECT_EQ(result.stacks.size(), 2u) << "the two pairs; a photo alone is no stack made";
    // A photo in no group stands alone: its own stack.
    for (const auto& member : membersOf(slow))
        EXPECT_EQ(member.groupId, member.imageId);
    const auto leftMembers = membersOf(left);
    const auto rightMembers = membersOf(right);
    ASSERT_EQ(leftMembers.size(), 2U);
    ASSERT_EQ(rightMembers.size(), 2U);
    EXPECT_NE(leftMembers[0].groupId, rightMembers[0].groupId);
}

TEST_F(SimilarPhotoRunnerTest, PhotosWithoutAThumbnailAreSetAsideAndTheRunStaysVerified)
{
    const auto ids = addBurst(3, 2, "roll", 24);
    // These photos get no thumbnail but are marked analysed below, so they still become candidates
    // and reach the print stage, where they are set aside instead of failing the run.
    const auto bare = addSeries(2, 2, "bare", "BARE");
    markFocusComplete(bare, kFocusAlgorithmVersion);
    const auto result = runGrouping();
    EXPECT_TRUE(result.verified);
    EXPECT_EQ(result.setAside, 2);
    const auto step = m_ledger.take();
    ASSERT_TRUE(step);
    EXPECT_EQ(step->missingTotal, 2);
    EXPECT_EQ(step->setAsideTotal, 2);
    EXPECT_EQ(step->missing.front().reason, SimilarPrintFailure::noCachedThumbnail);
    EXPECT_EQ(membersOf(ids).size(), 3U);
}

TEST_F(SimilarPhotoRunnerTest, PrintLanesReportEveryTwentyFivePrintsAndStoreThemAll)
{
    // Four lanes; the lane that writes the first 50 prints is not the only one still printing.
    const auto ids = addBurst(60, 2, "roll", 25);
    // Six processors less the two left free give four lanes. Watching all 60 ids makes each report
    // also count the prints stored at that moment.
    const auto result = runGrouping(false, 6, ids);
    EXPECT_TRUE(result.verified);
    std::vector<int64_t> printed;
    std::vector<int64_t> stored;
    for (size_t i = 0; i < m_reports.size(); ++i)
        if (m_reports[i].stage == SimilarGroupingStage::buildingFeatureprints) {
            // Reports come at the start, after every 25 prints and at the end, which is why 60
            // follows 50 without a full step.
            printed.push_back(m_reports[i].featurePrintCount);
            stored.push_back(m_storedAtReport[i]);
            EXPECT_EQ(m_reports[i].featurePrintLaneCount, 4);
        }
    EXPECT_EQ(printed, (std::vector<int64_t>{0, 25, 50, 60}));
    EXPECT_EQ(stored, (std::vector<int64_t>{0, 0, 50, 50}))
        << "the batch of 50 is written before the 50th print is reported; the last 10 after the stage";
    auto reading = coreapi::similarPhotoFeatureprintsForIds(ids, kSimilarGroupingIdentifier);
    EXPECT_EQ(QCoro::waitFor(reading).size(), 60U) << "the batch of 50 and the last 10";
}

TEST_F(SimilarPhotoRunnerTest, ACancelEndsTheLanesThatWaitForABuildSlot)
{
    const auto ids = addBurst(3, 2, "roll", 26);
    const auto candidates = loadCandidates();
    ASSERT_EQ(candidates.size(), 3U);
    ThumbnailLaneScheduler& scheduler = ThumbnailLaneScheduler::shared();
    // The scheduler is shared by the process, so the exact counts below only hold if no build is
    // running at the start.
    ASSERT_EQ(scheduler.buildRunning(), 0);
    // With a display request in flight one build runs at a time: holding it holds every slot.
    auto display = std::make_unique<DisplaySlot>(scheduler);
    ASSERT_TRUE(scheduler.tryStartBuild());
    // `held` owns the slot just claimed, so releasing it later is what lets the probe go ahead.
    BuildSlot held(scheduler);
    SimilarPhotoRunRequest request;
    request.similarAlgorithm = kSimilarGroupingIdentifier;
    request.ledger = &m_ledger;
    // Eight processors would allow six lanes, but three candidates need only three, the number of
    // waiters expected below.
    request.activeProcessors = 8;
    const auto cancellation = request.cancellation;
    // A QCoro task starts running at the call, so the stage is already under way while the test
    // goes on to watch the scheduler.
    auto building = SimilarPhotoRunner::buildFeatures(candidates, request);
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return scheduler.parkedCount() == 1; })) << "the probe waits";
    // The probe takes the slot given back; the next build in line takes it when the probe is done.
    held.release();
    // This request queues behind the probe, so it gets the slot once the probe is done and before
    // the lanes ask. The test then holds the only slot again, with all three lanes parked.
    auto retaking = acquireBuildSlot(scheduler);
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return retaking.isReady() && scheduler.parkedCount() == 3; }))
        << "the three lanes wait for a slot";
    BuildSlot again = QCoro::waitFor(retaking);

    // The cancellation alone has to end the stage: no slot is released until `ended` has been
    // read.
    cancellation->cancel();
    const bool ended = ovelmere::testing::waitUntil([&] { return building.isReady(); }, std::chrono::seconds(10));
    EXPECT_TRUE(ended) << "the stage ends while the slots are still held";
    EXPECT_EQ(scheduler.buildRunning(), 1) << "no lane was given a slot";
    // Giving back the slot and ending the display request lets the parked requests drain, so the
    // shared scheduler is idle again for later tests.
    again.release();
    display.reset();
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return building.isReady(); }));
    const SimilarPhotoRunner::FeatureStage stage = QCoro::waitFor(building);
    EXPECT_TRUE(stage.features.empty());
    EXPECT_FALSE(stage.verified);
    // Photos dropped by a cancellation do not count as set aside; that number is for photos whose
    // print could not be made.
    EXPECT_EQ(stage.setAside, 0);
    // The withdrawn lanes give back unused the slots they are granted later.
    EXPECT_TRUE(ovelmere::testing::waitUntil(
        [&] { return scheduler.parkedCount() == 0 && scheduler.buildRunning() == 0; }));
    auto reading = coreapi::similarPhotoFeatureprintsForIds(ids, kSimilarGroupingIdentifier);
    EXPECT_TRUE(QCoro::waitFor(reading).empty());
    EXPECT_FALSE(m_ledger.take()) << "a cancelled stage records no print step";
}

TEST_F(SimilarPhotoRunnerTest, AUnitThatFailsStopsTheCommitsOfEveryLaterUnit)
{
    // Two folders, one unit each; a print of another length has no distance, which fails its unit.
    addBurst(2, 2, "a", 31, "A");
    addBurst(2, 2, "b", 32, "B");
    auto loading = coreapi::similarPhotoCandidatesChecked(kFocusAlgorithmVersion);
    const coreapi::SimilarPhotoCandidatesResult loaded = QCoro::waitFor(loading);
    ASSERT_TRUE(loaded.success);
    ASSERT_EQ(loaded.candidates.size(), 4U);
    // The two passes show both sides of the commit order: a failure in the first unit blocks the
    // second, while a failure in the second leaves the first committed.
    for (const bool firstFails : {true, false}) {
        SCOPED_TRACE(firstFails ? "the first unit fails" : "the second unit fails");
        std::vector<SimilarPhotoRunner::Feature> features;
        for (size_t i = 0; i < loaded.candidates.size(); ++i) {
            ComparisonPrint print{std::vector<uint8_t>(8, 0), std::vector<float>(42, 0.0F)};
            // Candidates 0 and 1 make up the first unit, 2 and 3 the second, so index 1 or 3
            // breaks exactly one of them.
            if (i == (firstFails ? 1U : 3U))
                print.moments.pop_back();
            // The times are one second apart and the intact prints identical, so an intact unit is
            // certain to join its two photos.
            features.push_back({int64_t(i), loaded.candidates[i], 1000 + int64_t(i), print});
        }
        const ComparisonPlanning planning = SimilarPhotoWorkUnits::makeComparisonPlans(features, {}, false, 4);
        ASSERT_EQ(planning.plans.size(), 2U);
        // With two lanes both units can be compared at the same time, so the second may be
        // finished first and has to wait for its turn to commit.
        ASSERT_EQ(planning.lanes, 2);
        SimilarPhotoRunRequest request;
        // Each pass writes under its own algorithm name, so the checkpoint lookup below cannot
        // pick up units of the other pass.
        request.similarAlgorithm = firstFails ? "similar-order-a" : "similar-order-b";
        auto comparing = SimilarPhotoRunner::runComparisons(
            planning.plans, std::make_shared<const std::vector<SimilarPhotoRunner::Feature>>(features), 4,
            planning.comparisonTotal, planning.lanes, request);
        const SimilarPhotoRunner::ComparisonStageResult compared = QCoro::waitFor(comparing);
        EXPECT_FALSE(compared.verified);
        auto reading = coreapi::completedSimilarPhotoUnitCheckpoints(request.similarAlgorithm);
        const auto checkpoints = QCoro::waitFor(reading);
        if (firstFails) {
            EXPECT_EQ(compared.written, 0U) << "the second unit waits for the first and is never written";
            EXPECT_TRUE(checkpoints.empty());
        } else {
            // The first unit's two members were written before the second unit failed, and they
            // stay, together with the checkpoint that lets a later run skip that unit.
            EXPECT_EQ(compared.written, 2U);
            ASSERT_EQ(checkpoints.size(), 1U);
            EXPECT_EQ(checkpoints[0].unitKey, planning.plans[0].unitKey);
            EXPECT_EQ(checkpoints[0].memberCount, 2);
        }
    }
}

TEST(SimilarPhotoRunnerLanes, PrintLanesLeaveTwoProcessorsFree)
{
    EXPECT_EQ(SimilarPhotoRunner::printLaneCount(8, 120), 6);
    // Two processors less two would leave no lane, so the count is raised to one as long as there
    // is a photo to print.
    EXPECT_EQ(SimilarPhotoRunner::printLaneCount(2, 120), 1);
    // More lanes than photos would have nothing to do, so the six possible lanes shrink to three,
    // and to none for no photos.
    EXPECT_EQ(SimilarPhotoRunner::printLaneCount(8, 3), 3);
    EXPECT_EQ(SimilarPhotoRunner::printLaneCount(8, 0), 0);
}
