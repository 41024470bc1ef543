#include "EditingCore/ConversionModels/DehazeFormulas.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

using namespace ovelmere::editing;
using DehazeSemantics::RGB;

namespace {

std::vector<float> uniformImage(int width, int height, float r, float g, float b)
{
    std::vector<float> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {r, g, b});
    return pixels;
}

void expectColorNear(const RGB& actual, const RGB& expected)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[c], expected[c], 1e-12) << "channel " << c;
}

}  // namespace

TEST(DehazeColor, ZeroSliderOnlyClampsTheColour)
{
    const RGB airlight{0.8, 0.8, 0.8};
    expectColorNear(DehazeSemantics::dehazedColor({0.3, 0.4, 0.5}, 0.6, 0.5, airlight, 0), {0.3, 0.4, 0.5});
    expectColorNear(DehazeSemantics::dehazedColor({1.5, -0.2, 0.5}, 0.6, 0.5, airlight, 0), {1, 0, 0.5});
}

TEST(DehazeColor, HandCheckedRemovalAndVeil)
{
    // Luminance 0.5 is inside both fades; full depth asks for transmission 0.36, floored at 0.4.
    expectColorNear(DehazeSemantics::dehazedColor({0.5, 0.5, 0.5}, 1, 1, {0.4, 0.4, 0.4}, 100), {0.65, 0.65, 0.65});
    // A veil of 0.18 towards an airlight of 0.9.
    expectColorNear(DehazeSemantics::dehazedColor({0.5, 0.5, 0.5}, 1, 1, {0.9, 0.9, 0.9}, -100),
                    {0.572, 0.572, 0.572});
    // The change is scaled by 0.1 / 0.825 so that red stops at 1.
    expectColorNear(DehazeSemantics::dehazedColor({0.9, 0.1, 0.1}, 1, 1, {0.35, 0.35, 0.35}, 250),
                    {1, 0.1 - 0.375 * (0.1 / 0.825), 0.1 - 0.375 * (0.1 / 0.825)});
    EXPECT_NEAR(DehazeSemantics::normalizedDark({0.2, 0.01, 0.3}, {0.5, 0.01, 0.5}), 0.2, 1e-12);  // airlight floor 0.05
}

TEST(DehazeAirlight, MedianOfTheBrightestDarkChannelCandidates)
{
    // An 8 x 8 dark frame with a hazy 3 x 3 corner: with radius 1 only four corner pixels keep
    // a dark channel of 0.7, so they are the candidates, all kept (fewer than eight).
    std::vector<float> pixels = uniformImage(8, 8, 0.1f, 0.1f, 0.1f);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            float* p = &pixels[3 * (y * 8 + x)];
            p[0] = 0.9f;
            p[1] = 0.8f;
            p[2] = 0.7f;
        }
    const auto estimate = DehazeSemantics::estimateAirlight(pixels, 8, 8, 1);
    ASSERT_TRUE(estimate.has_value());
    EXPECT_EQ(estimate->robustSampleCount, 4);
    EXPECT_NEAR(estimate->airlight[0], 0.9, 1e-6);
    EXPECT_NEAR(estimate->airlight[1], 0.8, 1e-6);
    EXPECT_NEAR(estimate->airlight[2], 0.7, 1e-6);
}

TEST(DehazeAirlight, ClampsKeepsAtLeastEightAndRefusesBadInput)
{
    const auto dim = DehazeSemantics::estimateAirlight(uniformImage(4, 4, 0.2f, 0.2f, 0.2f), 4, 4, 2);
    ASSERT_TRUE(dim.has_value());
    EXPECT_EQ(dim->airlight, (RGB{0.35, 0.35, 0.35}));
    EXPECT_EQ(dim->robustSampleCount, 8);  // a quarter of 16 is 4, but at least 8

    const auto tiny = DehazeSemantics::estimateAirlight(uniformImage(2, 2, 0.5f, 0.5f, 0.5f), 2, 2, 1);
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ(tiny->robustSampleCount, 4);

    std::vector<float> broken = uniformImage(2, 2, 0.5f, 0.5f, 0.5f);
    broken[4] = NAN;
    EXPECT_FALSE(DehazeSemantics::estimateAirlight(broken, 2, 2, 1).has_value());
    EXPECT_FALSE(DehazeSemantics::estimateAirlight(broken, 3, 3, 1).has_value());  // buffer too short
    EXPECT_FALSE(DehazeSemantics::estimateAirlight({}, 0, 0, 1).has_value());
}

TEST(DehazeAirlight, FingerprintFollowsThePixels)
{
    std::vector<float> pixels = uniformImage(3, 3, 0.4f, 0.5f, 0.6f);
    const uint64_t first = DehazeSemantics::estimateAirlight(pixels, 3, 3, 1)->fingerprint;
    EXPECT_EQ(DehazeSemantics::estimateAirlight(pixels, 3, 3, 1)->fingerprint, first);
    pixels[7] = std::nextafter(pixels[7], 1.0f);
    EXPECT_NE(DehazeSemantics::estimateAirlight(pixels, 3, 3, 1)->fingerprint, first);

    // One FNV-1a step per 32-bit word: a black pixel is the offset basis times the prime three times.
    EXPECT_EQ(DehazeSemantics::estimateAirlight(uniformImage(1, 1, 0.0f, 0.0f, 0.0f), 1, 1, 1)->fingerprint,
              0xd94d12186c0f2fb7ULL);
}

TEST(DehazeAirlight, DarkChannelRadiusInAnalysisPixels)
{
    EXPECT_EQ(DehazeSemantics::evidenceDarkChannelRadius(512, 2048, 0.5), 3);
    EXPECT_EQ(DehazeSemantics::evidenceDarkChannelRadius(512, 512, 1), 24);
    EXPECT_EQ(DehazeSemantics::evidenceDarkChannelRadius(512, 2048, 0), 1);
    EXPECT_EQ(DehazeSemantics::evidenceDarkChannelRadius(512, 4000, 1), 3);  // 3.07
}
