/*
 * Opens editor windows through an EditorOpenGuard, drives them with clicks, keys, accessibility
 * calls and direct model changes, then checks the widgets, the recipe and the undo stack. The
 * window tests share one path: an EditorFixture supplies photo records and services, the guard
 * turns a record into a controller, and the controller leads to the window, content view, model
 * and undo stack. Replacements in fixture.services are made before the guard is built from them.
 * Opening, rendering and closing finish through the event loop, so results are polled with a time
 * limit instead of being read at once.
 */
#include <filesystem>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/canvas/EditorRotationHandle.h"
#include "app/editor/canvas/EditorToolStrip.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/inspector/EditorAdjustmentHelp.h"
#include "app/editor/inspector/EditorInspector.h"
#include "app/editor/inspector/EditorSection.h"
#include "app/editor/inspector/EditorSliderRow.h"
#include "app/editor/model/EditorWhiteBalancePicker.h"
#include "app/editor/save/EditorCurationSheet.h"
#include "app/editor/save/EditorSaveRecoveryJournal.h"
#include "app/editor/save/tests/EditorCatalogueFixture.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/editor/window/EditorOpenGuard.h"
#include "app/editor/window/FloatingImageEditorContentView.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"
#include "app/editor/window/tests/FloatingImageEditorWindowTestSupport.h"
#include "platform/imageio/testing/LinearDngFixture.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using editing::NegativeConversionRecipe;
using ovelmere::testing::EditorFixture;
using ovelmere::testing::editorwindow::openThroughGuard;
using ovelmere::testing::editorwindow::waitUntilRendered;

namespace {

// Answers the save panel with no choice. The body never suspends, so the caller gets its empty
// result without going back to the event loop.
QCoro::Task<std::optional<EditorSaveChoice>> noSaveChoice()
{
    co_return std::nullopt;
}

}  // namespace

// Follows one file through open, second open, close and open again, which shows that the claim on
// a path lasts as long as its window.
TEST(FloatingImageEditorWindow, OpensOneWindowPerFileWithARenderedPreview)
{
    // The fixture is declared before the guard so that it is destroyed after it; the guard is
    // built from the fixture's services.
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    const coreapi::ImageRecord record = fixture.photo("a.jpg", 320, 200);
    FloatingImageEditorWindowController* first = openThroughGuard(guard, record);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->window()->objectName(), "floating-image-editor");
    EXPECT_EQ(first->window()->windowTitle(), "Edit — a.jpg");
    EXPECT_TRUE(first->window()->isVisible());
    waitUntilRendered(*first);
    EXPECT_TRUE(first->contentView()->inspector()->isEnabled());

    // A second open of the same path focuses the first: no second window, no claim left over.
    QCoro::waitFor(guard.open(record, false));
    // One controller, and the same pointer as before, shows that the second open reused the window
    // instead of replacing it.
    EXPECT_EQ(guard.openControllers().size(), 1u);
    EXPECT_EQ(guard.openControllers().front(), first);

    // Closing gives the claim back, so the file can be opened again.
    first->window()->close();
    // The controller leaves the guard's list some time after close() returns, so the event loop
    // has to run before the file is opened again. The 30 seconds are a ceiling; the wait ends as
    // soon as the list is empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.openControllers().empty(); }, 30000));
    EXPECT_NE(openThroughGuard(guard, record), nullptr);
}

// The canvas column stacks the tool strip, a horizontal divider and the canvas, top to bottom,
// each as wide as the column.
TEST(FloatingImageEditorWindow, TheCanvasColumnHasADividerBetweenTheToolStripAndTheCanvas)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg", 320, 200));
    ASSERT_NE(controller, nullptr);
    FloatingImageEditorContentView& content = *controller->contentView();
    QWidget* strip = content.toolStrip();
    QWidget* column = strip->parentWidget();
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(content.canvas()->parentWidget(), column);
    // The search stops at direct children, so a divider nested deeper in the strip or the canvas
    // could not satisfy the test.
    auto* divider = column->findChild<QFrame*>(QStringLiteral("editorCanvasColumnDivider"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->frameShape(), QFrame::HLine);
    // Positions mean nothing until the layout has run, so the checks below wait for a divider that
    // is shown and has a height.
    ASSERT_TRUE(QTest::qWaitFor([&] { return divider->isVisible() && divider->height() > 0; }, 10000));
    // QRect::bottom() is top + height - 1, hence the + 1 for widgets that touch. A strip at y 0
    // with height 40 has bottom 39, and the divider must then start at 40.
    EXPECT_EQ(divider->y(), strip->geometry().bottom() + 1);
    EXPECT_EQ(content.canvas()->y(), divider->geometry().bottom() + 1);
    for (const QWidget* widget : {strip, static_cast<QWidget*>(divider), static_cast<QWidget*>(content.canvas())})
        EXPECT_EQ(widget->width(), column->width()) << widget->metaObject()->className();
}

