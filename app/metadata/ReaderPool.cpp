/*
 * Keeps idle workers for reuse and ends those that are stale, broken or no longer wanted. A reader
 * goes from checkIn to the idle list, then back out through take or, when too old, to the closing
 * queue, where its process is waited for and, if need be, killed. The closing count, under its own
 * lock, covers a reader from retirement until its exit is collected or given up on, and the
 * destructor waits for it to reach zero.
 */
#include "app/metadata/ReaderPool.h"

#include <algorithm>
#include <csignal>
#include <thread>

#include <poll.h>

#include "app/metadata/MetadataReadOutcome.h"

namespace ovelmere {

ReaderPool::ReaderPool(const MetadataReaderSettings& settings, WorkerAdmission& admission)
    : m_settings(settings),
      m_admission(admission),
      m_closingQueue(std::make_unique<platform::SerialQueue>("MetadataClosing"))
{
}

ReaderPool::~ReaderPool()
{
    std::vector<std::shared_ptr<Reader>> idle;
    {
        std::lock_guard lock(m_lock);
        idle.swap(m_idle);
    }
    for (auto& reader : idle)
        retire(reader);
    // Queued closings use this pool, so they must finish before the queue and the members go.
    waitUntilClosed();
    m_closingQueue.reset();  // pending sweeps are dropped
}

std::shared_ptr<Reader> ReaderPool::take(const std::string& workerPath)
{
    while (true) {
        const double now = uptimeSeconds();
        std::vector<std::shared_ptr<Reader>> stale;
        std::shared_ptr<Reader> found;
        {
            std::lock_guard lock(m_lock);
            // Unlike remove_if, the partition leaves the expired readers intact behind keep, so
            // they can be copied out. It also keeps check-in order for the search below.
            auto keep = std::stable_partition(m_idle.begin(), m_idle.end(), [&](const auto& reader) {
                return now - reader->idleSince <= m_settings.idleLimit;
            });
            stale.assign(keep, m_idle.end());
            m_idle.erase(keep, m_idle.end());
            // Searches from the back, so the reader checked in last is reused first and older ones
            // can expire.
            for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
                if ((*it)->workerPath == workerPath) {
                    found = *it;
                    m_idle.erase(std::next(it).base());
                    break;
                }
            }
        }
        for (auto& reader : stale)
            retire(reader);
        if (!found)
            return nullptr;
        pollfd wait{.fd = found->socket, .events = POLLIN | POLLHUP, .revents = 0};
        // An idle worker has nothing to say, so readable data, a hangup or a poll error rules it
        // out. The check needs no lock: the reader has left the list and belongs to this thread.
        if (found->socket >= 0 && found->child.stillRunning() && ::poll(&wait, 1, 0) == 0)
            return found;
        metadataReaderLog().notice("A waiting reader had ended or had written out of turn after " +
                                   std::to_string(found->photosServed) + " photos. It is closed and another is used.");
        retire(found);
    }
}

void ReaderPool::checkIn(std::shared_ptr<Reader> reader)
{
    reader->idleSince = uptimeSeconds();
    bool wasScheduled = false;
    {
        std::lock_guard lock(m_lock);
        m_idle.push_back(std::move(reader));
        // At most one sweep is pending; the flag is read and set under the lock, so two check-ins
        // cannot both schedule one.
        wasScheduled = m_sweepScheduled;
        m_sweepScheduled = true;
    }
    if (!wasScheduled)
        scheduleSweep(m_settings.firstSweepDelay);
}

void ReaderPool::scheduleSweep(double after)
{
    m_closingQueue->asyncAfter(after, [this] { sweep(); });
}

