// Saving face-search matches, storing cluster runs and moving assignments to canonical faces,
// on a real catalogue file.
#include "faces/FaceSearchMatches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "AnalysisCatalogueFixture.h"
#include "faces/FaceCanonicalization.h"
#include "faces/FaceClusterRunStore.h"

namespace ovelmere::core {
namespace {

class FaceSearchAndClusters : public testing::AnalysisCatalogue {
protected:
    // A face on `image` found by analysing `analyzed`; answers its id.
    int64_t addFace(int64_t image, int64_t analyzed, int index)
    {
        // The qualified call is needed because this three-argument addFace hides the inherited
        // one, which takes a set of named fields.
        return OpenCatalogue::addFace({.imageId = image,
                                       .faceIndex = index,
                                       .analyzedImageId = analyzed,
                                       .algorithmVersion = "faces-v1",
                                       .x = 0.1,
                                       .y = 0.1,
                                       .width = 0.2,
                                       .height = 0.2});
    }
    PersonClusterAcceptResult save(const std::vector<FaceSearchMatchRecord>& matches, const std::string& name,
                                   const std::vector<int64_t>& seeds = {},
                                   double threshold = 0.4)
    {
        // The model version goes in padded with spaces on purpose; the first test reads it back as
        // "m1".
        return withDb([&](Connection& c) {
            return assignFaceSearchMatchesToPerson(c, matches, name, " m1 ", "p1", threshold, seeds);
        });
    }
    static FaceSearchMatchRecord match(int64_t face, double cosine, int64_t seed = 0)
    {
        // A seed of 0 stands for the face itself, so match(fa, 0.7) names fa both as the match and
        // as its seed.
        return {.faceObservationId = face, .seedFaceObservationId = seed ? seed : face, .cosine = cosine};
    }
};

TEST_F(FaceSearchAndClusters, MatchesAreSavedOnceWithTheBestCosineAndKeywords)
{
    const int64_t a = addPhoto("/f/a.jpg");
    const int64_t b = addPhoto("/f/b.jpg");
    const int64_t fa = addFace(a, a, 0);
    const int64_t fb = addFace(b, b, 0);

    // A face id of 0 and a NaN cosine each make a match unusable. With both left out nothing
    // remains to save, and the status says so.
    EXPECT_EQ(save({match(0, 0.9), match(fa, std::nan(""))}, "Ann").status, "empty_selection");
    // Four matches cover only two faces. For fa the 0.72 wins over the 0.61, and the tie at 0.5
    // for fb still gives one assignment. The infinite threshold does not stop the save; the
    // assignment row holds NULL in its place.
    const PersonClusterAcceptResult saved =
        save({match(fa, 0.61, 100), match(fa, 0.72, 101), match(fb, 0.5, 102), match(fb, 0.5, 103)}, "Ann", {},
             std::numeric_limits<double>::infinity());
    EXPECT_EQ(saved.status, "assigned");
    EXPECT_EQ(saved.message, "Face-search matches assigned to a named person.");
    EXPECT_EQ(saved.assignedFaceCount, 2u);
    EXPECT_EQ(saved.keywordImageCount, 2u);
    // Each of the two photos gets a row for the parent People and one for People/Ann: 2 x 2 = 4.
    EXPECT_EQ(saved.keywordRowCount, 4u);
    EXPECT_EQ(value<double>("SELECT confidence_cosine FROM person_face_assignment WHERE face_observation_id = ?", {fa}),
              0.72);
    EXPECT_EQ(assignmentSource(fa), "face_search_match");
    EXPECT_EQ(value<std::string>("SELECT model_version || '|' || COALESCE(CAST(threshold AS VARCHAR), 'null') FROM "
                                 "person_face_assignment WHERE face_observation_id = ?",
                                 {fa}),
              "m1|null");
    EXPECT_EQ(keywordRows(a), "People:1:4, People/Ann:1:4");
    // The save's working tables must not outlive the call on the connection.
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM duckdb_tables() WHERE table_name LIKE 'qx_face_search_save%'"), 0);
    // "ann" finds the person already saved as "Ann", so the keywords are in place and no keyword
    // row is written again.
    EXPECT_EQ(save({match(fa, 0.8), match(fb, 0.8)}, "ann").keywordRowCount, 0u);
}

TEST_F(FaceSearchAndClusters, FacesOfOthersStayUnlessChosenAsSeeds)
{
    const int64_t a = addPhoto("/o/a.jpg");
    const int64_t b = addPhoto("/o/b.jpg");
    const int64_t fa = addFace(a, a, 0);
    const int64_t fb = addFace(b, b, 0);
    const int64_t bob = save({match(fa, 0.9), match(fb, 0.9)}, "Bob").personId;

    // No seeds are passed, so Bob keeps fa. The status is "assigned" even though nothing moved;
    // callers have to look at the message and the list of faces left behind. A personId of 0 goes
    // with there being no person row for Cyd.
    const PersonClusterAcceptResult left = save({match(fa, 0.7)}, "Cyd");
    EXPECT_EQ(left.status, "assigned");
    EXPECT_EQ(left.message, "No face was renamed: every matched face already belongs to someone else.");
    ASSERT_EQ(left.leftWithOtherPeopleFaces.size(), 1u);
    EXPECT_EQ(left.leftWithOtherPeopleFaces[0].ownerPersonId, bob);
    EXPECT_EQ(left.leftWithOtherPeopleFaces[0].ownerPersonName, "Bob");
    EXPECT_EQ(left.personId, 0);
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM person WHERE normalized_name = 'cyd'"), 0);

    // Both of Bob's faces chosen as seeds move: Bob loses his keywords and is removed.
    const PersonClusterAcceptResult moved = save({match(fa, 0.7), match(fb, 0.6)}, "Cyd", {fa, fb});
    EXPECT_EQ(moved.assignedFaceCount, 2u);
    EXPECT_EQ(moved.explicitSeedCanonicalFaceObservationIds, (std::vector<int64_t>{fa, fb}));
    EXPECT_EQ(assignmentSource(fa), "chosen_seed");
    // Bob's keyword stays as a row reading 0:0 and is not deleted, although the person row itself
    // is gone.
    EXPECT_EQ(keywordRows(a), "People:1:4, People/Bob:0:0, People/Cyd:1:4");
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM person WHERE id = ?", {bob}), 0);
}

TEST_F(FaceSearchAndClusters, ClusterRunsAreReplacedWholeAndValidated)
{
    // The defaults describe an acceptable member, so each call below shows just the point in which
    // it differs.
    const auto member = [](const std::string& run, int64_t cluster, int64_t face, uint32_t size,
                           std::optional<double> cosine = 0.9) {
        return FaceClusterMemberRecord{.runId = run, .clusterId = cluster, .faceObservationId = face, .imageId = 1,
                                       .analyzedImageId = 1, .clusterSize = size, .nearestNeighborCosine = cosine};
    };
    const auto replace = [&](FaceClusterRunRecord run, const std::vector<FaceClusterMemberRecord>& members) {
        return withDb([&](Connection& c) { return replaceFaceClusterRun(c, run, members); });
    };
    // The padded run id and the member count of 99 are not stored as given: the row is found under
    // "r1", and its count is the number of members kept. A threshold of 1.0 is the highest value
    // accepted.
    FaceClusterRunRecord run{.runId = " r1 ", .faceAlgorithmVersion = "f", .modelVersion = "m",
                             .preprocessingVersion = "p", .threshold = 1.0, .clusterCount = 1, .memberCount = 99};
    // Faces 10 and 14 are plain members. The other three each differ in one point: a NaN cosine, a
    // cluster size of 1, and a run id with spaces around it.
    EXPECT_EQ(replace(run, {member("r1", 1, 10, 2), member("r1", 1, 11, 2, std::nan("")), member("r1", 2, 12, 1),
                            member(" r1 ", 1, 13, 2), member("r1", 1, 14, 2)}),
              2u);
    EXPECT_EQ(value<int64_t>("SELECT member_count FROM face_cluster_run WHERE run_id = 'r1'"), 2);
    // The accepted range is above 0 and up to 1, so both ends are probed along with the values
    // that are not finite.
    for (double bad : {0.0, 1.0000001, std::nan(""), std::numeric_limits<double>::infinity()}) {
        FaceClusterRunRecord invalid = run;
        invalid.threshold = bad;
        EXPECT_EQ(replace(invalid, {}), 0u);
    }
    // A failing member insert (a repeated face) keeps the old run.
    EXPECT_EQ(replace(run, {member("r1", 1, 20, 2), member("r1", 1, 20, 2)}), 0u);
    // A count of 2 also covers the four invalid runs above: they came with no members, and letting
    // one through would have emptied the stored run.
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM face_cluster_member WHERE run_id = 'r1'"), 2);
    // A valid run with no members is a real replacement: the old members go and the run row stays
    // with a count of 0. The answer is 0 here just as for a refusal, so the return value alone
    // cannot tell the two apart.
    EXPECT_EQ(replace(run, {}), 0u);
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM face_cluster_member WHERE run_id = 'r1'"), 0);
    EXPECT_EQ(value<int64_t>("SELECT member_count FROM face_cluster_run WHERE run_id = 'r1'"), 0);
}

TEST_F(FaceSearchAndClusters, AssignmentsMoveToCanonicalFaces)
{
    const int64_t jpeg = addPhoto("/c/A.jpg");
    const int64_t raw = addPhoto("/c/A.cr2");
    const int64_t dng = addPhoto("/c/A.dng");
    // A face is canonical when it was analysed on its own photo. The raw and dng faces lead back
    // to the jpeg's face with the same index; the orphan was analysed on photo 999, which has no
    // face here to lead to.
    const int64_t canonical0 = addFace(jpeg, jpeg, 0);
    const int64_t viaRaw0 = addFace(raw, jpeg, 0);
    const int64_t viaDng0 = addFace(dng, jpeg, 0);
    const int64_t canonical1 = addFace(jpeg, jpeg, 1);
    const int64_t viaRaw1 = addFace(raw, jpeg, 1);
    const int64_t orphan = addFace(raw, 999, 5);
    exec("INSERT INTO person (id, display_name, normalized_name) VALUES (1, 'A', 'a'), (2, 'B', 'b')");
    const auto assign = [&](int64_t face, int64_t image, int64_t person) {
        exec("INSERT INTO person_face_assignment (face_observation_id, person_id, image_id, analyzed_image_id, "
             "face_index, assignment_source) VALUES (?, ?, ?, ?, 0, 'manual_label')",
             {face, person, image, jpeg});
    };
    // Two assignments compete for canonical0, person 1 through the raw and person 2 through the
    // dng. canonical1 is already assigned, which leaves viaRaw1 as a duplicate.
    assign(viaRaw0, raw, 1);
    assign(viaDng0, dng, 2);
    assign(canonical1, jpeg, 2);
    assign(viaRaw1, raw, 1);
    assign(orphan, raw, 1);

    // A map an earlier failed call left on the connection is replaced, not a reason to fail.
    exec("CREATE TEMP TABLE qxcanon_map (old_id BIGINT)");
    const FaceAssignmentCanonicalization first = withDb([](Connection& c) { return canonicalizeFaceAssignments(c); });
    EXPECT_TRUE(first.succeeded);
    // The one move is viaRaw0 to canonical0. The two removals are viaDng0 and viaRaw1, whose
    // canonical faces are taken.
    EXPECT_EQ(first.reassigned, 1u);
    EXPECT_EQ(first.duplicatesRemoved, 2u);
    EXPECT_EQ(ids("SELECT face_observation_id FROM person_face_assignment ORDER BY 1"),
              (std::vector<int64_t>{canonical0, canonical1, orphan}));
    // Packing both columns into one number checks them together: 1000 + jpeg means that person 1
    // won and that the photo changed from the raw to the jpeg.
    EXPECT_EQ(value<int64_t>("SELECT person_id * 1000 + image_id FROM person_face_assignment WHERE "
                             "face_observation_id = ?",
                             {canonical0}),
              1000 + jpeg);
    // A repeated pass must change nothing. The orphan's assignment has no canonical face to move
    // to, so it is neither moved nor removed.
    const FaceAssignmentCanonicalization second = withDb([](Connection& c) { return canonicalizeFaceAssignments(c); });
    EXPECT_TRUE(second.succeeded);
    EXPECT_EQ(second.reassigned + second.duplicatesRemoved, 0u);

    const DoomedFaceObservations doomed = withDb([](Connection& c) { return doomedFaceObservationIds(c); });
    EXPECT_TRUE(doomed.complete);
    // These are the four faces found by analysing a photo other than their own: viaRaw0, viaDng0,
    // viaRaw1 and the orphan.
    EXPECT_EQ(doomed.ids.size(), 4u);
}

}  // namespace
}  // namespace ovelmere::core
