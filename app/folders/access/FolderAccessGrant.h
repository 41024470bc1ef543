#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QObject>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "app/folders/access/FolderAccessStores.h"
#include "app/folders/access/GrantRegistry.h"
#include "app/folders/access/StoredBookmarkActivation.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

// Which stored keys a pass considers and what it may do with them.
struct ReactivationScope {
    enum class Kind { volumes, keys, launch, fullNonPruning };
    Kind kind = Kind::launch;
    std::set<std::string> members{};  // volume roots (volumes) or store keys (keys)

    static ReactivationScope launch() { return {Kind::launch, {}}; }
    static ReactivationScope fullNonPruning() { return {Kind::fullNonPruning, {}}; }
    static ReactivationScope volumes(std::set<std::string> roots) { return {Kind::volumes, std::move(roots)}; }
    static ReactivationScope keys(std::set<std::string> keys) { return {Kind::keys, std::move(keys)}; }
};

struct ReactivationSummary {
    int64_t examined = 0;
    std::vector<std::string> activatedRoots{};
    std::set<std::string> importMountRoots{};
    int64_t reminted = 0;
    int64_t pruned = 0;
    int64_t keptByNonPruningPass = 0;
    int64_t keptForRetry = 0;
    int64_t withheldPrunes = 0;
    int64_t restoredFromBackup = 0;
    int64_t alreadyActive = 0;
    int64_t storeKeyCount = 0;
    int64_t deferredToReconnect = 0;  // on network volumes, left to a background reconnect
    bool hasStoreKeyWithAbsentVolume = false;
    bool storeUnreadable = false;  // the stored grants could not be read; the pass did nothing else

    // Merges a later pass of the same sequence.
    void absorb(const ReactivationSummary& later);
};

// The folders the user granted and the grants active in this process: the launch pass with its
// strikes, prunes to the backup shelf and restores from it, the volume and retry passes, the
// background reconnect of network volumes and the release on unmount. A key is removed from the
// store only when its record is on the shelf. Main thread; the stores may be used from any thread.
class FolderAccessGrant : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr const char* kStoreKey = FolderAccessStores::kStoreKey;
    static constexpr const char* kUndecodableStore = FolderAccessStores::kUndecodableStore;

    FolderAccessGrant(platform::Preferences& preferences, FolderAccessEnvironment environment = {},
                      Clock clock = {}, QObject* parent = nullptr);
    FolderAccessGrant(platform::Preferences& preferences, const platform::VolumeDirectory& volumes,
                      QObject* parent = nullptr);

    FolderAccessStores& stores() const { return *m_stores; }
    std::shared_ptr<FolderAccessStores> sharedStores() const { return m_stores; }
    const FolderAccessEnvironment& environment() const { return m_environment; }
    GrantRegistry& registry() { return m_registry; }

    // The one entry for every reactivation. One sequence runs at a time: a request that comes
    // meanwhile is folded into one pending request (a keys request is dropped) and its caller
    // gets nothing; the caller that started the sequence gets the merged summary of its passes.
    QCoro::Task<std::optional<ReactivationSummary>> restoreStoredGrants(ReactivationScope scope);
    // The grants of a newly mounted volume (a launch-scope pass without a mount path).
    QCoro::Task<ReactivationSummary> reactivateGrants(std::optional<std::string> volumePath);
    // Forgets the grants activated under an unmounted volume and withdraws its announcement;
    // the stored grants stay. Returns how many grants were released.
    size_t releaseGrants(const std::string& mountPath);

    void registerActivatedRoot(const std::string& path);
    const std::set<std::string>& activatedRoots() const { return m_registry.activeGrantPaths(); }
    const std::set<std::string>& keysKeptForRetry() const { return m_keysKeptForRetry; }
    bool reactivationInFlight() const { return m_inFlight; }

    // The delay before timer retry `attempt` (1-based): 10 s, 30 s, 120 s, 600 s, then 1800 s.
    static std::chrono::seconds retryDelay(int attempt);
    // Arms the next timer retry while keys are kept, else resets the attempt count.
    void scheduleBookmarkRetry();
    QCoro::Task<void> runBookmarkRetry(int attempt, bool fromActivation);
    // A retry when the application becomes active, unless a sequence ended under 5 s ago.
    void retryAfterActivation();
    std::optional<std::chrono::seconds> scheduledRetryDelay() const { return m_scheduledDelay; }
    int retryAttemptCount() const { return m_retryAttemptCount; }
    // Tells File Import that a volume's state changed; an activation is never downgraded.
    void announceImportRoot(const std::string& rootKey, bool activated);
    int64_t importRootAnnouncementGeneration() const { return m_announcementGeneration; }

    // Resolves each entry a pass left to the background on the reconnect queue, each apart from
    // the others; one that resolves runs a pass for its network volume, one that does not tells
    // File Import that the volume's state changed. Returns at once.
    void reconnectInBackground(const BookmarkDictionary& entries);

    // A prompt granted folders whose photos can now get thumbnails.
    void postThumbnailCacheDidChange() { emit thumbnailCacheDidChange(); }

signals:
    void folderAccessDidChange(const std::vector<std::string>& activatedRoots);
    void thumbnailCacheDidChange();
    // File Import items waiting for this volume may carry on.
    void importVolumeMounted(const std::string& rootKey, int64_t generation);

private:
    // One pass; only the sequence runs it, never two at once.
    QCoro::Task<ReactivationSummary> runReactivationPass(ReactivationScope scope);
    void queueReactivationRequest(const ReactivationScope& scope);
    void requestFallbackPassIfMountMatchedNothing(const ReactivationScope& scope, const ReactivationSummary& summary);
    void announceImportRoots();
    void installRetryOnActivationObserver();
    QCoro::Task<void> reconnectNetworkVolume(std::string key, std::vector<uint8_t> bookmark);

    std::shared_ptr<FolderAccessStores> m_stores;
    FolderAccessEnvironment m_environment;
    Clock m_clock;
    GrantRegistry m_registry;
    std::set<std::string> m_activeStoreKeys;
    std::set<std::string> m_keysKeptForRetry;
    bool m_inFlight = false;
    std::optional<ReactivationScope> m_pending;
    std::optional<std::chrono::system_clock::time_point> m_lastFinishedAt;
    std::set<std::string> m_rootsUnmountedDuringPass;
    std::set<std::string> m_rootsToAnnounce;
    std::map<std::string, bool> m_announcedRoots;
    int64_t m_announcementGeneration = 0;
    QTimer* m_retryTimer = nullptr;
    int m_retryAttemptCount = 0;
    int m_scheduledAttempt = 0;
    std::optional<std::chrono::seconds> m_scheduledDelay;
    bool m_activationObserverInstalled = false;
};

}  // namespace ovelmere
