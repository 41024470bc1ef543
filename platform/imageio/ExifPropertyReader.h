#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/imageio/PropertyDictionary.h"
#include "platform/imageio/PropertyInput.h"

namespace ovelmere::platform {

// What the metadata library found in one file, already in the image framework's key
// names and value kinds. Groups are empty when the file has none of their keys.
struct ExifPropertyGroups {
    std::optional<int64_t> pixelWidth{};
    std::optional<int64_t> pixelHeight{};
    // From a TIFF file's first directory: BitsPerSample and PhotometricInterpretation.
    std::optional<int64_t> bitsPerSample{};
    std::optional<int64_t> photometric{};
    // The first directory's XResolution and YResolution in dots per inch, by its ResolutionUnit
    // (inches when absent, or centimetres); none without a unit of length or a usable value.
    std::optional<double> dpiWidth{};
    std::optional<double> dpiHeight{};
    PropertyDictionary tiff{};
    PropertyDictionary exif{};
    PropertyDictionary gps{};
    PropertyDictionary iptc{};
};

// Files read as a whole are refused above this size, so that a huge or hostile file
// never makes the reader allocate without bound.
inline constexpr int64_t kLargestWholeFileRead = int64_t{1} << 30;

// Reads a JPEG, PNG or TIFF-structured file through `input`, reading JPEG and PNG files
// only as far as their metadata goes. Nothing when the file is not one the library knows
// or its metadata cannot be parsed. Any thread; never throws.
std::optional<ExifPropertyGroups> readExifPropertyGroups(PropertyInput& input);

// The same over bytes already in memory (a whole TIFF-structured file).
std::optional<ExifPropertyGroups> readExifPropertyGroups(std::span<const uint8_t> file);

// Groups from a bare Exif block that starts with a TIFF header, as embedded in HEIF files.
std::optional<ExifPropertyGroups> readExifBlock(std::span<const uint8_t> tiffHeaderAndData);

// The colour model name for a TIFF PhotometricInterpretation value, or nothing.
std::optional<std::string> colorModelForPhotometric(int64_t photometric);

}  // namespace ovelmere::platform