// The title bar shows the file name and, when both are known, the pixel size after it; a screen
// reader hears the name, and the size as the description.
TEST(FloatingImageEditorWindow, TheTitleBarShowsThePixelSizeAfterTheName)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    // One title bar expectation: the size as the record knows it, and the title and description
    // that must follow from it. An empty optional means that the dimension is unknown.
    struct Case {
        const char* name;
        std::optional<uint32_t> width;
        std::optional<uint32_t> height;
        const char* title;
        const char* description;
    };
    // The second case knows the width but not the height. Half a size is not shown: the title ends
    // after the name and the description is empty.
    const Case cases[] = {
        {"sized.jpg", 320, 200, "Edit — sized.jpg — 320 × 200", "320 × 200"},
        {"unsized.jpg", 320, std::nullopt, "Edit — unsized.jpg", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coreapi::ImageRecord record = fixture.photo(c.name, 320, 200);
        // The image file is 320 × 200 in both cases; the size in the record is overwritten
        // afterwards. An unknown height therefore has to show as unknown even though the file
        // itself could supply it.
        record.pixelWidth = c.width;
        record.pixelHeight = c.height;
        FloatingImageEditorWindowController* controller = openThroughGuard(guard, record);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->window()->windowTitle(), QString::fromUtf8(c.title));
        // The accessible name leaves the size out, because the description checked next carries
        // it.
        EXPECT_EQ(controller->window()->accessibleName(), QStringLiteral("Edit — ") + QString::fromUtf8(c.name));
        EXPECT_EQ(controller->window()->accessibleDescription(), QString::fromUtf8(c.description));
    }
}

// Covers the choice of record first and then the window opened on it, so a wrong partner shows up
// before any rendering is involved.
TEST(FloatingImageEditorWindow, WithPairsShownAsOneAJpegWithARawPartnerOpensTheRaw)
{
    EditorFixture fixture;
    coreapi::ImageRecord jpeg = fixture.photo("pair.jpg", 60, 40, 90);
    // A camera RAW name over linear DNG content, which the RAW decoder reads.
    const fs::path rawPath = fixture.dir.path() / "photos" / "pair.nef";
    ASSERT_TRUE(ovelmere::testing::writeLinearDng(rawPath, 60, 40));
    // Starting from a copy of the JPEG's record keeps the two alike except for the fields set
    // below. The rotation is set to 0 so that the 90 expected later can come from nowhere but the
    // JPEG's record.
    coreapi::ImageRecord raw = jpeg;
    raw.id = 2;
    raw.filePath = rawPath.string();
    raw.fileName = "pair.nef";
    raw.fileExtension = "nef";
    raw.rotation = 0;
    int lookups = 0;
    // The path is taken by value so that the coroutine frame owns it. The captures live in the
    // closure and not in the frame, so the closure must outlive any task it has started.
    fixture.services.findPartner = [&lookups, raw](std::string path) -> QCoro::Task<std::optional<coreapi::ImageRecord>> {
        ++lookups;
        co_return path.ends_with("pair.jpg") ? std::optional(raw) : std::nullopt;
    };
    EditorOpenGuard guard(fixture.services);

    const coreapi::ImageRecord chosen = QCoro::waitFor(guard.resolveEditorRecord(jpeg, true));
    EXPECT_EQ(chosen.filePath, raw.filePath);
    EXPECT_EQ(chosen.rotation, 90);  // the rotation of the record that was asked for
    EXPECT_EQ(QCoro::waitFor(guard.resolveEditorRecord(jpeg, false)).filePath, jpeg.filePath);
    // This count has to be read before the open below, which asks for pairs as one again and may
    // look the partner up once more.
    EXPECT_EQ(lookups, 1);  // no lookup with pairs shown apart

    FloatingImageEditorWindowController* controller = openThroughGuard(guard, jpeg, true);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->filePath(), raw.filePath);
    waitUntilRendered(*controller);
    // The JPEG's rotation gets past the choice of record and into the recipe that the RAW window
    // edits.
    EXPECT_EQ(controller->model().recipe().rotationDegrees, 90);
    // A RAW photo shows its badge as a button that hides and shows the border.
    EditorCanvas* canvas = controller->contentView()->canvas();
    EXPECT_TRUE(canvas->formatBadge()->isEnabled());
    EXPECT_EQ(canvas->formatBadge()->toolTip(), "Hide the RAW border");
    // "RAW" in green, a dot, then the extension in blue.
    QStringList parts;
    std::vector<QColor> colours;
    for (QLabel* part : canvas->formatBadge()->findChildren<QLabel*>(QStringLiteral("editorFormatBadgePart"))) {
        // A style sheet colour reaches the palette when the widget is polished. Without this call
        // the palette could still hold the inherited colour.
        part->ensurePolished();
        parts << part->text();
        colours.push_back(part->palette().color(QPalette::WindowText));
    }
    EXPECT_EQ(parts, (QStringList{"RAW", "·", "NEF"}));
    // A fatal check, because colours[0] and colours[2] are read next and would be out of range in
    // a shorter list.
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_EQ(colours[0], QColor(82, 204, 117));
    EXPECT_EQ(colours[2], QColor(64, 105, 224));
    canvas->formatBadge()->click();
    EXPECT_FALSE(canvas->showsRawFrame());
    EXPECT_EQ(canvas->formatBadge()->toolTip(), "Show the RAW border");
}

