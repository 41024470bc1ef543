/*
 * Hands wake-ups from a blocking producer thread to a coroutine on the thread of this object.
 * signal() turns a free slot into a buffered wake-up and wait() turns it back, so under the lock
 * the two counts add up to kSlots. The delivered signal carries no data; it only makes a suspended
 * wait() look at the shared counts again.
 */
#include "app/savedscan/ScanWorklistWakeups.h"

#include <chrono>

#include <qcoro/qcorosignal.h>

namespace ovelmere {

ScanWorklistWakeups::ScanWorklistWakeups(std::shared_ptr<WholeMachineDiscoveryCancelToken> cancelToken, QObject* parent)
    : QObject(parent), m_cancelToken(std::move(cancelToken))
{
}

bool ScanWorklistWakeups::isFinished()
{
    std::lock_guard guard(m_lock);
    return m_finished;
}

bool ScanWorklistWakeups::signal()
{
    if (m_cancelToken->isCancelled() || isFinished())
        return false;
    std::unique_lock guard(m_lock);
    while (m_freeSlots == 0) {
        m_slotFreed.wait_for(guard, std::chrono::milliseconds(250));
        if (m_finished)
            return false;
        if (m_freeSlots == 0) {
            guard.unlock();
            const bool cancelled = m_cancelToken->isCancelled();
            guard.lock();
            if (cancelled)
                return false;
        }
    }
    // The token is asked without the lock, so finish() may run in the gap and m_finished is read
    // again. With a single producer the free slot cannot vanish meanwhile, as wait() only adds
    // slots.
    guard.unlock();
    const bool cancelled = m_cancelToken->isCancelled();
    guard.lock();
    if (cancelled || m_finished)
        return false;
    --m_freeSlots;
    ++m_buffered;
    guard.unlock();
    // Queued: the consumer's thread hears it even when the producer's thread has no event loop.
    QMetaObject::invokeMethod(this, &ScanWorklistWakeups::delivered, Qt::QueuedConnection);
    return true;
}

void ScanWorklistWakeups::finish()
{
    {
        std::lock_guard guard(m_lock);
        if (m_finished)
            return;
        m_finished = true;
    }
    m_slotFreed.notify_all();
    QMetaObject::invokeMethod(this, &ScanWorklistWakeups::delivered, Qt::QueuedConnection);
}

QCoro::Task<bool> ScanWorklistWakeups::wait()
{
    QPointer self(this);
    while (self) {
        {
            std::lock_guard guard(m_lock);
            if (m_buffered > 0) {
                --m_buffered;
                ++m_freeSlots;
                m_slotFreed.notify_one();
                co_return true;
            }
            if (m_finished)
                co_return false;
        }
        // Queued delivery cannot run between the check above and this suspension on the consumer's
        // thread, so no wake-up is missed.
        co_await qCoro(this, &ScanWorklistWakeups::delivered);
    }
    co_return false;
}

}  // namespace ovelmere
