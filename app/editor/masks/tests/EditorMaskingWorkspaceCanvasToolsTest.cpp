#include "app/editor/masks/EditorMaskingWorkspace.h"

#include <cmath>

#include <QAccessible>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/inspector/EditorStatusStrip.h"
#include "app/editor/masks/EditorMaskAdjustmentPanel.h"
#include "app/editor/masks/EditorMaskBrushControls.h"
#include "app/editor/masks/tests/EditorMaskingWorkspaceFixture.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {
namespace {

using editing::MaskKind;
using editing::MaskLayer;
using namespace testing::maskingworkspace;

// A button in `Style` draws selected exactly while a screen reader hears it as "Selected".
template <typename Style>
void expectShownSelected(QAbstractButton* button, bool selected)
{
    ASSERT_TRUE(button);
    const std::optional<EditorButtonStyle> style = editorButtonStyle(button);
    ASSERT_TRUE(style && std::holds_alternative<Style>(*style)) << button->text().toStdString();
    EXPECT_EQ(editorButtonIsSelected(*style), selected) << button->text().toStdString();
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->text(QAccessible::Value), selected ? QStringLiteral("Selected") : QStringLiteral("Not selected"))
        << button->text().toStdString();
}

TEST(EditorMaskingWorkspace, ADragOnTheCanvasPaintsOneStrokeWithItsProgress)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::brush);
    ASSERT_TRUE(w.masks().activeBrushComponent());
    w.masks().setBrushRadius(4);  // points at least 3 apart, a new one per 3 points of travel
    w.model().editorProgress().setPresentationDelay(std::chrono::milliseconds(0));  // a quick stroke shows too
    QWidget& overlay = w.overlay();
    ASSERT_TRUE(overlay.isVisible());
    const QPoint from = w.at(0.2, 0.5), to = w.at(0.8, 0.5);
    const int steps = w.undo().count();
    QTest::mousePress(&overlay, Qt::LeftButton, {}, from);
    for (int x = from.x(); x <= to.x(); x += 1)
        QTest::mouseMove(&overlay, QPoint(x, from.y()));
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, to);

    ASSERT_EQ(w.undo().count(), steps + 1);
    EXPECT_EQ(w.lastUndo(), "Paint Mask");
    const auto& strokes = w.layer(0).components[0].brushStrokes;
    ASSERT_EQ(strokes.size(), 1u);
    ASSERT_GE(strokes[0].points.size(), 3u);
    const QRectF rect = w.overlay().imageRect();
    for (size_t i = 1; i < strokes[0].points.size(); ++i) {
        const double dx = (strokes[0].points[i].x - strokes[0].points[i - 1].x) * rect.width();
        EXPECT_GE(dx, 3.0 - 1e-9);
    }
    EditorStatusStrip* strip = w.workspace().progressStrip();
    EXPECT_EQ(strip->message()->text(), "Updating the painted mask…");
    EXPECT_TRUE(QTest::qWaitFor([&] { return (strip->message()->text()) == (QStringLiteral("Painted mask updated.")); }, 10000));
    EXPECT_EQ(strip->message()->text(), QStringLiteral("Painted mask updated."));

    w.undo().undo();
    EXPECT_TRUE(w.layer(0).components[0].brushStrokes.empty());

    w.masks().setBrushRadius(118);
    ASSERT_TRUE(w.masks().activeBrushComponent());
    w.controller->window()->setFocus();  // not a value field: "]" then sizes the brush
    QTest::keyClick(w.controller->window(), ']');
    EXPECT_EQ(w.masks().brushRadius(), 120);
}

