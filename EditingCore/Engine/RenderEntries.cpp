/*
 * Adds bitmap, mask preview and measurement requests on top of a ConversionEngine, using only its
 * public queue entry and its caches. Each function moves its arguments into a job, which builds an
 * image or bitmap through the engine's caches and, for measurements, reads the numbers from that
 * image. Because the jobs share the queue with the engine's own renders, they use the caches in
 * turn and never at the same time. The engine is captured by reference and must therefore exist
 * until the job has run.
 */
#include "EditingCore/Engine/RenderEntries.h"

#include <exception>
#include <memory>

#include "EditingCore/Render/RenderPipeline.h"

namespace ovelmere::editing {

// The recipe, analysis and masks are the job's own values, so edits made after the call affect
// only later previews. As an example of detailScale, a proxy 2000 pixels wide of an 8000 pixel
// original is rendered with 0.25.
std::future<EngineResult<PreviewBitmap>> renderPreview(ConversionEngine& engine, ImageHandle source, NegativeConversionRecipe recipe,
                                                       std::optional<NegativeAutoAnalysis> analysis, ComponentMaskMap componentMasks,
                                                       double detailScale, PreviewLayout layout)
{
    return onEngineQueue<PreviewBitmap>(engine, [&engine, source = std::move(source), recipe = std::move(recipe),
                                                 analysis = std::move(analysis), masks = std::move(componentMasks), detailScale, layout] {
        return buildPreviewBitmap(engine.caches(), source, recipe, analysis, masks, detailScale, RenderPasses::fused, layout);
    });
}

// Takes no detail scale, unlike the preview, since an export is rendered at scale 1. An empty
// maxLongEdge asks for no size cap.
std::future<EngineResult<ExportBitmap>> renderExport(ConversionEngine& engine, ImageHandle source, NegativeConversionRecipe recipe,
                                                     std::optional<NegativeAutoAnalysis> analysis, std::optional<int> maxLongEdge,
                                                     ComponentMaskMap componentMasks)
{
    return onEngineQueue<ExportBitmap>(engine, [&engine, source = std::move(source), recipe = std::move(recipe),
                                                analysis = std::move(analysis), masks = std::move(componentMasks), maxLongEdge] {
        return buildExportBitmap(engine.caches(), source, recipe, analysis, maxLongEdge, masks);
    });
}

std::future<EngineResult<PreviewBitmap>> renderMaskPreview(ConversionEngine& engine, MaskLayer layer, NegativeConversionRecipe recipe,
                                                           ImageHandle source, std::optional<NegativeAutoAnalysis> analysis,
                                                           ComponentMaskMap componentMasks)
{
    return onEngineQueue<PreviewBitmap>(engine, [&engine, layer = std::move(layer), recipe = std::move(recipe), source = std::move(source),
                                                 analysis = std::move(analysis), masks = std::move(componentMasks)] {
        // Works in two steps: the mask is first built as a float image, and only a successful one
        // is converted to a bitmap. On failure image.value must not be read, so the error is
        // returned first.
        EngineResult<FloatImage> image = maskPreviewImage(engine.caches(), layer, recipe, source, analysis, masks);
        if (!image.ok())
            return EngineResult<PreviewBitmap>(*image.error);
        return EngineResult<PreviewBitmap>(previewBitmap(*image.value));
    });
}

// Renders the measurement image and then reads the patch around the point from it, within a single
// job. Errors may come from either step: a failed render returns its own error, and otherwise the
// result of the measurement is returned as it is.
std::future<EngineResult<RangeMaskPatchMeasurement>> measureRangeMaskPatch(ConversionEngine& engine, ImageHandle source,
                                                                           NegativeConversionRecipe recipe,
                                                                           std::optional<NegativeAutoAnalysis> analysis, PointD sourcePoint)
{
    return onEngineQueue<RangeMaskPatchMeasurement>(engine, [&engine, source = std::move(source), recipe = std::move(recipe),
                                                             analysis = std::move(analysis), sourcePoint] {
        EngineResult<FloatImage> image = rangeMaskMeasurementImage(engine.caches(), source, recipe, analysis);
        if (!image.ok())
            return EngineResult<RangeMaskPatchMeasurement>(*image.error);
        return measureRangeMaskPatchIn(*image.value, sourcePoint.x, sourcePoint.y);
    });
}

std::future<EngineResult<RangeMaskRegionMeasurement>> measureRangeMaskRegion(ConversionEngine& engine, ImageHandle source,
                                                                             NegativeConversionRecipe recipe,
                                                                             std::optional<NegativeAutoAnalysis> analysis, RectD sourceRect)
{
    return onEngineQueue<RangeMaskRegionMeasurement>(engine, [&engine, source = std::move(source), recipe = std::move(recipe),
                                                              analysis = std::move(analysis), sourceRect] {
        // The image is requested exactly as for the patch measurement, so a point and a rectangle
        // measured with the same source, recipe and analysis refer to the same kind of image. A
        // change to one of these calls needs the same change in the other.
        EngineResult<FloatImage> image = rangeMaskMeasurementImage(engine.caches(), source, recipe, analysis);
        if (!image.ok())
            return EngineResult<RangeMaskRegionMeasurement>(*image.error);
        return measureRangeMaskRegionIn(*image.value, sourceRect);
    });
}

// Does not use onEngineQueue, because that helper returns an EngineResult, while a
// WhiteBalanceOutcome keeps a failed render in a separate renderError. The promise and exception
// handling are therefore written out here and must follow the same pattern: one outcome, set once.
std::future<WhiteBalanceOutcome<WhiteBalancePatchMeasurement>> measureWhiteBalancePatch(
    ConversionEngine& engine, ImageHandle source, NegativeConversionRecipe recipe, std::optional<NegativeAutoAnalysis> analysis,
    PointD sourcePoint, WhiteBalanceMeasurementScope scope)
{
    using Outcome = WhiteBalanceOutcome<WhiteBalancePatchMeasurement>;
    // submitRenderWork takes a std::function, which needs a copyable closure; a promise captured
    // by value would not compile.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    engine.submitRenderWork([&engine, promise, source = std::move(source), recipe = std::move(recipe), analysis = std::move(analysis),
                             sourcePoint, scope = std::move(scope)] {
        Outcome outcome;
        try {
            EngineResult<FloatImage> image = whiteBalanceMeasurementImage(engine.caches(), source, recipe, analysis, scope);
            // A failed render fills only renderError, and the other members of the outcome keep
            // their defaults. The measurement runs only when there is an image.
            outcome = image.ok() ? measureWhiteBalancePatchIn(*image.value, sourcePoint.x, sourcePoint.y) : Outcome{.renderError = image.error};
        } catch (const std::exception&) {
            // Work given to submitRenderWork must not throw, so a failure such as running out of
            // memory has to end here as an outcome.
            outcome = Outcome{.renderError = EngineFailure{EngineError::renderFailed}};
        }
        promise->set_value(std::move(outcome));
    });
    return future;
}

