#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/export/CopyPlanner.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

struct CopyPlan {
    std::vector<CopyGroup> groups{};
    int64_t duplicatesSkipped = 0;
    std::vector<coreapi::ImageRecord> duplicates{};
};

// Plans the copy of `records` into a destination with the copy planner's groups and names, in
// the order given: records are the same photo when size, name and a non-empty capture date
// agree; without duplicates one slot per group (its other records are the duplicates skipped),
// with them one per record ("%03d_dupe_<name>"); dated folders with `organizeByDate`; a later
// group on a taken path gets "%02d_version_". The copy service (app/export) runs the plan. Pure.
CopyPlan planCopies(const std::vector<coreapi::ImageRecord>& records, bool organizeByDate, bool withDuplicates);

// The destination folders that receive copies (sorted, each once), and the copies placed at
// the top of the destination (sorted), as paths under `destination`.
std::vector<std::string> cataloguingFolders(const CopyPlan& plan, const std::string& destination);
std::vector<std::string> cataloguingTopLevelFiles(const CopyPlan& plan, const std::string& destination);

}  // namespace ovelmere
