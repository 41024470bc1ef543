/*
 * Drives the adjustment widgets as a user would, by typing, clicking and dragging, and then checks
 * the values that arrive behind them. The section tests open a real model on a small photo and
 * read its recipe, while the colour grading and binding tests bind the controls to local
 * variables, so a write can be seen without a model. Those variables are captured by reference and
 * are declared before the controls, so they outlive them. The fixture supplies the preferences
 * that hold the grading focus.
 */
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/inspector/EditorAdjustPicker.h"
#include "app/editor/inspector/EditorAdjustmentHelp.h"
#include "app/editor/inspector/EditorAdjustmentSections.h"
#include "app/editor/inspector/EditorColorGrading.h"
#include "app/editor/inspector/EditorSliderRow.h"
#include "app/editor/inspector/tests/ProportionalDigitFont.h"
#include "app/editor/tests/EditorTestFixture.h"

using namespace ovelmere;
using editing::NegativeConversionRecipe;
using ovelmere::testing::EditorFixture;

namespace {

// Setting the text from code does not count as an edit by the user, so the Return key is what
// commits it. The value then goes through the row's own range limit.
void typeValue(EditorSliderRow* row, const QString& text)
{
    row->field()->setText(text);
    QTest::keyClick(row->field(), Qt::Key_Return);
}

}  // namespace

TEST(EditorAdjustmentHelp, LabelsMatchExactlyAndOthersGetTheFallbackSentence)
{
    // The near misses matter most: a lower-case first letter or a trailing space is enough to miss
    // an entry. The fallback lowers the label and keeps its spaces, which is why "Exposure "
    // yields a space before the full stop. "Low Feather" has its own sentence, so a label is not
    // matched by its last word.
    const std::pair<QString, QString> cases[] = {
        {"Temp.", "Shift color balance between cooler blue and warmer amber."},
        {"Temperature", "Shift color balance between cooler blue and warmer amber."},
        {"exposure", "Adjust exposure."},
        {"Exposure ", "Adjust exposure ."},
        {"Feather", "Soften the boundary of this selection."},
        {"Low Feather", "Soften the mask transition below the lower luminance boundary."},
        {"Amount", "Adjust amount."},
    };
    for (const auto& [label, sentence] : cases)
        EXPECT_EQ(editorAdjustmentHelp(label), sentence) << label.toStdString();
}

TEST(EditorMonochromeSection, TheMixIsUsableOnlyWhileConvertingAndSurvivesTurningItOff)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    EditorMonochromeSection section(*model);
    EXPECT_EQ(section.header()->text(), "Black && White");  // the ampersand shows, no shortcut
    EXPECT_EQ(section.header()->accessibleName(), "Black & White");
    // Fetched once and read again after the click, so the section must keep the same effect object
    // and change its opacity rather than install a new effect. The cast is unchecked and relies on
    // the mix carrying an opacity effect.
    auto* effect = static_cast<QGraphicsOpacityEffect*>(section.mix()->graphicsEffect());
    EXPECT_FALSE(section.mix()->isEnabled());
    EXPECT_EQ(effect->opacity(), 0.45);
    // The section is never shown, so isVisible would be false whatever its state; isHidden tells
    // whether the hint itself was hidden.
    EXPECT_FALSE(section.hint()->isHidden());
    EXPECT_TRUE(section.band("Red")->track()->toolTip().startsWith(
        "Brighten or darken how reds convert to gray — skin, brick, and red clothing."));

    section.toggle()->click();
    EXPECT_TRUE(model->recipe().monochrome);
    // The index counts the applied commands, so the one before it is the latest. Had the click
    // pushed nothing, the text would be empty and the check would fail.
    EXPECT_EQ(undo.text(undo.index() - 1), "Convert to Black and White");
    EXPECT_TRUE(section.mix()->isEnabled());
    EXPECT_EQ(effect->opacity(), 1.0);
    EXPECT_TRUE(section.hint()->isHidden());

    // 150 is beyond the range and lands on 100, and Red staying at 0 shows that the bands write
    // separate fields.
    typeValue(section.band("Blue"), "150");
    EXPECT_EQ(model->recipe().monoBlue, 100);
    EXPECT_EQ(model->recipe().monoRed, 0);
    // Off and on again: the mix must come back as it was, so turning the conversion off may not
    // reset the bands.
    section.toggle()->click();
    section.toggle()->click();
    EXPECT_EQ(model->recipe().monoBlue, 100);

    // The switch's label is a caption and the hint a caption 2, both at the editor's text scale.
    QWidget editor;
    setEditorTextScale(&editor, 1.4);
    // The scale is set on the parent first, so the section has it from the start. Declared after
    // its parent, the section is also destroyed first, which keeps the parent from deleting an
    // object on the stack.
    EditorMonochromeSection scaled(*model, &editor);
    // 11 times 1.4 is 15.4, which rounds to 15 pixels.
    EXPECT_EQ(scaled.toggle()->font().pixelSize(), qRound(11 * 1.4));
    EXPECT_EQ(scaled.hint()->font().pixelSize(), 14);
}

