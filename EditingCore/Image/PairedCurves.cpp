#include "EditingCore/Image/PairedCurves.h"

#include <cassert>
#include <cstddef>
#include <utility>

#include "EditingCore/Image/PixelPlanes.h"

namespace ovelmere::editing {

#if defined(__SSE2__)
#pragma GCC push_options
#pragma GCC target("avx2")
namespace {

// The curve of one channel on eight lanes, as applyCurvesToPixels evaluates it: value + step x f
// is its a + f x (b - a), the step being that very b - a.
[[gnu::always_inline]] inline __m256 curvePlane8(const float* pairs, int count, __m256 x)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
    // clamp01: !(v > 0) is 0 (a NaN too), above 1 is 1.
    __m256 v = _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GT_OQ), x);
    const __m256 above = _mm256_cmp_ps(v, one, _CMP_GT_OQ);
    v = _mm256_or_ps(_mm256_and_ps(above, one), _mm256_andnot_ps(above, v));
    __m256i at;
    const __m256 f = splitTablePosition8(_mm256_mul_ps(v, _mm256_set1_ps(static_cast<float>(count - 1))), count - 2, at);
    __m256 value, step;
    loadPairs8(pairs, at, value, step);
    return _mm256_add_ps(value, _mm256_mul_ps(f, step));
}

int curvesInPlanesOfEight(const float* pairs, int count, float* p, int pixels)
{
    const std::ptrdiff_t channel = static_cast<std::ptrdiff_t>(count - 1) * 2;
    return inPlanesOfEight(p, pixels, [&](__m256& r, __m256& g, __m256& b) {
        r = curvePlane8(pairs, count, r);
        g = curvePlane8(pairs + channel, count, g);
        b = curvePlane8(pairs + 2 * channel, count, b);
    });
}

}  // namespace
#pragma GCC pop_options
#endif

PairedCurves pairedCurves(CurveTable table)
{
    assert(table.count() >= 2);
    const auto count = static_cast<std::size_t>(table.count());
    std::vector<float> pairs(3 * (count - 1) * 2);
    float* out = pairs.data();
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t i = 0; i + 1 < count; ++i, out += 2) {
            out[0] = table.values[i * 3 + c];
            out[1] = table.values[(i + 1) * 3 + c] - table.values[i * 3 + c];
        }
    return {std::move(table), std::move(pairs)};
}

void applyCurvesToPixels(const PairedCurves& curves, float* p, int pixels)
{
    int x = 0;
#if defined(__SSE2__)
    if (runsEightLanes())
        x = curvesInPlanesOfEight(curves.pairs.data(), curves.table.count(), p, pixels);
#endif
    // Each pixel's floats do not depend on the pixels beside it.
    applyCurvesToPixels(curves.table, p + static_cast<std::ptrdiff_t>(x) * 4, pixels - x);
}

}  // namespace ovelmere::editing
