#include "app/export/DNGWriter.h"

#include <libraw/libraw.h>
#include <tiffio.h>

#include <cmath>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "app/export/EditorDNGExport.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/RawDecoder.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

// RGBA 16-bit with a recognisable value per pixel and a noisy fourth sample.
std::vector<uint16_t> gradient(int width, int height, int samples)
{
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height * samples);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint16_t* pixel = &pixels[(static_cast<size_t>(y) * width + x) * samples];
            pixel[0] = static_cast<uint16_t>(x * 200);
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
    return DNGWriter::writeLinearDNG(pixels.data(), static_cast<int64_t>(pixels.size() * 2), width, height,
                                     int64_t{width} * samples * 2, samples, exif, options, out);
}

std::string asciiField(TIFF* tif, ttag_t tag)
{
    char* text = nullptr;
    return TIFFGetField(tif, tag, &text) && text ? std::string(text) : std::string();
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
    EXPECT_EQ(std::vector<int>(version, version + 4), (std::vector<int>{1, 7, 1, 0}));

    // Every pixel comes back; the fourth sample is gone.
    std::vector<uint16_t> tile(TIFFTileSize(tif) / 2);
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    int mismatches = 0;
    for (uint32_t top = 0; top < static_cast<uint32_t>(height); top += tileHeight)
        for (uint32_t left = 0; left < static_cast<uint32_t>(width); left += tileWidth) {
            ASSERT_GT(TIFFReadEncodedTile(tif, TIFFComputeTile(tif, left, top, 0, 0), tile.data(),
                                          static_cast<tmsize_t>(tile.size() * 2)), 0);
            for (uint32_t y = top; y < std::min<uint32_t>(top + tileHeight, height); ++y)
                for (uint32_t x = left; x < std::min<uint32_t>(left + tileWidth, width); ++x)
                    for (int c = 0; c < 3; ++c)
                        mismatches += tile[((y - top) * tileWidth + (x - left)) * 3 + c] !=
                                      rgba[(static_cast<size_t>(y) * width + x) * 4 + c];
        }
    EXPECT_EQ(mismatches, 0);

    toff_t exifOffset = 0;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset));
    ASSERT_TRUE(TIFFReadEXIFDirectory(tif, exifOffset));
    EXPECT_EQ(asciiField(tif, EXIFTAG_DATETIMEORIGINAL), "2023:07:14 10:22:33");
    float exposure = 0;  // libtiff hands EXIF rationals back as float
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &exposure));
    EXPECT_NEAR(exposure, 0.004, 1e-6);
    ASSERT_TRUE(TIFFSetDirectory(tif, 0));
    toff_t gpsOffset = 0;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_GPSIFD, &gpsOffset));
    ASSERT_TRUE(TIFFReadGPSDirectory(tif, gpsOffset));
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
    EXPECT_EQ(altitudeRef, 1);
    EXPECT_DOUBLE_EQ(altitude, 12.25);
    TIFFClose(tif);

    // LibRaw recognises it as a linear DNG of the written size.
    LibRaw raw;
    ASSERT_EQ(raw.open_file(out.c_str()), LIBRAW_SUCCESS);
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
    ASSERT_FALSE(writeDNG(gradient(16, 16, 3), 16, 16, 3, exif, {.neutralIdentity = true, .finishedPicture = false}, out));
    TIFF* tif = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(asciiField(tif, TIFFTAG_UNIQUECAMERAMODEL), "Linear DNG");
    EXPECT_EQ(asciiField(tif, TIFFTAG_MAKE), "");
    toff_t offset = 0;
    EXPECT_FALSE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &offset));
    EXPECT_FALSE(TIFFGetField(tif, TIFFTAG_GPSIFD, &offset));
    TIFFClose(tif);

    // Without both coordinates there is no GPS directory; an invalid date is left out.
    exif = {};
    exif.gpsAltitude = 5;
    exif.dateTimeOriginal = "yesterday";
    ASSERT_FALSE(writeDNG(gradient(16, 16, 3), 16, 16, 3, exif, {}, out));
    tif = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_FALSE(TIFFGetField(tif, TIFFTAG_GPSIFD, &offset));
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &offset));
    ASSERT_TRUE(TIFFReadEXIFDirectory(tif, offset));
    EXPECT_EQ(asciiField(tif, EXIFTAG_DATETIMEORIGINAL), "");
    EXPECT_EQ(asciiField(tif, EXIFTAG_EXIFVERSION).substr(0, 4), "0231");
    TIFFClose(tif);
}

