/*
 * Checks how Folder Sync decides whether a folder is watched: the nearest chosen root above it
 * wins, and without a choice the photo count of its volume decides. The last test covers the
 * stored form of those choices, from a malformed preference through the cache to the next write.
 */
#include "app/folders/sync/FolderSyncWatchChoices.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

TEST(FolderSyncWatchChoices, TheNearestChosenRootDecides)
{
    // The two roots are nested with opposite choices, so a lookup that took the first match or the
    // shortest one would give false for 2024/May.
    const WatchMap map = {{"/mnt/Photos", false}, {"/mnt/Photos/2024", true}};
    struct Case {
        const char* path;
        std::optional<bool> choice;
    };
    const Case cases[] = {
        {"/mnt/Photos/2024/May", true},
        {"/mnt/Photos/2024", true},
        {"/mnt/Photos/2023", false},
        {"/mnt/Photos", false},
        {"/mnt/PhotosArchive/2024", std::nullopt},  // a prefix without a folder boundary
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(watchChoice(c.path, map), c.choice);
    }
    // "/" already ends in the separator, so it has to cover /home/ann/Pictures without a second
    // slash after it. An empty map gives no choice, which is not the same as false.
    EXPECT_EQ(watchChoice("/home/ann/Pictures", {{"/", false}}), std::optional<bool>(false));
    EXPECT_EQ(watchChoice("/home/ann/Pictures", {}), std::nullopt);
}

TEST(FolderSyncWatchChoices, LargeVolumesAreUnwatchedUnlessChosen)
{
    struct Case {
        const char* path;
        WatchMap map;
        std::map<std::string, int64_t> counts;
        bool watched;
    };
    // The limit itself is still watched: 10'000 gives true, 10'001 false. An explicit true beats
    // even 50'000, and a volume without a count is watched.
    const Case cases[] = {
        {"/mnt/Card/DCIM", {}, {{"/mnt/Card", 10'000}}, true},
        {"/mnt/Card/DCIM", {}, {{"/mnt/Card", 10'001}}, false},
        {"/mnt/Card/DCIM", {{"/mnt/Card", true}}, {{"/mnt/Card", 50'000}}, true},
        {"/mnt/Card/DCIM", {}, {}, true},                       // nothing counted yet
        {"/mnt/Card/DCIM", {}, {{"/", 50'000}}, true},          // its volume has no count
        {"/home/ann/Pictures", {}, {{"/", 10'001}}, false},     // the system volume counts as "/"
        {"/home/ann/Pictures", {{"/", true}}, {{"/", 10'001}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isWatchedFolder(c.path, c.map, c.counts), c.watched);
    }
    // A volume under /mnt is named by its first two parts, however deep the folder is. /mnt alone
    // names no volume and falls to "/", as do paths elsewhere.
    EXPECT_EQ(folderSyncVolumeRoot("/mnt/Card/DCIM/100"), "/mnt/Card");
    EXPECT_EQ(folderSyncVolumeRoot("/home/ann/Pictures"), "/");
    EXPECT_EQ(folderSyncVolumeRoot("/mnt"), "/");
}

TEST(FolderSyncWatchChoices, AMalformedStoreReadsAsNoChoicesAndIsReplacedByTheNextWrite)
{
    ovelmere::testing::TempDir dir;
    platform::Preferences preferences(dir / "preferences.json");
    // One value that is not a boolean spoils the whole store: the valid "/a" is dropped along with
    // "/b".
    preferences.set(kFolderSyncWatchByRootKey, nlohmann::json{{"/a", true}, {"/b", "yes"}});
    EXPECT_TRUE(loadStoredWatchMap(preferences).empty());

    FolderSyncWatchMapCache cache(preferences);
    EXPECT_TRUE(cache.watchMap().empty());
    // The write starts from the empty map that was read, so neither "/a" nor "/b" comes back.
    cache.write({"/c"}, false);
    EXPECT_EQ(*preferences.value(kFolderSyncWatchByRootKey), (nlohmann::json{{"/c", false}}));
    EXPECT_EQ(cache.watchMap(), (WatchMap{{"/c", false}}));

    int notified = 0;
    // The observer holds a reference to the local counter and is removed before the test ends.
    const auto token = preferences.addObserver([&](const std::string&) { ++notified; });
    cache.write({"/c"}, false);  // the choice it already holds: nothing is written
    EXPECT_EQ(notified, 0);
    // Flips "/c" from false to true and adds "/d" in one write; the result is read from the
    // preferences, not from the cache.
    cache.write({"/c", "/d"}, true);
    EXPECT_EQ(loadStoredWatchMap(preferences), (WatchMap{{"/c", true}, {"/d", true}}));
    preferences.removeObserver(token);
}
