/*
 * Builds tone and colour adjustments and runs them on RGBA float images. A builder ending in
 * Pixels turns slider values into a PixelStage, a function over a row of pixels, or nullopt when
 * there is nothing to apply; the matching Stage function runs it through applied and
 * applyPixelStages, which spreads the rows over threads. Costly set-up such as curves and matrices
 * happens once in the builder, so the row functions just read what they captured. Presence
 * differs: it needs blurs of the whole image and has no row function. The contrast tables are
 * cached between calls under a mutex.
 */
#include "EditingCore/Render/GlobalToneStages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "EditingCore/ConversionModels/PresenceSemantics.h"
#include "EditingCore/Image/Blur.h"
#include "EditingCore/Image/PairedCurves.h"
#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Image/PixelPlanes.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Stages/DetailStages.h"
#include "EditingCore/Stages/StageToolkit.h"

namespace ovelmere::editing {
namespace {

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The last few contrast tables by factor: a render applies the same contrast globally and in
// layers, and the editor renders the same values again while other sliders move.
std::shared_ptr<const std::vector<float>> contrastTable(double factor, const std::function<std::vector<float>()>& build)
{
    // The mutex guards the deque alone, not the build between the two locks. Two threads that miss
    // on the same factor both build and both append, which costs time and a slot but gives equal
    // tables.
    static std::mutex mutex;
    static std::deque<std::pair<double, std::shared_ptr<const std::vector<float>>>> tables;
    // A table of 2 x 16384 floats takes 128 KiB, so eight hold 1 MiB. A stage that still uses a
    // dropped table keeps it alive through its own shared_ptr.
    constexpr std::size_t kKept = 8;
    {
        const std::lock_guard lock(mutex);
        for (const auto& [kept, table] : tables)
            if (kept == factor)
                return table;
    }
    auto table = std::make_shared<const std::vector<float>>(build());
    const std::lock_guard lock(mutex);
    tables.emplace_back(factor, table);
    if (tables.size() > kKept)
        tables.pop_front();
    return table;
}

// The contrast table's entries over 0..kDomain.
constexpr int kEntries = 16384;
// Entries lie 4 / 16384 = 1 / 4096 apart, so white at 1 sits at position 4096 and the rest of the
// table serves values brighter than white.
constexpr float kDomain = 4;

#if defined(__SSE2__)
// y + (c - y) x factor on each plane, y the Rec. 709 luma kr r + kg g + kb b.
void saturatePlanes(__m128& r, __m128& g, __m128& b, __m128 factor)
{
    const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(static_cast<float>(kLumaRed)), r),
                                           _mm_mul_ps(_mm_set1_ps(static_cast<float>(kLumaGreen)), g)),
                                _mm_mul_ps(_mm_set1_ps(static_cast<float>(kLumaBlue)), b));
    // y was taken from all three planes beforehand, so replacing r here cannot disturb g and b. A
    // grey pixel has differences of about 0 and so keeps its value.
    r = _mm_add_ps(y, _mm_mul_ps(_mm_sub_ps(r, y), factor));
    g = _mm_add_ps(y, _mm_mul_ps(_mm_sub_ps(g, y), factor));
    b = _mm_add_ps(y, _mm_mul_ps(_mm_sub_ps(b, y), factor));
}

#pragma GCC push_options
#pragma GCC target("avx2")

// saturatePlanes on eight lanes.
[[gnu::always_inline]] inline void saturatePlanes8(__m256& r, __m256& g, __m256& b, __m256 factor)
{
    // The sum is grouped as in the four-lane and scalar forms; another grouping could round
    // differently, and a pixel's result would then depend on its place in the row.
    const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(static_cast<float>(kLumaRed)), r),
                                                 _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(kLumaGreen)), g)),
                                   _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(kLumaBlue)), b));
    r = _mm256_add_ps(y, _mm256_mul_ps(_mm256_sub_ps(r, y), factor));
    g = _mm256_add_ps(y, _mm256_mul_ps(_mm256_sub_ps(g, y), factor));
    b = _mm256_add_ps(y, _mm256_mul_ps(_mm256_sub_ps(b, y), factor));
}

int saturateInPlanesOfEight(float* p, int count, float s)
{
    const __m256 factor = _mm256_set1_ps(s);
    return inPlanesOfEight(p, count, [&](__m256& r, __m256& g, __m256& b) { saturatePlanes8(r, g, b, factor); });
}

