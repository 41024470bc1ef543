/*
 * Decides which paths lie under a granted root and tracks, in three sets, the grants this process
 * has active. Paths enter the sets with one trailing slash dropped, so lookups and erasures must
 * use the same form. Stored bookmarks are changed through FolderAccessStores, and the persisted
 * set follows only after the store reports success.
 */
#include "app/folders/access/GrantRegistry.h"

#include "app/folders/access/FolderAccessStores.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "platform/bookmarks/Bookmark.h"

namespace ovelmere {
namespace {

// The slash after the root's length must match, so "/Vol/A" covers "/Vol/A/x" but not "/Vol/AB",
// where position 6 holds "B".
bool rootCovers(const std::string& root, const std::string& path)
{
    // The general test would fail here: for "/a" it looks for a slash at position 1 and finds "a".
    if (root == "/")
        return path.starts_with('/');
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

}  // namespace

bool GrantRegistry::isCovered(const std::string& path, const std::set<std::string>& roots)
{
    const std::string normalized = normalizedGrantPath(path);
    for (const std::string& root : roots)
        if (rootCovers(root, normalized))
            return true;
    return false;
}

std::set<std::string> GrantRegistry::pathsCoveredBy(const std::set<std::string>& paths, const std::string& root)
{
    std::set<std::string> covered;
    for (const std::string& path : paths)
        if (rootCovers(root, path))
            covered.insert(path);
    return covered;
}

std::set<std::string> GrantRegistry::pathsNotCoveredBy(const std::set<std::string>& paths, const std::string& root)
{
    std::set<std::string> outside;
    for (const std::string& path : paths)
        if (!rootCovers(root, path))
            outside.insert(path);
    return outside;
}

std::string GrantRegistry::displayName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // A trailing slash leaves an empty last part: "/a/b/" is trimmed to "/a/b" and gives "b". The
    // lone "/" skips this and is returned whole.
    if (last.empty() && path.size() > 1) {
        const std::string trimmed = normalizedGrantPath(path);
        const size_t cut = trimmed.find_last_of('/');
        last = cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
    }
    return last.empty() ? path : last;
}

void GrantRegistry::registerActiveGrant(const std::string& path, bool isDirectory, bool isPersisted)
{
    const std::string normalized = normalizedGrantPath(path);
    m_activeGrantPaths.insert(normalized);
    // A file counts only as an active path; its isPersisted flag is not recorded.
    if (!isDirectory)
        return;
    m_activeFolderGrants.insert(normalized);
    if (isPersisted)
        m_persistedFolderGrants.insert(normalized);
}

bool GrantRegistry::relocate(const std::string& path, FolderAccessStores& stores)
{
    const bool saved = stores.saveAccessGrant(path);
    if (!platform::startAccess(path).ok()) {
        printConsoleLine("Relocate: granted new location but failed to start access: " + path,
                         platform::LogLevel::warning);
        return false;
    }
    const std::string normalized = normalizedGrantPath(path);
    m_activeGrantPaths.insert(normalized);
    m_activeFolderGrants.insert(normalized);
    // Access has started, so the folder stays active for this process even though its grant was
    // not stored.
    if (!saved)
        return false;
    m_persistedFolderGrants.insert(normalized);
    stores.updateBackupShelf({}, {}, {path});
    return true;
}

void GrantRegistry::removeStoredGrant(const std::string& path, FolderAccessStores& stores)
{
    const std::string normalized = normalizedGrantPath(path);
    // Both spellings are removed because the store may hold the path as given or without its
    // trailing slash.
    if (const auto error = stores.updateStoredBookmarks({}, {path, normalized})) {
        printConsoleLine("Refusing to modify folder-access bookmark store while removing " + path + ": " + *error,
                         platform::LogLevel::error);
        return;
    }
    m_persistedFolderGrants.erase(normalized);
    printConsoleLine("Relocate: removed stale bookmark: " + path);
}

std::set<std::string> GrantRegistry::releaseUnder(const std::string& root)
{
    // The matches are gathered into a separate set first, so erasing does not disturb the
    // iteration. Stored bookmarks are left alone.
    const std::set<std::string> released = pathsCoveredBy(m_activeGrantPaths, root);
    for (const std::string& path : released) {
        m_activeGrantPaths.erase(path);
        m_activeFolderGrants.erase(path);
        m_persistedFolderGrants.erase(path);
    }
    return released;
}

}  // namespace ovelmere
