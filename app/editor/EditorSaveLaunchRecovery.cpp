/*
 * Finishes, at launch, the saves whose closeout was still journalled when the app last stopped.
 * Each record is first judged by what is on disk: a save that never landed is dropped, one that
 * landed has its remaining steps replayed, and an unclear one is kept. Kept records count their
 * launch attempts, and catalogue work blocks ordinary maintenance only until the stall limit is
 * reached. Journal and file work runs on the blocking metadata queue, one awaited step after
 * another.
 */
#include "app/editor/EditorSaveLaunchRecovery.h"

#include <cstdio>
#include <filesystem>

#include "app/editor/EditorRecipeStore.h"
#include "app/editor/EditorSaveService.h"
#include "app/infrastructure/BlockingFileQueues.h"
#include "app/thumbnails/ThumbnailCacheBuilder.h"

namespace ovelmere::EditorSaveLaunchRecovery {

namespace {

namespace fs = std::filesystem;
namespace writer = editing::AtomicExportFileWriter;

// pendingCatalogue is the unfinished state that can hold back ordinary maintenance; pending never
// does.
enum class Replay { finished, pending, pendingCatalogue };

// Old sidecars retired, derived data of the old pixels cleared; whether all of it succeeded. Blocks.
bool settleFiles(const EditorSaveRecoveryRecord& record)
{
    bool settled = true;
    if (record.sidecarPath) {
        bool installed = false;
        try {
            // Without a recorded proof, or when the file cannot be read, the sidecar counts as not
            // installed. A match means it is the one this save wrote, and it must stay.
            installed = record.sidecarContentProof && writer::contentProof(*record.sidecarPath) == *record.sidecarContentProof;
        } catch (const std::exception&) {
            installed = false;
        }
        // Never written: a sidecar still there from before the commit describes the old pixels.
        if (!installed && record.sidecarExistedBeforeCommit) {
            const auto outcome = EditorSaveService::invalidateUnchangedSidecarNow(
                {*record.sidecarPath, true, record.sidecarIdentityBeforeCommit});
            // Only a failed removal leaves the record unsettled; every other outcome counts as
            // done.
            settled = outcome.kind != EditorSaveService::SidecarInvalidationOutcome::Kind::removalFailed;
        }
    }
    if (record.staleSidecarPath) {
        const auto outcome =
            EditorSaveService::invalidateUnchangedSidecarNow({*record.staleSidecarPath, true, record.staleSidecarIdentityBeforeCommit});
        settled = settled && outcome.kind != EditorSaveService::SidecarInvalidationOutcome::Kind::removalFailed;
    }
    for (const std::string& path : record.cleanupPaths) {
        std::error_code error;
        // Removing a file that is already gone sets no error, so a replay after a partial earlier
        // run still settles.
        fs::remove(ThumbnailCacheBuilder::cacheURL(path), error);
        settled = settled && !error;
    }
    return settled;
}

// Repeats the closeout of a save that reached the disk: files, then recipes, then the catalogue,
// and last the progress in the journal. Progress is written after the work, so a stop in between
// repeats steps rather than losing them. A failed step does not end the run; the later ones are
// still tried.
QCoro::Task<Replay> replayCloseout(Services services, EditorSaveRecoveryRecord record)
{
    const auto settle = [record] { return settleFiles(record); };
    const bool companionComplete = co_await runOnBlockingMetadataQueue(settle);
    bool pixelComplete = true;
    if (services.recipes)
        for (const std::string& path : record.cleanupPaths) {
            auto removing = services.recipes->removeRecipe(path);
            // The await stands left of the && so that each recipe is removed even after an earlier
            // one failed. A true result means failure.
            pixelComplete = !(co_await std::move(removing)) && pixelComplete;
        }
    const bool catalogue = record.catalogueIntent.has_value();
    if (catalogue) {
        // Without the catalogue step or the proof of the saved bytes the row cannot be checked, so
        // the record has to wait.
        if (!services.catalogueSavedPhoto || !record.destinationContentProof) {
            pixelComplete = false;
        } else {
            auto cataloguing = services.catalogueSavedPhoto(record.cataloguePath.value_or(record.destinationPath),
                                                            *record.destinationContentProof,
                                                            record.catalogueIntent == EditorSaveRecoveryRecord::CatalogueIntent::insert);
            const EditorSaveCatalogueOutcome catalogued = co_await std::move(cataloguing);
            pixelComplete = !catalogued.issue && pixelComplete;
        }
    }
    EditorSaveRecoveryJournal* journal = services.journal;
    const QUuid id = record.id;
    // Each write depends on the one before it having been stored. A record without catalogue work
    // is retired here; one with it goes through markAnalysisComplete. Finished is reported only
    // once the journal no longer holds the record.
    const auto recordPhases = [journal, id, companionComplete, pixelComplete, catalogue] {
        bool stored = journal->updateCloseoutProgress(id, companionComplete, pixelComplete, std::nullopt);
        if (stored && catalogue && pixelComplete)
            stored = journal->markAnalysisComplete({id});
        if (stored && companionComplete && pixelComplete && !catalogue)
            stored = journal->retireCompletedRecord(id);
        return stored && companionComplete && pixelComplete && !journal->containsRecord(id);
    };
    const bool finished = co_await runOnBlockingMetadataQueue(recordPhases);
    if (finished)
        co_return Replay::finished;
    // With catalogue work, a recipe that could not be removed also gives pendingCatalogue, since
    // both share pixelComplete. Unsettled files alone give pending.
    co_return catalogue && !pixelComplete ? Replay::pendingCatalogue : Replay::pending;
}

// The record stays for a later launch: one more attempt, counted as pending and maybe stalled.
// The attempt count now.
QCoro::Task<int64_t> keepPending(EditorSaveRecoveryJournal* journal, QUuid id, Summary* summary)
{
    ++summary->pendingCount;
    const auto attempt = [journal, id] { return journal->recordLaunchAttempt(id); };
    const auto [count, persisted] = co_await runOnBlockingMetadataQueue(attempt);
    if (count >= EditorSaveRecoveryJournal::stallLimit) {
        ++summary->stalledPendingCount;
        // Equality reports a stall once: were the limit 3, the third attempt would count as newly
        // stalled and the fourth only as stalled. An attempt that was not stored is left out.
        if (count == EditorSaveRecoveryJournal::stallLimit && persisted)
            ++summary->newlyStalledCount;
    }
    co_return count;
}

}  // namespace

// Decides from the disk whether the save took place. Both definite answers need positive evidence,
// because notCommitted drops the record and likelyCommitted clears data of the old pixels;
// everything else is uncertain.
CommitDisposition commitDisposition(const EditorSaveRecoveryRecord& record)
{
    std::error_code error;
    const fs::path destination(record.destinationPath);
    // symlink_status does not follow links, so a dangling link still counts as present. A missing
    // file proves nothing was committed only if none existed before and no progress was recorded.
    if (!fs::exists(fs::symlink_status(destination, error))) {
        return !record.destinationExistedBeforeCommit && record.hasNoRecordedProgress() ? CommitDisposition::notCommitted
                                                                                        : CommitDisposition::uncertain;
    }
    if (record.destinationContentProof) {
        try {
            if (writer::contentProof(destination) == *record.destinationContentProof)
                return CommitDisposition::likelyCommitted;
        } catch (const std::exception&) {
            return CommitDisposition::uncertain;
        }
    }
    // Reached when the bytes do not match or no proof was recorded. An unchanged file identity
    // shows the earlier file is still in place, so the save never replaced it.
    if (record.hasNoRecordedProgress() && record.destinationExistedBeforeCommit && record.destinationIdentityBeforeCommit) {
        const writer::IdentityReading now = writer::existingFileIdentity(destination);
        if (now.identity && *now.identity == *record.destinationIdentityBeforeCommit)
            return CommitDisposition::notCommitted;
    }
    return CommitDisposition::uncertain;
}

void removeStagingLeftovers(const std::string& folder)
{
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // is_directory follows links, hence the separate symlink test: only real staging folders
        // are removed. An error in the body does not end the loop, as increment sets the code anew
        // before it is tested.
        if (name.starts_with(".ovelmere-replace-") && entry->is_directory(error) && !entry->is_symlink(error))
            fs::remove_all(entry->path(), error);
    }
}

