#include <filesystem>
#include <functional>
#include <map>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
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

#include "EditingCore/Render/GlobalToneStages.h"
#include "app/browse/panes/SinglePhotoDownloadOverlay.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/canvas/EditorHealLayer.h"
#include "app/editor/canvas/EditorRotationHandle.h"
#include "app/editor/canvas/EditorToolStrip.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorWindowGeometry.h"
#include "app/editor/inspector/EditorAdjustmentHelp.h"
#include "app/editor/inspector/EditorColorGrading.h"
#include "app/editor/inspector/EditorInspector.h"
#include "app/editor/inspector/EditorProgressStrip.h"
#include "app/editor/inspector/EditorSection.h"
#include "app/editor/inspector/EditorSliderRow.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorWhiteBalancePicker.h"
#include "app/editor/save/EditorSaveRecoveryJournal.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/editor/window/EditorOpenGuard.h"
#include "app/editor/window/FloatingImageEditorContentView.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "platform/imageio/testing/LinearDngFixture.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using editing::NegativeConversionRecipe;
using ovelmere::testing::EditorFixture;

namespace {

QCoro::Task<std::optional<EditorSaveChoice>> noSaveChoice()
{
    co_return std::nullopt;
}

FloatingImageEditorWindowController* openThroughGuard(EditorOpenGuard& guard, const coreapi::ImageRecord& record, bool pairs = false)
{
    QCoro::waitFor(guard.open(record, pairs));
    return guard.openControllers().empty() ? nullptr : guard.openControllers().back();
}

void waitUntilRendered(FloatingImageEditorWindowController& controller)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.model().displayImage().isNull(); }, 30000));
}

// A 300 × 200 photo opened through the guard in a 1200 × 800 window once its proxy is ready, for
// the canvas tools; nothing, with the failure recorded, when it does not get there.
FloatingImageEditorWindowController* openWithProxy(EditorFixture& fixture, EditorOpenGuard& guard)
{
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg", 300, 200));
    if (!controller)
        return nullptr;
    const FloatingImageEditorModel& model = controller->model();
    if (!QTest::qWaitFor([&] { return !model.displayImage().isNull(); }, 30000) ||
        !QTest::qWaitFor([&] { return model.proxySource() != nullptr; }, 30000)) {
        ADD_FAILURE() << "the photo did not render";
        return nullptr;
    }
    controller->window()->resize(1200, 800);
    return controller;
}

// The widgets of one kind the editor shows now (a hidden column is laid out when it shows again).
template <typename Widget>
std::vector<Widget*> shownChildren(const FloatingImageEditorContentView& content)
{
    std::vector<Widget*> shown;
    for (Widget* widget : content.findChildren<Widget*>())
        if (widget->isVisibleTo(&content))
            shown.push_back(widget);
    return shown;
}

// The sizes the editor's shown controls were given for the text size: every slider's value field,
// every push button's smallest size, every grading wheel, view pill, rotation handle and progress
// band, and the font of every label and button.
std::vector<std::string> controlSizes(const FloatingImageEditorContentView& content)
{
    std::vector<std::string> sizes;
    const auto add = [&sizes](const QString& what, const QSize& size) {
        sizes.push_back(what.toStdString() + " " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
    };
    for (EditorSliderRow* row : shownChildren<EditorSliderRow>(content))
        for (QLineEdit* field : row->findChildren<QLineEdit*>())
            add(QStringLiteral("field ") + row->accessibleName(), field->minimumSize());
    for (QPushButton* button : shownChildren<QPushButton>(content))
        add(QStringLiteral("button ") + button->accessibleName(), button->minimumSize());
    for (EditorColorGradeWheel* wheel : shownChildren<EditorColorGradeWheel>(content))
        add(QStringLiteral("wheel ") + wheel->accessibleName(), wheel->size());
    for (EditorToolPillButton* pill : shownChildren<EditorToolPillButton>(content))
        add(QStringLiteral("pill ") + pill->text(), pill->sizeHint());
    for (QAbstractButton* button : shownChildren<QAbstractButton>(content))
        if (auto* handle = dynamic_cast<EditorRotationHandle*>(button))
            add(QStringLiteral("handle ") + handle->accessibleName(), handle->size());
    // The strip's width follows the message it shows at that moment; its height follows the text size.
    for (EditorProgressStrip* strip : shownChildren<EditorProgressStrip>(content))
        sizes.push_back("progress strip height " + std::to_string(strip->sizeHint().height()));
    // Every text: captions, headers and buttons, whether in an inherited font or one of their own.
    const auto addFont = [&sizes](const QString& what, const QFont& font) {
        sizes.push_back("font " + what.toStdString() + " " + std::to_string(font.pixelSize()) + "px " +
                        std::to_string(font.pointSizeF()) + "pt weight " + std::to_string(font.weight()));
    };
    for (QLabel* label : shownChildren<QLabel>(content))
        addFont(QStringLiteral("label ") + label->objectName() + QLatin1Char(' ') + label->text(), label->font());
    for (QAbstractButton* button : shownChildren<QAbstractButton>(content))
        addFont(QStringLiteral("button ") + button->accessibleName() + QLatin1Char(' ') + button->text(), button->font());
    return sizes;
}

}  // namespace

TEST(FloatingImageEditorWindow, OpensOneWindowPerFileWithARenderedPreview)
{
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
    EXPECT_EQ(guard.openControllers().size(), 1u);
    EXPECT_EQ(guard.openControllers().front(), first);

    // Closing gives the claim back, so the file can be opened again.
    first->window()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.openControllers().empty(); }, 30000));
    EXPECT_NE(openThroughGuard(guard, record), nullptr);
}

