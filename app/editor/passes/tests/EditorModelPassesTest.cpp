#include "app/editor/passes/EditorModelPasses.h"

#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "EditingCore/ModelPasses/ClassicalTileModels.h"
#include "EditingCore/ModelPasses/MLTileRuntime.h"
#include "app/editor/passes/EditorMLLane.h"
#include "app/editor/passes/EditorMLRuntimes.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "platform/ml/testing/TinyOnnxModels.h"

namespace ovelmere {
namespace {

using editing::ClassicalDenoiseModel;
using editing::ClassicalInpainter;
using editing::NegativeConversionRecipe;

using testing::recordProgressMessages;

// Stops the editor's passes and waits for a run still computing to end, so that none outlives
// its test into the program's exit.
void stopAndLetRunsEnd(FloatingImageEditorModel& model)
{
    model.stopBackgroundWork();
    // The lane is shared by the whole process, so a leftover run would also hold up the next test.
    // The wait turns the event loop, which the run needs in order to finish.
    EXPECT_TRUE(QTest::qWaitFor([] { return !EditorMLLane::shared().isBusy(); }, 60000));
}

bool settledSince(const QSignalSpy& rendered)
{
    // Looks at every recorded signal, not just the last, since renders of other tiers may come
    // after the settle one.
    return std::any_of(rendered.begin(), rendered.end(),
                       [](const QList<QVariant>& args) { return args[0].value<EditorRenderTier>() == EditorRenderTier::settle; });
}

// An editor over an empty models folder (the classical stand-ins, no sharpen) on a new photo.
struct EmptyModelsEditor {
    // The order of the members matters: the runtimes read the folder's path when they are built,
    // and destruction runs backwards, so the editor model goes before the fixture, the runtimes
    // and the folder.
    testing::TempDir models;
    EditorMLRuntimes runtimes{models.path()};
    testing::EditorFixture fixture;
    coreapi::ImageRecord photo;
    std::unique_ptr<FloatingImageEditorModel> model;

    EmptyModelsEditor(const std::string& name, int width, int height, QUndoStack* undo = nullptr)
    {
        // Has to be set before openModel, so that the editor is opened with these runtimes.
        fixture.services.mlRuntimes = &runtimes;
        photo = fixture.photo(name, width, height);
        model = fixture.openModel(photo, undo);
    }
    bool shown() const
    {
        // Blocks for up to 10 seconds while turning the event loop, despite reading like a plain
        // query.
        return QTest::qWaitFor([&] { return !model->displayImage().isNull(); }, 10000);
    }
};

TEST(EditorModelPasses, AnEditorWithAnEmptyModelsFolderHealsDenoisesWithTheStandInAndHasNoSharpen)
{
    QUndoStack undo;
    EmptyModelsEditor editor("wide.jpg", 1200, 800, &undo);
    ASSERT_TRUE(editor.shown());
    EditorMLRuntimes& runtimes = editor.runtimes;
    FloatingImageEditorModel* model = editor.model.get();
    EXPECT_EQ(runtimes.sharpenState(), EditorMLRuntimes::ModelState::unavailable);
    EXPECT_EQ(runtimes.sharpenPass(), nullptr);

    // A stroke of three points: three spots of one new stroke, one undo step. The fixture's smooth
    // gradient gives every point a trustworthy donor, so they are made model spots here for the
    // stand-in inpainter to heal.
    QSignalSpy rendered(model, &FloatingImageEditorModel::previewRendered);
    model->addHealStroke({{0.4, 0.5}, {0.45, 0.5}, {0.5, 0.5}}, 0.02);
    ASSERT_EQ(model->recipe().spots.size(), 3u);
    EXPECT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.undoText(), "Heal");
    auto modelSpots = model->recipe();
    for (editing::HealSpot& spot : modelSpots.spots) {
        EXPECT_EQ(spot.stroke, 1);
        // The engine tag hands the spot to the model heal, and the zero offset removes the donor
        // that the stroke had found.
        spot.engine = model->modelPasses().modelHealEngineTag();
        spot.sourceDX = spot.sourceDY = 0;
    }
    EXPECT_EQ(modelSpots.spots[0].engine, ClassicalInpainter::version() + "-heal-full-feather-v3");
    model->setRecipe(modelSpots, QStringLiteral("Heal"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->modelPasses().healed(MLTier::settle).has_value(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settledSince(rendered); }, 20000));
    // Undenoised, the tier heal is cut from the canonical heal of the full-resolution file.
    ASSERT_TRUE(model->modelPasses().canonicalHealedFull().has_value());
    EXPECT_EQ(model->modelPasses().canonicalHealedFull()->second->width(), 1200);
    // The key holds the spots that were healed, so this shows that the result belongs to the
    // retagged spots and not to the donor spots of the first stroke.
    EXPECT_EQ(model->modelPasses().healed(MLTier::settle)->key.spots, model->recipe().spots);

