/*
 * Builds the application's object graph in one constructor, connects the parts to each other and
 * takes the graph down again in a fixed order. Parts made early need parts made later, so those
 * links are lambdas or addresses of member pointers, read when asked and possibly null until then;
 * links to parts that exist already are references or copied pointers. Many parts are QObject
 * children of the application, while the preferences and some stores are members, which go before
 * the children. A quit runs from the quit guard or the launch sequence through endApplication to
 * the catalogue close and the exit.
 */
#include "app/main/application/OvelmereApp.h"

#include <clocale>

#include <QApplication>
#include <QPointer>
#include <QSettings>

#include "app/applephotos/ApplePhotosEditCopyOut.h"
#include "app/applephotos/ApplePhotosImportCommands.h"
#include "app/backup/BackupApplication.h"
#include "app/backup/BackupRestoreService.h"
#include "app/browse/panes/GalleryPanes.h"
#include "app/browse/view/BrowseQueryHeader.h"
#include "app/browse/view/BrowseView.h"
#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/cloud/CopyCloudGate.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/KeywordStore.h"
#include "app/culling/IntelligentCullingService.h"
#include "app/export/CopyCatalogueImporter.h"
#include "app/export/CopyService.h"
#include "app/export/ExportServices.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/common/VolumeStatus.h"
#include "app/fileimport/removable/RemovableStorageImportService.h"
#include "app/fileimport/unfinished/FileImportCarryOnStatus.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/folders/access/BookmarkRestoration.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/GrantRegistry.h"
#include "app/folders/sidebar/SourceLocationsView.h"
#include "app/folders/sync/FolderSyncService.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/header/GalleryQueryHeader.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/help/HelpWindowController.h"
#include "app/help/LicenseAgreementWindow.h"
#include "app/infrastructure/files/CopyDestinationBookmarkStore.h"
#include "app/infrastructure/process/InstanceChannel.h"
#include "app/infrastructure/process/OpenFileLimit.h"
#include "app/infrastructure/process/QuitGuard.h"
#include "app/infrastructure/process/StartupPerformance.h"
#include "app/infrastructure/queues/FileMenuCommands.h"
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
#include "app/main/library/FolderSyncInstallation.h"
#include "app/main/library/ImportInterruptionInstallation.h"
#include "app/main/library/LibraryImportInstallation.h"
#include "app/main/library/ScanEverythingInstallation.h"
#include "app/main/library/SettingsInstallation.h"
#include "app/main/library/SourcesSidebarInstallation.h"
#include "app/main/passes/CullingInstallation.h"
#include "app/main/passes/FaceIndexInstallation.h"
#include "app/main/passes/FileImportThumbnailInstallation.h"
#include "app/main/passes/FilmNegativeInstallation.h"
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
#include "app/metadata/WorkerAdmission.h"
#include "app/negatives/NegativeDetectionInstallation.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/negatives/NegativeKeywordIndex.h"
#include "app/operationlog/logviewer/OperationLogWindowController.h"
#include "app/operationlog/processingstatus/ProcessingActivityProtection.h"
#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/operationlog/processingstatus/ProcessingStatusWindowController.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/scan/service/ScanService.h"
#include "app/search/ImageVectorStaleCoalescer.h"
#include "app/search/SearchIndexBuilder.h"
#include "app/search/SemanticSearchRunner.h"
#include "app/settings/PreferenceDefaults.h"
#include "app/settings/SettingsWindowController.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/CoreThumbnailServices.h"
#include "app/thumbnails/cache/RecorderThumbnailOperationLog.h"
#include "app/wholemachine/coordinator/WholeMachineCoordinatorSheetModel.h"
#include "app/wholemachine/coordinator/WholeMachineDetailsWindow.h"
#include "app/wholemachine/coordinator/WholeMachineLiveServices.h"
#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"
#include "app/wholemachine/sheet/WholeMachineProgressStrip.h"
#include "platform/files/AppFolders.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

