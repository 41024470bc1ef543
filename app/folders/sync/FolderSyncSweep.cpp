/*
 * Decides from folder modification times which folders need a diff against the catalogue, and
 * keeps what each diff concluded. Times enter through `ingestObservations` or
 * `recordCataloguedTimes`, which hand back the folders whose diff has just been begun; the caller
 * runs those diffs, reports through `recordDiff` or `recordFailedDiff`, and frees the folder with
 * `finishDiff`. Accepted times, once-seen times, change marks and owed first comparisons are
 * shared by nearly all methods, so a change to one usually has to clear the others. Ordinary
 * batches are ignored until `loadBaseline` has run. Times are whole epoch seconds.
 */
#include "app/folders/sync/FolderSyncSweep.h"

#include <algorithm>
#include <ctime>

#include "app/folders/sync/FolderSyncWatchChoices.h"

namespace ovelmere {
namespace {

// The character after the root must be a slash, so "/a/b/c" is under "/a/b" but "/a/bc" is not.
bool atOrUnder(const std::string& path, const std::string& root)
{
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

// "/a/b" gives "/a", "/a" gives "/", and a path without a slash gives an empty string. "/" is its
// own parent, so a loop that climbs needs its own stop.
std::string parentFolder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Names at most 20 folders and counts the rest: 25 folders give 20 names and ", and 5 more", while
// %count% still becomes 25.
std::string unreadableSavedStateMessage(const std::set<std::string>& directories, const std::string& format)
{
    constexpr size_t kNamed = 20;
    std::string list;
    size_t named = 0;
    for (const std::string& directory : directories) {  // a set: already in ascending order
        if (named == kNamed)
            break;
        list += (named++ == 0 ? "" : ", ") + directory;
    }
    if (directories.size() > kNamed)
        list += ", and " + std::to_string(directories.size() - kNamed) + " more";
    std::string message = format;
    // %count% is replaced before the names go in, so a folder whose name contains that text is
    // left as it is. Only the first occurrence of each placeholder is filled; a format without one
    // stays unchanged. The 7 and 6 are the placeholders' lengths.
    if (const size_t at = message.find("%count%"); at != std::string::npos)
        message.replace(at, 7, std::to_string(directories.size()));
    if (const size_t at = message.find("%list%"); at != std::string::npos)
        message.replace(at, 6, list);
    return message;
}

// Merges freshly loaded rows with what memory holds. Later steps override earlier ones: loaded
// rows first, then folders noted during the load, then unreadable folders, which lose everything.
// Both maps are built aside and moved in at the end, because the old ones are still read on the
// way.
void FolderSyncSweep::loadBaseline(std::map<std::string, int64_t> baseline, const std::set<std::string>& unreadable,
                                   const std::map<std::string, std::string>& generations)
{
    std::map<std::string, FirstComparison> owed;
    for (const auto& [directory, generation] : generations) {
        // The same generation means the same owed comparison, so its retry and settled state
        // survives the reload; a different one starts afresh.
        const auto held = m_firstComparisons.find(directory);
        owed[directory] = held != m_firstComparisons.end() && held->second.generation == generation
                              ? held->second
                              : FirstComparison{.generation = generation};
    }
    m_loadInFlight = false;
    // The rows may have been read before these folders changed in memory, so memory wins, even
    // when it says that no comparison is owed any more. The exchange also empties the set for the
    // next load.
    for (const std::string& directory : std::exchange(m_learnedDuringLoad, {})) {
        if (const auto held = m_firstComparisons.find(directory); held != m_firstComparisons.end())
            owed[directory] = held->second;
        else
            owed.erase(directory);
        // An accepted time held in memory replaces the loaded one only if no first comparison is
        // owed; without one in memory the loaded time stands.
        if (const auto kept = m_baseline.find(directory); !owed.contains(directory) && kept != m_baseline.end())
            baseline[directory] = kept->second;
    }
    for (const std::string& directory : unreadable) {
        baseline.erase(directory);
        owed.erase(directory);
        m_pendingCandidates.erase(directory);
        clearChange(directory);
    }
    m_unknownRowDirs = unreadable;
    m_baseline = std::move(baseline);
    m_firstComparisons = std::move(owed);
    m_baselineLoaded = true;
}

// Claims the folder for one diff; false means it is unreadable or already being diffed. On a
// refusal the remembered diff time stays unchanged, so a newer time seen during a running diff can
// still start another one later.
bool FolderSyncSweep::beginDiff(const std::string& directory, int64_t mtime)
{
    if (m_unknownRowDirs.contains(directory) || !m_diffsInFlight.try_emplace(directory, m_lastDiffRun + 1).second)
        return false;
    ++m_lastDiffRun;
    m_diffedAtMtime[directory] = mtime;
    return true;
}

// Returns 0 when no diff of the folder is in flight.
uint64_t FolderSyncSweep::diffRun(const std::string& directory) const
{
    const auto found = m_diffsInFlight.find(directory);
    return found == m_diffsInFlight.end() ? 0 : found->second;
}

// Frees the folder only for the run that holds it: if run 4 has ended and run 5 has begun, a late
// call with 4 leaves run 5 in place.
void FolderSyncSweep::finishDiff(const std::string& directory, uint64_t run)
{
    if (const auto found = m_diffsInFlight.find(directory); found != m_diffsInFlight.end() && found->second == run)
        m_diffsInFlight.erase(found);
}

std::optional<std::string> FolderSyncSweep::firstComparisonGeneration(const std::string& directory) const
{
    const auto found = m_firstComparisons.find(directory);
    if (found == m_firstComparisons.end())
        return std::nullopt;
    return found->second.generation;
}

// Replaces whatever comparison was owed before, including its failures and retry time.
void FolderSyncSweep::oweFirstComparison(const std::string& directory, const std::string& generation)
{
    m_firstComparisons[directory] = FirstComparison{.generation = generation};
    learned(directory);
}

// Ends the owed comparison and makes the settled time the baseline, so from now on the folder is
// judged by its accepted time like the others.
void FolderSyncSweep::completeFirstComparison(const std::string& directory, int64_t settledMtime)
{
    m_firstComparisons.erase(directory);
    m_baseline[directory] = settledMtime;
    learned(directory);
    clearChange(directory);
    m_pendingCandidates.erase(directory);
}

// Brings memory in line with the stored row and returns whether the owed comparison changed. With
// no stored generation the owed one is dropped, and a stored time, if there is one, becomes the
// baseline. An equal generation keeps its retry state.
bool FolderSyncSweep::adoptStoredComparison(const std::string& directory, const std::optional<int64_t>& storedMtime,
                                            const std::optional<std::string>& storedGeneration)
{
    const std::optional<std::string> current = firstComparisonGeneration(directory);
    learned(directory);
    if (!storedGeneration) {
        m_firstComparisons.erase(directory);
        if (storedMtime)
            m_baseline[directory] = *storedMtime;
        return current.has_value();
    }
    if (current == storedGeneration)
        return false;
    m_firstComparisons[directory] = FirstComparison{.generation = *storedGeneration};
    return true;
}

// A failure reported for a generation that is no longer owed is ignored, so an old diff cannot
// delay its replacement.
void FolderSyncSweep::noteFirstComparisonFailure(const std::string& directory, const std::string& generation,
                                                 std::optional<int64_t> failedAtMtime, int64_t now)
{
    const auto found = m_firstComparisons.find(directory);
    if (found == m_firstComparisons.end() || found->second.generation != generation)
        return;
    FirstComparison& owed = found->second;
    ++owed.failures;
    // The wait doubles from 15 seconds: 15, 30, 60, 120, 240, then 300, since the sixth step would
    // be 480 and is capped. Limiting the count to 6 also keeps the shift small however many
    // failures pile up.
    const int64_t doublings = std::min<int64_t>(owed.failures, 6) - 1;
    owed.retryAfter = now + std::min<int64_t>(int64_t(15) << doublings, 300);
    owed.failedAtMtime = failedAtMtime;
    owed.settledAtMtime.reset();
}

// The comparison stays owed, but its failures are forgotten and it is not run again from folder
// times until the time differs from `mtime`.
void FolderSyncSweep::settleFirstComparison(const std::string& directory, const std::string& generation, int64_t mtime)
{
    const auto found = m_firstComparisons.find(directory);
    if (found == m_firstComparisons.end() || found->second.generation != generation)
        return;
    found->second = FirstComparison{.generation = generation, .settledAtMtime = mtime};
}

// From here on batches skip the folder, `beginDiff` refuses it, and a diff already running is
// dropped when recorded. `loadBaseline` replaces the whole set of such folders.
void FolderSyncSweep::markUnreadable(const std::string& directory)
{
    m_unknownRowDirs.insert(directory);
    m_pendingCandidates.erase(directory);
    clearChange(directory);
}

void FolderSyncSweep::setCataloguedDirectories(std::set<std::string> directories)
{
    // Counted before the move below, which takes the paths out of `directories`.
    std::map<std::string, int64_t> counts;
    for (const std::string& directory : directories)
        ++counts[folderSyncVolumeRoot(directory)];
    m_catalogDirs = std::move(directories);
    m_volumeDirCounts = std::move(counts);
}

// A new time must be read in two batches before it counts. With 100 accepted, a first 120 is only
// remembered; a second 120 marks the folder and starts its diff, while 130 instead replaces the
// 120 and the wait goes on. Each returned folder is already claimed by `beginDiff`, so the caller
// has to finish it.
std::vector<DirectoryMtimeObservation> FolderSyncSweep::ingestObservations(
    const std::vector<DirectoryMtimeObservation>& observations, const std::vector<WatchedChildObservation>& children,
    const WatchRule& isWatched, std::optional<int64_t> now)
{
    std::vector<DirectoryMtimeObservation> toDiff;
    const auto startDiff = [&](const std::string& directory, int64_t mtime) {
        if (beginDiff(directory, mtime))
            toDiff.push_back({directory, mtime});
    };
    const int64_t seconds = now.value_or(static_cast<int64_t>(std::time(nullptr)));
    if (!m_baselineLoaded || observations.empty())
        return toDiff;
    // With no accepted times at all, the first batch becomes the baseline and nothing is diffed.
    // The flag allows this once, so a baseline that is empty later does not swallow changes. Held,
    // unreadable and owed folders are left out, as their times are not settled.
    if (m_baseline.empty() && !m_seededThisLaunch) {
        m_seededThisLaunch = true;
        for (const DirectoryMtimeObservation& observation : observations) {
            const std::string& directory = observation.directoryPath;
            if (m_ledger.heldParents().contains(directory) || m_unknownRowDirs.contains(directory)
                || m_firstComparisons.contains(directory))
                continue;
            m_baseline[directory] = observation.mtimeEpoch;
            m_seeded.push_back(observation);
        }
        return toDiff;
    }
    for (const auto& [directory, mtime] : observations) {
        if (m_unknownRowDirs.contains(directory) || (isWatched && !isWatched(directory)))
            continue;
        // An owed comparison comes before the baseline and needs no second sighting.
        if (const auto owed = m_firstComparisons.find(directory); owed != m_firstComparisons.end()) {
            m_pendingCandidates.erase(directory);
            const FirstComparison& f = owed->second;
            // After a failure, either the wait has passed or the folder has moved on: failed at
            // second 1000 with time 50, it is due at 1015, or at once when its time reads 51.
            // Without a failure it is due unless already settled at this very time.
            const bool due = f.retryAfter ? seconds >= *f.retryAfter || (f.failedAtMtime && mtime != *f.failedAtMtime)
                                          : !f.settledAtMtime || mtime != *f.settledAtMtime;
            if (due)
                startDiff(directory, mtime);
            continue;
        }
        // The time is back at the accepted one, so an earlier sighting or change mark no longer
        // applies.
        if (const auto accepted = m_baseline.find(directory); accepted != m_baseline.end() && accepted->second == mtime) {
            m_pendingCandidates.erase(directory);
            if (m_changedDirs.contains(directory))
                clearChange(directory);
            continue;
        }
        auto& held = m_ledger.heldParents();
        if (const auto found = held.find(directory); found != held.end()) {
            if (found->second == mtime) {
                m_pendingCandidates.erase(directory);
                continue;  // the ledger explains the new time: an empty subfolder came or went
            }
            // Another time than the held one means something else changed too; the hold goes and
            // the folder falls through to the ordinary checks.
            held.erase(found);
        }
        // A folder already marked is diffed again as soon as its time differs from the last diffed
        // one. If a diff still runs, that time is not updated, so a later batch tries again.
        if (m_changedDirs.contains(directory)) {
            const auto diffed = m_diffedAtMtime.find(directory);
            if (diffed == m_diffedAtMtime.end() || diffed->second != mtime)
                startDiff(directory, mtime);
            continue;
        }
        if (const auto seen = m_pendingCandidates.find(directory); seen != m_pendingCandidates.end() && seen->second == mtime) {
            m_pendingCandidates.erase(seen);
            m_changedDirs.insert(directory);
            startDiff(directory, mtime);
            continue;
        }
        m_pendingCandidates[directory] = mtime;
    }
    // Runs after the folder loop, so holds and marks already reflect this batch. These parents are
    // diffed at a time already known, because what happened in a subfolder need not move the
    // parent's own time.
    for (const std::string& parent : m_ledger.applyObservations(children)) {
        auto& held = m_ledger.heldParents();
        if (m_catalogDirs.contains(parent) && (!isWatched || isWatched(parent))) {
            if (const auto found = held.find(parent); found != held.end()) {
                startDiff(parent, found->second);
                continue;
            }
            if (m_changedDirs.contains(parent) && m_diffedAtMtime.contains(parent)) {
                startDiff(parent, m_diffedAtMtime.at(parent));
                continue;
            }
            // Its second sighting will start the diff, so its subfolders must stay in the ledger.
            if (m_pendingCandidates.contains(parent))
                continue;
        }
        held.erase(parent);
        m_ledger.dropChildrenOf(parent);
    }
    return toDiff;
}

// `generation` is the comparison owed when the diff began, or nothing. The ledger sorts the result
// three ways: no value for media to add or remove, true for a hold, false for nothing left to do.
DiffOutcome FolderSyncSweep::recordDiff(const std::string& directory, int64_t mtime,
                                        const FolderSyncDirectoryDiff& diff, int64_t now, bool watched,
                                        const std::optional<std::string>& generation)
{
    if (m_unknownRowDirs.contains(directory))
        return DiffOutcome::dropped;
    if (firstComparisonGeneration(directory) != generation)
        return DiffOutcome::recheck;  // a comparison came, went or was replaced while the diff ran
    const SyncDiff counts{static_cast<int64_t>(diff.adds.size()), static_cast<int64_t>(diff.removals.size())};
    const std::optional<bool> held =
        m_ledger.settleParent(directory, mtime, counts.adds, counts.removals, diff.emptyDirectories,
                              diff.addDirectories, diff.mediaFreeDirectories, diff.createdAt, now);
    const auto release = [&] {
        m_ledger.heldParents().erase(directory);
        m_ledger.dropChildrenOf(directory);
    };
    if (!held) {  // media to add or remove
        // Nobody watches the folder, so the outcome is reported but no mark, count or ledger entry
        // stays behind.
        if (!watched) {
            clearChange(directory);
            release();
            return DiffOutcome::changed;
        }
        m_changedDirs.insert(directory);
        // Only the counts make the folder visible to `changedDirectories` and the totals; the mark
        // alone does not.
        m_changedDirCounts[directory] = counts;
        if (generation)
            settleFirstComparison(directory, *generation, mtime);
        return DiffOutcome::changed;
    }
    if (*held) {  // only new empty subfolders: quiet, the baseline stays until they settle
        clearChange(directory);
        m_pendingCandidates.erase(directory);
        if (!watched)
            release();
        if (generation)
            settleFirstComparison(directory, *generation, mtime);
        return DiffOutcome::held;
    }
    // The baseline is not touched yet: the caller has to finish the owed comparison, which then
    // sets the time.
    if (generation)
        return DiffOutcome::completeFirstComparison;
    acceptTime(directory, mtime);
    return DiffOutcome::accepted;
}

// The counts go, since they no longer describe a successful diff, but a change mark and the diffed
// time stay. An owed comparison gets its retry delay.
void FolderSyncSweep::recordFailedDiff(const std::string& directory, int64_t mtime,
                                       const std::optional<std::string>& generation, int64_t now)
{
    m_changedDirCounts.erase(directory);
    if (generation)
        noteFirstComparisonFailure(directory, *generation, mtime, now);
}

FolderSyncSweep::RecordedTimes FolderSyncSweep::recordCataloguedTimes(
    const std::set<std::string>& directories, const std::vector<DirectoryMtimeObservation>& observations,
    const std::map<std::string, std::pair<int64_t, int64_t>>& emptyFolders, const WatchRule& isWatched, int64_t now)
{
    // An empty folder belongs to its nearest written-into ancestor, read or not: under one whose
    // time could not be read it waits for a later write.
    std::map<std::string, std::map<std::string, int64_t>> emptyByParent;
    std::map<std::string, int64_t> created;
    for (const auto& [folder, times] : emptyFolders) {
        std::string parent = parentFolder(folder);
        // Climbs to the nearest listed ancestor: with "/p/a" listed, "/p/a/x/y" goes from "/p/a/x"
        // to "/p/a". The length check ends the climb at "/" or an empty path.
        while (parent.size() >= 2 && !directories.contains(parent))
            parent = parentFolder(parent);
        if (!directories.contains(parent))
            continue;
        emptyByParent[parent][folder] = times.first;
        created[folder] = times.second;
    }
    RecordedTimes result;
    for (const auto& [directory, mtime] : observations) {
        if (m_unknownRowDirs.contains(directory))
            continue;
        const bool watched = !isWatched || isWatched(directory);
        const auto accepted = m_baseline.find(directory);
        // The new time may hide changes besides the application's own write, so it is not accepted
        // unseen: a diff decides. A watched folder with no accepted time, hold or owed comparison
        // passes on.
        if (watched && (m_ledger.heldParents().contains(directory) || m_firstComparisons.contains(directory)
                        || (accepted != m_baseline.end() && accepted->second != mtime))) {
            m_pendingCandidates.erase(directory);
            m_changedDirs.insert(directory);
            if (beginDiff(directory, mtime))
                result.toDiff.push_back({directory, mtime});
            continue;
        }
        if (const auto empty = emptyByParent.find(directory); watched && empty != emptyByParent.end()) {
            // True means the ledger now holds the parent for its empty subfolders, so the baseline
            // must stay as it was. Any other answer falls through to accepting the time.
            if (m_ledger.settleParent(directory, mtime, 0, 0, empty->second, {}, {}, created, now) == true) {
                m_pendingCandidates.erase(directory);
                clearChange(directory);
                continue;
            }
        }
        m_pendingCandidates.erase(directory);
        clearChange(directory);
        // Only unwatched folders get here with a comparison owed; watched ones were sent to a diff
        // above.
        if (m_firstComparisons.contains(directory))
            continue;  // the owed comparison decides the baseline
        m_baseline[directory] = mtime;
        learned(directory);
        result.accepted.push_back({directory, mtime});
    }
    return result;
}

// Takes the given times as the baseline without a diff and returns the rows it took. The
// observations are not checked against `root`, so the caller must pass only folders below it.
std::vector<DirectoryMtimeObservation> FolderSyncSweep::reseedRoot(
    const std::string& root, const std::vector<DirectoryMtimeObservation>& observations)
{
    std::vector<DirectoryMtimeObservation> rows;
    for (const DirectoryMtimeObservation& observation : observations) {
        if (m_unknownRowDirs.contains(observation.directoryPath) || m_firstComparisons.contains(observation.directoryPath))
            continue;
        m_baseline[observation.directoryPath] = observation.mtimeEpoch;
        learned(observation.directoryPath);
        m_pendingCandidates.erase(observation.directoryPath);
        clearChange(observation.directoryPath);
        rows.push_back(observation);
    }
    m_ledger.forget(root);
    return rows;
}

// Accepted times and owed comparisons are kept; only marks, sightings and ledger entries go.
void FolderSyncSweep::stopWatchingRoot(const std::string& root)
{
    for (const std::string& directory : cataloguedDirectories(root)) {
        clearChange(directory);
        m_pendingCandidates.erase(directory);
    }
    m_ledger.forget(root);
}

void FolderSyncSweep::acceptTime(const std::string& directory, int64_t mtime)
{
    m_baseline[directory] = mtime;
    learned(directory);
    m_pendingCandidates.erase(directory);
    clearChange(directory);
}

// The three go together: a leftover diffed time could make a folder that is marked again look
// already diffed. Once-seen times are separate, and callers erase them themselves.
void FolderSyncSweep::clearChange(const std::string& directory)
{
    m_changedDirs.erase(directory);
    m_diffedAtMtime.erase(directory);
    m_changedDirCounts.erase(directory);
}

// Reads the counts, so a folder whose first diff is still running is not listed. The break keeps a
// folder under two overlapping roots from appearing twice.
std::vector<std::string> FolderSyncSweep::changedDirectories(const std::vector<std::string>& roots) const
{
    std::vector<std::string> found;
    for (const auto& entry : m_changedDirCounts)
        for (const std::string& root : roots)
            if (atOrUnder(entry.first, root)) {
                found.push_back(entry.first);
                break;
            }
    return found;  // the map keeps them in ascending order
}

std::vector<std::string> FolderSyncSweep::cataloguedDirectories(const std::string& root) const
{
    std::vector<std::string> found;
    for (const std::string& directory : m_catalogDirs)
        if (atOrUnder(directory, root))
            found.push_back(directory);
    return found;
}

// No value means no counted change at or below the root, which differs from a sum of zero. Folders
// with 3 adds and 1 removal, and 2 adds and none, give 5 and 1.
std::optional<SyncDiff> FolderSyncSweep::changeCounts(const std::string& root) const
{
    std::optional<SyncDiff> sum;
    for (const auto& [directory, counts] : m_changedDirCounts)
        if (atOrUnder(directory, root)) {
            sum = SyncDiff{.adds = (sum ? sum->adds : 0) + counts.adds,
                           .removals = (sum ? sum->removals : 0) + counts.removals};
        }
    return sum;
}

std::optional<FolderSyncSweep::ChangeTotals> FolderSyncSweep::changeTotals() const
{
    if (m_changedDirCounts.empty())
        return std::nullopt;
    ChangeTotals totals{.directories = static_cast<int64_t>(m_changedDirCounts.size())};
    for (const auto& entry : m_changedDirCounts) {
        totals.adds += entry.second.adds;
        totals.removals += entry.second.removals;
    }
    return totals;
}

int64_t FolderSyncSweep::pendingAddCount() const
{
    int64_t total = 0;
    for (const auto& entry : m_changedDirCounts)
        total += entry.second.adds;
    return total;
}

}  // namespace ovelmere
