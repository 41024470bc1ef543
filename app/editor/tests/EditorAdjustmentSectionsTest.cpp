/*
 * Drives the editor's adjustment widgets the way a user would and reads the outcome from the
 * model's recipe and the undo stack. The section tests open a real model on a small JPEG, build a
 * section over it, then click its toggle or type into a row's field. A typed number travels from
 * the row into the recipe and arrives there clamped to its range. The help sentences are checked
 * on their own, as a plain lookup from label to text.
 */
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "app/editor/EditorAdjustmentHelp.h"
#include "app/editor/EditorAdjustmentSections.h"
#include "app/editor/EditorSliderRow.h"
#include "app/editor/tests/EditorTestFixture.h"

using namespace ovelmere;
using editing::NegativeConversionRecipe;
using ovelmere::testing::EditorFixture;

namespace {

void typeValue(EditorSliderRow* row, const QString& text)
{
    // QLineEdit does not treat setText() as user editing, so the Return key is what makes the
    // field report a finished entry.
    row->field()->setText(text);
    QTest::keyClick(row->field(), Qt::Key_Return);
}

}  // namespace

TEST(EditorAdjustmentHelp, LabelsMatchExactlyAndOthersGetTheFallbackSentence)
{
    // Case and trailing spaces count in the lookup. The fallback lowercases the label and keeps
    // everything else, so "Exposure " with its space becomes "Adjust exposure ." with the space
    // before the full stop.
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
    // The cast is unchecked, so the mix must keep a QGraphicsOpacityEffect as its effect.
    auto* effect = static_cast<QGraphicsOpacityEffect*>(section.mix()->graphicsEffect());
    EXPECT_FALSE(section.mix()->isEnabled());
    EXPECT_EQ(effect->opacity(), 0.45);
    // The section is never shown here, so isVisible() would be false either way; isHidden() reads
    // the explicit hide flag instead.
    EXPECT_FALSE(section.hint()->isHidden());
    EXPECT_TRUE(section.band("Red")->track()->toolTip().startsWith(
        "Brighten or darken how reds convert to gray — skin, brick, and red clothing."));

    section.toggle()->click();
    EXPECT_TRUE(model->recipe().monochrome);
    EXPECT_EQ(undo.text(undo.index() - 1), "Convert to Black and White");
    EXPECT_TRUE(section.mix()->isEnabled());
    EXPECT_EQ(effect->opacity(), 1.0);
    EXPECT_TRUE(section.hint()->isHidden());

    // 150 is above the range and is stored as 100, while the red band keeps its 0.
    typeValue(section.band("Blue"), "150");
    EXPECT_EQ(model->recipe().monoBlue, 100);
    EXPECT_EQ(model->recipe().monoRed, 0);
    // Off, then on again: the blue value must come through both clicks.
    section.toggle()->click();
    section.toggle()->click();
    EXPECT_EQ(model->recipe().monoBlue, 100);
}

TEST(EditorPresenceSection, EachRowWritesItsOwnFieldWithinItsRangeAndExplainsItself)
{
    EditorFixture fixture;
    QUndoStack undo;
    auto model = fixture.openModel(fixture.photo("a.jpg", 120, 80), &undo);
    EditorPresenceSection section(*model);
    typeValue(section.row("Clarity"), "-250");
    EXPECT_EQ(model->recipe().clarity, -100);
    EXPECT_EQ(model->recipe().texture, 0);
    EXPECT_EQ(model->recipe().saturation, 0);
    EXPECT_EQ(section.row("Texture")->track()->toolTip(),
              "Adjust fine surface detail while limiting broad contrast changes. Double-click to reset.");
}
