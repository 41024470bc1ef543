/*
 * Applies per-pixel colour operations to whole images, in parallel bands of rows. Filters with one
 * input mostly pass a small body to a shared pixel loop that writes a new image; those with
 * several inputs walk the images' rows side by side. The colour matrix instead works in place on
 * runs of pixels, with eight-lane, four-lane and scalar forms that add their terms in the same
 * order. An output pixel depends only on the input pixels at the same position, which is what lets
 * bands run in any order.
 */
#include "EditingCore/Image/PixelFilters.h"

#include <algorithm>
#include <cassert>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Image/PixelPlanes.h"
#include "EditingCore/Image/SrgbTransfer.h"

namespace ovelmere::editing {
namespace {

// Calls body(in, o) once per pixel with pointers to four floats each. The output starts
// unspecified, so the body must set all four, and it runs on several threads at once, so it may
// only read what it captures.
template <typename Body>
FloatImage eachPixel(const FloatImage& image, Body body)
{
    FloatImage out = FloatImage::uninitialized(image.width(), image.height());
    parallelRows(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* in = image.row(y);
            float* o = out.row(y);
            for (int x = 0; x < image.width(); ++x, in += 4, o += 4)
                body(in, o);
        }
    });
    return out;
}

// Called only by the scalar branch of the matrix code, hence maybe_unused on SSE2 builds. The sum
// runs from left to right, the order the vector forms follow.
[[maybe_unused]] float dot(const std::array<float, 4>& row, const float* p)
{
    return row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3] * p[3];
}

// Horner's form, lowest coefficient first: k = {0, 1, 0, 0} returns c unchanged, and {0.1, 0, 2,
// 0} at c = 0.5 gives 0.1 + 0.5 x (0 + 0.5 x 2) = 0.6.
float polynomial(const std::array<float, 4>& k, float c)
{
    return k[0] + c * (k[1] + c * (k[2] + c * k[3]));
}

float blendLuminosity(float r, float g, float b)
{
    return 0.3F * r + 0.59F * g + 0.11F * b;
}

}  // namespace

FloatImage applyColorMatrix(const FloatImage& image, const ColorMatrix& m)
{
    FloatImage out = image;
    applyColorMatrixInPlace(out, m);
    return out;
}

#if defined(__SSE2__)
namespace {

#pragma GCC push_options
#pragma GCC target("avx2")
// The matrix below on two pixels a register; returns how many pixels it did.
int colorMatrixEightLanes(const ColorMatrix& m, float* p, int count)
{
    // Turns the matrix on its side: column k holds what input channel k adds to red, green, blue
    // and alpha, repeated for the second pixel in the register.
    const auto column = [&m](std::size_t k) {
        return _mm256_setr_ps(m.red[k], m.green[k], m.blue[k], m.alpha[k], m.red[k], m.green[k], m.blue[k], m.alpha[k]);
    };
    const __m256 byRed = column(0), byGreen = column(1), byBlue = column(2), byAlpha = column(3);
    const __m256 bias = _mm256_setr_ps(m.bias[0], m.bias[1], m.bias[2], m.bias[3], m.bias[0], m.bias[1], m.bias[2], m.bias[3]);
    int x = 0;
    // An odd last pixel is left to the caller, which learns from the returned count where to go
    // on.
    for (; x + 2 <= count; x += 2, p += 8) {
        const __m256 v = _mm256_loadu_ps(p);
        // The shuffles repeat one channel across each pixel's own four lanes: 0x00 red, 0x55
        // green, 0xAA blue, 0xFF alpha. They stay within 128-bit halves, so the two pixels never
        // mix.
        __m256 sum = _mm256_add_ps(_mm256_mul_ps(byRed, _mm256_shuffle_ps(v, v, 0x00)), _mm256_mul_ps(byGreen, _mm256_shuffle_ps(v, v, 0x55)));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(byBlue, _mm256_shuffle_ps(v, v, 0xAA)));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(byAlpha, _mm256_shuffle_ps(v, v, 0xFF)));
        _mm256_storeu_ps(p, _mm256_add_ps(sum, bias));
    }
    return x;
}
#pragma GCC pop_options

}  // namespace
#endif

