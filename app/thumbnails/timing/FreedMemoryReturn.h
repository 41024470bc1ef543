#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>

namespace ovelmere {

// Hands the allocator's freed memory back to the system once the process's resident size has
// grown by `growth` bytes over what it was right after the last return (or the least it has been
// since). Many build threads free picture buffers that the allocator's heaps keep; returning them
// after every few pictures held the peak down but made each thread fault its buffers in afresh.
// Any thread; one returns at a time, and a thread that finds another returning goes on.
class FreedMemoryReturn {
public:
    struct Settings {
        std::function<std::optional<uint64_t>()> resident;  // resident bytes, nothing when unknown
        std::function<void()> giveBack;                     // the allocator's trim
        uint64_t growth = 0;
        // false: only the end of a lane gives back. The thread-caching allocator hands freed blocks
        // to whichever thread asks next, so they do not pile up unused, and handing its pages back
        // during a build cost each lane their faults anew for a barely lower peak.
        bool duringLanes = true;
    };
    explicit FreedMemoryReturn(Settings settings);

    // After a picture: gives freed memory back when the resident size calls for it; true when it did.
    bool pictureDone();
    // After a lane has ended: gives back what its pictures freed, whatever the size.
    void laneDrained();

    // The builder's: the allocator's trim after 64 MiB of growth, or only at the end of each lane
    // under the thread-caching allocator.
    static FreedMemoryReturn& shared();

private:
    const Settings m_settings;
    std::atomic<uint64_t> m_floor{std::numeric_limits<uint64_t>::max()};
    std::atomic<unsigned> m_unmeasured{0};
    std::mutex m_returning;
};

}  // namespace ovelmere
