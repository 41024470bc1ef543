/*
 * Wires the application's hooks into the services that the drives coordinator runs on, and passes
 * a quit on to that coordinator. Most hooks are handed over unchanged; the catalogue binding is
 * converted to the core's type, and the window hook is wrapped in the dialogs. Those dialogs look
 * up their parent window when they are shown, not when the services are built.
 */
#include "app/wholemachine/coordinator/WholeMachineLiveServices.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/wholemachine/drives/WholeMachineDriveAccessPanel.h"

namespace ovelmere {

// Takes the hooks by value so that they can be moved out. The window hook is copied instead,
// because four lambdas each need their own.
WholeMachineDrivesCoordinator::Services wholeMachineLiveServices(WholeMachineAppHooks hooks)
{
    WholeMachineDrivesCoordinator::Services services;
    services.preferences = hooks.preferences;
    services.core = ScanWorklistCore::live();
    // An absent hook and a hook without a value both come out as no binding. Otherwise the
    // incarnation and file identity are carried over field by field.
    services.binding = [binding = hooks.catalogueBinding]() -> std::optional<coreapi::ScanWorklistBinding> {
        const auto value = binding ? binding() : std::nullopt;
        if (!value)
            return std::nullopt;
        return coreapi::ScanWorklistBinding{value->incarnation, value->fileIdentity};
    };
    services.savedScanBinding = std::move(hooks.savedScanBinding);
    services.writersBusyReason = std::move(hooks.writersBusyReason);
    services.operationLog = hooks.operationLog;
    // Without a window the box has no parent but still opens. exec() returns once the user closes
    // it, and events keep being handled meanwhile, so other code can run before this returns.
    services.showAlert = [window = hooks.window](const QString& message, const QString& informative) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Scan Everything"), message, QMessageBox::Ok,
                        window ? window() : nullptr);
        box.setInformativeText(informative);
        box.setAccessibleName(message);
        box.exec();
    };
    services.confirm = [window = hooks.window](const QString& message, const QString& informative,
                                               const QString& confirm) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Scan Everything"), message, QMessageBox::NoButton,
                        window ? window() : nullptr);
        box.setInformativeText(informative);
        box.setAccessibleName(message);
        // Cancel is the default button, so pressing Return declines. The result is true just for a
        // click on the confirming button; leaving the box with Escape counts as no.
        QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton* accept = box.addButton(confirm, QMessageBox::AcceptRole);
        box.setDefaultButton(cancel);
        box.exec();
        return box.clickedButton() == accept;
    };
    services.askForDriveAccess = [window = hooks.window](const std::vector<WholeMachineVolume>& drives) {
        return askForDriveAccess(window ? window() : nullptr, drives);
    };
    services.askForOneDriveAccess = [window = hooks.window](const WholeMachineVolume& drive,
                                                            const std::string& covering) {
        return askForOneDriveAccess(window ? window() : nullptr, drive, covering);
    };
    services.lightroomImports = std::move(hooks.lightroomImports);
    services.applePhotosImports = std::move(hooks.applePhotosImports);
    services.thumbnailFollowUp = std::move(hooks.thumbnailFollowUp);
    services.backupRestoreBlocksWriters = std::move(hooks.backupRestoreBlocksWriters);
    services.drivesGranted = std::move(hooks.drivesGranted);
    services.restoreFolderGrants = std::move(hooks.restoreFolderGrants);
    // Comes straight from the core, not from a hook.
    services.checkpointCatalogue = [] { return coreapi::checkpointCatalogue(); };
    services.backupOrRestoreRunning = std::move(hooks.backupOrRestoreRunning);
    services.followUp = std::move(hooks.followUp);
    services.launchHeldByUnfinishedSave = std::move(hooks.launchHeldByUnfinishedSave);
    services.fileImportTakesTurn = std::move(hooks.fileImportTakesTurn);
    services.fileImportStatus = std::move(hooks.fileImportStatus);
    // Services not set above, such as listVolumes and walkContext, keep the defaults of the
    // Services struct.
    return services;
}

// The pointer is taken by value, so the coroutine keeps its own copy. With no coordinator there is
// no run to settle, and the quit may go on; otherwise the coordinator's answer is returned as it
// is.
QCoro::Task<bool> prepareDrivesForQuit(QPointer<WholeMachineDrivesCoordinator> coordinator)
{
    if (!coordinator)
        co_return true;
    co_return co_await coordinator->prepareForQuit();
}

}  // namespace ovelmere
