/*
 * Checks the editor's button styling at two levels. Functions that turn a style, state and scale
 * into metrics, colours, hit shapes and fonts are called directly and compared with expected
 * values; real widgets are then built, styled and asked for their size, pixels, clicks and
 * accessible state. The widget tests need an application object before the first widget, and those
 * that depend on the pointer or a layout also show the window and wait for it. The style and state
 * are read anew after a change, so several tests alter a button midway and query it again.
 */
#include <QAccessible>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/editor/canvas/EditorRotationHandle.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/inspector/EditorSliderRow.h"
#include "app/editor/tests/EditorTestFixture.h"

using namespace ovelmere;

namespace {

// Handed to editorButtonLook as the accent. In the table of looks only the selected rows are
// expected to use it.
const QColor kAccent(10, 132, 255);

// Takes the colour by value, so the palette's constant keeps its own alpha. The alpha passes
// through QColor's rounding, and the looks are compared with the result exactly.
QColor faded(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

// The colour drawn at a point of the widget, over a black window.
QColor pixelAt(QWidget* widget, QPoint at)
{
    // The point indexes the image directly, so it equals a widget position only at a device pixel
    // ratio of 1. grab renders the widget itself, which also works for one that was never shown.
    return widget->grab().toImage().pixelColor(at);
}

// Makes the application in a base class because bases are constructed before members: a QWidget
// member of a derived fixture would otherwise be built without a QApplication, which Qt aborts on.
struct ApplicationFirst {
    ApplicationFirst() { ovelmere::testing::ensureApplication(); }
};

struct StyledWindow : ApplicationFirst {
    StyledWindow()
    {
        window.resize(240, 120);
        // The layout installs itself on the window and is owned by it. A button that is only given
        // the window as parent is not arranged; a test has to add it to the layout to get a styled
        // size.
        new QVBoxLayout(&window);
    }
    QWidget window;
};

}  // namespace

// At scale 2 the paddings and minimum sizes stand at 1.25 times their base, while the font follows
// the full scale: a base of 26 gives a height of 32.5, and a 13 font gives 26.
TEST(EditorButtonStyles, SizesStopGrowingAtTheClampedScaleExceptFontsHeadersAndRows)
{
    const EditorButtonMetrics action = editorButtonMetrics(EditorHoverActionButtonStyle{}, 2);
    EXPECT_EQ(action.fontSize, 26);
    EXPECT_TRUE(action.semibold);
    EXPECT_EQ(action.paddingH, 10);
    EXPECT_EQ(action.paddingV, 2.5);
    EXPECT_EQ(action.minimumHeight, 32.5);
    // A ratio of the font's own size, so the scale does not enter into it.
    EXPECT_EQ(action.minimumFontScale, 0.85);
    // At scale 1 nothing is clamped, so these are the prominent base values, above the 13 and 26
    // of an ordinary action button.
    const EditorButtonMetrics prominent = editorButtonMetrics(EditorDarkRestActionButtonStyle{.prominent = true}, 1);
    EXPECT_EQ(prominent.fontSize, 15);
    EXPECT_EQ(prominent.minimumHeight, 30);
    const EditorButtonMetrics icon = editorButtonMetrics(EditorHoverIconButtonStyle{}, 2);
    EXPECT_EQ(icon.minimumWidth, 32.5);
    EXPECT_EQ(icon.cornerRadius, 6);
    // The styles are different types, so both are wrapped in the variant to give the list one
    // element type.
    for (const EditorButtonStyle& style : {EditorButtonStyle{EditorDisclosureButtonStyle{}}, EditorButtonStyle{EditorHoverRowButtonStyle{}}}) {
        const EditorButtonMetrics metrics = editorButtonMetrics(style, 2);
        // Twice 28: the height of headers and rows follows the whole scale, unlike the 32.5 above.
        EXPECT_EQ(metrics.minimumHeight, 56);
        EXPECT_TRUE(metrics.fullWidth);
        EXPECT_EQ(metrics.fontSize, 0);  // the label keeps its own font
    }
    EXPECT_EQ(editorButtonMetrics(EditorHoverRowButtonStyle{}, 2).paddingV, 12);
}

// Feeds one table through editorButtonLook, which needs no widget, so precedence between states
// can be checked without a pointer or a window.
TEST(EditorButtonStyles, EachStateHasItsFillLabelOutlineAndOpacity)
{
    using S = EditorButtonState;
    // A default state has to mean enabled, since the resting cases expect full opacity.
    const S rest{};
    const S hovering{.hovering = true};
    // Both flags are set, as when a button is pressed with the pointer over it. The expected fills
    // are the pressed ones, so pressed has to be tested before hovering.
    const S pressedHovering{.pressed = true, .hovering = true};
    const S focused{.focused = true};
    const S disabled{.enabled = false};
    struct Case {
        const char* name;
        EditorButtonStyle style;
        S state;
        QColor fill;
        // Empty when the style leaves the label's colour alone, as the row cases expect.
        std::optional<QColor> label;
        QColor outline;
        double width;
        double opacity;
    };
    // The outline shared by unselected action and dark-rest buttons; the action style replaces it
    // on hover, the dark-rest style keeps it.
    const QColor restOutline = EditorPalette::gray119;
    // The rows pin down which state wins. Focus replaces a selected action's outline and widens it
    // from 1 to 2, while a selected row is 2 wide even without focus. Disabling leaves a selected
    // action blue but turns a selected icon button grey. A disabled row fades to 0.45, the other
    // disabled styles here to 0.72.
    const Case cases[] = {
        {"action at rest", EditorHoverActionButtonStyle{}, rest, EditorPalette::gray184, EditorPalette::gray32, restOutline, 1, 1},
        {"action hovered", EditorHoverActionButtonStyle{}, hovering, EditorPalette::gray208, EditorPalette::gray32,
         faded(EditorPalette::gray32, 0.45), 1, 1},
        {"action pressed while hovered", EditorHoverActionButtonStyle{}, pressedHovering, EditorPalette::gray154, EditorPalette::gray32,
         faded(EditorPalette::gray32, 0.45), 1, 1},
        {"action selected and focused", EditorHoverActionButtonStyle{.isSelected = true}, focused, EditorPalette::selectedBlue,
         EditorPalette::white, EditorPalette::focusBlue, 2, 1},
        {"action selected", EditorHoverActionButtonStyle{.isSelected = true}, rest, EditorPalette::selectedBlue, EditorPalette::white,
         faded(EditorPalette::focusBlue, 0.85), 1, 1},
        {"action disabled and selected keeps blue", EditorHoverActionButtonStyle{.isSelected = true}, disabled,
         EditorPalette::selectedBlue, EditorPalette::white, faded(EditorPalette::focusBlue, 0.85), 1, 0.72},
        {"icon disabled and selected turns grey", EditorHoverIconButtonStyle{.isSelected = true}, disabled, EditorPalette::gray104,
         EditorPalette::white, faded(EditorPalette::focusBlue, 0.85), 1, 0.72},
        {"icon pressed and selected", EditorHoverIconButtonStyle{.isSelected = true}, pressedHovering, EditorPalette::selectedPressedBlue,
         EditorPalette::white, faded(EditorPalette::focusBlue, 0.85), 1, 1},
        {"dark rest at rest", EditorDarkRestActionButtonStyle{}, rest, EditorPalette::gray64, EditorPalette::gray224, restOutline, 1, 1},
        {"dark rest hovered flips light", EditorDarkRestActionButtonStyle{}, hovering, EditorPalette::gray184, EditorPalette::gray32,
         restOutline, 1, 1},
        {"dark rest disabled", EditorDarkRestActionButtonStyle{}, disabled, EditorPalette::gray104, EditorPalette::gray32, restOutline, 1,
         0.72},
        {"disclosure at rest", EditorDisclosureButtonStyle{}, rest, faded(EditorPalette::gray26, 0.42), EditorPalette::gray181,
         faded(EditorPalette::gray119, 0.72), 1, 1},
        {"disclosure hovered", EditorDisclosureButtonStyle{}, hovering, EditorPalette::gray208, EditorPalette::gray32,
         faded(EditorPalette::gray119, 0.72), 1, 1},
        {"disclosure disabled", EditorDisclosureButtonStyle{}, disabled, faded(EditorPalette::gray104, 0.45), EditorPalette::gray181,
         faded(EditorPalette::gray119, 0.72), 1, 0.72},
        {"row selected shows the accent rim without focus", EditorHoverRowButtonStyle{.isSelected = true}, rest, faded(kAccent, 0.24),
         std::nullopt, kAccent, 2, 1},
        {"row selected and hovered", EditorHoverRowButtonStyle{.isSelected = true}, hovering, faded(kAccent, 0.38), std::nullopt, kAccent,
         2, 1},
        {"row focused", EditorHoverRowButtonStyle{}, focused, faded(EditorPalette::gray26, 0.55), std::nullopt, EditorPalette::focusBlue,
         2, 1},
        {"row disabled", EditorHoverRowButtonStyle{}, disabled, faded(EditorPalette::gray26, 0.55), std::nullopt,
         faded(EditorPalette::gray119, 0.7), 1, 0.45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorButtonLook look = editorButtonLook(c.style, c.state, kAccent);
        // Colours are compared with their alpha, and the width and opacity below without
        // tolerance, so a look must carry the very constants of the table.
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.label, c.label);
        EXPECT_EQ(look.outline, c.outline);
        EXPECT_EQ(look.outlineWidth, c.width);
        EXPECT_EQ(look.opacity, c.opacity);
    }
}

TEST(EditorButtonStyles, OnlyTheDisclosureHeaderTakesThePointerInItsCorners)
{
    const QRectF frame(0, 0, 120, 28);
    // The point lies just inside the frame's corner. With a corner radius of 6, for example, it is
    // about 8.06 from the arc's centre at (6, 6) and so falls outside a rounded shape, but inside
    // a square one.
    EXPECT_TRUE(editorButtonHitShape(EditorDisclosureButtonStyle{}, frame, 1).contains(QPointF(0.3, 0.3)));
    EXPECT_FALSE(editorButtonHitShape(EditorHoverActionButtonStyle{}, frame, 1).contains(QPointF(0.3, 0.3)));
    EXPECT_FALSE(editorButtonHitShape(EditorHoverRowButtonStyle{}, frame, 1).contains(QPointF(0.3, 0.3)));
    // The centre guards against an empty shape, which would satisfy the two negative checks above.
    EXPECT_TRUE(editorButtonHitShape(EditorHoverActionButtonStyle{}, frame, 1).contains(QPointF(60, 14)));
}

// The window's default reaches plain buttons made before and after it, not flat, style-sheet or
// otherwise styled ones; a styled button is drawn in its colours, follows the pointer and ignores
// a press in its corner.
TEST(EditorButtonStyles, TheWindowDefaultStylesPlainButtonsAndTheyDrawAndAnswerByIt)
{
    StyledWindow scene;
    // At 1.25 the sizes have just reached their limit, so the font and the sizes share one factor
    // in the arithmetic below.
    setEditorTextScale(&scene.window, 1.25);
    auto* early = new QPushButton(QStringLiteral("Reset"), &scene.window);
    auto* flat = new QPushButton(QStringLiteral("Flat"), &scene.window);
    flat->setFlat(true);
    auto* segment = new QPushButton(QStringLiteral("Red"), &scene.window);
    // Being checkable is enough to keep a button out of the default style, with no style of its
    // own needed.
    segment->setCheckable(true);
    auto* sheet = new QPushButton(QStringLiteral("Sheet"), &scene.window);
    sheet->setStyleSheet(QStringLiteral("QPushButton { background: red; }"));
    auto* icon = new QToolButton(&scene.window);
    icon->setText(QStringLiteral("⟲"));
    // Styled before the default is installed, so the later check shows that installing does not
    // overwrite a style already chosen.
    setEditorButtonStyle(icon, EditorHoverIconButtonStyle{});
    // Only this button and the later one join the layout. The others merely sit in the window, so
    // the exact frame sizes are checked on these two alone.
    scene.window.layout()->addWidget(early);
    installEditorDefaultButtonStyle(&scene.window);
    auto* later = new QPushButton(QStringLiteral("Done"), &scene.window);
    scene.window.layout()->addWidget(later);
    scene.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window));

    for (QAbstractButton* button : {early, later})
        EXPECT_TRUE(editorButtonStyle(button) && std::holds_alternative<EditorHoverActionButtonStyle>(*editorButtonStyle(button)));
    EXPECT_FALSE(editorButtonStyle(flat));
    EXPECT_FALSE(editorButtonStyle(segment));
    EXPECT_FALSE(editorButtonStyle(sheet));
    EXPECT_TRUE(std::holds_alternative<EditorHoverIconButtonStyle>(*editorButtonStyle(icon)));
    // Pixel sizes are whole numbers: 16.25 becomes 16.
    EXPECT_EQ(later->font().pixelSize(), qRound(13 * 1.25));
    // The taller of the minimum height and the padded text. With a font 19 high the text needs 24,
    // less than 32.5, so the height is 33.
    EXPECT_EQ(later->height(), qCeil(std::max(26 * 1.25, QFontMetrics(later->font()).height() + 2 * 2 * 1.25)));
    // Only a lower bound, because no layout sizes the icon button.
    EXPECT_GE(icon->width(), qCeil(26 * 1.25));
    // A layout gives the frame the padded label whatever the button's own size hint.
    const int labelWidth = QFontMetrics(early->font()).horizontalAdvance(early->text());
    // The padding adds 20 in all, so a label 40 wide gives 60; a label under 12.5 would leave the
    // minimum of 32.5, rounded up to 33.
    EXPECT_EQ(early->width(), qCeil(std::max(26 * 1.25, labelWidth + 2 * 8 * 1.25)));

    const QPoint centre = later->rect().center();
    // Halfway along and 3 down from the top, the sample misses the outline, the rounded corners
    // and the centred label, which leaves the plain fill.
    EXPECT_EQ(pixelAt(later, QPoint(centre.x(), 3)), EditorPalette::gray184);
    QTest::mouseMove(later, QPoint(centre.x(), 3));
    // Hover arrives through the event loop, so it is polled; the wait ends as soon as the state
    // changes and takes the full 30 seconds only on failure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editorButtonState(later).hovering; }, 30000));
    EXPECT_EQ(pixelAt(later, QPoint(centre.x(), 3)), EditorPalette::gray208);
    // setDown changes the pressed state without a click, and the pointer stays where it is. The
    // darker fill therefore shows pressed winning over hovered, and releasing must bring the hover
    // fill back.
    later->setDown(true);
    EXPECT_EQ(pixelAt(later, QPoint(centre.x(), 3)), EditorPalette::gray154);
    later->setDown(false);
    EXPECT_EQ(pixelAt(later, QPoint(centre.x(), 3)), EditorPalette::gray208);

    int clicks = 0;
    QObject::connect(later, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(later, Qt::LeftButton, {}, QPoint(1, 0));
    EXPECT_EQ(clicks, 0);  // outside the rounded corner
    QTest::mouseClick(later, Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks, 1);

    setEditorButtonStyle(later, EditorHoverActionButtonStyle{.isSelected = true});
    // The pointer leaves the button before the sample, so the fill read is that of a selected
    // button at rest.
    QTest::mouseMove(&scene.window, QPoint(1, scene.window.height() - 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editorButtonState(later).hovering; }, 30000));
    EXPECT_EQ(pixelAt(later, QPoint(centre.x(), 3)), EditorPalette::selectedBlue);
}

