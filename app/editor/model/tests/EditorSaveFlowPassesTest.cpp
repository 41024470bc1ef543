#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <utility>

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "EditingCore/ModelPasses/ClassicalTileModels.h"
#include "EditingCore/ModelPasses/InstanceSegmentation.h"
#include "EditingCore/ModelPasses/MLTileRuntime.h"
#include "EditingCore/SceneAnalysis/SceneAnalysisDriver.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/tests/EditorSaveFlowFixture.h"
#include "app/editor/passes/EditorMLLane.h"
#include "app/editor/passes/EditorMLRuntimes.h"
#include "app/editor/save/EditorSaveRecoveryJournal.h"
#include "app/editor/stores/EditorMaskBakeStore.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/ml/testing/TinyOnnxModels.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using ovelmere::testing::recordProgressMessages;
using ovelmere::testing::saveflow::contents;
using ovelmere::testing::saveflow::SaveFixture;

namespace {

// A sky mask that raises the exposure, which the save must prepare.
void addSkyMask(FloatingImageEditorModel& model)
{
    editing::NegativeConversionRecipe masked = model.recipe();
    editing::MaskLayer layer("Sky");
    layer.components.push_back(editing::MaskComponent(editing::MaskKind::sky));
    layer.exposure = 1;
    masked.maskLayers.push_back(layer);
    model.setRecipe(masked, QStringLiteral("Mask"));
}

TEST(EditorSaveFlow, MasksThatCannotBePreparedAreConfirmedNeverSilentlyDropped)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    const fs::path noModels = f.dir.path() / "models";  // no instance model here
    editing::SegmentationService instances(noModels, [](const editing::FloatImage&, std::string&) {
        return std::optional(std::vector<editing::StoredRect>{});
    });
    f.services.instanceSegmentation = &instances;
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    editing::NegativeConversionRecipe masked = model->recipe();
    editing::MaskLayer layer("Mask");
    layer.components.push_back(editing::MaskComponent(editing::MaskKind::subject));
    layer.exposure = 1;
    masked.maskLayers.push_back(layer);
    model->setRecipe(masked, QStringLiteral("Mask"));
    f.answer = EditorSaveChoice{.url = f.out("m.jpg").string(), .format = EditorSaveFormat::jpegMax};

    const auto cancelled = f.save(*model, {"Cancel"});
    ASSERT_EQ(cancelled.size(), 1u);  // the confirmation only: cancelling it shows nothing more
    EXPECT_EQ(cancelled[0].title, QStringLiteral("Some masks can’t be prepared"));
    EXPECT_TRUE(cancelled[0].informativeText.startsWith(
        QStringLiteral("Subject and Background masks need the foreground-instance model: put "
                       "ForegroundInstanceSegmentation.onnx in ") +
        QString::fromStdString(noModels.string()) + QStringLiteral(" and open the photo again.\n\n")))
        << cancelled[0].informativeText.toStdString();
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "out"));

    const auto confirmed = f.save(*model, {"Save Without Those Masks"});
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_TRUE(fs::exists(f.out("m.jpg")));
}

