/*
 * Writes small generated images through writeImage, writeImageFrom and encodeJpegFrom and checks
 * the files by reading them back with libtiff, Exiv2 and the readBack helper. Resolution, text
 * tags, pixels, metadata and colour profile are compared either with fixed expected values or with
 * a second file made by another route from the same pixels. The tests share no files: a TempFolder
 * declared first in each one holds its sources and results and removes them at the end. Source
 * files must be complete on disk before an ImageWriteOptions names them as metadata source.
 */
#include "platform/imageio/ImageWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <tiffio.h>

#include "platform/imageio/JpegStripEncoder.h"
#include "platform/imageio/testing/ImageReadBack.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"

namespace ovelmere::platform {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
    fs::path path;
    TempFolder()
    {
        // mkdtemp replaces the six X's in place, so it needs a writable buffer rather than a
        // literal. It also creates the directory, which is why no separate create step follows.
        std::string name = (fs::temp_directory_path() / "imagewriter-XXXXXX").string();
        path = ::mkdtemp(name.data());
    }
    ~TempFolder() { fs::remove_all(path); }
};

std::vector<uint8_t> fileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // The stream buffer iterators take raw bytes and skip no whitespace. A file that cannot be
    // opened gives an empty vector, not an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RasterImage grey(int width, int height)
{
    RasterImage image = RasterImage::make(width, height, PixelType::uint16);
    // Both bytes of a 16-bit sample become 0x80, so the sample is 0x8080 (32896) whatever the byte
    // order. The fill covers the whole buffer, the alpha samples included.
    std::fill(image.bytes.begin(), image.bytes.end(), uint8_t{0x80});
    return image;
}

// A TIFF that states its resolution in pixels per centimetre, written without our writer.
void writeCentimetreTiff(const fs::path& file, float pixelsPerCentimetre)
{
    TIFF* tiff = TIFFOpen(file.c_str(), "w");
    // A fatal assertion returns only from this helper, which must therefore return void. The
    // calling test carries on and would fail later on the absent file.
    ASSERT_NE(tiff, nullptr);
    // The layout tags have to be set before the first scanline is written. Four pixels of one
    // 8-bit sample make a scanline of 4 bytes, the size of the row array below.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, pixelsPerCentimetre);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, pixelsPerCentimetre);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    uint8_t row[4] = {10, 20, 30, 40};
    for (uint32_t y = 0; y < 2; ++y)
        TIFFWriteScanline(tiff, row, y, 0);
    // Closing writes the TIFF directory, so the file can be read only after this call.
    TIFFClose(tiff);
}

// The resolution a TIFF's own tags state, in pixels per inch.
double tiffTagPixelsPerInch(const fs::path& file)
{
    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    // Zero stands for a file that does not open as well as for a missing resolution, so a
    // comparison with a real resolution fails in both cases.
    if (!tiff)
        return 0;
    float x = 0;
    uint16_t unit = 0;
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x);
    // The defaulted getter answers inches when the file has no unit tag, as the TIFF standard lays
    // down. The plain getter would leave unit at 0 and hide a valid resolution.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFClose(tiff);
    // For example, 118.11 pixels per centimetre give 118.11 * 2.54 = 299.9994 pixels per inch.
    return unit == RESUNIT_INCH ? x : unit == RESUNIT_CENTIMETER ? x * 2.54 : 0;
}

