/*
 * Merges a backup into the open catalogue in stages: unpack into a working folder, count
 * collisions, ask, merge, copy thumbnails, restore bookmarks, report, and start the follow-up
 * work. `beginAdditiveRestore` does the checks and claims the restore, `runAdditiveRestore`
 * carries out the stages, and the claim is given back when it returns. Slow file work goes to the
 * copy queue, and the coroutine takes up its result afterwards. The service may be destroyed
 * during any wait, so a `QPointer` is tested after each one before the service is used again.
 */
#include "app/backup/AdditiveRestore.h"

#include <algorithm>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/backup/BackupLeftovers.h"
#include "app/backup/BackupPhrases.h"
#include "app/backup/BackupThumbnailInstaller.h"
#include "app/backup/RestoreStaging.h"
#include "app/backup/RestoredFolderBookmarks.h"
#include "app/backup/UuidText.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

using Policy = BackupRestoreService::CollisionPolicy;

// Hands the work to the copy queue and suspends until its result is there. `work` is taken by
// value and moved into the queue, so the callers' lambdas capture copies rather than references to
// locals.
template <typename Work>
auto onCopyQueue(Work work) -> QCoro::Task<decltype(work())>
{
    auto running = QtConcurrent::run(&blockingCopyQueue(), std::move(work));
    co_return co_await running;
}

// Returns false to keep the current versions, true to take the backup's, and nullopt for Cancel or
// any other answer. The caller must treat nullopt as the end of the restore, not as a policy.
std::optional<bool> askBackupWins(BackupRestoreService& service, uint64_t colliding)
{
    const std::string message =
        colliding == 1 ? "This photo is in your current catalog AND in the backup. Keep your current version, or use the "
                         "backup's version (including its ratings, keywords, and named faces)?"
                       : "These photos are in your current catalog AND in the backup. Keep your current versions, or use "
                         "the backup's versions (including their ratings, keywords, and named faces)?";
    const int answer = service.alert()({.style = BackupAlert::Style::informational,
                                        .title = mergePreviewCollisionPhrase(colliding),
                                        .message = message,
                                        .buttons = {"Keep Current Versions", "Use Backup's Versions", "Cancel"},
                                        .defaultButton = 0});
    if (answer == 0)
        return false;
    if (answer == 1)
        return true;
    return std::nullopt;
}

// Describes what the merge will do and returns true only for the second button, index 1. Cancel is
// the default, so confirming takes a deliberate choice.
bool confirm(BackupRestoreService& service, const MergeCountsReading& counts, bool backupWins, BackupMode mode)
{
    std::string message = mergePreviewAddedPhrase(counts.newImageCount);
    if (counts.collidingImageCount > 0)
        message += "\n\n"
                   + (backupWins ? mergePreviewBackupWinsPhrase(counts.collidingImageCount)
                                 : mergePreviewKeepCurrentPhrase(counts.collidingImageCount));
    message += mode == BackupMode::catalogueOnly
                   ? "\n\nThis Catalog Only backup does not include thumbnails; Ovelmere will rebuild any that are missing."
                   : "\n\nThis backup includes its thumbnail cache.";
    message += "\n\nOriginal photo and video files are not affected.";
    // Critical only when current versions will really be replaced: `backupWins` with 3 collisions
    // is critical, with 0 it stays informational.
    const bool critical = backupWins && counts.collidingImageCount > 0;
    return service.alert()({.style = critical ? BackupAlert::Style::critical : BackupAlert::Style::informational,
                            .title = "Add this backup to your current catalog?",
                            .message = message,
                            .buttons = {"Cancel", "Restore"},
                            .defaultButton = 0})
           == 1;
}

