/*
 * Exercises the stores that keep folder access in the preferences: the bookmark dictionary, the
 * shelf of pruned bookmarks, and the failure counts and dates beside them. The tests plant raw
 * values under the store keys, make changes through FolderAccessStores and read back from either
 * side. An unreadable value reads as no value at all, which differs from an empty store, and
 * changes to the bookmarks or the shelf are then refused. The last test runs two instances over
 * one Preferences object on two threads.
 */
#include "app/folders/access/FolderAccessStores.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/log/testing/LogLines.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// Only the path and the time vary, because the tests tell records apart by path and rank them by
// age.
PrunedBookmarkRecord shelfRecord(std::string path, int64_t secondsSince1970 = 1000)
{
    return {.path = std::move(path),
            .bookmarkData = {1, 2, 3},
            .prunedAt = std::chrono::system_clock::time_point(std::chrono::seconds(secondsSince1970)),
            .reason = "gone",
            .failureCount = 3};
}

// Keeps the shelf's own order, which some tests rely on. The shelf is dereferenced unchecked, so
// call this only while it can be read.
std::vector<std::string> shelfPaths(const FolderAccessStores& stores)
{
    std::vector<std::string> paths;
    // Held in a local for the whole loop: a temporary dereferenced in the range expression could
    // be gone before the first record is read.
    const auto shelf = stores.backupShelf();
    for (const PrunedBookmarkRecord& record : *shelf)
        paths.push_back(record.path);
    return paths;
}

// The members are built from top to bottom, each from the one before: the folder, the preferences
// in it, the stores over those. Another order would use a member that does not exist yet.
class FolderAccessStoresTest : public ::testing::Test {
protected:
    ovelmere::testing::TempDir m_dir;
    platform::Preferences m_preferences{m_dir / "preferences.json"};
    FolderAccessStores m_stores{m_preferences};
};

}  // namespace

TEST_F(FolderAccessStoresTest, AnUnreadableStoreRefusesEveryChangeAndStaysIntact)
{
    m_preferences.set(FolderAccessStores::kStoreKey, "damaged");
    EXPECT_FALSE(m_stores.storedBookmarks());
    // updateStoredBookmarks answers with an error text, or with nothing on success, which is why
    // successful calls in these tests are asserted to be false.
    EXPECT_EQ(m_stores.updateStoredBookmarks({{"/a", {1}}}, {}),
              std::optional<std::string>(FolderAccessStores::kUndecodableStore));
    EXPECT_EQ(m_stores.mergeRestoredBookmarks({{"/a", {1}}}), 0);
    EXPECT_EQ(*m_preferences.value(FolderAccessStores::kStoreKey), "damaged");

    const nlohmann::json undecodable = {{"/a", "not base64 !"}};  // a bookmark entry that does not decode
    // Here the outer shape is right and a single entry is bad, yet the whole store counts as
    // unreadable: a write built from the readable rest would lose the bad entry.
    m_preferences.set(FolderAccessStores::kStoreKey, undecodable);
    EXPECT_FALSE(m_stores.storedBookmarks());
    EXPECT_TRUE(m_stores.updateStoredBookmarks({{"/b", {1}}}, {}));
    EXPECT_EQ(*m_preferences.value(FolderAccessStores::kStoreKey), undecodable);
}

TEST_F(FolderAccessStoresTest, UpdatesCreateRemoveAndMergeWithoutReplacingStoredGrants)
{
    EXPECT_TRUE(m_stores.storedBookmarks()->empty());
    ASSERT_FALSE(m_stores.updateStoredBookmarks({{"/a", {1}}, {"/b", {2}}}, {}));
    // Removing a path that is not stored is no error: "/b" goes and "/not-stored" is passed over.
    ASSERT_FALSE(m_stores.updateStoredBookmarks({}, {"/b", "/not-stored"}));
    EXPECT_EQ(*m_stores.storedBookmarks(), (BookmarkDictionary{{"/a", {1}}}));

    // A merge only fills gaps. "/a" keeps {1} against the offered {9} and is not counted, so the
    // first call answers 0 and the second, which also brings "/c", answers 1.
    EXPECT_EQ(m_stores.mergeRestoredBookmarks({{"/a", {9}}}), 0);
    EXPECT_EQ(m_stores.mergeRestoredBookmarks({{"/a", {9}}, {"/c", {3}}}), 1);
    EXPECT_EQ(*m_stores.storedBookmarks(), (BookmarkDictionary{{"/a", {1}}, {"/c", {3}}}));
}

