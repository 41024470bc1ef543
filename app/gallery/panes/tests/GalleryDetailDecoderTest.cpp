#include "app/gallery/panes/GalleryDetailDecoder.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/video/testing/VideoFixtureWriter.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;

namespace {

class GalleryDetailDecoderFixture : public ::testing::Test {
protected:
    void SetUp() override { ovelmere::testing::ensureApplication(); }

    std::string photo(const char* name, int width, int height)
    {
        const std::string path = (m_folders.root() / name).string();
        EXPECT_TRUE(platform::writeImage(ovelmere::testing::solidImage(width, height, 220, 20, 20), path, {}).ok());
        return path;
    }

    coreapi::ImageRecord record(const std::string& path, int32_t rotation = 0)
    {
        coreapi::ImageRecord made;
        made.filePath = path;
        made.rotation = rotation;
        return made;
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
};

}  // namespace

TEST_F(GalleryDetailDecoderFixture, DecodesTurnedOrFallsBackToTheCachedThumbnail)
{
    const std::string landscape = photo("wide.jpg", 64, 48);
    QImage image = GalleryDetailDecoder::detailImage(landscape, 0, false);
    EXPECT_EQ(image.size(), QSize(64, 48));
    EXPECT_GT(image.pixelColor(32, 24).red(), 180);
    EXPECT_EQ(GalleryDetailDecoder::detailImage(landscape, 90, false).size(), QSize(48, 64)) << "the stored rotation turns it";

    // A file that cannot be read shows its cached thumbnail, or nothing.
    const std::string missing = (m_folders.root() / "gone.jpg").string();
    EXPECT_TRUE(GalleryDetailDecoder::detailImage(missing, 0, false).isNull());
    ASSERT_TRUE(writeThumbnailPNG(ovelmere::testing::solidImage(32, 24, 20, 230, 20),
                                  ThumbnailCacheBuilder::cacheURL(missing), std::nullopt));
    image = GalleryDetailDecoder::detailImage(missing, 0, false);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.pixelColor(16, 12).green(), 180);

    const std::string video = (m_folders.root() / "clip.mov").string();
    ovelmere::testing::writeVideoFixture(video, {.width = 64, .height = 48});
    EXPECT_EQ(GalleryDetailDecoder::detailImage(video, 0, false).size(), QSize(64, 48)) << "the poster frame";
}

TEST_F(GalleryDetailDecoderFixture, OnlyTheNewestDecodePublishes)
{
    const std::string first = photo("a.jpg", 64, 48);
    const std::string second = photo("b.jpg", 40, 30);
    GalleryDetailDecoder decoder;
    QSignalSpy changed(&decoder, &GalleryDetailDecoder::imageChanged);
    decoder.start(record(first), false);
    decoder.start(record(second), false);
    ASSERT_TRUE(waitUntil([&] { return changed.count() >= 1; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString().toStdString(), second);
    EXPECT_EQ(decoder.image().size(), QSize(40, 30));
    EXPECT_FALSE(decoder.decodingPath());

    // The panel moved to another photo before the answer came: nothing is published.
    decoder.start(record(first), false);
    decoder.setShownPath(second);
    QTest::qWait(300);
    EXPECT_EQ(changed.count(), 1);
    decoder.reset();
    EXPECT_TRUE(decoder.image().isNull());
}
