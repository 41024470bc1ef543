/*
 * Drives the white balance eyedropper and the colour starting point menu through real widgets on a
 * small synthetic photo with a known cast. A test arms a picker or chooses a starting point, waits
 * until sampling ends, then reads the outcome from the recipe, the undo stack, the messages and
 * the rendered pixels. The canvas, rows, tool host and menu share one model, so an action in one
 * control is checked in the others. Sampling is asynchronous: checks of busy state come before the
 * wait, and checks of the result after it.
 */
#include <QAccessible>
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/common/EditorWhiteBalanceOverlay.h"
#include "app/editor/inspector/EditorInlineToolSurfaces.h"
#include "app/editor/inspector/EditorStartingPointMenus.h"
#include "app/editor/inspector/EditorWhiteBalanceControls.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/infrastructure/testing/PoolHold.h"
#include "app/infrastructure/testing/WaitUntil.h"

using namespace ovelmere;
using editing::NegativeConversionRecipe;
using ovelmere::testing::EditorFixture;

namespace {

// An upper bound, not a delay: qWaitFor returns as soon as its condition holds, so the length
// costs time only when a test is failing.
constexpr int kWaitMs = 30000;

// A photo whose left half is a grey card under a warm cast and whose right half is saturated red
// (or the card again).
coreapi::ImageRecord warmCardPhoto(EditorFixture& fixture, bool redHalf, QColor card = QColor(146, 140, 132))
{
    // The name tells only the layout, not the card colour, so two colours of one layout in the
    // same fixture would write the same file.
    const std::string name = redHalf ? "card-red.png" : "card.png";
    QImage image(300, 200, QImage::Format_RGB32);
    // Red goes down first and the card is painted over it. With redHalf the card covers x 0 to 149
    // of 300, so unit x 0.25 (pixel 75) is card and 0.75 (pixel 225) is red.
    image.fill(QColor(220, 30, 30));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < (redHalf ? image.width() / 2 : image.width()); ++x)
            image.setPixelColor(x, y, card);
    const std::filesystem::path path = fixture.dir.path() / "photos" / name;
    // PNG is lossless, so the card keeps its exact channel values and the edge to the red half
    // stays sharp. EXPECT is used because ASSERT cannot appear in a function that returns a value.
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return fixture.photo(name);
}

// The editor's inspector controls and canvas over one opened photo.
struct PickerScene {
    // Members are destroyed in reverse order, so the widgets go before the model they refer to,
    // and the model before the undo stack and the fixture it was opened with. Keep this order when
    // adding members.
    EditorFixture fixture;
    QUndoStack undo;
    std::unique_ptr<FloatingImageEditorModel> model;
    std::unique_ptr<EditorCanvas> canvas;
    std::unique_ptr<EditorWhiteBalanceRow> row;
    std::unique_ptr<EditorInlineToolHost> host;
    std::unique_ptr<EditorColorStartingPointMenu> menu;

    explicit PickerScene(bool redHalf = true, QColor card = QColor(146, 140, 132))
    {
        model = fixture.openModel(warmCardPhoto(fixture, redHalf, card), &undo);
        // The opened model may not have a preview yet, and shownColour needs a non-null image to
        // read from.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->displayImage().isNull(); }, kWaitMs));
        canvas = std::make_unique<EditorCanvas>(*model, 0);
        canvas->resize(600, 400);
        // The widgets are really shown because isVisible() is true only when all the parents are
        // visible too; without this the overlay and message label checks would mean nothing.
        canvas->show();
        row = std::make_unique<EditorWhiteBalanceRow>(*model, EditorWhiteBalanceScope::global());
        row->show();
        host = std::make_unique<EditorInlineToolHost>(*model);
        host->show();
        menu = std::make_unique<EditorColorStartingPointMenu>(*model);
        menu->show();
    }
    // Runs before any member is destroyed, also when a failed ASSERT leaves the test early, so a
    // pick still under way ends while the model and widgets exist.
    ~PickerScene() { waitIdle(); }

    EditorWhiteBalancePicker& picker() { return model->whiteBalance(); }
    // Turns the event loop while it waits and gives false on a timeout. It returns at once when
    // nothing is being sampled, so call it after the click or choice that starts the sampling.
    bool waitIdle() { return QTest::qWaitFor([&] { return !picker().whiteBalanceSampling(); }, kWaitMs); }

