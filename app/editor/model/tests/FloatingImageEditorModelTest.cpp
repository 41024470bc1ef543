#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "EditingCore/ModelPasses/ClassicalTileModels.h"
#include "EditingCore/ModelPasses/HistogramService.h"
#include "app/editor/passes/EditorMLRuntimes.h"
#include "app/editor/passes/EditorModelPasses.h"
#include "app/editor/tests/EditorTestFixture.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using editing::NegativeConversionRecipe;
using ovelmere::testing::EditorFixture;

namespace {

// Waits until the model's settle render (0.5 s after the last request) has landed.
[[nodiscard]] bool waitForSettle(FloatingImageEditorModel& model)
{
    QSignalSpy settled(&model, &FloatingImageEditorModel::previewRendered);
    return QTest::qWaitFor(
               [&] {
                   return std::any_of(settled.begin(), settled.end(), [](const QList<QVariant>& args) {
                       return args[0].value<EditorRenderTier>() == EditorRenderTier::settle;
                   });
               },
               20000) &&
           QTest::qWaitFor([&] { return !model.isSettling(); }, 20000);
}

}  // namespace

TEST(FloatingImageEditorModel, OpensACataloguedJpegWithARenderedPreview)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 300, 200), &undo);
    EXPECT_EQ(model->recipePersistencePhase(), RecipePersistencePhase::ready);
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(model->loadFailureMessage(), std::nullopt);
    EXPECT_EQ(model->fullSourceWidth(), 300);
    EXPECT_EQ(model->fullSourceHeight(), 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->displayImage().isNull(); }, 20000));
    EXPECT_EQ(model->displayImage().size(), QSize(300, 200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->histogram().has_value(); }, 20000));
    EXPECT_EQ(model->histogram()->sampleCount, 300 * 200);
    EXPECT_EQ(undo.count(), 0);
    // The preview comes laid out as the canvas draws it, and the histogram reads it as such.
    ASSERT_TRUE(waitForSettle(*model));
    const QImage shown = model->displayImage();
    EXPECT_EQ(shown.format(), QImage::Format_ARGB32_Premultiplied);
    const QImage straight = shown.convertToFormat(QImage::Format_RGBA8888);
    const std::optional<HistogramData> counted =
        editing::HistogramService::histogram(straight.constBits(), straight.width(), straight.height(), straight.bytesPerLine());
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->histogram() == counted; }, 20000));
}

TEST(FloatingImageEditorModel, CatalogueRotationSeedsOnlyPhotosWithoutAStoredRecipe)
{
    struct Case {
        int32_t rotation;
        int64_t seeded;
    };
    for (const Case c : {Case{-90, 270}, Case{450, 90}, Case{360, 0}, Case{90, 90}}) {
        SCOPED_TRACE(c.rotation);
        EditorFixture fixture;
        QUndoStack undo;
        auto model = fixture.openModel(fixture.photo("a.jpg", 60, 40, c.rotation), &undo);
        EXPECT_EQ(model->recipe().rotationDegrees, c.seeded);
        EXPECT_EQ(undo.count(), 0);  // not an edit of the user's
    }
    EditorFixture fixture;
    const coreapi::ImageRecord record = fixture.photo("b.jpg", 60, 40, 90);
    NegativeConversionRecipe stored;
    stored.exposure = 0.5;
    ASSERT_EQ(fixture.recipes.writeNow(stored, record.filePath), std::nullopt);
    auto model = fixture.openModel(record);
    EXPECT_EQ(model->recipe(), stored);  // the stored recipe wins, rotation 0 and all
}

