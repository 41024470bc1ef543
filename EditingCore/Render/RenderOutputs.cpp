#include "EditingCore/Render/RenderOutputs.h"

#include <algorithm>
#include <cmath>

#include "EditingCore/Image/PixelBuffers.h"
#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Image/Resample.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Render/MaskLayerStage.h"
#include "EditingCore/Render/RenderPipeline.h"
#include "EditingCore/Stages/GeometryStage.h"

namespace ovelmere::editing {
namespace {

bool hasRangeComponent(const MaskLayer& layer)
{
    return std::any_of(layer.components.begin(), layer.components.end(),
                       [](const MaskComponent& c) { return c.kind == MaskKind::luminanceRange || c.kind == MaskKind::colorRange; });
}

FloatImage greyImage(const cv::Mat& mask)
{
    FloatImage image = FloatImage::uninitialized(mask.cols, mask.rows);
    parallelRows(mask.rows, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* m = mask.ptr<float>(y);
            float* p = image.row(y);
            for (int x = 0; x < mask.cols; ++x, p += 4) {
                p[0] = p[1] = p[2] = m[x];
                p[3] = 1;
            }
        }
    });
    return image;
}

// sRGB-encoded red, green and blue and linear alpha, clamped to 0..1 and rounded to the nearest
// code, rows on all cores.
template <typename Code>
void writeEncoded(const FloatImage& image, Code* out, float top)
{
    const int width = image.width();
    parallelRows(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* p = image.row(y);
            Code* o = out + static_cast<std::size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x, p += 4, o += 4) {
                for (int c = 0; c < 3; ++c)
                    o[c] = static_cast<Code>(clamp01(srgbEncodeFast(clamp01(p[c]))) * top + 0.5f);
                o[3] = static_cast<Code>(clamp01(p[3]) * top + 0.5f);
            }
        }
    });
}

}  // namespace

PreviewBitmap previewBitmap(const FloatImage& image)
{
    PreviewBitmap bitmap{image.width(), image.height(), std::vector<uint8_t>(image.pixelCount() * 4)};
    writeEncoded(image, bitmap.rgba.data(), 255.0f);
    return bitmap;
}

ExportBitmap exportBitmap(const FloatImage& image)
{
    ExportBitmap bitmap{image.width(), image.height(), std::vector<uint16_t>(image.pixelCount() * 4)};
    writeEncoded(image, bitmap.rgba.data(), 65535.0f);
    return bitmap;
}

FloatImage limitLongEdge(FloatImage image, std::optional<int> maxLongEdge, ResampleFilter filter)
{
    const int longest = std::max(image.width(), image.height());
    if (!maxLongEdge || *maxLongEdge < 1 || longest <= *maxLongEdge)
        return image;
    const double scale = static_cast<double>(*maxLongEdge) / longest;
    const int width = std::max(1, static_cast<int>(std::lround(image.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(image.height() * scale)));
    return resized(image, width, height, filter);
}

FloatImage limitLongEdgeLanczos(FloatImage image, std::optional<int> maxLongEdge)
{
    return limitLongEdge(std::move(image), maxLongEdge, ResampleFilter::lanczos);
}

EngineResult<FloatImage> maskPreviewImage(RenderCaches& caches, const MaskLayer& layer, const NegativeConversionRecipe& recipe,
                                          const ImageHandle& source, const std::optional<NegativeAutoAnalysis>& analysis,
                                          const ComponentMaskMap& componentMasks)
{
    if (!source || source->empty())
        return EngineError::renderFailed;
    std::optional<FloatImage> rangeSource;
    if (hasRangeComponent(layer)) {
        NegativeConversionRecipe plain = recipe;
        plain.rotationDegrees = 0;
        plain.cropRect.reset();
        plain.straightenDegrees = 0;
        plain.maskLayers.clear();
        EngineResult<FloatImage> rendered = buildRenderPipelineWithoutGeometry(caches, source, plain, analysis, {}, 1);
        if (!rendered.ok())
            return rendered;
        rangeSource = std::move(*rendered.value);
    }
    std::unordered_set<Uuid> brushes = brushComponentIDs(recipe);
    for (const MaskComponent& component : layer.components)
        if (component.kind == MaskKind::brush)
            brushes.insert(component.id);
    caches.pruneBrushRasters(brushes);
    const std::optional<cv::Mat> mask =
        combinedMask(caches, layer, MaskSources{*source, rangeSource ? *rangeSource : *source, componentMasks});
    FloatImage image = mask ? greyImage(*mask) : FloatImage(source->width(), source->height(), Rgba{0, 0, 0, 1});
    return geometry(std::move(image), recipe);
}

}  // namespace ovelmere::editing
