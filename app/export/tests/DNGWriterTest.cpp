/*
 * Writes linear DNG files into temporary folders and reads them back through libtiff, LibRaw and
 * the program's own decoder to check pixels, tags, metadata and failure handling. Test pixels come
 * from gradient, pass through writeDNG to the writer, and the resulting tags are fetched with
 * asciiField and numbersField, which turn an absent tag into an empty result. A written file is
 * opened with TIFFOpen and has one current directory at a time, so the EXIF and GPS checks depend
 * on the order in which directories are entered. The editor tests go through EditorDNGExport,
 * which takes a picture and a source file, while the capture-fact table feeds property groups
 * straight to ResizedSlotRenderer::linearDNGExif.
 */
#include "app/export/DNGWriter.h"

#include <exiv2/exiv2.hpp>
#include <libraw/libraw.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "app/export/EditorDNGExport.h"
#include "app/export/ResizedSlotRenderer.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/RawDecoder.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

// RGBA 16-bit with a recognisable value per pixel and a noisy fourth sample.
std::vector<uint16_t> gradient(int width, int height, int samples)
{
    // The first operand is widened to size_t so that the whole product is computed in that type
    // instead of int.
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height * samples);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Samples are interleaved, row after row. With width 300 and 4 samples, the pixel at x
            // = 2, y = 1 starts at (300 + 2) * 4 = 1208.
            uint16_t* pixel = &pixels[(static_cast<size_t>(y) * width + x) * samples];
            pixel[0] = static_cast<uint16_t>(x * 200);
            // The casts wrap modulo 65536: y = 219 gives 65700, stored as 164. That does no harm,
            // since the tests compare the file with this same buffer and not with the formula.
            pixel[1] = static_cast<uint16_t>(y * 300);
            pixel[2] = static_cast<uint16_t>((x + y) * 97);
            if (samples == 4)
                pixel[3] = static_cast<uint16_t>(x * y);
        }
    return pixels;
}

std::optional<std::string> writeDNG(const std::vector<uint16_t>& pixels, int width, int height, int samples,
                                    const DNGExif& exif, DNGWriter::Options options, const fs::path& out)
{
    // The rows are tightly packed: 300 pixels of 4 samples at 2 bytes make 2400 bytes a row. The
    // byte count comes from the vector, so it agrees with the dimensions as long as the caller
    // passes those given to gradient.
    return DNGWriter::writeLinearDNG(pixels.data(), static_cast<int64_t>(pixels.size() * 2), width, height,
                                     int64_t{width} * samples * 2, samples, exif, options, out);
}

// Reads a text tag of the current directory into a string of its own, because libtiff owns the
// returned memory and may release it on a directory change or on close. An absent tag and an empty
// one both give an empty string, so a caller cannot tell them apart.
std::string asciiField(TIFF* tif, ttag_t tag)
{
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    char* text = nullptr;
    if (field && TIFFFieldPassCount(field)) {  // a tag libtiff does not know reads as counted bytes
        uint32_t count = 0;
        // Counted bytes need not end in a zero, so strnlen stops at the first zero or at the
        // count, whichever comes first.
        return TIFFGetField(tif, tag, &count, &text) && text ? std::string(text, strnlen(text, count)) : std::string();
    }
    return TIFFGetField(tif, tag, &text) && text ? std::string(text) : std::string();
}

// Any numeric tag of the current directory as numbers, whatever libtiff's storage for it; empty
// when the tag is absent.
std::vector<double> numbersField(TIFF* tif, ttag_t tag)
{
    // TIFFFindField answers null for a tag the handle has no definition for. Without a definition
    // the right argument list for TIFFGetField is unknown, so such a tag is treated as absent.
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (!field)
        return {};
    const void* data = nullptr;
    // Eight zeroed bytes, large enough for a single value of any numeric type libtiff stores
    // through this pointer.
    uint64_t scalar = 0;
    uint32_t count = 1;
    if (TIFFFieldPassCount(field)) {
        uint16_t shortCount = 0;
        // TIFFGetField is variadic and writes the count through the pointer without a type check.
        // A field defined with a 32-bit count needs a uint32_t and one with a 16-bit count a
        // uint16_t; the wrong one would overwrite neighbouring memory or leave half of the count
        // unset.
        const bool read = TIFFFieldSetGetCountSize(field) == 4 ? TIFFGetField(tif, tag, &count, &data)
                                                              : TIFFGetField(tif, tag, &shortCount, &data);
        if (!read)
            return {};
        if (TIFFFieldSetGetCountSize(field) != 4)
            count = shortCount;
    } else if (TIFFFieldReadCount(field) == 1) {
        // A single value is written straight into the caller's variable instead of being returned
        // as a pointer. The value starts at the first byte of scalar, so the loop below can read
        // it from there like an array of one element.
        if (!TIFFGetField(tif, tag, &scalar))
            return {};
        data = &scalar;
    } else {
        // A fixed-length field hands back a pointer to its values but no count, so the count is
        // taken from the field's definition.
        if (!TIFFGetField(tif, tag, &data))
            return {};
        count = static_cast<uint32_t>(TIFFFieldReadCount(field));
    }
    // This is the size of one element in memory, not in the file. A rational takes 8 bytes on
    // disk, yet libtiff hands it over as a float or a double.
    const int size = TIFFFieldSetGetSize(field);
    const TIFFDataType type = TIFFFieldDataType(field);
    const bool real = type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT || type == TIFF_DOUBLE;
    std::vector<double> numbers;
    for (uint32_t index = 0; index < count; ++index) {
        // Elements are found by byte offset, since their type is known only at run time: index 2
        // at size 4 lies 8 bytes in. The values are then copied out with memcpy, which needs
        // neither alignment nor a matching pointer type.
        const auto* at = static_cast<const uint8_t*>(data) + static_cast<size_t>(index) * size;
        double value = 0;
        // The tag type alone does not settle the layout: rationals may arrive as 4-byte floats or
        // 8-byte doubles depending on the field, so the size picks the branch.
        if (real && size == 4) {
            float number;
            std::memcpy(&number, at, 4);
            value = number;
        } else if (real) {
            std::memcpy(&value, at, 8);
        } else if (size == 1) {
            // Byte tags land here, for example the four numbers of a DNG version.
            value = *at;
        } else if (size == 2) {
            uint16_t number;
            std::memcpy(&number, at, 2);
            value = number;
        } else {
            uint32_t number;
            std::memcpy(&number, at, 4);
            value = number;
        }
        numbers.push_back(value);
    }
    return numbers;
}

void expectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance)
{
    // A size mismatch has to stop before the loop indexes past the shorter vector. ASSERT returns
    // from this helper alone, which is why it is void, and the calling test runs on with the
    // failure recorded.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index)
        EXPECT_NEAR(actual[index], expected[index], tolerance) << "value " << index;
}

}  // namespace

TEST(DNGWriter, WritesLinearRawThatLibtiffReadsBackExactly)
{
    ovelmere::testing::TempDir folder;
    const int width = 300, height = 270;  // more than one tile each way, partial edge tiles
    const std::vector<uint16_t> rgba = gradient(width, height, 4);
    DNGExif exif;
    exif.make = "Quenmoor";
    exif.model = "Q1";
    exif.dateTimeOriginal = "2023:07:14 10:22:33";
    exif.iso = 400;
    exif.exposureTime = 0.004;
    exif.fNumber = 2.8;
    exif.gpsLatitude = -33.5;
    exif.gpsLongitude = 151.25;
    exif.gpsAltitude = -12.25;
    const fs::path out = folder / "linear.dng";
    ASSERT_EQ(writeDNG(rgba, width, height, 4, exif, {.neutralIdentity = false, .finishedPicture = true}, out),
              std::nullopt);

    TIFF* tif = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(tif), 1) << "one main directory; EXIF and GPS hang off it";
    // The variable types have to match what libtiff writes through these variadic pointers: 16
    // bits for the tags read here, 32 bits for the tile sizes further down.
    uint16_t photometric = 0, compression = 0, predictor = 0, samples = 0, bits = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    EXPECT_EQ(photometric, 34892);
    EXPECT_EQ(compression, COMPRESSION_ADOBE_DEFLATE);
    EXPECT_EQ(predictor, PREDICTOR_HORIZONTAL);
    EXPECT_EQ(samples, 3);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(asciiField(tif, TIFFTAG_UNIQUECAMERAMODEL), "Ovelmere Linear DNG");
    EXPECT_EQ(asciiField(tif, TIFFTAG_MAKE), "Quenmoor");
    uint8_t* version = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_DNGVERSION, &version));
    // The tag is a bare pointer to four bytes inside libtiff, so the length is supplied here. They
    // are widened to int so that a failure prints numbers and not characters.
    EXPECT_EQ(std::vector<int>(version, version + 4), (std::vector<int>{1, 7, 1, 0}));

    // Every pixel comes back; the fourth sample is gone.
    std::vector<uint16_t> tile(TIFFTileSize(tif) / 2);
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    // Mismatches are counted and checked once: 300 * 270 * 3 = 243000 separate expectations would
    // bury the output if the format broke.
    int mismatches = 0;
    for (uint32_t top = 0; top < static_cast<uint32_t>(height); top += tileHeight)
        for (uint32_t left = 0; left < static_cast<uint32_t>(width); left += tileWidth) {
            // TIFFComputeTile turns a pixel position into a tile index. Reading the encoded tile
            // also undoes the compression and the predictor, so the buffer holds plain samples; a
            // result of -1 means failure.
            ASSERT_GT(TIFFReadEncodedTile(tif, TIFFComputeTile(tif, left, top, 0, 0), tile.data(),
                                          static_cast<tmsize_t>(tile.size() * 2)), 0);
            // Edge tiles are stored at full size, so the row stride inside the buffer stays
            // tileWidth while min keeps the padding out of the comparison. If tiles were 256 wide,
            // the second column would compare 300 - 256 = 44 pixels a row. The source index steps
            // by 4 samples and the tile index by 3.
            for (uint32_t y = top; y < std::min<uint32_t>(top + tileHeight, height); ++y)
                for (uint32_t x = left; x < std::min<uint32_t>(left + tileWidth, width); ++x)
                    for (int c = 0; c < 3; ++c)
                        mismatches += tile[((y - top) * tileWidth + (x - left)) * 3 + c] !=
                                      rgba[(static_cast<size_t>(y) * width + x) * 4 + c];
        }
    EXPECT_EQ(mismatches, 0);

    toff_t exifOffset = 0;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset));
    // This makes the EXIF directory the current one, so the tag reads that follow look there and
    // no longer in the main directory.
    ASSERT_TRUE(TIFFReadEXIFDirectory(tif, exifOffset));
    EXPECT_EQ(asciiField(tif, EXIFTAG_DATETIMEORIGINAL), "2023:07:14 10:22:33");
    float exposure = 0;  // libtiff hands EXIF rationals back as float
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &exposure));
    EXPECT_NEAR(exposure, 0.004, 1e-6);
    // Back to the main directory, because the GPS offset is a tag of that one and would not be
    // found from inside EXIF.
    ASSERT_TRUE(TIFFSetDirectory(tif, 0));
    toff_t gpsOffset = 0;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_GPSIFD, &gpsOffset));
    ASSERT_TRUE(TIFFReadGPSDirectory(tif, gpsOffset));
    // GPS values are stored without a sign. The latitude -33.5 becomes the reference S with 33
    // degrees and 0.5 * 60 = 30 minutes, 0 seconds.
    EXPECT_EQ(asciiField(tif, GPSTAG_LATITUDEREF), "S");
    double* latitude = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, GPSTAG_LATITUDE, &latitude));
    EXPECT_EQ(latitude[0], 33);
    EXPECT_EQ(latitude[1], 30);
    EXPECT_EQ(latitude[2], 0);
    uint8_t altitudeRef = 0;
    double altitude = 0;
    ASSERT_TRUE(TIFFGetField(tif, GPSTAG_ALTITUDEREF, &altitudeRef));
    ASSERT_TRUE(TIFFGetField(tif, GPSTAG_ALTITUDE, &altitude));
    // The altitude follows the same pattern: -12.25 is stored as reference 1, below the zero
    // level, and the magnitude 12.25.
    EXPECT_EQ(altitudeRef, 1);
    EXPECT_DOUBLE_EQ(altitude, 12.25);
    TIFFClose(tif);

    // LibRaw recognises it as a linear DNG of the written size.
    LibRaw raw;
    ASSERT_EQ(raw.open_file(out.c_str()), LIBRAW_SUCCESS);
    // A nonzero version shows that LibRaw identified the file as a DNG and not just as some TIFF.
    // open_file parses the headers without unpacking pixels, so this part does not depend on
    // Deflate support.
    EXPECT_NE(raw.imgdata.idata.dng_version, 0u);
    EXPECT_EQ(raw.imgdata.sizes.raw_width, width);
    EXPECT_EQ(raw.imgdata.sizes.raw_height, height);
    EXPECT_EQ(raw.imgdata.idata.colors, 3);

    // The program's own RAW decoding reads its pixels back (libtiff where LibRaw cannot unpack Deflate).
    const platform::DecodeResult decoded =
        platform::decodeRaw(out, platform::PixelType::uint16, platform::ColorEncoding::linearSrgb);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    ASSERT_EQ(decoded.image->width, width);
    ASSERT_EQ(decoded.image->height, height);
    // A difference of one step in 65535 is tolerated here, since this path goes through a decoder
    // with a requested colour encoding. The tile comparison above demands equality.
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                differing += std::abs(int(decoded.image->pixel<uint16_t>(x, y)[c]) -
                                      int(rgba[(static_cast<size_t>(y) * width + x) * 4 + c])) > 1;
    EXPECT_EQ(differing, 0);
}