    // The button is a toggle: the same press that arms the eyedropper puts it away when it is
    // already armed.
    void arm() { QTest::mouseClick(row->pickerButton(), Qt::LeftButton); }

    // A click on the shown photo at a unit point, with either mouse button.
    void clickPhoto(double x, double y, Qt::MouseButton button = Qt::LeftButton)
    {
        EditorWhiteBalanceOverlay* overlay = canvas->whiteBalanceOverlay();
        // A failed ASSERT here returns from this helper only; the calling test goes on and fails
        // at its next check.
        ASSERT_TRUE(overlay->isVisible());
        // Unit points are scaled to the overlay and cut to whole pixels: on an overlay 600 wide, x
        // 0.25 is pixel 150. Stay below 1, since 1.0 lands one pixel past the edge.
        QTest::mouseClick(overlay, button, {}, QPoint(int(overlay->width() * x), int(overlay->height() * y)));
    }

    QString guidance() const
    {
        // The surface is looked up on each call because it depends on the active tool. With
        // another surface, or none, the cast gives null and the guidance reads as empty.
        auto* surface = qobject_cast<EditorInlineWhiteBalanceSurface*>(host->surface());
        return surface ? surface->guidanceLabel()->text() : QString();
    }

    void choose(const QString& title)
    {
        QAction* item = menu->action(title);
        // Triggering a disabled action does nothing, so the state is checked first to make the
        // test fail here rather than at some later comparison.
        ASSERT_TRUE(item && item->isEnabled()) << title.toStdString();
        item->trigger();
    }
};

// The colour the canvas shows at a unit point of the photo, and how far it is from grey.
QColor shownColour(const FloatingImageEditorModel& model, double x, double y)
{
    // Reads the model's rendered image, so the colour changes only when a new render lands, which
    // can be later than the recipe change behind it.
    const QImage& image = model.displayImage();
    return image.pixelColor(int(image.width() * x), int(image.height() * y));
}
int castOf(const QColor& c)
{
    // The largest difference between two channels; a pure grey gives 0. The default card (146,
    // 140, 132) has differences of 6, 8 and 14, so its cast is 14.
    return std::max({std::abs(c.red() - c.green()), std::abs(c.green() - c.blue()), std::abs(c.red() - c.blue())});
}

}  // namespace

