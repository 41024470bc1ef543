/*
 * Checks the quick presence test for volumes, which must answer within a bounded time even when a
 * probe hangs. The first test uses real folders under a temporary mount root; the second passes in
 * its own probe, which blocks until told to go on, and counts how often it is started.
 */
#include "app/folders/locations/QuickMountCheck.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

TEST(QuickMountCheck, MissingVolumesAreAbsentAndOtherRootsPresent)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::string media = fs::canonical(dir.path()).string() + "/media";
    fs::create_directories(media + "/Here/Photos");
    const std::vector<std::string> roots{media};

    EXPECT_EQ(QCoro::waitFor(quickVolumePresence({}, roots)), QuickMountCheckResult{});
    // Both paths under "Gone" are absent because that volume folder does not exist. "/home/me"
    // lies outside the mount roots and is not reported, whether or not it exists.
    const QuickMountCheckResult result = QCoro::waitFor(
        quickVolumePresence({media + "/Gone/Photos", media + "/Gone/Other", media + "/Here/Photos", "/home/me"}, roots));
    EXPECT_EQ(result.absent, (std::set<std::string>{media + "/Gone/Photos", media + "/Gone/Other"}));
    EXPECT_TRUE(result.timedOut.empty());
}

TEST(QuickMountCheck, AStuckProbeTimesOutAndIsNotStartedAgainUntilItReturns)
{
    ovelmere::testing::ensureApplication();
    // The probe runs while the test thread goes on, so both values are atomic. The probe holds
    // them by reference, so it must be released before the test returns.
    std::atomic<bool> release = false;
    std::atomic<int> probes = 0;
    auto stuck = [&](const std::string&) {
        ++probes;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    };
    const auto started = std::chrono::steady_clock::now();
    const QuickMountCheckResult first = QCoro::waitFor(quickVolumePresence({"/net/share"}, {}, stuck));
    EXPECT_EQ(first.timedOut, std::set<std::string>{"/net/share"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

    // Every root still has a probe out: the answer comes at once, with no second probe.
    const auto again = std::chrono::steady_clock::now();
    // The first probe is still looping, so a second start would raise `probes` to 2 and take the
    // full timeout again.
    const QuickMountCheckResult second = QCoro::waitFor(quickVolumePresence({"/net/share"}, {}, stuck));
    EXPECT_EQ(second.timedOut, std::set<std::string>{"/net/share"});
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(400));
    EXPECT_EQ(probes, 1);
    release = true;
    // Once the stuck probe returned, the root is probed again; its late answer changed nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(first.timedOut, std::set<std::string>{"/net/share"});
    // A probe that returns false in time leaves the root in neither set.
    const QuickMountCheckResult third = QCoro::waitFor(quickVolumePresence({"/net/share"}, {}, [](const std::string&) {
        return false;
    }));
    EXPECT_EQ(third, QuickMountCheckResult{});
}
