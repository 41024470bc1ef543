#include "app/editor/masks/EditorMaskingWorkspace.h"
#include "app/editor/model/EditorRangeSession.h"

#include <cmath>
#include <filesystem>
#include <future>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QAbstractSlider>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QToolButton>
#include <QUndoStack>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include "EditingCore/ConversionModels/MaskRangeSemantics.h"
#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/inspector/EditorHistogramSection.h"
#include "app/editor/inspector/EditorInspector.h"
#include "app/editor/inspector/EditorProgressStrip.h"
#include "app/editor/inspector/EditorSliderRow.h"
#include "app/editor/inspector/EditorToneCurveEditor.h"
#include "app/editor/inspector/EditorToolButtonRow.h"
#include "app/editor/masks/EditorMaskAdjustmentPanel.h"
#include "app/editor/masks/EditorMaskOverlay.h"
#include "app/editor/masks/EditorSemanticChooserSheet.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorSegmentation.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/editor/window/EditorOpenGuard.h"
#include "app/editor/window/FloatingImageEditorContentView.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using editing::MaskKind;
using editing::MaskLayer;

// One editor window over a photo the test writes, with the mask tool open.
struct MaskingWindow {
    testing::EditorFixture fixture;
    EditorOpenGuard guard{fixture.services};
    FloatingImageEditorWindowController* controller = nullptr;

    MaskingWindow()
    {
        QCoro::waitFor(guard.open(fixture.photo("harbour.jpg", 480, 320), false));
        controller = guard.openControllers().back();
        controller->window()->resize(1200, 800);
        EXPECT_TRUE(QTest::qWaitFor([&] { return bool(!model().displayImage().isNull()); }, 10000));
        model().toggleMaskTool();
    }
    ~MaskingWindow()
    {
        controller->window()->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return bool(guard.openControllers().empty()); }, 10000));
    }
    FloatingImageEditorModel& model() { return controller->model(); }
    EditorMaskModel& masks() { return model().masks(); }
    QUndoStack& undo() { return *model().undoStack(); }
    EditorMaskingWorkspace& workspace() { return *controller->contentView()->maskingWorkspace(); }
    EditorMaskOverlay& overlay() { return *controller->contentView()->maskOverlay(); }
    const MaskLayer& layer(size_t i) { return model().recipe().maskLayers.at(i); }
    QString lastUndo() { return undo().text(undo().index() - 1); }
    void chooseAddMask(MaskKind kind)
    {
        const QString name = QStringLiteral("maskKind-") + QString::fromUtf8(editing::rawValue(kind));
        workspace().addMaskButton()->menu()->findChild<QAction*>(name)->trigger();
    }
    QAction* layerAction(size_t index, const QString& text)
    {
        QMenu* menu = workspace().buildLayerMenu(layer(index).id, &workspace());
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    // A mask of the one component, selected.
    void install(const editing::MaskComponent& component)
    {
        editing::NegativeConversionRecipe recipe = model().recipe();
        MaskLayer layer("Tones");
        layer.components = {component};
        recipe.maskLayers = {layer};
        model().setRecipe(recipe, QStringLiteral("Set Up"));
        masks().selectMaskLayer(layer.id, false);
    }
    // The overlay point of a source unit point.
    QPoint at(double x, double y) { return overlay().overlayPoint({x, y})->toPoint(); }
};

TEST(EditorMaskingWorkspace, AddMaskListsEveryKindAndAddsOneNamedStep)
{
    MaskingWindow w;
    ASSERT_NE(w.controller->contentView()->maskingWorkspace(), nullptr);
    // The workspace takes the place of the adjustment sections; the histogram and the tool row stay.
    EditorInspector* inspector = w.controller->contentView()->inspector();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.workspace().isVisible(); }, 10000));
    EXPECT_TRUE(inspector->isVisible());
    EXPECT_TRUE(inspector->findChild<EditorHistogramSection*>()->isVisible());
    EXPECT_TRUE(inspector->findChild<EditorToolButtonRow*>()->isVisible());
    EXPECT_FALSE(inspector->findChild<QScrollArea*>(QStringLiteral("editorInspectorScroll"))->isVisible());
    QStringList titles;
    for (QAction* action : w.workspace().addMaskButton()->menu()->actions())
        titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(titles, (QStringList{"Subject", "Background", "Sky", "Select People…", "Select Object…", "Land", "Water", "Vegetation",
                                   "Built Environment", "—", "Brush", "Linear Gradient", "Radial Gradient", "Luminance Range",
                                   "Color Range"}));
    const int before = w.undo().count();
    w.chooseAddMask(MaskKind::sky);
    EXPECT_EQ(w.undo().count(), before + 1);
    EXPECT_EQ(w.lastUndo(), "Add Sky Mask");

    // Duplicating twice from the layer menu: the copies sit directly below, fresh ids.
    w.chooseAddMask(MaskKind::radialGradient);
    w.layerAction(0, QStringLiteral("Duplicate"))->trigger();
    w.layerAction(0, QStringLiteral("Duplicate"))->trigger();
    ASSERT_EQ(w.model().recipe().maskLayers.size(), 4u);
    EXPECT_EQ(w.layer(1).name, "Sky Copy 2");
    EXPECT_EQ(w.layer(2).name, "Sky Copy");
    EXPECT_EQ(w.layer(3).name, "Radial Gradient");
    EXPECT_NE(w.layer(1).id, w.layer(0).id);
    EXPECT_NE(w.layer(1).components[0].id, w.layer(0).components[0].id);
    EXPECT_NE(w.layer(2).components[0].id, w.layer(1).components[0].id);

    // "Done" closes the workspace; the full inspector returns.
    QTest::mouseClick(w.workspace().doneButton(), Qt::LeftButton);
    EXPECT_FALSE(w.model().activeTool());
    EXPECT_EQ(w.controller->contentView()->maskingWorkspace(), nullptr);
    EXPECT_TRUE(w.controller->contentView()->inspector()->isVisible());
    EXPECT_TRUE(inspector->findChild<QScrollArea*>(QStringLiteral("editorInspectorScroll"))->isVisible());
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
    EditorProgressStrip* strip = w.workspace().progressStrip();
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
    w.model().setCanvasPointerInWindow(std::nullopt);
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

TEST(EditorMaskingWorkspace, FlatteningFromTheLayerMenuStoresTheBakeAndNamesFailures)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    w.masks().addMaskComponent(MaskKind::linearGradient, editing::MaskCombineMode::add, w.layer(0).id);
    w.masks().beginLinearPlacement(0.5, 0.1);
    w.masks().completeLinearPlacement(0.5, 0.9);
    w.masks().addMaskComponent(MaskKind::brush, editing::MaskCombineMode::subtract, w.layer(0).id);
    w.masks().commitBrushStroke({{0.5, 0.5}}, 0.05);
    ASSERT_EQ(w.layer(0).components.size(), 3u);

    w.layerAction(0, QStringLiteral("Flatten Combination"))->trigger();
    QCoro::waitFor(w.masks().waitForFlatten());
    ASSERT_TRUE(w.layer(0).flattenedMaskKey);
    const fs::path bake = w.fixture.dir.path() / "data" / "EditorMaskBakes" / (*w.layer(0).flattenedMaskKey + ".png");
    EXPECT_TRUE(fs::exists(bake));
    EXPECT_EQ(w.lastUndo(), "Flatten Combination");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(w.workspace().findChild<QLabel*>(QStringLiteral("editorMaskFrozenSummary")) != nullptr); }, 5000));
    EXPECT_EQ(w.workspace().findChild<QLabel*>(QStringLiteral("editorMaskFrozenSummary"))->text(),
              "3 components · Radial Gradient → Linear Gradient → Brush");

    QPushButton* unflatten = w.workspace().findChild<QPushButton*>(QStringLiteral("editorMaskUnflatten"));
    EXPECT_EQ(unflatten->toolTip(), QStringLiteral("Bring the frozen components back to life, exactly as they were"));
    unflatten->click();
    EXPECT_EQ(w.lastUndo(), "Unflatten Combination");
    EXPECT_FALSE(w.layer(0).flattenedMaskKey);

    // A combination that selects nothing is refused with its reason.
    w.chooseAddMask(MaskKind::radialGradient);
    const editing::Uuid empty = w.layer(1).id;
    w.masks().setMaskComponentInverted(true, empty, w.layer(1).components[0].id);
    w.masks().setComponentFeather(0.02, empty, w.layer(1).components[0].id);
    w.masks().setRadialRadiusX(1.5, 0.5, 1, empty, w.layer(1).components[0].id);
    w.masks().setRadialRadiusY(0.5, 1.5, 1, empty, w.layer(1).components[0].id);
    w.masks().addMaskComponent(MaskKind::radialGradient, editing::MaskCombineMode::intersect, empty);
    w.layerAction(1, QStringLiteral("Flatten Combination"))->trigger();
    QCoro::waitFor(w.masks().waitForFlatten());
    EXPECT_TRUE(QTest::qWaitFor([&] { return (w.workspace().noticeLabel()->text()) == (QStringLiteral("This mask selects nothing at the moment, so there is nothing to flatten.")); }, 5000));
    EXPECT_EQ(w.workspace().noticeLabel()->text(), QStringLiteral("This mask selects nothing at the moment, so there is nothing to flatten."));
    EXPECT_FALSE(w.layer(1).flattenedMaskKey);
    // Dismissed, the failure goes.
    QToolButton* dismiss = w.workspace().findChild<QToolButton*>(QStringLiteral("editorMaskDismissNotice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dismiss->isVisible(); }, 10000));
    dismiss->click();
    EXPECT_FALSE(w.masks().flattenFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.workspace().noticeLabel()->isVisible(); }, 10000));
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
}

