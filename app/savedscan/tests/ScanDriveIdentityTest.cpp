/*
 * Checks how a saved scan makes sure that it still reads the drive, folder and files it began
 * with. An identity is recorded when the store is created, and confirmSameDrive() later compares
 * it with a fresh one; saved paths and files are then checked part by part below that root. The
 * confirming calls return a failure, so an empty result means that the check passed. Volume UUIDs,
 * mounts and shares are supplied by the tests, while inodes, links and folders are real ones in a
 * temporary directory.
 */
#include "app/savedscan/ScanDriveIdentity.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "app/savedscan/ScanWorklistStore.h"
#include "platform/testing/TempDir.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using Store = ScanWorklistStore;

namespace {

// Stands in for the volume lookup and ignores the path, so the first field of an identity is known
// in advance and does not depend on the machine that runs the tests.
std::string fixedUuid(const std::string&)
{
    return "0A1B-2C3D";
}

// A store whose one root was identified when it was created, through the live identity with
// a fixed volume UUID.
Store storeForRoot(const std::string& root)
{
    // createJob hands the job straight back, so no catalogue database is needed. The space
    // reported is exactly the reserve constant.
    ScanWorklistCore core{
        .createJob = [](coreapi::ScanWorklistBinding, coreapi::ScanWorklistJob job) {
            return coreapi::ScanWorklistOutcome{.value = coreapi::ScanWorklistOutcome::Job{.job = job}};
        },
        .availableBytes = [] { return std::optional<uint64_t>(Store::kCatalogueReserveBytes); },
        .driveIdentity = [](const std::string& path) { return ScanDriveIdentity::driveIdentity(path, &fixedUuid); },
    };
    return std::move(*Store::create(core, "inc", "file", {{.rootPath = root}}, "JOB", {}, {}, {}).value);
}

}  // namespace

TEST(ScanDriveIdentity, VolumeFormNamesTheRootFolderItself)
{
    ovelmere::testing::TempDir folder;
    const fs::path root = folder / "Card";
    fs::create_directory(root);
    const auto identity = ScanDriveIdentity::driveIdentity(root.string(), &fixedUuid);
    ASSERT_TRUE(identity);
    struct stat facts {};
    ASSERT_EQ(::lstat(root.c_str(), &facts), 0);
    // rfind with position 0 is a test for a prefix. Just the UUID and the inode are compared,
    // because the fields after them hold the birth time, which depends on the file system under
    // the temporary folder.
    EXPECT_EQ(identity->rfind("0A1B-2C3D|" + std::to_string(facts.st_ino) + "|", 0), 0u) << *identity;
    EXPECT_EQ(ScanDriveIdentity::driveIdentity(root.string(), &fixedUuid), identity) << "stable while unchanged";

    fs::create_directory_symlink(root, folder / "Link");
    EXPECT_FALSE(ScanDriveIdentity::driveIdentity((folder / "Link").string(), &fixedUuid)) << "a link is not followed";
    EXPECT_FALSE(ScanDriveIdentity::driveIdentity((folder / "Missing").string(), &fixedUuid));
}

TEST(ScanDriveIdentity, BirthTimeIsZeroWhereTheFileSystemKeepsNone)
{
    // The mask says which fields of the statx result were really read. Both cases carry the same
    // numbers in stx_btime, so a birth time taken without looking at the mask would show up in the
    // second case as 1700000000|5 instead of 0|0.
    struct Case { const char* what; unsigned mask; const char* identity; };
    const Case cases[] = {
        {"with a birth time", STATX_TYPE | STATX_INO | STATX_BTIME, "0A1B-2C3D|42|1700000000|5"},
        {"without one (FAT, older kernels)", STATX_TYPE | STATX_INO, "0A1B-2C3D|42|0|0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct statx facts {};
        facts.stx_mask = c.mask;
        facts.stx_ino = 42;
        facts.stx_btime.tv_sec = 1700000000;  // left over where the mask says nothing was read
        facts.stx_btime.tv_nsec = 5;
        EXPECT_EQ(ScanDriveIdentity::volumeIdentity("0A1B-2C3D", facts), c.identity);
    }
}

TEST(ScanDriveIdentity, RecreatedRootIsNotTheSameDrive)
{
    ovelmere::testing::TempDir folder;
    const fs::path root = folder / "Card";
    fs::create_directory(root);
    const Store store = storeForRoot(root.string());
    // Taken before anything is changed, this shows that the refusal below comes from the new
    // folder and not from a store that confirms nothing.
    EXPECT_FALSE(store.confirmSameDrive(root.string()));

    fs::rename(root, folder / "Old");  // still holding its inode, so the new root cannot take it
    fs::create_directory(root);
    // The path and the UUID are the same as before, so the identity can differ only in the fields
    // that describe the folder itself: its inode and its birth time.
    const auto refused = store.confirmSameDrive(root.string());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->description(),
              "Ovelmere could not confirm that " + root.string() + " is the same drive the scan began with, so it was not read.");
    // A path that is not a root of this scan has no recorded identity to match, and it is refused
    // with the same sentence.
    EXPECT_EQ(store.confirmSameDrive("/elsewhere")->description(),
              "Ovelmere could not confirm that /elsewhere is the same drive the scan began with, so it was not read.");
}

