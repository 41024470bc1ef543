/*
 * Runs one-pixel images through the negative conversion stages and compares the results with
 * values worked out by hand. The early tests take single steps: density from the film points,
 * print curve, pre-saturation, profile look and tone bands. The last test runs the whole chain,
 * where recipe and analysis together choose the steps. Inputs to the curve stages sit on table
 * nodes, so tolerances can be as tight as 1e-6. Several tests compare buffer addresses to show
 * that a stage with nothing to do hands back its input.
 */
#include "EditingCore/Stages/NegativeConversionStages.h"

#include <cmath>

#include <gtest/gtest.h>

#include "EditingCore/Image/SrgbTransfer.h"

using namespace ovelmere::editing;
using namespace ovelmere::editing::NegativeConversion;

namespace {

// Pixel values on the curve tables' grid, so table interpolation adds no error.
float grid(int i)
{
    // The tables have 1024 entries, so entry i stands for i / 1023. The division runs in double
    // and is narrowed once, which keeps the float as close to the node as it can be.
    return static_cast<float>(i / 1023.0);
}

FloatImage onePixel(float r, float g, float b)
{
    return FloatImage(1, 1, {r, g, b, 1});
}

// Red and blue carry their own gammas while green has none, so one analysis covers both the solved
// gamma and the 0.6 fallback. The three channels also have different white and base points, so a
// mixed-up channel changes the result.
NegativeAutoAnalysis colourAnalysis()
{
    NegativeAutoAnalysis a;
    a.detectedFilmType = FilmType::colorNegative;
    a.luminance = {0.05, 0.6, {}};
    a.red = {0.1, 0.9, 0.7};
    a.green = {0.05, 0.6, {}};
    a.blue = {0.02, 0.3, 0.5};
    return a;
}

}  // namespace

// Density is log10(base / input) over log10(base / white): 0 at the film base and 1 at the white
// point.
TEST(NormalizedDensity, GuardsBothEnds)
{
    EXPECT_EQ(normalizedDensity(0.9, 0.1, 0.9), 0);
    EXPECT_NEAR(normalizedDensity(0.1, 0.1, 0.9), 1, 1e-12);
    EXPECT_EQ(normalizedDensity(0, 0.1, 0.9), 1);  // input 0 is white
    // A white point of 0 would make the logarithm infinite, so it acts as 1e-5.
    EXPECT_EQ(normalizedDensity(0.5, 0, 0.9), normalizedDensity(0.5, 1e-5, 0.9));
    // Base and white nearly equal: the range is 0.05 decades.
    EXPECT_NEAR(normalizedDensity(0.5 / std::pow(10, 0.025), 0.499, 0.5), 0.5, 1e-9);
    // The print value subtracts a 0.12 floor and rescales by 0.88. At density 0 that would give
    // about -0.136, which is held at 0.
    EXPECT_NEAR(printValue(0.5, 0.6), (std::pow(0.5, 0.6) - 0.12) / 0.88, 1e-12);
    EXPECT_EQ(printValue(0, 0.6), 0);
}

TEST(LogDensityCurves, MapsEachChannelWithItsOwnPoints)
{
    // Red lands close to its base, at a density of about 0.01, and green at about 0.73. Blue is
    // 1.0, brighter than its base of 0.3, so its negative density is clamped to 0.
    const Rgba out = logDensityCurves(onePixel(grid(900), grid(100), grid(1023)), {0.1, 0.9, {}}, {0.05, 0.6, {}}, {0.02, 0.3, {}}).at(0, 0);
    EXPECT_NEAR(out.r, normalizedDensity(900 / 1023.0, 0.1, 0.9), 1e-6);
    EXPECT_NEAR(out.g, normalizedDensity(100 / 1023.0, 0.05, 0.6), 1e-6);
    EXPECT_EQ(out.b, 0);
}