// An opening whose guard goes away while the claim is being granted leaves no claim held.
TEST(EditorOpenGuard, AGuardGoneWhileItsClaimIsGrantedGivesTheClaimBack)
{
    EditorFixture fixture;
    const coreapi::ImageRecord record = fixture.photo("a.jpg");
    // Held by pointer so that the guard can be destroyed in the middle of the test, while its
    // coroutine is still suspended.
    auto guard = std::make_unique<EditorOpenGuard>(fixture.services);
    // A QCoro task starts running when it is called, so the open is already under way here, up to
    // its first suspension.
    QCoro::Task<void> opening = guard->open(record, false);
    guard.reset();  // the claim's reading of the file has not answered yet
    // The coroutine has to run to its end without the guard, since the claim is given back on that
    // path.
    QCoro::waitFor(std::move(opening));
    // Claiming the same path directly shows whether anything was left behind: the SourceClaim
    // alternative of the result is the granted one.
    const auto again = QCoro::waitFor(fixture.claims.claimSource(record.filePath));
    EXPECT_TRUE(std::holds_alternative<EditorSaveDestinationCoordinator::SourceClaim>(again));
}

// A file that a save is about to replace must not be opened: the open yields no controller, and an
// alert names the file.
TEST(FloatingImageEditorWindow, AClaimHeldByASaveRefusesTheOpenWithTheFileName)
{
    EditorFixture fixture;
    const coreapi::ImageRecord record = fixture.photo("busy.jpg");
    // Reserved under the weakly canonical path, with symbolic links and dot segments resolved, and
    // not under the record's own spelling. The refusal below therefore has to match the two forms.
    fixture.claims.reserveDestination(fs::weakly_canonical(record.filePath).string());
    EditorOpenGuard guard(fixture.services);
    // In place before the open, so that it is there to press OK when the alert appears.
    ovelmere::testing::AlertAnswerer answerer({"OK"});
    EXPECT_EQ(openThroughGuard(guard, record), nullptr);
    // A fatal check, because seen()[0] is read below. Exactly one alert is expected for one
    // refused open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.seen().size() == size_t(1); }, 30000));
    EXPECT_EQ(answerer.seen()[0].title, "Please wait for the save to finish");
    EXPECT_TRUE(answerer.seen()[0].informativeText.startsWith(QStringLiteral("Another editor is replacing “busy.jpg”.")));
}

