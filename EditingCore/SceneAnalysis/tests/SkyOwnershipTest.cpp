/*
 * Tests which cells end up owned by the sky when colour, the full-frame prediction and the crop
 * votes disagree. The features always show a smooth blue area above textured grass, while the
 * class arrays and evidence vary around it. Without a model, refine finds sky from the photo
 * alone. With one, it starts from the core the model called sky, lets the crops reject it,
 * restores or grows neighbouring cells, and records each change in the diagnostics. Class 187 is
 * sky, 193 is grass and -1 is unowned.
 */
#include "EditingCore/SceneAnalysis/SkyOwnership.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace ovelmere::editing::QXSkyMask {
namespace {

// Top `skyRows` rows smooth blue, the rest a textured green.
QXSceneImageFeatures skyOverGrass(int64_t w, int64_t h, int64_t skyRows)
{
    QXSceneImageFeatures f = QXSceneImageFeatures::neutral(w, h);
    for (int64_t k = 0; k < w * h; ++k) {
        const bool sky = k / w < skyRows;
        // A repeatable jitter of 0 to 0.12 gives the grass its texture.
        const float jitter = sky ? 0.0f : float((k * 7919) % 13) / 100.0f;
        // The jitter added to red is taken from green, so the three chroma values still sum to 1.
        f.chromaR[size_t(k)] = sky ? 0.2f : 0.3f + jitter / 2;
        f.chromaG[size_t(k)] = sky ? 0.3f : 0.5f - jitter / 2;
        f.chromaB[size_t(k)] = sky ? 0.5f : 0.2f;
        f.luma[size_t(k)] = sky ? 0.6f : 0.3f + jitter;
        // Derived from the luma just set, so the two arrays agree.
        f.logLuma[size_t(k)] = std::log(f.luma[size_t(k)]);
        f.saturation[size_t(k)] = sky ? 0.6f : 0.5f;
        f.gradientMagnitude[size_t(k)] = sky ? 0.0f : 0.2f;
        f.localTexture[size_t(k)] = sky ? 0.0f : 0.1f;
    }
    return f;
}

int64_t count(const std::vector<int32_t>& ids, int32_t id)
{
    return std::count(ids.begin(), ids.end(), id);
}

TEST(SkyOwnership, WithoutTheModelASmoothTopBandBecomesSky)
{
    const QXSceneImageFeatures f = skyOverGrass(40, 30, 10);
    const std::vector<int32_t> none(1200, -1);
    // The false flag says there is no model prediction; the empty arrays stand for no crop
    // evidence and no water surface.
    const RefineResult result = refine(f, none, none, false, {}, {}, {});
    EXPECT_EQ(count(result.classIDs, 187), 360);  // the last sky row borders the grass: too much contrast
    EXPECT_EQ(result.classIDs[0], 187);
    EXPECT_EQ(result.classIDs[8 * 40 + 39], 187);
    EXPECT_EQ(result.classIDs[20 * 40], -1);
    // The diagnostics describe the model's core, so they keep their defaults when sky comes from
    // the photo alone.
    EXPECT_EQ(result.diagnostics, Diagnostics{});
}

TEST(SkyOwnership, AUniformGreyFrameIsNoSky)
{
    QXSceneImageFeatures f = QXSceneImageFeatures::neutral(40, 30);
    // The frame is perfectly smooth, which shows that smoothness without a sky-like colour does
    // not count.
    std::fill(f.luma.begin(), f.luma.end(), 0.5f);
    const std::vector<int32_t> none(1200, -1);
    EXPECT_EQ(count(refine(f, none, none, false, {}, {}, {}).classIDs, 187), 0);
}

TEST(SkyOwnership, TheModelsSkyIsNeverInvented)
{
    const QXSceneImageFeatures f = skyOverGrass(40, 30, 10);
    const std::vector<int32_t> grass(1200, 193);
    const RefineResult result = refine(f, grass, grass, true, {}, {}, {});
    // The top rows look like the sky of the first test, but the model called them grass and no sky
    // core exists to grow from.
    EXPECT_EQ(result.classIDs, grass);
    EXPECT_EQ(result.diagnostics, Diagnostics{});
    // Five ids cannot describe 1200 cells. The call does not throw, and the returned array keeps
    // the size it was given.
    const RefineResult invalid = refine(f, grass, std::vector<int32_t>(5, 187), true, {}, {}, {});
    EXPECT_EQ(invalid.classIDs.size(), 5u);
}

TEST(SkyOwnership, CropsThatSawTheCoreWellAndNoSkyRejectIt)
{
    const QXSceneImageFeatures f = skyOverGrass(20, 20, 5);
    std::vector<int32_t> ids(400, 193);
    std::fill(ids.begin(), ids.begin() + 100, 187);
    std::vector<QXSceneRawCropEvidence> evidence(400);
    for (auto& e : evidence) {
        // Both views that cover a cell gave a valid answer, so the lack of sky votes counts as
        // evidence against the sky.
        e.coveringGeometryVotes = 2;
        e.validGeometryVotes = 2;
    }
    const RefineResult rejected = refine(f, ids, ids, true, evidence, std::vector<bool>(400, false), {});
    EXPECT_EQ(count(rejected.classIDs, 187), 0);
    // Rejected cells become unowned and do not fall back to grass.
    EXPECT_EQ(count(rejected.classIDs, -1), 100);
    EXPECT_EQ(rejected.diagnostics.rejectedCorePixels, 100);
    EXPECT_EQ(rejected.diagnostics.fullPassSkyPixels, 100);

    // One sky vote on 5 of the 100 core cells, one in twenty, is enough to keep the whole core.
    for (int k = 0; k < 5; ++k)
        evidence[size_t(k)].skyVotes = 1;
    const RefineResult kept = refine(f, ids, ids, true, evidence, std::vector<bool>(400, false), {});
    EXPECT_EQ(count(kept.classIDs, 187), 100);
    EXPECT_EQ(kept.diagnostics.semanticCorePixels, 100);
    EXPECT_EQ(kept.diagnostics.largestCorePixels, 100);
    // Counts the core cells backed by a single crop view, here the five set above.
    EXPECT_EQ(kept.diagnostics.oneViewCorePixels, 5);
}

TEST(SkyOwnership, UnownedSkyColouredCellsBelowTheSkyLineJoinIt)
{
    const QXSceneImageFeatures f = skyOverGrass(20, 30, 6);
    std::vector<int32_t> ids(600, 193);
    std::fill(ids.begin(), ids.begin() + 100, 187);  // the model saw five of six sky rows
    // The sixth sky row is left unowned. Unlike vegetation in a later test, it can join without
    // any crop evidence.
    std::fill(ids.begin() + 100, ids.begin() + 120, -1);
    const RefineResult result = refine(f, ids, ids, true, {}, {}, {});
    EXPECT_EQ(count(result.classIDs, 187), 120);
    EXPECT_EQ(result.diagnostics.expandedPixels, 20);
}

// A 20 x 20 grid: sky-coloured rows 0-9 over textured grass, all grass but the model's sky in rows 0-4.
// Rows 5-9, the band, take the classes, crop evidence and water surface each case sets.
struct BandScene {
    // The features show ten blue rows but the model knows only five, so the band is blue in the
    // photo and grass by class.
    QXSceneImageFeatures features = skyOverGrass(20, 20, 10);
    // One array holds what the full pass saw, the other the classes to refine. Cases change them
    // separately to make the two disagree.
    std::vector<int32_t> full = std::vector<int32_t>(400, 193), ids = std::vector<int32_t>(400, 193);
    std::vector<QXSceneRawCropEvidence> evidence = std::vector<QXSceneRawCropEvidence>(400);
    // Left empty unless a case needs a water surface.
    std::vector<int32_t> surface;

