#include "EditingCore/SceneAnalysis/MountainTreePasses.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "EditingCore/SceneAnalysis/LateOwnershipPasses.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {
namespace {

// Full-frame mountain; `groupCells` cells of rows 5... are textured, crop-voted tree and the
// first `seeds` of them already tree.
struct Hillside {
    QXSceneImageFeatures features = QXSceneImageFeatures::neutral(20, 20);
    std::vector<int32_t> full = std::vector<int32_t>(400, 192), working = full;
    std::vector<QXSceneRawCropEvidence> raw = std::vector<QXSceneRawCropEvidence>(400);
    std::vector<bool> seeds = std::vector<bool>(400, false);

    Hillside(int64_t groupCells, int64_t seedCount)
    {
        for (int64_t k = 0; k < groupCells; ++k) {
            const size_t i = size_t(100 + k);
            features.localTexture[i] = 0.02f;
            raw[i] = {.coveringGeometryVotes = 2, .validGeometryVotes = 2, .treeVotes = uint8_t(k < seedCount ? 2 : 1)};
            if (k < seedCount) {
                working[i] = 184;
                seeds[i] = true;
            }
        }
    }
    int64_t trees(const std::vector<int32_t>& ids) const { return std::count(ids.begin(), ids.end(), 184); }
};

TEST(MountainTreePasses, PassASpreadsTreesOverGroupsWithEnoughSeeds)
{
    struct Case { int64_t cells, seeds, trees; };
    const Case cases[] = {{40, 8, 40}, {41, 8, 8}, {40, 7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cells) + " cells, " + std::to_string(c.seeds) + " seeds");
        const Hillside hill(c.cells, c.seeds);
        EXPECT_EQ(hill.trees(spreadTreeOverMountainA(hill.features, hill.full, hill.working, hill.raw, hill.seeds)), c.trees);
    }
    const Hillside hill(40, 8);
    EXPECT_EQ(spreadTreeOverMountainA(hill.features, hill.full, hill.working, {}, hill.seeds), hill.working);
}

TEST(MountainTreePasses, PassDTurnsSmallIslandsInsideVegetationIntoTrees)
{
    const ClassFamilyTable table = QXSceneAnalysis::classFamilyTable();
    std::vector<int32_t> full(100, 193), working(100, 193);
    for (int64_t cell : {44, 45, 54, 55})
        full[size_t(cell)] = working[size_t(cell)] = 192;
    EXPECT_EQ(enclosedMountainIslandsToTree(full, working, 10, 10, table)[44], 184);
    std::vector<int32_t> open = working;
    open[46] = -1;
    EXPECT_EQ(enclosedMountainIslandsToTree(full, open, 10, 10, table)[44], 192);
    std::vector<int32_t> edgeFull(100, 193), edge(100, 193);
    edgeFull[0] = edge[0] = 192;
    EXPECT_EQ(enclosedMountainIslandsToTree(edgeFull, edge, 10, 10, table)[0], 192);
    std::vector<int32_t> bigFull(100, 193), big(100, 193);
    for (int64_t cell = 11; cell < 29; ++cell)  // 16 cells over two rows, and one below
        if (cell % 10 != 0 && cell % 10 != 9)
            bigFull[size_t(cell)] = big[size_t(cell)] = 192;
    bigFull[31] = big[31] = 192;
    EXPECT_EQ(enclosedMountainIslandsToTree(bigFull, big, 10, 10, table)[11], 192);
}

TEST(LateOwnershipPasses, ScatteringAndFoliageNeedTheWholeFrame)
{
    std::vector<bool> mask(400, false);
    for (int64_t r = 0; r < 7; ++r)
        mask[size_t(r * 3 * 20 + (r * 5) % 20)] = true;  // seven separate cells
    const auto regions = connectedRegions(mask, 20, 20);
    ASSERT_EQ(regions.size(), 7u);
    EXPECT_FALSE(regionsAreScattered(regions, 400, 20, 20));

    QXSceneImageFeatures f = QXSceneImageFeatures::neutral(10, 10);
    for (size_t i = 0; i < 100; ++i) {
        f.chromaR[i] = 0.3f, f.chromaG[i] = 0.45f, f.chromaB[i] = 0.25f;
        f.saturation[i] = 0.4f;
    }
    std::vector<int32_t> full(100, 184);
    const std::vector<QXSceneRawCropEvidence> raw(100, {.coveringGeometryVotes = 2, .validGeometryVotes = 2, .class16Votes = 2});
    EXPECT_TRUE(foliageCloseUpTreeMask(f, full, raw)[50]);
    full[0] = full[1] = 193;  // 2 % of another class
    EXPECT_FALSE(foliageCloseUpTreeMask(f, full, raw)[50]);
}

// Crops put sea over a rows x columns block of full-frame building; `corners` of its corner cells
// are water in the working classes already.
std::vector<bool> lateWaterOver(int64_t rows, int64_t columns, int corners)
{
    const int64_t w = 40, n = 40 * 40;
    QXSceneImageFeatures f = QXSceneImageFeatures::neutral(40, 40);
    std::vector<int32_t> full(size_t(n), 197), resolved = full, working = full;
    std::vector<bool> overrode(size_t(n), false);
    std::vector<QXSceneRawCropEvidence> raw(static_cast<size_t>(n));
    for (int64_t r = 5; r < 5 + rows; ++r)
        for (int64_t c = 5; c < 5 + columns; ++c) {
            const size_t i = size_t(r * w + c);
            resolved[i] = 155;
            overrode[i] = true;
            raw[i] = {.coveringGeometryVotes = 2, .validGeometryVotes = 2, .seaVotes = 2};
        }
    const int64_t cornerCells[] = {5 * w + 5, 5 * w + 4 + columns, (4 + rows) * w + 5, (4 + rows) * w + 4 + columns};
    for (int k = 0; k < corners; ++k)
        working[size_t(cornerCells[k])] = 155;
    return lateWaterMask(f, full, resolved, working, std::vector<bool>(size_t(n), false), overrode, raw,
                         QXSceneAnalysis::classFamilyTable());
}

TEST(LateOwnershipPasses, LateWaterNeedsAWideRegionTouchingWater)
{
    EXPECT_TRUE(lateWaterOver(10, 20, 4)[8 * 40 + 10]);
    EXPECT_FALSE(lateWaterOver(10, 20, 3)[8 * 40 + 10]);  // under 400 cells: four water cells or a shoreline
    EXPECT_FALSE(lateWaterOver(20, 10, 4)[8 * 40 + 10]);  // taller than two thirds of its width
}

}  // namespace
}  // namespace ovelmere::editing::QXSceneFamilyRefinement
