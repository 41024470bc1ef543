#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EditingCore/ConversionModels/Hashing.h"

namespace ovelmere::editing {

// The versioned texture and clarity algorithm. The presence stage runs only for a recipe
// whose presenceAlgorithmVersion is exactly `id`.
namespace PresenceSemantics {

inline constexpr std::string_view id = "presence-v1";

struct TextureCalibration {
    std::string id{};
    double radius = 0;       // low-pass blur radius, full-resolution pixels
    double maximumGain = 0;  // detail gain at slider +-100
    double detailLimit = 0;  // largest luminance detail added either way

    void hashInto(Hasher& hasher) const;
    // Member-wise; the id by canonical equivalence.
    friend bool operator==(const TextureCalibration& a, const TextureCalibration& b);
};

struct ClarityCalibration {
    std::string id{};
    double fineSuppressionRadius = 0;
    double radius = 0;
    double maximumGain = 0;
    double detailLimit = 0;
    double shadowFadeStart = 0;
    double shadowFadeEnd = 0;
    double highlightFadeStart = 0;
    double highlightFadeEnd = 0;

    void hashInto(Hasher& hasher) const;
    // Member-wise; the id by canonical equivalence.
    friend bool operator==(const ClarityCalibration& a, const ClarityCalibration& b);
};

// "texture-a", "texture-b", "texture-c" and "clarity-a", "clarity-b", "clarity-c".
const std::vector<TextureCalibration>& textureCalibrations();
const std::vector<ClarityCalibration>& clarityCalibrations();
// The calibrations in force: the second entry of each list.
const TextureCalibration& texture();
const ClarityCalibration& clarity();

bool isCurrent(const std::optional<std::string>& version);

}  // namespace PresenceSemantics

// The versioned dehaze algorithm; the dehaze stage runs only under `id`.
namespace DehazeSemantics {

inline constexpr std::string_view id = "dehaze-v1";

inline constexpr double darkChannelRadius = 24;
inline constexpr double smoothingRadius = 18;
inline constexpr int analysisMaximumDimension = 512;
inline constexpr std::string_view evidenceColorSpace = "linear-sRGB";
inline constexpr double darkChannelPercentile = 0.99;
inline constexpr double brightestCandidateFraction = 0.25;
inline constexpr int minimumRobustSampleCount = 8;
inline constexpr double minimumAirlight = 0.35;
inline constexpr double maximumAirlight = 1.0;
inline constexpr double transmissionFloor = 0.4;
inline constexpr double positiveAuthority = 0.64;
inline constexpr double negativeAuthority = 0.18;
inline constexpr double edgeProtection = 0.35;

bool isCurrent(const std::optional<std::string>& version);

}  // namespace DehazeSemantics
}  // namespace ovelmere::editing
