/*
 * Records the batches of a file import run and reads back the photos the run added. A batch is
 * worked through as a stack of pieces, each in its own transaction, and a piece whose insert step
 * fails is halved and tried again until the failing record stands alone. The function that writes
 * a piece leaves commit and rollback to the batch loop, which merges a piece's outcome into the
 * result once it has committed. The settled-input table links the two entry points: the batch
 * writes one row per run and path, and the reader joins the added ones to the images.
 */
#include "ingest/FileImportIntake.h"

#include <algorithm>
#include <limits>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "ingest/MetadataIngest.h"
#include "ingest/RemovalTombstones.h"
#include "ingest/UnreadableFiles.h"
#include "support/Diagnostics.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {

namespace {

// The open intake condition: the run is open, of kind file_import, of this binding and
// attempt, and in its intake stage. ?1 run id, ?2 binding, ?3 attempt.
constexpr std::string_view kOpenIntake =
    "id = ?1 AND kind = 'file_import' AND outcome IS NULL\n"
    "    AND work_binding = ?2 AND work_attempt = upper(?3) AND file_import_stage = 'intake'";

// Paths per INSERT. Each path binds one parameter and the run id is shared, so a full chunk binds
// 501.
constexpr std::size_t kSettleChunk = 500;
// Caps the ids listed in the result and the diagnostic; the skipped count itself goes on past it.
constexpr std::size_t kListedSkippedIds = 20;

// What one piece did. These values hold only if its transaction commits, so the batch loop
// discards them otherwise.
struct PieceOutcome {
    uint64_t inserted = 0;
    std::vector<std::string> insertedPaths{};
    std::vector<int64_t> ids{};
    // The run's total after this piece, not the piece's own share; it stays empty when the stored
    // count is NULL.
    std::optional<uint64_t> savedAddedCount{};
    std::vector<std::string> settledPaths{};
};

// What went wrong inside a piece's transaction; `splittable` marks a failure of the insert,
// its verification or the tombstone step, which halving can isolate.
struct PieceFailure {
    std::string text{};
    bool splittable = false;
};

// Keeps the order of first appearance, so {a, b, a} gives {a, b}. A path repeated within a piece
// is therefore settled and counted once.
std::vector<std::string> distinctPaths(std::span<const ImageMetadata> piece)
{
    std::vector<std::string> paths;
    std::unordered_set<std::string> seen;
    for (const ImageMetadata& record : piece)
        if (seen.insert(record.filePath).second)
            paths.push_back(record.filePath);
    return paths;
}

// Counts just the rows newly written for the run; present is the part of settled that was already
// catalogued.
struct SettleCounts {
    uint64_t settled = 0;
    uint64_t present = 0;
};

// Marks each path as added or present for the run. A path the run settled before keeps its first
// disposition and is not counted again, so sending the same batch twice does not raise the totals
// twice.
Expected<SettleCounts> settlePaths(Connection& connection, int64_t runId, const std::vector<std::string>& paths,
                                   const std::unordered_set<std::string>& added)
{
    SettleCounts counts;
    // With 1200 paths the chunks cover 0 to 499, 500 to 999 and 1000 to 1199.
    for (std::size_t start = 0; start < paths.size(); start += kSettleChunk) {
        const std::size_t end = std::min(paths.size(), start + kSettleChunk);
        std::string rows;
        std::vector<SqlParam> params{runId};
        for (std::size_t i = start; i < end; ++i) {
            if (i > start)
                rows += ", ";
            // The number is taken before the path is appended: params holds just the run id at
            // first, so the first path becomes ?2. The disposition is one of two fixed words and
            // can be a literal, while the path is bound.
            rows += "(?1, ?" + std::to_string(params.size() + 1) + ", '" +
                    (added.count(paths[i]) > 0 ? "added" : "present") + "')";
            params.emplace_back(paths[i]);
        }
        // RETURNING yields the rows really inserted and leaves out those skipped by DO NOTHING,
        // which is why the counts are taken from it and not from paths.size().
        Expected<Rows> returned =
            connection.query("INSERT INTO file_import_settled_input (run_id, file_path, disposition) VALUES " + rows +
                                 "\n            ON CONFLICT (run_id, file_path) DO NOTHING RETURNING disposition",
                             params);
        if (!returned.ok())
            return fail(returned.error());
        while (returned->next()) {
            ++counts.settled;
            Expected<std::string> disposition = returned->row().get<std::string>(0);
            if (disposition.ok() && *disposition == "present")
                ++counts.present;
        }
    }
    return counts;
}

// Writes one piece of an intake inside its own transaction.
Expected<PieceOutcome> writePiece(Connection& connection, const std::string& binding, int64_t runId,
                                  const std::string& attempt, std::span<const ImageMetadata> piece,
                                  bool tombstonesPresent, PieceFailure& failure)
{
    const std::vector<SqlParam> runParams{runId, binding, attempt};
    // Repeated for every piece inside its transaction, so a run that was closed, or passed to
    // another attempt between two pieces, takes no more photos.
    if (Expected<int64_t> open =
            connection.queryValue<int64_t>("SELECT 1 FROM operation_log WHERE " + std::string(kOpenIntake), runParams);
        !open.ok()) {
        failure = {"Could not confirm this open File Import intake attempt: " + open.error()};
        return fail(failure.text);
    }
    PieceOutcome outcome;
    outcome.settledPaths = distinctPaths(piece);
    Expected<std::vector<std::string>> uncatalogued = filterUncataloguedPathsImpl(connection, outcome.settledPaths);
    if (!uncatalogued.ok()) {
        failure = {uncatalogued.error()};
        return fail(failure.text);
    }
    std::unordered_set<std::string> added;
    if (!uncatalogued->empty()) {
        // When several records share a path, the first one is inserted and the later ones are
        // dropped, matching the single settled row that path gets.
        const std::unordered_set<std::string> wanted(uncatalogued->begin(), uncatalogued->end());
        std::unordered_set<std::string> taken;
        std::vector<ImageMetadata> toInsert;
        for (const ImageMetadata& record : piece)
            if (wanted.count(record.filePath) > 0 && taken.insert(record.filePath).second)
                toInsert.push_back(record);
        Expected<ingest::InsertedRows> inserted = ingest::insertStagedImages(connection, toInsert);
        if (!inserted.ok()) {
            failure = {inserted.error(), true};
            return fail(failure.text);
        }
        added.insert(inserted->paths.begin(), inserted->paths.end());
        // Comparing the sizes as well as looking up each path catches both a missing path and one
        // that was not asked for. An incomplete insert is marked splittable, so halving can find
        // the record behind it.
        const bool complete = inserted->unreadablePaths == 0 && inserted->paths.size() == wanted.size() &&
                              std::all_of(wanted.begin(), wanted.end(),
                                          [&](const std::string& path) { return added.count(path) > 0; });
        if (!complete) {
            failure = {"The library could not confirm every newly inserted File Import path.", true};
            return fail(failure.text);
        }
        if (Status reattached = reattachTombstonesForInserted(connection, tombstonesPresent, inserted->paths, 0);
            !reattached.ok()) {
            failure = {reattached.error(), true};
            return fail(failure.text);
        }
        // The count has to be read before the next line moves the paths away; the set used for
        // settling was copied from them earlier.
        outcome.inserted = inserted->paths.size();
        outcome.insertedPaths = std::move(inserted->paths);
        outcome.ids = std::move(inserted->ids);
    }
    // Comes after the insert because the added set decides each path's disposition. Failures from
    // here on leave splittable false, so the piece is not halved for them.
    Expected<SettleCounts> settled = settlePaths(connection, runId, outcome.settledPaths, added);
    if (!settled.ok()) {
        failure = {settled.error()};
        return fail(failure.text);
    }
    // The right-hand sides see the old row, so both totals grow from the same base: a stored added
    // count of 10 plus 3 makes both 13. If it is NULL with 7 succeeded, succeeded becomes 10 and
    // the added count stays NULL. The open-intake condition is repeated, so a run that no longer
    // matches returns no row and the piece fails.
    Expected<Rows> saved = connection.query(
        "UPDATE operation_log SET\n        succeeded_count = COALESCE(file_import_added_count, succeeded_count) + ?4,\n"
        "        file_import_added_count = file_import_added_count + ?4,\n"
        "        file_import_settled_count = COALESCE(file_import_settled_count, 0) + ?5,\n"
        "        file_import_present_count = COALESCE(file_import_present_count, 0) + ?6\n        WHERE " +
            std::string(kOpenIntake) + " RETURNING file_import_added_count",
        {runId, binding, attempt, static_cast<int64_t>(outcome.inserted), static_cast<int64_t>(settled->settled),
         static_cast<int64_t>(settled->present)});
    if (!saved.ok()) {
        failure = {"Could not save the File Import count: " + saved.error()};
        return fail(failure.text);
    }
    if (!saved->next()) {
        failure = {"Could not save the File Import count: Query returned no rows"};
        return fail(failure.text);
    }
    Expected<std::optional<int64_t>> addedCount = saved->row().get<std::optional<int64_t>>(0);
    if (!addedCount.ok()) {
        failure = {"Could not save the File Import count: " + addedCount.error()};
        return fail(failure.text);
    }
    // A negative stored count is reported as 0, since the result type is unsigned.
    if (*addedCount)
        outcome.savedAddedCount = static_cast<uint64_t>(std::max<int64_t>(**addedCount, 0));
    return outcome;
}

}  // namespace

