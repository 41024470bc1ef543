#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace ovelmere {

// Whether a lower-case file-name extension names a photo or video.
using MediaTest = std::function<bool(const std::string& lowerExtension)>;

// What one walk of a catalogued folder found: the media files below it and what its new,
// uncatalogued subfolders hold. Hidden names are not listed; links, package folders, trash
// and recycle folders, the worklist folder and catalogued subfolders are not entered (their
// parents count as incomplete). Times are whole seconds since 1970; a folder whose time falls
// in the second before the walk or during it is recorded one second older, so that a later
// comparison still sees it as changed. The listed folder itself is in none of the maps.
struct FolderSyncDiskListing {
    std::set<std::string> media{};
    // Listed completely, no new media below, at most 8 files in all.
    std::map<std::string, int64_t> emptyDirectories{};
    // Holding new media directly.
    std::map<std::string, int64_t> addDirectories{};
    // Listed completely, no new media below.
    std::map<std::string, int64_t> mediaFreeDirectories{};
    // The birth stamp of every folder in `addDirectories` or `mediaFreeDirectories`.
    std::map<std::string, int64_t> createdAt{};

    static constexpr int64_t kEmptyFolderFileLimit = 8;

    // Nothing when the folder, a subfolder or an entry's facts cannot be read. Files listed in
    // `excludedMedia` count as files but not as media. `worklistFolder` is the application's
    // own worklist folder (empty: none). Blocks on the file system.
    static std::optional<FolderSyncDiskListing> build(const std::string& directory,
                                                      const std::set<std::string>& cataloguedDirs,
                                                      const MediaTest& isMedia,
                                                      const std::set<std::string>& excludedMedia,
                                                      const std::string& worklistFolder = {});
};

// The birth stamp of a folder: its creation time (or `fallback` without one), moved up to its
// last status change when that is later, so that a folder moved into place counts as new.
int64_t createdStamp(std::optional<int64_t> creation, std::optional<int64_t> statusChange, int64_t fallback);

// The lower-case text after the last "." of the last path component; empty without one.
std::string lowerCaseExtension(const std::string& path);

}  // namespace ovelmere