// Masks made for a photograph that was replaced while they were prepared are not offered as what
// the editor shows: the save is refused and nothing is written.
TEST(EditorSaveFlow, MasksPreparedWhileTheSourceChangedRefuseTheSave)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    // The scene analysis (no model here: it fails at once) waits behind a job that holds its
    // queue until the new source is in, so that the preparation is still waiting for it when the
    // photograph is replaced, however busy the machine.
    ovelmere::testing::TempDir models;
    editing::QXSceneAnalysisEngine engine{models.path()};
    auto release = std::make_shared<std::promise<void>>();
    bool released = false;
    const auto letGo = [&] {
        if (!std::exchange(released, true))
            release->set_value();
    };
    engine.analyze({}, {}, nullptr, std::make_shared<editing::QXSceneAnalysis::CancellationToken>(),
                   [held = release->get_future().share()](std::shared_ptr<const editing::QXSceneAnalysis::Result>) {
                       (void)held.wait_for(std::chrono::seconds(30));
                   });
    f.services.sceneAnalysis = &engine;
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    FloatingImageEditorModel* editor = model.get();
    addSkyMask(*model);
    bool replaced = false;
    // Once the masks are being prepared (the preparation is then waiting for its analysis), a new
    // proxy source is installed, as when the photograph is read again.
    QObject::connect(&model->editorProgress(), &EditorProgressCoordinator::presentationChanged, editor, [editor, &replaced, &letGo] {
        const auto& shown = editor->editorProgress().presentation();
        if (replaced || !shown || shown->message != QStringLiteral("Preparing masks…"))
            return;
        replaced = true;
        QMetaObject::invokeMethod(
            editor,
            [editor, letGo] {
                editor->installSourcesForTesting(editor->proxySource(), editor->proxySource(), editor->settleSource());
                letGo();
            },
            Qt::QueuedConnection);
    });
    model->editorProgress().setPresentationDelay(std::chrono::milliseconds(0));
    f.answer = EditorSaveChoice{.url = f.out("m.jpg").string(), .format = EditorSaveFormat::jpegMax};

    const auto alerts = f.save(*model, {"Save Without Those Masks"});
    letGo();
    EXPECT_TRUE(replaced);
    ASSERT_EQ(alerts.size(), 1u);  // no confirmation: the refusal only
    EXPECT_EQ(alerts[0].title, QStringLiteral("Couldn't finish saving the edited photo"));
    EXPECT_EQ(alerts[0].informativeText.toStdString(),
              "Ovelmere could not prepare every requested mask, so nothing was written with a silently incomplete edit. "
              "The source photograph changed while its masks were being prepared.");
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "out"));
}

// A save cancelled while its masks are prepared ends there, quietly: an edit made meanwhile is
// not reported as a failed save, and nothing is written.
TEST(EditorSaveFlow, ASaveCancelledWhileItsMasksArePreparedEndsWithoutAFailure)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    FloatingImageEditorModel* editor = model.get();
    addSkyMask(*model);
    bool cancelled = false;
    QObject::connect(&model->editorProgress(), &EditorProgressCoordinator::presentationChanged, editor, [editor, &cancelled] {
        const auto& shown = editor->editorProgress().presentation();
        if (cancelled || !shown || shown->message != QStringLiteral("Preparing masks…"))
            return;
        cancelled = true;
        editor->stopBackgroundWork();
        editing::NegativeConversionRecipe edited = editor->recipe();
        edited.exposure += 0.5;
        editor->setRecipe(edited, QStringLiteral("Exposure"));
    });
    model->editorProgress().setPresentationDelay(std::chrono::milliseconds(0));
    f.answer = EditorSaveChoice{.url = f.out("m.jpg").string(), .format = EditorSaveFormat::jpegMax};

    const auto alerts = f.save(*model, {"Save Without Those Masks"});
    EXPECT_TRUE(cancelled);
    for (const auto& alert : alerts)
        EXPECT_NE(alert.title, QStringLiteral("Couldn't finish saving the edited photo")) << alert.informativeText.toStdString();
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "out"));
}

// The mean of the four 12 × 12 corners of a saved photo, 0…255.
double cornerMean(const fs::path& file)
{
    const QImage image = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull())
        return -1;
    double sum = 0;
    int count = 0;
    for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 12, 0), QPoint(0, image.height() - 12),
                                QPoint(image.width() - 12, image.height() - 12)})
        for (int y = corner.y(); y < corner.y() + 12; ++y)
            for (int x = corner.x(); x < corner.x() + 12; ++x, ++count)
                sum += image.constScanLine(y)[x];
    return sum / count;
}

