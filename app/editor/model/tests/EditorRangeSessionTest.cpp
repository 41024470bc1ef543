/*
 * Exercises an editor model's range session from outside: it arms sampling, sends clicks,
 * rectangles and drags, then checks the status message, the recipe and the undo text that follow.
 * Most tests begin with a RangeFixture, which ties one opened photo to an undo stack. A sample or
 * decode is started by a call that returns at once, so a test first checks the "Reading…" state,
 * then runs the Qt event loop until isSampling() is false or a future finishes, and only then
 * reads the result. The decode tests call preparedSource() directly and count decodes, with
 * HeavyQueuesHeld fixing which of two decodes ends first. The last two tests need no model and
 * check pure conversions with worked numbers.
 */
#include "app/editor/model/EditorRangeSession.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "EditingCore/ConversionModels/MaskRangeSemantics.h"
#include "EditingCore/FileIO/NegativeImageLoader.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/tests/EditorTestFixture.h"

namespace ovelmere {
namespace {

using editing::MaskComponent;
using editing::MaskKind;
using editing::MaskLayer;
using Mode = editing::MaskCombineMode;

// Polls `done` up to 6000 times with 10 ms of event loop between checks, about a minute at least.
// Running out of rounds is not reported here: the expectation after the call is what fails.
// QTest::qWait processes events, which a plain sleep would not do, so results queued for this
// thread can arrive.
void waitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 6000 && !done(); ++i)
        QTest::qWait(10);
}

using editing::MaskLuminanceRangeContribution;
using editing::MaskRangeSourceRectangle;
using editing::PointD;
using editing::RectD;
using editing::Uuid;

// The stored rectangle of a contribution (none for a point).
std::optional<MaskRangeSourceRectangle> rectangleOf(const MaskLuminanceRangeContribution& contribution)
{
    if (!contribution.sourceGeometry)
        return std::nullopt;
    // The pointer form of get_if gives null for another kind of geometry instead of throwing, so
    // such a contribution falls through to nullopt.
    if (const auto* rect = std::get_if<MaskRangeSourceRectangle>(&contribution.sourceGeometry->value))
        return *rect;
    return std::nullopt;
}

// Each call draws a new random id, so two samples with equal bounds can still be told apart.
// Leaving out `where` gives a sample with no stored geometry.
MaskLuminanceRangeContribution toneSample(double lower, double upper, std::optional<editing::MaskRangeSourceGeometry> where = {})
{
    return MaskLuminanceRangeContribution{Uuid::random(), where, lower, upper};
}

// Member order matters: members are destroyed in reverse, so the model goes first, while the undo
// stack it was given and the editor fixture that opened it still exist.
struct RangeFixture {
    testing::EditorFixture editor;
    QUndoStack undo;
    std::unique_ptr<FloatingImageEditorModel> model;

    RangeFixture() { model = editor.openModel(editor.clearSkyPhoto("range.jpg"), &undo); }
    // The destructor body runs before the members are destroyed, so a sample still being read gets
    // time to end while the model is there. This also covers a test that returned early on a
    // failed ASSERT.
    ~RangeFixture() { waitUntil([&] { return !range().isSampling(); }); }
    EditorRangeSession& range() { return model->rangeSession(); }
    // A missing message reads as an empty string here, so tests that need to prove there is no
    // message ask range().message() itself.
    QString message() { return range().message().value_or(QString()); }
    // QUndoStack::index() is where the next command would go, so the one before it is the command
    // applied last. With nothing undone that is the newest step.
    QString lastUndo() { return undo.text(undo.index() - 1); }
    // Waits for the measurement being read; fails the test if it never ends.
    void waitForSample() { ASSERT_TRUE(QTest::qWaitFor([&] { return !range().isSampling(); }, 60000)); }
    // Refers into the model's current recipe, so call it again after an edit, and copy ids or
    // samples that must outlive one. The at() calls throw if there is no layer or component yet.
    const MaskComponent& component() { return model->recipe().maskLayers.at(0).components.at(0); }
    // A recipe whose only layer holds `component`, set as one step.
    Uuid install(const MaskComponent& component)
    {
        // Works on a copy and hands it back whole through setRecipe, so the change becomes one
        // undo step. Layers already in the recipe are replaced, not added to.
        editing::NegativeConversionRecipe recipe = model->recipe();
        MaskLayer layer("Tones");
        layer.components = {component};
        recipe.maskLayers = {layer};
        model->setRecipe(recipe, QStringLiteral("Set Up"));
        return layer.id;
    }
};

