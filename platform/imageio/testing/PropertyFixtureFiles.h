#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere::testing {

// Capture metadata written into fixture images. Rationals are numerator/denominator.
struct FixtureTags {
    std::string make = "Quenmoor";
    std::string model = "QX-7";
    std::string artist = "Ada Field";
    std::string copyright = "(c) Ada Field";
    std::string lensModel = "QX 50mm F1.8";
    uint32_t exposure[2] = {1, 250};
    uint32_t fNumber[2] = {28, 10};
    uint32_t focalLength[2] = {50, 1};
    uint16_t iso = 400;
    std::string dateTimeOriginal = "2024:05:06 07:08:09";
    bool gps = true;
    uint32_t latitude[6] = {51, 1, 30, 1, 36, 1};
    std::string latitudeRef = "N";
    uint32_t longitude[6] = {0, 1, 7, 1, 39, 1};
    std::string longitudeRef = "W";
    uint32_t altitude[2] = {35, 1};
    uint8_t altitudeRef = 0;
    std::vector<std::string> bylines{"Ada Field", "Ben Marsh"};
    std::string caption = "Harbour at dawn";
    // XResolution and YResolution with ResolutionUnit (2 inches, 3 centimetres); none when 0.
    uint32_t resolution[2] = {0, 1};
    uint16_t resolutionUnit = 2;
};

// Image files written on the spot, with real codecs, each carrying `tags` when given
// (IPTC where the format keeps it: JPEG, PNG and TIFF). All throw std::runtime_error
// when a codec fails.
void writeJpegFixture(const std::filesystem::path& path, int width, int height, const FixtureTags* tags);
void writePngFixture(const std::filesystem::path& path, int width, int height, const FixtureTags* tags,
                     int bitDepth = 8);
void writeTiffFixture(const std::filesystem::path& path, int width, int height, const FixtureTags* tags,
                      int bitDepth = 8);
// A DNG holding 16-bit Bayer (CFA) data that the RAW decoder identifies.
void writeDngFixture(const std::filesystem::path& path, int width, int height, const FixtureTags* tags);
// The same Bayer TIFF without the DNG tags: a RAW-like container that the RAW decoder
// takes for the RAW format of the maker in `tags.make` ("NIKON CORPORATION", "Canon").
void writeCfaTiffFixture(const std::filesystem::path& path, int width, int height, const FixtureTags& tags);
// False when this machine's HEIF library has no HEVC encoder.
bool writeHeifFixture(const std::filesystem::path& path, int width, int height, const FixtureTags* tags);

// The file's bytes, and writing bytes to a file.
std::vector<uint8_t> readFixtureBytes(const std::filesystem::path& path);
void writeFixtureBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace ovelmere::testing
