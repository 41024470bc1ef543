// The person and face-cluster operations on the process's catalogue: closed first, then on
// real catalogue files, with the People keywords following the faces from person to person.
#include "faces/PersonOperations.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AnalysisCatalogueFixture.h"
#include "platform/log/testing/LogLines.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

// Runs first: nothing has opened the process's catalogue yet.
TEST(PersonOperationsClosed, AnswerTheirEmptyValuesWithoutACatalogue)
{
    platform::testing::startLogLines();
    // Reads can answer only with an empty value when no catalogue is open, so the log line is what
    // tells this apart from a catalogue without people.
    EXPECT_EQ(replaceFaceClusterRun({.runId = "r"}, {}), 0u);
    EXPECT_TRUE(personSummaries().empty());
    EXPECT_TRUE(personRepresentativeFaces().empty());
    EXPECT_TRUE(personFaceObservationIds(1).empty());
    EXPECT_TRUE(personAssignmentsForFaceObservations({1}).empty());
    EXPECT_TRUE(personSearchSeedFaceObservationIds(1, 0).empty());
    const PersonClusterAcceptResult results[] = {
        assignFaceObservationsToPerson({1}, "Ann"),
        assignFaceSearchMatchesToPerson({{.faceObservationId = 1, .cosine = 0.9}}, "Ann", "m", "p", 0.5, {}),
        acceptFaceClusterAsPerson("run", 1, "Ann"),
    };
    std::string lines;
    // Nine operations were called above, and each must log exactly one line. Adding a call there
    // means raising this count.
    for (int i = 0; i < 9; ++i)
        lines += "Catalogue not initialized\n";
    EXPECT_EQ(platform::testing::takeLogLines(), lines);
    for (const PersonClusterAcceptResult& result : results) {
        // The naming operations return a record, so they can report the failure themselves; a
        // personId of 0 stands for no person.
        EXPECT_EQ(result.status, "failed");
        EXPECT_EQ(result.message, "Catalogue not initialized.");
        EXPECT_EQ(result.personId, 0);
    }
    // The total is compared with zero and not with an earlier reading, which works only while no
    // earlier test in the process has counted a failure.
    EXPECT_EQ(droppedRowReport().totalDropped, 0u) << "a closed catalogue is not a failure";
}

class PersonOperations : public testing::AnalysisCatalogue {
protected:
    int64_t addFace(int64_t image, int index, std::optional<double> quality = std::nullopt)
    {
        // The box is the same for each face, and a later test reads its height of 0.4 back.
        // Quality stays optional because the choice of a representative face and the order of
        // seeds depend on it.
        return OpenCatalogue::addFace({.imageId = image, .faceIndex = index, .algorithmVersion = "faces-v1",
                                       .x = 0.1, .y = 0.2, .width = 0.3, .height = 0.4, .captureQuality = quality});
    }
    // Writes each person as name, faces/photos in the order received, so one string comparison
    // checks the order as well as the counts.
    static std::string summaryText(const std::vector<PersonSummaryRecord>& summaries)
    {
        std::string text;
        for (const PersonSummaryRecord& s : summaries)
            text += (text.empty() ? "" : ", ") + s.personName + " " + std::to_string(s.assignedFaceCount) + "/" +
                    std::to_string(s.imageCount);
        return text;
    }
};

