#include "app/culling/SimilarPhotoRunner.h"

#include "app/culling/FocusRunRecords.h"

#include "app/culling/tests/CullingTestCatalogue.h"
#include "app/infrastructure/queues/SimilarGroupingIdentifier.h"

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
            std::snprintf(name, sizeof name, "%s_%05d.jpg", stem.c_str(), i);
            writeThumbnail(pathOf({.folder = folder, .name = name}), ovelmere::testing::scene(sceneSeed, i, unsigned(i)));
        }
        markFocusComplete(ids, kFocusAlgorithmVersion);
        return ids;
    }

    SimilarPhotoRunnerResult runGrouping(bool ignoreCheckpoints = false)
    {
        SimilarPhotoRunRequest request;
        request.focusAlgorithm = kFocusAlgorithmVersion;
        request.similarAlgorithm = kSimilarGroupingIdentifier;
        request.ignoreCheckpoints = ignoreCheckpoints;
        request.ledger = &m_ledger;
        request.progress = [this](SimilarPhotoRunnerProgress progress) -> QCoro::Task<void> {
            m_stages.push_back(progress.stage);
            m_lastProgress = progress;
            co_return;
        };
        auto running = SimilarPhotoRunner::run(std::move(request));
        return QCoro::waitFor(running);
    }

    std::vector<coreapi::SimilarPhotoStackMember> membersOf(const std::vector<int64_t>& ids)
    {
        auto reading = coreapi::similarPhotoStackMembersForIds(ids, kSimilarGroupingIdentifier, false);
        return QCoro::waitFor(reading);
    }

    SimilarGroupingLedger m_ledger;
    std::vector<SimilarGroupingStage> m_stages;
    SimilarPhotoRunnerProgress m_lastProgress;
};

}  // namespace

TEST_F(SimilarPhotoRunnerTest, FiveFramesTwoSecondsApartFormOneStackLedByTheLowestId)
{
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
    EXPECT_EQ(m_lastProgress.comparisonCount, 0);
    EXPECT_EQ(membersOf(ids).size(), 5U) << "the stored groups stay";
}

TEST_F(SimilarPhotoRunnerTest, FramesFarApartOrInTwoFoldersNeverShareAGroup)
{
    const auto slow = addBurst(5, 301, "slow", 22, "SLOW");
    const auto left = addBurst(2, 2, "left", 23, "PAIR");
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

TEST(SimilarPhotoRunnerLanes, PrintLanesLeaveTwoProcessorsFree)
{
    EXPECT_EQ(SimilarPhotoRunner::printLaneCount(8, 120), 6);
    EXPECT_EQ(SimilarPhotoRunner::printLaneCount(2, 120), 1);
    EXPECT_EQ(SimilarPhotoRunner::printLaneCount(8, 3), 3);
    EXPECT_EQ(SimilarPhotoRunner::printLaneCount(8, 0), 0);
}
