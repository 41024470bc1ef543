#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovelmere::platform {

// One line of /proc/self/mountinfo.
struct MountEntry {
    std::string mountPoint{};  // octal escapes (\040 for a space) decoded
    std::string source{};      // "/dev/sdb1", "tmpfs", ...
    std::string fsType{};
    uint64_t device = 0;       // makedev(major, minor) as st_dev reports it for files on the mount
    bool operator==(const MountEntry&) const = default;
};

// Parses mountinfo text; malformed lines are skipped.
std::vector<MountEntry> parseMountInfo(std::string_view text);
// The mounts of this process now; empty when /proc/self/mountinfo cannot be read.
std::vector<MountEntry> currentMounts();

// Whether `path` is `folder` or lies below it, by whole components ("/a/B" is not inside "/a/Bc").
bool isPathInsideFolder(std::string_view path, std::string_view folder);
// The mount that holds the absolute `path` (the longest mount point above it; of stacked
// mounts the later one); empty for a relative path or an empty table.
std::optional<MountEntry> mountContaining(const std::vector<MountEntry>& mounts, std::string_view path);

// The UUID of the file system on a block-device mount: /dev/disk/by-uuid first, then libblkid.
// Empty for mounts without one (tmpfs, overlay, network file systems). May block on the device.
std::string fileSystemUuid(const MountEntry& mount);

// Network file systems by type (nfs, cifs, sshfs, ...): reaching them can hang while the peer is away.
bool isNetworkFileSystem(std::string_view fsType);

// Folders under which removable volumes are mounted: "/media/$USER", "/run/media/$USER", "/media", "/mnt".
std::vector<std::string> removableMountRoots();
// The volume folder of a path under a removable mount root (the root plus the next component),
// e.g. "/media/ann/CARD" for "/media/ann/CARD/DCIM/1.jpg"; empty for other paths.
std::optional<std::string> volumeRootForPath(std::string_view path);
std::optional<std::string> volumeRootForPath(std::string_view path, const std::vector<std::string>& roots);

}  // namespace ovelmere::platform
