/*
 * Exercises the masking workspace as a whole: the Add Mask menu, the layer list with its rows and
 * menus, flattening and its prompt, groups, and scrolling. The tests trigger menu actions, buttons
 * and key presses, then compare the recipe, the name of the latest undo step, and the widgets that
 * should follow. Where a test needs a state the menus do not lead to directly, such as an empty
 * layer or two layers with one identity, it edits a copy of the recipe and sets it on the model.
 * Row controls are mostly found by accessible name, which also states what a click will do, so the
 * name changes with the state.
 */
#include "app/editor/masks/EditorMaskingWorkspace.h"

#include <filesystem>

#include <QAccessible>
#include <QBoxLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFontInfo>
#include <QImage>
#include <QPixmap>
#include <QFrame>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/inspector/EditorHistogramSection.h"
#include "app/editor/inspector/EditorInspector.h"
#include "app/editor/inspector/EditorToolButtonRow.h"
#include "app/editor/masks/EditorMaskAdjustmentPanel.h"
#include "app/editor/masks/EditorMaskingWorkspaceSupport.h"
#include "app/editor/masks/tests/EditorMaskingWorkspaceFixture.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using editing::MaskKind;
using editing::MaskLayer;
using namespace testing::maskingworkspace;

// A visibility button's icon as drawn, at its icon size; empty without an icon.
QImage iconImage(const QToolButton& button)
{
    // The null check gives an empty image instead of a blank one, so a test can tell a missing
    // icon from a drawn one with isNull().
    return button.icon().isNull() ? QImage() : button.icon().pixmap(button.iconSize()).toImage();
}

// Checks the menu entry by entry, then follows the undo stack and the layer order through adding
// and duplicating, and finally closes the tool with "Done".
TEST(EditorMaskingWorkspace, AddMaskListsEveryKindAndAddsOneNamedStep)
{
    MaskingWindow w;
    // Asserted first, because the fixture's workspace() dereferences this pointer in each later
    // use.
    ASSERT_NE(w.controller->contentView()->maskingWorkspace(), nullptr);
    // The workspace takes the place of the adjustment sections; the histogram and the tool row stay.
    EditorInspector* inspector = w.controller->contentView()->inspector();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.workspace().isVisible(); }, 10000));
    EXPECT_TRUE(inspector->isVisible());
    EXPECT_TRUE(inspector->findChild<EditorHistogramSection*>()->isVisible());
    EXPECT_TRUE(inspector->findChild<EditorToolButtonRow*>()->isVisible());
    // The inspector itself stays visible; only its scroll area with the adjustment sections is
    // hidden. The same widget is checked again at the end, when it has to come back.
    EXPECT_FALSE(inspector->findChild<QScrollArea*>(QStringLiteral("editorInspectorScroll"))->isVisible());
    QStringList titles;
    for (QAction* action : w.workspace().addMaskButton()->menu()->actions())
        titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
    // Separators are recorded as a dash, so the comparison covers the grouping as well as the
    // order of the entries.
    EXPECT_EQ(titles, (QStringList{"Subject", "Background", "Sky", "Select People…", "Select Object…", "Land", "Water", "Vegetation",
                                   "Built Environment", "—", "Brush", "Linear Gradient", "Radial Gradient", "Luminance Range",
                                   "Color Range"}));
    // Each entry's tooltip says what its kind selects; the scene regions are named in theirs.
    QMenu* menu = w.workspace().addMaskButton()->menu();
    // Looks entries up by the raw value of the kind, which can differ from the title: "buildings"
    // is the entry titled "Built Environment".
    const auto help = [&](const char* raw) {
        return menu->findChild<QAction*>(QStringLiteral("maskKind-") + QString::fromLatin1(raw))->toolTip();
    };
    EXPECT_EQ(help("sky"), "Select the sky");
    EXPECT_EQ(help("radialGradient"), "Fade the effect out from an oval — drag the center to move it, the outer dots to resize");
    EXPECT_EQ(help("buildings"), "Add a Built Environment component to this mask");
    for (QAction* action : menu->actions())
        EXPECT_TRUE(action->isSeparator() || !action->toolTip().isEmpty()) << action->text().toStdString();
    // The button carries its plus beside the text, in the label's colour.
    QToolButton* addMask = w.workspace().addMaskButton();
    EXPECT_FALSE(addMask->icon().isNull());
    EXPECT_EQ(addMask->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_TRUE(addMask->property(kEditorIconFollowsLabel).toBool());
    const EditorButtonMetrics metrics =
        editorButtonMetrics(EditorDarkRestActionButtonStyle{.prominent = true}, editorTextScale(addMask));
    // With a label 70 wide, an icon of 12 and a padding of 8 at either side, the bound is 70 + 12
    // + 4 + 16 - 1 = 101. A smaller minimum would let the layout squeeze the button until its text
    // is cut.
    EXPECT_GE(addMask->minimumWidth(), QFontMetrics(addMask->font()).horizontalAdvance(addMask->text()) +
                                           addMask->iconSize().width() + 4 + 2 * metrics.paddingH - 1)
        << "room for the plus, the whole label and the padding";
    // Opening the tool or the photo may already have left steps on the stack, so the test compares
    // against the count at this point and not against zero.
    const int before = w.undo().count();
    w.chooseAddMask(MaskKind::sky);
    EXPECT_EQ(w.undo().count(), before + 1);
    EXPECT_EQ(w.lastUndo(), "Add Sky Mask");

    // Duplicating twice from the layer menu: the copies sit directly below, fresh ids.
    w.chooseAddMask(MaskKind::radialGradient);
    // Both calls duplicate layer 0, and a copy goes in directly after its source. The first copy
    // lands at 1 as "Sky Copy"; the second takes place 1 as "Sky Copy 2" and pushes the first to
    // 2, ahead of the radial gradient at 3.
    w.layerAction(0, QStringLiteral("Duplicate"))->trigger();
    w.layerAction(0, QStringLiteral("Duplicate"))->trigger();
    ASSERT_EQ(w.model().recipe().maskLayers.size(), 4u);
    EXPECT_EQ(w.layer(1).name, "Sky Copy 2");
    EXPECT_EQ(w.layer(2).name, "Sky Copy");
    EXPECT_EQ(w.layer(3).name, "Radial Gradient");
    EXPECT_NE(w.layer(1).id, w.layer(0).id);
    // Components need new ids as well as the layer. The mask model's calls name a component by its
    // id, so copies that shared one could not be told apart.
    EXPECT_NE(w.layer(1).components[0].id, w.layer(0).components[0].id);
    EXPECT_NE(w.layer(2).components[0].id, w.layer(1).components[0].id);

    // "Done" closes the workspace; the full inspector returns.
    QTest::mouseClick(w.workspace().doneButton(), Qt::LeftButton);
    EXPECT_FALSE(w.model().activeTool());
    EXPECT_EQ(w.controller->contentView()->maskingWorkspace(), nullptr);
    EXPECT_TRUE(w.controller->contentView()->inspector()->isVisible());
    EXPECT_TRUE(inspector->findChild<QScrollArea*>(QStringLiteral("editorInspectorScroll"))->isVisible());
}

