#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/export/CopyFailureRecord.h"
#include "app/export/CopyPlanner.h"
#include "app/export/ResizedSlotRenderer.h"

namespace ovelmere {

struct ResizedProgress {
    int64_t processed = 0;
    int64_t exported = 0;
    int64_t failed = 0;
    int64_t onlineOnlySkipped = 0;
};

struct ResizedOutcome {
    int64_t exportedCount = 0;
    std::vector<CopyFailureRecord> failedFiles{};
    int64_t onlineOnlySkipped = 0;
    std::vector<std::string> onlineOnlyFiles{};
    std::vector<std::string> errors{};
    std::optional<std::string> lastError{};
    bool wasCancelled = false;
    int64_t stagingUnavailableCount = 0;
};

// Renders the slots of a Copy Resized run in two lanes: a light lane, many at once (twice the
// processors, at least 8), then a heavy lane three at a time (RAW sources, files over 100 MB,
// files on network file systems), so that memory and network do not saturate. A sliding window
// keeps each lane full; cancellation stops new slots and the heavy lane, running ones finish.
namespace ResizedSlotEngine {

using Render = std::function<SlotOutcome(const CopyGroup&)>;

// Whether a group goes to the heavy lane.
bool isHeavy(const CopyGroup& group, const ResizedSourceFacts& sources);
int lightLaneLimit(int processors);
constexpr int kHeavyLaneLimit = 3;

// Blocks until both lanes are done. `progress` is called after each slot, from worker threads,
// one call at a time. `render` defaults to the slot renderer.
ResizedOutcome executeSlots(const std::vector<CopyGroup>& groups, const std::filesystem::path& destination,
                            const ResizedExportSpec& spec, const ResizedSourceFacts& sources,
                            const std::function<void(const ResizedProgress&)>& progress,
                            const std::function<bool()>& isCancelled, Render render = {});

}  // namespace ResizedSlotEngine

}  // namespace ovelmere
