/*
 * Drives the masking workspace of the photo editor in a real window and checks what its controls
 * show, and what using them does to the recipe, the undo stack and the sampling and segmentation
 * sessions. Each test builds its own MaskingWindow, puts a mask in place with chooseAddMask or
 * install, and finds widgets by visible text, accessible name or object name. Controls are rebuilt
 * from the event loop, so after a change the tests wait with qWaitFor and look the rows up again
 * instead of keeping old pointers. Tests that sample a range arm the session first, click or drag
 * on the range surface, wait for isSampling to turn false, and then read the message and the
 * recipe.
 */
#include "app/editor/masks/EditorMaskingWorkspace.h"

#include <cmath>
#include <future>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QFrame>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <gtest/gtest.h>

#include "EditingCore/ConversionModels/MaskRangeSemantics.h"
#include "EditingCore/ModelPasses/InstanceSegmentation.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorHoverTint.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/inspector/tests/ProportionalDigitFont.h"
#include "app/editor/masks/EditorMaskAdjustmentPanel.h"
#include "app/editor/masks/EditorSemanticChooserSheet.h"
#include "app/editor/masks/tests/EditorMaskingWorkspaceFixture.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/model/EditorSegmentation.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/infrastructure/widgets/LineLimitedLabel.h"

namespace ovelmere {
namespace {

using editing::MaskKind;
using editing::MaskLayer;
using namespace testing::maskingworkspace;

// Walks one water mask through its tick states in order: all classes ticked, one unticked, all
// ticked again. The All button has a use in the middle state alone, so its absence before the
// untick and its presence after it are both part of the check.
TEST(EditorMaskingWorkspace, SceneClassesTickAndUntickAsNamedSteps)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::water);
    // The vectors are compared element by element, so the order of the default tokens counts as
    // well as their number.
    EXPECT_EQ(w.layer(0).components[0].semanticClassTokens, (std::vector<std::string>{"sea", "river", "water"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(checkBox(w.workspace(), QStringLiteral("Other water")) != nullptr); }, 60000));
    // With three of three classes ticked there is nothing left for All to add, so the button must
    // not exist as a visible control yet.
    EXPECT_EQ(button(w.workspace(), QStringLiteral("All")), nullptr);
    // Ticked classes whose segmentation could not run: the selector's status line gives the reason, once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model().segmentation().outcome(w.layer(0).components[0]).has_value(); }, 60000));
    // Whether a reason exists depends on what segmentation can do where the test runs. With a
    // reason the selector must print it; without one the block is skipped and the ticking checks
    // below still run.
    if (const std::optional<QString> reason = w.masks().segmentationUnavailableMessage(w.layer(0).components[0])) {
        // Counts visible labels whose whole text is the reason. Each comparison adds 0 or 1, so a
        // reason printed in two places gives 2.
        const auto reasonLines = [&] {
            int count = 0;
            for (QLabel* line : w.workspace().findChildren<QLabel*>())
                count += line->isVisible() && line->text() == *reason;
            return count;
        };
        // The wait asks for at least one line and the check after it for exactly one. That keeps
        // two failures apart: a reason that never appears stops the test here, and one shown twice
        // fails the count.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reasonLines() > 0; }, 10000));
        EXPECT_EQ(reasonLines(), 1);
        EXPECT_TRUE(visibleChild<QLabel>(w.workspace(), [&](const QLabel& l) { return l.objectName() == "editorSceneUnavailable"; }));
    }
    // The click unticks a ticked box, so the undo step is named as a removal of that one class and
    // not as a general change to the selection.
    checkBox(w.workspace(), QStringLiteral("Other water"))->click();
    EXPECT_EQ(w.lastUndo(), "Remove Other water");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(button(w.workspace(), QStringLiteral("All")) != nullptr); }, 60000));
    button(w.workspace(), QStringLiteral("All"))->click();
    EXPECT_EQ(w.lastUndo(), "Select All Elements");
    // The count is back at the three it started from, which shows that All restored the removed
    // class. Comparing the size leaves open the order in which the tokens are stored this time.
    EXPECT_EQ(w.layer(0).components[0].semanticClassTokens.size(), 3u);
}

// The chooser hides the selected mask's overlay while it is open; Cancel selects that mask again
// and draws its overlay, with nothing else to refresh it.
TEST(EditorMaskingWorkspace, CancellingThePeopleChooserShowsTheReselectedMasksOverlay)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    // The id is kept because the selection is empty while the chooser is open. After Cancel it is
    // the only thing that tells whether the same mask came back.
    const editing::Uuid oval = w.layer(0).id;
    // Waits for an overlay that is both finished and present. Without this the null image checked
    // below could mean that the first overlay had not been drawn yet, and not that the chooser
    // took it away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.masks().isOverlayRefreshRunning() && !w.masks().overlayImage().isNull(); }, 10000));
    w.chooseAddMask(MaskKind::person);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.workspace().instanceChooser()->isVisible(); }, 10000));
    EXPECT_FALSE(w.masks().selectedLayerID());
    EXPECT_TRUE(w.masks().overlayImage().isNull());
    button(*w.workspace().instanceChooser(), QStringLiteral("Cancel"))->click();
    EXPECT_EQ(w.masks().selectedLayerID(), oval);
    EXPECT_TRUE(w.masks().overlayVisible());
    // The visibility flag is expected back as soon as Cancel is clicked, while the image may be
    // drawn later, so the image alone is polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.masks().overlayImage().isNull(); }, 10000));
}

// Covers two kinds that do not make a mask when they are picked. Person opens a sheet that can be
// cancelled without a trace, and a range arms sampling and makes its mask with the first accepted
// sample.
TEST(EditorMaskingWorkspace, PeopleOpenTheChooserAndRangesArmSampling)
{
    MaskingWindow w;
    // Baseline for the undo stack. Opening the people chooser and arming a range must both leave
    // the count here, since neither has changed the recipe.
    const int steps = w.undo().count();
    w.chooseAddMask(MaskKind::person);
    // chooser() is the range sampling prompt and instanceChooser() the people sheet. They are
    // separate widgets, and picking a person must not bring up the first.
    EXPECT_FALSE(w.workspace().chooser()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.workspace().instanceChooser()->isVisible(); }, 10000));
    EXPECT_EQ(w.undo().count(), steps);
    button(*w.workspace().instanceChooser(), QStringLiteral("Cancel"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.workspace().instanceChooser()->isVisible(); }, 10000));
    // The sheet being hidden is not enough: the session behind it has to be gone too, before a
    // range is armed in the same window.
    EXPECT_FALSE(w.model().semanticInstances().session());
    w.chooseAddMask(MaskKind::luminanceRange);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.workspace().chooser()->isVisible(); }, 10000));
    // Gives the label itself, or null if the prompt has none. The check below therefore asks that
    // no message label exists, which is stricter than an empty one.
    const auto promptMessage = [&] {
        return w.workspace().chooser()->findChild<QLabel*>(QStringLiteral("editorRangeSamplingPromptMessage"));
    };
    // The prompt shows errors only, not the informational line of the armed pass.
    ASSERT_EQ(w.model().rangeSession().message(), QStringLiteral("Add + Luminance Range armed — click a tone or drag any rectangle."));
    EXPECT_FALSE(promptMessage());
    EXPECT_EQ(w.undo().count(), steps);  // the first accepted sample makes the mask

    // A click on the canvas reads the tone and lands as the new mask, named for undo.
    QWidget* surface = w.overlay().rangeSurface();
    ASSERT_TRUE(surface->isVisible());
    QTest::mouseClick(surface, Qt::LeftButton, {}, w.at(0.5, 0.5) - surface->pos());
    // The click only starts the measurement. The message and the recipe can be read as a result
    // once isSampling is false, hence the long wait before either is looked at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model().rangeSession().isSampling(); }, 30000));
    // An error means that no sample was accepted, so there is no component whose controls the rest
    // could inspect. The test then reports the message as its reason for skipping.
    if (w.model().rangeSession().messageIsError())
        GTEST_SKIP() << w.model().rangeSession().message().value_or(QString()).toStdString();  // the patch could not be measured
    // The component exists now: its own controls carry the pass's messages, the prompt Finish.
    const auto componentMessage = [&] {
        return visibleChild<QLabel>(w.workspace(), [](const QLabel& l) { return l.objectName() == "editorRangeSamplingMessage"; });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return componentMessage() != nullptr; }, 10000));
    EXPECT_EQ(componentMessage()->text(),
              QStringLiteral("Tone sample added. Keep clicking or draw another rectangle; choose Finish when done."));
    // index() counts the steps that are applied, so the latest one sits at index() - 1. With three
    // steps applied, text(2) is the name that Undo would show.
    EXPECT_EQ(w.undo().text(w.undo().index() - 1), QStringLiteral("Add Luminance Range Mask"));
    EXPECT_TRUE(label(*w.workspace().chooser(), QStringLiteral("Add another point or rectangle, or choose Finish to use the controls below.")));
    w.workspace().chooser()->findChild<QPushButton*>(QStringLiteral("editorRangeSamplingFinish"))->click();
    // Read straight after the click with no wait, so Finish has to end the session within the
    // click itself.
    EXPECT_FALSE(w.model().rangeSession().session());
}

