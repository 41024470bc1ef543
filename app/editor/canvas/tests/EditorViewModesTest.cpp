#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QUndoStack>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/canvas/EditorSplitCompare.h"
#include "app/editor/canvas/EditorToolStrip.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorWindowGeometry.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorPersonHeadshots.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/editor/window/EditorArmedCanvasCursor.h"
#include "app/editor/window/EditorOpenGuard.h"
#include "app/editor/window/FloatingImageEditorContentView.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"

using namespace ovelmere;
using ovelmere::testing::EditorFixture;

TEST(EditorToolStrip, PillsSetTheModesAndAreInertWhileAToolIsActive)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    EditorToolStrip strip(*model);
    EXPECT_TRUE(strip.comparePill(EditorCompareMode::edited)->isSelected());
    strip.comparePill(EditorCompareMode::split)->click();
    EXPECT_EQ(model->compareMode(), EditorCompareMode::split);
    EXPECT_FALSE(strip.comparePill(EditorCompareMode::edited)->isSelected());
    // A screen reader hears which pill is selected.
    QAccessibleInterface* split = QAccessible::queryAccessibleInterface(strip.comparePill(EditorCompareMode::split));
    QAccessibleInterface* edited = QAccessible::queryAccessibleInterface(strip.comparePill(EditorCompareMode::edited));
    ASSERT_TRUE(split && edited);
    EXPECT_EQ(split->text(QAccessible::Name), QStringLiteral("Split"));
    EXPECT_TRUE(split->state().selected);
    EXPECT_FALSE(edited->state().selected);
    strip.zoomPill(EditorZoomMode::actual)->click();
    EXPECT_EQ(model->zoomMode(), EditorZoomMode::actual);
    EXPECT_EQ(strip.pickerOpacity(), 1.0);

    model->toggleCropTool();  // a tool returns the view to fitted and edited
    EXPECT_EQ(strip.pickerOpacity(), 0.45);
    EXPECT_FALSE(strip.comparePicker()->isEnabled());
    QTest::mouseClick(strip.comparePill(EditorCompareMode::original), Qt::LeftButton);
    EXPECT_EQ(model->compareMode(), EditorCompareMode::edited);
}

TEST(EditorViewModes, EachModeHasItsTextFormAndTheStripShowsTheCasesInOrder)
{
    EXPECT_EQ(compareModeFromRawValue("Split"), EditorCompareMode::split);
    EXPECT_EQ(compareModeFromRawValue("Original"), EditorCompareMode::original);
    EXPECT_EQ(compareModeFromRawValue("Edited"), EditorCompareMode::edited);
    EXPECT_EQ(compareModeFromRawValue("split"), std::nullopt);
    EXPECT_EQ(compareModeFromRawValue(""), std::nullopt);
    EXPECT_EQ(zoomModeFromRawValue("1:1"), EditorZoomMode::actual);
    EXPECT_EQ(zoomModeFromRawValue("Fit"), EditorZoomMode::fit);
    EXPECT_EQ(zoomModeFromRawValue("1 : 1"), std::nullopt);

    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    EditorToolStrip strip(*model);
    QStringList compares;
    for (int i = 0; i < strip.comparePicker()->layout()->count(); ++i)
        compares << static_cast<QAbstractButton*>(strip.comparePicker()->layout()->itemAt(i)->widget())->text();
    EXPECT_EQ(compares, QStringList({"Original", "Edited", "Split"}));
    for (EditorZoomMode mode : kEditorZoomModes)
        EXPECT_EQ(strip.zoomPill(mode)->text(), QString::fromUtf8(rawValue(mode)));
}

