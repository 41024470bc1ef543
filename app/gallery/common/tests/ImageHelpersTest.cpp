/*
 * Runs the gallery's image helpers against real files in a temporary folder: decoding to eight
 * bits, writing thumbnails with a time stamp, rotating, and taking poster frames from video.
 * Pictures come from gradient(), whose pixel values encode their coordinates, so a test can tell
 * from one pixel where it came from. The refusals count as much as the successes: text, FIFOs,
 * symbolic links and missing videos have to give no image.
 */
#include "app/gallery/common/ImageHelpers.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files/FileTimes.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/testing/TempDir.h"
#include "platform/video/testing/VideoFixtureWriter.h"

using namespace ovelmere;
using platform::PixelType;
using platform::RasterImage;

namespace {

// Red encodes x, and in eight-bit images green encodes y. Eight-bit values wrap at 256, so x = 399
// is stored as 143; sixteen-bit red is x * 600, which fits up to x = 109.
RasterImage gradient(int width, int height, PixelType type)
{
    RasterImage image = RasterImage::make(width, height, type);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (type == PixelType::uint16) {
                uint16_t* pixel = image.pixel<uint16_t>(x, y);
                pixel[0] = static_cast<uint16_t>(x * 600);
                pixel[3] = 65535;
            } else {
                uint8_t* pixel = image.pixel<uint8_t>(x, y);
                pixel[0] = static_cast<uint8_t>(x);
                pixel[1] = static_cast<uint8_t>(y);
                pixel[3] = 255;
            }
        }
    return image;
}

}  // namespace

TEST(ImageHelpers, DecodesDeepImagesToEightBitsOfTheSameSize)
{
    ovelmere::testing::TempDir folder;
    platform::ImageWriteOptions tiff{.format = platform::ImageFileFormat::tiff, .orientation = 0};
    ASSERT_TRUE(platform::writeImage(gradient(40, 30, PixelType::uint16), folder / "deep.tif", tiff).ok());
    const auto decoded = decodedImage(folder / "deep.tif");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->pixelType, PixelType::uint8);
    EXPECT_EQ(decoded->width, 40);
    EXPECT_EQ(decoded->height, 30);
    // The last column holds 39 * 600 = 23400 of 65535, which is about 91 of 255; the tolerance of
    // 1 allows for either way of rounding.
    EXPECT_NEAR(decoded->pixel<uint8_t>(39, 0)[0], 39 * 600 * 255 / 65535, 1);

    std::ofstream(folder / "text.png") << "not a picture";
    EXPECT_FALSE(decodedImage(folder / "text.png").has_value());

    // A name the image library reads as a file name with load options cannot be opened from its
    // path; its bytes still decode.
    const auto bracketed = folder / "scan [2]";
    ASSERT_TRUE(platform::writeImage(gradient(12, 8, PixelType::uint8), bracketed,
                                     {.format = platform::ImageFileFormat::png, .orientation = 0})
                    .ok());
    // The name has no extension either, so the format has to be recognised from the content.
    const auto fromBytes = decodedImage(bracketed);
    ASSERT_TRUE(fromBytes.has_value());
    EXPECT_EQ(fromBytes->width, 12);
    EXPECT_EQ(fromBytes->pixel<uint8_t>(11, 0)[0], 11);
}

TEST(ImageHelpers, ReadsTheBytesOfRegularFilesOnly)
{
    ovelmere::testing::TempDir folder;
    const auto picture = folder / "picture.png";
    ASSERT_TRUE(platform::writeImage(gradient(12, 8, PixelType::uint8), picture,
                                     {.format = platform::ImageFileFormat::png, .orientation = 0})
                    .ok());
    std::ifstream stream(picture, std::ios::binary);
    // The whole encoded picture is kept in memory so that the FIFO below can offer something that
    // would really decode.
    const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};

    // A FIFO whose writer hands over a whole picture once someone opens it for reading: read
    // through it, the picture would decode; a reader that waited for a writer would wait for ever
    // without this one.
    const auto fifo = folder / "pipe [2]";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader may close its end before the write happens, and the default action of SIGPIPE
    // would then end the test process.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> done = false;
    std::thread writer([&] {
        while (!done) {
            // Opening a FIFO for writing without blocking fails while nobody reads it, so the
            // thread keeps polling and can notice done; a blocking open would hang the join when
            // the FIFO is correctly left unopened.
            const int descriptor = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (descriptor < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            [[maybe_unused]] const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
            ::close(descriptor);
        }
    });
    const std::optional<RasterImage> decoded = decodedImage(fifo);
    done = true;
    writer.join();
    std::signal(SIGPIPE, previous);
    EXPECT_FALSE(decoded.has_value()) << "a FIFO is not read";

    // The brackets matter here too: they send the decoder to its byte-reading path, where the link
    // is refused although its target is a regular picture.
    std::filesystem::create_symlink(picture, folder / "link [2]");
    EXPECT_FALSE(decodedImage(folder / "link [2]").has_value()) << "a link is not followed for its bytes";
}

