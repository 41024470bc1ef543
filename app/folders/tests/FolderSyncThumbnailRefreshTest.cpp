/*
 * Checks which catalogue records have a stale thumbnail, using real files whose dates are set by
 * hand. A record needs both files, differing stamps and an ID that the stamp coverage accepts; the
 * coverage is first given as a lambda and then read from the preferences.
 */
#include "app/folders/FolderSyncThumbnailRefresh.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/thumbnails/ThumbnailCacheBuilder.h"
#include "app/thumbnails/ThumbnailFileStamps.h"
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
    // An empty stamp means that the file is not created, while the record is added all the same.
    const auto photo = [&](int64_t id, const char* name, std::optional<int64_t> photoStamp,
                           std::optional<int64_t> thumbnailStamp) {
        const std::string path = root + "/" + name;
        if (photoStamp) {
            std::ofstream(path) << "x";
            // Set once the temporary stream has closed, as a later write would move the date.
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
    // Only records 2 and 50 have both files with differing stamps (200 against 100); record 1
    // matches, 3 has no thumbnail and 4 no photo.
    photo(1, "current.jpg", 100, 100);
    photo(2, "changed.jpg", 200, 100);
    photo(3, "unbuilt.jpg", 200, std::nullopt);
    photo(4, "gone.jpg", std::nullopt, 100);
    photo(50, "unstamped.jpg", 200, 100);  // beyond the backfill

    // Coverage up to ID 10 drops record 50, so record 2 is the single result.
    const std::vector<coreapi::ImageRecord> stale =
        staleThumbnailRecords(records, [](int64_t id) { return id <= 10; });
    ASSERT_EQ(stale.size(), 1u);
    EXPECT_EQ(stale[0].id, 2);

    platform::Preferences preferences(folders.root() / "preferences.json");
    // The last ID is inclusive, so 10 is covered and 50 is not, until the done flag lifts the
    // limit.
    preferences.setInteger("thumbnailStampBackfillLastID", 10);
    EXPECT_FALSE(stampCoverage(preferences)(50));
    EXPECT_TRUE(stampCoverage(preferences)(10));
    preferences.setBool("thumbnailStampBackfillDone", true);
    EXPECT_TRUE(stampCoverage(preferences)(50));
    // Full coverage lets record 50 in beside record 2.
    EXPECT_EQ(staleThumbnailRecords(records, stampCoverage(preferences)).size(), 2u);
}