// The vibrance's planes of four below on eight lanes.
int vibranceInPlanesOfEight(float* p, int count, float amount)
{
    const __m256 one = _mm256_set1_ps(1), zero = _mm256_setzero_ps(), tiny = _mm256_set1_ps(1e-6f), amounts = _mm256_set1_ps(amount);
    return inPlanesOfEight(p, count, [&](__m256& r, __m256& g, __m256& b) {
        const __m256 mx = _mm256_max_ps(b, _mm256_max_ps(g, r));
        const __m256 mn = _mm256_min_ps(b, _mm256_min_ps(g, r));
        // Where mx is 0 this divides by zero; the comparison with tiny below clears such lanes
        // afterwards, so no branch is needed.
        const __m256 ratio = _mm256_div_ps(_mm256_sub_ps(mx, mn), mx);
        const __m256 over = _mm256_cmp_ps(one, ratio, _CMP_LT_OQ);
        // Masks choose per lane: 1 where the ratio exceeds 1, else the ratio; the next line clears
        // lanes below 0. The ratio passes 1 when the smallest channel is negative: (0.5, 0.2,
        // -0.1) gives 0.6 / 0.5 = 1.2, clamped to 1, and the factor for that pixel is then 1.
        __m256 clamped = _mm256_or_ps(_mm256_and_ps(over, one), _mm256_andnot_ps(over, ratio));
        clamped = _mm256_andnot_ps(_mm256_cmp_ps(ratio, zero, _CMP_LT_OQ), clamped);
        const __m256 saturation = _mm256_and_ps(_mm256_cmp_ps(mx, tiny, _CMP_GT_OQ), clamped);
        saturatePlanes8(r, g, b, _mm256_max_ps(_mm256_add_ps(one, _mm256_mul_ps(amounts, _mm256_sub_ps(one, saturation))), zero));
    });
}

// The contrast's planes of four below on eight lanes; a value outside the table's domain takes
// `contrasted` (the scalar form).
template <typename Contrasted>
int contrastSaturationInPlanesOfEight(const float* entries, float s, float* p, int count, const Contrasted& contrasted)
{
    const auto plane = [entries](__m256 v) {
        __m256i at;
        const __m256 t = splitTablePosition8(_mm256_mul_ps(v, _mm256_set1_ps(kEntries / kDomain)), kEntries - 1, at);
        __m256 base, step;
        loadPairs8(entries, at, base, step);
        return _mm256_add_ps(base, _mm256_mul_ps(step, t));
    };
    const __m256 zero = _mm256_setzero_ps(), domain = _mm256_set1_ps(kDomain), saturation = _mm256_set1_ps(s);
    // The comparisons are ordered, so NaN counts as outside and goes to the scalar form, like
    // negative values and values above 4.
    const auto inDomain = [&](__m256 v) { return _mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_GE_OQ), _mm256_cmp_ps(v, domain, _CMP_LE_OQ)); };
    // Lanes outside the domain read entry 0 and are then replaced by the scalar form's values.
    const auto contrastPlane = [&](__m256 v) {
        const __m256 inside = inDomain(v);
        const int lanesInside = _mm256_movemask_ps(inside);
        if (lanesInside == 0xFF)
            return plane(v);
        alignas(32) float values[8], lanes[8];
        _mm256_store_ps(values, v);
        // The mask turns outside lanes into +0 before the table is read; unmasked, a value of 5
        // would ask for position 20480, past the last pair.
        _mm256_store_ps(lanes, plane(_mm256_and_ps(inside, v)));
        for (int k = 0; k < 8; ++k)
            if ((lanesInside >> k & 1) == 0)
                lanes[k] = contrasted(values[k]);
        return _mm256_load_ps(lanes);
    };
    return inPlanesOfEight(p, count, [&](__m256& r, __m256& g, __m256& b) {
        r = contrastPlane(r);
        g = contrastPlane(g);
        b = contrastPlane(b);
        saturatePlanes8(r, g, b, saturation);
    });
}

// The exposure's gains on two pixels a register; returns how many pixels it did.
int exposureEightLanes(float* p, int count, float gain)
{
    const __m256 gains = _mm256_setr_ps(gain, gain, gain, 1, gain, gain, gain, 1);
    int x = 0;
    // An odd count leaves its last pixel to the four-lane loop in exposurePixels.
    for (; x + 2 <= count; x += 2, p += 8)
        _mm256_storeu_ps(p, _mm256_mul_ps(_mm256_loadu_ps(p), gains));
    return x;
}