TEST(ScanDriveIdentity, NetworkRootsAreConfirmedByMountThenShare)
{
    struct Answers {
        std::optional<std::string> mount, share;
    };
    const std::string root = "/media/u/Share";
    struct Case {
        const char* name;
        std::optional<std::string> recordedShare, mountNow, shareNow;
        const char* failure;  // nullptr: confirmed
    };
    // The mount is compared first and the share decides only when the mount has changed. In the
    // first case A equals A, so the missing share does not matter. In the second A has become B,
    // but S equals S and the drive is confirmed. With B and nothing recorded there is nothing to
    // compare, and with S against T the drive is another one. No mount at all means not connected.
    const Case cases[] = {
        {"same mount in this run", std::nullopt, "smb-mount-v1|A", std::nullopt, nullptr},
        {"remounted, same share", "smb-share-v1|S", "smb-mount-v1|B", "smb-share-v1|S", nullptr},
        {"no share recorded", std::nullopt, "smb-mount-v1|B", "smb-share-v1|S",
         "The network drive at /media/u/Share was disconnected or reconnected after the scan began, so Ovelmere cannot "
         "confirm it is the same drive. Start a new scan to include it."},
        {"not connected", "smb-share-v1|S", std::nullopt, std::nullopt,
         "The network drive at /media/u/Share is not connected, so it was not read."},
        {"another share", "smb-share-v1|S", "smb-mount-v1|B", "smb-share-v1|T",
         "A different network drive is connected at /media/u/Share than the one the scan began with, so it was not "
         "read. Start a new scan to include it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared with the closures inside the core, which keep their own pointer to it. The store
        // is created while the answers are mount A and the recorded share; overwriting the object
        // afterwards changes what the same closures say, as a remount would.
        auto answers = std::make_shared<Answers>(Answers{"smb-mount-v1|A", c.recordedShare});
        ScanWorklistCore core{
            .createJob = [](coreapi::ScanWorklistBinding, coreapi::ScanWorklistJob job) {
                return coreapi::ScanWorklistOutcome{.value = coreapi::ScanWorklistOutcome::Job{.job = job}};
            },
            .availableBytes = [] { return std::optional<uint64_t>(Store::kCatalogueReserveBytes); },
            .driveIdentity = [answers](const std::string&) { return answers->mount; },
            .smbMountIdentity = [answers](const std::string&) { return answers->mount; },
            .smbShareIdentity = [answers](const std::string&) { return answers->share; },
        };
        auto created = Store::create(core, "inc", "file", {{.rootPath = root}}, "JOB", {}, {}, {});
        ASSERT_TRUE(created.value);
        *answers = Answers{c.mountNow, c.shareNow};
        const auto failure = created.value->confirmSameDrive(root);
        // The assertion ends the test before an empty optional could be dereferenced on the next
        // line.
        if (c.failure) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->description(), c.failure);
        } else {
            // The text after << is evaluated only when the expectation fails, which is just when
            // there is a failure to describe.
            EXPECT_FALSE(failure) << failure->description();
        }
    }
}