TEST(FloatingImageEditorWindow, WithPairsShownAsOneAJpegWithARawPartnerOpensTheRaw)
{
    EditorFixture fixture;
    coreapi::ImageRecord jpeg = fixture.photo("pair.jpg", 60, 40, 90);
    // A camera RAW name over linear DNG content, which the RAW decoder reads.
    const fs::path rawPath = fixture.dir.path() / "photos" / "pair.nef";
    ASSERT_TRUE(ovelmere::testing::writeLinearDng(rawPath, 60, 40));
    coreapi::ImageRecord raw = jpeg;
    raw.id = 2;
    raw.filePath = rawPath.string();
    raw.fileName = "pair.nef";
    raw.fileExtension = "nef";
    raw.rotation = 0;
    int lookups = 0;
    fixture.services.findPartner = [&lookups, raw](std::string path) -> QCoro::Task<std::optional<coreapi::ImageRecord>> {
        ++lookups;
        co_return path.ends_with("pair.jpg") ? std::optional(raw) : std::nullopt;
    };
    EditorOpenGuard guard(fixture.services);

    const coreapi::ImageRecord chosen = QCoro::waitFor(guard.resolveEditorRecord(jpeg, true));
    EXPECT_EQ(chosen.filePath, raw.filePath);
    EXPECT_EQ(chosen.rotation, 90);  // the rotation of the record that was asked for
    EXPECT_EQ(QCoro::waitFor(guard.resolveEditorRecord(jpeg, false)).filePath, jpeg.filePath);
    EXPECT_EQ(lookups, 1);  // no lookup with pairs shown apart

    FloatingImageEditorWindowController* controller = openThroughGuard(guard, jpeg, true);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->filePath(), raw.filePath);
    waitUntilRendered(*controller);
    EXPECT_EQ(controller->model().recipe().rotationDegrees, 90);
    // A RAW photo shows its badge as a button that hides and shows the border.
    EditorCanvas* canvas = controller->contentView()->canvas();
    EXPECT_TRUE(canvas->formatBadge()->isEnabled());
    EXPECT_EQ(canvas->formatBadge()->toolTip(), "Hide the RAW border");
    canvas->formatBadge()->click();
    EXPECT_FALSE(canvas->showsRawFrame());
    EXPECT_EQ(canvas->formatBadge()->toolTip(), "Show the RAW border");
}

TEST(FloatingImageEditorWindow, AClaimHeldByASaveRefusesTheOpenWithTheFileName)
{
    EditorFixture fixture;
    const coreapi::ImageRecord record = fixture.photo("busy.jpg");
    fixture.claims.reserveDestination(fs::weakly_canonical(record.filePath).string());
    EditorOpenGuard guard(fixture.services);
    ovelmere::testing::AlertAnswerer answerer({"OK"});
    EXPECT_EQ(openThroughGuard(guard, record), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.seen().size() == size_t(1); }, 30000));
    EXPECT_EQ(answerer.seen()[0].title, "Please wait for the save to finish");
    EXPECT_TRUE(answerer.seen()[0].informativeText.startsWith(QStringLiteral("Another editor is replacing “busy.jpg”.")));
}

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return exposure->track()->isVisible(); }, 30000));

    QSignalSpy rendered(&model, &FloatingImageEditorModel::previewRendered);
    EditorTrackSlider* track = exposure->track();
    const int y = track->height() / 2;
    QTest::mousePress(track, Qt::LeftButton, {}, QPoint(track->width() * 3 / 4, y));
    QTest::mouseMove(track, QPoint(track->width() * 4 / 5, y));
    QTest::mouseRelease(track, Qt::LeftButton, {}, QPoint(track->width() * 4 / 5, y));
    EXPECT_GT(model.recipe().exposure, 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rendered.isEmpty(); }, 30000));
    EXPECT_EQ(controller->undoStack().count(), 1);
    EXPECT_EQ(controller->undoStack().text(0), "Adjustment");
    EXPECT_EQ(exposure->field()->text(), QLocale().toString(model.recipe().exposure, 'f', 2));

    // The window's own keys undo and redo it.
    const double moved = model.recipe().exposure;
    QWidget* window = controller->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 30000));
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(model.recipe().exposure, 0);
    EXPECT_EQ(exposure->field()->text(), QLocale().toString(0.0, 'f', 2));
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model.recipe().exposure, moved);
}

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
    EXPECT_EQ(slider->text(QAccessible::Value), "0.00");
    EXPECT_EQ(slider->text(QAccessible::Description), editorAdjustmentHelp(QStringLiteral("Exposure")));
    QAccessibleValueInterface* value = slider->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toDouble(), 0.0);
    EXPECT_LT(value->minimumValue().toDouble(), 0.0);
    EXPECT_GT(value->maximumValue().toDouble(), 0.0);

    // Set past the range, it stops at the end and counts as one edit.
    value->setCurrentValue(value->maximumValue().toDouble() + 10);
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
    EXPECT_EQ(saveAccessible->text(QAccessible::Name), QStringLiteral("Save"));

    // Every shown button, picker, field and track has a name to say, with no tool and with each
    // inline tool open.
    for (const char* key : {"tone", "toneCurve", "color", "grading", "calibration", "monochrome", "presence"})
        if (EditorSection* section = inspector->section(QString::fromUtf8(key)); section && !section->isExpanded())
            section->toggle();
    using Tool = std::optional<EditorTool>;
    for (const Tool tool : {Tool{}, Tool{EditorTool::crop}, Tool{EditorTool::heal}, Tool{EditorTool::detail},
                            Tool{EditorTool::whiteBalance}}) {
        controller->model().setActiveTool(tool);
        QCoreApplication::processEvents();
        SCOPED_TRACE(tool ? int(*tool) : -1);
        int named = 0;
        for (QWidget* widget : controller->window()->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                                 qobject_cast<QLineEdit*>(widget) || widget->focusPolicy() != Qt::NoFocus;
            if (!control || !widget->isVisibleTo(controller->window()))
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
            ++named;
        }
        EXPECT_GT(named, 40);  // the open sections' rows and buttons were all looked at
    }
}

