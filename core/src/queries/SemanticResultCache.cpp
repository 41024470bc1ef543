/*
 * Keeps the results of semantic searches in temporary tables: a semantic_key row names a search
 * and points through result_id to its rows in semantic_match. Saving fills semantic_stage, copies
 * it into a new result generation, repoints the key, drops the old generation and evicts old
 * searches, all in one transaction. Reading scores goes the other way, from a condition to its
 * key, then to the result_id and the rows. The Impl functions work on a connection handed to them,
 * while the two operations at the end obtain it through the catalogue guard. The temporary tables
 * must exist before anything is saved.
 */
#include "queries/SemanticResultCache.h"

#include <cmath>
#include <ctime>
#include <map>
#include <unordered_set>

#include "catalogue/OperationGuard.h"
#include "queries/SemanticResultKey.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "sql/Transaction.h"

namespace ovelmere::core {

namespace {

// Matches staged per INSERT, which bounds the length of one statement: 4500 matches go in as 2000,
// 2000 and 500.
constexpr size_t kStageSlice = 2000;
constexpr std::string_view kNotOpen = "The catalog is not open.";

// Does the work of a save and expects an open transaction. Each failure returns at once and leaves
// the tables half changed, so the caller has to roll back.
Expected<uint64_t> storeInTransaction(Connection& connection, std::string_view key,
                                      const std::vector<std::pair<int64_t, double>>& matches, std::string_view time,
                                      std::string_view cutoff)
{
    // Rows left in the staging table would be copied into this result as if they were its own
    // matches.
    if (Status cleared = connection.execute("DELETE FROM semantic_stage;"); !cleared.ok())
        return fail("clearing the search staging failed: " + cleared.error());
    for (size_t first = 0; first < matches.size(); first += kStageSlice) {
        const auto begin = matches.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = matches.begin() + static_cast<std::ptrdiff_t>(std::min(matches.size(), first + kStageSlice));
        const std::vector<std::string> tuples = finiteScoreRows(std::vector<std::pair<int64_t, double>>(begin, end));
        // A slice can yield no tuples, and an INSERT with an empty VALUES list is not valid SQL.
        if (tuples.empty())
            continue;
        if (Status staged =
                connection.execute("INSERT INTO semantic_stage (image_id, score) VALUES " + joinTexts(tuples, ", ") + ";");
            !staged.ok())
            return fail("staging the matches failed: " + staged.error());
    }
    // Each save gets a fresh generation number, so the new rows can stand beside the key's earlier
    // ones without breaking UNIQUE (result_id, image_id). The same sequence also supplies key_id,
    // so generation numbers may have gaps.
    Expected<int64_t> resultId = connection.queryValue<int64_t>("SELECT nextval('semantic_seq')");
    if (!resultId.ok())
        return fail("allocating a result generation failed: " + resultId.error());
    const std::string result = std::to_string(*resultId);
    // The union adds, for each staged JPEG or HEIF, the RAW files with the same directory and
    // stem, carrying its score. MAX with GROUP BY then leaves one row per photo: if a JPEG scored
    // 0.12 and its RAW twin 0.11, both are stored with 0.12. The same grouping folds duplicate ids
    // in the input, which would otherwise violate the unique constraint. The filter on images
    // drops ids that are no longer catalogued.
    if (Status written = connection.execute(
            "INSERT INTO semantic_match (result_id, image_id, score) SELECT " + result +
            ", u.image_id, MAX(u.score) FROM ( SELECT image_id, score FROM semantic_stage UNION ALL SELECT twin.id AS "
            "image_id, s.score FROM semantic_stage s JOIN images a    ON a.id = s.image_id JOIN images twin ON "
            "twin.directory_path = a.directory_path AND twin.file_stem      = a.file_stem AND twin.id <> a.id AND "
            "twin.image_kind = 'raw' WHERE a.image_kind IN ('jpeg', 'heif') ) u WHERE u.image_id IN (SELECT id FROM "
            "images) GROUP BY u.image_id;");
        !written.ok())
        return fail("writing the matches failed: " + written.error());
    // Counted from the table because twins, duplicates and dropped photos make the number differ
    // from matches.size().
    Expected<int64_t> rows =
        connection.queryValue<int64_t>("SELECT COUNT(*) FROM semantic_match WHERE result_id = ?1", {*resultId});
    if (!rows.ok())
        return fail("counting the stored matches failed: " + rows.error());

    Expected<Rows> existing = connection.query("SELECT result_id FROM semantic_key WHERE key = ?1", {std::string(key)});
    if (!existing.ok())
        return fail("reading the stored search failed: " + existing.error());
    // The key column is unique, so there is at most one row. A known search keeps its row and
    // key_id and is only pointed at the new generation.
    if (existing->next()) {
        Expected<std::optional<int64_t>> previous = existing->row().get<std::optional<int64_t>>(0);
        if (!previous.ok())
            return fail("reading the stored search failed: " + previous.error());
        Expected<uint64_t> updated = connection.run(
            "UPDATE semantic_key SET result_id = ?1, rows = ?2, last_used = CAST(?3 AS TIMESTAMP) WHERE key = ?4",
            {*resultId, *rows, std::string(time), std::string(key)});
        if (!updated.ok())
            return fail("updating the stored search failed: " + updated.error());
        // The earlier generation goes only after the key has left it. A null result_id means there
        // are no earlier rows to remove.
        if (*previous) {
            Expected<uint64_t> removed =
                connection.run("DELETE FROM semantic_match WHERE result_id = ?1", {**previous});
            if (!removed.ok())
                return fail("removing the previous result failed: " + removed.error());
        }
    } else {
        Expected<uint64_t> inserted = connection.run(
            "INSERT INTO semantic_key (key, result_id, rows, last_used) VALUES (?1, ?2, ?3, CAST(?4 AS TIMESTAMP))",
            {std::string(key), *resultId, *rows, std::string(time)});
        if (!inserted.ok())
            return fail("recording the stored search failed: " + inserted.error());
    }
    if (Status cleared = connection.execute("DELETE FROM semantic_stage;"); !cleared.ok())
        return fail("clearing the search staging failed: " + cleared.error());
    // Runs inside the same transaction, so a failed eviction undoes the save too. Passing the key
    // as the one to keep stops a large new result from evicting itself.
    if (Status evicted = evictSemanticResults(connection, key, cutoff); !evicted.ok())
        return fail(evicted.error());
    return static_cast<uint64_t>(*rows < 0 ? 0 : *rows);
}

}  // namespace

std::string semanticTimestampText(std::chrono::system_clock::time_point time)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    int64_t seconds = micros / 1000000;
    int64_t fraction = micros % 1000000;
    // Division truncates toward zero, so a time before 1970 leaves a negative fraction, and one
    // second is borrowed to make it positive. For -1 microsecond, 0 s and -1 become -1 s and
    // 999999, which prints as 1969-12-31 23:59:59.999999.
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[64];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    char micro[16];
    // Padded to six digits, since 42 microseconds must read .000042 and not .42.
    std::snprintf(micro, sizeof micro, ".%06lld", static_cast<long long>(fraction));
    return std::string(text, length) + micro;
}

