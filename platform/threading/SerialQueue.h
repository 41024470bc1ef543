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
    // What the queue's tasks do when the program ends (returns from main or calls exit).
    enum class AtExit {
        runOn,              // they run on while the program's static objects are torn down
        finishRunningTask,  // the exit waits (up to ten seconds) for a running task of such a queue,
                            // and none starts once the exit has begun: for tasks that call into
                            // libraries whose static objects the exit destroys. Those objects must
                            // exist before the first such queue is made (the wait runs before the
                            // objects made until then go, after those made later).
    };

    // The label names the queue for its owner; the system shows the first 15 bytes of
    // threadName (the label when none is given) for its thread.
    explicit SerialQueue(std::string label, std::string threadName = {}, AtExit atExit = AtExit::runOn);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return m_label; }

    void async(std::function<void()> task) { asyncAfter(0, std::move(task)); }
    void asyncAfter(double seconds, std::function<void()> task);

private:
    void run();

    const std::string m_label;
    const AtExit m_atExit;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace ovelmere::platform
