#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include <QObject>
#include <qcoro/qcorotask.h>

namespace ovelmere {

class EditorMLLane;

// Holding the lane. Move-only; the lane passes on when the hold is released or destroyed, so
// every path out of a model run (success, error, cancellation) releases it exactly once.
class EditorMLLaneHold {
public:
    EditorMLLaneHold() = default;
    ~EditorMLLaneHold() { release(); }
    EditorMLLaneHold(EditorMLLaneHold&& other) noexcept : m_lane(std::exchange(other.m_lane, nullptr)) {}
    EditorMLLaneHold& operator=(EditorMLLaneHold&& other) noexcept;
    EditorMLLaneHold(const EditorMLLaneHold&) = delete;
    EditorMLLaneHold& operator=(const EditorMLLaneHold&) = delete;

    bool holds() const { return m_lane != nullptr; }
    void release();

private:
    friend class EditorMLLane;
    explicit EditorMLLaneHold(EditorMLLane* lane) : m_lane(lane) {}
    EditorMLLane* m_lane = nullptr;
};

// Lets the owner of a waiting run give up its place: the waiter leaves the queue and its
// acquire() returns an empty hold. Cancelling after the lane was handed over does nothing.
class EditorMLLaneCancellation {
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    friend class EditorMLLane;
    bool m_cancelled = false;
    std::function<void()> m_leaveQueue{};
};

// The one lane of the editor's model runs: at most one holds it, waiters are served first come,
// first served, and a release hands the lane straight to the next waiter, so no newcomer can
// overtake a queued run. Main thread; waiters suspend without blocking it.
class EditorMLLane : public QObject {
    Q_OBJECT
public:
    static EditorMLLane& shared();
    EditorMLLane() = default;

    QCoro::Task<EditorMLLaneHold> acquire(std::shared_ptr<EditorMLLaneCancellation> cancellation = {});

    bool isBusy() const { return m_busy; }
    std::size_t waiterCount() const { return m_waiters.size(); }

    struct Waiter;  // one queued acquire

private:
    friend class EditorMLLaneHold;
    void release();
    void resumeLater(std::shared_ptr<Waiter> waiter);

    bool m_busy = false;
    std::deque<std::shared_ptr<Waiter>> m_waiters{};
};

}  // namespace ovelmere
