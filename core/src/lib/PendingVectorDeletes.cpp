/*
 * Puts face observation ids into a pending-delete table.
 */
#include "lib/PendingVectorDeletes.h"

#include "lib/SqlLists.h"

namespace ovelmere::core {

Expected<uint64_t> enqueueFaceVectorDeletes(Connection& connection, const std::vector<int64_t>& faceIds)
{
    if (faceIds.empty())
        return uint64_t{0};
    // Ids are selected from face_observation, so this must run before those rows are deleted.
    // IGNORE skips ids already queued.
    Expected<uint64_t> queued = connection.run(
        "INSERT OR IGNORE INTO face_vector_pending_delete (face_observation_id, enqueued_at) SELECT id, "
        "CURRENT_TIMESTAMP FROM face_observation WHERE id IN (" +
        idLiteralList(faceIds) + ")");
    if (!queued.ok())
        return fail("editor saved face-vector enqueue failed: " + queued.error());
    return queued;
}

}  // namespace ovelmere::core
