/*
 * Writes face vectors to the table and reads them back, as rows or as counts. An upsert filters
 * the records against the first one, keeps the last per face, opens or creates the table and hands
 * the rows to a staged upsert. The public upsert and the per-contract count wrap their work in a
 * vector task, whereas the total count, the row read and the table openers run on the calling
 * thread, so that code already inside a task can use them. Readers treat an absent table as empty
 * rather than as an error.
 */
#include "vector_store/FaceEmbeddings.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_map>

#include "support/Diagnostics.h"
#include "vector_records/ImageEmbeddingRecords.h"
#include "vector_records/SourceLocations.h"
#include "vector_store/EmbeddingRuntime.h"
#include "vector_store/StagedUpsert.h"
#include "vector_store/VectorTask.h"

namespace ovelmere::core {

namespace {

const TableOpeningTexts kReadTexts{.storeNoun = "face-embedding store", .tableNoun = "face-embedding table"};
const TableOpeningTexts kCleanupTexts{
    .storeNoun = "face-vector store", .tableNoun = "face-vector table", .censusNoun = "face-vector table"};

// The order matters: the upsert's chunk writer addresses these columns by position, 0 for
// face_observation_id up to 12 for vector, so a column added or moved here has to be moved there
// too. The width becomes part of the vector's type, for example FLOAT[512] for a width of 512.
std::vector<StageColumn> faceEmbeddingSchema(uint32_t width)
{
    return {
        {"face_observation_id", "BIGINT"},
        {"image_id", "BIGINT"},
        {"analyzed_image_id", "BIGINT"},
        {"face_index", "UINTEGER"},
        {"model_name", "VARCHAR"},
        {"model_version", "VARCHAR"},
        {"preprocessing_version", "VARCHAR"},
        {"input_size", "UINTEGER"},
        {"color_order", "VARCHAR"},
        {"normalization", "VARCHAR"},
        {"embedding_dimension", "UINTEGER"},
        {"embedding_l2_norm", "DOUBLE"},
        {"vector", "FLOAT[" + std::to_string(width) + "]"},
    };
}

// Fills in the total for answers that write nothing. An unreadable total becomes a diagnostic line
// and 0, so it does not change the status of the upsert.
uint64_t totalCountOrZero()
{
    Expected<uint64_t> total = faceEmbeddingTotalCount();
    if (total.ok())
        return *total;
    writeDiagnostic(total.error());
    return 0;
}

// Tells whether a record can be stored beside the first one. The first record is tested against
// itself as well, so it can set the contract and still be dropped, for instance when it declares 4
// dimensions but carries 3 values. The model name is not compared.
bool keeps(const FaceEmbeddingVectorRecord& record, const FaceEmbeddingVectorRecord& first)
{
    if (record.embeddingDimension != first.embeddingDimension || record.modelVersion != first.modelVersion ||
        record.preprocessingVersion != first.preprocessingVersion)
        return false;
    // The size test is what lets the upsert copy a whole vector into a slot of the declared width.
    if (record.vector.size() != record.embeddingDimension || !std::isfinite(record.embeddingL2Norm))
        return false;
    return std::all_of(record.vector.begin(), record.vector.end(), [](float v) { return std::isfinite(v); });
}

Expected<VectorConnection> openFaceTableForWrite(uint32_t width)
{
    constexpr std::string_view label = "upsert_face_embeddings";
    Expected<VectorConnection> connection = connectStoreForWriting(label, "face-embedding store");
    if (!connection.ok())
        return fail(connection.error());
    // LIMIT 0 fetches no rows; the query only shows whether the table can be opened. Just the
    // missing-table error leads on to creating it, and any other error is returned, so a damaged
    // or unreadable table is not mistaken for a new one.
    Status opened = connection->execute("SELECT 1 FROM face_embeddings LIMIT 0");
    if (opened.ok())
        return connection;
    if (!isMissingTableError(opened.error()))
        return fail(std::string(label) + ": face-embedding table open failed: " + opened.error());
    // The width is used only here, when the table is created; a table that already exists is
    // returned above without looking at it.
    if (Status made = createTable(*connection, kFaceEmbeddingTable, faceEmbeddingSchema(width)); !made.ok())
        return fail(std::string(label) + ": face-embedding table create failed: " + made.error());
    return connection;
}

// A failed count gives 0 without a diagnostic, because the upsert's own outcome is already settled
// when this runs.
uint64_t countAfter(VectorConnection& connection)
{
    Expected<uint64_t> total = connection.countRows(kFaceEmbeddingTable, "");
    return total.ok() ? *total : 0;
}

}  // namespace

// The guard is not read; taking it as a parameter makes the caller show that it has one. An
// unusable input is answered before the table is opened for writing, so it cannot create the
// table.
FaceEmbeddingStoreResult upsertFaceEmbeddingsTask(const VectorStoreWriteGuard& /*held*/,
                                                  const std::vector<FaceEmbeddingVectorRecord>& records)
{
    FaceEmbeddingStoreResult result{.requestedCount = records.size()};
    if (records.empty()) {
        result.status = "empty";
        result.message = "No face embeddings were provided.";
        result.totalCount = totalCountOrZero();
        return result;
    }
    std::vector<const FaceEmbeddingVectorRecord*> kept;
    for (const FaceEmbeddingVectorRecord& record : records) {
        if (keeps(record, records.front()))
            kept.push_back(&record);
    }
    if (kept.empty()) {
        result.status = "invalid";
        result.message = "No valid face embeddings matched the first record's model/preprocessing contract.";
        result.totalCount = totalCountOrZero();
        return result;
    }
    // Maps each face id to its last position in kept. For the ids 7, 9, 7 the map holds 7 at 2 and
    // 9 at 1, so the second loop skips position 0 and gives 9, then the later 7. The id alone is
    // enough as a key, since all kept records share the model and preprocessing versions.
    std::unordered_map<int64_t, size_t> last;
    for (size_t i = 0; i < kept.size(); ++i)
        last[kept[i]->faceObservationId] = i;
    std::vector<const FaceEmbeddingVectorRecord*> unique;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (last[kept[i]->faceObservationId] == i)
            unique.push_back(kept[i]);
    }

