#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "support/Expected.h"
#include "vector_records/ImageEmbeddingRecords.h"
#include "vector_records/ImageVectorStaleMarks.h"
#include "vector_store/EmbeddingRuntime.h"
#include "vector_store/VectorStore.h"

namespace ovelmere::core {

// The table "image_embeddings": one vector per photo and model contract, kept as
// half-precision values (their raw 16 bits) of the unit-length vector. Row identity is
// (image_id, model_version, preprocessing_version).

// `status`: empty, invalid, stored, open_failed, batch_failed, store_failed.
using api::ImageEmbeddingStoreResult;
using api::ImageEmbeddingCount;
using api::ImageEmbeddingResetResult;

// Validates, checks against the catalogue, stores and consumes the marks of the stored
// photos (the task; runs on the runtime holding the store's write lock, which it lets go
// once the vectors are stored, before the marks are consumed).
ImageEmbeddingStoreResult upsertImageEmbeddingsTask(VectorStoreWriteGuard& held,
                                                    const std::vector<ImageEmbeddingRecord>& records,
                                                    const std::vector<ImageVectorStaleMark>& consumedMarks);

// The operations: the task on the embedding runtime, every failure in the answer.
ImageEmbeddingStoreResult upsertImageEmbeddings(std::vector<ImageEmbeddingRecord> records,
                                                std::vector<ImageVectorStaleMark> consumedMarks);
ImageEmbeddingCount imageEmbeddingCount(std::string modelVersion, std::string preprocessingVersion);
ImageEmbeddingResetResult resetImageEmbeddings();

// Rows of the whole table; 0 without a store or table.
Expected<uint64_t> imageEmbeddingTotalCount();

// Opens the table for reading; no store or table answers an absent connection.
Expected<OpenedTable> openImageTableForRead(std::string_view label);
// Opens it for the delete retry and the orphan scan (the table names are listed first).
Expected<OpenedTable> openImageTableForCleanup(std::string_view label);

// The image ids of the rows matching `filter` (all rows when empty). Fails when the
// number read differs from the count taken first.
Expected<std::unordered_set<int64_t>> scanImageVectorIds(VectorConnection& connection, std::string_view filter);

struct ReadVector {
    int64_t imageId = 0;
    std::vector<double> values{};
};

// The (image id, vector) rows of one read chunk, vectors widened to double precision.
Expected<std::vector<ReadVector>> imageEmbeddingVectorsFromChunk(const ResultChunk& chunk);

}  // namespace ovelmere::core