TEST(EditorPresenceSection, EachRowWritesItsOwnFieldWithinItsRangeAndExplainsItself)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    EditorPresenceSection section(*model);
    // -250 is limited to -100, and the two untouched fields show that the write reached Clarity
    // alone.
    typeValue(section.row("Clarity"), "-250");
    EXPECT_EQ(model->recipe().clarity, -100);
    EXPECT_EQ(model->recipe().texture, 0);
    EXPECT_EQ(model->recipe().saturation, 0);
    EXPECT_EQ(section.row("Texture")->track()->toolTip(),
              "Adjust fine surface detail while limiting broad contrast changes. Double-click to reset.");

    // Dehaze alone runs from +100 at the leading (dark) end to -100 at the trailing end.
    section.resize(300, section.sizeHint().height());
    section.show();
    // The presses below depend on the track's real width, so the section must be laid out and on
    // screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
    for (const char* label : {"Dehaze", "Vibrance"}) {
        SCOPED_TRACE(label);
        EditorTrackSlider* track = section.row(label)->track();
        // Comparing as std::string compares the characters; two plain character pointers would be
        // compared by address.
        const double lead = label == std::string("Dehaze") ? 100 : -100;
        // The last pixel inside the track is its width minus one. Dehaze is expected to go from
        // 100 at x = 0 to -100 there, and Vibrance from -100 to 100.
        for (const auto& [x, expected] : {std::pair{0, lead}, std::pair{track->width() - 1, -lead}}) {
            QTest::mousePress(track, Qt::LeftButton, {}, QPoint(x, track->height() / 2));
            QTest::mouseRelease(track, Qt::LeftButton, {}, QPoint(x, track->height() / 2));
            const NegativeConversionRecipe& recipe = model->recipe();
            EXPECT_EQ(label == std::string("Dehaze") ? recipe.dehaze : recipe.vibrance, expected);
            // The fraction is a position, not a value: it is 0 at the left end for both rows,
            // although their values there have opposite signs.
            EXPECT_EQ(track->fraction(), x == 0 ? 0 : 1);
        }
    }
    // Clarity was set before the four presses and must not have moved with them.
    EXPECT_EQ(model->recipe().clarity, -100);
}

