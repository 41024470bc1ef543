#include <functional>

#include <QAccessible>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "EditingCore/Render/GlobalToneStages.h"
#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/canvas/EditorRotationHandle.h"
#include "app/editor/canvas/EditorToolStrip.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/common/EditorWindowGeometry.h"
#include "app/editor/inspector/EditorColorGrading.h"
#include "app/editor/inspector/EditorInspector.h"
#include "app/editor/inspector/EditorStatusStrip.h"
#include "app/editor/inspector/EditorSection.h"
#include "app/editor/inspector/EditorSliderRow.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/tests/EditorTestFixture.h"
#include "app/editor/window/EditorOpenGuard.h"
#include "app/editor/window/FloatingImageEditorContentView.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"
#include "app/editor/window/tests/FloatingImageEditorWindowTestSupport.h"
#include "app/infrastructure/widgets/TextScale.h"

using namespace ovelmere;
using editing::NegativeConversionRecipe;
using ovelmere::testing::EditorFixture;
using ovelmere::testing::editorwindow::openThroughGuard;
using ovelmere::testing::editorwindow::waitUntilRendered;

namespace {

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
    for (EditorStatusStrip* strip : shownChildren<EditorStatusStrip>(content))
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
    EXPECT_EQ(row.field()->text(), QLocale().toString(1));  // up to three digits, none needed here
    // Typed keys and Return: the clamped value stays stored and shown.
    row.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&row));
    row.field()->setFocus();
    ASSERT_TRUE(row.field()->hasFocus());
    row.field()->selectAll();
    QTest::keyClicks(row.field(), QStringLiteral("-7"));
    QTest::keyClick(row.field(), Qt::Key_Return);
    EXPECT_EQ(value, -1.0);
    EXPECT_EQ(row.field()->text(), QLocale().toString(-1));
    value = -0.125;
    row.refresh();
    EXPECT_EQ(row.field()->text(), QLocale().toString(-0.125));
    EXPECT_EQ(row.label()->palette().color(QPalette::WindowText), EditorPalette::gray181);
    // The label's hint says what its help says, with the double-click that resets it.
    EXPECT_TRUE(row.label()->accessibleDescription().endsWith(QStringLiteral(" Double-click to reset.")));
    EXPECT_EQ(row.label()->accessibleDescription(), row.label()->toolTip());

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
    struct FieldCase {
        double value;
        const char* format;
        double shown;
    };
    for (const FieldCase& c : {FieldCase{0.5, "%.2f", 0.5}, FieldCase{0, "%+.2f", 0}, FieldCase{1.2346, "%+.3f", 1.235},
                               FieldCase{-0.0001, "%+.2f", 0}, FieldCase{37.6, "%+.0f", 38}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(sliderFieldText(c.value, QString::fromLatin1(c.format)), QLocale().toString(c.shown));
    }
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
    EXPECT_EQ(toggle->whatsThis(), "Switch between the RGB channel overlay and luminance histogram");
    // On its own row under the "Histogram" header, above the plot.
    QLabel* title = nullptr;
    for (QLabel* label : toggle->parentWidget()->findChildren<QLabel*>())
        if (label->text() == "Histogram")
            title = label;
    ASSERT_NE(title, nullptr);
    EXPECT_GE(toggle->y(), title->y() + title->height());
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(title);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), "Histogram");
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
    EditorSection* tone = first->contentView()->inspector()->section(QStringLiteral("tone"));
    // The title in the callout style at the editor's text size, semibold.
    EXPECT_EQ(tone->header()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(tone->header()->font().pixelSize(), editorFont(tone->header(), TextStyle::callout).pixelSize());
    tone->header()->click();
    EXPECT_TRUE(tone->isExpanded());
    EXPECT_FALSE(second->contentView()->inspector()->section(QStringLiteral("tone"))->isExpanded());
    // Opening and closing ease over a moment; closed, the controls are hidden at its end.
    QWidget* toneControl = tone->findChild<EditorTrackSlider*>();
    ASSERT_TRUE(toneControl);
    EXPECT_TRUE(tone->isAnimating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tone->isAnimating(); }, 5000));
    EXPECT_TRUE(toneControl->isVisible());
    tone->header()->click();
    EXPECT_TRUE(toneControl->isVisible()) << "still closing";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tone->isAnimating(); }, 5000));
    EXPECT_FALSE(toneControl->isVisible());
    tone->header()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tone->isAnimating(); }, 5000));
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

    struct FrameCase {
        QRect frame;
        QSize requested;
        std::optional<QRect> visible;  // none: no screen
        QRect fitted;
        QSize minimum;
    };
    const FrameCase frames[] = {
        // Limited to a low visible area and grown inside it.
        {{300, 200, 1000, 700}, {1200, 900}, QRect(0, 0, 1440, 800), {240, 0, 1200, 800}, {1200, 800}},
        // Already large enough: left alone, only the minimum is set.
        {{10, 10, 1300, 780}, {1200, 700}, QRect(0, 0, 1440, 800), {10, 10, 1300, 780}, {1200, 700}},
        // Without a screen the visible area is the requested size at the origin.
        {{300, 200, 1000, 500}, {1180, 560}, std::nullopt, {0, 0, 1180, 560}, {1180, 560}},
    };
    for (const FrameCase& c : frames) {
        QSize minimum;
        EXPECT_EQ(minimumSizeFrame(c.frame, c.requested, c.visible, &minimum), c.fitted);
        EXPECT_EQ(minimum, c.minimum);
    }
}