TEST(EditorToolStrip, PillsStopGrowingAtTheClampedScaleWhileTheStripInsetsKeepGrowing)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    QWidget window;
    setEditorTextScale(&window, 2);
    auto* strip = new EditorToolStrip(*model, &window);
    EXPECT_EQ(strip->minimumHeight(), qRound(26 * 1.25));
    EXPECT_EQ(strip->layout()->contentsMargins(), QMargins(24, 12, 24, 12));
    EditorToolPillButton* pill = strip->comparePill(EditorCompareMode::original);
    QFont font = pill->font();
    font.setPixelSize(qRound(11 * 1.25));
    font.setWeight(QFont::Medium);
    EXPECT_EQ(pill->sizeHint(), QFontMetrics(font).size(Qt::TextSingleLine, "Original") + QSize(qRound(18 * 1.25), qRound(6 * 1.25)));

    // A picker stays a capsule however tall the text makes it: its ends are half its height round.
    window.show();
    QWidget* capsule = strip->comparePicker();
    capsule->resize(capsule->width(), 64);
    QImage drawn(capsule->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    capsule->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(drawn.pixel(5, 5)), 0) << "a corner rounded by less than half the height";
    EXPECT_GT(qAlpha(drawn.pixel(1, 32)), 0) << "the round end";
    EXPECT_GT(qAlpha(drawn.pixel(drawn.width() / 2, 32)), 0);
}

TEST(EditorSplitCompare, ADragAnywhereMovesTheDividerWithinItsLimits)
{
    const std::pair<double, double> cases[] = {{0, 0.05}, {200, 0.5}, {400, 0.95}, {20, 0.05}, {390, 0.95}};
    for (const auto& [x, position] : cases)
        EXPECT_EQ(EditorSplitCompare::positionFor(x, 400), position) << x;

    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->originalImage().isNull() && !model->displayImage().isNull(); }, 30000));
    EditorCanvas canvas(*model, 0);
    canvas.resize(400, 300);
    canvas.show();
    model->setCompareMode(EditorCompareMode::split);
    EditorSplitCompare* split = canvas.splitCompare();
    ASSERT_TRUE(split->isVisible());
    EXPECT_TRUE(split->showsDivider());
    QTest::mousePress(split, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseMove(split, QPoint(201, 150));  // under the drag threshold
    EXPECT_EQ(model->splitPosition(), 0.5);
    QTest::mouseMove(split, QPoint(100, 150));
    QTest::mouseRelease(split, Qt::LeftButton, {}, QPoint(100, 150));
    EXPECT_EQ(model->splitPosition(), 0.25);
    // The divider's pointer band is 26 points and stops growing at the 1.25 scale.
    EXPECT_EQ(split->handleWidth(), 26);
    setEditorTextScale(&canvas, 2);
    EXPECT_EQ(split->handleWidth(), 32.5);

    // The position survives leaving the split view and coming back.
    model->setCompareMode(EditorCompareMode::edited);
    EXPECT_FALSE(split->isVisible());
    model->setCompareMode(EditorCompareMode::split);
    EXPECT_EQ(model->splitPosition(), 0.25);
}