// A flattened layer is saved as the editor shows it: through its stored mask, not by evaluating
// the components that mask froze.
TEST(EditorSaveFlow, AFlattenedLayerIsSavedThroughItsStoredMask)
{
    SaveFixture f;
    fs::create_directories(f.dir.path() / "out");
    auto model = f.openForSaving(f.photo("a.jpg", 120, 80));
    // A small oval in the middle, frozen under a stored mask that selects the whole picture.
    editing::MaskComponent oval(editing::MaskKind::radialGradient);
    oval.radiusX = oval.radiusY = 0.05;
    const std::optional<std::string> identity = model->masks().flattenSourceIdentity();
    ASSERT_TRUE(identity);
    const std::optional<std::string> key = EditorMaskModel::flattenKey({oval}, *identity);
    ASSERT_TRUE(key);
    QImage whole(120, 80, QImage::Format_Grayscale8);
    whole.fill(255);
    ASSERT_TRUE(f.maskBakes.save(*key, whole).get());
    editing::NegativeConversionRecipe recipe = model->recipe();
    editing::MaskLayer layer("Frozen");
    layer.components = {oval};
    layer.exposure = 1.5;
    layer.flattenedMaskKey = key;
    layer.flattenedComponentCount = 1;
    recipe.maskLayers = {layer};
    model->setRecipe(recipe, QStringLiteral("Set Up"));
    const editing::Uuid frozenID = EditorMaskBakeStore::componentID(*key);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->masks().loadComponentMasks(model->recipe(), {}, 120, 80).first.maskLayers.at(0).components.at(0).id == frozenID; },
        20000));

    f.answer = EditorSaveChoice{.url = f.out("frozen.jpg").string(), .format = EditorSaveFormat::jpegMax};
    const auto frozenAlerts = f.save(*model);
    EXPECT_TRUE(frozenAlerts.empty()) << (frozenAlerts.empty() ? std::string() : frozenAlerts[0].informativeText.toStdString());
    recipe.maskLayers.clear();
    model->setRecipe(recipe, QStringLiteral("Plain"));
    f.answer = EditorSaveChoice{.url = f.out("plain.jpg").string(), .format = EditorSaveFormat::jpegMax};
    EXPECT_TRUE(f.save(*model).empty());

    // The oval alone leaves the corners as they were; the stored mask brightens them.
    const double plain = cornerMean(f.out("plain.jpg"));
    ASSERT_GE(plain, 0);
    EXPECT_GT(cornerMean(f.out("frozen.jpg")), plain + 20);
}

// A gradient under fine grain, as a JPEG whose grain a denoise visibly smooths.
coreapi::ImageRecord grainyPhoto(SaveFixture& f, const std::string& name, int width, int height)
{
    QImage photo(width, height, QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int level = 60 + 120 * x / width + int(seed >> 24) % 13 - 6;
            photo.setPixel(x, y, qRgb(std::clamp(level, 0, 255), std::clamp(level + 10, 0, 255), std::clamp(level - 10, 0, 255)));
        }
    photo.save(QString::fromStdString((f.dir.path() / "photos" / name).string()), "JPEG", 95);
    return f.photo(name);
}

// The mean green level of a saved photo, and the mean step between horizontal neighbours.
struct GreenStatistics {
    double mean = 0;
    double grain = 0;
};
GreenStatistics greenStatistics(const fs::path& file)
{
    const QImage image(QString::fromStdString(file.string()));
    EXPECT_FALSE(image.isNull()) << file;
    GreenStatistics statistics;
    double steps = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int green = qGreen(image.pixel(x, y));
            statistics.mean += green;
            if (x > 0)
                steps += std::abs(green - qGreen(image.pixel(x - 1, y)));
        }
    statistics.mean /= double(image.width()) * image.height();
    statistics.grain = steps / (double(image.width() - 1) * image.height());
    return statistics;
}

bool shown(const std::vector<QString>& messages, std::size_t from, const QString& message)
{
    return std::find(messages.begin() + std::ptrdiff_t(from), messages.end(), message) != messages.end();
}

// The message and fraction of each step the save's progress shows, kept while `model` lives.
const std::vector<std::pair<QString, double>>& recordProgressSteps(FloatingImageEditorModel& model)
{
    model.editorProgress().setPresentationDelay(std::chrono::milliseconds(0));
    auto steps = std::make_shared<std::vector<std::pair<QString, double>>>();
    QObject::connect(&model.editorProgress(), &EditorProgressCoordinator::presentationChanged, &model, [&model, steps] {
        if (const auto& shown = model.editorProgress().presentation())
            if (steps->empty() || steps->back() != std::pair(shown->message, shown->fraction))
                steps->emplace_back(shown->message, shown->fraction);
    });
    return *steps;
}

