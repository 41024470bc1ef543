#include "app/editor/masks/EditorMaskOverlay.h"

#include <cmath>
#include <functional>
#include <optional>

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorWhiteBalanceOverlay.h"
#include "app/editor/masks/tests/EditorMaskingWorkspaceFixture.h"
#include "app/editor/model/EditorWhiteBalancePicker.h"

namespace ovelmere {
namespace {

using editing::MaskComponent;
using editing::MaskKind;
using editing::PointD;
using namespace testing::maskingworkspace;
using ToolKind = EditorMaskCanvasTool::Kind;

QImage rendered(EditorMaskOverlay& overlay)
{
    QImage image(overlay.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    overlay.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

void arm(MaskingWindow& w, ToolKind kind)
{
    w.masks().setActiveCanvasTool({kind, w.layer(0).id, w.layer(0).components[0].id});
}

TEST(EditorMaskOverlay, AHandleDraggedOffThePictureStopsAtItsEdge)
{
    MaskingWindow w;
    EditorMaskOverlay& overlay = w.overlay();
    setEditorTextScale(&overlay, 1);
    const QRectF rect = overlay.imageRect();
    ASSERT_FALSE(rect.isEmpty());
    EXPECT_EQ(overlay.sourcePoint(rect.topLeft() - QPointF(50, 50)), (PointD{0, 0}));
    EXPECT_EQ(overlay.sourcePoint(rect.bottomRight() + QPointF(50, 50)), (PointD{1, 1}));

    // A press 15 points above the start handle takes it: a handle is grabbed within twice its
    // dot's radius of 8. The drag leaves the picture on the left.
    MaskComponent line(MaskKind::linearGradient);
    line.startX = 0.3;
    line.startY = 0.5;
    line.endX = 0.7;
    line.endY = 0.5;
    w.install(line);
    arm(w, ToolKind::linearGradient);
    const int steps = w.undo().count();
    const QPoint press = w.at(0.3, 0.5) - QPoint(0, 15);
    const QPoint outside(int(rect.left()) - 40, press.y());
    QTest::mousePress(&overlay, Qt::LeftButton, {}, press);
    QTest::mouseMove(&overlay, outside);
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, outside);
    EXPECT_EQ(w.layer(0).components[0].startX, 0.0);
    EXPECT_GT(w.layer(0).components[0].startY, 0.4);
    EXPECT_EQ(w.layer(0).components[0].endX, 0.7);
    EXPECT_EQ(w.undo().count(), steps + 1);
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Move Gradient"));

    // A press on the end handle that never moves still puts the end under the pointer.
    const QPoint onEnd = w.at(0.7, 0.5) + QPoint(0, 12);
    QTest::mousePress(&overlay, Qt::LeftButton, {}, onEnd);
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, onEnd);
    EXPECT_GT(w.layer(0).components[0].endY, 0.5) << "the end went to the press, below the line";
    EXPECT_EQ(w.undo().count(), steps + 2);
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Move Gradient"));

    // An ellipse's centre pulled past the bottom-right corner stops on it.
    MaskComponent oval(MaskKind::radialGradient);
    oval.centerX = 0.5;
    oval.centerY = 0.5;
    w.install(oval);
    arm(w, ToolKind::radialGradient);
    const QPoint centre = w.at(0.5, 0.5), beyond = (rect.bottomRight() + QPointF(40, 40)).toPoint();
    QTest::mousePress(&overlay, Qt::LeftButton, {}, centre);
    QTest::mouseMove(&overlay, beyond);
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, beyond);
    EXPECT_EQ(w.layer(0).components[0].centerX, 1.0);
    EXPECT_EQ(w.layer(0).components[0].centerY, 1.0);

    // A press on the centre that never moves still puts it under the pointer.
    oval.centerX = 0.5;
    oval.centerY = 0.5;
    w.install(oval);
    arm(w, ToolKind::radialGradient);
    const QPoint offCentre = w.at(0.5, 0.5) + QPoint(6, 0);
    QTest::mousePress(&overlay, Qt::LeftButton, {}, offCentre);
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, offCentre);
    EXPECT_GT(w.layer(0).components[0].centerX, 0.5) << "the centre went to the press";
}

