#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/folders/sync/EmptyFolderWatchLedger.h"
#include "app/folders/sync/FolderSyncDirectoryDiff.h"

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

// A comparison of a folder with the disk that the catalogue still owes (an import listed the
// folder while files may still have been arriving). Times in whole seconds since 1970.
struct FirstComparison {
    std::string generation{};
    std::optional<int64_t> settledAtMtime{};
    std::optional<int64_t> retryAfter{};
    std::optional<int64_t> failedAtMtime{};
    int64_t failures = 0;
    bool operator==(const FirstComparison&) const = default;
};

// What a finished diff leaves to do.
enum class DiffOutcome {
    dropped,                  // the folder's stored state cannot be read
    changed,                  // media to add or remove, or the folder is no longer watched
    held,                     // only new empty subfolders: quiet, its baseline kept
    accepted,                 // the observed time became the baseline: store it
    completeFirstComparison,  // nothing changed and a first comparison is owed: complete it in the catalogue
    recheck,                  // the owed comparison moved while the diff ran: read the folder again
};

// The modification times of the catalogued folders against their accepted baseline. A folder
// becomes changed only when two sweeps in a row see the same new time; its diff then says how
// many files a sync would add and remove. The caller runs the diffs this asks for (off the main
// thread) and hands their results back. Main thread.
class FolderSyncSweep {
public:
    using WatchRule = std::function<bool(const std::string& directory)>;

    // The accepted times as the catalogue holds them; batches before this are dropped. Folders
    // whose stored state could not be read are left unwatched for the rest of the launch.
    // `generations` names the folders that owe a first comparison; one already held in memory
    // under the same generation keeps its settle, retry and failure state. A folder whose state
    // changed here since beginBaselineLoad keeps what memory holds: the stored rows were read
    // before that change.
    void loadBaseline(std::map<std::string, int64_t> baseline, const std::set<std::string>& unreadable = {},
                      const std::map<std::string, std::string>& generations = {});
    // A load of the stored states is under way: changes made meanwhile win over what it reads.
    void beginBaselineLoad()
    {
        m_loadInFlight = true;
        m_learnedDuringLoad.clear();
    }
    // The load failed: nothing of it applies.
    void abandonBaselineLoad()
    {
        m_loadInFlight = false;
        m_learnedDuringLoad.clear();
    }
    // The catalogued folders, and how many of them each volume holds (the default watch rule).
    void setCataloguedDirectories(std::set<std::string> directories);
    const std::set<std::string>& cataloguedDirectories() const { return m_catalogDirs; }
    const std::map<std::string, int64_t>& volumeDirCounts() const { return m_volumeDirCounts; }
    const std::set<std::string>& unknownRowDirs() const { return m_unknownRowDirs; }
    // The times the first batch of a launch took as the baseline, for the catalogue; once.
    std::vector<DirectoryMtimeObservation> takeSeededTimes() { return std::exchange(m_seeded, {}); }

    // One probe pass: returns the folders to diff, each at the time it was observed.
    // A folder owing a first comparison skips the two-sighting rule: it is diffed whenever its
    // comparison is due at `now` (seconds since 1970; nothing: the clock).
    std::vector<DirectoryMtimeObservation> ingestObservations(const std::vector<DirectoryMtimeObservation>& observations,
                                                             const std::vector<WatchedChildObservation>& children,
                                                             const WatchRule& isWatched,
                                                             std::optional<int64_t> now = std::nullopt);
    // Marks a diff of `directory` at `mtime` as running, under a run number of its own; false
    // when one runs already or its stored state cannot be read.
    bool beginDiff(const std::string& directory, int64_t mtime);
    // The run number of the diff of `directory` marked as running now; 0 when none is.
    uint64_t diffRun(const std::string& directory) const;
    // A finished diff of `directory` at `mtime`, begun while the folder owed the first comparison
    // `generation` (nothing: none). A folder with nothing to add or remove is settled: its time
    // becomes the baseline and its empty subfolders are watched. A folder no longer watched keeps
    // no change marks and no held children.
    DiffOutcome recordDiff(const std::string& directory, int64_t mtime, const FolderSyncDirectoryDiff& diff, int64_t now,
                           bool watched = true, const std::optional<std::string>& generation = std::nullopt);
    // The diff `run` of `directory` and everything that follows it (the store, the comparison's
    // exchange, a recheck) is over: another may begin. A run that let its mark go already leaves
    // the mark of a later run alone.
    void finishDiff(const std::string& directory, uint64_t run);
    // The diff could not be made: its counts are no longer known and an owed comparison backs off.
    void recordFailedDiff(const std::string& directory, int64_t mtime = 0,
                          const std::optional<std::string>& generation = std::nullopt, int64_t now = 0);

