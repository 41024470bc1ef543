/*
 * Turns pixels of a rendered linear image into range mask settings: either one colour with a
 * tolerance from a disc, or luminance limits, lightness quartiles and several colours from a
 * rectangle. Both measurements run the same course: reject bad input, collect the finite pixels
 * with fully clipped ones recorded as white, check that enough remain, then derive order
 * statistics and Lab distances. They keep no state and report failures through the result. The
 * last function renders the image they are meant to read, so it comes first in a measurement.
 */
#include "EditingCore/Render/RangeMaskMeasurement.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "EditingCore/ConversionModels/MaskRangeSemantics.h"
#include "EditingCore/Render/PatchDisc.h"
#include "EditingCore/Render/RenderOutputs.h"
#include "EditingCore/Render/RenderPipeline.h"
#include "EditingCore/Render/RenderPipeline.h"
#include "EditingCore/Stages/MeasurementFunctions.h"

namespace ovelmere::editing {
namespace {

// One NaN among the distances would break the ordering std::sort relies on, so colours pass this
// test before they are measured.
bool finite(const Lab& lab)
{
    return std::isfinite(lab.lightness) && std::isfinite(lab.a) && std::isfinite(lab.b);
}

// Left squared because comparing squares gives the same order as comparing distances; callers take
// the root only where a real Lab distance is needed.
double distance2(const Lab& p, const Lab& q)
{
    return (p.lightness - q.lightness) * (p.lightness - q.lightness) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b);
}

// Rounds a fractional rank to an index in lowest .. count - 1. Needs count above lowest, since
// std::clamp is undefined for crossed bounds. With count 4, position 0.75 gives index 1.
std::size_t clampedIndex(double position, std::size_t lowest, std::size_t count)
{
    const int64_t index = roundHalfAway(position);
    return static_cast<std::size_t>(std::clamp<int64_t>(index, static_cast<int64_t>(lowest), static_cast<int64_t>(count) - 1));
}

// One readable pixel of the patch; the flag keeps clipped pixels apart from the others once both
// are stored as plain numbers.
struct Entry {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool clipped = false;
};

}  // namespace

EngineResult<RangeMaskPatchMeasurement> measureRangeMaskPatchIn(const FloatImage& image, double x, double y)
{
    using namespace MaskRangeSemantics;
    // NaN passes every range comparison here, hence the separate isfinite tests. Past this line
    // the disc's centre lies inside the picture.
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || x > 1 || y < 0 || y > 1 || image.empty())
        return RangeMaskSampleError::insufficientSupport;
    const int64_t width = image.width(), height = image.height();
    const int64_t r = std::clamp<int64_t>(roundHalfAway(patchRadiusFraction * static_cast<double>(std::max(width, height))),
                                          minimumPatchRadius, maximumPatchRadius);
    const PatchDisc disc(image, x, y, r);
    // Counted as if no border cut the disc, so a point near an edge has to meet the same support
    // as one in the middle.
    const int64_t expected = disc.fullCount();
    int64_t inBounds = 0, clipped = 0;
    std::vector<Entry> entries;
    disc.forEachPixel(image, [&](const float* p) {
        ++inBounds;
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            return;
        // All three channels must reach the level; a pixel with a single blown channel keeps its
        // colour, capped at 1. Negative values are not raised to 0.
        if (p[0] >= clipLevel && p[1] >= clipLevel && p[2] >= clipLevel) {
            ++clipped;
            entries.push_back({1, 1, 1, true});
        } else {
            entries.push_back({std::min<double>(p[0], 1), std::min<double>(p[1], 1), std::min<double>(p[2], 1), false});
        }
    });
    const auto valid = static_cast<int64_t>(entries.size());
    // The fraction is taken of the full disc, not of the part in bounds. A radius 5 disc centred
    // on a corner of a large picture keeps 26 of its 81 pixels and passes only if the limits allow
    // that few.
    if (valid < minimumValidPixelCount || valid < static_cast<int64_t>(std::ceil(minimumValidFraction * static_cast<double>(expected))))
        return RangeMaskSampleError::insufficientSupport;
    std::vector<double> reds, greens, blues;
    for (const Entry& e : entries) {
        reds.push_back(e.red);
        greens.push_back(e.green);
        blues.push_back(e.blue);
    }
    // Medians are taken per channel, so the resulting colour may belong to no single pixel.
    const double mr = median(reds), mg = median(greens), mb = median(blues);
    const double luminance = 0.2126 * mr + 0.7152 * mg + 0.0722 * mb;
    const Lab centre = labFromLinearRGB(mr, mg, mb);
    if (!std::isfinite(mr) || !std::isfinite(mg) || !std::isfinite(mb) || !std::isfinite(luminance) || !finite(centre))
        return RangeMaskSampleError::nonFinite;
    // The spread is measured on the majority group alone, as mixing white with real colour would
    // inflate it. Of 50 valid pixels, 26 clipped select the clipped group; at exactly 25 the
    // unclipped ones are used.
    const bool useClipped = valid < 2 * clipped;
    std::vector<double> distances;
    for (const Entry& e : entries) {
        if (e.clipped != useClipped)
            continue;
        const Lab lab = labFromLinearRGB(e.red, e.green, e.blue);
        if (finite(lab))
            distances.push_back(std::sqrt(distance2(lab, centre)));
    }
    if (distances.empty())
        return RangeMaskSampleError::nonFinite;
    std::sort(distances.begin(), distances.end());
    // A high percentile instead of the maximum keeps a few outliers from widening the tolerance.
    // For 11 distances at the 90th percentile, round(10 x 0.9) = 9 picks the second largest.
    const double spread = distances[clampedIndex(static_cast<double>(distances.size() - 1) * MaskRangeSemanticsV2::radiusPercentile, 0,
                                                 distances.size())];
    if (!std::isfinite(spread))
        return RangeMaskSampleError::nonFinite;
    RangeMaskPatchMeasurement m;
    m.sourceX = x;
    m.sourceY = y;
    m.radiusPixels = r;
    m.expectedPixelCount = expected;
    m.inBoundsPixelCount = inBounds;
    m.validPixelCount = valid;
    m.clippedPixelCount = clipped;
    m.clippedFraction = inBounds > 0 ? static_cast<double>(clipped) / static_cast<double>(inBounds) : 1.0;
    m.linearLuminance = luminance;
    // The sample carries a default Uuid, unlike the region's samples, which each get a random one.
    m.sample = MaskColorSample{Uuid{}, centre.lightness, centre.a, centre.b};
    m.suggestedColorTolerance =
        std::clamp(MaskRangeSemanticsV2::radiusMargin * spread, MaskRangeSemanticsV2::minimumRadius, MaskRangeSemanticsV2::maximumRadius);
    return m;
}

