/*
 * Drives a real editor window through the masking workspace and checks that what a control shows,
 * what the recipe stores and what the canvas paints agree. The tests open a MaskingWindow, add
 * masks through the Add Mask menu, and then act on widgets by typing, clicking or sending mouse
 * events, or on the mask model directly. Parts of the workspace catch up with the model through
 * the event loop, so a step that depends on a rebuilt panel waits with QTest::qWaitFor before it
 * fetches the widget. The primary button test differs: it checks the metric, look and hit shape
 * functions on plain values, and uses a window just for its "Done" button.
 */
#include "app/editor/masks/EditorMaskingWorkspace.h"

#include <functional>

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/common/EditorTextScale.h"
#include "app/editor/inspector/EditorColorGrading.h"
#include "app/editor/inspector/EditorToneCurveEditor.h"
#include "app/editor/masks/EditorMaskAdjustmentPanel.h"
#include "app/editor/masks/tests/EditorMaskingWorkspaceFixture.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {
namespace {

using editing::MaskKind;
using editing::MaskLayer;
using namespace testing::maskingworkspace;

// Goes the way a typed value goes: text into the row's field, Return to commit it, then the stored
// number read back from the recipe. The second half reads the same row widgets after their layer
// has gone.
TEST(EditorMaskingWorkspace, TheToneRowsStoreWhatTheyShowMirroredOrComplemented)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    // row() finds a row by its label and gives null until the panel has built it. The wait keeps
    // the event loop turning, so the panel can be built before the loop below asks for its rows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(w.workspace().adjustmentPanel()->row(QStringLiteral("Contrast")) != nullptr); }, 60000));
    // Contrast stores the value it shows, the black point its negation, the white point one minus it.
    struct Case {
        const char* label;
        const char* typed;
        // A pointer to member lets one loop read a different field of the layer for each case.
        double MaskLayer::*field;
        double stored;
    };
    const Case cases[] = {
        {"Contrast", "+50", &MaskLayer::contrast, 50},
        {"Black point", "+0.1", &MaskLayer::blackPoint, -0.1},
        {"White point", "+0.1", &MaskLayer::whitePoint, 0.9},
    };
    // Worked through for the white point: "+0.1" is typed, 1 - 0.1 = 0.9 is stored. The same text
    // in the black point row stores -0.1, so a row wired to the wrong rule fails here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EditorSliderRow* row = w.workspace().adjustmentPanel()->row(QString::fromUtf8(c.label));
        ASSERT_TRUE(row);
        row->field()->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(row->field(), Qt::Key_Return);
        // The layer is looked up again after the key press. layer() returns a reference into the
        // recipe's vector, which an edit may replace, so none is held across one.
        EXPECT_DOUBLE_EQ(w.layer(0).*c.field, c.stored);
    }
    // Fetched while the layer still exists, because the checks after the delete need this very
    // widget and not one looked up later.
    EditorSliderRow* contrast = w.workspace().adjustmentPanel()->row(QStringLiteral("Contrast"));

    // Deleted, the layer's rows keep the last values they showed until the panel moves on.
    EditorSliderRow* midpoint = w.workspace().adjustmentPanel()->row(QStringLiteral("Midpoint"));
    midpoint->field()->setText(QStringLiteral("1.5"));
    QTest::keyClick(midpoint->field(), Qt::Key_Return);
    ASSERT_DOUBLE_EQ(w.layer(0).midpoint, 1.5);
    // Nothing runs the event loop between this trigger and the two text checks, so the rows are
    // read before any deferred work of the panel. A wait added here would let the panel move on
    // and change what is tested.
    w.layerAction(0, QStringLiteral("Delete"))->trigger();
    ASSERT_TRUE(w.model().recipe().maskLayers.empty());
    // The field shows numbers in the default locale's form, so the expected text is built with
    // QLocale too: one decimal for the midpoint, none for the contrast. A literal "1.5" would fail
    // where the decimal sign is a comma.
    EXPECT_EQ(midpoint->field()->text(), QLocale().toString(1.5, 'f', 1));
    EXPECT_EQ(contrast->field()->text(), QLocale().toString(50.0, 'f', 0));
}

