#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/thumbnails/timing/ThumbnailTimingTypes.h"

namespace ovelmere::ThumbnailTimingReport {

// The wording of the thumbnail timing lines. Pure functions.

std::string groupedCount(int64_t value);              // 1,234,567
std::string durationText(uint64_t nanoseconds);       // "59 s", "1 min 0 s", "3 h 25 min"
std::string tenthsText(double tenths);                // 123.5 tenths → "12.4"
std::string millisecondsText(uint64_t nanoseconds);   // "0.1 ms", "1,235 ms"
std::string megabytesText(uint64_t bytes);            // decimal, "2 MB"

std::optional<std::string> intervalLine(const std::array<ThumbnailTimingLaneCount, 2>& lanes, int64_t alreadyThere,
                                        int64_t notMade, uint64_t elapsed);
std::vector<std::string> reportLines(const ThumbnailTimingTotals& totals, uint64_t elapsed, bool stoppedEarly);

}  // namespace ovelmere::ThumbnailTimingReport
