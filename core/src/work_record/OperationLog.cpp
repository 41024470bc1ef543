/*
 * Records long jobs in the catalogue database as rows of operation_log, with their events in
 * operation_log_entry. A run goes from begin, through appended entries and count updates, to
 * finish, and counts as open as long as its outcome is NULL; the update, close and clear
 * statements all hinge on that test. The public functions at the end obtain the connection under
 * the catalogue lock and hand it to the matching Impl function, which does the SQL. Text and
 * counts from callers are normalised before binding, and failures become a diagnostic line plus a
 * fallback value instead of an exception.
 */
#include "work_record/OperationLog.h"

#include <limits>

#include "catalogue/OperationGuard.h"
#include "sql/RowCollect.h"
#include "support/Diagnostics.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

// The column order is the contract with readRun, which reads by index, so change both together.
// The subquery takes the two carry-on reason codes as ?2 and ?3, leaving ?1 to the query that
// embeds this text.
constexpr const char* kRunColumns =
    "ol.id, ol.kind, CAST(ol.started_at AS VARCHAR), CAST(ol.finished_at AS VARCHAR), ol.outcome, ol.total_count, "
    "ol.succeeded_count, ol.skipped_count, ol.failed_count, ol.summary, (SELECT COUNT(*) FROM operation_log_entry ole "
    "WHERE ole.run_id = ol.id AND ole.reason_code NOT IN (?2, ?3))";
// A tracked file import keeps its durable added count as its succeeded count.
constexpr const char* kSucceededRule =
    "CASE WHEN kind = 'file_import' AND work_attempt IS NOT NULL THEN COALESCE(file_import_added_count, succeeded_count) "
    "ELSE ?3 END";

// Matching is exact and case-sensitive after trimming: " error " is stored as "error", but "Error"
// falls back to "info".
std::string normalisedSeverity(const std::string& severity)
{
    const std::string trimmed = trimUnicodeWhiteSpace(severity);
    return trimmed == "error" || trimmed == "warning" ? trimmed : "info";
}

// Only blank codes are replaced. The reserved carry-on codes pass through unchanged, so an entry
// given one of them is stored but left out of listings and of entryCount.
std::string normalisedReasonCode(const std::string& code)
{
    const std::string trimmed = trimUnicodeWhiteSpace(code);
    return trimmed.empty() ? "unspecified" : trimmed;
}

// The result is never empty, so a run that finishOperationLogImpl updates always gets an outcome
// and stops being open. An unknown word such as "done" is recorded as "failed".
std::string normalisedOutcome(std::string_view outcome)
{
    const std::string trimmed = trimUnicodeWhiteSpace(outcome);
    return trimmed == "completed" || trimmed == "cancelled" ? trimmed : "failed";
}

// Indices 0 to 10 follow kRunColumns. Errors are checked once, after the last column, so a run
// with an unreadable column is turned into a failure and not returned half filled.
Expected<OperationLogRun> readRun(const Row& row)
{
    RowReader read(row);
    OperationLogRun run;
    run.id = read.get<int64_t>(0);
    run.kind = read.get<std::string>(1);
    run.startedAt = read.get<std::string>(2);
    run.finishedAt = read.get<std::optional<std::string>>(3);
    run.outcome = read.get<std::optional<std::string>>(4);
    run.totalCount = nonNegativeCount(read.get<int64_t>(5));
    run.succeededCount = nonNegativeCount(read.get<int64_t>(6));
    run.skippedCount = nonNegativeCount(read.get<int64_t>(7));
    run.failedCount = nonNegativeCount(read.get<int64_t>(8));
    run.summary = read.get<std::optional<std::string>>(9);
    run.entryCount = nonNegativeCount(read.get<int64_t>(10));
    if (!read.ok())
        return fail(read.error());
    return run;
}

// Indices 0 to 9 follow the SELECT in operationLogEntriesImpl; a column added there in the middle
// shifts the ones after it here.
Expected<OperationLogEntryRecord> readEntry(const Row& row)
{
    RowReader read(row);
    OperationLogEntryRecord entry;
    entry.id = read.get<int64_t>(0);
    entry.runId = read.get<int64_t>(1);
    entry.severity = read.get<std::string>(2);
    entry.filePath = read.get<std::optional<std::string>>(3);
    entry.reasonCode = read.get<std::string>(4);
    entry.message = read.get<std::string>(5);
    entry.createdAt = read.get<std::string>(6);
    entry.fileByteSize = read.get<std::optional<int64_t>>(7);
    entry.fileCreatedAt = read.get<std::optional<std::string>>(8);
    entry.fileModifiedAt = read.get<std::optional<std::string>>(9);
    if (!read.ok())
        return fail(read.error());
    return entry;
}

