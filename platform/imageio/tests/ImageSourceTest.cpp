/*
 * Checks image decoding, colour conversion, writing, resizing and RAW reading by producing files
 * in a temporary directory and reading them back. Many tests paint a picture with halves, save it
 * through writeOrFail, decode it and probe pixels with isRedish and isBlueish, which shows size,
 * orientation and channel order together. Others compare samples with values worked out here,
 * exactly where the path is lossless and within a tolerance where it is not. Colour profiles are
 * built on the spot, and files cut short drive the failure paths.
 */
#include "platform/imageio/ImageSource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <vips/vips8>
#include <lcms2.h>
#include <tiffio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/imageio/ColorManagement.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/RawDecoder.h"
#include "platform/imageio/testing/IccProfiles.h"
#include "platform/imageio/testing/LinearDngFixture.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::platform {
namespace {

using testing::TempDir;

// Left half red, right half blue: an orientation shows where the halves end up.
RasterImage halves(int width, int height, PixelType type = PixelType::uint8)
{
    // Painted in 8 bits whatever type is asked, then converted at the end. The encoding stays
    // sRGB, so that step changes the sample type and not the colours.
    RasterImage image = RasterImage::make(width, height, PixelType::uint8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.pixel<uint8_t>(x, y);
            // Integer division gives an odd column to the blue side: at width 37, columns 0 to 17
            // are red and 18 to 36 blue.
            const bool left = x < width / 2;
            p[0] = left ? 255 : 0;
            p[2] = left ? 0 : 255;
            p[3] = 255;
        }
    }
    return convertPixels(image, type, ColorEncoding::srgb);
}

// Converts the whole picture to 8-bit sRGB to look at one pixel, so a picture of any sample type
// can be probed. The wide thresholds leave room for lossy formats and resampling.
bool isRedish(const RasterImage& image, int x, int y)
{
    const RasterImage rgba8 = convertPixels(image, PixelType::uint8, ColorEncoding::srgb);
    const uint8_t* p = rgba8.pixel<uint8_t>(x, y);
    return p[0] > 200 && p[2] < 60;
}

// Not the negation of isRedish: a blended pixel at the seam can fail both, so tests probe well
// away from the middle.
bool isBlueish(const RasterImage& image, int x, int y)
{
    const RasterImage rgba8 = convertPixels(image, PixelType::uint8, ColorEncoding::srgb);
    const uint8_t* p = rgba8.pixel<uint8_t>(x, y);
    return p[2] > 200 && p[0] < 60;
}

// Returns void because ASSERT_TRUE needs that. A failed write ends this helper only, and the test
// goes on to the decode, which then reports its own failure.
void writeOrFail(const RasterImage& image, const std::filesystem::path& file, ImageWriteOptions options)
{
    const ImageWriteStatus status = writeImage(image, file, options);
    ASSERT_TRUE(status.ok()) << status.error;
}

// A file that cannot be opened reads as an empty vector, not as an error.
std::vector<uint8_t> readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// libvips moves the environment while it starts; it must have started as the program loaded,
// before any thread could be reading the environment. Nothing in this test touches an image.
TEST(VipsRuntime, HasStartedBeforeAnyImageIsTouched)
{
    // This is the program name libvips holds once it has been started, so finding the expected
    // name shows that start-up has already run.
    const char* name = vips_get_prgname();
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "ovelmere");
}

