#include "app/main/application/OvelmereApp.h"


#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QStatusBar>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QThreadPool>

#include "app/applephotos/ApplePhotosEditCopyOut.h"
#include "app/applephotos/ApplePhotosImportCommands.h"
#include "app/backup/BackupApplication.h"
#include "app/browse/copies/GalleryWriterRoutes.h"
#include "app/browse/dates/DateCopyActions.h"
#include "app/browse/dates/DateNavigationView.h"
#include "app/browse/panes/GalleryPanes.h"
#include "app/browse/status/BrowseJobProgress.h"
#include "app/browse/status/BrowseServiceStrips.h"
#include "app/browse/status/BrowseStatusStack.h"
#include "app/browse/view/BrowseQueryHeader.h"
#include "app/browse/view/BrowseView.h"
#include "app/cloud/CopyCloudGate.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/CollectionStore.h"
#include "app/collections/KeywordStore.h"
#include "app/culling/FocusWorkSetFailureReport.h"
#include "app/culling/IntelligentCullingService.h"
#include "app/culling/LocalCullingVision.h"
#include "app/editor/window/VantelleLauncher.h"
#include "app/export/CopyCatalogueImporter.h"
#include "app/export/CopyPlanner.h"
#include "app/export/CopyService.h"
#include "app/export/ExportServices.h"
#include "app/export/ResizedCustomExportSheet.h"
#include "app/export/ResizedExportService.h"
#include "app/export/ResizedExportSpec.h"
#include "app/faces/FaceRecognitionIndexSummary.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/common/CompanionApplication.h"
#include "app/fileimport/common/VolumeStatus.h"
#include "app/fileimport/materialize/MaterializeService.h"
#include "app/fileimport/removable/RemovableStorageImportService.h"
#include "app/fileimport/unfinished/FileImportCarryOnStatus.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/folders/access/BookmarkRestoration.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/GrantRegistry.h"
#include "app/folders/access/RequiredGrantPrompts.h"
#include "app/folders/actions/RemovedRecordCacheHygiene.h"
#include "app/folders/sidebar/SourceLocationsView.h"
#include "app/folders/sync/FolderSyncImportComparisons.h"
#include "app/folders/sync/FolderSyncService.h"
#include "app/folders/sync/FolderSyncWatchChoices.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GalleryCopyCommands.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/commands/SimilarStackFileTypeSplitter.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/header/GalleryQueryHeader.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/help/AboutBox.h"
#include "app/help/HelpImageCache.h"
#include "app/help/HelpTopicLoader.h"
#include "app/help/HelpWindowController.h"
#include "app/help/LicenseAgreementWindow.h"
#include "app/infrastructure/files/CopyDestinationBookmarkStore.h"
#include "app/infrastructure/process/InstanceChannel.h"
#include "app/infrastructure/process/OpenFileLimit.h"
#include "app/infrastructure/process/QuitGuard.h"
#include "app/infrastructure/process/StartupPerformance.h"
#include "app/infrastructure/queues/FileMenuCommands.h"
#include "app/infrastructure/queues/VectorStoreWrites.h"
#include "app/infrastructure/queues/WriterBusyRules.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/ActiveTabCommandCenter.h"
#include "app/launch/CatalogueOpener.h"
#include "app/launch/ContentView.h"
#include "app/launch/DarkPalette.h"
#include "app/launch/LaunchSequence.h"
#include "app/launch/MainWindow.h"
#include "app/lightroom/LightroomImportCommand.h"
#include "app/main/gallery/GalleryExportStrips.h"
#include "app/main/gallery/GalleryImportActivity.h"
#include "app/main/gallery/GalleryInstallation.h"
#include "app/main/gallery/GalleryJobStripRow.h"
#include "app/main/library/BackupInstallation.h"
#include "app/main/library/FileImportInstallation.h"
#include "app/main/library/FileImportLaunchTurn.h"
#include "app/main/library/FolderSyncInstallation.h"
#include "app/main/library/ImportInterruptionInstallation.h"
#include "app/main/library/LibraryImportInstallation.h"
#include "app/main/library/ScanEverythingInstallation.h"
#include "app/main/library/SourcesSidebarInstallation.h"
#include "app/main/passes/CullingInstallation.h"
#include "app/main/passes/FaceIndexInstallation.h"
#include "app/main/passes/FileImportThumbnailInstallation.h"
#include "app/main/passes/FilmNegativeInstallation.h"
#include "app/main/passes/OwedThumbnailReport.h"
#include "app/main/passes/ProcessingStatusFeeds.h"
#include "app/main/passes/ProcessingStatusInstallation.h"
#include "app/main/passes/SavedScanFollowUpInstallation.h"
#include "app/main/passes/SearchIndexInstallation.h"
#include "app/main/passes/ThumbnailInstallation.h"
#include "app/main/photos/CollectionsInstallation.h"
#include "app/main/photos/DeferredWriterAdmission.h"
#include "app/main/photos/EditorInstallation.h"
#include "app/main/photos/GalleryCopyStart.h"
#include "app/main/photos/MaterializeInstallation.h"
#include "app/main/photos/PhotoAccessFolders.h"
#include "app/negatives/NegativeDetectionCommands.h"
#include "app/negatives/NegativeDetectionInstallation.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/negatives/NegativeKeywordIndex.h"
#include "app/operationlog/logviewer/OperationLogWindowController.h"
#include "app/operationlog/processingstatus/LogindSleepInhibitor.h"
#include "app/operationlog/processingstatus/ProcessingActivityProtection.h"
#include "app/operationlog/processingstatus/ProcessingStatusContent.h"
#include "app/operationlog/processingstatus/ProcessingStatusContentView.h"
#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/operationlog/processingstatus/ProcessingStatusWindowController.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/query/QueryHeaderBar.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/scan/service/ScanCompletionInfo.h"
#include "app/scan/service/ScanService.h"
#include "app/search/ImageVectorStaleCoalescer.h"
#include "app/search/SearchIndexBuilder.h"
#include "app/search/SemanticSearchRunner.h"
#include "app/settings/PreferenceDefaults.h"
#include "app/settings/SettingsWindowController.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/CoreThumbnailServices.h"
#include "app/thumbnails/cache/RecorderThumbnailOperationLog.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailRecordInventory.h"
#include "app/thumbnails/cache/ThumbnailStampBackfill.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanSheet.h"
#include "app/wholemachine/coordinator/WholeMachineCoordinatorSheetModel.h"
#include "app/wholemachine/coordinator/WholeMachineDetailsWindow.h"
#include "app/wholemachine/coordinator/WholeMachineLiveServices.h"
#include "app/wholemachine/coordinator/WholeMachineWriterGates.h"
#include "app/wholemachine/libraries/WholeMachineJobMarker.h"
#include "app/wholemachine/sheet/WholeMachineDrivesSheet.h"
#include "app/wholemachine/sheet/WholeMachineProgressStrip.h"
#include "platform/files/AppFolders.h"
#include "platform/log/Logger.h"
#include "platform/ml/ModelStore.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

// Film-negative detection's writer admission, kept in `held` until the start it covers is made:
// the start follows the admission with no suspension between them. It runs as a stage of saved
// scans and imports that the writers' busy check counts, so only the coordinator's own holders
// keep it waiting.
QCoro::Task<bool> admitNegativeDetection(QPointer<EditorSaveDestinationCoordinator> saves,
                                         std::shared_ptr<std::optional<QUuid>> held)
{
    auto waiting = deferredWriterAdmission(saves, [] { return true; });
    *held = co_await std::move(waiting);
    co_return held->has_value();
}

// A card import or a copy starts at once unless an editor save or an external edit holds the
// catalogue; then it waits until that ends and no other catalogue writer is busy. The admission
// only orders the start, so it is given back at once. False when the wait gave up.
QCoro::Task<bool> admitWhenWritersIdle(QPointer<EditorSaveDestinationCoordinator> saves)
{
    if (!saves || !saves->hasCatalogueMutationInProgress())
        co_return true;
    auto waiting = deferredWriterAdmission(saves);
    const std::optional<QUuid> admission = co_await std::move(waiting);
    if (admission && saves)
        saves->releaseDeferredWriterAdmission({*admission});
    co_return admission.has_value();
}

// Claim and release hooks over the application's lease for writers that pair the two calls: each
// granted claim is held until a release. The lease is read through `lease` when a claim is asked
// for, so the hooks may be made before it exists (nothing is refused then).
struct PairedClaimHooks {
    std::function<bool()> claim;
    std::function<void()> release;
    std::function<bool()> busy;
};