    // Denoise: the stand-in runs on the settle tier under its own tag, with progress shown.
    const std::vector<QString>& messages = recordProgressMessages(*model);
    auto recipe = model->recipe();
    recipe.denoiseAmount = 60;
    // There is no sharpen model here, so this amount has no pass to run; the denoise must still
    // complete with it set.
    recipe.sharpenAmount = 40;
    model->setRecipe(recipe, QStringLiteral("Denoise"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->modelPasses().denoised(MLTier::settle).has_value(); }, 60000));
    // std::get throws unless the key is of the source kind, so this line also checks that the
    // denoise ran on the source itself and not on a healed image.
    const auto& key = std::get<EditorDenoiseSourceKey>(model->modelPasses().denoised(MLTier::settle)->key);
    EXPECT_EQ(key.modelVersion, ClassicalDenoiseModel::version());
    EXPECT_EQ(key.generation, model->sourceGeneration());
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::find(messages.begin(), messages.end(), "Denoising complete.") != messages.end(); }, 20000));
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Denoising the full image — this takes a moment…"), messages.end());
    // The heal runs again on the denoised blend, so its key now carries that base.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->modelPasses().healed(MLTier::settle)->key.denoisedBase.has_value(); }, 20000));
    stopAndLetRunsEnd(*model);
}

TEST(EditorModelPasses, WhileTheHealToolIsInUseBakesReuseTheDecodedFullSource)
{
    EmptyModelsEditor editor("heal.jpg", 800, 600);
    ASSERT_TRUE(editor.shown());
    const coreapi::ImageRecord& photo = editor.photo;
    FloatingImageEditorModel* model = editor.model.get();
    // Zero until a canonical heal exists; after that, the number of spots in the latest one, which
    // lets the waits below tell one bake from the next.
    const auto bakedSpots = [&]() -> std::size_t {
        const auto& full = model->modelPasses().canonicalHealedFull();
        return full ? full->first.size() : 0;
    };
    model->toggleHealTool();
    model->addHealStroke({{0.3, 0.4}}, 0.02);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bakedSpots() == 1; }, 30000));
    const editing::ImageHandle kept = model->modelPasses().healBakeFullSource();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->width(), 800);
    // With the file gone, the next stroke still bakes: from the source kept in memory.
    std::filesystem::rename(photo.filePath, photo.filePath + ".away");
    model->addHealStroke({{0.6, 0.4}}, 0.02);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bakedSpots() == 2; }, 30000));
    // The same handle as before, not just an equal image: the second bake caused no new decode.
    EXPECT_EQ(model->modelPasses().healBakeFullSource(), kept);
    model->toggleHealTool();  // leaving the tool lets the source go
    EXPECT_EQ(model->modelPasses().healBakeFullSource(), nullptr);
    std::filesystem::rename(photo.filePath + ".away", photo.filePath);
    stopAndLetRunsEnd(*model);
}

TEST(EditorModelPasses, NoFullDenoisePassStartsWhileTheHealToolIsInUse)
{
    EmptyModelsEditor editor("defer.jpg", 600, 400);
    ASSERT_TRUE(editor.shown());
    // Without this wait, the check below that no denoise is running could pass merely because the
    // model had not loaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.runtimes.denoiseState() == EditorMLRuntimes::ModelState::ready; }, 20000));
    FloatingImageEditorModel& model = *editor.model;
    model.toggleHealTool();
    auto recipe = model.recipe();
    recipe.denoiseAmount = 50;
    model.setRecipe(recipe, QStringLiteral("Denoise"));
    // Read straight after setRecipe, with no event loop turn. The flag shows that a pass was
    // wanted and held back, which the absence of a run alone would not prove.
    EXPECT_TRUE(model.modelPasses().denoiseDeferredForHealTool());
    EXPECT_FALSE(model.modelPasses().isDenoiseRunning(MLTier::proxy));
    // Leaving the tool renders again, and the held-back pass runs.
    model.toggleHealTool();
    EXPECT_FALSE(model.modelPasses().denoiseDeferredForHealTool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.modelPasses().denoised(MLTier::proxy).has_value(); }, 60000));
    stopAndLetRunsEnd(model);
}

TEST(EditorModelPasses, ASharpenModelSharpensTheSettleSourceUnderTheEffectiveDenoise)
{
    testing::TempDir models;
    testing::writeImageTileModel(models / "NAFNet.onnx", 512, 0.05f);
    EditorMLRuntimes runtimes(models.path());
    testing::EditorFixture fixture;
    fixture.services.mlRuntimes = &runtimes;
    auto model = fixture.openModel(fixture.photo("sharp.jpg", 700, 500));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtimes.sharpenState() == EditorMLRuntimes::ModelState::ready; }, 20000));
    const std::vector<QString>& messages = recordProgressMessages(*model);
    auto recipe = model->recipe();
    recipe.sharpenAmount = 50;
    // Set to false so that the `true` expected in the key cannot have come from the recipe.
    recipe.denoiseChromaOnly = false;
    model->setRecipe(recipe, QStringLiteral("Sharpen"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->modelPasses().sharpened(MLTier::settle).has_value(); }, 30000));
    // No denoise applies, so the key records (0, true) whatever the chroma setting.
    EXPECT_EQ(model->modelPasses().sharpened(MLTier::settle)->key, (EditorSharpenKey{{}, 0.0, true}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::find(messages.begin(), messages.end(), "Sharpening complete.") != messages.end(); }, 20000));
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Sharpening the full image…"), messages.end());
    stopAndLetRunsEnd(*model);
}

