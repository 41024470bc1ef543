#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere::platform {
class Preferences;
}

namespace ovelmere {

inline constexpr const char* kFolderSyncWatchByRootKey = "folderSyncWatchByRoot";
// A volume with more catalogued folders than this is not watched unless the user chose so.
inline constexpr int64_t kDefaultWatchFolderLimit = 10'000;

using WatchMap = std::map<std::string, bool>;

// The stored choices; a missing value, one that is not an object, or one holding anything but
// true and false reads as no choices.
WatchMap loadStoredWatchMap(const platform::Preferences& preferences);

// The choice of the nearest chosen root at or above `path` ("/" covers every absolute path);
// nothing when no root applies.
std::optional<bool> watchChoice(const std::string& path, const WatchMap& map);

// The volume a folder counts toward for the default watch rule: the volume folder of a
// removable mount, else "/".
std::string folderSyncVolumeRoot(const std::string& path);

// Whether Folder Sync watches `path`: the nearest choice, else watched unless its volume holds
// more than the default limit of catalogued folders (an empty count table watches everything).
bool isWatchedFolder(const std::string& path, const WatchMap& map,
                     const std::map<std::string, int64_t>& volumeDirCounts);

// The choices as this process last read or wrote them. Any thread; writes go through here so
// two writers never lose each other's choices.
class FolderSyncWatchMapCache {
public:
    explicit FolderSyncWatchMapCache(platform::Preferences& preferences) : m_preferences(preferences) {}

    WatchMap watchMap();
    // Stores `watch` for each root; a root already holding that choice is left alone.
    void write(const std::vector<std::string>& roots, bool watch);

private:
    platform::Preferences& m_preferences;
    std::recursive_mutex m_lock;
    std::optional<WatchMap> m_cached;
};

}  // namespace ovelmere
