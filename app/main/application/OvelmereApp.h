#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/process/QuitGuard.h"
#include "app/infrastructure/queues/WriterActivity.h"
#include "app/operationlog/logviewer/OperationLogViewerView.h"

class QAction;
class QMenu;

namespace ovelmere {

namespace platform {
class Preferences;
}
namespace faces {
class FaceRecognitionIndexBuilder;
}
namespace negatives {
class NegativeDetectionCommands;
class NegativeDetectionService;
class NegativeKeywordIndex;
}  // namespace negatives
class ActiveTabCommandCenter;
class SearchIndexInstallation;
class ApplePhotosImportCommands;
class BackupApplication;
class BookmarkRestoration;
class CatalogueBindingRegistry;
class CopyDestinationBookmarkStore;
class FolderAccessGrant;
class ApplePhotosEditCopyOut;
class ApplePhotosMaterializeGate;
class CloudMaterializeTriggerRegistry;
class CopyCloudGate;
class GalleryExportStrips;
class FolderSyncService;
class FolderSyncInstallation;
class SourcesSidebarInstallation;
class ContentView;
class FileImportCommands;
class FileMenuCommands;
class EditorSaveDestinationCoordinator;
class LightroomImportCommand;
class InstanceChannel;
class IntelligentCullingService;
class LaunchSequence;
class MainWindow;
class PhotosView;
class ProcessingActivityProtection;
class ProcessingStatusSavedResults;
class ProcessingStatusSources;
class ProcessingStatusWindowController;
class OperationLogNotifier;
class OperationLogRecorder;
class ExportServices;
class OperationLogWindowController;
class QuitGuard;
class EditorInstallation;
class ImportInterruptionInstallation;
class SavedScanFollowUpInstallation;
class ScanCatalogueBinding;
class SimilarStackFileTypeSplitter;
class MaterializeInstallation;
class WholeMachineCoordinatorSheetModel;
class SettingsWindowController;
class CatalogueCurationLease;
class CollectionsInstallation;
class WholeMachineDetailsWindow;
class WholeMachineDrivesCoordinator;
class PhotosThumbnailBuilder;
class ThumbnailBuildPlanCoordinator;
class ThumbnailCacheBuilder;
class ThumbnailCatalogue;
class ThumbnailOperationLog;
class ThumbnailStampBackfill;
struct LaunchServices;
namespace help {
class HelpImageCache;
class HelpWindowController;
class LicenseWindowController;
}  // namespace help

// The application object: owns the preferences, the services that exist, the main window with
// its menus and the launch, and wires the services to one another so that none of them needs
// to know it. Created once by the program entry while the single-instance lease is held.
class OvelmereApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::filesystem::path lockFile{};           // the lease's lock file: names the instance channel
        std::filesystem::path metadataWorker{};     // the photo-details worker; empty: the one beside the program
        // Ends the application once the catalogue is closed; by default the event loop exits with status 0.
        std::function<void()> terminate{};
    };

    explicit OvelmereApp(Options options, QObject* parent = nullptr);
    ~OvelmereApp() override;

    // Shows the main window, listens for later launches and starts the launch task.
    void start();

    platform::Preferences& preferences() const { return *m_preferences; }
    FolderAccessGrant& folderAccess() const { return *m_folderAccess; }
    CopyDestinationBookmarkStore& copyDestinations() const { return *m_copyDestinations; }
    MainWindow& mainWindow() const { return *m_mainWindow; }
    QuitGuard& quitGuard() const { return *m_quitGuard; }
    LaunchSequence& launch() const { return *m_launch; }
    ActiveTabCommandCenter& commandCenter() const { return *m_commandCenter; }
    ProcessingStatusSources& processingSources() const { return *m_processingSources; }
    ProcessingStatusSavedResults& processingResults() const { return *m_processingResults; }
    ProcessingStatusWindowController& processingStatus() const { return *m_processingStatus; }
    PhotosThumbnailBuilder& thumbnailBuilder() const { return *m_thumbnailBuilder; }
    MaterializeInstallation& materialize() const { return *m_materialize; }
    // The one book of cloud download requests every feature's downloads go through.
    CloudMaterializeTriggerRegistry& cloudRegistry() const { return *m_cloudRegistry; }
    // The editor saves' coordinator, where the catalogue's writers meet; none before the gallery's commands exist.
    EditorSaveDestinationCoordinator* editorSaves() const { return m_editorSaves; }
    ThumbnailBuildPlanCoordinator& thumbnailPlan() const { return *m_thumbnailPlan; }
    QMenu* menu(const QString& title) const;
    OperationLogNotifier& operationLogNotifier() const { return *m_operationLogNotifier; }
    OperationLogRecorder& operationLog() const { return *m_operationLog; }
    OperationLogWindowController& operationLogWindow() const { return *m_operationLogWindow; }
    help::HelpWindowController& helpWindow() const { return *m_helpWindow; }
    help::LicenseWindowController& licenseWindow() const { return *m_licenseWindow; }
    FileImportCommands& imports() const { return *m_imports; }
    FolderSyncService& folderSync() const { return *m_folderSync; }
    // The film-negative commands: the gallery's selection entry point and status text.
    negatives::NegativeDetectionCommands& negativeDetection() const { return *m_negativeCommands; }
    ExportServices& exports() const { return *m_exports; }
    LightroomImportCommand& lightroomImport() const { return *m_lightroom; }
    ApplePhotosImportCommands& applePhotosImport() const { return *m_applePhotos; }
    WholeMachineDrivesCoordinator& drives() const { return *m_drives; }
    IntelligentCullingService& culling() const { return *m_culling; }
    negatives::NegativeDetectionService& negativeDetectionService() const { return *m_negatives; }
    SearchIndexInstallation& searchIndex() const { return *m_search; }
    faces::FaceRecognitionIndexBuilder& faceIndex() const { return *m_faceIndex; }
    SettingsWindowController& settings() const { return *m_settings; }
    CatalogueCurationLease& curationLease() const { return *m_curationLease; }
    CollectionsInstallation& collections() const { return *m_collections; }
    BackupApplication& backup() const { return *m_backup; }
    ThumbnailStampBackfill& stampBackfill() const { return *m_stampBackfill; }
    ScanCatalogueBinding& savedScanBinding() const { return *m_savedScanBinding; }

    // The state every writer-busy and menu rule reads, from the services that exist.
    WriterActivity readWriterActivity() const;
    // A backup or restore, or another writer, keeps Scan Everything from writing now.
    bool otherCatalogueWritersBlocked() const;

