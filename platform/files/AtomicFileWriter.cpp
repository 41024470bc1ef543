/*
 * Writes a file by filling a staging file in the destination's own folder and then renaming it,
 * which works only within one file system. The order is write, flush, close, move, flush the
 * folder, and a failed step skips the later ones apart from the close and the clean-up.
 */
#include "platform/files/AtomicFileWriter.h"

#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/files/FileMoves.h"

namespace ovelmere::platform {

namespace {

SysStatus writeAll(int fd, std::span<const uint8_t> bytes, const std::filesystem::path& file)
{
    size_t written = 0;
    while (written < bytes.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from the count reached.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {errno, "write \"" + file.string() + "\""};
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        return {errno, "flush \"" + file.string() + "\""};
    return {};
}

}  // namespace

std::filesystem::path stagingPathFor(const std::filesystem::path& destination)
{
    // The counter keeps threads apart and the process id keeps processes apart: the first call in
    // process 4120 for a.txt gives .a.txt.4120-0.partial.
    static std::atomic<uint64_t> counter{0};
    const std::string name = "." + destination.filename().string() + "." + std::to_string(::getpid()) + "-"
        + std::to_string(counter.fetch_add(1)) + ".partial";
    return destination.parent_path() / name;
}

SysStatus writeFileAtomically(const std::filesystem::path& destination, std::span<const uint8_t> bytes, WriteMode mode)
{
    const auto staging = stagingPathFor(destination);
    // O_EXCL makes an existing file of this name an error instead of truncating it.
    const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return {errno, "create the staging file \"" + staging.string() + "\""};
    SysStatus status = writeAll(fd, bytes, staging);
    // The descriptor is closed even after a failed write, but the earlier error is the one
    // reported.
    if (::close(fd) != 0 && status.ok())
        status = {errno, "close \"" + staging.string() + "\""};
    if (status.ok())
        status = mode == WriteMode::neverOverwrite ? moveNoReplace(staging, destination) : moveReplacing(staging, destination);
    if (!status.ok()) {
        ::unlink(staging.c_str());
        return status;
    }
    // A bare file name has an empty parent path, which cannot be opened.
    return fsyncFolder(destination.parent_path().empty() ? std::filesystem::path(".") : destination.parent_path());
}

SysStatus writeFileAtomically(const std::filesystem::path& destination, std::string_view text, WriteMode mode)
{
    return writeFileAtomically(destination, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode);
}

}  // namespace ovelmere::platform