// Keeps every queue of the heavy decode pool (three) busy until released: a decode of a .tif
// waits behind them while a .jpg decodes at once. The pool hands out its queues in turn from a
// counter other callers share, so it is asked until each of the three holds a wait.
struct HeavyQueuesHeld {
    std::promise<void> gate;
    bool released = false;
    // One promise opens all the waits: each queued task holds its own copy of the shared future,
    // so a single set_value lets them all go, and a task never refers to this object.
    HeavyQueuesHeld()
    {
        std::shared_future<void> opened = gate.get_future().share();
        std::set<const platform::SerialQueue*> held;
        // The limit of 256 keeps the search from looping forever if the shared counter keeps
        // handing out the same queues. In that case fewer than three are held.
        for (int asked = 0; held.size() < 3 && asked < 256; ++asked) {
            platform::SerialQueue& queue = editing::NegativeImageLoader::queue(true);
            // insert() reports true only the first time a queue is seen, so a queue handed out
            // twice still gets a single wait.
            if (held.insert(&queue).second)
                queue.async([opened] { opened.wait(); });
        }
    }
    // Releases on scope exit too, so a failed ASSERT inside the block cannot leave the shared
    // decode queues blocked for later tests.
    ~HeavyQueuesHeld() { release(); }
    void release()
    {
        // Makes release() repeatable: tests call it by hand and the destructor calls it again. A
        // second set_value would throw, and from a destructor that would end the program.
        if (!std::exchange(released, true))
            gate.set_value();
    }
};

// Every message the progress strip shows, in order, with no delay before an operation shows.
struct ShownProgress {
    QStringList messages;
    explicit ShownProgress(EditorProgressCoordinator& progress)
    {
        progress.setPresentationDelay(std::chrono::milliseconds(0));
        QObject::connect(&progress, &EditorProgressCoordinator::presentationChanged, [this, &progress] {
            // Notifications that repeat the last text are dropped, and so are those with nothing
            // shown: A, A, none, B, A is kept as A, B, A. The list therefore records changes of
            // text, and two operations in a row with the same text would count as one.
            if (const auto& shown = progress.presentation(); shown && (messages.isEmpty() || messages.back() != shown->message))
                messages << shown->message;
        });
    }
};

const QString kToneAdded = QStringLiteral("Tone sample added. Keep clicking or draw another rectangle; choose Finish when done.");

TEST(EditorRangeSession, AToneClickIsReadOnceAtATimeAndLandsAsAContribution)
{
    RangeFixture f;
    // No layer is named as the target, so nothing is added to the recipe on arming; the first
    // sample that succeeds creates the layer.
    f.range().beginRangeMaskSession(MaskKind::luminanceRange, std::nullopt, Mode::add, true);
    EXPECT_EQ(f.message(), QStringLiteral("Add + Luminance Range armed — click a tone or drag any rectangle."));

    // The message and isSampling() are checked before the event loop runs again, so both must
    // change within the call itself.
    f.range().sampleRangePoint({0.5, 0.2});
    EXPECT_EQ(f.message(), QStringLiteral("Reading that tone…"));
    EXPECT_TRUE(f.range().isSampling());
    f.range().sampleRangePoint({0.5, 0.8});  // refused: the first is still being read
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
    // A single click is stored as a band of tones with a real width, hence the strict comparison.
    // The rectangle test below accepts equal bounds.
    EXPECT_LT(first.baseLower, first.baseUpper);
    EXPECT_EQ(f.undo.text(f.undo.index() - 1), QStringLiteral("Add Luminance Range Mask"));
    ASSERT_TRUE(f.range().session());
    EXPECT_EQ(f.range().session()->componentID, tone.id);

    // A second click appends to the same component on the same decode.
    f.range().sampleRangePoint({0.5, 0.8});
    waitUntil([&] { return !f.range().isSampling(); });
    EXPECT_EQ(f.message(), kToneAdded);
    EXPECT_EQ(f.model->recipe().maskLayers[0].components[0].luminanceRangeContributions->size(), 2u);
    EXPECT_EQ(f.undo.text(f.undo.index() - 1), QStringLiteral("Add Tone Point"));
    // Both clicks were read from one decode; a count of 2 would mean the second click had read the
    // file again.
    EXPECT_EQ(f.range().sourceDecodesStarted(), 1);

    // Ending while a click is read leaves no message and commits nothing.
    f.range().sampleRangePoint({0.3, 0.3});
    f.range().endRangeMaskSession();
    waitUntil([&] { return !f.range().isSampling(); });
    // Gives a late result of the abandoned click time to arrive, so the checks below would catch a
    // message or a contribution it brought.
    QTest::qWait(50);
    EXPECT_FALSE(f.range().message());
    EXPECT_EQ(f.model->recipe().maskLayers[0].components[0].luminanceRangeContributions->size(), 2u);
}

