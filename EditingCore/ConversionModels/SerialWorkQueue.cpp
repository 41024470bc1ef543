/*
 * Runs submitted closures one after another on a dedicated thread. submit and the destructor
 * change the list and the stop flag under one mutex and then wake the worker, which takes the
 * oldest item under that lock.
 */
#include "EditingCore/ConversionModels/SerialWorkQueue.h"

#include <algorithm>

#include <pthread.h>

#include "EditingCore/ConversionModels/EngineResources.h"

namespace ovelmere::editing {

SerialWorkQueue::SerialWorkQueue(std::string_view labelSuffix)
    : m_label(std::string(EngineResources::queueLabelPrefix) + std::string(labelSuffix))
{
    // Started in the body, when the mutex, the condition variable and the list that run uses
    // already exist.
    m_thread = std::thread([this] { run(); });
    // Thread names hold at most 15 bytes: the suffix without its dot.
    std::string name(labelSuffix.starts_with('.') ? labelSuffix.substr(1) : labelSuffix);
    name.resize(std::min<size_t>(name.size(), 15));
    pthread_setname_np(m_thread.native_handle(), name.c_str());
}

SerialWorkQueue::~SerialWorkQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialWorkQueue::submit(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void SerialWorkQueue::run()
{
    for (;;) {
        std::function<void()> item;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_items.empty(); });
            if (m_items.empty())
                return;  // stopping and drained
            item = std::move(m_items.front());
            m_items.pop_front();
        }
        // The lock is released by now, so an item may itself call submit without deadlocking.
        item();
    }
}

}  // namespace ovelmere::editing
