/*
 * Runs the scene-analysis engine on small synthetic photos and checks the result it gives for a
 * missing, broken, working or cancelled model. The tests build a photo, derive a matching key from
 * it, put a model file (or none) in a temporary directory, and then call either the blocking
 * analyzeScene or the queued analyze. A progress recorder collects the steps the engine reports,
 * so a test can tell which stages ran as well as what came out. Bad inputs to the engine are
 * expected to return as a status inside a usable result, not as an exception.
 */
#include "EditingCore/SceneAnalysis/SceneAnalysisDriver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "EditingCore/SceneAnalysis/SceneClassMasks.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"
#include "platform/ml/testing/TinyOnnxModels.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::editing {
namespace {

using namespace QXSceneAnalysis;

// Keeps the reported steps in order behind a mutex, because analyze reports from the engine's
// queue while the test thread may be reading.
class RecordingProgress : public SceneAnalysisProgress {
public:
    void jobStarted() override
    {
        std::lock_guard guard(m_lock);
        ++m_started;
    }
    void complete(EditorSegmentationStep step) override
    {
        std::lock_guard guard(m_lock);
        m_steps.push_back(step);
    }
    std::vector<EditorSegmentationStep> steps() const
    {
        std::lock_guard guard(m_lock);
        // Returns a copy made under the lock, so the caller can walk it while further steps
        // arrive.
        return m_steps;
    }
    int64_t count(EditorSegmentationStep step) const
    {
        // Goes through steps() instead of locking here: std::mutex is not recursive, so holding it
        // across that call would deadlock.
        const auto all = steps();
        return std::count(all.begin(), all.end(), step);
    }

private:
    mutable std::mutex m_lock;
    int m_started = 0;
    std::vector<EditorSegmentationStep> m_steps;
};

// A clear blue sky over the top 40 % of the frame, textured green land below.
SceneImage clearSkyPhoto(int64_t width, int64_t height)
{
    // Four bytes per pixel in RGBA order, rows from the top down without padding.
    SceneImage image{width, height, std::vector<uint8_t>(size_t(width * height * 4))};
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
            uint8_t* p = &image.rgba[size_t((y * width + x) * 4)];
            // Integer division sets the horizon: a height of 600 gives 240 sky rows, 0 to 239.
            if (y < height * 2 / 5) {
                p[0] = 70, p[1] = 130, p[2] = 220;
            } else {
                // A fixed formula instead of a random generator keeps the texture identical on
                // every run. It yields 0 to 60, so green stays within 110 to 170 and above red (40
                // to 70) and blue (30 to 50).
                const int noise = int((x * 7919 + y * 104729) % 61);
                p[0] = uint8_t(40 + noise / 2), p[1] = uint8_t(110 + noise), p[2] = uint8_t(30 + noise / 3);
            }
            p[3] = 255;
        }
    return image;
}

QXSceneAnalysisKey keyFor(const SceneImage& image)
{
    // Each call draws a new random id, so two keys for the same photo differ. The size and version
    // are what make the key fit the image.
    return {Uuid::random(), image.width, image.height, analysisVersion()};
}

int64_t countOf(const std::vector<uint8_t>& mask)
{
    // Counts only fully set cells; a mask value between 0 and 255 would not be included.
    return std::count(mask.begin(), mask.end(), uint8_t(255));
}

TEST(SceneAnalysisDriver, AnalysisGridSize)
{
    // The longer side comes down to 768 and the other follows the aspect ratio: 3024 * 768 / 4032
    // = 576.
    EXPECT_EQ(analysisGridSize(4032, 3024), std::make_pair(int64_t(768), int64_t(576)));
    // A tiny image does not get a grid of its own size; both sides are raised to 8.
    EXPECT_EQ(analysisGridSize(5, 3), std::make_pair(int64_t(8), int64_t(8)));
    // 1365 * 768 / 2048 is 511.875, so the short side is rounded to 512 and not cut to 511.
    EXPECT_EQ(analysisGridSize(2048, 1365), std::make_pair(int64_t(768), int64_t(512)));
}