// A decode that failed is not kept: the next click reads the file again; ending the session
// calls its decode off, and the next arming decodes afresh.
TEST(EditorRangeSession, AFailedDecodeIsReadAgainAndAnEndedSessionsDecodeIsNotKept)
{
    RangeFixture f;
    const std::filesystem::path photo = f.model->editedPath();
    const std::filesystem::path aside = photo.string() + ".aside";
    // Moving the file away makes the decode fail while the model still holds the same path. Moving
    // it back lets the same click succeed.
    std::filesystem::rename(photo, aside);
    f.range().beginRangeMaskSession(MaskKind::luminanceRange, std::nullopt, Mode::add, true);
    f.range().sampleRangePoint({0.5, 0.2});
    f.waitForSample();
    EXPECT_EQ(f.message(), QStringLiteral("Cannot read range.jpg"));
    EXPECT_TRUE(f.range().messageIsError());

    std::filesystem::rename(aside, photo);
    // The count is taken here and not assumed, because arming can start a decode by itself, before
    // the click. The checks below are relative to it.
    const int failedDecodes = f.range().sourceDecodesStarted();
    f.range().sampleRangePoint({0.5, 0.2});
    f.waitForSample();
    EXPECT_EQ(f.message(), kToneAdded);
    EXPECT_EQ(f.range().sourceDecodesStarted(), failedDecodes + 1);

    f.range().endRangeMaskSession();
    f.range().resume(f.model->recipe().maskLayers.at(0).id, f.component().id);
    // No click has been made since resume(), so arming alone started this decode. It also shows
    // that ending the session dropped the source that had been ready.
    EXPECT_EQ(f.range().sourceDecodesStarted(), failedDecodes + 2);
    f.range().endRangeMaskSession();  // while its decode may still run: it lands in nothing
    f.range().resume(f.model->recipe().maskLayers.at(0).id, f.component().id);
    f.range().sampleRangePoint({0.5, 0.8});
    f.waitForSample();
    EXPECT_EQ(f.message(), kToneAdded);
    // Counted from failedDecodes: the retried click is 1, the first resume 2, the second resume 3.
    // The last click uses the third decode and starts none of its own.
    EXPECT_EQ(f.range().sourceDecodesStarted(), failedDecodes + 3);
    // One sample comes from the retried click and one from the last click; the failed read left
    // none.
    EXPECT_EQ(f.component().luminanceRangeContributions->size(), 2u);
}

