/*
 * Estimates the colour of the haze light from an analysis image and uses it to remove or add haze
 * one pixel at a time. evidenceDarkChannelRadius gives the filter radius that estimateAirlight
 * takes. The resulting airlight goes to normalizedDark, whose plane the caller filters into the
 * dark and smoothed values that dehazedColor needs along with the same airlight. No state is kept
 * between calls.
 */
#include "EditingCore/ConversionModels/DehazeFormulas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace ovelmere::editing::DehazeSemantics {

namespace {

double luminance(double r, double g, double b)
{
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// Rises from 0 at edge0 to 1 at edge1 with no slope at either end. The edges must differ, or the
// division is by zero.
double hermiteStep(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Takes a copy because it sorts, and needs at least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Square minimum filter of radius r, clipped at the border: a horizontal pass, then a
// vertical one.
std::vector<float> minimumFilter(const std::vector<float>& plane, int width, int height, int radius)
{
    // The minimum of the row minima equals the minimum over the square, so two passes cost far
    // less than scanning it whole. The second pass must read the finished first one.
    std::vector<float> horizontal(plane.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float value = plane[static_cast<size_t>(y) * width + x];
            for (int dx = std::max(0, x - radius); dx <= std::min(width - 1, x + radius); ++dx)
                value = std::min(value, plane[static_cast<size_t>(y) * width + dx]);
            horizontal[static_cast<size_t>(y) * width + x] = value;
        }
    std::vector<float> result(plane.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float value = horizontal[static_cast<size_t>(y) * width + x];
            for (int dy = std::max(0, y - radius); dy <= std::min(height - 1, y + radius); ++dy)
                value = std::min(value, horizontal[static_cast<size_t>(dy) * width + x]);
            result[static_cast<size_t>(y) * width + x] = value;
        }
    return result;
}

}  // namespace

int evidenceDarkChannelRadius(int analysisLongSide, int workingLongSide, double detailScale)
{
    const double scale = std::max(detailScale, 0.0001);
    const double fullLongSide = workingLongSide / scale;
    // Catches a zero size and also NaN. In the normal case, a working side of 3000 at scale 0.5
    // means 6000 full pixels, and an analysis side of 1000 gives 24 * 1000 / 6000 = 4.
    if (!(fullLongSide > 0))
        return 1;
    const double radius = std::round(darkChannelRadius * analysisLongSide / fullLongSide);
    // The cap comes before the conversion, so a huge radius cannot overflow an int.
    return std::max(1, static_cast<int>(std::min(radius, 1e6)));
}

std::optional<AirlightEstimate> estimateAirlight(std::span<const float> rgb, int width, int height, int radius)
{
    if (width < 1 || height < 1)
        return std::nullopt;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (rgb.size() < count * 3)
        return std::nullopt;

    // Done before any sorting, because NaN breaks the ordering that std::sort and std::stable_sort
    // require.
    for (size_t i = 0; i < count * 3; ++i)
        if (!std::isfinite(rgb[i]))
            return std::nullopt;

    AirlightEstimate estimate;
    uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a 64-bit offset basis
    std::vector<float> darkest(count);
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Hashing bits instead of values means 0.0 and -0.0 give different fingerprints.
            hash ^= std::bit_cast<uint32_t>(rgb[3 * i + c]);  // one step per 32-bit word
            hash *= 0x100000001b3ULL;
        }
        darkest[i] = std::min({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
    }
    estimate.fingerprint = hash;

    const std::vector<float> dark = minimumFilter(darkest, width, height, std::max(radius, 1));
    std::vector<float> sorted = dark;
    std::sort(sorted.begin(), sorted.end());
    // With 1000 pixels the index is floor(999 * 0.99) = 989, which leaves 11 values at or above
    // the threshold, plus any ties below that index. In a uniform image every pixel becomes a
    // candidate.
    const float threshold = sorted[static_cast<size_t>(std::floor((count - 1) * darkChannelPercentile))];

    std::vector<size_t> candidates;
    for (size_t i = 0; i < count; ++i)
        if (dark[i] >= threshold)
            candidates.push_back(i);
    if (candidates.empty())
        return std::nullopt;
    // Brightest first; equal luminances keep pixel order.
    std::stable_sort(candidates.begin(), candidates.end(), [&rgb](size_t a, size_t b) {
        return luminance(rgb[3 * a], rgb[3 * a + 1], rgb[3 * a + 2])
            > luminance(rgb[3 * b], rgb[3 * b + 1], rgb[3 * b + 2]);
    });
    const size_t minimumKept = std::min(candidates.size(), static_cast<size_t>(minimumRobustSampleCount));
    // 400 candidates keep 100; 20 would keep 5 but are raised to 8; 5 keep all 5.
    const size_t kept = std::max(
        static_cast<size_t>(std::floor(candidates.size() * brightestCandidateFraction)), minimumKept);
    candidates.resize(kept);

    for (int c = 0; c < 3; ++c) {
        std::vector<double> values;
        values.reserve(kept);
        for (size_t index : candidates)
            values.push_back(rgb[3 * index + c]);
        // Each channel has its own median, so a few odd pixels hardly move it, and the combined
        // colour need not occur in the image.
        const double channel = median(std::move(values));
        if (!std::isfinite(channel))
            return std::nullopt;
        estimate.airlight[c] = std::clamp(channel, minimumAirlight, maximumAirlight);
    }
    estimate.robustSampleCount = static_cast<int64_t>(kept);
    return estimate;
}

double normalizedDark(const RGB& color, const RGB& airlight)
{
    double value = std::numeric_limits<double>::infinity();
    for (int c = 0; c < 3; ++c)
        value = std::min(value, color[c] / std::max(airlight[c], 0.05));
    return std::clamp(value, 0.0, 1.0);
}

RGB dehazedColor(const RGB& color, double dark, double smoothed, const RGB& airlight, double slider)
{
    const double s = std::clamp(slider, -100.0, 100.0) / 100;
    RGB c{};
    for (int i = 0; i < 3; ++i)
        c[i] = std::clamp(color[i], 0.0, 1.0);
    const double light = luminance(c[0], c[1], c[2]);
    // Where dark and smoothed nearly agree, the smoothed value sets the depth. A large gap marks
    // an edge, and the depth moves towards the pixel's own dark value so that haze removal does
    // not bleed across it.
    const double edgeMix = std::clamp(edgeProtection * hermiteStep(0.002, 0.060, std::abs(dark - smoothed)), 0.0, 1.0);
    const double depth = std::clamp(smoothed + (dark - smoothed) * edgeMix, 0.0, 1.0);

    RGB target{};
    if (s > 0) {
        // The effect fades out towards black and white: at a luminance up to 0.012 or from 0.985
        // the authority is 0, transmission is 1 and the pixel stays as it is.
        const double authority =
            s * positiveAuthority * hermiteStep(0.012, 0.075, light) * (1 - hermiteStep(0.82, 0.985, light));
        const double transmission = std::max(1 - authority * depth, transmissionFloor);
        // Solves the haze mix, colour = target * t + airlight * (1 - t), for the target. With
        // colour 0.6, airlight 0.9 and t = 0.8 it gives (0.6 - 0.18) / 0.8 = 0.525. The floor on t
        // limits how far noise is amplified.
        for (int i = 0; i < 3; ++i)
            target[i] = (c[i] - airlight[i] * (1 - transmission)) / transmission;
    } else {
        // A slider of 0 also comes here, with a veil of 0 that leaves the colour unchanged. The
        // 0.18 gives even pixels of zero depth some veil.
        const double veil = (-s) * negativeAuthority * (0.18 + 0.82 * depth) * (1 - hermiteStep(0.90, 1.0, light));
        for (int i = 0; i < 3; ++i)
            target[i] = c[i] + (airlight[i] - c[i]) * std::clamp(veil, 0.0, 0.45);
    }

    // One factor serves all three channels, because clipping them separately would shift the hue.
    // If red would go from 0.1 to -0.1, the factor is 0.1 / 0.2 = 0.5 and every channel makes half
    // its change.
    double factor = 1;
    for (int i = 0; i < 3; ++i) {
        const double change = target[i] - c[i];
        if (change < 0)
            factor = std::min(factor, -c[i] / change);
        else if (change > 0)
            factor = std::min(factor, (1 - c[i]) / change);
    }
    factor = std::clamp(factor, 0.0, 1.0);
    RGB result{};
    for (int i = 0; i < 3; ++i)
        result[i] = std::clamp(c[i] + (target[i] - c[i]) * factor, 0.0, 1.0);
    return result;
}

}  // namespace ovelmere::editing::DehazeSemantics