TEST(ImageWriter, AWrittenFileKeepsTheResolutionOfItsSourceInEveryFormat)
{
    TempFolder folder;
    const fs::path jpegSource = folder.path / "source.jpg";
    ImageWriteOptions sourceOptions;
    sourceOptions.pixelsPerInch = 350;
    ASSERT_TRUE(writeImage(grey(8, 6), jpegSource, sourceOptions).ok());
    const fs::path tiffSource = folder.path / "source.tif";
    writeCentimetreTiff(tiffSource, 118.11f);

    struct Case {
        const char* name;
        fs::path source;
        double expected;
    };
    // The TIFF's 118.11 per centimetre is 299.9994 per inch, well within the tolerance of 0.05. A
    // resolution rounded to 118 per centimetre on the way would give 299.72 and fail.
    const Case sources[] = {{"EXIF in inches", jpegSource, 350}, {"TIFF in centimetres", tiffSource, 300}};
    for (const Case& c : sources) {
        // The optional is dereferenced on the next line, so an empty one must end the test here.
        ASSERT_TRUE(readPixelsPerInch(c.source).has_value()) << c.name;
        EXPECT_NEAR(*readPixelsPerInch(c.source), c.expected, 0.05) << c.name;
        for (const ImageFileFormat format : {ImageFileFormat::jpeg, ImageFileFormat::tiff}) {
            SCOPED_TRACE(std::string(c.name) + " to format " + std::to_string(static_cast<int>(format)));
            ImageWriteOptions options;
            options.format = format;
            // No pixelsPerInch is set, so the source file is the only place the expected
            // resolution can come from.
            options.metadata.source = c.source;
            // The name has no extension, so the format can only come from options.format.
            const fs::path written = folder.path / "written";
            ASSERT_TRUE(writeImage(grey(8, 6), written, options).ok());
            if (format == ImageFileFormat::tiff) {
                EXPECT_NEAR(tiffTagPixelsPerInch(written), c.expected, 0.05);
            }
            // The EXIF of a JPEG, the main directory of a TIFF.
            EXPECT_NEAR(readPixelsPerInch(written).value_or(0), c.expected, 0.05);
            // Both formats use the same name. Removing the file keeps a later pass from reading
            // this result if its own write produced nothing.
            fs::remove(written);
        }
    }
}

TEST(ImageWriter, AGivenResolutionWinsAndWithoutAnyTheFileSays72)
{
    TempFolder folder;
    struct Case {
        const char* name;
        std::optional<double> given;
        double expected;
    };
    // Neither case names a metadata source, so the result depends on the given value alone or,
    // without one, on the fallback of 72.
    const Case cases[] = {{"given", 240.0, 240}, {"none known", std::nullopt, 72}};
    for (const Case& c : cases) {
        for (const ImageFileFormat format : {ImageFileFormat::jpeg, ImageFileFormat::tiff}) {
            SCOPED_TRACE(std::string(c.name) + " to format " + std::to_string(static_cast<int>(format)));
            ImageWriteOptions options;
            options.format = format;
            options.pixelsPerInch = c.given;
            const fs::path written = folder.path / "written";
            ASSERT_TRUE(writeImage(grey(8, 6), written, options).ok());
            if (format == ImageFileFormat::tiff) {
                EXPECT_NEAR(tiffTagPixelsPerInch(written), c.expected, 0.05);
            }
            EXPECT_NEAR(readPixelsPerInch(written).value_or(0), c.expected, 0.05);
            fs::remove(written);
        }
    }
    // A file that is not there must give an empty optional, not the fallback of 72.
    EXPECT_FALSE(readPixelsPerInch(folder.path / "missing.jpg").has_value());
}

// What libtiff warns about while it reads a TIFF's main and EXIF directories.
std::vector<std::string> tiffReadWarnings(const fs::path& file)
{
    // libtiff takes a plain function pointer, so the handler lambda cannot capture anything. A
    // static list can be reached without a capture, but it outlives the call and has to be cleared
    // each time.
    static std::vector<std::string> warnings;
    warnings.clear();
    const TIFFErrorHandler previous = TIFFSetWarningHandler([](const char* module, const char* format, va_list args) {
        char text[512];
        // vsnprintf cuts a longer message to 511 characters and still ends it with a NUL.
        std::vsnprintf(text, sizeof text, format, args);
        warnings.push_back(std::string(module ? module : "") + ": " + text);
    });
    if (TIFF* tiff = TIFFOpen(file.c_str(), "r")) {
        toff_t exifOffset = 0;
        // Reading the EXIF directory makes it the handle's current one, so it comes last. A file
        // without the EXIF tag skips this step and is checked for its main directory only.
        if (TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exifOffset))
            TIFFReadEXIFDirectory(tiff, exifOffset);
        TIFFClose(tiff);
    } else {
        // An unreadable file must not look like one without warnings, so it adds an entry of its
        // own.
        warnings.push_back("the file could not be opened");
    }
    // The warning handler is global to libtiff. Without this, reads outside this function would
    // still add to the list.
    TIFFSetWarningHandler(previous);
    return warnings;
}

