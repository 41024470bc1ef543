/*
 * Drives a whole editor through real widgets: a guard opens a generated 320 by 200 photo, the test
 * presses the inspector's crop button, drags a handle on the canvas overlay, then reads the result
 * back from the model's recipe and undo stack. The steps depend on one another, so the assertions
 * between them stop the test before a missing widget is used.
 */
#include <QTest>
#include <gtest/gtest.h>

#include "app/editor/EditorCanvas.h"
#include "app/editor/EditorCropOverlay.h"
#include "app/editor/EditorInlineToolSurfaces.h"
#include "app/editor/EditorInspector.h"
#include "app/editor/EditorOpenGuard.h"
#include "app/editor/EditorToneCurveEditor.h"
#include "app/editor/EditorToolButtonRow.h"
#include "app/editor/FloatingImageEditorContentView.h"
#include "app/editor/FloatingImageEditorWindowController.h"
#include "app/editor/tests/EditorTestFixture.h"

using namespace ovelmere;
using ovelmere::testing::EditorFixture;

TEST(EditorToolWiring, TheCropButtonShowsTheSurfaceAndACornerDragOnTheCanvasCrops)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    // waitFor runs the event loop until the opening task ends. With false as the second argument
    // no RAW partner is looked up, so the JPEG itself is edited.
    QCoro::waitFor(guard.open(fixture.photo("a.jpg", 320, 200), false));
    ASSERT_FALSE(guard.openControllers().empty());
    FloatingImageEditorWindowController& controller = *guard.openControllers().back();
    QTRY_VERIFY_WITH_TIMEOUT(!controller.model().displayImage().isNull(), 10000);
    EditorInspector* inspector = controller.contentView()->inspector();
    EditorCanvas* canvas = controller.contentView()->canvas();
    ASSERT_NE(inspector->findChild<EditorToneCurveEditor*>(), nullptr);

    auto* row = inspector->findChild<EditorToolButtonRow*>();
    ASSERT_NE(row, nullptr);
    // The button becomes enabled some time after the window opens, and a click on a disabled
    // button does nothing, so the test waits first.
    QTRY_VERIFY_WITH_TIMEOUT(row->cropButton()->isEnabled(), 10000);
    row->cropButton()->click();
    ASSERT_NE(inspector->findChild<EditorInlineCropSurface*>(), nullptr);
    EditorCropOverlay* overlay = canvas->cropOverlay();
    ASSERT_TRUE(overlay->isVisible());

    QUndoStack* undo = controller.model().undoStack();
    ASSERT_NE(undo, nullptr);
    const int steps = undo->count();
    const QPoint corner = overlay->handlePoint(EditorCropOverlay::Handle::topLeft).toPoint();
    // The drag goes in four moves of (10, 6) and ends at (40, 24), where the button is released.
    QTest::mousePress(overlay, Qt::LeftButton, {}, corner);
    for (int k = 1; k <= 4; ++k)
        QTest::mouseMove(overlay, corner + QPoint(10 * k, 6 * k));
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, corner + QPoint(40, 24));
    ASSERT_TRUE(controller.model().recipe().cropRect);
    EXPECT_GT(controller.model().recipe().cropRect->x, 0.05);
    EXPECT_GT(undo->count(), steps);  // continuous edits join one step within the coalescing window

    // Escape on the crop surface must end the tool and hide the overlay as well.
    QTest::keyClick(inspector->findChild<EditorInlineCropSurface*>(), Qt::Key_Escape);
    EXPECT_FALSE(controller.model().activeTool());
    EXPECT_FALSE(overlay->isVisible());
}
