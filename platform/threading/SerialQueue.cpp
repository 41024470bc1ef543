#include "platform/threading/SerialQueue.h"

#include <algorithm>
#include <chrono>

#include <pthread.h>

namespace ovelmere::platform {

SerialQueue::SerialQueue(std::string label, std::string threadName) : m_label(std::move(label))
{
    std::string name = threadName.empty() ? m_label : std::move(threadName);
    name.resize(std::min<std::size_t>(name.size(), 15));
    m_thread = std::thread([this, name = std::move(name)] {
        ::pthread_setname_np(::pthread_self(), name.c_str());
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
    const auto due = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
    {
        std::lock_guard lock(m_lock);
        m_tasks.emplace(due, std::move(task));
    }
    m_wake.notify_all();
}

void SerialQueue::run()
{
    std::unique_lock lock(m_lock);
    while (true) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_tasks.empty() && m_tasks.begin()->first <= now) {
            std::function<void()> task = std::move(m_tasks.begin()->second);
            m_tasks.erase(m_tasks.begin());
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (m_stopping)
            return;
        if (m_tasks.empty())
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, m_tasks.begin()->first);
    }
}

}  // namespace ovelmere::platform