// The overlay goes away in the middle of a rotation: the turning cursor is popped, the undo step
// closed, and the release that never comes leaves nothing held.
TEST(EditorMaskOverlay, HidingTheOverlayInTheMiddleOfADragEndsTheGesture)
{
    MaskingWindow w;
    EditorMaskOverlay& overlay = w.overlay();
    setEditorTextScale(&overlay, 1);
    MaskComponent oval(MaskKind::radialGradient);
    oval.centerX = 0.5;
    oval.centerY = 0.5;
    oval.radiusX = 0.2;
    oval.radiusY = 0.2;
    w.install(oval);
    arm(w, ToolKind::radialGradient);
    const auto cursorShape = [] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return cursor ? std::optional(cursor->shape()) : std::nullopt;
    };
    const std::optional<Qt::CursorShape> before = cursorShape();
    ASSERT_NE(before, Qt::BitmapCursor);

    // The rotation handles lie 20 points beyond both ends of the first axis.
    const QPointF centre = *overlay.overlayPoint({0.5, 0.5});
    const QPointF handle = *overlay.overlayPoint({0.7, 0.5}) + QPointF(20, 0);
    const double radius = handle.x() - centre.x();
    QTest::mousePress(&overlay, Qt::LeftButton, {}, handle.toPoint());
    EXPECT_EQ(cursorShape(), Qt::BitmapCursor);  // the turning arrow
    QTest::mouseMove(&overlay, (centre + radius * QPointF(std::cos(M_PI / 9), std::sin(M_PI / 9))).toPoint());
    const double turned = w.layer(0).components[0].radialAngleDegrees;
    EXPECT_GT(turned, 10);
    EXPECT_TRUE(w.masks().isShapingGestureActive());

    w.model().toggleMaskTool();
    ASSERT_FALSE(overlay.isVisible());
    EXPECT_EQ(cursorShape(), before);
    EXPECT_FALSE(w.masks().isShapingGestureActive());

    // Back again: moving the pointer turns nothing, and the next drag is an undo step of its own.
    w.model().toggleMaskTool();
    ASSERT_TRUE(overlay.isVisible());
    w.masks().selectMaskLayer(w.layer(0).id, false);
    arm(w, ToolKind::radialGradient);
    QTest::mouseMove(&overlay, (centre + radius * QPointF(0, 1)).toPoint());
    EXPECT_EQ(w.layer(0).components[0].radialAngleDegrees, turned);
    const int steps = w.undo().count();
    const QPoint from = centre.toPoint(), to = from + QPoint(30, 0);
    QTest::mousePress(&overlay, Qt::LeftButton, {}, from);
    QTest::mouseMove(&overlay, to);
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, to);
    EXPECT_GT(w.layer(0).components[0].centerX, 0.5);
    EXPECT_EQ(w.undo().count(), steps + 1);
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Move Gradient"));

    // A rotation that ends with its release pops its cursor too.
    const MaskComponent moved = w.layer(0).components[0];
    const double theta = moved.radialAngleDegrees * M_PI / 180, aspect = 480.0 / 320.0;
    const QPointF movedCentre = *overlay.overlayPoint({moved.centerX, moved.centerY});
    const QPointF axis = *overlay.overlayPoint({moved.centerX + moved.radiusX * std::cos(theta),
                                                moved.centerY + moved.radiusX * aspect * std::sin(theta)}) - movedCentre;
    const QPoint grip = (movedCentre + axis * ((std::hypot(axis.x(), axis.y()) + 20) / std::hypot(axis.x(), axis.y()))).toPoint();
    QTest::mousePress(&overlay, Qt::LeftButton, {}, grip);
    EXPECT_EQ(cursorShape(), Qt::BitmapCursor);
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, grip);
    EXPECT_EQ(cursorShape(), before);
    EXPECT_FALSE(w.masks().isShapingGestureActive());
}

// Turned a quarter, the photo shows the source's width upright: the ellipse's axes, handles and
// outline follow the display transform, and a drag works in the source's own proportions.
TEST(EditorMaskOverlay, OnAQuarterTurnedPhotoTheEllipseSitsOnItsMask)
{
    MaskingWindow w;
    EditorMaskOverlay& overlay = w.overlay();
    setEditorTextScale(&overlay, 1);
    editing::NegativeConversionRecipe turned = w.model().recipe();
    turned.rotationDegrees = 90;
    w.model().setRecipe(turned, QStringLiteral("Rotate"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.imageRect().height() > 1.4 * overlay.imageRect().width(); }, 10000));
    MaskComponent oval(MaskKind::radialGradient);
    oval.centerX = 0.5;
    oval.centerY = 0.5;
    oval.radiusX = 0.25;
    oval.radiusY = 0.15;
    oval.radialAngleDegrees = 30;
    w.install(oval);
    w.masks().setOverlayVisible(false);
    arm(w, ToolKind::radialGradient);

    // A point of the ellipse in source units: along the first axis and across to the second.
    const double a = 480.0 / 320.0, theta = M_PI / 6;
    const auto onAxes = [&](double along, double across) {
        return PointD{0.5 + along * std::cos(theta) - across * std::sin(theta) / a, 0.5 + along * a * std::sin(theta) + across * std::cos(theta)};
    };
    const QImage image = rendered(overlay);
    int outline = 0;
    for (double t = 40; t <= 50; t += 0.5) {
        const double radians = t * M_PI / 180;
        const QPoint p = overlay.overlayPoint(onAxes(0.25 * std::cos(radians), 0.15 * std::sin(radians)))->toPoint();
        outline += qAlpha(image.pixel(p)) > 0;
    }
    EXPECT_GT(outline, 0) << "no outline where the mask's edge is";

    const int steps = w.undo().count();
    const QPoint from = overlay.overlayPoint(onAxes(0, 0.15))->toPoint(), to = overlay.overlayPoint(onAxes(0, 0.22))->toPoint();
    QTest::mousePress(&overlay, Qt::LeftButton, {}, from);
    QTest::mouseMove(&overlay, to);
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, to);
    EXPECT_NEAR(w.layer(0).components[0].radiusY, 0.22, 0.01);
    EXPECT_DOUBLE_EQ(w.layer(0).components[0].radiusX, 0.25);
    EXPECT_EQ(w.undo().count(), steps + 1);
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Resize Gradient"));
}