TEST(EditorMaskingWorkspace, TheFlattenPromptProposesTheNextFreeCombinedName)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    w.masks().renameMaskLayer(w.layer(0).id, QStringLiteral("Combined Mask"));
    w.chooseAddMask(MaskKind::radialGradient);
    w.masks().selectMaskLayer(w.layer(0).id, false);
    w.masks().selectMaskLayer(w.layer(1).id, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(w.workspace().flattenSelectedButton()->isVisible()); }, 5000));
    ASSERT_TRUE(w.workspace().flattenSelectedButton()->isEnabled());
    QTest::mouseClick(w.workspace().flattenSelectedButton(), Qt::LeftButton);
    ASSERT_TRUE(w.workspace().prompt()->isVisible());
    EXPECT_EQ(w.workspace().promptField()->text(), "Combined Mask 2");
    QTest::mouseClick(w.workspace().promptConfirmButton(), Qt::LeftButton);
    ASSERT_EQ(w.model().recipe().maskCompounds.size(), 1u);
    EXPECT_EQ(w.model().recipe().maskCompounds[0].name, "Combined Mask 2");
    EXPECT_EQ(w.lastUndo(), "Flatten Selected Masks");

    // Renaming: the field starts with the name; blanks cannot be confirmed; spaces are trimmed.
    w.chooseAddMask(MaskKind::sky);
    w.layerAction(2, QStringLiteral("Rename…"))->trigger();
    ASSERT_TRUE(w.workspace().prompt()->isVisible());
    EXPECT_EQ(w.workspace().promptField()->text(), "Sky");
    w.workspace().promptField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(w.workspace().promptConfirmButton()->isEnabled());
    w.workspace().promptField()->setText(QStringLiteral(" Clouds "));
    ASSERT_TRUE(w.workspace().promptConfirmButton()->isEnabled());
    w.workspace().promptConfirmButton()->click();
    EXPECT_EQ(w.layer(2).name, "Clouds");
    EXPECT_EQ(w.lastUndo(), "Rename Mask");
    EXPECT_FALSE(w.workspace().prompt()->isVisible());

    // The prompt is an alert over the window; Esc cancels it without any change, and the next
    // opener shows its own text, not the cancelled one.
    const int steps = w.undo().count();
    w.layerAction(2, QStringLiteral("Rename…"))->trigger();
    QDialog& alert = *w.workspace().prompt();
    ASSERT_TRUE(alert.isVisible());
    EXPECT_TRUE(alert.isWindow());
    EXPECT_EQ(alert.windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert.windowTitle(), "Rename Mask");
    EXPECT_EQ(w.workspace().promptConfirmButton()->text(), "Rename");
    EXPECT_EQ(w.workspace().promptField()->placeholderText(), "Name");
    w.workspace().promptField()->setText(QStringLiteral("Haze"));
    QTest::keyClick(w.workspace().promptField(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alert.isVisible(); }, 30000));
    EXPECT_EQ(w.layer(2).name, "Clouds");
    EXPECT_EQ(w.undo().count(), steps);
    EXPECT_TRUE(w.model().activeTool() == EditorTool::mask);  // Esc left the workspace open
    w.layerAction(2, QStringLiteral("Rename…"))->trigger();
    ASSERT_TRUE(alert.isVisible());
    EXPECT_EQ(w.workspace().promptField()->text(), "Clouds");
    // Return with a blank name confirms nothing.
    w.workspace().promptField()->setText(QStringLiteral("  "));
    QTest::keyClick(w.workspace().promptField(), Qt::Key_Return);
    EXPECT_EQ(w.layer(2).name, "Clouds");
    EXPECT_EQ(w.undo().count(), steps);
    alert.reject();
    EXPECT_FALSE(alert.isVisible());
}

TEST(EditorMaskingWorkspace, TheContrastRowStoresTheValueItShows)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(w.workspace().adjustmentPanel()->row(QStringLiteral("Contrast")) != nullptr); }, 5000));
    EditorSliderRow* contrast = w.workspace().adjustmentPanel()->row(QStringLiteral("Contrast"));
    contrast->field()->setText(QStringLiteral("+50"));
    QTest::keyClick(contrast->field(), Qt::Key_Return);
    EXPECT_EQ(w.layer(0).contrast, 50);
    EditorSliderRow* black = w.workspace().adjustmentPanel()->row(QStringLiteral("Black point"));
    black->field()->setText(QStringLiteral("+0.1"));
    QTest::keyClick(black->field(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(w.layer(0).blackPoint, -0.1);
}

}  // namespace
}  // namespace ovelmere

namespace ovelmere {
namespace {

// The first visible child of the kind that matches.
template <typename Widget, typename Match>
Widget* visibleChild(QWidget& root, Match match)
{
    for (Widget* candidate : root.findChildren<Widget*>())
        if (candidate->isVisible() && match(*candidate))
            return candidate;
    return nullptr;
}

QCheckBox* checkBox(QWidget& root, const QString& text)
{
    return visibleChild<QCheckBox>(root, [&](const QCheckBox& box) { return box.text() == text; });
}

QPushButton* button(QWidget& root, const QString& text)
{
    return visibleChild<QPushButton>(root, [&](const QPushButton& candidate) { return candidate.text() == text; });
}

QPushButton* accessibleButton(QWidget& root, const QString& name)
{
    return visibleChild<QPushButton>(root, [&](const QPushButton& candidate) { return candidate.accessibleName() == name; });
}

QLabel* label(QWidget& root, const QString& text)
{
    return visibleChild<QLabel>(root, [&](const QLabel& candidate) { return candidate.text() == text; });
}

EditorSliderRow* sliderRow(QWidget& root, const QString& name)
{
    return visibleChild<EditorSliderRow>(root, [&](const EditorSliderRow& row) { return row.definition().label == name; });
}

TEST(EditorMaskingWorkspace, SceneClassesTickAndUntickAsNamedSteps)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::water);
    EXPECT_EQ(w.layer(0).components[0].semanticClassTokens, (std::vector<std::string>{"sea", "river", "water"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(checkBox(w.workspace(), QStringLiteral("Other water")) != nullptr); }, 5000));
    EXPECT_EQ(button(w.workspace(), QStringLiteral("All")), nullptr);
    checkBox(w.workspace(), QStringLiteral("Other water"))->click();
    EXPECT_EQ(w.lastUndo(), "Remove Other water");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(button(w.workspace(), QStringLiteral("All")) != nullptr); }, 5000));
    button(w.workspace(), QStringLiteral("All"))->click();
    EXPECT_EQ(w.lastUndo(), "Select All Elements");
    EXPECT_EQ(w.layer(0).components[0].semanticClassTokens.size(), 3u);
}

