/*
 * Drives the editor model through its public calls and reads the result back from the recipe, the
 * undo stack, the render generation and signal spies; further tests cover the progress
 * coordinator, the histogram scale, the open guard and the cache keys. Model tests open a
 * generated photo through the fixture, and pass in an undo stack where steps are counted. Progress
 * and loupe results arrive later, so those tests run the event loop until a condition holds or a
 * time limit passes. Within a test the steps build on each other: counts, indices and fractions
 * depend on the calls before them.
 */
#include <cmath>
#include <functional>
#include <limits>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/common/EditorProgressCoordinator.h"
#include "app/editor/inspector/EditorHistogramSection.h"
#include "app/editor/inspector/EditorInlineToolSurfaces.h"
#include "app/editor/passes/EditorCacheKeys.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/editor/window/EditorOpenGuard.h"
#include "app/editor/window/FloatingImageViewerWindow.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"
#include "app/infrastructure/testing/WaitUntil.h"

using namespace ovelmere;
using editing::NegativeConversionRecipe;
using ovelmere::testing::EditorFixture;

TEST(EditorEditActions, DiscreteActionsRegisterOneNamedStepOrNone)
{
    EditorFixture fixture;
    QUndoStack undo;
    // The stack is declared before the model and is therefore destroyed after it, so the model
    // never holds a pointer to a dead stack.
    auto model = fixture.openModel(fixture.photo("a.jpg", 300, 200), &undo);

    model->clearHealSpots();  // no spots: nothing to undo
    EXPECT_EQ(undo.count(), 0);
    // The second call asks for the value already set and must add no step, so the count stays at
    // 1.
    model->setMonochrome(true);
    model->setMonochrome(true);
    ASSERT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.text(0), "Convert to Black and White");
    model->setMonochrome(false);
    EXPECT_EQ(undo.text(1), "Restore Color");

    // A gesture is one step holding the recipe from before its first change.
    const NegativeConversionRecipe before = model->recipe();
    // Brackets nest, and only the outermost one names and registers a step. Two steps exist so
    // far; the three angle changes inside add one more, called "Straighten" and not "Inner".
    model->beginUndoBracket(QStringLiteral("Straighten"));
    model->beginUndoBracket(QStringLiteral("Inner"));
    for (double angle : {1.0, 2.0, 3.0}) {
        // Each change starts from the current recipe, so only the angle differs from the one
        // before.
        NegativeConversionRecipe next = model->recipe();
        next.straightenDegrees = angle;
        model->setRecipeValue(next);
    }
    model->endUndoBracket();
    model->endUndoBracket();
    model->endUndoBracket();  // an extra end is ignored
    ASSERT_EQ(undo.count(), 3);
    EXPECT_EQ(undo.text(2), "Straighten");
    // A single undo must skip the angles 2 and 1 and go straight back to the recipe read before
    // the gesture.
    undo.undo();
    EXPECT_EQ(model->recipe(), before);

    // Rotations are named steps; clockwise from 0 is 270.
    model->rotateClockwise();
    EXPECT_EQ(model->recipe().rotationDegrees, 270);
    // index() counts the applied steps, so index() - 1 is the newest. The undo left it at 2;
    // pushing the rotation discards the undone "Straighten" and makes it 3, which puts the new
    // step at 2.
    EXPECT_EQ(undo.text(undo.index() - 1), "Rotate Clockwise");
    model->rotateCounterClockwise();
    // A quarter turn back from 270 gives 360, which is stored as 0.
    EXPECT_EQ(model->recipe().rotationDegrees, 0);
}

