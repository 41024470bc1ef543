/*
 * Checks single sweeps directly, without a monitor: inputs go in, and the statuses, broken roots
 * and Folder Sync observations come out. Present folders are made on disk under a temporary
 * directory and missing ones are simply never created. Most tests set `full` to bypass sampling by
 * tick; the sampling test leaves it off. FixedLocality answers the one outside question a sweep
 * asks and records for which volumes it was asked.
 */
#include "app/folders/locations/SourceLocationSweep.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/folders/locations/SourceVolumeLocality.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

// A root counts as local unless listed in `nonLocal`. `asked` keeps repeats, so a volume asked
// about twice would be noticed.
struct FixedLocality : SourceVolumeLocality {
    std::set<std::string> nonLocal;
    std::vector<std::string> asked;
    bool isNonLocal(const std::string& root) override
    {
        asked.push_back(root);
        return nonLocal.contains(root);
    }
    void forget(const std::string&) override {}
};

// A folder with one photo in it.
std::string photoFolder(const fs::path& path)
{
    fs::create_directories(path);
    std::ofstream(path / "a.jpg") << "x";
    return path.string();
}

}  // namespace

TEST(SourceLocationSweep, AnUnpluggedDriveBreaksAtItsVolumeFolderOrAtABookmarkedFolder)
{
    ovelmere::testing::TempDir dir;
    const std::string media = fs::canonical(dir.path()).string() + "/media";
    const std::string drive = media + "/Shoot";
    // The mount root exists but the drive's folder does not, as when nothing is plugged in.
    fs::create_directories(media);
    FixedLocality locality;
    const SourceSweepInputs inputs{.catalogDirs = {drive + "/Photos/a", drive + "/Photos/b", drive + "/Other"},
                                   .full = true,
                                   .revision = 3,
                                   .mountRoots = {media}};
    SourceSweepResult result = runSourceLocationSweep(inputs, locality);
    // The revision is handed back unchanged, which lets a caller match a result to its inputs.
    EXPECT_EQ(result.revision, 3u);
    // Statuses are kept per catalogued directory even though the broken roots fold them into one
    // entry.
    EXPECT_EQ(result.statuses.size(), 3u);
    EXPECT_EQ(result.statuses.at(drive + "/Other"), SourceLocationStatus::driveDisconnected);
    EXPECT_EQ(result.brokenRoots, (std::map<std::string, SourceLocationStatus>{{drive, SourceLocationStatus::driveDisconnected}}));

    SourceSweepInputs bookmarked = inputs;
    // "Other" is left out so that both remaining directories lie under the bookmarked folder; the
    // root then stops at "Photos" instead of climbing on to the drive.
    bookmarked.catalogDirs = {drive + "/Photos/a", drive + "/Photos/b"};
    bookmarked.bookmarkRoots = {drive + "/Photos"};
    result = runSourceLocationSweep(bookmarked, locality);
    EXPECT_EQ(result.brokenRoots,
              (std::map<std::string, SourceLocationStatus>{{drive + "/Photos", SourceLocationStatus::driveDisconnected}}));
}

TEST(SourceLocationSweep, BrokenRootsClimbOnlyThroughWhollyBrokenFoldersAndNameTheReason)
{
    ovelmere::testing::TempDir dir;
    const std::string pictures = fs::canonical(dir.path()).string() + "/me/Pictures";
    // This healthy sibling stops the climb at "2019": "Pictures" is not wholly broken.
    const std::string healthy2020 = photoFolder(pictures + "/2020");
    const std::string granted = pictures;
    FixedLocality locality;
    SourceSweepInputs inputs{.catalogDirs = {pictures + "/2019/a", pictures + "/2019/b", healthy2020},
                             .full = true,
                             .activatedRoots = {granted}};
    SourceSweepResult result = runSourceLocationSweep(inputs, locality);
    // Missing inside a granted folder: moved.
    EXPECT_EQ(result.brokenRoots, (std::map<std::string, SourceLocationStatus>{{pictures + "/2019", SourceLocationStatus::moved}}));

    // With a healthy folder inside "2019", that folder can no longer stand for its children, and
    // the two missing ones are listed separately.
    const std::string healthyC = photoFolder(pictures + "/2019/c");
    inputs.catalogDirs.push_back(healthyC);
    result = runSourceLocationSweep(inputs, locality);
    EXPECT_EQ(result.brokenRoots, (std::map<std::string, SourceLocationStatus>{{pictures + "/2019/a", SourceLocationStatus::moved},
                                                                               {pictures + "/2019/b", SourceLocationStatus::moved}}));

    // Outside every granted folder the same folder needs access; a healthy one is observed for Folder Sync.
    inputs.activatedRoots.clear();
    result = runSourceLocationSweep(inputs, locality);
    EXPECT_EQ(result.statuses.at(pictures + "/2019/a"), SourceLocationStatus::needsAccess);
    // The two healthy folders, "2020" and "2019/c", come in the order of `catalogDirs`.
    ASSERT_EQ(result.directoryObservations.size(), 2u);
    EXPECT_EQ(result.directoryObservations[0].directoryPath, healthy2020);
}

