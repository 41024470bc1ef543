/*
 * Reads keyword labels, paths, counts and per-photo rows as lists. The functions without a
 * connection parameter take the catalogue through withOpenCatalogue, and the SQL and a row reader
 * go to readAll, which prepares, binds, runs and collects. The Impl functions work on a connection
 * the caller already holds. Row readers take columns by position, so a SELECT list and its reader
 * have to change together.
 */
#include "keywords/KeywordReads.h"

#include "catalogue/InlineCatalogueLock.h"
#include "sql/RowCollect.h"

namespace ovelmere::core {
namespace {

// Prepares and runs `sql`, then reads every row; failures write "<operation>: prepare ..."
// or "<operation>: query ..." and answer nothing.
template <class T, class ReadRow>
std::vector<T> readAll(Connection& connection, std::string_view operation, const std::string& sql,
                       const std::vector<SqlParam>& params, ReadRow&& readRow)
{
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok()) {
        writeDiagnostic(std::string(operation) + ": prepare " + statement.error());
        return {};
    }
    Status bound = statement->bindAll(params);
    // A failed bind is turned into a failed query, so both end in the one "query" line below.
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok()) {
        writeDiagnostic(std::string(operation) + ": query " + rows.error());
        return {};
    }
    return collectReadableRows<T>(*rows, operation, readRow).values;
}

Expected<int32_t> narrow(int64_t value, const char* column)
{
    // A plain cast would change an outsize value silently; 2147483648, one above the largest that
    // fits, comes back as an error naming the column.
    if (value < INT32_MIN || value > INT32_MAX)
        return fail(std::string(column) + " " + std::to_string(value) + " does not fit 32 bits");
    return static_cast<int32_t>(value);
}

Expected<KeywordRow> readKeywordRow(const Row& row)
{
    RowReader read(row);
    KeywordRow keyword;
    keyword.label = read.get<std::string>(0);
    keyword.path = read.get<std::string>(1);
    const int64_t status = read.get<int64_t>(2);
    const int64_t origin = read.get<int64_t>(3);
    keyword.createdAt = read.get<std::string>(4);
    // Optional because restoring a row sets hidden_at to NULL.
    keyword.hiddenAt = read.get<std::optional<std::string>>(5);
    // One test after the last read covers all six columns, and the row is given up when one of
    // them fails.
    if (!read.ok())
        return fail(read.error());
    Expected<int32_t> narrowStatus = narrow(status, "status");
    Expected<int32_t> narrowOrigin = narrow(origin, "origin");
    if (!narrowStatus.ok())
        return fail(narrowStatus.error());
    if (!narrowOrigin.ok())
        return fail(narrowOrigin.error());
    keyword.status = *narrowStatus;
    keyword.origin = *narrowOrigin;
    return keyword;
}

// `sql` has to hold one placeholder, for the photo's id, and select the six columns in the order
// readKeywordRow takes them.
std::vector<KeywordRow> keywordRowsOf(std::string_view operation, const std::string& sql, int64_t imageId)
{
    return withOpenCatalogue<std::vector<KeywordRow>>({}, [&](Connection& connection) {
        return readAll<KeywordRow>(connection, operation, sql, {imageId}, readKeywordRow);
    });
}

}  // namespace

// The condition is appended directly after a table name, hence the space in front. No filter and
// an unknown word are different answers, so callers test the optional and not the text. The bits
// are tested singly: a row with origin 3 matches both "user" and "auto".
std::optional<std::string> keywordOriginCondition(const std::string& origin)
{
    if (origin.empty() || origin == "both")
        return std::string();
    if (origin == "user")
        return std::string(" WHERE (origin & 1) <> 0");
    if (origin == "auto")
        return std::string(" WHERE (origin & 2) <> 0");
    if (origin == "face")
        return std::string(" WHERE (origin & 4) <> 0");
    return std::nullopt;
}

std::vector<std::string> keywordLabels()
{
    return withOpenCatalogue<std::vector<std::string>>({}, [](Connection& connection) {
        // DISTINCT works on the label alone, so a label used under two parents appears once.
        return readAll<std::string>(connection, "keyword_labels",
                                    "SELECT DISTINCT label FROM keyword_visible ORDER BY label", {},
                                    [](const Row& row) { return row.get<std::string>(0); });
    });
}

std::vector<KeywordNode> keywordVocabularyImpl(Connection& connection, const std::string& origin)
{
    const std::optional<std::string> condition = keywordOriginCondition(origin);
    if (!condition)
        return {};
    return readAll<KeywordNode>(connection, "keyword_vocabulary",
                                "SELECT DISTINCT label, path FROM keyword_visible" + *condition + " ORDER BY path", {},
                                [](const Row& row) -> Expected<KeywordNode> {
                                    RowReader read(row);
                                    KeywordNode node{read.get<std::string>(0), read.get<std::string>(1)};
                                    if (!read.ok())
                                        return fail(read.error());
                                    return node;
                                });
}

