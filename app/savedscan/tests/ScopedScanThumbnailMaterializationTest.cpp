/*
 * Checks how library thumbnails are repaired after a scan, using temporary files, a store made on
 * a small fake core and replaceable thumbnail services. A scan root is mostly the mount point that
 * holds the temporary folder, since the store ties originals to drives. The tests run the whole
 * repair and compare its report, then probe single decisions: whether an original is missing,
 * unchanged, eligible or a match for its receipt. The last one starts itself again in a mount
 * namespace to see a system without a mount table.
 */
#include "app/savedscan/ScopedScanThumbnailMaterialization.h"

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "app/cloud/CloudFileClass.h"
#include "app/savedscan/ScanDriveIdentity.h"
#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"
#include "platform/volumes/MountTable.h"

namespace fs = std::filesystem;
using namespace ovelmere;
using ovelmere::testing::readText;
namespace Materialization = ovelmere::ScopedScanThumbnailMaterialization;

namespace {

// A thumbnail cache in a folder: a thumbnail decodes when it holds "good"; a rebuild writes it.
struct FakeCache {
    // Thumbnails are named after the file name alone, so "Library/broken.jpg" maps to
    // "broken.jpg.png". Two originals with the same name in different folders would share one.
    fs::path folder;
    // Tells a thumbnail that was rebuilt from one that was good already.
    int rebuilds = 0;
    // The functions capture this object, so it must stay alive and in place while the services are
    // in use. Download, free space and backup checks are not set here; tests that need them add
    // their own.
    ScanThumbnailServices services()
    {
        return {
            .cacheURL = [this](const std::string& path) { return folder / (fs::path(path).filename().string() + ".png"); },
            .decodes = [](const fs::path& thumbnail) { return readText(thumbnail) == "good"; },
            .rebuild = [this](const coreapi::ImageRecord& record) {
                ++rebuilds;
                std::ofstream(folder / (fs::path(record.filePath).filename().string() + ".png")) << "good";
                return true;
            },
        };
    }
};

// Takes the place of a disk lookup, so the drive identity does not depend on the machine's real
// volumes.
std::string fixedUuid(const std::string&)
{
    return "UUID-T";
}

// A worklist core that takes every job, with room to spare, on drives of one fixed identity.
ScanWorklistCore acceptingCore()
{
    // perform and loadJobs are left out, so a store on this core can be created for its header but
    // is not walked in these tests.
    return {
        .createJob = [](coreapi::ScanWorklistBinding, coreapi::ScanWorklistJob job) {
            return coreapi::ScanWorklistOutcome{.value = coreapi::ScanWorklistOutcome::Job{.job = job}};
        },
        .availableBytes = [] { return std::optional<uint64_t>(ScanWorklistStore::kCatalogueReserveBytes); },
        .driveIdentity = [](const std::string& path) { return ScanDriveIdentity::driveIdentity(path, &fixedUuid); },
    };
}

}  // namespace

