#include "app/thumbnails/plan/ThumbnailBuildPreflight.h"

#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace Preflight = ThumbnailBuildPreflight;
using Record = Preflight::RecordTuple;

TEST(ThumbnailBuildPreflight, QuickPassPutsEachRecordInOneCategory)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const std::string granted = (folders.root() / "Pictures").string();
    std::filesystem::create_directories(ThumbnailCacheBuilder::cacheFolder());
    std::ofstream(ThumbnailCacheBuilder::cacheURL("/mnt/Card/DCIM/cached.jpg")) << "png";

    int mountTests = 0;
    const auto presence = [&](const std::string& root) {
        ++mountTests;
        return root != "/mnt/Card";
    };
    const std::vector<Record> records = {
        {"/mnt/Card/DCIM/cached.jpg", 10},  // cached although its drive is away
        {"/mnt/Card/DCIM/a.jpg", 10},
        {"/mnt/Card/DCIM/b.jpg", 10},
        {"/mnt/Other/c.jpg", 10},           // present drive, not granted
        {"/mnt//d.jpg", 10},                // no volume name: straight to the access test
        {granted + "/e.jpg", 10},
        {granted + " Backup/f.jpg", 10},    // beside the granted folder, not in it
    };
    const Preflight::Plan plan = Preflight::quickPlan(records, {granted}, presence);
    EXPECT_EQ(plan.cached, 1);
    EXPECT_EQ(plan.driveAbsent, 2);
    EXPECT_EQ(plan.absentVolumes, std::vector<std::string>{"/mnt/Card"});
    EXPECT_EQ(mountTests, 2) << "one mount test per volume";
    EXPECT_EQ(plan.ready, 1);
    EXPECT_EQ(plan.pendingRecords, (std::vector<Record>{records[5]}));
    EXPECT_EQ(plan.noAccess, 3);
    EXPECT_EQ(plan.cached + plan.ready + plan.noAccess + plan.driveAbsent, static_cast<int64_t>(records.size()));
    EXPECT_TRUE(plan.freeSpace.has_value());

    const Preflight::Plan empty = Preflight::quickPlan({}, {}, presence);
    EXPECT_EQ(empty.cached + empty.ready + empty.noAccess + empty.driveAbsent, 0);
    EXPECT_TRUE(empty.rootsNeedingAccess.empty());
    EXPECT_TRUE(empty.freeSpace.has_value());
}

