#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "app/folders/locations/SourceLocationSweep.h"

namespace ovelmere {

namespace platform {
class MountWatcher;
class Preferences;
}

class FolderAccessGrant;
class FolderSyncService;
class FolderSyncWatchMapCache;
class SourceVolumeLocality;

// Which catalogued source folders cannot be reached, and why. Keeps a snapshot of the
// catalogue's directories, sweeps them on its own probe thread every 7 s (sampling big and
// local volumes) and in full when the application becomes active, a volume mounts or
// unmounts, or the snapshot is reloaded, and publishes the highest wholly broken folders. Each
// applied sweep feeds Folder Sync its folders' times and gives the post-restore audit its turn.
// Main thread.
class SourceLocationMonitor : public QObject {
    Q_OBJECT
public:
    struct FolderStatus {
        SourceLocationStatus status = SourceLocationStatus::moved;
        bool own = false;  // the folder itself is a broken root, not beneath one
        bool operator==(const FolderStatus&) const = default;
    };
    using DirectoryLoader = std::function<QCoro::Task<std::vector<std::string>>()>;

    static constexpr const char* kBookmarksKey = "scannedDirectoryBookmarks";

    SourceLocationMonitor(platform::Preferences& preferences, SourceVolumeLocality& volumes,
                          FolderSyncWatchMapCache& watchChoices, QObject* parent = nullptr);
    ~SourceLocationMonitor() override;

    // Optional collaborators; without them no grant covers a folder and nothing feeds Folder Sync.
    void setFolderAccess(FolderAccessGrant* access) { m_access = access; }
    void setFolderSync(FolderSyncService* folderSync) { m_folderSync = folderSync; }
    void setAfterSweep(std::function<void(const std::map<std::string, SourceLocationStatus>&)> check)
    {
        m_afterSweep = std::move(check);
    }
    // Where the directories come from (the catalogue by default) and where volumes mount.
    void setDirectoryLoader(DirectoryLoader loader) { m_loadDirectories = std::move(loader); }
    void setMountRoots(std::vector<std::string> roots) { m_mountRoots = std::move(roots); }
    void setSweepInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }
    const std::vector<std::string>& mountRoots() const { return m_mountRoots; }

    void start();
    void stop();
    bool isStarted() const { return m_started; }
    QCoro::Task<void> refreshCatalogueSnapshot();
    void requestSweep();
    // A volume mounted or unmounted at this folder.
    void volumeDidChange(const std::string& mountPoint);
    void applicationDidBecomeActive();

    std::optional<FolderStatus> status(const std::string& path) const;
    bool defaultWatchChoice(const std::string& root) const;

    const std::map<std::string, SourceLocationStatus>& brokenRoots() const { return m_brokenRoots; }
    bool hasCompletedAuthoritativeSweep() const { return m_hasCompletedAuthoritativeSweep; }
    bool hasCompletedAnySweep() const { return m_hasCompletedAnySweep; }
    const std::vector<std::string>& catalogDirs() const { return m_catalogDirs; }
    const std::map<std::string, int64_t>& volumeDirCounts() const { return m_volumeDirCounts; }
    const std::set<std::string>& bookmarkRoots() const { return m_bookmarkRoots; }
    bool forceFullSweep() const { return m_forceFullSweep; }
    void setForceFullSweep(bool force) { m_forceFullSweep = force; }
    bool sweepInFlight() const { return m_sweepInFlight; }
    int64_t sweepTick() const { return m_sweepTick; }
    uint64_t catalogueRevision() const { return m_catalogueRevision; }

signals:
    void brokenRootsChanged();
    void authoritativeSweepChanged(bool completed);
    // After every applied sweep (tests and benchmarks wait for it).
    void sweepApplied();

private:
    static QCoro::Task<void> runSweep(QPointer<SourceLocationMonitor> self, SourceSweepInputs inputs);
    void applySweep(SourceSweepResult result);
    void refreshBookmarkRoots();
    void setAuthoritative(bool completed);

    platform::Preferences& m_preferences;
    SourceVolumeLocality& m_volumes;
    FolderSyncWatchMapCache& m_watchChoices;
    FolderAccessGrant* m_access = nullptr;
    FolderSyncService* m_folderSync = nullptr;
    std::function<void(const std::map<std::string, SourceLocationStatus>&)> m_afterSweep;
    DirectoryLoader m_loadDirectories;
    std::vector<std::string> m_mountRoots;

    std::map<std::string, SourceLocationStatus> m_brokenRoots;
    bool m_hasCompletedAuthoritativeSweep = false;
    bool m_hasCompletedAnySweep = false;
    std::vector<std::string> m_catalogDirs;
    std::map<std::string, int64_t> m_volumeDirCounts;
    std::set<std::string> m_bookmarkRoots;
    std::set<std::string> m_activatedRoots;
    std::optional<std::string> m_lastBookmarkStoreData;
    bool m_lastBookmarkStoreRead = false;
    QTimer m_timer;
    std::unique_ptr<platform::MountWatcher> m_mountWatcher;
    QMetaObject::Connection m_activation;
    bool m_started = false;
    bool m_sweepInFlight = false;
    int64_t m_sweepTick = 0;
    bool m_forceFullSweep = true;
    std::unordered_map<std::string, SourceLocationStatus> m_lastDirStatus;
    uint64_t m_catalogueRevision = 0;
    bool m_catalogueSnapshotReady = false;
    bool m_refreshRequestedWhileSweeping = false;
    // One thread: sweeps never overlap. Left to the process's end when a sweep still hangs on a
    // drive that does not answer as the monitor goes.
    QThreadPool* m_probe = new QThreadPool;
};

}  // namespace ovelmere
