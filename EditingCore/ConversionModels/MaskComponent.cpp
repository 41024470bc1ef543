/*
 * Converts brush strokes and mask components to and from JSON, hashes and compares them, and
 * rewrites range components of the first semantics into contributions. Decoding fills a
 * default-constructed record, so a missing or null key leaves the default in place, while a
 * present value of the wrong type throws. It ends by normalising the person regions but does not
 * run the range upgrade, which is a separate call. The component's fields are listed separately
 * for equality, encoding, decoding and hashing, so a new field must be added in all four places.
 */
#include "EditingCore/ConversionModels/MaskComponent.h"

#include <cmath>

#include "EditingCore/ConversionModels/CanonicalText.h"
#include "EditingCore/ConversionModels/MaskRangeSemantics.h"

namespace ovelmere::editing {

namespace {

// A token that is not a string throws. `what` carries the index, so the message names, for
// example, MaskComponent.semanticClassTokens[2].
std::string readStringElement(const Json& value, std::string_view what)
{
    return json::readString(value, what);
}

// One unknown region name throws dataCorrupted and so fails the whole component; unknown names are
// not skipped.
PersonRegion readPersonRegion(const Json& value, std::string_view what)
{
    return json::readEnum<PersonRegion>(value, what, enumFromRawValue<PersonRegion>);
}

// Every stored property in declaration order, for equality; a new field belongs here too.
auto storedFields(const MaskComponent& s)
{
    // The tuple holds references into `s`, so it must not outlive the component. operator== uses
    // it within a single expression.
    return std::tie(s.id, s.kind, s.mode, s.inverted, s.startX, s.startY, s.endX, s.endY, s.centerX, s.centerY,
                    s.radiusX, s.radiusY, s.feather, s.radialAngleDegrees, s.edgeFeather, s.brushStrokes, s.rangeLower,
                    s.rangeUpper, s.rangeLowFeather, s.rangeHighFeather, s.colorSamples, s.colorTolerance,
                    s.colorFeather, s.rangeSemanticsVersion, s.colorRangeContributions, s.luminanceRangeContributions,
                    s.colorRangeExpansion, s.luminanceRangeLowExpansion, s.luminanceRangeHighExpansion,
                    s.semanticAnchors, s.selectsAllDetectedPeople, s.objectGuidance, s.semanticMaskVersion,
                    s.personRegions, s.personModelVersion, s.semanticClassTokens);
}

}  // namespace

// The id is left out of the initialiser list, so its default Uuid::random() runs. Equality
// includes the id, so two strokes built from the same arguments do not compare equal.
MaskBrushStroke::MaskBrushStroke(std::vector<MaskBrushPoint> points, double radius, double feather, double intensity,
                                 bool erase)
    : points(std::move(points)), radius(radius), feather(feather), intensity(intensity), erase(erase)
{
}

// Keys come out in the order of these assignments because Json is an ordered type. A NaN or
// infinite radius, feather or intensity throws JsonEncodingError, whose message can name the field
// by the label passed here, and no partial object is returned.
Json MaskBrushStroke::toJson() const
{
    Json object = Json::object();
    object["id"] = id.toString();
    object["points"] = json::writeRecordList(points);
    object["radius"] = json::writeDouble(radius, "MaskBrushStroke.radius");
    object["feather"] = json::writeDouble(feather, "MaskBrushStroke.feather");
    object["intensity"] = json::writeDouble(intensity, "MaskBrushStroke.intensity");
    object["erase"] = erase;
    return object;
}

MaskBrushStroke MaskBrushStroke::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "MaskBrushStroke");
    MaskBrushStroke stroke;
    // Without a stored id each decode makes a new one, so reading the same text twice gives
    // strokes that compare unequal.
    stroke.id = reader.uuidOrRandom("id");
    stroke.points = reader.arrayOr<MaskBrushPoint>("points", json::readRecord<MaskBrushPoint>);
    // The fallback is the value the fresh stroke already holds, which keeps the defaults in the
    // struct alone: a missing radius stays 0.02.
    stroke.radius = reader.doubleOr("radius", stroke.radius);
    stroke.feather = reader.doubleOr("feather", stroke.feather);
    stroke.intensity = reader.doubleOr("intensity", stroke.intensity);
    stroke.erase = reader.boolOr("erase", stroke.erase);
    return stroke;
}

// Feeds the same six fields that equality compares. Hashing something that equality ignores would
// let equal strokes hash differently.
void MaskBrushStroke::hashInto(Hasher& hasher) const
{
    hasher.combine(id);
    hasher.combine(points);
    hasher.combine(radius);
    hasher.combine(feather);
    hasher.combine(intensity);
    hasher.combine(erase);
}

