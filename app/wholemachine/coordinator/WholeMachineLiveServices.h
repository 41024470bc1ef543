#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/scan/records/FileImportRecords.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

class QWidget;

namespace ovelmere {

// What the application gives "Scan Everything".
struct WholeMachineAppHooks {
    platform::Preferences* preferences = nullptr;
    std::function<std::optional<ScanCatalogueBindingValue>()> catalogueBinding{};
    // The saved-scan admission every run and resume holds.
    std::function<ScanCatalogueBinding*()> savedScanBinding{};
    std::function<std::optional<std::string>()> writersBusyReason{};
    std::function<QWidget*()> window{};
    OperationLogRecorder* operationLog = nullptr;
    std::function<LightroomImportCoordinator*()> lightroomImports{};
    std::function<ApplePhotosImportCoordinator*()> applePhotosImports{};
    WholeMachineThumbnailFollowUp thumbnailFollowUp{};
    std::function<bool()> backupRestoreBlocksWriters{};
    std::function<ScanFollowUpServices*()> followUp{};
    // Whether an unfinished photo save holds this start of the program.
    std::function<bool()> launchHeldByUnfinishedSave{};
    std::function<void()> fileImportTakesTurn{};
    FileImportStatusLine fileImportStatus{};
    // Drives whose grants were just recorded, for the application's folder access.
    std::function<void(const std::vector<std::string>& roots)> drivesGranted{};
    // Re-activates the application's stored folder grants (a resume awaits it).
    std::function<QCoro::Task<void>()> restoreFolderGrants{};
    // A backup or restore runs now (the quit then makes no checkpoint of its own).
    std::function<bool()> backupOrRestoreRunning{};
};

// The coordinator's services on this computer: the mount table, the catalogue's worklist,
// the application's alert and folder panel.
WholeMachineDrivesCoordinator::Services wholeMachineLiveServices(WholeMachineAppHooks hooks);

// At quit: settles the saved scan's run and saves the catalogue's checkpoint; true once it is
// safe to end, false when the checkpoint could not be saved.
QCoro::Task<bool> prepareDrivesForQuit(QPointer<WholeMachineDrivesCoordinator> coordinator);

}  // namespace ovelmere
