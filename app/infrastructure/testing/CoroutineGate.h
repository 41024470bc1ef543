#pragma once

#include <coroutine>
#include <deque>
#include <utility>

namespace ovelmere::testing {

// Holds coroutines at `co_await gate.wait()` until the test opens the gate; they go on inside
// `open()`, in the order they arrived.
struct CoroutineGate {
    struct Waiting {
        CoroutineGate& gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { gate.waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    Waiting wait() { return Waiting{*this}; }

    void open()
    {
        std::deque<std::coroutine_handle<>> held = std::exchange(waiters, {});
        for (const std::coroutine_handle<> waiter : held)
            waiter.resume();
    }

    std::deque<std::coroutine_handle<>> waiters{};
};

}  // namespace ovelmere::testing
