#pragma once

#include <coroutine>
#include <memory>

namespace ovelmere::negatives {

// Wakes one waiting coroutine on the main thread. Wakes that come while nobody waits are kept
// as one, so a wait never misses a wake and many wakes never resume a waiter twice (a queued
// signal connection can deliver a second resume after the waiter has moved on). Main thread.
class NegativeWaker {
public:
    NegativeWaker() = default;
    NegativeWaker(const NegativeWaker&) = delete;
    NegativeWaker& operator=(const NegativeWaker&) = delete;

    // Resumes the waiter from the event loop, or keeps the wake for the next wait.
    void wake();

    struct Awaiter {
        NegativeWaker& waker;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiting) noexcept;
        void await_resume() const noexcept {}
    };
    // Returns at once when a wake is kept, otherwise after the next wake.
    Awaiter wait() { return Awaiter{*this}; }

private:
    std::coroutine_handle<> m_waiting{};
    bool m_kept = false;
};

}  // namespace ovelmere::negatives
