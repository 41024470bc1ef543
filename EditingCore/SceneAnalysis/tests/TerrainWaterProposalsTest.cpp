#include "EditingCore/SceneAnalysis/TerrainWaterProposals.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "EditingCore/SceneAnalysis/ComponentSplit.h"
#include "EditingCore/SceneAnalysis/TerrainWaterPasses.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {
namespace {

// A flat 100 x 100 frame of one class, nothing overridden, with room for crop evidence.
struct Frame {
    QXSceneImageFeatures features = QXSceneImageFeatures::neutral(100, 100);
    std::vector<int32_t> full = std::vector<int32_t>(10000, 155);
    std::vector<int32_t> resolved = full;
    std::vector<bool> overrode = std::vector<bool>(10000, false);
    std::vector<uint8_t> votes = std::vector<uint8_t>(10000, 0), margins = votes;
    std::vector<uint8_t> families = std::vector<uint8_t>(10000, kNoSceneFamily), familyVotes = votes,
                         familyMargins = votes;
    std::vector<QXSceneRawCropEvidence> raw = std::vector<QXSceneRawCropEvidence>(10000);

    Frame()
    {
        std::fill(features.luma.begin(), features.luma.end(), 0.4f);
        std::fill(features.logLuma.begin(), features.logLuma.end(), std::log(0.4f));
    }
    ResolutionEvidence evidence() const
    {
        return {resolved, overrode, votes, margins, families, familyVotes, familyMargins, raw};
    }
    void patch(int64_t row, int64_t column, int64_t rows, int64_t columns, int32_t id)
    {
        for (int64_t r = row; r < row + rows; ++r)
            for (int64_t c = column; c < column + columns; ++c) {
                const size_t i = size_t(r * 100 + c);
                full[i] = resolved[i] = id;
                raw[i] = {.coveringGeometryVotes = 2, .validGeometryVotes = 2, .seaVotes = 2};
            }
    }
};

TEST(EnclosedPavementIslands, AFlatSeaVotedPatchInsideTheSeaIsSea)
{
    const ClassFamilyTable table = QXSceneAnalysis::classFamilyTable();
    Frame middle;
    middle.patch(40, 40, 3, 4, 191);
    const std::vector<bool> large = largeWaterRegions(middle.full, middle.resolved, 100, 100, table);
    const auto proposals =
        enclosedPavementIslands(middle.features, middle.full, middle.resolved, middle.overrode, middle.raw, large);
    EXPECT_EQ(proposals[41 * 100 + 41], 155);
    EXPECT_EQ(std::count(proposals.begin(), proposals.end(), 155), 12);

    Frame top;
    top.patch(0, 40, 3, 4, 191);
    EXPECT_EQ(enclosedPavementIslands(top.features, top.full, top.resolved, top.overrode, top.raw, large)[41], -1);
    Frame small;
    small.patch(40, 40, 1, 7, 191);
    EXPECT_EQ(enclosedPavementIslands(small.features, small.full, small.resolved, small.overrode, small.raw, large)[4041],
              -1);
    Frame overridden = middle;
    overridden.overrode[41 * 100 + 41] = true;
    EXPECT_EQ(enclosedPavementIslands(overridden.features, overridden.full, overridden.resolved, overridden.overrode,
                                      overridden.raw, large)[41 * 100 + 42],
              -1);
}

TEST(LookalikeWater, AFlatMountainPieceStronglyVotedWaterTakesTheWinningClass)
{
    const ClassFamilyTable table = QXSceneAnalysis::classFamilyTable();
    struct Case { int riverPercent; std::optional<int32_t> expected; };
    const Case cases[] = {{0, 155}, {40, 155}, {50, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.riverPercent);
        Frame frame;
        std::vector<int64_t> piece;
        for (int64_t r = 30; r < 50; ++r)
            for (int64_t col = 30; col < 50; ++col) {
                const size_t i = size_t(r * 100 + col);
                piece.push_back(int64_t(i));
                frame.full[i] = 192;
                frame.resolved[i] = int64_t(piece.size()) * 100 <= c.riverPercent * 400 ? 148 : 155;
                frame.overrode[i] = true;
                frame.votes[i] = 3;
                frame.margins[i] = 2;
                frame.families[i] = uint8_t(QXSceneFamily::water);
                frame.familyVotes[i] = 3;
                frame.familyMargins[i] = 2;
            }
        const std::vector<bool> large(10000, false);
        EXPECT_EQ(waterClassForLookalikePiece(192, piece, frame.features, large, frame.evidence(), table), c.expected);
        piece.resize(255);  // below the size gate
        EXPECT_FALSE(waterClassForLookalikePiece(192, piece, frame.features, large, frame.evidence(), table));
    }
}

TEST(SnowBesideBottomWaterBand, SaturatedSeaVotedSnowOnTheBandIsWater)
{
    const ClassFamilyTable table = QXSceneAnalysis::classFamilyTable();
    for (float saturation : {0.3f, 0.2f}) {
        SCOPED_TRACE(saturation);
        Frame frame;  // sea everywhere; the bottom ten rows stay a band, land above it
        for (int64_t k = 0; k < 9000; ++k)
            frame.full[size_t(k)] = frame.resolved[size_t(k)] = 193;
        frame.patch(80, 40, 10, 10, 159);
        for (int64_t r = 80; r < 90; ++r)
            for (int64_t c = 40; c < 50; ++c)
                frame.features.saturation[size_t(r * 100 + c)] = saturation;
        frame.resolved[80 * 100 + 41] = 148;
        frame.resolved[80 * 100 + 42] = 198;
        const auto proposals = snowBesideBottomWaterBand(frame.features, frame.full, frame.resolved, frame.raw, table);
        const bool accepted = saturation >= 0.25f;
        EXPECT_EQ(proposals[85 * 100 + 45], accepted ? 155 : -1);
        EXPECT_EQ(proposals[80 * 100 + 41], accepted ? 148 : -1);
        EXPECT_EQ(proposals[80 * 100 + 42], -1);
    }
}

// A 6 x 10 snow patch (rows top...top + 5, columns 40-49) of a 100 x 100 frame, every cell voted
// sea twice of three; sea proposed beside and below it.
struct SnowPatch {
    QXSceneImageFeatures features = QXSceneImageFeatures::neutral(100, 100);
    std::vector<int32_t> full = std::vector<int32_t>(10000, 0), resolved = full, proposals = std::vector<int32_t>(10000, -1);
    std::vector<QXSceneRawCropEvidence> raw = std::vector<QXSceneRawCropEvidence>(10000);
    std::vector<size_t> cells{};

