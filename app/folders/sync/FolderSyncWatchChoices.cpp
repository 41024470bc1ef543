/*
 * Keeps the user's watch choices as one JSON object of root to boolean and decides from them
 * whether a folder is watched. The longest chosen root at or above the path wins; without one, the
 * number of catalogued folders on the path's volume decides. The cache loads the map on first use
 * and answers from memory afterwards, with reads and writes under one lock.
 */
#include "app/folders/sync/FolderSyncWatchChoices.h"

#include <nlohmann/json.hpp>

#include "platform/prefs/Preferences.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

WatchMap loadStoredWatchMap(const platform::Preferences& preferences)
{
    const std::optional<nlohmann::json> stored = preferences.value(kFolderSyncWatchByRootKey);
    if (!stored || !stored->is_object())
        return {};
    WatchMap map;
    for (const auto& [root, choice] : stored->items()) {
        if (!choice.is_boolean())
            return {};
        map[root] = choice.get<bool>();
    }
    return map;
}

std::optional<bool> watchChoice(const std::string& path, const WatchMap& map)
{
    std::optional<bool> choice;
    size_t bestLength = 0;
    for (const auto& [root, watch] : map) {
        // The character after the root must be a slash: "/a/b" covers "/a/b/c" but not "/a/bc".
        // "/" needs its own case, as in "/a" no second slash follows it.
        const bool matches = root == "/" ? path.starts_with('/')
                                         : path == root || (path.size() > root.size() && path.starts_with(root)
                                                            && path[root.size()] == '/');
        // With "/p" true and "/p/x" false, "/p/x/y" gets false from the longer root.
        if (matches && (!choice || root.size() > bestLength)) {
            choice = watch;
            bestLength = root.size();
        }
    }
    return choice;
}

std::string folderSyncVolumeRoot(const std::string& path)
{
    return platform::volumeRootForPath(path).value_or("/");
}

bool isWatchedFolder(const std::string& path, const WatchMap& map, const std::map<std::string, int64_t>& volumeDirCounts)
{
    if (const std::optional<bool> choice = watchChoice(path, map))
        return *choice;
    if (volumeDirCounts.empty())
        return true;
    const auto count = volumeDirCounts.find(folderSyncVolumeRoot(path));
    // The limit itself is still watched: 10,000 folders pass, 10,001 do not. A volume without a
    // count is watched.
    return count == volumeDirCounts.end() || count->second <= kDefaultWatchFolderLimit;
}

WatchMap FolderSyncWatchMapCache::watchMap()
{
    std::lock_guard lock(m_lock);
    if (!m_cached)
        m_cached = loadStoredWatchMap(m_preferences);
    return *m_cached;
}

void FolderSyncWatchMapCache::write(const std::vector<std::string>& roots, bool watch)
{
    // Held from the load to the last store, so a second writer starts from this one's result.
    std::lock_guard lock(m_lock);
    for (const std::string& root : roots) {
        if (!m_cached)
            m_cached = loadStoredWatchMap(m_preferences);
        const auto found = m_cached->find(root);
        if (found != m_cached->end() && found->second == watch)
            continue;
        WatchMap updated = *m_cached;
        updated[root] = watch;
        m_preferences.set(kFolderSyncWatchByRootKey, nlohmann::json(updated));
        m_cached = std::move(updated);
    }
}

}  // namespace ovelmere
