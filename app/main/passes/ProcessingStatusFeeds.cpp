#include "app/main/passes/ProcessingStatusFeeds.h"

#include <QObject>

#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/fileimport/removable/RemovableStorageImportService.h"
#include "app/lightroom/LightroomImportCoordinator.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"
#include "app/wholemachine/coordinator/WholeMachineDriveWork.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"
#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"

namespace ovelmere {
namespace {

LightroomPhase lightroomPhase(LightroomImportPhaseKind kind)
{
    switch (kind) {
    case LightroomImportPhaseKind::failed: return LightroomPhase::failed;
    case LightroomImportPhaseKind::idle: return LightroomPhase::idle;
    case LightroomImportPhaseKind::preparing: return LightroomPhase::preparing;
    case LightroomImportPhaseKind::importingImages: return LightroomPhase::importingImages;
    case LightroomImportPhaseKind::importingVideos: return LightroomPhase::importingVideos;
    case LightroomImportPhaseKind::importingKeywords: return LightroomPhase::importingKeywords;
    case LightroomImportPhaseKind::importingCollections: return LightroomPhase::importingCollections;
    case LightroomImportPhaseKind::importingSmartCollections: return LightroomPhase::importingSmartCollections;
    case LightroomImportPhaseKind::liftingPreviews: return LightroomPhase::liftingPreviews;
    case LightroomImportPhaseKind::cataloguingSidecars: return LightroomPhase::cataloguingSidecars;
    case LightroomImportPhaseKind::done: return LightroomPhase::done;
    case LightroomImportPhaseKind::cancelled: return LightroomPhase::cancelled;
    }
    return LightroomPhase::idle;
}

ApplePhotosPhase applePhotosPhase(ApplePhotosImportPhase phase)
{
    switch (phase) {
    case ApplePhotosImportPhase::failed: return ApplePhotosPhase::failed;
    case ApplePhotosImportPhase::idle: return ApplePhotosPhase::idle;
    case ApplePhotosImportPhase::preparing: return ApplePhotosPhase::preparing;
    case ApplePhotosImportPhase::importingAssets: return ApplePhotosPhase::importingAssets;
    case ApplePhotosImportPhase::removingSharedAlbumRecords: return ApplePhotosPhase::removingSharedAlbumRecords;
    case ApplePhotosImportPhase::liftingThumbnails: return ApplePhotosPhase::liftingThumbnails;
    case ApplePhotosImportPhase::importingKeywords: return ApplePhotosPhase::importingKeywords;
    case ApplePhotosImportPhase::importingAlbums: return ApplePhotosPhase::importingAlbums;
    case ApplePhotosImportPhase::done: return ApplePhotosPhase::done;
    case ApplePhotosImportPhase::cancelled: return ApplePhotosPhase::cancelled;
    }
    return ApplePhotosPhase::idle;
}

WholeMachinePhase wholeMachinePhase(DrivesPhase phase)
{
    switch (phase) {
    case DrivesPhase::idle: return WholeMachinePhase::idle;
    case DrivesPhase::loading: return WholeMachinePhase::loading;
    case DrivesPhase::choosing: return WholeMachinePhase::choosing;
    case DrivesPhase::granting: return WholeMachinePhase::granting;
    case DrivesPhase::discovering: return WholeMachinePhase::discovering;
    case DrivesPhase::done: return WholeMachinePhase::done;
    case DrivesPhase::importingLibraries: return WholeMachinePhase::importingLibraries;
    case DrivesPhase::ingesting: return WholeMachinePhase::ingesting;
    case DrivesPhase::finished: return WholeMachinePhase::finished;
    case DrivesPhase::failed: return WholeMachinePhase::failed;
    }
    return WholeMachinePhase::idle;
}

}  // namespace

LightroomImportState lightroomImportState(const LightroomImportCoordinator& c)
{
    return {.phase = lightroomPhase(c.phase().kind),
            .failureMessage = c.phase().failureMessage,
            .catalogName = c.catalogName(),
            .total = c.total(),
            .processed = c.processed(),
            .insertedImages = c.insertedImages(),
            .updatedImages = c.updatedImages(),
            .insertedVideos = c.insertedVideos(),
            .updatedVideos = c.updatedVideos(),
            .sidecarsCatalogued = c.sidecarSummary().catalogued,
            .sidecarsUpdated = c.sidecarSummary().updated,
            .isPreparingPostImport = c.isPreparingPostImport(),
            .isPerformingPostImportWork = c.isPerformingPostImportWork()};
}

ApplePhotosImportState applePhotosImportState(const ApplePhotosImportCoordinator& c)
{
    return {.phase = applePhotosPhase(c.phase()),
            .failureMessage = c.failureMessage(),
            .libraryName = c.libraryName(),
            .total = c.total(),
            .processed = c.processed(),
            .insertedAssets = c.insertedAssets(),
            .updatedAssets = c.updatedAssets()};
}

WholeMachineState wholeMachineState(const WholeMachineDrivesCoordinator& c)
{
    WholeMachineState state;
    state.phase = wholeMachinePhase(c.phase());
    if (state.phase == WholeMachinePhase::failed)
        state.failureMessage = c.phaseMessage().toStdString();
    const WholeMachineDriveWork& work = c.driveWork();
    state.isFindingLibraries = work.isFindingLibraries();
    state.isProcessingFollowUp = c.isProcessingFollowUp();
    state.progressCompleted = work.progressCompleted();
    state.progressTotal = work.progressTotal();
    state.discoveryProgressText = c.progressText().toStdString();
    state.discoveryProgressFraction = c.progressFraction();
    state.isStreamingDiscovery = c.isStreamingDiscovery();
    state.isShowingDriveLines = c.isShowingDriveLines();
    state.discoveryHeadline = c.discoveryHeadline().toStdString();
    state.discoveryIsPartial = c.discoveryIsPartial();
    state.runCompletedSuccessfully = c.runCompletedSuccessfully();
    state.hasSavedChoices = c.savedChoices().has_value();
    state.jobIsRunning = WholeMachineJobState::shared().isRunning();
    const WholeMachineLibraryOrchestrator& libraries = c.libraryOrchestrator();
    state.deferredPostImportPreparations = libraries.deferredPostImportPreparations();
    state.deferredPostImportReads = libraries.deferredPostImportReads();
    state.orchestratorProgressText = libraries.progressText();
    state.orchestratorProgressFraction = libraries.progressFraction();
    const WholeMachineIngestState& ingest = c.generalIngest().state();
    state.ingestIsRunning = ingest.isRunning;
    state.ingestIsWaitingForWriter = ingest.isWaitingForWriter;
    state.ingestProgressText = ingest.progressText;
    state.ingestProgressFraction = ingest.progressFraction;
    state.ingestProblemCount = ingest.totalFailures();
    return state;
}

void feedProcessingStatus(ProcessingStatusSources& sources, const ProcessingStatusFeedSources& feeds)
{
    LightroomImportCoordinator* lightroom = &feeds.lightroom;
    ApplePhotosImportCoordinator* applePhotos = &feeds.applePhotos;
    WholeMachineDrivesCoordinator* drives = &feeds.drives;
    ProcessingStatusSources* target = &sources;
    QObject::connect(lightroom, &LightroomImportCoordinator::changed, target,
                     [target, lightroom] { target->setLightroom(lightroomImportState(*lightroom)); });
    QObject::connect(applePhotos, &ApplePhotosImportCoordinator::changed, target,
                     [target, applePhotos] { target->setApplePhotos(applePhotosImportState(*applePhotos)); });
    QObject::connect(drives, &WholeMachineDrivesCoordinator::changed, target,
                     [target, drives] { target->setWholeMachine(wholeMachineState(*drives)); });
    // The job's running flag can change after the coordinator's last change of a run.
    QObject::connect(&WholeMachineJobState::shared(), &WholeMachineJobState::isRunningChanged, target,
                     [target, drives] { target->setWholeMachine(wholeMachineState(*drives)); });
    RemovableStorageImportService* removable = &feeds.removableImport;
    ThumbnailBuildPlanCoordinator* plan = &feeds.buildPlan;
    const auto removableState = [removable] { return RemovableImportState{.isRunning = removable->isRunning()}; };
    const auto planState = [plan] { return ThumbnailBuildPlanState{.isMaterializing = plan->isMaterializing()}; };
    QObject::connect(removable, &RemovableStorageImportService::isRunningChanged, target,
                     [target, removableState] { target->setRemovableImport(removableState()); });
    QObject::connect(plan, &ThumbnailBuildPlanCoordinator::stateChanged, target,
                     [target, planState] { target->setBuildPlan(planState()); });
    sources.setLightroom(lightroomImportState(*lightroom));
    sources.setApplePhotos(applePhotosImportState(*applePhotos));
    sources.setWholeMachine(wholeMachineState(*drives));
    sources.setRemovableImport(removableState());
    sources.setBuildPlan(planState());
}

}  // namespace ovelmere
