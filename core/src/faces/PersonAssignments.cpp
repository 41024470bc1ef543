/*
 * Gives faces to a named person, from a hand-picked list or from one stored cluster, and keeps
 * People keywords and person rows in step. Both entry points check their input, collect the faces,
 * read who owned them before, and pass the lot to one shared routine. That routine works in a
 * single transaction: person row, face assignments, new keywords, withdrawn keywords, then removal
 * of emptied persons. The order matters because the later steps query what the earlier ones left
 * in the tables. Refusals and failures come back as a status and message in the result.
 */
#include "faces/PersonAssignments.h"

#include <optional>
#include <set>

#include "faces/FaceReads.h"
#include "faces/PersonKeywords.h"
#include "keywords/KeywordPaths.h"
#include "keywords/PersonNames.h"
#include "support/Diagnostics.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

// One assignment row to write, however the face was picked. The ids are stored as given, so they
// must already name the observation that is to carry the assignment.
struct FaceToAssign {
    int64_t faceObservationId = 0;
    int64_t imageId = 0;
    int64_t analyzedImageId = 0;
    uint32_t faceIndex = 0;
    // Holds a cluster member's nearest neighbour cosine. Hand-picked faces leave it empty, and on
    // a conflict that empty value replaces the stored one.
    std::optional<double> cosine{};
};

// How the whole batch came about. A hand label sets the source alone, while accepting a cluster
// also records the run, the cluster and the settings the run was made with.
struct Provenance {
    std::string source{};
    std::optional<std::string> clusterRunId{};
    std::optional<int64_t> clusterId{};
    std::optional<std::string> modelVersion{};
    std::optional<std::string> preprocessingVersion{};
    std::optional<double> threshold{};
};

// The one assignment write: a face staying with its person keeps a chosen or hand-given source.
constexpr const char* kWriteAssignment =
    "INSERT INTO person_face_assignment (face_observation_id, person_id, image_id, analyzed_image_id, face_index, "
    "assignment_source, face_cluster_run_id, face_cluster_id, model_version, preprocessing_version, threshold, "
    "confidence_cosine, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
    "CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) ON CONFLICT (face_observation_id) DO UPDATE SET assignment_source = CASE "
    "WHEN person_face_assignment.person_id = excluded.person_id AND person_face_assignment.assignment_source IN "
    "('chosen_seed', 'manual_label') THEN person_face_assignment.assignment_source ELSE excluded.assignment_source END, "
    "person_id = excluded.person_id, image_id = excluded.image_id, analyzed_image_id = excluded.analyzed_image_id, "
    "face_index = excluded.face_index, face_cluster_run_id = excluded.face_cluster_run_id, face_cluster_id = "
    "excluded.face_cluster_id, model_version = excluded.model_version, preprocessing_version = "
    "excluded.preprocessing_version, threshold = excluded.threshold, confidence_cosine = excluded.confidence_cosine, "
    "updated_at = now()";

