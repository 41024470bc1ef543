/*
 * Stores named searches as one header row in saved_query plus numbered rows in
 * saved_query_criterion, and reads them back. The four public operations at the end run their Impl
 * counterparts through withOpenCatalogue, which supplies the connection. Saving and deleting each
 * wrap their two tables in one transaction, so a header and its criteria change together. Failures
 * are written to the diagnostic log and reach the caller only as an absent, empty or false result.
 */
#include "work_record/SavedQueries.h"

#include <cstdio>

#include "catalogue/InlineCatalogueLock.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

// Highest number freeName tries. "-999" takes four characters and a terminator, so it fits the
// 8-byte suffix buffer; a much larger limit would need a larger buffer.
constexpr int kLastSuffix = 999;

const char* connectorText(Connector connector)
{
    switch (connector) {
    case Connector::or_: return "or";
    case Connector::xor_: return "xor";
    case Connector::and_: break;
    }
    return "and";
}

// NULL and unknown text both read as `and`, so a stored connector can never make a load fail. The
// "or" and "xor" spellings must stay in step with connectorText, which writes them.
Connector connectorFrom(const std::optional<std::string>& text)
{
    if (text == "or")
        return Connector::or_;
    if (text == "xor")
        return Connector::xor_;
    return Connector::and_;
}

// Absent when the names cannot be read: a name not known to be free is never taken, since the
// new id is read back by its name.
std::optional<bool> nameIsFree(Connection& connection, const std::string& name)
{
    Expected<int64_t> count = connection.queryValue<int64_t>(kSavedQueryNameCountSql, {name});
    if (!count.ok()) {
        writeDiagnostic("save_query: name check failed: " + count.error());
        return std::nullopt;
    }
    return *count == 0;
}

// Returns the name itself when it is free, otherwise the first free numbered variant: with "Trips"
// taken it tries "Trips-01", "Trips-02" and so on, and after "Trips-99" comes "Trips-100". Absent
// means either that a name check failed or that all 999 suffixes are taken; the log tells which.
std::optional<std::string> freeName(Connection& connection, const std::string& name)
{
    const std::optional<bool> free = nameIsFree(connection, name);
    if (!free)
        return std::nullopt;
    if (*free)
        return name;
    for (int n = 1; n <= kLastSuffix; ++n) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "-%02d", n);
        const std::string candidate = name + suffix;
        const std::optional<bool> candidateFree = nameIsFree(connection, candidate);
        if (!candidateFree)
            return std::nullopt;
        if (*candidateFree)
            return candidate;
    }
    writeDiagnostic("save_query: suffix space exhausted for '" + name + "'");
    return std::nullopt;
}

// One stored row. The position travels with the predicate because loading uses it to decide
// whether the row carries a connector.
struct Criterion {
    int64_t position = 0;
    std::optional<std::string> connector{};
    QueryPredicate predicate{};
};

// Columns are read by index, so the numbers here must follow the column order of the SELECT in
// loadSavedQueryImpl. Read errors are checked once, after the last column, before any value is
// used.
Expected<Criterion> readCriterion(const Row& row)
{
    RowReader read(row);
    Criterion c;
    c.position = read.get<int64_t>(0);
    c.connector = read.get<std::optional<std::string>>(1);
    c.predicate.kind = read.get<std::string>(2);
    c.predicate.op = read.get<std::optional<std::string>>(3);
    c.predicate.value = read.get<std::optional<std::string>>(4);
    c.predicate.day = read.get<std::optional<std::string>>(5);
    c.predicate.dayEnd = read.get<std::optional<std::string>>(6);
    const std::optional<int64_t> stars = read.get<std::optional<int64_t>>(7);
    c.predicate.num = read.get<std::optional<double>>(8);
    c.predicate.numEnd = read.get<std::optional<double>>(9);
    if (!read.ok())
        return fail(read.error());
    if (stars) {
        // Checked before narrowing: without it a stored 256 would become 0 stars in the cast.
        if (*stars < 0 || *stars > 255)
            return fail("stars " + std::to_string(*stars) + " does not fit 8 bits");
        c.predicate.stars = static_cast<uint8_t>(*stars);
    }
    return c;
}

}  // namespace

