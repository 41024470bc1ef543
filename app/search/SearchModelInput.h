#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace ovelmere::search {

// Packed 8-bit RGB, rows top to bottom, width × height × 3 bytes.
struct RGB8Image {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint8_t> bytes{};
};

// Tent-filter weights of one axis in fixed point with 22 fraction bits: `taps` slots per output
// sample, the first `ranges[i].second` of them used from source index `ranges[i].first` on.
struct ResampleWeights {
    int64_t taps = 0;
    std::vector<std::pair<int64_t, int64_t>> ranges{};
    std::vector<int32_t> weights{};
};

// Three 8-bit planes (R, G, B), each width × height bytes.
using RGB8Planes = std::array<std::vector<uint8_t>, 3>;

inline constexpr int64_t kModelInputSide = 256;
inline constexpr size_t kModelInputValues = 3 * 256 * 256;

// The input preparation "squash256_bilinear_v1". Every step is synchronous, keeps nothing between
// calls and may run on any thread.

// The first image of the file as stored, not turned by its orientation; nothing when it cannot be
// read as an image or has no pixels.
std::optional<RGB8Image> decodeRGB8(const std::filesystem::path& file);
ResampleWeights resampleWeights(int64_t sourceLength, int64_t destinationLength);
// The whole image resized to width × height without keeping its aspect ratio; each pass rounds
// and clamps to 0…255 before the next.
RGB8Planes squashResize(const RGB8Image& image, int64_t width, int64_t height);
// Channel-major floats, each byte v as v ÷ 255 × 2 − 1 in single precision.
std::vector<float> modelInputPlanes(const RGB8Planes& planes, int64_t width, int64_t height);
// decodeRGB8, squashResize to 256 × 256 and modelInputPlanes; nothing when decoding fails.
std::optional<std::vector<float>> prepareModelInput(const std::filesystem::path& file);

}  // namespace ovelmere::search
