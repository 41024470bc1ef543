/*
 * Checks the sky mask on synthetic photographs whose colours are given as 8-bit sRGB codes. An
 * even bright area at the top must be grown downwards and stop at the ground, while dark, textured
 * or too small areas must give an empty mask. The mask has the size of the analysis, not of the
 * photograph, so the coordinates tested are in mask pixels.
 */
#include "EditingCore/ModelPasses/SkyRegionMask.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "EditingCore/Image/SrgbTransfer.h"

namespace ovelmere::editing {
namespace {

Rgba encoded(int r, int g, int b)
{
    return {srgbDecode8(std::uint8_t(r)), srgbDecode8(std::uint8_t(g)), srgbDecode8(std::uint8_t(b)), 1};
}

std::uint8_t maskAt(const ByteMask& mask, int x, int y)
{
    return mask.bytes[std::size_t(y) * std::size_t(mask.width) + std::size_t(x)];
}

bool allZero(const ByteMask& mask)
{
    return std::all_of(mask.bytes.begin(), mask.bytes.end(), [](std::uint8_t v) { return v == 0; });
}

TEST(SkyRegionMask, GrowsAnEvenBrightSkyDownFromTheTopAtTheAnalysisSize)
{
    // Pale blue sky over dark ground with a checker texture.
    FloatImage photo(768, 512);
    // The checker has 2 x 2 blocks, so halving to 384 x 256 turns each block into one pixel and
    // the texture survives. The horizon at row 200 becomes mask row 100.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 768; ++x)
            photo.set(x, y, y < 200 ? encoded(150, 190, 235) : ((x / 2 + y / 2) % 2 ? encoded(30, 60, 20) : encoded(90, 70, 40)));
    const ByteMask mask = skyRegionMask(photo);
    ASSERT_EQ(mask.width, 384);
    ASSERT_EQ(mask.height, 256);
    EXPECT_EQ(maskAt(mask, 190, 10), 255);
    EXPECT_EQ(maskAt(mask, 5, 90), 255);
    EXPECT_EQ(maskAt(mask, 190, 200), 0);
    // The edge may be soft, but it must lie within three rows of the horizon.
    EXPECT_GE(maskAt(mask, 190, 97), 128);
    EXPECT_EQ(maskAt(mask, 190, 103), 0);
}

TEST(SkyRegionMask, DarkOrTexturedTopsGiveAnEmptyMask)
{
    FloatImage dark(300, 200, encoded(30, 30, 40));
    EXPECT_TRUE(allZero(skyRegionMask(dark)));
    FloatImage textured(300, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            {
            // A repeatable scatter of greys from 100 to 220. The unsigned arithmetic makes any
            // wraparound well defined.
            const int grey = 100 + int((unsigned(x) * 7919u + unsigned(y) * 104729u + unsigned(x * y) * 31u) % 121u);
            textured.set(x, y, encoded(grey, grey, grey));
        }
    EXPECT_TRUE(allZero(skyRegionMask(textured)));
}

TEST(SkyRegionMask, ARegionOfExactlyOnePercentCounts)
{
    // A 100 x 20 photograph is analysed at its own size with 2 seed rows. A grey block on a purple of
    // nearly the same luma (too dark to seed, too far in colour to join): the region is the block.
    const auto photoWithBlock = [](int blockWidth, int blockHeight) {
        FloatImage photo(100, 20, encoded(87, 20, 71));
        for (int y = 0; y < blockHeight; ++y)
            for (int x = 0; x < blockWidth; ++x)
                photo.set(x + 40, y, encoded(41, 41, 41));
        return photo;
    };
    // The photograph has 2000 pixels, so one percent is 20. A block of 10 x 2 reaches it exactly;
    // 19 x 1 falls one short.
    const ByteMask exact = skyRegionMask(photoWithBlock(10, 2));
    ASSERT_EQ(exact.width, 100);
    ASSERT_EQ(exact.height, 20);
    EXPECT_GT(maskAt(exact, 45, 0), 0);
    EXPECT_EQ(maskAt(exact, 45, 10), 0);
    EXPECT_TRUE(allZero(skyRegionMask(photoWithBlock(19, 1))));
}

TEST(SkyRegionMask, SmallPhotographsAreEnlargedToEightPixels)
{
    const ByteMask mask = skyRegionMask(FloatImage(4, 6, encoded(200, 210, 230)));
    // Each side is raised to 8 separately, so 4 x 6 becomes 8 x 8 and the proportions are not
    // kept.
    EXPECT_EQ(mask.width, 8);
    EXPECT_EQ(mask.height, 8);
    EXPECT_EQ(maskAt(mask, 4, 4), 255);
}

}  // namespace
}  // namespace ovelmere::editing
