// The catalogue worker: one thread, jobs in order, faults answered, the queue bound.
#include "catalogue_worker/CatalogueWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/log/testing/LogLines.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

using namespace std::chrono_literals;

// Gives a test a worker of its own. A failed start throws with the worker's error text, which ends
// the test there instead of letting it go on with no worker.
std::unique_ptr<CatalogueWorker> startWorker()
{
    Expected<std::unique_ptr<CatalogueWorker>> worker = CatalogueWorker::start();
    if (!worker.ok())
        throw std::runtime_error(worker.error());
    return std::move(worker).value();
}

// Holds the worker inside one job until opened.
struct Gate {
    // Must stay declared before `wait`, whose initializer takes its future from this promise;
    // members are initialized in the order of their declaration.
    std::promise<void> opened;
    std::shared_future<void> wait = opened.get_future().share();
    std::promise<void> entered;

    // Returns once the job is running, so whatever a test submits next is certain to find the
    // worker busy. A gate serves once, because a promise can be set and its future taken a single
    // time. The job reaches the gate through `this`, so the gate has to outlive it.
    WorkerFuture<int> block(CatalogueWorker& worker)
    {
        auto future = worker.submit<int>([this] {
            entered.set_value();
            wait.wait();
            return 0;
        });
        entered.get_future().wait();
        return future;
    }
};

// A reply holds either the value, at index 0, or a WorkerError, at index 1. An error is thrown
// here as a runtime_error with its text, so the type of the original exception is lost; tests that
// care about the type use propagate or awaitStrict.
template <class T>
T valueOf(WorkerFuture<T>& future)
{
    WorkerReply<T> reply = future.wait();
    if (reply.index() != 0)
        throw std::runtime_error(std::get<1>(reply).text);
    return std::get<0>(reply);
}

