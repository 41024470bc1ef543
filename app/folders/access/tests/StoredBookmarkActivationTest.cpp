/*
 * Checks what activating a stored bookmark yields when its volume is present, unplugged or moved,
 * or lacks the folder. The fixture plays a removable drive with real folders in a temporary
 * directory and a FakeVolumeDirectory that says which volume is mounted where. The activation
 * tests mint a bookmark first, then change the disk or the mounts and activate the same bytes
 * under the old store key.
 */
#include "app/folders/access/StoredBookmarkActivation.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/bookmarks/Bookmark.h"
#include "platform/testing/TempDir.h"
#include "platform/volumes/testing/FakeVolumeDirectory.h"

using namespace ovelmere;
namespace fs = std::filesystem;
namespace activation = StoredBookmarkActivation;

namespace {

// A removable root "media" holding the volume folder "CARD", mounted as "CARD-UUID".
class StoredBookmarkActivationTest : public ::testing::Test {
protected:
    // The folders are created before fs::canonical is called, which fails on missing paths.
    // m_environment holds a pointer to m_volumes, so mounts that a test changes later are seen
    // without rebuilding it.
    void SetUp() override
    {
        fs::create_directories(m_dir / "media/CARD/DCIM");
        fs::create_directories(m_dir / "home");
        m_media = fs::canonical(m_dir / "media").string();
        m_card = m_media + "/CARD";
        m_volumes.mount("CARD-UUID", m_card);
        m_environment = {.volumes = &m_volumes, .removableRoots = {m_media}, .home = fs::canonical(m_dir / "home")};
    }

    // Uses EXPECT because ASSERT works only in functions that return void.
    std::vector<uint8_t> mint(const std::string& path)
    {
        const platform::MintedBookmark made = platform::mintBookmark(path, m_volumes);
        EXPECT_TRUE(made.ok()) << path;
        return made.data;
    }

    ovelmere::testing::TempDir m_dir;
    platform::testing::FakeVolumeDirectory m_volumes;
    std::string m_media;
    std::string m_card;
    FolderAccessEnvironment m_environment;
};

}  // namespace

TEST_F(StoredBookmarkActivationTest, AnEmptyMountPointFolderIsNotItsVolume)
{
    const std::string dcim = m_card + "/DCIM";
    const std::vector<uint8_t> bookmark = mint(dcim);
    fs::remove(dcim);
    m_volumes.unmount("CARD-UUID");  // the drive is unplugged; its mount-point folder stays

    // An absent volume gives neither a path nor a failure. The folder CARD still exists, so only
    // the mount table tells that the drive is gone.
    const StoredBookmarkOutcome outcome = activation::activateStoredBookmark(dcim, bookmark, false, m_environment);
    EXPECT_FALSE(outcome.activatedPath);
    EXPECT_FALSE(outcome.failure);  // kept for reconnect: no strike
    EXPECT_TRUE(activation::hasStoreKeyWithAbsentVolume({dcim}, m_environment));
    EXPECT_FALSE(activation::activateIfVolumePresent(dcim, bookmark, m_environment));

    m_volumes.mount("CARD-UUID", m_card);  // mounted, and the folder really is gone
    // Same key and bytes as before; with the volume mounted, the missing folder now counts as a
    // failure with ENOENT.
    const StoredBookmarkOutcome missing = activation::activateStoredBookmark(dcim, bookmark, false, m_environment);
    ASSERT_TRUE(missing.failure);
    EXPECT_EQ(missing.failure->kind.kind, BookmarkFailure::Kind::resolveFailed);
    EXPECT_EQ(missing.failure->kind.code, ENOENT);
    EXPECT_TRUE(missing.failure->volumeRootPresent);
    EXPECT_FALSE(missing.failure->pathExistsOnDisk);
    // CARD is mounted again and /elsewhere lies outside the removable root, so neither key has an
    // absent volume.
    EXPECT_FALSE(activation::hasStoreKeyWithAbsentVolume({dcim, "/elsewhere"}, m_environment));
}

TEST_F(StoredBookmarkActivationTest, AVolumeMountedElsewhereIsRemintedAndRekeyed)
{
    const std::string dcim = m_card + "/DCIM";
    const std::vector<uint8_t> bookmark = mint(dcim);
    const StoredBookmarkOutcome fresh = activation::activateStoredBookmark(dcim, bookmark, false, m_environment);
    EXPECT_EQ(fresh.activatedPath, dcim);
    EXPECT_EQ(fresh.importMountRoot, m_card);
    EXPECT_TRUE(fresh.isDirectory);
    EXPECT_FALSE(fresh.remintedData);

    fs::rename(m_card, m_media + "/CARD1");
    // The same volume id now points at CARD1, while the store key still names CARD.
    m_volumes.mount("CARD-UUID", m_media + "/CARD1");
    const StoredBookmarkOutcome moved = activation::activateStoredBookmark(dcim, bookmark, false, m_environment);
    EXPECT_EQ(moved.activatedPath, m_media + "/CARD1/DCIM");
    EXPECT_EQ(moved.remintedPath, m_media + "/CARD1/DCIM");
    // The old key comes back with the new path and bytes, so that the entry can move from
    // CARD/DCIM to CARD1/DCIM.
    EXPECT_EQ(moved.rekeyedFromStoreKey, dcim);
    ASSERT_TRUE(moved.remintedData);
    EXPECT_EQ(platform::resolveBookmark(*moved.remintedData, m_volumes).state, platform::BookmarkState::fresh);
}

TEST_F(StoredBookmarkActivationTest, FailuresAreJudgedByWhereTheTargetShouldBe)
{
    const std::string cloud = m_environment.home + "/Library/CloudStorage/Drive";
    fs::create_directories(cloud);
    const BookmarkFailure kind{.kind = BookmarkFailure::Kind::activationFailed};
    EXPECT_TRUE(activation::bookmarkFailure(cloud + "/gone", kind, m_environment).volumeRootPresent);
    fs::remove(cloud);
    // CloudStorage itself still exists, so for a path in there it is the Drive folder that counts
    // as the root.
    EXPECT_FALSE(activation::bookmarkFailure(cloud + "/gone", kind, m_environment).volumeRootPresent);

    // A dangling link with a relative destination is judged by its destination.
    fs::create_directories(m_dir / "home/there");
    fs::create_directory_symlink("there", m_dir / "home/link");
    const StoredBookmarkFailure linked =
        activation::bookmarkFailure(m_environment.home + "/link", kind, m_environment);
    // The link text "there" is read against the link's own directory, giving home/there, which
    // exists; the key stays the link's path.
    EXPECT_TRUE(linked.pathExistsOnDisk);
    EXPECT_EQ(linked.key, m_environment.home + "/link");

    EXPECT_EQ(activation::mountRootKey("/media/ann/CARD/"), "/media/ann/CARD");
    EXPECT_EQ(activation::mountRootKey("/"), "/");
    // None of the three levels exists, so the climb ends at the root.
    EXPECT_EQ(activation::nearestExistingAncestor("/no-such-folder/x/y"), "/");
}
