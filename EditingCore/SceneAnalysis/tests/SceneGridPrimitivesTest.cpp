/*
 * Exercises the grid helpers beneath the scene analysis on inputs small enough to work out by
 * hand. Cells are numbered row by row, and many cases sit right on a limit, where a changed
 * comparison or visiting order would show.
 */
#include "EditingCore/SceneAnalysis/SceneGridPrimitives.h"

#include <cmath>

#include <gtest/gtest.h>

namespace ovelmere::editing::QXSceneAnalysis {
namespace {

std::vector<int64_t> listed(const Neighbours& neighbours)
{
    return {neighbours.begin(), neighbours.end()};
}

TEST(SceneGridPrimitives, NeighbourOrders)
{
    EXPECT_TRUE(listed(fourNeighbours(0, 1, 1)).empty());
    // Cell 5 is the bottom-right corner of a 3 x 2 grid, leaving 4 to its left and 2 above. The
    // order is left, right, up, down.
    EXPECT_EQ(listed(fourNeighbours(5, 3, 2)), (std::vector<int64_t>{4, 2}));
    EXPECT_EQ(listed(fourNeighbours(4, 3, 3)), (std::vector<int64_t>{3, 5, 1, 7}));
    EXPECT_EQ(listed(eightNeighbours(0, 3, 3)), (std::vector<int64_t>{1, 3, 4}));
    EXPECT_EQ(listed(eightNeighbours(1, 3, 3)).size(), 5u);
    // The eight-neighbour form visits cells by rising index instead.
    EXPECT_EQ(listed(eightNeighbours(4, 3, 3)), (std::vector<int64_t>{0, 1, 2, 3, 5, 6, 7, 8}));
}

TEST(SceneGridPrimitives, FeatureValidity)
{
    QXSceneImageFeatures f = QXSceneImageFeatures::neutral(2, 1);
    EXPECT_TRUE(featuresAreValid(f, 2));
    EXPECT_FALSE(featuresAreValid(f, 3));
    auto broken = f;
    broken.luma[1] = NAN;
    EXPECT_FALSE(featuresAreValid(broken, 2));
    // Each case starts again from the valid features, so only one fault is present at a time.
    broken = f;
    // 0.002 would be the logarithm of a luma above 1.
    broken.logLuma[0] = 0.002f;
    EXPECT_FALSE(featuresAreValid(broken, 2));
    broken = f;
    broken.chromaR[0] += 0.02f;
    EXPECT_FALSE(featuresAreValid(broken, 2));
    broken = f;
    // A drift of 0.005 passes where 0.02 failed, so small rounding errors in the chroma are
    // tolerated.
    broken.chromaR[0] -= 0.005f;
    EXPECT_TRUE(featuresAreValid(broken, 2));
}

TEST(SceneGridPrimitives, DominantWaterClass)
{
    // Both classes hold exactly half of the 8 votes and so reach the share of 1/2, but a tie has
    // no winner.
    EXPECT_FALSE(dominantWaterClass({{155, 4}, {148, 4}}, 8, 1, 2, false));
    EXPECT_EQ(dominantWaterClass({{178, 9}, {155, 1}}, 10, 9, 10, false), 178);
    // The last argument makes the share strict: 5 of 10 is not more than half. Without it,
    // reaching half is enough.
    EXPECT_FALSE(dominantWaterClass({{155, 5}}, 10, 1, 2, true));
    EXPECT_EQ(dominantWaterClass({{155, 5}}, 10, 1, 2, false), 155);
    // A total of zero gives no class instead of a division by zero.
    EXPECT_FALSE(dominantWaterClass({{155, 5}}, 0, 1, 2, false));
}

TEST(SceneGridPrimitives, UpperDecileAndRuns)
{
    // The 1001 bins cover positions 0 to 1 in steps of a thousandth.
    std::vector<int64_t> histogram(1001, 0);
    histogram[1000] = 10;
    EXPECT_DOUBLE_EQ(upperDecilePosition(histogram, 10), 1.0);
    std::fill(histogram.begin(), histogram.end(), 0);
    histogram[0] = 10;
    EXPECT_DOUBLE_EQ(upperDecilePosition(histogram, 10), 0.0);
    // 1, 2, 3 is the longest run; 9, 10 gives two and 5 stands alone.
    EXPECT_EQ(longestConsecutiveRun({5, 1, 2, 3, 9, 10}), 3);
    EXPECT_EQ(longestConsecutiveRun({}), 0);
}

TEST(SceneGridPrimitives, ColourContinuousComponentsStopAtStrongEdges)
{
    QXSceneImageFeatures f = QXSceneImageFeatures::neutral(3, 1);
    // The colours are equal, so only the gradient can split the row. The strong middle cell joins
    // neither side and becomes a component of its own.
    f.gradientMagnitude = {0.0f, 0.31f, 0.0f};
    const std::vector<bool> candidates(3, true), excluded(3, false);
    const auto components = colourContinuousComponents(candidates, excluded, 3, 1, f);
    ASSERT_EQ(components.size(), 3u);
    f.gradientMagnitude = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(colourContinuousComponents(candidates, excluded, 3, 1, f).size(), 1u);
}

TEST(SceneGridPrimitives, ChessboardDistance)
{
    // With no cell to measure from, every distance is width plus height, 3 + 2 = 5, more than any
    // real distance in the grid.
    EXPECT_EQ(chessboardDistance(std::vector<bool>(6, false), 3, 2), std::vector<int64_t>(6, 5));
    std::vector<bool> corner(9, false);
    corner[0] = true;
    // A diagonal step costs 1, so the opposite corner is 2 away and not 4.
    EXPECT_EQ(chessboardDistance(corner, 3, 3), (std::vector<int64_t>{0, 1, 2, 1, 1, 2, 2, 2, 2}));
}

TEST(SceneGridPrimitives, ObjectOverrideMustBeTinyAndUnanimous)
{
    const ClassFamilyTable table = classFamilyTable();
    const int64_t n = 448 * 448;
    const std::vector<bool> overrode{true};
    const std::vector<int32_t> full{3}, resolved{184};
    const std::vector<int64_t> five{5}, two{2};
    const std::vector<uint8_t> votes{4}, margins{4};
    // In a grid of 200,704 cells a region of 5 is already too large and one of 2 is accepted. The
    // third call keeps the size of 2 and changes only the flag, so being tiny is not enough.
    EXPECT_FALSE(overrideIsConsistent(0, overrode, full, table, resolved, true, five, n, votes, margins));
    EXPECT_TRUE(overrideIsConsistent(0, overrode, full, table, resolved, true, two, n, votes, margins));
    EXPECT_FALSE(overrideIsConsistent(0, overrode, full, table, resolved, false, two, n, votes, margins));
}

}  // namespace
}  // namespace ovelmere::editing::QXSceneAnalysis