Expected<uint64_t> semanticSaveResult(Connection& connection, std::string_view key,
                                      const std::vector<std::pair<int64_t, double>>& matches, std::string_view time,
                                      std::string_view cutoff)
{
    // Checked before BEGIN, so a malformed key is refused without opening a transaction.
    if (!isSemanticKeyText(key))
        return fail("the search key was not 64 hex digits");
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return fail("BEGIN failed: " + begun.error());
    Expected<uint64_t> stored = storeInTransaction(connection, key, matches, time, cutoff);
    // The message says that nothing was changed only when the ROLLBACK itself succeeded; otherwise
    // both errors are reported.
    if (!stored.ok()) {
        Status rolledBack = connection.execute("ROLLBACK;");
        if (rolledBack.ok())
            return fail(stored.error() + "; nothing was changed (rolled back)");
        return fail(stored.error() + "; its ROLLBACK also failed: " + rolledBack.error());
    }
    // After a failed COMMIT the ROLLBACK is only an attempt to leave no transaction open; its
    // outcome is ignored so that the COMMIT error is the one reported.
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        (void)connection.execute("ROLLBACK;");
        return fail("COMMIT failed: " + committed.error());
    }
    return stored;
}

// Removes one search per round and counts again, so it stops as soon as the total fits. With
// 1200000 rows and an oldest search of 300000, one round leaves 900000 and the loop ends. It opens
// no transaction of its own.
Status evictSemanticResults(Connection& connection, std::string_view keep, std::string_view cutoff)
{
    for (;;) {
        Expected<int64_t> total = connection.queryValue<int64_t>("SELECT COUNT(*) FROM semantic_match");
        if (!total.ok())
            return fail("counting the stored matches failed: " + total.error());
        // The budget is inclusive: exactly 1000000 rows evict nothing.
        if (*total <= static_cast<int64_t>(kSemanticMatchRowBudget))
            return {};
        Expected<Rows> oldest = connection.query(
            "SELECT key_id, result_id FROM semantic_key WHERE key <> ?1 AND last_used < CAST(?2 AS TIMESTAMP) ORDER BY "
            "last_used ASC, key_id ASC LIMIT 1",
            {std::string(keep), std::string(cutoff)});
        if (!oldest.ok())
            return fail("choosing a stored search to evict failed: " + oldest.error());
        // No search is left that may go, so the total stays above the budget and this still counts
        // as success. Searches used at or after the cutoff are spared whatever their size.
        if (!oldest->next())
            return {};
        Expected<int64_t> keyId = oldest->row().get<int64_t>(0);
        Expected<std::optional<int64_t>> resultId = oldest->row().get<std::optional<int64_t>>(1);
        if (!keyId.ok() || !resultId.ok())
            return fail("choosing a stored search to evict failed: " + (keyId.ok() ? resultId.error() : keyId.error()));
        // The match rows go before the key row, because the key row is what holds their result_id.
        if (*resultId) {
            Expected<uint64_t> removed = connection.run("DELETE FROM semantic_match WHERE result_id = ?1", {**resultId});
            if (!removed.ok())
                return fail("evicting a stored result failed: " + removed.error());
        }
        Expected<uint64_t> dropped = connection.run("DELETE FROM semantic_key WHERE key_id = ?1", {*keyId});
        if (!dropped.ok())
            return fail("evicting a stored search failed: " + dropped.error());
    }
}

