/*
 * Carries face vectors from a backup's store into the live one after a merge, giving each the id
 * its face received there. It first drains the delete queue if faces were replaced, then reads the
 * backup in chunks, rewrites the ids through a lookup by old id, and collects the records into
 * groups. Each group goes to one upsert under the caller's write guard. Problems in a chunk or
 * group are logged or skipped and the rest goes on, so the returned count can be lower than the
 * number of merged faces.
 */
#include "vector_store/FaceVectorMergeCopy.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <map>
#include <tuple>
#include <unordered_map>

#include "sql/ChunkedResult.h"
#include "sql/DatabaseFile.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"
#include "vector_records/PendingVectorDeletes.h"
#include "vector_store/FaceEmbeddings.h"
#include "vector_store/FaceVectorCleanup.h"
#include "vector_store/VectorStore.h"

namespace ovelmere::core {

namespace {

// Limits the ids in one IN list, and so the rows held before a chunk is accepted: 1,200 merged
// faces are read in three queries.
constexpr size_t kChunk = 500;

// Opens a backup's store read-only; closed when the connection ends.
Expected<DatabaseConnection> connectToBackup(const std::string& folder)
{
    const std::string file = (std::filesystem::path(folder) / kVectorStoreFileName).string();
    Expected<std::shared_ptr<DatabaseFile>> database = DatabaseFile::open(file, true);
    if (!database.ok())
        return fail(database.error());
    Expected<DatabaseConnection> connection = DatabaseConnection::connect(std::move(database).value());
    if (!connection.ok())
        return fail("could not connect to the backup's vector database");
    return connection;
}

}  // namespace

uint64_t copyMergedFaceVectorsTask(const VectorStoreWriteGuard& held, const std::string& backupStoreFolder,
                                   const std::vector<MergedFace>& mergedFaces,
                                   const std::vector<int64_t>& replacedFaceIds)
{
    // The drain comes before the copy because it deletes by id: an id both queued and copied would
    // lose its new vector if the order were reversed. Only the list's emptiness matters here, as
    // the ids to delete come from the queue. An incomplete drain is logged and the copy continues.
    if (!replacedFaceIds.empty()) {
        const FaceVectorDeleteRetryResult cleanup = retryFaceVectorDeletesTask(held, true);
        if (cleanup.remainingCount > 0 || cleanup.status == FaceVectorDeleteRetryStatus::deferred ||
            cleanup.status == FaceVectorDeleteRetryStatus::failed)
            writeDiagnostic(std::string("merge vector cleanup: ") + retryStatusName(cleanup.status) +
                            " remaining=" + std::to_string(cleanup.remainingCount) + " message=" + cleanup.message);
    }
    if (mergedFaces.empty())
        return 0;
    const std::string missingTable = "merge vector copy: backup has no face_embeddings table — merged faces stay "
                                     "unindexed until the next index build";
    // Checked before connecting, so a backup without a vector store gets the same plain
    // explanation as one without the table.
    if (!std::filesystem::is_directory(backupStoreFolder) ||
        !std::filesystem::exists(std::filesystem::path(backupStoreFolder) / kVectorStoreFileName)) {
        writeDiagnostic(missingTable);
        return 0;
    }
    Expected<DatabaseConnection> backup = connectToBackup(backupStoreFolder);
    if (!backup.ok()) {
        writeDiagnostic("merge vector copy: backup store connect failed: " + backup.error());
        return 0;
    }
    // LIMIT 0 makes the query resolve the table without fetching a row. Any error from it is
    // reported as a missing table.
    if (!backup->query("SELECT 1 FROM face_embeddings LIMIT 0").ok()) {
        writeDiagnostic(missingTable);
        return 0;
    }
    // Holds pointers into mergedFaces, which must stay unchanged until the reading is done. If an
    // old id occurs twice, the later entry wins.
    std::unordered_map<int64_t, const MergedFace*> byOldId;
    for (const MergedFace& face : mergedFaces)
        byOldId[face.oldFaceId] = &face;
    // The key keeps model version, preprocessing version and dimension apart, so no upsert mixes
    // vectors of different widths or versions.
    std::map<std::tuple<std::string, std::string, uint32_t>, std::vector<FaceEmbeddingVectorRecord>> groups;
    for (size_t first = 0; first < mergedFaces.size(); first += kChunk) {
        std::vector<std::string> ids;
        for (size_t i = first; i < std::min(mergedFaces.size(), first + kChunk); ++i)
            ids.push_back(std::to_string(mergedFaces[i].oldFaceId));
        const std::string filter = "face_observation_id IN (" + joinTexts(ids, ",") + ")";
        Expected<int64_t> count =
            firstValue<int64_t>(backup->query("SELECT COUNT(*) FROM face_embeddings WHERE " + filter));
        // A chunk with no matching rows, or whose count failed, is passed over without a line, and
        // the next chunk is tried.
        if (!count.ok() || *count == 0)
            continue;
        Expected<ChunkedResult> rows = ChunkedResult::run(
            *backup, "SELECT face_observation_id, model_name, model_version, preprocessing_version, input_size, "
                     "color_order, normalization, embedding_dimension, embedding_l2_norm, vector FROM face_embeddings "
                     "WHERE " + filter + " LIMIT " + std::to_string(*count));
        if (!rows.ok()) {
            writeDiagnostic("merge vector copy: query failed: " + rows.error());
            continue;
        }
        std::vector<FaceEmbeddingVectorRecord> copies;  // of this chunk, kept only when its read ends cleanly
        while (std::optional<ResultChunk> batch = rows->next()) {
            const ResultChunk& chunk = *batch;
            const int64_t* faceIds = chunk.int64Column("face_observation_id", nullptr);
            const uint32_t* inputSizes = chunk.uint32Column("input_size", nullptr);
            const uint32_t* dimensions = chunk.uint32Column("embedding_dimension", nullptr);
            const double* norms = chunk.doubleColumn("embedding_l2_norm");
            Expected<VectorColumn> vectors = chunk.vectorColumn("vector");
            // The row loop reads all of these pointers without further checks, and it treats the
            // vector data as single-precision floats.
            if (!faceIds || !inputSizes || !dimensions || !norms || !vectors.ok() ||
                vectors->element != VectorColumn::Element::single)
                continue;  // a batch of other types is skipped
            for (uint64_t row = 0; row < chunk.size(); ++row) {
                auto found = byOldId.find(faceIds[row]);
                if (found == byOldId.end())
                    continue;
                const MergedFace& merged = *found->second;
                // Vectors lie end to end in one array: at width 512, row 2 starts at value 1,024.
                const float* values = vectors->singles + row * vectors->width;
                // Identity fields come from the merge, while the model and embedding fields come
                // from the backup's row. A text that is absent becomes an empty string.
                FaceEmbeddingVectorRecord record{
                    .faceObservationId = merged.newFaceId,
                    .imageId = merged.imageId,
                    .analyzedImageId = merged.analyzedImageId,
                    .faceIndex = static_cast<uint32_t>(merged.faceIndex),
                    .modelName = chunk.text("model_name", row).value_or(""),
                    .modelVersion = chunk.text("model_version", row).value_or(""),
                    .preprocessingVersion = chunk.text("preprocessing_version", row).value_or(""),
                    .inputSize = inputSizes[row],
                    .colorOrder = chunk.text("color_order", row).value_or(""),
                    .normalization = chunk.text("normalization", row).value_or(""),
                    .embeddingDimension = dimensions[row],
                    .embeddingL2Norm = norms[row],
                    .vector = std::vector<float>(values, values + vectors->width),
                };
                copies.push_back(std::move(record));
            }
        }
        // Rows may already have been read when the failure appears. They are still only in copies,
        // so skipping here drops the whole chunk and leaves the groups untouched.
        if (rows->failure()) {
            writeDiagnostic("merge vector copy: collect failed: " + *rows->failure());
            continue;
        }
        for (FaceEmbeddingVectorRecord& record : copies)
            groups[{record.modelVersion, record.preprocessingVersion, record.embeddingDimension}].push_back(
                std::move(record));
    }
    uint64_t copied = 0;
    // Groups are stored independently: if one of three is refused, the other two still count
    // towards the total.
    for (auto& [contract, records] : groups) {
        const FaceEmbeddingStoreResult stored = upsertFaceEmbeddingsTask(held, records);
        if (stored.status == "stored")
            copied += stored.storedCount;
        else
            writeDiagnostic("merge vector copy: upsert " + stored.status + ": " + stored.message);
    }
    return copied;
}

}  // namespace ovelmere::core