void applyColorMatrixToPixels(const ColorMatrix& m, float* p, int count)
{
#if defined(__SSE2__)
    int x = 0;
    // Both x and p move past the finished pixels, so the loop below does only the rest: with count
    // 5, four are done here and one remains.
    if (runsEightLanes()) {
        x = colorMatrixEightLanes(m, p, count);
        p += static_cast<std::ptrdiff_t>(x) * 4;
    }
    // A pixel to a register: each output channel's sums in the scalar order, so the values match.
    const __m128 byRed = _mm_setr_ps(m.red[0], m.green[0], m.blue[0], m.alpha[0]);
    const __m128 byGreen = _mm_setr_ps(m.red[1], m.green[1], m.blue[1], m.alpha[1]);
    const __m128 byBlue = _mm_setr_ps(m.red[2], m.green[2], m.blue[2], m.alpha[2]);
    const __m128 byAlpha = _mm_setr_ps(m.red[3], m.green[3], m.blue[3], m.alpha[3]);
    const __m128 bias = _mm_loadu_ps(m.bias.data());
    for (; x < count; ++x, p += 4) {
        const __m128 v = _mm_loadu_ps(p);
        __m128 sum = _mm_add_ps(_mm_mul_ps(byRed, _mm_shuffle_ps(v, v, 0x00)), _mm_mul_ps(byGreen, _mm_shuffle_ps(v, v, 0x55)));
        sum = _mm_add_ps(sum, _mm_mul_ps(byBlue, _mm_shuffle_ps(v, v, 0xAA)));
        sum = _mm_add_ps(sum, _mm_mul_ps(byAlpha, _mm_shuffle_ps(v, v, 0xFF)));
        _mm_storeu_ps(p, _mm_add_ps(sum, bias));
    }
#else
    for (int x = 0; x < count; ++x, p += 4) {
        // All four outputs need the original channels, and p[0] is overwritten first, so the pixel
        // is copied before any write.
        const float in[4] = {p[0], p[1], p[2], p[3]};
        p[0] = dot(m.red, in) + m.bias[0];
        p[1] = dot(m.green, in) + m.bias[1];
        p[2] = dot(m.blue, in) + m.bias[2];
        p[3] = dot(m.alpha, in) + m.bias[3];
    }
#endif
}

void applyColorMatrixInPlace(FloatImage& image, const ColorMatrix& m)
{
    parallelRows(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            applyColorMatrixToPixels(m, image.row(y), image.width());
    });
}

FloatImage colorClamp(const FloatImage& image, std::array<float, 4> minimum, std::array<float, 4> maximum)
{
    return eachPixel(image, [&](const float* in, float* o) {
        // std::clamp requires minimum[k] <= maximum[k] for every channel.
        for (int k = 0; k < 4; ++k)
            o[k] = std::clamp(in[k], minimum[static_cast<std::size_t>(k)], maximum[static_cast<std::size_t>(k)]);
    });
}

FloatImage colorPolynomial(const FloatImage& image, std::array<float, 4> red, std::array<float, 4> green, std::array<float, 4> blue,
                           std::array<float, 4> alpha)
{
    return eachPixel(image, [&](const float* in, float* o) {
        o[0] = polynomial(red, in[0]);
        o[1] = polynomial(green, in[1]);
        o[2] = polynomial(blue, in[2]);
        o[3] = polynomial(alpha, in[3]);
    });
}

FloatImage lumaImage(const FloatImage& image)
{
    return eachPixel(image, [](const float* in, float* o) {
        o[0] = o[1] = o[2] = static_cast<float>(luma(in[0], in[1], in[2]));
        o[3] = in[3];
    });
}

FloatImage linearToSrgb(const FloatImage& image)
{
    return eachPixel(image, [](const float* in, float* o) {
        o[0] = srgbEncodeFast(in[0]);
        o[1] = srgbEncodeFast(in[1]);
        o[2] = srgbEncodeFast(in[2]);
        o[3] = in[3];
    });
}

FloatImage srgbToLinear(const FloatImage& image)
{
    return eachPixel(image, [](const float* in, float* o) {
        o[0] = srgbDecodeFast(in[0]);
        o[1] = srgbDecodeFast(in[1]);
        o[2] = srgbDecodeFast(in[2]);
        o[3] = in[3];
    });
}