TEST(DecodeImage, RoundTripsEveryWrittenFormatAtItsSize)
{
    TempDir dir;
    struct Case { const char* name; ImageFileFormat format; PixelType type; const char* reader; };
    // libvips accepts options in brackets at the end of a file name, as in a.jpg[Q=5]. The last
    // three names contain brackets that must be taken literally. scan[1] also lacks an extension,
    // so its format has to be found from the content.
    const Case cases[] = {
        {"a.jpg", ImageFileFormat::jpeg, PixelType::uint8, "jpeg"},
        {"a.png", ImageFileFormat::png, PixelType::uint8, "png"},
        {"a16.png", ImageFileFormat::png, PixelType::uint16, "png"},
        {"a.tif", ImageFileFormat::tiff, PixelType::uint8, "tiff"},
        {"a16.tif", ImageFileFormat::tiff, PixelType::uint16, "tiff"},
        {"a.heic", ImageFileFormat::heif, PixelType::uint8, "heif"},
        {"Trip [day 1].jpg", ImageFileFormat::jpeg, PixelType::uint8, "jpeg"},
        {"b[Q=5].png", ImageFileFormat::png, PixelType::uint8, "png"},
        {"scan[1]", ImageFileFormat::jpeg, PixelType::uint8, "jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeOrFail(halves(64, 48, c.type), dir / c.name, {.format = c.format});
        const ImageInfoResult info = readImageInfo(dir / c.name);
        ASSERT_TRUE(info.info) << info.error;
        EXPECT_EQ(info.info->format, c.reader);
        // Read from the header before any decode: a 16-bit file must report 16 here, or the depth
        // was lost in writing.
        EXPECT_EQ(info.info->bitsPerSample, c.type == PixelType::uint16 ? 16 : 8);

        const DecodeResult decoded = decodeImage(dir / c.name, {.pixelType = c.type});
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_EQ(decoded.image->width, 64);
        EXPECT_EQ(decoded.image->height, 48);
        EXPECT_EQ(decoded.image->pixelType, c.type);
        // The seam is at x = 32. Columns 4 and 60 are far enough from it that the colour bleeding
        // of JPEG and HEIF does not reach them.
        EXPECT_TRUE(isRedish(*decoded.image, 4, 24));
        EXPECT_TRUE(isBlueish(*decoded.image, 60, 24));
    }
}

TEST(DecodeImage, SixteenBitTiffKeepsItsPrecision)
{
    TempDir dir;
    RasterImage image = RasterImage::make(4, 1, PixelType::uint16);
    // 257 is 8-bit level 1 widened and would survive a detour through 8 bits. 1000 / 257 is about
    // 3.9, so 1000 would come back as 771 or 1028.
    const uint16_t levels[4] = {0, 257, 1000, 65535};  // 1000 lies between two 8-bit steps
    for (int x = 0; x < 4; ++x) {
        uint16_t* p = image.pixel<uint16_t>(x, 0);
        p[0] = p[1] = p[2] = levels[x];
        p[3] = 65535;
    }
    // Without an embedded profile no colour transform runs on the way back, which is what allows
    // an exact comparison.
    writeOrFail(image, dir / "ramp.tif", {.format = ImageFileFormat::tiff, .embedSrgbProfile = false});
    const DecodeResult decoded = decodeImage(dir / "ramp.tif", {.pixelType = PixelType::uint16});
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(decoded.image->pixel<uint16_t>(x, 0)[1], levels[x]) << "x " << x;
}

TEST(DecodeImage, TurnsAnExifRotatedJpegUpright)
{
    TempDir dir;
    // Stored 40 × 20 with orientation 6: the stored left edge is the upright top.
    writeOrFail(halves(40, 20), dir / "rotated.jpg", {.format = ImageFileFormat::jpeg, .orientation = 6});
    // The information describes the file as stored and keeps the orientation tag; only
    // uprightWidth takes the turn into account, giving the stored height of 20.
    const ImageInfoResult info = readImageInfo(dir / "rotated.jpg");
    ASSERT_TRUE(info.info) << info.error;
    EXPECT_EQ(info.info->orientation, 6);
    EXPECT_EQ(info.info->uprightWidth(), 20);

    const DecodeResult upright = decodeImage(dir / "rotated.jpg");
    ASSERT_TRUE(upright.ok()) << upright.error;
    EXPECT_EQ(upright.image->width, 20);
    EXPECT_EQ(upright.image->height, 40);
    EXPECT_TRUE(isRedish(*upright.image, 10, 3));
    EXPECT_TRUE(isBlueish(*upright.image, 10, 36));

    // The limit applies to the upright picture: its long edge of 40 becomes 20, so 20 × 40 shrinks
    // to 10 × 20.
    const DecodeResult shrunk = decodeImage(dir / "rotated.jpg", {.maxPixelSize = 20});
    ASSERT_TRUE(shrunk.ok()) << shrunk.error;
    EXPECT_EQ(shrunk.image->width, 10);
    EXPECT_EQ(shrunk.image->height, 20);
    EXPECT_TRUE(isRedish(*shrunk.image, 5, 2));

    // With the orientation ignored the stored layout comes back: 40 wide, with red on the left
    // instead of at the top.
    const DecodeResult stored = decodeImage(dir / "rotated.jpg", {.applyOrientation = false});
    ASSERT_TRUE(stored.ok()) << stored.error;
    EXPECT_EQ(stored.image->width, 40);
    EXPECT_TRUE(isRedish(*stored.image, 3, 10));
}

TEST(DecodeImage, ShrinksOnLoadToTheAskedLongEdgeAndNeverEnlarges)
{
    TempDir dir;
    writeOrFail(halves(400, 300), dir / "big.jpg", {.format = ImageFileFormat::jpeg});
    writeOrFail(halves(300, 400), dir / "tall.png", {.format = ImageFileFormat::png});
    writeOrFail(halves(400, 300, PixelType::uint16), dir / "big16.tif", {.format = ImageFileFormat::tiff});
    struct Case { const char* name; int maxPixelSize; int width; int height; };
    // The limit bounds whichever side is longer and the other follows in proportion: 300 × 400
    // limited to 200 gives 150 × 200. A limit of 1000 on a 400 × 300 picture leaves it as it is.
    const Case cases[] = {
        {"big.jpg", 100, 100, 75}, {"big.jpg", 1000, 400, 300}, {"tall.png", 200, 150, 200}, {"big16.tif", 40, 40, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " to " + std::to_string(c.maxPixelSize));
        const DecodeResult decoded = decodeImage(dir / c.name, {.maxPixelSize = c.maxPixelSize});
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_EQ(decoded.image->width, c.width);
        EXPECT_EQ(decoded.image->height, c.height);
        // Column 2 is inside the red half even at the smallest result, where the seam is at 20.
        EXPECT_TRUE(isRedish(*decoded.image, 2, decoded.image->height / 2));
    }
}

TEST(DecodeImage, ShrinkOnLoadOnlyStopsAtTheLargestJpegFactorThatKeepsTheLongEdge)
{
    struct Factor { int longEdge; int maxPixelSize; int factor; };
    // The factor is the largest of 1, 2, 4 and 8 that leaves the long edge at or above the limit.
    // 6000 / 4 = 1500 meets 1500 but not 1501, which drops to 2. A shrunk edge is rounded up: 601
    // / 2 counts as 301, so 301 still gets 2 and 302 gets 1.
    const Factor factors[] = {
        {6000, 2048, 2}, {6000, 1500, 4}, {6000, 1501, 2}, {6000, 750, 8}, {6000, 10, 8}, {6000, 6000, 1}, {601, 301, 2}, {601, 302, 1},
    };
    for (const Factor& f : factors) {
        SCOPED_TRACE(std::to_string(f.longEdge) + " for " + std::to_string(f.maxPixelSize));
        EXPECT_EQ(jpegShrinkFactor(f.longEdge, f.maxPixelSize), f.factor);
    }

    TempDir dir;
    // Stored 400 × 200 with orientation 6: upright it is 200 × 400, its stored left half on top.
    writeOrFail(halves(400, 200), dir / "rotated.jpg", {.format = ImageFileFormat::jpeg, .orientation = 6});
    writeOrFail(halves(400, 200), dir / "wide.jpg", {.format = ImageFileFormat::jpeg});
    writeOrFail(halves(400, 200), dir / "wide.png", {.format = ImageFileFormat::png});
    struct Case { const char* name; int maxPixelSize; int width; int height; };
    // In this mode the result may stay larger than the limit. For 60, 400 / 4 = 100 is enough
    // while 400 / 8 = 50 is too small, so wide.jpg comes out 100 wide. A limit of 0 means no
    // shrinking, and PNG has no such factors, so wide.png keeps its full size.
    const Case cases[] = {
        {"rotated.jpg", 100, 50, 100}, {"rotated.jpg", 101, 100, 200}, {"rotated.jpg", 0, 200, 400},
        {"wide.jpg", 60, 100, 50}, {"wide.jpg", 400, 400, 200}, {"wide.png", 60, 400, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " to " + std::to_string(c.maxPixelSize));
        const DecodeResult decoded = decodeImage(dir / c.name, {.maxPixelSize = c.maxPixelSize, .shrinkOnLoadOnly = true});
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_EQ(decoded.image->width, c.width);
        EXPECT_EQ(decoded.image->height, c.height);
        // Among these cases only the rotated file comes out taller than wide. Its red half is on
        // top, so the probes move along y instead of x.
        const bool turned = c.width < c.height;
        EXPECT_TRUE(isRedish(*decoded.image, turned ? c.width / 2 : 2, turned ? 2 : c.height / 2));
        EXPECT_TRUE(isBlueish(*decoded.image, turned ? c.width / 2 : c.width - 3, turned ? c.height - 3 : c.height / 2));
    }
}

// Declared ahead of its definition further down because the next test needs it.
std::vector<uint8_t> linearSrgbProfileBytes();

TEST(DecodeImage, IntegersAsDecodedKeepTheirDepthUnlessAProfileIsApplied)
{
    TempDir dir;
    writeOrFail(halves(64, 32), dir / "plain.png", {.format = ImageFileFormat::png, .embedSrgbProfile = false});
    writeOrFail(halves(64, 32, PixelType::uint16), dir / "deep.tif", {.format = ImageFileFormat::tiff, .embedSrgbProfile = false});
    writeOrFail(halves(64, 32), dir / "linear.png", {.format = ImageFileFormat::png, .iccProfile = linearSrgbProfileBytes()});
    // Asks for linear floats, but integersAsDecoded lets a file without a profile keep its own
    // depth and sRGB encoding. Callers using it must look at the pixelType and encoding of the
    // result rather than assume what they asked for.
    const DecodeOptions options{.pixelType = PixelType::float32, .encoding = ColorEncoding::linearSrgb, .integersAsDecoded = true};

    const DecodeResult plain = decodeImage(dir / "plain.png", options);
    ASSERT_TRUE(plain.ok()) << plain.error;
    EXPECT_EQ(plain.image->pixelType, PixelType::uint8);
    EXPECT_EQ(plain.image->encoding, ColorEncoding::srgb);
    EXPECT_EQ(plain.image->pixel<uint8_t>(2, 2)[0], 255);

    // The 16-bit file stays 16-bit; the option keeps the stored depth and does not settle on 8
    // bits.
    const DecodeResult deep = decodeImage(dir / "deep.tif", options);
    ASSERT_TRUE(deep.ok()) << deep.error;
    EXPECT_EQ(deep.image->pixelType, PixelType::uint16);

    // Applying a profile needs a real colour conversion, so here the requested float type and
    // linear encoding take effect after all.
    const DecodeResult profiled = decodeImage(dir / "linear.png", options);
    ASSERT_TRUE(profiled.ok()) << profiled.error;
    EXPECT_EQ(profiled.image->pixelType, PixelType::float32);
    EXPECT_EQ(profiled.image->encoding, ColorEncoding::linearSrgb);
}

TEST(DecodeImage, GreyImagesComeOutAsFourChannelsOfTheirGrey)
{
    // A black-and-white scan is one band (two with alpha); every decode hands out RGBA.
    TempDir dir;
    // Adding a constant makes libvips work in float, so each save casts back to 8 bits first.
    const vips::VImage grey = vips::VImage::black(16, 12) + 90;
    grey.cast(VIPS_FORMAT_UCHAR).jpegsave((dir / "grey.jpg").c_str());
    // The interpretation marks the two bands as grey plus alpha.
    grey.cast(VIPS_FORMAT_UCHAR).bandjoin(200).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W))
        .pngsave((dir / "grey-alpha.png").c_str());
    struct Case { const char* name; int maxPixelSize; uint8_t alpha; };
    // The limit of 800 is far above the 16-pixel edge, so a decode with a limit set must give the
    // same pixels as one without.
    for (const Case& c : {Case{"grey.jpg", 0, 255}, Case{"grey.jpg", 800, 255}, Case{"grey-alpha.png", 0, 200}}) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.maxPixelSize));
        const DecodeResult decoded = decodeImage(dir / c.name, {.maxPixelSize = c.maxPixelSize});
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        const RasterImage& image = *decoded.image;
        // Guards the pixel reads below: a one-band or two-band buffer passed on as RGBA would be
        // too short for them.
        ASSERT_EQ(image.bytes.size(), image.rowBytes() * static_cast<size_t>(image.height));
        const uint8_t* pixel = image.pixel<uint8_t>(5, 5);
        EXPECT_NEAR(pixel[0], 90, 2);
        // JPEG may shift the grey a little, but the three colour channels are copies of one value
        // and must agree exactly.
        EXPECT_EQ(pixel[0], pixel[1]);
        EXPECT_EQ(pixel[0], pixel[2]);
        EXPECT_EQ(pixel[3], c.alpha);
    }
}