// Follows one drag from the track to the recipe, the preview, the undo stack and the text field,
// then back and forth with the keyboard.
TEST(FloatingImageEditorWindow, MovingAToneSliderRendersAndUndoesAsOneAdjustment)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg", 200, 150));
    ASSERT_NE(controller, nullptr);
    waitUntilRendered(*controller);
    FloatingImageEditorModel& model = controller->model();
    EditorInspector* inspector = controller->contentView()->inspector();
    inspector->section(QStringLiteral("tone"))->toggle();
    EditorSliderRow* exposure = inspector->row(QStringLiteral("tone"), QStringLiteral("Exposure"));
    ASSERT_NE(exposure, nullptr);
    // The mouse positions below are fractions of the track's width and height, so the opened
    // section must be on screen first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return exposure->track()->isVisible(); }, 30000));

    // Connected before the drag, so that a render which finishes early is still counted.
    QSignalSpy rendered(&model, &FloatingImageEditorModel::previewRendered);
    EditorTrackSlider* track = exposure->track();
    const int y = track->height() / 2;
    // With a track 200 pixels wide, the press lands at x 150 and the drag ends at x 160. Both lie
    // right of the middle, which gives a positive exposure.
    QTest::mousePress(track, Qt::LeftButton, {}, QPoint(track->width() * 3 / 4, y));
    QTest::mouseMove(track, QPoint(track->width() * 4 / 5, y));
    QTest::mouseRelease(track, Qt::LeftButton, {}, QPoint(track->width() * 4 / 5, y));
    EXPECT_GT(model.recipe().exposure, 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rendered.isEmpty(); }, 30000));
    // Press, move and release change the value more than once, yet they must leave a single entry
    // that one undo takes back.
    EXPECT_EQ(controller->undoStack().count(), 1);
    EXPECT_EQ(controller->undoStack().text(0), "Adjustment");
    EXPECT_EQ(exposure->field()->text(), sliderFieldText(model.recipe().exposure, QStringLiteral("%+.2f")));

    // The window's own keys undo and redo it.
    const double moved = model.recipe().exposure;
    QWidget* window = controller->window();
    window->activateWindow();
    // Keyboard shortcuts act in the active window, and activation is granted by the window system
    // some time after it is requested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 30000));
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(model.recipe().exposure, 0);
    // Zero has a text of its own: a plain "0" in the user's locale, without the sign and decimals
    // that "%+.2f" would give.
    EXPECT_EQ(exposure->field()->text(), QLocale().toString(0));
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // Compared exactly, because redo must bring back the stored value and not one recomputed from
    // the slider's position.
    EXPECT_EQ(model.recipe().exposure, moved);
}

// Takes the accessibility route to the same controls: first one slider in detail, then the names
// of the controls throughout the window.
TEST(FloatingImageEditorWindow, AScreenReaderSetsTracksAndHearsANameForEveryShownControl)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg", 200, 150));
    ASSERT_NE(controller, nullptr);
    waitUntilRendered(*controller);
    EditorInspector* inspector = controller->contentView()->inspector();
    inspector->section(QStringLiteral("tone"))->toggle();
    EditorSliderRow* exposure = inspector->row(QStringLiteral("tone"), QStringLiteral("Exposure"));
    ASSERT_NE(exposure, nullptr);

    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(exposure->track());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_EQ(slider->text(QAccessible::Name), "Exposure");
    // The spoken value keeps its two decimals at zero, unlike the text field beside the track,
    // which shows a plain "0".
    EXPECT_EQ(slider->text(QAccessible::Value), "0.00");
    EXPECT_EQ(slider->text(QAccessible::Description), editorAdjustmentHelp(QStringLiteral("Exposure")));
    QAccessibleValueInterface* value = slider->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toDouble(), 0.0);
    // Zero lies strictly inside the range, so the slider can be moved in both directions from its
    // resting value.
    EXPECT_LT(value->minimumValue().toDouble(), 0.0);
    EXPECT_GT(value->maximumValue().toDouble(), 0.0);

    // Set past the range, it stops at the end and counts as one edit.
    value->setCurrentValue(value->maximumValue().toDouble() + 10);
    // The request was the maximum plus 10. The recipe must hold the maximum itself, so the
    // clamping happens before the value reaches the model and not just in the slider.
    EXPECT_EQ(controller->model().recipe().exposure, value->maximumValue().toDouble());
    EXPECT_EQ(value->currentValue().toDouble(), value->maximumValue().toDouble());
    EXPECT_EQ(controller->undoStack().count(), 1);

    // "Save…" is the primary dialog button, the window's other plain buttons its action buttons.
    auto* save = controller->window()->findChild<QPushButton*>(QStringLiteral("editorSave"));
    auto* resetAll = controller->window()->findChild<QPushButton*>(QStringLiteral("editorResetAll"));
    ASSERT_TRUE(save && resetAll);
    EXPECT_EQ(save->property("dialogRole").toString(), QStringLiteral("primary"));
    EXPECT_FALSE(editorButtonStyle(save));
    EXPECT_TRUE(editorButtonStyle(resetAll));
    QAccessibleInterface* saveAccessible = QAccessible::queryAccessibleInterface(save);
    ASSERT_NE(saveAccessible, nullptr);
    // The spoken name drops the ellipsis that the button's text carries.
    EXPECT_EQ(saveAccessible->text(QAccessible::Name), QStringLiteral("Save"));

    // Every shown button, picker, field and track has a name to say, with no tool and with each
    // inline tool open.
    for (const char* key : {"tone", "toneCurve", "color", "grading", "calibration", "monochrome", "presence"})
        if (EditorSection* section = inspector->section(QString::fromUtf8(key)); section && !section->isExpanded())
            section->toggle();
    using Tool = std::optional<EditorTool>;
    // The empty Tool is the state with no tool open. The sections above are toggled only when
    // collapsed, since toggling the tone section, already open, would close it.
    for (const Tool tool : {Tool{}, Tool{EditorTool::crop}, Tool{EditorTool::heal}, Tool{EditorTool::detail},
                            Tool{EditorTool::whiteBalance}}) {
        controller->model().setActiveTool(tool);
        // Lets queued events run, so that widgets shown or created for the new tool are there when
        // the children are listed.
        QCoreApplication::processEvents();
        SCOPED_TRACE(tool ? int(*tool) : -1);
        int named = 0;
        for (QWidget* widget : controller->window()->findChildren<QWidget*>()) {
            // Besides the button, picker and field classes, anything that accepts focus counts as
            // a control. That brings in custom widgets such as the tracks.
            const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                                 qobject_cast<QLineEdit*>(widget) || widget->focusPolicy() != Qt::NoFocus;
            // isVisibleTo() asks whether the widget is hidden by itself or by a parent below the
            // window. Rows scrolled out of view therefore still count.
            if (!control || !widget->isVisibleTo(controller->window()))
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
            ++named;
        }
        // Without a lower bound the loop would also pass when it had found no controls at all.
        EXPECT_GT(named, 40);  // the open sections' rows and buttons were all looked at
    }
}

