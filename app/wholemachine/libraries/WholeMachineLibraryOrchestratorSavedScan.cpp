/*
 * Guards the import of one library in a resumable scan on both sides. checkSavedLibrary runs first
 * and answers false when the import may go ahead, or true when the library is already settled and
 * must not be read. recordSavedImport follows the import and writes a receipt under
 * "libraryReceipt:" plus the path, the same key the check reads, so a resumed scan skips that
 * library. Trouble with one library fails only that library, while trouble with the saved scan
 * itself also fills m_savedRunFailure and stops the run.
 */
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"

#include <QPointer>

#include "app/cloud/CloudFileClass.h"
#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScanSavedChoices.h"
#include "app/savedscan/ScanSavedFollowUpRecords.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestratorSupport.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

// A library run within a saved scan: the checks before each library and the note that it was
// added, kept in the saved scan. Every read and write of the saved scan, and the check of the
// library's files, wait their turn on the saved scan's own queue.

namespace ovelmere {

using namespace libraryorchestrator;

// Saved-scan checks and notes

std::optional<std::string> WholeMachineLibraryOrchestrator::savedLibraryRefusal(
    const ScanWorklistStore& store, const std::string& path, const std::string& kind,
    const std::function<WholeMachineTimeMachineEvidence(const std::string&)>& timeMachineEvidence)
{
    // Returns the first reason found against reading the library, or nullopt. It uses only its
    // arguments, because checkSavedLibrary calls it from a queued lambda that does not hold the
    // orchestrator.
    const std::vector<WholeMachineDiscoveryRoot>& roots = store.header().roots;
    // The longest matching root wins: with roots "/" and "/Volumes/Photos",
    // "/Volumes/Photos/A.lrcat" is judged by the second, so the drive checks below look at the
    // drive that holds the library.
    const WholeMachineDiscoveryRoot* root = wholeMachineDeepestRoot(roots, path);
    if (!root)
        return "This library is not on one of the drives this scan covers.";
    // The drive is confirmed before the library's files are looked at, since another drive can be
    // mounted under the same path.
    if (const auto failure = store.confirmSameDrive(root->rootPath))
        return failure->description();
    if (root->notWalkableReason)
        return *root->notWalkableReason;
    // The evidence function may be unset, and calling an empty std::function throws, so the backup
    // check is then left out.
    if (timeMachineEvidence) {
        const WholeMachineTimeMachineEvidence evidence = timeMachineEvidence(root->rootPath);
        if (evidence.isBackup)
            return "Time Machine destination: " + evidence.evidence;
    }
    const std::string facts = factsPath(path, kind);
    if (const auto failure = ScanWorklistStore::revalidateSavedPath(facts, root->rootPath))
        return failure->description();
    // Told from the files' metadata alone: nothing here opens a provider's placeholder.
    if (classifyFileForAction(facts) != CloudFileClass::local)
        return "This library's main file is in the cloud, not on this computer. Ovelmere did not download it.";
    // SQLite keeps recent changes in these files beside the database, so they must be local too.
    // For "/P/A.lrcat" they are "/P/A.lrcat-wal" and "/P/A.lrcat-shm".
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string working = facts + suffix;
        const CloudFileClass workingClass = classifyFileForAction(working);
        // A missing working file is normal for a closed database. This test has to come before the
        // one for local, or such a library would be refused as being in the cloud.
        if (workingClass == CloudFileClass::absent)
            continue;
        if (workingClass != CloudFileClass::local)
            return "One of this library's working files is in the cloud, not on this computer. Ovelmere did not "
                   "download it.";
        if (const auto failure = ScanWorklistStore::revalidateSavedPath(working, root->rootPath))
            return failure->description();
    }
    return std::nullopt;
}

