/*
 * Reads which analysed faces have a vector for one model contract, as a set of image id and face
 * index pairs. The inner function does the query and reports errors as text; the outer one runs it
 * as a vector task and turns each failure into a diagnostic and an unavailable store. An absent
 * table gives an empty set, which stays distinct from that failure.
 */
#include "vector_store/FaceRecognitionMenu.h"

#include "support/Diagnostics.h"
#include "vector_records/ImageEmbeddingRecords.h"
#include "vector_store/FaceEmbeddings.h"
#include "vector_store/VectorTask.h"

namespace ovelmere::core {
namespace {

constexpr std::string_view kOperation = "face_recognition_menu_states";

}  // namespace

Expected<std::set<AnalyzedFaceKey>> embeddedFaceKeysTask(std::string_view modelVersion,
                                                         std::string_view preprocessingVersion)
{
    Expected<OpenedTable> table = openFaceTableForRead(kOperation);
    if (!table.ok())
        return fail(table.error());
    std::set<AnalyzedFaceKey> keys;
    if (!table->present())
        return keys;
    Expected<ChunkedResult> result =
        ChunkedResult::run(table->connection->database(), "SELECT analyzed_image_id, face_index FROM face_embeddings WHERE " +
                                                   faceEmbeddingVersionFilter(modelVersion, preprocessingVersion));
    if (!result.ok())
        return fail(std::string(kOperation) + ": query " + result.error());
    while (std::optional<ResultChunk> chunk = result->next()) {
        const uint64_t* analyzedValid = nullptr;
        const uint64_t* indexValid = nullptr;
        const int64_t* analyzed = chunk->int64Column("analyzed_image_id", &analyzedValid);
        const uint32_t* indexes = chunk->uint32Column("face_index", &indexValid);
        // A missing or mistyped key column fails the whole read instead of skipping the chunk,
        // since skipped keys would show indexed faces as not indexed.
        if (!analyzed || !indexes)
            return fail(std::string(kOperation) + ": the face-embedding table has unexpected key columns");
        // The mask holds one bit per row in 64-bit words, and a set bit means the value is not
        // null: row 70 is bit 6 of word 1. No mask means that every row is valid.
        const auto valid = [](const uint64_t* mask, uint64_t row) { return !mask || (mask[row / 64] >> (row % 64)) & 1u; };
        for (uint64_t row = 0; row < chunk->size(); ++row)
            if (valid(analyzedValid, row) && valid(indexValid, row))
                keys.emplace(analyzed[row], int64_t{indexes[row]});
    }
    // The loop ends on a failed fetch too, so a partial set is turned into an error here.
    if (result->failure())
        return fail(std::string(kOperation) + ": collect " + *result->failure());
    return keys;
}

EmbeddedFaces faceRecognitionMenuIndexedFaces(std::string modelVersion, std::string preprocessingVersion)
{
    return runVectorTask(
        kOperation, "read which faces are indexed",
        [modelVersion = std::move(modelVersion), preprocessingVersion = std::move(preprocessingVersion)] {
            Expected<std::set<AnalyzedFaceKey>> keys = embeddedFaceKeysTask(modelVersion, preprocessingVersion);
            if (!keys.ok()) {
                writeDiagnostic(keys.error());
                return EmbeddedFaces{.storeUnavailable = true};
            }
            return EmbeddedFaces{.keys = std::move(*keys)};
        },
        [](VectorTaskFailure failure, const std::string& text) {
            writeDiagnostic(std::string(kOperation) +
                            (failure == VectorTaskFailure::runtimeUnavailable ? ": " : ": embedding task ") + text);
            return EmbeddedFaces{.storeUnavailable = true};
        });
}

}  // namespace ovelmere::core