// Until the edited photo arrives the unedited one shows alone in the original and split modes; the
// edited mode waits for its photo, and actual size needs the photo it shows and its reference.
TEST(EditorCanvasView, EachModeShowsThePhotosThatHaveArrived)
{
    EditorFixture fixture;  // the application
    const QImage original(60, 40, QImage::Format_RGB32);
    const QImage edited(30, 20, QImage::Format_RGB32);
    const QImage none;
    using Compare = EditorCompareMode;
    using Zoom = EditorZoomMode;
    using Kind = EditorCanvasView::Kind;
    enum class Photo { none, original, edited };
    struct Case {
        Compare compare;
        Zoom zoom;
        bool hasOriginal;
        bool hasEdited;
        Kind kind;
        Photo photo;
        Photo reference;
    };
    const Case cases[] = {
        {Compare::original, Zoom::fit, true, true, Kind::fitted, Photo::original, Photo::none},
        {Compare::original, Zoom::fit, true, false, Kind::fitted, Photo::original, Photo::none},
        {Compare::original, Zoom::fit, false, true, Kind::fitted, Photo::edited, Photo::none},
        {Compare::edited, Zoom::fit, true, true, Kind::fitted, Photo::edited, Photo::none},
        {Compare::edited, Zoom::fit, true, false, Kind::none, Photo::none, Photo::none},
        {Compare::split, Zoom::fit, true, false, Kind::split, Photo::none, Photo::none},
        {Compare::split, Zoom::fit, false, true, Kind::split, Photo::none, Photo::none},
        {Compare::split, Zoom::fit, false, false, Kind::none, Photo::none, Photo::none},
        {Compare::split, Zoom::actual, true, true, Kind::split, Photo::none, Photo::none},
        {Compare::original, Zoom::actual, true, false, Kind::actual, Photo::original, Photo::original},
        {Compare::original, Zoom::actual, false, true, Kind::actual, Photo::edited, Photo::edited},
        {Compare::edited, Zoom::actual, true, true, Kind::actual, Photo::edited, Photo::original},
        {Compare::edited, Zoom::actual, true, false, Kind::none, Photo::none, Photo::none},
    };
    const auto image = [&](Photo photo) -> const QImage& {
        return photo == Photo::original ? original : photo == Photo::edited ? edited : none;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "compare " << int(c.compare) << ", zoom " << int(c.zoom) << ", original "
                                        << c.hasOriginal << ", edited " << c.hasEdited);
        const EditorCanvasView view =
            editorCanvasView(c.compare, c.zoom, c.hasOriginal ? original : none, c.hasEdited ? edited : none);
        EXPECT_EQ(view.kind, c.kind);
        EXPECT_EQ(view.photo.cacheKey(), image(c.photo).cacheKey());
        EXPECT_EQ(view.reference.cacheKey(), image(c.reference).cacheKey());
    }
}

TEST(EditorSplitCompare, TheOriginalIsCroppedLikeTheEditFullyAndInEachHalfOfTheSplit)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    // Sky blue over the top two fifths, green below; the crop keeps the lower half, all green.
    QCoro::waitFor(guard.open(fixture.clearSkyPhoto("a.jpg", 200, 100), false));
    ASSERT_FALSE(guard.openControllers().empty());
    FloatingImageEditorWindowController* controller = guard.openControllers().back();
    FloatingImageEditorModel& model = controller->model();
    controller->window()->resize(1300, 800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.displayImage().isNull() && !model.originalImage().isNull(); }, 30000));
    editing::NegativeConversionRecipe cropped = model.recipe();
    cropped.cropRect = editing::StoredRect{0, 0.5, 1, 0.5};
    model.setRecipe(cropped, QStringLiteral("Crop"));
    const auto croppedAspect = [](const QImage& image) { return !image.isNull() && std::abs(image.width() - 4 * image.height()) <= 4; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return croppedAspect(model.displayImage()) && croppedAspect(model.originalImage()); }, 30000));
    const auto isSky = [](QRgb pixel) { return qBlue(pixel) > 160 && qGreen(pixel) < 170; };
    const QImage& original = model.originalImage();
    for (const QPoint at : {QPoint(2, 2), QPoint(original.width() / 2, 1), QPoint(original.width() - 3, original.height() - 3)})
        EXPECT_FALSE(isSky(original.pixel(at))) << at.x() << "," << at.y();

    EditorCanvas* canvas = controller->contentView()->canvas();
    model.setCompareMode(EditorCompareMode::split);
    QCoreApplication::processEvents();
    EditorSplitCompare* split = canvas->splitCompare();
    ASSERT_TRUE(split->isVisible());
    ASSERT_TRUE(split->showsDivider());
    const QImage drawn = split->grab().toImage();
    const QRectF fitted = canvasFittedRect(QSizeF(4, 1), split->size());
    // Just inside the top edge of the photo, left of the divider (original) and right of it (edit):
    // the same rows of the same picture, so neither shows sky.
    const int y = int(fitted.top()) + 3;
    for (const double fraction : {0.1, 0.4, 0.6, 0.9}) {
        const QRgb pixel = drawn.pixel(int(fitted.left() + fitted.width() * fraction), y);
        EXPECT_FALSE(isSky(pixel)) << fraction << " " << qRed(pixel) << "," << qGreen(pixel) << "," << qBlue(pixel);
    }
    // The uncut original is back with the crop gone.
    editing::NegativeConversionRecipe uncut = model.recipe();
    uncut.cropRect.reset();
    model.setRecipe(uncut, QStringLiteral("Crop"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.originalImage().width() == 2 * model.originalImage().height(); }, 30000));
    EXPECT_TRUE(isSky(model.originalImage().pixel(model.originalImage().width() / 2, 2)));
}