// Settles the library (true) or clears it for import (false). The order is admission, receipt,
// prepared access, file checks, then the follow-up mark, so a library with a valid receipt is
// skipped without its files being touched.
QCoro::Task<bool> WholeMachineLibraryOrchestrator::checkSavedLibrary(Candidate candidate, int position,
                                                                     RunCounts& counts, bool requiresPreparedAccess,
                                                                     ShouldStop shouldStop)
{
    // The orchestrator can be destroyed while this coroutine waits. After each co_await, self is
    // tested before a member is used, and a lost orchestrator answers true so that no import
    // starts.
    QPointer self(this);
    // The context must be set before this is called. The copy lives in the coroutine's frame and
    // stays the same across the waits.
    const SavedRunContext context = *m_savedRunContext;
    const std::string& path = candidate.path;
    const auto settleFailed = [&](const std::string& text) {
        setOutcome(Outcome::failed(text), path);
        ++counts.failed;
        return true;
    };
    // A saved-scan step that failed: the library fails and the run stops.
    const auto stopWith = [&](const std::string& error) {
        m_savedRunFailure = error;
        assign(m_isStopRequested, true);
        return settleFailed(error);
    };
    // Asked again after the waits, because a stop can arrive during them. It settles the library
    // as stopped, not failed.
    const auto stopCheck = [&] {
        if (shouldStop && shouldStop())
            requestStop();
        if (!m_isStopRequested)
            return false;
        setOutcome(Outcome::of(OutcomeKind::stopped), path);
        ++counts.stopped;
        return true;
    };

    if (context.confirmAdmission) {
        const std::optional<std::string> refused = co_await context.confirmAdmission();
        if (!self)
            co_return true;
        if (refused)
            co_return stopWith(*refused);
    }
    if (stopCheck())
        co_return true;
    using NoteRead = ScanWorklistStore::Result<std::optional<std::string>>;
    // The lambda owns copies of the store and the path, so the queued work does not depend on this
    // object.
    auto reading = runOnSavedScanQueue<NoteRead>([store = context.store, path] {
        return store.performExpectingState(
            {.value = coreapi::ScanWorklistOperation::ReadState{.key = "libraryReceipt:" + path}});
    });
    const NoteRead note = co_await std::move(reading);
    if (!self)
        co_return true;
    if (note.failure)
        co_return stopWith(note.failure->description());
    std::optional<ScanLibraryReceipt> receipt;
    // No note means the library was not recorded as added, and the checks go on. A note that
    // cannot be decoded stops the run instead of passing for a missing one, which would read the
    // library a second time.
    if (note.value && *note.value) {
        receipt = decodeReceipt(**note.value);
        if (!receipt)
            co_return stopWith("The saved note that this library was already added could not be read.");
    }
    if (stopCheck())
        co_return true;
    const ScanWorklistStore::Header& header = context.store.header();
    if (receipt) {
        // All four fields must match, so a receipt from another job, or from another incarnation
        // of this one, is not accepted as proof.
        if (receipt->version == 1 && receipt->jobID == header.jobID && receipt->incarnation == header.receiptIncarnation &&
            receipt->path == path) {
            setOutcome(Outcome::skipped(std::string("Added by an earlier run of this scan, so it was not read again") +
                                        kWholeMachineSeparator + receipt->detail),
                       path);
            // An empty value marks the total as unknown. recordSavedImport adds to it only while
            // it holds a number, so later imports do not turn it back into a partial count.
            assign(m_addedByLibrariesThisRun, std::optional<int64_t>());
            std::set<std::string> unverified = m_savedUnverifiedLibraryPaths;
            unverified.erase(path);
            assign(m_savedUnverifiedLibraryPaths, unverified);
            assign(m_currentPosition, position + 1);
            co_return true;
        }
        co_return stopWith("The saved note that this library was already added belongs to a different scan.");
    }
    if (requiresPreparedAccess) {
        // A path that was never prepared and a path whose preparation failed are told apart, and
        // the second gives its own reason.
        if (!context.preparedAccess || !context.preparedAccess->paths.count(path))
            co_return settleFailed(
                "Ovelmere had not confirmed that it could read this library before the scan began.");
        if (const auto failure = context.preparedAccess->failures.find(path);
            failure != context.preparedAccess->failures.end())
            co_return settleFailed(failure->second);
    }
    auto checking = runOnSavedScanQueue<std::optional<std::string>>(
        [store = context.store, path, kind = candidate.kindLabel, tm = m_services.timeMachineEvidence] {
            return savedLibraryRefusal(store, path, kind, tm);
        });
    const std::optional<std::string> refusal = co_await std::move(checking);
    if (!self)
        co_return true;
    // The stop comes before the refusal, so a library refused during a stop counts as stopped.
    if (stopCheck())
        co_return true;
    if (refusal)
        co_return settleFailed(*refusal);
    // The follow-up is marked as owed before the import begins. If the run ends midway, the saved
    // scan already says that work remains for the photos added so far.
    auto owing = runOnSavedScanQueue<std::optional<ScanWorklistStore::Failure>>([store = context.store] {
        return store.performExpectingDone(
            {.value = coreapi::ScanWorklistOperation::WriteState{.key = "followUpOwed", .value = encodeStateBool(true)}});
    });
    const std::optional<ScanWorklistStore::Failure> owed = co_await std::move(owing);
    if (!self)
        co_return true;
    if (owed)
        co_return stopWith(owed->description());
    co_return stopCheck();
}

