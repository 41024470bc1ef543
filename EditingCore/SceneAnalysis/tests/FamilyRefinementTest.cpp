/*
 * Tests the refinement that reviews crop overrides against the full-frame classes and either keeps
 * or reverts them. A small consensus is built in valid form, then changed cell by cell, and the
 * result is judged by both its classes and its diagnostic counters. The same evidence rules are
 * also tested directly on single cells, where vote counts must be possible and must support the
 * override. A separate synthetic wall scene checks which mountain cells next to a building are
 * held as building structure.
 */
#include "EditingCore/SceneAnalysis/FamilyRefinement.h"

#include <cmath>

#include <gtest/gtest.h>

#include "EditingCore/SceneAnalysis/ProtectedBuildingStructure.h"
#include "EditingCore/SceneAnalysis/RefinementEvidenceValidation.h"

namespace ovelmere::editing::QXSceneFamilyRefinement {
namespace {

// A consensus of a w x h grid: every cell `full`, nothing overridden, no family or crop evidence.
struct Input {
    QXSceneImageFeatures features;
    // Declaration order matters here: resolved copies full, and the arrays below take their length
    // from it.
    std::vector<int32_t> full, resolved;
    std::vector<bool> overrode;
    // The three family arrays and raw stay empty by default, which means that evidence is absent.
    // Supplying just some of them makes the input invalid.
    std::vector<uint8_t> votes, margins, families, familyVotes, familyMargins;
    std::vector<QXSceneRawCropEvidence> raw;