TEST(DecodeImage, ThreeAndFourBandPicturesComeOutWithEverySampleAndAnOpaqueAlphaAdded)
{
    // Samples that differ from pixel to pixel and band to band, so that a band out of place or a
    // pixel overwritten while spreading three bands to four shows.
    TempDir dir;
    struct Case { const char* name; VipsBandFormat format; int bands; PixelType type; };
    const Case cases[] = {
        {"rgb.png", VIPS_FORMAT_UCHAR, 3, PixelType::uint8},
        {"rgba.png", VIPS_FORMAT_UCHAR, 4, PixelType::uint8},
        {"rgb16.png", VIPS_FORMAT_USHORT, 3, PixelType::uint16},
        {"rgba16.tif", VIPS_FORMAT_USHORT, 4, PixelType::uint16},
        {"rgbf.v", VIPS_FORMAT_FLOAT, 3, PixelType::float32},
    };
    // Odd sides, so code that handles pixels in even groups is left with a remainder in every row.
    constexpr int width = 37;
    constexpr int height = 23;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t sampleBytes = vips_format_sizeof(c.format);
        // Sized in bytes for all formats; the loop below writes sample i through a pointer of the
        // format's own type.
        std::vector<uint8_t> samples(static_cast<size_t>(width) * height * c.bands * sampleBytes);
        for (size_t i = 0; i < samples.size() / sampleBytes; ++i) {
            // Multiplying the index by a large odd number and dropping the low eight bits gives
            // neighbouring samples unrelated values. The same index always gives the same value,
            // so failures repeat.
            const uint32_t value = static_cast<uint32_t>(i * 2654435761U) >> 8;
            if (c.format == VIPS_FORMAT_UCHAR)
                samples[i] = static_cast<uint8_t>(value);
            else if (c.format == VIPS_FORMAT_USHORT)
                reinterpret_cast<uint16_t*>(samples.data())[i] = static_cast<uint16_t>(value);
            else
                reinterpret_cast<float*>(samples.data())[i] = static_cast<float>(value & 0xffff) / 65535.0f;
        }
        // The interpretation must fit the depth, and marking the picture as RGB is what makes a
        // fourth band an alpha.
        const VipsInterpretation interpretation = c.format == VIPS_FORMAT_USHORT ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB;
        // libvips reads this memory in place without copying it, so samples has to live until the
        // file is written.
        vips::VImage::new_from_memory(samples.data(), samples.size(), width, height, c.bands, c.format)
            .copy(vips::VImage::option()->set("interpretation", interpretation))
            .write_to_file((dir / c.name).c_str());

        // The requested type equals the stored one and integers stay as decoded, so no rounding
        // stands between file and result.
        const DecodeResult decoded = decodeImage(dir / c.name, {.pixelType = c.type, .integersAsDecoded = true});
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        const RasterImage& image = *decoded.image;
        ASSERT_EQ(image.pixelType, c.type);
        ASSERT_EQ(image.bytes.size(), static_cast<size_t>(width) * height * 4 * sampleBytes);
        // The bytes of a fully opaque alpha in each format. The last one is the float 1.0,
        // 0x3F800000, in little-endian order.
        const std::vector<uint8_t> opaque = c.format == VIPS_FORMAT_UCHAR    ? std::vector<uint8_t>{0xff}
                                            : c.format == VIPS_FORMAT_USHORT ? std::vector<uint8_t>{0xff, 0xff}
                                                                             : std::vector<uint8_t>{0, 0, 0x80, 0x3f};
        size_t mismatches = 0;
        for (size_t pixel = 0; pixel < static_cast<size_t>(width) * height; ++pixel) {
            // Output has four samples a pixel, input three or four. For 16-bit RGB, pixel 10
            // starts at byte 10 × 4 × 2 = 80 in the output and 10 × 3 × 2 = 60 in the input.
            const uint8_t* out = image.bytes.data() + pixel * 4 * sampleBytes;
            const uint8_t* in = samples.data() + pixel * c.bands * sampleBytes;
            const bool colour = std::memcmp(out, in, 3 * sampleBytes) == 0;
            // An alpha that was in the file must come through unchanged; where there was none, it
            // must be opaque.
            const bool alpha = c.bands == 4 ? std::memcmp(out + 3 * sampleBytes, in + 3 * sampleBytes, sampleBytes) == 0
                                            : std::memcmp(out + 3 * sampleBytes, opaque.data(), sampleBytes) == 0;
            // Counted rather than reported singly, so a systematic error gives one failure per
            // file instead of hundreds.
            mismatches += colour && alpha ? 0 : 1;
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST(DecodeImage, OpaquePhotosGoThroughLevelsAsTheIntegerDecodeMappedByTheTable)
{
    TempDir dir;
    // Odd sizes, a turned JPEG, grey and 16-bit files; then the kinds left to the other decodes.
    writeOrFail(halves(37, 23), dir / "turned.jpg", {.format = ImageFileFormat::jpeg, .embedSrgbProfile = false, .orientation = 6});
    writeOrFail(halves(41, 19, PixelType::uint16), dir / "deep.tif", {.format = ImageFileFormat::tiff, .embedSrgbProfile = false});
    testing::writeJpegFixture(dir / "plain.jpg", 67, 45, nullptr);
    testing::writePngFixture(dir / "deep.png", 33, 17, nullptr, 16);
    // The largest value is 28 × 7 + 12 × 3 = 232, which fits 8 bits. Times 211 it is 48952, which
    // fits 16 bits, so neither cast clips the ramp.
    const vips::VImage ramp = vips::VImage::xyz(29, 13)[0] * 7 + vips::VImage::xyz(29, 13)[1] * 3;
    ramp.cast(VIPS_FORMAT_UCHAR).jpegsave((dir / "grey.jpg").c_str());
    (ramp * 211).cast(VIPS_FORMAT_USHORT).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16))
        .pngsave((dir / "grey16.png").c_str());
    // Written with the default options, which embed an sRGB profile. That alone takes the file off
    // the level path.
    writeOrFail(halves(20, 10), dir / "profiled.jpg", {.format = ImageFileFormat::jpeg});
    RasterImage translucent = halves(20, 10);
    // One pixel short of opaque is enough for the whole picture to be turned away.
    translucent.pixel<uint8_t>(3, 3)[3] = 7;
    writeOrFail(translucent, dir / "translucent.png", {.format = ImageFileFormat::png, .embedSrgbProfile = false});
    writeOrFail(halves(200, 100), dir / "whole.jpg", {.format = ImageFileFormat::jpeg, .embedSrgbProfile = false});
    const std::vector<uint8_t> whole = readBytes(dir / "whole.jpg");
    {
        // The inner scope closes the stream, so the half file is fully on disk before it is
        // decoded.
        std::ofstream cut(dir / "cut.jpg", std::ios::binary);
        cut.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size() / 2));
    }

    // Distinct values for every level, so any level read as another shows.
    std::vector<float> levels8(256);
    // Both tables are indexed directly by the stored sample, so they need one entry for each code:
    // 256 and 65536.
    std::vector<float> levels16(65536);
    for (size_t level = 0; level < levels8.size(); ++level)
        levels8[level] = 0.25F + static_cast<float>(level) / 1024.0F;
    // The steps are powers of two, 1/1024 and 1/32768, so every entry is an exact float and the
    // results can be compared with ==.
    for (size_t level = 0; level < levels16.size(); ++level)
        levels16[level] = -0.5F + static_cast<float>(level) / 32768.0F;
    // eight is checked only where the outcome is decoded; for the other rows its value has no
    // effect.
    struct Case { const char* name; LevelDecodeOutcome outcome; bool eight; };
    const Case cases[] = {
        {"turned.jpg", LevelDecodeOutcome::decoded, true},         {"deep.tif", LevelDecodeOutcome::decoded, false},
        {"plain.jpg", LevelDecodeOutcome::decoded, true},          {"deep.png", LevelDecodeOutcome::decoded, false},
        {"grey.jpg", LevelDecodeOutcome::decoded, true},           {"grey16.png", LevelDecodeOutcome::decoded, false},
        {"profiled.jpg", LevelDecodeOutcome::notApplicable, true}, {"translucent.png", LevelDecodeOutcome::notApplicable, true},
        {"cut.jpg", LevelDecodeOutcome::failed, true},             {"missing.jpg", LevelDecodeOutcome::failed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> pixels;
        int width = 0;
        int height = 0;
        std::vector<int> told;  // the complete rows, as told while the decode ran
        // The decoder calls back for its destination once it knows the size, then reports how many
        // rows are complete.
        const LevelDecodeOutcome outcome = decodeOpaqueThroughLevels(
            dir / c.name, levels8, levels16,
            [&](int w, int h) {
                width = w;
                height = h;
                // No table entry or expected alpha equals -7, so a sample the decoder leaves
                // unwritten fails the comparison. The vector is not resized after this, which
                // keeps the returned pointer valid while the decoder writes.
                pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, -7.0F);
                return pixels.data();
            },
            [&](int rows) { told.push_back(rows); });
        EXPECT_EQ(outcome, c.outcome);
        // Sorted with no equal neighbours means strictly increasing. An empty list passes too, as
        // when a decode is refused before any row is done.
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()) && std::adjacent_find(told.begin(), told.end()) == told.end());
        if (outcome == LevelDecodeOutcome::decoded) {
            // The last report must cover the whole picture, or a caller showing rows as they
            // arrive would never reach the end.
            EXPECT_TRUE(!told.empty() && told.back() == height);
        }
        // The reference: the ordinary decode of the same file, which leaves the integers as stored
        // so that the tables can be applied to them here.
        const DecodeResult decoded =
            decodeImage(dir / c.name, {.pixelType = PixelType::float32, .encoding = ColorEncoding::linearSrgb, .integersAsDecoded = true});
        if (outcome == LevelDecodeOutcome::failed) {
            // The decode that reports why still sees the file as it is.
            EXPECT_EQ(decoded.failure, c.name == std::string("cut.jpg") ? DecodeFailure::decodeFailed : DecodeFailure::unreadable);
            EXPECT_FALSE(decoded.error.empty());
        }
        // Only a completed level decode has pixels to compare.
        if (outcome != LevelDecodeOutcome::decoded)
            continue;
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        const RasterImage& image = *decoded.image;
        ASSERT_EQ(width, image.width);
        ASSERT_EQ(height, image.height);
        // Float samples could not index the tables, so the reference must have stayed integer.
        ASSERT_NE(image.pixelType, PixelType::float32);
        const bool eight = image.pixelType == PixelType::uint8;
        EXPECT_EQ(eight, c.eight);
        std::vector<float> expected(pixels.size());
        for (size_t index = 0; index < expected.size(); ++index) {
            const uint32_t level = eight ? image.bytes[index] : reinterpret_cast<const uint16_t*>(image.bytes.data())[index];
            // Every fourth sample is alpha and skips the table: a full code becomes 1.0. Anything
            // else becomes -1.0, which the level decode should never produce, so a picture that is
            // not opaque fails here.
            expected[index] = index % 4 == 3 ? (level == (eight ? 255U : 65535U) ? 1.0F : -1.0F)
                                             : (eight ? levels8[level] : levels16[level]);
        }
        EXPECT_TRUE(pixels == expected);
    }
}

