/*
 * Runs the thumbnail refresh of Folder Sync against real files in isolated user folders, with file
 * dates set by hand to small numbers so that stamps can be compared exactly. The first test checks
 * which records count as stale, the second the order of the marks around a rebuild and the scope
 * of one folder, the third that thumbnails of removed photos go through a queue shared with other
 * cleanups. The recorded marks live in a global list that the second test clears before its run.
 */
#include "app/folders/sync/FolderSyncThumbnailRefresh.h"

#include <filesystem>
#include <fstream>

#include <QSemaphore>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/folders/actions/RemovedRecordCacheHygiene.h"
#include "app/folders/tests/CataloguedPhotos.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailFileStamps.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

TEST(FolderSyncThumbnailRefresh, OnlyAThumbnailWhoseStampDiffersFromItsPhotoIsStale)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const std::string root = fs::canonical(folders.root()).string();
    fs::create_directories(ThumbnailCacheBuilder::cacheFolder());
    std::vector<coreapi::ImageRecord> records;
    // Adds one record in each call, whether or not its files exist; an empty stamp leaves out the
    // photo or the thumbnail, which is how the missing-file cases arise.
    const auto photo = [&](int64_t id, const char* name, std::optional<int64_t> photoStamp,
                           std::optional<int64_t> thumbnailStamp) {
        const std::string path = root + "/" + name;
        if (photoStamp) {
            std::ofstream(path) << "x";
            // The stream is a temporary that closes at the end of its statement, so the date is
            // set after the last write and the write cannot replace it with the current time.
            setFileDates(path, *photoStamp);
        }
        if (thumbnailStamp) {
            std::ofstream(ThumbnailCacheBuilder::cacheURL(path)) << "png";
            setFileDates(ThumbnailCacheBuilder::cacheURL(path), *thumbnailStamp);
        }
        coreapi::ImageRecord record;
        record.id = id;
        record.filePath = path;
        records.push_back(record);
    };
    // Record 1 has equal stamps (100 and 100) and is current. Record 2 differs (200 against 100)
    // and is stale. Records 3 and 4 lack the thumbnail or the photo, so there is no pair to
    // compare.
    photo(1, "current.jpg", 100, 100);
    photo(2, "changed.jpg", 200, 100);
    photo(3, "unbuilt.jpg", 200, std::nullopt);
    photo(4, "gone.jpg", std::nullopt, 100);
    photo(50, "unstamped.jpg", 200, 100);  // beyond the backfill
    // A changed file whose bytes are only in the cloud is not rebuilt from.
    photo(5, "online.jpg", 200, 100);
    // Tells whether this file system took the mark. Where it did not, online.jpg is an ordinary
    // changed file, and the counts expected below are one higher.
    const bool placeholder = ovelmere::testing::markCloudPlaceholder(root + "/online.jpg");

    // The coverage stands for a backfill that got as far as ID 10, which rules out record 50
    // although its stamps differ just like those of record 2.
    const std::vector<coreapi::ImageRecord> stale =
        staleThumbnailRecords(records, [](int64_t id) { return id <= 10; });
    // Stops the test on a wrong count, since the next line reads the first element.
    ASSERT_EQ(stale.size(), placeholder ? 1u : 2u);
    EXPECT_EQ(stale[0].id, 2);

    platform::Preferences preferences(folders.root() / "preferences.json");
    // The stored last ID is itself covered: 10 passes and 50 does not. Once the backfill is marked
    // done, the last ID no longer limits anything.
    preferences.setInteger("thumbnailStampBackfillLastID", 10);
    EXPECT_FALSE(stampCoverage(preferences)(50));
    EXPECT_TRUE(stampCoverage(preferences)(10));
    preferences.setBool("thumbnailStampBackfillDone", true);
    EXPECT_TRUE(stampCoverage(preferences)(50));
    // With full coverage record 50 joins record 2, giving 2, or 3 where online.jpg could not be
    // marked.
    EXPECT_EQ(staleThumbnailRecords(records, stampCoverage(preferences)).size(), placeholder ? 2u : 3u);
}

