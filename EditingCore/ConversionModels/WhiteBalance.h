/*
 * Defines the values that white-balance measuring and solving pass around, with the limits that go
 * with them. A patch measurement and a solution are separate records, and an automatic result
 * pairs one of each. All of these records are plain aggregates with zeroed numbers, compared
 * member by member, and each can be written to JSON, read back and hashed. Errors are a separate
 * enum that has only a message.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "EditingCore/ConversionModels/Hashing.h"
#include "EditingCore/ConversionModels/JsonCoding.h"
#include "EditingCore/ConversionModels/RawValueEnum.h"

namespace ovelmere::editing {

// One colour in linear sRGB.
struct WhiteBalanceRGB {
    double red = 0;
    double green = 0;
    double blue = 0;

    Json toJson() const;
    static WhiteBalanceRGB fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    // Compares the doubles exactly, with no tolerance, so a colour holding a NaN is not equal even
    // to itself.
    friend bool operator==(const WhiteBalanceRGB&, const WhiteBalanceRGB&) = default;
};

// The measurement of one patch around a picked point.
struct WhiteBalancePatchMeasurement {
    double sourceX = 0;
    double sourceY = 0;
    int64_t radiusPixels = 0;
    int64_t expectedPixelCount = 0;
    int64_t inBoundsPixelCount = 0;
    int64_t validPixelCount = 0;
    int64_t clippedPixelCount = 0;
    double clippedFraction = 0;
    double linearLuminance = 0;
    double sampleChroma = 0;
    WhiteBalanceRGB rgb{};
    double neutralError = 0;

    Json toJson() const;
    static WhiteBalancePatchMeasurement fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const WhiteBalancePatchMeasurement&, const WhiteBalancePatchMeasurement&) = default;
};

enum class WhiteBalanceSolveStatus { converged, boundaryRejected, nonConvergent, nonFinite };
std::string_view rawValue(WhiteBalanceSolveStatus status);
// The specialisation is declared here so that code which includes this header uses it instead of
// instantiating the general template.
template <> std::optional<WhiteBalanceSolveStatus> enumFromRawValue<WhiteBalanceSolveStatus>(std::string_view raw);

struct WhiteBalanceSolution {
    double temperature = 0;
    double tint = 0;
    double beforeNeutralError = 0;
    double afterNeutralError = 0;
    int64_t iterations = 0;
    // A default solution already reads converged after zero iterations, so code that fills one in
    // has to set the status for every other outcome.
    WhiteBalanceSolveStatus status = WhiteBalanceSolveStatus::converged;

    Json toJson() const;
    static WhiteBalanceSolution fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const WhiteBalanceSolution&, const WhiteBalanceSolution&) = default;
};

enum class AutomaticWhiteBalanceMode { bestNeutral, averageNeutral };
std::string_view rawValue(AutomaticWhiteBalanceMode mode);
template <> std::optional<AutomaticWhiteBalanceMode> enumFromRawValue<AutomaticWhiteBalanceMode>(std::string_view raw);

struct AutomaticWhiteBalanceResult {
    WhiteBalancePatchMeasurement measurement{};
    WhiteBalanceSolution solution{};

    Json toJson() const;
    static AutomaticWhiteBalanceResult fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const AutomaticWhiteBalanceResult&, const AutomaticWhiteBalanceResult&) = default;
};

// The failures of white-balance measurement, each with the fixed text the editor shows.
enum class WhiteBalanceError {
    insufficientSupport,
    tooDark,
    clipped,
    tooSaturated,
    // This name and the next also occur in WhiteBalanceSolveStatus, but the two enums are
    // unrelated types and need an explicit mapping.
    nonFinite,
    nonConvergent,
    noReliableAutomaticEvidence,
};
std::string_view errorDescription(WhiteBalanceError error);

// The fixed numbers of measurement, solving and the automatic mode.
namespace WhiteBalanceSemantics {
// For scale, 0.003 of 4000 pixels is 12, which lies between the two radius limits below.
inline constexpr double sampleRadiusFraction = 0.003;
inline constexpr int64_t minimumSampleRadius = 5;
inline constexpr int64_t maximumSampleRadius = 32;
inline constexpr int64_t minimumValidPixelCount = 64;
inline constexpr double minimumValidFraction = 0.6;
inline constexpr double minimumLinearLuminance = 0.01;
inline constexpr double clipThreshold = 0.995;
inline constexpr double maximumClippedFraction = 0.02;
inline constexpr double maximumSampleChroma = 45;
inline constexpr double convergedNeutralError = 2.0;
inline constexpr double minimumSliderValue = -100;
inline constexpr double maximumSliderValue = 100;
inline constexpr double initialSearchStep = 32;
// The first step is this one times 256, so eight halvings lead from 32 exactly to 0.125, and both
// are exact in binary.
inline constexpr double minimumSearchStep = 0.125;
inline constexpr int64_t maximumIterations = 64;
inline constexpr double comparisonEpsilon = 1e-9;
inline constexpr int64_t automaticGridColumns = 7;
// Seven columns by five rows make 35 grid positions.
inline constexpr int64_t automaticGridRows = 5;
inline constexpr double automaticGridMargin = 0.08;
inline constexpr double averageNeutralMaximumError = 24;
inline constexpr int64_t averageNeutralMinimumCount = 3;
}  // namespace WhiteBalanceSemantics

}  // namespace ovelmere::editing
