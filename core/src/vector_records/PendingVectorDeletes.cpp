/*
 * Maintains the two queues of ids whose vectors are waiting to be deleted from the vector store.
 * An id is queued in the catalogue first, later listed for the vector store, and removed by an
 * acknowledge call that names it, so a deletion that did not go through can be tried again from
 * the queue. Functions that receive a Connection rely on the caller's lock, while those ending in
 * FromCatalogue take the lock themselves. The last two functions turn the outcome of a retry into
 * log text.
 */
#include "vector_records/PendingVectorDeletes.h"

#include "catalogue/CatalogueLock.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {

// Selects from face_observation instead of inserting the ids directly, so an id without an
// observation yields no row. For ids 3, 5 and 8, with 5 already queued and 8 having no
// observation, one row is added. A failure is only returned; undoing the transaction is left to
// the caller.
Expected<uint64_t> enqueueFaceVectorDeletes(Connection& connection, const std::vector<int64_t>& faceIds)
{
    // Avoids building a statement around an empty id list.
    if (faceIds.empty())
        return uint64_t{0};
    Expected<uint64_t> queued = connection.run(
        "INSERT OR IGNORE INTO face_vector_pending_delete (face_observation_id, enqueued_at) SELECT id, "
        "CURRENT_TIMESTAMP FROM face_observation WHERE id IN (" +
        idLiteralList(faceIds) + ")");
    if (!queued.ok())
        return fail("editor saved face-vector enqueue failed: " + queued.error());
    return queued;
}

}  // namespace ovelmere::core