// Serves as the read-back inside a write transaction: the row's content is ignored, and its
// absence becomes a failure that makes writeTransaction roll back.
Status requireRow(Connection& connection, const std::string& sql, const std::vector<SqlParam>& params)
{
    Expected<Rows> rows = connection.query(sql, params);
    if (!rows.ok())
        return fail(rows.error());
    if (!rows->next())
        return fail("Query returned no rows");
    return {};
}

// Drops the number of changed rows, so a statement that matches nothing still succeeds. A caller
// that needs a row to have changed must follow it with requireRow.
Status runStatement(Connection& connection, const std::string& sql, const std::vector<SqlParam>& params = {})
{
    Expected<uint64_t> changed = connection.run(sql, params);
    if (!changed.ok())
        return fail(changed.error());
    return {};
}


// The inline-lock form of the three reads and the full clear.
template <class T, class Work>
T inlineLocked(std::string_view name, T empty, Work work)
{
    // The guard is a local that outlives the call to `work`, so the lock covers the whole store
    // call, including the reading of its rows.
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen()) {
        writeDiagnostic(std::string(name) + ": catalogue not initialized");
        return empty;
    }
    return work(guard.connection());
}

}  // namespace

// A plain cast of a value above the signed range would give a negative count. For example
// 9223372036854775808 becomes 9223372036854775807, while 12 stays 12.
int64_t clampToSigned(uint64_t value)
{
    constexpr uint64_t largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(value > largest ? largest : value);
}

// `writes` must not begin, commit or roll back by itself, since that would end the transaction
// this function is managing.
bool writeTransaction(Connection& connection, std::string_view label, const std::function<Status()>& writes)
{
    const std::string name(label);
    // Nothing has been started if BEGIN fails, so this is the one failure path without a rollback.
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        writeDiagnostic(name + ": begin failed: " + begun.error());
        return false;
    }
    if (Status written = writes(); !written.ok()) {
        writeDiagnostic(name + ": write or read-back failed: " + written.error());
        (void)connection.execute("ROLLBACK;");
        return false;
    }
    // A failed commit is rolled back too, so that the connection is not left inside a transaction
    // for the next caller. The rollback's own result is ignored because the first error is the one
    // worth reporting.
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        writeDiagnostic(name + ": commit failed: " + committed.error());
        (void)connection.execute("ROLLBACK;");
        return false;
    }
    return true;
}

std::optional<int64_t> beginOperationLogImpl(Connection& connection, std::string_view kind)
{
    // The trimmed text is both checked and stored, so surrounding white space neither rejects a
    // kind nor reaches the table.
    const std::string trimmed = trimUnicodeWhiteSpace(kind);
    if (!isKindToken(trimmed)) {
        writeDiagnostic("begin_operation_log: invalid kind token: " + trimmed);
        return std::nullopt;
    }
    // The insert names no outcome, which leaves the new run open. RETURNING gives the id from the
    // same statement, so no second query and no explicit transaction are needed.
    Expected<int64_t> id = connection.queryValue<int64_t>(
        "INSERT INTO operation_log (kind, total_count, succeeded_count, skipped_count, failed_count) VALUES (?1, 0, 0, 0, 0) "
        "RETURNING id",
        {trimmed});
    if (!id.ok()) {
        writeDiagnostic("begin_operation_log: insert failed: " + id.error());
        return std::nullopt;
    }
    return *id;
}

