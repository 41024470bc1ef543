/*
 * Checks calibration, monochrome mix and colour grading on one-pixel images and through their
 * scalar helpers. Stage inputs are built from encoded grid values and most results are read back
 * encoded, so the expected numbers can be worked out by hand. Recipes are changed step by step
 * within a test, so a later expectation depends on which earlier fields were reset.
 */
#include "EditingCore/Stages/ColorStages.h"

#include <cmath>

#include <gtest/gtest.h>

#include "EditingCore/Image/SrgbTransfer.h"

using namespace ovelmere::editing;

namespace {

// A pixel whose encoded components lie on the 33-grid, so the cube adds no interpolation error.
FloatImage encodedPixel(int r, int g, int b)
{
    return FloatImage(1, 1, {srgbDecode(r / 32.0F), srgbDecode(g / 32.0F), srgbDecode(b / 32.0F), 1});
}

std::array<float, 3> encodedOut(const FloatImage& image)
{
    const Rgba p = image.at(0, 0);
    return {srgbEncode(p.r), srgbEncode(p.g), srgbEncode(p.b)};
}

}  // namespace

TEST(Calibration, HueAndSaturationMoveThePrimaries)
{
    NegativeConversionRecipe recipe;
    recipe.calibRedHue = 100;
    auto p = calibrationPrimaries(recipe);
    // At +100 the red primary gives half of itself to green, and at -100 to blue; its components
    // still add up to 1.
    EXPECT_EQ(p[0], (std::array<double, 3>{0.5, 0.5, 0}));
    recipe.calibRedHue = -100;
    EXPECT_EQ(calibrationPrimaries(recipe)[0], (std::array<double, 3>{0.5, 0, 0.5}));
    recipe.calibRedHue = 0;
    recipe.calibGreenSat = -100;
    p = calibrationPrimaries(recipe);
    // 0.7152 is the luma weight of green. With saturation at -100 the green primary turns into a
    // grey of its own luma, so its red and blue parts rise from 0 to that value.
    EXPECT_NEAR(p[1][0], 0.7152, 1e-12);
    EXPECT_NEAR(p[1][2], 0.7152, 1e-12);

    // Rows are normalised so white stays white.
    recipe.calibGreenSat = 0;
    recipe.calibRedHue = 100;
    // A matrix row collects one channel across the three primaries, then is divided by its own
    // sum. That is why the red hue shift also shows up in the green row.
    const auto matrix = calibrationMatrix(recipe);
    ASSERT_TRUE(matrix);
    EXPECT_FLOAT_EQ(matrix->red[0], 1.0F);                   // (0.5, 0, 0) / 0.5
    EXPECT_FLOAT_EQ(matrix->green[0], static_cast<float>(1.0 / 3));  // (0.5, 1, 0) / 1.5
    const Rgba white = calibration(FloatImage(1, 1, {1, 1, 1, 1}), recipe).at(0, 0);
    EXPECT_NEAR(white.g, 1.0F, 1e-6);
}

TEST(Calibration, NeutralAddsNothingAndTintAloneAddsOnlyTheCube)
{
    NegativeConversionRecipe recipe;
    FloatImage image = encodedPixel(8, 8, 8);
    // Taken before the move and compared afterwards: the same address shows that a neutral recipe
    // passes the buffer through without a copy.
    const float* pixels = image.data();
    EXPECT_EQ(calibration(std::move(image), recipe).data(), pixels);

    recipe.calibShadowTint = 100;
    EXPECT_FALSE(calibrationMatrix(recipe));
    // A dark grey (encoded 0.25) loses green: 0.12 x (1 - 0.25)^2. The tint cube's grid is k/31,
    // so compare against the cube's own interpolation loosely.
    const auto out = encodedOut(calibration(encodedPixel(8, 8, 8), recipe));
    // The expected green is 0.25 - 0.0675 = 0.1825. The input sits at 0.25 x 31 = 7.75, between
    // two cube entries, hence the wider tolerance than for red, which the tint leaves alone.
    EXPECT_NEAR(out[1], 0.25 - 0.12 * 0.75 * 0.75, 2e-3);
    EXPECT_NEAR(out[0], 0.25, 1e-5);
    recipe.calibShadowTint = -100;
    EXPECT_GT(encodedOut(calibration(encodedPixel(8, 8, 8), recipe))[1], 0.25F);
    // White is nearly untouched.
    EXPECT_NEAR(encodedOut(calibration(encodedPixel(32, 32, 32), recipe))[1], 1.0F, 1e-5);
}

TEST(MonochromeMix, GreyFromLumaAndHueWeightedBrightness)
{
    NegativeConversionRecipe recipe;
    FloatImage colour = encodedPixel(24, 12, 4);
    EXPECT_EQ(monochromeMix(colour, recipe).at(0, 0).r, colour.at(0, 0).r);  // off

    recipe.monochrome = true;
    const Rgba plain = monochromeMix(colour, recipe).at(0, 0);
    const Rgba in = colour.at(0, 0);
    EXPECT_NEAR(plain.r, luma(in.r, in.g, in.b), 1e-6);
    EXPECT_EQ(plain.r, plain.b);

    // Pure red with the red mix at +100: 2^2.5 brighter before clamping; -100 darker.
    const FloatImage red = encodedPixel(8, 0, 0);
    // Encoded 0.25 decodes to about 0.051, so the luma is about 0.011. Even 2^2.5, about 5.66
    // times that, is only 0.061, so the clamp at 1 does not hide the gain.
    const double redLuma = 0.2126 * srgbDecode(0.25);
    recipe.monoRed = 100;
    EXPECT_NEAR(monochromeMix(red, recipe).at(0, 0).g, redLuma * std::exp2(2.5), 1e-6);
    recipe.monoRed = -100;
    EXPECT_NEAR(monochromeMix(red, recipe).at(0, 0).g, redLuma * std::exp2(-2.5), 1e-6);
}

