/*
 * Joins the folder sweep to its status item and to the services a sync run works through. The
 * constructor hooks watch choices and a busy check into the sweep service and sends four change
 * signals to one refresh, which copies the service's state to the status item and the rollup
 * probe. The three ways to start a sync each build a fresh bundle of callbacks and hand it to a
 * free function that does the work. The destructor takes the hooks out again, because the service
 * may live longer than this object.
 */
#include "app/main/library/FolderSyncInstallation.h"

#include <QWidget>

#include "app/fileimport/pass/FileListIngest.h"
#include "app/fileimport/pass/ImportSummaryReport.h"
#include "app/folders/sync/FolderSyncService.h"
#include "app/folders/sync/FolderSyncThumbnailRefresh.h"
#include "app/folders/sync/FolderSyncWatchChoices.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/commands/GalleryRotation.h"
#include "app/operationlog/strip/SyncPendingStatus.h"
#include "app/scan/reading/UnreadableFileMemory.h"
#include "app/scan/service/ScanService.h"

namespace ovelmere {
namespace {

// The folders a cataloguing finished are recorded by the sweep, never beside it.
QCoro::Task<void> recordThroughSweep(QPointer<FolderSyncService> service, std::set<std::string> folders,
                                     std::map<std::string, ScannedEmptyFolder> empty)
{
    // The service is tested when the coroutine runs, since it may have been destroyed after the
    // callback was made; the folders then go unrecorded. The parameters are taken by value so that
    // they live in the coroutine frame across the wait.
    if (service)
        co_await service->recordCataloguedDirectories(std::move(folders), std::move(empty));
}

QCoro::Task<void> markRefreshedVectorsStale(std::vector<int64_t> imageIds, bool afterWrite)
{
    // Called on both sides of a thumbnail write: false marks the vectors before it, true after it.
    co_await search::recordSearchVectorStaleness(std::move(imageIds), "Folder Sync thumbnail refresh",
                                         afterWrite ? search::StaleMarkMoment::afterThumbnailWrite
                                                    : search::StaleMarkMoment::beforeThumbnailWrite);
}

}  // namespace

std::function<QCoro::Task<void>(std::set<std::string>, std::map<std::string, ScannedEmptyFolder>)>
recordThroughFolderSync(FolderSyncService* service)
{
    // The guarded pointer lets a caller keep this callback longer than the service exists; a null
    // service gives a callback that records nothing.
    return [service = QPointer(service)](std::set<std::string> folders, std::map<std::string, ScannedEmptyFolder> empty) {
        return recordThroughSweep(service, std::move(folders), std::move(empty));
    };
}

// The initializers read m_needs, not the parameter, which has been moved from by then; this relies
// on m_needs being declared first. The preferences are dereferenced here, so they must not be
// null.
FolderSyncInstallation::FolderSyncInstallation(Needs needs, double textScale, QObject* parent)
    : QObject(parent), m_needs(std::move(needs)), m_service(m_needs.service),
      m_watchChoices(std::make_unique<FolderSyncWatchMapCache>(*m_needs.preferences))
{
    m_status = new SyncPendingStatus(textScale, [this] { syncAll(); });
    FolderSyncService* service = m_needs.service;
    service->setWatchChoices(m_watchChoices.get());
    // Copies of the scan pointer and the callback are captured, not this object. An empty
    // otherPassRunning counts as no other pass, leaving the scan alone to decide.
    service->setBusyCheck([scan = m_needs.scan, otherPass = m_needs.otherPassRunning] {
        return scan->isScanning() || (otherPass && otherPass());
    });
    connect(service, &FolderSyncService::pendingCountChanged, this, &FolderSyncInstallation::refreshStatus);
    connect(service, &FolderSyncService::syncPreparationChanged, this, &FolderSyncInstallation::refreshStatus);
    connect(service, &FolderSyncService::syncRunningChanged, this, &FolderSyncInstallation::refreshStatus);
    connect(m_needs.scan, &ScanService::isScanningChanged, this, &FolderSyncInstallation::refreshStatus);
    // The signals report only later changes, so the first state is put up by hand.
    refreshStatus();
}

FolderSyncInstallation::~FolderSyncInstallation()
{
    // The service holds a plain pointer to the watch choices this object owns, so it must be
    // cleared before the members are destroyed, which happens after this body. A service that went
    // first has left m_service null.
    if (m_service) {
        m_service->setWatchChoices(nullptr);
        m_service->setBusyCheck({});
        m_service->setUnreadableExclusion({});
    }
}

void FolderSyncInstallation::installUnreadableExclusion()
{
    if (m_service)
        m_service->setUnreadableExclusion([](std::string directory) {
            return UnreadableFileMemory::rememberedUnreadablePaths(std::move(directory));
        });
}

QCoro::Task<void> FolderSyncInstallation::syncFolders(std::vector<std::string> directories)
{
    return syncFolderChanges(m_service, std::move(directories), false, applyServices());
}

void FolderSyncInstallation::refreshStatus()
{
    // The status item is a widget that can be deleted elsewhere; the guarded pointer is null from
    // then on.
    if (!m_status)
        return;
    FolderSyncSweepState state;
    // A folder with 3 added files and 1 removed becomes the entry {3, 1}.
    for (const auto& [directory, counts] : m_needs.service->sweep().changedDirCounts())
        state.changedDirCounts[directory] = {counts.adds, counts.removals};
    if (const std::optional<SyncPreparation>& preparation = m_needs.service->syncPreparation())
        state.syncPreparation = FolderSyncPreparation{.checked = preparation->checked,
                                                      .total = preparation->total,
                                                      .currentStartedAtMs = preparation->currentStartedAt.toMSecsSinceEpoch()};
    // A running scan counts as busy just as a running sync does, which is why isScanningChanged
    // also leads here.
    m_status->setState(state, m_needs.scan->isScanning() || m_needs.service->isSyncRunning());
    m_rollup.observe(state);
}

FolderSyncApplyServices FolderSyncInstallation::applyServices() const
{
    // The members are copied to locals so that no callback captures this: a sync still under way
    // can go on using its bundle after the installation is gone. The scan, log and preferences are
    // plain pointers, though, and have to outlive the run. The editor-save coordinator is looked
    // up while the bundle is built, the window only when a sheet is about to open.
    ScanService* scan = m_needs.scan;
    OperationLogRecorder* operationLog = m_needs.operationLog;
    QPointer<FolderSyncService> service(m_needs.service);
    platform::Preferences* preferences = m_needs.preferences;
    const std::function<QWidget*()> window = m_needs.window;
    return {
        .isScanning = [scan] { return scan->isScanning(); },
        .isBackingUpOrRestoring = m_needs.backingUpOrRestoring,
        .editorSaves = QPointer(m_needs.editorSaves ? m_needs.editorSaves() : nullptr),
        .catalogueFiles = [scan, operationLog, service, heldElsewhere = m_needs.fileImportReservationHeldElsewhere,
                           admission = m_needs.writerAdmission](std::vector<std::string> paths) {
            FileListIngestServices ingest{.operationLog = operationLog,
                                          .reservationHeldElsewhere = heldElsewhere,
                                          .writerAdmission = admission};
            // Folders whose new files were catalogued go back through the sweep, so that the
            // sync's own work is not taken for a fresh change.
            ingest.statDirectories = recordThroughFolderSync(service);
            return ingestFiles(*scan, std::move(paths), std::move(ingest));
        },
        .presentImportReport = [window](const ImportResult& result) {
            if (importReportIsWorthShowing(result))
                presentImportReport(result, window ? window() : nullptr);
        },
        .refreshStaleThumbnails = [preferences](std::vector<std::string> directories) {
            // Coverage is passed as a callback, to be read when the refresh asks for it and not
            // when the bundle is made.
            return refreshStaleThumbnails(
                std::move(directories), [preferences] { return stampCoverage(*preferences); },
                markRefreshedVectorsStale);
        },
        .forgetThumbnails = [](const std::vector<std::string>& paths) { forgetRemovedThumbnails(paths); },
        .catalogueDidChange = m_needs.catalogueDidChange,
        // The questions and notices are sheets of the main window.
        .confirm = [window](const FolderSyncConfirmation& confirmation) {
            return confirmFolderSync(confirmation, window ? window() : nullptr);
        },
        .showUnavailable = [window](const std::vector<std::string>& folders) {
            showFoldersUnavailableAlert(folders, window ? window() : nullptr);
        },
        .showBlocked = [window] { showSyncBlockedAlert(window ? window() : nullptr); },
        .showNothingToSync = [window] { showNothingToSyncAlert(window ? window() : nullptr); },
        .savedThroughput = [scan] { return scan->savedThroughputFilesPerSecond(); },
    };
}

void FolderSyncInstallation::syncAll()
{
    syncAllPendingFolderChanges(m_needs.service, applyServices());
}

void FolderSyncInstallation::syncChangedFolders()
{
    syncChangedFoldersFromMenu(m_needs.service, applyServices());
}

QCoro::Task<void> syncThroughInstallation(QPointer<FolderSyncInstallation> sync, std::vector<std::string> directories)
{
    // With the installation gone the task completes without syncing.
    if (sync)
        co_await sync->syncFolders(std::move(directories));
}

}  // namespace ovelmere