// Two decodes under way, of two files, share one operation: whichever ends first finishes it, and
// the next request begins a new one.
TEST(EditorRangeSession, DecodesUnderWayShareOneOperationThatTheFirstToEndFinishes)
{
    // `heldDecodeBeginsIt` chooses which request comes first. The photo's decode ends first in
    // both cases, because the other one is stuck behind the held queues.
    struct Case { const char* name; bool heldDecodeBeginsIt; };
    const Case cases[] = {
        {"the decode that began it ends first", false},
        {"the decode that joined it ends first", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RangeFixture f;
        ShownProgress shown(f.model->editorProgress());
        const std::string photo = f.model->editedPath();
        const std::string held = (std::filesystem::path(photo).parent_path() / "held.tif").string();  // missing: fails once let go
        {
            HeavyQueuesHeld heavy;
            QFuture<editing::ImageHandle> waiting;
            if (c.heldDecodeBeginsIt) {
                waiting = f.range().preparedSource(held);
                f.range().preparedSource(photo);
            } else {
                f.range().preparedSource(photo);
                waiting = f.range().preparedSource(held);
            }
            // The photo's decode finishes the shared operation while the held one has not even
            // run, which the next check confirms.
            ASSERT_TRUE(QTest::qWaitFor([&] { return shown.messages.contains(QStringLiteral("Range source ready.")); }, 10000));
            EXPECT_FALSE(waiting.isFinished());
            heavy.release();
            // Once released, the decode of the missing file fails, but its operation is already
            // finished, so the list expected below has no failure message for it.
            ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.isFinished(); }, 10000));
        }
        // A failed decode is not kept, so asking for the same file starts another one. It begins a
        // new operation, which gives the third and fourth messages.
        f.range().preparedSource(held);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.messages.size() >= 4; }, 10000));
        EXPECT_EQ(shown.messages, (QStringList{QStringLiteral("Preparing the full-resolution range source…"),
                                               QStringLiteral("Range source ready."),
                                               QStringLiteral("Preparing the full-resolution range source…"),
                                               QStringLiteral("Range source preparation failed.")}));
        // The photo once and the missing file twice.
        EXPECT_EQ(f.range().sourceDecodesStarted(), 3);
    }
}

// The ready source outlives a decode of another file while it runs and after it fails; one that
// succeeds replaces it.
TEST(EditorRangeSession, AReadySourceStaysUntilADecodeOfAnotherFileSucceeds)
{
    RangeFixture f;
    const std::string photo = f.model->editedPath();
    const std::string held = (std::filesystem::path(photo).parent_path() / "held.tif").string();  // missing
    const std::string other = f.editor.clearSkyPhoto("other.jpg").filePath;
    QFuture<editing::ImageHandle> ready = f.range().preparedSource(photo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.isFinished(); }, 10000));
    ASSERT_TRUE(ready.result());
    {
        HeavyQueuesHeld heavy;
        QFuture<editing::ImageHandle> failing = f.range().preparedSource(held);
        // Asked while the other decode is still blocked: the finished future comes back at once,
        // so the running decode has not displaced the ready source.
        EXPECT_TRUE(f.range().preparedSource(photo).isFinished());
        heavy.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return failing.isFinished(); }, 10000));
    }
    QFuture<editing::ImageHandle> kept = f.range().preparedSource(photo);
    ASSERT_TRUE(kept.isFinished());
    // The same handle as before, not an equal image decoded again. The count of 2 below agrees:
    // one for the photo, one for the file that failed.
    EXPECT_EQ(kept.result(), ready.result());
    EXPECT_EQ(f.range().sourceDecodesStarted(), 2);

    QFuture<editing::ImageHandle> replacing = f.range().preparedSource(other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return replacing.isFinished(); }, 10000));
    EXPECT_TRUE(f.range().preparedSource(other).isFinished());
    EXPECT_EQ(f.range().sourceDecodesStarted(), 3);
    f.range().preparedSource(photo);  // read again
    // The source of `other` took the photo's place, so the photo must be decoded again: photo,
    // held, other, photo makes 4.
    EXPECT_EQ(f.range().sourceDecodesStarted(), 4);
}

TEST(EditorRangeSession, AV3ColorRangeRefusesSamplesAndChangesNothing)
{
    RangeFixture f;
    editing::NegativeConversionRecipe recipe = f.model->recipe();
    MaskLayer layer("Color");
    MaskComponent color(MaskKind::colorRange);
    color.rangeSemanticsVersion = std::string(editing::MaskRangeSemanticsV3::id);
    // Creates a list that is present but empty, which is different from a component that has no
    // list at all.
    color.colorRangeContributions.emplace();
    layer.components = {color};
    recipe.maskLayers = {layer};
    f.model->setRecipe(recipe, QStringLiteral("Set Up"));
    // A full copy, so the comparisons below cover the whole recipe and not just this component.
    const editing::NegativeConversionRecipe before = f.model->recipe();

    // Arming such a range is accepted and shows the ordinary prompt; the refusal comes only when a
    // sample is taken.
    f.range().resume(layer.id, color.id);
    EXPECT_EQ(f.message(), QStringLiteral("Click a color, or drag any rectangle to add the colors inside it."));
    f.range().sampleRangePoint({0.5, 0.2});
    waitUntil([&] { return !f.range().isSampling(); });
    EXPECT_EQ(f.message(), QStringLiteral("This range uses a newer unsupported format and cannot be edited here."));
    EXPECT_TRUE(f.range().messageIsError());
    EXPECT_EQ(f.model->recipe(), before);

    // The same refusal guards the slider settings.
    f.model->masks().setRangeValue(EditorMaskModel::RangeSetting::colorExpansion, 5, layer.id, color.id);
    EXPECT_EQ(f.message(), QStringLiteral("This range uses a newer unsupported format and cannot be edited here."));
    EXPECT_EQ(f.model->recipe(), before);
}