// Ctrl+S presses "Save…", which reads "Saving…" and refuses a second press while the save runs.
TEST(FloatingImageEditorWindow, CtrlSPressesSaveWhichReadsSavingWhileTheSaveRuns)
{
    EditorFixture fixture;
    EditorSaveRecoveryJournal journal{fixture.preferences};
    fixture.services.saveJournal = &journal;
    QPushButton* save = nullptr;
    int asked = 0;
    QString textWhileSaving;
    bool enabledWhileSaving = true;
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
    ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(textWhileSaving, QStringLiteral("Saving…"));
    EXPECT_FALSE(enabledWhileSaving);
    EXPECT_EQ(save->text(), QStringLiteral("Save…"));
    EXPECT_TRUE(save->isEnabled());
}

// Painting in the Heal workspace: the stroke keeps points at least 0.6 × the brush radius apart,
// the ring follows the pointer, and the release hands one stroke to the model as one "Heal" step
// with the radius as a fraction of the shown width.
TEST(FloatingImageEditorWindow, AStrokePaintedInTheHealWorkspaceHealsAsOneStep)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openWithProxy(fixture, guard);
    ASSERT_NE(controller, nullptr);
    FloatingImageEditorModel& model = controller->model();
    model.toggleHealTool();
    EditorHealLayer* layer = controller->contentView()->canvas()->healLayer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return layer->isVisible() && layer->width() > 100; }, 30000));
    model.setHealBrushRadius(20);

    const int steps = controller->undoStack().count();
    const int y = layer->height() / 2;
    QTest::mouseMove(layer, QPoint(40, y));
    ASSERT_TRUE(layer->hoverLocation());
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(40, y));
    for (int x = 45; x <= 70; x += 5)  // 5 points apart: only every third is kept (spacing 12)
        QTest::mouseMove(layer, QPoint(x, y));
    EXPECT_EQ(layer->strokePoints().size(), 3u);
    EXPECT_TRUE(model.recipe().spots.empty());  // nothing reaches the model before the release
    QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(70, y));
    EXPECT_TRUE(layer->strokePoints().empty());
    ASSERT_EQ(model.recipe().spots.size(), 3u);
    EXPECT_EQ(controller->undoStack().count(), steps + 1);
    EXPECT_EQ(controller->undoStack().text(steps), QStringLiteral("Heal"));
    for (const editing::HealSpot& spot : model.recipe().spots)
        EXPECT_EQ(spot.stroke, model.recipe().spots.front().stroke);
}

// The heal zoom chips stand 28 points high at the editor's text scale, and the chosen one reads in
// light blue on a faint ground while the others stay white.
TEST(FloatingImageEditorWindow, TheChosenHealZoomChipStandsOutAtTheTextScale)
{
    EditorFixture fixture;
    fixture.preferences.setInteger("textSizePreference", 1);  // medium: scale 1.25
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg", 300, 200));
    ASSERT_NE(controller, nullptr);
    waitUntilRendered(*controller);
    FloatingImageEditorModel& model = controller->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.proxySource() != nullptr; }, 30000));
    model.toggleHealTool();
    QWidget* bar = controller->contentView()->canvas()->findChild<QWidget*>(QStringLiteral("editorHealZoomChips"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 30000));
    std::map<QString, QPushButton*> chips;
    for (QPushButton* chip : bar->findChildren<QPushButton*>())
        chips[chip->text()] = chip;
    ASSERT_EQ(chips.size(), 4u);
    // Pixels of a chip where blue clearly leads red: the light-blue label.
    const auto bluish = [](QPushButton* chip) {
        const QImage image = chip->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.blue() - c.red() > 60 ? 1 : 0;
            }
        return count;
    };
    for (const auto& [text, chip] : chips)
        EXPECT_EQ(chip->minimumHeight(), 35) << text.toStdString();
    EXPECT_TRUE(chips[QStringLiteral("Fit")]->isChecked());
    EXPECT_GT(bluish(chips[QStringLiteral("Fit")]), 0);
    EXPECT_EQ(bluish(chips[QStringLiteral("4×")]), 0);
    chips[QStringLiteral("4×")]->click();
    EXPECT_TRUE(chips[QStringLiteral("4×")]->isChecked());
    EXPECT_TRUE(chips[QStringLiteral("4×")]->font().bold());
    EXPECT_GT(bluish(chips[QStringLiteral("4×")]), 0);
    EXPECT_FALSE(chips[QStringLiteral("Fit")]->isChecked());
    EXPECT_FALSE(chips[QStringLiteral("Fit")]->font().bold());
    EXPECT_EQ(bluish(chips[QStringLiteral("Fit")]), 0);
}

// With the Detail tool, a click on the photo moves the loupe's sample point there; a drag past the
// photo's edge keeps it on the edge.
TEST(FloatingImageEditorWindow, AClickOrDragOnThePhotoMovesTheDetailLoupe)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openWithProxy(fixture, guard);
    ASSERT_NE(controller, nullptr);
    FloatingImageEditorModel& model = controller->model();
    model.toggleDetailTool();
    ASSERT_EQ(model.activeTool(), EditorTool::detail);
    EditorCanvas* canvas = controller->contentView()->canvas();
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->fittedRect().width() > 100; }, 30000));
    const QRectF fitted = canvas->fittedRect();

    QTest::mouseClick(canvas, Qt::LeftButton, {}, (fitted.topLeft() + QPointF(fitted.width() / 4, fitted.height() / 2)).toPoint());
    EXPECT_NEAR(model.loupeCenter().x, 0.25, 0.01);
    EXPECT_NEAR(model.loupeCenter().y, 0.5, 0.01);
    QTest::mousePress(canvas, Qt::LeftButton, {}, fitted.center().toPoint());
    QTest::mouseMove(canvas, QPoint(int(fitted.right()) + 40, int(fitted.top()) - 40));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(int(fitted.right()) + 40, int(fitted.top()) - 40));
    EXPECT_DOUBLE_EQ(model.loupeCenter().x, 1);
    EXPECT_DOUBLE_EQ(model.loupeCenter().y, 0);
}