// Takes one mask through flattening, its frozen display and unflattening, then a second mask
// through a flattening that is refused. The layer's flattenedMaskKey is what tells the two
// outcomes apart.
TEST(EditorMaskingWorkspace, FlatteningFromTheLayerMenuStoresTheBakeAndNamesFailures)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    w.masks().addMaskComponent(MaskKind::linearGradient, editing::MaskCombineMode::add, w.layer(0).id);
    // A linear gradient is placed by two points, here from near the top of the picture to near the
    // bottom. Both calls belong together, the first to start the placement and the second to
    // finish it.
    w.masks().beginLinearPlacement(0.5, 0.1);
    w.masks().completeLinearPlacement(0.5, 0.9);
    w.masks().addMaskComponent(MaskKind::brush, editing::MaskCombineMode::subtract, w.layer(0).id);
    // A single dab in the middle of the picture gives the subtracting brush something to take
    // away, and makes it the third component counted below.
    w.masks().commitBrushStroke({{0.5, 0.5}}, 0.05);
    ASSERT_EQ(w.layer(0).components.size(), 3u);

    w.layerAction(0, QStringLiteral("Flatten Combination"))->trigger();
    // The bake is made asynchronously after the menu action has returned. The key may only be read
    // once this wait is over.
    QCoro::waitFor(w.masks().waitForFlatten());
    ASSERT_TRUE(w.layer(0).flattenedMaskKey);
    // The key doubles as the file name: a key "abc" is stored as data/EditorMaskBakes/abc.png
    // below the test's own directory.
    const fs::path bake = w.fixture.dir.path() / "data" / "EditorMaskBakes" / (*w.layer(0).flattenedMaskKey + ".png");
    EXPECT_TRUE(fs::exists(bake));
    EXPECT_EQ(w.lastUndo(), "Flatten Combination");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(w.workspace().findChild<QLabel*>(QStringLiteral("editorMaskFrozenSummary")) != nullptr); }, 60000));
    // The components are listed in their order in the layer, and the text does not say how each is
    // combined: the brush subtracts but is named like the others.
    EXPECT_EQ(w.workspace().findChild<QLabel*>(QStringLiteral("editorMaskFrozenSummary"))->text(),
              "3 components · Radial Gradient → Linear Gradient → Brush");
    {
        // A widget takes on its style when it is polished, which can be as late as its first
        // showing. ensurePolished() forces that, so the palette read is the final one.
        const auto textColour = [](QWidget& widget) {
            widget.ensurePolished();
            return widget.palette().color(widget.foregroundRole());
        };
        // The lock apart in secondary grey, the title in label grey.
        auto* lock = w.workspace().findChild<QLabel*>(QStringLiteral("editorMaskFrozenSymbol"));
        auto* title = w.workspace().findChild<QLabel*>(QStringLiteral("editorMaskFrozenTitle"));
        ASSERT_TRUE(lock && title);
        EXPECT_EQ(title->text(), QStringLiteral("Flattened"));
        // The lock is drawn, not a font's glyph: every pixel it covers is the secondary grey.
        const QImage symbol = lock->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(symbol.isNull());
        // Only fully opaque pixels are counted and compared. Pixels on smoothed edges are partly
        // transparent and are left out.
        int covered = 0;
        for (int y = 0; y < symbol.height(); ++y)
            for (int x = 0; x < symbol.width(); ++x)
                if (const QColor pixel = symbol.pixelColor(x, y); pixel.alpha() == 255) {
                    ++covered;
                    EXPECT_EQ(pixel.rgb(), EditorPalette::gray136.rgb()) << x << "," << y;
                }
        // The loop above passes when no pixel is covered at all, so the count is checked too.
        // Demanding more than one row's worth rules out a stray line.
        EXPECT_GT(covered, symbol.width()) << "the square is drawn";
        // The padlock's body fills the middle of the square's lower half, which the outline leaves empty.
        const int middle = symbol.width() / 2;
        // The positions are percentages of the size in whole numbers. In a symbol 16 wide and high
        // the first is (8, 9), which must be opaque, and the second is (3, 6), which must be
        // clear.
        EXPECT_EQ(symbol.pixelColor(middle, symbol.height() * 62 / 100).alpha(), 255) << "the padlock is drawn";
        EXPECT_EQ(symbol.pixelColor(symbol.width() * 22 / 100, symbol.height() * 40 / 100).alpha(), 0)
            << "the padlock stands inside the square, apart from its edge";
        // One unit of tolerance, because the label's height is a whole number and the font's
        // height need not be.
        EXPECT_NEAR(lock->height(), QFontMetricsF(title->font()).height(), 1.0) << "at the caption's height";
        EXPECT_EQ(textColour(*title), EditorPalette::gray181);
        // However narrow, the summary takes two lines at most.
        QLabel* summary = w.workspace().findChild<QLabel*>(QStringLiteral("editorMaskFrozenSummary"));
        const QFontMetrics metrics(summary->font());
        // The width given is that of a single word, at which the full summary would wrap onto
        // several lines. The label has to limit the height it asks for to two lines.
        EXPECT_LE(summary->heightForWidth(metrics.horizontalAdvance(QStringLiteral("Gradient"))), 2 * metrics.lineSpacing());
        // The combine panel reads as one group.
        auto* combine = w.workspace().findChild<QFrame*>(QStringLiteral("editorMaskCombine"));
        ASSERT_TRUE(combine);
        // Asks the accessibility layer and not the widget, since the grouping role and the name
        // are what a screen reader receives.
        QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(combine);
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->role(), QAccessible::Grouping);
        EXPECT_EQ(panel->text(QAccessible::Name), QStringLiteral("Combine — edit this mask"));
        // Being one group must not swallow the controls inside it, so the panel still has to
        // report its children.
        EXPECT_GT(panel->childCount(), 1) << "its controls stay separate elements";
    }

    QPushButton* unflatten = w.workspace().findChild<QPushButton*>(QStringLiteral("editorMaskUnflatten"));
    EXPECT_EQ(unflatten->toolTip(), QStringLiteral("Bring the frozen components back to life, exactly as they were"));
    // No wait follows: the undo step is named and the key is gone as soon as the click returns.
    unflatten->click();
    EXPECT_EQ(w.lastUndo(), "Unflatten Combination");
    EXPECT_FALSE(w.layer(0).flattenedMaskKey);

    // A combination that selects nothing is refused with its reason.
    w.chooseAddMask(MaskKind::radialGradient);
    const editing::Uuid empty = w.layer(1).id;
    // Builds a mask that selects nothing. The first oval is inverted, so it selects what lies
    // outside it, and it gets a narrow feather and wide radii. The second oval is intersected with
    // it, and the two have no area in common.
    w.masks().setMaskComponentInverted(true, empty, w.layer(1).components[0].id);
    w.masks().setComponentFeather(0.02, empty, w.layer(1).components[0].id);
    w.masks().setRadialRadiusX(1.5, 0.5, 1, empty, w.layer(1).components[0].id);
    w.masks().setRadialRadiusY(0.5, 1.5, 1, empty, w.layer(1).components[0].id);
    w.masks().addMaskComponent(MaskKind::radialGradient, editing::MaskCombineMode::intersect, empty);
    w.layerAction(1, QStringLiteral("Flatten Combination"))->trigger();
    QCoro::waitFor(w.masks().waitForFlatten());
    // The refusal is found while the flattening runs, and the notice label follows later through
    // the event loop. The layer must come out of it without a key.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (w.workspace().noticeLabel()->text()) == (QStringLiteral("This mask selects nothing at the moment, so there is nothing to flatten.")); }, 60000));
    EXPECT_EQ(w.workspace().noticeLabel()->text(), QStringLiteral("This mask selects nothing at the moment, so there is nothing to flatten."));
    EXPECT_FALSE(w.layer(1).flattenedMaskKey);
    // Dismissed, the failure goes.
    QToolButton* dismiss = w.workspace().findChild<QToolButton*>(QStringLiteral("editorMaskDismissNotice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dismiss->isVisible(); }, 10000));
    // editorButtonStyle() may give nothing, so the value is checked before std::holds_alternative
    // looks at the kind of style.
    const std::optional<EditorButtonStyle> dismissStyle = editorButtonStyle(dismiss);
    EXPECT_TRUE(dismissStyle && std::holds_alternative<EditorHoverIconButtonStyle>(*dismissStyle));
    dismiss->click();
    // The model forgets the failure within the click, while the label is allowed to disappear a
    // little later.
    EXPECT_FALSE(w.masks().flattenFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.workspace().noticeLabel()->isVisible(); }, 10000));
}