PairedClaimHooks pairedClaimHooks(CatalogueCurationLease* const* lease)
{
    auto held = std::make_shared<std::vector<CatalogueCurationLease::Claim>>();
    return {.claim = [lease, held] {
                if (!*lease)
                    return true;
                std::optional<CatalogueCurationLease::Claim> claim = (*lease)->claim();
                if (!claim)
                    return false;
                held->push_back(std::move(*claim));
                return true;
            },
            .release = [held] {
                if (!held->empty())
                    held->pop_back();
            },
            .busy = [lease] { return *lease && (*lease)->backupOrRestoreRunning(); }};
}

QCoro::Task<void> recoverWholeMachineRun(platform::Preferences* preferences, OperationLogRecorder* log,
                                         bool restoredLibraryHandedOff)
{
    if (!restoredLibraryHandedOff)
        co_await WholeMachineJobMarker::recoverInterruptedRun(*preferences, *log);
}

QCoro::Task<void> syncThroughInstallation(QPointer<FolderSyncInstallation> sync, std::vector<std::string> directories)
{
    if (sync)
        co_await sync->syncFolders(std::move(directories));
}

// The film-negative pass waits behind a saved scan's search step, so that step is settled first.
QCoro::Task<void> resumeOwedPassesAtLaunch(QPointer<SavedScanFollowUpInstallation> savedScan,
                                           QPointer<negatives::NegativeDetectionService> negativeDetection,
                                           QPointer<SearchIndexInstallation> search)
{
    if (savedScan)
        co_await savedScan->settleOwedSearchAtLaunch();
    if (search)
        search->resumeAtLaunch();
    if (negativeDetection)
        negativeDetection->resumePendingPassAtLaunch();
}

QCoro::Task<void> recoverSearchIndexAtLaunch(QPointer<SearchIndexInstallation> search)
{
    if (search)
        co_await search->recoverAtLaunch();
}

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

}  // namespace

