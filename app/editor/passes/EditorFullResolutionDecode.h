#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <QFuture>
#include <QPromise>

#include "EditingCore/Stages/RenderCacheKeys.h"

namespace ovelmere {

// What a called-off decode's future throws.
class EditorDecodeCancelled : public std::runtime_error {
public:
    EditorDecodeCancelled() : std::runtime_error("The full-resolution decode was cancelled.") {}
};

// One full-resolution decode of a photo on the engine's decode queues that its owner can call
// off: the tasks awaiting it are told at once, a decode that has not begun never runs, and
// waitUntilIdle() returns once none of it is running, so nothing is left working on another
// thread after the owner has gone. The future carries the image or the loader's error.
// Main thread for the owner; the decode itself runs on a decode queue.
class EditorFullResolutionDecode {
public:
    // Queues the decode at once.
    static std::shared_ptr<EditorFullResolutionDecode> start(const std::filesystem::path& file);

    QFuture<editing::ImageHandle> future() const { return m_future; }
    bool isRunning() const;
    // Its awaiting tasks get EditorDecodeCancelled; a decode already running finishes into nothing.
    void cancel();
    // Blocks while the decode runs; at once when it is over or has not begun (it then never does
    // once cancelled).
    void waitUntilIdle();

private:
    enum class Phase { queued, running, over };

    EditorFullResolutionDecode() = default;
    void run(const std::filesystem::path& file);

    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    Phase m_phase = Phase::queued;
    bool m_cancelled = false;
    bool m_reported = false;
    QPromise<editing::ImageHandle> m_promise;
    QFuture<editing::ImageHandle> m_future;
};

}  // namespace ovelmere
