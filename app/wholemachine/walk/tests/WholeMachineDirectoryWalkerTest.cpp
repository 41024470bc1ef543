/*
 * Builds small drives in temporary folders, walks them and compares the resulting record with
 * numbers worked out by hand. makeDrive lays out one drive shared by two tests, and walk() runs a
 * single drive with a sink that remembers each batch. The library search and the run over several
 * drives call the discovery directly. Permissions, user attributes and sparse files depend on the
 * machine, so tests that need them either adapt their numbers or skip.
 */
#include "app/wholemachine/walk/WholeMachineDirectoryWalker.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/cloud/CloudFileClass.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRun.h"
#include "app/wholemachine/walk/WholeMachineExclusionKeys.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

// The default content is four bytes, which makes a file with a size; passing "" makes the empty
// photo that lands in the damaged bucket. Missing parent folders are created on the way.
void write(const fs::path& path, const std::string& bytes = "data")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A drive holding one of each kind of entry the walk treats apart.
void makeDrive(const fs::path& root)
{
    // The exact counts in the tests below follow from this list, so an entry added or removed here
    // shifts several of them at once.
    write(root / "a.jpg");
    write(root / "notes.txt");
    write(root / ".hidden.jpg");
    write(root / ".hiddenfolder" / "c.jpg");
    write(root / "sub" / "d.png");
    write(root / "sub" / "empty.jpg", "");
    // Points from sub back to the drive root, so following it would walk the drive in a circle.
    fs::create_symlink("..", root / "sub" / "up");
    fs::create_symlink("a.jpg", root / "link-file");
    fs::create_symlink("sub", root / "link-dir");
    fs::create_symlink("nowhere", root / "link-none");
    // Each link names the other, so neither resolves; with link-none that makes three links
    // leading nowhere.
    fs::create_symlink("c2", root / "c1");
    fs::create_symlink("c1", root / "c2");
    write(root / "locked" / "e.jpg");
    write(root / "x.photoslibrary" / "database" / "Photos.sqlite");
    // The two folders differ in case alone, which needs a case-sensitive file system. The
    // capitalised one marks a backup copy, the other an ordinary catalog.
    write(root / "Backups" / "Cat.lrcat");
    write(root / "backups" / "Cat.lrcat");
    ::mkfifo((root / "pipe.jpg").c_str(), 0600);
}

// Mount points, removable roots and the worklist folder stay empty, so the result does not hang on
// the mounts of the computer running the test.
WholeMachineWalkContext testContext()
{
    return {.home = "/home/u", .userName = "u"};
}

// batchFolders gets one entry per call of the sink, which makes it the order in which folders
// handed over their files.
struct Walked {
    WholeMachineRootDiscovery record;
    std::vector<std::string> batchFolders;
    std::vector<WholeMachineCandidate> files;
};

// `take` is the sink's answer to each batch; false plays a receiver that refuses. Files are
// remembered before the answer, so refused ones appear in `files` too.
Walked walk(const fs::path& root, bool boot = false, WholeMachineWalkContext context = testContext(),
            std::shared_ptr<WholeMachineDiscoveryCancelToken> token = std::make_shared<WholeMachineDiscoveryCancelToken>(),
            bool take = true)
{
    Walked walked;
    const WholeMachineDiscoveryRoot drive{.rootPath = root.string(), .displayName = "Drive", .isBootVolume = boot};
    walked.record = WholeMachineDiscovery::freshRecord(drive);
    const WholeMachineWalkRequest request{
        .root = drive,
        .context = std::move(context),
        .cancelToken = std::move(token),
        .relay = std::make_shared<WholeMachineDiscoveryRelay>(),
        .sink = [&](const std::string& folder, std::vector<WholeMachineCandidate> files) {
            walked.batchFolders.push_back(folder);
            walked.files.insert(walked.files.end(), files.begin(), files.end());
            return take;
        }};
    // walkRoot answers a failure when there is one, so an empty answer is expected whatever the
    // record says, even for a missing drive or a stopped walk.
    EXPECT_FALSE(WholeMachineDiscovery::walkRoot(request, walked.record));
    return walked;
}

}  // namespace