#pragma GCC pop_options
#endif

// Saturation about the Rec. 709 luma by factor s: y + (c - y) x s.
void saturatePixels(float* p, int count, float s)
{
    const auto kr = static_cast<float>(kLumaRed), kg = static_cast<float>(kLumaGreen), kb = static_cast<float>(kLumaBlue);
    int x = 0;
#if defined(__SSE2__)
    if (runsEightLanes())
        x = saturateInPlanesOfEight(p, count, s);
    const __m128 factor = _mm_set1_ps(s);
    // Starts where the eight-lane pass stopped, and x becomes the sum of both. p still points to
    // the start of the row here, so it moves by the full x once afterwards.
    x += inPlanesOfFour(p + static_cast<std::ptrdiff_t>(x) * 4, count - x, [&](__m128& r, __m128& g, __m128& b) { saturatePlanes(r, g, b, factor); });
    p += static_cast<std::ptrdiff_t>(x) * 4;
#endif
    for (; x < count; ++x, p += 4) {
        const float y = kr * p[0] + kg * p[1] + kb * p[2];
        p[0] = y + (p[0] - y) * s;
        p[1] = y + (p[1] - y) * s;
        p[2] = y + (p[2] - y) * s;
    }
}

FloatImage applied(FloatImage image, const std::optional<PixelStage>& stage)
{
    if (stage)
        applyPixelStages(image, {*stage});
    return image;
}

// With column vectors the product applies b first and then a, so the chains below read from right
// to left. out must start at zero because the loop adds to it.
Matrix3 multiply(const Matrix3& a, const Matrix3& b)
{
    Matrix3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                out[i][j] += a[i][k] * b[k][j];
    return out;
}

std::array<double, 3> times(const Matrix3& m, const std::array<double, 3>& v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Adjugate over determinant. The matrix must be invertible, which holds for the two constants it
// is used on; a determinant of 0 would give infinite or NaN entries.
Matrix3 inverse(const Matrix3& m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix3 out{};
    out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return out;
}

constexpr Matrix3 kLinearSrgbToXyz{{{0.4124564, 0.3575761, 0.1804375}, {0.2126729, 0.7151522, 0.0721750}, {0.0193339, 0.1191920, 0.9503041}}};
constexpr Matrix3 kBradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};

// Chromaticity of a Planckian white (cubic fit, 1667...25000 K) shifted across the locus by the
// tint (green positive) in CIE 1960 uv, as XYZ with Y = 1.
std::array<double, 3> whiteXYZ(double kelvin, double tint)
{
    const double t = std::clamp(kelvin, 1667.0, 25000.0);
    const double t2 = t * t, t3 = t2 * t;
    const double x = t <= 4000 ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                               : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    double y = 0;
    if (t <= 2222)
        y = -1.1063814 * x * x * x - 1.34811020 * x * x + 2.18555832 * x - 0.20219683;
    else if (t <= 4000)
        y = -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867;
    else
        y = 3.0817580 * x * x * x - 5.87338670 * x * x + 3.75112997 * x - 0.37001483;
    // From xy to uv, where the tint moves v, and back to xy through e. A tint of 150 raises v by
    // 150 x 0.0002 = 0.03 and leaves u as it is.
    const double d = -2 * x + 12 * y + 3;
    const double u = 4 * x / d;
    const double v = 6 * y / d + std::clamp(tint, -300.0, 300.0) * 0.0002;
    const double e = 2 * u - 8 * v + 4;
    const double xs = 3 * u / e, ys = 2 * v / e;
    return {xs / ys, 1.0, (1 - xs - ys) / ys};
}

}  // namespace

// Runs all stages on a row before it turns to the next, which equals running them image by image
// because a stage is given one row at a time. Rows run on several threads at once, so a stage must
// not change captured state.
void applyPixelStages(FloatImage& image, const std::vector<PixelStage>& stages)
{
    if (stages.empty())
        return;
    const int width = image.width();
    parallelRows(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            for (const PixelStage& stage : stages)
                stage(image.row(y), width);
    });
}

