#include "app/thumbnails/ThumbnailFileStamps.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace ovelmere {

std::optional<int64_t> fileStamp(const std::filesystem::path& file)
{
    struct stat facts {};
    if (file.empty() || ::lstat(file.c_str(), &facts) != 0)
        return std::nullopt;
    // Seconds and nanoseconds as one double, then truncated toward zero: a time before 1970
    // with a fraction lands on the second nearer to 1970.
    const double seconds = static_cast<double>(facts.st_mtim.tv_sec) + static_cast<double>(facts.st_mtim.tv_nsec) / 1e9;
    return static_cast<int64_t>(seconds);
}

void setFileDates(const std::filesystem::path& file, int64_t stamp)
{
    if (file.empty())
        return;
    const timespec times[2] = {
        {.tv_sec = 0, .tv_nsec = UTIME_OMIT},
        {.tv_sec = static_cast<time_t>(stamp), .tv_nsec = 0},
    };
    ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace ovelmere
