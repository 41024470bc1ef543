#pragma once

#include <coroutine>
#include <deque>
#include <utility>

namespace ovelmere {

// Results of concurrent work as they finish, and the one coroutine waiting for them. Main
// thread only: `deliver` resumes the waiter inline, so it is called from a main-thread
// continuation, never from a worker.
template <typename T>
struct CompletionInbox {
    std::deque<T> finished{};
    std::coroutine_handle<> waiter{};

    void deliver(T value)
    {
        finished.push_back(std::move(value));
        if (const std::coroutine_handle<> resumed = std::exchange(waiter, {}))
            resumed.resume();
    }

    struct Next {
        CompletionInbox& inbox;
        bool await_ready() const { return !inbox.finished.empty(); }
        void await_suspend(std::coroutine_handle<> handle) { inbox.waiter = handle; }
        T await_resume()
        {
            T value = std::move(inbox.finished.front());
            inbox.finished.pop_front();
            return value;
        }
    };
    Next next() { return {*this}; }
};

}  // namespace ovelmere
