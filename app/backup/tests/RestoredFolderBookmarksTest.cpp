#include "app/backup/RestoredFolderBookmarks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/backup/tests/BackupFixtures.h"
#include "app/infrastructure/files/BookmarkDictionary.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

TEST(RestoredFolderBookmarks, AddsOnlyResolvableGrantsTheLiveStoreLacks)
{
    testing::TempDir root;
    std::filesystem::create_directories(root / "Photos/Trip");
    std::filesystem::create_directories(root / "Photos/Live");
    const platform::MintedBookmark trip = platform::mintBookmark((root / "Photos/Trip").string());
    const platform::MintedBookmark live = platform::mintBookmark((root / "Photos/Live").string());
    ASSERT_TRUE(trip.ok() && live.ok());
    const nlohmann::json backup = {
        {"scannedDirectoryBookmarks",
         {{(root / "Photos/Trip").string(), platform::encodeBase64(trip.data)},
          {(root / "Photos/Live").string(), platform::encodeBase64({1, 2, 3})},
          {(root / "Photos/Gone").string(), platform::encodeBase64({4, 5, 6})}}}};
    testing::writeText(root / "staged/preferences/preferences.json", backup.dump());

    platform::Preferences preferences(root / "live.json");
    ASSERT_TRUE(writeBookmarkDictionary(preferences, "scannedDirectoryBookmarks",
                                        {{(root / "Photos/Live").string(), live.data}})
                    .ok());
    EXPECT_EQ(restoreFolderBookmarks(root / "staged/preferences", preferences), 1);
    const auto stored = readBookmarkDictionary(preferences, "scannedDirectoryBookmarks");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 2u);
    EXPECT_EQ(stored->at((root / "Photos/Live").string()), live.data) << "a live grant was replaced";
    EXPECT_EQ(restoreFolderBookmarks(root / "staged/preferences", preferences), 0) << "added twice";
    EXPECT_EQ(restoreFolderBookmarks(root / "missing", preferences), 0);
}

}  // namespace
}  // namespace ovelmere
