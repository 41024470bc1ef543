#include <QAction>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "app/editor/inspector/EditorStartingPointMenus.h"
#include "app/editor/inspector/EditorToneCurveEditor.h"
#include "app/editor/model/EditorStartingPoints.h"
#include "app/editor/tests/EditorTestFixture.h"

using namespace ovelmere;
using editing::NegativeConversionRecipe;
using editing::ToneCurvePoint;
using ovelmere::testing::EditorFixture;

namespace {

std::vector<ToneCurvePoint> diagonal(int count)
{
    std::vector<ToneCurvePoint> points;
    for (int k = 0; k < count; ++k)
        points.push_back({double(k) / (count - 1), double(k) / (count - 1)});
    return points;
}

void withMasterPoints(FloatingImageEditorModel& model, std::vector<ToneCurvePoint> points)
{
    NegativeConversionRecipe recipe = model.recipe();
    recipe.toneCurve.setPoints(points, editing::ToneCurveChannel::master);
    model.setRecipe(recipe, QStringLiteral("Fixture"));
}

QPoint at(const EditorToneCurveEditor& editor, double x, double y)
{
    return editor.graph()->toWidget({x, y}).toPoint();
}

struct ShownEditor {
    EditorFixture fixture;
    QUndoStack undo;
    std::unique_ptr<FloatingImageEditorModel> model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    QWidget window;
    EditorToneCurveEditor* editor = new EditorToneCurveEditor(*model, &fixture.preferences, EditorToneCurveEditScope::global(), &window);

    ShownEditor()
    {
        editor->resize(340, 520);
        window.resize(360, 560);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_GE(editor->graph()->side(), 200);
    }
};

}  // namespace

TEST(EditorToneCurveEditor, AFullChannelRefusesAPressOnEmptySpaceWithThePointLimitAlert)
{
    ShownEditor shown;
    withMasterPoints(*shown.model, diagonal(16));
    shown.editor->setSelectedPointIndex(3);
    const int steps = shown.undo.count();

    const QPoint empty = at(*shown.editor, 0.53, 0.2);
    QTest::mousePress(shown.editor->graph(), Qt::LeftButton, {}, empty);
    EXPECT_FALSE(shown.editor->selectedPointIndex());
    QTest::mouseRelease(shown.editor->graph(), Qt::LeftButton, {}, empty);

    EXPECT_EQ(shown.editor->points().size(), 16u);
    EXPECT_EQ(shown.undo.count(), steps);
    ASSERT_TRUE(shown.editor->pointLimitMessage());
    EXPECT_EQ(*shown.editor->pointLimitMessage(),
              "This curve already has 16 points. Delete an interior point before adding another.");
    QMessageBox* alert = shown.editor->pointLimitAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Point Limit");
    EXPECT_EQ(alert->informativeText(), *shown.editor->pointLimitMessage());
    alert->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(shown.editor->pointLimitMessage());

    // A press near the left end point's edge band, but not on it, neither adds nor alerts.
    withMasterPoints(*shown.model, diagonal(16));
    const QPointF corner = shown.editor->graph()->toWidget({0, 0}) + QPointF(10, -30);
    QTest::mouseClick(shown.editor->graph(), Qt::LeftButton, {}, corner.toPoint());
    EXPECT_FALSE(shown.editor->pointLimitMessage());
}