TEST(ImageHelpers, WritesThumbnailsThroughAStagingFileWithTheirStamp)
{
    ovelmere::testing::TempDir folder;
    const auto target = folder / "new" / "folder" / "thumb.png";
    // Neither parent folder exists yet, so this also covers their creation.
    ASSERT_TRUE(writeThumbnailPNG(gradient(20, 10, PixelType::uint8), target, 1'600'000'000));
    EXPECT_EQ(platform::modificationSeconds(target), 1'600'000'000);
    // The second write replaces the first at the same path, which the width of 30 confirms below.
    ASSERT_TRUE(writeThumbnailPNG(gradient(30, 10, PixelType::uint8), target, std::nullopt));
    EXPECT_NE(platform::modificationSeconds(target), 1'600'000'000) << "without a stamp it keeps its time of writing";
    EXPECT_EQ(decodedImage(target)->width, 30);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(target.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "no staging file is left behind";

    std::ofstream(folder / "a-file") << "x";
    // The parent is a regular file, so no folder can be made there and the write reports failure.
    EXPECT_FALSE(writeThumbnailPNG(gradient(4, 4, PixelType::uint8), folder / "a-file" / "thumb.png", 1));
}

TEST(ImageHelpers, TurnsImagesByRightAnglesAndKeepsTheCanvasOtherwise)
{
    const RasterImage image = gradient(400, 300, PixelType::uint8);
    const auto quarter = rotatedImage(image, 90);
    ASSERT_TRUE(quarter.has_value());
    EXPECT_EQ(quarter->width, 300);
    EXPECT_EQ(quarter->height, 400);
    // Counter-clockwise: the top-right corner comes to the top-left.
    EXPECT_EQ(quarter->pixel<uint8_t>(0, 0)[0], image.pixel<uint8_t>(399, 0)[0]);
    EXPECT_EQ(rotatedImage(image, 180)->width, 400);
    // Green at the bottom-right corner is 299 wrapped to 43, against 0 along the top row.
    EXPECT_EQ(rotatedImage(image, 180)->pixel<uint8_t>(0, 0)[1], image.pixel<uint8_t>(399, 299)[1]);
    const auto slanted = rotatedImage(image, 45);
    // At 45 degrees the canvas stays 400 wide instead of growing to hold the turned picture, and
    // the uncovered corner has alpha 0.
    EXPECT_EQ(slanted->width, 400);
    EXPECT_EQ(slanted->pixel<uint8_t>(0, 0)[3], 0) << "corners cut off";
}

TEST(ImageHelpers, PosterFramesComeOutUprightAndSmall)
{
    ovelmere::testing::TempDir folder;
    // The stored frames are 96 by 64 with a quarter turn noted beside them, so an upright poster
    // is 64 by 96. That is already below the 200 asked for and keeps its size.
    ovelmere::testing::writeVideoFixture(folder / "portrait.mov",
                                         {.width = 96, .height = 64, .frames = 48, .rotationDegrees = 90});
    const auto frame = videoPosterFrame(folder / "portrait.mov", 200);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, 64);
    EXPECT_EQ(frame->height, 96);
    const auto small = videoPosterFrame(folder / "portrait.mov", 20);
    // The bound is loose: a request for 20 may give a longer side of up to 40.
    EXPECT_LE(std::max(small->width, small->height), 40);
    EXPECT_FALSE(videoPosterFrame(folder / "missing.mov", 200).has_value());
}