OvelmereApp::OvelmereApp(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    raiseOpenFileLimit();
    const double now = systemUptimeSeconds();
    if (StartupPerformance::process().recordLaunchStart(now))
        StartupPerformance::process().mark("app_init", 0, now);

    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyDarkAppearance(*application);
    // Qt keeps its own settings (the file dialog's history) in the app data folder, not in the
    // QtProject.conf every Qt program shares, so a reset of Ovelmere leaves none of it behind.
    const QString qtSettingsFolder = QString::fromStdString(platform::applicationDataFolder().string());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qtSettingsFolder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, qtSettingsFolder);
    m_preferences = std::make_unique<platform::Preferences>(platform::Preferences::defaultFile());
    registerPreferenceDefaults(*m_preferences);
    m_preferences->keepCopyOfMistypedValues();

    m_commandCenter = new ActiveTabCommandCenter(this);
    m_operationLogNotifier = new OperationLogNotifier(this);
    auto* cullingProgress = new CullingProgressTracker(*m_operationLogNotifier, cullingBindingView(&m_savedScanBinding), this);
    m_operationLog = new OperationLogRecorder(*m_operationLogNotifier, *new NewJobAdmission(this), *cullingProgress, this);
    m_operationLogWindow = new OperationLogWindowController(*m_operationLogNotifier, operationLogViewerServices(), this);
    setUpProcessingStatus();
    m_faceIndex = installFaceIndexBuilder(
        {.preferences = *m_preferences,
         .operationLog = *m_operationLog,
         .sources = *m_processingSources,
         .results = *m_processingResults,
         .backupOrRestoreBusy = [this] { return backupOrRestoreRunning(m_backup); },
         .editorSaves = [this] { return m_editorSaves; },
         // A face index that ends hands the search index its turn of a saved scan's follow-up.
         .requestSearchIndexPass = [this] {
             if (m_search)
                 m_search->builder().startAfterFaceIndex();
         }},
        this);
    const negatives::NegativeDetectionInstallation negativeDetection = negatives::installNegativeDetection(
        *m_preferences, *m_operationLog, *m_processingSources, *m_processingResults, this,
        [this, installation = &m_savedScanFollowUp](negatives::NegativeDetectionNeighbours& neighbours) {
            SavedScanFollowUpInstallation::fillNegativeNeighbours(neighbours, installation);
            fillNegativeFaceIndexHooks(neighbours, *m_faceIndex, *m_preferences);
            SearchIndexInstallation::fillNegativeNeighbours(neighbours, &m_search);
            fillNegativeCullingHooks(neighbours, &m_culling, &m_negatives);
            neighbours.backupOrRestoreInProgress = [this] { return backupOrRestoreRunning(m_backup); };
            neighbours.wholeMachineJobRunning = [this] { return wholeMachineJobRunning(m_drives); };
            neighbours.catalogueMutationInProgress = [this] {
                return m_editorSaves && m_editorSaves->hasCatalogueMutationInProgress();
            };
            auto held = std::make_shared<std::optional<QUuid>>();
            neighbours.acquireDeferredWriterAdmission = [this, held] { return admitNegativeDetection(m_editorSaves, held); };
            neighbours.releaseDeferredWriterAdmission = [this, held] {
                if (*held && m_editorSaves)
                    m_editorSaves->releaseDeferredWriterAdmission({**held});
                held->reset();
            };
        });
    m_negatives = negativeDetection.service;
    connectNegativesToFaceIndex(*m_faceIndex, *m_negatives);
    m_negativeKeywords = negativeDetection.keywords;
    m_negativeCommands = negativeDetection.commands;
    createThumbnailServices();
    createCullingService();
    setUpScanEverything();
    m_quitGuard = new QuitGuard(quitGuardHooks(), this);
    auto* content = new ContentView(*m_preferences, *m_commandCenter);
    auto* photos = new PhotosView(*m_preferences);
    followThumbnailsInGallery({.cache = m_thumbnailCache, .backfill = m_stampBackfill, .builder = m_thumbnailBuilder,
                               .plan = m_thumbnailPlan},
                              *photos);
    // The date tree and the detail panel fill the gallery's side columns.
    // The one curation lease: refused while a backup or restore runs, and its claims keep them from starting.
    auto* curationLease = new CatalogueCurationLease([this] { return backupRestoreState(m_backup); }, this);
    m_curationLease = curationLease;
    m_collections = new CollectionsInstallation(*curationLease, [this]() -> QWidget* { return m_mainWindow; }, this);
    KeywordStore* keywordStore = &m_collections->keywords();
    auto* panes = new GalleryPanes(*m_preferences, *photos, keywordStore);
    content->setTabContent(ContentView::TabSelection::photos, panes);
    connect(content, &ContentView::tabDidChange, photos, &PhotosView::tabDidChange);
    auto* browse = new BrowseView(*m_preferences);
    browse->setOperationLog(m_operationLog);
    browse->setCurationLease(*curationLease);
    browse->setKeywordStore(*keywordStore);
    browse->setCollectionStore(m_collections->collections());
    // The File Import commands come later; they are asked at each page load.
    browse->setImportCarriesOn([this] {
        return m_imports && m_imports->jobs() && m_imports->jobs()->status().isCarryingOnByItself();
    });
    content->setTabContent(ContentView::TabSelection::browse, browse);
    connect(content, &ContentView::tabDidChange, browse, &BrowseView::tabDidChange);
    followThumbnailsInBrowse({.cache = m_thumbnailCache, .backfill = m_stampBackfill, .builder = m_thumbnailBuilder,
                              .plan = m_thumbnailPlan},
                             *browse);
    connectNegativesToViews(*m_negatives, *m_negativeKeywords, *keywordStore, *photos, *browse);
    connectCullingCompletion(*m_culling, *m_negatives, *photos, *browse);
    auto* semanticSearch = new SemanticSearchRunner({}, this);
    m_search = new SearchIndexInstallation(
        {.preferences = *m_preferences,
         .operationLog = *m_operationLog,
         .runner = *semanticSearch,
         .sources = m_processingSources,
         .results = m_processingResults,
         .backupOrRestoreBusy = [this] { return backupOrRestoreRunning(m_backup); },
         .editorMutating = [this] { return m_editorSaves && m_editorSaves->hasCatalogueMutationInProgress(); },
         // A stage of saved scans and imports: only the coordinator's own holders keep it waiting.
         .acquireWriterAdmission = [this] { return deferredWriterAdmission(m_editorSaves, [] { return true; }); },
         .releaseWriterAdmission = [this](QUuid id) {
             if (m_editorSaves)
                 m_editorSaves->releaseDeferredWriterAdmission({id});
         },
         .chainBlocker = [this]() -> std::optional<std::string> {
             if (m_culling && m_culling->isAnalyzing())
                 return "Intelligent Culling";
             if (m_faceIndex && m_faceIndex->isBuilding())
                 return "face recognition indexing";
             if (m_negatives && m_negatives->isRunning() && !m_negatives->pausedFor())
                 return "film-negative detection";
             return std::nullopt;
         },
         .otherPassBuilding = [this] {
             return m_thumbnailBuilder->isBuilding() || (m_culling && m_culling->isAnalyzing()) ||
                    (m_faceIndex && m_faceIndex->isBuilding());
         },
         .negativeDetectionHandOver = [service = m_negatives] { service->queueFollowUpWholeCataloguePass(); },
         .savedScanHooks = [savedScan = &m_savedScanFollowUp](search::SearchIndexBuilderServices& hooks) {
             fillSearchIndexSavedScanHooks(hooks, [savedScan]() -> ScanFollowUpServices* {
                 return *savedScan ? (*savedScan)->services() : nullptr;
             });
         }},
        this);
    connectNegativesToSearchIndex(m_search->builder(), *m_negatives);
    m_search->followGallery(*photos);
    const PairedClaimHooks savedQueryClaims = pairedClaimHooks(&m_curationLease);
    auto* queryHeader = new GalleryQueryHeader(*photos, *semanticSearch, *m_preferences,
                                               {.claimCuration = savedQueryClaims.claim,
                                                .releaseCuration = savedQueryClaims.release,
                                                .backupOrRestoreRuns = savedQueryClaims.busy},
                                               this);
    m_collections->installInGallery(*photos, *queryHeader);
    auto* browseHeader = new BrowseQueryHeader(*browse, *semanticSearch,
                                               {.claimCuration = savedQueryClaims.claim,
                                                .releaseCuration = savedQueryClaims.release,
                                                .backupOrRestoreRuns = savedQueryClaims.busy},
                                               &queryHeader->similarMenuStates(), this);
    // Only the bar of the tab in front takes Ctrl+Shift+F.
    auto showFrontBar = [content, gallery = &queryHeader->bar(), shownBrowse = &browseHeader->bar()] {
        const bool browsing = content->selectedTab() == ContentView::TabSelection::browse;
        gallery->setShownTab(!browsing);
        shownBrowse->setShownTab(browsing);
    };
    connect(content, &ContentView::tabDidChange, browseHeader, showFrontBar);
    showFrontBar();
    // Culling, the search index and film-negative detection report in the Browse tab's status stack.
    new BrowseServiceStrips(
        *browse->statusStack(), *m_processingSources,
        {.stopCulling = [this] { if (m_culling) m_culling->requestStopFromStatus(); },
         .dismissCullingSummary = [this] { if (m_culling) m_culling->clearLastSummary(); },
         .cullingStageText = [](const std::optional<std::string>& stage) {
             return QString::fromStdString(FocusWorkSetFailureReport::focusAnalysisFailureText(stage));
         },
         .pauseSearchIndex = [this] { m_search->builder().pause(true); },
         .dismissSearchIndexFailure = [this] { m_search->builder().dismissFailureNotice(); },
         .cancelNegativeDetection = [service = m_negatives] { service->stop(); },
         .dismissNegativeSummary = [service = m_negatives] { service->setLastSummary(std::nullopt); }},
        currentTextScale(*m_preferences), browse);
    m_search->followSimilarMenu(queryHeader->similarMenuStates());
    m_mainWindow = new MainWindow(content, *m_quitGuard);
    m_commandCenter->setMainWindow(m_mainWindow);
    WholeMachineProgressStrip::placeAtFoot(*m_mainWindow, *m_drivesSheetModel);
    m_imports = new FileImportCommands(*m_preferences, *m_operationLog, [this] { return m_mainWindow; },
                                       m_options.metadataWorker, this);
    // Imports and thumbnail builds show their progress in the gallery's job-strip row and the
    // Processing Status window.
    m_processingSources->followScanService(m_imports->scan());
    auto* jobStrips = new GalleryJobStripRow(*photos->bottomStrips(), *m_processingSources,
                           {.pauseScan = [scan = &m_imports->scan()] { scan->requestPause(); },
                            .pauseThumbnails = [builder = m_thumbnailBuilder] { builder->pauseForPass(); },
                            .stopCulling = [this] {
                                if (m_culling)
                                    m_culling->requestStopFromStatus();
                            },
                            .dismissCullingSummary = [this] {
                                if (m_culling)
                                    m_culling->clearLastSummary();
                            },
                            .stopNegativeDetection = [service = m_negatives] { service->stop(); },
                            .stopFaceIndex = [builder = m_faceIndex] { builder->cancel(); },
                            .pauseSearchIndex = [this] { m_search->builder().pause(true); },
                            .dismissSearchIndexFailure = [this] { m_search->builder().dismissFailureNotice(); },
                            .dismissNegativeSummary = [service = m_negatives] { service->setLastSummary(std::nullopt); },
                            .dismissThumbnailFailure = [builder = m_thumbnailBuilder] { builder->dismissFailureNotice(); }},
                           currentTextScale(*m_preferences), this);
    m_applePhotos = new ApplePhotosImportCommands([this] { return m_mainWindow; }, this);
    wireFileImportCompletions({.imports = m_imports,
                               .drives = m_drives,
                               .photos = photos,
                               .browse = browse,
                               .builder = m_thumbnailBuilder,
                               .catalogue = m_thumbnailCatalogue,
                               .preferences = m_preferences.get(),
                               .folderAccess = [this] { return m_folderAccess; }});
    connectNegativesToImports(*m_imports, *m_negativeKeywords);
    m_folderAccess = new FolderAccessGrant(*m_preferences, platform::systemVolumeDirectory(), this);
    m_copyDestinations = std::make_unique<CopyDestinationBookmarkStore>(*m_preferences);
    m_exports = new ExportServices(*m_preferences, *m_operationLog, this);
    // The folder a Copy and Import copies into was chosen by the user: its copies are covered.
    m_exports->importer().setGrantDestination([access = QPointer(m_folderAccess)](const std::filesystem::path& folder) {
        if (access)
            access->registry().relocate(folder.string(), access->stores());
    });
    // Copy and Import only probes the claim: a backup or restore refuses it and tells the user.
    m_exports->copy().setCurationClaim([curationLease] {
        return curationLease->claim(QStringLiteral("Your Copy and Import was not started, so nothing was copied."))
            .has_value();
    });
    m_bookmarkRestoration = new BookmarkRestoration(*m_preferences, *m_folderAccess, *m_copyDestinations,
                                                    platform::systemVolumeDirectory(), this);
    m_bindingRegistry = std::make_unique<CatalogueBindingRegistry>();
    m_imports->setCatalogueBindings(m_bindingRegistry.get());
    m_savedScanBinding = new ScanCatalogueBinding(
        ScanCatalogueBinding::defaultBarrierPath(), *m_bindingRegistry, CatalogueIncarnationCalls::core(),
        [this] { return backupOrRestoreRunning(m_backup); }, this);
    m_savedScanFollowUp = new SavedScanFollowUpInstallation(
        {.binding = m_savedScanBinding, .registry = m_bindingRegistry.get(), .preferences = m_preferences.get(),
         .catalogue = m_thumbnailCatalogue, .builder = m_thumbnailBuilder, .culling = &m_culling,
         .wholeMachineRunning = [this] { return wholeMachineJobRunning(m_drives); },
         .operationLog = m_operationLog,
         .metadataReader = [this]() -> ImageMetadataReader* { return m_imports ? &m_imports->scan().reader() : nullptr; }},
        this);
    m_savedScanFollowUp->followInProcessingStatus(*m_processingSources);
    m_savedScanFollowUp->installCarriesOnHook(m_drives);
    connectSearchIndex(*m_savedScanFollowUp->services(), &m_search->builder());
    connectNegativesToSavedScan(m_savedScanFollowUp->followUp(), *m_negatives);
    m_folderSync = new FolderSyncService(std::chrono::seconds(7), this);
    m_backup = installBackup({.preferences = *m_preferences,
                              .operationLog = *m_operationLog,
                              .quitGuard = *m_quitGuard,
                              .binding = *m_savedScanBinding,
                              .catalogue = *m_thumbnailCatalogue,
                              .thumbnails = *m_thumbnailBuilder,
                              .photos = *photos,
                              .folderAccess = m_folderAccess,
                              .window = [this]() -> QWidget* { return m_mainWindow; },
                              .writerActivity = [this] { return readWriterActivity(); },
                              .stackSplitter = [this] { return m_stackSplitter; },
                              .search = [this] { return m_search; },
                              .clearImportInterruptionNotice = [this] {
                                  if (!m_importInterruption)
                                      return true;
                                  ImportInterruptionNotice& notice = m_importInterruption->notice();
                                  notice.setPending(std::nullopt);
                                  notice.savePending();
                                  return !notice.pending().has_value();
                              },
                              .endApplication = [this] { endApplication(); }},
                             this);
    // Imports record their first comparisons and the folders they finished through the sweep.
    m_imports->setFirstComparisons([service = QPointer(m_folderSync)](ScanService&) {
        return std::make_unique<FolderSyncImportComparisons>(service);
    });
    m_imports->setRecordDirectories(recordThroughFolderSync(m_folderSync));
    // Every import pass waits while an editor save or another writer mutates the catalogue.
    m_imports->setWriterAdmission(importWriterAdmission([this] { return m_editorSaves; }));
    wireApplePhotosImport(*m_applePhotos, {.folderSync = m_folderSync,
                                           .thumbnails = *m_thumbnailBuilder,
                                           .editorSaves = [this] { return m_editorSaves; }});
    m_imports->installJobs(
        *m_bindingRegistry,
        [this] { return backupOrRestoreRunning(m_backup); },
        {.admit = [binding = QPointer(m_savedScanBinding)](ScanCatalogueBindingValue value)
             -> QCoro::Task<std::optional<QUuid>> {
             auto reserving = reserveBinding(binding, std::move(value));
             co_return (co_await std::move(reserving)).first;
         },
         .release = [binding = QPointer(m_savedScanBinding)](QUuid id) {
             if (binding)
                 binding->release(id);
         }});
    installFileImportThumbnails({.builder = m_thumbnailBuilder,
                                 .jobs = m_imports->jobs(),
                                 .binding = m_savedScanBinding,
                                 .registry = m_bindingRegistry.get(),
                                 .culling = &m_culling,
                                 .catalogue = m_thumbnailCatalogue,
                                 .faceIndex = m_faceIndex,
                                 .negatives = m_negatives,
                                 .searchIndex = &m_search->builder()});
    wireFileImportAccess({.imports = m_imports,
                          .folderAccess = m_folderAccess,
                          .binding = m_savedScanBinding,
                          .writerActivity = [this] { return readWriterActivity(); }});
    jobStrips->setCardImport(m_imports->removableImport());
    jobStrips->setSinglePhotoDownloads(SinglePhotoDownloadTracker::shared());
    jobStrips->setFileImportStatus(&m_imports->jobs()->status(),
                                   m_imports->makeCarryOnStatusLine(currentTextScale(*m_preferences), nullptr));
    m_importInterruption = new ImportInterruptionInstallation(
        {.preferences = m_preferences.get(),
         .recorder = m_operationLog,
         .folderAccess = [this] { return m_folderAccess; },
         .applePhotos = [this] { return m_applePhotos; },
         .lightroom = [this] { return m_lightroom; },
         .window = [this]() -> QWidget* { return m_mainWindow; }},
        this);
    jobStrips->setImportInterruption(m_importInterruption->notice(),
                                     m_importInterruption->makeStatus(currentTextScale(*m_preferences), nullptr));
    m_folderSyncInstallation = new FolderSyncInstallation(
        {.service = m_folderSync,
         .scan = &m_imports->scan(),
         .operationLog = m_operationLog,
         .preferences = m_preferences.get(),
         .backingUpOrRestoring = [this] { return backupOrRestoreRunning(m_backup); },
         .writersBusy = [this] { return m_editorSaves && m_editorSaves->hasCatalogueMutationInProgress(); },
         .writerAdmission = importWriterAdmission([this] { return m_editorSaves; }),
         .window = [this]() -> QWidget* { return m_mainWindow; },
         // Removed records and new files show in both tabs and in the sources sidebar's counts.
         .catalogueDidChange =
             [this, photos, browse = QPointer(browse)] {
                 photos->catalogueDidChange();
                 if (browse)
                     browse->catalogueDidChange();
                 if (m_sourcesSidebar)
                     m_sourcesSidebar->catalogueDidChange();
             }},
        currentTextScale(*m_preferences), this);
    jobStrips->setFolderSyncPending(m_folderSyncInstallation->rollupProbe(), m_folderSyncInstallation->statusLine());
    jobStrips->setBackup(m_backup->service());
    jobStrips->setCloudNotice(*m_thumbnailPlan);
    m_launch = new LaunchSequence(*content, *m_preferences, catalogueFilePath(), launchServices(), this);
    m_channel = new InstanceChannel(m_options.lockFile, this);
    installGalleryCommands(*photos);
    // Scan Everything reads and stores what it finds through the same scan service, giving way to editor saves.
    installScanEverythingIngest(m_drives->generalIngest(), m_imports->scan(), m_editorSaves);
    installSourcesSidebar(*photos);
    // Folders the sidebar removed or re-pointed show in the Browse tab too.
    connect(&m_sourcesSidebar->sidebar(), &SourceLocationsView::catalogueDidChange, browse, &BrowseView::catalogueDidChange);
    // Copies, ZIPs and resized exports show their progress and result in the same row.
    auto* exportStrips = new GalleryExportStrips(*photos->bottomStrips(), m_exports->copy(), m_exports->zip(),
                                                 m_exports->resized(),
                                                 currentTextScale(*m_preferences), this);
    jobStrips->setExportStrips(exportStrips);
    m_exportStrips = exportStrips;
    // Browse follows the resized exports, and the copies Copy and Import catalogued show in both tabs.
    followExports(*m_exports, *photos, *browse, *m_sourcesSidebar);
    // The Browse tab's copy, culling and film-negative commands go where the gallery's go.
    browse->setActionRoutes(&photos->actions().routes());
    publishBrowseSelection(*browse, *m_commandCenter);
    m_editor->installInBrowse(*browse);
    // Saves, and those the launch finishes, show in both tabs and record their folder's time.
    m_editor->setCatalogueNotices({.catalogueDidChange =
                                    [photos, browse = QPointer(browse)] {
                                        photos->catalogueDidChange();
                                        if (browse)
                                            browse->catalogueDidChange();
                                    },
                                .thumbnailCacheDidChange =
                                    [photos, browse = QPointer(browse)] {
                                        photos->thumbnailCacheDidChange();
                                        if (browse)
                                            browse->thumbnailCacheDidChange();
                                    },
                                .recordFolderTimes = recordThroughFolderSync(m_folderSync)});
    // Folders granted from the thumbnail prompt: their photos' thumbnails can be shown now.
    connect(m_folderAccess, &FolderAccessGrant::thumbnailCacheDidChange, photos, &PhotosView::thumbnailCacheDidChange);
    connect(m_folderAccess, &FolderAccessGrant::thumbnailCacheDidChange, browse, &BrowseView::thumbnailCacheDidChange);
    // Online-only originals come back through the gallery's and Browse's "Materialize…".
    m_materialize = new MaterializeInstallation({.operationLog = *m_operationLog,
                                                 .thumbnails = *m_thumbnailBuilder,
                                                 .volumes = m_sourcesSidebar->volumes(),
                                                 .window = [this]() -> QWidget* { return m_mainWindow; }},
                                                this);
    m_materialize->fillRoutes(photos->actions().routes());
    m_copyGate = new CopyCloudGate(m_materialize->registry(), {}, this);
    m_applePhotosGate = new ApplePhotosMaterializeGate({}, {}, {}, this);
    m_editCopyOut = std::make_unique<ApplePhotosEditCopyOut>(ApplePhotosEditCopyOut::Services{
        .preferences = *m_preferences, .importer = &m_exports->importer(), .gate = m_applePhotosGate});
    exportStrips->followCopyDownloads(*m_copyGate);
    // Every copy and export command's folder panel adds the chosen folder to the Copy To list.
    const auto chooseCopyFolder = [store = m_copyDestinations.get()](QWidget* parent, QString message, QString prompt,
                                                                      std::optional<std::filesystem::path> start) {
        return chooseCopyDestination(*store, parent, message, prompt, start);
    };
    photos->actions().routes().chooseFolder = chooseCopyFolder;
    m_sourcesSidebar->installFolderCopies({.exports = *m_exports,
                                           .recorder = *m_operationLog,
                                           .gates = {m_applePhotosGate, m_copyGate},
                                           .chooseFolder = chooseCopyFolder});
    m_sourcesSidebar->installMaterialize(m_materialize->service());
    m_materialize->follow(*photos, *browse);
    jobStrips->setMaterialize(&m_materialize->service());
    ResizedExportService* resizedExports = &m_exports->resized();
    // The date tree's row menu copies whole days and downloads their online-only originals; their
    // resized copies are the export service's run.
    DateCopyActions::Services dateServices{
        .recorder = *m_operationLog,
        .chooseFolder = chooseCopyFolder,
        .copyToDefault = &m_exports->copyToDefault(),
        .gates = [gates = CopyDownloadGates{m_applePhotosGate, m_copyGate}](std::vector<coreapi::ImageRecord> records) {
            return passDownloadGates(gates, std::move(records));
        },
        .zip = &m_exports->zip(),
        .exportResized = [this, resizedExports](std::vector<coreapi::ImageRecord> records, ResizedExportSpec spec,
                                                std::filesystem::path folder) {
            return exportResizedThroughGate(resizedExports, {m_applePhotosGate, m_copyGate}, std::move(records), std::move(spec),
                                            std::move(folder), m_preferences->boolValue("copyOrganizeByDate"));
        },
        .preferences = m_preferences.get(),
        .copy = &m_exports->copy(),
        .presentCustomSheet =
            [routes = &photos->actions().routes()](std::vector<coreapi::ImageRecord> records) {
                if (routes->presentResizedCustomSheet)
                    routes->presentResizedCustomSheet(std::move(records));
            }};
    m_materialize->fillDateActions(dateServices);
    auto* dateCopies = new DateCopyActions(std::move(dateServices), m_mainWindow, this);
    connect(dateCopies, &DateCopyActions::preparingChanged, &m_exports->copy(), &CopyService::setPreparing);
    panes->dateTree()->setCopyActions(dateCopies);
    // "Open in Vantelle" is offered by the viewers and the gallery's menus alike.
    const auto offersCompanion = [keywords = QPointer(m_negativeKeywords)](const coreapi::ImageRecord& record) {
        // The index's look-up asks for its first refresh itself.
        return canOpenInCompanionApp(
            record, {.takesExtension = [](const std::string& extension) {
                         return VantelleLauncher::fileKind(extension) != VantelleLauncher::FileKind::none;
                     },
                     .isNegative = [keywords](int64_t id) { return keywords && keywords->contains(id); },
                     .program = [] { return companionAppProgram(); }});
    };
    const auto openInCompanion = [this](const coreapi::ImageRecord& record) {
        VantelleLauncher::open(record, {.window = [this]() -> QWidget* { return m_mainWindow; },
                                        .materialized = [builder = m_thumbnailBuilder](const coreapi::ImageRecord& photo) {
                                            if (!builder->isBuilding())
                                                builder->start({photo}, false, false);
                                        }});
    };
    photos->actions().routes().offersCompanion = offersCompanion;
    photos->actions().routes().openInCompanion = openInCompanion;
    m_editor->installViewers(
        *photos, *browse,
        {.preferences = m_preferences.get(),
         .cloudRegistry = &m_materialize->registry(),
         .rememberedVolumeType = [volumes = &m_sourcesSidebar->volumes()](
                                     const std::string& root) { return volumes->rememberedType(root); },
         .originalDownloaded = [builder = m_thumbnailBuilder,
                                materialize = QPointer(m_materialize)](const coreapi::ImageRecord& record) {
             if (!builder->isBuilding())
                 builder->start({record}, false, false);
             if (materialize)
                 materialize->announceDownloadedOriginal();
         },
         .offersCompanion = offersCompanion,
         .openInCompanion = openInCompanion,
         .editableFiles = [this](std::vector<coreapi::ImageRecord> records) {
             return handOutFiles(m_editCopyOut.get(), [this]() -> QWidget* { return m_mainWindow; }, std::move(records));
         }});
    createSettingsWindow(*curationLease, *photos, *browse);

    // Saved imports receipt what runs before anything ends.
    connect(m_quitGuard, &QuitGuard::terminationApproved, m_imports->jobs(), &UnfinishedJobs::acceptQuit);
    connect(m_quitGuard, &QuitGuard::terminationApproved, this, &OvelmereApp::endApplication);
    connect(m_launch, &LaunchSequence::terminationRequested, this, &OvelmereApp::endApplication);
    // Stored stacks that mix file types are split on every launch once the gallery is up.
    m_stackSplitter = installStackSplitter({.sources = *m_processingSources,
                                            .photos = *photos,
                                            .browse = *browse,
                                            .launch = *m_launch,
                                            .backupOrRestoreRunning = [this] { return backupOrRestoreRunning(m_backup); }},
                                           this);
    connect(content, &ContentView::closeRequested, m_quitGuard, &QuitGuard::requestQuit);
    connect(m_channel, &InstanceChannel::activationRequested, this, &OvelmereApp::bringForward);
    connect(m_launch, &LaunchSequence::finished, this, [this] { readCatalogueIncarnation(); });
    buildMenus();
    addDescriptionSearchCommand(*menu(QStringLiteral("View")), *m_mainWindow, *semanticSearch,
                                {&queryHeader->bar(), &browseHeader->bar()}, this);
    followSearchIndexNote(*m_processingSources, {&queryHeader->bar(), &browseHeader->bar()},
                          currentTextScale(*m_preferences));
    buildTextSizeMenu(*menu(QStringLiteral("View")));
    installLibraryImports({.lightroom = *m_lightroom,
                           .applePhotos = *m_applePhotos,
                           .photos = *photos,
                           .browse = *browse,
                           .sidebar = *m_sourcesSidebar,
                           .negativeKeywords = *m_negativeKeywords,
                           .operationLog = *m_operationLog});
    followImportsInGallery(*photos, {.scan = m_imports->scan(),
                                     .cardImport = m_imports->removableImport(),
                                     .lightroom = m_lightroom->coordinator(),
                                     .applePhotos = m_applePhotos->coordinator(),
                                     .drives = *m_drives});
    feedProcessingStatus(*m_processingSources, {.lightroom = m_lightroom->coordinator(),
                                                .applePhotos = m_applePhotos->coordinator(),
                                                .drives = *m_drives});
    connect(&m_imports->scan(), &ScanService::isScanningChanged, m_fileCommands, &FileMenuCommands::refresh);
    connect(m_culling, &IntelligentCullingService::changed, m_fileCommands, &FileMenuCommands::refresh);
    connect(&m_imports->removableImport(), &RemovableStorageImportService::isRunningChanged, m_fileCommands,
            &FileMenuCommands::refresh);
    connect(&m_imports->removableImport(), &RemovableStorageImportService::destinationDisplayPathChanged,
            m_fileCommands, &FileMenuCommands::refresh);
    presentThumbnailBuildPlan(*m_thumbnailPlan, [this]() -> QWidget* { return m_mainWindow; }, this);
}

