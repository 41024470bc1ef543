#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/imageio/RasterImage.h"

namespace ovelmere::platform {

enum class ImageFileFormat { jpeg, png, tiff, heif };

// Capture metadata carried from another file into the one written. The written pixels are
// upright, so every orientation the copy would bring is replaced by `orientation`.
struct MetadataCarryOver {
    std::optional<std::filesystem::path> source{};  // nothing is copied without one, or when it cannot be read
    bool copyCameraTags = true;  // the main image directory: camera, software, dates, resolution
    bool copyExif = true;        // the EXIF directory (maker notes excepted)
    bool copyGps = true;
    bool copyIptc = true;        // without its image orientation
};

struct ImageWriteOptions {
    ImageFileFormat format = ImageFileFormat::jpeg;
    int quality = 90;             // JPEG and HEIF, 1…100
    bool tiffLzw = true;          // TIFF: LZW compression, else none
    bool embedSrgbProfile = true; // the pixels are sRGB; say so with an ICC profile
    // Embedded instead of sRGB when not empty: the pixels are then taken to be in its colours
    // and are written unconverted.
    std::vector<uint8_t> iccProfile{};
    // Written into the file as the top-level orientation; 0 writes no metadata at all
    // (then `metadata` is ignored too).
    int orientation = 1;
    MetadataCarryOver metadata{};
    // The print resolution written into the file, in pixels per inch. Without one the
    // resolution of `metadata.source` is kept, and without that 72 is written.
    std::optional<double> pixelsPerInch{};
    // Threads this one write uses; 0: one per processor.
    int workerThreads = 0;
    // PNG: the zlib level (0…9), and whether each row is stored as its difference from the row
    // above (the "up" filter). Neither changes the pixels, only the file's size and the time taken.
    int pngCompression = 6;
    bool pngUpFilter = false;
};

struct ImageWriteStatus {
    std::string error{};  // empty on success
    bool ok() const { return error.empty(); }
};

// Encodes an sRGB image (a linear one is converted) to `file`, creating or truncating it.
// JPEG and HEIF are written 8-bit without alpha; PNG and TIFF keep 16-bit samples, and
// keep alpha only when some pixel is not opaque. A failure may leave a partial file:
// callers that need atomicity write to a staging path.
ImageWriteStatus writeImage(const RasterImage& image, const std::filesystem::path& file, const ImageWriteOptions& options);

// Writes the pixels of the area at (left, top), width x height, of an 8-bit sRGB RGBA image to
// `out`, rows `stride` bytes apart. Called on several threads at once, for distinct areas.
using PixelAreaSource = std::function<void(int left, int top, int width, int height, uint8_t* out, size_t stride)>;

// writeImage of a width x height 8-bit sRGB image whose pixels `source` makes as the encoder asks
// for them, so the whole image is never held: the same pixels and metadata read back. A JPEG is
// encoded in strips on all cores, joined by restart markers (so its bytes differ from the whole
// encode's). JPEG and HEIF only (they keep no alpha); other formats are refused.
ImageWriteStatus writeImageFrom(int width, int height, const PixelAreaSource& source, const std::filesystem::path& file,
                                const ImageWriteOptions& options);

// writeImageFrom's JPEG, encoded in strips, as the whole file's bytes in `file` instead of a file
// on disk: the bytes writeImageFrom would write with the same number of worker threads. Nothing,
// with nothing asked of `source`, when the image would not be written in strips (writeImageFrom
// then encodes it whole) or the options are not a JPEG's.
std::optional<ImageWriteStatus> encodeJpegFrom(int width, int height, const PixelAreaSource& source, const ImageWriteOptions& options,
                                               std::vector<uint8_t>& file);

// The horizontal print resolution a file's main image directory states, in pixels per inch;
// nothing when the file cannot be read, states none, or states no unit of length.
std::optional<double> readPixelsPerInch(const std::filesystem::path& file);

}  // namespace ovelmere::platform