// Compares the wheel with itself before and after the delete, so no expected hue or puck position
// has to be worked out here.
TEST(EditorMaskingWorkspace, AGradingWheelOfADeletedMaskKeepsTheLastValueItShowed)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.workspace().adjustmentPanel()->findChildren<EditorColorGradeWheel*>().isEmpty(); }, 60000));
    // Hue and amount are set through the model, not by dragging. The amount is what moves the puck
    // off the centre: at 0 percent the hue alone would leave it there.
    w.masks().setMaskLayerValue(w.layer(0).id, &MaskLayer::gradeShadowsHue, 200);
    w.masks().setMaskLayerValue(w.layer(0).id, &MaskLayer::gradeShadowsAmount, 40);
    // The first wheel found has to be the one for the shadows, the range set above. With another
    // wheel in front, the puck would still be at the centre and the ASSERT_NE below would stop the
    // test.
    EditorColorGradeWheel* wheel = w.workspace().adjustmentPanel()->findChildren<EditorColorGradeWheel*>().front();
    const QString shown = wheel->accessibleValue();
    const QPointF puck = wheel->puckCentre();
    // Without this guard a wheel that had not taken up the grade would sit at the centre both
    // times and pass the comparisons after the delete for nothing.
    ASSERT_NE(puck, wheel->centre()) << "the wheel shows the layer's grade";
    w.layerAction(0, QStringLiteral("Delete"))->trigger();
    ASSERT_TRUE(w.model().recipe().maskLayers.empty());
    EXPECT_EQ(wheel->accessibleValue(), shown);
    EXPECT_EQ(wheel->puckCentre(), puck);
}

// Runs a chain of steps on one window, each starting from the state the one before it left, and
// compares the midtones wheel and both rows after each. The order of the table is therefore part
// of the test.
TEST(EditorMaskingWorkspace, AnUndoRedoOrPasteOfALayersGradeShowsInItsWheelsAndRows)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    EditorMaskAdjustmentPanel& panel = *w.workspace().adjustmentPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.findChildren<EditorColorGradingControls*>().isEmpty(); }, 60000));
    EditorColorGradingControls* grading = panel.findChildren<EditorColorGradingControls*>().front();
    EditorColorGradeWheel* midtones = grading->wheel(QStringLiteral("Midtones"));
    // Taken after the mask was added, so undoing back to this index removes the grade edits and
    // keeps the layer they belong to.
    const int opening = w.undo().index();

    // A copy of the current recipe keeps the layer's id, so setting it later changes the values of
    // the existing mask instead of bringing in another one.
    editing::NegativeConversionRecipe pasted = w.model().recipe();
    MaskLayer& layer = pasted.maskLayers.at(0);
    layer.gradeMidtonesHue = 180;
    layer.gradeMidtonesAmount = 25;
    layer.gradeBlending = 30;
    layer.gradeBalance = 45;
    // Edits through the real controls: two typed rows, then a press and release on the wheel. The
    // single redo in the table has to bring all of this back, so these edits must end up as one
    // step on the undo stack.
    const auto edit = [&] {
        for (const auto& [row, text] : {std::pair{grading->blendingRow(), "80"}, std::pair{grading->balanceRow(), "-30"}}) {
            row->field()->setText(QString::fromLatin1(text));
            QTest::keyClick(row->field(), Qt::Key_Return);
        }
        // A press 0.6 of the way from the centre to the rim, straight up.
        const QPointF at = midtones->centre() + QPointF(0, -0.6 * (midtones->diameter() / 2 - 7));
        QMouseEvent press(QEvent::MouseButtonPress, at, midtones->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        // Sent as events built by hand because QTest's mouse functions take whole pixels. Rounding
        // the position could shift the reading away from an exact 60 percent. sendEvent returns
        // after the wheel has handled the press.
        QCoreApplication::sendEvent(midtones, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, midtones->mapToGlobal(at), Qt::LeftButton, {}, {});
        QCoreApplication::sendEvent(midtones, &release);
    };
    // Counts by index and not by a fixed number of undos, so it does not depend on how the edits
    // were grouped into steps.
    const auto undoAll = [&] {
        while (w.undo().index() > opening)
            w.undo().undo();
    };
    struct Step {
        const char* name;
        std::function<void()> run;
        const char* wheel;
        double blending, balance;
    };
    // After the undo the wheel reads 0 degrees and 0 percent, the blending 50 and the balance 0,
    // the values the layer had before the edit. The paste row repeats the four numbers written
    // into the copied recipe above.
    const Step steps[] = {
        {"edit", edit, "90 degrees, 60 percent", 80, -30},
        {"undo", undoAll, "0 degrees, 0 percent", 50, 0},
        {"redo", [&] { w.undo().redo(); }, "90 degrees, 60 percent", 80, -30},
        {"paste", [&] { w.model().setRecipe(pasted, QStringLiteral("Paste Settings")); }, "180 degrees, 25 percent", 30, 45},
        {"undo of the paste", [&] { w.undo().undo(); }, "90 degrees, 60 percent", 80, -30},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // No wait follows the step, so the wheel and the rows have to take up the new values
        // within the call that changed the model.
        step.run();
        EXPECT_EQ(midtones->accessibleDescription().toStdString(), step.wheel);
        EXPECT_EQ(grading->blendingRow()->field()->text(), QLocale().toString(step.blending, 'f', 0));
        EXPECT_EQ(grading->balanceRow()->field()->text(), QLocale().toString(step.balance, 'f', 0));
    }
}