// All entries are stored or none: if the third of five fails, the first two are rolled back and
// the answer is 0. An empty list also answers 0, so 0 alone does not tell a failure from having
// nothing to do.
uint64_t appendOperationLogEntriesImpl(Connection& connection, int64_t runId, const std::vector<OperationLogEntryInput>& entries)
{
    const std::string label = "append_operation_log_entries";
    if (entries.empty())
        return 0;
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        writeDiagnostic(label + ": begin failed: " + begun.error());
        return 0;
    }
    // Returns the failure value itself, so each failing step can report, roll back and leave in
    // one return statement.
    auto abandon = [&](const std::string& step, const std::string& error) -> uint64_t {
        writeDiagnostic(label + ": " + step + " failed: " + error);
        (void)connection.execute("ROLLBACK;");
        return 0;
    };
    // Prepared once and bound again for each entry, so the SQL is not prepared anew for every row
    // of a long list.
    Expected<Statement> insert = connection.prepare(
        "INSERT INTO operation_log_entry (run_id, severity, file_path, reason_code, message, file_byte_size, "
        "file_created_at, file_modified_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!insert.ok())
        return abandon("prepare", insert.error());
    for (const OperationLogEntryInput& entry : entries) {
        // The order must match ?1 to ?8. Severity and reason code are normalised here, on the way
        // in, so readers can rely on the stored forms.
        Status bound = insert->bindAll({runId, normalisedSeverity(entry.severity), entry.filePath,
            normalisedReasonCode(entry.reasonCode), entry.message, entry.fileByteSize, entry.fileCreatedAt, entry.fileModifiedAt});
        if (!bound.ok())
            return abandon("insert", bound.error());
        if (Expected<uint64_t> inserted = insert->execute(); !inserted.ok())
            return abandon("insert", inserted.error());
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok())
        return abandon("commit", committed.error());
    return entries.size();
}

bool updateOpenOperationLogCountsImpl(Connection& connection, int64_t runId, OperationLogCounts counts)
{
    // One list serves both the update and its read-back, so the two cannot compare different
    // numbers; both statements must therefore keep the same numbering, with ?3 as the succeeded
    // count used by kSucceededRule.
    const std::vector<SqlParam> params{runId, clampToSigned(counts.total), clampToSigned(counts.succeeded),
        clampToSigned(counts.skipped), clampToSigned(counts.failed)};
    return writeTransaction(connection, "update_open_operation_log_counts", [&]() -> Status {
        // For a file import with a work attempt the passed succeeded count is ignored: with an
        // added count of 7 and a passed 9, 7 is stored. If the added count is NULL, the stored
        // succeeded count stays as it was.
        if (Status updated = runStatement(connection,
                std::string("UPDATE operation_log SET total_count = ?2, succeeded_count = ") + kSucceededRule +
                    ", skipped_count = ?4, failed_count = ?5 WHERE id = ?1 AND outcome IS NULL",
                params);
            !updated.ok())
            return updated;
        // An update that matches no row is not an error, so this query is what turns a missing or
        // already finished run into false. It applies the same succeeded rule, because comparing
        // with the passed number would wrongly fail for a tracked file import.
        return requireRow(connection,
            std::string("SELECT 1 FROM operation_log WHERE id = ?1 AND outcome IS NULL AND total_count = ?2 AND "
                        "succeeded_count = ") + kSucceededRule + " AND skipped_count = ?4 AND failed_count = ?5",
            params);
    });
}

// The row is matched by id alone, so finishing a run that already has an outcome replaces its
// outcome, time, counts and summary. An absent summary is stored as NULL.
bool finishOperationLogImpl(Connection& connection, int64_t runId, std::string_view outcome, OperationLogCounts counts,
                            const std::optional<std::string>& summary)
{
    // The succeeded rule is written out here because the outcome takes ?2 and moves the succeeded
    // count to ?4, whereas kSucceededRule refers to ?3. A change to the rule has to be made in
    // both places.
    Expected<uint64_t> changed = connection.run(
        "UPDATE operation_log SET finished_at = CURRENT_TIMESTAMP, outcome = ?2, total_count = ?3, succeeded_count = CASE "
        "WHEN kind = 'file_import' AND work_attempt IS NOT NULL THEN COALESCE(file_import_added_count, succeeded_count) "
        "ELSE ?4 END, skipped_count = ?5, failed_count = ?6, summary = ?7 WHERE id = ?1",
        {runId, normalisedOutcome(outcome), clampToSigned(counts.total), clampToSigned(counts.succeeded),
            clampToSigned(counts.skipped), clampToSigned(counts.failed), summary});
    if (!changed.ok()) {
        writeDiagnostic("finish_operation_log: update failed: " + changed.error());
        return false;
    }
    // An unknown id changes no row and answers false without a diagnostic line.
    return *changed > 0;
}

