/*
 * Builds a backup zip in a part-file and gives it its final name only when it is complete. The
 * manifest goes in first, then the inventory, then the optional stamp records gathered while the
 * thumbnails were added. Failures and cancellation inside the write are turned into fields of the
 * outcome, which then decide between removing the part-file and moving it. The shared ending
 * releases the writer and the temporary files on both paths.
 */
#include "app/backup/BackupArchiveWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "app/backup/BackupArchivePayload.h"
#include "app/backup/StreamingBackupZIPWriter.h"
#include "app/backup/UuidText.h"
#include "platform/files/FileMoves.h"

namespace ovelmere {
namespace {

// Caught as a std::exception in writeBackupArchive, so its text follows the general prefix: "Could
// not write the backup zip: Could not create the manifest file: ..." and the system's reason.
struct WriteFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void writeWhole(const std::filesystem::path& file, const std::string& bytes)
{
    // O_EXCL and O_NOFOLLOW make the open fail rather than write into an existing file or through
    // a link; 0600 keeps the file to its owner.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw WriteFailure(std::string("Could not create the manifest file: ") + std::strerror(errno));
    size_t written = 0;
    // write() may take fewer bytes than asked, so the loop continues from the count so far; an
    // interrupted call is simply repeated.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first because close() may change errno.
            const int error = errno;
            ::close(fd);
            throw WriteFailure(std::string("Could not write the manifest file: ") + std::strerror(error));
        }
        written += static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace

bool storesWithoutCompression(const std::filesystem::path& file)
{
    // "Photo.PNG" gives ".PNG", then "PNG", then "png", and is stored. A file without an extension
    // leaves an empty string and is compressed.
    std::string extension = file.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "heic" || extension == "heif"
           || extension == "duckdb";
}

BackupZipOutcome writeBackupArchive(const std::vector<BackupFileEntry>& entries, const std::string& manifest,
                                    const std::optional<std::string>& catalogueFileIdentity, bool writesThumbnailStamps,
                                    const std::filesystem::path& partialURL, const std::filesystem::path& finalURL,
                                    const BackupProgressSink& progress, const BackupCancellationFlag& cancellation,
                                    const std::filesystem::path& temporaryFolder)
{
    ::unlink(partialURL.c_str());
    const std::filesystem::path manifestFile = temporaryFolder / ("ovelmere-manifest-" + newUuidText() + ".json");
    const std::filesystem::path stampsFile = manifestFile.string() + ".thumbnail-stamps";
    // Counts the manifest and, when written, the stamp file: 25 entries make 26 without stamps and
    // 27 with them.
    const int64_t total = static_cast<int64_t>(entries.size()) + 1 + (writesThumbnailStamps ? 1 : 0);
    int64_t totalBytes = 0;
    for (const BackupFileEntry& entry : entries)
        totalBytes += entry.fileSize;
    const auto tick = [&](int64_t processed, int64_t processedBytes) {
        if (progress)
            progress({processed, total, processedBytes, totalBytes});
    };
    const StreamingBackupZIPWriter::ShouldCancel shouldCancel = [&cancellation] { return cancellation.isCancelled(); };

    BackupZipOutcome outcome;
    int stamps = -1;
    bool stampsCreated = false;
    // Declared outside the try so that the cleanup below can reach it; it stays empty if an
    // earlier step or its own construction throws.
    std::optional<StreamingBackupZIPWriter> writer;
    bool failedOrCancelled = false;
    try {
        writeWhole(manifestFile, manifest);
        if (writesThumbnailStamps) {
            stamps = ::open(stampsFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (stamps < 0)
                throw WriteFailure(std::string("Could not create the thumbnail timestamp file: ") + std::strerror(errno));
            stampsCreated = true;
        }
        writer.emplace(partialURL, temporaryFolder);
        writer->addEntry("manifest.json", manifestFile, true, std::nullopt, shouldCancel);
        outcome.zippedCount = 1;
        tick(1, 0);
        int64_t processedBytes = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            const BackupFileEntry& entry = entries[i];
            if (cancellation.isCancelled()) {
                outcome.wasCancelled = true;
                // Counts the manifest and the entries already added: a cancel seen before index 3
                // gives 4.
                outcome.zippedCount = static_cast<int64_t>(i) + 1;
                break;
            }
            // Only the catalogue database is added with an expected file identity; other entries
            // pass none.
            const std::optional<std::string> identity =
                entry.entryPath == "appdata/catalogue.db" ? catalogueFileIdentity : std::nullopt;
            const auto added = writer->addEntry(entry.entryPath, entry.fileURL, !storesWithoutCompression(entry.fileURL),
                                                identity, shouldCancel);
            outcome.zippedCount = static_cast<int64_t>(i) + 2;
            // The stamp uses the size, CRC and time returned by the writer, not the listed size.
            // Records follow archive order, which matters because readThumbnailStamp takes the
            // next record and checks it against its entry.
            if (writesThumbnailStamps && entry.entryPath.starts_with("thumbnails/"))
                BackupArchivePayload::writeThumbnailStamp(added.size, added.crc32, added.modificationSeconds,
                                                          entry.entryPath, stamps);
            // Adds the listed size, so the sum ends at the same value as `totalBytes` even if a
            // file changed in the meantime.
            processedBytes += entry.fileSize;
            const int64_t processed = static_cast<int64_t>(i) + 2;
            // Limits the number of reports. For 25 small entries without stamps they come at 1,
            // 10, 20 and 26; with stamps the last one is 27, sent after the loop.
            if (processed % 10 == 0 || entry.fileSize > 8'000'000 || processed == total)
                tick(processed, processedBytes);
        }
        if (!outcome.wasCancelled) {
            if (writesThumbnailStamps) {
                // Brings out delayed write errors before the stamp file is read back into the
                // archive.
                if (::fsync(stamps) != 0)
                    throw WriteFailure(std::string("Could not flush the thumbnail timestamp file: ") + std::strerror(errno));
                writer->addEntry("thumbnail-stamps-v1.bin", stampsFile, true, std::nullopt, shouldCancel);
                tick(static_cast<int64_t>(entries.size()) + 2, processedBytes);
            }
            writer->finish(shouldCancel);
            outcome.zippedCount = total;
        }
    } catch (const ZipWriterError& error) {
        // A cancellation noticed inside the writer arrives as an exception, and is kept apart from
        // real failures so that it sets no error message.
        if (error.isCancellation())
            outcome.wasCancelled = true;
        else
            outcome.errorMessage = std::string("Could not write the backup zip: ") + error.what();
    } catch (const std::exception& error) {
        outcome.errorMessage = std::string("Could not write the backup zip: ") + error.what();
    }
    // A cancel that arrives after the last entry, or even after finish(), still discards the
    // archive.
    if (cancellation.isCancelled())
        outcome.wasCancelled = true;
    failedOrCancelled = outcome.wasCancelled || outcome.errorMessage.has_value();

    if (failedOrCancelled) {
        if (writer)
            writer->cleanup();
        // Never throws: a part-file path the system cannot even examine (too long) keeps the write's message.
        std::error_code error;
        // symlink_status() also finds a dangling link. If the file vanishes before remove(), that
        // call returns false without an error and the earlier message stays.
        if (std::filesystem::exists(std::filesystem::symlink_status(partialURL, error))
            && !std::filesystem::remove(partialURL, error) && error)
            outcome.errorMessage = "The unfinished backup could not be removed at " + partialURL.string() + ": "
                                   + error.message();
    } else {
        // A completed archive is never replaced: the move refuses an existing final name.
        const platform::SysStatus moved = platform::moveNoReplace(partialURL, finalURL);
        // The move's error is held in `moved`, so the unlink() before the message cannot alter it.
        if (!moved.ok()) {
            ::unlink(partialURL.c_str());
            outcome.errorMessage = moved.error == EEXIST
                                       ? "A completed backup already exists at \"" + finalURL.filename().string()
                                             + "\". Nothing was overwritten; start the backup again to create a "
                                               "uniquely named archive."
                                       : "Could not finalize the backup zip: " + moved.message();
        } else {
            // The rename is an entry in the parent folder, so that folder must be flushed for the
            // new name to survive a crash.
            platform::fsyncFolder(finalURL.parent_path());
        }
    }
    // After a failure this is the second cleanup() call, so cleanup() has to tolerate being
    // repeated.
    if (writer)
        writer->cleanup();
    ::unlink(manifestFile.c_str());
    if (stamps >= 0)
        ::close(stamps);
    if (stampsCreated)
        ::unlink(stampsFile.c_str());
    return outcome;
}

}  // namespace ovelmere
