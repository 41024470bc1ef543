/*
 * Checks the rules that decide which folders a whole-machine walk skips and how it records
 * libraries and media files. The exclusion cases are a table run against one fixed context, so
 * each answer depends on the folder, the boot flag and that context. The other two tests pass a
 * discovery record through a series of calls, and the rules add entries, counts and bytes to it.
 * Their expectations are running totals, so adding, removing or reordering a call changes the
 * numbers checked after it.
 */
#include "app/wholemachine/walk/WholeMachineWalkRules.h"

#include <gtest/gtest.h>

#include "app/wholemachine/walk/WholeMachineExclusionKeys.h"

using namespace ovelmere;

namespace {

// The table leans on these values: "/media/u/Card" is both a mount point and below a removable
// root, while "/mnt/backup/photos" is only below a root. The worklist folder lies inside the home,
// so it needs a key of its own.
WholeMachineWalkContext context()
{
    return {.home = "/home/u",
            .userName = "u",
            .removableMountRoots = {"/media/u", "/run/media/u", "/media", "/mnt"},
            .mountPoints = {"/", "/data", "/media/u/Card"},
            .worklistFolder = "/home/u/.local/share/Ovelmere/ScanWorklists"};
}

}  // namespace

TEST(WholeMachineWalkRules, ExclusionKeysOfFolders)
{
    struct Case {
        const char* folder;
        bool boot;
        // No value means the walk may enter the folder.
        std::optional<std::string> key;
    };
    // Several rows pin down precedence and matching. "/usrlocal" has no key because a system
    // folder matches by whole path component, not by leading text. "/run/media/u/Card" answers
    // "/run" although a removable root fits too. "/media/u/Card" gets the mount-root key from the
    // boot volume and the mount-point key otherwise, while its DCIM subfolder has none. The row
    // with ".." must be resolved before it can match the worklist folder.
    const Case cases[] = {
        {"/proc/1", true, "/proc"},
        {"/proc", false, "/proc"},
        {"/usrlocal", true, std::nullopt},
        {"/usr/local/share", true, "/usr"},
        {"/run/media/u/Card", true, "/run"},
        {"/media/u/Card", true, exclusion::kMountRootsFromBoot},
        {"/mnt/backup/photos", true, exclusion::kMountRootsFromBoot},
        {"/media/u/Card", false, exclusion::kOtherMountPoint},
        {"/media/u/Card/DCIM", false, std::nullopt},
        {"/data", true, exclusion::kOtherMountPoint},
        {"/home/anna", true, exclusion::kOtherHome},
        {"/home/anna/Pictures", true, std::nullopt},
        {"/home/u", true, std::nullopt},
        {"/home/u/.local/share/Ovelmere/ScanWorklists/x", true, exclusion::kWorklists},
        {"/home/u/Photos/../.local/share/Ovelmere/ScanWorklists", true, exclusion::kWorklists},
        {"/home/u/.local/share/Trash", true, std::nullopt},
        {"/home/u/.Trash-1000", true, exclusion::kRecycleBin},
        {"/home/u/$RECYCLE.BIN", true, exclusion::kRecycleBin},
        {"/home/u/Work/Backups.backupdb", false, exclusion::kBackupsTree},
        {"/home/u/.snapshots", false, exclusion::kSnapshot},
        {"/home/u/com.apple.TimeMachine.localsnapshots", false, exclusion::kSnapshot},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the loop shares one expectation line.
        SCOPED_TRACE(std::string(c.folder) + (c.boot ? " (boot)" : ""));
        EXPECT_EQ(WholeMachineWalkRules::exclusionKey(c.folder, c.boot, context()), c.key);
    }
}

