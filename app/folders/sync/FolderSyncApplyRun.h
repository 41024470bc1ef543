#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/folders/sync/FolderSyncDialogs.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

class EditorSaveDestinationCoordinator;
class FolderSyncService;

// What an apply run needs from the rest of the application; the alerts default to the real ones.
struct FolderSyncApplyServices {
    std::function<bool()> isScanning{};              // skip quietly
    std::function<bool()> isBackingUpOrRestoring{};  // tell the user and skip
    // While an editor save holds the catalogue, the run first waits (up to 300 s) for this
    // coordinator's deferred-writer admission, so also for another holder of it and for every
    // writer the coordinator's busy check counts; it gives the admission back once it is marked
    // running. None: nothing to wait for.
    QPointer<EditorSaveDestinationCoordinator> editorSaves{};
    // Catalogues new files through the scan service.
    std::function<QCoro::Task<ImportResult>(std::vector<std::string> paths)> catalogueFiles{};
    // Shows the import's report when it has something to tell.
    std::function<void(const ImportResult&)> presentImportReport{};
    // Rebuilds the cached thumbnails of photos directly in these folders whose files changed in
    // place; answers how many it rebuilt.
    std::function<QCoro::Task<int64_t>(std::vector<std::string> directories)> refreshStaleThumbnails{};
    // Removed records' cached thumbnails go.
    std::function<void(const std::vector<std::string>& removedPaths)> forgetThumbnails{};
    std::function<void()> catalogueDidChange{};
    std::function<bool(const FolderSyncConfirmation&)> confirm{};
    std::function<void(const std::vector<std::string>&)> showUnavailable{};
    std::function<void()> showBlocked{};
    std::function<void()> showNothingToSync{};
    std::function<std::optional<double>()> savedThroughput{};  // files per second the last scan managed
    // The mount points now; a folder on a removable volume with nothing mounted is unavailable.
    std::function<std::set<std::string>()> mountPoints{};
};

// Brings the catalogue in line with changed folders: diffs each again, tells which cannot be
// reached, asks first when records would be removed or 1000 files or more added, removes the
// records of files gone from disk, catalogues the new files, refreshes stale thumbnails and
// records the new times of the folders it fully handled. Files on disk are never touched.
// Main thread.
QCoro::Task<void> syncFolderChanges(QPointer<FolderSyncService> service, std::vector<std::string> directories,
                                    bool syncAll, FolderSyncApplyServices services);
// Every pending folder, in order.
QCoro::Task<void> syncAllPendingFolderChanges(QPointer<FolderSyncService> service, FolderSyncApplyServices services);

// The menu's Sync Changed Folders: the folders that changed on disk are looked for now rather
// than at the next sweep, then synced as every pending folder is; with none the user is told so.
QCoro::Task<void> syncChangedFoldersFromMenu(QPointer<FolderSyncService> service, FolderSyncApplyServices services);

// Leaves out files in trash or recycle folders, inside packages and in the worklist folder;
// sorted.
std::vector<std::string> partitionSyncAdds(const std::set<std::string>& paths, const std::string& worklistFolder = {});

// The folders whose additions the import accounted for: all when `handled` covers every
// addition, else those whose additions lie within the first `handled` (a folder without
// additions always).
std::vector<std::string> directoriesToRebaseline(const std::vector<std::string>& listed,
                                                 const std::map<std::string, int64_t>& additionsPerDirectory,
                                                 int64_t additionCount, int64_t handled);

// The volume folder of `directory` when it lies on a removable volume with nothing mounted.
std::optional<std::string> unmountedVolumeOf(const std::string& directory, const std::set<std::string>& mountPoints);

}  // namespace ovelmere
