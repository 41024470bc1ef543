#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include <QImage>
#include <QPaintEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/browse/panes/SinglePhotoDownloadOverlay.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/canvas/EditorHealLayer.h"
#include "app/editor/canvas/EditorRotationHandle.h"
#include "app/editor/canvas/EditorSplitCompare.h"
#include "app/editor/passes/EditorMLLane.h"
#include "app/editor/passes/EditorMLRuntimes.h"
#include "app/editor/passes/EditorModelPasses.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/editor/window/EditorOpenGuard.h"
#include "app/editor/window/FloatingImageEditorContentView.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"
#include "app/editor/window/tests/FloatingImageEditorWindowTestSupport.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/imageio/testing/LinearDngFixture.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::EditorFixture;
using ovelmere::testing::editorwindow::openThroughGuard;
using ovelmere::testing::editorwindow::waitUntilRendered;

namespace {

// A 300 × 200 photo opened through the guard in a 1200 × 800 window once its proxy is ready, for
// the canvas tools; nothing, with the failure recorded, when it does not get there.
FloatingImageEditorWindowController* openWithProxy(EditorFixture& fixture, EditorOpenGuard& guard)
{
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg", 300, 200));
    if (!controller)
        return nullptr;
    const FloatingImageEditorModel& model = controller->model();
    if (!QTest::qWaitFor([&] { return !model.displayImage().isNull(); }, 30000) ||
        !QTest::qWaitFor([&] { return model.proxySource() != nullptr; }, 30000)) {
        ADD_FAILURE() << "the photo did not render";
        return nullptr;
    }
    controller->window()->resize(1200, 800);
    return controller;
}

// A camera RAW name over linear DNG content, which the RAW decoder reads.
coreapi::ImageRecord rawPhoto(EditorFixture& fixture, const std::string& name)
{
    EXPECT_TRUE(ovelmere::testing::writeLinearDng(fixture.dir.path() / "photos" / name, 300, 200));
    return fixture.photo(name);  // the file written stands
}

// The photo's original left online only: a 2 MB placeholder whose bytes are elsewhere.
bool makeOnlineOnly(coreapi::ImageRecord& record)
{
    std::filesystem::resize_file(record.filePath, 0);
    std::filesystem::resize_file(record.filePath, 2'000'000);
    record.fileSize = 2'000'000;
    return ovelmere::testing::markCloudPlaceholder(record.filePath);
}

// Whether the RAW border shows along the canvas's left edge as the window draws it, children and
// all: the green line on the edge and the blue one 1.5 points inside it.
bool showsRawBorder(EditorCanvas& canvas)
{
    const QImage shown = canvas.grab().toImage();
    const int y = shown.height() / 3;
    return shown.pixelColor(0, y) == QColor(82, 204, 117) && shown.pixelColor(2, y) == QColor(64, 105, 224);
}

// The regions the canvas paints, each with whether the loupe's full source was there to frame.
class PaintRecorder : public QObject {
public:
    PaintRecorder(QWidget& canvas, const FloatingImageEditorModel& model) : m_model(model) { canvas.installEventFilter(this); }
    std::vector<QRegion> withSource;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_model.loupeFullSource())
            withSource.push_back(static_cast<QPaintEvent*>(event)->region());
        return QObject::eventFilter(watched, event);
    }

private:
    const FloatingImageEditorModel& m_model;
};

}  // namespace