// The person mask does not exist yet while its chooser is open, so the selection has to stay
// empty. A recipe change is the risky moment, because the existing gradient is then the one layer
// that could be selected.
TEST(EditorMaskingWorkspace, WhileTheChooserMakesANewMaskAnEditSelectsNoOtherMask)
{
    MaskingWindow w;
    w.install(editing::MaskComponent(MaskKind::radialGradient));
    // Precondition: a mask is selected before the chooser opens. Without it the empty selection
    // below would prove nothing.
    ASSERT_TRUE(w.masks().selectedLayerID());
    w.chooseAddMask(MaskKind::person);
    ASSERT_TRUE(w.model().semanticInstances().session());
    EXPECT_FALSE(w.masks().selectedLayerID());
    // An edit of the photo meanwhile leaves the selection to the chooser.
    editing::NegativeConversionRecipe recipe = w.model().recipe();
    recipe.exposure += 0.5;
    w.model().setRecipe(recipe, QStringLiteral("Exposure"));
    EXPECT_FALSE(w.masks().selectedLayerID());
    // The single id and the set of ids are read separately, so a layer left behind in the set is
    // caught even when the single id is empty.
    EXPECT_TRUE(w.masks().selectedLayerIDs().empty());
}

// Compares the vertical order of controls for two kinds of mask in one window. The second install
// replaces the controls of the first, so its wait has to tell new rows from old ones.
TEST(EditorMaskingWorkspace, TheEdgeRowStandsAboveAGradientsOwnControlsAndABrushsTarget)
{
    MaskingWindow w;
    // The controls have different parents, so each top left corner is mapped into the workspace
    // before comparing. A smaller y stands higher: 40 for Edge and 70 for a button means Edge is
    // above.
    const auto top = [&](QWidget* widget) { return widget->mapTo(&w.workspace(), QPoint()).y(); };
    w.install(editing::MaskComponent(MaskKind::radialGradient));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sliderRow(w.workspace(), "Edge") && button(w.workspace(), "Edit on Picture"); }, 10000));
    EXPECT_LT(top(sliderRow(w.workspace(), "Edge")), top(button(w.workspace(), "Edit on Picture")));
    // Under the master's own controls: the overlay options, then Invert.
    QCheckBox* overlay = w.workspace().overlayToggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->isVisible() && checkBox(w.workspace(), "Invert"); }, 10000));
    // The whole order is polled and not just checked once, since a control can be visible before
    // the layout has given it its final place. From top to bottom it is Edit on Picture, overlay,
    // plate, Invert.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return top(button(w.workspace(), "Edit on Picture")) < top(overlay) && top(overlay) < top(w.workspace().plateToggle()) &&
                   top(w.workspace().plateToggle()) < top(checkBox(w.workspace(), "Invert"));
        },
        10000));
    w.install(editing::MaskComponent(MaskKind::brush));
    const auto target = [&] {
        return visibleChild<QToolButton>(w.workspace(), [](const QToolButton& b) { return b.objectName() == "maskBrushTarget"; });
    };
    // Both kinds have an Edge row, so finding one does not show that the brush's controls have
    // arrived. The absence of Edit on Picture shows that the gradient's controls are gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sliderRow(w.workspace(), "Edge") && target() && !button(w.workspace(), "Edit on Picture"); }, 10000));
    EXPECT_LT(top(sliderRow(w.workspace(), "Edge")), top(target()));
}