TEST(EditorMaskingWorkspace, AMasksDehazeGrowsTowardsTheLeadingEndAsTheGlobalOneDoes)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(w.workspace().adjustmentPanel()->row(QStringLiteral("Dehaze")) != nullptr); }, 60000));
    // Clarity and Vibrance are the counterexamples: a panel that reversed all its tracks would
    // pass with Dehaze alone. Comparing against std::string compares the characters, where two
    // char pointers would compare addresses.
    for (const char* label : {"Dehaze", "Clarity", "Vibrance"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(w.workspace().adjustmentPanel()->row(QString::fromUtf8(label))->track()->isReversed(),
                  label == std::string("Dehaze"));
    }
}

// Follows the two checkboxes through the model flags and the overlay image, then grabs the overlay
// widget to check the painted pixels.
TEST(EditorMaskingWorkspace, TheOverlayTogglesShowTheMaskTintOrThePlate)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    // The overlay image is computed in the background and is null until it arrives, so the toggles
    // are touched only after it is there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(!w.masks().overlayImage().isNull()); }, 10000));
    EXPECT_TRUE(w.workspace().overlayToggle()->isChecked());
    w.workspace().overlayToggle()->click();
    EXPECT_FALSE(w.masks().overlayVisible());
    EXPECT_TRUE(w.masks().overlayImage().isNull());
    // The overlay was switched off just above, so this click also proves that the plate switches
    // it on again by itself.
    w.workspace().plateToggle()->click();
    EXPECT_TRUE(w.masks().plateActive());
    EXPECT_TRUE(w.masks().overlayVisible());  // the plate needs the overlay
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(!w.masks().overlayImage().isNull()); }, 10000));
    // grab() paints the widget into an image at once, so the result matches the state at this
    // moment.
    const QImage shown = w.overlay().grab().toImage();
    const QPoint inside = w.at(0.5, 0.5) + QPoint(0, 20);  // beside the centre handle
    EXPECT_GT(qGray(shown.pixel(inside)), 200);          // white where the oval selects
    // Three pixels in from the picture's corner, so that rounding to a whole pixel still lands on
    // the picture and not beside it.
    const QPointF corner = w.overlay().imageRect().topLeft() + QPointF(3, 3);
    EXPECT_EQ(qGray(shown.pixel(corner.toPoint())), 0);  // black where it does not
    // While the mask is computed again the plate still hides the picture.
    w.masks().dropOverlayImage();
    // The image must still be missing when the next grab is taken. Running the event loop in
    // between could deliver the new mask, and the point that is black now would be white again.
    ASSERT_TRUE(w.masks().overlayImage().isNull());
    const QImage computing = w.overlay().grab().toImage();
    EXPECT_EQ(computing.pixel(inside), qRgb(0, 0, 0));
    EXPECT_EQ(computing.pixel(corner.toPoint()), qRgb(0, 0, 0));
    // Both options read in label grey.
    for (QCheckBox* option : {w.workspace().overlayToggle(), w.workspace().plateToggle()})
        EXPECT_EQ(option->palette().color(option->foregroundRole()), EditorPalette::gray181) << option->text().toStdString();

    // While a range component is sampled into this mask the options wait, and come back after.
    EditorRangeSession& range = w.model().rangeSession();
    // The sampling is aimed at this layer by its id, so the layer's own panel stays the subject
    // while its two options are disabled.
    range.beginRangeMaskSession(MaskKind::luminanceRange, w.layer(0).id, editing::MaskCombineMode::add, false);
    // Both options change together, so waiting for the first one is enough to read the second
    // directly, here and after the session ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.workspace().overlayToggle()->isEnabled(); }, 10000));
    EXPECT_FALSE(w.workspace().plateToggle()->isEnabled());
    range.endRangeMaskSession();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.workspace().overlayToggle()->isEnabled(); }, 10000));
    EXPECT_TRUE(w.workspace().plateToggle()->isEnabled());
}

