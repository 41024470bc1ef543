/*
 * Turns white-balance values into JSON and back, feeds them to the hasher, and maps their enums to
 * fixed text. Records nest: an automatic result holds a measurement and a solution, a measurement
 * holds a colour, and each level hands the inner object to that type's own toJson, fromJson and
 * hashInto. The JSON keys and the enum texts are the stored format, so a reader and its writer
 * must change together. The error messages stand apart, as text for display that is not read back
 * here.
 */
#include "EditingCore/ConversionModels/WhiteBalance.h"

#include <array>

namespace ovelmere::editing {

namespace {

// Lists the statuses that the reader can recognise. A new status has to be added here as well as
// to the switch below, or it would be written as text that cannot be read back.
constexpr std::array<WhiteBalanceSolveStatus, 4> kSolveStatuses{
    WhiteBalanceSolveStatus::converged, WhiteBalanceSolveStatus::boundaryRejected,
    WhiteBalanceSolveStatus::nonConvergent, WhiteBalanceSolveStatus::nonFinite};

}  // namespace

std::string_view rawValue(WhiteBalanceSolveStatus status)
{
    switch (status) {
    case WhiteBalanceSolveStatus::converged: return "converged";
    case WhiteBalanceSolveStatus::boundaryRejected: return "boundaryRejected";
    case WhiteBalanceSolveStatus::nonConvergent: return "nonConvergent";
    case WhiteBalanceSolveStatus::nonFinite: return "nonFinite";
    }
    // Reached only by a value that matches no enumerator; the result is then an empty view.
    return {};
}

template <>
std::optional<WhiteBalanceSolveStatus> enumFromRawValue<WhiteBalanceSolveStatus>(std::string_view raw)
{
    // Searches through the writer's own texts, so the two directions share one spelling. The match
    // is exact and case-sensitive: "Converged" finds nothing.
    for (WhiteBalanceSolveStatus status : kSolveStatuses)
        if (rawValue(status) == raw)
            return status;
    return std::nullopt;
}

std::string_view rawValue(AutomaticWhiteBalanceMode mode)
{
    // Any mode other than bestNeutral is written as "averageNeutral", so a third mode would need
    // its own branch here and another in the reader below.
    return mode == AutomaticWhiteBalanceMode::bestNeutral ? "bestNeutral" : "averageNeutral";
}

template <>
std::optional<AutomaticWhiteBalanceMode> enumFromRawValue<AutomaticWhiteBalanceMode>(std::string_view raw)
{
    if (raw == "bestNeutral")
        return AutomaticWhiteBalanceMode::bestNeutral;
    if (raw == "averageNeutral")
        return AutomaticWhiteBalanceMode::averageNeutral;
    return std::nullopt;
}

// The views point at string literals, which live as long as the program, so a caller may keep them
// without copying.
std::string_view errorDescription(WhiteBalanceError error)
{
    switch (error) {
    case WhiteBalanceError::insufficientSupport:
        return "Not enough valid pixels. Pick farther inside the image.";
    case WhiteBalanceError::tooDark:
        return "That area is too dark for a stable white balance.";
    case WhiteBalanceError::clipped:
        return "That area contains clipped highlights. Pick a detailed gray or white.";
    case WhiteBalanceError::tooSaturated:
        return "That area is too colorful. Pick a neutral gray or white.";
    case WhiteBalanceError::nonFinite:
        return "That sample could not be measured reliably.";
    case WhiteBalanceError::nonConvergent:
        return "That area cannot be neutralized within the available Temperature and Tint range.";
    case WhiteBalanceError::noReliableAutomaticEvidence:
        return "No reliable neutral area was found in this image.";
    }
    return {};
}

Json WhiteBalanceRGB::toJson() const
{
    Json object = Json::object();
    object["red"] = json::writeDouble(red, "WhiteBalanceRGB.red");
    object["green"] = json::writeDouble(green, "WhiteBalanceRGB.green");
    object["blue"] = json::writeDouble(blue, "WhiteBalanceRGB.blue");
    return object;
}

WhiteBalanceRGB WhiteBalanceRGB::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "WhiteBalanceRGB");
    // The braces fill the members by position, so these three reads must stay in the order in
    // which red, green and blue are declared. Swapping two would compile and silently exchange the
    // channels.
    return {reader.requiredDouble("red"), reader.requiredDouble("green"), reader.requiredDouble("blue")};
}

// Takes in the same three members that the defaulted equality compares. A member added to the
// struct should be added here too, so that colours differing only in it do not all hash alike.
void WhiteBalanceRGB::hashInto(Hasher& hasher) const
{
    hasher.combine(red);
    hasher.combine(green);
    hasher.combine(blue);
}