TEST(EditorRangeSession, ArmingChecksItsTargetAndNamesTheMode)
{
    RangeFixture f;
    // An id must match an existing layer, whereas nullopt asks for a new one. Here the session
    // stays unset and no message appears.
    f.range().beginRangeMaskSession(MaskKind::colorRange, editing::Uuid::random(), Mode::subtract, false);  // no such layer
    EXPECT_FALSE(f.range().session());
    EXPECT_FALSE(f.range().message());
    f.range().beginRangeMaskSession(MaskKind::sky, std::nullopt, Mode::add, true);  // not a range kind
    EXPECT_FALSE(f.range().session());
    f.range().beginRangeMaskSession(MaskKind::colorRange, std::nullopt, Mode::subtract, true);
    // The subtract mode is worded "Exclude" in the status line, as add is worded "Add".
    EXPECT_EQ(f.message(), QStringLiteral("Exclude + Color Range armed — click a color or drag any rectangle."));
    // Copied out, because arming again replaces the session it is compared with. The second call
    // has the same arguments, so only the new generation can make them differ.
    const EditorRangeMaskSession first = *f.range().session();
    f.range().beginRangeMaskSession(MaskKind::colorRange, std::nullopt, Mode::subtract, true);
    EXPECT_NE(*f.range().session(), first);  // every arming is a new generation
    f.range().endRangeMaskSession();
    EXPECT_FALSE(f.range().session());
}

TEST(EditorRangeSession, RectanglesAddSamplesThatCanBeMovedAndAreMarkedOnTheCanvas)
{
    RangeFixture f;
    f.range().beginRangeMaskSession(MaskKind::luminanceRange, std::nullopt, Mode::add, true);
    // Given as x, y, width and height in unit coordinates: this one covers 0.1 to 0.4 across and
    // 0.5 to 0.7 down.
    f.range().sampleRangeRectangle({0.1, 0.5, 0.3, 0.2});
    EXPECT_EQ(f.message(), QStringLiteral("Reading those tones…"));
    f.waitForSample();
    ASSERT_FALSE(f.range().messageIsError()) << f.message().toStdString();
    EXPECT_EQ(f.message(), QStringLiteral("Tone rectangle added. Draw another anywhere to add more; choose Finish when done."));
    EXPECT_EQ(f.lastUndo(), QStringLiteral("Add Luminance Range Mask"));
    ASSERT_TRUE(f.component().luminanceRangeContributions);
    // Held by value, since the move further down replaces the stored contribution and its old id
    // is needed for comparison.
    const MaskLuminanceRangeContribution first = f.component().luminanceRangeContributions->at(0);
    const std::optional<MaskRangeSourceRectangle> stored = rectangleOf(first);
    ASSERT_TRUE(stored);
    EXPECT_NEAR(stored->x, 0.1, 1e-9);
    EXPECT_NEAR(stored->width, 0.3, 1e-9);
    // Equal bounds are allowed, as a rectangle may hold a single tone.
    EXPECT_LE(first.baseLower, first.baseUpper);

    // The rectangle is marked where it was drawn; a click adds a point marker beside it.
    ASSERT_EQ(f.range().currentRangeRegionMarkers().size(), 1u);
    EXPECT_EQ(fromQUuid(f.range().currentRangeRegionMarkers()[0].id), first.id);
    EXPECT_NEAR(f.range().currentRangeRegionMarkers()[0].rect.y(), 0.5, 1e-9);
    f.range().sampleRangePoint({0.5, 0.8});
    f.waitForSample();
    ASSERT_EQ(f.range().currentRangePointMarkers().size(), 1u);
    EXPECT_NEAR(f.range().currentRangePointMarkers()[0].point.x(), 0.5, 1e-3);

    // Dragged past the right edge, the sample stops at 1, keeps its size, id and place in the list.
    f.range().moveRangeRectangle(first.id, {0.2, 0.6}, {0.95, 0.6});
    EXPECT_EQ(f.message(), QStringLiteral("Reading the moved rectangle…"));
    f.waitForSample();
    EXPECT_EQ(f.message(), QStringLiteral("Rectangle moved."));
    EXPECT_EQ(f.lastUndo(), QStringLiteral("Move Range Rectangle"));
    const auto& samples = *f.component().luminanceRangeContributions;
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].id, first.id);
    const std::optional<MaskRangeSourceRectangle> moved = rectangleOf(samples[0]);
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->x + moved->width, 1.0, 1e-9);
    EXPECT_NEAR(moved->width, 0.3, 1e-9);
    EXPECT_NEAR(moved->y, 0.5, 1e-9);

    // A rectangle without area measures nothing; a point cannot be moved.
    const int steps = f.undo.count();
    f.range().sampleRangeRectangle({0.4, 0.4, 0, 0.2});
    EXPECT_FALSE(f.range().isSampling());
    f.range().moveRangeRectangle(samples[1].id, {0.5, 0.8}, {0.6, 0.8});
    EXPECT_FALSE(f.range().isSampling());
    EXPECT_EQ(f.undo.count(), steps);
}

