#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "EditingCore/ConversionModels/RangeMaskRecords.h"

namespace ovelmere::editing {

// The versions of range-mask data: their ids, weight functions and calibration constants.
// Pure functions, any thread.

// First version: a luminance range over linear luminance and a colour range around samples.
namespace MaskRangeSemantics {
inline constexpr std::string_view id = "range-mask-linear-srgb-lab-d65-v1";

inline constexpr double patchRadiusFraction = 0.003;
inline constexpr int minimumPatchRadius = 5;
inline constexpr int maximumPatchRadius = 32;
inline constexpr int minimumValidPixelCount = 64;
inline constexpr double minimumValidFraction = 0.6;
inline constexpr double clipLevel = 0.995;
inline constexpr int maximumColorSamples = 8;
inline constexpr double selectAllTolerance = 300;
inline constexpr double maximumColorFeather = 100;
inline constexpr double minimumRegionFraction = 0.004;
inline constexpr int regionGridDivisions = 96;
inline constexpr int minimumRegionSampleCount = 48;
inline constexpr double lowerLuminancePercentile = 0.02;
inline constexpr double upperLuminancePercentile = 0.98;
inline constexpr double minimumSuggestedTolerance = 4;
inline constexpr double toleranceMargin = 1.15;

// Both values put into 0...1 (non-finite and negative to 0, above 1 to 1), then ordered.
std::pair<double, double> orderedBounds(double lower, double upper);
double lowerBound(double lower, double upper);
double upperBound(double lower, double upper);
double luminanceWeight(double value, double lower, double upper, double lowFeather, double highFeather);
double colorWeight(const std::vector<MaskColorSample>& samples, double lightness, double a, double b,
                   double tolerance, double feather);
}  // namespace MaskRangeSemantics

// Second version: unions of sampled contributions with user expansions.
namespace MaskRangeSemanticsV2 {
inline constexpr std::string_view id = "range-mask-contribution-union-linear-srgb-lab-d65-v2";

inline constexpr double radiusPercentile = 0.9;
inline constexpr double radiusMargin = 1.15;
inline constexpr double minimumRadius = 4;
inline constexpr double maximumRadius = 36;
inline constexpr double defaultColorFeather = 2;

std::pair<double, double> effectiveBounds(const MaskLuminanceRangeContribution& contribution, double lowExpansion,
                                          double highExpansion);
double luminanceWeight(const std::vector<MaskLuminanceRangeContribution>& contributions, double value,
                       double lowExpansion, double highExpansion, double lowFeather, double highFeather);
double colorWeight(const std::vector<MaskColorRangeContribution>& contributions, double lightness, double a,
                   double b, double expansion, double feather);
}  // namespace MaskRangeSemanticsV2

// Third version: luminance contributions over lightness L*/100; no colour ranges.
namespace MaskRangeSemanticsV3 {
inline constexpr std::string_view id = "range-mask-contribution-union-lstar-d65-v3";

inline constexpr double defaultLowFeather = 0.05;
inline constexpr double defaultHighFeather = 0.05;
inline constexpr double lowerLightnessPercentile = 0.25;
inline constexpr double upperLightnessPercentile = 0.75;

// L*/100 of a linear luminance, clamped to 0...1; 0 when not finite.
double lightnessFraction(double linearLuminance);
}  // namespace MaskRangeSemanticsV3

}  // namespace ovelmere::editing