// Uses one prompt for two jobs, naming a group and renaming a layer, and checks that text from one
// opening does not carry over into the next.
TEST(EditorMaskingWorkspace, TheFlattenPromptProposesTheNextFreeCombinedName)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    // Occupies the name the prompt would otherwise propose. With "Combined Mask" taken, the next
    // free one is "Combined Mask 2".
    w.masks().renameMaskLayer(w.layer(0).id, QStringLiteral("Combined Mask"));
    w.chooseAddMask(MaskKind::radialGradient);
    w.masks().selectMaskLayer(w.layer(0).id, false);
    w.masks().selectMaskLayer(w.layer(1).id, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(w.workspace().flattenSelectedButton()->isVisible()); }, 60000));
    ASSERT_TRUE(w.workspace().flattenSelectedButton()->isEnabled());
    QTest::mouseClick(w.workspace().flattenSelectedButton(), Qt::LeftButton);
    ASSERT_TRUE(w.workspace().prompt()->isVisible());
    EXPECT_EQ(w.workspace().promptField()->text(), "Combined Mask 2");
    QTest::mouseClick(w.workspace().promptConfirmButton(), Qt::LeftButton);
    // The name proposed in the field is accepted unchanged, so the group must carry exactly that
    // text.
    ASSERT_EQ(w.model().recipe().maskCompounds.size(), 1u);
    EXPECT_EQ(w.model().recipe().maskCompounds[0].name, "Combined Mask 2");
    EXPECT_EQ(w.lastUndo(), "Flatten Selected Masks");

    // Renaming: the field starts with the name; blanks cannot be confirmed; spaces are trimmed.
    w.chooseAddMask(MaskKind::sky);
    // Index 2 is the sky: flattening into a group keeps its two members in maskLayers, and the new
    // mask comes after them.
    w.layerAction(2, QStringLiteral("Rename…"))->trigger();
    ASSERT_TRUE(w.workspace().prompt()->isVisible());
    EXPECT_EQ(w.workspace().promptField()->text(), "Sky");
    // Three blanks count as no name at all, so the confirm button is disabled although the field
    // is not empty.
    w.workspace().promptField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(w.workspace().promptConfirmButton()->isEnabled());
    w.workspace().promptField()->setText(QStringLiteral(" Clouds "));
    ASSERT_TRUE(w.workspace().promptConfirmButton()->isEnabled());
    // The spaces around "Clouds" are removed on confirming, not while typing, so the button
    // already has to accept the untrimmed text.
    w.workspace().promptConfirmButton()->click();
    EXPECT_EQ(w.layer(2).name, "Clouds");
    EXPECT_EQ(w.lastUndo(), "Rename Mask");
    EXPECT_FALSE(w.workspace().prompt()->isVisible());

    // The prompt is an alert over the window; Esc cancels it without any change, and the next
    // opener shows its own text, not the cancelled one.
    const int steps = w.undo().count();
    w.layerAction(2, QStringLiteral("Rename…"))->trigger();
    // The reference is used across a cancel and a second opening, so the prompt has to be one
    // dialog that is hidden and shown again, not one created for each opening.
    QDialog& alert = *w.workspace().prompt();
    ASSERT_TRUE(alert.isVisible());
    EXPECT_TRUE(alert.isWindow());
    EXPECT_EQ(alert.windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert.windowTitle(), "Rename Mask");
    EXPECT_EQ(w.workspace().promptConfirmButton()->text(), "Rename");
    EXPECT_EQ(w.workspace().promptField()->placeholderText(), "Name");
    w.workspace().promptField()->setText(QStringLiteral("Haze"));
    // Escape goes to the text field, from where the dialog has to take it. If it travelled on to
    // the editor it could close the mask tool, which the check on activeTool below would show.
    QTest::keyClick(w.workspace().promptField(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alert.isVisible(); }, 30000));
    EXPECT_EQ(w.layer(2).name, "Clouds");
    EXPECT_EQ(w.undo().count(), steps);
    EXPECT_TRUE(w.model().activeTool() == EditorTool::mask);  // Esc left the workspace open
    w.layerAction(2, QStringLiteral("Rename…"))->trigger();
    ASSERT_TRUE(alert.isVisible());
    // The field is filled from the layer again, so the cancelled "Haze" must not be left in it.
    EXPECT_EQ(w.workspace().promptField()->text(), "Clouds");
    // Return with a blank name confirms nothing.
    w.workspace().promptField()->setText(QStringLiteral("  "));
    // Return is a second way to confirm, beside the button that is disabled for blanks, and it
    // must follow the same rule. The name and the number of undo steps both have to stay as they
    // were.
    QTest::keyClick(w.workspace().promptField(), Qt::Key_Return);
    EXPECT_EQ(w.layer(2).name, "Clouds");
    EXPECT_EQ(w.undo().count(), steps);
    // Closes the prompt in code, as a blank name cannot be confirmed.
    alert.reject();
    EXPECT_FALSE(alert.isVisible());
}

