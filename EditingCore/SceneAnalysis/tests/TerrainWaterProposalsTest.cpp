#include "EditingCore/SceneAnalysis/TerrainWaterProposals.h"

#include <algorithm>
#include <cmath>
#include <functional>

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

// A piece of a 100 x 100 frame with the evidence each rule reads set on rectangles of it
// (rows and columns half-open).
struct LookalikePiece {
    Frame frame;
    std::vector<int64_t> cells{};
    std::vector<bool> large = std::vector<bool>(10000, false);

    template <typename Each>
    static void each(int64_t rows0, int64_t rows1, int64_t columns0, int64_t columns1, Each each)
    {
        for (int64_t r = rows0; r < rows1; ++r)
            for (int64_t c = columns0; c < columns1; ++c)
                each(size_t(r * 100 + c));
    }
    void add(int64_t rows0, int64_t rows1, int64_t columns0, int64_t columns1)
    {
        each(rows0, rows1, columns0, columns1, [&](size_t i) { cells.push_back(int64_t(i)); });
    }
    void familyWater(int64_t rows0, int64_t rows1, int64_t columns0, int64_t columns1)
    {
        each(rows0, rows1, columns0, columns1, [&](size_t i) {
            frame.families[i] = uint8_t(QXSceneFamily::water);
            frame.familyVotes[i] = 3;
            frame.familyMargins[i] = 2;
        });
    }
    // Crops overrode to sea: strong with 3 votes and a margin of 2, plain with 2 and 1.
    void seaOverride(int64_t rows0, int64_t rows1, int64_t columns0, int64_t columns1, bool strong)
    {
        each(rows0, rows1, columns0, columns1, [&](size_t i) {
            frame.resolved[i] = 155;
            frame.overrode[i] = true;
            frame.votes[i] = strong ? 3 : 2;
            frame.margins[i] = strong ? 2 : 1;
        });
    }
    void seaVotes(int64_t rows0, int64_t rows1, int64_t columns0, int64_t columns1)
    {
        each(rows0, rows1, columns0, columns1, [&](size_t i) {
            frame.raw[i] = {.coveringGeometryVotes = 2, .validGeometryVotes = 2, .seaVotes = 2};
        });
    }
    void largeWater(int64_t rows0, int64_t rows1, int64_t columns0, int64_t columns1)
    {
        each(rows0, rows1, columns0, columns1, [&](size_t i) { large[i] = true; });
    }
    void set(std::vector<float>& plane, float value)
    {
        for (int64_t cell : cells)
            plane[size_t(cell)] = value;
    }
    void chroma(int64_t rows0, int64_t rows1, int64_t columns0, int64_t columns1, float r, float g, float b)
    {
        each(rows0, rows1, columns0, columns1, [&](size_t i) {
            frame.features.chromaR[i] = r;
            frame.features.chromaG[i] = g;
            frame.features.chromaB[i] = b;
        });
    }
    void dropBottomColumns(std::initializer_list<int64_t> columns)
    {
        for (int64_t column : columns)
            std::erase(cells, int64_t(99 * 100 + column));
    }
};

// Flat pavement, a fifth strongly sea, family water on five of its twenty columns.
void strongPavement(LookalikePiece& p, int64_t strongCells, int64_t familyColumns)
{
    p.add(30, 50, 30, 50);
    p.familyWater(30, 50, 30, 30 + familyColumns);
    p.seaOverride(30, 30 + strongCells / 20, 30, 50, true);
    p.seaOverride(30 + strongCells / 20, 31 + strongCells / 20, 30, 30 + strongCells % 20, true);
}

// Saturated flat pavement, all of it overridden to sea and water family, beside water on its left.
void overriddenPavement(LookalikePiece& p, int64_t waterRows, float saturation)
{
    p.add(30, 50, 30, 50);
    p.familyWater(30, 50, 30, 50);
    p.seaOverride(30, 50, 30, 50, false);
    p.largeWater(30, 30 + waterRows, 29, 30);
    p.set(p.frame.features.saturation, saturation);
}

// A wide bluish pavement band on the bottom edge, voted sea, under water of its own colour.
void votedPavementBand(LookalikePiece& p, int64_t top, float red)
{
    p.add(top, top + 10, 20, 60);
    p.seaVotes(top, top + 10, 20, 60);
    p.largeWater(top - 1, top, 20, 60);
    p.chroma(top - 1, top + 10, 20, 60, red, 0.33f, 0.37f);
    p.set(p.frame.features.saturation, 0.3f);
}

// A quarter of the frame, its left columns overridden to sea and water family.
void quarterPavement(LookalikePiece& p, int64_t waterColumns, bool shortOfAQuarter)
{
    p.add(0, 50, 0, 50);
    if (shortOfAQuarter)
        p.cells.pop_back();
    p.familyWater(0, 50, 0, waterColumns);
    p.seaOverride(0, 50, 0, waterColumns, false);
    p.set(p.frame.features.saturation, 0.36f);
}

// Five rows of snow ending at `lastRow`, strongly sea on its first cells.
void strongSnowBand(LookalikePiece& p, int64_t strongCells, int64_t lastRow = 99)
{
    const int64_t top = lastRow - 4;
    p.add(top, lastRow + 1, 0, 60);
    p.familyWater(top, lastRow + 1, 0, 60);
    for (int64_t k = 0; k < strongCells; ++k)
        p.seaOverride(top + k / 60, top + 1 + k / 60, k % 60, k % 60 + 1, true);
}

