/*
 * Checks white balance measurement on synthetic images whose right answers can be worked out by
 * hand. The path under test averages a disc of pixels into a patch, has a solver search
 * temperature and tint until that patch is neutral, and then lets the automatic mode find patches
 * by itself. Most solver tests start from a bare colour instead of an image, so a failure there
 * points to the search and not to the sampling. The last test goes through the engine, to pin down
 * which recipe and layer settings are applied before the colour is read.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "EditingCore/Render/GlobalToneStages.h"
#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/Render/WhiteBalanceMeasurement.h"
#include "EditingCore/Render/testing/RenderFixtures.h"

namespace ovelmere::editing {
namespace {

using testing::flatImage;
using testing::handleOf;

// Sets the colour and leaves the other fields at their defaults, so the solver has to work from
// rgb alone.
WhiteBalancePatchMeasurement patchOf(double r, double g, double b)
{
    WhiteBalancePatchMeasurement m;
    m.rgb = {r, g, b};
    return m;
}

TEST(WhiteBalancePatch, RadiusFollowsTheLongerSideWithinFiveToThirtyTwo)
{
    const auto small = measureWhiteBalancePatchIn(flatImage(1000, 800, 0.18f, 0.18f, 0.18f), 0.5, 0.5);
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small.value->radiusPixels, 5);
    // Radius 5 covers the pixels with dx*dx + dy*dy <= 25, which are 81. The centre is far from
    // the edges, so none of them is lost.
    EXPECT_EQ(small.value->expectedPixelCount, 81);
    EXPECT_EQ(small.value->inBoundsPixelCount, 81);
    EXPECT_LT(small.value->neutralError, 0.0001);
    EXPECT_DOUBLE_EQ(small.value->sampleChroma, small.value->neutralError);
    // The image is just 100 pixels high, so a radius this large can come from the width alone.
    const auto wide = measureWhiteBalancePatchIn(flatImage(12000, 100, 0.18f, 0.18f, 0.18f), 0.5, 0.5);
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(wide.value->radiusPixels, 32);  // 36 capped
}

TEST(WhiteBalancePatch, FailuresComeInTheirOrder)
{
    const FloatImage grey = flatImage(200, 200, 0.18f, 0.18f, 0.18f);
    struct Case {
        const char* name;
        FloatImage image;
        double x, y;
        WhiteBalanceError error;
    };
    FloatImage clippedSpots = grey;  // 3 % of the 81-pixel disc at 0.995
    // All three spots lie within radius 5 of the centre. The last two are high in one channel and
    // stay at 0.2 in the others.
    clippedSpots.set(100, 100, Rgba{1, 1, 1, 1});
    clippedSpots.set(101, 100, Rgba{0.995f, 0.2f, 0.2f, 1});
    clippedSpots.set(102, 100, Rgba{0.2f, 0.2f, 0.999f, 1});
    // A point outside the frame, a NaN and a cut-off disc share one error. At the corner the
    // pixels with dx and dy >= 0 remain: 26 of 81.
    const std::vector<Case> cases{
        {"left of the frame", grey, -0.01, 0.5, WhiteBalanceError::insufficientSupport},
        {"not a number", grey, NAN, 0.5, WhiteBalanceError::insufficientSupport},
        {"corner keeps a quarter disc", grey, 0, 0, WhiteBalanceError::insufficientSupport},
        {"clipped", clippedSpots, 0.5, 0.5, WhiteBalanceError::clipped},
        {"dark", flatImage(200, 200, 0.005f, 0.005f, 0.005f), 0.5, 0.5, WhiteBalanceError::tooDark},
        {"saturated", flatImage(200, 200, 0.6f, 0.05f, 0.05f), 0.5, 0.5, WhiteBalanceError::tooSaturated},
    };
    for (const Case& c : cases) {
        const auto outcome = measureWhiteBalancePatchIn(c.image, c.x, c.y);
        // EXPECT with the case name, not ASSERT, so that one failing row does not hide the rows
        // after it.
        EXPECT_FALSE(outcome.ok()) << c.name;
        EXPECT_EQ(outcome.error, c.error) << c.name;
    }
    const auto corner = measureWhiteBalancePatchIn(grey, 1, 1);  // accepted point, too little disc
    EXPECT_EQ(corner.error, WhiteBalanceError::insufficientSupport);
}

TEST(WhiteBalanceSolve, NeutralPatchStaysAndConvergesInNineHalvings)
{
    // The start is already the answer, yet nine iterations are expected: the search does not stop
    // early on a neutral patch.
    const WhiteBalanceSolution s = solveWhiteBalance(patchOf(0.18, 0.18, 0.18), 0, 0);
    EXPECT_EQ(s.temperature, 0);
    EXPECT_EQ(s.tint, 0);
    EXPECT_EQ(s.iterations, 9);
    EXPECT_EQ(s.status, WhiteBalanceSolveStatus::converged);
    EXPECT_LT(s.afterNeutralError, 0.0001);
}

TEST(WhiteBalanceSolve, CastsAreNeutralisedOrReportedAtTheBoundary)
{
    // A grey seen through a warm cast: the solve cools it back within a chroma of 2.
    const auto warm = whiteBalanceTransformed(0.18, 0.18, 0.18, 40, -15);
    ASSERT_TRUE(warm);
    // The cast was made with 40 and -15, so the solution must have the opposite signs. The bounds
    // below check direction and remaining error, not an exact inverse.
    const WhiteBalanceSolution s = solveWhiteBalance(patchOf((*warm)[0], (*warm)[1], (*warm)[2]), 0, 0);
    EXPECT_EQ(s.status, WhiteBalanceSolveStatus::converged);
    EXPECT_GT(s.beforeNeutralError, 5);
    EXPECT_LE(s.afterNeutralError, 2);
    EXPECT_LT(s.temperature, -20);  // cooler
    EXPECT_GT(s.tint, 5);           // towards magenta

    // The start lies outside the range of -100 to 100. A NaN error would fail the comparison with
    // 0.
    const WhiteBalanceSolution clamped = solveWhiteBalance(patchOf(0.18, 0.18, 0.18), 150, -150);
    EXPECT_GE(clamped.beforeNeutralError, 0);
    const WhiteBalanceSolution far = solveWhiteBalance(patchOf(0.05, 0.2, 0.5), 150, -150);  // deep blue
    EXPECT_EQ(far.status, WhiteBalanceSolveStatus::boundaryRejected) << far.temperature << " " << far.tint << " " << far.afterNeutralError;
    // One coordinate at the end of its range is enough; the other may have settled inside.
    EXPECT_TRUE(std::abs(far.temperature) == 100 || std::abs(far.tint) == 100);

    // With a NaN channel there is nothing to search: the start comes back clamped from 150 and
    // -150 to 100 and -100, with no iterations and an infinite error.
    const WhiteBalanceSolution broken = solveWhiteBalance(patchOf(NAN, 0.2, 0.2), 150, -150);
    EXPECT_EQ(broken.status, WhiteBalanceSolveStatus::nonFinite);
    EXPECT_EQ(broken.temperature, 100);
    EXPECT_EQ(broken.tint, -100);
    EXPECT_EQ(broken.iterations, 0);
    EXPECT_TRUE(std::isinf(broken.afterNeutralError));

    // An infinite start is clamped to the range's end and searched from there; NaN cannot be.
    const WhiteBalanceSolution infinite = solveWhiteBalance(patchOf(0.18, 0.18, 0.18), INFINITY, -INFINITY);
    EXPECT_NE(infinite.status, WhiteBalanceSolveStatus::nonFinite);
    EXPECT_GT(infinite.iterations, 0);
    EXPECT_TRUE(std::isfinite(infinite.temperature) && std::isfinite(infinite.tint));
    EXPECT_LT(infinite.afterNeutralError, infinite.beforeNeutralError);
    const WhiteBalanceSolution notANumber = solveWhiteBalance(patchOf(0.18, 0.18, 0.18), NAN, 0);
    EXPECT_EQ(notANumber.status, WhiteBalanceSolveStatus::nonFinite);
    EXPECT_EQ(notANumber.iterations, 0);
}

// A frame of saturated red with neutral grey patches at two grid points only.
FloatImage twoNeutralPatches()
{
    // The red background matches the case rejected as too saturated above, which leaves the two
    // patches as the sole candidates.
    FloatImage image = flatImage(700, 500, 0.6f, 0.05f, 0.05f);
    // The centres round to pixels (56, 40) and (350, 250). Each square reaches 20 pixels out, so
    // it holds a disc of radius 5 completely and stays inside the frame.
    for (const auto& [gx, gy] : {std::pair{0.08, 0.08}, std::pair{0.5, 0.5}})
        for (int y = -20; y <= 20; ++y)
            for (int x = -20; x <= 20; ++x)
                image.set(static_cast<int>(std::lround(gx * 699)) + x, static_cast<int>(std::lround(gy * 499)) + y, Rgba{0.2f, 0.19f, 0.17f, 1});
    return image;
}

TEST(AutomaticWhiteBalance, BestNeutralNeedsOnePatchAndAverageNeutralThree)
{
    const FloatImage image = twoNeutralPatches();
    const auto best = automaticWhiteBalanceIn(image, AutomaticWhiteBalanceMode::bestNeutral, 0, 0);
    ASSERT_TRUE(best.ok());
    EXPECT_DOUBLE_EQ(best.value->measurement.sourceY, 0.08);  // equal errors: the upper patch wins
    EXPECT_EQ(best.value->solution.status, WhiteBalanceSolveStatus::converged);
    // The same two patches that satisfied the other mode are one short of the three needed for an
    // average.
    const auto average = automaticWhiteBalanceIn(image, AutomaticWhiteBalanceMode::averageNeutral, 0, 0);
    EXPECT_EQ(average.error, WhiteBalanceError::noReliableAutomaticEvidence);
    const auto none = automaticWhiteBalanceIn(flatImage(700, 500, 0.002f, 0.002f, 0.002f), AutomaticWhiteBalanceMode::bestNeutral, 0, 0);
    EXPECT_EQ(none.error, WhiteBalanceError::noReliableAutomaticEvidence);
    // The whole frame has one mild tint, so every grid point yields an acceptable patch.
    const auto grey = automaticWhiteBalanceIn(flatImage(700, 500, 0.3f, 0.25f, 0.2f), AutomaticWhiteBalanceMode::averageNeutral, 0, 0);
    ASSERT_TRUE(grey.ok());
    EXPECT_EQ(grey.value->measurement.inBoundsPixelCount, 35 * 81);  // all 35 patches pooled
}

TEST(WhiteBalanceScope, MeasuresAsTheGlobalRecipeOrTheLayerSeesThePatch)
{
    const auto engine = std::make_unique<ConversionEngine>(true, FaceRectangleDetector{});
    const ImageHandle source = handleOf(flatImage(300, 200, 0.18f, 0.18f, 0.18f));
    NegativeConversionRecipe recipe;
    recipe.conversionStage = ConversionStage::identity;
    // Saturation and temperature are set far from neutral so that a scope applying them by mistake
    // would show up as a large neutral error.
    recipe.saturation = 80;
    recipe.temperature = 60;
    recipe.exposure = 1;
    const auto measure = [&](WhiteBalanceMeasurementScope scope) {
        return measureWhiteBalancePatch(*engine, source, recipe, std::nullopt, PointD{0.5, 0.5}, std::move(scope)).get();
    };
    const auto global = measure(WhiteBalanceMeasurementScope::global());
    ASSERT_TRUE(global.ok());
    // One stop of exposure doubles 0.18 to 0.36.
    EXPECT_NEAR(global.value->rgb.red, 0.36, 1e-5);  // exposure kept, temperature and saturation not
    EXPECT_LT(global.value->neutralError, 0.001);

    MaskLayer layer;
    layer.temperature = -80;
    layer.tint = 50;
    const auto ownColour = measure(WhiteBalanceMeasurementScope::mask(layer));
    ASSERT_TRUE(ownColour.ok());
    layer.temperature = layer.tint = 0;
    const auto plain = measure(WhiteBalanceMeasurementScope::mask(layer));
    // Exact equality is intended: with the layer's balance left out, both measurements have the
    // same inputs.
    EXPECT_EQ(ownColour.value->rgb.red, plain.value->rgb.red);  // the layer's own balance is left out
    EXPECT_GT(plain.value->neutralError, 1);                     // the recipe's warm temperature is seen
    // Unlike its balance, the layer's exposure does count: one stop more doubles the luminance.
    layer.exposure = 1;
    const auto brighter = measure(WhiteBalanceMeasurementScope::mask(layer));
    EXPECT_NEAR(brighter.value->linearLuminance, 2 * plain.value->linearLuminance, 1e-4);
}

}  // namespace
}  // namespace ovelmere::editing