// Builds the menu for several selections and compares which entries are missing, which are present
// but disabled, and which can run. The last part repeats the question for the buttons in a row.
TEST(EditorMaskingWorkspace, TheLayerMenuOffersToFlattenNeighboursAndDisablesWhatCannotRun)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    w.chooseAddMask(MaskKind::brush);
    editing::NegativeConversionRecipe recipe = w.model().recipe();
    // Pushed straight into the recipe: a layer that has a name but no components, the case for the
    // disabled entries further down.
    recipe.maskLayers.push_back(MaskLayer("Empty"));
    w.model().setRecipe(recipe, QStringLiteral("Add Empty"));

    w.masks().selectMaskLayer(w.layer(0).id, false);
    // Layers 0 and 1 lie next to each other, so the entry is enabled. The menu takes both the
    // clicked layer and the current selection into account.
    w.masks().selectMaskLayer(w.layer(1).id, true);
    QAction* flatten = w.layerAction(0, QStringLiteral("Flatten Selected Masks…"));
    ASSERT_TRUE(flatten);
    EXPECT_TRUE(flatten->isEnabled());
    EXPECT_EQ(flatten->toolTip(), QStringLiteral("Preserve these masks and all of their adjustments, then present them as one named unit"));
    // The entry is left out altogether here, so layerAction() gives null. For selected masks that
    // cannot be flattened it is present but disabled, as the next block shows.
    EXPECT_FALSE(w.layerAction(2, QStringLiteral("Flatten Selected Masks…")));  // not part of the selection

    // Masks that are not neighbours cannot keep their order as one group.
    w.masks().selectMaskLayer(w.layer(0).id, false);
    // Layer 1 lies between the two selected ones. One group in their place would have to be
    // rendered before or after it, which could change the picture.
    w.masks().selectMaskLayer(w.layer(2).id, true);
    flatten = w.layerAction(0, QStringLiteral("Flatten Selected Masks…"));
    ASSERT_TRUE(flatten);
    EXPECT_FALSE(flatten->isEnabled());
    // The reason is itself a menu entry, disabled so that it can be read but not chosen.
    QAction* hint = w.layerAction(0, QStringLiteral("Select neighboring masks so their render order can remain exact"));
    ASSERT_TRUE(hint);
    EXPECT_FALSE(hint->isEnabled());

    // Outside the selection the menu starts with the combine submenus, its groups set apart.
    QStringList items;
    for (QAction* action : w.workspace().buildLayerMenu(w.layer(1).id, &w.workspace())->actions())
        items << (action->isSeparator() ? QStringLiteral("—") : action->text());
    // Layer 1 is outside the selection of 0 and 2, so the menu has no entry for flattening the
    // selection and the whole list can be compared.
    EXPECT_EQ(items, (QStringList{"Add to Mask With…", "Intersect Mask With…", "Exclude From Mask With…", "—", "Refine with Brush", "—",
                                  "Invert Mask", "Duplicate", "Duplicate and Invert", "—", "Flatten Combination", "—", "Rename…",
                                  "Reset Adjustments", "—", "Delete"}));
    EXPECT_EQ(w.layerAction(1, QStringLiteral("Delete"))->toolTip(), QStringLiteral("Delete this mask layer and its local adjustments"));

    // A layer without components has nothing to refine or flatten; an inverted one is ticked.
    EXPECT_FALSE(w.layerAction(2, QStringLiteral("Refine with Brush"))->isEnabled());
    EXPECT_FALSE(w.layerAction(2, QStringLiteral("Flatten Combination"))->isEnabled());
    EXPECT_TRUE(w.layerAction(0, QStringLiteral("Refine with Brush"))->isEnabled());
    EXPECT_FALSE(w.layerAction(0, QStringLiteral("Invert Mask"))->isChecked());
    // Triggering changes the model, and the next layerAction() builds another menu, so the tick
    // read there comes from the layer and not from the action that was clicked.
    w.layerAction(0, QStringLiteral("Invert Mask"))->trigger();
    EXPECT_TRUE(w.layerAction(0, QStringLiteral("Invert Mask"))->isChecked());

    // The row's own buttons: the brush needs a component; the clear button deletes the layer.
    const auto rowButton = [&](const QString& name) {
        return visibleChild<QToolButton>(w.workspace(), [&](const QToolButton& candidate) { return candidate.accessibleName() == name; });
    };
    // The row for the layer set through the recipe appears by way of the event loop. Once its
    // delete button is there, the other button of the row can be fetched too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowButton(QStringLiteral("Delete Empty")) != nullptr; }, 10000));
    QToolButton* refineEmpty = rowButton(QStringLiteral("Select Empty"));
    QToolButton* clear = rowButton(QStringLiteral("Delete Empty"));
    ASSERT_TRUE(refineEmpty);
    EXPECT_FALSE(refineEmpty->isEnabled());
    EXPECT_EQ(clear->toolTip(), QStringLiteral("Clear this mask — removes the layer and its adjustments (Ctrl+Z restores it)"));
    clear->click();
    // The clear button has to go through the same undoable step as the menu's Delete, which the
    // step's name shows.
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Delete Mask"));
    EXPECT_EQ(w.model().recipe().maskLayers.size(), 2u);
}

