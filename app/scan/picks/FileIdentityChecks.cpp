#include "app/scan/picks/FileIdentityChecks.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <linux/openat2.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "app/metadata/MetadataReadOutcome.h"

namespace ovelmere {

std::optional<int> confirmSameFile(int descriptor, const std::string& path)
{
    struct statx held{};
    if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &held) != 0)
        return errno;
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const int fresh = int(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
    if (fresh < 0)
        return errno;
    struct statx named{};
    if (::statx(fresh, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &named) != 0) {
        const int error = errno;
        ::close(fresh);
        return error;
    }
    ::close(fresh);
    const bool regular = S_ISREG(held.stx_mode) && S_ISREG(named.stx_mode);
    bool same = regular && held.stx_dev_major == named.stx_dev_major && held.stx_dev_minor == named.stx_dev_minor &&
                held.stx_ino == named.stx_ino;
    if (same && held.stx_ino == 0)
        same = held.stx_btime.tv_sec >= 1 && held.stx_size == named.stx_size &&
               held.stx_btime.tv_sec == named.stx_btime.tv_sec && held.stx_btime.tv_nsec == named.stx_btime.tv_nsec &&
               held.stx_mtime.tv_sec == named.stx_mtime.tv_sec && held.stx_mtime.tv_nsec == named.stx_mtime.tv_nsec;
    if (same)
        return std::nullopt;
    return ESTALE;
}

bool isDriveGone(const std::optional<std::string>& volumeRoot)
{
    if (!volumeRoot || volumeRoot->empty() || volumeRoot->front() != '/' || *volumeRoot == "/")
        return false;
    FILE* table = ::setmntent("/proc/self/mounts", "r");
    if (!table)
        return false;
    bool any = false;
    bool found = false;
    mntent entry{};
    char buffer[4096];
    while (::getmntent_r(table, &entry, buffer, sizeof buffer)) {
        any = true;
        if (*volumeRoot == entry.mnt_dir) {
            found = true;
            break;
        }
    }
    ::endmntent(table);
    return any && !found;
}

std::string systemErrorText(int error)
{
    return "system error " + std::to_string(error) + " (" + errnoText(error) + ")";
}

}  // namespace ovelmere
