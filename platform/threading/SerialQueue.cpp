/*
 * Each queue keeps its tasks in a map sorted by due time, which one worker thread drains, sleeping
 * until the earliest is due or a hand-over or destruction wakes it. The queue's lock guards the
 * map and the stop flag and is released while a task runs, so a task may itself hand over more.
 * Queues that hold the exit also count their running tasks in one process-wide record with its own
 * lock; a handler run at exit closes that record to new tasks and waits for the count to fall.
 */
#include "platform/threading/SerialQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <pthread.h>

namespace ovelmere::platform {

namespace {

constexpr auto kLongestExitWait = std::chrono::seconds(10);

// The running tasks of every queue that holds the program's exit.
struct ExitHold {
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
    bool exiting = false;
};

ExitHold& exitHold()
{
    static ExitHold* const hold = new ExitHold;  // never destroyed: queues consult it after the exit began
    return *hold;
}

thread_local bool runningHeldTask = false;

void waitForHeldTasks()
{
    ExitHold& hold = exitHold();
    std::unique_lock lock(hold.lock);
    hold.exiting = true;
    // A task that calls exit itself stays counted while the handlers run, so the wait is for 1
    // then; waiting for 0 would use up the whole ten seconds.
    const int exitingFromATask = runningHeldTask ? 1 : 0;
    hold.idle.wait_for(lock, kLongestExitWait, [&] { return hold.running == exitingFromATask; });
}

// Runs the task unless the program has begun to exit.
void runHoldingTheExit(const std::function<void()>& task)
{
    ExitHold& hold = exitHold();
    {
        // Checking and counting share one lock, so a task is either counted before the exit looks
        // or finds the exit begun and is dropped.
        std::lock_guard lock(hold.lock);
        if (hold.exiting)
            return;
        ++hold.running;
    }
    runningHeldTask = true;
    task();
    runningHeldTask = false;
    std::lock_guard lock(hold.lock);
    --hold.running;
    hold.idle.notify_all();
}

}  // namespace

SerialQueue::SerialQueue(std::string label, std::string threadName, AtExit atExit) : m_label(std::move(label)), m_atExit(atExit)
{
    // The exit's wait runs before the static objects made until now are destroyed.
    static std::once_flag registered;
    if (atExit == AtExit::finishRunningTask)
        std::call_once(registered, [] { std::atexit(waitForHeldTasks); });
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
        // A multimap puts an equal key behind those already there, which keeps hand-over order
        // among tasks due at the same time.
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
            if (m_atExit == AtExit::finishRunningTask)
                runHoldingTheExit(task);
            else
                task();
            lock.lock();
            continue;
        }
        // Reached only when nothing is due, so a stopping queue first runs its due tasks and
        // leaves the later ones unrun.
        if (m_stopping)
            return;
        if (m_tasks.empty())
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, m_tasks.begin()->first);
    }
}

}  // namespace ovelmere::platform
