#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QThread>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/ContinuationHandleMap.h"
#include "app/ovelmerecore/CoreCall.h"
#include "ovelmerecore/ovelmerecore.h"

namespace ovelmere::coreapi {

// The poll, complete and free functions of one result kind.
template <typename Kind>
struct FutureFunctions {
    void (*poll)(CoreFutureHandle, CoreContinuationCallback, uint64_t) = nullptr;
    Kind (*complete)(CoreFutureHandle, CoreCallStatus*) = nullptr;
    void (*free)(CoreFutureHandle) = nullptr;
};

#define OVELMERECORE_FUTURE_FUNCTIONS_OF(kind) \
    {ovelmerecore_future_poll_##kind, ovelmerecore_future_complete_##kind, ovelmerecore_future_free_##kind}

inline const FutureFunctions<int8_t> kI8Future OVELMERECORE_FUTURE_FUNCTIONS_OF(i8);
inline const FutureFunctions<uint32_t> kU32Future OVELMERECORE_FUTURE_FUNCTIONS_OF(u32);
inline const FutureFunctions<uint64_t> kU64Future OVELMERECORE_FUTURE_FUNCTIONS_OF(u64);
inline const FutureFunctions<int64_t> kI64Future OVELMERECORE_FUTURE_FUNCTIONS_OF(i64);
inline const FutureFunctions<CoreBuffer> kBufferFuture OVELMERECORE_FUTURE_FUNCTIONS_OF(buffer);
inline const FutureFunctions<void> kVoidFuture OVELMERECORE_FUTURE_FUNCTIONS_OF(void);

// Resumes the awaiting coroutine on the Qt main thread (at once when already there).
struct MainThreadAwaiter {
    bool await_ready() const noexcept
    {
        return QCoreApplication::instance() == nullptr ||
               QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    void await_suspend(std::coroutine_handle<> waiter) const
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// A continuation parked for one poll. A resumption that arrives before the
// call waits (inside the poll call) is kept; one that arrives later resumes the
// call through the main thread's event loop, whichever thread the core used.
class QtParkedContinuation final : public ParkedContinuation {
public:
    void resume(CoreFuturePoll poll) override
    {
        std::coroutine_handle<> waiter;
        {
            std::lock_guard lock(m_lock);
            m_poll = poll;
            waiter = std::exchange(m_waiter, nullptr);
        }
        if (waiter)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); },
                                      Qt::QueuedConnection);
    }

    // Awaiting gives the poll code.
    struct Awaiter {
        QtParkedContinuation& continuation;
        bool await_ready() const
        {
            std::lock_guard lock(continuation.m_lock);
            return continuation.m_poll.has_value();
        }
        bool await_suspend(std::coroutine_handle<> waiter) const
        {
            std::lock_guard lock(continuation.m_lock);
            if (continuation.m_poll)
                return false;
            continuation.m_waiter = waiter;
            return true;
        }
        CoreFuturePoll await_resume() const
        {
            std::lock_guard lock(continuation.m_lock);
            return *continuation.m_poll;
        }
    };

private:
    std::mutex m_lock;
    std::optional<CoreFuturePoll> m_poll;
    std::coroutine_handle<> m_waiter;
};

// Starts one asynchronous operation and drives it to its end on the main
// thread: poll until ready (a new parked continuation and handle per poll),
// complete through the status check, lift, free. Throws the CoreConversionError
// of the completion or of the lift; the future has been freed by then (except
// after status code 3, which stops the program at once).
template <typename Result, typename Kind>
QCoro::Task<Result> coreCallAsync(std::function<CoreFutureHandle()> start, FutureFunctions<Kind> functions,
                                  std::function<Result(Kind)> lift)
{
    co_await MainThreadAwaiter{};
    ensureCoreInitialized();
    const CoreFutureHandle future = start();
    for (;;) {
        auto continuation = std::make_shared<QtParkedContinuation>();
        const uint64_t handle = continuationHandleMap().insert(continuation);
        functions.poll(future, coreContinuationCallback, handle);
        QtParkedContinuation::Awaiter awaiter{*continuation};
        const CoreFuturePoll poll = co_await awaiter;
        co_await MainThreadAwaiter{};
        if (poll == 0)
            break;
    }
    std::optional<Kind> value;
    try {
        value = coreCall([&](CoreCallStatus* status) { return functions.complete(future, status); });
    } catch (...) {
        functions.free(future);
        throw;
    }
    std::optional<Result> result;
    std::exception_ptr liftError;
    try {
        result = lift(std::move(*value));
    } catch (...) {
        liftError = std::current_exception();
    }
    functions.free(future);
    if (liftError)
        std::rethrow_exception(liftError);
    co_return std::move(*result);
}

// The same for operations without a result.
QCoro::Task<void> coreCallAsyncVoid(std::function<CoreFutureHandle()> start, FutureFunctions<void> functions);

}  // namespace ovelmere::coreapi
