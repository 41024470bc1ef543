/*
 * Measures a volume with statvfs and judges writes against it. hasRoom() answers in advance and
 * demands a margin that stays free, while fullDiskExplanation() serves after a failure and
 * compares only the plain free room with the need. The overloads that take a path look up the
 * capacity and pass it to those that do the arithmetic.
 */
#include "app/infrastructure/files/DiskSpace.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include <sys/statvfs.h>

#include "app/infrastructure/files/FileByteCount.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere::DiskSpace {

std::optional<VolumeCapacity> capacity(const std::string& path)
{
    struct statvfs facts{};
    if (::statvfs(path.c_str(), &facts) != 0)
        return std::nullopt;
    // statvfs counts blocks in units of f_frsize, not f_bsize; the two can differ.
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
    if (!capacity)
        return RoomAnswer::unknown;
    // Negative sizes and the largest int64 are refused outright instead of being measured.
    if (bytes < 0 || bytes > std::numeric_limits<int64_t>::max() - 1)
        return RoomAnswer::noRoom;
    int64_t remaining = 0;
    if (__builtin_sub_overflow(capacity->availableImportant, bytes, &remaining))
        return RoomAnswer::noRoom;
    // With 1 TB in total and 200 GB available, a 50 GB write leaves exactly the 150 GB margin and
    // passes; a larger one does not.
    return remaining >= keptFree(*capacity) ? RoomAnswer::room : RoomAnswer::noRoom;
}

int64_t keptFree(const VolumeCapacity& capacity)
{
    constexpr int64_t kLargestMargin = 200'000'000'000;
    const auto proportional = static_cast<int64_t>(static_cast<double>(capacity.total) * 0.15);
    // The cap takes over above about 1.33 TB: for 2 TB, 15 % would be 300 GB, so 200 GB is kept.
    return std::min(proportional, kLargestMargin);
}

RoomAnswer hasRoom(int64_t bytes, const std::string& path)
{
    return hasRoom(bytes, capacity(path));
}

std::optional<std::string> fullDiskExplanation(const std::string& disk, int64_t bytesNeeded,
                                               const std::optional<VolumeCapacity>& capacity)
{
    // Even with bytesNeeded at 0, a disk with 400,000 bytes available is reported as full.
    const int64_t needed = std::max(bytesNeeded, kSmallestWriteRoom);
    if (!capacity || capacity->availableImportant >= needed)
        return std::nullopt;
    return "The disk " + disk + " is full: " + fileByteCountText(capacity->availableImportant) + " free, and about " +
           fileByteCountText(needed) + " is needed.";
}

std::optional<std::string> fullDiskExplanation(const std::string& path, int64_t bytesNeeded)
{
    // The nearest folder that exists: a file that was never written has no room of its own.
    std::filesystem::path existing = path;
    std::error_code error;
    // For "/data/a/b.jpg" with only "/data" present this stops at "/data". The error_code overload
    // does not throw; a path that cannot be checked counts as missing and the climb goes on.
    while (!existing.empty() && existing != existing.root_path() && !std::filesystem::exists(existing, error))
        existing = existing.parent_path();
    const auto mount = platform::mountContaining(platform::currentMounts(), existing.string());
    const std::string disk = "\u201C" + (mount ? mount->mountPoint : existing.string()) + "\u201D";
    return fullDiskExplanation(disk, bytesNeeded, capacity(existing.string()));
}

}  // namespace ovelmere::DiskSpace
