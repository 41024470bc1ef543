/*
 * Looks around a heal spot for the place whose surroundings resemble the spot's most, and returns
 * its offset with per-channel gains that bring it to the spot's level. pick draws the
 * neighbourhood once into a small raster, samples an inner and an outer ring around the spot, and
 * scores the same rings around up to 80 candidates (20 directions, 4 distances); the lowest score
 * wins. Matching uses sRGB-encoded values, while the gains are ratios of linear light. If the
 * geometry is unusable or no candidate qualifies, a default Choice comes back, and foundCandidate
 * is set only for a winner.
 */
#include "EditingCore/ModelPasses/HealDonorPicker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "EditingCore/Image/Resample.h"
#include "EditingCore/Image/SrgbTransfer.h"

namespace ovelmere::editing::HealDonorPicker {
namespace {

using Rgb = std::array<double, 3>;

// Tied to fixed numbers elsewhere: trimmedLinearLevel reads sorted entries 4 to 11, and the score
// keeps 12 inner and 6 outer distances. Changing a point count means revisiting those.
constexpr int kInnerPoints = 16;
constexpr int kOuterPoints = 8;
// Ring radii are multiples of the spot radius, so both rings lie outside the spot itself: a 10
// pixel spot is sampled at 12.5 and 21 pixels.
constexpr double kInnerRadius = 1.25;
constexpr double kOuterRadius = 2.1;
// Centre distances in spot radii. The nearest, 3.0, exceeds twice the inner ring radius (2.5), so
// the two inner rings cannot overlap. The farthest must stay within the 6 used for the window's
// reach in pick.
constexpr double kDistances[] = {3.0, 3.8, 4.8, 6.0};
constexpr int kDirections = 20;
constexpr double kMinGain = 0.6;
constexpr double kMaxGain = 1.7;

// The analysis window drawn once into a small 8-bit sRGB raster; samples are nearest lookups.
struct AnalysisRaster {
    int width = 0;
    int height = 0;
    double left = 0;
    double top = 0;
    double scale = 1;
    std::vector<Rgb> values{};

    // Takes image pixels, not raster pixels. With scale 0.5 and left 100, p = 141 gives 20.5,
    // which rounds to column 21. The negated test also rejects NaN.
    std::optional<Rgb> sample(double p, double q) const
    {
        const double column = std::round(scale * (p - left));
        const double row = std::round(scale * (q - top));
        if (!(column >= 0 && column < width && row >= 0 && row < height))
            return std::nullopt;
        return values[std::size_t(row) * std::size_t(width) + std::size_t(column)];
    }
    // All or nothing: one point off the raster voids the ring. Index i therefore stands for the
    // same angle in any two rings of equal count, which lets pick compare them point by point.
    std::optional<std::vector<Rgb>> ring(double p, double q, double radius, int count) const
    {
        std::vector<Rgb> samples;
        samples.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            const double theta = double(i) * 2 * std::numbers::pi / double(count);
            const std::optional<Rgb> s = sample(p + radius * std::cos(theta), q + radius * std::sin(theta));
            if (!s)
                return std::nullopt;
            samples.push_back(*s);
        }
        return samples;
    }
};

double lumaOf(const Rgb& v)
{
    return luma(v[0], v[1], v[2]);
}

double squaredDistance(const Rgb& a, const Rgb& b)
{
    const double r = a[0] - b[0], g = a[1] - b[1], bl = a[2] - b[2];
    return r * r + g * g + bl * bl;
}

// Per channel: the inner ring decoded to linear light, sorted, the 4 lowest and 4 highest dropped.
Rgb trimmedLinearLevel(const std::vector<Rgb>& ring)
{
    Rgb level{};
    for (int c = 0; c < 3; ++c) {
        std::vector<double> linear;
        for (const Rgb& v : ring)
            linear.push_back(srgbDecode(v[std::size_t(c)]));
        std::sort(linear.begin(), linear.end());
        double sum = 0;
        // Needs at least 12 samples; pick passes inner rings of 16, leaving the middle 8 to
        // average.
        for (std::size_t i = 4; i < 12; ++i)
            sum += linear[i];
        level[std::size_t(c)] = sum / 8;
    }
    return level;
}

// Averages the encoded values, unlike trimmedLinearLevel, so the two results must not be mixed.
Rgb meanOf(const std::vector<Rgb>& ring)
{
    Rgb mean{};
    for (const Rgb& v : ring)
        for (int c = 0; c < 3; ++c)
            mean[std::size_t(c)] += v[std::size_t(c)] / double(ring.size());
    return mean;
}

// Leaving out the largest distances keeps a few ring points that hit an edge or a speck from
// ruling out an otherwise good match.
double sumOfSmallest(std::vector<double> values, std::size_t count)
{
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (std::size_t i = 0; i < count && i < values.size(); ++i)
        sum += values[i];
    return sum;
}

std::optional<AnalysisRaster> analysisRaster(const FloatImage& image, double left, double top, double right,
                                             double bottom)
{
    const double ww = right - left, wh = bottom - top;
    AnalysisRaster raster;
    raster.left = left;
    raster.top = top;
    // Shrinks but never enlarges: a 768 x 400 window gets scale 0.5 and a 384 x 200 raster.
    raster.scale = std::min(1.0, 384.0 / std::max(ww, wh));
    raster.width = std::max(8, int(ww * raster.scale));
    raster.height = std::max(8, int(wh * raster.scale));
    const int x0 = int(std::floor(left)), y0 = int(std::floor(top));
    // Rounded outward so whole pixels cover the fractional window: left 10.4 and right 50.2 give
    // x0 = 10 and width 41.
    const PixelRect crop{x0, y0, int(std::ceil(right)) - x0, int(std::ceil(bottom)) - y0};
    const FloatImage window = cropped(image, crop);
    if (window.empty())
        return std::nullopt;
    // Area filtering averages the pixels being merged, so fine grain does not alias into the
    // samples.
    const bool reduces = raster.width < window.width() || raster.height < window.height();
    const FloatImage drawn =
        resized(window, raster.width, raster.height, reduces ? ResampleFilter::area : ResampleFilter::linear);
    if (drawn.width() != raster.width || drawn.height() != raster.height)
        return std::nullopt;
    raster.values.resize(std::size_t(raster.width) * std::size_t(raster.height));
    for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < raster.width; ++x) {
            const float* px = drawn.pixel(x, y);
            Rgb& value = raster.values[std::size_t(y) * std::size_t(raster.width) + std::size_t(x)];
            for (int c = 0; c < 3; ++c)
                value[std::size_t(c)] = double(srgbEncode8(px[c])) / 255.0;
        }
    }
    return raster;
}

}  // namespace

