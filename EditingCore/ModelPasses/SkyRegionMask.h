#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/Image/FloatImage.h"

namespace ovelmere::editing {

// An 8-bit soft mask, rows top first; 128 and above is inside.
struct ByteMask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes{};
    bool operator==(const ByteMask&) const = default;
};

inline constexpr const char* kSkyRegionMaskVersion = "sky-region-grow-1-encoded";

// Model-free sky finder: one region of smooth, bright, evenly coloured pixels grown down from the
// top edge of a copy at most 384 pixels on its long side, softened by a box mean of radius 2. The
// mask has that analysis size; all zero when the region covers under 1 % of it.
ByteMask skyRegionMask(const FloatImage& photo);

}  // namespace ovelmere::editing