TEST(EditorWhiteBalancePicker, AClickOnTheGreyCardMakesItNeutralInOneWhiteBalanceStep)
{
    PickerScene scene;
    // A copy, because the pick changes the model's recipe and this one is what the result is
    // compared with.
    const NegativeConversionRecipe before = scene.model->recipe();
    const QColor cast = shownColour(*scene.model, 0.25, 0.5);
    ASSERT_GT(castOf(cast), 10);  // the card really is warm

    // A screen reader reads the armed state as the eyedropper's value, not its description.
    QAccessibleInterface* eyedropper = QAccessible::queryAccessibleInterface(scene.row->pickerButton());
    ASSERT_NE(eyedropper, nullptr);
    EXPECT_EQ(eyedropper->text(QAccessible::Value), QStringLiteral("Not selected"));
    scene.arm();
    EXPECT_EQ(scene.model->activeTool(), EditorTool::whiteBalance);
    EXPECT_TRUE(scene.row->pickerButton()->isArmed());
    EXPECT_EQ(eyedropper->text(QAccessible::Name), QStringLiteral("White Balance Eyedropper"));
    EXPECT_EQ(eyedropper->text(QAccessible::Value), QStringLiteral("Selected"));
    EXPECT_NE(eyedropper->text(QAccessible::Description), QStringLiteral("Selected"));
    EXPECT_EQ(scene.guidance(), QStringLiteral("Click a neutral gray or white area"));

    // Counted after arming, so the later difference of one belongs to the pick alone.
    const int steps = scene.undo.count();
    scene.clickPhoto(0.25, 0.5, Qt::RightButton);
    // This and the next checks hold only while the sample is measured: the eyedropper and the menu
    // are locked, and the guidance has changed. They must stay ahead of waitIdle.
    EXPECT_TRUE(scene.picker().whiteBalanceSampling());
    EXPECT_FALSE(scene.row->pickerButton()->isEnabled());
    EXPECT_FALSE(scene.menu->menuButton()->isEnabled());
    EXPECT_EQ(scene.guidance(), QStringLiteral("The picker remains armed for another sample"));
    ASSERT_TRUE(scene.waitIdle());

    const NegativeConversionRecipe& after = scene.model->recipe();
    EXPECT_NE(after.temperature, before.temperature);
    // Sampling ends when the recipe is set, but the preview follows on its own. Waiting for the
    // pixel to change keeps the next check from measuring the old render.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownColour(*scene.model, 0.25, 0.5) != cast; }, kWaitMs));
    // A remainder of up to 3 levels is accepted, against the more than 10 asserted before the
    // pick.
    EXPECT_LE(castOf(shownColour(*scene.model, 0.25, 0.5)), 3) << shownColour(*scene.model, 0.25, 0.5).name().toStdString();
    // A picked balance counts as custom and carries no version, unlike a measured starting point
    // such as Auto Neutral, which stores both an ID and a version.
    EXPECT_EQ(after.colorStartingPointID, std::optional<std::string>("custom"));
    EXPECT_FALSE(after.colorStartingPointVersion);
    EXPECT_EQ(after.redBalance, before.redBalance);
    ASSERT_EQ(scene.undo.count(), steps + 1);
    EXPECT_EQ(scene.undo.text(scene.undo.count() - 1), QStringLiteral("White Balance"));
    EXPECT_EQ(scene.picker().whiteBalanceMessage(), std::optional(QStringLiteral("White balance corrected.")));
    EXPECT_EQ(scene.row->messageLabel()->text(), QStringLiteral("White balance corrected."));
    EXPECT_EQ(scene.guidance(), QStringLiteral("White balance corrected."));
    ASSERT_TRUE(scene.picker().whiteBalanceMarkerSourcePoint());
    // The click falls on a whole overlay pixel, so the marker is compared with a tolerance instead
    // of exactly.
    EXPECT_NEAR(scene.picker().whiteBalanceMarkerSourcePoint()->x, 0.25, 0.01);
    EXPECT_EQ(scene.menu->currentText(), QStringLiteral("Custom"));

    // The picker stays armed; a second pick reuses the decoded photo.
    scene.clickPhoto(0.3, 0.4);
    ASSERT_TRUE(scene.waitIdle());
    // Still 1 after two picks: the second one found the full photo already decoded.
    EXPECT_EQ(scene.picker().fullSourceDecodeCount(), 1);
    EXPECT_TRUE(scene.picker().hasCachedFullSource());

    // Pressing the armed eyedropper puts it away and releases the decoded photo.
    scene.arm();
    EXPECT_FALSE(scene.model->activeTool());
    EXPECT_FALSE(scene.picker().whiteBalanceTarget());
    EXPECT_FALSE(scene.picker().hasCachedFullSource());
    EXPECT_FALSE(scene.canvas->whiteBalanceOverlay()->isVisible());
}

