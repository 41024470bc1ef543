/*
 * Tests the slider's drag arithmetic as free functions, then the widget itself through synthetic
 * mouse, focus and key events, its painted shadows and its accessible interface. Events are sent
 * directly to the widget and handled before the call returns, so the checks can follow at once
 * without running the event loop. Most widget tests use the range 80 to 320 in steps of 20, and
 * the drag tests a width of 300, which puts the middle of the track at 200.
 */
#include "app/launch/BeveledSizeSlider.h"

#include <functional>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

namespace {

// A left-button press, move or release at `x` on the slider's middle line.
void sendMouse(BeveledSizeSlider& slider, QEvent::Type type, double x, Qt::MouseButtons held)
{
    // Qt names no button as the cause of a move; the buttons still down are passed separately in
    // `held`. A release therefore comes with an empty `held`.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(x, 10), QPointF(x, 10), button, held, Qt::NoModifier);
    QApplication::sendEvent(&slider, &event);
}

// Shows `slider` 300 wide and counts its drag ends in `ended`.
void showForDrags(BeveledSizeSlider& slider, int& ended)
{
    slider.resize(300, 20);
    slider.show();
    QObject::connect(&slider, &BeveledSizeSlider::dragEnded, [&ended] { ++ended; });
}

}  // namespace

TEST(BeveledSizeSlider, SnapsADragToTheStepWithinTheRange)
{
    struct Case { double x, width, knob, lower, upper, step, value; };
    // Half the knob is taken off the pointer position first: 150 − 10 = 140. Positions beyond
    // either end are clamped, so −50 gives 80 and 900 gives 320. In the narrow case 11 − 10 = 1
    // over a usable width of 1 is the full range, hence 100. With equal bounds the value is 5
    // wherever the pointer is.
    const Case cases[] = {
        {150, 300, 20, 80, 320, 20, 200},  // usable 280: 80 + 240 × 140 / 280
        {-50, 300, 20, 80, 320, 20, 80},
        {900, 300, 20, 80, 320, 20, 320},
        {11, 10, 20, 0, 100, 1, 100},      // narrower than its knob: a usable width of 1
        {50, 300, 20, 5, 5, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(sliderValueForDrag(c.x, c.width, c.knob, c.lower, c.upper, c.step), c.value);
    }
    EXPECT_DOUBLE_EQ(sliderFraction(5, 5, 5), 0) << "an empty range keeps the knob at the leading edge";
    // The arguments are value, lower and upper: (200 − 80) / (320 − 80) = 0.5.
    EXPECT_DOUBLE_EQ(sliderFraction(200, 80, 320), 0.5);
}

TEST(BeveledSizeSlider, DraggingTheRealWidgetSetsTheValueAndEndsTheDrag)
{
    ovelmere::testing::ensureApplication();
    BeveledSizeSlider slider(80, 320, 20);
    int ended = 0;
    showForDrags(slider, ended);
    sendMouse(slider, QEvent::MouseButtonPress, 150, Qt::LeftButton);
    sendMouse(slider, QEvent::MouseButtonRelease, 150, Qt::NoButton);
    EXPECT_DOUBLE_EQ(slider.value(), 200);
    EXPECT_EQ(ended, 1);
    slider.hide();
    // Hiding reports an end although the release had already ended the drag, so a listener must
    // put up with an end that has no drag before it.
    EXPECT_EQ(ended, 2);
}

// A drag cut off without a release (the pointer taken by a popup or another window, or the slider
// disabled) is over as a released one is.
TEST(BeveledSizeSlider, ADragCutOffWithoutAReleaseEnds)
{
    ovelmere::testing::ensureApplication();
    BeveledSizeSlider slider(80, 320, 20);
    int ended = 0;
    showForDrags(slider, ended);
    struct Cut {
        const char* what;
        std::function<void()> cut;
    };
    // The move without a button goes to 250, which would give about 280 if it were applied. The
    // value staying at 200 shows that such a move ends the drag without setting anything.
    const Cut cuts[] = {
        {"focus taken by a popup",
         [&] {
             QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
             QApplication::sendEvent(&slider, &out);
         }},
        {"a move with no button held", [&] { sendMouse(slider, QEvent::MouseMove, 250, Qt::NoButton); }},
        {"disabled", [&] { slider.setEnabled(false); }},
    };
    // A move with the button held goes on dragging.
    sendMouse(slider, QEvent::MouseButtonPress, 150, Qt::LeftButton);
    // (290 − 10) / 280 is the whole track, so the value reaches the upper bound.
    sendMouse(slider, QEvent::MouseMove, 290, Qt::LeftButton);
    EXPECT_TRUE(slider.isDragging());
    EXPECT_DOUBLE_EQ(slider.value(), 320);
    EXPECT_EQ(ended, 0);
    sendMouse(slider, QEvent::MouseButtonRelease, 150, Qt::NoButton);
    ended = 0;
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.what);
        // Enabling the slider first keeps the cases independent of their order, since one of them
        // leaves it disabled.
        slider.setEnabled(true);
        sendMouse(slider, QEvent::MouseButtonPress, 150, Qt::LeftButton);
        ASSERT_TRUE(slider.isDragging());
        const int before = ended;
        c.cut();
        EXPECT_FALSE(slider.isDragging());
        EXPECT_EQ(ended, before + 1);
        EXPECT_DOUBLE_EQ(slider.value(), 200) << "where the drag left it";
    }
}

