/*
 * Runs boundary operations whose work goes to a catalogue worker and checks what they answer when
 * the job returns, throws or meets a closed queue. The helpers wrap a job in an operation and
 * reduce its outcome to a string, so the tests compare plain text. A worker-reply operation gives
 * a failure as an OperationFailure, while a reported call turns it into an ordinary value of its
 * own type. The last test keeps the worker busy, drops an operation after polling it, then lets
 * the worker go on and checks that the dropped job did not run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "OperationBodyRunner.h"
#include "boundary/WorkerOperation.h"
#include "catalogue_worker/CatalogueWorker.h"

namespace ovelmere::core {
namespace {

// Throws if the worker cannot start, because gtest's ASSERT macros do not compile in a function
// that returns a value.
std::unique_ptr<CatalogueWorker> startWorker()
{
    Expected<std::unique_ptr<CatalogueWorker>> worker = CatalogueWorker::start();
    if (!worker.ok())
        throw std::runtime_error(worker.error());
    return std::move(worker).value();
}

// The failure a worker-reply operation answers when its job comes back as `submit` makes it.
std::string failureText(CatalogueWorker& worker, std::function<int()> job)
{
    // The first callable submits the job and the second turns the worker's value into the answer,
    // here unchanged.
    auto answer = testing::runBody(boundary::workerReplyOperation<int, int>(
        [&worker, job = std::move(job)] { return worker.submit<int>(job); }, [](int&& value) { return value; }));
    // The prefix on a value keeps it apart from failure text: a job returning 7 gives "answered
    // 7", a throwing one just its message.
    auto* failure = std::get_if<boundary::OperationFailure>(&answer);
    if (!failure)
        return "answered " + std::to_string(std::get<int>(answer));
    // A job that threw and a worker that is closed share this code, so only the message tells them
    // apart.
    EXPECT_EQ(failure->code, 2);
    return failure->message;
}

TEST(WorkerOperation, AnswersTheValueAFaultsTextOrANamedUnavailableWorker)
{
    auto worker = startWorker();
    EXPECT_EQ(failureText(*worker, [] { return 7; }), "answered 7");
    EXPECT_EQ(failureText(*worker, []() -> int { throw std::runtime_error("disk went away"); }), "disk went away");

    // Once closed, the worker refuses the submission itself, so the answer carries the queue's
    // reason instead of 1.
    worker->close();
    EXPECT_EQ(failureText(*worker, [] { return 1; }),
              "catalogue worker unavailable: " + std::string(kWorkerQueueClosed));
}

// A reported call whose failure answers "failed: <text>".
WorkerCall<std::string> reportedText(CatalogueWorker& worker, std::function<std::string()> job)
{
    return reportedCall("worker_operation_test", worker.submit<std::string>(std::move(job)),
                        [](const std::string& text) { return "failed: " + text; });
}

TEST(WorkerOperation, AReportedCallAnswersItsValueOrItsFailureValue)
{
    auto worker = startWorker();
    auto answer = [&](std::function<std::string()> job) {
        auto outcome = testing::runBody(boundary::workerCallOperation<std::string>(
            [&worker, job = std::move(job)] { return reportedText(*worker, job); }));
        // std::get throws if the outcome holds an OperationFailure, so this also checks that
        // failures arrive as plain strings.
        return std::get<std::string>(outcome);
    };
    EXPECT_EQ(answer([] { return std::string("rows"); }), "rows");
    EXPECT_EQ(answer([]() -> std::string { throw std::runtime_error("disk went away"); }), "failed: disk went away");
    worker->close();
    EXPECT_EQ(answer([] { return std::string("late"); }), "failed: " + std::string(kWorkerQueueClosed));
}

// Holds the worker in one job until released.
struct BusyWorker {
    // Members are initialised in the order written, so `busy` must stay last: its initialiser uses
    // the three above it.
    std::unique_ptr<CatalogueWorker> worker = startWorker();
    std::promise<void> release;
    std::promise<void> entered;
    WorkerFuture<int> busy = [this] {
        // A shared future keeps the lambda copyable, which capturing a plain std::future would
        // not.
        auto future = worker->submit<int>([this, wait = release.get_future().share()] {
            entered.set_value();
            wait.wait();
            return 0;
        });
        // Returns only once the job is running, so that jobs submitted afterwards find the worker
        // occupied.
        entered.get_future().wait();
        return future;
    }();
};

TEST(WorkerOperation, ACancelledReportedCallNeverRunsItsJobAndAFullQueueNeverBlocksThePoll)
{
    for (const bool fullQueue : {false, true}) {
        SCOPED_TRACE(fullQueue ? "waiting for room" : "queued");
        BusyWorker busy;
        std::vector<WorkerFuture<int>> filling;
        // Adds nothing in the "queued" pass. In the other it submits a full queue's worth of jobs
        // behind the running one, so the reported call finds no room.
        for (size_t i = 0; fullQueue && i < CatalogueWorker::kQueueCapacity; ++i)
            filling.push_back(busy.worker->submit<int>([] { return 0; }));

        std::atomic<bool> ran{false};
        auto* anchor = new testing::WakeCounter;
        {
            const boundary::Waker waker(anchor);
            auto operation = boundary::workerCallOperation<std::string>([&] {
                return reportedText(*busy.worker, [&ran] {
                    ran = true;
                    return std::string("ran");
                });
            });
            // Both polls must return at once. The worker is released further down on this same
            // thread, so a poll that waited for room or for an answer would hang the test.
            EXPECT_FALSE(operation->poll(waker));
            EXPECT_FALSE(operation->poll(waker));
        }  // the application cancels the call
        anchor->release();

        busy.release.set_value();
        // This call is submitted after the cancelled one, so its answer is the sign that the
        // worker has got past the place where the cancelled job would have run. Only then does
        // checking `ran` mean anything.
        EXPECT_EQ(reportedText(*busy.worker, [] { return std::string("after"); }).wait(), "after");
        EXPECT_FALSE(ran.load());
    }
}

}  // namespace
}  // namespace ovelmere::core