TEST(DNGWriter, NeutralIdentityWritesNoExifAndGenericNames)
{
    ovelmere::testing::TempDir folder;
    DNGExif exif;
    exif.make = "Quenmoor";
    exif.dateTimeOriginal = "2023:07:14 10:22:33";
    exif.gpsLatitude = 1;
    exif.gpsLongitude = 2;
    const fs::path out = folder / "neutral.dng";
    // The writer answers an optional error text, so false means that the write succeeded.
    ASSERT_FALSE(writeDNG(gradient(16, 16, 3), 16, 16, 3, exif, {.neutralIdentity = true, .finishedPicture = false}, out));
    TIFF* tif = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(asciiField(tif, TIFFTAG_UNIQUECAMERAMODEL), "Linear DNG");
    EXPECT_EQ(asciiField(tif, TIFFTAG_MAKE), "");
    toff_t offset = 0;
    // TIFFGetField answers 0 for an absent tag, which is the point here: make, date and both
    // coordinates were supplied and still must not lead to either directory.
    EXPECT_FALSE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &offset));
    EXPECT_FALSE(TIFFGetField(tif, TIFFTAG_GPSIFD, &offset));
    TIFFClose(tif);

    // Without both coordinates there is no GPS directory; an invalid date is left out.
    exif = {};
    // An altitude by itself is not a position, so it must not bring a GPS directory into being.
    exif.gpsAltitude = 5;
    exif.dateTimeOriginal = "yesterday";
    ASSERT_FALSE(writeDNG(gradient(16, 16, 3), 16, 16, 3, exif, {}, out));
    tif = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_FALSE(TIFFGetField(tif, TIFFTAG_GPSIFD, &offset));
    // The EXIF directory is still expected with the bad date dropped; it carries at least its
    // version.
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &offset));
    ASSERT_TRUE(TIFFReadEXIFDirectory(tif, offset));
    EXPECT_EQ(asciiField(tif, EXIFTAG_DATETIMEORIGINAL), "");
    // The version is four characters without a terminator of its own, so the comparison is limited
    // to those four. substr also copes with an empty string, which turns a missing tag into a
    // failed check.
    EXPECT_EQ(asciiField(tif, EXIFTAG_EXIFVERSION).substr(0, 4), "0231");
    TIFFClose(tif);
}