TEST(WholeMachineDirectoryWalker, CountsExactlyWhatTheDriveHolds)
{
    ovelmere::testing::TempDir folder;
    const fs::path root = folder / "drive";
    makeDrive(root);
    ::chmod((root / "locked").c_str(), 0);
    // Asked after the chmod, because the answer decides which of two sets of numbers applies: with
    // e.jpg from the locked folder, or without it.
    const bool canReadLocked = ::access((root / "locked").c_str(), R_OK) == 0;  // root reads regardless

    // The mode goes back to 0700 right after the walk, before any ASSERT can end the test early
    // and leave a folder whose content cannot be deleted.
    const Walked walked = walk(root);
    ::chmod((root / "locked").c_str(), 0700);
    const WholeMachineRootDiscovery& r = walked.record;
    EXPECT_TRUE(r.walked);
    EXPECT_FALSE(r.unfinishedReason());
    // The locked folder counts as visited even when its listing fails; the failure shows up in
    // directoriesUnreadable.
    EXPECT_EQ(r.directoriesVisited, 5);  // root, sub, locked, Backups, backups
    EXPECT_EQ(r.directoriesUnreadable, canReadLocked ? 0 : 1);
    // The seven are a.jpg, notes.txt, d.png, empty.jpg, e.jpg and the two catalogs. Hidden files,
    // links and the inside of the Photos library do not count.
    EXPECT_EQ(r.filesSeen, canReadLocked ? 7 : 6) << "regular files only: the FIFO is not a file to catalogue";
    EXPECT_EQ(r.mediaCandidates, canReadLocked ? 4 : 3);
    EXPECT_EQ(r.localCount, canReadLocked ? 3 : 2);
    EXPECT_EQ(r.damagedOrNeverUploadedCount, 1) << "the empty photo";
    // .hidden.jpg and .hiddenfolder; c.jpg inside the folder is not counted separately.
    EXPECT_EQ(r.exclusions.at(exclusion::kHidden), 2);
    EXPECT_EQ(r.symlinkedFilesSkipped, 1);
    // sub/up and link-dir, the two links that end at a folder.
    EXPECT_EQ(r.symlinkedDirectoriesSkipped, 2);
    EXPECT_EQ(r.symlinksUnresolvable, 3) << "nowhere and both links of the loop";
    EXPECT_EQ(r.exclusions.at(exclusion::kLinkNowhere), 3);
    EXPECT_EQ(r.packagesSkipped, 1);
    EXPECT_EQ(r.exclusions.at(exclusion::kPackage), 1);
    EXPECT_EQ(r.visitedIdentityCount, 5);
    if (!canReadLocked) {
        ASSERT_EQ(r.errorSamples.size(), 1u);
        EXPECT_EQ(r.errorSamples[0], (root / "locked").string() + ": POSIX 13: Permission denied");
    }

    // The Photos library is skipped as a package and still noted as a library, next to the two
    // catalogs.
    ASSERT_EQ(r.libraries.size(), 3u);
    // Keyed by the path below the root, since the temporary folder's own name varies.
    std::map<std::string, WholeMachineLibrarySighting> byPath;
    for (const auto& sighting : r.libraries)
        byPath[sighting.path.substr(root.string().size())] = sighting;
    EXPECT_EQ(byPath.at("/x.photoslibrary").classification, "Apple Photos library");
    EXPECT_EQ(byPath.at("/Backups/Cat.lrcat").classification, "Lightroom BACKUPS copy, never imported automatically");
    EXPECT_EQ(byPath.at("/backups/Cat.lrcat").classification, "Lightroom catalog");
    EXPECT_EQ(byPath.at("/backups/Cat.lrcat").depthBelowRoot, 2);

    // One batch for each folder with photos: the root, sub and, if readable, locked. The catalog
    // folders hold no media and send none.
    EXPECT_EQ(r.batchesEmitted, canReadLocked ? 3 : 2);
    // sub holds two photos, d.png and empty.jpg.
    EXPECT_EQ(r.largestBatchFiles, 2);
    for (const WholeMachineCandidate& file : walked.files) {
        SCOPED_TRACE(file.path);
        // Plain dates come with files that have a size; empty.jpg goes without.
        EXPECT_EQ(file.plainFileDates.has_value(), file.logicalSizeBytes > 0);
    }
}

