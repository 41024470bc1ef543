/*
 * Checks the room decision on hand-made capacities first, then the capacity read for a real
 * temporary folder, and last the probe that picks out unreadable files by ID. The room question is
 * asked with a ready capacity as well as with a path, and either form can answer unknown.
 */
#include "app/infrastructure/DiskSpace.h"

#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/infrastructure/BlockingFileQueues.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

TEST(DiskSpace, LeavesFifteenPercentButNeverDemandsMoreThan200GB)
{
    constexpr int64_t GB = 1'000'000'000;
    // 15 % of 1000 GB is 150 GB, so 160 - 10 leaves exactly the margin. One byte more fails,
    // although the raw 170 GB would still allow it: the important figure decides.
    const VolumeCapacity terabyte{.total = 1000 * GB, .availableImportant = 160 * GB, .availableRaw = 170 * GB};
    // 15 % would be 600 GB here; 210 - 10 = 200 GB is enough only because of the cap.
    const VolumeCapacity fourTerabytes{.total = 4000 * GB, .availableImportant = 210 * GB, .availableRaw = 210 * GB};
    struct Case { const char* name; int64_t bytes; std::optional<VolumeCapacity> volume; RoomAnswer answer; };
    // The largest byte count also guards the arithmetic, since adding a margin to it would
    // overflow int64_t.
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
    EXPECT_EQ(DiskSpace::hasRoom(1, (folder.path() / "gone" / "deeper").string()), RoomAnswer::unknown);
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
    // ID 4 is a folder that exists, yet it is expected among the unreadable ones.
    const std::set<int64_t> unreadable = unreadableIDsNow(
        {{1, readable.string()}, {2, locked.string()}, {3, (folder.path() / "missing.jpg").string()},
         {4, folder.path().string()}, {5, ""}});
    std::set<int64_t> expected{3, 4, 5};
    if (!root)
        expected.insert(2);
    EXPECT_EQ(unreadable, expected);
}