TEST(DNGWriter, RefusesBadBitmapsAndLeavesNoFile)
{
    ovelmere::testing::TempDir folder;
    const fs::path out = folder / "bad.dng";
    const std::vector<uint16_t> pixels = gradient(10, 10, 4);
    // The last row needs no bytes beyond its own pixels: 9 full strides of 80 plus 10 pixels * 4
    // samples * 2 bytes make 720 + 80 = 800.
    const int64_t exact = 9 * 80 + 10 * 4 * 2;
    // The numbers are 64-bit so that a width of 2^32 reaches the writer whole. In 32 bits it would
    // turn into 0 and test the same thing as the zero-width row.
    struct Case {
        int64_t byteCount, width, height, rowBytes, samples;
        bool ok;
    };
    // Apart from the accepted first row, the rows break one rule after another: one byte too few,
    // a stride of 79 under the 80 that a row needs, 2 and 5 samples, no width, and a width beyond
    // 32 bits. That last row would need 2^35 bytes, so it has to be turned down before the pixels
    // are read.
    const Case cases[] = {
        {exact, 10, 10, 80, 4, true},        {exact - 1, 10, 10, 80, 4, false}, {exact, 10, 10, 79, 4, false},
        {exact, 10, 10, 80, 2, false},       {exact, 10, 10, 80, 5, false},     {exact, 0, 10, 80, 4, false},
        {exact, int64_t{1} << 32, 1, int64_t{1} << 40, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.byteCount) + " " + std::to_string(c.rowBytes) + " " + std::to_string(c.samples));
        // The accepted case leaves a file behind, which would make the check for no file fail in
        // the next round.
        fs::remove(out);
        const auto error = DNGWriter::writeLinearDNG(pixels.data(), c.byteCount, c.width, c.height, c.rowBytes,
                                                     c.samples, {}, {}, out);
        EXPECT_EQ(!error, c.ok);
        if (!c.ok) {
            // An empty optional does not equal any text, so this comparison also fails if the bad
            // bitmap was accepted.
            EXPECT_EQ(error, "Invalid bitmap parameters for the DNG writer.");
            EXPECT_FALSE(fs::exists(out));
        }
    }
    // The bitmap is valid here and the parent folder is missing, so the failure comes from
    // creating the output and has a different message from the parameter check.
    const auto missing = DNGWriter::writeLinearDNG(pixels.data(), exact, 10, 10, 80, 4, {}, {}, folder / "no/such/x.dng");
    EXPECT_EQ(missing, "The DNG writer failed (SDK error 100008).");
    EXPECT_FALSE(fs::exists(folder / "no/such/x.dng"));
}

// Whatever throws inside a write (the tile buffer's allocation, say) ends it with the unknown
// error, and the file begun is removed.
TEST(DNGWriter, AnExceptionInTheWriteAnswersTheUnknownErrorAndLeavesNoFile)
{
    ovelmere::testing::TempDir folder;
    const fs::path out = folder / "thrown.dng";
    const std::vector<uint16_t> pixels = gradient(300, 20, 4);
    // The int matters as much as the other two: a handler for std::exception would let it through.
    // The same message is expected for the three of them, so the text "disk on fire" must not
    // surface.
    const std::function<void()> throws[] = {
        [] { throw std::bad_alloc(); },
        [] { throw std::runtime_error("disk on fire"); },
        [] { throw 7; },
    };
    for (size_t index = 0; index < std::size(throws); ++index) {
        SCOPED_TRACE(index);
        bool begun = false;
        DNGWriter::setWriteHookForTesting([&](const fs::path& output) {
            // Records that the output already existed when the hook ran. Without this, the later
            // check for no file would also pass if the writer had not yet created one.
            begun = output == out && fs::exists(out);
            throws[index]();
        });
        const auto error = writeDNG(pixels, 300, 20, 4, {}, {}, out);
        // The hook is set on the class, not on a writer object, and it refers to begun and index
        // of this round. It has to be removed before they go out of scope, and the write after the
        // loop has to run without it.
        DNGWriter::setWriteHookForTesting({});
        EXPECT_TRUE(begun);
        EXPECT_EQ(error, "The DNG writer failed with an unknown error.");
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_EQ(writeDNG(pixels, 300, 20, 4, {}, {}, out), std::nullopt) << "the next write goes through";
    EXPECT_TRUE(fs::exists(out));
}

// The print resolution is stated in inches in every file, neutral identity included.
TEST(DNGWriter, StatesThePrintResolutionInInches)
{
    ovelmere::testing::TempDir folder;
    const std::vector<uint16_t> rgb = gradient(20, 10, 3);
    struct Case {
        const char* name;
        std::optional<double> pixelsPerInch;
        bool neutralIdentity;
        double expected;
    };
    // No resolution and a resolution of 0 both fall back to 72, while 350 is kept with a neutral
    // identity too.
    for (const Case& c : {Case{"given", 350, false, 350}, Case{"neutral", 350, true, 350},
                          Case{"absent", std::nullopt, false, 72}, Case{"zero", 0, true, 72}}) {
        SCOPED_TRACE(c.name);
        const fs::path out = folder / (std::string(c.name) + ".dng");
        DNGExif exif;
        exif.make = "Quenmoor";
        exif.pixelsPerInch = c.pixelsPerInch;
        ASSERT_EQ(writeDNG(rgb, 20, 10, 3, exif, {.neutralIdentity = c.neutralIdentity}, out), std::nullopt);
        TIFF* tif = TIFFOpen(out.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        float x = 0, y = 0;
        uint16_t unit = 0;
        // TIFFGetField, unlike TIFFGetFieldDefaulted, does not fill in a default, so the result 1
        // shows that the tag really is in the file.
        EXPECT_EQ(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x), 1);
        EXPECT_EQ(TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y), 1);
        EXPECT_EQ(TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit), 1);
        TIFFClose(tif);
        EXPECT_NEAR(x, c.expected, 0.01);
        EXPECT_NEAR(y, c.expected, 0.01);
        EXPECT_EQ(unit, RESUNIT_INCH);
        // The program's own reader has to agree with libtiff. A missing resolution becomes 0 and
        // fails the comparison instead of dereferencing an empty optional.
        EXPECT_NEAR(platform::readPixelsPerInch(out).value_or(0), c.expected, 0.01);
    }
}