TEST(EditorModelPasses, HealFirstOrderRefreshesTheDenoiseLocallyWhenSpotsAreAdded)
{
    // Large enough (63 tiles at the settle tier) for a corner spot to stay below the full-pass
    // share; a fast identity model of the real shape stands in for the denoise model.
    testing::TempDir models;
    testing::writeImageTileModel(models / "SCUNet.onnx", 512, 0.0f);
    EditorMLRuntimes runtimes(models.path());
    runtimes.setDenoiseReadyDelay(std::chrono::milliseconds(0));
    testing::EditorFixture fixture;
    fixture.services.mlRuntimes = &runtimes;
    auto model = fixture.openModel(fixture.photo("later.jpg", 4000, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtimes.denoiseState() == EditorMLRuntimes::ModelState::ready; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->displayImage().isNull(); }, 10000));
    const std::vector<QString>& messages = recordProgressMessages(*model);
    auto recipe = model->recipe();
    recipe.denoiseAmount = 50;
    recipe.denoiseModelVersion = editing::MLTileRuntime::denoiseModelVersion();  // heal first
    model->setRecipe(recipe, QStringLiteral("Denoise"));
    model->addHealStroke({{0.2, 0.3}}, 0.01);
    // Gives no value both when nothing is denoised and when the entry is keyed by the source, so
    // the waits below cannot end on a denoise of the unhealed image.
    const auto denoisedSpots = [&]() -> std::optional<std::size_t> {
        const auto& entry = model->modelPasses().denoised(MLTier::settle);
        const auto* healed = entry ? std::get_if<EditorDenoiseHealedKey>(&entry->key) : nullptr;
        return healed ? std::optional(healed->spots.size()) : std::nullopt;
    };
    // The first result has to be in place before the second stroke, as a local refresh needs an
    // earlier denoise to update.
    ASSERT_TRUE(QTest::qWaitFor([&] { return denoisedSpots() == 1u; }, 60000));
    model->addHealStroke({{0.04, 0.05}}, 0.004);
    ASSERT_TRUE(QTest::qWaitFor([&] { return denoisedSpots() == 2u; }, 60000));
    // A full pass would bring the count to 2 as well; this message is what shows that the local
    // path was taken.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Refreshing denoise after the healing repair…"), messages.end());
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::find(messages.begin(), messages.end(), "Denoise refreshed.") != messages.end(); },
                                20000));
    EXPECT_FALSE(model->modelPasses().localFailure(MLTier::settle).has_value());
    stopAndLetRunsEnd(*model);
}

TEST(EditorLoupe, TheTileIsASquareOfAtMost512AroundTheCentreInsideTheSource)
{
    struct Case {
        int64_t width, height;
        editing::PointD centre;
        editing::RectD tile;
    };
    // The side is the smallest of 512, width and height, and the origin is the centre minus half
    // the side, kept inside the source. In 6000 × 4000 the middle gives 3000 − 256 = 2744 and 2000
    // − 256 = 1744, while centre (1, 1) stops at 6000 − 512 = 5488 and 4000 − 512 = 3488. A 300 ×
    // 2000 source gives a side of 300 and y = 1000 − 150 = 850.
    for (const Case& c : {Case{6000, 4000, {0.5, 0.5}, {2744, 1744, 512, 512}}, Case{6000, 4000, {1, 1}, {5488, 3488, 512, 512}},
                          Case{6000, 4000, {0, 0}, {0, 0, 512, 512}}, Case{300, 2000, {0.5, 0.5}, {0, 850, 300, 300}},
                          Case{300, 200, {1, 0}, {100, 0, 200, 200}}})
        EXPECT_EQ(FloatingImageEditorModel::loupeTileRect(c.width, c.height, c.centre), c.tile) << c.width << "×" << c.height;
}

// An editor over tiny denoise and sharpen models of the real tile shape, with the detail tool open.
struct LoupeFixture {
    testing::TempDir models;
    std::unique_ptr<EditorMLRuntimes> runtimes;
    testing::EditorFixture fixture;
    std::unique_ptr<FloatingImageEditorModel> model;
    // Counts published loupe tiles; renderAfter compares it before and after a change.
    int rendered = 0;

    explicit LoupeFixture(int width = 900, int height = 700)
    {
        testing::writeImageTileModel(models / "SCUNet.onnx", 512, 0.02f);
        testing::writeImageTileModel(models / "NAFNet.onnx", 512, 0.05f);
        runtimes = std::make_unique<EditorMLRuntimes>(models.path());
        runtimes->setDenoiseReadyDelay(std::chrono::milliseconds(0));
        fixture.services.mlRuntimes = runtimes.get();
        model = fixture.openModel(fixture.photo("loupe.jpg", width, height));
        QObject::connect(model.get(), &FloatingImageEditorModel::loupeImageChanged, [this] { ++rendered; });
    }
    bool modelsReady() const
    {
        return runtimes->denoiseState() == EditorMLRuntimes::ModelState::ready &&
               runtimes->sharpenState() == EditorMLRuntimes::ModelState::ready;
    }
    // Waits for one more published loupe tile and for the operation to be over.
    bool renderAfter(const std::function<void()>& change)
    {
        // Taken before the change, so that a tile published inside the call itself still counts.
        const int before = rendered;
        change();
        return QTest::qWaitFor([&] { return rendered > before && !model->loupeModelRunning(); }, 30000);
    }
    void edit(const std::function<void(editing::NegativeConversionRecipe&)>& change)
    {
        auto recipe = model->recipe();
        change(recipe);
        model->setRecipeValue(recipe);
    }
};

