/*
 * Tests the rules behind a cloud download offer: whether a drive has room, which totals may be
 * offered and whether an earlier consent still covers them. Drive sizes come from a stub reader or
 * from real folders, and the mount table is text parsed on the spot. The verdict for each drive
 * decides whether its files count as offered or as lacking room. The offered drives make up the
 * download plan, and two such plans are what the consent rule compares.
 */
#include "app/wholemachine/drives/WholeMachineCloudOffer.h"

#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

constexpr int64_t kTB = 1'000'000'000'000;

}  // namespace

// The margin is 15 % of the drive, rounded down, but at most 200 GB. There is room when the
// available bytes less the needed bytes are no fewer than the margin: 400,000,000 - 250,000,000
// leaves exactly the 150,000,000 required.
TEST(WholeMachineCloudOffer, FreeSpaceRuleKeepsTheMarginAndCountsEqualityAsRoom)
{
    struct Case {
        int64_t total;
        int64_t available;
        int64_t needed;
        WholeMachineDiskVerdict verdict;
    };
    using V = WholeMachineDiskVerdict;
    const int64_t small = 1'000'000'000;       // 15 % is 150,000,000
    // Two rows sit at the ends of int64_t. Needing the maximum gives a negative remainder that
    // still fits the type, while the near-minimum available size less 10 does not fit; neither may
    // turn into a large positive remainder and pass as room.
    const Case cases[] = {
        {small, 400'000'000, 250'000'000, V::room},              // exactly the margin left
        {small, 400'000'000, 250'000'001, V::notEnough},         // one byte more
        {10 * kTB, 700'000'000'000, 500'000'000'000, V::room},   // the 200 GB cap, not 1.5 TB
        {10 * kTB, 700'000'000'000, 500'000'000'001, V::notEnough},
        {small, 400'000'000, std::numeric_limits<int64_t>::max(), V::notEnough},
        {small, std::numeric_limits<int64_t>::min() + 1, 10, V::notEnough},  // would overflow
        {7, 7, 6, V::room},  // floor(7 × 0.15) = 1 byte of margin
        {7, 7, 7, V::notEnough},
    };
    for (const Case& c : cases) {
        // The rows have no names, so a failure is told apart by its three numbers.
        SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.available) + " " + std::to_string(c.needed));
        EXPECT_EQ(wholeMachineDiskVerdict(c.total, c.available, c.needed), c.verdict);
    }
}

TEST(WholeMachineCloudOffer, NetworkAndUnreadableVolumesAreNeverSized)
{
    // The share reports 90 TB free for a single needed byte. Size cannot be the reason for its
    // verdict, which leaves isLocal.
    const auto read = [](const std::string& path) -> std::optional<WholeMachineVolumeSpace> {
        if (path == "/mnt/nas")
            return WholeMachineVolumeSpace{.isLocal = false, .totalBytes = 100 * kTB, .availableBytes = 90 * kTB};
        if (path == "/media/u/Card")
            return WholeMachineVolumeSpace{.isLocal = true, .totalBytes = 1000, .availableBytes = 900};
        return std::nullopt;
    };
    // The card stands here twice, one byte apart: its margin is 150 of 1000 bytes, so of 900
    // available 750 may be used and 751 may not. Verdicts come back one per request and in the
    // same order, without being merged by path.
    const auto verdicts = wholeMachineDiskVerdicts({{"/mnt/nas", 1}, {"/media/u/Card", 750}, {"/media/u/Card", 751}, {"/gone", 1}},
                                                   +read);
    using V = WholeMachineDiskVerdict;
    ASSERT_EQ(verdicts.size(), 4u);
    EXPECT_EQ(verdicts[0].second, V::unreadable);
    EXPECT_EQ(verdicts[1].second, V::room);
    EXPECT_EQ(verdicts[2].second, V::notEnough);
    EXPECT_EQ(verdicts[3].second, V::unreadable);
    // The real reader sizes a local folder.
    const auto here = wholeMachineReadVolumeSpace("/");
    ASSERT_TRUE(here);
    EXPECT_GT(here->totalBytes, 0);
}

