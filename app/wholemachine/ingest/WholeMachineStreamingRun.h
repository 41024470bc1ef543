#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "app/savedscan/ScanWorklistStore.h"
#include "app/wholemachine/ingest/WholeMachineIngestRecords.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRun.h"

namespace ovelmere {

class WholeMachineGeneralIngest;

// What one streaming run of the saved scan gave: the walk's record (read back from the store
// when the walk failed), and the failures of either side.
struct WholeMachineStreamingOutcome {
    std::optional<WholeMachineDiscoveryResult> walk{};
    std::optional<ScanWorklistStore::Failure> walkFailure{};
    std::optional<ScanWorklistStore::Failure> ingestFailure{};
    // After a failed walk, why what the store recorded of it could not be read back.
    std::optional<ScanWorklistStore::Failure> readBackFailure{};
    bool stoppedBeforeStart = false;  // a stop or quit came before anything started
    // The failure the run ends with: the ingest's first, then the walk's.
    std::optional<ScanWorklistStore::Failure> failure() const { return ingestFailure ? ingestFailure : walkFailure; }
};

// The walk of the saved scan's drives and the ingest of what it records, side by side: the walk
// (on the pool) wakes the ingest once per finished folder that staged files; either side ends
// the other through the token. Both are joined before the answer. The ingest follows each drive
// of the walk (`StreamingLive`) from the start; it is left marked ended for the caller to take
// out. Main thread.
struct WholeMachineStreamingRequest {
    ScanWorklistStore store;
    std::shared_ptr<WholeMachineDiscoveryCancelToken> token{};
    std::shared_ptr<WholeMachineDiscoveryRelay> relay{};
    std::optional<WholeMachineCloudDownloadPlan> cloudPlan{};
    bool materializeForMissingThumbnails = false;
    std::optional<WholeMachineWalkContext> walkContext{};
    // The user's stop was accepted or the application prepares to quit.
    std::function<bool()> stopOrQuitPending{};
};
QCoro::Task<WholeMachineStreamingOutcome> streamDiscoveryAndIngest(std::shared_ptr<WholeMachineGeneralIngest> ingest,
                                                                   QThreadPool& pool,
                                                                   WholeMachineStreamingRequest request);

}  // namespace ovelmere
