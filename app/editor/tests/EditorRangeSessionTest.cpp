/*
 * Exercises the session that turns clicks on the photo into range mask contributions. Arming or
 * resuming a session picks the target, a sample is then read in the background, and its result is
 * committed to the recipe as an undoable edit. The tests follow that path through the session's
 * message, its sampling flag and the recipe. They also cover what must leave the recipe alone: a
 * click during a read, a session ended early, an unsupported format and an invalid target.
 */
#include "app/editor/EditorRangeSession.h"

#include <functional>

#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "EditingCore/ConversionModels/MaskRangeSemantics.h"
#include "app/editor/EditorMaskModel.h"
#include "app/editor/tests/EditorTestFixture.h"

namespace ovelmere {
namespace {

using editing::MaskComponent;
using editing::MaskKind;
using editing::MaskLayer;
using Mode = editing::MaskCombineMode;

// Gives up after 6000 rounds of 10 ms, about a minute, and reports nothing. The expectations after
// each call are what fail on a timeout. QTest::qWait() keeps events flowing, which lets the
// background read deliver its result.
void waitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 6000 && !done(); ++i)
        QTest::qWait(10);
}

// The order of members matters: the model is declared last and so is destroyed first, before the
// undo stack and the stores it uses.
struct RangeFixture {
    testing::EditorFixture editor;
    QUndoStack undo;
    std::unique_ptr<FloatingImageEditorModel> model;

    RangeFixture() { model = editor.openModel(editor.clearSkyPhoto("range.jpg"), &undo); }
    // Runs before any member is destroyed, so a test that stops early still lets its read finish
    // while the model is alive.
    ~RangeFixture() { waitUntil([&] { return !range().isSampling(); }); }
    EditorRangeSession& range() { return model->rangeSession(); }
    // Turns a missing message into an empty string. Tests that need to know there is no message
    // ask range().message() directly.
    QString message() { return range().message().value_or(QString()); }
};

const QString kToneAdded = QStringLiteral("Tone sample added. Keep clicking or draw another rectangle; choose Finish when done.");

TEST(EditorRangeSession, AToneClickIsReadOnceAtATimeAndLandsAsAContribution)
{
    RangeFixture f;
    f.range().begin(MaskKind::luminanceRange, std::nullopt, Mode::add, true);
    EXPECT_EQ(f.message(), QStringLiteral("Add + Luminance Range armed — click a tone or drag any rectangle."));

    // The click returns at once with the reading message; the contribution appears only after
    // events have been processed.
    f.range().samplePoint({0.5, 0.2});
    EXPECT_EQ(f.message(), QStringLiteral("Reading that tone…"));
    EXPECT_TRUE(f.range().isSampling());
    f.range().samplePoint({0.5, 0.8});  // refused: the first is still being read
    EXPECT_EQ(f.message(), QStringLiteral("Still reading the last sample — one moment."));
    waitUntil([&] { return !f.range().isSampling(); });
    EXPECT_EQ(f.message(), kToneAdded);
    EXPECT_FALSE(f.range().messageIsError());

    // The first sample made the layer and its V3 component, and the session now names them.
    ASSERT_EQ(f.model->recipe().maskLayers.size(), 1u);
    const MaskLayer& layer = f.model->recipe().maskLayers[0];
    ASSERT_EQ(layer.components.size(), 1u);
    const MaskComponent& tone = layer.components[0];
    EXPECT_EQ(tone.rangeSemanticsVersion, std::string(editing::MaskRangeSemanticsV3::id));
    ASSERT_TRUE(tone.luminanceRangeContributions);
    ASSERT_EQ(tone.luminanceRangeContributions->size(), 1u);  // the refused click added nothing
    const auto& first = tone.luminanceRangeContributions->front();
    // A single tone still gives a band with some width, not an empty range.
    EXPECT_LT(first.baseLower, first.baseUpper);
    EXPECT_EQ(f.undo.text(f.undo.index() - 1), QStringLiteral("Add Luminance Range Mask"));
    ASSERT_TRUE(f.range().session());
    EXPECT_EQ(f.range().session()->componentID, tone.id);

    // A second click appends to the same component on the same decode.
    f.range().samplePoint({0.5, 0.8});
    waitUntil([&] { return !f.range().isSampling(); });
    EXPECT_EQ(f.message(), kToneAdded);
    // Read afresh from the recipe, because the references taken above predate this commit.
    EXPECT_EQ(f.model->recipe().maskLayers[0].components[0].luminanceRangeContributions->size(), 2u);
    EXPECT_EQ(f.undo.text(f.undo.index() - 1), QStringLiteral("Add Tone Point"));
    EXPECT_EQ(f.range().sourceDecodesStarted(), 1);

    // Ending while a click is read leaves no message and commits nothing.
    f.range().samplePoint({0.3, 0.3});
    f.range().end();
    waitUntil([&] { return !f.range().isSampling(); });
    // Sampling has already stopped here; the extra 50 ms gives a late result the chance to arrive
    // before its absence is checked.
    QTest::qWait(50);
    EXPECT_FALSE(f.range().message());
    EXPECT_EQ(f.model->recipe().maskLayers[0].components[0].luminanceRangeContributions->size(), 2u);
}

