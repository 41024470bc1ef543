/*
 * Drives futures through the C functions for int64 results and checks which callback calls come
 * out, in which order and with which code. A scripted operation stands behind the handle: the test
 * sets its outcome and uses the waker it left behind, so wakes, polls and cancels happen in a
 * chosen order on one thread. The callback data is a different number for each poll of a handle,
 * which shows whose callback was called. Code 0 means ready and 1 means poll again. Each test ends
 * by freeing its handles, and the last test leaves the script aside and lets a worker thread do
 * the waking.
 */
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "boundary/CoreFuture.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/Operation.h"
#include "ovelmerecore/ovelmerecore.h"

using namespace ovelmere::core::boundary;

namespace {

// Every callback call, in order: (callback data, poll code).
struct Call {
    uint64_t data = 0;
    CoreFuturePoll poll = 0;
    bool operator==(const Call&) const = default;
};
// This is a plain vector without a lock, so recordCall fits only where poll, wake, cancel and free
// all run on the test's own thread. The worker thread test uses an atomic instead.
std::vector<Call> g_calls;

// A free function without state, because the C interface takes a plain function pointer; the data
// number is the one thing that ties a call to its poll.
void recordCall(uint64_t data, CoreFuturePoll poll)
{
    g_calls.push_back({data, poll});
}

// An operation the test drives by hand: it keeps its waker, may wake it during
// the poll, and finishes once `finish` holds a value.
struct Script {
    // Empty means pending. The value is copied out by the poll, not consumed.
    std::optional<int64_t> finish;
    bool wakeDuringPoll = false;
    // Kept here and not in the operation, so that a test can still wake after the operation is
    // destroyed. While the operation lives this forms a ring: script, waker, future, operation,
    // script. Freeing a pending future drops the operation and so opens the ring.
    std::optional<Waker> waker;
    int polls = 0;
    bool destroyed = false;
};

class ScriptedOperation final : public Operation<int64_t> {
public:
    explicit ScriptedOperation(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    // Writing here is possible because the operation shares ownership of the script, which
    // therefore outlives this destructor body.
    ~ScriptedOperation() override { m_script->destroyed = true; }

    PollOutcome<int64_t> poll(const Waker& waker) override
    {
        ++m_script->polls;
        if (m_script->finish)
            return std::variant<int64_t, OperationFailure>(*m_script->finish);
        // The waker is stored before any wake, and a later pending poll replaces the one from the
        // poll before it.
        m_script->waker.emplace(waker);
        if (m_script->wakeDuringPoll)
            waker.wakeByRef();
        // Pending is answered even when the wake has just happened, so the future has to remember
        // that wake until it stores the callback.
        return std::nullopt;
    }

private:
    std::shared_ptr<Script> m_script;
};

class CoreFutureTest : public testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }

    CoreFutureHandle start(std::shared_ptr<Script> script)
    {
        return makeFutureHandle<int64_t>(std::make_unique<ScriptedOperation>(script));
    }

    static int64_t complete(CoreFutureHandle handle, CoreCallStatus& status)
    {
        // Cleared before each call, so that a code left by an earlier complete can't pass for the
        // result of this one.
        status = CoreCallStatus{};
        return ovelmerecore_future_complete_i64(handle, &status);
    }
};

}  // namespace

TEST_F(CoreFutureTest, AnOperationThatFinishesInItsFirstPollAnswersReadyInsideThePoll)
{
    auto script = std::make_shared<Script>();
    script->finish = 42;
    const CoreFutureHandle handle = start(script);
    EXPECT_EQ(script->polls, 0) << "the entry point must not run the body";
    ovelmerecore_future_poll_i64(handle, recordCall, 11);
    EXPECT_EQ(g_calls, (std::vector<Call>{{11, 0}}));
    CoreCallStatus status;
    EXPECT_EQ(complete(handle, status), 42);
    EXPECT_EQ(status.code, 0);
    // A second complete finds nothing: code 3 with an empty error buffer.
    EXPECT_EQ(complete(handle, status), 0);
    EXPECT_EQ(status.code, 3);
    EXPECT_EQ(status.errorBuffer.len, 0u);
    // An empty error buffer has length 0 but still a pointer that is not null, so a reader has to
    // go by the length.
    EXPECT_NE(status.errorBuffer.data, nullptr);
    ovelmerecore_future_free_i64(handle);
}