// The order of the lines matters throughout. A part passed by reference or by value has to exist
// at that line; one passed through a getter or as the address of its member pointer may come
// later. The groups run from process settings and preferences through logs and background passes,
// the two tabs and the main window, imports and backup, and the commands and sidebar to the
// viewers, settings, menus and status feeds. Before moving a line, check which members it
// dereferences at once.
OvelmereApp::OvelmereApp(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    raiseOpenFileLimit();
    // One clock reading serves both calls, so the app_init mark carries the same instant as the
    // launch start. The mark is made only when recordLaunchStart returns true for this start.
    const double now = systemUptimeSeconds();
    if (StartupPerformance::process().recordLaunchStart(now))
        StartupPerformance::process().mark("app_init", 0, now);

    // The cast gives null when there is no application object or when it is a plain
    // QCoreApplication, and the dark palette is then skipped. The QApplication has to exist before
    // this constructor runs for the palette to be applied.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyDarkAppearance(*application);
    // Qt sets the C library to the user's locale; numbers the program prints or parses with it
    // (snprintf, strtod, the libraries' text) keep a decimal point whatever the user's separator.
    std::setlocale(LC_NUMERIC, "C");
    // Qt keeps its own settings (the file dialog's history) in the app data folder, not in the
    // QtProject.conf every Qt program shares, so a reset of Ovelmere leaves none of it behind.
    const QString qtSettingsFolder = QString::fromStdString(platform::applicationDataFolder().string());
    // QSettings::setPath works per format and does not reach QSettings objects that already exist,
    // so both formats are set, and set before the windows are built.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qtSettingsFolder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, qtSettingsFolder);
    // The parts below are handed *m_preferences, so it is created first and its defaults are
    // registered before the first of them can read a value. As a unique_ptr member it is destroyed
    // before the QObject children, which is why the destructor deletes some of those children by
    // hand.
    m_preferences = std::make_unique<platform::Preferences>(platform::Preferences::defaultFile());
    registerPreferenceDefaults(*m_preferences);
    m_preferences->keepCopyOfMistypedValues();
    // The one book of cloud download requests: a provider that stalls for one feature holds back all.
    m_cloudRegistry = std::make_shared<CloudMaterializeTriggerRegistry>();
    // The tracker is a process-wide object that exists without this application object, so it is
    // given the registry here. Browse, the Apple Photos import, the copy gate and the materialize
    // installation get the same one further down.
    SinglePhotoDownloadTracker::shared().setRegistry(m_cloudRegistry);

    m_commandCenter = new ActiveTabCommandCenter(this);
    m_operationLogNotifier = new OperationLogNotifier(this);
    // The saved-scan binding is created much further down, so the tracker's view gets the address
    // of the member pointer; passing the pointer itself would hand over null.
    auto* cullingProgress = new CullingProgressTracker(*m_operationLogNotifier, cullingBindingView(&m_savedScanBinding), this);
    // The NewJobAdmission is created inline and passed by reference. Its QObject parent owns it,
    // as it owns the tracker and the recorder, so no member has to keep it for deletion.
    m_operationLog = new OperationLogRecorder(*m_operationLogNotifier, *new NewJobAdmission(this), *cullingProgress, this);
    m_operationLogWindow = new OperationLogWindowController(*m_operationLogNotifier, operationLogViewerServices(), this);
    // Sets m_processingSources and m_processingResults, which the face index installation
    // dereferences in the next statement, and the status controller and activity protection that
    // quitGuardHooks copies.
    setUpProcessingStatus();
    // Backup, editor saves and search do not exist yet, so the builder reaches them through
    // lambdas that read the members at the time of the call. A face index that ends while m_search
    // is null, before the search index is installed or after the destructor cleared it, starts no
    // search pass.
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
    // Saved scan, search, culling and the negatives service itself go in as addresses of member
    // pointers, since not one of them is assigned yet; m_negatives is set only after this call
    // returns. Code that follows these addresses has to expect null during construction.
    const negatives::NegativeDetectionInstallation negativeDetection = negatives::installNegativeDetection(
        *m_preferences, *m_operationLog, *m_processingSources, *m_processingResults, this,
        negativeDetectionNeighbours({.preferences = *m_preferences,
                                     .faceIndex = *m_faceIndex,
                                     .savedScan = &m_savedScanFollowUp,
                                     .search = &m_search,
                                     .culling = &m_culling,
                                     .negatives = &m_negatives,
                                     .backupOrRestoreInProgress = [this] { return backupOrRestoreRunning(m_backup); },
                                     .wholeMachineJobRunning = [this] { return wholeMachineJobRunning(m_drives); },
                                     .editorSaves = [this] { return m_editorSaves; }}));
    // The service, its keyword index and its commands come back together. The service is connected
    // to the passes, the views and the saved scan below, while the keyword index goes to the
    // views, the imports, the editor's film-negative test and the companion routes.
    m_negatives = negativeDetection.service;
    connectNegativesToFaceIndex(*m_faceIndex, *m_negatives);
    m_negativeKeywords = negativeDetection.keywords;
    m_negativeCommands = negativeDetection.commands;
    createThumbnailServices();
    // Dereferences m_faceIndex, so it stays below the face index installation. It does not need
    // the search index or the saved scan yet, which reach culling through the address of
    // m_culling.
    createCullingService();
    // Dereferences the thumbnail builder and the thumbnail catalogue, so createThumbnailServices
    // has to come first. The progress strip in the main window later needs the sheet model this
    // call sets.
    setUpScanEverything();
    // quitGuardHooks copies the thumbnail builder, culling and drives pointers by value, so the
    // guard has to follow the three calls above. Built earlier, its hooks would keep null pointers
    // for the whole run and dereference two of them at quit.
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
    // The main window is made further down, so it is passed as a getter that gives null until
    // then. The same getter is used for other parts throughout this constructor.
    m_collections = new CollectionsInstallation(*curationLease, [this]() -> QWidget* { return m_mainWindow; }, this);
    // One keyword store, reached through m_collections, serves the side panels, Browse and the
    // film-negative wiring, so they work on the same object.
    KeywordStore* keywordStore = &m_collections->keywords();
    auto* panes = new GalleryPanes(*m_preferences, *photos, keywordStore);
    content->setTabContent(ContentView::TabSelection::photos, panes);
    connect(content, &ContentView::tabDidChange, photos, &PhotosView::tabDidChange);
    auto* browse = new BrowseView(*m_preferences, nullptr, m_cloudRegistry);
    browse->setOperationLog(m_operationLog);
    browse->setCurationLease(*curationLease);
    browse->setKeywordStore(*keywordStore);
    browse->setCollectionStore(m_collections->collections());
    // The File Import commands come later; they are asked at each page load.
    browse->setImportCarriesOn([this] {
        // False until both the import commands and their jobs exist, so a page loaded that early
        // counts as having no import carrying on. The order of the tests matters, as each pointer
        // is used by the one after it.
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
    // The hooks answer from the members at call time, because the backup and the editor-save
    // coordinator come later. Without a coordinator editorMutating is false and a release does
    // nothing. The runner is the same SemanticSearchRunner that both query headers and the
    // description search command use.
    SearchIndexParts searchParts{
        .preferences = *m_preferences,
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
        }};
    // Fills the links to the other passes and has to run before the struct is moved into the
    // installation in the next statement. They are addresses of member pointers;
    // m_savedScanFollowUp is still null at this point and becomes visible through its address once
    // assigned.
    fillSearchIndexPassHooks(searchParts, {.thumbnails = &m_thumbnailBuilder,
                                           .culling = &m_culling,
                                           .faceIndex = &m_faceIndex,
                                           .negatives = &m_negatives,
                                           .savedScan = &m_savedScanFollowUp});
    // From this assignment on, earlier hooks that test m_search, such as the face index's request
    // for a search pass, have a builder to call.
    m_search = new SearchIndexInstallation(std::move(searchParts), this);
    connectNegativesToSearchIndex(m_search->builder(), *m_negatives);
    m_search->followGallery(*photos);
    // Built on the one curation lease and copied into both query headers, so a claim made from
    // either tab is weighed against the same lease.
    const PairedClaimHooks savedQueryClaims = pairedClaimHooks(&m_curationLease);
    // A call makes one connection, which Qt drops when the context object is destroyed. m_backup
    // is looked up at the time of the call and is null until the backup is installed further down,
    // so a subscription has to be asked for after that point to take effect.
    const auto followBackupOrRestore = [this](QObject* context, std::function<void()> changed) {
        if (m_backup)
            connect(&m_backup->service(), &BackupRestoreService::stateChanged, context, std::move(changed));
    };
    auto* queryHeader = new GalleryQueryHeader(*photos, *semanticSearch, *m_preferences,
                                               {.claimCuration = savedQueryClaims.claim,
                                                .releaseCuration = savedQueryClaims.release,
                                                .backupOrRestoreRuns = savedQueryClaims.busy,
                                                .followBackupOrRestore = followBackupOrRestore},
                                               this);
    m_collections->installInGallery(*photos, *queryHeader);
    auto* browseHeader = new BrowseQueryHeader(*browse, *semanticSearch,
                                               {.claimCuration = savedQueryClaims.claim,
                                                .releaseCuration = savedQueryClaims.release,
                                                .backupOrRestoreRuns = savedQueryClaims.busy,
                                                .followBackupOrRestore = followBackupOrRestore},
                                               &queryHeader->similarMenuStates(), this);
    // Only the bar of the tab in front takes Ctrl+Shift+F.
    showFrontTabBar(*content, queryHeader->bar(), browseHeader->bar(), browseHeader);
    // Culling, the search index and film-negative detection report in the Browse tab's status stack.
    installBrowseServiceStrips(*browse, *m_processingSources, *m_negatives, &m_culling, &m_search,
                               currentTextScale(*m_preferences));
    m_search->followSimilarMenu(queryHeader->similarMenuStates());
    // The window is made without a QObject parent, so the destructor deletes it by hand. The
    // command center is told of it at once, because the processing-status services ask the center
    // for the window and not m_mainWindow.
    m_mainWindow = new MainWindow(content, *m_quitGuard);
    m_commandCenter->setMainWindow(m_mainWindow);
    WholeMachineProgressStrip::placeAtFoot(*m_mainWindow, *m_drivesSheetModel);
    // m_imports->scan() is the scan service that the rest of the application shares: processing
    // status, the job strips, folder sync, the editor, the sources sidebar and Scan Everything are
    // all pointed at it below. Those lines therefore have to stay after this one.
    m_imports = new FileImportCommands(*m_preferences, *m_operationLog, [this] { return m_mainWindow; },
                                       m_options.metadataWorker, this);
    // Imports and thumbnail builds show their progress in the gallery's job-strip row and the
    // Processing Status window.
    m_processingSources->followScanService(m_imports->scan());
    // The row starts with the feeds that exist by now. Card import, file import status, the
    // interruption notice, folder sync, backup, exports and materialize are added by setters
    // further down, as those parts are made.
    GalleryJobStripRow* jobStrips = installGalleryJobStrips(*photos, *m_processingSources,
                                                            {.scan = m_imports->scan(),
                                                             .thumbnails = *m_thumbnailBuilder,
                                                             .negatives = *m_negatives,
                                                             .faceIndex = *m_faceIndex,
                                                             .culling = &m_culling,
                                                             .search = &m_search,
                                                             .cache = m_thumbnailCache},
                                                            currentTextScale(*m_preferences), photos);
    m_applePhotos = new ApplePhotosImportCommands([this] { return m_mainWindow; }, m_cloudRegistry, this);
    // m_folderAccess is assigned a few lines below, so it goes in as a getter. The other parts
    // exist already and are copied as plain pointers, which would stay null for the wiring if
    // their creation moved below this call.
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
    // Comes before BookmarkRestoration, which takes references to this store and to the folder
    // access. The store is a member and goes before the children, so the destructor deletes the
    // restoration by hand.
    m_copyDestinations = std::make_unique<CopyDestinationBookmarkStore>(*m_preferences);
    m_exports = new ExportServices(*m_preferences, *m_operationLog, this);
    // The folder a Copy and Import copies into was chosen by the user: its copies are covered.
    m_exports->importer().setGrantDestination([access = QPointer(m_folderAccess)](const std::filesystem::path& folder) {
        // The grant is held through a QPointer, so a copy reported after the grant was destroyed
        // changes nothing.
        if (access)
            access->registry().relocate(folder.string(), access->stores());
    });
    // Copy and Import holds a claim until its copies are catalogued: a backup or restore refuses
    // it and tells the user, and none starts while it is held.
    m_exports->copy().setCurationClaim([curationLease] {
        return curationLease->claim(QStringLiteral("Your Copy and Import was not started, so nothing was copied."));
    });
    m_bookmarkRestoration = new BookmarkRestoration(*m_preferences, *m_folderAccess, *m_copyDestinations,
                                                    platform::systemVolumeDirectory(), this);
    // The registry precedes the binding, which takes it by reference. File import, its jobs and
    // thumbnails and the saved-scan follow-up get the same registry, so they resolve bindings
    // through one object.
    m_bindingRegistry = std::make_unique<CatalogueBindingRegistry>();
    m_imports->setCatalogueBindings(m_bindingRegistry.get());
    // From this assignment on, the getters given earlier to thumbnails, culling and Scan
    // Everything, and the incarnation reading in setUpProcessingStatus, find a binding; before it
    // they report none. The backup takes the binding by reference, so it comes after this.
    m_savedScanBinding = new ScanCatalogueBinding(
        ScanCatalogueBinding::defaultBarrierPath(), *m_bindingRegistry, CatalogueIncarnationCalls::core(),
        [this] { return backupOrRestoreRunning(m_backup); }, this);
    // The earlier runs shown follow the binding's catalogue: a new incarnation hides the old ones.
    connect(m_savedScanBinding, &ScanCatalogueBinding::changed, m_processingResults,
            &ProcessingStatusSavedResults::resultsChanged);
    // The metadata reader and the cloud registry are asked for at each use. The registry getter
    // gives null until m_materialize is set much further down, so a follow-up that runs sooner has
    // to do without it.
    m_savedScanFollowUp = new SavedScanFollowUpInstallation(
        {.binding = m_savedScanBinding, .registry = m_bindingRegistry.get(), .preferences = m_preferences.get(),
         .catalogue = m_thumbnailCatalogue, .builder = m_thumbnailBuilder, .culling = &m_culling,
         .wholeMachineRunning = [this] { return wholeMachineJobRunning(m_drives); },
         .operationLog = m_operationLog,
         .metadataReader = [this]() -> ImageMetadataReader* { return m_imports ? &m_imports->scan().reader() : nullptr; },
         .cloudRegistry = [this]() -> CloudMaterializeTriggerRegistry* {
             return m_materialize ? &m_materialize->registry() : nullptr;
         }},
        this);
    m_savedScanFollowUp->followInProcessingStatus(*m_processingSources);
    m_savedScanFollowUp->installCarriesOnHook(m_drives);
    // Search, negatives and the follow-up need links in both directions. The search index was
    // built with the address of m_savedScanFollowUp; now that both sides exist, its builder and
    // the negatives service are attached to the follow-up.
    connectSearchIndex(*m_savedScanFollowUp->services(), &m_search->builder());
    connectNegativesToSavedScan(m_savedScanFollowUp->followUp(), *m_negatives);
    m_folderSync = new FolderSyncService(std::chrono::seconds(7), this);
    // Takes the binding, the thumbnail catalogue and builder, the gallery and the quit guard by
    // reference, so it comes after them. The stack splitter is made later and the search index is
    // cleared in teardown, so these are getters. Once m_backup is set, the many earlier hooks that
    // ask backupOrRestoreRunning have a backup to look at.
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
                                  // With no interruption installation yet, the notice counts as
                                  // cleared: the first operand is true and clearNotice is not
                                  // called. Otherwise the result is what clearNotice returns.
                                  return !m_importInterruption || m_importInterruption->clearNotice();
                              },
                              .endApplication = [this] { endApplication(); },
                              .sourcesDidChange = [this] {
                                  if (m_sourcesSidebar)
                                      m_sourcesSidebar->catalogueDidChange();
                              }},
                             this);
    // Imports record their first comparisons and the folders they finished through the sweep, and
    // wait for editor saves.
    wireFileImportWriters(*m_imports, m_folderSync, [this] { return m_editorSaves; });
    // m_editorSaves is set only in installGalleryCommands, further down. Apple Photos, file import
    // and folder sync therefore get getters for it; a plain copy taken here would be null.
    wireApplePhotosImport(*m_applePhotos, {.folderSync = m_folderSync,
                                           .thumbnails = *m_thumbnailBuilder,
                                           .editorSaves = [this] { return m_editorSaves; }});
    // Has to stay above the lines that use m_imports->jobs(). The thumbnail installation takes
    // that pointer, and the job strips dereference it to reach status().
    installFileImportJobs(*m_imports, *m_bindingRegistry, [this] { return backupOrRestoreRunning(m_backup); },
                          m_savedScanBinding);
    // Takes the address of the search builder and the current jobs pointer directly, with no
    // getter in between. Both the search installation and installFileImportJobs have to be done by
    // now.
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
    // The backup's clearImportInterruptionNotice hook tests this member, so the backup could be
    // installed before it. The import commands and the window are passed as getters and looked up
    // when needed.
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
    // m_folderSync was made earlier so that the import wiring could be given it; the installation
    // now joins it to the scan service, the backup state and the editor saves. If m_imports is
    // gone, the reservation hook answers false, that is, no reservation is held elsewhere.
    m_folderSyncInstallation = new FolderSyncInstallation(
        {.service = m_folderSync,
         .scan = &m_imports->scan(),
         .operationLog = m_operationLog,
         .preferences = m_preferences.get(),
         .backingUpOrRestoring = [this] { return backupOrRestoreRunning(m_backup); },
         .otherPassRunning = [this] { return folderSyncPipelineBusy(readWriterActivity()); },
         .editorSaves = [this] { return m_editorSaves; },
         .fileImportReservationHeldElsewhere =
             [imports = QPointer(m_imports)] { return imports && imports->fileImportReservationHeldElsewhere(); },
         .writerAdmission = importWriterAdmission([this] { return m_editorSaves; }),
         .window = [this]() -> QWidget* { return m_mainWindow; },
         // Removed records and new files show in both tabs and in the sources sidebar's counts.
         .catalogueDidChange =
             [this, photos, browse = QPointer(browse)] {
                 photos->catalogueDidChange();
                 if (browse)
                     browse->catalogueDidChange();
                 // The sidebar is created after this installation, so a change that arrives sooner
                 // refreshes the two tabs and skips it.
                 if (m_sourcesSidebar)
                     m_sourcesSidebar->catalogueDidChange();
             }},
        currentTextScale(*m_preferences), this);
    jobStrips->setFolderSyncPending(m_folderSyncInstallation->rollupProbe(), m_folderSyncInstallation->statusLine());
    jobStrips->setBackup(m_backup->service());
    jobStrips->setCloudNotice(*m_thumbnailPlan);
    m_launch = new LaunchSequence(*content, *m_preferences, catalogueFilePath(), launchServices(), this);
    installAdditiveImportRestart(*content);
    m_channel = new InstanceChannel(m_options.lockFile, this);
    // Creates m_editorSaves and m_editor. The Scan Everything ingest and the sources sidebar below
    // take m_editorSaves as it is at that moment, so moving them above this call would leave them
    // without a coordinator.
    installGalleryCommands(*photos);
    // Scan Everything reads and stores what it finds through the same scan service, giving way to editor saves.
    installScanEverythingIngest(m_drives->generalIngest(), m_imports->scan(), m_editorSaves, m_cloudRegistry);
    // The address of the import commands' worker admission is captured, so a limit set by Scan
    // Everything acts on the same admission that the imports use. m_imports has to outlive the
    // calls.
    m_drives->generalIngest().services().setMetadataWorkerLimit = [workers = &m_imports->metadataWorkers()](int limit) {
        workers->setLimit(limit);
    };
    // Copies m_folderSyncInstallation and m_editorSaves into the sidebar and so needs both. The
    // lines that follow dereference m_sourcesSidebar without a test, so they have to stay below.
    installSourcesSidebar(*photos);
    // Folders the sidebar removed or re-pointed show in the Browse tab too.
    connect(&m_sourcesSidebar->sidebar(), &SourceLocationsView::catalogueDidChange, browse, &BrowseView::catalogueDidChange);
    // Copies, ZIPs and resized exports show their progress and result in the same row.
    auto* exportStrips = new GalleryExportStrips(*photos->bottomStrips(), m_exports->copy(), m_exports->zip(),
                                                 m_exports->resized(),
                                                 currentTextScale(*m_preferences), this);
    jobStrips->setExportStrips(exportStrips);
    // The gallery routes were filled in installGalleryCommands, when this member was still empty;
    // they read it through a getter and find the strips from now on.
    m_exportStrips = exportStrips;
    // Browse follows the resized exports, and the copies Copy and Import catalogued show in both tabs.
    followExports(*m_exports, *photos, *browse, *m_sourcesSidebar);
    // The Browse tab's copy, culling and film-negative commands go where the gallery's go.
    browse->setActionRoutes(&photos->actions().routes());
    publishBrowseSelection(*browse, *m_commandCenter, *m_preferences);
    m_editor->installInBrowse(*browse);
    // Saves, and those the launch finishes, show in both tabs and record their folder's time.
    m_editor->showSavesInTabs(*photos, *browse, recordThroughFolderSync(m_folderSync), [this] {
        if (m_sourcesSidebar)
            m_sourcesSidebar->catalogueDidChange();
    });
    // Folders granted from the thumbnail prompt: their photos' thumbnails can be shown now.
    connect(m_folderAccess, &FolderAccessGrant::thumbnailCacheDidChange, photos, &PhotosView::thumbnailCacheDidChange);
    connect(m_folderAccess, &FolderAccessGrant::thumbnailCacheDidChange, browse, &BrowseView::thumbnailCacheDidChange);
    // Online-only originals come back through the gallery's and Browse's "Materialize…".
    m_materialize = new MaterializeInstallation({.operationLog = *m_operationLog,
                                                 .thumbnails = *m_thumbnailBuilder,
                                                 .volumes = m_sourcesSidebar->volumes(),
                                                 .registry = m_cloudRegistry,
                                                 .window = [this]() -> QWidget* { return m_mainWindow; }},
                                                this);
    // The gallery's routes are one object whose address Browse was given above. What is filled in
    // here and below, such as chooseFolder and openInCompanion, is written to that same object and
    // not to a copy for each tab.
    m_materialize->fillRoutes(photos->actions().routes());
    // The two gates travel as a pair to the folder copies, the date copies and, through the
    // downloadGates getter, the gallery routes. The Apple Photos gate stands first in each of
    // these lists; keep that order, as the pair is filled by position.
    m_copyGate = new CopyCloudGate(*m_cloudRegistry, {}, this);
    m_applePhotosGate = new ApplePhotosMaterializeGate({}, {}, {}, this);
    // A unique_ptr member and not a QObject child, so it goes before the children do. The gallery
    // routes, the companion routes and the viewers ask for m_editCopyOut.get() at each use instead
    // of keeping the pointer.
    m_editCopyOut = std::make_unique<ApplePhotosEditCopyOut>(ApplePhotosEditCopyOut::Services{
        .preferences = *m_preferences, .importer = &m_exports->importer(), .gate = m_applePhotosGate});
    exportStrips->followCopyDownloads(*m_copyGate);
    // Every copy and export command's folder panel adds the chosen folder to the Copy To list.
    const auto chooseCopyFolder = [store = m_copyDestinations.get()](QWidget* parent, QString message, QString prompt,
                                                                      std::optional<std::filesystem::path> start) {
        return chooseCopyDestination(*store, parent, message, prompt, start);
    };
    // Set before the folder copies and the date copies are installed, which receive the same
    // function. It captures the plain pointer of the store that m_copyDestinations owns, so it
    // must not be called once the members are gone.
    photos->actions().routes().chooseFolder = chooseCopyFolder;
    m_sourcesSidebar->installFolderCopies({.exports = *m_exports,
                                           .recorder = *m_operationLog,
                                           .gates = {m_applePhotosGate, m_copyGate},
                                           .chooseFolder = chooseCopyFolder});
    // The sidebar and the materialize installation need each other. m_materialize was built with
    // the sidebar's volumes, so the sidebar can get the materialize service only afterwards,
    // through this call.
    m_sourcesSidebar->installMaterialize(m_materialize->service());
    m_materialize->follow(*photos, *browse);
    jobStrips->setMaterialize(&m_materialize->service());
    // The date tree's row menu copies whole days and downloads their online-only originals; their
    // resized copies are the export service's run.
    installDateCopyActions(*panes,
                           {.recorder = *m_operationLog,
                            .exports = *m_exports,
                            .preferences = *m_preferences,
                            .materialize = *m_materialize,
                            .routes = photos->actions().routes(),
                            .gates = {m_applePhotosGate, m_copyGate},
                            .chooseFolder = chooseCopyFolder},
                           m_mainWindow, this);
    // "Open in Vantelle" is offered by the viewers and the gallery's menus alike.
    // A photo of an Apple Photos library goes as its copy; a downloaded original reloads the tabs.
    const CompanionAppRoutes companion = companionAppRoutes(
        m_negativeKeywords, m_thumbnailBuilder, [this]() -> QWidget* { return m_mainWindow; },
        [this] { return m_editCopyOut.get(); },
        [materialize = QPointer(m_materialize)] {
            // Held through a QPointer, because the routes that keep this function may outlive the
            // installation; the announcement is then left out.
            if (materialize)
                materialize->announceDownloadedOriginal();
        });
    photos->actions().routes().offersCompanion = companion.offersCompanion;
    photos->actions().routes().openInCompanion = companion.openInCompanion;
    // The addresses of the cloud registry and of the sidebar's volumes are taken here from
    // m_materialize and m_sourcesSidebar, so both have to exist before the viewers are installed.
    m_editor->installViewers(
        *photos, *browse,
        {.preferences = m_preferences.get(),
         .cloudRegistry = &m_materialize->registry(),
         .rememberedVolumeType = [volumes = &m_sourcesSidebar->volumes()](
                                     const std::string& root) { return volumes->rememberedType(root); },
         .originalDownloaded = [builder = m_thumbnailBuilder,
                                materialize = QPointer(m_materialize)](const coreapi::ImageRecord& record) {
             // A build for the one downloaded record starts only if no build is running. With a
             // build in progress nothing is started or queued here; the announcement below goes
             // out in both cases, so the tabs still reload.
             if (!builder->isBuilding())
                 builder->start({record}, false, false);
             if (materialize)
                 materialize->announceDownloadedOriginal();
         },
         .offersCompanion = companion.offersCompanion,
         .openInCompanion = companion.openInCompanion,
         .editableFiles = [this](std::vector<coreapi::ImageRecord> records) {
             return handOutFiles(m_editCopyOut.get(), [this]() -> QWidget* { return m_mainWindow; }, std::move(records));
         }});
    // Dereferences the backup, exports, sidebar and materialize parts at once, so it comes this
    // late. Lightroom goes in as the address of its member pointer, which works whether or not the
    // command exists yet. The destructor deletes the window by hand because it watches the
    // preferences.
    m_settings = installSettingsWindow({.preferences = *m_preferences,
                                        .imports = *m_imports,
                                        .exports = *m_exports,
                                        .copyDestinations = *m_copyDestinations,
                                        .backup = *m_backup,
                                        .curation = *curationLease,
                                        .thumbnailCatalogue = m_thumbnailCatalogue,
                                        .thumbnailOperationLog = m_thumbnailOperationLog.get(),
                                        .writersBusy = [this] { return otherCatalogueWritersBlocked(); },
                                        .thumbnails = *m_thumbnailBuilder,
                                        .materialize = m_materialize->service(),
                                        .sidebar = m_sourcesSidebar->sidebar(),
                                        .applePhotos = *m_applePhotos,
                                        .lightroom = &m_lightroom,
                                        .photos = *photos,
                                        .browse = *browse},
                                       this);

    // Saved imports receipt what runs before anything ends.
    connect(m_quitGuard, &QuitGuard::terminationApproved, m_imports->jobs(), &UnfinishedJobs::acceptQuit);
    // Qt calls directly connected slots in the order they were connected, so this has to stay
    // below the connection to acceptQuit. The quit hooks call acceptQuit as well, in
    // noteAcceptedQuitForFileImport, so it can be called twice for one quit.
    connect(m_quitGuard, &QuitGuard::terminationApproved, this, &OvelmereApp::endApplication);
    // A launch that asks to end goes straight to endApplication without passing the quit guard.
    // Should the guard approve a quit as well, m_ending keeps the second request from closing the
    // catalogue again.
    connect(m_launch, &LaunchSequence::terminationRequested, this, &OvelmereApp::endApplication);
    // Stored stacks that mix file types are split on every launch; the launch starts the splitter.
    m_stackSplitter = installStackSplitter({.sources = *m_processingSources,
                                            .photos = *photos,
                                            .browse = *browse,
                                            .backupOrRestoreRunning = [this] { return backupOrRestoreRunning(m_backup); }},
                                           this);
    // Closing is a request: the quit guard gets it, and endApplication runs when the guard emits
    // terminationApproved.
    connect(content, &ContentView::closeRequested, m_quitGuard, &QuitGuard::requestQuit);
    connect(m_channel, &InstanceChannel::activationRequested, this, &OvelmereApp::bringForward);
    // The following lines dereference menu("View"), so the menus are built first. The connections
    // at the end likewise need m_fileCommands to be set, as connect fails on a null receiver.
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
                                                .drives = *m_drives,
                                                .removableImport = m_imports->removableImport(),
                                                .buildPlan = *m_thumbnailPlan});
    // The File menu learns of running jobs through signals and does not poll. A new kind of job
    // that should enable or disable its commands needs a connection in this group; the thumbnail
    // and Scan Everything installations reach the same refresh through their refreshFileMenu
    // hooks.
    connect(&m_imports->scan(), &ScanService::isScanningChanged, m_fileCommands, &FileMenuCommands::refresh);
    connect(m_culling, &IntelligentCullingService::changed, m_fileCommands, &FileMenuCommands::refresh);
    // A library import or saved scan of Scan Everything may run while the coordinator stays idle.
    connect(&WholeMachineJobState::shared(), &WholeMachineJobState::isRunningChanged, m_fileCommands,
            &FileMenuCommands::refresh);
    connect(&m_imports->removableImport(), &RemovableStorageImportService::isRunningChanged, m_fileCommands,
            &FileMenuCommands::refresh);
    connect(&m_imports->removableImport(), &RemovableStorageImportService::destinationDisplayPathChanged,
            m_fileCommands, &FileMenuCommands::refresh);
    presentThumbnailBuildPlan(*m_thumbnailPlan, [this]() -> QWidget* { return m_mainWindow; }, this);
}