TEST(EditorLoupe, ModelOutputsAreCachedByTileAndReusedForEditsThatDoNotFeedThem)
{
    LoupeFixture loupe;
    ASSERT_TRUE(QTest::qWaitFor([&] { return loupe.modelsReady(); }, 20000));
    FloatingImageEditorModel& model = *loupe.model;
    loupe.edit([](auto& r) {
        r.denoiseAmount = 40;
        r.denoiseChromaOnly = false;
        r.sharpenAmount = 30;
    });
    const std::vector<QString>& messages = recordProgressMessages(model);
    ASSERT_TRUE(loupe.renderAfter([&] { model.toggleDetailTool(); }));
    EXPECT_EQ(model.loupeImage().size(), QSize(512, 512));
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Detail preview ready."), messages.end());
    // The photo is 900 × 700 and the loupe is centred, so the tile starts at (900 − 512) / 2 = 194
    // and (700 − 512) / 2 = 94.
    const LoupeTileKey tile{{194, 94, 512, 512}, loupe.runtimes->denoisePass()->modelVersion()};
    ASSERT_TRUE(model.loupeDenoisedTile() && model.loupeSharpenedTile());
    EXPECT_EQ(model.loupeDenoisedTile()->first, tile);
    EXPECT_EQ(model.loupeSharpenedTile()->first, (LoupeSharpenKey{tile, 40, false}));
    // Kept for comparison by identity: an equal handle later means that the cached output was
    // reused, a different one that the model ran again.
    const editing::RasterHandle denoised = model.loupeDenoisedTile()->second;
    const editing::RasterHandle sharpened = model.loupeSharpenedTile()->second;

    // Exposure feeds neither model: both outputs are blended and rendered again as they are.
    ASSERT_TRUE(loupe.renderAfter([&] { loupe.edit([](auto& r) { r.exposure = 0.5; }); }));
    EXPECT_EQ(model.loupeDenoisedTile()->second, denoised);
    EXPECT_EQ(model.loupeSharpenedTile()->second, sharpened);
    // The denoise amount feeds the sharpen model only.
    ASSERT_TRUE(loupe.renderAfter([&] { loupe.edit([](auto& r) { r.denoiseAmount = 60; }); }));
    EXPECT_EQ(model.loupeDenoisedTile()->second, denoised);
    EXPECT_NE(model.loupeSharpenedTile()->second, sharpened);
    // The amount is part of the sharpen key but not of the tile key, which is why the denoised
    // tile survived the edit and this one did not.
    EXPECT_EQ(model.loupeSharpenedTile()->first, (LoupeSharpenKey{tile, 60, false}));
    // Moving the tile by a pixel runs both again.
    ASSERT_TRUE(loupe.renderAfter([&] { model.setLoupeCenter({0.5 + 1.0 / 900, 0.5}); }));
    // The new centre is 450 + 1 = 451 pixels across, and 451 − 256 = 195; the vertical start is
    // unchanged.
    EXPECT_EQ(model.loupeDenoisedTile()->first.rect, (editing::RectD{195, 94, 512, 512}));
    EXPECT_NE(model.loupeDenoisedTile()->second, denoised);
    // Sharpen without denoise is keyed (0, chroma only) whatever the recipe's chroma setting.
    ASSERT_TRUE(loupe.renderAfter([&] { loupe.edit([](auto& r) { r.denoiseAmount = 0; }); }));
    // The tile part still carries the denoise model's version, although no denoise applies.
    EXPECT_EQ(model.loupeSharpenedTile()->first, (LoupeSharpenKey{{{195, 94, 512, 512}, tile.modelVersion}, 0, true}));

    // Leaving by another tool sets the denoise settings back to those the tool opened with.
    model.setActiveTool(EditorTool::heal);
    // The amount when the tool opened; the later 60 and 0 were set while it was open and are
    // undone.
    EXPECT_EQ(model.recipe().denoiseAmount, 40);
    EXPECT_EQ(model.loupeFullSource(), nullptr);
    EXPECT_FALSE(model.loupeImage().isNull());  // the last tile and the caches stay
    EXPECT_TRUE(model.loupeDenoisedTile().has_value());
    // Closing it keeping the settings leaves the raised amount in the recipe.
    ASSERT_TRUE(loupe.renderAfter([&] { model.toggleDetailTool(); }));
    loupe.edit([](auto& r) { r.denoiseAmount = 75; });
    // Unlike the change of tool above, this way out skips the reset, so the recipe holds 75 and
    // not 40.
    model.closeDetailToolKeepingSettings();
    EXPECT_EQ(model.activeTool(), std::nullopt);
    EXPECT_EQ(model.recipe().denoiseAmount, 75);
    stopAndLetRunsEnd(model);
}

TEST(EditorLoupe, WithoutAnyModelAmountTheTileGoesStraightToTheRender)
{
    LoupeFixture loupe(300, 800);
    // Both models are ready first, so the missing model runs below follow from the zero amounts
    // and not from models still loading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loupe.modelsReady(); }, 20000));
    FloatingImageEditorModel& model = *loupe.model;
    // Connected before the tool opens: a count of zero shows that the running state never changed,
    // where reading it afterwards would show only that nothing runs now.
    QSignalSpy running(&model, &FloatingImageEditorModel::loupeModelRunningChanged);
    ASSERT_TRUE(loupe.renderAfter([&] { model.toggleDetailTool(); }));
    EXPECT_EQ(running.count(), 0);
    EXPECT_FALSE(model.loupeDenoisedTile().has_value());
    EXPECT_FALSE(model.loupeSharpenedTile().has_value());
    EXPECT_EQ(model.loupeImage().size(), QSize(300, 300));  // as wide as the narrow photo
    // The quarter turn stays in the tile's render; the canvas crop and straighten do not apply.
    ASSERT_TRUE(loupe.renderAfter([&] { loupe.edit([](auto& r) { r.rotationDegrees = 90; r.straightenDegrees = 10; }); }));
    // A quarter turn leaves a square's size alone, so the unchanged 300 × 300 is evidence that the
    // 10° straighten and its crop were left out.
    EXPECT_EQ(model.loupeImage().size(), QSize(300, 300));
    stopAndLetRunsEnd(model);
}