    SnowPatch(int64_t top, bool ragged)
    {
        std::fill(features.luma.begin(), features.luma.end(), 0.4f);
        std::fill(features.logLuma.begin(), features.logLuma.end(), std::log(0.4f));
        for (int64_t r = top; r < std::min<int64_t>(top + 11, 100); ++r)
            for (int64_t c = 0; c < 100; ++c) {
                const size_t i = size_t(r * 100 + c);
                const bool inBox = r < top + 6 && c >= 40 && c < 50;
                const bool hole = ragged && (r == top + 2 || r == top + 3) && c >= 42 && c < 48;
                if (!inBox) {
                    proposals[i] = 155;
                } else if (!hole) {
                    full[i] = resolved[i] = 159;
                    raw[i] = {.coveringGeometryVotes = 3, .validGeometryVotes = 3, .seaVotes = 2};
                    cells.push_back(i);
                }
            }
    }
    void propose(int64_t rowFrom, int64_t rowTo, int64_t columnFrom, int64_t columnTo, int32_t id)
    {
        for (int64_t r = rowFrom; r < rowTo; ++r)
            for (int64_t c = columnFrom; c < columnTo; ++c)
                proposals[size_t(r * 100 + c)] = id;
    }
    std::vector<int32_t> proposed() const { return enclosedSnowPatches(features, full, resolved, raw, proposals); }
};

TEST(EnclosedSnowPatches, AVotedPatchEnclosedByOneWaterAreaTakesItsClass)
{
    struct Case { const char* name; int64_t top; bool ragged; int edit; int32_t expected; };
    // edit: 0 none, 1 no water on the right, 2 a fifth of the contacts river, 3 impossible evidence far away
    const Case cases[] = {
        {"ragged patch, compact route", 60, true, 0, 155},
        {"solid rectangle fills its box", 60, false, 0, -1},
        {"water only below and on the left", 60, true, 1, -1},
        {"touching the bottom row", 94, true, 0, -1},
        {"mostly sea around it: three quarters suffice", 60, true, 2, 155},
        {"one impossible cell anywhere", 60, true, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnowPatch patch(c.top, c.ragged);
        if (c.edit == 1)
            patch.propose(c.top, c.top + 6, 50, 100, -1);
        if (c.edit == 2)
            patch.propose(c.top + 6, c.top + 8, 40, 44, 148);  // 8 of the 44 contact cells
        if (c.edit == 3)
            patch.raw[3].coveringGeometryVotes = 10;
        const std::vector<int32_t> proposals = patch.proposed();
        for (size_t cell : patch.cells)
            ASSERT_EQ(proposals[cell], c.expected) << "cell " << cell;
        EXPECT_EQ(std::count(proposals.begin(), proposals.end(), -1), 10000 - (c.expected == -1 ? 0 : int64_t(patch.cells.size())));
    }
    SnowPatch tiny(60, true);
    std::fill(tiny.full.begin(), tiny.full.end(), 0);
    for (size_t cell : {size_t(6141), size_t(6142), size_t(6143)})
        tiny.full[cell] = 159;
    tiny.resolved = tiny.full;
    EXPECT_EQ(tiny.proposed(), std::vector<int32_t>(10000, -1));  // three cells are too few
}

TEST(TerrainWaterProposals, AMountainRegionJudgedWaterProposesItsClassAndKeepsTheCropsWaterClasses)
{
    const ClassFamilyTable table = QXSceneAnalysis::classFamilyTable();
    struct Case { int64_t side; bool proposes; };
    const Case cases[] = {{20, true}, {15, false}};  // 400 cells, and 225: under the 256 a region needs here
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        Frame frame;  // flat sea with a full-frame mountain block at rows and columns 30...
        const size_t river = size_t(31 * 100 + 31), grass = size_t(32 * 100 + 32);
        for (int64_t r = 30; r < 30 + c.side; ++r)
            for (int64_t col = 30; col < 30 + c.side; ++col) {
                const size_t i = size_t(r * 100 + col);
                frame.full[i] = frame.resolved[i] = 192;
                frame.families[i] = uint8_t(QXSceneFamily::water);
                frame.familyVotes[i] = 3;
                frame.familyMargins[i] = 2;
                if (r < 30 + c.side / 2) {  // the upper half the crops already made sea, strongly
                    frame.resolved[i] = i == river ? 148 : i == grass ? 193 : 155;
                    frame.overrode[i] = true;
                    frame.votes[i] = 3;
                    frame.margins[i] = 2;
                }
            }
        const std::vector<int32_t> proposals = terrainWaterProposals(frame.features, frame.full, frame.evidence(), table);
        const int64_t cells = c.side * c.side;
        EXPECT_EQ(std::count(proposals.begin(), proposals.end(), -1), c.proposes ? 10000 - cells + 1 : 10000);
        if (!c.proposes)
            continue;
        EXPECT_EQ(proposals[size_t(45 * 100 + 45)], 155);  // still mountain: the piece's class
        EXPECT_EQ(proposals[size_t(30 * 100 + 30)], 155);
        EXPECT_EQ(proposals[river], 148);  // the crops' own water class stays
        EXPECT_EQ(proposals[grass], -1);   // not mountain, not water: nothing
    }
}

TEST(TerrainWaterProposals, ImpossibleEvidenceOrAnAbsentBandProposeNothing)
{
    const ClassFamilyTable table = QXSceneAnalysis::classFamilyTable();
    Frame frame;
    frame.patch(60, 40, 6, 10, 159);
    frame.raw[3].coveringGeometryVotes = 10;
    EXPECT_EQ(enclosedSnowPatches(frame.features, frame.full, frame.resolved, frame.raw, frame.full),
              std::vector<int32_t>(10000, -1));
    Frame land;
    std::fill(land.full.begin(), land.full.end(), 193);
    land.resolved = land.full;
    land.patch(60, 40, 6, 10, 159);
    EXPECT_EQ(snowBesideBottomWaterBand(land.features, land.full, land.resolved, land.raw, table),
              std::vector<int32_t>(10000, -1));
    EXPECT_EQ(terrainWaterProposals(land.features, land.full, land.evidence(), table), std::vector<int32_t>(10000, -1));
}

}  // namespace
}  // namespace ovelmere::editing::QXSceneFamilyRefinement