// The caller must read previous before calling, because the writes here replace the owners. If
// face 7 moves from person 3 to person 5, previous has to say 3, or person 3 would be skipped by
// both cleanup steps.
PersonClusterAcceptResult runAssignment(Connection& connection, const std::string& operation,
                                        const std::string& displayName, const std::vector<FaceToAssign>& faces,
                                        const std::vector<PersonFaceAssignmentRecord>& previous,
                                        const Provenance& provenance, const std::string& successStatus,
                                        const std::string& successMessage)
{
    // Sends the technical cause to the diagnostics and gives the caller only the plain message.
    // Rollback is false when BEGIN itself failed, since no transaction was opened.
    const auto failed = [&](const std::string& line, const std::string& message, bool rollback) {
        writeDiagnostic(operation + ": " + line);
        if (rollback)
            (void)connection.execute("ROLLBACK;");
        return personAcceptError("failed", message);
    };
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return failed("begin " + begun.error(), "Could not start the person assignment transaction.", false);
    Expected<int64_t> person = findOrCreatePerson(connection, displayName, normalizedPersonName(displayName));
    if (!person.ok())
        return failed("person " + person.error(), "Could not create or reuse the person row.", true);
    // The row may be a reused one whose stored spelling differs from what was typed. The keyword
    // and the result use the stored name, so one person does not end up under two paths.
    Expected<std::string> stored = storedPersonDisplayName(connection, *person);
    if (!stored.ok())
        return failed("stored name " + stored.error(), "Could not read the person's stored name.", true);

    // Two faces on the same photo need one keyword, so faces 11 and 12 on image 5 lead to a single
    // merge for image 5.
    std::set<int64_t> images;
    for (const FaceToAssign& face : faces) {
        // On a conflict the row changes in place and keeps its created_at. Take a manual_label
        // face of person 3: accepting a cluster for person 3 keeps manual_label but still stores
        // the new run and cluster, while accepting it for person 5 changes the source to
        // cluster_accept.
        Expected<uint64_t> written = connection.run(
            kWriteAssignment,
            {face.faceObservationId, *person, face.imageId, face.analyzedImageId, int64_t{face.faceIndex},
             provenance.source, provenance.clusterRunId, provenance.clusterId, provenance.modelVersion,
             provenance.preprocessingVersion, provenance.threshold, face.cosine});
        if (!written.ok())
            return failed("assign face_observation_id=" + std::to_string(face.faceObservationId) + " " + written.error(),
                          "Could not persist all face assignments.", true);
        images.insert(face.imageId);
    }
    uint64_t keywordRows = 0;
    for (int64_t image : images) {
        // The 4 is the origin bit that the retraction clears again when a person loses the last
        // face on a photo, so the two values must stay equal.
        Expected<uint64_t> mirrored = insertOrMergeActiveKeywordForImage(connection, image, {"People", *stored}, 4);
        if (!mirrored.ok())
            return failed("keyword image_id=" + std::to_string(image) + " " + mirrored.error(),
                          "Could not mirror the People keyword.", true);
        keywordRows += *mirrored;
    }
    // Runs after the assignments are written, because it counts the faces each previous owner
    // still has on a photo. Before the writes, the moved faces would still count for their old
    // owner.
    Expected<uint64_t> retracted = retractPeopleKeywordsOfPreviousOwners(connection, previous, *person);
    if (!retracted.ok())
        return failed("cleanup " + retracted.error(), "Could not clean up the previous People keyword.", true);
    // Only owners who lost a face here are candidates for removal. The set checks an owner of
    // several moved faces once.
    std::set<int64_t> previousOwners;
    for (const PersonFaceAssignmentRecord& record : previous)
        if (record.personId != *person)
            previousOwners.insert(record.personId);
    // Must follow the retraction: a person whose name is still on an active People keyword is
    // kept, so a keyword not yet withdrawn would block the removal.
    Expected<std::vector<int64_t>> removed = removePersonsLeftWithoutFaces(connection, previousOwners);
    if (!removed.ok())
        return failed("unnamed person " + removed.error(), "Could not remove a person left with no faces.", true);
    if (Status committed = connection.execute("COMMIT;"); !committed.ok())
        return failed("commit " + committed.error(), "Could not commit the person assignment.", false);

    // The face count is the number of faces written, including those the person already owned.
    // Keyword rows are summed from the merge results and need not equal the number of photos.
    return {.personId = *person,
            .personName = *stored,
            .assignedFaceCount = faces.size(),
            .keywordImageCount = images.size(),
            .keywordRowCount = keywordRows,
            .keywordPath = peopleKeywordPath(*stored),
            .status = successStatus,
            .message = successMessage};
}

}  // namespace

PersonClusterAcceptResult personAcceptError(std::string status, std::string message)
{
    return {.status = std::move(status), .message = std::move(message)};
}

