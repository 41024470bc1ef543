#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/imageio/ImageSource.h"

namespace ovelmere {

// Bytes that whole-picture decodes may hold at once. A reader that cannot stream (HEIF, WebP
// and the other formats decoded whole) holds the full picture twice over, so a lane of twice the
// processors decoding large ones would hold gigabytes; over the budget a decode waits for others
// to end. One decode always runs, however large. A budget may also cap how many decodes run at
// once, whatever their size. Thread-safe.
class DecodeMemoryBudget {
public:
    // `maxDecodes` 0: no cap on the count.
    explicit DecodeMemoryBudget(uint64_t bytes, unsigned maxDecodes = 0);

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

    // Waits until `bytes` fit beside the decodes under way (or none is under way) and, under a
    // cap, until fewer than `maxDecodes` run. 0 bytes waits only for the cap.
    Hold take(uint64_t bytes);
    uint64_t held() const;
    unsigned running() const;
    unsigned waiting() const;  // decodes waiting in `take`

    // What decoding `info` for a thumbnail of `maxPixelSize` holds at its peak. 0 (no bytes to
    // wait for) for JPEG, PNG and TIFF, which stream, and for a picture no larger than the thumbnail.
    static uint64_t estimatedBytes(const platform::ImageInfo& info, int maxPixelSize);
    // The bytes every thumbnail decode shares, wherever it runs.
    static DecodeMemoryBudget& thumbnails();
    // The build lanes' still decodes, at most one per processor at once: the wide lane runs
    // twice the processors' children (at least 8), and more decodes at once only add buffers in
    // flight. Taken with 0 bytes, after the bytes of `thumbnails()`; the gallery's and the
    // editor's own thumbnails never wait for it.
    static DecodeMemoryBudget& buildLaneDecodes();

private:
    void give(uint64_t bytes);

    const uint64_t m_budget;
    const unsigned m_maxDecodes;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_held = 0;
    unsigned m_running = 0;
    unsigned m_waiting = 0;
};

}  // namespace ovelmere