// Only a component with no id or the v1 id gets past the first test. A successful upgrade stores
// the v2 id, so calling this again changes nothing and returns false.
bool MaskComponent::upgradeLegacyRangeSemantics()
{
    if (rangeSemanticsVersion && *rangeSemanticsVersion != MaskRangeSemantics::id)
        return false;
    // The old bounds become one contribution with no expansion: rangeLower 0.2 and rangeUpper 0.6
    // give baseLower 0.2 and baseUpper 0.6. The old bounds and feathers stay in their own fields.
    if (kind == MaskKind::luminanceRange) {
        MaskLuminanceRangeContribution contribution;
        contribution.id = Uuid::random();
        contribution.baseLower = rangeLower;
        contribution.baseUpper = rangeUpper;
        luminanceRangeContributions = std::vector{contribution};
        // Values belonging to the other range kind are cleared, so an upgraded component carries
        // contributions of its own kind only.
        colorRangeContributions.reset();
        colorRangeExpansion.reset();
        luminanceRangeLowExpansion = 0.0;
        luminanceRangeHighExpansion = 0.0;
    } else if (kind == MaskKind::colorRange) {
        std::vector<MaskColorRangeContribution> contributions;
        // All samples go into a single contribution. With no samples the list is present but
        // empty, which toJson writes as [] instead of leaving the key out.
        if (!colorSamples.empty()) {
            MaskColorRangeContribution contribution;
            contribution.id = Uuid::random();
            contribution.representatives = colorSamples;
            // A tolerance of 12 gives baseRadius 12; NaN or infinity gives 0, so the
            // contribution's radius is finite. colorTolerance itself is not changed.
            contribution.baseRadius = std::isfinite(colorTolerance) ? colorTolerance : 0;
            contributions.push_back(contribution);
        }
        colorRangeContributions = contributions;
        luminanceRangeContributions.reset();
        colorRangeExpansion = 0.0;
        luminanceRangeLowExpansion.reset();
        luminanceRangeHighExpansion.reset();
    } else {
        // Other kinds leave before the id is written, so they stay exactly as they were.
        return false;
    }
    // fromJson ignores both contribution lists unless the id allows them, so without this line the
    // lists built above would be dropped at the next decode.
    rangeSemanticsVersion = std::string(MaskRangeSemanticsV2::id);
    return true;
}

void MaskComponent::normalizePersonRegions()
{
    personRegions = normalizedPersonRegions(personRegions);
    // Tested after normalising, so the decision rests on the final list. A model version is kept
    // only together with at least one region.
    if (personRegions.empty())
        personModelVersion.reset();
}

Json MaskComponent::toJson() const
{
    Json object = Json::object();
    object["id"] = id.toString();
    object["kind"] = rawValue(kind);
    object["mode"] = rawValue(mode);
    object["inverted"] = inverted;
    object["startX"] = json::writeDouble(startX, "MaskComponent.startX");
    object["startY"] = json::writeDouble(startY, "MaskComponent.startY");
    object["endX"] = json::writeDouble(endX, "MaskComponent.endX");
    object["endY"] = json::writeDouble(endY, "MaskComponent.endY");
    object["centerX"] = json::writeDouble(centerX, "MaskComponent.centerX");
    object["centerY"] = json::writeDouble(centerY, "MaskComponent.centerY");
    object["radiusX"] = json::writeDouble(radiusX, "MaskComponent.radiusX");
    object["radiusY"] = json::writeDouble(radiusY, "MaskComponent.radiusY");
    object["feather"] = json::writeDouble(feather, "MaskComponent.feather");
    object["radialAngleDegrees"] = json::writeDouble(radialAngleDegrees, "MaskComponent.radialAngleDegrees");
    object["edgeFeather"] = json::writeDouble(edgeFeather, "MaskComponent.edgeFeather");
    object["brushStrokes"] = json::writeRecordList(brushStrokes);
    object["rangeLower"] = json::writeDouble(rangeLower, "MaskComponent.rangeLower");
    object["rangeUpper"] = json::writeDouble(rangeUpper, "MaskComponent.rangeUpper");
    object["rangeLowFeather"] = json::writeDouble(rangeLowFeather, "MaskComponent.rangeLowFeather");
    object["rangeHighFeather"] = json::writeDouble(rangeHighFeather, "MaskComponent.rangeHighFeather");
    object["colorSamples"] = json::writeRecordList(colorSamples);
    object["colorTolerance"] = json::writeDouble(colorTolerance, "MaskComponent.colorTolerance");
    object["colorFeather"] = json::writeDouble(colorFeather, "MaskComponent.colorFeather");
    // An absent optional is left out, not written as null. Present and empty are different states:
    // an empty contribution list is written as [], and equality tells it apart from an absent one.
    if (rangeSemanticsVersion)
        object["rangeSemanticsVersion"] = *rangeSemanticsVersion;
    if (colorRangeContributions)
        object["colorRangeContributions"] = json::writeRecordList(*colorRangeContributions);
    if (luminanceRangeContributions)
        object["luminanceRangeContributions"] = json::writeRecordList(*luminanceRangeContributions);
    if (colorRangeExpansion)
        object["colorRangeExpansion"] = json::writeDouble(*colorRangeExpansion, "MaskComponent.colorRangeExpansion");
    if (luminanceRangeLowExpansion)
        object["luminanceRangeLowExpansion"] =
            json::writeDouble(*luminanceRangeLowExpansion, "MaskComponent.luminanceRangeLowExpansion");
    if (luminanceRangeHighExpansion)
        object["luminanceRangeHighExpansion"] =
            json::writeDouble(*luminanceRangeHighExpansion, "MaskComponent.luminanceRangeHighExpansion");
    object["semanticAnchors"] = json::writeRecordList(semanticAnchors);
    object["selectsAllDetectedPeople"] = selectsAllDetectedPeople;
    if (objectGuidance)
        object["objectGuidance"] = objectGuidance->toJson();
    if (semanticMaskVersion)
        object["semanticMaskVersion"] = *semanticMaskVersion;
    // Regions are enumerators without a toJson method, so writeRecordList cannot take them; they
    // are stored as raw strings in list order.
    Json regions = Json::array();
    for (PersonRegion region : personRegions)
        regions.push_back(rawValue(region));
    object["personRegions"] = regions;
    if (personModelVersion)
        object["personModelVersion"] = *personModelVersion;
    object["semanticClassTokens"] = semanticClassTokens;
    return object;
}

