/*
 * Follows an image embedding from raw record to stored row: half-float conversion, validation and
 * filter text are checked as plain functions, then upsert, count, read-back and reset run against
 * an open catalogue and its vector store folder. Validation normalizes vectors and refuses faulty
 * records before anything reaches the store, and the upsert then drops ids the catalogue does not
 * hold, so the store cases add their photos first. Stale marks live in the catalogue and link the
 * two: a caller reads a mark's generation before computing a vector and hands it to the upsert,
 * which consumes the mark if that generation is still current. Failures come back as status text
 * and error text that are compared with what callers see.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "VectorStoreFixture.h"
#include "support/HalfFloat.h"
#include "vector_records/ImageEmbeddingRecords.h"
#include "vector_records/ImageVectorStaleMarks.h"
#include "vector_store/FaceEmbeddings.h"
#include "vector_store/ImageEmbeddings.h"

namespace ovelmere::core {
namespace {

using testing::imageRecord;
using testing::kSearchPreprocessing;
using testing::kSearchVersion;

TEST(HalfFloat, RoundsToNearestEvenAndWidensExactly)
{
    struct Case { float value; uint16_t half; };
    // Halves near 1 are 1/1024 apart, so 1/2048 above 1 lies midway between 0x3c00 and 0x3c01 and
    // goes to the even 0x3c00, while 3/2048 lies midway between 0x3c01 and 0x3c02 and goes up. The
    // same rule sends 65520, midway between the largest finite half 65504 and 65536, to infinity
    // (0x7c00).
    const Case cases[] = {
        {1.0f, 0x3c00}, {-2.0f, 0xc000}, {0.5f, 0x3800}, {65504.0f, 0x7bff}, {65520.0f, 0x7c00},
        {1.0f + 1.0f / 2048, 0x3c00},          // a tie rounds to the even neighbour below
        {1.0f + 3.0f / 2048, 0x3c02},          // a tie rounds to the even neighbour above
        {5.960464477539063e-8f, 0x0001},       // the smallest subnormal
        {2.0e-8f, 0x0000},                     // below half of it
        {0.0f, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(halfFromFloat(c.value), c.half);
    }
    // The bound 0x7c00 is the bit pattern of infinity, so the loop covers zero, the subnormals and
    // the normal values below it. ASSERT stops at the first mismatch instead of printing up to
    // 31744 failures.
    for (uint32_t bits = 0; bits < 0x7c00; ++bits)  // every finite positive half survives a round trip
        ASSERT_EQ(halfFromFloat(floatFromHalf(static_cast<uint16_t>(bits))), bits);
}

TEST(ImageEmbeddingValidation, RejectsEachFaultWithItsReason)
{
    // The vector's length matches the declared dimension, so the dimension is the sole fault. For
    // 0 one float is still supplied; the expected reason shows that the range is judged before the
    // byte count.
    auto withDimension = [](uint32_t dimension) {
        ImageEmbeddingRecord record = imageRecord(5, std::vector<float>(dimension == 0 ? 1 : dimension, 1.0f));
        record.embeddingDimension = dimension;
        return record;
    };
    ImageEmbeddingRecord blankName = imageRecord(5, {1, 0});
    blankName.modelName = "   ";
    ImageEmbeddingRecord shortBytes = imageRecord(5, {1, 0});
    // The vector is held as raw bytes, so dropping one leaves 7 of the 8 that two floats need.
    shortBytes.vector.pop_back();
    struct Case { const char* name; ImageEmbeddingRecord record; std::string reason; };
    // Reasons are compared word for word, image id included. The value index in the NaN reason
    // counts from 0: the bad value is the second one and is reported as value 1.
    const Case cases[] = {
        {"blank model name", blankName, "image 5: an empty model name, model version or preprocessing version"},
        {"dimension 0", withDimension(0), "image 5: the embedding dimension 0 is outside 1…4096"},
        {"dimension 4097", withDimension(4097), "image 5: the embedding dimension 4097 is outside 1…4096"},
        {"short vector", shortBytes, "image 5: 7 vector byte(s), expected 8 (4 × 2 little-endian f32)"},
        {"NaN", imageRecord(5, {1, std::numeric_limits<float>::quiet_NaN()}), "image 5: value 1 is not finite (nan)"},
        {"zero vector", imageRecord(5, {0, 0}),
         "image 5: its L2 norm is 0 — a vector with no direction cannot be normalized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each record is validated in a call of its own, so a reason cannot come from a neighbour
        // or from the rule that one call holds one contract.
        const ImageEmbeddingValidation validation = validateImageEmbeddingRecords({c.record});
        EXPECT_TRUE(validation.records.empty());
        EXPECT_EQ(validation.rejected, 1u);
        EXPECT_EQ(validation.firstRejection, c.reason);
    }
    // The upper limit is inclusive: 4096 passes where 4097 was refused above.
    EXPECT_EQ(validateImageEmbeddingRecords({withDimension(4096)}).rejected, 0u);
}

// A refused record does not set the contract. Image 1 fails on its norm, so the first record for
// image 7 sets it, image 8 with version "other" breaks it, and the second record for image 7
// replaces the first.
TEST(ImageEmbeddingValidation, NormalisesKeepsTheLastPerPhotoAndHoldsTheFirstContract)
{
    ImageEmbeddingRecord badFirst = imageRecord(1, {0, 0});
    const ImageEmbeddingValidation validation = validateImageEmbeddingRecords(
        {badFirst, imageRecord(7, {3, 4}), imageRecord(8, {1, 0}, "other"), imageRecord(7, {0, 2})});
    ASSERT_EQ(validation.records.size(), 1u);
    EXPECT_EQ(validation.records[0].imageId, 7);
    // This is {0, 2} divided by its norm 2, so it comes from the later record for image 7; the
    // earlier one would have given {0.6, 0.8}.
    EXPECT_EQ(validation.records[0].vector, (std::vector<float>{0, 1}));
    // Images 1 and 8 are counted. The replaced duplicate of image 7 is not a rejection.
    EXPECT_EQ(validation.rejected, 2u);
    EXPECT_EQ(validation.firstRejection, "image 1: its L2 norm is 0 — a vector with no direction cannot be normalized");

    const ImageEmbeddingValidation scaled = validateImageEmbeddingRecords({imageRecord(7, {3, 4})});
    // The norm of {3, 4} is 5. The comparison is exact, so the quotients must round to the same
    // floats as the literals.
    EXPECT_EQ(scaled.records[0].vector, (std::vector<float>{0.6f, 0.8f}));
    // Messages show the version as it stands, with its single quote; the doubling tested further
    // down belongs to SQL text alone.
    const ImageEmbeddingValidation contract =
        validateImageEmbeddingRecords({imageRecord(1, {1, 0}), imageRecord(2, {1, 0}, "fp'16")});
    EXPECT_EQ(contract.firstRejection,
              "image 2: its contract (siglip2-base-patch16-256 / fp'16 / squash256_bilinear_v1 / 2) differs from the "
              "call's first record (siglip2-base-patch16-256 / 1.0-onnx-fp32 / squash256_bilinear_v1 / 2) — one "
              "model, preprocessing and dimension per call");
}

// A quote inside a value is doubled, so fp'16 becomes 'fp''16'. Left single, it would end the SQL
// literal early and break the filter.
TEST(ImageEmbeddingFilters, QuoteEveryText)
{
    EXPECT_EQ(faceEmbeddingVersionFilter("fp'16", "p"), "model_version = 'fp''16' AND preprocessing_version = 'p'");
    EXPECT_EQ(imageEmbeddingIdentityFilter("m", "v", "p"),
              "model_name = 'm' AND model_version = 'v' AND preprocessing_version = 'p'");
}

// Every case starts from an open catalogue. The store lives in the "vector-store" folder under
// folder(), and several cases depend on that folder being absent until something is written.
class ImageEmbeddingStore : public testing::OpenCatalogue {};

TEST_F(ImageEmbeddingStore, UpsertStoresReportsRejectionsAndConsumesOnlyCurrentMarks)
{
    const int64_t a = addPhoto("/p/a.jpg");
    const int64_t b = addPhoto("/p/b.jpg");
    ASSERT_TRUE(markImageVectorsStale({a, b}).ok);
    // Generations are read right after marking, as a caller would do before it starts computing
    // vectors.
    const int64_t generationA = value<int64_t>("SELECT generation FROM image_vector_stale WHERE image_id = ?", {a});
    const int64_t generationB = value<int64_t>("SELECT generation FROM image_vector_stale WHERE image_id = ?", {b});
    // The second mark moves b to a newer generation, so generationB is out of date by the time of
    // the upsert.
    ASSERT_TRUE(markImageVectorsStale({b}).ok);  // re-marked while its vector was being computed

    // The four records take three routes: a and b are stored, 999 is dropped because no such photo
    // exists, and the second record for a is rejected because its width 3 differs from the first
    // record's 2. The rejection comes before duplicates are settled, so a keeps its first vector
    // instead of losing it to the later one.
    const ImageEmbeddingStoreResult result = upsertImageEmbeddings(
        {imageRecord(a, {3, 4}), imageRecord(b, {1, 0}), imageRecord(999, {0, 1}), imageRecord(a, {0, 0, 1})},
        {{a, generationA}, {a, generationA}, {b, generationB}, {999, 1}});
    EXPECT_EQ(result.status, "stored");
    EXPECT_EQ(result.stored, 2u);
    EXPECT_EQ(result.droppedNotCatalogued, 1u);
    // Only a's mark goes. Listing it twice does not count it twice, b's generation is outdated,
    // and 999 was not stored.
    EXPECT_EQ(result.marksConsumed, 1u);
    // A partial rejection leaves the status at "stored" and fills in the error as well, so a
    // caller that looks at the status alone would miss it.
    EXPECT_EQ(result.error,
              "1 record(s) were rejected and not stored; the first: image " + std::to_string(a) +
                  ": its contract (siglip2-base-patch16-256 / 1.0-onnx-fp32 / squash256_bilinear_v1 / 3) differs "
                  "from the call's first record (siglip2-base-patch16-256 / 1.0-onnx-fp32 / squash256_bilinear_v1 "
                  "/ 2) — one model, preprocessing and dimension per call");
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM image_vector_stale WHERE image_id = ?", {a}), 0);
    // The surviving mark keeps b queued, since the vector just stored may predate the change that
    // marked it again.
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM image_vector_stale WHERE image_id = ?", {b}), 1);

    const ImageEmbeddingCount count = imageEmbeddingCount(kSearchVersion, kSearchPreprocessing);
    EXPECT_TRUE(count.storeOk);
    EXPECT_EQ(count.count, 2u);
    EXPECT_EQ(imageEmbeddingCount("fp'16", kSearchPreprocessing).count, 0u);
}

// A row is replaced when photo, model, version and preprocessing agree; another version of the
// same photo is a row of its own.
TEST_F(ImageEmbeddingStore, UpsertReplacesByIdentityAndKeepsOtherVersions)
{
    const int64_t a = addPhoto("/p/a.jpg");
    ASSERT_EQ(upsertImageEmbeddings({imageRecord(a, {1, 0})}, {}).stored, 1u);
    ASSERT_EQ(upsertImageEmbeddings({imageRecord(a, {0, 1})}, {}).stored, 1u);
    EXPECT_EQ(*imageEmbeddingTotalCount(), 1u);
    ASSERT_EQ(upsertImageEmbeddings({imageRecord(a, {0, 1}, "v2")}, {}).stored, 1u);
    EXPECT_EQ(*imageEmbeddingTotalCount(), 2u);

    // The table is read directly because the counts cannot tell which of the two writes for the
    // first version survived.
    Expected<OpenedTable> table = openImageTableForRead("test");
    ASSERT_TRUE(table.ok() && table->present());
    Expected<ChunkedResult> rows =
        ChunkedResult::run(table->connection->database(),
                           "SELECT image_id, vector FROM image_embeddings WHERE model_version = '1.0-onnx-fp32'");
    ASSERT_TRUE(rows.ok());
    std::optional<ResultChunk> chunk = rows->next();
    // The chunk is dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(chunk);
    Expected<std::vector<ReadVector>> vectors = imageEmbeddingVectorsFromChunk(*chunk);
    ASSERT_TRUE(vectors.ok()) << vectors.error();
    ASSERT_EQ(vectors->size(), 1u);
    // {0, 1} is the second write. Stored floats are widened to double, and 0 and 1 are exact in
    // both, so plain equality holds.
    EXPECT_EQ((*vectors)[0].values, (std::vector<double>{0, 1}));
}

// These calls differ in status but share their outcome: no row is written and the stale mark
// stays.
TEST_F(ImageEmbeddingStore, StatusesOfCallsThatStoreNothing)
{
    const int64_t a = addPhoto("/p/a.jpg");
    ASSERT_TRUE(markImageVectorsStale({a}).ok);
    EXPECT_EQ(upsertImageEmbeddings({}, {{a, 1}}).status, "empty");
    const ImageEmbeddingStoreResult invalid = upsertImageEmbeddings({imageRecord(a, {0, 0})}, {});
    EXPECT_EQ(invalid.status, "invalid");
    EXPECT_EQ(invalid.stored, 0u);
    // The record is valid but its id is not in the catalogue, so the status is still "stored" with
    // a count of 0. Callers must read the counts to learn whether anything was kept.
    const ImageEmbeddingStoreResult uncatalogued = upsertImageEmbeddings({imageRecord(a + 100, {1, 0})}, {});
    EXPECT_EQ(uncatalogued.status, "stored");
    EXPECT_EQ(uncatalogued.stored, 0u);
    EXPECT_EQ(uncatalogued.droppedNotCatalogued, 1u);
    // The mark for a outlives all the calls above, including the empty one that named it for
    // consumption.
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM image_vector_stale"), 1);
    EXPECT_FALSE(std::filesystem::exists(folder() / "vector-store"));  // nothing was written
}

TEST_F(ImageEmbeddingStore, AnotherWidthFailsAtTheStoreStepAndAnUnbuildableBatchAtTheBatchStep)
{
    const int64_t a = addPhoto("/p/a.jpg");
    ASSERT_EQ(upsertImageEmbeddings({imageRecord(a, {1, 0})}, {}).status, "stored");
    // The contract holds within one call, so a lone record of width 3 passes validation. It fails
    // later, because the table took width 2 from its first write.
    const ImageEmbeddingStoreResult wider = upsertImageEmbeddings({imageRecord(a, {1, 0, 0})}, {});
    EXPECT_EQ(wider.status, "store_failed");
    ASSERT_TRUE(wider.error);
    // rfind with position 0 tests for a prefix, which leaves the rest of the message free to vary.
    EXPECT_EQ(wider.error->rfind("Failed to store image embeddings: ", 0), 0u);
    EXPECT_EQ(*imageEmbeddingTotalCount(), 1u);

    // The name is not blank, so the record passes validation and the fault first shows when the
    // batch is built.
    ImageEmbeddingRecord unwritable = imageRecord(a, {0, 1});
    unwritable.modelName += "\xff";  // not UTF-8: the column batch refuses it
    const ImageEmbeddingStoreResult refused = upsertImageEmbeddings({unwritable}, {});
    EXPECT_EQ(refused.status, "batch_failed");
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->rfind("The column batch for image embeddings could not be built: ", 0), 0u);
    // Neither failed call disturbed the row stored at the start.
    EXPECT_EQ(*imageEmbeddingTotalCount(), 1u);
}

TEST_F(ImageEmbeddingStore, StorePathThatIsAFileIsReportedNotCreated)
{
    const int64_t a = addPhoto("/p/a.jpg");
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // store is opened.
    std::ofstream(folder() / "vector-store") << "not a folder";
    const ImageEmbeddingStoreResult result = upsertImageEmbeddings({imageRecord(a, {1, 0})}, {});
    EXPECT_EQ(result.status, "open_failed");
    const ImageEmbeddingCount count = imageEmbeddingCount(kSearchVersion, kSearchPreprocessing);
    // storeOk is what separates a store that cannot be opened from one that is merely empty; a
    // count of 0 alone could mean either.
    EXPECT_FALSE(count.storeOk);
    Expected<uint64_t> total = imageEmbeddingTotalCount();
    ASSERT_FALSE(total.ok());
    EXPECT_EQ(total.error(), "image_embedding_total_count: vector store path is not a directory: " +
                                 (folder() / "vector-store").string());
}

// A folder without a database counts as an empty store: reads answer zero or an empty list, and
// the reset succeeds.
TEST_F(ImageEmbeddingStore, ReadsOfAStoreFolderWithoutItsDatabaseCreateNothing)
{
    const std::filesystem::path store = folder() / "vector-store";
    std::filesystem::create_directory(store);
    const ImageEmbeddingCount count = imageEmbeddingCount(kSearchVersion, kSearchPreprocessing);
    EXPECT_TRUE(count.storeOk);
    EXPECT_EQ(count.count, 0u);
    EXPECT_EQ(*imageEmbeddingTotalCount(), 0u);
    EXPECT_EQ(faceEmbeddingCount("face-v1", "crop-v1"), 0u);
    Expected<std::vector<StoredFaceEmbedding>> faces = storedFaceEmbeddings("face-v1", "crop-v1");
    ASSERT_TRUE(faces.ok()) << faces.error();
    EXPECT_TRUE(faces->empty());
    EXPECT_TRUE(resetImageEmbeddings().ok);
    // Checked last so that it covers the reset as well as the reads; opening the store for writing
    // in any of them would have left a file behind.
    EXPECT_TRUE(std::filesystem::is_empty(store));
}

TEST_F(ImageEmbeddingStore, ResetDropsTheTableAndEmptiesBothQueues)
{
    const int64_t a = addPhoto("/p/a.jpg");
    EXPECT_TRUE(resetImageEmbeddings().ok);  // no store folder yet
    ASSERT_EQ(upsertImageEmbeddings({imageRecord(a, {1, 0})}, {}).stored, 1u);
    ASSERT_TRUE(markImageVectorsStale({a}).ok);
    // The pending-delete row is inserted by hand, so that both queues hold something for the reset
    // to clear.
    exec("INSERT INTO image_vector_pending_delete VALUES (42)");
    const ImageEmbeddingResetResult reset = resetImageEmbeddings();
    EXPECT_TRUE(reset.ok) << reset.error.value_or("");
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM image_vector_stale"), 0);
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM image_vector_pending_delete"), 0);
    const ImageEmbeddingCount count = imageEmbeddingCount(kSearchVersion, kSearchPreprocessing);
    EXPECT_TRUE(count.storeOk);
    EXPECT_EQ(count.count, 0u);
    // Width 3 would fail against the old table of width 2, so this success shows that the table
    // itself was dropped and not just emptied.
    EXPECT_EQ(upsertImageEmbeddings({imageRecord(a, {1, 0, 0})}, {}).stored, 1u);  // a new width after a reset
}

}  // namespace
}  // namespace ovelmere::core
