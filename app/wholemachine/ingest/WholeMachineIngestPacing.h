#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovelmere {

// One drive's timing window of the pace log; durations in seconds.
struct InMemoryPace {
    double since = 0;  // steady seconds when the window began
    int64_t photosRead = 0;
    double waitingForFinder = 0;
    double checking = 0;
    double reading = 0;
    double adding = 0;
};

namespace WholeMachineIngestPacing {

inline constexpr int64_t kFirstGroupSize = 256;
inline constexpr double kPaceWindowSeconds = 10;

// The files a lane asks for next: about two seconds of reading at the last group's rate,
// 256 to 4096; with too few photos to measure, the previous size held to 256 to 1024.
int64_t nextGroupSize(int64_t photosRead, int64_t previous, double seconds);

// How many metadata reads may run at once for `drives` drives read together on a machine
// with `physicalMemory` bytes.
int64_t readBudget(int64_t drives, uint64_t physicalMemory);

// The pace log line of a finished window `elapsed` seconds long.
std::string paceLine(const std::string& name, const InMemoryPace& pace, double elapsed, int64_t drivesRunning,
                     std::optional<int64_t> laneLimit, double lastGroupSeconds);

// Reading lanes of one group: 16 on a remote volume, else twice the processors within 8 to
// 32; a smaller lane limit wins.
int64_t readingLanes(bool remoteVolume, int64_t processors, std::optional<int64_t> laneLimit);

}  // namespace WholeMachineIngestPacing

}  // namespace ovelmere
