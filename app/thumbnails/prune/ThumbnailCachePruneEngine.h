#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/thumbnails/prune/ThumbnailCachePrunePolicy.h"
#include "app/thumbnails/prune/ThumbnailCachePruneStopFlag.h"

namespace ovelmere {

// The file work of a prune. A file is deleted only when `lstat` just before `unlink` shows the
// very file that was measured (device, inode, change time and size unchanged, still a regular
// file); symbolic links are never followed. Synchronous and stateless: run off the main thread.
// Every loop checks the stop flag before each item (the live names before each 10,000 paths).
namespace ThumbnailCachePruneEngine {

using Progress = std::function<void(int64_t done)>;
using NamedReason = std::pair<std::string, ThumbnailCachePrunePolicy::Reason>;

struct FileIdentity {
    int64_t device = 0;
    uint64_t inode = 0;
    int64_t changeSeconds = 0;
    int64_t changeNanoseconds = 0;
    int64_t size = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct LstatFacts {
    FileIdentity identity{};
    bool isRegular = false;
    int64_t linkCount = 0;
    int64_t allocatedBytes = 0;  // st_blocks × 512
};

struct LstatResult {
    std::optional<LstatFacts> facts{};
    int error = 0;  // errno when lstat failed
};

struct Orphan {
    std::string name;  // as listed
    int64_t bytes = 0;
    FileIdentity identity{};
};

struct Listing {
    std::vector<std::string> entries{};
    std::optional<std::string> failed{};
    bool missing = false;
};

struct NameClassification {
    int64_t live = 0;
    std::vector<std::string> candidates{};
    std::vector<NamedReason> unrecognised{};
    int64_t classified = 0;
};

struct Sizing {
    std::vector<Orphan> orphans{};
    int64_t totalBytes = 0;
    std::vector<NamedReason> demoted{};
    int64_t sized = 0;
};

struct DeleteOutcome {
    int64_t deleted = 0;
    int64_t deletedBytes = 0;
    int64_t alreadyGone = 0;
    int64_t changedSinceMeasure = 0;
    std::vector<std::pair<std::string, std::string>> failures{};  // name, the system's message
    int64_t notReached = 0;
    bool stopped = false;
};

// Thumbnail names of the catalogued paths, or nothing when stopped. Progress once per chunk.
std::optional<std::unordered_set<std::string>> liveNames(const std::vector<std::string>& paths,
                                                         const ThumbnailCachePruneStopFlag& stop,
                                                         const Progress& progress);
// One level of names, hidden ones included; a folder that does not exist is `missing`.
Listing listing(const std::filesystem::path& folder);
// A name is live only when the catalogue's name for some path is exactly the listed name: the
// cache folder's file system tells letter case apart, so "ABC….PNG" is never the live file of
// "abc….png" and is offered for deletion.
std::pair<NameClassification, bool> classify(const std::vector<std::string>& names,
                                             const std::unordered_set<std::string>& live,
                                             const ThumbnailCachePruneStopFlag& stop, const Progress& progress);
std::pair<Sizing, bool> size(const std::vector<std::string>& candidates, const std::filesystem::path& folder,
                             const ThumbnailCachePruneStopFlag& stop, const Progress& progress);
DeleteOutcome deleteOrphans(const std::vector<Orphan>& orphans, const std::filesystem::path& folder,
                            const ThumbnailCachePruneStopFlag& stop, const Progress& progress);
LstatResult lstatFacts(const std::filesystem::path& path);

}  // namespace ThumbnailCachePruneEngine

}  // namespace ovelmere
