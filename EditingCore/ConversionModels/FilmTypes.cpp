/*
 * Turns the film conversion settings into JSON, back again, and into hashes. The raw texts of the
 * enums are the shared vocabulary: encoding writes them, hashing feeds them in, and decoding
 * searches the kAll arrays for the case that produces the same text. Records nest, with the
 * options holding a film base sample that holds a rectangle, and each level delegates to the next.
 * Out-of-range numbers are stored as given and are limited only when read through the effective
 * accessors.
 */
#include "EditingCore/ConversionModels/FilmTypes.h"

#include <algorithm>
#include <cmath>

namespace ovelmere::editing {

namespace {

// Compares against rawValue itself, so the spelling lives in one place and parsing cannot drift
// from writing. The match is exact and case-sensitive: "Automatic" is not "automatic" and gives
// nothing. A case absent from the array could be written but not read back.
template <typename E, size_t N>
std::optional<E> findByRawValue(const std::array<E, N>& cases, std::string_view raw)
{
    for (E value : cases)
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

}  // namespace

// These texts end up in stored JSON, so changing one makes existing data unreadable for that case.
// Display names can change freely, as nothing here parses them.
std::string_view rawValue(FilmType value)
{
    switch (value) {
    case FilmType::automatic: return "automatic";
    case FilmType::blackAndWhite: return "blackAndWhite";
    case FilmType::colorNegative: return "colorNegative";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast. With no default
    // label above, a compiler can warn when a new case is not handled.
    return {};
}

std::string_view displayName(FilmType value)
{
    switch (value) {
    case FilmType::automatic: return "Auto";
    case FilmType::blackAndWhite: return "Black & White";
    case FilmType::colorNegative: return "Color Negative";
    }
    return {};
}

std::string_view rawValue(InputSource value)
{
    switch (value) {
    case InputSource::automatic: return "automatic";
    case InputSource::cameraRaw: return "cameraRaw";
    case InputSource::rgbScan: return "rgbScan";
    }
    return {};
}

std::string_view displayName(InputSource value)
{
    switch (value) {
    case InputSource::automatic: return "Automatic";
    case InputSource::cameraRaw: return "Camera RAW";
    case InputSource::rgbScan: return "RGB Scan";
    }
    return {};
}

std::string_view rawValue(ConversionProfile value)
{
    switch (value) {
    case ConversionProfile::neutral: return "neutral";
    case ConversionProfile::warmLab: return "warmLab";
    case ConversionProfile::cleanLab: return "cleanLab";
    case ConversionProfile::technical: return "technical";
    }
    return {};
}

std::string_view displayName(ConversionProfile value)
{
    switch (value) {
    case ConversionProfile::neutral: return "Neutral";
    case ConversionProfile::warmLab: return "Warm Lab";
    case ConversionProfile::cleanLab: return "Clean Lab";
    case ConversionProfile::technical: return "Technical";
    }
    return {};
}

std::string_view rawValue(PreSaturationDetent value)
{
    switch (value) {
    case PreSaturationDetent::low: return "low";
    case PreSaturationDetent::gentle: return "gentle";
    case PreSaturationDetent::standard: return "standard";
    case PreSaturationDetent::strong: return "strong";
    case PreSaturationDetent::maximum: return "maximum";
    }
    return {};
}

std::string_view displayName(PreSaturationDetent value)
{
    switch (value) {
    case PreSaturationDetent::low: return "Low";
    case PreSaturationDetent::gentle: return "Gentle";
    case PreSaturationDetent::standard: return "Standard";
    case PreSaturationDetent::strong: return "Strong";
    case PreSaturationDetent::maximum: return "Maximum";
    }
    return {};
}

template <>
std::optional<FilmType> enumFromRawValue<FilmType>(std::string_view raw)
{
    // A new film type must be added to this array as well as to both switches, otherwise its
    // stored text is not recognised.
    return findByRawValue(kAllFilmTypes, raw);
}

template <>
std::optional<InputSource> enumFromRawValue<InputSource>(std::string_view raw)
{
    return findByRawValue(kAllInputSources, raw);
}

template <>
std::optional<ConversionProfile> enumFromRawValue<ConversionProfile>(std::string_view raw)
{
    return findByRawValue(kAllConversionProfiles, raw);
}

template <>
std::optional<PreSaturationDetent> enumFromRawValue<PreSaturationDetent>(std::string_view raw)
{
    return findByRawValue(kAllPreSaturationDetents, raw);
}

namespace PreSaturation {

// The lowest and highest multipliers here are also the limits written out in clampedValue, so the
// two must change together.
double value(PreSaturationDetent detent)
{
    switch (detent) {
    case PreSaturationDetent::low: return 0.6;
    case PreSaturationDetent::gentle: return 0.8;
    case PreSaturationDetent::standard: return 1.0;
    case PreSaturationDetent::strong: return 1.2;
    case PreSaturationDetent::maximum: return 1.4;
    }
    return 1.0;
}

std::optional<PreSaturationDetent> detent(double number)
{
    // The multipliers lie 0.2 apart, far more than the tolerance, so at most one can match. For
    // example, 1.2000000001 is 1e-10 away from strong and matches, while 1.1 gives nothing. NaN
    // fails the comparison each time and also gives nothing.
    for (PreSaturationDetent candidate : kAllPreSaturationDetents)
        if (std::abs(value(candidate) - number) <= 1e-9)
            return candidate;
    return std::nullopt;
}

double clampedValue(double number)
{
    // Tested before the clamp because NaN compares false with both limits and would pass through
    // unchanged. Infinity also becomes 1.0 rather than the upper limit: 2.0 gives 1.4, 0.3 gives
    // 0.6, infinity gives 1.0.
    if (!std::isfinite(number))
        return 1.0;
    return std::clamp(number, 0.6, 1.4);
}

}  // namespace PreSaturation

Json StoredRect::toJson() const
{
    Json object = Json::object();
    // The second argument only names the field in the error; a non-finite number throws, so no
    // partial object is returned.
    object["x"] = json::writeDouble(x, "CGRectCodable.x");
    object["y"] = json::writeDouble(y, "CGRectCodable.y");
    object["width"] = json::writeDouble(width, "CGRectCodable.width");
    object["height"] = json::writeDouble(height, "CGRectCodable.height");
    return object;
}

StoredRect StoredRect::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "CGRectCodable");
    // The values fill the members by position, so this order must follow the declaration order in
    // StoredRect. Braced lists are evaluated left to right, so the first missing key is the one
    // reported.
    return {reader.requiredDouble("x"), reader.requiredDouble("y"), reader.requiredDouble("width"),
            reader.requiredDouble("height")};
}

// Hashes the raw members without standardizing, in line with the member-wise equality: {1, 0, -1,
// 1} and {0, 0, 1, 1} cover the same area but are different values.
void StoredRect::hashInto(Hasher& hasher) const
{
    hasher.combine(x);
    hasher.combine(y);
    hasher.combine(width);
    hasher.combine(height);
}

Json FilmBaseSample::toJson() const
{
    Json object = Json::object();
    object["normalizedRect"] = normalizedRect.toJson();
    object["red"] = json::writeDouble(red, "FilmBaseSample.red");
    object["green"] = json::writeDouble(green, "FilmBaseSample.green");
    object["blue"] = json::writeDouble(blue, "FilmBaseSample.blue");
    return object;
}

FilmBaseSample FilmBaseSample::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "FilmBaseSample");
    // A missing or null rectangle is rejected by require; an error inside the rectangle carries
    // the rectangle's own type name, not this one.
    return {StoredRect::fromJson(reader.require("normalizedRect")), reader.requiredDouble("red"),
            reader.requiredDouble("green"), reader.requiredDouble("blue")};
}