TEST(ScopedScanThumbnailMaterialization, RebuildsBrokenThumbnailsFromLocalOriginalsAndReports)
{
    ovelmere::testing::TempDir folder;
    const auto mount = platform::mountContaining(platform::currentMounts(), folder.path().string());
    ASSERT_TRUE(mount);
    const std::string root = mount->mountPoint;  // a scan root is a drive's mount point

    const fs::path library = folder / "Library";
    fs::create_directories(library / "Holiday.photoslibrary" / "originals" / "A");
    fs::create_directories(folder / "cache");
    // Only these three originals exist on disk. The records for gone.jpg, moved.jpg,
    // not-in-scope.jpg and the Photos library original point at files that were never written.
    for (const char* name : {"broken.jpg", "unbuilt.jpg", "fine.jpg"})
        std::ofstream(library / name) << "jpeg bytes";
    FakeCache cache{folder / "cache"};
    // A broken thumbnail with a local original can be rebuilt; gone.jpg has a broken thumbnail
    // too, but nothing to rebuild it from.
    std::ofstream(cache.folder / "broken.jpg.png") << "not a picture";
    std::ofstream(cache.folder / "gone.jpg.png") << "not a picture";
    std::ofstream(cache.folder / "fine.jpg.png") << "good";

    ScanWorklistCore core = acceptingCore();
    auto created = ScanWorklistStore::create(core, "inc", "file", {{.rootPath = root}}, "JOB", {}, {}, {});
    ASSERT_TRUE(created.value) << created.failure->description();

    auto record = [](int64_t id, const fs::path& path) {
        coreapi::ImageRecord image;
        image.id = id;
        image.filePath = path.string();
        return image;
    };
    const fs::path appleOriginal = library / "Holiday.photoslibrary" / "originals" / "A" / "x.heic";
    // One record per outcome: 1 is rebuilt, 2 has no thumbnail yet, 3 is fine, 4 lost its
    // original, 5 is a Photos library asset, 6 has moved and 7 has no source.
    const std::vector<coreapi::ImageRecord> records = {
        record(1, library / "broken.jpg"), record(2, library / "unbuilt.jpg"), record(3, library / "fine.jpg"),
        record(4, library / "gone.jpg"),   record(5, appleOriginal),           record(6, library / "moved.jpg"),
        record(7, library / "not-in-scope.jpg"),
    };
    // What the scan receipt recorded, keyed by record id. Record 6 carries a different path here,
    // which counts as a changed path, and record 7 has no entry, so it adds nothing to the report.
    const std::map<int64_t, ScanLibraryThumbnailSource> sources = {
        {1, {.id = 1, .path = (library / "broken.jpg").string()}},
        {2, {.id = 2, .path = (library / "unbuilt.jpg").string()}},
        {3, {.id = 3, .path = (library / "fine.jpg").string()}},
        {4, {.id = 4, .path = (library / "gone.jpg").string()}},
        {5, {.id = 5, .path = appleOriginal.string(),
             .appleAsset = ScanAppleThumbnailAsset{.libraryPath = (library / "Holiday.photoslibrary").string(),
                                                   .uuid = QUuid::createUuid()}}},
        {6, {.id = 6, .path = (library / "before-move.jpg").string()}},
    };

    // The 1 is the number of libraries without a verified scope and comes back in the first
    // message; the last argument is asked whether to stop.
    const Materialization::Report report =
        Materialization::run(*created.value, records, sources, 1, cache.services(), [] { return false; });
    EXPECT_EQ(readText(cache.folder / "broken.jpg.png"), "good") << "rebuilt from its local original";
    EXPECT_EQ(cache.rebuilds, 1) << "a missing thumbnail is left to the normal build";
    EXPECT_FALSE(report.completed);
    // Compared as a whole, so the order of the messages is checked as well. The run is not
    // completed although one thumbnail was repaired, because other records remain unresolved.
    EXPECT_EQ(report.messages,
              (std::vector<std::string>{
                  "Selected libraries without verified thumbnail download scope: 1.",
                  "Library originals unavailable for a scoped thumbnail download: 1.",
                  "Library records whose current paths differed from their saved receipt: 1.",
                  "Apple Photos thumbnails still missing because their original identity or PhotoKit access could not "
                  "be verified: 1.",
              }));

    // With a stop requested from the start, the report holds only the stop message and none of the
    // counts.
    const Materialization::Report stopped =
        Materialization::run(*created.value, records, sources, 0, cache.services(), [] { return true; });
    EXPECT_EQ(stopped.messages, std::vector<std::string>{"Downloads for missing library thumbnails stopped."});
    EXPECT_FALSE(stopped.completed);
    // With no sources no record is in scope, so the run completes. An empty stop function is
    // accepted as never stopping.
    EXPECT_TRUE(Materialization::run(*created.value, records, {}, 0, cache.services(), {}).completed);
}

