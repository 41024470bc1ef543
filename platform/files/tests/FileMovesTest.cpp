/*
 * Checks the moves, exchanges, flushes and unnamed files that safe file replacement is built from,
 * on real files in temporary folders. Refusals are tested by their errno value and by reading both
 * sides afterwards, since a refused move must change nothing. One test races several threads to
 * the same destination, and the last one follows an unnamed file from opening to naming or
 * dropping.
 */
#include "platform/files/FileMoves.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere::platform;
namespace fs = std::filesystem;

namespace {

using ovelmere::testing::folderNames;
using ovelmere::testing::readText;
using ovelmere::testing::writeText;

}  // namespace

TEST(MoveNoReplace, MovesIntoAFreePlace)
{
    ovelmere::testing::TempDir dir;
    writeText(dir / "a.jpg", "photo");
    ASSERT_TRUE(moveNoReplace(dir / "a.jpg", dir / "b.jpg").ok());
    EXPECT_FALSE(fs::exists(dir / "a.jpg"));
    EXPECT_EQ(readText(dir / "b.jpg"), "photo");
}

TEST(MoveNoReplace, RefusesAnOccupiedPlaceAndLeavesBothIntact)
{
    ovelmere::testing::TempDir dir;
    writeText(dir / "new.jpg", "new");
    writeText(dir / "old.jpg", "old");
    fs::create_directories(dir / "folder");

    const SysStatus status = moveNoReplace(dir / "new.jpg", dir / "old.jpg");
    EXPECT_EQ(status.error, EEXIST);
    // The message must name the occupied place, in quotes, so that a user can tell which file was
    // in the way.
    EXPECT_NE(status.message().find("\"" + (dir / "old.jpg").string() + "\""), std::string::npos);
    EXPECT_EQ(readText(dir / "new.jpg"), "new");
    EXPECT_EQ(readText(dir / "old.jpg"), "old");

    // An occupied place is refused whatever holds it: a folder gives the same error as a file, and
    // the file is not moved into it.
    EXPECT_EQ(moveNoReplace(dir / "new.jpg", dir / "folder").error, EEXIST);
    EXPECT_EQ(moveNoReplace(dir / "absent.jpg", dir / "elsewhere.jpg").error, ENOENT);
}

TEST(MoveReplacing, ReplacesFilesAndFoldersAndRemovesWhatItDisplaced)
{
    ovelmere::testing::TempDir dir;
    writeText(dir / "staging.json", "new");
    writeText(dir / "prefs.json", "old");
    ASSERT_TRUE(moveReplacing(dir / "staging.json", dir / "prefs.json").ok());
    EXPECT_EQ(readText(dir / "prefs.json"), "new");
    EXPECT_FALSE(fs::exists(dir / "staging.json"));

    fs::create_directories(dir / "incoming/sub");
    writeText(dir / "incoming/sub/x", "x");
    // The destination folder is not empty, which a plain rename would refuse.
    fs::create_directories(dir / "store/old");
    ASSERT_TRUE(moveReplacing(dir / "incoming", dir / "store").ok());
    EXPECT_TRUE(fs::exists(dir / "store/sub/x"));
    // The folder is replaced as a whole, not merged: what it held before is gone.
    EXPECT_FALSE(fs::exists(dir / "store/old"));
    EXPECT_FALSE(fs::exists(dir / "incoming"));
}

TEST(MoveReplacing, MovesIntoAFreePlaceAndReportsAMissingSource)
{
    ovelmere::testing::TempDir dir;
    writeText(dir / "a", "a");
    ASSERT_TRUE(moveReplacing(dir / "a", dir / "b").ok());
    EXPECT_EQ(readText(dir / "b"), "a");
    // The source went away with the first move, so the second fails and must leave the destination
    // as it was.
    EXPECT_EQ(moveReplacing(dir / "a", dir / "b").error, ENOENT);
    EXPECT_EQ(readText(dir / "b"), "a");
}