EngineResult<RangeMaskRegionMeasurement> measureRangeMaskRegionIn(const FloatImage& image, const RectD& rect)
{
    using namespace MaskRangeSemantics;
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height) || image.empty())
        return RangeMaskSampleError::nonFinite;
    // A rectangle lying wholly outside the unit square collapses to zero width or height here and
    // is then refused as too small.
    const double x0 = std::clamp(rect.minX(), 0.0, 1.0), x1 = std::clamp(rect.maxX(), 0.0, 1.0);
    const double y0 = std::clamp(rect.minY(), 0.0, 1.0), y1 = std::clamp(rect.maxY(), 0.0, 1.0);
    if (!(x0 < x1) || !(y0 < y1) || !(rect.maxY() > 0))
        return RangeMaskSampleError::regionTooSmall;
    const int64_t width = image.width(), height = image.height();
    // Both end columns belong to the box, hence the + 1 in its size. At width 101, x from 0.25 to
    // 0.5 gives columns 25 to 50, so bw is 26.
    const int64_t c0 = roundHalfAway(x0 * static_cast<double>(width - 1)), c1 = roundHalfAway(x1 * static_cast<double>(width - 1));
    const int64_t r0 = std::clamp<int64_t>(roundHalfAway(y0 * static_cast<double>(height - 1)), 0, height - 1);
    const int64_t r1 = std::clamp<int64_t>(roundHalfAway(y1 * static_cast<double>(height - 1)), 0, height - 1);
    const int64_t bw = c1 - c0 + 1, bh = r1 - r0 + 1;
    if (bw < 1 || bh < 1 || static_cast<double>(std::max(bw, bh)) < minimumRegionFraction * static_cast<double>(std::max(width, height)))
        return RangeMaskSampleError::regionTooSmall;
    // Division rounded up, which keeps the grid within its number of divisions. With 96 divisions
    // a box 200 wide gets step 295 / 96 = 3 and 67 columns.
    const int64_t stepX = std::max<int64_t>(1, (bw + regionGridDivisions - 1) / regionGridDivisions);
    const int64_t stepY = std::max<int64_t>(1, (bh + regionGridDivisions - 1) / regionGridDivisions);
    int64_t sampled = 0, clipped = 0;
    std::vector<double> luminances;
    std::vector<Lab> colours;
    // The grid starts at the box's first row as the image stores it (bottom-up), here its last row.
    for (int64_t dy = 0; dy < bh; dy += stepY)
        for (int64_t dx = 0; dx < bw; dx += stepX) {
            // Counted before the pixel is tested, so unreadable positions still weigh in the
            // clipped fraction's denominator.
            ++sampled;
            const float* p = image.pixel(static_cast<int>(c0 + dx), static_cast<int>(r1 - dy));
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
                continue;
            if (p[0] >= clipLevel && p[1] >= clipLevel && p[2] >= clipLevel) {
                ++clipped;
                // Luminance and colour are pushed together or not at all, which lets n stand for
                // the length of both lists.
                luminances.push_back(1.0);
                colours.push_back({100, 0, 0});
                continue;
            }
            const double r = std::min<double>(p[0], 1), g = std::min<double>(p[1], 1), b = std::min<double>(p[2], 1);
            const double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            const Lab lab = labFromLinearRGB(r, g, b);
            if (!std::isfinite(luminance) || !finite(lab))
                continue;
            luminances.push_back(luminance);
            colours.push_back(lab);
        }
    if (sampled < minimumRegionSampleCount)
        return RangeMaskSampleError::regionTooSmall;
    // The grid was large enough, but too few of its pixels gave finite values; this is a different
    // failure from a small box.
    if (static_cast<int64_t>(colours.size()) < minimumRegionSampleCount)
        return RangeMaskSampleError::regionUnreadable;
    const std::size_t n = colours.size();
    std::vector<double> sortedLuminances = luminances;
    std::sort(sortedLuminances.begin(), sortedLuminances.end());
    const std::size_t lower = clampedIndex(static_cast<double>(n - 1) * lowerLuminancePercentile, 0, n);
    // Using the lower index as the floor keeps the two limits from crossing.
    const std::size_t upper = clampedIndex(static_cast<double>(n - 1) * upperLuminancePercentile, lower, n);
    const double luminanceLower = std::clamp(sortedLuminances[lower], 0.0, 1.0);
    const double luminanceUpper = std::clamp(sortedLuminances[upper], 0.0, 1.0);
    if (!std::isfinite(sortedLuminances[lower]) || !std::isfinite(sortedLuminances[upper]))
        return RangeMaskSampleError::nonFinite;
    std::vector<double> lightness;
    for (const Lab& c : colours)
        lightness.push_back(std::clamp(c.lightness / 100, 0.0, 1.0));
    std::sort(lightness.begin(), lightness.end());
    const std::size_t q1 = clampedIndex(static_cast<double>(n - 1) / 4, 0, n);
    const std::size_t q3 = clampedIndex(static_cast<double>(n - 1) * 0.75, q1, n);

    std::vector<double> ls, as, bs;
    for (const Lab& c : colours) {
        ls.push_back(c.lightness);
        as.push_back(c.a);
        bs.push_back(c.b);
    }
    // This median colour may match no sampled pixel, so the loop below seeds the selection with
    // the nearest real one; on a tie the earliest in grid order wins.
    const Lab centre{median(ls), median(as), median(bs)};
    std::size_t first = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (distance2(colours[i], centre) < distance2(colours[first], centre))
            first = i;
    std::vector<std::size_t> chosen{first};
    // Holds each colour's squared distance to its closest chosen sample, updated after every pick.
    // Greys of lightness 40, 50 and 90 start at 50, then add 90 (1600 against 100), then 40.
    std::vector<double> nearest(n);
    for (std::size_t i = 0; i < n; ++i)
        nearest[i] = distance2(colours[i], colours[first]);
    while (chosen.size() < static_cast<std::size_t>(maximumColorSamples)) {
        std::size_t farthest = 0;
        for (std::size_t i = 1; i < n; ++i)
            if (nearest[i] > nearest[farthest])
                farthest = i;
        // Zero means every colour already equals a chosen one, so a flat region yields fewer
        // samples rather than duplicates.
        if (!(nearest[farthest] > 0))
            break;
        chosen.push_back(farthest);
        for (std::size_t i = 0; i < n; ++i)
            nearest[i] = std::min(nearest[i], distance2(colours[i], colours[farthest]));
    }
    // The radius around the chosen samples that reaches every colour. Had the greys above stopped
    // after two picks, it would be 10.
    const double coverage = std::sqrt(*std::max_element(nearest.begin(), nearest.end()));
    if (!std::isfinite(coverage))
        return RangeMaskSampleError::nonFinite;

    RangeMaskRegionMeasurement m;
    m.sourceRect = {x0, y0, x1 - x0, y1 - y0};
    m.sampledPixelCount = sampled;
    m.validPixelCount = static_cast<int64_t>(n);
    m.clippedPixelCount = clipped;
    m.clippedFraction = static_cast<double>(clipped) / static_cast<double>(sampled);
    m.luminanceLower = luminanceLower;
    m.luminanceUpper = luminanceUpper;
    m.dominantLightnessLower = lightness[q1];
    m.dominantLightnessUpper = lightness[q3];
    for (std::size_t index : chosen)
        m.colorSamples.push_back(MaskColorSample{Uuid::random(), colours[index].lightness, colours[index].a, colours[index].b});
    m.suggestedColorTolerance = std::clamp(toleranceMargin * coverage, minimumSuggestedTolerance, 299.0);
    return m;
}

EngineResult<FloatImage> rangeMaskMeasurementImage(RenderCaches& caches, const ImageHandle& source,
                                                   const NegativeConversionRecipe& recipe,
                                                   const std::optional<NegativeAutoAnalysis>& analysis)
{
    // Geometry is reset so that normalised positions refer to the whole unrotated frame, and masks
    // are dropped so that their adjustments cannot alter the colours being measured. The caller's
    // recipe stays untouched.
    NegativeConversionRecipe copy = recipe;
    copy.rotationDegrees = 0;
    copy.cropRect.reset();
    copy.straightenDegrees = 0;
    copy.maskLayers.clear();
    return buildRenderPipeline(caches, source, copy, analysis, {}, 1);
}

}  // namespace ovelmere::editing
