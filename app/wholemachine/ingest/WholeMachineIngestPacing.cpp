/*
 * Works out the sizes and limits that pace a scan's reading, and words the log line that reports
 * the result. Nothing here keeps state: callers hand in the last group's count and time, the drive
 * count and any lane limit, so the functions can be called in any order.
 */
#include "app/wholemachine/ingest/WholeMachineIngestPacing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ovelmere::WholeMachineIngestPacing {

namespace {

std::string oneDecimal(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

int64_t nextGroupSize(int64_t photosRead, int64_t previous, double seconds)
{
    // Also keeps zero or non-finite times out of the division. A previous size of 4096 drops to
    // 1024 here.
    if (photosRead < 32 || !std::isfinite(seconds) || seconds <= 0)
        return std::clamp<int64_t>(previous, 256, 1024);
    const double perTwoSeconds = 2.0 * double(photosRead) / seconds;
    // A tiny time can push the division to infinity, which counts as the fastest rate.
    if (!std::isfinite(perTwoSeconds))
        return 4096;
    // Capping before rounding keeps the value within integer range. 1000 photos in 4 s give 500.
    return std::clamp<int64_t>(int64_t(std::llround(std::min(perTwoSeconds, 4096.0))), 256, 4096);
}

int64_t readBudget(int64_t drives, uint64_t physicalMemory)
{
    constexpr uint64_t gib = uint64_t(1) << 30;
    int64_t share = 0;
    // The steps meet the slope: 22 GiB gives 16 by integer division, and 64 GiB would give 48.
    if (physicalMemory < 22 * gib)
        share = 16;
    else if (physicalMemory >= 64 * gib)
        share = 48;
    else
        share = int64_t(physicalMemory / gib) * 3 / 4;
    if (drives < 1)
        return std::min<int64_t>(share, 46);
    // With 32 GiB the share is 24, so 4 drives get 24 and 20 drives get 8. At 24 drives the
    // formula would reach 0, hence the floor of 1 below.
    if (drives <= 23)
        return std::min<int64_t>(48 - 2 * drives, share);
    return 1;
}

std::string paceLine(const std::string& name, const InMemoryPace& pace, double elapsed, int64_t drivesRunning,
                     std::optional<int64_t> laneLimit, double lastGroupSeconds)
{
    const int64_t perSecond = elapsed > 0 ? int64_t(std::llround(double(pace.photosRead) / elapsed)) : 0;
    return name + ": " + std::to_string(pace.photosRead) + " photos read in " + oneDecimal(elapsed) + " s (" +
           std::to_string(perSecond) + " a second), " + std::to_string(drivesRunning) + " drive(s) being scanned, " +
           (laneLimit ? "up to " + std::to_string(*laneLimit) + " at a time" : std::string("the widths of a one-drive scan")) +
           ". Of that time: waiting for found photos " + oneDecimal(pace.waitingForFinder) +
           " s, asking the library which are new " + oneDecimal(pace.checking) + " s, reading " +
           oneDecimal(pace.reading) + " s, adding " + oneDecimal(pace.adding) + " s; last group " +
           oneDecimal(lastGroupSeconds) + " s.";
}

int64_t readingLanes(bool remoteVolume, int64_t processors, std::optional<int64_t> laneLimit)
{
    const int64_t lanes = remoteVolume ? 16 : std::clamp<int64_t>(2 * processors, 8, 32);
    // A limit can only lower the count, and zero or less still leaves one lane.
    return laneLimit && *laneLimit < lanes ? std::max<int64_t>(*laneLimit, 1) : lanes;
}

}  // namespace ovelmere::WholeMachineIngestPacing