TEST_F(FolderAccessStoresTest, GrantingAFolderClearsItsShelvedRecordsOnWholeFolderBoundaries)
{
    // The folder in both spellings, one folder below it, a neighbour whose name merely begins the
    // same, and an unrelated path.
    m_stores.updateBackupShelf({shelfRecord("/p/Photos"), shelfRecord("/p/Photos/"), shelfRecord("/p/Photos/2020"),
                                shelfRecord("/p/Photos Backup"), shelfRecord("/q")},
                               {}, {});
    // A path that is not added leaves the shelf alone.
    ASSERT_FALSE(m_stores.updateStoredBookmarks({{"/q2", {1}}}, {}, {"/p/Photos"}));
    EXPECT_EQ(shelfPaths(m_stores).size(), 5u);

    // Now the folder to clear is also the one being added, so the five records fall to two.
    // "/p/Photos Backup" stays because a match needs the name to end or a slash to follow, not
    // just a common prefix.
    ASSERT_FALSE(m_stores.updateStoredBookmarks({{"/p/Photos", {1}}}, {}, {"/p/Photos"}));
    EXPECT_EQ(shelfPaths(m_stores), (std::vector<std::string>{"/p/Photos Backup", "/q"}));

    // Without a grant, the third argument clears directly; "/" covers every absolute path, so
    // nothing is left.
    m_stores.updateBackupShelf({}, {}, {"/"});
    EXPECT_TRUE(shelfPaths(m_stores).empty());
}

TEST_F(FolderAccessStoresTest, TheShelfKeepsTheNewestTwoHundredAndSaysWhichAddedRecordsSurvived)
{
    std::vector<PrunedBookmarkRecord> first;
    for (int index = 0; index < 150; ++index)
        first.push_back(shelfRecord("/old/" + std::to_string(index), 1000 + index));
    ASSERT_EQ(m_stores.updateBackupShelf(first, {}, {}).size(), 150u);

    std::vector<PrunedBookmarkRecord> second;
    for (int index = 0; index < 51; ++index)
        second.push_back(shelfRecord("/new/" + std::to_string(index), 5000 + index));
    // The oldest record is added last, so it can only be dropped for its age and not for its
    // position. That makes 150 + 51 + 1 = 202 records for 200 places: "/ancient" (1) and "/old/0"
    // (1000) have to go.
    second.push_back(shelfRecord("/ancient", 1));
    const std::set<std::string> shelved = m_stores.updateBackupShelf(second, {}, {});
    // The answer names only records added by this call that stayed, 51 of 52; the old ones still
    // on the shelf are not in it.
    EXPECT_EQ(shelved.size(), 51u);
    EXPECT_FALSE(shelved.contains("/ancient"));
    const std::vector<std::string> paths = shelfPaths(m_stores);
    ASSERT_EQ(paths.size(), 200u);
    EXPECT_EQ(paths.front(), "/old/1");  // the two oldest went, the order stays
    EXPECT_EQ(paths.back(), "/new/50");

    // A change that ends where it began writes nothing and reports nothing shelved.
    EXPECT_TRUE(m_stores.updateBackupShelf({}, {"/not-there"}, {}).empty());
}

