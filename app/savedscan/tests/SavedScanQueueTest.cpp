/*
 * Checks that work handed to the saved scan queue runs one item at a time, in the order given, and
 * that its result or exception comes back through co_await. Each submitted item logs into a shared
 * Trace from the queue's side, and the coroutine then checks that it resumed on the application's
 * thread. QCoro::waitFor spins the event loop, so the application object must exist before a test
 * waits.
 */
#include "app/savedscan/SavedScanQueue.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

void ensureApplication()
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "SavedScanQueueTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

struct Trace {
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> order{};  // written only on the queue
};

QCoro::Task<int> submit(std::shared_ptr<Trace> trace, int item)
{
    // Named before co_await: GCC 12 double-frees a capturing lambda built inside a co_await.
    std::function<int()> work = [trace, item] {
        if (trace->running.fetch_add(1) != 0)
            trace->overlapped = true;
        // Item 0 is the slowest, so if items overlapped, 1 and 2 would be logged before it.
        std::this_thread::sleep_for(std::chrono::milliseconds(item == 0 ? 30 : 1));
        trace->order.push_back(item);
        trace->running.fetch_sub(1);
        return item * 10;
    };
    const int answer = co_await runOnSavedScanQueue<int>(std::move(work));
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    co_return answer;
}

QCoro::Task<std::string> throwing()
{
    try {
        co_await runOnSavedScanQueue<void>([] { throw std::runtime_error("worklist refused"); });
    } catch (const std::runtime_error& error) {
        co_return error.what();
    }
    co_return "no error";
}

}  // namespace

TEST(SavedScanQueue, RunsItemsOneAtATimeInOrderAndResumesOnTheCaller)
{
    ensureApplication();
    auto trace = std::make_shared<Trace>();
    auto first = submit(trace, 0);
    auto second = submit(trace, 1);
    auto third = submit(trace, 2);
    // Waiting for the last item first shows that the answers don't depend on the order of waiting.
    EXPECT_EQ(QCoro::waitFor(std::move(third)), 20);
    EXPECT_EQ(QCoro::waitFor(std::move(first)), 0);
    EXPECT_EQ(QCoro::waitFor(std::move(second)), 10);
    EXPECT_FALSE(trace->overlapped);
    EXPECT_EQ(trace->order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(&savedScanQueue(), &savedScanQueue());
    EXPECT_EQ(savedScanQueue().label(), "com.quenmoor.Ovelmere.saved-scan");
}

TEST(SavedScanQueue, AnErrorReachesTheCallerAndTheQueueGoesOn)
{
    ensureApplication();
    EXPECT_EQ(QCoro::waitFor(throwing()), "worklist refused");
    EXPECT_EQ(QCoro::waitFor(runOnSavedScanQueue<int>([] { return 7; })), 7);
}