TEST(WholeMachineWalkRules, LibrariesAndCatalogs)
{
    WholeMachineRootDiscovery record;
    using WholeMachineWalkRules::noteLightroomCatalog;
    using WholeMachineWalkRules::notePhotosLibrary;
    // The fourth argument comes back as reachableOnlyViaSymlink; the fifth marks a library search.
    // The depth counts path components below the root, so DCIM/Trip.photoslibrary gives 2.
    notePhotosLibrary("/media/u/Card/DCIM/Trip.photoslibrary", "photoslibrary", "/media/u/Card", true, false, record);
    notePhotosLibrary("/media/u/Card/Old.aplibrary", "aplibrary", "/media/u/Card", false, true, record);
    // The same path as the call above, but outside a library search, so this one is recorded as
    // unsupported.
    notePhotosLibrary("/media/u/Card/Old.aplibrary", "aplibrary", "/media/u/Card", false, false, record);
    noteLightroomCatalog("/media/u/Card/Backups/Cat.lrcat", "lrcat", "/media/u/Card", false, record);
    noteLightroomCatalog("/media/u/Card/backups/Cat.lrcat", "lrcat", "/media/u/Card", false, record);
    noteLightroomCatalog("/media/u/Card/Backups.lrcat", "lrcat", "/media/u/Card", false, record);
    // Six calls leave five entries, because the library search drops the .aplibrary. This is an
    // ASSERT because the lines below index the vector.
    ASSERT_EQ(record.libraries.size(), 5u);
    EXPECT_EQ(record.libraries[0].depthBelowRoot, 2);
    EXPECT_TRUE(record.libraries[0].reachableOnlyViaSymlink);
    EXPECT_EQ(record.libraries[1].classification, "detected but UNSUPPORTED (iPhoto/Aperture)")
        << "a library search records no iPhoto or Aperture library";
    EXPECT_EQ(record.libraries[2].classification, "Lightroom BACKUPS copy, never imported automatically");
    EXPECT_EQ(record.libraries[3].classification, "Lightroom catalog");
    EXPECT_EQ(record.libraries[4].classification, "Lightroom catalog") << "only folders named Backups count";

    // An ordinary walk keeps 400 sightings per record; the 401st is counted as dropped instead of
    // stored.
    WholeMachineRootDiscovery full;
    for (int i = 0; i < 401; ++i)
        notePhotosLibrary("/x/" + std::to_string(i) + ".photoslibrary", "photoslibrary", "/x", false, false, full);
    EXPECT_EQ(full.libraries.size(), 400u);
    EXPECT_EQ(full.librarySightingsDropped, 1);
    // The same 401 libraries in a library search are all kept, so the bound does not apply there.
    WholeMachineRootDiscovery search;
    for (int i = 0; i < 401; ++i)
        notePhotosLibrary("/x/" + std::to_string(i) + ".photoslibrary", "photoslibrary", "/x", false, true, search);
    EXPECT_EQ(search.libraries.size(), 401u);
}

TEST(WholeMachineWalkRules, CloudBucketsOfMediaFiles)
{
    using WholeMachineWalkRules::classifyMediaFile;
    WholeMachineRootDiscovery record;
    const WholeMachineCloudVerdict local{};
    EXPECT_EQ(classifyMediaFile("/a", 10, 4096, local, record).first, WholeMachinePlaceholderClass::local);
    EXPECT_EQ(classifyMediaFile("/b", 0, 0, {.fileClass = CloudFileClass::damagedOrNeverUploaded}, record).first,
              WholeMachinePlaceholderClass::damagedOrNeverUploaded);
    // Without an allocated size the file cannot be judged by its blocks, so its 7 bytes go to a
    // bucket of their own.
    EXPECT_EQ(classifyMediaFile("/c", 7, std::nullopt, local, record),
              std::pair(WholeMachinePlaceholderClass::unknownAllocation, int64_t(7)));
    EXPECT_EQ(classifyMediaFile("/d", 9, 0, {.fileClass = CloudFileClass::placeholder}, record).first,
              WholeMachinePlaceholderClass::placeholder);
    EXPECT_EQ(classifyMediaFile("/e", -3, 8, local, record).second, 0) << "a negative size counts as 0";
    EXPECT_EQ(record.localCount, 2);
    // /a adds 10 and /e adds 0, so the negative size does not reduce the total.
    EXPECT_EQ(record.localBytes, 10);
    EXPECT_EQ(record.damagedOrNeverUploadedCount, 1);
    EXPECT_EQ(record.unknownAllocationBytes, 7);
    EXPECT_EQ(record.placeholderCount, 1);
    // /d raises this counter and the probe counter together: it has 9 bytes with none allocated,
    // and the probe calls it a placeholder.
    EXPECT_EQ(record.allocationOnlyPlaceholderCount, 1);
    EXPECT_EQ(record.probeSaysOnlineOnlyCount, 1);
    EXPECT_EQ(record.placeholderSightings, (std::vector<WholeMachinePlaceholderSighting>{{"/d", 9}}));

    // A sparse file on a local disk is local whatever its sizes say.
    EXPECT_EQ(classifyMediaFile("/s", 6, 0, {.fileClass = CloudFileClass::placeholder, .sparseOnLocalDisk = true}, record),
              std::pair(WholeMachinePlaceholderClass::local, int64_t(6)));
    EXPECT_EQ(record.placeholderCount, 1);
    EXPECT_EQ(record.localCount, 3);
    // Fills the list to its bound so that the next placeholder cannot be stored. /f must still be
    // counted: its verdict is the default one, but 5 bytes with none allocated make it a
    // placeholder, and the bytes become 9 + 5 = 14.
    record.placeholderSightings.resize(WholeMachineRootDiscovery::kPlaceholderSightingBound);
    classifyMediaFile("/f", 5, 0, local, record);
    EXPECT_TRUE(record.placeholderSightingsTruncated);
    EXPECT_EQ(record.placeholderCount, 2);
    EXPECT_EQ(record.placeholderBytes, 14);
}