TEST(ThumbnailBuildPreflight, OffersOneFolderPerGrantRootOrTheWholeVolume)
{
    struct Case {
        std::vector<std::string> paths;
        std::vector<std::string> roots;
    };
    const Case cases[] = {
        {{"/home/ann/Pictures/2021/a.jpg", "/home/ann/Pictures/2022/b.jpg"}, {"/home/ann/Pictures"}},
        {{"/home/ann/Pictures/2021/a.jpg", "/srv/photos/x.jpg"}, {"/home/ann/Pictures/2021", "/srv/photos"}},
        {{"/a/1/x.jpg", "/b/1/x.jpg", "/c/1/x.jpg", "/d/1/x.jpg"}, {"/"}},
        {{"/mnt/Card/DCIM/a.jpg", "/mnt/Card/DCIM/b.jpg", "/mnt/Card/Other/c.jpg"},
         {"/mnt/Card/DCIM", "/mnt/Card/Other"}},
        {{"/mnt/Card/1/a.jpg", "/mnt/Card/2/a.jpg", "/mnt/Card/3/a.jpg", "/mnt/Card/4/a.jpg"}, {"/mnt/Card"}},
        {{"/a.jpg"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.front());
        EXPECT_EQ(Preflight::grantableRoots(c.paths), c.roots);
    }
    EXPECT_EQ(Preflight::grantRoot("/home/ann/Pictures/2021/a.jpg"), "/home/ann/Pictures");
    EXPECT_EQ(Preflight::grantRoot("/mnt/Disk/DCIM/a.jpg"), "/mnt/Disk/DCIM");
    EXPECT_EQ(Preflight::grantRoot("/srv/a.jpg"), "/srv");
    EXPECT_EQ(Preflight::commonAncestor({"/a.jpg", "/b.jpg"}), std::nullopt);
    EXPECT_EQ(Preflight::commonAncestor({"/Users/x/1.jpg", "/Users/y/2.jpg"}), "/Users");
    EXPECT_EQ(Preflight::commonAncestor({}), std::nullopt);
}

TEST(ThumbnailBuildPreflight, CloudPassCountsSizesAndKeepsRecordOrder)
{
    ovelmere::testing::ensureCoreApplication();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    std::vector<Record> records;
    const CloudFileClass pattern[] = {CloudFileClass::local, CloudFileClass::placeholder, CloudFileClass::placeholder,
                                      CloudFileClass::placeholder, CloudFileClass::damagedOrNeverUploaded,
                                      CloudFileClass::unknownAllocation, CloudFileClass::absent};
    const int64_t sizes[] = {1, kMax - 5, 10, 0, 1, 1, 1};
    for (int i = 0; i < 7; ++i)
        records.push_back({"/p/" + std::to_string(i), sizes[i]});

    const auto classes = QCoro::waitFor(Preflight::cloudClasses(records, [&](const std::string& path) {
        return pattern[std::stoi(path.substr(3))];
    }));
    ASSERT_EQ(classes, std::vector<CloudFileClass>(std::begin(pattern), std::end(pattern)));
    const Preflight::Refinement tally = Preflight::tally(records, classes);
    EXPECT_EQ(tally.ready, 1);
    EXPECT_EQ(tally.cloud, 3);
    EXPECT_EQ(tally.cloudBytesKnown, kMax) << "the byte sum saturates";
    EXPECT_EQ(tally.cloudUnknownSizeCount, 1);
    EXPECT_EQ(tally.cloudRecords.size(), 3u);
    EXPECT_EQ(tally.damaged, 1);
    EXPECT_EQ(tally.unknown, 1);
    EXPECT_EQ(tally.missing, 1);

    EXPECT_EQ(Preflight::probeWidth(3), 2);
    EXPECT_EQ(Preflight::probeWidth(16), 8);
    EXPECT_EQ(Preflight::probeWidth(7), 5);
}

TEST(ThumbnailBuildPreflight, FullPlanProbesTheReadyFiles)
{
    ovelmere::testing::ensureCoreApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    const auto photos = folders.root() / "photos";
    std::filesystem::create_directories(photos);
    std::ofstream(photos / "here.jpg") << "jpeg";
    const std::vector<Record> records = {{(photos / "here.jpg").string(), 4}, {(photos / "gone.jpg").string(), 4}};

    const Preflight::Plan plan = QCoro::waitFor(Preflight::plan(records, {photos.string()}));
    EXPECT_EQ(plan.ready, 1);
    EXPECT_EQ(plan.missing, 1);
    EXPECT_TRUE(plan.pendingRecords.empty());
}

// A sparse file on this disk, without a provider's mark, is no online-only photo: the plan
// builds it (its read then says what it is), and the launch notice does not count it.
TEST(ThumbnailBuildPreflight, ASparseFileOnThisDiskIsReadyNotOnlineOnly)
{
    ovelmere::testing::ensureCoreApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    const auto photos = folders.root() / "photos";
    std::filesystem::create_directories(photos);
    std::ofstream(photos / "sparse.jpg").flush();
    std::filesystem::resize_file(photos / "sparse.jpg", 2'000'000'000);
    if (!unallocatedLocalFileSize(photos / "sparse.jpg"))
        GTEST_SKIP() << "the photos folder is not on a local disk";
    const std::vector<Record> records = {{(photos / "sparse.jpg").string(), 2'000'000'000}};
    const Preflight::Plan plan = QCoro::waitFor(Preflight::plan(records, {photos.string()}));
    EXPECT_EQ(plan.ready, 1);
    EXPECT_EQ(plan.cloud, 0);
}
