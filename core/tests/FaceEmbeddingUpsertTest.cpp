// Face-embedding upserts and searches against the embedding runtime, and the vector store's
// write lock.
#include "vector_store/FaceEmbeddings.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "VectorStoreFixture.h"
#include "catalogue_worker/CatalogueOpening.h"
#include "platform/log/testing/LogLines.h"
#include "platform/testing/TempDir.h"
#include "runtime/CoreRuntime.h"
#include "support/FailureCounters.h"
#include "support/WorkerPool.h"
#include "vector_store/EmbeddingRuntime.h"
#include "vector_store/FaceObservationWorkSet.h"
#include "vector_store/FaceSearch.h"

namespace ovelmere::core {
namespace {

// One id serves as face, image and analysed image. Members are initialised in order, so the
// dimension is read from the vector before it is moved away; {1, 0} gives 2. The norm is a fixed 1
// and is not computed from the vector.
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
    // The same key names both the log line and the failure counter; it is made of the operation,
    // the condition and the kind of failure.
    const std::string key = "upsert_face_embeddings.face_runtime_unavailable.query_failed";
    const std::string cause = "the face embedding runtime is unavailable: no threads left";
    // Stays in force until it is reset with nullopt below, so each operation in between meets the
    // same failed build.
    setEmbeddingRuntimeBuildFailureForTesting("no threads left");
    platform::testing::startLogLines();
    const FaceEmbeddingStoreResult refused = upsertFaceEmbeddings({faceRecord(1, {1, 0})});
    const std::string lines = platform::testing::takeLogLines();

    // The searches and the missing-embedding page answer the same failure in their own words.
    platform::testing::startLogLines();
    const FaceEmbeddingSearchResult bySeeds = faceEmbeddingSearchChecked({1}, {}, "face-v1", "crop-v1", 0, 0.5);
    const FaceEmbeddingSearchResult byVector = faceEmbeddingSearchVectorChecked({1, 0}, {}, "face-v1", "crop-v1", 0, 0.5);
    const FaceObservationWorkSet page = faceEmbeddingMissingObservationPage("v1", "face-v1", "crop-v1", 10);
    // The unchecked search has no way to report an error and answers an empty list, but its
    // failure is still counted.
    EXPECT_TRUE(faceEmbeddingSearch({1}, {}, "face-v1", "crop-v1", 0, 0.5).empty());
    // Throws away the log lines of the searches and the page; the upsert's own lines were taken
    // before them.
    platform::testing::takeLogLines();
    EXPECT_FALSE(bySeeds.ok);
    EXPECT_EQ(bySeeds.errorMessage, "face_embedding_search: " + cause);
    EXPECT_FALSE(byVector.ok);
    EXPECT_EQ(byVector.errorMessage, "face_embedding_search_vector: " + cause);
    EXPECT_FALSE(page.storeOk);
    // "index" names the half that failed: the embeddings, not the catalogue.
    EXPECT_EQ(page.unreadableHalf, "index");
    EXPECT_EQ(page.storeError, "face_embedding_missing_observations: embedding task could not start: " + cause);
    // Two, because faceEmbeddingSearch is counted under the checked search's key as well: once for
    // bySeeds and once for the call that answered an empty list.
    EXPECT_EQ(failureCount("face_embedding_search_checked.face_runtime_unavailable.query_failed"), 2u);
    EXPECT_EQ(failureCount("face_embedding_search_vector_checked.face_runtime_unavailable.query_failed"), 1u);
    EXPECT_EQ(failureCount("face_embedding_missing_observation_page.face_runtime_unavailable.query_failed"), 1u);
    setEmbeddingRuntimeBuildFailureForTesting(std::nullopt);
    EXPECT_EQ(refused.status, "store_failed");
    // Zero although one record was passed: a request that never reached the runtime reports no
    // counts.
    EXPECT_EQ(refused.requestedCount, 0u);
    EXPECT_EQ(refused.storedCount, 0u);
    EXPECT_EQ(refused.totalCount, 0u);
    EXPECT_EQ(refused.message,
              "Face embeddings could not be stored: the face embedding runtime is unavailable: no threads left");
    // The whole output is compared, so the failure has to be logged exactly once.
    EXPECT_EQ(lines, key + ": the face embedding runtime is unavailable: no threads left\n");
    EXPECT_EQ(failureCount(key), 1u);