TEST(EditorEditActions, ToolsNeedTheSourceAndTheBrushRadiusIsSanitized)
{
    EditorFixture fixture;
    // Constructed directly and not through openModel, so its source has not been loaded and the
    // crop tool refuses to open.
    FloatingImageEditorModel unloaded(fixture.photo("a.jpg"), fixture.services);
    unloaded.toggleCropTool();
    EXPECT_EQ(unloaded.activeTool(), std::nullopt);

    struct Case {
        double assigned;
        double stored;
    };
    // Radii are limited to 4 to 60: 100 becomes 60, 2 becomes 4 and 30 passes unchanged. NaN has a
    // case of its own because every ordering comparison with it is false, so plain limits need not
    // catch it; it is stored as 12.
    for (const Case c : {Case{100, 60}, Case{2, 4}, Case{std::numeric_limits<double>::quiet_NaN(), 12}, Case{30, 30}}) {
        unloaded.setHealBrushRadius(c.assigned);
        EXPECT_EQ(unloaded.healBrushRadius(), c.stored);
    }

    auto model = fixture.openModel(fixture.photo("b.jpg", 400, 300));
    model->setZoomMode(EditorZoomMode::actual);
    model->setCompareMode(EditorCompareMode::split);
    // Read after the zoom and compare changes, so that the differences below come from the tool
    // toggles alone.
    const int64_t generation = model->renderGeneration();
    model->toggleCropTool();
    EXPECT_EQ(model->zoomMode(), EditorZoomMode::fit);  // a tool returns to the fitted, edited view
    EXPECT_EQ(model->compareMode(), EditorCompareMode::edited);
    EXPECT_EQ(model->renderGeneration(), generation + 1);
    model->toggleHealTool();  // crop → heal renders once
    EXPECT_EQ(model->activeTool(), EditorTool::heal);
    EXPECT_EQ(model->renderGeneration(), generation + 2);
    // Closing the heal tool asks for no new render, so the generation stays where the switch from
    // crop left it.
    model->toggleHealTool();
    EXPECT_EQ(model->renderGeneration(), generation + 2);
}

TEST(EditorEditActions, CropAspectsFitAndFlip)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 600, 400), &undo);
    model->flipCropAspect();  // free has no flipped counterpart
    EXPECT_EQ(undo.count(), 0);
    model->toggleCropTool();
    model->selectCropAspect(EditorCropAspect::fourByFive);
    ASSERT_TRUE(model->recipe().cropRect);
    const editing::StoredRect crop = *model->recipe().cropRect;
    // The crop is stored in fractions of the image, so each side is scaled to pixels before the
    // ratio is taken: 4 / 5 = 0.8. The bare fractions would give 0.8 × 400 / 600, about 0.53.
    EXPECT_NEAR(crop.width * 600 / (crop.height * 400), 0.8, 1e-9);
    EXPECT_EQ(undo.text(undo.count() - 1), "Crop Aspect");

    // Created after the first aspect was chosen, so it counts only the signal from the flip.
    QSignalSpy aspect(model.get(), &FloatingImageEditorModel::cropAspectChanged);
    model->flipCropAspect();
    EXPECT_EQ(model->cropAspect(), EditorCropAspect::fiveByFour);
    EXPECT_EQ(aspect.size(), 1);
    EXPECT_EQ(undo.text(undo.count() - 1), "Flip Crop Aspect");
    const editing::StoredRect flipped = *model->recipe().cropRect;
    // Flipping swaps the sides of the aspect, so the pixel ratio becomes 5 / 4 = 1.25.
    EXPECT_NEAR(flipped.width * 600 / (flipped.height * 400), 1.25, 1e-9);

    // While the crop tool is open the canvas shows the whole frame; a save writes the crop.
    EXPECT_EQ(model->canvasPixelSize(), (editing::SizeD{600, 400}));
    const std::optional<editing::SizeD> output = model->outputPixelSize();
    ASSERT_TRUE(output);
    EXPECT_LT(output->width * output->height, 600.0 * 400.0);
    // The tolerance is much wider than for the stored rectangle, which leaves room for a size in
    // whole pixels whose ratio misses 1.25 slightly.
    EXPECT_NEAR(output->width / output->height, 1.25, 0.01);
}