TEST(EditorLoupe, AFailedDecodeIsReportedOnceAndTheNextRequestLoadsAgain)
{
    EmptyModelsEditor editor("gone.jpg", 400, 300);
    ASSERT_TRUE(editor.shown());
    const coreapi::ImageRecord& photo = editor.photo;
    FloatingImageEditorModel* model = editor.model.get();
    // Moved away after the preview is shown and before the tool opens, so the failure falls on the
    // full-resolution load.
    std::filesystem::rename(photo.filePath, photo.filePath + ".away");
    const std::vector<QString>& messages = recordProgressMessages(*model);
    model->toggleDetailTool();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Counts to exactly one, so a message repeated by the time of the check would keep the
            // wait from succeeding.
            return std::count(messages.begin(), messages.end(), "The full-resolution detail sample could not be prepared.") == 1;
        },
        60000)) << "shown: " << QStringList(messages.begin(), messages.end()).join(" | ").toStdString()
                << "; full source " << (model->loupeFullSource() ? "loaded" : "none");
    EXPECT_EQ(model->loupeFullSource(), nullptr);
    EXPECT_TRUE(model->loupeImage().isNull());
    // The file is back: the next render request starts a new load, which succeeds.
    std::filesystem::rename(photo.filePath + ".away", photo.filePath);
    // Asks for a render at the middle of the photo; no other edit or tool change is needed to
    // start the new load.
    model->setLoupeCenter({0.5, 0.5});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->loupeImage().isNull(); }, 60000));
    // Still one after the successful load: the retry reported no second failure.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "The full-resolution detail sample could not be prepared."), 1);
    stopAndLetRunsEnd(*model);
}

TEST(EditorDisplayTransform, NormalisesTheTurnClampsTheAngleAndDropsUnusableCrops)
{
    struct Case {
        // The first three fields go into the recipe, the other four are what the transform must
        // report for a 1200 × 800 source.
        int64_t rotation;
        double straighten;
        std::optional<editing::StoredRect> crop;
        int degrees;
        double angle;
        editing::SizeD turned;
        editing::SizeD bounding;
    };
    const editing::SizeD wide{1200, 800}, tall{800, 1200};
    // A turn is brought into 0–359, so −90 becomes 270 and 450 becomes 90; 45 is kept but does not
    // swap the sides. The angle is clamped to ±45. The bounding box is w·cos + h·sin by w·sin +
    // h·cos: 800 × 1200 at 10° is 787.846 + 208.378 = 996.224 wide. The last two crops, one only
    // 0.01 wide and one starting beyond the right edge, must be ignored.
    for (const Case& c : {Case{90, 10, std::nullopt, 90, 10, tall, {996.224, 1320.688}}, Case{-90, 0, std::nullopt, 270, 0, tall, tall},
                          Case{450, 0, std::nullopt, 90, 0, tall, tall}, Case{45, 0, std::nullopt, 45, 0, wide, wide},
                          Case{0, 60, std::nullopt, 0, 45, wide, {1414.214, 1414.214}},
                          Case{0, -50, std::nullopt, 0, -45, wide, {1414.214, 1414.214}},
                          Case{0, 0, editing::StoredRect{0.2, 0.2, 0.01, 0.5}, 0, 0, wide, wide},
                          Case{0, 0, editing::StoredRect{1.5, 0.2, 0.3, 0.3}, 0, 0, wide, wide}}) {
        SCOPED_TRACE(c.rotation);
        NegativeConversionRecipe recipe;
        recipe.rotationDegrees = c.rotation;
        recipe.straightenDegrees = c.straighten;
        recipe.cropRect = c.crop;
        const std::optional<EditorDisplayTransform> transform = displayTransform(recipe, 1200, 800);
        ASSERT_TRUE(transform);
        EXPECT_EQ(transform->degrees, c.degrees);
        EXPECT_EQ(transform->straighten, c.angle);
        EXPECT_EQ(transform->turnedSize, c.turned);
        // The expected sizes are written with three decimals, so an exact comparison would fail.
        EXPECT_NEAR(transform->boundingSize.width, c.bounding.width, 1e-3);
        EXPECT_NEAR(transform->boundingSize.height, c.bounding.height, 1e-3);
        if (c.angle == 0)  // no usable crop and no straighten: the whole frame, exactly
            EXPECT_EQ(transform->crop, (editing::RectD{0, 0, 1, 1}));
        else
            EXPECT_LT(transform->crop.width, 1);  // fitted inside the turned image
    }
    // No preview source: no transform, and the model's conversions give nothing.
    testing::EditorFixture fixture;
    // Built directly and not through openModel, and queried at once, so no preview source is there
    // yet.
    FloatingImageEditorModel unloaded(fixture.photo("a.jpg"), fixture.services);
    EXPECT_EQ(unloaded.currentDisplayTransform(), std::nullopt);
    EXPECT_EQ(unloaded.sourceUnitPoint({0.5, 0.5}), std::nullopt);
}

