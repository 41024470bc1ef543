#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/ConversionModels/Hashing.h"
#include "EditingCore/ConversionModels/JsonCoding.h"
#include "EditingCore/ConversionModels/MaskKind.h"

namespace ovelmere::editing {

struct MaskComponent;

// A normalised image point (origin top-left): anchor centroids, clicks, brush paths.
// JSON {"x", "y"}, both required.
struct MaskBrushPoint {
    double x = 0;
    double y = 0;

    Json toJson() const;
    static MaskBrushPoint fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const MaskBrushPoint&, const MaskBrushPoint&) = default;
};

// The identity of one detected person or object instance, normalised to the image.
struct SemanticInstanceAnchor {
    StoredRect bounds{};
    MaskBrushPoint centroid{};
    double areaFraction = 0;
    std::vector<StoredRect> faceBounds{};

    Json toJson() const;
    static SemanticInstanceAnchor fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const SemanticInstanceAnchor&, const SemanticInstanceAnchor&) = default;
};

enum class ObjectMaskGuidanceKind { click };
std::string_view rawValue(ObjectMaskGuidanceKind kind);
template <> std::optional<ObjectMaskGuidanceKind> enumFromRawValue<ObjectMaskGuidanceKind>(std::string_view raw);

// How the user pointed at an object; replay accepts exactly one point.
struct ObjectMaskGuidance {
    ObjectMaskGuidanceKind kind = ObjectMaskGuidanceKind::click;
    std::vector<MaskBrushPoint> points{};

    Json toJson() const;
    static ObjectMaskGuidance fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const ObjectMaskGuidance&, const ObjectMaskGuidance&) = default;
};

// The parts of a person a people mask can be limited to. The empty list means the entire
// person.
enum class PersonRegion {
    entirePerson,
    facialSkin,
    bodySkin,
    hair,
    facialHair,
    eyebrows,
    eyeSclera,
    irisAndPupil,
    lips,
    teeth,
    clothes,
};
inline constexpr std::array<PersonRegion, 11> kPersonRegionAllCases{
    PersonRegion::entirePerson, PersonRegion::facialSkin, PersonRegion::bodySkin, PersonRegion::hair,
    PersonRegion::facialHair,   PersonRegion::eyebrows,   PersonRegion::eyeSclera, PersonRegion::irisAndPupil,
    PersonRegion::lips,         PersonRegion::teeth,      PersonRegion::clothes};
// The regions the current person-region model produces, in the chooser's order.
inline constexpr std::array<PersonRegion, 4> kPersonRegionSupportedRegions{
    PersonRegion::hair, PersonRegion::facialSkin, PersonRegion::bodySkin, PersonRegion::clothes};

std::string_view rawValue(PersonRegion region);
std::string_view displayName(PersonRegion region);
template <> std::optional<PersonRegion> enumFromRawValue<PersonRegion>(std::string_view raw);

// Empty when the list holds entirePerson; otherwise each region once, in declaration order.
std::vector<PersonRegion> normalizedPersonRegions(const std::vector<PersonRegion>& regions);

namespace SemanticMaskSemantics {
inline constexpr std::string_view personInstanceID = "vision-person-instance-rev1-encoded-anchor-v1";
inline constexpr std::string_view objectClickID = "vision-foreground-instance-rev1-encoded-click-anchor-v1";
inline constexpr double minimumMatchScore = 0.62;
inline constexpr double minimumMatchMargin = 0.1;
// True for kind object with the object id and kind person with the people id; else false.
bool isCurrent(const std::optional<std::string>& version, MaskKind kind);
}  // namespace SemanticMaskSemantics

namespace PersonRegionSemantics {
inline constexpr std::string_view id = "mediapipe-selfie-multiclass-256-fp32-context20-vision-intersection-v1";
// The normalised list is not empty, the model version is the current id and every region
// is supported.
bool isReplayable(const std::vector<PersonRegion>& regions, const std::optional<std::string>& modelVersion);
}  // namespace PersonRegionSemantics

// How a replayed semantic mask was resolved against the instances detected now.
enum class SemanticReplayStatus {
    resolved,
    missingOrUnknownProvenance,
    missingIdentityEvidence,
    noInstances,
    unmatchedOrAmbiguous,
    personRegionModelUnavailable,
    unsupportedPersonRegion,
    requestedPersonRegionMissingOrLowConfidence,
    partiallyResolvedPersonRegions,
};

// The identity of one semantic mask component, a cache key; never stored.
struct SemanticMaskReplayKey {
    MaskKind kind = MaskKind::subject;
    std::vector<SemanticInstanceAnchor> anchors{};
    bool selectsAllDetectedPeople = false;
    std::optional<ObjectMaskGuidance> objectGuidance{};
    std::optional<std::string> version{};
    std::vector<PersonRegion> personRegions{};
    std::optional<std::string> personModelVersion{};

    // Regions normalised; the person model version kept only when regions remain.
    static SemanticMaskReplayKey from(const MaskComponent& component);

    void hashInto(Hasher& hasher) const;
    // Member-wise; the version strings by canonical equivalence.
    friend bool operator==(const SemanticMaskReplayKey& a, const SemanticMaskReplayKey& b);
};

}  // namespace ovelmere::editing

template <>
struct std::hash<ovelmere::editing::SemanticMaskReplayKey> {
    size_t operator()(const ovelmere::editing::SemanticMaskReplayKey& key) const noexcept
    {
        return ovelmere::editing::hashOf(key);
    }
};
template <>
struct std::hash<ovelmere::editing::SemanticInstanceAnchor> {
    size_t operator()(const ovelmere::editing::SemanticInstanceAnchor& anchor) const noexcept
    {
        return ovelmere::editing::hashOf(anchor);
    }
};
