#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/metadata/MetadataReadOutcome.h"
#include "app/metadata/MetadataReaderSettings.h"

namespace ovelmere {

// Failures to start or use a worker in a row. A run of `streakStop` failures spanning at
// least `streakSpan` seconds stops the job; a gap above `streakGap` starts a new run.
// Any thread may call.
class LaunchFailureStreak {
public:
    explicit LaunchFailureStreak(const MetadataReaderSettings& settings) : m_settings(settings) {}

    struct Step {
        int64_t count = 0;  // failures in the run, this one included
        bool stop = false;
    };
    Step record(double now = uptimeSeconds());
    // A fresh worker was seen to start.
    void reset();
    int64_t count() const;

private:
    const MetadataReaderSettings& m_settings;
    mutable std::mutex m_lock;
    int64_t m_count = 0;
    double m_firstFailureAt = 0;
    double m_lastFailureAt = 0;
};

// Counts a launch failure, logs it and answers it: a failure of this file only, or the
// stopping failure when it completes the streak.
MetadataReadOutcome launchFailure(LaunchFailureStreak& streak, const std::string& message, const std::string& step,
                                  std::optional<int> code);

// The user message of a streak stop.
std::string stoppedReadingMessage(bool openFileLimit);

}  // namespace ovelmere
