#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volumes/MountTable.h"

namespace ovelmere::platform {

// What the system tells of one mounted drive without reading its files.
struct DriveFacts {
    MountEntry mount{};
    std::string label{};  // empty when the file system has none
    std::string uuid{};   // empty when the file system has none
    std::optional<bool> isRemovable{};  // absent for anything but a block device
    bool isNetwork = false;
    std::optional<int64_t> totalBytes{};
    std::optional<int64_t> availableBytes{};
};

struct DriveCapacity {
    std::optional<int64_t> totalBytes{};
    std::optional<int64_t> availableBytes{};
};

// Kernel and virtual file systems (proc, sysfs, tmpfs, cgroup, squashfs images, ...): never drives.
bool isPseudoFileSystem(std::string_view fsType);
// statvfs of a path; a product that does not fit 64 signed bits, or a block size of 0, is absent.
DriveCapacity driveCapacity(const std::string& path);
// From /sys/class/block/<device>/removable, a partition answering for its disk. `sysRoot` is
// "/sys" outside tests.
std::optional<bool> isRemovableDevice(const MountEntry& mount, const std::string& sysRoot = "/sys");
// The file system's label: /dev/disk/by-label first, then libblkid. May block on the device.
std::string fileSystemLabel(const MountEntry& mount);

// The mounted drives: pseudo file systems and mounts of single files left out, the first mount
// at a mount point kept. Network mounts are not asked anything (a share that went away would
// hang the call): no label, UUID, removable flag or sizes. May block on local devices.
std::vector<DriveFacts> mountedDrives(const std::vector<MountEntry>& mounts);
std::vector<DriveFacts> mountedDrives();

}  // namespace ovelmere::platform
