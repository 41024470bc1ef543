#include "catalogue_worker/CatalogueWorker.h"

#include <pthread.h>

#include <stdexcept>
#include <system_error>

namespace ovelmere::core {

void WorkerError::propagate() const
{
    if (kind == Kind::fault && fault)
        std::rethrow_exception(fault);
    throw std::runtime_error("catalogue worker unavailable: " + text);
}

Expected<std::unique_ptr<CatalogueWorker>> CatalogueWorker::start(WorkerIdleWork idle)
{
    std::unique_ptr<CatalogueWorker> worker(new CatalogueWorker(std::move(idle)));
    try {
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
    {
        const std::lock_guard lock(m_lock);
        m_closed = true;
        dropped.swap(m_queue);
    }
    m_changed.notify_all();
    for (Job& job : dropped)
        job.drop();
}

bool CatalogueWorker::enqueue(Job job)
{
    std::unique_lock lock(m_lock);
    const uint64_t ticket = m_nextTicket++;
    m_changed.wait(lock, [&] { return m_closed || (ticket == m_servingTicket && m_queue.size() < kQueueCapacity); });
    ++m_servingTicket;
    if (m_closed) {
        lock.unlock();
        m_changed.notify_all();
        job.drop();
        return false;
    }
    m_queue.push_back(std::move(job));
    lock.unlock();
    m_changed.notify_all();
    return true;
}

void CatalogueWorker::threadBody()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            const auto jobOrClosed = [&] { return m_closed || !m_queue.empty(); };
            if (m_idle.run && m_workedSinceIdle) {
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
        }
        m_changed.notify_all();  // room for a waiting caller
        job.run();
        m_workedSinceIdle = true;
    }
}

void CatalogueWorker::runIdleWork()
{
    m_workedSinceIdle = false;
    try {
        m_idle.run();
    } catch (...) {
        writeDiagnostic("catalogue worker idle work: " + faultMessageText(std::current_exception()));
    }
}

Expected<CatalogueWorker*> CatalogueWorkers::worker()
{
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
