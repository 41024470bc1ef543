#include "app/scan/picks/FileImportOpenItem.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/crypto/Digest.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {
namespace {

// Every component, the last one included, must be a real folder or the item itself.
int openWithoutLinks(const std::string& path)
{
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC | O_NOFOLLOW;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long opened = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (opened >= 0 || errno != ENOSYS)
        return static_cast<int>(opened);
    return ::open(path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);  // kernels before 5.6: the last component only
}

bool sameStatus(const struct stat& status, uint64_t device, uint64_t inode)
{
    return static_cast<uint64_t>(status.st_dev) == device && static_cast<uint64_t>(status.st_ino) == inode;
}

std::string descriptorPath(int descriptor)
{
    return "/proc/self/fd/" + std::to_string(descriptor);
}

}  // namespace

std::optional<std::string> FileImportOpenItem::canonicalPathBytes(const std::string& path)
{
    if (!path.starts_with('/') || path.find('\0') != std::string::npos)
        return std::nullopt;
    std::string canonical = path;
    if (canonical.size() >= 2 && canonical.back() == '/')
        canonical.pop_back();
    size_t start = 1;
    while (start <= canonical.size()) {
        const size_t end = std::min(canonical.find('/', start), canonical.size());
        const std::string_view piece(canonical.data() + start, end - start);
        if (piece == "." || piece == "..")
            return std::nullopt;
        start = end + 1;
    }
    return canonical;
}

std::optional<std::string> FileImportOpenItem::itemIdentity(int descriptor)
{
    struct statx facts {};
    if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &facts) != 0)
        return std::nullopt;
    if (!(facts.stx_mask & STATX_BTIME) || facts.stx_btime.tv_sec <= 0)
        return std::nullopt;
    return std::to_string(facts.stx_ino) + "/" + std::to_string(facts.stx_btime.tv_sec) + "/"
           + std::to_string(facts.stx_btime.tv_nsec);
}

std::optional<std::string> FileImportOpenItem::volumeIdentity(const std::string& path)
{
    const auto mount = platform::mountContaining(platform::currentMounts(), path);
    if (!mount)
        return std::nullopt;
    if (const std::string uuid = platform::fileSystemUuid(*mount); !uuid.empty())
        return uuid;
    if (mount->source.empty() || mount->fsType.empty())
        return std::nullopt;
    const std::string described = mount->source + std::string(1, '\0') + mount->fsType;
    const platform::Sha256Digest digest = platform::sha256(std::string_view(described));
    return "volume/" + std::string(digest.begin(), digest.end());
}

std::variant<std::unique_ptr<FileImportOpenItem>, FileImportOpenItem::Failure> FileImportOpenItem::open(
    const std::string& path)
{
    const auto canonical = canonicalPathBytes(path);
    if (!canonical)
        return Failure::changed;
    const int descriptor = openWithoutLinks(*canonical);
    if (descriptor < 0)
        return errno == ELOOP ? Failure::changed : Failure::unavailable;
    std::unique_ptr<FileImportOpenItem> item(new FileImportOpenItem);
    item->m_descriptor = descriptor;  // closed by the item from here on
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return Failure::unavailable;
    if (S_ISREG(status.st_mode))
        item->m_kind = FileImportPick::Kind::file;
    else if (S_ISDIR(status.st_mode))
        item->m_kind = FileImportPick::Kind::directory;
    else
        return Failure::changed;
    item->m_path = *canonical;
    item->m_device = status.st_dev;
    item->m_inode = status.st_ino;
    if (const auto mount = platform::mountContaining(platform::currentMounts(), *canonical)) {
        item->m_volumeRoot = mount->mountPoint;
        item->m_isLocalVolume = !platform::isNetworkFileSystem(mount->fsType);
    }
    item->m_volumeIdentity = volumeIdentity(*canonical);
    item->m_itemIdentity = itemIdentity(descriptor);
    return item;
}

FileImportOpenItem::~FileImportOpenItem()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::optional<std::string> FileImportOpenItem::currentPath() const
{
    char buffer[4096];
    const ssize_t length = ::readlink(descriptorPath(m_descriptor).c_str(), buffer, sizeof buffer);
    if (length < 0 || static_cast<size_t>(length) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(length));
}

bool FileImportOpenItem::matchesItemIdentity(const std::optional<std::string>& stored) const
{
    return stored && m_itemIdentity && *stored == *m_itemIdentity;
}

bool FileImportOpenItem::descriptorPathMatches(int descriptor) const
{
    char buffer[4096];
    const ssize_t length = ::readlink(descriptorPath(descriptor).c_str(), buffer, sizeof buffer);
    if (length < 0 || static_cast<size_t>(length) >= sizeof buffer)
        return false;
    if (std::string_view(buffer, static_cast<size_t>(length)) != m_path) {
        errno = ESTALE;
        return false;
    }
    return true;
}

bool FileImportOpenItem::pathStillNamesItem(const std::string& path) const
{
    if (path != m_path) {
        errno = ESTALE;
        return false;
    }
    const int other = openWithoutLinks(path);
    if (other < 0)
        return false;
    const bool same = isSameFile(other);
    const int error = errno;
    ::close(other);
    errno = error;
    return same;
}

bool FileImportOpenItem::isSameFile(int other) const
{
    struct stat held {};
    struct stat theirs {};
    if (::fstat(m_descriptor, &held) != 0 || ::fstat(other, &theirs) != 0)
        return false;
    if (!sameStatus(held, m_device, m_inode) || !sameStatus(theirs, m_device, m_inode)
        || itemIdentity(m_descriptor) != m_itemIdentity) {
        errno = ESTALE;
        return false;
    }
    if (m_inode != 0)
        return true;
    if (!m_itemIdentity || itemIdentity(other) != m_itemIdentity || !descriptorPathMatches(m_descriptor)
        || !descriptorPathMatches(other)) {
        errno = ESTALE;
        return false;
    }
    return true;
}

int FileImportOpenItem::openFreshDescriptor() const
{
    // Reopened through the held descriptor, never through the path, which may name another item now.
    const int fresh = m_kind == FileImportPick::Kind::directory
                          ? ::openat(m_descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : ::open(descriptorPath(m_descriptor).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fresh < 0)
        return -1;
    // The device number of the held descriptor stands for the volume it was proved to be on when
    // opened: while that descriptor is open, another volume cannot take the same device number.
    if (!isSameFile(fresh)) {
        ::close(fresh);
        errno = ESTALE;
        return -1;
    }
    return fresh;
}

}  // namespace ovelmere
