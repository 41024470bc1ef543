/*
 * Checks the search for embedded previews on files made on the spot: a linear DNG with a preview,
 * a JPEG without one, a JPEG given an EXIF thumbnail through Exiv2, and a path where no file
 * exists. Cases with nothing to find must return an empty preview.
 */
#include "platform/imageio/EmbeddedPreviews.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/testing/LinearDngFixture.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::platform {
namespace {

// A flat picture compresses to very little, so the thumbnail made from it fits the 64 KiB limit of
// a JPEG's EXIF segment.
RasterImage grey(int width, int height)
{
    RasterImage image = RasterImage::make(width, height, PixelType::uint8);
    std::fill(image.bytes.begin(), image.bytes.end(), uint8_t{128});
    return image;
}

TEST(EmbeddedPreviews, FindsTheLargestPreviewOfEachKindOfFile)
{
    ovelmere::testing::TempDir folder;
    ASSERT_TRUE(ovelmere::testing::writeLinearDng(folder / "with-preview.dng", 600, 400, 1, 120));
    const EmbeddedPreviewResult raw = largestEmbeddedPreview(folder / "with-preview.dng");
    ASSERT_TRUE(raw.preview.has_value()) << raw.error;
    // Compares the longer side, the one the fixture's last argument sets.
    EXPECT_EQ(std::max(raw.preview->width, raw.preview->height), 120);

    ASSERT_TRUE(writeImage(grey(900, 600), folder / "plain.jpg", {.format = ImageFileFormat::jpeg, .orientation = 0}).ok());
    EXPECT_FALSE(largestEmbeddedPreview(folder / "plain.jpg").preview.has_value());

    // An EXIF thumbnail of 160 x 120, as cameras write them.
    ASSERT_TRUE(writeImage(grey(160, 120), folder / "thumb.jpg", {.format = ImageFileFormat::jpeg, .orientation = 0}).ok());
    ASSERT_TRUE(writeImage(grey(1600, 1200), folder / "camera.jpg", {.format = ImageFileFormat::jpeg, .orientation = 1}).ok());
    auto image = Exiv2::ImageFactory::open((folder / "camera.jpg").string());
    // Loads the existing metadata first, so that writing it back keeps it. The thumbnail is set in
    // the image's EXIF data in memory and reaches the file only with writeMetadata.
    image->readMetadata();
    Exiv2::ExifThumb thumb(image->exifData());
    thumb.setJpegThumbnail((folder / "thumb.jpg").string());
    image->writeMetadata();
    const EmbeddedPreviewResult exif = largestEmbeddedPreview(folder / "camera.jpg");
    ASSERT_TRUE(exif.preview.has_value()) << exif.error;
    EXPECT_EQ(exif.preview->width, 160);
    // The returned bytes must be a complete JPEG that decodes by itself.
    EXPECT_TRUE(decodeImageData(exif.preview->jpegData).ok());

    EXPECT_FALSE(largestEmbeddedPreview(folder / "missing.heic").preview.has_value());
}

}  // namespace
}  // namespace ovelmere::platform
