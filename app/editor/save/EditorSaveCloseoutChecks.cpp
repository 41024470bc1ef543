/*
 * Compares what is on disk with what a save's journal record says, and settles the recipe sidecar
 * by the result. Blocking probes compare content proofs or file identities, and a read that throws
 * becomes a plain no. The coroutines run those probes on the blocking metadata queue; the ones
 * given a journal start from what it holds at that moment. An old sidecar is deleted only while it
 * still has the identity recorded for it.
 */
#include "app/editor/save/EditorSaveCloseoutChecks.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/cloud/CloudFileClass.h"
#include "app/editor/save/EditorSaveRecoveryJournal.h"
#include "app/editor/save/EditorSaveService.h"
#include "app/gallery/common/EditorSavePathIdentity.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere::EditorSaveCloseoutChecks {

namespace {

namespace fs = std::filesystem;
namespace writer = editing::AtomicExportFileWriter;

// Whether the file's bytes may be read here: not only in the cloud, allocation readable.
bool isReadableLocally(const std::string& path)
{
    const CloudFileClass fileClass = classifyCloudFile(path);
    return fileClass != CloudFileClass::placeholder && fileClass != CloudFileClass::unknownAllocation;
}

std::optional<Identity> currentIdentity(const std::string& path)
{
    // A read that throws ends as no identity, which neither matches a recorded file nor counts as
    // an unknown one.
    try {
        return writer::existingFileIdentity(path).identity;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

bool fileMatchesProof(const std::string& path, const Proof& proof)
{
    // A status that fails counts as no file. Links are not followed, so a dangling link passes the
    // existence test and is left for contentProof to settle.
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error)) || !isReadableLocally(path))
        return false;
    try {
        return writer::contentProof(path) == proof;
    } catch (const std::exception&) {
        return false;
    }
}

bool fileHasIdentity(const std::string& path, const Identity& identity)
{
    const std::optional<Identity> now = currentIdentity(path);
    return now && *now == identity;
}

// Not the opposite of fileHasIdentity: both are false when no identity can be read. With A
// recorded, finding A gives false and B true; with nothing recorded, either gives true.
bool unknownFileIsPresent(const std::string& path, const std::optional<Identity>& recordedIdentity)
{
    const std::optional<Identity> now = currentIdentity(path);
    if (!now)
        return false;
    return !recordedIdentity || !(*now == *recordedIdentity);
}

bool removeStaleSidecarIfUnchanged(const std::string& path, const Identity& identity)
{
    const EditorSaveService::SidecarInvalidationOutcome outcome =
        EditorSaveService::invalidateUnchangedSidecarNow({path, true, identity});
    // True means that no deletion failed, which is weaker than the file being gone.
    if (outcome.kind != EditorSaveService::SidecarInvalidationOutcome::Kind::removalFailed)
        return true;
    std::printf("[WARN editorSaveRecovery] stale sidecar removal for %s: %s\n", path.c_str(), outcome.text.c_str());
    return false;
}

void removeUnprovedSidecarIfUnchanged(const std::string& path, const EditorSaveRecoveryRecord& record)
{
    if (!record.sidecarExistedBeforeCommit || !record.sidecarIdentityBeforeCommit || !isReadableLocally(path))
        return;
    // The outcome is dropped because closeOutSidecarNow reports the sidecar as unsettled after
    // this call either way.
    if (fileHasIdentity(path, *record.sidecarIdentityBeforeCommit))
        EditorSaveService::invalidateUnchangedSidecarNow({path, true, record.sidecarIdentityBeforeCommit});
}

std::string staleSidecarNotice(const std::string& path)
{
    return "An older recipe sidecar, " + fs::path(path).filename().string() +
           ", was left beside the saved photo because Ovelmere could not confirm it was the file it found when you chose "
           "the name. It may name the original photograph; remove it if you share this folder.";
}

void noticeStaleSidecarLeftBeside(const std::string& path, const StaleSidecarNoticeRecorder& record)
{
    const std::string text = staleSidecarNotice(path);
    std::printf("[WARN editorSaveRecovery] %s\n", text.c_str());
    if (record)
        record(path, text);
}

// With sidecarPath set, only a matching content proof counts. Without it, an old sidecar that
// still has its recorded identity means no; otherwise the answer rests on whether a sidecar
// existed before the commit.
bool sidecarStateIsProvedNow(const EditorSaveRecoveryRecord& record)
{
    if (record.sidecarPath)
        return record.sidecarContentProof && fileMatchesProof(*record.sidecarPath, *record.sidecarContentProof);
    if (record.staleSidecarPath && record.staleSidecarIdentityBeforeCommit &&
        fileHasIdentity(*record.staleSidecarPath, *record.staleSidecarIdentityBeforeCommit))
        return false;
    return !record.sidecarExistedBeforeCommit;
}

