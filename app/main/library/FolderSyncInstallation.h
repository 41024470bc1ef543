#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "app/fileimport/pass/ImportWriterAdmission.h"
#include "app/folders/sync/FolderSyncApplyRun.h"
#include "app/gallery/panes/FolderSyncRollupProbe.h"
#include "app/operationlog/strip/SyncPendingStatus.h"
#include "app/scan/reading/ScanFolderNotes.h"

class QWidget;

namespace ovelmere {

namespace platform {
class Preferences;
}
class EditorSaveDestinationCoordinator;
class FolderSyncService;
class FolderSyncWatchMapCache;
class OperationLogRecorder;
class ScanService;

// Records the folders a job of the application finished through the sweep, which accepts their
// new times or diffs a folder that shows changes the job did not make.
std::function<QCoro::Task<void>(std::set<std::string>, std::map<std::string, ScannedEmptyFolder>)>
recordThroughFolderSync(FolderSyncService* service);

// Folder Sync in the window: the status item that shows the folders waiting (with Sync All) and
// the progress of a sync being prepared, the user's watch choices, and what a sync asks of the
// other services. The File menu's Sync Changed Folders calls syncChangedFolders(). Main thread.
class FolderSyncInstallation : public QObject {
    Q_OBJECT
public:
    struct Needs {
        FolderSyncService* service = nullptr;
        ScanService* scan = nullptr;
        OperationLogRecorder* operationLog = nullptr;
        platform::Preferences* preferences = nullptr;
        std::function<bool()> backingUpOrRestoring{};
        // Another long pass runs (a library import, a whole-machine scan, a thumbnail build,
        // culling, a face index build, a backup or restore): the sweep compares nothing meanwhile.
        std::function<bool()> otherPassRunning{};
        // The coordinator whose deferred-writer admission a sync waits for behind an editor save;
        // asked at each sync, since it is made after this installation.
        std::function<EditorSaveDestinationCoordinator*()> editorSaves{};
        // A File Import job slot is held by no running job: the cataloguing of new files waits.
        std::function<bool()> fileImportReservationHeldElsewhere{};
        // What the cataloguing of new files waits for while another writer mutates the catalogue.
        ImportWriterAdmission writerAdmission{};
        std::function<QWidget*()> window{};
        std::function<void()> catalogueDidChange{};
    };
    FolderSyncInstallation(Needs needs, double textScale, QObject* parent = nullptr);
    ~FolderSyncInstallation() override;

    SyncPendingStatus* statusLine() const { return m_status; }
    // Whether the sweep has changed folders waiting, for the gallery's job-strip row.
    FolderSyncRollupProbe& rollupProbe() { return m_rollup; }
    void syncAll();
    // The menu command: looks for changed folders now, then syncs them.
    void syncChangedFolders();
    // The sources sidebar's Sync of chosen folders.
    QCoro::Task<void> syncFolders(std::vector<std::string> directories);
    FolderSyncApplyServices applyServices() const;
    // The launch's step: the sweep leaves out the files the scan remembers as unreadable.
    void installUnreadableExclusion();

private:
    void refreshStatus();

    Needs m_needs;
    QPointer<FolderSyncService> m_service;  // may go first at shutdown
    std::unique_ptr<FolderSyncWatchMapCache> m_watchChoices;
    QPointer<SyncPendingStatus> m_status;
    FolderSyncRollupProbe m_rollup;
};

// The sources sidebar's Sync of chosen folders, through `sync` while it exists.
QCoro::Task<void> syncThroughInstallation(QPointer<FolderSyncInstallation> sync, std::vector<std::string> directories);

}  // namespace ovelmere
