/*
 * Checks the progress display of a mask search from the bottom up: learned step durations, the
 * plan built from them, the reporter that walks the plan, the ramp that turns its snapshots into a
 * fraction, and last a whole editor model. A plan is a list of keys, each with its own list of
 * steps. The reporter reads expected durations from the shared timing object and writes measured
 * ones back into it, so a completed step changes later expectations. The lower tests pass time in
 * by hand and compare exact numbers, while the last one runs a real search through the event loop.
 */
#include "app/editor/model/EditorSegmentationProgress.h"

#include <cmath>
#include <limits>

#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "EditingCore/SceneAnalysis/SceneClasses.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/EditorSegmentation.h"
#include "app/editor/tests/EditorTestFixture.h"

namespace ovelmere {
namespace {

using editing::MaskKind;
using Step = EditorSegmentationStep;
using Clock = EditorSegmentationClock;
using namespace std::chrono_literals;

EditorSegmentationKey region(MaskKind kind, std::vector<std::string> tokens) { return {kind, std::move(tokens)}; }

// The expected steps of the key that carries the scene analysis, 14 with the model load and 13
// without. Plans are compared for equality, so order and the ten detrInference repeats must match
// what segmentationProgressPlan builds.
std::vector<Step> analysisSteps(bool withModelLoad)
{
    std::vector<Step> steps{Step::photometricAnalysis};
    if (withModelLoad)
        steps.push_back(Step::modelLoad);
    steps.insert(steps.end(), 10, Step::detrInference);
    steps.push_back(Step::sceneResolution);
    steps.push_back(Step::delivery);
    return steps;
}

// A clock the test moves by hand.
struct ManualClock {
    Clock::time_point now = Clock::time_point() + 1000s;
    // The returned function captures this and reads now at each call, so moving now is seen at
    // once. The clock must stay in place and outlive the reporter that holds the function.
    EditorSegmentationProgressReporter::Clock function()
    {
        return [this] { return now; };
    }
};

TEST(EditorSegmentationTiming, LearnsFromPlausibleMeasurementsOnly)
{
    EditorSegmentationTiming timing;
    EXPECT_EQ(timing.expectedSeconds(Step::modelLoad), 1.6);
    // Zero, negative, non-finite and too long durations must leave the expectation as it was. 120
    // itself is rejected, so the upper bound is exclusive.
    for (double ignored : {0.0, -1.0, 120.0, 500.0, std::numeric_limits<double>::infinity(), std::nan("")})
        timing.record(Step::detrInference, ignored);
    EXPECT_EQ(timing.expectedSeconds(Step::detrInference), 0.2);
    // A measurement counts 0.3 against 0.7 for the previous expectation: 0.7 * 0.2 + 0.3 * 1.0 =
    // 0.44.
    timing.record(Step::detrInference, 1.0);
    EXPECT_NEAR(timing.expectedSeconds(Step::detrInference), 0.44, 1e-12);
    timing.record(Step::detrInference, 1.0);  // from the learned value, not the default
    EXPECT_NEAR(timing.expectedSeconds(Step::detrInference), 0.7 * 0.44 + 0.3, 1e-12);
}

TEST(EditorSegmentationProgressPlan, OneKeyCarriesTheAnalysisAndTheOthersDeliver)
{
    EditorSegmentationTiming timing;
    const EditorSegmentationKey sky{MaskKind::sky, {}};
    EXPECT_TRUE(segmentationProgressPlan({}, false, false, timing).empty());
    EXPECT_EQ(segmentationProgressPlan({sky}, false, false, timing), EditorSegmentationPlan{analysisSteps(true)});
    EditorSegmentationProgressReporter reporter(timing);
    reporter.begin(segmentationProgressPlan({sky}, false, false, timing));
    // The model load gives 1.6 and ten inferences at 0.2 give 2.0. The remaining 0.34 is shared by
    // photometricAnalysis, sceneResolution and delivery.
    EXPECT_NEAR(reporter.snapshot().expectedTotal, 3.94, 1e-9);
    // The first flag reduces a sky key to its delivery, the second makes it wait for an analysis
    // instead of running one. The extra parentheses keep the macro from splitting the braced list
    // at its comma.
    EXPECT_EQ(segmentationProgressPlan({sky}, false, true, timing), (EditorSegmentationPlan{{Step::sceneAnalysisWait, Step::delivery}}));
    EXPECT_EQ(segmentationProgressPlan({sky}, true, false, timing), EditorSegmentationPlan{{Step::delivery}});
    // Once the model is resolved the modelLoad step drops out, leaving 1 + 10 + 1 + 1 = 13 steps.
    timing.setModelResolved();
    EXPECT_EQ(segmentationProgressPlan({sky}, false, false, timing)[0].size(), 13u);

    // Water of known water classes shares the sky's analysis; other region keys only deliver.
    const std::vector<std::string> waterTokens = editing::QXSemanticMask::tokens(MaskKind::water);
    ASSERT_FALSE(waterTokens.empty());
    const EditorSegmentationRequest request{sky, region(MaskKind::water, {waterTokens.front()})};
    const EditorSegmentationPlan plan = segmentationProgressPlan(request, false, false, timing);
    ASSERT_EQ(plan.size(), 2u);
    // Counting the two step lists checks that exactly one key carries the analysis without fixing
    // which of the two it is.
    EXPECT_EQ(std::count(plan.begin(), plan.end(), analysisSteps(false)), 1);
    EXPECT_EQ(std::count(plan.begin(), plan.end(), std::vector{Step::delivery}), 1);
    // An unknown token or an empty token list does not ask for an analysis, even though the kind
    // is water.
    for (const EditorSegmentationKey& key : {region(MaskKind::water, {"not-a-water-token"}), region(MaskKind::water, {})})
        EXPECT_EQ(segmentationProgressPlan({key}, false, false, timing), EditorSegmentationPlan{{Step::delivery}});
    EXPECT_EQ(segmentationProgressPlan({{MaskKind::person, {}}}, false, false, timing),
              (EditorSegmentationPlan{{Step::visionSubject, Step::delivery}}));
}

// One key is named by its kind, with background worded as a search for the subject. An empty
// request falls back to "the mask", and several keys are only counted.
TEST(EditorSegmentationProgressPlan, TheMessageNamesWhatIsSought)
{
    struct Case {
        EditorSegmentationRequest request;
        QString message;
    };
    for (const Case& c : {Case{{}, "Finding the mask in this photograph…"},
                          Case{{{MaskKind::subject, {}}}, "Finding the subject in this photograph…"},
                          Case{{{MaskKind::background, {}}}, "Finding the subject in this photograph…"},
                          Case{{{MaskKind::sky, {}}}, "Finding the sky in this photograph…"},
                          Case{{{MaskKind::buildings, {"building"}}}, "Finding the built environment in this photograph…"},
                          Case{{{MaskKind::person, {}}}, "Finding the people in this photograph…"},
                          Case{{{MaskKind::sky, {}}, {MaskKind::person, {}}, {MaskKind::subject, {}}},
                               "Finding 3 masks in this photograph…"}})
        EXPECT_EQ(segmentationProgressMessage(c.request), c.message);
}

TEST(EditorSegmentationProgressReporter, MovesOnlyForwardAndOnlyWithinTheCurrentKey)
{
    EditorSegmentationTiming timing;
    ManualClock clock;
    EditorSegmentationProgressReporter reporter(timing, clock.function());
    // The cursor is one index across all keys: the first key holds positions 0 and 1, the second 2
    // to 15, and 16 is the end.
    reporter.begin({{Step::visionSubject, Step::delivery}, analysisSteps(true)});

    // The first key has no detrInference, so the call must be ignored. Jumping ahead to the second
    // key would drop the first key's delivery.
    reporter.complete(Step::detrInference);  // a later key's step
    EXPECT_EQ(reporter.cursor(), 0);
    clock.now += 500ms;
    reporter.complete(Step::delivery);  // skips visionSubject, which is not learned
    EXPECT_EQ(reporter.cursor(), 2);
    EXPECT_EQ(reporter.keyIndex(), 1);
    EXPECT_EQ(timing.expectedSeconds(Step::visionSubject), 0.45);
    // The 500 ms since begin are credited to the completed step alone: 0.084 + 0.15 = 0.234.
    EXPECT_NEAR(timing.expectedSeconds(Step::delivery), 0.7 * 0.12 + 0.3 * 0.5, 1e-12);

    // A running step whose elapsed time equals its expectation counts half of it.
    clock.now += 60ms;
    const EditorSegmentationSnapshot snapshot = reporter.snapshot();
    EXPECT_NEAR(snapshot.currentExpected, 0.06, 1e-12);
    EXPECT_NEAR(snapshot.currentElapsed, 0.06, 1e-9);
    EditorSegmentationRamp ramp;
    // The current step is photometricAnalysis, expected to take 0.06 s. With 0.06 s elapsed it
    // adds 0.03 s to the work done, and the ramp scales the resulting share by 0.9.
    const double estimate = snapshot.expectedDone + 0.5 * 0.06;
    EXPECT_NEAR(ramp.update(snapshot, clock.now), 0.9 * estimate / snapshot.expectedTotal, 1e-9);

    reporter.finishKey();
    reporter.finishKey();  // every key done: the cursor stays at the end
    EXPECT_EQ(reporter.cursor(), 2 + int64_t(analysisSteps(true).size()));
    reporter.advance();
    reporter.complete(Step::delivery);
    EXPECT_EQ(reporter.cursor(), 2 + int64_t(analysisSteps(true).size()));
    EXPECT_EQ(reporter.snapshot().currentExpected, 0);
}

TEST(EditorSegmentationRamp, NeverFallsTheTargetStopsAt90AndTheTailCreepsTowards995)
{
    EditorSegmentationRamp ramp;
    const Clock::time_point start = Clock::time_point() + 100s;
    // The values are expected total, expected done, current step's expectation, its elapsed time,
    // and the time the whole plan has run, all in seconds.
    EXPECT_EQ(ramp.update({0, 0, 0, 0, 3}, start), 0);  // an empty plan keeps the value
    // Done and then some: the target alone stops at 0.9.
    EXPECT_NEAR(ramp.update({4, 4, 0, 0, 1}, start), 0.9, 1e-12);
    ASSERT_TRUE(ramp.tailStartedAt);  // the plan is spent
    EditorSegmentationRamp falling;
    // This publishes 0.9 * 2 / 4 = 0.45. The next snapshot would give only 0.225, so 0.45 has to
    // stand.
    falling.update({4, 2, 0, 0, 1}, start);
    EXPECT_NEAR(falling.update({4, 1, 0, 0, 1.5}, start), 0.45, 1e-12);  // a smaller estimate never lowers it

    // A 4 s plan still running after 4 s: the tail starts from the larger of what was published
    // and the target, and 2 s later stands halfway to 0.995.
    EditorSegmentationRamp tail;
    tail.update({4, 1, 1, 0, 1}, start);
    // Taken before the next update, which may change published. Both candidates are 0.9 * 1 / 4 =
    // 0.225 here.
    const double base = std::max(tail.published, 0.9 * (1 + 1 * 0.0) / 4);
    tail.update({4, 1, 1, 0, 4}, start + 4s);
    ASSERT_TRUE(tail.tailStartedAt);
    EXPECT_NEAR(tail.tailBase, base, 1e-12);
    // The tail began at start + 4s, so this is 2 s into it: 0.225 + 0.77 / 2 = 0.61.
    EXPECT_NEAR(tail.update({4, 1, 1, 0, 6}, start + 6s), base + (0.995 - base) / 2, 1e-12);
    EXPECT_LE(tail.update({4, 1, 1, 0, 1e6}, start + 1000000s), 0.995);
}

TEST(EditorSegmentationProgress, ASkySearchShowsItsProgressAndEndsComplete)
{
    testing::EditorFixture editor;
    testing::TempDir models;
    // The services keep only a pointer to the engine, so it is declared before the model and
    // outlives it.
    editing::QXSceneAnalysisEngine engine{models.path()};
    editor.services.sceneAnalysis = &engine;
    QUndoStack undo;
    auto model = editor.openModel(editor.clearSkyPhoto("sky.jpg"), &undo);

    // Finishing a search never begun clears what there is and shows nothing.
    model->finishSegmentationProgress();
    EXPECT_EQ(model->segmentationProgress(), std::nullopt);
    EXPECT_EQ(model->segmentationReporter(), nullptr);

    QStringList messages;
    std::vector<double> fractions;
    model->editorProgress().setPresentationDelay(std::chrono::milliseconds(0));  // a quick search shows too
    // Both handlers are connected before setRecipe so that the first message and the first
    // fraction are caught. Repeats of the same text are dropped, because the signal may fire
    // without a new message.
    QObject::connect(&model->editorProgress(), &EditorProgressCoordinator::presentationChanged, [&] {
        if (const auto& shown = model->editorProgress().presentation(); shown && (messages.isEmpty() || messages.back() != shown->message))
            messages << shown->message;
    });
    QObject::connect(model.get(), &FloatingImageEditorModel::segmentationProgressChanged, [&] {
        if (model->segmentationProgress())
            fractions.push_back(*model->segmentationProgress());
    });
    editing::NegativeConversionRecipe recipe = model->recipe();
    editing::MaskLayer layer("Mask");
    layer.components = {editing::MaskComponent(MaskKind::sky)};
    layer.exposure = 1;
    recipe.maskLayers = {layer};
    model->setRecipe(recipe, QStringLiteral("Masks"));
    // Checked before the event loop runs again, so the search must have begun inside setRecipe.
    EXPECT_EQ(model->segmentationProgressMessage(), QStringLiteral("Finding the sky in this photograph…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.contains("Mask search complete."); }, 30000));
    EXPECT_EQ(messages.front(), "Finding the sky in this photograph…");
    // A finished search clears its fraction and its reporter. Completion is told by the message,
    // and the published fractions never go above 0.995.
    EXPECT_EQ(model->segmentationProgress(), std::nullopt);
    EXPECT_EQ(model->segmentationReporter(), nullptr);
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.front(), 0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_LE(fractions.back(), 0.995);
    // The model goes first, while the lists its signal handlers write to still exist. Waiting for
    // the pool then lets background work end before the engine and the fixture are destroyed.
    model.reset();
    editorWaitPool().waitForDone();
}

}  // namespace
}  // namespace ovelmere
