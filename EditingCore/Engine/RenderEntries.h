#pragma once

#include <future>
#include <optional>

#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Engine/ConversionEngine.h"
#include "EditingCore/Render/RangeMaskMeasurement.h"
#include "EditingCore/Render/RenderOutputs.h"
#include "EditingCore/Render/WhiteBalanceMeasurement.h"
#include "EditingCore/Stages/EngineResults.h"

namespace ovelmere::editing {

// The editor's preview: the recipe rendered at the source's (proxy) size, 8 bits per channel.
// detailScale is the proxy's width over the full-resolution width. Runs on the engine's render
// queue; renderFailed for an empty source, the dehaze evaluation's own failure when it fails.
std::future<EngineResult<PreviewBitmap>> renderPreview(ConversionEngine& engine, ImageHandle source, NegativeConversionRecipe recipe,
                                                       std::optional<NegativeAutoAnalysis> analysis, ComponentMaskMap componentMasks,
                                                       double detailScale, PreviewLayout layout = PreviewLayout::rgba);

// The export image at detail scale 1, 16 bits per channel, reduced (Lanczos) so that its longer
// side is at most maxLongEdge when one above 0 is given.
std::future<EngineResult<ExportBitmap>> renderExport(ConversionEngine& engine, ImageHandle source, NegativeConversionRecipe recipe,
                                                     std::optional<NegativeAutoAnalysis> analysis, std::optional<int> maxLongEdge,
                                                     ComponentMaskMap componentMasks);

// One layer's combined mask, white where it selects and black elsewhere, in the geometry of the
// rendered preview (rotation, straighten and crop applied). The layer's enabled flag and
// adjustments play no part; a layer without a usable component previews all black. Range
// components are measured on the recipe's render without masks and geometry.
std::future<EngineResult<PreviewBitmap>> renderMaskPreview(ConversionEngine& engine, MaskLayer layer, NegativeConversionRecipe recipe,
                                                           ImageHandle source, std::optional<NegativeAutoAnalysis> analysis,
                                                           ComponentMaskMap componentMasks);

// The engine entries, run on the engine's render queue.
std::future<EngineResult<RangeMaskPatchMeasurement>> measureRangeMaskPatch(ConversionEngine& engine, ImageHandle source,
                                                                           NegativeConversionRecipe recipe,
                                                                           std::optional<NegativeAutoAnalysis> analysis, PointD sourcePoint);
std::future<EngineResult<RangeMaskRegionMeasurement>> measureRangeMaskRegion(ConversionEngine& engine, ImageHandle source,
                                                                             NegativeConversionRecipe recipe,
                                                                             std::optional<NegativeAutoAnalysis> analysis, RectD sourceRect);

// The engine entries, run on the engine's render queue.
std::future<WhiteBalanceOutcome<WhiteBalancePatchMeasurement>> measureWhiteBalancePatch(
    ConversionEngine& engine, ImageHandle source, NegativeConversionRecipe recipe, std::optional<NegativeAutoAnalysis> analysis,
    PointD sourcePoint, WhiteBalanceMeasurementScope scope);
std::future<WhiteBalanceOutcome<AutomaticWhiteBalanceResult>> automaticWhiteBalance(ConversionEngine& engine, ImageHandle source,
                                                                                     NegativeConversionRecipe recipe,
                                                                                     std::optional<NegativeAutoAnalysis> analysis,
                                                                                     AutomaticWhiteBalanceMode mode);

// Runs `work` on the engine's render queue and hands its result back through the future.
template <typename T, typename Work>
std::future<EngineResult<T>> onEngineQueue(ConversionEngine& engine, Work work)
{
    auto promise = std::make_shared<std::promise<EngineResult<T>>>();
    std::future<EngineResult<T>> future = promise->get_future();
    engine.submitRenderWork([promise, work = std::move(work)]() mutable {
        EngineResult<T> result;
        try {
            result = work();
        } catch (const std::exception&) {  // allocation failure while rendering
            result = EngineResult<T>(EngineError::renderFailed);
        }
        promise->set_value(std::move(result));
    });
    return future;
}

}  // namespace ovelmere::editing