MaskComponent MaskComponent::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "MaskComponent");
    MaskComponent c;
    c.id = reader.uuidOrRandom("id");
    // A missing or null kind stays linearGradient, but a string that names no kind throws instead
    // of falling back.
    if (const Json* kind = reader.find("kind"))
        c.kind = json::readEnum<MaskKind>(*kind, reader.path("kind"), enumFromRawValue<MaskKind>);
    if (const Json* mode = reader.find("mode"))
        c.mode = json::readEnum<MaskCombineMode>(*mode, reader.path("mode"), enumFromRawValue<MaskCombineMode>);
    c.inverted = reader.boolOr("inverted", c.inverted);
    c.startX = reader.doubleOr("startX", c.startX);
    c.startY = reader.doubleOr("startY", c.startY);
    c.endX = reader.doubleOr("endX", c.endX);
    c.endY = reader.doubleOr("endY", c.endY);
    c.centerX = reader.doubleOr("centerX", c.centerX);
    c.centerY = reader.doubleOr("centerY", c.centerY);
    c.radiusX = reader.doubleOr("radiusX", c.radiusX);
    c.radiusY = reader.doubleOr("radiusY", c.radiusY);
    c.feather = reader.doubleOr("feather", c.feather);
    c.radialAngleDegrees = reader.doubleOr("radialAngleDegrees", c.radialAngleDegrees);
    c.edgeFeather = reader.doubleOr("edgeFeather", c.edgeFeather);
    c.brushStrokes = reader.arrayOr<MaskBrushStroke>("brushStrokes", json::readRecord<MaskBrushStroke>);
    c.rangeLower = reader.doubleOr("rangeLower", c.rangeLower);
    c.rangeUpper = reader.doubleOr("rangeUpper", c.rangeUpper);
    c.rangeLowFeather = reader.doubleOr("rangeLowFeather", c.rangeLowFeather);
    c.rangeHighFeather = reader.doubleOr("rangeHighFeather", c.rangeHighFeather);
    c.colorSamples = reader.arrayOr<MaskColorSample>("colorSamples", json::readRecord<MaskColorSample>);
    c.colorTolerance = reader.doubleOr("colorTolerance", c.colorTolerance);
    c.colorFeather = reader.doubleOr("colorFeather", c.colorFeather);

    // The contribution lists mean something only under the range id they were written with;
    // under any other id they are not read at all.
    c.rangeSemanticsVersion = reader.optionalString("rangeSemanticsVersion");
    // An empty optional compares unequal to both ids, so a component without an id reads neither
    // list. Under the v3 id only the luminance list is read, and colorRangeContributions stays
    // absent even when its key is present.
    if (c.rangeSemanticsVersion == MaskRangeSemanticsV2::id) {
        c.colorRangeContributions = reader.optionalArray<MaskColorRangeContribution>(
            "colorRangeContributions", json::readRecord<MaskColorRangeContribution>);
        c.luminanceRangeContributions = reader.optionalArray<MaskLuminanceRangeContribution>(
            "luminanceRangeContributions", json::readRecord<MaskLuminanceRangeContribution>);
    } else if (c.rangeSemanticsVersion == MaskRangeSemanticsV3::id) {
        c.luminanceRangeContributions = reader.optionalArray<MaskLuminanceRangeContribution>(
            "luminanceRangeContributions", json::readRecord<MaskLuminanceRangeContribution>);
    }
    // Unlike the lists, the expansions are read whatever the range id is.
    c.colorRangeExpansion = reader.optionalDouble("colorRangeExpansion");
    c.luminanceRangeLowExpansion = reader.optionalDouble("luminanceRangeLowExpansion");
    c.luminanceRangeHighExpansion = reader.optionalDouble("luminanceRangeHighExpansion");

    c.semanticAnchors =
        reader.arrayOr<SemanticInstanceAnchor>("semanticAnchors", json::readRecord<SemanticInstanceAnchor>);
    c.selectsAllDetectedPeople = reader.boolOr("selectsAllDetectedPeople", false);
    if (const Json* guidance = reader.find("objectGuidance"))
        c.objectGuidance = ObjectMaskGuidance::fromJson(*guidance);
    c.semanticMaskVersion = reader.optionalString("semanticMaskVersion");
    c.personRegions = reader.arrayOr<PersonRegion>("personRegions", readPersonRegion);
    c.personModelVersion = reader.optionalString("personModelVersion");
    c.semanticClassTokens = reader.arrayOr<std::string>("semanticClassTokens", readStringElement);
    // Must follow the reads of both personRegions and personModelVersion. If it ran between them,
    // a version read afterwards would survive on a component without regions.
    c.normalizePersonRegions();
    return c;
}