// A RAW photo's border lies over every view of the canvas, and its badge hides and shows it in
// each; a JPEG has none.
TEST(EditorCanvas, ARawPhotosBorderLiesOverEveryViewOfTheCanvas)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, rawPhoto(fixture, "a.nef"));
    ASSERT_NE(controller, nullptr);
    waitUntilRendered(*controller);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->model().recipePersistencePhase() == RecipePersistencePhase::ready; }, 30000));
    controller->window()->resize(1200, 800);
    FloatingImageEditorModel& model = controller->model();
    EditorCanvas* canvas = controller->contentView()->canvas();
    QPushButton* badge = canvas->formatBadge();
    // The badge keeps its own margin of 10 inside the corner's 8.
    EXPECT_EQ(canvas->width() - (badge->x() + badge->width()), 18);
    EXPECT_EQ(badge->y(), 18);
    const QSize canvasSize = canvas->size();
    struct View {
        const char* name;
        std::function<void()> show;
        std::function<QWidget*()> shown;  // the view that covers the canvas; none: the canvas itself
    };
    const View views[] = {
        {"fitted", [] {}, [] { return nullptr; }},
        {"split compare", [&] { model.setCompareMode(EditorCompareMode::split); }, [&] { return canvas->splitCompare(); }},
        {"actual size, the photo wider than the canvas",
         [&] {
             model.setCompareMode(EditorCompareMode::edited);
             model.setZoomMode(EditorZoomMode::actual);
             canvas->resize(240, 160);
         },
         [&] { return canvas->actualSizeView(); }},
        {"heal",
         [&] {
             canvas->resize(canvasSize);
             model.setZoomMode(EditorZoomMode::fit);
             model.setActiveTool(EditorTool::heal);
         },
         [&] { return canvas->healLayer(); }},
    };
    for (const View& view : views) {
        SCOPED_TRACE(view.name);
        view.show();
        QCoreApplication::processEvents();
        if (QWidget* cover = view.shown()) {
            ASSERT_TRUE(cover->isVisibleTo(canvas));
        }
        EXPECT_TRUE(showsRawBorder(*canvas));
        EXPECT_EQ(badge->toolTip(), "Hide the RAW border");
        badge->click();
        EXPECT_FALSE(showsRawBorder(*canvas));
        EXPECT_EQ(badge->toolTip(), "Show the RAW border");
        badge->click();
    }

    FloatingImageEditorWindowController* jpeg = openThroughGuard(guard, fixture.photo("b.jpg", 300, 200));
    ASSERT_NE(jpeg, nullptr);
    waitUntilRendered(*jpeg);
    EXPECT_FALSE(showsRawBorder(*jpeg->contentView()->canvas()));
}

// Without a photo to show, while the original downloads and after it failed, a RAW photo's canvas
// keeps its border.
TEST(EditorCanvas, ARawPhotosBorderShowsWhileItsOriginalDownloadsAndAfterItFailed)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    coreapi::ImageRecord online = rawPhoto(fixture, "online.nef");
    ASSERT_TRUE(makeOnlineOnly(online));
    ovelmere::testing::AlertAnswerer answerer({QStringLiteral("Download")});
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, online);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->model().isMaterializing(); }, 20000));
    EditorCanvas* canvas = controller->contentView()->canvas();
    EXPECT_TRUE(showsRawBorder(*canvas));

    SinglePhotoDownloadOverlay* pill = controller->window()->findChild<SinglePhotoDownloadOverlay*>();
    ASSERT_NE(pill, nullptr);
    pill->cancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->model().loadFailureMessage().has_value(); }, 20000));
    EXPECT_TRUE(controller->model().displayImage().isNull());
    EXPECT_TRUE(showsRawBorder(*canvas));
}

// Painting in the Heal workspace: the stroke keeps points at least 0.6 × the brush radius apart,
// the ring follows the pointer, and the release hands one stroke to the model as one "Heal" step
// with the radius as a fraction of the shown width.
TEST(FloatingImageEditorWindow, AStrokePaintedInTheHealWorkspaceHealsAsOneStep)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openWithProxy(fixture, guard);
    ASSERT_NE(controller, nullptr);
    FloatingImageEditorModel& model = controller->model();
    model.toggleHealTool();
    EditorHealLayer* layer = controller->contentView()->canvas()->healLayer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return layer->isVisible() && layer->width() > 100; }, 30000));
    model.setHealBrushRadius(20);

    const int steps = controller->undoStack().count();
    const qint64 scaled = layer->shownPixmap().cacheKey();
    const qint64 shownImage = model.displayImage().cacheKey();
    const int y = layer->height() / 2;
    QTest::mouseMove(layer, QPoint(40, y));
    ASSERT_TRUE(layer->hoverLocation());
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(40, y));
    for (int x = 45; x <= 70; x += 5)  // 5 points apart: only every third is kept (spacing 12)
        QTest::mouseMove(layer, QPoint(x, y));
    EXPECT_EQ(layer->strokePoints().size(), 3u);
    EXPECT_TRUE(model.recipe().spots.empty());  // nothing reaches the model before the release
    QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(70, y));
    EXPECT_TRUE(layer->strokePoints().empty());
    // A render that landed meanwhile rightly replaces the picture; the stroke's own change does not.
    if (model.displayImage().cacheKey() == shownImage) {
        EXPECT_EQ(layer->shownPixmap().cacheKey(), scaled) << "the recipe changed, not the image or the zoom";
    }
    ASSERT_EQ(model.recipe().spots.size(), 3u);
    EXPECT_EQ(controller->undoStack().count(), steps + 1);
    EXPECT_EQ(controller->undoStack().text(steps), QStringLiteral("Heal"));
    for (const editing::HealSpot& spot : model.recipe().spots)
        EXPECT_EQ(spot.stroke, model.recipe().spots.front().stroke);
}

