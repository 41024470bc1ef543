/*
 * Checks how the detail panel's picture is decoded, published and counted against thumbnail
 * builds. The first test calls the static detailImage() directly on photos, a missing file and a
 * video. The other two run start() through the display queue and listen for imageChanged, with
 * BusyPool holding that queue when the order of events matters. They share the process-wide
 * ThumbnailLaneScheduler, so its counts have to return to zero before a test ends.
 */
#include "app/gallery/panes/GalleryDetailDecoder.h"

#include <memory>
#include <utility>

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "platform/video/testing/VideoFixtureWriter.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;

namespace {

class GalleryDetailDecoderFixture : public ::testing::Test {
protected:
    void SetUp() override { ovelmere::testing::ensureApplication(); }

    std::string photo(const char* name, int width, int height)
    {
        // The picture is solid red, 220 of 255, so tests can recognise it by its red channel with
        // a margin for JPEG loss. The write is checked with EXPECT because ASSERT cannot be used
        // in a function that returns a value.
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

// Keeps every thread of a pool busy until released, so that work queued meanwhile waits.
class BusyPool {
public:
    // Returns only when each thread of the pool is occupied. The pool must be able to start
    // maxThreadCount() tasks, or the constructor waits forever.
    explicit BusyPool(QThreadPool& pool)
        : m_threads(pool.maxThreadCount())
    {
        // Each task takes its own shared_ptr copies of the semaphores, because it may still be
        // inside acquire() when the BusyPool object is already gone.
        for (int thread = 0; thread < m_threads; ++thread)
            pool.start([started = m_started, release = m_release] {
                started->release();
                release->acquire();
            });
        // Waits for one permit from each task. Without this, a thread could still be free when the
        // test queues the work that is meant to wait.
        m_started->acquire(m_threads);
    }
    ~BusyPool() { release(); }
    // The exchange makes a second call harmless: with 4 threads the first call gives 4 permits and
    // the one from the destructor gives 0.
    void release() { m_release->release(std::exchange(m_threads, 0)); }

private:
    int m_threads;
    std::shared_ptr<QSemaphore> m_started = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_release = std::make_shared<QSemaphore>();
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
    // This has to run before the thumbnail is written below, since the same path then gives a
    // picture.
    EXPECT_TRUE(GalleryDetailDecoder::detailImage(missing, 0, false).isNull());
    ASSERT_TRUE(writeThumbnailPNG(ovelmere::testing::solidImage(32, 24, 20, 230, 20),
                                  ThumbnailCacheBuilder::cacheURL(missing), std::nullopt));
    image = GalleryDetailDecoder::detailImage(missing, 0, false);
    ASSERT_FALSE(image.isNull());
    // The cached thumbnail is green while the photos are red, so the channel shows which source
    // the picture came from.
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
    // Both decodes are started without going back to the event loop in between, so the second
    // replaces the first before any answer can be published.
    decoder.start(record(first), false);
    decoder.start(record(second), false);
    ASSERT_TRUE(waitUntil([&] { return changed.count() >= 1; }));
    // Gives a publication by the replaced decode a chance to arrive before the count is compared
    // with exactly 1.
    QCoreApplication::processEvents();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString().toStdString(), second);
    EXPECT_EQ(decoder.image().size(), QSize(40, 30));
    EXPECT_FALSE(decoder.decodingPath());

    // The panel moved to another photo before the answer came: nothing is published. The queue is
    // held so that the answer cannot come before the move.
    BusyPool busy(thumbnailDisplayQueue());
    decoder.start(record(first), false);
    decoder.setShownPath(second);
    // The decode can run only from here, after the shown path has moved to the other photo.
    busy.release();
    // A count of zero says that the work item has run, not that its answer has been handled, hence
    // the further wait.
    ASSERT_TRUE(waitUntil([&] { return ThumbnailLaneScheduler::shared().displayInFlight() == 0; }));
    QTest::qWait(100);  // the decode's caller resumes from the event loop
    EXPECT_EQ(changed.count(), 1);
    decoder.reset();
    EXPECT_TRUE(decoder.image().isNull());
}

// A decode waiting its turn on the display lane already holds thumbnail builds to one, and every
// decode gives its count back once its work item has run, an abandoned one too.
TEST_F(GalleryDetailDecoderFixture, AQueuedDecodeHoldsBuildsBackUntilItHasRun)
{
    const std::string first = photo("a.jpg", 64, 48);
    const std::string second = photo("b.jpg", 40, 30);
    ThumbnailLaneScheduler& scheduler = ThumbnailLaneScheduler::shared();
    // The scheduler is shared by the whole process, and the counts of 1 and 2 expected below hold
    // only if it starts idle.
    ASSERT_EQ(scheduler.displayInFlight(), 0);
    ASSERT_EQ(scheduler.buildRunning(), 0);
    GalleryDetailDecoder decoder;
    QSignalSpy changed(&decoder, &GalleryDetailDecoder::imageChanged);
    // Declared after the decoder and so destroyed before it: if an assertion leaves the test
    // early, the held threads are released first.
    BusyPool busy(thumbnailDisplayQueue());

    decoder.start(record(first), false);
    EXPECT_EQ(scheduler.displayInFlight(), 1) << "counted while it waits in the queue";
    // The first build gets the single slot left while a display decode is counted. buildFinished()
    // below hands it back, so the shared scheduler keeps no trace of this test.
    ASSERT_TRUE(scheduler.tryStartBuild());
    EXPECT_FALSE(scheduler.tryStartBuild()) << "a second build waits meanwhile";
    scheduler.buildFinished();
    // The first decode is abandoned now but its work item is still queued, so the count rises to 2
    // instead of staying at 1.
    decoder.start(record(second), false);
    EXPECT_EQ(scheduler.displayInFlight(), 2);

    busy.release();
    // Both conditions are needed: one publication shows that the abandoned decode stayed silent,
    // and a count of zero shows that it still gave its place back.
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1 && scheduler.displayInFlight() == 0; }));
    EXPECT_EQ(changed.at(0).at(0).toString().toStdString(), second);
}
