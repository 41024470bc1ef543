#pragma once

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"

namespace ovelmere {

class ApplePhotosImportCoordinator;
class LightroomImportCoordinator;
class ProcessingStatusSources;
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
};

// Publishes the three coordinators' states into `sources` now and on every change from then on.
// Main thread.
void feedProcessingStatus(ProcessingStatusSources& sources, const ProcessingStatusFeedSources& feeds);

}  // namespace ovelmere
