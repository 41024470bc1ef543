/*
 * Checks that a blocked probe holds up only its own lane, that a lane starts probes in order and
 * within its limit, and that withdrawn or abandoned probes do not run. A Gate blocks a probe off
 * the main thread until the test releases it, while settle waits for the expected state to appear.
 * Each probe returns a closure that appends a name to `answered`, so that list shows the order of
 * the answers. Gates and lists are declared outside the block that owns the lanes, so they outlive
 * every probe that refers to them.
 */
#include "app/fileimport/FileImportProbeLanes.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/scan/testing/FileImportFixtures.h"

namespace ovelmere {
namespace {

using Lane = FileImportProbes::Lane;

// Probe bodies that block until released, so that a test decides when a "drive" answers.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    // Stays true once set: a probe that arrives after the release passes straight through, which
    // is how one release lets "boot 1" and then "boot 2" finish.
    bool open = false;
    int entered = 0;

    void pass()
    {
        std::unique_lock lock(mutex);
        // Counted before the wait, so a test can see that a probe has started while it is still
        // blocked.
        ++entered;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so a waiter cannot test `open`, miss the change and then sleep
        // through the notification.
        open = true;
        changed.notify_all();
    }
    int enteredCount()
    {
        std::lock_guard lock(mutex);
        return entered;
    }
};

// A probe that waits at the gate and then records its name on the main thread.
FileImportProbeLanes::Probe probeThrough(Gate* gate, std::vector<std::string>& answered, std::string name)
{
    return [gate, &answered, name] {
        if (gate)
            gate->pass();
        return std::function<void()>([&answered, name] { answered.push_back(name); });
    };
}

class FileImportProbeLanesTest : public testing::FileImportTest {};

TEST(FileImportProbeLane, APicksLaneIsTheKindOfVolumeItsCaptureRecorded)
{
    struct Case {
        const char* what;
        std::optional<std::string> root;
        std::optional<bool> local;
        Lane lane;
    };
    // A lane other than Lane::other needs both facts recorded: local with root "/" gives
    // internalDisk, local with another root gives localVolume, and a missing root or locality
    // falls back to other.
    const std::vector<Case> cases{
        {"the boot volume", "/", true, Lane::internalDisk},
        {"a local card under a removable mount", "/media/ann/CARD", true, Lane::localVolume},
        {"a share", "/mnt/share", false, Lane::other},
        {"locality not recorded", "/", std::nullopt, Lane::other},
        {"local, but no volume root recorded", std::nullopt, true, Lane::other},
    };
    for (const Case& c : cases) {
        FileImportPick pick = testing::folderPick("/media/ann/CARD/DCIM");
        pick.volumeRoot = c.root;
        pick.isLocalVolume = c.local;
        EXPECT_EQ(FileImportProbes::lane(pick), c.lane) << c.what;
    }
}

TEST_F(FileImportProbeLanesTest, AHungDriveHoldsUpOnlyItsOwnLaneWhichRunsNoMoreThanItsLimit)
{
    Gate boot;
    Gate share;
    std::vector<std::string> answered;
    {
        FileImportProbeLanes lanes;
        lanes.submit(Lane::internalDisk, probeThrough(&boot, answered, "boot 1"));
        lanes.submit(Lane::internalDisk, probeThrough(&boot, answered, "boot 2"));
        for (const char* name : {"share 1", "share 2", "share 3"})
            lanes.submit(Lane::other, probeThrough(&share, answered, name));
        lanes.submit(Lane::localVolume, probeThrough(nullptr, answered, "card"));

        ASSERT_TRUE(testing::settle([&] { return answered == std::vector<std::string>{"card"}; }, 30000))
            << "the card answers while the boot volume and the share hang";
        // Both blocked lanes must be full before the counts are read. The limits show here as one
        // running of two for internalDisk and two running of three for other.
        ASSERT_TRUE(testing::settle([&] { return boot.enteredCount() == 1 && share.enteredCount() == 2; }, 30000));
        EXPECT_EQ(lanes.running(Lane::internalDisk), 1u);
        EXPECT_EQ(lanes.waiting(Lane::internalDisk), 1u);
        EXPECT_EQ(lanes.running(Lane::other), 2u);
        EXPECT_EQ(lanes.waiting(Lane::other), 1u);

        boot.release();
        ASSERT_TRUE(testing::settle([&] { return answered.size() == 3; }, 30000));
        EXPECT_EQ(answered, (std::vector<std::string>{"card", "boot 1", "boot 2"})) << "first in, first out";
        EXPECT_EQ(share.enteredCount(), 2) << "the share's third probe still waits";
        share.release();
        // Six answers are the card, two boot and three share probes. The share gate has to open
        // before the lanes are destroyed, or its probes would still be blocked.
        ASSERT_TRUE(testing::settle([&] { return answered.size() == 6; }, 30000));
    }
}

TEST_F(FileImportProbeLanesTest, AWithdrawnWaitingProbeNeverRunsWhileARunningOneStillAnswers)
{
    Gate boot;
    std::vector<std::string> answered;
    bool withdrawnRan = false;
    {
        FileImportProbeLanes lanes;
        const FileImportProbeLanes::Ticket running = lanes.submit(Lane::internalDisk, probeThrough(&boot, answered, "running"));
        const FileImportProbeLanes::Ticket waiting = lanes.submit(Lane::internalDisk, [&withdrawnRan] {
            withdrawnRan = true;
            return std::function<void()>{};
        });
        lanes.submit(Lane::internalDisk, probeThrough(nullptr, answered, "after"));
        // Withdrawing must meet a probe that has really started; without this wait "running" might
        // still be queued and could be withdrawn.
        ASSERT_TRUE(testing::settle([&] { return boot.enteredCount() == 1; }, 30000));

        EXPECT_TRUE(lanes.withdraw(waiting));
        EXPECT_FALSE(lanes.withdraw(waiting)) << "gone already";
        EXPECT_FALSE(lanes.withdraw(running)) << "a running probe is not interrupted";
        // Two probes were waiting; with one withdrawn, "after" is left.
        EXPECT_EQ(lanes.waiting(Lane::internalDisk), 1u);

        boot.release();
        ASSERT_TRUE(testing::settle([&] { return answered.size() == 2; }, 30000));
        EXPECT_EQ(answered, (std::vector<std::string>{"running", "after"}));
        EXPECT_FALSE(withdrawnRan);
    }
}

TEST_F(FileImportProbeLanesTest, ProbesStillWaitingWhenTheLanesGoNeverRun)
{
    Gate boot;
    std::vector<std::string> answered;
    bool waitingRan = false;
    {
        FileImportProbeLanes lanes;
        lanes.submit(Lane::internalDisk, probeThrough(&boot, answered, "running"));
        lanes.submit(Lane::internalDisk, [&waitingRan] {
            waitingRan = true;
            return std::function<void()>{};
        });
        ASSERT_TRUE(testing::settle([&] { return boot.enteredCount() == 1; }, 30000));
        boot.release();  // the running probe ends while the lanes are torn down
    }
    EXPECT_FALSE(waitingRan);
    // Gives an answer still queued for the main thread its chance to run, so that the empty list
    // proves it was dropped and not merely late.
    QCoreApplication::processEvents();
    EXPECT_TRUE(answered.empty()) << "an answer after the lanes went is dropped";
}

}  // namespace
}  // namespace ovelmere
