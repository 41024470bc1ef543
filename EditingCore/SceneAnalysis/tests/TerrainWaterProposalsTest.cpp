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
