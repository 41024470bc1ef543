#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovelmere {

struct VolumeCapacity {
    int64_t total = 0;
    int64_t availableImportant = 0;  // what an unprivileged write may use
    int64_t availableRaw = 0;
    bool operator==(const VolumeCapacity&) const = default;
};

enum class RoomAnswer { noRoom, room, unknown };

// Free-space rules for writes. Blocks on the file system; never on the main thread.
namespace DiskSpace {

// The capacity of the volume holding `path` (any file or folder on it); none when unreadable.
std::optional<VolumeCapacity> capacity(const std::string& path);
// A write must leave 15 % of the volume free, but never more than 200 GB is demanded.
RoomAnswer hasRoom(int64_t bytes, const std::optional<VolumeCapacity>& capacity);
// The room that rule keeps free on a volume.
int64_t keptFree(const VolumeCapacity& capacity);
RoomAnswer hasRoom(int64_t bytes, const std::string& path);

// The room a write asks for at the least when it says why it failed: one megabyte.
inline constexpr int64_t kSmallestWriteRoom = 1'000'000;
// When the disk holding `path` has less free room than `bytesNeeded` (at least one megabyte): a
// sentence that says the disk is full, names it, and gives its free room and the room needed.
// None when there is room or the disk cannot be asked. For a write that has just failed.
std::optional<std::string> fullDiskExplanation(const std::string& path, int64_t bytesNeeded);
std::optional<std::string> fullDiskExplanation(const std::string& disk, int64_t bytesNeeded,
                                               const std::optional<VolumeCapacity>& capacity);

}  // namespace DiskSpace
}  // namespace ovelmere