TEST(FloatingImageEditorWindow, ToneRowsStoreWhatTheyShow)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg"));
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->model().recipePersistencePhase() == RecipePersistencePhase::ready; }, 30000));
    EditorInspector* inspector = controller->contentView()->inspector();
    struct Case {
        const char* label;
        const char* typed;
        double NegativeConversionRecipe::*field;
        double stored;
    };
    const Case cases[] = {
        {"White point", "0.01", &NegativeConversionRecipe::whitePoint, 0.99},
        {"Black point", "0.01", &NegativeConversionRecipe::blackPoint, -0.01},
        {"Contrast", "20", &NegativeConversionRecipe::contrast, 20},  // stored as shown: see below
        {"Exposure", "9", &NegativeConversionRecipe::exposure, 4},     // Return clamps to the range
        {"Midpoint", "0.1", &NegativeConversionRecipe::midpoint, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EditorSliderRow* row = inspector->row(QStringLiteral("tone"), QString::fromUtf8(c.label));
        ASSERT_NE(row, nullptr);
        row->field()->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(row->field(), Qt::Key_Return);
        EXPECT_NEAR(controller->model().recipe().*c.field, c.stored, 1e-12);
    }
    // Double-clicking the label restores the reset value through the mapping.
    QTest::mouseDClick(inspector->row(QStringLiteral("tone"), QStringLiteral("White point"))->findChild<QLabel*>(), Qt::LeftButton);
    EXPECT_EQ(controller->model().recipe().whitePoint, 1.0);

    // Contrast reads the way it renders: a positive stored value steepens the tones (Deep stores
    // +24, Flat -24), so the row shows the stored value itself, never its negation.
    EXPECT_GT(editing::contrastFactor(20), 1.0);
    EditorSliderRow* contrast = inspector->row(QStringLiteral("tone"), QStringLiteral("Contrast"));
    struct Point { EditorToneStartingPoint point; double stored; };
    for (const Point& p : {Point{EditorToneStartingPoint::deep, 24}, Point{EditorToneStartingPoint::flat, -24}}) {
        controller->model().applyToneStartingPoint(p.point);
        EXPECT_EQ(controller->model().recipe().contrast, p.stored);
        EXPECT_TRUE(QTest::qWaitFor([&] { return (contrast->field()->text()) == (QLocale().toString(p.stored, 'f', 0)); }, 10000));
    EXPECT_EQ(contrast->field()->text(), QLocale().toString(p.stored, 'f', 0));
    }
}

TEST(EditorSliderRow, TypedValuesAreClampedOnReturnAndTheTrackMapsPointerPositions)
{
    ovelmere::testing::ensureApplication();
    double value = 0;
    EditorSliderRow row({QStringLiteral("Amount"), -1, 1, QStringLiteral("%+.3f"), 0, {}, {}}, [&value] { return value; },
                        [&value](double next) { value = next; });
    row.resize(216, 60);
    row.show();
    row.field()->setText(QStringLiteral("5"));
    QTest::keyClick(row.field(), Qt::Key_Return);
    EXPECT_EQ(value, 1.0);
    row.refresh();
    EXPECT_EQ(row.field()->text(), QLocale().toString(1.0, 'f', 3));

    EditorTrackSlider* track = row.track();
    track->resize(116, 24);  // usable width 100
    EXPECT_EQ(track->valueAt(0), -1.0);
    EXPECT_EQ(track->valueAt(8 + 50), 0.0);
    EXPECT_EQ(track->valueAt(500), 1.0);
    QSignalSpy editing(track, &EditorTrackSlider::editingChanged);
    QTest::mousePress(track, Qt::LeftButton, {}, QPoint(8 + 75, 12));
    QTest::mouseMove(track, QPoint(8 + 80, 12));
    QTest::mouseRelease(track, Qt::LeftButton, {}, QPoint(8 + 80, 12));
    EXPECT_NEAR(value, 0.6, 1e-9);
    ASSERT_EQ(editing.size(), 2);  // once true at the start, once false at the end
    EXPECT_TRUE(editing[0][0].toBool());
    EXPECT_FALSE(editing[1][0].toBool());
    track->setEnabled(false);
    QTest::mousePress(track, Qt::LeftButton, {}, QPoint(8, 12));
    EXPECT_NEAR(value, 0.6, 1e-9);
    EXPECT_EQ(fractionDigits(QStringLiteral("%+.0f")), 0);
    EXPECT_EQ(fractionDigits(QStringLiteral("%.2f")), 2);
}