TEST(EditorLoupe, TheTileFrameFollowsTheCentreAndTheProgressReadsAsOneOperation)
{
    EditorFixture fixture;
    auto model = fixture.openModel(fixture.photo("a.jpg", 300, 200));
    QSignalSpy centre(model.get(), &FloatingImageEditorModel::loupeCenterChanged);
    QSignalSpy fullSource(model.get(), &FloatingImageEditorModel::loupeFullSourceChanged);
    // Each coordinate is limited to 0 to 1 on its own: 1.2 becomes 1 and -0.1 becomes 0. This is
    // the top right corner, where the tile is placed below.
    model->setLoupeCenter({1.2, -0.1});
    EXPECT_EQ(model->loupeCenter(), (editing::PointD{1, 0}));
    model->setLoupeCenter({1, 0});  // clamps to where it is: no change to tell
    EXPECT_EQ(centre.size(), 1);
    EXPECT_EQ(model->loupeDisplayUnitRect(), std::nullopt);  // no full source outside the tool

    QStringList messages;
    // Has to be set before the tool opens, since the operation begins there and a quick step could
    // otherwise pass without being shown.
    model->editorProgress().setPresentationDelay(std::chrono::milliseconds(0));  // every step, however quick
    QObject::connect(&model->editorProgress(), &EditorProgressCoordinator::presentationChanged, [&] {
        // A message equal to the last one is not added again, so repeated signals for the same
        // step leave one entry each in the list compared below.
        if (const auto& shown = model->editorProgress().presentation(); shown && (messages.isEmpty() || messages.back() != shown->message))
            messages << shown->message;
    });
    model->toggleDetailTool();
    // The tile is prepared while the event loop runs; qWaitFor keeps it running and gives up after
    // 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->loupeImage().isNull(); }, 30000));
    EXPECT_EQ(fullSource.size(), 1);
    // A 300 × 200 photo gives a 200-pixel tile, clamped inside the image at the corner.
    EXPECT_EQ(model->loupeImage().size(), QSize(200, 200));
    const std::optional<editing::RectD> frame = model->loupeDisplayUnitRect();
    ASSERT_TRUE(frame);
    // A 200-pixel tile centred on x = 300 would cover 200 to 400. It is moved back inside to 100
    // to 300, hence a left edge of 100 / 300 and a width of 200 / 300. The photo is 200 pixels
    // high, so vertically the tile covers everything.
    EXPECT_NEAR(frame->x, 100.0 / 300, 1e-9);
    EXPECT_NEAR(frame->y, 0, 1e-9);
    EXPECT_NEAR(frame->width, 200.0 / 300, 1e-9);
    EXPECT_NEAR(frame->height, 1, 1e-9);
    // Comparing the whole list makes an extra, missing or reordered step fail, not just a wrong
    // text.
    EXPECT_EQ(messages, (QStringList{"Preparing the full-resolution detail sample…", "Rendering the full-resolution detail preview…",
                                     "Detail preview ready."}));
    {
        // The canvas frames the sampled area green, inside a blue frame 5 points larger.
        EditorCanvas canvas(*model, 0);
        canvas.resize(400, 300);
        canvas.show();
        // The canvas must be on screen before it is grabbed, so that it is drawn at its final
        // size.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
        const QImage drawn = canvas.grab().toImage();
        const QRectF fitted = canvas.fittedRect();
        // The frame is in fractions of the image, so it is scaled by the fitted rectangle and
        // shifted by that rectangle's origin to reach canvas coordinates.
        const double left = fitted.x() + frame->x * fitted.width();
        // Sampled halfway down, far from the corners where the horizontal edges of the frames
        // would be hit as well.
        const int y = qRound(fitted.center().y());
        EXPECT_EQ(drawn.pixel(qRound(left), y), QColor::fromRgbF(0.2f, 0.9f, 0.35f).rgb());
        // 5 points larger overall means 2.5 points on each side, so the blue edge lies 2.5 to the
        // left of the green one.
        EXPECT_EQ(drawn.pixel(qRound(left - 2.5), y), QColor::fromRgbF(0.25f, 0.55f, 1.0f).rgb());
    }
    {
        // The 200-pixel tile fills the whole 256-point preview, whatever the screen's scale.
        EditorInlineDetailSurface surface(*model);
        const QPixmap shown = surface.loupePreview()->pixmap();
        // The device independent size is the pixel size divided by the pixmap's scale, so 256
        // holds on a screen of any density.
        EXPECT_EQ(shown.deviceIndependentSize(), QSizeF(256, 256));
    }

    // Leaving the tool restores the denoise settings from when it opened.
    NegativeConversionRecipe denoised = model->recipe();
    denoised.denoiseAmount = 40;
    model->setRecipeValue(denoised);
    model->setActiveTool(std::nullopt);
    EXPECT_EQ(model->recipe().denoiseAmount, 0);
    EXPECT_EQ(model->loupeFullSource(), nullptr);
    // One signal came when the full source arrived and the second when it was released.
    EXPECT_EQ(fullSource.size(), 2);  // let go with the tool
    // Still the one change from the start: neither opening nor closing the tool moves the centre.
    EXPECT_EQ(centre.size(), 1);
}

