/*
 * Reads the kernel's boot clock and joins its seconds and nanoseconds into one time point.
 */
#include "platform/threading/BootClock.h"

#include <time.h>

namespace ovelmere::platform {

BootClock::time_point BootClock::now() noexcept
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace ovelmere::platform