TEST(ImageWriter, CarriedTextTagsHoldTheirTextAndOneNulWithoutTheSourcesPadding)
{
    TempFolder folder;
    // A camera JPEG whose text fields are padded to a fixed size with NULs, as cameras write them.
    const fs::path camera = folder.path / "camera.jpg";
    testing::writeJpegFixture(camera, 8, 6, nullptr);
    // The size must be at least the text's length, as the unsigned subtraction would wrap
    // otherwise. "QX-7" padded to 32 becomes 4 characters and 28 NULs.
    const auto padded = [](std::string text, size_t size) { return text + std::string(size - text.size(), '\0'); };
    // The stored value is a std::string because it holds NULs, which a C string would end at. The
    // expected text has none and can be a plain pointer.
    struct Tag { const char* key; std::string stored; const char* text; };
    const Tag tags[] = {
        {"Exif.Image.ImageDescription", padded("Harbour at dawn", 32), "Harbour at dawn"},
        {"Exif.Image.Model", padded("QX-7", 32), "QX-7"},
        {"Exif.Image.Software", padded("Ver.1.00 ", 12), "Ver.1.00 "},
        {"Exif.Image.Artist", padded("Ada Field", 32), "Ada Field"},
        {"Exif.Image.DateTime", "2024:05:06 07:08:09", "2024:05:06 07:08:09"},
        {"Exif.Photo.LensModel", padded("QX 50mm F1.8", 24), "QX 50mm F1.8"},
        {"Exif.GPSInfo.GPSLatitudeRef", "N", "N"},
        {"Exif.Image.Copyright", std::string(16, '\0'), ""},  // a field left blank
    };
    {
        auto image = Exiv2::ImageFactory::open(camera.string());
        // Reading first keeps the metadata already in the file, since the whole EXIF set is taken,
        // extended and put back. Nothing reaches the disk before writeMetadata.
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        for (const Tag& tag : tags)
            exif[tag.key] = tag.stored;
        image->setExifData(exif);
        image->writeMetadata();
    }

    for (const ImageFileFormat format : {ImageFileFormat::tiff, ImageFileFormat::jpeg}) {
        SCOPED_TRACE("format " + std::to_string(static_cast<int>(format)));
        const fs::path written = folder.path / (format == ImageFileFormat::tiff ? "written.tif" : "written.jpg");
        ASSERT_TRUE(writeImage(grey(8, 6), written, {.format = format, .metadata = {.source = camera}}).ok());
        auto image = Exiv2::ImageFactory::open(written.string());
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        for (const Tag& tag : tags) {
            SCOPED_TRACE(tag.key);
            const auto found = exif.findKey(Exiv2::ExifKey(tag.key));
            ASSERT_NE(found, exif.end());
            EXPECT_EQ(found->toString(), tag.text);
            // The count includes the closing NUL: "QX-7" was stored in 32 bytes and must come back
            // with 5, and the blank field with 1. The trailing space of "Ver.1.00 " is text, not
            // padding, so its count is 10.
            EXPECT_EQ(found->count(), std::strlen(tag.text) + 1);  // the bytes the field states
        }
    }
    const fs::path tiff = folder.path / "written.tif";
    // Comparing with an empty list, rather than asking whether it is empty, prints the warnings
    // themselves when the test fails.
    EXPECT_EQ(tiffReadWarnings(tiff), std::vector<std::string>{});
    TIFF* read = TIFFOpen(tiff.c_str(), "r");
    ASSERT_NE(read, nullptr);
    uint16_t bitsPerSample = 0;
    const char* software = nullptr;
    TIFFGetField(read, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetField(read, TIFFTAG_SOFTWARE, &software);
    // The pixels written are 16-bit while the tag source is a JPEG, so this shows that the tags
    // describing the pixel layout were not taken from the source.
    EXPECT_EQ(bitsPerSample, 16);
    // The string belongs to the TIFF handle, so it has to be compared before TIFFClose.
    EXPECT_STREQ(software, "Ver.1.00 ");
    TIFFClose(read);
}

bool hasRestartInterval(const fs::path& file)
{
    const std::vector<uint8_t> bytes = testing::readFixtureBytes(file);
    const std::optional<JpegHead> head = readJpegHead(bytes);
    // 0xff 0xdd is the JPEG marker that defines a restart interval. A file whose head cannot be
    // read answers false, the same as one without the marker.
    const uint8_t interval[] = {0xff, 0xdd};
    return head && std::search(head->frame.begin(), head->frame.end(), std::begin(interval), std::end(interval)) != head->frame.end();
}

TEST(ImageWriter, PixelsMadeAsTheyAreEncodedReadBackAsTheWholeImageDoes)
{
    TempFolder folder;
    // Detail in every channel; a source whose capture tags and resolution are copied.
    const fs::path source = folder.path / "source.tif";
    writeCentimetreTiff(source, 40);
    // A camera JPEG with a make, a capture date, GPS and IPTC.
    const fs::path camera = folder.path / "camera.jpg";
    const testing::FixtureTags tags;
    testing::writeJpegFixture(camera, 40, 20, &tags);
    struct Case { const char* name; int width; int height; bool strips; ImageWriteOptions options; };
    // The widest case has 65500 / 8, rounded up to 8188, MCUs in a row. Eight rows are 65504 and
    // fit the 16-bit restart interval, while nine would be 73692. Its 264 pixel rows are 33 MCU
    // rows, so it takes at least five strips.
    const Case cases[] = {
        // 4:4:4; the last strip of 7 rows, not a whole MCU.
        {"full chroma", 301, 1031, true, {.format = ImageFileFormat::jpeg, .quality = 100}},
        // 4:2:0 with copied metadata; a height of 777 leaves a last MCU row of 9.
        {"halved chroma, metadata", 1001, 777, true, {.format = ImageFileFormat::jpeg, .quality = 83, .metadata = {.source = source}}},
        {"camera metadata", 640, 480, true, {.format = ImageFileFormat::jpeg, .quality = 100, .metadata = {.source = camera}}},
        {"one strip, no metadata", 5, 3, false, {.format = ImageFileFormat::jpeg, .embedSrgbProfile = false, .orientation = 0}},
        // 8,188 MCUs a row: a strip can hold no more than 8 rows of them within the restart interval.
        {"widest", 65500, 264, true, {.format = ImageFileFormat::jpeg, .quality = 100, .workerThreads = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterImage image = RasterImage::make(c.width, c.height, PixelType::uint8);
        // Alpha is opaque and the other bytes are bits 13 to 20 of a product, which gives
        // repeatable noise without a random generator. For i = 1, 2654435761 >> 13 is 324027,
        // whose low byte is 187.
        for (size_t i = 0; i < image.bytes.size(); ++i)
            image.bytes[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>((i * 2654435761U) >> 13);
        ASSERT_TRUE(writeImage(image, folder.path / "whole.jpg", c.options).ok());
        // The area is copied row by row because the stride belongs to the receiver's buffer and
        // need not equal width * 4. The lambda refers to image, which must live through both calls
        // that use it.
        const PixelAreaSource source = [&image](int left, int top, int width, int height, uint8_t* out, size_t stride) {
            for (int y = 0; y < height; ++y)
                std::memcpy(out + static_cast<size_t>(y) * stride, image.pixel<uint8_t>(left, top + y), static_cast<size_t>(width) * 4);
        };
        const ImageWriteStatus made = writeImageFrom(c.width, c.height, source, folder.path / "made.jpg", c.options);
        ASSERT_TRUE(made.ok()) << made.error;
        // The restart interval tells which route was taken. Without this check a file encoded in
        // one piece would pass the comparisons below and leave the joining of strips untested.
        EXPECT_EQ(hasRestartInterval(folder.path / "made.jpg"), c.strips);
        const testing::ImageReadBack whole = testing::readBack(folder.path / "whole.jpg");
        const testing::ImageReadBack strips = testing::readBack(folder.path / "made.jpg");
        // Two failed reads could compare equal to each other, so the width is first tied to the
        // known size.
        ASSERT_EQ(whole.width, c.width);
        EXPECT_EQ(strips.width, whole.width);
        EXPECT_EQ(strips.height, whole.height);
        // Comparing inside EXPECT_TRUE keeps a failure from printing two whole pixel buffers.
        EXPECT_TRUE(strips.pixels == whole.pixels);
        EXPECT_EQ(strips.metadata, whole.metadata);
        EXPECT_TRUE(strips.iccProfile == whole.iccProfile);
        EXPECT_EQ(whole.iccProfile.empty(), !c.options.embedSrgbProfile);

        // Encoded into memory: the bytes of the file.
        std::vector<uint8_t> inMemory;
        // There are two levels of answer here: an empty optional means the request was not taken
        // on, while a status inside it tells how the encoding went.
        const std::optional<ImageWriteStatus> encoded = encodeJpegFrom(c.width, c.height, source, c.options, inMemory);
        ASSERT_TRUE(encoded && encoded->ok());
        EXPECT_TRUE(inMemory == fileBytes(folder.path / "made.jpg"));
    }
    const PixelAreaSource none = [](int, int, int, int, uint8_t*, size_t) {};
    bool asked = false;
    // This source records that it was called. The two refusals below must come before any pixels
    // are requested, since producing them may be costly.
    const PixelAreaSource noted = [&asked](int, int, int, int, uint8_t*, size_t) { asked = true; };
    std::vector<uint8_t> notMade;
    EXPECT_FALSE(encodeJpegFrom(4, 4, noted, {.format = ImageFileFormat::heif}, notMade));
    EXPECT_FALSE(encodeJpegFrom(0, 4, noted, {}, notMade));
    EXPECT_FALSE(asked);
    EXPECT_FALSE(writeImageFrom(4, 4, none, folder.path / "refused.png", {.format = ImageFileFormat::png}).ok());
    EXPECT_FALSE(writeImageFrom(0, 4, none, folder.path / "empty.jpg", {}).ok());
    // A refusal must not leave even an empty file behind.
    EXPECT_FALSE(fs::exists(folder.path / "refused.png"));
}

TEST(ImageWriter, PngLevelAndRowFilterChangeOnlyTheFileNotItsPixels)
{
    TempFolder folder;
    struct Case { const char* name; PixelType type; bool translucent; };
    for (const Case c : {Case{"8-bit", PixelType::uint8, false}, Case{"8-bit translucent", PixelType::uint8, true},
                         Case{"16-bit", PixelType::uint16, false}}) {
        SCOPED_TRACE(c.name);
        RasterImage image = RasterImage::make(97, 61, c.type);
        const size_t pixelBytes = image.bytesPerPixel();
        for (size_t i = 0; i < image.bytes.size(); ++i) {
            // Alpha is the last quarter of a pixel. With 4 bytes per pixel that is byte 3, and
            // with 8 bytes it is bytes 6 and 7, both set to 0xff for an opaque 16-bit sample.
            const bool alpha = i % pixelBytes >= pixelBytes / 4 * 3;
            // Smooth rows with speckles: what the row filter is for, and detail it must keep.
            image.bytes[i] = alpha ? (c.translucent && (i / pixelBytes) % 5 == 0 ? 0x40 : 0xff)
                                   : static_cast<uint8_t>(i / pixelBytes % 97 + ((i * 2654435761U) >> 29));
        }
        const ImageWriteOptions plain{.format = ImageFileFormat::png, .orientation = 0};
        ImageWriteOptions filtered = plain;
        filtered.pngCompression = 2;
        filtered.pngUpFilter = true;
        ASSERT_TRUE(writeImage(image, folder.path / "plain.png", plain).ok());
        ASSERT_TRUE(writeImage(image, folder.path / "filtered.png", filtered).ok());
        // The files must differ, or the level and filter had no effect and the equal pixels below
        // would prove nothing.
        EXPECT_FALSE(fileBytes(folder.path / "plain.png") == fileBytes(folder.path / "filtered.png"));
        const testing::ImageReadBack a = testing::readBack(folder.path / "plain.png");
        const testing::ImageReadBack b = testing::readBack(folder.path / "filtered.png");
        // An image whose alpha is opaque throughout is written with three bands. One translucent
        // pixel is reason to keep the fourth, and here pixels 0, 5, 10 and so on are translucent.
        EXPECT_EQ(a.bands, c.translucent ? 4 : 3);
        EXPECT_EQ(b.bands, a.bands);
        EXPECT_TRUE(a.pixels == b.pixels);
        EXPECT_EQ(a.metadata, b.metadata);
    }
}

}  // namespace
}  // namespace ovelmere::platform
