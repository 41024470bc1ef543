/*
 * Reads and sets file times through Linux calls and reports failure as an empty result or false,
 * never by exception of its own. The birth time comes from statx, which follows a final symbolic
 * link, while the modification time is read and written on the link itself.
 */
#include "platform/files/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace ovelmere::platform {

namespace {

std::chrono::system_clock::time_point toTimePoint(const struct statx_timestamp& stamp)
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

}  // namespace

std::optional<BirthTime> birthTime(const std::filesystem::path& file)
{
    struct statx info {};
    if (::statx(AT_FDCWD, file.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BTIME | STATX_MTIME, &info) != 0)
        return std::nullopt;
    // A successful call does not mean a birth time was found: the returned mask says which fields
    // the file system really filled.
    if (info.stx_mask & STATX_BTIME)
        return BirthTime{toTimePoint(info.stx_btime), false};
    return BirthTime{toTimePoint(info.stx_mtime), true};
}

std::optional<int64_t> modificationSeconds(const std::filesystem::path& file)
{
    struct stat facts {};
    if (file.empty() || ::lstat(file.c_str(), &facts) != 0)
        return std::nullopt;
    // Seconds and nanoseconds as one double, then truncated toward zero.
    const double seconds = static_cast<double>(facts.st_mtim.tv_sec) + static_cast<double>(facts.st_mtim.tv_nsec) / 1e9;
    return static_cast<int64_t>(seconds);
}

bool setModificationSeconds(const std::filesystem::path& file, int64_t seconds)
{
    if (file.empty())
        return false;
    // The call takes the access time first and the modification time second. UTIME_OMIT makes it
    // ignore the first entry's seconds.
    const timespec times[2] = {
        {.tv_sec = 0, .tv_nsec = UTIME_OMIT},
        {.tv_sec = static_cast<time_t>(seconds), .tv_nsec = 0},
    };
    return ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace ovelmere::platform