TEST(EditorPermanentScrollView, TheDocumentIsCentredWhenItsSizeChangesAndKeptOtherwise)
{
    EditorFixture fixture;  // the application
    EXPECT_EQ(actualSizeDocument(QImage(6000, 4000, QImage::Format_RGB32), 2), QSizeF(3000, 2000));

    EditorPermanentScrollView view;
    view.resize(300, 200);
    view.show();
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::gray);
    view.setDocument(image, QSizeF(800, 600));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.horizontalScrollBar()->value() > 0; }, 30000));
    const int centred = view.horizontalScrollBar()->value();
    EXPECT_NEAR(centred, (800 - view.viewport()->width()) / 2, 1);
    view.horizontalScrollBar()->setValue(10);
    view.setDocument(image, QSizeF(800, 600));  // new content, same size: the position stays
    QCoreApplication::processEvents();
    EXPECT_EQ(view.horizontalScrollBar()->value(), 10);
    view.hide();  // away from actual size and back: centred again
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.horizontalScrollBar()->value() == centred; }, 30000));
    view.horizontalScrollBar()->setValue(10);

    view.setDocument(image, QSizeF(100, 80));  // smaller than the view: nothing to scroll
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.horizontalScrollBar()->value() == 0; }, 30000));
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.widget()->geometry(), QRect(0, 0, 100, 80));  // at the origin, not centred
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST(EditorPermanentScrollView, ADiagonalWheelGestureScrollsBothWays)
{
    EditorFixture fixture;  // the application
    EditorPermanentScrollView view;
    view.resize(300, 200);
    view.show();
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::gray);
    view.setDocument(image, QSizeF(800, 600));
    QScrollBar* across = view.horizontalScrollBar();
    QScrollBar* down = view.verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return across->value() > 0 && down->value() > 0; }, 30000));  // centred

    const int line = QApplication::wheelScrollLines();
    struct Case { const char* device; QPoint pixelDelta; QPoint angleDelta; int moveAcross; int moveDown; };
    const Case cases[] = {
        // A trackpad moves the document by its pixels; the vertical part is the larger one,
        // the one Qt alone would follow.
        {"trackpad", {30, 45}, {60, 90}, 30, 45},
        // A wheel without pixel deltas scrolls by lines: one notch of 120 is wheelScrollLines lines.
        {"tilting wheel", {}, {120, -240}, line * across->singleStep(), -2 * line * down->singleStep()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        across->setValue(250);
        down->setValue(200);
        QWheelEvent wheel(QPointF(150, 100), view.viewport()->mapToGlobal(QPointF(150, 100)), c.pixelDelta, c.angleDelta,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        wheel.setAccepted(false);
        QCoreApplication::sendEvent(view.viewport(), &wheel);
        EXPECT_TRUE(wheel.isAccepted());
        EXPECT_EQ(across->value(), 250 - c.moveAcross);
        EXPECT_EQ(down->value(), 200 - c.moveDown);
    }
}

TEST(EditorArmedCanvasCursor, ACrosshairFollowsThePointerOverThePhotoOnlyWhileThePickerIsArmed)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    QWidget window;
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EditorArmedCanvasCursorOwner owner(*model, &window);
    model->setCanvasFittedRectInWindow(QRectF(10, 10, 100, 80));

    model->setActiveTool(EditorTool::crop);
    EXPECT_FALSE(owner.isInstalled());
    owner.updateCursor({50, 50});  // the owner acts only once installed by an armed tool
    model->setActiveTool(EditorTool::whiteBalance);
    ASSERT_TRUE(owner.isInstalled());
    owner.updateCursor({10, 10});
    EXPECT_EQ(model->canvasPointerInWindow(), QPointF(10, 10));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
    owner.updateCursor({110, 50});  // the right edge is outside
    EXPECT_FALSE(model->canvasPointerInWindow());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // A move over a widget that does not track the mouse still reaches the owner.
    QWidget plain(&window);
    plain.setGeometry(0, 0, 300, 200);
    plain.show();
    ASSERT_FALSE(plain.hasMouseTracking());
    QTest::mouseMove(&plain, QPoint(30, 40));
    EXPECT_EQ(model->canvasPointerInWindow(), QPointF(30, 40));
    QTest::mouseMove(&plain, QPoint(200, 40));
    EXPECT_FALSE(model->canvasPointerInWindow());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    owner.updateCursor({50, 50});
    model->setActiveTool(std::nullopt);
    EXPECT_FALSE(owner.isInstalled());
    EXPECT_FALSE(model->canvasPointerInWindow());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    owner.stop();  // a second stop leaves everything idle
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// With the mask tool, only a live mask white-balance pick, a range session or a linear placement
// for the selected layer arms the crosshair; a brush being painted installs the watch without it.
TEST(EditorArmedCanvasCursor, MaskCanvasToolsArmItOnlyWhileTheirTargetIsLive)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->displayImage().isNull(); }, 30000));
    QWidget window;
    EditorArmedCanvasCursorOwner owner(*model, &window);
    EditorMaskModel& masks = model->masks();
    using Kind = editing::MaskKind;
    model->setActiveTool(EditorTool::mask);
    EXPECT_FALSE(model->isCanvasToolArmed());

    masks.addMaskLayer(Kind::linearGradient);
    const editing::Uuid gradient = *masks.selectedLayerID();
    ASSERT_TRUE(masks.pendingLinearPlacement());
    EXPECT_TRUE(model->isCanvasToolArmed());
    EXPECT_TRUE(owner.isInstalled());
    masks.addMaskLayer(Kind::radialGradient);
    const editing::Uuid radial = *masks.selectedLayerID();
    masks.setActiveCanvasTool({EditorMaskCanvasTool::Kind::linearGradient, gradient, std::nullopt});
    EXPECT_TRUE(!masks.pendingLinearPlacement() || masks.pendingLinearPlacement()->layerID != masks.selectedLayerID());
    EXPECT_FALSE(model->isCanvasToolArmed());  // the placement is not for the selected layer
    EXPECT_FALSE(owner.isInstalled());

    masks.setActiveCanvasTool({EditorMaskCanvasTool::Kind::range, radial, std::nullopt});
    EXPECT_FALSE(model->isCanvasToolArmed());  // no range session
    model->rangeSession().beginRangeMaskSession(Kind::luminanceRange, radial, editing::MaskCombineMode::add, false);
    ASSERT_TRUE(model->rangeSession().session());
    EXPECT_TRUE(model->isCanvasToolArmed());
    EXPECT_TRUE(owner.isInstalled());
    model->rangeSession().endRangeMaskSession();
    EXPECT_FALSE(model->isCanvasToolArmed());

    model->whiteBalance().armWhiteBalancePicker(EditorWhiteBalanceScope::mask(radial));
    EXPECT_TRUE(model->isCanvasToolArmed());
    masks.deleteMaskLayer(radial);
    EXPECT_FALSE(model->isCanvasToolArmed());  // its target layer is gone
    EXPECT_FALSE(owner.isInstalled());

    masks.addMaskLayer(Kind::brush);
    ASSERT_TRUE(masks.activeBrushComponent());
    EXPECT_FALSE(model->isCanvasToolArmed());
    EXPECT_TRUE(owner.isInstalled());  // painting watches the pointer too
    model->setActiveTool(EditorTool::crop);
    EXPECT_FALSE(owner.isInstalled());
}