// Maps blackPoint to 0 and whitePoint to 1: points of 0.1 and 0.9 give s = 1 / 0.8 = 1.25 and b =
// -0.125, so 0.1 becomes 0 and 0.9 becomes 1.
ColorMatrix levelsMatrix(double blackPoint, double whitePoint)
{
    double span = whitePoint - blackPoint;
    // Equal points would divide by zero and crossed ones would invert the image. The negated test
    // also replaces a NaN span, and the slope is at most 100.
    if (!(span > 0.01))
        span = 0.01;
    const auto s = static_cast<float>(1 / span);
    const auto b = static_cast<float>(-blackPoint / span);
    ColorMatrix matrix;
    matrix.red = {s, 0, 0, 0};
    matrix.green = {0, s, 0, 0};
    matrix.blue = {0, 0, s, 0};
    matrix.bias = {b, b, b, 0};
    return matrix;
}

std::optional<PixelStage> levelsPixels(double blackPoint, double whitePoint)
{
    if (blackPoint == 0 && whitePoint == 1)
        return std::nullopt;
    const ColorMatrix m = levelsMatrix(blackPoint, whitePoint);
    const float s = m.red[0], b = m.bias[0];
    return PixelStage([s, b](float* p, int count) {
        for (int x = 0; x < count; ++x, p += 4) {
            for (int c = 0; c < 3; ++c)
                p[c] = clamp01(p[c] * s + b);
            p[3] = clamp01(p[3]);
        }
    });
}

FloatImage levelsStage(FloatImage image, double blackPoint, double whitePoint)
{
    return applied(std::move(image), levelsPixels(blackPoint, whitePoint));
}

std::optional<PixelStage> midpointPixels(double midpoint)
{
    if (midpoint == 1)
        return std::nullopt;
    // A midpoint of 2 gives the power 0.5, which lifts 0.25 to 0.5; 0 and 1 stay fixed at any
    // positive midpoint.
    const auto power = static_cast<float>(1 / midpoint);
    return PixelStage([power](float* p, int count) {
        // Negative values are mirrored, so -0.25 becomes -0.5 at the power 0.5; std::pow of a
        // negative base with a fractional exponent would give NaN.
        for (int x = 0; x < count; ++x, p += 4)
            for (int c = 0; c < 3; ++c)
                p[c] = p[c] >= 0 ? std::pow(p[c], power) : -std::pow(-p[c], power);
    });
}

FloatImage midpointStage(FloatImage image, double midpoint)
{
    return applied(std::move(image), midpointPixels(midpoint));
}

std::optional<PixelStage> exposurePixels(double ev)
{
    if (ev == 0)
        return std::nullopt;
    // An ev of 1 gives the gain 2, an ev of -2 gives 0.25. No clamp follows, so values above 1
    // survive for later stages.
    const auto gain = static_cast<float>(std::exp2(ev));
    return PixelStage([gain](float* p, int count) {
#if defined(__SSE2__)
        int x = 0;
        if (runsEightLanes()) {
            x = exposureEightLanes(p, count, gain);
            p += static_cast<std::ptrdiff_t>(x) * 4;
        }
        const __m128 gains = _mm_setr_ps(gain, gain, gain, 1);  // alpha times 1 is alpha, NaN and -0 included
        for (; x < count; ++x, p += 4)
            _mm_storeu_ps(p, _mm_mul_ps(_mm_loadu_ps(p), gains));
#else
        for (int x = 0; x < count; ++x, p += 4) {
            p[0] *= gain;
            p[1] *= gain;
            p[2] *= gain;
        }
#endif
    });
}

FloatImage exposureStage(FloatImage image, double ev)
{
    return applied(std::move(image), exposurePixels(ev));
}

// Shifts values in sRGB encoding, where the regions are centred, and returns to linear. A slider
// at 100 adds at most 0.12: with shadows alone at 100, encoded 0.05 has weight 1 and becomes 0.17,
// while 0.175 is halfway out, has weight 0.5 and becomes 0.235.
CurveTable toneRegionCurve(double shadows, double darks, double lights, double highlights, double highlightCentre,
                           double highlightHalfWidth)
{
    const auto weight = [](double d) { return d < 1 ? (1 + std::cos(std::numbers::pi * d)) / 2 : 0.0; };
    return StageToolkit::buildGreyCurveTable([=](double x) {
        const double e = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
        // The factor 4 gives these three regions a half width of 0.25, so neighbours overlap and
        // their shifts add up: darks fade out at 0.53, lights begin at 0.47. The highlights bring
        // their own centre and half width, and that half width must not be 0.
        const double moved = e + weight(4 * std::abs(e - 0.05)) * (shadows / 100 * 0.12) +
                             weight(4 * std::abs(e - 0.28)) * (darks / 100 * 0.12) +
                             weight(4 * std::abs(e - 0.72)) * (lights / 100 * 0.12) +
                             weight(std::abs(e - highlightCentre) / highlightHalfWidth) * (highlights / 100 * 0.12);
        // The negated test also sends NaN to 0 instead of letting it into the table.
        if (!(moved > 0))
            return 0.0;
        if (moved > 1)
            return 1.0;
        return moved <= 0.04045 ? moved / 12.92 : std::pow((moved + 0.055) / 1.055, 2.4);
    });
}