TEST(EditorMaskingWorkspace, TheAdjustmentPanelsNameTheLayerAndCollapseOnEveryReveal)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    EditorMaskAdjustmentPanel& panel = *w.workspace().adjustmentPanel();
    // The label() finder skips hidden widgets, so this waits until the heading is on screen and
    // not merely created.
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(panel, QStringLiteral("RADIAL GRADIENT ADJUSTMENTS")) != nullptr; }, 10000));
    QLabel* title = label(panel, QStringLiteral("RADIAL GRADIENT ADJUSTMENTS"));
    QLabel* scope = label(panel, QStringLiteral("These controls affect only the radial gradient mask."));
    ASSERT_TRUE(scope);
    // Both lines are caption 2 (10 × s, the workspace's own text being caption, 11 × s), 2 apart.
    const double caption2 = w.workspace().font().pointSizeF() * 10 / 11;
    EXPECT_DOUBLE_EQ(title->font().pointSizeF(), caption2);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    EXPECT_NEAR(title->font().letterSpacing(), 0.8, 0.01);
    EXPECT_DOUBLE_EQ(scope->font().pointSizeF(), caption2);
    EXPECT_EQ(title->parentWidget()->layout()->spacing(), 2);
    // Each panel's fold header is semibold caption 2 as well.
    const auto headers = [&] { return panel.findChildren<QPushButton*>(QStringLiteral("editorMaskPanelHeader")); };
    // An empty list would let the loops below pass without checking a single header.
    ASSERT_FALSE(headers().isEmpty());
    for (QPushButton* header : headers()) {
        EXPECT_DOUBLE_EQ(header->font().pointSizeF(), caption2) << header->text().toStdString();
        EXPECT_EQ(header->font().weight(), QFont::DemiBold);
    }
    // They follow a new text size with the workspace.
    setEditorTextScale(w.controller->contentView(), 1.55);
    // Asserted first because the other sizes are compared with this scale. The title and scope
    // pointers are from before the change, so these labels have to be restyled in place and not
    // replaced.
    ASSERT_DOUBLE_EQ(w.workspace().font().pointSizeF(), scaledFontPointSize(TextStyle::caption, 1.55));
    EXPECT_DOUBLE_EQ(title->font().pointSizeF(), scaledFontPointSize(TextStyle::caption2, 1.55));
    EXPECT_DOUBLE_EQ(scope->font().pointSizeF(), scaledFontPointSize(TextStyle::caption2, 1.55));
    for (QPushButton* header : headers())
        EXPECT_DOUBLE_EQ(header->font().pointSizeF(), scaledFontPointSize(TextStyle::caption2, 1.55)) << header->text().toStdString();
    // The new mask is flashed on the canvas, and the flash fades.
    EXPECT_GT(w.overlay().revealStrength(), 0);
    // The comparison is exact, so the fade has to end at 0 itself and not merely close to it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.overlay().revealStrength() == 0; }, 10000));

    // Five panels, all collapsed; the tone curve and colour grading of the layer are among them.
    for (const QString& title : {QStringLiteral("tone"), QStringLiteral("tone curve"), QStringLiteral("color"), QStringLiteral("presence"),
                                QStringLiteral("color grading")})
        EXPECT_TRUE(accessibleButton(panel, QStringLiteral("Expand ") + title)) << title.toStdString();
    // findChildren also returns hidden widgets, so the curve editor is counted although its panel
    // is folded. The exposure row is likewise found by row() and only reported as not visible.
    EXPECT_EQ(panel.findChildren<EditorToneCurveEditor*>().size(), 1u);
    EXPECT_FALSE(w.workspace().adjustmentPanel()->row(QStringLiteral("Exposure"))->isVisible());
    QPushButton* tone = accessibleButton(panel, QStringLiteral("Expand tone"));
    EXPECT_EQ(tone->toolTip(), QStringLiteral("Show the tone controls"));
    // A panel's header stands 6 over its body; the panels stand 8 apart in a stack with 4 above it.
    QWidget* group = tone->parentWidget();
    EXPECT_EQ(group->layout()->spacing(), 6);
    EXPECT_EQ(group->parentWidget()->layout()->spacing(), 8);
    EXPECT_EQ(group->parentWidget()->layout()->contentsMargins().top(), 4);
    tone->click();
    // The button's accessible name states what a click would do, so it changes from Expand to
    // Collapse with the panel, and the old name no longer finds it.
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
    // Adding the linear gradient moved the selection to the new mask, so picking layer 0 here is a
    // real change of selection. The tone panel opened above has to be folded again afterwards.
    w.masks().selectMaskLayerWithReveal(w.layer(0).id, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(panel, QStringLiteral("Expand tone")) != nullptr; }, 10000));
}

