/*
 * Pins down where crops are placed on a source image and how overlapping crops turn into votes at
 * a point. The layout tests compare exact positions and the aspect ratio at which the arrangement
 * changes. The evidence tests start from placeholder predictions on such a layout, then check
 * which rectangles cover a point and which of them may vote.
 */
#include "EditingCore/SceneAnalysis/CropLayout.h"

#include <gtest/gtest.h>

namespace ovelmere::editing::QXSceneAnalysis {
namespace {

// Reads row 0 only, so each column's x appears once, in layout order.
std::vector<int64_t> xs(const std::vector<CropPlacement>& layout)
{
    std::vector<int64_t> values;
    for (const CropPlacement& p : layout)
        if (p.row == 0)
            values.push_back(p.rect.x);
    return values;
}

std::vector<int64_t> ys(const std::vector<CropPlacement>& layout)
{
    std::vector<int64_t> values;
    for (const CropPlacement& p : layout)
        if (p.column == 0)
            values.push_back(p.rect.y);
    return values;
}

TEST(CropLayout, ThreeByThreeOrAStripByAspect)
{
    // The crop side is 1500, half the longer side. Three columns then step by (3000 - 1500) / 2 =
    // 750 and three rows by (2000 - 1500) / 2 = 250.
    const auto landscape = cropLayout(3000, 2000);
    ASSERT_EQ(landscape.size(), 9u);
    EXPECT_EQ(landscape[0].rect.width, 1500);
    EXPECT_EQ(xs(landscape), (std::vector<int64_t>{0, 750, 1500}));
    EXPECT_EQ(ys(landscape), (std::vector<int64_t>{0, 250, 500}));
    // Placements are stored row by row: index 5 = 1 * 3 + 2.
    EXPECT_EQ(landscape[5].row, 1);
    EXPECT_EQ(landscape[5].column, 2);

    // At aspect 2 the nine crops form one row of full height, stepping by (4000 - 2000) / 8 = 250.
    const auto wide = cropLayout(4000, 2000);
    EXPECT_EQ(xs(wide), (std::vector<int64_t>{0, 250, 500, 750, 1000, 1250, 1500, 1750, 2000}));
    EXPECT_EQ(wide[0].rect.width, 2000);

    // The switch lies at an aspect of 1.65: 1.649 still gives three rows, 1.65 gives the strip.
    EXPECT_EQ(ys(cropLayout(1000, 1649)).size(), 3u);
    const auto strip = cropLayout(1000, 1650);
    EXPECT_EQ(ys(strip).size(), 9u);
    EXPECT_EQ(strip[8].column, 0);
    EXPECT_TRUE(cropLayout(0, 10).empty());
}

TEST(CropLayout, Coverage)
{
    // The fraction matches the area seen by at least two crops. Here half the width and a quarter
    // of the height lie in one column or row, so 0.5 * 0.25 = 0.125 is seen once.
    EXPECT_DOUBLE_EQ(consensusCoverageFraction(3000, 2000), 0.875);
    EXPECT_DOUBLE_EQ(consensusCoverageFraction(4000, 2000), 0.875);
    EXPECT_TRUE(layoutHasCompleteCoverage(3000, 2000));
    const auto square = cropLayout(101, 101);
    // Half of 101 is 50.5, rounded up to 51.
    EXPECT_EQ(square[0].rect.width, 51);
    EXPECT_TRUE(layoutHasCompleteCoverage(101, 101));
    EXPECT_FALSE(layoutHasCompleteCoverage(0, 0));
    EXPECT_EQ(consensusCoverageFraction(0, 5), 0);
}

TEST(CropEvidence, DuplicateRectanglesThatDisagreeCastNoVote)
{
    // All nine crops of a 1 x 1 source share one rectangle. Eight say 187 and one says 184, and
    // that single dissent voids the geometry instead of being outvoted.
    auto predictions = placeholderCropPredictions(1, 1, CropPrediction::Status::available);
    for (size_t i = 0; i < predictions.size(); ++i)
        predictions[i].grid = ClassGrid{{i == 4 ? 184 : 187}, 1, 1};
    const CropPointEvidence evidence = cropEvidenceAt(predictions, 0, 0);
    EXPECT_EQ(evidence.coveringGeometries, 1);
    EXPECT_EQ(evidence.validGeometries, 0);
    EXPECT_TRUE(evidence.classVotes.empty());
}

TEST(CropEvidence, FailedCropsCoverButDoNotVote)
{
    const auto predictions = placeholderCropPredictions(3000, 2000, CropPrediction::Status::inferenceFailed);
    const QXSceneRawCropEvidence raw = rawCropEvidence(cropEvidenceAt(predictions, 1000, 1000));
    EXPECT_GT(raw.coveringGeometryVotes, 0);
    EXPECT_EQ(raw.validGeometryVotes, 0);
}

TEST(CropEvidence, AlignmentFillsMissingPlacements)
{
    // Row 1, column 1 maps to index 4. The given rectangle is kept even though it differs from the
    // layout's own; absent placements get the layout rectangle and notAttempted.
    std::vector<CropPrediction> given{{1, 1, {7, 7, 7, 7}, ClassGrid{{3}, 1, 1}, CropPrediction::Status::available}};
    const auto aligned = alignCropPredictions(given, 3000, 2000);
    ASSERT_EQ(aligned.size(), 9u);
    EXPECT_EQ(aligned[4].sourceRect, (PixelRect{7, 7, 7, 7}));
    EXPECT_EQ(aligned[0].status, CropPrediction::Status::notAttempted);
    EXPECT_EQ(aligned[0].sourceRect, (PixelRect{0, 0, 1500, 1500}));
}

}  // namespace
}  // namespace ovelmere::editing::QXSceneAnalysis
