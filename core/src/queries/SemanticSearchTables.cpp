/*
 * Creates the temporary tables behind semantic search, checks that they are there, and prepares a
 * query by finding which of its searches have no stored result yet. Preparing derives a key for
 * each semantic condition, looks the keys up in semantic_key, stamps those found as used and
 * reports the positions of the rest. It runs no search itself; the caller gets the missing
 * positions. A failure at any step yields only an error, without the partial result.
 */
#include "queries/SemanticSearchTables.h"

#include <algorithm>
#include <span>

#include "queries/PredicateCompiler.h"
#include "queries/SemanticResultKey.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {

namespace {

bool isSemanticKind(std::string_view kind)
{
    return kind == "looks_like" || kind == "similar_to";
}

std::string quotedKeys(const std::vector<std::string>& keys)
{
    std::vector<std::string> quoted;
    for (const std::string& key : keys)
        quoted.push_back("'" + key + "'");  // checked to be 64 hexadecimal digits before
    return joinTexts(quoted, ", ");
}

SemanticPrepareResult failedPrepare(std::string text)
{
    return {.error = std::move(text)};
}

}  // namespace

// The sequence comes first because the default of key_id refers to it. IF NOT EXISTS makes a
// repeated call harmless and keeps results already stored. Temporary tables belong to the
// connection, so each new one needs this call.
Status createSemanticSearchTempTables(Connection& connection)
{
    static constexpr std::string_view kStatements[] = {
        "CREATE TEMP SEQUENCE IF NOT EXISTS semantic_seq START 1;",
        "CREATE TEMP TABLE IF NOT EXISTS semantic_key ( key_id INTEGER PRIMARY KEY DEFAULT nextval('semantic_seq'), "
        "key TEXT UNIQUE, result_id BIGINT, rows BIGINT, last_used TIMESTAMP);",
        "CREATE TEMP TABLE IF NOT EXISTS semantic_match ( result_id BIGINT, image_id BIGINT, score DOUBLE, UNIQUE "
        "(result_id, image_id));",
        "CREATE TEMP TABLE IF NOT EXISTS semantic_stage ( image_id BIGINT, score DOUBLE);",
    };
    for (std::string_view statement : kStatements) {
        if (Status done = connection.execute(statement); !done.ok())
            return fail("creating the semantic-search tables failed (" + std::string(statement) + "): " + done.error());
    }
    return {};
}

Expected<bool> semanticWorkTablesPresent(Connection& connection)
{
    Expected<int64_t> tables = connection.queryValue<int64_t>(
        "SELECT COUNT(*) FROM duckdb_tables() WHERE temporary AND table_name IN ('semantic_key', 'semantic_match', "
        "'semantic_stage')");
    if (!tables.ok())
        return fail("the semantic-search table census failed: " + tables.error());
    Expected<int64_t> sequences = connection.queryValue<int64_t>(
        "SELECT COUNT(*) FROM duckdb_sequences() WHERE temporary AND sequence_name = 'semantic_seq'");
    if (!sequences.ok())
        return fail("the semantic-search sequence census failed: " + sequences.error());
    // All four objects are needed: a save uses the three tables and draws its generation number
    // from the sequence.
    return *tables == 3 && *sequences == 1;
}

SemanticPrepareResult semanticSearchPrepareImpl(Connection& connection, const std::vector<QueryPredicate>& predicates,
                                                const std::vector<Connector>& connectors, std::string_view now)
{
    // Pairs each semantic condition's index in predicates with its key. Other kinds are skipped
    // but still count, so a search in second place keeps index 1.
    std::vector<std::pair<uint32_t, std::string>> conditions;
    for (size_t i = 0; i < predicates.size(); ++i) {
        const QueryPredicate& p = predicates[i];
        if (!isSemanticKind(p.kind))
            continue;
        std::optional<std::string> key;
        if (p.op && p.value)
            key = semanticResultKey(p.kind, *p.value, *p.op);
        // One incomplete search fails the whole preparation before the database is touched. The
        // message counts conditions from 1, while the missing list counts from 0, and it describes
        // the value only as none, empty or present.
        if (!key) {
            const std::string value =
                !p.value ? "none" : (trimUnicodeWhiteSpace(*p.value).empty() ? "empty" : "present");
            return failedPrepare("Condition " + std::to_string(i + 1) + " is not a complete search (kind " + p.kind +
                                 ", breadth " + p.op.value_or("none") + ", value " + value + ").");
        }
        conditions.emplace_back(static_cast<uint32_t>(i), std::move(*key));
    }
    SemanticPrepareResult result;
    const std::span<const QueryPredicate> all(predicates);
    result.ordersByScore = query::semanticOrderingCondition(all).has_value();
    // The same cap test decides the limit of the scoped id query, so both agree when given the
    // same predicates and connectors.
    result.displayCapApplies = query::semanticDisplayCapApplies(all, connectors);
    // A query without semantic conditions succeeds here even when the temporary tables do not
    // exist.
    if (conditions.empty())
        return result;

    Expected<bool> present = semanticWorkTablesPresent(connection);
    if (!present.ok())
        return failedPrepare(present.error());
    if (!*present)
        return failedPrepare(std::string(kSemanticTablesUnavailable));

    std::vector<std::string> keys;
    for (const auto& condition : conditions)
        keys.push_back(condition.second);
    // Two conditions with the same search share one key, so it is looked up once.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // quotedKeys puts the keys into the SQL text without escaping, which holds only for plain
    // hexadecimal digits.
    if (!std::all_of(keys.begin(), keys.end(), [](const std::string& key) { return isSemanticKeyText(key); }))
        return failedPrepare("a search key was not 64 hex digits");

    Expected<Rows> rows = connection.query("SELECT key FROM semantic_key WHERE key IN (" + quotedKeys(keys) + ")");
    if (!rows.ok())
        return failedPrepare("the stored searches could not be read: " + rows.error());
    CollectedRows<std::string> stored = collectReadableRows<std::string>(
        *rows, "semantic_search_prepare.query_failed", [](const Row& row) { return row.get<std::string>(0); });
    // An unreadable key cannot be told from an absent one, so it is an error and not a missing
    // search.
    if (stored.dropped > 0)
        return failedPrepare(std::to_string(stored.dropped) + " stored search key(s) could not be read");

    std::vector<std::string> storedKeys = stored.values;
    // The query returns keys in no set order, and the binary search below needs them sorted.
    std::sort(storedKeys.begin(), storedKeys.end());
    storedKeys.erase(std::unique(storedKeys.begin(), storedKeys.end()), storedKeys.end());
    // Stamping the searches as used keeps them from eviction under a cutoff no later than now. The
    // check for none avoids an empty IN list.
    if (!storedKeys.empty()) {
        Expected<uint64_t> marked = connection.run(
            "UPDATE semantic_key SET last_used = CAST(? AS TIMESTAMP) WHERE key IN (" + quotedKeys(storedKeys) + ")",
            {std::string(now)});
        if (!marked.ok())
            return failedPrepare("the stored searches could not be marked in use: " + marked.error());
    }
    // Walks the conditions and not the distinct keys, so if conditions 0 and 2 are the same
    // unstored search, both positions are reported, in ascending order.
    for (const auto& [position, key] : conditions) {
        if (!std::binary_search(storedKeys.begin(), storedKeys.end(), key))
            result.missing.push_back(position);
    }
    return result;
}

}  // namespace ovelmere::core
