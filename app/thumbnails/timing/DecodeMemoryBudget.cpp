#include "app/thumbnails/timing/DecodeMemoryBudget.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace ovelmere {

DecodeMemoryBudget::DecodeMemoryBudget(uint64_t bytes, unsigned maxDecodes)
    : m_budget(bytes)
    , m_maxDecodes(maxDecodes)
{
}

DecodeMemoryBudget::Hold::Hold(Hold&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr))
    , m_bytes(std::exchange(other.m_bytes, 0))
{
}

DecodeMemoryBudget::Hold& DecodeMemoryBudget::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        release();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

DecodeMemoryBudget::Hold::~Hold()
{
    release();
}

void DecodeMemoryBudget::Hold::release()
{
    if (m_budget)
        std::exchange(m_budget, nullptr)->give(std::exchange(m_bytes, 0));
}

DecodeMemoryBudget::Hold DecodeMemoryBudget::take(uint64_t bytes)
{
    if (bytes == 0 && m_maxDecodes == 0)
        return {};
    std::unique_lock lock(m_mutex);
    const auto admitted = [&] {
        const bool fits = bytes == 0 || m_held == 0 || (m_held <= m_budget && bytes <= m_budget - m_held);
        return fits && (m_maxDecodes == 0 || m_running < m_maxDecodes);
    };
    if (!admitted()) {
        ++m_waiting;
        m_changed.wait(lock, admitted);
        --m_waiting;
    }
    m_held += bytes;
    if (m_maxDecodes != 0)
        ++m_running;
    return Hold(this, bytes);
}

uint64_t DecodeMemoryBudget::held() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

unsigned DecodeMemoryBudget::running() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

unsigned DecodeMemoryBudget::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

void DecodeMemoryBudget::give(uint64_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_held -= std::min(bytes, m_held);
        if (m_maxDecodes != 0 && m_running > 0)
            --m_running;
    }
    m_changed.notify_all();
}

uint64_t DecodeMemoryBudget::estimatedBytes(const platform::ImageInfo& info, int maxPixelSize)
{
    constexpr int kLargestEdge = 1 << 20;  // keeps the product in range; no reader goes near it
    uint64_t width = static_cast<uint64_t>(std::clamp(info.width, 0, kLargestEdge));
    uint64_t height = static_cast<uint64_t>(std::clamp(info.height, 0, kLargestEdge));
    // JPEG, PNG and TIFF stream top to bottom through the shrink and hold little more than the
    // thumbnail; so does a picture no larger than it.
    const bool streams = info.format == "jpeg" || info.format == "png" || info.format == "tiff";
    if (streams || (maxPixelSize > 0 && std::max(width, height) <= static_cast<uint64_t>(maxPixelSize)))
        return 0;
    const uint64_t sampleBytes = info.bitsPerSample > 8 ? 2 : 1;
    // The reader's whole picture and the image library's copy of it.
    return width * height * 4 * sampleBytes * 2;
}

// Both are never destroyed: decodes on the process-wide pools may still wait in them while the
// process ends, and ending it would otherwise wait for every waiter to be woken.
DecodeMemoryBudget& DecodeMemoryBudget::thumbnails()
{
    static DecodeMemoryBudget* const budget = new DecodeMemoryBudget(640ull << 20);
    return *budget;
}

DecodeMemoryBudget& DecodeMemoryBudget::buildLaneDecodes()
{
    static DecodeMemoryBudget* const slots =
        new DecodeMemoryBudget(0, std::max(1u, std::thread::hardware_concurrency()));
    return *slots;
}

}  // namespace ovelmere