namespace {

// Waits, with a generous limit, until the coordinator shows something that satisfies `shown`.
bool showsSoon(const EditorProgressCoordinator& progress,
               const std::function<bool(const EditorProgressPresentation&)>& shown)
{
    // The presence check comes first because the presentation is empty while nothing is shown and
    // must not be dereferenced then.
    return ovelmere::testing::waitUntil([&] { return progress.presentation() && shown(*progress.presentation()); },
                                        10000);
}

// Compares the whole text, so waiting for "Loupe" is not satisfied by "Loupe again".
bool showsMessageSoon(const EditorProgressCoordinator& progress, const QString& message)
{
    return showsSoon(progress, [&](const EditorProgressPresentation& p) { return p.message == message; });
}

}  // namespace

TEST(EditorProgressCoordinator, EstimatedFractionReachesNineTenthsAtTheExpectedTimeAndThenCreepsBelowTheCeiling)
{
    struct Case {
        double elapsed;
        double expected;
        double fraction;
    };
    // Up to the expected time the fraction grows linearly to 0.9: 1.2 of 2.4 s gives 0.5 × 0.9 =
    // 0.45, and so does 0.35 of 0.7 s. A negative elapsed time counts as 0.
    const Case cases[] = {{-1, 2.4, 0}, {0, 2.4, 0}, {1.2, 2.4, 0.45}, {2.4, 2.4, 0.9}, {0.35, 0.7, 0.45}};
    for (const Case& c : cases)
        EXPECT_NEAR(EditorProgressCoordinator::estimatedFraction(c.elapsed, c.expected), c.fraction, 1e-12)
            << c.elapsed << " s of " << c.expected << " s";
    // Past the expected time it rises without a jump, towards 0.985 and never to it.
    double last = EditorProgressCoordinator::estimatedFraction(2.4, 2.4);
    // The times must stay in ascending order, because each fraction is compared with the previous
    // one. The tail adds at most 0.085 to 0.9, which gives the ceiling of 0.985; after one step of
    // the tail it stands at 0.9 + 0.085 × 0.632, about 0.954.
    for (const double elapsed : {2.41, 3.0, 4.0, 8.0, 60.0, 1e6}) {
        const double fraction = EditorProgressCoordinator::estimatedFraction(elapsed, 2.4);
        EXPECT_GE(fraction, last) << elapsed;
        // Growth must be strict up to 60 s. At 1e6 s the remaining distance is too small for a
        // double to show, so an equal value is accepted there.
        EXPECT_TRUE(elapsed > 60 || fraction > last) << elapsed;
        EXPECT_LE(fraction, 0.985) << elapsed;
        last = fraction;
    }
    // Just 0.01 s past the expected time the value must still be next to 0.9, which rules out a
    // jump where the two curves meet.
    EXPECT_NEAR(EditorProgressCoordinator::estimatedFraction(2.41, 2.4), 0.9, 0.001);
    EXPECT_NEAR(last, 0.985, 1e-9);
    // A short expected time still takes at least 0.35 s per step of its tail.
    EXPECT_NEAR(EditorProgressCoordinator::estimatedFraction(0.2 + 0.35, 0.2), 0.9 + 0.085 * (1 - std::exp(-1.0)), 1e-12);
}

