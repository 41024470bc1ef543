/*
 * Checks which mounts count as drives, how a partition gets the removable flag of its disk, and
 * which file system types are pseudo. Temporary folders stand in for mount points and for the
 * sysfs tree, so no real device has to be mounted.
 */
#include "platform/volumes/MountedDrives.h"

#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

using namespace ovelmere::platform;
namespace fs = std::filesystem;

TEST(MountedDrives, LeavesOutPseudoAndFileMountsAndNeverAsksTheNetwork)
{
    ovelmere::testing::TempDir folder;
    fs::create_directories(folder / "card");
    std::ofstream(folder / "hosts") << "x";
    // Sizes come from statvfs on the mount point, so the card entries need a real folder but no
    // real source device.
    const std::vector<MountEntry> mounts{
        {.mountPoint = "/proc", .source = "proc", .fsType = "proc"},
        {.mountPoint = (folder / "card").string(), .source = "/dev/null-card", .fsType = "ext4"},
        {.mountPoint = (folder / "card").string(), .source = "/dev/other", .fsType = "ext4"},
        {.mountPoint = (folder / "hosts").string(), .source = "/dev/sda1", .fsType = "ext4"},
        {.mountPoint = "/unreachable/share", .source = "//host/share", .fsType = "cifs"},
        {.mountPoint = "/run/user/1000", .source = "tmpfs", .fsType = "tmpfs"},
    };
    const std::vector<DriveFacts> drives = mountedDrives(mounts);
    // Six entries leave two: proc and tmpfs go by type, the second card entry by its repeated
    // mount point, and hosts because it is a file.
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].mount.source, "/dev/null-card") << "the first mount at a mount point is kept";
    EXPECT_FALSE(drives[0].isNetwork);
    EXPECT_TRUE(drives[0].totalBytes);
    EXPECT_TRUE(drives[0].availableBytes);
    EXPECT_TRUE(drives[1].isNetwork);
    EXPECT_FALSE(drives[1].totalBytes) << "a share is never asked";
    // This tests that the optional is absent, not that it holds false.
    EXPECT_FALSE(drives[1].isRemovable);
    EXPECT_TRUE(drives[1].label.empty());
}

TEST(MountedDrives, RemovableFromTheDiskOfAPartition)
{
    ovelmere::testing::TempDir sys;
    // sdb1 gets no removable file of its own, so the answer has to come from sdb above it; nvme0n1
    // is a whole disk and has its own.
    fs::create_directories(sys / "devices" / "sdb" / "sdb1");
    fs::create_directories(sys / "devices" / "nvme0n1");
    std::ofstream(sys / "devices" / "sdb" / "removable") << "1\n";
    std::ofstream(sys / "devices" / "nvme0n1" / "removable") << "0\n";
    fs::create_directories(sys / "dev" / "block");
    // The targets are relative to dev/block, as in sysfs. Following 8:17 and then ".." ends in
    // devices/sdb, where the flag is 1.
    fs::create_directory_symlink("../../devices/sdb/sdb1", sys / "dev" / "block" / "8:17");
    fs::create_directory_symlink("../../devices/nvme0n1", sys / "dev" / "block" / "259:0");
    const MountEntry card{.mountPoint = "/media/u/CARD", .source = "/dev/sdb1", .device = makedev(8, 17)};
    const MountEntry disk{.mountPoint = "/", .source = "/dev/nvme0n1", .device = makedev(259, 0)};
    const MountEntry share{.mountPoint = "/mnt/s", .source = "//h/s", .fsType = "cifs", .device = makedev(0, 50)};
    EXPECT_EQ(isRemovableDevice(card, sys.path().string()), true);
    EXPECT_EQ(isRemovableDevice(disk, sys.path().string()), false);
    // The source does not start with "/dev/", so the result is absent before sysfs is read.
    EXPECT_EQ(isRemovableDevice(share, sys.path().string()), std::nullopt);
}

TEST(MountedDrives, PseudoFileSystems)
{
    for (const char* type : {"proc", "sysfs", "tmpfs", "cgroup2", "squashfs", "devpts"})
        EXPECT_TRUE(isPseudoFileSystem(type)) << type;
    // overlay and fuseblk are not on the pseudo list, so such mounts can still be listed as
    // drives.
    for (const char* type : {"ext4", "btrfs", "vfat", "exfat", "overlay", "cifs", "fuseblk"})
        EXPECT_FALSE(isPseudoFileSystem(type)) << type;
}
