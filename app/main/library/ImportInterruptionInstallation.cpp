/*
 * Keeps the one notice of an interrupted library import and connects it to the importers. At
 * launch settle() hands the notice to the recovery of the listed runs; afterwards the status item
 * shows it and its button leads to importAgain(). watchImporters() subscribes to both
 * coordinators, so that a run which gets busy clears the notice of its kind. Importers, window and
 * folder access are reached through callbacks that may be empty or return null.
 */
#include "app/main/library/ImportInterruptionInstallation.h"

#include "app/applephotos/ApplePhotosImportCommands.h"
#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/infrastructure/notices/LibraryImportPanels.h"
#include "app/launch/InterruptedRunRecovery.h"
#include "app/lightroom/LightroomImportCommand.h"
#include "app/operationlog/strip/ImportInterruptionStatus.h"

namespace ovelmere {

// The notice is built from m_parts, which therefore has to be declared before it; the preferences
// must not be null.
ImportInterruptionInstallation::ImportInterruptionInstallation(Parts parts, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts))
    , m_notice(*m_parts.preferences)
{
}

QCoro::Task<void> ImportInterruptionInstallation::settle(std::vector<coreapi::OperationLogRun> runs)
{
    // The notice is lent to the recovery for the whole wait, so this object must stay alive until
    // the task ends.
    co_await recoverInterruptedImports(std::move(runs), processStartTime(), *m_parts.recorder, m_notice);
}

QWidget* ImportInterruptionInstallation::makeStatus(double textScale, QWidget* parent)
{
    return new ImportInterruptionStatus(textScale, m_notice, false, [this] { importAgain(); }, parent);
}

void ImportInterruptionInstallation::watchImporters()
{
    // An importer that does not exist yet is passed over and not tried again, and a second call
    // would connect twice.
    if (ApplePhotosImportCommands* apple = m_parts.applePhotos ? m_parts.applePhotos() : nullptr) {
        ApplePhotosImportCoordinator* coordinator = &apple->coordinator();
        connect(coordinator, &ApplePhotosImportCoordinator::changed, this, [this, coordinator] {
            // The signal also comes for changes that start nothing, so the phase decides.
            if (isBusy(coordinator->phase()))
                m_notice.clearForStartedImport("apple_import");
        });
    }
    if (LightroomImportCommand* lightroom = m_parts.lightroom ? m_parts.lightroom() : nullptr) {
        LightroomImportCoordinator* coordinator = &lightroom->coordinator();
        connect(coordinator, &LightroomImportCoordinator::changed, this, [this, coordinator] {
            if (coordinator->phase().isRunning())
                m_notice.clearForStartedImport("lr_import");
        });
    }
}

void ImportInterruptionInstallation::importAgain()
{
    QWidget* window = m_parts.window ? m_parts.window() : nullptr;
    ImportInterruptionNotice::ImportAgainActions actions;
    actions.activatedRoots = [this] {
        // Looked up when the action runs; without an access object the set of roots is empty.
        FolderAccessGrant* access = m_parts.folderAccess ? m_parts.folderAccess() : nullptr;
        return access ? access->activatedRoots() : std::set<std::string>{};
    };
    actions.chooseApplePhotosLibrary = [window] { return chooseApplePhotosLibrary(window); };
    actions.chooseLightroomCatalog = [window] { return chooseLightroomCatalog(window); };
    actions.startApplePhotosImport = [this](std::filesystem::path library) {
        if (ApplePhotosImportCommands* apple = m_parts.applePhotos ? m_parts.applePhotos() : nullptr)
            apple->importLibrary(library);
    };
    actions.startLightroomImport = [this](std::filesystem::path catalog) {
        if (LightroomImportCommand* lightroom = m_parts.lightroom ? m_parts.lightroom() : nullptr)
            lightroom->coordinator().startImport({.catalog = catalog});
    };
    m_notice.importAgain(actions);
}

bool ImportInterruptionInstallation::clearNotice()
{
    // The held value is emptied first because savePending() takes no argument and stores what the
    // notice holds.
    m_notice.setPending(std::nullopt);
    m_notice.savePending();
    return !m_notice.pending().has_value();
}

}  // namespace ovelmere
