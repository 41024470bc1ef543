#include "app/main/application/OvelmereApp.h"

#include "app/applephotos/ApplePhotosEditCopyOut.h"
#include "app/applephotos/ApplePhotosImportCommands.h"
#include "app/applephotos/ApplePhotosMaterializeGate.h"
#include "app/backup/BackupApplication.h"
#include "app/backup/BackupRestoreService.h"
#include "app/cloud/CopyCloudGate.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/culling/IntelligentCullingService.h"
#include "app/export/CopyService.h"
#include "app/export/ExportServices.h"
#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/removable/RemovableStorageImportService.h"
#include "app/fileimport/materialize/MaterializeService.h"
#include "app/fileimport/unfinished/FileImportCarryOnStatus.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/folders/sync/FolderSyncService.h"
#include "app/gallery/commands/SimilarStackFileTypeSplitter.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/infrastructure/queues/VectorStoreWrites.h"
#include "app/infrastructure/queues/WriterBusyRules.h"
#include "app/lightroom/LightroomImportCommand.h"
#include "app/main/passes/SearchIndexInstallation.h"
#include "app/main/photos/MaterializeInstallation.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/scan/service/ScanService.h"
#include "app/search/SearchIndexBuilder.h"
#include "app/search/SemanticSearchRunner.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailStampBackfill.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"
#include "app/wholemachine/coordinator/WholeMachineDriveWork.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/coordinator/WholeMachineWriterGates.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"
#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"

namespace ovelmere {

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

WriterActivity OvelmereApp::readWriterActivity() const
{
    // Each writer service that exists reports here; one left out would let a backup start under it.
    WriterActivity activity;
    activity.drivesCoordinatorExists = m_drives != nullptr;
    if (m_drives) {
        activity.drivesPhase = m_drives->phase();
        activity.drivesPresenting = m_drives->isPresenting();
        activity.drivesProcessingFollowUp = m_drives->isProcessingFollowUp();
        activity.drivesFindingLibraries = m_drives->driveWork().isFindingLibraries();
        activity.drivesCheckingSelectedAccess = m_drives->libraryOrchestrator().isCheckingSelectedAccess();
        activity.savedScanFinishing = m_drives->isPreparingToQuit();
        activity.followUpPreparing = m_drives->libraryOrchestrator().deferredPostImportPreparations() > 0;
    }
    activity.wholeMachineJobRunning = WholeMachineJobState::shared().isRunning();
    // The saved scan's progress and the catalogue's reset or restore hold its binding.
    if (m_savedScanBinding) {
        activity.scanProgressRecording =
            !m_savedScanBinding->reservationIDs().empty() || m_savedScanBinding->isBootstrapping();
        activity.catalogueInvalidating = m_savedScanBinding->isInvalidating();
    }
    // Asked from the first window states on, before every service exists: a missing one is idle.
    activity.photosThumbnailsBuilding = m_thumbnailBuilder && m_thumbnailBuilder->isBuilding();
    activity.culling = m_culling && m_culling->isAnalyzing();
    activity.thumbnailCacheBuilding = m_thumbnailCache && m_thumbnailCache->isBuilding();
    activity.thumbnailStampsRunning = m_stampBackfill && m_stampBackfill->isRunning();
    activity.faceIndexBuilding = m_faceIndex && m_faceIndex->isBuilding();
    activity.stackSplitRunning = m_stackSplitter && m_stackSplitter->isRunning();
    if (m_negatives) {
        activity.negativesRunning = m_negatives->isRunning();
        activity.negativesPaused = m_negatives->pausedFor().has_value();
        // A face index build nobody recorded counts as the user's.
        activity.faceIndexStartedByUser =
            m_negatives->faceIndexBuildOrigin() != negatives::FaceIndexBuildOrigin::automatic;
    }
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
    activity.thumbnailCloudDownload = m_thumbnailPlan && m_thumbnailPlan->isMaterializing();
    activity.copyGateDownload = (m_copyGate && m_copyGate->isMaterializingForCopy())
                                || (m_applePhotosGate && m_applePhotosGate->isMaterializing());
    activity.materializing = m_materialize && m_materialize->service().isMaterializing();
    activity.photosCopyOutsInFlight = m_editCopyOut ? m_editCopyOut->copiesInFlight() : 0;
    activity.deferredWriterAdmission = m_editorSaves && m_editorSaves->hasDeferredWriterAdmission();
    activity.editorSaveMutating = m_editorSaves && m_editorSaves->hasCatalogueMutationInProgress();
    activity.curationClaims = m_curationLease ? m_curationLease->activeClaimCount() : 0;
    activity.folderSyncRunning = m_folderSync && m_folderSync->isSyncRunning();
    if (m_imports) {
        if (const UnfinishedJobs* jobs = m_imports->jobs()) {
            // Only between passes: a carried-on stage in flight is told apart by its own flag.
            activity.carryOnHoldingLibrary = jobs->status().holdsLibraryBetweenPasses();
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

}  // namespace ovelmere