PersonClusterAcceptResult assignFaceObservationsToPerson(Connection& connection, const std::vector<int64_t>& faceIds,
                                                         const std::string& personName)
{
    const std::optional<std::string> name = cleanPersonDisplayName(personName);
    if (!name)
        return personAcceptError("invalid", "A non-empty person name is required.");
    // Only an empty answer is refused. When some of the ids lead to a face, the assignment goes
    // ahead with those.
    const std::vector<AssignableFace> assignable = assignableFacesForObservationIds(connection, faceIds);
    if (assignable.empty())
        return personAcceptError("empty_selection", "No persisted face observations were found for the selected faces.");
    // The previous owners of the faces written as well as of those asked for: a face asked for
    // through its partner is written as its canonical face, whose owner must give up its keyword.
    std::set<int64_t> owned(faceIds.begin(), faceIds.end());
    std::vector<FaceToAssign> faces;
    for (const AssignableFace& face : assignable) {
        faces.push_back({face.faceObservationId, face.imageId, face.analyzedImageId, face.faceIndex, std::nullopt});
        owned.insert(face.faceObservationId);
    }
    const std::vector<PersonFaceAssignmentRecord> previous =
        personAssignmentsForFaceObservations(connection, std::vector<int64_t>(owned.begin(), owned.end()));
    return runAssignment(connection, "assign_face_observations_to_person", *name, faces, previous,
                         {.source = "manual_label"}, "assigned", "Face observations assigned to a named person.");
}

PersonClusterAcceptResult acceptFaceClusterAsPerson(Connection& connection, const std::string& runId,
                                                    int64_t clusterId, const std::string& personName)
{
    const std::string run = trimUnicodeWhiteSpace(runId);
    if (clusterId < 1 || run.empty())
        return personAcceptError("invalid", "A run id and positive cluster id are required.");
    const std::optional<std::string> name = cleanPersonDisplayName(personName);
    if (!name)
        return personAcceptError("invalid", "A non-empty person name is required.");
    // A failed query, an unknown run and a row with an unreadable column all leave provenance
    // empty, so the caller gets missing_run for each of them.
    Expected<Rows> runRows = connection.query(
        "SELECT model_version, preprocessing_version, threshold FROM face_cluster_run WHERE run_id = ?1", {run});
    std::optional<Provenance> provenance;
    if (runRows.ok() && runRows->next()) {
        RowReader read(runRows->row());
        Provenance p{.source = "cluster_accept",
                     .clusterRunId = run,
                     .clusterId = clusterId,
                     .modelVersion = read.get<std::string>(0),
                     .preprocessingVersion = read.get<std::string>(1),
                     .threshold = read.get<double>(2)};
        // Checked after the three reads, so a run with one bad column is not used with partly
        // filled settings.
        if (read.ok())
            provenance = std::move(p);
    }
    if (!provenance)
        return personAcceptError("missing_run", "The selected face cluster run was not found.");
    std::vector<FaceToAssign> faces;
    std::vector<int64_t> memberIds;
    // Members are loaded for the whole run and filtered here, so an unknown cluster number ends as
    // empty_cluster instead of an error.
    for (const FaceClusterMemberRecord& member : faceClusterMembers(connection, run)) {
        if (member.clusterId != clusterId)
            continue;
        faces.push_back({member.faceObservationId, member.imageId, member.analyzedImageId, member.faceIndex,
                         member.nearestNeighborCosine});
        memberIds.push_back(member.faceObservationId);
    }
    if (faces.empty())
        return personAcceptError("empty_cluster", "The selected cluster has no persisted members.");
    const std::vector<PersonFaceAssignmentRecord> previous = personAssignmentsForFaceObservations(connection, memberIds);
    return runAssignment(connection, "accept_face_cluster_as_person", *name, faces, previous, *provenance, "accepted",
                         "Face cluster accepted as a named person.");
}

}  // namespace ovelmere::core
