#pragma once

#include <mutex>

namespace ovelmere {

// The stop request its owner hands to a catalog import: set from any thread, read by the run
// between batches.
class LightroomStopToken {
public:
    void cancel()
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    bool cancelled() const
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }

private:
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
};

}  // namespace ovelmere
