#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/ConversionModels/HealSpot.h"
#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/ConversionModels/SerialWorkQueue.h"
#include "EditingCore/Stages/EngineErrors.h"
#include "EditingCore/Stages/EngineResults.h"
#include "EditingCore/Stages/NegativeAnalysisFunctions.h"
#include "EditingCore/Stages/PlatformFaceDetector.h"
#include "EditingCore/Stages/RenderCacheKeys.h"

namespace ovelmere::editing {

// What callers that need no component masks or detail scale ask of a conversion engine. Each
// entry runs on the engine's render queue and completes its future exactly once, with the value
// or the failure.
class NegativeConversionEngine {
public:
    virtual ~NegativeConversionEngine() = default;
    virtual std::future<EngineResult<NegativeAutoAnalysis>> jtAnalyzeNegative(ImageHandle source, JTAnalysisOptions options) = 0;
    virtual std::future<EngineResult<ImageHandle>> render(ImageHandle source, NegativeConversionRecipe recipe,
                                                          std::optional<NegativeAutoAnalysis> analysis) = 0;
    virtual std::future<EngineResult<ImageHandle>> renderExportImage(ImageHandle source, NegativeConversionRecipe recipe,
                                                                     std::optional<NegativeAutoAnalysis> analysis,
                                                                     std::optional<int> maxLongEdge) = 0;
    virtual std::future<EngineResult<ImageHandle>> renderHealedSource(ImageHandle source, std::vector<HealSpot> spots) = 0;
};

// The working engine: one per open photo (the editor's) or per caller. Its two caches let
// consecutive renders of one photo skip work: dehaze evidence (at most 64 entries, evicted in
// insertion order) and the brush raster of each brush component (pruned to the rendered recipe's
// brush components). Each cache has its own mutex, held only for the map access and never with the
// other. Any thread may call; graph work runs one job at a time on the render queue.
class CoreImageConversionEngine final : public NegativeConversionEngine {
public:
    using EngineError = editing::EngineError;

    static constexpr std::size_t kDehazeEvidenceCacheLimit = 64;

    // A full render graph supplied by a higher layer (same arguments as buildPipeline); the render
    // entries run it instead of buildPipeline when given.
    using RenderGraph = std::function<EngineResult<FloatImage>(CoreImageConversionEngine& engine, const ImageHandle& source,
                                                               const NegativeConversionRecipe& recipe,
                                                               const std::optional<NegativeAutoAnalysis>& analysis,
                                                               const ComponentMaskMap& componentMasks, double detailScale)>;

    struct BrushRasterPrefix {
        int64_t cachedStrokeCount = 0;
        BrushRaster raster{};  // a copy to paint the remaining strokes onto
    };

    // Faces for the negative analysis come from the platform detector unless another is given.
    explicit CoreImageConversionEngine(bool hardSceneMasksAtZeroEdge, FaceRectangleDetector faceDetector = defaultFaceDetector(),
                                       RenderGraph renderGraph = {});
    ~CoreImageConversionEngine() override;

    CoreImageConversionEngine(const CoreImageConversionEngine&) = delete;
    CoreImageConversionEngine& operator=(const CoreImageConversionEngine&) = delete;

    bool hardSceneMasksAtZeroEdge() const { return m_hardSceneMasksAtZeroEdge; }
    const std::string& renderQueueLabel() const { return m_renderQueue.label(); }

    // NegativeConversionEngine: the render entries use an empty component-mask map and detail scale 1.
    std::future<EngineResult<NegativeAutoAnalysis>> jtAnalyzeNegative(ImageHandle source, JTAnalysisOptions options) override;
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
    std::future<EngineResult<FilmBaseSample>> jtFilmBaseSample(ImageHandle source, RectD normalizedRect);

    // Runs `work` on the render queue after every item submitted before it; any thread may call.
    // The work must not throw.
    void submitRenderWork(std::function<void()> work) { m_renderQueue.submit(std::move(work)); }

    // The stages of this library in graph order, synchronously on the calling thread (the render
    // entries' graph unless a RenderGraph was given).
    EngineResult<FloatImage> buildPipeline(const ImageHandle& source, const NegativeConversionRecipe& recipe,
                                           const std::optional<NegativeAutoAnalysis>& analysis, const ComponentMaskMap& componentMasks,
                                           double detailScale);

    // Dehaze evidence cache. A lookup never changes the eviction order; storing a present key keeps
    // the first evidence and its place.
    std::optional<DehazeEvidence> cachedDehazeEvidence(const DehazeEvidenceCacheKey& key) const;
    void storeDehazeEvidence(const DehazeEvidence& evidence, const DehazeEvidenceCacheKey& key);
    std::vector<DehazeEvidenceCacheKey> dehazeEvidenceCacheOrder() const;

    // Brush raster cache, at most one entry per mask component.
    std::shared_ptr<const BrushRaster> cachedBrushRaster(const Uuid& componentID, const std::vector<MaskBrushStroke>& strokes,
                                                         int64_t width, int64_t height) const;
    std::optional<BrushRasterPrefix> cachedBrushRasterPrefix(const Uuid& componentID, const std::vector<MaskBrushStroke>& strokes,
                                                             int64_t width, int64_t height) const;
    void storeBrushRaster(std::shared_ptr<const BrushRaster> image, const Uuid& componentID, BrushRasterKey key);
    void pruneBrushRasters(const std::unordered_set<Uuid>& keeping);
    std::size_t brushRasterCacheCount() const;

private:
    EngineResult<FloatImage> runGraph(const ImageHandle& source, const NegativeConversionRecipe& recipe,
                                      const std::optional<NegativeAutoAnalysis>& analysis, const ComponentMaskMap& componentMasks,
                                      double detailScale);
    template <typename T, typename Work>
    std::future<EngineResult<T>> onRenderQueue(Work work, EngineError failure);

    bool m_hardSceneMasksAtZeroEdge = true;
    FaceRectangleDetector m_faceDetector{};
    RenderGraph m_renderGraph{};
    mutable std::mutex m_dehazeEvidenceCacheLock;
    std::unordered_map<DehazeEvidenceCacheKey, DehazeEvidence> m_dehazeEvidenceCache{};
    std::deque<DehazeEvidenceCacheKey> m_dehazeEvidenceCacheOrder{};
    std::unordered_map<Uuid, BrushRasterCacheEntry> m_brushRasterCache{};
    mutable std::mutex m_brushRasterCacheLock;
    // Last: destroyed first, so queued work finishes while the caches still exist.
    SerialWorkQueue m_renderQueue;
};

// The brush components' ids of a recipe's mask layers.
std::unordered_set<Uuid> brushComponentIDs(const NegativeConversionRecipe& recipe);
// The image reduced (area averaging) so that its longer side is at most maxLongEdge; unchanged
// without a cap, with a cap below 1, or when it already fits.
FloatImage limitLongEdge(FloatImage image, std::optional<int> maxLongEdge);

}  // namespace ovelmere::editing