// Checks sizes and colours as pure functions of scale and state first, then the "Done" button that
// uses them.
TEST(EditorMaskingWorkspace, ThePrimaryButtonFollowsTheTextScaleUpTo125PercentAndItsStates)
{
    struct Case {
        double scale, font, side, vertical, height;
    };
    // The scale is capped at 1.25: at 1.5 the font is still 13 * 1.25 = 16.25 and the height 26 *
    // 1.25 = 32.5. Below 1 there is no such stop within the table, so 0.8 gives 10.4 and 20.8. The
    // corner radius stays at 5 throughout.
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
             // The rows fix which state wins. Pressed beats hovering, and disabled beats both with
             // a grey fill and an opacity of 0.72. Focus leaves the resting fill alone and widens
             // the outline from 1 to 2.
             LookCase{{}, QColor(65, 105, 225), dimLight, 1, 1},
             LookCase{{.hovering = true}, QColor(85, 120, 232), light, 1, 1},
             LookCase{{.pressed = true, .hovering = true}, QColor(51, 84, 196), light, 1, 1},
             LookCase{{.pressed = true, .enabled = false, .hovering = true}, QColor(104, 104, 104), light, 1, 0.72},
             LookCase{{.focused = true}, QColor(65, 105, 225), light, 2, 1},
         }) {
        // The invalid QColor passed last must not show in the result: the label is expected to be
        // white in all of these states.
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
    // With a radius of 5 the corner's arc is centred on (5, 5). The point (0.3, 0.3) lies 4.7 *
    // 1.414 = 6.6 from it, so it is inside the rectangle but outside the shape.
    EXPECT_FALSE(editorButtonHitShape(EditorPrimaryActionButtonStyle{}, QRectF(done.rect()), 1).contains(QPointF(0.3, 0.3)));
    EXPECT_TRUE(done.isVisible());
    // The header has room: the frame is the padded whole label, at the exact font size.
    const EditorButtonMetrics metrics = editorButtonMetrics(EditorPrimaryActionButtonStyle{}, editorTextScale(&done));
    // A label 31.4 wide with a padding of 10 at either side needs 51.4, which is rounded up to 52.
    // Rounding down would cut into the label.
    EXPECT_EQ(done.width(), qCeil(QFontMetricsF(done.font()).horizontalAdvance(QStringLiteral("Done")) + 2 * metrics.paddingH));
    // Turns the point size back into pixels, the unit of the metrics. At 96 dpi, 9.75 points are
    // 9.75 * 96 / 72 = 13.
    EXPECT_NEAR(done.font().pointSizeF() * done.logicalDpiY() / 72.0, metrics.fontSize, 1e-9);
    // This pixel belongs to the widget's rectangle but lies in the cut-off corner, so the click
    // reaches the button and must not press it.
    QTest::mouseClick(&done, Qt::LeftButton, {}, QPoint(1, 0));
    EXPECT_EQ(w.model().activeTool(), EditorTool::mask);
    // The last use of `done`: closing the mask tool takes the workspace and its button away, so
    // the reference must not be used afterwards.
    QTest::mouseClick(&done, Qt::LeftButton, {}, done.rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model().activeTool() != EditorTool::mask; }, 30000));
}

