/*
 * Answers whether the job-strip row is shown at all, by a plain OR over the flags in
 * GalleryJobStripInputs, with no ranking and no state.
 */
#include "app/gallery/panes/GalleryJobStripRule.h"

namespace ovelmere {

bool galleryJobStripIsVisible(const GalleryJobStripInputs& in)
{
    // Each input field appears here once. A new one must be added too, or a service that sets only
    // that flag leaves the row hidden.
    return in.isBackingUp || in.isRestoring || in.hasSinglePhotoDownloads || in.applePhotosImportWorking ||
           in.lightroomImportLatePhase || in.isScanning || in.thumbnailsBuilding || in.thumbnailsFailureNotice ||
           in.cullingAnalyzing || in.cullingSummary || in.faceIndexBuilding || in.negativeDetectionProgress ||
           in.negativeDetectionSummary || in.stackSplitRunning || in.searchIndexBuilding ||
           in.searchIndexFailureNotice || in.cacheBuilding || in.cacheBuildSummary || in.materializingForCopy ||
           in.applePhotosMaterializing || in.materializeServiceMaterializing || in.buildPlanMaterializing ||
           in.copyPreparingOrCopying || in.copyResultShown || in.launchCloudNotice ||
           in.importInterruptionPending || in.fileImportCarryOnLine || in.zipping || in.zipResultShown ||
           in.resizedExporting || in.resizedResultShown || in.folderSyncRollupPending;
}

}  // namespace ovelmere