TEST(EditorMaskOverlay, APlacementShowsItsFirstPointThenItsLineAndTheSecondClickOpensNoGesture)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::linearGradient);
    ASSERT_TRUE(w.masks().pendingLinearPlacement());
    w.masks().setOverlayVisible(false);
    EditorMaskOverlay& overlay = w.overlay();
    setEditorTextScale(&overlay, 1);
    const QPoint first = w.at(0.3, 0.5), second = w.at(0.7, 0.5), between = w.at(0.5, 0.5);
    EXPECT_EQ(qAlpha(rendered(overlay).pixel(first)), 0);

    // A plain click anchors the first point: a white dot, and no line while the end is on it.
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, first);
    ASSERT_TRUE(w.masks().pendingLinearPlacement() && w.masks().pendingLinearPlacement()->firstSourcePoint);
    QImage image = rendered(overlay);
    EXPECT_EQ(image.pixel(first + QPoint(0, 4)), qRgba(255, 255, 255, 255));
    EXPECT_EQ(qAlpha(image.pixel(between)), 0);

    // The end follows the pointer with a dark dot and the dashed line.
    QTest::mouseMove(&overlay, second);
    image = rendered(overlay);
    EXPECT_NEAR(qAlpha(image.pixel(second + QPoint(0, 4))), 89, 3);
    int guide = 0;
    for (int x = between.x() - 10; x <= between.x() + 10; ++x)
        guide += qAlpha(image.pixel(x, between.y())) > 0;
    EXPECT_GT(guide, 0);

    // The second click sets the end outside any gesture and finishes the placement.
    QTest::mousePress(&overlay, Qt::LeftButton, {}, second);
    EXPECT_FALSE(w.masks().isShapingGestureActive());
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, second);
    EXPECT_FALSE(w.masks().pendingLinearPlacement());
    EXPECT_NEAR(w.layer(0).components[0].endX, overlay.sourcePoint(second)->x, 1e-9);
}

TEST(EditorMaskOverlay, ABrushDragThatStartsBesideThePicturePaintsOnceItEnters)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::brush);
    ASSERT_TRUE(w.masks().activeBrushComponent());
    w.masks().setBrushRadius(4);
    EditorMaskOverlay& overlay = w.overlay();
    const QRectF rect = overlay.imageRect();
    // The canvas shows some of itself beside the photo: left of it, or above.
    const bool left = rect.left() >= 4;
    ASSERT_TRUE(left || rect.top() >= 4);
    const QPoint from = left ? QPoint(int(rect.left()) - 3, int(rect.center().y())) : QPoint(int(rect.center().x()), int(rect.top()) - 3);
    const QPoint to = left ? w.at(0.4, 0.5) : w.at(0.5, 0.4);
    const int steps = w.undo().count();
    QTest::mousePress(&overlay, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 20; ++i)
        QTest::mouseMove(&overlay, from + (to - from) * i / 20);
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, to);
    ASSERT_EQ(w.layer(0).components[0].brushStrokes.size(), 1u);
    EXPECT_GE(w.layer(0).components[0].brushStrokes[0].points.size(), 2u);
    EXPECT_EQ(w.undo().count(), steps + 1);
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Paint Mask"));

    // The right button pressed beside the picture plants the cursor once its drag comes in, and
    // paints nothing; the cursor stays there after the pointer has left.
    const QPoint planted = left ? w.at(0.6, 0.5) : w.at(0.5, 0.6);
    QTest::mousePress(&overlay, Qt::RightButton, {}, from);
    for (int i = 1; i <= 20; ++i)
        QTest::mouseMove(&overlay, from + (planted - from) * i / 20);
    QTest::mouseRelease(&overlay, Qt::RightButton, {}, planted);
    QEvent gone(QEvent::Leave);
    QCoreApplication::sendEvent(&overlay, &gone);
    w.model().setCanvasPointerInWindow(std::nullopt);
    EXPECT_EQ(overlay.brushRingCentre(), QPointF(planted));
    EXPECT_EQ(w.layer(0).components[0].brushStrokes.size(), 1u);
    EXPECT_EQ(w.undo().count(), steps + 1);
}

