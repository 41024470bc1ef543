#include "app/gallery/grid/GalleryThumbnailLoader.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QSemaphore>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/gallery/common/GalleryThumbnailWriteFence.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/lanes/ThumbnailDisplayRequest.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;

namespace {

// Keeps every thread of the process's display lane busy until released, as long decodes would.
class HeldDisplayLane {
public:
    HeldDisplayLane()
    {
        for (int thread = 0; thread < kWidth; ++thread)
            thumbnailDisplayQueue().start([this] {
                m_started.release();
                m_release.acquire();
                m_finished.release();
            });
        m_started.acquire(kWidth);
    }
    HeldDisplayLane(const HeldDisplayLane&) = delete;
    HeldDisplayLane& operator=(const HeldDisplayLane&) = delete;
    ~HeldDisplayLane()
    {
        release();
        m_finished.acquire(kWidth);
    }

    void release()
    {
        if (!m_released)
            m_release.release(kWidth);
        m_released = true;
    }

    static constexpr int kWidth = 12;

private:
    QSemaphore m_started;
    QSemaphore m_release;
    QSemaphore m_finished;
    bool m_released = false;
};

// Holds every caller of a loader hook until opened, counting how many are inside at once.
class HookGate {
public:
    void enter()
    {
        std::unique_lock lock(m_mutex);
        ++m_entered;
        m_peak = std::max(m_peak, ++m_inside);
        m_changed.wait(lock, [this] { return m_open; });
        --m_inside;
    }
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    int inside() const { return read(m_inside); }
    int entered() const { return read(m_entered); }
    int peak() const { return read(m_peak); }

private:
    int read(const int& count) const
    {
        const std::lock_guard lock(m_mutex);
        return count;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_inside = 0;
    int m_entered = 0;
    int m_peak = 0;
};

class GalleryThumbnailLoaderLaneFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        ASSERT_EQ(thumbnailDisplayQueue().maxThreadCount(), HeldDisplayLane::kWidth);
        ASSERT_EQ(m_scheduler.displayInFlight(), 0);
        ASSERT_EQ(m_scheduler.buildRunning(), 0);
    }

    // `count` photos, each with a cached thumbnail.
    std::vector<coreapi::ImageRecord> cachedPhotos(int count) const
    {
        const platform::RasterImage picture = ovelmere::testing::solidImage(40, 30, 20, 120, 220);
        std::vector<coreapi::ImageRecord> photos;
        for (int number = 0; number < count; ++number) {
            coreapi::ImageRecord record;
            record.id = number + 1;
            record.filePath = (m_folders.root() / ("IMG_" + std::to_string(number) + ".jpg")).string();
            record.fileName = std::filesystem::path(record.filePath).filename().string();
            record.fileExtension = "jpg";
            EXPECT_TRUE(writeThumbnailPNG(picture, ThumbnailCacheBuilder::cacheURL(record.filePath), std::nullopt));
            photos.push_back(std::move(record));
        }
        return photos;
    }

