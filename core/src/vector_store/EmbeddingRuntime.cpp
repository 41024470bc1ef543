/*
 * Builds the process's one worker pool on demand, hands out task numbers, and implements a write
 * lock that queues writers as jobs instead of blocking threads. A writer calls whenHeld(), its job
 * is posted to the pool and receives a guard, and dropping or releasing that guard either frees
 * the lock or posts the job at the front of the queue. m_mutex covers the held flag and the queue,
 * while the generation can be read without it.
 */
#include "vector_store/EmbeddingRuntime.h"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <stdexcept>

#include "support/Diagnostics.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {

namespace {

// One mutex covers both the runtime pointer and the injected cause, so a test cannot change the
// cause in the middle of a build.
std::mutex& runtimeCellMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by runtimeCellMutex().
std::optional<std::string>& injectedBuildFailure()
{
    static std::optional<std::string> cause;
    return cause;
}

}  // namespace

Expected<EmbeddingRuntime*> faceEmbeddingRuntime(std::string_view counterKey)
{
    static EmbeddingRuntime* runtime = nullptr;  // lives until the process ends
    std::lock_guard lock(runtimeCellMutex());
    if (runtime)
        return runtime;
    try {
        if (injectedBuildFailure())
            throw std::runtime_error(*injectedBuildFailure());
        runtime = new EmbeddingRuntime(coreCountAtLeast(4), "ovelmere-embeds");
        return runtime;
    } catch (const std::exception& fault) {
        const std::string text = std::string("the face embedding runtime is unavailable: ") + fault.what();
        writeDiagnostic(std::string(counterKey) + ": " + text);
        recordDroppedRows(counterKey, 1);
        return fail(text);
    }
}

void setEmbeddingRuntimeBuildFailureForTesting(std::optional<std::string> cause)
{
    std::lock_guard lock(runtimeCellMutex());
    injectedBuildFailure() = std::move(cause);
}

uint64_t nextEmbeddingTaskNumber()
{
    static std::atomic<uint64_t> counter{0};
    uint64_t number = counter.fetch_add(1) + 1;
    // After 2^64 - 1 the sum wraps to 0; the loop then draws again and gets 1.
    while (number == 0)
        number = counter.fetch_add(1) + 1;
    return number;
}

VectorStoreWriteGuard& VectorStoreWriteGuard::operator=(VectorStoreWriteGuard&& other) noexcept
{
    if (this != &other) {
        // The lock this guard already holds is passed on first; overwriting m_lock without that
        // would leave it held for good.
        release();
        m_lock = std::exchange(other.m_lock, nullptr);
    }
    return *this;
}

void VectorStoreWriteGuard::release()
{
    if (VectorStoreWriteLock* lock = std::exchange(m_lock, nullptr))
        lock->release();
}

void VectorStoreWriteLock::whenHeld(EmbeddingRuntime& runtime, Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_held) {
            m_waiters.push_back({.runtime = &runtime, .job = std::move(job)});
            return;
        }
        m_held = true;
        m_generation.fetch_add(1);
    }
    start({.runtime = &runtime, .job = std::move(job)});
}

void VectorStoreWriteLock::start(Waiter waiter)
{
    waiter.runtime->post([this, job = std::move(waiter.job)] { job(VectorStoreWriteGuard(*this)); });
}

void VectorStoreWriteLock::release()
{
    Waiter next;
    {
        std::lock_guard lock(m_mutex);
        if (m_waiters.empty()) {
            m_held = false;
            m_generation.fetch_add(1);
            return;
        }
        next = std::move(m_waiters.front());
        m_waiters.pop_front();
        // Taking a free lock at 0 gives 1, a hand-over gives 3 and the last release gives 4.
        // m_held stays true, so a newcomer queues up and cannot overtake the waiter being started.
        m_generation.fetch_add(2);  // handed over: still odd, but another write
    }
    start(std::move(next));
}

VectorStoreWriteLock& vectorStoreWriteLock()
{
    // Never destroyed: the catalogue worker that writes through it may run while the process ends.
    static VectorStoreWriteLock& lock = *new VectorStoreWriteLock();
    return lock;
}

}  // namespace ovelmere::core
