// Naming faces: persons, assignments and the People keywords that follow them, on a real
// catalogue file.
#include "faces/PersonAssignments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnalysisCatalogueFixture.h"
#include "faces/PersonKeywords.h"
#include "keywords/PersonNames.h"

namespace ovelmere::core {
namespace {

class PersonAssignments : public testing::AnalysisCatalogue {
protected:
    // A face on `image` found by analysing `analyzed`; answers its id.
    int64_t addFace(int64_t image, int64_t analyzed, int index, std::optional<double> quality = std::nullopt)
    {
        // The photo a face is stored under and the photo it was analysed on are set apart, so a
        // test can build two rows for one face. Box and version are constant; faces on one photo
        // differ by index.
        return OpenCatalogue::addFace({.imageId = image, .faceIndex = index, .analyzedImageId = analyzed,
                                       .algorithmVersion = "faces-v1", .x = 0.1, .y = 0.1, .width = 0.2, .height = 0.2,
                                       .captureQuality = quality});
    }
    PersonClusterAcceptResult assign(const std::vector<int64_t>& faces, const std::string& name)
    {
        return withDb([&](Connection& c) { return assignFaceObservationsToPerson(c, faces, name); });
    }
};

TEST_F(PersonAssignments, NamesAreCleanedAndFoundByTheirNormalizedForm)
{
    struct Case {
        const char* in;
        std::optional<std::string> out;
    };
    // Runs of whitespace, tabs and no-break spaces included, shrink to one space and the ends are
    // trimmed; nothing left means no name. \x1f separates the levels of a keyword path, so a name
    // holding it would read as two levels. The literal is split because "\x1fB" would take the B
    // as a further hex digit.
    const Case cases[] = {{"  Ann \t  Lee ", "Ann Lee"}, {"   ", std::nullopt}, {"A\x1f" "B", std::nullopt},
                          {"Zoë\u00a0Ng", "Zoë Ng"}};
    for (const Case& c : cases)
        EXPECT_EQ(cleanPersonDisplayName(c.in), c.out) << c.in;
    EXPECT_EQ(peopleKeywordPerson("People").kind, PeopleKeywordPerson::Kind::root);
    // The name part of a path goes through the same cleaning and lowering as a typed name, so "
    // ANN  lee" and "Ann Lee" meet at "ann lee".
    EXPECT_EQ(peopleKeywordPerson("People\x1f  ANN  lee").normalizedName, "ann lee");
    // The full case mapping: a capital that lowers to two code points, a final sigma.
    EXPECT_EQ(normalizedPersonName("İrem"), "i\u0307rem");
    // The two middle sigmas become σ and the last becomes ς, so lowering depends on the position
    // in the word and cannot map each character alone.
    EXPECT_EQ(normalizedPersonName("\u039f\u0394\u03a5\u03a3\u03a3\u0395\u0391\u03a3"),  // ΟΔΥΣΣΕΑΣ
              "\u03bf\u03b4\u03c5\u03c3\u03c3\u03b5\u03b1\u03c2");                  // οδυσσεας
    // A person is exactly one level below the root. The root itself is matched with its case,
    // unlike the name: "people" does not count.
    EXPECT_EQ(peopleKeywordPerson("People\x1f" "Ann\x1f" "Kid").kind, PeopleKeywordPerson::Kind::notPerson);
    EXPECT_EQ(peopleKeywordPerson("people\x1f" "Ann").kind, PeopleKeywordPerson::Kind::notPerson);
}

TEST_F(PersonAssignments, AssigningFacesMirrorsThePeopleKeywordOntoTheirPhotos)
{
    const int64_t a = addPhoto("/p/a.jpg");
    const int64_t b = addPhoto("/p/b.jpg");
    const int64_t f1 = addFace(a, a, 0);
    const int64_t f2 = addFace(a, a, 1);
    const int64_t f3 = addFace(b, b, 0);

    const PersonClusterAcceptResult first = assign({f1, f2, f3}, "  Ann   Lee ");
    EXPECT_EQ(first.status, "assigned");
    EXPECT_EQ(first.message, "Face observations assigned to a named person.");
    EXPECT_EQ(first.assignedFaceCount, 3u);
    EXPECT_EQ(first.keywordImageCount, 2u);
    // Two photos times two rows, the root and the person, make 4. The two faces on the first photo
    // share one pair of rows.
    EXPECT_EQ(first.keywordRowCount, 4u);
    EXPECT_EQ(first.keywordPath, "People\x1f" "Ann Lee");
    // Each entry reads path, visible flag, origin bits, with "/" standing for the \x1f separator.
    // Bit 4 marks a keyword that comes from a face assignment, bit 1 one set by the user.
    EXPECT_EQ(keywordRows(a), "People:1:4, People/Ann Lee:1:4");
    EXPECT_EQ(keywordRows(b), "People:1:4, People/Ann Lee:1:4");

    // Another spelling of the same name reuses the person and its stored display name.
    const PersonClusterAcceptResult again = assign({f1}, "ann LEE");
    EXPECT_EQ(again.personId, first.personId);
    EXPECT_EQ(again.personName, "Ann Lee");
    // The photo already carries both rows, so repeating the assignment writes none.
    EXPECT_EQ(again.keywordRowCount, 0u);
    // The capital spelling creates the person; the mixed-case one, already ending in ς, must lower
    // to the same form to find it again.
    const PersonClusterAcceptResult greek = assign({f3}, "\u039f\u0394\u03a5\u03a3\u03a3\u0395\u0391\u03a3");
    EXPECT_EQ(assign({f3}, "\u039f\u03b4\u03c5\u03c3\u03c3\u03b5\u03b1\u03c2").personId, greek.personId);

    EXPECT_EQ(assign({f1}, "   ").status, "invalid");
    EXPECT_EQ(assign({f1}, "A\x1f" "B").message, "A non-empty person name is required.");
    // The name is valid here, so the status can come only from the unknown face id.
    const PersonClusterAcceptResult none = assign({9999}, "Ann");
    EXPECT_EQ(none.status, "empty_selection");
    EXPECT_EQ(none.message, "No persisted face observations were found for the selected faces.");
}

TEST_F(PersonAssignments, AFaceSeenThroughItsPartnerIsAssignedOnceAsTheCanonicalFace)
{
    const int64_t jpeg = addPhoto("/c/A.jpg");
    const int64_t raw = addPhoto("/c/A.cr2");
    const int64_t canonical = addFace(jpeg, jpeg, 0);
    // Same analysed photo and same index as the canonical face, but stored under the raw file: a
    // second row for one face. Passing both ids therefore counts 1, and the raw photo gets no
    // keyword of its own.
    const int64_t throughPartner = addFace(raw, jpeg, 0);
    const PersonClusterAcceptResult result = assign({throughPartner, canonical}, "Ann");
    EXPECT_EQ(result.assignedFaceCount, 1u);
    EXPECT_EQ(value<int64_t>("SELECT face_observation_id FROM person_face_assignment"), canonical);
    EXPECT_EQ(keywordRows(raw), "");

    // Naming the face again through its partner moves the canonical face: Ann gives up her keyword
    // on the photo and, left without a face, goes.
    const int64_t ann = result.personId;
    EXPECT_EQ(assign({throughPartner}, "Bea").status, "assigned");
    EXPECT_EQ(keywordRows(jpeg), "People:1:4, People/Ann:0:0, People/Bea:1:4");
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM person WHERE id = ?", {ann}), 0);
}

TEST_F(PersonAssignments, MovingFacesWithdrawsThePreviousOwnersKeywordsAndRemovesEmptyPersons)
{
    const int64_t a = addPhoto("/m/a.jpg");
    const int64_t b = addPhoto("/m/b.jpg");
    const int64_t a1 = addFace(a, a, 0);
    const int64_t a2 = addFace(a, a, 1);
    const int64_t b1 = addFace(b, b, 0);
    const int64_t bob = assign({a1, a2}, "Bob").personId;
    const int64_t cyd = assign({b1}, "Cyd").personId;
    // Adds the user bit to the root row on this photo, 4 | 1 = 5, to see later that moving the
    // face leaves it alone.
    exec("UPDATE keyword SET origin = origin | 1 WHERE image_id = ? AND path = 'People'", {b});

    // One of Bob's two faces on a moves: Bob keeps his keyword there.
    assign({a1}, "Dee");
    EXPECT_EQ(keywordRows(a), "People:1:4, People/Bob:1:4, People/Dee:1:4");
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM person WHERE id = ?", {bob}), 1);
    EXPECT_EQ(assignmentSource(a1), "manual_label");

    // Bob's last face moves: his row loses the bit and hides, and Bob goes.
    assign({a2}, "Dee");
    EXPECT_EQ(keywordRows(a), "People:1:4, People/Bob:0:0, People/Dee:1:4");
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM person WHERE id = ?", {bob}), 0);

    // Cyd's only face moves, but an active People keyword spelled differently still names
    // Cyd, so Cyd stays; the root row keeps its user bit.
    const int64_t c = addPhoto("/m/c.jpg");
    // The path cleans and lowers to Cyd's normalized name although it is spelled differently, and
    // it sits on a photo where Cyd has no face.
    exec("INSERT INTO keyword (image_id, label, path, origin) VALUES (?, ' CYD ', 'People' || chr(31) || ' CYD ', 1)",
         {c});
    assign({b1}, "Dee");
    // Withdrawal is decided per photo, removal of a person over the whole catalogue: Cyd's row
    // hides here while the keyword on the other photo keeps the person.
    EXPECT_EQ(keywordRows(b), "People:1:5, People/Cyd:0:0, People/Dee:1:4");
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM person WHERE id = ?", {cyd}), 1);

    // A collection row left without origin stays visible.
    const int64_t d = addPhoto("/m/d.jpg");
    const int64_t d1 = addFace(d, d, 0);
    assign({d1}, "Eve");
    exec("UPDATE keyword SET collection = TRUE WHERE image_id = ? AND path = 'People'", {d});
    assign({d1}, "Dee");
    EXPECT_EQ(keywordRows(d), "People:1:4, People/Dee:1:4, People/Eve:0:0");
}

TEST_F(PersonAssignments, ClusterAcceptanceAndAssignmentSources)
{
    const int64_t a = addPhoto("/k/a.jpg");
    const int64_t f1 = addFace(a, a, 0);
    const int64_t f2 = addFace(a, a, 1);
    exec("INSERT INTO face_cluster_run (run_id, face_algorithm_version, model_version, preprocessing_version, "
         "threshold, cluster_count, member_count) VALUES ('run-7', 'faces-v1', 'm1', 'p1', 0.5, 1, 2)");
    // Both faces share cluster 3 of the run; the first has a cosine of 0.8 and the second none.
    exec("INSERT INTO face_cluster_member (run_id, cluster_id, face_observation_id, image_id, analyzed_image_id, "
         "face_index, member_rank, cluster_size, nearest_neighbor_cosine) VALUES ('run-7', 3, ?1, ?3, ?3, 0, 0, 2, "
         "0.8), ('run-7', 3, ?2, ?3, ?3, 1, 1, 2, NULL)",
         {f1, f2, a});
    const auto accept = [&](const std::string& run, int64_t cluster, const std::string& name) {
        return withDb([&](Connection& c) { return acceptFaceClusterAsPerson(c, run, cluster, name); });
    };
    // Both the cluster id and the name are unusable in this call, and the message shows that the
    // id is checked first.
    EXPECT_EQ(accept("run-7", 0, "").message, "A run id and positive cluster id are required.");
    EXPECT_EQ(accept("run-7", 3, " ").status, "invalid");
    // An unknown run and a known run without such a cluster get different statuses, so a caller
    // can tell them apart.
    EXPECT_EQ(accept("run-8", 3, "Ann").status, "missing_run");
    EXPECT_EQ(accept("run-7", 4, "Ann").status, "empty_cluster");

    assign({f1}, "Ann");
    // The spaces around the run id are trimmed before the lookup. The first face already belongs
    // to Ann by hand: it is counted among the 2 and gains the cluster's cosine, but its source
    // stays manual_label.
    const PersonClusterAcceptResult accepted = accept("  run-7 ", 3, "Ann");
    EXPECT_EQ(accepted.status, "accepted");
    EXPECT_EQ(accepted.assignedFaceCount, 2u);
    EXPECT_EQ(assignmentSource(f1), "manual_label");
    EXPECT_EQ(assignmentSource(f2), "cluster_accept");
    EXPECT_EQ(value<double>("SELECT confidence_cosine FROM person_face_assignment WHERE face_observation_id = ?", {f1}),
              0.8);
    EXPECT_EQ(value<std::string>("SELECT face_cluster_run_id FROM person_face_assignment WHERE face_observation_id = ?",
                                 {f2}),
              "run-7");
    // The reverse does replace the source: a hand label on a face accepted from a cluster turns it
    // into manual_label, even though the person stays the same.
    assign({f2}, "Ann");
    EXPECT_EQ(assignmentSource(f2), "manual_label");
    // A hand label keeps its source only while the person stays the same. Accepting the cluster
    // under another name moves the face and records cluster_accept.
    accept("run-7", 3, "Bo");
    EXPECT_EQ(assignmentSource(f1), "cluster_accept");
}

}  // namespace
}  // namespace ovelmere::core