// Whether `expected` were shown from `from` on in their order, each at its fraction.
bool shownInOrder(const std::vector<std::pair<QString, double>>& steps, std::size_t from,
                  const std::vector<std::pair<QString, double>>& expected)
{
    auto next = steps.begin() + std::ptrdiff_t(from);
    for (const auto& step : expected) {
        next = std::find(next, steps.end(), step);
        if (next == steps.end())
            return false;
    }
    return true;
}

// A save fixture whose editor runs its model passes over the tile models of its own folder.
struct PassesSaveFixture : SaveFixture {
    ovelmere::testing::TempDir models;
    std::unique_ptr<EditorMLRuntimes> runtimes;

    // Loads what the folder holds then; a missing denoise model leaves the classical stand-in.
    void loadModels()
    {
        runtimes = std::make_unique<EditorMLRuntimes>(models.path());
        runtimes->setDenoiseReadyDelay(std::chrono::milliseconds(0));
        services.mlRuntimes = runtimes.get();
        fs::create_directories(dir.path() / "out");
    }
    std::unique_ptr<FloatingImageEditorModel> openLoaded(const coreapi::ImageRecord& record, bool sharpenModel)
    {
        auto model = openForSaving(record);
        EXPECT_TRUE(QTest::qWaitFor([&] { return runtimes->denoiseState() == EditorMLRuntimes::ModelState::ready; }, 30000));
        if (sharpenModel) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return runtimes->sharpenState() == EditorMLRuntimes::ModelState::ready; }, 30000));
        }
        return model;
    }
    // Starts once the strip no longer holds a finished operation (an earlier save's outcome would
    // hide this save's first steps).
    std::vector<ovelmere::testing::SeenAlert> saveAs(FloatingImageEditorModel& model, const std::string& name)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const auto& shown = model.editorProgress().presentation();
            return !shown || !shown->isComplete;
        }, 10000));
        answer = EditorSaveChoice{.url = out(name).string(), .format = EditorSaveFormat::jpegMax};
        return save(model);
    }
};