TEST(EditorWhiteBalancePicker, FailedStaleAndAbandonedPicksApplyNothing)
{
    PickerScene scene;
    scene.arm();

    // A colourful area fails with the engine's own text.
    const NegativeConversionRecipe start = scene.model->recipe();
    // Unit x 0.75 lies in the red half, which has no neutral to solve for.
    scene.clickPhoto(0.75, 0.5);
    ASSERT_TRUE(scene.waitIdle());
    EXPECT_EQ(scene.model->recipe(), start);
    EXPECT_EQ(scene.picker().whiteBalanceMessage(), std::optional(QStringLiteral("That area is too colorful. Pick a neutral gray or white.")));
    EXPECT_TRUE(scene.picker().whiteBalanceMessageIsError());
    EXPECT_EQ(scene.row->messageLabel()->styleSheet(), QStringLiteral("color: #c9974b;"));
    // A failure is always shown, once it has been under way a moment.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return scene.model->editorProgress().presentation().has_value(); }, 10000));
    EXPECT_EQ(scene.model->editorProgress().presentation()->message, QStringLiteral("White balance could not be completed"));

    // An edit while the patch is measured makes the result stale. The edit lands as soon as the
    // sampling starts, before any of the measurement can end, however loaded the machine.
    NegativeConversionRecipe edited = scene.model->recipe();
    // Only the exposure is edited, so the temperature tells later whether the stale pick was
    // applied, and the exposure whether the edit survived.
    edited.exposure += 0.3;
    bool editedMeanwhile = false;
    const QMetaObject::Connection editing =
        QObject::connect(&scene.picker(), &EditorWhiteBalancePicker::stateChanged, [&] {
            if (!editedMeanwhile && scene.picker().whiteBalanceSampling()) {
                // Set before the edit, so a stateChanged emitted while the recipe is being set
                // does not edit a second time.
                editedMeanwhile = true;
                scene.model->setRecipeValue(edited);
            }
        });
    scene.clickPhoto(0.25, 0.5);
    // The lambda is called directly by the signal, so the edit has landed by the time clickPhoto
    // returns. It captures locals by reference and would react to the later pick as well if it
    // stayed connected.
    QObject::disconnect(editing);
    ASSERT_TRUE(editedMeanwhile);
    ASSERT_TRUE(scene.waitIdle());
    EXPECT_EQ(scene.model->recipe().temperature, start.temperature);
    EXPECT_EQ(scene.model->recipe().exposure, edited.exposure);
    EXPECT_EQ(scene.picker().whiteBalanceMessage(),
              std::optional(QStringLiteral("The photo changed while the patch was measured. Pick it again.")));

    // Done during a pick cancels it silently. The pick's waits run on the editor's wait pool,
    // held busy here until Done is pressed, so the pick cannot end first however loaded the machine.
    const int steps = scene.undo.count();
    auto* surface = qobject_cast<EditorInlineWhiteBalanceSurface*>(scene.host->surface());
    ASSERT_TRUE(surface);
    {
        ovelmere::testing::PoolHold hold(editorWaitPool());
        // One free thread would be enough to let the pick finish before Done, so the test goes on
        // only when all of them are held.
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold.holdsEveryThread(); }, kWaitMs));
        scene.clickPhoto(0.25, 0.5);
        ASSERT_TRUE(scene.picker().whiteBalanceSampling());
        surface->doneButton()->click();
        EXPECT_FALSE(scene.model->activeTool());
    }
    // The hold ends with the block above; only then can the cancelled pick's waits run out and the
    // sampling state be settled.
    ASSERT_TRUE(scene.waitIdle());
    EXPECT_EQ(scene.undo.count(), steps);
    EXPECT_EQ(scene.model->recipe().temperature, start.temperature);
    // No message at all, not even the one left by the stale pick before it.
    EXPECT_FALSE(scene.picker().whiteBalanceMessage());
    EXPECT_FALSE(scene.picker().hasCachedFullSource());
}

