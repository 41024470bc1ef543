#pragma once

#include <chrono>

namespace ovelmere::platform {

// Time since the machine booted, counting the time it slept (CLOCK_BOOTTIME): a wait measured
// on it ends on time even when the machine was asleep for part of it. Any thread.
struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

}  // namespace ovelmere::platform
