/*
 * Exercises presenceDetail, clarityFadeMask and outputSharpening on images one row high, so each
 * expected value can be worked out by hand. The presence cases feed a base, a detail image and a
 * blurred image, and look at how the luma difference between the last two is limited and added to
 * the base. The sharpening case runs one recipe over a step edge and changes a single parameter
 * between calls. Comparing data pointers shows that an inactive stage hands back the buffer moved
 * into it.
 */
#include "EditingCore/Stages/DetailStages.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "EditingCore/Image/SrgbTransfer.h"

using namespace ovelmere::editing;

namespace {

FloatImage flat(float r, float g, float b, int width = 1)
{
    return FloatImage(width, 1, {r, g, b, 1});
}

// Runs one pixel with grey detail and blurred inputs, so their luma difference is simply
// detailLuma - blurredLuma. No calibration is passed, so no clarity fade weakens the result.
Rgba presence(Rgba base, float detailLuma, float blurredLuma, double amount, double limit)
{
    return presenceDetail(FloatImage(1, 1, base), flat(detailLuma, detailLuma, detailLuma), flat(blurredLuma, blurredLuma, blurredLuma),
                          std::nullopt, amount, limit)
        .at(0, 0);
}

}  // namespace

TEST(PresenceDetail, InvalidAmountOrLimitReturnsTheBase)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double amount; double limit; };
    for (const Case& c : {Case{1, 0}, Case{1, -0.1}, Case{1, nan}, Case{1, inf}, Case{nan, 0.1}, Case{inf, 0.1}}) {
        FloatImage base = flat(0.3F, 0.4F, 0.5F);
        // The pointer must be read before the move, because base no longer owns its pixels
        // afterwards.
        const float* pixels = base.data();
        EXPECT_EQ(presenceDetail(std::move(base), flat(1, 1, 1), flat(0, 0, 0), std::nullopt, c.amount, c.limit).data(), pixels)
            << c.amount << " " << c.limit;
    }
}

TEST(PresenceDetail, ClampsDetailAndRespectsHeadroom)
{
    // A difference of 0.3 with limit 0.1 and amount 1 adds 0.1.
    const Rgba mid = presence({0.4F, 0.5F, 0.3F, 1}, 0.6F, 0.3F, 1, 0.1);
    EXPECT_NEAR(mid.r, 0.5F, 1e-6);
    EXPECT_NEAR(mid.b, 0.4F, 1e-6);
    EXPECT_EQ(mid.a, 1.0F);
    // Amount scales after the clamp.
    EXPECT_NEAR(presence({0.4F, 0.5F, 0.3F, 1}, 0.6F, 0.3F, -2, 0.1).r, 0.2F, 1e-6);
    // White gets no positive detail, black no negative; a bright channel limits the others.
    EXPECT_EQ(presence({1, 1, 1, 1}, 0.9F, 0.1F, 1, 0.5).r, 1.0F);
    // The difference of -0.8 is limited to -0.5, but a base of 0 has no room below it, so the
    // result is exactly 0.
    EXPECT_EQ(presence({0, 0, 0, 1}, 0.1F, 0.9F, 1, 0.5).g, 0.0F);
    const Rgba bright = presence({0.95F, 0.5F, 0.2F, 1}, 0.9F, 0.1F, 1, 0.5);
    EXPECT_NEAR(bright.r, 1.0F, 1e-6);
    EXPECT_NEAR(bright.g, 0.55F, 1e-6);  // hue kept: every channel moved by the same 0.05
    // No neutral test: an amount of 0 still clamps out-of-range base values.
    EXPECT_NEAR(presence({1.2F, 0.5F, 0.5F, 1}, 0.5F, 0.5F, 0, 0.1).r, 1.0F, 1e-6);
}

TEST(PresenceDetail, ClarityFadeSparesDeepShadowsAndHighlights)
{
    PresenceSemantics::ClarityCalibration calibration;
    calibration.shadowFadeStart = 0.02;
    calibration.shadowFadeEnd = 0.1;
    calibration.highlightFadeStart = 0.7;
    calibration.highlightFadeEnd = 0.9;
    FloatImage base(3, 1);
    base.set(0, 0, {0.01F, 0.01F, 0.01F, 1});
    base.set(1, 0, {0.4F, 0.4F, 0.4F, 1});
    base.set(2, 0, {0.95F, 0.95F, 0.95F, 1});
    // Detail and blur are the same for all three pixels, so only the base luma can cause different
    // results. The difference of 0.1 is under the limit of 0.5, which takes the middle pixel from
    // 0.4 to 0.5.
    const FloatImage out = presenceDetail(base, flat(0.6F, 0.6F, 0.6F, 3), flat(0.5F, 0.5F, 0.5F, 3), calibration, 1, 0.5);
    EXPECT_NEAR(out.at(0, 0).r, 0.01F, 1e-4);  // below the fade-in: untouched
    EXPECT_NEAR(out.at(1, 0).r, 0.5F, 1e-4);   // full effect
    EXPECT_NEAR(out.at(2, 0).r, 0.95F, 1e-4);  // past the fade-out

    // The weights behind the result above: 0.4 lies between 0.1 and 0.7 and gets 1, while 0.01 is
    // under the fade start of 0.02 and gets 0.
    const FloatImage mask = clarityFadeMask(base, calibration);
    EXPECT_NEAR(mask.at(1, 0).g, 1.0F, 1e-6);
    EXPECT_NEAR(mask.at(0, 0).g, 0.0F, 1e-6);
}

TEST(OutputSharpening, SharpensLuminanceOnlyAndClampsItsParameters)
{
    NegativeConversionRecipe recipe;
    FloatImage edge(12, 1, {0.2F, 0.1F, 0.05F, 1});
    for (int x = 6; x < 12; ++x)
        edge.set(x, 0, {0.6F, 0.3F, 0.15F, 1});
    FloatImage untouched = edge;
    const float* pixels = untouched.data();
    EXPECT_EQ(outputSharpening(std::move(untouched), recipe, 1).data(), pixels);

    recipe.unsharpAmount = 100;
    recipe.unsharpRadius = 1;
    const FloatImage sharp = outputSharpening(edge, recipe, 1);
    // Sharpening overshoots on both sides of the step between x = 5 and x = 6: the dark side gets
    // darker and the bright side brighter.
    EXPECT_LT(sharp.at(5, 0).r, 0.2F);
    EXPECT_GT(sharp.at(6, 0).r, 0.6F);
    // Colour of the input kept: the red/green offset is that of the background pixel.
    EXPECT_NEAR(sharp.at(6, 0).r - sharp.at(6, 0).g, 0.3F, 1e-5);

    recipe.unsharpRadius = 0;
    const FloatImage tiny = outputSharpening(edge, recipe, 1);
    recipe.unsharpRadius = 0.1;
    // Exact equality holds because radii 0 and 0.1 are both raised to the same lower bound. The
    // same check follows for the third argument with 0 and 0.01.
    EXPECT_EQ(outputSharpening(edge, recipe, 1).at(6, 0).r, tiny.at(6, 0).r);
    recipe.unsharpRadius = 1;
    EXPECT_EQ(outputSharpening(edge, recipe, 0).at(6, 0).r, outputSharpening(edge, recipe, 0.01).at(6, 0).r);
}
