/*
 * Converts the sampled colour and tone records of a range mask to and from JSON and feeds them to
 * a hasher. A contribution handles its own fields and hands its geometry and samples down to the
 * smaller records. Decoding builds a fresh value from a reader opened under the record's name,
 * while writing passes a field name along with each number. The hash covers the same fields as the
 * defaulted equality operators, so a new field has to join toJson, fromJson and hashInto together.
 * No state is kept between calls.
 */
#include "EditingCore/ConversionModels/RangeMaskRecords.h"

#include <cmath>

namespace ovelmere::editing {

namespace {

// An absent geometry writes no key at all, which is the form readSourceGeometry turns back into an
// empty optional.
void writeSourceGeometry(Json& object, const std::optional<MaskRangeSourceGeometry>& geometry)
{
    if (geometry)
        object["sourceGeometry"] = geometry->toJson();
}

std::optional<MaskRangeSourceGeometry> readSourceGeometry(const json::ObjectReader& reader)
{
    // The key is looked up with find rather than require because the geometry is optional. Once
    // present it must decode fully, as errors from fromJson pass through to the caller.
    if (const Json* geometry = reader.find("sourceGeometry"))
        return MaskRangeSourceGeometry::fromJson(*geometry);
    return std::nullopt;
}

}  // namespace

// One NaN or infinity in any of the three channels gives false. The id plays no part, and fromJson
// does not consult this check, so a caller that needs finite colours has to ask for it.
bool MaskColorSample::isFinite() const
{
    return std::isfinite(lightness) && std::isfinite(a) && std::isfinite(b);
}

Json MaskColorSample::toJson() const
{
    Json object = Json::object();
    object["id"] = id.toString();
    object["lightness"] = json::writeDouble(lightness, "MaskColorSample.lightness");
    object["a"] = json::writeDouble(a, "MaskColorSample.a");
    object["b"] = json::writeDouble(b, "MaskColorSample.b");
    return object;
}

MaskColorSample MaskColorSample::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "MaskColorSample");
    // The values fill the struct by position, so this list must follow the declaration order id,
    // lightness, a, b. Swapping two of the doubles in the struct would still compile and would
    // exchange the channels.
    return {json::readUuid(reader.require("id"), reader.path("id")), reader.requiredDouble("lightness"),
            reader.requiredDouble("a"), reader.requiredDouble("b")};
}

// The id counts as part of the value: two samples of the same colour with different ids are
// unequal and feed the hasher different data.
void MaskColorSample::hashInto(Hasher& hasher) const
{
    hasher.combine(id);
    hasher.combine(lightness);
    hasher.combine(a);
    hasher.combine(b);
}

void MaskRangeSourcePoint::hashInto(Hasher& hasher) const
{
    hasher.combine(x);
    hasher.combine(y);
}

void MaskRangeSourceRectangle::hashInto(Hasher& hasher) const
{
    hasher.combine(x);
    hasher.combine(y);
    hasher.combine(width);
    hasher.combine(height);
}

Json MaskRangeSourceGeometry::toJson() const
{
    Json object = Json::object();
    // The point case leaves early with x and y only, so a stored point carries no width or height.
    if (const auto* point = std::get_if<MaskRangeSourcePoint>(&value)) {
        object["kind"] = "point";
        object["x"] = json::writeDouble(point->x, "MaskRangeSourceGeometry.x");
        object["y"] = json::writeDouble(point->y, "MaskRangeSourceGeometry.y");
        return object;
    }
    // With two alternatives, a failed get_if leaves only the rectangle, so std::get cannot throw
    // here. A third alternative would need its own branch before this line.
    const auto& rectangle = std::get<MaskRangeSourceRectangle>(value);
    object["kind"] = "rectangle";
    object["x"] = json::writeDouble(rectangle.x, "MaskRangeSourceGeometry.x");
    object["y"] = json::writeDouble(rectangle.y, "MaskRangeSourceGeometry.y");
    object["width"] = json::writeDouble(rectangle.width, "MaskRangeSourceGeometry.width");
    object["height"] = json::writeDouble(rectangle.height, "MaskRangeSourceGeometry.height");
    return object;
}

