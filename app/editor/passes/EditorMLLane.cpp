#include "app/editor/passes/EditorMLLane.h"

#include <algorithm>
#include <coroutine>

namespace ovelmere {

struct EditorMLLane::Waiter {
    std::coroutine_handle<> handle{};
    bool granted = false;
};

namespace {

// Suspends a queued acquire until the lane resumes it; true when it was handed the lane. Holds a
// plain pointer: GCC 12 destroys an awaiter temporary with an owning member twice.
struct Suspension {
    EditorMLLane::Waiter* waiter;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->handle = handle; }
    bool await_resume() const noexcept { return waiter->granted; }
};

}  // namespace

EditorMLLaneHold& EditorMLLaneHold::operator=(EditorMLLaneHold&& other) noexcept
{
    if (this != &other) {
        release();
        m_lane = std::exchange(other.m_lane, nullptr);
    }
    return *this;
}

void EditorMLLaneHold::release()
{
    if (EditorMLLane* lane = std::exchange(m_lane, nullptr))
        lane->release();
}

void EditorMLLaneCancellation::cancel()
{
    m_cancelled = true;
    if (auto leave = std::exchange(m_leaveQueue, nullptr))
        leave();
}

EditorMLLane& EditorMLLane::shared()
{
    static EditorMLLane* lane = new EditorMLLane;  // lives until the process ends
    return *lane;
}

QCoro::Task<EditorMLLaneHold> EditorMLLane::acquire(std::shared_ptr<EditorMLLaneCancellation> cancellation)
{
    if (cancellation && cancellation->isCancelled())
        co_return EditorMLLaneHold{};
    if (!m_busy) {
        m_busy = true;
        co_return EditorMLLaneHold(this);
    }
    auto waiter = std::make_shared<Waiter>();
    m_waiters.push_back(waiter);
    if (cancellation) {
        cancellation->m_leaveQueue = [this, weak = std::weak_ptr<Waiter>(waiter)] {
            const auto left = weak.lock();
            const auto it = std::find(m_waiters.begin(), m_waiters.end(), left);
            if (!left || it == m_waiters.end())
                return;
            m_waiters.erase(it);
            resumeLater(left);
        };
    }
    Suspension suspension{waiter.get()};
    const bool granted = co_await suspension;
    if (cancellation)
        cancellation->m_leaveQueue = nullptr;
    co_return granted ? EditorMLLaneHold(this) : EditorMLLaneHold{};
}

void EditorMLLane::release()
{
    if (m_waiters.empty()) {
        m_busy = false;
        return;
    }
    std::shared_ptr<Waiter> next = m_waiters.front();
    m_waiters.pop_front();
    next->granted = true;
    resumeLater(std::move(next));
}

void EditorMLLane::resumeLater(std::shared_ptr<Waiter> waiter)
{
    // Resumed from the event loop, not inside release(): the releasing run finishes its own
    // clean-up first, and chains of hand-overs never nest on the stack.
    QMetaObject::invokeMethod(
        this, [waiter] { waiter->handle.resume(); }, Qt::QueuedConnection);
}

}  // namespace ovelmere
