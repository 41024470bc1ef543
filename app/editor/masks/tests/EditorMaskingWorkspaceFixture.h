/*
 * Opens one editor window per test over a photo written for it, and gives short ways to its model,
 * undo stack, workspace and canvas, plus finders for visible widgets. Construction waits for the
 * picture before it opens the mask tool, and destruction waits until the window's controller is
 * gone. The accessors look up their target at each call, so they follow changes to the recipe and
 * the view, but a reference they return should not be kept across such a change.
 */
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "app/editor/inspector/EditorSliderRow.h"
#include "app/editor/masks/EditorMaskOverlay.h"
#include "app/editor/masks/EditorMaskingWorkspace.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/editor/window/EditorOpenGuard.h"
#include "app/editor/window/FloatingImageEditorContentView.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"
#include "platform/imageio/testing/LinearDngFixture.h"

// The editor window the EditorMaskingWorkspace tests drive, and finders for its shown controls.
namespace ovelmere::testing::maskingworkspace {

using editing::MaskKind;
using editing::MaskLayer;

// The photo a MaskingWindow opens: a JPEG, or a camera RAW name over linear DNG content, which
// the RAW decoder reads.
enum class MaskingPhoto { jpeg, raw };

// One editor window over a photo the test writes, with the mask tool open.
struct MaskingWindow {
    // Declared before the guard, which takes its services. Members are destroyed in reverse order,
    // so the guard goes while the services still exist.
    testing::EditorFixture fixture;
    EditorOpenGuard guard{fixture.services};
    FloatingImageEditorWindowController* controller = nullptr;

    // `instances`: the people and object analysis the window uses; none: the process-wide one.
    explicit MaskingWindow(editing::SegmentationService* instances = nullptr, MaskingPhoto photo = MaskingPhoto::jpeg)
    {
        // Set before the window is opened below, so the window starts with this analysis.
        fixture.services.instanceSegmentation = instances;
        if (photo == MaskingPhoto::raw) {
            EXPECT_TRUE(writeLinearDng(fixture.dir.path() / "photos" / "harbour.nef", 480, 320));
        }
        // Opening is a coroutine, and waitFor runs the event loop until it has finished. Only then
        // is there a controller to fetch.
        QCoro::waitFor(guard.open(fixture.photo(photo == MaskingPhoto::raw ? "harbour.nef" : "harbour.jpg", 480, 320), false));
        controller = guard.openControllers().back();
        controller->window()->resize(1200, 800);
        EXPECT_TRUE(QTest::qWaitFor([&] { return bool(!model().displayImage().isNull()); }, 10000));
        // This is a toggle, so calling it again would close the workspace that the tests expect to
        // be open.
        model().toggleMaskTool();
    }
    ~MaskingWindow()
    {
        // The window goes first and the wait lets its controller follow before the members are
        // destroyed.
        controller->window()->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return bool(guard.openControllers().empty()); }, 10000));
    }
    FloatingImageEditorModel& model() { return controller->model(); }
    EditorMaskModel& masks() { return model().masks(); }
    QUndoStack& undo() { return *model().undoStack(); }
    EditorMaskingWorkspace& workspace() { return *controller->contentView()->maskingWorkspace(); }
    EditorMaskOverlay& overlay() { return *controller->contentView()->maskOverlay(); }
    // at() throws for an index past the last layer. The reference points into the recipe's vector.
    const MaskLayer& layer(size_t i) { return model().recipe().maskLayers.at(i); }
    // index() is the number of steps applied, so the latest one stands at index - 1. After an undo
    // this names the step before the undone one, and with nothing applied the text is empty.
    QString lastUndo() { return undo().text(undo().index() - 1); }
    void chooseAddMask(MaskKind kind)
    {
        // For the sky the name is "maskKind-sky". The kind must have an entry in the menu, since
        // the action found is triggered without a check.
        const QString name = QStringLiteral("maskKind-") + QString::fromUtf8(editing::rawValue(kind));
        workspace().addMaskButton()->menu()->findChild<QAction*>(name)->trigger();
    }
    QAction* layerAction(size_t index, const QString& text)
    {
        // A menu is built for each call, so enabled and ticked states are current. A text that
        // matches no entry gives null, which tests use to show that an entry is absent.
        QMenu* menu = workspace().buildLayerMenu(layer(index).id, &workspace());
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    // A mask of the one component, selected.
    void install(const editing::MaskComponent& component)
    {
        // Replaces all layers of the recipe in one undo step. The layer's id survives the copy
        // into the recipe, so it can be selected by it afterwards.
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

// The first visible child of the kind that matches.
template <typename Widget, typename Match>
Widget* visibleChild(QWidget& root, Match match)
{
    // A widget inside a hidden parent counts as not visible, so controls in folded panels are
    // passed over. The result is null when nothing matches.
    for (Widget* candidate : root.findChildren<Widget*>())
        if (candidate->isVisible() && match(*candidate))
            return candidate;
    return nullptr;
}

inline QCheckBox* checkBox(QWidget& root, const QString& text)
{
    return visibleChild<QCheckBox>(root, [&](const QCheckBox& box) { return box.text() == text; });
}

inline QPushButton* button(QWidget& root, const QString& text)
{
    return visibleChild<QPushButton>(root, [&](const QPushButton& candidate) { return candidate.text() == text; });
}

inline QPushButton* accessibleButton(QWidget& root, const QString& name)
{
    return visibleChild<QPushButton>(root, [&](const QPushButton& candidate) { return candidate.accessibleName() == name; });
}

inline QLabel* label(QWidget& root, const QString& text)
{
    return visibleChild<QLabel>(root, [&](const QLabel& candidate) { return candidate.text() == text; });
}

inline EditorSliderRow* sliderRow(QWidget& root, const QString& name)
{
    return visibleChild<EditorSliderRow>(root, [&](const EditorSliderRow& row) { return row.definition().label == name; });
}

}  // namespace ovelmere::testing::maskingworkspace
