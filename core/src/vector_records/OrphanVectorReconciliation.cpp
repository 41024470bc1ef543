/*
 * Compares the ids held by the vector store with the ids in the catalogue and queues the ones
 * without a catalogue row for deletion. The face and image entry points differ only in the
 * OrphanPass they fill in; runPass does the work for both. It takes the catalogue lock, reads the
 * live ids, works out the orphans and passes them to enqueueOrphans, which inserts and commits
 * them. When that step fails, runPass rolls back and compares the queue size with the one read
 * beforehand, and that decides what the failure may say about the queue.
 */
#include "vector_records/OrphanVectorReconciliation.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "catalogue/CatalogueLock.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "vector_records/PendingVectorDeletes.h"

namespace ovelmere::core {

namespace {

// Bounds the id list of a single statement. With 1200 orphans the chunks hold 500, 500 and 200
// ids, all inside one transaction.
constexpr size_t kChunk = 500;

// The wording and statements of one of the two passes.
struct OrphanPass {
    // Has to select the id as its first column, because runPass reads column 0 of each row.
    std::string_view liveIdsSql{};
    std::string_view liveLabel{};
    std::string_view readNoun{};      // "face-record" / "photo": "the <noun> id read ..."
    // Starts with a space, since it is appended straight after the number.
    std::string_view droppedText{};   // after the dropped count
    std::string_view enqueueNoun{};   // "the orphan enqueue" / "the image orphan enqueue"
    // Size of the whole queue, compared before and after a rollback.
    std::function<Expected<uint64_t>(Connection&)> queueCount{};
    std::function<std::string(const std::vector<int64_t>&)> insertSql{};
    // Counts only the given ids in the queue, unlike queueCount.
    std::function<std::string(const std::vector<int64_t>&)> countSql{};
};

// Leaves `success` absent, which is how callers tell a failure. Pass true for `nothingQueued` only
// when no write has begun or the rollback has been confirmed.
OrphanEnqueueResult failed(std::string message, bool nothingQueued)
{
    return {.failure = {.message = std::move(message), .nothingQueued = nothingQueued}};
}

// Needs a transaction already begun by the caller and commits it itself. On an error it returns
// with the rollback still to be done, which runPass does.
Expected<uint64_t> enqueueOrphans(Connection& connection, const OrphanPass& pass, const std::vector<int64_t>& orphans)
{
    uint64_t enqueued = 0;
    const std::string noun(pass.enqueueNoun);
    for (size_t first = 0; first < orphans.size(); first += kChunk) {
        const std::vector<int64_t> chunk(orphans.begin() + static_cast<ptrdiff_t>(first),
                                         orphans.begin() + static_cast<ptrdiff_t>(std::min(orphans.size(), first + kChunk)));
        if (Status inserted = connection.execute(pass.insertSql(chunk)); !inserted.ok())
            return fail(noun + " failed: " + inserted.error());
        // Counted from the table after the insert, so ids that were queued earlier are included: a
        // chunk of 500 with 20 already queued adds 500, not 480.
        Expected<int64_t> count = connection.queryValue<int64_t>(pass.countSql(chunk));
        if (!count.ok())
            return fail(noun + " could not be verified: " + count.error());
        enqueued += *count < 0 ? 0 : static_cast<uint64_t>(*count);
    }
    // Committing here lets a failed COMMIT take the same rollback path in runPass as a failed
    // insert.
    if (Status committed = connection.execute("COMMIT;"); !committed.ok())
        return fail(noun + " could not commit: " + committed.error());
    return enqueued;
}

OrphanEnqueueResult runPass(const OrphanPass& pass, const std::unordered_set<int64_t>& storeIds, uint64_t limit)
{
    // Held until the function returns, so the live read, both queue counts and the transaction all
    // happen under one lock.
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return failed("the catalogue is not initialized", true);
    Connection& connection = guard.connection();
    Expected<Statement> statement = connection.prepare(pass.liveIdsSql);
    if (!statement.ok())
        return failed("the " + std::string(pass.readNoun) + " id read could not be prepared: " + statement.error(), true);
    Expected<Rows> rows = statement->query();
    if (!rows.ok())
        return failed("the " + std::string(pass.readNoun) + " id read failed: " + rows.error(), true);
    CollectedRows<int64_t> live =
        collectReadableRows<int64_t>(*rows, pass.liveLabel, [](const Row& row) { return row.get<int64_t>(0); });
    // One unreadable row is enough to stop: its id would be missing from the live set, and its
    // vector would then look like an orphan.
    if (live.dropped > 0)
        return failed(std::to_string(live.dropped) + std::string(pass.droppedText), true);

    const std::unordered_set<int64_t> liveSet(live.values.begin(), live.values.end());
    std::vector<int64_t> orphans;
    for (int64_t id : storeIds) {
        if (!liveSet.contains(id))
            orphans.push_back(id);
    }
    // An unordered_set has no defined order; sorting first makes the cut below keep the lowest
    // ids.
    std::sort(orphans.begin(), orphans.end());
    // Taken before the cut, so 7 orphans with a limit of 5 report found = 7 while only 5 go on to
    // the queue.
    const uint64_t found = orphans.size();
    if (orphans.size() > limit)
        orphans.resize(limit);
    // Also reached when the limit is 0, in which case `found` may be above zero with nothing
    // enqueued. No transaction is opened.
    if (orphans.empty())
        return {.success = OrphanEnqueue{.found = found, .enqueued = 0}};

    // The baseline for the check after a rollback, so it must be read before the transaction
    // starts.
    Expected<uint64_t> before = pass.queueCount(connection);
    if (!before.ok())
        return failed(before.error(), true);
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return failed(std::string(pass.enqueueNoun) + " could not begin: " + begun.error(), true);
    Expected<uint64_t> enqueued = enqueueOrphans(connection, pass, orphans);
    if (enqueued.ok())
        return {.success = OrphanEnqueue{.found = found, .enqueued = *enqueued}};

    // The first error leads every message below, whatever the rollback or the recount then adds.
    const std::string text = enqueued.error();
    // Without a completed rollback the state of the queue is unknown, hence nothingQueued = false.
    if (Status undone = connection.execute("ROLLBACK;"); !undone.ok())
        return failed(text + "; its ROLLBACK failed (" + undone.error() + "), so what stayed queued cannot be confirmed",
                      false);
    Expected<uint64_t> recount = pass.queueCount(connection);
    if (!recount.ok())
        return failed(text + "; the pass was rolled back, but the queue could not be re-read to confirm it (" +
                          recount.error() + ")",
                      false);
    // The rollback counts as confirmed only if the size matches: 12 rows before and 12 now reports
    // nothing queued, 12 before and 15 now does not.
    if (*recount != *before)
        return failed(text + "; after the rollback the queue holds " + std::to_string(*recount) + " row(s) where it held " +
                          std::to_string(*before) + " before this pass",
                      false);
    return failed(text + "; the pass was rolled back", true);
}

// Builds the VALUES list: ids 4 and 9 with ", CURRENT_TIMESTAMP" give "(4, CURRENT_TIMESTAMP), (9,
// CURRENT_TIMESTAMP)", and with no suffix "(4), (9)". `after` goes into the SQL unquoted, so it
// must be fixed text. The list must not be empty, which runPass ensures by returning early when
// there are no orphans.
std::string tuples(const std::vector<int64_t>& ids, std::string_view after)
{
    std::vector<std::string> parts;
    for (int64_t id : ids)
        parts.push_back("(" + std::to_string(id) + std::string(after) + ")");
    return joinTexts(parts, ", ");
}

}  // namespace

OrphanEnqueueResult enqueueOrphanFaceVectorsFromCatalogue(const std::unordered_set<int64_t>& storeIds, uint64_t limit)
{
    const OrphanPass pass{
        .liveIdsSql = "SELECT id FROM face_observation",
        .liveLabel = "reconcile_orphan_face_vectors.live_ids",
        .readNoun = "face-record",
        .droppedText = " face record(s) could not be read, so the live set is short and a live vector could be "
                       "mistaken for an orphan",
        .enqueueNoun = "the orphan enqueue",
        .queueCount = [](Connection& connection) { return pendingFaceVectorDeleteCount(connection); },
        .insertSql =
            [](const std::vector<int64_t>& ids) {
                // An id that is already queued is ignored and keeps its earlier enqueued_at.
                return "INSERT OR IGNORE INTO face_vector_pending_delete (face_observation_id, enqueued_at) VALUES " +
                       tuples(ids, ", CURRENT_TIMESTAMP");
            },
        .countSql =
            [](const std::vector<int64_t>& ids) {
                return "SELECT COUNT(*) FROM face_vector_pending_delete WHERE face_observation_id IN (" +
                       idLiteralList(ids) + ")";
            },
    };
    return runPass(pass, storeIds, limit);
}

OrphanEnqueueResult enqueueOrphanImageVectorsFromCatalogue(const std::unordered_set<int64_t>& storeIds, uint64_t limit)
{
    const OrphanPass pass{
        .liveIdsSql = "SELECT id FROM images",
        .liveLabel = "reconcile_orphan_image_vectors.live_ids",
        .readNoun = "photo",
        .droppedText = " photo id(s) could not be read, so the live set is short and a live vector could be mistaken "
                       "for an orphan",
        .enqueueNoun = "the image orphan enqueue",
        .queueCount = [](Connection& connection) { return pendingImageVectorDeleteCount(connection); },
        .insertSql =
            [](const std::vector<int64_t>& ids) {
                return "INSERT OR IGNORE INTO image_vector_pending_delete (image_id) VALUES " + tuples(ids, "") + ";";
            },
        .countSql =
            [](const std::vector<int64_t>& ids) {
                return "SELECT COUNT(*) FROM image_vector_pending_delete WHERE image_id IN (" + idLiteralList(ids) + ")";
            },
    };
    return runPass(pass, storeIds, limit);
}

Expected<uint64_t> canonicalFaceObservationCountFromCatalogue()
{
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return fail("the catalogue is not initialized");
    // A row with NULL in either column is not counted, because the comparison is then not true.
    Expected<int64_t> count =
        guard.connection().queryValue<int64_t>("SELECT COUNT(*) FROM face_observation WHERE image_id = analyzed_image_id");
    if (!count.ok())
        return fail("the canonical face-record count failed: " + count.error());
    return static_cast<uint64_t>(*count < 0 ? 0 : *count);
}

}  // namespace ovelmere::core
