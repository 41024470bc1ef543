/*
 * Holds an exclusive flock on a file in the application data folder, so that one process at a time
 * has the lease. The folder is created first, then the file is opened, checked and locked without
 * waiting. The lease object owns the descriptor, and the lock lasts as long as it.
 */
#include "app/infrastructure/process/SingleInstanceLease.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/AppFolders.h"

namespace ovelmere {
namespace {

constexpr const char* kLockFileName = "com.quenmoor.Ovelmere.instance.lock";

LeaseError posixError(int error, const std::filesystem::path& path)
{
    return {error, std::string(std::strerror(error)) + " (\"" + path.string() + "\")"};
}

}  // namespace

SingleInstanceLease::SingleInstanceLease(int descriptor)
    : m_descriptor(descriptor)
{
}

SingleInstanceLease::~SingleInstanceLease()
{
    // Closing the descriptor releases the lock; the file stays on disk for the next launch.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

LockFileLocation SingleInstanceLease::lockFilePath()
{
    const std::filesystem::path folder = platform::applicationDataFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return {.error = LeaseError{error.value(), "The application data folder \"" + folder.string()
                                                       + "\" could not be created: " + error.message()}};
    return {.path = folder / kLockFileName};
}

LeaseAttempt SingleInstanceLease::acquire(const std::filesystem::path& lockFile)
{
    // O_NOFOLLOW refuses a symbolic link as the lock file. O_CLOEXEC keeps programs started from
    // here from inheriting the descriptor, which would hold the lock beyond this process.
    const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return {.error = posixError(errno, lockFile)};
    // Takes the error by value, so errno is read before close() can change it.
    auto fail = [&](int error) {
        ::close(descriptor);
        return LeaseAttempt{.error = posixError(error, lockFile)};
    };
    struct stat status{};
    if (::fstat(descriptor, &status) != 0)
        return fail(errno);
    // A second hard link, for example, gives a link count of 2 and ends in EINVAL.
    if (!S_ISREG(status.st_mode) || status.st_uid != ::getuid() || status.st_nlink != 1)
        return fail(EINVAL);
    while (true) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return {.lease = std::unique_ptr<SingleInstanceLease>(new SingleInstanceLease(descriptor))};
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EWOULDBLOCK) {
            ::close(descriptor);
            // Held elsewhere is not an error: both members stay empty.
            return {};
        }
        return fail(error);
    }
}

}  // namespace ovelmere
