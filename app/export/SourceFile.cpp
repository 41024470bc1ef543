/*
 * Opens regular files for reading and copies their bytes to a new file or to a descriptor the
 * caller already holds. Both copy functions open the source first, so a source that cannot be
 * opened creates no destination, then share one routine that tries a copy inside the kernel and
 * finishes with plain reads and writes. Errors come back as values that tell the source side from
 * the destination side.
 */
#include "app/export/SourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

FileWriteError failure(int code, bool readSide, const std::string& action)
{
    return {.code = code, .readSide = readSide, .description = "Could not " + action + ": " + std::strerror(code)};
}

// Writes all of `count` bytes; false with errno set on failure.
bool writeAll(int out, const char* bytes, size_t count)
{
    // A write may take fewer bytes than asked: if 4096 of 10000 are taken, the next call starts
    // there with 5904 left.
    while (count > 0) {
        const ssize_t put = ::write(out, bytes, count);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

std::variant<SourceFile, FileWriteError> SourceFile::open(const fs::path& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, so the type check below
    // can reject it; O_NOFOLLOW refuses a path whose last part is a symbolic link.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return failure(errno, true, "open \"" + path.string() + "\"");
    struct stat facts {};
    if (::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        const int error = S_ISREG(facts.st_mode) ? errno : EINVAL;
        ::close(descriptor);
        return FileWriteError{.code = error,
                              .readSide = true,
                              .description = "\"" + path.string() + "\" is not a regular file."};
    }
    return SourceFile(descriptor, facts.st_size);
}

SourceFile::SourceFile(SourceFile&& other) noexcept : m_descriptor(other.m_descriptor), m_size(other.m_size)
{
    // -1 marks an object that owns nothing, so the descriptor is closed once, by its new owner.
    other.m_descriptor = -1;
}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept
{
    // Without this test a self-assignment would close the descriptor it goes on to hold.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = other.m_descriptor;
        m_size = other.m_size;
        other.m_descriptor = -1;
    }
    return *this;
}

SourceFile::~SourceFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

namespace {

// Copies the open source's bytes into `out`; leaves `out` open.
std::optional<FileWriteError> copyOpenFile(const fs::path& from, const SourceFile& source, int out, const fs::path& to)
{
    // copy_file_range lets the kernel (or the file system, by reflink) move the bytes.
    int64_t remaining = source.size();
    bool kernelCopy = true;
    while (remaining > 0 && kernelCopy) {
        // Null offsets make the call use and advance both descriptors' own positions, so the read
        // loop below carries on exactly where the kernel stopped, even partway through the file.
        const ssize_t moved = ::copy_file_range(source.descriptor(), nullptr, out, nullptr,
                                                static_cast<size_t>(std::min<int64_t>(remaining, 1 << 30)), 0);
        if (moved > 0) {
            remaining -= moved;
            continue;
        }
        if (moved == 0)
            break;  // the file shrank; the read loop below finds its true end
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
            kernelCopy = false;
        else {
            const int error = errno;
            // The kernel does not say which side failed; a full or refused destination is the usual cause.
            return failure(error, error == EIO, "copy \"" + from.string() + "\" to \"" + to.string() + "\"");
        }
    }
    constexpr size_t kBufferSize = 1 << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);  // mostly only finds the end
    // Runs after a complete kernel copy too, and then picks up bytes appended since the size was
    // taken at opening.
    for (;;) {
        const ssize_t got = ::read(source.descriptor(), buffer.get(), kBufferSize);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            const int error = errno;
            return failure(error, true, "read \"" + from.string() + "\"");
        }
        if (!writeAll(out, buffer.get(), static_cast<size_t>(got))) {
            const int error = errno;
            return failure(error, false, "write \"" + to.string() + "\"");
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<FileWriteError> copyFileContents(const fs::path& from, const fs::path& to)
{
    auto opened = SourceFile::open(from);
    if (auto* error = std::get_if<FileWriteError>(&opened))
        return *error;
    // O_EXCL makes an existing destination fail with EEXIST and leaves its contents alone.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0)
        return failure(errno, false, "create \"" + to.string() + "\"");
    std::optional<FileWriteError> copied = copyOpenFile(from, std::get<SourceFile>(opened), out, to);
    // The close runs in either case, but its error is reported just when the copy succeeded, so
    // the earlier cause wins. A failed copy leaves the partial file at `to`.
    if (::close(out) != 0 && !copied)
        return failure(errno, false, "close \"" + to.string() + "\"");
    return copied;
}

// Writes from the current position of `out`, which stays open for the caller to close; `to` serves
// the error texts alone.
std::optional<FileWriteError> copyFileContents(const fs::path& from, int out, const fs::path& to)
{
    auto opened = SourceFile::open(from);
    if (auto* error = std::get_if<FileWriteError>(&opened))
        return *error;
    return copyOpenFile(from, std::get<SourceFile>(opened), out, to);
}

}  // namespace ovelmere
