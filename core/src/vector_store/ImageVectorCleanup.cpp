/*
 * Works through the catalogue's queue of photo ids whose vectors are to go: rows leave the vector
 * table first, and their ids are acknowledged in the queue afterwards. The drain fills a shared
 * result record, and an orphan scan may follow it, but only when the drain ended with nothing
 * pending or with its deletes done. The scan deletes nothing itself; it queues ids for a later
 * drain to pick up. Both entry points end in the same retry: the launch run adds the scan under
 * its caller's write guard, while the removal run skips the scan and gets its guard from the write
 * task.
 */
#include "vector_store/ImageVectorCleanup.h"

#include <unordered_set>

#include "catalogue/OperationGuard.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"
#include "vector_records/OrphanVectorReconciliation.h"
#include "vector_records/PendingVectorDeletes.h"
#include "vector_store/EmbeddingRuntime.h"
#include "vector_store/ImageEmbeddings.h"
#include "vector_store/VectorDeleteDrain.h"
#include "vector_store/VectorTask.h"

namespace ovelmere::core {

namespace {

using Status_ = FaceVectorDeleteRetryStatus;
constexpr std::string_view kLabel = "retry_pending_image_vector_deletes";

// Reads the queue length afresh and hands that answer on unchecked, failed or not, together with
// the two known numbers, so remainingAfter has them to work from when the catalogue cannot be
// read.
uint64_t remainingOr(uint64_t pending, uint64_t acknowledged)
{
    return vector_drain::remainingAfter(pendingImageVectorDeleteCountFromCatalogue(), pending, acknowledged);
}

// The order of delete and acknowledge matters. If a run stops between the two, the ids are still
// queued and the next run handles them again; the other way round, a row could stay in the table
// with nothing left in the queue to point at it.
void drainQueue(ImageVectorDeleteRetryResult& result)
{
    const Expected<std::vector<int64_t>> queued = pendingImageVectorDeleteIdsFromCatalogue();
    std::optional<OpenedTable> table =
        vector_drain::startDrain(result, queued, "image", [] { return openImageTableForCleanup(kLabel); });
    // Without a table the result stays as startDrain left it. The code below dereferences `queued`
    // with no check of its own, so it relies on getting a table only when the ids could be read.
    if (!table)
        return;
    // With no table there are no rows to delete, so the whole queue is acknowledged in one call.
    // Ids may still remain afterwards: a remainingCount of 0 gives vectorTableAbsent, while 1 or
    // more gives deferred.
    if (!table->present()) {
        Expected<uint64_t> acknowledged = acknowledgePendingImageVectorDeletesFromCatalogue(*queued);
        if (!acknowledged.ok()) {
            result.status = Status_::deferred;
            result.message = acknowledged.error();
            result.remainingCount = result.pendingCount;
            return;
        }
        result.acknowledgedCount = *acknowledged;
        result.remainingCount = remainingOr(result.pendingCount, result.acknowledgedCount);
        result.status = result.remainingCount == 0 ? Status_::vectorTableAbsent : Status_::deferred;
        result.message = "The image-vector table is absent; queued ids were safely acknowledged.";
        return;
    }
    // One scan serves all the batches. The set stays true to the table during the loop because the
    // caller holds the store's write lock.
    Expected<std::unordered_set<int64_t>> stored = scanImageVectorIds(*table->connection, "");
    if (!stored.ok()) {
        result.status = Status_::deferred;
        result.remainingCount = result.pendingCount;
        result.message = "Image-vector deletion was deferred: " + stored.error();
        return;
    }
    for (const std::vector<int64_t>& batch : vector_drain::deleteBatches(*queued)) {
        std::vector<int64_t> present;
        // Only ids with a row go into the DELETE, but the whole batch is acknowledged. With a
        // batch of 4, 7 and 9 and a table holding just 7, the statement names 7 and all three
        // leave the queue.
        for (int64_t id : batch) {
            if (stored->contains(id))
                present.push_back(id);
        }
        if (!present.empty()) {
            Status deleted =
                table->connection->execute("DELETE FROM image_embeddings WHERE image_id IN (" + idLiteralList(present) + ")");
            // Returning before the acknowledgement keeps this batch queued for the next retry.
            // Earlier batches stay acknowledged, which is why the remaining count is worked out
            // anew instead of being set to pendingCount.
            if (!deleted.ok()) {
                result.status = Status_::deferred;
                result.remainingCount = remainingOr(result.pendingCount, result.acknowledgedCount);
                result.message = "Image-vector deletion was deferred: " + deleted.error();
                return;
            }
        }
        Expected<uint64_t> acknowledged = acknowledgePendingImageVectorDeletesFromCatalogue(batch);
        if (!acknowledged.ok()) {
            result.status = Status_::deferred;
            result.message = acknowledged.error();
            result.remainingCount = remainingOr(result.pendingCount, result.acknowledgedCount);
            return;
        }
        result.acknowledgedCount += *acknowledged;
    }
    vector_drain::finishDrain(result, pendingImageVectorDeleteCountFromCatalogue(), "image");
}

// Returns the sentence to append to the caller's message, whatever the outcome. It leaves
// `result.status` alone, so a skipped or abandoned scan does not turn a finished drain into a
// failed one.
std::string orphanScan(ImageVectorDeleteRetryResult& result, uint64_t orphanCap)
{
    Expected<OpenedTable> table = openImageTableForCleanup("reconcile_orphan_image_vectors");
    if (!table.ok())
        return "Image orphan scan skipped: " + table.error();
    if (!table->present())
        return "Image orphan scan: there is no image-vector table to reconcile.";
    Expected<uint64_t> rows = table->connection->countRows(kImageEmbeddingTable, "");
    if (!rows.ok())
        return "Image orphan scan skipped: the store's row count failed: " + rows.error();
    if (*rows == 0)
        return "Image orphan scan not needed: the store holds no image vectors.";
    Expected<std::unordered_set<int64_t>> ids = scanImageVectorIds(*table->connection, "");
    if (!ids.ok())
        return "Image orphan scan skipped: " + ids.error();
    // Set before the enqueue, so it reads true even when the enqueue then fails.
    result.orphanScanRan = true;
    const OrphanEnqueueResult enqueued = enqueueOrphanImageVectorsFromCatalogue(*ids, orphanCap);
    if (!enqueued.success) {
        writeDiagnostic("reconcile_orphan_image_vectors: " + enqueued.failure.message);
        if (enqueued.failure.nothingQueued)
            return "Image orphan scan abandoned, nothing was queued: " + enqueued.failure.message;
        return "Image orphan scan abandoned; whether any orphan id stayed queued could not be confirmed: " +
               enqueued.failure.message;
    }
    if (enqueued.success->found == 0)
        return "Image orphan scan: none of the store's " + std::to_string(*rows) +
               " photo(s) is missing from the catalogue.";
    result.orphansEnqueued = enqueued.success->enqueued;
    // The new ids lengthen the queue the drain has just measured. If the recount fails, the sum
    // stands in: 0 remaining and 12 enqueued gives 12.
    if (result.orphansEnqueued > 0) {
        Expected<uint64_t> count = pendingImageVectorDeleteCountFromCatalogue();
        result.remainingCount = count.ok() ? *count : result.remainingCount + result.orphansEnqueued;
    }
    return "Image orphan scan: " + std::to_string(enqueued.success->found) +
           " stored photo id(s) are no longer catalogued; " + std::to_string(enqueued.success->enqueued) +
           " queued for deletion on the next retry (at most " + std::to_string(orphanCap) + " per run).";
}

}  // namespace

ImageVectorDeleteRetryResult retryPendingImageVectorDeletes(const VectorStoreWriteGuard& /*held*/,
                                                            uint64_t orphanCap, bool skipOrphanScan)
{
    ImageVectorDeleteRetryResult result;
    drainQueue(result);
    // After any other status, such as deferred, the scan is left out. As the status is kept,
    // `deleted` can come with a remainingCount above zero when the scan queued new ids.
    if (!skipOrphanScan && (result.status == Status_::noPendingDeletes || result.status == Status_::deleted))
        result.message += " " + orphanScan(result, orphanCap);
    return result;
}

ImageVectorDeleteRetryResult launchImageVectorCleanup(const VectorStoreWriteGuard& held)
{
    ImageVectorDeleteRetryResult result;
    try {
        result = retryPendingImageVectorDeletes(held, kOrphanEnqueueCap, false);
    } catch (...) {
        // The result is replaced as a whole, so counts gathered before the fault are not reported.
        result = {.status = Status_::failed,
                  .message = "Image-vector cleanup task failed: " + faultMessageText(std::current_exception())};
    }
    warnOnUnfinishedImageVectorCleanup("launch retry", result);
    return result;
}

ImageVectorDeleteRetryResult retryRemovalImageVectorDeletes()
{
    return runVectorWriteTask(
        "retry_removal_image_vector_deletes", "clean up the removed photos' image vectors",
        [](VectorStoreWriteGuard& held) { return retryPendingImageVectorDeletes(held, kOrphanEnqueueCap, true); },
        [](VectorTaskFailure failure, const std::string& text) {
            // Failure kinds other than these two pass their text on unchanged.
            std::string message = text;
            if (failure == VectorTaskFailure::runtimeUnavailable)
                message = "Image-vector cleanup could not start: " + text;
            else if (failure == VectorTaskFailure::taskFailed)
                message = "Image-vector cleanup runtime failed: " + text;
            return ImageVectorDeleteRetryResult{.status = Status_::failed, .message = message};
        });
}

}  // namespace ovelmere::core
