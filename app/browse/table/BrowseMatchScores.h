#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// Look-alike scores of the shown photos, read from the core's semantic-result cache.

// Ids per core call.
inline constexpr size_t kMatchScoreBatchSize = 1500;

using MatchScorer = std::function<QCoro::Task<coreapi::SemanticMatchScoresResult>(coreapi::QueryPredicate predicate,
                                                                                   std::vector<int64_t> ids)>;
// The core's `semantic_match_scores`.
MatchScorer coreMatchScorer();

// Whether a query holds a look-alike condition ("looks_like" or "similar_to", exact case).
bool containsLookAlikePredicate(const std::vector<coreapi::QueryPredicate>& predicates);
// The last "looks_like" or "similar_to" predicate of a query; none without one.
std::optional<coreapi::QueryPredicate> lastLookAlikePredicate(const std::vector<coreapi::QueryPredicate>& predicates);

// Reads the scores of `ids` in batches of 1500, one after another. After each batch
// `stillWanted` decides whether to go on (none is answered when it says no). A batch whose
// result carries an error costs only its own scores: the line "[semantic match] scores could
// not be read: " and the error go to the standard output and the next batch is read.
QCoro::Task<std::optional<std::unordered_map<int64_t, double>>> fetchMatchScores(MatchScorer scorer,
                                                                                 coreapi::QueryPredicate predicate,
                                                                                 std::vector<int64_t> ids,
                                                                                 std::function<bool()> stillWanted);

// The shown percent of a cosine score for a predicate kind ("looks_like" or "similar_to"),
// 0…100; none for another kind or a score that is not a finite number.
std::optional<int64_t> matchPercent(std::string_view kind, double score);

// Orders records by score (lowest first when ascending): finite scores only; a scored record
// comes before an unscored one in both directions; ties and unscored records fall to `rest`,
// which answers whether a comes before b. Stable.
std::vector<coreapi::ImageRecord> sortedByMatch(std::vector<coreapi::ImageRecord> records,
                                                const std::unordered_map<int64_t, double>& scores, bool ascending,
                                                const std::function<bool(const coreapi::ImageRecord&,
                                                                         const coreapi::ImageRecord&)>& rest = {});

}  // namespace ovelmere