TEST(DNGWriter, RefusesBadBitmapsAndLeavesNoFile)
{
    ovelmere::testing::TempDir folder;
    const fs::path out = folder / "bad.dng";
    const std::vector<uint16_t> pixels = gradient(10, 10, 4);
    const int64_t exact = 9 * 80 + 10 * 4 * 2;
    struct Case {
        int64_t byteCount, width, height, rowBytes, samples;
        bool ok;
    };
    const Case cases[] = {
        {exact, 10, 10, 80, 4, true},        {exact - 1, 10, 10, 80, 4, false}, {exact, 10, 10, 79, 4, false},
        {exact, 10, 10, 80, 2, false},       {exact, 10, 10, 80, 5, false},     {exact, 0, 10, 80, 4, false},
        {exact, int64_t{1} << 32, 1, int64_t{1} << 40, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.byteCount) + " " + std::to_string(c.rowBytes) + " " + std::to_string(c.samples));
        fs::remove(out);
        const auto error = DNGWriter::writeLinearDNG(pixels.data(), c.byteCount, c.width, c.height, c.rowBytes,
                                                     c.samples, {}, {}, out);
        EXPECT_EQ(!error, c.ok);
        if (!c.ok) {
            EXPECT_EQ(error, "Invalid bitmap parameters for the DNG writer.");
            EXPECT_FALSE(fs::exists(out));
        }
    }
    const auto missing = DNGWriter::writeLinearDNG(pixels.data(), exact, 10, 10, 80, 4, {}, {}, folder / "no/such/x.dng");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->rfind("The DNG writer failed (SDK error 100008).", 0), 0u);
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
        EXPECT_EQ(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x), 1);
        EXPECT_EQ(TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y), 1);
        EXPECT_EQ(TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit), 1);
        TIFFClose(tif);
        EXPECT_NEAR(x, c.expected, 0.01);
        EXPECT_NEAR(y, c.expected, 0.01);
        EXPECT_EQ(unit, RESUNIT_INCH);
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
    EXPECT_NEAR(EditorDNGExport::exifDictionary(source).pixelsPerInch.value_or(0), 350, 0.01);
    EXPECT_NEAR(EditorDNGExport::printSizeOnly(source).pixelsPerInch.value_or(0), 350, 0.01);
    EXPECT_EQ(EditorDNGExport::exifDictionary(folder / "none.jpg").pixelsPerInch, std::nullopt);
    for (const bool neutral : {false, true}) {
        SCOPED_TRACE(neutral ? "neutral" : "with metadata");
        const fs::path out = folder / (neutral ? "neutral.dng" : "full.dng");
        EditorDNGExport::Request request{.image = image, .source = source, .destination = out,
                                         .neutralIdentity = neutral};
        ASSERT_TRUE(std::holds_alternative<fs::path>(EditorDNGExport::writeLinearDNG(request)));
        EXPECT_NEAR(platform::readPixelsPerInch(out).value_or(0), 350, 0.01);
    }
}

TEST(EditorDNGExport, SavesTheFinishedPictureOrRefusesUnusableSizes)
{
    ovelmere::testing::TempDir folder;
    platform::RasterImage image = platform::RasterImage::make(40, 30, platform::PixelType::uint8);
    const fs::path out = folder / "Edited.dng";
    std::ofstream(out) << "the earlier save";
    EditorDNGExport::Request request{.image = image, .source = folder / "none.jpg", .destination = out};
    // The user did not agree to replace: the earlier file stays.
    auto result = EditorDNGExport::writeLinearDNG(request);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    request.destinationExisted = true;
    result = EditorDNGExport::writeLinearDNG(request);
    ASSERT_TRUE(std::holds_alternative<fs::path>(result));
    TIFF* tif = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t width = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    EXPECT_EQ(width, 40u);
    TIFFClose(tif);

    request.image = platform::RasterImage{.width = 65500, .height = 1};
    result = EditorDNGExport::writeLinearDNG(request);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "The edited photo has unusable dimensions for a Linear DNG.");
}
