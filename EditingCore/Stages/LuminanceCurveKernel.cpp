/*
 * Remaps each pixel's luminance through a lookup table and multiplies red, green and blue by the
 * ratio of new to old luminance. Whole-image work ends in the per-pixel function: the copying
 * entry duplicates the image and hands it to the in-place one, which divides the rows among
 * workers through parallelRows. The kernel has no fields, and the mutable shared state here is a
 * counter that is read and advanced under one mutex.
 */
#include "EditingCore/Stages/LuminanceCurveKernel.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Image/SrgbTransfer.h"

namespace ovelmere::editing {
namespace {

std::mutex& applicationCountMutex()
{
    static std::mutex mutex;
    return mutex;
}

int64_t& applicationCount()
{
    static int64_t count = 0;
    return count;
}

}  // namespace

Rgba LuminanceCurveKernel::applyToPixel(Rgba pixel, const float* table, float maximumIndex)
{
    const float l = 0.2126F * pixel.r + 0.7152F * pixel.g + 0.0722F * pixel.b;
    const float c = l > 0.0F ? std::min(l, 1.0F) : 0.0F;  // NaN reads as 0: the index stays valid
    const float e = srgbEncodeFast(c);
    // With five entries maximumIndex is 4, so e = 0.6 gives p = 2.4: 60% of entry 2 and 40% of
    // entry 3.
    const float p = e * maximumIndex;
    const float lower = std::floor(p);
    const float f = p - lower;
    // At e = 1 lower is already the last index, so upper must stop there to remain inside the
    // table.
    const float upper = std::min(lower + 1.0F, maximumIndex);
    const float lowerValue = table[static_cast<std::size_t>(lower)];
    const float upperValue = table[static_cast<std::size_t>(upper)];
    const float m = lowerValue + f * (upperValue - lowerValue);
    const float t = srgbDecodeFast(m);
    // The floor keeps black from dividing by zero. Above luminance 1, c stays 1, so such pixels
    // are scaled by the decoded last entry.
    const float s = t / std::max(c, 0.00001F);
    return {pixel.r * s, pixel.g * s, pixel.b * s, pixel.a};
}

FloatImage LuminanceCurveKernel::apply(const FloatImage& image, const std::vector<float>& table) const
{
    FloatImage out = image;
    applyInPlace(out, table);
    return out;
}

void LuminanceCurveKernel::applyInPlace(FloatImage& image, const std::vector<float>& table) const
{
    if (table.size() < 2)
        return;
    const auto maximumIndex = static_cast<float>(table.size() - 1);
    parallelRows(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float* p = image.row(y);
            for (int x = 0; x < image.width(); ++x, p += 4) {
                const Rgba v = applyToPixel({p[0], p[1], p[2], p[3]}, table.data(), maximumIndex);
                p[0] = v.r;
                p[1] = v.g;
                p[2] = v.b;
            }
        }
    });
}

const LuminanceCurveKernel* makeLuminanceCurveKernel()
{
    static const LuminanceCurveKernel kernel;
    return &kernel;
}

const LuminanceCurveKernel* luminanceCurveKernel()
{
    static const LuminanceCurveKernel* const kernel = makeLuminanceCurveKernel();
    return kernel;
}

int64_t luminanceCurveApplicationCount()
{
    std::lock_guard lock(applicationCountMutex());
    return applicationCount();
}

void noteLuminanceCurveApplication()
{
    std::lock_guard lock(applicationCountMutex());
    ++applicationCount();
}

}  // namespace ovelmere::editing
