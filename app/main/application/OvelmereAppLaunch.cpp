#include "app/main/application/OvelmereApp.h"

#include <chrono>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/backup/BackupApplication.h"
#include "app/culling/IntelligentCullingService.h"
#include "app/export/CopyCatalogueImporter.h"
#include "app/export/ExportServices.h"
#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/folders/access/BookmarkRestoration.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/RequiredGrantPrompts.h"
#include "app/gallery/commands/SimilarStackFileTypeSplitter.h"
#include "app/infrastructure/process/InstanceChannel.h"
#include "app/launch/AdditiveImportRestart.h"
#include "app/launch/ContentView.h"
#include "app/launch/LaunchSequence.h"
#include "app/launch/MainWindow.h"
#include "app/main/library/FileImportLaunchTurn.h"
#include "app/main/library/FolderSyncInstallation.h"
#include "app/main/library/ImportInterruptionInstallation.h"
#include "app/main/library/ScanEverythingInstallation.h"
#include "app/main/passes/FaceIndexInstallation.h"
#include "app/main/passes/OwedThumbnailReport.h"
#include "app/main/passes/SavedScanFollowUpInstallation.h"
#include "app/main/passes/SearchIndexInstallation.h"
#include "app/main/photos/EditorInstallation.h"
#include "app/main/photos/PhotoAccessFolders.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/negatives/NegativeKeywordIndex.h"
#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailStampBackfill.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

// Said once, at the launch that found the problem; the window stays usable behind it.
void showPreferencesProblem(QWidget& window, const std::string& problem)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Some preferences could not be read"),
                                QStringLiteral("Some preferences could not be read"), QMessageBox::Ok, &window);
    box->setInformativeText(QFile::decodeName(QByteArray::fromStdString(problem)));
    box->setAccessibleName(QStringLiteral("Some preferences could not be read"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// The owed passes and the plan's check that the launch hands on each yield once first, so that
// the launch task that started one reaches its next step before it begins. Not awaited.
QCoro::Task<void> runOwedCullingPass(QPointer<IntelligentCullingService> culling, bool similarGroupingBackstop)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (culling)
        culling->startOwedPass(similarGroupingBackstop);
}

QCoro::Task<void> runOwedFaceIndexPass(QPointer<faces::FaceRecognitionIndexBuilder> faceIndex)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (faceIndex)
        faceIndex->start();
}

QCoro::Task<void> refreshThumbnailBuildPlanAtLaunch(QPointer<ThumbnailBuildPlanCoordinator> plan)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (plan)
        co_await plan->runLaunchCheckOnce();
}

}  // namespace

