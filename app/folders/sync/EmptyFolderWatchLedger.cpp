/*
 * Keeps two linked maps: watched subfolders with the time last seen on each, and held parents with
 * the modification time they were settled at. settleParent rebuilds the watch list of one parent
 * after a comparison and passes it to admitChildren, which applies the limits and may push out
 * children of other parents. applyObservations then checks new times against the stored ones and
 * names the parents to compare again. The remaining methods remove entries from either map or read
 * them out.
 */
#include "app/folders/sync/EmptyFolderWatchLedger.h"

#include <algorithm>
#include <tuple>

namespace ovelmere {
namespace {

// The slash after the root is required, so /a/bc does not count as under /a/b. The root "/" needs
// its own branch because in /a the character after it is a letter, not a slash.
bool atOrUnder(const std::string& path, const std::string& root)
{
    if (root == "/")
        return path.starts_with('/');
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

struct Row {
    std::string path;
    int64_t time = 0;
    int64_t created = 0;
};

// Newest first; equal stamps by path.
bool newerFirst(const Row& a, const Row& b)
{
    // Swapping a and b for the creation time alone gives falling times and rising paths in one
    // comparison. Paths are unique within a ranking, so the cut at a limit gives the same result
    // each time.
    return std::tie(b.created, a.path) < std::tie(a.created, b.path);
}

}  // namespace

// Rebuilt entries start without a pendingMtime, so a change that was seen once before this call
// has to be seen twice again.
std::optional<bool> EmptyFolderWatchLedger::settleParent(const std::string& parent, int64_t mtime, int64_t addCount,
                                                         int64_t removalCount,
                                                         const std::map<std::string, int64_t>& emptyChildren,
                                                         const std::map<std::string, int64_t>& addDirectories,
                                                         const std::map<std::string, int64_t>& mediaFreeChildren,
                                                         const std::map<std::string, int64_t>& createdAt, int64_t now)
{
    std::set<std::string> previous;
    for (const auto& [child, entry] : m_children)
        if (entry.parent == parent)
            previous.insert(child);
    // Children that no longer qualify would otherwise stay watched and take up places in the total
    // limit.
    for (const std::string& child : previous)
        m_children.erase(child);

    std::map<std::string, int64_t> watch;
    for (const auto& [child, time] : emptyChildren) {
        const auto stamp = createdAt.find(child);
        // Without a creation stamp the modification time stands in. The age limit is inclusive:
        // with now at 2,000,000, a folder from 790,400 still qualifies and one from 790,399 does
        // not.
        const int64_t created = stamp == createdAt.end() ? time : stamp->second;
        if (created >= now - kNewFolderSeconds)
            watch[child] = time;
    }
    // Children already watched stay watched while they hold no media, whatever their age.
    for (const std::string& child : previous) {
        // A child found in neither map is not carried over and so stops being watched.
        if (const auto free = mediaFreeChildren.find(child); free != mediaFreeChildren.end())
            watch[child] = free->second;
        else if (const auto empty = emptyChildren.find(child); empty != emptyChildren.end())
            watch[child] = empty->second;
    }
    if (addCount == 0 && removalCount == 0) {
        if (admitChildren(parent, watch, createdAt)) {
            // The hold is set only after a child was admitted, so a parent is not held with
            // nothing to watch.
            m_heldParents[parent] = mtime;
            return true;
        }
        m_heldParents.erase(parent);
        return false;
    }
    m_heldParents.erase(parent);
    // These directories skip the age test, and their time replaces one already in the list.
    for (const auto& [directory, time] : addDirectories)
        watch[directory] = time;
    // The result is not needed, as the parent has lost its hold either way.
    admitChildren(parent, watch, createdAt);
    return std::nullopt;
}

// Cuts twice: first to the newest children of this parent, then to the newest of all watched
// children, old and new together. A candidate can therefore lose to children of other parents or
// push them out. Returns true if at least one candidate got in.
bool EmptyFolderWatchLedger::admitChildren(const std::string& parent, std::map<std::string, int64_t> candidates,
                                           const std::map<std::string, int64_t>& createdAt)
{
    candidates.erase(parent);
    if (candidates.empty())
        return false;
    std::vector<Row> rows;
    for (const auto& [path, time] : candidates) {
        const auto stamp = createdAt.find(path);
        rows.push_back({path, time, stamp == createdAt.end() ? time : stamp->second});
    }
    std::sort(rows.begin(), rows.end(), newerFirst);
    if (rows.size() > kChildrenPerParent)
        rows.resize(kChildrenPerParent);
    std::set<std::string> rowPaths;
    for (const Row& row : rows)
        rowPaths.insert(row.path);
    std::vector<Row> others;
    // A path that is admitted again is left out here, so it counts once towards the total.
    for (const auto& [path, entry] : m_children)
        if (!rowPaths.contains(path))
            others.push_back({path, entry.seenMtime, entry.created});

    if (others.size() + rows.size() > kChildrenInTotal) {
        std::vector<Row> ranked = others;
        ranked.insert(ranked.end(), rows.begin(), rows.end());
        std::sort(ranked.begin(), ranked.end(), newerFirst);
        // With 250 others and 10 rows, 260 entries are ranked and the 4 oldest go, whichever side
        // they are on.
        ranked.resize(kChildrenInTotal);
        std::set<std::string> survivors;
        for (const Row& row : ranked)
            survivors.insert(row.path);
        std::erase_if(rows, [&](const Row& row) { return !survivors.contains(row.path); });
        // Leaving before the evictions means that a call which admits nothing does not change the
        // map.
        if (rows.empty())
            return false;
        for (const Row& other : others) {
            if (survivors.contains(other.path))
                continue;
            // Copied because the erase destroys the entry that holds the string.
            const std::string evictedParent = m_children.at(other.path).parent;
            m_children.erase(other.path);
            const bool parentStillNamed = std::any_of(m_children.begin(), m_children.end(), [&](const auto& child) {
                return child.second.parent == evictedParent;
            });
            // With its last child gone, no observation could lead back to this parent, so it must
            // not stay held.
            if (!parentStillNamed)
                m_heldParents.erase(evictedParent);
        }
    }
    for (const Row& row : rows)
        m_children[row.path] = Entry{.parent = parent, .seenMtime = row.time, .created = row.created};
    return true;
}

// With a seenMtime of 100, the observed times 110, 120, 120 report the parent at the third: 110
// becomes pending, 120 replaces it, and the second 120 confirms it.
std::set<std::string> EmptyFolderWatchLedger::applyObservations(const std::vector<WatchedChildObservation>& observations)
{
    std::set<std::string> parents;
    for (const WatchedChildObservation& observation : observations) {
        const auto found = m_children.find(observation.path);
        if (found == m_children.end())
            continue;
        Entry& entry = found->second;
        if (!observation.mtimeEpoch) {
            // A vanished child ends the hold but does not put its parent in the result. The parent
            // is read before the erase, which leaves the entry reference dangling.
            m_heldParents.erase(entry.parent);
            m_children.erase(found);
            continue;
        }
        const int64_t time = *observation.mtimeEpoch;
        if (time == entry.seenMtime) {
            // The folder is back at its known time, so a change seen once is dropped.
            entry.pendingMtime.reset();
        } else if (entry.pendingMtime != time) {
            entry.pendingMtime = time;
        } else {
            parents.insert(entry.parent);
            // seenMtime stays as it is, so two more sightings of this time report the parent again
            // unless the entry has been rebuilt in between.
            entry.pendingMtime.reset();
        }
    }
    return parents;
}

void EmptyFolderWatchLedger::forget(const std::string& root)
{
    std::erase_if(m_heldParents, [&](const auto& held) { return atOrUnder(held.first, root); });
    std::erase_if(m_children, [&](const auto& child) {
        return atOrUnder(child.first, root) || atOrUnder(child.second.parent, root);
    });
}

std::map<std::string, std::string> EmptyFolderWatchLedger::childParentMap() const
{
    std::map<std::string, std::string> map;
    for (const auto& [child, entry] : m_children)
        map[child] = entry.parent;
    return map;
}

// Leaves m_heldParents alone: a hold on this parent outlasts its children here.
void EmptyFolderWatchLedger::dropChildrenOf(const std::string& parent)
{
    std::erase_if(m_children, [&](const auto& child) { return child.second.parent == parent; });
}

void EmptyFolderWatchLedger::pruneTo(const std::set<std::string>& catalogued)
{
    std::erase_if(m_heldParents, [&](const auto& held) { return !catalogued.contains(held.first); });
    std::erase_if(m_children, [&](const auto& child) {
        return catalogued.contains(child.first) || !catalogued.contains(child.second.parent);
    });
}

}  // namespace ovelmere
