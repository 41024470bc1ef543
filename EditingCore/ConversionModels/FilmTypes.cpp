#include "EditingCore/ConversionModels/FilmTypes.h"

#include <algorithm>
#include <cmath>

namespace ovelmere::editing {

namespace {

template <typename E, size_t N>
std::optional<E> findByRawValue(const std::array<E, N>& cases, std::string_view raw)
{
    for (E value : cases)
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

}  // namespace

std::string_view rawValue(FilmType value)
{
    switch (value) {
    case FilmType::automatic: return "automatic";
    case FilmType::blackAndWhite: return "blackAndWhite";
    case FilmType::colorNegative: return "colorNegative";
    }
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

std::string_view rawValue(JTInputSource value)
{
    switch (value) {
    case JTInputSource::automatic: return "automatic";
    case JTInputSource::cameraRaw: return "cameraRaw";
    case JTInputSource::rgbScan: return "rgbScan";
    }
    return {};
}

std::string_view displayName(JTInputSource value)
{
    switch (value) {
    case JTInputSource::automatic: return "Automatic";
    case JTInputSource::cameraRaw: return "Camera RAW";
    case JTInputSource::rgbScan: return "RGB Scan";
    }
    return {};
}

std::string_view rawValue(JTConversionProfile value)
{
    switch (value) {
    case JTConversionProfile::neutral: return "neutral";
    case JTConversionProfile::warmLab: return "warmLab";
    case JTConversionProfile::cleanLab: return "cleanLab";
    case JTConversionProfile::technical: return "technical";
    }
    return {};
}

std::string_view displayName(JTConversionProfile value)
{
    switch (value) {
    case JTConversionProfile::neutral: return "Neutral";
    case JTConversionProfile::warmLab: return "Warm Lab";
    case JTConversionProfile::cleanLab: return "Clean Lab";
    case JTConversionProfile::technical: return "Technical";
    }
    return {};
}

std::string_view rawValue(JTPreSaturationDetent value)
{
    switch (value) {
    case JTPreSaturationDetent::low: return "low";
    case JTPreSaturationDetent::gentle: return "gentle";
    case JTPreSaturationDetent::standard: return "standard";
    case JTPreSaturationDetent::strong: return "strong";
    case JTPreSaturationDetent::maximum: return "maximum";
    }
    return {};
}

std::string_view displayName(JTPreSaturationDetent value)
{
    switch (value) {
    case JTPreSaturationDetent::low: return "Low";
    case JTPreSaturationDetent::gentle: return "Gentle";
    case JTPreSaturationDetent::standard: return "Standard";
    case JTPreSaturationDetent::strong: return "Strong";
    case JTPreSaturationDetent::maximum: return "Maximum";
    }
    return {};
}

template <>
std::optional<FilmType> enumFromRawValue<FilmType>(std::string_view raw)
{
    return findByRawValue(kAllFilmTypes, raw);
}

template <>
std::optional<JTInputSource> enumFromRawValue<JTInputSource>(std::string_view raw)
{
    return findByRawValue(kAllInputSources, raw);
}

template <>
std::optional<JTConversionProfile> enumFromRawValue<JTConversionProfile>(std::string_view raw)
{
    return findByRawValue(kAllConversionProfiles, raw);
}

template <>
std::optional<JTPreSaturationDetent> enumFromRawValue<JTPreSaturationDetent>(std::string_view raw)
{
    return findByRawValue(kAllPreSaturationDetents, raw);
}

namespace PreSaturation {

double value(JTPreSaturationDetent detent)
{
    switch (detent) {
    case JTPreSaturationDetent::low: return 0.6;
    case JTPreSaturationDetent::gentle: return 0.8;
    case JTPreSaturationDetent::standard: return 1.0;
    case JTPreSaturationDetent::strong: return 1.2;
    case JTPreSaturationDetent::maximum: return 1.4;
    }
    return 1.0;
}

std::optional<JTPreSaturationDetent> detent(double number)
{
    for (JTPreSaturationDetent candidate : kAllPreSaturationDetents)
        if (std::abs(value(candidate) - number) <= 1e-9)
            return candidate;
    return std::nullopt;
}

double clampedValue(double number)
{
    if (!std::isfinite(number))
        return 1.0;
    return std::clamp(number, 0.6, 1.4);
}

}  // namespace PreSaturation

Json CGRectCodable::toJson() const
{
    Json object = Json::object();
    object["x"] = json::writeDouble(x, "CGRectCodable.x");
    object["y"] = json::writeDouble(y, "CGRectCodable.y");
    object["width"] = json::writeDouble(width, "CGRectCodable.width");
    object["height"] = json::writeDouble(height, "CGRectCodable.height");
    return object;
}

CGRectCodable CGRectCodable::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "CGRectCodable");
    return {reader.requiredDouble("x"), reader.requiredDouble("y"), reader.requiredDouble("width"),
            reader.requiredDouble("height")};
}

void CGRectCodable::hashInto(Hasher& hasher) const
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
    return {CGRectCodable::fromJson(reader.require("normalizedRect")), reader.requiredDouble("red"),
            reader.requiredDouble("green"), reader.requiredDouble("blue")};
}

void FilmBaseSample::hashInto(Hasher& hasher) const
{
    hasher.combine(normalizedRect);
    hasher.combine(red);
    hasher.combine(green);
    hasher.combine(blue);
}

double JTAnalysisOptions::effectivePreSaturation() const
{
    return PreSaturation::clampedValue(preSaturation);
}

double JTAnalysisOptions::effectiveEdgeExclusion() const
{
    if (!std::isfinite(edgeExclusion))
        return 0.1;
    return std::clamp(edgeExclusion, 0.0, 0.25);
}

Json JTAnalysisOptions::toJson() const
{
    Json object = Json::object();
    object["inputSource"] = rawValue(inputSource);
    object["filmType"] = rawValue(filmType);
    object["profile"] = rawValue(profile);
    object["preSaturation"] = json::writeDouble(preSaturation, "JTAnalysisOptions.preSaturation");
    object["edgeExclusion"] = json::writeDouble(edgeExclusion, "JTAnalysisOptions.edgeExclusion");
    if (filmBaseSample)
        object["filmBaseSample"] = filmBaseSample->toJson();
    return object;
}

JTAnalysisOptions JTAnalysisOptions::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "JTAnalysisOptions");
    JTAnalysisOptions options;
    options.inputSource = json::readEnum<JTInputSource>(reader.require("inputSource"), reader.path("inputSource"),
                                                        enumFromRawValue<JTInputSource>);
    options.filmType = json::readEnum<FilmType>(reader.require("filmType"), reader.path("filmType"),
                                                enumFromRawValue<FilmType>);
    options.profile = json::readEnum<JTConversionProfile>(reader.require("profile"), reader.path("profile"),
                                                          enumFromRawValue<JTConversionProfile>);
    options.preSaturation = reader.requiredDouble("preSaturation");
    options.edgeExclusion = reader.requiredDouble("edgeExclusion");
    if (const Json* sample = reader.find("filmBaseSample"))
        options.filmBaseSample = FilmBaseSample::fromJson(*sample);
    return options;
}

void JTAnalysisOptions::hashInto(Hasher& hasher) const
{
    hasher.combine(rawValue(inputSource));
    hasher.combine(rawValue(filmType));
    hasher.combine(rawValue(profile));
    hasher.combine(preSaturation);
    hasher.combine(edgeExclusion);
    hasher.combine(filmBaseSample);
}

}  // namespace ovelmere::editing