TEST(EditorRangeSession, AV3ColorRangeRefusesSamplesAndChangesNothing)
{
    RangeFixture f;
    editing::NegativeConversionRecipe recipe = f.model->recipe();
    MaskLayer layer("Color");
    MaskComponent color(MaskKind::colorRange);
    color.rangeSemanticsVersion = std::string(editing::MaskRangeSemanticsV3::id);
    // Leaves the list present but empty, which differs from having no list at all.
    color.colorRangeContributions.emplace();
    layer.components = {color};
    recipe.maskLayers = {layer};
    f.model->setRecipe(recipe, QStringLiteral("Set Up"));
    // Taken after setRecipe(), so the comparisons below cover only what the session and the slider
    // call do.
    const editing::NegativeConversionRecipe before = f.model->recipe();

    f.range().resume(layer.id, color.id);
    // Resuming is accepted with the usual prompt; the refusal comes only when a sample is made.
    EXPECT_EQ(f.message(), QStringLiteral("Click a color, or drag any rectangle to add the colors inside it."));
    f.range().samplePoint({0.5, 0.2});
    waitUntil([&] { return !f.range().isSampling(); });
    EXPECT_EQ(f.message(), QStringLiteral("This range uses a newer unsupported format and cannot be edited here."));
    EXPECT_TRUE(f.range().messageIsError());
    EXPECT_EQ(f.model->recipe(), before);

    // The same refusal guards the slider settings.
    f.model->masks().setRangeValue(EditorMaskModel::RangeSetting::colorExpansion, 5, layer.id, color.id);
    EXPECT_EQ(f.model->masks().rangeMessage(),
              QStringLiteral("This range uses a newer unsupported format and cannot be edited here."));
    EXPECT_EQ(f.model->recipe(), before);
}

TEST(EditorRangeSession, ArmingChecksItsTargetAndNamesTheMode)
{
    RangeFixture f;
    // A target that cannot be found leaves neither a session nor a message.
    f.range().begin(MaskKind::colorRange, editing::Uuid::random(), Mode::subtract, false);  // no such layer
    EXPECT_FALSE(f.range().session());
    EXPECT_FALSE(f.range().message());
    f.range().begin(MaskKind::sky, std::nullopt, Mode::add, true);  // not a range kind
    EXPECT_FALSE(f.range().session());
    f.range().begin(MaskKind::colorRange, std::nullopt, Mode::subtract, true);
    EXPECT_EQ(f.message(), QStringLiteral("Exclude + Color Range armed — click a color or drag any rectangle."));
    // A copy, because the next begin() replaces the session and a reference could end up compared
    // with itself.
    const EditorRangeMaskSession first = *f.range().session();
    f.range().begin(MaskKind::colorRange, std::nullopt, Mode::subtract, true);
    EXPECT_NE(*f.range().session(), first);  // every arming is a new generation
    f.range().end();
    EXPECT_FALSE(f.range().session());
}

}  // namespace
}  // namespace ovelmere