TEST(PreSaturationStage, ClampsTheAmountAndKeepsLumaInsideTheGamut)
{
    // The channels are 24/32, 8/32 and 4/32, exact nodes of the 33-step cube, so the cube lookup
    // adds no interpolation error.
    const FloatImage colour = onePixel(0.75F, 0.25F, 0.125F);  // on the 33-grid
    // Amounts are held to 0.6 to 1.4, so 0.5 must match 0.6 exactly, as 2.0 must match 1.4 below.
    const Rgba half = preSaturationStage(colour, 0.5).at(0, 0);
    const Rgba low = preSaturationStage(colour, 0.6).at(0, 0);
    EXPECT_EQ(half.r, low.r);
    EXPECT_NEAR(luma(low.r, low.g, low.b), luma(0.75, 0.25, 0.125), 1e-6);
    EXPECT_EQ(preSaturationStage(colour, 2.0).at(0, 0).r, preSaturationStage(colour, 1.4).at(0, 0).r);

    const Rgba same = preSaturationStage(colour, 1.0).at(0, 0);
    EXPECT_NEAR(same.g, 0.25F, 1e-6);
    // Stretching pure red by 1.4 about its luma of 0.2126 would put red near 1.31 and green and
    // blue near -0.09. The result has to come back into 0 to 1 with its luma unchanged, which
    // clipping the channels one by one would not achieve.
    const Rgba strong = preSaturationStage(onePixel(1.0F, 0.0F, 0.0F), 1.4).at(0, 0);
    EXPECT_NEAR(luma(strong.r, strong.g, strong.b), 0.2126, 1e-6);
    for (float v : {strong.r, strong.g, strong.b}) {
        EXPECT_GE(v, 0.0F);
        EXPECT_LE(v, 1.0F);
    }
    // This colour has room to grow: the same stretch about luma 0.347 gives roughly 0.91 for red
    // and 0.04 for blue. The red-blue gap must therefore widen beyond the original 0.625.
    const Rgba boosted = preSaturationStage(colour, 1.4).at(0, 0);
    EXPECT_NEAR(luma(boosted.r, boosted.g, boosted.b), luma(0.75, 0.25, 0.125), 1e-6);
    EXPECT_GT(boosted.r - boosted.b, 0.75F - 0.125F);
}

TEST(PrintCurve, UsesChannelGammasOrTheTechnicalLine)
{
    const FloatImage density = onePixel(grid(512), grid(512), grid(512));
    // Green has no gamma and falls back to 0.6. At x of about 0.5005 the encoded print values are
    // about 0.564 for red and 0.614 for green, before decoding to linear.
    const Rgba out = printCurve(density, {0.7, std::nullopt, 1.0}, ConversionProfile::neutral).at(0, 0);
    const double x = 512 / 1023.0;
    EXPECT_NEAR(out.r, srgbDecodeClamped((std::pow(x, 0.7) - 0.12) / 0.88), 1e-6);
    EXPECT_NEAR(out.g, srgbDecodeClamped((std::pow(x, 0.6) - 0.12) / 0.88), 1e-6);
    // The technical profile ignores the 0.7 gammas and the print floor: density itself is taken as
    // the encoded value and only decoded.
    const Rgba technical = printCurve(density, {0.7, 0.7, 0.7}, ConversionProfile::technical).at(0, 0);
    EXPECT_NEAR(technical.r, srgbDecode(x), 1e-6);
}

TEST(ProfileLook, HandComputedWarmGreyAndVersionRows)
{
    // warmLab, newest row, on encoded grey 0.5: Y = 0.5, m = 1, lift 0.055.
    const double tintLuma = 0.2126 * 0.065 + 0.7152 * 0.035 + 0.0722 * -0.09;
    // The tint's own luma, about 0.0324, is subtracted so that the tint shifts colour without
    // changing brightness. Red becomes about 0.5876 and blue about 0.4326, while the luma stays at
    // the lifted 0.555.
    const auto warm = profileLookColor(ConversionProfile::warmLab, std::nullopt, 0.5, 0.5, 0.5);
    EXPECT_NEAR(warm[0], 0.555 + 0.065 - tintLuma, 1e-12);
    EXPECT_NEAR(warm[2], 0.555 - 0.09 - tintLuma, 1e-12);
    // The version v9 gives the same colours as passing no version, the newest row, whereas v1
    // selects a row with different numbers.
    EXPECT_EQ(profileLookColor(ConversionProfile::warmLab, std::string("jt-profile-v9"), 0.3, 0.5, 0.2),
              profileLookColor(ConversionProfile::warmLab, std::nullopt, 0.3, 0.5, 0.2));
    EXPECT_NE(profileLookColor(ConversionProfile::warmLab, std::string("jt-profile-v1"), 0.3, 0.5, 0.2),
              profileLookColor(ConversionProfile::warmLab, std::nullopt, 0.3, 0.5, 0.2));
    // cleanLab lifts by (2Y - 1) x slope: nothing at mid grey, and black and white stay put.
    const auto clean = profileLookColor(ConversionProfile::cleanLab, std::nullopt, 0.5, 0.5, 0.5);
    EXPECT_NEAR(luma(clean[0], clean[1], clean[2]), 0.5, 1e-12);
    EXPECT_EQ(profileLookColor(ConversionProfile::cleanLab, std::nullopt, 1, 1, 1), (std::array<double, 3>{1, 1, 1}));
    EXPECT_EQ(profileLookColor(ConversionProfile::technical, std::nullopt, 0.3, 0.5, 0.2), (std::array<double, 3>{0.3, 0.5, 0.2}));

    FloatImage image = onePixel(0.2F, 0.3F, 0.4F);
    // The address is taken before the move. Finding it again on the result proves that the pixel
    // buffer was passed through, neither copied nor reallocated.
    const float* pixels = image.data();
    EXPECT_EQ(profileLook(std::move(image), ConversionProfile::neutral, std::nullopt).data(), pixels);
}