// The brush cursor before the first hover, under the pointer, parked where a stroke ends and
// where the right button plants it, and drawn there with its rings by the overlay itself.
TEST(EditorMaskingWorkspace, TheBrushCursorFollowsThePointerAndRestsWhereAStrokeEnds)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::brush);
    ASSERT_TRUE(w.masks().activeBrushComponent());
    w.masks().setBrushRadius(20);
    w.masks().setBrushFeather(0.5);
    EditorMaskOverlay& overlay = w.overlay();
    const QRectF rect = overlay.imageRect();
    ASSERT_FALSE(rect.isEmpty());
    const auto centre = [&] { return overlay.brushRingCentre().value_or(QPointF(-1, -1)); };
    // The pointer leaves the photo: the overlay and the window's pointer tracking both see it go.
    const auto leave = [&] {
        QEvent left(QEvent::Leave);
        QCoreApplication::sendEvent(&overlay, &left);
        w.model().setCanvasPointerInWindow(std::nullopt);
    };

    // Before any hover: at the window's pointer over the fitted photo, else the image's centre.
    // (A pointer an earlier test left over the photo entered the new window: it leaves first.)
    leave();
    EXPECT_EQ(centre(), rect.center());
    ASSERT_TRUE(w.model().canvasFittedRectInWindow());
    const QRectF fitted = *w.model().canvasFittedRectInWindow();
    w.model().setCanvasPointerInWindow(fitted.topLeft() + QPointF(fitted.width() / 4, fitted.height() / 2));
    EXPECT_NEAR(centre().x(), rect.left() + rect.width() / 4, 1e-6);
    EXPECT_NEAR(centre().y(), rect.top() + rect.height() / 2, 1e-6);
    w.model().setCanvasPointerInWindow(std::nullopt);

    // Hovering inside the image moves it; outside, or gone, it falls back.
    const QPoint inside = w.at(0.3, 0.3);
    QTest::mouseMove(&overlay, inside);
    EXPECT_EQ(centre(), QPointF(inside));
    leave();
    EXPECT_EQ(centre(), rect.center());

    // A stroke parks it at its end, also once the pointer has left.
    const size_t strokes = w.layer(0).components[0].brushStrokes.size();
    const QPoint from = w.at(0.2, 0.6), to = w.at(0.6, 0.6);
    QTest::mousePress(&overlay, Qt::LeftButton, {}, from);
    QTest::mouseMove(&overlay, to);
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, to);
    ASSERT_EQ(w.layer(0).components[0].brushStrokes.size(), strokes + 1);
    leave();
    EXPECT_EQ(centre(), QPointF(to));

    // The right button plants it and drags it along, painting nothing.
    const QPoint planted = w.at(0.7, 0.4), dragged = w.at(0.75, 0.45);
    QTest::mousePress(&overlay, Qt::RightButton, {}, planted);
    EXPECT_EQ(centre(), QPointF(planted));
    QTest::mouseMove(&overlay, dragged);
    QTest::mouseRelease(&overlay, Qt::RightButton, {}, dragged);
    leave();
    EXPECT_EQ(centre(), QPointF(dragged));
    EXPECT_EQ(w.layer(0).components[0].brushStrokes.size(), strokes + 1);

    // Drawn there: the paint-coloured dot and core ring (radius 10) with its dark halo outside.
    QImage drawn(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    overlay.render(&drawn, {}, {}, QWidget::DrawChildren);
    const QPoint c = dragged;
    const QColor dot = drawn.pixelColor(c), ring = drawn.pixelColor(c + QPoint(0, 9)), halo = drawn.pixelColor(c + QPoint(0, 11));
    EXPECT_GT(dot.green(), dot.red() + 60) << dot.name().toStdString();
    EXPECT_GT(ring.green(), ring.red() + 40) << ring.name().toStdString();
    EXPECT_LT(std::max({halo.red(), halo.green(), halo.blue()}), 60) << halo.name().toStdString();
    EXPECT_GT(halo.alpha(), 60);
}

TEST(EditorMaskingWorkspace, BetweenTheTwoClicksOfAPlacementTheGradientFollowsThePointer)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::linearGradient);
    ASSERT_TRUE(w.masks().pendingLinearPlacement());
    QWidget& overlay = w.overlay();
    const auto end = [&] {
        const editing::MaskComponent& component = w.layer(0).components[0];
        return QPointF(component.endX, component.endY);
    };
    // Moving before the first click changes nothing.
    QTest::mouseMove(&overlay, w.at(0.8, 0.8));
    EXPECT_DOUBLE_EQ(end().x(), w.layer(0).components[0].startX);
    // A plain click anchors the start; the end then follows the pointer until the second click.
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, w.at(0.3, 0.5));
    ASSERT_TRUE(w.masks().pendingLinearPlacement());
    ASSERT_TRUE(w.masks().pendingLinearPlacement()->firstSourcePoint);
    // While another window is active the pointer passing over this one moves nothing.
    {
        QWidget other;
        other.setGeometry(QRect(w.controller->window()->frameGeometry().bottomRight() + QPoint(50, 50), QSize(40, 40)));
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        ASSERT_FALSE(overlay.isActiveWindow());
        const QPointF resting = end();
        const QPoint passing = w.at(0.8, 0.2);
        QMouseEvent hover(QEvent::MouseMove, passing, overlay.mapToGlobal(passing), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(&overlay, &hover);
        EXPECT_EQ(end(), resting);
    }
    w.controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.controller->window()));
    const editing::PointD followed = *w.overlay().sourcePoint(w.at(0.6, 0.4));
    QTest::mouseMove(&overlay, w.at(0.6, 0.4));
    EXPECT_NEAR(end().x(), followed.x, 1e-9);
    EXPECT_NEAR(end().y(), followed.y, 1e-9);
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, w.at(0.7, 0.5));
    EXPECT_FALSE(w.masks().pendingLinearPlacement());
    EXPECT_NEAR(end().x(), w.overlay().sourcePoint(w.at(0.7, 0.5))->x, 1e-9);
}