// Called by the constructor after installGalleryCommands and the folder-sync installation. The
// parts are handed over as they are now, so one that is null at this point stays null for the
// sidebar; the backup and whole-machine states are asked anew at each call.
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
         .thumbnailCatalogue = m_thumbnailCatalogue,
         .backupOrRestoreRunning = [this] { return backupOrRestoreRunning(m_backup); },
         .wholeMachineRunning = [this] { return wholeMachineJobRunning(m_drives); },
         .operationLog = m_operationLog,
         .operationLogWindow = m_operationLogWindow,
         .syncFolders = [sync = QPointer(m_folderSyncInstallation)](std::vector<std::string> directories) {
             // The QPointer is passed on untested, so syncThroughInstallation is the place that
             // has to deal with an installation that is gone. The directory list is moved on, not
             // copied.
             return syncThroughInstallation(sync, std::move(directories));
         },
         .syncBlocked = [scan = &m_imports->scan(), copies = &m_exports->copy()] {
             // Either a running scan or a running copy blocks a sync. Both services are captured
             // as plain pointers taken once, so they have to stay alive as long as the sidebar may
             // ask.
             return scan->isScanning() || copies->state().isCopying;
         }},
        this);
    // What adds to or changes the catalogue reloads the sources tree too.
    m_sourcesSidebar->followCatalogueWriters(*m_imports, *m_drives);
}

