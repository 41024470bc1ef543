/*
 * Stores, for each directory, the time of its last sync and an optional generation text for its
 * first comparison. A row without a generation is a baseline that the plain update may overwrite
 * or prune. A row with one is changed only by compare-exchange, which sets, replaces or clears the
 * generation if it still has the expected value. The plain read logs its failures and returns what
 * it could read, while the checked reads return errors and list unreadable folders. The checked
 * reads and the compare-exchange run as jobs on the catalogue worker.
 */
#include "saved_work/DirectorySyncStates.h"

#include <map>
#include <set>

#include "catalogue/InlineCatalogueLock.h"
#include "catalogue/OperationGuard.h"
#include "catalogue_worker/CatalogueWorker.h"
#include "sql/RowCollect.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

// Each path takes one bound parameter, so this caps the parameters in a statement.
constexpr size_t kPathChunk = 500;
constexpr const char* kRefusal =
    "Submit one change per exact directory with a new generation or a verified zero for its expected generation.";
// Inserts only when the directory has no row, and otherwise changes nothing and raises no error.
// The affected-row count, 1 or 0, tells the caller whether the claim succeeded. The plain update
// passes a null generation, the compare-exchange a real one.
constexpr const char* kClaimNew =
    "INSERT INTO directory_sync_state (directory_path, last_sync_mtime, first_comparison_generation) "
    "SELECT ?1, ?2, ?3 WHERE NOT EXISTS (SELECT 1 FROM directory_sync_state WHERE directory_path = ?1)";

// Paths as a bracketed list of quoted, escaped texts.
std::string quotedPathList(const std::vector<std::string>& paths, size_t limit)
{
    // Escaping quotes, backslashes and line breaks keeps the list on one line with clear path
    // boundaries: a"b is written as "a\"b". Paths past the limit are left out without a mark.
    std::string out = "[";
    for (size_t i = 0; i < paths.size() && i < limit; ++i) {
        if (i > 0)
            out += ", ";
        out += '"';
        for (char c : paths[i]) {
            if (c == '"' || c == '\\')
                out += '\\';
            if (c == '\n')
                out += "\\n";
            else if (c == '\t')
                out += "\\t";
            else if (c == '\r')
                out += "\\r";
            else
                out += c;
        }
        out += '"';
    }
    return out + "]";
}

// Reads the rows of a checked read: a row whose path cannot be read fails the read; one
// whose time or generation cannot be read is set aside.
struct CheckedRead {
    std::vector<CheckedDirectorySyncState> rows{};
    std::vector<std::string> setAside{};
    std::optional<std::string> firstError{};

    Status add(Rows& rows)
    {
        while (rows.next()) {
            const Row row = rows.row();
            // The path is read before the other columns because a row can only be set aside under
            // its path.
            Expected<std::string> path = row.get<std::string>(0);
            if (!path.ok())
                return fail("a folder's row could not be read: " + path.error());
            RowReader read(row);
            CheckedDirectorySyncState state{*path, read.get<int64_t>(1), read.get<std::optional<std::string>>(2)};
            if (!read.ok()) {
                setAside.push_back(*path);
                if (!firstError)
                    firstError = read.error();
                continue;
            }
            // `this->` is needed because the parameter `rows` hides the field of the same name.
            this->rows.push_back(std::move(state));
        }
        return {};
    }

    // The message gives the full count but lists at most 20 paths. With 35 rows set aside it says
    // 35 and shows 20, and the drop counter receives 35.
    void report(const std::string& name) const
    {
        if (setAside.empty())
            return;
        writeDiagnostic(name + ": set aside " + std::to_string(setAside.size()) +
                        " folder row(s) that could not be read (" + quotedPathList(setAside, 20) +
                        "); first error: " + firstError.value_or("unknown"));
        recordDroppedRows(name, setAside.size());
    }

    // Moves both lists out, so it can be called only on an expiring object and must come after
    // report(), which still reads `setAside`.
    DirectorySyncStatesResult result() &&
    {
        return {.rows = std::move(rows), .unreadablePaths = std::move(setAside)};
    }
};

// Accepts absolute paths only: "/a" passes, while "", "a" and a path with an embedded NUL do not.
bool invalidPath(const std::string& path)
{
    return path.empty() || path.front() != '/' || path.find('\0') != std::string::npos;
}

DirectorySyncStatesResult failedRead(std::string text)
{
    return {.errorMessage = std::move(text)};
}