TEST_F(FolderAccessStoresTest, UnreadableSideStoresAreNeverOverwritten)
{
    m_preferences.set(FolderAccessStores::kBackupsKey, "damaged");
    // A word where a number belongs spoils the whole dictionary of counts.
    m_preferences.set(FolderAccessStores::kFailureCountsKey, nlohmann::json{{"/a", "three"}});
    const BookmarkSideStores sides = m_stores.readSideStores();
    EXPECT_FALSE(sides.backups);
    EXPECT_FALSE(sides.failureCounts);
    // The stores are read independently: two are unreadable, while the third was never set and
    // reads as empty.
    EXPECT_TRUE(sides.firstFailureDates && sides.firstFailureDates->empty());
    // The empty set is how the caller learns that "/a" was not shelved.
    EXPECT_TRUE(m_stores.updateBackupShelf({shelfRecord("/a")}, {}, {}).empty());
    EXPECT_EQ(*m_preferences.value(FolderAccessStores::kBackupsKey), "damaged");

    // The failure counts do not follow the shelf's rule: saving replaces the unreadable value
    // outright, and "/a" is gone afterwards.
    m_stores.saveBookmarkFailureCounts({{"/b", 2}});
    EXPECT_EQ(*m_stores.bookmarkFailureCounts(), (FailureCounts{{"/b", 2}}));
    // Saving an empty dictionary removes the key instead of storing an empty object.
    m_stores.saveBookmarkFailureCounts({});
    EXPECT_FALSE(m_preferences.hasStoredValue(FolderAccessStores::kFailureCountsKey));
}

TEST_F(FolderAccessStoresTest, AMergeThatAddsNothingSaysWhyAndLeavesTheStoreAsItWas)
{
    m_preferences.set(FolderAccessStores::kStoreKey, "damaged");
    platform::testing::startLogLines("Console");
    EXPECT_EQ(m_stores.mergeRestoredBookmarks({{"/a", {1}}}), 0);
    // Compared as a whole, so the order counts too: first what is wrong with the store, then the
    // refusal that follows from it.
    EXPECT_EQ(platform::testing::takeLogLines(),
              "Folder-access bookmark store exists with an unexpected value type\n"
              "Refusing to merge restored bookmarks — the existing permission store could not be read\n");
    EXPECT_EQ(*m_preferences.value(FolderAccessStores::kStoreKey), "damaged");

    // Preferences whose file can never be written: its folder is a regular file.
    std::ofstream(m_dir / "blocker") << "x";
    platform::Preferences unwritable(m_dir / "blocker" / "preferences.json");
    platform::testing::startLogLines("Console");
    // "/a" is new to this store, yet the answer is 0, because the count covers only bookmarks that
    // were really saved.
    EXPECT_EQ(FolderAccessStores(unwritable).mergeRestoredBookmarks({{"/a", {1}}}), 0);
    EXPECT_TRUE(platform::testing::takeLogLines().starts_with("Failed to save merged folder-access bookmark store: "));
    // The value must not linger in memory after the failed write, or readers would see a grant
    // that is lost at the next start.
    EXPECT_FALSE(unwritable.hasStoredValue(FolderAccessStores::kStoreKey));
}

// Callers build their own instances over the one preferences file (a drive grant on the main
// thread, an access prompt on a worker): no read-modify-write may lose another's change.
TEST_F(FolderAccessStoresTest, InstancesOnTwoThreadsKeepEveryGrantAndShelfRecord)
{
    constexpr int kEach = 60;
    FolderAccessStores other(m_preferences);
    // The prefixes keep the paths of the two threads apart, so neither ever replaces the other's
    // entry and any shortfall in the totals is a lost update. A failed ASSERT leaves only this
    // lambda, not the test.
    const auto write = [](FolderAccessStores& stores, const std::string& prefix) {
        for (int index = 0; index < kEach; ++index) {
            const std::string path = prefix + std::to_string(index);
            ASSERT_FALSE(stores.updateStoredBookmarks({{path + "/granted", {1}}}, {}));
            ASSERT_EQ(stores.mergeRestoredBookmarks({{path + "/restored", {2}}}), 1);
            ASSERT_EQ(stores.updateBackupShelf({shelfRecord(path + "/shelved")}, {}, {}).size(), 1u);
        }
    };
    std::thread worker(write, std::ref(other), "/worker/");
    write(m_stores, "/main/");
    // Joined before anything is read, so the totals are final.
    worker.join();

    const auto stored = m_stores.storedBookmarks();
    ASSERT_TRUE(stored);
    // Two threads, 60 rounds and two bookmarks a round make 240. The shelf gets one record a
    // round, 120 in all, which stays below its limit of 200, so none is pushed out by age.
    EXPECT_EQ(stored->size(), 4u * kEach);
    EXPECT_EQ(shelfPaths(m_stores).size(), 2u * kEach);
}