TEST(EditorCacheKeys, SpotOrderMattersAndTheEffectiveDenoiseIsWhatASharpenKeyHolds)
{
    editing::HealSpot a, b;
    a.x = 0.2;
    b.x = 0.7;
    EXPECT_NE(EditorDenoiseCacheKey(EditorDenoiseHealedKey{{a, b}}), EditorDenoiseCacheKey(EditorDenoiseHealedKey{{b, a}}));
    EXPECT_NE((EditorHealCacheKey{{a, b}, std::nullopt}), (EditorHealCacheKey{{b, a}, std::nullopt}));
    // The equal pair guards the unequal ones: a comparison that found every pair different would
    // fail here.
    EXPECT_EQ((EditorSharpenKey{{a}, 0, true}), (EditorSharpenKey{{a}, 0, true}));
    EXPECT_NE((EditorSharpenKey{{a}, 0, true}), (EditorSharpenKey{{a}, 0, false}));
    EXPECT_NE(EditorDenoiseCacheKey(EditorDenoiseSourceKey{1, "a", 10, 10}), EditorDenoiseCacheKey(EditorDenoiseSourceKey{1, "b", 10, 10}));
}

// One window's passes over their own engine, coordinator and lane.
struct PassesFixture {
    // The passes hold on to the engine, progress, runtimes and lane, so they are declared last and
    // destroyed first. The lane belongs to the fixture, not to the process, which lets a test
    // occupy it to keep a run waiting.
    testing::TempDir models;
    std::unique_ptr<EditorMLRuntimes> runtimes;
    editing::ConversionEngine engine{true};
    EditorProgressCoordinator progress;
    EditorMLLane lane;
    std::unique_ptr<EditorModelPasses> passes;

    PassesFixture()
    {
        testing::ensureApplication();
        testing::writeImageTileModel(models / "SCUNet.onnx", 512, 0.0f);
        runtimes = std::make_unique<EditorMLRuntimes>(models.path());
        runtimes->setDenoiseReadyDelay(std::chrono::milliseconds(0));
        // Called by hand, as there is no editor model here to ask for the load.
        runtimes->loadIfNeeded();
        passes = std::make_unique<EditorModelPasses>(engine, progress, *runtimes, lane);
    }
    // A run still computing on the lane must not outlive the passes it reports to.
    ~PassesFixture() { EXPECT_TRUE(QTest::qWaitFor([this] { return !lane.isBusy(); }, 60000)); }
    EditorModelPasses::Source render(editing::ImageHandle source, const NegativeConversionRecipe& recipe, bool displayShown)
    {
        // Turns the event loop until the task is done, so other runs can progress or land during
        // the call.
        return QCoro::waitFor(passes->renderSource(std::move(source), MLTier::settle, recipe, 1, false, displayShown));
    }
};

// The engine tag is stored as given. Tests that pass "x" need a spot just to compare or to fill a
// key; those that want a real heal pass modelHealEngineTag.
editing::HealSpot modelSpot(double x, double y, int64_t stroke, const std::string& engine)
{
    editing::HealSpot spot;
    spot.x = x;
    spot.y = y;
    spot.radius = 0.004;
    spot.stroke = stroke;
    spot.engine = engine;
    return spot;
}

TEST(EditorModelPasses, UntilSomethingIsShownTheHealIsNotAwaitedButBakedAndRenderedOnLanding)
{
    PassesFixture f;
    testing::EditorFixture files;
    const coreapi::ImageRecord photo = files.photo("first.jpg", 700, 500);
    // The canonical heal is baked from this file, while the render below works on the in-memory
    // image of the same size.
    f.passes->setEditedFile(photo.filePath);
    const auto source = std::make_shared<const editing::FloatImage>(700, 500, editing::Rgba{0.4f, 0.4f, 0.4f, 1});
    NegativeConversionRecipe recipe;
    recipe.spots = {modelSpot(0.5, 0.5, 1, f.passes->modelHealEngineTag())};
    // Connected before the render, because the bake may land while render is still turning the
    // event loop.
    QSignalSpy landed(f.passes.get(), &EditorModelPasses::resultLanded);
    const EditorModelPasses::Source first = f.render(source, recipe, false);
    EXPECT_FALSE(first.healApplied);
    // Compares handles: the very image passed in comes back, not a copy.
    EXPECT_EQ(first.image, source);  // shown at once, unhealed
    ASSERT_TRUE(QTest::qWaitFor([&] { return landed.count() > 0; }, 30000));
    ASSERT_TRUE(f.passes->canonicalHealedFull().has_value());
    EXPECT_EQ(f.passes->canonicalHealedFull()->first, recipe.spots);
}

