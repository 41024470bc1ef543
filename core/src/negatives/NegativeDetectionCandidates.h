#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

using api::NegativeDetectionCandidate;
using api::NegativeDetectionCandidatePage;

// One pass over the candidates in id order, split by whether the photo's search-index
// vector is present and current.
struct NegativeVectorScanTally {
    std::vector<int64_t> candidateIds{};
    int64_t lastImageId = 0;  // the last id examined, or the starting cursor
    uint64_t withVector = 0;
    uint64_t withoutVector = 0;
    uint64_t withoutVectorUnchecked = 0;
    uint64_t withoutVectorStale = 0;
};

// Rows per statement of the vector scan.
inline constexpr int64_t kNegativeVectorScanPage = 10000;

// The WHERE clause of photos owing a film-negative verdict of detector version ?1 in run ?2.
std::string negativeDetectionCandidatePredicate(const std::optional<std::string>& extraClause = std::nullopt);

// One page of candidates in id order (limit clamped to 1..5000); `ids` narrows it to those
// photos' stem groups, an empty list answers an empty page without reading.
NegativeDetectionCandidatePage negativeDetectionCandidates(Connection& connection, uint32_t limit,
                                                           const std::string& detectorVersion,
                                                           const std::string& analysisRunId,
                                                           const std::optional<std::vector<int64_t>>& ids = std::nullopt);

uint64_t negativeDetectionCandidateCount(Connection& connection, const std::string& detectorVersion,
                                         const std::string& analysisRunId,
                                         const std::optional<std::vector<int64_t>>& ids = std::nullopt);

// Walks the candidates after `afterImageId` in pages of 10,000 ids, counting them against
// `vectorHolders` (photos with a stored vector) and the stale marks; when `collect` is set
// it gathers candidates with a current vector and stops once `limit` are gathered.
Expected<NegativeVectorScanTally> negativeDetectionVectorScan(Connection& connection,
                                                              const std::unordered_set<int64_t>& vectorHolders,
                                                              const std::string& detectorVersion,
                                                              const std::string& analysisRunId,
                                                              const std::optional<std::string>& extraClause,
                                                              int64_t afterImageId, bool collect, uint32_t limit);

struct NegativeVectorCandidates {
    std::vector<NegativeDetectionCandidate> candidates{};
    uint64_t droppedRows = 0;
};

// The candidate records of `ids`, 500 ids per statement, each chunk in id order.
Expected<NegativeVectorCandidates> negativeDetectionVectorCandidates(Connection& connection,
                                                                     const std::vector<int64_t>& ids);

}  // namespace ovelmere::core
