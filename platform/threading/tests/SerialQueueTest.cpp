/*
 * The queue's order, its delays and its thread are checked within this process, mostly by letting
 * a queue's destruction or a promise mark the point after which results may be read. How a held
 * queue behaves at exit needs a program that really ends, so the last test runs this same program
 * as a child limited to the trial test. The child leaves marker files in a temporary folder named
 * by an environment variable, and the parent judges the exit by which of them exist.
 */
#include "platform/threading/SerialQueue.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/ChildRun.h"
#include "platform/testing/TempDir.h"

using ovelmere::platform::SerialQueue;

TEST(SerialQueue, RunsTasksOneAtATimeInOrderOnItsOwnThread)
{
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::thread::id worker;
    {
        SerialQueue queue("com.quenmoor.Vantelle.render", "render");
        EXPECT_EQ(queue.label(), "com.quenmoor.Vantelle.render");
        for (int i = 0; i < 50; ++i)
            queue.async([&, i] {
                // fetch_add gives the count before adding, so anything but 0 means another task is
                // still inside.
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                // A plain vector suffices: one thread writes it, and the queue's destructor joins
                // that thread before the test reads it.
                order.push_back(i);
                worker = std::this_thread::get_id();
                running.fetch_sub(1);
            });
    }  // destruction runs what is due
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueue, RunsByDueTimeAndDropsWhatIsNotDueAtDestruction)
{
    std::mutex lock;
    std::vector<std::string> ran;
    auto record = [&](std::string name) {
        return [&, name] {
            std::lock_guard guard(lock);
            ran.push_back(name);
        };
    };
    std::promise<void> laterRan;
    {
        SerialQueue queue("test.queue");
        queue.asyncAfter(0.05, [&] {
            record("later")();
            laterRan.set_value();
        });
        queue.async(record("now"));
        queue.asyncAfter(3600, record("next hour"));
        // Without this wait the queue could be destroyed within the 50 ms, and "later" would be
        // dropped along with "next hour".
        laterRan.get_future().wait();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "later"}));
}

TEST(SerialQueue, TwoOwnersHaveTwoThreads)
{
    // Both queues live until the ids are compared; the id of a thread that has ended may be given
    // to a new one.
    SerialQueue first("first");
    SerialQueue second("second");
    std::promise<std::thread::id> firstThread;
    std::promise<std::thread::id> secondThread;
    first.async([&] { firstThread.set_value(std::this_thread::get_id()); });
    second.async([&] { secondThread.set_value(std::this_thread::get_id()); });
    EXPECT_NE(firstThread.get_future().get(), secondThread.get_future().get());
}

namespace {

namespace fs = std::filesystem;

constexpr const char* kExitTrialFolder = "OVELMERE_QUEUE_EXIT_TRIAL";

SerialQueue* heldQueue = nullptr;

// Runs once the exit has waited for the running task: a task handed over now is dropped unrun.
void handOverOnceTheExitBegan()
{
    const fs::path folder = std::getenv(kExitTrialFolder);
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> outcome = ran->get_future();
    heldQueue->async([ran] { ran->set_value(); });
    // Leaves the task's copy as the only owner of the promise. If the queue destroys the task
    // unrun, the promise goes with it and the future ends with a broken promise instead of waiting
    // forever.
    ran.reset();
    ovelmere::testing::markHowItEnded(outcome, folder / "ran after the exit began",
                                      folder / "dropped after the exit began");
}

}  // namespace

// The child of the trial below: ends the program while a held task runs and another waits behind it.
TEST(SerialQueueExitTrialChild, EndsTheProgramWhileATaskRuns)
{
    const char* folder = std::getenv(kExitTrialFolder);
    // In an ordinary run of all tests the variable is unset, and going on would end the whole test
    // program.
    if (!folder)
        GTEST_SKIP() << "runs only as the exit trial's child";
    std::atexit(handOverOnceTheExitBegan);  // registered first, so it runs after the queue's wait
    heldQueue = new SerialQueue("held", {}, SerialQueue::AtExit::finishRunningTask);  // lives until the process ends
    std::promise<void> started;
    heldQueue->async([&started, folder = fs::path(folder)] {
        started.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ovelmere::testing::markFile(folder / "finished");
    });
    // Waits behind the 300 ms task on the same thread, so its turn comes only after the exit has
    // begun.
    heldQueue->async(
        [folder = fs::path(folder)] { ovelmere::testing::markFile(folder / "started after the exit began"); });
    // The exit must find the first task already running; begun earlier, it would drop that task
    // too and "finished" would never be written.
    started.get_future().wait();
    std::exit(0);
}

TEST(SerialQueue, AHeldQueueFinishesItsRunningTaskBeforeTheProgramEndsAndStartsNoOther)
{
    const ovelmere::testing::TempDir trial;
    const fs::path& folder = trial.path();
    const ovelmere::testing::ChildEnd end =
        ovelmere::testing::runThisProgramAsChild("SerialQueueExitTrialChild.*", kExitTrialFolder, folder.string());
    EXPECT_TRUE(end.exitedCleanly()) << end.describe();
    EXPECT_TRUE(fs::exists(folder / "finished"));
    EXPECT_FALSE(fs::exists(folder / "started after the exit began"));
    EXPECT_TRUE(fs::exists(folder / "dropped after the exit began"));
    EXPECT_FALSE(fs::exists(folder / "ran after the exit began"));
}
