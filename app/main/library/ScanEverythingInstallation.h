#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/queues/WriterActivity.h"

class QWidget;

namespace ovelmere {

namespace platform {
class Preferences;
}
class ApplePhotosImportCommands;
class CloudMaterializeTriggerRegistry;
class EditorSaveDestinationCoordinator;
class FileImportCommands;
class LightroomImportCommand;
class OperationLogRecorder;
class PhotosThumbnailBuilder;
class SavedScanFollowUpInstallation;
class ScanCatalogueBinding;
class WholeMachineCoordinatorSheetModel;
class WholeMachineDetailsWindow;
class WholeMachineDrivesCoordinator;
class FolderAccessGrant;
class ScanService;
class ThumbnailCatalogue;
class WholeMachineGeneralIngest;

struct ScanEverythingContext {
    platform::Preferences& preferences;
    OperationLogRecorder& operationLog;
    PhotosThumbnailBuilder& thumbnails;
    // Read for the thumbnail pass that follows a library import run.
    ThumbnailCatalogue& catalogue;
    std::function<WriterActivity()> writerActivity{};
    // A backup or restore, or another writer, keeps a run from writing now.
    std::function<bool()> otherWritersBlocked{};
    // A backup or restore runs now.
    std::function<bool()> backupOrRestoreRunning{};
    // Made after the coordinator: each is asked once a run needs it.
    std::function<ScanCatalogueBinding*()> savedScanBinding{};
    std::function<SavedScanFollowUpInstallation*()> savedScan{};
    std::function<LightroomImportCommand*()> lightroom{};
    std::function<ApplePhotosImportCommands*()> applePhotos{};
    std::function<FileImportCommands*()> imports{};
    std::function<FolderAccessGrant*()> folderAccess{};
    std::function<QWidget*()> mainWindow{};
    // Minimizes the main window for a run, the processing status showing as it goes.
    std::function<void(QWidget*)> minimizeMainWindow{};
    std::function<void()> refreshFileMenu{};
};

struct ScanEverythingParts {
    WholeMachineDrivesCoordinator* drives = nullptr;
    WholeMachineDetailsWindow* window = nullptr;  // top-level: the caller deletes it
    WholeMachineCoordinatorSheetModel* sheetModel = nullptr;
};

// Creates Scan Everything's coordinator over this computer's drives, its details window with the
// drives sheet over the main window, and the sheet's model; each change of the coordinator
// refreshes the window and the File menu.
ScanEverythingParts installScanEverything(ScanEverythingContext context, QObject* parent);

// Whether a Scan Everything run finds, imports libraries or ingests now; false without one.
bool wholeMachineJobRunning(const WholeMachineDrivesCoordinator* drives);

// The launch's step for a Scan Everything run the last quit cut off: its open runs are closed in
// the operation log, unless the hand-off of a restored library has closed them itself.
QCoro::Task<void> recoverWholeMachineRun(platform::Preferences* preferences, OperationLogRecorder* log,
                                         bool restoredLibraryHandedOff);

// Scan Everything's ingest catalogues through the application's scan service and gives way to
// editor saves: a group of found files waits for a deferred writer admission, hands it back at
// once and goes on; without an admission the run stops. Its downloads stop while the process's
// book of cloud requests holds one that has lapsed. Main thread.
void installScanEverythingIngest(WholeMachineGeneralIngest& ingest, ScanService& scan,
                                 QPointer<EditorSaveDestinationCoordinator> editorSaves,
                                 std::shared_ptr<CloudMaterializeTriggerRegistry> cloudRequests = {});

// The ingest's wait: true once no editor save or other catalogue writer holds the catalogue,
// false when no admission came before the coordinator's deadline, or soon after `stopped`
// answers true (looked at every 100 ms). True at once without a coordinator.
QCoro::Task<bool> waitForEditorSaves(QPointer<EditorSaveDestinationCoordinator> editorSaves,
                                     std::function<bool()> stopped = {});

// Drives the Scan Everything window was just granted: each not yet granted in this process is
// registered (as a folder, kept for the next launch when its grant was stored and it is not
// "/"), then the change is announced once, also when none was new. The roots come from the folder
// chooser or are drives' roots, so a path the file system cannot answer for counts as a folder.
void registerScanEverythingDriveGrants(FolderAccessGrant& access, const std::vector<std::string>& roots);

// A resumed saved scan's re-activation of the stored folder grants, with the launch's scope;
// done at once without folder access.
QCoro::Task<void> restoreScanEverythingGrants(QPointer<FolderAccessGrant> access);

}  // namespace ovelmere
