/*
 * Hands a wake to the waiting coroutine through the Qt event loop, or keeps it for the next wait.
 */
#include "app/negatives/NegativeWaker.h"

#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

namespace ovelmere::negatives {

void NegativeWaker::wake()
{
    if (!m_waiting) {
        m_kept = true;
        return;
    }
    // Cleared before queuing, so a second wake is kept and cannot resume the same handle twice.
    const std::coroutine_handle<> waiting = std::exchange(m_waiting, {});
    QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
}

bool NegativeWaker::Awaiter::await_ready() const noexcept
{
    return std::exchange(waker.m_kept, false);
}

void NegativeWaker::Awaiter::await_suspend(std::coroutine_handle<> waiting) noexcept
{
    waker.m_waiting = waiting;
}

}  // namespace ovelmere::negatives
