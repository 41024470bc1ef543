/*
 * Picks the look-alike condition out of a query, reads its scores from the core in batches, turns
 * a score into a shown percent and orders records by score. The predicate that
 * lastLookAlikePredicate finds can be handed to fetchMatchScores with the shown ids, and the map
 * from id to score that comes back is what sortedByMatch takes. No state is kept between calls, so
 * the caller holds the map and says through stillWanted whether a running read still counts.
 */
#include "app/browse/table/BrowseMatchScores.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/search/EmbeddingVectors.h"

namespace ovelmere {

MatchScorer coreMatchScorer()
{
    return [](coreapi::QueryPredicate predicate, std::vector<int64_t> ids) {
        return coreapi::semanticMatchScores(std::move(predicate), std::move(ids));
    };
}

bool containsLookAlikePredicate(const std::vector<coreapi::QueryPredicate>& predicates)
{
    return lastLookAlikePredicate(predicates).has_value();
}

std::optional<coreapi::QueryPredicate> lastLookAlikePredicate(const std::vector<coreapi::QueryPredicate>& predicates)
{
    for (auto predicate = predicates.rbegin(); predicate != predicates.rend(); ++predicate)
        if (predicate->kind == "looks_like" || predicate->kind == "similar_to")
            return *predicate;
    return std::nullopt;
}

// The parameters are values because the coroutine frame has to own them: a reference could dangle
// once co_await has suspended and the caller has moved on.
QCoro::Task<std::optional<std::unordered_map<int64_t, double>>> fetchMatchScores(MatchScorer scorer,
                                                                                 coreapi::QueryPredicate predicate,
                                                                                 std::vector<int64_t> ids,
                                                                                 std::function<bool()> stillWanted)
{
    std::unordered_map<int64_t, double> scores;
    // 3200 ids give the ranges 0 to 1500, 1500 to 3000 and 3000 to 3200; std::min cuts the last
    // one short.
    for (size_t first = 0; first < ids.size(); first += kMatchScoreBatchSize) {
        const size_t last = std::min(ids.size(), first + kMatchScoreBatchSize);
        std::vector<int64_t> batch(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                   ids.begin() + static_cast<std::ptrdiff_t>(last));
        const coreapi::SemanticMatchScoresResult result = co_await scorer(predicate, std::move(batch));
        // Asked before the result is looked at, since the caller's wishes may have changed during
        // the wait; an unwanted read does not even print its error.
        if (stillWanted && !stillWanted())
            co_return std::nullopt;
        if (result.error) {
            std::printf("[semantic match] scores could not be read: %s\n", result.error->c_str());
            std::fflush(stdout);
            continue;
        }
        for (const coreapi::SemanticMatchScore& score : result.scores)
            scores[score.imageId] = score.score;
    }
    // With no ids the loop body is skipped, so this is the one check an empty request gets. An
    // empty map still means a finished read, unlike none.
    if (stillWanted && !stillWanted())
        co_return std::nullopt;
    co_return scores;
}

std::optional<int64_t> matchPercent(std::string_view kind, double score)
{
    const std::optional<int> percent = search::matchPercent(kind, score);
    return percent ? std::optional<int64_t>(*percent) : std::nullopt;
}

std::vector<coreapi::ImageRecord> sortedByMatch(std::vector<coreapi::ImageRecord> records,
                                                const std::unordered_map<int64_t, double>& scores, bool ascending,
                                                const std::function<bool(const coreapi::ImageRecord&,
                                                                         const coreapi::ImageRecord&)>& rest)
{
    // NaN differs from every number yet is neither smaller nor larger, which would break the
    // consistent order std::stable_sort requires. Such records therefore count as unscored. With
    // scores 0.9 for id 1, 0.4 for id 2 and NaN for id 3, ascending gives 2, 1, 3 and descending
    // 1, 2, 3.
    std::unordered_map<int64_t, double> finite;
    for (const auto& [id, score] : scores)
        if (std::isfinite(score))
            finite.emplace(id, score);
    std::stable_sort(records.begin(), records.end(), [&](const auto& a, const auto& b) {
        if (!finite.empty()) {
            const auto left = finite.find(a.id);
            const auto right = finite.find(b.id);
            if (left != finite.end() && right == finite.end())
                return true;
            if (left == finite.end() && right != finite.end())
                return false;
            if (left != finite.end() && left->second != right->second)
                return ascending ? left->second < right->second : left->second > right->second;
        }
        return rest ? rest(a, b) : false;
    });
    return records;
}

}  // namespace ovelmere
