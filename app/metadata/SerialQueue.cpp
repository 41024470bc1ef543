/*
 * Keeps tasks in a map sorted by due time, which one thread empties from the front while callers
 * add to it under the same lock. Each addition wakes the thread, so a task due earlier than the
 * current wait is noticed.
 */
#include "app/metadata/SerialQueue.h"

#include <chrono>

#include <pthread.h>

#include "app/metadata/MetadataReaderSettings.h"

namespace ovelmere {

SerialQueue::SerialQueue(std::string threadName)
{
    m_thread = std::thread([this, name = std::move(threadName)] {
        ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        run();
    });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialQueue::asyncAfter(double seconds, std::function<void()> task)
{
    {
        std::lock_guard lock(m_lock);
        m_tasks.emplace(uptimeSeconds() + seconds, std::move(task));
    }
    m_wake.notify_all();
}

void SerialQueue::run()
{
    std::unique_lock lock(m_lock);
    while (true) {
        const double now = uptimeSeconds();
        if (!m_tasks.empty() && m_tasks.begin()->first <= now) {
            std::function<void()> task = std::move(m_tasks.begin()->second);
            m_tasks.erase(m_tasks.begin());
            // The lock is released while the task runs, so a task may itself queue more work
            // without deadlocking.
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        // Checked only once nothing is due, which lets due tasks finish before the thread ends.
        if (m_stopping)
            return;
        if (m_tasks.empty())
            m_wake.wait(lock);
        else
            m_wake.wait_for(lock, std::chrono::duration<double>(m_tasks.begin()->first - now));
    }
}

}  // namespace ovelmere
