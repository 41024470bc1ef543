#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/folders/EmptyFolderWatchLedger.h"
#include "app/folders/FolderSyncDirectoryDiff.h"

namespace ovelmere {

struct DirectoryMtimeObservation {
    std::string directoryPath{};
    int64_t mtimeEpoch = 0;  // whole seconds since 1970
    bool operator==(const DirectoryMtimeObservation&) const = default;
};

// What a sync of one changed folder would do.
struct SyncDiff {
    int64_t adds = 0;
    int64_t removals = 0;
    bool operator==(const SyncDiff&) const = default;
};

// The modification times of the catalogued folders against their accepted baseline. A folder
// becomes changed only when two sweeps in a row see the same new time; its diff then says how
// many files a sync would add and remove. The caller runs the diffs this asks for (off the main
// thread) and hands their results back. Main thread.
class FolderSyncSweep {
public:
    using WatchRule = std::function<bool(const std::string& directory)>;

    // The accepted times as the catalogue holds them; batches before this are dropped.
    void loadBaseline(std::map<std::string, int64_t> baseline);
    void setCataloguedDirectories(std::set<std::string> directories) { m_catalogDirs = std::move(directories); }
    const std::set<std::string>& cataloguedDirectories() const { return m_catalogDirs; }

    // One probe pass: returns the folders to diff, each at the time it was observed.
    std::vector<DirectoryMtimeObservation> ingestObservations(const std::vector<DirectoryMtimeObservation>& observations,
                                                             const std::vector<WatchedChildObservation>& children,
                                                             const WatchRule& isWatched);
    // A finished diff of `directory` at `mtime`. A folder with nothing to add or remove is
    // settled: its time becomes the baseline and its empty subfolders are watched.
    void recordDiff(const std::string& directory, int64_t mtime, const FolderSyncDirectoryDiff& diff, int64_t now);
    // A sync or the application's own write brought the folder in line at `mtime`.
    void acceptTime(const std::string& directory, int64_t mtime);
    void clearChange(const std::string& directory);

    // Changed folders with known counts at or under a root ("/" is no wildcard here), sorted.
    std::vector<std::string> changedDirectories(const std::vector<std::string>& roots) const;
    const std::map<std::string, SyncDiff>& changedDirCounts() const { return m_changedDirCounts; }
    int64_t pendingAddCount() const;
    bool isBaselineLoaded() const { return m_baselineLoaded; }
    const std::map<std::string, int64_t>& baseline() const { return m_baseline; }
    EmptyFolderWatchLedger& ledger() { return m_ledger; }

private:
    bool m_baselineLoaded = false;
    bool m_seededThisLaunch = false;
    std::map<std::string, int64_t> m_baseline;
    std::set<std::string> m_catalogDirs;
    std::map<std::string, int64_t> m_pendingCandidates;
    std::set<std::string> m_changedDirs;
    std::map<std::string, int64_t> m_diffedAtMtime;
    std::map<std::string, SyncDiff> m_changedDirCounts;
    std::set<std::string> m_diffsInFlight;
    EmptyFolderWatchLedger m_ledger;
};

}  // namespace ovelmere