std::vector<KeywordNode> keywordVocabulary()
{
    return keywordVocabularyForOrigin("both");
}

std::vector<KeywordNode> keywordVocabularyForOrigin(const std::string& origin)
{
    // Refuses an unknown word before the catalogue is taken; keywordVocabularyImpl tests again for
    // callers that come with their own connection.
    if (!keywordOriginCondition(origin))
        return {};
    return withOpenCatalogue<std::vector<KeywordNode>>(
        {}, [&](Connection& connection) { return keywordVocabularyImpl(connection, origin); });
}

std::vector<KeywordManagementRow> keywordManagementRowsImpl(Connection& connection, const std::string& origin,
                                                            bool includeCollections, bool includeOrphaned)
{
    const std::optional<std::string> condition = keywordOriginCondition(origin);
    if (!condition)
        return {};
    // A condition that always holds, so each filter can be added with AND whether or not the other
    // is there.
    std::string outer = " WHERE 1 = 1";
    // The filter works on the grouped counts, so a single collection row among five takes the
    // whole label and path out, not just that row.
    if (!includeCollections)
        outer += " AND collection_count = 0";
    // A path with three hidden rows and no visible one is dropped here, unless at least one of the
    // three is a collection row.
    if (!includeOrphaned)
        outer += " AND NOT (visible_count = 0 AND collection_count = 0)";
    // The origin condition acts before the grouping, so with "user" the counts, too, cover only
    // rows holding that bit. IS DISTINCT FROM counts a NULL status as hidden, where <> would miss
    // it: rows with status 1, 0 and NULL give visible 1, hidden 2 and total 3. A NULL collection
    // counts as FALSE.
    const std::string sql =
        "WITH scoped AS (SELECT label, path, origin, status, COALESCE(collection, FALSE) AS collection FROM keyword" +
        *condition +
        "), grouped AS (SELECT label, path, CAST(bit_or(origin) AS INTEGER) AS origin, COUNT(*) FILTER (WHERE status = "
        "1) AS visible_count, COUNT(*) FILTER (WHERE status IS DISTINCT FROM 1) AS hidden_count, COUNT(*) FILTER "
        "(WHERE collection) AS collection_count, COUNT(*) AS total_count FROM scoped GROUP BY label, path) SELECT "
        "label, path, origin, visible_count, hidden_count, collection_count, total_count FROM grouped" +
        outer + " ORDER BY path";
    return readAll<KeywordManagementRow>(connection, "keyword_management_rows", sql, {},
                                         [](const Row& row) -> Expected<KeywordManagementRow> {
                                             RowReader read(row);
                                             KeywordManagementRow out;
                                             out.label = read.get<std::string>(0);
                                             out.path = read.get<std::string>(1);
                                             const int64_t bits = read.get<int64_t>(2);
                                             out.visibleCount = read.get<int64_t>(3);
                                             out.hiddenCount = read.get<int64_t>(4);
                                             out.collectionCount = read.get<int64_t>(5);
                                             out.totalCount = read.get<int64_t>(6);
                                             if (!read.ok())
                                                 return fail(read.error());
                                             Expected<int32_t> origin = narrow(bits, "origin");
                                             if (!origin.ok())
                                                 return fail(origin.error());
                                             out.origin = *origin;
                                             return out;
                                         });
}

std::vector<KeywordManagementRow> keywordManagementRows(const std::string& origin, bool includeCollections,
                                                        bool includeOrphaned)
{
    return withOpenCatalogue<std::vector<KeywordManagementRow>>({}, [&](Connection& connection) {
        return keywordManagementRowsImpl(connection, origin, includeCollections, includeOrphaned);
    });
}

std::vector<KeywordRow> keywordsForImage(int64_t imageId)
{
    // The casts are there because readKeywordRow takes both times as strings; a NULL hidden_at
    // stays NULL through the cast.
    return keywordRowsOf("keywords_for_image",
                         "SELECT label, path, status, origin, CAST(created_at AS VARCHAR), CAST(hidden_at AS VARCHAR) "
                         "FROM keyword_visible WHERE image_id = ? ORDER BY path",
                         imageId);
}

std::vector<KeywordRow> hiddenKeywordsForImage(int64_t imageId)
{
    // The same path can stand here more than once: assigning a hidden path again adds a new active
    // row beside the hidden one, and a later removal hides that row too.
    return keywordRowsOf("hidden_keywords_for_image",
                         "SELECT label, path, status, origin, CAST(created_at AS VARCHAR), CAST(hidden_at AS VARCHAR) "
                         "FROM keyword WHERE image_id = ? AND status = 0 ORDER BY hidden_at DESC",
                         imageId);
}

}  // namespace ovelmere::core
