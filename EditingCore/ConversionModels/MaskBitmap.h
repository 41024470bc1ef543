#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace ovelmere::editing {

// The pixel bytes of one rendered bitmap with its own geometry. Rows may be padded
// (bytesPerRow > width x bytes per pixel). `bytes` is empty when the image has no readable
// data.
struct BitmapBytesView {
    int64_t width = 0;
    int64_t height = 0;
    int64_t bitsPerPixel = 8;
    int64_t bytesPerRow = 0;
    std::optional<std::span<const uint8_t>> bytes{};
};

namespace MaskBitmap {

// True when every byte of every pixel (alpha included) is zero; row padding is never read.
// False whenever the bytes cannot be examined: no data, fewer than 8 bits per pixel, no
// rows, or fewer bytes than the geometry needs. Any thread.
bool isBlank(const BitmapBytesView& bitmap);

}  // namespace MaskBitmap
}  // namespace ovelmere::editing