TEST(EditorMaskingWorkspace, ARightPressNearAGradientHandleTakesTheHandle)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::linearGradient);
    w.masks().beginLinearPlacement(0.5, 0.3);
    w.masks().completeLinearPlacement(0.5, 0.7);
    ASSERT_FALSE(w.masks().pendingLinearPlacement());
    QWidget& overlay = w.overlay();
    const QPointF start = *w.overlay().overlayPoint({0.5, 0.3});
    const QPointF end = *w.overlay().overlayPoint({0.5, 0.7});
    ASSERT_GT(end.y() - start.y(), 60);

    // Presses land on whole points: the nearest one up and to the right at a distance from the
    // handle in the given range.
    const auto pointAt = [&](double from, double to) {
        for (int dy = 1; dy < 20; ++dy)
            for (int dx = 1; dx < 20; ++dx) {
                const QPoint p(int(std::floor(start.x())) + dx, int(std::floor(start.y())) - dy);
                const double d = std::hypot(p.x() - start.x(), p.y() - start.y());
                if (d > from && d < to && dy >= 6)
                    return p;
            }
        return QPoint();
    };
    // Just beyond 14 points beside the start handle, away from the line: nothing is taken.
    const int steps = w.undo().count();
    const QPoint beyond = pointAt(14.2, 15);
    QTest::mousePress(&overlay, Qt::RightButton, {}, beyond);
    QTest::mouseRelease(&overlay, Qt::RightButton, {}, beyond);
    EXPECT_EQ(w.undo().count(), steps);

    // Within 14 points: the press takes the start handle and the drag moves it alone.
    const QPoint press = pointAt(12.5, 13.8);
    QTest::mousePress(&overlay, Qt::RightButton, {}, press);
    EXPECT_TRUE(w.masks().isShapingGestureActive());  // the overlay follows the drag from a small copy
    QTest::mouseMove(&overlay, press + QPoint(40, 0));
    QTest::mouseRelease(&overlay, Qt::RightButton, {}, press + QPoint(40, 0));
    EXPECT_FALSE(w.masks().isShapingGestureActive());
    const editing::MaskComponent& moved = w.layer(0).components[0];
    EXPECT_GT(moved.startX, 0.5);
    EXPECT_DOUBLE_EQ(moved.endX, 0.5);
    EXPECT_EQ(w.undo().count(), steps + 1);
    EXPECT_EQ(w.lastUndo(), "Move Gradient");

    // A right drag on the middle of the line moves the whole gradient; pulled far below the
    // picture it stops where the end reaches the bottom edge, the start following by as much.
    const editing::MaskComponent before = w.layer(0).components[0];
    const QPoint middle = ((*w.overlay().overlayPoint({before.startX, before.startY}) +
                            *w.overlay().overlayPoint({before.endX, before.endY})) / 2).toPoint();
    const QPoint below = middle + QPoint(0, int(w.overlay().imageRect().height()));
    QTest::mousePress(&overlay, Qt::RightButton, {}, middle);
    QTest::mouseMove(&overlay, middle + QPoint(0, 10));
    QTest::mouseMove(&overlay, below);
    QTest::mouseRelease(&overlay, Qt::RightButton, {}, below);
    const editing::MaskComponent& translated = w.layer(0).components[0];
    EXPECT_DOUBLE_EQ(translated.endY, 1.0);
    EXPECT_NEAR(translated.startY, before.startY + (1 - before.endY), 1e-9);
    EXPECT_NEAR(translated.startX, before.startX, 1e-9);
    EXPECT_NEAR(translated.endX, before.endX, 1e-9);
    EXPECT_EQ(w.undo().count(), steps + 2);
    EXPECT_EQ(w.lastUndo(), "Move Gradient");
}

