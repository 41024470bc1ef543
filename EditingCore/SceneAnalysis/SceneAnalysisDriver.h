#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "EditingCore/SceneAnalysis/DetrSegmentation.h"
#include "EditingCore/SceneAnalysis/SceneAnalysisProgress.h"
#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "EditingCore/SceneAnalysis/WaterSurface.h"
#include "platform/ml/ModelStore.h"
#include "platform/threading/SerialQueue.h"

namespace ovelmere::editing {

namespace QXSceneAnalysis {

// The proxy scaled so its longer side has at most 768 cells, never enlarged, each side >= 8.
std::pair<int64_t, int64_t> analysisGridSize(int64_t width, int64_t height);
// The photometric planes of the analysis grid; throws QXSceneAnalysisError for an image whose
// pixels cannot be drawn.
QXSceneImageFeatures computeImageFeatures(const SceneImage& image);
// The water stage's output is used only when it passed its own checks and holds one class id
// (-1...200) and one subtype (-1, 148, 155, 178) per cell.
bool isValidWaterOutput(const QXWaterMask::Output& water, int64_t cellCount);
// The pipeline after the model runs: consensus, refinement, sky and water stages, the result.
std::shared_ptr<const Result> resolveScene(const QXSceneAnalysisKey& key, QXSceneImageFeatures features,
                                           int64_t sourceWidth, int64_t sourceHeight,
                                           const std::optional<ClassGrid>& fullGrid,
                                           const std::vector<CropPrediction>& predictions, QXSceneModelStatus status);

}  // namespace QXSceneAnalysis

// The scene-analysis engine of the process: one serial queue on which every analysis runs, one
// at a time in submission order, and the segmentation model, loaded by the first analysis that
// needs it and kept (loaded or failed) for the engine's life. Create one per process.
class QXSceneAnalysisEngine {
public:
    using Completion = std::function<void(std::shared_ptr<const QXSceneAnalysis::Result>)>;

    // `onFirstModelLoad` runs once, on the queue, after the first load attempt whatever its
    // outcome (the editor marks its shared segmentation timing resolved).
    explicit QXSceneAnalysisEngine(std::filesystem::path modelsFolder, std::function<void()> onFirstModelLoad = {});
    ~QXSceneAnalysisEngine();
    QXSceneAnalysisEngine(const QXSceneAnalysisEngine&) = delete;
    QXSceneAnalysisEngine& operator=(const QXSceneAnalysisEngine&) = delete;

    // Queues one analysis; `completion` runs exactly once on the analysis queue with the result,
    // also when `token` was cancelled before the job started, and must not throw. Never fails:
    // every failure is a status inside the result. Any thread may call. Destroying the engine
    // runs the analyses already queued first.
    void analyze(SceneImage image, QXSceneAnalysisKey key, std::shared_ptr<SceneAnalysisProgress> reporter,
                 std::shared_ptr<QXSceneAnalysis::CancellationToken> token, Completion completion);

    // The body of one analysis, on the calling thread. Callers other than the queue must not run
    // it while the queue runs one (the model is not shared between threads).
    std::shared_ptr<const QXSceneAnalysis::Result> analyzeScene(const SceneImage& image, const QXSceneAnalysisKey& key,
                                                               SceneAnalysisProgress* reporter,
                                                               const QXSceneAnalysis::CancellationToken& token);

private:
    QXSceneAnalysis::DetrModelLoad& model();

    platform::ModelStore m_store;
    std::function<void()> m_onFirstModelLoad;
    std::optional<QXSceneAnalysis::DetrModelLoad> m_model;  // touched only by the running analysis
    bool m_modelLoadReported = false;
    platform::SerialQueue m_queue;  // last: its thread stops before the members above go
};

}  // namespace ovelmere::editing
