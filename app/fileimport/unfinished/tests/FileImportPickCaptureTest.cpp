/*
 * Runs the capture of chosen paths with scripted capture functions and then with real folders. The
 * list version is checked for its limit on parallel work and for answering in the order of the
 * choice; the single version for retrying while a capture is busy and for what it logs. The
 * scripted functions share counters and lists with the test, so they guard them with a mutex or
 * atomics.
 */
#include "app/fileimport/unfinished/FileImportPickCapture.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/log/testing/LogLines.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using Failure = ImportPickBookmarks::CaptureFailure;
using Captured = std::variant<FileImportPick, Failure>;

// Each call makes a new item ID, so the tests compare paths and not whole picks.
FileImportPick pickOf(const std::string& path)
{
    return {.itemID = QUuid::createUuid(), .path = path, .kind = FileImportPick::Kind::file};
}

TEST(FileImportPickCapture, CapturesAtMostFourAtOnceAndKeepsTheOrderOfTheChoice)
{
    // An empty choice gives an empty list, with no placeholder entries.
    EXPECT_TRUE(captureChosenItems({}, [](const std::string&) -> Captured { return Failure::unavailable; }).empty());

    std::atomic<int> running = 0, most = 0;
    std::mutex mutex;
    std::vector<std::string> started;
    const PickCapture capture = [&](const std::string& path) -> Captured {
        {
            // Captures may run on several threads at once, so the list of started paths is changed
            // only under the lock. The lock is released before the sleep, since holding it would
            // make the captures run one after another.
            std::lock_guard lock(mutex);
            started.push_back(path);
        }
        const int now = ++running;
        most = std::max(most.load(), now);
        // The first ones finish last, so answers come back out of order.
        std::this_thread::sleep_for(std::chrono::milliseconds(path == "/1" ? 150 : 20));
        --running;
        // A failed capture must leave an empty entry at its own index. If it were dropped instead,
        // /5 and /6 would move up and be paired with the wrong paths.
        if (path == "/4")
            return Failure::changed;
        return pickOf(path);
    };
    const std::vector<std::string> paths{"/1", "/2", "/3", "/4", "/5", "/6"};
    const std::vector<std::optional<FileImportPick>> picks = captureChosenItems(paths, capture, 4);
    ASSERT_EQ(picks.size(), paths.size());
    for (size_t index = 0; index < paths.size(); ++index) {
        SCOPED_TRACE(paths[index]);
        if (paths[index] == "/4") {
            EXPECT_FALSE(picks[index]);
        } else {
            ASSERT_TRUE(picks[index]);
            EXPECT_EQ(picks[index]->path, paths[index]);
        }
    }
    // Only the upper bound is checked, as how many captures overlap depends on scheduling.
    EXPECT_LE(most.load(), 4);
    EXPECT_EQ(started.size(), paths.size());
}

TEST(FileImportPickCapture, ABusyCaptureIsTriedAgainUntilItsDeadlineAndOtherFailuresAreLoggedAtOnce)
{
    std::map<std::string, int> calls;
    std::mutex mutex;
    // Three busy answers and then a pick, so success takes 3 + 1 = 4 calls. With pauses of 5 ms
    // this fits well within the 300 ms deadline.
    int busyFor = 3;
    const PickCapture capture = [&](const std::string& path) -> Captured {
        std::lock_guard lock(mutex);
        const int call = ++calls[path];
        if (path == "/busy-then-free")
            return call <= busyFor ? Captured(Failure::busy) : Captured(pickOf(path));
        if (path == "/always-busy")
            return Failure::busy;
        return Failure::unavailable;
    };
    const PickCaptureRetry retry{.deadline = std::chrono::milliseconds(300), .pause = std::chrono::milliseconds(5)};

    platform::testing::startLogLines("Scan");
    EXPECT_TRUE(captureChosenItem("/busy-then-free", capture, retry));
    EXPECT_EQ(calls["/busy-then-free"], busyFor + 1);
    EXPECT_FALSE(captureChosenItem("/gone", capture, retry));
    EXPECT_EQ(calls["/gone"], 1) << "only a busy capture is tried again";
    EXPECT_FALSE(captureChosenItem("/always-busy", capture, retry));
    EXPECT_GT(calls["/always-busy"], 1);
    // The capture that succeeded in the end leaves no line, and /always-busy leaves one line for
    // all its attempts. The lines follow the order of the calls above.
    EXPECT_EQ(platform::testing::takeLogLines(),
              "File Import could not capture the chosen item /gone: The item could not be opened.\n"
              "File Import could not capture the chosen item /always-busy: Other chosen items were still being "
              "captured.\n");
}

// Six existing folders and one missing path go through the real bookmarks. The missing one comes
// last, so the loop stops one short and the final entry is checked to be empty.
TEST(FileImportPickCapture, CapturesRealFilesThroughTheirBookmarks)
{
    testing::TempDir dir;
    platform::Preferences preferences(dir.path() / "preferences.json");
    ImportPickBookmarks bookmarks(preferences);
    std::vector<std::string> paths;
    for (int index = 0; index < 6; ++index) {
        const std::filesystem::path folder = dir.path() / ("folder " + std::to_string(index));
        std::filesystem::create_directories(folder);
        paths.push_back(folder.string());
    }
    paths.push_back((dir.path() / "missing").string());
    const std::vector<std::optional<FileImportPick>> picks = captureChosenItems(
        paths, [&bookmarks](const std::string& path) { return bookmarks.capturePickNow(path); });
    ASSERT_EQ(picks.size(), paths.size());
    for (size_t index = 0; index + 1 < paths.size(); ++index) {
        ASSERT_TRUE(picks[index]) << paths[index];
        EXPECT_EQ(picks[index]->path, paths[index]);
        EXPECT_EQ(picks[index]->kind, FileImportPick::Kind::directory);
    }
    EXPECT_FALSE(picks.back());
    EXPECT_EQ(bookmarks.storedImportPickIDs().size(), 0u) << "the open panel still owns the six bookmarks";
}

}  // namespace
}  // namespace ovelmere
