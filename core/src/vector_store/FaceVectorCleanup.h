#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vector_records/SourceLocations.h"
#include "vector_store/EmbeddingRuntime.h"

namespace ovelmere::core {

// Empties the face-vector delete queue against the table "face_embeddings": deletes the
// queued ids' rows in batches of 500 and removes each batch from the queue only after its
// delete succeeded. At launch an orphan scan queues stored vectors whose face record is
// gone, at most 50,000 per run.

// The retry (the task; its caller holds the store's write lock throughout).
FaceVectorDeleteRetryResult retryFaceVectorDeletesTask(const VectorStoreWriteGuard& held, bool skipOrphanScan);

// The launch operation: the face retry with the orphan scan, then the image retry with
// its own, nested as `imageVectorCleanup`.
FaceVectorDeleteRetryResult retryPendingFaceVectorDeletes();
// After a removal of photos: the face retry without the orphan scan.
FaceVectorDeleteRetryResult retryRemovalFaceVectorDeletes();

// The answer when the retry could not run: status failed with the current queue size.
FaceVectorDeleteRetryResult failedFaceRetryResult(std::string message);

struct DirectDeleteOutcome {
    uint64_t deleted = 0;  // the number of ids given, when every batch succeeded
    bool failed = false;
};

// Deletes the face vectors of the ids directly, in batches of 500; the caller holds the write lock.
DirectDeleteOutcome deleteFaceVectors(const VectorStoreWriteGuard& held, const std::vector<int64_t>& faceObservationIds,
                                      std::string_view label);

}  // namespace ovelmere::core