TEST(ScanDriveIdentity, ShareNamesAreNormalized)
{
    struct Case { const char* source; std::optional<std::string> name; };
    // The first source shows the steps together: the user before '@' is dropped, %20 becomes a
    // space, letters become lower case and the trailing slash goes, leaving "nas.local/photo
    // archive". In the second the cut is at the last '@', since "user@x" belongs to the user part.
    // In the Café case two escapes form one UTF-8 character. A server without a share has no name.
    const Case cases[] = {
        {"//Ann@NAS.local/Photo%20Archive/", "nas.local/photo archive"},
        {"//user@x@Server/Share",            "server/share"},
        {"//server/Caf%C3%A9",               "server/caf\xC3\xA9"},
        // An invalid encoding is kept as it stands, all of it: a malformed escape, or escapes
        // that decode to bytes that are not UTF-8.
        {"//server/bad%zzname",              "server/bad%zzname"},
        {"//server/Bad%FFName",              "server/bad%ffname"},
        {"//server/a%20b%C3",                "server/a%20b%c3"},
        {"//server",                         std::nullopt},
        {"//server/",                        std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(ScanDriveIdentity::normalizedShareName(c.source), c.name);
    }

    // Two entries for one mount point leave it open which share a path there belongs to, so no
    // identity is given rather than one of the two.
    const std::vector<platform::MountEntry> twice = {{"/mnt/s", "//srv/a", "cifs", 1}, {"/mnt/s", "//srv/b", "cifs", 2}};
    EXPECT_FALSE(ScanDriveIdentity::smbShareIdentity("/mnt/s", &twice)) << "an ambiguous mount point";
    // The shares differ in letter case and the mounts in file system type, cifs and smb3. Neither
    // difference may reach the identity, or a remount of the same share would be refused.
    const std::vector<platform::MountEntry> one = {{"/mnt/s", "//Srv/A", "cifs", 1}, {"/mnt/t", "//srv/a", "smb3", 2}};
    EXPECT_EQ(ScanDriveIdentity::smbShareIdentity("/mnt/s", &one), ScanDriveIdentity::smbShareIdentity("/mnt/t", &one));
    EXPECT_EQ(ScanDriveIdentity::smbShareIdentity("/mnt/s", &one)->rfind("smb-share-v1|", 0), 0u);
    // Replacing each undecodable byte with one substitute character would turn both names into the
    // same text. Keeping the escapes leaves "a%fe" and "a%ff" distinct.
    const std::vector<platform::MountEntry> unlike = {{"/mnt/s", "//srv/a%FE", "cifs", 1},
                                                      {"/mnt/t", "//srv/a%FF", "cifs", 2}};
    EXPECT_NE(ScanDriveIdentity::smbShareIdentity("/mnt/s", &unlike), ScanDriveIdentity::smbShareIdentity("/mnt/t", &unlike))
        << "two shares whose names are not UTF-8 once decoded are not one";
    // A mount of a local file system has neither a share nor a mount identity of the network kind.
    const std::vector<platform::MountEntry> local = {{"/mnt/s", "/dev/sdb1", "ext4", 1}};
    EXPECT_FALSE(ScanDriveIdentity::smbShareIdentity("/mnt/s", &local));
    EXPECT_FALSE(ScanDriveIdentity::smbMountIdentity("/mnt/s", &local));
}

TEST(ScanDriveIdentity, SavedPathsAreWalkedWithoutFollowingLinks)
{
    ovelmere::testing::TempDir folder;
    const std::string root = (folder / "Card").string();
    fs::create_directories(folder / "Card" / "DCIM" / "100");
    fs::create_directories(folder / "Elsewhere" / "100");
    // The root itself counts as inside the root, so a scan can have saved it as a folder.
    EXPECT_FALSE(Store::revalidateSavedPath(root + "/DCIM/100", root));
    EXPECT_FALSE(Store::revalidateSavedPath(root, root));

    const std::string outside = "A saved folder is no longer inside the drive it was found on, so it was not read.";
    // Both paths begin with the root's text, so a bare prefix test would accept them. The first
    // leaves the root through "..", and the second is a sibling, "CardOther/x", where the prefix
    // ends in the middle of a name.
    EXPECT_EQ(Store::revalidateSavedPath(root + "/../Elsewhere", root)->description(), outside);
    EXPECT_EQ(Store::revalidateSavedPath(root + "Other/x", root)->description(), outside);

    const auto missing = Store::revalidateSavedPath(root + "/Gone/100", root);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, Store::Failure::Kind::lookupFailed);
    EXPECT_EQ(missing->path, root + "/Gone") << "the first missing part, not the whole path";
    EXPECT_EQ(missing->code, ENOENT);

    // Elsewhere also holds a folder "100", so following the link would succeed. The path accepted
    // above must now be refused because of the link itself, and the message names the part that is
    // the link.
    fs::remove_all(folder / "Card" / "DCIM");
    fs::create_directory_symlink(folder / "Elsewhere", folder / "Card" / "DCIM");
    EXPECT_EQ(Store::revalidateSavedPath(root + "/DCIM/100", root)->description(),
              "A folder on the saved path is now a shortcut to somewhere else, so it was not followed: " + root + "/DCIM");
}

