// Face-embedding upserts and searches against the embedding runtime, and the vector store's
// write lock.
#include "vector_store/FaceEmbeddings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "VectorStoreFixture.h"
#include "catalogue_worker/CatalogueOpening.h"
#include "platform/log/testing/LogLines.h"
#include "platform/testing/TempDir.h"
#include "runtime/CoreRuntime.h"
#include "support/FailureCounters.h"
#include "vector_store/EmbeddingRuntime.h"
#include "vector_store/FaceObservationWorkSet.h"
#include "vector_store/FaceSearch.h"

namespace ovelmere::core {
namespace {

FaceEmbeddingVectorRecord faceRecord(int64_t faceId, std::vector<float> vector)
{
    return {.faceObservationId = faceId,
            .imageId = faceId,
            .analyzedImageId = faceId,
            .modelName = "faces",
            .modelVersion = "face-v1",
            .preprocessingVersion = "crop-v1",
            .embeddingDimension = static_cast<uint32_t>(vector.size()),
            .embeddingL2Norm = 1,
            .vector = std::move(vector)};
}

// Runs before anything in this process builds the runtime.
TEST(FaceEmbeddingUpsertRuntime, AFailedBuildIsAnsweredByEachOperationAndTheNextUpsertBuildsIt)
{
    const std::string key = "upsert_face_embeddings.face_runtime_unavailable.query_failed";
    const std::string cause = "the face embedding runtime is unavailable: no threads left";
    setEmbeddingRuntimeBuildFailureForTesting("no threads left");
    platform::testing::startLogLines();
    const FaceEmbeddingStoreResult refused = upsertFaceEmbeddings({faceRecord(1, {1, 0})});
    const std::string lines = platform::testing::takeLogLines();

    // The searches and the missing-embedding page answer the same failure in their own words.
    platform::testing::startLogLines();
    const FaceEmbeddingSearchResult bySeeds = faceEmbeddingSearchChecked({1}, {}, "face-v1", "crop-v1", 0, 0.5);
    const FaceEmbeddingSearchResult byVector = faceEmbeddingSearchVectorChecked({1, 0}, {}, "face-v1", "crop-v1", 0, 0.5);
    const FaceObservationWorkSet page = faceEmbeddingMissingObservationPage("v1", "face-v1", "crop-v1", 10);
    EXPECT_TRUE(faceEmbeddingSearch({1}, {}, "face-v1", "crop-v1", 0, 0.5).empty());
    platform::testing::takeLogLines();
    EXPECT_FALSE(bySeeds.ok);
    EXPECT_EQ(bySeeds.errorMessage, "face_embedding_search: " + cause);
    EXPECT_FALSE(byVector.ok);
    EXPECT_EQ(byVector.errorMessage, "face_embedding_search_vector: " + cause);
    EXPECT_FALSE(page.storeOk);
    EXPECT_EQ(page.unreadableHalf, "index");
    EXPECT_EQ(page.storeError, "face_embedding_missing_observations: embedding task could not start: " + cause);
    EXPECT_EQ(failureCount("face_embedding_search_checked.face_runtime_unavailable.query_failed"), 2u);
    EXPECT_EQ(failureCount("face_embedding_search_vector_checked.face_runtime_unavailable.query_failed"), 1u);
    EXPECT_EQ(failureCount("face_embedding_missing_observation_page.face_runtime_unavailable.query_failed"), 1u);
    setEmbeddingRuntimeBuildFailureForTesting(std::nullopt);
    EXPECT_EQ(refused.status, "store_failed");
    EXPECT_EQ(refused.requestedCount, 0u);
    EXPECT_EQ(refused.storedCount, 0u);
    EXPECT_EQ(refused.totalCount, 0u);
    EXPECT_EQ(refused.message,
              "Face embeddings could not be stored: the face embedding runtime is unavailable: no threads left");
    EXPECT_EQ(lines, key + ": the face embedding runtime is unavailable: no threads left\n");
    EXPECT_EQ(failureCount(key), 1u);

    ovelmere::testing::TempDir folder;
    ASSERT_TRUE(coreRuntime().openCatalogue((folder / "catalogue.db").string()));
    const FaceEmbeddingStoreResult stored = upsertFaceEmbeddings({faceRecord(1, {1, 0})});
    EXPECT_EQ(stored.status, "stored") << stored.message;
    EXPECT_EQ(stored.storedCount, 1u);
    EXPECT_EQ(failureCount(key), 1u);
}

class FaceEmbeddingUpsert : public testing::OpenCatalogue {};

TEST_F(FaceEmbeddingUpsert, ASecondWriterWaitsForTheFirstToFinish)
{
    ASSERT_EQ(upsertFaceEmbeddings({faceRecord(1, {1, 0})}).status, "stored");
    std::future<FaceEmbeddingStoreResult> second;
    {
        // The first writer, still writing: it holds the store's write lock.
        std::lock_guard first(vectorStoreWriteLock());
        second = std::async(std::launch::async, [] { return upsertFaceEmbeddings({faceRecord(1, {0, 1})}); });
        EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        Expected<std::vector<StoredFaceEmbedding>> meanwhile = storedFaceEmbeddings("face-v1", "crop-v1");
        ASSERT_TRUE(meanwhile.ok());
        EXPECT_EQ(meanwhile->at(0).vector, (std::vector<float>{1, 0}));
    }
    EXPECT_EQ(second.get().status, "stored");
    Expected<std::vector<StoredFaceEmbedding>> after = storedFaceEmbeddings("face-v1", "crop-v1");
    ASSERT_TRUE(after.ok());
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ(after->at(0).vector, (std::vector<float>{0, 1}));
}

}  // namespace
}  // namespace ovelmere::core