TEST(DecodeImage, TellsUnreadableFilesFromDamagedOnes)
{
    TempDir dir;
    writeOrFail(halves(200, 100), dir / "whole.jpg", {.format = ImageFileFormat::jpeg, .orientation = 0});
    const std::vector<uint8_t> whole = readBytes(dir / "whole.jpg");
    {
        std::ofstream(dir / "empty.jpg");
        std::ofstream(dir / "text.jpg") << "not an image at all";
        std::ofstream cut(dir / "cut.jpg", std::ios::binary);
        // Half the file keeps the header, so it is recognised as a JPEG and fails later, when the
        // pixel data runs out.
        cut.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size() / 2));
    }
    // The target is a good picture, so the refusal is of the link itself.
    std::filesystem::create_symlink(dir / "whole.jpg", dir / "link.jpg");
    // Opening a FIFO for reading normally waits for a writer and none ever comes, so a decoder
    // that simply opened it would hang here.
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    struct Case { const char* name; DecodeFailure failure; };
    // Unreadable covers files that never get as far as decoding; decodeFailed means a format was
    // recognised but its data did not hold up.
    const Case cases[] = {
        {"missing.jpg", DecodeFailure::unreadable},
        {"link.jpg", DecodeFailure::unreadable},
        {"pipe.jpg", DecodeFailure::unreadable},
        {"empty.jpg", DecodeFailure::unreadable},
        {"text.jpg", DecodeFailure::unreadable},
        {"cut.jpg", DecodeFailure::decodeFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeResult decoded = decodeImage(dir / c.name);
        EXPECT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.failure, c.failure);
        EXPECT_FALSE(decoded.error.empty());
        // Messages must not name the file by a descriptor path, which would tell the user nothing
        // about which file failed.
        EXPECT_EQ(decoded.error.find("/proc/self/fd/"), std::string::npos) << decoded.error;
        // Decoding with a size limit must refuse the same files.
        EXPECT_FALSE(decodeImage(dir / c.name, {.maxPixelSize = 50}).ok());
    }
}

// Standard error of this process, while `work` runs, read back from a temporary file.
template <typename Work>
std::string standardErrorOf(const std::filesystem::path& capture, Work work)
{
    // Text already buffered must go out before the switch, or it would end up in the capture.
    std::fflush(stderr);
    // Keeps a second handle on the real standard error so it can be put back. Switching the
    // descriptor itself also catches libraries that write to it without going through stderr.
    const int saved = ::dup(STDERR_FILENO);
    std::FILE* file = std::fopen(capture.c_str(), "w");
    ::dup2(::fileno(file), STDERR_FILENO);
    work();
    // Flushed while the capture is still in place; any later and the text would go to the
    // terminal.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(file);
    const std::vector<uint8_t> bytes = readBytes(capture);
    return {bytes.begin(), bytes.end()};
}

TEST(DecodeImage, DamagedFilesLeaveTheTerminalQuiet)
{
    TempDir dir;
    writeOrFail(halves(200, 100), dir / "whole.jpg", {.format = ImageFileFormat::jpeg, .orientation = 0});
    // The last argument gives the DNG an embedded preview 16 pixels wide, so the preview reader
    // has something to trip over as well.
    ASSERT_TRUE(testing::writeLinearDng(dir / "whole.dng", 64, 32, 1, 16));
    testing::FixtureTags nikon;
    nikon.make = "NIKON CORPORATION";
    testing::writeCfaTiffFixture(dir / "whole.nef", 256, 128, nikon);
    for (const char* name : {"whole.jpg", "whole.dng", "whole.nef"}) {
        const std::vector<uint8_t> whole = readBytes(dir / name);
        std::ofstream cut(dir / (std::string("cut-") + name), std::ios::binary);
        // Two thirds of each file leaves the headers in place and cuts into what follows, so the
        // decoders start work before they meet the damage.
        cut.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size() * 2 / 3));
    }
    const std::string printed = standardErrorOf(dir / "stderr.txt", [&] {
        // GoogleTest prints failures to standard output, so a failing check in here does not add
        // to the captured text.
        EXPECT_FALSE(decodeImage(dir / "cut-whole.jpg").ok());
        // The results of these calls are dropped on purpose: whether a cut file still yields
        // something is not the question, only what gets printed.
        decodeImage(dir / "cut-whole.jpg", {.maxPixelSize = 50});
        decodeRaw(dir / "cut-whole.dng");
        rawEmbeddedPreview(dir / "cut-whole.dng");
        decodeRaw(dir / "cut-whole.nef");
        rawEmbeddedPreview(dir / "cut-whole.nef");
        // What libvips and libtiff themselves say about a damaged file.
        g_log("VIPS", G_LOG_LEVEL_WARNING, "%s", "a decoder warning");
        // By default both this warning and the GLib one above go to standard error, so an empty
        // capture shows that the program has its own handling in place for each.
        TIFFWarning("TIFFReadDirectory", "%s", "Unknown field with tag 50706");
    });
    EXPECT_EQ(printed, "");
}

TEST(DecodeImage, DecodesEncodedDataFromMemory)
{
    TempDir dir;
    writeOrFail(halves(80, 40), dir / "a.png", {.format = ImageFileFormat::png});
    const std::vector<uint8_t> bytes = readBytes(dir / "a.png");
    // The size limit works on memory as on files: 80 × 40 limited to 40 gives 40 × 20.
    const DecodeResult decoded = decodeImageData(bytes, {.maxPixelSize = 40});
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_EQ(decoded.image->width, 40);
    EXPECT_EQ(decoded.image->height, 20);
    // Three bytes match no known format, which counts as unreadable just as a text file does.
    EXPECT_EQ(decodeImageData(std::vector<uint8_t>{1, 2, 3}).failure, DecodeFailure::unreadable);
}

// The sRGB primaries with a gamma of 1.0: the same colours as sRGB, but samples proportional to
// light. Code 128 then means 128/255 = 0.502 of full light, which is 188 in sRGB.
std::vector<uint8_t> linearSrgbProfileBytes()
{
    return testing::rgbMatrixProfile({{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}}, 1.0);
}

