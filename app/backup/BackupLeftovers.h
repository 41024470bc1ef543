#pragma once

#include <cstdint>
#include <filesystem>

namespace ovelmere {

// Removes what an interrupted backup or restore of an earlier run left in the temporary
// folder: directory spools, manifest and stamp files, stamp copies and merge folders. Only
// one instance runs and no backup or restore is running when this is called, so every such
// item is a leftover. Answers how many items were removed.
int64_t sweepBackupTemporaries(const std::filesystem::path& temporaryFolder);

}  // namespace ovelmere
