/*
 * Checks how the luminance curve is applied: a pixel's luminance is encoded, looked up in the
 * table and decoded, and the pixel is then scaled by the ratio of new to old luminance. Single
 * pixels go through applyToPixel with hand-made tables, and a whole image goes through the shared
 * kernel.
 */
#include "EditingCore/Stages/LuminanceCurveKernel.h"

#include <vector>

#include <gtest/gtest.h>

#include "EditingCore/Image/SrgbTransfer.h"

using namespace ovelmere::editing;

namespace {

std::vector<float> identityTable()
{
    std::vector<float> table(1024);
    // Divides by 1023, not 1024, so that the last entry is exactly 1 and white maps to itself.
    for (int i = 0; i < 1024; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<float>(i / 1023.0);
    return table;
}

double pixelLuma(Rgba p)
{
    return luma(p.r, p.g, p.b);
}

}  // namespace

TEST(LuminanceCurveKernel, IdentityTableKeepsInRangePixels)
{
    const std::vector<float> table = identityTable();
    const Rgba pixels[] = {{0.2F, 0.4F, 0.1F, 1}, {0.9F, 0.8F, 0.95F, 0.5F}, {0.001F, 0.002F, 0.0F, 1}, {1, 1, 1, 1}};
    for (const Rgba& p : pixels) {
        // The last argument is the index of the final entry, one less than the table size.
        const Rgba out = LuminanceCurveKernel::applyToPixel(p, table.data(), 1023);
        EXPECT_NEAR(out.r, p.r, 1e-5);
        EXPECT_NEAR(out.g, p.g, 1e-5);
        EXPECT_NEAR(out.b, p.b, 1e-5);
        EXPECT_EQ(out.a, p.a);
    }
}

TEST(LuminanceCurveKernel, KeepsRatiosAndReadsTheLastTexelTwiceAtTheTop)
{
    // Table: constant encoded 0.5 except the last texel, 0.8.
    std::vector<float> table(1024, 0.5F);
    table.back() = 0.8F;
    const Rgba mid = LuminanceCurveKernel::applyToPixel({0.1F, 0.2F, 0.3F, 1}, table.data(), 1023);
    EXPECT_NEAR(pixelLuma(mid), srgbDecode(0.5), 1e-5);
    // One factor scales all channels, so the input's green to red ratio of 0.2 / 0.1 survives.
    EXPECT_NEAR(mid.g / mid.r, 2.0, 1e-5);

    // Luminance 1 encodes onto the last texel: both reads take it.
    const Rgba white = LuminanceCurveKernel::applyToPixel({1, 1, 1, 1}, table.data(), 1023);
    EXPECT_NEAR(white.r, srgbDecode(0.8), 1e-4);  // single precision

    // Above 1: looked up as 1, scaled relative to 1, so the output luminance is the last value.
    const Rgba bright = LuminanceCurveKernel::applyToPixel({2, 2, 2, 1}, table.data(), 1023);
    // The factor is srgbDecode(0.8) / 1, and applying it to channels of 2 gives twice the decoded
    // value.
    EXPECT_NEAR(pixelLuma(bright), 2 * srgbDecode(0.8), 2e-4);
}

TEST(LuminanceCurveKernel, DarkPixelsScaleByTheFloorAndCountingIsLocked)
{
    std::vector<float> table(2, 0.0F);
    // A non-zero first entry asks for a luminance above 0 even for black. The floor under the
    // divisor keeps the factor finite, so 0 times it stays 0.
    table[0] = 0.01F;
    const Rgba black = LuminanceCurveKernel::applyToPixel({0, 0, 0, 1}, table.data(), 1);
    EXPECT_EQ(black.r, 0.0F);  // 0 x (t / 0.00001)

    ASSERT_NE(luminanceCurveKernel(), nullptr);
    EXPECT_EQ(luminanceCurveKernel(), luminanceCurveKernel());
    // The count lives outside this test and may already have been raised, so only the increase is
    // checked.
    const int64_t before = luminanceCurveApplicationCount();
    noteLuminanceCurveApplication();
    EXPECT_EQ(luminanceCurveApplicationCount(), before + 1);

    FloatImage image(3, 2, {0.3F, 0.3F, 0.3F, 1});
    const FloatImage out = luminanceCurveKernel()->apply(image, identityTable());
    EXPECT_NEAR(out.at(2, 1).g, 0.3F, 1e-5);
}