// Follows the draft mode of the combine panel: it names the button, goes into the component that
// is chosen, and falls back to Add after that or when the selection moves to another layer. The
// look of the panel is checked first, while the draft still stands at Add.
TEST(EditorMaskingWorkspace, TheCombineControlsAddTheChosenKindWithTheDraftMode)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    const auto modePicker = [&] {
        return visibleChild<QComboBox>(w.workspace(), [](const QComboBox& box) { return box.objectName() == "editorMaskCombineMode"; });
    };
    // Makes a pick as a user would. In Qt setCurrentIndex changes the index but does not emit
    // activated, which is kept for user choices, so the signal is emitted by hand after it.
    const auto pickMode = [&](const QString& title) {
        QComboBox* picker = modePicker();
        const int index = picker->findText(title);
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return modePicker() != nullptr; }, 10000));
    EXPECT_EQ(modePicker()->accessibleName(), QStringLiteral("Combine operation"));
    // The controls sit on their own tinted panel, padded alike on every side.
    auto* panel = qobject_cast<QFrame*>(modePicker()->parentWidget());
    ASSERT_TRUE(panel && panel->objectName() == "editorMaskCombine");
    const QMargins padding = panel->layout()->contentsMargins();
    EXPECT_GE(padding.left(), 8);
    // All four expected margins are built from the left one, so the check asks for equality and
    // leaves the size open from 8 upward. A left margin of 10 requires 10 on every side.
    EXPECT_EQ(padding, QMargins(padding.left(), padding.left(), padding.left(), padding.left()));
    EXPECT_TRUE(panel->styleSheet().contains(QStringLiteral("background")));
    // The kind button spans the panel. Its label, in ink columns: the plus on squares, a gap,
    // the title, and across the widest gap the chevrons at the trailing edge.
    auto* kinds = w.workspace().findChild<QToolButton*>(QStringLiteral("editorMaskCombineChoose"));
    // The layout's contents rect is the panel less its margins. A panel 300 wide with margins of
    // 10 needs a button 280 wide. It is polled because widths settle in the event loop, and the
    // grab below has to see the final one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return kinds->width() == panel->layout()->contentsRect().width(); }, 10000))
        << kinds->width() << " of " << panel->layout()->contentsRect().width();
    {
        // Metrics are taken for the button's own text scale, so the padding skipped in the image
        // is the padding it was drawn with.
        const EditorButtonMetrics metrics = editorButtonMetrics(EditorDarkRestActionButtonStyle{}, editorTextScale(kinds));
        const QImage label = kinds->grab().toImage();
        // Padding is rounded up so that no border column is read. With a width of 200 and a
        // padding of 9.5, left is 10 and right 190, and ink[0] then stands for image column 10.
        const int left = int(std::ceil(metrics.paddingH)), right = label.width() - left;  // the content's columns
        std::vector<bool> ink;
        // Reduces the picture to one flag per column: true if some pixel between the vertical
        // paddings is bright. The threshold lies near the middle of 64 and 224, so faint
        // antialiased edges do not count as ink. The inner loop stops at the first bright pixel.
        for (int x = left; x < right; ++x) {
            bool any = false;
            for (int y = int(metrics.paddingV) + 1; y < label.height() - int(metrics.paddingV) - 1 && !any; ++y)
                any = label.pixelColor(x, y).red() > 140;  // the label's grey 224 over the fill's 64
            ink.push_back(any);
        }
        struct Run {
            int start, length;
        };
        // Records each blank stretch that has ink on both sides. For the columns 0 1 1 0 0 0 1 0 1
        // 0 the leading blank is skipped, the gaps are {3, 3} and {7, 1}, and the trailing blank
        // is dropped because x reaches n.
        std::vector<Run> gaps;  // between the first and the last ink column
        const int n = int(ink.size());
        int x = 0;
        while (x < n && !ink[size_t(x)])
            ++x;
        while (x < n) {
            while (x < n && ink[size_t(x)])
                ++x;
            const int start = x;
            while (x < n && !ink[size_t(x)])
                ++x;
            if (x < n)
                gaps.push_back({start, x - start});
        }
        // Guards front() and back() below and makes them two different gaps: the one after the
        // symbol and the one before the chevrons. Spaces between the letters of the title may add
        // more in between.
        ASSERT_GE(gaps.size(), 2u);
        // One blank column is tolerated at each end, so the content must start and stop at the
        // padding give or take a pixel.
        EXPECT_TRUE(ink[0] || ink[1]) << "the symbol starts the label";
        EXPECT_TRUE(ink[size_t(n - 1)] || ink[size_t(n - 2)]) << "the chevrons end it";
        const int lineHeight = QFontMetrics(kinds->font()).height();
        // The start of the first gap equals the number of columns the symbol takes up, so this
        // bounds the symbol's width by one line of text.
        EXPECT_LE(gaps.front().start, lineHeight) << "the first gap follows the symbol";
        EXPECT_GE(gaps.front().length, 6);
        EXPECT_GE(gaps.back().length, 20) << "the flexible gap before the chevrons";
        // What remains after the last gap is the width of the chevrons. With n = 170 and a last
        // gap {100, 62}, 170 - 100 - 62 leaves 8 columns, which must lie between 3 and the line
        // height.
        EXPECT_GE(n - gaps.back().start - gaps.back().length, 3);
        EXPECT_LE(n - gaps.back().start - gaps.back().length, lineHeight);
    }
    pickMode(QStringLiteral("Exclude"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return (w.workspace().findChild<QToolButton*>(QStringLiteral("editorMaskCombineChoose"))->text()) == (QStringLiteral("Choose What to Exclude…")); }, 60000));
    EXPECT_EQ(w.workspace().findChild<QToolButton*>(QStringLiteral("editorMaskCombineChoose"))->text(), QStringLiteral("Choose What to Exclude…"));
    QMenu* menu = w.workspace().findChild<QToolButton*>(QStringLiteral("editorMaskCombineChoose"))->menu();
    // The action is triggered directly by its object name, so the menu does not have to be popped
    // up and the test stays in control of the event loop.
    menu->findChild<QAction*>(QStringLiteral("maskKind-brush"))->trigger();
    EXPECT_EQ(w.lastUndo(), "Exclude Brush");
    ASSERT_EQ(w.layer(0).components.size(), 2u);
    // The title Exclude in the picker stands for the subtract mode in the recipe, so a search for
    // one word will not find the other.
    EXPECT_EQ(w.layer(0).components[1].mode, editing::MaskCombineMode::subtract);
    // The draft goes back to Add after every choice, and when another layer is selected.
    const auto chooseTitle = [&] { return w.workspace().findChild<QToolButton*>(QStringLiteral("editorMaskCombineChoose"))->text(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooseTitle() == QStringLiteral("Choose What to Add…"); }, 10000));
    EXPECT_TRUE(label(w.workspace(), QStringLiteral("Add — grows the mask: this component's selection joins it")));
    // Leaves a draft at Intersect without choosing a kind. The reset that follows can then come
    // only from the newly selected layer and not from a choice in the panel.
    pickMode(QStringLiteral("Intersect"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooseTitle() == QStringLiteral("Choose What to Intersect…"); }, 10000));
    EXPECT_TRUE(label(w.workspace(), QStringLiteral("Intersect — keeps only where this component and the mask overlap")));
    w.chooseAddMask(MaskKind::linearGradient);
    // Selection and title are tested in one condition, because the title counts as reset only when
    // the new layer is already the selected one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.masks().selectedLayerID() == w.layer(1).id && chooseTitle() == "Choose What to Add…"; },
                                10000));
    // A range component chosen here arms its sampling; while armed, the whole panel waits.
    w.workspace().findChild<QToolButton*>(QStringLiteral("editorMaskCombineChoose"))->menu()->findChild<QAction*>(
        QStringLiteral("maskKind-luminanceRange"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.workspace().chooser()->isVisible() && modePicker(); }, 10000));
    ASSERT_TRUE(w.model().rangeSession().session());
    // Picker and kind button are both held off while a session is armed, so no second component
    // can be started from this panel during sampling.
    EXPECT_TRUE(QTest::qWaitFor([&] { return modePicker() && !modePicker()->isEnabled(); }, 10000));
    EXPECT_FALSE(w.workspace().findChild<QToolButton*>(QStringLiteral("editorMaskCombineChoose"))->isEnabled());
}

// A version string that is not recognised must still leave a group that can be folded, with the
// notice inside it and no editing controls. A mask stored that way stays visible without being
// open to edits.
TEST(EditorMaskingWorkspace, ARangeOfANewerFormatKeepsItsGroupHeaderOverTheUnsupportedNotice)
{
    MaskingWindow w;
    editing::MaskComponent c(MaskKind::colorRange);
    c.rangeSemanticsVersion = "range-mask-from-a-later-version-v9";
    w.install(c);
    const auto notice = [&] {
        return visibleChild<QLabel>(w.workspace(), [](const QLabel& l) { return l.accessibleName() == "Unsupported range format"; });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice() != nullptr; }, 10000));
    QPushButton* header = accessibleButton(w.workspace(), QStringLiteral("Collapse range settings"));
    ASSERT_TRUE(header);
    // A foldable group's header is a full-width disclosure header.
    const std::optional<EditorButtonStyle> style = editorButtonStyle(header);
    EXPECT_TRUE(style && std::holds_alternative<EditorDisclosureButtonStyle>(*style));
    EXPECT_EQ(header->font().weight(), QFont::DemiBold);
    // Qt keeps letter spacing in 64ths of a unit, so 0.8 comes back as about 0.797. An exact
    // comparison would fail.
    EXPECT_NEAR(header->font().letterSpacing(), 0.8, 0.01);
    EXPECT_DOUBLE_EQ(header->font().pointSizeF(), w.workspace().font().pointSizeF() * 10 / 11) << "caption 2 at the text scale";
    EXPECT_FALSE(button(w.workspace(), QStringLiteral("Add Color Samples")));
    EXPECT_FALSE(sliderRow(w.workspace(), QStringLiteral("Widen")));
}

// Here the version is known but belongs to tone ranges, so the result differs from an unknown one:
// the sliders and the sample button appear without the notice, and the sliders are off and explain
// themselves.
TEST(EditorMaskingWorkspace, AColourRangeInTheTonesFormatListsNothingAndShowsItsControls)
{
    MaskingWindow w;
    editing::MaskComponent c(MaskKind::colorRange);
    c.rangeSemanticsVersion = std::string(editing::MaskRangeSemanticsV3::id);
    c.colorRangeExpansion = 40;
    c.colorFeather = 30;
    w.install(c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(w.workspace(), QStringLiteral("Add Color Samples")) != nullptr; }, 10000));
    EXPECT_TRUE(label(w.workspace(), QStringLiteral("No colors sampled — this component selects nothing.")));
    EXPECT_FALSE(visibleChild<QLabel>(w.workspace(), [](const QLabel& l) { return l.accessibleName() == "Unsupported range format"; }));
    for (const char* name : {"Widen", "Feather"}) {
        QWidget* row = sliderRow(w.workspace(), QString::fromLatin1(name));
        ASSERT_TRUE(row) << name;
        EXPECT_FALSE(row->isEnabled()) << name << ": the range takes no edit, and its slider says why";
        auto* title = row->findChild<QLabel*>(QStringLiteral("editorSliderLabel"));
        ASSERT_TRUE(title) << name;
        // Only the beginning is compared, which leaves room for further text after the reason.
        EXPECT_TRUE(title->toolTip().startsWith(QStringLiteral("This range uses a newer unsupported format and cannot be edited here.")))
            << name << ": the reason shows wherever the row is pointed at";
    }
}

