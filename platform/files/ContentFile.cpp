/*
 * Opens a file for reading and checks the opened descriptor, not the path, so a later change of
 * the path does not matter. A descriptor passed from open to adopt is either kept by the returned
 * object or closed there. Failures come back as an object without a descriptor that carries the
 * reason as text.
 */
#include "platform/files/ContentFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace ovelmere::platform {
namespace {

// O_NOFOLLOW refuses every link with ELOOP; one whose links lead round in a loop cannot be
// followed at all, and says so.
std::string linkFailure(const std::filesystem::path& path)
{
    struct stat followed{};
    // Unlike the refused open, stat follows links, so ELOOP from it singles out the loop. A link
    // to a missing target fails with ENOENT and is reported as a plain link.
    if (::stat(path.c_str(), &followed) != 0 && errno == ELOOP)
        return "it is a symbolic link that cannot be followed: its links lead round in a loop";
    return "it is a symbolic link";
}

}  // namespace

ContentFile ContentFile::open(const std::filesystem::path& path)
{
    int descriptor = -1;
    do {
        // O_NOCTTY keeps a terminal opened by this path from becoming the controlling terminal.
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        ContentFile failed;
        // Saved first, because linkFailure makes a system call that can change errno.
        failed.m_error = errno;
        failed.m_failure = failed.m_error == ELOOP ? linkFailure(path) : std::strerror(failed.m_error);
        return failed;
    }
    return adopt(descriptor);
}

ContentFile ContentFile::adopt(int descriptor)
{
    ContentFile file;
    if (descriptor < 0) {
        file.m_error = EBADF;
        file.m_failure = std::strerror(EBADF);
        return file;
    }
    if (::fstat(descriptor, &file.m_status) != 0) {
        file.m_error = errno;
        file.m_failure = std::strerror(file.m_error);
        ::close(descriptor);
        return file;
    }
    if (!S_ISREG(file.m_status.st_mode)) {
        file.m_failure = "it is " + fileKindName(file.m_status.st_mode) + ", not a regular file";
        ::close(descriptor);
        return file;
    }
    // Stored only after both checks pass, so a descriptor closed above is not closed again by the
    // destructor.
    file.m_descriptor = descriptor;
    return file;
}

// The source is left with -1, so its destructor closes nothing.
ContentFile::ContentFile(ContentFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_status(other.m_status),
      m_failure(std::move(other.m_failure)),
      m_error(other.m_error)
{
}

ContentFile& ContentFile::operator=(ContentFile&& other) noexcept
{
    // Without this check, moving an object onto itself would close its own descriptor.
    if (this != &other) {
        close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_status = other.m_status;
        m_failure = std::move(other.m_failure);
        m_error = other.m_error;
    }
    return *this;
}

ContentFile::~ContentFile()
{
    close();
}

std::optional<std::string> ContentFile::readRest() const
{
    if (m_descriptor < 0) {
        errno = EBADF;
        return std::nullopt;
    }
    std::string bytes;
    // The size is only a hint from the time of the check; reading goes on until the end, even if
    // the file has grown.
    if (m_status.st_size > 0)
        bytes.reserve(static_cast<size_t>(m_status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(m_descriptor, buffer, sizeof buffer);
        if (count == 0)
            return bytes;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // The bytes gathered so far are dropped, though the descriptor's position has already
            // moved past them.
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<size_t>(count));
    }
}

void ContentFile::close()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

std::string fileKindName(mode_t mode)
{
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "an unknown kind of file";
}

}  // namespace ovelmere::platform
