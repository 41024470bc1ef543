#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "support/Expected.h"
#include "vector_store/EmbeddingRuntime.h"
#include "vector_store/VectorStore.h"

namespace ovelmere::core {

// The table "face_embeddings": one vector per face observation and model contract, the
// vector kept as given (single precision). Row identity is (face_observation_id,
// model_version, preprocessing_version); the width is fixed by the first upsert.

using api::FaceEmbeddingVectorRecord;

// `status`: empty, invalid, open_failed, batch_failed, store_failed, stored.
using api::FaceEmbeddingStoreResult;

// A stored row as the reads and searches use it.
struct StoredFaceEmbedding {
    int64_t faceObservationId = 0;
    int64_t imageId = 0;
    int64_t analyzedImageId = 0;
    uint32_t faceIndex = 0;
    std::vector<float> vector{};
};

// Keeps the records of the first record's contract that are well formed (the last per
// face), and stores them (the task; its caller holds the store's write lock).
FaceEmbeddingStoreResult upsertFaceEmbeddingsTask(const VectorStoreWriteGuard& held,
                                                  const std::vector<FaceEmbeddingVectorRecord>& records);
// The operation: the task on the embedding runtime, every failure in the answer.
FaceEmbeddingStoreResult upsertFaceEmbeddings(std::vector<FaceEmbeddingVectorRecord> records);

// The operation: rows of one contract; 0 on any failure.
uint64_t faceEmbeddingCount(std::string modelVersion, std::string preprocessingVersion);

// The rows of one contract ordered by face observation id, image id and face index.
Expected<std::vector<StoredFaceEmbedding>> storedFaceEmbeddings(std::string_view modelVersion,
                                                                std::string_view preprocessingVersion);

// The columns of one fetched chunk of face rows; absent for a malformed chunk (a missing or
// mistyped column, or vectors that are not singles), which readers skip.
struct FaceChunkColumns {
    const int64_t* faceIds = nullptr;
    const int64_t* imageIds = nullptr;
    const int64_t* analyzedIds = nullptr;
    const uint32_t* faceIndexes = nullptr;
    VectorColumn vectors{};
};
std::optional<FaceChunkColumns> faceChunkColumns(const ResultChunk& chunk);

// Rows of the whole table; 0 without a store or table.
Expected<uint64_t> faceEmbeddingTotalCount();

// Opens the table for reading; no store or table answers an absent connection.
Expected<OpenedTable> openFaceTableForRead(std::string_view label);
// Opens it for deletes and the orphan scan (the table names are listed first).
Expected<OpenedTable> openFaceTableForCleanup(std::string_view label);

}  // namespace ovelmere::core