TEST(EditorToneCurveEditor, ADraggedPointStopsShortOfItsNeighbourAndItsMovesAreOrdinaryAdjustments)
{
    ShownEditor shown;
    withMasterPoints(*shown.model, {{0, 0}, {0.3, 0.3}, {0.6, 0.6}, {1, 1}});
    const NegativeConversionRecipe before = shown.model->recipe();
    const int steps = shown.undo.count();

    QTest::mousePress(shown.editor->graph(), Qt::LeftButton, {}, at(*shown.editor, 0.3, 0.3));
    EXPECT_EQ(shown.editor->selectedPointIndex(), 1u);
    // No bracket: the model folds the moves into its timed "Adjustment" steps.
    EXPECT_FALSE(shown.model->toneCurveGraphGestureOpen());
    for (double x : {0.4, 0.5, 0.7, 0.9})
        QTest::mouseMove(shown.editor->graph(), at(*shown.editor, x, 0.5));
    QTest::mouseRelease(shown.editor->graph(), Qt::LeftButton, {}, at(*shown.editor, 0.9, 0.5));

    const std::vector<ToneCurvePoint> points = shown.editor->points();
    ASSERT_EQ(points.size(), 4u);
    EXPECT_NEAR(points[1].x, 0.6 - 1.0 / 1023.0, 1e-9);
    EXPECT_NEAR(points[1].y, 0.5, 0.01);
    EXPECT_EQ(shown.editor->readout()->text(), QString::asprintf("Input %.3f   Output %.3f", points[1].x, points[1].y));
    // The readout's digits share one width, so its text keeps its width while a point moves.
    const QFontMetricsF readout(shown.editor->readout()->font());
    EXPECT_DOUBLE_EQ(readout.horizontalAdvance(QStringLiteral("Input 0.111   Output 0.111")),
                     readout.horizontalAdvance(QStringLiteral("Input 0.888   Output 0.450")));
    ASSERT_GT(shown.undo.count(), steps);
    EXPECT_EQ(shown.undo.text(shown.undo.index() - 1), "Adjustment");
    while (shown.undo.index() > steps)
        shown.undo.undo();
    EXPECT_EQ(shown.model->recipe().toneCurve, before.toneCurve);

    // A press on empty space adds one point as one named step, held open until the release; a
    // double click on it removes it.
    QTest::mousePress(shown.editor->graph(), Qt::LeftButton, {}, at(*shown.editor, 0.8, 0.3));
    EXPECT_TRUE(shown.model->toneCurveGraphGestureOpen());
    QTest::mouseRelease(shown.editor->graph(), Qt::LeftButton, {}, at(*shown.editor, 0.8, 0.3));
    ASSERT_EQ(shown.editor->points().size(), 5u);
    EXPECT_EQ(shown.undo.text(shown.undo.index() - 1), "Add Curve Point");
    // A double click as the window system delivers it: click, then double click and release.
    QTest::mouseClick(shown.editor->graph(), Qt::LeftButton, {}, at(*shown.editor, 0.8, 0.3));
    QTest::mouseDClick(shown.editor->graph(), Qt::LeftButton, {}, at(*shown.editor, 0.8, 0.3));
    QTest::mouseRelease(shown.editor->graph(), Qt::LeftButton, {}, at(*shown.editor, 0.8, 0.3));
    EXPECT_EQ(shown.editor->points().size(), 4u);
    EXPECT_EQ(shown.undo.text(shown.undo.index() - 1), "Remove Curve Point");
    EXPECT_FALSE(shown.model->toneCurveGraphGestureOpen());

    // A press whose release may never arrive closes its step when the window is left; a drag and
    // a release that still come after add nothing.
    const size_t pointsBefore = shown.editor->points().size();
    const int stepsBefore = shown.undo.index();
    QTest::mousePress(shown.editor->graph(), Qt::LeftButton, {}, at(*shown.editor, 0.2, 0.7));
    ASSERT_TRUE(shown.model->toneCurveGraphGestureOpen());
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(shown.editor->graph(), &deactivate);
    EXPECT_FALSE(shown.model->toneCurveGraphGestureOpen());
    QTest::mouseMove(shown.editor->graph(), at(*shown.editor, 0.25, 0.6));
    QTest::mouseRelease(shown.editor->graph(), Qt::LeftButton, {}, at(*shown.editor, 0.25, 0.6));
    EXPECT_EQ(shown.editor->points().size(), pointsBefore + 1) << "one point, from the press";
    EXPECT_EQ(shown.undo.index(), stepsBefore + 1);
    EXPECT_EQ(shown.undo.text(shown.undo.index() - 1), "Add Curve Point");
}