TEST(EditorColorGrading, TheWheelTakesHueFromTheDirectionAndStrengthFromTheDistance)
{
    EditorFixture fixture;
    double hue = 0, amount = 0, blending = 50, balance = 0;
    const auto binding = [](double& value) { return EditorValueBinding{[&value] { return value; }, [&value](double v) { value = v; }}; };
    // The tonal and global pairs share one hue and one amount variable, so the checks read the
    // same two values whichever wheel writes them.
    EditorColorGradingControls controls({binding(hue), binding(amount), binding(hue), binding(amount), binding(hue), binding(amount),
                                         binding(hue), binding(amount), binding(blending), binding(balance)},
                                        &fixture.preferences);
    // Focusing one wheel gives it the large single size, 168 at a scale of 1, which the distances
    // below rely on.
    controls.setFocus(EditorColorGradingFocus::shadows);
    controls.resize(400, 400);
    controls.show();
    EditorColorGradeWheel* wheel = controls.wheel("Shadows");
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->diameter(), 168);
    const QPointF c = wheel->centre();
    // Full strength lies 77 pixels from the centre, so 33 pixels give 3300 / 77, about 42.9. Hue
    // runs counter-clockwise from the right: up is 90, left 180, down 270. The last press is 80
    // pixels out and is held at 100; the centre gives 0 for both.
    const std::tuple<QPointF, double, double> presses[] = {
        {c, 0, 0}, {c + QPointF(0, -33), 90, 3300.0 / 77}, {c + QPointF(-33, 0), 180, 3300.0 / 77}, {c + QPointF(0, 80), 270, 100}};
    for (const auto& [at, expectedHue, expectedAmount] : presses) {
        QTest::mousePress(wheel, Qt::LeftButton, {}, at.toPoint());
        QTest::mouseMove(wheel, at.toPoint());
        QTest::mouseRelease(wheel, Qt::LeftButton, {}, at.toPoint());
        EXPECT_NEAR(hue, expectedHue, 1e-9);
        EXPECT_NEAR(amount, expectedAmount, 1e-9);
    }
    // The variables are changed without touching the wheel, so the spoken value has to come
    // through the bindings. 212.5 rounds up to 213 and 35.2 down to 35.
    amount = 35.2;
    hue = 212.5;
    EXPECT_EQ(wheel->accessibleValue(), "213 degrees, 35 percent");
    // The title above the disc takes no press: neither a drag starting there nor a double-click moves the grade.
    const QPoint onTitle(int(c.x()), 4);
    QTest::mousePress(wheel, Qt::LeftButton, {}, onTitle);
    // The drag ends on the disc, 20 pixels right of the centre. Had the press on the title been
    // accepted, this would write hue 0 and a strength of about 26, so the unchanged values below
    // prove that it was not.
    QTest::mouseMove(wheel, (c + QPointF(20, 0)).toPoint());
    QTest::mouseRelease(wheel, Qt::LeftButton, {}, (c + QPointF(20, 0)).toPoint());
    QTest::mouseDClick(wheel, Qt::LeftButton, {}, onTitle);
    EXPECT_EQ(hue, 212.5);
    EXPECT_EQ(amount, 35.2);
    // On the disc itself the same double-click clears the strength.
    QTest::mouseDClick(wheel, Qt::LeftButton, {}, (c + QPointF(20, 0)).toPoint());
    EXPECT_EQ(amount, 0);

    wheel->setEnabled(false);
    QTest::mousePress(wheel, Qt::LeftButton, {}, (c + QPointF(20, 0)).toPoint());
    // An accepted press here would have set about 26, so the 0 left by the double-click shows that
    // the disabled wheel ignored it.
    EXPECT_EQ(amount, 0);
    // Let go again: the test library keeps the button down for the tests after this one otherwise.
    QTest::mouseRelease(wheel, Qt::LeftButton, {}, (c + QPointF(20, 0)).toPoint());

    // The title above the wheel is a caption at the text scale, so the wheel sits lower.
    setEditorTextScale(&controls, 1.4);
    // The title takes 18 times the scale, here 25.2, then come a gap of 5 and the radius. The
    // diameter is read back from the wheel, so the check holds whatever size the disc has at this
    // moment.
    EXPECT_DOUBLE_EQ(wheel->centre().y(), 18 * 1.4 + 5 + wheel->diameter() / 2);
}

TEST(EditorColorGrading, TheStrengthReadOutHasDigitsOfOneWidthAtTheTextScale)
{
    EditorFixture fixture;
    const QString uneven = ovelmere::testing::proportionalDigitFamily();
    // An empty family name would mean there is no uneven font to test with, so the test stops
    // here.
    ASSERT_FALSE(uneven.isEmpty());
    double value = 0;
    const EditorValueBinding binding{[&value] { return value; }, [&value](double v) { value = v; }};
    EditorColorGradingControls controls({binding, binding, binding, binding, binding, binding, binding, binding, binding, binding},
                                        &fixture.preferences);
    controls.setFont(QFont(uneven));
    setEditorTextScale(&controls, 1.4);
    const EditorColorGradeWheel* wheel = controls.wheel("Shadows");
    // Guards the next check: with a font whose digits already share one width, the read-out would
    // pass without doing anything.
    ASSERT_FALSE(ovelmere::testing::digitsShareOneWidth(editorFont(wheel, TextStyle::caption2))) << "the wheel's own font has uneven digits";
    EXPECT_TRUE(ovelmere::testing::digitsShareOneWidth(wheel->readoutFont()));
    EXPECT_EQ(wheel->readoutFont().pixelSize(), 14);  // caption 2 at 1.4
}

// The complement mirrors around one half: 0.25 reads as 0.75, and writing 0.1 stores 0.9.
// Reflecting around 1 maps v to 2 - v, so 1.5 reads as 0.5 and writing 0.25 stores 1.75.
TEST(EditorValueBinding, ComplementedAndReflectedBindingsMirrorBothWays)
{
    double value = 0.25;
    const EditorValueBinding base{[&value] { return value; }, [&value](double v) { value = v; }};
    const EditorValueBinding complement = base.complemented();
    EXPECT_EQ(complement.read(), 0.75);
    complement.write(0.1);
    EXPECT_DOUBLE_EQ(value, 0.9);
    value = 1.5;
    EXPECT_EQ(base.reflected(1).read(), 0.5);
    base.reflected(1).write(0.25);
    EXPECT_EQ(value, 1.75);
}

