#pragma once

#include <cstdint>
#include <optional>

namespace ovelmere {

// Floating-point values become integers only through these: a value that is not finite or
// whose converted value does not fit gives no value, never undefined behaviour.
std::optional<int64_t> roundedIntIfRepresentable(double value);     // halves away from zero
std::optional<int64_t> truncatedIntIfRepresentable(double value);   // toward zero
std::optional<int64_t> truncatedInt64IfRepresentable(double value);
std::optional<int32_t> truncatedInt32IfRepresentable(double value);

struct PixelRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool isNull = false;      // the null rectangle
    bool isInfinite = false;  // the infinite rectangle
};

struct PixelDimensions {
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const PixelDimensions&) const = default;
};

// Whole pixel sides of a rectangle (absolute extents, truncated); none when either side is
// below 1 or, unless `ignoringLimit`, at or above `limit`.
std::optional<PixelDimensions> pixelDimensions(const PixelRect& rect, int64_t limit, bool ignoringLimit);

}  // namespace ovelmere
