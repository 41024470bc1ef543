#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "EditingCore/ConversionModels/Hashing.h"
#include "EditingCore/ConversionModels/JsonCoding.h"
#include "EditingCore/ConversionModels/Uuid.h"

namespace ovelmere::editing {

// One sampled colour in CIE L*a*b* (D65 white). Every key required.
struct MaskColorSample {
    Uuid id{};
    double lightness = 0;
    double a = 0;
    double b = 0;

    bool isFinite() const;
    Json toJson() const;
    static MaskColorSample fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const MaskColorSample&, const MaskColorSample&) = default;
};

struct MaskRangeSourcePoint {
    double x = 0;
    double y = 0;
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const MaskRangeSourcePoint&, const MaskRangeSourcePoint&) = default;
};

struct MaskRangeSourceRectangle {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const MaskRangeSourceRectangle&, const MaskRangeSourceRectangle&) = default;
};

// Where a contribution was sampled: a point or a rectangle. One flat JSON object with
// "kind" "point" or "rectangle" followed by that case's numbers.
struct MaskRangeSourceGeometry {
    std::variant<MaskRangeSourcePoint, MaskRangeSourceRectangle> value{};

    bool isPoint() const { return std::holds_alternative<MaskRangeSourcePoint>(value); }
    Json toJson() const;
    static MaskRangeSourceGeometry fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const MaskRangeSourceGeometry&, const MaskRangeSourceGeometry&) = default;
};

// One sampled colour cluster of a colour range; only the first eight representatives count.
struct MaskColorRangeContribution {
    Uuid id{};
    std::optional<MaskRangeSourceGeometry> sourceGeometry{};
    std::vector<MaskColorSample> representatives{};
    double baseRadius = 0;

    Json toJson() const;
    static MaskColorRangeContribution fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const MaskColorRangeContribution&, const MaskColorRangeContribution&) = default;
};

// One sampled tonal range, in the tone scale of the component's range semantics.
struct MaskLuminanceRangeContribution {
    Uuid id{};
    std::optional<MaskRangeSourceGeometry> sourceGeometry{};
    double baseLower = 0;
    double baseUpper = 0;

    Json toJson() const;
    static MaskLuminanceRangeContribution fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    friend bool operator==(const MaskLuminanceRangeContribution&, const MaskLuminanceRangeContribution&) = default;
};

}  // namespace ovelmere::editing
