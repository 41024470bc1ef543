#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vector_records/VectorStoreHooks.h"
#include "vector_store/EmbeddingRuntime.h"

namespace ovelmere::core {

// After a backup merge: drains the face-vector queue when live faces were replaced, then
// copies the merged faces' vectors from the backup's vector store folder into the live
// store under their new ids, grouped by contract. Never fails its caller: every problem is
// a line on standard error and a smaller count. Runs as a task on the embedding runtime
// whose caller holds the store's write lock.
uint64_t copyMergedFaceVectorsTask(const VectorStoreWriteGuard& held, const std::string& backupStoreFolder,
                                   const std::vector<MergedFace>& mergedFaces,
                                   const std::vector<int64_t>& replacedFaceIds);

}  // namespace ovelmere::core
