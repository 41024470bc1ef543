/*
 * Two counters and a first-in first-out list of parked builds, all under one mutex, decide when a
 * build may start. A build comes in through `tryStartBuild` or `admitBuild`; a display request or
 * build that ends goes through `finish`, which lowers its counter and hands out the slots this
 * frees. The coroutine side sits on top: `acquireBuildSlot` tries the quick way first, parks
 * otherwise, and wraps the counted slot in a `BuildSlot`. A start that is never matched by
 * `buildFinished` would keep further builds parked whenever display work is in flight.
 */
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"

#include <algorithm>
#include <limits>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include "app/infrastructure/queues/BlockingFileQueues.h"

namespace ovelmere {

ThumbnailLaneScheduler& ThumbnailLaneScheduler::shared()
{
    static ThumbnailLaneScheduler* const scheduler = new ThumbnailLaneScheduler;
    return *scheduler;
}

bool ThumbnailLaneScheduler::mayStartLocked() const
{
    if (m_displayInFlight < 1)
        return m_buildRunning != std::numeric_limits<int64_t>::max();
    return m_buildRunning <= 0;
}

bool ThumbnailLaneScheduler::tryStartBuild()
{
    std::lock_guard lock(m_mutex);
    if (!mayStartLocked())
        return false;
    ++m_buildRunning;
    return true;
}

void ThumbnailLaneScheduler::admitBuild(Continuation resume)
{
    {
        std::lock_guard lock(m_mutex);
        if (!mayStartLocked()) {
            m_parked.push_back(std::move(resume));
            return;
        }
        ++m_buildRunning;
    }
    resume();
}

std::deque<ThumbnailLaneScheduler::Continuation> ThumbnailLaneScheduler::takeResumableLocked()
{
    // The same limit as in `mayStartLocked`. If display work is in flight and one of three builds
    // ends, 2 < 1 fails and nothing resumes; when the last one ends, 0 < 1 lets exactly one go.
    const int64_t limit = m_displayInFlight < 1 ? std::numeric_limits<int64_t>::max() : 1;
    std::deque<Continuation> taken;
    while (m_buildRunning < limit && !m_parked.empty()) {
        // Counted here on behalf of the parked build, so a build arriving before it resumes
        // already finds the slot taken.
        ++m_buildRunning;
        taken.push_back(std::move(m_parked.front()));
        m_parked.pop_front();
    }
    return taken;
}

void ThumbnailLaneScheduler::finish(int64_t& counter)
{
    std::deque<Continuation> resumable;
    {
        std::lock_guard lock(m_mutex);
        --counter;
        resumable = takeResumableLocked();
    }
    // Run without the lock because a resumed build may call back into the scheduler, and the mutex
    // is not recursive.
    for (Continuation& resume : resumable)
        resume();
}

void ThumbnailLaneScheduler::displayStarted()
{
    std::lock_guard lock(m_mutex);
    ++m_displayInFlight;
}

void ThumbnailLaneScheduler::displayFinished() { finish(m_displayInFlight); }
void ThumbnailLaneScheduler::buildFinished() { finish(m_buildRunning); }

int64_t ThumbnailLaneScheduler::displayInFlight() const
{
    std::lock_guard lock(m_mutex);
    return m_displayInFlight;
}

int64_t ThumbnailLaneScheduler::buildRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_buildRunning;
}

size_t ThumbnailLaneScheduler::parkedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_parked.size();
}

BuildSlot& BuildSlot::operator=(BuildSlot&& other) noexcept
{
    if (this != &other) {
        // The slot held so far goes back first; overwriting the pointer alone would leave its
        // count raised for good.
        release();
        m_scheduler = std::exchange(other.m_scheduler, nullptr);
    }
    return *this;
}

void BuildSlot::release()
{
    if (ThumbnailLaneScheduler* scheduler = std::exchange(m_scheduler, nullptr))
        scheduler->buildFinished();
}

QThreadPool& thumbnailBuildQueue()
{
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setObjectName("com.quenmoor.Ovelmere.thumbnail-io.build");
        // A concurrent queue adds no limit of its own: the lanes bound their work (the wide lane
        // at twice the processors), so the queue has a thread for every child of the widest.
        created->setMaxThreadCount(std::max(8, 2 * QThread::idealThreadCount()));
        return created;
    }();
    return *pool;
}

QThreadPool& thumbnailDisplayQueue()
{
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setObjectName("com.quenmoor.Ovelmere.thumbnail-io.display");
        created->setMaxThreadCount(12);
        return created;
    }();
    return *pool;
}

namespace {

// Parks the awaiting coroutine with the scheduler and resumes it through the event loop of
// the thread it was suspended on, whichever thread frees the slot.
struct ParkedBuild {
    ThumbnailLaneScheduler& scheduler;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto* context = new QObject;  // lives on the awaiting thread
        scheduler.admitBuild([handle, context] {
            QMetaObject::invokeMethod(
                context,
                [handle, context] {
                    context->deleteLater();
                    handle.resume();
                },
                Qt::QueuedConnection);
        });
    }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<BuildSlot> acquireBuildSlot(ThumbnailLaneScheduler& scheduler)
{
    // `admitBuild` checks again under the lock, so a slot freed between the two calls is not
    // missed.
    if (!scheduler.tryStartBuild())
        co_await ParkedBuild{scheduler};
    // The slot is already counted, by `tryStartBuild` or by whoever resumed the parked build; the
    // constructor adds nothing.
    co_return BuildSlot(scheduler);
}

bool waitForThumbnailQueues(std::chrono::milliseconds limit)
{
    return waitForPools({&thumbnailBuildQueue(), &thumbnailDisplayQueue()}, limit);
}

}  // namespace ovelmere
