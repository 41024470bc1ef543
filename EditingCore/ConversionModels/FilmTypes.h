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
enum class InputSource { automatic, cameraRaw, rgbScan };
inline constexpr std::array<InputSource, 3> kAllInputSources{InputSource::automatic, InputSource::cameraRaw,
                                                               InputSource::rgbScan};

enum class ConversionProfile { neutral, warmLab, cleanLab, technical };
inline constexpr std::array<ConversionProfile, 4> kAllConversionProfiles{
    ConversionProfile::neutral, ConversionProfile::warmLab, ConversionProfile::cleanLab,
    ConversionProfile::technical};

// Named pre-saturation multipliers; the recipe stores the number, the detent is derived.
enum class PreSaturationDetent { low, gentle, standard, strong, maximum };
inline constexpr std::array<PreSaturationDetent, 5> kAllPreSaturationDetents{
    PreSaturationDetent::low, PreSaturationDetent::gentle, PreSaturationDetent::standard,
    PreSaturationDetent::strong, PreSaturationDetent::maximum};

std::string_view rawValue(FilmType value);
std::string_view displayName(FilmType value);
std::string_view rawValue(InputSource value);
std::string_view displayName(InputSource value);
std::string_view rawValue(ConversionProfile value);
std::string_view displayName(ConversionProfile value);
std::string_view rawValue(PreSaturationDetent value);
std::string_view displayName(PreSaturationDetent value);

template <> std::optional<FilmType> enumFromRawValue<FilmType>(std::string_view raw);
template <> std::optional<InputSource> enumFromRawValue<InputSource>(std::string_view raw);
template <> std::optional<ConversionProfile> enumFromRawValue<ConversionProfile>(std::string_view raw);
template <> std::optional<PreSaturationDetent> enumFromRawValue<PreSaturationDetent>(std::string_view raw);

namespace PreSaturation {
// The multiplier of a detent: 0.6, 0.8, 1.0, 1.2, 1.4.
double value(PreSaturationDetent detent);
// The detent within 1e-9 of the number, trying low to maximum; nothing for any other number.
std::optional<PreSaturationDetent> detent(double value);
// A usable pre-saturation: 1.0 when not finite, otherwise clamped to 0.6...1.4.
double clampedValue(double value);
}  // namespace PreSaturation

// A rectangle that can be stored in JSON: {"x", "y", "width", "height"}, all required.
struct StoredRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    RectD rect() const { return {x, y, width, height}; }
    void setRect(const RectD& rect) { *this = {rect.x, rect.y, rect.width, rect.height}; }
    static StoredRect from(const RectD& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

    Json toJson() const;
    static StoredRect fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const StoredRect&, const StoredRect&) = default;
};

// A measured patch of clear film base; every key required.
struct FilmBaseSample {
    StoredRect normalizedRect{};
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
struct NegativeAnalysisOptions {
    InputSource inputSource = InputSource::automatic;
    FilmType filmType = FilmType::automatic;
    ConversionProfile profile = ConversionProfile::neutral;
    double preSaturation = 1.0;
    double edgeExclusion = 0.1;
    std::optional<FilmBaseSample> filmBaseSample{};

    // 1.0 when not finite, else clamped to 0.6...1.4.
    double effectivePreSaturation() const;
    // 0.1 when not finite, else clamped to 0...0.25.
    double effectiveEdgeExclusion() const;

    // The first five keys are required; "filmBaseSample" is written only when present.
    Json toJson() const;
    static NegativeAnalysisOptions fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const NegativeAnalysisOptions&, const NegativeAnalysisOptions&) = default;
};

}  // namespace ovelmere::editing
