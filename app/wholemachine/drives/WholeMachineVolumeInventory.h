#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/volumes/MountedDrives.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

// What a drive is; also the listing's sort order.
enum class WholeMachineVolumeKind { boot, external, network, timeMachine };
const char* volumeKindName(WholeMachineVolumeKind kind);
std::optional<WholeMachineVolumeKind> volumeKindNamed(const std::string& name);

struct WholeMachineVolume {
    std::string rootPath{};
    std::string displayName{};
    WholeMachineVolumeKind kind = WholeMachineVolumeKind::external;
    std::optional<std::string> volumeUUID{};
    std::optional<bool> isRemovable{};
    std::optional<bool> isInternal{};
    std::optional<int64_t> totalCapacityBytes{};
    std::optional<int64_t> availableCapacityBytes{};
    std::string timeMachineEvidence{};
    // Not "/" and not under a removable mount root.
    bool isMountedOutsideVolumesFolder = false;
    // Built from the mount table alone (a network share), without asking the drive.
    bool wasDescribedWithoutAsking = false;
    bool operator==(const WholeMachineVolume&) const = default;
};

// The mounted drives of this computer and the facts the scan keeps about them. Every call may
// block on a drive: never on the main thread. Any thread.
namespace WholeMachineVolumeInventory {

inline constexpr const char* kStartupDiskName = "Startup Disk";
inline constexpr const char* kVolumeIdentityKey = "volumeIdentityUUIDByRoot";

// Trailing "/" removed; "/" (and a path of slashes only) stays "/".
std::string normalizedRoot(std::string path);

// The drives, sorted by kind and then by name without regard to case. Pseudo file systems and
// mounts inside the system folders are left out; shares are listed without being asked.
std::vector<WholeMachineVolume> mountedVolumes(const std::vector<platform::DriveFacts>& drives,
                                               const std::vector<std::string>& removableMountRoots);
std::vector<WholeMachineVolume> mountedVolumes();
// One drive, asking it (label, Time Machine markers).
WholeMachineVolume describeVolume(const platform::DriveFacts& drive, const std::vector<std::string>& removableMountRoots);
// The drive mounted at `root`, asking it even when it is a network share (its sizes and markers);
// a root missing from `mounts` is described as an external drive. May hang while a share is away.
WholeMachineVolume describeVolumeAtRoot(const std::string& root, const std::vector<platform::MountEntry>& mounts,
                                        const std::vector<std::string>& removableMountRoots);
WholeMachineVolume describeVolumeAtRoot(const std::string& root);

// Cloud storage folders walked apart from the home folder: none on Linux.
std::vector<std::string> cloudFolderRoots();

bool containsRoot(const std::string& root, const std::vector<std::string>& paths);
// The saved paths that are the root or hold it, in code-point order.
std::vector<std::string> savedRoots(const std::string& root, const std::set<std::string>& saved);
// The folders with a stored access grant, normalised.
std::set<std::string> bookmarkedRoots(platform::Preferences& preferences);
// Records the drive's UUID under its root; writes only on a change.
void rememberVolumeIdentity(platform::Preferences& preferences, const std::string& uuid, const std::string& root);
bool isListable(const std::string& path);

}  // namespace WholeMachineVolumeInventory

}  // namespace ovelmere
