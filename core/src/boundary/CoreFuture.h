#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <variant>

#include "boundary/CallGuard.h"
#include "boundary/Operation.h"
#include "ovelmerecore/ovelmerecore.h"

namespace ovelmere::core::boundary {

// The wake state of a future, with the encodings the protocol gives them.
enum class WakeState : uint8_t { idle = 0, woken = 1, cancelled = 2, waiting = 3 };

inline constexpr CoreFuturePoll kPollReady = 0;
inline constexpr CoreFuturePoll kPollMaybeReady = 1;

// What a future shares with its wakers: the reference count and the wake state.
// The handle holds one reference, each live waker one more; the object is
// destroyed when the last one lets go. Callbacks named by a transition are
// called while the wake-state lock is held.
class CoreFutureBase {
public:
    virtual ~CoreFutureBase() = default;

    void retain() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void release();

    // The three rows of the wake-state table.
    void storeCallback(CoreContinuationCallback callback, uint64_t data);
    void wake();
    void cancel();

    WakeState wakeState() const;

protected:
    CoreFutureBase() = default;

private:
    std::atomic<uint64_t> m_references{1};
    mutable std::mutex m_wakeLock;
    WakeState m_wakeState = WakeState::idle;
    CoreContinuationCallback m_callback = nullptr;
    uint64_t m_callbackData = 0;
};

// Lets an operation signal that it may make progress. Copying clones (one more
// reference), destruction drops; any thread may wake, any number of times.
class Waker {
public:
    explicit Waker(CoreFutureBase* future) : m_future(future) { m_future->retain(); }
    Waker(const Waker& other) : Waker(other.m_future) {}
    Waker& operator=(const Waker&) = delete;
    ~Waker() { m_future->release(); }

    void wakeByRef() const { m_future->wake(); }

private:
    CoreFutureBase* m_future;
};

// The future of one asynchronous call whose complete function gives a `T`
// (CoreBuffer for the buffer kind, std::monostate for void).
template <typename T>
class CoreFuture final : public CoreFutureBase {
public:
    explicit CoreFuture(OperationPtr<T> operation) : m_slot(std::move(operation)) {}

    ~CoreFuture() override
    {
        // An outcome that complete never took: its buffer goes with the future.
        if constexpr (std::is_same_v<T, CoreBuffer>) {
            if (auto* value = std::get_if<T>(&m_slot))
                releaseCoreBuffer(*value);
        }
        if (auto* failure = std::get_if<Failure>(&m_slot))
            releaseCoreBuffer(failure->errorBuffer);
    }

    void poll(CoreContinuationCallback callback, uint64_t data)
    {
        retain();
        if (wakeState() == WakeState::cancelled) {
            callback(data, kPollReady);
            release();
            return;
        }
        bool finished = false;
        {
            std::lock_guard lock(m_operationLock);
            if (auto* pending = std::get_if<OperationPtr<T>>(&m_slot))
                pollOperation(*pending);
            finished = !std::holds_alternative<OperationPtr<T>>(m_slot);
        }
        if (finished)
            callback(data, kPollReady);
        else
            storeCallback(callback, data);
        release();
    }

    T complete(CoreCallStatus* status)
    {
        Slot taken;
        {
            std::lock_guard lock(m_operationLock);
            taken = std::exchange(m_slot, Empty{});
        }
        if (auto* value = std::get_if<T>(&taken))
            return std::move(*value);
        if (auto* failure = std::get_if<Failure>(&taken)) {
            status->code = failure->code;
            status->errorBuffer = failure->errorBuffer;
            return T{};
        }
        // Not finished (the operation is dropped), taken already, or dropped
        // by free: reported as cancelled.
        status->code = 3;
        status->errorBuffer = emptyCoreBuffer();
        return T{};
    }

    void free()
    {
        cancel();
        Slot dropped;
        {
            std::lock_guard lock(m_operationLock);
            if (std::holds_alternative<OperationPtr<T>>(m_slot))
                dropped = std::exchange(m_slot, Empty{});
        }
        release();  // the handle's reference; `dropped` dies outside the lock
    }

private:
    struct Empty {};
    struct Failure {
        int8_t code = 2;
        CoreBuffer errorBuffer{};
    };
    using Slot = std::variant<Empty, OperationPtr<T>, T, Failure>;

    void pollOperation(OperationPtr<T>& operation)
    {
        const Waker waker(this);
        try {
            PollOutcome<T> outcome = operation->poll(waker);
            if (!outcome)
                return;
            if (auto* value = std::get_if<T>(&*outcome))
                m_slot = std::move(*value);
            else
                setFailure(std::get<OperationFailure>(*outcome));
        } catch (...) {
            setFailure({.code = 2, .message = faultMessage(std::current_exception())});
        }
    }

    void setFailure(const OperationFailure& failure)
    {
        m_slot = Failure{.code = failure.code, .errorBuffer = copyToCoreBuffer(failure.message)};
    }

    std::mutex m_operationLock;
    Slot m_slot;
};

// Boxes an operation into a new future and returns its handle. The operation
// does not run until the first poll.
template <typename T>
CoreFutureHandle makeFutureHandle(OperationPtr<T> operation)
{
    return reinterpret_cast<CoreFutureHandle>(new CoreFuture<T>(std::move(operation)));
}

template <typename T>
CoreFuture<T>* futureFromHandle(CoreFutureHandle handle)
{
    return reinterpret_cast<CoreFuture<T>*>(handle);
}

}  // namespace ovelmere::core::boundary
