#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/scan/picks/FileImportProbes.h"
#include "app/scan/records/FileImportRecords.h"
#include "platform/volumes/VolumeDirectory.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
class FileImportScopedPick;

// What reopening a File Import pick came to; `scope` is set when ready.
struct ImportPickProbe {
    FileImportProbeResult result = FileImportProbeResult::unavailable;
    std::shared_ptr<FileImportScopedPick> scope{};
};

// The bookmarks of File Import picks, one preference key per pick, and the reopening of a pick
// from its bookmark. Writes are compare-and-swap: a write or removal of one pick never overlaps
// another of the same pick, and a removal that meets a write runs again when the write ends.
// Any thread; every call may block on the preferences and the file system. Listings, removals
// and releases of the File Import jobs run one at a time on a serial cleanup queue. Hold it in a
// shared_ptr: the picks it captures reach it only through a weak reference, and a timed
// capture or a queued cleanup keeps it alive until it ends.
class ImportPickBookmarks : public std::enable_shared_from_this<ImportPickBookmarks> {
public:
    static constexpr const char* kKeyPrefix = "scannedDirectoryBookmark.fileImportPick.";

    ImportPickBookmarks(platform::Preferences& preferences,
                        const platform::VolumeDirectory& volumes = platform::systemVolumeDirectory());
    ~ImportPickBookmarks();
    ImportPickBookmarks(const ImportPickBookmarks&) = delete;
    ImportPickBookmarks& operator=(const ImportPickBookmarks&) = delete;

    static std::string keyFor(const QUuid& itemID);
    // Stores `data` when the key holds `expected` (nothing: the key must be absent). The error
    // says why nothing was stored; a failed write never leaves its own data behind.
    std::optional<std::string> storeImportPickBookmark(const std::vector<uint8_t>& data, const QUuid& itemID,
                                                       const std::optional<std::vector<uint8_t>>& expected);
    // Removes the bookmarks of picks still owned (or no longer owned) by the open-panel flow.
    void removeImportPickBookmarks(const std::set<QUuid>& itemIDs, bool panelOwned, const std::function<void()>& onBusy);
    // Queues the removal of a pick the open panel still owns and returns at once; a release that
    // meets a write of the pick runs again when the write ends.
    void releaseImportPick(const QUuid& itemID);
    void releasePanelOwnership(const std::vector<FileImportPick>& picks);
    // Stored pick ids, less those an open panel still owns or a capture is still creating.
    std::set<QUuid> storedImportPickIDs() const;

    // `storedImportPickIDs` on the cleanup queue, for the job machinery's search of unused bookmarks.
    QCoro::Task<std::set<QUuid>> storedImportBookmarkIDs();
    // Removes bookmarks no open panel owns on the cleanup queue and resumes once they are gone.
    // Ids met mid-write are left; `retryWhenIdle` is then called on the main thread.
    QCoro::Task<void> removeImportBookmarks(std::set<QUuid> itemIDs, std::function<void()> retryWhenIdle);
    // Waits until every queued listing, removal and release has run.
    static void waitForCleanup();

    // Why a capture made no pick.
    enum class CaptureFailure {
        busy,         // four captures run already
        unavailable,  // the item cannot be opened now
        changed,      // the item or its bookmark cannot be proved to be the one chosen
        notStored,    // the bookmark could not be stored
        timedOut,     // the capture did not finish within its time limit
    };
    static constexpr int kCaptureSlots = 4;
    static constexpr std::chrono::milliseconds kCaptureTimeLimit{std::chrono::seconds(2)};
    // Starts a capture's work on a thread of its own.
    using CaptureRunner = std::function<void(std::function<void()> work)>;
    static void runOnOwnThread(std::function<void()> work);

    // `capturePickNow` on a thread of `run`, waiting at most `limit` for it. A capture that ends
    // later runs to its end; its pick is dropped there, which releases it (its bookmark goes).
    // Needs shared ownership (throws std::bad_weak_ptr otherwise). Blocking.
    std::variant<FileImportPick, CaptureFailure> captureImportPick(const std::string& path,
                                                                   std::chrono::milliseconds limit = kCaptureTimeLimit,
                                                                   const CaptureRunner& run = runOnOwnThread);
    // Captures a chosen item as a pick: opens it, mints its bookmark, proves that the bookmark
    // leads back to the same item (same kind, device, inode and birth time, still at its path)
    // and stores it under a new item id, owned by the open panel until a job takes it. At most
    // four run at once; a fifth fails at once as busy. The pick's capture lifetime releases it
    // (`releaseImportPick`) when its last copy goes, and does nothing once this owner is gone.
    std::variant<FileImportPick, CaptureFailure> capturePickNow(const std::string& path);

    // Resolves the pick's bookmark, opens the item and proves it is the recorded one; a stale
    // bookmark is replaced once when the fresh one opens the same item.
    ImportPickProbe probeImportPick(const FileImportPick& pick);

private:
    struct Opened {
        std::shared_ptr<FileImportScopedPick> scope{};
        bool stale = false;
        std::optional<FileImportProbeResult> failure{};
    };
    Opened openScopedPick(const std::vector<uint8_t>& bookmark, const FileImportPick& pick) const;
    std::function<void()> finishWriting(const QUuid& itemID, bool panelOwned, bool failed);

    platform::Preferences& m_preferences;
    const platform::VolumeDirectory& m_volumes;
    mutable std::mutex m_mutex;
    std::set<QUuid> m_writing;
    std::set<QUuid> m_creating;
    std::set<QUuid> m_panelOwned;
    std::map<QUuid, std::function<void()>> m_afterWrite;
    int m_capturesRunning = 0;
};

}  // namespace ovelmere
