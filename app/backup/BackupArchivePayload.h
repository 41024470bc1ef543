#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/backup/BackupZipReader.h"

namespace ovelmere {

// The restore side's validation failures, with the user's texts.
class BackupPayloadError : public std::runtime_error {
public:
    enum class Kind { invalidEntry, invalidThumbnailStamps, archiveChanged };

    explicit BackupPayloadError(Kind kind, const std::string& entry = {});
    Kind kind() const { return m_kind; }

private:
    static std::string text(Kind kind, const std::string& entry);
    Kind m_kind;
};

// The checks and small file operations that the backup writer and the restores share.
namespace BackupArchivePayload {

// The file-status values that prove an archive did not change after the user chose it.
struct Identity {
    int32_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const Identity&) const = default;
};

// lstat() of the path: a link is not followed, so anything but a regular file itself, a link to
// one included, is `archiveChanged`.
Identity identityOf(const std::filesystem::path& archive);
void verifyArchiveIdentity(const std::filesystem::path& archive, const Identity& expected);

// The required-payload digest: SHA-256 over each "appdata/" and "preferences/" path's UTF-8
// bytes followed by one zero byte, in archive order; standard Base64 of the result.
class RequiredInventory {
public:
    RequiredInventory();
    ~RequiredInventory();
    RequiredInventory(const RequiredInventory&) = delete;
    RequiredInventory& operator=(const RequiredInventory&) = delete;

    void add(std::string_view path);
    std::string digestBase64();

private:
    void* m_context;
};

// True for the paths that count towards the digest.
bool isRequiredPath(std::string_view path);

bool isSafeArchivePath(std::string_view path);

// One 22-byte little-endian header (length, size, CRC-32, seconds) and the path, appended in
// one write. `invalidThumbnailStamps` for an empty path or one of 65,536 bytes or more.
void writeThumbnailStamp(uint64_t size, uint32_t crc, int64_t modifiedSeconds, const std::string& entryPath,
                         int descriptor);
// Reads the next record and checks it against `entry`; answers its seconds.
int64_t readThumbnailStamp(const BackupZipReader::Entry& entry, int descriptor);

// Extracts a file entry with a safe path to a new file, proving its size and CRC-32.
uint64_t extractVerifiedEntry(const BackupZipReader& archive, uint64_t index, const std::filesystem::path& destination);
// Installs one thumbnail through a ".restore-thumbnail-<UUID>.tmp" file beside `destination`,
// dated `stamp` (whole seconds) when given; false when a file was already there (kept).
bool installThumbnail(const BackupZipReader& archive, uint64_t index, const std::filesystem::path& destination,
                      std::optional<int64_t> stamp);

// Removes a file or folder tree; throws std::filesystem::filesystem_error.
void removeItem(const std::filesystem::path& item);

}  // namespace BackupArchivePayload

// Whether a backup may be written: never when the catalogue folder could not be listed.
struct BackupPreflightDecision {
    bool writesArchive = true;
    std::optional<std::string> failureReason{};
    std::optional<std::string> alertTitle{};
    std::optional<std::string> alertBody{};
    bool operator==(const BackupPreflightDecision&) const = default;

    static BackupPreflightDecision make(bool catalogueFolderReadable, const std::optional<std::string>& folderPath);
};

struct PartialSweepOutcome {
    int64_t removed = 0;
    int64_t bytesReclaimed = 0;
    int64_t inspected = 0;
    bool hitLimit = false;
    bool operator==(const PartialSweepOutcome&) const = default;
};

// Removes "Ovelmere-Backup-*.zip.partial" files at least an hour old, never `excludingName`,
// at most `limit` of them.
PartialSweepOutcome sweepLeftoverPartFiles(const std::filesystem::path& folder, std::chrono::system_clock::time_point now,
                                           const std::string& excludingName, int64_t limit);

std::optional<int64_t> archiveFileSize(const std::filesystem::path& file);

}  // namespace ovelmere
