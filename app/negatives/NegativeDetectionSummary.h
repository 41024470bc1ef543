#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovelmere::negatives {

// The outcome of one film-negative pass as the user sees it, or a ready-made notice.
struct NegativeDetectionSummary {
    int64_t completeCount = 0;
    int64_t unreadableCount = 0;
    int64_t failedCount = 0;
    int64_t detectedCount = 0;
    int64_t totalCandidateCount = 0;  // not shown
    bool wasCancelled = false;
    std::optional<std::string> failureMessage{};  // not shown; the operation log carries it
    bool willResumeAtNextLaunch = false;
    bool isSelection = false;
    std::optional<std::string> notice{};  // replaces the computed text
    int64_t notIndexedCount = 0;
    int64_t waitingReindexCount = 0;
    int64_t noVerdictCount = 0;
    int64_t unreadableVectorCount = 0;
    // The sentence naming the search model files that photos outside the index wait for; shown
    // when some were not checked.
    std::optional<std::string> missingModel{};

    // The one-line text of the status strips; numbers grouped per the user's locale.
    std::string statusText() const;
    // The detail on candidates the search index does not cover yet; empty when none.
    std::string vectorCoverageText() const;
    // Nothing was checked and what stood in the way is the missing search model.
    bool checkedNothingForWantOfTheModel() const;

    static NegativeDetectionSummary noticeOnly(std::string text);
    bool operator==(const NegativeDetectionSummary&) const = default;
};

}  // namespace ovelmere::negatives
