#pragma once

#include <optional>
#include <string>

namespace ovelmere {

// True when a component of the path ends with ".photoslibrary" (any letter case). Pure.
bool pathIsInsidePhotosLibrary(const std::string& path);
// The path up to and including the first such component, as written; nothing without one.
std::optional<std::string> photosLibraryRootPath(const std::string& path);

}  // namespace ovelmere