// Tests the height calculation by itself, without a window, since both functions are static and
// depend only on their arguments.
TEST(EditorMaskingWorkspace, TheMaskListGrowsToFiveRowsAndGivesWayToAnOpenChooser)
{
    struct Case {
        double available;
        int entries;
        double scale, allowance, height;
    };
    // A row counts 40 * scale. Three entries get 120, and ten stop at five rows, 200. With 300
    // available, ten get 92; with 250 they fall back to two rows, 80, and a single entry to its
    // one row. An available height of 0 or -1 sets no limit. An allowance of 80 leaves two rows
    // out of 350.
    for (const Case c : {Case{700, 3, 1, 0, 120}, Case{700, 10, 1, 0, 200}, Case{300, 10, 1, 0, 92}, Case{250, 10, 1, 0, 80},
                         Case{250, 1, 1, 0, 40}, Case{0, 4, 1, 0, 160}, Case{-1, 10, 1, 0, 200}, Case{350, 10, 1, 80, 80},
                         Case{500, 10, 2, 0, 160}, Case{1000, 1, 2, 0, 80}})
        EXPECT_DOUBLE_EQ(EditorMaskingWorkspace::maskListHeight(c.available, c.entries, c.scale, c.allowance), c.height)
            << c.available << " " << c.entries << " " << c.scale;
    // The allowance is the height an open chooser claims from the list. It is 0 without a chooser,
    // depends on the kind, and grows with the text scale: 360 for people becomes 720 at scale 2.
    EXPECT_EQ(EditorMaskingWorkspace::chooserHeightAllowance(std::nullopt, 1), 0);
    EXPECT_EQ(EditorMaskingWorkspace::chooserHeightAllowance(MaskKind::object, 1), 80);
    EXPECT_EQ(EditorMaskingWorkspace::chooserHeightAllowance(MaskKind::person, 1), 360);
    EXPECT_EQ(EditorMaskingWorkspace::chooserHeightAllowance(MaskKind::person, 2), 720);
}

// Watches two independent scroll bars, the mask list's and the controls', and checks that each
// moves only for its own reason.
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
    // The list's height is 200 at scale 1 and follows the text size, so the scale is read from the
    // preferences: at 1.25 the height would be 250.
    const double scale = currentTextScale(w.fixture.preferences);
    EXPECT_EQ(list.height(), qRound(200 * scale));
    // Put at the start first, so that reaching the new row needs a real movement.
    rows.setValue(0);
    w.chooseAddMask(MaskKind::linearGradient);  // the last row
    // A running scroll has an animation object below the bar. The waits demand that it is gone as
    // well as that the value is right, since a value alone can be met in passing while the bar is
    // still moving.
    const auto scrolling = [](QScrollBar& bar) { return !bar.findChildren<QVariantAnimation*>().isEmpty(); };
    // The row added last cannot reach the top of the view, because too few rows follow it. The
    // list goes as far as it can, to its maximum.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scrolling(rows) && rows.value() == rows.maximum(); }, 10000));

    // Selecting a mask by its row brings the controls' top back; the list stays where it is.
    QScrollBar& controls = *w.workspace().controlsScroll()->verticalScrollBar();
    // Opening a panel makes the controls taller than their view. Without that there would be
    // nothing to scroll and the check for 0 would mean nothing.
    accessibleButton(*w.workspace().adjustmentPanel(), QStringLiteral("Expand tone"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controls.maximum() > 0; }, 10000));
    controls.setValue(controls.maximum());
    // The value 1 is away from the start, so a reveal that also scrolled the list back to the top
    // would show in the last check.
    rows.setValue(1);
    w.masks().selectMaskLayerWithReveal(w.layer(0).id, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scrolling(controls) && controls.value() == 0; }, 10000));
    EXPECT_EQ(rows.value(), 1);
}