// Needs a name that is not blank after trimming and at least one predicate. The result is absent
// on refusal or on any failed step, and the stored name can differ from the requested one.
std::optional<SavedQueryInfo> saveQueryImpl(Connection& connection, const std::string& name,
                                            const std::vector<QueryPredicate>& predicates,
                                            const std::vector<Connector>& connectors)
{
    const std::string trimmed = trimUnicodeWhiteSpace(name);
    if (trimmed.empty() || predicates.empty())
        return std::nullopt;
    // Runs before the transaction begins, so giving up here has nothing to roll back.
    const std::optional<std::string> stored = freeName(connection, trimmed);
    if (!stored)
        return std::nullopt;
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        writeDiagnostic("save_query: begin failed: " + begun.error());
        return std::nullopt;
    }
    // Shared exit for every failure after BEGIN: logs the step, then rolls back so that no header
    // is left without its criteria. The rollback's own result is ignored because the save has
    // already failed.
    auto abandon = [&](const std::string& step, const std::string& error) -> std::optional<SavedQueryInfo> {
        writeDiagnostic("save_query: " + step + " failed: " + error);
        (void)connection.execute("ROLLBACK;");
        return std::nullopt;
    };
    if (Expected<uint64_t> header = connection.run("INSERT INTO saved_query (name) VALUES (?)", {*stored}); !header.ok())
        return abandon("insert header", header.error());
    // The insert reports no id, so the new row is found by its name. This is why freeName must
    // have established that no other query holds it.
    Expected<int64_t> id = connection.queryValue<int64_t>("SELECT id FROM saved_query WHERE name = ?", {*stored});
    if (!id.ok())
        return abandon("id read-back", id.error());
    for (size_t i = 0; i < predicates.size(); ++i) {
        const QueryPredicate& p = predicates[i];
        std::optional<std::string> connector;
        // Connector i - 1 joins predicate i to the one before it, so the first row stores NULL. A
        // list that is too short is filled with "and": three predicates with only {or_} store
        // NULL, "or", "and". Surplus connectors are ignored.
        if (i > 0)
            connector = i - 1 < connectors.size() ? connectorText(connectors[i - 1]) : "and";
        std::optional<int64_t> stars;
        if (p.stars)
            stars = int64_t{*p.stars};
        // Positions start at 1, which loadSavedQueryImpl relies on when it tests for position 2
        // and above.
        Expected<uint64_t> inserted = connection.run(
            "INSERT INTO saved_query_criterion (query_id, position, connector, kind, op, value, day, day_end, stars, num, "
            "num_end) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {*id, static_cast<int64_t>(i + 1), connector, p.kind, p.op, p.value, p.day, p.dayEnd, stars, p.num, p.numEnd});
        if (!inserted.ok())
            return abandon("insert criterion", inserted.error());
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok())
        return abandon("commit", committed.error());
    // Hands back the name as stored, so the caller learns of any trimming or suffix.
    return SavedQueryInfo{*id, *stored};
}

