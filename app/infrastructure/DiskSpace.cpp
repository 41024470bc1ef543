/*
 * Reads a volume's capacity and judges whether a write would leave enough of it free. The path
 * overload measures first, then applies the same rule as the overload given a capacity.
 */
#include "app/infrastructure/DiskSpace.h"

#include <algorithm>
#include <limits>

#include <sys/statvfs.h>

namespace ovelmere::DiskSpace {

std::optional<VolumeCapacity> capacity(const std::string& path)
{
    struct statvfs facts{};
    if (::statvfs(path.c_str(), &facts) != 0)
        return std::nullopt;
    // statvfs counts blocks in f_frsize units, so that is the factor to bytes.
    const auto unit = static_cast<int64_t>(facts.f_frsize);
    // f_bavail is what an unprivileged process may use: the counterpart of "important usage".
    return VolumeCapacity{
        .total = static_cast<int64_t>(facts.f_blocks) * unit,
        .availableImportant = static_cast<int64_t>(facts.f_bavail) * unit,
        .availableRaw = static_cast<int64_t>(facts.f_bfree) * unit,
    };
}

RoomAnswer hasRoom(int64_t bytes, const std::optional<VolumeCapacity>& capacity)
{
    // An unreadable volume is unknown, not full; the caller decides what to do then.
    if (!capacity)
        return RoomAnswer::unknown;
    if (bytes < 0 || bytes > std::numeric_limits<int64_t>::max() - 1)
        return RoomAnswer::noRoom;
    int64_t remaining = 0;
    if (__builtin_sub_overflow(capacity->availableImportant, bytes, &remaining))
        return RoomAnswer::noRoom;
    constexpr int64_t kLargestMargin = 200'000'000'000;
    const auto proportional = static_cast<int64_t>(static_cast<double>(capacity->total) * 0.15);
    // A 1 TB volume must keep 150 GB: with 160 GB available, a 5 GB write fits and a 20 GB one
    // does not. At 4 TB the share would be 600 GB, so the 200 GB cap applies.
    const int64_t margin = std::min(proportional, kLargestMargin);
    return remaining >= margin ? RoomAnswer::room : RoomAnswer::noRoom;
}

RoomAnswer hasRoom(int64_t bytes, const std::string& path)
{
    return hasRoom(bytes, capacity(path));
}

}  // namespace ovelmere::DiskSpace
