/*
 * Checks the lookup of a watch choice by the longest chosen root that contains a folder, and the
 * cache that keeps such choices in the preferences. Data goes from the stored JSON into the cache
 * and back, with a second cache reading the final state.
 */
#include "app/folders/FolderSyncWatchChoice.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

TEST(FolderSyncWatchChoice, TheLongestMatchingRootDecides)
{
    // For /Volumes/Photos/2023 both "/" (true) and "/Volumes/Photos" (false) match, and the longer
    // one gives false.
    const std::map<std::string, bool> choices{{"/Volumes/Photos", false}, {"/Volumes/Photos/2024", true}, {"/", true}};
    EXPECT_EQ(folderSyncWatchChoice("/Volumes/Photos/2023", choices), std::optional(false));
    EXPECT_EQ(folderSyncWatchChoice("/Volumes/Photos/2024/May", choices), std::optional(true));
    EXPECT_EQ(folderSyncWatchChoice("/Volumes/Photos2", choices), std::optional(true));  // only "/" matches
    EXPECT_EQ(folderSyncWatchChoice("/x", {{"/Volumes", false}}), std::nullopt);
}

TEST(FolderSyncWatchMapCache, StoresEachChoiceUnderItsOwnPathAndReadsAMalformedStoreAsEmpty)
{
    ovelmere::testing::TempDir dir;
    platform::Preferences preferences(dir / "preferences.json");
    // The text value under "/b" makes the whole map read as empty, including the valid "/a".
    preferences.set(FolderSyncWatchMapCache::kPreferenceKey, nlohmann::json{{"/a", true}, {"/b", "yes"}});
    FolderSyncWatchMapCache cache(preferences);
    EXPECT_TRUE(cache.watchMap().empty());
    // The result tells whether the choice changed anything: storing the same value again gives
    // false.
    EXPECT_TRUE(cache.store("/a/x", false));
    EXPECT_FALSE(cache.store("/a/x", false));
    EXPECT_TRUE(cache.store("/c", true));
    EXPECT_EQ(*preferences.value(FolderSyncWatchMapCache::kPreferenceKey), (nlohmann::json{{"/a/x", false}, {"/c", true}}));
    // A fresh cache has nothing but the preferences to read from, so this shows that the choices
    // were really stored.
    EXPECT_EQ(FolderSyncWatchMapCache(preferences).watchMap(), (std::map<std::string, bool>{{"/a/x", false}, {"/c", true}}));
}
