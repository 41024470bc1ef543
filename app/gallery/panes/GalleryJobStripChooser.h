#pragma once

#include <cstdint>
#include <map>
#include <string>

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
    // When each finished outcome came (`GalleryOutcomeOrder`); a higher stamp is newer, one
    // without a stamp is the oldest.
    std::map<GalleryJobStrip, uint64_t> outcomeStamps{};
};

// The finished outcomes: the export results, the thumbnail notice, the culling, film-negative
// and search-index lines and the thumbnail cache's summary.
bool isFinishedOutcome(GalleryJobStrip strip);

// Stamps each finished outcome as it comes: when it appears, and again when what it says
// changes. Outcomes that come together share a stamp. Main thread.
class GalleryOutcomeOrder {
public:
    // `present`: every outcome that holds now, with its text (empty when only its presence is
    // known). An outcome no longer present is forgotten.
    void note(const std::map<GalleryJobStrip, std::string>& present);
    std::map<GalleryJobStrip, uint64_t> stamps() const;

private:
    struct Seen {
        std::string text;
        uint64_t stamp = 0;
    };
    std::map<GalleryJobStrip, Seen> m_seen{};
    uint64_t m_lastStamp = 0;
};

// Apple Photos from preparing to importing albums.
bool applePhotosImporting(ApplePhotosPhase phase);
// Lightroom from importing keywords to cataloguing sidecars: the phases with a strip of their own.
bool lightroomLateImporting(LightroomPhase phase);

// The first row of the priority table that holds; later services are not read. Among the
// finished outcomes the newest holding one is shown first, the older ones wait under it.
GalleryJobStrip chooseGalleryJobStrip(const GalleryJobActivity& activity);
// Any long job running, or a carried-on import line that asks for the person.
bool isAnyGalleryJobRunning(const GalleryJobActivity& activity);
// The export end states' dismiss button: no job running and a finished export's line visible.
bool showsExportDismissButton(const GalleryJobActivity& activity);
// "Import Again" waits while any import, scan, backup, thumbnail, culling or face-index work runs.
bool isImportAgainDisabled(const GalleryJobActivity& activity);

}  // namespace ovelmere
