#pragma once

#include <optional>

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"
#include "app/operationlog/processingstatus/ProcessingStatusWording.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

// What the idle-waiting answer reads besides the pass-pending preferences: the live running
// flags of the earlier passes and whether a saved Scan Everything is still adding photos.
struct IdleWaitingFacts {
    bool thumbnailsBuilding = false;
    bool cullingAnalyzing = false;
    bool searchBuilding = false;
    bool savedScanStillImporting = false;
};

// Whether the pass of `step` still owes work and which nearest earlier pass it waits for.
// The pass-pending flags are read from `preferences` (absent reads as false). Main thread.
ProcessingStatusWording::IdleWaiting idleWaiting(ProcessingStatusWording::IdleStep step,
                                                 const platform::Preferences& preferences, const IdleWaitingFacts& facts);

// True only while no Scan Everything job runs, the binding is settled and the saved follow-up
// of the current catalogue is at its importing stage.
bool savedScanStillImporting(bool wholeMachineJobRunning, const SavedScanState& savedScan);

}  // namespace ovelmere