// Creates the editor-save coordinator and the editor installation, then fills the gallery's
// commands, routes and services. The curation lease, folder access, imports, exports and culling
// are dereferenced here at once, so the constructor calls it after they are made.
void OvelmereApp::installGalleryCommands(PhotosView& photos)
{
    CatalogueCurationLease* lease = m_curationLease;
    // Backup and imports go in as addresses of the member pointers, so what the coordinator reads
    // through them is the members' current value and not a copy from this moment.
    auto* editorSaves = makeEditorSaveCoordinator(
        {.backup = &m_backup, .imports = &m_imports, .writerActivity = [this] { return readWriterActivity(); }}, this);
    // Assigned before anything is installed on it: from here on, the editorSaves getters handed
    // out earlier in the constructor return the coordinator in place of null.
    m_editorSaves = editorSaves;
    photos.installCommands(*lease, *editorSaves);
    m_editor = new EditorInstallation(*m_preferences, *editorSaves, m_operationLog, this);
    m_editor->setCatalogueStep(m_imports->scan());
    m_editor->setFolderAccess(*m_folderAccess);
    m_editor->setFilmNegativeTest([keywords = QPointer(m_negativeKeywords)](int64_t id) {
        // When the keyword index is gone, the answer is false and no photo counts as a film
        // negative.
        return keywords && keywords->contains(id);
    });
    m_editor->installInGallery(photos);
    m_editor->followDownloadedOriginals(m_thumbnailBuilder, photos);
    m_editor->setPostSaveAnalysis(*m_culling);
    // The copy service, the card import and its card copies get the very coordinator that the
    // editor saves through, so both sides meet at one place. A second coordinator would know
    // nothing of the editor's saves.
    admitCopiesBehindEditorSaves(*editorSaves, m_exports->copy(), m_imports->removableImport(), m_imports->cardCopies());
    // The export strips, the two gates and the edit copy are made after this method returns, so
    // they are getters. downloadGates puts a new pair together at each call and so picks up the
    // gates once the constructor has set them.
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

// Runs while the constructor has neither the lease nor the backup. The claim hooks therefore get
// the address of m_curationLease, and the watch function reads m_backup when it is called.
OperationLogViewerServices OvelmereApp::operationLogViewerServices()
{
    // Clearing the history is a curation write.
    OperationLogViewerServices services;
    const PairedClaimHooks hooks = pairedClaimHooks(&m_curationLease);
    services.curation = {.claim = hooks.claim, .release = hooks.release};
    services.backupOrRestoreRunning = hooks.busy;
    // "Clear History…" follows a backup or restore that starts or ends while the window is open.
    services.watchBackupOrRestore = [this](QObject* context, std::function<void()> changed) {
        // Without a backup there is nothing to connect to, and the call leaves no trace. Otherwise
        // the connection lasts until the context object is destroyed, so a closed window needs no
        // disconnect.
        if (m_backup)
            connect(&m_backup->service(), &BackupRestoreService::stateChanged, context, std::move(changed));
    };
    return services;
}

// Runs after setUpProcessingStatus, whose sources and results it dereferences. The constructor's
// later lines depend on the cache, backfill, builder and plan it stores. Culling, the saved scan,
// materialize and the window come later and are passed as getters.
void OvelmereApp::createThumbnailServices()
{
    // A process-wide object that the application does not own; the member is a plain pointer and
    // the destructor leaves it alone.
    m_thumbnailCatalogue = &CoreThumbnailCatalogue::shared();
    // Created before the installation that takes it by reference, and kept as a member because the
    // settings window is given its pointer too.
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
             // The menus are built near the end of the constructor, so a refresh asked for sooner
             // is skipped while m_fileCommands is null.
             if (m_fileCommands)
                 m_fileCommands->refresh();
         }},
        this);
    // The members are set only after installThumbnailServices has returned, so a hook called
    // during the installation still finds them unset.
    m_thumbnailCache = thumbnails.cache;
    m_stampBackfill = thumbnails.backfill;
    m_thumbnailBuilder = thumbnails.builder;
    m_thumbnailPlan = thumbnails.plan;
}