// The rule sizes the frame also when it first ran before the window had one: it runs again once
// the shown window reports its frame, unless the window was resized meanwhile, and only once.
TEST(EditorWindowGeometry, TheMinimumSizeRuleKeepsTheWholeFrameInsideTheVisibleArea)
{
    ovelmere::testing::ensureApplication();
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        bool ruleBeforeShow;
        QSize requested;
        std::optional<QRect> resizedTo;  // the client area chosen after the rule, before showing
        std::optional<QRect> frame;      // expected; none: the client area is `resizedTo`
    };
    const QRect inside(150, 150, visible.width() - 300, visible.height() - 300);
    const Case cases[] = {
        {"shown", false, {visible.width() + 200, visible.height()}, std::nullopt, visible},
        {"before showing", true, {visible.width() + 200, visible.height()}, std::nullopt, visible},
        {"resized before showing", true, {500, 400}, inside, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setGeometry(100, 100, 400, 300);
        if (c.ruleBeforeShow)
            applyMinimumSize(window, c.requested);
        if (c.resizedTo)
            window.setGeometry(*c.resizedTo);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (!c.ruleBeforeShow)
            applyMinimumSize(window, c.requested);
        QCoreApplication::processEvents();
        const QSize decorations = window.frameGeometry().size() - window.size();
        // Offscreen windows have a small frame; without one this test would not tell frame from client.
        ASSERT_GT(decorations.height(), 0);
        if (c.frame)
            EXPECT_EQ(window.frameGeometry(), *c.frame);
        else
            EXPECT_EQ(window.geometry(), *c.resizedTo);
        const QSize limited = c.requested.boundedTo(visible.size());
        EXPECT_EQ(window.minimumSize() + decorations, limited) << "the frame's minimum";

        // Once only: a window moved partly out of the visible area after it was framed stays out.
        window.move(visible.topLeft() - QPoint(40, 40));
        QCoreApplication::processEvents();
        EXPECT_LT(window.frameGeometry().y(), visible.y());
    }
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
    // The window's font at the table's size in layout points, one a pixel, fraction and all.
    const auto fontLayoutPoints = [&content] { return content.font().pointSizeF() * content.logicalDpiY() / 72.0; };
    EXPECT_NEAR(fontLayoutPoints(), 14.3, 1e-6);

    fixture.preferences.setInteger(kTextSizePreferenceKey, 3);
    const QSize requested(832 + 336 + 12, 560);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content.requestedMinimumSize() == requested; }, 10000));
    EXPECT_EQ(content.inspector()->width(), 336);
    EXPECT_NEAR(fontLayoutPoints(), 20.15, 1e-6);
    // The window's minimum is the new request, limited to the screen's visible area.
    const QRect visible = controller->window()->screen()->availableGeometry();
    const QSize decorations = controller->window()->frameGeometry().size() - controller->window()->size();
    EXPECT_EQ(controller->window()->minimumSize() + decorations,
              QSize(std::min(requested.width(), visible.width()), std::min(requested.height(), visible.height())));
    EXPECT_GE(controller->window()->width(), controller->window()->minimumWidth());
}