TEST_F(PersonOperations, PeopleKeywordsFollowFacesFromLabelToSearchMatch)
{
    const int64_t a = addPhoto("/p/a.jpg");
    const int64_t b = addPhoto("/p/b.jpg");
    const int64_t c = addPhoto("/p/c.jpg");
    const int64_t fa = addFace(a, 0);
    const int64_t fb = addFace(b, 0);
    const int64_t fc = addFace(c, 0);

    const PersonClusterAcceptResult ann = assignFaceObservationsToPerson({fa, fb}, " Ann  Lee ");
    ASSERT_EQ(ann.status, "assigned");
    EXPECT_EQ(ann.keywordPath, "People\x1f" "Ann Lee");
    EXPECT_EQ(keywordRows(b), "People:1:4, People/Ann Lee:1:4");
    // The answer follows neither the length nor the order of the request: fc has no owner and
    // drops out, and fa comes before fb although it was asked for last.
    const std::vector<PersonFaceAssignmentRecord> owners = personAssignmentsForFaceObservations({fc, fb, fa});
    ASSERT_EQ(owners.size(), 2u);
    EXPECT_EQ(owners[0].faceObservationId, fa);
    EXPECT_EQ(owners[1].personName, "Ann Lee");
    EXPECT_EQ(owners[1].imageId, b);

    // A search for Bo matches Ann's face on b and the unnamed face on c: Ann keeps hers.
    const std::vector<FaceSearchMatchRecord> matches{{.faceObservationId = fb, .seedFaceObservationId = fc, .cosine = 0.9},
                                                     {.faceObservationId = fc, .seedFaceObservationId = fc, .cosine = 1}};
    const PersonClusterAcceptResult bo = assignFaceSearchMatchesToPerson(matches, "Bo", "m1", "p1", 0.5, {});
    ASSERT_EQ(bo.status, "assigned");
    // Of two matches one is assigned. The face that already has an owner is not taken over but
    // handed back together with that owner's name, so the caller can show it.
    EXPECT_EQ(bo.assignedFaceCount, 1u);
    ASSERT_EQ(bo.leftWithOtherPeopleFaces.size(), 1u);
    EXPECT_EQ(bo.leftWithOtherPeopleFaces[0].faceObservationId, fb);
    EXPECT_EQ(bo.leftWithOtherPeopleFaces[0].ownerPersonName, "Ann Lee");
    EXPECT_EQ(keywordRows(c), "People:1:4, People/Bo:1:4");
    // The match names fc as its own seed, yet the source is face_search_match: only faces listed
    // in the last argument count as chosen seeds.
    EXPECT_EQ(assignmentSource(fc), "face_search_match");

    // Chosen as a seed, the face on b moves: Ann's keyword there is withdrawn.
    const std::vector<FaceSearchMatchRecord> seed{{.faceObservationId = fb, .seedFaceObservationId = fb, .cosine = 1}};
    // Listing fb in the last argument is what allows it to leave Ann. The name "bo" finds the
    // existing Bo by its normalized form.
    EXPECT_EQ(assignFaceSearchMatchesToPerson(seed, "bo", "m1", "p1", 0.5, {fb}).explicitSeedCanonicalFaceObservationIds,
              std::vector<int64_t>{fb});
    EXPECT_EQ(keywordRows(b), "People:1:4, People/Ann Lee:0:0, People/Bo:1:4");
    EXPECT_EQ(assignmentSource(fb), "chosen_seed");
    // Ann keeps fa on one photo; Bo now has fc and fb on two.
    EXPECT_EQ(summaryText(personSummaries()), "Ann Lee 1/1, Bo 2/2");

    // Ann's last face goes to Bo by hand: Ann is removed, her keyword on a withdrawn.
    EXPECT_EQ(assignFaceObservationsToPerson({fa}, "BO").personName, "Bo");
    EXPECT_EQ(keywordRows(a), "People:1:4, People/Ann Lee:0:0, People/Bo:1:4");
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM person WHERE normalized_name = 'ann lee'"), 0);
    // Ann is missing from the list instead of showing 0/0, because her person row itself is gone.
    EXPECT_EQ(summaryText(personSummaries()), "Bo 3/3");
}