TEST(MonochromeMixValue, InterpolatesBetweenAnchorsAndWraps)
{
    // Only the first and last anchors carry weight. 15 lies halfway from 1 down to the next
    // anchor's 0, and 345 halfway from -1 round to 1.
    std::array<double, 8> mix{1, 0, 0, 0, 0, 0, 0, -1};
    EXPECT_EQ(monochromeMixValue(mix, 0), 1);
    EXPECT_EQ(monochromeMixValue(mix, 15), 0.5);
    EXPECT_EQ(monochromeMixValue(mix, 330), -1);  // start of magenta-to-red
    // A straight line from -1 at 330 to 1 at 360 would give 0.9933 here, so the tolerance demands
    // a blend that flattens out towards its anchors.
    EXPECT_NEAR(monochromeMixValue(mix, 359.9), 1, 1e-4);
    EXPECT_NEAR(monochromeMixValue(mix, 345), 0, 1e-12);
}

TEST(ColorGrading, HueColoursAndNeutralAmounts)
{
    EXPECT_EQ(hueColor(0), (std::array<double, 3>{1, 0, 0}));
    // -240 wraps to 120, which is green. 210 lies halfway between cyan at 180 and blue at 240,
    // hence green 0.5.
    EXPECT_EQ(hueColor(-240), (std::array<double, 3>{0, 1, 0}));
    EXPECT_EQ(hueColor(210), (std::array<double, 3>{0, 0.5, 1}));
    EXPECT_EQ(hueColor(300), (std::array<double, 3>{1, 0, 1}));

    NegativeConversionRecipe recipe;
    // A hue without an amount must count as neutral, so the same buffer has to come back.
    recipe.gradeShadowsHue = 200;
    FloatImage image = encodedPixel(10, 10, 10);
    const float* pixels = image.data();
    EXPECT_EQ(colorGrading(std::move(image), recipe).data(), pixels);
}

TEST(ColorGrading, TintsZonesButNeverBlackOrWhite)
{
    NegativeConversionRecipe recipe;
    recipe.gradeGlobalHue = 0;
    recipe.gradeGlobalAmount = 100;
    // Global red tint at full protection (encoded grey 0.5): +0.35 x (1 - 1/3) red.
    const auto mid = gradeEncodedColor(recipe, 0.5, 0.5, 0.5);
    // The shift is the tint less its mean: (1, 0, 0) minus 1/3 gives +2/3 and -1/3, which takes
    // red to 0.7333 and green to 0.3833.
    EXPECT_NEAR(mid[0], 0.5 + 0.35 * 2 / 3, 1e-12);
    EXPECT_NEAR(mid[1], 0.5 - 0.35 / 3, 1e-12);
    EXPECT_EQ(gradeEncodedColor(recipe, 0, 0, 0), (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(gradeEncodedColor(recipe, 1, 1, 1), (std::array<double, 3>{1, 1, 1}));

    // Shadows only: a dark tone is tinted, a bright one hardly.
    recipe = NegativeConversionRecipe();
    recipe.gradeShadowsHue = 240;
    recipe.gradeShadowsAmount = 100;
    EXPECT_GT(gradeEncodedColor(recipe, 0.2, 0.2, 0.2)[2], 0.25);
    EXPECT_NEAR(gradeEncodedColor(recipe, 0.8, 0.8, 0.8)[2], 0.8, 1e-9);

    // Blending 150 acts as 100; 0 and below as the narrowest zones.
    recipe.gradeBlending = 150;
    const auto wide = gradeEncodedColor(recipe, 0.6, 0.6, 0.6);
    recipe.gradeBlending = 100;
    EXPECT_EQ(gradeEncodedColor(recipe, 0.6, 0.6, 0.6), wide);
    recipe.gradeBlending = -5;
    const auto narrow = gradeEncodedColor(recipe, 0.6, 0.6, 0.6);
    recipe.gradeBlending = 0;
    EXPECT_EQ(gradeEncodedColor(recipe, 0.6, 0.6, 0.6), narrow);
    // Without this check, the two clamping checks above would also pass if blending had no effect
    // at this grey.
    EXPECT_NE(narrow, wide);

    // The cube applies the same grading to a grid colour.
    recipe = NegativeConversionRecipe();
    // The hue stays at its default, which has to act as red, 0 degrees, for the expected value to
    // hold.
    recipe.gradeGlobalAmount = 100;
    const auto out = encodedOut(colorGrading(encodedPixel(16, 16, 16), recipe));
    EXPECT_NEAR(out[0], 0.5 + 0.35 * 2 / 3, 1e-5);

    MaskLayer layer;
    layer.gradeGlobalAmount = 100;
    // A mask layer with the same amount must give the same pixel as the recipe, which ties the two
    // entry points together.
    EXPECT_NEAR(encodedOut(layerColorGrading(encodedPixel(16, 16, 16), layer))[0], out[0], 1e-7);
}
