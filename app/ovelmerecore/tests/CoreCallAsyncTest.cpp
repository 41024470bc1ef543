/*
 * Checks how coreCallAsync drives a core future: start it, poll until the answer is zero, complete
 * it, lift the result and free the future. Small operations stand in for core calls and finish at
 * once, on another thread or after several wakes. The recording wrappers pass each poll and free
 * on to the real functions and note them in two globals, which the fixture clears before each
 * test. Errors are collected by a separate coroutine, because an exception must not leave the task
 * that the event loop waits for.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/CoreCallAsync.h"
#include "app/ovelmerecore/CoreConversionError.h"
#include "app/ovelmerecore/CoreValueCodec.h"
#include "boundary/CoreCodec.h"
#include "boundary/CoreFuture.h"
#include "boundary/OffloadedOperation.h"

using namespace ovelmere::coreapi;
namespace core = ovelmere::core::boundary;

namespace {

// Map handles seen by polls, and free calls, of this process.
std::vector<uint64_t> g_polledHandles;
int g_frees = 0;

// The general template has no body. Its argument only selects the kind of result, and a kind
// without a specialisation from the macro below fails at link time.
template <typename Kind>
FutureFunctions<Kind> recording(FutureFunctions<Kind> real);

// Pastes the kind into the names of the raw poll, complete and free functions. The lambdas capture
// nothing and write to the globals, then call the real function, so the behaviour under test is
// unchanged. Completion is passed through unrecorded.
#define OVELMERE_RECORDING_FUNCTIONS(kind, Kind)                                                    \
    template <>                                                                                     \
    FutureFunctions<Kind> recording(FutureFunctions<Kind>)                                          \
    {                                                                                               \
        return {[](CoreFutureHandle future, CoreContinuationCallback callback, uint64_t handle) {    \
                    g_polledHandles.push_back(handle);                                              \
                    ovelmerecore_future_poll_##kind(future, callback, handle);                      \
                },                                                                                  \
                ovelmerecore_future_complete_##kind, [](CoreFutureHandle future) {                  \
                    ++g_frees;                                                                      \
                    ovelmerecore_future_free_##kind(future);                                        \
                }};                                                                                 \
    }
// These specialisations must stand before the first use of recording() for their kind.
OVELMERE_RECORDING_FUNCTIONS(buffer, CoreBuffer)
OVELMERE_RECORDING_FUNCTIONS(u64, uint64_t)
OVELMERE_RECORDING_FUNCTIONS(i8, int8_t)

// Pending for `pendingPolls` polls, each time woken a moment later from another
// thread; then finishes with `value`.
class WakeLater final : public core::Operation<uint64_t> {
public:
    // With pendingPolls of 2, the first two polls find 2 and 1 and stay pending; the third finds 0
    // and finishes, giving three polls in all.
    WakeLater(int pendingPolls, uint64_t value) : m_pendingPolls(pendingPolls), m_value(value) {}
    core::PollOutcome<uint64_t> poll(const core::Waker& waker) override
    {
        if (m_pendingPolls-- <= 0)
            return std::variant<uint64_t, core::OperationFailure>(m_value);
        // The waker is captured by copy because the detached thread outlives this call and the
        // reference with it. The short sleep gives the poll time to return as pending before the
        // wake arrives.
        std::thread([waker] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            waker.wakeByRef();
        }).detach();
        return std::nullopt;
    }

private:
    int m_pendingPolls;
    uint64_t m_value;
};

// Wraps a factory instead of a finished operation, so the operation and its handle come into being
// only when the call under test starts the future. It also keeps the closure copyable, as
// std::function requires.
template <typename T>
std::function<CoreFutureHandle()> starting(std::function<core::OperationPtr<T>()> make)
{
    return [make] { return core::makeFutureHandle<T>(make()); };
}

// The bytes are kept by value in the closure and copied into a core buffer at the start, so a
// braced list at the call site may be gone by then.
std::function<CoreFutureHandle()> bufferResult(std::vector<uint8_t> bytes)
{
    return starting<CoreBuffer>([bytes] {
        return core::readyOperation<CoreBuffer>(core::copyToCoreBuffer(bytes.data(), bytes.size()));
    });
}

template <typename T>
std::function<T(T)> unchanged()
{
    return [](T value) { return value; };
}

// The error a call raises, or nothing. (Awaited in a coroutine of its own: a
// task that throws never ends QCoro::waitFor's event loop.)
template <typename T>
QCoro::Task<std::optional<CoreConversionError>> errorOf(QCoro::Task<T> call)
{
    try {
        // The task was passed by value and so lives in this coroutine's frame until it ends. Only
        // conversion errors are turned into a value; another exception type would still escape.
        co_await std::move(call);
    } catch (const CoreConversionError& error) {
        co_return error;
    }
    co_return std::nullopt;
}

std::function<std::vector<int64_t>(CoreBuffer)> idsLift()
{
    return [](CoreBuffer buffer) { return liftResult<std::vector<int64_t>>(buffer); };
}

class CoreCallAsyncTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "CoreCallAsyncTest";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    void SetUp() override
    {
        // Only the records are cleared. Handle numbers keep counting through the process, so later
        // tests must compare handles relative to the first one they saw.
        g_polledHandles.clear();
        g_frees = 0;
    }
};

}  // namespace

TEST_F(CoreCallAsyncTest, AnOperationReadyAtItsFirstPollTakesOnePollUnderHandleOne)
{
    // The buffer holds a count of 1 followed by one eight-byte big-endian number, 4.
    auto call = coreCallAsync<std::vector<int64_t>, CoreBuffer>(bufferResult({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4}),
                                                                recording(kBufferFuture), idsLift());
    EXPECT_EQ(QCoro::waitFor(call), std::vector<int64_t>{4});
    // Expecting exactly handle 1 works only while this is the first test to make a call, so its
    // place at the top matters.
    EXPECT_EQ(g_polledHandles, std::vector<uint64_t>{1}) << "the first call of the process";
    EXPECT_EQ(g_frees, 1);
}

TEST_F(CoreCallAsyncTest, EachPollUsesANewHandleAndWakesFromOtherThreadsResumeOnTheMainThread)
{
    // Two pending polls and a final one make the three handles expected below.
    auto call = coreCallAsync<uint64_t, uint64_t>(
        starting<uint64_t>([] { return std::make_unique<WakeLater>(2, 12); }), recording(kU64Future),
        unchanged<uint64_t>());
    EXPECT_EQ(QCoro::waitFor(call), 12u);
    ASSERT_EQ(g_polledHandles.size(), 3u);
    const uint64_t first = g_polledHandles[0];  // 1 when this test has the process to itself
    EXPECT_EQ(first % 2, 1u);
    // Handles are odd and rise by two, for example 1, 3, 5. A fresh one for each poll keeps a late
    // wake from being taken for the answer to a newer poll.
    EXPECT_EQ(g_polledHandles, (std::vector<uint64_t>{first, first + 2, first + 4}));
    // Each continuation must be taken out of the map when it is answered; an entry left here would
    // be a leak.
    EXPECT_EQ(continuationHandleMap().size(), 0u);
}

TEST_F(CoreCallAsyncTest, TwoCallsInFlightEachGetTheirOwnResult)
{
    // Holds the first operation back on its worker thread until the test releases it. A shared
    // future is used because the closures that capture it have to be copyable.
    std::promise<void> releaseFirst;
    std::shared_future<void> released = releaseFirst.get_future().share();
    auto first = coreCallAsync<uint64_t, uint64_t>(
        starting<uint64_t>([released] {
            return core::offloadedOperation<uint64_t>([released] {
                released.wait();
                return uint64_t{1};
            });
        }),
        kU64Future, unchanged<uint64_t>());
    // Needs a worker of its own: if the two operations shared one thread, this would queue behind
    // the blocked first and the wait below would never end.
    auto second = coreCallAsync<uint64_t, uint64_t>(
        starting<uint64_t>([] { return core::offloadedOperation<uint64_t>([] { return uint64_t{2}; }); }), kU64Future,
        unchanged<uint64_t>());
    EXPECT_EQ(QCoro::waitFor(second), 2u);  // finishes while the first still waits
    releaseFirst.set_value();
    EXPECT_EQ(QCoro::waitFor(first), 1u);
}

TEST_F(CoreCallAsyncTest, AnyPollCodeButZeroMeansPollAgain)
{
    // Static so that the lambda can reach it without a capture, and reset on the next line in case
    // the test is repeated in one process.
    static bool answeredTwo = false;
    answeredTwo = false;
    FutureFunctions<uint64_t> functions = kU64Future;
    functions.poll = [](CoreFutureHandle future, CoreContinuationCallback callback, uint64_t handle) {
        g_polledHandles.push_back(handle);
        if (!answeredTwo) {
            answeredTwo = true;
            // Answers with code 2 without touching the real future. The caller must not complete
            // it yet but poll again, and the second poll reaches the real function: two polls in
            // total.
            callback(handle, 2);
            return;
        }
        ovelmerecore_future_poll_u64(future, callback, handle);
    };
    auto call = coreCallAsync<uint64_t, uint64_t>(
        starting<uint64_t>([] { return core::readyOperation<uint64_t>(8); }), functions, unchanged<uint64_t>());
    EXPECT_EQ(QCoro::waitFor(call), 8u);
    EXPECT_EQ(g_polledHandles.size(), 2u);
}

TEST_F(CoreCallAsyncTest, ABooleanByteOfTwoLiftsToTrue)
{
    // The lift used here treats any byte other than zero as true, so a 2 in a result is accepted.
    auto call = coreCallAsync<bool, int8_t>(starting<int8_t>([] { return core::readyOperation<int8_t>(2); }),
                                            recording(kI8Future), [](int8_t value) { return value != 0; });
    EXPECT_TRUE(QCoro::waitFor(call));
}

TEST_F(CoreCallAsyncTest, AFailedLiftOrCompletionStillFreesTheFutureOnce)
{
    // One byte more than the value: incompleteData.
    auto extraByte = coreCallAsync<std::vector<int64_t>, CoreBuffer>(bufferResult({0, 0, 0, 0, 9}),
                                                                     recording(kBufferFuture), idsLift());
    const auto extraByteError = QCoro::waitFor(errorOf(std::move(extraByte)));
    ASSERT_TRUE(extraByteError.has_value()) << "a buffer with a byte left over must not lift";
    EXPECT_EQ(extraByteError->kind(), CoreConversionError::Kind::incompleteData);
    EXPECT_EQ(g_frees, 1);

    // Starts the count afresh so that the second half again expects exactly one free.
    g_frees = 0;
    auto failing = coreCallAsync<std::vector<int64_t>, CoreBuffer>(
        starting<CoreBuffer>([] {
            // The lambda only throws, so its return type must be spelled out. The fault raised on
            // the worker has to come back as a corePanic error with its text intact.
            return core::offloadedOperation<CoreBuffer>([]() -> CoreBuffer { throw core::CoreFault("disk gone"); });
        }),
        recording(kBufferFuture), idsLift());
    const auto failedError = QCoro::waitFor(errorOf(std::move(failing)));
    ASSERT_TRUE(failedError.has_value()) << "a failed operation must raise";
    EXPECT_EQ(failedError->kind(), CoreConversionError::Kind::corePanic);
    EXPECT_EQ(failedError->description(), "disk gone");
    EXPECT_EQ(g_frees, 1);
}

TEST_F(CoreCallAsyncTest, ACompletionWithoutAnOutcomeStopsTheProgram)
{
    FutureFunctions<uint64_t> functions = kU64Future;
    // Answers ready without polling the future: the complete that follows finds
    // no outcome and reports code 3.
    functions.poll = [](CoreFutureHandle, CoreContinuationCallback callback, uint64_t handle) { callback(handle, 0); };
    // EXPECT_DEATH runs this in a child process, so the abort ends only the child and the message
    // is matched against its error output.
    const auto run = [&] {
        auto call = coreCallAsync<uint64_t, uint64_t>(
            starting<uint64_t>([] { return core::readyOperation<uint64_t>(1); }), functions, unchanged<uint64_t>());
        QCoro::waitFor(call);
    };
    EXPECT_DEATH(run(), "Cancellation not supported yet");
}
