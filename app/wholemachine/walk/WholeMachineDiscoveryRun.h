#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/wholemachine/walk/WholeMachineDirectoryWalker.h"

namespace ovelmere {

// One discovery over several drives, one after another, on the calling thread (never the
// main thread). Without a worklist the walks are in memory, with one they are saved.
struct WholeMachineDiscoveryRequest {
    std::vector<WholeMachineDiscoveryRoot> roots{};
    std::shared_ptr<WholeMachineDiscoveryCancelToken> cancelToken{};
    std::shared_ptr<WholeMachineDiscoveryRelay> relay{};
    // One relay per root (same order, may be shorter), each with that drive's own counts: one
    // drive of one, completed once its walk went through without a stop.
    std::vector<std::shared_ptr<WholeMachineDiscoveryRelay>> driveRelays{};
    bool isLibrarySearch = false;
    const ScanWorklistStore* worklist = nullptr;
    std::function<bool()> onDirectorySaved{};
    WholeMachineBatchSink sink{};
    // This computer's facts; taken afresh when absent.
    std::optional<WholeMachineWalkContext> context{};
};

// Answers for a thrown discovery: a value or the store failure.
struct WholeMachineWorklistDiscovery {
    std::optional<WholeMachineDiscoveryResult> result{};
    std::optional<ScanWorklistStore::Failure> failure{};
};

namespace WholeMachineDiscovery {

// A drive record with its names and every exclusion key at 0.
WholeMachineRootDiscovery freshRecord(const WholeMachineDiscoveryRoot& root);

// Never fails: a store failure ends the run early with `checkpointError` set.
WholeMachineDiscoveryResult discover(const WholeMachineDiscoveryRequest& request);

// The saved scan's drives, walked through its store and merged with what the store knew.
WholeMachineWorklistDiscovery discoverWorklist(const ScanWorklistStore& store,
                                               std::shared_ptr<WholeMachineDiscoveryCancelToken> cancelToken,
                                               std::shared_ptr<WholeMachineDiscoveryRelay> relay,
                                               std::function<bool()> onDirectorySaved,
                                               std::optional<WholeMachineWalkContext> context = std::nullopt,
                                               std::vector<std::shared_ptr<WholeMachineDiscoveryRelay>> driveRelays =
                                                   {});

// The drive record last sealed for a root, its cloud placeholder sightings completed from the
// worklist; absent value when none was.
ScanWorklistStore::Result<std::optional<WholeMachineRootDiscovery>> savedMetrics(const ScanWorklistStore& store,
                                                                                 const std::string& root);
// One record per root of the saved scan, from its metrics, seeds, unfinished folders and
// blocked folders (SavedDiscoverySummary); a drive left out keeps the reason it was left out.
// `finished` also confirms each drive. The totals are those of every session of the scan: the
// time is the sum of the drives' times, the batches sent and received the sum of their batches.
ScanWorklistStore::Result<WholeMachineDiscoveryResult> savedDiscovery(const ScanWorklistStore& store, bool finished);

}  // namespace WholeMachineDiscovery

}  // namespace ovelmere