TEST(EditorSaveFlow, TheSaveDenoisesAtFullResolutionWithTheStandInAndReusesTheResultAtAnotherAmount)
{
    PassesSaveFixture f;
    f.loadModels();  // an empty folder: the classical denoise stands in and nothing sharpens
    auto model = f.openLoaded(grainyPhoto(f, "grain.jpg", 640, 480), false);
    const std::vector<QString>& messages = recordProgressMessages(*model);
    const std::vector<std::pair<QString, double>>& steps = recordProgressSteps(*model);
    // The render and writing steps show in their order whether the JPEG is rendered as it is
    // read (nothing to apply here) or after the full-resolution passes.
    const std::vector<std::pair<QString, double>> renderSteps = {{QStringLiteral("Reading the full-resolution photograph…"), 0.12},
                                                                 {QStringLiteral("Full-resolution photograph ready…"), 0.22},
                                                                 {QStringLiteral("Rendering the edited photo…"), 0.76},
                                                                 {QStringLiteral("Writing the edited photo…"), 0.88}};
    ASSERT_TRUE(f.saveAs(*model, "plain.jpg").empty());
    EXPECT_TRUE(shownInOrder(steps, 0, renderSteps));
    EXPECT_FALSE(shown(messages, 0, QStringLiteral("Denoising at full resolution…")));  // nothing to apply

    editing::NegativeConversionRecipe recipe = model->recipe();
    recipe.denoiseAmount = 100;
    recipe.sharpenAmount = 50;  // no sharpen model: skipped
    model->setRecipe(recipe, QStringLiteral("Denoise"));
    std::size_t from = messages.size();
    const std::size_t stepsFrom = steps.size();
    const auto alerts = f.saveAs(*model, "denoised.jpg");
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());
    EXPECT_TRUE(shownInOrder(steps, stepsFrom, renderSteps));
    EXPECT_TRUE(shown(messages, from, QStringLiteral("Denoising at full resolution…")));
    EXPECT_FALSE(shown(messages, from, QStringLiteral("Sharpening at full resolution…")));
    const GreenStatistics plain = greenStatistics(f.out("plain.jpg"));
    const GreenStatistics denoised = greenStatistics(f.out("denoised.jpg"));
    EXPECT_LT(denoised.grain, 0.7 * plain.grain);
    // The recipe the save rendered names the stand-in's version and its order.
    const nlohmann::json sidecar = nlohmann::json::parse(contents(f.out("denoised.jpg").string() + ".ovelmere.json"));
    EXPECT_EQ(sidecar["recipe"]["denoiseModelVersion"], editing::ClassicalDenoiseModel::version() + "-denoise-first-v1");
    EXPECT_TRUE(!sidecar["recipe"].contains("sharpenModelVersion") || sidecar["recipe"]["sharpenModelVersion"].is_null());

    // The full-strength output is offered back under the source's key, and a save at another
    // amount blends it without running the model again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->canonicalDenoisedFull().has_value(); }, 10000));
    EXPECT_EQ(std::get<EditorDenoiseSourceKey>(model->canonicalDenoisedFull()->first),
              (EditorDenoiseSourceKey{model->sourceGeneration(), editing::ClassicalDenoiseModel::version(), 640, 480}));
    recipe.denoiseAmount = 40;
    model->setRecipe(recipe, QStringLiteral("Denoise"));
    from = messages.size();
    ASSERT_TRUE(f.saveAs(*model, "lighter.jpg").empty());
    EXPECT_TRUE(shown(messages, from, QStringLiteral("Using the denoised photograph…")));
    EXPECT_FALSE(shown(messages, from, QStringLiteral("Denoising at full resolution…")));
    const GreenStatistics lighter = greenStatistics(f.out("lighter.jpg"));
    EXPECT_GT(lighter.grain, denoised.grain);
    EXPECT_LT(lighter.grain, plain.grain);
}

TEST(EditorSaveFlow, HealFirstTheSaveHealsThenDenoisesAndSharpensThroughTheTileModels)
{
    PassesSaveFixture f;
    ovelmere::testing::writeImageTileModel(f.models / "SCUNet.onnx", 512, 0.0f);   // an identity denoise
    ovelmere::testing::writeImageTileModel(f.models / "NAFNet.onnx", 512, 0.08f);  // a sharpen that brightens
    f.loadModels();
    auto model = f.openLoaded(grainyPhoto(f, "grain.jpg", 640, 480), true);
    ASSERT_TRUE(f.saveAs(*model, "plain.jpg").empty());

    editing::NegativeConversionRecipe recipe = model->recipe();
    recipe.denoiseAmount = 100;
    recipe.denoiseModelVersion = editing::MLTileRuntime::denoiseModelVersion();  // heal first
    recipe.sharpenAmount = 100;
    recipe.sharpenLumaOnly = false;
    model->setRecipe(recipe, QStringLiteral("Detail"));
    model->addHealStroke({{0.5, 0.5}}, 0.02);
    const std::vector<editing::HealSpot> spots = model->recipe().spots;
    ASSERT_EQ(spots.size(), 1u);
    const std::vector<QString>& messages = recordProgressMessages(*model);
    const auto alerts = f.saveAs(*model, "detailed.jpg");
    EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front().informativeText.toStdString());
    EXPECT_TRUE(shown(messages, 0, QStringLiteral("Full-resolution healing complete…")));
    EXPECT_TRUE(shown(messages, 0, QStringLiteral("Denoising at full resolution…")));
    EXPECT_TRUE(shown(messages, 0, QStringLiteral("Sharpening at full resolution…")));
    // Healed first, the denoise is of the healed photo, kept under its spots.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->canonicalDenoisedFull().has_value(); }, 10000));
    EXPECT_EQ(model->canonicalDenoisedFull()->first, EditorDenoiseCacheKey(EditorDenoiseHealedKey{spots}));
    // The identity denoise changes nothing; the sharpen model's brightening is in the saved pixels.
    EXPECT_GT(greenStatistics(f.out("detailed.jpg")).mean, greenStatistics(f.out("plain.jpg")).mean + 8);
    const nlohmann::json sidecar = nlohmann::json::parse(contents(f.out("detailed.jpg").string() + ".ovelmere.json"));
    EXPECT_EQ(sidecar["recipe"]["sharpenModelVersion"], f.runtimes->sharpenPass()->modelVersion());
    // Healed into the pixels once; the sidecar keeps the editor's recipe, spots and all, so the
    // edit can be made again from the source.
    EXPECT_EQ(sidecar["recipe"]["spots"].size(), spots.size());
}

