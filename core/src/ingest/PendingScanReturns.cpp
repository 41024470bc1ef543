/*
 * Pages through the files a scan has parked as tickets, and later settles those tickets against
 * what was observed of each file. Paging reads by ascending ticket and steps past rows it cannot
 * convert. Settling runs each observation through a chain of checks inside one transaction; an
 * observation that passes them all is inserted as a photo, compared with the removal tombstone at
 * its path, and its ticket is deleted. A disposition is an ordinary answer for one ticket, while
 * an error undoes the whole batch.
 */
#include "ingest/PendingScanReturns.h"

#include <algorithm>
#include <limits>

#include "ingest/IngestStatements.h"
#include "ingest/MetadataIngest.h"
#include "ingest/PhotoIdentity.h"
#include "ingest/RemovalTombstones.h"
#include "ingest/ScanNames.h"
#include "ingest/UnreadableFiles.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {

namespace {

// Limits only how many tickets the log line names; the count logged beside them stays complete.
constexpr std::size_t kSetAsideListed = 20;

// The column order must match the indexes 0 to 8 in pendingScanReturnFromRow. The strict
// "ticket>?" with the ascending order lets the last ticket of one page serve as the cursor of the
// next.
constexpr std::string_view kPageSql =
    "SELECT p.ticket,p.scan_id,p.source_key,p.file_path,p.file_name,p.file_extension,\n"
    "p.file_size,p.created_timestamp,p.modified_timestamp FROM scan_pending_return p\n"
    "WHERE p.binding=? AND p.scan_id=? AND p.ticket>? ORDER BY p.ticket LIMIT ?";

// Also used by readParkedReturn, whose query has to begin with the same nine columns. The reader
// is checked once after all fields, so the value may be used only when that check passes. Only the
// file extension is read as optional.
Expected<PendingScanReturn> pendingScanReturnFromRow(const Row& row)
{
    RowReader read(row);
    PendingScanReturn value{.ticket = read.get<int64_t>(0),
                            .scanId = read.get<std::string>(1),
                            .sourceKey = read.get<std::string>(2),
                            .filePath = read.get<std::string>(3),
                            .fileName = read.get<std::string>(4),
                            .fileExtension = read.get<std::optional<std::string>>(5),
                            .fileSize = read.get<uint64_t>(6),
                            .createdTimestamp = read.get<int64_t>(7),
                            .modifiedTimestamp = read.get<int64_t>(8)};
    if (!read.ok())
        return fail(read.error());
    return value;
}

// Drops whatever the page had gathered, so a failed read never looks like a shorter page.
PendingReturnPage pageFailure(const std::string& detail)
{
    writeDiagnostic("pending_scan_returns_after: " + detail);
    return {.errorMessage = std::string(kScanReturnPageReadFailure), .errorDetail = detail};
}

// A ticket 7 with a known path followed by a row with neither value reads "ticket 7 at /p/a.jpg,
// ticket unknown at an unknown path".
std::string describeSetAside(const std::vector<SetAsideScanReturn>& setAside)
{
    std::string text;
    for (std::size_t i = 0; i < setAside.size() && i < kSetAsideListed; ++i) {
        if (i > 0)
            text += ", ";
        text += "ticket " + (setAside[i].ticket ? std::to_string(*setAside[i].ticket) : std::string("unknown")) +
                " at " + setAside[i].filePath.value_or("an unknown path");
    }
    return text;
}

// The parked row of one ticket with what settling it needs to know.
struct ParkedReturn {
    PendingScanReturn row{};
    // A photo already stands in images at the parked path.
    bool catalogued = false;
    // The tombstone of the very removal this ticket was parked for is still there.
    bool tombstoneHeld = false;
    // The tombstone has a visible capture date, or its date was read and found blank. It decides
    // how a file that does not match is reported.
    bool savedDateKnown = false;
};

// The LEFT JOIN keeps the ticket's row even when its tombstone is gone. Matching removed_at as
// well as the path stops a tombstone from another removal of the same path from counting as this
// one. An empty optional means there is no such ticket, which is not an error.
Expected<std::optional<ParkedReturn>> readParkedReturn(Connection& connection, const std::string& binding,
                                                       int64_t ticket)
{
    Expected<Rows> rows = connection.query(
        "SELECT p.ticket, p.scan_id, p.source_key, p.file_path, p.file_name, p.file_extension, p.file_size, "
        "p.created_timestamp, p.modified_timestamp, EXISTS (SELECT 1 FROM images i WHERE i.file_path=p.file_path), "
        "t.removed_at IS NOT NULL, (" +
            removal::blankDateExpression("t") +
            " OR t.capture_date_was_read IS TRUE) FROM scan_pending_return p LEFT JOIN removed_image_tombstone t ON "
            "t.file_path=p.file_path AND t.removed_at=p.removed_at WHERE p.binding=? AND p.ticket=?",
        {binding, ticket});
    if (!rows.ok())
        return fail(rows.error());
    if (!rows->next())
        return std::optional<ParkedReturn>{};
    Expected<PendingScanReturn> row = pendingScanReturnFromRow(rows->row());
    if (!row.ok())
        return fail(row.error());
    RowReader read(rows->row());
    ParkedReturn parked{.row = std::move(row).value(),
                        .catalogued = read.get<bool>(9),
                        .tombstoneHeld = read.get<bool>(10),
                        .savedDateKnown = read.get<std::optional<bool>>(11).value_or(false)};
    if (!read.ok())
        return fail(read.error());
    return std::optional<ParkedReturn>(std::move(parked));
}

// Closes a ticket by deleting its row. Only a failed statement is reported; the number of rows
// deleted is not looked at.
Status claimTicket(Connection& connection, const std::string& binding, int64_t ticket)
{
    Expected<uint64_t> claimed = connection.run(
        "DELETE FROM scan_pending_return WHERE binding=? AND ticket=? RETURNING ticket", {binding, ticket});
    if (!claimed.ok())
        return fail(claimed.error());
    return {};
}

// Compares the parsed root and identity, not the key text. An observed key that does not parse
// counts as a mismatch, whereas a parked key that does not parse fails the batch in
// finishOneScanReturn.
bool sourceMatches(const std::string& observedKey, const ScanSource& parked)
{
    Expected<ScanSource> observed = checkScanSource(observedKey);
    return observed.ok() && observed->root == parked.root && observed->identity == parked.identity;
}

// The order of the checks matters: first whether the ticket exists and the observation belongs to
// it, then whether there is still something to decide, then whether the file was fully read and
// held still. Only after that is anything inserted.
Expected<ScanReturnOutcome> finishOneScanReturn(Connection& connection, const std::string& binding,
                                                const ObservedScanReturn& observation)
{
    using D = ScanReturnDisposition;
    // The image id is filled in only after an insert, and finishScanReturns relies on that to know
    // which paths were added.
    const auto outcome = [&](D disposition, std::optional<int64_t> imageId = std::nullopt) {
        return ScanReturnOutcome{.ticket = observation.ticket, .disposition = disposition, .imageId = imageId};
    };
    Expected<std::optional<ParkedReturn>> read = readParkedReturn(connection, binding, observation.ticket);
    if (!read.ok())
        return fail(read.error());
    if (!read->has_value())
        return outcome(D::superseded);
    const ParkedReturn& parked = **read;
    Expected<ScanSource> source = checkScanSource(parked.row.sourceKey);
    if (!source.ok())
        return fail(source.error());
    // The ticket is left in place, so an observation of the right file can still settle it.
    if (observation.scanId != parked.row.scanId || !sourceMatches(observation.sourceKey, *source) ||
        observation.filePath != parked.row.filePath)
        return outcome(D::ticketMismatch);
    // Either the path is already catalogued or there is no tombstone left to compare with, so the
    // ticket closes without an insert. When both hold, alreadyPresent is the answer.
    if (parked.catalogued || !parked.tombstoneHeld) {
        if (Status claimed = claimTicket(connection, binding, observation.ticket); !claimed.ok())
            return fail(claimed.error());
        return outcome(parked.catalogued ? D::alreadyPresent : D::superseded);
    }
    // An incomplete observation keeps the ticket open for a later attempt.
    if (!observation.before || !observation.after || !observation.label)
        return outcome(D::readPending);
    const ImageMetadata& label = *observation.label;
    const ScanReturnFileFacts& before = *observation.before;
    const ScanReturnFileFacts& after = *observation.after;
    if (label.filePath != parked.row.filePath || label.isVideo || label.expectedImageId)
        return outcome(D::ticketMismatch);
    // Both a missing and a false flag stop here. samePhotographPredicate never matches a row whose
    // flag is false, so going on could report a returning photo as a different one just because
    // its date was not read.
    if (label.captureDateWasRead != std::optional<bool>(true) || before.objectId.empty() || after.objectId.empty())
        return outcome(D::readPending);
    // Facts that differ before and after the read mean the metadata may describe other content
    // than the file now holds. The size limit keeps the signed casts below from overflowing.
    if (before != after || after.sourceIdentity != source->identity ||
        after.fileSize > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return outcome(D::sourceChanged);

    // The file held still during the read but is no longer the one that was parked. The ticket
    // takes the new facts and nothing is inserted, so the file has to be observed again.
    if (after.fileSize != parked.row.fileSize || after.createdTimestamp != parked.row.createdTimestamp ||
        after.modifiedTimestamp != parked.row.modifiedTimestamp) {
        Expected<int64_t> renewed = connection.queryValue<int64_t>(
            kRenewScanReturnTicketSql, {static_cast<int64_t>(after.fileSize), after.createdTimestamp,
                                        after.modifiedTimestamp, binding, observation.ticket});
        if (!renewed.ok())
            return fail(renewed.error());
        return outcome(D::restaged);
    }

    ImageMetadata photo = label;
    // The facts taken after the read replace whatever the metadata carried, so the row stores the
    // values just compared with the ticket.
    photo.fileSize = after.fileSize;
    photo.createdTimestamp = after.createdTimestamp;
    photo.modifiedTimestamp = after.modifiedTimestamp;
    // reattachChunk keeps the row's own value where the tombstone has none: a scanned rating of 4
    // left here would survive a tombstone whose rating is NULL.
    photo.rating.reset();  // curation comes from the tombstone, never from the scan
    photo.flag.reset();
    photo.colorLabel.reset();
    photo.rotation.reset();
    Expected<Statement> insert = connection.prepare(ingest::valuesInsertReturningStatement(1));
    if (!insert.ok())
        return fail(insert.error());
    if (Status bound = insert->bindAll(ingest::metadataValues(photo)); !bound.ok())
        return fail(bound.error());
    Expected<ingest::InsertedRows> inserted = ingest::collectInsertedRows(*insert);
    if (!inserted.ok())
        return fail(inserted.error());
    // The outcome reports this id, so anything but exactly one row is an error.
    if (inserted->ids.size() != 1)
        return fail("Could not verify a fresh image ID for the ticket");
    // The tombstone lookup below finds the new row by its path, so the stored path must be exactly
    // the observed one.
    if (inserted->unreadablePaths != 0 || inserted->paths != std::vector<std::string>{label.filePath})
        return fail("Could not verify the fresh image path for the ticket");

    // Has to follow the insert, because the lookup joins images on the path and finds nothing
    // until the new row exists.
    Expected<std::vector<std::string>> same = lookupRemovalTombstones(connection, {label.filePath});
    if (!same.ok())
        return fail(same.error());
    // Without a match the photo stays in the catalogue and the tombstone is not consumed. The
    // answer then tells a real difference from a comparison that lacked the removed photo's date.
    D disposition = parked.savedDateKnown ? D::differentPhoto : D::savedDateUnknown;
    if (!same->empty()) {
        if (Expected<uint64_t> reattached = reattachRemovalTombstones(connection, *same); !reattached.ok())
            return fail(reattached.error());
        disposition = D::restored;
    }
    if (Status claimed = claimTicket(connection, binding, observation.ticket); !claimed.ok())
        return fail(claimed.error());
    return outcome(disposition, inserted->ids.front());
}

}  // namespace

PendingReturnPage pendingScanReturnsAfterImpl(Connection& connection, const std::string& binding,
                                              const std::string& scanId, int64_t afterTicket, uint32_t limit)
{
    if (scanId.empty() || afterTicket < 0 || limit == 0)
        return {.errorMessage = std::string(kInvalidScanReturnPage)};
    Expected<Statement> statement = connection.prepare(kPageSql);
    if (!statement.ok())
        return pageFailure("prepare: " + statement.error());
    // A larger request is cut down: a limit of 5000 reads 1024 rows per statement.
    const int64_t pageSize = std::min(limit, kMaxReturnPage);
    int64_t cursor = afterTicket;
    PendingReturnPage page{.nextAfterTicket = afterTicket};
    std::optional<std::string> firstError;
    while (true) {
        Status bound = statement->bindAll({binding, scanId, cursor, pageSize});
        Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
        if (!rows.ok())
            return pageFailure("query: " + rows.error());
        // Together these tell three cases apart: no rows ends the walk, one readable row completes
        // the page, and only unreadable rows make the loop read on.
        bool sawRow = false;
        bool converted = false;
        while (rows->next()) {
            sawRow = true;
            const Row row = rows->row();
            Expected<PendingScanReturn> value = pendingScanReturnFromRow(row);
            if (value.ok()) {
                page.nextAfterTicket = std::max(page.nextAfterTicket, value->ticket);
                page.tickets.push_back(std::move(value).value());
                converted = true;
                continue;
            }
            page.skippedCount = saturatingAdd(page.skippedCount, 1);
            if (!firstError)
                firstError = value.error();
            SetAsideScanReturn setAside;
            // The ticket number is read again on its own, since it may be intact when another
            // column is not, and the cursor needs it to get past this row.
            if (Expected<int64_t> ticket = row.get<int64_t>(0); ticket.ok()) {
                setAside.ticket = *ticket;
                page.nextAfterTicket = std::max(page.nextAfterTicket, *ticket);
            }
            if (Expected<std::string> path = row.get<std::string>(3); path.ok())
                setAside.filePath = std::move(path).value();
            page.skippedTickets.push_back(std::move(setAside));
        }
        // With afterTicket 10, a page size of 2, tickets 11 and 12 unreadable and 13 readable, the
        // first pass moves the cursor to 12 and the second returns 13.
        if (!sawRow || converted)
            break;
        // If no ticket number could be read either, the next query would fetch the same rows again
        // and the loop would not end.
        if (page.nextAfterTicket <= cursor)
            return pageFailure("the page after ticket " + std::to_string(cursor) +
                               " cannot advance past tickets that could not be read");
        cursor = page.nextAfterTicket;
    }
    if (page.skippedCount > 0) {
        writeDiagnostic("pending_scan_returns_after: set aside " + std::to_string(page.skippedCount) +
                        " ticket(s) that could not be read (" + describeSetAside(page.skippedTickets) +
                        "); first error: " + firstError.value_or("unknown"));
        recordDroppedRows("pending_scan_returns_after", page.skippedCount);
    }
    return page;
}

// Opens its own transaction, so the connection must not already be in one. Outcomes come back in
// the order of the observations, one for each.
Expected<std::vector<ScanReturnOutcome>> finishScanReturns(Connection& connection, const std::string& binding,
                                                           const std::string& scanId,
                                                           const std::vector<ObservedScanReturn>& observations)
{
    if (Status begun = connection.execute("BEGIN TRANSACTION"); !begun.ok())
        return fail(begun.error());
    // Also undoes the observations settled earlier in the loop, whose outcomes are then not
    // returned.
    const auto failed = [&](std::string text) -> Expected<std::vector<ScanReturnOutcome>> {
        (void)connection.execute("ROLLBACK");
        return fail(std::move(text));
    };
    std::vector<ScanReturnOutcome> outcomes;
    std::vector<std::string> addedPaths;
    // If a ticket closed by an earlier observation appears again, its row is gone and the repeat
    // is answered as superseded.
    for (const ObservedScanReturn& observation : observations) {
        // An observation from another scan is answered without touching the database, and the
        // others still go on.
        if (observation.scanId != scanId) {
            outcomes.push_back({.ticket = observation.ticket, .disposition = ScanReturnDisposition::ticketMismatch});
            continue;
        }
        Expected<ScanReturnOutcome> settled = finishOneScanReturn(connection, binding, observation);
        if (!settled.ok())
            return failed(settled.error());
        if (settled->imageId)
            addedPaths.push_back(observation.filePath);
        outcomes.push_back(*settled);
    }
    // Paths that now have a photo row must not stay listed as unreadable. The table is looked up
    // first because deleting from a missing one would fail the whole batch.
    if (!addedPaths.empty()) {
        Expected<bool> tablePresent = connection.queryValue<bool>(
            "SELECT EXISTS (SELECT 1 FROM duckdb_tables() WHERE database_name=current_database() AND "
            "schema_name='main' AND table_name='unreadable_file')");
        if (!tablePresent.ok())
            return failed(tablePresent.error());
        if (*tablePresent) {
            if (Expected<uint32_t> forgotten = deleteUnreadablePathRows(connection, addedPaths); !forgotten.ok())
                return failed(forgotten.error());
        }
    }
    if (Status committed = connection.execute("COMMIT"); !committed.ok())
        return failed(committed.error());
    return outcomes;
}

}  // namespace ovelmere::core
