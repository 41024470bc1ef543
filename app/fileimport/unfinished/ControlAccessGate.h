#pragma once

#include <coroutine>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <type_traits>
#include <variant>

#include <qcoro/qcorotask.h>

namespace ovelmere {

// The key of one job's saved control: a job row, or the bookmarks.
struct ControlQueue {
    enum class Kind { row, bookmarks };
    Kind kind = Kind::bookmarks;
    int64_t row = 0;  // for row
    static ControlQueue forRow(int64_t jobRow) { return {.kind = Kind::row, .row = jobRow}; }
    static ControlQueue forBookmarks() { return {}; }
    bool operator==(const ControlQueue& other) const
    {
        return kind == other.kind && (kind == Kind::bookmarks || row == other.row);
    }
    bool operator<(const ControlQueue& other) const
    {
        if (kind != other.kind)
            return kind < other.kind;
        return kind == Kind::row && row < other.row;
    }
};

// First come, first served: at most one body per key at a time, waiters resumed in
// arrival order, and no newcomer can take a key between its release and the resumption of
// the waiter it was handed to. Main thread only.
class ControlAccessGate {
public:
    ControlAccessGate() = default;
    ControlAccessGate(const ControlAccessGate&) = delete;
    ControlAccessGate& operator=(const ControlAccessGate&) = delete;
    // Waiters still queued are never resumed.
    ~ControlAccessGate() { *m_alive = false; }

    struct Acquire {
        ControlAccessGate& gate;
        ControlQueue key;
        bool await_ready() { return gate.tryEnter(key); }
        void await_suspend(std::coroutine_handle<> waiter) { gate.m_waiters[key].push_back(waiter); }
        void await_resume() {}
    };

    Acquire acquire(const ControlQueue& key) { return {*this, key}; }
    void release(const ControlQueue& key);
    bool isHeld(const ControlQueue& key) const { return m_waiters.contains(key); }

    // Awaits `body()` once no other body holds `key`.
    template <typename Body>
    auto withControlAccess(ControlQueue key, Body body) -> std::invoke_result_t<Body>
    {
        co_await acquire(key);
        // The gate's owner may be gone by the time a body it started ends; the release then
        // has nothing to hand on.
        struct Release {
            ControlAccessGate& gate;
            std::shared_ptr<const bool> alive;
            ControlQueue key;
            ~Release()
            {
                if (*alive)
                    gate.release(key);
            }
        } release{*this, m_alive, key};
        auto running = body();  // named: GCC 12 mishandles temporaries of awaited expressions
        co_return co_await std::move(running);
    }

private:
    bool tryEnter(const ControlQueue& key);

    std::map<ControlQueue, std::deque<std::coroutine_handle<>>> m_waiters;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace ovelmere
