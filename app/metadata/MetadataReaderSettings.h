#pragma once

#include <cstdint>

namespace ovelmere {

// The limits and waits of metadata reading, in seconds unless named otherwise. The
// defaults are the application's; tests shorten them.
struct MetadataReaderSettings {
    double exchangeTimeLimit = 60;
    double slotWait = 60;
    double slotRetest = 0.1;
    int defaultSlots = 16;
    double idleLimit = 30;
    double firstSweepDelay = 31;
    double streakGap = 30;
    double streakSpan = 10;
    int64_t streakStop = 25;
    double launchFailurePause = 0.2;
    int64_t keepPhotos = 2000;
    int64_t keepMemoryMegabytes = 256;
    double terminateWait = 0.25;
    double killWait = 1;
    double retireGrace = 2;
    double backgroundWait = 30;
    double openFileSampleInterval = 300;
};

// Seconds of a monotonic clock, the uptime every reader time is measured in.
double uptimeSeconds();

}  // namespace ovelmere
