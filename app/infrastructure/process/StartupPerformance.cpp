/*
 * Writes one log line per launch phase, with the time since the recorded launch start and the
 * phase's own duration, both taken from one monotonic clock. The mutex guards the launch start and
 * the gallery counter; mark reads them under it, then formats and logs after releasing it.
 */
#include "app/infrastructure/process/StartupPerformance.h"

#include <algorithm>
#include <ctime>

namespace ovelmere {
namespace {

constexpr int64_t kMaxGalleryPageMarks = 256;

int64_t wholeMilliseconds(double seconds)
{
    // The clamp turns a start that lies in the future into 0, and the cast drops fractions, so
    // 0.0019 s gives 1.
    return static_cast<int64_t>(std::max(seconds, 0.0) * 1000.0);
}

}  // namespace

double systemUptimeSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

StartupPerformance::StartupPerformance()
    : m_log(std::string(platform::kAppLogSubsystem), "StartupPerformance")
{
}

StartupPerformance& StartupPerformance::process()
{
    static StartupPerformance instance;
    return instance;
}

bool StartupPerformance::recordLaunchStart(double uptimeSeconds)
{
    std::lock_guard lock(m_mutex);
    if (m_launchStart)
        return false;
    m_launchStart = uptimeSeconds;
    return true;
}

std::optional<double> StartupPerformance::launchStart() const
{
    std::lock_guard lock(m_mutex);
    return m_launchStart;
}

void StartupPerformance::mark(const std::string& stage, int64_t count, double phaseStartSeconds)
{
    std::optional<double> launchStart;
    {
        std::lock_guard lock(m_mutex);
        // Only stages with this prefix are counted: the 257th returns unlogged, while other stages
        // still get their line.
        if (stage.starts_with("gallery_page_")) {
            if (m_galleryPageMarks >= kMaxGalleryPageMarks)
                return;
            ++m_galleryPageMarks;
        }
        launchStart = m_launchStart;
    }
    const double now = systemUptimeSeconds();
    // Until a launch start is recorded, the phase start stands in for it, so both numbers in the
    // line come out equal.
    const int64_t elapsedMs = wholeMilliseconds(now - launchStart.value_or(phaseStartSeconds));
    const int64_t durationMs = wholeMilliseconds(now - phaseStartSeconds);
    m_log.info("stage=" + stage + " elapsed_ms=" + std::to_string(elapsedMs) + " duration_ms="
                 + std::to_string(durationMs) + " count=" + std::to_string(count));
}

}  // namespace ovelmere
