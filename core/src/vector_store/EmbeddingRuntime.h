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
#include <utility>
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

class VectorStoreWriteLock;

// The holding of the vector store's write lock, handed to the writer that waited for it.
// Move-only; the lock passes on when it is dropped or released.
class VectorStoreWriteGuard {
public:
    VectorStoreWriteGuard(VectorStoreWriteGuard&& other) noexcept : m_lock(std::exchange(other.m_lock, nullptr)) {}
    VectorStoreWriteGuard& operator=(VectorStoreWriteGuard&& other) noexcept;
    VectorStoreWriteGuard(const VectorStoreWriteGuard&) = delete;
    VectorStoreWriteGuard& operator=(const VectorStoreWriteGuard&) = delete;
    ~VectorStoreWriteGuard() { release(); }

    // Lets the lock go before the guard ends; later calls do nothing.
    void release();
    bool holds() const { return m_lock != nullptr; }

private:
    friend class VectorStoreWriteLock;
    explicit VectorStoreWriteGuard(VectorStoreWriteLock& lock) : m_lock(&lock) {}

    VectorStoreWriteLock* m_lock;
};

// The lock every writer of the vector store holds while it writes. A writer waits for it
// without a thread: whenHeld() queues the writer's job and returns, and the job is posted to
// its runtime once the lock is handed to it, writers in the order they asked.
// It counts: the generation is odd while a writer holds it and moves with every hand-over
// and release, so a reader that sees the same even generation before and after a read knows
// that no write ran in between, and a copy taken at an even generation stays the store's
// contents for as long as the generation stays the same.
class VectorStoreWriteLock {
public:
    using Job = std::function<void(VectorStoreWriteGuard)>;

    // Never blocks. The job must not throw.
    void whenHeld(EmbeddingRuntime& runtime, Job job);
    uint64_t generation() const { return m_generation.load(); }

private:
    friend class VectorStoreWriteGuard;
    struct Waiter {
        EmbeddingRuntime* runtime = nullptr;
        Job job{};
    };

    void start(Waiter waiter);
    void release();

    std::mutex m_mutex;
    bool m_held = false;            // guarded by m_mutex
    std::deque<Waiter> m_waiters{};  // guarded by m_mutex
    std::atomic<uint64_t> m_generation{0};
};

// Serialises every writer of the vector store. A writer that also needs the catalogue
// takes this first and the catalogue lock second, one catalogue step at a time.
VectorStoreWriteLock& vectorStoreWriteLock();

}  // namespace ovelmere::core
