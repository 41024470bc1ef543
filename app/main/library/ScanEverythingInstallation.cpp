/*
 * Builds the Scan Everything feature on top of services the application already has.
 * installScanEverything makes the coordinator, its window and the sheet, and gives the coordinator
 * callbacks that look up their services when called, since several of those are made later.
 * installScanEverythingIngest fills in what the ingest of found files needs, with
 * waitForEditorSaves as its pause for the editor. New drive grants and stored ones reach the
 * folder access through two functions that the coordinator's callbacks call.
 */
#include "app/main/library/ScanEverythingInstallation.h"

#include <filesystem>
#include <string>

#include <QThreadPool>

#include "app/applephotos/ApplePhotosImportCommands.h"
#include "app/cloud/CloudMaterializeEngine.h"
#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/infrastructure/queues/WriterBusyRules.h"
#include "app/launch/LaunchSequence.h"
#include "app/lightroom/LightroomImportCommand.h"
#include "app/main/passes/OwedThumbnailReport.h"
#include "app/main/passes/SavedScanFollowUpInstallation.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/wholemachine/coordinator/WholeMachineCoordinatorSheetModel.h"
#include "app/wholemachine/coordinator/WholeMachineDetailsWindow.h"
#include "app/wholemachine/coordinator/WholeMachineLiveServices.h"
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"
#include "app/wholemachine/libraries/WholeMachineJobMarker.h"
#include "app/wholemachine/sheet/WholeMachineDrivesSheet.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

// Both parameters are taken by value, as the coroutine can suspend and outlast the caller's
// variables. The QPointer turns null if the coordinator is destroyed during the wait, so it is
// tested again before the release.
QCoro::Task<bool> waitForEditorSaves(QPointer<EditorSaveDestinationCoordinator> editorSaves,
                                     std::function<bool()> stopped)
{
    if (!editorSaves)
        co_return true;
    // Asked while Scan Everything runs, which the writers' busy check counts: only the
    // coordinator's own holders keep it waiting. A stop ends the wait with no admission.
    auto waiting = editorSaves->acquireDeferredWriterAdmission(
        std::nullopt, [] { return true; }, EditorSaveDestinationCoordinator::kDeferredAdmissionLimit, std::move(stopped));
    const std::optional<EditorSaveDestinationCoordinator::DeferredWriterAdmission> admission = co_await std::move(waiting);
    if (!admission)
        co_return false;
    // The group only waits for the save; it does not hold the writer lane.
    if (editorSaves)
        editorSaves->releaseDeferredWriterAdmission(*admission);
    co_return true;
}

void registerScanEverythingDriveGrants(FolderAccessGrant& access, const std::vector<std::string>& roots)
{
    // Read once for all roots. With no dictionary, isStored comes out false for each of them.
    const std::optional<BookmarkDictionary> stored = access.stores().storedBookmarks();
    std::vector<std::string> registered;
    for (const std::string& root : roots) {
        std::string path = root;
        // "/Volumes/Card/" becomes "/Volumes/Card", while "/" is one character long and stays;
        // without the size test it would become an empty path.
        if (path.size() >= 2 && path.back() == '/')
            path.pop_back();
        // Compared in normalized form, although the path registered below is only trimmed. The
        // active paths are read again for each root, after the earlier ones were registered.
        if (access.registry().activeGrantPaths().contains(normalizedGrantPath(path)))
            continue;
        // Every root came from the folder chooser or is a drive's root: one the file system cannot
        // answer for is still a folder.
        std::error_code error;
        const bool isDirectory = std::filesystem::is_directory(path, error);
        const bool isFolder = error ? true : isDirectory;
        const bool isStored = stored && path != "/" &&
                              (stored->contains(path) || stored->contains(normalizedGrantPath(path)));
        access.registry().registerActiveGrant(path, isFolder, isStored);
        registered.push_back(path);
    }
    // Listeners, the sources sidebar among them, get the trimmed paths registered by this call;
    // roots that already had a grant are left out.
    emit access.folderAccessDidChange(registered);
}

