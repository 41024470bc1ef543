#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/backup/AppDataResetService.h"
#include "app/backup/BackupRestoreService.h"
#include "app/infrastructure/queues/WriterActivity.h"

class QMenu;
class QWidget;

namespace ovelmere {

class NewJobAdmission;
class OperationLogRecorder;
class QuitGuard;
class ScanCatalogueBinding;
struct LaunchServices;

// Backup, restore and reset as the application uses them: builds the services from the
// application's own services, adds their menu commands and fills the launch's restore steps.
class BackupApplication : public QObject {
    Q_OBJECT
public:
    struct Wiring {
        std::function<QWidget*()> window{};
        QuitGuard* quitGuard = nullptr;
        ScanCatalogueBinding* binding = nullptr;
        NewJobAdmission* admission = nullptr;
        OperationLogRecorder* operationLog = nullptr;
        std::function<WriterActivity()> writerActivity{};
        std::function<void()> catalogueDidChange{};
        std::function<QCoro::Task<LibraryRecordsReading>()> loadWholeLibraryRecords{};
        std::function<void(std::string route, std::string detail)> reportOwedThumbnails{};
        std::function<void(const std::vector<std::string>& photos)> promptForMissingAccess{};
        std::function<void(std::vector<coreapi::ImageRecord> records, std::function<void()> completion)>
            startThumbnailBuild{};
        std::function<void()> startStackSplit{};
        std::function<QCoro::Task<bool>()> drainStaleVectorMarks{};
        std::function<void()> startSearchIndex{};
        std::function<bool()> searchIndexPausedByUser{};
        RestoredBookmarkMerge mergeRestoredBookmarks{};
        std::function<QCoro::Task<void>()> restoreFolderGrants{};
        std::function<bool()> clearImportInterruptionNotice{};
        std::function<void()> endApplication{};  // after the interrupted-restore alert
    };

    BackupApplication(platform::Preferences& preferences, Wiring wiring, QObject* parent = nullptr);

    BackupRestoreService& service() const { return *m_service; }
    AppDataResetService& reset() const { return *m_reset; }

    // "Back Up Catalog…", "Back Up Catalog and Thumbnails…", "Stop Backup", "Restore from
    // Backup…" and "Set-Aside Copies…".
    void addMenuCommands(QMenu& menu);
    // From the event loop, after the menu's activation has returned; a busy writer is told
    // before the confirmation is asked.
    void resetAllData();
    // The restore-swap check, its alerts, the preferences replay and the settings handoff.
    void installLaunchSteps(LaunchServices& services);
    // A full restore or a reset waits for the quit: the quit goes ahead without confirmations.
    bool awaitsQuit() const { return m_service->restoreAwaitsQuit() || m_reset->isTerminatingForReset(); }

private:
    QCoro::Task<void> chooseBackupToRestore();
    void showSetAsideCopies();

    Wiring m_wiring;
    BackupRestoreService* m_service = nullptr;
    AppDataResetService* m_reset = nullptr;
    RestoreSwapLaunchState m_launchState{};
};

}  // namespace ovelmere