TEST(SceneAnalysisDriver, BlackProxyFeatures)
{
    const SceneImage black{5, 3, std::vector<uint8_t>(60, 0)};
    const QXSceneImageFeatures f = computeImageFeatures(black);
    ASSERT_EQ(f.luma.size(), 64u);
    // Black has no finite logarithm, so a floor applies: -8.317766 is ln(1/4096). Index 9 is row
    // 1, column 1 of the 8 x 8 grid, an interior cell.
    EXPECT_FLOAT_EQ(f.logLuma[9], -8.317766f);
    // With no light in any channel the chroma falls back to equal thirds instead of dividing zero
    // by zero.
    EXPECT_FLOAT_EQ(f.chromaG[9], 1.0f / 3.0f);
    EXPECT_EQ(f.gradientMagnitude[9], 0.0f);
    // Called directly, the feature computation throws on a buffer that is too short. The engine
    // turns the same condition into a status, as a later test shows.
    EXPECT_THROW(computeImageFeatures(SceneImage{5, 3, {}}), QXSceneAnalysisError);
}

TEST(SceneAnalysisDriver, WithoutTheModelSkyStillComesFromThePhotoAndScenesSayWhy)
{
    ovelmere::testing::TempDir models;
    int resolvedCalls = 0;
    // The directory is empty, so the model lookup fails. The callback counts how often the engine
    // settles the model's state.
    QXSceneAnalysisEngine engine(models.path(), [&] { ++resolvedCalls; });
    const SceneImage photo = clearSkyPhoto(900, 600);
    RecordingProgress progress;
    CancellationToken token;
    const auto result = engine.analyzeScene(photo, keyFor(photo), &progress, token);

    EXPECT_EQ(result->modelStatus, QXSceneModelStatus::unavailable("DETR model is missing from the application bundle."));
    ASSERT_EQ(result->cropPredictions.size(), 9u);
    for (const CropPrediction& crop : result->cropPredictions)
        EXPECT_EQ(crop.status, CropPrediction::Status::modelUnavailable);
    EXPECT_EQ(result->width, 768);
    EXPECT_EQ(result->height, 512);
    const std::vector<uint8_t> sky = classMask(*result, {187});
    // The sky fills 40 % of the photo, about 157,000 of the 393,216 grid cells. The bound of one
    // third leaves room for cells lost along the horizon.
    EXPECT_GT(countOf(sky), 768 * 512 / 3);
    // The first and last cells are the top-left and bottom-right corners, which catches a mask
    // that is upside down.
    EXPECT_EQ(sky[0], 255);
    EXPECT_EQ(sky.back(), 0);
    const GreyMaskImage water = QXSemanticMask::mask(QXSemanticMask::tokens(MaskKind::water), MaskKind::water, *result);
    EXPECT_EQ(countOf(water.bytes), 0);
    // The model load is reported even though it fails, and scene resolution still follows. No
    // inference step appears between them.
    EXPECT_EQ(progress.steps(), (std::vector<EditorSegmentationStep>{EditorSegmentationStep::photometricAnalysis,
                                                                     EditorSegmentationStep::modelLoad,
                                                                     EditorSegmentationStep::sceneResolution}));

    // The failed load is kept: the next analysis says the same and reports no second model load.
    RecordingProgress second;
    // A file now exists where none did. A second attempt to load it would change the message from
    // missing to could not be loaded, so an equal status proves the first outcome was reused.
    std::ofstream(models.path() / "DETRResnet50SemanticSegmentationF16.onnx") << "not a model";
    const auto again = engine.analyzeScene(photo, keyFor(photo), &second, token);
    EXPECT_EQ(again->modelStatus, result->modelStatus);
    EXPECT_EQ(second.count(EditorSegmentationStep::modelLoad), 0);
    // Two analyses ran, but the callback fired for the first one only.
    EXPECT_EQ(resolvedCalls, 1);
}