TEST(EditorProgressCoordinator, QuickSuccessesNeverFlashAndAFailureIsAlwaysShownAndHeld)
{
    // Showing and hiding happen after a delay, so an application must exist before the coordinator
    // is used.
    ovelmere::testing::ensureApplication();
    EditorProgressCoordinator progress;
    QSignalSpy changes(&progress, &EditorProgressCoordinator::presentationChanged);
    const EditorProgressToken quick = progress.begin(EditorProgressKind::save, EditorProgressMode::reported,
                                                     QStringLiteral("Saving"), QStringLiteral("Saved"), std::chrono::seconds(5));
    EXPECT_FALSE(progress.presentation()) << "nothing shows before it has run a moment";
    progress.finish(quick, std::nullopt, EditorProgressOutcome::success);
    EXPECT_FALSE(progress.contains(quick)) << "a quick success nobody saw is dropped";
    // Gives a presentation that was still scheduled the time to appear, so a finish that failed to
    // cancel it would be noticed here.
    QTest::qWait(400);
    EXPECT_FALSE(progress.presentation());
    EXPECT_EQ(changes.count(), 0);

    const EditorProgressToken failing = progress.begin(EditorProgressKind::denoise, EditorProgressMode::reported,
                                                       QStringLiteral("Denoising"), QStringLiteral("Denoised"),
                                                       std::chrono::seconds(4));
    // Finished before anything was shown, exactly like the quick success above, yet the failure
    // must still appear. The message passed here replaces the success text given to begin.
    progress.finish(failing, QStringLiteral("Denoise failed"), EditorProgressOutcome::failure);
    ASSERT_TRUE(showsSoon(progress, [](const EditorProgressPresentation& p) {
        return p.isComplete && p.outcome == EditorProgressOutcome::failure && p.fraction == 1 &&
               p.message == QStringLiteral("Denoise failed");
    }));
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return !progress.presentation(); }, 10000)) << "held, then gone";
    EXPECT_FALSE(progress.contains(failing));
}

TEST(EditorProgressCoordinator, ShowsTheMostUrgentOperationAndNeverMovesBack)
{
    ovelmere::testing::ensureApplication();
    EditorProgressCoordinator progress;
    const EditorProgressToken loupe = progress.begin(EditorProgressKind::loupe, EditorProgressMode::reported, QStringLiteral("Loupe"),
                                                     QStringLiteral("Loupe done"), std::chrono::milliseconds(700));
    ASSERT_TRUE(showsMessageSoon(progress, QStringLiteral("Loupe")));
    // The operation is already shown, so its updates are visible at once and the checks need no
    // waiting.
    progress.update(loupe, std::nullopt, 0.6);
    EXPECT_EQ(progress.presentation()->fraction, 0.6);
    progress.update(loupe, std::nullopt, 0.3);
    EXPECT_EQ(progress.presentation()->fraction, 0.6);
    // A late report behind the current one keeps the message too; below finished, at most 0.99.
    progress.update(loupe, QStringLiteral("Late step"), 0.4);
    EXPECT_EQ(progress.presentation()->message, "Loupe");
    progress.update(loupe, QStringLiteral("Nearly"), 1.5);
    EXPECT_EQ(progress.presentation()->message, "Nearly");
    EXPECT_EQ(progress.presentation()->fraction, 0.99);
    // The message is still taken over although the fraction is unusable. It also brings back the
    // text "Loupe", which the checks below look for.
    progress.update(loupe, QStringLiteral("Loupe"), std::numeric_limits<double>::quiet_NaN());  // keeps the fraction
    EXPECT_EQ(progress.presentation()->fraction, 0.99);

    // A more urgent operation waits its moment too, then takes the strip; its outcome is held, then
    // the loupe shows again.
    const EditorProgressToken save = progress.begin(EditorProgressKind::save, EditorProgressMode::estimated, QStringLiteral("Saving"),
                                                    QStringLiteral("Saved"), std::chrono::milliseconds(100000));
    EXPECT_EQ(progress.presentation()->message, "Loupe");
    ASSERT_TRUE(showsMessageSoon(progress, QStringLiteral("Saving")));
    // Without a message of its own, a success shows the text that begin received for it, here
    // "Saved".
    progress.finish(save, std::nullopt, EditorProgressOutcome::success);
    EXPECT_EQ(progress.presentation()->message, "Saved");
    EXPECT_TRUE(progress.presentation()->isComplete);
    EXPECT_TRUE(showsMessageSoon(progress, QStringLiteral("Loupe")));  // after the completion hold

    // A newer render of the loupe carries the shown bar on at once.
    const EditorProgressToken next = progress.begin(EditorProgressKind::loupe, EditorProgressMode::reported,
                                                    QStringLiteral("Loupe again"), QStringLiteral("Loupe done"),
                                                    std::chrono::milliseconds(700), loupe);
    // Passing the old token to begin replaces that operation: the new one skips the delay and
    // inherits the fraction 0.99, and the old token is forgotten.
    ASSERT_TRUE(progress.presentation());
    EXPECT_EQ(progress.presentation()->token, next);
    EXPECT_EQ(progress.presentation()->fraction, 0.99);
    EXPECT_FALSE(progress.contains(loupe));
    // Unlike finish, end shows no outcome and holds nothing, so the strip is empty immediately.
    progress.end(next);
    EXPECT_EQ(progress.presentation(), std::nullopt);
    progress.update(std::nullopt, QStringLiteral("ignored"), 1.0);  // an absent token does nothing

    // Of two operations of equal priority the one begun later shows; ending it shows the other at once.
    for (int round = 0; round < 4; ++round) {  // tokens are random: their order must not decide
        const EditorProgressToken first = progress.begin(EditorProgressKind::denoise, EditorProgressMode::reported,
                                                         QStringLiteral("First"), QStringLiteral("Done"), std::chrono::seconds(5));
        const EditorProgressToken second = progress.begin(EditorProgressKind::sharpen, EditorProgressMode::reported,
                                                          QStringLiteral("Second"), QStringLiteral("Done"), std::chrono::seconds(5));
        // Accepts whichever operation appears, so that the next check can fail if the earlier one
        // was chosen.
        ASSERT_TRUE(showsSoon(progress, [](const EditorProgressPresentation&) { return true; }));
        EXPECT_EQ(progress.presentation()->token, second);
        progress.end(second);
        // The first operation has no new delay to sit out, so it must be there without waiting.
        ASSERT_TRUE(progress.presentation());
        EXPECT_EQ(progress.presentation()->token, first);
        progress.end(first);
        EXPECT_EQ(progress.presentation(), std::nullopt);
    }

    // Closing the window drops every operation and what is shown at once.
    const EditorProgressToken open = progress.begin(EditorProgressKind::save, EditorProgressMode::reported,
                                                    QStringLiteral("Saving again"), QStringLiteral("Saved"), std::chrono::seconds(5));
    ASSERT_TRUE(showsMessageSoon(progress, QStringLiteral("Saving again")));
    // Drops a running operation without showing an outcome, even though it was never finished or
    // ended.
    progress.reset();
    EXPECT_EQ(progress.presentation(), std::nullopt);
    EXPECT_FALSE(progress.contains(open));
}