// Requires `entry.manifest` to be set, as it is dereferenced straight away, and a claim already
// made by the caller. Each early `co_return` simply ends the run; giving back the claim is left to
// the caller.
QCoro::Task<void> runAdditiveRestore(BackupRestoreService& service, BackupListEntry entry, Policy preference)
{
    QPointer<BackupRestoreService> self(&service);
    const BackupManifest manifest = *entry.manifest;
    // A manifest that names no mode is treated as one with thumbnails.
    const BackupMode mode = manifest.backupMode.value_or(BackupMode::withThumbnails);
    const BackupRestoreService::Environment& environment = service.environment();
    // A new id in the name keeps this run's folder apart from that of any other run.
    const std::filesystem::path working = environment.temporaryFolder / ("ovelmere-merge-" + newUuidText());
    // Removes the folder whenever the coroutine's frame is left, whether after success, a cancel
    // or an error. The `error_code` overload keeps the destructor from throwing, and a folder that
    // was never created is no error.
    struct WorkingFolder {
        std::filesystem::path path;
        ~WorkingFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } cleanup{working};

    const BackupProgressSink sink = service.mainThreadSink([&service](const BackupProgressTick& tick) {
        service.setStatusText("Reading backup\u2026 " + std::to_string(tick.processed) + " of " + std::to_string(tick.total)
                              + (tick.total == 1 ? " file" : " files"));
        // Goes by bytes when their total is known and by files otherwise: 3 of 4 files with no
        // byte total gives 0.75. The lower bound of 1 avoids a division by zero when there are no
        // files.
        service.setProgressFraction(tick.totalBytes > 0 ? static_cast<double>(tick.processedBytes) / static_cast<double>(tick.totalBytes)
                                                        : static_cast<double>(tick.processed) / static_cast<double>(std::max<int64_t>(tick.total, 1)));
    });
    const std::filesystem::path archive = entry.url;
    const auto identity = entry.archiveIdentity;
    const std::filesystem::path temporaryFolder = environment.temporaryFolder;
    // `working` is still only a name here, so the sweep runs before this restore has put anything
    // of its own into the temporary folder.
    auto blockingStep0 = onCopyQueue([temporaryFolder] { return sweepBackupTemporaries(temporaryFolder); });
    co_await blockingStep0;
    if (!self)
        co_return;
    // Only what the merge reads is unpacked; an entry it does not use is left in the archive and
    // named in the log, not in the report.
    auto blockingStep1 = onCopyQueue([archive, identity, manifest, working, sink] {
        return unpackBackupForRestore(archive, identity, manifest, working, sink, RestoreUnpackScope::catalogueMerge);
    });
    const UnzipOutcome unpacked = co_await blockingStep1;
    if (!self)
        co_return;
    if (!unpacked.entriesLeftOut.empty()) {
        std::string names;
        for (std::string name : unpacked.entriesLeftOut) {
            // Control characters become '?' so that an entry's name cannot break up the log line.
            // The cast matters: where `char` is signed, bytes from 0x80 up are negative and would
            // pass the test too, spoiling names in UTF-8.
            std::replace_if(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
            names += (names.empty() ? "" : ", ") + name;
        }
        platform::Logger(std::string(platform::kAppLogSubsystem), "Backup")
            .notice("Additive restore of \"" + archive.string() + "\" did not unpack "
                    + std::to_string(unpacked.entriesLeftOut.size())
                    + (unpacked.entriesLeftOut.size() == 1 ? " entry" : " entries") + " it does not use: " + names);
    }
    // A missing identity is the sign that unpacking failed. Past this test it may be dereferenced,
    // which the thumbnail step relies on.
    if (!unpacked.archiveIdentity) {
        service.warn("Restore failed", unpacked.errorMessage.value_or("Could not verify the backup."));
        co_return;
    }

    service.setStatusText("Comparing catalogs\u2026");
    service.setProgressFraction(std::nullopt);
    const std::string catalogue = (working / "appdata" / "catalogue.db").string();
    // These counts decide whether the collision question is needed, and they supply the numbers
    // for the confirmation.
    const MergeCountsReading counts = co_await environment.core.countMergeCandidates(catalogue);
    if (!self)
        co_return;
    if (!counts.backupReadable) {
        service.warn("Restore failed", "The backup's catalog could not be read.");
        co_return;
    }
    // With the `ask` policy and no collisions this stays false and the question is skipped, since
    // there is nothing to choose between. A cancelled question ends the run before the
    // confirmation.
    bool backupWins = preference == Policy::backupWins;
    if (preference == Policy::ask && counts.collidingImageCount > 0) {
        const std::optional<bool> chosen = askBackupWins(service, counts.collidingImageCount);
        if (!chosen)
            co_return;
        backupWins = *chosen;
    }
    if (!confirm(service, counts, backupWins, mode))
        co_return;
    // Claimed only after the confirmation, so a user who cancels leaves no claim behind. Without
    // this hook the merge goes ahead unclaimed.
    if (environment.beginCatalogueReplacement) {
        const auto claim = environment.beginCatalogueReplacement("additive restore", std::nullopt, std::nullopt);
        std::optional<std::string> refused = claim.error;
        // Awaited only when the claim succeeded and named an operation. Either step can refuse,
        // and both refusals end in the same warning.
        if (!refused && claim.operation && environment.settleAdditiveRestoreInvalidation)
            refused = co_await environment.settleAdditiveRestoreInvalidation(*claim.operation);
        if (!self)
            co_return;
        if (refused) {
            service.warn("Restore unavailable", *refused);
            co_return;
        }
    }

    service.setStatusText("Merging catalog\u2026");
    const MergeSummaryReading summary =
        co_await environment.core.mergeCatalogueFromBackup(catalogue, (working / "appdata" / "vector-store").string(), backupWins);
    if (!self)
        co_return;
    if (!summary.succeeded) {
        service.warn("Restore failed", summary.message);
        co_return;
    }

    // Keeps its default for a Catalog Only backup; the report reads it only in the other mode.
    ThumbnailCopyOutcome thumbnails;
    if (mode == BackupMode::withThumbnails) {
        service.setStatusText("Copying thumbnails\u2026");
        const BackupProgressSink thumbnailSink = service.mainThreadSink([&service](const BackupProgressTick& tick) {
            service.setStatusText("Copying thumbnails\u2026 " + std::to_string(tick.processed) + " of " + std::to_string(tick.total));
            service.setProgressFraction(static_cast<double>(tick.processed) / static_cast<double>(std::max<int64_t>(tick.total, 1)));
        });
        // Uses the identity that unpacking returned, not the one from the listing, which ties the
        // thumbnails to the archive the catalogue was just merged from.
        const BackupArchivePayload::Identity verified = *unpacked.archiveIdentity;
        const std::filesystem::path cache = environment.locations.thumbnailCache;
        const std::filesystem::path temporary = environment.temporaryFolder;
        auto blockingStep2 = onCopyQueue([archive, manifest, verified, cache, temporary, thumbnailSink] {
            return installBackupThumbnails(archive, manifest, verified, cache, temporary, thumbnailSink);
        });
        thumbnails = co_await blockingStep2;
        if (!self)
            co_return;
    }

    // On the main thread: the preferences' observers run where a change is made. The file is one
    // small preferences file.
    const int64_t bookmarks = restoreFolderBookmarks(working / "preferences", environment.mergeRestoredBookmarks);
    // Needed only when bookmarks were restored, and done ahead of the thumbnail build below, which
    // reads the originals in those folders.
    if (bookmarks > 0 && environment.restoreFolderGrants) {
        service.setStatusText("Restoring folder access\u2026");
        service.setProgressFraction(std::nullopt);
        auto granting = environment.restoreFolderGrants();
        co_await granting;
        if (!self)
            co_return;
    }

    // The added and came-along lines are always present, while kept, replaced, face and bookmark
    // lines appear only for counts above zero.
    std::vector<std::string> lines{mergeAddedPhrase(summary.imagesAdded)};
    if (summary.imagesKeptCurrent > 0)
        lines.push_back(mergeKeptCurrentPhrase(summary.imagesKeptCurrent));
    if (summary.imagesReplaced > 0)
        lines.push_back(mergeUsedBackupPhrase(summary.imagesReplaced));
    lines.push_back(mergeCameAlongPhrase(summary.keywordRowsAdded, summary.personsAdded, summary.savedQueriesAdded));
    if (summary.faceObservationsAdded > 0)
        lines.push_back(mergeFaceRecordsPhrase(summary.faceObservationsAdded, summary.faceEmbeddingsCopied));
    if (mode == BackupMode::catalogueOnly) {
        lines.push_back("This Catalog Only backup did not include thumbnails; Ovelmere will rebuild any that are missing.");
    } else {
        lines.push_back(restoredThumbnailsPhrase(thumbnails.copied));
        // A thumbnail error adds a line but does not fail the restore, because the catalogue has
        // already been merged.
        if (thumbnails.errorMessage)
            lines.push_back("Some thumbnails could not be verified or copied. Ovelmere will check for missing thumbnails.");
    }
    if (bookmarks > 0)
        lines.push_back(restoredBookmarksPhrase(bookmarks));
    std::string report;
    for (const std::string& line : lines)
        report += (report.empty() ? "" : "\n") + line;
    service.inform("Additive restore complete", report);
    service.preferences().setBool("postRestoreSourceAuditPending", true);
    service.markAdditiveImportReview();
    if (environment.startStackSplit)
        environment.startStackSplit();
    // Set here as well as when the thumbnail build completes, so the pass is recorded as owed even
    // if no build starts.
    service.preferences().setBool("searchIndexPassPending", true);
    if (environment.catalogueDidChange)
        environment.catalogueDidChange();
    // The new rows owe thumbnails; without a builder, or when the records cannot all be read,
    // the launch's owed pass builds them.
    std::optional<std::vector<coreapi::ImageRecord>> records;
    if (environment.startThumbnailBuild && environment.loadWholeLibraryRecords) {
        auto loading = environment.loadWholeLibraryRecords();
        LibraryRecordsReading reading = co_await loading;
        if (!self)
            co_return;
        if (!reading.failure)
            records = std::move(reading.records);
        else if (environment.reportOwedThumbnails)
            environment.reportOwedThumbnails("additive restore", *reading.failure);
    }
    // Asked only for a Catalog Only backup, as the other kind brought its thumbnails along. The
    // paths are copied out here because the records are moved away in the next step.
    if (records && mode == BackupMode::catalogueOnly && environment.promptForMissingAccess) {
        // The thumbnails are rebuilt from the originals, which need their folders' grants.
        std::vector<std::string> photos;
        photos.reserve(records->size());
        for (const coreapi::ImageRecord& record : *records)
            photos.push_back(record.filePath);
        environment.promptForMissingAccess(photos);
        if (!self)
            co_return;
    }
    // The build may outlast both this coroutine and the service, so the callback holds its own
    // `QPointer`. An absent `searchIndexPausedByUser` hook counts as not paused.
    if (records)
        environment.startThumbnailBuild(std::move(*records), [service = QPointer(&service)] {
            // The new rows are indexable once they have thumbnails.
            if (!service)
                return;
            service->preferences().setBool("searchIndexPassPending", true);
            const auto& hooks = service->environment();
            if (hooks.startSearchIndex && !(hooks.searchIndexPausedByUser && hooks.searchIndexPausedByUser()))
                hooks.startSearchIndex();
        });
    else
        service.preferences().setBool("thumbnailBuildInProgress", true);
}

}  // namespace