TEST(EditorPersonHeadshots, PortraitsAre31By36OnTheFaceInsideTheMaskElseOnTheOutline)
{
    EditorFixture fixture;  // the application
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(Qt::darkGray);
    QImage mask(40, 30, QImage::Format_Grayscale8);
    mask.fill(0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x)
            mask.scanLine(y)[x] = 255;  // the left half is the person

    EditorPersonInstance withFace;
    withFace.mask = mask;
    withFace.anchor.bounds = {0.05, 0.1, 0.4, 0.85};
    withFace.anchor.faceBounds = {{0.6, 0.2, 0.2, 0.2}, {0.2, 0.2, 0.08, 0.1}};  // the first is outside the mask
    EditorPersonInstance outlineOnly = withFace;
    outlineOnly.anchor.faceBounds = {{0.6, 0.2, 0.2, 0.2}};
    EditorPersonInstance empty = withFace;
    empty.anchor.bounds = {1.2, 0.1, 0.3, 0.3};  // wholly outside the photo

    const std::vector<EditorPersonInstance> people{withFace, outlineOnly, empty};
    const std::vector<std::optional<QImage>> shots = QCoro::waitFor(personHeadshots(photo, people, -90));
    ASSERT_EQ(shots.size(), 3u);
    ASSERT_TRUE(shots[0] && shots[1]);
    EXPECT_FALSE(shots[2]);
    for (const auto& shot : {*shots[0], *shots[1]})
        EXPECT_NEAR(double(shot.width()) / shot.height(), 31.0 / 36.0, 0.02);
    EXPECT_NE(shots[0]->size(), shots[1]->size());  // framed on the face, not on the outline

    // -90 is 270: the turned photo is 300 wide and 400 high.
    const std::vector<EditorPersonInstance> one{outlineOnly};
    const std::vector<std::optional<QImage>> unturned = QCoro::waitFor(personHeadshots(photo, one, 360));
    ASSERT_TRUE(unturned[0]);
    EXPECT_LE(unturned[0]->height(), 300);
}

