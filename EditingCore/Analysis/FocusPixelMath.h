#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ovelmere::editing {

// A measured region in raster pixels, origin top left, in doubles (the image layer's PixelRect
// is whole pixels).
struct FocusRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Of the standardised rectangle: a negative width or height turns it around.
    double minX() const { return std::min(x, x + width); }
    double minY() const { return std::min(y, y + height); }
    double maxX() const { return std::max(x, x + width); }
    double maxY() const { return std::max(y, y + height); }
    bool operator==(const FocusRect&) const = default;
};

// One-component 8-bit pixels, rows from the top. Not owning.
struct ByteMaskView {
    const uint8_t* bytes = nullptr;
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
};

// The sharpness measures of the culling pass. Pure functions; any thread may call.
namespace FocusPixelMath {

// The sample variance of the four-neighbour Laplacian (4p minus left, right, up and down) over
// the raster's interior, or over `region` clipped to the interior. `grey` holds `width` bytes a
// row. None when the raster is 2 pixels or less on a side, a region edge is not finite, the
// clipped range is empty, or fewer than 2 pixels were measured.
std::optional<double> laplacianVariance(std::span<const uint8_t> grey, int width, int height,
                                        std::optional<FocusRect> region = std::nullopt);

// The bounds of the non-zero bytes of `mask`, scaled to an image of `imageWidth` × `imageHeight`,
// widened to whole pixels and clipped to the image. None for an empty or all-zero mask.
std::optional<FocusRect> maskBounds(const ByteMaskView& mask, int imageWidth, int imageHeight);

}  // namespace FocusPixelMath

}  // namespace ovelmere::editing
