#pragma once

#include <cstdint>
#include <filesystem>

namespace ovelmere::testing {

// Small real files of the still kinds PropertyFixtureFiles has no writer for, each an RGB
// gradient of width × height. All throw std::runtime_error when a codec fails.
void writeWebpFixture(const std::filesystem::path& path, int width, int height);
void writeGifFixture(const std::filesystem::path& path, int width, int height);
// False when this machine's HEIF library has no AV1 encoder.
bool writeAvifFixture(const std::filesystem::path& path, int width, int height);
// Written byte by byte: 24-bit BMP, and a flattened 8-bit RGB PSD without layers.
void writeBmpFixture(const std::filesystem::path& path, int width, int height);
void writePsdFixture(const std::filesystem::path& path, int width, int height);

// Files whose header claims a size their bytes cannot hold, as damaged or hostile files do.
// A 95-byte PNG (valid chunk CRCs and zlib stream) whose IHDR claims width × height.
void writeSizeClaimingPng(const std::filesystem::path& path, uint32_t width, uint32_t height);
// A real 64 × 48 JPEG whose frame header is patched to claim width × height.
void writeSizeClaimingJpeg(const std::filesystem::path& path, uint16_t width, uint16_t height);
// A real 64 × 48 Bayer DNG whose first directory is patched to claim width × height.
void writeSizeClaimingDng(const std::filesystem::path& path, uint32_t width, uint32_t height);
// A real linear DNG with a 16 × 8 RGB preview whose size tags are patched to width × height.
void writePreviewClaimingDng(const std::filesystem::path& path, uint32_t width, uint32_t height);

}  // namespace ovelmere::testing
