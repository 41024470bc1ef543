/*
 * Moves person assignments in the catalogue first and deletes the leftover face vectors second.
 * The inner block ends the catalogue guard before the vector task starts, so the wait for the
 * store's write lock does not keep the catalogue locked. Only the list of doomed ids and the two
 * counts pass from the first step to the second.
 */
#include "vector_store/FaceEmbeddingCanonicalization.h"

#include <string>
#include <vector>

#include "catalogue/CatalogueLock.h"
#include "faces/FaceCanonicalization.h"
#include "support/Diagnostics.h"
#include "vector_store/FaceVectorCleanup.h"
#include "vector_store/VectorTask.h"

namespace ovelmere::core {

CanonicalizeFaceEmbeddingsResult canonicalizeFaceEmbeddings()
{
    CanonicalizeFaceEmbeddingsResult result;
    std::vector<int64_t> doomed;
    {
        CatalogueGuard guard = lockCatalogue();
        if (!guard.isOpen()) {
            writeDiagnostic("Catalogue not initialized");
            return {.vectorDeleteFailed = true};
        }
        const FaceAssignmentCanonicalization moved = canonicalizeFaceAssignments(guard.connection());
        if (!moved.succeeded)
            return {.vectorDeleteFailed = true};
        result.reassigned = moved.reassigned;
        result.duplicatesRemoved = moved.duplicatesRemoved;
        DoomedFaceObservations ids = doomedFaceObservationIds(guard.connection());
        // The assignments have already moved at this point, so the answer keeps their counts; a
        // partial id list is not used for deleting.
        if (!ids.complete) {
            result.vectorDeleteFailed = true;
            return result;
        }
        doomed = std::move(ids.ids);
    }
    // With no vectors to delete the answer does not wait behind a vector writer.
    if (doomed.empty())
        return result;
    // The task passes its write guard on to deleteFaceVectors(). A task that could not run is
    // mapped to the same failed outcome as a delete that failed, so both are answered alike below.
    const DirectDeleteOutcome deleted = runVectorWriteTask(
        "canonicalize_face_embeddings", "clean up the duplicate face vectors",
        [doomed = std::move(doomed)](VectorStoreWriteGuard& held) {
            return deleteFaceVectors(held, doomed, "canonicalize_face_embeddings");
        },
        [](VectorTaskFailure, const std::string&) { return DirectDeleteOutcome{.failed = true}; });
    result.vectorsDeleted = deleted.failed ? 0 : deleted.deleted;
    result.vectorDeleteFailed = deleted.failed;
    return result;
}

}  // namespace ovelmere::core
