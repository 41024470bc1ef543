/*
 * Describes the mounted drives and answers path questions about them. Raw drive facts go through
 * `describeVolume`, which picks the name and kind; `mountedVolumes` builds the whole list but
 * fills in network shares from the mount facts alone, and `describeVolumeAtRoot` collects the
 * facts for a single root itself. Roots are compared after `normalizedRoot`, so a trailing slash
 * makes no difference. The saved side reads the bookmarked folders and keeps a map from root to
 * drive UUID in the preferences.
 */
#include "app/wholemachine/drives/WholeMachineVolumeInventory.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include <QCollator>
#include <QString>

#include "app/folders/access/FolderAccessStores.h"
#include "app/wholemachine/walk/WholeMachineExclusionKeys.h"
#include "app/wholemachine/walk/WholeMachineTimeMachineEvidence.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// `folder` must have no trailing slash. The character after the prefix decides: /media covers
// /media/disk but not /mediaserver. The folder / is handled apart because in /media the character
// after it is m, not a slash.
bool isAtOrBelow(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return !path.empty() && path.front() == '/';
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// Gives an empty name for /, which is why `describeVolume` looks for the boot drive before calling
// this.
std::string lastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isUnderRemovableRoot(const std::string& root, const std::vector<std::string>& removableMountRoots)
{
    return std::any_of(removableMountRoots.begin(), removableMountRoots.end(), [&](const std::string& mountRoot) {
        const std::string folder = WholeMachineVolumeInventory::normalizedRoot(mountRoot);
        return root != folder && isAtOrBelow(root, folder);
    });
}

// Mounts inside the system folders (/boot/efi, /var/lib/..., /snap/...) are the system's own.
bool isSystemMount(const std::string& root)
{
    const auto& roots = wholeMachineSystemRoots();
    return std::any_of(roots.begin(), roots.end(), [&](const std::string& system) { return isAtOrBelow(root, system); });
}

}  // namespace

const char* volumeKindName(WholeMachineVolumeKind kind)
{
    switch (kind) {
    case WholeMachineVolumeKind::boot: return "boot";
    case WholeMachineVolumeKind::external: return "external";
    case WholeMachineVolumeKind::network: return "network";
    case WholeMachineVolumeKind::timeMachine: return "timeMachine";
    }
    return "external";
}

std::optional<WholeMachineVolumeKind> volumeKindNamed(const std::string& name)
{
    // Compares with `volumeKindName`, so the two directions cannot drift apart, but a new kind
    // must be added to this list or its name will not be found.
    for (const auto kind : {WholeMachineVolumeKind::boot, WholeMachineVolumeKind::external,
                            WholeMachineVolumeKind::network, WholeMachineVolumeKind::timeMachine})
        if (name == volumeKindName(kind))
            return kind;
    return std::nullopt;
}

namespace WholeMachineVolumeInventory {

// Works on the text alone: /media/disk// becomes /media/disk, / stays / and an empty path stays
// empty. Links, dots and doubled slashes inside the path are left as they are.
std::string normalizedRoot(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

WholeMachineVolume describeVolume(const platform::DriveFacts& drive, const std::vector<std::string>& removableMountRoots)
{
    WholeMachineVolume volume{.rootPath = normalizedRoot(drive.mount.mountPoint)};
    const bool isBoot = volume.rootPath == "/";
    volume.displayName = !drive.label.empty() ? drive.label : isBoot ? kStartupDiskName : lastComponent(volume.rootPath);
    if (!drive.uuid.empty())
        volume.volumeUUID = drive.uuid;
    volume.isRemovable = drive.isRemovable;
    // Whether the device is removable can be unknown; `isInternal` then keeps its default rather
    // than a guess.
    if (drive.isRemovable)
        volume.isInternal = !*drive.isRemovable;
    volume.totalCapacityBytes = drive.totalBytes;
    volume.availableCapacityBytes = drive.availableBytes;
    volume.isMountedOutsideVolumesFolder = !isBoot && !isUnderRemovableRoot(volume.rootPath, removableMountRoots);
    const WholeMachineTimeMachineEvidence backup = timeMachineEvidence(volume.rootPath);
    volume.timeMachineEvidence = backup.evidence;
    // A backup outranks the other kinds, even on a network mount or at /.
    if (backup.isBackup)
        volume.kind = WholeMachineVolumeKind::timeMachine;
    else
        volume.kind = isBoot ? WholeMachineVolumeKind::boot
                             : drive.isNetwork ? WholeMachineVolumeKind::network : WholeMachineVolumeKind::external;
    return volume;
}

std::vector<WholeMachineVolume> mountedVolumes(const std::vector<platform::DriveFacts>& drives,
                                               const std::vector<std::string>& removableMountRoots)
{
    std::vector<WholeMachineVolume> volumes;
    std::set<std::string> taken;
    for (const platform::DriveFacts& drive : drives) {
        const std::string root = normalizedRoot(drive.mount.mountPoint);
        if (root.empty() || taken.contains(root) || isSystemMount(root))
            continue;
        taken.insert(root);
        // A network share is listed without `describeVolume`, which would look for backup evidence
        // on it. Its kind is therefore network for now, even if it holds backups, and it carries
        // no label, UUID or capacity. A network mount at / is still described in full.
        if (!drive.isNetwork || root == "/") {
            volumes.push_back(describeVolume(drive, removableMountRoots));
            continue;
        }
        volumes.push_back({.rootPath = root,
                           .displayName = lastComponent(root),
                           .kind = WholeMachineVolumeKind::network,
                           .timeMachineEvidence = "not looked at until this drive is included",
                           .isMountedOutsideVolumesFolder = !isUnderRemovableRoot(root, removableMountRoots),
                           .wasDescribedWithoutAsking = true});
    }
    // Within a kind by name, as the user's language orders names, case aside.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(volumes.begin(), volumes.end(), [&collator](const WholeMachineVolume& a, const WholeMachineVolume& b) {
        if (a.kind != b.kind)
            return a.kind < b.kind;
        return collator.compare(QString::fromStdString(a.displayName), QString::fromStdString(b.displayName)) < 0;
    });
    return volumes;
}

