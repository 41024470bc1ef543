/*
 * Drives a core future without a result on the main thread, from start through polling and
 * completion to its release.
 */
#include "app/ovelmerecore/CoreCallAsync.h"

namespace ovelmere::coreapi {

QCoro::Task<void> coreCallAsyncVoid(std::function<CoreFutureHandle()> start, FutureFunctions<void> functions)
{
    co_await MainThreadAwaiter{};
    ensureCoreInitialized();
    const CoreFutureHandle future = start();
    for (;;) {
        // A handle is good for one callback, so a non-zero poll code needs a fresh continuation.
        auto continuation = std::make_shared<QtParkedContinuation>();
        const uint64_t handle = continuationHandleMap().insert(continuation);
        functions.poll(future, coreContinuationCallback, handle);
        QtParkedContinuation::Awaiter awaiter{*continuation};
        const CoreFuturePoll poll = co_await awaiter;
        co_await MainThreadAwaiter{};
        if (poll == 0)
            break;
    }
    try {
        coreCall([&](CoreCallStatus* status) { functions.complete(future, status); });
    } catch (...) {
        // Completion can throw from the status check; the future is freed here before the error
        // moves on.
        functions.free(future);
        throw;
    }
    functions.free(future);
}

}  // namespace ovelmere::coreapi
