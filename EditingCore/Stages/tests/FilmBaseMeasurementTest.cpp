/*
 * Runs measureFilmBase on synthetic scans and checks both the measured colour and the reason for
 * each refusal. Rectangles are given as fractions of the scan, and the limits are tested with
 * values just on either side of them.
 */
#include "EditingCore/Stages/FilmBaseMeasurement.h"

#include <gtest/gtest.h>

#include "EditingCore/Image/SrgbTransfer.h"

using namespace ovelmere::editing;

namespace {

constexpr Rgba kBase{0.6F, 0.4F, 0.3F, 1};

// A 20 x 20 patch at 0.5 grey with `clipped` black pixels, inside a 20 x 20 scan.
FloatImage patchWithClipped(int clipped)
{
    FloatImage scan(20, 20, {0.5F, 0.5F, 0.5F, 1});
    for (int i = 0; i < clipped; ++i)
        scan.set(i % 20, i / 20, {0, 0, 0, 1});
    return scan;
}

// Call this only with a failed result: it dereferences the error, and std::get throws if the
// failure belongs to another enum.
FilmBaseSampleError failure(const EngineResult<FilmBaseSample>& result)
{
    return std::get<FilmBaseSampleError>(*result.error);
}

}  // namespace

TEST(MeasureFilmBase, MeasuresAnEvenPatch)
{
    const FloatImage scan(128, 128, kBase);
    // All four fractions are sums of powers of two, so they convert to pixels and back without
    // rounding and the returned rectangle can be compared exactly.
    const auto sample = measureFilmBase(scan, {0.125, 0.125, 0.0625, 0.0625});  // 8 x 8 pixels
    ASSERT_TRUE(sample.ok());
    EXPECT_NEAR(sample.value->red, 0.6, 1e-4);
    EXPECT_NEAR(sample.value->green, 0.4, 1e-4);
    EXPECT_NEAR(sample.value->blue, 0.3, 1e-4);
    EXPECT_EQ(sample.value->normalizedRect, (StoredRect{0.125, 0.125, 0.0625, 0.0625}));

    // Reaching past the edge: measured on the clipped rectangle, which is what it returns.
    const auto edge = measureFilmBase(scan, {0.75, 0.5, 0.5, -0.25});
    ASSERT_TRUE(edge.ok());
    // The negative height turns y = 0.5 into the span 0.25 to 0.5, and the right edge at 1.25 is
    // cut back to 1, leaving a width of 0.25.
    EXPECT_EQ(edge.value->normalizedRect, (StoredRect{0.75, 0.25, 0.25, 0.25}));
}

TEST(MeasureFilmBase, RefusesSmallRectangles)
{
    const FloatImage scan(128, 128, kBase);
    // Seven pixels wide but 32 high: one short side is enough for refusal, even though the area
    // exceeds that of the accepted 8 x 8 patch.
    EXPECT_EQ(failure(measureFilmBase(scan, {0.125, 0.125, 7 / 128.0, 0.25})), FilmBaseSampleError::rectangleTooSmall);
    EXPECT_EQ(failure(measureFilmBase(scan, {1.5, 0.2, 0.3, 0.3})), FilmBaseSampleError::rectangleTooSmall);
    EXPECT_EQ(failure(measureFilmBase(scan, {0.2, 0.2, 0, 0.3})), FilmBaseSampleError::rectangleTooSmall);
}

TEST(MeasureFilmBase, AllowsFivePercentClippedPixels)
{
    const RectD whole{0, 0, 1, 1};
    const auto five = measureFilmBase(patchWithClipped(20), whole);  // 20 of 400
    ASSERT_TRUE(five.ok());
    // The black pixels don't pull the result down; a plain mean over all 400 would give 0.475.
    EXPECT_NEAR(five.value->green, 0.5, 1e-4);
    // One more pixel makes 21 of 400, or 5.25 percent.
    EXPECT_EQ(failure(measureFilmBase(patchWithClipped(21), whole)), FilmBaseSampleError::clipped);
}

TEST(MeasureFilmBase, RefusesUnevenAndDensePatches)
{
    FloatImage uneven(20, 20, kBase);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x)
            uneven.set(x, y, {0.3F, 0.2F, 0.15F, 1});
    // The left half has the same colour ratios at half the brightness, so a difference in level
    // alone counts as uneven.
    EXPECT_EQ(failure(measureFilmBase(uneven, {0, 0, 1, 1})), FilmBaseSampleError::uneven);

    EXPECT_EQ(failure(measureFilmBase(FloatImage(20, 20, {0.055F, 0.055F, 0.055F, 1}), {0, 0, 1, 1})), FilmBaseSampleError::tooDense);
    EXPECT_TRUE(measureFilmBase(FloatImage(20, 20, {0.061F, 0.061F, 0.061F, 1}), {0, 0, 1, 1}).ok());
}