TEST(EditorRangeSession, TheArmedComponentsOwnEditsKeepTheSessionAndAnyOtherEditEndsIt)
{
    RangeFixture f;
    f.range().beginRangeMaskSession(MaskKind::luminanceRange, std::nullopt, Mode::add, true);
    f.range().sampleRangePoint({0.5, 0.8});
    f.waitForSample();
    ASSERT_TRUE(f.range().session());
    const Uuid layer = f.model->recipe().maskLayers[0].id;
    const Uuid component = f.component().id;

    // A setting of the armed component keeps the session and its status line.
    f.model->masks().setRangeValue(EditorMaskModel::RangeSetting::lowFadePercent, 20, layer, component);
    EXPECT_DOUBLE_EQ(f.component().rangeLowFeather, 0.2);
    ASSERT_TRUE(f.range().session());
    EXPECT_EQ(f.message(), kToneAdded);

    // ...but a rectangle read meanwhile is not committed over it.
    f.range().sampleRangeRectangle({0.1, 0.5, 0.3, 0.3});
    // Changed before the wait, while the rectangle is still being read. The edit belongs to the
    // armed component, so the session survives, but the measurement was begun on an older recipe
    // and is dropped with a plain notice, not an error.
    f.model->masks().setRangeValue(EditorMaskModel::RangeSetting::highFadePercent, 30, layer, component);
    f.waitForSample();
    EXPECT_EQ(f.message(), QStringLiteral("The edit changed while that rectangle was being read. Try it again."));
    EXPECT_FALSE(f.range().messageIsError());
    // Only the first click's sample is there.
    EXPECT_EQ(f.component().luminanceRangeContributions->size(), 1u);

    // Any other edit of the photo ends the session and its status line.
    editing::NegativeConversionRecipe recipe = f.model->recipe();
    // Exposure lies outside the mask component, so this counts as another edit even though the
    // masks themselves are unchanged.
    recipe.exposure += 0.5;
    f.model->setRecipe(recipe, QStringLiteral("Exposure"));
    EXPECT_FALSE(f.range().session());
    EXPECT_FALSE(f.range().message());
    // The canvas tool is put down together with the session, so no tool stays active without a
    // session behind it.
    EXPECT_FALSE(f.model->masks().activeCanvasTool());
}