std::optional<PixelStage> toneRegionPixels(double shadows, double darks, double lights, double highlights, double highlightCentre,
                                           double highlightHalfWidth)
{
    if (shadows == 0 && darks == 0 && lights == 0 && highlights == 0)
        return std::nullopt;
    // Held by shared_ptr, so copies of the stage and all threads read the same constant curves and
    // none are rebuilt for a row.
    auto curves = std::make_shared<const PairedCurves>(
        pairedCurves(toneRegionCurve(shadows, darks, lights, highlights, highlightCentre, highlightHalfWidth)));
    return PixelStage([curves](float* p, int count) { applyCurvesToPixels(*curves, p, count); });
}

FloatImage toneRegionStage(FloatImage image, double shadows, double darks, double lights, double highlights,
                           double highlightCentre, double highlightHalfWidth)
{
    return applied(std::move(image), toneRegionPixels(shadows, darks, lights, highlights, highlightCentre, highlightHalfWidth));
}

std::optional<PixelStage> vibrancePixels(double vibrance)
{
    if (vibrance == 0)
        return std::nullopt;
    const auto amount = static_cast<float>(vibrance / 100);
    return PixelStage([amount](float* p, int count) {
        int x = 0;
#if defined(__SSE2__)
        // std::max(a, b) is _mm_max_ps(b, a) and std::min(a, b) is _mm_min_ps(b, a), NaN and signed
        // zeros included.
        const __m128 one = _mm_set1_ps(1), zero = _mm_setzero_ps(), tiny = _mm_set1_ps(1e-6f), amounts = _mm_set1_ps(amount);
        if (runsEightLanes())
            x = vibranceInPlanesOfEight(p, count, amount);
        x += inPlanesOfFour(p + static_cast<std::ptrdiff_t>(x) * 4, count - x, [&](__m128& r, __m128& g, __m128& b) {
            const __m128 mx = _mm_max_ps(b, _mm_max_ps(g, r));
            const __m128 mn = _mm_min_ps(b, _mm_min_ps(g, r));
            // clamp(v, 0, 1) is v < 0 ? 0 : (1 < v ? 1 : v); a NaN ratio stays NaN, as in the scalar form.
            const __m128 ratio = _mm_div_ps(_mm_sub_ps(mx, mn), mx);
            __m128 clamped = _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(one, ratio), one), _mm_andnot_ps(_mm_cmplt_ps(one, ratio), ratio));
            clamped = _mm_andnot_ps(_mm_cmplt_ps(ratio, zero), clamped);
            const __m128 saturation = _mm_and_ps(_mm_cmpgt_ps(mx, tiny), clamped);
            saturatePlanes(r, g, b, _mm_max_ps(_mm_add_ps(one, _mm_mul_ps(amounts, _mm_sub_ps(one, saturation))), zero));
        });
        p += static_cast<std::ptrdiff_t>(x) * 4;
#endif
        for (; x < count; ++x, p += 4) {
            const float mx = std::max({p[0], p[1], p[2]});
            const float mn = std::min({p[0], p[1], p[2]});
            const float saturation = mx > 1e-6f ? std::clamp((mx - mn) / mx, 0.0f, 1.0f) : 0.0f;
            // Weakly coloured pixels change most: at vibrance 50, (0.8, 0.4, 0.4) has saturation
            // 0.5 and gets 1 + 0.5 x 0.5 = 1.25, a fully saturated pixel gets 1. The floor of 0
            // keeps a vibrance below -100 from turning hues into their opposites.
            saturatePixels(p, 1, std::max(0.0f, 1 + amount * (1 - saturation)));
        }
    });
}