void OvelmereApp::installSourcesSidebar(PhotosView& photos)
{
    m_sourcesSidebar = new SourcesSidebarInstallation(
        {.preferences = *m_preferences,
         .photos = photos,
         .access = m_folderAccess,
         .folderSync = m_folderSync,
         .editorSaves = m_editorSaves,
         .negatives = m_negatives,
         .culling = m_culling,
         .faceIndex = m_faceIndex,
         .thumbnails = m_thumbnailBuilder,
         .backupOrRestoreRunning = [this] { return backupOrRestoreRunning(m_backup); },
         .wholeMachineRunning = [this] { return wholeMachineJobRunning(m_drives); },
         .operationLog = m_operationLog,
         .operationLogWindow = m_operationLogWindow,
         .syncFolders = [sync = QPointer(m_folderSyncInstallation)](std::vector<std::string> directories) {
             return syncThroughInstallation(sync, std::move(directories));
         },
         .syncBlocked = [scan = &m_imports->scan(), copies = &m_exports->copy()] {
             return scan->isScanning() || copies->state().isCopying;
         }},
        this);
    // What adds to or changes the catalogue reloads the sources tree too.
    m_sourcesSidebar->followCatalogueWriters(*m_imports, *m_drives);
}

void OvelmereApp::installGalleryCommands(PhotosView& photos)
{
    CatalogueCurationLease* lease = m_curationLease;
    auto* editorSaves = new EditorSaveDestinationCoordinator(this);
    editorSaves->setBackupOrRestoreRunning([this] { return backupOrRestoreRunning(m_backup); });
    // The backup service's busy check decides for every other writer.
    editorSaves->setWritersBusyCheck([this]() -> std::optional<bool> {
        if (!m_backup || !m_backup->service().hasWritersBusyCheck())
            return std::nullopt;
        return !m_backup->service().confirmWritersIdleQuietly();
    });
    editorSaves->setFileImportWritersBusyCheck([this](const FileImportReservation& own) {
        return catalogueWriterBusyReason(readWriterActivity(), own.token).has_value();
    });
    editorSaves->setHeldFileImportReservation([this]() -> std::optional<FileImportReservation> {
        const UnfinishedJobs* jobs = m_imports ? m_imports->jobs() : nullptr;
        return jobs ? jobs->reservation() : std::nullopt;
    });
    m_editorSaves = editorSaves;
    photos.installCommands(*lease, *editorSaves);
    m_editor = new EditorInstallation(*m_preferences, *editorSaves, m_operationLog, this);
    m_editor->setCatalogueStep(m_imports->scan());
    m_editor->setFolderAccess(*m_folderAccess);
    m_editor->setFilmNegativeTest([keywords = QPointer(m_negativeKeywords)](int64_t id) {
        return keywords && keywords->contains(id);
    });
    m_editor->installInGallery(photos);
    m_editor->setOriginalDownloaded([builder = m_thumbnailBuilder, tab = QPointer(&photos)](const coreapi::ImageRecord& record) {
        if (!builder->isBuilding())
            builder->start({record}, false, false);
        if (tab)
            tab->materializeDidComplete();
    });
    m_editor->setPostSaveAnalysis(*m_culling);
    m_exports->copy().setEditorSaveCheck(
        [editorSaves](const std::string& destination) { return editorSaves->isDestinationReserved(destination); });
    m_exports->copy().setWriterAdmission([saves = QPointer(editorSaves)] { return admitWhenWritersIdle(saves); });
    m_imports->removableImport().setWriterAdmission(
        [saves = QPointer(editorSaves)] { return admitWhenWritersIdle(saves); });
    // A card import's copies also keep off files an editor save still owns.
    m_imports->cardCopies().setEditorSaveCheck(
        [editorSaves](const std::string& destination) { return editorSaves->isDestinationReserved(destination); });
    fillGalleryRoutes(photos, {.exports = *m_exports,
                               .preferences = *m_preferences,
                               .negativeCommands = *m_negativeCommands,
                               .negatives = *m_negatives,
                               .faceIndex = *m_faceIndex,
                               .culling = [this] { return m_culling; },
                               .exportStrips = [this] { return m_exportStrips.data(); },
                               .downloadGates = [this] { return CopyDownloadGates{m_applePhotosGate, m_copyGate}; },
                               .editCopyOut = [this] { return m_editCopyOut.get(); },
                               .window = [this]() -> QWidget* { return m_mainWindow; },
                               .folderAccess = [this] { return m_folderAccess; }});
    installGalleryServices(photos, {.thumbnails = *m_thumbnailBuilder,
                                    .copyToDefault = m_exports->copyToDefault(),
                                    .copy = m_exports->copy()});
    publishGallerySelection(photos, *m_commandCenter, *m_preferences);
}

