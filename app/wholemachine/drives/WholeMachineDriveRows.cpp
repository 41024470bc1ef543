/*
 * Turns what is known about each drive (kind, saved permission keys, access tests, saved scan)
 * into the rows of the drive list, and those rows into walk roots. The blocking helpers gather
 * facts; `driveRows` and `appliedRows` then combine facts already gathered and do no disk access
 * of their own. `savedRootResults` compares the kind labels that `discoveryRoots` writes, so the
 * two must agree on the wording. No state is kept between calls.
 */
#include "app/wholemachine/drives/WholeMachineDriveRows.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <QCollator>
#include <QString>

#include "app/infrastructure/process/ConsoleLine.h"

namespace ovelmere::WholeMachineDriveRows {

namespace {

using Status = WholeMachineGrantStatus;
using WholeMachineVolumeInventory::normalizedRoot;

// The rank is the enumerator's own number, so reordering the kinds where they are declared also
// reorders the drive list.
int kindOrder(WholeMachineVolumeKind kind) { return static_cast<int>(kind); }

}  // namespace

std::map<std::string, bool> existence(const std::vector<std::string>& roots)
{
    std::map<std::string, bool> answers;
    for (const std::string& root : roots) {
        // With an error code `exists` reports failure instead of throwing; a root that cannot be
        // examined, for instance below a folder closed to this user, answers false just like a
        // missing one.
        std::error_code error;
        answers[root] = std::filesystem::exists(root, error);
    }
    return answers;
}

std::map<std::string, bool> listability(const std::vector<std::string>& paths,
                                        const std::function<bool(const std::string&)>& canList)
{
    std::map<std::string, bool> answers;
    for (const std::string& path : paths)
        answers[path] = canList ? canList(path) : WholeMachineVolumeInventory::isListable(path);
    return answers;
}

BookmarkDictionary mintBookmarks(const std::vector<std::string>& folders,
                                 const std::function<platform::MintedBookmark(const std::string&)>& mint)
{
    BookmarkDictionary minted;
    for (const std::string& folder : folders) {
        platform::MintedBookmark made = mint ? mint(folder) : platform::mintBookmark(folder);
        if (!made.ok()) {
            printConsoleLine("[WholeMachineDrives] Failed to mint a bookmark for " + folder + ": " +
                                 made.error->description,
                             platform::LogLevel::error);
            continue;
        }
        minted[folder] = std::move(made.data);
    }
    return minted;
}

// Keys are compared without trailing slashes but returned as they were saved, so a caller can look
// them up again. For /media/disk, the keys / and /media/ are returned and /media/dis is not,
// because the slash added to the prefix makes a match end at a folder boundary.
std::vector<std::string> coveringPermissionKeys(const std::string& root, const std::set<std::string>& keys)
{
    const std::string drive = normalizedRoot(root);
    std::vector<std::string> covering;
    for (const std::string& key : keys) {
        const std::string folder = normalizedRoot(key);
        // The key / needs its own test: adding a slash would give //, which a path such as
        // /media/disk does not start with.
        if (folder == "/" || folder == drive || drive.rfind(folder + "/", 0) == 0)
            covering.push_back(key);
    }
    std::sort(covering.begin(), covering.end());
    return covering;
}

// A wider key does not count: with only /media saved, /media/disk is covered, yet this answers
// false.
bool hasPermissionOfItsOwn(const std::string& root, const std::set<std::string>& keys)
{
    const std::string drive = normalizedRoot(root);
    for (const std::string& key : coveringPermissionKeys(root, keys))
        if (normalizedRoot(key) == drive)
            return true;
    return false;
}

// The maps are looked up by `rootPath` exactly as the volume spells it, so their keys must use the
// same form. `volumes` decides which drives can appear: a batch drive that is not in it gets no
// row.
std::vector<WholeMachineVolumeResult> driveRows(
    const std::vector<WholeMachineVolume>& volumes, const std::vector<WholeMachineVolume>& batch,
    const std::map<std::string, WholeMachineGrantStatus>& statuses,
    const std::map<std::string, std::vector<std::string>>& coveringKeysByRoot,
    const std::map<std::string, bool>& listableNow,
    const std::function<void(const std::string& uuid, const std::string& root)>& rememberIdentity)
{
    std::vector<WholeMachineVolumeResult> rows;
    for (const WholeMachineVolume& volume : volumes) {
        Status status;
        // Tested first so that a status settled earlier cannot make a backup drive count as
        // readable.
        if (volume.kind == WholeMachineVolumeKind::timeMachine) {
            status = Status::excludedTimeMachine;
        } else if (const auto settled = statuses.find(volume.rootPath); settled != statuses.end()) {
            status = settled->second;
            if ((status == Status::alreadyReadable || status == Status::grantedNow) && volume.volumeUUID &&
                rememberIdentity)
                rememberIdentity(*volume.volumeUUID, volume.rootPath);
        } else if (std::any_of(batch.begin(), batch.end(),
                               [&](const WholeMachineVolume& v) { return v.rootPath == volume.rootPath; })) {
            status = Status::notGranted;
        } else {
            continue;
        }
        WholeMachineVolumeResult row{.rootPath = volume.rootPath,
                                     .displayName = volume.displayName,
                                     .kind = volume.kind,
                                     .status = status,
                                     .volumeUUID = volume.volumeUUID};
        // The longest key is the nearest folder, as the keys are expected to lie on the path to
        // this drive: of /, /media and /media/disk the last is kept.
        if (const auto keys = coveringKeysByRoot.find(volume.rootPath); keys != coveringKeysByRoot.end())
            for (const std::string& key : keys->second)
                if (!row.ledgerRoot || key.size() > row.ledgerRoot->size())
                    row.ledgerRoot = key;
        const auto listable = listableNow.find(volume.rootPath);
        row.isListable = listable != listableNow.end() && listable->second;
        rows.push_back(std::move(row));
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(rows.begin(), rows.end(), [&](const WholeMachineVolumeResult& a, const WholeMachineVolumeResult& b) {
        if (a.kind != b.kind)
            return kindOrder(a.kind) < kindOrder(b.kind);
        return collator.compare(QString::fromStdString(a.displayName), QString::fromStdString(b.displayName)) < 0;
    });
    return rows;
}

// Without merging, `rows` replaces everything and `volumes` is not used. When merging, current
// rows A and B, new rows B and C and the listing C, A give C, A, then the new B.
std::vector<WholeMachineVolumeResult> appliedRows(const std::vector<WholeMachineVolumeResult>& current,
                                                  const std::vector<WholeMachineVolumeResult>& rows, bool merging,
                                                  const std::vector<WholeMachineVolume>& volumes)
{
    if (!merging)
        return rows;
    std::map<std::string, WholeMachineVolumeResult> byRoot;
    for (const WholeMachineVolumeResult& row : current)
        byRoot[row.rootPath] = row;
    for (const WholeMachineVolumeResult& row : rows)
        byRoot[row.rootPath] = row;
    std::vector<WholeMachineVolumeResult> merged;
    for (const WholeMachineVolume& volume : volumes)
        if (const auto row = byRoot.find(volume.rootPath); row != byRoot.end()) {
            merged.push_back(row->second);
            byRoot.erase(row);
        }
    for (auto& [root, row] : byRoot)  // a std::map: plain path order
        merged.push_back(row);
    return merged;
}

std::vector<WholeMachineDiscoveryRoot> discoveryRoots(const std::vector<WholeMachineVolumeResult>& results)
{
    std::vector<WholeMachineDiscoveryRoot> roots;
    for (const WholeMachineVolumeResult& row : results) {
        WholeMachineDiscoveryRoot root{.rootPath = row.rootPath,
                                       .displayName = row.displayName,
                                       .isBootVolume = row.kind == WholeMachineVolumeKind::boot};
        // `savedRootResults` recovers the kind from these labels, so rewording Network or Time
        // Machine here would turn such drives of a saved scan into external ones.
        switch (row.kind) {
        case WholeMachineVolumeKind::boot: root.kindLabel = "Boot drive"; break;
        case WholeMachineVolumeKind::external: root.kindLabel = "External"; break;
        case WholeMachineVolumeKind::network: root.kindLabel = "Network"; break;
        case WholeMachineVolumeKind::timeMachine: root.kindLabel = "Time Machine"; break;
        }
        // A readable status leaves the reason unset. That matters beyond the text shown:
        // `savedRootResults` takes a root with a reason as one the saved scan left out.
        switch (row.status) {
        case Status::alreadyReadable:
        case Status::grantedNow: break;
        case Status::notGranted: root.notWalkableReason = "Ovelmere was not given permission to read this drive."; break;
        case Status::excludedTimeMachine:
            root.notWalkableReason = "This is a Time Machine backup drive. Backups are never scanned.";
            break;
        case Status::unavailable: root.notWalkableReason = "This drive was no longer connected."; break;
        case Status::unverifiedSource:
            root.notWalkableReason = "Ovelmere could not confirm that this is the same drive the scan began with.";
            break;
        case Status::skippedInSavedScan: root.notWalkableReason = "This drive was left out when the scan began."; break;
        }
        roots.push_back(std::move(root));
    }
    return roots;
}

// The status comes from a chain of tests in which the first match wins. Saved keys and granted
// roots are normalised here, but `mountedPaths` must already be without trailing slashes, or a
// mounted drive would be reported as unavailable.
std::vector<WholeMachineVolumeResult> savedRootResults(const ScanWorklistStore& store,
                                                       const std::set<std::string>& granted,
                                                       const std::optional<std::set<std::string>>& mountedPaths,
                                                       const std::set<std::string>& savedKeys,
                                                       const std::string& homeFolder,
                                                       const std::function<bool(const std::string&)>& canList)
{
    std::set<std::string> keys;
    for (const std::string& key : savedKeys)
        keys.insert(normalizedRoot(key));
    std::set<std::string> grantedRoots;
    for (const std::string& root : granted)
        grantedRoots.insert(normalizedRoot(root));
    std::vector<WholeMachineVolumeResult> rows;
    for (const WholeMachineDiscoveryRoot& root : store.header().roots) {
        const std::string path = normalizedRoot(root.rootPath);
        WholeMachineVolumeResult row{.rootPath = root.rootPath, .displayName = root.displayName};
        row.kind = root.kindLabel == "Time Machine" ? WholeMachineVolumeKind::timeMachine
                   : root.kindLabel == "Network"    ? WholeMachineVolumeKind::network
                   : root.isBootVolume              ? WholeMachineVolumeKind::boot
                                                    : WholeMachineVolumeKind::external;
        // Only a key for the drive itself counts here, unlike in `driveRows`, which also takes the
        // key of a folder above it.
        if (keys.count(path))
            row.ledgerRoot = path;
        // The boot drive is tested through the home folder: / can be listed by ordinary users on a
        // standard system, so listing it would say little about the user's own files.
        const std::string listed = row.kind == WholeMachineVolumeKind::boot ? homeFolder : path;
        // The mount test comes before the listing test because an unplugged drive can leave behind
        // an empty mount folder that still lists without error. A value from `confirmSameDrive`
        // means that the drive was not confirmed.
        if (row.kind == WholeMachineVolumeKind::timeMachine)
            row.status = Status::excludedTimeMachine;
        else if (root.notWalkableReason)
            row.status = Status::skippedInSavedScan;
        else if (mountedPaths && !mountedPaths->count(path))
            row.status = Status::unavailable;
        else if (store.confirmSameDrive(root.rootPath))
            row.status = Status::unverifiedSource;
        else if (!(canList ? canList(listed) : WholeMachineVolumeInventory::isListable(listed)))
            row.status = Status::notGranted;
        else {
            row.isListable = true;
            // Being listable is not enough: a drive that opens but has no key of its own, or whose
            // root is not in `granted`, ends up with `isListable` true and status `notGranted`.
            row.status = row.ledgerRoot && grantedRoots.count(path) ? Status::alreadyReadable : Status::notGranted;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::map<std::string, std::string> librarySearchBlockedReasons(const std::vector<WholeMachineRootDiscovery>& roots,
                                                              const std::set<std::string>& changedRoots)
{
    std::map<std::string, std::string> reasons;
    for (const WholeMachineRootDiscovery& root : roots) {
        // A root that was walked and stayed reachable gets no entry from this loop; only
        // `changedRoots` can still add one.
        if (root.walked && !root.becameUnreachableDuringWalk)
            continue;
        if (root.checkpointIncompleteReason)
            reasons[root.rootPath] = *root.checkpointIncompleteReason;
        else if (!root.walked)
            reasons[root.rootPath] =
                root.notWalkedReason.value_or("This drive was not looked through. The reason was not recorded.");
        else
            reasons[root.rootPath] = "The drive was disconnected, or stopped answering, while it was being read.";
    }
    // Runs last so that a change noticed during the catalog search replaces the walk's reason for
    // the same root.
    for (const std::string& root : changedRoots)
        reasons[root] = "The drive changed or became unavailable while it was being searched for catalogs.";
    return reasons;
}

std::string userHomeFolder()
{
    // The entry points into storage that a later lookup may overwrite; returning a string copies
    // the path at once.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return entry->pw_dir;
    const char* home = std::getenv("HOME");
    return home ? home : "/";
}

}  // namespace ovelmere::WholeMachineDriveRows