// Needs the face index, the operation log and the processing-status parts, which it takes by
// reference. The jobs getter answers null in two cases, while m_imports is unset and while it has
// no jobs yet, so its caller has one null to test.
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
                                .fileImportJobs = [this]() -> UnfinishedJobs* { return m_imports ? m_imports->jobs() : nullptr; },
                                .backupOrRestoreBusy = [this] { return backupOrRestoreRunning(m_backup); }},
                               this);
}

// Installed before the main window and the saved-scan binding exist, so the window is asked of the
// command center, and the incarnation of the binding, at each call. m_commandCenter itself has to
// be set already, as the window getter does not test it.
void OvelmereApp::setUpProcessingStatus()
{
    const ProcessingStatusParts parts = installProcessingStatus(
        {.preferences = *m_preferences,
         // The incarnation of the saved-scan binding's baseline; none while it is invalidating.
         .incarnation = [this] {
             // Two cases share this return. With no binding the reading has invalidating = false
             // and no incarnation; with a binding that is invalidating it has invalidating = true.
             // A caller can so tell a catalogue in change from one that is not bound yet.
             if (!m_savedScanBinding || m_savedScanBinding->isInvalidating())
                 return CatalogueIncarnationReading{.invalidating = m_savedScanBinding != nullptr};
             // A settled binding whose baseline has incarnation X gives X. One without a baseline
             // falls through to the empty reading, the same as no binding at all.
             if (const auto& baseline = m_savedScanBinding->baseline())
                 return CatalogueIncarnationReading{.incarnation = baseline->incarnation};
             return CatalogueIncarnationReading{};
         },
         .mainWindow = [this]() -> QWidget* { return m_commandCenter->mainWindow(); }},
        this);
    m_processingSources = parts.sources;
    m_processingResults = parts.results;
    m_processingStatus = parts.window;
    m_activityProtection = parts.protection;
}

