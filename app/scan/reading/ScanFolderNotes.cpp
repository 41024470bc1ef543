/*
 * Gathers what folder listings learn beside their files: empty folders, folders that hold
 * something, and entries that could not be read. Each class guards its state with its own mutex
 * and gives out values, not references, so threads can add while others read.
 */
#include "app/scan/reading/ScanFolderNotes.h"

#include <cstring>
#include <utility>

#include "app/metadata/MetadataReadOutcome.h"
#include "platform/files/PathText.h"

namespace ovelmere {
namespace {

// Strictly below: the boundary itself gives false. A boundary of "/" already ends in the
// separator, so there the prefix alone decides; otherwise "/a" holds "/a/b" but not "/ab".
bool isInsideBoundary(const std::string& folder, const std::string& boundary)
{
    if (folder.size() <= boundary.size())
        return false;
    if (boundary.ends_with('/'))
        return folder.starts_with(boundary);
    return folder.compare(0, boundary.size(), boundary) == 0 && folder[boundary.size()] == '/';
}

}  // namespace

void ScannedEmptyFolderNotes::insert(const std::map<std::string, ScannedEmptyFolder>& folders)
{
    const std::lock_guard lock(m_mutex);
    for (const auto& [path, folder] : folders)
        m_folders[path] = folder;
}

std::map<std::string, ScannedEmptyFolder> ScannedEmptyFolderNotes::folders() const
{
    const std::lock_guard lock(m_mutex);
    return m_folders;
}

void ScannedFolderContentMarks::mark(const std::string& folder)
{
    const std::lock_guard lock(m_mutex);
    // With the boundary "/r", marking "/r/a/b" adds it and "/r/a", then ends at "/r". A folder
    // already marked had its ancestors marked in the same locked walk, so the climb can stop
    // there.
    for (std::string at = folder; isInsideBoundary(at, m_boundary); at = platform::parentPathText(at)) {
        if (!m_marked.insert(at).second)
            break;
    }
}

void ScannedFolderContentMarks::markParent(const std::string& file)
{
    const std::string parent = platform::parentPathText(file);
    {
        // This lock has to end before mark(), which takes the same non-recursive mutex. Further
        // files in a row from one folder cost only a comparison.
        const std::lock_guard lock(m_mutex);
        if (parent == m_lastParent)
            return;
        m_lastParent = parent;
    }
    mark(parent);
}

bool ScannedFolderContentMarks::isMarked(const std::string& folder) const
{
    const std::lock_guard lock(m_mutex);
    return m_marked.contains(folder);
}

void ImportLookupIssueCollector::record(const std::string& path, const std::string& step, int error,
                                        const std::optional<std::string>& detail, Kind kind)
{
    const std::lock_guard lock(m_mutex);
    // Samples reach the catalogue's operation log, which holds text: a name that is not
    // UTF-8 is shown escaped.
    const std::string shown = platform::isUtf8(path) ? path : platform::escapedPathText(path);
    if (kind == Kind::folderLink)
        m_issues.folderLinks.push_back(shown);
    if (kind == Kind::leftOut || kind == Kind::folderLink)
        m_issues.leftOut.push_back(shown);
    else
        ++m_issues.attempts;
    const bool perChosenItem = kind == Kind::chosenItem || kind == Kind::slowDrive;
    // The set is keyed by path alone, so an item first reported as a slow drive is not counted
    // again as a chosen item. A repeat has still raised `attempts` above, but adds no count or
    // sample.
    if (m_onePerChosenItem && perChosenItem && !m_reportedChosenItems.insert(path).second)
        return;
    ++m_issues.count;
    if (kind == Kind::chosenItem)
        ++m_issues.chosenItemCount;
    else if (kind == Kind::slowDrive)
        ++m_issues.slowDriveCount;
    if (m_issues.samples.size() >= sampleLimit)
        return;
    std::string reason;
    if (error != 0)
        reason = "POSIX " + std::to_string(error) + ": " + errnoText(error);
    else
        reason = detail.value_or("The system did not return the information needed to read this entry.");
    m_issues.samples.push_back(shown + "\n" + step + ": " + reason);
}

std::map<std::string, ScannedEmptyFolder> ScannedEmptyFolderNotes::takeAll()
{
    const std::lock_guard lock(m_mutex);
    // Taking and emptying under one lock means that no folder inserted in between is lost.
    return std::exchange(m_folders, {});
}

ImportLookupIssueCollector::Snapshot ImportLookupIssueCollector::snapshot() const
{
    const std::lock_guard lock(m_mutex);
    return m_issues;
}

}  // namespace ovelmere
