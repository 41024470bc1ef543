/*
 * Keeps one copy of the face vectors and one of the image vectors in memory, so that repeated
 * searches need not read the store. A request asks the cache, waits for the table's build lock,
 * asks again and then reads, in parts at once if it can and with one plain query if not. The write
 * lock's generation ties a copy to the store's contents: an odd value means a writer is at work, a
 * changed one that a writer came by. A copy read under such conditions is not cached. Callers
 * share copies through shared_ptr, so clearing the cache leaves theirs intact.
 */
#include "vector_store/VectorSnapshots.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "vector_store/EmbeddingRuntime.h"
#include "vector_store/FaceEmbeddings.h"
#include "vector_store/PartedRead.h"
#include "vector_store/VectorScanBlocks.h"

namespace ovelmere::core {

namespace {

// A single slot, replaced as a whole. `mutex` is held for brief field accesses and `building`
// across a whole read of the store, so bytes() and clear() do not wait for a read in progress.
template <class Snapshot>
struct SnapshotCache {
    std::mutex mutex;  // guards the fields below
    // These three are the key of the kept copy and mean something only while `snapshot` is set.
    uint64_t serial = 0;
    uint64_t generation = 0;
    std::string filter{};
    std::shared_ptr<const Snapshot> snapshot{};
    std::mutex building;  // one read of the store at a time per table

    // The kept copy when it is still the store's contents; a copy that is not lets go.
    std::shared_ptr<const Snapshot> current(uint64_t atSerial, const std::string& atFilter, uint64_t atGeneration)
    {
        std::lock_guard lock(mutex);
        // A copy kept at generation 8 serves requests at 8. At 9 a writer holds the lock and at 10
        // it has finished, so neither matches.
        if (snapshot && serial == atSerial && filter == atFilter && generation == atGeneration && atGeneration % 2 == 0)
            return snapshot;
        // A request that differs only in its filter leaves the copy in place: it still matches the
        // store and can serve its own filter until keep() replaces it.
        if (snapshot && (serial != atSerial || generation != atGeneration))
            snapshot.reset();
        return nullptr;
    }

    // Keeps a copy read at generation `before` when no writer held the lock at any time
    // during the read.
    void keep(uint64_t atSerial, const std::string& atFilter, uint64_t before,
              std::shared_ptr<const Snapshot> read)
    {
        // Read after the rows are in: 8 before and 8 after is kept, 8 and then 10 means a writer
        // came and went, and 9 before means one was already at work.
        const uint64_t after = vectorStoreWriteLock().generation();
        if (before % 2 != 0 || after != before)
            return;
        std::lock_guard lock(mutex);
        serial = atSerial;
        filter = atFilter;
        // This is the generation of the read, not the current one, so a writer that starts after
        // the check above just makes the next current() miss.
        generation = before;
        snapshot = std::move(read);
    }

    size_t bytes()
    {
        // Copies that searches still hold after the cache let go of them are not counted.
        std::lock_guard lock(mutex);
        return snapshot ? snapshot->bytes() : 0;
    }