TEST(SceneAnalysisDriver, AModelGivingAnIdMapIsReadLikeAScoreVolume)
{
    ovelmere::testing::TempDir scores, ids;
    ovelmere::testing::writeSceneSegmentationModel(scores.path() / "DETRResnet50SemanticSegmentationF16.onnx", 64);
    // The last argument switches the written model from per-class scores to class ids; the rest of
    // the set-up matches the other model.
    ovelmere::testing::writeSceneSegmentationModel(ids.path() / "DETRResnet50SemanticSegmentationF16.onnx", 64, true);
    const SceneImage photo = clearSkyPhoto(300, 200);
    CancellationToken token;
    QXSceneAnalysisEngine fromScores(scores.path()), fromIds(ids.path());
    const auto a = fromScores.analyzeScene(photo, keyFor(photo), nullptr, token);
    const auto b = fromIds.analyzeScene(photo, keyFor(photo), nullptr, token);
    EXPECT_EQ(b->modelStatus, QXSceneModelStatus::available());
    // Checked before the comparison below, which would also hold if both predictions were empty.
    ASSERT_TRUE(b->fullPrediction);
    EXPECT_EQ(b->fullPrediction, a->fullPrediction);
    EXPECT_EQ(b->resolvedClassIDs, a->resolvedClassIDs);
}

TEST(SceneAnalysisDriver, AModelWithoutThePredictionsOutputSaysSoAndGivesNoGrid)
{
    ovelmere::testing::TempDir models;
    // This model is loadable but names its output "logits", whereas the engine looks for
    // "semanticPredictions".
    ovelmere::testing::writeChannelMixModel(models.path() / "DETRResnet50SemanticSegmentationF16.onnx", "logits", 64,
                                            {{1, 0, 0}}, {0});
    QXSceneAnalysisEngine engine(models.path());
    const SceneImage photo = clearSkyPhoto(120, 80);
    CancellationToken token;
    ::testing::internal::CaptureStderr();
    const auto result = engine.analyzeScene(photo, keyFor(photo), nullptr, token);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->fullPrediction);
    // The two log checks separate a run that succeeded without the expected output from a run that
    // failed.
    EXPECT_NE(logged.find("QXSceneAnalysis: DETR returned no valid semanticPredictions output"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("DETR request failed"), std::string::npos) << logged;
}

TEST(SceneAnalysisDriver, AnUnreadableModelOrProxyIsAStatusNotAFailure)
{
    ovelmere::testing::TempDir models;
    // The file exists but does not parse as a model, which gives a different message from a file
    // that is absent.
    std::ofstream(models.path() / "DETRResnet50SemanticSegmentationF16.onnx") << "not a model";
    QXSceneAnalysisEngine engine(models.path());
    const SceneImage photo = clearSkyPhoto(120, 80);
    CancellationToken token;
    const auto broken = engine.analyzeScene(photo, keyFor(photo), nullptr, token);
    EXPECT_EQ(broken->modelStatus, QXSceneModelStatus::unavailable("DETR model could not be loaded."));
    EXPECT_EQ(broken->cropPredictions[0].status, CropPrediction::Status::modelUnavailable);

    SceneImage truncated = photo;
    // A 120 x 80 photo needs 38,400 bytes. The key is built from width and height alone, so it
    // still matches and the run gets as far as reading the pixels.
    truncated.rgba.resize(100);
    RecordingProgress progress;
    const auto unreadable = engine.analyzeScene(truncated, keyFor(truncated), &progress, token);
    EXPECT_EQ(unreadable->modelStatus,
              QXSceneModelStatus::unavailable("The scene-analysis image buffer could not be created."));
    // The run ends after the photometric step, and no scene resolution is reported.
    EXPECT_EQ(progress.steps(), std::vector<EditorSegmentationStep>{EditorSegmentationStep::photometricAnalysis});
    // Even this result holds one class id per grid cell, so code that indexes by cell needs no
    // special case.
    EXPECT_EQ(unreadable->resolvedClassIDs.size(), size_t(unreadable->width * unreadable->height));
}

