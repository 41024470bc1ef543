#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/imageio/RasterImage.h"

namespace ovelmere::platform {

struct LinearDngRead {
    std::optional<RasterImage> image{};  // 16-bit RGBA in linear light, scaled to the white level
    std::string error{};
};

// The pixels of a linear DNG (LinearRaw, three 16-bit samples a pixel, in the main directory
// or a sub-directory) through libtiff, for the compressions the RAW decoder cannot unpack.
// The samples are taken as linear sRGB, as the DNGs this program writes hold them; the
// orientation must be upright (1), as they write it.
LinearDngRead readLinearDng(const std::filesystem::path& file);

}  // namespace ovelmere::platform