TEST(ToneRegions, NeutralReturnsTheInputAndBandsLiftTheirTones)
{
    NegativeConversionRecipe recipe;
    FloatImage image = onePixel(0.2F, 0.3F, 0.4F);
    const float* pixels = image.data();
    EXPECT_EQ(toneRegions(std::move(image), recipe, 0.87, 0.35).data(), pixels);

    recipe.shadows = 100;
    // An input whose encoding is 0.05 sits at the shadow band's centre: +0.12 encoded.
    const auto linear = static_cast<float>(srgbDecode(0.05));
    const Rgba lifted = toneRegions(onePixel(linear, linear, linear), recipe, 0.87, 0.35).at(0, 0);
    EXPECT_NEAR(lifted.r, srgbDecode(0.17), 2e-4);  // between table entries
}

TEST(NegativeConversionChain, ChoosesTheChainByRecipeAndAnalysis)
{
    // All three values lie between the white and base points of their channels, so no density is
    // clamped and a wrong point or gamma would show in the output.
    const FloatImage scan = onePixel(grid(700), grid(300), grid(150));
    NegativeConversionRecipe recipe;

    // No analysis: plain inversion.
    const Rgba inverted = negativeConversionChain(scan, recipe, std::nullopt).at(0, 0);
    EXPECT_NEAR(inverted.r, 1 - grid(700), 1e-6);

    // Colour, neutral, pre-saturation 1: the combined curve, per channel.
    const NegativeAutoAnalysis analysis = colourAnalysis();
    const Rgba combined = negativeConversionChain(scan, recipe, analysis).at(0, 0);
    // Red has a density of about 0.125, and its gamma of 0.7 turns that into an encoded print
    // value of about 0.128. Green is checked with the fallback gamma of 0.6.
    EXPECT_NEAR(combined.r, srgbDecodeClamped(printValue(normalizedDensity(700 / 1023.0, 0.1, 0.9), 0.7)), 1e-6);
    EXPECT_NEAR(combined.g, srgbDecodeClamped(printValue(normalizedDensity(300 / 1023.0, 0.05, 0.6), 0.6)), 1e-6);

    // Black and white by the recipe: grey output from the luminance points.
    recipe.filmType = FilmType::blackAndWhite;
    // The analysis still says colour negative, so this also shows that the recipe's film type wins
    // over the detected one.
    const Rgba grey = negativeConversionChain(scan, recipe, analysis).at(0, 0);
    EXPECT_EQ(grey.r, grey.g);
    EXPECT_EQ(grey.g, grey.b);

    // The identity stage with neutral sliders changes nothing.
    recipe.conversionStage = ConversionStage::identity;
    // A copy is moved into the chain because the scan itself is needed again by the cases below.
    FloatImage positive = scan;
    const float* pixels = positive.data();
    EXPECT_EQ(negativeConversionChain(std::move(positive), recipe, analysis).data(), pixels);

    // Profile chains and the pre-saturation chain stay in range.
    recipe = NegativeConversionRecipe();
    // The recipe was reset just above because the black-and-white film type and identity stage set
    // earlier would otherwise carry over into these runs.
    for (ConversionProfile profile : {ConversionProfile::warmLab, ConversionProfile::cleanLab, ConversionProfile::technical}) {
        recipe.conversionProfile = profile;
        const Rgba p = negativeConversionChain(scan, recipe, analysis).at(0, 0);
        EXPECT_GE(p.r, 0.0F);
        EXPECT_LE(p.b, 1.0F);
    }
    recipe.conversionProfile = ConversionProfile::neutral;
    recipe.preSaturation = 1.2;
    const Rgba saturated = negativeConversionChain(scan, recipe, analysis).at(0, 0);
    EXPECT_NE(saturated.r, combined.r);

    // An analysis that settled on no film type: the single pass with the colour points, whatever
    // the profile and pre-saturation, in the chain and in its per-pixel form alike.
    NegativeAutoAnalysis unresolved = analysis;
    unresolved.detectedFilmType = FilmType::automatic;
    recipe.conversionProfile = ConversionProfile::warmLab;
    recipe.preSaturation = 1.3;
    const Rgba single = negativeConversionChain(scan, recipe, unresolved).at(0, 0);
    // Exact equality is meant here: the warm profile and the 1.3 pre-saturation must have no
    // effect at all.
    EXPECT_EQ(single.r, combined.r);
    EXPECT_EQ(single.g, combined.g);
    EXPECT_EQ(single.b, combined.b);
    // The per-pixel form is an optional list of functions, each changing a run of pixels in place.
    // They must be applied in list order, since each one works on the output of the one before.
    const auto stages = negativeConversionPixels(recipe, unresolved);
    ASSERT_TRUE(stages);
    FloatImage pixel = scan;
    for (const auto& stage : *stages)
        stage(pixel.data(), 1);
    EXPECT_NEAR(pixel.at(0, 0).r, combined.r, 1e-6);
    EXPECT_NEAR(pixel.at(0, 0).b, combined.b, 1e-6);
}