FloatImage vibranceStage(FloatImage image, double vibrance)
{
    return applied(std::move(image), vibrancePixels(vibrance));
}

// A slider of 100 gives 1.5 and -100 gives 0.5, so within that range the factor stays positive and
// the curve keeps rising.
double contrastFactor(double contrast)
{
    return 1 + contrast / 200;
}

// -100 gives 0, which leaves pure luma. Lower values end at 0 as well, and so does NaN, for which
// s > 0 is false.
double saturationFactor(double saturation)
{
    const double s = 1 + saturation / 100;
    return s > 0 ? s : 0;
}

std::optional<PixelStage> contrastSaturationPixels(double contrast, double saturation)
{
    if (contrast == 0 && saturation == 0)
        return std::nullopt;
    const double k = contrastFactor(contrast);
    const auto s = static_cast<float>(saturationFactor(saturation));
    const bool contrasts = contrast != 0;
    // Contrast about encoded mid grey as a table over 0..4 (linear between entries); values outside
    // take the formula itself.
    const auto exact = [k](double v) { return srgbDecode((srgbEncode(v) - 0.5) * k + 0.5); };
    std::shared_ptr<const std::vector<float>> table = std::make_shared<const std::vector<float>>();
    // The entries depend on k alone, so k is a complete cache key, and stages with different
    // saturations can share one table.
    if (contrasts)
        table = contrastTable(k, [&] {
            // Two pows an entry: built on all cores, and kept for the next render at this contrast.
            std::vector<float> entries(kEntries + 1);
            // There is one entry more than there are pairs, because the last pair needs the value
            // at 4 for its step.
            parallelRows(kEntries + 1, [&](int begin, int end) {
                for (int i = begin; i < end; ++i)
                    entries[static_cast<std::size_t>(i)] = static_cast<float>(exact(static_cast<double>(i) * kDomain / kEntries));
            });
            // Stored as (entry, step to the next) pairs: one load serves an interpolation.
            std::vector<float> pairs(2 * kEntries);
            for (std::size_t i = 0; i < kEntries; ++i) {
                pairs[2 * i] = entries[i];
                pairs[2 * i + 1] = entries[i + 1] - entries[i];
            }
            return pairs;
        });
    if (!contrasts)
        return PixelStage([s](float* p, int count) { saturatePixels(p, count, s); });
    return PixelStage([table, exact, s](float* p, int count) {
        const float* entries = table->data();
        const auto contrasted = [&](float v) {
            if (v >= 0 && v <= kDomain) {
                const float position = v * (kEntries / kDomain);
                // v = 4 gives position 16384, one past the last pair; capping i at 16383 leaves t
                // = 1, and the interpolation lands on the final entry.
                const int i = std::min(static_cast<int>(position), kEntries - 1);
                const float t = position - static_cast<float>(i);
                const float* pair = entries + 2 * i;
                return pair[0] + pair[1] * t;
            }
            return static_cast<float>(exact(v));
        };
        // Channels are read into locals and written once, so the stores cannot make the compiler
        // reload the table for each channel.
        float* q = p;
        int x = 0;
#if defined(__SSE2__)
        // Four pixels at a time as planes: where every value lies in the table's domain, the
        // scalar form's operations in its order, the table read lane by lane; a block with any
        // value outside takes the scalar form value by value. The saturation follows in the same
        // pass: each pixel's floats are those of the contrast over the whole row and then the
        // saturation.
        const auto plane = [entries](__m128 v) {
            std::int32_t at[4];
            const __m128 t = splitTablePosition(_mm_mul_ps(v, _mm_set1_ps(kEntries / kDomain)), kEntries - 1, at);
            const float* e0 = entries + 2 * at[0];
            const float* e1 = entries + 2 * at[1];
            const float* e2 = entries + 2 * at[2];
            const float* e3 = entries + 2 * at[3];
            const __m128 base = _mm_setr_ps(e0[0], e1[0], e2[0], e3[0]);
            const __m128 step = _mm_setr_ps(e0[1], e1[1], e2[1], e3[1]);
            return _mm_add_ps(base, _mm_mul_ps(step, t));
        };
        const __m128 zero = _mm_setzero_ps(), domain = _mm_set1_ps(kDomain), saturation = _mm_set1_ps(s);
        const auto inDomain = [&](__m128 v) { return _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmple_ps(v, domain)); };
        const auto oneByOne = [&](__m128 v) {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, v);
            return _mm_setr_ps(contrasted(lanes[0]), contrasted(lanes[1]), contrasted(lanes[2]), contrasted(lanes[3]));
        };
        if (runsEightLanes())
            x = contrastSaturationInPlanesOfEight(entries, s, q, count, contrasted);
        x += inPlanesOfFour(q + static_cast<std::ptrdiff_t>(x) * 4, count - x, [&](__m128& r, __m128& g, __m128& b) {
            // One test covers all twelve values, so a single channel above 4 sends the whole block
            // through contrasted. That costs time, not accuracy, since contrasted reads the table
            // for the values inside.
            if (_mm_movemask_ps(_mm_and_ps(inDomain(r), _mm_and_ps(inDomain(g), inDomain(b)))) == 0xF) {
                r = plane(r);
                g = plane(g);
                b = plane(b);
            } else {
                r = oneByOne(r);
                g = oneByOne(g);
                b = oneByOne(b);
            }
            saturatePlanes(r, g, b, saturation);
        });
        q += static_cast<std::ptrdiff_t>(x) * 4;
#endif
        // Marks the first pixel the plane passes did not reach. Those in front are saturated
        // already, and starting earlier would apply s to them twice.
        float* const tail = q;
        for (; x < count; ++x, q += 4) {
            const float r = contrasted(q[0]), g = contrasted(q[1]), b = contrasted(q[2]);
            q[0] = r;
            q[1] = g;
            q[2] = b;
        }
        saturatePixels(tail, static_cast<int>((q - tail) / 4), s);
    });
}

