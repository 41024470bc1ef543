/*
 * Makes the small 16-bit copy that measurements read: it picks a size, resamples in float, then
 * encodes the rows to sRGB codes in parallel.
 */
#include "EditingCore/Stages/WorkingBitmap.h"

#include <algorithm>
#include <cmath>

#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Image/Resample.h"
#include "EditingCore/Image/SrgbTransfer.h"

namespace ovelmere::editing {

WorkingBitmap drawWorkingBitmap(const FloatImage& image, int longestSide, int minimumSide)
{
    if (image.empty())
        return {};
    // The cap at 1 keeps this factor from enlarging: 4000 x 3000 with longestSide 1000 gives 0.25,
    // so 1000 x 750.
    const double scale = std::min(static_cast<double>(longestSide) / std::max(image.width(), image.height()), 1.0);
    const int width = std::max(static_cast<int>(std::lround(image.width() * scale)), minimumSide);
    // The minimum acts on each side alone and can change the proportions: 4000 x 10 at 0.25 rounds
    // to 3 rows, which a minimumSide of 8 lifts to 8.
    const int height = std::max(static_cast<int>(std::lround(image.height() * scale)), minimumSide);
    // The minimum can push a side above the source size; one such side is enough to switch both
    // axes to linear.
    const bool reduces = width <= image.width() && height <= image.height();
    const FloatImage drawn = resized(image, width, height, reduces ? ResampleFilter::area : ResampleFilter::linear);
    WorkingBitmap bitmap{width, height, std::vector<uint16_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)};
    parallelRows(height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* in = drawn.row(y);
            uint16_t* out = bitmap.codes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
            for (int x = 0; x < width; ++x, in += 4, out += 4) {
                const float alpha = clamp01(in[3]);
                for (int k = 0; k < 3; ++k) {
                    // Colour is encoded before it is multiplied by alpha, so alpha has to be
                    // divided out before decoding. Linear 1 at alpha 0.5 is stored as 32768.
                    const double encoded = clamp01(srgbEncode(static_cast<double>(in[k]))) * alpha;
                    out[k] = static_cast<uint16_t>(std::lround(encoded * 65535.0));
                }
                out[3] = static_cast<uint16_t>(std::lround(alpha * 65535.0F));
            }
        }
    });
    return bitmap;
}

}  // namespace ovelmere::editing
