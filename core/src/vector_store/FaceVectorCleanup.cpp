/*
 * Drains the catalogue's queue of obsolete face vectors against the vector store, can look for
 * orphaned vectors, and deletes given ids directly. Both retry entry points go through runRetry,
 * which hands the work to a write task holding the store's guard: drainQueue first, orphanScan
 * when the drain left nothing deferred, then at launch the image cleanup. One result object
 * travels through these steps, and each fills its own fields and text. A batch's rows must be
 * deleted before its ids are acknowledged, since an acknowledged id is not tried again. Orphans
 * found are queued rather than deleted, so they wait for a later retry.
 */
#include "vector_store/FaceVectorCleanup.h"

#include <unordered_set>

#include "catalogue/OperationGuard.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"
#include "support/FailureCounters.h"
#include "vector_records/OrphanVectorReconciliation.h"
#include "vector_records/PendingVectorDeletes.h"
#include "vector_store/FaceEmbeddings.h"
#include "vector_store/ImageVectorCleanup.h"
#include "vector_store/VectorDeleteDrain.h"
#include "vector_store/VectorTask.h"

namespace ovelmere::core {

namespace {

using Status_ = FaceVectorDeleteRetryStatus;
// Used for opening the table even when the retry follows a removal, since the task is not told
// which operation started it.
constexpr std::string_view kLabel = "retry_pending_face_vector_deletes";

// Reads the queue size afresh rather than just subtracting, so that ids queued while the drain ran
// can be counted. The count is passed on as an Expected with this run's own figures beside it.
uint64_t remainingOr(uint64_t pending, uint64_t acknowledged)
{
    return vector_drain::remainingAfter(pendingFaceVectorDeleteCountFromCatalogue(), pending, acknowledged);
}

// Deleting an id that has no row still succeeds in SQL, so a batch can be repeated after an
// acknowledgement that failed.
Status deleteBatch(VectorConnection& connection, const std::vector<int64_t>& ids)
{
    return connection.execute("DELETE FROM face_embeddings WHERE face_observation_id IN (" + idLiteralList(ids) + ")");
}

void drainQueue(FaceVectorDeleteRetryResult& result)
{
    const Expected<std::vector<int64_t>> queued = pendingFaceVectorDeleteIdsFromCatalogue();
    std::optional<OpenedTable> table =
        vector_drain::startDrain(result, queued, "face", [] { return openFaceTableForCleanup(kLabel); });
    // Without a table the result is already settled by startDrain. Past this point *queued is
    // dereferenced unchecked, which relies on startDrain giving a table only when the queue could
    // be read.
    if (!table)
        return;
    // With no table there are no rows to delete, so the whole queue is acknowledged in one call.
    // The status then depends on whether other ids are still waiting.
    if (!table->present()) {
        Expected<uint64_t> acknowledged = acknowledgePendingFaceVectorDeletesFromCatalogue(*queued, true);
        if (!acknowledged.ok()) {
            result.status = Status_::deferred;
            result.message = acknowledged.error();
            result.remainingCount = result.pendingCount;
            return;
        }
        result.acknowledgedCount = *acknowledged;
        result.remainingCount = remainingOr(result.pendingCount, result.acknowledgedCount);
        if (result.remainingCount == 0) {
            result.status = Status_::vectorTableAbsent;
            result.message = "The face-vector table is absent; queued obsolete ids were safely acknowledged.";
        } else {
            result.status = Status_::deferred;
            result.message = "The face-vector table is absent, but newer queued ids remain for another retry.";
        }
        return;
    }
    // Each batch is deleted, then acknowledged, before the next begins, so a stop midway keeps the
    // progress made. With 1,200 queued ids the batches hold 500, 500 and 200; if the second delete
    // fails, the first 500 are acknowledged and the other 700 stay queued.
    for (const std::vector<int64_t>& batch : vector_drain::deleteBatches(*queued)) {
        if (Status deleted = deleteBatch(*table->connection, batch); !deleted.ok()) {
            result.status = Status_::deferred;
            result.remainingCount = remainingOr(result.pendingCount, result.acknowledgedCount);
            result.message = "Face-vector deletion was deferred: " + deleted.error();
            return;
        }
        // If this fails the rows are already gone but the ids remain queued, and the next retry
        // simply deletes nothing for them.
        Expected<uint64_t> acknowledged = acknowledgePendingFaceVectorDeletesFromCatalogue(batch, true);
        if (!acknowledged.ok()) {
            result.status = Status_::deferred;
            result.message = acknowledged.error();
            result.remainingCount = remainingOr(result.pendingCount, result.acknowledgedCount);
            return;
        }
        result.acknowledgedCount += *acknowledged;
    }
    vector_drain::finishDrain(result, pendingFaceVectorDeleteCountFromCatalogue(), "face");
}

// The orphan scan; answers its sentence and fills the orphan fields.
std::string orphanScan(FaceVectorDeleteRetryResult& result)
{
    constexpr std::string_view label = "reconcile_orphan_face_vectors";
    Expected<OpenedTable> table = openFaceTableForCleanup(label);
    if (!table.ok())
        return "Orphan scan skipped: " + table.error();
    if (!table->present())
        return "Orphan scan: there is no face-vector table to reconcile.";
    Expected<uint64_t> rows = table->connection->countRows(kFaceEmbeddingTable, "");
    if (!rows.ok())
        return "Orphan scan skipped: the store's row count failed: " + rows.error();
    Expected<uint64_t> canonical = canonicalFaceObservationCountFromCatalogue();
    if (!canonical.ok())
        return "Orphan scan skipped: " + canonical.error();
    // The decision rests on counts alone, which spares reading every id. With 1,005 rows against
    // 1,000 records the scan runs; with 1,000 against 1,000 it does not.
    if (*canonical >= *rows)
        return "Orphan scan not needed: the store holds " + std::to_string(*rows) + " vector(s) for " +
               std::to_string(*canonical) + " canonical face record(s).";
    Expected<ChunkedResult> scan = ChunkedResult::run(table->connection->database(), "SELECT face_observation_id FROM face_embeddings");
    if (!scan.ok())
        return "Orphan scan skipped: the store's id scan failed: " + scan.error();
    std::unordered_set<int64_t> ids;
    while (std::optional<ResultChunk> chunk = scan->next()) {
        const uint64_t* validity = nullptr;
        const int64_t* values = chunk->int64Column("face_observation_id", &validity);
        if (!values)
            return "Orphan scan skipped: the store's id scan returned no Int64 face_observation_id column";
        // A null validity pointer means that every row is valid. Otherwise each word covers 64
        // rows: row 70 is bit 6 of word 1.
        for (uint64_t row = 0; row < chunk->size(); ++row) {
            if (validity && !((validity[row / 64] >> (row % 64)) & 1u))
                return "Orphan scan skipped: the store's id scan returned a NULL face_observation_id";
            ids.insert(values[row]);
        }
    }
    // The loop ends the same way at the end of the data and on an error, so the set counts as
    // complete only after this check.
    if (scan->failure())
        return "Orphan scan skipped: the store's id scan failed: " + *scan->failure();
    // Set once the ids are fully read, so it stays true even if queuing the orphans then fails.
    result.orphanScanRan = true;
    const OrphanEnqueueResult enqueued = enqueueOrphanFaceVectorsFromCatalogue(ids, kOrphanEnqueueCap);
    if (!enqueued.success) {
        writeDiagnostic("reconcile_orphan_face_vectors: " + enqueued.failure.message);
        // A failure known to have queued nothing is only reported; the counter is raised just for
        // the uncertain outcome.
        if (enqueued.failure.nothingQueued)
            return "Orphan scan abandoned, nothing was queued: " + enqueued.failure.message;
        recordDroppedRows("reconcile_orphan_face_vectors.enqueue.query_failed", 1);
        return "Orphan scan abandoned; whether any orphan id stayed queued could not be confirmed: " +
               enqueued.failure.message;
    }
    if (enqueued.success->found == 0)
        return "Orphan scan: none of the store's " + std::to_string(ids.size()) + " vector(s) is missing its face record.";
    result.orphansEnqueued = enqueued.success->enqueued;
    // The drain is already over, so the new orphans add to what remains. If the count cannot be
    // read it is estimated: 0 remaining plus 40 enqueued gives 40.
    if (result.orphansEnqueued > 0) {
        Expected<uint64_t> count = pendingFaceVectorDeleteCountFromCatalogue();
        result.remainingCount = count.ok() ? *count : result.remainingCount + result.orphansEnqueued;
    }
    return "Orphan scan: " + std::to_string(enqueued.success->found) +
           " stored vector(s) belong to no face record; " + std::to_string(enqueued.success->enqueued) +
           " queued for deletion on the next retry (at most " + std::to_string(kOrphanEnqueueCap) + " per run).";
}

}  // namespace

FaceVectorDeleteRetryResult retryFaceVectorDeletesTask(const VectorStoreWriteGuard& /*held*/, bool skipOrphanScan)
{
    FaceVectorDeleteRetryResult result;
    drainQueue(result);
    // Skipped after a deferred or failed drain and when the table is absent. The scan changes
    // other fields of the result but not the message, to which its sentence is appended here.
    if (!skipOrphanScan && (result.status == Status_::noPendingDeletes || result.status == Status_::deleted))
        result.message += " " + orphanScan(result);
    return result;
}

// Reading the queue can itself fail, so it runs under a fault guard that still yields a failed
// result. A count that comes back as an error is reported as 0.
FaceVectorDeleteRetryResult failedFaceRetryResult(std::string message)
{
    return runFaultGuarded(
        faultCounterKey("retry_pending_face_vector_deletes"),
        [&] {
            Expected<uint64_t> count = pendingFaceVectorDeleteCountFromCatalogue();
            const uint64_t queued = count.ok() ? *count : 0;
            return FaceVectorDeleteRetryResult{
                .status = Status_::failed, .pendingCount = queued, .remainingCount = queued, .message = message};
        },
        [](const std::string& text) {
            return FaceVectorDeleteRetryResult{.status = Status_::failed,
                                               .message = internalErrorReport("count the queued face vectors", text)};
        });
}

namespace {

FaceVectorDeleteRetryResult runRetry(std::string_view operation, std::string_view verbPhrase, bool launch)
{
    FaceVectorDeleteRetryResult result = runVectorWriteTask(
        operation, verbPhrase,
        [launch](VectorStoreWriteGuard& held) {
            // One flag drives both launch extras: it turns the orphan scan on and adds the image
            // cleanup, which runs second under the same guard.
            FaceVectorDeleteRetryResult face = retryFaceVectorDeletesTask(held, !launch);
            if (launch)
                face.imageVectorCleanup = launchImageVectorCleanup(held);
            return face;
        },
        [](VectorTaskFailure failure, const std::string& text) {
            if (failure == VectorTaskFailure::runtimeUnavailable)
                return failedFaceRetryResult("Face-vector cleanup could not start: " + text);
            if (failure == VectorTaskFailure::taskFailed)
                return failedFaceRetryResult("Face-vector cleanup runtime failed: " + text);
            return failedFaceRetryResult(text);
        });
    // Applied to successful and failed results alike, so both entry points return text prepared
    // for the user.
    return faceVectorDeleteRetryResultForUser(std::move(result));
}

}  // namespace

FaceVectorDeleteRetryResult retryPendingFaceVectorDeletes()
{
    return runRetry("retry_pending_face_vector_deletes", "clean up the queued face vectors", true);
}

FaceVectorDeleteRetryResult retryRemovalFaceVectorDeletes()
{
    return runRetry("retry_removal_face_vector_deletes", "clean up the removed face records' vectors", false);
}

// Bypasses the delete queue: nothing is queued or acknowledged here, so a caller that sees failed
// must arrange any repeat itself.
DirectDeleteOutcome deleteFaceVectors(const VectorStoreWriteGuard& /*held*/,
                                      const std::vector<int64_t>& faceObservationIds, std::string_view label)
{
    if (faceObservationIds.empty())
        return {};
    Expected<OpenedTable> table = openFaceTableForCleanup(label);
    if (!table.ok()) {
        writeDiagnostic(table.error());
        return {.failed = true};
    }
    if (!table->present())
        return {};
    bool failed = false;
    // A failed batch does not stop the later ones. If the middle batch of 1,200 ids fails, the
    // other 700 are still deleted, yet the answer is failed with no deleted figure.
    for (const std::vector<int64_t>& batch : vector_drain::deleteBatches(faceObservationIds)) {
        if (Status deleted = deleteBatch(*table->connection, batch); !deleted.ok()) {
            writeDiagnostic(std::string(label) + ": face-vector delete failed: " + deleted.error());
            failed = true;
        }
    }
    if (failed)
        return {.failed = true};
    return {.deleted = faceObservationIds.size()};
}

}  // namespace ovelmere::core
