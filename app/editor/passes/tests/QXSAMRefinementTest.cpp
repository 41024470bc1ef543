#include "app/editor/passes/QXSAMRefinement.h"

#include <array>

#include <gtest/gtest.h>

#include "app/editor/passes/tests/QXSAMFixtures.h"

namespace ovelmere::QXSAMDelineation {
namespace {

using editing::QXSceneFamily;
using testing::AnalysisCell;

// A width × height mask, 255 except in the given rectangles (x, y, width, height).
std::vector<std::uint8_t> maskWithHoles(int64_t width, int64_t height, const std::vector<std::array<int64_t, 4>>& holes)
{
    std::vector<std::uint8_t> mask(std::size_t(width * height), 255);
    for (const auto& [x0, y0, w, h] : holes)
        for (int64_t y = y0; y < y0 + h; ++y)
            for (int64_t x = x0; x < x0 + w; ++x)
                mask[std::size_t(y * width + x)] = 0;
    return mask;
}

TEST(QXSAMRefinement, SmallEnclosedHolesAreFilledAndOpenOnesNever)
{
    // 10,000 pixels: the limit is 256. A 257-pixel hole and a border strip stay open.
    std::vector<std::uint8_t> mask = maskWithHoles(100, 100, {{10, 10, 16, 16}, {50, 50, 16, 16}, {66, 50, 1, 1}, {97, 0, 3, 100}});
    EXPECT_EQ(fillSmallHoles(mask, 100, 100), 256);
    EXPECT_EQ(mask[std::size_t(15 * 100 + 15)], 255);
    EXPECT_EQ(mask[std::size_t(55 * 100 + 55)], 0);
    EXPECT_EQ(mask[std::size_t(50 * 100 + 98)], 0);

    // Two 200-pixel holes meeting at a corner are two holes, each under the limit.
    std::vector<std::uint8_t> corner = maskWithHoles(100, 100, {{10, 10, 20, 10}, {30, 20, 20, 10}});
    EXPECT_EQ(fillSmallHoles(corner, 100, 100), 400);

    // 1,000,000 pixels: the limit is 4,000.
    std::vector<std::uint8_t> large = maskWithHoles(1000, 1000, {{100, 100, 40, 100}, {300, 300, 40, 100}, {340, 300, 1, 1}});
    EXPECT_EQ(fillSmallHoles(large, 1000, 1000), 4000);

    std::vector<std::uint8_t> wrong(10, 0);
    EXPECT_EQ(fillSmallHoles(wrong, 4, 4), 0);
    EXPECT_EQ(borderConnectedBackground(wrong, 4, 4), std::vector<bool>(10, false));
}

TEST(QXSAMRefinement, TheIdentityTestWeighsSeedAgainstForeignCells)
{
    // 4 × 4 cells over 8 × 8 pixels; the left two columns are the seed. The right columns are
    // land cells with a water surface.
    const editing::QXSceneAnalysis::Result analysis = testing::analysisOf(4, 4, 8, 8, [](int64_t x, int64_t) {
        return x < 2 ? AnalysisCell{155, QXSceneFamily::water, 155} : AnalysisCell{91, QXSceneFamily::land, 155};
    });
    std::vector<std::uint8_t> seed(16, 0);
    for (std::size_t i = 0; i < 16; ++i)
        seed[i] = i % 4 < 2 ? 255 : 0;
    const auto maskOfColumns = [](int64_t from, int64_t to) {
        std::vector<std::uint8_t> mask(64, 0);
        for (int64_t y = 0; y < 8; ++y)
            for (int64_t x = from; x < to; ++x)
                mask[std::size_t(y * 8 + x)] = 255;
        return mask;
    };
    const std::vector<std::uint8_t> offSeed = maskOfColumns(4, 8), half = maskOfColumns(2, 6);
    EXPECT_FALSE(failsIdentity(offSeed, 32, Family::water, seed, analysis, 8, 8));  // water surface is never foreign to water
    EXPECT_TRUE(failsIdentity(offSeed, 32, Family::sky, seed, analysis, 8, 8));     // and always to the sky
    EXPECT_FALSE(failsIdentity(half, 32, Family::sky, seed, analysis, 8, 8));       // exactly half on the seed
    EXPECT_FALSE(failsIdentity(offSeed, 0, Family::sky, seed, analysis, 8, 8));     // no inside pixels
}

TEST(QXSAMRefinement, GridsReachThePixelsByTheNearestCell)
{
    std::vector<std::uint8_t> grid(16, 0);
    for (int64_t y = 0; y < 4; ++y)
        grid[std::size_t(y * 4 + 2)] = 1;
    const std::vector<std::uint8_t> pixels = resampledMask(grid, 4, 4, 10, 10);
    EXPECT_EQ(testing::columnOf(pixels, 10, 5), std::string(10, '#'));  // 4 × 11 div 20 = 2
    EXPECT_EQ(testing::columnOf(pixels, 10, 4), std::string(10, '.'));
    EXPECT_EQ(testing::columnOf(pixels, 10, 7), std::string(10, '.'));

    // A one-cell component in a corner covers 2 × 2 cells.
    const std::vector<bool> footprint = componentFootprint({SeedComponent{{0}, 1, 0, 0, 0, 0}}, 4, 4, 4, 4);
    std::vector<bool> expected(16, false);
    for (std::size_t i : {0u, 1u, 4u, 5u})
        expected[i] = true;
    EXPECT_EQ(footprint, expected);
}

TEST(QXSAMRefinement, TheSkyGrowsDownByExactlyTheRowsAsked)
{
    std::vector<std::uint8_t> mask(3 * 20, 0);
    mask[std::size_t(10 * 3 + 1)] = 255;
    mask[std::size_t(19 * 3 + 2)] = 255;
    const std::vector<std::uint8_t> grown = extendDownward(mask, 2, 3, 20);
    EXPECT_EQ(testing::columnOf(grown, 3, 1), std::string(10, '.') + "###" + std::string(7, '.'));
    EXPECT_EQ(testing::columnOf(grown, 3, 2), std::string(19, '.') + "#");
    EXPECT_EQ(extendDownward(mask, 0, 3, 20), mask);
}

TEST(QXSAMRefinement, SkyIsReclaimedOnlyWhereItIsSmoothSkyColouredAndMatchesItsTile)
{
    struct Case {
        const char* name;
        testing::RGB colour;
        int64_t maskSide;  // the sky block sampled, from the top-left corner
        int64_t added;
    };
    const Case cases[] = {
        {"a blue hole in the sky", {90, 140, 220}, 128, 200},
        {"luma 119 and blue minus red 9", {110, 124, 119}, 128, 0},
        {"too few samples in every tile", {90, 140, 220}, 14, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t side = 128;
        const editing::SceneImage proxy = testing::proxyImage(side, side, [&](int64_t, int64_t) { return c.colour; });
        // The sky is the block above row 64 (or the small block) with a 20 × 10 hole the seed covers.
        std::vector<std::uint8_t> sky(std::size_t(side * side), 0), reference(std::size_t(side * side), 0);
        for (int64_t y = 0; y < std::min<int64_t>(64, c.maskSide); ++y)
            for (int64_t x = 0; x < c.maskSide; ++x) {
                sky[std::size_t(y * side + x)] = 255;
                reference[std::size_t(y * side + x)] = 255;
            }
        const int64_t holeX = c.maskSide < 20 ? 2 : 40, holeY = c.maskSide < 20 ? 2 : 20;
        const int64_t holeW = c.maskSide < 20 ? 10 : 20, holeH = c.maskSide < 20 ? 10 : 10;
        for (int64_t y = holeY; y < holeY + holeH; ++y)
            for (int64_t x = holeX; x < holeX + holeW; ++x)
                sky[std::size_t(y * side + x)] = 0;
        const ReclaimedSky reclaimed = reclaimSky(sky, reference, proxy.rgba, nullptr, side, side);
        EXPECT_EQ(reclaimed.pixelsAdded, c.added);
        EXPECT_EQ(reclaimed.regionsAdded, c.added > 0 ? 1 : 0);
        EXPECT_EQ(reclaimed.mask[std::size_t((holeY + 1) * side + holeX + 1)] != 0, c.added > 0);
        if (c.added == 0)
            continue;
        // The exclusion mask keeps the same hole open.
        const ReclaimedSky excluded = reclaimSky(sky, reference, proxy.rgba, &reference, side, side);
        EXPECT_EQ(excluded.pixelsAdded, 0);
    }
}

}  // namespace
}  // namespace ovelmere::QXSAMDelineation
