/*
 * Exercises the mount table parser, the path lookups built on it, the diff of two tables, the
 * system volume directory and the start and stop of the watcher. The parsing, lookup and diff
 * tests use fixed tables and paths, while the last two tests run against the real mount table of
 * the machine.
 */
#include "platform/volumes/MountTable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/testing/TempDir.h"
#include "platform/volumes/MountWatcher.h"
#include "platform/volumes/VolumeDirectory.h"

using namespace ovelmere::platform;

TEST(ParseMountInfo, ReadsFieldsAfterOptionalTagsAndDecodesEscapes)
{
    // The tags before the lone dash vary in number (none, or shared:40 and master:2), so the type
    // and source have to be found from the dash. The last line has no newline and must still be
    // read.
    const std::string text =
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "61 28 8:17 / /media/ann/My\\040Card rw,nosuid shared:40 master:2 - vfat /dev/sdb1 rw,uid=1000\n"
        "garbage line\n"
        "62 28 0:50 / relative rw - tmpfs tmpfs rw\n"
        "63 28 0:51 / /run/user/1000 rw - tmpfs tmpfs rw";
    const std::vector<MountEntry> entries = parseMountInfo(text);
    // Five lines give three entries: the garbage line and the one with a relative mount point are
    // dropped.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (MountEntry{"/", "/dev/vda", "ext4", makedev(254, 0)}));
    EXPECT_EQ(entries[1], (MountEntry{"/media/ann/My Card", "/dev/sdb1", "vfat", makedev(8, 17)}));
    EXPECT_EQ(entries[2].mountPoint, "/run/user/1000");
}

TEST(MountContaining, PicksTheDeepestMountByWholeComponents)
{
    // The two CARD entries have mount points of equal length, so only table order decides between
    // them, and device 3 must win. CARD2 shares the prefix but not the component, so it falls back
    // to the root mount.
    const std::vector<MountEntry> mounts = {
        {"/", "/dev/vda", "ext4", 1},
        {"/media/ann/CARD", "/dev/sdb1", "vfat", 2},
        {"/media/ann/CARD", "/dev/sdc1", "exfat", 3},  // stacked over the first: it is the one seen
    };
    struct Case { const char* path; uint64_t device; };
    const Case cases[] = {
        {"/home/ann/x.jpg", 1},
        {"/media/ann/CARD", 3},
        {"/media/ann/CARD/DCIM/1.jpg", 3},
        {"/media/ann/CARD2/1.jpg", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto mount = mountContaining(mounts, c.path);
        ASSERT_TRUE(mount);
        EXPECT_EQ(mount->device, c.device);
    }
    EXPECT_FALSE(mountContaining(mounts, "relative/x.jpg"));
    EXPECT_FALSE(mountContaining({}, "/x"));
}

TEST(VolumeRootForPath, NamesTheFolderBelowARemovableRoot)
{
    // "/media/ann" is both a root and a child of "/media". A path below it must use the longer
    // root, and "/media/ann" itself must not be taken for a volume named "ann" under "/media".
    const std::vector<std::string> roots = {"/media/ann", "/run/media/ann", "/media", "/mnt"};
    struct Case { const char* path; const char* root; };
    const Case cases[] = {
        {"/media/ann/CARD/DCIM/1.jpg", "/media/ann/CARD"},
        {"/media/ann/CARD", "/media/ann/CARD"},
        {"/run/media/ann/Disk/a", "/run/media/ann/Disk"},
        {"/media/SHARED/a", "/media/SHARED"},
        {"/mnt/backup/2020", "/mnt/backup"},
        {"/media/ann", nullptr},
        {"/media", nullptr},
        {"/mntx/a", nullptr},
        {"/home/ann/Pictures", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto root = volumeRootForPath(c.path, roots);
        if (c.root)
            EXPECT_EQ(root, std::optional<std::string>(c.root));
        else
            EXPECT_FALSE(root);
    }
}

TEST(DiffMounts, ReportsAppearedAndVanishedMountPoints)
{
    const std::vector<MountEntry> before = {{"/", "", "", 1}, {"/media/ann/OLD", "", "", 2}};
    // NEW is stacked twice with different devices but may be reported only once; "/" is in both
    // tables and appears in neither list.
    const std::vector<MountEntry> after = {{"/", "", "", 1}, {"/media/ann/NEW", "", "", 3}, {"/media/ann/NEW", "", "", 4}};
    const MountChanges changes = diffMounts(before, after);
    EXPECT_EQ(changes.mounted, std::vector<std::string>{"/media/ann/NEW"});
    EXPECT_EQ(changes.unmounted, std::vector<std::string>{"/media/ann/OLD"});
    EXPECT_TRUE(diffMounts(after, after).empty());
}

TEST(SystemVolumeDirectory, FindsTheMountThatHoldsARealFolder)
{
    ovelmere::testing::TempDir dir;
    struct stat facts {};
    ASSERT_EQ(::stat(dir.path().c_str(), &facts), 0);
    const auto volume = SystemVolumeDirectory().volumeContaining(dir.path().string());
    ASSERT_TRUE(volume);
    EXPECT_TRUE(isPathInsideFolder(dir.path().string(), volume->mountPoint));
    // The temporary folder may lie on a file system without a UUID, such as tmpfs, so the way back
    // is tried only when there is one. Just the UUID is compared, because volumeWithUuid returns
    // the first mount of the file system, which may be at another mount point.
    if (!volume->uuid.empty()) {
        const auto again = SystemVolumeDirectory().volumeWithUuid(volume->uuid);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->uuid, volume->uuid);
    }
    EXPECT_FALSE(SystemVolumeDirectory().volumeWithUuid("00000000-no-such-volume"));
}

TEST(MountWatcher, StartsAndStopsWithoutAChange)
{
    // The watcher is destroyed as the test ends, so this also covers the stop signal: if it did
    // not wake the thread, the join would hang.
    MountWatcher watcher([](const MountChanges&) {});
    EXPECT_TRUE(watcher.isWatching());
}
