/*
 * Provides order statistics, a linear RGB to Lab conversion, pooling of white-balance patches and
 * an image copy. Pooling averages colour and position, derives luminance and chroma from the mean
 * colour, and returns either the first failed test's error or a filled measurement. The medians
 * sort their own copy of the values, whereas the percentile depends on the caller having sorted
 * them.
 */
#include "EditingCore/Stages/MeasurementFunctions.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace ovelmere::editing {
namespace {

double labF(double t)
{
    // Both branches meet at the threshold: the cube root of 216/24389 is 6/29, and the line gives
    // (8 + 16) / 116, also 6/29. NaN fails the test and passes through the line.
    if (t > 216.0 / 24389.0)
        return std::cbrt(t);
    return (t * (24389.0 / 27.0) + 16) / 116;
}

double positivePart(double v)
{
    return v <= 0 ? 0 : v;  // NaN fails the test and stays NaN
}

}  // namespace

double median(std::vector<double> values)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n % 2 == 1)
        return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) / 2;
}

double upperMedian(std::vector<double> values)
{
    assert(!values.empty());
    std::sort(values.begin(), values.end());
    // For {1, 2, 3, 10} this returns 3, where median returns 2.5.
    return values[values.size() / 2];
}

double percentile(const std::vector<double>& sortedValues, double fraction)
{
    assert(!sortedValues.empty());
    // Rounding down selects an existing element without interpolating: 11 values at fraction 0.25
    // give position 2.5, hence index 2.
    const double position = std::floor(fraction * static_cast<double>(sortedValues.size() - 1));
    const double last = static_cast<double>(sortedValues.size() - 1);
    const auto index = static_cast<std::size_t>(std::clamp(position, 0.0, last));
    return sortedValues[index];
}

Lab labFromLinearRGB(double red, double green, double blue)
{
    const double r = positivePart(red);
    const double g = positivePart(green);
    const double b = positivePart(blue);
    // Dividing by the white point brings equal RGB components to nearly equal x, y and z, so greys
    // get a and b close to 0.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.072175 * b;
    const double z = (0.0193339 * r + 0.119192 * g + 0.9503041 * b) / 1.08883;
    const double fx = labF(x);
    const double fy = labF(y);
    const double fz = labF(z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

AutomaticEvidence aggregateAutomaticWhiteBalanceEvidence(const std::vector<WhiteBalancePatchMeasurement>& patches)
{
    if (patches.size() < 3)
        return {.error = WhiteBalanceError::noReliableAutomaticEvidence};
    const auto n = static_cast<double>(patches.size());
    double red = 0, green = 0, blue = 0, x = 0, y = 0;
    int64_t expected = 0, inBounds = 0, valid = 0, clipped = 0;
    for (const WhiteBalancePatchMeasurement& p : patches) {
        // Each patch weighs the same in the colour and position means, however many pixels it
        // covers.
        red += p.rgb.red;
        green += p.rgb.green;
        blue += p.rgb.blue;
        x += p.sourceX;
        y += p.sourceY;
        expected += p.expectedPixelCount;
        inBounds += p.inBoundsPixelCount;
        valid += p.validPixelCount;
        clipped += p.clippedPixelCount;
    }
    red /= n;
    green /= n;
    blue /= n;
    const double luminance = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
    const Lab lab = labFromLinearRGB(red, green, blue);
    // This is the chroma of the mean colour, so opposite tints in different patches can cancel
    // out.
    const double chroma = std::hypot(lab.a, lab.b);
    // Finiteness has to be tested first: comparisons with NaN are false, so a NaN would pass both
    // limits below.
    for (double v : {red, green, blue, luminance, chroma})
        if (!std::isfinite(v))
            return {.error = WhiteBalanceError::nonFinite};
    if (luminance < 0.01)
        return {.error = WhiteBalanceError::tooDark};
    if (chroma > 45)
        return {.error = WhiteBalanceError::tooSaturated};
    WhiteBalancePatchMeasurement pooled;
    pooled.sourceX = x / n;
    pooled.sourceY = y / n;
    pooled.radiusPixels = patches.front().radiusPixels;
    pooled.expectedPixelCount = expected;
    pooled.inBoundsPixelCount = inBounds;
    pooled.validPixelCount = valid;
    pooled.clippedPixelCount = clipped;
    // The fraction comes from the totals: 10 clipped of 100 and 0 of 300 give 10/400 = 0.025, not
    // the mean of the two fractions, 0.05.
    pooled.clippedFraction = inBounds > 0 ? static_cast<double>(clipped) / static_cast<double>(inBounds) : 0.0;
    pooled.linearLuminance = luminance;
    pooled.sampleChroma = chroma;
    pooled.rgb = {red, green, blue};
    pooled.neutralError = chroma;
    return {.measurement = pooled};
}

EngineResult<std::shared_ptr<const FloatImage>> redrawAsBitmap(const std::shared_ptr<const FloatImage>& image)
{
    if (!image || image->empty())
        return EngineError::renderFailed;
    return std::shared_ptr<const FloatImage>(std::make_shared<FloatImage>(*image));
}

}  // namespace ovelmere::editing
