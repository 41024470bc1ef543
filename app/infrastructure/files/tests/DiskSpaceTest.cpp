/*
 * Checks the arithmetic that decides whether a write fits on a volume, the wording for a full
 * disk, and the probe that picks out files that cannot be read. Made-up capacities give exact
 * boundaries, while temporary folders cover the lookups by path. A capacity that is not known
 * gives "unknown" or no explanation, never a claim that the disk is full.
 */
#include "app/infrastructure/files/DiskSpace.h"

#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

TEST(DiskSpace, LeavesFifteenPercentButNeverDemandsMoreThan200GB)
{
    constexpr int64_t GB = 1'000'000'000;
    // The margin is 15% of 1000 GB, 150 GB, so 160 GB available leaves room for exactly 10 GB. The
    // raw figure would allow 20 GB; the refusal of one byte more shows that it is not the one
    // used.
    const VolumeCapacity terabyte{.total = 1000 * GB, .availableImportant = 160 * GB, .availableRaw = 170 * GB};
    // 15% would be 600 GB, but the cap makes it 200 GB, and 210 less 200 again leaves 10 GB.
    const VolumeCapacity fourTerabytes{.total = 4000 * GB, .availableImportant = 210 * GB, .availableRaw = 210 * GB};
    struct Case { const char* name; int64_t bytes; std::optional<VolumeCapacity> volume; RoomAnswer answer; };
    // The largest byte count guards against overflow: adding the margin to it in 64 bits would
    // wrap round to a negative number that seems to fit.
    const Case cases[] = {
        {"exactly the margin left", 10 * GB, terabyte, RoomAnswer::room},
        {"one byte more", 10 * GB + 1, terabyte, RoomAnswer::noRoom},
        {"the margin is capped at 200 GB", 10 * GB, fourTerabytes, RoomAnswer::room},
        {"negative bytes", -1, terabyte, RoomAnswer::noRoom},
        {"the largest byte count", INT64_MAX, terabyte, RoomAnswer::noRoom},
        {"no capacity", 1, std::nullopt, RoomAnswer::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiskSpace::hasRoom(c.bytes, c.volume), c.answer);
    }
}

TEST(DiskSpace, ReadsTheVolumeOfAPathAndSaysUnknownForAVanishedOne)
{
    ovelmere::testing::TempDir folder;
    const auto capacity = DiskSpace::capacity(folder.path().string());
    ASSERT_TRUE(capacity.has_value());
    EXPECT_GT(capacity->total, 0);
    EXPECT_LE(capacity->availableImportant, capacity->availableRaw);
    // hasRoom does not climb to an existing parent folder, unlike fullDiskExplanation in the next
    // test.
    EXPECT_EQ(DiskSpace::hasRoom(1, (folder.path() / "gone" / "deeper").string()), RoomAnswer::unknown);
}

TEST(DiskSpace, AFailedWriteIsSaidToBeADiskFullOnlyWhenTheRoomIsShort)
{
    const VolumeCapacity nearlyFull{.total = 200'000'000, .availableImportant = 150'000, .availableRaw = 150'000};
    EXPECT_EQ(DiskSpace::fullDiskExplanation("\u201C/media/CARD\u201D", 20'000'000, nearlyFull),
              "The disk \u201C/media/CARD\u201D is full: 150 KB free, and about 20 MB is needed.");
    EXPECT_EQ(DiskSpace::fullDiskExplanation("d", 0, nearlyFull),
              "The disk d is full: 150 KB free, and about 1 MB is needed.")
        << "a write always needs a megabyte";
    const VolumeCapacity roomy{.total = 200'000'000, .availableImportant = 50'000'000, .availableRaw = 50'000'000};
    // 50 MB free covers the 20 MB needed, so the failed write must have another cause and gets no
    // explanation.
    EXPECT_FALSE(DiskSpace::fullDiskExplanation("d", 20'000'000, roomy));
    EXPECT_FALSE(DiskSpace::fullDiskExplanation("d", 20'000'000, std::nullopt));
    // A file not written yet is asked about through the nearest folder that exists.
    ovelmere::testing::TempDir folder;
    EXPECT_FALSE(DiskSpace::fullDiskExplanation((folder.path() / "new" / "photo.tif").string(), 1));
    // No volume has this much free, so the explanation must appear whatever disk the test runs on.
    EXPECT_TRUE(DiskSpace::fullDiskExplanation((folder.path() / "new" / "photo.tif").string(), INT64_MAX));
}

TEST(ReadabilityProbe, CountsMissingAndUnreadableFiles)
{
    ovelmere::testing::TempDir folder;
    const auto readable = folder.path() / "a.jpg";
    const auto locked = folder.path() / "b.jpg";
    std::ofstream(readable) << "x";
    std::ofstream(locked) << "x";
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const bool root = ::geteuid() == 0;  // root reads regardless of permissions
    const auto online = folder.path() / "online.jpg";
    // This file exists and can be opened, so only the classifier can put it among the unreadable
    // ones.
    std::ofstream(online) << "x";
    // The classifier's word decides: a file it does not find on the local disk is unreadable.
    const LocalFileTest isLocal = [&online](const std::string& path) { return path != online.string(); };
    const std::set<int64_t> unreadable = unreadableIDsNow(
        {{1, readable.string()}, {2, locked.string()}, {3, (folder.path() / "missing.jpg").string()},
         {4, folder.path().string()}, {5, ""}, {6, online.string()}},
        isLocal);
    // The classifier accepts 3, 4 and 5, so the probe itself must reject the missing file, the
    // folder and the empty path.
    std::set<int64_t> expected{3, 4, 5, 6};
    if (!root)
        expected.insert(2);
    EXPECT_EQ(unreadable, expected);
}
