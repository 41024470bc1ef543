#pragma once

#include <filesystem>
#include <optional>
#include <variant>

#include "app/export/CopyFailureRecord.h"

namespace ovelmere {

// A source file opened for its content: without following links, non-blocking, and only when
// it is a regular file (checked on the descriptor). Owns the descriptor.
class SourceFile {
public:
    static std::variant<SourceFile, FileWriteError> open(const std::filesystem::path& path);
    SourceFile(SourceFile&& other) noexcept;
    SourceFile& operator=(SourceFile&& other) noexcept;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile();

    int descriptor() const { return m_descriptor; }
    int64_t size() const { return m_size; }

private:
    SourceFile(int descriptor, int64_t size) : m_descriptor(descriptor), m_size(size) {}
    int m_descriptor = -1;
    int64_t m_size = 0;
};

// Copies the source's bytes into a new file at `to` (created exclusively, mode 0644).
// A read error is reported with `readSide`; a partly written `to` is left for the caller
// (a staged write removes it).
std::optional<FileWriteError> copyFileContents(const std::filesystem::path& from, const std::filesystem::path& to);
// The same into the new, empty file open for writing as `out` (which stays open); `to` names it
// in messages.
std::optional<FileWriteError> copyFileContents(const std::filesystem::path& from, int out,
                                               const std::filesystem::path& to);

}  // namespace ovelmere
