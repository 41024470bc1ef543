/*
 * Checks how a point or a rectangle of an image becomes a range-mask sample with a suggested
 * colour tolerance. Most tests call the measuring functions directly on synthetic images whose
 * spread, clipping or unreadable pixels are known in advance. The last test goes through the
 * engine entries instead, which render the recipe first and then measure, and it compares the
 * error texts. Patch and region measurements share one error type, read here through a single
 * helper.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "EditingCore/Render/RangeMaskMeasurement.h"
#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/Render/testing/RenderFixtures.h"
#include "EditingCore/Stages/EngineErrors.h"

namespace ovelmere::editing {
namespace {

using testing::flatImage;
using testing::handleOf;

// Takes patch and region results alike. Call it on a failed result: the error is dereferenced
// without a check, and std::get throws if it is of another family.
RangeMaskSampleError failureOf(const auto& result)
{
    return std::get<RangeMaskSampleError>(*result.error);
}

// Pixels in a checkerboard of two colours (period 1 pixel).
FloatImage checkerboard(int size, Rgba a, Rgba b)
{
    // Pixels with an odd x + y get the first colour, the others the second, so neighbours always
    // differ and even a small patch holds both.
    FloatImage image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.set(x, y, (x + y) % 2 ? a : b);
    return image;
}

TEST(RangeMaskPatch, ToleranceFollowsTheSpreadWithinFourToThirtySix)
{
    // A uniform patch has no spread, so the tolerance rests at its lower limit of 4.
    const auto uniform = measureRangeMaskPatchIn(flatImage(400, 400, 0.2f, 0.3f, 0.1f), 0.5, 0.5);
    ASSERT_TRUE(uniform.ok());
    EXPECT_EQ(uniform.value->suggestedColorTolerance, 4);
    // A patch sample comes back with the default id, unlike the samples of a region, which get
    // distinct ids.
    EXPECT_EQ(uniform.value->sample.id, Uuid{});
    // The Rec. 709 weights give 0.0425 + 0.2146 + 0.0072 = 0.2643.
    EXPECT_NEAR(uniform.value->linearLuminance, 0.2126 * 0.2 + 0.7152 * 0.3 + 0.0722 * 0.1, 1e-6);

    // Saturated red beside saturated blue spreads far enough to reach the upper limit of 36.
    const auto mixed = measureRangeMaskPatchIn(checkerboard(400, {0.8f, 0.05f, 0.05f, 1}, {0.05f, 0.05f, 0.8f, 1}), 0.5, 0.5);
    ASSERT_TRUE(mixed.ok());
    EXPECT_EQ(mixed.value->suggestedColorTolerance, 36);

    // A white highlight: the spread is measured over the clipped pixels, the median is white.
    FloatImage highlight = flatImage(400, 400, 1, 1, 1);
    // One grey pixel among whites: a spread taken from the unclipped pixels would rest on this
    // single reading.
    highlight.set(200, 200, Rgba{0.3f, 0.3f, 0.3f, 1});
    const auto white = measureRangeMaskPatchIn(highlight, 0.5, 0.5);
    ASSERT_TRUE(white.ok());
    EXPECT_NEAR(white.value->sample.lightness, 100, 1e-3);
    EXPECT_EQ(white.value->suggestedColorTolerance, 4);
    EXPECT_EQ(white.value->clippedPixelCount, 80);
}

TEST(RangeMaskPatch, HalfClippedUsesTheUnclippedPixelsForTheSpread)
{
    // Left of the centre column white, right of it two greys: 40 clipped of 81, the rest spread.
    FloatImage image = flatImage(400, 400, 1, 1, 1);
    // The greys alternate by row, so the unclipped half has a spread of its own.
    for (int y = 0; y < 400; ++y)
        for (int x = 200; x < 400; ++x)
            image.set(x, y, y % 2 ? Rgba{0.1f, 0.1f, 0.1f, 1} : Rgba{0.4f, 0.4f, 0.4f, 1});
    const auto patch = measureRangeMaskPatchIn(image, 0.5, 0.5);
    ASSERT_TRUE(patch.ok());
    // Guards the premise of the test: at most half the pixels are clipped. Doubling the count
    // keeps the comparison in integers.
    ASSERT_LE(2 * patch.value->clippedPixelCount, patch.value->validPixelCount);
    EXPECT_GT(patch.value->suggestedColorTolerance, 4);  // the greys differ, the whites would not
}

TEST(RangeMaskPatch, FailsOnlyWithSupportOrNonFiniteReadings)
{
    const FloatImage grey = flatImage(400, 400, 0.2f, 0.2f, 0.2f);
    EXPECT_EQ(failureOf(measureRangeMaskPatchIn(grey, 1.01, 0.5)), RangeMaskSampleError::insufficientSupport);
    // The corner lies inside the frame, but too little of the patch around it does.
    EXPECT_EQ(failureOf(measureRangeMaskPatchIn(grey, 0, 0)), RangeMaskSampleError::insufficientSupport);
    EXPECT_TRUE(measureRangeMaskPatchIn(flatImage(400, 400, 0.001f, 0.001f, 0.001f), 0.5, 0.5).ok());  // never tooDark
}

TEST(RangeMaskRegion, ClampsTheRectangleAndSummarisesItsColours)
{
    FloatImage image = flatImage(1000, 1000, 0.2f, 0.2f, 0.2f);
    const auto flat = measureRangeMaskRegionIn(image, RectD{-0.2, -0.2, 0.5, 0.5});
    ASSERT_TRUE(flat.ok());
    // The rectangle runs from -0.2 to 0.3 on both axes; clamping moves its origin to 0 and leaves
    // a side of 0.3.
    EXPECT_EQ(flat.value->sourceRect, (RectD{0, 0, 0.3, 0.3}));
    ASSERT_EQ(flat.value->colorSamples.size(), 1u);
    EXPECT_EQ(flat.value->suggestedColorTolerance, 4);
    // The clamped region covers 300 x 300 = 90000 pixels, so staying within 9216 means that it is
    // sampled, not read in full.
    EXPECT_LE(flat.value->sampledPixelCount, 96 * 96);
    EXPECT_DOUBLE_EQ(flat.value->luminanceLower, flat.value->luminanceUpper);

    // Red rises across, green rises down and blue jumps from pixel to pixel, which gives far more
    // colours than the eight samples expected below.
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1000; ++x)
            image.set(x, y, Rgba{x / 999.0f, y / 999.0f, (x * y % 997) / 996.0f, 1});
    const auto many = measureRangeMaskRegionIn(image, RectD{0, 0, 1, 1});
    ASSERT_TRUE(many.ok());
    EXPECT_EQ(many.value->colorSamples.size(), 8u);
    EXPECT_LE(many.value->suggestedColorTolerance, 299);
    EXPECT_LT(many.value->luminanceLower, many.value->luminanceUpper);
    EXPECT_LE(many.value->dominantLightnessLower, many.value->dominantLightnessUpper);
    EXPECT_NE(many.value->colorSamples[0].id, many.value->colorSamples[1].id);
}

TEST(RangeMaskRegion, SizeAndReadabilityFailures)
{
    const FloatImage grey = flatImage(1000, 1000, 0.2f, 0.2f, 0.2f);
    EXPECT_EQ(failureOf(measureRangeMaskRegionIn(grey, RectD{0.5, 0.5, 0.003, 0.003})), RangeMaskSampleError::regionTooSmall);  // under 0.4 %
    EXPECT_EQ(failureOf(measureRangeMaskRegionIn(grey, RectD{0.5, 0.5, 0.005, 0.005})), RangeMaskSampleError::regionTooSmall);  // 36 positions
    // This rectangle starts right of the frame, so clamping leaves it no width.
    EXPECT_EQ(failureOf(measureRangeMaskRegionIn(grey, RectD{1.2, 0.2, 0.3, 0.3})), RangeMaskSampleError::regionTooSmall);
    // A NaN in the rectangle is reported as such and not as a small region, while NaN pixels under
    // a valid rectangle make the region unreadable.
    EXPECT_EQ(failureOf(measureRangeMaskRegionIn(grey, RectD{NAN, 0.2, 0.3, 0.3})), RangeMaskSampleError::nonFinite);
    const FloatImage unreadable = flatImage(1000, 1000, NAN, 0.2f, 0.2f);
    EXPECT_EQ(failureOf(measureRangeMaskRegionIn(unreadable, RectD{0.1, 0.1, 0.3, 0.3})), RangeMaskSampleError::regionUnreadable);
}

TEST(RangeMaskMeasurement, EntriesMeasureTheRenderedRecipeAndCarryTheirTexts)
{
    const auto engine = std::make_unique<ConversionEngine>(true, FaceRectangleDetector{});
    NegativeConversionRecipe recipe;
    recipe.conversionStage = ConversionStage::identity;
    recipe.exposure = 1;
    recipe.rotationDegrees = 90;  // measured in the unrotated frame
    const ImageHandle source = handleOf(flatImage(300, 200, 0.1f, 0.1f, 0.1f));
    const auto patch = measureRangeMaskPatch(*engine, source, recipe, std::nullopt, PointD{0.5, 0.5}).get();
    ASSERT_TRUE(patch.ok());
    // One stop of exposure doubles 0.1 to 0.2, which shows that the rendered recipe is measured
    // and not the source.
    EXPECT_NEAR(patch.value->linearLuminance, 0.2, 1e-5);
    const auto small = measureRangeMaskRegion(*engine, source, recipe, std::nullopt, RectD{0.5, 0.5, 0.001, 0.001}).get();
    ASSERT_FALSE(small.ok());
    EXPECT_EQ(errorDescription(*small.error), "That rectangle is too small to measure. Draw a larger one.");
    const auto edge = measureRangeMaskPatch(*engine, source, recipe, std::nullopt, PointD{0, 0}).get();
    EXPECT_EQ(errorDescription(*edge.error), "Choose a point farther inside the photograph.");
}

}  // namespace
}  // namespace ovelmere::editing
