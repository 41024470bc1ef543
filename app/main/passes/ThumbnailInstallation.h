#pragma once

#include <functional>

#include <QObject>

class QWidget;

namespace ovelmere {

namespace platform {
class Preferences;
}
class BrowseView;
class EditorSaveDestinationCoordinator;
class FolderAccessGrant;
class IntelligentCullingService;
class MaterializeInstallation;
class OperationLogRecorder;
class PhotosThumbnailBuilder;
class PhotosView;
class ProcessingStatusSavedResults;
class ProcessingStatusSources;
class SavedScanFollowUpInstallation;
class ScanCatalogueBinding;
class ThumbnailBuildPlanCoordinator;
class ThumbnailCacheBuilder;
class ThumbnailCatalogue;
class ThumbnailOperationLog;
class ThumbnailStampBackfill;

struct ThumbnailInstallationContext {
    platform::Preferences& preferences;
    OperationLogRecorder& operationLog;
    ThumbnailCatalogue& catalogue;
    ThumbnailOperationLog& thumbnailLog;
    ProcessingStatusSources& sources;
    ProcessingStatusSavedResults& results;
    // The services below are made after the thumbnail services: each is asked when it is needed.
    std::function<bool()> backupOrRestoreRunning{};
    std::function<IntelligentCullingService*()> culling{};
    std::function<EditorSaveDestinationCoordinator*()> editorSaves{};
    std::function<SavedScanFollowUpInstallation*()> savedScan{};
    std::function<ScanCatalogueBinding*()> savedScanBinding{};
    std::function<FolderAccessGrant*()> folderAccess{};
    std::function<MaterializeInstallation*()> materialize{};
    std::function<QWidget*()> window{};
    // The File menu reads the builders' states again.
    std::function<void()> refreshFileMenu{};
};

struct ThumbnailServices {
    ThumbnailCacheBuilder* cache = nullptr;
    ThumbnailStampBackfill* backfill = nullptr;
    PhotosThumbnailBuilder* builder = nullptr;
    ThumbnailBuildPlanCoordinator* plan = nullptr;
};

// Creates the application's thumbnail services, children of `parent`: the cache builder, the date
// stamp backfill, the photos' thumbnail builder (its runs admitted behind other catalogue writers,
// its ending kept in the processing status's saved results, a whole-catalogue culling pass after
// it) and the Build Thumbnails plan, which hands its records to the builder. The builders' states
// reach the processing status and the File menu.
ThumbnailServices installThumbnailServices(ThumbnailInstallationContext context, QObject* parent);

// The Build Thumbnails sheet is shown while the plan presents, as a window-modal sheet of the
// main window; closing it cancels the plan.
void presentThumbnailBuildPlan(ThumbnailBuildPlanCoordinator& plan, std::function<QWidget*()> window, QObject* context);

// The gallery shows the stamps the backfill wrote, the thumbnails a build made and the capture
// details it wrote back.
void followThumbnailsInGallery(const ThumbnailServices& thumbnails, PhotosView& photos);
// The browse view's thumbnail cells compare the same stamps and reload when a build wrote
// thumbnails; capture details a build wrote back show in its page.
void followThumbnailsInBrowse(const ThumbnailServices& thumbnails, BrowseView& browse);

}  // namespace ovelmere