// Settles a library after its import and moves the position past it. The library counts as
// imported only once its receipt is written.
QCoro::Task<void> WholeMachineLibraryOrchestrator::recordSavedImport(Candidate candidate, int position,
                                                                     std::string text, std::string detail,
                                                                     RunCounts& counts, bool receiptEligible,
                                                                     int64_t added,
                                                                     std::optional<std::vector<ScanLibraryThumbnailSource>>
                                                                         thumbnailSources)
{
    QPointer self(this);
    const SavedRunContext context = *m_savedRunContext;
    const std::string& path = candidate.path;
    // No receipt is written here, so the next run finds none and reads the library again.
    if (!receiptEligible) {
        setOutcome(Outcome::failed("Ovelmere could not confirm that everything in this library was added. Resume "
                                   "Saved Scan will read it again. " +
                                   text),
                   path);
        ++counts.failed;
        assign(m_addedByLibrariesThisRun, std::optional<int64_t>());
        assign(m_currentPosition, position + 1);
        co_return;
    }
    // The photos are in but the proof is not, so the library counts as failed, the total becomes
    // unknown and the run stops.
    const auto noteNotSaved = [&](const std::string& error) {
        m_savedRunFailure = error;
        assign(m_isStopRequested, true);
        setOutcome(Outcome::failed("The library was added, but the note that it is done could not be saved, so it "
                                   "will be read again when you resume: " +
                                   error),
                   path);
        ++counts.failed;
        assign(m_addedByLibrariesThisRun, std::optional<int64_t>());
        assign(m_currentPosition, position + 1);
    };
    // Asked again because the import has run since checkSavedLibrary asked.
    if (context.confirmAdmission) {
        const std::optional<std::string> refused = co_await context.confirmAdmission();
        if (!self)
            co_return;
        if (refused) {
            noteNotSaved(*refused);
            co_return;
        }
    }
    const ScanWorklistStore::Header& header = context.store.header();
    // The first four fields are the ones checkSavedLibrary compares, and detail is the text it
    // shows when it skips the library.
    ScanLibraryReceipt receipt{.version = 1,
                               .jobID = header.jobID,
                               .incarnation = header.receiptIncarnation,
                               .path = path,
                               .completedAt = wholeMachineNow(),
                               .detail = detail,
                               .thumbnailSources = std::move(thumbnailSources)};
    auto writing = runOnSavedScanQueue<std::optional<ScanWorklistStore::Failure>>(
        [store = context.store, path, json = encodeReceipt(receipt)] {
            return store.performExpectingDone(
                {.value = coreapi::ScanWorklistOperation::WriteState{.key = "libraryReceipt:" + path, .value = json}});
        });
    const std::optional<ScanWorklistStore::Failure> written = co_await std::move(writing);
    if (!self)
        co_return;
    if (written) {
        noteNotSaved(written->description());
        co_return;
    }
    // The path leaves the unverified set only after the write succeeded; a failed write returns
    // above and keeps it there.
    std::set<std::string> unverified = m_savedUnverifiedLibraryPaths;
    unverified.erase(path);
    assign(m_savedUnverifiedLibraryPaths, unverified);
    setOutcome(Outcome::imported(text), path);
    ++counts.imported;
    // With 120 so far and 30 added the total becomes 150; an unknown total stays unknown.
    if (m_addedByLibrariesThisRun)
        assign(m_addedByLibrariesThisRun, std::optional<int64_t>(*m_addedByLibrariesThisRun + added));
    assign(m_currentPosition, position + 1);
}

}  // namespace ovelmere