QCoro::Task<void> restoreScanEverythingGrants(QPointer<FolderAccessGrant> access)
{
    if (!access)
        co_return;
    // What was re-activated is read from the grants themselves, not from the summary.
    auto restoring = access->restoreStoredGrants(ReactivationScope::launch());
    co_await std::move(restoring);
}

// The scan service is kept as a plain pointer and must outlive the ingest's use of it. The
// coordinator is tracked by QPointer, and each closure that needs the cloud requests shares their
// ownership.
void installScanEverythingIngest(WholeMachineGeneralIngest& ingest, ScanService& scan,
                                 QPointer<EditorSaveDestinationCoordinator> editorSaves,
                                 std::shared_ptr<CloudMaterializeTriggerRegistry> cloudRequests)
{
    WholeMachineIngestServices& services = ingest.services();
    services.scanService = &scan;
    services.catalogueMutationInProgress = [editorSaves] {
        return editorSaves && editorSaves->hasCatalogueMutationInProgress();
    };
    services.waitForWriterAdmission = [editorSaves](std::function<bool()> stopped) {
        return waitForEditorSaves(editorSaves, std::move(stopped));
    };
    services.cloudProviderStalled = [cloudRequests] { return cloudRequests && cloudRequests->hasLapsedEntry(); };
    // Without a registry downloadCloudFile keeps the value it had, and the stalled check above
    // answers false.
    if (cloudRequests)
        services.downloadCloudFile = [cloudRequests](std::string path, double maxWaitSeconds,
                                                     std::function<bool()> cancelled) {
            return materializeCloudPlaceholder(*cloudRequests, std::move(path), maxWaitSeconds, std::move(cancelled));
        };
    services.thumbnails = savedScanThumbnailServices();
}

