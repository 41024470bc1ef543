/*
 * Writes small image files with computed pixels and, when tags are given, known metadata, and
 * throws std::runtime_error when encoding fails. The JPEG, PNG and TIFF writers encode one shared
 * gradient, while the CFA writer makes its own single-channel mosaic. These files are finished and
 * closed first, then reopened through exiv2, which adds the tags in place. HEIF differs: its EXIF
 * block is attached to the encoded image before the file is written.
 */
#include "platform/imageio/testing/PropertyFixtureFiles.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

namespace ovelmere::testing {
namespace {

// Interleaved samples that depend only on position, so the same size gives the same bytes. Values
// wrap at 256: x = 1, y = 2, c = 1 gives 7 + 6 + 50 = 63, and x = 40 in the first row and channel
// gives 280, stored as 24.
std::vector<uint8_t> gradient(int width, int height, int channels)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels[(static_cast<size_t>(y) * width + x) * channels + c] =
                    static_cast<uint8_t>((x * 7 + y * 3 + c * 50) & 0xFF);
    return pixels;
}

// Joins numerator and denominator pairs into the text form exiv2 parses: the values 48, 1, 30, 1
// with a count of 2 become "48/1 30/1". The array must hold twice `count` numbers.
std::string rational(const uint32_t* values, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += std::to_string(values[2 * i]) + "/" + std::to_string(values[2 * i + 1]);
    }
    return text;
}

// Sets the tags on top of whatever `exif` already holds. Resolution and GPS are optional groups;
// the other tags are written even when their values are empty.
void fillExif(Exiv2::ExifData& exif, const FixtureTags& tags)
{
    exif["Exif.Image.Make"] = tags.make;
    exif["Exif.Image.Model"] = tags.model;
    exif["Exif.Image.Artist"] = tags.artist;
    exif["Exif.Image.Copyright"] = tags.copyright;
    exif["Exif.Photo.LensModel"] = tags.lensModel;
    exif["Exif.Photo.ExposureTime"] = Exiv2::URationalValue(Exiv2::URational(tags.exposure[0], tags.exposure[1]));
    exif["Exif.Photo.FNumber"] = Exiv2::URationalValue(Exiv2::URational(tags.fNumber[0], tags.fNumber[1]));
    exif["Exif.Photo.FocalLength"] =
        Exiv2::URationalValue(Exiv2::URational(tags.focalLength[0], tags.focalLength[1]));
    exif["Exif.Photo.ISOSpeedRatings"] = tags.iso;
    exif["Exif.Photo.DateTimeOriginal"] = tags.dateTimeOriginal;
    // A zero numerator means no resolution: all three tags are then left out, and the unit is not
    // written alone.
    if (tags.resolution[0] != 0) {
        const Exiv2::URationalValue resolution(Exiv2::URational(tags.resolution[0], tags.resolution[1]));
        exif["Exif.Image.XResolution"] = resolution;
        exif["Exif.Image.YResolution"] = resolution;
        exif["Exif.Image.ResolutionUnit"] = tags.resolutionUnit;
    }
    if (tags.gps) {
        // A coordinate is one EXIF value of three rationals, so it is read from text instead of
        // being built from a single URational.
        Exiv2::URationalValue latitude;
        latitude.read(rational(tags.latitude, 3));
        exif["Exif.GPSInfo.GPSLatitude"] = latitude;
        exif["Exif.GPSInfo.GPSLatitudeRef"] = tags.latitudeRef;
        Exiv2::URationalValue longitude;
        longitude.read(rational(tags.longitude, 3));
        exif["Exif.GPSInfo.GPSLongitude"] = longitude;
        exif["Exif.GPSInfo.GPSLongitudeRef"] = tags.longitudeRef;
        exif["Exif.GPSInfo.GPSAltitude"] = Exiv2::URationalValue(Exiv2::URational(tags.altitude[0], tags.altitude[1]));
        // EXIF defines this reference as a BYTE, so the type is given explicitly and the number is
        // passed as decimal text.
        Exiv2::DataValue ref(Exiv2::unsignedByte);
        ref.read(std::to_string(tags.altitudeRef));
        exif["Exif.GPSInfo.GPSAltitudeRef"] = ref;
    }
}