// A linear gradient's handles, shown while its tool is armed: the start a white dot, the end a
// dark one, 16 points across at text scale 1.
TEST(EditorMaskingWorkspace, AnArmedGradientsHandlesAreSixteenPointDotsWhiteAtTheStartDarkAtTheEnd)
{
    MaskingWindow w;
    editing::MaskComponent c(MaskKind::linearGradient);
    c.startX = 0.3;
    c.startY = 0.5;
    c.endX = 0.7;
    c.endY = 0.5;
    w.install(c);
    w.masks().setOverlayVisible(false);
    setEditorTextScale(&w.overlay(), 1);
    const auto rendered = [&w] {
        QImage image(w.overlay().size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        w.overlay().render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    };
    const QPoint start = w.at(0.3, 0.5);
    const QPoint end = w.at(0.7, 0.5);
    // Handles belong to the gradient whose canvas tool is active: none before it is armed.
    EXPECT_EQ(qAlpha(rendered().pixel(start)), 0);
    w.masks().setActiveCanvasTool({EditorMaskCanvasTool::Kind::linearGradient, w.layer(0).id, w.layer(0).components[0].id});
    const QImage image = rendered();
    EXPECT_EQ(image.pixel(start + QPoint(0, 4)), qRgba(255, 255, 255, 255));
    const QRgb dark = image.pixel(end + QPoint(0, 4));
    EXPECT_NEAR(qAlpha(dark), 89, 3);
    EXPECT_LT(qRed(dark) + qGreen(dark) + qBlue(dark), 30);
    // The rim lies 8 points out; nothing beyond it.
    EXPECT_GT(qAlpha(image.pixel(start + QPoint(0, 7))), 100);
    EXPECT_EQ(qAlpha(image.pixel(start + QPoint(0, 11))), 0);

    // The dashed line between them lies on a black shadow of about 0.7: along the middle of a
    // dash, the pixels just beside the white line are mostly shadow.
    const int row = int(std::floor(image.height() / 2.0));
    c.startY = c.endY = w.overlay().sourcePoint(QPointF(start.x(), row + 0.5))->y;  // the line along a pixel row's middle
    w.install(c);
    w.masks().setActiveCanvasTool({EditorMaskCanvasTool::Kind::linearGradient, w.layer(0).id, w.layer(0).components[0].id});
    const QImage shaded = rendered();
    const QPointF from = *w.overlay().overlayPoint({c.startX, c.startY});
    ASSERT_NEAR(from.y(), row + 0.5, 1e-6);
    const int x = int(std::floor(from.x() + 9 * 10 + 2.5));  // dashes of 5 points every 9
    EXPECT_GT(qRed(shaded.pixel(x, row)), 200) << "on the line";
    for (const int beside : {row - 1, row + 1}) {
        const QRgb pixel = shaded.pixel(x, beside);
        EXPECT_GE(qAlpha(pixel), 160) << beside - row;
        EXPECT_LT(qRed(pixel), 128) << beside - row;  // more shadow than line: about 78, once 106 under load
    }
}

TEST(EditorMaskingWorkspace, DraggingTheRotationHandleTurnsTheOvalInOneStep)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    const editing::MaskComponent oval = w.layer(0).components[0];
    const QPointF centre = *w.overlay().overlayPoint({oval.centerX, oval.centerY});
    const QPointF axisEnd = centre + QPointF(oval.radiusX * w.overlay().imageRect().width(), 0);
    const QPoint handle = (axisEnd + QPointF(20, 0)).toPoint();
    const int steps = w.undo().count();
    QTest::mousePress(&w.overlay(), Qt::LeftButton, {}, handle);
    // A quarter circle about the centre, clockwise on screen.
    const double radius = handle.x() - centre.x();
    for (int degrees = 5; degrees <= 30; degrees += 5) {
        const double theta = degrees * M_PI / 180;
        QTest::mouseMove(&w.overlay(), (centre + QPointF(radius * std::cos(theta), radius * std::sin(theta))).toPoint());
    }
    QTest::mouseRelease(&w.overlay(), Qt::LeftButton, {}, (centre + QPointF(radius * std::cos(M_PI / 6), radius * std::sin(M_PI / 6))).toPoint());
    EXPECT_NEAR(w.layer(0).components[0].radialAngleDegrees, 30, 2);
    EXPECT_EQ(w.layer(0).components[0].centerX, oval.centerX);
    EXPECT_EQ(w.undo().count(), steps + 1);
    EXPECT_EQ(w.lastUndo(), "Rotate Gradient");
}

