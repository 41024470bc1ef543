#pragma once

#include <mutex>

namespace ovelmere {

// A prune run's stop request: once raised it stays raised; a new run makes a new flag.
// Any thread may call.
class ThumbnailCachePruneStopFlag {
public:
    void requestStop();
    bool isStopRequested() const;

private:
    mutable std::mutex m_mutex;
    bool m_requested = false;
};

}  // namespace ovelmere