// Tells three outcomes apart: an error, a search with no stored result (keyPresent is not set),
// and a stored result, whose score list may be empty when none of the photos matched.
SemanticMatchScoresResult semanticMatchScoresImpl(Connection& connection, const QueryPredicate& predicate,
                                                  const std::vector<int64_t>& imageIds)
{
    // The limit counts the ids as passed, before duplicates are removed, so 1501 copies of one id
    // are refused.
    if (imageIds.size() > kSemanticScoreIdsPerCall)
        return {.error = std::to_string(imageIds.size()) + " ids asked for; at most " +
                         std::to_string(kSemanticScoreIdsPerCall) + " per call"};
    std::optional<std::string> key;
    if ((predicate.kind == "looks_like" || predicate.kind == "similar_to") && predicate.op && predicate.value)
        key = semanticResultKey(predicate.kind, *predicate.value, *predicate.op);
    // This check also guarantees that the key holds only hexadecimal digits, which the score query
    // below relies on when it puts the key straight into its SQL text.
    if (!key || !isSemanticKeyText(*key))
        return {.error = "the condition is not a complete search (kind " + predicate.kind + ", breadth " +
                         predicate.op.value_or("none") + ")"};
    Expected<bool> present = semanticWorkTablesPresent(connection);
    if (!present.ok())
        return {.error = present.error()};
    if (!*present)
        return {.error = std::string(kSemanticTablesUnavailable)};
    Expected<Rows> stored = connection.query("SELECT result_id FROM semantic_key WHERE key = ?1", {*key});
    if (!stored.ok())
        return {.error = "the stored search could not be read: " + stored.error()};
    if (!stored->next())
        return {};
    Expected<std::optional<int64_t>> resultId = stored->row().get<std::optional<int64_t>>(0);
    if (!resultId.ok())
        return {.error = "the stored search could not be read: " + resultId.error()};
    // A key row without a generation is answered like a search that was never stored.
    if (!*resultId)
        return {};

    // Keeps the first occurrence of each id, so 7, 3, 7 becomes 7, 3 and the order asked for
    // survives.
    std::vector<int64_t> ids;
    std::unordered_set<int64_t> seen;
    for (int64_t id : imageIds) {
        if (seen.insert(id).second)
            ids.push_back(id);
    }
    // Comes after the key lookup so that an empty request still learns whether the search is
    // stored. It also avoids an empty IN list.
    if (ids.empty())
        return {.keyPresent = true};
    Expected<Rows> rows = connection.query(
        "SELECT m.image_id, m.score FROM semantic_match m JOIN semantic_key k ON m.result_id = k.result_id WHERE k.key = '" +
        *key + "' AND m.image_id IN (" + idLiteralList(ids) + ")");
    if (!rows.ok())
        return {.error = "the stored scores could not be read: " + rows.error()};
    CollectedRows<SemanticMatchScore> scores = collectReadableRows<SemanticMatchScore>(
        *rows, "semantic_match_scores.query_failed", [](const Row& row) -> Expected<SemanticMatchScore> {
            Expected<int64_t> id = row.get<int64_t>(0);
            Expected<double> score = row.get<double>(1);
            if (!id.ok())
                return fail(id.error());
            if (!score.ok())
                return fail(score.error());
            return SemanticMatchScore{.imageId = *id, .score = *score};
        });
    // One unreadable row fails the whole call, since a missing score would look like a photo that
    // did not match.
    if (scores.dropped > 0)
        return {.error = std::to_string(scores.dropped) + " stored score(s) could not be read"};
    std::map<int64_t, double> scoreById;
    for (const SemanticMatchScore& score : scores.values)
        scoreById.emplace(score.imageId, score.score);
    // The query has no ORDER BY, so the scores are looked up again by id to follow the order of
    // ids.
    SemanticMatchScoresResult result{.keyPresent = true};
    for (const auto& [id, score] : scoresForIds(ids, scoreById))
        result.scores.push_back(SemanticMatchScore{.imageId = id, .score = score});
    return result;
}