TEST(EditorSliderRow, FieldTrackAndInsetsGrowWithTheTextScale)
{
    ovelmere::testing::ensureApplication();
    for (const double scale : {1.0, 1.55}) {
        QWidget editor;
        setEditorTextScale(&editor, scale);
        double value = 0;
        auto* row = new EditorSliderRow({QStringLiteral("Exposure"), -100, 100, QStringLiteral("%+.0f"), 0, {}, {}},
                                        [&value] { return value; }, [&value](double next) { value = next; }, &editor);
        row->resize(qRound(300 * scale), qRound(80 * scale));
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        SCOPED_TRACE(scale);
        EXPECT_EQ(row->field()->width(), qRound(58 * scale));
        EXPECT_GE(row->field()->height(), qRound(28 * scale));
        EXPECT_EQ(row->field()->font().pixelSize(), qRound(11 * scale));
        EXPECT_GE(row->track()->height(), qCeil(24 * scale));
        EXPECT_EQ(row->track()->x(), qRound(10 * scale));
        EXPECT_EQ(row->width() - row->track()->geometry().right() - 1, qRound(2 * scale));
        // The thumb is 16 points times the scale, so the track's ends sit half a thumb in.
        const double thumb = 16 * scale;
        EXPECT_EQ(row->track()->valueAt(thumb / 2), -100.0);
        EXPECT_EQ(row->track()->valueAt(row->track()->width() - thumb / 2), 100.0);
        EXPECT_NEAR(row->track()->valueAt(row->track()->width() / 2.0), 0.0, 1e-9);
    }
}

TEST(EditorSliderRow, ALabelTooLongForItsLineShrinksToFourFifthsBeforeItIsCutShort)
{
    ovelmere::testing::ensureApplication();
    const QString name = QStringLiteral("Highlight recovery strength");
    double value = 0;
    EditorSliderRow row({name, 0, 1, QStringLiteral("%.2f"), 0, {}, {}}, [&value] { return value; },
                        [&value](double next) { value = next; });
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    auto* label = row.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    const QFont full = editorFont(&row, TextStyle::caption);
    const double fullWidth = QFontMetricsF(full).horizontalAdvance(name);
    // The room the label has beside the field: the row's width less the field and the spacing.
    const auto widthForLabelRoom = [&](double room) { return qCeil(room) + row.field()->width() + 8; };

    struct Case {
        double room;  // as a fraction of the label's full width
        bool shrinks;
        bool cut;
    };
    for (const Case c : {Case{1.2, false, false}, Case{0.9, true, false}, Case{0.6, true, true}}) {
        SCOPED_TRACE(c.room);
        row.resize(widthForLabelRoom(fullWidth * c.room), 60);
        ASSERT_TRUE(QTest::qWaitFor([&] { return label->width() == qCeil(fullWidth * c.room); }, 30000));
        const QFont shown = label->font();
        EXPECT_EQ(shown.pixelSize() < full.pixelSize(), c.shrinks);
        EXPECT_GE(shown.pixelSize(), qCeil(full.pixelSize() * 0.8));
        EXPECT_EQ(label->text() != name, c.cut);
        EXPECT_LE(QFontMetricsF(shown).horizontalAdvance(label->text()), label->contentsRect().width());
        EXPECT_EQ(label->accessibleName(), name);  // read whole even when cut short
    }
}

TEST(EditorHistogramSection, ToggleReadsRgbOnAFreshInstallLumAfterAClickAndSurvivesRelaunch)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg"));
    ASSERT_NE(controller, nullptr);
    waitUntilRendered(*controller);  // the inspector takes input once the photo is ready
    auto* toggle = controller->window()->findChild<QPushButton*>(QStringLiteral("editorHistogramToggle"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "RGB");
    EXPECT_EQ(toggle->accessibleName(), "Histogram display");
    // Its target grows with the editor's text size (1.1 at the smallest size).
    EXPECT_EQ(toggle->minimumSize(), QSize(31, 31));
    toggle->click();
    EXPECT_EQ(toggle->text(), "LUM");
    ASSERT_TRUE(fixture.preferences.synchronize().ok());

    platform::Preferences relaunched(fixture.dir.path() / "preferences.json");
    registerPreferenceDefaults(relaunched);
    EXPECT_EQ(relaunched.value("editorHistogramShowsRGB"), std::optional<nlohmann::json>(false));
    EditorOpenGuard again(fixture.services);
    fixture.services.preferences = &relaunched;
    FloatingImageEditorWindowController* reopened = openThroughGuard(again, fixture.photo("b.jpg"));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->window()->findChild<QPushButton*>(QStringLiteral("editorHistogramToggle"))->text(), "LUM");
}

TEST(EditorSection, SectionsStartClosedAndOpenPerWindow)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* first = openThroughGuard(guard, fixture.photo("a.jpg"));
    FloatingImageEditorWindowController* second = openThroughGuard(guard, fixture.photo("b.jpg"));
    ASSERT_NE(second, first);
    waitUntilRendered(*first);
    for (const char* key : {"tone", "color", "grading", "calibration"}) {
        EditorSection* section = first->contentView()->inspector()->section(QString::fromUtf8(key));
        ASSERT_NE(section, nullptr);
        EXPECT_FALSE(section->isExpanded());
        EXPECT_TRUE(section->header()->toolTip().startsWith(QStringLiteral("Expand ")));
        EXPECT_EQ(section->header()->accessibleDescription(), "Collapsed");
    }
    first->contentView()->inspector()->section(QStringLiteral("tone"))->header()->click();
    EXPECT_TRUE(first->contentView()->inspector()->section(QStringLiteral("tone"))->isExpanded());
    EXPECT_FALSE(second->contentView()->inspector()->section(QStringLiteral("tone"))->isExpanded());
    // Every slider and field has a name a screen reader can say, and no two sliders share one.
    QStringList trackNames;
    for (EditorTrackSlider* track : first->window()->findChildren<EditorTrackSlider*>())
        trackNames << track->accessibleName();
    EXPECT_EQ(trackNames.removeDuplicates(), 0);
    EXPECT_TRUE(trackNames.contains(QStringLiteral("Green primary Saturation")));
    // Every control of the window, in each tool's inspector too.
    ASSERT_TRUE(first->window()->isVisible());
    const auto expectNamed = [&](const char* tool) {
        for (QWidget* widget : first->window()->findChildren<QWidget*>()) {
            const bool control = qobject_cast<EditorTrackSlider*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                                 qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget);
            if (control && widget->isVisible()) {
                EXPECT_FALSE(widget->accessibleName().isEmpty())
                    << tool << ": " << widget->metaObject()->className() << " " << widget->objectName().toStdString() << " '"
                    << (qobject_cast<QAbstractButton*>(widget) ? qobject_cast<QAbstractButton*>(widget)->text().toStdString() : "") << "'";
            }
        }
    };
    for (EditorSection* section : first->contentView()->inspector()->findChildren<EditorSection*>())
        if (!section->isExpanded())
            section->header()->click();
    expectNamed("none");
    first->model().toggleCropTool();
    expectNamed("crop");
    first->model().toggleHealTool();
    expectNamed("heal");
    first->model().toggleDetailTool();
    expectNamed("detail");
    first->model().setActiveTool(std::nullopt);
}