FloatImage mapPixels(const FloatImage& image, const std::function<Rgba(Rgba)>& map)
{
    return eachPixel(image, [&](const float* in, float* o) {
        const Rgba v = map({in[0], in[1], in[2], in[3]});
        o[0] = v.r;
        o[1] = v.g;
        o[2] = v.b;
        o[3] = v.a;
    });
}

FloatImage combinePixels(const FloatImage& a, const FloatImage& b, const std::function<Rgba(Rgba, Rgba)>& combine)
{
    assert(a.width() == b.width() && a.height() == b.height());
    FloatImage out = FloatImage::uninitialized(a.width(), a.height());
    // Bands call combine at the same time from several threads, so it must not change shared
    // state.
    parallelRows(a.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* pa = a.row(y);
            const float* pb = b.row(y);
            float* o = out.row(y);
            for (int x = 0; x < a.width(); ++x, pa += 4, pb += 4, o += 4) {
                const Rgba v = combine({pa[0], pa[1], pa[2], pa[3]}, {pb[0], pb[1], pb[2], pb[3]});
                o[0] = v.r;
                o[1] = v.g;
                o[2] = v.b;
                o[3] = v.a;
            }
        }
    });
    return out;
}

FloatImage blendWithMask(const FloatImage& input, const FloatImage& background, const FloatImage& mask)
{
    assert(input.width() == background.width() && input.height() == background.height());
    assert(mask.width() == input.width() && mask.height() == input.height());
    FloatImage out = FloatImage::uninitialized(input.width(), input.height());
    parallelRows(input.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* pi = input.row(y);
            const float* pb = background.row(y);
            const float* pm = mask.row(y);
            float* o = out.row(y);
            for (int x = 0; x < input.width(); ++x, pi += 4, pb += 4, pm += 4, o += 4) {
                // Clamped so that a mask value outside 0..1 cannot push the result beyond the two
                // images.
                const float m = clamp01(pm[0]);
                // Alpha is mixed like the colours: background 0.2, input 0.8 and mask 0.25 give
                // 0.2 + 0.25 x 0.6 = 0.35.
                for (int k = 0; k < 4; ++k)
                    o[k] = pb[k] + m * (pi[k] - pb[k]);
            }
        }
    });
    return out;
}

FloatImage luminosityBlend(const FloatImage& input, const FloatImage& background)
{
    assert(input.width() == background.width() && input.height() == background.height());
    FloatImage out = FloatImage::uninitialized(input.width(), input.height());
    parallelRows(input.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* pi = input.row(y);
            const float* pb = background.row(y);
            float* o = out.row(y);
            for (int x = 0; x < input.width(); ++x, pi += 4, pb += 4, o += 4) {
                // The weights add up to 1, so adding d to every channel moves the luminosity by d.
                // Input grey 0.5 over background (0.6, 0.2, 0.2), luminosity 0.32, gives d = 0.18
                // and (0.78, 0.38, 0.38), whose luminosity is 0.5.
                const float d = blendLuminosity(pi[0], pi[1], pi[2]) - blendLuminosity(pb[0], pb[1], pb[2]);
                float c[3] = {pb[0] + d, pb[1] + d, pb[2] + d};
                const float l = blendLuminosity(c[0], c[1], c[2]);
                // The extremes and l are taken once, before the loop changes c, so that all
                // channels shrink towards l by the same factor.
                const float n = std::min({c[0], c[1], c[2]});
                const float x2 = std::max({c[0], c[1], c[2]});
                for (float& v : c) {
                    // Scales about l until the lowest channel reaches 0: (-0.1, 0.4, 0.4) has l =
                    // 0.25, so the factor is 0.25 / 0.35 and the result about (0, 0.357, 0.357),
                    // still of luminosity 0.25. The second test keeps the divisor above zero.
                    if (n < 0 && l - n > 0)
                        v = l + (v - l) * l / (l - n);
                    // The same towards 1 for the highest channel, with the factor (1 - l) / (x2 -
                    // l).
                    if (x2 > 1 && x2 - l > 0)
                        v = l + (v - l) * (1 - l) / (x2 - l);
                }
                o[0] = c[0];
                o[1] = c[1];
                o[2] = c[2];
                // Alpha comes from the background alone; the input's is not read.
                o[3] = pb[3];
            }
        }
    });
    return out;
}

}  // namespace ovelmere::editing
