#include "platform/files/FileMoves.h"

#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovelmere::platform {

namespace {

std::string quoted(const std::filesystem::path& path)
{
    return "\"" + path.string() + "\"";
}

SysStatus failure(const std::string& action)
{
    return {errno, action};
}

SysStatus linkThenUnlink(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const std::string action = "move " + quoted(from) + " to " + quoted(to);
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0)
        return failure(action);
    if (S_ISDIR(info.st_mode)) {
        // Folders cannot be hard-linked; a check then rename leaves a small race that only
        // file systems without RENAME_NOREPLACE have.
        if (::access(to.c_str(), F_OK) == 0)
            return {EEXIST, action};
        if (::rename(from.c_str(), to.c_str()) != 0)
            return failure(action);
        return {};
    }
    if (::link(from.c_str(), to.c_str()) != 0)
        return failure(action);
    if (::unlink(from.c_str()) != 0)
        return failure("remove " + quoted(from) + " after linking it to " + quoted(to));
    return {};
}

SysStatus syncPath(const std::filesystem::path& path, int flags, const std::string& what)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return failure("open " + what + " " + quoted(path) + " to flush it");
    SysStatus status;
    if (::fsync(fd) != 0)
        status = failure("flush " + what + " " + quoted(path));
    ::close(fd);
    return status;
}

}  // namespace

SysStatus moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    const int error = errno;  // before another call changes it
    if (error == EINVAL || error == ENOSYS)  // file system without RENAME_NOREPLACE
        return linkThenUnlink(from, to);
    return {error, "move " + quoted(from) + " to " + quoted(to)};
}

SysStatus exchangePaths(const std::filesystem::path& a, const std::filesystem::path& b)
{
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
        return {};
    return failure("exchange " + quoted(a) + " with " + quoted(b));
}

SysStatus moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const std::string action = "move " + quoted(from) + " over " + quoted(to);
    // Another writer may place `to` between a try that found no `to` and the plain move that
    // follows it: then the move is tried again, replacing that one. Bounded, as a writer that
    // keeps removing and placing `to` would otherwise hold this here.
    for (int attempt = 0;; ++attempt) {
        // As rename(2): a file never replaces a folder or a folder a file, so the displaced
        // item removed afterwards is always of the kind the caller meant to replace.
        struct stat fromInfo {}, toInfo {};
        if (::lstat(from.c_str(), &fromInfo) == 0 && ::lstat(to.c_str(), &toInfo) == 0 &&
            S_ISDIR(fromInfo.st_mode) != S_ISDIR(toInfo.st_mode))
            return {S_ISDIR(toInfo.st_mode) ? EISDIR : ENOTDIR, action};
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
            // `from` now names the displaced item.
            std::error_code error;
            std::filesystem::remove_all(from, error);
            if (error)
                return {error.value(), "remove the replaced item now at " + quoted(from)};
            return {};
        }
        const int error = errno;
        if (error == ENOENT && ::access(from.c_str(), F_OK) == 0) {  // nothing at `to` yet
            SysStatus placed = moveNoReplace(from, to);
            if (placed.error == EEXIST && attempt < 8)
                continue;
            return placed;
        }
        if (error == EINVAL || error == ENOSYS) {  // file system without RENAME_EXCHANGE
            if (::rename(from.c_str(), to.c_str()) == 0)
                return {};
            return failure(action);
        }
        return {error, action};
    }
}

SysStatus fsyncFile(const std::filesystem::path& file)
{
    return syncPath(file, O_RDONLY, "file");
}

SysStatus fsyncDescriptor(int descriptor, const std::filesystem::path& file)
{
    if (::fsync(descriptor) != 0)
        return failure("flush file " + quoted(file));
    return {};
}

namespace {

std::atomic<bool> unnamedFilesRefused{false};

// Whether nameUnnamedFile can work in this process: through the descriptor itself (tried once on
// an unnamed file in the temporary folder) or through its /proc link.
bool unnamedFilesCanBeNamed()
{
    static const bool can = [] {
        if (::access("/proc/self/fd", X_OK) == 0)
            return true;
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        if (error)
            return false;
        const int probe = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (probe < 0)
            return false;
        const std::filesystem::path name =
            folder / (".unnamed-file-probe-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
        const bool linked = ::linkat(probe, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
        const bool allowed = linked || errno == EEXIST;  // a name left by another process: the link itself was allowed
        if (linked)
            ::unlink(name.c_str());
        ::close(probe);
        return allowed;
    }();
    return can;
}

}  // namespace

int openUnnamedFile(const std::filesystem::path& folder, mode_t mode)
{
    if (unnamedFilesRefused.load() || !unnamedFilesCanBeNamed()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

void refuseUnnamedFilesForTesting(bool refuse)
{
    unnamedFilesRefused.store(refuse);
}

SysStatus nameUnnamedFile(int descriptor, const std::filesystem::path& to)
{
    // Linking a descriptor itself needs CAP_DAC_READ_SEARCH (ENOENT without it); its /proc link
    // serves every process.
    if (::linkat(descriptor, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0)
        return {};
    if (errno == ENOENT) {
        const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
        if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return {};
    }
    return failure("name the new file " + quoted(to));
}

SysStatus fsyncFolder(const std::filesystem::path& folder)
{
    return syncPath(folder, O_RDONLY | O_DIRECTORY, "folder");
}

}  // namespace ovelmere::platform
