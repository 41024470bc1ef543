#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/imageio/ImageSource.h"

namespace ovelmere {

// Bytes that whole-picture decodes may hold at once. A reader that cannot stream (HEIF, WebP
// and the other formats decoded whole) holds the full picture twice over, so a lane of twice the
// processors decoding large ones would hold gigabytes; over the budget a decode waits for others
// to end. One decode always runs, however large. Thread-safe.
class DecodeMemoryBudget {
public:
    explicit DecodeMemoryBudget(uint64_t bytes);

    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

    private:
        friend class DecodeMemoryBudget;
        Hold(DecodeMemoryBudget* budget, uint64_t bytes) : m_budget(budget), m_bytes(bytes) {}
        void release();
        DecodeMemoryBudget* m_budget = nullptr;
        uint64_t m_bytes = 0;
    };

    // Waits until `bytes` fit beside the decodes under way (or none is under way); 0 never waits.
    Hold take(uint64_t bytes);
    uint64_t held() const;

    // What decoding `info` for a thumbnail of `maxPixelSize` holds at its peak. 0 (nothing to
    // wait for) for JPEG, PNG and TIFF, which stream, and for a picture no larger than the thumbnail.
    static uint64_t estimatedBytes(const platform::ImageInfo& info, int maxPixelSize);
    // The budget every thumbnail build shares.
    static DecodeMemoryBudget& thumbnails();

private:
    void give(uint64_t bytes);

    const uint64_t m_budget;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_held = 0;
};

}  // namespace ovelmere
