/*
 * Runs photo analysis and rendering as jobs on a serial queue and keeps the dehaze and brush
 * raster caches. The asynchronous entries wrap their work in onRenderQueue, which delivers a value
 * or an error through a future. Both render entries go through runGraph, which uses the supplied
 * graph if there is one and buildPipeline otherwise. The pipeline hands one image from stage to
 * stage, so the order of the calls determines the result. Cache methods lock for themselves and
 * return copies or shared handles, so callers hold no lock while they use the results.
 */
#include "EditingCore/Stages/CoreImageConversionEngine.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "EditingCore/Image/Resample.h"
#include "EditingCore/Stages/ColorStages.h"
#include "EditingCore/Stages/DetailStages.h"
#include "EditingCore/Stages/FilmBaseMeasurement.h"
#include "EditingCore/Stages/GeometryStage.h"
#include "EditingCore/Stages/HealSpotStage.h"
#include "EditingCore/Stages/NegativeConversionStages.h"
#include "EditingCore/Stages/NegativeScanAnalysis.h"
#include "EditingCore/Stages/ToneCurveStage.h"

namespace ovelmere::editing {
namespace {

bool strokesStartWith(const std::vector<MaskBrushStroke>& strokes, const std::vector<MaskBrushStroke>& prefix)
{
    // The prefix must be strictly shorter: cached strokes a, b match a, b, c but not a, b, which
    // is the exact lookup's case. The size test also keeps std::equal from reading past the end of
    // strokes. An empty prefix matches any non-empty list.
    return prefix.size() < strokes.size() && std::equal(prefix.begin(), prefix.end(), strokes.begin());
}

std::vector<HealSpot> renderedSpots(const std::vector<HealSpot>& spots)
{
    std::vector<HealSpot> kept;
    // Spots with an engine set are left out of the pipeline's healing, and the others keep their
    // order.
    std::copy_if(spots.begin(), spots.end(), std::back_inserter(kept), [](const HealSpot& spot) { return !spot.engine; });
    return kept;
}

}  // namespace

std::unordered_set<Uuid> brushComponentIDs(const NegativeConversionRecipe& recipe)
{
    std::unordered_set<Uuid> ids;
    for (const MaskLayer& layer : recipe.maskLayers)
        for (const MaskComponent& component : layer.components)
            if (component.kind == MaskKind::brush)
                ids.insert(component.id);
    return ids;
}

FloatImage limitLongEdge(FloatImage image, std::optional<int> maxLongEdge)
{
    const int longest = std::max(image.width(), image.height());
    if (!maxLongEdge || *maxLongEdge < 1 || longest <= *maxLongEdge)
        return image;
    const double scale = static_cast<double>(*maxLongEdge) / longest;
    // Both sides use one scale to keep the proportions: 6000 by 4000 with a cap of 1500 becomes
    // 1500 by 1000. The floor of 1 matters for extreme shapes, where 5000 by 1 capped at 100 would
    // round to a height of 0.
    const int width = std::max(1, static_cast<int>(std::lround(image.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(image.height() * scale)));
    return resized(image, width, height, ResampleFilter::area);
}

CoreImageConversionEngine::CoreImageConversionEngine(bool hardSceneMasksAtZeroEdge, FaceRectangleDetector faceDetector,
                                                     RenderGraph renderGraph)
    : m_hardSceneMasksAtZeroEdge(hardSceneMasksAtZeroEdge)
    , m_faceDetector(std::move(faceDetector))
    , m_renderGraph(std::move(renderGraph))
    , m_renderQueue(".render")
{
}

CoreImageConversionEngine::~CoreImageConversionEngine() = default;

// Wraps work in a queue job and returns its future at once. Jobs run one at a time, so a job that
// waits for another future from this queue would block forever.
template <typename T, typename Work>
std::future<EngineResult<T>> CoreImageConversionEngine::onRenderQueue(Work work, EngineError failure)
{
    // A promise can only be moved, so it is shared to keep the closure copyable, as a
    // std::function requires.
    auto promise = std::make_shared<std::promise<EngineResult<T>>>();
    std::future<EngineResult<T>> future = promise->get_future();
    m_renderQueue.submit([promise, work = std::move(work), failure]() mutable {
        EngineResult<T> result;
        try {
            result = work();
        } catch (const std::exception&) {  // allocation or library failure inside the graph
            // The exception becomes the caller's failure code, so the future holds an error result
            // instead of throwing from get().
            result = EngineResult<T>(failure);
        }
        promise->set_value(std::move(result));
    });
    return future;
}

std::future<EngineResult<NegativeAutoAnalysis>> CoreImageConversionEngine::jtAnalyzeNegative(ImageHandle source, JTAnalysisOptions options)
{
    return onRenderQueue<NegativeAutoAnalysis>([this, source = std::move(source), options = std::move(options)] {
        // The null check runs inside the job, so this error reaches the caller through the future
        // like any other.
        if (!source)
            return EngineResult<NegativeAutoAnalysis>(EngineError::analysisFailed);
        return analyzeNegativeScan(*source, options, m_faceDetector);
    }, EngineError::analysisFailed);
}

std::future<EngineResult<ImageHandle>> CoreImageConversionEngine::render(ImageHandle source, NegativeConversionRecipe recipe,
                                                                         std::optional<NegativeAutoAnalysis> analysis)
{
    return render(std::move(source), std::move(recipe), std::move(analysis), {}, 1);
}

std::future<EngineResult<ImageHandle>> CoreImageConversionEngine::renderExportImage(ImageHandle source, NegativeConversionRecipe recipe,
                                                                                    std::optional<NegativeAutoAnalysis> analysis,
                                                                                    std::optional<int> maxLongEdge)
{
    return renderExportImage(std::move(source), std::move(recipe), std::move(analysis), maxLongEdge, {});
}

std::future<EngineResult<ImageHandle>> CoreImageConversionEngine::renderHealedSource(ImageHandle source, std::vector<HealSpot> spots)
{
    // Healing needs no engine state, so this is not captured. Unlike the pipeline, this entry
    // passes on every spot it is given, including those with an engine set.
    return onRenderQueue<ImageHandle>([source = std::move(source), spots = std::move(spots)] {
        if (!source)
            return EngineResult<ImageHandle>(EngineError::renderFailed);
        return EngineResult<ImageHandle>(std::make_shared<const FloatImage>(healSpots(*source, spots)));
    }, EngineError::renderFailed);
}

std::future<EngineResult<ImageHandle>> CoreImageConversionEngine::render(ImageHandle source, NegativeConversionRecipe recipe,
                                                                         std::optional<NegativeAutoAnalysis> analysis,
                                                                         ComponentMaskMap componentMasks, double detailScale)
{
    // The arguments are moved into the closure, so the job owns its inputs and does not depend on
    // the caller's variables.
    return onRenderQueue<ImageHandle>([this, source = std::move(source), recipe = std::move(recipe), analysis = std::move(analysis),
                                       masks = std::move(componentMasks), detailScale] {
        EngineResult<FloatImage> image = runGraph(source, recipe, analysis, masks, detailScale);
        // An error returned by the graph is passed on unchanged. renderFailed from the wrapper
        // applies only when something throws.
        if (!image.ok())
            return EngineResult<ImageHandle>(*image.error);
        return EngineResult<ImageHandle>(std::make_shared<const FloatImage>(std::move(*image.value)));
    }, EngineError::renderFailed);
}

std::future<EngineResult<ImageHandle>> CoreImageConversionEngine::renderExportImage(ImageHandle source, NegativeConversionRecipe recipe,
                                                                                    std::optional<NegativeAutoAnalysis> analysis,
                                                                                    std::optional<int> maxLongEdge,
                                                                                    ComponentMaskMap componentMasks)
{
    return onRenderQueue<ImageHandle>([this, source = std::move(source), recipe = std::move(recipe), analysis = std::move(analysis),
                                       masks = std::move(componentMasks), maxLongEdge] {
        // The graph runs on the full-size source at detail scale 1 and the result is reduced
        // afterwards, so a smaller export shows the same processing as a full one.
        EngineResult<FloatImage> image = runGraph(source, recipe, analysis, masks, 1);
        if (!image.ok())
            return EngineResult<ImageHandle>(*image.error);
        return EngineResult<ImageHandle>(std::make_shared<const FloatImage>(limitLongEdge(std::move(*image.value), maxLongEdge)));
    }, EngineError::renderFailed);
}

std::future<EngineResult<FilmBaseSample>> CoreImageConversionEngine::jtFilmBaseSample(ImageHandle source, RectD normalizedRect)
{
    return onRenderQueue<FilmBaseSample>([source = std::move(source), normalizedRect] {
        if (!source)
            return EngineResult<FilmBaseSample>(EngineError::analysisFailed);
        // The measurement's own result is returned as it is, including any error it reports.
        return measureFilmBase(*source, normalizedRect);
    }, EngineError::analysisFailed);
}

EngineResult<FloatImage> CoreImageConversionEngine::runGraph(const ImageHandle& source, const NegativeConversionRecipe& recipe,
                                                             const std::optional<NegativeAutoAnalysis>& analysis,
                                                             const ComponentMaskMap& componentMasks, double detailScale)
{
    // The graph receives the engine itself, so it can use the caches or call buildPipeline. It
    // runs on the render queue and must not wait for a future from this engine.
    if (m_renderGraph)
        return m_renderGraph(*this, source, recipe, analysis, componentMasks, detailScale);
    return buildPipeline(source, recipe, analysis, componentMasks, detailScale);
}

EngineResult<FloatImage> CoreImageConversionEngine::buildPipeline(const ImageHandle& source, const NegativeConversionRecipe& recipe,
                                                                  const std::optional<NegativeAutoAnalysis>& analysis,
                                                                  const ComponentMaskMap& /*componentMasks*/, double detailScale)
{
    // Rejected before any stage runs, so the stages below can rely on an image with pixels.
    if (!source || source->empty())
        return EngineError::renderFailed;
    // Healing comes first, so the repaired pixels pass through the same conversion as their
    // surroundings. The source is shared and const, and the stages work on the image returned
    // here.
    FloatImage image = healSpots(*source, renderedSpots(recipe.spots));
    image = negativeConversionChain(std::move(image), recipe, analysis);
    image = calibration(std::move(image), recipe);
    // TODO: black and white point, midpoint, exposure, vibrance, contrast and saturation, white
    // balance and colour balance belong here; their stages are not built yet.
    image = monochromeMix(std::move(image), recipe);
    image = toneCurveStage(std::move(image), recipe.toneCurve);
    // TODO: presence (texture and clarity through presenceDetail) and dehaze (keyed through the
    // dehaze evidence cache) belong here; their radius and evidence stages are not built yet.
    image = colorGrading(std::move(image), recipe);
    // Sharpening is the one stage here that receives detailScale.
    image = outputSharpening(std::move(image), recipe, detailScale);
    // Rasters of components missing from this recipe are dropped. Rendering two recipes with
    // different brush components in turn on one engine therefore makes each evict the other's
    // rasters.
    pruneBrushRasters(brushComponentIDs(recipe));
    // TODO: the mask layers (component masks, brush rasters through the cache) belong here.
    image = geometry(std::move(image), recipe);
    return image;
}

std::optional<DehazeEvidence> CoreImageConversionEngine::cachedDehazeEvidence(const DehazeEvidenceCacheKey& key) const
{
    std::lock_guard lock(m_dehazeEvidenceCacheLock);
    const auto found = m_dehazeEvidenceCache.find(key);
    if (found == m_dehazeEvidenceCache.end())
        return std::nullopt;
    // The evidence is copied while the lock is held, so a later eviction cannot affect the caller.
    return found->second;
}

void CoreImageConversionEngine::storeDehazeEvidence(const DehazeEvidence& evidence, const DehazeEvidenceCacheKey& key)
{
    std::lock_guard lock(m_dehazeEvidenceCacheLock);
    // The order list must hold each key of the map exactly once. Appending a key that is already
    // present would later evict its entry too early.
    if (!m_dehazeEvidenceCache.emplace(key, evidence).second)
        return;
    m_dehazeEvidenceCacheOrder.push_back(key);
    // Storing a 65th key makes the list longer than the limit, and the oldest key leaves both
    // containers. The map entry goes first because the front of the list is still needed as its
    // key.
    while (m_dehazeEvidenceCacheOrder.size() > kDehazeEvidenceCacheLimit) {
        m_dehazeEvidenceCache.erase(m_dehazeEvidenceCacheOrder.front());
        m_dehazeEvidenceCacheOrder.pop_front();
    }
}

std::vector<DehazeEvidenceCacheKey> CoreImageConversionEngine::dehazeEvidenceCacheOrder() const
{
    std::lock_guard lock(m_dehazeEvidenceCacheLock);
    // A snapshot with the oldest key, the next to be evicted, in front.
    return {m_dehazeEvidenceCacheOrder.begin(), m_dehazeEvidenceCacheOrder.end()};
}

std::shared_ptr<const BrushRaster> CoreImageConversionEngine::cachedBrushRaster(const Uuid& componentID,
                                                                                const std::vector<MaskBrushStroke>& strokes,
                                                                                int64_t width, int64_t height) const
{
    std::lock_guard lock(m_brushRasterCacheLock);
    const auto found = m_brushRasterCache.find(componentID);
    if (found == m_brushRasterCache.end())
        return nullptr;
    const BrushRasterKey& key = found->second.key;
    // Size and the full stroke list must match. A mismatch leaves the entry in place, since
    // cachedBrushRasterPrefix may still build on it. A stored null image looks like a miss to the
    // caller.
    if (key.width != width || key.height != height || key.strokes != strokes)
        return nullptr;
    return found->second.image;
}

std::optional<CoreImageConversionEngine::BrushRasterPrefix> CoreImageConversionEngine::cachedBrushRasterPrefix(
    const Uuid& componentID, const std::vector<MaskBrushStroke>& strokes, int64_t width, int64_t height) const
{
    // The entry is copied under the lock and examined after it is released, so comparing long
    // stroke lists and copying pixels do not hold up other threads. The copied handle keeps the
    // raster alive if the entry is replaced or pruned meanwhile.
    BrushRasterCacheEntry entry;
    {
        std::lock_guard lock(m_brushRasterCacheLock);
        const auto found = m_brushRasterCache.find(componentID);
        if (found == m_brushRasterCache.end())
            return std::nullopt;
        entry = found->second;
    }
    if (entry.key.width != width || entry.key.height != height || !entry.image || !strokesStartWith(strokes, entry.key.strokes))
        return std::nullopt;
    // With 3 strokes cached and 5 requested the count is 3, so painting continues at index 3. The
    // raster is copied because the cached one is shared and must not be painted on.
    return BrushRasterPrefix{static_cast<int64_t>(entry.key.strokes.size()), *entry.image};
}

void CoreImageConversionEngine::storeBrushRaster(std::shared_ptr<const BrushRaster> image, const Uuid& componentID, BrushRasterKey key)
{
    std::lock_guard lock(m_brushRasterCacheLock);
    // Replaces the component's entry whatever its key was, so one component used at two sizes
    // keeps only the latest. Nothing checks that key describes image; a wrong pair would be
    // returned as a hit.
    m_brushRasterCache[componentID] = BrushRasterCacheEntry{std::move(key), std::move(image)};
}

void CoreImageConversionEngine::pruneBrushRasters(const std::unordered_set<Uuid>& keeping)
{
    std::lock_guard lock(m_brushRasterCacheLock);
    // An empty set clears the cache. Handles already given out stay valid, because they share
    // ownership of the raster.
    std::erase_if(m_brushRasterCache, [&](const auto& entry) { return !keeping.contains(entry.first); });
}

std::size_t CoreImageConversionEngine::brushRasterCacheCount() const
{
    std::lock_guard lock(m_brushRasterCacheLock);
    return m_brushRasterCache.size();
}

}  // namespace ovelmere::editing
