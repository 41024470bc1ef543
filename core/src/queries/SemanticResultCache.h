#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "queries/QueryPredicate.h"
#include "queries/SemanticSearchTables.h"
#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// The stored results of semantic searches in the connection's temporary tables: storing
// a search's matches under its key, evicting the least recently used, and reading the
// scores of shown photos.

// Stored match rows above which older searches are evicted.
inline constexpr uint64_t kSemanticMatchRowBudget = 1000000;

// A time as UTC text "%Y-%m-%d %H:%M:%S.ffffff".
std::string semanticTimestampText(std::chrono::system_clock::time_point time);

// Stores `matches` (image id, score) as the result of `key`, replacing its earlier one,
// giving a RAW file the score of its JPEG or HEIF twin, leaving out photos no longer
// catalogued; then evicts other searches last used before `cutoff`. All or nothing; the
// caller holds the catalogue lock. Answers the rows stored.
Expected<uint64_t> semanticSaveResult(Connection& connection, std::string_view key,
                                      const std::vector<std::pair<int64_t, double>>& matches, std::string_view time,
                                      std::string_view cutoff);

// Evicts the least recently used searches other than `keep` and used before `cutoff`
// while more than kSemanticMatchRowBudget match rows are stored.
Status evictSemanticResults(Connection& connection, std::string_view keep, std::string_view cutoff);

using api::SemanticMatchScore;
using api::SemanticMatchScoresResult;

inline constexpr size_t kSemanticScoreIdsPerCall = 1500;

// The stored scores of a semantic condition for the given photos, in the order asked,
// each photo once; photos without a match are absent.
SemanticMatchScoresResult semanticMatchScoresImpl(Connection& connection, const QueryPredicate& predicate,
                                                  const std::vector<int64_t>& imageIds);

// The operations: take the catalogue lock; "The catalog is not open." without one.
SemanticMatchScoresResult semanticMatchScores(const QueryPredicate& predicate, const std::vector<int64_t>& imageIds);
SemanticPrepareResult semanticSearchPrepare(const std::vector<QueryPredicate>& predicates,
                                            const std::vector<Connector>& connectors);

}  // namespace ovelmere::core