TEST(EditorToneCurveEditor, TheHistogramLiesFaintlyUnderTheGridCurveAndPointsWithoutAFillOfItsOwn)
{
    ShownEditor shown;
    withMasterPoints(*shown.model, {{0, 0}, {0.5, 0.5}, {1, 1}});
    shown.editor->setSelectedPointIndex(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.model->histogram().has_value(); }, 30000));
    EditorToneCurveGraph* graph = shown.editor->graph();
    HistogramData flat;
    flat.red.fill(10);
    flat.green.fill(10);
    flat.blue.fill(10);
    flat.luminance.fill(10);
    flat.sampleCount = 2560;
    graph->setHistogram(std::nullopt, true);
    const QImage bare = graph->grab().toImage();
    graph->setHistogram(flat, true);
    const QImage drawn = graph->grab().toImage();

    // The selected point keeps its own fill over the areas; above them (the top 4 % stays empty)
    // the backdrop is as it was, and under the curve the areas brighten it.
    const QPoint point = graph->toWidget({0.5, 0.5}).toPoint();
    EXPECT_EQ(drawn.pixelColor(point), bare.pixelColor(point));
    const QPoint above = graph->toWidget({0.1, 0.99}).toPoint();
    EXPECT_EQ(drawn.pixelColor(above), bare.pixelColor(above));
    const QPoint inside = graph->toWidget({0.8, 0.1}).toPoint();
    EXPECT_GT(drawn.pixelColor(inside).lightness(), bare.pixelColor(inside).lightness());
}

TEST(EditorToneCurveEditor, TheChannelIsOneSharedPreferenceAndResetsAddStepsOnlyWhenTheyChangeSomething)
{
    ShownEditor shown;
    EditorToneCurveEditor other(*shown.model, &shown.fixture.preferences, EditorToneCurveEditScope::global());
    shown.fixture.preferences.setString("editorToneCurveAdjustMode", "purple");
    EXPECT_EQ(shown.editor->mode(), EditorToneCurveAdjustMode::master);

    shown.editor->setSelectedPointIndex(0);
    shown.editor->modeButton(EditorToneCurveAdjustMode::red)->click();
    EXPECT_EQ(other.mode(), EditorToneCurveAdjustMode::red);
    EXPECT_FALSE(shown.editor->selectedPointIndex());

    const int steps = shown.undo.count();
    shown.editor->resetSelectedButton()->click();
    shown.editor->resetAllButton()->click();
    EXPECT_EQ(shown.undo.count(), steps);

    QTest::mouseClick(shown.editor->graph(), Qt::LeftButton, {}, at(*shown.editor, 0.5, 0.8));
    ASSERT_EQ(shown.model->recipe().toneCurve.redPoints.size(), 3u);
    shown.editor->resetSelectedButton()->click();
    EXPECT_TRUE(shown.model->recipe().toneCurve.redPoints.empty());
    EXPECT_EQ(shown.undo.text(shown.undo.index() - 1), "Reset Curve");
}

