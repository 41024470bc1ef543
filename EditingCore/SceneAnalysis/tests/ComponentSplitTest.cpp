/*
 * Checks how a component is split by colour, which water regions count as large, and when a
 * pavement band beside a person is marked. The cases are synthetic frames of row-major cells,
 * painted as rectangles over an even background. Most cases come in pairs that differ in one
 * property, such as colour, shape or the band's last row.
 */
#include "EditingCore/SceneAnalysis/ComponentSplit.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "EditingCore/SceneAnalysis/PersonPavementBands.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {
namespace {

// The same cells held twice, as a list of row-major indices and as one flag per frame cell;
// splitComponent takes both, so they must agree.
struct Block {
    std::vector<int64_t> cells;
    std::vector<bool> member;
};

// Passing an earlier block extends it. That block must come from a frame of the same size, and the
// rectangles must not overlap, because a shared cell would be listed twice.
Block block(int64_t w, int64_t h, int64_t row, int64_t column, int64_t rows, int64_t columns, Block into = {})
{
    if (into.member.empty())
        into.member.assign(size_t(w * h), false);
    for (int64_t r = row; r < row + rows; ++r)
        for (int64_t c = column; c < column + columns; ++c) {
            into.cells.push_back(r * w + c);
            into.member[size_t(r * w + c)] = true;
        }
    return into;
}

TEST(ComponentSplit, PiecesFollowColourCoherentCores)
{
    const QXSceneImageFeatures small = QXSceneImageFeatures::neutral(40, 40);
    // A single row of 31 cells, for which no pieces come back.
    const Block tiny = block(40, 40, 5, 5, 1, 31);
    EXPECT_TRUE(splitComponent(tiny.cells, tiny.member, small, 40, 40).empty());

    QXSceneImageFeatures f = QXSceneImageFeatures::neutral(448, 448);
    const Block one = block(448, 448, 100, 100, 20, 20);
    const auto pieces = splitComponent(one.cells, one.member, f, 448, 448);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].size(), 400u);

    // Columns 120 to 139 directly adjoin the first block's 100 to 119, making one connected 20 x
    // 40 region that only colour can divide.
    Block two = block(448, 448, 100, 120, 20, 20, one);
    for (int64_t r = 100; r < 120; ++r)
        for (int64_t c = 120; c < 140; ++c) {
            f.chromaR[size_t(r * 448 + c)] = 0.6f;
            f.chromaG[size_t(r * 448 + c)] = 0.2f;
            f.chromaB[size_t(r * 448 + c)] = 0.2f;
        }
    const auto split = splitComponent(two.cells, two.member, f, 448, 448);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].size(), 400u);
    EXPECT_EQ(split[1].size(), 400u);
    // The remainder is the cell's column, so the second piece starts at the left edge of the
    // recoloured half.
    EXPECT_EQ(split[1][0] % 448, 120);
}

TEST(ComponentSplit, LargeWaterRegionsNeedSizeAndSpan)
{
    const ClassFamilyTable table = QXSceneAnalysis::classFamilyTable();
    std::vector<int32_t> ids(400 * 400, 193);
    std::fill(ids.begin(), ids.begin() + 4 * 400, 155);  // a band of 1600 cells across the width
    for (int64_t r = 200; r < 240; ++r)
        for (int64_t c = 200; c < 240; ++c)
            ids[size_t(r * 400 + c)] = 148;  // a 40 x 40 block of 1600 cells
    // Both regions have 1600 cells, so size cannot tell them apart: the band spans all 400
    // columns, the block only 40.
    const std::vector<bool> marked = largeWaterRegions(ids, ids, 400, 400, table);
    EXPECT_TRUE(marked[10]);
    EXPECT_FALSE(marked[210 * 400 + 210]);
    std::vector<int32_t> small(100 * 100, 193);
    // These 250 cells are 2.5% of the frame, against 1% for the marked band above, so neither the
    // share nor the full width is enough for so few cells.
    std::fill(small.begin(), small.begin() + 250, 155);
    EXPECT_FALSE(largeWaterRegions(small, small, 100, 100, table)[0]);
}

TEST(PersonPavementBands, NeedPossibleEvidenceAndALargePerson)
{
    const QXSceneImageFeatures f = QXSceneImageFeatures::neutral(64, 64);
    std::vector<int32_t> ids(64 * 64, 191);
    std::vector<QXSceneRawCropEvidence> evidence(ids.size());
    EXPECT_EQ(personColouredPavementMask(f, ids, ids, evidence), std::vector<bool>(ids.size(), false));
    // One cell now has votes, but the frame still holds no cell of the person class 1 that
    // SeatedPerson paints, so nothing is marked.
    evidence[5].coveringGeometryVotes = 10;
    EXPECT_EQ(personColouredPavementMask(f, ids, ids, evidence), std::vector<bool>(ids.size(), false));
    EXPECT_TRUE(personColouredPavementMask(QXSceneImageFeatures{}, {}, {}, {}).empty());
}

// A 64 x 64 frame: an L-shaped person around the bottom-right corner's pavement band, which the
// crops vote water once per cell (they often see such bands as wet).
struct SeatedPerson {
    QXSceneImageFeatures features = QXSceneImageFeatures::neutral(64, 64);
    // Parentheses matter here: braces would make a vector of two elements, 4096 and 193.
    std::vector<int32_t> ids = std::vector<int32_t>(64 * 64, 193);
    std::vector<QXSceneRawCropEvidence> evidence = std::vector<QXSceneRawCropEvidence>(64 * 64);

    explicit SeatedPerson(int64_t bandBottom)
    {
        // The person is painted as a full rectangle first and the band then overwrites part of it,
        // which leaves the L shape; the reverse order would erase the band.
        for (int64_t r = 40; r < 64; ++r)
            for (int64_t c = 8; c < 64; ++c)
                ids[size_t(r * 64 + c)] = 1;
        // The band is always 8 rows by 32 columns. With bandBottom 63 it covers rows 56 to 63;
        // with 62 it moves up one row and leaves a row of person beneath it.
        for (int64_t r = bandBottom - 7; r <= bandBottom; ++r)
            for (int64_t c = 32; c < 64; ++c) {
                ids[size_t(r * 64 + c)] = 191;
                evidence[size_t(r * 64 + c)] = {.coveringGeometryVotes = 1, .validGeometryVotes = 1, .seaVotes = 1};
            }
    }
};

TEST(PersonPavementBands, ABottomBandContinuingOnePersonIsMarked)
{
    const SeatedPerson seated(63);
    const std::vector<bool> marked = personColouredPavementMask(seated.features, seated.ids, seated.ids, seated.evidence);
    EXPECT_TRUE(marked[60 * 64 + 40]);
    // 8 x 32 = 256, the size of the whole band.
    EXPECT_EQ(std::count(marked.begin(), marked.end(), true), 256);
    const SeatedPerson raised(62);  // its lowest row is not the frame's last
    const std::vector<bool> none = personColouredPavementMask(raised.features, raised.ids, raised.ids, raised.evidence);
    EXPECT_EQ(std::count(none.begin(), none.end(), true), 0);
}

}  // namespace
}  // namespace ovelmere::editing::QXSceneFamilyRefinement