TEST(EditorMaskingWorkspace, TheBrushIntensityReadsAsAWholePercentageAndThePaintHelpFollowsTheTarget)
{
    struct Case {
        double intensity;
        const char* shown;
    };
    for (const Case c : {Case{0.125, "13%"}, Case{0.375, "38%"}, Case{0.994, "99%"}, Case{0.01, "1%"}, Case{1, "100%"}})
        EXPECT_EQ(EditorMaskBrushControls::brushIntensityPercent(c.intensity), QString::fromUtf8(c.shown)) << c.intensity;

    MaskingWindow w;
    w.chooseAddMask(MaskKind::brush);
    // The brush's settings stand in its component's controls while it is the brush target.
    const auto brush = [&] {
        return visibleChild<EditorMaskBrushControls>(w.workspace(), [](const EditorMaskBrushControls&) { return true; });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return brush() && brush()->paintButton()->isVisible(); }, 10000));
    ASSERT_TRUE(w.workspace().controlsScroll()->widget()->isAncestorOf(brush()));
    EXPECT_FALSE(w.workspace().adjustmentPanel()->isAncestorOf(brush()));
    EXPECT_EQ(brush()->intensityPercent()->text(), QStringLiteral("100%"));
    EXPECT_TRUE(brush()->paintButton()->toolTip().startsWith(QStringLiteral("Paint adds to the mask;")));
    // Paint is chosen already: clicking it again leaves it chosen and records nothing.
    ASSERT_TRUE(brush()->paintButton()->isChecked());
    const int steps = w.undo().count();
    brush()->paintButton()->click();
    EXPECT_TRUE(brush()->paintButton()->isChecked());
    EXPECT_FALSE(brush()->eraseButton()->isChecked());
    EXPECT_EQ(w.undo().count(), steps);
    // A brush on top of a whole mask is a stacked component: the long help says what Erase does there.
    w.chooseAddMask(MaskKind::radialGradient);
    w.masks().beginBrushRefinement(w.layer(1).id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return brush() && brush()->paintButton()->toolTip().startsWith(QStringLiteral("Paint grows the mask")); }, 10000));
    // The Paint / Erase picker carries the hover tint's room.
    EXPECT_EQ(brush()->paintButton()->parentWidget()->contentsMargins(), QMargins(3, 1, 3, 1));
    // The column widens rather than cut off the brush's controls.
    QScrollArea* controls = w.workspace().controlsScroll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controls->widget()->width() <= controls->viewport()->width(); }, 10000))
        << controls->widget()->width() << " > " << controls->viewport()->width();

    // At text scale 2 the brush labels take 88 points (the frame is not capped) and the percentage 68.
    setEditorTextScale(&w.workspace(), 2);
    w.chooseAddMask(MaskKind::brush);
    const auto brushLabelWidth = [&](const QString& name) {
        for (EditorSliderRow* row : brush() ? brush()->findChildren<EditorSliderRow*>() : QList<EditorSliderRow*>{})
            if (row->definition().label == name && row->isVisible())
                return row->label()->width();
        return -1;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return brush() && brush()->intensityPercent()->isVisible() && brushLabelWidth(QStringLiteral("Size")) == 88;
        },
        30000));
    EXPECT_EQ(brushLabelWidth(QStringLiteral("Feather")), 88);
    EXPECT_EQ(brushLabelWidth(QStringLiteral("Intensity")), 88);
    EXPECT_EQ(brush()->intensityPercent()->width(), 68);
    // Their text is caption 2 at the scale ("Size" fits its frame without shrinking).
    for (EditorSliderRow* row : brush()->findChildren<EditorSliderRow*>())
        if (row->definition().label == QStringLiteral("Size") && row->isVisible()) {
            EXPECT_EQ(row->definition().labelStyle, TextStyle::caption2);
            EXPECT_DOUBLE_EQ(row->definition().labelMinimumScale, 0.7);
            EXPECT_DOUBLE_EQ(row->label()->font().pointSizeF(), editorFont(row, TextStyle::caption2).pointSizeF());
            EXPECT_LE(row->label()->x(), row->track()->x() - row->label()->width() - 1) << "at the leading edge";
            EXPECT_LE(row->label()->x(), 16);
        }
}