// An input profile whose colours come from a 9-point table to Lab, with a warm cast.
std::vector<uint8_t> tableProfileBytes()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Gives the Lab value of an sRGB colour; the sampler below calls it for every node of the
    // table.
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    // Nine points on each of three axes make 9 × 9 × 9 = 729 nodes with three output values each.
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 3, 3, nullptr);
    // lcms2 takes a plain function pointer, so the lambda captures nothing and receives the
    // transform through the extra argument.
    const auto sample = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* transform) -> cmsInt32Number {
        // Lowering green by 5% and blue by 20% before the step to Lab gives the warm cast and sets
        // this profile clearly apart from plain sRGB.
        const cmsUInt16Number warmer[3] = {in[0], static_cast<cmsUInt16Number>(in[1] * 0.95),
                                           static_cast<cmsUInt16Number>(in[2] * 0.8)};
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), warmer, out, 1);
        return 1;
    };
    // Runs the sampler over all nodes now, so toLab is no longer needed once this returns.
    cmsStageSampleCLut16bit(table, sample, toLab, 0);
    // Inserted stages belong to the pipeline and are freed with it, so the table is not freed
    // separately.
    cmsPipeline* aToB = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(aToB, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));  // the stored form wants
    cmsPipelineInsertStage(aToB, cmsAT_END, table);                                        // curves around the table
    cmsPipelineInsertStage(aToB, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    // A placeholder starts without content, so version, class, colour spaces, white point and
    // table all have to be set by hand.
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigInputClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // lcms2 stores its own copy of the pipeline, which is why the original can be freed straight
    // after.
    cmsWriteTag(profile, cmsSigAToB0Tag, aToB);
    cmsPipelineFree(aToB);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return testing::savedIccProfile(profile);
}

TEST(ColorManagement, ConvertsEmbeddedProfilesToSrgbAndLinearSrgb)
{
    RasterImage grey = RasterImage::make(1, 1, PixelType::float32);
    float* p = grey.pixel<float>(0, 0);
    p[0] = p[1] = p[2] = 0.5f;
    p[3] = 0.25f;
    const std::vector<uint8_t> linearProfile = linearSrgbProfileBytes();

    RasterImage encoded;
    // 0.5 of full light encodes to about 0.735 in sRGB, and 0.735 × 255 rounds to 188. The alpha
    // of 0.25 is only scaled: 0.25 × 255 = 63.75, stored as 64.
    ASSERT_TRUE(convertToSrgb(grey, linearProfile, ColorEncoding::srgb, PixelType::uint8, encoded).ok());
    EXPECT_NEAR(encoded.pixel<uint8_t>(0, 0)[1], 188, 1);  // linear 0.5 is sRGB 0.735
    EXPECT_EQ(encoded.pixel<uint8_t>(0, 0)[3], 64);        // alpha carried over

    RasterImage linear;
    // The opposite direction: sRGB 0.5 is ((0.5 + 0.055) / 1.055)^2.4 = 0.214 in linear light.
    ASSERT_TRUE(convertToSrgb(grey, srgbIccProfile(), ColorEncoding::linearSrgb, PixelType::float32, linear).ok());
    EXPECT_NEAR(linear.pixel<float>(0, 0)[0], 0.2140f, 0.002f);
    EXPECT_NEAR(linear.pixel<float>(0, 0)[3], 0.25f, 1e-6f);

    const std::vector<uint8_t> junk = {1, 2, 3, 4};
    RasterImage untouched;
    EXPECT_FALSE(convertToSrgb(grey, junk, ColorEncoding::srgb, PixelType::uint8, untouched).ok());
    // A failed conversion leaves the output picture as it was, here empty.
    EXPECT_TRUE(untouched.empty());
}

TEST(ColorManagement, ConvertsEveryRowOfALargeImageAsASinglePixelIsConverted)
{
    // Tall enough to be converted in bands on several threads.
    const int width = 37;
    // A prime number of rows cannot be split into equal bands, so at least one band has a
    // different height from the rest.
    const int height = 1031;
    RasterImage eight = RasterImage::make(width, height, PixelType::uint8);
    RasterImage sixteen = RasterImage::make(width, height, PixelType::uint16);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                // The factors differ for x, y and channel, so a row or channel written to the
                // wrong place gives other values.
                eight.pixel<uint8_t>(x, y)[c] = static_cast<uint8_t>((x * 7 + y * 13 + c * 61) % 256);
                sixteen.pixel<uint16_t>(x, y)[c] = static_cast<uint16_t>((x * 977 + y * 131 + c * 7919) % 65536);
            }
        }
    }
    const RasterImage linear8 = convertPixels(eight, PixelType::float32, ColorEncoding::linearSrgb);
    const RasterImage linear16 = convertPixels(sixteen, PixelType::float32, ColorEncoding::linearSrgb);
    const RasterImage back = convertPixels(linear16, PixelType::uint16, ColorEncoding::srgb);
    // Every row is checked, because a fault at the join of two bands would touch single rows.
    // Columns go in steps of three to save time, and since 36 is a multiple of 3 the last one is
    // included.
    for (int y = 0; y < height; y += 1) {
        for (int x = 0; x < width; x += 3) {
            for (int c = 0; c < 4; ++c) {
                const float stored8 = eight.pixel<uint8_t>(x, y)[c] / 255.0f;
                const float stored16 = sixteen.pixel<uint16_t>(x, y)[c] / 65535.0f;
                // Exact equality: the bulk conversion must give the very float that srgbToLinear
                // gives for the single sample. Alpha carries no encoding and is only scaled.
                ASSERT_EQ(linear8.pixel<float>(x, y)[c], c == 3 ? stored8 : srgbToLinear(stored8)) << x << ", " << y;
                ASSERT_EQ(linear16.pixel<float>(x, y)[c], c == 3 ? stored16 : srgbToLinear(stored16)) << x << ", " << y;
                // The way back to 16 bits rounds, so one code of difference is accepted.
                ASSERT_NEAR(back.pixel<uint16_t>(x, y)[c], sixteen.pixel<uint16_t>(x, y)[c], 1) << x << ", " << y;
            }
        }
    }
}

// Decoders hand over three samples a pixel; converted from those, a picture gets the codes the
// conversion of its RGBA form gives.
TEST(ColorManagement, PackedRgbConvertsToTheCodesOfItsRgbaForm)
{
    // Two gammas, two sets of primaries and a table-based profile, so conversions by matrix and by
    // lookup table are both covered.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> profiles = {
        {"sRGB", srgbIccProfile()},
        {"linear sRGB", linearSrgbProfileBytes()},
        {"wide gamut, gamma 2.2", testing::rgbMatrixProfile({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}, 2.2)},
        {"table to Lab", tableProfileBytes()},
    };
    // Every fifth 8-bit level on each channel; spread 16-bit codes; floats a little past 0…1.
    const auto sampleOf = [](PixelType type, int pixel, int channel) -> double {
        if (type == PixelType::uint8) {
            // The pixel index is read as a three-digit number in base 52, one digit per channel.
            // Pixel 2757 = 1 × 2704 + 1 × 52 + 1 gives (5, 5, 5), and digit 51 gives 255.
            const int level = std::min(255, 5 * ((pixel / (channel == 0 ? 1 : channel == 1 ? 52 : 52 * 52)) % 52));
            return level;
        }
        const uint32_t mixed = static_cast<uint32_t>(pixel * 2654435761U + static_cast<uint32_t>(channel) * 40503U);
        // The top 16 bits serve as a 16-bit code. For floats the upper 24 bits are scaled to run
        // from -0.1 to just under 1.2, so values outside the normal range are converted as well.
        return type == PixelType::uint16 ? static_cast<double>(mixed >> 16) : -0.1 + 1.3 * (mixed >> 8) / 16777216.0;
    };
    for (const PixelType type : {PixelType::uint8, PixelType::uint16, PixelType::float32}) {
        // 2704 × 52 = 140608 = 52 × 52 × 52 pixels, so the 8-bit picture holds each combination of
        // the 52 levels exactly once.
        const int width = 52 * 52;
        const int height = 52;
        RasterImage rgba = RasterImage::make(width, height, type);
        std::vector<uint8_t> packed(RasterImage::bytesPerChannel(type) * 3 * static_cast<size_t>(width) * height);
        for (int pixel = 0; pixel < width * height; ++pixel) {
            for (int channel = 0; channel < 4; ++channel) {
                // Packed samples have no alpha, so the RGBA twin must be fully opaque in its own
                // type for the two outputs to match.
                const double value = channel == 3 ? (type == PixelType::uint8 ? 255 : type == PixelType::uint16 ? 65535 : 1)
                                                  : sampleOf(type, pixel, channel);
                // The same pixel and channel sit at different offsets: for pixel 10, blue is
                // sample 42 in RGBA and sample 32 when packed.
                const size_t at = static_cast<size_t>(pixel) * 4 + channel;
                const size_t packedAt = static_cast<size_t>(pixel) * 3 + channel;
                if (type == PixelType::uint8) {
                    rgba.bytes[at] = static_cast<uint8_t>(value);
                    if (channel < 3)
                        packed[packedAt] = static_cast<uint8_t>(value);
                } else if (type == PixelType::uint16) {
                    reinterpret_cast<uint16_t*>(rgba.bytes.data())[at] = static_cast<uint16_t>(value);
                    if (channel < 3)
                        reinterpret_cast<uint16_t*>(packed.data())[packedAt] = static_cast<uint16_t>(value);
                } else {
                    reinterpret_cast<float*>(rgba.bytes.data())[at] = static_cast<float>(value);
                    if (channel < 3)
                        reinterpret_cast<float*>(packed.data())[packedAt] = static_cast<float>(value);
                }
            }
        }
        for (const auto& [name, profile] : profiles) {
            ASSERT_FALSE(profile.empty()) << name;
            for (const auto& [outputType, target] : {std::pair{PixelType::uint8, ColorEncoding::srgb},
                                                     std::pair{PixelType::uint16, ColorEncoding::srgb},
                                                     std::pair{PixelType::float32, ColorEncoding::linearSrgb}}) {
                RasterImage fromRgba;
                RasterImage fromPacked;
                ASSERT_TRUE(convertToSrgb(rgba, profile, target, outputType, fromRgba).ok()) << name;
                const ColorStatus packedStatus =
                    convertPackedRgbToSrgb(packed, width, height, type, profile, target, outputType, fromPacked);
                ASSERT_TRUE(packedStatus.ok()) << name << ": " << packedStatus.error;
                EXPECT_EQ(fromPacked.pixelType, outputType);
                EXPECT_EQ(fromPacked.encoding, target);
                // Byte for byte, alpha included: a picture must not change colour with the route
                // its samples took.
                EXPECT_TRUE(fromPacked.bytes == fromRgba.bytes)
                    << name << ", input type " << static_cast<int>(type) << ", output type " << static_cast<int>(outputType);
            }
        }
    }

    RasterImage unchanged;
    // Nine bytes are three 8-bit RGB pixels.
    const std::vector<uint8_t> threePixels(9, 128);
    EXPECT_FALSE(convertPackedRgbToSrgb(threePixels, 2, 2, PixelType::uint8, srgbIccProfile(), ColorEncoding::srgb,
                                        PixelType::uint8, unchanged)
                     .ok());  // four pixels asked, three given
    // This time 3 × 1 matches the nine bytes, so the refusal comes from the unusable profile.
    EXPECT_FALSE(convertPackedRgbToSrgb(threePixels, 3, 1, PixelType::uint8, std::vector<uint8_t>{1, 2, 3, 4},
                                        ColorEncoding::srgb, PixelType::uint8, unchanged)
                     .ok());
    // Both refused calls were given the same output, and neither may have touched it.
    EXPECT_TRUE(unchanged.empty());
}