// Answers how many runs were closed: 0 means that none were open, and -1 that the transaction
// failed.
int64_t closeOpenOperationLogsImpl(Connection& connection, const std::string& summary)
{
    int64_t open = 0;
    const bool closed = writeTransaction(connection, "close_open_operation_logs", [&]() -> Status {
        // Counted before the update, inside the same transaction, because afterwards no row would
        // match.
        Expected<int64_t> count = connection.queryValue<int64_t>("SELECT COUNT(*) FROM operation_log WHERE outcome IS NULL");
        if (!count.ok())
            return fail(count.error());
        open = *count;
        if (Status updated = runStatement(connection,
                "UPDATE operation_log SET finished_at = CURRENT_TIMESTAMP, outcome = 'cancelled', summary = ?1 WHERE "
                "outcome IS NULL",
                {summary});
            !updated.ok())
            return updated;
        // Yields its single row only if no open run remains, which confirms the update as a whole.
        return requireRow(connection, "SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM operation_log WHERE outcome IS NULL)", {});
    });
    // `open` may already hold a count when a later step fails and is rolled back, so it is only
    // trusted if the transaction committed.
    return closed ? open : -1;
}

// Open runs keep their entries, including carry-on documents. With run 1 finished and run 2 open,
// the rows of run 1 go and those of run 2 stay; with no open run, NOT IN holds for every row and
// the child tables are emptied.
bool clearFinishedOperationLogImpl(Connection& connection)
{
    return writeTransaction(connection, "clear_finished_operation_log", [&]() -> Status {
        // Dependent rows go before their runs. Rows whose run no longer exists are removed as
        // well, since their run_id is not among the open ones.
        for (const char* sql : {
                 "DELETE FROM file_import_settled_input WHERE run_id NOT IN (SELECT id FROM operation_log WHERE outcome IS NULL)",
                 "DELETE FROM operation_log_entry WHERE run_id NOT IN (SELECT id FROM operation_log WHERE outcome IS NULL)",
                 "DELETE FROM operation_log WHERE outcome IS NOT NULL",
             })
            if (Status deleted = runStatement(connection, sql); !deleted.ok())
                return deleted;
        return {};
    });
}

// Unlike clearFinishedOperationLogImpl this also removes open runs and their carry-on documents,
// so no job can be carried on from them afterwards.
bool clearOperationLogImpl(Connection& connection)
{
    const std::string label = "clear_operation_log";
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        writeDiagnostic(label + ": begin failed: " + begun.error());
        return false;
    }
    // Rows that refer to a run are deleted before the runs. Each statement is paired with its own
    // failure text, so the diagnostic names the table that could not be cleared.
    const std::pair<const char*, const char*> steps[] = {
        {"DELETE FROM file_import_settled_input", "settled input delete failed: "},
        {"DELETE FROM operation_log_entry", "entry delete failed: "},
        {"DELETE FROM operation_log", "run delete failed: "},
    };
    for (const auto& [sql, failure] : steps) {
        if (Status deleted = connection.execute(sql); !deleted.ok()) {
            writeDiagnostic(label + ": " + failure + deleted.error());
            (void)connection.execute("ROLLBACK;");
            return false;
        }
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        writeDiagnostic(label + ": commit failed: " + committed.error());
        (void)connection.execute("ROLLBACK;");
        return false;
    }
    return true;
}

// Newest runs come first, by descending id. A limit of 0 is raised to 1, so it does not mean "no
// rows" or "no limit".
std::vector<OperationLogRun> listOperationLogsImpl(Connection& connection, uint32_t limit)
{
    Expected<Statement> statement =
        connection.prepare(std::string("SELECT ") + kRunColumns + " FROM operation_log ol ORDER BY ol.id DESC LIMIT ?1");
    if (!statement.ok()) {
        writeDiagnostic("list_operation_logs: prepare failed: " + statement.error());
        return {};
    }
    // The reserved codes must follow the limit, as ?2 and ?3, to match the subquery in
    // kRunColumns.
    if (Status bound = statement->bindAll({int64_t{std::max<uint32_t>(limit, 1)}, std::string(kCarryOnChoiceCode),
            std::string(kCarryOnControlCode)});
        !bound.ok()) {
        writeDiagnostic("list_operation_logs: query failed: " + bound.error());
        return {};
    }
    Expected<Rows> rows = statement->query();
    if (!rows.ok()) {
        writeDiagnostic("list_operation_logs: query failed: " + rows.error());
        return {};
    }
    return collectReadableRows<OperationLogRun>(*rows, "list_operation_logs", readRun).values;
}

