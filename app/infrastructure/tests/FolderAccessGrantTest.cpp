/*
 * Runs stored folder grants through their life on real temporary folders: bookmarks are minted and
 * stored, the folders or volumes change underneath, and a pass then activates what still resolves.
 * Each test compares the pass's summary, the activated roots and the stored dictionary, because a
 * grant may stay stored without being active. The passes are coroutines that QCoro::waitFor drives
 * to their end, so each test makes sure of the application object first.
 */
#include "app/infrastructure/FolderAccessGrant.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"
#include "platform/volumes/testing/FakeVolumeDirectory.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

// Resolves symbolic links, so that expected paths compare equal as strings even if the temporary
// folder lies behind a link. The path must exist, or fs::canonical throws.
std::string real(const fs::path& path)
{
    return fs::canonical(path).string();
}

// Uses EXPECT because ASSERT cannot leave a function that returns a value; after a failed mint the
// test goes on with whatever data came back.
std::vector<uint8_t> mint(const std::string& path, const platform::VolumeDirectory& volumes)
{
    const platform::MintedBookmark made = platform::mintBookmark(path, volumes);
    EXPECT_TRUE(made.ok()) << path;
    return made.data;
}

}  // namespace

// Four grants meet four fates in one pass: untouched, replaced by a new folder at the same path,
// moved with its volume, and gone.
TEST(FolderAccessGrant, LaunchPassActivatesRemintsAndKeepsWhatItCannotUse)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    for (const char* folder : {"Home/Pictures", "Home/Replaced", "CARD/DCIM", "Home/Gone"})
        fs::create_directories(dir / folder);
    platform::testing::FakeVolumeDirectory volumes;
    volumes.mount("CARD-UUID", real(dir / "CARD"));
    const std::string pictures = real(dir / "Home/Pictures");
    const std::string replaced = real(dir / "Home/Replaced");
    const std::string dcim = real(dir / "CARD/DCIM");
    const std::string gone = real(dir / "Home/Gone");
    // Minted while all four folders still exist; the changes below then make three of these
    // bookmarks out of date.
    const BookmarkDictionary stored = {{pictures, mint(pictures, volumes)},
                                       {replaced, mint(replaced, volumes)},
                                       {dcim, mint(dcim, volumes)},
                                       {gone, mint(gone, volumes)}};

    fs::rename(replaced, dir / "Home/Replaced-old");
    // The original folder lives on under another name, but the grant is expected to follow the
    // path to the new folder.
    fs::create_directories(replaced);
    fs::rename(dir / "CARD", dir / "CARD1");  // the card comes back elsewhere
    // The same volume ID now leads to the new mount point, which is how the card's bookmark can be
    // found again. The rename comes first because real() needs the folder to exist.
    volumes.mount("CARD-UUID", real(dir / "CARD1"));
    fs::remove(gone);

    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessGrant grants(preferences, volumes);
    // An update answers an error text if it fails and nothing if it succeeds, hence ASSERT_FALSE.
    ASSERT_FALSE(grants.updateStoredBookmarks({}, stored));
    const ReactivationSummary summary = QCoro::waitFor(grants.restoreStoredGrants());

    const std::string movedDcim = real(dir / "CARD1/DCIM");
    EXPECT_EQ(summary.examined, 4);
    // The replaced folder and the one on the moved card; the gone folder is examined but neither
    // reminted nor pruned.
    EXPECT_EQ(summary.reminted, 2);
    EXPECT_EQ(summary.pruned, 0);
    EXPECT_FALSE(summary.storeUnreadable);
    EXPECT_EQ(grants.activatedRoots(), (std::set<std::string>{pictures, replaced, movedDcim}));
    const BookmarkDictionary after = *grants.storedBookmarks();
    EXPECT_EQ(after.at(pictures), stored.at(pictures));
    EXPECT_EQ(after.at(gone), stored.at(gone));  // kept for a later launch
    EXPECT_FALSE(after.contains(dcim));          // re-keyed under the card's new place
    EXPECT_EQ(platform::resolveBookmark(after.at(movedDcim), volumes).state, platform::BookmarkState::fresh);
    EXPECT_EQ(platform::resolveBookmark(after.at(replaced), volumes).state, platform::BookmarkState::fresh);

    // A second launch pass on the same object examines nothing, even though the gone folder's
    // grant is still stored.
    const ReactivationSummary second = QCoro::waitFor(grants.restoreStoredGrants());
    EXPECT_EQ(second.examined, 0);
    EXPECT_TRUE(second.activatedRoots.empty());
}

TEST(FolderAccessGrant, VolumePassesTouchOnlyThatVolume)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "CARD/DCIM");
    fs::create_directories(dir / "Home/Pictures");
    const std::string card = real(dir / "CARD");
    const std::string dcim = card + "/DCIM";
    const std::string pictures = real(dir / "Home/Pictures");
    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessGrant grants(preferences);
    ASSERT_FALSE(grants.updateStoredBookmarks(
        {}, {{dcim, mint(dcim, platform::systemVolumeDirectory())},
             {pictures, mint(pictures, platform::systemVolumeDirectory())}}));

    // Of the two stored grants only the one below the card's path is examined; the pictures folder
    // stays inactive.
    const ReactivationSummary mounted = QCoro::waitFor(grants.reactivateStoredGrants(card));
    EXPECT_EQ(mounted.examined, 1);
    EXPECT_EQ(grants.activatedRoots(), std::set<std::string>{dcim});

    // The trailing slash must not survive: the root is expected below without it.
    grants.registerActivatedRoot(pictures + "/");
    EXPECT_EQ(grants.releaseGrants(card), 1u);
    EXPECT_EQ(grants.activatedRoots(), std::set<std::string>{pictures});
    EXPECT_EQ(grants.storedBookmarks()->size(), 2u);  // releasing forgets access, never the grant
}

// A store that cannot be decoded has to come through both an update and a launch pass unchanged,
// each reporting the problem in its own way.
TEST(FolderAccessGrant, AnUnreadableStoreIsNeitherPassedNorOverwritten)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    platform::Preferences preferences(dir / "preferences.json");
    preferences.set(FolderAccessGrant::kStoreKey, "damaged");
    FolderAccessGrant grants(preferences);

    EXPECT_EQ(grants.updateStoredBookmarks({}, {{"/a", {1}}}),
              std::optional<std::string>(FolderAccessGrant::kUndecodableStore));
    const ReactivationSummary summary = QCoro::waitFor(grants.restoreStoredGrants());
    EXPECT_TRUE(summary.storeUnreadable);
    EXPECT_EQ(summary.examined, 0);
    EXPECT_EQ(*preferences.value(FolderAccessGrant::kStoreKey), "damaged");
}