TEST(EditorRangeSession, InvertingOrRecombiningTheSampledComponentKeepsItsSessionArmed)
{
    RangeFixture f;
    MaskComponent tones(MaskKind::luminanceRange);
    tones.rangeSemanticsVersion = std::string(editing::MaskRangeSemanticsV2::id);
    tones.luminanceRangeContributions = std::vector{toneSample(0.1, 0.2)};
    MaskComponent other(MaskKind::luminanceRange);
    other.rangeSemanticsVersion = tones.rangeSemanticsVersion;
    other.luminanceRangeContributions = std::vector{toneSample(0.6, 0.7)};
    editing::NegativeConversionRecipe recipe = f.model->recipe();
    MaskLayer layer("Tones");
    // Two components in the same layer, so the test can show that the session follows the
    // component and not the layer.
    layer.components = {tones, other};
    recipe.maskLayers = {layer};
    f.model->setRecipe(recipe, QStringLiteral("Set Up"));
    EditorMaskModel& masks = f.model->masks();

    f.range().resume(layer.id, tones.id);
    ASSERT_TRUE(f.range().session());
    masks.setMaskComponentInverted(true, layer.id, tones.id);
    EXPECT_EQ(f.lastUndo(), QStringLiteral("Invert Mask Component"));
    masks.setMaskComponentMode(Mode::intersect, layer.id, tones.id);
    EXPECT_EQ(f.lastUndo(), QStringLiteral("Intersect Component"));
    // Neither edit ended the session, although each one made its own undo step.
    ASSERT_TRUE(f.range().session());
    EXPECT_EQ(f.range().session()->componentID, tones.id);

    // A change to another component is an ordinary edit: the sampling ends.
    masks.setMaskComponentInverted(true, layer.id, other.id);
    EXPECT_FALSE(f.range().session());
}

TEST(EditorRangeSession, ClearingAndRemovingSamplesAreOneNamedStepEach)
{
    RangeFixture f;
    MaskComponent tones(MaskKind::luminanceRange);
    tones.rangeSemanticsVersion = std::string(editing::MaskRangeSemanticsV2::id);
    tones.luminanceRangeContributions = std::vector{toneSample(0.1, 0.2), toneSample(0.5, 0.7)};
    // Set to something other than 0 so that the reset by clearing can be seen.
    tones.luminanceRangeLowExpansion = 0.3;
    const Uuid layer = f.install(tones);
    const Uuid kept = tones.luminanceRangeContributions->at(1).id;
    EditorMaskModel& masks = f.model->masks();

    int steps = f.undo.count();
    // An id that matches no sample must leave the undo stack untouched, so the user never gets a
    // step that undoes nothing.
    masks.removeRangeSample(layer, tones.id, Uuid::random());  // not in the list
    EXPECT_EQ(f.undo.count(), steps);
    masks.removeRangeSample(layer, tones.id, tones.luminanceRangeContributions->at(0).id);
    EXPECT_EQ(f.lastUndo(), QStringLiteral("Remove Range Sample"));
    ASSERT_EQ(f.component().luminanceRangeContributions->size(), 1u);
    EXPECT_EQ(f.component().luminanceRangeContributions->at(0).id, kept);

    // Clearing a V2 tone range leaves it empty in the L* form with its settings reset.
    masks.clearRangeSamples(layer, tones.id);
    EXPECT_EQ(f.lastUndo(), QStringLiteral("Clear Range Samples"));
    const MaskComponent& cleared = f.component();
    // The list must still exist while being empty: the component remains a sampled range and does
    // not turn into a legacy one, which has no list.
    EXPECT_TRUE(cleared.luminanceRangeContributions && cleared.luminanceRangeContributions->empty());
    EXPECT_EQ(cleared.rangeSemanticsVersion, std::string(editing::MaskRangeSemanticsV3::id));
    EXPECT_EQ(cleared.luminanceRangeLowExpansion, 0.0);
    EXPECT_DOUBLE_EQ(cleared.rangeLowFeather, 0.05);
    EXPECT_DOUBLE_EQ(cleared.rangeHighFeather, 0.05);
    // Counted again, because the removal and the clearing each added a step since the first count.
    steps = f.undo.count();
    masks.clearRangeSamples(layer, tones.id);  // nothing left to clear
    EXPECT_EQ(f.undo.count(), steps);

    // A legacy range holds no samples to remove and stays as it is.
    MaskComponent legacy(MaskKind::luminanceRange);
    // A legacy range carries its bounds directly in rangeLower and rangeUpper and has no
    // contributions list, so there is nothing for a removal to find.
    legacy.rangeLower = 0.2;
    legacy.rangeUpper = 0.6;
    const Uuid legacyLayer = f.install(legacy);
    steps = f.undo.count();
    masks.removeRangeSample(legacyLayer, legacy.id, Uuid::random());
    EXPECT_EQ(f.undo.count(), steps);
}

