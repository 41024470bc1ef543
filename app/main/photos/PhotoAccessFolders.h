#pragma once

#include <string>
#include <vector>

namespace ovelmere {

// The folders to ask access for: the volume folder of each photo on a removable volume, "/" for
// the others, each once in the order met.
std::vector<std::string> accessFoldersOf(const std::vector<std::string>& photos);

}  // namespace ovelmere
