#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/imageio/PropertyInput.h"

namespace ovelmere::platform {

// The largest image any decoder here allocates: 2^29 = 536,870,912 pixels. Above the
// 400-megapixel multi-shot and pixel-shift files of today's medium-format cameras and
// stitched panoramas of that order, yet as float32 RGBA (the editor's working image) it
// still fits memory at 8 GiB. A header claiming more is refused before any pixel exists.
inline constexpr int64_t kLargestDecodedPixels = int64_t{1} << 29;

// What the encoded bytes of a format can hold at most, used to refuse a header that claims
// more pixels than the file could ever code.
enum class EncodedPixelBound {
    none,         // formats whose canvas can exceed what their bytes code (GIF, WebP, HEIF grids, TIFF)
    deflate,      // PNG: at least 1 bit per pixel before deflate, which expands at most 1032:1
    huffmanJpeg,  // JPEG with Huffman coding: at least 1 bit for each 8 × 8 block
    cameraRaw,    // RAW photosites, coded at least as densely as a lossy DNG's JPEG tiles
};

// The bound for an image the reader named `readerFormat` ("jpeg", "png", …) recognised
// in `content`. An arithmetic-coded JPEG has none: its coder can spend under a bit a block.
EncodedPixelBound encodedPixelBound(std::string_view readerFormat, PropertyInput& content);

// Nothing when a decoder may allocate `width` × `height` pixels for `encodedBytes` bytes;
// otherwise the failure text, which names the claimed size.
std::optional<std::string> implausibleImageSize(int64_t width, int64_t height, int64_t encodedBytes,
                                                EncodedPixelBound bound);

}  // namespace ovelmere::platform
