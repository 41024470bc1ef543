/*
 * Reads a TIFF-structured file through libtiff into a 16-bit RGBA image. The handle is first moved
 * to the directory with the LinearRaw pixels, since later tag and pixel reads apply to libtiff's
 * current directory. The layout tags are checked before the image is allocated; then tiles or
 * scanlines, interleaved or one plane per channel, go through the same store step, which scales by
 * the white level. A failure returns an error text without an image, and the handle closes itself
 * on every path.
 */
#include "platform/imageio/LinearDngReader.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <tiffio.h>

#include "platform/imageio/DecodeSizeGuard.h"

namespace ovelmere::platform {

namespace {

constexpr uint16_t kLinearRaw = 34892;

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// Suits only tags that libtiff hands out as a single 16-bit value: the call is variadic, so a tag
// of another type would be written through the wrong pointer. An absent tag gives libtiff's own
// default if it has one, else `fallback`.
uint16_t field16(TIFF* tif, uint32_t tag, uint16_t fallback)
{
    uint16_t value = fallback;
    return TIFFGetFieldDefaulted(tif, tag, &value) == 1 ? value : fallback;
}

// Moves to the directory holding the LinearRaw pixels: the current one or one of its sub-directories.
bool findLinearRawDirectory(TIFF* tif)
{
    if (field16(tif, TIFFTAG_PHOTOMETRIC, 0) == kLinearRaw)
        return true;
    uint16_t count = 0;
    toff_t* offsets = nullptr;
    if (TIFFGetField(tif, TIFFTAG_SUBIFD, &count, &offsets) != 1 || count == 0)
        return false;
    // Copied because the array belongs to the current directory, which TIFFSetSubDirectory
    // replaces when it loads another.
    const std::vector<toff_t> subDirectories(offsets, offsets + count);
    // The handle stays on the first match. Only direct children of the starting directory are
    // tried.
    for (toff_t offset : subDirectories)
        if (TIFFSetSubDirectory(tif, offset) == 1 && field16(tif, TIFFTAG_PHOTOMETRIC, 0) == kLinearRaw)
            return true;
    return false;
}

}  // namespace

LinearDngRead readLinearDng(const std::filesystem::path& file)
{
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(file.c_str(), "r"));
    if (!tif)
        return {.error = "libtiff cannot open the file"};
    if (!findLinearRawDirectory(tif.get()))
        return {.error = "the file holds no linear RAW pixels"};
    // A missing size tag leaves its zero in place, which the size check below turns into an error.
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    const uint16_t bits = field16(tif.get(), TIFFTAG_BITSPERSAMPLE, 0);
    const uint16_t samples = field16(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 0);
    const uint16_t planar = field16(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The buffers below are arrays of 16-bit values and `store` fills channels 0 to 2, so other
    // layouts cannot pass this point.
    if (bits != 16 || samples != 3)
        return {.error = "the linear RAW pixels are not three 16-bit samples"};
    if (field16(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) != ORIENTATION_TOPLEFT)
        return {.error = "the linear RAW pixels are not stored upright"};
    if (width == 0 || height == 0)
        return {.error = "the linear RAW pixels have no size"};
    // Checked ahead of the casts to int and the allocation, both of which depend on the stated
    // size.
    if (std::optional<std::string> reason = implausibleImageSize(width, height, 0, EncodedPixelBound::none))
        return {.error = std::move(*reason)};

    // Stays 65535 when the tag is absent or zero, which leaves the samples unchanged and keeps the
    // divisor above zero.
    double white = 65535;
    uint16_t whiteCount = 0;
    uint32_t* whiteLevels = nullptr;
    // The first level serves all three channels.
    if (TIFFGetField(tif.get(), TIFFTAG_WHITELEVEL, &whiteCount, &whiteLevels) == 1 && whiteCount > 0 &&
        whiteLevels[0] > 0)
        white = whiteLevels[0];

    RasterImage image = RasterImage::make(static_cast<int>(width), static_cast<int>(height), PixelType::uint16,
                                          ColorEncoding::linearSrgb);
    auto* out = reinterpret_cast<uint16_t*>(image.bytes.data());
    const auto store = [&](uint32_t x, uint32_t y, int channel, uint16_t value) {
        // With a white level of 4095, 1000 becomes 16003.66 and is stored as 16004. A sample above
        // the white level, such as 5000, would give about 80018 and is cut to 65535, so the cast
        // stays in range.
        const double scaled = std::min(65535.0, value * 65535.0 / white);
        out[(static_cast<size_t>(y) * width + x) * 4 + channel] = static_cast<uint16_t>(scaled + 0.5);
    };
    // Separate planes take three passes of one sample per pixel, interleaved pixels one pass of
    // three; either way each pixel gets its three channels.
    const int planes = planar == PLANARCONFIG_SEPARATE ? 3 : 1;
    const int perPixel = planar == PLANARCONFIG_SEPARATE ? 1 : 3;
    if (TIFFIsTiled(tif.get())) {
        uint32_t tileWidth = 0;
        uint32_t tileHeight = 0;
        TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &tileHeight);
        if (tileWidth == 0 || tileHeight == 0)
            return {.error = "the linear RAW tiles have no size"};
        // libtiff gives the size in bytes, of one plane when the planes are separate. Halving
        // turns it into samples, and the extra one covers an odd byte count.
        std::vector<uint16_t> tile(static_cast<size_t>(TIFFTileSize(tif.get())) / 2 + 1);
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t ty = 0; ty < height; ty += tileHeight)
                for (uint32_t tx = 0; tx < width; tx += tileWidth) {
                    if (TIFFReadTile(tif.get(), tile.data(), tx, ty, 0, static_cast<uint16_t>(plane)) < 0)
                        return {.error = "libtiff cannot read a tile of the linear RAW pixels"};
                    // Tiles at the right and bottom edges are stored at full size with padding, so
                    // only the part inside the image is copied while the row stride stays
                    // `tileWidth`. At width 1000 with 256-wide tiles, the last one starts at 768
                    // and yields 232 columns.
                    for (uint32_t y = ty; y < std::min(height, ty + tileHeight); ++y)
                        for (uint32_t x = tx; x < std::min(width, tx + tileWidth); ++x)
                            for (int sample = 0; sample < perPixel; ++sample)
                                store(x, y, planes == 3 ? plane : sample,
                                      tile[((y - ty) * tileWidth + (x - tx)) * perPixel + sample]);
                }
    } else {
        std::vector<uint16_t> row(static_cast<size_t>(TIFFScanlineSize(tif.get())) / 2 + 1);
        // Rows run upwards within a plane because libtiff decodes a compressed strip in sequence.
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < height; ++y) {
                if (TIFFReadScanline(tif.get(), row.data(), y, static_cast<uint16_t>(plane)) < 0)
                    return {.error = "libtiff cannot read a row of the linear RAW pixels"};
                for (uint32_t x = 0; x < width; ++x)
                    for (int sample = 0; sample < perPixel; ++sample)
                        store(x, y, planes == 3 ? plane : sample, row[x * perPixel + sample]);
            }
    }
    // `store` never touches the fourth channel; this makes each pixel opaque.
    for (size_t pixel = 0; pixel < static_cast<size_t>(width) * height; ++pixel)
        out[pixel * 4 + 3] = 0xffff;
    return {.image = std::move(image)};
}

}  // namespace ovelmere::platform