    Input(int64_t w, int64_t h, int32_t fill)
        : features(QXSceneImageFeatures::neutral(w, h)), full(size_t(w * h), fill), resolved(full),
          overrode(full.size(), false), votes(full.size(), 0), margins(full.size(), 0)
    {
        // luma and logLuma are filled as a matching pair, so the brightness of the frame is even
        // and consistent.
        std::fill(features.luma.begin(), features.luma.end(), 0.4f);
        std::fill(features.logLuma.begin(), features.logLuma.end(), std::log(0.4f));
    }
    // Records a unanimous override with votes and margin both 3. It leaves family and raw evidence
    // alone, so a test that supplies those must set the cell's entries itself.
    void override(int64_t cell, int32_t id)
    {
        resolved[size_t(cell)] = id;
        overrode[size_t(cell)] = true;
        votes[size_t(cell)] = 3;
        margins[size_t(cell)] = 3;
    }
    Output run() const
    {
        return refine(features, full, resolved, overrode, votes, margins, families, familyVotes, familyMargins, raw);
    }
};

TEST(FamilyRefinement, InconsistentInputIsReportedNeverRepaired)
{
    struct Case { const char* name; void (*spoil)(Input&); };
    // Each case breaks one rule of an otherwise valid 100-cell input: evidence arrays come
    // together and at full length, an override must change the class and its family, a margin
    // cannot exceed its votes, and ids end at 200.
    const Case cases[] = {
        {"partial family evidence", [](Input& in) { in.families.assign(in.full.size(), kNoSceneFamily); }},
        {"family evidence of another length", [](Input& in) {
             in.families.assign(3, 6), in.familyVotes.assign(3, 0), in.familyMargins.assign(3, 0);
         }},
        {"override to the full class", [](Input& in) { in.override(5, 193); }},
        {"override within one family", [](Input& in) { in.override(5, 184); }},
        {"margin above votes", [](Input& in) { in.margins[7] = 3, in.votes[7] = 2; }},
        {"id out of range", [](Input& in) { in.resolved[2] = 201; }},
        {"raw evidence without family evidence", [](Input& in) { in.raw.assign(in.full.size(), {}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Input input(10, 10, 193);
        c.spoil(input);
        const Output out = input.run();
        EXPECT_FALSE(out.diagnostics.inputWasValid);
        // Invalid input is passed through: the resolved classes come back untouched, even the id
        // 201, and no water is deferred.
        EXPECT_EQ(out.classIDs, input.resolved);
        EXPECT_EQ(out.deferredWaterClassIDs, std::vector<int32_t>(100, -1));
    }
}

TEST(FamilyRefinement, ValidInputWithoutOverridesKeepsTheConsensus)
{
    Input input(10, 10, 193);
    const Output out = input.run();
    EXPECT_TRUE(out.diagnostics.inputWasValid);
    EXPECT_EQ(out.classIDs, input.resolved);
    EXPECT_EQ(out.diagnostics.consideredComponents, 0);
    Input unlabelled(10, 10, 0);
    unlabelled.override(12, 3);  // an unlabelled full class may become a labelled object
    unlabelled.raw.assign(100, {});
    unlabelled.families.assign(100, kNoSceneFamily);
    unlabelled.familyVotes.assign(100, 0);
    unlabelled.familyMargins.assign(100, 0);
    EXPECT_FALSE(unlabelled.run().diagnostics.inputWasValid);  // no crop voted for it
    // The override becomes valid once three covering, valid crops back it and the family arrays
    // agree on other with 3 votes. The earlier run failed because all evidence for the cell was
    // zero.
    unlabelled.raw[12] = {.coveringGeometryVotes = 3, .validGeometryVotes = 3};
    unlabelled.families[12] = uint8_t(QXSceneFamily::other);
    unlabelled.familyVotes[12] = unlabelled.familyMargins[12] = 3;
    const Output object = unlabelled.run();
    EXPECT_TRUE(object.diagnostics.inputWasValid);
    EXPECT_EQ(object.classIDs[12], 3);
}

TEST(FamilyRefinement, CropChangesInsideATrustedRegionRevertAndSmallComponentsAreRejected)
{
    Input input(20, 20, 193);
    input.override(5 * 20 + 5, 197);  // inside the large grass region: its trusted core
    input.override(5 * 20 + 6, 197);
    input.override(5, 197);  // on the top edge: no core cell, judged as a component
    input.override(6, 197);
    const Output out = input.run();
    ASSERT_TRUE(out.diagnostics.inputWasValid);
    // The four changed cells take two routes. The interior pair counts as core pixels and not as a
    // component, so the edge pair is the one component considered. Both routes end at the
    // full-frame class.
    EXPECT_EQ(out.diagnostics.protectedFullCorePixels, 2);
    EXPECT_EQ(out.diagnostics.consideredComponents, 1);
    EXPECT_EQ(out.diagnostics.rejectedPixels, 2);  // two cells: below the smallest component
    EXPECT_EQ(out.classIDs, input.full);
}

TEST(FamilyRefinement, GreenEvenVegetationOverABuildingIsAccepted)
{
    Input input(20, 20, 197);
    // Three cells on the top edge stay clear of the trusted core, and three is large enough where
    // the pair in the previous test was too small. The green share of 0.5 against 0.25 for red and
    // blue supports vegetation.
    for (int64_t cell : {0, 1, 2}) {
        input.override(cell, 193);
        input.features.chromaR[size_t(cell)] = 0.25f;
        input.features.chromaG[size_t(cell)] = 0.5f;
        input.features.chromaB[size_t(cell)] = 0.25f;
    }
    const Output out = input.run();
    ASSERT_TRUE(out.diagnostics.inputWasValid);
    EXPECT_EQ(out.diagnostics.acceptedComponents, 1);
    EXPECT_EQ(out.diagnostics.acceptedPixels, 3);
    EXPECT_EQ(out.classIDs[1], 193);
}

TEST(RefinementEvidenceValidation, ImpossibleCountsFail)
{
    const ClassFamilyTable table = QXSceneAnalysis::classFamilyTable();
    struct Case { const char* name; QXSceneRawCropEvidence e; bool overrode; int32_t resolved, full; uint8_t w, fw, b; bool ok; };
    // In the third case the class votes add up to 2 + 2 + 1 + 1 = 6 with only 5 valid crops. A
    // river override needs at least two river votes, and they must outweigh the other water votes:
    // two of two pass, while two of four are only half and fail.
    const Case cases[] = {
        {"ten covering crops", {.coveringGeometryVotes = 10}, false, 5, 5, 0, 0, 6, false},
        {"cleared full water", {}, false, -1, 155, 0, 0, 6, true},
        {"more class votes than valid", {5, 5, 2, 2, 1, 1, 0, 0}, false, 5, 5, 0, 0, 6, false},
        {"river override with one river vote", {4, 4, 0, 1, 0, 0, 0, 0}, true, 148, 192, 4, 4, 3, false},
        {"river override with two river votes", {3, 2, 0, 2, 0, 0, 0, 0}, true, 148, 192, 2, 2, 3, true},
        {"river override with one of two water votes", {3, 2, 1, 1, 0, 0, 0, 0}, true, 148, 192, 2, 2, 3, false},
        {"river override with two of four water votes", {4, 4, 2, 2, 0, 0, 0, 0}, true, 148, 192, 4, 4, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Margins are set equal to their vote counts, so no case can fail because a margin exceeds
        // its votes.
        const std::vector<uint8_t> w{c.w}, fw{c.fw}, b{c.b}, margins{c.w}, familyMargins{c.fw};
        EXPECT_EQ(rawEvidenceIsConsistent(0, 1, {c.e}, {c.overrode}, {c.resolved}, {c.full}, w, fw, b, table, margins,
                                          familyMargins),
                  c.ok);
    }
    // One count is 1 although the cell has no family and was not overridden, which is a
    // contradiction. The empty input below has nothing to contradict and passes.
    EXPECT_FALSE(familyEvidenceIsConsistent(0, 1, {1}, {0}, {kNoSceneFamily}, {false}, {5}, table, {0}, {0}));
    EXPECT_TRUE(familyEvidenceIsConsistent(0, 0, {}, {}, {}, {}, {}, table, {}, {}));
}

// A 448 x 448 grid (k = 3): a building block with a grey mountain strip right below it.
struct WallScene {
    QXSceneImageFeatures features = QXSceneImageFeatures::neutral(448, 448);
    std::vector<int32_t> ids = std::vector<int32_t>(448 * 448, 193);

    explicit WallScene(float gradient)
    {
        std::fill(features.luma.begin(), features.luma.end(), 0.4f);
        std::fill(features.logLuma.begin(), features.logLuma.end(), std::log(0.4f));
        for (int64_t r = 100; r < 113; ++r)
            for (int64_t c = 100; c < 150; ++c) {
                const size_t i = size_t(r * 448 + c);
                // Rows 100 to 109 are 50 columns of building. Rows 110 to 112 are mountain up to
                // column 139 and stay grass beyond it, so the candidate strip is 3 x 40 cells.
                // Both parts are grey, but only the lower rows receive the gradient and texture.
                ids[i] = r < 110 ? 197 : (c < 140 ? 192 : 193);
                features.saturation[i] = 0.1f;
                if (r >= 110)
                    features.gradientMagnitude[i] = features.localTexture[i] = gradient;
            }
    }
};

TEST(ProtectedBuildingStructure, AGreyTexturedStripBesideABuildingIsBuilding)
{
    // A gradient and texture of 0.02 hold the strip and 0.01 does not. Geometry, classes and
    // saturation are the same in both scenes, so texture alone decides.
    const WallScene wall(0.02f);
    const std::vector<bool> held = protectedBuildingStructure(wall.features, wall.ids, wall.ids, wall.ids);
    EXPECT_TRUE(held[111 * 448 + 120]);
    EXPECT_FALSE(held[105 * 448 + 120]);  // the building itself is no candidate
    const WallScene flat(0.01f);
    EXPECT_FALSE(protectedBuildingStructure(flat.features, flat.ids, flat.ids, flat.ids)[111 * 448 + 120]);
    // A class array of the wrong length yields a full-size mask with nothing held, not an empty
    // one.
    EXPECT_EQ(protectedBuildingStructure(wall.features, wall.ids, {1, 2}, wall.ids), std::vector<bool>(448 * 448, false));
}

}  // namespace
}  // namespace ovelmere::editing::QXSceneFamilyRefinement
