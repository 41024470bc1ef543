#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/export/CopyFailureRecord.h"

namespace ovelmere {

// A new ZIP archive written one entry at a time: each entry's bytes are read from its source
// file and written when it is added, so that a source that cannot be opened or read costs only
// its own entry and the archive stays as it was before the call. Entries are stored or deflated;
// an entry or archive too large for the classic fields gets the ZIP64 extensions. The central
// directory is written by `finish`. One thread at a time; every call blocks on disk.
class ZipArchiveWriter {
public:
    // The size of each read from a source.
    static constexpr size_t kReadSize = 16 * 1024;

    // Creates the archive at `file`, which must not exist (mode 0644).
    static std::variant<ZipArchiveWriter, FileWriteError> create(const std::filesystem::path& file);
    ZipArchiveWriter(ZipArchiveWriter&& other) noexcept;
    ZipArchiveWriter& operator=(ZipArchiveWriter&&) = delete;
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;
    // Closes the file; an unfinished archive is left for the caller to remove.
    ~ZipArchiveWriter();

    struct AddStatus {
        bool cancelled = false;
        std::optional<FileWriteError> error{};  // `readSide` when the source was at fault
        bool ok() const { return !cancelled && !error; }
    };

    // Adds the entry `name` ("/" separated; flagged UTF-8 when it is non-ASCII UTF-8) with the
    // content of the regular file at `source`, opened without following links and read through
    // that descriptor `kReadSize` bytes at a time. `cancelled` is asked between reads. Unless it is
    // `ok`, the entry's bytes are cut off again and the archive holds what it held before.
    AddStatus add(const std::string& name, const std::filesystem::path& source, bool stored,
                  const std::function<bool()>& cancelled = {});

    // Writes the central directory and closes the file; the archive is then complete. An error
    // leaves an unusable file.
    std::optional<FileWriteError> finish();

    int64_t entryCount() const { return m_entryCount; }

private:
    ZipArchiveWriter(int descriptor, std::filesystem::path file) : m_descriptor(descriptor), m_file(std::move(file)) {}
    AddStatus addOpen(const std::string& name, const std::filesystem::path& source, int input, bool stored,
                      const std::function<bool()>& cancelled);
    std::optional<FileWriteError> writeAt(uint64_t offset, const std::string& bytes);
    std::optional<FileWriteError> append(const char* bytes, size_t count);
    std::optional<FileWriteError> cutBackTo(uint64_t offset);
    FileWriteError archiveError(int code, const std::string& action) const;

    int m_descriptor = -1;
    std::filesystem::path m_file{};
    uint64_t m_offset = 0;          // the archive's length so far
    std::string m_centralDirectory{};
    int64_t m_entryCount = 0;
    std::optional<FileWriteError> m_broken{};  // a cut that failed: the archive cannot be finished
};

}  // namespace ovelmere