    // Every kept record has this dimension, even when the first record itself was dropped.
    const uint32_t width = records.front().embeddingDimension;
    Expected<VectorConnection> connection = openFaceTableForWrite(width);
    if (!connection.ok()) {
        result.status = "open_failed";
        result.message = "The vector database's face embedding table could not be opened: " + connection.error();
        return result;
    }
    // The three named columns are the row identity. After the duplicates were removed above, no
    // two staged rows share it.
    const std::optional<StagedUpsertFailure> failed = stagedUpsert(
        *connection, kFaceEmbeddingTable, faceEmbeddingSchema(width),
        {"face_observation_id", "model_version", "preprocessing_version"}, unique.size(),
        [&](ChunkWriter& writer, uint64_t first, uint64_t count) {
            // The writer's rows count from 0 in each batch while first is the offset into unique:
            // with first at 2000, row 3 is filled from unique[2003].
            for (uint64_t row = 0; row < count; ++row) {
                const FaceEmbeddingVectorRecord& record = *unique[first + row];
                writer.setInt64(0, row, record.faceObservationId);
                writer.setInt64(1, row, record.imageId);
                writer.setInt64(2, row, record.analyzedImageId);
                writer.setUInt32(3, row, record.faceIndex);
                writer.setText(4, row, record.modelName);
                writer.setText(5, row, record.modelVersion);
                writer.setText(6, row, record.preprocessingVersion);
                writer.setUInt32(7, row, record.inputSize);
                writer.setText(8, row, record.colorOrder);
                writer.setText(9, row, record.normalization);
                writer.setUInt32(10, row, record.embeddingDimension);
                writer.setDouble(11, row, record.embeddingL2Norm);
                // Copies exactly width floats, because keeps() has matched the vector's size to
                // the dimension.
                std::copy(record.vector.begin(), record.vector.end(), writer.singles(12, row, width));
            }
        });
    // Counted before the failure is looked at, so the failed answers below carry the table's total
    // as well.
    result.totalCount = countAfter(*connection);
    if (failed && failed->step == StagedUpsertFailure::Step::batch) {
        result.status = "batch_failed";
        result.message = "The column batch for the face embeddings could not be built: " + failed->cause;
        return result;
    }
    if (failed) {
        result.status = "store_failed";
        result.message = "Failed to store face embeddings: " + failed->cause;
        return result;
    }
    result.status = "stored";
    result.storedCount = unique.size();
    result.message = "The face embeddings were stored in the vector database.";
    return result;
}

// Runs the upsert as a write task and turns a task that failed or never started into a
// store_failed answer. The records move into the task, so they live as long as it does.
FaceEmbeddingStoreResult upsertFaceEmbeddings(std::vector<FaceEmbeddingVectorRecord> records)
{
    FaceEmbeddingStoreResult result = runVectorWriteTask(
        "upsert_face_embeddings", "store the face embeddings",
        [records = std::move(records)](VectorStoreWriteGuard& held) { return upsertFaceEmbeddingsTask(held, records); },
        [](VectorTaskFailure failure, const std::string& text) {
            // The two named failures get a prefix that tells them apart; any other kind passes its
            // text through unchanged.
            std::string message = text;
            if (failure == VectorTaskFailure::runtimeUnavailable)
                message = "Face embeddings could not be stored: " + text;
            else if (failure == VectorTaskFailure::taskFailed)
                message = "Face embedding runtime task failed: " + text;
            return FaceEmbeddingStoreResult{.status = "store_failed", .message = message};
        });
    // Done here, after both paths have met, so that messages from the task and from a task failure
    // are stripped alike.
    result.message = stripSourceLocations(result.message);
    return result;
}

Expected<OpenedTable> openFaceTableForRead(std::string_view label)
{
    return openStoreTable(kFaceEmbeddingTable, label, kReadTexts);
}

Expected<OpenedTable> openFaceTableForCleanup(std::string_view label)
{
    return openStoreTable(kFaceEmbeddingTable, label, kCleanupTexts);
}

