/*
 * Compares the resident size after each picture with a shared floor and runs the trim once the
 * growth is reached. Threads lower the floor without a lock; the mutex covers the trim and the new
 * floor set after it.
 */
#include "app/thumbnails/timing/FreedMemoryReturn.h"

#include <algorithm>
#include <utility>

#include "app/thumbnails/timing/ThumbnailMemoryRecorder.h"
#include "platform/threading/MemoryAllocator.h"

namespace ovelmere {

FreedMemoryReturn::FreedMemoryReturn(Settings settings)
    : m_settings(std::move(settings))
{
}

bool FreedMemoryReturn::pictureDone()
{
    if (!m_settings.duringLanes)
        return false;
    const std::optional<uint64_t> resident = m_settings.resident();
    if (!resident) {
        // Without a size to go by: after every fourth picture.
        if (m_unmeasured.fetch_add(1, std::memory_order_relaxed) % 4 != 3)
            return false;
        std::lock_guard lock(m_returning);
        m_settings.giveBack();
        return true;
    }
    // The floor follows the resident size down, so growth counts from the least since the last return.
    uint64_t floor = m_floor.load();
    while (*resident < floor && !m_floor.compare_exchange_weak(floor, *resident)) {
    }
    // The floor starts at the largest uint64_t, and adding growth to that would wrap to a small
    // number and trigger a return at once. With the smaller of the two, a first reading of 300 MiB
    // waits for 364.
    if (*resident < std::min(floor, *resident) + m_settings.growth)
        return false;
    std::unique_lock lock(m_returning, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    m_settings.giveBack();
    // Measured again after the trim, so growth counts from what was really left.
    m_floor.store(m_settings.resident().value_or(*resident));
    return true;
}

void FreedMemoryReturn::laneDrained()
{
    std::lock_guard lock(m_returning);
    m_settings.giveBack();
    if (const std::optional<uint64_t> resident = m_settings.resident())
        m_floor.store(*resident);
}

FreedMemoryReturn& FreedMemoryReturn::shared()
{
    static FreedMemoryReturn* const returner = new FreedMemoryReturn({
        .resident = readResidentBytes,
        .giveBack = platform::returnFreedMemory,
        .growth = 64ull << 20,
        .duringLanes = !platform::threadCachingAllocator(),
    });
    return *returner;
}

}  // namespace ovelmere