// A drive is local as the mount table judges it: a USB drive mounted through FUSE (fuseblk) is
// sized, a FUSE share is not, nor is a folder no mount holds.
TEST(WholeMachineCloudOffer, TheMountTableSaysWhetherADriveIsLocal)
{
    const ovelmere::testing::TempDir drive;
    // The resolved path goes into both the mount line and the query, so the two agree even if a
    // link leads to the temporary folder.
    const std::string root = std::filesystem::canonical(drive.path()).string();
    struct Case {
        const char* fsType;
        bool isLocal;
    };
    const Case cases[] = {
        {"fuseblk", true},
        {"ext4", true},
        {"fuse.sshfs", false},
        {"fuse.s3fs", false},  // a FUSE kind of its own reports the far end's sizes
        {"nfs4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fsType);
        // A line in the format of Linux's mountinfo. Only the type after the lone dash differs
        // between the cases, so nothing else can change the answer.
        const auto mounts = platform::parseMountInfo("61 28 8:17 / " + root + " rw,nosuid - " + c.fsType + " /dev/sdb1 rw");
        ASSERT_EQ(mounts.size(), 1u);
        // The mount is made up but the folder is real: whether it is local comes from the table,
        // and the sizes come from the folder itself. That is why even the network types report a
        // total above zero.
        const auto space = wholeMachineReadVolumeSpace(root, mounts);
        ASSERT_TRUE(space);
        EXPECT_EQ(space->isLocal, c.isLocal);
        EXPECT_GT(space->totalBytes, 0);
    }
    // The table's one mount does not hold the folder. The sizes are still read, but the drive does
    // not count as local.
    const auto unheld =
        wholeMachineReadVolumeSpace(root, platform::parseMountInfo("62 28 8:18 / /elsewhere rw - ext4 /dev/sdc1 rw"));
    ASSERT_TRUE(unheld);
    EXPECT_FALSE(unheld->isLocal);
}

TEST(WholeMachineCloudOffer, OfferedAndWithheldTotals)
{
    using V = WholeMachineDiskVerdict;
    // One drive of each sort: "/a" has files and room, "/b" has files but no room, and "/c" has
    // room but nothing eligible.
    WholeMachineCloudOffer offer{
        .roots = {{.rootPath = "/a", .eligibleCount = 2, .eligibleBytes = 100, .eligibleZeroByteCount = 1, .disk = V::room},
                  {.rootPath = "/b", .eligibleCount = 5, .eligibleBytes = 900, .disk = V::notEnough},
                  {.rootPath = "/c", .alreadyCatalogued = 3, .disk = V::room}}};
    EXPECT_TRUE(offer.hasCloudOffer());
    EXPECT_TRUE(offer.hasRoomForCloudOffer());
    EXPECT_EQ(offer.offeredCloudFileCount(), 2);
    EXPECT_EQ(offer.offeredCloudByteCount(), 100);
    EXPECT_EQ(offer.offeredZeroByteFileCount(), 1);
    EXPECT_EQ(offer.cloudFilesWithoutRoom(), 5);
    // "/c" is missing from the consented roots although it has room, since it adds no files to
    // download.
    EXPECT_EQ(offer.offeredCloudDownloadPlan(),
              (WholeMachineCloudDownloadPlan{.consentedRoots = {"/a"}, .expectedFiles = 2, .expectedBytes = 100}));
    EXPECT_EQ(offer.roots[2].alreadyCataloguedNote(),
              "3 cloud-only files are already in your library, right-click them and choose Materialize to bring their "
              "bytes back whenever you want. Nothing new for this run to offer.");
    EXPECT_FALSE(offer.roots[0].alreadyCataloguedNote());

    // With "/b" offered too, the sum is 100 plus the largest int64_t, which must stop at the top
    // and not wrap to a negative total.
    offer.roots[1].disk = V::room;
    offer.roots[1].eligibleBytes = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(offer.offeredCloudByteCount(), std::numeric_limits<int64_t>::max());  // saturates
    EXPECT_FALSE(WholeMachineCloudOffer{}.offeredCloudDownloadPlan());
}

// Consent carries over when each current root was agreed to and neither the files nor the bytes
// exceed the saved numbers. Negative current numbers are refused. So is a saved number at the top
// of int64_t, even for one file of one byte: byte sums stop at that value, so it may stand for a
// larger amount.
TEST(WholeMachineCloudOffer, EarlierConsentCoversAnOfferThatAsksNoMore)
{
    constexpr int64_t kTop = std::numeric_limits<int64_t>::max();
    // Two roots, so that a current plan naming just one of them is a true subset.
    const WholeMachineCloudDownloadPlan saved{.consentedRoots = {"/", "/media/u/Card"}, .expectedFiles = 5, .expectedBytes = 500};
    struct Case {
        const char* what;
        WholeMachineCloudDownloadPlan saved;
        WholeMachineCloudDownloadPlan current;
        bool covers;
    };
    const Case cases[] = {
        {"the same plan", saved, saved, true},
        {"fewer files and bytes on one root", saved, {.consentedRoots = {"/"}, .expectedFiles = 2, .expectedBytes = 10}, true},
        {"one file more", saved, {.consentedRoots = {"/"}, .expectedFiles = 6, .expectedBytes = 500}, false},
        {"one byte more", saved, {.consentedRoots = {"/"}, .expectedFiles = 5, .expectedBytes = 501}, false},
        {"a root not agreed to", saved, {.consentedRoots = {"/mnt/other"}, .expectedFiles = 1, .expectedBytes = 1}, false},
        {"negative current files", saved, {.consentedRoots = {"/"}, .expectedFiles = -1, .expectedBytes = 1}, false},
        {"negative current bytes", saved, {.consentedRoots = {"/"}, .expectedFiles = 1, .expectedBytes = -1}, false},
        {"saved bytes at the top", {.consentedRoots = {"/"}, .expectedFiles = 5, .expectedBytes = kTop},
         {.consentedRoots = {"/"}, .expectedFiles = 1, .expectedBytes = 1}, false},
        {"saved files at the top", {.consentedRoots = {"/"}, .expectedFiles = kTop, .expectedBytes = 5},
         {.consentedRoots = {"/"}, .expectedFiles = 1, .expectedBytes = 1}, false},
        {"just below the top", {.consentedRoots = {"/"}, .expectedFiles = kTop - 1, .expectedBytes = kTop - 1},
         {.consentedRoots = {"/"}, .expectedFiles = kTop - 1, .expectedBytes = kTop - 1}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wholeMachineConsentCovers(c.saved, c.current), c.covers) << c.what;
}
