/*
 * Marks a smooth, evenly coloured region that reaches down from the top of the photo. It works on
 * a copy reduced to at most 384 pixels on the longer side for ordinary shapes, seeds from the top
 * rows, and floods outwards while pixels stay smooth and near the region's mean colour. A region
 * that is large enough is softened into a mask, which comes back at the working size, not the
 * photo's. An empty photo gives an empty mask, and too small a region an all-zero one.
 */
#include "EditingCore/ModelPasses/SkyRegionMask.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "EditingCore/Image/Resample.h"
#include "EditingCore/Image/SrgbTransfer.h"

namespace ovelmere::editing {
namespace {

constexpr float kSeedGradient = 0.02f;
constexpr float kSeedLuma = 0.15f;
// Looser than the seed limit, so growth can cross mild texture that could not start a region.
constexpr float kGrowGradient = 0.045f;
constexpr float kGrowColourDistance = 0.14f;

// Box mean of radius 2 along rows, then along columns of that result; edges average what exists.
std::vector<std::uint8_t> boxSoftened(const std::vector<std::uint8_t>& bytes, int width, int height)
{
    const auto pass = [&](const std::vector<std::uint8_t>& in, bool alongRows) {
        std::vector<std::uint8_t> out(in.size());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int sum = 0, count = 0;
                for (int d = -2; d <= 2; ++d) {
                    const int sx = alongRows ? x + d : x, sy = alongRows ? y : y + d;
                    if (sx < 0 || sx >= width || sy < 0 || sy >= height)
                        continue;
                    sum += in[std::size_t(sy) * std::size_t(width) + std::size_t(sx)];
                    ++count;
                }
                // Integer division truncates. Across a hard edge from 255 to 0 the pass yields
                // 255, 153, 102, 51, 0 or similar steps, depending on where the edge lies.
                out[std::size_t(y) * std::size_t(width) + std::size_t(x)] = std::uint8_t(sum / count);
            }
        }
        return out;
    };
    return pass(pass(bytes, true), false);
}

}  // namespace

ByteMask skyRegionMask(const FloatImage& photo)
{
    if (photo.empty())
        return {};
    // Capped at 1 so the scale never enlarges: 6000 by 4000 becomes 384 by 256. The floor of 8
    // below can still stretch a very narrow side.
    const double scale = std::min(384.0 / double(std::max(photo.width(), photo.height())), 1.0);
    const int W = std::max(int(std::round(scale * photo.width())), 8);
    const int H = std::max(int(std::round(scale * photo.height())), 8);
    const bool reduces = W < photo.width() || H < photo.height();
    const FloatImage small = resized(photo, W, H, reduces ? ResampleFilter::area : ResampleFilter::linear);
    const std::size_t n = std::size_t(W) * std::size_t(H);
    std::vector<float> r(n), g(n), b(n), luma(n);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(W) + std::size_t(x);
            const float* px = small.pixel(x, y);
            r[i] = float(srgbEncode8(px[0])) / 255.0f;
            g[i] = float(srgbEncode8(px[1])) / 255.0f;
            b[i] = float(srgbEncode8(px[2])) / 255.0f;
            luma[i] = 0.2126f * r[i] + 0.7152f * g[i] + 0.0722f * b[i];
        }
    }
    const auto at = [&](int x, int y) { return luma[std::size_t(y) * std::size_t(W) + std::size_t(x)]; };
    std::vector<float> gradient(n);
    // The difference spans two pixels and is not halved; at the borders the clamped index makes it
    // span one.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            gradient[std::size_t(y) * std::size_t(W) + std::size_t(x)] =
                std::max(std::abs(at(std::min(x + 1, W - 1), y) - at(std::max(x - 1, 0), y)),
                         std::abs(at(x, std::min(y + 1, H - 1)) - at(x, std::max(y - 1, 0))));

    std::vector<std::uint8_t> inRegion(n, 0);
    std::deque<std::size_t> work;
    float count = 0, sumR = 0, sumG = 0, sumB = 0;
    // Marks a pixel as it is queued, not when it is taken out, so each one enters the queue and
    // the colour sums once.
    const auto join = [&](std::size_t i) {
        inRegion[i] = 1;
        work.push_back(i);
        count += 1;
        sumR += r[i];
        sumG += g[i];
        sumB += b[i];
    };
    // 256 rows give 10 seed rows; anything under 50 gives 2.
    const int seedRows = H < 50 ? 2 : H / 25;
    for (int y = 0; y < seedRows; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(W) + std::size_t(x);
            if (gradient[i] < kSeedGradient && luma[i] > kSeedLuma)
                join(i);
        }
    while (!work.empty()) {
        const std::size_t i = work.front();
        work.pop_front();
        const int x = int(i % std::size_t(W)), y = int(i / std::size_t(W));
        const int neighbours[4][2] = {{x, y - 1}, {x, y + 1}, {x - 1, y}, {x + 1, y}};
        for (const auto& [nx, ny] : neighbours) {
            if (nx < 0 || nx >= W || ny < 0 || ny >= H)
                continue;
            const std::size_t j = std::size_t(ny) * std::size_t(W) + std::size_t(nx);
            if (inRegion[j] || !(gradient[j] < kGrowGradient))
                continue;
            // The mean shifts with each pixel joined, so the visiting order affects the result. A
            // pixel refused here may be tried again from another neighbour. `count` is at least 1,
            // since a queued pixel has already joined.
            const float dr = r[j] - sumR / count, dg = g[j] - sumG / count, db = b[j] - sumB / count;
            if (std::sqrt(dr * dr + dg * dg + db * db) < kGrowColourDistance)
                join(j);
        }
    }

    ByteMask mask{W, H, std::vector<std::uint8_t>(n, 0)};
    // Under one percent counts as no region: at 384 by 256, 983 pixels are refused and 984
    // accepted.
    if (count < 0.01f * float(W) * float(H))
        return mask;
    for (std::size_t i = 0; i < n; ++i)
        mask.bytes[i] = inRegion[i] ? 255 : 0;
    mask.bytes = boxSoftened(mask.bytes, W, H);
    return mask;
}

}  // namespace ovelmere::editing
