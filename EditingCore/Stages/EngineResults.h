/*
 * Defines the value types that carry analysis and measurement results, with equality and hashing
 * for each. Every type lists its members once for the defaulted comparison and again in hashInto,
 * and the two must stay in step. The std::hash specialisations at the end call hashOf, so the four
 * outer types can be keys in unordered containers. The types hold data only and do not check or
 * derive any of it.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/ConversionModels/Hashing.h"
#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/ConversionModels/RangeMaskRecords.h"

namespace ovelmere::editing {

// The result of a negative analysis. Plain values with member-wise equality (doubles by IEEE
// value: +0 == -0, NaN equals nothing) and a hash that agrees with it.
struct NegativeAutoAnalysis {
    struct ChannelPoints {
        double tWhite = 0;  // transmission mapped to the positive's white (the dense end)
        double tBase = 0;   // transmission of the clear film base, mapped to black
        // An empty override and one holding 0 are different values, both in comparison and in
        // meaning to a reader who tests has_value.
        std::optional<double> gammaOverride{};

        void hashInto(Hasher& hasher) const;
        friend bool operator==(const ChannelPoints&, const ChannelPoints&) = default;
    };

    // A default-made analysis already names a film type, so this member cannot show whether an
    // analysis has run.
    FilmType detectedFilmType = FilmType::colorNegative;
    ChannelPoints luminance{};
    ChannelPoints red{};
    ChannelPoints green{};
    ChannelPoints blue{};

    void hashInto(Hasher& hasher) const;
    friend bool operator==(const NegativeAutoAnalysis&, const NegativeAutoAnalysis&) = default;
};

using ChannelPoints = NegativeAutoAnalysis::ChannelPoints;

// Whose white balance an eyedropper measurement is for: the photo's, or one mask layer's.
struct WhiteBalanceMeasurementScope {
    std::optional<MaskLayer> maskLayer{};  // empty: global

    static WhiteBalanceMeasurementScope global() { return {}; }
    // Takes the layer by value and moves it into the optional, so a caller that passes a temporary
    // avoids a copy.
    static WhiteBalanceMeasurementScope mask(MaskLayer layer) { return {std::move(layer)}; }
    // Depends only on whether a layer is present, not on its contents: a scope made from a default
    // MaskLayer is still a mask scope.
    bool isGlobal() const { return !maskLayer.has_value(); }

    void hashInto(Hasher& hasher) const;
    friend bool operator==(const WhiteBalanceMeasurementScope&, const WhiteBalanceMeasurementScope&) = default;
};

// The fraction is stored beside the counts, not computed from them, so code that fills or changes
// the counts must update it too. A NaN in any of the doubles makes a measurement unequal even to
// itself, and a lookup by such a key finds nothing.
struct RangeMaskPatchMeasurement {
    double sourceX = 0;
    double sourceY = 0;
    int64_t radiusPixels = 0;
    int64_t expectedPixelCount = 0;
    int64_t inBoundsPixelCount = 0;
    int64_t validPixelCount = 0;
    int64_t clippedPixelCount = 0;
    double clippedFraction = 0;
    double linearLuminance = 0;
    MaskColorSample sample{};
    double suggestedColorTolerance = 0;

    void hashInto(Hasher& hasher) const;
    friend bool operator==(const RangeMaskPatchMeasurement&, const RangeMaskPatchMeasurement&) = default;
};

// Nothing here enforces that a lower bound stays at or below its upper one; whoever fills the
// record must see to it. The record owns its samples, so copying it copies the whole vector.
struct RangeMaskRegionMeasurement {
    RectD sourceRect{};
    int64_t sampledPixelCount = 0;
    int64_t validPixelCount = 0;
    int64_t clippedPixelCount = 0;
    double clippedFraction = 0;
    double luminanceLower = 0;
    double luminanceUpper = 0;
    double dominantLightnessLower = 0;
    double dominantLightnessUpper = 0;
    std::vector<MaskColorSample> colorSamples{};
    double suggestedColorTolerance = 0;

    void hashInto(Hasher& hasher) const;
    friend bool operator==(const RangeMaskRegionMeasurement&, const RangeMaskRegionMeasurement&) = default;
};

}  // namespace ovelmere::editing

// The specialisation stands outside the project's namespace because std::hash can't be specialised
// from within it. The operator is noexcept, so an exception thrown while hashing would end the
// program.
template <>
struct std::hash<ovelmere::editing::NegativeAutoAnalysis> {
    size_t operator()(const ovelmere::editing::NegativeAutoAnalysis& v) const noexcept { return ovelmere::editing::hashOf(v); }
};
template <>
struct std::hash<ovelmere::editing::WhiteBalanceMeasurementScope> {
    size_t operator()(const ovelmere::editing::WhiteBalanceMeasurementScope& v) const noexcept { return ovelmere::editing::hashOf(v); }
};
template <>
struct std::hash<ovelmere::editing::RangeMaskPatchMeasurement> {
    size_t operator()(const ovelmere::editing::RangeMaskPatchMeasurement& v) const noexcept { return ovelmere::editing::hashOf(v); }
};
// This hash also takes in the colour samples, so it costs more the more samples a region holds.
template <>
struct std::hash<ovelmere::editing::RangeMaskRegionMeasurement> {
    size_t operator()(const ovelmere::editing::RangeMaskRegionMeasurement& v) const noexcept { return ovelmere::editing::hashOf(v); }
};