// A Heal zoom choice sizes the painting layer to the fitted photo times the factor, rescaling the
// image once; a refresh that changes neither the image nor the zoom keeps the scaled copy.
TEST(FloatingImageEditorWindow, AHealZoomChoiceSizesThePaintingLayerAndRescalesOnlyThen)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openWithProxy(fixture, guard);
    ASSERT_NE(controller, nullptr);
    FloatingImageEditorModel& model = controller->model();
    model.toggleHealTool();
    EditorCanvas* canvas = controller->contentView()->canvas();
    EditorHealLayer* layer = canvas->healLayer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return layer->isVisible() && layer->width() > 100; }, 30000));
    std::map<QString, QPushButton*> chips;
    for (QPushButton* chip : canvas->findChild<QWidget*>(QStringLiteral("editorHealZoomChips"))->findChildren<QPushButton*>())
        chips[chip->text()] = chip;
    ASSERT_EQ(chips.size(), 4u);

    const QSize fit = layer->size();
    const qint64 fitKey = layer->shownPixmap().cacheKey();
    chips[QStringLiteral("Fit")]->click();
    EXPECT_EQ(layer->shownPixmap().cacheKey(), fitKey) << "the zoom it already had";
    chips[QStringLiteral("2×")]->click();
    EXPECT_NEAR(layer->width(), 2 * fit.width(), 1);
    EXPECT_NEAR(layer->height(), 2 * fit.height(), 1);
    EXPECT_EQ(layer->shownPixmap().size(), layer->size());
    const qint64 twiceKey = layer->shownPixmap().cacheKey();
    EXPECT_NE(twiceKey, fitKey);
    chips[QStringLiteral("2×")]->click();
    EXPECT_EQ(layer->shownPixmap().cacheKey(), twiceKey);
    chips[QStringLiteral("4×")]->click();
    EXPECT_NEAR(layer->width(), 4 * fit.width(), 1);
    EXPECT_NE(layer->shownPixmap().cacheKey(), twiceKey);
    chips[QStringLiteral("Fit")]->click();
    EXPECT_EQ(layer->size(), fit);
}

// The heal zoom chips stand 28 points high at the editor's text scale, and the chosen one reads in
// light blue on a faint ground while the others stay white.
TEST(FloatingImageEditorWindow, TheChosenHealZoomChipStandsOutAtTheTextScale)
{
    EditorFixture fixture;
    fixture.preferences.setInteger("textSizePreference", 1);  // medium: scale 1.25
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg", 300, 200));
    ASSERT_NE(controller, nullptr);
    waitUntilRendered(*controller);
    FloatingImageEditorModel& model = controller->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.proxySource() != nullptr; }, 30000));
    model.toggleHealTool();
    QWidget* bar = controller->contentView()->canvas()->findChild<QWidget*>(QStringLiteral("editorHealZoomChips"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 30000));
    std::map<QString, QPushButton*> chips;
    for (QPushButton* chip : bar->findChildren<QPushButton*>())
        chips[chip->text()] = chip;
    ASSERT_EQ(chips.size(), 4u);
    // Pixels of a chip where blue clearly leads red: the light-blue label.
    const auto bluish = [](QPushButton* chip) {
        const QImage image = chip->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.blue() - c.red() > 60 ? 1 : 0;
            }
        return count;
    };
    for (const auto& [text, chip] : chips)
        EXPECT_EQ(chip->minimumHeight(), 35) << text.toStdString();
    EXPECT_TRUE(chips[QStringLiteral("Fit")]->isChecked());
    EXPECT_GT(bluish(chips[QStringLiteral("Fit")]), 0);
    EXPECT_EQ(bluish(chips[QStringLiteral("4×")]), 0);
    chips[QStringLiteral("4×")]->click();
    EXPECT_TRUE(chips[QStringLiteral("4×")]->isChecked());
    EXPECT_TRUE(chips[QStringLiteral("4×")]->font().bold());
    EXPECT_GT(bluish(chips[QStringLiteral("4×")]), 0);
    EXPECT_FALSE(chips[QStringLiteral("Fit")]->isChecked());
    EXPECT_FALSE(chips[QStringLiteral("Fit")]->font().bold());
    EXPECT_EQ(bluish(chips[QStringLiteral("Fit")]), 0);

    // The bar and the chosen chip's ground are capsules: round ends as high as they are, so a
    // point near a corner is bare while the middle of each end is filled.
    const auto alphas = [](QWidget* widget) {
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // on nothing but itself
        const int nearCorner = widget->height() / 10;
        return std::pair(image.pixelColor(nearCorner, nearCorner).alpha(), image.pixelColor(1, widget->height() / 2).alpha());
    };
    for (QWidget* capsule : {bar, static_cast<QWidget*>(chips[QStringLiteral("4×")])}) {
        const auto [corner, end] = alphas(capsule);
        EXPECT_EQ(corner, 0) << capsule->objectName().toStdString() << " " << capsule->height();
        EXPECT_GT(end, 0) << capsule->objectName().toStdString();
    }
}