// The context is a local copy that ends with this call, while the callbacks live on. They
// therefore capture copies of its functions or the addresses of the objects its references name,
// and those objects must outlive the coordinator. The order matters: the coordinator comes first,
// then the window and the model that take it by reference, then the sheet built on the model.
ScanEverythingParts installScanEverything(ScanEverythingContext context, QObject* parent)
{
    // The window is made after the coordinator, which asks for it only once a run shows a panel.
    auto window = std::make_shared<WholeMachineDetailsWindow*>(nullptr);
    const auto imports = context.imports;
    const auto binding = context.savedScanBinding;
    PhotosThumbnailBuilder* thumbnails = &context.thumbnails;
    ThumbnailCatalogue* catalogue = &context.catalogue;
    ScanEverythingParts parts;
    parts.drives = new WholeMachineDrivesCoordinator(
        wholeMachineLiveServices(
            {.preferences = &context.preferences,
             .catalogueBinding = [binding]() -> std::optional<ScanCatalogueBindingValue> {
                 ScanCatalogueBinding* current = binding();
                 return current ? current->baseline() : std::nullopt;
             },
             .savedScanBinding = binding,
             .writersBusyReason = [activity = context.writerActivity] { return scanEverythingBusyReason(activity()); },
             .window = [window]() -> QWidget* { return *window; },
             .operationLog = &context.operationLog,
             .lightroomImports = [lightroom = context.lightroom]() -> LightroomImportCoordinator* {
                 LightroomImportCommand* command = lightroom();
                 return command ? &command->coordinator() : nullptr;
             },
             .applePhotosImports = [applePhotos = context.applePhotos]() -> ApplePhotosImportCoordinator* {
                 ApplePhotosImportCommands* commands = applePhotos();
                 return commands ? &commands->coordinator() : nullptr;
             },
             .thumbnailFollowUp =
                 {.loadWholeLibraryRecords = [catalogue] { return loadLibraryRecords(catalogue); },
                  .startWholeCatalogueThumbnailPass =
                      [thumbnails](std::vector<coreapi::ImageRecord> records, std::optional<std::string> identity) {
                          // The same arguments as the sidebar's pass after a folder grant, except
                          // for the identity, which that one leaves empty. The records are moved
                          // to spare a copy of the whole list.
                          thumbnails->start(std::move(records), true, true, {}, false, std::move(identity), 200,
                                            PhotosThumbnailBuilder::kWriterAdmissionWait);
                      },
                  .reportOwedThumbnailPass =
                      [thumbnails, preferences = &context.preferences](const std::string& route,
                                                                       const std::string& detail) {
                          reportOwedThumbnailPass(*thumbnails, *preferences, route, detail);
                      }},
             .backupRestoreBlocksWriters = context.otherWritersBlocked,
             .followUp = [savedScan = context.savedScan]() -> ScanFollowUpServices* {
                 SavedScanFollowUpInstallation* installation = savedScan();
                 return installation ? installation->services() : nullptr;
             },
             .launchHeldByUnfinishedSave = [] { return editorSaveRecoveryBlocksMaintenance; },
             .fileImportTakesTurn = [imports] {
                 // imports() must already give a command object when this runs, since only its
                 // jobs() is tested for null. The two status callbacks below rely on the same.
                 if (UnfinishedJobs* jobs = imports()->jobs())
                     jobs->scheduleResume();
             },
             .fileImportStatus = {.shownMessage = [imports]() -> std::optional<std::string> {
                                      UnfinishedJobs* jobs = imports()->jobs();
                                      return jobs ? jobs->status().shownMessage() : std::nullopt;
                                  },
                                  .setTransientNotice = [imports](std::optional<std::string> notice, bool answersClick) {
                                      if (UnfinishedJobs* jobs = imports()->jobs())
                                          jobs->status().setTransientNotice(std::move(notice), answersClick);
                                  }},
             .drivesGranted = [access = context.folderAccess](const std::vector<std::string>& roots) {
                 if (FolderAccessGrant* grants = access())
                     registerScanEverythingDriveGrants(*grants, roots);
             },
             .restoreFolderGrants = [access = context.folderAccess] { return restoreScanEverythingGrants(access()); },
             .backupOrRestoreRunning = context.backupOrRestoreRunning}),
        *QThreadPool::globalInstance(), parent);
    // The window needs the coordinator, and the coordinator's window callback needs the window.
    // The shared holder breaks that circle: the callback reads null until the next statement fills
    // it.
    parts.window = new WholeMachineDetailsWindow(*parts.drives);
    *window = parts.window;
    parts.sheetModel = new WholeMachineCoordinatorSheetModel(*parts.drives, context.preferences, parent);
    parts.window->setSheet(new WholeMachineDrivesSheet(*parts.sheetModel, context.mainWindow, context.minimizeMainWindow));
    // The context object is parent, so the connection ends with the coordinator or with parent,
    // not with the window. The window is held by plain pointer and has to be alive whenever
    // changed is emitted.
    QObject::connect(parts.drives, &WholeMachineDrivesCoordinator::changed, parent,
                     [shown = parts.window, refresh = context.refreshFileMenu] {
                         shown->sync();
                         refresh();
                     });
    return parts;
}

bool wholeMachineJobRunning(const WholeMachineDrivesCoordinator* drives)
{
    // A missing coordinator is read as idle and so gives false, as does each phase other than the
    // three tested below.
    const DrivesPhase phase = drives ? drives->phase() : DrivesPhase::idle;
    return phase == DrivesPhase::discovering || phase == DrivesPhase::importingLibraries ||
           phase == DrivesPhase::ingesting;
}

QCoro::Task<void> recoverWholeMachineRun(platform::Preferences* preferences, OperationLogRecorder* log,
                                         bool restoredLibraryHandedOff)
{
    // Both pointers are dereferenced here, so they must be valid unless the hand-off flag is set;
    // with the flag set neither is touched.
    if (!restoredLibraryHandedOff)
        co_await WholeMachineJobMarker::recoverInterruptedRun(*preferences, *log);
}

}  // namespace ovelmere
