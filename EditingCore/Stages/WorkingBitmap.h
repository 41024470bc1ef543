#pragma once

#include <cstdint>
#include <vector>

#include "EditingCore/Image/FloatImage.h"

namespace ovelmere::editing {

// A small 16-bit sRGB RGBA copy of an image for measurements: premultiplied alpha last, codes
// 0..65535 (read back as code / 65535, sRGB-decoded).
struct WorkingBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> codes{};  // 4 per pixel, rows top-down

    const uint16_t* pixel(int x, int y) const { return codes.data() + 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)); }
};

// The image scaled by min(longestSide / its longer side, 1), each side at least minimumSide
// pixels (area averaging when reducing), then quantised. Empty for an empty image.
WorkingBitmap drawWorkingBitmap(const FloatImage& image, int longestSide, int minimumSide);

}  // namespace ovelmere::editing