TEST(SceneAnalysisDriver, KeyMismatchAndCancellationRunNoModel)
{
    ovelmere::testing::TempDir models;
    ovelmere::testing::writeSceneSegmentationModel(models.path() / "DETRResnet50SemanticSegmentationF16.onnx", 64);
    QXSceneAnalysisEngine engine(models.path());
    const SceneImage photo = clearSkyPhoto(120, 80);

    QXSceneAnalysisKey wrong = keyFor(photo);
    // One pixel of difference is enough for the engine to refuse the pair.
    wrong.proxyWidth += 1;
    RecordingProgress progress;
    CancellationToken token;
    const auto mismatch = engine.analyzeScene(photo, wrong, &progress, token);
    EXPECT_EQ(mismatch->modelStatus,
              QXSceneModelStatus::unavailable("The scene-analysis source key does not match this image proxy."));
    EXPECT_EQ(progress.steps(), std::vector<EditorSegmentationStep>{EditorSegmentationStep::sceneResolution});
    // The reported source size comes from the key (121), not from the image (120).
    EXPECT_EQ(mismatch->analysisSourceWidth, 121);
    // The crops read notAttempted here, as opposed to modelUnavailable: the model was never asked
    // for.
    for (const CropPrediction& crop : mismatch->cropPredictions)
        EXPECT_EQ(crop.status, CropPrediction::Status::notAttempted);

    CancellationToken cancelled;
    cancelled.cancel();
    const auto stopped = engine.analyzeScene(photo, keyFor(photo), &progress, cancelled);
    EXPECT_EQ(stopped->modelStatus, QXSceneModelStatus::cancelled());
    // A cancelled result keeps its full grid, with -1, the unresolved class, in every cell.
    EXPECT_EQ(stopped->resolvedClassIDs, std::vector<int32_t>(size_t(stopped->width * stopped->height), -1));
    EXPECT_EQ(stopped->cropPredictions.size(), 9u);
    EXPECT_FALSE(stopped->waterDiagnostics);
}

TEST(SceneAnalysisDriver, WithATestModelCropsAndConsensusGiveClassMasksOfTheGrid)
{
    ovelmere::testing::TempDir models;
    ovelmere::testing::writeSceneSegmentationModel(models.path() / "DETRResnet50SemanticSegmentationF16.onnx", 448);
    const SceneImage photo = clearSkyPhoto(900, 600);
    RecordingProgress progress;
    std::promise<std::shared_ptr<const Result>> delivered;
    QXSceneAnalysisEngine engine(models.path());  // last: its queue stops before what its jobs touch
    // The recorder lives on the stack, so the shared pointer gets a deleter that does nothing; the
    // default one would delete a local variable.
    engine.analyze(photo, keyFor(photo), std::shared_ptr<SceneAnalysisProgress>(&progress, [](auto*) {}), nullptr,
                   [&](std::shared_ptr<const Result> result) { delivered.set_value(std::move(result)); });
    auto future = delivered.get_future();
    // A bounded wait turns a lost callback into a test failure instead of a hang.
    ASSERT_EQ(future.wait_for(std::chrono::minutes(5)), std::future_status::ready);
    const auto result = future.get();

    EXPECT_EQ(result->modelStatus, QXSceneModelStatus::available());
    ASSERT_TRUE(result->fullPrediction);
    EXPECT_EQ(result->fullPrediction->width, 28);
    for (const CropPrediction& crop : result->cropPredictions)
        EXPECT_EQ(crop.status, CropPrediction::Status::available);
    // One inference for the full frame and one for each of the nine crops.
    EXPECT_EQ(progress.count(EditorSegmentationStep::detrInference), 10);
    EXPECT_TRUE(result->cropLayoutHasCompleteCoverage);

    const size_t cells = size_t(result->width * result->height);
    const GreyMaskImage grass = QXSemanticMask::mask({"grass"}, MaskKind::vegetation, *result);
    EXPECT_EQ(grass.width, result->width);
    EXPECT_EQ(grass.bytes.size(), cells);
    // Land covers about 60 % of the cells and sky about 40 %. The bounds of a third here and a
    // quarter below tolerate a horizon that the coarse prediction blurs.
    EXPECT_GT(countOf(grass.bytes), int64_t(cells) / 3);
    EXPECT_EQ(grass.bytes.back(), 255);
    const std::vector<uint8_t> sky = classMask(*result, {187});
    EXPECT_EQ(sky[0], 255);
    EXPECT_GT(countOf(sky), int64_t(cells) / 4);
    EXPECT_EQ(result->families[0], QXSceneFamily::sky);
    EXPECT_TRUE(result->skyDiagnostics);
    EXPECT_GT(result->skyDiagnostics->semanticCorePixels, 0);
}