TEST(CatalogueWorker, RunsJobsOneAtATimeInHandOverOrderOnOneThread)
{
    auto worker = startWorker();
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::vector<int> order;  // written by the worker thread only
    std::vector<std::thread::id> threads;
    std::vector<WorkerFuture<int>> futures;
    for (int i = 0; i < 40; ++i) {
        futures.push_back(worker->submit<int>([&, i] {
            // The increment counts this job too, so two overlapping jobs would record 2. The sleep
            // keeps each job running long enough for an overlap to show.
            mostAtOnce = std::max(mostAtOnce.load(), ++running);
            std::this_thread::sleep_for(1ms);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            --running;
            return i * 2;
        }));
    }
    // Every reply is awaited before `order` and `threads` are read. The worker has then finished
    // writing them, which is why the two vectors need no lock.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(valueOf(futures[i]), i * 2);
    EXPECT_EQ(mostAtOnce.load(), 1);
    std::vector<int> expected(40);
    for (int i = 0; i < 40; ++i)
        expected[i] = i;
    EXPECT_EQ(order, expected);
    for (const std::thread::id id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(CatalogueWorker, AFaultComesBackAsAFailureAndTheWorkerGoesOn)
{
    auto worker = startWorker();
    WorkerReply<int> faulted = worker->submit<int>([]() -> int { throw std::out_of_range("index 9 of 3"); }).wait();
    ASSERT_EQ(faulted.index(), 1u);
    EXPECT_EQ(std::get<1>(faulted).kind, WorkerError::Kind::fault);
    EXPECT_EQ(std::get<1>(faulted).text, "index 9 of 3");
    // The error keeps the exception itself, not just its text, so the caller gets the original
    // type back.
    EXPECT_THROW(std::get<1>(faulted).propagate(), std::out_of_range);

    auto next = worker->submit<int>([] { return 7; });
    EXPECT_EQ(valueOf(next), 7);

    // Strict operations raise the fault again; reported ones answer its text and, where
    // the operation counts hand-off failures, count it.
    EXPECT_THROW(awaitStrict(worker->submit<int>([]() -> int { throw "no text kind"; })), const char*);
    const std::string key = "worker_test_operation.worker.query_failed";
    const uint64_t before = failureCount(key);
    platform::testing::startLogLines();
    // The handler turns the fault's text into an answer of the operation's own type, so the caller
    // sees a string and no exception. The last argument turns on the counting, under the
    // operation's name followed by .worker.query_failed.
    const std::string reported =
        reportedCall<std::string>(
            "worker_test_operation",
            worker->submit<std::string>([]() -> std::string { throw std::runtime_error("bad row"); }),
            [](const std::string& text) { return "failed: " + text; }, true)
            .wait();
    const std::string diagnostics = platform::testing::takeLogLines();
    EXPECT_EQ(reported, "failed: bad row");
    EXPECT_EQ(diagnostics, "worker_test_operation: bad row\n");
    EXPECT_EQ(failureCount(key), before + 1);
}

TEST(CatalogueWorker, AJobWhoseCallerLeftDoesNothing)
{
    auto worker = startWorker();
    Gate gate;
    auto blocker = gate.block(*worker);
    std::atomic<bool> ran{false};
    {
        // The gate holds the worker, so this job is certainly still queued when the block ends and
        // destroys its future.
        auto abandoned = worker->submit<int>([&] {
            ran = true;
            return 1;
        });
    }  // the caller stops waiting while the job is queued
    gate.opened.set_value();
    // Queued behind the abandoned job, so its reply shows that the worker has already passed that
    // one by. Without it `ran` could be read too early.
    auto after = worker->submit<int>([] { return 2; });
    EXPECT_EQ(valueOf(after), 2);
    EXPECT_FALSE(ran.load());
}

TEST(CatalogueWorker, AFullQueueHoldsTheNextJobOutsideItWithoutBlockingItsCaller)
{
    // Seventeen wait in the queue; the eighteenth waits for room, so a close refuses it
    // as never queued while the seventeen are dropped unrun.
    {
        auto worker = startWorker();
        Gate gate;
        auto blocker = gate.block(*worker);
        std::vector<WorkerFuture<int>> handed;
        // The bound is inclusive, so one job more than the capacity is handed over: 0 to 17 for a
        // capacity of seventeen. The gate's job is already running and takes up no room in the
        // queue.
        for (int i = 0; i <= static_cast<int>(CatalogueWorker::kQueueCapacity); ++i)
            handed.push_back(worker->submit<int>([i] { return i; }));  // never blocks this thread
        // The close has to come before the gate opens. In the other order the worker could start
        // on the queued jobs and answer some of them with values.
        worker->close();
        gate.opened.set_value();
        for (size_t i = 0; i < handed.size(); ++i) {
            SCOPED_TRACE(i);
            WorkerReply<int> reply = handed[i].wait();
            ASSERT_EQ(reply.index(), 1u);
            EXPECT_EQ(std::get<1>(reply).text,
                      i < CatalogueWorker::kQueueCapacity ? kWorkerDidNotReply : kWorkerQueueClosed);
        }
    }
    // Once the worker takes jobs again, the waiting ones follow in hand-over order; one whose
    // caller left while it waited for room never runs.
    auto worker = startWorker();
    Gate gate;
    auto blocker = gate.block(*worker);
    std::vector<int> order;  // written by the worker thread only
    std::vector<WorkerFuture<int>> handed;
    // Twenty jobs, 0 to 19: the first seventeen fill the queue, and 17, 18 and 19 wait outside it.
    for (int i = 0; i < static_cast<int>(CatalogueWorker::kQueueCapacity) + 3; ++i)
        handed.push_back(worker->submit<int>([&order, i] {
            order.push_back(i);
            return i;
        }));
    // This drops job 18, the middle one of the three outside, so 17 and 19 must still run in order
    // around the gap. The expected list is 0 to 17, then 19.
    handed.erase(handed.begin() + static_cast<std::ptrdiff_t>(CatalogueWorker::kQueueCapacity) + 1);  // its caller leaves
    gate.opened.set_value();
    for (WorkerFuture<int>& future : handed)
        valueOf(future);
    std::vector<int> expected;
    for (int i = 0; i < static_cast<int>(CatalogueWorker::kQueueCapacity) + 3; ++i)
        if (i != static_cast<int>(CatalogueWorker::kQueueCapacity) + 1)
            expected.push_back(i);
    EXPECT_EQ(order, expected);
}

TEST(CatalogueWorker, AClosedQueueRefusesAndDropsWhatWaited)
{
    auto worker = startWorker();
    Gate gate;
    auto blocker = gate.block(*worker);
    auto waiting = worker->submit<int>([] { return 1; });
    worker->close();
    gate.opened.set_value();

    WorkerReply<int> dropped = waiting.wait();
    ASSERT_EQ(dropped.index(), 1u);
    EXPECT_EQ(std::get<1>(dropped).text, kWorkerDidNotReply);
    // Submitting to a closed queue still returns a future. The refusal arrives as its reply, with
    // a text that differs from that of a job dropped after it was queued.
    WorkerReply<int> refused = worker->submit<int>([] { return 2; }).wait();
    ASSERT_EQ(refused.index(), 1u);
    EXPECT_EQ(std::get<1>(refused).text, kWorkerQueueClosed);
    try {
        // Here there is no exception of a job to raise again, so propagate throws a runtime_error
        // built from the reason. The message is compared, which a check of the type alone would
        // not do.
        std::get<1>(refused).propagate();
        ADD_FAILURE() << "propagate returned";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "catalogue worker unavailable: " + std::string(kWorkerQueueClosed));
    }
}

TEST(CatalogueWorker, WakerRunsWhenTheReplyArrives)
{
    auto worker = startWorker();
    Gate gate;
    auto blocker = gate.block(*worker);
    auto future = worker->submit<int>([] { return 5; });
    std::promise<void> woken;
    // The gate is still shut, so the callback is registered before a reply can exist and isReady
    // is sure to be false on the next line.
    future.onReady([&] { woken.set_value(); });
    EXPECT_FALSE(future.isReady());
    gate.opened.set_value();
    woken.get_future().wait();
    // Once the callback has run, the reply must already be in place. Being woken does not use it
    // up, so the value can still be taken below.
    EXPECT_TRUE(future.isReady());
    EXPECT_EQ(valueOf(future), 5);
}

// Waits up to a minute for `done`; answers whether it came.
template <class Condition>
bool eventually(Condition done)
{
    // Tries 6000 times, 10 ms apart, and ends early once the condition holds. The condition is
    // asked once more at the end, so one that comes true during the last sleep still counts.
    for (int i = 0; i < 6000 && !done(); ++i)
        std::this_thread::sleep_for(10ms);
    return done();
}

TEST(CatalogueWorker, IdleWorkRunsOnceAfterEachBusySpellOnTheWorkerThread)
{
    std::atomic<int> idleRuns{0};
    std::atomic<bool> throwOnce{true};
    std::thread::id idleThread;
    Expected<std::unique_ptr<CatalogueWorker>> started =
        CatalogueWorker::start({.after = 300ms, .run = [&] {
                                    // Written before the atomic counter goes up, so a test thread
                                    // that has seen the new count can read this plain variable
                                    // without a race.
                                    idleThread = std::this_thread::get_id();
                                    ++idleRuns;
                                    // The exchange answers true the first time only, so the first
                                    // idle run fails and later ones succeed.
                                    if (throwOnce.exchange(false))
                                        throw std::runtime_error("disk full");
                                }});
    ASSERT_TRUE(started.ok()) << started.error();
    std::unique_ptr<CatalogueWorker> worker = std::move(started).value();
    // Twice the quiet spell of 300 ms, so idle work that did not need a job before it would have
    // shown up by now.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(idleRuns.load(), 0) << "no job has run yet";

    platform::testing::startLogLines();
    const std::thread::id jobThread = awaitStrict(worker->submit<std::thread::id>([] {
        return std::this_thread::get_id();
    }));
    ASSERT_TRUE(eventually([&] { return idleRuns.load() == 1; }));
    std::this_thread::sleep_for(600ms);
    // A second quiet spell with no job in between must not start the work again. Its fault is
    // logged, as there is no caller to answer.
    EXPECT_EQ(idleRuns.load(), 1) << "nothing ran since";
    EXPECT_EQ(idleThread, jobThread);
    EXPECT_EQ(platform::testing::takeLogLines(), "catalogue worker idle work: disk full\n");

    // Jobs closer together than the quiet spell hold the idle work back; it comes once after them.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(awaitStrict(worker->submit<int>([i] { return i; })), i) << "the worker survived the fault";
        // The 10 ms pauses are far below the 300 ms spell, so the five jobs count as one busy
        // spell and bring the total to 2, not 6.
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(eventually([&] { return idleRuns.load() == 2; }));
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(idleRuns.load(), 2);
}

TEST(CatalogueWorker, WorkersStartOneWorkerForAllFirstCallers)
{
    CatalogueWorkers workers;
    std::vector<CatalogueWorker*> started(4, nullptr);
    {
        // The threads join when this block ends, so all four slots are written before they are
        // compared. Each thread writes a slot of its own, so no lock is needed.
        std::vector<std::jthread> callers;
        for (CatalogueWorker*& slot : started)
            callers.emplace_back([&workers, &slot] {
                Expected<CatalogueWorker*> worker = workers.worker();
                slot = worker.ok() ? *worker : nullptr;
            });
    }
    ASSERT_NE(started[0], nullptr);
    EXPECT_EQ(started, std::vector<CatalogueWorker*>(4, started[0]));

    auto threadOf = [](CatalogueWorkers& owner) {
        return awaitStrict(owner.submit<std::thread::id>([] { return std::this_thread::get_id(); }));
    };
    const std::thread::id own = threadOf(workers);
    EXPECT_EQ(threadOf(workers), own);
    EXPECT_NE(own, std::this_thread::get_id());
    CatalogueWorkers others;
    // Both workers are alive at this point, so their thread ids cannot match through reuse of a
    // finished thread's id.
    EXPECT_NE(threadOf(others), own);
}

}  // namespace
}  // namespace ovelmere::core
