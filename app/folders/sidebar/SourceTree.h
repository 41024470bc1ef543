#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// One catalogued folder of the sources tree. A reload builds new nodes, so a node's identity
// (its address) tells one tree from another even when their content is equal.
struct DirectoryNode {
    std::string path{};  // absolute, without a trailing "/"
    std::string name{};  // last path component
    std::vector<std::shared_ptr<const DirectoryNode>> children{};  // first-seen order, unsorted
};
using DirectoryNodePtr = std::shared_ptr<const DirectoryNode>;

struct SourceTreeVisibleRow {
    DirectoryNodePtr node{};
    int depth = 0;
};

// A photo library listed apart from the folder tree.
struct AppleLibraryEntry {
    std::string path{};  // up to and including the ".photoslibrary" component
    std::string name{};  // that component without its extension
    int64_t count = 0;
    bool operator==(const AppleLibraryEntry&) const = default;
};

struct SourceTreeMaps {
    std::unordered_map<std::string, std::vector<std::string>> childPathsByParent{};
    std::unordered_map<std::string, std::string> nameByPath{};
    std::vector<std::string> rootPaths{};
};

// The per-directory counts split into library entries and the tree's input.
struct SourceDirectorySplit {
    std::vector<AppleLibraryEntry> libraries{};  // sorted by name
    std::vector<std::string> treePaths{};        // record order
    std::unordered_map<std::string, int64_t> directCountByPath{};
};

SourceDirectorySplit splitDirectoryCounts(const std::vector<coreapi::DirectoryImageCount>& records);
// Stable, by name, locale-aware and case-insensitive.
void sortAppleLibraryEntries(std::vector<AppleLibraryEntry>& entries);

// Pure; the sidebar runs it off the main thread over its own copy of the paths. Every folder on
// the way to a directory becomes a node, and the first component of each path a root.
SourceTreeMaps buildSourceTreeMaps(const std::vector<std::string>& paths);
DirectoryNodePtr makeDirectoryNode(const std::string& path, const SourceTreeMaps& maps);
std::vector<DirectoryNodePtr> makeRootNodes(const SourceTreeMaps& maps);
// The node's own count plus everything beneath it; every visited folder's total is stored.
int64_t subtreeTotal(const DirectoryNode& node, const std::unordered_map<std::string, int64_t>& directCountByPath,
                     std::unordered_map<std::string, int64_t>& totalByPath);

// Depth-first rows of the folders whose ancestors are all expanded; siblings by name in plain
// byte order ("B" before "a"), sorted only where a level is shown.
std::vector<SourceTreeVisibleRow> flattenSourceTree(const std::vector<DirectoryNodePtr>& roots,
                                                    const std::set<std::string>& expanded);

// Remembers the last flattening: the same root objects and an equal expanded set give the stored
// rows without work. Main thread.
class SourceTreeFlattening {
public:
    struct Result {
        const std::vector<SourceTreeVisibleRow>& rows;
        const std::vector<std::string>& paths;
    };
    Result rows(const std::vector<DirectoryNodePtr>& roots, const std::set<std::string>& expanded);
    bool hasResult() const { return m_hasResult; }

private:
    std::vector<DirectoryNodePtr> m_lastRoots;
    std::set<std::string> m_lastExpanded;
    std::vector<SourceTreeVisibleRow> m_lastRows;
    std::vector<std::string> m_lastPaths;
    bool m_hasResult = false;
};

// Each path with one "/" appended unless it has one, sorted: "/a/b/" never matches "/a/bc".
std::vector<std::string> normalizedFolderPrefixes(const std::vector<std::string>& paths);

struct FolderPrefixQuery {
    std::vector<coreapi::QueryPredicate> predicates{};
    std::vector<coreapi::Connector> connectors{};
};
// One "path_prefix" condition per prefix, `or` between neighbours.
FolderPrefixQuery folderPrefixPredicates(const std::vector<std::string>& prefixes);

// When tree reloads run while a whole-machine scan is running: at most one per 30 s, the
// requests of a window folded into one at its end. Times are uptime seconds. The owner runs the
// reloads and holds the delayed one's timer.
class SourceTreeReloadCoalescer {
public:
    static constexpr double kWindowSeconds = 30;

    struct Decision {
        enum class Kind { reloadNow, schedule, nothing };
        Kind kind = Kind::nothing;
        double deadline = 0;  // schedule: when the delayed reload is due
    };

    Decision request(double now, bool wholeMachineRunning);
    // The delayed reload woke: true when it should reload.
    bool delayedReloadFired(double now);
    // The whole-machine scan ended: true when an owed reload should run now.
    bool wholeMachineScanEnded(double now);
    // The deadline of the owed reload, for rescheduling it; none when none is owed.
    std::optional<double> pendingDeadline() const;

    std::optional<double> lastRunAt() const { return m_lastRunAt; }
    bool pending() const { return m_pending; }

private:
    std::optional<double> m_lastRunAt;
    bool m_pending = false;
};

}  // namespace ovelmere