// x and radius are fractions of the image width, y of its height; the returned offset follows the
// same convention.
Choice pick(const FloatImage& image, double x, double y, double radius, std::optional<PointD> direction)
{
    const double W = image.width(), H = image.height();
    if (W < 9 || H < 9)
        return {};
    const double r = std::max(2.0, radius * W);
    const double px = x * W, py = y * H;
    // Must precede the conversions to int in analysisRaster. A NaN radius has already become 2,
    // because std::max returns its first argument when the comparison fails.
    if (!std::isfinite(r) || !std::isfinite(px) || !std::isfinite(py))
        return {};
    // Farthest donor plus its outer ring with a fifth to spare, 8.52 r in all: 85.2 pixels for r =
    // 10.
    const double reach = 6 * r + 1.2 * kOuterRadius * r;
    const double left = std::max(0.0, px - reach), top = std::max(0.0, py - reach);
    const double right = std::min(W, px + reach), bottom = std::min(H, py + reach);
    if (right - left <= 3 * r || bottom - top <= 3 * r)
        return {};
    const std::optional<AnalysisRaster> raster = analysisRaster(image, left, top, right, bottom);
    if (!raster)
        return {};

    const std::optional<std::vector<Rgb>> spotInner = raster->ring(px, py, kInnerRadius * r, kInnerPoints);
    const std::optional<std::vector<Rgb>> spotOuter = raster->ring(px, py, kOuterRadius * r, kOuterPoints);
    // A spot closer to the image edge than about 2.1 r ends here, as its own outer ring leaves the
    // raster.
    if (!spotInner || !spotOuter)
        return {};
    const Rgb spotLevel = trimmedLinearLevel(*spotInner);
    const Rgb spotMean = meanOf(*spotInner);

    std::optional<PointD> across;
    if (direction) {
        // The floor avoids dividing by zero. A zero direction stays (0, 0) and fails the angle
        // test for every k, so nothing is picked.
        const double length = std::max(1e-9, std::hypot(direction->x, direction->y));
        across = PointD{direction->x / length, direction->y / length};
    }

    Choice best;
    double bestScore = std::numeric_limits<double>::max();
    for (int k = 0; k < kDirections; ++k) {
        const double theta = double(k) * 2 * std::numbers::pi / kDirections;
        // The cross product of unit vectors is the sine of the angle between them, so donors
        // within about 40 degrees of the given line, either way, are skipped. For direction (1,
        // 0), k = 2 (36 degrees, 0.59) is dropped and k = 3 (54 degrees, 0.81) is kept.
        if (across && !(std::abs(across->x * std::sin(theta) - across->y * std::cos(theta)) > 0.64))
            continue;
        for (const double factor : kDistances) {
            const double d = factor * r;
            const double cx = px + d * std::cos(theta), cy = py + d * std::sin(theta);
            const double margin = kOuterRadius * r;
            if (!(cx > margin && cx < W - margin && cy > margin && cy < H - margin))
                continue;
            const std::optional<std::vector<Rgb>> inner = raster->ring(cx, cy, kInnerRadius * r, kInnerPoints);
            const std::optional<std::vector<Rgb>> outer = raster->ring(cx, cy, kOuterRadius * r, kOuterPoints);
            if (!inner || !outer)
                continue;
            std::vector<double> innerDistances, outerDistances;
            for (int i = 0; i < kInnerPoints; ++i)
                innerDistances.push_back(squaredDistance((*inner)[std::size_t(i)], (*spotInner)[std::size_t(i)]));
            for (int i = 0; i < kOuterPoints; ++i)
                outerDistances.push_back(squaredDistance((*outer)[std::size_t(i)], (*spotOuter)[std::size_t(i)]));
            const double innerTerm = sumOfSmallest(innerDistances, 12);
            const double outerTerm = 0.5 * sumOfSmallest(outerDistances, 6);

            // Probes the donor's interior, which the rings do not see, at its centre and half a
            // radius out.
            const PointD centreOffsets[] = {{0, 0}, {0.5, 0}, {-0.5, 0}, {0, 0.5}, {0, -0.5}};
            double centreLuma = 0;
            int centreCount = 0;
            for (const PointD& o : centreOffsets) {
                if (const std::optional<Rgb> s = raster->sample(cx + r * o.x, cy + r * o.y)) {
                    centreLuma += lumaOf(*s);
                    ++centreCount;
                }
            }
            if (centreCount == 0)
                continue;
            double ringLuma = 0;
            for (const Rgb& v : *inner)
                ringLuma += lumaOf(v) / kInnerPoints;
            const double delta = centreLuma / centreCount - ringLuma;
            // An interior that differs from its own ring suggests the donor has a blemish or
            // detail: a delta of 0.1 adds 0.48. The distance term is tiny (0.0006 for d = 60, W =
            // 1000) and mainly settles near ties in favour of closer donors.
            const double score = innerTerm + outerTerm + 48 * delta * delta + 0.01 * d / W;
            if (!(score < bestScore))
                continue;
            bestScore = score;

            const Rgb donorLevel = trimmedLinearLevel(*inner);
            const Rgb donorMean = meanOf(*inner);
            double gains[3];
            for (int c = 0; c < 3; ++c) {
                const double level = donorLevel[std::size_t(c)];
                // The floor guards against a black donor. Spot 0.2 over donor 0.1 asks for 2.0 and
                // is held to 1.7.
                gains[c] = std::clamp(spotLevel[std::size_t(c)] / std::max(level, 0.0001), kMinGain, kMaxGain);
            }
            double mismatch = 0, spread = 0, donorSpread = 0;
            for (int i = 0; i < kInnerPoints; ++i) {
                for (int c = 0; c < 3; ++c) {
                    // Subtracting each ring's own mean removes the level difference, so mismatch
                    // measures pattern alone; levelDelta reports the largest channel offset
                    // separately.
                    const double donorDev = (*inner)[std::size_t(i)][std::size_t(c)] - donorMean[std::size_t(c)];
                    const double spotDev = (*spotInner)[std::size_t(i)][std::size_t(c)] - spotMean[std::size_t(c)];
                    mismatch += (donorDev - spotDev) * (donorDev - spotDev);
                    spread += spotDev * spotDev;
                    donorSpread += donorDev * donorDev;
                }
            }
            double levelDelta = 0;
            for (int c = 0; c < 3; ++c)
                levelDelta = std::max(levelDelta, std::abs(donorMean[std::size_t(c)] - spotMean[std::size_t(c)]));
            best = Choice((cx - px) / W, (cy - py) / W, gains[0], gains[1], gains[2]);
            best.ringMismatch = std::sqrt(mismatch / kInnerPoints);
            best.ringSpread = std::sqrt(spread / kInnerPoints);
            best.donorRingSpread = std::sqrt(donorSpread / kInnerPoints);
            best.levelDelta = levelDelta;
            best.centerDeviation = std::abs(delta);
            best.foundCandidate = true;
        }
    }
    return best;
}

}  // namespace ovelmere::editing::HealDonorPicker
