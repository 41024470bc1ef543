#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ovelmere::editing {

// A painted brush mask: one 8-bit grey channel, rows top-down, possibly padded
// (bytesPerRow >= width). Shared by reference once painted: the cache hands out copies of the
// handle, never of the bytes.
struct BrushRaster {
    int64_t width = 0;
    int64_t height = 0;
    int64_t bitsPerComponent = 8;
    int64_t bitsPerPixel = 8;
    int64_t bytesPerRow = 0;
    std::optional<std::vector<uint8_t>> pixels{};  // empty when the data cannot be read
};

}  // namespace ovelmere::editing