TEST(EditorColorGrading, TheFocusIsOneSharedPreferenceAndTheWheelsFitTheWidth)
{
    EditorFixture fixture;
    double value = 0;
    const EditorValueBinding binding{[&value] { return value; }, [&value](double v) { value = v; }};
    const EditorColorGradingControls::Bindings all{binding, binding, binding, binding, binding,
                                                   binding, binding, binding, binding, binding};
    EditorColorGradingControls first(all, &fixture.preferences);
    EditorColorGradingControls second(all, &fixture.preferences);
    // The value is stored behind the controls' backs and names no focus, so reading it must fall
    // back to the overview.
    fixture.preferences.setString("editorColorGradingFocus", "sideways");
    EXPECT_EQ(first.focus(), EditorColorGradingFocus::overview);

    using Controls = EditorColorGradingControls;
    // Base sizes grow with the text scale; the measured width still bounds them.
    const std::tuple<double, double, double, double, double> widths[] = {
        {0, 1, 168, 110, 96},       {400, 1, 168, 110, 96},   {150, 1, 150, 110, 69}, {60, 1, 60, 60, 48},
        {0, 1.5, 252, 165, 144},    {400, 1.5, 252, 165, 144}, {200, 1.5, 200, 165, 94}};
    for (const auto& [width, scale, focused, middle, side] : widths) {
        EXPECT_EQ(Controls::focusedDiameter(width, scale), focused) << width << " at " << scale;
        EXPECT_EQ(Controls::overviewDiameters(width, scale), std::pair(middle, side)) << width << " at " << scale;
    }
    first.resize(400, 600);
    first.show();
    // The size follows from the measured width, so it is polled while events run instead of being
    // read straight after show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.wheel("Midtones")->diameter() == 110.0; }, 30000));
    EXPECT_TRUE(first.wheel("Shadows")->isVisibleTo(&first));
    EXPECT_FALSE(first.wheel("Global")->isVisibleTo(&first));
    // A screen reader hears the wheel's hue and strength as the recipe holds them, not as last dragged.
    value = 40.4;
    first.refresh();
    EXPECT_EQ(first.wheel("Midtones")->accessibleDescription(), "40 degrees, 40 percent");
    // In an editor of a larger text size the wheels are larger too.
    setEditorTextScale(&first, 1.5);
    first.refresh();
    EXPECT_EQ(first.wheel("Midtones")->diameter(), 165);
    EXPECT_EQ(first.wheel("Shadows")->diameter(), 144);
    // Back to a scale of 1, so that the picker's width checks further down run at the normal text
    // size.
    setEditorTextScale(&first, 1);
    first.refresh();

    // The click goes to the first set and the answer is read from the second, which shows that the
    // focus lives in the preferences and not in either widget.
    first.focusButton(EditorColorGradingFocus::global)->click();
    EXPECT_EQ(second.focus(), EditorColorGradingFocus::global);
    EXPECT_FALSE(first.globalNote()->isHidden());
    first.setFocus(EditorColorGradingFocus::midtones);
    EXPECT_TRUE(first.globalNote()->isHidden());
    // Every segment explains the current focus, not its own.
    for (EditorColorGradingFocus each : {EditorColorGradingFocus::overview, EditorColorGradingFocus::shadows, EditorColorGradingFocus::midtones,
                                         EditorColorGradingFocus::highlights, EditorColorGradingFocus::global})
        EXPECT_EQ(first.focusButton(each)->toolTip(), "Focus the Midtones wheel") << rawValue(each);

    // Too narrow for the segments: the pull-down names the focus and checks it.
    EditorAdjustPicker* picker = first.focusPicker();
    // Form 0 is the row of segments, which fits at 400 wide. At 90 the form equals the form count,
    // one past the last segment form, and that stands for the pull-down.
    EXPECT_EQ(picker->form(), 0);
    first.resize(90, 600);
    EXPECT_EQ(picker->form(), picker->formCount());
    EXPECT_TRUE(picker->menuButton()->isVisible());
    EXPECT_EQ(picker->menuButton()->text(), "Adjust · Midtones");
    EXPECT_EQ(picker->menuButton()->toolTip(), "Choose which grading wheel to adjust");
    QMenu* menu = picker->menuButton()->menu();
    // The actions are indexed below, so a wrong count must stop the test. They follow the order of
    // the segments: 0 is the overview, 2 is Midtones.
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_TRUE(menu->actions()[2]->isChecked());
    // Choosing from the menu has to take the same path as a segment: the second set, the button's
    // text, the segments' tooltips and the check mark all follow.
    menu->actions()[0]->trigger();
    EXPECT_EQ(second.focus(), EditorColorGradingFocus::overview);
    EXPECT_EQ(picker->menuButton()->text(), "Adjust · 3-Way");
    EXPECT_EQ(first.focusButton(EditorColorGradingFocus::shadows)->toolTip(), "Show the three tonal wheels together");
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    EXPECT_FALSE(menu->actions()[2]->isChecked());
}