// Follows the same steps as the patch measurement, but has no point and no scope parameter: the
// search covers the image made with the global scope.
std::future<WhiteBalanceOutcome<AutomaticWhiteBalanceResult>> automaticWhiteBalance(ConversionEngine& engine, ImageHandle source,
                                                                                     NegativeConversionRecipe recipe,
                                                                                     std::optional<NegativeAutoAnalysis> analysis,
                                                                                     AutomaticWhiteBalanceMode mode)
{
    using Outcome = WhiteBalanceOutcome<AutomaticWhiteBalanceResult>;
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    engine.submitRenderWork([&engine, promise, source = std::move(source), recipe = std::move(recipe), analysis = std::move(analysis), mode] {
        Outcome outcome;
        try {
            EngineResult<FloatImage> image = whiteBalanceMeasurementImage(engine.caches(), source, recipe, analysis, WhiteBalanceMeasurementScope::global());
            // The image and the temperature and tint passed with it come from one captured recipe,
            // so the solver sees the settings under which its image was rendered.
            outcome = image.ok() ? automaticWhiteBalanceIn(*image.value, mode, recipe.temperature, recipe.tint) : Outcome{.renderError = image.error};
        } catch (const std::exception&) {
            outcome = Outcome{.renderError = EngineFailure{EngineError::renderFailed}};
        }
        promise->set_value(std::move(outcome));
    });
    return future;
}

}  // namespace ovelmere::editing
