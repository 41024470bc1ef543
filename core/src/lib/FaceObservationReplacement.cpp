/*
 * Swaps the stored faces of one algorithm version for those of a new result, target by target. For
 * each target it lists the doomed face ids and the people assigned to them, queues the vectors,
 * deletes the dependent rows, settles the People keywords and then deletes the observations. The
 * inserts follow in a second pass, after the old faces are gone from every target. It opens no
 * transaction and undoes nothing itself: the first failure returns at once, naming its target, and
 * the caller must roll back whatever was already changed.
 */
#include "lib/FaceObservationReplacement.h"

#include <set>
#include <tuple>

#include "lib/KeywordPaths.h"
#include "lib/PendingVectorDeletes.h"
#include "lib/RowCollect.h"
#include "lib/SqlLists.h"

namespace ovelmere::core {
namespace {

// One image and person pair that is about to lose at least one face. The display name is kept
// because the keyword path is built from it after the assignment rows are deleted.
struct NamedPerson {
    int64_t imageId = 0;
    int64_t personId = 0;
    std::string displayName{};
};

// Makes a face-made People keyword a user keyword: sets bit 1, clears bit 4.
constexpr const char* kKeepAsUserKeyword =
    "UPDATE keyword SET origin = ((origin | ?1) & ?2) WHERE image_id = ?3 AND status = 1 AND path = ?4 AND "
    "(origin & ?5) <> 0";

// Expects `sql` to be a count query that yields a single number. True means the count is zero; a
// failed query is passed on as an error, so it can't be mistaken for "none left".
Expected<bool> noAssignmentLeft(Connection& connection, const std::string& sql, const std::vector<SqlParam>& params)
{
    Expected<int64_t> left = connection.queryValue<int64_t>(sql, params);
    if (!left.ok())
        return fail(left.error());
    return *left == 0;
}

}  // namespace

std::optional<FaceReplacementFailure> replaceFaceObservationsForTargets(Connection& connection,
                                                                        const FocusAnalysisResult& result,
                                                                        const std::vector<int64_t>& targets,
                                                                        bool complete)
{
    const std::string& version = result.algorithmVersion;
    for (int64_t target : targets) {
        const auto failure = [&](const std::string& what) {
            return FaceReplacementFailure{
                target, "replace_face_observations_for_targets: " + what + " for source_image_id=" +
                            std::to_string(result.id) + " target_image_id=" + std::to_string(target) +
                            " algorithm_version=" + version};
        };

        // The ids are read up front because assignments, cluster members and vectors are found by
        // face id, and after the final DELETE there would be no way to tell which ids had belonged
        // to this version.
        Expected<Statement> census = connection.prepare(
            "SELECT id FROM face_observation WHERE image_id = ?1 AND algorithm_version = ?2 ORDER BY id");
        if (!census.ok())
            return failure("doomed face-id census could not be prepared: " + census.error());
        Status bound = census->bindAll({target, version});
        Expected<Rows> censusRows = bound.ok() ? census->query() : Expected<Rows>(fail(bound.error()));
        if (!censusRows.ok())
            return failure("doomed face-id census failed: " + censusRows.error());
        CollectedRows<int64_t> doomed =
            collectReadableRows<int64_t>(*censusRows, "replace_face_observations_for_targets.doomed_ids",
                                         [](const Row& row) { return row.get<int64_t>(0); });
        if (doomed.dropped > 0)
            return failure("doomed face-id census lost " + std::to_string(doomed.dropped) +
                           " row(s) — an un-performed census is not an empty census, so nothing was deleted");

        // With no old faces there is nothing that hangs on them, so the dependent deletes and the
        // keyword work are skipped. This also keeps the id list below from being empty inside `IN
        // (...)`.
        if (!doomed.values.empty()) {
            const std::string list = idLiteralList(doomed.values);
            // This must run before the assignments are deleted, since the join starts from them.
            // DISTINCT folds a person with several doomed faces on one image into one row.
            Expected<Statement> people = connection.prepare(
                "SELECT DISTINCT assignment.image_id, assignment.person_id, person.display_name FROM "
                "person_face_assignment assignment JOIN person ON person.id = assignment.person_id WHERE "
                "assignment.face_observation_id IN (" +
                list + ") ORDER BY assignment.image_id, assignment.person_id");
            if (!people.ok())
                return failure("named-people census could not be prepared: " + people.error());
            Expected<Rows> peopleRows = people->query();
            if (!peopleRows.ok())
                return failure("named-people census failed: " + peopleRows.error());
            CollectedRows<NamedPerson> named = collectReadableRows<NamedPerson>(
                *peopleRows, "replace_face_observations_for_targets.named_people",
                [](const Row& row) -> Expected<NamedPerson> {
                    RowReader read(row);
                    NamedPerson person{read.get<int64_t>(0), read.get<int64_t>(1), read.get<std::string>(2)};
                    if (!read.ok())
                        return fail(read.error());
                    return person;
                });
            // A person missing from this list would lose the assignment without the keyword being
            // looked at, so one unreadable row stops the target before its first delete.
            if (named.dropped > 0)
                return failure("named-people census lost " + std::to_string(named.dropped) +
                               " row(s), so nothing was deleted");

            Expected<uint64_t> queued = enqueueFaceVectorDeletes(connection, doomed.values);
            if (!queued.ok())
                return failure("face-vector enqueue failed: " + queued.error());
            Expected<uint64_t> assignments =
                connection.run("DELETE FROM person_face_assignment WHERE face_observation_id IN (" + list + ")");
            if (!assignments.ok())
                return failure("DELETE person_face_assignment failed: " + assignments.error());
            Expected<uint64_t> members =
                connection.run("DELETE FROM face_cluster_member WHERE face_observation_id IN (" + list + ")");
            if (!members.ok())
                return failure("DELETE face_cluster_member failed: " + members.error());

            // Images are gathered from the assignments, which carry an image_id of their own, and
            // not assumed to be the target. The set admits each image once while the vector keeps
            // the order in which they were read.
            std::vector<int64_t> images;
            std::set<int64_t> seen;
            for (const NamedPerson& person : named.values) {
                if (seen.insert(person.imageId).second)
                    images.push_back(person.imageId);
                // Counted after the DELETE above, so the result shows what survives. If person 3
                // had two faces on image 7 and one was doomed, the count is 1 and the keyword
                // stays face-made.
                Expected<bool> gone = noAssignmentLeft(
                    connection, "SELECT COUNT(*) FROM person_face_assignment WHERE image_id = ?1 AND person_id = ?2",
                    {person.imageId, person.personId});
                if (!gone.ok())
                    return failure("remaining-assignment count failed: " + gone.error());
                if (!*gone)
                    continue;
                const std::string path = std::string(kPeopleKeywordRoot) + kKeywordSeparator + person.displayName;
                // The bound 1 is OR-ed in and -5, whose bits are all set but the one worth 4, is
                // AND-ed. An origin of 4 becomes 5 and then 1; an origin of 6 becomes 7 and then
                // 3. The last parameter, 4, limits the update to rows that still carry that bit,
                // so a second run changes nothing.
                Expected<uint64_t> kept = connection.run(kKeepAsUserKeyword, {1, -5, person.imageId, path, 4});
                if (!kept.ok())
                    return failure("People keyword preservation failed: " + kept.error());
            }
            // The root keyword belongs to the image and not to one person, so it is converted only
            // when no assignment of anybody is left there. One remaining person on the image is
            // enough to leave it alone.
            for (int64_t image : images) {
                Expected<bool> gone = noAssignmentLeft(
                    connection, "SELECT COUNT(*) FROM person_face_assignment WHERE image_id = ?1", {image});
                if (!gone.ok())
                    return failure("remaining-assignment count failed: " + gone.error());
                if (!*gone)
                    continue;
                Expected<uint64_t> kept =
                    connection.run(kKeepAsUserKeyword, {1, -5, image, std::string(kPeopleKeywordRoot), 4});
                if (!kept.ok())
                    return failure("People keyword preservation failed: " + kept.error());
            }
        }

        // Observations go last, after the rows that refer to them by id. The statement selects by
        // image and version, and it runs even when the census was empty.
        Expected<uint64_t> removed = connection.run(
            "DELETE FROM face_observation WHERE image_id = ?1 AND algorithm_version = ?2", {target, version});
        if (!removed.ok())
            return FaceReplacementFailure{
                target, "replace_face_observations_for_targets: DELETE face_observation failed for source_image_id=" +
                            std::to_string(result.id) + " target_image_id=" + std::to_string(target) +
                            " algorithm_version=" + version + ": " + removed.error()};
    }

    // An incomplete result therefore still clears the old faces, and a complete one without faces
    // leaves the targets with none for this version.
    if (!complete || result.faceObservations.empty())
        return std::nullopt;
    // Prepared once and bound anew for each face. A failed prepare is reported from inside the
    // loops, where a target and a face index are at hand for the message.
    Expected<Statement> insert = connection.prepare(
        "INSERT INTO face_observation (image_id, analyzed_image_id, face_index, algorithm_version, analysis_run_id, "
        "bounding_box_x, bounding_box_y, bounding_box_width, bounding_box_height, detection_confidence, "
        "face_capture_quality, face_focus_score, left_eye_open_score, right_eye_open_score, eyes_open_score, "
        "blink_risk_score, left_eye_x, left_eye_y, right_eye_x, right_eye_y, nose_x, nose_y, mouth_left_x, "
        "mouth_left_y, mouth_right_x, mouth_right_y) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
        "?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26)");
    for (int64_t target : targets) {
        for (const FaceObservationResult& face : result.faceObservations) {
            const auto insertFailure = [&](const std::string& error) {
                return FaceReplacementFailure{
                    target, "replace_face_observations_for_targets: INSERT face_observation failed for "
                            "source_image_id=" +
                                std::to_string(result.id) + " target_image_id=" + std::to_string(target) +
                                " face_index=" + std::to_string(face.faceIndex) + ": " + error};
            };
            if (!insert.ok())
                return insertFailure(insert.error());
            // The values must stay in the order of the column list: ?1 is the image that receives
            // the row and ?2 the image that was analysed. With source 5 and targets 5 and 8, both
            // get the same faces, with 5 in analyzed_image_id.
            Status bound = insert->bindAll(
                {target, result.id, int64_t{face.faceIndex}, result.algorithmVersion, result.analysisRunId,
                 face.boundingBoxX, face.boundingBoxY, face.boundingBoxWidth, face.boundingBoxHeight,
                 face.detectionConfidence, face.faceCaptureQuality, face.faceFocusScore, face.leftEyeOpenScore,
                 face.rightEyeOpenScore, face.eyesOpenScore, face.blinkRiskScore, face.leftEyeX, face.leftEyeY,
                 face.rightEyeX, face.rightEyeY, face.noseX, face.noseY, face.mouthLeftX, face.mouthLeftY,
                 face.mouthRightX, face.mouthRightY});
            Expected<uint64_t> inserted = bound.ok() ? insert->execute() : Expected<uint64_t>(fail(bound.error()));
            if (!inserted.ok())
                return insertFailure(inserted.error());
        }
    }
    return std::nullopt;
}

}  // namespace ovelmere::core
