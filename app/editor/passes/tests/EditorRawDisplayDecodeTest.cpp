/*
 * Checks two decode entry points, decodeRAWDisplay and decodeRAWDisplayImage, against small files
 * written into a temporary directory. The first test covers the plain loader and its errors, the
 * second compares the pixels of the two entry points, and the third marks files as online-only
 * placeholders and expects a refusal. The tests share no state: fixtures have to be on disk before
 * the decode call that reads them, and outcomes are read from the result's ok(), error and image.
 */
#include "app/editor/passes/EditorRawDisplayDecode.h"

#include <algorithm>
#include <fstream>

#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "EditingCore/Image/FloatImage.h"
#include "platform/files/CloudPlaceholderMark.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

TEST(EditorRawDisplayDecode, NonRawFilesAndUndevelopableRawFilesGoToTheLoader)
{
    testing::TempDir dir;
    testing::writeJpegFixture(dir / "photo.jpg", 64, 48, nullptr);
    const RawDisplayDecodeResult jpeg = decodeRAWDisplay(dir / "photo.jpg").get();
    // Fatal on failure because the lines below dereference the image.
    ASSERT_TRUE(jpeg.ok()) << jpeg.error;
    EXPECT_FALSE(jpeg.developedAsRaw);
    EXPECT_EQ(jpeg.image->width, 64);
    EXPECT_EQ(jpeg.image->height, 48);
    // JPEG stores no alpha, so the decoder has to fill it in as opaque at 16-bit full scale,
    // 65535.
    EXPECT_EQ(jpeg.image->pixel(3, 3)[3], 65535);

    // A RAW name (upper-case extension included) that LibRaw cannot develop: the loader decides.
    for (const char* name : {"broken.DNG", "broken.CR3"}) {
        SCOPED_TRACE(name);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the decode opens it.
        std::ofstream(dir / name) << "not a camera file";
        const RawDisplayDecodeResult broken = decodeRAWDisplay(dir / name).get();
        EXPECT_FALSE(broken.ok());
        EXPECT_FALSE(broken.developedAsRaw);
        // The message must contain the file name, so a user can tell which file failed.
        EXPECT_NE(broken.error.find(name), std::string::npos) << broken.error;
    }
    // This file is never created. Only a non-empty error is required here, not any particular
    // wording.
    const RawDisplayDecodeResult missing = decodeRAWDisplay(dir / "gone.nef").get();
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error.empty());
}

// An 8- or 16-bit PNG of a ramp, opaque or with one translucent pixel.
void writeRampPng(const std::filesystem::path& file, platform::PixelType type, bool translucent)
{
    platform::RasterImage image = platform::RasterImage::make(67, 5, type);
    const uint32_t maximum = type == platform::PixelType::uint8 ? 255 : 65535;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 4; ++c) {
                // Alpha stays at the maximum while colour wraps modulo maximum + 1. For x = 1, y =
                // 0, c = 0 the product is 977 * 37 = 36149, stored as is in 16 bits but as 53 in 8
                // bits. Neighbouring pixels and channels therefore differ, which makes a shifted
                // or swapped read show up.
                const uint32_t value = c == 3 ? maximum : (uint32_t(x * 977 + y * 131 + c * 4093) * 37) % (maximum + 1);
                if (type == platform::PixelType::uint8)
                    image.pixel<uint8_t>(x, y)[c] = static_cast<uint8_t>(value);
                else
                    image.pixel<uint16_t>(x, y)[c] = static_cast<uint16_t>(value);
            }
    // Only alpha changes, at column 4, row 2; 30000 of 65535 is about 46 percent opaque. The
    // colour values keep the ramp.
    if (translucent) {
        if (type == platform::PixelType::uint8)
            image.pixel<uint8_t>(4, 2)[3] = 100;
        else
            image.pixel<uint16_t>(4, 2)[3] = 30000;
    }
    platform::ImageWriteOptions options;
    options.format = platform::ImageFileFormat::png;
    options.orientation = 0;
    // ASSERT leaves only this helper, not the calling test, and needs the function to return void.
    ASSERT_TRUE(platform::writeImage(image, file, options).ok());
}