TEST(WholeMachineDirectoryWalker, AskTheOneCloudClassifierOfEachPhoto)
{
    ovelmere::testing::TempDir folder;
    const fs::path root = folder / "drive";
    write(root / "here.jpg");
    write(root / "marked.jpg");
    write(root / "empty.jpg", "");
    if (::setxattr((root / "marked.jpg").c_str(), kProviderPlaceholderAttribute, "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system refuses user attributes";

    const WholeMachineRootDiscovery r = walk(root).record;
    EXPECT_EQ(r.mediaCandidates, 3);
    EXPECT_EQ(r.probeSaysOnlineOnlyCount, 1) << "the provider's mark makes a placeholder";
    // The mark alone does not move the file: without the dataless flag, the allocated blocks put
    // it in the local bucket, and this counter records the disagreement.
    EXPECT_EQ(r.probeSaysOnlineOnlyInLocalBucket, 1) << "its bytes are allocated all the same";
    EXPECT_EQ(r.damagedOrNeverUploadedCount, 1) << "the empty photo";
}

// A file with a size and no block on a local disk, without a provider's mark, is a sparse file:
// it is handed on as a local file, whose read then says what it is, and offered as no download.
TEST(WholeMachineDirectoryWalker, ASparseFileOnALocalDiskIsNoCloudOnlyFile)
{
    ovelmere::testing::TempDir folder;
    const fs::path root = folder / "drive";
    write(root / "here.jpg");
    write(root / "sparse.jpg", "");
    // Growing the file writes no data, so it gets a size of 2,000,000,000 bytes with no blocks
    // behind it.
    fs::resize_file(root / "sparse.jpg", 2'000'000'000);
    if (!unallocatedLocalFileSize(root / "sparse.jpg"))
        GTEST_SKIP() << "the temporary folder is not on a local disk";

    const auto walked = walk(root);
    EXPECT_EQ(walked.record.mediaCandidates, 2);
    EXPECT_EQ(walked.record.placeholderCount, 0);
    EXPECT_TRUE(walked.record.placeholderSightings.empty());
    EXPECT_EQ(walked.record.localCount, 2);
    // Looked up by path because the order of a folder listing is not fixed.
    const auto found = std::find_if(walked.files.begin(), walked.files.end(), [&](const WholeMachineCandidate& file) {
        return file.path == (root / "sparse.jpg").string();
    });
    ASSERT_NE(found, walked.files.end());
    EXPECT_EQ(found->placeholderClass, WholeMachinePlaceholderClass::local);
    EXPECT_FALSE(found->plainFileDates) << "it is read, not catalogued from the walk's dates";
}

TEST(WholeMachineDirectoryWalker, ALibrarySearchFindsOnlyLibrariesAndCatalogs)
{
    ovelmere::testing::TempDir folder;
    const fs::path root = folder / "drive";
    makeDrive(root);
    // An ordinary walk would note this as unsupported; a library search passes over it, so the
    // total stays at three.
    fs::create_directories(root / "Old.aplibrary");
    fs::create_directories(root / "fake.lrcat");  // a folder, not a catalog
    ::chmod((root / "locked").c_str(), 0);
    const bool canReadLocked = ::access((root / "locked").c_str(), R_OK) == 0;

    const WholeMachineDiscoveryRoot drive{.rootPath = root.string(), .displayName = "Drive"};
    WholeMachineRootDiscovery record = WholeMachineDiscovery::freshRecord(drive);
    // Neither a sink nor a relay is given: this mode hands over no files, as the zero batches
    // below confirm.
    EXPECT_FALSE(WholeMachineDiscovery::walkRoot({.root = drive,
                                                  .context = testContext(),
                                                  .cancelToken = std::make_shared<WholeMachineDiscoveryCancelToken>(),
                                                  .isLibrarySearch = true},
                                                 record));
    ::chmod((root / "locked").c_str(), 0700);
    EXPECT_EQ(record.libraries.size(), 3u) << "the Photos library and both catalogs; no iPhoto library";
    EXPECT_EQ(record.filesSeen, 0);
    EXPECT_EQ(record.mediaCandidates, 0);
    EXPECT_EQ(record.batchesEmitted, 0);
    // An unreadable folder might hide a library, so the search must admit that it is incomplete
    // instead of reporting a full result.
    if (canReadLocked)
        EXPECT_FALSE(record.checkpointIncompleteReason);
    else
        EXPECT_EQ(record.checkpointIncompleteReason, "Some folders could not be checked for photo libraries.");
}

TEST(WholeMachineDirectoryWalker, DrivesThatAreNotWalked)
{
    ovelmere::testing::TempDir folder;
    // The folder is never created, which stands for a drive that was unplugged.
    const Walked missing = walk(folder / "gone");
    EXPECT_FALSE(missing.record.walked);
    EXPECT_EQ(missing.record.unfinishedReason(), "This drive was not connected.");
    EXPECT_FALSE(missing.record.technicalNotes);

    const fs::path backup = folder / "backup";
    fs::create_directories(backup / "Backups.backupdb" / "Mac");
    // A photo beside the backup tree: with no folder visited, it shows that the drive is refused
    // before any listing for photos.
    write(backup / "photo.jpg");
    const Walked refused = walk(backup);
    EXPECT_FALSE(refused.record.walked);
    EXPECT_EQ(refused.record.notWalkedReason, "This is a Time Machine backup drive. Backups are never scanned.");
    // The second half repeats the wording of timeMachineEvidence, so a change to that text has to
    // be made here as well.
    EXPECT_EQ(refused.record.technicalNotes,
              std::vector<std::string>{"Recognized as a Time Machine backup drive by: Backups.backupdb exists at the "
                                       "volume root"});
    EXPECT_EQ(refused.record.exclusions.at(exclusion::kTimeMachineVolume), 1);
    EXPECT_EQ(refused.record.directoriesVisited, 0);
}

TEST(WholeMachineDirectoryWalker, DepthFirstInReverseListingOrderAndEachFolderOnce)
{
    ovelmere::testing::TempDir folder;
    const fs::path root = folder / "drive";
    write(root / "A" / "1.jpg");
    write(root / "A" / "deep" / "2.jpg");
    write(root / "B" / "3.jpg");
    write(root / "4.jpg");
    // A folder reached twice (here as a carve-in of a startup walk) is read once.
    WholeMachineWalkContext context = testContext();
    context.carveIns = {(root / "B").string()};
    const Walked walked = walk(root, true, context);
    // The carve-in is counted in the same map as the exclusions, although it admits a folder.
    EXPECT_EQ(walked.record.exclusions.at("R1 carve-in RE-ADMITTED (not an exclusion)"), 1);
    EXPECT_EQ(walked.record.symlinkCyclesDetected, 1);
    EXPECT_EQ(walked.record.exclusions.at(exclusion::kCycle), 1);
    // Each folder holds exactly one photo, so the batches spell out the visiting order. B has
    // already been read when the root lists it, which leaves A as the sole new child; the expected
    // order therefore does not depend on how the file system lists the two.
    ASSERT_EQ(walked.batchFolders.size(), 4u);
    EXPECT_EQ(walked.batchFolders[0], (root / "B").string()) << "the carve-in comes before the root";
    EXPECT_EQ(walked.batchFolders[1], root.string());
    // Each folder is read completely before the next; B, met again below the root, is not read.
    EXPECT_EQ(walked.batchFolders[2], (root / "A").string());
    EXPECT_EQ(walked.batchFolders[3], (root / "A" / "deep").string());
}

TEST(WholeMachineDirectoryWalker, RefusedBatchesAndStops)
{
    ovelmere::testing::TempDir folder;
    const fs::path root = folder / "drive";
    write(root / "1.jpg");
    write(root / "s" / "2.jpg");
    const Walked refused = walk(root, false, testContext(), std::make_shared<WholeMachineDiscoveryCancelToken>(), false);
    EXPECT_EQ(refused.record.batchesEmitted, 0);
    // The root and s each offer one batch. A refusal is counted and does not end the walk, or the
    // second would be missing.
    EXPECT_EQ(refused.record.batchesDropped, 2);

    auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
    // Cancelled before the walk begins, so not even the root is visited.
    token->cancelByUser();
    const Walked stopped = walk(root, false, testContext(), token);
    EXPECT_TRUE(stopped.record.cancelled);
    EXPECT_EQ(stopped.record.stoppedByUser, true);
    EXPECT_EQ(stopped.record.directoriesVisited, 0);
    EXPECT_EQ(stopped.record.unfinishedReason(), "You stopped the scan while this drive was being looked through.");
}

TEST(WholeMachineDiscoveryRun, RecordsEveryDriveInOrder)
{
    ovelmere::testing::TempDir folder;
    write(folder / "one" / "a.jpg");
    write(folder / "two" / "b.jpg");
    write(folder / "two" / "c" / "d.jpg");
    auto relay = std::make_shared<WholeMachineDiscoveryRelay>();
    const std::vector<WholeMachineDiscoveryRoot> roots{
        {.rootPath = (folder / "one").string(), .displayName = "One"},
        {.rootPath = (folder / "off").string(), .displayName = "Off", .notWalkableReason = "no access"},
        {.rootPath = (folder / "two").string(), .displayName = "Two"}};
    const WholeMachineDiscoveryResult result = WholeMachineDiscovery::discover(
        {.roots = roots, .relay = relay, .sink = [](const std::string&, std::vector<WholeMachineCandidate>) { return true; },
         .context = testContext()});
    ASSERT_EQ(result.roots.size(), 3u);
    // The reason given with the drive decides the message: the folder does not exist either, yet
    // the record does not say "not connected".
    EXPECT_EQ(result.roots[1].notWalkedReason, "Ovelmere was not given permission to read this drive.");
    // One batch from the first drive and two from the last, for its root and for c.
    EXPECT_EQ(result.batchesEmitted, 3);
    EXPECT_EQ(result.total(&WholeMachineRootDiscovery::mediaCandidates), 3);
    EXPECT_EQ(result.roots[0].exclusions.size(), wholeMachineExclusionKeys().size()) << "every key seeded at 0";
    const WholeMachineDiscoveryLiveSnapshot live = relay->snapshot();
    EXPECT_EQ(live.rootsTotal, 3);
    // The drive that could not be walked counts as completed too, so progress reaches the total.
    EXPECT_EQ(live.rootsCompleted, 3);
    EXPECT_EQ(live.mediaCandidates, 2) << "the last drive's own counts";

    auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
    // cancel() differs from cancelByUser(): the scan is stopped, but stoppedByUser stays false
    // below.
    token->cancel();
    const WholeMachineDiscoveryResult stopped =
        WholeMachineDiscovery::discover({.roots = roots, .cancelToken = token, .context = testContext()});
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.roots[0].notWalkedReason, "The scan stopped before it reached this drive.");
    EXPECT_EQ(stopped.roots[0].stoppedByUser, false);
    EXPECT_EQ(stopped.roots[2].notWalkedReason, "The scan stopped before it reached this drive.");
}