void fillIptc(Exiv2::IptcData& iptc, const FixtureTags& tags)
{
    // Byline may repeat. Adding a datum for each name keeps them all, where assigning through the
    // key would overwrite the first one.
    for (const std::string& byline : tags.bylines) {
        Exiv2::Iptcdatum datum(Exiv2::IptcKey("Iptc.Application2.Byline"));
        datum.setValue(byline);
        iptc.add(datum);
    }
    iptc["Iptc.Application2.Caption"] = tags.caption;
}

// Rewrites a finished image file in place with the tags, so its writer must have closed it before
// calling. Null tags leave the file untouched.
void addMetadata(const std::filesystem::path& path, const FixtureTags* tags, bool withIptc)
{
    if (!tags)
        return;
    // This setting holds for the whole process: exiv2 stays muted after the fixture is written.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    // Starts from the entries already in the file, so those that fillExif does not set are kept
    // when the data is put back.
    Exiv2::ExifData exif = image->exifData();
    fillExif(exif, *tags);
    image->setExifData(exif);
    if (withIptc) {
        Exiv2::IptcData iptc;
        fillIptc(iptc, *tags);
        image->setIptcData(iptc);
    }
    image->writeMetadata();
}

// Lets a unique_ptr own the TIFF handle, so it is closed when a writer throws halfway.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

}  // namespace

void writeJpegFixture(const std::filesystem::path& path, int width, int height, const FixtureTags* tags)
{
    const std::vector<uint8_t> pixels = gradient(width, height, 3);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    // With a null buffer and size 0, TurboJPEG allocates the output itself, which is why it goes
    // back through tjFree.
    unsigned long size = 0;
    const int failed = tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
    if (failed == 0)
        writeFixtureBytes(path, std::vector<uint8_t>(jpeg, jpeg + size));
    tjFree(jpeg);
    tjDestroy(handle);
    // Thrown only after the buffer and the handle are released.
    if (failed != 0)
        throw std::runtime_error("JPEG encoding failed");
    addMetadata(path, tags, true);
}

void writePngFixture(const std::filesystem::path& path, int width, int height, const FixtureTags* tags, int bitDepth)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot create " + path.string());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a nonzero value, so this branch cleans up
    // for any of the libpng calls below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error("PNG encoding failed");
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, bitDepth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int bytesPerSample = bitDepth / 8;
    // For 16 bits the gradient is made twice as wide in place of using wider samples, so two
    // neighbouring bytes form one sample. A width of 4 then gives 4 × 2 × 3 = 24 bytes a row, the
    // step used in the loop below.
    const std::vector<uint8_t> pixels = gradient(width * bytesPerSample, height, 3);
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels.data() + static_cast<size_t>(y) * width * 3 * bytesPerSample);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the file, which exiv2 then opens by path.
    std::fclose(file);
    addMetadata(path, tags, true);
}

void writeTiffFixture(const std::filesystem::path& path, int width, int height, const FixtureTags* tags, int bitDepth)
{
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "w"));
    if (!tiff)
        throw std::runtime_error("cannot create " + path.string());
    TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, bitDepth);
    TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Puts the whole picture in a single strip.
    TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, height);
    const int bytesPerSample = bitDepth / 8;
    const std::vector<uint8_t> pixels = gradient(width * bytesPerSample, height, 3);
    for (int y = 0; y < height; ++y) {
        // libtiff takes a non-const row pointer, hence the cast. Rows are laid out as in the PNG
        // writer, with `bytesPerSample` widening the gradient.
        auto* row = const_cast<uint8_t*>(pixels.data() + static_cast<size_t>(y) * width * 3 * bytesPerSample);
        if (TIFFWriteScanline(tiff.get(), row, y, 0) < 0)
            throw std::runtime_error("TIFF encoding failed");
    }
    // Closing writes the TIFF directory; until then exiv2 would find an incomplete file.
    tiff.reset();
    addMetadata(path, tags, true);
}

