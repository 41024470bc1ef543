#pragma once

#include <optional>

namespace ovelmere::editing {

// Plain Double geometry shared by the data model and the engine. Normalised values use
// (0, 0) top-left and (1, 1) bottom-right; pixel values count from the top-left corner.
struct PointD {
    double x = 0;
    double y = 0;
    friend bool operator==(const PointD&, const PointD&) = default;
};

struct SizeD {
    double width = 0;
    double height = 0;
    friend bool operator==(const SizeD&, const SizeD&) = default;
};

struct RectD {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // The same rectangle with a non-negative width and height.
    RectD standardized() const;
    double minX() const { return standardized().x; }
    double minY() const { return standardized().y; }
    double maxX() const { return standardized().x + standardized().width; }
    double maxY() const { return standardized().y + standardized().height; }
    double midX() const { return minX() + standardized().width / 2; }
    double midY() const { return minY() + standardized().height / 2; }

    // The common part of two rectangles; nothing when they do not meet. Rectangles that only
    // touch give a part of zero width or height.
    std::optional<RectD> intersection(const RectD& other) const;
    // The smallest rectangle with whole-number edges that holds this one: origin rounded
    // down, far edges rounded up.
    RectD integral() const;

    friend bool operator==(const RectD&, const RectD&) = default;
};

}  // namespace ovelmere::editing
