#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/culling/ComparisonPrint.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

// The records a grouping run hands from stage to stage.
namespace SimilarPhotoRunner {

// One photo with a usable comparison print, at its position in the candidate list.
struct Feature {
    int64_t index = 0;
    coreapi::SimilarPhotoCandidate candidate{};
    int64_t timestamp = 0;  // the capture date when it parses, else the created timestamp
    ComparisonPrint print{};
};

// Anchors anchorStart..anchorEnd-1 are decided by the unit; anchorEnd..expandedEnd-1 is context.
struct WorkUnit {
    int64_t index = 0;
    int64_t anchorStart = 0;
    int64_t anchorEnd = 0;
    int64_t expandedEnd = 0;
    bool operator==(const WorkUnit&) const = default;
};

struct ComparisonWorkUnitPlan {
    int64_t runIndex = 0;
    WorkUnit unit{};
    std::string unitKey{};
    int64_t startID = 0;
    int64_t endID = 0;
    int64_t anchorCount = 0;
    int64_t comparisonCount = 0;
    std::optional<int64_t> priorMemberCount{};  // present: completed by an earlier run, not run again
};

struct ComparisonWorkUnitResult {
    ComparisonWorkUnitPlan plan{};
    std::vector<coreapi::SimilarPhotoGroupMember> members{};
    int64_t comparisonCount = 0;
    bool verified = true;
};

}  // namespace SimilarPhotoRunner

struct ComparisonPlanning {
    std::vector<SimilarPhotoRunner::ComparisonWorkUnitPlan> plans{};
    int64_t comparisonTotal = 0;
    int lanes = 0;
};

namespace SimilarPhotoWorkUnits {

inline constexpr int64_t kWindow = 64;
inline constexpr int64_t kMaximumAnchors = 400;
inline constexpr uint64_t kCutDivisor = 200;

uint64_t splitMix64(uint64_t value);
// Content-defined units: 64 to 400 anchors cut where the id's SplitMix64 output divides by 200,
// never across a directory, each with up to 64 following photos of its directory as context.
std::vector<SimilarPhotoRunner::WorkUnit> planWorkUnits(const std::vector<SimilarPhotoRunner::Feature>& features);
// Lowercase hex SHA-256 of "a:<anchor ids>|n:<context ids>".
std::string unitFingerprint(int64_t anchorStart, int64_t anchorEnd, int64_t expandedEnd,
                            const std::vector<SimilarPhotoRunner::Feature>& features);
// Pairs a unit of `m` features visits: the sum of max(0, min(i + 64, m − 1) − i).
int64_t comparisonCount(int64_t m);
ComparisonPlanning makeComparisonPlans(const std::vector<SimilarPhotoRunner::Feature>& features,
                                       const std::vector<coreapi::SimilarPhotoUnitCheckpoint>& completed,
                                       bool ignoreCheckpoints, int activeProcessors);

}  // namespace SimilarPhotoWorkUnits

}  // namespace ovelmere