// The first case that fits decides: the save's own sidecar, no stale path, a stale file still as
// recorded, and last a stale path whose file is gone or different. Only the last can report a file
// left beside.
SidecarCloseout closeOutSidecarNow(const EditorSaveRecoveryRecord& record)
{
    if (record.sidecarPath) {
        if (sidecarStateIsProvedNow(record))
            return {true};
        // The sidecar of the old pixels, still exactly as found before the commit, goes; the
        // save's own sidecar is still owed.
        removeUnprovedSidecarIfUnchanged(*record.sidecarPath, record);
        return {false};
    }
    if (!record.staleSidecarPath)
        return {!record.sidecarExistedBeforeCommit};
    if (record.staleSidecarIdentityBeforeCommit &&
        fileHasIdentity(*record.staleSidecarPath, *record.staleSidecarIdentityBeforeCommit))
        return {removeStaleSidecarIfUnchanged(*record.staleSidecarPath, *record.staleSidecarIdentityBeforeCommit)};
    SidecarCloseout closeout{!record.sidecarExistedBeforeCommit};
    // An unset flag counts as not complete; once it is true, the file is no longer reported. With
    // identity A recorded and B on disk, leftBeside gets the path; with no file there it stays
    // empty.
    if (!record.companionCloseoutComplete.value_or(false) &&
        unknownFileIsPresent(*record.staleSidecarPath, record.staleSidecarIdentityBeforeCommit))
        closeout.leftBeside = *record.staleSidecarPath;
    return closeout;
}

QCoro::Task<bool> destinationMatchesProof(EditorSaveRecoveryRecord record, std::string destination)
{
    if (!record.destinationContentProof)
        co_return false;
    const auto check = [destination, proof = *record.destinationContentProof] { return fileMatchesProof(destination, proof); };
    co_return co_await runOnBlockingMetadataQueue(check);
}

QCoro::Task<bool> sidecarStateIsProved(EditorSaveRecoveryRecord record)
{
    const auto check = [record] { return sidecarStateIsProvedNow(record); };
    co_return co_await runOnBlockingMetadataQueue(check);
}

QCoro::Task<bool> closeOutSidecar(EditorSaveRecoveryRecord record, StaleSidecarNoticeRecorder recordNotice)
{
    const auto settle = [record] { return closeOutSidecarNow(record); };
    const SidecarCloseout closeout = co_await runOnBlockingMetadataQueue(settle);
    // The notice waits until the queue has answered, because the recorder belongs on the main
    // thread.
    if (closeout.leftBeside)
        noticeStaleSidecarLeftBeside(*closeout.leftBeside, recordNotice);
    co_return closeout.settled;
}

QCoro::Task<bool> pathsResolveToProvedDestination(std::vector<std::string> paths, EditorSaveRecoveryRecord record)
{
    // The first path that fails ends the walk. The key shows that a path names the destination,
    // the proof that the file still holds the saved bytes; neither implies the other.
    for (const std::string& path : paths) {
        std::vector<std::string> pair{record.destinationPath, path};
        auto keying = EditorSavePathIdentity::canonicalKeys(std::move(pair));
        const std::vector<std::string> keys = co_await std::move(keying);
        // The size test must precede the indexing, and the proof test makes the dereference below
        // valid.
        if (keys.size() != 2 || keys[0] != keys[1] || !record.destinationContentProof)
            co_return false;
        const auto check = [path, proof = *record.destinationContentProof] { return fileMatchesProof(path, proof); };
        if (!co_await runOnBlockingMetadataQueue(check))
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> analysisTargetStillResolves(int64_t imageID, EditorSaveRecoveryRecord record)
{
    if (!record.cataloguePath)
        co_return false;
    auto reading = coreapi::getImagesForIds({imageID});
    const std::vector<coreapi::ImageRecord> rows = co_await std::move(reading);
    if (rows.empty())
        co_return false;
    std::vector<std::string> paths{*record.cataloguePath};
    // The row may hold another path than the record; then both must lead to the saved file. Equal
    // paths need one check.
    if (rows.front().filePath != *record.cataloguePath)
        paths.push_back(rows.front().filePath);
    co_return co_await pathsResolveToProvedDestination(std::move(paths), record);
}

QCoro::Task<bool> verifyDestinationPaths(EditorSaveRecoveryJournal* journal, QUuid recordID, std::vector<std::string> paths)
{
    // The journal is used on the queue's thread, so it must be non-null and outlive this task.
    const auto load = [journal, recordID] { return journal->record(recordID); };
    const std::optional<EditorSaveRecoveryRecord> record = co_await runOnBlockingMetadataQueue(load);
    if (!record)
        co_return false;
    paths.push_back(record->destinationPath);
    // unique drops only neighbouring duplicates, hence the sort: /b and /a plus the destination /b
    // become /a and /b, two checks instead of three.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    co_return co_await pathsResolveToProvedDestination(std::move(paths), *record);
}

QCoro::Task<std::optional<Proof>> loadDestinationContentProof(EditorSaveRecoveryJournal* journal, QUuid recordID)
{
    const auto load = [journal, recordID] { return journal->destinationContentProof(recordID); };
    co_return co_await runOnBlockingMetadataQueue(load);
}

QCoro::Task<bool> verifySidecarState(EditorSaveRecoveryJournal* journal, QUuid recordID)
{
    // Loading the record and probing the disk form one job, with no return to the caller's thread
    // in between.
    const auto check = [journal, recordID] {
        const std::optional<EditorSaveRecoveryRecord> record = journal->record(recordID);
        return record && sidecarStateIsProvedNow(*record);
    };
    co_return co_await runOnBlockingMetadataQueue(check);
}

}  // namespace ovelmere::EditorSaveCloseoutChecks