// One component goes through a whole life in sequence: listing, slider edit, drag, removal of one
// sample, clearing, arming, folding. Each stage works on the state left by the one before, so the
// stages cannot be reordered freely.
TEST(EditorMaskingWorkspace, ARangeComponentListsItsSamplesAndShowsItsSettingsAsStored)
{
    MaskingWindow w;
    editing::MaskComponent c(MaskKind::luminanceRange);
    c.rangeSemanticsVersion = std::string(editing::MaskRangeSemanticsV3::id);
    // The two samples exercise both ways a row is named. The first has a point and tones from 0.2
    // to 0.3, shown as L 20–30. The second has no geometry and is listed as Previous Range.
    c.luminanceRangeContributions = std::vector{
        editing::MaskLuminanceRangeContribution{editing::Uuid::random(), editing::MaskRangeSourceGeometry{editing::MaskRangeSourcePoint{0.5, 0.8}}, 0.2, 0.3},
        editing::MaskLuminanceRangeContribution{editing::Uuid::random(), std::nullopt, 0.6, 0.7}};
    c.luminanceRangeLowExpansion = 0.25;
    w.install(c);

    ASSERT_TRUE(QTest::qWaitFor([&] { return button(w.workspace(), QStringLiteral("Add Luminance Samples")) != nullptr; }, 10000));
    EXPECT_TRUE(label(w.workspace(), QStringLiteral("2 samples")));
    EXPECT_TRUE(label(w.workspace(), QStringLiteral("L 20–30")));
    EXPECT_TRUE(label(w.workspace(), QStringLiteral("Previous Range")));
    // The group stands 2 below what precedes it, its header and content items 5 apart.
    QPushButton* groupHeader = accessibleButton(w.workspace(), QStringLiteral("Collapse range settings"));
    ASSERT_TRUE(groupHeader && groupHeader->parentWidget()->layout());
    EXPECT_EQ(groupHeader->parentWidget()->layout()->spacing(), 5);
    EXPECT_EQ(groupHeader->parentWidget()->layout()->contentsMargins().top(), 2);

    // The L* range shows its expansion in percent, signed as its format says, and stores what
    // the slider shows, divided.
    EditorSliderRow* dark = sliderRow(w.workspace(), QStringLiteral("Dark Extend"));
    ASSERT_TRUE(dark);
    ASSERT_TRUE(dark->valueText());
    EXPECT_EQ(dark->parentWidget()->layout()->spacing(), 5);
    EXPECT_EQ(dark->valueText()->text(), QStringLiteral("+25"));
    EXPECT_EQ(dark->definition().labelStyle, TextStyle::caption2);
    // The slider works in percent and the recipe in fractions, so 37 on the track is stored as 37
    // / 100 = 0.37. The row found before this edit is not used again, since the edit leads to new
    // controls.
    dark->track()->editTo(37);
    EXPECT_DOUBLE_EQ(*w.layer(0).components[0].luminanceRangeLowExpansion, 0.37);
    const auto darkRow = [&] { return sliderRow(w.workspace(), QStringLiteral("Dark Extend")); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return darkRow() && darkRow()->valueText()->text() == QStringLiteral("+37"); }, 10000));
    // One drag along the track, however many values it passes, is one undo step named after the row.
    const int steps = w.undo().count();
    // The same track receives the whole drag, so the row must survive the changes that the drag
    // itself makes. Replacing it between press and release would cut the drag short.
    EditorTrackSlider* track = darkRow()->track();
    const QPoint grip(track->width() / 2, track->height() / 2);
    QTest::mousePress(track, Qt::LeftButton, {}, grip);
    // Twenty moves of two pixels each pass over many values. If each were stored as its own step
    // the count would rise by far more than the one allowed below.
    for (int dx = 2; dx <= 40; dx += 2)
        QTest::mouseMove(track, grip + QPoint(dx, 0));
    QTest::mouseRelease(track, Qt::LeftButton, {}, grip + QPoint(40, 0));
    EXPECT_NE(*w.layer(0).components[0].luminanceRangeLowExpansion, 0.37);
    EXPECT_EQ(w.undo().count(), steps + 1);
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Adjust Dark Extend"));

    // Each sample has its own remove button, a small icon button; Clear Samples empties the list.
    QAbstractButton* remove = visibleChild<QAbstractButton>(
        w.workspace(), [](const QAbstractButton& b) { return b.accessibleName() == QStringLiteral("Remove point 1 luminance contribution"); });
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->accessibleDescription(), QStringLiteral("Undo restores it"));
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Remove this sampled contribution"));
    const std::optional<EditorButtonStyle> removeStyle = editorButtonStyle(remove);
    ASSERT_TRUE(removeStyle && std::holds_alternative<EditorHoverIconButtonStyle>(*removeStyle));
    EXPECT_FALSE(std::get<EditorHoverIconButtonStyle>(*removeStyle).isSelected);
    remove->click();
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Remove Range Sample"));
    // One sample remains of the two, and the heading changes to the singular. Waiting for it also
    // ensures that Clear Samples is then looked up among the rebuilt controls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(w.workspace(), QStringLiteral("1 sample")) != nullptr; }, 10000));
    button(w.workspace(), QStringLiteral("Clear Samples"))->click();
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Clear Range Samples"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return label(w.workspace(), QStringLiteral("No tones sampled — this component selects nothing.")) != nullptr; }, 10000));

    // "Add Luminance Samples" arms the pass on this component; "Finish" ends it. The button is an
    // action button with its eyedropper, selected and saying so while the pass is armed here.
    const auto sampleButton = [&](const QString& title) {
        return visibleChild<QPushButton>(w.workspace(), [&](const QPushButton& b) {
            return b.objectName() == QLatin1String("editorRangeSampleButton") && b.text() == title;
        });
    };
    struct Armed {
        const char* title;
        bool selected;
        const char* value;
        const char* hint;
    };
    // The order of the two entries is needed: the first finds the idle button and clicks it at the
    // end of its turn, which produces the armed button that the second entry checks.
    for (const Armed& state : {Armed{"Add Luminance Samples", false, "Not selected",
                                     "Click a tone or draw any rectangle to add an independent luminance contribution"},
                               Armed{"Finish", true, "Selected", "Ends this picking pass and keeps accepted samples"}}) {
        const QString title = QString::fromUtf8(state.title);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sampleButton(title) != nullptr; }, 10000)) << state.title;
        QPushButton* sample = sampleButton(title);
        const std::optional<EditorButtonStyle> style = editorButtonStyle(sample);
        ASSERT_TRUE(style && std::holds_alternative<EditorHoverActionButtonStyle>(*style)) << state.title;
        EXPECT_EQ(std::get<EditorHoverActionButtonStyle>(*style).isSelected, state.selected) << state.title;
        EXPECT_FALSE(sample->icon().isNull()) << state.title;
        EXPECT_EQ(sample->accessibleDescription(), QString::fromUtf8(state.hint));
        // Reads the value through the accessibility interface, as a screen reader does, because
        // the selected look of the button is not conveyed by its text.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(sample)->text(QAccessible::Value), QString::fromUtf8(state.value));
        if (!state.selected) {
            sample->click();
            ASSERT_TRUE(w.model().rangeSession().session());
            // The session names this component, so the samples would join the existing mask
            // instead of starting a new one.
            EXPECT_EQ(w.model().rangeSession().session()->componentID, c.id);
        }
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return label(w.workspace(), QStringLiteral("Click a tone, or drag any rectangle to add the tones inside it.")) != nullptr; },
        10000));
    // Ends the pass from the component's own button and not from the prompt, and the session must
    // be gone as the click returns.
    button(w.workspace(), QStringLiteral("Finish"))->click();
    EXPECT_FALSE(w.model().rangeSession().session());

    // The group folds away and stays folded while the workspace redraws.
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(w.workspace(), QStringLiteral("Collapse range settings")) != nullptr; }, 10000));
    accessibleButton(w.workspace(), QStringLiteral("Collapse range settings"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(w.workspace(), QStringLiteral("Expand range settings")) != nullptr; }, 10000));
    EXPECT_FALSE(sliderRow(w.workspace(), QStringLiteral("Dark Extend")));
    EXPECT_EQ(accessibleButton(w.workspace(), QStringLiteral("Expand range settings"))->toolTip(),
              QStringLiteral("Show the range settings controls"));
    // The overlay setting has no bearing on folding and serves only to cause a redraw. Without
    // running the queued events afterwards the old header would still be there, and the check
    // would say nothing about the rebuild.
    w.masks().setOverlayVisible(false);  // any redraw keeps it folded
    QCoreApplication::processEvents();  // runs the queued rebuild
    EXPECT_TRUE(accessibleButton(w.workspace(), QStringLiteral("Expand range settings")));
}