// With the Detail tool, a click on the photo moves the loupe's sample point there; a drag past the
// photo's edge keeps it on the edge.
TEST(FloatingImageEditorWindow, AClickOrDragOnThePhotoMovesTheDetailLoupe)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openWithProxy(fixture, guard);
    ASSERT_NE(controller, nullptr);
    FloatingImageEditorModel& model = controller->model();
    model.toggleDetailTool();
    ASSERT_EQ(model.activeTool(), EditorTool::detail);
    EditorCanvas* canvas = controller->contentView()->canvas();
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->fittedRect().width() > 100; }, 30000));
    const QRectF fitted = canvas->fittedRect();

    QTest::mouseClick(canvas, Qt::LeftButton, {}, (fitted.topLeft() + QPointF(fitted.width() / 4, fitted.height() / 2)).toPoint());
    EXPECT_NEAR(model.loupeCenter().x, 0.25, 0.01);
    EXPECT_NEAR(model.loupeCenter().y, 0.5, 0.01);
    QTest::mousePress(canvas, Qt::LeftButton, {}, fitted.center().toPoint());
    QTest::mouseMove(canvas, QPoint(int(fitted.right()) + 40, int(fitted.top()) - 40));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(int(fitted.right()) + 40, int(fitted.top()) - 40));
    EXPECT_DOUBLE_EQ(model.loupeCenter().x, 1);
    EXPECT_DOUBLE_EQ(model.loupeCenter().y, 0);
}