TEST(EditorModelPasses, HealFirstHoldsTheDisplayWhileALocalizedRefreshRuns)
{
    PassesFixture f;
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.runtimes->denoiseState() == EditorMLRuntimes::ModelState::ready; }, 20000));
    // Several 512-pixel tiles in each direction, so a spot in the corner touches a small part of
    // them.
    const auto source = std::make_shared<const editing::FloatImage>(2000, 1500, editing::Rgba{0.3f, 0.35f, 0.4f, 1});
    NegativeConversionRecipe recipe;
    recipe.denoiseAmount = 50;
    recipe.denoiseModelVersion = editing::MLTileRuntime::denoiseModelVersion();  // heal first
    const std::string tag = f.passes->modelHealEngineTag();
    recipe.spots = {modelSpot(0.5, 0.5, 1, tag)};
    // Nothing denoised yet: a full run starts and the healed image is shown meanwhile.
    const EditorModelPasses::Source full = f.render(source, recipe, true);
    EXPECT_FALSE(full.holdDisplay);
    // With displayShown true the heal is part of the first answer, in contrast to the test above.
    EXPECT_TRUE(full.healApplied);
    // The full result must land before the second spot is added; without it there would be nothing
    // to refresh locally and another full run would start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.passes->denoised(MLTier::settle).has_value(); }, 60000));
    // A spot added in a corner: only its tiles are refreshed, and the display waits for them.
    recipe.spots.push_back(modelSpot(0.05, 0.05, 2, tag));
    const EditorModelPasses::Source refreshing = f.render(source, recipe, true);
    EXPECT_TRUE(refreshing.holdDisplay);
    EXPECT_TRUE(f.passes->isDenoiseRunning(MLTier::settle));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.passes->isDenoiseRunning(MLTier::settle); }, 60000));
    EXPECT_EQ(std::get<EditorDenoiseHealedKey>(f.passes->denoised(MLTier::settle)->key).spots, recipe.spots);
    const EditorModelPasses::Source landedSource = f.render(source, recipe, true);
    EXPECT_FALSE(landedSource.holdDisplay);
    // Ends what the last render may have started, so that the fixture's destructor does not wait
    // for it to complete.
    f.passes->cancelAll();
}

TEST(EditorModelPasses, StageOrderFollowsTheRecipesDenoiseVersion)
{
    // A recipe with no recorded version counts as denoise first; of the two recorded ones, the
    // plain model version without the denoise-first mark means heal first.
    EXPECT_TRUE(EditorModelPasses::isDenoiseFirst(std::nullopt));
    EXPECT_TRUE(EditorModelPasses::isDenoiseFirst(std::string("x-denoise-first-v1")));
    EXPECT_FALSE(EditorModelPasses::isDenoiseFirst(std::string("scunet-color-real-psnr-fp16-512ov64-coreml-1")));
}


// Closing the window stops a canonical heal bake still waiting for the lane, and its
// full-resolution results go with it.
TEST(EditorModelPasses, ClosingStopsAWaitingHealBakeAndDropsTheFullResolutionResults)
{
    PassesFixture f;
    testing::EditorFixture files;
    const coreapi::ImageRecord photo = files.photo("first.jpg", 700, 500);
    f.passes->setEditedFile(photo.filePath);
    const std::vector<editing::HealSpot> spots{modelSpot(0.5, 0.5, 1, f.passes->modelHealEngineTag())};
    // Gives the close a full-resolution result to drop. Its spot differs from the one requested
    // below, so it cannot answer that request and a bake is needed.
    f.passes->rememberCanonicalHeal({modelSpot(0.2, 0.2, 1, "x")},
                                    std::make_shared<const editing::FloatImage>(700, 500, editing::Rgba{0, 0, 0, 1}));
    QSignalSpy landed(f.passes.get(), &EditorModelPasses::resultLanded);
    // The test takes the lane itself, which keeps the bake in the queue until the close.
    EditorMLLaneHold other = QCoro::waitFor(f.lane.acquire());
    // The task starts at once and is kept, so that its outcome can be read after the close.
    auto waiting = f.passes->canonicalHealedImage(spots);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.lane.waiterCount() == 1; }, 30000)) << "the bake waits for the lane";
    f.passes->stopForClose();
    EXPECT_FALSE(f.passes->canonicalHealedFull().has_value());
    EXPECT_FALSE(f.passes->healBakeFullSource());
    EXPECT_EQ(QCoro::waitFor(std::move(waiting)), std::nullopt) << "whoever waited for the bake hears it ended";
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.lane.waiterCount() == 0; }, 5000)) << "it gave up its place";
    // Released only once the queue is empty; a bake still queued would take the lane now and fail
    // the next check.
    other.release();
    EXPECT_FALSE(f.lane.isBusy()) << "no bake takes the lane after the close";
    EXPECT_EQ(landed.count(), 0);
    EXPECT_FALSE(f.passes->canonicalHealedFull().has_value());
}

