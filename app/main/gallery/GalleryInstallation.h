#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "app/infrastructure/queues/WriterActivity.h"
#include "app/main/photos/GalleryCopyStart.h"

class QAction;
class QMenu;
class QObject;
class QWidget;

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
class BackupApplication;
class BrowseView;
class ContentView;
class EditorSaveDestinationCoordinator;
class FileImportCommands;
class GalleryJobStripRow;
class GalleryPanes;
class MaterializeInstallation;
class ProcessingStatusSources;
class RemovableStorageImportService;
class ScanService;
class SearchIndexInstallation;
class SimilarStackFileTypeSplitter;
class SourcesSidebarInstallation;
class ThumbnailCacheBuilder;
class ApplePhotosEditCopyOut;
class ExportServices;
class FolderAccessGrant;
class GalleryExportStrips;
class IntelligentCullingService;
class CopyService;
class CopyToDestinationService;
class OperationLogRecorder;
class PhotosThumbnailBuilder;
class PhotosView;
class QueryHeaderBar;
class SemanticSearchRunner;

// What the editor saves' coordinator reads of the other catalogue writers. The backup and File
// Import are made after it: they are read through the places the application keeps them in.
struct EditorSaveCoordinatorNeeds {
    BackupApplication* const* backup = nullptr;
    FileImportCommands* const* imports = nullptr;
    std::function<WriterActivity()> writerActivity{};
};

// The editor saves' coordinator, where the catalogue's writers meet, child of `parent`: it knows
// when a backup or restore runs, lets the backup service's busy check decide for every other
// writer, and counts File Import's writers apart from the job's own reservation.
EditorSaveDestinationCoordinator* makeEditorSaveCoordinator(EditorSaveCoordinatorNeeds needs, QObject* parent);

// Copies and card imports keep off files an editor save still owns, and start at once unless an
// editor save or an external edit holds the catalogue (then once that ends and no other catalogue
// writer is busy; a card import's own copy does not wait for the writers its import keeps busy).
void admitCopiesBehindEditorSaves(EditorSaveDestinationCoordinator& editorSaves, CopyService& copy,
                                  RemovableStorageImportService& cardImport, CopyService& cardCopies);

// The application's services the gallery's commands read: whether thumbnails are being built
// (culling and film-negative checks of a selection wait for it), the remembered Copy To default,
// and the copy service, whose "Preparing copy…" strip shows while a gallery copy gathers its photos.
struct GalleryServices {
    PhotosThumbnailBuilder& thumbnails;
    CopyToDestinationService& copyToDefault;
    CopyService& copy;
};

// Points the gallery's routes and notices at the services. Main thread; the services outlive the tab.
void installGalleryServices(PhotosView& photos, GalleryServices services);

// What the gallery's writer routes go to.
struct GalleryRouteServices {
    ExportServices& exports;
    platform::Preferences& preferences;
    negatives::NegativeDetectionCommands& negativeCommands;
    negatives::NegativeDetectionService& negatives;
    faces::FaceRecognitionIndexBuilder& faceIndex;
    // Made after the routes: each is asked when a route runs.
    std::function<IntelligentCullingService*()> culling{};
    std::function<GalleryExportStrips*()> exportStrips{};
    std::function<CopyDownloadGates()> downloadGates{};
    // Photos of an Apple Photos library are handed out as copies (none: the library's own files).
    std::function<ApplePhotosEditCopyOut*()> editCopyOut{};
    std::function<QWidget*()> window{};
    // The folder grants a culling of the selection asks to complete first.
    std::function<FolderAccessGrant*()> folderAccess{};
};

// The gallery's copy, ZIP and resized-copy routes run as the export services' runs, past the
// online-only originals' gate, with their RAW-only shortfalls told on the job strips; culling,
// film-negative checks and the face index go to their services.
void fillGalleryRoutes(PhotosView& photos, GalleryRouteServices services);
// The files to hand out for `records` (a copy for a photo of an Apple Photos library); each copy
// that fails is told with the editing alert over `window`'s answer.
QCoro::Task<std::vector<std::string>> handOutFiles(ApplePhotosEditCopyOut* copyOut, std::function<QWidget*()> window,
                                                   std::vector<coreapi::ImageRecord> records);

// The photos tab's selection and its copy commands reach the Edit menu through the command center,
// published again whenever the tab's selection-command trigger changes.
void publishGallerySelection(PhotosView& photos, ActiveTabCommandCenter& center, platform::Preferences& preferences);
// The browse tab's selection likewise, published again when its selection, its rows or the default
// destination change.
void publishBrowseSelection(BrowseView& browse, ActiveTabCommandCenter& center, platform::Preferences& preferences);

struct StackSplitNeeds {
    ProcessingStatusSources& sources;
    PhotosView& photos;
    BrowseView& browse;
    std::function<bool()> backupOrRestoreRunning{};
};