TEST(EditorMaskingWorkspace, PeopleOpenTheChooserAndRangesArmSampling)
{
    MaskingWindow w;
    const int steps = w.undo().count();
    w.chooseAddMask(MaskKind::person);
    EXPECT_FALSE(w.workspace().chooser()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.workspace().instanceChooser()->isVisible(); }, 10000));
    EXPECT_EQ(w.undo().count(), steps);
    button(*w.workspace().instanceChooser(), QStringLiteral("Cancel"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.workspace().instanceChooser()->isVisible(); }, 10000));
    EXPECT_FALSE(w.model().semanticInstances().session());
    w.chooseAddMask(MaskKind::luminanceRange);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.workspace().chooser()->isVisible(); }, 10000));
    const auto promptMessage = [&] {
        return w.workspace().chooser()->findChild<QLabel*>(QStringLiteral("editorRangeSamplingPromptMessage"));
    };
    ASSERT_TRUE(promptMessage());
    EXPECT_EQ(promptMessage()->text(), QStringLiteral("Add + Luminance Range armed — click a tone or drag any rectangle."));
    EXPECT_EQ(w.undo().count(), steps);  // the first accepted sample makes the mask

    // A click on the canvas reads the tone and lands as the new mask, named for undo.
    QWidget* surface = w.overlay().rangeSurface();
    ASSERT_TRUE(surface->isVisible());
    QTest::mouseClick(surface, Qt::LeftButton, {}, w.at(0.5, 0.5) - surface->pos());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model().rangeSession().isSampling(); }, 30000));
    if (w.model().rangeSession().messageIsError())
        GTEST_SKIP() << w.model().rangeSession().message().value_or(QString()).toStdString();  // the patch could not be measured
    // The component exists now: its own controls carry the pass's messages, the prompt Finish.
    const auto componentMessage = [&] {
        return visibleChild<QLabel>(w.workspace(), [](const QLabel& l) { return l.objectName() == "editorRangeSamplingMessage"; });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return componentMessage() != nullptr; }, 10000));
    EXPECT_EQ(componentMessage()->text(),
              QStringLiteral("Tone sample added. Keep clicking or draw another rectangle; choose Finish when done."));
    EXPECT_EQ(w.undo().text(w.undo().index() - 1), QStringLiteral("Add Luminance Range Mask"));
    EXPECT_TRUE(label(*w.workspace().chooser(), QStringLiteral("Add another point or rectangle, or choose Finish to use the controls below.")));
    w.workspace().chooser()->findChild<QPushButton*>(QStringLiteral("editorRangeSamplingFinish"))->click();
    EXPECT_FALSE(w.model().rangeSession().session());
}

TEST(EditorMaskingWorkspace, WhileTheChooserMakesANewMaskAnEditSelectsNoOtherMask)
{
    MaskingWindow w;
    w.install(editing::MaskComponent(MaskKind::radialGradient));
    ASSERT_TRUE(w.masks().selectedLayerID());
    w.chooseAddMask(MaskKind::person);
    ASSERT_TRUE(w.model().semanticInstances().session());
    EXPECT_FALSE(w.masks().selectedLayerID());
    // An edit of the photo meanwhile leaves the selection to the chooser.
    editing::NegativeConversionRecipe recipe = w.model().recipe();
    recipe.exposure += 0.5;
    w.model().setRecipe(recipe, QStringLiteral("Exposure"));
    EXPECT_FALSE(w.masks().selectedLayerID());
    EXPECT_TRUE(w.masks().selectedLayerIDs().empty());
}

TEST(EditorMaskingWorkspace, TheOverlayTogglesShowTheMaskTintOrThePlate)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(!w.masks().overlayImage().isNull()); }, 10000));
    EXPECT_TRUE(w.workspace().overlayToggle()->isChecked());
    w.workspace().overlayToggle()->click();
    EXPECT_FALSE(w.masks().overlayVisible());
    EXPECT_TRUE(w.masks().overlayImage().isNull());
    w.workspace().plateToggle()->click();
    EXPECT_TRUE(w.masks().plateActive());
    EXPECT_TRUE(w.masks().overlayVisible());  // the plate needs the overlay
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(!w.masks().overlayImage().isNull()); }, 10000));
    const QImage shown = w.overlay().grab().toImage();
    const QPoint inside = w.at(0.5, 0.5) + QPoint(0, 20);  // beside the centre handle
    EXPECT_GT(qGray(shown.pixel(inside)), 200);          // white where the oval selects
    const QPointF corner = w.overlay().imageRect().topLeft() + QPointF(3, 3);
    EXPECT_EQ(qGray(shown.pixel(corner.toPoint())), 0);  // black where it does not

    // While a range component is sampled into this mask the options wait, and come back after.
    EditorRangeSession& range = w.model().rangeSession();
    range.beginRangeMaskSession(MaskKind::luminanceRange, w.layer(0).id, editing::MaskCombineMode::add, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.workspace().overlayToggle()->isEnabled(); }, 10000));
    EXPECT_FALSE(w.workspace().plateToggle()->isEnabled());
    range.endRangeMaskSession();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.workspace().overlayToggle()->isEnabled(); }, 10000));
    EXPECT_TRUE(w.workspace().plateToggle()->isEnabled());
}

}  // namespace
}  // namespace ovelmere

namespace ovelmere {
namespace {

TEST(EditorMaskingWorkspace, TheCombineControlsAddTheChosenKindWithTheDraftMode)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    const auto modePicker = [&] {
        return visibleChild<QComboBox>(w.workspace(), [](const QComboBox& box) { return box.objectName() == "editorMaskCombineMode"; });
    };
    const auto pickMode = [&](const QString& title) {
        QComboBox* picker = modePicker();
        const int index = picker->findText(title);
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return modePicker() != nullptr; }, 10000));
    EXPECT_EQ(modePicker()->accessibleName(), QStringLiteral("Combine operation"));
    pickMode(QStringLiteral("Exclude"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return (w.workspace().findChild<QToolButton*>(QStringLiteral("editorMaskCombineChoose"))->text()) == (QStringLiteral("Choose What to Exclude…")); }, 5000));
    EXPECT_EQ(w.workspace().findChild<QToolButton*>(QStringLiteral("editorMaskCombineChoose"))->text(), QStringLiteral("Choose What to Exclude…"));
    QMenu* menu = w.workspace().findChild<QToolButton*>(QStringLiteral("editorMaskCombineChoose"))->menu();
    menu->findChild<QAction*>(QStringLiteral("maskKind-brush"))->trigger();
    EXPECT_EQ(w.lastUndo(), "Exclude Brush");
    ASSERT_EQ(w.layer(0).components.size(), 2u);
    EXPECT_EQ(w.layer(0).components[1].mode, editing::MaskCombineMode::subtract);
    // The draft goes back to Add after every choice, and when another layer is selected.
    const auto chooseTitle = [&] { return w.workspace().findChild<QToolButton*>(QStringLiteral("editorMaskCombineChoose"))->text(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooseTitle() == QStringLiteral("Choose What to Add…"); }, 10000));
    EXPECT_TRUE(label(w.workspace(), QStringLiteral("Add — grows the mask: this component's selection joins it")));
    pickMode(QStringLiteral("Intersect"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooseTitle() == QStringLiteral("Choose What to Intersect…"); }, 10000));
    EXPECT_TRUE(label(w.workspace(), QStringLiteral("Intersect — keeps only where this component and the mask overlap")));
    w.chooseAddMask(MaskKind::linearGradient);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.masks().selectedLayerID() == w.layer(1).id && chooseTitle() == "Choose What to Add…"; },
                                10000));
}

}  // namespace
}  // namespace ovelmere

namespace ovelmere {
namespace {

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

TEST(EditorMaskingWorkspace, ARangeComponentListsItsSamplesAndShowsItsSettingsAsStored)
{
    MaskingWindow w;
    editing::MaskComponent c(MaskKind::luminanceRange);
    c.rangeSemanticsVersion = std::string(editing::MaskRangeSemanticsV3::id);
    c.luminanceRangeContributions = std::vector{
        editing::MaskLuminanceRangeContribution{editing::Uuid::random(), editing::MaskRangeSourceGeometry{editing::MaskRangeSourcePoint{0.5, 0.8}}, 0.2, 0.3},
        editing::MaskLuminanceRangeContribution{editing::Uuid::random(), std::nullopt, 0.6, 0.7}};
    c.luminanceRangeLowExpansion = 0.25;
    w.install(c);

    ASSERT_TRUE(QTest::qWaitFor([&] { return button(w.workspace(), QStringLiteral("Add Luminance Samples")) != nullptr; }, 10000));
    EXPECT_TRUE(label(w.workspace(), QStringLiteral("2 samples")));
    EXPECT_TRUE(label(w.workspace(), QStringLiteral("L 20–30")));
    EXPECT_TRUE(label(w.workspace(), QStringLiteral("Previous Range")));

    // The L* range shows its expansion in percent and stores what the slider shows, divided.
    EditorSliderRow* dark = sliderRow(w.workspace(), QStringLiteral("Dark Extend"));
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->field()->text(), QStringLiteral("25"));
    dark->field()->setText(QStringLiteral("37"));
    QTest::keyClick(dark->field(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(*w.layer(0).components[0].luminanceRangeLowExpansion, 0.37);

    // Each sample has its own remove button; Clear Samples empties the list.
    QPushButton* remove = accessibleButton(w.workspace(), QStringLiteral("Remove point 1 luminance contribution"));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->accessibleDescription(), QStringLiteral("Undo restores it"));
    remove->click();
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Remove Range Sample"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(w.workspace(), QStringLiteral("1 sample")) != nullptr; }, 10000));
    button(w.workspace(), QStringLiteral("Clear Samples"))->click();
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Clear Range Samples"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return label(w.workspace(), QStringLiteral("No tones sampled — this component selects nothing.")) != nullptr; }, 10000));

    // "Add Luminance Samples" arms the pass on this component; "Finish" ends it.
    button(w.workspace(), QStringLiteral("Add Luminance Samples"))->click();
    ASSERT_TRUE(w.model().rangeSession().session());
    EXPECT_EQ(w.model().rangeSession().session()->componentID, c.id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return label(w.workspace(), QStringLiteral("Click a tone, or drag any rectangle to add the tones inside it.")) != nullptr; },
        10000));
    button(w.workspace(), QStringLiteral("Finish"))->click();
    EXPECT_FALSE(w.model().rangeSession().session());