// The shadows are soft: the knob's fades out past its edge, whole below it, rather than ending at the
// edge; the groove's darkens only under its top edge, with light along its bottom.
TEST(BeveledSizeSlider, TheKnobAndGrooveCastSoftShadows)
{
    ovelmere::testing::ensureApplication();
    BeveledSizeSlider slider(80, 320, 20);
    EXPECT_EQ(slider.sizeHint().height(), 20) << "as tall as its knob unless given room";
    slider.setShadowRoom(BeveledSizeSlider::kShadowRoom);
    slider.resize(300, 20);
    // The resize asked for 20, but the height comes out as 20 + 2 × 5 = 30: the shadow room wins
    // over the requested height.
    ASSERT_EQ(slider.height(), 30) << "5 points of room above and below the knob";
    QImage image(300, 30, QImage::Format_ARGB32_Premultiplied);
    // A middle grey leaves space both ways, so a shadow shows as a lower red value and a highlight
    // as a higher one.
    image.fill(QColor(128, 128, 128));
    // Leaving out the window background flag keeps the grey under the slider, so pixels that
    // nothing was painted on still read 128.
    slider.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The knob covers columns 0…19 and rows 5…24, the groove rows 12…17; the shadow falls 1 right, 2 down.
    EXPECT_LT(qRed(image.pixel(21, 21)), 124);
    EXPECT_EQ(qRed(image.pixel(27, 21)), 128) << "gone within its radius";
    EXPECT_LT(qRed(image.pixel(10, 26)), 124) << "below the knob too";
    // Row 29 is the last one of the widget, so the shadow has faded out before the edge could cut
    // it off.
    EXPECT_EQ(qRed(image.pixel(10, 29)), 128);
    // Column 150 lies far from the knob, so these three samples show the groove alone, from its
    // top row to its bottom row.
    const int topRow = qRed(image.pixel(150, 12)), middle = qRed(image.pixel(150, 14)),
              bottomRow = qRed(image.pixel(150, 17));
    EXPECT_LT(topRow, middle);
    EXPECT_GT(bottomRow, middle) << topRow << " " << middle << " " << bottomRow;
}

TEST(BeveledSizeSlider, TheKeysStepTheValueWithinTheRange)
{
    ovelmere::testing::ensureApplication();
    BeveledSizeSlider slider(80, 320, 20);
    slider.setValue(200);
    std::vector<double> values;
    // Connected after the value was set to 200, so the list holds changes made by keys alone.
    // Eight presses give six entries: Right at 320 and Left at 80 stay where they are and emit
    // nothing.
    QObject::connect(&slider, &BeveledSizeSlider::valueChanged, [&](double value) { values.push_back(value); });
    struct Case { Qt::Key key; double value; };
    const Case cases[] = {{Qt::Key_Right, 220}, {Qt::Key_Left, 200}, {Qt::Key_Down, 180}, {Qt::Key_Up, 200},
                          {Qt::Key_End, 320}, {Qt::Key_Right, 320}, {Qt::Key_Home, 80}, {Qt::Key_Left, 80}};
    for (const Case& c : cases) {
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(&slider, &press);
        EXPECT_DOUBLE_EQ(slider.value(), c.value) << c.key;
    }
    EXPECT_EQ(values, (std::vector<double>{220, 200, 180, 200, 320, 80})) << "an end reached again changes nothing";
}

TEST(BeveledSizeSlider, ScreenReadersMeetASliderWithItsRangeAndValue)
{
    ovelmere::testing::ensureApplication();
    BeveledSizeSlider slider(80, 320, 20);
    slider.setAccessibleName(QStringLiteral("Thumbnail size"));
    slider.setValue(200);
    // The interface belongs to Qt's accessibility cache and is not deleted here. It is fetched
    // once and must follow later changes of the slider's value and text.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->role(), QAccessible::Slider);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Thumbnail size"));
    EXPECT_EQ(reader->text(QAccessible::Value), QStringLiteral("200"));
    QAccessibleValueInterface* value = reader->valueInterface();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->minimumValue().toDouble(), 80);
    EXPECT_EQ(value->maximumValue().toDouble(), 320);
    EXPECT_EQ(value->minimumStepSize().toDouble(), 20);
    value->setCurrentValue(240);
    EXPECT_DOUBLE_EQ(slider.value(), 240);
    slider.setValueText([](double v) { return QString::number(v) + QStringLiteral(" points"); });
    EXPECT_EQ(reader->text(QAccessible::Value), QStringLiteral("240 points"));
    slider.setEnabled(false);
    // 100 lies within the range and on a step, so it is the disabled state that keeps the value at
    // 240.
    value->setCurrentValue(100);
    EXPECT_DOUBLE_EQ(slider.value(), 240) << "a disabled slider is not set";
}