// The editor's DNG keeps the source's print resolution, also when all metadata is stripped.
TEST(EditorDNGExport, KeepsTheSourcePrintResolution)
{
    ovelmere::testing::TempDir folder;
    platform::RasterImage image = platform::RasterImage::make(40, 30, platform::PixelType::uint8);
    platform::ImageWriteOptions options;
    options.pixelsPerInch = 350;
    const fs::path source = folder / "source.jpg";
    ASSERT_TRUE(platform::writeImage(image, source, options).ok());
    // Both ways of reading the source have to find the resolution: the full dictionary and the one
    // limited to print size.
    EXPECT_NEAR(EditorDNGExport::exifDictionary(source).pixelsPerInch.value_or(0), 350, 0.01);
    EXPECT_NEAR(EditorDNGExport::printSizeOnly(source).pixelsPerInch.value_or(0), 350, 0.01);
    // A source that does not exist gives an empty resolution and no exception.
    EXPECT_EQ(EditorDNGExport::exifDictionary(folder / "none.jpg").pixelsPerInch, std::nullopt);
    for (const bool neutral : {false, true}) {
        SCOPED_TRACE(neutral ? "neutral" : "with metadata");
        const fs::path out = folder / (neutral ? "neutral.dng" : "full.dng");
        EditorDNGExport::Request request{.image = image, .source = source, .destination = out,
                                         .neutralIdentity = neutral};
        // The result is a variant: the path of the written file on success, a message otherwise.
        ASSERT_TRUE(std::holds_alternative<fs::path>(EditorDNGExport::writeLinearDNG(request)));
        EXPECT_NEAR(platform::readPixelsPerInch(out).value_or(0), 350, 0.01);
    }
}

TEST(EditorDNGExport, SavesTheFinishedPictureOrRefusesUnusableSizes)
{
    ovelmere::testing::TempDir folder;
    platform::RasterImage image = platform::RasterImage::make(40, 30, platform::PixelType::uint8);
    const fs::path out = folder / "Edited.dng";
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the export looks at it.
    std::ofstream(out) << "the earlier save";
    // The source does not exist, and the second export below still succeeds: missing metadata does
    // not stop a save.
    EditorDNGExport::Request request{.image = image, .source = folder / "none.jpg", .destination = out};
    // The user did not agree to replace: the earlier file stays.
    auto result = EditorDNGExport::writeLinearDNG(request);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    // This flag alone changes between the two calls, so it is what permits the overwrite. Opening
    // the result as a TIFF then proves that the earlier text was replaced.
    request.destinationExisted = true;
    result = EditorDNGExport::writeLinearDNG(request);
    ASSERT_TRUE(std::holds_alternative<fs::path>(result));
    TIFF* tif = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t width = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    EXPECT_EQ(width, 40u);
    TIFFClose(tif);

    // The image has dimensions but no pixels, so the size has to be refused before any are read.
    // destinationExisted is still set, which rules out the replace check as the reason for the
    // refusal.
    request.image = platform::RasterImage{.width = 65500, .height = 1};
    result = EditorDNGExport::writeLinearDNG(request);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "The edited photo has unusable dimensions for a Linear DNG.");
}

