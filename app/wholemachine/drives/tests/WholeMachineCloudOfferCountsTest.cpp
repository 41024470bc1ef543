/*
 * Tests the counting of cloud-only files that a scan can still offer, on hand-built discovery
 * results. A coroutine stands in for the catalogue: it takes a slice of paths and gives back those
 * the catalogue does not hold, or nullopt when it cannot tell. The same kind of filter then feeds
 * the rows built per drive, where the counts meet a free-space verdict worked out on a thread
 * pool. The panel texts and the check of a cloud folder are plain calls that need neither.
 */
#include "app/wholemachine/drives/WholeMachineCloudOfferCounts.h"

#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "app/scan/testing/CoreApplication.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

// Sightings with an even index have 0 bytes and those with an odd index have 10, so 2500 of them
// hold 1250 empty files and 12,500 bytes. Only the count and the sightings are filled in; a test
// that needs the byte total sets placeholderBytes itself.
WholeMachineRootDiscovery driveWithSightings(int count)
{
    WholeMachineRootDiscovery drive;
    drive.placeholderCount = count;
    for (int i = 0; i < count; ++i)
        drive.placeholderSightings.push_back({"/d/f" + std::to_string(i), i % 2 ? 10 : 0});
    return drive;
}

TEST(WholeMachineCloudOffer, CountsWhatTheCatalogueDoesNotHoldInSlicesOfAThousand)
{
    // Each call adds the size of the slice it was given, so the vector shows both how often the
    // filter was asked and how the paths were cut up.
    std::vector<size_t> calls;
    // Giving every path back means that the catalogue holds none of them.
    const auto everything = [&](std::vector<std::string> paths) -> QCoro::Task<std::optional<std::vector<std::string>>> {
        calls.push_back(paths.size());
        co_return paths;
    };
    EXPECT_EQ(QCoro::waitFor(wholeMachineCloudOfferCounts(driveWithSightings(2500), everything)),
              (WholeMachineCloudOfferCounts{2500, 1250 * 10, 1250, false}));
    EXPECT_EQ(calls, (std::vector<size_t>{1000, 1000, 500}));

    // The second slice cannot be checked: counted in full, and the answer is approximate.
    calls.clear();
    const auto secondFails = [&](std::vector<std::string> paths) -> QCoro::Task<std::optional<std::vector<std::string>>> {
        calls.push_back(paths.size());
        if (calls.size() == 2)
            co_return std::nullopt;
        // An empty answer means the catalogue holds the whole slice, so slices one and three add
        // nothing to the counts.
        co_return std::vector<std::string>{};
    };
    // What remains is the second slice, the sightings 1000 to 1999: 1000 files, of which 500 have
    // 10 bytes and 500 have none.
    EXPECT_EQ(QCoro::waitFor(wholeMachineCloudOfferCounts(driveWithSightings(2500), secondFails)),
              (WholeMachineCloudOfferCounts{1000, 500 * 10, 500, true}));

    // No placeholders, or sightings cut short: the core is not asked.
    calls.clear();
    EXPECT_EQ(QCoro::waitFor(wholeMachineCloudOfferCounts(WholeMachineRootDiscovery{}, everything)),
              WholeMachineCloudOfferCounts{});
    // The totals set here differ from what the three sightings would add up to (3 files, 10 bytes,
    // 2 empty), so the expected 9, 90 and 1 can only come from the totals.
    WholeMachineRootDiscovery truncated = driveWithSightings(3);
    truncated.placeholderSightingsTruncated = true;
    truncated.placeholderCount = 9;
    truncated.placeholderBytes = 90;
    truncated.zeroBytePlaceholderCount = 1;
    EXPECT_EQ(QCoro::waitFor(wholeMachineCloudOfferCounts(truncated, everything)),
              (WholeMachineCloudOfferCounts{9, 90, 1, true}));
    EXPECT_TRUE(calls.empty());

    // A negative size adds nothing and counts as zero bytes; byte sums saturate.
    WholeMachineRootDiscovery odd;
    odd.placeholderCount = 3;
    odd.placeholderSightings = {{"/a", -5}, {"/b", INT64_MAX}, {"/c", 7}};
    EXPECT_EQ(QCoro::waitFor(wholeMachineCloudOfferCounts(odd, everything)),
              (WholeMachineCloudOfferCounts{3, INT64_MAX, 1, false}));
}

