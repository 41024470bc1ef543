#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <vector>

#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Image/PreviewLayout.h"
#include "EditingCore/Image/Resample.h"
#include "EditingCore/Render/RenderCaches.h"
#include "EditingCore/Stages/EngineErrors.h"
#include "EditingCore/Stages/EngineResults.h"

namespace ovelmere::editing {

// A rendered bitmap: sRGB-encoded, rows top-down, tightly packed, its bytes as `layout` says.
struct PreviewBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba{};
    PreviewLayout layout = PreviewLayout::rgba;
};

struct ExportBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> rgba{};
};

// The synchronous bodies of the engine's preview, export and mask-preview entries.
EngineResult<FloatImage> maskPreviewImage(RenderCaches& caches, const MaskLayer& layer, const NegativeConversionRecipe& recipe,
                                          const ImageHandle& source, const std::optional<NegativeAutoAnalysis>& analysis,
                                          const ComponentMaskMap& componentMasks);
PreviewBitmap previewBitmap(const FloatImage& image, PreviewLayout layout = PreviewLayout::rgba);
ExportBitmap exportBitmap(const FloatImage& image);
// `count` RGBA pixels as previewBitmap and exportBitmap encode them, into 4 x count codes.
void encodePreviewPixels(const float* pixels, uint8_t* codes, int count);
// The same as encodePreviewPixels, laid out as PreviewLayout::bgraPremultiplied.
void encodePremultipliedBgraPixels(const float* pixels, uint8_t* codes, int count);
void encodeExportPixels(const float* pixels, uint16_t* codes, int count);
// The image reduced by Lanczos resampling so that its longer side is maxLongEdge (L' = round(L x
// maxLongEdge / L) on both sides); unchanged without a limit, for a limit below 1, or when it fits.
FloatImage limitLongEdgeLanczos(FloatImage image, std::optional<int> maxLongEdge);
// True when limitLongEdge reduces an image of that size.
bool reducesLongEdge(int width, int height, std::optional<int> maxLongEdge);
// The same reduction with the given filter (L' = round(L x maxLongEdge / L) on both sides).
FloatImage limitLongEdge(FloatImage image, std::optional<int> maxLongEdge, ResampleFilter filter);

}  // namespace ovelmere::editing
