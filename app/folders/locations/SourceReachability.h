#pragma once

#include <map>
#include <set>
#include <string>

#include "app/folders/locations/SourceLocationSweep.h"
#include "app/gallery/common/GalleryTabState.h"

namespace ovelmere {

using BrokenSourceRoots = std::map<std::string, SourceLocationStatus>;

// A folder is unreachable when it is a broken root or lies beneath one; a folder inside a photo
// library is blocked only by broken roots that are themselves inside a library.
bool isSourcePathReachable(const std::string& path, const BrokenSourceRoots& brokenRoots);

// How the gallery is scoped for the chosen folders (empty: all sources, whose roots are `known`).
SourceGalleryReachabilityScope decideReachabilityScope(const std::set<std::string>& chosen,
                                                       const BrokenSourceRoots& brokenRoots,
                                                       const std::set<std::string>& known);

// False when a drive-disconnected broken root equals the path or lies beneath it.
bool hasNoDisconnectedRoot(const std::string& path, const BrokenSourceRoots& brokenRoots);
// False when the path lies beneath another member of the set.
bool isTopmostPath(const std::string& path, const std::set<std::string>& paths);

// Expands the folders above each newly broken root once. Nothing is expanded or recorded when
// more than 12 roots are broken at once.
void revealBrokenRoots(const BrokenSourceRoots& brokenRoots, std::set<std::string>& revealed,
                       std::set<std::string>& expanded);

}  // namespace ovelmere
