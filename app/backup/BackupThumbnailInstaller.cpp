/*
 * Lists the archive's thumbnail entries and checks the whole inventory before the first file is
 * written to the cache. The install loop then takes the entries in archive order, while one
 * descriptor on the extracted stamps file moves forward with it. Exceptions from either stage end
 * up as an error message in the outcome, next to the counts reached so far.
 */
#include "app/backup/BackupThumbnailInstaller.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "app/backup/BackupArchiveReader.h"
#include "app/backup/UuidText.h"
#include "app/infrastructure/process/ConsoleLine.h"

namespace ovelmere {
namespace {

using Kind = BackupPayloadError::Kind;

}  // namespace

ThumbnailCopyOutcome installBackupThumbnails(const std::filesystem::path& archive, const BackupManifest& manifest,
                                             const BackupArchivePayload::Identity& identity,
                                             const std::filesystem::path& thumbnailCache,
                                             const std::filesystem::path& temporaryFolder,
                                             const BackupProgressSink& progress)
{
    ThumbnailCopyOutcome outcome;
    if (thumbnailCache.empty()) {
        outcome.errorMessage = "Could not locate the thumbnail cache.";
        return outcome;
    }
    const std::filesystem::path stampsCopy = temporaryFolder / ("ovelmere-restore-stamps-" + newUuidText());
    // Declared outside the try block so that the cleanup below also runs after a failure; -1 means
    // no stamps are in use.
    int stamps = -1;
    try {
        const OpenedBackupArchive opened = openArchiveForRestore(archive, identity, manifest);
        const BackupZipReader& reader = *opened.archive;
        std::optional<uint64_t> stampsIndex;
        std::vector<uint64_t> thumbnails;
        uint64_t expectedStampsSize = 0;
        for (uint64_t index = 0; index < reader.entryCount(); ++index) {
            const BackupZipReader::Entry& entry = reader.entries()[index];
            if (entry.path == "thumbnail-stamps-v1.bin") {
                if (stampsIndex)
                    throw BackupPayloadError(Kind::invalidThumbnailStamps);
                stampsIndex = index;
                continue;
            }
            if (entry.kind == BackupZipReader::EntryKind::folder || !entry.path.starts_with("thumbnails/"))
                continue;
            // Checked here because the rest of this path is later appended to the cache folder;
            // one bad entry stops the restore before anything is installed.
            if (entry.kind != BackupZipReader::EntryKind::file || !BackupArchivePayload::isSafeArchivePath(entry.path))
                throw BackupPayloadError(Kind::invalidEntry, entry.path);
            thumbnails.push_back(index);
            // Each stamp record takes 22 bytes plus its path: "thumbnails/ab.jpg" has 17
            // characters and so adds 39.
            expectedStampsSize += 22 + entry.path.size();
        }
        if (manifest.thumbnailFileCount && *manifest.thumbnailFileCount != static_cast<int64_t>(thumbnails.size()))
            throw BackupPayloadError(Kind::invalidEntry, "thumbnail inventory");
        // Without a version in the manifest, a stamps entry is ignored and the thumbnails are
        // installed with no stamp.
        if (manifest.thumbnailStampFormatVersion) {
            if (*manifest.thumbnailStampFormatVersion != 1 || !stampsIndex
                || reader.entries()[*stampsIndex].size != expectedStampsSize)
                throw BackupPayloadError(Kind::invalidThumbnailStamps);
            BackupArchivePayload::extractVerifiedEntry(reader, *stampsIndex, stampsCopy);
            stamps = ::open(stampsCopy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (stamps < 0)
                throw BackupPayloadError(Kind::invalidThumbnailStamps);
        }
        int64_t handled = 0;
        const auto total = static_cast<int64_t>(thumbnails.size());
        for (uint64_t index : thumbnails) {
            const BackupZipReader::Entry& entry = reader.entries()[index];
            std::optional<int64_t> stamp;
            // Read even when the thumbnail turns out to be kept: skipping a record would leave the
            // descriptor behind for the next entry and for the end-of-file check.
            if (stamps >= 0)
                stamp = BackupArchivePayload::readThumbnailStamp(entry, stamps);
            const std::filesystem::path destination = thumbnailCache / entry.path.substr(std::string("thumbnails/").size());
            std::error_code error;
            // symlink_status does not follow links, so even a dangling link counts as an existing
            // file and is left alone.
            if (std::filesystem::exists(std::filesystem::symlink_status(destination, error)))
                ++outcome.kept;
            else if (BackupArchivePayload::installThumbnail(reader, index, destination, stamp))
                ++outcome.copied;
            else
                ++outcome.kept;
            ++handled;
            // With 250 thumbnails this reports at 100, 200 and 250.
            if (progress && (handled % 100 == 0 || handled == total))
                progress({handled, total, 0, 0});
        }
        if (handled != total)
            throw BackupPayloadError(Kind::invalidEntry, "thumbnail inventory");
        if (stamps >= 0) {
            uint8_t extra = 0;
            // Only 0, the end of the file, passes; a leftover byte or a read error is refused.
            if (::read(stamps, &extra, 1) != 0)
                throw BackupPayloadError(Kind::invalidThumbnailStamps);
        }
        BackupArchivePayload::verifyArchiveIdentity(archive, identity);
    } catch (const std::exception& error) {
        // Thumbnails installed before the failure stay in the cache, and `copied` still counts
        // them.
        printConsoleLine("Backup thumbnail restore stopped after installing " + std::to_string(outcome.copied)
                             + " verified thumbnail(s): " + error.what(),
                         platform::LogLevel::notice);
        outcome.errorMessage = "Ovelmere could not verify or install the backup's thumbnails. The full restore was not installed.";
    }
    if (stamps >= 0)
        ::close(stamps);
    ::unlink(stampsCopy.c_str());
    return outcome;
}

}  // namespace ovelmere
