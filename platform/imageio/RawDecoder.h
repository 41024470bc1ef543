#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/imageio/ImageSource.h"
#include "platform/imageio/RasterImage.h"

namespace ovelmere::platform {

// Camera RAW files through LibRaw. Any thread may call; each call owns its own decoder.
// Both entry points check the header's sizes (DecodeSizeGuard) before LibRaw unpacks.

// Develops the RAW data at full size with neutral settings: camera white balance, sRGB
// primaries, no automatic brightening, no noise reduction, no sharpening, exposure 0; the
// result is upright. `encoding` picks the sRGB curve or linear light.
// `halfSize` develops at half the width and height, four times faster, for previews.
DecodeResult decodeRaw(const std::filesystem::path& file, PixelType pixelType = PixelType::uint16,
                       ColorEncoding encoding = ColorEncoding::srgb, bool halfSize = false);

struct EmbeddedPreview {
    std::vector<uint8_t> jpegData{};  // the camera's JPEG preview, when it stored one
    std::optional<RasterImage> bitmap{};  // otherwise the preview as pixels
    int width = 0;
    int height = 0;
    // A RAW's: the EXIF orientation (1…8) that turns the preview upright, the file's own, as the
    // development applies it; 1 when the preview already has the upright shape.
    int orientation = 1;
};

struct EmbeddedPreviewResult {
    std::optional<EmbeddedPreview> preview{};
    std::string error{};
};

// The largest preview the camera embedded, without developing the RAW data, as stored.
EmbeddedPreviewResult rawEmbeddedPreview(const std::filesystem::path& file);

}  // namespace ovelmere::platform
