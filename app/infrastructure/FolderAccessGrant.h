#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/BookmarkDictionary.h"
#include "platform/volumes/VolumeDirectory.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

struct ReactivationSummary {
    int64_t examined = 0;
    std::vector<std::string> activatedRoots{};
    int64_t reminted = 0;
    int64_t pruned = 0;
    int64_t deferredToReconnect = 0;  // on network volumes, left to a background reconnect
    bool storeUnreadable = false;     // the stored grants could not be read; the pass was skipped
};

// The folders the user granted, kept as bookmarks under "scannedDirectoryBookmarks", and the
// roots this process has activated. Only the store, the launch pass, the volume passes and the
// release on unmount: pruning, retries and prompts are not built. A pass never removes an
// entry it cannot use; a stale one is re-minted (under its new path when it moved).
// Main thread, except the store calls, which any thread may make.
class FolderAccessGrant : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kStoreKey = "scannedDirectoryBookmarks";
    static constexpr const char* kUndecodableStore =
        "Ovelmere could not update its saved folder permissions because the existing permission store could not be "
        "read.";

    explicit FolderAccessGrant(platform::Preferences& preferences,
                               const platform::VolumeDirectory& volumes = platform::systemVolumeDirectory(),
                               QObject* parent = nullptr);

    std::optional<BookmarkDictionary> storedBookmarks() const;
    // Removes, then merges, then writes durably; the error says why nothing was stored.
    std::optional<std::string> updateStoredBookmarks(const std::vector<std::string>& removing,
                                                     const BookmarkDictionary& adding);

    // The launch pass, once per object; a second call answers an all-zero summary at once.
    QCoro::Task<ReactivationSummary> restoreStoredGrants();
    // The stored grants under a newly mounted volume, or all of them without one.
    QCoro::Task<ReactivationSummary> reactivateStoredGrants(std::optional<std::string> volume);
    // Forgets the activated roots under an unmounted volume; returns how many.
    size_t releaseGrants(const std::string& volume);

    void registerActivatedRoot(const std::string& path);
    const std::set<std::string>& activatedRoots() const { return m_activatedRoots; }

signals:
    void folderAccessDidChange();

private:
    QCoro::Task<ReactivationSummary> runPass(std::optional<std::string> volume, bool deferNetworkVolumes);
    QCoro::Task<void> reconnectInBackground(BookmarkDictionary entries);

    platform::Preferences& m_preferences;
    const platform::VolumeDirectory& m_volumes;
    mutable std::mutex m_storeMutex;
    std::set<std::string> m_activatedRoots;
    bool m_launchPassRan = false;
    bool m_passRunning = false;
};

}  // namespace ovelmere