// Parts that exist when the constructor calls this are copied as pointers. Backup, editor and the
// help, license and drives windows are captured as addresses of members and read at quit, since
// they may be made later or be absent. A new hook for a part that comes after the quit guard has
// to use the second form.
QuitGuardHooks OvelmereApp::quitGuardHooks()
{
    OperationLogWindowController* logWindow = m_operationLogWindow;
    ProcessingStatusWindowController* controller = m_processingStatus;
    ProcessingActivityProtection* protection = m_activityProtection;
    PhotosThumbnailBuilder* thumbnails = m_thumbnailBuilder;
    QuitGuardHooks hooks;
    BackupApplication** backup = &m_backup;
    // While no backup is installed the first operand ends the test, and nothing is reported as
    // waiting for the quit.
    hooks.restoreOrResetAwaitsQuit = [backup] { return *backup && (*backup)->awaitsQuit(); };
    hooks.thumbnailBuilding = [thumbnails] { return thumbnails->isBuilding(); };
    // Pending stale search marks are written before the application ends; the result is not used.
    hooks.drainStaleVectorMarks = []() -> QCoro::Task<void> {
        // The lambda captures nothing. A coroutine lambda reads its captures from the lambda
        // object, which could be gone by the time the coroutine resumes after a suspension.
        co_await search::ImageVectorStaleCoalescer::shared().drain(false);
    };
    EditorInstallation** editor = &m_editor;
    hooks.presentEditorWritingSave = [editor]() -> QWidget* { return *editor ? (*editor)->presentEditorWritingSave() : nullptr; };
    // With no editor installation the answer is true and the quit is not held back. Otherwise
    // prepareEditorsForQuit decides, and its false passes through.
    hooks.prepareEditorsForQuit = [editor] { return !*editor || (*editor)->prepareEditorsForQuit(); };
    IntelligentCullingService* culling = m_culling;
    hooks.cullingRunning = [culling] { return culling->isAnalyzing(); };
    // The stop, commit and cancel hooks belong to one quit attempt: beginTermination is called on
    // commit, and withdrawTerminationIntent takes the intent back when the quit is called off.
    // Culling is captured by value, so it has to exist before the guard is built.
    hooks.stopCullingForTermination = [culling] { return culling->stopForTermination(); };
    hooks.commitCullingTermination = [culling] { culling->beginTermination(); };
    hooks.cancelCullingTermination = [culling] { culling->withdrawTerminationIntent(); };
    // File Import stops and receipts what runs before termination is approved, not after.
    hooks.noteAcceptedQuitForFileImport = [this] {
        if (m_imports && m_imports->jobs())
            m_imports->jobs()->acceptQuit();
    };
    // Captured by value as a QPointer and not as the member's address: if the coordinator is
    // deleted, the pointer turns null by itself, whereas m_drives would keep its old value.
    QPointer<WholeMachineDrivesCoordinator> drives = m_drives;
    hooks.prepareSavedScanForQuit = [drives] { return prepareDrivesForQuit(drives); };
    hooks.cancelSavedScanQuitPreparation = [drives] {
        if (drives)
            drives->quitWasCancelled();
    };
    help::HelpWindowController** helpWindow = &m_helpWindow;
    help::LicenseWindowController** licenseWindow = &m_licenseWindow;
    WholeMachineDetailsWindow** drivesWindow = &m_drivesWindow;
    // The log window and status controllers were made before the guard and are used without a
    // test. The other three windows may not exist, so each is looked up through its member's
    // address and tested when the hook runs.
    hooks.closeAuxiliaryWindows = [logWindow, controller, helpWindow, licenseWindow, drivesWindow] {
        logWindow->closeWindow();
        controller->closeForQuit();
        // Closed as by the user: the coordinator's presentation ends with it.
        if (*drivesWindow)
            (*drivesWindow)->close();
        if (*helpWindow)
            (*helpWindow)->close();
        if (*licenseWindow)
            (*licenseWindow)->close();
    };
    hooks.applicationWillTerminate = [controller, protection] {
        protection->stop();
        controller->tearDown();
    };
    return hooks;
}