    // `count` photos named after `prefix` that are no pictures, without cache files: each tile
    // tries to make a thumbnail and fails.
    std::vector<coreapi::ImageRecord> unreadablePhotos(const std::string& prefix, int count) const
    {
        std::vector<coreapi::ImageRecord> photos;
        for (int number = 0; number < count; ++number) {
            coreapi::ImageRecord record;
            record.id = 1000 + number;
            record.filePath = (m_folders.root() / (prefix + std::to_string(number) + ".jpg")).string();
            record.fileName = std::filesystem::path(record.filePath).filename().string();
            record.fileExtension = "jpg";
            std::ofstream(record.filePath) << "not a picture";
            photos.push_back(std::move(record));
        }
        return photos;
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    GalleryThumbnailWriteFence m_fence;
    ThumbnailLaneScheduler& m_scheduler = ThumbnailLaneScheduler::shared();
};

// The gallery's and the browse view's loaders read cache files on the one 12-wide display lane,
// so that together they never run more than 12 reads; a read counts as display work from when it
// is queued, holding builds to one while it waits.
TEST_F(GalleryThumbnailLoaderLaneFixture, LoadersReadOnTheSharedDisplayLaneCountedFromWhenQueued)
{
    const std::vector<coreapi::ImageRecord> photos = cachedPhotos(40);
    GalleryThumbnailLoader gallery(m_fence);
    GalleryThumbnailLoader browse(m_fence);
    QSignalSpy galleryShown(&gallery, &GalleryThumbnailLoader::thumbnailReady);
    QSignalSpy browseShown(&browse, &GalleryThumbnailLoader::thumbnailReady);
    std::vector<std::shared_ptr<ThumbnailDisplayRequest>> requests;
    {
        HeldDisplayLane lane;
        // Twenty each: more than either loader could run at once on a lane of its own.
        for (size_t index = 0; index < photos.size(); ++index)
            requests.push_back((index % 2 == 0 ? gallery : browse).load(photos[index], 200, 800));
        EXPECT_EQ(m_scheduler.displayInFlight(), 40) << "every queued read is display work";
        ASSERT_TRUE(m_scheduler.tryStartBuild());
        EXPECT_FALSE(m_scheduler.tryStartBuild()) << "queued reads hold builds to one";
        requests[0]->abandon();
        requests[1]->abandon();
        QCoreApplication::processEvents();
        EXPECT_EQ(m_scheduler.displayInFlight(), 40) << "no read ran while the lane was busy";
        EXPECT_EQ(galleryShown.count() + browseShown.count(), 0);
    }
    ASSERT_TRUE(waitUntil([&] { return m_scheduler.displayInFlight() == 0; }));
    ASSERT_TRUE(waitUntil([&] { return galleryShown.count() == 19 && browseShown.count() == 19; }));
    gallery.waitForIdle();
    browse.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(galleryShown.count() + browseShown.count(), 38) << "the abandoned requests read nothing";
    EXPECT_TRUE(m_scheduler.tryStartBuild()) << "with the reads over builds are not limited";
    m_scheduler.buildFinished();
    m_scheduler.buildFinished();
}

// The gallery's and the browse view's loaders do their source work on one pair of queues: together
// they never make more than 4 thumbnails the user waits for at once, nor check more than 2 shown ones.
TEST_F(GalleryThumbnailLoaderLaneFixture, LoadersShareTheGallerySourceQueuesAndTheirLimits)
{
    struct Case { const char* queue; bool cached; int limit; };
    const Case cases[] = {
        {"generate", false, 4},
        {"refresh",  true,  2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        // Twice the limit for each loader: either alone could fill a queue of its own.
        const int count = 4 * c.limit;
        const std::vector<coreapi::ImageRecord> photos =
            c.cached ? cachedPhotos(count) : unreadablePhotos(c.queue, count);
        HookGate gate;
        GalleryThumbnailLoader gallery(m_fence);
        GalleryThumbnailLoader browse(m_fence);
        // Asked once in every tile's source work, on the queue that runs it.
        for (GalleryThumbnailLoader* loader : {&gallery, &browse})
            loader->setLocalVolumeCheck([&gate](const std::string&) {
                gate.enter();
                return true;
            });
        for (size_t index = 0; index < photos.size(); ++index)
            (index % 2 == 0 ? gallery : browse).load(photos[index], 200, 800);
        // Every cache read is over (work the user waits for still counts) and all source work is queued.
        ASSERT_TRUE(waitUntil([&] {
            return gate.inside() >= c.limit && m_scheduler.displayInFlight() == (c.cached ? 0 : gate.inside());
        }));
        QCoreApplication::processEvents();
        EXPECT_EQ(gate.inside(), c.limit);
        gate.open();
        ASSERT_TRUE(waitUntil([&] { return gate.entered() == count; }));
        gallery.waitForIdle();
        browse.waitForIdle();
        EXPECT_EQ(gate.peak(), c.limit);
    }
}

// A loader destroyed while its reads wait on the display lane does not wait for the lane; the
// reads, when they start, touch nothing of the loader's and give their display count back.
TEST_F(GalleryThumbnailLoaderLaneFixture, ALoaderDestroyedWithReadsQueuedLeavesThemHarmless)
{
    const std::vector<coreapi::ImageRecord> photos = cachedPhotos(5);
    auto fence = std::make_unique<GalleryThumbnailWriteFence>();
    {
        HeldDisplayLane lane;
        {
            GalleryThumbnailLoader loader(*fence);
            for (const coreapi::ImageRecord& photo : photos)
                loader.load(photo, 200, 800);
        }
        fence.reset();  // what the loader read through is gone with it
        EXPECT_EQ(m_scheduler.displayInFlight(), 5) << "the queued reads still count";
    }
    EXPECT_TRUE(waitUntil([&] { return m_scheduler.displayInFlight() == 0; }));
}

}  // namespace
