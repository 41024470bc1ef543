#include "EditingCore/Render/RenderOutputs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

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

// The code of one linear value: sRGB-encoded, clamped to 0..1 and rounded to the nearest code.
template <typename Code>
Code encodedCode(float linear, float top)
{
    return static_cast<Code>(clamp01(srgbEncodeFast(clamp01(linear))) * top + 0.5f);
}

// encodedCode<uint8_t> through a table over the top bits of the float: 2^14 neighbouring floats
// share an entry, which holds their common code or, where a code boundary falls inside (or the
// entry straddles the switch to the linear segment), a flag sending the value to the formula.
// Inside an entry the formula is one monotonic piece (the linear segment, or one interpolation
// segment of the fast encode), so equal codes at both ends mean the same code throughout.
class EightBitEncoder {
public:
    EightBitEncoder()
        : m_entries(kEntries)
    {
        m_zero = encodedCode<uint8_t>(0, 255);
        m_one = encodedCode<uint8_t>(1, 255);
        for (uint32_t i = 0; i < kEntries; ++i) {
            const float first = fromBits(i << kShift), last = fromBits((i << kShift) | ((1U << kShift) - 1));
            const uint8_t a = encodedCode<uint8_t>(first, 255), b = encodedCode<uint8_t>(last, 255);
            const bool onePiece = last <= kLinearEnd || first > kLinearEnd;
            m_entries[i] = a == b && onePiece ? a : kExact;
        }
    }

    uint8_t operator()(float linear) const
    {
        if (!(linear > 0))
            return m_zero;
        if (linear >= 1)
            return m_one;
        uint32_t bits = 0;
        std::memcpy(&bits, &linear, sizeof bits);
        const uint16_t entry = m_entries[bits >> kShift];
        return entry == kExact ? encodedCode<uint8_t>(linear, 255) : static_cast<uint8_t>(entry);
    }

private:
    static constexpr int kShift = 14;
    static constexpr uint32_t kEntries = (0x3F800000U >> kShift) + 1;  // every positive float below 1
    static constexpr uint16_t kExact = 0x100;
    static constexpr float kLinearEnd = 0.0031308F;

    static float fromBits(uint32_t bits)
    {
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    std::vector<uint16_t> m_entries;
    uint8_t m_zero = 0, m_one = 255;
};

const EightBitEncoder& eightBitEncoder()
{
    static const EightBitEncoder encoder;
    return encoder;
}

// sRGB-encoded red, green and blue and linear alpha, clamped to 0..1 and rounded to the nearest
// code, rows on all cores.
template <typename Code, typename Encode>
void writeEncoded(const FloatImage& image, Code* out, float top, const Encode& encode)
{
    const int width = image.width();
    parallelRows(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* p = image.row(y);
            Code* o = out + static_cast<std::size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x, p += 4, o += 4) {
                for (int c = 0; c < 3; ++c)
                    o[c] = encode(p[c]);
                o[3] = static_cast<Code>(clamp01(p[3]) * top + 0.5f);
            }
        }
    });
}

}  // namespace

PreviewBitmap previewBitmap(const FloatImage& image)
{
    PreviewBitmap bitmap{image.width(), image.height(), std::vector<uint8_t>(image.pixelCount() * 4)};
    const EightBitEncoder& encode = eightBitEncoder();
    writeEncoded(image, bitmap.rgba.data(), 255.0f, encode);
    return bitmap;
}

ExportBitmap exportBitmap(const FloatImage& image)
{
    ExportBitmap bitmap{image.width(), image.height(), std::vector<uint16_t>(image.pixelCount() * 4)};
    // Clipped values (highlights at 1 and above, blacks at 0 and below) take their code without the
    // encode's exact formula, which they would otherwise reach.
    const uint16_t zero = encodedCode<uint16_t>(0, 65535.0f), one = encodedCode<uint16_t>(1, 65535.0f);
    writeEncoded(image, bitmap.rgba.data(), 65535.0f, [zero, one](float v) {
        if (!(v > 0))
            return zero;
        return v >= 1 ? one : encodedCode<uint16_t>(v, 65535.0f);
    });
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