// The reference is the raster from decodeRAWDisplay converted by imageFromRaster, so the test
// proves that the two paths agree, not that either matches the source pixels.
TEST(EditorRawDisplayDecode, TheEngineImageHoldsTheValuesOfTheWorkingRaster)
{
    testing::TempDir dir;
    testing::writeJpegFixture(dir / "photo.jpg", 64, 48, nullptr);
    writeRampPng(dir / "eight.png", platform::PixelType::uint8, false);
    writeRampPng(dir / "sixteen.png", platform::PixelType::uint16, false);
    writeRampPng(dir / "translucent.png", platform::PixelType::uint16, true);
    // Without a profile: read straight into the engine's image.
    testing::writePngFixture(dir / "plain16.png", 33, 17, nullptr, 16);
    platform::RasterImage turned = platform::RasterImage::make(37, 23, platform::PixelType::uint8);
    // Every fourth byte is alpha and stays opaque; the others wrap at 256, so i = 37 gives 259,
    // stored as 3.
    for (size_t i = 0; i < turned.bytes.size(); ++i)
        turned.bytes[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * 7);
    // EXIF orientation 6 means a quarter turn, which swaps width and height when applied. A path
    // that ignored it would differ from the other in size, 37 x 23 against 23 x 37.
    ASSERT_TRUE(platform::writeImage(turned, dir / "turned.jpg",
                                     {.format = platform::ImageFileFormat::jpeg, .embedSrgbProfile = false, .orientation = 6})
                    .ok());
    for (const char* name : {"photo.jpg", "eight.png", "sixteen.png", "translucent.png", "plain16.png", "turned.jpg"}) {
        SCOPED_TRACE(name);
        const RawDisplayDecodeResult raster = decodeRAWDisplay(dir / name).get();
        const RawDisplayImageResult image = decodeRAWDisplayImage(dir / name).get();
        ASSERT_TRUE(raster.ok()) << raster.error;
        ASSERT_TRUE(image.ok()) << image.error;
        const editing::FloatImage expected = editing::imageFromRaster(*raster.image);
        // Sizes are checked first because the row comparison below walks both images using the
        // expected dimensions.
        ASSERT_EQ(image.image->width(), expected.width());
        ASSERT_EQ(image.image->height(), expected.height());
        // Equality is exact, with no tolerance, over four values per pixel; a failure prints the
        // row number.
        for (int y = 0; y < expected.height(); ++y)
            ASSERT_TRUE(std::equal(expected.row(y), expected.row(y) + size_t(expected.width()) * 4, image.image->row(y))) << y;
    }
    const RawDisplayImageResult missing = decodeRAWDisplayImage(dir / "gone.jpg").get();
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error.empty());
}

TEST(EditorRawDisplayDecode, AProvidersPlaceholderIsRefusedAsOnlineOnlyWithoutBeingRead)
{
    testing::TempDir dir;
    testing::writeJpegFixture(dir / "photo.jpg", 64, 48, nullptr);  // whole bytes: only the mark refuses it
    std::ofstream(dir / "scan.dng") << "not a camera file";
    for (const char* name : {"photo.jpg", "scan.dng"}) {
        SCOPED_TRACE(name);
        // The value is one byte without a terminator, and flags 0 creates or replaces the
        // attribute. If it can't be set, the skip ends the whole test, including names not yet
        // tried.
        if (::setxattr((dir / name).c_str(), platform::kProviderPlaceholderAttribute, "1", 1, 0) != 0)
            GTEST_SKIP() << "this file system keeps no user attributes";
        const RawDisplayDecodeResult decoded = decodeRAWDisplay(dir / name).get();
        EXPECT_FALSE(decoded.ok());
        EXPECT_FALSE(decoded.developedAsRaw);
        // The full text matters for scan.dng, whose content would fail to decode even without the
        // mark: only this message shows that the placeholder check refused it. It carries the bare
        // file name, not the path.
        EXPECT_EQ(decoded.error, std::string("Online-only file not downloaded: ") + name);
    }
}

}  // namespace
}  // namespace ovelmere