TEST(WholeMachineCloudOffer, PanelMessagesAndCloudFolders)
{
    EXPECT_EQ(wholeMachineDriveAccessMessage({{.displayName = "Card"}}),
              "Ovelmere needs permission to read this drive: Card. Select it.");
    EXPECT_EQ(wholeMachineDriveAccessMessage({{.displayName = "Startup Disk", .kind = WholeMachineVolumeKind::boot},
                                              {.displayName = "Card"}}),
              "Ovelmere needs permission to read these drives: Startup Disk, Card. Select them all in one go "
              "(Ctrl-click, or Ctrl+A). Your startup disk is listed as \u201CStartup Disk\u201D.");
    EXPECT_EQ(wholeMachineOneDriveAccessMessage({.displayName = "Card"}),
              "Ovelmere needs permission to read \u201CCard\u201D so it can scan that drive.");

    testing::TempDir dir;
    std::ofstream(dir / "file") << "x";
    EXPECT_EQ(wholeMachineCloudFolderAccess(dir.path().string()), WholeMachineCloudFolderAccess::readable);
    EXPECT_EQ(wholeMachineCloudFolderAccess((dir / "missing").string()), WholeMachineCloudFolderAccess::missing);
    // A path that exists but is a plain file gets the same answer as one that does not exist.
    EXPECT_EQ(wholeMachineCloudFolderAccess((dir / "file").string()), WholeMachineCloudFolderAccess::missing);
}

TEST(WholeMachineCloudOffer, RowsForDrivesWithCloudOnlyOrDamagedFilesInRootOrder)
{
    // The free-space verdicts come back from the pool through the event loop.
    ovelmere::testing::ensureCoreApplication();
    WholeMachineDiscoveryResult result;
    WholeMachineRootDiscovery plain;
    plain.rootPath = "/media/u/Plain";
    plain.walked = true;
    // The four sightings are worth 0, 10, 0 and 10 bytes. With the first one in the catalogue, 3
    // files, 20 bytes and 1 empty file stay eligible, and 4 - 3 = 1 is already catalogued.
    WholeMachineRootDiscovery cloud = driveWithSightings(4);
    cloud.rootPath = "/media/u/Card";
    cloud.displayName = "Card";
    cloud.placeholderBytes = 20;
    cloud.walked = true;
    WholeMachineRootDiscovery damaged;
    damaged.rootPath = "/mnt/nas";
    damaged.displayName = "nas";
    damaged.damagedOrNeverUploadedCount = 2;
    damaged.walked = true;
    damaged.cancelled = true;
    result.roots = {plain, cloud, damaged};
    // The catalogue holds the first sighting already.
    const auto filter = [](std::vector<std::string> paths) -> QCoro::Task<std::optional<std::vector<std::string>>> {
        std::erase(paths, "/d/f0");
        co_return paths;
    };
    // Knows the card alone. The share gets nullopt, which becomes the verdict "unreadable" further
    // down. The lambda captures nothing, so the unary plus can turn it into a function pointer.
    const auto read = [](const std::string& path) -> std::optional<WholeMachineVolumeSpace> {
        if (path == "/media/u/Card")
            return WholeMachineVolumeSpace{.isLocal = true, .totalBytes = 1000, .availableBytes = 900};
        return std::nullopt;
    };
    QThreadPool pool;
    const std::vector<WholeMachineCloudOfferRoot> rows =
        QCoro::waitFor(wholeMachineCloudOfferRoots(result, filter, pool, +read));
    ASSERT_EQ(rows.size(), 2u) << "a drive with neither is left out";
    // There is room because the margin on 1000 bytes is 150, and 900 - 20 leaves far more than
    // that.
    EXPECT_EQ(rows[0], (WholeMachineCloudOfferRoot{.rootPath = "/media/u/Card",
                                                   .displayName = "Card",
                                                   .foundCount = 4,
                                                   .foundBytes = 20,
                                                   .eligibleCount = 3,
                                                   .eligibleBytes = 20,
                                                   .eligibleZeroByteCount = 1,
                                                   .alreadyCatalogued = 1,
                                                   .completedFully = true,
                                                   .disk = WholeMachineDiskVerdict::room}));
    EXPECT_EQ(rows[1].rootPath, "/mnt/nas");
    EXPECT_EQ(rows[1].damagedCount, 2);
    // This drive has no placeholders; its damaged files alone earn it a row.
    EXPECT_EQ(rows[1].eligibleCount, 0);
    EXPECT_FALSE(rows[1].completedFully) << "a stopped walk";
    EXPECT_EQ(rows[1].disk, WholeMachineDiskVerdict::unreadable);

    result.roots = {plain};
    EXPECT_TRUE(QCoro::waitFor(wholeMachineCloudOfferRoots(result, filter, pool, +read)).empty());
}

}  // namespace
}  // namespace ovelmere
