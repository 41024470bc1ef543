#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/savedscan/SavedScanQueue.h"

namespace ovelmere::wholemachinetesting {

// Holds the saved-scan queue with one item of its own until released (or until the hold goes),
// so that work queued behind it waits its turn.
class SavedScanQueueHold {
public:
    SavedScanQueueHold() = default;
    ~SavedScanQueueHold() { release(); }
    SavedScanQueueHold(const SavedScanQueueHold&) = delete;
    SavedScanQueueHold& operator=(const SavedScanQueueHold&) = delete;

    void hold()
    {
        m_busy->store(true);
        savedScanQueue().async([busy = m_busy] {
            while (busy->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    void release() { m_busy->store(false); }

private:
    std::shared_ptr<std::atomic<bool>> m_busy = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace ovelmere::wholemachinetesting
