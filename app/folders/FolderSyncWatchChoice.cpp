/*
 * Resolves whether a path is watched from per-root choices, and keeps those choices cached in
 * front of the preference. Both public methods of the cache take the lock and go through
 * loadedLocked, which reads the preference on first use; store then writes the whole map back.
 */
#include "app/folders/FolderSyncWatchChoice.h"

#include <nlohmann/json.hpp>

#include "platform/prefs/Preferences.h"

namespace ovelmere {

// With "/" false and "/Photos" true, "/Photos/a" gives true, while "/Photos2" matches only "/" and
// gives false.
std::optional<bool> folderSyncWatchChoice(const std::string& path, const std::map<std::string, bool>& choices)
{
    std::optional<bool> choice;
    size_t longest = 0;
    for (const auto& [root, watched] : choices) {
        const bool matches = root == "/" ? path.starts_with("/")
                                         : (path == root || (path.starts_with(root) && path[root.size()] == '/'));
        if (!matches || (choice && root.size() <= longest))
            continue;
        choice = watched;
        longest = root.size();
    }
    return choice;
}

// The caller must hold m_lock for as long as it uses the returned reference.
std::map<std::string, bool>& FolderSyncWatchMapCache::loadedLocked()
{
    if (m_cached)
        return *m_cached;
    std::map<std::string, bool> map;
    const std::optional<nlohmann::json> stored = m_preferences.value(kPreferenceKey);
    if (stored && stored->is_object()) {
        for (const auto& [key, value] : stored->items()) {
            // One value that is not a Boolean discards the entries read before it too.
            if (!value.is_boolean()) {
                map.clear();
                break;
            }
            map[key] = value.get<bool>();
        }
    }
    // An empty result is cached as well, so the preference is not read a second time.
    m_cached = std::move(map);
    return *m_cached;
}

std::map<std::string, bool> FolderSyncWatchMapCache::watchMap()
{
    const std::lock_guard lock(m_lock);
    return loadedLocked();
}

bool FolderSyncWatchMapCache::store(const std::string& path, bool watched)
{
    const std::lock_guard lock(m_lock);
    std::map<std::string, bool>& map = loadedLocked();
    if (const auto found = map.find(path); found != map.end() && found->second == watched)
        return false;
    map[path] = watched;
    nlohmann::json stored = nlohmann::json::object();
    for (const auto& [key, value] : map)
        stored[key] = value;
    m_preferences.set(kPreferenceKey, std::move(stored));
    return true;
}

}  // namespace ovelmere