void OvelmereApp::createSettingsWindow(CatalogueCurationLease& curation, PhotosView& photos, BrowseView& browse)
{
    QPointer<PhotosView> shownPhotos(&photos);
    QPointer<BrowseView> shownBrowse(&browse);
    const auto changes = [](const char* name, auto* sender, auto signal) {
        return ThumbnailCachePruneCatalogueWatch::Source{
            name, [sender, signal](std::function<void()> notify) { return QObject::connect(sender, signal, notify); }};
    };
    m_settings = new SettingsWindowController(
        *m_preferences,
        {.locations = {.removableImport = &m_imports->removableImport(),
                       .copyTo = &m_exports->copyToDefault(),
                       .copyDestinations = m_copyDestinations.get()},
         .backup = &m_backup->service(),
         .curation = &curation,
         .thumbnailCatalogue = m_thumbnailCatalogue,
         .thumbnailOperationLog = m_thumbnailOperationLog.get(),
         .writersBusy = [this] { return backupWritersBusy(readWriterActivity()); },
         .catalogueChanges = {changes("scanDidComplete", m_imports, &FileImportCommands::scanDidComplete),
                              changes("thumbnailCacheDidChange", m_thumbnailBuilder,
                                      &PhotosThumbnailBuilder::thumbnailCacheDidChange),
                              // Capture details a build wrote back.
                              changes("catalogueDidChange", m_thumbnailBuilder,
                                      &PhotosThumbnailBuilder::catalogueDidChange),
                              changes("materializeDidComplete", &m_materialize->service(),
                                      &MaterializeService::materializeDidComplete),
                              // Folder removals and relocations in the sources sidebar.
                              changes("catalogueDidChange", &m_sourcesSidebar->sidebar(),
                                      &SourceLocationsView::catalogueDidChange),
                              changes("sourceLocationDidRelocate", &m_sourcesSidebar->sidebar(),
                                      &SourceLocationsView::sourceLocationDidRelocate),
                              changes("lightroomImportDidComplete", &m_applePhotos->coordinator(),
                                      &ApplePhotosImportCoordinator::libraryImportDidComplete),
                              // The catalog import command is made with the menus, after this window.
                              ThumbnailCachePruneCatalogueWatch::Source{
                                  "lightroomImportDidComplete",
                                  [this](std::function<void()> notify) {
                                      return QObject::connect(&m_lightroom->coordinator(),
                                                              &LightroomImportCoordinator::lightroomImportDidComplete,
                                                              notify);
                                  }}},
         .catalogueDidChange = [shownPhotos, shownBrowse] {
             if (shownPhotos)
                 shownPhotos->catalogueDidChange();
             if (shownBrowse)
                 shownBrowse->catalogueDidChange();
         }},
        this);
}