// Every failure ends up in the errorMessage of a Result: a closed library through `notOpen`, a
// fault inside the job through the guard, and a failed worker call through reportedCall. Result
// must therefore be default-constructible and have that field.
template <class Result, class Work>
WorkerCall<Result> guardedWorkerJob(CatalogueWorkers& workers, std::string_view operation, Result notOpen, Work work)
{
    // The job captures its key, its not-open answer and its work by value, so it refers to nothing
    // on the caller's stack.
    auto job = [key = faultCounterKey(operation), notOpen, work]() -> Result {
        return guardCatalogueOperation(
            key, [&] { return notOpen; }, [&](Catalogue& catalogue) { return work(catalogue.connection); },
            [](const std::string& text) {
                Result failed{};
                failed.errorMessage = text;
                return failed;
            });
    };
    return reportedCall(operation, workers.submit<Result>(std::move(job)), [](std::string text) {
        Result failed{};
        failed.errorMessage = std::move(text);
        return failed;
    });
}

}  // namespace

// A failed prepare or query gives the same empty list as an empty table, and only the diagnostic
// tells them apart. Callers that need the difference have the checked read.
std::vector<DirectorySyncState> directorySyncStatesImpl(Connection& connection)
{
    Expected<Statement> statement = connection.prepare("SELECT directory_path, last_sync_mtime FROM directory_sync_state");
    if (!statement.ok()) {
        writeDiagnostic("directory_sync_states: prepare " + statement.error());
        return {};
    }
    Expected<Rows> rows = statement->query();
    if (!rows.ok()) {
        writeDiagnostic("directory_sync_states: query " + rows.error());
        return {};
    }
    auto readState = [](const Row& row) -> Expected<DirectorySyncState> {
        RowReader read(row);
        DirectorySyncState state{read.get<std::string>(0), read.get<int64_t>(1)};
        if (!read.ok())
            return fail(read.error());
        return state;
    };
    return collectReadableRows<DirectorySyncState>(*rows, "directory_sync_states", readState).values;
}

// Works in two transactions: the first writes the baselines and the second prunes stale ones. The
// return value counts what the first one committed, so a failing prune does not lower it. A
// failure in the first returns 0.
uint64_t updateDirectorySyncStatesImpl(Connection& connection, const std::vector<DirectorySyncState>& rows)
{
    const std::string label = "update_directory_sync_states";
    if (rows.empty())
        return 0;
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        writeDiagnostic(label + ": begin failed: " + begun.error());
        return 0;
    }
    uint64_t written = 0;
    for (const DirectorySyncState& row : rows) {
        // The generation condition protects rows whose first comparison is under way, whose time
        // must not be moved here.
        Expected<uint64_t> updated = connection.run(
            "UPDATE directory_sync_state SET last_sync_mtime = ? WHERE directory_path = ? AND first_comparison_generation "
            "IS NULL",
            {row.lastSyncMtime, row.directoryPath});
        if (!updated.ok()) {
            writeDiagnostic(label + ": update failed: " + updated.error());
            (void)connection.execute("ROLLBACK;");
            return 0;
        }
        uint64_t changed = *updated;
        // No change means that the row is missing or that it holds a generation. The guarded
        // insert separates the two, adding the missing row and leaving the other alone. For one
        // existing baseline, one new directory and one with a generation, `written` ends at 2.
        if (changed == 0) {
            Expected<uint64_t> inserted = connection.run(kClaimNew, {row.directoryPath, row.lastSyncMtime, nullptr});
            if (!inserted.ok()) {
                writeDiagnostic(label + ": insert failed: " + inserted.error());
                (void)connection.execute("ROLLBACK;");
                return 0;
            }
            changed = *inserted;
        }
        written += changed;
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        writeDiagnostic(label + ": commit failed: " + committed.error());
        return 0;
    }
    // If no baseline was written, the prune is skipped as well.
    if (written == 0)
        return 0;

    const std::string count = std::to_string(written);
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        writeDiagnostic(label + ": prune skipped — could not begin (" + begun.error() + "); the " + count +
                        " baseline row(s) were already committed");
        return written;
    }
    // Removes baselines of directories that no image names, including any written just above,
    // which stay in the returned count. The IS NOT NULL filter is essential: a single null in the
    // subquery would keep NOT IN from ever being true, and nothing would be deleted.
    Status pruned = connection.execute(
        "DELETE FROM directory_sync_state WHERE first_comparison_generation IS NULL AND directory_path NOT IN "
        "(SELECT DISTINCT directory_path FROM images WHERE directory_path IS NOT NULL)");
    if (!pruned.ok()) {
        Status rolledBack = connection.execute("ROLLBACK;");
        std::string line = label + ": prune failed and was rolled back (non-fatal; the " + count +
                           " baseline row(s) were already committed): " + pruned.error();
        if (!rolledBack.ok())
            line += "; its ROLLBACK also failed: " + rolledBack.error();
        writeDiagnostic(line);
        return written;
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok())
        writeDiagnostic(label + ": prune could not commit (" + committed.error() + "); the " + count +
                        " baseline row(s) were already committed");
    return written;
}

