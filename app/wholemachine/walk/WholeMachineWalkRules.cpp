/*
 * Decides what the walk does with a folder, a library or a media file it meets, and keeps the
 * drive's counts. The context is gathered once by current() and then just read by exclusionKey,
 * which answers the first rule that matches. The two note functions recognise libraries by
 * extension and hand their sightings to recordLibrarySighting, which applies the bound.
 * classifyMediaFile puts a media file into one bucket and updates the matching counters. The
 * record passed in by the caller is the state these functions change.
 */
#include "app/wholemachine/walk/WholeMachineWalkRules.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "app/scan/reading/FolderListing.h"
#include "app/wholemachine/walk/WholeMachineExclusionKeys.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

namespace {

// The character after the prefix must be "/", so "/home/ab" does not count as below "/home/a",
// while "/home/a/b" does.
bool isAtOrBelow(const std::string& path, const std::string& folder)
{
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

std::string lastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Strips trailing slashes but leaves a lone "/" standing: "/mnt/usb//" becomes "/mnt/usb". Paths
// must pass through here before they are compared as text.
std::string normalized(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

WholeMachineWalkContext WholeMachineWalkContext::current()
{
    WholeMachineWalkContext context;
    // The user database comes first; HOME and USER fill in just what it left empty.
    if (const passwd* entry = ::getpwuid(::getuid())) {
        if (entry->pw_dir)
            context.home = entry->pw_dir;
        if (entry->pw_name)
            context.userName = entry->pw_name;
    }
    if (context.home.empty())
        if (const char* home = std::getenv("HOME"))
            context.home = home;
    if (context.userName.empty())
        if (const char* user = std::getenv("USER"))
            context.userName = user;
    context.home = normalized(context.home);
    context.removableMountRoots = platform::removableMountRoots();
    // Stored in the same normalised form that exclusionKey looks up, since the set finds exact
    // text only.
    for (const platform::MountEntry& mount : platform::currentMounts())
        context.mountPoints.insert(normalized(mount.mountPoint));
    context.worklistFolder = scanWorklistsRootPath();
    return context;
}

namespace WholeMachineWalkRules {

// The order of the tests matters: the first match names the reason, so a folder that fits two
// rules is counted under the earlier one.
std::optional<std::string> exclusionKey(const std::string& folder, bool isBootWalk,
                                        const WholeMachineWalkContext& context)
{
    const std::string path = normalized(folder);
    // The test for empty is needed: an empty folder would match any absolute path in isAtOrBelow,
    // because the character at index 0 is "/", and the whole drive would be excluded.
    if (!context.worklistFolder.empty() && isAtOrBelow(normalizedAbsolutePath(path), context.worklistFolder))
        return exclusion::kWorklists;
    for (const std::string& root : wholeMachineSystemRoots())
        if (isAtOrBelow(path, root))
            return root;
    // Limited to the boot walk, because a removable drive's own walk runs below these very roots
    // and would otherwise exclude its own folders.
    if (isBootWalk)
        for (const std::string& root : context.removableMountRoots)
            if (isAtOrBelow(path, normalized(root)))
                return exclusion::kMountRootsFromBoot;
    // An exact match, not "at or below": a drive mounted at /media/usb would otherwise lose each
    // folder beneath its own root.
    if (context.mountPoints.contains(path))
        return exclusion::kOtherMountPoint;
    const std::vector<std::string> parts = pathComponents(path);
    if (!parts.empty() && componentIsSkippedFolder(parts, parts.size() - 1))
        return exclusion::kRecycleBin;
    const std::string name = lastComponent(path);
    if (name == "Backups.backupdb")
        return exclusion::kBackupsTree;
    if (name.starts_with("com.apple.TimeMachine") || name.starts_with(".com.apple.TimeMachine") || name == ".snapshots")
        return exclusion::kSnapshot;
    if (isOtherUsersHome(path, context.userName))
        return exclusion::kOtherHome;
    return std::nullopt;
}

// Matches the home folder itself, not what lies in it. For the user "u", "/home/v" gives true,
// while "/home/u" and "/home/v/Pictures" give false. With an empty user name, each folder directly
// below /home counts as another's.
bool isOtherUsersHome(const std::string& path, const std::string& userName)
{
    if (!path.starts_with("/home/"))
        return false;
    const std::string name = path.substr(6);
    return !name.empty() && name.find('/') == std::string::npos && name != userName;
}

bool isHiddenName(const std::string& name)
{
    return !name.empty() && name.front() == '.';
}

bool hasPackageExtension(const std::string& lowerExtension)
{
    // The helper takes a whole file name, so a stem is put before the bare extension: "app" is
    // asked as "x.app".
    return !lowerExtension.empty() && nameHasPackageExtension("x." + lowerExtension);
}

int64_t depthBelowRoot(const std::string& path, const std::string& root)
{
    if (!path.starts_with(root))
        return 0;
    // For the root "/d", "/d/backups/Cat.lrcat" leaves "/backups/Cat.lrcat", two components, so
    // the depth is 2.
    return static_cast<int64_t>(pathComponents(path.substr(root.size())).size());
}

void notePhotosLibrary(const std::string& path, const std::string& lowerExtension, const std::string& root,
                       bool reachableOnlyViaSymlink, bool isLibrarySearch, WholeMachineRootDiscovery& record)
{
    WholeMachineLibrarySighting sighting{.path = path,
                                         .depthBelowRoot = depthBelowRoot(path, root),
                                         .reachableOnlyViaSymlink = reachableOnlyViaSymlink};
    if (lowerExtension == "photoslibrary") {
        sighting.kind = ".photoslibrary";
        // Photos libraries are noted in both modes; the older formats below are left out of a
        // library search.
        sighting.classification = "Apple Photos library";
    } else if ((lowerExtension == "aplibrary" || lowerExtension == "migratedaplibrary") && !isLibrarySearch) {
        sighting.kind = "." + lowerExtension;
        sighting.classification = "detected but UNSUPPORTED (iPhoto/Aperture)";
    } else {
        return;
    }
    recordLibrarySighting(std::move(sighting), isLibrarySearch, record);
}

void noteLightroomCatalog(const std::string& path, const std::string& lowerExtension, const std::string& root,
                          bool isLibrarySearch, WholeMachineRootDiscovery& record)
{
    if (lowerExtension != "lrcat")
        return;
    std::vector<std::string> folders = pathComponents(path);
    // Drops the catalog's own file name, so that just its folders are compared with "Backups". The
    // comparison is case-sensitive and takes in the full path, folders above the drive root
    // included.
    if (!folders.empty())
        folders.pop_back();
    bool inBackups = false;
    for (const std::string& folder : folders)
        inBackups = inBackups || folder == "Backups";
    recordLibrarySighting({.path = path,
                           .kind = ".lrcat",
                           .classification = inBackups ? "Lightroom BACKUPS copy, never imported automatically"
                                                       : "Lightroom catalog",
                           .depthBelowRoot = depthBelowRoot(path, root)},
                          isLibrarySearch, record);
}

void recordLibrarySighting(WholeMachineLibrarySighting sighting, bool isLibrarySearch,
                           WholeMachineRootDiscovery& record)
{
    // A library search keeps each sighting without a bound; an ordinary walk stops at the bound
    // and counts what it drops.
    if (isLibrarySearch) {
        // Must be set before the move on the next line empties the sighting.
        sighting.isDatalessSkip = sighting.isDataless();
        record.libraries.push_back(std::move(sighting));
        return;
    }
    if (record.libraries.size() >= WholeMachineRootDiscovery::kLibrarySightingBound) {
        saturatingIncrement(record.librarySightingsDropped);
        return;
    }
    record.libraries.push_back(std::move(sighting));
}

std::pair<WholeMachinePlaceholderClass, int64_t> classifyMediaFile(const std::string& path,
                                                                   std::optional<int64_t> size,
                                                                   std::optional<int64_t> allocatedSize,
                                                                   WholeMachineCloudVerdict verdict,
                                                                   WholeMachineRootDiscovery& record)
{
    // An absent or negative size counts as 0, so the byte totals never shrink.
    const int64_t logical = size && *size >= 0 ? *size : 0;
    // Comes first because a sparse file has a size and no blocks: 2,000,000,000 bytes with 0
    // allocated would otherwise reach the placeholder case at the end.
    if (verdict.sparseOnLocalDisk) {
        saturatingIncrement(record.localCount);
        record.localBytes = saturatingAdd(record.localBytes, logical);
        return {WholeMachinePlaceholderClass::local, logical};
    }
    // The classifier's own opinion is counted beside the bucket and does not choose it. The
    // "InBucket" counters below record where the two differ.
    const bool onlineOnly =
        verdict.fileClass == CloudFileClass::placeholder || verdict.fileClass == CloudFileClass::unknownAllocation;
    if (onlineOnly)
        saturatingIncrement(record.probeSaysOnlineOnlyCount);
    // Shared by two routes: the dataless flag, and a size with nothing allocated. Count and bytes
    // go on growing after the list of sightings is full; the truncated mark then tells that the
    // list is shorter than the count.
    const auto placeholder = [&] {
        saturatingIncrement(record.placeholderCount);
        record.placeholderBytes = saturatingAdd(record.placeholderBytes, logical);
        if (record.placeholderSightings.size() >= WholeMachineRootDiscovery::kPlaceholderSightingBound)
            record.placeholderSightingsTruncated = true;
        else
            record.placeholderSightings.push_back({.path = path, .logicalSizeBytes = logical});
        if (!verdict.fromDatalessFlag)
            saturatingIncrement(record.allocationOnlyPlaceholderCount);
        else if (logical == 0)
            saturatingIncrement(record.zeroBytePlaceholderCount);
        return std::pair{WholeMachinePlaceholderClass::placeholder, logical};
    };
    // The flag outranks the block count, so a flagged file is a placeholder even when its
    // allocation is unknown or above 0.
    if (verdict.fromDatalessFlag) {
        saturatingIncrement(record.datalessFlagCount);
        return placeholder();
    }
    if (!allocatedSize) {
        saturatingIncrement(record.unknownAllocationCount);
        record.unknownAllocationBytes = saturatingAdd(record.unknownAllocationBytes, logical);
        if (onlineOnly)
            saturatingIncrement(record.probeSaysOnlineOnlyInUnknownBucket);
        return {WholeMachinePlaceholderClass::unknownAllocation, logical};
    }
    if (*allocatedSize > 0) {
        saturatingIncrement(record.localCount);
        record.localBytes = saturatingAdd(record.localBytes, logical);
        if (onlineOnly)
            saturatingIncrement(record.probeSaysOnlineOnlyInLocalBucket);
        return {WholeMachinePlaceholderClass::local, logical};
    }
    // Nothing is allocated from here on. A size of 5000 makes a placeholder; a size of 0, or an
    // unknown one, falls through to the damaged bucket.
    if (logical > 0)
        return placeholder();
    saturatingIncrement(record.damagedOrNeverUploadedCount);
    if (onlineOnly)
        saturatingIncrement(record.probeSaysOnlineOnlyInDamagedBucket);
    return {WholeMachinePlaceholderClass::damagedOrNeverUploaded, logical};
}

}  // namespace WholeMachineWalkRules

}  // namespace ovelmere
