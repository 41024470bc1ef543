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
RoomAnswer hasRoom(int64_t bytes, const std::string& path);

}  // namespace DiskSpace
}  // namespace ovelmere