OperationLogViewerServices OvelmereApp::operationLogViewerServices()
{
    // Clearing the history is a curation write.
    OperationLogViewerServices services;
    const PairedClaimHooks hooks = pairedClaimHooks(&m_curationLease);
    services.curation = {.claim = hooks.claim, .release = hooks.release};
    services.backupOrRestoreRunning = hooks.busy;
    return services;
}

void OvelmereApp::createThumbnailServices()
{
    m_thumbnailCatalogue = &CoreThumbnailCatalogue::shared();
    m_thumbnailOperationLog = std::make_unique<RecorderThumbnailOperationLog>(*m_operationLog);
    const ThumbnailServices thumbnails = installThumbnailServices(
        {.preferences = *m_preferences,
         .operationLog = *m_operationLog,
         .catalogue = *m_thumbnailCatalogue,
         .thumbnailLog = *m_thumbnailOperationLog,
         .sources = *m_processingSources,
         .results = *m_processingResults,
         .backupOrRestoreRunning = [this] { return backupOrRestoreRunning(m_backup); },
         .culling = [this] { return m_culling; },
         .editorSaves = [this] { return m_editorSaves; },
         .savedScan = [this] { return m_savedScanFollowUp; },
         .savedScanBinding = [this] { return m_savedScanBinding; },
         .folderAccess = [this] { return m_folderAccess; },
         .materialize = [this] { return m_materialize; },
         .window = [this]() -> QWidget* { return m_mainWindow; },
         .refreshFileMenu = [this] {
             if (m_fileCommands)
                 m_fileCommands->refresh();
         }},
        this);
    m_thumbnailCache = thumbnails.cache;
    m_stampBackfill = thumbnails.backfill;
    m_thumbnailBuilder = thumbnails.builder;
    m_thumbnailPlan = thumbnails.plan;
}

void OvelmereApp::createCullingService()
{
    m_culling = installCulling({.preferences = *m_preferences,
                                .operationLog = *m_operationLog,
                                .sources = *m_processingSources,
                                .results = *m_processingResults,
                                .faceIndex = *m_faceIndex,
                                .savedScanBinding = [this] { return m_savedScanBinding; },
                                .savedScan = [this] { return m_savedScanFollowUp; },
                                .editorSaves = [this] { return m_editorSaves; },
                                .editor = [this] { return m_editor; },
                                .fileImportJobs = [this]() -> UnfinishedJobs* { return m_imports ? m_imports->jobs() : nullptr; }},
                               this);
}

void OvelmereApp::setUpProcessingStatus()
{
    const ProcessingStatusParts parts = installProcessingStatus(
        {.preferences = *m_preferences,
         .incarnation = [this] { return CatalogueIncarnationReading{.incarnation = m_catalogueIncarnation}; },
         .mainWindow = [this]() -> QWidget* { return m_commandCenter->mainWindow(); }},
        this);
    m_processingSources = parts.sources;
    m_processingResults = parts.results;
    m_processingStatus = parts.window;
    m_activityProtection = parts.protection;
}