// Ctrl+S presses "Save…", which reads "Saving…" and refuses a second press while the save runs.
TEST(FloatingImageEditorWindow, CtrlSPressesSaveWhichReadsSavingWhileTheSaveRuns)
{
    EditorFixture fixture;
    // Declared before the guard, so the journal is still alive while the guard and its windows are
    // torn down.
    EditorSaveRecoveryJournal journal{fixture.preferences};
    fixture.services.saveJournal = &journal;
    // Still null when the panel callback below is set up. The callback captures the variable by
    // reference and so sees the button found later, before any save can run.
    QPushButton* save = nullptr;
    int asked = 0;
    QString textWhileSaving;
    // Starts out true so that the check fails if the panel never recorded the button's state.
    bool enabledWhileSaving = true;
    // Runs while the save is waiting for a destination, which is the moment to look at the button.
    // It is a plain function that returns a task, so its readings are taken at the call and not
    // when the task is awaited.
    fixture.services.presentSavePanel = [&](QWidget*, std::string, int) {
        ++asked;
        textWhileSaving = save->text();
        enabledWhileSaving = save->isEnabled();
        return noSaveChoice();
    };
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg", 200, 150));
    ASSERT_NE(controller, nullptr);
    waitUntilRendered(*controller);
    save = controller->window()->findChild<QPushButton*>(QStringLiteral("editorSave"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), QStringLiteral("Save…"));
    QWidget* window = controller->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 30000));

    QSignalSpy finished(&controller->model(), &FloatingImageEditorModel::saveFinished);
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    // The save may finish within the key press. wait() answers only for signals that arrive after
    // it is called, so the count is checked first.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(textWhileSaving, QStringLiteral("Saving…"));
    EXPECT_FALSE(enabledWhileSaving);
    // A save that ends without a destination must also give the button its text and its enabled
    // state back.
    EXPECT_EQ(save->text(), QStringLiteral("Save…"));
    EXPECT_TRUE(save->isEnabled());
}