    void clear()
    {
        // The key fields can stay as they are, since current() tests the pointer first.
        std::lock_guard lock(mutex);
        snapshot.reset();
    }
};

SnapshotCache<FaceVectorSnapshot>& faceCache()
{
    static auto* cache = new SnapshotCache<FaceVectorSnapshot>;  // lives until the process ends
    return *cache;
}

SnapshotCache<ImageVectorSnapshot>& imageCache()
{
    // Not freed at exit either, so a thread still running then does not meet a destroyed mutex.
    static auto* cache = new SnapshotCache<ImageVectorSnapshot>;
    return *cache;
}

// Stores the sum of squares of each row in double precision. Blocks may run on several threads
// without a lock because the result is sized beforehand and each block writes just its own rows.
void computeSumsOfSquares(FaceVectorSnapshot& faces)
{
    faces.sumsOfSquares.assign(faces.size(), 0.0);
    const size_t width = faces.width;
    forEachScanBlock(faces.size(), [&](size_t first, size_t last) {
        size_t row = first;
        // Four rows at a time, the rest one by one: a block of 10 rows takes 0 to 3 and 4 to 7
        // here, then 8 and 9 in the loop below. Both loops add in index order, so a row's sum does
        // not depend on which of them took it.
        for (; row + 4 <= last; row += 4) {
            const float* a = faces.row(row);
            const float* b = faces.row(row + 1);
            const float* c = faces.row(row + 2);
            const float* d = faces.row(row + 3);
            double sa = 0;
            double sb = 0;
            double sc = 0;
            double sd = 0;
            for (size_t i = 0; i < width; ++i) {
                sa += static_cast<double>(a[i]) * static_cast<double>(a[i]);
                sb += static_cast<double>(b[i]) * static_cast<double>(b[i]);
                sc += static_cast<double>(c[i]) * static_cast<double>(c[i]);
                sd += static_cast<double>(d[i]) * static_cast<double>(d[i]);
            }
            faces.sumsOfSquares[row] = sa;
            faces.sumsOfSquares[row + 1] = sb;
            faces.sumsOfSquares[row + 2] = sc;
            faces.sumsOfSquares[row + 3] = sd;
        }
        for (; row < last; ++row) {
            const float* values = faces.row(row);
            double sum = 0;
            for (size_t i = 0; i < width; ++i)
                sum += static_cast<double>(values[i]) * static_cast<double>(values[i]);
            faces.sumsOfSquares[row] = sum;
        }
    });
}

// The width of the vectors matching `filter` in `table`; 0 when it cannot be read.
uint64_t vectorWidth(VectorConnection& connection, std::string_view table, const std::string& filter)
{
    // One row speaks for the whole selection here, so the chunk callbacks compare this width with
    // that of the rows they get.
    Expected<int64_t> width = connection.queryValue<int64_t>("SELECT array_length(vector) FROM \"" +
                                                             std::string(table) + "\" WHERE (" + filter + ") LIMIT 1");
    return width.ok() && *width > 0 ? static_cast<uint64_t>(*width) : 0;
}

// The rows read in parts at once; null when the parted read could not be used.
std::shared_ptr<FaceVectorSnapshot> readFacesInParts(VectorConnection& connection, const std::string& filter,
                                                     const std::vector<ReadPart>& parts, uint64_t count)
{
    auto faces = std::make_shared<FaceVectorSnapshot>();
    faces->width = vectorWidth(connection, kFaceEmbeddingTable, filter);
    if (faces->width == 0)
        return nullptr;
    // Sized now rather than grown, because parts are copied to their own offsets in no fixed order
    // and a reallocation would move the buffers under another part's copy.
    faces->faceObservationIds.resize(count);
    faces->imageIds.resize(count);
    faces->analyzedImageIds.resize(count);
    faces->faceIndexes.resize(count);
    faces->values.resize(count * faces->width);
    const bool read = runPartedRead(
        connection,
        "SELECT face_observation_id, image_id, analyzed_image_id, face_index, vector FROM face_embeddings WHERE (" +
            filter + ")",
        parts, [&](const ReadPart& part, const ResultChunk& chunk, uint64_t at) {
            const std::optional<FaceChunkColumns> columns = faceChunkColumns(chunk);
            if (!columns || columns->vectors.width != faces->width)
                return false;  // the plain read skips what it cannot use
            const auto& [faceIds, imageIds, analyzedIds, faceIndexes, vectorColumn] = *columns;
            const VectorColumn* vectors = &vectorColumn;
            const uint64_t rows = chunk.size();
            // `at` counts within the part: with an offset of 5000 and `at` of 2048 the chunk
            // starts at row 7048, and its values at 7048 * width.
            const uint64_t first = part.offset + at;
            std::copy(faceIds, faceIds + rows, faces->faceObservationIds.begin() + first);
            std::copy(imageIds, imageIds + rows, faces->imageIds.begin() + first);
            std::copy(analyzedIds, analyzedIds + rows, faces->analyzedImageIds.begin() + first);
            std::copy(faceIndexes, faceIndexes + rows, faces->faceIndexes.begin() + first);
            std::copy(vectors->singles, vectors->singles + rows * faces->width,
                      faces->values.begin() + first * faces->width);
            return true;
        });
    // A copy that was filled in part is dropped here, and the caller turns to the plain read.
    return read ? faces : nullptr;
}

// Reads the matching faces into a new copy. The two ways differ on batches they cannot use: the
// parted read gives up as a whole, while the plain one leaves the batch out, so its copy can hold
// fewer rows than were counted.
Expected<std::shared_ptr<const FaceVectorSnapshot>> readFaces(VectorConnection& connection, const std::string& filter,
                                                              uint64_t generation)
{
    auto faces = std::make_shared<FaceVectorSnapshot>();
    Expected<uint64_t> count = connection.countRows(kFaceEmbeddingTable, filter);
    if (!count.ok())
        return fail("stored_face_embeddings: count " + count.error());
    // No matching rows is a success with an empty copy, which can be cached like a full one.
    if (*count == 0)
        return std::shared_ptr<const FaceVectorSnapshot>(std::move(faces));
    // In parts at once when no writer is at work; the parts saw one state of the store when
    // no writer took the lock before they were all done.
    if (generation % 2 == 0) {
        Expected<std::vector<ReadPart>> parts = planPartedRead(connection, kFaceEmbeddingTable, filter, *count);
        if (parts.ok() && !parts->empty()) {
            std::shared_ptr<FaceVectorSnapshot> parted = readFacesInParts(connection, filter, *parts, *count);
            if (parted && vectorStoreWriteLock().generation() == generation) {
                // Done after the generation check, so that a copy about to be dropped does not
                // cost this pass.
                computeSumsOfSquares(*parted);
                return std::shared_ptr<const FaceVectorSnapshot>(std::move(parted));
            }
        }
    }
    // The LIMIT keeps the result within the space reserved below, even if rows were added since
    // the count.
    Expected<ChunkedResult> result = ChunkedResult::run(
        connection.database(), "SELECT face_observation_id, image_id, analyzed_image_id, face_index, vector FROM "
                               "face_embeddings WHERE " + filter + " LIMIT " + std::to_string(*count));
    if (!result.ok())
        return fail("stored_face_embeddings: query " + result.error());
    faces->faceObservationIds.reserve(*count);
    faces->imageIds.reserve(*count);
    faces->analyzedImageIds.reserve(*count);
    faces->faceIndexes.reserve(*count);
    while (std::optional<ResultChunk> chunk = result->next()) {
        const std::optional<FaceChunkColumns> columns = faceChunkColumns(*chunk);
        if (!columns)
            continue;  // a malformed batch is skipped, not a failure
        const auto& [faceIds, imageIds, analyzedIds, faceIndexes, vectorColumn] = *columns;
        const VectorColumn* vectors = &vectorColumn;
        // The first usable batch sets the width for the whole copy.
        if (faces->values.empty() && faces->size() == 0) {
            faces->width = vectors->width;
            faces->values.reserve(*count * faces->width);
        }
        // Row n's values start at n * width, for instance at 1536 for row 3 of width 512. A batch
        // of another width would shift the rows after it.
        if (vectors->width != faces->width)
            continue;
        const uint64_t rows = chunk->size();
        faces->faceObservationIds.insert(faces->faceObservationIds.end(), faceIds, faceIds + rows);
        faces->imageIds.insert(faces->imageIds.end(), imageIds, imageIds + rows);
        faces->analyzedImageIds.insert(faces->analyzedImageIds.end(), analyzedIds, analyzedIds + rows);
        faces->faceIndexes.insert(faces->faceIndexes.end(), faceIndexes, faceIndexes + rows);
        faces->values.insert(faces->values.end(), vectors->singles, vectors->singles + rows * vectors->width);
    }
    // The loop also ends when fetching fails, so running out of chunks does not by itself mean
    // that the result was complete.
    if (result->failure())
        return fail("stored_face_embeddings: collect " + *result->failure());
    computeSumsOfSquares(*faces);
    return std::shared_ptr<const FaceVectorSnapshot>(std::move(faces));
}

// The rows read in parts at once; null when the parted read could not be used or was cancelled.
std::shared_ptr<ImageVectorSnapshot> readImagesInParts(VectorConnection& connection, const std::string& filter,
                                                       const std::vector<ReadPart>& parts, uint64_t count,
                                                       const std::atomic<bool>& cancel)
{
    auto images = std::make_shared<ImageVectorSnapshot>();
    images->width = vectorWidth(connection, kImageEmbeddingTable, filter);
    if (images->width == 0)
        return nullptr;
    images->imageIds.resize(count);
    // This path takes half-precision vectors. Single-precision ones make the callback below give
    // up, and the plain read handles both.
    images->halfValues.resize(count * images->width);
    const bool read = runPartedRead(
        connection, "SELECT image_id, vector FROM image_embeddings WHERE (" + filter + ")", parts,
        [&](const ReadPart& part, const ResultChunk& chunk, uint64_t at) {
            // Ends in a null answer just like an unusable chunk, so readImages() looks at `cancel`
            // itself to tell the two apart.
            if (cancel.load())
                return false;
            // No validity mask is requested, because the caller comes here only after counting
            // that no matching row lacks an id or a vector.
            const int64_t* ids = chunk.int64Column("image_id", nullptr);
            Expected<VectorColumn> vectors = chunk.vectorColumn("vector");
            if (!ids || !vectors.ok() || vectors->element != VectorColumn::Element::half ||
                vectors->width != images->width)
                return false;  // the plain read answers what is wrong
            const uint64_t rows = chunk.size();
            const uint64_t first = part.offset + at;
            std::copy(ids, ids + rows, images->imageIds.begin() + first);
            std::copy(vectors->halves, vectors->halves + rows * images->width,
                      images->halfValues.begin() + first * images->width);
            return true;
        });
    if (!read)
        return nullptr;
    images->rowsRead = count;
    return images;
}

// Answers a copy, an error, or a result without a snapshot when `cancel` was set. Unlike the face
// read, the plain read here fails on vectors of mixed shape, on a NULL id and on a row count that
// does not add up, rather than searching fewer rows.
Expected<ImageSnapshotRead> readImages(VectorConnection& connection, const std::string& filter,
                                       const std::atomic<bool>& cancel,
                                       const std::function<void(uint64_t total)>& onTotal, uint64_t generation)
{
    // In parts at once when no writer is at work and every row has an id and a vector; the
    // parts saw one state of the store when no writer took the lock before they were all done.
    if (generation % 2 == 0) {
        Expected<uint64_t> total = connection.countRows(kImageEmbeddingTable, filter);
        Expected<uint64_t> complete = connection.countRows(
            kImageEmbeddingTable, "(" + filter + ") AND image_id IS NOT NULL AND vector IS NOT NULL");
        // Parts write to slots sized by the total, so each row has to fill its own. With 1000 rows
        // of which 998 are complete, the plain read takes over.
        if (total.ok() && complete.ok() && *total == *complete) {
            Expected<std::vector<ReadPart>> parts = planPartedRead(connection, kImageEmbeddingTable, filter, *total);
            if (parts.ok() && !parts->empty()) {
                // If the parted read comes to nothing, the plain read reports a total again, so a
                // receiver has to take the latest value and not add them up.
                if (onTotal)
                    onTotal(*total);
                std::shared_ptr<ImageVectorSnapshot> parted =
                    readImagesInParts(connection, filter, *parts, *total, cancel);
                // Tested before the copy, since a cancelled parted read is null as well and would
                // otherwise start the plain read.
                if (cancel.load())
                    return ImageSnapshotRead{};
                if (parted && vectorStoreWriteLock().generation() == generation)
                    return ImageSnapshotRead{.snapshot = std::move(parted)};
            }
        }
    }
    // Rows written after this point are not seen: the read is one snapshot of the store.
    if (Status pinned = connection.execute("BEGIN TRANSACTION"); !pinned.ok())
        return fail("the search index version could not be pinned: " + pinned.error());
    // Ends the transaction on every way out below. Being declared before `rows`, it is destroyed
    // after it, so the result is released before the COMMIT.
    struct EndTransaction {
        VectorConnection& connection;
        ~EndTransaction() { (void)connection.execute("COMMIT"); }
    } ending{connection};
    // Counted anew inside the transaction, because this total is compared with the rows read at
    // the end.
    Expected<uint64_t> total = connection.countRows(kImageEmbeddingTable, filter);
    if (!total.ok())
        return fail("the search index could not be counted: " + total.error());
    if (onTotal)
        onTotal(*total);
    Expected<ChunkedResult> rows =
        ChunkedResult::run(connection.database(), "SELECT image_id, vector FROM image_embeddings WHERE " + filter);
    if (!rows.ok())
        return fail("the search index could not be read: " + rows.error());
    auto images = std::make_shared<ImageVectorSnapshot>();
    images->imageIds.reserve(*total);
    while (std::optional<ResultChunk> chunk = rows->next()) {
        if (cancel.load())
            return ImageSnapshotRead{};
        const uint64_t* idValidity = nullptr;
        const int64_t* ids = chunk->int64Column("image_id", &idValidity);
        if (!ids)
            return fail(std::string("the search read returned no Int64 image_id column"));
        Expected<VectorColumn> vectors = chunk->vectorColumn("vector");
        if (!vectors.ok()) {
            // Told apart by its wording: if vectorColumn() words this error differently, the case
            // falls through to the general message below.
            if (vectors.error() == "no fixed-size vector column")
                return fail(std::string("the search read returned no fixed-size vector column"));
            return fail("the search index holds " + vectors.error());
        }
        const bool halves = vectors->element == VectorColumn::Element::half;
        // `rowsRead` marks the first chunk rather than `imageIds`, which stays empty when that
        // chunk holds nothing but NULL vectors although it has already set the shape.
        if (images->rowsRead == 0) {
            images->width = vectors->width;
            images->halves = halves;
            if (halves)
                images->halfValues.reserve(*total * images->width);
            else
                images->singleValues.reserve(*total * images->width);
        } else if (vectors->width != images->width || halves != images->halves) {
            return fail("the search index holds vectors of more than one shape");
        }
        const uint64_t count = chunk->size();
        for (uint64_t row = 0; row < count; ++row) {
            // The mask has one bit per row in 64-bit words, set when the value is present: row 70
            // is bit 6 of word 1. Without a mask no row is taken as NULL. Rows that lack a vector
            // are checked too.
            if (idValidity && !((idValidity[row / 64] >> (row % 64)) & 1u))
                return fail(std::string("the search read returned a NULL image_id"));
        }
        const uint64_t width = images->width;
        for (uint64_t row = 0; row < count; ++row) {
            if (!vectors->rowValid(row))
                continue;
            // Id and values are added together, so the n-th id belongs to the values from n *
            // width on.
            images->imageIds.push_back(ids[row]);
            if (halves)
                images->halfValues.insert(images->halfValues.end(), vectors->halves + row * width,
                                          vectors->halves + (row + 1) * width);
            else
                images->singleValues.insert(images->singleValues.end(), vectors->singles + row * width,
                                            vectors->singles + (row + 1) * width);
        }
        // Counts rows left out for want of a vector as well: 1000 rows with 2 such give 998 ids
        // but still match a total of 1000.
        images->rowsRead += count;
    }
    if (rows->failure())
        return fail("the search index could not be read: " + *rows->failure());
    // Without this check a short read that reported no error would pass for the full index, and
    // searches would miss images unnoticed.
    if (images->rowsRead != *total)
        return fail("the search index returned " + std::to_string(images->rowsRead) + " vector(s) where it counted " +
                    std::to_string(*total));
    return ImageSnapshotRead{.snapshot = std::move(images)};
}

}  // namespace

size_t FaceVectorSnapshot::bytes() const
{
    // Capacity rather than size, since space reserved for rows that were then skipped is held too.
    return values.capacity() * sizeof(float) + sumsOfSquares.capacity() * sizeof(double) +
           (faceObservationIds.capacity() + imageIds.capacity() + analyzedImageIds.capacity()) * sizeof(int64_t) +
           faceIndexes.capacity() * sizeof(uint32_t);
}

size_t ImageVectorSnapshot::bytes() const
{
    return imageIds.capacity() * sizeof(int64_t) + halfValues.capacity() * sizeof(uint16_t) +
           singleValues.capacity() * sizeof(float);
}

Expected<std::shared_ptr<const FaceVectorSnapshot>> faceVectorSnapshot(VectorConnection& connection,
                                                                       const std::string& filter)
{
    SnapshotCache<FaceVectorSnapshot>& cache = faceCache();
    const uint64_t serial = connection.databaseSerial();
    // This first look does not take `building`, so a hit need not wait for another search's read.
    if (std::shared_ptr<const FaceVectorSnapshot> kept =
            cache.current(serial, filter, vectorStoreWriteLock().generation()))
        return kept;
    // Searches that miss together queue here. The first one reads, and the others can find its
    // copy at the second look.
    std::lock_guard building(cache.building);
    // Taken again after the wait and before the read. The earlier value could be out of date and
    // make keep() refuse a good copy, while one taken after the read would hide a writer that came
    // during it.
    const uint64_t before = vectorStoreWriteLock().generation();
    if (std::shared_ptr<const FaceVectorSnapshot> kept = cache.current(serial, filter, before))
        return kept;  // read by the search that held the lock before this one
    Expected<std::shared_ptr<const FaceVectorSnapshot>> read = readFaces(connection, filter, before);
    // keep() may refuse the copy. The caller gets it all the same, and the next search reads the
    // store again.
    if (read.ok())
        cache.keep(serial, filter, before, *read);
    return read;
}

// Takes the same path as faceVectorSnapshot(), with progress and cancelling added. When a kept
// copy answers, `onTotal` is not called and `cancel` is not looked at.
Expected<ImageSnapshotRead> imageVectorSnapshot(VectorConnection& connection, const std::string& filter,
                                                const std::atomic<bool>& cancel,
                                                const std::function<void(uint64_t total)>& onTotal)
{
    SnapshotCache<ImageVectorSnapshot>& cache = imageCache();
    const uint64_t serial = connection.databaseSerial();
    if (std::shared_ptr<const ImageVectorSnapshot> kept =
            cache.current(serial, filter, vectorStoreWriteLock().generation()))
        return ImageSnapshotRead{.snapshot = kept};
    std::lock_guard building(cache.building);
    const uint64_t before = vectorStoreWriteLock().generation();
    if (std::shared_ptr<const ImageVectorSnapshot> kept = cache.current(serial, filter, before))
        return ImageSnapshotRead{.snapshot = kept};
    Expected<ImageSnapshotRead> read = readImages(connection, filter, cancel, onTotal, before);
    // A cancelled read is ok but has no snapshot, and keeping it would replace a copy with
    // nothing.
    if (read.ok() && read->snapshot)
        cache.keep(serial, filter, before, read->snapshot);
    return read;
}

size_t vectorSnapshotCacheBytes()
{
    // The caches are locked one after the other, so the sum need not reflect a single moment.
    return faceCache().bytes() + imageCache().bytes();
}

// Does not stop a read in progress, which may still put its copy into the cache afterwards.
void clearVectorSnapshotCache()
{
    faceCache().clear();
    imageCache().clear();
}

}  // namespace ovelmere::core