// Turns away a busy service or an unusable backup before anything is claimed or unpacked. The
// missing-manifest test must come first, because the version test and the run both dereference the
// manifest.
QCoro::Task<void> beginAdditiveRestore(BackupRestoreService& service, BackupListEntry entry, Policy policy)
{
    if (service.isBusy() || !service.confirmWritersIdle())
        co_return;
    if (!entry.manifest) {
        service.warn("Cannot restore this backup",
                     "The backup's manifest could not be read. The file may be damaged or not a Ovelmere backup.");
        co_return;
    }
    const BackupManifest& manifest = *entry.manifest;
    // Format versions up to 1 are accepted. An absent stamp version passes too, but one that is
    // present must be exactly 1, so both 0 and 2 are refused.
    if (manifest.formatVersion > 1 || (manifest.thumbnailStampFormatVersion && *manifest.thumbnailStampFormatVersion != 1)) {
        service.warn("Cannot restore this backup",
                     "This backup was made by a newer version of Ovelmere. Update the app, then restore.");
        co_return;
    }
    if (service.isBackingUp() || service.isRestoring() || !service.confirmWritersIdle())
        co_return;
    // From a successful claim onwards this coroutine owes the service a `finishRestoring`.
    if (!service.claimRestore("Reading backup\u2026"))
        co_return;
    QPointer<BackupRestoreService> self(&service);
    // Moving `entry` empties what `manifest` refers to, so that reference must not be used after
    // this line.
    co_await runAdditiveRestore(service, std::move(entry), policy);
    if (self)
        service.finishRestoring();
}

}  // namespace ovelmere