TEST(ScopedScanThumbnailMaterialization, PhotoLibraryOriginalsAreWalkedWithoutLinks)
{
    ovelmere::testing::TempDir folder;
    const fs::path library = folder / "L.photoslibrary";
    fs::create_directories(library / "originals" / "B");
    std::ofstream(library / "originals" / "B" / "y.heic") << "x";
    // Makes y.heic reachable through a second folder name that is a link.
    fs::create_directory_symlink(library / "originals" / "B", library / "originals" / "L");
    const std::string lib = library.string();
    // There are three answers: true for missing, false for present and nullopt when it cannot be
    // told. Folder A does not exist either, and that still counts as missing.
    EXPECT_EQ(Materialization::appleOriginalIsMissing(lib + "/originals/A/x.heic", lib), true);
    EXPECT_EQ(Materialization::appleOriginalIsMissing(lib + "/originals/B/y.heic", lib), false);
    // The file can be opened through this path, yet a link on the way leaves the answer open
    // rather than false.
    EXPECT_EQ(Materialization::appleOriginalIsMissing(lib + "/originals/L/y.heic", lib), std::nullopt);
    // Refused for its "..", although it resolves to the file found two lines up.
    EXPECT_EQ(Materialization::appleOriginalIsMissing(lib + "/originals/B/../B/y.heic", lib), std::nullopt);
    // The originals folder itself names no file, and the path below lies outside the library, so
    // neither can be called missing.
    EXPECT_EQ(Materialization::appleOriginalIsMissing(lib + "/originals/", lib), std::nullopt);
    EXPECT_EQ(Materialization::appleOriginalIsMissing(folder.path().string() + "/other/y.heic", lib), std::nullopt);
}

TEST(ScopedScanThumbnailMaterialization, ReclassifyRefusesAnOriginalThatWasReplaced)
{
    ovelmere::testing::TempDir folder;
    const auto mount = platform::mountContaining(platform::currentMounts(), folder.path().string());
    ASSERT_TRUE(mount);
    const fs::path library = folder / "Library";
    fs::create_directories(library);
    fs::create_directories(folder / "cache");
    fs::create_directory_symlink(library, folder / "Linked");
    const fs::path original = library / "a.jpg";
    std::ofstream(original) << "jpeg bytes";
    FakeCache cache{folder / "cache"};
    std::ofstream(cache.folder / "a.jpg.png") << "not a picture";
    ScanWorklistCore core = acceptingCore();
    auto created = ScanWorklistStore::create(core, "inc", "file", {{.rootPath = mount->mountPoint}}, "JOB", {}, {}, {});
    ASSERT_TRUE(created.value) << created.failure->description();
    // Measured once, before anything changes; each later call is compared with this first state.
    const std::optional<Materialization::OriginalIdentity> measured = Materialization::measureOriginal(original);
    ASSERT_TRUE(measured);
    using Kind = Materialization::SourceState::Kind;
    // Only the path varies between calls. The thumbnail and the original are looked at afresh each
    // time, so the steps below change the answer by changing files.
    auto again = [&](const fs::path& path) {
        return Materialization::reclassify(path.string(), *measured, mount->mountPoint, *created.value,
                                           cache.services()).kind;
    };

    EXPECT_EQ(again(original), Kind::localNeedsThumbnail);
    EXPECT_EQ(again(folder / "Linked" / "a.jpg"), Kind::unavailable) << "not through a link";
    std::ofstream(cache.folder / "a.jpg.png") << "good";
    // The same original as before; only the thumbnail was replaced, and that moves it from
    // localNeedsThumbnail to ready.
    EXPECT_EQ(again(original), Kind::ready);
    // Removed and written anew, now 11 bytes instead of 10, so the file differs in size even if
    // the file system reuses the inode number. The thumbnail is still good here, so a changed
    // original outweighs a usable thumbnail.
    fs::remove(original);
    std::ofstream(original) << "other bytes";
    EXPECT_EQ(again(original), Kind::unavailable) << "another file now lies at the path";
}

