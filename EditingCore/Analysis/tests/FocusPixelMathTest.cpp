/*
 * Checks both measures on rasters small enough to work out by hand. Most variance cases share the
 * spike raster, whose two interior pixels give exactly 1250, so that value shows that both were
 * measured and an empty result shows a rejected range. The mask cases compare whole rectangles.
 */
#include "EditingCore/Analysis/FocusPixelMath.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

using namespace ovelmere::editing;

namespace {

// A 4 × 3 raster whose only non-zero pixel is (1, 1): the two interior Laplacians are 40 and -10.
std::vector<uint8_t> spikeRaster()
{
    std::vector<uint8_t> grey(12, 0);
    grey[1 * 4 + 1] = 10;
    return grey;
}

}  // namespace

TEST(FocusPixelMath, LaplacianVarianceIsTheSampleVarianceOfTheInterior)
{
    const auto grey = spikeRaster();
    const auto whole = FocusPixelMath::laplacianVariance(grey, 4, 3);
    // Stops the test before an empty optional is dereferenced.
    ASSERT_TRUE(whole);
    EXPECT_DOUBLE_EQ(*whole, 1250.0);  // mean 15, deviations ±25, divided by n − 1 = 1

    const std::vector<uint8_t> flat(9, 200);
    EXPECT_FALSE(FocusPixelMath::laplacianVariance(flat, 3, 3)) << "one interior pixel has no variance";
    // Nine bytes are enough for 2 × 4, so it is the width of 2 that causes the rejection.
    EXPECT_FALSE(FocusPixelMath::laplacianVariance(flat, 2, 4));
    const std::vector<uint8_t> uniform(25, 80);
    // Equal pixels make every Laplacian 0, so the variance is exactly 0 and still a result, not an
    // empty optional.
    EXPECT_EQ(FocusPixelMath::laplacianVariance(uniform, 5, 5), 0.0);
}

TEST(FocusPixelMath, RegionsAreClippedToTheInteriorAndRejectedWhenDegenerate)
{
    const auto grey = spikeRaster();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        FocusRect region;
        std::optional<double> expected;
    };
    // On the 4 × 3 raster the interior is columns 1 and 2 of row 1. A region starting at x = 3
    // therefore clips to nothing, and one covering only column 1 leaves too few pixels.
    const Case cases[] = {
        {"whole image and beyond", {-5, -5, 50, 50}, 1250.0},
        {"fractional edges widen to whole pixels", {0.5, 0.5, 2.2, 0.6}, 1250.0},
        {"negative sides are turned around", {2.7, 1.1, -2.2, -0.6}, 1250.0},
        {"one column leaves one pixel", {1, 1, 1, 1}, std::nullopt},
        {"empty after clipping", {3, 0, 4, 3}, std::nullopt},
        {"not finite", {nan, 0, 2, 2}, std::nullopt},
        {"infinite width", {0, 0, inf, 2}, std::nullopt},
        {"width not a number", {0, 0, nan, 2}, std::nullopt},
        {"huge but finite", {-1e300, -1e300, 2e300, 2e300}, 1250.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exact comparison works because the running mean and sum hold whole numbers here; two
        // empty optionals also compare equal.
        EXPECT_EQ(FocusPixelMath::laplacianVariance(grey, 4, 3, c.region), c.expected);
    }
}

TEST(FocusPixelMath, MaskBoundsScaleTheNonZeroExtentToTheImage)
{
    std::vector<uint8_t> mask(4 * 4, 0);
    mask[1 * 4 + 1] = 255;
    // A value of 1 counts as much as 255. Columns and rows 1 to 2 at scale 2 become 2 to 6.
    mask[2 * 4 + 2] = 1;
    const ByteMaskView view{mask.data(), 4, 4, 4};
    EXPECT_EQ(FocusPixelMath::maskBounds(view, 8, 8), (FocusRect{2, 2, 4, 4}));
    // A mask of 3 columns over a 10-pixel-wide image widens to whole pixels.
    std::vector<uint8_t> narrow{0, 9, 0};
    EXPECT_EQ(FocusPixelMath::maskBounds({narrow.data(), 3, 1, 3}, 10, 5), (FocusRect{3, 0, 4, 5}));

    const std::vector<uint8_t> empty(16, 0);
    EXPECT_FALSE(FocusPixelMath::maskBounds({empty.data(), 4, 4, 4}, 8, 8));
    EXPECT_FALSE(FocusPixelMath::maskBounds({nullptr, 4, 4, 4}, 8, 8));
    EXPECT_FALSE(FocusPixelMath::maskBounds({mask.data(), 0, 4, 4}, 8, 8));
}
