#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "ovelmerecore/ovelmerecore.h"

namespace ovelmere::coreapi {

// The one-shot resumption of a call that waits for the core's callback.
class ParkedContinuation {
public:
    virtual ~ParkedContinuation() = default;
    // Called once, on any thread, with the poll code.
    virtual void resume(CoreFuturePoll poll) = 0;
};

// Lends out numeric handles for parked continuations so that a plain 64-bit
// value can travel through the core as callback data. Handles are odd (1, 3,
// 5, ...), each given out once. Any thread; the lock is held only inside
// insert and remove, never while a continuation runs.
class ContinuationHandleMap {
public:
    explicit ContinuationHandleMap(uint64_t firstHandle = 1) : m_currentHandle(firstHandle) {}

    // Parks a continuation; stops the program when the handles are used up.
    uint64_t insert(std::shared_ptr<ParkedContinuation> continuation);
    // Takes the continuation parked under `handle` out of the map; throws
    // unexpectedStaleHandle when there is none.
    std::shared_ptr<ParkedContinuation> remove(uint64_t handle);
    size_t size() const;

private:
    mutable std::mutex m_lock;
    std::unordered_map<uint64_t, std::shared_ptr<ParkedContinuation>> m_map;
    uint64_t m_currentHandle;
};

// The process-wide map, made on first use and kept until the process ends.
ContinuationHandleMap& continuationHandleMap();

}  // namespace ovelmere::coreapi

// The continuation callback of every poll. Any thread, also inside a poll call;
// never calls a future function. An unknown handle gets one line on standard
// output and resumes nothing.
extern "C" void coreContinuationCallback(uint64_t callbackData, CoreFuturePoll poll);