// The versions are taken by value and moved into the task, so it does not depend on the caller's
// strings. A failed opening is written as a diagnostic; a failed count or task gives 0 without a
// line from here.
uint64_t faceEmbeddingCount(std::string modelVersion, std::string preprocessingVersion)
{
    return runVectorTask(
        "face_embedding_count", "count the face embeddings",
        [modelVersion = std::move(modelVersion), preprocessingVersion = std::move(preprocessingVersion)]() -> uint64_t {
            Expected<OpenedTable> table = openFaceTableForRead("face_embedding_count");
            if (!table.ok()) {
                writeDiagnostic(table.error());
                return 0;
            }
            if (!table->present())
                return 0;
            Expected<uint64_t> count = table->connection->countRows(
                kFaceEmbeddingTable, faceEmbeddingVersionFilter(modelVersion, preprocessingVersion));
            return count.ok() ? *count : 0;
        },
        [](VectorTaskFailure, const std::string&) -> uint64_t { return 0; });
}

Expected<uint64_t> faceEmbeddingTotalCount()
{
    Expected<OpenedTable> table = openFaceTableForRead("face_embedding_total_count");
    if (!table.ok())
        return fail(table.error());
    if (!table->present())
        return uint64_t{0};
    Expected<uint64_t> count = table->connection->countRows(kFaceEmbeddingTable, "");
    if (!count.ok())
        return fail("face_embedding_total_count: count_rows failed: " + count.error());
    return count;
}

// The null masks are not asked for, so readers take the values as they stand. The pointers come
// from the chunk; the reader below is done with them before it fetches the next one.
std::optional<FaceChunkColumns> faceChunkColumns(const ResultChunk& chunk)
{
    FaceChunkColumns columns{.faceIds = chunk.int64Column("face_observation_id", nullptr),
                             .imageIds = chunk.int64Column("image_id", nullptr),
                             .analyzedIds = chunk.int64Column("analyzed_image_id", nullptr),
                             .faceIndexes = chunk.uint32Column("face_index", nullptr)};
    Expected<VectorColumn> vectors = chunk.vectorColumn("vector");
    if (!columns.faceIds || !columns.imageIds || !columns.analyzedIds || !columns.faceIndexes || !vectors.ok() ||
        vectors->element != VectorColumn::Element::single)
        return std::nullopt;
    columns.vectors = *vectors;
    return columns;
}

Expected<std::vector<StoredFaceEmbedding>> storedFaceEmbeddings(std::string_view modelVersion,
                                                                std::string_view preprocessingVersion)
{
    Expected<OpenedTable> table = openFaceTableForRead("stored_face_embeddings");
    if (!table.ok())
        return fail(table.error());
    std::vector<StoredFaceEmbedding> stored;
    if (!table->present())
        return stored;
    const std::string filter = faceEmbeddingVersionFilter(modelVersion, preprocessingVersion);
    // Counting first lets the vector be reserved once and lets an empty match end without a query.
    // The same number limits the query, so no more rows than were reserved for are asked for.
    Expected<uint64_t> count = table->connection->countRows(kFaceEmbeddingTable, filter);
    if (!count.ok())
        return fail("stored_face_embeddings: count " + count.error());
    if (*count == 0)
        return stored;
    stored.reserve(*count);
    Expected<ChunkedResult> result =
        ChunkedResult::run(table->connection->database(),
                           "SELECT * FROM face_embeddings WHERE " + filter + " LIMIT " + std::to_string(*count));
    if (!result.ok())
        return fail("stored_face_embeddings: query " + result.error());
    while (std::optional<ResultChunk> chunk = result->next()) {
        const std::optional<FaceChunkColumns> columns = faceChunkColumns(*chunk);
        if (!columns)
            continue;  // a malformed batch is skipped, not a failure
        const auto& [faceIds, imageIds, analyzedIds, faceIndexes, vectorColumn] = *columns;
        const VectorColumn* vectors = &vectorColumn;
        for (uint64_t row = 0; row < chunk->size(); ++row) {
            StoredFaceEmbedding face{.faceObservationId = faceIds[row],
                                     .imageId = imageIds[row],
                                     .analyzedImageId = analyzedIds[row],
                                     .faceIndex = faceIndexes[row]};
            // The vectors of a chunk lie end to end in one array: with a width of 512, row 2
            // starts at element 1024.
            const float* values = vectors->singles + row * vectors->width;
            face.vector.assign(values, values + vectors->width);
            stored.push_back(std::move(face));
        }
    }
    // The loop also ends when fetching fails, so this check has to follow it; without it a partial
    // read would pass for the full set.
    if (result->failure())
        return fail("stored_face_embeddings: collect " + *result->failure());
    // The query has no ORDER BY, so the promised order is made here.
    std::sort(stored.begin(), stored.end(), [](const StoredFaceEmbedding& a, const StoredFaceEmbedding& b) {
        return std::tie(a.faceObservationId, a.imageId, a.faceIndex) <
               std::tie(b.faceObservationId, b.imageId, b.faceIndex);
    });
    return stored;
}

}  // namespace ovelmere::core
