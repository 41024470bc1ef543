/*
 * Reads one path with statx and turns the record into facts that can be compared; fromStatus also
 * takes a record the caller already has.
 */
#include "app/thumbnails/cache/ThumbnailOriginalStat.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

namespace ovelmere {

std::optional<ThumbnailOriginalStat> ThumbnailOriginalStat::fromStatus(const struct statx& status)
{
    if (!S_ISREG(status.stx_mode) || status.stx_ino == 0)
        return std::nullopt;
    const statx_timestamp birth = (status.stx_mask & STATX_BTIME) ? status.stx_btime : status.stx_mtime;
    const statx_timestamp modified = status.stx_mtime;
    // Whole seconds truncate toward zero: -1.5 s is -1.
    const auto whole = [](const statx_timestamp& time) {
        // Nanoseconds count forward from tv_sec, so -1.5 s is held as -2 s and 500,000,000 ns;
        // adding 1 gives -1.
        return time.tv_sec < 0 && time.tv_nsec > 0 ? time.tv_sec + 1 : time.tv_sec;
    };
    ThumbnailOriginalStat facts;
    facts.size = status.stx_size;
    facts.created = whole(birth);
    facts.modified = whole(modified);
    facts.device = static_cast<int64_t>(makedev(status.stx_dev_major, status.stx_dev_minor));
    facts.inode = status.stx_ino;
    facts.modificationDate = static_cast<double>(modified.tv_sec) + static_cast<double>(modified.tv_nsec) / 1e9;
    // The id keeps the nanoseconds, so two writes within the same whole second still differ here
    // although `modified` is equal.
    facts.objectID = std::to_string(facts.device) + ":" + std::to_string(facts.inode) + ":" +
                     std::to_string(birth.tv_sec) + ":" + std::to_string(birth.tv_nsec) + ":" +
                     std::to_string(modified.tv_sec) + ":" + std::to_string(modified.tv_nsec);
    return facts;
}

std::optional<ThumbnailOriginalStat> photoFileStat(const std::string& path)
{
    struct statx status{};
    // Birth time is not among the basic stats and has to be asked for; stx_mask then tells whether
    // it was given.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return std::nullopt;
    return ThumbnailOriginalStat::fromStatus(status);
}

}  // namespace ovelmere
