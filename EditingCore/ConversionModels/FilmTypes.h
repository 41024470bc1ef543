#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/ConversionModels/Hashing.h"
#include "EditingCore/ConversionModels/JsonCoding.h"
#include "EditingCore/ConversionModels/RawValueEnum.h"

namespace ovelmere::editing {

// The film of a negative, or automatic detection by the analysis.
enum class FilmType { automatic, blackAndWhite, colorNegative };
inline constexpr std::array<FilmType, 3> kAllFilmTypes{FilmType::automatic, FilmType::blackAndWhite,
                                                       FilmType::colorNegative};

// The kind of source a negative conversion reads.
enum class JTInputSource { automatic, cameraRaw, rgbScan };
inline constexpr std::array<JTInputSource, 3> kAllInputSources{JTInputSource::automatic, JTInputSource::cameraRaw,
                                                               JTInputSource::rgbScan};

enum class JTConversionProfile { neutral, warmLab, cleanLab, technical };
inline constexpr std::array<JTConversionProfile, 4> kAllConversionProfiles{
    JTConversionProfile::neutral, JTConversionProfile::warmLab, JTConversionProfile::cleanLab,
    JTConversionProfile::technical};

// Named pre-saturation multipliers; the recipe stores the number, the detent is derived.
enum class JTPreSaturationDetent { low, gentle, standard, strong, maximum };
inline constexpr std::array<JTPreSaturationDetent, 5> kAllPreSaturationDetents{
    JTPreSaturationDetent::low, JTPreSaturationDetent::gentle, JTPreSaturationDetent::standard,
    JTPreSaturationDetent::strong, JTPreSaturationDetent::maximum};

std::string_view rawValue(FilmType value);
std::string_view displayName(FilmType value);
std::string_view rawValue(JTInputSource value);
std::string_view displayName(JTInputSource value);
std::string_view rawValue(JTConversionProfile value);
std::string_view displayName(JTConversionProfile value);
std::string_view rawValue(JTPreSaturationDetent value);
std::string_view displayName(JTPreSaturationDetent value);

template <> std::optional<FilmType> enumFromRawValue<FilmType>(std::string_view raw);
template <> std::optional<JTInputSource> enumFromRawValue<JTInputSource>(std::string_view raw);
template <> std::optional<JTConversionProfile> enumFromRawValue<JTConversionProfile>(std::string_view raw);
template <> std::optional<JTPreSaturationDetent> enumFromRawValue<JTPreSaturationDetent>(std::string_view raw);

namespace PreSaturation {
// The multiplier of a detent: 0.6, 0.8, 1.0, 1.2, 1.4.
double value(JTPreSaturationDetent detent);
// The detent within 1e-9 of the number, trying low to maximum; nothing for any other number.
std::optional<JTPreSaturationDetent> detent(double value);
// A usable pre-saturation: 1.0 when not finite, otherwise clamped to 0.6...1.4.
double clampedValue(double value);
}  // namespace PreSaturation

// A rectangle that can be stored in JSON: {"x", "y", "width", "height"}, all required.
struct CGRectCodable {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    RectD cgRect() const { return {x, y, width, height}; }
    void setCGRect(const RectD& rect) { *this = {rect.x, rect.y, rect.width, rect.height}; }
    static CGRectCodable from(const RectD& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

    Json toJson() const;
    static CGRectCodable fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const CGRectCodable&, const CGRectCodable&) = default;
};

// A measured patch of clear film base; every key required.
struct FilmBaseSample {
    CGRectCodable normalizedRect{};
    double red = 0;
    double green = 0;
    double blue = 0;

    Json toJson() const;
    static FilmBaseSample fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const FilmBaseSample&, const FilmBaseSample&) = default;
};

// The options of one negative analysis. Stored values are not clamped; the analysis reads
// them through the effective accessors.
struct JTAnalysisOptions {
    JTInputSource inputSource = JTInputSource::automatic;
    FilmType filmType = FilmType::automatic;
    JTConversionProfile profile = JTConversionProfile::neutral;
    double preSaturation = 1.0;
    double edgeExclusion = 0.1;
    std::optional<FilmBaseSample> filmBaseSample{};

    // 1.0 when not finite, else clamped to 0.6...1.4.
    double effectivePreSaturation() const;
    // 0.1 when not finite, else clamped to 0...0.25.
    double effectiveEdgeExclusion() const;

    // The first five keys are required; "filmBaseSample" is written only when present.
    Json toJson() const;
    static JTAnalysisOptions fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const JTAnalysisOptions&, const JTAnalysisOptions&) = default;
};

}  // namespace ovelmere::editing
