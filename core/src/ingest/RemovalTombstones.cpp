/*
 * Gives a photo that comes back to the catalogue the keywords and curation saved when it was
 * removed. A cheap probe tells whether tombstones may exist, a lookup picks the paths whose
 * tombstone matches the new row, and the re-attach copies, verifies and then deletes those
 * tombstones. The photo rows must be inserted before the lookup, and all of it belongs in one
 * transaction of the caller.
 */
#include "ingest/RemovalTombstones.h"

#include <algorithm>

#include "ingest/PhotoIdentity.h"
#include "sql/RowCollect.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {

namespace {

// Bounds the IN list of each statement: 450 paths run as chunks of 200, 200 and 50.
constexpr std::size_t kTombstoneChunk = 200;

// Three paths give "?, ?, ?". The count must not be zero, which would leave an empty IN list; the
// chunk loops stop before that can happen.
std::string placeholders(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += i == 0 ? "?" : ", ?";
    return text;
}

// The range start to start + count must lie within the paths; callers ensure it by taking the
// smaller of the chunk size and what is left.
std::vector<SqlParam> chunkParams(const std::vector<std::string>& paths, std::size_t start, std::size_t count)
{
    return std::vector<SqlParam>(paths.begin() + static_cast<std::ptrdiff_t>(start),
                                 paths.begin() + static_cast<std::ptrdiff_t>(start + count));
}

// Each statement holds the IN list once, so the same parameters bind to all six. The copying and
// both checks come before the deletes, because the tombstones are the source the checks compare
// with.
Status reattachChunk(Connection& connection, const std::vector<SqlParam>& params)
{
    const std::string in = placeholders(params.size());
    // Keywords are tied to the photo's present id, found through its path. One whose path the
    // photo already has is skipped, so it is not added twice.
    Expected<uint64_t> keywords = connection.run(
        "INSERT INTO keyword (image_id, label, path, status, origin, created_at, hidden_at, collection, color, "
        "is_video) SELECT i.id, t.label, t.path, t.status, t.origin, t.created_at, t.hidden_at, t.collection, "
        "t.color, COALESCE(i.is_video, FALSE) FROM removed_image_tombstone_keyword t JOIN images i ON i.file_path = "
        "t.file_path WHERE t.file_path IN (" +
            in + ") AND NOT EXISTS (SELECT 1 FROM keyword k WHERE k.image_id = i.id AND k.path = t.path)",
        params);
    if (!keywords.ok())
        return fail("re-attaching keyword rows failed: " + keywords.error());
    // A saved value wins and a NULL one leaves the row alone. Rotation 0 counts as not saved: a
    // tombstone with 0 leaves a row at 90 unchanged.
    Expected<uint64_t> curation = connection.run(
        "UPDATE images SET rating = COALESCE(t.rating, images.rating), flag = COALESCE(t.flag, images.flag), "
        "color_label = COALESCE(t.color_label, images.color_label), rotation = CASE WHEN COALESCE(t.rotation, 0) "
        "<> 0 THEN t.rotation ELSE images.rotation END FROM removed_image_tombstone t WHERE images.file_path = "
        "t.file_path AND t.file_path IN (" +
            in + ")",
        params);
    if (!curation.ok())
        return fail("re-attaching the curation failed: " + curation.error());
    // Repeats the join and filter of the insert, so any keyword still counted did not arrive. A
    // path without a photo row is not seen here, but the next check catches it.
    Expected<int64_t> missingKeywords = connection.queryValue<int64_t>(
        "SELECT COUNT(*) FROM removed_image_tombstone_keyword t JOIN images i ON i.file_path = t.file_path WHERE "
        "t.file_path IN (" +
            in + ") AND NOT EXISTS (SELECT 1 FROM keyword k WHERE k.image_id = i.id AND k.path = t.path)",
        params);
    if (!missingKeywords.ok())
        return fail("verifying the re-attached keywords failed: " + missingKeywords.error());
    // Mirrors the rules of the UPDATE: NULL values and rotation 0 are not compared. A tombstone
    // with no photo at its path counts as unmatched.
    Expected<int64_t> unmatched = connection.queryValue<int64_t>(
        "SELECT COUNT(*) FROM removed_image_tombstone t WHERE t.file_path IN (" + in +
            ") AND NOT EXISTS (SELECT 1 FROM images i WHERE i.file_path = t.file_path AND (t.rating IS NULL OR "
            "i.rating IS NOT DISTINCT FROM t.rating) AND (t.flag IS NULL OR i.flag IS NOT DISTINCT FROM t.flag) AND "
            "(t.color_label IS NULL OR i.color_label IS NOT DISTINCT FROM t.color_label) AND (COALESCE(t.rotation, "
            "0) = 0 OR i.rotation IS NOT DISTINCT FROM t.rotation))",
        params);
    if (!unmatched.ok())
        return fail("verifying the re-attached curation failed: " + unmatched.error());
    if (*missingKeywords != 0 || *unmatched != 0)
        return fail("the re-attached work did not land on the table (" + std::to_string(*missingKeywords) +
                    " keyword row(s) and " + std::to_string(*unmatched) +
                    " curation row(s) missing); the tombstones are kept");
    if (Expected<uint64_t> consumed =
            connection.run("DELETE FROM removed_image_tombstone_keyword WHERE file_path IN (" + in + ")", params);
        !consumed.ok())
        return fail("consuming the keyword tombstones failed: " + consumed.error());
    if (Expected<uint64_t> consumed =
            connection.run("DELETE FROM removed_image_tombstone WHERE file_path IN (" + in + ")", params);
        !consumed.ok())
        return fail("consuming the tombstones failed: " + consumed.error());
    return {};
}

}  // namespace