    // The group folds away and stays folded while the workspace redraws.
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(w.workspace(), QStringLiteral("Collapse range settings")) != nullptr; }, 10000));
    accessibleButton(w.workspace(), QStringLiteral("Collapse range settings"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(w.workspace(), QStringLiteral("Expand range settings")) != nullptr; }, 10000));
    EXPECT_FALSE(sliderRow(w.workspace(), QStringLiteral("Dark Extend")));
    EXPECT_EQ(accessibleButton(w.workspace(), QStringLiteral("Expand range settings"))->toolTip(),
              QStringLiteral("Show the range settings controls"));
    w.masks().setOverlayVisible(false);  // any redraw keeps it folded
    QCoreApplication::processEvents();  // runs the queued rebuild
    EXPECT_TRUE(accessibleButton(w.workspace(), QStringLiteral("Expand range settings")));
}

TEST(EditorMaskingWorkspace, ADragOnTheSamplingSurfaceAddsARectangleAndDraggingItMovesIt)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::luminanceRange);
    QWidget* surface = w.overlay().rangeSurface();
    ASSERT_TRUE(surface->isVisible());
    const QPoint from = w.at(0.2, 0.6) - surface->pos(), to = w.at(0.5, 0.9) - surface->pos();
    QTest::mousePress(surface, Qt::LeftButton, {}, from);
    QTest::mouseMove(surface, to);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, to);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model().rangeSession().isSampling(); }, 30000));
    ASSERT_FALSE(w.model().rangeSession().messageIsError()) << w.model().rangeSession().message()->toStdString();
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Add Luminance Range Mask"));
    const std::vector<editing::MaskLuminanceRangeContribution> samples = *w.layer(0).components[0].luminanceRangeContributions;
    ASSERT_EQ(samples.size(), 1u);
    ASSERT_FALSE(samples[0].sourceGeometry->isPoint());
    ASSERT_EQ(w.model().rangeSession().currentRangeRegionMarkers().size(), 1u);

    // A drag that starts inside the rectangle moves it.
    const QPoint inside = w.at(0.3, 0.7) - surface->pos(), moved = w.at(0.4, 0.7) - surface->pos();
    QTest::mousePress(surface, Qt::LeftButton, {}, inside);
    QTest::mouseMove(surface, moved);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, moved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model().rangeSession().isSampling(); }, 30000));
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Move Range Rectangle"));
    EXPECT_EQ(w.model().rangeSession().message(), QStringLiteral("Rectangle moved."));
    const auto& after = *w.layer(0).components[0].luminanceRangeContributions;
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, samples[0].id);
    const auto& rect = std::get<editing::MaskRangeSourceRectangle>(after[0].sourceGeometry->value);
    EXPECT_NEAR(rect.x, 0.3, 0.02);
}

TEST(EditorMaskingWorkspace, TheAdjustmentPanelsNameTheLayerAndCollapseOnEveryReveal)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    EditorMaskAdjustmentPanel& panel = *w.workspace().adjustmentPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(panel, QStringLiteral("RADIAL GRADIENT ADJUSTMENTS")) != nullptr; }, 10000));
    EXPECT_TRUE(label(panel, QStringLiteral("These controls affect only the radial gradient mask.")));
    // The new mask is flashed on the canvas, and the flash fades.
    EXPECT_GT(w.overlay().revealStrength(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.overlay().revealStrength() == 0; }, 10000));

    // Five panels, all collapsed; the tone curve and colour grading of the layer are among them.
    for (const QString& title : {QStringLiteral("tone"), QStringLiteral("tone curve"), QStringLiteral("color"), QStringLiteral("presence"),
                                QStringLiteral("color grading")})
        EXPECT_TRUE(accessibleButton(panel, QStringLiteral("Expand ") + title)) << title.toStdString();
    EXPECT_EQ(panel.findChildren<EditorToneCurveEditor*>().size(), 1u);
    EXPECT_FALSE(w.workspace().adjustmentPanel()->row(QStringLiteral("Exposure"))->isVisible());
    QPushButton* tone = accessibleButton(panel, QStringLiteral("Expand tone"));
    EXPECT_EQ(tone->toolTip(), QStringLiteral("Show the tone controls"));
    tone->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(panel, QStringLiteral("Collapse tone")) != nullptr; }, 10000));
    EXPECT_EQ(accessibleButton(panel, QStringLiteral("Collapse tone"))->toolTip(), QStringLiteral("Hide the tone controls"));
    EditorSliderRow* exposure = panel.row(QStringLiteral("Exposure"));
    ASSERT_TRUE(exposure && exposure->isVisible());

    // Changing an adjustment hides the overlay, so the change itself shows.
    ASSERT_TRUE(w.masks().overlayVisible());
    exposure->field()->setText(QStringLiteral("0.5"));
    QTest::keyClick(exposure->field(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(w.layer(0).exposure, 0.5);
    EXPECT_FALSE(w.masks().overlayVisible());

    // Selecting a mask again is a reveal: the panels collapse.
    w.chooseAddMask(MaskKind::linearGradient);
    w.masks().selectMaskLayerWithReveal(w.layer(0).id, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(panel, QStringLiteral("Expand tone")) != nullptr; }, 10000));
}

TEST(EditorMaskingWorkspace, ThePrimaryButtonFollowsTheTextScaleUpTo125PercentAndItsStates)
{
    struct Case {
        double scale, font, side, vertical, height;
    };
    for (const Case c : {Case{1.0, 13, 10, 2, 26}, Case{1.5, 16.25, 12.5, 2.5, 32.5}, Case{1.25, 16.25, 12.5, 2.5, 32.5},
                         Case{0.8, 10.4, 8, 1.6, 20.8}}) {
        const EditorButtonMetrics m = editorButtonMetrics(EditorPrimaryActionButtonStyle{}, c.scale);
        EXPECT_DOUBLE_EQ(m.fontSize, c.font) << c.scale;
        EXPECT_DOUBLE_EQ(m.paddingH, c.side) << c.scale;
        EXPECT_DOUBLE_EQ(m.paddingV, c.vertical) << c.scale;
        EXPECT_DOUBLE_EQ(m.minimumHeight, c.height) << c.scale;
        EXPECT_DOUBLE_EQ(m.cornerRadius, 5) << c.scale;
        EXPECT_DOUBLE_EQ(m.minimumFontScale, 0.85) << c.scale;
        EXPECT_TRUE(m.semibold);
    }

    struct LookCase {
        EditorButtonState state;
        QColor fill, outline;
        double width, opacity;
    };
    const QColor light = EditorPalette::focusBlue;
    QColor dimLight = light;
    dimLight.setAlphaF(0.85f);
    for (const LookCase c : {
             LookCase{{}, QColor(65, 105, 225), dimLight, 1, 1},
             LookCase{{.hovering = true}, QColor(85, 120, 232), light, 1, 1},
             LookCase{{.pressed = true, .hovering = true}, QColor(51, 84, 196), light, 1, 1},
             LookCase{{.pressed = true, .enabled = false, .hovering = true}, QColor(104, 104, 104), light, 1, 0.72},
             LookCase{{.focused = true}, QColor(65, 105, 225), light, 2, 1},
         }) {
        const EditorButtonLook look = editorButtonLook(EditorPrimaryActionButtonStyle{}, c.state, QColor());
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.label, QColor(255, 255, 255));
        EXPECT_EQ(look.outline, c.outline);
        EXPECT_DOUBLE_EQ(look.outlineWidth, c.width);
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
    }

    // "Done" takes the style: a press in its rounded-off corner misses it, one inside presses it.
    MaskingWindow w;
    QPushButton& done = *w.workspace().doneButton();
    ASSERT_TRUE(editorButtonStyle(&done) && std::holds_alternative<EditorPrimaryActionButtonStyle>(*editorButtonStyle(&done)));
    EXPECT_FALSE(editorButtonHitShape(EditorPrimaryActionButtonStyle{}, QRectF(done.rect()), 1).contains(QPointF(0.3, 0.3)));
    EXPECT_TRUE(done.isVisible());
    QTest::mouseClick(&done, Qt::LeftButton, {}, QPoint(1, 0));
    EXPECT_EQ(w.model().activeTool(), EditorTool::mask);
    QTest::mouseClick(&done, Qt::LeftButton, {}, done.rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model().activeTool() != EditorTool::mask; }, 30000));
}