// Gives one disposition per change, in input order. A refused change does not stop the others, but
// a database error rolls back the whole batch and returns a message without dispositions. An empty
// batch opens no transaction.
DirectoryComparisonResult compareExchangeFirstDirectoryComparisonsImpl(
    Connection& connection, const std::vector<DirectoryComparisonChange>& changes)
{
    if (changes.empty())
        return {};
    // Counted before any change runs, so that every change naming a repeated directory is refused,
    // the first one included.
    std::map<std::string, int> occurrences;
    for (const auto& change : changes)
        ++occurrences[change.directoryPath];

    if (Status begun = connection.execute("BEGIN TRANSACTION"); !begun.ok())
        return {.errorMessage = begun.error()};
    auto abandon = [&](const std::string& text) -> DirectoryComparisonResult {
        (void)connection.execute("ROLLBACK");
        return {.errorMessage = text};
    };
    // IS NOT DISTINCT FROM treats two nulls as equal, so an absent expected generation matches a
    // baseline row. With "=" that case would match nothing. The stored sync time is left as it is.
    Expected<Statement> replace = connection.prepare(
        "UPDATE directory_sync_state SET first_comparison_generation = ?3 "
        "WHERE directory_path = ?1 AND first_comparison_generation IS NOT DISTINCT FROM ?2");
    if (!replace.ok())
        return abandon(replace.error());
    Expected<Statement> claimNew = connection.prepare(kClaimNew);
    if (!claimNew.ok())
        return abandon(claimNew.error());
    // Clearing the generation and storing the observed time in one statement turns the row back
    // into a baseline, which the plain update may then change again.
    Expected<Statement> retire = connection.prepare(
        "UPDATE directory_sync_state SET last_sync_mtime = ?3, first_comparison_generation = NULL "
        "WHERE directory_path = ?1 AND first_comparison_generation = ?2");
    if (!retire.ok())
        return abandon(retire.error());

    // The three statements are prepared once and bound anew for each change.
    auto runWith = [](Statement& statement, const std::vector<SqlParam>& params) -> Expected<uint64_t> {
        if (Status bound = statement.bindAll(params); !bound.ok())
            return fail(bound.error());
        return statement.execute();
    };

    DirectoryComparisonResult result;
    bool anyFailed = false;
    for (const auto& change : changes) {
        using D = DirectoryComparisonDisposition;
        // `failed` is the starting value, so a change that fits none of the branches below keeps
        // it and touches no row.
        D disposition = D::failed;
        const bool refused = occurrences[change.directoryPath] > 1 || invalidPath(change.directoryPath) ||
                             (change.expectedGeneration && change.expectedGeneration->empty());
        if (!refused && change.replacementGeneration) {
            const std::string& replacement = *change.replacementGeneration;
            const bool sameAsExpected = change.expectedGeneration && replacement == *change.expectedGeneration;
            // A replacement must be non-empty, differ from the expected generation and come
            // without `verifiedZero`, which belongs to the retiring branch.
            if (!replacement.empty() && !sameAsExpected && !change.verifiedZero) {
                Expected<uint64_t> replaced =
                    runWith(*replace, {change.directoryPath, change.expectedGeneration, replacement});
                if (!replaced.ok())
                    return abandon(replaced.error());
                if (*replaced > 0) {
                    disposition = D::applied;
                } else if (change.expectedGeneration) {
                    // A generation was expected but the row no longer has it, or is gone.
                    // Inserting here would revive a comparison that has moved on.
                    disposition = D::superseded;
                } else {
                    // Nothing was expected and no baseline matched, so the directory is either new
                    // or already claimed. For "g1" on a new directory the insert adds a row and
                    // the change is applied. If the row already holds "g0", the insert adds
                    // nothing and the change is superseded.
                    Expected<uint64_t> inserted =
                        runWith(*claimNew, {change.directoryPath, change.observedMtime, replacement});
                    if (!inserted.ok())
                        return abandon(inserted.error());
                    disposition = *inserted > 0 ? D::applied : D::superseded;
                }
            }
        } else if (!refused && change.expectedGeneration && change.verifiedZero) {
            // Reached only without a replacement, with an expected generation and a verified zero.
            // If the row has a different generation by now, nothing changes and the answer is
            // superseded.
            Expected<uint64_t> retired =
                runWith(*retire, {change.directoryPath, *change.expectedGeneration, change.observedMtime});
            if (!retired.ok())
                return abandon(retired.error());
            disposition = *retired > 0 ? D::applied : D::superseded;
        }
        anyFailed = anyFailed || disposition == D::failed;
        result.dispositions.push_back(disposition);
    }
    if (Status committed = connection.execute("COMMIT"); !committed.ok())
        return abandon(committed.error());
    // This message can accompany changes that were committed, so the dispositions, not the
    // message, show what was applied.
    if (anyFailed)
        result.errorMessage = kRefusal;
    return result;
}

