/*
 * Removes a Photos library's shared-album records from the catalogue, after working out which must
 * stay and asking the user. The main coroutine lists the targets, takes a census of dependent
 * data, checks the files on disk in a worker queue, forms a removal plan and, once confirmed,
 * removes the records and lists the targets again to see what really went. Its working state is a
 * CleanupRun, passed by reference to the helpers that open, log to and finish the cleanup's own
 * operation log run. The coordinator may be destroyed during any wait, so it is held weakly and
 * tested again before use.
 */
#include "app/applephotos/ApplePhotosSharedAlbumCleanup.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include <sys/stat.h>

#include <QPointer>
#include <QScopedPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"

namespace ovelmere {

namespace {

// Records per disk-check job: 1,200 targets are checked as 500, 500 and 200.
constexpr size_t kDiskCheckChunk = 500;
constexpr std::chrono::milliseconds kStopPollInterval{100};
// Shared by the three failures that are logged as errors: targets not identified, no removal plan,
// and records left over after the removal.
const char* const kFailedReason = "apple_shared_album_cleanup_failed";

// Only a count of exactly 1 takes the singular; 0 takes the plural form.
std::string plural(int64_t count, const char* singular, const char* many)
{
    return count == 1 ? singular : many;
}

// The log takes unsigned counts; a negative value becomes 0 instead of wrapping round to a huge
// number.
uint64_t clamped(int64_t value)
{
    return value < 0 ? 0 : static_cast<uint64_t>(value);
}

// Lives in the frame of cleanUpSharedAlbumRecords, which awaits each helper to its end, so their
// references to it stay valid. The catalogue is held by value so it can still be called once the
// coordinator is gone. An empty runId turns logging off.
struct CleanupRun {
    ApplePhotosImportCatalogue catalogue;
    std::optional<int64_t> runId;
    QPointer<ApplePhotosImportCoordinator> coordinator;
};

// The run id is a parameter of its own because a deferred cleanup logs to the import's run, while
// the other events go to the cleanup's run.
QCoro::Task<void> appendEvent(CleanupRun& run, std::optional<int64_t> runId, std::string severity,
                              std::string reason, std::string message)
{
    if (!runId)
        co_return;
    coreapi::OperationLogEntryInput entry;
    entry.severity = std::move(severity);
    entry.reasonCode = std::move(reason);
    entry.message = std::move(message);
    std::vector<coreapi::OperationLogEntryInput> entries;
    entries.push_back(std::move(entry));
    co_await run.catalogue.appendOperationLogEntries(*runId, std::move(entries));
}

QCoro::Task<void> finishRun(CleanupRun& run, std::string outcome, int64_t total, int64_t succeeded, int64_t skipped,
                            int64_t failed, std::string summary)
{
    if (!run.runId)
        co_return;
    co_await run.catalogue.finishOperationLog(*run.runId, std::move(outcome), clamped(total), clamped(succeeded),
                                              clamped(skipped), clamped(failed), std::move(summary));
    // Tested after the wait above, during which the coordinator may have gone. The signal follows
    // the finish, so listeners that reload find the run closed.
    if (run.coordinator)
        emit run.coordinator->operationLogDidChange();
}

// Waits for new-job admission unless the import is stopped; true when the cleanup may open its run.
// The import's stop is a flag that tells no one, so it is read every 100 ms while the wait lasts;
// a vanished coordinator counts as a stop.
QCoro::Task<bool> admittedUnlessStopped(CleanupRun& run)
{
    // Captures a copy of the weak pointer, so the timer's handler needs nothing from the run.
    const auto stopped = [coordinator = run.coordinator] { return !coordinator || coordinator->isStopRequested(); };
    if (stopped())
        co_return false;
    if (run.catalogue.waitForNewJobAdmissionUnlessCancelled) {
        // Shared by the timer's handler and the wait, so the token lives as long as either needs
        // it.
        auto cancellation = std::make_shared<AdmissionCancellationToken>();
        // Deleted later: the wait may end inside the timer's own signal.
        QScopedPointer<QTimer, QScopedPointerDeleteLater> watch(new QTimer);
        watch->setInterval(kStopPollInterval);
        QObject::connect(watch.get(), &QTimer::timeout, [stopped, cancellation] {
            if (stopped())
                cancellation->cancel();
        });
        watch->start();
        co_await run.catalogue.waitForNewJobAdmissionUnlessCancelled(cancellation);
    } else if (run.catalogue.waitForNewJobAdmission) {
        // This kind of wait cannot be cut short; a stop made meanwhile is noticed only at the
        // return below.
        co_await run.catalogue.waitForNewJobAdmission();
    }
    // Asked afresh, since the wait ends in the same way whether admission came or the token was
    // cancelled, and a stop may have come after the last poll.
    co_return !stopped();
}

// Without a run, the cleanup still works; its events and its finish are simply not recorded.
QCoro::Task<void> openRun(CleanupRun& run)
{
    // Awaited apart from the `if`: GCC 12 resumes a freed frame when an awaited temporary is the condition.
    const bool admitted = co_await admittedUnlessStopped(run);
    if (admitted)
        run.runId = co_await run.catalogue.beginOperationLog("apple_shared_album_cleanup");
}

}  // namespace

decltype(ApplePhotosImportFollowUps::removeSharedAlbumRecords) sharedAlbumCleanupStep(SharedAlbumCleanupServices services)
{
    // The services are moved into the closure once and copied for each call, so the step can be
    // called repeatedly.
    return [services = std::move(services)](std::filesystem::path library, ApplePhotosImportCoordinator* coordinator,
                                            std::optional<int64_t> runId) {
        return cleanUpSharedAlbumRecords(std::move(library), coordinator, runId, services);
    };
}

// Ids and paths are paired by index, and an id without a path is not reported. Links are followed,
// a directory does not count as the file, and a path that stat cannot reach counts as absent.
// Blocking, so the cleanup runs it on the metadata queue.
std::vector<int64_t> presentOnDiskIDsNow(const std::vector<int64_t>& ids, const std::vector<std::string>& paths)
{
    std::vector<int64_t> present;
    for (size_t i = 0; i < ids.size() && i < paths.size(); ++i) {
        struct stat status{};
        if (::stat(paths[i].c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
            present.push_back(ids[i]);
    }
    return present;
}

// For 1 and 2 in a library named "Photos" the text is "3 shared-album records were kept in Photos:
// 1 because it carries keywords, faces or similar-photo data; 2 because their files are on disk
// after all." A reason with a zero count is left out, so the caller must have at least one kept
// record.
std::string keptSharedAlbumRecordsMessage(int64_t keptForDependents, int64_t keptOnDisk, const std::string& libraryName)
{
    std::vector<std::string> notes;
    if (keptForDependents >= 1)
        notes.push_back(std::to_string(keptForDependents) + " because "
                        + plural(keptForDependents, "it carries", "they carry")
                        + " keywords, faces or similar-photo data");
    if (keptOnDisk >= 1)
        notes.push_back(std::to_string(keptOnDisk) + " because " + plural(keptOnDisk, "its file is", "their files are")
                        + " on disk after all");
    const int64_t kept = keptForDependents + keptOnDisk;
    std::string message = std::to_string(kept) + " shared-album record" + plural(kept, " was", "s were") + " kept in "
        + libraryName + ": ";
    for (size_t i = 0; i < notes.size(); ++i)
        message += (i ? "; " : "") + notes[i];
    return message + ".";
}

// The result is true when the cleanup reached a settled end: nothing to do, deferred, all kept,
// declined, or all planned records gone. It is false when the coordinator is missing or vanishes
// at a check, the targets or the plan cannot be had, or the removal is incomplete or unconfirmed.
QCoro::Task<bool> cleanUpSharedAlbumRecords(std::filesystem::path library, ApplePhotosImportCoordinator* coordinatorPointer,
                                            std::optional<int64_t> importRunId, SharedAlbumCleanupServices services)
{
    if (!coordinatorPointer)
        co_return false;
    CleanupRun run{coordinatorPointer->catalogue(), std::nullopt, coordinatorPointer};
    const std::string name = library.filename().string();
    // The closing slash limits the prefix to paths inside the folder; a sibling such as
    // "originals2" does not start with it.
    const std::string prefix = (library / "originals").string() + "/";

    const coreapi::AppleSharedAlbumCleanupTargets targets = co_await run.catalogue.sharedAlbumCleanupTargets(prefix);
    if (!targets.ok) {
        // The run is opened here just to record the failure.
        co_await openRun(run);
        co_await appendEvent(run, run.runId, "error", kFailedReason,
                             targets.errorMessage.value_or("The shared-album records in " + name
                                                           + " could not be identified."));
        co_await finishRun(run, "failed", 0, 0, 0, 0, "Nothing was removed from " + name + ".");
        co_return false;
    }
    const auto n = static_cast<int64_t>(targets.imageIds.size());
    // With no targets no run is opened, so an import with nothing to clean up leaves no cleanup
    // entry in the log.
    if (n == 0 || !run.coordinator)
        co_return run.coordinator != nullptr;

    // An orchestrated import asks nothing and removes nothing. The count goes to the saved receipt
    // and, as no cleanup run has been opened, the warning goes to the import's own run.
    if (run.coordinator->isOrchestrated()) {
        run.coordinator->appendSavedReceiptExclusion(std::to_string(n) + " shared-album records retained for manual review");
        co_await appendEvent(run, importRunId, "warning", "apple_shared_album_cleanup_deferred",
                             std::to_string(n) + " shared-album record" + plural(n, " is", "s are") + " present in "
                                 + name + "; use File \u25b8 Import Apple Photos Library\u2026 to review and remove them.");
        co_return true;
    }

    co_await openRun(run);
    if (!run.coordinator)
        co_return false;
    // Every ending below that still has a coordinator must call completeProgress to close this
    // phase.
    run.coordinator->beginPhase(ApplePhotosImportPhase::removingSharedAlbumRecords, n);
    const coreapi::AppleSharedAlbumDependentCensus census =
        co_await run.catalogue.sharedAlbumDependentCensus(targets.imageIds);
    std::vector<int64_t> present;
    // Each chunk is awaited before the next is queued, so one cleanup holds at most one job on the
    // shared metadata queue and the calling thread stays free.
    for (size_t start = 0; start < targets.imageIds.size(); start += kDiskCheckChunk) {
        const size_t end = std::min(targets.imageIds.size(), start + kDiskCheckChunk);
        std::vector<int64_t> ids(targets.imageIds.begin() + static_cast<std::ptrdiff_t>(start),
                                 targets.imageIds.begin() + static_cast<std::ptrdiff_t>(end));
        std::vector<std::string> paths;
        for (size_t i = start; i < end && i < targets.filePaths.size(); ++i)
            paths.push_back(targets.filePaths[i]);
        // The job owns its ids and paths, since both vectors are moved into it.
        auto checking = QtConcurrent::run(&blockingMetadataQueue(), [ids = std::move(ids), paths = std::move(paths)] {
            return presentOnDiskIDsNow(ids, paths);
        });
        const std::vector<int64_t> found = co_await checking;
        present.insert(present.end(), found.begin(), found.end());
    }
    if (!run.coordinator)
        co_return false;

    // The plan splits the targets into those to remove, those kept for their data and those kept
    // for their file. Without a plan the cleanup fails closed: it logs the census error and
    // removes nothing.
    const auto plan =
        ApplePhotosExclusionSummary::removalPlan(census.ok, targets.imageIds, census.encumberedImageIds, present);
    if (!plan) {
        co_await appendEvent(run, run.runId, "error", kFailedReason,
                             census.errorMessage.value_or("The shared-album records in " + name
                                                          + " could not be checked for keywords, faces or "
                                                            "similar-photo data, so none were removed."));
        co_await finishRun(run, "failed", n, 0, 0, 0, "Nothing was removed from " + name + ".");
        if (run.coordinator)
            run.coordinator->completeProgress(false);
        co_return false;
    }
    const int64_t kept = plan->keptForData + plan->keptForFile;
    const auto m = static_cast<int64_t>(plan->idsToRemove.size());
    const std::optional<std::string> keptMessage =
        kept >= 1 ? std::optional(keptSharedAlbumRecordsMessage(plan->keptForData, plan->keptForFile, name))
                  : std::nullopt;

    // Nothing is left to remove, so the user is not asked and the run ends as completed with the
    // kept records counted as skipped.
    if (m == 0) {
        if (keptMessage)
            co_await appendEvent(run, run.runId, "warning", "apple_shared_album_dependents_kept", *keptMessage);
        co_await finishRun(run, "completed", n, 0, kept, 0,
                           name + ": every shared-album record was kept \u2014 they carry keywords, faces or "
                                  "similar-photo data, or their file is on disk after all.");
        if (run.coordinator)
            run.coordinator->completeProgress(false);
        co_return true;
    }

    // A missing confirm service counts as a refusal, so nothing is removed without an explicit
    // yes.
    const bool confirmed = services.confirm && services.confirm(ApplePhotosExclusionSummary::removalConfirmation(
                                                   m, plan->keptForData, plan->keptForFile));
    if (!confirmed) {
        if (keptMessage)
            co_await appendEvent(run, run.runId, "warning", "apple_shared_album_dependents_kept", *keptMessage);
        // Of 10 targets with 3 kept, the run records 10 in total and 3 skipped; the 7 removable
        // ones appear only in the summary. Declining still returns true, since it is a choice and
        // not a failure.
        co_await finishRun(run, "cancelled", n, 0, kept, 0,
                           name + ": " + std::to_string(m) + " shared-album record" + plural(m, "", "s")
                               + " could be removed; you chose not to this time.");
        if (run.coordinator)
            run.coordinator->completeProgress(false);
        co_return true;
    }

    co_await run.catalogue.removeImagesByIds(plan->idsToRemove);
    // Success is judged by listing the targets again, not by what the removal call reports.
    const coreapi::AppleSharedAlbumCleanupTargets after = co_await run.catalogue.sharedAlbumCleanupTargets(prefix);
    int64_t stillPresent = 0;
    int64_t removed = 0;
    if (after.ok) {
        const std::set<int64_t> remaining(after.imageIds.begin(), after.imageIds.end());
        // Only planned ids are looked up, because the kept records are expected to be listed
        // still. If 7 were planned and 2 remain, removed is 5. When the second listing fails, both
        // counts stay 0.
        for (int64_t id : plan->idsToRemove)
            stillPresent += remaining.contains(id) ? 1 : 0;
        removed = m - stillPresent;
    }
    // The paths come from the first listing, since a removed record no longer appears in the
    // second. Kept records are left out, so their cached thumbnails stay.
    std::vector<std::string> removablePaths;
    const std::set<int64_t> removable(plan->idsToRemove.begin(), plan->idsToRemove.end());
    for (size_t i = 0; i < targets.imageIds.size() && i < targets.filePaths.size(); ++i)
        if (removable.contains(targets.imageIds[i]))
            removablePaths.push_back(targets.filePaths[i]);
    if (services.removeCachedThumbnails && !removablePaths.empty())
        services.removeCachedThumbnails(std::move(removablePaths));
    // The flag is false only when the second listing succeeded and shows that nothing went; an
    // unconfirmed removal passes true, as records may have changed.
    if (run.coordinator)
        run.coordinator->completeProgress(!(after.ok && removed == 0));
    // Logged before the outcome is examined, so the kept records are noted in all three endings
    // below.
    if (keptMessage)
        co_await appendEvent(run, run.runId, "warning", "apple_shared_album_dependents_kept", *keptMessage);

    // The run closes as completed with no successes claimed, while the false result tells the
    // caller that the cleanup is not settled.
    if (!after.ok) {
        co_await appendEvent(run, run.runId, "warning", "apple_shared_album_cleanup_unverified",
                             "The removal ran, but whether the " + std::to_string(m) + " shared-album record"
                                 + plural(m, "", "s") + " in " + name
                                 + " went could not be confirmed; run the import again to check.");
        co_await finishRun(run, "completed", n, 0, kept, 0, name + ": the removal could not be confirmed.");
        co_return false;
    }
    const std::string summary = name + ": " + std::to_string(removed) + " shared-album record" + plural(removed, "", "s")
        + " removed" + (kept >= 1 ? ", " + std::to_string(kept) + " kept." : std::string("."));
    if (stillPresent == 0) {
        co_await finishRun(run, "completed", n, removed, kept, 0, summary);
        co_return true;
    }
    co_await appendEvent(run, run.runId, "error", kFailedReason,
                         std::to_string(stillPresent) + " shared-album record" + plural(stillPresent, "", "s") + " in "
                             + name + " could not be removed and " + plural(stillPresent, "is", "are")
                             + " still in your library.");
    // The counts add up to the targets: of 10 with 3 kept and 7 planned, 5 removed, 3 skipped and
    // 2 failed.
    co_await finishRun(run, "failed", n, removed, kept, stillPresent, summary);
    co_return false;
}

}  // namespace ovelmere