void MaskComponent::hashInto(Hasher& hasher) const
{
    hasher.combine(id);
    // Enumerators are hashed by raw name, so their order in the enum does not affect the hash
    // input.
    hasher.combine(rawValue(kind));
    hasher.combine(rawValue(mode));
    hasher.combine(inverted);
    hasher.combine(startX);
    hasher.combine(startY);
    hasher.combine(endX);
    hasher.combine(endY);
    hasher.combine(centerX);
    hasher.combine(centerY);
    hasher.combine(radiusX);
    hasher.combine(radiusY);
    hasher.combine(feather);
    hasher.combine(radialAngleDegrees);
    hasher.combine(edgeFeather);
    hasher.combine(brushStrokes);
    hasher.combine(rangeLower);
    hasher.combine(rangeUpper);
    hasher.combine(rangeLowFeather);
    hasher.combine(rangeHighFeather);
    hasher.combine(colorSamples);
    hasher.combine(colorTolerance);
    hasher.combine(colorFeather);
    // Version strings and class tokens compare by canonical equivalence, so they go through
    // combineText. Hashing their plain bytes would let equal components hash differently, for
    // example when one holds é as a single code point and the other as e plus a combining accent.
    hasher.combineText(rangeSemanticsVersion);
    hasher.combine(colorRangeContributions);
    hasher.combine(luminanceRangeContributions);
    hasher.combine(colorRangeExpansion);
    hasher.combine(luminanceRangeLowExpansion);
    hasher.combine(luminanceRangeHighExpansion);
    hasher.combine(semanticAnchors);
    hasher.combine(selectsAllDetectedPeople);
    hasher.combine(objectGuidance);
    hasher.combineText(semanticMaskVersion);
    // The count comes before the elements so that lists of different length differ in the input
    // and a region cannot run into the field that follows.
    hasher.combine(static_cast<int64_t>(personRegions.size()));
    for (PersonRegion region : personRegions)
        hasher.combine(rawValue(region));
    hasher.combineText(personModelVersion);
    hasher.combineText(semanticClassTokens);
}

bool operator==(const MaskComponent& a, const MaskComponent& b)
{
    // Both tuples come from storedFields, so each field is paired with its own counterpart.
    return sameFields(storedFields(a), storedFields(b));
}

// Id, mode, inversion, feathers and class tokens are not copied, so components that differ only in
// those produce keys with the same contents.
SemanticMaskReplayKey SemanticMaskReplayKey::from(const MaskComponent& component)
{
    SemanticMaskReplayKey key;
    key.kind = component.kind;
    key.anchors = component.semanticAnchors;
    key.selectsAllDetectedPeople = component.selectsAllDetectedPeople;
    key.objectGuidance = component.objectGuidance;
    key.version = component.semanticMaskVersion;
    // The component's fields are public and may have been set without normalizePersonRegions, so
    // the key normalises its own copy. The component is not modified.
    key.personRegions = normalizedPersonRegions(component.personRegions);
    // Follows the same rule as normalizePersonRegions: with no regions left, a version still held
    // by the component does not reach the key.
    if (!key.personRegions.empty())
        key.personModelVersion = component.personModelVersion;
    return key;
}

}  // namespace ovelmere::editing
