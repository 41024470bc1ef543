#include "app/backup/RestoredFolderBookmarks.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/backup/tests/BackupFixtures.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

TEST(RestoredFolderBookmarks, HandsTheResolvableGrantsToTheStoresMergeAndAnswersWhatItAdded)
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
          {(root / "Photos/Live").string(), platform::encodeBase64(live.data)},
          {(root / "Photos/Gone").string(), platform::encodeBase64({4, 5, 6})},
          {(root / "Photos/Odd").string(), 7}}}};
    testing::writeText(root / "staged/preferences/preferences.json", backup.dump());

    std::vector<BookmarkDictionary> handed;
    const RestoredBookmarkMerge merge = [&handed](const BookmarkDictionary& restored) -> int64_t {
        handed.push_back(restored);
        return 1;  // the store already held one of them
    };
    EXPECT_EQ(restoreFolderBookmarks(root / "staged/preferences", merge), 1) << "the merge's own count";
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], (BookmarkDictionary{{(root / "Photos/Trip").string(), trip.data},
                                             {(root / "Photos/Live").string(), live.data}}))
        << "a bookmark that no longer resolves, or is not bookmark data, is not restored";

    handed.clear();
    EXPECT_EQ(restoreFolderBookmarks(root / "missing", merge), 0);
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(restoreFolderBookmarks(root / "staged/preferences", RestoredBookmarkMerge{}), 0);

    // The archive's preferences are read only as a regular file: a link in their place is not followed,
    // and a FIFO is not waited on.
    std::filesystem::create_directories(root / "linked");
    std::filesystem::create_symlink(root / "staged/preferences/preferences.json", root / "linked/preferences.json");
    EXPECT_EQ(restoreFolderBookmarks(root / "linked", merge), 0);
    std::filesystem::create_directories(root / "fifo");
    ASSERT_EQ(::mkfifo((root / "fifo/preferences.json").c_str(), 0600), 0);
    EXPECT_EQ(restoreFolderBookmarks(root / "fifo", merge), 0);
    EXPECT_TRUE(handed.empty());
}

}  // namespace
}  // namespace ovelmere
