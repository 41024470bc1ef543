/*
 * Holds the stored identity of semantic masks: the anchors of detected instances, the click that
 * picked an object, the person regions, and the version checks that decide whether a saved mask
 * may be replayed. The records encode to JSON and decode from it, with enumerations going through
 * fixed raw strings. Region lists are normalised before they are judged, so order and duplicates
 * do not affect the outcome. The replay key gathers these parts for hashing and equality, which
 * must agree on what counts as equal for lookups to work.
 */
#include "EditingCore/ConversionModels/SemanticMaskIdentity.h"

#include <algorithm>

#include "EditingCore/ConversionModels/CanonicalText.h"

namespace ovelmere::editing {

Json MaskBrushPoint::toJson() const
{
    Json object = Json::object();
    object["x"] = json::writeDouble(x, "MaskBrushPoint.x");
    object["y"] = json::writeDouble(y, "MaskBrushPoint.y");
    return object;
}

MaskBrushPoint MaskBrushPoint::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "MaskBrushPoint");
    return {reader.requiredDouble("x"), reader.requiredDouble("y")};
}

void MaskBrushPoint::hashInto(Hasher& hasher) const
{
    hasher.combine(x);
    hasher.combine(y);
}

Json SemanticInstanceAnchor::toJson() const
{
    Json object = Json::object();
    object["bounds"] = bounds.toJson();
    object["centroid"] = centroid.toJson();
    object["areaFraction"] = json::writeDouble(areaFraction, "SemanticInstanceAnchor.areaFraction");
    // The face list is written even when empty, because fromJson requires the key.
    object["faceBounds"] = json::writeRecordList(faceBounds);
    return object;
}

SemanticInstanceAnchor SemanticInstanceAnchor::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "SemanticInstanceAnchor");
    SemanticInstanceAnchor anchor;
    anchor.bounds = StoredRect::fromJson(reader.require("bounds"));
    anchor.centroid = MaskBrushPoint::fromJson(reader.require("centroid"));
    anchor.areaFraction = reader.requiredDouble("areaFraction");
    anchor.faceBounds = reader.requiredArray<StoredRect>("faceBounds", json::readRecord<StoredRect>);
    return anchor;
}

// The face rectangles are part of the identity, so an anchor that differs only in its faces is a
// different value.
void SemanticInstanceAnchor::hashInto(Hasher& hasher) const
{
    hasher.combine(bounds);
    hasher.combine(centroid);
    hasher.combine(areaFraction);
    hasher.combine(faceBounds);
}

// The argument is ignored because the enumeration has a single case. A second case needs a switch
// here and a branch in enumFromRawValue, or it would be stored as "click".
std::string_view rawValue(ObjectMaskGuidanceKind)
{
    return "click";
}

template <>
std::optional<ObjectMaskGuidanceKind> enumFromRawValue<ObjectMaskGuidanceKind>(std::string_view raw)
{
    if (raw == "click")
        return ObjectMaskGuidanceKind::click;
    return std::nullopt;
}

Json ObjectMaskGuidance::toJson() const
{
    Json object = Json::object();
    object["kind"] = rawValue(kind);
    object["points"] = json::writeRecordList(points);
    return object;
}

ObjectMaskGuidance ObjectMaskGuidance::fromJson(const Json& value)
{
    const json::ObjectReader reader(value, "ObjectMaskGuidance");
    ObjectMaskGuidance guidance;
    guidance.kind = json::readEnum<ObjectMaskGuidanceKind>(reader.require("kind"), reader.path("kind"),
                                                           enumFromRawValue<ObjectMaskGuidanceKind>);
    // A list of any length decodes, including an empty one. The demand for exactly one point is
    // made later, when resolveInstances runs.
    guidance.points = reader.requiredArray<MaskBrushPoint>("points", json::readRecord<MaskBrushPoint>);
    return guidance;
}

void ObjectMaskGuidance::hashInto(Hasher& hasher) const
{
    hasher.combine(rawValue(kind));
    hasher.combine(points);
}

// These strings are the stored form and the ones enumFromRawValue compares against, so changing
// one makes masks saved with the old spelling unreadable. The switch has no default, which lets
// compilers warn about a case left out; a value outside the enumeration gives an empty view.
std::string_view rawValue(PersonRegion region)
{
    switch (region) {
    case PersonRegion::entirePerson: return "entirePerson";
    case PersonRegion::facialSkin: return "facialSkin";
    case PersonRegion::bodySkin: return "bodySkin";
    case PersonRegion::hair: return "hair";
    case PersonRegion::facialHair: return "facialHair";
    case PersonRegion::eyebrows: return "eyebrows";
    case PersonRegion::eyeSclera: return "eyeSclera";
    case PersonRegion::irisAndPupil: return "irisAndPupil";
    case PersonRegion::lips: return "lips";
    case PersonRegion::teeth: return "teeth";
    case PersonRegion::clothes: return "clothes";
    }
    return {};
}