DirectorySyncStatesResult directorySyncStatesCheckedImpl(Connection& connection)
{
    Expected<Rows> rows = connection.query(
        "SELECT directory_path, last_sync_mtime, first_comparison_generation FROM directory_sync_state");
    if (!rows.ok())
        return failedRead(rows.error());
    CheckedRead read;
    if (Status added = read.add(*rows); !added.ok())
        return failedRead(added.error());
    read.report("directory_sync_states_checked");
    return std::move(read).result();
}

DirectorySyncStatesResult directorySyncStatesForPathsImpl(Connection& connection, const std::vector<std::string>& paths)
{
    // Repeats are dropped before chunking. A path that appeared in two chunks would otherwise
    // return its row twice.
    std::vector<std::string> distinct;
    std::set<std::string> seen;
    for (const std::string& path : paths)
        if (seen.insert(path).second)
            distinct.push_back(path);
    if (distinct.empty())
        return {};
    // All chunks are read inside one transaction, so they belong to a single view of the table.
    if (Status begun = connection.execute("BEGIN TRANSACTION"); !begun.ok())
        return failedRead(begun.error());
    auto abandon = [&](const std::string& text) {
        (void)connection.execute("ROLLBACK");
        return failedRead(text);
    };
    CheckedRead read;
    for (size_t start = 0; start < distinct.size(); start += kPathChunk) {
        const size_t end = std::min(distinct.size(), start + kPathChunk);
        std::string marks;
        std::vector<SqlParam> params;
        for (size_t i = start; i < end; ++i) {
            // One placeholder is added per path, giving "?, ?, ?" for three. A path without a row
            // appears neither among the rows nor among the unreadable paths.
            marks += i == start ? "?" : ", ?";
            params.emplace_back(distinct[i]);
        }
        Expected<Rows> rows = connection.query(
            "SELECT directory_path, last_sync_mtime, first_comparison_generation FROM directory_sync_state WHERE "
            "directory_path IN (" + marks + ")",
            params);
        if (!rows.ok())
            return abandon(rows.error());
        if (Status added = read.add(*rows); !added.ok())
            return abandon(added.error());
    }
    if (Status committed = connection.execute("COMMIT"); !committed.ok())
        return abandon(committed.error());
    // Reported only after the commit, so an abandoned read adds nothing to the count of dropped
    // rows.
    read.report("directory_sync_states_for_paths");
    return std::move(read).result();
}

std::vector<DirectorySyncState> directorySyncStates()
{
    return withOpenCatalogue(std::vector<DirectorySyncState>{}, directorySyncStatesImpl);
}

uint64_t updateDirectorySyncStates(std::vector<DirectorySyncState> states)
{
    return withOpenCatalogue(uint64_t{0}, [&](Connection& connection) { return updateDirectorySyncStatesImpl(connection, states); });
}

WorkerCall<DirectorySyncStatesResult> directorySyncStatesChecked(CatalogueWorkers& workers)
{
    return guardedWorkerJob(workers, "directory_sync_states_checked",
                            DirectorySyncStatesResult{.errorMessage = "The library is not open."},
                            directorySyncStatesCheckedImpl);
}

WorkerCall<DirectorySyncStatesResult> directorySyncStatesForPaths(CatalogueWorkers& workers,
                                                                  std::vector<std::string> directoryPaths)
{
    // The paths are moved into the work closure, which then owns them for as long as the job
    // exists.
    return guardedWorkerJob(workers, "directory_sync_states_for_paths",
                            DirectorySyncStatesResult{.errorMessage = "The library is not open."},
                            [paths = std::move(directoryPaths)](Connection& connection) {
                                return directorySyncStatesForPathsImpl(connection, paths);
                            });
}

WorkerCall<DirectoryComparisonResult> compareExchangeFirstDirectoryComparisons(
    CatalogueWorkers& workers, std::vector<DirectoryComparisonChange> changes)
{
    return guardedWorkerJob(workers, "compare_exchange_first_directory_comparisons",
                            DirectoryComparisonResult{.errorMessage = "The library is not open."},
                            [changes = std::move(changes)](Connection& connection) {
                                return compareExchangeFirstDirectoryComparisonsImpl(connection, changes);
                            });
}

}  // namespace ovelmere::core
