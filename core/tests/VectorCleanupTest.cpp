/*
 * Checks how face and image vectors are removed once their records are gone or replaced. Ids wait
 * in two catalogue tables, face_vector_pending_delete and image_vector_pending_delete, and a retry
 * deletes their vectors from the store and acknowledges the ids. The tests fill a queue by SQL or
 * let an orphan scan fill it, run a retry, then compare its counts and message with what is left
 * in the queue and the store. An orphan found by one retry is only queued, so it takes a second
 * retry to delete it. The last two tests reach the same store through canonicalisation and through
 * the catalogue hooks for merging a backup.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "VectorStoreFixture.h"
#include "platform/log/testing/LogLines.h"
#include "vector_records/OrphanVectorReconciliation.h"
#include "vector_records/PendingVectorDeletes.h"
#include "vector_records/VectorStoreHooks.h"
#include "vector_store/FaceEmbeddingCanonicalization.h"
#include "vector_store/FaceEmbeddings.h"
#include "vector_store/FaceVectorCleanup.h"
#include "vector_store/ImageEmbeddings.h"
#include "vector_store/ImageVectorCleanup.h"
#include "vector_store/VectorStore.h"
#include "vector_store/VectorStoreCatalogueHooks.h"

namespace ovelmere::core {
namespace {

using Retry = FaceVectorDeleteRetryStatus;

// Every face gets the same unit vector, which agrees with the norm of 1, since these tests look at
// ids and counts and not at likeness. The versions "v1" and "p1" must match those passed to
// storedFaceEmbeddings when the rows are read back.
FaceEmbeddingVectorRecord face(int64_t faceId, int64_t imageId)
{
    return {.faceObservationId = faceId,
            .imageId = imageId,
            .analyzedImageId = imageId,
            .modelName = "faces",
            .modelVersion = "v1",
            .preprocessingVersion = "p1",
            .embeddingDimension = 2,
            .embeddingL2Norm = 1,
            .vector = {1, 0}};
}

class VectorCleanup : public testing::OpenCatalogue {
protected:
    // Both ends are included. SQL's range stops before its upper bound, hence last + 1: (1, 3)
    // queues 1, 2 and 3. Only the queue is written, so the ids need neither a vector nor a face
    // record.
    void queueFaces(int64_t first, int64_t last)
    {
        exec("INSERT INTO face_vector_pending_delete (face_observation_id) SELECT range FROM range(?, ?)",
             {first, last + 1});
    }
    // Writes vectors but no face records, so an orphan scan would count every one of them as an
    // orphan.
    void storeFaces(int64_t first, int64_t last, int64_t imageId)
    {
        std::vector<FaceEmbeddingVectorRecord> records;
        for (int64_t id = first; id <= last; ++id)
            records.push_back(face(id, imageId));
        // A failed ASSERT leaves only this helper; the calling test carries on and may then report
        // further failures that follow from this one.
        ASSERT_EQ(upsertFaceEmbeddings(records).status, "stored");
    }
};

TEST_F(VectorCleanup, FaceQueueDrainsInBatchesAndTheRemovalRetryNeverScansForOrphans)
{
    // Ids 1 to 1300 are stored and 1 to 1200 queued, so 1201 to 1300 must survive. A single call
    // has to drain the whole queue.
    storeFaces(1, 1300, 1);
    queueFaces(1, 1200);
    const FaceVectorDeleteRetryResult result = retryRemovalFaceVectorDeletes();
    EXPECT_EQ(result.status, Retry::deleted);
    EXPECT_EQ(result.pendingCount, 1200u);
    EXPECT_EQ(result.acknowledgedCount, 1200u);
    EXPECT_EQ(result.remainingCount, 0u);
    EXPECT_EQ(result.message, "Queued obsolete face vectors were deleted and acknowledged.");
    EXPECT_FALSE(result.orphanScanRan);  // the 100 vectors left have no face record, yet stay
    EXPECT_EQ(*faceEmbeddingTotalCount(), 100u);
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM face_vector_pending_delete"), 0);
}

TEST_F(VectorCleanup, LaunchScanQueuesFaceOrphansAndTheNextRetryDeletesThem)
{
    const int64_t photo = addPhoto("/p/a.jpg");
    const int64_t live = addFace({.imageId = photo, .faceIndex = 0});
    // Three vectors stand against one face record: live has a record, while the other two ids have
    // none and are the orphans.
    std::vector<FaceEmbeddingVectorRecord> records = {face(live, photo), face(live + 100, photo), face(live + 101, photo)};
    ASSERT_EQ(upsertFaceEmbeddings(records).storedCount, 3u);

    // The status speaks of the ids queued when the retry began, which were none; remainingCount is
    // taken after the scan and so includes the two ids it has just queued.
    const FaceVectorDeleteRetryResult launch = retryPendingFaceVectorDeletes();
    EXPECT_EQ(launch.status, Retry::noPendingDeletes);
    EXPECT_TRUE(launch.orphanScanRan);
    EXPECT_EQ(launch.orphansEnqueued, 2u);
    EXPECT_EQ(launch.remainingCount, 2u);
    EXPECT_EQ(launch.message,
              "No obsolete face vectors are waiting for deletion. Orphan scan: 2 stored vector(s) belong to no face "
              "record; 2 queued for deletion on the next retry (at most 50000 per run).");
    // The face retry also carries the result of the image cleanup. It is optional, so it is
    // asserted before being read.
    ASSERT_TRUE(launch.imageVectorCleanup);
    EXPECT_EQ(launch.imageVectorCleanup->message,
              "No obsolete image vectors are waiting for deletion. Image orphan scan: there is no image-vector table "
              "to reconcile.");

    // The two queued orphans go first, which leaves one vector for one record. The counts then
    // agree and the scan is skipped.
    const FaceVectorDeleteRetryResult next = retryPendingFaceVectorDeletes();
    EXPECT_EQ(next.status, Retry::deleted);
    EXPECT_EQ(next.acknowledgedCount, 2u);
    EXPECT_EQ(next.message, "Queued obsolete face vectors were deleted and acknowledged. Orphan scan not needed: the "
                            "store holds 1 vector(s) for 1 canonical face record(s).");
    EXPECT_EQ(*faceEmbeddingTotalCount(), 1u);
}

TEST_F(VectorCleanup, QueuedIdsWithoutAStoreAreAcknowledged)
{
    queueFaces(1, 3);
    exec("INSERT INTO image_vector_pending_delete VALUES (7), (8)");
    const FaceVectorDeleteRetryResult result = retryPendingFaceVectorDeletes();
    EXPECT_EQ(result.status, Retry::vectorTableAbsent);
    EXPECT_EQ(result.acknowledgedCount, 3u);
    EXPECT_EQ(result.message, "The face-vector table is absent; queued obsolete ids were safely acknowledged.");
    ASSERT_TRUE(result.imageVectorCleanup);
    EXPECT_EQ(result.imageVectorCleanup->status, Retry::vectorTableAbsent);
    EXPECT_EQ(result.imageVectorCleanup->acknowledgedCount, 2u);
    // Acknowledging ids must not create a store as a side effect.
    EXPECT_FALSE(std::filesystem::exists(folder() / "vector-store"));
}

TEST_F(VectorCleanup, ImageQueueSkipsIdsWithoutVectorsAndTheLaunchScanQueuesOrphans)
{
    const int64_t a = addPhoto("/p/a.jpg");
    const int64_t b = addPhoto("/p/b.jpg");
    ASSERT_EQ(upsertImageEmbeddings({testing::imageRecord(a, {1, 0}), testing::imageRecord(b, {0, 1})}, {}).stored, 2u);
    // Photo a is still catalogued, yet its vector goes: the queue alone decides. Id 999 has no
    // vector but is acknowledged too, so two ids are acknowledged while one vector is deleted.
    exec("INSERT INTO image_vector_pending_delete VALUES (?), (999)", {a});
    const ImageVectorDeleteRetryResult removal = retryRemovalImageVectorDeletes();
    EXPECT_EQ(removal.status, Retry::deleted);
    EXPECT_EQ(removal.acknowledgedCount, 2u);
    EXPECT_FALSE(removal.orphanScanRan);
    EXPECT_EQ(*imageEmbeddingTotalCount(), 1u);

    exec("DELETE FROM images WHERE id = ?", {b});  // its vector is now an orphan
    platform::testing::startLogLines();
    // The guard is passed as a temporary and not kept in a variable, so that the second launch
    // below can take the lock again.
    const ImageVectorDeleteRetryResult launch = launchImageVectorCleanup(testing::holdVectorStoreWriteLock());
    const std::string warnings = platform::testing::takeLogLines();
    EXPECT_EQ(launch.status, Retry::noPendingDeletes);
    EXPECT_TRUE(launch.orphanScanRan);
    EXPECT_EQ(launch.orphansEnqueued, 1u);
    EXPECT_EQ(launch.remainingCount, 1u);
    EXPECT_EQ(launch.message, "No obsolete image vectors are waiting for deletion. Image orphan scan: 1 stored photo "
                              "id(s) are no longer catalogued; 1 queued for deletion on the next retry (at most 50000 "
                              "per run).");
    // A run that found nothing queued still warns here, as its scan left one id waiting.
    EXPECT_NE(warnings.find("[WARN imageVectorCleanup] after launch retry: NoPendingDeletes pending=0 acknowledged=0 "
                            "remaining=1 orphans_enqueued=1 message="),
              std::string::npos)
        << warnings;

    const ImageVectorDeleteRetryResult next = launchImageVectorCleanup(testing::holdVectorStoreWriteLock());
    EXPECT_EQ(next.status, Retry::deleted);
    EXPECT_EQ(*imageEmbeddingTotalCount(), 0u);
    EXPECT_EQ(next.message, "Queued obsolete image vectors were deleted and acknowledged. Image orphan scan not "
                            "needed: the store holds no image vectors.");
}

TEST_F(VectorCleanup, OrphanPassQueuesTheLowestIdsUpToTheCapAndCountsAlreadyQueuedOnes)
{
    const int64_t live = addPhoto("/p/a.jpg");
    // The set holds one catalogued photo and 60000 ids without one, 100000 to 159999. It has no
    // order of its own, so the pass itself must pick out the lowest ids.
    std::unordered_set<int64_t> stored = {live};
    for (int64_t id = 100000; id < 160000; ++id)
        stored.insert(id);
    exec("INSERT INTO image_vector_pending_delete VALUES (100000)");
    const OrphanEnqueueResult result = enqueueOrphanImageVectorsFromCatalogue(stored, kOrphanEnqueueCap);
    ASSERT_TRUE(result.success) << result.failure.message;
    EXPECT_EQ(result.success->found, 60000u);
    // The cap is applied before ids already queued are left out: the lowest 50000 orphans are
    // 100000 to 149999, and 100000 was queued beforehand. It is counted in enqueued but not added
    // twice, so the table ends with 50000 rows.
    EXPECT_EQ(result.success->enqueued, 50000u);
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM image_vector_pending_delete"), 50000);
    EXPECT_EQ(value<int64_t>("SELECT MAX(image_id) FROM image_vector_pending_delete"), 149999);

    // With no stored ids at all the pass succeeds and finds nothing; an empty set is not a
    // failure.
    const OrphanEnqueueResult allLive = enqueueOrphanFaceVectorsFromCatalogue({}, kOrphanEnqueueCap);
    ASSERT_TRUE(allLive.success);
    EXPECT_EQ(allLive.success->found, 0u);
}

TEST_F(VectorCleanup, QueueAcknowledgementsAndTheWarningLine)
{
    queueFaces(1, 3);
    // With false as the second argument nothing is acknowledged and the rows stay, which is why
    // the next call can still acknowledge 1 and 2. Id 50 was never queued and is not counted.
    EXPECT_EQ(*acknowledgePendingFaceVectorDeletesFromCatalogue({1, 2}, false), 0u);
    EXPECT_EQ(*acknowledgePendingFaceVectorDeletesFromCatalogue({1, 2, 50}, true), 2u);
    exec("INSERT INTO image_vector_pending_delete VALUES (1), (2)");
    EXPECT_EQ(*acknowledgePendingImageVectorDeletesFromCatalogue({2, 3, 4}), 1u);
    EXPECT_EQ(*pendingImageVectorDeleteIdsFromCatalogue(), (std::vector<int64_t>{1}));
    EXPECT_EQ(*pendingFaceVectorDeleteIdsFromCatalogue(), (std::vector<int64_t>{3}));

    platform::testing::startLogLines();
    warnOnUnfinishedImageVectorCleanup("x", {.status = Retry::deleted});
    warnOnUnfinishedImageVectorCleanup("removal", {.status = Retry::deferred, .pendingCount = 3, .message = "m"});
    // The whole log is compared, so this also proves that the finished cleanup passed first logged
    // nothing.
    EXPECT_EQ(platform::testing::takeLogLines(),
              "[WARN imageVectorCleanup] after removal: Deferred pending=3 acknowledged=0 remaining=0 "
              "orphans_enqueued=0 message=m\n");
}

TEST_F(VectorCleanup, CanonicalisationDeletesTheVectorsOfFacesSeenThroughAPartner)
{
    {
        // Nothing to delete: answered without waiting for a writer that holds the store's lock. The
        // writer lets go after a minute at most, so a call that waits for it fails rather than hangs.
        std::atomic<bool> answered = false;
        std::atomic<bool> letGo = false;
        // The guard is taken on this thread while the lambda is built, so the lock is held before
        // canonicalisation starts. The lambda is mutable because release changes its captured
        // guard. letGo is set before the release, so a call that had to wait for the lock would
        // find it true.
        std::thread writer([guard = testing::holdVectorStoreWriteLock(), &answered, &letGo]() mutable {
            for (int tenths = 0; tenths < 600 && !answered; ++tenths)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            letGo = true;
            guard.release();
        });
        const CanonicalizeFaceEmbeddingsResult nothing = canonicalizeFaceEmbeddings();
        // EXPECT and not ASSERT, because returning before the join would destroy a running thread
        // and end the program. The check must also come before answered is set, since that lets
        // the writer set letGo.
        EXPECT_FALSE(letGo) << "the answer waited for the writer";
        answered = true;
        writer.join();
        EXPECT_FALSE(nothing.vectorDeleteFailed);
        EXPECT_EQ(nothing.vectorsDeleted, 0u);
    }
    const int64_t jpeg = addPhoto("/p/a.jpg");
    const int64_t raw = addPhoto("/p/a.cr2");
    const int64_t canonical = addFace({.imageId = jpeg, .faceIndex = 0});
    // Only the catalogue's face row says that this face of the raw photo was analysed through the
    // jpeg. The vector record stored below names the raw photo for both, so the choice of what to
    // delete cannot come from the vector alone.
    const int64_t throughPartner = addFace({.imageId = raw, .analyzedImageId = jpeg});
    ASSERT_EQ(upsertFaceEmbeddings({face(canonical, jpeg), face(throughPartner, raw)}).storedCount, 2u);
    const CanonicalizeFaceEmbeddingsResult result = canonicalizeFaceEmbeddings();
    EXPECT_FALSE(result.vectorDeleteFailed);
    EXPECT_EQ(result.vectorsDeleted, 1u);
    Expected<std::vector<StoredFaceEmbedding>> left = storedFaceEmbeddings("v1", "p1");
    ASSERT_TRUE(left.ok());
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ((*left)[0].faceObservationId, canonical);

    // Both deletes share this guard, and the count at the end is read while it is still held.
    const VectorStoreWriteGuard held = testing::holdVectorStoreWriteLock();
    EXPECT_EQ(deleteFaceVectors(held, {}, "test").deleted, 0u);
    EXPECT_EQ(deleteFaceVectors(held, std::vector<int64_t>(1001, canonical), "test").deleted, 1001u);  // ids, not rows
    EXPECT_EQ(*faceEmbeddingTotalCount(), 0u);
}

TEST_F(VectorCleanup, MergeCopyBringsABackupsFaceVectorsUnderTheirNewIds)
{
    storeFaces(1, 3, 50);
    {
        Expected<VectorConnection> live = VectorConnection::connect((folder() / "vector-store").string());
        ASSERT_TRUE(live.ok());
        // Only vectors.duckdb is copied below, and recent rows may still be in DuckDB's separate
        // write-ahead log. The checkpoint moves them into the file, and the scope closes this
        // connection before the copy.
        ASSERT_TRUE(live->execute("CHECKPOINT").ok());
    }
    const std::filesystem::path backup = folder() / "backup" / "vector-store";
    std::filesystem::create_directories(backup);
    std::filesystem::copy_file(folder() / "vector-store" / "vectors.duckdb", backup / "vectors.duckdb");
    // Queued after the backup was taken, so the live vectors of 1 to 3 are due for deletion while
    // the backup keeps its own.
    queueFaces(1, 3);
    const CatalogueVectorHooks hooks = vectorStoreCatalogueHooks();
    ASSERT_TRUE(hooks.copyMergedFaceEmbeddings);
    // Each row leads from the backup's face id to its new id, photo and face index: 1 becomes 101
    // in photo 7, and 3 becomes 103 in photo 8. Face 9 has no vector in the backup, and face 2 has
    // a vector but no row, so two are copied.
    const VectorStoreStep<uint64_t> copied =
        hooks.copyMergedFaceEmbeddings(backup.string(), {{1, 101, 7, 7, 0}, {3, 103, 8, 8, 1}, {9, 109, 9, 9, 0}}, {1, 2, 3});
    ASSERT_EQ(copied.kind, VectorStoreStep<uint64_t>::Kind::done) << copied.reason;
    EXPECT_EQ(copied.value, 2u);
    Expected<std::vector<StoredFaceEmbedding>> stored = storedFaceEmbeddings("v1", "p1");
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored->size(), 2u);  // the replaced faces' vectors were drained first
    EXPECT_EQ((*stored)[0].faceObservationId, 101);
    EXPECT_EQ((*stored)[0].imageId, 7);
    EXPECT_EQ((*stored)[1].faceObservationId, 103);
    EXPECT_EQ((*stored)[1].faceIndex, 1u);

    // A backup folder that does not exist yields a count of zero.
    const VectorStoreStep<uint64_t> none = hooks.copyMergedFaceEmbeddings((folder() / "nowhere").string(), {{1, 2, 3, 3, 0}}, {});
    EXPECT_EQ(none.value, 0u);
    const VectorStoreStep<EmbeddingCounts> counts = hooks.countEmbeddings();
    ASSERT_EQ(counts.kind, VectorStoreStep<EmbeddingCounts>::Kind::done);
    EXPECT_EQ(counts.value.faces, 2u);
    EXPECT_EQ(counts.value.images, 0u);
}

}  // namespace
}  // namespace ovelmere::core