// Text for display only. The lookup from raw values does not use it, so the wording can change
// without touching stored data.
std::string_view displayName(PersonRegion region)
{
    switch (region) {
    case PersonRegion::entirePerson: return "Entire Person";
    case PersonRegion::facialSkin: return "Facial Skin";
    case PersonRegion::bodySkin: return "Body Skin";
    case PersonRegion::hair: return "Hair";
    case PersonRegion::facialHair: return "Facial Hair";
    case PersonRegion::eyebrows: return "Eyebrows";
    case PersonRegion::eyeSclera: return "Eye Sclera";
    case PersonRegion::irisAndPupil: return "Iris and Pupil";
    case PersonRegion::lips: return "Lips";
    case PersonRegion::teeth: return "Teeth";
    case PersonRegion::clothes: return "Clothes";
    }
    return {};
}

template <>
std::optional<PersonRegion> enumFromRawValue<PersonRegion>(std::string_view raw)
{
    // Searching through rawValue keeps one table of strings for both directions. A region missing
    // from kPersonRegionAllCases could be written but not read back.
    for (PersonRegion region : kPersonRegionAllCases)
        if (rawValue(region) == raw)
            return region;
    return std::nullopt;
}

std::vector<PersonRegion> normalizedPersonRegions(const std::vector<PersonRegion>& regions)
{
    // The entire person overrides whatever else is listed: {hair, entirePerson} becomes the empty
    // list, which stands for no restriction.
    if (std::find(regions.begin(), regions.end(), PersonRegion::entirePerson) != regions.end())
        return {};
    std::vector<PersonRegion> result;
    // Walking the fixed case list instead of the input gives both the order and the removal of
    // duplicates: {clothes, hair, clothes} becomes {hair, clothes}.
    for (PersonRegion region : kPersonRegionAllCases)
        if (std::find(regions.begin(), regions.end(), region) != regions.end())
            result.push_back(region);
    return result;
}

namespace SemanticMaskSemantics {

// Each kind accepts only its own id, so a person mask carrying the object click id is not current.
// A missing version and any kind other than object or person give false.
bool isCurrent(const std::optional<std::string>& version, MaskKind kind)
{
    if (!version)
        return false;
    if (kind == MaskKind::object)
        return *version == objectClickID;
    if (kind == MaskKind::person)
        return *version == personInstanceID;
    return false;
}

}  // namespace SemanticMaskSemantics

namespace PersonRegionSemantics {

bool isReplayable(const std::vector<PersonRegion>& regions, const std::optional<std::string>& modelVersion)
{
    const std::vector<PersonRegion> normalized = normalizedPersonRegions(regions);
    // The empty check has to stand by itself, since all_of is true for an empty range. It also
    // turns away a list containing entirePerson, which normalises to empty.
    if (normalized.empty() || !modelVersion || *modelVersion != id)
        return false;
    // One unsupported region rejects the whole list: {hair, lips} fails because lips is not among
    // the four supported regions.
    return std::all_of(normalized.begin(), normalized.end(), [](PersonRegion region) {
        return std::find(kPersonRegionSupportedRegions.begin(), kPersonRegionSupportedRegions.end(), region)
            != kPersonRegionSupportedRegions.end();
    });
}

}  // namespace PersonRegionSemantics

void SemanticMaskReplayKey::hashInto(Hasher& hasher) const
{
    hasher.combine(rawValue(kind));
    hasher.combine(anchors);
    hasher.combine(selectsAllDetectedPeople);
    hasher.combine(objectGuidance);
    // Version strings are hashed as text rather than as plain values because equality treats
    // canonically equivalent spellings as the same, and equal keys must produce equal hashes.
    hasher.combineText(version);
    // The count goes in first to mark where the region list ends. Regions follow in list order, so
    // the same set in another order hashes differently unless it was normalised beforehand.
    hasher.combine(static_cast<int64_t>(personRegions.size()));
    for (PersonRegion region : personRegions)
        hasher.combine(rawValue(region));
    hasher.combineText(personModelVersion);
}

namespace {

// Every stored property in declaration order, for equality; a new field belongs here too.
auto storedFields(const SemanticMaskReplayKey& s)
{
    // std::tie holds references to the key's members and copies nothing, so the tuple must not
    // outlive the key.
    return std::tie(s.kind, s.anchors, s.selectsAllDetectedPeople, s.objectGuidance, s.version, s.personRegions,
                    s.personModelVersion);
}

}  // namespace

bool operator==(const SemanticMaskReplayKey& a, const SemanticMaskReplayKey& b)
{
    // A defaulted operator would compare the version strings byte by byte and separate keys whose
    // texts are canonically equivalent.
    return sameFields(storedFields(a), storedFields(b));
}

}  // namespace ovelmere::editing