TEST(EditorStartingPoints, PresetsOverwriteTheToneAndAreReadBackFromTheRecipe)
{
    NegativeConversionRecipe recipe;
    recipe.exposure = 1.2;
    recipe.toneCurve.redPoints = {{0, 0}, {0.5, 0.7}, {1, 1}};
    const NegativeConversionRecipe linear = appliedToneStartingPoint(EditorToneStartingPoint::linear, recipe);
    EXPECT_EQ(linear.exposure, 0);
    EXPECT_TRUE(linear.toneCurve.redPoints.empty());
    const std::vector<ToneCurvePoint> master{{0, 0}, {0.2, 0.1}, {0.4, 0.27}, {0.6, 0.49}, {0.8, 0.74}, {1, 1}};
    EXPECT_EQ(linear.toneCurve.masterPoints, master);
    EXPECT_EQ(linear.toneStartingPointID, "linear");
    EXPECT_EQ(linear.toneStartingPointVersion, 1);
    EXPECT_EQ(currentToneStartingPoint(linear), EditorToneStartingPoint::linear);
    EXPECT_EQ(appliedToneStartingPoint(EditorToneStartingPoint::custom, recipe), recipe);

    const NegativeConversionRecipe standard = appliedToneStartingPoint(EditorToneStartingPoint::standard, linear);
    EXPECT_EQ(currentToneStartingPoint(standard), EditorToneStartingPoint::standard);
    EXPECT_NE(standard.toneCurve, editing::ToneCurveSettings{});  // the four-region curve
    EXPECT_EQ(standard.toneCurve.highlightBoundary, 0.75);

    NegativeConversionRecipe older;  // no identifiers
    EXPECT_EQ(currentToneStartingPoint(older), EditorToneStartingPoint::standard);
    older.contrast = 5;
    EXPECT_EQ(currentToneStartingPoint(older), EditorToneStartingPoint::custom);
    older.toneStartingPointID = "velvet";
    EXPECT_EQ(currentToneStartingPoint(older), EditorToneStartingPoint::custom);
    EXPECT_EQ(toneStartingPointMenuCases().size(), 9u);
    EXPECT_EQ(toneStartingPointMenuCases().front(), EditorToneStartingPoint::standard);

    NegativeConversionRecipe tinted;
    tinted.tint = 3;
    EXPECT_EQ(currentColorStartingPoint(tinted), EditorColorStartingPoint::custom);
    const NegativeConversionRecipe asShot = appliedColorStartingPoint(EditorColorStartingPoint::asShot, tinted);
    EXPECT_EQ(asShot.tint, 0);
    EXPECT_EQ(asShot.colorStartingPointID, "as-converted");
    EXPECT_EQ(asShot.colorStartingPointVersion, 2);
}

TEST(EditorStartingPoints, TheModelAppliesThemAsNamedStepsAndAHandChangeTurnsThemCustom)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    model->applyToneStartingPoint(EditorToneStartingPoint::deep);
    EXPECT_EQ(undo.text(undo.index() - 1), "Tone Starting Point");
    const int steps = undo.count();
    model->applyToneStartingPoint(EditorToneStartingPoint::deep);  // already in place
    EXPECT_EQ(undo.count(), steps);

    NegativeConversionRecipe warmer = model->recipe();
    warmer.temperature = 12;
    model->setRecipeValue(warmer);
    EXPECT_EQ(model->recipe().toneStartingPointID, "deep");
    NegativeConversionRecipe harder = model->recipe();
    harder.contrast = 40;
    model->setRecipeValue(harder);
    EXPECT_EQ(model->recipe().toneStartingPointID, "custom");
    EXPECT_FALSE(model->recipe().toneStartingPointVersion);

    model->applyColorStartingPoint(EditorColorStartingPoint::asShot);
    EXPECT_EQ(model->recipe().temperature, 0);
    EXPECT_EQ(undo.text(undo.index() - 1), "As Shot");
}