LaunchServices OvelmereApp::launchServices()
{
    BookmarkRestoration* restoration = m_bookmarkRestoration;
    LaunchServices services;
    services.restoreFolderBookmarks = [restoration] { return restoration->restoreFolderBookmarksAtLaunch(); };
    services.installVolumeObservers = [restoration] { restoration->installVolumeObservers(); };
    services.restoreCopyDestinations = [restoration] { return restoration->restoreCopyDestinationBookmarks(); };
    services.operationLog = m_operationLog;
    ImportInterruptionInstallation* interruption = m_importInterruption;
    services.settleImportInterruptions = [interruption](std::vector<coreapi::OperationLogRun> runs) {
        return interruption->settle(std::move(runs));
    };
    m_backup->installLaunchSteps(services);
    SavedScanFollowUpInstallation* savedScan = m_savedScanFollowUp;
    services.bindSavedScan = [savedScan] { return savedScan->bindAtLaunch(); };
    services.openNewJobAdmission = [admission = &m_operationLog->admission()] { admission->setOpen(true); };
    PhotosThumbnailBuilder* builder = m_thumbnailBuilder;
    IntelligentCullingService* culling = m_culling;
    OperationLogRecorder* recorder = m_operationLog;
    services.recoverFaceVectors = [recorder] { return recoverFaceVectorsAtLaunch(recorder); };
    // The editor is installed after the launch sequence is made, and before its task runs.
    services.recoverEditorSaves = [this] { return m_editor->recoverSaves(); };
    services.stopTrackingStalledSaves = [this] { return m_editor->stopTrackingStalledSaves(); };
    services.scheduleRecoveredSaveAnalysis = [this](const EditorSaveRecoverySummary& summary) {
        m_editor->scheduleRecoveredSaveAnalysis(summary);
    };
    faces::FaceRecognitionIndexBuilder* faceIndex = m_faceIndex;
    services.startOwedPass = [this, builder, culling, faceIndex](OwedPass pass, bool auditPending,
                                                                 bool similarGroupingBackstop) {
        if (pass == OwedPass::faceIndex || pass == OwedPass::faceIndexModelRetry) {
            runOwedFaceIndexPass(faceIndex);
            return true;
        }
        if (pass == OwedPass::culling) {
            runOwedCullingPass(culling, similarGroupingBackstop);
            return true;
        }
        if (pass != OwedPass::thumbnails)
            return false;
        std::function<void(std::vector<std::string>)> prompt;
        if (auditPending)
            prompt = [access = QPointer(m_folderAccess)](std::vector<std::string> photos) {
                if (access)
                    RequiredGrantPrompts(*access, &accessFoldersOf).promptForMissingAccess(photos);
            };
        // Not awaited: the pass reads the library after the launch task moved on.
        runOwedThumbnailPass(builder, m_thumbnailCatalogue, m_preferences.get(), "launch", std::move(prompt));
        return true;
    };
    // The splitter is installed with the gallery, after the launch sequence is made.
    services.startStackSplitter = [this] {
        if (m_stackSplitter)
            m_stackSplitter->start();
    };
    ThumbnailStampBackfill* backfill = m_stampBackfill;
    // Folder Sync is fed by the sources sidebar's location monitor, not by its own probe.
    services.startThumbnailStamps = [backfill] { backfill->startIfNeeded(); };
    services.scheduleMaskBakeMaintenance = [this] { m_editor->scheduleMaskBakeMaintenance(); };
    ThumbnailBuildPlanCoordinator* plan = m_thumbnailPlan;
    services.refreshThumbnailBuildPlan = [plan] { return refreshThumbnailBuildPlanAtLaunch(plan); };
    negatives::NegativeDetectionService* negativeDetection = m_negatives;
    services.recoverNegativeDetection = [negativeDetection] { return negativeDetection->recoverInterruptedRuns(); };
    // A Scan Everything run the last quit cut off is closed in its log once the gallery is ready;
    // the hand-off of a restored library has closed the open runs itself.
    services.recoverUnfinishedJobs = [preferences = m_preferences.get(), log = m_operationLog](bool restoredLibraryHandedOff) {
        return recoverWholeMachineRun(preferences, log, restoredLibraryHandedOff);
    };
    FolderSyncInstallation* folderSync = m_folderSyncInstallation;
    services.installUnreadableExclusion = [folderSync] { folderSync->installUnreadableExclusion(); };
    QPointer<SearchIndexInstallation> search(m_search);
    services.recoverSearchIndex = [search] { return recoverSearchIndexAtLaunch(search); };
    services.resumePendingPasses = [savedScan, negativeDetection, search](bool) {
        resumeOwedPassesAtLaunch(savedScan, negativeDetection, search);
    };
    // Asked once File Import's jobs were read back and the saved scan was asked.
    services.fileImportTakesOverOwedPasses = [this](FileImportLaunchTurn turn) {
        return takeFileImportLaunchTurn(m_savedScanFollowUp, m_drives, m_imports->jobs(), std::move(turn));
    };
    // A Copy and Import cut off by a crash owes a thumbnail pass; the launch then runs it.
    services.noteUnfinishedCopyImports = [this] { m_exports->importer().reportUnfinishedRunsAtLaunch(); };
    services.allowFileImportCarryOn = [this] { letFileImportCarryOn(m_drives, m_imports->jobs()); };
    services.startNegativeKeywordIndex = [keywords = m_negativeKeywords] { keywords->start(); };
    return services;
}

void OvelmereApp::installAdditiveImportRestart(ContentView& content)
{
    AdditiveImportRestartServices services = fileImportRestartServices(m_imports->jobs(), m_drives);
    const QPointer<BackupRestoreService> backup(&m_backup->service());
    services.pendingReview = [backup] { return backup ? backup->pendingAdditiveImportReview() : std::nullopt; };
    services.setPendingReview = [backup](std::optional<QUuid> review) {
        if (backup)
            backup->setPendingAdditiveImportReview(review);
    };
    services.backingUp = [backup] { return backup && backup->isBackingUp(); };
    services.restoring = [backup] { return backup && backup->isRestoring(); };
    services.writersBusy = [backup]() -> std::optional<bool> {
        if (!backup || !backup->hasWritersBusyCheck())
            return std::nullopt;
        return !backup->confirmWritersIdleQuietly();
    };
    AdditiveImportRestart& restart = content.additiveImportRestart();
    restart.install(std::move(services));
    // A backup or restore that starts or ends, or a review that changes, re-evaluates the task.
    connect(backup.data(), &BackupRestoreService::stateChanged, &restart, &AdditiveImportRestart::reevaluate);
}

void OvelmereApp::start()
{
    QApplication::setQuitOnLastWindowClosed(false);
    m_mainWindow->show();
    m_mainWindow->fitToScreen();
    if (const std::optional<std::string>& problem = m_preferences->loadProblem())
        showPreferencesProblem(*m_mainWindow, *problem);
    // Later launches find this instance only once its window exists.
    if (!m_channel->listen())
        platform::Logger(std::string(platform::kAppLogSubsystem), "Launch")
            .warning("The instance channel could not listen; a second launch will say Ovelmere is already running.");
    m_launch->run();
}

}  // namespace ovelmere
