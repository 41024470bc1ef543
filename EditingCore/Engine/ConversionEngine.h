#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/ConversionModels/HealSpot.h"
#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Render/RenderCaches.h"
#include "EditingCore/Stages/EngineErrors.h"
#include "EditingCore/Stages/EngineResults.h"
#include "EditingCore/Stages/NegativeAnalysisFunctions.h"
#include "EditingCore/Stages/PlatformFaceDetector.h"
#include "EditingCore/Stages/RenderCacheKeys.h"
#include "platform/threading/SerialQueue.h"

namespace ovelmere::editing {

// What callers that need no component masks or detail scale ask of a conversion engine. Each
// entry runs on the engine's render queue and completes its future exactly once, with the value
// or the failure.
class NegativeConversionEngine {
public:
    virtual ~NegativeConversionEngine() = default;
    virtual std::future<EngineResult<NegativeAutoAnalysis>> analyzeNegative(ImageHandle source, NegativeAnalysisOptions options) = 0;
    virtual std::future<EngineResult<ImageHandle>> render(ImageHandle source, NegativeConversionRecipe recipe,
                                                          std::optional<NegativeAutoAnalysis> analysis) = 0;
    virtual std::future<EngineResult<ImageHandle>> renderExportImage(ImageHandle source, NegativeConversionRecipe recipe,
                                                                     std::optional<NegativeAutoAnalysis> analysis,
                                                                     std::optional<int> maxLongEdge) = 0;
    virtual std::future<EngineResult<ImageHandle>> renderHealedSource(ImageHandle source, std::vector<HealSpot> spots) = 0;
};

// The working engine: one per open photo (the editor's) or per caller. Its render entries run the
// render graph (`buildRenderPipeline`) with the engine's caches, so consecutive renders of one photo
// skip work. Any thread may call; graph work runs one job at a time on the render queue.
class ConversionEngine final : public NegativeConversionEngine {
public:
    using EngineError = editing::EngineError;

    // Faces for the negative analysis come from the platform detector unless another is given.
    explicit ConversionEngine(bool hardSceneMasksAtZeroEdge, FaceRectangleDetector faceDetector = defaultFaceDetector());
    ~ConversionEngine() override;

    ConversionEngine(const ConversionEngine&) = delete;
    ConversionEngine& operator=(const ConversionEngine&) = delete;

    bool hardSceneMasksAtZeroEdge() const { return m_caches.hardSceneMasksAtZeroEdge(); }
    const std::string& renderQueueLabel() const { return m_renderQueue.label(); }
    // What the graph keeps between renders of this engine's photo.
    RenderCaches& caches() { return m_caches; }
    const RenderCaches& caches() const { return m_caches; }

    // NegativeConversionEngine: the render entries use an empty component-mask map and detail scale 1.
    std::future<EngineResult<NegativeAutoAnalysis>> analyzeNegative(ImageHandle source, NegativeAnalysisOptions options) override;
    std::future<EngineResult<ImageHandle>> render(ImageHandle source, NegativeConversionRecipe recipe,
                                                  std::optional<NegativeAutoAnalysis> analysis) override;
    std::future<EngineResult<ImageHandle>> renderExportImage(ImageHandle source, NegativeConversionRecipe recipe,
                                                             std::optional<NegativeAutoAnalysis> analysis,
                                                             std::optional<int> maxLongEdge) override;
    std::future<EngineResult<ImageHandle>> renderHealedSource(ImageHandle source, std::vector<HealSpot> spots) override;

    // The full entries.
    std::future<EngineResult<ImageHandle>> render(ImageHandle source, NegativeConversionRecipe recipe,
                                                  std::optional<NegativeAutoAnalysis> analysis, ComponentMaskMap componentMasks,
                                                  double detailScale);
    std::future<EngineResult<ImageHandle>> renderExportImage(ImageHandle source, NegativeConversionRecipe recipe,
                                                             std::optional<NegativeAutoAnalysis> analysis, std::optional<int> maxLongEdge,
                                                             ComponentMaskMap componentMasks);
    std::future<EngineResult<FilmBaseSample>> sampleFilmBase(ImageHandle source, RectD normalizedRect);

    // Runs `work` on the render queue after every item submitted before it; any thread may call.
    // The work must not throw.
    void submitRenderWork(std::function<void()> work) { m_renderQueue.async(std::move(work)); }

private:
    template <typename T, typename Work>
    std::future<EngineResult<T>> onRenderQueue(Work work, EngineError failure);

    FaceRectangleDetector m_faceDetector{};
    RenderCaches m_caches;
    // Last: destroyed first, so queued work finishes while the caches still exist.
    platform::SerialQueue m_renderQueue;
};


}  // namespace ovelmere::editing