TEST(EditorMaskingWorkspace, TheBrushRowsKeepToTheirBoundsAndReadOnOneTintedLine)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::brush);
    const auto brush = [&] {
        return visibleChild<EditorMaskBrushControls>(w.workspace(), [](const EditorMaskBrushControls&) { return true; });
    };
    const auto row = [&](const QString& name) {
        return brush() ? visibleChild<EditorSliderRow>(*brush(), [&](const EditorSliderRow& r) { return r.definition().label == name; })
                       : nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("Intensity")) != nullptr; }, 10000));
    const int steps = w.undo().count();
    struct Case {
        const char* label;
        double lower, upper;
        const char* help;
        double (EditorMaskModel::*read)() const;
        const char* spokenAtUpper;  // the slider's value as a screen reader hears it
    };
    for (const Case& c :
         {Case{"Size", 4, 120, "Brush size for new strokes — right-click the picture to park the solid ring without painting",
               &EditorMaskModel::brushRadius, "120"},
          Case{"Feather", 0, 1, "Edge softness for new strokes — 0 is a hard edge; right-click parks the dashed ring while you adjust it",
               &EditorMaskModel::brushFeather, "1.00"},
          Case{"Intensity", 0.01, 1,
               "Stroke strength for new strokes — right-click parks the ring without painting or creating an undo step",
               &EditorMaskModel::brushIntensity, "100%"}}) {
        const QString name = QString::fromUtf8(c.label);
        ASSERT_TRUE(row(name)) << c.label;
        // Nothing to type into: the slider is the way in, and it stops at the bounds.
        EXPECT_FALSE(visibleChild<QLineEdit>(*row(name), [](const QLineEdit&) { return true; })) << c.label;
        for (int i = 0; i < 120; ++i)
            QTest::keyClick(row(name)->track(), Qt::Key_Left);
        EXPECT_DOUBLE_EQ((w.masks().*c.read)(), c.lower) << c.label;
        QAccessible::queryAccessibleInterface(row(name)->track())->valueInterface()->setCurrentValue(c.lower - 10);
        EXPECT_DOUBLE_EQ((w.masks().*c.read)(), c.lower) << c.label;
        for (int i = 0; i < 120; ++i)
            QTest::keyClick(row(name)->track(), Qt::Key_Right);
        EXPECT_DOUBLE_EQ((w.masks().*c.read)(), c.upper) << c.label;
        QAccessible::queryAccessibleInterface(row(name)->track())->valueInterface()->setCurrentValue(c.upper * 10);
        EXPECT_DOUBLE_EQ((w.masks().*c.read)(), c.upper) << c.label;
        EXPECT_EQ(QAccessible::queryAccessibleInterface(row(name)->track())->text(QAccessible::Value).toStdString(),
                  c.spokenAtUpper);
        // The slider carries the help as it stands and the label as its name; the label is secondary grey.
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(name) && row(name)->height() >= row(name)->track()->minimumHeight(); }, 10000));
        EditorSliderRow* shown = row(name);
        EXPECT_EQ(shown->track()->toolTip().toStdString(), c.help);
        EXPECT_EQ(shown->track()->accessibleName(), name);
        EXPECT_EQ(shown->label()->palette().color(QPalette::WindowText), EditorPalette::gray136) << c.label;
        // Label then slider on one line, centred on it, the whole row under the tint.
        const QRect label(shown->label()->mapTo(shown, QPoint(0, 0)), shown->label()->size());
        const QRect track(shown->track()->mapTo(shown, QPoint(0, 0)), shown->track()->size());
        EXPECT_LT(label.right(), track.left()) << c.label;
        EXPECT_NEAR(label.center().y(), track.center().y(), 1) << c.label;
        EXPECT_EQ(shown->contentsMargins(), QMargins(3, 1, 3, 1)) << c.label;
    }
    EXPECT_EQ(w.undo().count(), steps) << "moving a brush slider records nothing";
    // The percentage ends the Intensity line, inside the tinted row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return brush()->intensityPercent()->text() == QStringLiteral("100%"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("Intensity"))->height() > 0; }, 10000));
    EditorSliderRow* intensity = row(QStringLiteral("Intensity"));
    QLabel* percent = brush()->intensityPercent();
    ASSERT_TRUE(intensity->isAncestorOf(percent));
    const QRect track(intensity->track()->mapTo(intensity, QPoint(0, 0)), intensity->track()->size());
    const QRect shown(percent->mapTo(intensity, QPoint(0, 0)), percent->size());
    EXPECT_GT(shown.left(), track.right());
    EXPECT_NEAR(shown.center().y(), track.center().y(), 1);
    EXPECT_EQ(percent->palette().color(QPalette::WindowText), EditorPalette::gray181);
}