// Hands the guard one answer for each case: no open catalogue, the normal call, and an internal
// error with its text.
SemanticMatchScoresResult semanticMatchScores(const QueryPredicate& predicate, const std::vector<int64_t>& imageIds)
{
    return guardCatalogueOperation(
        faultCounterKey("semantic_match_scores"),
        [] { return SemanticMatchScoresResult{.error = std::string(kNotOpen)}; },
        [&](Catalogue& catalogue) { return semanticMatchScoresImpl(catalogue.connection, predicate, imageIds); },
        [](const std::string& text) {
            return SemanticMatchScoresResult{.error = internalErrorReport("read the match scores", text)};
        });
}

SemanticPrepareResult semanticSearchPrepare(const std::vector<QueryPredicate>& predicates,
                                            const std::vector<Connector>& connectors)
{
    // Taken before entering the guard, so last_used records when the search was asked for, not
    // when the catalogue became available.
    const std::string now = semanticTimestampText(std::chrono::system_clock::now());
    return guardCatalogueOperation(
        faultCounterKey("semantic_search_prepare"), [] { return SemanticPrepareResult{.error = std::string(kNotOpen)}; },
        [&](Catalogue& catalogue) {
            return semanticSearchPrepareImpl(catalogue.connection, predicates, connectors, now);
        },
        [](const std::string& text) {
            return SemanticPrepareResult{.error = internalErrorReport("prepare the search", text)};
        });
}

}  // namespace ovelmere::core