// The canvas frames the loupe's sampled area as soon as the full-resolution source arrives, while
// the tile itself still waits for the model lane.
TEST(FloatingImageEditorWindow, TheLoupesFrameShowsWhenItsSourceArrivesBeforeAnyTile)
{
    EditorFixture fixture;
    ovelmere::testing::TempDir models;  // empty: the classical denoise stands in
    EditorMLRuntimes runtimes(models.path());
    runtimes.setDenoiseReadyDelay(std::chrono::milliseconds(0));
    fixture.services.mlRuntimes = &runtimes;
    EditorOpenGuard guard(fixture.services);
    const coreapi::ImageRecord photo = fixture.photo("a.jpg", 300, 200);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, photo);
    ASSERT_NE(controller, nullptr);
    FloatingImageEditorModel& model = controller->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.proxySource() && runtimes.denoiseState() == EditorMLRuntimes::ModelState::ready; },
                                30000));
    controller->window()->resize(1200, 800);
    editing::NegativeConversionRecipe recipe = model.recipe();
    recipe.denoiseAmount = 40;  // the loupe's tile needs a model run
    // Each denoise result that lands renders the preview again; it is quiet once a settled render
    // followed the last of them.
    bool settledSinceLanded = false;
    QObject::connect(&model.modelPasses(), &EditorModelPasses::resultLanded, &model, [&] { settledSinceLanded = false; });
    QObject::connect(&model, &FloatingImageEditorModel::previewRendered, &model, [&](EditorRenderTier tier) {
        settledSinceLanded = settledSinceLanded || tier == EditorRenderTier::settle;
    });
    model.setRecipeValue(recipe);
    EditorMLLane& lane = EditorMLLane::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const EditorModelPasses& passes = model.modelPasses();
        return passes.denoised(MLTier::settle).has_value() && !passes.isDenoiseRunning(MLTier::proxy) &&
               !passes.isDenoiseRunning(MLTier::settle) && !lane.isBusy() && settledSinceLanded && !model.isSettling();
    }, 60000));

    // The first load fails, so that the source arrives later on its own, with the preview settled.
    const std::vector<QString>& messages = ovelmere::testing::recordProgressMessages(model);
    const std::string away = photo.filePath + ".away";
    std::filesystem::rename(photo.filePath, away);
    model.toggleDetailTool();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::ranges::count(messages, QStringLiteral("The full-resolution detail sample could not be prepared.")) == 1;
    }, 30000));
    std::filesystem::rename(away, photo.filePath);
    EditorMLLaneHold elsewhere = QCoro::waitFor(lane.acquire());
    ASSERT_TRUE(elsewhere.holds());

    EditorCanvas* canvas = controller->contentView()->canvas();
    PaintRecorder painted(*canvas, model);
    model.setLoupeCenter(model.loupeCenter());  // loads again
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.loupeFullSource() && lane.waiterCount() == 1; }, 30000));
    const std::optional<editing::RectD> frame = model.loupeDisplayUnitRect();
    ASSERT_TRUE(frame);
    const QRectF fitted = canvas->fittedRect();
    const QRect framed = QRectF(fitted.x() + frame->x * fitted.width() - 3, fitted.y() + frame->y * fitted.height() - 3,
                                frame->width * fitted.width() + 6, frame->height * fitted.height() + 6)
                             .toAlignedRect()
                             .intersected(canvas->rect());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return std::ranges::any_of(painted.withSource, [&](const QRegion& region) { return region.contains(framed); });
    }, 5000));
    EXPECT_TRUE(model.loupeImage().isNull());
    const QImage drawn = canvas->grab().toImage();
    const int y = qRound(fitted.center().y());
    EXPECT_EQ(drawn.pixel(qRound(fitted.x() + frame->x * fitted.width()), y), QColor::fromRgbF(0.2f, 0.9f, 0.35f).rgb());

    model.setActiveTool(std::nullopt);  // the waiting tile leaves the lane
    elsewhere.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lane.isBusy(); }, 30000));
}

TEST(EditorCanvas, ShowsTheFailureAndPlacesTheRotationButtonsOnTheImage)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    coreapi::ImageRecord missing = fixture.photo("gone.jpg");
    std::filesystem::remove(missing.filePath);
    FloatingImageEditorWindowController* failed = openThroughGuard(guard, missing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed->model().loadFailureMessage().has_value(); }, 30000));
    EditorCanvas* failedCanvas = failed->contentView()->canvas();
    EXPECT_TRUE(failedCanvas->accessibleDescription().startsWith(QStringLiteral("Can’t open this photo for editing. Ovelmere couldn’t verify")));
    EXPECT_FALSE(failedCanvas->rotateClockwiseButton()->isVisible());

    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("wide.jpg", 600, 400));
    waitUntilRendered(*controller);
    EditorCanvas* canvas = controller->contentView()->canvas();
    canvas->resize(648, 448);
    const QRectF fitted = canvas->fittedRect();
    EXPECT_EQ(fitted, QRectF(24, 24, 600, 400));
    QAbstractButton* clockwise = canvas->rotateClockwiseButton();
    EXPECT_TRUE(clockwise->isVisible());
    EXPECT_EQ(clockwise->accessibleName(), "Rotate Clockwise");
    EXPECT_NEAR(clockwise->geometry().center().x(), 24 + 16.4, 1.5);
    EXPECT_NEAR(clockwise->geometry().center().y(), 424 - 16.4, 1.5);
    clockwise->click();
    EXPECT_EQ(controller->model().recipe().rotationDegrees, 270);
    EXPECT_EQ(canvas->fittedRect().size(), QSizeF(400 * 400.0 / 600, 400));  // now portrait
    controller->model().setZoomMode(EditorZoomMode::actual);
    EXPECT_FALSE(clockwise->isVisible());
    EXPECT_FALSE(canvas->formatBadge()->isEnabled());  // a JPEG's badge is inert
    EXPECT_EQ(canvas->formatBadge()->text(), "JPG");
}

