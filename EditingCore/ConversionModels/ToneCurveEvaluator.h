#pragma once

#include <utility>
#include <vector>

#include "EditingCore/ConversionModels/ToneCurveSettings.h"

namespace ovelmere::editing {

// The arithmetic of tone curves on display-encoded tone 0...1. Pure, any thread.
namespace ToneCurveEvaluator {

inline constexpr int lookupTableSize = 1024;
// The output offset that an amount of 100 gives a region at full weight.
inline constexpr double maximumLift = 0.18;

// Clamps, snaps, sorts, de-duplicates, adds the end points and limits to 16 points.
// An empty list stays empty.
std::vector<ToneCurvePoint> normalizedPoints(const std::vector<ToneCurvePoint>& points);
// Monotone cubic Hermite interpolation (Fritsch-Carlson) of the list at x.
double pointCurveValue(const std::vector<ToneCurvePoint>& points, double x);
// One weight per region (5 or 4) at x.
std::vector<double> parametricWeights(const ToneCurveSettings& settings, double x);
double parametricValue(const ToneCurveSettings& settings, double x);
// The five-region settings nearest to a four-region curve for the first four candidate
// boundaries, with the maximum absolute error over 257 samples. Needs >= 4 boundaries.
std::pair<ToneCurveSettings, double> fiveRegionFit(const ToneCurveSettings& fourRegion,
                                                   const std::vector<double>& boundaries);
// Three floats per sample (red, green, blue), linear in and out; 2 samples when count < 3.
std::vector<float> rgbLookupTable(const ToneCurveSettings& settings, int count);
// The luminance point curve sampled evenly over 0...1; 2 samples when count < 3.
std::vector<float> luminanceSamples(const ToneCurveSettings& settings, int count);
// The factor by which a linear luminance x is multiplied to apply a luminance table.
double luminanceGain(const std::vector<float>& table, double x);

}  // namespace ToneCurveEvaluator
}  // namespace ovelmere::editing