TEST(FloatingImageEditorModel, ContinuousEditsUndoAsOneAdjustmentAndReopeningRestoresTheRecipe)
{
    EditorFixture fixture;
    QUndoStack undo;
    const coreapi::ImageRecord record = fixture.photo("a.jpg");
    auto model = fixture.openModel(record, &undo);
    const NegativeConversionRecipe start = model->recipe();
    for (double exposure : {0.1, 0.2, 0.3}) {
        NegativeConversionRecipe next = model->recipe();
        next.exposure = exposure;
        model->setRecipeValue(next);
        QCoreApplication::processEvents();  // a turn between the drag's steps, well inside the window
    }
    ASSERT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.text(0), "Adjustment");
    EXPECT_EQ(model->recipe().toneStartingPointID, std::optional<std::string>("custom"));
    const NegativeConversionRecipe end = model->recipe();
    undo.undo();
    EXPECT_EQ(model->recipe(), start);
    undo.redo();
    EXPECT_EQ(model->recipe(), end);
    EXPECT_EQ(undo.count(), 1);  // undo and redo register nothing new

    // One write 0.8 s after the last change; the generation catches up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->persistedRecipeGeneration() == model->recipeGeneration(); }, 20000));
    model.reset();
    auto reopened = fixture.openModel(record);
    EXPECT_EQ(reopened->recipe(), end);
}

TEST(FloatingImageEditorModel, EditsMoreThanTheCoalescingWindowApartAreSeparateSteps)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg"), &undo);
    NegativeConversionRecipe next = model->recipe();
    next.contrast = 10;
    model->setRecipeValue(next);
    QTest::qWait(900);
    next.contrast = 20;
    model->setRecipeValue(next);
    EXPECT_EQ(undo.count(), 2);
    // A discrete edit inside another's pending name takes the outer name.
    next.monochrome = true;
    model->setRecipe(next, QStringLiteral("Paste Settings"));
    EXPECT_EQ(undo.text(2), "Paste Settings");
    // An equal recipe runs nothing.
    const int64_t generation = model->renderGeneration();
    model->setRecipeValue(model->recipe());
    EXPECT_EQ(undo.count(), 3);
    EXPECT_EQ(model->renderGeneration(), generation);
}

TEST(FloatingImageEditorModel, TenRequestsGiveAtMostTwoProxyRendersAndOneSettleRenderAfterThePause)
{
    EditorFixture fixture;
    auto model = fixture.openModel(fixture.photo("a.jpg", 400, 300));
    ASSERT_TRUE(waitForSettle(*model));
    // A render the opening asked for may land after its settle: start once none has landed for half
    // a second and none is running (on a loaded machine one can take longer than that).
    QElapsedTimer quiet;
    quiet.start();
    const QMetaObject::Connection landing =
        QObject::connect(model.get(), &FloatingImageEditorModel::previewRendered, [&quiet] { quiet.restart(); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return quiet.elapsed() > 500 && !model->isSettling() && !model->isProxyRenderInFlight(); }, 20000));
    QObject::disconnect(landing);
    QSignalSpy rendered(model.get(), &FloatingImageEditorModel::previewRendered);
    // Every request counts in the render generation. Work the opening started that lands meanwhile
    // (a model pass, committed masks, a runtime that became ready: late on a loaded machine) asks
    // for renders of its own, each at most one proxy and one settle more.
    const int64_t before = model->renderGeneration();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 10; ++i)
        model->schedulePreviewRender();  // all within a few milliseconds, long before 0.3 s
    const qint64 lastRequest = clock.elapsed();
    int settleAt = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(rendered.begin(), rendered.end(),
                               [](const QList<QVariant>& a) { return a[0].value<EditorRenderTier>() == EditorRenderTier::settle; });
        },
        20000));
    settleAt = int(clock.elapsed());
    QTest::qWait(800);  // nothing more arrives
    int proxies = 0;
    int settles = 0;
    for (const QList<QVariant>& args : rendered)
        (args[0].value<EditorRenderTier>() == EditorRenderTier::proxy ? proxies : settles)++;
    const int others = int(model->renderGeneration() - before) - 10;
    ASSERT_GE(others, 0);
    EXPECT_LE(proxies, 2 + others);
    EXPECT_GE(proxies, 1);
    EXPECT_GE(settles, 1);
    EXPECT_LE(settles, 1 + others);
    // The settle waits for the pause after the burst; a render other work asked for may settle sooner.
    if (others == 0) {
        EXPECT_GE(settleAt - lastRequest, 500);
    }
}

