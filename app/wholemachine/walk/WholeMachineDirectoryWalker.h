#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/savedscan/ScanWorklistStore.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRelay.h"
#include "app/wholemachine/walk/WholeMachineWalkRules.h"

namespace ovelmere {

// Takes the media files of one folder; answers whether it took them. May block (a full queue).
using WholeMachineBatchSink = std::function<bool(const std::string& directoryPath, std::vector<WholeMachineCandidate> files)>;

// One drive's walk. With a worklist the walk is saved: folders come from the store and every
// finished folder is written to it, so a stopped walk carries on later.
struct WholeMachineWalkRequest {
    WholeMachineDiscoveryRoot root{};
    WholeMachineWalkContext context{};
    std::shared_ptr<WholeMachineDiscoveryCancelToken> cancelToken{};
    std::shared_ptr<WholeMachineDiscoveryRelay> relay{};
    // This drive's own counts, besides the run's relay; none when nobody follows the drive.
    std::shared_ptr<WholeMachineDiscoveryRelay> driveRelay{};
    bool isLibrarySearch = false;
    WholeMachineBatchSink sink{};  // in-memory ordinary walks
    const ScanWorklistStore* worklist = nullptr;
    // Saved walks: called after a folder that staged files; false stops the walk.
    std::function<bool()> onDirectorySaved{};
};

namespace WholeMachineDiscovery {

// Walks one drive into `record` on the calling thread. Only a saved walk can fail, with the
// store failure that ended it; everything else the walk meets is written into the record.
std::optional<ScanWorklistStore::Failure> walkRoot(const WholeMachineWalkRequest& request,
                                                   WholeMachineRootDiscovery& record);

}  // namespace WholeMachineDiscovery

}  // namespace ovelmere
