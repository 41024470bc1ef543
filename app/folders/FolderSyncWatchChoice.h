#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <QObject>

namespace ovelmere {

namespace platform {
class Preferences;
}

// The choice of the longest root that matches the path ("/" matches every absolute path,
// another root itself and what lies beneath it); none when no root matches.
std::optional<bool> folderSyncWatchChoice(const std::string& path, const std::map<std::string, bool>& choices);

// The per-root watch choices of the preference "folderSyncWatchByRoot", read once and written
// after every change. A stored value that is not a map of Booleans reads as empty. Any thread:
// one recursive lock serialises every read and write.
class FolderSyncWatchMapCache {
public:
    static constexpr const char* kPreferenceKey = "folderSyncWatchByRoot";

    explicit FolderSyncWatchMapCache(platform::Preferences& preferences) : m_preferences(preferences) {}

    std::map<std::string, bool> watchMap();
    // Stores `watched` for `path` itself; false when it already held that value.
    bool store(const std::string& path, bool watched);

private:
    std::map<std::string, bool>& loadedLocked();

    platform::Preferences& m_preferences;
    std::recursive_mutex m_lock;
    std::optional<std::map<std::string, bool>> m_cached;
};

// Marks that the watch choices changed, so that open menus read them again. Main thread.
class FolderWatchChoiceRevision : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int64_t value() const { return m_value; }
    void advance()
    {
        ++m_value;
        emit changed(m_value);
    }

signals:
    void changed(int64_t value);

private:
    int64_t m_value = 0;
};

}  // namespace ovelmere