TEST(FloatingImageEditorModel, AModelBecomingReadyRendersAgainOnlyAPhotoWithHealSpotsDenoiseOrSharpen)
{
    struct Case {
        const char* name;
        void (*edit)(NegativeConversionRecipe&);
        bool renders;
    };
    const Case cases[] = {
        {"plain", [](NegativeConversionRecipe& r) { r.exposure = 0.5; }, false},
        {"heal spot", [](NegativeConversionRecipe& r) { r.spots.push_back(editing::HealSpot{.x = 0.3, .y = 0.4, .radius = 0.02}); }, true},
        {"denoise", [](NegativeConversionRecipe& r) { r.denoiseAmount = 20; }, true},
        {"sharpen", [](NegativeConversionRecipe& r) { r.sharpenAmount = 30; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture fixture;
        auto model = fixture.openModel(fixture.photo("a.jpg", 300, 200));
        NegativeConversionRecipe next = model->recipe();
        c.edit(next);
        model->setRecipe(next, QStringLiteral("Edit"));
        ASSERT_TRUE(waitForSettle(*model));
        const int64_t generation = model->renderGeneration();
        emit model->mlRuntimes().editorMLRuntimeDidBecomeReady();
        EXPECT_EQ(model->renderGeneration() > generation, c.renders);
        if (c.renders) {
            ASSERT_TRUE(waitForSettle(*model));
        }
        // Once the window has torn the model down, a runtime becoming ready asks nothing of it.
        model->stopBackgroundWork();
        const int64_t stopped = model->renderGeneration();
        emit model->mlRuntimes().editorMLRuntimeDidBecomeReady();
        EXPECT_EQ(model->renderGeneration(), stopped);
    }
}

// The recipe written to the store names the models that denoise and sharpen it (the model's own
// recipe stays as it was), both after the pause and when the window closes first; a model that
// is not loaded is named by nothing.
TEST(FloatingImageEditorModel, StoredRecipesNameTheirDenoiseModel)
{
    EditorFixture fixture;
    ovelmere::testing::TempDir models;  // empty: the classical denoise stands in, nothing sharpens
    EditorMLRuntimes runtimes(models.path());
    fixture.services.mlRuntimes = &runtimes;
    const coreapi::ImageRecord record = fixture.photo("a.jpg");
    auto model = fixture.openModel(record);
    const auto stored = [&] {
        const EditorRecipeReading reading = QCoro::waitFor(fixture.recipes.recipe(record.filePath));
        const auto* recipe = std::get_if<std::optional<NegativeConversionRecipe>>(&reading);
        return recipe && *recipe ? **recipe : NegativeConversionRecipe{};
    };
    const std::optional<std::string> denoiseVersion = editing::ClassicalDenoiseModel::version() + "-denoise-first-v1";

    NegativeConversionRecipe next = model->recipe();
    next.denoiseAmount = 40;
    next.sharpenAmount = 30;
    model->setRecipeValue(next);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->persistedRecipeGeneration() == model->recipeGeneration(); }, 20000));
    EXPECT_EQ(stored().denoiseModelVersion, denoiseVersion);
    EXPECT_EQ(stored().sharpenModelVersion, std::nullopt);
    EXPECT_EQ(model->recipe().denoiseModelVersion, std::nullopt);

    next.exposure = 0.4;
    model->setRecipeValue(next);
    model->stopBackgroundWork();
    model->closeRecipePersistence();  // well before the pause ends
    EXPECT_EQ(stored().exposure, 0.4);
    EXPECT_EQ(stored().denoiseModelVersion, denoiseVersion);
}

TEST(FloatingImageEditorModel, WhileCroppingOnlyCropAndStraightenChangesDoNotRender)
{
    EditorFixture fixture;
    auto model = fixture.openModel(fixture.photo("a.jpg"));
    model->toggleCropTool();
    ASSERT_EQ(model->activeTool(), EditorTool::crop);
    const int64_t generation = model->renderGeneration();
    NegativeConversionRecipe next = model->recipe();
    next.cropRect = editing::StoredRect{0.1, 0.1, 0.5, 0.5};
    next.straightenDegrees = 5;
    model->setRecipeValue(next);
    EXPECT_EQ(model->renderGeneration(), generation);
    EXPECT_FALSE(model->previewRecipe().cropRect.has_value());
    model->rotateClockwise();
    EXPECT_EQ(model->recipe().rotationDegrees, 270);
    EXPECT_EQ(model->renderGeneration(), generation + 1);
}