TEST_F(CoreFutureTest, CompleteBeforeAnOutcomeReportsCodeThree)
{
    auto script = std::make_shared<Script>();
    const CoreFutureHandle handle = start(script);
    ovelmerecore_future_poll_i64(handle, recordCall, 1);
    EXPECT_TRUE(g_calls.empty()) << "pending: the callback is stored";
    CoreCallStatus status;
    EXPECT_EQ(complete(handle, status), 0) << "complete too early";
    EXPECT_EQ(status.code, 3);
    ovelmerecore_future_free_i64(handle);
}

TEST_F(CoreFutureTest, StoredCallbackIsCalledOnceByTheWake)
{
    auto script = std::make_shared<Script>();
    const CoreFutureHandle handle = start(script);
    ovelmerecore_future_poll_i64(handle, recordCall, 1);
    script->waker->wakeByRef();
    script->waker->wakeByRef();  // idle again after the first: becomes woken, no call
    EXPECT_EQ(g_calls, (std::vector<Call>{{1, 1}}));
    // The second wake found no stored callback, so no call with data 1 follows it. With the
    // outcome now set, the next poll answers 0 under its own data: {3, 0}.
    script->finish = 5;
    ovelmerecore_future_poll_i64(handle, recordCall, 3);
    EXPECT_EQ(g_calls.back(), (Call{3, 0}));
    CoreCallStatus status;
    EXPECT_EQ(complete(handle, status), 5);
    ovelmerecore_future_free_i64(handle);
}

TEST_F(CoreFutureTest, AWakeBeforeTheCallbackIsStoredIsNotLost)
{
    auto script = std::make_shared<Script>();
    script->wakeDuringPoll = true;
    const CoreFutureHandle handle = start(script);
    ovelmerecore_future_poll_i64(handle, recordCall, 7);
    EXPECT_EQ(g_calls, (std::vector<Call>{{7, 1}})) << "woken found at the store: maybe ready at once";
    ovelmerecore_future_free_i64(handle);
}

TEST_F(CoreFutureTest, ASecondPollWhileACallbackIsStoredAnswersTheOldOneReady)
{
    auto script = std::make_shared<Script>();
    const CoreFutureHandle handle = start(script);
    ovelmerecore_future_poll_i64(handle, recordCall, 1);
    ovelmerecore_future_poll_i64(handle, recordCall, 3);
    // The operation is still pending here, yet callback 1 hears 0: it is released because callback
    // 3 takes its place. The later wake then reaches 3 alone, with code 1.
    EXPECT_EQ(g_calls, (std::vector<Call>{{1, 0}}));
    script->waker->wakeByRef();
    EXPECT_EQ(g_calls.back(), (Call{3, 1}));
    ovelmerecore_future_free_i64(handle);
}

TEST_F(CoreFutureTest, CancelKeepsAFinishedOutcomeButEndsAPendingOperation)
{
    auto finished = std::make_shared<Script>();
    finished->finish = 9;
    const CoreFutureHandle done = start(finished);
    ovelmerecore_future_poll_i64(done, recordCall, 1);
    // Cancel comes after the outcome is there and before it is collected, so complete still hands
    // over 9 with code 0.
    ovelmerecore_future_cancel_i64(done);
    CoreCallStatus status;
    EXPECT_EQ(complete(done, status), 9);
    EXPECT_EQ(status.code, 0);
    ovelmerecore_future_free_i64(done);

    g_calls.clear();
    auto pending = std::make_shared<Script>();
    const CoreFutureHandle handle = start(pending);
    ovelmerecore_future_poll_i64(handle, recordCall, 1);
    ovelmerecore_future_cancel_i64(handle);
    EXPECT_EQ(g_calls, (std::vector<Call>{{1, 0}})) << "the stored callback hears ready";
    // After the cancel a poll answers 0 at once without reaching the operation, and complete then
    // reports code 3 because there is no value to give.
    ovelmerecore_future_poll_i64(handle, recordCall, 3);
    EXPECT_EQ(g_calls.back(), (Call{3, 0}));
    EXPECT_EQ(pending->polls, 1) << "never polled again";
    EXPECT_EQ(complete(handle, status), 0);
    EXPECT_EQ(status.code, 3);
    ovelmerecore_future_free_i64(handle);
}

