#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EditingCore/ConversionModels/Hashing.h"
#include "EditingCore/ConversionModels/JsonCoding.h"

namespace ovelmere::editing {

// One repair of the heal brush: a disc replaced by a donor area of the same photo. Centre
// normalised to the source (origin top-left), radius and donor offset as fractions of the
// source width. sourceDX = sourceDY = 0 lets the renderer pick the donor. Stored unchanged.
struct HealSpot {
    double x = 0.5;
    double y = 0.5;
    double radius = 0.005;
    double sourceDX = 0;
    double sourceDY = 0;
    double gainR = 1;
    double gainG = 1;
    double gainB = 1;
    int64_t stroke = 0;
    std::optional<std::string> engine{};

    // Nine keys always, "engine" only when present. Every key optional on decoding.
    Json toJson() const;
    static HealSpot fromJson(const Json& value);
    void hashInto(Hasher& hasher) const;
    // Member-wise; the engine name by canonical equivalence.
    friend bool operator==(const HealSpot& a, const HealSpot& b);
};

}  // namespace ovelmere::editing

template <>
struct std::hash<ovelmere::editing::HealSpot> {
    size_t operator()(const ovelmere::editing::HealSpot& spot) const noexcept { return ovelmere::editing::hashOf(spot); }
};