TEST(EditorMaskingWorkspace, ALinearGradientSaysWhetherItIsPlacedAndAPlacementUnderWayHidesItsButtons)
{
    MaskingWindow w;
    // The status texts are caption 2 at the editor's text scale, not the workspace's caption.
    setEditorTextScale(w.controller->contentView(), 1.5);
    const double caption2 = scaledFont(TextStyle::caption2, 1.5).pointSizeF();
    QWidget& controls = *w.workspace().controlsScroll();
    const auto button = [&](const QString& text) {
        return visibleChild<QPushButton>(controls, [&](const QPushButton& candidate) { return candidate.text() == text; });
    };
    const auto gradient = [](double dx, double dy) {
        editing::MaskComponent component(MaskKind::linearGradient);
        component.startX = 0;
        component.startY = 0;
        component.endX = dx;
        component.endY = dy;
        return component;
    };
    // Ends closer than 0.0005 in both directions: not placed, and only "Place…" is offered.
    w.install(gradient(0.0004, 0.0004));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(controls, QStringLiteral("Not placed yet")) != nullptr; }, 10000));
    EXPECT_TRUE(label(controls, QStringLiteral("Not placed yet"))->styleSheet().contains(QStringLiteral("201,151,75")));
    EXPECT_DOUBLE_EQ(label(controls, QStringLiteral("Not placed yet"))->font().pointSizeF(), caption2);
    EXPECT_TRUE(button(QStringLiteral("Place…")));
    EXPECT_FALSE(button(QStringLiteral("Edit")));
    button(QStringLiteral("Place…"))->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return label(controls, QStringLiteral("Click on the picture where the effect is at full strength")) != nullptr; }, 10000));
    EXPECT_FALSE(button(QStringLiteral("Place…")));
    EXPECT_FALSE(button(QStringLiteral("Place Again…")));

    w.install(gradient(0.0005, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(controls, QStringLiteral("Placed")) != nullptr; }, 10000));
    EXPECT_DOUBLE_EQ(label(controls, QStringLiteral("Placed"))->font().pointSizeF(), caption2);
    expectShownSelected<EditorHoverActionButtonStyle>(button(QStringLiteral("Edit")), false);
    EXPECT_TRUE(button(QStringLiteral("Place Again…")));
    // Edit arms the handles: the button reads "Editing", drawn and heard as selected.
    button(QStringLiteral("Edit"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(QStringLiteral("Editing")) != nullptr; }, 10000));
    expectShownSelected<EditorHoverActionButtonStyle>(button(QStringLiteral("Editing")), true);

    // The edge snaps to the exact boundary near its centre.
    EditorSliderRow* edge = sliderRow(controls, QStringLiteral("Edge"));
    ASSERT_TRUE(edge);
    for (const auto& [typed, stored] : {std::pair{"0.03", 0.0}, std::pair{"-0.039", 0.0}, std::pair{"0.04", 0.04}}) {
        edge->field()->setText(QString::fromLatin1(typed));
        QTest::keyClick(edge->field(), Qt::Key_Return);
        EXPECT_DOUBLE_EQ(w.layer(0).components.front().edgeFeather, stored) << typed;
    }
    // A value typed beyond the bounds and left by focus is stored at the nearer bound.
    for (const auto& [typed, stored] : {std::pair{"5", 1.0}, std::pair{"-3", -1.0}}) {
        edge->field()->setText(QString::fromLatin1(typed));
        edge->field()->setModified(true);
        emit edge->field()->editingFinished();
        EXPECT_DOUBLE_EQ(w.layer(0).components.front().edgeFeather, stored) << typed;
    }

    // A brush with nothing painted says so in amber and has nothing to clear.
    w.install(editing::MaskComponent(MaskKind::brush));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(controls, QStringLiteral("Nothing painted yet")) != nullptr; }, 10000));
    EXPECT_TRUE(label(controls, QStringLiteral("Nothing painted yet"))->styleSheet().contains(QStringLiteral("201,151,75")));
    EXPECT_DOUBLE_EQ(label(controls, QStringLiteral("Nothing painted yet"))->font().pointSizeF(), caption2);
    EXPECT_FALSE(button(QStringLiteral("Clear")));
}

