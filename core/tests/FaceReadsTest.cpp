// The face observation and cluster reads on a real catalogue opened as the application
// opens it: closed first, then with faces, runs and members put in by plain SQL.
#include "faces/FaceOperations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "VectorStoreFixture.h"
#include "catalogue/CatalogueLock.h"
#include "platform/log/testing/LogLines.h"
#include "support/FailureCounters.h"
#include "vector_store/FaceObservationWorkSet.h"

namespace ovelmere::core {
namespace {

// Runs first: nothing has opened the process's catalogue yet.
TEST(FaceReadsWithoutACatalogue, AnswerTheirEmptyValues)
{
    // Capture opens before the five catalogue-backed reads, so the comparison further down sees
    // their lines and nothing older.
    platform::testing::startLogLines();
    EXPECT_TRUE(faceObservationsForImageIds({1}, "v1").empty());
    EXPECT_EQ(faceObservationCount("v1"), 0u);
    EXPECT_TRUE(faceClusterRuns(5).empty());
    EXPECT_TRUE(faceClusterMembers("run").empty());
    EXPECT_TRUE(faceObservationPairsForIds({1}).empty());
    std::string fiveLines;
    for (int i = 0; i < 5; ++i)
        fiveLines += "Catalogue not initialized\n";
    // The whole captured text is compared, so a read that stayed silent or logged twice would
    // break the match: five calls, five identical lines.
    EXPECT_EQ(platform::testing::takeLogLines(), fiveLines);

    // This read also reports the closed catalogue in its result, so a caller can tell "nothing is
    // missing" from "could not look".
    const MissingFaceObservations missing = faceEmbeddingMissingObservations("v1", 0, {});
    EXPECT_EQ(missing.error, "face_embedding_missing_observations: catalogue not initialized");
    EXPECT_TRUE(missing.observations.empty());

    // Without a catalogue there is no vector store beside it: the index half fails first.
    const FaceObservationWorkSet page = faceEmbeddingMissingObservationPage("v1", "m1", "p1", 10);
    EXPECT_FALSE(page.storeOk);
    EXPECT_EQ(page.unreadableHalf, "index");
    EXPECT_EQ(page.storeError, "stored_face_embeddings: catalogue path is not initialized");

    // No ids, or a blank run id, reads nothing and says nothing.
    platform::testing::startLogLines();
    // The empty capture shows that these shortcuts come before the catalogue check: it is still
    // closed here, and a read that got that far would have logged a line as above.
    EXPECT_TRUE(faceObservationsForImageIds({}, "v1").empty());
    EXPECT_TRUE(faceClusterMembers(" \t ").empty());
    EXPECT_TRUE(faceObservationPairsForIds({}).empty());
    EXPECT_EQ(platform::testing::takeLogLines(), "");
}

class FaceReads : public testing::OpenCatalogue {
protected:
    // A face with every column given; `index` and `created` as stored.
    void addFullFace(int64_t imageId, int64_t index, const std::string& version, const std::string& created)
    {
        // The stored measurements all differ, and analyzed_image_id is image_id + 100, so a reader
        // that swapped two columns would fail the whole-record comparison. face_focus_score is
        // left NULL to cover an absent value. The row's id is not given here, so tests must read
        // it back.
        exec("INSERT INTO face_observation (image_id, analyzed_image_id, face_index, algorithm_version, "
             "analysis_run_id, bounding_box_x, bounding_box_y, bounding_box_width, bounding_box_height, "
             "detection_confidence, face_capture_quality, face_focus_score, left_eye_open_score, right_eye_open_score, "
             "eyes_open_score, blink_risk_score, left_eye_x, left_eye_y, right_eye_x, right_eye_y, nose_x, nose_y, "
             "mouth_left_x, mouth_left_y, mouth_right_x, mouth_right_y, created_at) VALUES (?, ?, ?, ?, 'run-7', 0.1, "
             "0.2, 0.3, 0.4, 0.9, 0.8, NULL, 0.6, 0.5, 0.55, 0.05, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "
             "CAST(? AS TIMESTAMP))",
             {imageId, imageId + 100, index, version, created});
    }
};

// Five rows are stored, three of them match the request, and one of those three is unreadable, so
// two come back. The request names photo 2 before photo 1 and the rows go in that way too, so the
// expected order of 1 then 2 can come only from the read itself.
TEST_F(FaceReads, ObservationsComeBackWholeInPhotoAndFaceOrder)
{
    addFullFace(2, 1, "v1", "2024-05-01 10:00:00");
    addFullFace(2, 0, "v1", "2024-05-01 10:00:01");
    addFullFace(1, -1, "v1", "2024-05-01 10:00:02");  // a stored index below 0 reads as 0
    addFullFace(1, 3, "v2", "2024-05-01 10:00:03");   // another algorithm version
    addFullFace(3, 0, "v1", "2024-05-01 10:00:04");   // not asked for
    exec("UPDATE face_observation SET created_at = NULL WHERE image_id = 2 AND face_index = 1");

    // The counter may already stand above zero when this test starts, so the check is on the
    // difference and not on a fixed value.
    const uint64_t droppedBefore = failureCount("face_observations_for_image_ids");
    platform::testing::startLogLines();
    const std::vector<FaceObservationRecord> faces = faceObservationsForImageIds({2, 1}, "v1");
    const std::string lines = platform::testing::takeLogLines();
    // rfind from position 0 is a prefix test: it gives 0 only when the captured text begins with
    // this string. The error text that follows is left open and is printed on failure.
    EXPECT_EQ(lines.rfind("face_observations_for_image_ids: dropped 1 row(s); first error: ", 0), 0u) << lines;
    EXPECT_EQ(failureCount("face_observations_for_image_ids"), droppedBefore + 1);

    ASSERT_EQ(faces.size(), 2u);  // photo 2's face 1 has no creation time: dropped
    EXPECT_EQ(faces[0].imageId, 1);
    EXPECT_EQ(faces[0].faceIndex, 0u);
    EXPECT_EQ(faces[1].imageId, 2);
    // The id is copied from the row because the insert did not choose it; the other fields are
    // spelled out. analyzedImageId is 2 + 100 = 102, and the timestamp must come back as the same
    // text that was inserted.
    const FaceObservationRecord expected{.id = faces[1].id,
                                         .imageId = 2,
                                         .analyzedImageId = 102,
                                         .faceIndex = 0,
                                         .algorithmVersion = "v1",
                                         .analysisRunId = "run-7",
                                         .boundingBoxX = 0.1,
                                         .boundingBoxY = 0.2,
                                         .boundingBoxWidth = 0.3,
                                         .boundingBoxHeight = 0.4,
                                         .detectionConfidence = 0.9,
                                         .faceCaptureQuality = 0.8,
                                         .faceFocusScore = std::nullopt,
                                         .leftEyeOpenScore = 0.6,
                                         .rightEyeOpenScore = 0.5,
                                         .eyesOpenScore = 0.55,
                                         .blinkRiskScore = 0.05,
                                         .leftEyeX = 1,
                                         .leftEyeY = 2,
                                         .rightEyeX = 3,
                                         .rightEyeY = 4,
                                         .noseX = 5,
                                         .noseY = 6,
                                         .mouthLeftX = 7,
                                         .mouthLeftY = 8,
                                         .mouthRightX = 9,
                                         .mouthRightY = 10,
                                         .createdAt = "2024-05-01 10:00:01"};
    EXPECT_EQ(faces[1], expected);

    // The four v1 rows are two on photo 2 and one each on photos 1 and 3.
    EXPECT_EQ(faceObservationCount("v1"), 4u);  // counting reads no row, so none is dropped
    EXPECT_EQ(faceObservationCount("v2"), 1u);
    EXPECT_EQ(faceObservationCount("v'1"), 0u);
}

TEST_F(FaceReads, ClusterRunsNewestFirstWithinTheLimit)
{
    // 105 runs a minute apart, then two more at one instant, the newest.
    exec("INSERT INTO face_cluster_run (run_id, face_algorithm_version, model_version, preprocessing_version, "
         "threshold, cluster_count, member_count, created_at) SELECT 'run-' || lpad(i::VARCHAR, 3, '0'), 'v1', 'm1', "
         "'p1', 0.6, 2, 5, TIMESTAMP '2024-01-01 00:00:00' + to_minutes(i) FROM range(105) t(i)");
    // This insert names no columns, so it depends on the table's column order: run id, three
    // versions, threshold, cluster count, member count, creation time.
    exec("INSERT INTO face_cluster_run VALUES ('tie-a', 'v1', 'm1', 'p1', 0.7, -3, 7, "
         "TIMESTAMP '2025-01-01 00:00:00'), ('tie-b', 'v1', 'm1', 'p1', 0.7, 1, 1, TIMESTAMP '2025-01-01 00:00:00')");

    struct Case { uint32_t limit; size_t expected; };
    // A limit of 0 still reads one run, and 500 reads 100. With 105 + 2 = 107 runs stored, the
    // last case shows the upper clamp and not a shortage of rows.
    const Case cases[] = {{0, 1}, {1, 1}, {3, 3}, {100, 100}, {500, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(faceClusterRuns(c.limit).size(), c.expected);
    }
    // A limit of 4 reaches past the tied pair into the minute-apart runs. At the same instant the
    // higher run id comes first, so tie-b precedes tie-a. range(105) ends at 104, which makes
    // run-104 the next newest.
    const std::vector<FaceClusterRunSummary> runs = faceClusterRuns(4);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].runId, "tie-b");
    EXPECT_EQ(runs[1].runId, "tie-a");
    EXPECT_EQ(runs[1].clusterCount, 0u);           // -3 clamped
    EXPECT_EQ(runs[1].memberCount, 7u);
    EXPECT_EQ(runs[1].createdAt, "2025-01-01 00:00:00");
    EXPECT_EQ(runs[2].runId, "run-104");
    EXPECT_EQ(runs[3].runId, "run-103");
}

TEST_F(FaceReads, ClusterMembersOfATrimmedRunIdInClusterAndRankOrder)
{
    // The rows go in shuffled: cluster 2 before cluster 1, and rank 1 of cluster 1 before its rank
    // 0. Face 20 has a stored index of -1 and no neighbour, and the r2 row must stay out of r1's
    // answer.
    exec("INSERT INTO face_cluster_member (run_id, cluster_id, face_observation_id, image_id, analyzed_image_id, "
         "face_index, member_rank, cluster_size, nearest_neighbor_face_observation_id, nearest_neighbor_cosine) VALUES "
         "('r1', 2, 30, 3, 3, 0, 0, 2, 31, 0.8), ('r1', 1, 20, 2, 2, -1, 1, 2, NULL, NULL), "
         "('r1', 1, 10, 1, 1, 0, 0, 2, 20, 0.9), ('r1', 2, 31, 3, 3, 1, 1, 2, 30, 0.8), "
         "('r2', 1, 40, 4, 4, 0, 0, 1, NULL, NULL)");
    EXPECT_TRUE(faceClusterMembers("   ").empty());
    EXPECT_TRUE(faceClusterMembers("r3").empty());

    // The padding is removed before the lookup, and the records carry the run id as "r1", without
    // the spaces that were passed in.
    const std::vector<FaceClusterMemberRecord> members = faceClusterMembers("  r1 ");
    ASSERT_EQ(members.size(), 4u);
    std::vector<int64_t> order;
    for (const FaceClusterMemberRecord& member : members)
        order.push_back(member.faceObservationId);
    // Cluster 1 gives 10 (rank 0) and 20 (rank 1), then cluster 2 gives 30 and 31.
    EXPECT_EQ(order, (std::vector<int64_t>{10, 20, 30, 31}));
    // This is face 20: its index of -1 reads as 0, while its NULL neighbour columns stay empty and
    // do not turn into an id or a cosine of 0.
    EXPECT_EQ(members[1].faceIndex, 0u);
    EXPECT_EQ(members[1].nearestNeighborFaceObservationId, std::nullopt);
    EXPECT_EQ(members[1].nearestNeighborCosine, std::nullopt);
    EXPECT_EQ(members[0].nearestNeighborFaceObservationId, 20);
    EXPECT_EQ(members[0].nearestNeighborCosine, 0.9);
    EXPECT_EQ(members[0].runId, "r1");
}

TEST_F(FaceReads, MenuStateRowReadersKeepStoredValuesAndDropUnreadableRows)
{
    // The connection is reached through the guard, so the guard has to live as long as the
    // reference is used.
    CatalogueGuard guard = lockCatalogue();
    Connection& connection = guard.connection();

    // Building the rows with VALUES feeds the reader a NULL id without needing a table that would
    // accept one. The ORDER BY fixes the order in which the states are expected.
    Expected<Rows> images = connection.query(
        "SELECT * FROM (VALUES (5, 'complete'), (6, NULL), (NULL, 'x')) t(id, status) ORDER BY id NULLS LAST");
    ASSERT_TRUE(images.ok()) << images.error();
    platform::testing::startLogLines();
    // The last argument ends up as storeUnavailable in each state. A NULL status is a legitimate
    // value and stays empty, but a row without an id cannot name its photo and is dropped.
    const std::vector<FaceRecognitionMenuState> states = collectMenuStateImageRows(*images, "menu_test.images", true);
    platform::testing::takeLogLines();
    EXPECT_EQ(states, (std::vector<FaceRecognitionMenuState>{
                          {.imageId = 5, .analysisStatus = "complete", .storeUnavailable = true},
                          {.imageId = 6, .analysisStatus = std::nullopt, .storeUnavailable = true}}));
    // The dropped row is counted under the label passed in by the caller, once for the NULL id.
    EXPECT_EQ(failureCount("menu_test.images"), 1u);

    Expected<Rows> faces = connection.query("SELECT * FROM (VALUES (5, 105, -1), (5, 105, 2)) t(a, b, c)");
    ASSERT_TRUE(faces.ok()) << faces.error();
    // Unlike faceObservationsForImageIds, this reader hands a face index of -1 on unchanged.
    EXPECT_EQ(collectMenuStateFaceRows(*faces, "menu_test.faces"),
              (std::vector<MenuStateFaceRow>{{5, 105, -1}, {5, 105, 2}}));
}

TEST_F(FaceReads, MissingObservationsAreCanonicalFacesWithoutAnEmbedding)
{
    std::vector<int64_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(addFace({.imageId = 10 + i, .faceIndex = 0}));
    // A face seen through a partner photo is never owed an embedding of its own.
    addFace({.imageId = 9, .analyzedImageId = 10});
    // With the first three faces taken as embedded, a page must look past three rows before it
    // finds anything to return.
    const std::set<int64_t> firstThree(ids.begin(), ids.begin() + 3);

    CatalogueGuard guard = lockCatalogue();
    // The guard is held for the rest of the test, so the reads use the overload that takes a
    // connection. Checking the error in here means that an empty list can be read as "nothing
    // missing".
    auto missingIds = [&](uint32_t limit, const std::set<int64_t>& embedded) {
        MissingFaceObservations missing = faceEmbeddingMissingObservations(guard.connection(), "v1", limit, embedded);
        EXPECT_EQ(missing.error, std::nullopt);
        std::vector<int64_t> found;
        for (const FaceObservationRecord& face : missing.observations)
            found.push_back(face.id);
        return found;
    };
    // The limit applies after the embedded faces are taken out. A limit of 2 gives faces 3 and 4;
    // cutting the first two rows beforehand would have left an empty page.
    EXPECT_EQ(missingIds(2, firstThree), (std::vector<int64_t>{ids[3], ids[4]}));
    EXPECT_EQ(missingIds(1, firstThree), (std::vector<int64_t>{ids[3]}));
    // Here 0 means no limit, whereas faceClusterRuns reads a single run for 0. The partner face of
    // photo 9 stays out although it is not in the embedded set.
    EXPECT_EQ(missingIds(0, {}), ids);
    EXPECT_EQ(missingIds(0, std::set<int64_t>(ids.begin(), ids.end())), std::vector<int64_t>{});
    EXPECT_TRUE(faceEmbeddingMissingObservations(guard.connection(), "v2", 0, {}).observations.empty());

    // An unreadable face is counted even when it lies beyond the page.
    ASSERT_TRUE(guard.connection().run("UPDATE face_observation SET created_at = NULL WHERE id = ?", {ids[4]}).ok());
    platform::testing::startLogLines();
    // Face 3 fills the page of one and face 4, now without a creation time, comes after it, yet
    // droppedRows is 1: the read does not stop at the page's end.
    const MissingFaceObservations page = faceEmbeddingMissingObservations(guard.connection(), "v1", 1, firstThree);
    const std::string lines = platform::testing::takeLogLines();
    ASSERT_EQ(page.observations.size(), 1u);
    EXPECT_EQ(page.observations[0].id, ids[3]);
    EXPECT_EQ(page.droppedRows, 1u);
    EXPECT_EQ(lines.rfind("face_embedding_missing_observations: dropped 1 row(s); first error: ", 0), 0u) << lines;
}

}  // namespace
}  // namespace ovelmere::core