// Calls the controller's key handler directly, where the return value tells whether the key was
// taken. The C key has three meanings here, told apart by its modifiers.
TEST(FloatingImageEditorWindow, KeysToggleToolsAndPasteWithAnEmptyClipboardChangesNothing)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg"));
    waitUntilRendered(*controller);
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ShiftModifier | Qt::ControlModifier, QStringLiteral("V"));
    const NegativeConversionRecipe before = controller->model().recipe();
    // The key counts as handled even though there is nothing to paste. The recipe and the empty
    // undo stack show that no edit came of it.
    EXPECT_TRUE(controller->handleKeyDown(&paste));
    EXPECT_EQ(controller->model().recipe(), before);
    EXPECT_EQ(controller->undoStack().count(), 0);

    QKeyEvent crop(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    EXPECT_TRUE(controller->handleKeyDown(&crop));
    EXPECT_EQ(controller->model().activeTool(), EditorTool::crop);
    // The canvas's rotate button gives way while the crop tool is open.
    EXPECT_FALSE(controller->contentView()->canvas()->rotateClockwiseButton()->isVisible());
    // Escape goes to the content view as a real key event, so this step also covers the way a key
    // travels through the widgets.
    QTest::keyClick(controller->contentView(), Qt::Key_Escape);
    EXPECT_EQ(controller->model().activeTool(), std::nullopt);

    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ShiftModifier | Qt::ControlModifier, QStringLiteral("C"));
    EXPECT_TRUE(controller->handleKeyDown(&copy));
    EXPECT_TRUE(fixture.services.settingsClipboard.has_value());
    QKeyEvent command(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    // Ctrl+C without Shift is left unhandled, so it stays available for ordinary text copying.
    EXPECT_FALSE(controller->handleKeyDown(&command));
}

// Once the save has begun to write, neither closing the window nor quitting may go ahead. The two
// flags are set by hand, so no real save is needed to reach that state.
TEST(FloatingImageEditorWindow, AWindowWhoseSaveIsWritingRefusesToCloseAndAsksOnce)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg"));
    waitUntilRendered(*controller);
    controller->model().setSaving(true);
    EXPECT_FALSE(controller->contentView()->inspector()->isEnabled());  // no input while saving
    EXPECT_FALSE(controller->contentView()->toolStrip()->isEnabled());
    EXPECT_FALSE(controller->contentView()->canvas()->isEnabled());
    controller->model().setSaveWriteCommitted(true);
    // QWidget::close() returns false when the close event is refused, and the window then stays
    // open.
    EXPECT_FALSE(controller->window()->close());
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_FALSE(controller->window()->close());  // the second attempt only beeps
    // Two refused attempts leave one message box, so the repeated attempt did not stack a second
    // one.
    EXPECT_EQ(controller->window()->findChildren<QMessageBox*>().size(), 1);
    // The quit gate answers for the open windows: false here means that this one holds the quit
    // back.
    EXPECT_FALSE(guard.quitGate());
    EXPECT_EQ(guard.openControllers().size(), 1u);

    controller->model().setSaveWriteCommitted(false);
    controller->model().setSaving(false);
    // With both flags down, the same call goes through, which shows that the refusal left nothing
    // behind that blocks later closes.
    EXPECT_TRUE(controller->window()->close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.openControllers().empty(); }, 30000));
}

// The model ending the "Tag the Saved Photo" prompt, as a cancelled save does, closes the
// window's sheet; the sheet's late dismissal ends nothing more.
TEST(FloatingImageEditorWindow, AStoppedSaveClosesItsTagSheet)
{
    ovelmere::testing::EditorCatalogue catalogue;  // the sheet reads the keyword vocabulary
    ASSERT_TRUE(catalogue.opened);
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    const coreapi::ImageRecord record = fixture.photo("a.jpg");
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, record);
    ASSERT_NE(controller, nullptr);
    waitUntilRendered(*controller);
    FloatingImageEditorModel& model = controller->model();
    QSignalSpy ended(&model, &FloatingImageEditorModel::curationEnded);
    // The task starts at once and is kept unawaited, so the sheet can be looked up on the next
    // line while the prompt is still pending.
    auto waiting = model.presentCurationAndWait(record);
    // A QPointer becomes null when its object is deleted, which lets the wait below notice the
    // sheet going away.
    QPointer<EditorCurationSheet> sheet = controller->window()->findChild<EditorCurationSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());

    model.stopBackgroundWork();
    // Two separate ends are awaited: the sheet is destroyed, and the coroutine waiting for the
    // prompt is released.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isNull() && waiting.isReady(); }, 20000));
    // Plays the late dismissal by ending the prompt a second time. The count of 1 below shows that
    // curationEnded is not sent again.
    model.endCurationPresentation();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(model.isPresentingCuration());
    EXPECT_FALSE(model.curationRecord());
    controller->window()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.openControllers().empty(); }, 30000));
}