// An online-only original is downloaded before editing only when the user agrees: declined, the
// window says it was not downloaded; agreed, the canvas shows the download's pill, whose Cancel
// stops it with the same answer.
TEST(EditorCanvas, AnOnlineOnlyOriginalIsDownloadedFirstWithItsPillAndCancel)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    coreapi::ImageRecord online = fixture.photo("online.jpg");
    ASSERT_TRUE(makeOnlineOnly(online));
    {
        ovelmere::testing::AlertAnswerer answerer({QStringLiteral("Cancel")});
        FloatingImageEditorWindowController* declined = openThroughGuard(guard, online);
        ASSERT_NE(declined, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return declined->model().loadFailureMessage().has_value(); }, 20000));
        EXPECT_EQ(*declined->model().loadFailureMessage(), QStringLiteral("the original is in the cloud and was not downloaded"));
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Download this photo to edit it?"));
        EXPECT_EQ(answerer.seen()[0].informativeText, QStringLiteral("This photo is online only."));
        declined->window()->close();
    }
    ovelmere::testing::AlertAnswerer answerer({QStringLiteral("Download")});
    FloatingImageEditorWindowController* agreed = openThroughGuard(guard, online);
    ASSERT_NE(agreed, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return agreed->model().isMaterializing(); }, 20000));
    SinglePhotoDownloadOverlay* pill = agreed->window()->findChild<SinglePhotoDownloadOverlay*>();
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(pill->isVisibleTo(agreed->window()));
    EXPECT_TRUE(pill->labelText().startsWith(QStringLiteral("Downloading "))) << pill->labelText().toStdString();
    ASSERT_TRUE(pill->cancelButton()->isEnabled());
    pill->cancelButton()->click();
    ASSERT_TRUE(agreed->model().materializeDownload()->isCancelRequested());
    ASSERT_TRUE(QTest::qWaitFor([&] { return agreed->model().loadFailureMessage().has_value(); }, 20000));
    EXPECT_EQ(*agreed->model().loadFailureMessage(), QStringLiteral("the original is in the cloud and was not downloaded"));
    EXPECT_FALSE(agreed->model().isMaterializing());
}

// Where the photo lies in the window is withdrawn while the canvas is hidden, pointer and all,
// and published again when it shows.
TEST(EditorCanvas, ItsPlaceInTheWindowIsWithdrawnWhileItIsHidden)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openWithProxy(fixture, guard);
    ASSERT_NE(controller, nullptr);
    FloatingImageEditorModel& model = controller->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.canvasFittedRectInWindow().has_value(); }, 10000));
    model.setCanvasPointerInWindow(QPointF(200, 150));
    EditorCanvas* canvas = controller->contentView()->canvas();
    canvas->hide();
    EXPECT_EQ(model.canvasFittedRectInWindow(), std::nullopt);
    EXPECT_EQ(model.canvasPointerInWindow(), std::nullopt);
    canvas->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.canvasFittedRectInWindow().has_value(); }, 10000));
}

// Closing the window while its original downloads stops the download.
TEST(EditorCanvas, ClosingTheWindowStopsTheDownloadOfItsOriginal)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    coreapi::ImageRecord online = fixture.photo("online.jpg");
    ASSERT_TRUE(makeOnlineOnly(online));
    ovelmere::testing::AlertAnswerer answerer({QStringLiteral("Download")});
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, online);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->model().isMaterializing(); }, 20000));
    const std::shared_ptr<SinglePhotoDownload> download = controller->model().materializeDownload();
    ASSERT_FALSE(download->cancelFlag()->cancelled());
    controller->window()->close();
    EXPECT_TRUE(download->isCancelRequested());
    EXPECT_TRUE(download->cancelFlag()->cancelled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.openControllers().empty(); }, 20000));
}