TEST(FloatingImageEditorWindow, KeysToggleToolsAndPasteWithAnEmptyClipboardChangesNothing)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg"));
    waitUntilRendered(*controller);
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ShiftModifier | Qt::ControlModifier, QStringLiteral("V"));
    const NegativeConversionRecipe before = controller->model().recipe();
    EXPECT_TRUE(controller->handleKeyDown(&paste));
    EXPECT_EQ(controller->model().recipe(), before);
    EXPECT_EQ(controller->undoStack().count(), 0);

    QKeyEvent crop(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    EXPECT_TRUE(controller->handleKeyDown(&crop));
    EXPECT_EQ(controller->model().activeTool(), EditorTool::crop);
    EXPECT_FALSE(controller->contentView()->canvas()->rotateClockwiseButton()->isVisible());
    QTest::keyClick(controller->contentView(), Qt::Key_Escape);
    EXPECT_EQ(controller->model().activeTool(), std::nullopt);

    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ShiftModifier | Qt::ControlModifier, QStringLiteral("C"));
    EXPECT_TRUE(controller->handleKeyDown(&copy));
    EXPECT_TRUE(fixture.services.settingsClipboard.has_value());
    QKeyEvent command(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    EXPECT_FALSE(controller->handleKeyDown(&command));
}

TEST(EditorWindowGeometry, SizesFollowTheScreenAndTheTextSize)
{
    const EditorWindowSizes medium = editorWindowSizes(QRect(0, 0, 1280, 800), 1);
    EXPECT_EQ(medium.minimum, QSize(1148, 560));
    EXPECT_EQ(medium.content, QSize(1148, 624));
    EXPECT_EQ(editorColumnSizes(7).inspectorWidth, 308);  // unknown sizes count as small
    EXPECT_EQ(editorWindowSizes(QRect(0, 0, 1000, 500), 0).minimum, QSize(1000, 500));

    struct FitCase {
        QSizeF image;
        QSizeF canvas;
        QRectF fitted;
    };
    const FitCase fits[] = {
        {{6000, 4000}, {1048, 748}, {24, 748 / 2.0 - 4000 * (1000.0 / 6000) / 2, 1000, 4000 * (1000.0 / 6000)}},
        {{100, 100}, {40, 40}, {19.5, 19.5, 1, 1}},
    };
    for (const FitCase& c : fits) {
        const QRectF fitted = canvasFittedRect(c.image, c.canvas);
        EXPECT_NEAR(fitted.x(), c.fitted.x(), 1e-9);
        EXPECT_NEAR(fitted.y(), c.fitted.y(), 1e-9);
        EXPECT_NEAR(fitted.width(), c.fitted.width(), 1e-9);
        EXPECT_NEAR(fitted.height(), c.fitted.height(), 1e-9);
    }

    QSize minimum;
    EXPECT_EQ(minimumSizeFrame(QRect(300, 200, 1000, 700), QSize(1200, 900), QRect(0, 0, 1440, 800), &minimum),
              QRect(240, 0, 1200, 800));
    EXPECT_EQ(minimum, QSize(1200, 800));
    EXPECT_EQ(minimumSizeFrame(QRect(10, 10, 1300, 780), QSize(1200, 700), QRect(0, 0, 1440, 800), nullptr),
              QRect(10, 10, 1300, 780));
}

TEST(FloatingImageEditorWindow, ATextSizeChangeWhileOpenResizesTheColumnsAndTheWindowsMinimum)
{
    EditorFixture fixture;
    fixture.preferences.setInteger(kTextSizePreferenceKey, 0);
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg", 300, 200));
    ASSERT_NE(controller, nullptr);
    FloatingImageEditorContentView& content = *controller->contentView();
    EXPECT_EQ(content.requestedMinimumSize(), QSize(704 + 308 + 12, 560));
    EXPECT_EQ(content.inspector()->width(), 308);
    EXPECT_EQ(content.font().pixelSize(), 14);

    fixture.preferences.setInteger(kTextSizePreferenceKey, 3);
    const QSize requested(832 + 336 + 12, 560);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content.requestedMinimumSize() == requested; }, 10000));
    EXPECT_EQ(content.inspector()->width(), 336);
    EXPECT_EQ(content.font().pixelSize(), 20);
    // The window's minimum is the new request, limited to the screen's visible area.
    const QRect visible = controller->window()->screen()->availableGeometry();
    EXPECT_EQ(controller->window()->minimumSize(),
              QSize(std::min(requested.width(), visible.width()), std::min(requested.height(), visible.height())));
    EXPECT_GE(controller->window()->width(), controller->window()->minimumWidth());
}