FloatImage contrastSaturationStage(FloatImage image, double contrast, double saturation)
{
    return applied(std::move(image), contrastSaturationPixels(contrast, saturation));
}

// Returns the linear sRGB matrix that moves a 6500 K white to the chosen one. Temperature 100 aims
// at 6500 - 2500 = 4000 K, a warmer white; tint 100 becomes -150 and lowers v by 0.03, towards
// magenta.
std::optional<Matrix3> temperatureTintMatrix(double temperature, double tint)
{
    if (!std::isfinite(temperature) || !std::isfinite(tint))
        return std::nullopt;
    // The source white comes from whiteXYZ too, so at 0 and 0 both whites are equal and the gains
    // are 1. Both have Y = 1, so the source white changes colour but not luminance.
    const auto source = times(kBradford, whiteXYZ(6500, 0));
    const auto target = times(kBradford, whiteXYZ(6500 - 25 * temperature, -1.5 * tint));
    Matrix3 gains{};
    for (int i = 0; i < 3; ++i)
        gains[i][i] = target[i] / source[i];
    // From the right: XYZ to Bradford responses, the gains, and back to XYZ. The next line wraps
    // this in linear sRGB the same way, so a pixel needs a single matrix.
    const Matrix3 xyz = multiply(inverse(kBradford), multiply(gains, kBradford));
    const Matrix3 rgb = multiply(inverse(kLinearSrgbToXyz), multiply(xyz, kLinearSrgbToXyz));
    for (const auto& row : rgb)
        for (double v : row)
            if (!std::isfinite(v))
                return std::nullopt;
    return rgb;
}

std::optional<PixelStage> temperatureTintPixels(double temperature, double tint)
{
    if (temperature == 0 && tint == 0)
        return std::nullopt;
    // A refused matrix gives no stage, so the image passes unchanged, while
    // whiteBalanceTransformed reports the same case as nullopt.
    const auto m = temperatureTintMatrix(temperature, tint);
    if (!m)
        return std::nullopt;
    ColorMatrix matrix;
    matrix.red = {static_cast<float>((*m)[0][0]), static_cast<float>((*m)[0][1]), static_cast<float>((*m)[0][2]), 0};
    matrix.green = {static_cast<float>((*m)[1][0]), static_cast<float>((*m)[1][1]), static_cast<float>((*m)[1][2]), 0};
    matrix.blue = {static_cast<float>((*m)[2][0]), static_cast<float>((*m)[2][1]), static_cast<float>((*m)[2][2]), 0};
    return PixelStage([matrix](float* p, int count) { applyColorMatrixToPixels(matrix, p, count); });
}

FloatImage temperatureTintStage(FloatImage image, double temperature, double tint)
{
    return applied(std::move(image), temperatureTintPixels(temperature, tint));
}

