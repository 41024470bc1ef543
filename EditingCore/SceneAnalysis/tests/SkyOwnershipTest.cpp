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
        const float jitter = sky ? 0.0f : float((k * 7919) % 13) / 100.0f;
        f.chromaR[size_t(k)] = sky ? 0.2f : 0.3f + jitter / 2;
        f.chromaG[size_t(k)] = sky ? 0.3f : 0.5f - jitter / 2;
        f.chromaB[size_t(k)] = sky ? 0.5f : 0.2f;
        f.luma[size_t(k)] = sky ? 0.6f : 0.3f + jitter;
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
    const RefineResult result = refine(f, none, none, false, {}, {}, {});
    EXPECT_EQ(count(result.classIDs, 187), 360);  // the last sky row borders the grass: too much contrast
    EXPECT_EQ(result.classIDs[0], 187);
    EXPECT_EQ(result.classIDs[8 * 40 + 39], 187);
    EXPECT_EQ(result.classIDs[20 * 40], -1);
    EXPECT_EQ(result.diagnostics, Diagnostics{});
}

TEST(SkyOwnership, AUniformGreyFrameIsNoSky)
{
    QXSceneImageFeatures f = QXSceneImageFeatures::neutral(40, 30);
    std::fill(f.luma.begin(), f.luma.end(), 0.5f);
    const std::vector<int32_t> none(1200, -1);
    EXPECT_EQ(count(refine(f, none, none, false, {}, {}, {}).classIDs, 187), 0);
}

TEST(SkyOwnership, TheModelsSkyIsNeverInvented)
{
    const QXSceneImageFeatures f = skyOverGrass(40, 30, 10);
    const std::vector<int32_t> grass(1200, 193);
    const RefineResult result = refine(f, grass, grass, true, {}, {}, {});
    EXPECT_EQ(result.classIDs, grass);
    EXPECT_EQ(result.diagnostics, Diagnostics{});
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
        e.coveringGeometryVotes = 2;
        e.validGeometryVotes = 2;
    }
    const RefineResult rejected = refine(f, ids, ids, true, evidence, std::vector<bool>(400, false), {});
    EXPECT_EQ(count(rejected.classIDs, 187), 0);
    EXPECT_EQ(count(rejected.classIDs, -1), 100);
    EXPECT_EQ(rejected.diagnostics.rejectedCorePixels, 100);
    EXPECT_EQ(rejected.diagnostics.fullPassSkyPixels, 100);

    for (int k = 0; k < 5; ++k)
        evidence[size_t(k)].skyVotes = 1;
    const RefineResult kept = refine(f, ids, ids, true, evidence, std::vector<bool>(400, false), {});
    EXPECT_EQ(count(kept.classIDs, 187), 100);
    EXPECT_EQ(kept.diagnostics.semanticCorePixels, 100);
    EXPECT_EQ(kept.diagnostics.largestCorePixels, 100);
    EXPECT_EQ(kept.diagnostics.oneViewCorePixels, 5);
}

TEST(SkyOwnership, UnownedSkyColouredCellsBelowTheSkyLineJoinIt)
{
    const QXSceneImageFeatures f = skyOverGrass(20, 30, 6);
    std::vector<int32_t> ids(600, 193);
    std::fill(ids.begin(), ids.begin() + 100, 187);  // the model saw five of six sky rows
    std::fill(ids.begin() + 100, ids.begin() + 120, -1);
    const RefineResult result = refine(f, ids, ids, true, {}, {}, {});
    EXPECT_EQ(count(result.classIDs, 187), 120);
    EXPECT_EQ(result.diagnostics.expandedPixels, 20);
}

}  // namespace
}  // namespace ovelmere::editing::QXSkyMask
