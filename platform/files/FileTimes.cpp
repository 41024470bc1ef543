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
    if (info.stx_mask & STATX_BTIME)
        return BirthTime{toTimePoint(info.stx_btime), false};
    return BirthTime{toTimePoint(info.stx_mtime), true};
}

}  // namespace ovelmere::platform
