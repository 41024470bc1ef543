/*
 * Checks minting, resolving, the byte format and the access test, mostly against real folders in a
 * temporary directory. Where a card matters, a fake volume directory supplies UUIDs and mount
 * points, so renaming a folder and mounting its UUID again stands in for replugging; the other
 * tests use the system's own volumes. No test depends on state left by another.
 */
#include "platform/bookmarks/Bookmark.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/testing/TempDir.h"
#include "platform/volumes/testing/FakeVolumeDirectory.h"

using namespace ovelmere::platform;
namespace fs = std::filesystem;

namespace {

// Minting looks for the volume by the canonical path, so expected paths and fake mount points must
// be canonical too, or they would differ when the temporary directory lies behind a symbolic link.
// The item must exist, as canonical() throws otherwise.
std::string real(const fs::path& path)
{
    return fs::canonical(path).string();
}

std::vector<uint8_t> bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

}  // namespace

TEST(Bookmark, ResolvesFreshWhileTheFolderStaysPut)
{
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "Photos");
    const std::string folder = real(dir / "Photos");
    const MintedBookmark minted = mintBookmark(folder + "/");
    ASSERT_TRUE(minted.ok()) << minted.error->description;
    EXPECT_EQ(minted.record.path, folder);  // trailing slash dropped
    EXPECT_TRUE(minted.record.isDirectory);

    const BookmarkResolution resolution = resolveBookmark(minted.data);
    EXPECT_EQ(resolution.state, BookmarkState::fresh);
    EXPECT_EQ(resolution.path, folder);
    EXPECT_TRUE(startAccess(resolution.path).ok());
}

TEST(Bookmark, FindsTheFolderAgainUnderTheVolumesNewMountPointAsStale)
{
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "CARD" / "DCIM" / "100");
    ovelmere::platform::testing::FakeVolumeDirectory volumes;
    volumes.mount("1234-ABCD", real(dir / "CARD"));
    const MintedBookmark minted = mintBookmark(real(dir / "CARD" / "DCIM" / "100"), volumes);
    ASSERT_TRUE(minted.ok());
    EXPECT_EQ(minted.record.relativePath, "DCIM/100");
    EXPECT_EQ(resolveBookmark(minted.data, volumes).state, BookmarkState::fresh);

    // The card comes back under another mount point.
    fs::rename(dir / "CARD", dir / "CARD1");
    volumes.mount("1234-ABCD", real(dir / "CARD1"));
    // The recorded path is gone, so the UUID leads to CARD1 and "DCIM/100" is joined to it. The
    // result is stale although the folder is the same one, because its path has changed.
    const BookmarkResolution moved = resolveBookmark(minted.data, volumes);
    ASSERT_EQ(moved.state, BookmarkState::stale);
    EXPECT_EQ(moved.path, real(dir / "CARD1" / "DCIM" / "100"));

    // Minting again at the new path is what turns stale back into fresh.
    const MintedBookmark reminted = mintBookmark(moved.path, volumes);
    ASSERT_TRUE(reminted.ok());
    const BookmarkResolution again = resolveBookmark(reminted.data, volumes);
    EXPECT_EQ(again.state, BookmarkState::fresh);
    EXPECT_EQ(again.path, moved.path);

    // Unplugged: not found, and not said to be gone.
    volumes.unmount("1234-ABCD");
    // Unmounting alone would not do: the folder would still be at its path with matching numbers,
    // and an unknown volume does not contradict them, so it would resolve as fresh.
    fs::rename(dir / "CARD1", dir / "away");
    const BookmarkResolution unplugged = resolveBookmark(reminted.data, volumes);
    EXPECT_EQ(unplugged.state, BookmarkState::failed);
    ASSERT_TRUE(unplugged.error);
    EXPECT_EQ(unplugged.error->code, ENODEV);
}

TEST(Bookmark, AFolderReplacedAtItsPathIsStaleAndADeletedOneFails)
{
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "Shoot");
    const std::string folder = real(dir / "Shoot");
    const MintedBookmark minted = mintBookmark(folder);
    ASSERT_TRUE(minted.ok());

    // Another folder under the same name: something is there, but not what was bookmarked.
    fs::rename(folder, dir / "Shoot-old");
    // The old folder was renamed and not removed, so its inode stays in use and the new folder
    // must get another one.
    fs::create_directories(folder);
    const BookmarkResolution replaced = resolveBookmark(minted.data);
    EXPECT_EQ(replaced.state, BookmarkState::stale);
    EXPECT_EQ(replaced.path, folder);

    fs::remove(folder);
    const BookmarkResolution deleted = resolveBookmark(minted.data);
    EXPECT_EQ(deleted.state, BookmarkState::failed);
    ASSERT_TRUE(deleted.error);
    EXPECT_EQ(deleted.error->domain, kPosixErrorDomain);
    EXPECT_EQ(deleted.error->code, ENOENT);
    EXPECT_NE(deleted.error->description.find(folder), std::string::npos);
    EXPECT_EQ(startAccess(folder).error, ENOENT);
}

