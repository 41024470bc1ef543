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

// encodedCode<uint8_t> through a table over the top bits of the float: 2^15 neighbouring floats
// share an entry (130 KB in all). Inside an entry the formula is one monotonic piece (the linear
// segment, or one interpolation segment of the fast encode, which spans 2^15 floats), so its codes
// are its first code up to some float and the next code from there: the entry holds that code and
// the low bits where the next begins (2^15: never). Where the entry spans more than two codes or
// straddles the switch to the linear segment, it holds a flag sending the value to the formula.
class EightBitEncoder {
public:
    EightBitEncoder()
        : m_entries(kEntries)
    {
        m_zero = encodedCode<uint8_t>(0, 255);
        m_one = encodedCode<uint8_t>(1, 255);
        for (uint32_t i = 0; i < kEntries; ++i) {
            const uint32_t base = i << kShift;
            const float first = fromBits(base), last = fromBits(base | kLow);
            const uint8_t a = encodedCode<uint8_t>(first, 255), b = encodedCode<uint8_t>(last, 255);
            const bool onePiece = last <= kLinearEnd || first > kLinearEnd;
            if (!onePiece || b > a + 1) {
                m_entries[i] = kExact;
                continue;
            }
            // The first low bits giving b (none when b is a).
            uint32_t lo = 0, hi = kLow + 1;
            if (a == b)
                lo = hi;
            while (lo < hi) {
                const uint32_t mid = (lo + hi) / 2;
                if (encodedCode<uint8_t>(fromBits(base | mid), 255) == b)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            m_entries[i] = a | (lo << 8);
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
        const uint32_t entry = m_entries[bits >> kShift];
        if (entry == kExact)
            return encodedCode<uint8_t>(linear, 255);
        return static_cast<uint8_t>((entry & 0xFFU) + ((bits & kLow) >= (entry >> 8) ? 1U : 0U));
    }

private:
    static constexpr int kShift = 15;
    static constexpr uint32_t kLow = (1U << kShift) - 1;
    static constexpr uint32_t kEntries = (0x3F800000U >> kShift) + 1;  // every positive float below 1
    static constexpr uint32_t kExact = 0xFFFFFFFFU;
    static constexpr float kLinearEnd = 0.0031308F;

    static float fromBits(uint32_t bits)
    {
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    std::vector<uint32_t> m_entries;
    uint8_t m_zero = 0, m_one = 255;
};

const EightBitEncoder& eightBitEncoder()
{
    static const EightBitEncoder encoder;
    return encoder;
}

// sRGB-encoded red, green and blue and linear alpha, clamped to 0..1 and rounded to the nearest code.
template <typename Code, typename Encode>
void encodePixels(const float* p, Code* o, int count, float top, const Encode& encode)
{
    for (int x = 0; x < count; ++x, p += 4, o += 4) {
        for (int c = 0; c < 3; ++c)
            o[c] = encode(p[c]);
        o[3] = static_cast<Code>(clamp01(p[3]) * top + 0.5f);
    }
}

// Clipped values (highlights at 1 and above, blacks at 0 and below) take their code without the
// encode's exact formula, which they would otherwise reach.
struct SixteenBitEncoder {
    uint16_t zero = encodedCode<uint16_t>(0, 65535.0f), one = encodedCode<uint16_t>(1, 65535.0f);

    uint16_t operator()(float v) const
    {
        if (!(v > 0))
            return zero;
        return v >= 1 ? one : encodedCode<uint16_t>(v, 65535.0f);
    }
};

// The image's rows encoded on all cores.
template <typename Code, typename Encode>
void writeEncoded(const FloatImage& image, Code* out, float top, const Encode& encode)
{
    const int width = image.width();
    parallelRows(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            encodePixels(image.row(y), out + static_cast<std::size_t>(y) * width * 4, width, top, encode);
    });
}

}  // namespace

void encodePreviewPixels(const float* pixels, uint8_t* codes, int count)
{
    encodePixels(pixels, codes, count, 255.0f, eightBitEncoder());
}

void encodeExportPixels(const float* pixels, uint16_t* codes, int count)
{
    encodePixels(pixels, codes, count, 65535.0f, SixteenBitEncoder{});
}

PreviewBitmap previewBitmap(const FloatImage& image)
{
    PreviewBitmap bitmap{image.width(), image.height(), std::vector<uint8_t>(image.pixelCount() * 4)};
    writeEncoded(image, bitmap.rgba.data(), 255.0f, eightBitEncoder());
    return bitmap;
}

ExportBitmap exportBitmap(const FloatImage& image)
{
    ExportBitmap bitmap{image.width(), image.height(), std::vector<uint16_t>(image.pixelCount() * 4)};
    writeEncoded(image, bitmap.rgba.data(), 65535.0f, SixteenBitEncoder{});
    return bitmap;
}

bool reducesLongEdge(int width, int height, std::optional<int> maxLongEdge)
{
    return maxLongEdge && *maxLongEdge >= 1 && std::max(width, height) > *maxLongEdge;
}

FloatImage limitLongEdge(FloatImage image, std::optional<int> maxLongEdge, ResampleFilter filter)
{
    if (!reducesLongEdge(image.width(), image.height(), maxLongEdge))
        return image;
    const int longest = std::max(image.width(), image.height());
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
