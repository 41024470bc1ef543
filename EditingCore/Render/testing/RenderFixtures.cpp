/*
 * Builds small synthetic images for the render tests and measures how far two renders differ. A
 * chart from makeTestPositive can be turned into a simulated scan by negativeOf and wrapped by
 * handleOf as a render source, and encodedDifference then compares the results.
 */
#include "EditingCore/Render/testing/RenderFixtures.h"

#include <algorithm>
#include <cmath>

#include "EditingCore/Image/SrgbTransfer.h"

namespace ovelmere::editing::testing {

FloatImage makeTestPositive(int width, int height, bool grey)
{
    FloatImage image(width, height, Rgba{0, 0, 0, 1});
    // Integer division: a width of 300 gives a border of 37 and an inner width of 226. Sides under
    // 8 pixels get no border.
    const int bx = width / 8, by = height / 8;  // black surround
    const std::array<Rgba, 6> patches{{{0.6f, 0.1f, 0.08f, 1}, {0.1f, 0.45f, 0.12f, 1}, {0.08f, 0.12f, 0.55f, 1},
                                       {0.7f, 0.6f, 0.1f, 1}, {0.5f, 0.25f, 0.4f, 1}, {0.18f, 0.18f, 0.18f, 1}}};
    const int innerW = width - 2 * bx, innerH = height - 2 * by;
    for (int y = by; y < height - by; ++y)
        for (int x = bx; x < width - bx; ++x) {
            const double u = static_cast<double>(x - bx) / innerW, v = static_cast<double>(y - by) / innerH;
            Rgba p{};
            // The inner area is split by height: the ramp takes the top 30 %, the patches the next
            // 30 %, and the gradients the rest, with white in their rightmost 15 %.
            if (v < 0.3) {
                const auto g = static_cast<float>(srgbDecode(0.05 + 0.9 * u));  // grey ramp
                p = {g, g, g, 1};
            } else if (v < 0.6) {
                // Six equal columns: u = 0.5 gives patch 3. The minimum keeps the index inside the
                // array.
                p = patches[std::min<std::size_t>(5, static_cast<std::size_t>(u * 6))];
            } else if (u > 0.85) {
                p = {1, 1, 1, 1};  // white patch
            } else {
                p = {static_cast<float>(0.05 + 0.6 * u), static_cast<float>(0.3 + 0.3 * (v - 0.6)), static_cast<float>(0.5 - 0.4 * u), 1};
            }
            // Converted last, so the grey chart keeps the layout and luma of the coloured one.
            if (grey) {
                const auto l = static_cast<float>(luma(p.r, p.g, p.b));
                p = {l, l, l, 1};
            }
            image.set(x, y, p);
        }
    return image;
}

FloatImage negativeOf(const FloatImage& positive, std::array<double, 3> filmBase, double maxDensity, double gamma)
{
    FloatImage negative(positive.width(), positive.height());
    for (int y = 0; y < positive.height(); ++y)
        for (int x = 0; x < positive.width(); ++x) {
            const float* p = positive.pixel(x, y);
            float* n = negative.pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                const double encoded = srgbEncode(std::clamp<double>(p[c], 0, 1));
                // Zero is handled apart so that the black surround becomes bare film base. The
                // formula alone would give it a density of about 0.03 (0.12 to the power 1 / 0.6),
                // while white gives exactly 1.
                const double density = p[c] <= 0 ? 0 : std::pow(0.88 * encoded + 0.12, 1 / gamma);
                n[c] = static_cast<float>(filmBase[static_cast<std::size_t>(c)] * std::pow(10.0, -maxDensity * density));
            }
            n[3] = 1;
        }
    return negative;
}

FloatImage flatImage(int width, int height, float red, float green, float blue)
{
    return FloatImage(width, height, Rgba{red, green, blue, 1});
}

ImageHandle handleOf(FloatImage image)
{
    return std::make_shared<const FloatImage>(std::move(image));
}

EncodedDifference encodedDifference(const FloatImage& a, const FloatImage& b, int margin)
{
    EncodedDifference result;
    double total = 0;
    long count = 0;
    for (int y = margin; y < a.height() - margin; ++y)
        for (int x = margin; x < a.width() - margin; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = std::abs(srgbEncode(std::clamp<double>(a.pixel(x, y)[c], 0, 1)) -
                                          srgbEncode(std::clamp<double>(b.pixel(x, y)[c], 0, 1))) * 255;
                total += d;
                result.maximum = std::max(result.maximum, d);
                ++count;
            }
    // A margin that leaves no pixels gives a mean of 0 instead of dividing by zero.
    result.mean = count ? total / static_cast<double>(count) : 0;
    return result;
}

}  // namespace ovelmere::editing::testing