namespace {

// Global because the recorder is a plain function without captures. Each entry holds the IDs of
// one call and whether it came after the write.
std::vector<std::pair<std::vector<int64_t>, bool>> g_marks;

// Takes the IDs by value, so they belong to the coroutine and can be moved into the list.
QCoro::Task<void> recordMarks(std::vector<int64_t> ids, bool afterWrite)
{
    g_marks.emplace_back(std::move(ids), afterWrite);
    co_return;
}

}  // namespace

TEST(FolderSyncThumbnailRefresh, MarksSearchVectorsAroundTheRebuildsOfOneFolder)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    const std::string root = fs::canonical(folders.root()).string();
    fs::create_directories(root + "/Trip/Sub");
    fs::create_directories(ThumbnailCacheBuilder::cacheFolder());
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue(root + "/catalogue.db")));
    std::map<std::string, int64_t> ids;
    // Both photos get stamps of 200 against 100, so both are stale and only the folder decides
    // which is refreshed. The size 13 is the length of "not a picture", which keeps the row in
    // step with the file.
    for (const std::string& path : {root + "/Trip/a.jpg", root + "/Trip/Sub/b.jpg"}) {
        std::ofstream(path) << "not a picture";
        setFileDates(path, 200);
        std::ofstream(ThumbnailCacheBuilder::cacheURL(path)) << "png";
        setFileDates(ThumbnailCacheBuilder::cacheURL(path), 100);
        const std::optional<int64_t> inserted = ovelmere::testing::catalogueJpeg(path, 13);
        ASSERT_TRUE(inserted);
        ids[path] = *inserted;
    }
    g_marks.clear();
    // Counts how often the refresh asks for a coverage, not how often a photo is checked against
    // it.
    int coverages = 0;
    const StampCoverageSource everyPhoto = [&coverages]() -> StampCoverage {
        ++coverages;
        return [](int64_t) { return true; };
    };
    const int64_t built = QCoro::waitFor(refreshStaleThumbnails({root + "/Trip"}, everyPhoto, recordMarks));
    EXPECT_EQ(built, 0);  // the file cannot be decoded: the old thumbnail stays
    // Only the photo directly in the folder; its subfolder's photo waits for its own folder.
    const std::vector<int64_t> expected = {ids.at(root + "/Trip/a.jpg")};
    ASSERT_EQ(g_marks.size(), 2u);
    // The false mark comes before the true one, and both name the same photo even though nothing
    // was built.
    EXPECT_EQ(g_marks[0], std::make_pair(expected, false));
    EXPECT_EQ(g_marks[1], std::make_pair(expected, true));
    // The backfill's progress is read again for each folder, on this thread.
    EXPECT_EQ(coverages, 1);
    QCoro::waitFor(refreshStaleThumbnails({root + "/Trip", root + "/Trip/Sub"}, everyPhoto, recordMarks));
    // The counter runs on from the first refresh: 1 and then one for each of the two folders makes
    // 3.
    EXPECT_EQ(coverages, 3);
}

TEST(FolderSyncThumbnailRefresh, RemovedPhotosLoseTheirThumbnailsOnTheSharedCleanupQueue)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const std::string root = fs::canonical(folders.root()).string();
    fs::create_directories(ThumbnailCacheBuilder::cacheFolder());
    const std::string removed = root + "/removed.jpg";
    const std::string kept = root + "/kept.jpg";
    std::ofstream(ThumbnailCacheBuilder::cacheURL(removed)) << "png";
    std::ofstream(ThumbnailCacheBuilder::cacheURL(kept)) << "png";

    // While another cleanup holds the queue, Folder Sync's waits behind it.
    QSemaphore held;
    QThreadPool& queue = RemovedRecordCacheHygiene::hygieneQueue();
    queue.start([&held] { held.acquire(); });
    // The second path never had a thumbnail, so the cleanup also meets a cache file that does not
    // exist.
    forgetRemovedThumbnails({removed, root + "/never-built.jpg"});
    // Still present because the cleanup is only queued; a removal done directly in the call, or on
    // another thread at once, would fail here.
    EXPECT_TRUE(fs::exists(ThumbnailCacheBuilder::cacheURL(removed)));
    held.release();
    // The removal runs on another thread, so its result can be checked only after the queue is
    // empty.
    queue.waitForDone();
    EXPECT_FALSE(fs::exists(ThumbnailCacheBuilder::cacheURL(removed)));
    EXPECT_TRUE(fs::exists(ThumbnailCacheBuilder::cacheURL(kept)));
}