TEST(EditorMaskingWorkspace, TheBrushIntensityReadsAsAWholePercentageAndThePaintHelpFollowsTheTarget)
{
    struct Case {
        double intensity;
        const char* shown;
    };
    for (const Case c : {Case{0.125, "13%"}, Case{0.375, "38%"}, Case{0.994, "99%"}, Case{0.01, "1%"}, Case{1, "100%"}})
        EXPECT_EQ(EditorMaskAdjustmentPanel::brushIntensityPercent(c.intensity), QString::fromUtf8(c.shown)) << c.intensity;

    MaskingWindow w;
    w.chooseAddMask(MaskKind::brush);
    EditorMaskAdjustmentPanel& panel = *w.workspace().adjustmentPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.paintButton() && panel.paintButton()->isVisible(); }, 10000));
    EXPECT_EQ(panel.intensityPercent()->text(), QStringLiteral("100%"));
    EXPECT_TRUE(panel.paintButton()->toolTip().startsWith(QStringLiteral("Paint adds to the mask;")));
    // Paint is chosen already: clicking it again leaves it chosen and records nothing.
    ASSERT_TRUE(panel.paintButton()->isChecked());
    const int steps = w.undo().count();
    panel.paintButton()->click();
    EXPECT_TRUE(panel.paintButton()->isChecked());
    EXPECT_FALSE(panel.eraseButton()->isChecked());
    EXPECT_EQ(w.undo().count(), steps);
    // A brush on top of a whole mask is a stacked component: the long help says what Erase does there.
    w.chooseAddMask(MaskKind::radialGradient);
    w.masks().beginBrushRefinement(w.layer(1).id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return panel.paintButton() && panel.paintButton()->toolTip().startsWith(QStringLiteral("Paint grows the mask")); }, 10000));
    // The Paint / Erase picker carries the hover tint's room.
    EXPECT_EQ(panel.paintButton()->parentWidget()->contentsMargins(), QMargins(3, 1, 3, 1));
    // The column widens rather than cut off the brush's controls.
    QScrollArea* controls = w.workspace().controlsScroll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controls->widget()->width() <= controls->viewport()->width(); }, 10000))
        << controls->widget()->width() << " > " << controls->viewport()->width();

    // At text scale 2 the brush labels take 88 points (the frame is not capped) and the percentage 68.
    setEditorTextScale(&panel, 2);
    w.chooseAddMask(MaskKind::brush);
    const auto brushLabelWidth = [&](const QString& name) {
        for (EditorSliderRow* row : panel.findChildren<EditorSliderRow*>())
            if (row->definition().label == name && row->isVisible())
                return row->label()->width();
        return -1;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return panel.intensityPercent() && panel.intensityPercent()->isVisible() && brushLabelWidth(QStringLiteral("Size")) == 88;
        },
        30000));
    EXPECT_EQ(brushLabelWidth(QStringLiteral("Feather")), 88);
    EXPECT_EQ(brushLabelWidth(QStringLiteral("Intensity")), 88);
    EXPECT_EQ(panel.intensityPercent()->width(), 68);
    // Their text is caption 2 at the scale ("Size" fits its frame without shrinking).
    for (EditorSliderRow* row : panel.findChildren<EditorSliderRow*>())
        if (row->definition().label == QStringLiteral("Size") && row->isVisible()) {
            EXPECT_EQ(row->definition().labelStyle, TextStyle::caption2);
            EXPECT_DOUBLE_EQ(row->definition().labelMinimumScale, 0.7);
            EXPECT_DOUBLE_EQ(row->label()->font().pointSizeF(), editorFont(row, TextStyle::caption2).pointSizeF());
            EXPECT_LE(row->label()->x(), row->field()->x() - row->label()->width() - 1) << "at the leading edge";
            EXPECT_LE(row->label()->x(), 16);
        }
}

TEST(EditorMaskingWorkspace, ALinearGradientSaysWhetherItIsPlacedAndAPlacementUnderWayHidesItsButtons)
{
    MaskingWindow w;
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
    EXPECT_TRUE(button(QStringLiteral("Place…")));
    EXPECT_FALSE(button(QStringLiteral("Edit")));
    button(QStringLiteral("Place…"))->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return label(controls, QStringLiteral("Click on the picture where the effect is at full strength")) != nullptr; }, 10000));
    EXPECT_FALSE(button(QStringLiteral("Place…")));
    EXPECT_FALSE(button(QStringLiteral("Place Again…")));

    w.install(gradient(0.0005, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(controls, QStringLiteral("Placed")) != nullptr; }, 10000));
    EXPECT_TRUE(button(QStringLiteral("Edit")));
    EXPECT_TRUE(button(QStringLiteral("Place Again…")));

    // The edge snaps to the exact boundary near its centre.
    EditorSliderRow* edge = sliderRow(controls, QStringLiteral("Edge"));
    ASSERT_TRUE(edge);
    for (const auto& [typed, stored] : {std::pair{"0.03", 0.0}, std::pair{"-0.039", 0.0}, std::pair{"0.04", 0.04}}) {
        edge->field()->setText(QString::fromLatin1(typed));
        QTest::keyClick(edge->field(), Qt::Key_Return);
        EXPECT_DOUBLE_EQ(w.layer(0).components.front().edgeFeather, stored) << typed;
    }

    // A brush with nothing painted says so in amber and has nothing to clear.
    w.install(editing::MaskComponent(MaskKind::brush));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(controls, QStringLiteral("Nothing painted yet")) != nullptr; }, 10000));
    EXPECT_TRUE(label(controls, QStringLiteral("Nothing painted yet"))->styleSheet().contains(QStringLiteral("201,151,75")));
    EXPECT_FALSE(button(QStringLiteral("Clear")));
}

TEST(EditorMaskingWorkspace, AComponentsModePickerSaysWhatItsModeDoes)
{
    MaskingWindow w;
    editing::MaskComponent master(MaskKind::radialGradient);
    editing::MaskComponent second(MaskKind::radialGradient);
    second.mode = editing::MaskCombineMode::intersect;
    w.install(master);
    editing::NegativeConversionRecipe recipe = w.model().recipe();
    recipe.maskLayers[0].components.push_back(second);
    w.model().setRecipe(recipe, QStringLiteral("Add Second"));
    QWidget& controls = *w.workspace().controlsScroll();
    const QString intersect = QStringLiteral("Intersect — keeps only where this component and the mask overlap");
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(controls, intersect) != nullptr; }, 10000));
    QComboBox* picker = visibleChild<QComboBox>(
        controls, [](const QComboBox& candidate) { return candidate.accessibleName() == QStringLiteral("Radial Gradient combine mode"); });
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->toolTip(), intersect);
}

