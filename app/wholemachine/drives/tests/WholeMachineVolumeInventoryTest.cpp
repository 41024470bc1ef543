/*
 * Tests how mount facts become the sorted list of drives, along with the helpers for Time Machine
 * markers, root paths and stored drive identities. The mount facts are made up, but they point at
 * real temporary folders wherever a marker or a size has to be read. Listing describes a share
 * from its mount facts alone, while describeVolumeAtRoot asks it, and the tests hold the two
 * apart. Identities go through a Preferences object kept in a temporary file, with an observer
 * counting the writes.
 */
#include "app/wholemachine/drives/WholeMachineVolumeInventory.h"

#include <filesystem>

#include <QLocale>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include "app/wholemachine/walk/WholeMachineTimeMachineEvidence.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;
using Kind = WholeMachineVolumeKind;

namespace {

// The network flag sets the file system type and isNetwork together, so the two never contradict
// each other. Without a label, the listing names a drive after the last part of its mount point,
// as "Beta" and "Zed" show.
platform::DriveFacts drive(const std::string& mountPoint, const std::string& label = {}, bool network = false)
{
    return {.mount = {.mountPoint = mountPoint, .source = "/dev/x", .fsType = network ? "cifs" : "ext4"},
            .label = label,
            .isNetwork = network};
}

}  // namespace

TEST(WholeMachineVolumeInventory, ListsDrivesByKindThenName)
{
    // Names are ordered as the user's language orders them.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // The default locale belongs to the whole process. The guard puts it back even when the ASSERT
    // below leaves the test early, so later tests are not sorted by French rules.
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    ovelmere::testing::TempDir folder;
    const fs::path media = folder / "media";
    fs::create_directories(media / "Beta");
    // In lower case on purpose: compared byte by byte, "alpha" would come after "Zed".
    fs::create_directories(media / "alpha");
    fs::create_directories(media / "\u00c9t\u00e9");
    fs::create_directories(media / "Zed");
    fs::create_directories(folder / "tm" / "Backups.backupdb");
    // Nine mounts, given out of order, become seven drives: the second mount at "Beta" and
    // "/boot/efi" drop out. The first "Beta" ends in a slash, so the repeat is noticed only once
    // both roots are normalised.
    const std::vector<platform::DriveFacts> drives{
        drive((media / "Beta").string() + "/"),
        drive((folder / "tm").string()),
        drive("/mnt/share", "", true),
        drive("/"),
        drive((media / "alpha").string(), "alpha"),
        drive((media / "Zed").string()),
        drive((media / "\u00c9t\u00e9").string()),
        drive((media / "Beta").string(), "second mount at the same root"),
        drive("/boot/efi"),
    };
    const auto volumes = WholeMachineVolumeInventory::mountedVolumes(drives, {media.string()});
    ASSERT_EQ(volumes.size(), 7u);
    EXPECT_EQ(volumes[0].displayName, "Startup Disk");
    EXPECT_EQ(volumes[0].kind, Kind::boot);
    EXPECT_FALSE(volumes[0].isMountedOutsideVolumesFolder);
    EXPECT_EQ(volumes[1].displayName, "alpha");
    EXPECT_EQ(volumes[2].displayName, "Beta");
    EXPECT_EQ(volumes[2].rootPath, (media / "Beta").string()) << "the root is normalised, the first mount wins";
    EXPECT_FALSE(volumes[2].isMountedOutsideVolumesFolder);
    EXPECT_EQ(volumes[3].displayName, "\u00c9t\u00e9") << "an accented name sorts with its letter, not after every other";
    EXPECT_EQ(volumes[4].displayName, "Zed");
    // The share comes after all external drives whatever its name, since the kind is compared
    // first.
    EXPECT_EQ(volumes[5].kind, Kind::network);
    EXPECT_TRUE(volumes[5].wasDescribedWithoutAsking);
    EXPECT_EQ(volumes[5].timeMachineEvidence, "not looked at until this drive is included");
    EXPECT_TRUE(volumes[5].isMountedOutsideVolumesFolder);
    EXPECT_EQ(volumes[6].kind, Kind::timeMachine);
    EXPECT_EQ(volumes[6].timeMachineEvidence, "Backups.backupdb exists at the volume root");
}

