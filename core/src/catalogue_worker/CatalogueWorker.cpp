/*
 * Runs submitted jobs one at a time, in arrival order, on a single thread that is created on first
 * use. Jobs beyond the queue's capacity go to a second, waiting list and move up as the thread
 * takes work. One mutex guards both lists and the closed flag, while jobs and their drop or refuse
 * callbacks run outside it. Closing discards what has not started, and destruction then joins the
 * thread.
 */
#include "catalogue_worker/CatalogueWorker.h"

#include <pthread.h>

#include <stdexcept>
#include <system_error>

namespace ovelmere::core {

void WorkerError::propagate() const
{
    // A fault without a stored exception falls through to the runtime_error below.
    if (kind == Kind::fault && fault)
        std::rethrow_exception(fault);
    throw std::runtime_error("catalogue worker unavailable: " + text);
}

Expected<std::unique_ptr<CatalogueWorker>> CatalogueWorker::start(WorkerIdleWork idle)
{
    std::unique_ptr<CatalogueWorker> worker(new CatalogueWorker(std::move(idle)));
    try {
        // The raw pointer stays valid when the unique_ptr moves to the caller, and the destructor
        // joins before the object goes away.
        worker->m_thread = std::thread([raw = worker.get()] { raw->threadBody(); });
    } catch (const std::system_error& error) {
        return fail("could not start catalog worker: " + error.code().message());
    }
    pthread_setname_np(worker->m_thread.native_handle(), kThreadName);
    return worker;
}

CatalogueWorker::~CatalogueWorker()
{
    close();
    if (m_thread.joinable())
        m_thread.join();
}

void CatalogueWorker::close()
{
    std::deque<Job> dropped;
    std::deque<Job> refused;
    {
        const std::lock_guard lock(m_lock);
        m_closed = true;
        dropped.swap(m_queue);
        refused.swap(m_waiting);
    }
    m_changed.notify_all();
    for (Job& job : dropped)
        job.drop();
    for (Job& job : refused)
        job.refuse();
}

bool CatalogueWorker::enqueue(Job job)
{
    {
        const std::lock_guard lock(m_lock);
        if (!m_closed) {
            // A job also waits behind earlier waiters, which keeps arrival order. No notification
            // is needed here, since the queue already holds work.
            if (!m_waiting.empty() || m_queue.size() >= kQueueCapacity) {
                m_waiting.push_back(std::move(job));
                return true;
            }
            m_queue.push_back(std::move(job));
            m_changed.notify_all();
            return true;
        }
    }
    job.drop();
    return false;
}

std::deque<CatalogueWorker::Job> CatalogueWorker::admitWaitingJobs()
{
    std::deque<Job> gone;
    // Needs m_lock held. With one free slot and an abandoned job ahead of a live one, the
    // abandoned job goes to `gone` and the live one takes the slot.
    while (!m_waiting.empty() && m_queue.size() < kQueueCapacity) {
        Job job = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (job.callerGone())
            gone.push_back(std::move(job));
        else
            m_queue.push_back(std::move(job));
    }
    return gone;
}

void CatalogueWorker::threadBody()
{
    for (;;) {
        Job job;
        std::deque<Job> gone;
        {
            std::unique_lock lock(m_lock);
            const auto jobOrClosed = [&] { return m_closed || !m_queue.empty(); };
            if (m_idle.run && m_workedSinceIdle) {
                // False means the delay passed with no job and no close.
                if (!m_changed.wait_for(lock, m_idle.after, jobOrClosed)) {
                    lock.unlock();
                    runIdleWork();
                    continue;
                }
            } else {
                m_changed.wait(lock, jobOrClosed);
            }
            if (m_queue.empty())
                return;  // closed
            job = std::move(m_queue.front());
            m_queue.pop_front();
            gone = admitWaitingJobs();
        }
        for (Job& left : gone)
            left.drop();
        job.run();
        m_workedSinceIdle = true;
    }
}

void CatalogueWorker::runIdleWork()
{
    // Cleared first, so idle work runs once per busy spell even if it throws.
    m_workedSinceIdle = false;
    try {
        m_idle.run();
    } catch (...) {
        writeDiagnostic("catalogue worker idle work: " + faultMessageText(std::current_exception()));
    }
}

Expected<CatalogueWorker*> CatalogueWorkers::worker()
{
    // Held through the start, so concurrent first calls share one worker; a failed start leaves
    // m_worker empty and the next call tries again.
    const std::lock_guard lock(m_creation);
    if (m_worker)
        return m_worker.get();
    Expected<std::unique_ptr<CatalogueWorker>> started = CatalogueWorker::start(m_idle);
    if (!started.ok())
        return fail(started.error());
    m_worker = std::move(*started);
    return m_worker.get();
}

}  // namespace ovelmere::core
