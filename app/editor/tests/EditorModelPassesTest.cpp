/*
 * Runs the heal, denoise and sharpen passes behind a real editor model and checks what they leave
 * at the settle tier. Each editor test puts its own models folder behind EditorMLRuntimes, hands
 * that to the fixture's services and then opens the model. Edits go in through the recipe or a
 * heal stroke, and the passes finish later, so the tests pump the event loop until a result or a
 * progress message turns up. The key stored with each result tells which spots, source or denoise
 * it was made from, and that key is what shows the stage order. The last test checks the order
 * rule alone, without an editor.
 */
#include "app/editor/EditorModelPasses.h"

#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "EditingCore/ModelPasses/ClassicalTileModels.h"
#include "EditingCore/ModelPasses/MLTileRuntime.h"
#include "app/editor/EditorMLRuntimes.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "platform/ml/testing/TinyOnnxModels.h"

namespace ovelmere {
namespace {

using editing::ClassicalDenoiseModel;
using editing::ClassicalInpainter;

using testing::recordProgressMessages;

// Looks through everything the spy has caught since it was constructed, so the spy has to be built
// before the edit whose settle render is awaited. The first signal argument carries the tier.
bool settledSince(const QSignalSpy& rendered)
{
    return std::any_of(rendered.begin(), rendered.end(),
                       [](const QList<QVariant>& args) { return args[0].value<EditorRenderTier>() == EditorRenderTier::settle; });
}

TEST(EditorModelPasses, AnEditorWithAnEmptyModelsFolderHealsDenoisesWithTheStandInAndHasNoSharpen)
{
    testing::TempDir models;
    // Declared ahead of the fixture and the model so that it is destroyed after them; the services
    // hold only a raw pointer to it.
    EditorMLRuntimes runtimes(models.path());
    testing::EditorFixture fixture;
    // Must be set before openModel(), which passes the services to the model's constructor.
    fixture.services.mlRuntimes = &runtimes;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("wide.jpg", 1200, 800), &undo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->displayImage().isNull(); }, 10000));
    EXPECT_EQ(runtimes.sharpenState(), EditorMLRuntimes::ModelState::unavailable);
    EXPECT_EQ(runtimes.sharpenPass(), nullptr);

    // A stroke of three points: three spots of one new stroke, one undo step. The fixture's smooth
    // gradient gives every point a trustworthy donor, so they are made model spots here for the
    // stand-in inpainter to heal.
    QSignalSpy rendered(model.get(), &FloatingImageEditorModel::previewRendered);
    model->addHealStroke({{0.4, 0.5}, {0.45, 0.5}, {0.5, 0.5}}, 0.02);
    // An ASSERT, because spots[0] is indexed further down.
    ASSERT_EQ(model->recipe().spots.size(), 3u);
    EXPECT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.undoText(), "Heal");
    auto modelSpots = model->recipe();
    for (editing::HealSpot& spot : modelSpots.spots) {
        EXPECT_EQ(spot.stroke, 1);
        // The spots are changed on a copy of the recipe and go back in one setRecipe() call, so
        // the passes are given all three model spots together.
        spot.engine = model->modelPasses().modelHealEngineTag();
        spot.sourceDX = spot.sourceDY = 0;
    }
    // The engine tag is the inpainter's version plus a suffix for the heal method, so a change to
    // either one changes the tag stored in recipes.
    EXPECT_EQ(modelSpots.spots[0].engine, ClassicalInpainter::version() + "-heal-full-feather-v3");
    model->setRecipe(modelSpots, QStringLiteral("Heal"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->modelPasses().healed(MLTier::settle).has_value(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settledSince(rendered); }, 20000));
    // Undenoised, the tier heal is cut from the canonical heal of the full-resolution file.
    ASSERT_TRUE(model->modelPasses().canonicalHealedFull().has_value());
    EXPECT_EQ(model->modelPasses().canonicalHealedFull()->second->width(), 1200);
    // The key holds the spots the heal was made from; equality with the recipe shows that the
    // result belongs to the current edit.
    EXPECT_EQ(model->modelPasses().healed(MLTier::settle)->key.spots, model->recipe().spots);

    // Denoise: the stand-in runs on the settle tier under its own tag, with progress shown.
    const std::vector<QString>& messages = recordProgressMessages(*model);
    auto recipe = model->recipe();
    recipe.denoiseAmount = 60;
    // Sharpening is requested although no sharpen pass exists; the denoise below still has to
    // complete.
    recipe.sharpenAmount = 40;
    model->setRecipe(recipe, QStringLiteral("Denoise"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->modelPasses().denoised(MLTier::settle).has_value(); }, 60000));
    // The key is a variant, and std::get throws unless it holds the source key. This line
    // therefore also checks that the denoise ran on the source and not on a healed image.
    const auto& key = std::get<EditorDenoiseSourceKey>(model->modelPasses().denoised(MLTier::settle)->key);
    EXPECT_EQ(key.modelVersion, ClassicalDenoiseModel::version());
    EXPECT_EQ(key.generation, model->sourceGeneration());
    // The list is a live reference that grows while events are processed. It belongs to a
    // connection on the model, so it must not be read after the model is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::find(messages.begin(), messages.end(), "Denoising complete.") != messages.end(); }, 20000));
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Denoising the full image — this takes a moment…"), messages.end());
    // The heal runs again on the denoised blend, so its key now carries that base.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->modelPasses().healed(MLTier::settle)->key.denoisedBase.has_value(); }, 20000));
    // Stops remaining work while the runtimes, the fixture and the undo stack still exist.
    model->stopBackgroundWork();
}