    const std::map<std::string, FirstComparison>& firstComparisons() const { return m_firstComparisons; }
    std::optional<std::string> firstComparisonGeneration(const std::string& directory) const;
    // A new owed comparison (an import listed the folder), replacing any earlier one.
    void oweFirstComparison(const std::string& directory, const std::string& generation);
    // The catalogue retired the comparison: `settledMtime` is the folder's baseline now.
    void completeFirstComparison(const std::string& directory, int64_t settledMtime);
    // Another writer changed the stored comparison: adopt what the catalogue holds (no row, a row
    // without a comparison, or another generation). True when the folder must be diffed again.
    bool adoptStoredComparison(const std::string& directory, const std::optional<int64_t>& storedMtime,
                               const std::optional<std::string>& storedGeneration);
    // Backs off 15, 30, 60, 120, 240, then 300 seconds after each failure of the same generation.
    void noteFirstComparisonFailure(const std::string& directory, const std::string& generation,
                                    std::optional<int64_t> failedAtMtime, int64_t now);
    void markUnreadable(const std::string& directory);
    // A sync or the application's own write brought the folder in line at `mtime`.
    void acceptTime(const std::string& directory, int64_t mtime);
    void clearChange(const std::string& directory);

    // What the application's own write into catalogued folders leaves to do: the folders that
    // show changes it did not make (to diff, their baseline kept) and the accepted times (to
    // store). `observations` are the times read of `directories`; empty folders it made are
    // watched under their nearest ancestor among `directories`.
    struct RecordedTimes {
        std::vector<DirectoryMtimeObservation> toDiff{};
        std::vector<DirectoryMtimeObservation> accepted{};
    };
    RecordedTimes recordCataloguedTimes(const std::set<std::string>& directories,
                                        const std::vector<DirectoryMtimeObservation>& observations,
                                        const std::map<std::string, std::pair<int64_t, int64_t>>& emptyFolders,
                                        const WatchRule& isWatched, int64_t now);

    // Watching a root switched on: its folders' times (read now) become their baseline; the
    // rows to store. Switched off: its folders lose their change marks and watched children.
    std::vector<DirectoryMtimeObservation> reseedRoot(const std::string& root,
                                                      const std::vector<DirectoryMtimeObservation>& observations);
    void stopWatchingRoot(const std::string& root);

    // Changed folders with known counts at or under a root ("/" is no wildcard here), sorted.
    std::vector<std::string> changedDirectories(const std::vector<std::string>& roots) const;
    // Catalogued folders at or under a root ("/" is no wildcard here), sorted.
    std::vector<std::string> cataloguedDirectories(const std::string& root) const;
    // The summed counts of the changed folders at or under `root`; nothing when none is.
    std::optional<SyncDiff> changeCounts(const std::string& root) const;
    struct ChangeTotals {
        int64_t directories = 0;
        int64_t adds = 0;
        int64_t removals = 0;
        bool operator==(const ChangeTotals&) const = default;
    };
    std::optional<ChangeTotals> changeTotals() const;
    const std::map<std::string, SyncDiff>& changedDirCounts() const { return m_changedDirCounts; }
    int64_t pendingAddCount() const;
    bool isBaselineLoaded() const { return m_baselineLoaded; }
    // The next batch seeds the baseline: nothing is stored and no batch has seeded this launch.
    bool needsSeed() const { return m_baseline.empty() && !m_seededThisLaunch; }
    const std::map<std::string, int64_t>& baseline() const { return m_baseline; }
    EmptyFolderWatchLedger& ledger() { return m_ledger; }

private:
    bool m_baselineLoaded = false;
    bool m_seededThisLaunch = false;
    std::map<std::string, int64_t> m_baseline;
    std::vector<DirectoryMtimeObservation> m_seeded;
    std::set<std::string> m_unknownRowDirs;
    std::set<std::string> m_catalogDirs;
    std::map<std::string, int64_t> m_volumeDirCounts;
    std::map<std::string, int64_t> m_pendingCandidates;
    std::set<std::string> m_changedDirs;
    std::map<std::string, int64_t> m_diffedAtMtime;
    std::map<std::string, SyncDiff> m_changedDirCounts;
    std::map<std::string, uint64_t> m_diffsInFlight;  // folder → run number
    uint64_t m_lastDiffRun = 0;
    std::map<std::string, FirstComparison> m_firstComparisons;
    bool m_loadInFlight = false;
    std::set<std::string> m_learnedDuringLoad;
    EmptyFolderWatchLedger m_ledger;

    void learned(const std::string& directory)
    {
        if (m_loadInFlight)
            m_learnedDuringLoad.insert(directory);
    }

    void settleFirstComparison(const std::string& directory, const std::string& generation, int64_t mtime);
};

// The log line for folders whose stored sync state could not be read: `format` carries "%count%"
// and "%list%"; the list names the first 20 in order, then how many more.
std::string unreadableSavedStateMessage(const std::set<std::string>& directories, const std::string& format);
inline constexpr const char* kUnreadableStateOfImport =
    "Folder Sync could not read the saved state of %count% folder(s) this import listed, so it cannot watch them for "
    "photos that arrive later. The import goes on: %list%.";
inline constexpr const char* kUnreadableStateAtLoad =
    "Folder Sync could not read the saved state of %count% folder(s), so it does not watch them now; it reads them "
    "again the next time Ovelmere opens: %list%.";

}  // namespace ovelmere
