#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovelmere {

// How a stored folder bookmark failed.
struct BookmarkFailure {
    enum class Kind { resolveFailed, activationFailed, staleActivationFailed };
    Kind kind = Kind::resolveFailed;
    std::string domain{};  // resolveFailed only
    int64_t code = 0;      // resolveFailed only
    bool operator==(const BookmarkFailure&) const = default;
};

struct PruneDecision {
    std::string reason{};
    bool mayPrune = false;
};

// One bookmark set aside on the shelf of pruned records.
struct PrunedBookmarkRecord {
    std::string path{};
    std::vector<uint8_t> bookmarkData{};
    std::chrono::system_clock::time_point prunedAt{};
    std::string reason{};
    int64_t failureCount = 0;
    bool operator==(const PrunedBookmarkRecord&) const = default;
};

// Keys "path", "bookmarkData" (base64), "prunedAt" (seconds since 1970), "reason", "failureCount".
nlohmann::json encodePrunedBookmarkRecord(const PrunedBookmarkRecord& record);
// All five keys are required; unknown keys are ignored.
std::optional<PrunedBookmarkRecord> decodePrunedBookmarkRecord(const nlohmann::json& value);

// Whether a failing folder bookmark may be pruned: only with evidence from several launches
// over at least a day, on a mounted volume, with the target really gone. Pure computation.
namespace BookmarkPrunePolicy {

inline constexpr int64_t kLaunchesBeforePrune = 3;
inline constexpr double kSecondsBeforePrune = 86400;
inline constexpr size_t kShelfCapacity = 200;

PruneDecision evaluate(const BookmarkFailure& failure, bool isLaunchPass, bool volumeIsMounted,
                       bool targetStillPresent, int64_t consecutiveFailures, double failureSpanSeconds);
bool resolveErrorMeansTargetGone(const std::string& domain, int64_t code);
std::string spanText(double seconds);
// The cloud-storage provider folder below "<home>/Library/CloudStorage" that holds `path`.
std::optional<std::string> cloudStorageProviderRoot(const std::string& path, const std::string& homeDirectory);
// At most 200 records: the newest by prunedAt (a tie goes to the later one), in shelf order.
std::vector<PrunedBookmarkRecord> trimShelf(std::vector<PrunedBookmarkRecord> shelf);

}  // namespace BookmarkPrunePolicy
}  // namespace ovelmere