// Four textured, saturated, sea-voted rows across the whole bottom of the frame.
void votedSnowBand(LookalikePiece& p, float texture)
{
    p.add(96, 100, 0, 100);
    p.seaVotes(96, 100, 0, 100);
    p.set(p.frame.features.saturation, 0.3f);
    p.set(p.frame.features.gradientMagnitude, texture);
    p.set(p.frame.features.localTexture, texture);
}

TEST(LookalikeWater, PavementAndSnowPiecesFollowTheirRulesInOrder)
{
    const ClassFamilyTable table = QXSceneAnalysis::classFamilyTable();
    struct Case {
        const char* name;
        int32_t o;
        std::function<void(LookalikePiece&)> build;
        std::optional<int32_t> expected;
    };
    const Case cases[] = {
        {"pavement: 15 % strong, family on a quarter", 191, [](auto& p) { strongPavement(p, 60, 5); }, 155},
        {"pavement: strong just under 15 %", 191, [](auto& p) { strongPavement(p, 59, 5); }, std::nullopt},
        {"pavement: family on a fifth", 191, [](auto& p) { strongPavement(p, 60, 4); }, std::nullopt},
        {"pavement: strong but textured", 191,
         [](auto& p) {
             strongPavement(p, 60, 5);
             p.set(p.frame.features.localTexture, 0.04f);
         },
         std::nullopt},
        {"pavement: overridden beside water on half its rows", 191, [](auto& p) { overriddenPavement(p, 10, 0.36f); },
         155},
        {"pavement: overridden, water on fewer than half its rows", 191,
         [](auto& p) { overriddenPavement(p, 9, 0.36f); }, std::nullopt},
        {"pavement: overridden but dull", 191, [](auto& p) { overriddenPavement(p, 20, 0.34f); }, std::nullopt},
        {"pavement: overridden, slightly textured", 191,
         [](auto& p) {
             overriddenPavement(p, 20, 0.36f);
             p.set(p.frame.features.localTexture, 0.03f);
         },
         std::nullopt},
        {"pavement: voted bluish band on the bottom", 191, [](auto& p) { votedPavementBand(p, 90, 0.30f); }, 155},
        {"pavement: voted band not blue enough", 191, [](auto& p) { votedPavementBand(p, 90, 0.34f); }, std::nullopt},
        {"pavement: voted band off the bottom", 191, [](auto& p) { votedPavementBand(p, 89, 0.30f); }, std::nullopt},
        {"pavement: voted band far from its water's colour", 191,
         [](auto& p) {
             votedPavementBand(p, 90, 0.30f);
             p.chroma(89, 90, 20, 60, 0.25f, 0.30f, 0.45f);
         },
         std::nullopt},
        {"pavement: a quarter of the frame, a quarter of it overridden", 191,
         [](auto& p) { quarterPavement(p, 12, false); }, 155},
        {"pavement: one cell short of a quarter of the frame", 191, [](auto& p) { quarterPavement(p, 12, true); },
         std::nullopt},
        {"pavement: overrides on too few columns", 191, [](auto& p) { quarterPavement(p, 11, false); }, std::nullopt},
        {"snow: 128 strong cells on a band along the bottom", 159, [](auto& p) { strongSnowBand(p, 128); }, 155},
        {"snow: 127 strong cells", 159, [](auto& p) { strongSnowBand(p, 127); }, std::nullopt},
        {"snow: strong band touching the bottom in runs of 14", 159,
         [](auto& p) {
             strongSnowBand(p, 300);
             p.dropBottomColumns({14, 29, 44, 59});
         },
         std::nullopt},
        {"snow: strong band a row above the bottom", 159, [](auto& p) { strongSnowBand(p, 300, 98); },
         std::nullopt},
        {"snow: textured voted band across the bottom", 159, [](auto& p) { votedSnowBand(p, 0.08f); }, 155},
        {"snow: voted band too smooth", 159, [](auto& p) { votedSnowBand(p, 0.03f); }, std::nullopt},
        {"snow: voted band, three gaps past 90 % of its width", 159,
         [](auto& p) {
             votedSnowBand(p, 0.08f);
             p.dropBottomColumns({93, 95, 97});
         },
         155},
        {"snow: voted band, three gaps in its middle", 159,
         [](auto& p) {
             votedSnowBand(p, 0.08f);
             p.dropBottomColumns({50, 52, 54});
         },
         std::nullopt},
        {"snow: voted band, one gap in its middle", 159,
         [](auto& p) {
             votedSnowBand(p, 0.08f);
             p.dropBottomColumns({50});
         },
         155},
        {"snow: voted band short of the frame's width", 159,
         [](auto& p) {
             votedSnowBand(p, 0.08f);
             std::erase_if(p.cells, [](int64_t cell) { return cell % 100 >= 89; });
         },
         std::nullopt},
        {"another class", 193, [](auto& p) { strongPavement(p, 400, 20); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LookalikePiece piece;
        c.build(piece);
        EXPECT_EQ(waterClassForLookalikePiece(c.o, piece.cells, piece.frame.features, piece.large,
                                              piece.frame.evidence(), table),
                  c.expected);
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
