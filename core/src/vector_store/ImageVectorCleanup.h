#pragma once

#include <cstdint>

#include "vector_records/SourceLocations.h"
#include "vector_store/EmbeddingRuntime.h"

namespace ovelmere::core {

// Empties the image-vector delete queue against the table "image_embeddings": reads the
// stored ids once, deletes the queued ids the table holds in batches of 500 and
// acknowledges each batch after its delete. The launch run also queues stored ids that
// are no longer catalogued, at most `orphanCap` per run.

// The retry (the task; its caller holds the store's write lock throughout).
ImageVectorDeleteRetryResult retryPendingImageVectorDeletes(const VectorStoreWriteGuard& held, uint64_t orphanCap,
                                                            bool skipOrphanScan);

// The launch half: the retry with the orphan scan, a fault caught as a failed result, and
// the warning line when work is left.
ImageVectorDeleteRetryResult launchImageVectorCleanup(const VectorStoreWriteGuard& held);

// After a removal of photos: the retry without the orphan scan, as an operation.
ImageVectorDeleteRetryResult retryRemovalImageVectorDeletes();

}  // namespace ovelmere::core