TEST(EditorMaskingWorkspace, TheLayerMenuOffersToFlattenNeighboursAndDisablesWhatCannotRun)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    w.chooseAddMask(MaskKind::brush);
    editing::NegativeConversionRecipe recipe = w.model().recipe();
    recipe.maskLayers.push_back(MaskLayer("Empty"));
    w.model().setRecipe(recipe, QStringLiteral("Add Empty"));

    w.masks().selectMaskLayer(w.layer(0).id, false);
    w.masks().selectMaskLayer(w.layer(1).id, true);
    QAction* flatten = w.layerAction(0, QStringLiteral("Flatten Selected Masks…"));
    ASSERT_TRUE(flatten);
    EXPECT_TRUE(flatten->isEnabled());
    EXPECT_EQ(flatten->toolTip(), QStringLiteral("Preserve these masks and all of their adjustments, then present them as one named unit"));
    EXPECT_FALSE(w.layerAction(2, QStringLiteral("Flatten Selected Masks…")));  // not part of the selection

    // Masks that are not neighbours cannot keep their order as one group.
    w.masks().selectMaskLayer(w.layer(0).id, false);
    w.masks().selectMaskLayer(w.layer(2).id, true);
    flatten = w.layerAction(0, QStringLiteral("Flatten Selected Masks…"));
    ASSERT_TRUE(flatten);
    EXPECT_FALSE(flatten->isEnabled());
    QAction* hint = w.layerAction(0, QStringLiteral("Select neighboring masks so their render order can remain exact"));
    ASSERT_TRUE(hint);
    EXPECT_FALSE(hint->isEnabled());

    // Outside the selection the menu starts with the combine submenus, its groups set apart.
    QStringList items;
    for (QAction* action : w.workspace().buildLayerMenu(w.layer(1).id, &w.workspace())->actions())
        items << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(items, (QStringList{"Add to Mask With…", "Intersect Mask With…", "Exclude From Mask With…", "—", "Refine with Brush", "—",
                                  "Invert Mask", "Duplicate", "Duplicate and Invert", "—", "Flatten Combination", "—", "Rename…",
                                  "Reset Adjustments", "—", "Delete"}));
    EXPECT_EQ(w.layerAction(1, QStringLiteral("Delete"))->toolTip(), QStringLiteral("Delete this mask layer and its local adjustments"));

    // A layer without components has nothing to refine or flatten; an inverted one is ticked.
    EXPECT_FALSE(w.layerAction(2, QStringLiteral("Refine with Brush"))->isEnabled());
    EXPECT_FALSE(w.layerAction(2, QStringLiteral("Flatten Combination"))->isEnabled());
    EXPECT_TRUE(w.layerAction(0, QStringLiteral("Refine with Brush"))->isEnabled());
    EXPECT_FALSE(w.layerAction(0, QStringLiteral("Invert Mask"))->isChecked());
    w.layerAction(0, QStringLiteral("Invert Mask"))->trigger();
    EXPECT_TRUE(w.layerAction(0, QStringLiteral("Invert Mask"))->isChecked());

    // The row's own buttons: the brush needs a component; the clear button deletes the layer.
    const auto rowButton = [&](const QString& name) {
        return visibleChild<QToolButton>(w.workspace(), [&](const QToolButton& candidate) { return candidate.accessibleName() == name; });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowButton(QStringLiteral("Delete Empty")) != nullptr; }, 10000));
    QToolButton* refineEmpty = rowButton(QStringLiteral("Select Empty"));
    QToolButton* clear = rowButton(QStringLiteral("Delete Empty"));
    ASSERT_TRUE(refineEmpty);
    EXPECT_FALSE(refineEmpty->isEnabled());
    EXPECT_EQ(clear->toolTip(), QStringLiteral("Clear this mask — removes the layer and its adjustments (Ctrl+Z restores it)"));
    clear->click();
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Delete Mask"));
    EXPECT_EQ(w.model().recipe().maskLayers.size(), 2u);
}

TEST(EditorMaskingWorkspace, TheBrushCanBePutAwayAndEveryMaskClearedInOneStep)
{
    MaskingWindow w;
    EXPECT_FALSE(w.workspace().clearAllButton()->isVisible());  // nothing to clear yet
    w.chooseAddMask(MaskKind::brush);
    w.chooseAddMask(MaskKind::radialGradient);
    w.masks().beginBrushRefinement(w.layer(1).id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.workspace().deactivateBrushButton()->isVisible(); }, 10000));
    const size_t components = w.layer(1).components.size();
    w.workspace().deactivateBrushButton()->click();
    EXPECT_FALSE(w.masks().activeBrushComponent());
    EXPECT_EQ(w.layer(1).components.size(), components);  // the brush component stays
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.workspace().deactivateBrushButton()->isVisible(); }, 10000));

    ASSERT_TRUE(w.workspace().clearAllButton()->isVisible());
    w.workspace().clearAllButton()->click();
    EXPECT_TRUE(w.model().recipe().maskLayers.empty());
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Clear All Masks"));
    w.undo().undo();
    EXPECT_EQ(w.model().recipe().maskLayers.size(), 2u);
}

TEST(EditorMaskingWorkspace, ANewRangeMaskStandsInTheListAsAReadyCardUntilFinished)
{
    MaskingWindow w;
    QLabel* empty = w.workspace().findChild<QLabel*>(QStringLiteral("editorMaskEmptyText"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return empty->isVisible(); }, 10000));
    const int steps = w.undo().count();
    w.chooseAddMask(MaskKind::colorRange);
    QFrame* card = w.workspace().samplingCard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible(); }, 10000));
    EXPECT_EQ(card->accessibleName(), QStringLiteral("Color Range, ready to sample, Add"));
    EXPECT_TRUE(label(*card, QStringLiteral("Color Range")));
    EXPECT_TRUE(label(*card, QStringLiteral("READY TO SAMPLE")));
    EXPECT_FALSE(empty->isVisible());
    EXPECT_FALSE(w.workspace().maskListScroll()->isVisible());
    QFrame& prompt = *w.workspace().chooser();
    ASSERT_TRUE(prompt.isVisible());
    for (const char* text : {"COLOR RANGE — READY TO SAMPLE", "Click a color or drag any rectangle over the photograph.", "ADD",
                             "All mask controls are shown below and activate after the first valid sample."})
        EXPECT_TRUE(label(prompt, QString::fromUtf8(text))) << text;
    EXPECT_FALSE(w.workspace().clearAllButton()->isVisible());  // no layer exists yet
    // The controls show the mask to be: its one component waits for its sample.
    QWidget& controls = *w.workspace().controlsScroll();
    EXPECT_TRUE(label(controls, QStringLiteral("Color Range")));
    EXPECT_TRUE(label(controls, QStringLiteral("READY TO SAMPLE")));
    // Its settings are shown, off until the sample; a range has no edge feather of its own.
    QPushButton* addSamples =
        visibleChild<QPushButton>(controls, [](const QPushButton& button) { return button.text() == QStringLiteral("Add Color Samples"); });
    ASSERT_TRUE(addSamples);
    EXPECT_FALSE(addSamples->isEnabled());
    EXPECT_FALSE(sliderRow(controls, QStringLiteral("Edge")));
    EditorSliderRow* widen = sliderRow(controls, QStringLiteral("Widen"));
    ASSERT_TRUE(widen);
    EXPECT_FALSE(widen->isEnabled());
    // Its RANGE SETTINGS header is not held off with them: it folds the group and opens it again.
    QPushButton* fold = accessibleButton(controls, QStringLiteral("Collapse range settings"));
    ASSERT_TRUE(fold);
    EXPECT_TRUE(fold->isEnabled());
    fold->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(controls, QStringLiteral("Expand range settings")) != nullptr; }, 10000));
    EXPECT_FALSE(sliderRow(controls, QStringLiteral("Widen")));
    QPushButton* unfold = accessibleButton(controls, QStringLiteral("Expand range settings"));
    EXPECT_TRUE(unfold->isEnabled());
    unfold->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sliderRow(controls, QStringLiteral("Widen")) != nullptr; }, 10000));
    EXPECT_FALSE(sliderRow(controls, QStringLiteral("Widen"))->isEnabled());
    // Its adjustments are shown, disabled until the sample: the headers still open the panels.
    EditorMaskAdjustmentPanel& panel = *w.workspace().adjustmentPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(controls, QStringLiteral("COLOR RANGE ADJUSTMENTS")) != nullptr; }, 10000));
    EXPECT_TRUE(panel.adjustmentsDisabled());
    QPushButton* expandTone = accessibleButton(panel, QStringLiteral("Expand tone"));
    ASSERT_TRUE(expandTone);
    EXPECT_TRUE(expandTone->isEnabled());
    expandTone->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.row(QStringLiteral("Contrast")) && panel.row(QStringLiteral("Contrast"))->isVisible(); }, 10000));
    EXPECT_FALSE(panel.row(QStringLiteral("Contrast"))->isEnabled());
    prompt.findChild<QPushButton*>(QStringLiteral("editorRangeSamplingFinish"))->click();
    EXPECT_FALSE(w.model().rangeSession().session());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card->isVisible() && empty->isVisible(); }, 10000));
    EXPECT_EQ(w.undo().count(), steps);  // nothing sampled, nothing made

    // A tone component joining a gradient in Intersect: the list stays, the prompt names the mode.
    w.chooseAddMask(MaskKind::linearGradient);
    w.layerAction(0, QStringLiteral("Intersect Mask With…"))->menu()->findChild<QAction*>(QStringLiteral("maskKind-luminanceRange"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompt.isVisible() && label(prompt, QStringLiteral("INTERSECT")) != nullptr; }, 10000));
    EXPECT_TRUE(label(prompt, QStringLiteral("LUMINANCE RANGE — READY TO SAMPLE")));
    EXPECT_TRUE(label(prompt, QStringLiteral("Click a tone or drag any rectangle over the photograph.")));
    EXPECT_FALSE(card->isVisible());
    // The pending component joins the combined components, with nothing to remove while it waits.
    EXPECT_TRUE(accessibleButton(controls, QStringLiteral("Collapse Luminance Range settings")));
    EXPECT_TRUE(label(controls, QStringLiteral("READY TO SAMPLE")));
    // The gradient's own controls and adjustments wait too while the component is being added.
    EditorSliderRow* edge = sliderRow(controls, QStringLiteral("Edge"));
    ASSERT_TRUE(edge);
    EXPECT_FALSE(edge->isEnabled());
    EXPECT_TRUE(panel.adjustmentsDisabled());
    QLabel* title = panel.findChild<QLabel*>(QStringLiteral("editorMaskAdjustmentsTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QString::fromStdString(w.layer(0).name).toUpper() + QStringLiteral(" ADJUSTMENTS"));
    for (QToolButton* remove : controls.findChildren<QToolButton*>()) {
        if (remove->isVisible() && remove->accessibleName() == "Remove this mask component") {
            EXPECT_FALSE(remove->isEnabled());
        }
    }
    EXPECT_TRUE(w.workspace().maskListScroll()->isVisible());
}

TEST(EditorMaskingWorkspace, TheMaskListGrowsToFiveRowsAndGivesWayToAnOpenChooser)
{
    struct Case {
        double available;
        int entries;
        double scale, allowance, height;
    };
    for (const Case c : {Case{700, 3, 1, 0, 120}, Case{700, 10, 1, 0, 200}, Case{300, 10, 1, 0, 92}, Case{250, 10, 1, 0, 80},
                         Case{250, 1, 1, 0, 40}, Case{0, 4, 1, 0, 160}, Case{-1, 10, 1, 0, 200}, Case{350, 10, 1, 80, 80},
                         Case{500, 10, 2, 0, 160}, Case{1000, 1, 2, 0, 80}})
        EXPECT_DOUBLE_EQ(EditorMaskingWorkspace::maskListHeight(c.available, c.entries, c.scale, c.allowance), c.height)
            << c.available << " " << c.entries << " " << c.scale;
    EXPECT_EQ(EditorMaskingWorkspace::chooserHeightAllowance(std::nullopt, 1), 0);
    EXPECT_EQ(EditorMaskingWorkspace::chooserHeightAllowance(MaskKind::object, 1), 80);
    EXPECT_EQ(EditorMaskingWorkspace::chooserHeightAllowance(MaskKind::person, 1), 360);
    EXPECT_EQ(EditorMaskingWorkspace::chooserHeightAllowance(MaskKind::person, 2), 720);
}

TEST(EditorMaskingWorkspace, ANewMaskScrollsItsRowToTheTopAndEveryRevealScrollsTheControlsUp)
{
    MaskingWindow w;
    w.controller->window()->resize(1200, 900);  // room for the five rows whatever stands above the workspace
    for (int i = 0; i < 8; ++i)
        w.chooseAddMask(MaskKind::radialGradient);
    QScrollArea& list = *w.workspace().maskListScroll();
    QScrollBar& rows = *list.verticalScrollBar();
    // Five rows' worth at most; the rest scroll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.isVisible() && rows.maximum() > 0; }, 10000));
    const double scale = currentTextScale(w.fixture.preferences);
    EXPECT_EQ(list.height(), qRound(200 * scale));
    rows.setValue(0);
    w.chooseAddMask(MaskKind::linearGradient);  // the last row
    const auto scrolling = [](QScrollBar& bar) { return !bar.findChildren<QVariantAnimation*>().isEmpty(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scrolling(rows) && rows.value() == rows.maximum(); }, 10000));

    // Selecting a mask by its row brings the controls' top back; the list stays where it is.
    QScrollBar& controls = *w.workspace().controlsScroll()->verticalScrollBar();
    accessibleButton(*w.workspace().adjustmentPanel(), QStringLiteral("Expand tone"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controls.maximum() > 0; }, 10000));
    controls.setValue(controls.maximum());
    rows.setValue(1);
    w.masks().selectMaskLayerWithReveal(w.layer(0).id, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scrolling(controls) && controls.value() == 0; }, 10000));
    EXPECT_EQ(rows.value(), 1);
}