// Sliders, buttons, chips, wheels and every text sized at the opening take the new text size at
// once: the open editor then matches one opened at that size, in the inspector and in the tools'
// own columns.
TEST(FloatingImageEditorWindow, ATextSizeChangeWhileOpenResizesTheControlsAsANewOpeningWould)
{
    struct Setup {
        const char* name;
        std::function<void(FloatingImageEditorWindowController&)> arrange;
    };
    const Setup setups[] = {
        {"inspector",
         [](FloatingImageEditorWindowController& controller) {
             for (EditorSection* section : controller.contentView()->findChildren<EditorSection*>())
                 if (!section->isExpanded())
                     section->toggle();
         }},
        {"crop", [](FloatingImageEditorWindowController& controller) { controller.model().toggleCropTool(); }},
        {"heal", [](FloatingImageEditorWindowController& controller) { controller.model().toggleHealTool(); }},
        {"detail", [](FloatingImageEditorWindowController& controller) { controller.model().toggleDetailTool(); }},
        {"masking", [](FloatingImageEditorWindowController& controller) { controller.model().toggleMaskTool(); }},
        {"masking a gradient",
         [](FloatingImageEditorWindowController& controller) {
             controller.model().toggleMaskTool();
             controller.model().masks().addMaskLayer(editing::MaskKind::radialGradient);
         }},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        EditorFixture fixture;
        fixture.preferences.setInteger(kTextSizePreferenceKey, 0);
        EditorOpenGuard guard(fixture.services);
        const auto open = [&](const char* name) {
            FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo(name, 300, 200));
            if (!controller)
                return controller;
            waitUntilRendered(*controller);
            controller->window()->resize(1400, 900);
            setup.arrange(*controller);
            return controller;
        };
        FloatingImageEditorWindowController* changed = open("a.jpg");
        ASSERT_NE(changed, nullptr);
        const std::vector<std::string> opened = controlSizes(*changed->contentView());

        fixture.preferences.setInteger(kTextSizePreferenceKey, 3);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return changed->contentView()->requestedMinimumSize() == QSize(832 + 336 + 12, 560); }, 10000));
        // A second photo of the same size, opened at the new size, beside the first.
        FloatingImageEditorWindowController* fresh = open("b.jpg");
        ASSERT_NE(fresh, nullptr);
        EXPECT_NE(opened, controlSizes(*fresh->contentView())) << "the larger text size gives other sizes";
        // Rows made again at the new size replace the old ones once the event loop runs; the
        // detail loupes fill in their own time.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return controlSizes(*changed->contentView()) == controlSizes(*fresh->contentView()); }, 10000));
        const std::vector<std::string> changedSizes = controlSizes(*changed->contentView());
        const std::vector<std::string> freshSizes = controlSizes(*fresh->contentView());
        ASSERT_EQ(changedSizes.size(), freshSizes.size());
        for (size_t i = 0; i < freshSizes.size(); ++i)
            EXPECT_EQ(changedSizes[i], freshSizes[i]);
    }
}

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
    EXPECT_FALSE(controller->window()->close());
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_FALSE(controller->window()->close());  // the second attempt only beeps
    EXPECT_EQ(controller->window()->findChildren<QMessageBox*>().size(), 1);
    EXPECT_FALSE(guard.quitGate());
    EXPECT_EQ(guard.openControllers().size(), 1u);

    controller->model().setSaveWriteCommitted(false);
    controller->model().setSaving(false);
    EXPECT_TRUE(controller->window()->close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.openControllers().empty(); }, 30000));
}

TEST(FloatingImageEditorWindow, SettingsCopiedInOneWindowPasteIntoAnotherAndResetAllIsOneStep)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* first = openThroughGuard(guard, fixture.photo("a.jpg"));
    FloatingImageEditorWindowController* second = openThroughGuard(guard, fixture.photo("b.jpg"));
    waitUntilRendered(*first);
    waitUntilRendered(*second);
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
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
    delete menu;
    EXPECT_EQ(second->model().recipe().exposure, 1.25);
    EXPECT_EQ(second->model().recipe().rotationDegrees, 0);
    EXPECT_EQ(second->undoStack().text(second->undoStack().count() - 1), "Paste Settings");

    const NegativeConversionRecipe before = second->model().recipe();
    second->contentView()->inspector()->resetAllButton()->click();
    EXPECT_EQ(second->model().recipe().conversionStage, editing::ConversionStage::identity);
    EXPECT_EQ(second->model().recipe().exposure, 0);
    EXPECT_EQ(second->undoStack().text(second->undoStack().count() - 1), "Reset All");
    second->undoStack().undo();
    EXPECT_EQ(second->model().recipe(), before);
}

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
    model.setRecipe(cropped, QStringLiteral("Fixture"));
    resetAll->click();
    EXPECT_EQ(model.activeTool(), EditorTool::crop);  // the crop box is back at the full frame, still editable
    EXPECT_FALSE(model.recipe().cropRect);
    EXPECT_EQ(model.recipe().exposure, 0);

    // The eyedropper samples for the recipe being replaced: it is put away.
    model.whiteBalance().armWhiteBalancePicker(EditorWhiteBalanceScope::global());
    ASSERT_EQ(model.activeTool(), EditorTool::whiteBalance);
    resetAll->click();
    EXPECT_FALSE(model.activeTool());
    EXPECT_FALSE(model.whiteBalance().whiteBalanceTarget());
    EXPECT_EQ(controller->undoStack().text(controller->undoStack().count() - 1), "Reset All");
}

