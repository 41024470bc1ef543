#pragma once

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace ovelmere {

// Arbitrates the display lane and the build lane: while any display request is in flight only
// one build runs and further builds park, first in first out; with no display work builds are
// not limited. Every call is thread-safe and holds the lock only to read or change the counts;
// parked builds are resumed after the lock is released.
class ThumbnailLaneScheduler {
public:
    using Continuation = std::function<void()>;

    ThumbnailLaneScheduler() = default;
    ThumbnailLaneScheduler(const ThumbnailLaneScheduler&) = delete;
    ThumbnailLaneScheduler& operator=(const ThumbnailLaneScheduler&) = delete;

    // The process's one scheduler, never released.
    static ThumbnailLaneScheduler& shared();

    // Counts a build as running when one may start now; false leaves everything unchanged.
    bool tryStartBuild();
    // Counts the build and calls `resume` at once when it may start, otherwise parks it.
    void admitBuild(Continuation resume);
    void displayStarted();
    void displayFinished();
    void buildFinished();

    int64_t displayInFlight() const;
    int64_t buildRunning() const;
    size_t parkedCount() const;

private:
    bool mayStartLocked() const;
    std::deque<Continuation> takeResumableLocked();
    void finish(int64_t& counter);

    mutable std::mutex m_mutex;
    int64_t m_displayInFlight = 0;
    int64_t m_buildRunning = 0;
    std::deque<Continuation> m_parked;
};

// A build slot held: given back to its scheduler exactly once, when released or destroyed.
class BuildSlot {
public:
    BuildSlot() = default;
    explicit BuildSlot(ThumbnailLaneScheduler& scheduler) : m_scheduler(&scheduler) {}
    BuildSlot(BuildSlot&& other) noexcept : m_scheduler(std::exchange(other.m_scheduler, nullptr)) {}
    BuildSlot& operator=(BuildSlot&& other) noexcept;
    BuildSlot(const BuildSlot&) = delete;
    BuildSlot& operator=(const BuildSlot&) = delete;
    ~BuildSlot() { release(); }

    bool held() const { return m_scheduler != nullptr; }
    void release();

private:
    ThumbnailLaneScheduler* m_scheduler = nullptr;
};

// A display request in flight for as long as the guard lives.
class DisplaySlot {
public:
    explicit DisplaySlot(ThumbnailLaneScheduler& scheduler) : m_scheduler(scheduler) { m_scheduler.displayStarted(); }
    DisplaySlot(const DisplaySlot&) = delete;
    DisplaySlot& operator=(const DisplaySlot&) = delete;
    ~DisplaySlot() { m_scheduler.displayFinished(); }

private:
    ThumbnailLaneScheduler& m_scheduler;
};

// The build lane ("com.quenmoor.Ovelmere.thumbnail-io.build", concurrent, a thread for each child
// of the widest lane) and the display lane ("com.quenmoor.Ovelmere.thumbnail-io.display", 12 wide).
QThreadPool& thumbnailBuildQueue();
QThreadPool& thumbnailDisplayQueue();

// Waits up to `limit` until neither lane has work left; true when both are idle. At the program's
// end: a stopped build's photos in work finish before exit destroys what they use.
bool waitForThumbnailQueues(std::chrono::milliseconds limit);

// Suspends until a build slot is free. The caller resumes on its own thread's event loop
// (which must run), holding the slot. A task cancelled while parked stays parked.
QCoro::Task<BuildSlot> acquireBuildSlot(ThumbnailLaneScheduler& scheduler);

// Takes a slot, runs `work` on the build lane, gives the slot back, then resumes the caller
// with the work's result.
template <typename Work>
auto runOnBuildLane(Work work, ThumbnailLaneScheduler& scheduler = ThumbnailLaneScheduler::shared())
    -> QCoro::Task<std::invoke_result_t<Work&>>
{
    BuildSlot slot = co_await acquireBuildSlot(scheduler);
    // The slot travels into the work so that it is given back before the caller resumes.
    auto running = QtConcurrent::run(&thumbnailBuildQueue(), [work = std::move(work), slot = std::move(slot)]() mutable {
        BuildSlot held = std::move(slot);
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
        } else {
            auto result = work();
            held.release();
            return result;
        }
    });
    co_return co_await running;
}

// As runOnBuildLane, for work that must not start once its caller is cancelled: nothing is asked
// of the scheduler when `cancelled` answers true before, and a slot granted after it turned true
// is given back unused. Nothing when the work did not run.
template <typename Work>
auto runAdmittedOnBuildLane(Work work, std::function<bool()> cancelled,
                            ThumbnailLaneScheduler& scheduler = ThumbnailLaneScheduler::shared())
    -> QCoro::Task<std::optional<std::invoke_result_t<Work&>>>
{
    using Result = std::invoke_result_t<Work&>;
    if (cancelled && cancelled())
        co_return std::nullopt;
    BuildSlot slot = co_await acquireBuildSlot(scheduler);
    if (cancelled && cancelled())
        co_return std::nullopt;  // the slot goes back as it leaves scope
    auto running = QtConcurrent::run(&thumbnailBuildQueue(), [work = std::move(work), slot = std::move(slot)]() mutable {
        BuildSlot held = std::move(slot);
        Result result = work();
        held.release();
        return result;
    });
    co_return std::optional<Result>(co_await running);
}

}  // namespace ovelmere
