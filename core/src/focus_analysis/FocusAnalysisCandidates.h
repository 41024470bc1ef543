#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"

namespace ovelmere::core {

using api::FocusAnalysisCandidate;
using api::FocusAnalysisCandidatePage;

// Largest page a candidate read answers.
inline constexpr uint32_t kAnalysisCandidatePageLimit = 5000;

// 0 reads one row; more than the page limit reads the page limit.
uint32_t effectiveCandidateLimit(uint32_t limit);

// The WHERE clause of photos still owing a focus result: stills, not a RAW with a JPEG or
// HEIF partner, and no result of version ?1, or a retryable one of another run than ?2.
std::string focusAnalysisCandidatePredicate(const std::optional<std::string>& extraClause = std::nullopt);

// The chosen photos plus every RAW, JPEG or HEIF of a chosen one's stem group; none for no ids.
std::optional<std::string> focusAnalysisScopePredicate(const std::vector<int64_t>& ids);

// One page of candidates in id order. The caller advances by writing results, which take
// rows out of the condition; `ids` (when given) narrows the page to those photos' groups.
FocusAnalysisCandidatePage focusAnalysisCandidates(Connection& connection, uint32_t limit,
                                                   const std::string& algorithmVersion,
                                                   const std::string& analysisRunId,
                                                   const std::optional<std::vector<int64_t>>& ids = std::nullopt);

// The number of candidates; 0 also after a failed read (written to standard error).
uint64_t focusAnalysisCandidateCount(Connection& connection, const std::string& algorithmVersion,
                                     const std::string& analysisRunId,
                                     const std::optional<std::vector<int64_t>>& ids = std::nullopt);

}  // namespace ovelmere::core