QCoro::Task<Summary> recoverPendingCloseouts(Services services)
{
    Summary summary;
    EditorSaveRecoveryJournal* journal = services.journal;
    if (!journal)
        co_return summary;
    const auto read = [journal] { return journal->currentRecords(); };
    const std::optional<EditorSaveRecoveryJournal::Records> records = co_await runOnBlockingMetadataQueue(read);
    if (!records) {
        const auto count = [journal] { return journal->incrementUnreadableLaunchCount(); };
        const int64_t launches = co_await runOnBlockingMetadataQueue(count);
        // Below the limit, or when setting the journal aside fails, control falls through to the
        // blocking summary further down.
        if (launches >= EditorSaveRecoveryJournal::stallLimit) {
            const auto setAside = [journal] { return journal->setAsideUnreadableJournal(); };
            if (co_await runOnBlockingMetadataQueue(setAside)) {
                std::printf("[WARN editorSaveRecovery] The pending-closeout journal was unreadable on %lld consecutive "
                            "launches; its raw payload was preserved under a dated sibling defaults key and set aside.\n",
                            static_cast<long long>(launches));
                summary.journalWasSetAside = true;
                co_return summary;
            }
        }
        std::printf("[WARN editorSaveRecovery] The pending-closeout journal is unreadable; it was preserved for diagnosis.\n");
        // The number of records is unknown here, so one is reported to show that work is
        // outstanding.
        summary.pendingCount = 1;
        summary.blocksOrdinaryMaintenance = true;
        co_return summary;
    }
    // A readable journal resets the count, so only consecutive unreadable launches add up to the
    // limit.
    const auto clear = [journal] { journal->clearUnreadableLaunchCount(); };
    co_await runOnBlockingMetadataQueue(clear);

    // Walks the list from last to first, with a copy of each record for the lambdas that run on
    // the queue.
    for (auto it = records->rbegin(); it != records->rend(); ++it) {
        const EditorSaveRecoveryRecord record = *it;
        const QUuid id = record.id;
        const auto sweep = [record] {
            removeStagingLeftovers(fs::path(record.destinationPath).parent_path().string());
            if (record.sidecarPath)
                removeStagingLeftovers(fs::path(*record.sidecarPath).parent_path().string());
        };
        co_await runOnBlockingMetadataQueue(sweep);
        // The list was read once before the loop, so a record may have left the journal while
        // earlier ones were handled.
        const auto present = [journal, id] { return journal->containsRecord(id); };
        if (!co_await runOnBlockingMetadataQueue(present))
            continue;
        // Wider than the test in the replay: a catalogue path alone is enough here, without an
        // intent.
        const bool catalogueWork = record.catalogueIntent.has_value() || record.cataloguePath.has_value();
        if (record.isComplete()) {
            const auto retire = [journal, id] { return journal->retireCompletedRecord(id); };
            if (co_await runOnBlockingMetadataQueue(retire))
                ++summary.recoveredCount;
            else
                co_await keepPending(journal, id, &summary);
            continue;
        }
        const auto judge = [record] { return commitDisposition(record); };
        const CommitDisposition disposition = co_await runOnBlockingMetadataQueue(judge);
        if (disposition == CommitDisposition::notCommitted) {
            const auto remove = [journal, id] { return journal->removeRecords({id}); };
            if (co_await runOnBlockingMetadataQueue(remove))
                ++summary.preCommitRecordCount;
            else
                co_await keepPending(journal, id, &summary);
            continue;
        }
        if (disposition == CommitDisposition::likelyCommitted) {
            auto replaying = replayCloseout(services, record);
            const Replay replay = co_await std::move(replaying);
            if (replay == Replay::finished) {
                ++summary.recoveredCount;
                continue;
            }
            const int64_t count = co_await keepPending(journal, id, &summary);
            // Once the limit is reached the record stays pending but no longer holds back
            // maintenance, so one save that keeps failing cannot block it for good.
            if (replay == Replay::pendingCatalogue && count < EditorSaveRecoveryJournal::stallLimit)
                summary.blocksOrdinaryMaintenance = true;
            continue;
        }
        // An uncertain save is neither replayed nor dropped, since either could act on the wrong
        // pixels; only its attempt is counted.
        const int64_t count = co_await keepPending(journal, id, &summary);
        if (count < EditorSaveRecoveryJournal::stallLimit && catalogueWork)
            summary.blocksOrdinaryMaintenance = true;
    }
    co_return summary;
}

}  // namespace ovelmere::EditorSaveLaunchRecovery