TEST(Bookmark, MintingAMissingItemFails)
{
    ovelmere::testing::TempDir dir;
    const MintedBookmark minted = mintBookmark((dir / "absent").string());
    ASSERT_FALSE(minted.ok());
    EXPECT_EQ(minted.error->code, ENOENT);
    EXPECT_TRUE(minted.data.empty());
}

TEST(Bookmark, SerializedFormRoundTrips)
{
    // The device number, 1'099'511'627'793, does not fit in 32 bits, so a narrowed field would
    // show up as a difference.
    BookmarkRecord record{.path = "/media/ann/CARD/DCIM",
                          .mountPoint = "/media/ann/CARD",
                          .relativePath = "DCIM",
                          .volumeUuid = "1234-ABCD",
                          .device = (uint64_t{1} << 40) + 17,
                          .inode = 987654321012345,
                          .birthTimeNs = -1'500'000'000,
                          .isDirectory = true};
    // Covers both written forms of the birth time: a negative number and null.
    for (const auto& birth : {std::optional<int64_t>(-1'500'000'000), std::optional<int64_t>()}) {
        record.birthTimeNs = birth;
        const BookmarkDecoding decoded = deserializeBookmark(serializeBookmark(record));
        ASSERT_TRUE(decoded.record);
        EXPECT_EQ(*decoded.record, record);
    }
}

TEST(Bookmark, RefusesDamagedBytesWithAClearError)
{
    // A complete record that lacks only the magic line. The "relative path" case cuts it at the
    // first comma and so replaces just the path; the other fields still pass their type checks,
    // and the refusal comes from the path rule itself.
    const std::string good = R"({"path":"/a","mountPoint":"/","relativePath":"a","volumeUuid":"","device":1,)"
                              R"("inode":2,"isDirectory":true,"birthTimeNs":null})";
    struct Case { const char* name; std::string text; };
    const Case cases[] = {
        {"empty", ""},
        {"another format", "bplist00" + good},
        {"cut short", "ovelmere-bookmark 1\n" + good.substr(0, good.size() / 2)},
        {"wrong type", "ovelmere-bookmark 1\n" + std::string(R"({"path":5})")},
        {"relative path", "ovelmere-bookmark 1\n" + std::string(R"({"path":"a")") + good.substr(good.find(','))},
        {"escapes its volume", "ovelmere-bookmark 1\n" + std::string(R"({"path":"/a","mountPoint":"/m",)")
                                   + R"("relativePath":"../etc","volumeUuid":"u","device":1,"inode":2,)"
                                   + R"("isDirectory":true,"birthTimeNs":null})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BookmarkDecoding decoded = deserializeBookmark(bytes(c.text));
        EXPECT_FALSE(decoded.record);
        ASSERT_TRUE(decoded.error);
        EXPECT_EQ(decoded.error->domain, kBookmarkErrorDomain);
        EXPECT_EQ(decoded.error->description.rfind("The bookmark data is damaged", 0), 0u);
        // Resolving decodes first, so the same error must come out unchanged, before any volume is
        // consulted.
        const BookmarkResolution resolution = resolveBookmark(bytes(c.text));
        EXPECT_EQ(resolution.state, BookmarkState::failed);
        EXPECT_EQ(resolution.error, decoded.error);
    }
}

TEST(Bookmark, StartAccessRefusesAnUnreadableFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "Locked");
    fs::permissions(dir / "Locked", fs::perms::none);
    // stat() still works, since it needs no permission on the folder itself; access() is what
    // refuses. EXPECT rather than ASSERT lets the test go on to restore the permissions.
    EXPECT_EQ(startAccess((dir / "Locked").string()).error, EACCES);
    fs::permissions(dir / "Locked", fs::perms::owner_all);
}

TEST(Bookmark, TheSameFolderNumbersOnAnotherCardAreNotTheBookmarkedFolder)
{
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "READER" / "DCIM");
    const std::string reader = real(dir / "READER");
    ovelmere::platform::testing::FakeVolumeDirectory volumes;
    volumes.mount("CARD-A", reader);
    const MintedBookmark minted = mintBookmark(reader + "/DCIM", volumes);
    ASSERT_TRUE(minted.ok());

    // Card A leaves the reader and card B, with its own UUID, shows up at the same place.
    volumes.unmount("CARD-A");
    volumes.mount("CARD-B", reader);
    // Path, device, inode and birth time still match; only the UUID differs. That rules out the
    // recorded path, and as CARD-A is mounted nowhere the answer is a missing volume, not a stale
    // folder on the wrong card.
    const BookmarkResolution other = resolveBookmark(minted.data, volumes);
    EXPECT_EQ(other.state, BookmarkState::failed);
    ASSERT_TRUE(other.error);
    EXPECT_EQ(other.error->code, ENODEV);
}
