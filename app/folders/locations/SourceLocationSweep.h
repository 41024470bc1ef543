#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/folders/sync/EmptyFolderWatchLedger.h"
#include "app/folders/sync/FolderSyncSweep.h"

namespace ovelmere {

class SourceVolumeLocality;

// Why a source folder cannot be reached.
enum class SourceLocationStatus { moved, driveDisconnected, needsAccess };

// Copies of the monitor's state that one sweep works on; taken on the main thread.
struct SourceSweepInputs {
    std::vector<std::string> catalogDirs{};
    bool full = false;
    std::map<std::string, int64_t> volumeDirCounts{};  // by volume key
    int64_t tick = 0;
    std::unordered_map<std::string, SourceLocationStatus> previousStatuses{};
    std::set<std::string> activatedRoots{};
    std::map<std::string, bool> watchChoices{};            // folder root → watched
    std::map<std::string, std::string> emptyFolderChildren{};  // child folder → parent folder
    std::set<std::string> bookmarkRoots{};
    uint64_t revision = 0;
    std::vector<std::string> mountRoots{};  // where removable volumes are mounted
};

struct SourceSweepResult {
    uint64_t revision = 0;
    std::map<std::string, SourceLocationStatus> brokenRoots{};
    std::unordered_map<std::string, SourceLocationStatus> statuses{};
    std::vector<DirectoryMtimeObservation> directoryObservations{};
    std::vector<WatchedChildObservation> emptyFolderObservations{};
};

// The volume folder of a path under a removable mount root ("/media/ann/CARD"), else none.
std::optional<std::string> sourceVolumeRoot(const std::string& path, const std::vector<std::string>& mountRoots);
// The key volumes are counted by: the volume folder, or "/" for everything else.
std::string sourceVolumeKey(const std::string& path, const std::vector<std::string>& mountRoots);
// Whether a volume folder holds its volume: it exists, and an empty folder that is no mount
// point of its own (what an unmount leaves behind) does not count. May block on the device.
bool volumeFolderPresent(const std::string& root);

// Stride of a volume with `count` catalogued directories: 1, 4, 16 or 64.
int64_t sweepStride(std::optional<int64_t> count);
// Whether a path on a volume with this stride and locality is checked on `tick`.
bool isDueOnTick(int64_t stride, bool local, int64_t tick);
// An explicit choice for the folder (longest matching root; "/" matches everything), else
// watched when its volume holds at most 10000 catalogued directories.
bool folderSyncWatchApplies(const std::string& folder, const std::map<std::string, bool>& watchChoices,
                            std::optional<int64_t> volumeDirCount);

// One sweep: which catalogued directories are unreachable and why, the highest wholly broken
// folders, and the modification times Folder Sync wants. Blocks on the file system; runs on
// the monitor's probe thread and touches nothing but its inputs, `locality` and the disk.
SourceSweepResult runSourceLocationSweep(const SourceSweepInputs& inputs, SourceVolumeLocality& locality);

}  // namespace ovelmere