// Cancels the analysis' token when the given inference has completed.
class CancellingProgress : public RecordingProgress {
public:
    // The token is held by reference, so it must outlive this object and be the same one that is
    // passed to the analysis.
    CancellingProgress(CancellationToken& token, int64_t afterInferences) : m_token(token), m_after(afterInferences) {}
    void complete(EditorSegmentationStep step) override
    {
        // Recording comes first so that the count below includes the inference just finished. The
        // base class has released its lock by then, which count needs to take again.
        RecordingProgress::complete(step);
        if (step == EditorSegmentationStep::detrInference && count(step) == m_after)
            m_token.cancel();
    }

private:
    CancellationToken& m_token;
    int64_t m_after;
};

TEST(SceneAnalysisDriver, CancellingDuringTheCropsDropsTheirWork)
{
    ovelmere::testing::TempDir models;
    ovelmere::testing::writeSceneSegmentationModel(models.path() / "DETRResnet50SemanticSegmentationF16.onnx", 64);
    QXSceneAnalysisEngine engine(models.path());
    const SceneImage photo = clearSkyPhoto(300, 200);
    CancellationToken token;
    CancellingProgress progress(token, 5);  // the full frame and four crops
    const auto result = engine.analyzeScene(photo, keyFor(photo), &progress, token);
    EXPECT_EQ(result->modelStatus, QXSceneModelStatus::cancelled());
    ASSERT_EQ(result->cropPredictions.size(), 9u);
    for (const CropPrediction& crop : result->cropPredictions)
        EXPECT_EQ(crop.status, CropPrediction::Status::notAttempted);
    EXPECT_EQ(result->resolvedClassIDs, std::vector<int32_t>(size_t(result->width * result->height), -1));
    // The full-frame inference had completed before the cancellation, yet its prediction is
    // discarded with the crops. A cancelled result carries no partial answer.
    EXPECT_FALSE(result->fullPrediction);
    // Exactly five of the ten inferences ran, so the token is looked at between crops and not just
    // at the end.
    EXPECT_EQ(progress.count(EditorSegmentationStep::detrInference), 5);
    EXPECT_EQ(progress.count(EditorSegmentationStep::sceneResolution), 0);
}

// Records when its job left the queue, against the completions seen so far.
class OrderProgress : public RecordingProgress {
public:
    explicit OrderProgress(std::atomic<int>& completed) : m_completed(completed) {}
    // Replaces the base version and takes a snapshot of the shared counter at the moment the job
    // starts.
    void jobStarted() override { m_completedAtStart = m_completed.load(); }
    int completedAtStart() const { return m_completedAtStart; }

private:
    std::atomic<int>& m_completed;
    // Starts at -1, so a job that never began cannot be mistaken for one that began with 0
    // completions. It is atomic because the job and the test use different threads.
    std::atomic<int> m_completedAtStart{-1};
};

TEST(SceneAnalysisDriver, AnalysesRunOneAtATimeInSubmissionOrder)
{
    ovelmere::testing::TempDir models;
    const SceneImage photo = clearSkyPhoto(200, 120);
    std::atomic<int> completed{0};
    auto first = std::make_shared<OrderProgress>(completed), second = std::make_shared<OrderProgress>(completed);
    std::promise<void> done;
    QXSceneAnalysisEngine engine(models.path());  // last: its queue stops before what its jobs touch
    const auto finish = [&](bool last) {
        // The flag is captured by value because the parameter is gone once finish returns. The
        // counter and promise are captured by reference and outlive the engine.
        return [&, last](std::shared_ptr<const Result>) {
            ++completed;
            // A promise can be set only once, so the final job alone fulfils it.
            if (last)
                done.set_value();
        };
    };
    auto cancelled = std::make_shared<CancellationToken>();
    cancelled->cancel();  // a cancelled caller still gets its result
    engine.analyze(photo, keyFor(photo), first, cancelled, finish(false));
    engine.analyze(photo, keyFor(photo), second, nullptr, finish(true));
    ASSERT_EQ(done.get_future().wait_for(std::chrono::minutes(5)), std::future_status::ready);
    EXPECT_EQ(first->completedAtStart(), 0);
    // Had the jobs overlapped, the second could have started before the first callback and seen 0.
    EXPECT_EQ(second->completedAtStart(), 1);
}

}  // namespace
}  // namespace ovelmere::editing
