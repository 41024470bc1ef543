/*
 * Turns the catalogue's per-directory photo counts into the sidebar's folder tree. Records are
 * first split into ordinary folders and photo libraries; the folder paths then become parent and
 * child maps, the maps become nodes, and the nodes yield subtree totals and the visible rows for a
 * given set of expanded folders. Separate helpers turn chosen folders into query predicates and
 * decide when a reload may run. The reload logic reads no clock: callers pass in the time and run
 * the timer.
 */
#include "app/folders/sidebar/SourceTree.h"

#include <algorithm>
#include <unordered_set>

#include <QCollator>
#include <QString>

#include "app/scan/common/PhotosLibraryPaths.h"

namespace ovelmere {
namespace {

std::string lastComponent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A dot in first position is kept, so ".photos" stays whole, while "Trip.old.lib" becomes
// "Trip.old".
std::string withoutExtension(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Sorts a copy of the pointers, leaving the node's own child order alone. The comparison is
// bytewise, so "Zoo" comes before "apple"; the library list is collated differently.
std::vector<DirectoryNodePtr> sortedByName(const std::vector<DirectoryNodePtr>& nodes)
{
    std::vector<DirectoryNodePtr> sorted = nodes;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const DirectoryNodePtr& a, const DirectoryNodePtr& b) { return a->name < b->name; });
    return sorted;
}

// Emits a parent before its children. Below a collapsed folder nothing is visited, even if its
// descendants are in the expanded set, so they reappear as they were once it is opened again.
void visit(const DirectoryNodePtr& node, int depth, const std::set<std::string>& expanded,
           std::vector<SourceTreeVisibleRow>& rows)
{
    rows.push_back({node, depth});
    if (!expanded.contains(node->path))
        return;
    for (const DirectoryNodePtr& child : sortedByName(node->children))
        visit(child, depth + 1, expanded, rows);
}

}  // namespace

// Several directories inside one library add up: records of 3 and 4 photos under the same root
// become one entry with 7. For ordinary folders the count is assigned, so a repeated path keeps
// its last value.
SourceDirectorySplit splitDirectoryCounts(const std::vector<coreapi::DirectoryImageCount>& records)
{
    SourceDirectorySplit split;
    split.directCountByPath.reserve(records.size());
    std::vector<std::string> libraryOrder;
    std::unordered_map<std::string, int64_t> librarySums;
    for (const coreapi::DirectoryImageCount& record : records) {
        if (!pathIsInsidePhotosLibrary(record.directoryPath)) {
            split.treePaths.push_back(record.directoryPath);
            split.directCountByPath[record.directoryPath] = record.imageCount;
            continue;
        }
        const std::optional<std::string> root = photosLibraryRootPath(record.directoryPath);
        // A path inside a library whose root cannot be determined is left out of both the tree and
        // the libraries.
        if (!root)
            continue;
        // try_emplace leaves an existing sum untouched and reports whether the root is new, so
        // each root enters the order list once.
        auto [found, added] = librarySums.try_emplace(*root, 0);
        if (added)
            libraryOrder.push_back(*root);
        found->second += record.imageCount;
    }
    // Walking the order list instead of the hash map keeps the result repeatable: names that
    // compare equal stay in record order through the stable sort.
    for (const std::string& root : libraryOrder)
        split.libraries.push_back({root, withoutExtension(lastComponent(root)), librarySums[root]});
    sortAppleLibraryEntries(split.libraries);
    return split;
}

void sortAppleLibraryEntries(std::vector<AppleLibraryEntry>& entries)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&collator](const AppleLibraryEntry& a, const AppleLibraryEntry& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
}

// Each path contributes itself and all its ancestors. "/data/photos/2024" gives the root "/data",
// its child "/data/photos", and below that "/data/photos/2024". Ancestors thus get nodes even
// without a record of their own, and children are listed in the order first seen.
SourceTreeMaps buildSourceTreeMaps(const std::vector<std::string>& paths)
{
    SourceTreeMaps maps;
    std::unordered_set<std::string> seen;
    seen.reserve(paths.size() * 4);
    std::string prefix;
    for (const std::string& path : paths) {
        // One growing prefix per path: a folder already seen costs a lookup, not a new string.
        prefix.clear();
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find('/', start);
            if (end == std::string::npos)
                end = path.size();
            // Empty components are skipped, so leading, doubled and trailing slashes add no
            // folder: "/a//b/" yields "/a" and "/a/b". A relative path gains a leading slash.
            if (end > start) {
                // Taken before the component is appended, so the parent's path can be cut from the
                // same string afterwards. Zero means there is no parent, which makes the folder a
                // root.
                const size_t parentLength = prefix.size();
                prefix += '/';
                prefix.append(path, start, end - start);
                // Acting only on the first sighting keeps a folder shared by many paths from being
                // listed twice under its parent.
                if (seen.insert(prefix).second) {
                    maps.nameByPath.emplace(prefix, path.substr(start, end - start));
                    if (parentLength == 0)
                        maps.rootPaths.push_back(prefix);
                    else
                        maps.childPathsByParent[prefix.substr(0, parentLength)].push_back(prefix);
                }
            }
            start = end + 1;
        }
    }
    return maps;
}

// Recursion ends because each child path is longer than its parent's. A path missing from the
// names shows in full.
DirectoryNodePtr makeDirectoryNode(const std::string& path, const SourceTreeMaps& maps)
{
    auto node = std::make_shared<DirectoryNode>();
    node->path = path;
    const auto name = maps.nameByPath.find(path);
    node->name = name == maps.nameByPath.end() ? path : name->second;
    if (const auto children = maps.childPathsByParent.find(path); children != maps.childPathsByParent.end()) {
        node->children.reserve(children->second.size());
        for (const std::string& child : children->second)
            node->children.push_back(makeDirectoryNode(child, maps));
    }
    return node;
}