// The colour description, the profile and the product's names, read back from the file.
TEST(DNGWriter, WritesTheColourProfileAndIdentityTags)
{
    ovelmere::testing::TempDir folder;
    DNGExif exif;
    exif.make = "Quenmoor";
    exif.artist = "Ada Field";
    exif.dateTimeOriginal = "2023:07:14 10:22:33";
    struct Case {
        bool neutralIdentity, finishedPicture;
    };
    // The two options are independent, so the four combinations are tried. They write to one path
    // in turn, and the file is closed at the end of a round before it is written again.
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.neutralIdentity ? "neutral" : "named") + (c.finishedPicture ? ", finished" : ""));
        const fs::path out = folder / "colour.dng";
        ASSERT_EQ(writeDNG(gradient(24, 12, 3), 24, 12, 3, exif,
                           {.neutralIdentity = c.neutralIdentity, .finishedPicture = c.finishedPicture}, out),
                  std::nullopt);
        TIFF* tif = TIFFOpen(out.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        // Nine values, row by row. The tolerance covers rounding, since the tag stores rationals
        // that need not hold these decimals exactly.
        expectNear(numbersField(tif, TIFFTAG_COLORMATRIX1),
                   {3.2404542, -1.5371385, -0.4985314, -0.969266, 1.8760108, 0.041556, 0.0556434, -0.2040259,
                    1.0572252}, 1e-4);
        // This matrix takes white-balanced camera values to XYZ under D50. Its rows sum to about
        // 0.9642, 1.0 and 0.8252, the D50 white point, so equal channels come out neutral.
        expectNear(numbersField(tif, 50964 /* ForwardMatrix1 */),
                   {0.4360747, 0.3850649, 0.1430804, 0.2225045, 0.7168786, 0.0606169, 0.0139322, 0.0971045,
                    0.7141733}, 1e-4);
        EXPECT_EQ(numbersField(tif, TIFFTAG_CALIBRATIONILLUMINANT1), std::vector<double>{21});
        // Equal neutral values mean that a reader has no white balance left to apply.
        EXPECT_EQ(numbersField(tif, TIFFTAG_ASSHOTNEUTRAL), (std::vector<double>{1, 1, 1}));
        // One entry per colour sample, so three are expected even though they are equal.
        EXPECT_EQ(numbersField(tif, TIFFTAG_WHITELEVEL), (std::vector<double>{65535, 65535, 65535}));
        EXPECT_EQ(numbersField(tif, TIFFTAG_BLACKLEVEL), (std::vector<double>{0, 0, 0}));
        EXPECT_EQ(numbersField(tif, TIFFTAG_BLACKLEVELREPEATDIM), (std::vector<double>{1, 1}));
        EXPECT_EQ(numbersField(tif, TIFFTAG_BASELINEEXPOSURE), std::vector<double>{0});
        EXPECT_EQ(numbersField(tif, TIFFTAG_BASELINENOISE), std::vector<double>{1});
        EXPECT_EQ(numbersField(tif, TIFFTAG_BASELINESHARPNESS), std::vector<double>{1});
        EXPECT_EQ(numbersField(tif, TIFFTAG_DEFAULTCROPORIGIN), (std::vector<double>{0, 0}));
        // Width comes first, then height, matching the 24 by 12 picture; with the origin at 0, 0
        // nothing is cropped.
        EXPECT_EQ(numbersField(tif, TIFFTAG_DEFAULTCROPSIZE), (std::vector<double>{24, 12}));
        EXPECT_EQ(numbersField(tif, TIFFTAG_DEFAULTSCALE), (std::vector<double>{1, 1}));
        const std::vector<double> backward = numbersField(tif, TIFFTAG_DNGBACKWARDVERSION);
        // The size is checked first because an empty vector compares as less than any other, so an
        // absent tag would pass the next line.
        ASSERT_EQ(backward.size(), 4u);
        EXPECT_LE(backward, (std::vector<double>{1, 7, 1, 0}));
        EXPECT_EQ(asciiField(tif, 50936 /* ProfileName */), c.neutralIdentity ? "Linear sRGB" : "Ovelmere Linear sRGB");
        EXPECT_EQ(asciiField(tif, TIFFTAG_UNIQUECAMERAMODEL), c.neutralIdentity ? "Linear DNG" : "Ovelmere Linear DNG");
        // A finished picture: a straight tone curve and no black subtraction; otherwise neither.
        EXPECT_EQ(numbersField(tif, 50940 /* ProfileToneCurve */),
                  (c.finishedPicture ? std::vector<double>{0, 0, 1, 1} : std::vector<double>{}));
        // numbersField gives an empty vector for an absent tag, so the second alternative checks
        // that the tag was left out and not that it holds some other value.
        EXPECT_EQ(numbersField(tif, 51110 /* DefaultBlackRender */),
                  (c.finishedPicture ? std::vector<double>{1} : std::vector<double>{}));
        // A neutral identity names neither the product nor the camera and carries no EXIF.
        EXPECT_EQ(asciiField(tif, TIFFTAG_SOFTWARE), c.neutralIdentity ? "" : "Ovelmere");
        EXPECT_EQ(asciiField(tif, TIFFTAG_MAKE), c.neutralIdentity ? "" : "Quenmoor");
        EXPECT_EQ(asciiField(tif, TIFFTAG_ARTIST), c.neutralIdentity ? "" : "Ada Field");
        toff_t offset = 0;
        // Compared with 1 first, so that the int result becomes a bool that can be held against
        // the option.
        EXPECT_EQ(TIFFGetField(tif, TIFFTAG_EXIFIFD, &offset) == 1, !c.neutralIdentity);
        TIFFClose(tif);
    }
}

