#include "EditingCore/Render/RenderOutputs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "EditingCore/Image/PixelBuffers.h"
#include "EditingCore/Image/PixelPlanes.h"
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

#if defined(__SSE2__)
    // Pixels 0 .. count as encodePixels codes them, eight at a time as planes of eight lanes (each
    // colour value as operator() takes it, alpha as encodePixels does); returns how many pixels it
    // did. A block with a colour value sent to the formula takes the scalar form.
    int encodeEightLanes(const float* p, uint8_t* o, int count) const;
#endif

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

#if defined(__SSE2__)
#pragma GCC push_options
#pragma GCC target("avx2")
int EightBitEncoder::encodeEightLanes(const float* p, uint8_t* o, int count) const
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
    const __m256i low = _mm256_set1_epi32(static_cast<int>(kLow)), exact = _mm256_set1_epi32(-1);
    const __m256i byte = _mm256_set1_epi32(0xFF), unit = _mm256_set1_epi32(1);
    const __m256i zeroCode = _mm256_set1_epi32(m_zero), oneCode = _mm256_set1_epi32(m_one);
    // The planes hold pixels 0, 2, 4, 6, 1, 3, 5, 7: output pixel j is lane order[j].
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const uint32_t* entries = m_entries.data();
    int sentToFormula = 0;
    // One channel's codes; lanes whose entry sends them to the formula are marked in sentToFormula.
    const auto codes = [&](__m256 v) {
        const __m256i bits = _mm256_castps_si256(v);
        const __m256 positive = _mm256_cmp_ps(v, zero, _CMP_GT_OQ);  // !(v > 0) takes the zero code, NaN too
        const __m256 atLeastOne = _mm256_cmp_ps(v, one, _CMP_GE_OQ);
        const __m256 inside = _mm256_andnot_ps(atLeastOne, positive);
        alignas(32) int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_and_si256(_mm256_srli_epi32(bits, kShift), _mm256_castps_si256(inside)));
        asm("" : "+m"(at));
        const __m256i entry = _mm256_setr_epi32(static_cast<int32_t>(entries[at[0]]), static_cast<int32_t>(entries[at[1]]),
                                                static_cast<int32_t>(entries[at[2]]), static_cast<int32_t>(entries[at[3]]),
                                                static_cast<int32_t>(entries[at[4]]), static_cast<int32_t>(entries[at[5]]),
                                                static_cast<int32_t>(entries[at[6]]), static_cast<int32_t>(entries[at[7]]));
        sentToFormula |= _mm256_movemask_ps(_mm256_and_ps(inside, _mm256_castsi256_ps(_mm256_cmpeq_epi32(entry, exact))));
        // (bits & kLow) >= entry >> 8 is !(entry >> 8 > bits & kLow); both lie below 2^16.
        const __m256i next = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_srli_epi32(entry, 8), _mm256_and_si256(bits, low)), unit);
        __m256 code = _mm256_castsi256_ps(_mm256_add_epi32(_mm256_and_si256(entry, byte), next));
        code = _mm256_blendv_ps(_mm256_castsi256_ps(zeroCode), code, inside);
        return _mm256_castps_si256(_mm256_blendv_ps(code, _mm256_castsi256_ps(oneCode), atLeastOne));
    };
    int x = 0;
    for (; x + 8 <= count; x += 8, p += 32, o += 32) {
        __m256 r = _mm256_loadu_ps(p), g = _mm256_loadu_ps(p + 8), b = _mm256_loadu_ps(p + 16), a = _mm256_loadu_ps(p + 24);
        const __m256 t0 = _mm256_unpacklo_ps(r, g), t1 = _mm256_unpacklo_ps(b, a), t2 = _mm256_unpackhi_ps(r, g), t3 = _mm256_unpackhi_ps(b, a);
        r = _mm256_shuffle_ps(t0, t1, 0x44);
        g = _mm256_shuffle_ps(t0, t1, 0xEE);
        b = _mm256_shuffle_ps(t2, t3, 0x44);
        a = _mm256_shuffle_ps(t2, t3, 0xEE);
        sentToFormula = 0;
        const __m256i red = codes(r), green = codes(g), blue = codes(b);
        if (sentToFormula != 0) {
            encodePixels(p, o, 8, 255.0f, *this);
            continue;
        }
        // Alpha: clamp01 (0 unless above 0, 1 above 1), then x 255 + 0.5, truncated.
        __m256 alpha = _mm256_and_ps(_mm256_cmp_ps(a, zero, _CMP_GT_OQ), a);
        alpha = _mm256_blendv_ps(alpha, one, _mm256_cmp_ps(alpha, one, _CMP_GT_OQ));
        const __m256i opacity = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(alpha, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
        const __m256i pixels = _mm256_or_si256(_mm256_or_si256(red, _mm256_slli_epi32(green, 8)),
                                               _mm256_or_si256(_mm256_slli_epi32(blue, 16), _mm256_slli_epi32(opacity, 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permutevar8x32_epi32(pixels, order));
    }
    return x;
}
#pragma GCC pop_options
#endif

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
    const EightBitEncoder& encoder = eightBitEncoder();
    int x = 0;
#if defined(__SSE2__)
    if (runsEightLanes())
        x = encoder.encodeEightLanes(pixels, codes, count);
#endif
    encodePixels(pixels + static_cast<std::ptrdiff_t>(x) * 4, codes + static_cast<std::ptrdiff_t>(x) * 4, count - x, 255.0f, encoder);
}

namespace {

void premultiplyToBgra(uint8_t* pixel)
{
    const unsigned alpha = pixel[3];
    const uint8_t red = pixel[0];
    pixel[0] = pixel[2];
    pixel[2] = red;
    if (alpha == 255)
        return;
    for (int c = 0; c < 3; ++c)
        pixel[c] = static_cast<uint8_t>((unsigned(pixel[c]) * alpha + 127) / 255);
}

#if defined(__SSE2__)
#pragma GCC push_options
#pragma GCC target("avx2")
// Eight opaque pixels at a time take a byte shuffle; a block with a translucent pixel takes the
// scalar form. Returns how many pixels it did.
int premultiplyToBgraEightLanes(uint8_t* codes, int count)
{
    const __m256i alphaBytes = _mm256_set1_epi32(static_cast<int>(0xFF000000U));
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,  //
                                          2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    int x = 0;
    for (; x + 8 <= count; x += 8, codes += 32) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes));
        const __m256i opaque = _mm256_cmpeq_epi32(_mm256_and_si256(pixels, alphaBytes), alphaBytes);
        if (_mm256_movemask_epi8(opaque) != -1) {
            for (int i = 0; i < 8; ++i)
                premultiplyToBgra(codes + 4 * i);
            continue;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes), _mm256_shuffle_epi8(pixels, swap));
    }
    return x;
}
#pragma GCC pop_options
#endif

}  // namespace

void encodePremultipliedBgraPixels(const float* pixels, uint8_t* codes, int count)
{
    encodePreviewPixels(pixels, codes, count);
    int x = 0;
#if defined(__SSE2__)
    if (runsEightLanes())
        x = premultiplyToBgraEightLanes(codes, count);
#endif
    for (; x < count; ++x)
        premultiplyToBgra(codes + static_cast<std::ptrdiff_t>(x) * 4);
}

void encodeExportPixels(const float* pixels, uint16_t* codes, int count)
{
    encodePixels(pixels, codes, count, 65535.0f, SixteenBitEncoder{});
}

PreviewBitmap previewBitmap(const FloatImage& image, PreviewLayout layout)
{
    PreviewBitmap bitmap{image.width(), image.height(), std::vector<uint8_t>(image.pixelCount() * 4), layout};
    if (layout == PreviewLayout::rgba) {
        writeEncoded(image, bitmap.rgba.data(), 255.0f, eightBitEncoder());
        return bitmap;
    }
    const int width = image.width();
    parallelRows(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            encodePremultipliedBgraPixels(image.row(y), bitmap.rgba.data() + static_cast<std::size_t>(y) * width * 4, width);
    });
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
