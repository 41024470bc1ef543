/*
 * Drives the crop tool through an editor window opened by the guard and checks that inspector,
 * canvas overlay and model agree. The first test goes in through the widgets: a button click, a
 * mouse drag and a key press, read back from the model's recipe. The second sets the model
 * directly and reads the aspect ratio and frame that reach the overlay. Rendering and overlay
 * updates may arrive after the call that causes them, so the tests wait for a condition before
 * reading such a result.
 */
#include <cmath>

#include <QTest>
#include <gtest/gtest.h>

#include "EditingCore/ConversionModels/CropGeometry.h"
#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/canvas/EditorCropOverlay.h"
#include "app/editor/inspector/EditorInlineToolSurfaces.h"
#include "app/editor/inspector/EditorInspector.h"
#include "app/editor/inspector/EditorToneCurveEditor.h"
#include "app/editor/inspector/EditorToolButtonRow.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/editor/window/EditorOpenGuard.h"
#include "app/editor/window/FloatingImageEditorContentView.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"

using namespace ovelmere;
using ovelmere::testing::EditorFixture;

TEST(EditorToolWiring, TheCropButtonShowsTheSurfaceAndACornerDragOnTheCanvasCrops)
{
    EditorFixture fixture;
    // Built from the fixture's services, so it is declared after the fixture and destroyed before
    // it.
    EditorOpenGuard guard(fixture.services);
    QCoro::waitFor(guard.open(fixture.photo("a.jpg", 320, 200), false));
    ASSERT_FALSE(guard.openControllers().empty());
    FloatingImageEditorWindowController& controller = *guard.openControllers().back();
    // The guard's open can finish before the first picture is there, so the image is awaited
    // separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(!controller.model().displayImage().isNull()); }, 10000));
    EditorInspector* inspector = controller.contentView()->inspector();
    EditorCanvas* canvas = controller.contentView()->canvas();
    ASSERT_NE(inspector->findChild<EditorToneCurveEditor*>(), nullptr);

    auto* row = inspector->findChild<EditorToolButtonRow*>();
    ASSERT_NE(row, nullptr);
    // A click on a disabled button does nothing, so the wait has to come before it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(row->cropButton()->isEnabled()); }, 10000));
    row->cropButton()->click();
    ASSERT_NE(inspector->findChild<EditorInlineCropSurface*>(), nullptr);
    EditorCropOverlay* overlay = canvas->cropOverlay();
    ASSERT_TRUE(overlay->isVisible());

    QUndoStack* undo = controller.model().undoStack();
    ASSERT_NE(undo, nullptr);
    const int steps = undo->count();
    // The handle's point is in the overlay's own coordinates, which is why the mouse events go to
    // the overlay and not to the canvas.
    const QPoint corner = overlay->handlePoint(EditorCropOverlay::Handle::topLeft).toPoint();
    QTest::mousePress(overlay, Qt::LeftButton, {}, corner);
    // Four moves, from (10, 6) to (40, 24) off the corner, make this a continuous drag inwards;
    // the release repeats the last position.
    for (int k = 1; k <= 4; ++k)
        QTest::mouseMove(overlay, corner + QPoint(10 * k, 6 * k));
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, corner + QPoint(40, 24));
    // Asserted, because the next line dereferences the optional crop.
    ASSERT_TRUE(controller.model().recipe().cropRect);
    EXPECT_GT(controller.model().recipe().cropRect->x, 0.05);
    EXPECT_GT(undo->count(), steps);  // continuous edits join one step within the coalescing window

    QTest::keyClick(inspector->findChild<EditorInlineCropSurface*>(), Qt::Key_Escape);
    EXPECT_FALSE(controller.model().activeTool());
    EXPECT_FALSE(overlay->isVisible());
}

// The crop box the canvas hands the overlay: a straightened frame stays inside the turned photo,
// and the photo's own shape locks the frame in the frame's orientation, so a flipped frame of a
// portrait photo keeps its landscape shape while it is dragged.
TEST(EditorToolWiring, TheCropBoxStaysInsideAStraightenedPhotoAndTheOriginalShapeFollowsTheFrame)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    QCoro::waitFor(guard.open(fixture.photo("portrait.jpg", 200, 300), false));
    ASSERT_FALSE(guard.openControllers().empty());
    FloatingImageEditorWindowController& controller = *guard.openControllers().back();
    FloatingImageEditorModel& model = controller.model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.displayImage().isNull() && model.proxySource(); }, 10000));
    EditorCropOverlay* overlay = controller.contentView()->canvas()->cropOverlay();
    model.toggleCropTool();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->isVisible(); }, 10000));

    // Aspect "original" on the uncropped portrait photo: 2:3; flipped: a landscape frame, 3:2.
    model.selectCropAspect(EditorCropAspect::original);
    // The ratio reaches the overlay after the model's change; it is empty until then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->aspectRatio().has_value(); }, 10000));
    EXPECT_NEAR(*overlay->aspectRatio(), 200.0 / 300.0, 1e-9);
    model.flipCropAspect();
    ASSERT_TRUE(model.recipe().cropRect);
    // The flip turns 200:300 into 300:200, which is 1.5. The old ratio of about 0.667 is still set
    // at first, so waiting for any value would not be enough.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->aspectRatio() && std::abs(*overlay->aspectRatio() - 1.5) < 1e-9; }, 10000));
    EXPECT_EQ(model.cropAspect(), EditorCropAspect::original);

    // Straightened by 10 degrees without a stored crop: the frame lies inside the turned photo,
    // smaller than the turned photo's bounds and centred in them.
    editing::NegativeConversionRecipe straightened = model.recipe();
    // The flip above stored a crop; left in place, the frame would not come from the straightening
    // alone.
    straightened.cropRect.reset();
    straightened.straightenDegrees = 10;
    // Drops the ratio locked by the original shape, as the last check confirms.
    model.selectCropAspect(EditorCropAspect::free);
    model.setRecipe(straightened, QStringLiteral("Straighten"));
    // An uncropped frame has width 1 in unit coordinates, so a width below 0.99 shows that the
    // straightening has reached the overlay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->frame().width < 0.99; }, 10000));
    const editing::RectD frame = overlay->frame();
    // The whole photo as a unit rectangle, the angle in degrees and the photo's pixel size, whose
    // 2:3 shape affects how much of the turned photo fits.
    const editing::RectD expected = editing::CropGeometry::straightenedCropRect({0, 0, 1, 1}, 10, {200, 300});
    EXPECT_NEAR(frame.x, expected.x, 1e-12);
    EXPECT_NEAR(frame.y, expected.y, 1e-12);
    EXPECT_NEAR(frame.width, expected.width, 1e-12);
    EXPECT_NEAR(frame.height, expected.height, 1e-12);
    EXPECT_NEAR(frame.x + frame.width / 2, 0.5, 1e-9);
    EXPECT_FALSE(overlay->aspectRatio().has_value());
}