TEST(EditorColorStartingPoint, MeasuredPointsApplyWithTheirOffsetsAsOneStepEach)
{
    // Without the red half the card fills the photo, so the analysis sees nothing but the cast.
    PickerScene scene(false);
    scene.choose(QStringLiteral("Auto Neutral"));
    EXPECT_FALSE(scene.menu->menuButton()->isEnabled());
    ASSERT_TRUE(scene.waitIdle());
    // Copied as the reference for the loop below, where the model's recipe is replaced several
    // times.
    const NegativeConversionRecipe neutral = scene.model->recipe();
    EXPECT_EQ(neutral.colorStartingPointID, std::optional<std::string>("auto-neutral"));
    EXPECT_EQ(neutral.colorStartingPointVersion, std::optional<int64_t>(2));
    EXPECT_EQ(scene.undo.text(scene.undo.count() - 1), QStringLiteral("Auto Neutral"));
    EXPECT_EQ(scene.picker().whiteBalanceMessage(), std::optional(QStringLiteral("Auto Neutral applied.")));
    EXPECT_EQ(scene.menu->currentText(), QStringLiteral("Auto Neutral"));
    // The offsets are 28, and 72 + 28 = 100, so below this bound neither result is cut at the
    // slider's end and the exact sums can be compared.
    ASSERT_LT(std::abs(neutral.temperature), 72);  // room for the offsets either way

    // Each measures the recipe it starts from; reset to As Shot between them.
    const struct {
        const char* title;
        const char* id;
        double offset;
    } cases[] = {{"Auto Warm", "auto-warm", 28}, {"Auto Cool", "auto-cool", -28}};
    for (const auto& c : cases) {
        scene.choose(QStringLiteral("As Shot"));
        // As Shot needs no measurement, so its message is there at once, without a wait.
        EXPECT_EQ(scene.picker().whiteBalanceMessage(), std::optional(QStringLiteral("As Shot applied.")));
        scene.choose(QString::fromUtf8(c.title));
        ASSERT_TRUE(scene.waitIdle());
        const NegativeConversionRecipe& r = scene.model->recipe();
        EXPECT_EQ(r.colorStartingPointID, std::optional<std::string>(c.id));
        // The offset is added to the neutral solution: if that were -40, Auto Warm would give -12
        // and Auto Cool -68. The tint stays exactly the neutral one.
        EXPECT_NEAR(r.temperature, neutral.temperature + c.offset, 1e-9) << c.title;
        EXPECT_EQ(r.tint, neutral.tint) << c.title;
        EXPECT_EQ(r.redBalance, 0);
    }

    // As Shot on an as-shot recipe adds no step.
    scene.choose(QStringLiteral("As Shot"));
    // Counted after the first As Shot, which still had Auto Cool to replace; only the second
    // choice meets an unchanged recipe.
    const int steps = scene.undo.count();
    scene.choose(QStringLiteral("As Shot"));
    EXPECT_EQ(scene.undo.count(), steps);

    // A slider moved during the analysis makes it stale.
    scene.choose(QStringLiteral("Auto Neutral"));
    NegativeConversionRecipe edited = scene.model->recipe();
    edited.exposure += 0.5;
    // No event loop turn lies between the choice and this edit, so the analysis cannot have
    // delivered its result yet.
    scene.model->setRecipeValue(edited);
    ASSERT_TRUE(scene.waitIdle());
    // The ID that As Shot stores: the recipe keeps its previous starting point, and the exposure
    // edit does not turn the colour into a custom one.
    EXPECT_EQ(scene.model->recipe().colorStartingPointID, std::optional<std::string>("as-converted"));
    EXPECT_EQ(scene.picker().whiteBalanceMessage(),
              std::optional(QStringLiteral("The photo changed during analysis. Choose the starting point again.")));
    EXPECT_TRUE(scene.picker().whiteBalanceMessageIsError());

    // "Pick Neutral…" arms the photo's eyedropper.
    scene.choose(QStringLiteral("Pick Neutral…"));
    EXPECT_EQ(scene.model->activeTool(), EditorTool::whiteBalance);
    EXPECT_TRUE(scene.row->pickerButton()->isArmed());
}

TEST(EditorColorStartingPoint, AnOffsetPastTheSliderEndStopsThereAndASecondChoiceWhileMeasuringIsIgnored)
{
    PickerScene scene(false, QColor(148, 140, 130));  // a cast the slider barely covers
    // The model is called directly rather than through the menu, whose button is disabled during a
    // measurement, so that the second choice below reaches the model.
    scene.model->applyColorStartingPoint(EditorColorStartingPoint::autoNeutral);
    ASSERT_TRUE(scene.waitIdle());
    const double solved = scene.model->recipe().temperature;
    ASSERT_GT(solved, -100) << solved;
    // Strictly between -100 and -72, so that the cool offset of -28 has to overshoot: -80 would
    // become -108. A solution already at -100 would not show that it is the offset that gets
    // limited.
    ASSERT_LT(solved, -72) << solved;
    scene.model->applyColorStartingPoint(EditorColorStartingPoint::asShot);
    const int steps = scene.undo.count();

    scene.model->applyColorStartingPoint(EditorColorStartingPoint::autoCool);
    // Called while Auto Cool is still being measured. It is dropped, not queued: the result below
    // is Auto Cool's, with a single undo step.
    scene.model->applyColorStartingPoint(EditorColorStartingPoint::autoWarm);
    ASSERT_TRUE(scene.waitIdle());
    const NegativeConversionRecipe& r = scene.model->recipe();
    EXPECT_EQ(r.colorStartingPointID, std::optional<std::string>("auto-cool"));
    EXPECT_EQ(r.temperature, -100);
    EXPECT_EQ(scene.undo.count(), steps + 1);
}