TEST(EditorPersonHeadshots, TheFirstOfEqualFacesFramesAndAFrameAtTheEdgeIsShiftedOrScaledToFit)
{
    EditorFixture fixture;  // the application
    // Each pixel's red and green are its own column and row, so a portrait's corner names its place.
    QImage photo(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            photo.setPixel(x, y, qRgb(x, y, 0));
    QImage mask(40, 40, QImage::Format_Grayscale8);
    mask.fill(255);

    EditorPersonInstance twoFaces;
    twoFaces.mask = mask;
    twoFaces.anchor.bounds = {0.1, 0.1, 0.8, 0.8};
    twoFaces.anchor.faceBounds = {{0.2, 0.2, 0.1, 0.1}, {0.6, 0.3, 0.1, 0.1}};  // equal areas
    EditorPersonInstance atTheRightEdge;
    atTheRightEdge.mask = mask;
    atTheRightEdge.anchor.bounds = {0.8, 0.1, 0.2, 0.8};
    EditorPersonInstance wholePhoto;
    wholePhoto.mask = mask;
    wholePhoto.anchor.bounds = {0, 0, 1, 1};

    const std::vector<std::optional<QImage>> shots = personHeadshotsOfTurned(photo, {twoFaces, atTheRightEdge, wholePhoto}, 0);
    ASSERT_EQ(shots.size(), 3u);
    ASSERT_TRUE(shots[0] && shots[1] && shots[2]);
    // Framed on the first face: its centre column 50 less half the 49-pixel frame, and its centre
    // row 50 lowered by 0.45 of its 20-pixel height less half the 57-pixel frame.
    EXPECT_EQ(qRed(shots[0]->pixel(0, 0)), 25);
    EXPECT_EQ(qGreen(shots[0]->pixel(0, 0)), 30);
    // The outline frame, 57 wide, would pass the right edge: it is moved left to end there.
    EXPECT_EQ(qRed(shots[1]->pixel(shots[1]->width() - 1, 0)), 199);
    EXPECT_NEAR(shots[1]->width(), 57, 1);
    // A frame taller than the photo is scaled down to the photo's height, keeping its shape.
    EXPECT_EQ(shots[2]->height(), 200);
    for (const auto& shot : shots)
        EXPECT_NEAR(double(shot->width()) / shot->height(), 31.0 / 36.0, 0.02);
}
