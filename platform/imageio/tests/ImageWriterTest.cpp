#include "platform/imageio/ImageWriter.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include <gtest/gtest.h>
#include <tiffio.h>

namespace ovelmere::platform {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
    fs::path path;
    TempFolder()
    {
        std::string name = (fs::temp_directory_path() / "imagewriter-XXXXXX").string();
        path = ::mkdtemp(name.data());
    }
    ~TempFolder() { fs::remove_all(path); }
};

std::vector<char> readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RasterImage grey(int width, int height)
{
    RasterImage image = RasterImage::make(width, height, PixelType::uint16);
    std::fill(image.bytes.begin(), image.bytes.end(), uint8_t{0x80});
    return image;
}

// A TIFF that states its resolution in pixels per centimetre, written without our writer.
void writeCentimetreTiff(const fs::path& file, float pixelsPerCentimetre)
{
    TIFF* tiff = TIFFOpen(file.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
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
    TIFFClose(tiff);
}

// The resolution a TIFF's own tags state, in pixels per inch.
double tiffTagPixelsPerInch(const fs::path& file)
{
    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    if (!tiff)
        return 0;
    float x = 0;
    uint16_t unit = 0;
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFClose(tiff);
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
    const Case sources[] = {{"EXIF in inches", jpegSource, 350}, {"TIFF in centimetres", tiffSource, 300}};
    for (const Case& c : sources) {
        ASSERT_TRUE(readPixelsPerInch(c.source).has_value()) << c.name;
        EXPECT_NEAR(*readPixelsPerInch(c.source), c.expected, 0.05) << c.name;
        for (const ImageFileFormat format : {ImageFileFormat::jpeg, ImageFileFormat::tiff}) {
            SCOPED_TRACE(std::string(c.name) + " to format " + std::to_string(static_cast<int>(format)));
            ImageWriteOptions options;
            options.format = format;
            options.metadata.source = c.source;
            const fs::path written = folder.path / "written";
            ASSERT_TRUE(writeImage(grey(8, 6), written, options).ok());
            if (format == ImageFileFormat::tiff) {
                EXPECT_NEAR(tiffTagPixelsPerInch(written), c.expected, 0.05);
            }
            // The EXIF of a JPEG, the main directory of a TIFF.
            EXPECT_NEAR(readPixelsPerInch(written).value_or(0), c.expected, 0.05);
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
    EXPECT_FALSE(readPixelsPerInch(folder.path / "missing.jpg").has_value());
}

TEST(ImageWriter, PixelsMadeAsTheyAreEncodedGiveTheSameFileAsTheWholeImage)
{
    TempFolder folder;
    // Odd sizes, detail in every channel, a source whose capture tags and resolution are copied.
    const fs::path source = folder.path / "source.tif";
    writeCentimetreTiff(source, 40);
    struct Case { int width; int height; ImageWriteOptions options; };
    const Case cases[] = {
        {301, 77, {.format = ImageFileFormat::jpeg, .quality = 100}},
        {64, 1031, {.format = ImageFileFormat::jpeg, .quality = 83, .metadata = {.source = source}}},
        {5, 3, {.format = ImageFileFormat::jpeg, .embedSrgbProfile = false, .orientation = 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        RasterImage image = RasterImage::make(c.width, c.height, PixelType::uint8);
        for (size_t i = 0; i < image.bytes.size(); ++i)
            image.bytes[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>((i * 2654435761U) >> 13);
        ASSERT_TRUE(writeImage(image, folder.path / "whole.jpg", c.options).ok());
        const PixelAreaSource source = [&image](int left, int top, int width, int height, uint8_t* out, size_t stride) {
            for (int y = 0; y < height; ++y)
                std::memcpy(out + static_cast<size_t>(y) * stride, image.pixel<uint8_t>(left, top + y), static_cast<size_t>(width) * 4);
        };
        const ImageWriteStatus made = writeImageFrom(c.width, c.height, source, folder.path / "made.jpg", c.options);
        ASSERT_TRUE(made.ok()) << made.error;
        EXPECT_EQ(readBytes(folder.path / "made.jpg"), readBytes(folder.path / "whole.jpg"));
    }
    const PixelAreaSource none = [](int, int, int, int, uint8_t*, size_t) {};
    EXPECT_FALSE(writeImageFrom(4, 4, none, folder.path / "refused.png", {.format = ImageFileFormat::png}).ok());
    EXPECT_FALSE(writeImageFrom(0, 4, none, folder.path / "empty.jpg", {}).ok());
    EXPECT_FALSE(fs::exists(folder.path / "refused.png"));
}

}  // namespace
}  // namespace ovelmere::platform