// Transforms are kept from one picture to the next: each still answers for its own profile,
// target and pixel types.
TEST(ColorManagement, KeptTransformsAnswerForTheirOwnProfileAndTarget)
{
    const std::vector<uint8_t> grey(3, 128);
    const std::vector<uint8_t> linear = linearSrgbProfileBytes();
    // Returns the middle channel as a double so that one helper serves all three output types.
    // After a failed conversion it gives -1, which no expected value comes near.
    const auto code = [&](std::span<const uint8_t> profile, ColorEncoding target, PixelType type) {
        RasterImage output;
        EXPECT_TRUE(convertPackedRgbToSrgb(grey, 1, 1, PixelType::uint8, profile, target, type, output).ok());
        return output.empty() ? -1.0
               : type == PixelType::uint8 ? output.pixel<uint8_t>(0, 0)[1]
               : type == PixelType::uint16 ? output.pixel<uint16_t>(0, 0)[1]
                                           : static_cast<double>(output.pixel<float>(0, 0)[1]);
    };
    // The first round meets each combination for the first time; later rounds can be answered from
    // kept transforms. Requests in a row differ in profile, target or type, so a lookup that
    // ignored one of them would return a neighbour's answer.
    for (int round = 0; round < 3; ++round) {
        EXPECT_NEAR(code(linear, ColorEncoding::srgb, PixelType::uint8), 188, 1);  // linear 0.5 is sRGB 0.735
        EXPECT_NEAR(code(linear, ColorEncoding::linearSrgb, PixelType::uint8), 128, 1);
        EXPECT_NEAR(code(srgbIccProfile(), ColorEncoding::srgb, PixelType::uint8), 128, 1);
        // Widening 8 to 16 bits multiplies by 257, as 255 × 257 = 65535; 128 becomes 32896.
        EXPECT_NEAR(code(srgbIccProfile(), ColorEncoding::srgb, PixelType::uint16), 128 * 257, 300);
        EXPECT_NEAR(code(srgbIccProfile(), ColorEncoding::linearSrgb, PixelType::float32), 0.2158, 0.003);
        EXPECT_NEAR(code(linear, ColorEncoding::linearSrgb, PixelType::float32), 128 / 255.0, 0.003);
    }
    // Gammas run from 1.0 to 2.1 in steps of 0.1, giving twelve profiles.
    for (int other = 0; other < 12; ++other)  // more profiles than are kept
        code(testing::rgbMatrixProfile({{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}}, 1.0 + other / 10.0),
             ColorEncoding::srgb, PixelType::uint8);
    // Asked once more after the flood of other profiles: the answer must be the same whether the
    // transform was still kept or had to be built again.
    EXPECT_NEAR(code(linear, ColorEncoding::srgb, PixelType::uint8), 188, 1);
}

TEST(ColorManagement, DecodingAppliesTheEmbeddedProfile)
{
    TempDir dir;
    // Mid grey stored as linear-light values and labelled so by its profile.
    RasterImage image = RasterImage::make(8, 8, PixelType::uint8);
    for (int i = 0; i < 64; ++i) {
        uint8_t* p = image.pixel<uint8_t>(i % 8, i / 8);
        p[0] = p[1] = p[2] = 128;
        p[3] = 255;
    }
    // The same samples with and without a label, so a difference after decoding can only come from
    // the profile.
    writeOrFail(image, dir / "unlabelled.png", {.format = ImageFileFormat::png, .embedSrgbProfile = false});
    writeOrFail(image, dir / "linear.png", {.format = ImageFileFormat::png, .iccProfile = linearSrgbProfileBytes()});
    // Top quality keeps the JPEG's own error small against the tolerance of 2.
    writeOrFail(image, dir / "linear.jpg", {.format = ImageFileFormat::jpeg, .quality = 100, .iccProfile = linearSrgbProfileBytes()});

    struct Case { const char* name; int maxPixelSize; int expected; };
    // Unlabelled 128 is taken as sRGB and stays 128, while 128 labelled linear becomes 188. The
    // limit of 4 shows that the profile is applied when the picture is shrunk as well.
    const Case cases[] = {
        {"unlabelled.png", 0, 128}, {"linear.png", 0, 188}, {"linear.png", 4, 188}, {"linear.jpg", 0, 188}, {"linear.jpg", 4, 188},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.maxPixelSize));
        const DecodeResult decoded = decodeImage(dir / c.name, {.maxPixelSize = c.maxPixelSize});
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_NEAR(decoded.image->pixel<uint8_t>(1, 1)[0], c.expected, 2);
    }
    // Samples that are already linear pass through when linear output is asked: 128 / 255 = 0.502.
    const DecodeResult asLinear =
        decodeImage(dir / "linear.png", {.pixelType = PixelType::float32, .encoding = ColorEncoding::linearSrgb});
    ASSERT_TRUE(asLinear.ok());
    EXPECT_NEAR(asLinear.image->pixel<float>(1, 1)[0], 128 / 255.0f, 0.002f);
}