TEST_F(CoreFutureTest, FreeWithAStoredCallbackAnswersReadyAndAWakerOutlivesIt)
{
    auto script = std::make_shared<Script>();
    const CoreFutureHandle handle = start(script);
    ovelmerecore_future_poll_i64(handle, recordCall, 5);
    ovelmerecore_future_free_i64(handle);
    EXPECT_EQ(g_calls, (std::vector<Call>{{5, 0}}));
    EXPECT_TRUE(script->destroyed) << "free drops the pending operation";
    // The waker the operation kept still holds the future: waking changes nothing.
    script->waker->wakeByRef();
    EXPECT_EQ(g_calls.size(), 1u);
    // Lets go of the test's own hold on the future, which was the reason the wake after the free
    // was still valid.
    script->waker.reset();
}

TEST_F(CoreFutureTest, AFailureInsideTheOperationCompletesWithCodeTwo)
{
    class Throwing final : public Operation<int64_t> {
    public:
        PollOutcome<int64_t> poll(const Waker&) override { throw CoreFault("the catalogue is on fire"); }
    };
    class ThrowingNothing final : public Operation<int64_t> {
    public:
        // An int carries no text, unlike CoreFault, so the expected message is the fixed one.
        PollOutcome<int64_t> poll(const Waker&) override { throw 17; }
    };
    // The cases are moved into the array one by one and out again in the loop, so each operation
    // serves exactly one future.
    struct Case { OperationPtr<int64_t> operation; std::string message; };
    Case cases[2];
    cases[0] = {std::make_unique<Throwing>(), "the catalogue is on fire"};
    cases[1] = {std::make_unique<ThrowingNothing>(), "Unknown panic!"};
    for (Case& c : cases) {
        const CoreFutureHandle handle = makeFutureHandle<int64_t>(std::move(c.operation));
        ovelmerecore_future_poll_i64(handle, recordCall, 1);
        CoreCallStatus status;
        EXPECT_EQ(complete(handle, status), 0);
        EXPECT_EQ(status.code, 2);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(status.errorBuffer.data), status.errorBuffer.len),
                  c.message);
        // The error buffer belongs to the caller once complete returns. It is read first and
        // released afterwards, with a status of its own so that the one under test stays
        // untouched.
        CoreCallStatus freeStatus{};
        ovelmerecore_buffer_free(status.errorBuffer, &freeStatus);
        ovelmerecore_future_free_i64(handle);
    }
}

TEST_F(CoreFutureTest, WorkOnAnotherThreadWakesTheFuture)
{
    // Static, because a lambda that becomes a C function pointer can't capture a local; atomic,
    // because the worker thread may write it. The assignment below resets it when the test runs
    // again in the same process.
    static std::atomic<int> codes{-1};
    codes = -1;
    const CoreFutureHandle handle = makeFutureHandle<int64_t>(offloadedOperation<int64_t>([] { return int64_t{77}; }));
    ovelmerecore_future_poll_i64(handle, [](uint64_t, CoreFuturePoll poll) { codes = poll; }, 1);
    // The work may end within the first poll (ready at once); otherwise the wake
    // comes from the worker thread and asks for another poll, which is ready.
    while (codes.load() == -1)
        std::this_thread::yield();
    if (codes.load() != 0) {
        EXPECT_EQ(codes.load(), 1);
        // Back to -1 before the second poll, so that the 0 checked below can only come from that
        // poll. It is read without waiting, since a finished operation answers inside the poll
        // call.
        codes = -1;
        ovelmerecore_future_poll_i64(handle, [](uint64_t, CoreFuturePoll poll) { codes = poll; }, 2);
        EXPECT_EQ(codes.load(), 0);
    }
    CoreCallStatus status;
    EXPECT_EQ(complete(handle, status), 77);
    ovelmerecore_future_free_i64(handle);
}
