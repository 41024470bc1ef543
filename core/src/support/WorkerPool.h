#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ovelmere::core {

// A fixed pool of named worker threads taking jobs in the order they were posted. The
// process keeps one for offloaded operations and one for vector-store tasks, each built on
// first use and living until the process ends.
class WorkerPool {
public:
    // The name (at most 15 bytes) is what the system shows for each thread.
    WorkerPool(unsigned threadCount, const char* threadName);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a job; any thread may post. A job must not throw.
    void post(std::function<void()> job);

    // Queues work(); the future answers its value or the fault it raised.
    template <class Work>
    auto spawn(Work work) -> std::future<decltype(work())>
    {
        using Value = decltype(work());
        auto task = std::make_shared<std::packaged_task<Value()>>(std::move(work));
        std::future<Value> answer = task->get_future();
        post([task] { (*task)(); });
        return answer;
    }

    // Runs body(i) for every i below count on the pool and the calling thread together,
    // and returns once all have run. The caller takes slices itself, so it never waits on
    // work that no thread has begun: safe to call from a task of this pool.
    void parallelFor(size_t count, const std::function<void(size_t)>& body);

    unsigned threadCount() const { return static_cast<unsigned>(m_threads.size()); }

private:
    void workLoop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// Threads for a pool sized to the machine: the number of cores, at least `least`.
unsigned coreCountAtLeast(unsigned least);

}  // namespace ovelmere::core