TEST(DNGWriter, WritesOnlyRealDatesInTheExifForm)
{
    struct Case {
        const char* given;
        const char* written;  // nullptr: left out
    };
    // The leap-year rows cover the century rule: 2024 divides by 4, 1900 by 100 but not by 400,
    // and 2000 by 400, so February 29 exists in 2024 and 2000 alone. Blanks between the numbers
    // are accepted and rewritten as colons, while hour 24, minute 60 and second 60 are refused, as
    // is any text that is shorter or longer than the form.
    const Case cases[] = {
        {"2023:07:14 10:22:33", "2023:07:14 10:22:33"}, {"2023 07 14 10 22 33", "2023:07:14 10:22:33"},
        {"2024:02:29 23:59:59", "2024:02:29 23:59:59"}, {"2023:02:29 10:00:00", nullptr},
        {"1900:02:29 10:00:00", nullptr},               {"2000:02:29 10:00:00", "2000:02:29 10:00:00"},
        {"2023:04:31 10:00:00", nullptr},               {"2023:13:01 10:00:00", nullptr},
        {"2023:07:14 24:00:00", nullptr},               {"2023:07:14 10:60:00", nullptr},
        {"2023:07:14 10:22:60", nullptr},               {"0000:00:00 00:00:00", nullptr},
        {"    :  :     :  :  ", nullptr},               {"2023:07:14", nullptr},
        {"2023:07:14 10:22:33 extra", nullptr},         {"yesterday", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // The null pointer is turned into an empty optional explicitly, because building a
        // std::string from it would be undefined.
        EXPECT_EQ(DNGWriter::exifDateTime(c.given), c.written ? std::optional<std::string>(c.written) : std::nullopt);
    }

    // What reaches the file is the checked form; an invalid date leaves the field out, the write succeeds.
    ovelmere::testing::TempDir folder;
    // Here the dropped date is given as an empty text and not as a null pointer: it is compared
    // with the string from asciiField, which is empty for an absent tag.
    for (const Case& c : {Case{"2023 07 14 10 22 33", "2023:07:14 10:22:33"}, Case{"2023:02:30 10:00:00", ""}}) {
        SCOPED_TRACE(c.given);
        DNGExif exif;
        exif.dateTimeOriginal = c.given;
        const fs::path out = folder / "dated.dng";
        ASSERT_EQ(writeDNG(gradient(8, 8, 3), 8, 8, 3, exif, {}, out), std::nullopt);
        TIFF* tif = TIFFOpen(out.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        toff_t offset = 0;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &offset));
        ASSERT_TRUE(TIFFReadEXIFDirectory(tif, offset));
        EXPECT_EQ(asciiField(tif, EXIFTAG_DATETIMEORIGINAL), c.written);
        TIFFClose(tif);
    }
}

