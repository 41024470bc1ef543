#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace ovelmere {

// Runs tasks one at a time on its own thread, in order of their due time. On
// destruction, tasks already due still run; tasks scheduled for later are dropped.
class SerialQueue {
public:
    explicit SerialQueue(std::string threadName);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task) { asyncAfter(0, std::move(task)); }
    void asyncAfter(double seconds, std::function<void()> task);

private:
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::multimap<double, std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace ovelmere
