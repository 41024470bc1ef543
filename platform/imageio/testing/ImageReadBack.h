#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ovelmere::testing {

// What a reader gets back from an image file: the pixels libvips decodes and the metadata exiv2
// reads (each EXIF, IPTC and XMP entry as "key type value", sorted, and the ICC profile).
struct ImageReadBack {
    int width = 0;
    int height = 0;
    int bands = 0;
    std::vector<uint8_t> pixels;
    std::vector<std::string> metadata;
    std::vector<uint8_t> iccProfile;
    bool operator==(const ImageReadBack&) const = default;
};

ImageReadBack readBack(const std::filesystem::path& file);

}  // namespace ovelmere::testing