TEST(SourceLocationSweep, AMixedSubtreeIsMovedAndNoClimbReachesAboveAMountRoot)
{
    ovelmere::testing::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    const std::string media = root + "/media";
    // "empty" exists without content while "gone" is never created; the sweep finds both broken,
    // but for different reasons.
    fs::create_directories(root + "/Mixed/empty");
    fs::create_directories(media);
    FixedLocality locality;
    // Just "empty" is granted, which gives the two children of "Mixed" different statuses, moved
    // and needsAccess. Their shared root is reported as moved.
    const SourceSweepInputs inputs{.catalogDirs = {root + "/Mixed/empty", root + "/Mixed/gone", media + "/Gone/x"},
                                   .full = true,
                                   .activatedRoots = {root + "/Mixed/empty"},
                                   .mountRoots = {media}};
    const SourceSweepResult result = runSourceLocationSweep(inputs, locality);
    // An empty folder counts as gone; inside a granted folder it moved, outside it needs access.
    EXPECT_EQ(result.statuses.at(root + "/Mixed/empty"), SourceLocationStatus::moved);
    EXPECT_EQ(result.statuses.at(root + "/Mixed/gone"), SourceLocationStatus::needsAccess);
    EXPECT_EQ(result.statuses.at(media + "/Gone/x"), SourceLocationStatus::driveDisconnected);
    // The temporary folder holds the mount root, so neither climb goes up to it.
    EXPECT_EQ(result.brokenRoots, (std::map<std::string, SourceLocationStatus>{
                                      {root + "/Mixed", SourceLocationStatus::moved},
                                      {media + "/Gone", SourceLocationStatus::driveDisconnected}}));
}

TEST(SourceLocationSweep, SamplingChecksBigAndLocalVolumesOnlyOnTheirTicks)
{
    struct Case {
        std::optional<int64_t> count;
        bool local;
        int64_t tick;
        bool due;
    };
    // The counts sit around the limits where the stride changes. 2000 has stride 1 and is due on
    // tick 5; 2001 has stride 4 and waits for tick 8. 10001 has stride 16, and 50001 has stride
    // 64, so tick 32 is too early for it. Being local makes a check rarer: an uncounted volume is
    // due on tick 5 over the network but not when local.
    const Case cases[] = {
        {std::nullopt, false, 5, true}, {std::nullopt, true, 5, false}, {std::nullopt, true, 8, true},
        {2000, false, 5, true},         {2001, false, 5, false},        {2001, false, 8, true},
        {10001, true, 8, false},        {10001, true, 16, true},        {10001, false, 32, true},
        {50001, false, 32, false},      {50001, true, 64, true},
    };
    for (const Case& c : cases) {
        // An unknown count is shown as -1 in the failure text.
        SCOPED_TRACE(std::to_string(c.count.value_or(-1)) + (c.local ? " local tick " : " network tick ") +
                     std::to_string(c.tick));
        EXPECT_EQ(isDueOnTick(sweepStride(c.count), c.local, c.tick), c.due);
    }

    // A skipped directory keeps its previous status; each volume's locality is asked once.
    ovelmere::testing::TempDir dir;
    FixedLocality locality;
    // Both paths belong to volume "/", which is local and not due on tick 5, so neither is looked
    // at. "a" keeps its earlier status, and "b", which had none, gets no entry.
    const SourceSweepInputs inputs{.catalogDirs = {"/nowhere/a", "/nowhere/b"},
                                   .tick = 5,
                                   .previousStatuses = {{"/nowhere/a", SourceLocationStatus::needsAccess}}};
    const SourceSweepResult result = runSourceLocationSweep(inputs, locality);
    EXPECT_EQ(result.statuses, (std::unordered_map<std::string, SourceLocationStatus>{
                                   {"/nowhere/a", SourceLocationStatus::needsAccess}}));
    EXPECT_EQ(locality.asked, std::vector<std::string>{"/"});
}

TEST(SourceLocationSweep, EmptyFolderChildrenAreObservedOnlyUnderHealthyWatchedParents)
{
    ovelmere::testing::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    const std::string parent = photoFolder(root + "/Trip");
    fs::create_directories(parent + "/new");
    FixedLocality locality;
    // Of the three children, the one under "Gone" is not observed because its parent is broken. No
    // watch choice is given, so the parent is watched by default.
    SourceSweepInputs inputs{.catalogDirs = {parent, root + "/Gone"},
                             .full = true,
                             .emptyFolderChildren = {{parent + "/new", parent},
                                                     {parent + "/vanished", parent},
                                                     {root + "/Gone/child", root + "/Gone"}}};
    SourceSweepResult result = runSourceLocationSweep(inputs, locality);
    ASSERT_EQ(result.emptyFolderObservations.size(), 2u);
    EXPECT_EQ(result.emptyFolderObservations[0].path, parent + "/new");
    // An existing child carries its modification time; the vanished one is still reported, without
    // a time, so that its disappearance can be seen.
    EXPECT_TRUE(result.emptyFolderObservations[0].mtimeEpoch);
    EXPECT_EQ(result.emptyFolderObservations[1], (WatchedChildObservation{parent + "/vanished", std::nullopt}));

    // An explicit choice overrides the default. "Trip" was the one healthy directory, so the
    // directory observations become empty along with the child ones.
    inputs.watchChoices = {{parent, false}};
    result = runSourceLocationSweep(inputs, locality);
    EXPECT_TRUE(result.emptyFolderObservations.empty());
    EXPECT_TRUE(result.directoryObservations.empty());
}