// The capture facts a linear DNG takes from a source's property groups.
TEST(LinearDNGExif, TakesTheCaptureFactsOfTheSource)
{
    using platform::PropertyArray;
    using platform::PropertyValue;
    // The rows fill this struct by position, and the five optionals share one type, so a swapped
    // pair would still compile. An empty optional means that the fact must not be taken over.
    struct Case {
        const char* name;
        platform::ExifPropertyGroups groups;
        bool stripGPS;
        std::optional<double> focalLength, iso, latitude, longitude, altitude;
    };
    // The make is put into each set of groups, so the loop can expect it in every row, also where
    // GPS is stripped or the EXIF group is empty.
    const auto groupsWith = [](platform::PropertyDictionary exif, platform::PropertyDictionary gps) {
        platform::ExifPropertyGroups groups;
        groups.tiff = {{platform::kImagePropertyTIFFMake, PropertyValue("Quenmoor")}};
        groups.exif = std::move(exif);
        groups.gps = std::move(gps);
        return groups;
    };
    // The references are lower case on purpose: s and w have to negate the coordinates just as S
    // and W would. The altitude reference 1 turns 12 into -12.
    const platform::PropertyDictionary southWest{{platform::kImagePropertyGPSLatitude, PropertyValue(33.5)},
                                                 {platform::kImagePropertyGPSLatitudeRef, PropertyValue("s")},
                                                 {platform::kImagePropertyGPSLongitude, PropertyValue(70.25)},
                                                 {platform::kImagePropertyGPSLongitudeRef, PropertyValue("w")},
                                                 {platform::kImagePropertyGPSAltitude, PropertyValue(12.0)},
                                                 {platform::kImagePropertyGPSAltitudeRef, PropertyValue(int64_t{1})}};
    platform::PropertyDictionary northEast = southWest;
    // Without references the coordinates keep their positive sign, 33.5 and 70.25.
    northEast.erase(platform::kImagePropertyGPSLatitudeRef);
    northEast.erase(platform::kImagePropertyGPSLongitudeRef);
    // Reference 3 is expected to count as negative as well, so the altitude is still -12.
    northEast[platform::kImagePropertyGPSAltitudeRef] = PropertyValue(int64_t{3});
    // A latitude without a longitude is not a position, so the row expects latitude and altitude
    // to be dropped together.
    platform::PropertyDictionary latitudeOnly{{platform::kImagePropertyGPSLatitude, PropertyValue(10.0)},
                                              {platform::kImagePropertyGPSAltitude, PropertyValue(5.0)}};
    // Holds both focal lengths, of which 50 has to win over the 35 mm figure of 75. The ISO speed
    // is an array here and a plain number in the next dictionary; both shapes have to be
    // understood.
    const platform::PropertyDictionary bothFocal{{platform::kImagePropertyExifFocalLength, PropertyValue(50.0)},
                                                 {"FocalLenIn35mmFilm", PropertyValue(int64_t{75})},
                                                 {platform::kImagePropertyExifISOSpeedRatings,
                                                  PropertyValue(PropertyArray{PropertyValue(int64_t{400})})}};
    // With no real focal length stated, the 35 mm equivalent 75 takes its place.
    const platform::PropertyDictionary only35{{"FocalLenIn35mmFilm", PropertyValue(int64_t{75})},
                                              {platform::kImagePropertyExifISOSpeedRatings, PropertyValue(int64_t{200})}};
    const Case cases[] = {
        {"both focal lengths, south-west", groupsWith(bothFocal, southWest), false, 50, 400, -33.5, -70.25, -12},
        {"35 mm only, no references", groupsWith(only35, northEast), false, 75, 200, 33.5, 70.25, -12},
        {"GPS stripped", groupsWith(only35, southWest), true, 75, 200, std::nullopt, std::nullopt, std::nullopt},
        {"latitude alone", groupsWith({}, latitudeOnly), false, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DNGExif exif = ResizedSlotRenderer::linearDNGExif(c.groups, c.stripGPS);
        EXPECT_EQ(exif.make, "Quenmoor");
        EXPECT_EQ(exif.focalLength, c.focalLength);
        EXPECT_EQ(exif.iso, c.iso);
        EXPECT_EQ(exif.gpsLatitude, c.latitude);
        EXPECT_EQ(exif.gpsLongitude, c.longitude);
        EXPECT_EQ(exif.gpsAltitude, c.altitude);
    }
}

// From a real file: lower-case GPS references and the focal lengths the source states.
TEST(EditorDNGExport, ReadsTheCaptureFactsOfARealSource)
{
    ovelmere::testing::TempDir folder;
    const fs::path source = folder / "source.jpg";
    ovelmere::testing::FixtureTags tags;
    // Lower-case references again, now through a real file, so that the reading of the file is
    // covered along with the sign.
    tags.latitudeRef = "s";
    tags.longitudeRef = "w";
    ovelmere::testing::writeJpegFixture(source, 32, 24, &tags);
    const auto setFocalLengths = [&](bool keepFocalLength) {
        auto image = Exiv2::ImageFactory::open(source.string());
        // The existing metadata has to be read before it is changed: writeMetadata stores what the
        // object holds, so the fixture's other tags would be lost otherwise.
        image->readMetadata();
        Exiv2::ExifData& data = image->exifData();
        // The width of the integer decides the type that Exiv2 stores, and uint16_t gives the
        // SHORT that this tag uses.
        data["Exif.Photo.FocalLengthIn35mmFilm"] = uint16_t{75};
        if (!keepFocalLength)
            data.erase(data.findKey(Exiv2::ExifKey("Exif.Photo.FocalLength")));
        image->writeMetadata();
    };
    // This first call adds the 35 mm value and keeps the real one. The call with false further
    // down removes the real one, and it can do so once per file, because erase needs an entry that
    // findKey has found.
    setFocalLengths(true);
    DNGExif exif = EditorDNGExport::exifDictionary(source);
    EXPECT_EQ(exif.make, tags.make);
    EXPECT_EQ(exif.dateTimeOriginal, tags.dateTimeOriginal);
    EXPECT_EQ(exif.focalLength, 50) << "the source's own focal length, not the 35 mm equivalent";
    // Both are dereferenced below, so the test has to stop here if either is missing.
    ASSERT_TRUE(exif.gpsLatitude && exif.gpsLongitude);
    // The fixture's 51 degrees, 30 minutes, 36 seconds south give -(51 + 0.5 + 0.01) = -51.51, and
    // 7 minutes, 39 seconds west give -0.1275.
    EXPECT_NEAR(*exif.gpsLatitude, -(51 + 30 / 60.0 + 36 / 3600.0), 1e-9);
    EXPECT_NEAR(*exif.gpsLongitude, -(7 / 60.0 + 39 / 3600.0), 1e-9);
    setFocalLengths(false);
    EXPECT_EQ(EditorDNGExport::exifDictionary(source).focalLength, 75);

    // The editor's DNG carries them.
    const fs::path out = folder / "Edited.dng";
    // By now the source has lost its real focal length, so this export has to write the 35 mm
    // figure. The picture is freshly made; the source supplies metadata alone.
    EditorDNGExport::Request request{.image = platform::RasterImage::make(32, 24, platform::PixelType::uint8),
                                     .source = source, .destination = out};
    ASSERT_TRUE(std::holds_alternative<fs::path>(EditorDNGExport::writeLinearDNG(request)));
    TIFF* tif = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(asciiField(tif, TIFFTAG_MODEL), tags.model);
    toff_t offset = 0;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_GPSIFD, &offset));
    ASSERT_TRUE(TIFFReadGPSDirectory(tif, offset));
    // The lower-case references of the source come out as capitals, because the writer derives
    // them from the sign of the coordinate.
    EXPECT_EQ(asciiField(tif, GPSTAG_LATITUDEREF), "S");
    EXPECT_EQ(asciiField(tif, GPSTAG_LONGITUDEREF), "W");
    ASSERT_TRUE(TIFFSetDirectory(tif, 0));
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &offset));
    ASSERT_TRUE(TIFFReadEXIFDirectory(tif, offset));
    // at(0) throws when the tag is absent and the vector empty, so the test fails cleanly where an
    // index would read out of bounds.
    EXPECT_NEAR(numbersField(tif, EXIFTAG_FOCALLENGTH).at(0), 75, 1e-6);
    TIFFClose(tif);
}
