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

#include "support/Expected.h"
#include "support/WorkerPool.h"

namespace ovelmere::core {

// The pool that runs every vector-store task: upserts, reads, searches, deletes and the
// semantic search jobs.
using EmbeddingRuntime = WorkerPool;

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
