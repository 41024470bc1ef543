#pragma once

#include <string>
#include <vector>

#include "app/export/CopyPlanner.h"

namespace ovelmere {

// The destination folders that receive copies (sorted, each once), and the copies placed at
// the top of the destination (sorted), as paths under `destination`.
std::vector<std::string> cataloguingFolders(const std::vector<CopyGroup>& groups, const std::string& destination);
std::vector<std::string> cataloguingTopLevelFiles(const std::vector<CopyGroup>& groups,
                                                  const std::string& destination);

}  // namespace ovelmere