// Two windows from one guard share the settings clipboard, so a copy in the first enables the
// paste in the second.
TEST(FloatingImageEditorWindow, SettingsCopiedInOneWindowPasteIntoAnotherAndResetAllIsOneStep)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* first = openThroughGuard(guard, fixture.photo("a.jpg"));
    FloatingImageEditorWindowController* second = openThroughGuard(guard, fixture.photo("b.jpg"));
    waitUntilRendered(*first);
    waitUntilRendered(*second);
    // The menu is built on request and belongs to the caller here. It is deleted after use and
    // built again after the copy, since its paste action reflects the clipboard.
    QMenu* menu = second->contentView()->settingsMenu(second->contentView());
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("editorPasteSettings"))->isEnabled());  // nothing copied yet
    delete menu;

    NegativeConversionRecipe edited = first->model().recipe();
    edited.exposure = 1.25;
    edited.rotationDegrees = 90;  // geometry belongs to the photo and is not pasted
    first->model().setRecipeValue(edited);
    first->contentView()->copySettings();
    menu = second->contentView()->settingsMenu(second->contentView());
    QAction* paste = menu->findChild<QAction*>(QStringLiteral("editorPasteSettings"));
    // A fatal check, because triggering a disabled action does nothing and the failures after it
    // would mislead.
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
    delete menu;
    EXPECT_EQ(second->model().recipe().exposure, 1.25);
    EXPECT_EQ(second->model().recipe().rotationDegrees, 0);
    // The newest undo entry sits at index count() - 1.
    EXPECT_EQ(second->undoStack().text(second->undoStack().count() - 1), "Paste Settings");

    // Taken after the paste, so the undo below must bring back the pasted exposure of 1.25 and not
    // the untouched recipe.
    const NegativeConversionRecipe before = second->model().recipe();
    second->contentView()->inspector()->resetAllButton()->click();
    EXPECT_EQ(second->model().recipe().conversionStage, editing::ConversionStage::identity);
    EXPECT_EQ(second->model().recipe().exposure, 0);
    EXPECT_EQ(second->undoStack().text(second->undoStack().count() - 1), "Reset All");
    // A single undo restores the whole recipe, conversion stage included, so the reset was one
    // step.
    second->undoStack().undo();
    EXPECT_EQ(second->model().recipe(), before);
}

// Reset All treats an open tool in two ways: the crop tool works on the photo's frame and stays,
// while the eyedropper is closed.
TEST(FloatingImageEditorWindow, ResetAllPutsTheEyedropperAwayButLeavesTheCropToolOpen)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg"));
    waitUntilRendered(*controller);
    FloatingImageEditorModel& model = controller->model();
    QPushButton* resetAll = controller->contentView()->inspector()->resetAllButton();

    model.toggleCropTool();
    NegativeConversionRecipe cropped = model.recipe();
    cropped.cropRect = editing::StoredRect{0.1, 0.1, 0.5, 0.5};
    cropped.exposure = 1;
    // The crop and the exposure are set together, so that the reset has both geometry and tone to
    // clear.
    model.setRecipe(cropped, QStringLiteral("Fixture"));
    resetAll->click();
    EXPECT_EQ(model.activeTool(), EditorTool::crop);  // the crop box is back at the full frame, still editable
    // An empty cropRect means the full frame; the reset removes the rectangle instead of storing a
    // full-sized one.
    EXPECT_FALSE(model.recipe().cropRect);
    EXPECT_EQ(model.recipe().exposure, 0);

    // The eyedropper samples for the recipe being replaced: it is put away.
    model.whiteBalance().armWhiteBalancePicker(EditorWhiteBalanceScope::global());
    // A fatal check, since the test proves nothing unless the eyedropper was really open before
    // the reset.
    ASSERT_EQ(model.activeTool(), EditorTool::whiteBalance);
    resetAll->click();
    EXPECT_FALSE(model.activeTool());
    // Closing the tool is not enough: the target the eyedropper was armed for must go as well, or
    // a later sample could still be meant for it.
    EXPECT_FALSE(model.whiteBalance().whiteBalanceTarget());
    EXPECT_EQ(controller->undoStack().text(controller->undoStack().count() - 1), "Reset All");
}
