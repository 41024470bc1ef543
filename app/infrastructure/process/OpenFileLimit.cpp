/*
 * Raises or lowers the process's soft limit of open files to a fixed target, then logs the
 * inherited value and the one in force.
 */
#include "app/infrastructure/process/OpenFileLimit.h"

#include <algorithm>
#include <string>

#include <sys/resource.h>

#include "app/infrastructure/process/ConsoleLine.h"
#include "platform/log/Logger.h"

namespace ovelmere {

uint64_t openFileLimitTarget(uint64_t hardLimit)
{
    constexpr uint64_t kPreferred = 8192;
    // A hard limit of 4096 gives 4096; one of 1048576 gives 8192.
    return std::min<uint64_t>(hardLimit, kPreferred);
}

void raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const uint64_t inherited = limit.rlim_cur;
    const uint64_t target = openFileLimitTarget(limit.rlim_max);
    if (inherited != target) {
        rlimit wanted = limit;
        // Only the soft limit changes, which needs no privilege while it stays within the hard
        // one.
        wanted.rlim_cur = target;
        if (::setrlimit(RLIMIT_NOFILE, &wanted) != 0)
            printConsoleLine("[TRACE launch] setrlimit(RLIMIT_NOFILE, " + std::to_string(target)
                             + ") failed — staying at the default", platform::LogLevel::warning);
    }
    // Read back rather than assumed, so the log stays true after a failed call; 0 means the query
    // failed.
    rlimit now{};
    const uint64_t inForce = ::getrlimit(RLIMIT_NOFILE, &now) == 0 ? now.rlim_cur : 0;
    platform::Logger(std::string(platform::kAppLogSubsystem), "MetadataReader")
        .info("Open-file limit at launch: inherited " + std::to_string(inherited) + ", now "
                + std::to_string(inForce));
}

}  // namespace ovelmere
