#pragma once

#include <cstdint>
#include <optional>

#include <QUuid>

namespace ovelmere {

// Phases of the whole-machine drives coordinator, in their order.
enum class DrivesPhase { idle, loading, choosing, granting, discovering, done, importingLibraries, ingesting, finished, failed };

// Phases of the catalogue import coordinators; `running` covers every importing phase.
enum class ImportPhase { idle, running, done, cancelled, failed };

// A snapshot of every state the writer-busy rules and the menu rules read. The application
// object fills it from the services that exist; a service not built yet leaves its fields idle.
struct WriterActivity {
    bool backingUp = false;
    bool restoring = false;
    std::optional<QUuid> heldFileImportReservation{};  // the token of the reservation the unfinished-import engine holds
    bool heldReservationInThumbnailStage = false;
    bool scanProgressRecording = false;
    bool catalogueInvalidating = false;
    bool wholeMachineJobRunning = false;
    bool drivesCoordinatorExists = true;
    DrivesPhase drivesPhase = DrivesPhase::idle;
    bool savedScanFinishing = false;
    bool followUpPreparing = false;
    bool drivesProcessingFollowUp = false;
    bool drivesFindingLibraries = false;
    bool drivesCheckingSelectedAccess = false;
    bool drivesPresenting = false;
    bool scanning = false;
    bool carryOnHoldingLibrary = false;
    bool carryOnStageInFlight = false;
    ImportPhase lightroomPhase = ImportPhase::idle;
    bool lightroomPreparingPostImport = false;
    ImportPhase applePhotosPhase = ImportPhase::idle;
    bool cardImporting = false;
    bool removableDestinationSet = false;
    bool photosThumbnailsBuilding = false;
    bool thumbnailCacheBuilding = false;
    bool thumbnailStampsRunning = false;
    bool thumbnailCloudDownload = false;
    bool culling = false;
    bool faceIndexBuilding = false;
    bool faceIndexStartedByUser = false;  // the film-negative service's record: not `automatic`
    bool negativesRunning = false;
    bool negativesPaused = false;
    bool searchIndexBuilding = false;
    bool searchIndexRebuilding = false;
    bool semanticSearching = false;
    bool vectorStoreWriting = false;  // any other writer of the vector store (face-vector deletes, stale marks)
    bool copyPreparing = false;
    bool copyCopying = false;
    bool copyFinishing = false;
    bool copyGateDownload = false;
    bool materializing = false;
    int64_t photosCopyOutsInFlight = 0;
    bool folderSyncRunning = false;
    bool deferredWriterAdmission = false;
    bool editorSaveMutating = false;
    int64_t curationClaims = 0;
    bool stackSplitRunning = false;
    bool backupWritersCheckInstalled = false;

    bool thumbnailsBuilding() const { return photosThumbnailsBuilding || thumbnailCacheBuilding; }
    bool copying() const { return copyPreparing || copyCopying || copyFinishing; }
    bool lightroomImporting() const { return lightroomPreparingPostImport || lightroomPhase == ImportPhase::running; }
    bool applePhotosImporting() const { return applePhotosPhase == ImportPhase::running; }
    bool scanEverythingRunning() const;
};

}  // namespace ovelmere
