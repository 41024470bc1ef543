#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "app/thumbnails/photo/ThumbnailBuildOutcome.h"

namespace ovelmere {

// The counts a build lane has not published yet, and when to publish them: at once for every
// built thumbnail (after a room re-check every 200th), otherwise when a progress step (1 % of
// the lane, at least 1 file) is pending or 0.25 s passed with something pending.
class ThumbnailLaneProgress {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int64_t kBuiltBetweenRoomChecks = 200;
    static constexpr auto kPublishInterval = std::chrono::milliseconds(250);

    struct Counts {
        int64_t processed = 0;
        int64_t built = 0;
        int64_t writeFailures = 0;
        int64_t alreadyThere = 0;  // a current thumbnail was in the cache: nothing to make
        bool operator==(const Counts&) const = default;
    };
    enum class Next { wait, publish, checkRoomThenPublish };

    ThumbnailLaneProgress(size_t recordCount, Clock::time_point start);

    static int64_t progressStep(size_t recordCount);

    // Counts one finished photo and says what follows.
    Next note(ThumbnailBuildOutcome outcome, Clock::time_point now);
    // The pending counts, which start again from 0 as of `now`.
    Counts take(Clock::time_point now);

private:
    int64_t m_step;
    Counts m_pending{};
    int64_t m_builtSinceRoomCheck = 0;
    Clock::time_point m_lastPublish;
};

}  // namespace ovelmere