namespace ovelmere::core {

namespace {

// The two queues word a closed catalogue differently, so each function must use the constant of
// its own queue.
constexpr std::string_view kFaceNotOpen = "Catalogue not initialized.";
constexpr std::string_view kImageNotOpen = "the catalogue is not initialized";

}  // namespace

// Takes no lock, which lets the orphan pass call it while holding its own guard, both before its
// transaction and after a rollback.
Expected<uint64_t> pendingFaceVectorDeleteCount(Connection& connection)
{
    Expected<int64_t> count = connection.queryValue<int64_t>("SELECT COUNT(*) FROM face_vector_pending_delete");
    if (!count.ok())
        return fail("pending face-vector count failed: " + count.error());
    return nonNegativeCount(*count);
}

// The image counterpart, used by the orphan pass in the same way.
Expected<uint64_t> pendingImageVectorDeleteCount(Connection& connection)
{
    Expected<int64_t> count = connection.queryValue<int64_t>("SELECT COUNT(*) FROM image_vector_pending_delete");
    if (!count.ok())
        return fail("the pending image-vector count failed: " + count.error());
    return nonNegativeCount(*count);
}

Expected<uint64_t> pendingFaceVectorDeleteCountFromCatalogue()
{
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return fail(std::string(kFaceNotOpen));
    // The guard is a local, so the lock outlasts this call and the connection stays valid for it.
    return pendingFaceVectorDeleteCount(guard.connection());
}

Expected<uint64_t> pendingImageVectorDeleteCountFromCatalogue()
{
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return fail(std::string(kImageNotOpen));
    return pendingImageVectorDeleteCount(guard.connection());
}

// Stops at the first unreadable row and returns its error, dropping the ids gathered so far, so a
// caller never takes a partial list for the whole queue.
Expected<std::vector<int64_t>> pendingFaceVectorDeleteIdsFromCatalogue()
{
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return fail(std::string(kFaceNotOpen));
    Expected<Statement> statement = guard.connection().prepare(
        "SELECT face_observation_id FROM face_vector_pending_delete ORDER BY face_observation_id ASC");
    if (!statement.ok())
        return fail("pending face-vector query prepare failed: " + statement.error());
    Expected<Rows> rows = statement->query();
    if (!rows.ok())
        return fail("pending face-vector query failed: " + rows.error());
    std::vector<int64_t> ids;
    while (rows->next()) {
        Expected<int64_t> id = rows->row().get<int64_t>(0);
        if (!id.ok())
            return fail("pending face-vector row failed: " + id.error());
        ids.push_back(*id);
    }
    return ids;
}

Expected<std::vector<int64_t>> pendingImageVectorDeleteIdsFromCatalogue()
{
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return fail(std::string(kImageNotOpen));
    Expected<Statement> statement =
        guard.connection().prepare("SELECT image_id FROM image_vector_pending_delete ORDER BY image_id");
    if (!statement.ok())
        return fail("the pending image-vector query could not be prepared: " + statement.error());
    Expected<Rows> rows = statement->query();
    if (!rows.ok())
        return fail("the pending image-vector query failed: " + rows.error());
    // Unlike the face listing, this reads on past unreadable rows, so the error can give their
    // total number. The readable ids are still withheld if even one was dropped.
    CollectedRows<int64_t> ids = collectReadableRows<int64_t>(*rows, "pending_image_vector_deletes",
                                                              [](const Row& row) { return row.get<int64_t>(0); });
    if (ids.dropped > 0)
        return fail(std::to_string(ids.dropped) + " pending image-vector id(s) could not be read");
    // A member of a local is not moved implicitly on return; without std::move the vector would be
    // copied.
    return std::move(ids.values);
}

// Without confirmation the queue is left untouched and the ids remain for a later retry. The
// answer is then 0, the same as when none of the ids was queued.
Expected<uint64_t> acknowledgePendingFaceVectorDeletesFromCatalogue(const std::vector<int64_t>& ids, bool confirmed)
{
    if (ids.empty() || !confirmed)
        return uint64_t{0};
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return fail(std::string(kFaceNotOpen));
    // Deletes by id rather than clearing the table, so ids queued since the caller's listing stay.
    Expected<uint64_t> removed = guard.connection().run(
        "DELETE FROM face_vector_pending_delete WHERE face_observation_id IN (" + idLiteralList(ids) + ")");
    if (!removed.ok())
        return fail("pending face-vector acknowledgement failed: " + removed.error());
    return removed;
}

// Works out the number removed from a count before and a count after the DELETE, both under the
// same lock. Given 4 ids of which 3 are queued, the counts are 3 and 0 and the answer is 3.
Expected<uint64_t> acknowledgePendingImageVectorDeletesFromCatalogue(const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return uint64_t{0};
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return fail(std::string(kImageNotOpen));
    Connection& connection = guard.connection();
    const std::string list = idLiteralList(ids);
    const std::string count = "SELECT COUNT(*) FROM image_vector_pending_delete WHERE image_id IN (" + list + ")";
    // Read first, so a failure here leaves the queue as it was.
    Expected<int64_t> before = connection.queryValue<int64_t>(count);
    if (!before.ok())
        return fail("the image-vector acknowledgement could not be read: " + before.error());
    if (Status deleted = connection.execute("DELETE FROM image_vector_pending_delete WHERE image_id IN (" + list + ");");
        !deleted.ok())
        return fail("the image-vector acknowledgement failed: " + deleted.error());
    // An error from this read comes after the DELETE has run, so it does not mean the ids are
    // still queued.
    Expected<int64_t> after = connection.queryValue<int64_t>(count);
    if (!after.ok())
        return fail("the image-vector acknowledgement could not be re-read: " + after.error());
    // The comparison keeps a difference below zero from wrapping to a huge unsigned number.
    return *after < *before ? static_cast<uint64_t>(*before - *after) : uint64_t{0};
}

const char* retryStatusName(FaceVectorDeleteRetryStatus status)
{
    // Has no default case, so a compiler can warn when a new status is not handled here.
    switch (status) {
    case FaceVectorDeleteRetryStatus::noPendingDeletes: return "NoPendingDeletes";
    case FaceVectorDeleteRetryStatus::deleted: return "Deleted";
    case FaceVectorDeleteRetryStatus::vectorTableAbsent: return "VectorTableAbsent";
    case FaceVectorDeleteRetryStatus::deferred: return "Deferred";
    case FaceVectorDeleteRetryStatus::failed: return "Failed";
    }
    // Reached only by a value outside the listed statuses, which is reported as a failure.
    return "Failed";
}

void warnOnUnfinishedImageVectorCleanup(std::string_view context, const ImageVectorDeleteRetryResult& result)
{
    // Leaves out deferred and failed, the two statuses after which a retry is still due.
    const bool finished = result.status == FaceVectorDeleteRetryStatus::noPendingDeletes ||
                          result.status == FaceVectorDeleteRetryStatus::deleted ||
                          result.status == FaceVectorDeleteRetryStatus::vectorTableAbsent;
    // Both conditions must hold for silence: a status of deleted with 2 ids remaining still writes
    // the warning, and so does failed with 0 remaining.
    if (result.remainingCount == 0 && finished)
        return;
    // Has the same fields in the same order as the image line written by drain in
    // VectorStoreHooks.cpp.
    writeDiagnostic("[WARN imageVectorCleanup] after " + std::string(context) + ": " + retryStatusName(result.status) +
                    " pending=" + std::to_string(result.pendingCount) + " acknowledged=" +
                    std::to_string(result.acknowledgedCount) + " remaining=" + std::to_string(result.remainingCount) +
                    " orphans_enqueued=" + std::to_string(result.orphansEnqueued) + " message=" + result.message,
                    platform::LogLevel::warning);
}

}  // namespace ovelmere::core