std::vector<DirectoryNodePtr> makeRootNodes(const SourceTreeMaps& maps)
{
    std::vector<DirectoryNodePtr> roots;
    roots.reserve(maps.rootPaths.size());
    for (const std::string& root : maps.rootPaths)
        roots.push_back(makeDirectoryNode(root, maps));
    return roots;
}

// Children are summed before their parent is stored, so one call on a root fills in its whole
// subtree. A folder with 3 photos of its own and children totalling 5 and 0 gets 8. Folders
// without a record count as 0 but still get an entry.
int64_t subtreeTotal(const DirectoryNode& node, const std::unordered_map<std::string, int64_t>& directCountByPath,
                     std::unordered_map<std::string, int64_t>& totalByPath)
{
    const auto direct = directCountByPath.find(node.path);
    int64_t total = direct == directCountByPath.end() ? 0 : direct->second;
    for (const DirectoryNodePtr& child : node.children)
        total += subtreeTotal(*child, directCountByPath, totalByPath);
    totalByPath[node.path] = total;
    return total;
}

std::vector<SourceTreeVisibleRow> flattenSourceTree(const std::vector<DirectoryNodePtr>& roots,
                                                    const std::set<std::string>& expanded)
{
    std::vector<SourceTreeVisibleRow> rows;
    for (const DirectoryNodePtr& root : sortedByName(roots))
        visit(root, 0, expanded, rows);
    return rows;
}

SourceTreeFlattening::Result SourceTreeFlattening::rows(const std::vector<DirectoryNodePtr>& roots,
                                                        const std::set<std::string>& expanded)
{
    // Roots by identity: a reload always makes new nodes, so equal content still flattens anew.
    const bool same = m_hasResult && m_lastExpanded == expanded && roots.size() == m_lastRoots.size() &&
                      std::equal(roots.begin(), roots.end(), m_lastRoots.begin(),
                                 [](const DirectoryNodePtr& a, const DirectoryNodePtr& b) { return a.get() == b.get(); });
    if (!same) {
        m_lastRows = flattenSourceTree(roots, expanded);
        // Holding the roots keeps the old nodes alive, so a new node cannot reuse an old address
        // and pass for an unchanged one in the identity check.
        m_lastRoots = roots;
        m_lastExpanded = expanded;
        m_lastPaths.clear();
        m_lastPaths.reserve(m_lastRows.size());
        for (const SourceTreeVisibleRow& row : m_lastRows)
            m_lastPaths.push_back(row.node->path);
        m_hasResult = true;
    }
    return {m_lastRows, m_lastPaths};
}

// The closing slash stops "/a/b" from matching "/a/bc" as a prefix. Sorting gives the same list
// whatever the input order; duplicates are kept, and an empty path becomes "/".
std::vector<std::string> normalizedFolderPrefixes(const std::vector<std::string>& paths)
{
    std::vector<std::string> prefixes;
    prefixes.reserve(paths.size());
    for (const std::string& path : paths)
        prefixes.push_back(!path.empty() && path.back() == '/' ? path : path + "/");
    std::sort(prefixes.begin(), prefixes.end());
    return prefixes;
}

FolderPrefixQuery folderPrefixPredicates(const std::vector<std::string>& prefixes)
{
    FolderPrefixQuery query;
    for (const std::string& prefix : prefixes) {
        // A connector goes in before every predicate but the first, so three prefixes give two
        // connectors and no prefixes give an empty query.
        if (!query.predicates.empty())
            query.connectors.push_back(coreapi::Connector::or_);
        coreapi::QueryPredicate predicate;
        predicate.kind = "path_prefix";
        predicate.value = prefix;
        query.predicates.push_back(std::move(predicate));
    }
    return query;
}

// Outside a whole-machine scan, or once the window has passed, the reload runs at once. With a 30
// s window and a reload at 100, a request at 110 schedules one for 130, and another at 120 adds
// nothing because that one already covers it.
SourceTreeReloadCoalescer::Decision SourceTreeReloadCoalescer::request(double now, bool wholeMachineRunning)
{
    if (wholeMachineRunning && m_lastRunAt && now - *m_lastRunAt < kWindowSeconds) {
        if (m_pending)
            return {};
        m_pending = true;
        return {Decision::Kind::schedule, *m_lastRunAt + kWindowSeconds};
    }
    m_lastRunAt = now;
    // An immediate reload also settles the scheduled one, so a timer that fires afterwards finds
    // nothing pending.
    m_pending = false;
    return {Decision::Kind::reloadNow, 0};
}

// Returns true when the caller must reload now. The new window starts at the actual firing time,
// not at the planned deadline.
bool SourceTreeReloadCoalescer::delayedReloadFired(double now)
{
    if (!m_pending)
        return false;
    m_lastRunAt = now;
    m_pending = false;
    return true;
}

// A reload held back during the scan is released right away instead of waiting out its window;
// without one, nothing needs to run.
bool SourceTreeReloadCoalescer::wholeMachineScanEnded(double now)
{
    if (!m_pending)
        return false;
    m_lastRunAt = now;
    m_pending = false;
    return true;
}

std::optional<double> SourceTreeReloadCoalescer::pendingDeadline() const
{
    if (!m_pending || !m_lastRunAt)
        return std::nullopt;
    return *m_lastRunAt + kWindowSeconds;
}

}  // namespace ovelmere