std::optional<std::array<double, 3>> whiteBalanceTransformed(double red, double green, double blue, double temperature, double tint)
{
    // This test comes before the neutral shortcut, so a NaN colour is refused even at temperature
    // 0 and tint 0.
    if (!std::isfinite(red) || !std::isfinite(green) || !std::isfinite(blue) || !std::isfinite(temperature) || !std::isfinite(tint))
        return std::nullopt;
    if (temperature == 0 && tint == 0)
        return std::array<double, 3>{red, green, blue};
    const auto m = temperatureTintMatrix(temperature, tint);
    if (!m)
        return std::nullopt;
    // The image stage runs in single precision; so does the colour, so both agree to the bit.
    const auto r = static_cast<float>(red), g = static_cast<float>(green), b = static_cast<float>(blue);
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>((*m)[i][0]) * r + static_cast<float>((*m)[i][1]) * g + static_cast<float>((*m)[i][2]) * b;
    // Large finite input can still overflow single precision, hence the test on the result.
    for (double v : out)
        if (!std::isfinite(v))
            return std::nullopt;
    return out;
}

std::optional<PixelStage> colorBalancePixels(double redBalance, double greenBalance, double blueBalance)
{
    if (redBalance == 0 && greenBalance == 0 && blueBalance == 0)
        return std::nullopt;
    // A diagonal matrix, so the channels do not mix: a balance of 100 gives the gain 1.5, -100
    // gives 0.5.
    ColorMatrix matrix;
    matrix.red = {static_cast<float>(1 + redBalance / 200), 0, 0, 0};
    matrix.green = {0, static_cast<float>(1 + greenBalance / 200), 0, 0};
    matrix.blue = {0, 0, static_cast<float>(1 + blueBalance / 200), 0};
    return PixelStage([matrix](float* p, int count) { applyColorMatrixToPixels(matrix, p, count); });
}

FloatImage colorBalanceStage(FloatImage image, double redBalance, double greenBalance, double blueBalance)
{
    return applied(std::move(image), colorBalancePixels(redBalance, greenBalance, blueBalance));
}

namespace {

// Infinity becomes 0, not 100, so a broken value switches the effect off instead of to full
// strength.
double limitedPresence(double v)
{
    return std::isfinite(v) ? std::clamp(v, -100.0, 100.0) : 0.0;
}

}  // namespace

// Judges the limited values, the same ones presenceStage works with, so both agree on what is
// neutral.
bool presenceIsNeutral(const std::optional<std::string>& presenceVersion, double texture, double clarity, double detailScale)
{
    return !presenceVersion || *presenceVersion != PresenceSemantics::id || !std::isfinite(detailScale) || !(detailScale > 0) ||
           (limitedPresence(texture) == 0 && limitedPresence(clarity) == 0);
}

FloatImage presenceStage(FloatImage image, const std::optional<std::string>& presenceVersion, double texture, double clarity,
                         double detailScale)
{
    if (presenceIsNeutral(presenceVersion, texture, clarity, detailScale))
        return image;
    const double t = limitedPresence(texture), c = limitedPresence(clarity);
    const double s = detailScale <= 0.01 ? 0.01 : detailScale;
    if (t != 0) {
        const PresenceSemantics::TextureCalibration& calibration = PresenceSemantics::texture();
        const FloatImage blurred = gaussianBlur(image, calibration.radius * s);
        // image is moved into the call below, so the unblurred detail needs a copy of its own. A
        // negative texture passes a negative gain under the same limit.
        const FloatImage detail = image;
        image = presenceDetail(std::move(image), detail, blurred, std::nullopt, t / 100 * calibration.maximumGain,
                               calibration.detailLimit);
    }
    if (c != 0) {
        const PresenceSemantics::ClarityCalibration& calibration = PresenceSemantics::clarity();
        // Clarity starts from the image that texture has already changed, so swapping the two
        // blocks would alter the result. Its detail input is itself blurred, which reduces the
        // finest structure in it, and coarse is a blur of fine, not of the image.
        const FloatImage fine = gaussianBlur(image, std::max(0.01, s * calibration.fineSuppressionRadius));
        const FloatImage coarse = gaussianBlur(fine, std::max(0.01, s * calibration.radius));
        image = presenceDetail(std::move(image), fine, coarse, calibration, calibration.maximumGain * c / 100, calibration.detailLimit);
    }
    return image;
}

}  // namespace ovelmere::editing