TEST_F(PersonOperations, ASummaryListsEveryPersonByNameWithFacesAndPhotos)
{
    const int64_t a = addPhoto("/s/a.jpg");
    const int64_t b = addPhoto("/s/b.jpg");
    const int64_t a0 = addFace(a, 0);
    const int64_t a1 = addFace(a, 1);
    const int64_t b0 = addFace(b, 0);
    assignFaceObservationsToPerson({a0, b0}, "zed");
    assignFaceObservationsToPerson({a1}, "Bea");
    // Persons written straight into the table own no face and must still be listed, with 0/0.
    // "Bea" and "bea" remain two people because their normalized names differ.
    exec("INSERT INTO person (display_name, normalized_name) VALUES ('bea', 'bea two'), ('Adam', 'adam')");
    const std::vector<PersonSummaryRecord> summaries = personSummaries();
    EXPECT_EQ(summaryText(summaries), "Adam 0/0, Bea 1/1, bea 0/0, zed 2/2");
    EXPECT_GT(summaries[0].personId, 0);
}

TEST_F(PersonOperations, AStoredClusterRunIsAcceptedAsAPersonAndReadBack)
{
    const int64_t a = addPhoto("/k/a.jpg");
    const int64_t b = addPhoto("/k/b.jpg");
    const int64_t fa = addFace(a, 0, 0.4);
    const int64_t fb = addFace(b, 0, 0.9);
    const int64_t fbLow = addFace(b, 1, std::nullopt);
    // One member of the coming cluster already belongs to someone else. Unlike a search match,
    // accepting a cluster takes such a face from its owner.
    assignFaceObservationsToPerson({fbLow}, "Old");

    const FaceClusterRunRecord run{.runId = "run-1", .faceAlgorithmVersion = "faces-v1", .modelVersion = "m1",
                                   .preprocessingVersion = "p1", .threshold = 0.6, .clusterCount = 1,
                                   .memberCount = 3};
    const auto member = [&](int64_t face, int64_t image, uint32_t index, uint32_t rank) {
        return FaceClusterMemberRecord{.runId = "run-1", .clusterId = 1, .faceObservationId = face, .imageId = image,
                                       .analyzedImageId = image, .faceIndex = index, .memberRank = rank,
                                       .clusterSize = 3, .nearestNeighborCosine = 0.7};
    };
    // The three members agree with the run's memberCount and with their own clusterSize, and the
    // call below answers how many were stored.
    const std::vector<FaceClusterMemberRecord> members{member(fa, a, 0, 0), member(fb, b, 0, 1),
                                                       member(fbLow, b, 1, 2)};
    EXPECT_EQ(replaceFaceClusterRun(run, members), 3u);
    platform::testing::startLogLines();
    // A blank run id is refused before anything is stored. The earlier run stays intact, as its
    // acceptance further down shows.
    EXPECT_EQ(replaceFaceClusterRun({.runId = " ", .threshold = 0.5}, members), 0u);
    EXPECT_EQ(platform::testing::takeLogLines(), "replace_face_cluster_run: invalid run metadata\n");

    EXPECT_EQ(acceptFaceClusterAsPerson("run-2", 1, "Cy").status, "missing_run");
    EXPECT_EQ(acceptFaceClusterAsPerson("run-1", 0, "Cy").message, "A run id and positive cluster id are required.");
    const PersonClusterAcceptResult cy = acceptFaceClusterAsPerson("run-1", 1, "Cy");
    ASSERT_EQ(cy.status, "accepted");
    EXPECT_EQ(cy.message, "Face cluster accepted as a named person.");
    // Three faces lie on two photos, one on a and two on b, which gives 3 faces but 2 keyword
    // images.
    EXPECT_EQ(cy.assignedFaceCount, 3u);
    EXPECT_EQ(cy.keywordImageCount, 2u);
    // Old's one face has moved, so the keyword on this photo hides and the person goes, just as
    // when a face is moved by hand.
    EXPECT_EQ(keywordRows(b), "People:1:4, People/Cy:1:4, People/Old:0:0");
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM person WHERE display_name = 'Old'"), 0);
    EXPECT_EQ(assignmentSource(fb), "cluster_accept");

    // Oldest assignment first: the face Old had keeps its time.
    EXPECT_EQ(personFaceObservationIds(cy.personId), (std::vector<int64_t>{fbLow, fa, fb}));
    // An id of 0 belongs to no person and gives an empty list.
    EXPECT_TRUE(personFaceObservationIds(0).empty());
    // A person whose only face has no usable box has no representative face.
    const int64_t boxless = addFace(a, 5);
    // A width of 0 makes the box unusable. The face can still be assigned and Zoe still exists, so
    // the single entry expected below is Cy's.
    exec("UPDATE face_observation SET bounding_box_width = 0 WHERE id = ?", {boxless});
    ASSERT_EQ(assignFaceObservationsToPerson({boxless}, "Zoe").status, "assigned");
    const std::vector<PersonRepresentativeFaceRecord> faces = personRepresentativeFaces();
    // Fatal on purpose: the lines below index the first element.
    ASSERT_EQ(faces.size(), 1u);
    // Of Cy's faces the qualities are 0.4, 0.9 and none, so fb wins; a missing quality does not
    // outrank a measured one.
    EXPECT_EQ(faces[0].faceObservationId, fb) << "the face of the highest capture quality";
    EXPECT_EQ(faces[0].analyzedFilePath, "/k/b.jpg");
    EXPECT_DOUBLE_EQ(faces[0].boundingBoxHeight, 0.4);
}