// Linear-light float samples are linear sRGB as they stand: a profile they carry is not applied.
// The same samples read as sRGB do get the profile.
TEST(ColorManagement, LinearLightPicturesKeepTheirSamplesWhateverProfileTheyCarry)
{
    TempDir dir;
    const std::vector<uint8_t> wide = testing::rgbMatrixProfile({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}, 2.2);
    std::vector<float> samples(4 * 4 * 3);
    // Seven values from 0.1 to 0.4 in turn. Seven is not a multiple of three, so each channel gets
    // to see all of them.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.1f + 0.05f * static_cast<float>(i % 7);
    // Both files hold the same samples and the same profile. Only the interpretation differs:
    // scRGB means linear light, sRGB means encoded values.
    for (const auto& [name, interpretation] :
         {std::pair{"scrgb.tif", VIPS_INTERPRETATION_scRGB}, std::pair{"srgb.v", VIPS_INTERPRETATION_sRGB}}) {
        vips::VImage picture = vips::VImage::new_from_memory(samples.data(), samples.size() * sizeof(float), 4, 4, 3,
                                                             VIPS_FORMAT_FLOAT)
                                   .copy(vips::VImage::option()->set("interpretation", interpretation));
        // With no free function given, libvips keeps the pointer and does not copy the bytes, so
        // wide must outlive the picture.
        picture.set(VIPS_META_ICC_NAME, nullptr, const_cast<uint8_t*>(wide.data()), wide.size());
        picture.write_to_file((dir / name).c_str());
    }
    const DecodeOptions asLinear{.pixelType = PixelType::float32, .encoding = ColorEncoding::linearSrgb};
    const DecodeResult linear = decodeImage(dir / "scrgb.tif", asLinear);
    ASSERT_TRUE(linear.ok()) << linear.error;
    const DecodeResult profiled = decodeImage(dir / "srgb.v", asLinear);
    ASSERT_TRUE(profiled.ok()) << profiled.error;
    size_t changedByProfile = 0;
    for (size_t pixel = 0; pixel < 16; ++pixel) {
        for (size_t channel = 0; channel < 3; ++channel) {
            const float stored = samples[pixel * 3 + channel];
            // The input has three samples a pixel and the decoded picture four, hence the two
            // strides. Equality is exact because no conversion may touch these samples.
            EXPECT_EQ(reinterpret_cast<const float*>(linear.image->bytes.data())[pixel * 4 + channel], stored);
            // The comparison adds 0 or 1. It counts samples that end up away from where plain sRGB
            // decoding would put them, which is the effect of the profile.
            changedByProfile += std::fabs(reinterpret_cast<const float*>(profiled.image->bytes.data())[pixel * 4 + channel] -
                                          srgbToLinear(stored)) > 0.01f;
        }
        EXPECT_EQ(reinterpret_cast<const float*>(linear.image->bytes.data())[pixel * 4 + 3], 1.0f);
    }
    // A colour that the profile barely moves may stay under the threshold, so only more than 8 of
    // the 48 samples are required.
    EXPECT_GT(changedByProfile, 8U);
}

// A camera JPEG stored sideways with a make, a capture date, GPS and IPTC carrying an orientation.
std::filesystem::path cameraJpeg(const TempDir& dir)
{
    const std::filesystem::path file = dir / "camera.jpg";
    // EXPECT rather than ASSERT, because the fatal form cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(writeImage(halves(40, 20), file, {.format = ImageFileFormat::jpeg, .orientation = 6}).ok());
    auto image = Exiv2::ImageFactory::open(file.string());
    // Read first so that the tags already in the file, such as the orientation, are kept when the
    // set is written back.
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    exif["Exif.Image.Make"] = "Quenmoor";
    exif["Exif.Image.StripOffsets"] = uint32_t(123);  // describes the old file's layout: never copied
    exif["Exif.Photo.DateTimeOriginal"] = "2023:06:01 12:00:00";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    image->setExifData(exif);
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Keywords"] = "roll 12";
    // IPTC has an orientation of its own, which would contradict the reset EXIF one if it were
    // carried over.
    iptc["Iptc.Application2.ImageOrientation"] = "P";
    image->setIptcData(iptc);
    // The setters change only the object in memory; this writes the tags into the file.
    image->writeMetadata();
    return file;
}

TEST(ImageWriter, CarriesCaptureMetadataOverWithTheOrientationReset)
{
    TempDir dir;
    const std::filesystem::path source = cameraJpeg(dir);
    struct Case { const char* name; ImageFileFormat format; MetadataCarryOver carry; bool camera; bool gps; };
    // camera and gps say which groups must arrive. The last row names a source that does not
    // exist: the write still succeeds, just without the camera's tags.
    const Case cases[] = {
        {"all.jpg", ImageFileFormat::jpeg, {.source = source}, true, true},
        {"all.tif", ImageFileFormat::tiff, {.source = source}, true, true},
        {"all.png", ImageFileFormat::png, {.source = source}, true, true},
        {"nogps.jpg", ImageFileFormat::jpeg, {.source = source, .copyGps = false}, true, false},
        {"nothing.jpg", ImageFileFormat::jpeg, {}, false, false},
        {"unreadable.jpg", ImageFileFormat::jpeg, {.source = dir / "missing.jpg"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The picture is already upright at 20 × 40 while the source is tagged 6. Copying that tag
        // would turn the picture a second time.
        writeOrFail(halves(20, 40), dir / c.name, {.format = c.format, .metadata = c.carry});
        auto image = Exiv2::ImageFactory::open((dir / c.name).string());
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        EXPECT_EQ(exif["Exif.Image.Orientation"].toLong(), 1);
        // Looked up with findKey because operator[] adds a missing key, which would make it appear
        // present.
        EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Make")) != exif.end(), c.camera);
        EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitudeRef")) != exif.end(), c.gps);
        if (c.camera) {
            // The dimension must describe the new picture, 20 wide, not the 40 of the source.
            EXPECT_EQ(exif["Exif.Photo.PixelXDimension"].toLong(), 20);
            EXPECT_EQ(exif["Exif.Photo.DateTimeOriginal"].toString(), "2023:06:01 12:00:00");
        }
        // A TIFF has strip offsets for its own layout, so their absence can only be demanded of
        // the JPEG.
        if (c.format == ImageFileFormat::jpeg) {
            const Exiv2::IptcData& iptc = image->iptcData();
            EXPECT_EQ(iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Keywords")) != iptc.end(), c.camera);
            EXPECT_TRUE(iptc.findKey(Exiv2::IptcKey("Iptc.Application2.ImageOrientation")) == iptc.end());
            EXPECT_TRUE(exif.findKey(Exiv2::ExifKey("Exif.Image.StripOffsets")) == exif.end());
        }
        const DecodeResult decoded = decodeImage(dir / c.name);
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_EQ(decoded.image->width, 20);  // written upright, read upright
    }

    // HEIF carries the EXIF block inside its container.
    writeOrFail(halves(20, 40), dir / "all.heic", {.format = ImageFileFormat::heif, .metadata = {.source = source}});
    vips::VImage heif = vips::VImage::new_from_file((dir / "all.heic").c_str());
    // A type of 0 means that the field is absent.
    ASSERT_NE(heif.get_typeof(VIPS_META_EXIF_NAME), 0u);
    size_t length = 0;
    // The block belongs to the libvips image: it is not freed here and is valid only while heif
    // exists.
    const auto* block = static_cast<const Exiv2::byte*>(heif.get_blob(VIPS_META_EXIF_NAME, &length));
    ASSERT_GT(length, 6u);
    Exiv2::ExifData exif;
    // The block may begin with a six-byte Exif marker. The parser expects the TIFF header, so the
    // marker is skipped where present. The length check above makes the six-byte comparison valid.
    const size_t tiffStart = std::memcmp(block, "Exif\0\0", 6) == 0 ? 6 : 0;
    Exiv2::ExifParser::decode(exif, block + tiffStart, static_cast<uint32_t>(length - tiffStart));
    EXPECT_EQ(exif["Exif.Image.Make"].toString(), "Quenmoor");
    EXPECT_EQ(exif["Exif.Image.Orientation"].toLong(), 1);
}

TEST(ResizeLanczos, GivesTheExactSizeAndKeepsFlatColour)
{
    RasterImage flat = RasterImage::make(97, 61, PixelType::uint16);
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x) {
            uint16_t* p = flat.pixel<uint16_t>(x, y);
            p[0] = 40000, p[1] = 20000, p[2] = 1000, p[3] = 65535;
        }
    const RasterImage resized = resizeLanczos(flat, 30, 19);
    ASSERT_FALSE(resized.empty());
    EXPECT_EQ(resized.width, 30);
    EXPECT_EQ(resized.height, 19);
    EXPECT_EQ(resized.pixelType, PixelType::uint16);
    // The first and last columns are included because the filter reaches past the picture's edge
    // there, and a wrongly weighted border would darken or brighten them.
    for (int x : {0, 15, 29}) {
        EXPECT_NEAR(resized.pixel<uint16_t>(x, 9)[0], 40000, 2);
        EXPECT_NEAR(resized.pixel<uint16_t>(x, 9)[2], 1000, 2);
    }
    // A side of zero yields an empty picture, not a failure to be caught.
    EXPECT_TRUE(resizeLanczos(flat, 0, 10).empty());

    // On one worker: the same pixels as on libvips's own number of workers.
    RasterImage ramp = RasterImage::make(300, 200, PixelType::uint8);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            uint8_t* p = ramp.pixel<uint8_t>(x, y);
            // Red wraps at 256, giving a hard edge inside the ramp, and the exclusive-or adds fine
            // detail, so small differences in resampling would show.
            p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(x ^ y), p[3] = 255;
        }
    const RasterImage alone = resizeLanczos(ramp, 80, 53, 1);
    ASSERT_FALSE(alone.empty());
    // The result may not depend on how the work is divided, so the bytes must be identical.
    EXPECT_EQ(alone.bytes, resizeLanczos(ramp, 80, 53).bytes);
}

TEST(ResizeLanczos, AnOpaquePictureResamplesAsTheAlphaWeightedOneAndStaysOpaque)
{
    // A 16-bit ramp, opaque; its twin has one barely translucent pixel, which sends it through
    // the alpha-weighted resample: away from that corner both give the same codes.
    RasterImage opaque = RasterImage::make(640, 420, PixelType::uint16);
    for (int y = 0; y < opaque.height; ++y)
        for (int x = 0; x < opaque.width; ++x) {
            uint16_t* p = opaque.pixel<uint16_t>(x, y);
            // The largest values, 639 × 100 = 63900 and 419 × 150 = 62850, stay within 16 bits, so
            // the ramps never wrap.
            p[0] = static_cast<uint16_t>(x * 100), p[1] = static_cast<uint16_t>(y * 150);
            // Tiles of 7 × 5 pixels in blue add sharp edges, where the filter overshoots and a
            // difference between the two paths would be largest.
            p[2] = static_cast<uint16_t>(((x / 7 + y / 5) % 2) * 60000), p[3] = 65535;
        }
    RasterImage weighted = opaque;
    weighted.pixel<uint16_t>(0, 0)[3] = 65534;
    const RasterImage fast = resizeLanczos(opaque, 171, 112, 2);
    const RasterImage reference = resizeLanczos(weighted, 171, 112, 2);
    ASSERT_FALSE(fast.empty());
    ASSERT_EQ(fast.bytes.size(), reference.bytes.size());
    int worst = 0;
    // Starting at 8 leaves out the output pixels that the altered corner can influence. The scale
    // is about 3.75 and a Lanczos kernel with three lobes reaches about three output pixels.
    for (int y = 8; y < fast.height; ++y)
        for (int x = 8; x < fast.width; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(fast.pixel<uint16_t>(x, y)[c] - reference.pixel<uint16_t>(x, y)[c]));
    EXPECT_EQ(worst, 0);
    bool allOpaque = true;
    for (int y = 0; y < fast.height; ++y)
        for (int x = 0; x < fast.width; ++x)
            allOpaque = allOpaque && fast.pixel<uint16_t>(x, y)[3] == 65535;
    EXPECT_TRUE(allOpaque);

    // Translucent pixels are weighted by their alpha: a transparent red half leaves no red in
    // the opaque blue half beside it.
    RasterImage halves = RasterImage::make(200, 100, PixelType::uint8);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            uint8_t* p = halves.pixel<uint8_t>(x, y);
            if (x < 100)
                p[0] = 255, p[3] = 0;
            else
                p[2] = 255, p[3] = 255;
        }
    const RasterImage small = resizeLanczos(halves, 50, 25, 1);
    ASSERT_FALSE(small.empty());
    // At a scale of 4, output column 25 begins at source column 100, so the check starts right at
    // the seam, where red would leak in first.
    for (int x = 25; x < 50; ++x) {
        EXPECT_LE(small.pixel<uint8_t>(x, 12)[0], 1) << x;
        EXPECT_GE(small.pixel<uint8_t>(x, 12)[2], 250) << x;
    }
}

