#include "support/WorkerPool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>

namespace ovelmere::core {

WorkerPool::WorkerPool(unsigned threadCount, const char* threadName)
{
    m_threads.reserve(threadCount);
    for (unsigned i = 0; i < threadCount; ++i) {
        m_threads.emplace_back([this] { workLoop(); });
        pthread_setname_np(m_threads.back().native_handle(), threadName);
    }
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void WorkerPool::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void WorkerPool::workLoop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

void WorkerPool::parallelFor(size_t count, const std::function<void(size_t)>& body)
{
    if (count == 0)
        return;
    struct Shared {
        std::atomic<size_t> next{0};
        std::atomic<size_t> finished{0};
        std::mutex mutex;
        std::condition_variable allDone;
        std::exception_ptr fault;
    };
    auto shared = std::make_shared<Shared>();
    const size_t total = count;
    // Helpers hold the body by pointer: the caller does not return before every slice
    // that was taken has finished, and a helper that starts late takes none.
    auto drain = [shared, total, bodyPointer = &body] {
        for (;;) {
            const size_t index = shared->next.fetch_add(1);
            if (index >= total)
                return;
            try {
                (*bodyPointer)(index);
            } catch (...) {
                std::lock_guard lock(shared->mutex);
                if (!shared->fault)
                    shared->fault = std::current_exception();
            }
            if (shared->finished.fetch_add(1) + 1 == total) {
                std::lock_guard lock(shared->mutex);
                shared->allDone.notify_all();
            }
        }
    };
    const size_t helpers = std::min<size_t>(m_threads.size(), count - 1);
    for (size_t i = 0; i < helpers; ++i)
        post(drain);
    drain();
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, [&] { return shared->finished.load() == total; });
    if (shared->fault)
        std::rethrow_exception(shared->fault);
}

unsigned coreCountAtLeast(unsigned least)
{
    return std::max(std::thread::hardware_concurrency(), least);
}

}  // namespace ovelmere::core
