/*
 * Builds what the photo editor needs and connects it to the rest of the application. The
 * constructor fills one set of services with pointers to the stores, the journal and the claims,
 * then makes the guard that opens editor windows; the setters add what depends on scanning,
 * culling, folder access and the tabs. After a launch, recoverSaves replays interrupted saves and
 * its summary feeds scheduleRecoveredSaveAnalysis. Recovery uses the scan service, notices and
 * culling service as they stand when it is called, so the setters for them have to come first.
 * Messages from the stores end up as runs in the operation log.
 */
#include "app/main/photos/EditorInstallation.h"

#include "app/editor/window/FloatingImageViewerWindow.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

#include "app/browse/view/BrowseView.h"
#include "app/culling/IntelligentCullingService.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/save/EditorSaveCatalogueStep.h"
#include "app/editor/save/EditorSaveLaunchRecovery.h"
#include "app/editor/save/EditorSavePanel.h"
#include "app/editor/window/EditorOpenGuard.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/operationlog/logviewer/FileManagerReveal.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/service/ScanService.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "platform/files/AppFolders.h"

namespace ovelmere {

namespace {

// A failed lookup opens the photo that was asked for.
QCoro::Task<std::optional<coreapi::ImageRecord>> findPartner(std::string filePath)
{
    // The lookup is awaited inside the try block, so an exception thrown after a suspension is
    // caught as well as one thrown at the start.
    try {
        auto looking = coreapi::findDuplicateImages(filePath);
        co_return co_await looking;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// One run of kind "editor_store" holding the notice's events, finished with its title.
QCoro::Task<void> recordEditorStoreNotice(QPointer<OperationLogRecorder> recorder, EditorStoreNotice notice)
{
    // The recorder may be destroyed during any of the waits below, so the guarded pointer is
    // tested again before each further call on it.
    if (!recorder)
        co_return;
    std::vector<OperationLogEvent> events;
    // Each event of the notice becomes one warning. The number of events is also given when the
    // run is finished, so a notice with three events ends its run with 3.
    for (const EditorStoreNoticeEvent& event : operationLogEvents({notice}))
        events.push_back({OperationLogSeverity::warning, event.filePath, event.reasonCode, event.message, event.readsFileFacts});
    auto beginning = recorder->beginOperationLogRun(OperationLogRunKind::editorStore);
    const std::optional<int64_t> run = co_await std::move(beginning);
    if (!recorder)
        co_return;
    auto appending = recorder->appendOperationLogEvents(run, events);
    co_await std::move(appending);
    if (!recorder || !run)
        co_return;
    auto finishing = recorder->finishOperationLogRun(run, OperationLogOutcome::completed, int64_t(events.size()), 0, 0, 0,
                                                     notice.title().toStdString());
    co_await std::move(finishing);
}

// One run of kind "editor_store" noting an older sidecar left beside a saved photo.
QCoro::Task<void> recordStaleSidecarNotice(QPointer<OperationLogRecorder> recorder, std::string path, std::string text)
{
    if (!recorder)
        co_return;
    auto beginning = recorder->beginOperationLogRun(OperationLogRunKind::editorStore);
    const std::optional<int64_t> run = co_await std::move(beginning);
    // Without a run there is nothing to attach the warning to, so the notice ends here.
    if (!recorder || !run)
        co_return;
    std::vector<OperationLogEvent> events{{OperationLogSeverity::warning, path, "stale_sidecar_left_untouched", text, true}};
    auto appending = recorder->appendOperationLogEvents(run, std::move(events));
    co_await std::move(appending);
    if (!recorder)
        co_return;
    auto finishing = recorder->finishOperationLogRun(run, OperationLogOutcome::completed, 1, 0, 1, 0,
                                                     "An older recipe sidecar was left beside a saved photo");
    co_await std::move(finishing);
}

}  // namespace

// The services point at members of this object and at the caller's preferences and claims, so
// those have to stay alive while editors use them. The recipe and label stores share one notice
// queue, which leads to the operation log.
EditorInstallation::EditorInstallation(platform::Preferences& preferences, EditorSaveDestinationCoordinator& claims,
                                       OperationLogRecorder* operationLog, QObject* parent)
    : QObject(parent), m_recipes(platform::applicationDataFolder(), m_notices), m_labels(platform::applicationDataFolder(), m_notices),
      m_maskBakes(platform::applicationDataFolder() / "EditorMaskBakes"), m_journal(preferences), m_operationLog(operationLog)
{
    QPointer<OperationLogRecorder> recorder(operationLog);
    QPointer<EditorInstallation> self(this);
    // Stores enqueue on their workers; the record is made on the main thread.
    m_notices.setRecorder([recorder, self](const EditorStoreNotice& notice) {
        // The call is queued on the application object, whose thread is the main one, so a store's
        // worker does not wait for the log. The notice is copied into the closure because the
        // reference ends with the recorder call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [recorder, notice] { recordEditorStoreNotice(recorder, notice); }, Qt::QueuedConnection);
    });
    m_services.preferences = &preferences;
    m_services.recipes = &m_recipes;
    m_services.personLabels = &m_labels;
    m_services.maskBakes = &m_maskBakes;
    m_services.notices = &m_notices;
    m_services.claims = &claims;
    m_services.findPartner = findPartner;
    m_services.reveal = [](std::vector<std::string> paths) { revealInFileManager(std::move(paths)); };
    m_services.saveJournal = &m_journal;
    // The notices are read when the tags are written, so they may be set after this.
    m_services.catalogueDidChange = [this] {
        if (m_catalogueNotices.catalogueDidChange)
            m_catalogueNotices.catalogueDidChange();
    };
    platform::Preferences* prefs = &preferences;
    m_services.presentSavePanel = [prefs](QWidget* window, std::string source, int longEdge) {
        return presentEditorSavePanel(window, prefs, std::move(source), longEdge);
    };
    m_guard = new EditorOpenGuard(m_services, this);
    // Read when a save is prepared, so the guard may open windows after this.
    m_services.openEditorPaths = [guard = QPointer<EditorOpenGuard>(m_guard)] {
        std::vector<std::string> paths;
        if (guard)
            for (FloatingImageEditorWindowController* controller : guard->openControllers())
                paths.push_back(controller->model().editedPath());
        return paths;
    };
}

// Also keeps the scan service for recoverSaves, which replays catalogue steps through it, so this
// has to be called before recovery starts.
void EditorInstallation::setCatalogueStep(ScanService& scan)
{
    m_scan = &scan;
    // The notices are read when a save catalogues, so they may be set after this.
    m_services.catalogueSavedPhoto = [this, scan = QPointer(&scan)](std::string path,
                                                                    editing::AtomicExportFileWriter::FileContentProof proof,
                                                                    bool insertIfMissing) {
        return catalogueEditorSave(scan, m_catalogueNotices, std::move(path), proof, insertIfMissing);
    };
    m_services.thumbnailCacheDidChange = [this] {
        if (m_catalogueNotices.thumbnailCacheDidChange)
            m_catalogueNotices.thumbnailCacheDidChange();
    };
}

// The builder is captured as a plain pointer and has to outlive the callback; the tab is tested
// instead.
void EditorInstallation::followDownloadedOriginals(PhotosThumbnailBuilder* builder, PhotosView& photos)
{
    setOriginalDownloaded([builder, tab = QPointer(&photos)](const coreapi::ImageRecord& record) {
        // A build that is already running is left alone and no second one is started for this
        // photo. The tab is told in both cases.
        if (!builder->isBuilding())
            builder->start({record}, false, false);
        if (tab)
            tab->materializeDidComplete();
    });
}

void EditorInstallation::showSavesInTabs(PhotosView& photos, BrowseView& browse,
                                         decltype(EditorSaveCatalogueNotices::recordFolderTimes) recordFolderTimes,
                                         std::function<void()> sourcesDidChange)
{
    // The gallery is told first, then the browse tab, then whoever watches the sources. The
    // gallery is captured as a plain pointer and has to outlive these notices, while the browse
    // tab is tested at each call.
    setCatalogueNotices({.catalogueDidChange =
                             [photos = &photos, browse = QPointer(&browse), sourcesDidChange] {
                                 photos->catalogueDidChange();
                                 if (browse)
                                     browse->catalogueDidChange();
                                 if (sourcesDidChange)
                                     sourcesDidChange();
                             },
                         .thumbnailCacheDidChange =
                             [photos = &photos, browse = QPointer(&browse)] {
                                 photos->thumbnailCacheDidChange();
                                 if (browse)
                                     browse->thumbnailCacheDidChange();
                             },
                         .recordFolderTimes = std::move(recordFolderTimes)});
}

// Works in two steps, because the debt is marked before the photo's catalogue id is known. For a
// record R the service calls markPassPending with R and returns a function; calling that with 42
// later analyses photo 42 against the same debt.
void EditorInstallation::setPostSaveAnalysis(IntelligentCullingService& culling)
{
    m_culling = &culling;
    QPointer<IntelligentCullingService> service(&culling);
    m_services.owePostSaveAnalysis = [service](QUuid recordID) -> std::function<void(int64_t)> {
        // With the culling service gone an empty function is returned, so the caller has to test
        // it before calling it.
        if (!service)
            return {};
        const auto debt = service->markPassPending({recordID});
        return [service, debt](int64_t imageID) {
            // Tested again, since the service may have been destroyed between marking the debt and
            // the end of the save.
            if (service)
                service->analyzeSavedPhoto({imageID}, debt, IntelligentCullingService::kPageSize);
        };
    };
}

// Closes in the journal the part of each record that was waiting for its analysis. It belongs
// after the targeted pass over the recovered photos has completed, not when that pass is
// scheduled.
QCoro::Task<bool> EditorInstallation::recordTargetedAnalysisCompleted(std::vector<QUuid> recoveryRecordIDs)
{
    co_return co_await EditorSaveLaunchRecovery::completeAnalysisCloseout(&m_journal, std::move(recoveryRecordIDs));
}

// Only the address is stored, so the grants have to outlive the editor's use of them.
void EditorInstallation::setFolderAccess(FolderAccessGrant& grants)
{
    m_services.folderAccess.grants = &grants;
}

QCoro::Task<EditorSaveRecoverySummary> EditorInstallation::recoverSaves()
{
    // The scan service and the notices are copied into the closures here, so replacing them during
    // a recovery does not affect the one under way. Whether analysis is owed to culling is
    // likewise decided now: it is true only if a culling service was set and still exists.
    auto recovering = EditorSaveLaunchRecovery::recoverPendingCloseouts(
        {.journal = &m_journal,
         .recipes = &m_recipes,
         .personLabels = &m_labels,
         .replayCatalogue = [scan = m_scan, notices = m_catalogueNotices](
                                std::string path, editing::AtomicExportFileWriter::FileContentProof proof, bool insert,
                                std::vector<std::string> clearedPaths) {
             return replayEditorSaveCatalogue(scan, notices, std::move(path), proof, insert, std::move(clearedPaths));
         },
         .thumbnailCacheDidChange = m_catalogueNotices.thumbnailCacheDidChange,
         .recordStaleSidecarNotice = [recorder = m_operationLog](std::string path, std::string text) {
             // Logging is started and not awaited, so a slow log does not hold up the recovery.
             recordStaleSidecarNotice(recorder, std::move(path), std::move(text));
         },
         .analysisOwedToCulling = !m_culling.isNull()});
    // After this wait the code uses nothing but the result, which is copied field by field into
    // the type that callers see.
    const EditorSaveLaunchRecovery::Summary found = co_await std::move(recovering);
    std::vector<EditorSaveAnalysisTarget> targets;
    for (const auto& target : found.analysisTargets)
        targets.push_back({.recoveryRecordID = target.recoveryRecordID, .imageID = target.imageID});
    co_return EditorSaveRecoverySummary{.recoveredCount = found.recoveredCount,
                                        .preCommitRecordCount = found.preCommitRecordCount,
                                        .pendingCount = found.pendingCount,
                                        .stalledPendingCount = found.stalledPendingCount,
                                        .newlyStalledCount = found.newlyStalledCount,
                                        .analysisTargetsStalled = found.analysisTargetsStalled,
                                        .analysisTargets = targets,
                                        .blocksOrdinaryMaintenance = found.blocksOrdinaryMaintenance,
                                        .journalWasSetAside = found.journalWasSetAside};
}

void EditorInstallation::scheduleRecoveredSaveAnalysis(const EditorSaveRecoverySummary& summary)
{
    // With no targets nothing is marked pending, so an ordinary launch does not create a debt that
    // no pass would settle.
    if (!m_culling || summary.analysisTargets.empty())
        return;
    // One debt for the records, one targeted pass over their photos in id order. The debt never
    // clears "cullingPassPending": a record knows only what was owed when its save began, not
    // what the interrupted session owed after it, so the owed whole pass is left to run.
    std::vector<int64_t> imageIDs;
    std::vector<QUuid> recordIDs;
    for (const auto& target : summary.analysisTargets) {
        imageIDs.push_back(target.imageID);
        // One record can own several photos and one photo can appear under several records, so
        // both lists drop repeats. Targets (R1, 7), (R1, 3) and (R2, 7) give the records R1 and R2
        // and the photos 3 and 7.
        if (std::find(recordIDs.begin(), recordIDs.end(), target.recoveryRecordID) == recordIDs.end())
            recordIDs.push_back(target.recoveryRecordID);
    }
    // std::unique removes only neighbouring repeats, so the sort has to come before it.
    std::sort(imageIDs.begin(), imageIDs.end());
    imageIDs.erase(std::unique(imageIDs.begin(), imageIDs.end()), imageIDs.end());
    const auto debt = m_culling->markPassPending(std::move(recordIDs), false);
    m_culling->analyzeSavedPhoto(std::move(imageIDs), debt, IntelligentCullingService::kPageSize);
}

void EditorInstallation::scheduleMaskBakeMaintenance()
{
    m_maskBakes.sweepAtLaunch();
}

QCoro::Task<int64_t> EditorInstallation::stopTrackingStalledSaves()
{
    // The journal is changed on the blocking metadata queue, so the calling thread stays free, and
    // the number the journal answers is passed on. The journal is a member here, so this object
    // has to live until the task ends.
    EditorSaveRecoveryJournal* journal = &m_journal;
    // Named before co_await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
    const auto stop = [journal] { return journal->stopTrackingStalledRecords(); };
    co_return co_await runOnBlockingMetadataQueue(stop);
}

// The destructor's body runs before the members are destroyed, so a notice raised while the stores
// are torn down no longer starts a log run.
EditorInstallation::~EditorInstallation()
{
    m_notices.setRecorder({});
}

// The browse tab may outlive the guard; opening a photo then does nothing.
void EditorInstallation::installInBrowse(BrowseView& browse)
{
    QPointer<EditorOpenGuard> guard(m_guard);
    browse.setOpenInEditor([guard](const coreapi::ImageRecord& record, bool rawJpegPairsAsOne) {
        if (guard)
            guard->openFloatingImageEditor(record, rawJpegPairsAsOne);
    });
}

void EditorInstallation::installInGallery(PhotosView& photos)
{
    // The current hooks are copied, one is changed and the set is put back. Building a new set
    // here would drop the hooks that other installations have put in, such as the viewer hook from
    // installViewers.
    PhotosViewHooks hooks = photos.hooks();
    QPointer<EditorOpenGuard> guard(m_guard);
    hooks.openInEditor = [guard](const coreapi::ImageRecord& record, bool showRawJpegPairsAsOne) {
        if (guard)
            guard->openFloatingImageEditor(record, showRawJpegPairsAsOne);
    };
    photos.setHooks(std::move(hooks));
}

void EditorInstallation::installViewers(PhotosView& photos, BrowseView& browse, FloatingViewerServices services)
{
    // Editors name a missing volume, and follow an original they downloaded, as the viewers do:
    // the thumbnail, then the process's one materialize notice, which both tabs and the settings'
    // change watch follow. The gallery thus hears it once, never also from the editor.
    m_services.rememberedVolumeType = services.rememberedVolumeType;
    // An empty callback is not copied, so a handler that was set earlier stays in place.
    if (services.originalDownloaded)
        m_services.originalDownloaded = services.originalDownloaded;
    // The closure holds its own copy of the services and both tabs receive the same closure, so
    // viewers opened from either behave alike. Changes made to the caller's services after this
    // call do not reach them.
    const auto open = [services](const coreapi::ImageRecord& record) {
        FloatingImageViewerWindowController::openViewer(record, services);
    };
    PhotosViewHooks hooks = photos.hooks();
    hooks.openInViewer = open;
    photos.setHooks(std::move(hooks));
    browse.setOpenInViewer(open);
}

bool EditorInstallation::prepareEditorsForQuit()
{
    return m_guard->quitGate();
}

// Looks for an open editor whose save has reached the committed write, brings its window to the
// front and shows the alert there. It stops at the first match, so with two editors writing one
// alert appears. Null tells the caller that no open editor is at that stage.
QWidget* EditorInstallation::presentEditorWritingSave()
{
    for (FloatingImageEditorWindowController* controller : m_guard->openControllers()) {
        if (controller->model().isSaveWriteCommitted()) {
            // The window is raised and activated before the alert, so the alert does not appear
            // over an editor hidden behind other windows.
            controller->window()->raise();
            controller->window()->activateWindow();
            controller->presentSaveInProgressAlert();
            return controller->window();
        }
    }
    return nullptr;
}

}  // namespace ovelmere
