/*
 * Stores, counts, scans and resets the image embeddings, keeping the vector table in step with the
 * catalogue's queues. An upsert passes through validation, a catalogue check, a staged write and
 * then the clearing of stale marks, and the marks must come last so that a failed write leaves its
 * photos marked. A reset likewise drops the table before it empties the queues. Writes run as
 * tasks holding the store's write guard, while the readers open the table without one and treat an
 * absent table as empty. Failures travel as text, and the outer upsert and reset calls strip
 * source locations from it before returning.
 */
#include "vector_store/ImageEmbeddings.h"

#include <algorithm>

#include "catalogue/CatalogueLock.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"
#include "support/HalfFloat.h"
#include "vector_records/SourceLocations.h"
#include "vector_store/StagedUpsert.h"
#include "vector_store/VectorTask.h"

namespace ovelmere::core {

namespace {

// These texts are the sole difference between opening for reading and opening for cleanup: both
// functions call openStoreTable on the same table.
const TableOpeningTexts kReadTexts{.storeNoun = "vector store", .tableNoun = "image-embedding table"};
const TableOpeningTexts kCleanupTexts{
    .storeNoun = "vector store", .tableNoun = "image-vector table", .censusNoun = "vector table"};

// The order of these columns is a contract with the writer in storeValidated, which addresses them
// by position from 0 to 5. The vector holds 16-bit half-float patterns in unsigned integers, and
// its width is part of the type: 512 gives USMALLINT[512], or 1,024 bytes of values per row.
std::vector<StageColumn> imageEmbeddingSchema(uint32_t width)
{
    return {
        {"image_id", "BIGINT"},
        {"model_name", "VARCHAR"},
        {"model_version", "VARCHAR"},
        {"preprocessing_version", "VARCHAR"},
        {"embedding_dimension", "UINTEGER"},
        {"vector", "USMALLINT[" + std::to_string(width) + "]"},
    };
}

// Joins the messages that are set with single spaces, in the order given. With none set the result
// is nullopt, so a clean store carries no error text.
std::optional<std::string> joinPresent(std::initializer_list<const std::optional<std::string>*> messages)
{
    std::string joined;
    for (const std::optional<std::string>* message : messages) {
        if (!*message)
            continue;
        joined += (joined.empty() ? "" : " ") + **message;
    }
    if (joined.empty())
        return std::nullopt;
    return joined;
}

// Probes the table and creates it only when the error says it is missing; any other error is
// returned, so a table that exists but cannot be read is not taken for a new store. The width
// matters only for creation and is not compared with an existing table here.
Expected<VectorConnection> openImageTableForWrite(uint32_t width)
{
    constexpr std::string_view label = "upsert_image_embeddings";
    Expected<VectorConnection> connection = connectStoreForWriting(label, "vector store");
    if (!connection.ok())
        return fail(connection.error());
    Status opened = connection->execute("SELECT 1 FROM image_embeddings LIMIT 0");
    if (opened.ok())
        return connection;
    if (!isMissingTableError(opened.error()))
        return fail(std::string(label) + ": image-embedding table open failed: " + opened.error());
    if (Status made = createTable(*connection, kImageEmbeddingTable, imageEmbeddingSchema(width)); !made.ok())
        return fail(std::string(label) + ": image-embedding table create failed: " + made.error());
    return connection;
}

ImageEmbeddingStoreResult storeValidated(VectorStoreWriteGuard& held, std::vector<ValidatedImageEmbedding>& records,
                                         uint32_t dimension, const std::optional<std::string>& rejectionMessage,
                                         const std::vector<ImageVectorStaleMark>& consumedMarks)
{
    std::optional<std::string> catalogueWarning;
    uint64_t droppedNotCatalogued = 0;
    std::vector<int64_t> ids;
    // Taken before the filter below, since the catalogue must be asked about every validated
    // record.
    for (const ValidatedImageEmbedding& record : records)
        ids.push_back(record.imageId);
    // Photos may have left the catalogue while their embeddings were computed, so their records
    // are dropped and counted. If the check itself fails, all records are kept and a warning is
    // attached instead.
    Expected<std::unordered_set<int64_t>> catalogued = cataloguedImageIdsFromCatalogue(ids);
    if (catalogued.ok()) {
        const size_t before = records.size();
        std::erase_if(records, [&](const ValidatedImageEmbedding& r) { return !catalogued->contains(r.imageId); });
        droppedNotCatalogued = before - records.size();
    } else {
        writeDiagnostic("upsert_image_embeddings: the catalogue check was skipped: " + catalogued.error());
        catalogueWarning = "Whether every photo is still catalogued could not be checked; all were stored: " +
                           catalogued.error();
    }
    // When every record was dropped the answer is still stored, with the dropped count to explain
    // it. The vector table is not opened and the stale marks stay in place.
    if (records.empty())
        return {.status = "stored",
                .error = joinPresent({&rejectionMessage, &catalogueWarning}),
                .droppedNotCatalogued = droppedNotCatalogued};

    Expected<VectorConnection> connection = openImageTableForWrite(dimension);
    if (!connection.ok())
        return {.status = "open_failed",
                .error = "The vector database's image-embedding table could not be opened: " + connection.error()};
    // The writer below reads exactly dimension values from each vector without a bounds check, so
    // every length is verified first. One mismatch refuses the whole call before anything is
    // staged.
    for (const ValidatedImageEmbedding& record : records) {
        if (record.vector.size() != dimension)
            return {.status = "batch_failed",
                    .error = "The column batch for image embeddings could not be built: image " +
                             std::to_string(record.imageId) + " carries " + std::to_string(record.vector.size()) +
                             " value(s) for a " + std::to_string(dimension) + "-wide table"};
    }
    // The key names the photo and both versions but not the model name, so rows of the same photo
    // under different versions are told apart.
    const std::optional<StagedUpsertFailure> failed = stagedUpsert(
        *connection, kImageEmbeddingTable, imageEmbeddingSchema(dimension),
        {"image_id", "model_version", "preprocessing_version"}, records.size(),
        [&](ChunkWriter& writer, uint64_t first, uint64_t count) {
            // Row numbers restart in each chunk, so first is added to find the record: with first
            // at 2,048, row 3 is records[2051].
            for (uint64_t row = 0; row < count; ++row) {
                const ValidatedImageEmbedding& record = records[first + row];
                writer.setInt64(0, row, record.imageId);
                writer.setText(1, row, record.modelName);
                writer.setText(2, row, record.modelVersion);
                writer.setText(3, row, record.preprocessingVersion);
                writer.setUInt32(4, row, dimension);
                uint16_t* values = writer.halves(5, row, dimension);
                for (uint32_t i = 0; i < dimension; ++i)
                    values[i] = halfFromFloat(record.vector[i]);
            }
        });
    // A failure while building the batch gets its own status; failures of the other steps are
    // reported as store_failed.
    if (failed && failed->step == StagedUpsertFailure::Step::batch)
        return {.status = "batch_failed",
                .error = "The column batch for image embeddings could not be built: " + failed->cause};
    if (failed)
        return {.status = "store_failed", .error = "Failed to store image embeddings: " + failed->cause};
    held.release();  // the marks are the catalogue's: consumed without the store's lock

    std::unordered_set<int64_t> storedIds(ids.size());
    for (const ValidatedImageEmbedding& record : records)
        storedIds.insert(record.imageId);
    // Only marks of photos stored in this call are cleared. With marks for 7, 8 and 9 and the
    // record for 8 rejected, 7 and 9 are cleared and 8 stays marked for another embedding.
    std::vector<ImageVectorStaleMark> kept;
    for (const ImageVectorStaleMark& mark : consumedMarks) {
        if (storedIds.contains(mark.imageId))
            kept.push_back(mark);
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first and must
    // place equal marks side by side.
    std::sort(kept.begin(), kept.end(), staleMarkBefore);
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    uint64_t marksConsumed = 0;
    std::optional<std::string> markWarning;
    Expected<uint64_t> consumed = consumeImageVectorStaleMarksFromCatalogue(kept);
    if (consumed.ok()) {
        marksConsumed = *consumed;
    } else {
        writeDiagnostic("upsert_image_embeddings: the stale marks were left in place: " + consumed.error());
        // The status stays stored, because the vectors are written. A mark left behind costs a
        // repeated embedding, not a lost one.
        markWarning = "The vectors were stored, but " + std::to_string(kept.size()) +
                      " stale mark(s) could not be cleared and will be re-embedded next time: " + consumed.error();
    }
    return {.status = "stored",
            .stored = records.size(),
            .marksConsumed = marksConsumed,
            .error = joinPresent({&rejectionMessage, &catalogueWarning, &markWarning}),
            .droppedNotCatalogued = droppedNotCatalogued};
}

// Both queues are emptied in one transaction, so neither is cleared without the other. The error
// text depends on the ROLLBACK: it claims that nothing was changed only when that succeeded.
Status clearSearchIndexQueues(Connection& connection, std::string_view label)
{
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return fail("BEGIN failed: " + begun.error());
    if (Status cleared = connection.execute("DELETE FROM image_vector_stale; DELETE FROM image_vector_pending_delete;");
        !cleared.ok()) {
        const std::string text = std::string(label) + ": clearing the search-index queues failed: " + cleared.error();
        Status undone = connection.execute("ROLLBACK;");
        if (undone.ok())
            return fail(text + "; nothing was changed (rolled back)");
        return fail(text + "; its ROLLBACK also failed: " + undone.error());
    }
    // After a failed COMMIT the ROLLBACK ends whatever transaction is still open. Its own result
    // is ignored, so the caller gets the error that mattered.
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        (void)connection.execute("ROLLBACK;");
        return fail("COMMIT failed: " + committed.error());
    }
    return {};
}

// The table goes first and the queues second. If the drop fails, the queues still describe the
// existing table; if clearing them fails, a second reset finds no table and goes straight on to
// the queues.
Status resetTask()
{
    constexpr std::string_view label = "reset_image_embeddings";
    const std::optional<std::string> folder = faceEmbeddingStoreUri();
    if (!folder)
        return fail(std::string(label) + ": catalogue path is not initialized");
    Expected<StoreFolderState> state = examineStoreFolder(*folder, label, "vector store");
    if (!state.ok())
        return fail(state.error());
    // Connects only where a store folder exists, so that a reset does not create one. An empty
    // optional means there is nothing to drop, and the queues are still cleared.
    Expected<std::optional<VectorConnection>> existing =
        *state == StoreFolderState::directory ? VectorConnection::connectExisting(*folder)
                                              : Expected<std::optional<VectorConnection>>(std::nullopt);
    if (!existing.ok())
        return fail(std::string(label) + ": vector store connect failed: " + existing.error());
    if (std::optional<VectorConnection>& connection = *existing) {
        Expected<std::vector<std::string>> names = connection->tableNames();
        if (!names.ok())
            return fail(std::string(label) + ": vector table census failed: " + names.error());
        if (std::find(names->begin(), names->end(), kImageEmbeddingTable) != names->end()) {
            Status dropped = connection->execute("DROP TABLE image_embeddings");
            // A table that vanished between the census and the drop already has the wanted state,
            // so that error is accepted.
            if (!dropped.ok() && !isMissingTableError(dropped.error()))
                return fail(std::string(label) + ": the search index could not be removed: " + dropped.error());
        }
    }
    // Locked only now, so the catalogue is not held during the slower store work. The guard lives
    // until the queues have been cleared.
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return fail(std::string(label) + ": the catalog is not open");
    return clearSearchIndexQueues(guard.connection(), label);
}

}  // namespace

// Rejected records do not stop valid ones: of ten records with two rejected, eight go on and the
// answer can be stored with an error text. Callers must therefore judge by status, not by whether
// error is set. No input gives empty, and no valid record gives invalid.
ImageEmbeddingStoreResult upsertImageEmbeddingsTask(VectorStoreWriteGuard& held,
                                                    const std::vector<ImageEmbeddingRecord>& records,
                                                    const std::vector<ImageVectorStaleMark>& consumedMarks)
{
    if (records.empty())
        return {.status = "empty"};
    ImageEmbeddingValidation validation = validateImageEmbeddingRecords(records);
    std::optional<std::string> rejectionMessage;
    if (validation.rejected > 0)
        rejectionMessage = std::to_string(validation.rejected) + " record(s) were rejected and not stored; the first: " +
                           validation.firstRejection.value_or("no reason recorded");
    if (validation.records.empty())
        return {.status = "invalid", .error = rejectionMessage.value_or("No image embedding passed validation.")};
    return storeValidated(held, validation.records, validation.dimension, rejectionMessage, consumedMarks);
}

ImageEmbeddingStoreResult upsertImageEmbeddings(std::vector<ImageEmbeddingRecord> records,
                                                std::vector<ImageVectorStaleMark> consumedMarks)
{
    ImageEmbeddingStoreResult result = runVectorWriteTask(
        "upsert_image_embeddings", "store the image embeddings",
        [records = std::move(records), marks = std::move(consumedMarks)](VectorStoreWriteGuard& held) {
            return upsertImageEmbeddingsTask(held, records, marks);
        },
        [](VectorTaskFailure failure, const std::string& text) {
            std::string error = text;
            if (failure == VectorTaskFailure::runtimeUnavailable)
                error = "Image embeddings could not be stored: " + text;
            else if (failure == VectorTaskFailure::taskFailed)
                error = "Image embedding runtime task failed: " + text;
            return ImageEmbeddingStoreResult{.status = "store_failed", .error = error};
        });
    // Applies to warnings on a stored result as well as to failures, since both use the same
    // field.
    if (result.error)
        result.error = stripSourceLocations(*result.error);
    return result;
}

Expected<OpenedTable> openImageTableForRead(std::string_view label)
{
    return openStoreTable(kImageEmbeddingTable, label, kReadTexts);
}

Expected<OpenedTable> openImageTableForCleanup(std::string_view label)
{
    return openStoreTable(kImageEmbeddingTable, label, kCleanupTexts);
}

// Tells an empty store from an unreadable one: an absent table gives a count of 0 with storeOk
// set, while storeOk is not set here when the count fails. The reason for a failure goes to the
// diagnostics, not to the caller.
ImageEmbeddingCount imageEmbeddingCount(std::string modelVersion, std::string preprocessingVersion)
{
    bool launcherWrote = false;  // an unavailable runtime has written its own line
    Expected<uint64_t> counted = runVectorTask(
        "image_embedding_count", "count the image embeddings",
        [modelVersion = std::move(modelVersion), preprocessingVersion = std::move(preprocessingVersion)]() -> Expected<uint64_t> {
            Expected<OpenedTable> table = openImageTableForRead("image_embedding_count");
            if (!table.ok())
                return fail(table.error());
            if (!table->present())
                return uint64_t{0};
            // The filter builder is shared with the face embeddings, whose table uses the same two
            // version column names.
            Expected<uint64_t> count = table->connection->countRows(
                kImageEmbeddingTable, faceEmbeddingVersionFilter(modelVersion, preprocessingVersion));
            if (!count.ok())
                return fail("image_embedding_count: count_rows failed: " + count.error());
            return count;
        },
        [&launcherWrote](VectorTaskFailure failure, const std::string& text) -> Expected<uint64_t> {
            // Set through a reference to the local flag, which is read after runVectorTask has
            // returned; it prevents the same failure being written twice.
            launcherWrote = failure == VectorTaskFailure::runtimeUnavailable;
            if (failure == VectorTaskFailure::taskFailed)
                return fail("image_embedding_count: count task failed: " + text);
            return fail(text);
        });
    if (!counted.ok()) {
        if (!launcherWrote)
            writeDiagnostic(counted.error());
        return {};
    }
    return {.storeOk = true, .count = *counted};
}

// Counts rows of all versions, so a photo embedded under two versions counts twice. Unlike
// imageEmbeddingCount it opens the table in the calling thread, and it returns its error without
// writing a line.
Expected<uint64_t> imageEmbeddingTotalCount()
{
    Expected<OpenedTable> table = openImageTableForRead("image_embedding_total_count");
    if (!table.ok())
        return fail(table.error());
    if (!table->present())
        return uint64_t{0};
    Expected<uint64_t> count = table->connection->countRows(kImageEmbeddingTable, "");
    if (!count.ok())
        return fail("image_embedding_total_count: count_rows failed: " + count.error());
    return count;
}

ImageEmbeddingResetResult resetImageEmbeddings()
{
    bool launcherWrote = false;  // an unavailable runtime has written its own line
    Status reset = runVectorWriteTask("reset_image_embeddings", "reset the search index",
                                      [](VectorStoreWriteGuard&) { return resetTask(); },
                                      [&launcherWrote](VectorTaskFailure failure, const std::string& text) -> Status {
                                          launcherWrote = failure == VectorTaskFailure::runtimeUnavailable;
                                          if (failure == VectorTaskFailure::taskFailed)
                                              return fail("reset_image_embeddings: the reset task failed: " + text);
                                          return fail(text);
                                      });
    if (!reset.ok()) {
        if (!launcherWrote)
            writeDiagnostic(reset.error());
        // The diagnostics get the full text, the caller a copy without source locations.
        return {.error = stripSourceLocations(reset.error())};
    }
    return {.ok = true};
}

// Collects the distinct photo ids behind a filter and fails rather than return a partial set, as a
// missing id would look like a photo without a vector. The filter is SQL text placed directly
// after WHERE; an empty one selects the whole table.
Expected<std::unordered_set<int64_t>> scanImageVectorIds(VectorConnection& connection, std::string_view filter)
{
    Expected<uint64_t> count = connection.countRows(kImageEmbeddingTable, filter);
    if (!count.ok())
        return fail("the image-vector count failed: " + count.error());
    std::unordered_set<int64_t> ids;
    if (*count == 0)
        return ids;
    ids.reserve(*count);
    std::string sql = "SELECT image_id FROM image_embeddings";
    if (!filter.empty())
        sql += " WHERE " + std::string(filter);
    Expected<ChunkedResult> result = ChunkedResult::run(connection.database(), sql);
    if (!result.ok())
        return fail("the image-vector id scan failed: " + result.error());
    uint64_t read = 0;
    while (std::optional<ResultChunk> chunk = result->next()) {
        const uint64_t* validity = nullptr;
        const int64_t* values = chunk->int64Column("image_id", &validity);
        if (!values)
            return fail("the image-vector id scan returned no Int64 image_id column");
        // Validity has one bit per row in 64-bit words, so row 130 is bit 2 of word 2; no mask at
        // all means no NULLs.
        for (uint64_t row = 0; row < chunk->size(); ++row) {
            if (validity && !((validity[row / 64] >> (row % 64)) & 1u))
                return fail("the image-vector id scan returned a NULL image_id");
            ids.insert(values[row]);
            ++read;
        }
    }
    if (result->failure())
        return fail("the image-vector id scan failed: " + *result->failure());
    // Compares rows read, not ids.size(), because a photo can have several rows: two for photo 7
    // and one for photo 8 give three rows but two ids. A write landing between the count and the
    // scan can also trigger this error.
    if (read != *count)
        return fail("the image-vector id scan returned " + std::to_string(read) + " row(s) where the store counted " +
                    std::to_string(*count));
    return ids;
}

// Copies each row into its own ReadVector, so the result does not depend on the chunk's memory. A
// single NULL id fails the whole chunk, and rows already copied are discarded.
Expected<std::vector<ReadVector>> imageEmbeddingVectorsFromChunk(const ResultChunk& chunk)
{
    const uint64_t* validity = nullptr;
    const int64_t* ids = chunk.int64Column("image_id", &validity);
    if (!ids)
        return fail("the image-vector read returned no Int64 image_id column");
    Expected<VectorColumn> vectors = chunk.vectorColumn("vector");
    if (!vectors.ok()) {
        // Matches the error by its exact wording, so changing that text in vectorColumn would send
        // this case to the general message below.
        if (vectors.error() == "no fixed-size vector column")
            return fail("the image-vector read returned no fixed-size vector column");
        return fail("the image-vector read returned " + vectors.error());
    }
    std::vector<ReadVector> read;
    for (uint64_t row = 0; row < chunk.size(); ++row) {
        if (validity && !((validity[row / 64] >> (row % 64)) & 1u))
            return fail("the image-vector read returned a NULL image_id");
        ReadVector vector{.imageId = ids[row]};
        vector.values.resize(vectors->width);
        // Values are read through at(), which leaves the column's element type to VectorColumn
        // instead of assuming one here.
        for (uint64_t i = 0; i < vectors->width; ++i)
            vector.values[i] = vectors->at(row, i);
        read.push_back(std::move(vector));
    }
    return read;
}

}  // namespace ovelmere::core
