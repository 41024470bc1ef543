#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/folders/FolderSyncDiskListing.h"

namespace ovelmere {

struct FolderSyncDirectoryDiff {
    std::set<std::string> adds{};
    std::set<std::string> removals{};
    std::map<std::string, int64_t> emptyDirectories{};
    std::map<std::string, int64_t> addDirectories{};
    std::map<std::string, int64_t> mediaFreeDirectories{};
    std::map<std::string, int64_t> createdAt{};
};

// Whether a catalogued file is really gone: nothing at its path (ENOENT or ENOTDIR).
bool isGoneFromDisk(const std::string& path);

// Compares the media catalogued directly in a folder with its listing. A catalogued file counts
// as a removal only when it is gone from disk: a file the walk skips (a hidden name, a file
// inside a package) is still there and is never removed. Paths match under Unicode canonical
// equivalence; extensions without case.
FolderSyncDirectoryDiff makeDirectoryDiff(const std::vector<std::string>& cataloguedPaths,
                                          const FolderSyncDiskListing& listing,
                                          const MediaTest& isMedia,
                                          const std::function<bool(const std::string&)>& goneFromDisk = isGoneFromDisk);

}  // namespace ovelmere