// Dimming is decided by a flag looked up through the parents, so the same disabled slider is drawn
// twice, before and after the flag is set on an ancestor.
TEST(EditorButtonStyles, DisabledTracksDimUnlessTheirSubtreeKeepsThemAtFullStrength)
{
    ApplicationFirst application;
    QWidget panel;
    auto* inner = new QWidget(&panel);
    // Both track colours are white, so the expected pixel at full strength is plain white. The
    // value sits at the low end of the range, while the sampled x of 80 is four fifths of the way
    // along.
    auto* track = new EditorTrackSlider(-100, 100, {EditorPalette::white, EditorPalette::white}, false, inner);
    track->resize(100, 24);
    track->setValue(-100);
    track->setEnabled(false);
    EXPECT_FALSE(editorPreserveDisabledControlAppearance(track));
    const QColor dimmed = pixelAt(track, QPoint(80, 12));
    // Set two levels above the slider, so the lookup has to climb past the direct parent.
    setEditorPreserveDisabledControlAppearance(&panel, true);
    EXPECT_TRUE(editorPreserveDisabledControlAppearance(track));
    const QColor full = pixelAt(track, QPoint(80, 12));
    EXPECT_EQ(full, EditorPalette::white);
    // Without this the white check could pass even if disabling never dimmed the track.
    EXPECT_NE(dimmed, full);
}