TEST_F(PersonOperations, SearchSeedsPutChosenFacesFirstAndAFailedReadIsCounted)
{
    const int64_t a = addPhoto("/e/a.jpg");
    // The hand-labelled face gets the lowest measured quality on purpose: coming first in the
    // result, it shows that the kind of assignment outranks quality.
    const int64_t labelled = addFace(a, 0, 0.1);
    const int64_t matched = addFace(a, 1, 0.9);
    const int64_t noQuality = addFace(a, 2, std::nullopt);
    const int64_t person = assignFaceObservationsToPerson({labelled}, "Di").personId;
    const std::vector<FaceSearchMatchRecord> matches{{.faceObservationId = matched, .cosine = 0.8},
                                                     {.faceObservationId = noQuality, .cosine = 0.7}};
    ASSERT_EQ(assignFaceSearchMatchesToPerson(matches, "Di", "m1", "p1", 0.5, {}).assignedFaceCount, 2u);

    // A limit of 0 means no limit. Among the matched faces 0.9 precedes the one without a quality,
    // and a limit of 2 cuts the list after this ordering, dropping the last.
    EXPECT_EQ(personSearchSeedFaceObservationIds(person, 0), (std::vector<int64_t>{labelled, matched, noQuality}));
    EXPECT_EQ(personSearchSeedFaceObservationIds(person, 2), (std::vector<int64_t>{labelled, matched}));
    EXPECT_TRUE(personSearchSeedFaceObservationIds(0, 0).empty());

    const std::string key = "person_search_seed_face_observation_ids.query_failed";
    // The counter is read beforehand and compared with +1, so failures counted earlier in the
    // process do not disturb the test.
    const uint64_t before = failureCount(key);
    // With the table gone the query fails while it is being prepared, on a catalogue that is open.
    // The caller sees the same empty list as for a person without seeds; the log line and the
    // counter are what tell them apart.
    exec("DROP TABLE face_observation");
    platform::testing::startLogLines();
    EXPECT_TRUE(personSearchSeedFaceObservationIds(person, 0).empty());
    const std::string line = platform::testing::takeLogLines();
    EXPECT_EQ(line.rfind("person_search_seed_face_observation_ids: face-search seeds: prepare ", 0), 0u) << line;
    EXPECT_EQ(failureCount(key), before + 1);
}