TEST(EditorMaskingWorkspace, TheBrushCanBePutAwayAndEveryMaskClearedInOneStep)
{
    MaskingWindow w;
    EXPECT_FALSE(w.workspace().clearAllButton()->isVisible());  // nothing to clear yet
    w.chooseAddMask(MaskKind::brush);
    w.chooseAddMask(MaskKind::radialGradient);
    w.masks().beginBrushRefinement(w.layer(1).id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.workspace().deactivateBrushButton()->isVisible(); }, 10000));
    // Counted after the refinement has begun, since that is what gives the radial mask its brush
    // component. Putting the brush away must leave this number unchanged.
    const size_t components = w.layer(1).components.size();
    w.workspace().deactivateBrushButton()->click();
    EXPECT_FALSE(w.masks().activeBrushComponent());
    EXPECT_EQ(w.layer(1).components.size(), components);  // the brush component stays
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.workspace().deactivateBrushButton()->isVisible(); }, 10000));

    ASSERT_TRUE(w.workspace().clearAllButton()->isVisible());
    w.workspace().clearAllButton()->click();
    EXPECT_TRUE(w.model().recipe().maskLayers.empty());
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Clear All Masks"));
    // One undo has to restore both masks, which shows that clearing them was a single step and not
    // one per layer.
    w.undo().undo();
    EXPECT_EQ(w.model().recipe().maskLayers.size(), 2u);
}

// Walks through several states of the workspace and searches each for controls that a screen
// reader could not announce.
TEST(EditorMaskingWorkspace, EveryVisibleControlIsNamed)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    w.masks().addMaskComponent(MaskKind::brush, editing::MaskCombineMode::add, w.layer(0).id);
    w.chooseAddMask(MaskKind::water);
    w.chooseAddMask(MaskKind::linearGradient);
    // Returns a description of each offender, with class, object name and text, so a failing
    // comparison with the empty string says which control lacks a name.
    const auto unnamed = [&] {
        QStringList found;
        for (QWidget* control : w.workspace().findChildren<QWidget*>()) {
            // QScrollBar derives from QAbstractSlider and would otherwise be counted as a control.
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
        // The heading is the layer's stored name in capitals. Until it appears the panel may still
        // belong to the mask selected before, and the search would look at the wrong controls.
        ASSERT_TRUE(QTest::qWaitFor([&] { return label(w.workspace(), title) != nullptr; }, 10000)) << index;
        EXPECT_EQ(unnamed().join(QStringLiteral(", ")).toStdString(), "") << index;
    }
    // A range mask waiting for its sample, and a flattened group.
    w.chooseAddMask(MaskKind::colorRange);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.workspace().chooser()->isVisible(); }, 10000));
    EXPECT_EQ(unnamed().join(QStringLiteral(", ")).toStdString(), "");
    // Ends the sampling without taking a sample, so that the selection made next decides what the
    // workspace shows.
    w.model().rangeSession().endRangeMaskSession();
    // `false` replaces the selection and `true` extends it. Layers 1 and 2 are neighbours, which a
    // flattened group requires.
    w.masks().selectMaskLayer(w.layer(1).id, false);
    w.masks().selectMaskLayer(w.layer(2).id, true);
    w.masks().flattenSelectedMasks(w.masks().orderedSelectedLayerIDs(), QStringLiteral("Pair"));
    w.masks().selectMaskCompound(w.model().recipe().maskCompounds.at(0).id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(w.workspace(), QStringLiteral("PAIR")) != nullptr; }, 10000));
    EXPECT_EQ(unnamed().join(QStringLiteral(", ")).toStdString(), "");
}

}  // namespace
}  // namespace ovelmere
