/*
 * Asks the kernel once, through statx, for a file's type, inode and birth time, and joins them
 * with the device number into a text meant to be compared for equality.
 */
#include "catalogue/FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

namespace ovelmere::core {

Expected<std::string> catalogueFileIdentity(const std::string& path)
{
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_INO | STATX_BTIME, &status) != 0)
        return fail(std::string("Catalogue identity unavailable: ") + std::strerror(errno));
    if (!S_ISREG(status.stx_mode))
        return fail("Catalogue path is not a regular file");
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    // The kernel sets this mask bit when the file system supplied a birth time; otherwise both
    // numbers stay 0.
    if (status.stx_mask & STATX_BTIME) {
        seconds = status.stx_btime.tv_sec;
        nanoseconds = status.stx_btime.tv_nsec;
    }
    if (seconds < 0)
        return fail("second time provided was later than self");  // the time error's own text
    // Joins major and minor into one number, so the device takes a single field of the text.
    const uint64_t device = makedev(status.stx_dev_major, status.stx_dev_minor);
    return std::to_string(device) + ":" + std::to_string(status.stx_ino) + ":" + std::to_string(seconds) + ":" +
           std::to_string(nanoseconds);
}

}  // namespace ovelmere::core