// The services whose strips the gallery's job-strip row shows, with their Pause, Stop and Dismiss.
// Culling and the search index are read through the places the application keeps them in.
struct GalleryJobStripServices {
    ScanService& scan;
    PhotosThumbnailBuilder& thumbnails;
    negatives::NegativeDetectionService& negatives;
    faces::FaceRecognitionIndexBuilder& faceIndex;
    IntelligentCullingService* const* culling = nullptr;
    SearchIndexInstallation* const* search = nullptr;
    // The last cache build's summary is dismissed through it; none: its Dismiss does nothing.
    ThumbnailCacheBuilder* cache = nullptr;
};

// Imports and thumbnail builds show their progress in the gallery's job-strip row and the
// Processing Status window; the row, child of `parent`, gets its other strips from the caller.
GalleryJobStripRow* installGalleryJobStrips(PhotosView& photos, ProcessingStatusSources& sources,
                                            GalleryJobStripServices services, double textScale, QObject* parent);

// Culling, the search index and film-negative detection report in the Browse tab's status stack.
void installBrowseServiceStrips(BrowseView& browse, ProcessingStatusSources& sources,
                                negatives::NegativeDetectionService& negatives, IntelligentCullingService* const* culling,
                                SearchIndexInstallation* const* search, double textScale);

// Only the bar of the tab in front takes Ctrl+Shift+F: each bar is told whether its tab is shown,
// now and on every change of tab, while `context` exists.
void showFrontTabBar(ContentView& content, QueryHeaderBar& gallery, QueryHeaderBar& browse, QObject* context);

// What the date tree's row menu copies through.
struct DateCopyNeeds {
    OperationLogRecorder& recorder;
    ExportServices& exports;
    platform::Preferences& preferences;
    MaterializeInstallation& materialize;
    GalleryActionRoutes& routes;
    CopyDownloadGates gates{};
    // Every copy and export command's folder panel.
    std::function<std::optional<std::filesystem::path>(QWidget* parent, QString message, QString prompt,
                                                       std::optional<std::filesystem::path> start)>
        chooseFolder{};
};

// The date tree's row menu copies whole days and downloads their online-only originals; their
// resized copies are the export service's run, its custom sheet the gallery's. Its actions are
// children of `parent`, their alerts shown over `window`.
void installDateCopyActions(GalleryPanes& panes, DateCopyNeeds needs, QWidget* window, QObject* parent);

// "Open in Vantelle", offered by the viewers and the gallery's menus alike: photos of a kind it
// takes that are not film negatives, while the program is found. A photo of an Apple Photos
// library is handed over as its copy from `editCopyOut` (none: the library's own file). A photo
// it downloaded gets its thumbnail unless a build runs, and `downloaded` is told.
struct CompanionAppRoutes {
    std::function<bool(const coreapi::ImageRecord&)> offersCompanion;
    std::function<void(const coreapi::ImageRecord&)> openInCompanion;
};
CompanionAppRoutes companionAppRoutes(negatives::NegativeKeywordIndex* keywords, PhotosThumbnailBuilder* builder,
                                      std::function<QWidget*()> window,
                                      std::function<ApplePhotosEditCopyOut*()> editCopyOut = {},
                                      std::function<void()> downloaded = {});

// Stored stacks that mix file types are split on every launch (the launch starts the splitter), and
// after an additive restore; the splitting waits for a backup or restore, shows in the processing
// status, and both tabs reload the stacks it changed.
SimilarStackFileTypeSplitter* installStackSplitter(StackSplitNeeds needs, QObject* parent);

// Browse's strip follows the resized export service's run and stops it; the copies Copy and
// Import catalogued show in both tabs and the sources tree.
void followExports(ExportServices& exports, PhotosView& photos, BrowseView& browse, SourcesSidebarInstallation& sidebar);

// Calls `publish` now and again whenever the tab's selection-command trigger changes: its
// selection, page, stacks, media type, the stack preference or the remembered Copy To default.
// Follows until the tab goes; main thread.
void followGallerySelectionCommands(PhotosView& photos, platform::Preferences& preferences,
                                    std::function<void()> publish);

// The View menu's "Description Search": puts the cursor in the Description Search field of the
// tab in front (each bar ignores it while its tab is not shown). Disabled while a description
// search runs or the main window shows a sheet. The key is shown on the item; the bars own it.
QAction* addDescriptionSearchCommand(QMenu& view, QWidget& mainWindow, SemanticSearchRunner& runner,
                                     std::vector<QueryHeaderBar*> bars, QObject* owner);

// Gives each bar a note of the photos the search index still misses, kept up to date from the
// processing status; the bar shows it beside a one-condition semantic query.
void followSearchIndexNote(ProcessingStatusSources& sources, std::vector<QueryHeaderBar*> bars, double textScale);

// The Edit menu's copy commands, after its pasteboard group: "Copy", "Copy All", "Copy Resized",
// "Copy and Import", "Copy to Zip…", "Copy All to Zip…", "Copy to Default Destination", a divider,
// the two "with duplicates" commands and the "JPEG only" toggle. They act on the registration of
// the tab in front and are enabled while it has a selection and the main window is the active
// window; titles and states follow the center's changes and are read again when the menu opens.
void addSelectionCopyCommands(QMenu& edit, ActiveTabCommandCenter& center, platform::Preferences& preferences);

}  // namespace ovelmere