// Installs three components in turn and compares each row's printed text, spoken text and help.
// The rows are then looked at under a larger text scale and under a font with uneven digits.
TEST(EditorMaskingWorkspace, ARangeRowPrintsItsValueInItsFormatAsPlainTextAndSaysItTheSameWay)
{
    const auto range = [](MaskKind kind, std::string_view version) {
        editing::MaskComponent component(kind);
        component.rangeSemanticsVersion.emplace(version);
        return component;
    };
    editing::MaskComponent lstar = range(MaskKind::luminanceRange, editing::MaskRangeSemanticsV3::id);
    // Values outside the slider's span have to be printed as stored. Clamping them for display
    // would show +100 in place of +150 and hide what the mask does.
    lstar.luminanceRangeLowExpansion = 1.5;  // past the slider's ±100
    lstar.luminanceRangeHighExpansion = -0.04;
    lstar.rangeLowFeather = 0.126;
    editing::MaskComponent lab = range(MaskKind::luminanceRange, editing::MaskRangeSemanticsV2::id);
    lab.luminanceRangeLowExpansion = 0.25;
    lab.rangeHighFeather = 0.5;
    editing::MaskComponent color = range(MaskKind::colorRange, editing::MaskRangeSemanticsV2::id);
    color.colorRangeExpansion = 400;  // past the slider's ±300
    color.colorFeather = 7;
    struct Shown {
        const char* row;
        const char* text;
    };
    struct Case {
        editing::MaskComponent component;
        std::vector<Shown> rows;
    };
    MaskingWindow w;
    QWidget& controls = *w.workspace().controlsScroll();
    // Finds the value label by its text, so a wait on it covers both the row's existence and its
    // content.
    const auto valueText = [](EditorSliderRow& row, const QString& text) {
        return visibleChild<QLabel>(row, [&](const QLabel& l) { return l.text() == text; });
    };
    // The tooltip a pointer over `widget` brings up.
    const auto tipOver = [](const QWidget* widget) {
        while (widget && widget->toolTip().isEmpty())
            widget = widget->parentWidget();
        return widget ? widget->toolTip() : QString();
    };
    // Each format prints differently. In the first case fractions become whole percent: 1.5 gives
    // +150, -0.04 gives -4 and 0.126 is rounded to 13. In the second they stay fractions with two
    // decimals. In the colour case the stored number is printed as it is. Extend and Widen carry a
    // sign, fades and Feather do not.
    for (const Case& c : {Case{lstar, {{"Dark Extend", "+150"}, {"Light Extend", "-4"}, {"Low Fade", "13"}}},
                          Case{lab, {{"Dark Extend", "+0.25"}, {"High Fade", "0.50"}}},
                          Case{color, {{"Widen", "+400"}, {"Feather", "7"}}}}) {
        w.install(c.component);
        for (const Shown& shown : c.rows) {
            const QString name = QString::fromUtf8(shown.row), text = QString::fromUtf8(shown.text);
            const auto row = [&] { return sliderRow(controls, name); };
            // The text is waited for as well as the row, because two cases share the name Dark
            // Extend. Without it the row with +150 from the first case could be taken for the one
            // that should read +0.25.
            ASSERT_TRUE(QTest::qWaitFor([&] { return row() && valueText(*row(), text); }, 10000)) << shown.row << " " << shown.text;
            EditorSliderRow& r = *row();
            QLabel* value = valueText(r, text);
            EXPECT_FALSE(visibleChild<QLineEdit>(r, [](const QLineEdit&) { return true; })) << shown.row << ": the value is not typed";
            EXPECT_EQ(value->palette().color(QPalette::WindowText), EditorPalette::gray136);
            EXPECT_EQ(value->font().pointSizeF(), editorFont(&r, TextStyle::caption2).pointSizeF());
            EXPECT_GE(value->width(), 44);
            EXPECT_TRUE(value->alignment() & Qt::AlignRight);
            EXPECT_EQ(QAccessible::queryAccessibleInterface(r.track())->text(QAccessible::Value), text) << shown.row;
            const QString help = r.definition().help;
            ASSERT_FALSE(help.isEmpty());
            EXPECT_EQ(r.accessibleName(), name);
            EXPECT_EQ(r.accessibleDescription(), help);
            // The casts give the list one element type, which the loop needs in order to deduce
            // it. All four parts must lead to the same help, so there is no spot on the row that
            // explains nothing.
            for (const QWidget* part : {static_cast<QWidget*>(&r), static_cast<QWidget*>(r.label()), static_cast<QWidget*>(value),
                                        static_cast<QWidget*>(r.track())})
                EXPECT_EQ(tipOver(part), help) << shown.row;
        }
    }
    // At text scale 1.5 the value column takes at least 66 points and the slider is inset 15.
    setEditorTextScale(&w.workspace(), 1.5);
    // A fresh value makes the wait below match only a row built after the scale was set. The least
    // width of 66 is the 44 from above times 1.5.
    color.colorRangeExpansion = -250;
    w.install(color);
    const auto widen = [&] { return sliderRow(controls, QStringLiteral("Widen")); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return widen() && valueText(*widen(), QStringLiteral("-250")) && widen()->height() > 0; }, 10000));
    EXPECT_GE(valueText(*widen(), QStringLiteral("-250"))->width(), 66);
    // The track's left edge is mapped into the row and the row's own left margin taken off, which
    // leaves the inset of the slider within the row.
    EXPECT_EQ(widen()->track()->mapTo(widen(), QPoint(0, 0)).x() - widen()->contentsMargins().left(), 15);

    // With the editor's text size the texts around the rows are in caption 2 at the same scale,
    // the count in medium weight, and each row's padding grows with it.
    setEditorTextScale(w.controller->contentView(), 1.5);
    ASSERT_DOUBLE_EQ(w.workspace().font().pointSizeF(), scaledFontPointSize(TextStyle::caption, 1.5));
    const double caption2 = scaledFont(TextStyle::caption2, 1.5).pointSizeF();
    const auto text = [&](const QString& shown) { return label(controls, shown); };
    ASSERT_TRUE(text(QStringLiteral("No colors sampled — this component selects nothing.")));
    EXPECT_DOUBLE_EQ(text(QStringLiteral("No colors sampled — this component selects nothing."))->font().pointSizeF(), caption2);
    // The colour component's sample button is the same action button, with its own help.
    QPushButton* addColors = button(controls, QStringLiteral("Add Color Samples"));
    ASSERT_TRUE(addColors);
    const std::optional<EditorButtonStyle> addStyle = editorButtonStyle(addColors);
    EXPECT_TRUE(addStyle && std::holds_alternative<EditorHoverActionButtonStyle>(*addStyle));
    EXPECT_FALSE(addColors->icon().isNull());
    EXPECT_DOUBLE_EQ(addColors->font().pointSizeF(), caption2);
    EXPECT_EQ(addColors->accessibleDescription(), QStringLiteral("Click a color or draw any rectangle to add an independent color contribution"));
    // One sample with one representative and a base radius of 12 makes the count read 1 sample and
    // the detail read 1 color · base ΔE 12.
    color.colorRangeContributions = std::vector{editing::MaskColorRangeContribution{
        .id = editing::Uuid::random(),
        .sourceGeometry = editing::MaskRangeSourceGeometry{editing::MaskRangeSourcePoint{0.5, 0.5}},
        .representatives = {editing::MaskColorSample{}},
        .baseRadius = 12}};
    w.install(color);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(QStringLiteral("1 sample")) != nullptr; }, 10000));
    EXPECT_DOUBLE_EQ(text(QStringLiteral("1 sample"))->font().pointSizeF(), caption2);
    EXPECT_EQ(text(QStringLiteral("1 sample"))->font().weight(), QFont::Medium);
    ASSERT_TRUE(button(controls, QStringLiteral("Clear Samples")));
    EXPECT_DOUBLE_EQ(button(controls, QStringLiteral("Clear Samples"))->font().pointSizeF(), caption2);
    ASSERT_TRUE(text(QStringLiteral("1 color · base ΔE 12")));
    EXPECT_DOUBLE_EQ(text(QStringLiteral("1 color · base ΔE 12"))->font().pointSizeF(), caption2);
    const QFrame* row = visibleChild<QFrame>(controls, [](const QFrame& f) { return f.objectName() == "editorRangeContribution"; });
    ASSERT_TRUE(row && row->layout());
    // The padding is compared at text scale 1.5, where 9 and 6 correspond to 6 and 4 at scale 1.
    EXPECT_EQ(row->layout()->contentsMargins(), QMargins(9, 6, 9, 6));

    // The detail keeps its digits one width in a face whose digits are uneven, and on one line it
    // gives way to a narrow row instead of widening it.
    const QString uneven = ovelmere::testing::proportionalDigitFamily();
    ASSERT_FALSE(uneven.isEmpty());
    // The application font is shared by the whole process, so it is saved here and put back before
    // the comparisons. That is why the figures are first read into locals while the uneven face is
    // in force.
    const QFont appFont = QApplication::font();
    QApplication::setFont(QFont(uneven));
    // Changing the radius from 12 to 40 gives the detail a new text, so the wait cannot be met by
    // the row built in the old font.
    color.colorRangeContributions->front().baseRadius = 40;
    w.install(color);
    const QString detailText = QStringLiteral("1 color · base ΔE 40");
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(detailText) != nullptr; }, 10000));
    const QLabel* detail = text(detailText);
    // Holds whether the count's digits share one width, and is expected to be false. It is the
    // control: only if the face really has uneven digits does the even detail say something about
    // the detail's own font.
    const bool unevenCount = ovelmere::testing::digitsShareOneWidth(text(QStringLiteral("1 sample"))->font());
    const bool evenDetail = ovelmere::testing::digitsShareOneWidth(detail->font());
    const int detailMinimum = detail->minimumSizeHint().width();
    const int detailWidth = QFontMetrics(detail->font()).horizontalAdvance(detailText);
    // A label that wraps would report more height at its least width than one line needs. Equal
    // heights therefore show that it gives way by shortening and not by wrapping.
    const int narrowHeight = detail->hasHeightForWidth() ? detail->heightForWidth(detailMinimum) : detail->minimumSizeHint().height();
    const int oneLine = detail->minimumSizeHint().height();
    QApplication::setFont(appFont);
    EXPECT_FALSE(unevenCount) << "the count's font has uneven digits";
    EXPECT_TRUE(evenDetail);
    EXPECT_LT(detailMinimum, detailWidth);
    EXPECT_EQ(narrowHeight, oneLine);
}

