#pragma once

#include <string>
#include <vector>

namespace ovelmere {

// The folders to ask access for, each once in the order met: for the photos of each volume (a
// removable volume's folder, or the system disk), the deepest folder that holds them all. The
// root of the file system is never asked for: photos spread over the system disk are asked for by
// the deepest folder under each top-level folder that holds them.
std::vector<std::string> accessFoldersOf(const std::vector<std::string>& photos);

}  // namespace ovelmere
