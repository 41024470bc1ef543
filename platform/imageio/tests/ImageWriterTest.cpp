#include "platform/imageio/ImageWriter.h"

#include <cmath>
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

}  // namespace
}  // namespace ovelmere::platform
