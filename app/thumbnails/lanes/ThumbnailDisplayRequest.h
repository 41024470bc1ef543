#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"

namespace ovelmere {

// One gallery tile's request for display work. Abandoning it is final; work that starts after
// it was abandoned does nothing. Any thread.
class ThumbnailDisplayRequest {
public:
    void abandon()
    {
        std::lock_guard lock(m_mutex);
        m_abandoned = true;
    }
    bool isAbandoned() const
    {
        std::lock_guard lock(m_mutex);
        return m_abandoned;
    }

private:
    mutable std::mutex m_mutex;
    bool m_abandoned = false;
};

// Runs a tile's source work on `queue`. An abandoned request answers nothing without queueing,
// and work that finds its request abandoned when it starts does nothing. Work the user waits for
// counts as display work, which holds builds to one at a time; background work does not.
template <typename Work>
auto runTileSourceWork(std::shared_ptr<ThumbnailDisplayRequest> request, bool userWaiting, QThreadPool& queue,
                       Work work, ThumbnailLaneScheduler& scheduler = ThumbnailLaneScheduler::shared())
    -> QCoro::Task<std::optional<std::invoke_result_t<Work&>>>
{
    using Result = std::optional<std::invoke_result_t<Work&>>;
    if (request->isAbandoned())
        co_return Result{};
    auto running = QtConcurrent::run(&queue, [request, userWaiting, &scheduler, work = std::move(work)]() mutable -> Result {
        if (request->isAbandoned())
            return Result{};
        if (!userWaiting)
            return work();
        DisplaySlot display(scheduler);
        return work();
    });
    co_return co_await running;
}

// Runs display work the user waits for on `queue`, counted as display work from the moment it is
// queued until its work item has run, so that builds are held to one while it still waits behind
// other display work. A work item dropped unrun gives its count back as it is destroyed. Work
// that finds its request abandoned when it starts does nothing.
template <typename Work>
auto runQueuedDisplayWork(std::shared_ptr<ThumbnailDisplayRequest> request, QThreadPool& queue, Work work,
                          ThumbnailLaneScheduler& scheduler = ThumbnailLaneScheduler::shared())
    -> QCoro::Task<std::optional<std::invoke_result_t<Work&>>>
{
    using Result = std::optional<std::invoke_result_t<Work&>>;
    auto slot = std::make_unique<DisplaySlot>(scheduler);
    auto running = QtConcurrent::run(&queue, [request, slot = std::move(slot), work = std::move(work)]() mutable -> Result {
        // Given back when the item ends, before its caller resumes.
        const std::unique_ptr<DisplaySlot> held = std::move(slot);
        if (request->isAbandoned())
            return Result{};
        return work();
    });
    co_return co_await running;
}

}  // namespace ovelmere
