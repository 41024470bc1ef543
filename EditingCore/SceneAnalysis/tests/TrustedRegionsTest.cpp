#include "EditingCore/SceneAnalysis/TrustedRegions.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace ovelmere::editing::QXSceneFamilyRefinement {
namespace {

constexpr int64_t kSide = 20;
constexpr size_t kCells = size_t(kSide * kSide);

size_t at(int64_t row, int64_t column) { return size_t(row * kSide + column); }

int64_t marked(const std::vector<bool>& mask) { return std::count(mask.begin(), mask.end(), true); }

// Land (family 2) on the given cells of a 20 x 20 frame of family other; `supported` cells carry
// crop votes for land.
struct FamilyFrame {
    QXSceneImageFeatures features = QXSceneImageFeatures::neutral(kSide, kSide);
    std::vector<uint8_t> full = std::vector<uint8_t>(kCells, 0), current = full, votes = full, margins = full,
                         winners = std::vector<uint8_t>(kCells, kNoSceneFamily);

    void land(size_t cell, bool supported)
    {
        full[cell] = current[cell] = uint8_t(QXSceneFamily::land);
        if (supported) {
            votes[cell] = 2;
            margins[cell] = 1;
            winners[cell] = uint8_t(QXSceneFamily::land);
        }
    }
    std::pair<std::vector<bool>, std::vector<bool>> trusted() const
    {
        return trustedRegions(features, full, current, votes, margins, winners);
    }
};

TEST(TrustedRegions, BigRegionsAreTrustedWithoutSupportAndSmallOnesNeedIt)
{
    FamilyFrame big;  // 4 x 6 = 24 cells, the big size of a frame this small
    for (int64_t r = 5; r < 9; ++r)
        for (int64_t c = 5; c < 11; ++c)
            big.land(at(r, c), false);
    const auto [core, support] = big.trusted();
    EXPECT_EQ(marked(support), 24);
    EXPECT_EQ(marked(core), 8);  // rows 6-7, columns 6-9
    EXPECT_TRUE(core[at(6, 6)]);
    EXPECT_FALSE(core[at(5, 6)]);

    FamilyFrame short1 = big;  // 23 cells and no support
    short1.full[at(8, 10)] = short1.current[at(8, 10)] = 0;
    EXPECT_EQ(marked(short1.trusted().second), 0);

    FamilyFrame top;  // five supported cells on the first row: trusted, but no cell has four neighbours
    for (int64_t c = 0; c < 5; ++c)
        top.land(at(0, c), true);
    top.current[at(0, 4)] = uint8_t(QXSceneFamily::vegetation);  // four of five still support it
    const auto [topCore, topSupport] = top.trusted();
    EXPECT_EQ(marked(topCore), 0);
    EXPECT_EQ(marked(topSupport), 4);
    EXPECT_FALSE(topSupport[at(0, 4)]);

    FamilyFrame narrow = top;  // the same cells spanning four columns are too small a region
    narrow.full[at(0, 4)] = 0;
    EXPECT_EQ(marked(narrow.trusted().second), 0);
}

TEST(TrustedRegions, ObjectInteriorsNeedStructureAndThinRegionsNeedTheBigSize)
{
    struct Case { const char* name; int64_t rows, columns; float gradient; int64_t interior; };
    const Case cases[] = {
        {"structured 5 x 5 block: its inner 3 x 3", 5, 5, 0.02f, 9},
        {"flat 5 x 5 block", 5, 5, 0.01f, 0},
        {"structured 2 x 12 strip of the big size: every cell", 2, 12, 0.02f, 24},
        {"structured 2 x 11 strip", 2, 11, 0.02f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QXSceneImageFeatures features = QXSceneImageFeatures::neutral(kSide, kSide);
        std::vector<int32_t> full(kCells, -1);
        std::vector<uint8_t> family(kCells, 0);
        for (int64_t r = 3; r < 3 + c.rows; ++r)
            for (int64_t col = 3; col < 3 + c.columns; ++col) {
                full[at(r, col)] = 1;  // person: a labelled object class
                features.gradientMagnitude[at(r, col)] = c.gradient;
            }
        const std::vector<bool> interior = objectInteriors(features, full, family);
        EXPECT_EQ(marked(interior), c.interior);
    }
}

TEST(TrustedRegions, CropWaterOverBuildingMarksOnlyTallTexturedOverwhelminglyVotedRegions)
{
    struct Case { const char* name; int64_t rows, columns; uint8_t otherWaterVotes; bool marks; };
    const Case cases[] = {
        {"tall region", 6, 2, 3, true},
        {"wider than tall", 2, 6, 3, false},
        {"votes short of overwhelming", 6, 2, 2, false},
    };
    const ClassFamilyTable table = QXSceneAnalysis::classFamilyTable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QXSceneImageFeatures features = QXSceneImageFeatures::neutral(kSide, kSide);
        std::vector<int32_t> full(kCells, 197), working = full;
        std::vector<bool> overrode(kCells, false);
        std::vector<uint8_t> votes(kCells, 0), margins(kCells, 0);
        std::vector<QXSceneRawCropEvidence> raw(kCells);
        for (int64_t r = 4; r < 4 + c.rows; ++r)
            for (int64_t col = 4; col < 4 + c.columns; ++col) {
                const size_t i = at(r, col);
                working[i] = 178;
                overrode[i] = true;
                votes[i] = 3;
                margins[i] = 1;
                raw[i] = {.coveringGeometryVotes = 3, .validGeometryVotes = 3, .otherWaterVotes = c.otherWaterVotes};
                features.localTexture[i] = 0.05f;
            }
        const std::vector<bool> mask = cropWaterOverBuilding(features, full, working, overrode, votes, margins, raw, table);
        EXPECT_EQ(marked(mask), c.marks ? c.rows * c.columns : 0);
    }
    const std::vector<int32_t> full(kCells, 197);
    EXPECT_EQ(cropWaterOverBuilding(QXSceneImageFeatures::neutral(kSide, kSide), full, full, std::vector<bool>(kCells - 1, true),
                                    std::vector<uint8_t>(kCells, 3), std::vector<uint8_t>(kCells, 1),
                                    std::vector<QXSceneRawCropEvidence>(kCells), table),
              std::vector<bool>(kCells, false));
}

}  // namespace
}  // namespace ovelmere::editing::QXSceneFamilyRefinement