TEST(EditorHistogramPlot, ScaleIsThe99thPercentileOfTheNonEmptyBins)
{
    HistogramData data;
    EXPECT_EQ(histogramScale(data, true), 1.0);  // all empty: scale 1, areas flat on the bottom
    for (int i = 0; i < 200; ++i)
        data.luminance[i] = 10;
    // Now 199 bins hold 10 and one holds 1000000. That single bin is the top 0.5 percent of the
    // 200 filled ones, so the 99th percentile stays at 10 and the border does not flatten the
    // rest.
    data.luminance[0] = 1000000;  // a black border
    EXPECT_EQ(histogramScale(data, false), 10.0);
    data.red[5] = 7;
    // With true the colour channels set the scale and luminance is left out. One red bin is
    // filled, so its 7 is the percentile; counting the empty bins would pull it to 0.
    EXPECT_EQ(histogramScale(data, true), 7.0);
}

TEST(EditorOpenGuard, QuitClosesEveryEditorWindowWhenNoSaveIsWriting)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    // Blocks until the open coroutine has completed, so both windows are registered before they
    // are counted.
    QCoro::waitFor(guard.open(fixture.photo("a.jpg"), false));
    QCoro::waitFor(guard.open(fixture.photo("b.jpg"), false));
    ASSERT_EQ(guard.openControllers().size(), 2u);
    EXPECT_FALSE(guard.cascadePoint().isNull());
    // Refers to the model of an open controller, so it is only for use before quitGate empties the
    // list.
    FloatingImageEditorModel& model = guard.openControllers().front()->model();
    // Quitting is tested here with no save under way, so the first model has to reach the ready
    // phase beforehand.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (model.recipePersistencePhase()) == (RecipePersistencePhase::ready); }, 60000));
    EXPECT_EQ(model.recipePersistencePhase(), RecipePersistencePhase::ready);
    // Viewers are kept in a list of their own, reached through a static call and not through the
    // guard, yet the quit has to close them as well.
    FloatingImageViewerWindowController::openViewer(fixture.photo("c.jpg"), {.preferences = &fixture.preferences});
    ASSERT_EQ(FloatingImageViewerWindowController::openViewers().size(), 1u);
    // True lets the quit go on. The lists are checked right after it with no waiting, so the
    // windows must be gone by the time it returns.
    EXPECT_TRUE(guard.quitGate());
    EXPECT_TRUE(guard.openControllers().empty());
    EXPECT_TRUE(FloatingImageViewerWindowController::openViewers().empty()) << "the viewers close too";
    // Both claims went back: the files open again.
    QCoro::waitFor(guard.open(fixture.photo("a.jpg"), false));
    EXPECT_EQ(guard.openControllers().size(), 1u);
}