Json WhiteBalancePatchMeasurement::toJson() const
{
    Json object = Json::object();
    object["sourceX"] = json::writeDouble(sourceX, "WhiteBalancePatchMeasurement.sourceX");
    object["sourceY"] = json::writeDouble(sourceY, "WhiteBalancePatchMeasurement.sourceY");
    // The pixel counts go in directly as integers, while the doubles pass through writeDouble with
    // a label that names the type and field.
    object["radiusPixels"] = radiusPixels;
    object["expectedPixelCount"] = expectedPixelCount;
    object["inBoundsPixelCount"] = inBoundsPixelCount;
    object["validPixelCount"] = validPixelCount;
    object["clippedPixelCount"] = clippedPixelCount;
    object["clippedFraction"] = json::writeDouble(clippedFraction, "WhiteBalancePatchMeasurement.clippedFraction");
    object["linearLuminance"] = json::writeDouble(linearLuminance, "WhiteBalancePatchMeasurement.linearLuminance");
    object["sampleChroma"] = json::writeDouble(sampleChroma, "WhiteBalancePatchMeasurement.sampleChroma");
    object["rgb"] = rgb.toJson();
    object["neutralError"] = json::writeDouble(neutralError, "WhiteBalancePatchMeasurement.neutralError");
    return object;
}

WhiteBalancePatchMeasurement WhiteBalancePatchMeasurement::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "WhiteBalancePatchMeasurement");
    WhiteBalancePatchMeasurement m;
    m.sourceX = reader.requiredDouble("sourceX");
    m.sourceY = reader.requiredDouble("sourceY");
    m.radiusPixels = reader.requiredInt("radiusPixels");
    m.expectedPixelCount = reader.requiredInt("expectedPixelCount");
    m.inBoundsPixelCount = reader.requiredInt("inBoundsPixelCount");
    m.validPixelCount = reader.requiredInt("validPixelCount");
    m.clippedPixelCount = reader.requiredInt("clippedPixelCount");
    // The fraction is taken as stored and is not worked out again from the counts read above, so a
    // record whose values disagree keeps them as they were written.
    m.clippedFraction = reader.requiredDouble("clippedFraction");
    m.linearLuminance = reader.requiredDouble("linearLuminance");
    m.sampleChroma = reader.requiredDouble("sampleChroma");
    m.rgb = WhiteBalanceRGB::fromJson(reader.require("rgb"));
    m.neutralError = reader.requiredDouble("neutralError");
    return m;
}

void WhiteBalancePatchMeasurement::hashInto(Hasher& hasher) const
{
    hasher.combine(sourceX);
    hasher.combine(sourceY);
    hasher.combine(radiusPixels);
    hasher.combine(expectedPixelCount);
    hasher.combine(inBoundsPixelCount);
    hasher.combine(validPixelCount);
    hasher.combine(clippedPixelCount);
    hasher.combine(clippedFraction);
    hasher.combine(linearLuminance);
    hasher.combine(sampleChroma);
    hasher.combine(rgb);
    hasher.combine(neutralError);
}

Json WhiteBalanceSolution::toJson() const
{
    Json object = Json::object();
    object["temperature"] = json::writeDouble(temperature, "WhiteBalanceSolution.temperature");
    object["tint"] = json::writeDouble(tint, "WhiteBalanceSolution.tint");
    object["beforeNeutralError"] = json::writeDouble(beforeNeutralError, "WhiteBalanceSolution.beforeNeutralError");
    object["afterNeutralError"] = json::writeDouble(afterNeutralError, "WhiteBalanceSolution.afterNeutralError");
    object["iterations"] = iterations;
    // Stored as text rather than as the enumerator's number, so reordering the enum does not
    // change the meaning of saved records; changing the text does.
    object["status"] = rawValue(status);
    return object;
}

WhiteBalanceSolution WhiteBalanceSolution::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "WhiteBalanceSolution");
    WhiteBalanceSolution solution;
    solution.temperature = reader.requiredDouble("temperature");
    solution.tint = reader.requiredDouble("tint");
    solution.beforeNeutralError = reader.requiredDouble("beforeNeutralError");
    solution.afterNeutralError = reader.requiredDouble("afterNeutralError");
    solution.iterations = reader.requiredInt("iterations");
    // Unlike the numbers, the status also needs its path within the record and the function that
    // turns text into an enumerator.
    solution.status = json::readEnum<WhiteBalanceSolveStatus>(reader.require("status"), reader.path("status"),
                                                              enumFromRawValue<WhiteBalanceSolveStatus>);
    return solution;
}

void WhiteBalanceSolution::hashInto(Hasher& hasher) const
{
    hasher.combine(temperature);
    hasher.combine(tint);
    hasher.combine(beforeNeutralError);
    hasher.combine(afterNeutralError);
    hasher.combine(iterations);
    // Hashes the same text that is stored, which keeps the hash independent of the enumerators'
    // order.
    hasher.combine(rawValue(status));
}

Json AutomaticWhiteBalanceResult::toJson() const
{
    Json object = Json::object();
    object["measurement"] = measurement.toJson();
    object["solution"] = solution.toJson();
    return object;
}

AutomaticWhiteBalanceResult AutomaticWhiteBalanceResult::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "AutomaticWhiteBalanceResult");
    // Filled by position, measurement first as in the declaration. Each inner fromJson makes its
    // own reader, labelled with its own type name rather than the outer one.
    return {WhiteBalancePatchMeasurement::fromJson(reader.require("measurement")),
            WhiteBalanceSolution::fromJson(reader.require("solution"))};
}

void AutomaticWhiteBalanceResult::hashInto(Hasher& hasher) const
{
    hasher.combine(measurement);
    hasher.combine(solution);
}

}  // namespace ovelmere::editing