// Entries come in ascending id order, and the offset counts only rows left after the severity and
// reserved-code filters: limit 50 with offset 50 gives the 51st to 100th matching entries.
std::vector<OperationLogEntryRecord> operationLogEntriesImpl(Connection& connection, int64_t runId,
                                                             const std::optional<std::string>& severity, uint32_t limit,
                                                             uint32_t offset)
{
    // A missing or blank severity leaves the filter NULL, which switches the condition off in the
    // SQL. Other text is trimmed but not normalised, so "warn" matches no entry stored by the
    // append function and does not fall back to "info".
    std::optional<std::string> filter;
    if (severity) {
        std::string trimmed = trimUnicodeWhiteSpace(*severity);
        if (!trimmed.empty())
            filter = std::move(trimmed);
    }
    Expected<Statement> statement = connection.prepare(
        "SELECT id, run_id, severity, file_path, reason_code, message, CAST(created_at AS VARCHAR), file_byte_size, "
        "file_created_at, file_modified_at FROM operation_log_entry WHERE run_id = ?1 AND (?2 IS NULL OR severity = ?2) "
        "AND reason_code NOT IN (?5, ?6) ORDER BY id LIMIT ?3 OFFSET ?4");
    if (!statement.ok()) {
        writeDiagnostic("operation_log_entries: prepare failed: " + statement.error());
        return {};
    }
    Status bound = statement->bindAll({runId, filter, int64_t{std::max<uint32_t>(limit, 1)}, int64_t{offset},
        std::string(kCarryOnChoiceCode), std::string(kCarryOnControlCode)});
    // A binding failure is folded into the query result, so both kinds of failure share the
    // diagnostic below.
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok()) {
        writeDiagnostic("operation_log_entries: query failed: " + rows.error());
        return {};
    }
    return collectReadableRows<OperationLogEntryRecord>(*rows, "operation_log_entries", readEntry).values;
}

// The empty optional is also what the store function answers on failure, so callers have one
// failure value to test.
std::optional<int64_t> beginOperationLog(const std::string& kind)
{
    return guardNamedOperation("begin_operation_log", std::optional<int64_t>{},
        [&](Connection& connection) { return beginOperationLogImpl(connection, kind); });
}

uint64_t appendOperationLogEntries(int64_t runId, const std::vector<OperationLogEntryInput>& entries)
{
    return guardNamedOperation("append_operation_log_entries", uint64_t{0},
        [&](Connection& connection) { return appendOperationLogEntriesImpl(connection, runId, entries); });
}

bool updateOpenOperationLogCounts(int64_t runId, OperationLogCounts counts)
{
    return guardNamedOperation("update_open_operation_log_counts", false,
        [&](Connection& connection) { return updateOpenOperationLogCountsImpl(connection, runId, counts); });
}

bool finishOperationLog(int64_t runId, const std::string& outcome, OperationLogCounts counts,
                        const std::optional<std::string>& summary)
{
    return guardNamedOperation("finish_operation_log", false,
        [&](Connection& connection) { return finishOperationLogImpl(connection, runId, outcome, counts, summary); });
}

// Passes -1 and not 0, because 0 is a valid answer when nothing was open.
int64_t closeOpenOperationLogs(const std::string& summary)
{
    return guardNamedOperation("close_open_operation_logs", int64_t{-1},
        [&](Connection& connection) { return closeOpenOperationLogsImpl(connection, summary); });
}

bool clearFinishedOperationLog()
{
    return guardNamedOperation("clear_finished_operation_log", false, clearFinishedOperationLogImpl);
}

// With no open catalogue this writes a diagnostic and answers false, the same answer as for a
// failed delete.
bool clearOperationLog()
{
    return inlineLocked("clear_operation_log", false, clearOperationLogImpl);
}

std::vector<OperationLogRun> listOperationLogs(uint32_t limit)
{
    return inlineLocked("list_operation_logs", std::vector<OperationLogRun>{},
        [&](Connection& connection) { return listOperationLogsImpl(connection, limit); });
}

// An empty list can mean no matching entries, a closed catalogue or a failed query; only the
// diagnostic line tells them apart.
std::vector<OperationLogEntryRecord> operationLogEntries(int64_t runId, const std::optional<std::string>& severity,
                                                         uint32_t limit, uint32_t offset)
{
    return inlineLocked("operation_log_entries", std::vector<OperationLogEntryRecord>{},
        [&](Connection& connection) { return operationLogEntriesImpl(connection, runId, severity, limit, offset); });
}

}  // namespace ovelmere::core
