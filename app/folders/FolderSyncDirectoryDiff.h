#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovelmere {

// Whether a lower-case file-name extension names a photo or video.
using MediaTest = std::function<bool(const std::string& lowerExtension)>;

// What one walk of a catalogued folder found: the media files below it (catalogued subfolders
// left out, hidden names skipped, links not followed) and the folders it saw, with their
// modification and birth times in whole seconds since 1970.
struct FolderSyncDiskListing {
    std::set<std::string> media{};
    std::map<std::string, int64_t> emptyDirectories{};      // subfolders holding nothing at all
    std::map<std::string, int64_t> addDirectories{};        // folders with media directly in them
    std::map<std::string, int64_t> mediaFreeDirectories{};  // subfolders with no media below them
    std::map<std::string, int64_t> createdAt{};

    // Nothing when the folder or a subfolder cannot be listed. Blocks on the file system.
    static std::optional<FolderSyncDiskListing> build(const std::string& directory,
                                                      const std::set<std::string>& cataloguedDirs,
                                                      const MediaTest& isMedia,
                                                      const std::set<std::string>& excludedMedia);
};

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

// The lower-case text after the last "." of the last path component; empty without one.
std::string lowerCaseExtension(const std::string& path);

}  // namespace ovelmere