    BandScene()
    {
        std::fill(full.begin(), full.begin() + 100, 187);
        std::fill(ids.begin(), ids.begin() + 100, 187);
    }
    template <typename F>
    void eachBandCell(F&& f)
    {
        // Five rows of 20 cells: 100 to 199.
        for (size_t k = 100; k < 200; ++k)
            f(k);
    }
    RefineResult run() const
    {
        return refine(features, full, ids, true, evidence, std::vector<bool>(400, false), surface);
    }
};

// Near enough the sky's colour to grow into it, too far from it to count as blue or as a bright near match.
void paintBandGreyBlue(BandScene& s)
{
    s.eachBandCell([&](size_t k) {
        // Only the chroma changes and it still sums to 1; brightness, saturation and smoothness
        // stay those of the sky.
        s.features.chromaR[k] = s.features.chromaG[k] = 0.3f;
        s.features.chromaB[k] = 0.4f;
    });
}

TEST(SkyOwnership, VegetationTheFullPassSawAsSkyIsRestoredToTheCore)
{
    struct Case { const char* name; void (*set)(BandScene&); int64_t core, expanded; };
    // The first case meets every condition and the others each break one. Where the band is merely
    // not restored it can still grow in, while river votes or a water surface block both routes.
    const Case cases[] = {
        {"one crop view in twenty", [](BandScene&) {}, 200, 0},
        {"fewer crop views: grown instead", [](BandScene& s) { s.evidence[100].skyVotes = 0; }, 100, 100},
        {"too small a region", [](BandScene& s) {  // rows 5-7 only: 60 cells, below 64
             // The 60 cells left include three of the voted ones, still one in twenty, so only the
             // size fails.
             std::fill(s.full.begin() + 160, s.full.begin() + 200, 193);
         }, 100, 100},
        {"not sky-coloured enough", [](BandScene& s) {  // the last 41 of 100 cells grey-green
             // That leaves 59 of 100 cells sky-coloured, too few to restore the region. Those 59
             // then grow in one by one and the 41 others stay vegetation.
             for (size_t k = 159; k < 200; ++k)
                 s.features.chromaR[k] = s.features.chromaB[k] = 0.3f, s.features.chromaG[k] = 0.4f;
         }, 100, 59},
        {"river votes", [](BandScene& s) { s.eachBandCell([&](size_t k) { s.evidence[k].riverVotes = 1; }); }, 100, 0},
        {"a water surface", [](BandScene& s) {
             s.surface.assign(400, -1);
             s.eachBandCell([&](size_t k) { s.surface[k] = 155; });
         }, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BandScene scene;
        std::fill(scene.full.begin() + 100, scene.full.begin() + 200, 187);
        // Five votes over 100 cells put the band exactly on the one-in-twenty limit, so removing
        // one vote in the second case falls below it.
        for (size_t k = 100; k < 200; k += 20)
            scene.evidence[k].skyVotes = 1;
        // Runs after the common set-up so that a case can undo part of it.
        c.set(scene);
        const RefineResult result = scene.run();
        EXPECT_EQ(result.diagnostics.semanticCorePixels, c.core);
        EXPECT_EQ(result.diagnostics.expandedPixels, c.expanded);
        // Restored and grown cells are counted apart, and together they account for all the sky in
        // the result.
        EXPECT_EQ(count(result.classIDs, 187), c.core + c.expanded);
    }
}

TEST(SkyOwnership, DryVegetationThatLooksLikeSkyOrTwoCropsSawJoinsIt)
{
    struct Case { const char* name; void (*set)(BandScene&); bool withEvidence; int64_t expanded; };
    // The full pass saw grass in the band here, so nothing can be restored and only growth is
    // tested. Blue vegetation joins by its colour, grey-blue needs two sky votes, and water votes,
    // a water surface or a building class keep the cells out.
    const Case cases[] = {
        {"blue vegetation", [](BandScene&) {}, true, 100},
        {"blue vegetation without crop evidence", [](BandScene&) {}, false, 0},
        {"a blue building", [](BandScene& s) { std::fill(s.ids.begin() + 100, s.ids.begin() + 200, 197); }, true, 0},
        {"blue vegetation with sea votes",
         [](BandScene& s) { s.eachBandCell([&](size_t k) { s.evidence[k].seaVotes = 1; }); }, true, 0},
        {"blue vegetation with other-water votes",
         [](BandScene& s) { s.eachBandCell([&](size_t k) { s.evidence[k].otherWaterVotes = 1; }); }, true, 0},
        {"blue vegetation over a water surface", [](BandScene& s) {
             s.surface.assign(400, -1);
             s.eachBandCell([&](size_t k) { s.surface[k] = 148; });
         }, true, 0},
        {"grey-blue vegetation one crop saw as sky", [](BandScene& s) {
             paintBandGreyBlue(s);
             s.eachBandCell([&](size_t k) { s.evidence[k].skyVotes = 1; });
         }, true, 0},
        {"grey-blue vegetation two crops saw as sky", [](BandScene& s) {
             paintBandGreyBlue(s);
             s.eachBandCell([&](size_t k) { s.evidence[k].skyVotes = 2; });
         }, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BandScene scene;
        c.set(scene);
        // Absent evidence differs from evidence with no votes: the same blue band joins when the
        // array is present and stays vegetation when it is empty.
        if (!c.withEvidence)
            scene.evidence.clear();
        const RefineResult result = scene.run();
        EXPECT_EQ(result.diagnostics.expandedPixels, c.expanded);
        // The 100 core cells stay sky in every case, whatever happens to the band.
        EXPECT_EQ(count(result.classIDs, 187), 100 + c.expanded);
    }
}

}  // namespace
}  // namespace ovelmere::editing::QXSkyMask