TEST(FloatingImageEditorModel, PresenceIsStampedOnceWhenTextureFirstMoves)
{
    EditorFixture fixture;
    auto model = fixture.openModel(fixture.photo("a.jpg"));
    NegativeConversionRecipe next = model->recipe();
    next.texture = 10;
    model->setRecipeValue(next);
    EXPECT_EQ(model->recipe().presenceAlgorithmVersion, std::optional<std::string>("presence-v1"));
    EXPECT_EQ(model->recipe().dehazeAlgorithmVersion, std::nullopt);
    next = model->recipe();
    next.temperature = 5;  // colour only: the tone starting point stays absent
    model->setRecipeValue(next);
    EXPECT_EQ(model->recipe().colorStartingPointID, std::optional<std::string>("custom"));
    EXPECT_EQ(model->recipe().toneStartingPointID, std::nullopt);
}

TEST(FloatingImageEditorModel, AStoreOfInvalidJsonIsSetAsideAndTheEditorOpensOnAnEmptyStore)
{
    EditorFixture fixture;
    const coreapi::ImageRecord record = fixture.photo("a.jpg");
    fs::create_directories(fixture.dir.path() / "data");
    std::ofstream(fixture.dir.path() / "data" / "EditorRecipes.json") << "{ this is not JSON";
    ovelmere::testing::AlertAnswerer answerer({"OK"});
    auto model = fixture.openModel(record);
    EXPECT_EQ(model->recipePersistencePhase(), RecipePersistencePhase::ready);
    NegativeConversionRecipe starting;  // a new positive photo's
    starting.conversionStage = editing::ConversionStage::identity;
    EXPECT_EQ(model->recipe(), starting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.seen().size() >= 1; }, 20000));
    EXPECT_EQ(answerer.seen().size(), size_t(1));
    EXPECT_EQ(answerer.seen()[0].title, "Your saved editing adjustments couldn’t be read");
    EXPECT_TRUE(answerer.seen()[0].informativeText.contains(QStringLiteral("EditorRecipes.unreadable-")));
    EXPECT_FALSE(fs::exists(fixture.dir.path() / "data" / "EditorRecipes.json"));
}

// A notice queued while the opening's first alert is up, as a recipe read that sets its store
// aside queues one, is shown before the opening goes on; each alert holds the whole application.
TEST(FloatingImageEditorModel, ANoticeQueuedWhileTheFirstAlertIsUpIsShownInTheSameOpening)
{
    EditorFixture fixture;
    const coreapi::ImageRecord record = fixture.photo("a.jpg");
    const fs::path data = fixture.dir.path() / "data";
    const EditorStoreNotice labels{"EditorPersonLabels.json", data / "EditorPersonLabels.json",
                                   EditorStoreNotice::WriteFailed{"Disk full"}};
    const EditorStoreNotice recipes{"EditorRecipes.json", data / "EditorRecipes.json",
                                    EditorStoreNotice::SetAside{data / "EditorRecipes.unreadable-1.json"}};
    ASSERT_TRUE(fixture.notices.enqueue(labels));
    ovelmere::testing::TempDir models;  // empty: the classical denoise stands in once loading starts
    EditorMLRuntimes runtimes(models.path());
    fixture.services.mlRuntimes = &runtimes;
    QWidget host;
    FloatingImageEditorModel model(record, fixture.services);
    model.setHostWindow(&host);
    auto loading = model.load();
    QPointer<QMessageBox> first;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (first = host.findChild<QMessageBox*>(QStringLiteral("editorStoreNoticeAlert"))) && first->isVisible(); },
        20000));
    EXPECT_EQ(first->windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(runtimes.denoiseUsesStandIn()) << "the models start loading once the notices are answered";
    ASSERT_TRUE(fixture.notices.enqueue(recipes));
    // Once past the store's queue, a read the opening started meanwhile has been answered.
    QCoro::waitFor(fixture.recipes.recipe(record.filePath));

    ovelmere::testing::AlertAnswerer answerer({"OK", "OK"});
    QCoro::waitFor(loading);
    EXPECT_EQ(model.recipePersistencePhase(), RecipePersistencePhase::ready);
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[0].title, labels.title());
    EXPECT_EQ(answerer.seen()[1].title, recipes.title());
    EXPECT_TRUE(fixture.notices.pending().empty());
    EXPECT_TRUE(runtimes.denoiseUsesStandIn());
}