MaskRangeSourceGeometry MaskRangeSourceGeometry::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "MaskRangeSourceGeometry");
    const std::string kind = reader.requiredString("kind");
    // The kind decides which numbers are required: "point" asks for two, "rectangle" for four. The
    // comparison is exact, so "Point" falls through to the exception, which quotes the value it
    // found.
    if (kind == "point")
        return {MaskRangeSourcePoint{reader.requiredDouble("x"), reader.requiredDouble("y")}};
    if (kind == "rectangle")
        return {MaskRangeSourceRectangle{reader.requiredDouble("x"), reader.requiredDouble("y"),
                                         reader.requiredDouble("width"), reader.requiredDouble("height")}};
    throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted,
                            "Cannot initialize MaskRangeSourceGeometry.kind from invalid value \"" + kind + "\".");
}

void MaskRangeSourceGeometry::hashInto(Hasher& hasher) const
{
    if (const auto* point = std::get_if<MaskRangeSourcePoint>(&value)) {
        // The tag goes in before the numbers to keep the two cases apart: a point at (1, 2) and a
        // rectangle starting at (1, 2) differ from the first item hashed.
        hasher.combine(std::string_view("point"));
        hasher.combine(*point);
    } else {
        hasher.combine(std::string_view("rectangle"));
        hasher.combine(std::get<MaskRangeSourceRectangle>(value));
    }
}

Json MaskColorRangeContribution::toJson() const
{
    Json object = Json::object();
    object["id"] = id.toString();
    writeSourceGeometry(object, sourceGeometry);
    // The whole list is written, including samples past the eighth, so saving does not shorten
    // what the contribution holds.
    object["representatives"] = json::writeRecordList(representatives);
    object["baseRadius"] = json::writeDouble(baseRadius, "MaskColorRangeContribution.baseRadius");
    return object;
}

MaskColorRangeContribution MaskColorRangeContribution::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "MaskColorRangeContribution");
    MaskColorRangeContribution contribution;
    contribution.id = json::readUuid(reader.require("id"), reader.path("id"));
    contribution.sourceGeometry = readSourceGeometry(reader);
    // Each array element is decoded as its own MaskColorSample. The list is neither capped nor
    // checked for being empty here.
    contribution.representatives =
        reader.requiredArray<MaskColorSample>("representatives", json::readRecord<MaskColorSample>);
    contribution.baseRadius = reader.requiredDouble("baseRadius");
    return contribution;
}

void MaskColorRangeContribution::hashInto(Hasher& hasher) const
{
    // The representatives are hashed as a list, in line with vector equality, where the order of
    // the samples matters.
    hasher.combine(id);
    hasher.combine(sourceGeometry);
    hasher.combine(representatives);
    hasher.combine(baseRadius);
}

Json MaskLuminanceRangeContribution::toJson() const
{
    Json object = Json::object();
    object["id"] = id.toString();
    writeSourceGeometry(object, sourceGeometry);
    object["baseLower"] = json::writeDouble(baseLower, "MaskLuminanceRangeContribution.baseLower");
    object["baseUpper"] = json::writeDouble(baseUpper, "MaskLuminanceRangeContribution.baseUpper");
    return object;
}

MaskLuminanceRangeContribution MaskLuminanceRangeContribution::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "MaskLuminanceRangeContribution");
    MaskLuminanceRangeContribution contribution;
    contribution.id = json::readUuid(reader.require("id"), reader.path("id"));
    contribution.sourceGeometry = readSourceGeometry(reader);
    // The two bounds are read independently and not compared: a stored pair of 0.8 and 0.2 stays
    // that way round.
    contribution.baseLower = reader.requiredDouble("baseLower");
    contribution.baseUpper = reader.requiredDouble("baseUpper");
    return contribution;
}

// Lower goes in before upper, so ranges with the two bounds exchanged feed the hasher a different
// sequence, just as they compare unequal.
void MaskLuminanceRangeContribution::hashInto(Hasher& hasher) const
{
    hasher.combine(id);
    hasher.combine(sourceGeometry);
    hasher.combine(baseLower);
    hasher.combine(baseUpper);
}

}  // namespace ovelmere::editing