// Uses the same gesture twice with different meaning. A drag that starts on empty picture adds a
// rectangle, while one that starts inside an existing rectangle moves it and keeps its identity.
TEST(EditorMaskingWorkspace, ADragOnTheSamplingSurfaceAddsARectangleAndDraggingItMovesIt)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::luminanceRange);
    QWidget* surface = w.overlay().rangeSurface();
    ASSERT_TRUE(surface->isVisible());
    // Opposite corners as fractions of the picture, so the rectangle runs from 0.2 to 0.5 across
    // and from 0.6 to 0.9 down.
    const QPoint from = w.at(0.2, 0.6) - surface->pos(), to = w.at(0.5, 0.9) - surface->pos();
    QTest::mousePress(surface, Qt::LeftButton, {}, from);
    QTest::mouseMove(surface, to);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, to);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model().rangeSession().isSampling(); }, 30000));
    ASSERT_FALSE(w.model().rangeSession().messageIsError()) << w.model().rangeSession().message()->toStdString();
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Add Luminance Range Mask"));
    // Copied by value, because the move below changes the recipe and the old id is still needed
    // for comparison.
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
    // The same id and a single entry show that the sample was changed in place and not replaced by
    // a new one or doubled.
    EXPECT_EQ(after[0].id, samples[0].id);
    const auto& rect = std::get<editing::MaskRangeSourceRectangle>(after[0].sourceGeometry->value);
    EXPECT_NEAR(rect.x, 0.3, 0.02);
}

// The description below the picker and its tooltip must be the same sentence, and the picker has
// to fit the row it belongs to.
TEST(EditorMaskingWorkspace, AComponentsModePickerSaysWhatItsModeDoes)
{
    MaskingWindow w;
    editing::MaskComponent master(MaskKind::radialGradient);
    editing::MaskComponent second(MaskKind::radialGradient);
    second.mode = editing::MaskCombineMode::intersect;
    w.install(master);
    editing::NegativeConversionRecipe recipe = w.model().recipe();
    // The second component is added through the recipe, since install puts one component in place.
    // It carries the Intersect mode, and the sentence waited for below is the one for that mode.
    recipe.maskLayers[0].components.push_back(second);
    w.model().setRecipe(recipe, QStringLiteral("Add Second"));
    QWidget& controls = *w.workspace().controlsScroll();
    const QString intersect = QStringLiteral("Intersect — keeps only where this component and the mask overlap");
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(controls, intersect) != nullptr; }, 10000));
    QComboBox* picker = visibleChild<QComboBox>(
        controls, [](const QComboBox& candidate) { return candidate.accessibleName() == QStringLiteral("Radial Gradient combine mode"); });
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->toolTip(), intersect);
    // The picker stands under the component's header at its natural width; the header names the
    // kind in caption 2.
    QPushButton* header = visibleChild<QPushButton>(
        controls, [](const QPushButton& candidate) { return candidate.text() == QStringLiteral("▾ Radial Gradient"); });
    ASSERT_TRUE(header);
    QLabel* description = label(controls, intersect);
    ASSERT_TRUE(description);
    // Dividing the two sizes cancels the text scale of the workspace. At a scale of s both are
    // multiplied by s, so the quotient equals that of the unscaled sizes.
    EXPECT_DOUBLE_EQ(header->font().pointSizeF() / description->font().pointSizeF(),
                     scaledFontPointSize(TextStyle::caption2) / scaledFontPointSize(TextStyle::body))
        << "caption 2 beside the body-size description, at one text scale";
    QWidget* row = header->parentWidget();
    // Both points are mapped into the scrolled controls. The picker's top must not be less than
    // the bottom edge of the header row, which is the row's height below its origin.
    EXPECT_GE(picker->mapTo(&controls, QPoint(0, 0)).y(), row->mapTo(&controls, QPoint(0, row->height())).y());
    EXPECT_EQ(picker->width(), std::min(picker->sizeHint().width(), row->width())) << "natural while it fits";
}

