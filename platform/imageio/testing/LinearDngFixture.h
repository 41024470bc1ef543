#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <tiffio.h>

namespace ovelmere::testing {

namespace detail {

inline void setCameraTags(TIFF* tif, int orientation)
{
    static const uint8_t version[4] = {1, 4, 0, 0};
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static const float neutral[3] = {1, 1, 1};
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tif, TIFFTAG_MAKE, "Quenmoor");
    TIFFSetField(tif, TIFFTAG_MODEL, "Fixture");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Quenmoor Fixture");
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, identity);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
}

inline void setLayout(TIFF* tif, int width, int height, int bits, int photometric, uint32_t subfileType)
{
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, subfileType);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
}

// Left half red, right half blue.
template <typename Sample>
bool writeHalves(TIFF* tif, int width, int height, Sample high, Sample low)
{
    std::vector<Sample> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool left = x < width / 2;
            row[x * 3 + 0] = left ? high : low;
            row[x * 3 + 1] = low;
            row[x * 3 + 2] = left ? low : high;
        }
        if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) != 1)
            return false;
    }
    return true;
}

}  // namespace detail

// Writes a small linear DNG (three 16-bit samples a pixel, already demosaiced) whose left half
// is red and right half blue as stored, with the given orientation tag. With a preview width,
// the main directory holds an 8-bit RGB preview of that width and the RAW data moves to a
// sub-directory, as cameras lay them out. Returns false when the file cannot be written.
// `deflate` compresses the RAW data with Deflate and the horizontal predictor.
inline bool writeLinearDng(const std::filesystem::path& file, int width, int height, int orientation = 1, int previewWidth = 0,
                           bool deflate = false)
{
    TIFF* tif = TIFFOpen(file.c_str(), "w");
    if (!tif)
        return false;
    bool ok = true;
    if (previewWidth > 0) {
        const int previewHeight = std::max(1, previewWidth * height / width);
        detail::setLayout(tif, previewWidth, previewHeight, 8, PHOTOMETRIC_RGB, FILETYPE_REDUCEDIMAGE);
        detail::setCameraTags(tif, orientation);
        toff_t subDirectories[1] = {0};
        TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subDirectories);
        ok = detail::writeHalves<uint8_t>(tif, previewWidth, previewHeight, 230, 20) && TIFFWriteDirectory(tif);
        detail::setLayout(tif, width, height, 16, 34892, 0);
    } else {
        detail::setLayout(tif, width, height, 16, 34892, 0);
        detail::setCameraTags(tif, orientation);
    }
    if (deflate) {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }
    ok = ok && detail::writeHalves<uint16_t>(tif, width, height, 60000, 2000) && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ok;
}

}  // namespace ovelmere::testing
