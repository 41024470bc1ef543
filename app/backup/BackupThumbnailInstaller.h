#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/backup/BackupArchivePayload.h"
#include "app/backup/BackupArchiveWriter.h"
#include "app/backup/BackupManifest.h"

namespace ovelmere {

struct ThumbnailCopyOutcome {
    int64_t copied = 0;
    int64_t kept = 0;  // the cache already had a file of that name; it is never replaced
    std::optional<std::string> errorMessage{};
};

// Installs a backup's "thumbnails/" entries into the live cache, each dated by its stamp
// record when the backup has them, after proving the archive, its stamps and its inventory.
// Blocking; never throws.
ThumbnailCopyOutcome installBackupThumbnails(const std::filesystem::path& archive, const BackupManifest& manifest,
                                             const BackupArchivePayload::Identity& identity,
                                             const std::filesystem::path& thumbnailCache,
                                             const std::filesystem::path& temporaryFolder,
                                             const BackupProgressSink& progress);

}  // namespace ovelmere