TEST(EditorCanvas, ShowsTheFailureAndPlacesTheRotationButtonsOnTheImage)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    coreapi::ImageRecord missing = fixture.photo("gone.jpg");
    std::filesystem::remove(missing.filePath);
    FloatingImageEditorWindowController* failed = openThroughGuard(guard, missing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed->model().loadFailureMessage().has_value(); }, 30000));
    EditorCanvas* failedCanvas = failed->contentView()->canvas();
    EXPECT_TRUE(failedCanvas->accessibleDescription().startsWith(QStringLiteral("Can’t open this photo for editing. Ovelmere couldn’t verify")));
    EXPECT_FALSE(failedCanvas->rotateClockwiseButton()->isVisible());

    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("wide.jpg", 600, 400));
    waitUntilRendered(*controller);
    EditorCanvas* canvas = controller->contentView()->canvas();
    canvas->resize(648, 448);
    const QRectF fitted = canvas->fittedRect();
    EXPECT_EQ(fitted, QRectF(24, 24, 600, 400));
    QAbstractButton* clockwise = canvas->rotateClockwiseButton();
    EXPECT_TRUE(clockwise->isVisible());
    EXPECT_EQ(clockwise->accessibleName(), "Rotate Clockwise");
    EXPECT_NEAR(clockwise->geometry().center().x(), 24 + 16.4, 1.5);
    EXPECT_NEAR(clockwise->geometry().center().y(), 424 - 16.4, 1.5);
    clockwise->click();
    EXPECT_EQ(controller->model().recipe().rotationDegrees, 270);
    EXPECT_EQ(canvas->fittedRect().size(), QSizeF(400 * 400.0 / 600, 400));  // now portrait
    controller->model().setZoomMode(EditorZoomMode::actual);
    EXPECT_FALSE(clockwise->isVisible());
    EXPECT_FALSE(canvas->formatBadge()->isEnabled());  // a JPEG's badge is inert
    EXPECT_EQ(canvas->formatBadge()->text(), "JPG");
}

// An online-only original is downloaded before editing only when the user agrees: declined, the
// window says it was not downloaded; agreed, the canvas shows the download's pill, whose Cancel
// stops it with the same answer.
TEST(EditorCanvas, AnOnlineOnlyOriginalIsDownloadedFirstWithItsPillAndCancel)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    coreapi::ImageRecord online = fixture.photo("online.jpg");
    std::filesystem::resize_file(online.filePath, 0);
    std::filesystem::resize_file(online.filePath, 2'000'000);  // its bytes are elsewhere now
    ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(online.filePath));
    online.fileSize = 2'000'000;
    {
        ovelmere::testing::AlertAnswerer answerer({QStringLiteral("Cancel")});
        FloatingImageEditorWindowController* declined = openThroughGuard(guard, online);
        ASSERT_NE(declined, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return declined->model().loadFailureMessage().has_value(); }, 20000));
        EXPECT_EQ(*declined->model().loadFailureMessage(), QStringLiteral("the original is in the cloud and was not downloaded"));
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Download this photo to edit it?"));
        EXPECT_EQ(answerer.seen()[0].informativeText, QStringLiteral("This photo is online only."));
        declined->window()->close();
    }
    ovelmere::testing::AlertAnswerer answerer({QStringLiteral("Download")});
    FloatingImageEditorWindowController* agreed = openThroughGuard(guard, online);
    ASSERT_NE(agreed, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return agreed->model().isMaterializing(); }, 20000));
    SinglePhotoDownloadOverlay* pill = agreed->window()->findChild<SinglePhotoDownloadOverlay*>();
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(pill->isVisibleTo(agreed->window()));
    EXPECT_TRUE(pill->labelText().startsWith(QStringLiteral("Downloading "))) << pill->labelText().toStdString();
    ASSERT_TRUE(pill->cancelButton()->isEnabled());
    pill->cancelButton()->click();
    ASSERT_TRUE(agreed->model().materializeDownload()->isCancelRequested());
    ASSERT_TRUE(QTest::qWaitFor([&] { return agreed->model().loadFailureMessage().has_value(); }, 20000));
    EXPECT_EQ(*agreed->model().loadFailureMessage(), QStringLiteral("the original is in the cloud and was not downloaded"));
    EXPECT_FALSE(agreed->model().isMaterializing());
}

// An empty original has nothing to download: an alert says so, its text becomes the failure and
// the window closes.
TEST(EditorCanvas, AnEmptyOriginalIsRefusedInAnAlertAndItsWindowCloses)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    coreapi::ImageRecord empty = fixture.photo("empty.jpg");
    std::filesystem::resize_file(empty.filePath, 0);
    empty.fileSize = 0;
    ovelmere::testing::AlertAnswerer answerer({QStringLiteral("OK")});
    QPointer<FloatingImageEditorWindowController> controller = openThroughGuard(guard, empty);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller && controller->model().loadFailureMessage().has_value(); }, 20000));
    EXPECT_EQ(*controller->model().loadFailureMessage(), QStringLiteral("The file on disk is 0 bytes. There is nothing to download."));
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("This photo can’t be edited"));
    EXPECT_EQ(answerer.seen()[0].informativeText, QStringLiteral("The file on disk is 0 bytes. There is nothing to download."));
    EXPECT_EQ(answerer.seen()[0].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.openControllers().empty(); }, 20000));
}

// A file with a size and no block on this disk, without a provider's mark, is a sparse file: the
// window says so and offers no download.
TEST(EditorCanvas, ASparseOriginalOnThisDiskIsSaidForWhatItIsWithoutADownload)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    coreapi::ImageRecord sparse = fixture.photo("sparse.jpg");
    std::filesystem::resize_file(sparse.filePath, 0);
    std::filesystem::resize_file(sparse.filePath, 2'000'000);
    sparse.fileSize = 2'000'000;
    if (!unallocatedLocalFileSize(sparse.filePath))
        GTEST_SKIP() << "the photos folder is not on a local disk";
    ovelmere::testing::AlertAnswerer answerer({QStringLiteral("Download")});
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, sparse);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->model().loadFailureMessage().has_value(); }, 20000));
    EXPECT_EQ(*controller->model().loadFailureMessage(),
              QString::fromStdString("Could not read \"" + sparse.filePath +
                                     "\": it is 2000000 bytes long but has no blocks allocated on this disk (a sparse "
                                     "file)."));
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_FALSE(controller->model().isMaterializing());
}