TEST(ScopedScanThumbnailMaterialization, PhotoLibraryAssetsMustMatchTheirReceipt)
{
    using Facts = Materialization::PhotoLibraryAssetFacts;
    // The receipt holds a bare UUID and whole seconds, while the library reports an identifier
    // with a suffix and a fractional date.
    const ScanAppleThumbnailAsset recorded{.uuid = QUuid("{0c8a6f3e-5b1d-4e2a-9f7c-123456789abc}"),
                                           .createdTimestamp = 1'700'000'000,
                                           .pixelWidth = 4032,
                                           .pixelHeight = 3024};
    // Matches despite the differences in form: the UUID is compared without regard to case, and
    // the dates are 0.9 s apart, which is within the tolerance.
    const Facts same{.localIdentifier = "0C8A6F3E-5B1D-4E2A-9F7C-123456789ABC/L0/001",
                     .pixelWidth = 4032,
                     .pixelHeight = 3024,
                     .creationDate = 1'700'000'000.9};
    struct Case {
        const char* what;
        Facts asset;
        bool matches;
    };
    // Each copy changes one field, so a wrong result points at the one check that failed.
    Facts lower = same, suffix = same, later = same, undated = same, video = same, turned = same;
    lower.localIdentifier = "0c8a6f3e-5b1d-4e2a-9f7c-123456789abc/L0/001";
    suffix.localIdentifier = "0C8A6F3E-5B1D-4E2A-9F7C-123456789ABC/L0/002";
    // Exactly 1.0 s after the receipt's 1'700'000'000 and already refused, so the tolerance lies
    // below one second.
    later.creationDate = 1'700'000'001.0;
    undated.creationDate.reset();
    video.mediaType = Facts::MediaType::video;
    // 3024 x 4032 has the same pixel count as 4032 x 3024 but is not accepted as the same size.
    std::swap(turned.pixelWidth, turned.pixelHeight);
    const Case cases[] = {
        {"0.9 s apart", same, true},       {"lower-case identifier", lower, true}, {"another suffix", suffix, false},
        {"1.0 s apart", later, false},     {"no creation date", undated, false},   {"a video", video, false},
        {"another size", turned, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Materialization::assetMatchesReceipt(c.asset, recorded), c.matches);
    }
}

TEST(ScopedScanThumbnailMaterialization, PhotoLibraryOriginalsAreEligibleOnlyOnACleanPath)
{
    ovelmere::testing::TempDir folder;
    const auto mount = platform::mountContaining(platform::currentMounts(), folder.path().string());
    ASSERT_TRUE(mount);
    const fs::path library = folder / "L.photoslibrary";
    fs::create_directories(library / "originals" / "B");
    // One link lies inside the library and one stands for the library itself, so both places where
    // a link can hide are tried.
    fs::create_directory_symlink(library / "originals" / "B", library / "originals" / "L");
    fs::create_directory_symlink(library, folder / "Linked.photoslibrary");
    ScanWorklistCore core = acceptingCore();
    auto created = ScanWorklistStore::create(core, "inc", "file", {{.rootPath = mount->mountPoint}}, "JOB", {}, {}, {});
    ASSERT_TRUE(created.value) << created.failure->description();
    const std::string lib = library.string();
    ScanThumbnailServices services;
    services.isBackupVolume = [](const std::string&) { return false; };
    // Captures the services by reference, so replacing isBackupVolume further down affects the
    // later calls.
    auto eligible = [&](const std::string& path, const std::string& libraryPath) {
        return Materialization::appleOriginalIsEligible(path, {.libraryPath = libraryPath}, mount->mountPoint,
                                                        *created.value, services);
    };
    // missing.heic is never created: eligibility is judged from the path and its folders, as the
    // original is expected to be absent.
    EXPECT_TRUE(eligible(lib + "/originals/B/missing.heic", lib));
    EXPECT_FALSE(eligible(lib + "/originals/L/missing.heic", lib)) << "a linked folder on the way";
    EXPECT_FALSE(eligible(lib + "/resources/x.heic", lib)) << "outside the originals folder";
    const std::string linked = (folder / "Linked.photoslibrary").string();
    EXPECT_FALSE(eligible(linked + "/originals/B/missing.heic", linked)) << "the library behind a link";
    std::vector<std::string> asked;
    services.isBackupVolume = [&asked](const std::string& root) {
        asked.push_back(root);
        return true;
    };
    EXPECT_FALSE(eligible(lib + "/originals/B/missing.heic", lib)) << "the root is a backup drive";
    // Asked once, and about the scan root rather than the library folder.
    EXPECT_EQ(asked, std::vector<std::string>{mount->mountPoint});
}

TEST(ScopedScanThumbnailMaterialization, CloudOriginalsAreDownloadedThenRepaired)
{
    ovelmere::testing::TempDir folder;
    const auto mount = platform::mountContaining(platform::currentMounts(), folder.path().string());
    ASSERT_TRUE(mount);
    const fs::path library = folder / "Library";
    fs::create_directories(library);
    fs::create_directories(folder / "cache");
    for (const char* name : {"down.jpg", "fails.jpg", "slow.jpg"}) {
        std::ofstream(library / name) << "jpeg bytes";
        // The attribute marks a file as a cloud placeholder although its bytes are there. File
        // systems without user attributes cannot hold the mark, so the test is skipped on them.
        if (::setxattr((library / name).c_str(), kProviderPlaceholderAttribute, "1", 1, 0) != 0)
            GTEST_SKIP() << "this file system refuses user attributes";
    }
    FakeCache cache{folder / "cache"};
    ScanWorklistCore core = acceptingCore();
    auto created = ScanWorklistStore::create(core, "inc", "file", {{.rootPath = mount->mountPoint}}, "JOB", {}, {}, {});
    ASSERT_TRUE(created.value) << created.failure->description();

    std::vector<coreapi::ImageRecord> records;
    std::map<int64_t, ScanLibraryThumbnailSource> sources;
    for (const char* name : {"down.jpg", "fails.jpg", "slow.jpg"}) {
        coreapi::ImageRecord record;
        // The size is read before the push, so the ids run 1, 2, 3 and match the keys in sources.
        record.id = static_cast<int64_t>(records.size()) + 1;
        record.filePath = (library / name).string();
        records.push_back(record);
        sources[record.id] = {.id = record.id, .path = record.filePath};
    }
    std::vector<double> limits;
    ScanThumbnailServices services = cache.services();
    // The answer is optional: true means enough room, and an empty one means that it could not be
    // found out.
    services.hasRoom = [](int64_t, const std::string&) { return std::optional<bool>(true); };
    services.download = [&](const std::string& path, double limit, const std::function<bool()>&) -> ScanCloudDownload {
        limits.push_back(limit);
        // Removing the mark imitates a finished download; from then on the file counts as local
        // and its thumbnail can be rebuilt.
        if (path.ends_with("down.jpg")) {
            ::removexattr(path.c_str(), kProviderPlaceholderAttribute);
            return {.kind = ScanCloudDownload::Kind::downloaded};
        }
        if (path.ends_with("fails.jpg"))
            return {.kind = ScanCloudDownload::Kind::failed, .error = "The provider said no."};
        // What is left is slow.jpg. A timeout, unlike a plain failure, ends the whole walk.
        return {.kind = ScanCloudDownload::Kind::timedOut};
    };

    const Materialization::Report report = Materialization::run(*created.value, records, sources, 0, services, {});
    EXPECT_EQ(readText(cache.folder / "down.jpg.png"), "good") << "repaired from the downloaded original";
    // Each original holds the 10 bytes of "jpeg bytes", and the limit is worked out from that size
    // for every download.
    EXPECT_EQ(limits, (std::vector<double>{Materialization::downloadTimeLimit(10), Materialization::downloadTimeLimit(10),
                                           Materialization::downloadTimeLimit(10)}));
    EXPECT_FALSE(report.completed);
    // The failed download and the timed-out one both count as failures, which makes 2; the timeout
    // adds its own closing message.
    EXPECT_EQ(report.messages,
              (std::vector<std::string>{
                  "Originals downloaded for missing library thumbnails: 1.",
                  "Library thumbnail downloads or repairs that failed: 2.",
                  records[1].filePath + ": The provider said no.",
                  "Downloads for missing library thumbnails stopped after the cloud provider timed out for " +
                      records[2].filePath + ".",
              }));

    // No room confirmed stops the walk; a placeholder on a backup drive is never downloaded.
    const std::vector<coreapi::ImageRecord> fails{records[1]};
    // fails.jpg still carries its placeholder mark because its download failed, so it can be used
    // again for these two runs.
    ScanThumbnailServices noRoom = services;
    noRoom.hasRoom = [](int64_t, const std::string&) { return std::optional<bool>(); };
    EXPECT_EQ(Materialization::run(*created.value, fails, sources, 0, noRoom, {}).messages,
              std::vector<std::string>{"Downloads for missing library thumbnails stopped because available disk "
                                       "space could not be confirmed for " + records[1].filePath + "."});
    ScanThumbnailServices backup = services;
    backup.isBackupVolume = [](const std::string&) { return true; };
    // Emptied so that the check below proves the download was not even called for a backup drive.
    limits.clear();
    EXPECT_EQ(Materialization::run(*created.value, fails, sources, 0, backup, {}).messages,
              std::vector<std::string>{"Library originals unavailable for a scoped thumbnail download: 1."});
    EXPECT_TRUE(limits.empty());

    // The three values fit a base of 120 s plus 300 s for each 10^9 bytes, capped at one hour: 20
    // x 10^9 bytes would give 6120 s and get 3600 s.
    EXPECT_EQ(Materialization::downloadTimeLimit(0), 120.0);
    EXPECT_EQ(Materialization::downloadTimeLimit(1'000'000'000), 420.0);
    EXPECT_EQ(Materialization::downloadTimeLimit(20'000'000'000), 3600.0);
}

namespace {

// Set for the second run only; without it the test would go on starting itself.
constexpr const char* kHiddenMountsVariable = "OVELMERE_TEST_MOUNT_TABLE_HIDDEN";

// Runs `arguments` and answers its exit status, or -1 when it could not start or did not exit.
int runProgram(std::vector<std::string> arguments)
{
    // The pointers refer into the argument strings, which were taken by value so that they stay
    // alive and writable until the child has started.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // posix_spawnp finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    pid_t child = 0;
    // Looks the program up in PATH and passes on the current environment, including the variable
    // set for the second run.
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A child ended by a signal has no exit status and is reported as -1, like one that could not
    // start.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// Without a readable mount table the original's volume cannot be told, so the original is
// unavailable, not off its source. The test runs itself again in a mount namespace whose /proc
// is an empty folder; where no such namespace can be made it is skipped.
TEST(ScopedScanThumbnailMaterialization, RepairWithoutAMountTableFindsTheOriginalUnavailable)
{
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter names this test alone, so the second run does not repeat the others.
    const std::string filter = std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name();
    if (!std::getenv(kHiddenMountsVariable)) {
        // A trial run with "true" shows whether a mount namespace is allowed, so a lack of rights
        // becomes a skip and not a failure.
        if (runProgram({"unshare", "-m", "true"}) != 0)
            GTEST_SKIP() << "no mount namespace can be made here";
        // Must be read here: once /proc is covered in the child, the link no longer exists.
        const std::string program = fs::read_symlink("/proc/self/exe").string();
        ASSERT_EQ(::setenv(kHiddenMountsVariable, "1", 1), 0);
        // The shell receives the program as $0 and the filter as "$@". exec replaces the shell, so
        // the status is that of the test run; 77 is kept for a mount that failed.
        const int status = runProgram({"unshare", "-m", "sh", "-c",
                                       "mount -t tmpfs none /proc 2>/dev/null || exit 77; exec \"$0\" \"$@\"", program,
                                       filter});
        ::unsetenv(kHiddenMountsVariable);
        if (status == 77)
            GTEST_SKIP() << "/proc could not be covered";
        // A run that could not start gives -1 and fails here as well.
        EXPECT_EQ(status, 0) << "the run without a mount table failed";
        return;
    }

    // Only the second run gets this far. This confirms that /proc is really covered before
    // anything is concluded from it.
    ASSERT_TRUE(platform::currentMounts().empty());
    ovelmere::testing::TempDir folder;
    // No mount point can be looked up here, so the temporary folder itself serves as the root.
    const std::string root = folder.path().string();
    fs::create_directories(folder / "cache");
    std::ofstream(folder / "roll.jpg") << "jpeg bytes";
    FakeCache cache{folder / "cache"};
    ScanWorklistCore core = acceptingCore();
    auto created = ScanWorklistStore::create(core, "inc", "file", {{.rootPath = root}}, "JOB", {}, {}, {});
    ASSERT_TRUE(created.value) << created.failure->description();
    coreapi::ImageRecord record;
    record.id = 1;
    record.filePath = (folder / "roll.jpg").string();

    // The file exists and can be read, yet its volume cannot be established, so the repair answers
    // with a message instead of rebuilding.
    EXPECT_EQ(Materialization::repairThumbnail(record, root, *created.value, cache.services(), {}),
              std::optional<std::string>("The original is unavailable for thumbnail repair."));
    EXPECT_EQ(cache.rebuilds, 0);
}