TEST(RawDecoder, DevelopsARawFileUprightAtFullSize)
{
    TempDir dir;
    // The fourth argument is the orientation: 6 turns the stored 64 × 32 into 32 × 64.
    ASSERT_TRUE(testing::writeLinearDng(dir / "frame.dng", 64, 32, 6));
    const DecodeResult developed = decodeRaw(dir / "frame.dng");
    ASSERT_TRUE(developed.ok()) << developed.error;
    EXPECT_EQ(developed.image->width, 32);
    EXPECT_EQ(developed.image->height, 64);
    EXPECT_EQ(developed.image->pixelType, PixelType::uint16);
    // The stored left half (red-heavy) is the upright top.
    const uint16_t* top = developed.image->pixel<uint16_t>(16, 3);
    const uint16_t* bottom = developed.image->pixel<uint16_t>(16, 60);
    // Developing changes the exact values, so only a clear dominance is asked. The product is
    // computed as int and cannot overflow 16 bits.
    EXPECT_GT(top[0], 2 * top[2]);
    EXPECT_GT(bottom[2], 2 * bottom[0]);

    const DecodeResult linear = decodeRaw(dir / "frame.dng", PixelType::float32, ColorEncoding::linearSrgb);
    ASSERT_TRUE(linear.ok()) << linear.error;
    EXPECT_EQ(linear.image->encoding, ColorEncoding::linearSrgb);
    // Both decodes must describe the same light: the sRGB green, linearised here, has to match the
    // linear decode to within a thousandth.
    EXPECT_NEAR(linear.image->pixel<float>(16, 3)[1], srgbToLinear(top[1] / 65535.0f), 1e-3f);
}

TEST(RawDecoder, ReadsADeflateCompressedLinearDngThroughLibtiff)
{
    // The DNGs this program writes are Deflate-compressed, which this system's LibRaw cannot unpack.
    TempDir dir;
    // The final argument turns on the Deflate compression.
    ASSERT_TRUE(testing::writeLinearDng(dir / "written.dng", 64, 32, 1, 0, true));
    // Asking for linear output in 16 bits matches how the file is stored, so the samples should
    // come back almost untouched.
    const DecodeResult linear = decodeRaw(dir / "written.dng", PixelType::uint16, ColorEncoding::linearSrgb);
    ASSERT_TRUE(linear.ok()) << linear.error;
    EXPECT_EQ(linear.image->width, 64);
    EXPECT_EQ(linear.image->height, 32);
    // Stored as linear sRGB: left half (60000, 2000, 2000), right half (2000, 2000, 60000).
    const uint16_t* left = linear.image->pixel<uint16_t>(5, 10);
    const uint16_t* right = linear.image->pixel<uint16_t>(60, 10);
    EXPECT_NEAR(left[0], 60000, 2);
    EXPECT_NEAR(left[2], 2000, 2);
    EXPECT_NEAR(right[0], 2000, 2);
    EXPECT_NEAR(right[2], 60000, 2);
    EXPECT_EQ(left[3], 0xffff);
}

TEST(RawDecoder, ReadsTheEmbeddedPreviewWithoutDevelopingTheRawData)
{
    TempDir dir;
    ASSERT_TRUE(testing::writeLinearDng(dir / "camera.dng", 64, 32, 1, 16));
    const EmbeddedPreviewResult result = rawEmbeddedPreview(dir / "camera.dng");
    ASSERT_TRUE(result.preview) << result.error;
    // The preview has the 2:1 shape of the 64 × 32 frame at a quarter of its size, so its
    // dimensions alone tell it from the RAW picture.
    EXPECT_EQ(result.preview->width, 16);
    EXPECT_EQ(result.preview->height, 8);
    // A preview can be reported without a decoded bitmap, so this is checked before the pixels are
    // read.
    ASSERT_TRUE(result.preview->bitmap);
    EXPECT_TRUE(isRedish(*result.preview->bitmap, 2, 4));
    EXPECT_TRUE(isBlueish(*result.preview->bitmap, 14, 4));

    const DecodeResult developed = decodeRaw(dir / "camera.dng");
    ASSERT_TRUE(developed.ok()) << developed.error;
    EXPECT_EQ(developed.image->width, 64);  // the RAW data, not the preview

    // Written without the preview argument: a file without a preview gives none, even though its
    // RAW data is sound.
    ASSERT_TRUE(testing::writeLinearDng(dir / "bare.dng", 64, 32));
    EXPECT_FALSE(rawEmbeddedPreview(dir / "bare.dng").preview);
}

TEST(RawDecoder, RefusesFilesThatAreNotRaw)
{
    TempDir dir;
    // A valid PNG under a RAW extension: the name must not be enough to pass it off as RAW.
    writeOrFail(halves(16, 16), dir / "not-raw.nef", {.format = ImageFileFormat::png});
    const DecodeResult decoded = decodeRaw(dir / "not-raw.nef");
    EXPECT_FALSE(decoded.ok());
    // A picture of another format counts as unreadable for the RAW decoder, not as damaged.
    EXPECT_EQ(decoded.failure, DecodeFailure::unreadable);
    EXPECT_FALSE(rawEmbeddedPreview(dir / "not-raw.nef").preview.has_value());
    EXPECT_FALSE(decodeRaw(dir / "missing.nef").ok());
}

}  // namespace
}  // namespace ovelmere::platform