TEST(ScanDriveIdentity, SavedFilesAreReadAgainOnlyWhileStillEligible)
{
    ovelmere::testing::TempDir folder;
    const fs::path root = folder / "Card";
    // Every path tried below that names one of these folders leads to a file that exists, the one
    // behind the link included, so a refusal cannot be put down to a missing file.
    for (const char* dir : {"DCIM", ".hidden", "Shots.photoslibrary", ".Trash-1000", "linked-target"})
        fs::create_directories(root / dir);
    for (const char* file : {"DCIM/a.jpg", "DCIM/notes.txt", ".hidden/b.jpg", "Shots.photoslibrary/c.jpg",
                             ".Trash-1000/d.jpg", "DCIM/.e.jpg", "linked-target/f.jpg"})
        std::ofstream(root / file) << "x";
    fs::create_directory_symlink(root / "linked-target", root / "DCIM" / "linked");
    const Store store = storeForRoot(root.string());
    const std::string r = root.string();
    struct Case {
        const char* path;
        std::string failure;  // empty: eligible
    };
    // The text shows which check decided: an excluded folder is named by itself, while a refused
    // file is named in full. The file name is judged too, so ".e.jpg" is refused although its
    // folder DCIM is accepted.
    const Case cases[] = {
        {"DCIM/a.jpg", ""},
        {"DCIM/notes.txt", "The saved file is no longer eligible for this scan: " + r + "/DCIM/notes.txt"},
        {".hidden/b.jpg", "A saved file's containing directory is now excluded: " + r + "/.hidden"},
        {"Shots.photoslibrary/c.jpg", "A saved file's containing directory is now excluded: " + r + "/Shots.photoslibrary"},
        {".Trash-1000/d.jpg", "A saved file's containing directory is now excluded: " + r + "/.Trash-1000"},
        {"DCIM/.e.jpg", "The saved file is unavailable or excluded: " + r + "/DCIM/.e.jpg"},
        {"DCIM/linked/f.jpg",
         "A folder on the saved path is now a shortcut to somewhere else, so it was not followed: " + r + "/DCIM/linked"},
        // Only a path in its plain form is the one that was approved.
        {"DCIM//a.jpg", "The saved file path no longer has its approved source: " + r + "/DCIM//a.jpg"},
        {"DCIM/a.jpg/", "The saved file path no longer has its approved source: " + r + "/DCIM/a.jpg/"},
        {"./DCIM/a.jpg", "The saved file path no longer has its approved source: " + r + "/./DCIM/a.jpg"},
        {"DCIM/../DCIM/a.jpg", "The saved file path no longer has its approved source: " + r + "/DCIM/../DCIM/a.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The path is joined as plain text, so the doubled slash, the trailing slash and the "./"
        // of the cases arrive exactly as written.
        const auto failure = store.confirmSavedFileEligible({.path = r + "/" + c.path}, std::nullopt);
        // An eligible file gives no failure, which is turned into the empty string so that one
        // comparison serves both outcomes.
        EXPECT_EQ(failure ? failure->description() : std::string(), c.failure);
    }
    EXPECT_EQ(store.confirmSavedFileEligible({.path = "/elsewhere/a.jpg"}, std::nullopt)->description(),
              "The saved file path no longer has its approved source: /elsewhere/a.jpg");
    // The same file passed above without a named root. Here a root is named and the file does not
    // lie under it, so it is refused.
    EXPECT_EQ(store.confirmSavedFileEligible({.path = r + "/DCIM/a.jpg"}, std::string("/other"))->description(),
              "The saved file path no longer has its approved source: " + r + "/DCIM/a.jpg");
}
