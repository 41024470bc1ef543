#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace ovelmere::platform {

// Runs tasks one at a time on its own thread, in order of their due time (tasks due at the
// same time in the order they were handed over). On destruction, tasks already due still run;
// tasks scheduled for later are dropped. Any thread may hand over tasks; a task must not throw.
class SerialQueue {
public:
    // The label names the queue for its owner; the system shows the first 15 bytes of
    // threadName (the label when none is given) for its thread.
    explicit SerialQueue(std::string label, std::string threadName = {});
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return m_label; }

    void async(std::function<void()> task) { asyncAfter(0, std::move(task)); }
    void asyncAfter(double seconds, std::function<void()> task);

private:
    void run();

    const std::string m_label;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace ovelmere::platform