// Goes through the states that compete for the detail area: several masks selected, a range mask
// waiting for a sample, and a flattened group. Each part checks what appears and also what has to
// make way for it.
TEST(EditorMaskingWorkspace, AMultiSelectionOffersToFlattenNeighboursAndAGroupHasItsPanel)
{
    MaskingWindow w;
    for (int i = 0; i < 3; ++i)
        w.chooseAddMask(MaskKind::radialGradient);
    // Gives one of three masks of the same kind its own name, so the order of the group's members
    // can be recognised later.
    w.masks().renameMaskLayer(w.layer(1).id, QStringLiteral("Middle"));
    EditorMaskingWorkspace& ws = w.workspace();
    // Not neighbours: the count, the amber hint, no button.
    w.masks().selectMaskLayer(w.layer(0).id, false);
    // Layers 0 and 2 with layer 1 between them: still a selection of two, but one that cannot be
    // flattened.
    w.masks().selectMaskLayer(w.layer(2).id, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(ws, QStringLiteral("2 MASKS SELECTED")) != nullptr; }, 10000));
    EXPECT_TRUE(label(ws, QStringLiteral("Select neighboring masks so their render order can remain exact.")));
    EXPECT_FALSE(ws.flattenSelectedButton()->isVisible());
    EXPECT_FALSE(ws.overlayToggle()->isVisible());  // the overlay options belong to one mask
    EXPECT_FALSE(ws.clearAllButton()->isVisible()) << "nor does Clear All Masks stand in a multi-selection";
    EXPECT_TRUE(label(ws, QStringLiteral("Shift-click another row to include it, or click a row normally to return to one mask.")));
    // A new range mask waiting for its first sample takes the detail before the multi-selection.
    w.chooseAddMask(MaskKind::luminanceRange);
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(ws, QStringLiteral("LUMINANCE RANGE — READY TO SAMPLE")) != nullptr; }, 10000));
    // Found by object name and then asked for its visibility, because the finders for visible
    // widgets would give null for a panel that exists but is hidden.
    EXPECT_FALSE(ws.findChild<QWidget*>(QStringLiteral("editorMaskMultiSelection"))->isVisible());
    EXPECT_TRUE(ws.clearAllButton()->isVisible()) << "beside the new mask, whatever else is selected";
    // Ending the session frees the detail area again; otherwise the waiting range mask would keep
    // its place before the selection made next.
    w.model().rangeSession().endRangeMaskSession();
    // Neighbours: the button, named with the count.
    w.masks().selectMaskLayer(w.layer(1).id, false);
    w.masks().selectMaskLayer(w.layer(2).id, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ws.flattenSelectedButton()->isVisible(); }, 10000));
    EXPECT_EQ(ws.flattenSelectedButton()->accessibleName(), QStringLiteral("Flatten 2 selected masks"));
    // The hint and the button exclude each other: the hint is gone now that the selected masks are
    // neighbours.
    EXPECT_FALSE(label(ws, QStringLiteral("Select neighboring masks so their render order can remain exact.")));
    // The first click opens the prompt and the second accepts the name it proposes. No mask is
    // called "Combined Mask" here, so the group gets that name without a number.
    ws.flattenSelectedButton()->click();
    ws.promptConfirmButton()->click();
    ASSERT_EQ(w.model().recipe().maskCompounds.size(), 1u);

    // The group's panel: its name, count, members in recipe order, and its four actions.
    w.masks().selectMaskCompound(w.model().recipe().maskCompounds[0].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(ws, QStringLiteral("COMBINED MASK")) != nullptr; }, 10000));
    EXPECT_FALSE(ws.findChild<QWidget*>(QStringLiteral("editorMaskMultiSelection"))->isVisible());
    EXPECT_FALSE(ws.clearAllButton()->isVisible()) << "or in a group's panel";
    EXPECT_TRUE(label(ws, QStringLiteral("2 MASKS")));
    QStringList members;
    QFrame* memberList = ws.findChild<QFrame*>(QStringLiteral("editorMaskGroupMembers"));
    // The names are read from the accessible text, which adds the member's visibility. "Middle" is
    // layer 1 and comes first, ahead of the radial gradient at layer 2.
    for (QLabel* row : memberList->findChildren<QLabel*>(QStringLiteral("editorMaskGroupMember"))) {
        members << row->accessibleName();
        EXPECT_EQ(row->palette().color(QPalette::WindowText), EditorPalette::gray181);
    }
    EXPECT_EQ(members, (QStringList{"Middle, enabled", "Radial Gradient, enabled"}));
    // Each name follows its visibility mark, in the dimmer secondary grey.
    const QList<QLabel*> marks = memberList->findChildren<QLabel*>(QStringLiteral("editorMaskGroupMemberMark"));
    // The size is asserted before marks.front() is used, which needs a list that is not empty.
    ASSERT_EQ(marks.size(), 2);
    // Both members are shown: the same open eye, drawn in the secondary grey when the theme has none.
    for (QLabel* mark : marks) {
        EXPECT_TRUE(mark->text().isEmpty());
        ASSERT_FALSE(mark->pixmap().isNull());
        // Comparing with the first mark shows that members in the same state get the same picture,
        // whatever the theme's icon looks like.
        EXPECT_EQ(mark->pixmap().toImage(), marks.front()->pixmap().toImage());
        EXPECT_EQ(mark->palette().color(QPalette::WindowText), EditorPalette::gray136);
    }
    const QImage openEye = marks.front()->pixmap().toImage();
    // The icon for comparison takes its size, colour and pixel ratio from the mark, which leaves
    // the visibility flag as the argument that is meant to make the difference.
    const int side = openEye.height();
    EXPECT_NE(maskingworkspace::visibilityIcon(false, side, EditorPalette::gray136, marks.front()->devicePixelRatioF())
                  .pixmap(QSize(side, side))
                  .toImage(),
              openEye)
        << "a hidden member's eye is struck through";
    for (const char* action : {"Hide Group", "Rename…", "Unflatten", "Delete"})
        EXPECT_TRUE(button(ws, QString::fromUtf8(action))) << action;
    EXPECT_EQ(button(ws, QStringLiteral("Unflatten"))->toolTip(), QStringLiteral("Restore every member to its own row without changing the picture"));
    // The header's group mark is left to the name; the actions sit in one row while it fits the
    // panel's width, and in a column once the panel is narrowed.
    auto* mark = ws.findChild<QLabel*>(QStringLiteral("editorMaskGroupMark"));
    ASSERT_TRUE(mark);
    // The mark is a picture beside the name, so it is hidden from accessibility and a screen
    // reader does not stop at it.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(mark)->state().invisible);
    auto* actions = ws.findChild<QWidget*>(QStringLiteral("editorMaskGroupActions"));
    ASSERT_TRUE(actions);
    auto* arrangement = qobject_cast<QBoxLayout*>(actions->layout());
    ASSERT_TRUE(arrangement);
    // The widget is resized directly instead of narrowing the whole window. resize() delivers its
    // event to a visible widget at once, so the new direction can be read on the next line.
    actions->resize(2000, actions->height());
    EXPECT_EQ(arrangement->direction(), QBoxLayout::LeftToRight);
    actions->resize(60, actions->height());
    EXPECT_EQ(arrangement->direction(), QBoxLayout::TopToBottom);
    // Searches again at each use, because the accessible name switches between Hide and Show with
    // the group's state.
    const auto groupEye = [&](const char* name) {
        return visibleChild<QToolButton>(ws, [&](const QToolButton& b) { return b.accessibleName() == QString::fromUtf8(name); });
    };
    ASSERT_TRUE(groupEye("Hide Combined Mask"));
    // Kept as an image and not as a button pointer, so it can still be compared after the row has
    // changed.
    const QImage shownEye = iconImage(*groupEye("Hide Combined Mask"));
    button(ws, QStringLiteral("Hide Group"))->click();
    // The undo step carries the group's name, where hiding a single layer is recorded just as
    // "Hide Mask".
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Hide Combined Mask"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(ws, QStringLiteral("Show Group")) != nullptr; }, 10000));
    ASSERT_TRUE(groupEye("Show Combined Mask"));
    // The hidden group's row shows the struck-through eye in place of the open one.
    EXPECT_FALSE(shownEye.isNull());
    EXPECT_FALSE(iconImage(*groupEye("Show Combined Mask")).isNull());
    EXPECT_NE(iconImage(*groupEye("Show Combined Mask")), shownEye);
    EXPECT_EQ(groupEye("Show Combined Mask")->toolTip(),
              QStringLiteral("Show this flattened group and restore each member's previous visibility"));
    EXPECT_TRUE(visibleChild<QPushButton>(ws, [](const QPushButton& b) { return b.accessibleName() == "Select Combined Mask, 2 member masks"; }));

    // The group's row reads as selected, as a layer row does.
    QPushButton* groupRow =
        visibleChild<QPushButton>(ws, [](const QPushButton& b) { return b.accessibleName() == "Select Combined Mask, 2 member masks"; });
    // The selection is read as the accessible value, so it is available to a screen reader and not
    // only as a colour.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(groupRow)->text(QAccessible::Value), QStringLiteral("Selected"));
    // Its label: the group mark and the name, the count apart in caption 2.
    EXPECT_EQ(groupRow->text(), QStringLiteral("Combined Mask"));
    EXPECT_FALSE(groupRow->icon().isNull());
    auto* memberCount = groupRow->findChild<QLabel*>(QStringLiteral("maskGroupMemberCount"));
    ASSERT_TRUE(memberCount);
    EXPECT_EQ(memberCount->text(), QStringLiteral("2 masks"));
    // QFontInfo reports the font actually used, so the comparison holds whether a size was set in
    // points or in pixels.
    EXPECT_LT(QFontInfo(memberCount->font()).pixelSize(), QFontInfo(groupRow->font()).pixelSize());
    // The workspace's font is the caption, 11 * s, and the body style is 13 * s. A caption of 22
    // points therefore gives a name of 26.
    EXPECT_DOUBLE_EQ(groupRow->font().pointSizeF(), ws.font().pointSizeF() * 13 / 11) << "the name in the body style";
    ASSERT_TRUE(groupRow->parentWidget()->layout());
    EXPECT_EQ(groupRow->parentWidget()->layout()->spacing(), 6);

    // A new range mask waiting for its first sample takes the detail before the selected group.
    w.chooseAddMask(MaskKind::colorRange);
    ASSERT_TRUE(QTest::qWaitFor([&] { return label(ws, QStringLiteral("COLOR RANGE — READY TO SAMPLE")) != nullptr; }, 10000));
    // The group's heading must no longer be visible, although the group was selected when the new
    // mask was added.
    EXPECT_FALSE(label(ws, QStringLiteral("COMBINED MASK")));
}