TEST(WholeMachineVolumeInventory, AShareDescribedAgainIsAskedForItsSizesAndMarkers)
{
    ovelmere::testing::TempDir folder;
    const fs::path share = folder / "share";
    const fs::path backup = folder / "backup";
    fs::create_directories(share);
    fs::create_directories(backup / "Backups.backupdb");
    // Network types on local folders: the share is treated as remote, yet answers at once when it
    // is asked.
    const std::vector<platform::MountEntry> mounts{
        {.mountPoint = share.string(), .source = "//server/photos", .fsType = "cifs"},
        {.mountPoint = backup.string(), .source = "server:/tm", .fsType = "nfs"},
    };
    const WholeMachineVolume asked = WholeMachineVolumeInventory::describeVolumeAtRoot(share.string() + "/", mounts, {});
    EXPECT_EQ(asked.rootPath, share.string());
    EXPECT_EQ(asked.kind, Kind::network);
    EXPECT_FALSE(asked.wasDescribedWithoutAsking);
    EXPECT_NE(asked.timeMachineEvidence, "not looked at until this drive is included");
    EXPECT_TRUE(asked.totalCapacityBytes && asked.availableCapacityBytes) << "the share's sizes are read now";
    EXPECT_FALSE(asked.volumeUUID || asked.isRemovable) << "a share has no device of its own";
    // The markers outrank the network type: an nfs mount that holds backups is listed as Time
    // Machine.
    EXPECT_EQ(WholeMachineVolumeInventory::describeVolumeAtRoot(backup.string(), mounts, {}).kind, Kind::timeMachine)
        << "a share that holds backups is found out once it is asked";
    // This folder contains both mount points but is not one itself, and lying above a mount does
    // not count as a match.
    EXPECT_EQ(WholeMachineVolumeInventory::describeVolumeAtRoot(folder.path().string(), mounts, {}).kind, Kind::external)
        << "a root the mount table does not hold";
}

TEST(WholeMachineVolumeInventory, TimeMachineMarkers)
{
    ovelmere::testing::TempDir folder;
    const fs::path observed = folder / "observed";
    fs::create_directories(observed / ".com.apple.timemachine.supported");
    // Neither a disk image bundle nor the lower-case "supported" marker is enough to call a drive
    // a backup; they are merely mentioned in the evidence.
    fs::create_directories(observed / "disk.sparsebundle");
    const auto notBackup = timeMachineEvidence(observed.string());
    EXPECT_FALSE(notBackup.isBackup);
    EXPECT_TRUE(notBackup.evidence.starts_with(
        "no Backups.backupdb and no decisive TimeMachine marker at the volume root  [observed but NOT decisive: "));

    const fs::path decisive = folder / "decisive";
    // Six markers are more than the evidence quotes: three commas part four names, and the other
    // two go unnamed.
    for (int i = 0; i < 6; ++i)
        fs::create_directories(decisive / (".com.apple.TimeMachine." + std::to_string(i)));
    const auto backup = timeMachineEvidence(decisive.string());
    EXPECT_TRUE(backup.isBackup);
    EXPECT_EQ(std::count(backup.evidence.begin(), backup.evidence.end(), ','), 3) << "four names quoted";

    // A root that cannot be listed has a text of its own, so "unknown" can be told from "looked at
    // and found nothing".
    EXPECT_EQ(timeMachineEvidence((folder / "missing").string()).evidence,
              "volume root not listable — Time Machine status UNKNOWN, treated as not-TM");
}

TEST(WholeMachineVolumeInventory, RootsAndIdentities)
{
    using namespace WholeMachineVolumeInventory;
    EXPECT_EQ(normalizedRoot("/media/u/Card///"), "/media/u/Card");
    EXPECT_EQ(normalizedRoot("///"), "/");
    EXPECT_TRUE(containsRoot("/media/u/Card/", {"/x", "/media/u/Card"}));
    // "/media/u/Cards" shares the leading text but is a different folder, and "DCIM" lies below
    // the root, not above it. Only "/" and "/media/u" hold the card.
    EXPECT_EQ(savedRoots("/media/u/Card", {"/", "/media/u/Cards", "/media/u", "/media/u/Card/DCIM"}),
              (std::vector<std::string>{"/", "/media/u"}));

    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    int writes = 0;
    // Counts changes to the identity key and ignores any other key; the comparison adds 1 or 0.
    preferences.addObserver([&](const std::string& key) { writes += key == kVolumeIdentityKey; });
    rememberVolumeIdentity(preferences, "U-1", "/media/u/Card/");
    // The same drive and UUID once the trailing slash is gone, so nothing has changed and nothing
    // is written.
    rememberVolumeIdentity(preferences, "U-1", "/media/u/Card");
    rememberVolumeIdentity(preferences, "", "/media/u/Other");
    EXPECT_EQ(writes, 1);
    // The doubled braces make a JSON object with one pair, the normalised root and its UUID.
    EXPECT_EQ(preferences.value(kVolumeIdentityKey), (nlohmann::json{{"/media/u/Card", "U-1"}}));
}