// Unlike the button paddings, the disc and symbol follow a scale of 1.5 in full: 42 is 1.5 times
// 28 and 16.5 is 1.5 times 11.
TEST(EditorRotationHandle, GrowsWithTheScaleAndPressedWinsOverHovered)
{
    ApplicationFirst application;
    QWidget canvas;
    setEditorTextScale(&canvas, 1.5);
    auto* handle = new EditorRotationHandle(EditorRotationHandle::Symbol::turnLeftUp, QStringLiteral("Rotate Clockwise"), &canvas);
    EXPECT_EQ(handle->discDiameter(), 42);
    EXPECT_EQ(handle->symbolSize(), 16.5);
    EXPECT_EQ(handle->sizeHint(), QSize(42, 42));
    EXPECT_EQ(handle->accessibleName(), "Rotate Clockwise");
    EXPECT_EQ(handle->toolTip(), "Rotate Clockwise");
    // The first argument is pressed, the second hovered. Hovering chooses the light greys over
    // translucent black, and pressing takes the darker of the two shades in either case.
    EXPECT_EQ(EditorRotationHandle::discColor(true, true), EditorPalette::gray154);
    EXPECT_EQ(EditorRotationHandle::discColor(true, false), QColor::fromRgbF(0, 0, 0, 0.78f));
    EXPECT_EQ(EditorRotationHandle::discColor(false, true), EditorPalette::gray208);
    EXPECT_EQ(EditorRotationHandle::discColor(false, false), QColor::fromRgbF(0, 0, 0, 0.6f));
    EXPECT_EQ(EditorRotationHandle::symbolColor(true), EditorPalette::gray32);

    // The canvas has no layout, so the handle must be given its hinted size by hand for the click
    // positions below to hold.
    handle->resize(handle->sizeHint());
    canvas.resize(100, 100);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    int clicks = 0;
    QObject::connect(handle, &QAbstractButton::clicked, [&] { ++clicks; });
    // The circle has radius 21 around (21, 21). This point is about 28.3 from the centre, inside
    // the square widget but outside the disc.
    QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks, 0);  // outside the circle
    QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(21, 21));
    EXPECT_EQ(clicks, 1);
}

