#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/thumbnails/timing/ThumbnailTimingTypes.h"

namespace ovelmere {

// Accumulates where a thumbnail build's time goes, per lane, per group of files and for the 20
// slowest files; writes a line about once a minute while a run lasts and a report when it stops.
// Any thread; lines are built under the lock and written after it is released.
class ThumbnailTimingLog {
public:
    using Clock = std::function<uint64_t()>;  // monotonic nanoseconds
    using Write = std::function<void(const std::string& line)>;

    ThumbnailTimingLog(Clock clock, Write write);
    static ThumbnailTimingLog& shared();
    static uint64_t monotonicNanoseconds();

    void start();
    void stop(bool stoppedEarly);
    void record(const ThumbnailTimingSample& sample);
    // A file whose work started and that was handed on without a sample.
    void fileDropped(ThumbnailTimingLane lane);
    void fileStarted(ThumbnailTimingLane lane);

    uint64_t now() const { return m_clock(); }
    ThumbnailTimingTotals totals() const;

private:
    struct State {
        bool running = false;
        uint64_t startedAt = 0;
        ThumbnailTimingTotals totals{};
        std::array<int64_t, 2> inWork{};
        uint64_t addedUpTo = 0;
        std::array<std::optional<uint64_t>, 2> laneBeganAt{};
        uint64_t intervalStartedAt = 0;
        std::array<ThumbnailTimingLaneCount, 2> intervalLanes{};
        int64_t intervalAlreadyThere = 0;
        int64_t intervalNotMade = 0;
    };

    void addUpBusyTime(uint64_t now);
    void laneEnded(ThumbnailTimingLane lane, uint64_t now);
    void addToTotals(const ThumbnailTimingSample& sample, const ThumbnailTimingBucketKey& key);

    Clock m_clock;
    Write m_write;
    mutable std::mutex m_mutex;
    State m_state;
};

// Times one file step by step; used by one task at a time.
class ThumbnailStopwatch {
public:
    ThumbnailStopwatch(ThumbnailTimingLane lane, std::string path, uint64_t fileBytes, ThumbnailTimingLog* log);

    // Marks the end of a step; step 0 tells the log that the file's work started.
    void lap(int step);
    void setEmbedded(ThumbnailEmbeddedPreview embedded) { m_embedded = embedded; }
    ThumbnailTimingSample finish(ThumbnailTimingResult result);
    ThumbnailTimingLane lane() const { return m_lane; }

private:
    ThumbnailTimingLane m_lane;
    std::string m_path;
    uint64_t m_fileBytes;
    ThumbnailTimingLog* m_log;
    uint64_t m_last;
    ThumbnailTimingSteps m_steps{};
    ThumbnailEmbeddedPreview m_embedded{};
    bool m_checksEnded = false;
};

}  // namespace ovelmere