// Every doubtful answer is true: a needless lookup only costs time, while a wrong false would
// leave saved edits unattached.
bool tombstonesMayExist(Connection& connection)
{
    // The table is there in a migrated catalogue: ask it first, the system catalogue only when that
    // fails (a catalogue probe costs more than the read it guards, on every ingest call).
    if (Expected<bool> direct = connection.queryValue<bool>("SELECT EXISTS (SELECT 1 FROM removed_image_tombstone)");
        direct.ok())
        return *direct;
    Expected<int64_t> tables = connection.queryValue<int64_t>(
        "SELECT COUNT(*) FROM duckdb_tables() WHERE database_name = current_database() AND table_name = "
        "'removed_image_tombstone'");
    // Only a probe that succeeded and counted zero proves that the table is absent.
    if (tables.ok() && *tables == 0)
        return false;
    if (!tables.ok())
        writeDiagnostic("[removal tombstone] catalogue probe failed (" + tables.error() + "); checking the table");
    // Reached when the table is there or the probe could not tell, so the first read is tried once
    // more.
    Expected<bool> exists = connection.queryValue<bool>("SELECT EXISTS (SELECT 1 FROM removed_image_tombstone)");
    if (!exists.ok()) {
        writeDiagnostic("[removal tombstone] existence probe failed (" + exists.error() + "); checking per path");
        return true;
    }
    return *exists;
}

Expected<std::vector<std::string>> lookupRemovalTombstones(Connection& connection,
                                                           const std::vector<std::string>& paths)
{
    std::vector<std::string> found;
    for (std::size_t start = 0; start < paths.size(); start += kTombstoneChunk) {
        const std::size_t count = std::min(kTombstoneChunk, paths.size() - start);
        // The join means only paths that already have a photo row can match. The alias must stay
        // "t", since samePhotographPredicate writes that name into its SQL.
        const std::string sql =
            "SELECT DISTINCT t.file_path FROM removed_image_tombstone t JOIN images i ON i.file_path = t.file_path "
            "WHERE t.file_path IN (" +
            placeholders(count) + ") AND " + removal::samePhotographPredicate("i");
        Expected<Statement> statement = connection.prepare(sql);
        if (!statement.ok())
            return fail("tombstone lookup prepare failed: " + statement.error());
        if (Status bound = statement->bindAll(chunkParams(paths, start, count)); !bound.ok())
            return fail("tombstone lookup failed: " + bound.error());
        Expected<Rows> rows = statement->query();
        if (!rows.ok())
            return fail("tombstone lookup failed: " + rows.error());
        CollectedRows<std::string> batch = collectReadableRows<std::string>(
            *rows, "removal_tombstone.lookup", [](const Row& row) { return row.get<std::string>(0); });
        // One unreadable row fails the lookup, as leaving it out would look the same as a path
        // without a matching tombstone.
        if (batch.dropped > 0)
            return fail(std::to_string(batch.dropped) + " tombstone row(s) could not be read");
        found.insert(found.end(), batch.values.begin(), batch.values.end());
    }
    return found;
}

// An empty list runs no statement and answers 0. When a later chunk fails, the earlier ones have
// already been applied and their tombstones deleted, so the caller has to roll back.
Expected<uint64_t> reattachRemovalTombstones(Connection& connection, const std::vector<std::string>& paths)
{
    for (std::size_t start = 0; start < paths.size(); start += kTombstoneChunk) {
        const std::size_t count = std::min(kTombstoneChunk, paths.size() - start);
        if (Status chunk = reattachChunk(connection, chunkParams(paths, start, count)); !chunk.ok())
            return fail(chunk.error());
    }
    return static_cast<uint64_t>(paths.size());
}

Status reattachTombstonesForInserted(Connection& connection, bool tombstonesPresent,
                                     const std::vector<std::string>& insertedPaths, uint64_t unreadablePaths)
{
    // Comes first so that unreadable paths fail the insert only when there may be edits to lose.
    if (!tombstonesPresent)
        return {};
    // Must precede the empty check: if none of the inserted paths could be read, the list is empty
    // and the step would pass as having nothing to do.
    if (unreadablePaths > 0)
        return fail("could not read " + std::to_string(unreadablePaths) +
                    " inserted photo path(s) to check for saved edits");
    if (insertedPaths.empty())
        return {};
    Expected<std::vector<std::string>> returning = lookupRemovalTombstones(connection, insertedPaths);
    if (!returning.ok())
        return fail(returning.error());
    if (returning->empty())
        return {};
    if (Expected<uint64_t> reattached = reattachRemovalTombstones(connection, *returning); !reattached.ok())
        return fail(reattached.error());
    return {};
}

}  // namespace ovelmere::core
