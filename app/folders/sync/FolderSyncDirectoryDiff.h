#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/folders/sync/FolderSyncDiskListing.h"

namespace ovelmere {

struct FolderSyncDirectoryDiff {
    std::set<std::string> adds{};
    std::set<std::string> removals{};
    std::map<std::string, int64_t> emptyDirectories{};
    std::map<std::string, int64_t> addDirectories{};
    std::map<std::string, int64_t> mediaFreeDirectories{};
    std::map<std::string, int64_t> createdAt{};
};

// Compares the media catalogued directly in a folder with its listing: a catalogued media file
// the listing does not hold is a removal, a file the walk skips (a hidden name, a file inside a
// package) included. Paths match under Unicode canonical equivalence; extensions without case.
FolderSyncDirectoryDiff makeDirectoryDiff(const std::vector<std::string>& cataloguedPaths,
                                          const FolderSyncDiskListing& listing,
                                          const MediaTest& isMedia);

}  // namespace ovelmere
