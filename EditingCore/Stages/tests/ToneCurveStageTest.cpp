/*
 * Checks toneCurveStage by its pixels and by the application counter of the luminance kernel. The
 * counter runs on across tests, so each test takes a reading first and compares the difference.
 * Together the tests cover no curve, a luminance curve alone and an RGB curve alone.
 */
#include "EditingCore/Stages/ToneCurveStage.h"

#include <gtest/gtest.h>

#include "EditingCore/ConversionModels/ToneCurveEvaluator.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Stages/LuminanceCurveKernel.h"

using namespace ovelmere::editing;

namespace {

FloatImage sample()
{
    FloatImage image(4, 3, {0.1F, 0.2F, 0.4F, 1});
    image.set(3, 2, {0.6F, 0.5F, 0.05F, 1});
    return image;
}

const std::vector<ToneCurvePoint> kLift{{0, 0}, {0.5, 0.7}, {1, 1}};
const std::vector<ToneCurvePoint> kDiagonal{{0, 0}, {0.3, 0.3}, {1, 1}};

}  // namespace

TEST(ToneCurveStage, DefaultSettingsAddNothing)
{
    FloatImage image = sample();
    const float* pixels = image.data();
    const int64_t before = luminanceCurveApplicationCount();
    // Moving an image keeps its pixel buffer, so an equal pointer shows that the stage handed the
    // same buffer back without a copy.
    EXPECT_EQ(toneCurveStage(std::move(image), ToneCurveSettings()).data(), pixels);
    EXPECT_EQ(luminanceCurveApplicationCount(), before);
}

TEST(ToneCurveStage, LuminanceCurveKeepsColourRatios)
{
    ToneCurveSettings settings;
    settings.luminancePoints = kLift;
    settings.masterPoints = kDiagonal;  // on the diagonal: no RGB table
    const int64_t before = luminanceCurveApplicationCount();
    const FloatImage out = toneCurveStage(sample(), settings);
    EXPECT_EQ(luminanceCurveApplicationCount(), before + 1);
    ASSERT_EQ(out.width(), 4);
    ASSERT_EQ(out.height(), 3);
    const Rgba in = sample().at(0, 0);
    const Rgba p = out.at(0, 0);
    // The first pixel has b / r = 0.4 / 0.1 = 4, and scaling all channels by one factor must keep
    // that.
    EXPECT_NEAR(p.b / p.r, in.b / in.r, 1e-5);
    EXPECT_GT(luma(p.r, p.g, p.b), luma(in.r, in.g, in.b));
}

TEST(ToneCurveStage, RgbCurveAloneSkipsTheKernel)
{
    ToneCurveSettings settings;
    settings.luminancePoints = kDiagonal;
    settings.masterPoints = kLift;
    const int64_t before = luminanceCurveApplicationCount();
    // Index 512 of 1024 entries sits exactly at 512 / 1023, so no interpolation error enters the
    // comparison with the table's green entry at 512 * 3 + 1.
    const float x = static_cast<float>(512 / 1023.0);  // on the table grid
    const FloatImage out = toneCurveStage(FloatImage(1, 1, {x, x, x, 1}), settings);
    EXPECT_EQ(luminanceCurveApplicationCount(), before);
    const std::vector<float> table = ToneCurveEvaluator::rgbLookupTable(settings, 1024);
    EXPECT_NEAR(out.at(0, 0).g, table[512 * 3 + 1], 1e-6);
    EXPECT_GT(out.at(0, 0).g, x);
}