TEST(EditorCacheKeys, KeysMatchOnlyWhenEveryPartMatches)
{
    const EditorDenoiseCacheKey source = EditorDenoiseSourceKey{3, "m1", 2048, 1365};
    EXPECT_NE(source, EditorDenoiseCacheKey(EditorDenoiseSourceKey{3, "m1", 2048, 1366}));
    // Both keys are empty, but they are of different kinds, and the kind is part of the
    // comparison.
    EXPECT_NE(EditorDenoiseCacheKey(EditorDenoiseHealedKey{}), EditorDenoiseCacheKey(EditorDenoiseSourceKey{}));
    editing::HealSpot spot;
    spot.x = 0.5;
    const EditorHealCacheKey plain{{spot}, std::nullopt};
    // The spots are the same as in the plain key; only the image beneath them differs. Equal keys
    // would let a healed result from the plain source be used on the denoised one.
    const EditorHealCacheKey onDenoised{{spot}, EditorDenoiseBlendKey{source, 40, false}};
    EXPECT_NE(plain, onDenoised);
    // Keys compare by value, so one built afresh from the same parts finds the stored entry.
    EXPECT_EQ(onDenoised, (EditorHealCacheKey{{spot}, EditorDenoiseBlendKey{source, 40, false}}));
    EXPECT_NE((LoupeTileKey{{0, 0, 512, 512}, "a"}), (LoupeTileKey{{0, 0, 512, 512}, "b"}));

    // Stored recipes carry a model version only for a pass that is loaded and used.
    NegativeConversionRecipe recipe;
    EXPECT_EQ(recipeForStoring(recipe, "dn", "sh").denoiseModelVersion, std::nullopt);  // amount 0
    recipe.denoiseAmount = 20;
    recipe.sharpenAmount = 10;
    EXPECT_EQ(recipeForStoring(recipe, std::nullopt, std::nullopt), recipe);  // nothing loaded
    const NegativeConversionRecipe stamped = recipeForStoring(recipe, "dn", "sh");
    // With both passes in use, the denoise version gets the suffix "-denoise-first-v1" while the
    // sharpen version is stored as passed in.
    EXPECT_EQ(stamped.denoiseModelVersion, std::optional<std::string>("dn-denoise-first-v1"));
    EXPECT_EQ(stamped.sharpenModelVersion, std::optional<std::string>("sh"));
    // Storing the stamped recipe again with other models loaded changes nothing, so a recipe keeps
    // naming the models it was first stamped with.
    EXPECT_EQ(recipeForStoring(stamped, "other", "other"), stamped);  // a version present is kept

    editing::MaskLayer layer;
    layer.clarity = 5;
    NegativeConversionRecipe masked;
    // Clarity is set on a mask layer alone, with the recipe's own values at their defaults. That
    // is enough to need the presence pass, but it does not ask for dehaze.
    masked.maskLayers.push_back(layer);
    EXPECT_TRUE(recipeUsesPresence(masked));
    EXPECT_FALSE(recipeUsesDehaze(masked));
}
