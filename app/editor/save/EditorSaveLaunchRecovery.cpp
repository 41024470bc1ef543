/*
 * Walks the journal's records from the last to the first, judges from the disk whether each save
 * reached its destination, and then drops, replays or keeps the record. A replay proves the saved
 * file, runs the steps still owed, proves everything again and only then writes progress, so an
 * interruption between steps leaves the record to be replayed. Coroutines hand journal and file
 * work to the blocking metadata queue and gather the results in one Summary. A record that stays
 * gets one more launch attempt counted, and at the stall limit it stops holding ordinary
 * maintenance. Analysis left to culling is recorded later through completeAnalysisCloseout, which
 * repeats the proofs first.
 */
#include "app/editor/save/EditorSaveLaunchRecovery.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/cloud/CloudFileClass.h"
#include "app/editor/save/EditorSaveCloseoutChecks.h"
#include "app/editor/save/EditorSaveService.h"
#include "app/editor/stores/EditorPersonLabelStore.h"
#include "app/editor/stores/EditorRecipeStore.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

namespace ovelmere::EditorSaveLaunchRecovery {

namespace {

namespace fs = std::filesystem;
namespace writer = editing::AtomicExportFileWriter;

// How a replay ended, which decides what the launch does next. Both pending kinds keep the record,
// but only pendingCatalogue can hold ordinary maintenance, and only below the stall limit. With
// analysisPending the row and thumbnail are done and the record waits for culling.
enum class Replay { finished, pending, pendingCatalogue, analysisPending };

struct ReplayOutcome {
    Replay kind = Replay::pending;
    int64_t imageID = 0;               // analysisPending: the catalogued photo
    bool companionIncomplete = false;  // analysisPending: the sidecar side is not settled yet
};

std::string fileName(const std::string& path)
{
    return fs::path(path).filename().string();
}

// Removes the cached thumbnails of `paths`; whether every removal succeeded. Blocks.
bool removeCachedThumbnails(const std::vector<std::string>& paths)
{
    // A thumbnail that does not exist is no error to fs::remove, so a repeated replay succeeds
    // here. One failure does not stop the others from being removed.
    bool removed = true;
    for (const std::string& path : paths) {
        std::error_code error;
        fs::remove(ThumbnailCacheBuilder::cacheURL(path), error);
        if (error) {
            std::printf("[WARN editorSaveRecovery] thumbnail cleanup for %s: %s\n", path.c_str(), error.message().c_str());
            removed = false;
        }
    }
    return removed;
}

// Appends the paths of `more` not yet in the list, keeping the order: {a, b} with {b, c} gives {a,
// b, c}.
std::vector<std::string> withPaths(std::vector<std::string> paths, const std::vector<std::string>& more)
{
    for (const std::string& path : more)
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    return paths;
}

// The stored edit and person labels of the old pixels cleared; whether both stores agreed.
QCoro::Task<bool> clearStoredEdits(Services services, std::vector<std::string> paths)
{
    // A store that is not supplied is skipped and counts as agreeing. A failure is remembered but
    // the loop goes on, so one bad path does not keep the others from being cleared.
    bool cleared = true;
    for (const std::string& path : paths) {
        if (services.recipes) {
            auto removing = services.recipes->removeRecipe(path);
            // The outcome holds a value only when the removal failed, so the branch is the failure
            // case.
            if (const EditorRecipeStoreOutcome failed = co_await std::move(removing)) {
                std::printf("[WARN editorSaveRecovery] recipe cleanup for %s: %s\n", path.c_str(), failed->description().c_str());
                cleared = false;
            }
        }
        if (services.personLabels) {
            auto removing = services.personLabels->removeLabels(path);
            if (const auto failed = co_await std::move(removing)) {
                std::printf("[WARN editorSaveRecovery] person-label cleanup for %s: %s\n", path.c_str(),
                            failed->description().c_str());
                cleared = false;
            }
        }
    }
    co_return cleared;
}

// Finishes the closeout of a record whose pixels are likely installed, proving the saved file
// before every step: the sidecar settled, the old pixels' stored edits and thumbnails cleared, the
// catalogue row and thumbnail made again from the proved bytes. A final proof withdraws all
// progress when anything moved meanwhile. Retiring a finished record is the caller's.
QCoro::Task<ReplayOutcome> replayCloseout(Services services, EditorSaveRecoveryRecord record)
{
    namespace checks = EditorSaveCloseoutChecks;
    // Intent and path must both be present or both absent. With only one of them the catalogue
    // step cannot be replayed, so nothing is touched.
    const bool intent = record.catalogueIntent.has_value();
    if (intent != record.cataloguePath.has_value()) {
        std::printf("[WARN editorSaveRecovery] The pending closeout has an incomplete catalogue intent and was preserved for "
                    "diagnosis.\n");
        co_return ReplayOutcome{Replay::pendingCatalogue};
    }
    // The answer for exits where the work could not be proved or written: a save with a catalogue
    // intent must be able to hold ordinary maintenance, one without need not.
    const Replay pendingAsIntended = intent ? Replay::pendingCatalogue : Replay::pending;
    // First gate: if the destination no longer holds the proved bytes, no sidecar, edit, thumbnail
    // or row may be changed on this record's behalf.
    if (!co_await checks::destinationMatchesProof(record, record.destinationPath))
        co_return ReplayOutcome{pendingAsIntended};
    bool companionOk = co_await checks::closeOutSidecar(record, services.recordStaleSidecarNotice);
    const std::vector<std::string> cleanup = record.cleanupPaths;
    const std::vector<std::string> cleanupAndDestination = withPaths(cleanup, {record.destinationPath});
    // Starts from the photo recorded by an earlier launch, so a replay whose pixel steps are
    // already done still has a row to check below.
    std::optional<int64_t> target = record.analysisImageID;
    bool pixelDone = false;
    bool analysisDone = false;

    // An absent flag means the step is still due. Stored edits are cleared only while the cleanup
    // paths still lead to the proved file; otherwise the edits of some other photo now at that
    // path could be lost.
    if (!record.companionCloseoutComplete.value_or(false)) {
        if (!co_await checks::pathsResolveToProvedDestination(cleanup, record))
            companionOk = false;
        else if (!co_await clearStoredEdits(services, cleanup))
            companionOk = false;
    }
    bool pixelStepsDue = !record.pixelCloseoutComplete.value_or(false);
    if (!pixelStepsDue) {
        pixelDone = true;
        // Without a recorded answer the analysis counts as done for a save with no catalogue
        // intent, and as owed for one that has it.
        analysisDone = record.analysisComplete.value_or(!intent);
    }
    if (pixelStepsDue && !co_await checks::pathsResolveToProvedDestination(cleanupAndDestination, record)) {
        std::printf("[WARN editorSaveRecovery] %s no longer matches the proved save destination; pixel closeout remains "
                    "pending.\n",
                    fileName(record.destinationPath).c_str());
        // The steps are skipped with pixelDone still false, so the pixel closeout stays owed,
        // while the sidecar side can still be recorded.
        pixelStepsDue = false;
    }
    if (pixelStepsDue) {
        const auto removeOld = [cleanup] { return removeCachedThumbnails(cleanup); };
        const bool removed = co_await runOnBlockingMetadataQueue(removeOld);
        // Announced even when a removal failed, since other thumbnails in the list may be gone
        // already.
        if (!cleanup.empty() && services.thumbnailCacheDidChange)
            services.thumbnailCacheDidChange();
        if (!removed) {
            // stays pending
        } else if (!intent) {
            // With no catalogue intent, removing the old thumbnails is the whole pixel closeout.
            pixelDone = true;
            analysisDone = record.analysisComplete.value_or(true);
        } else if (std::vector<std::string> cataloguePath{*record.cataloguePath};
                   !co_await checks::pathsResolveToProvedDestination(std::move(cataloguePath), record)) {
            std::printf("[WARN editorSaveRecovery] The catalogue path no longer resolves to the proved saved photo; catalogue "
                        "replay remains pending.\n");
        } else if (services.replayCatalogue) {
            // Reached only when a catalogue step is supplied; without one no branch runs and
            // pixelDone stays false. The content proof goes along so the step can tie its work to
            // the proved bytes, and the flag is true for an insert intent.
            auto cataloguing =
                services.replayCatalogue(*record.cataloguePath, *record.destinationContentProof,
                                         record.catalogueIntent == EditorSaveRecoveryRecord::CatalogueIntent::insert, cleanup);
            const EditorSaveCatalogueOutcome catalogued = co_await std::move(cataloguing);
            // Success needs both no issue and a row id; an answer with neither is logged as a
            // missing row.
            if (!catalogued.issue && catalogued.imageID) {
                // A thumbnail not made from the proved bytes leaves the pixel closeout pending.
                pixelDone = catalogued.thumbnailBuilt;
                if (catalogued.thumbnailBuilt)
                    target = catalogued.imageID;
            } else {
                std::printf("[WARN editorSaveRecovery] catalogue replay for %s: %s\n", record.cataloguePath->c_str(),
                            catalogued.issue.value_or("the saved photo has no catalogue row").c_str());
            }
        }
    }

    // The final proof: nothing moved while the steps ran.
    std::vector<std::string> everything = cleanupAndDestination;
    if (record.cataloguePath)
        everything = withPaths(everything, {*record.cataloguePath});
    // The earlier checks each covered one moment. This one covers the cleanup paths, destination
    // and catalogue path together after the last step, so a file swapped during an await is
    // noticed before progress is written.
    const bool stillProved = co_await checks::pathsResolveToProvedDestination(everything, record);
    // An unproved sidecar leaves the companion owed; the pixels stand on their own proof.
    const bool sidecarProved = co_await checks::sidecarStateIsProved(record);
    // Both start false, so when the proof fails the journal is handed no progress and no target,
    // even for steps that succeeded a moment ago.
    bool companion = false;
    bool pixel = false;
    if (!stillProved) {
        // The destination is included this time, because the catalogue step may just have made a
        // thumbnail for it from pixels that are no longer proved.
        const auto removeAgain = [cleanupAndDestination] { removeCachedThumbnails(cleanupAndDestination); };
        co_await runOnBlockingMetadataQueue(removeAgain);
        if (services.thumbnailCacheDidChange)
            services.thumbnailCacheDidChange();
        target.reset();
        analysisDone = false;
    } else {
        // Also applies to pixel work finished at an earlier launch: if the recorded photo no
        // longer resolves to the proved file, the pixel closeout is owed again and the analysis
        // with it.
        if (pixelDone && intent && (!target || !co_await checks::analysisTargetStillResolves(*target, record))) {
            pixelDone = false;
            target.reset();
            analysisDone = false;
        }
        companion = companionOk && sidecarProved;
        pixel = pixelDone;
    }
    // With culling installed the photo's analysis is owed to it, unless the record says it ran:
    // the record stays until that pass records the phase. Without it a catalogue save whose row
    // and thumbnail are proved has its analysis counted as done.
    const bool analysisOwed = services.analysisOwedToCulling && intent && pixel && target.has_value() && !analysisDone;
    // For a proved row and thumbnail exactly one of owed and counted is true. With culling
    // installed and analysis not yet done it is owed; with culling absent, or analysis already
    // done, it is counted. A save without catalogue intent has neither.
    const bool analysisCounted = intent && pixel && target.has_value() && !analysisOwed;
    EditorSaveRecoveryJournal* journal = services.journal;
    const QUuid id = record.id;
    // What was written: nothing, the progress alone, or the progress and the counted analysis.
    enum class Persisted { nothing, progress, all };
    // Progress goes first and the analysis is marked only if that was written, so the journal is
    // not asked to count an analysis whose row and thumbnail it has not recorded. With nothing to
    // count, written progress alone is `all`.
    const auto persist = [journal, id, companion, pixel, target, analysisCounted] {
        if (!journal->updateCloseoutProgress(id, companion, pixel, target))
            return Persisted::nothing;
        return !analysisCounted || journal->markAnalysisComplete({id}) ? Persisted::all : Persisted::progress;
    };
    const Persisted persisted = co_await runOnBlockingMetadataQueue(persist);
    if (persisted == Persisted::nothing) {
        std::printf("[WARN editorSaveRecovery] Closeout progress could not be persisted; the complete journal record was "
                    "preserved for retry.\n");
        co_return ReplayOutcome{pendingAsIntended};
    }
    // Row, thumbnail and analysis are proved and recorded; only the record's removal failed: it
    // waits for a later launch without holding maintenance.
    if (persisted == Persisted::progress)
        co_return ReplayOutcome{Replay::pending};
    // Tested after the write, so the target is in the journal before culling is told of it, and
    // before the companion test, so an unsettled sidecar does not hold back the analysis.
    if (analysisOwed)
        co_return ReplayOutcome{Replay::analysisPending, *target, !companion};
    // A catalogue save whose pixels are done but whose sidecar is owed answers plain pending, as
    // its row and thumbnail no longer need maintenance held.
    if (!companion || !pixel)
        co_return ReplayOutcome{intent && !pixel ? Replay::pendingCatalogue : Replay::pending};
    // A record whose analysis was just counted is gone already with the earlier ones for its path.
    const bool analysisComplete = analysisDone;
    // A record already gone counts as retired. Otherwise the records it supersedes go first, then
    // the record itself, and only if its analysis was complete; if not, the answer is false and it
    // stays.
    const auto retire = [journal, id, analysisComplete] {
        if (!journal->containsRecord(id))
            return true;
        journal->retireSupersededRecords(id);
        return analysisComplete && journal->retireCompletedRecord(id);
    };
    co_return ReplayOutcome{co_await runOnBlockingMetadataQueue(retire) ? Replay::finished : pendingAsIntended};
}

// One more launch attempt for the record; the attempt count now.
QCoro::Task<int64_t> countLaunchAttempt(EditorSaveRecoveryJournal* journal, QUuid id)
{
    const auto attempt = [journal, id] { return journal->recordLaunchAttempt(id).first; };
    co_return co_await runOnBlockingMetadataQueue(attempt);
}

// The record stays for a later launch: one more attempt, counted as pending and maybe stalled.
// The attempt count now.
QCoro::Task<int64_t> keepPending(EditorSaveRecoveryJournal* journal, QUuid id, Summary* summary)
{
    ++summary->pendingCount;
    const auto attempt = [journal, id] { return journal->recordLaunchAttempt(id); };
    const auto [count, persisted] = co_await runOnBlockingMetadataQueue(attempt);
    // newlyStalledCount rises only in the launch that reaches the limit: with a limit of 3, a
    // count of 3 raises both counters and a count of 4 only the first. The new count must also
    // have been stored, or the next launch would arrive at the same number and report it again.
    if (count >= EditorSaveRecoveryJournal::stallLimit) {
        ++summary->stalledPendingCount;
        if (count == EditorSaveRecoveryJournal::stallLimit && persisted)
            ++summary->newlyStalledCount;
    }
    co_return count;
}

}  // namespace

CommitDisposition commitDisposition(const EditorSaveRecoveryRecord& record)
{
    std::error_code error;
    const fs::path destination(record.destinationPath);
    // symlink_status does not follow links, so a link whose target is gone still counts as a
    // present destination.
    if (!fs::exists(fs::symlink_status(destination, error))) {
        // Absence proves the save never landed only if nothing was there before it and no closeout
        // step was recorded. A file that existed earlier may have been moved or deleted since,
        // which says nothing about the save.
        return !record.destinationExistedBeforeCommit && record.hasNoRecordedProgress() ? CommitDisposition::notCommitted
                                                                                        : CommitDisposition::uncertain;
    }
    // Bytes that live only in the cloud are never read here, and prove nothing either way.
    const CloudFileClass fileClass = classifyCloudFile(record.destinationPath);
    if (fileClass == CloudFileClass::placeholder || fileClass == CloudFileClass::unknownAllocation)
        return CommitDisposition::uncertain;
    // Matching bytes settle the question before identity is looked at. A file that cannot be read
    // proves nothing, while a mismatch falls through to the identity test.
    if (record.destinationContentProof) {
        try {
            if (writer::contentProof(destination) == *record.destinationContentProof)
                return CommitDisposition::likelyCommitted;
        } catch (const std::exception&) {
            return CommitDisposition::uncertain;
        }
    }
    // If the destination is still the very file that was there before the commit, the replacement
    // did not happen. Recorded progress rules this out, since closeout steps run after the pixels
    // are in place.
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
    // A folder that cannot be opened gives the end iterator and no pass. Errors from the checks
    // and remove_all are overwritten by increment, so one folder that will not go does not end the
    // sweep.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // is_directory follows links, so links are excluded separately: a link with this prefix
        // stays, and so does whatever it points to.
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
    // No value means the journal could not be read, which differs from an empty list: that one
    // passes through the loop and reports nothing.
    if (!records) {
        const auto count = [journal] { return journal->incrementUnreadableLaunchCount(); };
        const int64_t launches = co_await runOnBlockingMetadataQueue(count);
        if (launches >= EditorSaveRecoveryJournal::stallLimit) {
            // At the limit the unreadable payload is moved out of the way and maintenance is not
            // held. If that fails, the launch falls through to the blocking answer below.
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
        // The records cannot be counted, so the whole journal stands as one pending item.
        summary.pendingCount = 1;
        summary.blocksOrdinaryMaintenance = true;
        co_return summary;
    }
    // A readable journal resets the count, so only launches in a row add up to the limit.
    const auto clear = [journal] { journal->clearUnreadableLaunchCount(); };
    co_await runOnBlockingMetadataQueue(clear);

    for (auto it = records->rbegin(); it != records->rend(); ++it) {
        const EditorSaveRecoveryRecord record = *it;
        const QUuid id = record.id;
        // Runs before the record is looked up again, so folders left by a save whose record has
        // been retired in this pass are swept too. The sidecar may lie in another folder than the
        // photo.
        const auto sweep = [record] {
            removeStagingLeftovers(fs::path(record.destinationPath).parent_path().string());
            if (record.sidecarPath)
                removeStagingLeftovers(fs::path(*record.sidecarPath).parent_path().string());
        };
        co_await runOnBlockingMetadataQueue(sweep);
        // The list was read once before the loop, and replaying a later record can retire earlier
        // ones, so each record must still exist before it is worked on.
        const auto present = [journal, id] { return journal->containsRecord(id); };
        if (!co_await runOnBlockingMetadataQueue(present))
            continue;
        // Either field is enough, so a record with only half of its catalogue intent is still
        // treated as catalogue work.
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
        // The old pixels are still in place, so their edits and thumbnails stay and only the
        // record goes.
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
            const ReplayOutcome replay = co_await std::move(replaying);
            if (replay.kind == Replay::finished) {
                ++summary.recoveredCount;
                continue;
            }
            if (replay.kind == Replay::analysisPending) {
                // Counted as recovered although the record stays. With the sidecar still owed,
                // keepPending counts it as pending too, so one record can appear in both totals.
                // Either call adds exactly one launch attempt.
                ++summary.recoveredCount;
                const int64_t count = replay.companionIncomplete ? co_await keepPending(journal, id, &summary)
                                                                 : co_await countLaunchAttempt(journal, id);
                summary.analysisTargets.push_back({.recoveryRecordID = id,
                                                   .imageID = replay.imageID,
                                                   .cullingPassWasAlreadyPending = record.cullingPassWasAlreadyPending,
                                                   .thumbnailBuildWasAlreadyPending = record.thumbnailBuildWasAlreadyPending,
                                                   .isStalled = count >= EditorSaveRecoveryJournal::stallLimit});
                // Kept in step with analysisTargets: the entry at an index is the isStalled of the
                // target at that index.
                summary.analysisTargetsStalled.push_back(summary.analysisTargets.back().isStalled);
                continue;
            }
            const int64_t count = co_await keepPending(journal, id, &summary);
            // Catalogue work holds ordinary maintenance only below the stall limit, so a record
            // that can never be finished does not hold it at every launch.
            if (replay.kind == Replay::pendingCatalogue && count < EditorSaveRecoveryJournal::stallLimit)
                summary.blocksOrdinaryMaintenance = true;
            continue;
        }
        const int64_t count = co_await keepPending(journal, id, &summary);
        if (count < EditorSaveRecoveryJournal::stallLimit && catalogueWork)
            summary.blocksOrdinaryMaintenance = true;
    }
    co_return summary;
}

QCoro::Task<bool> completeAnalysisCloseout(EditorSaveRecoveryJournal* journal, std::vector<QUuid> recordIDs)
{
    namespace checks = EditorSaveCloseoutChecks;
    // Sorted and stripped of duplicates so each record's files are proved once; the list as given
    // is what gets marked at the end.
    std::vector<QUuid> distinct = recordIDs;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (const QUuid& id : distinct) {
        const auto loading = [journal, id] { return journal->record(id); };
        const std::optional<EditorSaveRecoveryRecord> record = co_await runOnBlockingMetadataQueue(loading);
        // A record no longer in the journal has nothing left to prove and does not stop the
        // others.
        if (!record)
            continue;
        std::vector<std::string> paths = record->cleanupPaths;
        paths.push_back(record->destinationPath);
        const bool proved = co_await checks::pathsResolveToProvedDestination(paths, *record);
        bool resolves = false;
        // A record without a stored photo id or catalogue intent leaves this false, and so takes
        // the reopening path below.
        if (record->analysisImageID && record->catalogueIntent)
            resolves = co_await checks::analysisTargetStillResolves(*record->analysisImageID, *record);
        if (!proved || !resolves) {
            const auto reopen = [journal, id] { return journal->reopenPixelCloseout(id); };
            co_await runOnBlockingMetadataQueue(reopen);
            co_return false;
        }
    }
    // Reached only after every record found has passed, so the ids are marked in one call instead
    // of one by one during the checks.
    const auto mark = [journal, recordIDs] { return journal->markAnalysisComplete(recordIDs); };
    co_return co_await runOnBlockingMetadataQueue(mark);
}

}  // namespace ovelmere::EditorSaveLaunchRecovery