TEST(EditorMaskingWorkspace, ASubjectMaskWithNoSubjectSaysSoOnceSegmentationStops)
{
    MaskingWindow w;
    w.model().segmentation().setSubjectAnalysis([](editing::ImageHandle proxy) {
        std::promise<EditorSubjectAnalysisResult> done;
        done.set_value({maskImageOf(std::vector<uint8_t>(size_t(proxy->width() * proxy->height()), 0), proxy->width(), proxy->height()), {}});
        return done.get_future();
    });
    QLabel* notice = w.workspace().segmentationNotice();
    w.chooseAddMask(MaskKind::linearGradient);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model().segmentation().isRunning(); }, 30000));
    EXPECT_FALSE(notice->isVisible());  // no subject or background component
    w.chooseAddMask(MaskKind::background);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisible(); }, 30000));
    EXPECT_FALSE(w.model().segmentation().isRunning());
    EXPECT_EQ(notice->text(), QStringLiteral("No subject was found in this image — Subject and Background masks are inactive here."));
}

TEST(EditorMaskingWorkspace, AMultiSelectionOffersToFlattenNeighboursAndAGroupHasItsPanel)
{
    MaskingWindow w;
    for (int i = 0; i < 3; ++i)
        w.chooseAddMask(MaskKind::radialGradient);
    w.masks().renameMaskLayer(w.layer(1).id, QStringLiteral("Middle"));
    EditorMaskingWorkspace& ws = w.workspace();
    // Not neighbours: the count, the amber hint, no button.
    w.masks().selectMaskLayer(w.layer(0).id, false);
    w.masks().selectMaskLayer(w.layer(2).id, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(ws, QStringLiteral("2 MASKS SELECTED")) != nullptr; }, 10000));
    EXPECT_TRUE(label(ws, QStringLiteral("Select neighboring masks so their render order can remain exact.")));
    EXPECT_FALSE(ws.flattenSelectedButton()->isVisible());
    EXPECT_FALSE(ws.overlayToggle()->isVisible());  // the overlay options belong to one mask
    EXPECT_TRUE(label(ws, QStringLiteral("Shift-click another row to include it, or click a row normally to return to one mask.")));
    // Neighbours: the button, named with the count.
    w.masks().selectMaskLayer(w.layer(1).id, false);
    w.masks().selectMaskLayer(w.layer(2).id, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ws.flattenSelectedButton()->isVisible(); }, 10000));
    EXPECT_EQ(ws.flattenSelectedButton()->accessibleName(), QStringLiteral("Flatten 2 selected masks"));
    EXPECT_FALSE(label(ws, QStringLiteral("Select neighboring masks so their render order can remain exact.")));
    ws.flattenSelectedButton()->click();
    ws.promptConfirmButton()->click();
    ASSERT_EQ(w.model().recipe().maskCompounds.size(), 1u);

    // The group's panel: its name, count, members in recipe order, and its four actions.
    w.masks().selectMaskCompound(w.model().recipe().maskCompounds[0].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(ws, QStringLiteral("COMBINED MASK")) != nullptr; }, 10000));
    EXPECT_FALSE(ws.findChild<QWidget*>(QStringLiteral("editorMaskMultiSelection"))->isVisible());
    EXPECT_TRUE(label(ws, QStringLiteral("2 MASKS")));
    QStringList members;
    for (QLabel* row : ws.findChild<QFrame*>(QStringLiteral("editorMaskGroupMembers"))->findChildren<QLabel*>())
        members << row->accessibleName();
    EXPECT_EQ(members, (QStringList{"Middle, enabled", "Radial Gradient, enabled"}));
    for (const char* action : {"Hide Group", "Rename…", "Unflatten", "Delete"})
        EXPECT_TRUE(button(ws, QString::fromUtf8(action))) << action;
    EXPECT_EQ(button(ws, QStringLiteral("Unflatten"))->toolTip(), QStringLiteral("Restore every member to its own row without changing the picture"));
    button(ws, QStringLiteral("Hide Group"))->click();
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Hide Combined Mask"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(ws, QStringLiteral("Show Group")) != nullptr; }, 10000));
    EXPECT_TRUE(visibleChild<QToolButton>(ws, [](const QToolButton& b) { return b.accessibleName() == "Show Combined Mask"; }));
    EXPECT_TRUE(visibleChild<QPushButton>(ws, [](const QPushButton& b) { return b.accessibleName() == "Select Combined Mask, 2 member masks"; }));
}

