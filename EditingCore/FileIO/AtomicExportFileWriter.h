#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EditingCore/ConversionModels/JsonCoding.h"

namespace ovelmere::editing {

// The one way user-visible files are installed: the caller fills a staging file on the
// destination's volume, the writer optionally proves its contents, re-checks that the
// destination is still what the user chose, and only then moves the file into place (a new
// name never replaces anything; an existing file is swapped atomically). Stateless and
// synchronous; any thread may call.
namespace AtomicExportFileWriter {

// What was read and hashed: the byte count and the SHA-256 as 64 lowercase hex digits.
struct FileContentProof {
    uint64_t byteCount = 0;
    std::string sha256{};

    Json toJson() const;
    static FileContentProof fromJson(const Json& json);
    friend bool operator==(const FileContentProof&, const FileContentProof&) = default;
};

// One file object, whatever its path.
struct FileObjectIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    friend bool operator==(const FileObjectIdentity&, const FileObjectIdentity&) = default;
};

// A path's directory entry (lstat) and the file it resolves to (stat). Equality ignores the
// four status-change fields, so a change of permissions, owner or link count alone is not a
// change of the file.
struct ExistingFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modificationSeconds = 0;
    int64_t modificationNanoseconds = 0;
    int64_t statusSeconds = 0;
    int64_t statusNanoseconds = 0;
    uint64_t resolvedDevice = 0;
    uint64_t resolvedInode = 0;
    int64_t resolvedSize = 0;
    int64_t resolvedModificationSeconds = 0;
    int64_t resolvedModificationNanoseconds = 0;
    int64_t resolvedStatusSeconds = 0;
    int64_t resolvedStatusNanoseconds = 0;

    FileObjectIdentity resolvedObject() const { return {resolvedDevice, resolvedInode}; }
    // What differs from `before`, as "size 10 → 12", "file ID (entry) 5 → 9", … in the
    // order volume, file ID, size, modified time. Status-change times are never described.
    std::vector<std::string> changeDescriptions(const ExistingFileIdentity& before) const;

    Json toJson() const;
    static ExistingFileIdentity fromJson(const Json& json);
    friend bool operator==(const ExistingFileIdentity& a, const ExistingFileIdentity& b);
};

// The identity, or why it could not be read ("lstat failed: No such file or directory (errno 2)").
struct IdentityReading {
    std::optional<ExistingFileIdentity> identity{};
    std::optional<std::string> failure{};
    bool missing = false;  // nothing stands at the path, or a link there leads nowhere
};

class InstallationError : public std::runtime_error {
public:
    enum class Kind { destinationChanged, sourceChanged, sourceDetailsUnreadable, sourceDetailsChanged };

    static InstallationError destinationChanged(const std::string& name);
    static InstallationError sourceChanged(const std::string& name);
    static InstallationError sourceDetailsUnreadable(const std::string& name, const std::string& failure);
    static InstallationError sourceDetailsChanged(const std::string& name, std::vector<std::string> changes);

    Kind kind() const { return m_kind; }
    const std::string& name() const { return m_name; }  // a file name, never a path
    const std::string& failure() const { return m_failure; }
    const std::vector<std::string>& changes() const { return m_changes; }

private:
    InstallationError(Kind kind, std::string name, std::string failure, std::vector<std::string> changes);

    Kind m_kind;
    std::string m_name;
    std::string m_failure;
    std::vector<std::string> m_changes;
};

class ContentProofError : public std::runtime_error {
public:
    enum class Kind { unreadable, notRegularFile, changedDuringRead };

    ContentProofError(Kind kind, std::string name);
    Kind kind() const { return m_kind; }
    const std::string& name() const { return m_name; }

private:
    Kind m_kind;
    std::string m_name;
};

using BeforeInstall = std::function<void(const FileContentProof&)>;
using WriteOperation = std::function<void(const std::filesystem::path& stagingFile)>;

IdentityReading existingFileIdentity(const std::filesystem::path& file);

// Streams the file through SHA-256 in 1 MiB chunks. Throws ContentProofError naming the
// file: unreadable (including a symbolic link), notRegularFile, changedDuringRead.
FileContentProof contentProof(const std::filesystem::path& file);

// Installs the file that `write` makes at a staging path, and returns `destination`.
// `destinationExistedWhenChosen` and `destinationIdentityWhenChosen` (when given) must still
// hold, else InstallationError::destinationChanged and the disk is not touched. With
// `beforeInstall`, the staging file's content proof is handed to it first; whatever it or
// `write` throws comes through unchanged. A file system failure is a std::system_error.
// On every failure the destination is left as it was and no staging file remains.
std::filesystem::path install(const std::filesystem::path& destination, std::optional<bool> destinationExistedWhenChosen,
                              const std::optional<ExistingFileIdentity>& destinationIdentityWhenChosen,
                              const BeforeInstall& beforeInstall, const WriteOperation& write);

// Throws sourceDetailsUnreadable (a file that is gone included, its failure saying so) or
// sourceDetailsChanged, named by the file name, when the identity cannot be read now or differs
// from `expectedIdentity`.
void verifySourceUnchanged(const std::filesystem::path& file, const ExistingFileIdentity& expectedIdentity);
// The same test for a reading the caller took itself, naming the file `displayName`.
void verifySourceIdentity(const IdentityReading& reading, const ExistingFileIdentity& expectedIdentity,
                          const std::string& displayName);

}  // namespace AtomicExportFileWriter
}  // namespace ovelmere::editing

template <>
struct std::hash<ovelmere::editing::AtomicExportFileWriter::FileObjectIdentity> {
    size_t operator()(const ovelmere::editing::AtomicExportFileWriter::FileObjectIdentity& id) const noexcept
    {
        return std::hash<uint64_t>{}(id.device) * 31 + std::hash<uint64_t>{}(id.inode);
    }
};