WholeMachineVolume describeVolumeAtRoot(const std::string& root, const std::vector<platform::MountEntry>& mounts,
                                        const std::vector<std::string>& removableMountRoots)
{
    const std::string wanted = normalizedRoot(root);
    // Starts with the wanted path so that a root with nothing mounted there still yields a volume,
    // without label or UUID but with whatever capacity can be read.
    platform::DriveFacts drive{.mount = {.mountPoint = wanted}};
    // Of mounts stacked at one point the last is the one in effect.
    for (const platform::MountEntry& mount : mounts)
        if (normalizedRoot(mount.mountPoint) == wanted)
            drive.mount = mount;
    drive.isNetwork = platform::isNetworkFileSystem(drive.mount.fsType);
    if (!drive.isNetwork && !drive.mount.source.empty()) {
        drive.label = platform::fileSystemLabel(drive.mount);
        drive.uuid = platform::fileSystemUuid(drive.mount);
        drive.isRemovable = platform::isRemovableDevice(drive.mount);
    }
    const platform::DriveCapacity capacity = platform::driveCapacity(wanted);
    drive.totalBytes = capacity.totalBytes;
    drive.availableBytes = capacity.availableBytes;
    // Unlike the list from `mountedVolumes`, this runs the backup check on network shares too, so
    // a share listed as network can turn out to be timeMachine here.
    return describeVolume(drive, removableMountRoots);
}

WholeMachineVolume describeVolumeAtRoot(const std::string& root)
{
    return describeVolumeAtRoot(root, platform::currentMounts(), platform::removableMountRoots());
}

std::vector<WholeMachineVolume> mountedVolumes()
{
    return mountedVolumes(platform::mountedDrives(), platform::removableMountRoots());
}

std::vector<std::string> cloudFolderRoots()
{
    return {};
}

bool containsRoot(const std::string& root, const std::vector<std::string>& paths)
{
    const std::string wanted = normalizedRoot(root);
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& path) { return normalizedRoot(path) == wanted; });
}

// Returns the saved spellings, not the normalised ones: for /media/disk, a saved /media/ comes
// back with its slash.
std::vector<std::string> savedRoots(const std::string& root, const std::set<std::string>& saved)
{
    const std::string wanted = normalizedRoot(root);
    std::vector<std::string> covering;
    for (const std::string& path : saved)
        if (isAtOrBelow(wanted, normalizedRoot(path)))
            covering.push_back(path);
    std::sort(covering.begin(), covering.end());
    return covering;
}

std::set<std::string> bookmarkedRoots(platform::Preferences& preferences)
{
    std::set<std::string> roots;
    const auto stored = FolderAccessStores(preferences).storedBookmarks();
    if (!stored)
        return roots;
    // Only the paths are used; /media/disk and /media/disk/ become one root.
    for (const auto& [path, bookmark] : *stored)
        roots.insert(normalizedRoot(path));
    return roots;
}

void rememberVolumeIdentity(platform::Preferences& preferences, const std::string& uuid, const std::string& root)
{
    const std::string key = normalizedRoot(root);
    if (key.empty() || uuid.empty())
        return;
    // One lock for all callers in the process, since the whole map is read, changed and written
    // back: two drives remembered at once could otherwise each write a map that lacks the other.
    static std::mutex lock;
    std::lock_guard guard(lock);
    nlohmann::json map = nlohmann::json::object();
    if (const auto stored = preferences.value(kVolumeIdentityKey); stored && stored->is_object()) {
        // A single value that is not a string sets the whole stored map aside; the write below
        // then starts a fresh one holding just this drive.
        const bool allStrings =
            std::all_of(stored->begin(), stored->end(), [](const nlohmann::json& value) { return value.is_string(); });
        if (allStrings)
            map = *stored;
    }
    // An unchanged entry skips both the write and the sync, so repeating the call for a known
    // drive leaves the preferences alone.
    if (map.contains(key) && map[key] == uuid)
        return;
    map[key] = uuid;
    preferences.set(kVolumeIdentityKey, map);
    preferences.synchronize();
}

// Opening is the whole test: an empty folder passes, while a missing path, a plain file or a
// folder closed to this user all answer false.
bool isListable(const std::string& path)
{
    DIR* directory = ::opendir(path.c_str());
    if (!directory)
        return false;
    ::closedir(directory);
    return true;
}

}  // namespace WholeMachineVolumeInventory

}  // namespace ovelmere
