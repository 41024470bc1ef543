/*
 * Checks the score slider from text to screen: score text is parsed, clamped and formatted, then
 * laid out at several text scales, painted, and offered to screen readers. The text tests call
 * static functions and need no application, while the widget tests call ensureApplication before
 * they build a control. Widths are read after the layout is activated, since they come from
 * laid-out geometry.
 */
#include "app/query/QueryScoreSlider.h"

#include <cmath>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QImage>
#include <QLayout>
#include <gtest/gtest.h>

#include "app/launch/BeveledSizeSlider.h"
#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

TEST(QueryScoreSlider, ParsesFormatsAndShowsScores)
{
    // The second argument is the fallback for text that is not a number. 150 does parse, so it is
    // clamped to 100 rather than replaced by 70.
    EXPECT_DOUBLE_EQ(QueryScoreSlider::parseScore(QStringLiteral("150"), 70), 100);
    EXPECT_DOUBLE_EQ(QueryScoreSlider::parseScore(QStringLiteral("abc"), 70), 70);
    EXPECT_DOUBLE_EQ(QueryScoreSlider::parseScore(QString(), 70), 70);
    EXPECT_DOUBLE_EQ(QueryScoreSlider::parseScore(QStringLiteral(" 42.5\t"), 70), 42.5) << "blanks are trimmed";
    EXPECT_DOUBLE_EQ(QueryScoreSlider::parseScore(QStringLiteral("42\n"), 70), 70) << "a line break is not";
    // Halves round up, 42.5 to 43, and NaN gives 0 instead of reaching the integer text.
    EXPECT_EQ(QueryScoreSlider::formatScore(42.5), QStringLiteral("43"));
    EXPECT_EQ(QueryScoreSlider::formatScore(std::nan("")), QStringLiteral("0"));
    // Valid text keeps its fraction here, unlike in formatScore; only the blanks around it go.
    // Out-of-range text shows the limit, and unreadable text shows the fallback.
    EXPECT_EQ(QueryScoreSlider::displayedScore(QStringLiteral("42.5"), 70), QStringLiteral("42.5"));
    EXPECT_EQ(QueryScoreSlider::displayedScore(QStringLiteral("150"), 70), QStringLiteral("100"));
    EXPECT_EQ(QueryScoreSlider::displayedScore(QStringLiteral("x"), 70), QStringLiteral("70"));
    EXPECT_EQ(QueryScoreSlider::displayedScore(QStringLiteral(" 42.5 "), 70), QStringLiteral("42.5"));
    EXPECT_EQ(QueryScoreSlider::displayedScore(QStringLiteral("42\n"), 70), QStringLiteral("70"));
}

TEST(QueryScoreSlider, WidensWithTheTextScaleTheSliderOnlyUpToAQuarter)
{
    ovelmere::testing::ensureApplication();
    struct Case {
        double scale;
        int sliderWidth;
        int scoreWidth;
    };
    // At 1.55 the slider would be 180 * 1.55 = 279 but stops at 180 * 1.25 = 225. The score frame
    // has no such cap at these scales and rounds to the nearest pixel: 34 * 1.1 = 37.4 gives 37,
    // and 34 * 1.55 = 52.7 gives 53.
    const Case cases[] = {{1.0, 180, 34}, {1.1, 198, 37}, {1.55, 225, 53}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        QueryScoreSlider control(70, QStringLiteral("help"), c.scale);
        control.layout()->activate();
        EXPECT_EQ(control.slider()->width(), c.sliderWidth);
        EXPECT_EQ(control.shownScoreRect().width(), c.scoreWidth);
    }
}

// The score beside the slider keeps its place as the value changes, and screen readers hear the
// slider's own value rather than a second copy of it.
TEST(QueryScoreSlider, ShowsTheScoreInEqualWidthDigitsOutOfTheAccessibleTree)
{
    ovelmere::testing::ensureApplication();
    QueryScoreSlider control(70, QStringLiteral("help"));
    control.resize(control.sizeHint());
    control.show();
    control.layout()->activate();
    // Each call leaves its text in the control, so later checks set the text they need again.
    const auto widthOf = [&](const char* text) {
        control.setText(QString::fromLatin1(text));
        return control.shownScoreTextWidth();
    };
    const int ones = widthOf("11");
    EXPECT_GT(ones, 0);
    for (const char* text : {"88", "47", "20"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(widthOf(text), ones);
    }
    // Cross-multiplied to stay in integers: three cells times two equals two cells times three.
    EXPECT_EQ(widthOf("100") * 2, ones * 3) << "each digit takes one cell";
    EXPECT_LE(widthOf("100"), control.shownScoreRect().width()) << "the top score fits its frame";

    // It is painted in its frame.
    control.setText(QStringLiteral("47"));
    const QImage image = control.grab(control.shownScoreRect()).toImage();
    // The corner pixel stands for the background, so the digits must not reach it; one differing
    // pixel elsewhere counts as ink.
    const QRgb ground = image.pixel(0, 0);
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y)
        for (int x = 0; x < image.width() && !inked; ++x)
            inked = image.pixel(x, y) != ground;
    EXPECT_TRUE(inked);

    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(&control);
    ASSERT_TRUE(row);
    ASSERT_EQ(row->childCount(), 1) << "the slider alone";
    QAccessibleInterface* slider = row->child(0);
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->object(), control.slider());
    EXPECT_EQ(slider->text(QAccessible::Name), QStringLiteral("Score"));
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_EQ(slider->text(QAccessible::Value), QStringLiteral("47")) << "the slider says its value";
    // The row must not repeat the number in any of these texts, or it would be heard twice.
    for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
        EXPECT_NE(row->text(kind), QStringLiteral("47"));

    // A fractional score is shown as it stands and said whole; a screen reader can set it.
    control.setText(QStringLiteral("42.5"));
    EXPECT_EQ(slider->text(QAccessible::Value), QStringLiteral("43"));
    QAccessibleValueInterface* value = slider->valueInterface();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->minimumValue().toDouble(), 0);
    EXPECT_EQ(value->maximumValue().toDouble(), 100);
    QString chosen;
    // Connected after the setText calls, so chosen can only hold what the accessible change below
    // emits.
    QObject::connect(&control, &QueryScoreSlider::scoreChosen, [&](const QString& text) { chosen = text; });
    value->setCurrentValue(60);
    EXPECT_EQ(chosen, QStringLiteral("60"));
}