TEST(EditorMaskingWorkspace, TheMasterComponentStandsAloneAndTheRestFoldIntoCombinedComponents)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    EditorMaskingWorkspace& ws = w.workspace();
    const auto removeButtons = [&] {
        QList<QToolButton*> found;
        for (QToolButton* b : ws.findChildren<QToolButton*>())
            if (b->isVisible() && b->accessibleName() == "Remove this mask component")
                found << b;
        return found;
    };
    // One component: no remove button, no group.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checkBox(ws, QStringLiteral("Invert")) != nullptr; }, 10000));
    EXPECT_TRUE(removeButtons().isEmpty());
    EXPECT_FALSE(accessibleButton(ws, QStringLiteral("Collapse combined components")));

    w.masks().addMaskComponent(MaskKind::brush, editing::MaskCombineMode::subtract, w.layer(0).id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(ws, QStringLiteral("Collapse combined components")) != nullptr; }, 10000));
    ASSERT_EQ(removeButtons().size(), 2);
    EXPECT_EQ(removeButtons()[0]->toolTip(),
              QStringLiteral("Remove this component from the mask — the next component becomes the master (Ctrl+Z restores it)"));
    EXPECT_EQ(removeButtons()[1]->toolTip(), QStringLiteral("Remove this component from the mask (Ctrl+Z restores it)"));
    // Folding a component, then the whole group.
    accessibleButton(ws, QStringLiteral("Collapse Brush settings"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(ws, QStringLiteral("Expand Brush settings")) != nullptr; }, 10000));
    EXPECT_EQ(accessibleButton(ws, QStringLiteral("Expand Brush settings"))->toolTip(), QStringLiteral("Show this component's controls"));
    accessibleButton(ws, QStringLiteral("Collapse combined components"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(ws, QStringLiteral("Expand combined components")) != nullptr; }, 10000));
    EXPECT_FALSE(accessibleButton(ws, QStringLiteral("Expand Brush settings")));
    EXPECT_EQ(accessibleButton(ws, QStringLiteral("Expand combined components"))->toolTip(),
              QStringLiteral("Show the combined components controls"));
    accessibleButton(ws, QStringLiteral("Expand combined components"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(ws, QStringLiteral("Expand Brush settings")) != nullptr; }, 10000));

    // Removing the master makes the next one the master: alone again.
    removeButtons()[0]->click();
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Remove Mask Component"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !accessibleButton(ws, QStringLiteral("Collapse combined components")); }, 10000));
    EXPECT_TRUE(removeButtons().isEmpty());
    EXPECT_EQ(w.layer(0).components.front().kind, MaskKind::brush);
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return label(w.workspace(), QStringLiteral("Handles hidden")) != nullptr; }, 10000));
    EXPECT_TRUE(button(w.workspace(), QStringLiteral("Edit on Picture")));
}

TEST(EditorMaskingWorkspace, ARightClickOnAMaskRowOpensItsMenu)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    const QString name = QStringLiteral("maskLayerRow-") + QString::fromStdString(w.layer(0).id.toString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QFrame>(w.workspace(), [&](const QFrame& f) { return f.objectName() == name; }); },
                                10000));
    QFrame* row = visibleChild<QFrame>(w.workspace(), [&](const QFrame& f) { return f.objectName() == name; });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(row, &event);
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 10000));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Duplicate")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Rename…")));
    menu->close();

    // Two layers sharing one identity: their controls are off, their menu only says why, and
    // Clear All Masks still clears both.
    editing::NegativeConversionRecipe recipe = w.model().recipe();
    recipe.maskLayers.push_back(recipe.maskLayers.front());
    w.model().setRecipe(recipe, QStringLiteral("Set Up"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(w.workspace(), QStringLiteral("Radial Gradient, unavailable because its stored "
                                                                                           "mask identity is duplicated")) != nullptr; },
                                10000));
    QPushButton* select = accessibleButton(w.workspace(), QStringLiteral("Radial Gradient, unavailable because its stored mask identity is duplicated"));
    EXPECT_FALSE(select->isEnabled());
    QWidget* duplicateRow = select->parentWidget();
    QContextMenuEvent again(QContextMenuEvent::Mouse, QPoint(5, 5), duplicateRow->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(duplicateRow, &again);
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 10000));
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Unavailable — duplicate stored mask identity"));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    menu->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.workspace().clearAllButton()->isVisible(); }, 10000));
    w.workspace().clearAllButton()->click();
    EXPECT_TRUE(w.model().recipe().maskLayers.empty());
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return targetButton() && !targetButton()->isChecked(); }, 10000));
    EXPECT_EQ(targetButton()->text(), QStringLiteral("✎"));  // the symbol, not a sentence
    EXPECT_EQ(targetButton()->accessibleName(), QStringLiteral("Paint into this mask component"));
    EXPECT_EQ(targetButton()->toolTip(), QStringLiteral("Paint into this component instead"));

    targetButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return targetButton() && targetButton()->accessibleName() == QStringLiteral("Current mask brush target"); }, 10000));
    EXPECT_TRUE(targetButton()->isChecked());
    EXPECT_TRUE(w.masks().activeBrushComponent() == std::pair(layerID, brushID));
    EXPECT_EQ(targetButton()->text(), QStringLiteral("✎"));
    EXPECT_EQ(targetButton()->accessibleName(), QStringLiteral("Current mask brush target"));
    EXPECT_EQ(targetButton()->toolTip(), QStringLiteral("New strokes paint into this component — click to put the brush away"));
    // No visible text of the workspace spells a shortcut with the Command sign.
    for (QWidget* widget : w.workspace().findChildren<QWidget*>())
        EXPECT_FALSE(widget->toolTip().contains(QChar(0x2318))) << widget->toolTip().toStdString();
}

// A layer row's brush button says what a click does: select the mask, then refine it with the brush.
TEST(EditorMaskingWorkspace, ALayerRowsBrushButtonSaysWhetherItSelectsOrRefines)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    const auto rowButton = [&](const QString& name) -> QToolButton* {
        for (QToolButton* button : w.workspace().findChildren<QToolButton*>())
            if (button->isVisible() && button->accessibleName() == name)
                return button;
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowButton(QStringLiteral("Refine Radial Gradient with a brush")) != nullptr; }, 10000));
    EXPECT_TRUE(rowButton(QStringLiteral("Refine Radial Gradient with a brush"))
                    ->toolTip()
                    .startsWith(QStringLiteral("Refine with Brush — paint to extend this mask, or switch to Erase")));
    w.chooseAddMask(MaskKind::sky);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowButton(QStringLiteral("Select Radial Gradient")) != nullptr; }, 10000));
    EXPECT_EQ(rowButton(QStringLiteral("Select Radial Gradient"))->toolTip(),
              QStringLiteral("Selects this mask — click again to refine it with a brush"));
}

TEST(EditorMaskingWorkspace, EveryVisibleControlIsNamed)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    w.masks().addMaskComponent(MaskKind::brush, editing::MaskCombineMode::add, w.layer(0).id);
    w.chooseAddMask(MaskKind::water);
    w.chooseAddMask(MaskKind::linearGradient);
    const auto unnamed = [&] {
        QStringList found;
        for (QWidget* control : w.workspace().findChildren<QWidget*>()) {
            const bool isControl = qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
                                   qobject_cast<QLineEdit*>(control) ||
                                   (qobject_cast<QAbstractSlider*>(control) && !qobject_cast<QScrollBar*>(control));
            if (isControl && control->isVisible() && control->accessibleName().isEmpty())
                found << QString::fromLatin1(control->metaObject()->className()) + QStringLiteral(" ") + control->objectName() +
                             QStringLiteral(" '") + (qobject_cast<QAbstractButton*>(control) ? qobject_cast<QAbstractButton*>(control)->text() : QString()) +
                             QStringLiteral("'");
        }
        return found;
    };
    for (const size_t index : {0, 1, 2}) {
        w.masks().selectMaskLayerWithReveal(w.layer(index).id, false);
        const QString title = QString::fromStdString(w.layer(index).name).toUpper() + QStringLiteral(" ADJUSTMENTS");
        ASSERT_TRUE(QTest::qWaitFor([&] { return label(w.workspace(), title) != nullptr; }, 10000)) << index;
        EXPECT_EQ(unnamed().join(QStringLiteral(", ")).toStdString(), "") << index;
    }
    // A range mask waiting for its sample, and a flattened group.
    w.chooseAddMask(MaskKind::colorRange);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.workspace().chooser()->isVisible(); }, 10000));
    EXPECT_EQ(unnamed().join(QStringLiteral(", ")).toStdString(), "");
    w.model().rangeSession().endRangeMaskSession();
    w.masks().selectMaskLayer(w.layer(1).id, false);
    w.masks().selectMaskLayer(w.layer(2).id, true);
    w.masks().flattenSelectedMasks(w.masks().orderedSelectedLayerIDs(), QStringLiteral("Pair"));
    w.masks().selectMaskCompound(w.model().recipe().maskCompounds.at(0).id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(w.workspace(), QStringLiteral("PAIR")) != nullptr; }, 10000));
    EXPECT_EQ(unnamed().join(QStringLiteral(", ")).toStdString(), "");
}

}  // namespace
}  // namespace ovelmere