TEST(EditorModelPasses, ASharpenModelSharpensTheSettleSourceUnderTheEffectiveDenoise)
{
    testing::TempDir models;
    testing::writeImageTileModel(models / "NAFNet.onnx", 512, 0.05f);
    EditorMLRuntimes runtimes(models.path());
    testing::EditorFixture fixture;
    fixture.services.mlRuntimes = &runtimes;
    auto model = fixture.openModel(fixture.photo("sharp.jpg", 700, 500));
    // Waiting for the model first keeps its loading time out of the sharpen wait below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtimes.sharpenState() == EditorMLRuntimes::ModelState::ready; }, 20000));
    const std::vector<QString>& messages = recordProgressMessages(*model);
    auto recipe = model->recipe();
    recipe.sharpenAmount = 50;
    // Set away from the true expected in the key, so the comparison can tell a normalized setting
    // from one that was copied over.
    recipe.denoiseChromaOnly = false;
    model->setRecipe(recipe, QStringLiteral("Sharpen"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->modelPasses().sharpened(MLTier::settle).has_value(); }, 30000));
    // No denoise applies, so the key records (0, true) whatever the chroma setting.
    EXPECT_EQ(model->modelPasses().sharpened(MLTier::settle)->key, (EditorSharpenKey{{}, 0.0, true}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::find(messages.begin(), messages.end(), "Sharpening complete.") != messages.end(); }, 20000));
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Sharpening the full image…"), messages.end());
    model->stopBackgroundWork();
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
    // The version stored in the recipe decides the stage order. A recipe without one counts as
    // denoise first, and its denoise would then carry a source key with no spots to count.
    recipe.denoiseModelVersion = editing::MLTileRuntime::denoiseModelVersion();  // heal first
    model->setRecipe(recipe, QStringLiteral("Denoise"));
    model->addHealStroke({{0.2, 0.3}}, 0.01);
    // Gives the number of healed spots under the current denoise, or nothing while there is no
    // result or its key is not a healed one. An empty optional never equals 1u or 2u, so the waits
    // below simply go on.
    const auto denoisedSpots = [&]() -> std::optional<std::size_t> {
        const auto& entry = model->modelPasses().denoised(MLTier::settle);
        const auto* healed = entry ? std::get_if<EditorDenoiseHealedKey>(&entry->key) : nullptr;
        return healed ? std::optional(healed->spots.size()) : std::nullopt;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return denoisedSpots() == 1u; }, 60000));
    // Added only once a denoise covering the first spot exists. If both spots went in together,
    // one full pass could cover them and there would be nothing to refresh.
    model->addHealStroke({{0.04, 0.05}}, 0.004);
    ASSERT_TRUE(QTest::qWaitFor([&] { return denoisedSpots() == 2u; }, 60000));
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Refreshing denoise after the healing repair…"), messages.end());
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::find(messages.begin(), messages.end(), "Denoise refreshed.") != messages.end(); },
                                20000));
    // The two-spot result has to come without a recorded failure of the local pass.
    EXPECT_FALSE(model->modelPasses().localFailure(MLTier::settle).has_value());
    model->stopBackgroundWork();
}

TEST(EditorModelPasses, StageOrderFollowsTheRecipesDenoiseVersion)
{
    // A missing version and the denoise-first marker both select denoise first; the identifier of
    // a real denoise model selects heal first.
    EXPECT_TRUE(EditorModelPasses::isDenoiseFirst(std::nullopt));
    EXPECT_TRUE(EditorModelPasses::isDenoiseFirst(std::string("x-denoise-first-v1")));
    EXPECT_FALSE(EditorModelPasses::isDenoiseFirst(std::string("scunet-color-real-psnr-fp16-512ov64-coreml-1")));
}

}  // namespace
}  // namespace ovelmere