namespace {

// Writes one 16-bit sample per pixel as a colour filter mosaic. `dng` adds the tags that make it a
// DNG; without them it is a plain TIFF with CFA data. Both public CFA writers come through here.
void writeCfa(const std::filesystem::path& path, int width, int height, const FixtureTags* tags, bool dng)
{
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "w"));
    if (!tiff)
        throw std::runtime_error("cannot create " + path.string());
    static const uint8_t dngVersion[4] = {1, 4, 0, 0};
    static const uint16_t patternDimensions[2] = {2, 2};
    static const uint8_t pattern[4] = {0, 1, 1, 2};
    static const float colorMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    static const float neutral[3] = {0.5f, 1.0f, 0.6f};
    TIFFSetField(tiff.get(), TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
    TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tiff.get(), TIFFTAG_CFAREPEATPATTERNDIM, patternDimensions);
    TIFFSetField(tiff.get(), TIFFTAG_CFAPATTERN, 4, pattern);
    if (dng) {
        TIFFSetField(tiff.get(), TIFFTAG_DNGVERSION, dngVersion);
        TIFFSetField(tiff.get(), TIFFTAG_DNGBACKWARDVERSION, dngVersion);
        // The DNG gets a camera model even when no tags are given.
        TIFFSetField(tiff.get(), TIFFTAG_UNIQUECAMERAMODEL, tags ? tags->model.c_str() : "Fixture");
        TIFFSetField(tiff.get(), TIFFTAG_COLORMATRIX1, 9, colorMatrix);
        TIFFSetField(tiff.get(), TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
        TIFFSetField(tiff.get(), TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    }
    // Make and model go in with the directory itself; addMetadata later sets the same values again
    // among the other tags.
    if (tags) {
        TIFFSetField(tiff.get(), TIFFTAG_MAKE, tags->make.c_str());
        TIFFSetField(tiff.get(), TIFFTAG_MODEL, tags->model.c_str());
    }
    std::vector<uint16_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        // The mask keeps samples within 14 bits, 0 to 16383: x = 200 in the first row gives 19400,
        // which wraps to 3016.
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<uint16_t>((x * 97 + y * 31) & 0x3FFF);
        if (TIFFWriteScanline(tiff.get(), row.data(), y, 0) < 0)
            throw std::runtime_error("DNG encoding failed");
    }
    tiff.reset();
    // CFA files get EXIF but no IPTC, unlike the JPEG, PNG and TIFF fixtures.
    addMetadata(path, tags, false);
}

}  // namespace

void writeDngFixture(const std::filesystem::path& path, int width, int height, const FixtureTags* tags)
{
    writeCfa(path, width, height, tags, true);
}

void writeCfaTiffFixture(const std::filesystem::path& path, int width, int height, const FixtureTags& tags)
{
    writeCfa(path, width, height, &tags, false);
}

// Returns false, with nothing written, when libheif has no HEVC encoder, so a caller can tell a
// missing encoder from a failure, which throws.
bool writeHeifFixture(const std::filesystem::path& path, int width, int height, const FixtureTags* tags)
{
    if (!heif_have_encoder_for_format(heif_compression_HEVC))
        return false;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_image_handle* handle = nullptr;
    // The chain stops at the first call that fails. Pointers not yet filled stay null, which the
    // release checks at the end rely on.
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
              heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code ==
                  heif_error_Ok &&
              heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code == heif_error_Ok;
    if (ok) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        const std::vector<uint8_t> pixels = gradient(width, height, 3);
        // libheif may pad its rows, so `stride` can exceed width * 3 and the rows are copied one
        // at a time.
        for (int y = 0; y < height; ++y)
            std::copy_n(pixels.data() + static_cast<size_t>(y) * width * 3, width * 3, plane + y * stride);
        heif_encoder_set_lossy_quality(encoder, 60);
        ok = heif_context_encode_image(context, image, encoder, nullptr, &handle).code == heif_error_Ok;
    }
    // The EXIF block attaches to the handle that encoding returned, so this must come after the
    // encode and before the file is written.
    if (ok && tags) {
        Exiv2::ExifData exif;
        fillExif(exif, *tags);
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, exif);
        ok = heif_context_add_exif_metadata(context, handle, blob.data(), static_cast<int>(blob.size())).code ==
             heif_error_Ok;
    }
    if (ok)
        ok = heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    // Failed steps also end up here: everything acquired is released before the error is thrown.
    if (handle)
        heif_image_handle_release(handle);
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(context);
    if (!ok)
        throw std::runtime_error("HEIF encoding failed");
    return true;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readFixtureBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces any existing content.
void writeFixtureBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open shows here too, since writing to such a stream leaves it in a failed state.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace ovelmere::testing