QuitGuardHooks OvelmereApp::quitGuardHooks()
{
    OperationLogWindowController* logWindow = m_operationLogWindow;
    ProcessingStatusWindowController* controller = m_processingStatus;
    ProcessingActivityProtection* protection = m_activityProtection;
    PhotosThumbnailBuilder* thumbnails = m_thumbnailBuilder;
    QuitGuardHooks hooks;
    BackupApplication** backup = &m_backup;
    hooks.restoreOrResetAwaitsQuit = [backup] { return *backup && (*backup)->awaitsQuit(); };
    hooks.thumbnailBuilding = [thumbnails] { return thumbnails->isBuilding(); };
    // Pending stale search marks are written before the application ends; the result is not used.
    hooks.drainStaleVectorMarks = []() -> QCoro::Task<void> {
        co_await search::ImageVectorStaleCoalescer::shared().drain(false);
    };
    EditorInstallation** editor = &m_editor;
    hooks.presentEditorWritingSave = [editor]() -> QWidget* { return *editor ? (*editor)->presentEditorWritingSave() : nullptr; };
    hooks.prepareEditorsForQuit = [editor] { return !*editor || (*editor)->prepareEditorsForQuit(); };
    IntelligentCullingService* culling = m_culling;
    hooks.cullingRunning = [culling] { return culling->isAnalyzing(); };
    hooks.stopCullingForTermination = [culling] { return culling->stopForTermination(); };
    hooks.commitCullingTermination = [culling] { culling->beginTermination(); };
    hooks.cancelCullingTermination = [culling] { culling->withdrawTerminationIntent(); };
    // File Import stops and receipts what runs before termination is approved, not after.
    hooks.noteAcceptedQuitForFileImport = [this] {
        if (m_imports && m_imports->jobs())
            m_imports->jobs()->acceptQuit();
    };
    QPointer<WholeMachineDrivesCoordinator> drives = m_drives;
    hooks.prepareSavedScanForQuit = [drives] { return prepareDrivesForQuit(drives); };
    hooks.cancelSavedScanQuitPreparation = [drives] {
        if (drives)
            drives->quitWasCancelled();
    };
    help::HelpWindowController** helpWindow = &m_helpWindow;
    help::LicenseWindowController** licenseWindow = &m_licenseWindow;
    WholeMachineDetailsWindow** drivesWindow = &m_drivesWindow;
    hooks.closeAuxiliaryWindows = [logWindow, controller, helpWindow, licenseWindow, drivesWindow] {
        logWindow->closeWindow();
        controller->closeForQuit();
        if (*helpWindow)
            (*helpWindow)->close();
        if (*licenseWindow)
            (*licenseWindow)->close();
        // Closed as by the user: the coordinator's presentation ends with it.
        if (*drivesWindow)
            (*drivesWindow)->close();
    };
    hooks.applicationWillTerminate = [controller, protection] {
        protection->stop();
        controller->tearDown();
    };
    return hooks;
}

void OvelmereApp::setUpScanEverything()
{
    const ScanEverythingParts parts = installScanEverything(
        {.preferences = *m_preferences,
         .operationLog = *m_operationLog,
         .thumbnails = *m_thumbnailBuilder,
         .catalogue = *m_thumbnailCatalogue,
         .writerActivity = [this] { return readWriterActivity(); },
         .otherWritersBlocked = [this] { return otherCatalogueWritersBlocked(); },
         .savedScanBinding = [this] { return m_savedScanBinding; },
         .savedScan = [this] { return m_savedScanFollowUp; },
         .lightroom = [this] { return m_lightroom; },
         .applePhotos = [this] { return m_applePhotos; },
         .imports = [this] { return m_imports; },
         .folderAccess = [this] { return m_folderAccess; },
         .mainWindow = [this]() -> QWidget* { return m_mainWindow; },
         .refreshFileMenu = [this] {
             if (m_fileCommands)
                 m_fileCommands->refresh();
         }},
        this);
    m_drives = parts.drives;
    m_drivesWindow = parts.window;
    m_drivesSheetModel = parts.sheetModel;
}

bool OvelmereApp::otherCatalogueWritersBlocked() const
{
    // Until the backup service exists, the writers' own words decide.
    if (!m_backup)
        return scanEverythingBusyReason(readWriterActivity()).has_value();
    const BackupRestoreService& service = m_backup->service();
    BackupRestoreWriterFacts facts{.isBackingUp = [&service] { return service.isBackingUp(); },
                                   .isRestoring = [&service] { return service.isRestoring(); }};
    if (service.hasWritersBusyCheck())
        facts.writersBusyCheck = [&service] { return !service.confirmWritersIdleQuietly(); };
    return backupRestoreBlocksWriters(facts);
}

QCoro::Task<void> OvelmereApp::readCatalogueIncarnation()
{
    QPointer self(this);
    const coreapi::CatalogueIncarnationResult reading = co_await coreapi::catalogueIncarnation();
    if (!self || reading.error)
        co_return;
    m_catalogueIncarnation = reading.incarnation;
    emit m_processingResults->resultsChanged();
}

OvelmereApp::~OvelmereApp()
{
    // The panel's content reads the preferences, which go with the members before the children.
    delete m_editor;  // editor windows still open watch the preferences
    m_editor = nullptr;
    delete m_processingStatus;
    delete m_settings;  // its window watches the preferences
    delete m_operationLogWindow->window();  // a top-level window: nothing else owns it
    delete m_helpWindow;  // its illustrations unpin from the cache, a child that goes later
    delete m_licenseWindow;
    delete m_drivesWindow;  // a top-level window that shows the coordinator
    delete m_drives;
    delete m_mainWindow;
    delete m_bookmarkRestoration;  // before the store it reads goes with the members
    delete m_search;  // its builder watches the preferences
    m_search = nullptr;
}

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
            faceIndex->start();
            return true;
        }
        if (pass == OwedPass::culling) {
            culling->start(FocusAnalysisScope::wholeCatalogue(), IntelligentCullingService::kPageSize,
                           similarGroupingBackstop);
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
    ThumbnailStampBackfill* backfill = m_stampBackfill;
    // Folder Sync is fed by the sources sidebar's location monitor, not by its own probe.
    services.startBackgroundMaintenance = [backfill] { backfill->startIfNeeded(); };
    ThumbnailBuildPlanCoordinator* plan = m_thumbnailPlan;
    services.refreshThumbnailBuildPlan = [plan]() -> QCoro::Task<void> { return plan->runLaunchCloudCheck(); };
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
    services.fileImportTakesOverOwedPasses = [this](bool mayTakeOver) {
        return takeFileImportLaunchTurn(m_savedScanFollowUp, m_drives, m_imports->jobs(), mayTakeOver);
    };
    services.allowFileImportCarryOn = [this] { letFileImportCarryOn(m_drives, m_imports->jobs()); };
    services.startNegativeKeywordIndex = [keywords = m_negativeKeywords] { keywords->start(); };
    return services;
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
    // A Copy and Import cut off by a crash owes a thumbnail pass; the launch then runs it.
    m_exports->importer().reportUnfinishedRunsAtLaunch();
    m_launch->run();
}

QMenu* OvelmereApp::menu(const QString& title) const
{
    for (QAction* action : m_mainWindow->menuBar()->actions())
        if (action->menu() && action->text() == title)
            return action->menu();
    return nullptr;
}

WriterActivity OvelmereApp::readWriterActivity() const
{
    // Each writer service that exists reports here; one left out would let a backup start under it.
    WriterActivity activity;
    activity.drivesCoordinatorExists = m_drives != nullptr;
    if (m_drives) {
        activity.drivesPhase = m_drives->phase();
        activity.drivesPresenting = m_drives->isPresenting();
    }
    // Asked from the first window states on, before every service exists: a missing one is idle.
    activity.photosThumbnailsBuilding = m_thumbnailBuilder && m_thumbnailBuilder->isBuilding();
    activity.culling = m_culling && m_culling->isAnalyzing();
    activity.thumbnailCacheBuilding = m_thumbnailCache && m_thumbnailCache->isBuilding();
    activity.thumbnailStampsRunning = m_stampBackfill && m_stampBackfill->isRunning();
    activity.faceIndexBuilding = m_faceIndex && m_faceIndex->isBuilding();
    activity.stackSplitRunning = m_stackSplitter && m_stackSplitter->isRunning();
    activity.negativesRunning = m_negatives && m_negatives->isRunning();
    if (m_search) {
        activity.searchIndexBuilding = m_search->builder().isBuilding();
        activity.searchIndexRebuilding = m_search->builder().isRebuilding();
        activity.semanticSearching = m_search->runner().isSearching();
    }
    activity.vectorStoreWriting = VectorStoreWrites::inProgress();
    if (m_exports) {
        const CopyServiceState& copy = m_exports->copy().state();
        activity.copyPreparing = copy.isPreparing;
        activity.copyCopying = copy.isCopying;
        activity.copyFinishing = copy.isFinishing;
    }
    activity.copyGateDownload = m_copyGate && m_copyGate->isMaterializingForCopy();
    activity.photosCopyOutsInFlight = m_editCopyOut ? m_editCopyOut->copiesInFlight() : 0;
    activity.deferredWriterAdmission = m_editorSaves && m_editorSaves->hasDeferredWriterAdmission();
    activity.editorSaveMutating = m_editorSaves && m_editorSaves->hasCatalogueMutationInProgress();
    activity.curationClaims = m_curationLease ? m_curationLease->activeClaimCount() : 0;
    activity.folderSyncRunning = m_folderSync && m_folderSync->isSyncRunning();
    if (m_imports) {
        if (const UnfinishedJobs* jobs = m_imports->jobs()) {
            activity.carryOnHoldingLibrary = jobs->isCarryingOn();
            activity.carryOnStageInFlight = jobs->status().stageInFlight();
            if (jobs->reservation())
                activity.heldFileImportReservation = jobs->reservation()->token;
            activity.heldReservationInThumbnailStage = jobs->isHeldReservationInThumbnailStage();
        }
        activity.scanning = m_imports->scan().isScanning();
        activity.cardImporting = m_imports->removableImport().isRunning();
        activity.removableDestinationSet = !m_imports->removableImport().destinationDisplayPath().empty();
    }
    if (m_applePhotos && isBusy(m_applePhotos->coordinator().phase()))
        activity.applePhotosPhase = ImportPhase::running;
    if (m_lightroom) {
        activity.lightroomPhase = m_lightroom->writerPhase();
        activity.lightroomPreparingPostImport = m_lightroom->coordinator().isPreparingPostImport();
    }
    if (m_backup) {
        activity.backingUp = m_backup->service().isBackingUp();
        activity.restoring = m_backup->service().isRestoring();
        activity.backupWritersCheckInstalled = m_backup->service().hasWritersBusyCheck();
    }
    return activity;
}