// Rebuilds the predicates in position order. An unknown id and a query without criteria look the
// same to the caller: both give an absent result.
std::optional<SavedQueryPayload> loadSavedQueryImpl(Connection& connection, int64_t queryId)
{
    Expected<Statement> statement = connection.prepare(
        "SELECT position, connector, kind, op, value, day, day_end, stars, num, num_end FROM saved_query_criterion WHERE "
        "query_id = ? ORDER BY position");
    if (!statement.ok()) {
        writeDiagnostic("load_saved_query: prepare " + statement.error());
        return std::nullopt;
    }
    Status bound = statement->bindAll({queryId});
    // The query runs only if binding succeeded; a bind error is turned into the same failed type
    // so that one check below covers both.
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok()) {
        writeDiagnostic("load_saved_query: query " + rows.error());
        return std::nullopt;
    }
    SavedQueryPayload payload;
    for (Criterion& c : collectReadableRows<Criterion>(*rows, "load_saved_query", readCriterion).values) {
        // The first criterion has nothing before it to join, so it adds no connector: positions 1,
        // 2, 3 give three predicates and two connectors.
        if (c.position >= 2)
            payload.connectors.push_back(connectorFrom(c.connector));
        payload.predicates.push_back(std::move(c.predicate));
    }
    if (payload.predicates.empty())
        return std::nullopt;
    return payload;
}

std::vector<SavedQueryInfo> listSavedQueriesImpl(Connection& connection)
{
    // The id breaks ties between names that differ only in case, which keeps the order stable from
    // call to call.
    Expected<Statement> statement = connection.prepare("SELECT id, name FROM saved_query ORDER BY LOWER(name), id");
    if (!statement.ok()) {
        writeDiagnostic("list_saved_queries: prepare " + statement.error());
        return {};
    }
    Expected<Rows> rows = statement->query();
    if (!rows.ok()) {
        writeDiagnostic("list_saved_queries: query " + rows.error());
        return {};
    }
    auto readInfo = [](const Row& row) -> Expected<SavedQueryInfo> {
        RowReader read(row);
        SavedQueryInfo info{read.get<int64_t>(0), read.get<std::string>(1)};
        if (!read.ok())
            return fail(read.error());
        return info;
    };
    return collectReadableRows<SavedQueryInfo>(*rows, "list_saved_queries", readInfo).values;
}

// True only when a header row was really removed. An unknown id deletes nothing, still commits,
// and returns false just as a failure does.
bool deleteSavedQueryImpl(Connection& connection, int64_t queryId)
{
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        writeDiagnostic("delete_saved_query: begin failed: " + begun.error());
        return false;
    }
    // Criteria go first, while the header they refer to still exists; if this fails the rollback
    // keeps both.
    if (Expected<uint64_t> criteria = connection.run("DELETE FROM saved_query_criterion WHERE query_id = ?", {queryId});
        !criteria.ok()) {
        writeDiagnostic("delete_saved_query: criteria delete failed: " + criteria.error());
        (void)connection.execute("ROLLBACK;");
        return false;
    }
    Expected<uint64_t> header = connection.run("DELETE FROM saved_query WHERE id = ?", {queryId});
    if (!header.ok()) {
        writeDiagnostic("delete_saved_query: header delete failed: " + header.error());
        (void)connection.execute("ROLLBACK;");
        return false;
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        writeDiagnostic("delete_saved_query: commit failed: " + committed.error());
        return false;
    }
    return *header > 0;
}

std::optional<SavedQueryInfo> saveQuery(const std::string& name, const std::vector<QueryPredicate>& predicates,
                                        const std::vector<Connector>& connectors)
{
    return withOpenCatalogue(std::optional<SavedQueryInfo>{},
        [&](Connection& connection) { return saveQueryImpl(connection, name, predicates, connectors); });
}

std::optional<SavedQueryPayload> loadSavedQuery(int64_t queryId)
{
    return withOpenCatalogue(std::optional<SavedQueryPayload>{},
        [&](Connection& connection) { return loadSavedQueryImpl(connection, queryId); });
}

std::vector<SavedQueryInfo> listSavedQueries()
{
    return withOpenCatalogue(std::vector<SavedQueryInfo>{}, listSavedQueriesImpl);
}

bool deleteSavedQuery(int64_t queryId)
{
    return withOpenCatalogue(false, [&](Connection& connection) { return deleteSavedQueryImpl(connection, queryId); });
}

}  // namespace ovelmere::core