// Opens the menu through a real context menu event, first on a normal row and then on a row whose
// layer shares its id with another.
TEST(EditorMaskingWorkspace, ARightClickOnAMaskRowOpensItsMenu)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    // A layer's row carries the layer's id in its object name, which tells it apart from other
    // rows even when the masks have the same name.
    const QString name = QStringLiteral("maskLayerRow-") + QString::fromStdString(w.layer(0).id.toString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QFrame>(w.workspace(), [&](const QFrame& f) { return f.objectName() == name; }); },
                                10000));
    QFrame* row = visibleChild<QFrame>(w.workspace(), [&](const QFrame& f) { return f.objectName() == name; });
    // Sent straight to the row, with the position in the row's own coordinates and on the screen.
    // The menu then opens as a popup, which the wait below picks up.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(row, &event);
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 10000));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Duplicate")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Rename…")));
    // Has to be closed before the second part, which waits for any active popup and would
    // otherwise find this menu again.
    menu->close();

    // Two layers sharing one identity: their controls are off, their menu only says why, and
    // Clear All Masks still clears both.
    editing::NegativeConversionRecipe recipe = w.model().recipe();
    // Copies the layer together with its id. push_back may be given an element of the same vector,
    // even if the vector has to grow.
    recipe.maskLayers.push_back(recipe.maskLayers.front());
    w.model().setRecipe(recipe, QStringLiteral("Set Up"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(w.workspace(), QStringLiteral("Radial Gradient, unavailable because its stored "
                                                                                           "mask identity is duplicated")) != nullptr; },
                                10000));
    QPushButton* select = accessibleButton(w.workspace(), QStringLiteral("Radial Gradient, unavailable because its stored mask identity is duplicated"));
    EXPECT_FALSE(select->isEnabled());
    // The select button is disabled, so the event goes to its parent, the row itself, which still
    // has to answer a right click.
    QWidget* duplicateRow = select->parentWidget();
    QContextMenuEvent again(QContextMenuEvent::Mouse, QPoint(5, 5), duplicateRow->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(duplicateRow, &again);
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 10000));
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // With a shared id an action could not tell which of the two layers is meant, so the menu
    // holds a single entry, disabled, that gives the reason.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Unavailable — duplicate stored mask identity"));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    menu->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.workspace().clearAllButton()->isVisible(); }, 10000));
    // Clearing does not depend on telling the layers apart, so it remains the way out of this
    // state.
    w.workspace().clearAllButton()->click();
    EXPECT_TRUE(w.model().recipe().maskLayers.empty());
}

