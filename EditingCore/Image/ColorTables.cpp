/*
 * Applies two kinds of lookup table to RGBA float pixels: one curve per colour channel, and a 3-D
 * cube indexed by all three colours at once. For both, the copying form duplicates the image and
 * calls the in-place form, which splits the rows into bands and hands each row to a function
 * working on consecutive pixels. The bands share the table read-only and write separate rows, so
 * they need no locking. Curves leave alpha alone, while the cube scales it.
 */
#include "EditingCore/Image/ColorTables.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Image/PixelPlanes.h"
#include "EditingCore/Image/SrgbTransfer.h"

namespace ovelmere::editing {
namespace {

// Inlined into the per-pixel loops: the call cost more than the lookup.
[[gnu::always_inline]] inline float curveValue(const float* values, int count, int channel, float x)
{
    const float position = clamp01(x) * static_cast<float>(count - 1);
    // The cap at count - 2 keeps lower + 1 inside the table when x is 1. With 5 entries, x = 1
    // gives position 4, lower 3 and f 1, which yields exactly entry 4.
    const int lower = std::min(static_cast<int>(position), count - 2);
    const float f = position - static_cast<float>(lower);
    const float a = values[lower * 3 + channel];
    const float b = values[(lower + 1) * 3 + channel];
    return a + f * (b - a);
}

}  // namespace

CurveTable makeCurveTable(int count)
{
    // Two entries are the least that interpolation can work with, so smaller counts, negative ones
    // included, are raised to 2.
    return {std::vector<float>(static_cast<std::size_t>(std::max(count, 2)) * 3, 0.0F)};
}

FloatImage applyCurves(const FloatImage& image, const CurveTable& table)
{
    FloatImage out = image;
    applyCurvesInPlace(out, table);
    return out;
}

void applyCurvesInPlace(FloatImage& image, const CurveTable& table)
{
    assert(table.count() >= 2);
    parallelRows(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            applyCurvesToPixels(table, image.row(y), image.width());
    });
}

#if defined(__SSE2__)
namespace {

// curveValue on four lanes of one channel: the same operations in the same order, so every float
// is the scalar form's; the eight table reads stay scalar (no gathers here).
[[gnu::always_inline]] inline __m128 curvePlane(const float* values, int count, int channel, __m128 x)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1);
    // clamp01: !(v > 0) is 0 (a NaN too), above 1 is 1.
    __m128 v = _mm_and_ps(_mm_cmpgt_ps(x, zero), x);
    const __m128 above = _mm_cmpgt_ps(v, one);
    v = _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, v));
    std::int32_t at[4];
    // The lower indices land in `at` and the fractions come back in f, with count - 2 as the same
    // cap the scalar form uses.
    const __m128 f = splitTablePosition(_mm_mul_ps(v, _mm_set1_ps(static_cast<float>(count - 1))), count - 2, at);
    // Shifted by the channel, so that index * 3 lands directly on this channel's float of the
    // interleaved entry.
    const float* c = values + channel;
    const __m128 a = _mm_setr_ps(c[at[0] * 3], c[at[1] * 3], c[at[2] * 3], c[at[3] * 3]);
    const __m128 b = _mm_setr_ps(c[(at[0] + 1) * 3], c[(at[1] + 1) * 3], c[(at[2] + 1) * 3], c[(at[3] + 1) * 3]);
    return _mm_add_ps(a, _mm_mul_ps(f, _mm_sub_ps(b, a)));
}

}  // namespace
#endif

void applyCurvesToPixels(const CurveTable& table, float* p, int pixels)
{
    // With a single entry the cap count - 2 would be -1 and the lookup would read in front of the
    // table.
    assert(table.count() >= 2);
    const float* values = table.values.data();
    const int count = table.count();
    int x = 0;
#if defined(__SSE2__)
    // Returns how many pixels were handled in groups of four. The scalar loop below continues from
    // there and does the remainder, or the whole row where SSE2 is absent.
    x = inPlanesOfFour(p, pixels, [&](__m128& r, __m128& g, __m128& b) {
        r = curvePlane(values, count, 0, r);
        g = curvePlane(values, count, 1, g);
        b = curvePlane(values, count, 2, b);
    });
    p += static_cast<std::ptrdiff_t>(x) * 4;
#endif
    for (; x < pixels; ++x, p += 4) {
        p[0] = curveValue(values, count, 0, p[0]);
        p[1] = curveValue(values, count, 1, p[1]);
        p[2] = curveValue(values, count, 2, p[2]);
    }
}

ColorCube makeColorCube(int dimension, CubeSpace space)
{
    const auto n = static_cast<std::size_t>(std::max(dimension, 2));
    // Takes the raised n for both the dimension and the size, so the two agree as the lookup
    // requires.
    return {static_cast<int>(n), std::vector<float>(n * n * n * 4, 0.0F), space};
}

FloatImage applyColorCube(const FloatImage& image, const ColorCube& cube)
{
    FloatImage out = image;
    applyColorCubeInPlace(out, cube);
    return out;
}

void applyColorCubeToPixels(const ColorCube& cube, float* p, int pixels)
{
    const int n = cube.dimension;
    assert(n >= 2 && cube.values.size() == static_cast<std::size_t>(n) * n * n * 4);
    const bool encoded = cube.space == CubeSpace::encoded;
    const float scale = static_cast<float>(n - 1);
    const float* table = cube.values.data();
    for (int x = 0; x < pixels; ++x, p += 4) {
        float c[3];
        int i0[3];
        float f[3];
        for (int k = 0; k < 3; ++k) {
            // Position on the grid, split into a lower index and a fraction. With n = 3, a linear
            // 0.75 gives c = 1.5, index 1 and fraction 0.5.
            c[k] = clamp01(encoded ? srgbEncodeFast(p[k]) : p[k]) * scale;
            i0[k] = std::min(static_cast<int>(c[k]), n - 2);
            f[k] = c[k] - static_cast<float>(i0[k]);
        }
        float result[4] = {0, 0, 0, 0};
        // The bits of corner choose the lower or upper neighbour per axis: bit 0 red, bit 1 green,
        // bit 2 blue. Corner 5 is thus upper red, lower green, upper blue. The eight weights add
        // up to 1.
        for (int corner = 0; corner < 8; ++corner) {
            const int dr = corner & 1;
            const int dg = (corner >> 1) & 1;
            const int db = (corner >> 2) & 1;
            const float w = (dr ? f[0] : 1 - f[0]) * (dg ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]);
            // A colour exactly on a grid point needs just one of the eight entries.
            if (w == 0)
                continue;
            const float* entry = table + 4 * ColorCube::entryIndex(n, i0[0] + dr, i0[1] + dg, i0[2] + db);
            for (int k = 0; k < 4; ++k)
                result[k] += w * entry[k];
        }
        for (int k = 0; k < 3; ++k)
            p[k] = encoded ? srgbDecodeFast(result[k]) : result[k];
        // The interpolated alpha is a plain factor and is not decoded, even in an encoded cube.
        p[3] *= result[3];
    }
}

void applyColorCubeInPlace(FloatImage& image, const ColorCube& cube)
{
    parallelRows(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            applyColorCubeToPixels(cube, image.row(y), image.width());
    });
}

}  // namespace ovelmere::editing