TEST(EditorSaveFlow, AFailingModelPassEndsTheSaveWithItsErrorAndWritesNothing)
{
    PassesSaveFixture f;
    ovelmere::testing::writeImageTileModel(f.models / "NAFNet.onnx", 512, 0.0f, false, "result");  // loads, never runs
    f.loadModels();
    auto model = f.openLoaded(grainyPhoto(f, "grain.jpg", 640, 480), true);
    editing::NegativeConversionRecipe recipe = model->recipe();
    recipe.sharpenAmount = 60;
    model->setRecipe(recipe, QStringLiteral("Sharpen"));
    const std::vector<QString>& messages = recordProgressMessages(*model);
    const auto alerts = f.saveAs(*model, "never.tif");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Couldn't finish saving the edited photo"));
    EXPECT_TRUE(alerts[0].informativeText.endsWith(QStringLiteral("model returned an unexpected result")))
        << alerts[0].informativeText.toStdString();
    EXPECT_TRUE(shown(messages, 0, QStringLiteral("The edited photo could not be saved.")));
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "out"));
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
    EXPECT_TRUE(QTest::qWaitFor([] { return !EditorMLLane::shared().isBusy(); }, 30000));  // released on failure
}

TEST(EditorSaveFlow, ClosingTheEditorWhileTheSaveWaitsForTheModelLaneEndsItSilently)
{
    PassesSaveFixture f;
    f.loadModels();
    auto model = f.openLoaded(grainyPhoto(f, "grain.jpg", 640, 480), false);
    editing::NegativeConversionRecipe recipe = model->recipe();
    recipe.denoiseAmount = 80;
    model->setRecipe(recipe, QStringLiteral("Denoise"));
    // The preview's own denoise runs finish first, then another model run holds the lane.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return model->modelPasses().denoised(MLTier::settle).has_value() && !model->modelPasses().isDenoiseRunning(MLTier::proxy) &&
               !model->modelPasses().isDenoiseRunning(MLTier::settle) && !EditorMLLane::shared().isBusy();
    }, 60000));
    EditorMLLaneHold elsewhere = QCoro::waitFor(EditorMLLane::shared().acquire());
    ASSERT_TRUE(elsewhere.holds());

    ovelmere::testing::AlertAnswerer answerer({});
    QSignalSpy finished(model.get(), &FloatingImageEditorModel::saveFinished);
    const std::vector<QString>& messages = recordProgressMessages(*model);
    f.answer = EditorSaveChoice{.url = f.out("never.tif").string(), .format = EditorSaveFormat::tiff16};
    model->saveEditedPhoto();
    ASSERT_TRUE(QTest::qWaitFor([&] { return EditorMLLane::shared().waiterCount() == 1; }, 30000));
    EXPECT_TRUE(shown(messages, 0, QStringLiteral("Denoising at full resolution…")));
    model->stopBackgroundWork();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
    EXPECT_EQ(EditorMLLane::shared().waiterCount(), 0u);
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_FALSE(model->editorProgress().presentation());
    EXPECT_FALSE(model->isSaving());
    EXPECT_TRUE(fs::is_empty(f.dir.path() / "out"));
    EXPECT_EQ(f.journal.currentRecords(), EditorSaveRecoveryJournal::Records{});
    elsewhere.release();
    EXPECT_FALSE(EditorMLLane::shared().isBusy());
}

}  // namespace