// A settle denoise shows its message from its start, also while another run holds the lane; its
// fraction is observable while it runs; and a result for a source or spots the editor has left
// behind meanwhile is not published.
TEST(EditorModelPasses, ADenoiseReportsFromItsStartAndPublishesOnlyWhatIsStillCurrent)
{
    PassesFixture f;
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.runtimes->denoisePass() != nullptr; }, 20000));
    const std::string version = f.runtimes->denoisePass()->modelVersion();
    const auto source = std::make_shared<const editing::FloatImage>(1100, 700, editing::Rgba{0.4f, 0.4f, 0.4f, 1});
    int64_t generation = 1;
    std::vector<editing::HealSpot> spots;
    // The passes ask through these callbacks when a result lands, not just when a run starts, so
    // changing the local variables below acts like an edit made during the run.
    f.passes->setCurrentSourceGeneration([&] { return generation; });
    f.passes->setCurrentSpots([&] { return spots; });
    std::vector<std::optional<double>> fractions;
    QObject::connect(f.passes.get(), &EditorModelPasses::denoisePassProgressChanged, f.passes.get(),
                     [&] { fractions.push_back(f.passes->denoisePassProgress()); });

    // With the lane taken, the run cannot begin to compute, so the message checked below must come
    // from the start of the request.
    EditorMLLaneHold other = QCoro::waitFor(f.lane.acquire());
    ASSERT_TRUE(f.passes->startDenoise(MLTier::settle, source, EditorDenoiseSourceKey{1, version, 1100, 700}));
    // The message may be shown at once or a little later; the wait is entered only in the second
    // case.
    ASSERT_TRUE(f.progress.presentation().has_value() ||
                QTest::qWaitFor([&] { return f.progress.presentation().has_value(); }, 5000));
    EXPECT_EQ(f.progress.presentation()->message, QStringLiteral("Denoising the full image — this takes a moment…"));
    generation = 2;  // the editor's source changed while the run waited
    other.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.passes->isDenoiseRunning(MLTier::settle); }, 60000));
    EXPECT_FALSE(f.passes->denoised(MLTier::settle).has_value()) << "a denoise of the old source is dropped";
    ASSERT_FALSE(fractions.empty());
    // The outdated run still computes and reports progress; it is its result that is discarded.
    EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(), [](const auto& v) { return v && *v > 0 && *v <= 1; }));
    EXPECT_FALSE(fractions.back().has_value()) << "no fraction once the run ended";

    // The same request under generation 2 is published, which shows that the generation was the
    // reason for the drop above.
    ASSERT_TRUE(f.passes->startDenoise(MLTier::settle, source, EditorDenoiseSourceKey{2, version, 1100, 700}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.passes->denoised(MLTier::settle).has_value(); }, 60000));

    // A healed denoise for spots the recipe no longer holds is dropped too.
    editing::HealSpot spot = modelSpot(0.5, 0.5, 1, "x");
    // The current spot list is still empty, so this key with one spot does not match it.
    ASSERT_TRUE(f.passes->startDenoise(MLTier::proxy, source, EditorDenoiseHealedKey{{spot}}));
    // Waits for the end of the run, so the missing result is a drop and not just a late one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.passes->isDenoiseRunning(MLTier::proxy); }, 60000));
    EXPECT_FALSE(f.passes->denoised(MLTier::proxy).has_value());
}

// A settle sharpen reports its fraction while it runs; a result for spots the recipe has left
// meanwhile is dropped without a render, and one the recipe still calls for is published.
TEST(EditorModelPasses, ASharpenLandingForAKeyTheRecipeNoLongerCallsForIsDropped)
{
    testing::ensureApplication();
    testing::TempDir models;
    testing::writeImageTileModel(models / "NAFNet.onnx", 512, 0.05f);
    EditorMLRuntimes runtimes(models.path());
    runtimes.loadIfNeeded();
    editing::ConversionEngine engine{true};
    EditorProgressCoordinator progress;
    EditorMLLane lane;
    // Declared after everything it refers to, so it is destroyed before the lane, runtimes,
    // progress and engine.
    EditorModelPasses passes(engine, progress, runtimes, lane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtimes.sharpenPass() != nullptr; }, 20000));
    NegativeConversionRecipe recipe;
    recipe.sharpenAmount = 50;
    // Returns the local recipe by reference, so the passes see each later change to it without
    // being told.
    passes.setCurrentRecipe([&]() -> const NegativeConversionRecipe& { return recipe; });
    std::vector<std::optional<double>> fractions;
    QObject::connect(&passes, &EditorModelPasses::sharpenPassProgressChanged, &passes,
                     [&] { fractions.push_back(passes.sharpenPassProgress()); });
    QSignalSpy landed(&passes, &EditorModelPasses::resultLanded);
    const auto source = std::make_shared<const editing::FloatImage>(1100, 700, editing::Rgba{0.4f, 0.4f, 0.4f, 1});
    // A run has ended when the last reported fraction is empty; the list must not be empty itself,
    // or this would hold before the run had reported at all.
    const auto ended = [&] { return !fractions.empty() && !fractions.back().has_value(); };

    EditorMLLaneHold other = QCoro::waitFor(lane.acquire());
    // The key is worked out now, while the recipe has no spots; the stroke on the next line makes
    // it outdated.
    passes.startSharpen(MLTier::settle, source, *passes.currentSharpenKey());
    recipe.spots = {modelSpot(0.5, 0.5, 1, "x")};  // a heal stroke while the run waited
    other.release();
    ASSERT_TRUE(QTest::qWaitFor(ended, 60000));
    EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(), [](const auto& v) { return v && *v > 0 && *v <= 1; }));
    EXPECT_FALSE(passes.sharpened(MLTier::settle).has_value()) << "a sharpen of the old spots is dropped";
    EXPECT_EQ(landed.count(), 0) << "and asks for no render";

    // Without the clear, `ended` would still be true from the first run and the next wait would
    // return at once.
    fractions.clear();
    passes.startSharpen(MLTier::settle, source, *passes.currentSharpenKey());
    ASSERT_TRUE(QTest::qWaitFor(ended, 60000));
    ASSERT_TRUE(passes.sharpened(MLTier::settle).has_value());
    EXPECT_EQ(passes.sharpened(MLTier::settle)->key.spots, recipe.spots);
    // One signal for two runs: the dropped result added none.
    EXPECT_EQ(landed.count(), 1);
    // The lane and the passes are locals here, so a run still computing must end before they go.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lane.isBusy(); }, 60000));
}


}  // namespace
}  // namespace ovelmere
