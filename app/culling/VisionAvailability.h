#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovelmere {

// How culling counts the photos the system's image analysis refused, and the two texts with
// which it explains them in the operation log (the focus runner's stop and end-of-run report).
namespace VisionAvailability {

struct Report {
    int64_t unavailableRequestCount = 0;
    std::optional<std::string> firstErrorDescription{};
    bool operator==(const Report&) const = default;
};

std::string stopMessage(int64_t consecutivePhotos, const std::optional<std::string>& firstErrorDescription);
std::string summaryMessage(int64_t unavailablePhotos, int64_t unavailableRequests,
                           const std::optional<std::string>& firstErrorDescription, int64_t deferredPhotos);

}  // namespace VisionAvailability
}  // namespace ovelmere
