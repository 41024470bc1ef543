#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/log/Logger.h"

namespace ovelmere {

// Seconds since boot on a clock that never jumps; the time base of every launch mark.
double systemUptimeSeconds();

// One log line per launch phase at info: milliseconds since the launch start and the phase's
// own duration, category "StartupPerformance". Any thread may call.
class StartupPerformance {
public:
    StartupPerformance();

    // The instance the application's launch writes to.
    static StartupPerformance& process();

    // Records the launch start once; later calls change nothing. Answers whether it was recorded now.
    bool recordLaunchStart(double uptimeSeconds);
    std::optional<double> launchStart() const;

    void mark(const std::string& stage, int64_t count, double phaseStartSeconds);

private:
    mutable std::mutex m_mutex;
    std::optional<double> m_launchStart{};
    int64_t m_galleryPageMarks = 0;
    platform::Logger m_log;
};

}  // namespace ovelmere
