#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/infrastructure/files/BookmarkDictionary.h"
#include "app/savedscan/ScanWorklistStore.h"
#include "app/wholemachine/drives/WholeMachineVolumeInventory.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"
#include "platform/bookmarks/Bookmark.h"

namespace ovelmere {

// How far Ovelmere may read a drive.
enum class WholeMachineGrantStatus {
    alreadyReadable,     // readable with a permission of its own before anything was asked
    grantedNow,          // a permission of its own was obtained in this session
    notGranted,          // no permission of its own
    excludedTimeMachine, // a Time Machine backup, never scanned
    unavailable,         // no longer connected, or not where it was
    unverifiedSource,    // a saved source that could not be confirmed as the same drive
    skippedInSavedScan,  // left out by the saved scan
};

// One drive row of the list once its access was tested.
struct WholeMachineVolumeResult {
    std::string rootPath{};
    std::string displayName{};
    WholeMachineVolumeKind kind = WholeMachineVolumeKind::external;
    WholeMachineGrantStatus status = WholeMachineGrantStatus::notGranted;
    std::optional<std::string> volumeUUID{};
    std::optional<std::string> ledgerRoot{};  // the saved permission key the drive is read under
    bool isListable = false;
    bool operator==(const WholeMachineVolumeResult&) const = default;
    bool isGranted() const
    {
        return status == WholeMachineGrantStatus::alreadyReadable || status == WholeMachineGrantStatus::grantedNow;
    }
};

// What the drive work is doing on one drive right now; times in seconds since 2001-01-01 UTC.
struct WholeMachineDriveActivity {
    enum class Kind { connecting, searching, searched };
    Kind kind = Kind::connecting;
    double since = 0;
    int64_t foldersChecked = 0;  // searching
    int64_t catalogs = 0;        // searched
    bool operator==(const WholeMachineDriveActivity&) const = default;
};

namespace WholeMachineDriveRows {

// Blocking. Whether an item exists at each root.
std::map<std::string, bool> existence(const std::vector<std::string>& roots);
// Blocking. Whether each folder's contents can be listed; `canList` answers for one folder.
std::map<std::string, bool> listability(const std::vector<std::string>& paths,
                                        const std::function<bool(const std::string&)>& canList);

// Blocking. A bookmark per folder, keyed by its path (a path given twice keeps the last one); a
// folder whose bookmark cannot be made is left out with a console line. `mint` makes one bookmark.
BookmarkDictionary mintBookmarks(const std::vector<std::string>& folders,
                                 const std::function<platform::MintedBookmark(const std::string&)>& mint = {});

// The saved keys that are the root or a folder holding it, ascending; "/" covers every drive.
std::vector<std::string> coveringPermissionKeys(const std::string& root, const std::set<std::string>& keys);
// One of the covering keys is the root itself.
bool hasPermissionOfItsOwn(const std::string& root, const std::set<std::string>& keys);

// One row per listed volume that the check settled or that is in the batch; Time Machine
// drives are always excluded. Sorted by kind, then by name without regard to case.
// `rememberIdentity` is told the UUID of each readable drive.
std::vector<WholeMachineVolumeResult> driveRows(
    const std::vector<WholeMachineVolume>& volumes, const std::vector<WholeMachineVolume>& batch,
    const std::map<std::string, WholeMachineGrantStatus>& statuses,
    const std::map<std::string, std::vector<std::string>>& coveringKeysByRoot,
    const std::map<std::string, bool>& listableNow,
    const std::function<void(const std::string& uuid, const std::string& root)>& rememberIdentity = {});
// Merging: new rows replace the rows of their drives; listed drives first in listing order, then
// rows of drives no longer listed, by path.
std::vector<WholeMachineVolumeResult> appliedRows(const std::vector<WholeMachineVolumeResult>& current,
                                                  const std::vector<WholeMachineVolumeResult>& rows, bool merging,
                                                  const std::vector<WholeMachineVolume>& volumes);

// The walk roots of the rows: label by kind, reason by status.
std::vector<WholeMachineDiscoveryRoot> discoveryRoots(const std::vector<WholeMachineVolumeResult>& results);

// Blocking. One row per root of a saved scan reopened. `mountedPaths` absent: not checked.
std::vector<WholeMachineVolumeResult> savedRootResults(const ScanWorklistStore& store,
                                                       const std::set<std::string>& granted,
                                                       const std::optional<std::set<std::string>>& mountedPaths,
                                                       const std::set<std::string>& savedKeys,
                                                       const std::string& homeFolder,
                                                       const std::function<bool(const std::string&)>& canList);

// Per drive of a library search, why it could not be looked through for catalogs.
std::map<std::string, std::string> librarySearchBlockedReasons(const std::vector<WholeMachineRootDiscovery>& roots,
                                                              const std::set<std::string>& changedRoots);

// The current user's home folder from the user database, else $HOME.
std::string userHomeFolder();

}  // namespace WholeMachineDriveRows

}  // namespace ovelmere