// A photo library's original missing on this disk is offered for download when the catalogue
// knows it by the library's identifier, in the library's words; the download is not available
// here. Without an identifier it is a missing file like any other.
TEST(EditorCanvas, AMissingOriginalOfAPhotoLibraryIsOfferedByItsIdentifier)
{
    ovelmere::testing::IsolatedUserFolders folders;
    EditorFixture fixture;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
    const std::filesystem::path library = fixture.dir.path() / "photos" / "Pictures.photoslibrary" / "originals";
    std::filesystem::create_directories(library);
    const auto catalogued = [&](const std::string& name, std::optional<std::string> externalSourceId) {
        coreapi::ImageMetadata photo{};
        photo.fileName = name;
        photo.filePath = (library / name).string();
        photo.fileExtension = "jpg";
        photo.fileSize = 1000;
        if (externalSourceId) {
            photo.externalSourceId = std::move(externalSourceId);
            QCoro::waitFor(coreapi::mergeLightroomRecords({photo}));
        } else {
            EXPECT_EQ(QCoro::waitFor(coreapi::ingestMetadata({photo})), 1u);
        }
        return QCoro::waitFor(coreapi::imagesPageById(name)).front();
    };
    const coreapi::ImageRecord known = catalogued("known.jpg", "ASSET-1");
    EditorOpenGuard guard(fixture.services);
    struct Case {
        const char* answer;
        const char* failure;
    };
    for (const Case& c : {Case{"Cancel", "the original is in the cloud and was not downloaded"},
                          Case{"Download", "the original could not be downloaded from the cloud"}}) {
        SCOPED_TRACE(c.answer);
        ovelmere::testing::AlertAnswerer answerer({QString::fromUtf8(c.answer)});
        FloatingImageEditorWindowController* controller = openThroughGuard(guard, known);
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->model().loadFailureMessage().has_value(); }, 20000));
        EXPECT_EQ(*controller->model().loadFailureMessage(), QString::fromUtf8(c.failure));
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Download this photo to edit it?"));
        EXPECT_EQ(answerer.seen()[0].informativeText, QStringLiteral("This photo is stored only in iCloud, not on this computer."));
        EXPECT_FALSE(controller->model().isMaterializing());
        controller->window()->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return guard.openControllers().empty(); }, 20000));
    }

    const coreapi::ImageRecord unknown = catalogued("unknown.jpg", std::nullopt);
    ovelmere::testing::AlertAnswerer answerer({QStringLiteral("Download")});
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, unknown);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->model().loadFailureMessage().has_value(); }, 20000));
    EXPECT_TRUE(controller->model().loadFailureMessage()->startsWith(
        QStringLiteral("Ovelmere couldn’t verify the source photograph before opening it.")));
    EXPECT_TRUE(answerer.seen().empty());
}

// An empty original has nothing to download: an alert says so, its text becomes the failure and
// the window closes.
TEST(EditorCanvas, AnEmptyOriginalIsRefusedInAnAlertAndItsWindowCloses)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    coreapi::ImageRecord empty = fixture.photo("empty.jpg");
    std::filesystem::resize_file(empty.filePath, 0);
    empty.fileSize = 0;
    ovelmere::testing::AlertAnswerer answerer({QStringLiteral("OK")});
    QPointer<FloatingImageEditorWindowController> controller = openThroughGuard(guard, empty);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller && controller->model().loadFailureMessage().has_value(); }, 20000));
    EXPECT_EQ(*controller->model().loadFailureMessage(), QStringLiteral("The file on disk is 0 bytes. There is nothing to download."));
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("This photo can’t be edited"));
    EXPECT_EQ(answerer.seen()[0].informativeText, QStringLiteral("The file on disk is 0 bytes. There is nothing to download."));
    EXPECT_EQ(answerer.seen()[0].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.openControllers().empty(); }, 20000));
}

// A file with a size and no block on this disk, without a provider's mark, is a sparse file: the
// window says so and offers no download.
TEST(EditorCanvas, ASparseOriginalOnThisDiskIsSaidForWhatItIsWithoutADownload)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    coreapi::ImageRecord sparse = fixture.photo("sparse.jpg");
    std::filesystem::resize_file(sparse.filePath, 0);
    std::filesystem::resize_file(sparse.filePath, 2'000'000);
    sparse.fileSize = 2'000'000;
    if (!unallocatedLocalFileSize(sparse.filePath))
        GTEST_SKIP() << "the photos folder is not on a local disk";
    ovelmere::testing::AlertAnswerer answerer({QStringLiteral("Download")});
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, sparse);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->model().loadFailureMessage().has_value(); }, 20000));
    EXPECT_EQ(*controller->model().loadFailureMessage(),
              QString::fromStdString("Could not read \"" + sparse.filePath +
                                     "\": it is 2000000 bytes long but has no blocks allocated on this disk (a sparse "
                                     "file)."));
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_FALSE(controller->model().isMaterializing());
}
