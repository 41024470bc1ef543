#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/imageio/RasterImage.h"

namespace ovelmere::platform {

// How a PNG of 8-bit pixels is written without the image library: no profile and no metadata
// but the print resolution.
struct PngSettings {
    bool keepAlpha = false;  // RGBA; else RGB with the alpha dropped
    double pixelsPerInch = 72;
    int level = 6;           // the deflate level, 0 (stored) to 9
    bool upFilter = false;   // each row as its difference from the row above
};

// The PNG file of `image` (8-bit RGBA, sRGB): IHDR, pHYs, one IDAT compressed whole by libdeflate,
// IEND. The same chunks and pixels as the image library's encoder with the same settings writes,
// several times faster, and without its process-wide locks, which many writes at once queue on.
// Empty when the image is empty or not 8-bit.
std::vector<uint8_t> encodePng8(const RasterImage& image, const PngSettings& settings);

// encodePng8 into `file`, creating or truncating it. Returns an error text, empty on success; a
// failure may leave a partial file.
std::string writePng8(const RasterImage& image, const PngSettings& settings, const std::filesystem::path& file);

}  // namespace ovelmere::platform
