/*
 * Keeps one row for each file that could not be read, with the size and modification time it had
 * when it failed. Lookups load the whole table into a map and compare in memory, so a file counts
 * as the same broken one only while both facts are unchanged. Writes go in chunks inside one
 * transaction and are undone together. Read functions return their errors, while recording and
 * forgetting only log them, so a failure there does not stop the caller's own work.
 */
#include "ingest/UnreadableFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "sql/RowCollect.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {

namespace {

constexpr std::size_t kDeleteChunk = 500;
// A row binds six values, so a full chunk binds 1200 in one statement.
constexpr std::size_t kRecordChunk = 200;
// Sizes are stored as signed 64-bit values, so a larger one cannot be written or matched.
constexpr uint64_t kLargestSigned = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Repeats a whole group, so it serves both an IN list and a multi-row VALUES: 2 and "?" give "?,
// ?". The text goes into the SQL as it is, so only fixed fragments may be passed as each.
std::string placeholders(std::size_t count, std::string_view each)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ", ";
        text += each;
    }
    return text;
}

struct UnreadableRow {
    std::string path{};
    RememberedUnreadable facts{};
};

}  // namespace

Expected<RememberedUnreadableMap> readUnreadableFiles(Connection& connection)
{
    Expected<Rows> rows = connection.query("SELECT file_path, file_size, modified_epoch FROM unreadable_file");
    if (!rows.ok())
        return fail("could not read unreadable_file: " + rows.error());
    // A row whose columns do not convert is returned to the collector as an error, and only the
    // collected values enter the map. A failed query, by contrast, fails the whole call.
    CollectedRows<UnreadableRow> collected =
        collectReadableRows<UnreadableRow>(*rows, "unreadable_file_table", [](const Row& row) -> Expected<UnreadableRow> {
            RowReader read(row);
            UnreadableRow value{.path = read.get<std::string>(0),
                                .facts = {.fileSize = read.get<uint64_t>(1), .modifiedEpoch = read.get<int64_t>(2)}};
            // The reader is asked once after all three columns, before the value is used.
            if (!read.ok())
                return fail(read.error());
            return value;
        });
    RememberedUnreadableMap remembered;
    for (UnreadableRow& row : collected.values)
        remembered[std::move(row.path)] = row.facts;
    return remembered;
}

// Opens no transaction of its own. If the second of three chunks fails, the rows of the first are
// already deleted, so a caller that needs all or nothing must wrap the call and roll back, as
// forgetUnreadableAfterWrite does.
Expected<uint32_t> deleteUnreadablePathRows(Connection& connection, const std::vector<std::string>& paths)
{
    uint64_t deleted = 0;
    for (std::size_t start = 0; start < paths.size(); start += kDeleteChunk) {
        const std::size_t count = std::min(kDeleteChunk, paths.size() - start);
        std::vector<SqlParam> params(paths.begin() + static_cast<std::ptrdiff_t>(start),
                                     paths.begin() + static_cast<std::ptrdiff_t>(start + count));
        Expected<uint64_t> changed = connection.run(
            "DELETE FROM unreadable_file WHERE file_path IN (" + placeholders(count, "?") + ")", params);
        if (!changed.ok())
            return fail(changed.error());
        deleted += *changed;
    }
    // The sum is kept in 64 bits and held at the 32-bit maximum instead of wrapping.
    return static_cast<uint32_t>(std::min<uint64_t>(deleted, std::numeric_limits<uint32_t>::max()));
}

// Begins its own transaction, so it must be called when none is open on the connection. Each
// failure is logged and swallowed: the rows then stay remembered, and the caller is not told.
void forgetUnreadableAfterWrite(Connection& connection, const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        writeDiagnostic("forget_unreadable_after_write: begin failed: " + begun.error());
        return;
    }
    if (Expected<uint32_t> deleted = deleteUnreadablePathRows(connection, paths); !deleted.ok()) {
        writeDiagnostic("forget_unreadable_after_write: delete failed, rolling back: " + deleted.error());
        (void)connection.execute("ROLLBACK;");
        return;
    }
    // A failed commit is followed by a rollback, so the connection is not left inside a
    // transaction that would block the next BEGIN.
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        writeDiagnostic("forget_unreadable_after_write: commit failed: " + committed.error());
        (void)connection.execute("ROLLBACK;");
    }
}

// Lets a caller hold back paths that are remembered but must stay so; forgetWrittenUnreadablePaths
// passes an empty set.
bool unreadablePathToForget(const RememberedUnreadableMap& remembered, const std::set<std::string>& excluded,
                            const std::string& path)
{
    return remembered.count(path) > 0 && excluded.count(path) == 0;
}

void forgetWrittenUnreadablePaths(Connection& connection, std::string_view label,
                                  const std::vector<std::string>& paths)
{
    // Reading first limits the delete to paths that have a row, so a write that touched no
    // remembered file opens no transaction.
    Expected<RememberedUnreadableMap> remembered = readUnreadableFiles(connection);
    if (!remembered.ok()) {
        writeDiagnostic(std::string(label) + ": forget skipped \xE2\x80\x94 " + remembered.error());
        return;
    }
    if (remembered->empty())
        return;
    // The set drops repeated paths while the vector keeps the order in which they came.
    std::set<std::string> chosen;
    std::vector<std::string> forget;
    for (const std::string& path : paths)
        if (unreadablePathToForget(*remembered, {}, path) && chosen.insert(path).second)
            forget.push_back(path);
    forgetUnreadableAfterWrite(connection, forget);
}