TEST(FloatingImageEditorModel, OpenFailuresSayWhatWentWrong)
{
    EditorFixture fixture;
    // Missing file: the identity cannot be read.
    coreapi::ImageRecord missing = fixture.photo("gone.jpg");
    fs::remove(missing.filePath);
    auto model = fixture.openModel(missing);
    EXPECT_EQ(model->recipePersistencePhase(), RecipePersistencePhase::failed);
    ASSERT_TRUE(model->loadFailureMessage());
    EXPECT_TRUE(model->loadFailureMessage()->startsWith(QStringLiteral("Ovelmere couldn’t verify the source photograph")));
    EXPECT_TRUE(model->loadFailureMessage()->contains(QStringLiteral("\nDetails: ")));

    // A file that is no image: the decode fails.
    const fs::path junk = fixture.dir.path() / "photos" / "junk.jpg";
    std::ofstream(junk) << "not an image";
    coreapi::ImageRecord record = fixture.photo("junk.jpg");
    model = fixture.openModel(record);
    EXPECT_EQ(model->loadFailureMessage(), std::optional(QStringLiteral("the original could not be read")));

    // Replaced between the two identity reads.
    coreapi::ImageRecord replaced = fixture.photo("b.jpg", 80, 60);
    auto changing = std::make_unique<FloatingImageEditorModel>(replaced, fixture.services);
    changing->setAfterDecodeHook([&replaced] {
        const fs::path next = replaced.filePath + ".new";
        ovelmere::testing::writeJpegFixture(next, 90, 60, nullptr);
        fs::rename(next, replaced.filePath);
    });
    QCoro::waitFor(changing->load());
    ASSERT_TRUE(changing->loadFailureMessage());
    EXPECT_TRUE(changing->loadFailureMessage()->startsWith(QStringLiteral("The file details of b.jpg changed while Ovelmere")));
    EXPECT_TRUE(changing->loadFailureMessage()->contains(QStringLiteral("\nWhat changed: file ID")));
    EXPECT_FALSE(changing->isLoading());
}

TEST(EditorDisplayTransform, MapsBetweenDisplayAndSourceUnitPoints)
{
    NegativeConversionRecipe recipe;
    recipe.rotationDegrees = 90;
    const std::optional<EditorDisplayTransform> turned = displayTransform(recipe, 1200, 800);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->turnedSize, (editing::SizeD{800, 1200}));
    const std::optional<editing::PointD> source = sourceUnitPoint(turned, {0.25, 0.1});
    ASSERT_TRUE(source);
    EXPECT_NEAR(source->x, 0.9, 1e-12);
    EXPECT_NEAR(source->y, 0.25, 1e-12);
    const std::optional<editing::PointD> back = displayUnitPoint(turned, *source);
    EXPECT_NEAR(back->x, 0.25, 1e-12);
    EXPECT_NEAR(back->y, 0.1, 1e-12);

    // Inverse for every quarter turn, with straighten and crop.
    for (int degrees : {0, 90, 180, 270, -90}) {
        SCOPED_TRACE(degrees);
        recipe.rotationDegrees = degrees;
        recipe.straightenDegrees = 7;
        recipe.cropRect = editing::StoredRect{0.1, 0.2, 0.6, 0.5};
        const auto transform = displayTransform(recipe, 1200, 800);
        const auto there = sourceUnitPoint(transform, {0.3, 0.7});
        const auto again = displayUnitPoint(transform, *there);
        EXPECT_NEAR(again->x, 0.3, 1e-9);
        EXPECT_NEAR(again->y, 0.7, 1e-9);
    }
    EXPECT_EQ(displayTransform(recipe, 0, 0), std::nullopt);
    EXPECT_EQ(sourceUnitPoint(std::nullopt, {0.5, 0.5}), std::nullopt);
    recipe.straightenDegrees = 60;  // clamped to 45
    recipe.rotationDegrees = 0;
    recipe.cropRect.reset();
    EXPECT_NEAR(displayTransform(recipe, 1200, 800)->boundingSize.width, 1414.2136, 1e-3);
}