// Covers the time between choosing a range and its first sample. The mask is shown in full but is
// not in the recipe, so its controls are off, its headings still fold, and finishing without a
// sample leaves no undo step.
TEST(EditorMaskingWorkspace, ANewRangeMaskStandsInTheListAsAReadyCardUntilFinished)
{
    MaskingWindow w;
    QLabel* empty = w.workspace().findChild<QLabel*>(QStringLiteral("editorMaskEmptyText"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return empty->isVisible(); }, 10000));
    const int steps = w.undo().count();
    w.chooseAddMask(MaskKind::colorRange);
    // The card, the prompt, the controls area and the panel are kept as pointers for the whole
    // test, so they must outlive the rebuilds. The rows inside them are fetched again after each
    // change.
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
    // Off because there is no stored component yet for samples to be added to; the running session
    // takes the first one by itself.
    EXPECT_FALSE(addSamples->isEnabled());
    EXPECT_FALSE(sliderRow(controls, QStringLiteral("Edge")));
    EditorSliderRow* widen = sliderRow(controls, QStringLiteral("Widen"));
    ASSERT_TRUE(widen);
    EXPECT_FALSE(widen->isEnabled());
    EXPECT_TRUE(editorPreserveDisabledControlAppearance(widen->track())) << "held off, it keeps its ordinary look";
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
    // Checked again after folding and unfolding, because the slider may be a new widget then and
    // has to come back still switched off.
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
    // Opening the panel must not switch its rows on. The heading answers clicks while the sliders
    // under it stay off.
    EXPECT_FALSE(panel.row(QStringLiteral("Contrast"))->isEnabled());
    // Range settings folded while a session waits open again for the next session.
    accessibleButton(controls, QStringLiteral("Collapse range settings"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(controls, QStringLiteral("Expand range settings")) != nullptr; }, 10000));
    const auto finish = [&] { prompt.findChild<QPushButton*>(QStringLiteral("editorRangeSamplingFinish"))->click(); };
    finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card->isVisible() && empty->isVisible(); }, 10000));
    // A second session of the same kind in the same window: the group must start open although the
    // last one was closed.
    w.chooseAddMask(MaskKind::colorRange);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible() && label(controls, QStringLiteral("READY TO SAMPLE")) != nullptr; }, 10000));
    EXPECT_TRUE(accessibleButton(controls, QStringLiteral("Collapse range settings")));
    EXPECT_FALSE(accessibleButton(controls, QStringLiteral("Expand range settings")));
    EXPECT_TRUE(sliderRow(controls, QStringLiteral("Widen")));
    finish();
    EXPECT_FALSE(w.model().rangeSession().session());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card->isVisible() && empty->isVisible(); }, 10000));
    // Two sessions were opened and finished without a sample, so the stack must be as long as at
    // the start.
    EXPECT_EQ(w.undo().count(), steps);  // nothing sampled, nothing made

    // A tone component joining a gradient in Intersect: the list stays, the prompt names the mode.
    w.chooseAddMask(MaskKind::linearGradient);
    // Starts the component from the layer's own menu, so the mode comes from the menu entry and
    // not from the draft in the combine panel.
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
    // The heading takes the layer's stored name in capitals, so while a component is being added
    // the panel still belongs to the existing gradient and not to the pending range.
    EXPECT_EQ(title->text(), QString::fromStdString(w.layer(0).name).toUpper() + QStringLiteral(" ADJUSTMENTS"));
    // Looks at the visible remove buttons under the controls. Hidden ones are passed over, as they
    // may belong to controls that are not shown now.
    for (QToolButton* remove : controls.findChildren<QToolButton*>()) {
        if (remove->isVisible() && remove->accessibleName() == "Remove this mask component") {
            EXPECT_FALSE(remove->isEnabled());
        }
    }
    EXPECT_TRUE(w.workspace().maskListScroll()->isVisible());
}

// The notice depends on two things, a finished analysis without a subject and a mask that needs
// one. The gradient first supplies the analysis without the need, then the background mask adds
// the need.
TEST(EditorMaskingWorkspace, ASubjectMaskWithNoSubjectSaysSoOnceSegmentationStops)
{
    MaskingWindow w;
    // Replaces the analysis with one that answers at once. The mask has the proxy's size and is
    // zero in every pixel, which means no subject, and the future is ready when returned, so no
    // model is involved.
    w.model().segmentation().setSubjectAnalysis([](editing::ImageHandle proxy) {
        std::promise<EditorSubjectAnalysisResult> done;
        done.set_value({maskImageOf(std::vector<uint8_t>(size_t(proxy->width() * proxy->height()), 0), proxy->width(), proxy->height()), {}});
        return done.get_future();
    });
    QLabel* notice = w.workspace().segmentationNotice();
    w.chooseAddMask(MaskKind::linearGradient);
    // The notice must be absent after the analysis has ended. Checked earlier, it could be absent
    // merely because the work was still going on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model().segmentation().isRunning(); }, 30000));
    EXPECT_FALSE(notice->isVisible());  // no subject or background component
    w.chooseAddMask(MaskKind::background);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisible(); }, 30000));
    EXPECT_FALSE(w.model().segmentation().isRunning());
    EXPECT_EQ(notice->text(), QStringLiteral("No subject was found in this image — Subject and Background masks are inactive here."));
}

TEST(EditorMaskingWorkspace, AddMaskSubjectWithoutTheInstanceModelSaysWhichFileGoesWhere)
{
    testing::TempDir empty;  // a models folder without ForegroundInstanceSegmentation.onnx
    // Answers with an optional that holds an empty list, which is not the same as an empty
    // optional. The folder and this service are declared before the window, so they are destroyed
    // after it.
    editing::SegmentationService instances(empty.path(), [](const editing::FloatImage&, std::string&) {
        return std::optional(std::vector<editing::StoredRect>{});
    });
    MaskingWindow w(&instances);
    w.chooseAddMask(MaskKind::subject);
    // The expected sentence is built from the temporary folder's path, so it fails unless the
    // message names the very folder the service was given.
    const QString sentence = QStringLiteral("Subject and Background masks need the foreground-instance model: put "
                                            "ForegroundInstanceSegmentation.onnx in ") +
                             QString::fromStdString(empty.path().string()) + QStringLiteral(" and open the photo again.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return label(w.workspace(), sentence) != nullptr; }, 30000))
        << "the mask's controls say why it is inactive";
}

// The layout of a mask depends on its number of components. With one there is nothing to remove or
// group; with two each gets a remove button, and those after the first go into a group that folds.
TEST(EditorMaskingWorkspace, TheMasterComponentStandsAloneAndTheRestFoldIntoCombinedComponents)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    EditorMaskingWorkspace& ws = w.workspace();
    // Collected anew on each call, because adding or removing a component rebuilds the controls
    // and an earlier list would point at old buttons.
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
    // Two buttons for two components, so the master can be removed as well. The first in the list
    // belongs to the master, which its different tooltip confirms.
    ASSERT_EQ(removeButtons().size(), 2);
    EXPECT_EQ(removeButtons()[0]->toolTip(),
              QStringLiteral("Remove this component from the mask — the next component becomes the master (Ctrl+Z restores it)"));
    EXPECT_EQ(removeButtons()[1]->toolTip(), QStringLiteral("Remove this component from the mask (Ctrl+Z restores it)"));
    for (QToolButton* remove : removeButtons()) {
        const std::optional<EditorButtonStyle> style = editorButtonStyle(remove);
        EXPECT_TRUE(style && std::holds_alternative<EditorHoverIconButtonStyle>(*style));
    }
    // Folding a component, then the whole group.
    accessibleButton(ws, QStringLiteral("Collapse Brush settings"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(ws, QStringLiteral("Expand Brush settings")) != nullptr; }, 10000));
    EXPECT_EQ(accessibleButton(ws, QStringLiteral("Expand Brush settings"))->toolTip(), QStringLiteral("Show this component's controls"));
    accessibleButton(ws, QStringLiteral("Collapse combined components"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(ws, QStringLiteral("Expand combined components")) != nullptr; }, 10000));
    // With the group folded the brush's own heading is gone too, and not just its controls.
    EXPECT_FALSE(accessibleButton(ws, QStringLiteral("Expand Brush settings")));
    EXPECT_EQ(accessibleButton(ws, QStringLiteral("Expand combined components"))->toolTip(),
              QStringLiteral("Show the combined components controls"));
    accessibleButton(ws, QStringLiteral("Expand combined components"))->click();
    // The brush was folded before the group, and it comes back folded. Opening the group must not
    // reset the state of the components in it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(ws, QStringLiteral("Expand Brush settings")) != nullptr; }, 10000));

    // Removing the master makes the next one the master: alone again.
    removeButtons()[0]->click();
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Remove Mask Component"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !accessibleButton(ws, QStringLiteral("Collapse combined components")); }, 10000));
    EXPECT_TRUE(removeButtons().isEmpty());
    EXPECT_EQ(w.layer(0).components.front().kind, MaskKind::brush);
}