// A layer row's visibility button shows an eye while the mask is on and the struck-through eye
// while it is off, never a bare glyph; each click is one named step and the row follows it.
TEST(EditorMaskingWorkspace, ALayerRowsVisibilityButtonShowsAnEyeOrAStruckEye)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    // The accessible name starts with what a click will do: "Hide" while the mask is on, "Show"
    // while it is off. Finding a button under one of the names therefore also proves the state.
    const auto eye = [&](const char* name) {
        return visibleChild<QToolButton>(w.workspace(), [&](const QToolButton& b) { return b.accessibleName() == QString::fromUtf8(name); });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return eye("Hide Radial Gradient") != nullptr; }, 10000));
    // Saved before the click as the reference for both later comparisons: the struck-through eye
    // must differ from it, and the eye after showing the mask again must equal it.
    const QImage shown = iconImage(*eye("Hide Radial Gradient"));
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(eye("Hide Radial Gradient")->text().isEmpty());
    EXPECT_EQ(eye("Hide Radial Gradient")->toolTip(), QStringLiteral("Hide this mask's effect"));

    eye("Hide Radial Gradient")->click();
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Hide Mask"));
    // The row follows the model through the event loop, so the button is looked up under its new
    // name and not reused from before the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return eye("Show Radial Gradient") != nullptr; }, 10000));
    const QImage hidden = iconImage(*eye("Show Radial Gradient"));
    ASSERT_FALSE(hidden.isNull());
    EXPECT_NE(hidden, shown);
    EXPECT_EQ(eye("Show Radial Gradient")->toolTip(), QStringLiteral("Show this mask's effect"));

    eye("Show Radial Gradient")->click();
    EXPECT_EQ(w.lastUndo(), QStringLiteral("Show Mask"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return eye("Hide Radial Gradient") != nullptr; }, 10000));
    // Equal down to the pixel, so a full round trip leaves nothing behind in the icon.
    EXPECT_EQ(iconImage(*eye("Hide Radial Gradient")), shown);
}

// A layer row's brush button says what a click does: select the mask, then refine it with the brush.
TEST(EditorMaskingWorkspace, ALayerRowsBrushButtonSaysWhetherItSelectsOrRefines)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    // Gives null while no visible button has the name, which is the condition the waits below poll
    // for.
    const auto rowButton = [&](const QString& name) -> QToolButton* {
        for (QToolButton* button : w.workspace().findChildren<QToolButton*>())
            if (button->isVisible() && button->accessibleName() == name)
                return button;
        return nullptr;
    };
    // A mask is selected when it is added, so its button offers the second action, refining, from
    // the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowButton(QStringLiteral("Refine Radial Gradient with a brush")) != nullptr; }, 10000));
    EXPECT_TRUE(rowButton(QStringLiteral("Refine Radial Gradient with a brush"))
                    ->toolTip()
                    .startsWith(QStringLiteral("Refine with Brush — paint to extend this mask, or switch to Erase")));
    // Adding another mask moves the selection to it. The radial gradient's button goes back to the
    // first action and is then found under "Select".
    w.chooseAddMask(MaskKind::sky);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowButton(QStringLiteral("Select Radial Gradient")) != nullptr; }, 10000));
    EXPECT_EQ(rowButton(QStringLiteral("Select Radial Gradient"))->toolTip(),
              QStringLiteral("Selects this mask — click again to refine it with a brush"));
}

// Uses two layers so that selected and not selected can be compared side by side, then puts a
// third in under the id of the first.
TEST(EditorMaskingWorkspace, ALayerRowReadsItsSelectionAndADuplicatedIdentityIsMarkedInAmber)
{
    MaskingWindow w;
    w.chooseAddMask(MaskKind::radialGradient);
    w.chooseAddMask(MaskKind::sky);
    const auto select = [&](const QString& name) { return accessibleButton(w.workspace(), QStringLiteral("Select ") + name); };
    // Reads the value through the accessibility interface, so it needs a button that exists; the
    // callers make sure of that.
    const auto value = [](QPushButton* button) { return QAccessible::queryAccessibleInterface(button)->text(QAccessible::Value); };
    // The order of the conditions matters: && stops at the first null, so value() is only asked
    // once both rows are there. The wait also covers the moment before the new mask counts as
    // selected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return select("Sky") && select("Radial Gradient") && value(select("Sky")) == "Selected"; }, 10000));
    EXPECT_EQ(value(select("Radial Gradient")), "Not selected");
    EXPECT_EQ(select("Sky")->palette().color(QPalette::ButtonText), EditorPalette::gray224);
    EXPECT_EQ(select("Radial Gradient")->palette().color(QPalette::ButtonText), EditorPalette::gray181);
    // The style attached to the button is checked as well as its palette, since the selected state
    // is stored in the style.
    const std::optional<EditorButtonStyle> style = editorButtonStyle(select("Sky"));
    ASSERT_TRUE(style && std::holds_alternative<EditorHoverRowButtonStyle>(*style));
    EXPECT_TRUE(std::get<EditorHoverRowButtonStyle>(*style).isSelected);
    // The name in the body style (13 × s against the workspace's caption, 11 × s); the row's
    // controls 6 apart.
    EXPECT_DOUBLE_EQ(select("Sky")->font().pointSizeF(), w.workspace().font().pointSizeF() * 13 / 11);
    // The row is the select button's parent, and its layout is what spaces the controls.
    ASSERT_TRUE(select("Sky")->parentWidget()->layout());
    EXPECT_EQ(select("Sky")->parentWidget()->layout()->spacing(), 6);

    // Two layers under one identity: the name stays as stored, the amber triangle stands before it.
    editing::NegativeConversionRecipe recipe = w.model().recipe();
    // A full copy of layer 0, id included. The copy goes to the end of the recipe, so the two
    // layers with the same id are not neighbours.
    const editing::MaskLayer twin = recipe.maskLayers[0];
    recipe.maskLayers.push_back(twin);
    w.model().setRecipe(recipe, QStringLiteral("Set Up"));
    const QString unavailable = QStringLiteral("Radial Gradient, unavailable because its stored mask identity is duplicated");
    ASSERT_TRUE(QTest::qWaitFor([&] { return accessibleButton(w.workspace(), unavailable) != nullptr; }, 10000));
    // Both rows of the shared id match this name, and the finder gives the first of them.
    QPushButton* duplicate = accessibleButton(w.workspace(), unavailable);
    // The explanation is in the accessible name alone. The visible text stays the stored name, and
    // the icon and the disabled state carry the warning.
    EXPECT_EQ(duplicate->text(), QStringLiteral("Radial Gradient"));
    EXPECT_FALSE(duplicate->icon().isNull());
    EXPECT_FALSE(duplicate->isEnabled());
}

}  // namespace
}  // namespace ovelmere
