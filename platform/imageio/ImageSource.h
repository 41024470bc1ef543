#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/imageio/RasterImage.h"

namespace ovelmere::platform {

enum class DecodeFailure {
    none,
    unreadable,    // the file cannot be opened, or no reader recognises its contents
    decodeFailed,  // a reader recognised the file but could not produce its pixels
    // The header claims more pixels than any image decoded here may have, or than the
    // file's bytes could code; refused before any pixel memory is allocated.
    implausibleSize,
};

struct DecodeOptions {
    // Long edge of the result in pixels; 0 decodes at full size. Never enlarges. Readers
    // that can shrink while decoding (JPEG, HEIF previews, TIFF pyramids) do so.
    int maxPixelSize = 0;
    // Turns the image upright by its EXIF or container orientation.
    bool applyOrientation = true;
    PixelType pixelType = PixelType::uint8;
    // Colours are converted from the embedded ICC profile (if any) to this encoding.
    ColorEncoding encoding = ColorEncoding::srgb;
    // With maxPixelSize: only the reader's own shrinking while it decodes (JPEG at 1/2, 1/4 or 1/8,
    // the most that keeps the long edge at least maxPixelSize), no resampling after; other
    // formats come at full size. The caller resamples to the size it wants.
    bool shrinkOnLoadOnly = false;
    // An 8- or 16-bit image whose colours need no profile conversion comes back as decoded (its
    // own depth, sRGB) instead of in pixelType and encoding, for callers that widen it themselves.
    bool integersAsDecoded = false;
    // An RGB image with a usable embedded profile keeps the colours it is coded in (in pixelType,
    // its samples unconverted) and comes back with that profile in DecodeResult::iccProfile. Other
    // images, and linear-light ones, are decoded as without it.
    bool keepEmbeddedProfile = false;
    // Threads libvips gives this one decode; 0: its default, one per processor. Callers that run
    // many decodes at once ask for one each, which holds their buffers to one set per decode.
    int workerThreads = 0;
};

struct DecodeResult {
    std::optional<RasterImage> image{};
    DecodeFailure failure = DecodeFailure::none;
    std::string error{};  // the reader's explanation when it failed
    // With keepEmbeddedProfile, the embedded profile the pixels are still coded in; empty when none
    // was kept (the pixels are then sRGB).
    std::vector<uint8_t> iccProfile{};
    bool ok() const { return image.has_value(); }
};

// What a file's header says, without decoding its pixels.
struct ImageInfo {
    int width = 0;            // as stored, before orientation
    int height = 0;
    int orientation = 1;      // EXIF orientation 1…8; 1 where the file has none
    int bitsPerSample = 8;
    bool hasAlpha = false;
    bool hasIccProfile = false;
    std::string format{};     // the reader: "jpeg", "png", "tiff", "heif", …

    int uprightWidth() const { return orientation >= 5 ? height : width; }
    int uprightHeight() const { return orientation >= 5 ? width : height; }
};

struct ImageInfoResult {
    std::optional<ImageInfo> info{};
    DecodeFailure failure = DecodeFailure::none;
    std::string error{};
};

// Image files (JPEG, PNG, TIFF, HEIF, AVIF, WebP, GIF, and PSD and BMP through ImageMagick)
// decoded to RGBA. ImageMagick reads nothing else: other content it alone recognises is
// unreadable. Decoding checks the header's size first (DecodeSizeGuard); readImageInfo
// reports the size as the header states it. Any thread may call; each call is independent
// and holds no decoded data afterwards.
ImageInfoResult readImageInfo(const std::filesystem::path& file);
DecodeResult decodeImage(const std::filesystem::path& file, const DecodeOptions& options = {});
// The same for an encoded file held in memory (an embedded preview, a downloaded file).
DecodeResult decodeImageData(std::span<const uint8_t> data, const DecodeOptions& options = {});

// An opaque 8- or 16-bit photo that needs no colour conversion (RGB or grey without alpha and
// without an embedded profile) decoded at full size, upright, straight into four floats a pixel:
// each colour sample through `levels8` or `levels16` (one entry per level of the file's depth),
// alpha 1. `destination(width, height)` gives the memory for the upright image, width * height *
// 4 floats. The pixels are those of decodeImage with integersAsDecoded, mapped through the table,
// without the integer image in between. notApplicable: another kind of photo (nothing decoded);
// failed: the decode failed (the memory then holds no complete image). `rowsWritten`, when given,
// is told from the decode's worker threads, one call at a time, each time more rows from the top
// are complete, with their count.
enum class LevelDecodeOutcome { decoded, notApplicable, failed };
LevelDecodeOutcome decodeOpaqueThroughLevels(const std::filesystem::path& file, std::span<const float> levels8,
                                             std::span<const float> levels16,
                                             const std::function<float*(int width, int height)>& destination,
                                             const std::function<void(int rows)>& rowsWritten = {});

// The JPEG shrink-on-load factor (1, 2, 4 or 8) for a long edge of at least maxPixelSize: the
// largest whose reduced long edge (rounded up, as the decoder does) still reaches it.
int jpegShrinkFactor(int longEdge, int maxPixelSize);

// Resamples with the Lanczos-3 kernel to exactly width × height (alpha-weighted, so
// transparent pixels do not bleed into their neighbours). Keeps the pixel type and encoding.
// An empty image or a non-positive size gives an empty image. `workerThreads` 0 lets libvips
// choose; a caller running many resizes at once passes 1, since each worker holds its own bands.
RasterImage resizeLanczos(const RasterImage& image, int width, int height, int workerThreads = 0);

}  // namespace ovelmere::platform
