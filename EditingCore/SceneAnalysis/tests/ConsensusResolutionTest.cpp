/*
 * Exercises the merge of a full-frame class grid with crop predictions into one class per cell,
 * plus the labelling of object components by size. Nearly all grids hold a single class id, so one
 * sampled cell stands for a whole decision. Crops reach the merge as a rectangle with a small
 * grid, and their rectangles decide how many separate votes they cast. The tests then follow a
 * decision from votes and margins to the resolved class, and check that rejected decisions leave
 * the full-frame class in place.
 */
#include "EditingCore/SceneAnalysis/ConsensusResolution.h"

#include <gtest/gtest.h>

namespace ovelmere::editing::QXSceneAnalysis {
namespace {

ClassGrid uniform(int32_t id, int64_t side)
{
    return ClassGrid{std::vector<int32_t>(size_t(side * side), id), side, side};
}

CropPrediction crop(PixelRect rect, std::optional<ClassGrid> grid)
{
    // Every crop gets placement 0, 0, so the rectangle is what tells crops apart in these tests.
    // The braces evaluate left to right, so grid is tested after it was moved from; that works
    // because a moved-from optional still reports that it holds a value.
    return {0, 0, rect, std::move(grid), grid ? CropPrediction::Status::available : CropPrediction::Status::inferenceFailed};
}

TEST(ConsensusResolution, ObjectComponentSizes)
{
    const ClassFamilyTable table = classFamilyTable();
    // On a 4 x 1 grid the first two cells join into a component of size 2, the building cell 197
    // is no object and gets 0, and the last cell stands alone with size 1.
    EXPECT_EQ(objectComponentSizes({5, 5, 197, 5}, 4, 1, table), (std::vector<int64_t>{2, 2, 0, 1}));
    // Two ids cannot fill a 4 x 1 grid, so the result is empty.
    EXPECT_TRUE(objectComponentSizes({5, 5}, 4, 1, table).empty());
}

// A 16 x 16 grid over a 16 x 16 source; the crops cover the whole frame.
TEST(ConsensusResolution, TwoCropsSeeingSkyOverrideAFullFrameTree)
{
    const int64_t side = 16;
    // The second rectangle is one pixel larger, which is enough to make it a second covering
    // geometry. With equal rectangles the two sky grids would count once.
    const std::vector<CropPrediction> distinct{crop({0, 0, side, side}, uniform(187, 4)),
                                               crop({0, 0, side + 1, side + 1}, uniform(187, 4))};
    const Resolution r = resolveConsensus(uniform(184, side), distinct, side, side, side, side);
    ASSERT_EQ(r.resolvedClassIDs.size(), size_t(side * side));
    EXPECT_EQ(r.resolvedClassIDs[0], 187);  // touches the top: the sky component is kept
    EXPECT_TRUE(r.cropOverrode[0]);
    EXPECT_EQ(r.winningVotes[0], 2);
    EXPECT_EQ(r.voteMargins[0], 2);
    EXPECT_EQ(r.winningFamilies[0], uint8_t(QXSceneFamily::sky));
    EXPECT_EQ(r.rawCropEvidence[0].skyVotes, 2);
    EXPECT_EQ(r.fullClassIDs[0], -1);  // a tree frame that every crop calls sky is cleared first
    // Equal rectangles are one covering geometry: no decision.
    const std::vector<CropPrediction> sameShape{crop({0, 0, side, side}, uniform(187, 4)),
                                                crop({0, 0, side, side}, uniform(187, 4))};
    const Resolution single = resolveConsensus(uniform(184, side), sameShape, side, side, side, side);
    EXPECT_EQ(single.resolvedClassIDs[0], 184);
    EXPECT_EQ(single.winningFamilies[0], kNoSceneFamily);
}

TEST(ConsensusResolution, TiedFamiliesWithoutMajorityDecideNothing)
{
    const int64_t side = 16;
    // Four distinct rectangles split two against two between sky 187 and land 192. The tie leaves
    // the full-frame class standing, yet all four still count as covering.
    const std::vector<CropPrediction> crops{crop({0, 0, side, side}, uniform(187, 4)),
                                            crop({0, 0, side + 1, side + 1}, uniform(187, 4)),
                                            crop({0, 0, side + 2, side + 2}, uniform(192, 4)),
                                            crop({0, 0, side + 3, side + 3}, uniform(192, 4))};
    const Resolution r = resolveConsensus(uniform(187, side), crops, side, side, side, side);
    EXPECT_EQ(r.resolvedClassIDs[0], 187);
    EXPECT_FALSE(r.cropOverrode[0]);
    EXPECT_EQ(r.winningFamilies[0], kNoSceneFamily);
    EXPECT_EQ(r.rawCropEvidence[0].coveringGeometryVotes, 4);
}

TEST(ConsensusResolution, UnlabelledCellsTakeAnAgreedObject)
{
    const int64_t side = 16;
    const std::vector<CropPrediction> crops{crop({0, 0, side, side}, uniform(3, 4)),
                                            crop({0, 0, side + 1, side + 1}, uniform(3, 4)),
                                            crop({0, 0, side + 2, side + 2}, uniform(3, 4))};
    const Resolution r = resolveConsensus(uniform(0, side), crops, side, side, side, side);
    EXPECT_EQ(r.resolvedClassIDs[side * 8 + 8], 3);
    EXPECT_EQ(r.winningVotes[side * 8 + 8], 3);
}

TEST(ConsensusResolution, DegenerateInputGivesEmptyArraysAndNoGridGivesNoClass)
{
    // A zero dimension yields empty arrays, while a valid 4 x 4 size without any grid still yields
    // 16 cells, each -1.
    EXPECT_TRUE(resolveConsensus(std::nullopt, {}, 0, 4, 4, 4).resolvedClassIDs.empty());
    const Resolution r = resolveConsensus(std::nullopt, {}, 4, 4, 4, 4);
    EXPECT_EQ(r.resolvedClassIDs, std::vector<int32_t>(16, -1));
    EXPECT_EQ(r.rawCropEvidence[5], QXSceneRawCropEvidence{});
}

TEST(ConsensusResolution, SmallUnsupportedIslandsLeaveTheResolution)
{
    // A 3-cell land island in sky on a small grid (threshold 6) has no crop support.
    const int64_t side = 10;
    ClassGrid full = uniform(187, side);
    for (int64_t c = 4; c < 7; ++c)
        full.classIDs[size_t(5 * side + c)] = 192;
    const Resolution r = resolveConsensus(full, {}, side, side, side, side);
    EXPECT_EQ(r.fullClassIDs[5 * side + 5], 192);
    // The cleanup clears the island in the resolved classes only; the full-frame classes keep 192
    // as evidence.
    EXPECT_EQ(r.resolvedClassIDs[5 * side + 5], -1);
    EXPECT_EQ(r.resolvedClassIDs[0], 187);
}

}  // namespace
}  // namespace ovelmere::editing::QXSceneAnalysis
