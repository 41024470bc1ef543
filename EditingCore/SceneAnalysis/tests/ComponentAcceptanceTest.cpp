/*
 * Checks which connected groups of changed cells are accepted, and how such groups are grown and
 * measured. The acceptance tests fill ComponentEvidence by hand, starting from one acceptable
 * water component and editing a few fields per case, so a changed verdict can be traced to those
 * fields. The last test runs growComponent and componentEvidence on a four-cell strip instead.
 */
#include "EditingCore/SceneAnalysis/ComponentAcceptance.h"

#include <gtest/gtest.h>

namespace ovelmere::editing::QXSceneFamilyRefinement {
namespace {

// A flat, evenly coloured water component of a 100 x 100 frame: 5 rows by 10 columns low in
// the frame, away from its edges, with no crop consensus behind it.
ComponentEvidence lowWideWater()
{
    ComponentEvidence e;
    e.family = QXSceneFamily::water;
    e.count = 50;
    // Bounds are inclusive: rows 80 to 84 by columns 40 to 49 give 5 x 10 = 50 cells, so count
    // says the box is completely filled. Edits to the box must keep count and centroidRow in step.
    e.minimumRow = 80, e.maximumRow = 84, e.minimumColumn = 40, e.maximumColumn = 49;
    e.centroidRow = 82;
    e.meanLuma = 0.4, e.meanSaturation = 0.2;
    e.meanChromaR = 0.3, e.meanChromaG = 0.33, e.meanChromaB = 0.37;
    e.chromaVariance = 0.001, e.logLumaVariance = 0.05;
    e.meanGradient = 0.01, e.meanTexture = 0.01;
    return e;
}

// The crops agree on every cell, strongly, over textured and structured cells.
void decisivelyVoted(ComponentEvidence& e)
{
    e.strongConsensusFraction = 1, e.meanWinningVotes = 3, e.meanVoteMargin = 2;
    e.meanTexture = 0.05, e.meanGradient = 0.02;
}

// A column 30 rows high and 5 wide that the full frame called building.
void tallOverBuilding(ComponentEvidence& e)
{
    // Replaces the whole geometry together: 30 x 5 = 150 cells, with the centroid at (50 + 79) / 2
    // = 64.5.
    e.count = 150;
    e.minimumRow = 50, e.maximumRow = 79, e.minimumColumn = 40, e.maximumColumn = 44;
    e.centroidRow = 64.5;
    e.sourceBuiltFraction = 0.8;
}

TEST(ComponentAcceptance, WaterRulesWeighShapeColourAndCropSupport)
{
    // The edit is a plain function pointer, so the lambdas below cannot capture anything.
    struct Case { const char* name; void (*edit)(ComponentEvidence&); bool accepted; };
    const Case cases[] = {
        {"flat, even and wide", [](ComponentEvidence&) {}, true},
        {"uneven colour without crop support", [](ComponentEvidence& e) { e.chromaVariance = 0.02; }, false},
        {"uneven colour decisively voted, touching the bottom", [](ComponentEvidence& e) {
             // The same variance that is rejected in the case above; here the votes and the
             // contact with the bottom edge outweigh it.
             e.chromaVariance = 0.02;
             decisivelyVoted(e);
             e.touchesBottom = true;
         }, true},
        {"tall over a building", tallOverBuilding, false},
        {"tall over a building, decisively voted other water", [](ComponentEvidence& e) {
             tallOverBuilding(e);
             decisivelyVoted(e);
             // This id is the only difference from the next case: with equal shape and votes, 178
             // is accepted and 155 is not.
             e.dominantClassID = 178;
             e.dominantClassFraction = 1;
         }, true},
        {"tall over a building, mostly sea", [](ComponentEvidence& e) {
             tallOverBuilding(e);
             decisivelyVoted(e);
             e.dominantClassID = 155;
             e.dominantClassFraction = 1;
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentEvidence e = lowWideWater();
        c.edit(e);
        EXPECT_EQ(acceptComponent(e, 100, 100), c.accepted);
    }
}

TEST(ComponentAcceptance, TheSizeTestComesFirstEvenForSky)
{
    // The two counts sit on either side of the minimum of 3 cells, with the other fields left at
    // their defaults.
    for (const int64_t count : {2, 3}) {
        SCOPED_TRACE(count);
        ComponentEvidence e;
        e.family = QXSceneFamily::sky;
        e.count = count;
        EXPECT_EQ(acceptComponent(e, 100, 100), count >= 3);
    }
}

TEST(ComponentAcceptance, WaterGrowsOnlyAcrossColourContinuousSteps)
{
    // Four changed cells in a row; the last two of another colour.
    QXSceneImageFeatures f = QXSceneImageFeatures::neutral(4, 1);
    for (size_t i : {size_t(2), size_t(3)})
        f.chromaR[i] = 0.5f, f.chromaG[i] = 0.3f, f.chromaB[i] = 0.2f;
    const ClassFamilyTable table = QXSceneAnalysis::classFamilyTable();
    const std::vector<bool> changed(4, true);
    struct Case { int32_t id; QXSceneFamily family; std::vector<int64_t> cells; };
    // Both families start at cell 0 of the same strip. Water stops before the colour step between
    // cells 1 and 2, while land crosses it and takes all four cells.
    const Case cases[] = {{155, QXSceneFamily::water, {0, 1}}, {192, QXSceneFamily::land, {0, 1, 2, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<bool> visited(4, false);
        const std::vector<int32_t> working(4, c.id);
        EXPECT_EQ(growComponent(0, c.family, changed, working, f, table, visited), c.cells);
        const ComponentEvidence e = componentEvidence(c.family, c.cells, f, working, changed, std::vector<uint8_t>(4, 0),
                                                      std::vector<bool>(4, false), table, std::vector<uint8_t>(4, 2),
                                                      std::vector<uint8_t>(4, 1));
        EXPECT_EQ(e.count, int64_t(c.cells.size()));
        // An exact comparison is fine here, since every cell has the same votes and the fraction
        // is a whole 1.
        EXPECT_EQ(e.strongConsensusFraction, 1.0);
        EXPECT_EQ(e.dominantClassID, std::optional<int32_t>(c.id));
    }
}

}  // namespace
}  // namespace ovelmere::editing::QXSceneFamilyRefinement
