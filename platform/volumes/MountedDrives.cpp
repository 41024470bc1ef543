/*
 * Turns mount table entries into facts about drives: label, UUID, removable flag and sizes.
 * mountedDrives filters the entries and fills one record for each mount point it keeps, calling
 * the other functions for local mounts and leaving those fields unset for network ones. A fact
 * that cannot be found stays absent or empty and does not drop the drive.
 */
#include "platform/volumes/MountedDrives.h"

#include <blkid/blkid.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace ovelmere::platform {

namespace {

std::optional<int64_t> product(uint64_t count, uint64_t size)
{
    if (size == 0)
        return std::nullopt;
    uint64_t bytes = 0;
    // The multiplication is checked in 64 unsigned bits, then against the signed limit: 2^52
    // blocks of 4096 bytes make 2^64 and overflow, while 2^51 blocks make 2^63, which fits
    // unsigned but is one too many for int64_t.
    if (__builtin_mul_overflow(count, size, &bytes) || bytes > uint64_t(INT64_MAX))
        return std::nullopt;
    return static_cast<int64_t>(bytes);
}

std::optional<bool> readFlag(const std::filesystem::path& file)
{
    std::ifstream in(file);
    int value = -1;
    // A missing file, text that is no number and any value but 0 or 1 all read as absent, which
    // lets isRemovableDevice go on to the parent folder.
    if (!(in >> value) || (value != 0 && value != 1))
        return std::nullopt;
    return value == 1;
}

}  // namespace

bool isPseudoFileSystem(std::string_view fsType)
{
    static constexpr std::string_view kTypes[] = {
        "proc",     "sysfs",      "devtmpfs", "devpts",      "tmpfs",    "ramfs",   "cgroup",  "cgroup2",
        "securityfs", "pstore",   "bpf",      "debugfs",     "tracefs",  "configfs", "fusectl", "mqueue",
        "hugetlbfs", "autofs",    "binfmt_misc", "rpc_pipefs", "nsfs",    "efivarfs", "selinuxfs", "squashfs",
        "fuse.portal", "fuse.lxcfs", "nfsd"};
    return std::find(std::begin(kTypes), std::end(kTypes), fsType) != std::end(kTypes);
}

DriveCapacity driveCapacity(const std::string& path)
{
    struct statvfs facts {};
    if (::statvfs(path.c_str(), &facts) != 0)
        return {};
    // Both counts are in units of f_frsize. f_bavail leaves out blocks reserved for privileged
    // users, so it can be lower than the free space.
    return {.totalBytes = product(facts.f_blocks, facts.f_frsize),
            .availableBytes = product(facts.f_bavail, facts.f_frsize)};
}

std::optional<bool> isRemovableDevice(const MountEntry& mount, const std::string& sysRoot)
{
    if (!mount.source.starts_with("/dev/") || mount.device == 0)
        return std::nullopt;
    const std::filesystem::path device = std::filesystem::path(sysRoot) / "dev" / "block" /
                                         (std::to_string(major(mount.device)) + ":" + std::to_string(minor(mount.device)));
    if (auto flag = readFlag(device / "removable"))
        return flag;
    // The entry under dev/block is a symbolic link, and the system follows it before applying
    // "..". For 8:17 linked to .../sdb/sdb1 this reads .../sdb/removable. The path must not be
    // normalized lexically first, or ".." would only lead back to dev/block.
    return readFlag(device / ".." / "removable");  // a partition: its disk decides
}

std::string fileSystemLabel(const MountEntry& mount)
{
    if (!mount.source.starts_with("/dev/"))
        return {};
    std::error_code error;
    // Both sides are resolved to the real device node, since the mount source may itself be a
    // link, as /dev/mapper names often are.
    const std::filesystem::path source = std::filesystem::canonical(mount.source, error);
    if (!error)
        for (const auto& link : std::filesystem::directory_iterator("/dev/disk/by-label", error)) {
            std::error_code linkError;
            if (std::filesystem::canonical(link.path(), linkError) == source && !linkError) {
                // udev escapes unsafe bytes as \xNN in link names.
                std::string name = link.path().filename().string();
                std::string decoded;
                for (size_t i = 0; i < name.size(); ++i) {
                    // For "My\x20Card" the match is at i = 2: "20" becomes a space, i moves to 5
                    // and the loop's own step goes on to "C". The length test makes sure two
                    // characters follow the "x".
                    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
                        decoded += static_cast<char>(std::strtol(name.substr(i + 2, 2).c_str(), nullptr, 16));
                        i += 3;
                    } else {
                        decoded += name[i];
                    }
                }
                return decoded;
            }
        }
    // Reached when no link matched or the source could not be resolved. libblkid returns an
    // allocated string, which is copied and then freed here.
    char* value = ::blkid_get_tag_value(nullptr, "LABEL", mount.source.c_str());
    if (!value)
        return {};
    std::string label(value);
    std::free(value);
    return label;
}

std::vector<DriveFacts> mountedDrives(const std::vector<MountEntry>& mounts)
{
    std::vector<DriveFacts> drives;
    std::set<std::string> seen;
    for (const MountEntry& mount : mounts) {
        if (mount.mountPoint.empty() || isPseudoFileSystem(mount.fsType) || seen.contains(mount.mountPoint))
            continue;
        DriveFacts facts{.mount = mount, .isNetwork = isNetworkFileSystem(mount.fsType)};
        if (!facts.isNetwork) {
            struct stat point {};
            if (::stat(mount.mountPoint.c_str(), &point) != 0 || !S_ISDIR(point.st_mode))
                continue;  // a file bound over another file
            facts.label = fileSystemLabel(mount);
            facts.uuid = fileSystemUuid(mount);
            facts.isRemovable = isRemovableDevice(mount);
            const DriveCapacity capacity = driveCapacity(mount.mountPoint);
            facts.totalBytes = capacity.totalBytes;
            facts.availableBytes = capacity.availableBytes;
        }
        // The mount point is marked only once the entry is accepted, so one skipped by the checks
        // above does not shut out a later mount at the same point.
        seen.insert(mount.mountPoint);
        drives.push_back(std::move(facts));
    }
    return drives;
}

std::vector<DriveFacts> mountedDrives()
{
    return mountedDrives(currentMounts());
}

}  // namespace ovelmere::platform
