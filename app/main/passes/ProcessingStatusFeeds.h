#pragma once

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"

namespace ovelmere {

class ApplePhotosImportCoordinator;
class LightroomImportCoordinator;
class ProcessingStatusSources;
class RemovableStorageImportService;
class ThumbnailBuildPlanCoordinator;
class WholeMachineDrivesCoordinator;

// What the processing status and the job strips read of the library imports and of Scan
// Everything, taken from their coordinators as they stand.
LightroomImportState lightroomImportState(const LightroomImportCoordinator& coordinator);
ApplePhotosImportState applePhotosImportState(const ApplePhotosImportCoordinator& coordinator);
WholeMachineState wholeMachineState(const WholeMachineDrivesCoordinator& coordinator);

struct ProcessingStatusFeedSources {
    LightroomImportCoordinator& lightroom;
    ApplePhotosImportCoordinator& applePhotos;
    WholeMachineDrivesCoordinator& drives;
    RemovableStorageImportService& removableImport;
    ThumbnailBuildPlanCoordinator& buildPlan;
};

// Publishes the states of the three coordinators, the removable-storage import and the
// thumbnail build plan into `sources` now and on every change from then on. Main thread.
void feedProcessingStatus(ProcessingStatusSources& sources, const ProcessingStatusFeedSources& feeds);

}  // namespace ovelmere