// The detail tool's surface ends the scrolling column, after the last section and before the
// footer, and the column moves until the surface's top is at the top of what it shows.
TEST(FloatingImageEditorWindow, TheDetailSurfaceEndsTheSectionsAndTheColumnScrollsToIt)
{
    EditorFixture fixture;
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg", 300, 200));
    ASSERT_NE(controller, nullptr);
    waitUntilRendered(*controller);
    controller->window()->resize(1400, 600);
    EditorInspector* inspector = controller->contentView()->inspector();
    for (const char* key : {"tone", "color"})
        inspector->section(QString::fromLatin1(key))->toggle();
    auto* scroll = inspector->findChild<QScrollArea*>(QStringLiteral("editorInspectorScroll"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);

    controller->model().toggleDetailTool();
    QWidget* surface = inspector->detailSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->objectName(), "editor.inline.detail.surface");
    EXPECT_TRUE(scroll->widget()->isAncestorOf(surface));
    const auto top = [&](const QWidget* widget) { return widget->mapTo(scroll->widget(), QPoint(0, 0)).y(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return surface->isVisible() && top(inspector->resetAllButton()) > top(surface); }, 10000));
    EXPECT_GT(top(surface), top(inspector->section(QStringLiteral("calibration"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0 && bar->value() == std::min(top(surface), bar->maximum()); }, 10000))
        << bar->value() << " of " << bar->maximum() << ", surface at " << top(surface);

    controller->model().toggleDetailTool();
    EXPECT_EQ(inspector->detailSurface(), nullptr);
}

// The handle between the columns widens the inspector from its ideal width up to its maximum
// and narrows it down to its minimum, never further; the canvas keeps its minimum beside it.
TEST(FloatingImageEditorWindow, TheHandleBetweenTheColumnsSizesTheInspectorWithinItsLimits)
{
    EditorFixture fixture;
    fixture.preferences.setInteger(kTextSizePreferenceKey, 0);
    EditorOpenGuard guard(fixture.services);
    FloatingImageEditorWindowController* controller = openThroughGuard(guard, fixture.photo("a.jpg", 300, 200));
    ASSERT_NE(controller, nullptr);
    controller->window()->resize(1600, 900);
    FloatingImageEditorContentView& content = *controller->contentView();
    EditorInspector* inspector = content.inspector();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content.width() == 1600; }, 10000));
    EXPECT_EQ(inspector->width(), 462);  // the ideal width

    QSplitterHandle* handle = content.columns()->handle(1);
    ASSERT_NE(handle, nullptr);
    const auto drag = [&](int dx) {
        const QPoint from(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QTest::mouseMove(handle, from + QPoint(dx, 0));  // the handle follows: one move only
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from);
    };
    drag(-100);
    EXPECT_EQ(inspector->width(), 562);
    drag(-400);
    EXPECT_EQ(inspector->width(), 682);  // the maximum at this text size
    EXPECT_GE(content.canvas()->width(), 704);
    drag(600);
    EXPECT_EQ(inspector->width(), 308);  // the minimum
    // A width chosen with the handle stays when the window grows.
    drag(-50);
    controller->window()->resize(1700, 900);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content.width() == 1700; }, 10000));
    EXPECT_EQ(inspector->width(), 358);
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