void FilmBaseSample::hashInto(Hasher& hasher) const
{
    hasher.combine(normalizedRect);
    hasher.combine(red);
    hasher.combine(green);
    hasher.combine(blue);
}

double NegativeAnalysisOptions::effectivePreSaturation() const
{
    return PreSaturation::clampedValue(preSaturation);
}

double NegativeAnalysisOptions::effectiveEdgeExclusion() const
{
    // NaN and infinities fall back to the default instead of a limit. Finite input is limited: 0.4
    // gives 0.25 and -0.1 gives 0.
    if (!std::isfinite(edgeExclusion))
        return 0.1;
    return std::clamp(edgeExclusion, 0.0, 0.25);
}

Json NegativeAnalysisOptions::toJson() const
{
    Json object = Json::object();
    object["inputSource"] = rawValue(inputSource);
    object["filmType"] = rawValue(filmType);
    object["profile"] = rawValue(profile);
    // The stored number is written, not the effective one, so 3.0 survives a round trip although
    // effectivePreSaturation returns 1.4 for it. A non-finite number throws here even though the
    // accessor tolerates it.
    object["preSaturation"] = json::writeDouble(preSaturation, "JTAnalysisOptions.preSaturation");
    object["edgeExclusion"] = json::writeDouble(edgeExclusion, "JTAnalysisOptions.edgeExclusion");
    if (filmBaseSample)
        object["filmBaseSample"] = filmBaseSample->toJson();
    return object;
}

NegativeAnalysisOptions NegativeAnalysisOptions::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "JTAnalysisOptions");
    NegativeAnalysisOptions options;
    // The path goes along so that an error can name the field, here
    // "JTAnalysisOptions.inputSource".
    options.inputSource = json::readEnum<InputSource>(reader.require("inputSource"), reader.path("inputSource"),
                                                        enumFromRawValue<InputSource>);
    options.filmType = json::readEnum<FilmType>(reader.require("filmType"), reader.path("filmType"),
                                                enumFromRawValue<FilmType>);
    options.profile = json::readEnum<ConversionProfile>(reader.require("profile"), reader.path("profile"),
                                                          enumFromRawValue<ConversionProfile>);
    options.preSaturation = reader.requiredDouble("preSaturation");
    options.edgeExclusion = reader.requiredDouble("edgeExclusion");
    // An explicit null counts as absent and leaves the sample empty; a sample that is present must
    // be complete or decoding throws.
    if (const Json* sample = reader.find("filmBaseSample"))
        options.filmBaseSample = FilmBaseSample::fromJson(*sample);
    return options;
}

void NegativeAnalysisOptions::hashInto(Hasher& hasher) const
{
    // Feeding the texts rather than the enum numbers keeps the hash independent of the order in
    // which the cases are declared.
    hasher.combine(rawValue(inputSource));
    hasher.combine(rawValue(filmType));
    hasher.combine(rawValue(profile));
    hasher.combine(preSaturation);
    hasher.combine(edgeExclusion);
    hasher.combine(filmBaseSample);
}

}  // namespace ovelmere::editing