TEST(FloatingImageEditorModel, APhotoStartsAsAPositiveUnlessDetectionMarkedItANegative)
{
    EditorFixture fixture;
    const coreapi::ImageRecord photo = fixture.photo("positive.jpg", 120, 80);
    auto positive = fixture.openModel(photo);
    EXPECT_EQ(positive->recipe().conversionStage, editing::ConversionStage::identity);
    // Shown as it is, not inverted: the preview's mean brightness follows the file's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !positive->displayImage().isNull(); }, 20000));
    const QImage source = QImage(QString::fromStdString(photo.filePath)).convertToFormat(QImage::Format_Grayscale8);
    const QImage shown = positive->displayImage().convertToFormat(QImage::Format_Grayscale8);
    const auto mean = [](const QImage& image) {
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += qGray(image.pixel(x, y));
        return sum / (image.width() * image.height());
    };
    EXPECT_NEAR(mean(shown), mean(source), 20.0);
    positive.reset();

    fixture.services.isFilmNegative = [&photo](int64_t id) { return id == photo.id; };
    auto negative = fixture.openModel(fixture.photo("scan.jpg", 120, 80));
    EXPECT_EQ(negative->recipe().conversionStage, editing::ConversionStage::logDensity);
}

TEST(FloatingImageEditorModel, ANegativeIsConvertedFromItsAnalysisNotOnlyInverted)
{
    EditorFixture fixture;
    // Clear orange film base on the left, a mid density in the middle, dense scene white on the right.
    QImage scan(120, 80, QImage::Format_RGB32);
    for (int y = 0; y < scan.height(); ++y)
        for (int x = 0; x < scan.width(); ++x)
            scan.setPixel(x, y, x < 40 ? qRgb(230, 150, 100) : x < 80 ? qRgb(120, 110, 60) : qRgb(50, 35, 25));
    ASSERT_TRUE(scan.save(QString::fromStdString((fixture.dir.path() / "photos" / "scan.png").string()), "PNG"));
    const coreapi::ImageRecord photo = fixture.photo("scan.png");
    fixture.services.isFilmNegative = [&photo](int64_t id) { return id == photo.id; };
    QUndoStack undo;
    auto model = fixture.openModel(photo, &undo);
    ASSERT_EQ(model->recipe().conversionStage, editing::ConversionStage::logDensity);

    // The film base becomes black and the densest white white; inverting alone would show the
    // orange base as a light blue-grey.
    const auto baseBlackSceneWhite = [&model] {
        const QImage shown = model->displayImage();
        if (shown.isNull())
            return false;
        const QRgb base = shown.pixel(20, 40), white = shown.pixel(100, 40);
        return std::max({qRed(base), qGreen(base), qBlue(base)}) <= 12 && std::min({qRed(white), qGreen(white), qBlue(white)}) >= 243;
    };
    ASSERT_TRUE(waitForSettle(*model));
    EXPECT_TRUE(baseBlackSceneWhite());

    // As black-and-white film the luminance points convert all three channels alike.
    NegativeConversionRecipe blackAndWhite = model->recipe();
    blackAndWhite.filmType = editing::FilmType::blackAndWhite;
    model->setRecipe(blackAndWhite, QStringLiteral("Film Type"));
    ASSERT_TRUE(waitForSettle(*model));
    const QRgb grey = model->displayImage().pixel(60, 40);
    EXPECT_EQ(qRed(grey), qGreen(grey));
    EXPECT_EQ(qGreen(grey), qBlue(grey));
    EXPECT_GT(qGreen(grey), 12);
    EXPECT_TRUE(baseBlackSceneWhite());
}
