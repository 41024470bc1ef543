/*
 * Computes how strongly a pixel value belongs to a luminance or colour range, as a weight from 0
 * to 1. The first version tests one range or one set of samples; the second evaluates each
 * contribution with the same helpers and keeps the largest weight. The third only converts linear
 * luminance to a lightness fraction. Settings that are not finite are replaced or skipped, and a
 * pixel value that is not finite gives 0.
 */
#include "EditingCore/ConversionModels/MaskRangeSemantics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovelmere::editing {

namespace {

// Rises from 0 to 1 with a flat slope at both ends, so a feather joins its range without a visible
// edge. For t = 0.25 the result is 0.0625 * 2.5 = 0.15625.
double smoothStep(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

bool usable(double value)
{
    return std::isfinite(value) && value > 0;
}

// Positive infinity becomes 0, not 1, because the finite test comes first; 1.7 becomes 1.
double unitValue(double value)
{
    if (!std::isfinite(value) || value <= 0)
        return 0;
    return value > 1 ? 1 : value;
}

// The luminance weight of a value against ordered bounds, with a low feather already made
// usable (0 when not).
double weightAgainstBounds(double value, double low, double high, double lowFeather, double highFeather)
{
    // Both bounds are inclusive, so a range with low equal to high still selects that one value.
    if (value >= low && value <= high)
        return 1;
    // With high 0.6 and highFeather 0.1, a value of 0.65 lies halfway through the feather and gets
    // 1 - 0.5 = 0.5; from 0.7 on the weight is 0. An unusable feather makes the edge hard.
    if (value > high) {
        if (usable(highFeather) && value < high + highFeather)
            return 1 - smoothStep((value - high) / highFeather);
        return 0;
    }
    // With low 0.4 and lowFeather 0.2 the ramp starts at 0.2, so a value of 0.25 is a quarter of
    // the way up and gets about 0.156.
    if (lowFeather > 0 && value > low - lowFeather)
        return smoothStep((value - (low - lowFeather)) / lowFeather);
    return 0;
}

// The smallest Lab distance to the finite samples among the first eight; nothing when
// none remains.
std::optional<double> nearestDistance(const std::vector<MaskColorSample>& samples, double lightness, double a,
                                      double b)
{
    // The limit counts positions, not usable samples: a non-finite sample among the first eight
    // still takes up a place. anySampleUsable() must scan the same span with the same test.
    const size_t count = std::min(samples.size(), static_cast<size_t>(MaskRangeSemantics::maximumColorSamples));
    double best = std::numeric_limits<double>::infinity();
    // Kept separately from best, because a squared distance can overflow to infinity and best
    // would then look as if no sample had been found.
    bool found = false;
    for (size_t i = 0; i < count; ++i) {
        const MaskColorSample& sample = samples[i];
        if (!sample.isFinite())
            continue;
        const double dl = lightness - sample.lightness;
        const double da = a - sample.a;
        const double db = b - sample.b;
        // Compares squared distances so that only one root is taken, at the end. Differences of 3,
        // 4 and 0 give 25, hence a distance of 5.
        best = std::min(best, dl * dl + da * da + db * db);
        found = true;
    }
    if (!found)
        return std::nullopt;
    return std::sqrt(best);
}

bool anySampleUsable(const std::vector<MaskColorSample>& samples)
{
    const size_t count = std::min(samples.size(), static_cast<size_t>(MaskRangeSemantics::maximumColorSamples));
    for (size_t i = 0; i < count; ++i)
        if (samples[i].isFinite())
            return true;
    return false;
}

double featheredColorWeight(double distance, double radius, double feather)
{
    if (distance <= radius)
        return 1;
    // The width is capped at maximumColorFeather. With radius 10 and feather 20, a distance of 15
    // is a quarter of the way out and gets 1 - 0.15625 = 0.84375.
    const double width = std::min(feather, MaskRangeSemantics::maximumColorFeather);
    if (distance < radius + width)
        return 1 - smoothStep((distance - radius) / width);
    return 0;
}

}  // namespace

namespace MaskRangeSemantics {

// Bounds given in reverse are swapped: 0.8 and 0.3 give 0.3 to 0.8.
std::pair<double, double> orderedBounds(double lower, double upper)
{
    const double a = unitValue(lower);
    const double b = unitValue(upper);
    return {std::min(a, b), std::max(a, b)};
}

double lowerBound(double lower, double upper)
{
    return orderedBounds(lower, upper).first;
}

double upperBound(double lower, double upper)
{
    return orderedBounds(lower, upper).second;
}

double luminanceWeight(double value, double lower, double upper, double lowFeather, double highFeather)
{
    if (!std::isfinite(value))
        return 0;
    const auto [low, high] = orderedBounds(lower, upper);
    return weightAgainstBounds(value, low, high, usable(lowFeather) ? lowFeather : 0, highFeather);
}

double colorWeight(const std::vector<MaskColorSample>& samples, double lightness, double a, double b,
                   double tolerance, double feather)
{
    if (!std::isfinite(lightness) || !std::isfinite(a) || !std::isfinite(b))
        return 0;
    // Must precede both the select-all shortcut and the dereference of nearestDistance() below:
    // without a usable sample even the largest tolerance selects nothing, and the optional would
    // be empty.
    if (!anySampleUsable(samples))
        return 0;
    const double radius = usable(tolerance) ? tolerance : 0;
    if (usable(tolerance) && radius >= selectAllTolerance)
        return 1;
    const double distance = *nearestDistance(samples, lightness, a, b);
    if (distance <= radius)
        return 1;
    if (!usable(feather))
        return 0;
    return featheredColorWeight(distance, radius, feather);
}

}  // namespace MaskRangeSemantics

namespace MaskRangeSemanticsV2 {

// Positive expansions widen the range and negative ones shrink it, but neither end passes the
// middle, so the bounds cannot cross. For 0.4 to 0.6, a lowExpansion of -0.3 would move the lower
// end to 0.7 and is stopped at 0.5. The final orderedBounds() brings widened ends back into 0 to
// 1.
std::pair<double, double> effectiveBounds(const MaskLuminanceRangeContribution& contribution, double lowExpansion,
                                          double highExpansion)
{
    const auto [low, high] = MaskRangeSemantics::orderedBounds(contribution.baseLower, contribution.baseUpper);
    const double middle = (low + high) / 2;
    const double lowShift = std::isfinite(lowExpansion) ? lowExpansion : 0;
    const double newLower = std::min(low - lowShift, middle);
    const double newUpper = std::isfinite(highExpansion) ? std::max(high + highExpansion, middle) : high;
    return MaskRangeSemantics::orderedBounds(newLower, newUpper);
}

double luminanceWeight(const std::vector<MaskLuminanceRangeContribution>& contributions, double value,
                       double lowExpansion, double highExpansion, double lowFeather, double highFeather)
{
    if (!std::isfinite(value))
        return 0;
    const double usableLowFeather = usable(lowFeather) ? lowFeather : 0;
    double best = 0;
    for (const MaskLuminanceRangeContribution& contribution : contributions) {
        // Skipped rather than repaired: orderedBounds() would turn a NaN lower bound into 0, and
        // an upper bound of 0.5 would then select everything from 0 to 0.5.
        if (!std::isfinite(contribution.baseLower) || !std::isfinite(contribution.baseUpper))
            continue;
        const auto [low, high] = effectiveBounds(contribution, lowExpansion, highExpansion);
        // Overlapping contributions do not add up: weights of 0.5 and 0.3 give 0.5.
        best = std::max(best, weightAgainstBounds(value, low, high, usableLowFeather, highFeather));
        if (best >= 1)
            break;
    }
    return best;
}

double colorWeight(const std::vector<MaskColorRangeContribution>& contributions, double lightness, double a,
                   double b, double expansion, double feather)
{
    if (!std::isfinite(lightness) || !std::isfinite(a) || !std::isfinite(b))
        return 0;
    const double usableExpansion = std::isfinite(expansion) ? expansion : 0;
    const bool hardFeather = !usable(feather);
    double best = 0;
    for (const MaskColorRangeContribution& contribution : contributions) {
        if (!std::isfinite(contribution.baseRadius))
            continue;
        const double radius = contribution.baseRadius + usableExpansion;
        // A radius shrunk below zero becomes 0, so a base of 10 with expansion -15 still matches
        // the representatives exactly and keeps its feather around them.
        const double r = (std::isfinite(radius) && radius > 0) ? radius : 0;
        const std::optional<double> distance = nearestDistance(contribution.representatives, lightness, a, b);
        double weight = 0;
        // Tested first so that select-all cannot apply to a contribution without finite
        // representatives. Otherwise a base of 280 with expansion 25 reaches 305, past the limit
        // of 300, and gives 1 at any distance.
        if (!distance)
            weight = 0;
        else if (radius > 0 && std::isfinite(radius) && r >= MaskRangeSemantics::selectAllTolerance)
            weight = 1;
        else if (hardFeather)
            weight = *distance <= r ? 1 : 0;
        else
            weight = featheredColorWeight(*distance, r, feather);
        best = std::max(best, weight);
        if (best >= 1)
            break;
    }
    return best;
}

}  // namespace MaskRangeSemanticsV2

namespace MaskRangeSemanticsV3 {

double lightnessFraction(double linearLuminance)
{
    if (!std::isfinite(linearLuminance))
        return 0;
    const double y = std::clamp(linearLuminance, 0.0, 1.0);
    // The CIE L* curve: a cube root above the threshold and a straight line below it, meeting at
    // L* = 8. A luminance of 0.18 gives about 0.495.
    const double f = y > 216.0 / 24389.0 ? std::cbrt(y) : (y * (24389.0 / 27.0) + 16) / 116;
    const double lightness = 116 * f - 16;
    // Absorbs rounding at the ends, where the subtraction may land slightly outside the range.
    return std::clamp(lightness / 100, 0.0, 1.0);
}

}  // namespace MaskRangeSemanticsV3
}  // namespace ovelmere::editing
