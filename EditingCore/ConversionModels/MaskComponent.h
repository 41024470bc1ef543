#pragma once

#include <optional>
#include <string>
#include <vector>

#include "EditingCore/ConversionModels/Hashing.h"
#include "EditingCore/ConversionModels/JsonCoding.h"
#include "EditingCore/ConversionModels/MaskKind.h"
#include "EditingCore/ConversionModels/RangeMaskRecords.h"
#include "EditingCore/ConversionModels/SemanticMaskIdentity.h"
#include "EditingCore/ConversionModels/Uuid.h"

namespace ovelmere::editing {

// One brush stroke of a brush component. Radius is a fraction of the image width.
struct MaskBrushStroke {
    Uuid id = Uuid::random();
    std::vector<MaskBrushPoint> points{};
    double radius = 0.02;
    double feather = 0.5;
    double intensity = 1.0;
    bool erase = false;

    MaskBrushStroke() = default;
    // A stroke with a new random id.
    MaskBrushStroke(std::vector<MaskBrushPoint> points, double radius, double feather, double intensity, bool erase);

    // All six keys. Decoding is tolerant: a missing key takes its default.
    Json toJson() const;
    static MaskBrushStroke fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const MaskBrushStroke&, const MaskBrushStroke&) = default;
};

// One mask shape of a layer and how it joins the components before it. One record carries
// the parameters of every kind; `kind` says which are in use. Coordinates are fractions of
// the image (x of its width from the left, y of its height from the top). Nothing is
// validated or clamped.
struct MaskComponent {
    Uuid id = Uuid::random();
    MaskKind kind = MaskKind::linearGradient;
    MaskCombineMode mode = MaskCombineMode::add;
    bool inverted = false;
    double startX = 0.5;
    double startY = 0.2;
    double endX = 0.5;
    double endY = 0.8;
    double centerX = 0.5;
    double centerY = 0.5;
    double radiusX = 0.25;
    double radiusY = 0.25;
    double feather = 0.5;
    double radialAngleDegrees = 0;
    double edgeFeather = 0;
    std::vector<MaskBrushStroke> brushStrokes{};
    double rangeLower = 0;
    double rangeUpper = 1;
    double rangeLowFeather = 0;
    double rangeHighFeather = 0;
    std::vector<MaskColorSample> colorSamples{};
    double colorTolerance = 0;
    double colorFeather = 0;
    std::optional<std::string> rangeSemanticsVersion{};
    std::optional<std::vector<MaskColorRangeContribution>> colorRangeContributions{};
    std::optional<std::vector<MaskLuminanceRangeContribution>> luminanceRangeContributions{};
    std::optional<double> colorRangeExpansion{};
    std::optional<double> luminanceRangeLowExpansion{};
    std::optional<double> luminanceRangeHighExpansion{};
    std::vector<SemanticInstanceAnchor> semanticAnchors{};
    bool selectsAllDetectedPeople = false;
    std::optional<ObjectMaskGuidance> objectGuidance{};
    std::optional<std::string> semanticMaskVersion{};
    std::vector<PersonRegion> personRegions{};
    std::optional<std::string> personModelVersion{};
    std::vector<std::string> semanticClassTokens{};

    MaskComponent() = default;
    // A new component of the kind with a new id and every other field at its default.
    explicit MaskComponent(MaskKind kind) : kind(kind) {}

    // Rewrites a luminance- or colour-range component of the first range semantics (no id or
    // the v1 id) into v2 contributions. True when it rewrote the component.
    bool upgradeLegacyRangeSemantics();
    // personRegions into normal form; drops personModelVersion when no region remains.
    void normalizePersonRegions();

    // One key per field in declaration order; optionals only when present (27 keys new).
    Json toJson() const;
    // Tolerant of missing keys; contribution lists read only as the range id allows;
    // person regions normalised. A present value of the wrong type fails the component.
    static MaskComponent fromJson(const Json& value);

    void hashInto(Hasher& hasher) const;
    // Member-wise; the version strings and class tokens by canonical equivalence.
    friend bool operator==(const MaskComponent& a, const MaskComponent& b);
};

}  // namespace ovelmere::editing

template <>
struct std::hash<ovelmere::editing::MaskComponent> {
    size_t operator()(const ovelmere::editing::MaskComponent& component) const noexcept
    {
        return ovelmere::editing::hashOf(component);
    }
};
