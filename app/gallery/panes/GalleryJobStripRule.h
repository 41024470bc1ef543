#pragma once

namespace ovelmere {

// What the long-running services of the application publish, as the job-strip rule reads it.
// A service not built yet leaves its fields false.
struct GalleryJobStripInputs {
    bool isBackingUp = false;
    bool isRestoring = false;
    bool hasSinglePhotoDownloads = false;
    bool applePhotosImportWorking = false;     // preparing … importing albums
    bool lightroomImportLatePhase = false;     // importing keywords … cataloguing sidecars
    bool isScanning = false;
    bool thumbnailsBuilding = false;
    bool thumbnailsFailureNotice = false;
    bool cullingAnalyzing = false;
    bool cullingSummary = false;
    bool faceIndexBuilding = false;
    bool negativeDetectionProgress = false;
    bool negativeDetectionSummary = false;
    bool stackSplitRunning = false;            // splitting, not counting
    bool searchIndexBuilding = false;
    bool searchIndexFailureNotice = false;
    bool cacheBuilding = false;
    bool cacheBuildSummary = false;
    bool materializingForCopy = false;
    bool applePhotosMaterializing = false;
    bool materializeServiceMaterializing = false;
    bool buildPlanMaterializing = false;
    bool copyPreparingOrCopying = false;
    bool copyResultShown = false;              // a last result while its end state shows
    bool launchCloudNotice = false;
    bool importInterruptionPending = false;
    bool fileImportCarryOnLine = false;
    bool zipping = false;
    bool zipResultShown = false;
    bool resizedExporting = false;
    bool resizedResultShown = false;
    bool folderSyncRollupPending = false;
};

// Whether the row of long-job strips shows under the gallery: any service at work or holding
// a result to show, else a pending folder-sync roll-up. Pure.
bool galleryJobStripIsVisible(const GalleryJobStripInputs& inputs);

}  // namespace ovelmere
