#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace ovelmere {

// What went wrong in the ZIP writer. `kind` is set for the writer's own failures, whose
// description is the user's text; otherwise `posixError` carries the system's errno.
class ZipWriterError : public std::runtime_error {
public:
    enum class Kind { cancelled, invalidPath, invalidSource, sourceChanged, compression, invalidState };

    explicit ZipWriterError(Kind kind);
    ZipWriterError(int posixError, const std::string& action);

    std::optional<Kind> kind() const { return m_kind; }
    int posixError() const { return m_posixError; }
    bool isCancellation() const { return m_kind == Kind::cancelled; }

    static const char* text(Kind kind);

private:
    std::optional<Kind> m_kind{};
    int m_posixError = 0;
};

// The "device:inode:birthSeconds:birthNanoseconds" token of a file, the same form as the core's
// catalogue file identity (0:0 for the birth time where the file system keeps none).
std::optional<std::string> fileIdentityToken(int descriptor);

// Writes a ZIP archive with ZIP64 records front to back in one pass: each entry is a local
// header, the data (stored or raw deflate) and a 64-bit data descriptor; the central directory
// is spooled to a temporary file and copied at the end. An entry's bytes are exactly those of
// its source as it was when opened, or the entry fails with `sourceChanged`.
// One thread at a time; `shouldCancel` may read a flag another thread sets.
class StreamingBackupZIPWriter {
public:
    using ShouldCancel = std::function<bool()>;

    struct EntryResult {
        uint64_t size = 0;
        uint32_t crc32 = 0;
        int64_t modificationSeconds = 0;
    };

    // Creates the archive (exclusively, no-follow, mode 0600) and the directory spool in
    // `temporaryFolder`. Throws ZipWriterError; a file already at `url` is left untouched.
    StreamingBackupZIPWriter(std::filesystem::path url, const std::filesystem::path& temporaryFolder);
    ~StreamingBackupZIPWriter();
    StreamingBackupZIPWriter(const StreamingBackupZIPWriter&) = delete;
    StreamingBackupZIPWriter& operator=(const StreamingBackupZIPWriter&) = delete;

    EntryResult addEntry(const std::string& path, const std::filesystem::path& source, bool compress,
                         const std::optional<std::string>& expectedIdentity, const ShouldCancel& shouldCancel);
    // Writes the central directory and the end records, syncs and closes. Never renames.
    void finish(const ShouldCancel& shouldCancel);
    // Closes everything and removes the spool and, unless finished, the archive. Never throws.
    void cleanup() noexcept;

    const std::filesystem::path& url() const { return m_url; }
    const std::filesystem::path& directoryURL() const { return m_directoryURL; }
    uint64_t entryCount() const { return m_entryCount; }

    // The archive path rule: non-empty UTF-8 bytes, at most 65,535, not absolute, no backslash
    // or NUL, no empty, "." or ".." component.
    static bool isValidArchivePath(const std::string& path);
    // MS-DOS time and date of `seconds` in local time, the year clamped to 1980…2107.
    static std::pair<uint16_t, uint16_t> dosTimeAndDate(int64_t seconds);

private:
    void checkState() const;
    void fail();
    void writeAll(int descriptor, const void* bytes, size_t count, bool isArchive);

    std::filesystem::path m_url;
    std::filesystem::path m_directoryURL;
    int m_output = -1;
    int m_directory = -1;
    uint64_t m_offset = 0;
    uint64_t m_directorySize = 0;
    uint64_t m_entryCount = 0;
    bool m_finished = false;
    bool m_failed = false;
    bool m_ownsOutput = false;
};

}  // namespace ovelmere
