#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backup/BackupArchivePayload.h"
#include "app/backup/BackupManifest.h"
#include "app/backup/BackupZipReader.h"

namespace ovelmere {

// One backup archive found in the backup folder.
struct BackupListEntry {
    std::filesystem::path url{};
    std::string fileName{};
    std::optional<int64_t> fileSize{};
    std::chrono::system_clock::time_point modifiedDate{};  // the epoch when unreadable
    std::optional<BackupManifest> manifest{};
    std::optional<BackupArchivePayload::Identity> archiveIdentity{};
    bool operator==(const BackupListEntry&) const = default;
};

constexpr uint64_t kManifestByteLimit = 1'048'576;

// Appends `chunk` unless the collected bytes would pass `limit` (then `invalidEntry` "manifest.json").
void appendManifestChunk(const uint8_t* chunk, size_t count, std::string& collected, uint64_t limit);
// "manifest.json" of an open archive: a plain file of at most 1 MiB whose CRC and size match.
BackupManifest readManifest(const BackupZipReader& archive);
// Opens the archive and reads its manifest, its identity checked before and after.
BackupManifest readManifest(const std::filesystem::path& archive,
                            std::optional<BackupArchivePayload::Identity> identity);

struct OpenedBackupArchive {
    std::unique_ptr<BackupZipReader> archive;
    BackupArchivePayload::Identity identity;
};
// The archive open for a restore, only while it is the file the user chose with the manifest
// the user confirmed; `archiveChanged` otherwise.
OpenedBackupArchive openArchiveForRestore(const std::filesystem::path& archive,
                                          std::optional<BackupArchivePayload::Identity> identity,
                                          const BackupManifest& expectedManifest);

// Newest first: the manifest's creation date (else the file date), then the file date, then path.
std::vector<BackupListEntry> orderedBackupList(std::vector<BackupListEntry> entries);
// The "Ovelmere-Backup-*.zip" archives of a folder, in list order; never fails.
std::vector<BackupListEntry> listBackups(const std::filesystem::path& folder);
// The backup a restore offers: the selected path's entry, else the first entry this version reads.
std::optional<BackupListEntry> restorableEntry(const std::vector<BackupListEntry>& entries,
                                               const std::optional<std::filesystem::path>& selectedPath);

}  // namespace ovelmere
