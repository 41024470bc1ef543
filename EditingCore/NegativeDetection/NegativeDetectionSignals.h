#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "EditingCore/ConversionModels/JsonCoding.h"
#include "EditingCore/ConversionModels/RawValueEnum.h"

namespace ovelmere::editing {

// Pixel signals measured on one image. Colours are linear light; luminance is
// 0.2126·R + 0.7152·G + 0.0722·B. Filled once by one measurement.
struct NegativeDetectionSignals {
    // Chroma statistics of one region; distances lie in the (log2 R/G, log2 B/G) plane.
    struct ImageChroma {
        double dispersion = 0;
        double highDispersion = 0;
        double globalDispersion = 0;
        double globalHighDispersion = 0;
        double coherentChromaFraction = 0;
        double coherentChromaStrength = 0;
        double globalCoherentChromaFraction = 0;
        double globalCoherentChromaStrength = 0;
        double asymmetricClippingFraction = 0;
        double validPixelFraction = 0;
        int64_t sampleCount = 0;
        double medianLogRedGreen = 0;
        double medianLogBlueGreen = 0;

        // Every key required.
        Json toJson() const;
        static ImageChroma fromJson(const Json& value);
        friend bool operator==(const ImageChroma&, const ImageChroma&) = default;
    };

    enum class MaskColorSource { border, brightEnd, none };

    int64_t analysisWidth = 0;
    int64_t analysisHeight = 0;
    int64_t borderBitmapWidth = 0;
    int64_t borderBitmapHeight = 0;
    bool borderFound = false;
    int64_t borderTileCount = 0;
    int64_t borderSideCount = 0;
    std::optional<double> borderMinimumInsideContrast{};
    std::optional<double> borderRed{};
    std::optional<double> borderGreen{};
    std::optional<double> borderBlue{};
    std::optional<double> borderLuminance{};
    std::optional<double> borderChannelRatio{};
    std::optional<double> borderRedGreenRatio{};
    std::optional<double> borderGreenBlueRatio{};
    bool borderHasOrangeMaskDirection = false;
    bool borderHasSupportedGeometry = false;
    bool darkBorderFound = false;
    int64_t darkBorderTileCount = 0;
    int64_t darkBorderSideCount = 0;
    std::optional<double> darkBorderMinimumInsideContrast{};
    std::optional<double> darkBorderRed{};
    std::optional<double> darkBorderGreen{};
    std::optional<double> darkBorderBlue{};
    std::optional<double> darkBorderLuminance{};
    bool darkBorderHasSupportedGeometry = false;
    double brightEndRed = 0;
    double brightEndGreen = 0;
    double brightEndBlue = 0;
    double brightEndLuminance = 0;
    double brightEndChannelRatio = 0;
    double brightEndRedGreenRatio = 0;
    double brightEndGreenBlueRatio = 0;
    double darkEndRed = 0;
    double darkEndGreen = 0;
    double darkEndBlue = 0;
    double darkEndLuminance = 0;
    double darkEndChannelRatio = 0;
    double darkEndRedGreenRatio = 0;
    double darkEndGreenBlueRatio = 0;
    ImageChroma central{};
    ImageChroma fullFrame{};
    double centralLuminanceP1 = 0;
    double centralLuminanceP50 = 0;
    double centralLuminanceP99 = 0;
    double fullFrameLuminanceP1 = 0;
    double fullFrameLuminanceP50 = 0;
    double fullFrameLuminanceP99 = 0;
    bool imageCorroboratesColor = false;
    std::optional<double> estimatedMaskRed{};
    std::optional<double> estimatedMaskGreen{};
    std::optional<double> estimatedMaskBlue{};
    MaskColorSource maskColorSource = MaskColorSource::none;

    // Keys are the field names, the mask source its raw value; an absent optional is left out
    // and may be missing, every other key is required.
    Json toJson() const;
    static NegativeDetectionSignals fromJson(const Json& value);

    // Doubles compare numerically, so 0 equals −0.
    friend bool operator==(const NegativeDetectionSignals&, const NegativeDetectionSignals&) = default;
};

std::string_view rawValue(NegativeDetectionSignals::MaskColorSource source);
template <>
std::optional<NegativeDetectionSignals::MaskColorSource> enumFromRawValue<NegativeDetectionSignals::MaskColorSource>(
    std::string_view raw);

// Every field in order, an absent optional as its own marker; 0 and −0 hash alike.
size_t hashValue(const NegativeDetectionSignals& signals);

}  // namespace ovelmere::editing