// Pieces succeed or fail on their own, so ok can be false while insertedPaths and imageIds still
// list photos that were stored. outcomeKnown turns false when a BEGIN, COMMIT or ROLLBACK fails;
// the loop then stops, because the state of the transaction is no longer certain.
FileImportBatchResult ingestFileImportBatchImpl(Connection& connection, const std::string& binding, int64_t runId,
                                                const std::string& attempt,
                                                const std::vector<ImageMetadata>& records)
{
    // insertedCount is a 32-bit value and cannot exceed the number of records, so this check keeps
    // the sum below from overflowing. Nothing has been written yet, hence the known outcome.
    if (records.size() > std::numeric_limits<uint32_t>::max())
        return {.ok = false, .outcomeKnown = true, .errorMessage = "Too many photos in one File Import batch."};
    const bool tombstonesPresent = tombstonesMayExist(connection);
    FileImportBatchResult result{.ok = true, .outcomeKnown = true};
    std::vector<std::string> settledPaths;
    // Starts with the whole batch as one piece. An empty batch still makes one empty piece, so the
    // run is checked in that case too.
    std::vector<std::span<const ImageMetadata>> stack{std::span<const ImageMetadata>(records)};
    while (!stack.empty()) {
        const std::span<const ImageMetadata> piece = stack.back();
        stack.pop_back();
        if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
            result.ok = false;
            result.outcomeKnown = false;
            result.savedAddedCount.reset();
            result.errorMessage = "The library could not start the photo transaction: " + begun.error();
            break;
        }
        PieceFailure failure;
        Expected<PieceOutcome> written =
            writePiece(connection, binding, runId, attempt, piece, tombstonesPresent, failure);
        if (written.ok()) {
            if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
                result.ok = false;
                result.outcomeKnown = false;
                result.savedAddedCount.reset();
                result.errorMessage = "The library could not confirm the photo commit: " + committed.error();
                break;
            }
            // Merged after the COMMIT, so paths and ids of a rolled-back piece never reach the
            // caller.
            result.insertedCount = static_cast<uint32_t>(result.insertedCount + written->inserted);
            result.insertedPaths.insert(result.insertedPaths.end(), written->insertedPaths.begin(),
                                        written->insertedPaths.end());
            result.imageIds.insert(result.imageIds.end(), written->ids.begin(), written->ids.end());
            // Replaced rather than summed, because each piece returns the run's running total and
            // the latest commit has the newest one.
            result.savedAddedCount = written->savedAddedCount;
            settledPaths.insert(settledPaths.end(), written->settledPaths.begin(), written->settledPaths.end());
            continue;
        }
        // Has to succeed before a half or the next piece is tried, since each of those opens a
        // transaction of its own.
        if (Status rolledBack = connection.execute("ROLLBACK;"); !rolledBack.ok()) {
            result.ok = false;
            result.outcomeKnown = false;
            result.savedAddedCount.reset();
            result.errorMessage =
                "The library could not confirm the photo rollback after " + failure.text + ": " + rolledBack.error();
            break;
        }
        // The second half is pushed first so that the first half is popped next, which keeps the
        // input order. Five records split into 2 and 3. If record 3 of 4 cannot be inserted,
        // records 1 and 2 commit, the other pair is split, 3 fails alone and 4 still commits.
        if (failure.splittable && piece.size() > 1) {
            const std::size_t half = piece.size() / 2;
            stack.push_back(piece.subspan(half));
            stack.push_back(piece.first(half));
            continue;
        }
        // Notes the failure and carries on with the pieces still on the stack; with several
        // failures the message is that of the last one.
        result.ok = false;
        result.errorMessage = failure.text;
    }
    // Skipped when the outcome is unknown, and otherwise limited to paths from committed pieces.
    if (result.outcomeKnown && !settledPaths.empty())
        forgetWrittenUnreadablePaths(connection, "ingest_file_import_batch", settledPaths);
    return result;
}

