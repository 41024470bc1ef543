/*
 * Reads a list of files on a thread pool and gives the results back to the owner's thread in
 * groups. The owner's calls change limits in a shared, locked state and then top up the workers,
 * which loop over that state, claim one file at a time and queue a hand-over. The hand-over runs
 * the callback, fills the inbox and resumes the coroutine waiting on next().
 */
#include "app/scan/service/FolderScanReads.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>

namespace ovelmere {

struct FolderScanReads::State {
    // A width of 0 becomes 1, since with no worker allowed no file would ever start.
    State(QThreadPool& lane, std::vector<std::string> files, size_t width, Read read)
        : lane(lane), files(std::move(files)), width(std::max<size_t>(width, 1)), read(std::move(read))
    {
    }

    QThreadPool& lane;
    const std::vector<std::string> files;  // never changed: workers read it without the lock
    const size_t width;
    const Read read;

    std::mutex lock;  // guards everything below
    size_t next = 0;  // the next file to start
    size_t end = 0;   // the read-ahead limit
    size_t running = 0;
    bool held = false;
    bool stopped = false;
    std::vector<Finished> finished{};
    bool handOverQueued = false;
    FolderScanReads* owner = nullptr;  // cleared when the owner goes

    size_t startable() const
    {
        // Testing next against the limit first keeps the unsigned subtraction from wrapping. With
        // end 2000, 1500 files and next 1400, 100 may start.
        const size_t limit = std::min(end, files.size());
        return held || stopped || next >= limit ? 0 : limit - next;
    }

    // With the lock held: wakes the owner on the main thread unless a hand-over is already queued.
    void queueHandOver()
    {
        if (handOverQueued || !owner)
            return;
        handOverQueued = true;
        // Queued rather than called directly, because the caller holds the lock that handOver()
        // takes.
        QMetaObject::invokeMethod(owner, [target = owner] { target->handOver(); }, Qt::QueuedConnection);
    }
};

FolderScanReads::FolderScanReads(QThreadPool& lane, std::vector<std::string> files, size_t width, Read read,
                                 QObject* parent)
    : QObject(parent), m_state(std::make_shared<State>(lane, std::move(files), width, std::move(read)))
{
    m_state->owner = this;
}

FolderScanReads::~FolderScanReads()
{
    // Taking the lock makes this wait for a worker that is just posting to the owner.
    std::lock_guard lock(m_state->lock);
    m_state->owner = nullptr;
    m_state->stopped = true;
}

void FolderScanReads::setOnFinished(std::function<void(const Finished&)> onFinished)
{
    m_onFinished = std::move(onFinished);
}

void FolderScanReads::readUpTo(size_t end)
{
    {
        std::lock_guard lock(m_state->lock);
        m_state->end = std::max(m_state->end, end);
    }
    startWorkers();
}

void FolderScanReads::hold(bool held)
{
    {
        std::lock_guard lock(m_state->lock);
        m_state->held = held;
    }
    // Held workers leave their loop, so releasing the hold needs new ones.
    startWorkers();
}

void FolderScanReads::stop()
{
    std::lock_guard lock(m_state->lock);
    m_state->stopped = true;
}

bool FolderScanReads::atRest() const
{
    if (!m_inbox.empty())
        return false;
    std::lock_guard lock(m_state->lock);
    return m_state->running == 0 && m_state->startable() == 0 && m_state->finished.empty();
}

size_t FolderScanReads::unstarted() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->files.size() - m_state->next;
}

void FolderScanReads::startWorkers()
{
    size_t starting = 0;
    {
        std::lock_guard lock(m_state->lock);
        if (m_state->running < m_state->width)
            starting = std::min(m_state->width - m_state->running, m_state->startable());
        // Counted before the pool runs them, so that a second call cannot exceed the width and
        // atRest() sees workers still queued. With width 16, 14 running and 5 startable files, 2
        // start.
        m_state->running += starting;
    }
    for (size_t i = 0; i < starting; ++i)
        m_state->lane.start([state = m_state] { work(state); });
}

void FolderScanReads::work(std::shared_ptr<State> state)
{
    std::unique_lock lock(state->lock);
    while (state->startable() > 0) {
        // Claimed under the lock, so no two workers read the same file; the slow read itself runs
        // unlocked.
        const size_t index = state->next++;
        lock.unlock();
        ScanRawTaskOutcome task = state->read(state->files[index]);
        lock.lock();
        state->finished.push_back({.index = index, .task = std::move(task)});
        state->queueHandOver();
    }
    --state->running;
    state->queueHandOver();  // the owner may be waiting for rest
}

void FolderScanReads::handOver()
{
    std::vector<Finished> arrived;
    {
        std::lock_guard lock(m_state->lock);
        // Swapped out so that the callbacks below run unlocked: one that calls stop() takes this
        // same mutex.
        arrived.swap(m_state->finished);
        m_state->handOverQueued = false;
    }
    for (const Finished& finished : arrived) {
        if (m_onFinished)
            m_onFinished(finished);
    }
    m_inbox.insert(m_inbox.end(), std::make_move_iterator(arrived.begin()), std::make_move_iterator(arrived.end()));
    // The handle is cleared before resuming, as the resumed coroutine may wait on next() again and
    // set a new one.
    if (m_waiter && (!m_inbox.empty() || atRest()))
        std::exchange(m_waiter, {}).resume();
}

bool FolderScanReads::Next::await_ready() const
{
    return !reads.m_inbox.empty() || reads.atRest();
}

void FolderScanReads::Next::await_suspend(std::coroutine_handle<> handle)
{
    // No hand-over can slip in after await_ready(), because it runs on this same thread.
    reads.m_waiter = handle;
}

std::vector<FolderScanReads::Finished> FolderScanReads::Next::await_resume()
{
    return std::exchange(reads.m_inbox, {});
}

}  // namespace ovelmere
