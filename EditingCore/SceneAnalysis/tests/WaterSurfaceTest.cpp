/*
 * Runs delineate on small synthetic grids and checks the subtype map, the class ids it returns and
 * the diagnostic counters. A test fills a Scene with one id, overwrites the cells or votes it
 * cares about and calls run, which is const, so the same scene can be changed and run again. Cells
 * are addressed row by row as row * width + column, and a subtype of -1 marks a cell outside the
 * surface. The expected counts follow from the sizes of the painted rectangles, so changing a loop
 * bound means recalculating them.
 */
#include "EditingCore/SceneAnalysis/WaterSurface.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace ovelmere::editing::QXWaterMask {
namespace {

// A flat, evenly lit grid: every cell looks alike, so growth is limited only by ownership.
struct Scene {
    int64_t w, h;
    QXSceneImageFeatures features;
    std::vector<int32_t> ids;
    std::vector<QXSceneRawCropEvidence> evidence;

    Scene(int64_t width, int64_t height, int32_t fill)
        : w(width), h(height), features(QXSceneImageFeatures::neutral(width, height)),
          ids(size_t(width * height), fill), evidence(size_t(width * height))
    {
        // Both luma planes are overwritten together so that they describe the same brightness.
        std::fill(features.luma.begin(), features.luma.end(), 0.4f);
        std::fill(features.logLuma.begin(), features.logLuma.end(), std::log(0.4f));
    }
    void set(int64_t row, int64_t column, int32_t id) { ids[size_t(row * w + column)] = id; }
    Output run() const
    {
        const size_t n = ids.size();
        // The same ids serve as both class arguments, and no cell is flagged in the three masks.
        return delineate(features, ids, ids, {}, std::vector<bool>(n, false), std::vector<uint8_t>(n, 0),
                         std::vector<uint8_t>(n, 0), evidence);
    }
};

TEST(WaterSurface, InconsistentEvidenceDeliversNoSurface)
{
    Scene scene(12, 12, 155);
    // One bad cell among 144 is enough: the run is reported invalid and the whole map is -1,
    // although every cell carries 155.
    scene.evidence[7].coveringGeometryVotes = 10;
    const Output out = scene.run();
    EXPECT_FALSE(out.diagnostics.inputWasValid);
    EXPECT_EQ(out.surfaceSubtypes, std::vector<int32_t>(144, -1));
    EXPECT_EQ(out.classIDs, scene.ids);
    Scene votes(12, 12, 155);
    // Here the sea and class16 votes add up to 2 while only 1 vote is valid.
    votes.evidence[3] = {.coveringGeometryVotes = 2, .validGeometryVotes = 1, .seaVotes = 1, .class16Votes = 1};
    EXPECT_FALSE(votes.run().diagnostics.inputWasValid);
}

TEST(WaterSurface, CoresTheCropsSawWellAsDryAreRejected)
{
    Scene scene(20, 20, 193);
    for (int64_t r = 15; r < 20; ++r)
        for (int64_t c = 0; c < 10; ++c) {
            // Rows 15 to 19 by columns 0 to 9 give a core of 50 cells, each seen by two valid
            // votes and by none as water.
            scene.set(r, c, 155);
            scene.evidence[size_t(r * 20 + c)] = {.coveringGeometryVotes = 2, .validGeometryVotes = 2};
        }
    const Output dry = scene.run();
    EXPECT_EQ(dry.diagnostics.rejectedCorePixels, 50);
    EXPECT_EQ(dry.diagnostics.surfacePixels, 0);

    // Five of the 50 core cells now carry two sea votes, which is enough to validate the whole
    // core, including the 45 cells still without any.
    for (int64_t c = 0; c < 5; ++c)  // 10 % seen as water twice
        scene.evidence[size_t(19 * 20 + c)].seaVotes = 2;
    const Output wet = scene.run();
    EXPECT_EQ(wet.diagnostics.rejectedCorePixels, 0);
    EXPECT_EQ(wet.diagnostics.validatedCorePixels, 50);
    EXPECT_EQ(wet.surfaceSubtypes[19 * 20], 155);
    EXPECT_EQ(wet.surfaceSubtypes[0], -1);  // grass without water votes is never grown over
    EXPECT_EQ(wet.classIDs, scene.ids);
}

TEST(WaterSurface, RawSeedsTakeTheirVotedClass)
{
    struct Case { int sea, river, other; int32_t expected; };
    // The first two cases are ties: sea wins over river at 3 to 3, and river over other water at 2
    // to 2.
    const Case cases[] = {{3, 3, 0, 155}, {0, 2, 2, 148}, {0, 0, 2, 178}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Scene scene(20, 20, 193);
        // Only row 10 gets votes and no id in the scene is a water class, so the 20 seed cells
        // come from the votes alone.
        for (int64_t column = 0; column < 20; ++column)
            scene.evidence[size_t(10 * 20 + column)] = {.coveringGeometryVotes = 6, .validGeometryVotes = 6,
                                                        .seaVotes = uint8_t(c.sea), .riverVotes = uint8_t(c.river),
                                                        .otherWaterVotes = uint8_t(c.other)};
        const Output out = scene.run();
        EXPECT_EQ(out.diagnostics.rawSeedPixels, 20);
        EXPECT_EQ(out.surfaceSubtypes[10 * 20 + 4], c.expected);
    }
}

TEST(WaterSurface, SmallEnclosedHolesAreFilledAwayFromTheBorder)
{
    Scene inside(12, 12, 155);
    // Columns 3 to 7 make a five-cell hole that touches no border, so the surface is the 139 water
    // cells plus 5 grown ones.
    for (int64_t c = 3; c < 8; ++c)
        inside.set(6, c, 193);
    const Output filled = inside.run();
    EXPECT_EQ(filled.surfaceSubtypes[6 * 12 + 5], 155);
    EXPECT_EQ(filled.diagnostics.grownSurfacePixels, 5);
    EXPECT_EQ(filled.diagnostics.surfacePixels, 144);

    Scene edge(12, 12, 155);
    // A hole of the same size that starts at column 0 touches the border and stays open.
    for (int64_t c = 0; c < 5; ++c)
        edge.set(6, c, 193);
    EXPECT_EQ(edge.run().surfaceSubtypes[6 * 12], -1);
}

TEST(WaterSurface, FloatingObjectsAreAbsorbed)
{
    Scene sea(20, 20, 155);
    for (int64_t r = 8; r < 12; ++r)
        for (int64_t c = 8; c < 13; ++c)
            sea.set(r, c, 9);  // a boat
    const Output out = sea.run();
    // The object is 4 rows by 5 columns. Its cells join the surface, yet their class id stays 9.
    EXPECT_EQ(out.diagnostics.absorbedObjectPixels, 20);
    EXPECT_EQ(out.surfaceSubtypes[10 * 20 + 10], 155);
    EXPECT_EQ(out.classIDs[10 * 20 + 10], 9);

    // The same object surrounded by 193, with water only in the last row, must not be absorbed.
    Scene land(20, 20, 193);
    for (int64_t c = 0; c < 20; ++c)
        land.set(19, c, 155);
    for (int64_t r = 8; r < 12; ++r)
        for (int64_t c = 8; c < 13; ++c)
            land.set(r, c, 9);
    EXPECT_EQ(land.run().diagnostics.absorbedObjectPixels, 0);
}

TEST(WaterSurface, GrowthOverUnownedLookalikesStaysNearTheSeed)
{
    Scene scene(20, 20, -1);
    for (int64_t r = 15; r < 20; ++r)
        for (int64_t c = 0; c < 20; ++c)
            scene.set(r, c, 155);
    const Output out = scene.run();
    // The seed covers rows 15 to 19, 100 cells. Growth adds rows 9 to 14, 120 cells, so row 8 is
    // the first one outside and the total is 220.
    EXPECT_EQ(out.diagnostics.grownSurfacePixels, 120);  // six rows above a wide seed, no further
    EXPECT_EQ(out.surfaceSubtypes[9 * 20 + 3], 155);
    EXPECT_EQ(out.surfaceSubtypes[8 * 20 + 3], -1);
    EXPECT_EQ(out.diagnostics.surfacePixels, 220);
}

TEST(WaterSurface, NoWaterAndNoVotesGiveAnEmptyValidSurface)
{
    const Output out = Scene(10, 10, 193).run();
    // Finding no water is a valid result, unlike the inconsistent evidence above, though both maps
    // hold only -1.
    EXPECT_TRUE(out.diagnostics.inputWasValid);
    EXPECT_EQ(out.diagnostics.surfacePixels, 0);
    EXPECT_EQ(out.surfaceSubtypes, std::vector<int32_t>(100, -1));
}

}  // namespace
}  // namespace ovelmere::editing::QXWaterMask