// Whether the hover tint shows once the pointer comes over the widget.
bool tintsUnderThePointer(QWidget& widget)
{
    QEvent leave(QEvent::Leave);  // forgets where the pointer stood when the widget was shown
    QCoreApplication::sendEvent(&widget, &leave);
    // The event takes the position in the widget, in the window and on the screen. sendEvent
    // delivers at once, so the tint can be read right after it without running the event loop.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget.mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(&widget, &enter);
    return editorHoverTintShown(&widget);
}

QColor textColour(const QWidget& widget)
{
    // Asks the widget which palette role it paints its text with. Labels and buttons use different
    // roles, so one fixed role would read the wrong colour for some of them.
    return widget.palette().color(widget.foregroundRole());
}

// Looks at the fonts and colours of the scene selector in its three states: partly ticked, unable
// to run, and with nothing ticked.
TEST(EditorMaskingWorkspace, TheSceneSelectorIsInCaption2WithAnAccentAllUnderTheTint)
{
    MaskingWindow w;
    // The workspace's own text is caption (11 × s); caption 2 is 10 × s.
    const auto caption2 = [&] { return w.workspace().font().pointSizeF() * 10 / 11; };
    editing::MaskComponent water(MaskKind::water);
    // Two of the three classes are ticked, since the All button is shown only while something is
    // left to select. The box for the third class must be there as well, unticked.
    water.semanticClassTokens = {"sea", "river"};
    w.install(water);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(w.workspace(), QStringLiteral("All")) != nullptr; }, 10000));
    QPushButton* all = button(w.workspace(), QStringLiteral("All"));
    EXPECT_DOUBLE_EQ(all->font().pointSizeF(), caption2());
    EXPECT_EQ(textColour(*all), EditorPalette::focusBlue);
    EXPECT_TRUE(tintsUnderThePointer(*all));
    EXPECT_EQ(all->contentsMargins(), QMargins(3, 1, 3, 1));
    QLabel* includes = label(w.workspace(), QStringLiteral("Includes"));
    ASSERT_TRUE(includes);
    EXPECT_DOUBLE_EQ(includes->font().pointSizeF(), caption2());
    EXPECT_EQ(textColour(*includes), EditorPalette::gray136);
    for (const char* name : {"Sea", "River", "Other water"}) {
        QCheckBox* box = checkBox(w.workspace(), QString::fromUtf8(name));
        ASSERT_TRUE(box) << name;
        EXPECT_DOUBLE_EQ(box->font().pointSizeF(), caption2()) << name;
    }
    // Ticked classes whose segmentation could not run: the reason, in amber.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model().segmentation().outcome(w.layer(0).components[0]).has_value(); }, 60000));
    // The amber line is examined only where segmentation gives a reason. Elsewhere the rest of the
    // test goes on without it.
    if (w.masks().segmentationUnavailableMessage(w.layer(0).components[0])) {
        const auto reason = [&] {
            return visibleChild<QLabel>(w.workspace(), [](const QLabel& l) { return l.objectName() == "editorSceneUnavailable"; });
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return reason() != nullptr; }, 10000));
        EXPECT_DOUBLE_EQ(reason()->font().pointSizeF(), caption2());
        EXPECT_EQ(textColour(*reason()), EditorPalette::amber);
    }

    // With no class left the mask selects nothing, and the selector says so in the ordinary grey.
    // Amber is for a mask that cannot work, not for one that is merely empty.
    water.semanticClassTokens.clear();
    w.install(water);
    const QString nothing = QStringLiteral("Nothing selected — tick at least one to make this mask do anything.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(w.workspace(), nothing) != nullptr; }, 10000));
    EXPECT_DOUBLE_EQ(label(w.workspace(), nothing)->font().pointSizeF(), caption2());
    EXPECT_EQ(textColour(*label(w.workspace(), nothing)), EditorPalette::gray136);
}

TEST(EditorMaskingWorkspace, AStoredPersonThatCannotBeFollowedSaysSoInAmberUnderATwoLineSummary)
{
    testing::TempDir empty;  // no person-instance model: the stored person cannot be found again
    editing::SegmentationService instances(empty.path(), [](const editing::FloatImage&, std::string&) {
        return std::optional(std::vector<editing::StoredRect>{});
    });
    MaskingWindow w(&instances);
    // The stored component carries a kind and nothing that leads back to a particular person, so
    // there is no choice that could be carried out again.
    w.install(editing::MaskComponent(MaskKind::person));
    const auto status = [&] {
        return visibleChild<QLabel>(w.workspace(), [](const QLabel& l) { return l.objectName() == "editorSemanticReplayStatus"; });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() != nullptr; }, 30000));
    EXPECT_EQ(textColour(*status()), EditorPalette::amber);
    EXPECT_DOUBLE_EQ(status()->font().pointSizeF(), w.workspace().font().pointSizeF()) << "caption, as the workspace's text";
    auto* summary =
        visibleChild<LineLimitedLabel>(w.workspace(), [](const LineLimitedLabel& l) { return l.objectName() == "editorSemanticSummary"; });
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->maxLines(), 2);
    // Compared with the model's own summary instead of a fixed sentence, so the label must show
    // what the model says, whatever the wording.
    EXPECT_EQ(summary->text(), w.model().semanticInstances().componentSummary(w.layer(0).components[0]));
    EXPECT_DOUBLE_EQ(summary->font().pointSizeF(), w.workspace().font().pointSizeF() * 10 / 11);
    EXPECT_EQ(textColour(*summary), EditorPalette::gray136);
}

TEST(EditorMaskingWorkspace, InvertReadsWhetherItIsOnInLabelGreyUnderTheTint)
{
    MaskingWindow w;
    editing::MaskComponent radial(MaskKind::radialGradient);
    radial.inverted = true;
    w.install(radial);
    const auto invert = [&] { return checkBox(w.workspace(), QStringLiteral("Invert")); };
    // True when the box, its tick and everything it reports to assistive technology agree at the
    // same moment. A missing box gives false instead of failing, so the lambda can be polled while
    // the controls are rebuilt.
    const auto reads = [&](const QString& value, bool checked) {
        QCheckBox* box = invert();
        if (!box || box->isChecked() != checked)
            return false;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        return accessible && accessible->role() == QAccessible::CheckBox && accessible->state().checked == checked &&
               accessible->text(QAccessible::Name) == QStringLiteral("Invert this component") &&
               accessible->text(QAccessible::Value) == value;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads(QStringLiteral("Inverted"), true); }, 10000));
    EXPECT_EQ(textColour(*invert()), EditorPalette::gray181);
    EXPECT_TRUE(tintsUnderThePointer(*invert()));
    EXPECT_EQ(invert()->contentsMargins(), QMargins(3, 1, 3, 1));

    invert()->click();
    // The recipe changes within the click and is checked at once, while the control's spoken value
    // follows later and is waited for.
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Invert Mask Component"));
    EXPECT_FALSE(w.layer(0).components[0].inverted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reads(QStringLiteral("Not inverted"), false); }, 10000));
    // Undoing goes through the stack and not through the box, so the tick coming back shows that
    // the control follows the recipe and keeps no state of its own.
    w.undo().undo();
    EXPECT_TRUE(w.layer(0).components[0].inverted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reads(QStringLiteral("Inverted"), true); }, 10000));
}

}  // namespace
}  // namespace ovelmere