// The channel row takes the first form that fits: full labels, short labels, then the pull-down,
// whose label names the channel and whose items carry the check mark; the resets stack when narrow.
TEST(EditorToneCurveEditor, TheChannelRowAndTheResetsNarrowToTheirCompactForms)
{
    ShownEditor shown;
    EditorToneCurveEditor& editor = *shown.editor;
    editor.resize(600, 520);
    EXPECT_EQ(editor.channelForm(), EditorToneCurveChannelForm::fullLabels);
    EXPECT_EQ(editor.modeButton(EditorToneCurveAdjustMode::master)->text(), "Master RGB");
    int shortWidth = 0;
    for (EditorToneCurveAdjustMode mode : toneCurveAdjustModes())
        shortWidth += editor.modeButton(mode)->fontMetrics().horizontalAdvance(shortLabel(mode)) + 24;
    editor.resize(shortWidth + 120, 520);
    EXPECT_EQ(editor.channelForm(), EditorToneCurveChannelForm::shortLabels);
    EXPECT_EQ(editor.modeButton(EditorToneCurveAdjustMode::master)->text(), "RGB");
    EXPECT_FALSE(editor.modeMenuButton()->isVisible());

    EXPECT_TRUE(editor.resetsSideBySide());
    editor.resize(shortWidth / 2, 520);
    EXPECT_EQ(editor.channelForm(), EditorToneCurveChannelForm::pullDown);
    EXPECT_FALSE(editor.resetsSideBySide());  // too narrow for both: one above the other
    EXPECT_TRUE(editor.modeMenuButton()->isVisible());
    EXPECT_FALSE(editor.modeButton(EditorToneCurveAdjustMode::red)->isVisible());
    EXPECT_EQ(editor.modeMenuButton()->text(), "Adjust · Master RGB");
    EXPECT_EQ(editor.modeMenuButton()->toolTip(), "Choose which tone curve to adjust");
    QMenu* menu = editor.modeMenuButton()->menu();
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_EQ(menu->actions().front()->text(), "Luminance");
    menu->actions()[2]->trigger();
    EXPECT_EQ(editor.mode(), EditorToneCurveAdjustMode::red);
    EXPECT_EQ(editor.modeMenuButton()->text(), "Adjust · Red");
    for (QAction* action : menu->actions())
        EXPECT_EQ(action->isChecked(), action->text() == "Red") << action->text().toStdString();
}

// Each row shows the recipe's choice with the check mark on its item; "Custom" is never offered,
// and is shown as inert text after a divider only while it is the choice.
TEST(EditorStartingPointMenus, TheCurrentChoiceIsCheckedAndCustomShowsOnlyWhenItIsTheChoice)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    EditorToneStartingPointMenu tone(*model);
    EditorColorStartingPointMenu color(*model);
    const auto checked = [](const EditorStartingPointRow& row) {
        QStringList titles;
        for (QAction* action : row.menu()->actions())
            if (action->isChecked())
                titles << action->text();
        return titles;
    };
    const auto customShown = [](const EditorStartingPointRow& row) { return row.action("Custom")->isVisible(); };

    EXPECT_EQ(tone.currentText(), "Standard");
    EXPECT_EQ(checked(tone), QStringList{"Standard"});
    EXPECT_FALSE(customShown(tone));
    EXPECT_EQ(color.currentText(), "As Shot");
    EXPECT_EQ(checked(color), QStringList{"As Shot"});
    EXPECT_FALSE(customShown(color));
    EXPECT_EQ(tone.menuButton()->toolTip(),
              "Choose an expanded Tone and Tone Curve starting point. Adjusting any of the controls it sets turns this to Custom.");

    NegativeConversionRecipe edited = model->recipe();
    edited.contrast = 5;
    edited.tint = 3;
    model->setRecipeValue(edited);
    for (const EditorStartingPointRow* row : {static_cast<EditorStartingPointRow*>(&tone), static_cast<EditorStartingPointRow*>(&color)}) {
        EXPECT_EQ(row->currentText(), "Custom");
        EXPECT_TRUE(checked(*row).isEmpty());
        EXPECT_TRUE(customShown(*row));
        EXPECT_FALSE(row->action("Custom")->isEnabled());
    }

    tone.action("Deep")->trigger();
    EXPECT_EQ(model->recipe().toneStartingPointID, "deep");
    EXPECT_EQ(tone.currentText(), "Deep");
    EXPECT_EQ(checked(tone), QStringList{"Deep"});
    EXPECT_FALSE(customShown(tone));
    tone.action("Deep")->trigger();  // the current one again keeps its check mark
    EXPECT_EQ(checked(tone), QStringList{"Deep"});
    EXPECT_FALSE(color.action("Pick Neutral…")->isCheckable());
}