// Called right after the thumbnail and culling services, long before imports, folder access,
// backup and the main window. Those are therefore getters, and each may give null until the
// constructor has gone further.
void OvelmereApp::setUpScanEverything()
{
    const ScanEverythingParts parts = installScanEverything(
        {.preferences = *m_preferences,
         .operationLog = *m_operationLog,
         .thumbnails = *m_thumbnailBuilder,
         .catalogue = *m_thumbnailCatalogue,
         .writerActivity = [this] { return readWriterActivity(); },
         .otherWritersBlocked = [this] { return otherCatalogueWritersBlocked(); },
         .backupOrRestoreRunning = [this] {
             // Either a backup or a restore counts. With no backup installed yet the answer is
             // false.
             return m_backup && (m_backup->service().isBackingUp() || m_backup->service().isRestoring());
         },
         .savedScanBinding = [this] { return m_savedScanBinding; },
         .savedScan = [this] { return m_savedScanFollowUp; },
         .lightroom = [this] { return m_lightroom; },
         .applePhotos = [this] { return m_applePhotos; },
         .imports = [this] { return m_imports; },
         .folderAccess = [this] { return m_folderAccess; },
         .mainWindow = [this]() -> QWidget* { return m_mainWindow; },
         .minimizeMainWindow = [this](QWidget* window) {
             // The status controller does the minimizing while it exists. Without it, before it is
             // set or after the destructor cleared the member, the window is minimized directly,
             // and one that is already minimized is left as it is.
             if (m_processingStatus)
                 m_processingStatus->miniaturizeMainWindow(window);
             else if (!window->isMinimized())
                 window->showMinimized();
         },
         .refreshFileMenu = [this] {
             if (m_fileCommands)
                 m_fileCommands->refresh();
         }},
        this);
    // The three parts are kept apart because the destructor deletes them one by one: the details
    // window first, then the coordinator, and the sheet model only after the main window.
    m_drives = parts.drives;
    m_drivesWindow = parts.window;
    m_drivesSheetModel = parts.sheetModel;
}