// The mask's eyedropper hides the tint as it arms, which refreshes the overlay; the
// white-balance surface still lies above it and takes the clicks on the photo, the first
// and those after a pick.
TEST(EditorMaskOverlay, TheMaskEyedropperTakesClicksOnThePhotoThroughTheWindow)
{
    MaskingWindow w;
    w.masks().addMaskLayer(MaskKind::radialGradient);
    ASSERT_TRUE(w.masks().overlayVisible());
    EditorWhiteBalancePicker& picker = w.model().whiteBalance();
    picker.armWhiteBalancePicker(EditorWhiteBalanceScope::mask(w.layer(0).id));
    ASSERT_TRUE(picker.resolvedWhiteBalanceScope());
    EXPECT_FALSE(w.masks().overlayVisible());
    EXPECT_TRUE(w.overlay().isVisible());  // beneath the surface, not gone

    QWidget* window = w.controller->window();
    EditorCanvas& canvas = *w.controller->contentView()->canvas();
    ASSERT_TRUE(canvas.whiteBalanceOverlay()->isVisible());
    const QPoint photoCentre = canvas.mapTo(window, canvas.fittedRect().center().toPoint());
    for (int click = 1; click <= 2; ++click) {
        SCOPED_TRACE(click);
        EXPECT_EQ(window->childAt(photoCentre), canvas.whiteBalanceOverlay());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, photoCentre);
        EXPECT_TRUE(picker.whiteBalanceSampling());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.whiteBalanceSampling(); }, 30000));
        ASSERT_TRUE(picker.resolvedWhiteBalanceScope());
    }
}

// Whatever the mask tool shows, the canvas's badges lie above the mask overlay and the
// white-balance surface: the widget under the format badge's centre is the badge, so a click
// there toggles a RAW photo's border, and the "Refining" badge is stacked over them too.
TEST(EditorMaskOverlay, TheCanvasBadgesStayAboveTheMaskOverlayThroughTheWindow)
{
    MaskingWindow w(nullptr, MaskingPhoto::raw);
    QWidget* window = w.controller->window();
    EditorCanvas& canvas = *w.controller->contentView()->canvas();
    QPushButton* badge = canvas.formatBadge();
    ASSERT_TRUE(badge->isVisible());
    ASSERT_TRUE(badge->isEnabled());  // a RAW photo's badge is a button
    auto* refining = canvas.findChild<QLabel*>(QStringLiteral("editorRefiningBadge"));
    ASSERT_NE(refining, nullptr);
    const QObjectList& stack = canvas.children();  // bottom first
    const auto stackedAbove = [&](const QObject* upper, const QObject* lower) {
        return stack.indexOf(upper) > stack.indexOf(lower);
    };

    w.masks().addMaskLayer(MaskKind::radialGradient);
    ASSERT_TRUE(w.masks().overlayVisible());
    EditorWhiteBalancePicker& picker = w.model().whiteBalance();
    const std::function<void()> steps[] = {
        [] {},
        [&] { picker.armWhiteBalancePicker(EditorWhiteBalanceScope::mask(w.layer(0).id)); },
        [&] { w.masks().selectMaskLayer(w.layer(0).id, false); },  // a mask change after the canvas's own
    };
    for (size_t step = 0; step < std::size(steps); ++step) {
        SCOPED_TRACE(step);
        steps[step]();
        ASSERT_TRUE(w.overlay().isVisible());
        const QPoint badgeCentre = badge->mapTo(window, badge->rect().center());
        EXPECT_EQ(window->childAt(badgeCentre), badge);
        EXPECT_TRUE(stackedAbove(refining, &w.overlay()));
        if (canvas.whiteBalanceOverlay()->isVisible()) {
            EXPECT_TRUE(stackedAbove(refining, canvas.whiteBalanceOverlay()));
        }
    }
    ASSERT_TRUE(picker.resolvedWhiteBalanceScope());

    ASSERT_TRUE(canvas.showsRawFrame());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, badge->mapTo(window, badge->rect().center()));
    EXPECT_FALSE(canvas.showsRawFrame());
}

}  // namespace
}  // namespace ovelmere