TEST_F(PersonOperations, StagingWritesEveryMatchOfSeveralChunksWithItsOwnValues)
{
    std::vector<StagedFace> rows;
    // Each value is derived from the row's own number, so a value bound to the wrong row or column
    // is noticed. For i = 10 the row has image 100, analysed image 1000, index 3, cosine 0.1 and
    // source face_search_match; an odd i gives chosen_seed.
    for (int64_t i = 1; i <= 2500; ++i)
        rows.push_back({.faceObservationId = i, .imageId = i * 10, .analyzedImageId = i * 100, .faceIndex = i % 7,
                        .cosine = 1.0 / static_cast<double>(i), .source = i % 2 ? "chosen_seed" : "face_search_match"});
    ASSERT_TRUE(withDb([&](Connection& c) { return stageFaceSearchBatch(c, rows); }).ok());
    // The query recomputes these values from face_observation_id and counts the rows that fit. The
    // cosine is compared with a tolerance because 1/i mostly has no exact binary form.
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM qx_face_search_save_batch WHERE image_id = face_observation_id * 10 "
                             "AND analyzed_image_id = face_observation_id * 100 AND face_index = face_observation_id % "
                             "7 AND abs(cosine * face_observation_id - 1) < 1e-12 AND assignment_source = CASE WHEN "
                             "face_observation_id % 2 = 1 THEN 'chosen_seed' ELSE 'face_search_match' END"),
              2500);
    // Staging again replaces the table.
    ASSERT_TRUE(withDb([&](Connection& c) { return stageFaceSearchBatch(c, {rows[0]}); }).ok());
    // One row, not 2501: the second staging does not add to the first.
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM qx_face_search_save_batch"), 1);
}

TEST_F(PersonOperations, AFaultWhileNamingIsCountedAnsweredAsFailedAndRolledBack)
{
    const int64_t a = addPhoto("/f/a.jpg");
    const int64_t face = addFace(a, 0);
    // The counter key is built from the operation name given to the guard, so the two strings have
    // to stay the same.
    const std::string key = "assign_face_observations_to_person.panic.query_failed";
    const uint64_t faults = failureCount(key);
    const uint64_t recoveries = failureCount("catalogue_lock.poison_recovered.query_failed");

    platform::testing::startLogLines();
    const PersonClusterAcceptResult result =
        guardPersonNaming("assign_face_observations_to_person", "save this person", [&](Connection& connection) {
            PersonClusterAcceptResult assigned = assignFaceObservationsToPerson(connection, {face}, "Eve");
            // Leaves a transaction open with the persons deleted in it, so the throw happens while
            // there is something to roll back. The assignment before it has already finished and
            // must survive.
            EXPECT_TRUE(connection.execute("BEGIN TRANSACTION; DELETE FROM person;").ok());
            // Throws only after a successful assignment; otherwise the real result is returned and
            // the checks below show it.
            if (assigned.status == "assigned")
                throw std::runtime_error("index out of range");
            return assigned;
        });
    EXPECT_EQ(result.status, "failed");
    // The message joins a fixed sentence, the phrase given to the guard and the exception's text
    // in brackets.
    EXPECT_EQ(result.message, "Ovelmere hit an internal error and could not save this person. (index out of range)");
    EXPECT_EQ(failureCount(key), faults + 1);

    // The next operation recovers the lock, rolling back what the fault left open.
    EXPECT_EQ(summaryText(personSummaries()), "Eve 1/1");
    // The lines are taken after personSummaries because the recovery happens, and is logged, when
    // the next operation takes the lock. Eve still being listed there shows that the delete was
    // undone.
    const std::string lines = platform::testing::takeLogLines();
    EXPECT_NE(lines.find(key + ": a panic was caught at the FFI boundary: index out of range\n"), std::string::npos);
    EXPECT_NE(lines.find("lock_catalogue: recovered the catalogue lock after a panic under it (the transaction it left "
                         "open was rolled back)"),
              std::string::npos)
        << lines;
    // One fault raises two counters: the operation's own when it is caught, and this one when the
    // lock is recovered.
    EXPECT_EQ(failureCount("catalogue_lock.poison_recovered.query_failed"), recoveries + 1);
}

}  // namespace
}  // namespace ovelmere::core
