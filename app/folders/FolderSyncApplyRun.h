#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/folders/FolderSyncDialogs.h"

namespace ovelmere {

class FolderSyncService;

// What an apply run needs from the rest of the application; the alerts default to the real ones.
struct FolderSyncApplyServices {
    std::function<bool()> isBusy{};                 // a scan or another sync is running: skip quietly
    std::function<bool()> isBackingUpOrRestoring{};  // tell the user and skip
    // Catalogues new files through the scan service; answers how many of them it accounted for.
    std::function<QCoro::Task<int64_t>(std::vector<std::string> paths)> catalogueFiles{};
    std::function<bool(const FolderSyncConfirmation&)> confirm{};
    std::function<void(const std::vector<std::string>&)> showUnavailable{};
    std::function<void()> showBlocked{};
    QString durationText{};  // how long cataloguing takes, for a large add
};

// Brings the catalogue in line with changed folders: diffs each again, tells which cannot be
// reached, asks first when records would be removed or more than 999 files added, removes the
// records of files gone from disk, catalogues the new files and accepts the new times of the
// folders it fully handled. Files on disk are never touched. Main thread.
QCoro::Task<void> syncFolderChanges(QPointer<FolderSyncService> service, std::vector<std::string> directories,
                                    bool syncAll, FolderSyncApplyServices services);

// Leaves out files in trash or recycle folders and inside packages; sorted.
std::vector<std::string> partitionSyncAdds(const std::set<std::string>& paths);

}  // namespace ovelmere