void OvelmereApp::buildMenus()
{
    QMenuBar* bar = m_mainWindow->menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    // Commands whose services are not built yet are not shown; each area adds its action here.
    std::map<FileMenuItem, std::function<void()>> actions;
    actions[FileMenuItem::buildThumbnailCache] = [this] {
        // The grouping backstop and the culling pass follow the whole-library build.
        m_preferences->setBool("similarGroupingBackstopPending", true);
        m_preferences->setBool("cullingPassPending", true);
        m_thumbnailBuilder->start({}, true, true);
    };
    actions[FileMenuItem::intelligentCulling] = [this] { m_culling->startWholeCatalogueFromMenu(); };
    actions[FileMenuItem::scanEverything] = [this] { m_drives->beginSession(); };
    actions[FileMenuItem::import] = [this] { m_imports->chooseAndImport(); };
    actions[FileMenuItem::importApplePhotosLibrary] = [this] { m_applePhotos->chooseAndImport(); };
    m_lightroom = new LightroomImportCommand(*m_operationLog, [this]() -> QWidget* { return m_mainWindow; }, this);
    wireLightroomImport(*m_lightroom, {.folderAccess = m_folderAccess,
                                       .thumbnails = m_thumbnailBuilder,
                                       .operationLog = m_operationLog,
                                       .folderSync = m_folderSync,
                                       .notice = &m_importInterruption->notice(),
                                       .editorSaves = [this] { return m_editorSaves; },
                                       .window = [this]() -> QWidget* { return m_mainWindow; }});
    actions[FileMenuItem::importLightroomCatalog] = [this] { m_lightroom->chooseAndImport(); };
    m_importInterruption->watchImporters();
    actions[FileMenuItem::importFromRemovableStorage] = [this] { m_imports->chooseAndImportFromRemovableStorage(false); };
    actions[FileMenuItem::importFromRemovableStorageIncludingDuplicates] = [this] {
        m_imports->chooseAndImportFromRemovableStorage(true);
    };
    actions[FileMenuItem::setRemovableImportDestination] = [this] { m_imports->chooseRemovableImportDestination(); };
    actions[FileMenuItem::clearRemovableImportDestination] = [this] { m_imports->confirmClearRemovableImportDestination(); };
    actions[FileMenuItem::resetAllAppData] = [this] { m_backup->resetAllData(); };
    actions[FileMenuItem::syncChangedFolders] = [this] { m_folderSyncInstallation->syncChangedFolders(); };
    actions[FileMenuItem::findFilmNegatives] = [this] { m_negativeCommands->findFilmNegativesAction()->trigger(); };
    // The build's summary alert follows it when it finishes.
    actions[FileMenuItem::buildFaceRecognitionIndex] = [this] {
        m_faceIndex->start([window = QPointer<QWidget>(m_mainWindow)](const faces::FaceRecognitionIndexSummary& summary) {
            faces::showSummaryAlert(window, summary);
        });
    };
    actions[FileMenuItem::buildSearchIndex] = [this] { m_search->buildFromMenu(); };
    actions[FileMenuItem::rebuildSearchIndex] = [this] { m_search->rebuildFromMenu(m_mainWindow); };
    m_fileCommands = new FileMenuCommands(*file, std::move(actions), [this] { return readWriterActivity(); });
    if (!file->isEmpty())
        file->addSeparator();
    m_backup->addMenuCommands(*file);
    m_settings->addBackupTabCommands(*file);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit Ovelmere"), m_quitGuard, &QuitGuard::requestQuit);
    // Spelled out: the standard Quit binding is empty under platform themes with the Windows key scheme.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);

    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    addPasteboardCommands(*edit, *m_commandCenter);
    addSelectionCopyCommands(*edit, *m_commandCenter, *m_preferences);
    edit->addSeparator();
    m_settings->addMenuCommand(*edit);

    QMenu* view = bar->addMenu(QStringLiteral("View"));
    QAction* status = view->addAction(QStringLiteral("Processing Status"), m_processingStatus,
                                      &ProcessingStatusWindowController::showRequested);
    status->setToolTip(QStringLiteral(
        "Show live processing progress in a separate window that stays visible when the main window is minimized."));
    status->setStatusTip(status->toolTip());
    view->addAction(QStringLiteral("Logging"), m_operationLogWindow, &OperationLogWindowController::show);

    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    m_helpImages = new help::HelpImageCache(this);
    m_helpWindow = new help::HelpWindowController(*m_helpImages, m_preferences.get(),
                                                  help::HelpTopicLoader::defaultResourceRoot(), this);
    m_licenseWindow = new help::LicenseWindowController(this);
    QAction* helpWindow = help->addAction(QStringLiteral("Ovelmere Help"), this, [this] { m_helpWindow->show(); });
    helpWindow->setShortcut(QKeySequence(Qt::Key_F1));
    helpWindow->setShortcutContext(Qt::ApplicationShortcut);
    help->addSeparator();
    help->addAction(QStringLiteral("License Agreement"), this,
                    [this] { m_licenseWindow->show(help::LicenseDocument::licenseAgreement); });
    help->addAction(QStringLiteral("Acknowledgments"), this,
                    [this] { m_licenseWindow->show(help::LicenseDocument::acknowledgments); });
    help->addSeparator();
    help->addAction(QStringLiteral("About Ovelmere"), this, &OvelmereApp::showAbout);
}

void OvelmereApp::buildTextSizeMenu(QMenu& view)
{
    QMenu* textSize = view.addMenu(QStringLiteral("Text Size"));
    auto* choices = new QActionGroup(textSize);
    choices->setExclusive(true);
    const char* titles[] = {"Small", "Medium", "Large", "Extra Large"};
    for (int value = 0; value < 4; ++value) {
        QAction* choice = textSize->addAction(QString::fromUtf8(titles[value]));
        choice->setCheckable(true);
        choice->setData(value);
        choices->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, value] { m_preferences->setInteger(kTextSizePreferenceKey, value); });
    }
    // The picker follows the stored value each time it opens, also after a change made elsewhere.
    auto select = [this, choices] {
        const int64_t stored = m_preferences->integerValue(kTextSizePreferenceKey);
        for (QAction* choice : choices->actions())
            choice->setChecked(choice->data().toInt() == stored);
    };
    connect(textSize, &QMenu::aboutToShow, this, select);
    select();
}

void OvelmereApp::showAbout()
{
    help::showAboutBox(m_mainWindow);
}

void OvelmereApp::bringForward()
{
    m_mainWindow->showNormal();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void OvelmereApp::endApplication()
{
    if (m_ending)
        return;
    m_ending = true;
    const platform::SysStatus saved = m_preferences->synchronize();
    if (!saved.ok())
        platform::Logger(std::string(platform::kAppLogSubsystem), "Launch")
            .error("The preferences could not be saved before quitting: " + saved.message());
    closeCatalogueThenTerminate();
}

QCoro::Task<void> OvelmereApp::closeCatalogueThenTerminate()
{
    QPointer self(this);
    // Waits for the catalogue job in progress; the checkpoint leaves no write-ahead log behind.
    const bool closed = co_await coreapi::closeCatalogue();
    if (!self)
        co_return;
    if (!closed)
        platform::Logger(std::string(platform::kAppLogSubsystem), "Launch")
            .error("The catalogue could not be checkpointed before quitting; it replays its log at the next launch.");
    if (m_options.terminate)
        m_options.terminate();
    else
        QCoreApplication::exit(0);  // quit() would ask the windows to close again
}

}  // namespace ovelmere