    ovelmere::testing::TempDir folder;
    ASSERT_TRUE(coreRuntime().openCatalogue((folder / "catalogue.db").string()).wait());
    // The failed build is not remembered: with the simulated failure gone, the same call builds
    // the runtime and stores the record.
    const FaceEmbeddingStoreResult stored = upsertFaceEmbeddings({faceRecord(1, {1, 0})});
    EXPECT_EQ(stored.status, "stored") << stored.message;
    EXPECT_EQ(stored.storedCount, 1u);
    // Still 1, so the successful upsert added no failure.
    EXPECT_EQ(failureCount(key), 1u);
}

TEST(VectorStoreWriteLock, AWaitingWriterHoldsNoThreadAndWritersRunInTheOrderTheyAsked)
{
    // A single thread makes the point testable: a writer that blocked it while waiting would stop
    // all other work in the pool.
    WorkerPool pool(1, "test-writers");
    VectorStoreWriteLock lock;
    std::promise<VectorStoreWriteGuard> handed;
    std::future<VectorStoreWriteGuard> taken = handed.get_future();
    // The guard is moved out through the promise, so the lock stays held after this callback has
    // returned and until first is released.
    lock.whenHeld(pool, [&handed](VectorStoreWriteGuard guard) { handed.set_value(std::move(guard)); });
    VectorStoreWriteGuard first = taken.get();
    const uint64_t whileHeld = lock.generation();
    // The generation is odd while a writer holds the lock and even when it is free.
    EXPECT_EQ(whileHeld % 2, 1u);

    std::vector<int> order;  // written on the pool's one thread only
    std::promise<void> second;
    std::promise<void> third;
    std::future<void> secondDone = second.get_future();
    std::future<void> thirdDone = third.get_future();
    lock.whenHeld(pool, [&](VectorStoreWriteGuard) {
        order.push_back(2);
        second.set_value();
    });
    lock.whenHeld(pool, [&](VectorStoreWriteGuard) {
        order.push_back(3);
        third.set_value();
    });
    // Both wait in the lock, not on the pool's only thread: other work still runs there.
    EXPECT_EQ(pool.spawn([] { return 7; }).get(), 7);

    // Hands the lock to the second writer; the third gets it once the second one's guard is gone.
    first.release();
    // The promises are set inside the jobs, while their guards are still alive, so these waits
    // alone do not prove that the lock is free again.
    secondDone.get();
    thirdDone.get();
    pool.spawn([] { return 0; }).get();  // after the third job, its guard included
    EXPECT_EQ(order, (std::vector<int>{2, 3}));
    EXPECT_EQ(lock.generation() % 2, 0u);
    // The number only grows, so a reader that compares generations can tell that writes took place
    // in between.
    EXPECT_GT(lock.generation(), whileHeld);
}

class FaceEmbeddingUpsert : public testing::OpenCatalogue {};

TEST_F(FaceEmbeddingUpsert, ASecondWriterWaitsForTheFirstToFinish)
{
    // Gives the readers below a known vector, {1, 0}, to find while the replacement {0, 1} is
    // waiting.
    ASSERT_EQ(upsertFaceEmbeddings({faceRecord(1, {1, 0})}).status, "stored");
    std::future<FaceEmbeddingStoreResult> second;
    std::vector<std::future<FaceEmbeddingStoreResult>> queued;
    {
        // The first writer, still writing: it holds the store's write lock.
        const VectorStoreWriteGuard first = testing::holdVectorStoreWriteLock();
        // launch::async makes the writer start now on its own thread; a deferred call would not
        // run before get().
        second = std::async(std::launch::async, [] { return upsertFaceEmbeddings({faceRecord(1, {0, 1})}); });
        // More writers than the runtime has threads wait as well; the readers still run.
        const unsigned threads = (*faceEmbeddingRuntime("test.face_runtime_unavailable.query_failed"))->threadCount();
        // The <= starts one writer more than there are threads: with 4 threads, 5 writers wait
        // besides the second one. If each held a thread while waiting, the reads below could not
        // run.
        for (unsigned i = 0; i <= threads; ++i)
            queued.push_back(std::async(std::launch::async,
                                        [i] { return upsertFaceEmbeddings({faceRecord(100 + i, {1, 1})}); }));
        // Still one row: no waiting writer has stored anything yet.
        EXPECT_EQ(faceEmbeddingCount("face-v1", "crop-v1"), 1u);
        Expected<std::vector<StoredFaceEmbedding>> meanwhile = storedFaceEmbeddings("face-v1", "crop-v1");
        ASSERT_TRUE(meanwhile.ok());
        EXPECT_EQ(meanwhile->at(0).vector, (std::vector<float>{1, 0}));
    }
    // Waiting is possible only after the block, where the first guard has been destroyed; inside
    // it this get() would never return.
    EXPECT_EQ(second.get().status, "stored");
    for (std::future<FaceEmbeddingStoreResult>& writer : queued)
        EXPECT_EQ(writer.get().status, "stored");
    Expected<std::vector<StoredFaceEmbedding>> after = storedFaceEmbeddings("face-v1", "crop-v1");
    ASSERT_TRUE(after.ok());
    // Each queued writer adds a face of its own, while the second one replaces face 1 instead of
    // adding a row, hence the single extra.
    ASSERT_EQ(after->size(), queued.size() + 1);
    EXPECT_EQ(after->at(0).vector, (std::vector<float>{0, 1}));
}

TEST_F(FaceEmbeddingUpsert, ABatchThatCannotBeBuiltIsAnsweredAsSuch)
{
    // One good row first, so that the total reported after the refusal has something to count.
    ASSERT_EQ(upsertFaceEmbeddings({faceRecord(1, {1, 0})}).status, "stored");
    FaceEmbeddingVectorRecord unwritable = faceRecord(2, {0, 1});
    unwritable.modelName = "faces\xff";  // not UTF-8: the column batch refuses it
    const FaceEmbeddingStoreResult refused = upsertFaceEmbeddings({unwritable});
    EXPECT_EQ(refused.status, "batch_failed");
    EXPECT_EQ(refused.message.rfind("The column batch for the face embeddings could not be built: ", 0), 0u)
        << refused.message;
    EXPECT_EQ(refused.storedCount, 0u);
    // The refusal still reports what the store holds: the one row written before. A runtime that
    // cannot be built, in the test further up, gives 0 here.
    EXPECT_EQ(refused.totalCount, 1u);
}

}  // namespace
}  // namespace ovelmere::core