// Members such as the preferences are destroyed when this body ends, the remaining QObject
// children only after that, in the base class destructor. A child that still reads such a member
// on its way out has to be deleted here by hand. Deleting a child takes it off its parent's list,
// so Qt does not delete it a second time. The order of the lines follows which part reads which.
OvelmereApp::~OvelmereApp()
{
    // The panel's content reads the preferences, which go with the members before the children.
    delete m_editor;  // editor windows still open watch the preferences
    // Lambdas given to culling and the quit guard read this member, and teardown is not over yet.
    // Null gives them their "no editor" answer, where the old pointer would pass their tests.
    m_editor = nullptr;
    delete m_processingStatus;
    m_processingStatus = nullptr;  // the drives sheet's minimizing asks for it
    delete m_settings;  // its window watches the preferences
    // The controller stays, being a child of the application, and only its window goes here.
    // Nothing may ask the controller to use that window afterwards.
    delete m_operationLogWindow->window();  // a top-level window: nothing else owns it
    delete m_helpWindow;  // its illustrations unpin from the cache, a child that goes later
    delete m_licenseWindow;
    delete m_drivesWindow;  // a top-level window that shows the coordinator
    // The details window that shows the coordinator went in the line before. Hooks that hold the
    // coordinator as a QPointer see null from here on.
    delete m_drives;
    // Has to stay above the wait for the volume measurements: a view still alive could start
    // another one after the wait had ended.
    delete m_mainWindow;
    // The volume types' re-measurements write the preferences; with the views gone none starts.
    if (m_sourcesSidebar)
        m_sourcesSidebar->volumes().waitForBackground();
    delete m_drivesSheetModel;  // it watches the preferences; the window's progress strip reads it
    delete m_bookmarkRestoration;  // before the store it reads goes with the members
    delete m_search;  // its builder watches the preferences
    // The face index is not deleted in this body, so it can outlive the search index. Its
    // requestSearchIndexPass lambda tests this member, and a stale pointer would pass that test.
    m_search = nullptr;
}

// Runs when the instance channel reports an activation request. showNormal comes first, since
// raising or activating does not bring a minimized window back; it returns a maximized window to
// its normal size as well. The window is used without a test, as the constructor makes it before
// it connects the channel.
void OvelmereApp::bringForward()
{
    m_mainWindow->showNormal();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

// Reached from the quit guard's approval, from the launch sequence and from the backup
// installation. The first call sets m_ending and does the work; later ones return at once, so the
// preferences are saved and the catalogue close is started a single time.
void OvelmereApp::endApplication()
{
    if (m_ending)
        return;
    m_ending = true;
    // Written before the catalogue close, which can suspend, so the save does not depend on how
    // that ends. A failed save is logged and the quit goes on.
    const platform::SysStatus saved = m_preferences->synchronize();
    if (!saved.ok())
        platform::Logger(std::string(platform::kAppLogSubsystem), "Launch")
            .error("The preferences could not be saved before quitting: " + saved.message());
    // The task is not awaited. The coroutine runs to its first suspension, then this method
    // returns to the event loop, which has to keep running until the coroutine resumes and ends
    // the process itself.
    closeCatalogueThenTerminate();
}

// Ends the process whether or not the close succeeded; a failure is only logged first. The exit
// stands after the co_await, so the catalogue job in progress can finish before the event loop is
// left.
QCoro::Task<void> OvelmereApp::closeCatalogueThenTerminate()
{
    // The application object can be destroyed during the wait. In that case m_options may no
    // longer be touched, and the coroutine returns without ending anything.
    QPointer self(this);
    // Waits for the catalogue job in progress; the checkpoint leaves no write-ahead log behind.
    const bool closed = co_await coreapi::closeCatalogue();
    if (!self)
        co_return;
    if (!closed)
        platform::Logger(std::string(platform::kAppLogSubsystem), "Launch")
            .error("The catalogue could not be checkpointed before quitting; it replays its log at the next launch.");
    // A terminate function in the options takes the place of the normal exit, so
    // QCoreApplication::exit is not called when one is set. Without one the event loop ends with
    // code 0.
    if (m_options.terminate)
        m_options.terminate();
    else
        QCoreApplication::exit(0);  // quit() would ask the windows to close again
}

}  // namespace ovelmere