void ReaderPool::sweep()
{
    const double now = uptimeSeconds();
    std::vector<std::shared_ptr<Reader>> stale;
    std::optional<double> oldest;
    {
        std::lock_guard lock(m_lock);
        auto keep = std::stable_partition(m_idle.begin(), m_idle.end(), [&](const auto& reader) {
            return now - reader->idleSince <= m_settings.idleLimit;
        });
        stale.assign(keep, m_idle.end());
        m_idle.erase(keep, m_idle.end());
        // Counted as closing before they leave the idle list's lock, so that no one sees them
        // neither idle nor closing (waitUntilClosed would return while they still run).
        std::lock_guard closing(m_closing->lock);
        m_closing->entries += static_cast<int>(stale.size());
        for (const auto& reader : m_idle)
            oldest = std::min(oldest.value_or(reader->idleSince), reader->idleSince);
        // Cleared under the same lock as the list, so the next check-in starts sweeping again.
        if (!oldest)
            m_sweepScheduled = false;
    }
    for (auto& reader : stale)
        retireCounted(reader);
    // Aims one second past the oldest reader's expiry. With a limit of 30, now 131 and the oldest
    // idle since 125, the next sweep comes in 25 seconds, at 156.
    if (oldest)
        scheduleSweep(std::max(*oldest + m_settings.idleLimit - now + 1, 1.0));
}

void ReaderPool::retire(std::shared_ptr<Reader> reader)
{
    {
        std::lock_guard lock(m_closing->lock);
        ++m_closing->entries;
    }
    retireCounted(std::move(reader));
}

// The caller must already have raised the closing count; each path from here lowers it once.
void ReaderPool::retireCounted(std::shared_ptr<Reader> reader)
{
    reader->closeSocket();  // a healthy worker sees end of input and exits by itself
    if (reader->childGivenToReaper) {
        leaveClosing();
        return;
    }
    m_closingQueue->async([this, reader] { finishChild(reader); });
}

void ReaderPool::finishChild(const std::shared_ptr<Reader>& reader)
{
    OwnedChild& child = reader->child;
    child.waitForExit(m_settings.retireGrace);
    // Signals are sent only while the exit is uncollected, so the pid still belongs to this child.
    // With the defaults the queue is held for about 3.25 seconds at most: 2 to exit, 0.25 after
    // SIGTERM, 1 after SIGKILL.
    if (child.stillRunning()) {
        ::kill(child.pid(), SIGTERM);
        child.waitForExit(m_settings.terminateWait);
        if (child.stillRunning())
            ::kill(child.pid(), SIGKILL);
        child.waitForExit(m_settings.killWait);
    }
    if (!child.stillRunning()) {
        leaveClosing();
        return;
    }
    metadataReaderLog().notice("A reader that had finished its work (process " + std::to_string(child.pid()) +
                               ") has not exited after it was closed and killed. It is waited for up to " +
                               std::to_string(static_cast<int64_t>(m_settings.backgroundWait)) +
                               " more seconds in the background. Reading goes on.");
    // The background wait holds only what it needs, so it may outlive the pool.
    std::thread([reader, closing = m_closing, &admission = m_admission, wait = m_settings.backgroundWait] {
        reader->child.waitForExit(wait);
        if (reader->child.stillRunning()) {
            reader->childGivenToReaper = true;
            // Handed over before the count drops, so when waitUntilClosed returns, admission is no
            // longer needed by this thread.
            admission.addSurvivor(reader->child.pid());
        }
        std::lock_guard lock(closing->lock);
        --closing->entries;
        closing->done.notify_all();
    }).detach();
}

void ReaderPool::leaveClosing()
{
    std::lock_guard lock(m_closing->lock);
    --m_closing->entries;
    m_closing->done.notify_all();
}

size_t ReaderPool::idleCount() const
{
    std::lock_guard lock(m_lock);
    return m_idle.size();
}

// Idle readers are not counted and do not hold this up. Calling it on the closing queue could
// block forever, since the work that lowers the count runs there.
void ReaderPool::waitUntilClosed()
{
    std::unique_lock lock(m_closing->lock);
    m_closing->done.wait(lock, [this] { return m_closing->entries == 0; });
}

}  // namespace ovelmere
