#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace ovelmere::platform {

// A file opened to read its content: O_NONBLOCK, so that opening a FIFO or a device never
// waits; O_NOFOLLOW, so that a link is refused rather than followed; and a regular file by
// fstat on the descriptor itself, so that what is read is what was checked. Readers get
// the descriptor, never the path again. Owns the descriptor; moves, never copies.
class ContentFile {
public:
    static ContentFile open(const std::filesystem::path& path);
    // Takes over `descriptor` (already open for reading) and checks it the same way.
    static ContentFile adopt(int descriptor);

    ContentFile(ContentFile&& other) noexcept;
    ContentFile& operator=(ContentFile&& other) noexcept;
    ContentFile(const ContentFile&) = delete;
    ContentFile& operator=(const ContentFile&) = delete;
    ~ContentFile();

    bool ok() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }
    const struct stat& status() const { return m_status; }
    // Why the file cannot be read, for a log or a report ("it is a FIFO, not a regular
    // file", "it is a symbolic link", the system's error text); empty when `ok()`.
    const std::string& failure() const { return m_failure; }
    // errno of a failed open or fstat; 0 otherwise, also for a file that is not regular.
    int error() const { return m_error; }
    // The bytes from the descriptor's position to the end; none when a read fails, with errno
    // left as the read set it.
    std::optional<std::string> readRest() const;

private:
    ContentFile() = default;
    void close();

    int m_descriptor = -1;
    struct stat m_status {};
    std::string m_failure{};
    int m_error = 0;
};

// The kind of file a mode names, for a sentence: "a FIFO", "a directory", ...
std::string fileKindName(mode_t mode);

}  // namespace ovelmere::platform
