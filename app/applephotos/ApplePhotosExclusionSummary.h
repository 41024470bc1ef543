#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere {

// The notice an import shows when it left shared-album records out, and the plan and confirmation
// of removing such records that earlier imports brought in. Pure functions, any thread; counts in the
// confirmation are grouped by the application's `formattedCount`.
namespace ApplePhotosExclusionSummary {

struct Notice {
    std::string reasonCode;
    std::string message;
    bool operator==(const Notice&) const = default;
};

struct RemovalPlan {
    std::vector<int64_t> idsToRemove;  // in candidate order
    int keptForData = 0;
    int keptForFile = 0;
};

struct Confirmation {
    std::string title;
    std::string message;
    std::string button;
};

std::optional<Notice> notice(int64_t eligible, int64_t excluded);
// Empty when the census of dependent data failed: nothing may be removed on a guess.
std::optional<RemovalPlan> removalPlan(bool ok, const std::vector<int64_t>& candidates,
                                       const std::vector<int64_t>& encumbered,
                                       const std::vector<int64_t>& presentOnDisk);
Confirmation removalConfirmation(int64_t count, int64_t keptForData, int64_t keptForFile);

}  // namespace ApplePhotosExclusionSummary

}  // namespace ovelmere
