/*
 * Builds the stopping failure, the log and the diagnostic texts that metadata reading shares. The
 * descriptor count is found by probing numbers one by one, so it costs a system call for each.
 */
#include "app/metadata/MetadataReadOutcome.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>

namespace ovelmere {

std::string withStopSuffix(std::string_view message)
{
    return std::string(message) + std::string(kStopSuffix);
}

const platform::Logger& metadataReaderLog()
{
    static const platform::Logger log(std::string(platform::kAppLogSubsystem), "MetadataReader");
    return log;
}

MetadataReadOutcome stopFailure(std::string message, std::string detail)
{
    // Logged first, because detail is moved into the failure below.
    metadataReaderLog().error("Reading stopped. " + detail);
    return MetadataReadOutcome::failed(MetadataReadFailure{
        .message = std::move(message), .stopsImport = true, .detail = std::move(detail), .isLaunchFailure = false});
}

std::string errnoText(int error)
{
    char buffer[256] = {};
    // The XSI form: it fills the buffer and reports success.
    const auto result = ::strerror_r(error, buffer, sizeof buffer);
    if constexpr (std::is_same_v<decltype(result), const int>) {
        if (result != 0)
            return "unknown error";
        return std::string(buffer, strnlen(buffer, sizeof buffer));
    } else {
        // The GNU form may return a fixed string and leave the buffer untouched, so the returned
        // pointer is what counts.
        return result ? std::string(result) : std::string("unknown error");
    }
}

OpenFileCounts openFileCounts()
{
    OpenFileCounts counts;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        counts.limit = limit.rlim_cur;
    // Caps the scan when the limit is huge or unlimited: 256 scans 0 to 255, a million scans 0 to
    // 65535. counts.limit keeps the uncapped value.
    const uint64_t bound = counts.limit == 0 ? 10240 : std::clamp<uint64_t>(counts.limit, 1, 65536);
    for (int descriptor = 0; descriptor < static_cast<int>(bound); ++descriptor) {
        // F_GETFD fails on a number that is not open; this overwrites errno, so a caller must save
        // its own error first.
        if (::fcntl(descriptor, F_GETFD) != -1) {
            ++counts.open;
            counts.highest = descriptor;
        }
    }
    return counts;
}

}  // namespace ovelmere