private:
    void buildMenus();
    // The launch steps of the areas that exist, bound to their services.
    LaunchServices launchServices();
    // The root view's second task: File Import resumes after an additive restore's review.
    void installAdditiveImportRestart(ContentView& content);
    void buildTextSizeMenu(QMenu& view);
    // The processing status: its sources, saved results, panel and the activity protection.
    void setUpProcessingStatus();
    QuitGuardHooks quitGuardHooks();
    void installGalleryCommands(PhotosView& photos);
    void installSourcesSidebar(PhotosView& photos);
    OperationLogViewerServices operationLogViewerServices();
    void createThumbnailServices();
    void createCullingService();
    void showAbout();
    void bringForward();
    void endApplication();
    QCoro::Task<void> closeCatalogueThenTerminate();
    // The catalogue's incarnation, which the saved last results are checked against.
    void setUpScanEverything();

    Options m_options;
    std::unique_ptr<platform::Preferences> m_preferences;
    std::shared_ptr<CloudMaterializeTriggerRegistry> m_cloudRegistry;
    OperationLogNotifier* m_operationLogNotifier = nullptr;
    OperationLogRecorder* m_operationLog = nullptr;
    OperationLogWindowController* m_operationLogWindow = nullptr;
    ActiveTabCommandCenter* m_commandCenter = nullptr;
    FolderAccessGrant* m_folderAccess = nullptr;
    std::unique_ptr<CopyDestinationBookmarkStore> m_copyDestinations;
    BookmarkRestoration* m_bookmarkRestoration = nullptr;
    FolderSyncService* m_folderSync = nullptr;
    FolderSyncInstallation* m_folderSyncInstallation = nullptr;
    SourcesSidebarInstallation* m_sourcesSidebar = nullptr;
    QuitGuard* m_quitGuard = nullptr;
    MainWindow* m_mainWindow = nullptr;
    LaunchSequence* m_launch = nullptr;
    InstanceChannel* m_channel = nullptr;
    FileMenuCommands* m_fileCommands = nullptr;
    EditorSaveDestinationCoordinator* m_editorSaves = nullptr;
    CatalogueCurationLease* m_curationLease = nullptr;
    CollectionsInstallation* m_collections = nullptr;
    EditorInstallation* m_editor = nullptr;
    LightroomImportCommand* m_lightroom = nullptr;
    FileImportCommands* m_imports = nullptr;
    ApplePhotosImportCommands* m_applePhotos = nullptr;
    ExportServices* m_exports = nullptr;
    QPointer<GalleryExportStrips> m_exportStrips;
    ProcessingStatusSources* m_processingSources = nullptr;
    ProcessingStatusSavedResults* m_processingResults = nullptr;
    ProcessingStatusWindowController* m_processingStatus = nullptr;
    ProcessingActivityProtection* m_activityProtection = nullptr;
    std::unique_ptr<CatalogueBindingRegistry> m_bindingRegistry;
    ScanCatalogueBinding* m_savedScanBinding = nullptr;
    SavedScanFollowUpInstallation* m_savedScanFollowUp = nullptr;
    ImportInterruptionInstallation* m_importInterruption = nullptr;
    WholeMachineDrivesCoordinator* m_drives = nullptr;
    WholeMachineDetailsWindow* m_drivesWindow = nullptr;
    WholeMachineCoordinatorSheetModel* m_drivesSheetModel = nullptr;
    ThumbnailCatalogue* m_thumbnailCatalogue = nullptr;
    std::unique_ptr<ThumbnailOperationLog> m_thumbnailOperationLog;
    ThumbnailCacheBuilder* m_thumbnailCache = nullptr;
    ThumbnailStampBackfill* m_stampBackfill = nullptr;
    PhotosThumbnailBuilder* m_thumbnailBuilder = nullptr;
    ThumbnailBuildPlanCoordinator* m_thumbnailPlan = nullptr;
    negatives::NegativeDetectionService* m_negatives = nullptr;
    SearchIndexInstallation* m_search = nullptr;
    negatives::NegativeKeywordIndex* m_negativeKeywords = nullptr;
    negatives::NegativeDetectionCommands* m_negativeCommands = nullptr;
    BackupApplication* m_backup = nullptr;
    IntelligentCullingService* m_culling = nullptr;
    help::HelpImageCache* m_helpImages = nullptr;
    help::HelpWindowController* m_helpWindow = nullptr;
    help::LicenseWindowController* m_licenseWindow = nullptr;
    SettingsWindowController* m_settings = nullptr;
    faces::FaceRecognitionIndexBuilder* m_faceIndex = nullptr;
    SimilarStackFileTypeSplitter* m_stackSplitter = nullptr;
    MaterializeInstallation* m_materialize = nullptr;
    // Copies and resized exports ask about online-only originals first.
    QPointer<CopyCloudGate> m_copyGate;
    QPointer<ApplePhotosMaterializeGate> m_applePhotosGate;
    std::unique_ptr<ApplePhotosEditCopyOut> m_editCopyOut;
    bool m_ending = false;
};

}  // namespace ovelmere