TEST(EditorWhiteBalancePicker, AMaskPickMovesOnlyThatLayersTempAndTintAndEndsWithItsSelection)
{
    PickerScene scene(false);
    scene.model->setActiveTool(EditorTool::mask);
    scene.model->masks().addMaskLayer(editing::MaskKind::radialGradient);
    ASSERT_EQ(scene.model->recipe().maskLayers.size(), 1u);
    const editing::Uuid layerID = scene.model->recipe().maskLayers.front().id;
    // A second row bound to the layer's ID, beside the scene's global row. Being declared after
    // the scene, it is destroyed before the model it refers to.
    EditorWhiteBalanceRow maskRow(*scene.model, EditorWhiteBalanceScope::mask(layerID));
    maskRow.show();

    QTest::mouseClick(maskRow.pickerButton(), Qt::LeftButton);
    ASSERT_TRUE(maskRow.pickerButton()->isArmed());
    EXPECT_FALSE(scene.row->pickerButton()->isArmed());
    // Unlike a global pick, which makes white balance the active tool, a mask pick runs inside the
    // mask tool as its canvas tool.
    EXPECT_EQ(scene.model->activeTool(), EditorTool::mask);
    EXPECT_EQ(scene.model->masks().activeCanvasTool()->kind, EditorMaskCanvasTool::Kind::whiteBalance);
    EXPECT_FALSE(scene.model->masks().overlayVisible());
    const QString prompt = QStringLiteral("Click a neutral gray or white area — the mask's own Temp. and Tint follow.");
    EXPECT_EQ(maskRow.messageLabel()->text(), prompt);
    EXPECT_FALSE(scene.row->messageLabel()->isVisible());  // a message about the mask stays under its own row

    const NegativeConversionRecipe before = scene.model->recipe();
    scene.clickPhoto(0.5, 0.5);
    ASSERT_TRUE(scene.waitIdle());
    const NegativeConversionRecipe& after = scene.model->recipe();
    EXPECT_EQ(scene.picker().whiteBalanceMessage(), std::optional(QStringLiteral("Mask white balance corrected.")));
    EXPECT_NE(after.maskLayers.front().temperature, 0);
    EXPECT_EQ(after.temperature, before.temperature);
    EXPECT_EQ(after.tint, before.tint);
    EXPECT_EQ(after.colorStartingPointID, before.colorStartingPointID);
    // Puts the layer's old temperature and tint back into a copy of the result. If that equals the
    // earlier recipe, nothing else changed, whatever fields the recipe has.
    NegativeConversionRecipe onlyLayer = after;
    onlyLayer.maskLayers.front().temperature = before.maskLayers.front().temperature;
    onlyLayer.maskLayers.front().tint = before.maskLayers.front().tint;
    EXPECT_EQ(onlyLayer, before);
    EXPECT_EQ(scene.undo.text(scene.undo.count() - 1), QStringLiteral("White Balance"));

    // Resetting this layer's adjustments ends its pick; pressing the armed mask eyedropper ends
    // mask sampling and keeps the mask tool.
    scene.model->masks().resetMaskAdjustments(layerID);
    EXPECT_FALSE(scene.picker().whiteBalanceTarget());
    // Armed again so that the next press is the one that puts it away; the selection before it was
    // already ended by the reset.
    QTest::mouseClick(maskRow.pickerButton(), Qt::LeftButton);
    ASSERT_TRUE(maskRow.pickerButton()->isArmed());
    QTest::mouseClick(maskRow.pickerButton(), Qt::LeftButton);
    EXPECT_FALSE(scene.picker().whiteBalanceTarget());
    EXPECT_EQ(scene.model->activeTool(), EditorTool::mask);
    // Only the canvas tool is gone; the mask tool itself stays active, so the layer can still be
    // worked on.
    EXPECT_FALSE(scene.model->masks().activeCanvasTool());

    // Leaving the mask tool ends a mask pick too; arming outside the mask tool does nothing.
    QTest::mouseClick(maskRow.pickerButton(), Qt::LeftButton);
    // Makes sure a pick is armed, or the check after leaving the tool would pass without proving
    // anything.
    ASSERT_TRUE(scene.picker().whiteBalanceTarget());
    scene.model->setActiveTool(std::nullopt);
    EXPECT_FALSE(scene.picker().whiteBalanceTarget());
    QTest::mouseClick(maskRow.pickerButton(), Qt::LeftButton);
    // The layer and its row still exist here, but without the mask tool the press sets no target.
    EXPECT_FALSE(scene.picker().whiteBalanceTarget());
}