TEST(EditorRangeSession, ARectanglesColorContributionKeepsEightColorsAndItsTolerance)
{
    editing::RangeMaskRegionMeasurement m;
    // A negative width means the drag ended left of its start. From 0.6 with width -0.2 it must be
    // stored as x 0.4 and width 0.2, as checked at the end of the loop.
    m.sourceRect = {0.6, 0.5, -0.2, 0.1};  // drawn leftwards
    EXPECT_FALSE(EditorRangeSession::colorRangeContribution(m, Uuid::random()));  // no colours
    // Ten colours, two more than are kept, so the limit of eight is really reached.
    for (int i = 0; i < 10; ++i)
        m.colorSamples.push_back({Uuid::random(), 50.0 + i, 0, 0});
    struct Case {
        double suggested, stored;
    };
    // The stored radius is the suggested tolerance held between 0 and 300: 350 becomes 300, -1
    // becomes 0, while 2 and 120 pass unchanged.
    for (const Case c : {Case{350, 300}, Case{2, 2}, Case{-1, 0}, Case{120, 120}}) {
        m.suggestedColorTolerance = c.suggested;
        const Uuid id = Uuid::random();
        const auto contribution = EditorRangeSession::colorRangeContribution(m, id);
        ASSERT_TRUE(contribution);
        EXPECT_EQ(contribution->id, id);
        EXPECT_EQ(contribution->representatives.size(), 8u);
        EXPECT_EQ(contribution->baseRadius, c.stored) << c.suggested;
        const auto* rect = std::get_if<MaskRangeSourceRectangle>(&contribution->sourceGeometry->value);
        ASSERT_TRUE(rect);
        EXPECT_NEAR(rect->x, 0.4, 1e-12);
        EXPECT_NEAR(rect->width, 0.2, 1e-12);
    }
}

TEST(EditorRangeSession, SampleGeometryMapsThroughTheTurnAndTheCrop)
{
    // A quarter turn with the whole frame: the drawn corners give the source rectangle.
    const EditorDisplayTransform turned{90, 0, {200, 300}, {200, 300}, {0, 0, 1, 1}};
    const std::optional<RectD> source = sourceUnitRect(turned, {0.1, 0.2, 0.2, 0.4});
    ASSERT_TRUE(source);
    EXPECT_NEAR(source->x, 0.4, 1e-12);
    EXPECT_NEAR(source->x + source->width, 0.8, 1e-12);
    EXPECT_NEAR(source->y, 0.1, 1e-12);
    EXPECT_NEAR(source->y + source->height, 0.3, 1e-12);
    // A drawn rectangle with no width has no source rectangle, so the result is empty instead of a
    // degenerate one.
    EXPECT_FALSE(sourceUnitRect(turned, {0.1, 0.2, 0, 0.4}));
    // The opposite direction, source to display: (0.2, 0.3) gives x 0.3 and y 1 - 0.2 = 0.8.
    const std::optional<PointD> marker = displayUnitPoint(turned, {0.2, 0.3});
    ASSERT_TRUE(marker);
    EXPECT_NEAR(marker->x, 0.3, 1e-12);
    EXPECT_NEAR(marker->y, 0.8, 1e-12);

    // A crop clips a rectangle partly outside it and hides one wholly outside.
    const EditorDisplayTransform cropped{0, 0, {300, 200}, {300, 200}, {0.25, 0.25, 0.5, 0.5}};
    const std::optional<RectD> clipped = displayUnitRect(cropped, {0.5, 0.5, 0.5, 0.5});
    ASSERT_TRUE(clipped);
    EXPECT_NEAR(clipped->x, 0.5, 1e-12);
    EXPECT_NEAR(clipped->width, 0.5, 1e-12);
    EXPECT_NEAR(clipped->height, 0.5, 1e-12);
    // This rectangle ends at 0.1, before the crop begins at 0.25, so nothing of it is left to
    // mark.
    EXPECT_FALSE(displayUnitRect(cropped, {0, 0, 0.1, 0.1}));
}

}  // namespace
}  // namespace ovelmere
