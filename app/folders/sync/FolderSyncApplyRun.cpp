/*
 * Brings the catalogue in line with the disk for a list of folders: it compares each one, asks the
 * user if needed, removes missing records, imports new files, refreshes thumbnails and records the
 * folders that are done. Two entry points collect the folders, from the sweep or from a new check,
 * and both hand over to syncFolderChanges. The work suspends often, and the service may be gone
 * afterwards, so its QPointer is tested again before the next use. Dialogs and imports go through
 * callbacks in FolderSyncApplyServices; an unset one means a default dialog or a skipped step.
 */
#include "app/folders/sync/FolderSyncApplyRun.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <QDateTime>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/folders/sync/FolderSyncService.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/reading/FolderListing.h"
#include "app/scan/reading/ImportPathRules.h"
#include "app/scan/service/ScanThroughput.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {
namespace {

// A sync of exactly kLargeFolderSyncAdd files still runs without a question; one more file asks.
constexpr int64_t kConfirmAddsFrom = kLargeFolderSyncAdd + 1;
constexpr double kDefaultFilesPerSecond = 40;

bool atOrUnder(const std::string& path, const std::string& root)
{
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

QString cataloguingDuration(int64_t addCount, const std::optional<double>& saved)
{
    // A saved rate that is missing, zero, negative or not finite would spoil the division, so the
    // default steps in: 6,000 files at 40 per second give 150 seconds.
    const double rate = saved && std::isfinite(*saved) && *saved > 0 ? *saved : kDefaultFilesPerSecond;
    return QString::fromStdString(remainingTimeText(static_cast<double>(std::max<int64_t>(addCount, 0)) / rate, true));
}

std::set<std::string> currentMountPoints()
{
    std::set<std::string> points;
    for (const platform::MountEntry& mount : platform::currentMounts())
        points.insert(mount.mountPoint);
    return points;
}

// Ends the run however it ends: no preparation shown, another sync may start.
struct RunningMark {
    QPointer<FolderSyncService> service;
    // As a local of the coroutine the mark is destroyed on each co_return and when an exception
    // leaves the body, so no exit has to reset the service by hand. The service may have died
    // during a suspension, hence the QPointer.
    ~RunningMark()
    {
        if (service) {
            service->setSyncPreparation(std::nullopt);
            service->setSyncRunning(false);
        }
    }
};

enum class Gate { open, closed, blocked };

// Another sync or a scan runs: closed, skipped quietly; a backup or restore: blocked, the user is told.
Gate gateFor(const QPointer<FolderSyncService>& service, const FolderSyncApplyServices& services)
{
    // This test comes first, so no alert appears when a scan and a backup run together. A deleted
    // service counts as closed, and an unset callback as not busy.
    if (!service || service->isSyncRunning() || (services.isScanning && services.isScanning()))
        return Gate::closed;
    if (services.isBackingUpOrRestoring && services.isBackingUpOrRestoring())
        return Gate::blocked;
    return Gate::open;
}

void showBlocked(const FolderSyncApplyServices& services)
{
    services.showBlocked ? services.showBlocked() : showSyncBlockedAlert();
}

// Shows the alert itself, so a caller only has to leave when it gets false.
bool passesGates(const QPointer<FolderSyncService>& service, const FolderSyncApplyServices& services)
{
    const Gate gate = gateFor(service, services);
    if (gate == Gate::blocked)
        showBlocked(services);
    return gate == Gate::open;
}

void showUnavailable(const FolderSyncApplyServices& services, const std::vector<std::string>& folders)
{
    if (!folders.empty())
        services.showUnavailable ? services.showUnavailable(folders) : showFoldersUnavailableAlert(folders);
}

}  // namespace

// Picks the files worth importing: it drops those inside the worklist folder and those with a
// skipped folder or a package anywhere above them.
std::vector<std::string> partitionSyncAdds(const std::set<std::string>& paths, const std::string& worklistFolder)
{
    std::vector<std::string> kept;
    for (const std::string& path : paths) {  // a set: already in ascending order
        // The plain text search runs first and spares paths without that text the cost of
        // normalising.
        if (!worklistFolder.empty() && path.find("ScanWorklists") != std::string::npos
            && atOrUnder(normalizedAbsolutePath(path), worklistFolder))
            continue;
        const std::vector<std::string> components = pathComponents(path);
        bool skipped = false;
        // Stops before the last component, so the file's own name is not tested, only the folders
        // above it. Writing index + 1 also avoids the wrap-around that size() - 1 would have on an
        // empty list.
        for (size_t index = 0; index + 1 < components.size() && !skipped; ++index)
            skipped = componentIsSkippedFolder(components, index) || nameHasPackageExtension(components[index]);
        if (!skipped)
            kept.push_back(path);
    }
    return kept;
}

// Tells which folders are finished when an import stopped part of the way. It relies on the files
// having been handled in the order of the listed folders. With a: 3, b: 4, c: 0 and handled at 5,
// a stays (sum 3), b is left out (sum 7), and c stays because it had nothing to import.
std::vector<std::string> directoriesToRebaseline(const std::vector<std::string>& listed,
                                                 const std::map<std::string, int64_t>& additionsPerDirectory,
                                                 int64_t additionCount, int64_t handled)
{
    if (handled >= additionCount)
        return listed;
    std::vector<std::string> kept;
    int64_t runningSum = 0;
    for (const std::string& directory : listed) {
        const auto found = additionsPerDirectory.find(directory);
        const int64_t own = found == additionsPerDirectory.end() ? 0 : found->second;
        runningSum += own;
        if (own == 0 || runningSum <= handled)
            kept.push_back(directory);
    }
    return kept;
}

// An empty result covers two cases: the path belongs to no separate volume, or its volume is
// mounted.
std::optional<std::string> unmountedVolumeOf(const std::string& directory, const std::set<std::string>& mountPoints)
{
    const std::optional<std::string> volume = platform::volumeRootForPath(directory);
    if (!volume || mountPoints.contains(*volume))
        return std::nullopt;
    return volume;
}

// Takes the folders from the counts the sweep already holds. If there are none, syncFolderChanges
// returns quietly, while the menu command tells the user.
QCoro::Task<void> syncAllPendingFolderChanges(QPointer<FolderSyncService> service, FolderSyncApplyServices services)
{
    if (!service)
        co_return;
    std::vector<std::string> directories;
    for (const auto& entry : service->sweep().changedDirCounts())
        directories.push_back(entry.first);
    auto syncing = syncFolderChanges(service, std::move(directories), true, std::move(services));
    co_await std::move(syncing);
}

QCoro::Task<void> syncChangedFoldersFromMenu(QPointer<FolderSyncService> service, FolderSyncApplyServices services)
{
    // Checked before the search, so a busy service does not start one. syncFolderChanges checks
    // again, because a scan or another sync may have begun while the search was suspended.
    if (!passesGates(service, services))
        co_return;
    auto finding = service->directoriesChangedNow();
    std::vector<std::string> directories = co_await std::move(finding);
    if (!service)
        co_return;
    if (directories.empty()) {
        services.showNothingToSync ? services.showNothingToSync() : showNothingToSyncAlert();
        co_return;
    }
    auto syncing = syncFolderChanges(service, std::move(directories), true, std::move(services));
    co_await std::move(syncing);
}

// Nothing in the catalogue changes before the confirmation. After it come removals, the import,
// thumbnails and last the recording of finished folders, which depends on how far the import got.
QCoro::Task<void> syncFolderChanges(QPointer<FolderSyncService> service, std::vector<std::string> directories,
                                    bool syncAll, FolderSyncApplyServices services)
{
    if (directories.empty() || !passesGates(service, services))
        co_return;
    const QPointer<EditorSaveDestinationCoordinator> saves = services.editorSaves;
    std::optional<EditorSaveDestinationCoordinator::DeferredWriterAdmission> admission;
    if (saves && saves->hasCatalogueMutationInProgress()) {
        auto waiting = saves->acquireDeferredWriterAdmission();
        admission = co_await std::move(waiting);
        if (!admission)
            co_return;  // the writers stayed busy, or the coordinator is gone
        // Another run may have started meanwhile: it holds the mark now. The admission goes back
        // before the alert, which would otherwise keep every other writer waiting on the user.
        if (const Gate gate = gateFor(service, services); gate != Gate::open) {
            if (saves)
                saves->releaseDeferredWriterAdmission(*admission);
            if (gate == Gate::blocked)
                showBlocked(services);
            co_return;
        }
    }
    // There is no suspension between the last gate check and this line, so no other run on this
    // thread can start in between.
    service->setSyncRunning(true);
    RunningMark mark{service};
    // The admission only waited for idle writers: from here on the running mark keeps them out.
    if (admission && saves)
        saves->releaseDeferredWriterAdmission(*admission);

    // Read once, so the whole run judges its folders by the same set of mounts.
    const std::set<std::string> mountPoints = services.mountPoints ? services.mountPoints() : currentMountPoints();
    const std::string worklist = scanWorklistsRootPath();
    std::vector<std::string> unavailable;
    std::vector<std::string> listed;
    std::vector<std::string> additions;
    // Runs parallel to additions: each element is the index in listed of the folder its file came
    // from. Three files from the first folder and two from the second give 0, 0, 0, 1, 1. The
    // import reports failures by path, and this leads back to the folder.
    std::vector<size_t> additionOwners;
    std::map<std::string, int64_t> additionsPerDirectory;
    std::map<std::string, std::set<std::string>> missingPerDirectory;
    const int64_t total = static_cast<int64_t>(directories.size());
    for (int64_t index = 0; index < total; ++index) {
        const std::string& directory = directories[static_cast<size_t>(index)];
        service->setSyncPreparation(
            SyncPreparation{.checked = index, .total = total, .currentStartedAt = QDateTime::currentDateTime()});
        // Photos on a volume that is not mounted could look deleted, and the run would then offer
        // to remove their records.
        if (unmountedVolumeOf(directory, mountPoints)) {
            unavailable.push_back(directory);
            continue;
        }
        auto diffing = service->diffDirectory(directory);
        const std::optional<FolderSyncDirectoryDiff> diff = co_await std::move(diffing);
        if (!service)
            co_return;
        // A folder that could not be compared stays out of listed, so it is not recorded as done
        // either.
        if (!diff) {
            unavailable.push_back(directory);
            continue;
        }
        listed.push_back(directory);
        // The filter runs on a pool thread. QtConcurrent::run copies its arguments, so the worker
        // does not touch the locals of this coroutine.
        auto partitioning = QtConcurrent::run(partitionSyncAdds, diff->adds, worklist);
        const std::vector<std::string> kept = co_await std::move(partitioning);
        if (!service)
            co_return;
        additions.insert(additions.end(), kept.begin(), kept.end());
        additionOwners.insert(additionOwners.end(), kept.size(), listed.size() - 1);
        // A folder whose additions were all filtered out gets no entry. directoriesToRebaseline
        // reads that as nothing left to import, so the folder can still be recorded.
        if (!kept.empty())
            additionsPerDirectory[directory] = static_cast<int64_t>(kept.size());
        if (!diff->removals.empty())
            missingPerDirectory[directory] = diff->removals;
    }
    service->setSyncPreparation(std::nullopt);
    std::vector<std::string> missingPaths;
    for (const auto& entry : missingPerDirectory)
        missingPaths.insert(missingPaths.end(), entry.second.begin(), entry.second.end());
    // Joining the lists by folder does not give path order: /a/z.jpg from /a would stand before
    // /a/b/c.jpg from /a/b.
    std::sort(missingPaths.begin(), missingPaths.end());

    const int64_t addCount = static_cast<int64_t>(additions.size());
    // A single removal is enough to ask; additions alone ask only above the limit.
    if (addCount >= kConfirmAddsFrom || !missingPaths.empty()) {
        const bool large = addCount >= kConfirmAddsFrom;
        const FolderSyncConfirmation confirmation{
            .syncAll = syncAll,
            .addCount = addCount,
            .addsByFolder = additionsPerDirectory,
            .largeAdd = large,
            .removals = missingPaths,
            .durationText = large ? cataloguingDuration(addCount, services.savedThroughput ? services.savedThroughput()
                                                                                           : std::nullopt)
                                  : QString(),
            .homeFolder = qEnvironmentVariable("HOME").toStdString()};
        const bool accepted = services.confirm ? services.confirm(confirmation) : confirmFolderSync(confirmation);
        if (!accepted || !service)
            co_return;  // nothing changes, not even the unavailable folders are reported
    }

    if (!missingPerDirectory.empty()) {
        std::vector<int64_t> removalIds;
        // The comparison yields paths but removal works by id, so the records of each folder are
        // looked up. This part does not use the service and runs to its end even if the service
        // goes away.
        for (const auto& [directory, missing] : missingPerDirectory) {
            auto asking = coreapi::imageRecordsInDirectory(directory, coreapi::MediaType::both);
            const std::vector<coreapi::ImageRecord> records = co_await std::move(asking);
            for (const coreapi::ImageRecord& record : records)
                if (missing.contains(record.filePath) && isSupportedExtension(lowerExtension(record.filePath)))
                    removalIds.push_back(record.id);
        }
        if (!removalIds.empty()) {
            auto removing = coreapi::removeImagesByIds(std::move(removalIds));
            co_await std::move(removing);
            if (services.forgetThumbnails)
                services.forgetThumbnails(missingPaths);
            if (services.catalogueDidChange)
                services.catalogueDidChange();
        }
    }

    std::set<std::string> metadataFailureDirectories;
    int64_t handled = 0;
    bool importDeferred = false;
    // Without an import callback handled stays 0, so folders with additions are not recorded
    // below.
    if (!additions.empty() && services.catalogueFiles) {
        auto cataloguing = services.catalogueFiles(additions);
        const ImportResult result = co_await std::move(cataloguing);
        if (!service)
            co_return;
        std::set<std::string> failedPaths;
        for (const ImportMetadataFailure& failure : result.metadataFailures)
            failedPaths.insert(failure.path);
        for (size_t index = 0; index < additions.size(); ++index)
            if (failedPaths.contains(additions[index]))
                metadataFailureDirectories.insert(listed[additionOwners[index]]);
        // Files that were looked at but not imported count as handled too. Ten additions with 7
        // processed, 2 online-only and 1 unreadable make 10, and then every listed folder is
        // recorded.
        handled = result.processed + static_cast<int64_t>(result.onlineOnlyPaths.size() + result.unreadablePaths.size()
                                                          + result.metadataFailures.size());
        if (services.presentImportReport)
            services.presentImportReport(result);
        importDeferred = result.admissionDeferred;
        if (result.imported != 0) {
            auto pairing = coreapi::mirrorRawJpegPairValues();
            co_await std::move(pairing);
        }
    }

    // Covers all compared folders, also those without additions or removals.
    if (services.refreshStaleThumbnails && !listed.empty()) {
        auto refreshing = services.refreshStaleThumbnails(listed);
        const int64_t built = co_await std::move(refreshing);
        if (built > 0 && services.catalogueDidChange)
            services.catalogueDidChange();
    }
    if (!service)
        co_return;
    // A deferred import records no folder at all, not even one that had nothing to import.
    if (importDeferred) {
        showUnavailable(services, unavailable);
        co_return;
    }
    std::vector<std::string> kept = directoriesToRebaseline(listed, additionsPerDirectory, addCount, handled);
    std::set<std::string> recorded(kept.begin(), kept.end());
    // Folders with metadata failures are recorded even if the running sum left them out; the set
    // absorbs those already in it.
    recorded.insert(metadataFailureDirectories.begin(), metadataFailureDirectories.end());
    auto recording = service->recordCataloguedDirectories(std::move(recorded));
    co_await std::move(recording);
    // Needs only the callbacks, so the service may be gone by now.
    showUnavailable(services, unavailable);
}

}  // namespace ovelmere
