/*
 * Implements the cancellation token and the yes-or-no form of a deadline run. The first cancel
 * calls the observers on its own thread, and later calls do nothing.
 */
#include "app/infrastructure/queues/AdmissionDeadline.h"

namespace ovelmere {

void AdmissionCancellationToken::cancel()
{
    std::map<uint64_t, std::function<void()>> handlers;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        m_cancelled = true;
        // Taking the handlers out under the lock lets them run without it, so one that calls
        // removeObserver does not deadlock on the non-recursive mutex.
        handlers.swap(m_observers);
    }
    for (auto& [id, handler] : handlers)
        handler();
}

bool AdmissionCancellationToken::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

std::optional<uint64_t> AdmissionCancellationToken::observe(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    // An empty result means the handler will never run, so the caller must act on the cancellation
    // itself, as runWithAdmissionDeadline does by settling at once.
    if (m_cancelled)
        return std::nullopt;
    const uint64_t id = m_nextObservationID++;
    m_observers[id] = std::move(handler);
    return id;
}

void AdmissionCancellationToken::removeObserver(uint64_t id)
{
    std::lock_guard lock(m_mutex);
    m_observers.erase(id);
}

namespace {

// Both functions are taken by value so that they live in the coroutine's frame while the job is
// suspended.
QCoro::Task<std::optional<bool>> admitThenRun(std::function<QCoro::Task<bool>()> job, std::function<bool()> admit)
{
    if (!admit())
        co_return std::nullopt;
    co_return co_await job();
}

}  // namespace

QCoro::Task<bool> runFlagWithDeadline(double seconds, std::function<QCoro::Task<bool>()> job)
{
    std::function<QCoro::Task<std::optional<bool>>(std::function<bool()>)> admitAndRun =
        [job](std::function<bool()> admit) { return admitThenRun(job, std::move(admit)); };
    const AdmissionRun<bool> run = co_await runWithAdmissionDeadline<bool>(
        seconds, nullptr, nullptr, std::move(admitAndRun), [] { return false; });
    // A time-out, a refused admission and a job that answered false all give false.
    co_return run.outcome == AdmissionOutcome::completed && run.value == true;
}

}  // namespace ovelmere