// The selected flag of an action or icon style must surface as accessible state, although none of
// these buttons is checkable.
TEST(EditorButtonStyles, SelectedActionAndIconButtonsReadAsSelectedToAScreenReader)
{
    StyledWindow scene;
    // A single ampersand marks a shortcut and a doubled one stands for a literal ampersand, so the
    // spoken name is expected without the marker.
    auto* action = new QPushButton(QStringLiteral("&Fit && Fill"), &scene.window);
    auto* icon = new QToolButton(&scene.window);
    icon->setText(QStringLiteral("⟲"));
    // The text is only a symbol, so the explicit name has to take precedence over it.
    icon->setAccessibleName(QStringLiteral("Flip Crop Aspect"));
    auto* row = new QPushButton(QStringLiteral("Sky"), &scene.window);
    setEditorButtonStyle(action, EditorHoverActionButtonStyle{.isSelected = true});
    setEditorButtonStyle(icon, EditorHoverIconButtonStyle{.isSelected = true});
    setEditorButtonStyle(row, EditorHoverRowButtonStyle{.isSelected = true});

    // QAccessible caches and owns these interfaces, so the test keeps the pointers but does not
    // delete them.
    QAccessibleInterface* actionAccessible = QAccessible::queryAccessibleInterface(action);
    QAccessibleInterface* iconAccessible = QAccessible::queryAccessibleInterface(icon);
    QAccessibleInterface* rowAccessible = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(actionAccessible && iconAccessible && rowAccessible);
    EXPECT_EQ(actionAccessible->role(), QAccessible::Button);
    EXPECT_EQ(actionAccessible->text(QAccessible::Name), QStringLiteral("Fit & Fill"));
    EXPECT_EQ(iconAccessible->text(QAccessible::Name), QStringLiteral("Flip Crop Aspect"));
    EXPECT_TRUE(actionAccessible->state().selected);
    EXPECT_TRUE(iconAccessible->state().selected);
    EXPECT_FALSE(rowAccessible->state().selected);  // a row shows its choice by its own content

    // Pressing through the screen reader clicks the button.
    int clicks = 0;
    QObject::connect(action, &QPushButton::clicked, [&] { ++clicks; });
    QAccessibleActionInterface* press = actionAccessible->actionInterface();
    ASSERT_NE(press, nullptr);
    ASSERT_TRUE(press->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The count is read right after the call with no events processed, so the click must be
    // delivered before doAction returns.
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);

    // The state is read from the style as it is now.
    setEditorButtonStyle(action, EditorHoverActionButtonStyle{.isSelected = false});
    // Asked through the interface obtained before the style changed, so a copy of the flag taken
    // at creation would fail here.
    EXPECT_FALSE(actionAccessible->state().selected);
}

