#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <vector>

#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Stages/CoreImageConversionEngine.h"
#include "EditingCore/Stages/EngineResults.h"

namespace ovelmere::editing {

// A rendered bitmap: sRGB-encoded RGBA, straight alpha, rows top-down, tightly packed.
struct PreviewBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba{};
};

struct ExportBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> rgba{};
};

// An engine whose own render entries run this folder's render graph.
std::unique_ptr<CoreImageConversionEngine> makeConversionEngine(bool hardSceneMasksAtZeroEdge,
                                                                FaceRectangleDetector faceDetector = defaultFaceDetector());

// The editor's preview: the recipe rendered at the source's (proxy) size, 8 bits per channel.
// detailScale is the proxy's width over the full-resolution width. Runs on the engine's render
// queue; renderFailed for an empty source or a failed dehaze evaluation.
std::future<EngineResult<PreviewBitmap>> renderPreview(CoreImageConversionEngine& engine, ImageHandle source, NegativeConversionRecipe recipe,
                                                       std::optional<NegativeAutoAnalysis> analysis, ComponentMaskMap componentMasks,
                                                       double detailScale);

// The export image at detail scale 1, 16 bits per channel, reduced (Lanczos) so that its longer
// side is at most maxLongEdge when one above 0 is given.
std::future<EngineResult<ExportBitmap>> renderExport(CoreImageConversionEngine& engine, ImageHandle source, NegativeConversionRecipe recipe,
                                                     std::optional<NegativeAutoAnalysis> analysis, std::optional<int> maxLongEdge,
                                                     ComponentMaskMap componentMasks);

// One layer's combined mask, white where it selects and black elsewhere, in the geometry of the
// rendered preview (rotation, straighten and crop applied). The layer's enabled flag and
// adjustments play no part; a layer without a usable component previews all black. Range
// components are measured on the recipe's render without masks and geometry.
std::future<EngineResult<PreviewBitmap>> renderMaskPreview(CoreImageConversionEngine& engine, MaskLayer layer, NegativeConversionRecipe recipe,
                                                           ImageHandle source, std::optional<NegativeAutoAnalysis> analysis,
                                                           ComponentMaskMap componentMasks);

// The synchronous bodies of the entries above, on the calling thread.
EngineResult<FloatImage> maskPreviewImage(CoreImageConversionEngine& engine, const MaskLayer& layer, const NegativeConversionRecipe& recipe,
                                          const ImageHandle& source, const std::optional<NegativeAutoAnalysis>& analysis,
                                          const ComponentMaskMap& componentMasks);
PreviewBitmap previewBitmap(const FloatImage& image);
ExportBitmap exportBitmap(const FloatImage& image);
// The image reduced by Lanczos resampling so that its longer side is maxLongEdge (L' = round(L x
// maxLongEdge / L) on both sides); unchanged without a limit, for a limit below 1, or when it fits.
FloatImage limitLongEdgeLanczos(FloatImage image, std::optional<int> maxLongEdge);

// Runs `work` on the engine's render queue and hands its result back through the future.
template <typename T, typename Work>
std::future<EngineResult<T>> onEngineQueue(CoreImageConversionEngine& engine, Work work)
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
