#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/Expected.h"

namespace ovelmere::core {

// The one pool of named worker threads that runs every vector-store task: upserts,
// reads, searches, deletes and the semantic search jobs. Built on first use, it lives
// until the process ends.
class EmbeddingRuntime {
public:
    explicit EmbeddingRuntime(unsigned threadCount);
    ~EmbeddingRuntime();
    EmbeddingRuntime(const EmbeddingRuntime&) = delete;
    EmbeddingRuntime& operator=(const EmbeddingRuntime&) = delete;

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
    void post(std::function<void()> job);
    void workLoop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// The process's runtime, built on the first request. A failed build is written as
// "<counterKey>: the face embedding runtime is unavailable: <cause>", counted under the
// key and answered as that text; the next request tries again.
Expected<EmbeddingRuntime*> faceEmbeddingRuntime(std::string_view counterKey);

// For tests: while a cause is set, building the runtime fails with it; a runtime already
// built stays. Clear it with an absent cause.
void setEmbeddingRuntimeBuildFailureForTesting(std::optional<std::string> cause);

// The next task number: never 0.
uint64_t nextEmbeddingTaskNumber();

// The lock every writer of the vector store holds while it writes. It counts: the
// generation is odd while a writer holds it and grows by two with every write, so a
// reader that sees the same even generation before and after a read knows that no write
// ran in between, and a copy taken at an even generation stays the store's contents for
// as long as the generation stays the same.
class VectorStoreWriteMutex {
public:
    void lock()
    {
        m_mutex.lock();
        m_generation.fetch_add(1);
    }
    bool try_lock()
    {
        if (!m_mutex.try_lock())
            return false;
        m_generation.fetch_add(1);
        return true;
    }
    void unlock()
    {
        m_generation.fetch_add(1);
        m_mutex.unlock();
    }
    uint64_t generation() const { return m_generation.load(); }

private:
    std::mutex m_mutex;
    std::atomic<uint64_t> m_generation{0};
};

// Serialises every writer of the vector store. A writer that also needs the catalogue
// takes this first and the catalogue lock second, one catalogue step at a time.
VectorStoreWriteMutex& vectorStoreWriteLock();

}  // namespace ovelmere::core
