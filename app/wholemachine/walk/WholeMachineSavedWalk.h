#pragma once

#include <optional>
#include <vector>

#include "app/wholemachine/walk/WholeMachineFolderReader.h"

namespace ovelmere {

// The saved-scan mode of the walk: the store hands out the folders (claim), takes their child
// folders and media files in bounded batches (stage) and records each finished folder with a
// copy of the drive record (seal); a folder that cannot be finished waits with a reason (block).
// Answers the store failure that ended the walk.
std::optional<ScanWorklistStore::Failure> walkSavedRoot(const WholeMachineWalkRequest& request,
                                                        WholeMachineRootDiscovery& record,
                                                        WholeMachineFolderReader& reader,
                                                        const std::vector<ScanWorklistStore::DirectoryEntry>& start);

}  // namespace ovelmere
