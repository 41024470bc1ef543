/*
 * Turns each engine request into a job on one serial render queue and hands back a future for its
 * result. Arguments are moved into the job's closure, so the caller may drop its own copies as
 * soon as the call returns. The jobs pass through one helper that converts an exception into a
 * fixed failure, while errors that the graph or a measurement returns travel on unchanged. Renders
 * share the engine's caches, which is why they must run one after another.
 */
#include "EditingCore/Engine/ConversionEngine.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "EditingCore/ConversionModels/EngineResources.h"
#include "EditingCore/Render/RenderOutputs.h"
#include "EditingCore/Render/RenderPipeline.h"
#include "EditingCore/Stages/FilmBaseMeasurement.h"
#include "EditingCore/Stages/HealSpotStage.h"
#include "EditingCore/Stages/NegativeScanAnalysis.h"

namespace ovelmere::editing {

// Members are built in declaration order, so the detector and the caches exist before the queue
// that runs work on them.
ConversionEngine::ConversionEngine(bool hardSceneMasksAtZeroEdge, FaceRectangleDetector faceDetector)
    : m_faceDetector(std::move(faceDetector))
    , m_caches(hardSceneMasksAtZeroEdge)
    , m_renderQueue(std::string(EngineResources::queueLabelPrefix) + ".render", "render")
{
}

ConversionEngine::~ConversionEngine() = default;

// Runs `work` on the queue and fulfils the future with its EngineResult. `failure` is used only
// when `work` throws; an error that `work` returns is kept. Work must throw nothing outside
// std::exception, because only those types are turned into a result here.
template <typename T, typename Work>
std::future<EngineResult<T>> ConversionEngine::onRenderQueue(Work work, EngineError failure)
{
    // std::promise can only be moved, so holding it by shared_ptr keeps the closure from becoming
    // move-only too.
    auto promise = std::make_shared<std::promise<EngineResult<T>>>();
    std::future<EngineResult<T>> future = promise->get_future();
    m_renderQueue.async([promise, work = std::move(work), failure]() mutable {
        EngineResult<T> result;
        try {
            result = work();
        } catch (const std::exception&) {  // allocation or library failure inside the graph
            result = EngineResult<T>(failure);
        }
        // Placed after the try block, so that success and failure both reach the one place where
        // the promise is set.
        promise->set_value(std::move(result));
    });
    return future;
}

std::future<EngineResult<NegativeAutoAnalysis>> ConversionEngine::analyzeNegative(ImageHandle source, NegativeAnalysisOptions options)
{
    // Captures `this` for the face detector, which is declared before the queue and so outlives
    // the queued jobs.
    return onRenderQueue<NegativeAutoAnalysis>([this, source = std::move(source), options = std::move(options)] {
        // Checked here because the handle is dereferenced just below; a null source becomes an
        // error in the future.
        if (!source)
            return EngineResult<NegativeAutoAnalysis>(EngineError::analysisFailed);
        return analyzeNegativeScan(*source, options, m_faceDetector);
    }, EngineError::analysisFailed);
}

std::future<EngineResult<ImageHandle>> ConversionEngine::render(ImageHandle source, NegativeConversionRecipe recipe,
                                                                         std::optional<NegativeAutoAnalysis> analysis)
{
    // The fifth argument selects the full overload, so this is not a call to itself.
    return render(std::move(source), std::move(recipe), std::move(analysis), {}, 1);
}

std::future<EngineResult<ImageHandle>> ConversionEngine::renderExportImage(ImageHandle source, NegativeConversionRecipe recipe,
                                                                                    std::optional<NegativeAutoAnalysis> analysis,
                                                                                    std::optional<int> maxLongEdge)
{
    return renderExportImage(std::move(source), std::move(recipe), std::move(analysis), maxLongEdge, {});
}

std::future<EngineResult<ImageHandle>> ConversionEngine::renderHealedSource(ImageHandle source, std::vector<HealSpot> spots)
{
    // No `this` in the capture: healing depends on the source and spots alone and leaves the
    // caches untouched.
    return onRenderQueue<ImageHandle>([source = std::move(source), spots = std::move(spots)] {
        if (!source)
            return EngineResult<ImageHandle>(EngineError::renderFailed);
        if (spots.empty())
            return EngineResult<ImageHandle>(source);  // the very image: caches keyed by its identity still hold
        return EngineResult<ImageHandle>(std::make_shared<const FloatImage>(healSpots(*source, spots)));
    }, EngineError::renderFailed);
}

std::future<EngineResult<ImageHandle>> ConversionEngine::render(ImageHandle source, NegativeConversionRecipe recipe,
                                                                         std::optional<NegativeAutoAnalysis> analysis,
                                                                         ComponentMaskMap componentMasks, double detailScale)
{
    return onRenderQueue<ImageHandle>([this, source = std::move(source), recipe = std::move(recipe), analysis = std::move(analysis),
                                       masks = std::move(componentMasks), detailScale] {
        // The source is passed on unchecked; for a null one the graph itself answers renderFailed.
        EngineResult<FloatImage> image = buildRenderPipeline(m_caches, source, recipe, analysis, masks, detailScale);
        // Forwards the graph's own error, so a more specific cause is not flattened into
        // renderFailed.
        if (!image.ok())
            return EngineResult<ImageHandle>(*image.error);
        return EngineResult<ImageHandle>(std::make_shared<const FloatImage>(std::move(*image.value)));
    }, EngineError::renderFailed);
}

std::future<EngineResult<ImageHandle>> ConversionEngine::renderExportImage(ImageHandle source, NegativeConversionRecipe recipe,
                                                                                    std::optional<NegativeAutoAnalysis> analysis,
                                                                                    std::optional<int> maxLongEdge,
                                                                                    ComponentMaskMap componentMasks)
{
    return onRenderQueue<ImageHandle>([this, source = std::move(source), recipe = std::move(recipe), analysis = std::move(analysis),
                                       masks = std::move(componentMasks), maxLongEdge] {
        EngineResult<FloatImage> image = buildRenderPipeline(m_caches, source, recipe, analysis, masks, 1);
        if (!image.ok())
            return EngineResult<ImageHandle>(*image.error);
        // The size cap comes last, so the graph works at the source's full size and only its
        // result is reduced: 40 x 20 with a cap of 10 gives 10 x 5. Without a cap the size stays
        // as rendered.
        return EngineResult<ImageHandle>(std::make_shared<const FloatImage>(limitLongEdgeLanczos(std::move(*image.value), maxLongEdge)));
    }, EngineError::renderFailed);
}

// analysisFailed covers a null source or an exception; errors of the measurement itself, such as
// rectangleTooSmall, pass through as they are.
std::future<EngineResult<FilmBaseSample>> ConversionEngine::sampleFilmBase(ImageHandle source, RectD normalizedRect)
{
    return onRenderQueue<FilmBaseSample>([source = std::move(source), normalizedRect] {
        if (!source)
            return EngineResult<FilmBaseSample>(EngineError::analysisFailed);
        return measureFilmBase(*source, normalizedRect);
    }, EngineError::analysisFailed);
}

}  // namespace ovelmere::editing
