/*
 * Covers the passes that turn mountain cells into trees and the later ones that reassign cells to
 * water or foliage. Fixtures build a uniform frame, then paint in the votes, colours, textures and
 * seed cells that one rule looks at. Most cases sit in pairs on either side of a limit, so a
 * changed threshold shows up as a different count of tree or water cells. The later passes also
 * depend on the whole frame, such as how bird regions are spread and how much of it is tree.
 */
#include "EditingCore/SceneAnalysis/MountainTreePasses.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "EditingCore/SceneAnalysis/LateOwnershipPasses.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {
namespace {

// Full-frame mountain; `groupCells` cells of rows 5... are textured, crop-voted tree and the
// first `seeds` of them already tree.
struct Hillside {
    QXSceneImageFeatures features = QXSceneImageFeatures::neutral(20, 20);
    // working starts as a copy of full, so a seed differs from the full-frame class only where the
    // constructor changes it.
    std::vector<int32_t> full = std::vector<int32_t>(400, 192), working = full;
    std::vector<QXSceneRawCropEvidence> raw = std::vector<QXSceneRawCropEvidence>(400);
    std::vector<bool> seeds = std::vector<bool>(400, false);

    Hillside(int64_t groupCells, int64_t seedCount)
    {
        for (int64_t k = 0; k < groupCells; ++k) {
            // The group starts at cell 100, which is row 5, column 0, and runs on row by row.
            // Forty cells fill rows 5 and 6, and the 41st wraps into row 7 but still touches the
            // group.
            const size_t i = size_t(100 + k);
            features.localTexture[i] = 0.02f;
            // Seeds carry two tree votes and the remaining cells one, so every cell of the group
            // has some crop support for trees.
            raw[i] = {.coveringGeometryVotes = 2, .validGeometryVotes = 2, .treeVotes = uint8_t(k < seedCount ? 2 : 1)};
            if (k < seedCount) {
                // A seed must be set in both places: as tree in the working classes and as true in
                // the seed mask.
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
    // Eight seeds in 40 cells are 20 % and the whole group becomes tree. Eight in 41 are 19.5 %
    // and seven in 40 are 17.5 %, so those groups keep nothing but their seeds.
    const Case cases[] = {{40, 8, 40}, {41, 8, 8}, {40, 7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cells) + " cells, " + std::to_string(c.seeds) + " seeds");
        const Hillside hill(c.cells, c.seeds);
        EXPECT_EQ(hill.trees(spreadTreeOverMountainA(hill.features, hill.full, hill.working, hill.raw, hill.seeds)), c.trees);
    }
    const Hillside hill(40, 8);
    // Without crop evidence the pass returns the working classes unchanged, although the group
    // would qualify.
    EXPECT_EQ(spreadTreeOverMountainA(hill.features, hill.full, hill.working, {}, hill.seeds), hill.working);
}

// Colours a cell as textured green foliage.
void foliage(QXSceneImageFeatures& f, size_t cell, float texture)
{
    // The three shares add up to 1 with green the largest. Texture is left to the caller because
    // the tests vary it around a limit.
    f.chromaR[cell] = 0.3f, f.chromaG[cell] = 0.42f, f.chromaB[cell] = 0.28f;
    f.saturation[cell] = 0.3f;
    f.localTexture[cell] = texture;
    f.gradientMagnitude[cell] = 0.03f;
}

TEST(MountainTreePasses, PassBSpreadsOverFoliageOnlyWithThirtyTwoSeedsAndThirtyTwoMore)
{
    struct Case { int64_t seeds, foliage, trees; };
    // Both limits are inclusive: 32 seeds with 32 foliage cells give 64 trees. One foliage cell
    // fewer leaves the 32 seeds, and with 31 seeds even 40 foliage cells are not enough.
    const Case cases[] = {{32, 32, 64}, {32, 31, 32}, {31, 40, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seeds) + " seeds, " + std::to_string(c.foliage) + " foliage cells");
        // An empty hillside has no textured group and all-zero crop evidence, so what spreads here
        // rests on seeds and foliage colour, not on votes.
        Hillside hill(0, 0);
        for (int64_t k = 0; k < c.seeds + c.foliage; ++k) {  // one run of rows from the top
            const size_t i = size_t(k);
            if (k < c.seeds) {
                hill.working[i] = 184;
                hill.seeds[i] = true;
            } else {
                foliage(hill.features, i, 0.03f);
            }
        }
        hill.full[399] = hill.working[399] = 193;  // not mountain in the full frame: never a tree
        foliage(hill.features, 399, 0.03f);
        const std::vector<int32_t> out = spreadTreeOverMountainB(hill.features, hill.full, hill.working, hill.raw, hill.seeds);
        EXPECT_EQ(hill.trees(out), c.trees);
        EXPECT_EQ(out[399], 193);
    }
}

TEST(MountainTreePasses, PassCTakesALargeStronglyTexturedFoliageAreaWithoutSeeds)
{
    struct Case { const char* name; int64_t side; float texture; int64_t trees; };
    // 30 x 30 gives 900 cells, above the minimum of 512, while 20 x 20 gives only 400. The middle
    // case keeps the size and lowers just the texture.
    const Case cases[] = {
        {"900 rough cells", 30, 0.07f, 900},
        {"texture below the accepted group's mean", 30, 0.06f, 0},
        {"fewer than 512 cells", 20, 0.07f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t n = c.side * c.side;
        QXSceneImageFeatures f = QXSceneImageFeatures::neutral(c.side, c.side);
        for (size_t i = 0; i < size_t(n); ++i) {
            foliage(f, i, c.texture);
            f.logLuma[i] = -0.2f;
        }
        const std::vector<int32_t> full(size_t(n), 192);
        // full also serves as the working classes, and both votes and seeds are empty, so
        // acceptance depends on the area and its features alone.
        const std::vector<int32_t> out = spreadTreeOverMountainC(f, full, full, std::vector<QXSceneRawCropEvidence>(size_t(n)),
                                                                 std::vector<bool>(size_t(n), false));
        EXPECT_EQ(std::count(out.begin(), out.end(), 184), c.trees);
    }
}

TEST(MountainTreePasses, PassDTurnsSmallIslandsInsideVegetationIntoTrees)
{
    const ClassFamilyTable table = QXSceneAnalysis::classFamilyTable();
    // The four cells form a 2 x 2 block at rows 4 and 5, columns 4 and 5, with grass on all sides.
    std::vector<int32_t> full(100, 193), working(100, 193);
    for (int64_t cell : {44, 45, 54, 55})
        full[size_t(cell)] = working[size_t(cell)] = 192;
    EXPECT_EQ(enclosedMountainIslandsToTree(full, working, 10, 10, table)[44], 184);
    std::vector<int32_t> open = working;
    // Cell 46 lies directly right of the block. One unlabelled neighbour means the island is no
    // longer enclosed by vegetation, so it stays mountain.
    open[46] = -1;
    EXPECT_EQ(enclosedMountainIslandsToTree(full, open, 10, 10, table)[44], 192);
    std::vector<int32_t> edgeFull(100, 193), edge(100, 193);
    // Cell 0 is a corner: an island on the frame edge is not enclosed either.
    edgeFull[0] = edge[0] = 192;
    EXPECT_EQ(enclosedMountainIslandsToTree(edgeFull, edge, 10, 10, table)[0], 192);
    std::vector<int32_t> bigFull(100, 193), big(100, 193);
    for (int64_t cell = 11; cell < 29; ++cell)  // 16 cells over two rows, and one below
        if (cell % 10 != 0 && cell % 10 != 9)
            bigFull[size_t(cell)] = big[size_t(cell)] = 192;
    // This brings the island to 17 cells. It is enclosed like the first one, so its size is what
    // keeps it mountain.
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
    // The rule applies to the whole frame: two other cells in a corner clear the mask even at cell
    // 50, whose own values have not changed.
    full[0] = full[1] = 193;  // 2 % of another class
    EXPECT_FALSE(foliageCloseUpTreeMask(f, full, raw)[50]);
}

// A 40 x 40 frame of full-frame trees: crops put other water over rows 10-29, columns 5-14,
// voted other water twice over rows 8-31, columns 3-22, and bird (class 16) twice on 3 x 3
// blocks at the given top-left cells.
struct TreeFrame {
    static constexpr int64_t kSide = 40, kCells = kSide * kSide;
    QXSceneImageFeatures features = QXSceneImageFeatures::neutral(kSide, kSide);
    // working and resolved are copies of full, so every cell starts as an undisputed tree until
    // the constructor or a test changes it.
    std::vector<int32_t> full = std::vector<int32_t>(size_t(kCells), 184), working = full, resolved = full;
    std::vector<bool> overrode = std::vector<bool>(size_t(kCells), false);
    std::vector<uint8_t> votes = std::vector<uint8_t>(size_t(kCells), 0), margins = votes,
                         families = std::vector<uint8_t>(size_t(kCells), kNoSceneFamily), familyVotes = votes,
                         familyMargins = votes;
    std::vector<QXSceneRawCropEvidence> raw = std::vector<QXSceneRawCropEvidence>(size_t(kCells));

    static size_t at(int64_t row, int64_t column) { return size_t(row * kSide + column); }
    explicit TreeFrame(const std::vector<std::pair<int64_t, int64_t>>& birds)
    {
        std::fill(features.luma.begin(), features.luma.end(), 0.4f);
        std::fill(features.logLuma.begin(), features.logLuma.end(), std::log(0.4f));
        // This voted area of 24 x 20 cells encloses the 20 x 10 overridden block below, so a ring
        // of cells has water votes without an override.
        for (int64_t r = 8; r < 32; ++r)
            for (int64_t c = 3; c < 23; ++c)
                raw[at(r, c)].otherWaterVotes = 2;
        for (int64_t r = 10; r < 30; ++r)
            for (int64_t c = 5; c < 15; ++c) {
                const size_t i = at(r, c);
                resolved[i] = 178;
                overrode[i] = true;
                votes[i] = familyVotes[i] = 2;
                // The margin of 1 stays below the 2 votes, as valid evidence requires.
                margins[i] = familyMargins[i] = 1;
                families[i] = uint8_t(QXSceneFamily::water);
            }
        // There is no bounds check, so a top-left cell may be at most 37 in either direction. At
        // 37 the block ends on the last row or column, 39.
        for (const auto& [top, left] : birds)
            for (int64_t r = top; r < top + 3; ++r)
                for (int64_t c = left; c < left + 3; ++c)
                    raw[at(r, c)].class16Votes = 2;
    }
    std::vector<bool> birdMask() const
    {
        std::vector<bool> mask(static_cast<size_t>(kCells));
        for (size_t i = 0; i < mask.size(); ++i)
            mask[i] = raw[i].class16Votes >= 2;
        return mask;
    }
    std::vector<int32_t> proposals() const
    {
        // The evidence is assembled on each call, so a test may edit the frame's arrays after
        // construction and still have the edits count.
        const ResolutionEvidence evidence{resolved, overrode, votes, margins, families, familyVotes, familyMargins, raw};
        return lateOwnershipProposals(features, full, working, evidence, QXSceneAnalysis::classFamilyTable());
    }
};

// Two birds fall into each quarter of the rows, 0-9, 10-19, 20-29 and 30-39. Columns 24 and 37
// keep them to the right of the voted water, which ends at column 22.
const std::vector<std::pair<int64_t, int64_t>> kScatteredBirds{{1, 24},  {1, 37},  {12, 24}, {12, 37},
                                                               {22, 24}, {22, 37}, {33, 24}, {33, 37}};

TEST(LateOwnershipPasses, WaterInsideAFrameOfTreesWithScatteredBirdsIsProposed)
{
    TreeFrame frame(kScatteredBirds);
    EXPECT_TRUE(regionsAreScattered(connectedRegions(frame.birdMask(), 40, 40), 1600, 40, 40));
    frame.overrode[TreeFrame::at(35, 5)] = true;  // a cell the crops made river keeps its class
    frame.resolved[TreeFrame::at(35, 5)] = 148;
    frame.working[TreeFrame::at(36, 5)] = 194;  // the refinement changed it: no proposal of its own
    const std::vector<int32_t> proposals = frame.proposals();
    EXPECT_EQ(proposals[TreeFrame::at(20, 10)], 178);  // the crops' water
    EXPECT_EQ(proposals[TreeFrame::at(0, 0)], 178);    // the rest of the piece
    EXPECT_EQ(proposals[TreeFrame::at(35, 5)], 148);
    EXPECT_EQ(proposals[TreeFrame::at(36, 5)], -1);
    EXPECT_EQ(proposals[TreeFrame::at(2, 25)], -1);  // inside a bird region
    // Cells without a proposal are the eight bird blocks of nine cells and the one refined cell:
    // 72 + 1 = 73.
    EXPECT_EQ(std::count(proposals.begin(), proposals.end(), -1), 8 * 9 + 1);

    struct Case { const char* name; std::vector<std::pair<int64_t, int64_t>> birds; int64_t otherRows; };
    // Each case breaks one condition. The second still has eight regions, but all lie in rows 1 to
    // 3. In the third, five rows of 40 cells become grass, 200 of 1600, which leaves 87.5 % trees.
    const Case refused[] = {
        {"seven bird regions", {kScatteredBirds.begin(), kScatteredBirds.end() - 1}, 0},
        {"eight bird regions in one row quarter", {{1, 2}, {1, 7}, {1, 12}, {1, 17}, {1, 22}, {1, 27}, {1, 32}, {1, 37}}, 0},
        {"trees on less than 90 % of the frame", kScatteredBirds, 5},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        TreeFrame other(c.birds);
        // Both full and working are changed, so these cells count as grass in the full frame and
        // not as a refinement.
        for (int64_t k = 0; k < c.otherRows * 40; ++k)
            other.full[size_t(k)] = other.working[size_t(k)] = 193;
        EXPECT_EQ(other.proposals(), std::vector<int32_t>(1600, -1));
    }
    // Confirms that the second case fails on the spread of its regions, not on their number.
    EXPECT_FALSE(regionsAreScattered(connectedRegions(TreeFrame(refused[1].birds).birdMask(), 40, 40), 1600, 40, 40));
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
    // The block starts at row 5, column 5, so rows and columns may be at most 35 to stay inside
    // the 40 x 40 frame.
    for (int64_t r = 5; r < 5 + rows; ++r)
        for (int64_t c = 5; c < 5 + columns; ++c) {
            const size_t i = size_t(r * w + c);
            resolved[i] = 155;
            overrode[i] = true;
            raw[i] = {.coveringGeometryVotes = 2, .validGeometryVotes = 2, .seaVotes = 2};
        }
    // The order is top left, top right, bottom left, bottom right. For 10 x 20 these are (5, 5),
    // (5, 24), (14, 5) and (14, 24). There are four entries, so corners must not exceed 4.
    const int64_t cornerCells[] = {5 * w + 5, 5 * w + 4 + columns, (4 + rows) * w + 5, (4 + rows) * w + 4 + columns};
    for (int k = 0; k < corners; ++k)
        working[size_t(cornerCells[k])] = 155;
    return lateWaterMask(f, full, resolved, working, std::vector<bool>(size_t(n), false), overrode, raw,
                         QXSceneAnalysis::classFamilyTable());
}

TEST(LateOwnershipPasses, LateWaterNeedsAWideRegionTouchingWater)
{
    // The block has 200 cells and a height of 10, within two thirds of its width of 20, about
    // 13.3. Turned round, 20 rows far exceed two thirds of 10. The sampled cell, row 8, column 10,
    // lies inside the block in all three calls.
    EXPECT_TRUE(lateWaterOver(10, 20, 4)[8 * 40 + 10]);
    EXPECT_FALSE(lateWaterOver(10, 20, 3)[8 * 40 + 10]);  // under 400 cells: four water cells or a shoreline
    EXPECT_FALSE(lateWaterOver(20, 10, 4)[8 * 40 + 10]);  // taller than two thirds of its width
}

}  // namespace
}  // namespace ovelmere::editing::QXSceneFamilyRefinement