// The place is free when the writers start, so one may find it empty and then lose it to another
// before its own move. Such a loser must still replace what it finds instead of reporting an
// error.
TEST(MoveReplacing, WritersRacingIntoAFreePlaceAllSucceed)
{
    constexpr int kWriters = 8;
    // The outcome depends on thread timing, so many rounds, each in a fresh folder, give the
    // collision more chances to occur.
    for (int round = 0; round < 100; ++round) {
        ovelmere::testing::TempDir dir;
        for (int i = 0; i < kWriters; ++i)
            writeText(dir / ("staging" + std::to_string(i)), std::to_string(i));
        std::latch start(kWriters);
        std::atomic<int> failed{0};
        std::vector<std::thread> writers;
        for (int i = 0; i < kWriters; ++i)
            writers.emplace_back([&, i] {
                // The latch holds every thread until all eight have arrived, so the moves begin as
                // close together as possible.
                start.arrive_and_wait();
                if (!moveReplacing(dir / ("staging" + std::to_string(i)), dir / "prefs.json").ok())
                    ++failed;
            });
        for (std::thread& writer : writers)
            writer.join();
        ASSERT_EQ(failed, 0) << "round " << round;
        const std::string kept = readText(dir / "prefs.json");
        // Each staging file holds one digit, 0 to 7, so a single character means one writer's
        // content survived whole. Which writer wins is left open.
        EXPECT_EQ(kept.size(), 1u);
        EXPECT_EQ(ovelmere::testing::folderNames(dir.path()).size(), 1u) << "no staging file or displaced item is left";
    }
}

TEST(MoveReplacing, NeverReplacesAFolderWithAFileOrTheOtherWayRound)
{
    ovelmere::testing::TempDir dir;
    writeText(dir / "file", "data");
    fs::create_directories(dir / "folder/inside");
    writeText(dir / "folder/inside/keep", "keep");
    // The error tells which side was the folder: EISDIR when the destination is one, ENOTDIR when
    // the source is.
    EXPECT_EQ(moveReplacing(dir / "file", dir / "folder").error, EISDIR);
    EXPECT_EQ(moveReplacing(dir / "folder", dir / "file").error, ENOTDIR);
    EXPECT_EQ(readText(dir / "folder/inside/keep"), "keep");
    EXPECT_EQ(readText(dir / "file"), "data");
}

TEST(ExchangePaths, SwapsTwoItems)
{
    ovelmere::testing::TempDir dir;
    writeText(dir / "a", "a");
    writeText(dir / "b", "b");
    ASSERT_TRUE(exchangePaths(dir / "a", dir / "b").ok());
    EXPECT_EQ(readText(dir / "a"), "b");
    EXPECT_EQ(readText(dir / "b"), "a");
}

TEST(Fsync, FlushesFilesAndFoldersAndReportsMissingOnes)
{
    ovelmere::testing::TempDir dir;
    writeText(dir / "a", "a");
    EXPECT_TRUE(fsyncFile(dir / "a").ok());
    EXPECT_TRUE(fsyncFolder(dir.path()).ok());
    EXPECT_EQ(fsyncFile(dir / "missing").error, ENOENT);
    // A plain file given as a folder is an error, not flushed as a file.
    EXPECT_EQ(fsyncFolder(dir / "a").error, ENOTDIR);
}

TEST(UnnamedFile, AppearsOnlyOnceNamedAndNeverReplaces)
{
    ovelmere::testing::TempDir dir;
    writeText(dir / "taken.jpg", "old");
    const int file = openUnnamedFile(dir.path(), 0644);
    // These two errors are taken as missing support and skip the test; any other failure is caught
    // by the assertion below.
    if (file < 0 && (errno == EOPNOTSUPP || errno == EISDIR))
        GTEST_SKIP() << "this file system makes no unnamed files";
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "new", 3), 3);
    EXPECT_TRUE(fsyncDescriptor(file, dir / "new.jpg").ok());
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"taken.jpg"}) << "nothing shows before the name";

    // A failed naming does not use up the file: after EEXIST and ENOENT the same descriptor can
    // still be given a free name.
    EXPECT_EQ(nameUnnamedFile(file, dir / "taken.jpg").error, EEXIST);
    EXPECT_EQ(readText(dir / "taken.jpg"), "old");
    EXPECT_EQ(nameUnnamedFile(file, dir / "missing" / "new.jpg").error, ENOENT);
    ASSERT_TRUE(nameUnnamedFile(file, dir / "new.jpg").ok());
    ::close(file);
    EXPECT_EQ(readText(dir / "new.jpg"), "new");

    // Closed without a name, a file leaves nothing.
    const int dropped = openUnnamedFile(dir.path(), 0644);
    ASSERT_GE(dropped, 0);
    ASSERT_EQ(::write(dropped, "gone", 4), 4);
    ::close(dropped);
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"new.jpg", "taken.jpg"}));

    refuseUnnamedFilesForTesting(true);
    // Cleared first, so that the value checked below can only come from this call.
    errno = 0;
    EXPECT_EQ(openUnnamedFile(dir.path(), 0644), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    // The refusal outlasts the call, so it is switched off again for whatever runs next in this
    // process.
    refuseUnnamedFilesForTesting(false);
}