TEST(EditorMaskingWorkspace, GradientHandlesSayWhatADragDoesAndAnAxisDragResizesInOneStep)
{
    MaskingWindow w;
    // A new linear gradient waits to be drawn: the overlay says so, then asks for the end.
    w.chooseAddMask(MaskKind::linearGradient);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.overlay().accessibleName() == "Linear Gradient ready to draw"; }, 10000));
    EXPECT_EQ(w.overlay().accessibleDescription(), QStringLiteral("Click or drag on the photograph where the effect is strongest"));
    w.masks().beginLinearPlacement(0.5, 0.3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.overlay().accessibleDescription() == "Move the pointer and click where the effect fades to nothing"; }, 10000));
    w.masks().completeLinearPlacement(0.5, 0.7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.overlay().accessibleName() == "Mask overlay"; }, 10000));

    w.chooseAddMask(MaskKind::radialGradient);
    // The new oval's handles are up; the row says so until the tool is put away. The column may
    // have widened for the oval's controls: the canvas takes its new size before handles are found.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label(w.workspace(), QStringLiteral("Editing on the picture")) != nullptr; }, 10000));
    expectShownSelected<EditorHoverActionButtonStyle>(button(w.workspace(), QStringLiteral("Editing")), true);
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    const editing::MaskComponent oval = w.layer(1).components[0];
    const QPointF centre = *w.overlay().overlayPoint({oval.centerX, oval.centerY});
    const QPointF axisEnd = centre + QPointF(oval.radiusX * w.overlay().imageRect().width(), 0);
    const auto help = [&](QPointF at) {
        QHelpEvent event(QEvent::ToolTip, at.toPoint(), w.overlay().mapToGlobal(at.toPoint()));
        QCoreApplication::sendEvent(&w.overlay(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !help(centre).isEmpty(); }, 10000));
    EXPECT_EQ(help(centre), QStringLiteral("Drag to move the ellipse"));
    EXPECT_EQ(help(axisEnd), QStringLiteral("Drag to resize along this axis"));
    EXPECT_EQ(help(axisEnd + QPointF(20, 0)), QStringLiteral("Drag to turn the ellipse — either end works"));
    const QPointF away = w.overlay().imageRect().topLeft() + QPointF(3, 3);  // no handle there
    EXPECT_TRUE(QTest::qWaitFor([&] { return help(away).isEmpty(); }, 10000));

    const int steps = w.undo().count();
    QTest::mousePress(&w.overlay(), Qt::LeftButton, {}, axisEnd.toPoint());
    QTest::mouseMove(&w.overlay(), (axisEnd + QPointF(15, 0)).toPoint());
    QTest::mouseRelease(&w.overlay(), Qt::LeftButton, {}, (axisEnd + QPointF(15, 0)).toPoint());
    EXPECT_GT(w.layer(1).components[0].radiusX, oval.radiusX);
    EXPECT_EQ(w.undo().count(), steps + 1);
    EXPECT_EQ(w.lastUndo(), "Resize Gradient");
    w.masks().dropCanvasTools();
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(w.workspace(), QStringLiteral("Handles hidden")) != nullptr; }, 10000));
    EXPECT_DOUBLE_EQ(label(w.workspace(), QStringLiteral("Handles hidden"))->font().pointSizeF(),
                     scaledFont(TextStyle::caption2, editorTextScale(&w.workspace())).pointSizeF());
    expectShownSelected<EditorHoverActionButtonStyle>(button(w.workspace(), QStringLiteral("Edit on Picture")), false);
}

TEST(EditorMaskingWorkspace, TheBrushTargetButtonShowsTheBrushAndSaysWhatItDoes)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    w.masks().addMaskComponent(MaskKind::brush, editing::MaskCombineMode::add, w.layer(0).id);
    const editing::Uuid layerID = w.layer(0).id;
    const editing::Uuid brushID = w.layer(0).components.back().id;
    w.masks().selectMaskLayerWithReveal(layerID, false);
    const auto targetButton = [&]() -> QToolButton* {
        for (QToolButton* button : w.workspace().findChildren<QToolButton*>(QStringLiteral("maskBrushTarget")))
            if (button->isVisible())
                return button;
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return targetButton() != nullptr; }, 10000));
    if (w.masks().activeBrushComponent() == std::pair(layerID, brushID))
        w.masks().toggleBrushTarget(layerID, brushID);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return targetButton() && targetButton()->accessibleName() == QStringLiteral("Paint into this mask component"); }, 10000));
    expectShownSelected<EditorHoverIconButtonStyle>(targetButton(), false);
    EXPECT_EQ(targetButton()->text(), QStringLiteral("✎"));  // the symbol, not a sentence
    EXPECT_EQ(targetButton()->accessibleName(), QStringLiteral("Paint into this mask component"));
    EXPECT_EQ(targetButton()->toolTip(), QStringLiteral("Paint into this component instead"));

    targetButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return targetButton() && targetButton()->accessibleName() == QStringLiteral("Current mask brush target"); }, 10000));
    expectShownSelected<EditorHoverIconButtonStyle>(targetButton(), true);
    EXPECT_TRUE(w.masks().activeBrushComponent() == std::pair(layerID, brushID));
    EXPECT_EQ(targetButton()->text(), QStringLiteral("✎"));
    EXPECT_EQ(targetButton()->accessibleName(), QStringLiteral("Current mask brush target"));
    EXPECT_EQ(targetButton()->toolTip(), QStringLiteral("New strokes paint into this component — click to put the brush away"));
    // Pressed again it puts the brush away.
    targetButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return targetButton() && targetButton()->accessibleName() == QStringLiteral("Paint into this mask component"); }, 10000));
    expectShownSelected<EditorHoverIconButtonStyle>(targetButton(), false);
    EXPECT_FALSE(w.masks().activeBrushComponent());
    // No visible text of the workspace spells a shortcut with the Command sign.
    for (QWidget* widget : w.workspace().findChildren<QWidget*>())
        EXPECT_FALSE(widget->toolTip().contains(QChar(0x2318))) << widget->toolTip().toStdString();
}

}  // namespace
}  // namespace ovelmere
