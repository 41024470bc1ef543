/*
 * Derives white and base points from a histogram, refines the base points with a film-base sample,
 * locates faces and solves for a channel gamma. The refine functions take existing points and
 * change only tBase, either per channel with overall luminance held or as one clamped shift in
 * stops. Face detection shows the detector four turned views, converts its boxes to source pixels
 * and drops repeats. No state is kept between calls.
 */
#include "EditingCore/Stages/NegativeAnalysisFunctions.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "EditingCore/Image/Resample.h"
#include "EditingCore/Image/SrgbTransfer.h"

namespace ovelmere::editing {
namespace {

// Floor for divisors and logarithm arguments, so zero or negative inputs don't produce infinities
// or NaN there.
constexpr double kTiny = 0.00000001;
constexpr int kHalvings = 12;
constexpr double kMaximumSpreadStops = 0.35;

double sampleLuminance(const FilmBaseSample& sample)
{
    return luma(sample.red, sample.green, sample.blue);
}

// Strength 0 reproduces the bases and 1 applies the stops in full. The final scaling restores
// baseLuminance, so only the balance between channels shifts.
std::array<double, 3> candidateBases(const std::array<double, 3>& bases, const std::array<double, 3>& stops, double strength,
                                     double baseLuminance)
{
    std::array<double, 3> c{};
    for (std::size_t i = 0; i < 3; ++i)
        c[i] = bases[i] * std::exp2(strength * stops[i]);
    const double scale = baseLuminance / std::max(luma(c[0], c[1], c[2]), kTiny);
    for (double& v : c)
        v *= scale;
    return c;
}

// Converts a box normalised to the oriented image (bottom-left origin) into source pixels.
RectD sourceRect(const RectD& box, int orientation, double w, double h)
{
    switch (orientation) {
    case 6:  // right
        // A quarter turn swaps the sides. With w = 600 and h = 400, a box at (0.1, 0.2) sized 0.3
        // x 0.4 becomes x 120, y 40, width 240, height 120.
        return {box.minY() * w, box.minX() * h, box.height * w, box.width * h};
    case 3:  // down
        return {(1 - box.maxX()) * w, box.minY() * h, box.width * w, box.height * h};
    case 8:  // left
        return {(1 - box.maxY()) * w, (1 - box.maxX()) * h, box.height * w, box.width * h};
    default:  // up
        return {box.minX() * w, (1 - box.maxY()) * h, box.width * w, box.height * h};
    }
}

// The upright view the detector is shown for each declared orientation: the turn under which
// the conversions of sourceRect hold.
int viewTurn(int orientation)
{
    // The two quarter turns undo each other, so they trade places; 1 and 3 are their own inverses
    // and pass through.
    switch (orientation) {
    case 6:
        return 8;
    case 8:
        return 6;
    default:
        return orientation;
    }
}

}  // namespace

ChannelPoints channelPoints(const std::vector<int64_t>& histogram, int64_t totalCount, int binCount)
{
    // Targets are truncated: 1000 counts give 5 and 995. Below 200 counts the low target is 0, so
    // bin 0 meets it even when empty.
    const auto lowTarget = static_cast<int64_t>(0.005 * static_cast<double>(totalCount));
    const auto highTarget = static_cast<int64_t>(0.995 * static_cast<double>(totalCount));
    int lower = -1;
    int upper = -1;
    int64_t running = 0;
    const int bins = std::min(binCount, static_cast<int>(histogram.size()));
    for (int i = 0; i < bins && upper < 0; ++i) {
        running += histogram[static_cast<std::size_t>(i)];
        if (lower < 0 && running >= lowTarget)
            lower = i;
        if (lower >= 0 && running >= highTarget)
            upper = i;
    }
    // The bins can hold fewer counts than totalCount implies. If even the low target is missed,
    // the full range is used; if only the high one is, the upper point becomes the last bin.
    if (lower < 0) {
        lower = 0;
        upper = binCount - 1;
    } else if (upper < 0) {
        upper = binCount - 1;
    }
    // This is a divisor, so binCount must be at least 2.
    const double last = binCount - 1;
    ChannelPoints points;
    points.tWhite = std::max(lower / last, 0.0001);
    // Keeps the base at least 20% above the white point. With 256 bins, lower 10 and upper 11 give
    // 0.0392 and 0.0431, so the base is raised to 0.0471.
    points.tBase = std::max(upper / last, 1.2 * points.tWhite);
    return points;
}

EngineResult<ColorChannelPoints> refineChannelPoints(const ColorChannelPoints& points, const FilmBaseSample& filmBase)
{
    const std::array<double, 3> bases{points.red.tBase, points.green.tBase, points.blue.tBase};
    const std::array<double, 3> whites{points.red.tWhite, points.green.tWhite, points.blue.tWhite};
    const std::array<double, 3> sample{filmBase.red, filmBase.green, filmBase.blue};
    const double baseLuminance = luma(bases[0], bases[1], bases[2]);
    const double sampleLum = sampleLuminance(filmBase);
    if (!(0.3 * baseLuminance <= sampleLum))  // NaN on either side counts as too dense
        return FilmBaseSampleError::tooDense;

    std::array<double, 3> stops{};
    for (std::size_t i = 0; i < 3; ++i) {
        // The sample is first brought to the luminance of the bases, so the stops measure colour
        // difference and not brightness.
        const double target = sample[i] * baseLuminance / std::max(sampleLum, kTiny);
        stops[i] = std::log2(std::max(target, kTiny) / std::max(bases[i], kTiny));
    }
    const double spread = *std::max_element(stops.begin(), stops.end()) - *std::min_element(stops.begin(), stops.end());
    // One factor shrinks all three stops and keeps their proportions: a spread of 0.7 gives
    // strength 0.5, turning 0.4, 0 and -0.3 into 0.2, 0 and -0.15.
    double strength = spread > kMaximumSpreadStops ? kMaximumSpreadStops / spread : 1.0;

    auto valid = [&](const std::array<double, 3>& c) {
        for (std::size_t i = 0; i < 3; ++i)
            if (!std::isfinite(c[i]) || !(c[i] < 1) || !(c[i] > 1.2 * whites[i]))
                return false;
        return true;
    };
    std::array<double, 3> candidate = candidateBases(bases, stops, strength, baseLuminance);
    // Each halving pulls the candidate back toward the original bases. After 12 halvings strength
    // is 1/4096 of its start, so failure then means the bases themselves break the limits or
    // barely meet them.
    for (int halving = 0; !valid(candidate); ++halving) {
        if (halving == kHalvings)
            return FilmBaseSampleError::invalidStoredSample;
        strength /= 2;
        candidate = candidateBases(bases, stops, strength, baseLuminance);
    }
    ColorChannelPoints refined = points;
    refined.red.tBase = candidate[0];
    refined.green.tBase = candidate[1];
    refined.blue.tBase = candidate[2];
    return refined;
}

EngineResult<ChannelPoints> refineLuminancePoints(const ChannelPoints& points, const FilmBaseSample& filmBase)
{
    const double sampleLum = sampleLuminance(filmBase);
    if (!(0.3 * points.tBase <= sampleLum))
        return FilmBaseSampleError::tooDense;
    // A base of 0.4 with sample luminance 0.5 moves 0.32 stops and lands on 0.5; with 0.8 the full
    // stop is cut to 0.35, giving about 0.51.
    const double stops = std::clamp(std::log2(sampleLum / std::max(points.tBase, kTiny)), -kMaximumSpreadStops, kMaximumSpreadStops);
    ChannelPoints refined = points;
    // The upper cap is applied last, so it wins over the gap to tWhite: a white point of 0.9 asks
    // for 1.08 but yields 0.999999.
    refined.tBase = std::min(std::max(points.tBase * std::exp2(stops), 1.2 * points.tWhite), 0.999999);
    return refined;
}

std::vector<RectD> detectFaceRectangles(const FloatImage& image, const FaceRectangleDetector& detector)
{
    std::vector<RectD> kept;
    if (!detector || image.empty())
        return kept;
    const double w = image.width();
    const double h = image.height();
    // The order matters because the first box kept for a face wins over later duplicates, and the
    // unturned view goes first.
    for (int orientation : {1, 6, 3, 8}) {
        const int turn = viewTurn(orientation);
        const auto faces = turn == 1 ? detector(image) : detector(oriented(image, turn));
        if (!faces)
            continue;
        for (const DetectedFace& face : *faces) {
            // Written as a negation so that a NaN confidence is dropped too.
            if (!(face.confidence > 0.5))
                continue;
            const RectD rect = sourceRect(face.boundingBox.standardized(), orientation, w, h);
            // Boxes 100 and 80 wide count as one face when their centres are less than 50 apart.
            const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const RectD& other) {
                const double distance = std::hypot(rect.midX() - other.midX(), rect.midY() - other.midY());
                return distance < 0.5 * std::max(rect.width, other.width);
            });
            if (!duplicate)
                kept.push_back(rect);
        }
    }
    return kept;
}

// Recovers x from the current gamma, then finds the exponent that takes x to the level for value x
// k. Gamma 0.5, value 0.5 and ratio 1.2 give e = 0.56, x = 0.3136 and a new gamma of about 0.40.
double solveChannelGamma(double gamma, double value, double ratio)
{
    const double s = std::clamp(ratio, 0.7, 1.4);
    const double k = std::pow(s, 0.8);
    const double wanted = value * k;
    const double capped = std::min(wanted, 0.98);
    const double e = 0.88 * value + 0.12;
    if (!(e > 0.0001 && e < 0.999))
        return gamma;
    const double x = std::pow(e, 1 / gamma);
    // Near 1 the logarithm of x approaches 0 and the division below would blow up, so gamma is
    // returned unchanged.
    if (!(x > 0.0001 && x < 0.999))
        return gamma;
    // 0.1376 is 0.88 x 0.02 + 0.12, so this floors the wanted value at 0.02 just as capped limits
    // it to 0.98.
    const double n = wanted <= 0.02 ? std::log(0.1376) : std::log(0.88 * capped + 0.12);
    return std::clamp(n / std::log(x), 0.35, 1.1);
}

}  // namespace ovelmere::editing
