#pragma once

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"

namespace ovelmere {

// The one strip the gallery's job-strip row shows, in priority order.
enum class GalleryJobStrip {
    none,
    backupRestore,
    fileImportAttention,
    singlePhotoDownload,
    applePhotosImport,
    lightroomImport,
    scan,
    photosThumbnailBuild,
    culling,
    faceIndex,
    searchIndex,
    negativeDetection,
    stackSplit,
    thumbnailCacheBuild,
    buildDownload,
    copyCloudDownload,
    applePhotosMaterialize,
    materialize,
    copyPreparing,
    copying,
    zipping,
    resizedExport,
    copyResult,
    zipResult,
    resizedResult,
    thumbnailFailureNotice,
    cullingSummary,
    negativeDetectionSummary,
    searchIndexFailure,
    thumbnailBuildSummary,
    fileImportCarryOn,
    importInterruption,
    cloudNotice,
    syncPending,
};

// What the row reads of the application's long-running services and of the tab, as plain values.
struct GalleryJobActivity {
    bool backingUp = false;
    bool restoring = false;
    bool carryOnAttention = false;  // a carried-on import line that asks for the person
    bool singlePhotoDownload = false;
    ApplePhotosPhase applePhotosPhase = ApplePhotosPhase::idle;
    LightroomPhase lightroomPhase = LightroomPhase::idle;
    bool lightroomPreparingPostImport = false;
    bool scanning = false;
    bool photosThumbnailsBuilding = false;
    bool culling = false;
    bool faceIndexBuilding = false;
    bool searchIndexBuilding = false;
    bool negativeDetectionShowingProgress = false;
    bool stackSplitRunning = false;
    bool thumbnailCacheBuilding = false;
    bool buildDownloading = false;
    bool copyCloudDownloading = false;
    bool applePhotosMaterializing = false;
    bool materializing = false;
    bool copyPreparing = false;
    bool copying = false;
    bool zipping = false;
    bool resizedExporting = false;
    bool copyResultShown = false;     // a last result and its end state visible
    bool zipResultShown = false;
    bool resizedResultShown = false;
    bool thumbnailFailureNotice = false;
    bool cullingSummary = false;
    bool negativeDetectionSummary = false;
    bool searchIndexFailureNotice = false;
    bool thumbnailBuildSummary = false;
    bool carryOnShownLine = false;
    bool importInterruptionPending = false;
    int launchCloudNoticeCount = 0;
    bool folderSyncRollupPending = false;
};

// Apple Photos from preparing to importing albums.
bool applePhotosImporting(ApplePhotosPhase phase);
// Lightroom from importing keywords to cataloguing sidecars: the phases with a strip of their own.
bool lightroomLateImporting(LightroomPhase phase);

// The first row of the priority table that holds; later services are not read.
GalleryJobStrip chooseGalleryJobStrip(const GalleryJobActivity& activity);
// Any long job running, or a carried-on import line that asks for the person.
bool isAnyGalleryJobRunning(const GalleryJobActivity& activity);
// The export end states' dismiss button: no job running and a finished export's line visible.
bool showsExportDismissButton(const GalleryJobActivity& activity);
// "Import Again" waits while any import, scan, backup, thumbnail, culling or face-index work runs.
bool isImportAgainDisabled(const GalleryJobActivity& activity);

}  // namespace ovelmere
