#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/imageio/RasterImage.h"

namespace ovelmere {

// The small image routines the gallery shares with thumbnail builds, imports and the cache's
// loader. Stateless; any thread; failures are none or false, never thrown.

// 8 bits a channel: deeper images are reduced, others returned as they are.
platform::RasterImage eightBitImage(platform::RasterImage image);
// The file's image at index 0 as stored (no orientation applied), in 8 bits; none when no
// reader can make it.
std::optional<platform::RasterImage> decodedImage(const std::filesystem::path& file);
// Writes the PNG through a staging file beside it and an atomic replace, creating the folder
// first; then, with a stamp, sets the file's modification time to it.
bool writeThumbnailPNG(const platform::RasterImage& image, const std::filesystem::path& file,
                       std::optional<int64_t> stamp);
// A video's picture at 1 s (its last one when shorter), upright, at most 2 × side pixels a side.
std::optional<platform::RasterImage> videoPosterFrame(const std::filesystem::path& file, double side);
// The image turned counter-clockwise by `degrees`: 90 and 270 swap width and height, other
// angles keep the canvas and cut what falls outside. 0 gives the image itself.
std::optional<platform::RasterImage> rotatedImage(const platform::RasterImage& image, int32_t degrees);

}  // namespace ovelmere
