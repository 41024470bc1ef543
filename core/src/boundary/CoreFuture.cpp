/*
 * Matches wakes to stored callbacks under m_wakeLock and counts the references that keep a future
 * alive. A stored callback fires at most once, and since it runs under a non-recursive lock it
 * must not poll or free the same future.
 */
#include "boundary/CoreFuture.h"

namespace ovelmere::core::boundary {

void CoreFutureBase::release()
{
    // Acquire-release ordering makes the other holders' earlier writes visible to the thread that
    // deletes.
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

WakeState CoreFutureBase::wakeState() const
{
    std::lock_guard lock(m_wakeLock);
    return m_wakeState;
}

void CoreFutureBase::storeCallback(CoreContinuationCallback callback, uint64_t data)
{
    std::lock_guard lock(m_wakeLock);
    switch (m_wakeState) {
    case WakeState::idle:
        m_wakeState = WakeState::waiting;
        m_callback = callback;
        m_callbackData = data;
        break;
    case WakeState::woken:
        // A wake came before this callback was stored; calling it now keeps that wake from being
        // lost.
        m_wakeState = WakeState::idle;
        callback(data, kPollMaybeReady);
        break;
    case WakeState::waiting:
        // The replaced callback is told ready so that its waiter does not hang.
        m_callback(m_callbackData, kPollReady);
        m_callback = callback;
        m_callbackData = data;
        break;
    case WakeState::cancelled:
        callback(data, kPollReady);
        break;
    }
}

void CoreFutureBase::wake()
{
    std::lock_guard lock(m_wakeLock);
    switch (m_wakeState) {
    case WakeState::idle:
        m_wakeState = WakeState::woken;
        break;
    case WakeState::waiting:
        m_wakeState = WakeState::idle;
        m_callback(m_callbackData, kPollMaybeReady);
        m_callback = nullptr;
        break;
    // Repeated wakes collapse into one, and cancelled is final.
    case WakeState::woken:
    case WakeState::cancelled:
        break;
    }
}

void CoreFutureBase::cancel()
{
    std::lock_guard lock(m_wakeLock);
    if (m_wakeState == WakeState::waiting)
        m_callback(m_callbackData, kPollReady);
    m_wakeState = WakeState::cancelled;
    m_callback = nullptr;
}

}  // namespace ovelmere::core::boundary
