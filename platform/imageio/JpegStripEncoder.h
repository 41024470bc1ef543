#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/imageio/ImageWriter.h"

namespace ovelmere::platform {

// A baseline JPEG as libjpeg writes it with standard Huffman tables and the quantisation of
// `quality` (1...100, baseline tables), three YCbCr components.
struct JpegStripSettings {
    int quality = 90;
    bool fullChroma = true;  // 4:4:4; else 4:2:0
    int workerThreads = 0;   // 0: one per processor
};

// The segments of a JPEG between its SOI and its first table or frame segment (the APPn and COM
// metadata markers, each with its marker and length), and from there through the end of the
// first scan's header. Nothing when the bytes are not a JPEG stream of that shape.
struct JpegHead {
    std::vector<uint8_t> metadata;
    std::vector<uint8_t> frame;
};
std::optional<JpegHead> readJpegHead(std::span<const uint8_t> jpeg);

// The chroma layout a baseline JPEG's frame states: 4:4:4, 4:2:0 or, for any other, nothing.
std::optional<bool> jpegFrameFullChroma(std::span<const uint8_t> frame);

// The whole file the strip encoder writes for a small image (16 x 16) with these settings and no
// metadata: its frame compared with another encoder's tells whether the two code alike.
std::vector<uint8_t> encodeJpegSample(const JpegStripSettings& settings);

// Encodes a width x height image of 8-bit sRGB RGBA pixels (alpha dropped) from `source` to
// `file` in horizontal strips on several threads, each a whole number of MCU rows with the same
// tables, joined by restart markers: the coefficients, and so the decoded pixels, are those of
// one encode of the whole image. `metadata` (APPn and COM segments) is written after the SOI.
// Returns an error text, empty on success; a failure may leave a partial file.
std::string writeJpegInStrips(int width, int height, const PixelAreaSource& source, std::span<const uint8_t> metadata,
                              const JpegStripSettings& settings, const std::filesystem::path& file);
// The same file's bytes into `file` (replacing what it held) instead of a file on disk.
std::string encodeJpegInStrips(int width, int height, const PixelAreaSource& source, std::span<const uint8_t> metadata,
                               const JpegStripSettings& settings, std::vector<uint8_t>& file);

}  // namespace ovelmere::platform
