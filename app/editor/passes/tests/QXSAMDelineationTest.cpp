/*
 * Turns coarse seed cells of a scene analysis into pixel masks with SAM, and checks the masks, the
 * counts and the refusal reasons. Small models written by a fixture give a mask plane per colour
 * channel and scores chosen by the test, so the winning plane and its edge can be worked out by
 * hand. The tests follow the data: load, encode, decode a prompt, compose a family, settle it
 * against its neighbours, and last the editor's mask producer. The load result is kept for the
 * process, so a reset has to come between one models folder and the next.
 */
#include "app/editor/passes/QXSAMDelineation.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/SceneAnalysis/SceneClassMasks.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"
#include "app/editor/model/EditorSegmentation.h"
#include "app/editor/passes/QXSAMComposition.h"
#include "app/editor/passes/QXSAMNeighbours.h"
#include "app/editor/passes/QXSAMPrompts.h"
#include "app/editor/passes/tests/QXSAMFixtures.h"
#include "app/infrastructure/testing/ModalAlerts.h"

namespace ovelmere {
namespace {

using namespace QXSAMDelineation;
using editing::QXSceneFamily;
using testing::AnalysisCell;
using testing::RGB;

// Each bright colour is high in one channel, and grey is neutral at 100. The fixture's plane for a
// channel covers the bright colour and leaves grey out, so a colour edge in the proxy is also the
// edge of the mask.
constexpr RGB kGrey{100, 100, 100}, kRed{230, 40, 40}, kGreen{40, 230, 40}, kBlue{20, 40, 230};

// A 16 × 16 analysis of a 64 × 64 proxy whose rows from `waterRow` down are sea water.
editing::QXSceneAnalysis::Result seaBelow(int64_t waterRow)
{
    // One cell covers 4 × 4 proxy pixels, so waterRow 8 puts the sea from pixel row 32 on. A
    // waterRow of 16 lies past the last row and gives a grid without water.
    return testing::analysisOf(16, 16, 64, 64, [&](int64_t, int64_t y) {
        return y >= waterRow ? AnalysisCell{155, QXSceneFamily::water, 155} : AnalysisCell{};
    });
}

TEST(QXSAMDelineation, MissingPackagesRefuseEveryCompositionForTheProcess)
{
    resetForTesting();
    testing::TempDir models;
    std::ofstream(models / "SAM2_1SmallImageEncoderFLOAT16.onnx") << "x";  // one of three is not enough
    useModelsFolder(models.path());
    editing::QXSceneAnalysis::Result analysis;
    analysis.width = analysis.height = 2;
    // The seed comes from these subtypes: two of the four cells are 155, hence the 2 expected in
    // seedGridPixels. That count is filled in although the models are missing.
    analysis.waterSurfaceSubtypes = {-1, 155, 155, -1};
    Diagnostics diagnostics;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(composedWaterPixels(analysis, {155}, {4, 4, std::vector<std::uint8_t>(64, 255)}, &diagnostics));
    // One plain console line, as written.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "QXSAMDelineation: SAM 2.1 packages are missing from the application bundle.\n");
    EXPECT_EQ(diagnostics.reason, "SAM 2.1 packages are missing from the application bundle.");
    EXPECT_EQ(diagnostics.seedGridPixels, 2);
    EXPECT_FALSE(diagnostics.deliveredComposed);
    // Decided once: adding the files later changes nothing in this process, and nothing is logged again.
    std::ofstream(models / "SAM2_1SmallPromptEncoderFLOAT16.onnx") << "x";
    std::ofstream(models / "SAM2_1SmallMaskDecoderFLOAT16.onnx") << "x";
    ::testing::internal::CaptureStderr();
    // Even a load that names the folder, now with all three files in it, gets the remembered
    // refusal.
    EXPECT_EQ(loadModels(models.path()).message, "SAM 2.1 packages are missing from the application bundle.");
    EXPECT_FALSE(composedWaterPixels(analysis, {155}, {4, 4, std::vector<std::uint8_t>(64, 255)}, &diagnostics));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(diagnostics.reason, "SAM 2.1 packages are missing from the application bundle.");
    resetForTesting();
}

TEST(QXSAMDelineation, PackagesThatDoNotLoadRefuseWithTheLoadMessage)
{
    resetForTesting();
    testing::TempDir models;
    for (const char* name : {kImageEncoder, kPromptEncoder, kMaskDecoder})
        std::ofstream(models / (std::string(name) + ".onnx")) << "not a model";
    // The three names exist, so the check for missing files passes and the failure comes from
    // reading their contents. That gives another message than absent files do.
    const SAMModelState state = loadModels(models.path());
    EXPECT_EQ(state.kind, SAMModelState::Kind::failed);
    EXPECT_EQ(state.message, "SAM 2.1 packages could not be loaded.");
    resetForTesting();
}

TEST(QXSAMDecode, PromptsAreScaledToTheEncoderSquareAndTheBestPlaneIsReturned)
{
    // Scores (x / 1024, y / 1024, 0) of the mean prompt point: the y score wins.
    testing::SAMModelsFixture models({0, 0, 0}, {{1.0f / 1024, 0, 0}, {0, 1.0f / 1024, 0}});
    const SAMModelState loaded = loadModels();
    ASSERT_EQ(loaded.kind, SAMModelState::Kind::loaded) << loaded.message;
    const editing::SceneImage proxy = testing::proxyImage(64, 64, [](int64_t x, int64_t) { return x < 32 ? kGreen : kGrey; });
    const std::optional<Embedding> embedding = encodeImage(loaded, {editing::Uuid::random(), 64, 64, "t"}, proxy);
    ASSERT_TRUE(embedding);

    // Grid 96 × 64: the cell centre (10.5, 20.5) is sent as (112, 328).
    const DecodedMask decoded = decodeMask(loaded, *embedding, std::nullopt, {{10.5, 20.5}}, 96, 64);
    ASSERT_TRUE(decoded.lowRes);
    // Each axis has its own scale: 10.5 × 1024 / 96 = 112 and 20.5 × 1024 / 64 = 328. The scores
    // are then 112/1024, 328/1024 and 0, and the largest comes back with its plane.
    EXPECT_EQ(decoded.score, 328.0f / 1024);
    const std::vector<std::uint8_t> mask = upsampledMask(*decoded.lowRes, 64, 64);  // plane 1: the green half
    EXPECT_EQ(testing::columnOf(mask, 64, 10), std::string(64, '#'));
    EXPECT_EQ(testing::columnOf(mask, 64, 40), std::string(64, '.'));

    // A box comes first as two corners: the mean point moves to the box's and the points' centre.
    const DecodedMask boxed = decodeMask(loaded, *embedding, PromptBox{0, 0, 96, 64}, {{48, 32}}, 96, 64);
    // The corners land on (0, 0) and (1024, 1024) and the point on (512, 512), so the mean is 512
    // on both axes and the score is 0.5 whichever of the two planes wins.
    EXPECT_NEAR(boxed.score, 512.0f / 1024, 1e-6);

    // No points, or more than 14: nothing runs.
    EXPECT_FALSE(decodeMask(loaded, *embedding, std::nullopt, {}, 96, 64).lowRes);
    // The box counts as two points: 13 and 2 make 15, one too many, while 12 and 2 in the next
    // line make exactly 14 and still run.
    EXPECT_FALSE(decodeMask(loaded, *embedding, PromptBox{0, 0, 1, 1}, std::vector<PromptPoint>(13, {1, 1}), 96, 64).lowRes);
    EXPECT_TRUE(decodeMask(loaded, *embedding, PromptBox{0, 0, 1, 1}, std::vector<PromptPoint>(12, {1, 1}), 96, 64).lowRes);
}

TEST(QXSAMDecode, ADecoderOfAnotherShapeOrSignatureGivesNoMask)
{
    const editing::SceneImage proxy = testing::proxyImage(32, 32, [](int64_t, int64_t) { return kBlue; });
    {
        // The block ends this fixture before the second one is built, since both set up the models
        // that loadModels finds.
        testing::SAMModelsFixture models({0.9f, 0.1f, 0.1f}, {}, 128);  // low_res_masks [1, 3, 128, 128]
        const SAMModelState loaded = loadModels();
        const std::optional<Embedding> embedding = encodeImage(loaded, {editing::Uuid::random(), 32, 32, "t"}, proxy);
        ASSERT_TRUE(embedding);
        const DecodedMask decoded = decodeMask(loaded, *embedding, std::nullopt, {{1, 1}}, 8, 8);
        EXPECT_FALSE(decoded.lowRes);
        EXPECT_EQ(decoded.score, 0);
    }
    testing::SAMModelsFixture models({0.9f});
    testing::writeImageTileModel(models.folder / (std::string(kMaskDecoder) + ".onnx"), 8, 0);  // no such inputs
    // The fixture's decoder was just overwritten, so a load remembered from before must be dropped
    // for the new file to be read.
    resetForTesting();
    const SAMModelState loaded = loadModels();
    ASSERT_EQ(loaded.kind, SAMModelState::Kind::loaded);
    const std::optional<Embedding> embedding = encodeImage(loaded, {editing::Uuid::random(), 32, 32, "t"}, proxy);
    ASSERT_TRUE(embedding);
    EXPECT_FALSE(decodeMask(loaded, *embedding, std::nullopt, {{1, 1}}, 8, 8).lowRes);
    EXPECT_EQ(loadModels().kind, SAMModelState::Kind::loaded);  // a failed decode leaves SAM on
}

TEST(QXSAMComposition, SAMRedrawsTheSeedsEdgeAtTheProxysResolution)
{
    testing::SAMModelsFixture models({0.1f, 0.2f, 0.9f});  // the blue plane
    // The sea's cells begin at pixel row 32; the photo's water at row 30.
    const editing::QXSceneAnalysis::Result analysis = seaBelow(8);
    const editing::SceneImage proxy = testing::proxyImage(64, 64, [](int64_t, int64_t y) { return y >= 30 ? kBlue : kGrey; });
    Diagnostics diagnostics;
    const std::optional<ComposedPixels> water = composedWaterPixels(analysis, {155}, proxy, &diagnostics);
    ASSERT_TRUE(water) << diagnostics.reason;
    EXPECT_EQ(water->width, 64);
    EXPECT_EQ(water->height, 64);
    // The edge follows the photo: rows 30 to 63 make 34, though the seed begins at row 32 (cell
    // row 8 times 4).
    const std::string expected = std::string(30, '.') + std::string(34, '#');
    for (int64_t x : {0, 31, 63})
        EXPECT_EQ(testing::columnOf(water->pixels, 64, x), expected) << "column " << x;
    EXPECT_TRUE(diagnostics.deliveredComposed);
    EXPECT_EQ(diagnostics.reason, "");
    EXPECT_EQ(diagnostics.seedGridPixels, 128);
    EXPECT_EQ(diagnostics.componentsFloored, 1);
    EXPECT_EQ(diagnostics.componentsAccepted, 1);
    EXPECT_EQ(diagnostics.scores, (std::vector<float>{0.9f}));
    EXPECT_EQ(diagnostics.samUnionPixels, 34 * 64);
    EXPECT_EQ(diagnostics.composedPixels, 34 * 64);
    EXPECT_GT(diagnostics.encoderSeconds, 0);
}

TEST(QXSAMComposition, WaterKeepsToItsClassesAndTheFrameEdgeIsCompleted)
{
    testing::SAMModelsFixture models({0.1f, 0.2f, 0.9f});
    // Sea on cells 8-11, river on 12-15 (32 pixels a cell). The decoded mask, sampled up from half
    // the proxy's resolution, begins a row above the photo's water at 256 and stops short of the
    // 2-pixel border band at the bottom.
    const editing::QXSceneAnalysis::Result analysis = testing::analysisOf(16, 16, 512, 512, [](int64_t, int64_t y) {
        if (y >= 12)
            return AnalysisCell{148, QXSceneFamily::water, 148};
        return y >= 8 ? AnalysisCell{155, QXSceneFamily::water, 155} : AnalysisCell{};
    });
    const editing::SceneImage proxy =
        testing::proxyImage(512, 512, [](int64_t, int64_t y) { return y >= 256 && y < 509 ? kBlue : kGrey; });
    Diagnostics diagnostics;
    const std::optional<ComposedPixels> sea = composedWaterPixels(analysis, {155}, proxy, &diagnostics);
    ASSERT_TRUE(sea) << diagnostics.reason;
    // Row 255 is the first of the mask, and the sea's cells end after row 383, giving 129 rows.
    // The mask runs on over the river, but water cells of a class not asked for are cut away.
    EXPECT_EQ(testing::columnOf(sea->pixels, 512, 100), std::string(255, '.') + std::string(129, '#') + std::string(128, '.'));
    const std::optional<ComposedPixels> all = composedWaterPixels(analysis, {148, 155, 178}, proxy, &diagnostics);
    ASSERT_TRUE(all) << diagnostics.reason;
    // With the river's class in the set the cut disappears: rows 255 to 511 make 257. Class 178
    // has no cells here and adds nothing.
    EXPECT_EQ(testing::columnOf(all->pixels, 512, 100), std::string(255, '.') + std::string(257, '#'));
    EXPECT_EQ(diagnostics.samUnionPixels, (509 - 255 + 1) * 512);  // rows 510 and 511 come back from the seed
}

TEST(QXSAMComposition, ImplausibleMasksAreRefusedWithTheirReason)
{
    struct Case {
        const char* name;
        float score;
        int64_t waterRow;    // seed rows from here down (16 × 16 cells)
        int64_t seedColumns;  // seed columns from the left
        int64_t blueRow;      // blue photo rows from here down (64 × 64 pixels)
        const char* reason;
        int64_t accepted, silent, growth, identity;
    };
    // The first case passes and each of the others breaks one rule. Growth: the seed is 2 × 2
    // cells, or 64 pixels, against a mask of 32 × 64 = 2048. Identity: the seed sits in the top
    // left corner, while the mask fills rows 60 to 63 over land cells. Full frame: the component
    // is accepted, but the composition as a whole is refused when half a frame of seed grows to
    // all 4096 pixels.
    const Case cases[] = {
        {"a score of exactly 0.5 passes", 0.5f, 8, 16, 32, "", 1, 0, 0, 0},
        {"a lower score is silent", 0.49f, 8, 16, 32, kNoneAcceptedRefusal, 0, 1, 0, 0},
        {"a mask far larger than its seed", 0.9f, 14, 2, 32, kNoneAcceptedRefusal, 0, 0, 1, 0},
        {"a mask on another family's cells", 0.9f, 0, 2, 60, kNoneAcceptedRefusal, 0, 0, 0, 1},
        {"a full frame from half a seed", 0.9f, 8, 16, 0, kFullFrameRefusal, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew in each round, because the score is part of what the fixture is built with.
        // Planes 0 and 1 score 0, so the blue plane wins.
        testing::SAMModelsFixture models({0, 0, c.score});
        const editing::QXSceneAnalysis::Result analysis = testing::analysisOf(16, 16, 64, 64, [&](int64_t x, int64_t y) {
            // A waterRow of 0 would otherwise fill whole columns, so that case is held to the
            // first two rows and its seed is 2 × 2 cells.
            if (y >= c.waterRow && x < c.seedColumns && (c.waterRow > 0 || y < 2))
                return AnalysisCell{155, QXSceneFamily::water, 155};
            return AnalysisCell{91, QXSceneFamily::land, -1};
        });
        const editing::SceneImage proxy =
            testing::proxyImage(64, 64, [&](int64_t, int64_t y) { return y >= c.blueRow ? kBlue : kGrey; });
        Diagnostics diagnostics;
        const std::optional<ComposedPixels> water = composedWaterPixels(analysis, {155}, proxy, &diagnostics);
        EXPECT_EQ(water.has_value(), std::string(c.reason).empty());
        EXPECT_EQ(diagnostics.reason, c.reason);
        EXPECT_EQ(diagnostics.componentsAccepted, c.accepted);
        EXPECT_EQ(diagnostics.componentsSilent, c.silent);
        EXPECT_EQ(diagnostics.componentsRejectedGrowth, c.growth);
        EXPECT_EQ(diagnostics.componentsRejectedIdentity, c.identity);
        EXPECT_EQ(diagnostics.scores.size(), 1u);  // every decoded score is recorded
    }
}

TEST(QXSAMComposition, GeometryAndContractsAreCheckedBeforeAnyModelIsAsked)
{
    testing::TempDir empty;
    resetForTesting();
    // With an empty folder, a call that got as far as the models would report the missing
    // packages. Another reason therefore shows that its check came first.
    useModelsFolder(empty.path());
    const editing::SceneImage proxy = testing::proxyImage(64, 64, [](int64_t, int64_t) { return kBlue; });
    Diagnostics diagnostics;
    // A one-cell-high grid, a proxy narrower than the grid, a seed of the wrong length, no seed.
    const editing::QXSceneAnalysis::Result flat = testing::analysisOf(16, 1, 64, 64, [](int64_t, int64_t) {
        return AnalysisCell{155, QXSceneFamily::water, 155};
    });
    EXPECT_FALSE(composedWaterPixels(flat, {155}, proxy, &diagnostics));
    EXPECT_EQ(diagnostics.reason, kGeometryRefusal);
    EXPECT_FALSE(composedWaterPixels(seaBelow(8), {155}, testing::proxyImage(8, 64, [](int64_t, int64_t) { return kBlue; }),
                                     &diagnostics));
    EXPECT_EQ(diagnostics.reason, kGeometryRefusal);
    // compose is called directly to hand in a seed of 10 values where the 16 × 16 grid needs 256.
    EXPECT_EQ(compose(Family::water, std::vector<std::uint8_t>(10, 255), seaBelow(8), proxy, nullptr, true).diagnostics.reason,
              kGeometryRefusal);
    // No cell is water here, and an empty seed is refused for its geometry, not for the floor.
    EXPECT_FALSE(composedWaterPixels(seaBelow(16), {155}, proxy, &diagnostics));
    EXPECT_EQ(diagnostics.reason, kGeometryRefusal);
    // One sea cell of 256 is under the 0.5 % floor.
    const editing::QXSceneAnalysis::Result speck = testing::analysisOf(16, 16, 64, 64, [](int64_t x, int64_t y) {
        return x == 3 && y == 3 ? AnalysisCell{155, QXSceneFamily::water, 155} : AnalysisCell{};
    });
    // 1 / 256 is 0.39 %, so the seed is present but too small, which has a reason of its own.
    EXPECT_FALSE(composedWaterPixels(speck, {155}, proxy, &diagnostics));
    EXPECT_EQ(diagnostics.reason, kFloorRefusal);
    // Sky and water have no composed-scene contract.
    for (Family family : {Family::sky, Family::water}) {
        EXPECT_FALSE(composedScenePixels(seaBelow(8), family, {155}, proxy, &diagnostics));
        EXPECT_EQ(diagnostics.reason, kNoSceneContractRefusal);
    }
    // Only now are the models asked for.
    EXPECT_FALSE(composedWaterPixels(seaBelow(8), {155}, proxy, &diagnostics));
    EXPECT_EQ(diagnostics.reason, kMissingMessage);
    resetForTesting();
}

TEST(QXSAMComposition, TheSkyGivesUpTheComposedWater)
{
    testing::SAMModelsFixture models({0, 0, 0.9f});
    // Blue sky above rows 32, blue water below: every decoded mask is the whole frame.
    const editing::QXSceneAnalysis::Result analysis = testing::analysisOf(16, 16, 64, 64, [](int64_t, int64_t y) {
        return y < 8 ? AnalysisCell{187, QXSceneFamily::sky, -1} : AnalysisCell{155, QXSceneFamily::water, 155};
    });
    const editing::SceneImage proxy = testing::proxyImage(64, 64, [](int64_t, int64_t) { return kBlue; });
    Diagnostics diagnostics;
    // Both decoded masks fill the frame, so the sky's mask covers the water too until the water's
    // 32 rows are taken out. The 32 rows that remain are no longer a full frame, and the sky is
    // delivered.
    const std::optional<ComposedPixels> sky = composedSkyPixels(analysis, proxy, &diagnostics);
    ASSERT_TRUE(sky) << diagnostics.reason;
    // The water's own composition reached the full frame from half a seed, so its seed stands for it.
    const std::optional<std::vector<std::uint8_t>> water = cachedWaterPixels(analysis, proxy);
    ASSERT_TRUE(water);
    EXPECT_EQ(testing::columnOf(*water, 64, 5), std::string(32, '.') + std::string(32, '#'));
    for (std::size_t i = 0; i < water->size(); ++i)
        ASSERT_FALSE((*water)[i] != 0 && sky->pixels[i] != 0) << "pixel " << i;
    EXPECT_EQ(testing::columnOf(sky->pixels, 64, 5), std::string(32, '#') + std::string(32, '.'));
}

TEST(QXSAMComposition, UndecidedCellsNearerAnotherGroundFamilyAreGivenUp)
{
    const int32_t landID = *familyClassIDs(Family::land).begin();
    const int32_t vegetationID = *familyClassIDs(Family::vegetation).begin();
    // Land on cells 0-5, undecided cells 6-9, vegetation 10-15; the photo's red land runs into
    // cell 8, its green from pixel 40. Prompts on the left read the red plane, on the right the green.
    testing::SAMModelsFixture models({1.2f, 0.2f, 0}, {{-1.0f / 1024, 1.0f / 1024, 0}, {0, 0, 0}});
    // A pond in the land's top-left corner: its water surface is never land.
    const editing::QXSceneAnalysis::Result analysis = testing::analysisOf(16, 16, 64, 64, [&](int64_t x, int64_t y) {
        // The class id is land, but the family and the subtype are water. Going by the id alone
        // would count these 2 × 2 cells, pixels 0 to 7 each way, as land.
        if (x < 2 && y < 2)
            return AnalysisCell{landID, QXSceneFamily::water, 155};
        if (x < 6)
            return AnalysisCell{landID, QXSceneFamily::land, -1};
        if (x >= 10)
            return AnalysisCell{vegetationID, QXSceneFamily::vegetation, -1};
        return AnalysisCell{};
    });
    // Red fills pixels 0 to 35, so it ends with cell 8. Plane 0 scores 1.2 - x / 1024 and plane 1
    // scores 0.2 + x / 1024, which cross at x = 512, the middle. A mean prompt at x = 192, the
    // centre of cells 0 to 5, gives 1.01 for red against 0.39 for green; at 832 it is the reverse.
    const editing::SceneImage proxy = testing::proxyImage(64, 64, [](int64_t x, int64_t) {
        return x < 36 ? kRed : (x >= 40 ? kGreen : kGrey);
    });
    const std::set<int32_t> landIDs = familyClassIDs(Family::land);
    Diagnostics diagnostics;
    const std::optional<ComposedPixels> arbitrated = composedScenePixels(analysis, Family::land, landIDs, proxy, &diagnostics);
    ASSERT_TRUE(arbitrated) << diagnostics.reason;
    const std::vector<std::uint8_t> landSeed = editing::QXSceneAnalysis::classMask(analysis, landIDs);
    // The same seed and proxy without the neighbours' say: composing the land directly gives the
    // mask before cells are given up.
    const std::optional<std::vector<std::uint8_t>> plain = compose(Family::land, landSeed, analysis, proxy, nullptr, false).pixels;
    ASSERT_TRUE(plain);
    // Cell 7 is nearer land (2 against 3) and stays; cell 8 is nearer vegetation and is given up.
    const auto row = [](const std::vector<std::uint8_t>& mask) {
        std::string line;
        for (int64_t x = 0; x < 64; ++x)
            line += mask[std::size_t(20 * 64 + x)] != 0 ? '#' : '.';
        return line;
    };
    // Cells 0 to 7 give 32 pixels. Without arbitration the red runs on through cell 8 to pixel 35,
    // which makes the 36 of the next line.
    EXPECT_EQ(row(arbitrated->pixels), std::string(32, '#') + std::string(32, '.'));
    EXPECT_EQ(row(*plain), std::string(36, '#') + std::string(28, '.'));
    // The pond is cut from both masks, so this does not depend on the arbitration. Column 3
    // crosses it for 8 rows; column 9 lies just to its right.
    for (const std::vector<std::uint8_t>* mask : {&arbitrated->pixels, &*plain}) {
        EXPECT_EQ(testing::columnOf(*mask, 64, 3).substr(0, 10), "........##");
        EXPECT_EQ(testing::columnOf(*mask, 64, 9).substr(0, 10), "##########");
    }
    const SceneArbitration arbitration = sceneArbitration(analysis, proxy);
    // Winners are stored per grid cell, so indices 7, 8 and 15 are columns of the top row.
    EXPECT_EQ(arbitration.winners[7], Family::land);
    EXPECT_EQ(arbitration.winners[8], Family::vegetation);
    EXPECT_EQ(arbitration.winners[15], Family::vegetation);
}

TEST(QXSAMNeighbours, WithoutSAMTheSeedsStandInAndEachKeyIsMadeOnceWhileKept)
{
    testing::TempDir empty;
    resetForTesting();
    useModelsFolder(empty.path());
    const editing::SceneImage proxy = testing::proxyImage(64, 64, [](int64_t, int64_t y) { return y < 32 ? kBlue : kGrey; });
    editing::QXSceneAnalysis::Result analysis = seaBelow(12);
    const std::optional<std::vector<std::uint8_t>> water = cachedWaterPixels(analysis, proxy);
    ASSERT_TRUE(water);
    EXPECT_EQ(testing::columnOf(*water, 64, 0), std::string(48, '.') + std::string(16, '#'));
    EXPECT_FALSE(cachedSkyPixels(analysis, proxy));  // no sky cells

    // The same key answers from the cache whatever the analysis now holds, until two newer keys evict it.
    editing::QXSceneAnalysis::Result changed = seaBelow(4);
    // The key is copied over, but the water now starts at cell row 4. An equal answer must
    // therefore come from the cache.
    changed.key = analysis.key;
    EXPECT_EQ(cachedWaterPixels(changed, proxy), water);
    for (int i = 0; i < 2; ++i)
        cachedWaterPixels(seaBelow(8), proxy);
    // The entry is gone, so the changed analysis is read at last and its water starts at pixel row
    // 16.
    EXPECT_NE(cachedWaterPixels(changed, proxy), water);

    const editing::QXSceneAnalysis::Result skyAbove = testing::analysisOf(16, 16, 64, 64, [](int64_t, int64_t y) {
        return y < 8 ? AnalysisCell{187, QXSceneFamily::sky, -1} : AnalysisCell{};
    });
    const std::optional<std::vector<std::uint8_t>> sky = cachedSkyPixels(skyAbove, proxy);
    ASSERT_TRUE(sky);
    EXPECT_EQ(sky->size(), 64u * 64u);
    EXPECT_EQ(testing::columnOf(*sky, 64, 30).substr(0, 8), std::string(8, '#'));
    EXPECT_EQ(testing::columnOf(*sky, 64, 30).substr(56), std::string(8, '.'));

    // Without SAM no ground family is confirmed: no cell has a winner.
    const SceneArbitration arbitration = sceneArbitration(analysis, proxy);
    EXPECT_EQ(arbitration.gridWidth, 16);
    EXPECT_TRUE(std::all_of(arbitration.winners.begin(), arbitration.winners.end(), [](const auto& w) { return !w; }));
    resetForTesting();
}

TEST(QXSAMNeighbours, UnionOnlyTakesASourceOfTheRightLength)
{
    using Mask = std::optional<std::vector<std::uint8_t>>;
    Mask target = std::vector<std::uint8_t>{0, 255, 0, 0};
    formUnion(std::vector<std::uint8_t>{1, 0, 0}, 2, 2, target);
    EXPECT_EQ(target, (std::vector<std::uint8_t>{0, 255, 0, 0}));
    formUnion(std::nullopt, 2, 2, target);
    EXPECT_EQ(target, (std::vector<std::uint8_t>{0, 255, 0, 0}));
    // A non-zero source value sets 255, so 7 and 1 both become 255, while a zero leaves the
    // target's own 255 in place.
    formUnion(std::vector<std::uint8_t>{7, 0, 0, 1}, 2, 2, target);
    EXPECT_EQ(target, (std::vector<std::uint8_t>{255, 255, 0, 255}));
    Mask absent;
    formUnion(std::vector<std::uint8_t>{7, 0, 0, 1}, 2, 2, absent);
    // An absent target takes over the source as it is: 7 and 1 are not raised to 255 here.
    EXPECT_EQ(absent, (std::vector<std::uint8_t>{7, 0, 0, 1}));
}

// The proxy as the editor holds it: linear light of the given sRGB colours.
editing::ImageHandle editorProxy(const editing::SceneImage& image)
{
    auto proxy = std::make_shared<editing::FloatImage>(int(image.width), int(image.height));
    for (int y = 0; y < proxy->height(); ++y) {
        float* row = proxy->row(y);
        // Colour bytes are scaled to 0 to 1 and then decoded: 230 gives 0.90 and about 0.79 in
        // linear light. Alpha is set to 1 and not read from the image.
        for (int x = 0; x < proxy->width(); ++x)
            for (int c = 0; c < 4; ++c)
                row[4 * x + c] = c == 3 ? 1.0f : editing::srgbDecode(float(image.rgba[std::size_t((y * image.width + x) * 4 + c)]) / 255.0f);
    }
    return proxy;
}

TEST(QXSAMComposition, TheEditorsMaskProducerDeliversTheComposedMaskAndElseTheGridMask)
{
    // QCoro::waitFor runs a Qt event loop until the task ends, which needs an application object.
    testing::ensureApplication();
    const editing::SceneImage image = testing::proxyImage(64, 64, [](int64_t, int64_t y) { return y >= 30 ? kBlue : kGrey; });
    EditorMaskProducerInputs inputs;
    const EditorSegmentationKey key{editing::MaskKind::water, {"sea"}};
    inputs.keys = {key};
    inputs.proxy = editorProxy(image);
    inputs.cachedAnalysis = std::make_shared<const editing::QXSceneAnalysis::Result>(seaBelow(8));
    {
        // The block limits these models to the first half: once the fixture is gone, the same
        // inputs are run again with an empty folder.
        testing::SAMModelsFixture models({0, 0, 0.9f});
        const EditorSegmentationOutput output = QCoro::waitFor(makeSegmentationOutput(inputs));
        ASSERT_TRUE(output.masks.count(key));
        const editing::ImageHandle mask = output.masks.at(key);
        EXPECT_EQ(mask->width(), 64);
        // Rows 29 and 30 lie either side of the photo's edge. The grid's own edge would be at row
        // 32, so a filled row 30 shows the composed mask.
        EXPECT_EQ(mask->row(29)[0], 0.0f);
        EXPECT_GT(mask->row(30)[0], 0.5f);
        EXPECT_EQ(output.outcomes.at(key), EditorSegmentationOutcome::present());
    }
    testing::TempDir empty;
    useModelsFolder(empty.path());
    const EditorSegmentationOutput output = QCoro::waitFor(makeSegmentationOutput(inputs));
    EXPECT_EQ(output.masks.at(key)->width(), 16);  // the analysis grid's mask stands
    EXPECT_EQ(output.outcomes.at(key), EditorSegmentationOutcome::present());
    resetForTesting();
}

}  // namespace
}  // namespace ovelmere
