/*
 * Compares observed folder times with the accepted ones and decides which folders need a diff.
 * Each batch goes through ingestObservations, which returns the folders to diff; the caller runs
 * those diffs and returns each result through recordDiff, which either accepts the time or keeps
 * the folder as changed with its counts. A batch has no effect until loadBaseline has run. The
 * ledger shares in the decision, as it can explain a new time by an empty subfolder and can ask
 * for a parent to be diffed.
 */
#include "app/folders/FolderSyncSweep.h"

namespace ovelmere {
namespace {

// The slash after the root keeps siblings out: "/Photos" takes "/Photos/A" but not "/Photos2".
// Root "/" takes only itself, since in "/a" the character after the root is 'a'.
bool atOrUnder(const std::string& path, const std::string& root)
{
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

}  // namespace

void FolderSyncSweep::loadBaseline(std::map<std::string, int64_t> baseline)
{
    m_baseline = std::move(baseline);
    m_baselineLoaded = true;
}

std::vector<DirectoryMtimeObservation> FolderSyncSweep::ingestObservations(
    const std::vector<DirectoryMtimeObservation>& observations, const std::vector<WatchedChildObservation>& children,
    const WatchRule& isWatched)
{
    std::vector<DirectoryMtimeObservation> toDiff;
    const auto startDiff = [&](const std::string& directory, int64_t mtime) {
        // One diff per folder at a time: the entry stays until recordDiff removes it, and further
        // requests for the folder are dropped meanwhile.
        if (m_diffsInFlight.insert(directory).second)
            toDiff.push_back({directory, mtime});
    };
    if (!m_baselineLoaded || observations.empty())
        return toDiff;
    // With no accepted times at all, the first batch becomes the baseline and asks for no diffs.
    // Its children are not looked at.
    if (m_baseline.empty() && !m_seededThisLaunch) {
        for (const DirectoryMtimeObservation& observation : observations)
            m_baseline[observation.directoryPath] = observation.mtimeEpoch;
        m_seededThisLaunch = true;
        return toDiff;
    }
    for (const auto& [directory, mtime] : observations) {
        if (isWatched && !isWatched(directory))
            continue;
        // A folder back at its accepted time is no longer changed: 100, then 120, then 100 again
        // drops both the candidate and the counts.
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
            held.erase(found);
        }
        // An already changed folder needs no second sighting. It is diffed again as soon as its
        // time differs from that of its last recorded diff.
        if (m_changedDirs.contains(directory)) {
            const auto diffed = m_diffedAtMtime.find(directory);
            if (diffed == m_diffedAtMtime.end() || diffed->second != mtime)
                startDiff(directory, mtime);
            continue;
        }
        // With baseline 100, a first 120 is only noted below and a second 120 starts the diff. If
        // the second sweep sees 130 instead, 130 becomes the candidate and waits for its own
        // repeat.
        if (const auto seen = m_pendingCandidates.find(directory); seen != m_pendingCandidates.end() && seen->second == mtime) {
            m_pendingCandidates.erase(seen);
            m_changedDirs.insert(directory);
            startDiff(directory, mtime);
            continue;
        }
        m_pendingCandidates[directory] = mtime;
    }
    // This runs after the folder loop, so held times and candidates already reflect this batch.
    // The diff needs a time to be recorded at: the held one first, else that of the last diff. A
    // mere candidate waits for its second sighting.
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
            if (m_pendingCandidates.contains(parent))
                continue;
        }
        // Reached when the parent is not catalogued, not watched, or has no time to diff it at;
        // its subfolders are then no longer followed.
        held.erase(parent);
        m_ledger.dropChildrenOf(parent);
    }
    return toDiff;
}

void FolderSyncSweep::recordDiff(const std::string& directory, int64_t mtime, const FolderSyncDirectoryDiff& diff,
                                 int64_t now)
{
    m_diffsInFlight.erase(directory);
    const SyncDiff counts{static_cast<int64_t>(diff.adds.size()), static_cast<int64_t>(diff.removals.size())};
    m_ledger.settleParent(directory, mtime, counts.adds, counts.removals, diff.emptyDirectories, diff.addDirectories,
                          diff.mediaFreeDirectories, diff.createdAt, now);
    if (counts.adds == 0 && counts.removals == 0) {
        acceptTime(directory, mtime);
        return;
    }
    // A parent diffed because of its subfolders may not be in the changed set yet, so it is added
    // here.
    m_changedDirs.insert(directory);
    m_diffedAtMtime[directory] = mtime;
    m_changedDirCounts[directory] = counts;
}

void FolderSyncSweep::acceptTime(const std::string& directory, int64_t mtime)
{
    m_baseline[directory] = mtime;
    m_pendingCandidates.erase(directory);
    clearChange(directory);
}

void FolderSyncSweep::clearChange(const std::string& directory)
{
    // These three describe one change and must go together; a leftover count would still show in
    // pendingAddCount.
    m_changedDirs.erase(directory);
    m_diffedAtMtime.erase(directory);
    m_changedDirCounts.erase(directory);
}

std::vector<std::string> FolderSyncSweep::changedDirectories(const std::vector<std::string>& roots) const
{
    std::vector<std::string> found;
    // Going by the counts leaves out a folder whose first diff is still running. The break lists a
    // folder once even when roots overlap.
    for (const auto& entry : m_changedDirCounts)
        for (const std::string& root : roots)
            if (atOrUnder(entry.first, root)) {
                found.push_back(entry.first);
                break;
            }
    return found;  // the map keeps them in ascending order
}

int64_t FolderSyncSweep::pendingAddCount() const
{
    int64_t total = 0;
    for (const auto& entry : m_changedDirCounts)
        total += entry.second.adds;
    return total;
}

}  // namespace ovelmere
