/*
 * Holds a chosen file or directory by descriptor, so that later checks can tell whether its path
 * still leads to the same item. Failures are reported through errno, which callers read straight
 * after the call, so each error path saves it across close.
 */
#include "app/scan/FileImportScopedPick.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace ovelmere {
namespace {

// Inode numbers are unique only within one device, so both are compared.
bool sameItem(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

bool hasKind(const struct stat& status, FileImportPick::Kind kind)
{
    return kind == FileImportPick::Kind::directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
}

}  // namespace

std::shared_ptr<FileImportScopedPick> FileImportScopedPick::open(FileImportPick pick)
{
    // O_PATH refers to the item without opening its contents, so read permission on it is not
    // needed yet.
    const int item = ::open(pick.path.c_str(), O_PATH | O_CLOEXEC);
    if (item < 0)
        return nullptr;
    // Cleared so that a zero afterwards means fstat succeeded and the kind was wrong, reported as
    // EINVAL.
    errno = 0;
    struct stat status{};
    if (::fstat(item, &status) != 0 || !hasKind(status, pick.kind)) {
        const int error = !hasKind(status, pick.kind) && errno == 0 ? EINVAL : errno;
        ::close(item);
        errno = error != 0 ? error : EINVAL;
        return nullptr;
    }
    return std::shared_ptr<FileImportScopedPick>(new FileImportScopedPick(std::move(pick), item));
}

// Runs when the last shared owner lets go; a probe on the thread pool holds its own share.
FileImportScopedPick::~FileImportScopedPick()
{
    if (m_item >= 0)
        ::close(m_item);
}

bool FileImportScopedPick::confirmHeldItem() const
{
    struct stat held{};
    if (::fstat(m_item, &held) != 0)
        return false;
    struct stat named{};
    if (::stat(m_pick.path.c_str(), &named) != 0)
        return false;
    if (!sameItem(held, named) || !hasKind(held, m_pick.kind)) {
        // Sets this case apart from a failed stat: defaultFileImportProbe answers needsReselection
        // for ESTALE if the drive is still there.
        errno = ESTALE;
        return false;
    }
    return true;
}

int FileImportScopedPick::openAfresh() const
{
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO now stands at the path.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (m_pick.kind == FileImportPick::Kind::directory ? O_DIRECTORY : 0);
    const int fresh = ::open(m_pick.path.c_str(), flags);
    if (fresh < 0)
        return -1;
    struct stat opened{};
    struct stat held{};
    errno = 0;
    // Compares the descriptor just opened, not the path, so a swap before the open is caught. The
    // caller must close the returned descriptor.
    if (::fstat(fresh, &opened) != 0 || ::fstat(m_item, &held) != 0 || !sameItem(opened, held)) {
        const int error = errno != 0 ? errno : ESTALE;
        ::close(fresh);
        errno = error;
        return -1;
    }
    return fresh;
}

}  // namespace ovelmere
