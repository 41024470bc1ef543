/*
 * Runs writeResizedCopies on real files in a temporary folder and reads the results back from
 * disk, then checks the preset and extension helpers as plain functions. One batch mixes a large
 * photo, a small one, a video and a missing file, so the counts and the names it leaves behind are
 * tested together.
 */
#include "app/browse/copies/ResizedCopyWriter.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

// The casts wrap at 256, so a 2400 pixel wide image repeats its ramp: x = 300 stores 44.
platform::RasterImage gradient(int width, int height)
{
    platform::RasterImage image = platform::RasterImage::make(width, height, platform::PixelType::uint8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = image.pixel<uint8_t>(x, y);
            pixel[0] = static_cast<uint8_t>(x);
            pixel[1] = static_cast<uint8_t>(y);
            pixel[2] = 90;
            pixel[3] = 255;
        }
    return image;
}

coreapi::ImageRecord recordFor(const fs::path& path)
{
    coreapi::ImageRecord record;
    record.filePath = path.string();
    record.fileName = path.filename().string();
    return record;
}

}  // namespace

TEST(ResizedCopyWriter, WritesSmallerJpegsBesideExistingFilesAndSkipsVideos)
{
    ovelmere::testing::TempDir folder;
    const fs::path large = folder.path() / "large.jpg";
    const fs::path small = folder.path() / "small.jpg";
    ASSERT_TRUE(platform::writeImage(gradient(2400, 1600), large, {}).ok());
    ASSERT_TRUE(platform::writeImage(gradient(300, 200), small, {}).ok());
    const fs::path out = folder.path() / "out";
    fs::create_directories(out);
    {
        // The inner scope closes the stream, so the 7 bytes of "keep me" are on disk before the
        // batch runs.
        std::ofstream taken(out / "large_1000.jpg");
        taken << "keep me";
    }
    // The clip is not created on disk either, so a failed count of 1 also shows that the video is
    // left out rather than tried.
    const ResizedCopyResult result = writeResizedCopies(
        {recordFor(large), recordFor(small), recordFor(folder.path() / "clip.MOV"), recordFor(folder.path() / "gone.jpg")},
        settingsFor(ResizedExportPreset::small), out);
    EXPECT_EQ(result.written, 2);
    EXPECT_EQ(result.failed, 1) << "the missing file";
    EXPECT_EQ(fs::file_size(out / "large_1000.jpg"), 7u) << "never replaced";
    // The plain name is taken by the text file, so the copy gets a prefixed name.
    const platform::ImageInfoResult resized = platform::readImageInfo(out / "01_version_large_1000.jpg");
    ASSERT_TRUE(resized.info);
    EXPECT_EQ(resized.info->width, 1000);
    // 1600 * 1000 / 2400 = 666.67, rounded to 667.
    EXPECT_EQ(resized.info->height, 667);
    const platform::ImageInfoResult kept = platform::readImageInfo(out / "small_1000.jpg");
    ASSERT_TRUE(kept.info);
    EXPECT_EQ(kept.info->width, 300) << "never enlarged";
    EXPECT_FALSE(fs::exists(out / "clip_1000.jpg"));
}

TEST(ResizedCopyWriter, PresetsAndVideoExtensions)
{
    EXPECT_EQ(settingsFor(ResizedExportPreset::medium).targetLongEdge, 2000);
    EXPECT_EQ(settingsFor(ResizedExportPreset::medium).derivativeSuffix, "2000");
    EXPECT_TRUE(isResizeExcludedVideo("/a/b.MXF"));
    EXPECT_TRUE(isResizeExcludedVideo("/a/b.m4v"));
    EXPECT_FALSE(isResizeExcludedVideo("/a/b.heic"));
}