int64_t unreadableFileNowSeconds()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives 0 instead of a negative time.
    return seconds < 0 ? 0 : static_cast<int64_t>(seconds);
}

// Returns each matching path once, in the order of first appearance. Probes of x with size 5, then
// y, then x with size 6 are answered in the order x, y, and x is compared with size 6.
Expected<std::vector<std::string>> unreadableFilesMatchingImpl(Connection& connection,
                                                               const std::vector<UnreadableFileProbe>& probes)
{
    // Path -> (size when it fits a signed 64-bit value, modification time); the last probe
    // of a path decides, its first one places it.
    std::map<std::string, std::pair<std::optional<uint64_t>, int64_t>> probed;
    std::vector<std::string> order;
    for (const UnreadableFileProbe& probe : probes) {
        if (probe.filePath.empty())
            continue;
        // An oversized probe is kept without a size rather than skipped. It still replaces an
        // earlier probe of the same path and then matches nothing.
        const std::optional<uint64_t> size =
            probe.fileSize <= kLargestSigned ? std::optional<uint64_t>(probe.fileSize) : std::nullopt;
        auto [entry, inserted] = probed.insert_or_assign(probe.filePath, std::make_pair(size, probe.modifiedEpoch));
        if (inserted)
            order.push_back(entry->first);
    }
    // Only empty paths were given, so the table need not be read.
    if (order.empty())
        return std::vector<std::string>{};
    Expected<RememberedUnreadableMap> remembered = readUnreadableFiles(connection);
    if (!remembered.ok())
        return fail(remembered.error());
    std::vector<std::string> matching;
    for (const std::string& path : order) {
        const auto known = remembered->find(path);
        // Cannot throw, since every path in order was taken from a key of probed.
        const auto& [size, modified] = probed.at(path);
        // The size is tested before it is dereferenced, and the map iterator before its facts are
        // read.
        if (known != remembered->end() && size && known->second.fileSize == *size &&
            known->second.modifiedEpoch == modified)
            matching.push_back(path);
    }
    return matching;
}

Expected<std::vector<std::string>> rememberedUnreadablePathsImpl(Connection& connection)
{
    Expected<RememberedUnreadableMap> remembered = readUnreadableFiles(connection);
    if (!remembered.ok())
        return fail(remembered.error());
    std::vector<std::string> paths;
    paths.reserve(remembered->size());
    for (const auto& entry : *remembered)
        paths.push_back(entry.first);  // std::map orders std::string by bytes
    return paths;
}

// Either every kept record is written or none is, and 0 is also the answer when the database
// refuses. Records with an empty path or an oversized file are skipped without a message.
uint32_t recordUnreadableFilesImpl(Connection& connection, const std::vector<UnreadableFileRecord>& records,
                                   int64_t failedAt)
{
    std::vector<UnreadableFileRecord> kept;
    std::map<std::string, std::size_t> positions;
    for (const UnreadableFileRecord& record : records) {
        if (record.filePath.empty() || record.fileSize > kLargestSigned)
            continue;
        // For a repeated path the last record replaces the earlier one in place. Each path
        // therefore appears once, and no statement carries two rows for the same conflict key.
        const auto [place, inserted] = positions.try_emplace(record.filePath, kept.size());
        if (inserted)
            kept.push_back(record);
        else
            kept[place->second] = record;
    }
    if (kept.empty())
        return 0;
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        writeDiagnostic("record_unreadable_files: begin failed: " + begun.error());
        return 0;
    }
    for (std::size_t start = 0; start < kept.size(); start += kRecordChunk) {
        const std::size_t count = std::min(kRecordChunk, kept.size() - start);
        std::vector<SqlParam> params;
        params.reserve(count * 6);
        // The order of these six values must follow the column list in the INSERT below.
        for (std::size_t i = start; i < start + count; ++i) {
            params.emplace_back(kept[i].filePath);
            params.emplace_back(static_cast<int64_t>(kept[i].fileSize));
            params.emplace_back(kept[i].modifiedEpoch);
            // Bound twice, for the first and the last failure time. On a conflict only the last is
            // updated, so a file failing at 100 and again at 250 keeps 100 as its first failure.
            params.emplace_back(failedAt);
            params.emplace_back(failedAt);
            params.emplace_back(kept[i].reason);
        }
        Expected<uint64_t> written = connection.run(
            "INSERT INTO unreadable_file (file_path, file_size, modified_epoch, first_failed_at, last_failed_at, "
            "reason) VALUES " +
                placeholders(count, "(?, ?, ?, ?, ?, ?)") +
                " ON CONFLICT (file_path) DO UPDATE SET file_size = excluded.file_size, modified_epoch = "
                "excluded.modified_epoch, last_failed_at = excluded.last_failed_at, reason = excluded.reason",
            params);
        // The rollback also undoes the chunks written before this one, which makes the answer 0
        // true.
        if (!written.ok()) {
            writeDiagnostic("record_unreadable_files: upsert failed, rolling back: " + written.error());
            (void)connection.execute("ROLLBACK;");
            return 0;
        }
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        writeDiagnostic("record_unreadable_files: commit failed: " + committed.error());
        (void)connection.execute("ROLLBACK;");
        return 0;
    }
    // Counts the distinct paths kept, whether each row was new or updated.
    return static_cast<uint32_t>(std::min<std::size_t>(kept.size(), std::numeric_limits<uint32_t>::max()));
}

}  // namespace ovelmere::core
