#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/backup/BackupArchivePayload.h"
#include "app/backup/BackupArchiveWriter.h"
#include "app/backup/BackupManifest.h"
#include "app/infrastructure/files/DiskSpace.h"

namespace ovelmere {

struct UnzipOutcome {
    int64_t extractedCount = 0;
    bool wasCancelled = false;
    std::optional<std::string> errorMessage{};
    std::optional<BackupArchivePayload::Identity> archiveIdentity{};  // present only on success
    // The "appdata/" and "preferences/" entries the scope does not use, in archive order; never
    // written, nor counted against the free space.
    std::vector<std::string> entriesLeftOut{};
};

// Which of the archive's "appdata/" and "preferences/" entries an unpack writes.
enum class RestoreUnpackScope {
    wholeData,       // every one: a full restore puts the whole data set in place
    catalogueMerge,  // what an additive restore reads: the catalogue and the vector store, each
                     // with its write-ahead log, and the preferences file the folder grants come from
};

// Room kept free beyond the declared bytes and a twentieth of them: file-system overhead and the
// catalogue's first open.
constexpr uint64_t kStagingHeadroomBytes = 100'000'000;

// The sentence refusing an unpack of `declaredBytes` into `staging` on a volume of `capacity`, or
// none when they fit with the margin (or the capacity is unknown).
std::optional<std::string> stagingRoomShortfall(uint64_t declaredBytes, const std::optional<VolumeCapacity>& capacity,
                                                const std::filesystem::path& staging);

// Opens the archive with its identity and confirmed manifest, checks the entry count and the
// required-payload digest over every "appdata/" and "preferences/" entry, refuses declared sizes
// of the entries `scope` writes that the staging volume has no room for, and extracts those
// entries into a fresh `staging` folder, each proven by size and CRC-32. Never throws; every
// failure removes the staging folder and is told in `errorMessage`.
UnzipOutcome unpackBackupForRestore(const std::filesystem::path& archive,
                                    std::optional<BackupArchivePayload::Identity> identity,
                                    const BackupManifest& manifest, const std::filesystem::path& staging,
                                    const BackupProgressSink& progress,
                                    RestoreUnpackScope scope = RestoreUnpackScope::wholeData);

// Prepares the preferences the restored application starts with: the staged preferences file
// (`preferencesFileName`, else the first "*.json" there, else a new one) gains
// "postRestoreSourceAuditPending", the current backup folder's bookmark and, when thumbnails
// are owed, "thumbnailBuildInProgress"; the same object is written as the pending-preferences
// file inside staging/appdata. Throws std::runtime_error.
void preparePreferencesForRestore(const std::filesystem::path& staging, const std::string& preferencesFileName,
                                  bool thumbnailBuildOwed, const std::optional<nlohmann::json>& currentBackupLocationBookmark);

}  // namespace ovelmere
