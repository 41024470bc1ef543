/*
 * Checks how folder grants are matched against paths, kept in memory and given up, and how the
 * registry stays in step with the stored bookmarks. The path rules are tested as plain lookups,
 * then one registry is filled and emptied by volume. The last test pairs a registry with real
 * stores, where a refused store change must leave the registry as it was.
 */
#include "app/folders/access/GrantRegistry.h"

#include <gtest/gtest.h>

#include "app/folders/access/FolderAccessStores.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

TEST(GrantRegistry, CoversWholeFoldersAndUsesRootsAsGiven)
{
    struct Case {
        const char* path;
        std::set<std::string> roots;
        bool covered;
    };
    // A path may end in a slash, but a root may not: roots are compared as given, so "/a/Photos/"
    // covers neither path tried with it, while "/" covers everything.
    const Case cases[] = {
        {"/a/Photos/", {"/a/Photos"}, true},
        {"/a/Photos/x.jpg", {"/a/Photos"}, true},
        {"/a/Photos Backup/x.jpg", {"/a/Photos"}, false},
        {"/anything/at/all", {"/"}, true},
        {"/a/Photos", {"/a/Photos/"}, false},
        {"/a/Photos/x.jpg", {"/a/Photos/"}, false},
        {"/a/Photos", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GrantRegistry::isCovered(c.path, c.roots), c.covered);
    }
    EXPECT_EQ(GrantRegistry::displayName("/"), "/");
    EXPECT_EQ(GrantRegistry::displayName("/a/Photos/"), "Photos");
}

TEST(GrantRegistry, FilesStayOutOfTheFolderSetsAndReleaseTakesWhatIsUnderTheVolume)
{
    GrantRegistry registry;
    // The first flag marks a folder, the second a persisted grant. The file is persisted but no
    // folder, and CARD2 is a folder but not persisted, so only DCIM is in both folder sets,
    // without its trailing slash.
    registry.registerActiveGrant("/m/CARD/one.jpg", false, true);
    registry.registerActiveGrant("/m/CARD/DCIM/", true, true);
    registry.registerActiveGrant("/m/CARD2", true, false);
    EXPECT_EQ(registry.activeGrantPaths().size(), 3u);
    EXPECT_EQ(registry.activeFolderGrants(), (std::set<std::string>{"/m/CARD/DCIM", "/m/CARD2"}));
    EXPECT_EQ(registry.persistedFolderGrants(), std::set<std::string>{"/m/CARD/DCIM"});

    // Takes the file and the folder on the card; CARD2 shares the prefix but is another volume.
    EXPECT_EQ(registry.releaseUnder("/m/CARD").size(), 2u);
    EXPECT_EQ(registry.activeGrantPaths(), std::set<std::string>{"/m/CARD2"});
}

TEST(GrantRegistry, RelocationStoresTheGrantAndRemovalTakesBothSpellings)
{
    ovelmere::testing::TempDir dir;
    std::filesystem::create_directories(dir / "New");
    const std::string folder = std::filesystem::canonical(dir / "New").string();
    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessStores stores(preferences);
    GrantRegistry registry;

    EXPECT_TRUE(registry.relocate(folder, stores));
    EXPECT_TRUE(stores.storedBookmarks()->contains(folder));
    EXPECT_TRUE(registry.persistedFolderGrants().contains(folder));

    EXPECT_FALSE(registry.relocate(folder + "/missing", stores));  // no bookmark, no access

    // With the grant from the relocation this makes three. Removing "/old/" takes "/old" as well,
    // which leaves one.
    ASSERT_FALSE(stores.updateStoredBookmarks({{"/old/", {1}}, {"/old", {2}}}, {}));
    registry.removeStoredGrant("/old/", stores);
    EXPECT_EQ(stores.storedBookmarks()->size(), 1u);

    preferences.set(FolderAccessStores::kStoreKey, "damaged");
    registry.removeStoredGrant(folder, stores);
    EXPECT_TRUE(registry.persistedFolderGrants().contains(folder));  // refused: the registry is untouched
}
