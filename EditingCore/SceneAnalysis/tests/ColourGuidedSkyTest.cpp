/*
 * Checks that a 16 x 16 sky mask is refined to the edges of a 64 x 64 photo, and that the grid's
 * own mask comes back when it cannot be. The helpers paint a photo and a mask that agree on the
 * same horizon, so a difference in the refined mask comes from the dark boxes a test adds. The
 * last test goes through skyMaskImage, which starts from class ids instead of a ready mask.
 */
#include "EditingCore/SceneAnalysis/ColourGuidedSky.h"

#include <gtest/gtest.h>

namespace ovelmere::editing::QXSkyMask {
namespace {

constexpr int64_t kGrid = 16, kSide = 64;  // a 4x upscale

// Bright blue over the top half, green below; dark paint in the given pixel boxes.
std::vector<uint8_t> photo(const std::vector<std::array<int64_t, 4>>& darkBoxes)
{
    // Filling with 255 also sets every alpha byte, as the loop writes only the three colour bytes.
    std::vector<uint8_t> rgba(size_t(kSide * kSide * 4), 255);
    for (int64_t y = 0; y < kSide; ++y)
        for (int64_t x = 0; x < kSide; ++x) {
            uint8_t* p = &rgba[size_t((y * kSide + x) * 4)];
            const bool sky = y < kSide / 2;
            p[0] = sky ? 100 : 40, p[1] = sky ? 150 : 110, p[2] = sky ? 250 : 30;
            // Boxes are half open: {0, 1, 30, 3} paints rows 1 and 2, columns 0 to 29.
            for (const auto& [x0, y0, x1, y1] : darkBoxes)
                if (x >= x0 && x < x1 && y >= y0 && y < y1)
                    p[0] = p[1] = p[2] = 20;
        }
    return rgba;
}

std::vector<uint8_t> topHalfMask()
{
    std::vector<uint8_t> mask(size_t(kGrid * kGrid), 0);
    // The first 128 bytes are grid rows 0 to 7, which cover pixel rows 0 to 31, the photo's blue
    // half.
    std::fill(mask.begin(), mask.begin() + kGrid * kGrid / 2, 255);
    return mask;
}

uint8_t at(const std::vector<uint8_t>& mask, int64_t x, int64_t y)
{
    return mask[size_t(y * kSide + x)];
}

TEST(ColourGuidedSky, ThinDarkDetailIsCutBroadDarkAreasStay)
{
    const auto refined = upsampleGuidedByColour(topHalfMask(), kGrid, kGrid,
                                                photo({{0, 1, 30, 3}, {36, 4, 56, 24}}), kSide, kSide);
    // Must stop the test on failure: at() indexes 4096 entries unchecked, and an unrefined mask
    // has only 256.
    ASSERT_EQ(refined.size(), size_t(kSide * kSide));
    EXPECT_EQ(at(refined, 5, 5), 255);
    EXPECT_EQ(at(refined, 5, 1), 0);      // a two-pixel wire: depth 1 <= 4
    EXPECT_EQ(at(refined, 46, 14), 255);  // a 20-pixel patch: depth 10 > 4
    EXPECT_EQ(at(refined, 5, 50), 0);
    EXPECT_EQ(at(refined, 5, 31), 255);  // band pixels follow their colour
    EXPECT_EQ(at(refined, 5, 33), 0);
}

TEST(ColourGuidedSky, WithoutBothSidesTheMaskComesBack)
{
    const std::vector<uint8_t> all(size_t(kGrid * kGrid), 255);
    EXPECT_EQ(upsampleGuidedByColour(all, kGrid, kGrid, photo({}), kSide, kSide), all);
    const std::vector<uint8_t> wrong(10, 255);
    EXPECT_EQ(upsampleGuidedByColour(wrong, kGrid, kGrid, photo({}), kSide, kSide), wrong);
}

TEST(ColourGuidedSky, SkyMaskImageIsRefinedToTheSourceWhenItCan)
{
    QXSceneAnalysis::Result result;
    result.width = result.height = kGrid;
    result.resolvedClassIDs.assign(size_t(kGrid * kGrid), 193);
    std::fill(result.resolvedClassIDs.begin(), result.resolvedClassIDs.begin() + kGrid * kGrid / 2, 187);
    result.waterSurfaceSubtypes.assign(size_t(kGrid * kGrid), -1);
    const SceneImage source{kSide, kSide, photo({})};
    const GreyMaskImage refined = skyMaskImage(result, source);
    EXPECT_EQ(refined.width, kSide);
    EXPECT_EQ(refined.bytes[0], 255);
    EXPECT_EQ(refined.bytes.back(), 0);

    // The same result is edited in place, so these steps depend on their order: first no sky at
    // all, then one sky cell for the size case.
    std::fill(result.resolvedClassIDs.begin(), result.resolvedClassIDs.end(), 193);
    EXPECT_EQ(skyMaskImage(result, source).width, kGrid);  // no sky: the grid's mask
    const SceneImage small{8, 8, std::vector<uint8_t>(256, 0)};
    result.resolvedClassIDs[0] = 187;
    EXPECT_EQ(skyMaskImage(result, small).width, kGrid);  // smaller than the grid
}

}  // namespace
}  // namespace ovelmere::editing::QXSkyMask