// Lists the photos a run added, one page at a time or all at once. It asks for an open run of this
// binding but, unlike the intake, for no attempt or stage. The check and the reads share one
// transaction.
FileImportAddedPhotosResult fileImportAddedPhotosImpl(Connection& connection, const std::string& binding,
                                                      int64_t runId, std::optional<FileImportPage> page)
{
    // For failures after BEGIN; a failed BEGIN returns directly because there is nothing to roll
    // back.
    const auto failed = [&](std::string text) {
        (void)connection.execute("ROLLBACK;");
        return FileImportAddedPhotosResult{.ok = false, .errorMessage = std::move(text)};
    };
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return {.ok = false, .errorMessage = begun.error()};
    if (Expected<int64_t> open = connection.queryValue<int64_t>(
            "SELECT 1 FROM operation_log WHERE id = ? AND kind = 'file_import'\n"
            "                  AND outcome IS NULL AND work_binding = ?",
            {runId, binding});
        !open.ok())
        return failed(open.error());
    // A limit of 0 would return no rows, which the caller could not tell from the end of the list.
    if (page && page->limit == 0)
        return failed("invalid page limit");

    // The cursor starts at the caller's position and is returned unchanged when no further row is
    // found.
    FileImportAddedPhotosResult result{.ok = true, .nextAfterId = page ? page->afterId : 0};
    std::optional<std::string> firstError;
    // Normally runs once. In paged mode it repeats when a page held rows but none of them was
    // readable, so an empty page returned with ok means the end was reached.
    while (true) {
        const int64_t start = result.nextAfterId;
        // The join leaves out settled paths that no longer have an image row. Ordering by id with
        // id > ?2 lets the last id seen serve as the cursor.
        Expected<Rows> rows =
            page ? connection.query("SELECT i.id, s.file_path FROM file_import_settled_input s\n"
                                    "             JOIN images i ON i.file_path = s.file_path\n"
                                    "             WHERE s.run_id = ?1 AND s.disposition = 'added' AND i.id > ?2 "
                                    "ORDER BY i.id LIMIT ?3",
                                    {runId, start, static_cast<int64_t>(page->limit)})
                 : connection.query("SELECT i.id, s.file_path FROM file_import_settled_input s\n"
                                    "             JOIN images i ON i.file_path = s.file_path\n"
                                    "             WHERE s.run_id = ?1 AND s.disposition = 'added' ORDER BY i.id",
                                    {runId});
        if (!rows.ok())
            return failed(rows.error());
        bool sawRow = false;
        bool sawPhoto = false;
        while (rows->next()) {
            sawRow = true;
            const Row row = rows->row();
            Expected<int64_t> id = row.get<int64_t>(0);
            Expected<std::string> path = row.get<std::string>(1);
            // Moves past a row whose path cannot be read as long as its id can, so the next page
            // does not meet it again.
            if (id.ok())
                result.nextAfterId = std::max(result.nextAfterId, *id);
            if (id.ok() && path.ok()) {
                result.photos.push_back({.imageId = *id, .filePath = std::move(path).value()});
                sawPhoto = true;
                continue;
            }
            result.skippedCount = saturatingAdd(result.skippedCount, 1);
            if (id.ok() && result.skippedIds.size() < kListedSkippedIds)
                result.skippedIds.push_back(*id);
            if (!firstError)
                firstError = id.ok() ? path.error() : id.error();
        }
        // With a limit of 2 and unreadable paths at ids 5 and 6, the cursor is at 6 with no photo
        // found, so the loop reads on from there.
        if (!page || !sawRow || sawPhoto)
            break;
        // If no id in the page was readable the cursor has not moved, and the same query would
        // repeat without end.
        if (result.nextAfterId <= start)
            return failed("added photos after id " + std::to_string(start) +
                          " cannot advance past rows that could not be read");
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok())
        return failed(committed.error());
    // Reported after the COMMIT, so a read that ended in failure does not count dropped rows. With
    // 25 skipped rows that have readable ids, the line says 25 and lists the first 20.
    if (result.skippedCount > 0) {
        std::string ids;
        for (int64_t id : result.skippedIds)
            ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        writeDiagnostic("file_import_added_photos: run " + std::to_string(runId) + " set aside " +
                        std::to_string(result.skippedCount) + " row(s) that could not be read (ids [" + ids +
                        "]); first error: " + firstError.value_or("unknown"));
        recordDroppedRows("file_import_added_photos", result.skippedCount);
    }
    return result;
}

}  // namespace ovelmere::core