// A check box given a value is read as a check box with that value, and toggles when told to.
TEST(EditorButtonStyles, ACheckBoxGivenAValueReadsItAndToggles)
{
    StyledWindow scene;
    auto* box = new QCheckBox(QStringLiteral("Invert"), &scene.window);
    box->setAccessibleName(QStringLiteral("Invert this component"));
    // This puts an interface in QAccessible's cache. Giving the box a value must still take
    // effect, so the interface is queried again afterwards instead of reusing this one.
    ASSERT_TRUE(QAccessible::queryAccessibleInterface(box));  // Qt's own, made before the value
    setEditorButtonAccessibleValue(box, QStringLiteral("Not inverted"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Invert this component"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Not inverted"));
    EXPECT_TRUE(accessible->state().checkable);
    EXPECT_FALSE(accessible->state().checked);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_TRUE(actions && actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(box->isChecked());
    // The value is the caller's text and is set separately from the check mark. The interface
    // already held must report the new text.
    setEditorButtonAccessibleValue(box, QStringLiteral("Inverted"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Inverted"));
    EXPECT_TRUE(accessible->state().checked);
}

// The primary button's font holds the exact size at every scale; its frame hints the padded
// whole label, which a layout short of room may narrow, never below the paddings around "…".
TEST(EditorButtonStyles, APrimaryButtonHintsItsWholeLabelAndALayoutMayNarrowIt)
{
    ApplicationFirst application;
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->addWidget(new QLabel(QStringLiteral("Title"), &window));
    // The stretch takes the spare width, which leaves the button at its hint when the window is
    // widened.
    row->addStretch(1);
    auto* button = new QPushButton(QStringLiteral("Apply to Every Selected Photo"), &window);
    setEditorButtonStyle(button, EditorPrimaryActionButtonStyle{});
    row->addWidget(button);
    window.resize(600, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Goes up and then below 1, so sizes must shrink again after having grown.
    for (const double scale : {1.0, 1.5, 0.8}) {
        SCOPED_TRACE(scale);
        setEditorTextScale(&window, scale);
        const EditorButtonMetrics metrics = editorButtonMetrics(EditorPrimaryActionButtonStyle{}, scale);
        // The font is set in points because pixel sizes are whole numbers. Points times dpi over
        // 72 gives pixels: at 96 dpi, 9.75 points is 13 pixels.
        EXPECT_NEAR(button->font().pointSizeF() * button->logicalDpiY() / 72.0, metrics.fontSize, 1e-9);
        EXPECT_EQ(button->font().weight(), QFont::DemiBold);
        const double label = QFontMetricsF(button->font()).horizontalAdvance(button->text());
        EXPECT_EQ(button->sizeHint().width(), qCeil(label + 2 * metrics.paddingH));
        EXPECT_EQ(button->height(), qCeil(std::max(metrics.minimumHeight, QFontMetricsF(button->font()).height() + 2 * metrics.paddingV)));
        EXPECT_EQ(button->minimumWidth(), qCeil(2 * metrics.paddingH + QFontMetricsF(button->font()).horizontalAdvance(QStringLiteral("…"))));
        // With room to spare the frame is the hint, and it does not grow past it.
        window.resize(900, 60);
        // The layout reacts to the new size and hint through events, so these must run before the
        // width is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(button->width(), button->sizeHint().width());
    }

    // The button still follows the pointer under its own widget style.
    QTest::mouseMove(button, button->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return editorButtonState(button).hovering; }, 30000));

    // The loop ends at 0.8, so the scale is reset before the full hint is measured.
    setEditorTextScale(&window, 1.0);
    const int whole = button->sizeHint().width();
    // With a hint of 240 the window is asked to be 160 wide, less than the button alone, which
    // forces the layout to narrow it.
    window.resize(whole / 2 + 40, 60);
    QCoreApplication::processEvents();
    EXPECT_LT(button->width(), whole);
    EXPECT_GE(button->width(), button->minimumWidth());
}

// With a minimum scale of 0.85, a label that needs 0.93 can be made to fit by shrinking, while one
// that needs 0.5 stops at the minimum and stays too wide.
TEST(EditorButtonStyles, AFittedLabelShrinksToItsMinimumScaleBeforeItIsElided)
{
    ApplicationFirst application;
    const QString text = QStringLiteral("Apply to Every Selected Photo");
    struct Case {
        const char* name;
        bool inPixels;
        double room;  // of the whole label's width
        bool shrinks;
        bool fits;
    };
    const Case cases[] = {
        {"points, room to spare", false, 1.1, false, true},   {"points, a little short", false, 0.93, true, true},
        {"points, far too short", false, 0.5, true, false},   {"pixels, a little short", true, 0.93, true, true},
        {"pixels, far too short", true, 0.5, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFont font;
        if (c.inPixels)
            font.setPixelSize(16);
        else
            font.setPointSizeF(12.1875);
        // A QFont holds its size in one unit and reports -1 for the other, so the size is read in
        // the unit it was set in.
        const double size = c.inPixels ? font.pixelSize() : font.pointSizeF();
        const double room = QFontMetricsF(font).horizontalAdvance(text) * c.room;
        const QFont fitted = editorFontFitting(font, text, room, 0.85);
        const double fittedSize = c.inPixels ? fitted.pixelSize() : fitted.pointSizeF();
        EXPECT_EQ(fittedSize < size, c.shrinks);
        // Whole pixels round the lower limit up: 16 times 0.85 is 13.6, so 14. In points the limit
        // stays fractional, 12.1875 times 0.85 being 10.359375.
        EXPECT_GE(fittedSize, (c.inPixels ? std::ceil(size * 0.85) : size * 0.85) - 1e-9);
        EXPECT_EQ(QFontMetricsF(fitted).horizontalAdvance(text) <= room, c.fits);
        if (!c.fits) {
            EXPECT_NEAR(fittedSize, c.inPixels ? std::ceil(size * 0.85) : size * 0.85, 1e-9);  // then the rest is elided
        }
    }
}

TEST(EditorButtonStyles, ASymbolMarkedToFollowTheLabelTakesItsColourInEveryState)
{
    // A light symbol beside the text of a dark-rest button: pressed, the label turns dark.
    const auto lightPixels = [](QToolButton& button) {
        const QImage drawn = button.grab().toImage();
        // Counts pixels whose red, green and blue all exceed 215, light enough for the symbol's
        // own colour but not for the darker label of a pressed button.
        int count = 0;
        // The middle band, clear of the rounded corners where the window shows through.
        for (int y = drawn.height() / 3; y < drawn.height() * 2 / 3; ++y)
            for (int x = 4; x < drawn.width() - 4; ++x)
                if (const QColor c = drawn.pixelColor(x, y); c.red() > 215 && c.green() > 215 && c.blue() > 215)
                    ++count;
        return count;
    };
    struct Case {
        const char* name;
        bool follows;
        bool pressed;
        bool expectLight;
    };
    // The two pressed cases do the telling. At rest the label is light as well, so light pixels
    // appear either way; once pressed, any that remain can only come from a symbol that kept its
    // own colour.
    for (const Case& c : {Case{"at rest, followed", true, false, true}, Case{"pressed, followed", true, true, false},
                          Case{"pressed, as drawn", false, true, true}}) {
        StyledWindow scene;
        QPixmap symbol(10, 10);
        symbol.fill(EditorPalette::gray224);
        auto* button = new QToolButton(&scene.window);
        button->setText(QStringLiteral("Add Mask"));
        button->setIcon(QIcon(symbol));
        // Matches the pixmap's size, so the symbol is not rescaled and its colour is not blended
        // at the edges.
        button->setIconSize(QSize(10, 10));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setProperty(kEditorIconFollowsLabel, c.follows);
        setEditorButtonStyle(button, EditorDarkRestActionButtonStyle{.prominent = true});
        scene.window.layout()->addWidget(button);
        // Pressed without the pointer, so no hover state mixes into the colours, and the window
        // need not be shown.
        button->setDown(c.pressed);
        EXPECT_EQ(lightPixels(*button) > 0, c.expectLight) << c.name;
    }
}
