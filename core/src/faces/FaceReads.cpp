/*
 * Reads face observations, person assignments and cluster runs from the catalogue and turns SQL
 * rows into records. The list queries go through runRead, which prepares, binds and labels errors;
 * readRows adds row decoding, and orEmpty turns a failure into a written line and an empty list.
 * Readers whose callers must tell a failure from no rows return Expected or an error field
 * instead. Decoders read columns by position, so a SELECT list and its decoder must change
 * together. Id lists are written into the SQL text, while strings are bound as parameters.
 */
#include "faces/FaceReads.h"

#include <limits>

#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

// Declared ahead because readRows calls it with arguments that do not depend on the template, so
// the name must be known before that point.
Expected<Rows> runRead(Connection& connection, const std::string& sql, const std::vector<SqlParam>& params,
                       const std::string& label);

// Runs `sql` and reads every readable row; a failed prepare or query is a failure text
// "<label>: prepare|query <error>".
template <class T, class ReadRow>
Expected<CollectedRows<T>> readRows(Connection& connection, const std::string& sql, const std::vector<SqlParam>& params,
                                    const std::string& label, ReadRow&& readRow)
{
    Expected<Rows> rows = runRead(connection, sql, params, label);
    if (!rows.ok())
        return fail(rows.error());
    // An unreadable row is not a failure here: it is counted in dropped, and the caller decides
    // whether a partial list will do.
    return collectReadableRows<T>(*rows, label, std::forward<ReadRow>(readRow));
}

// The rows read, or an empty list after a line on standard error.
template <class T>
std::vector<T> orEmpty(Expected<CollectedRows<T>> read)
{
    if (!read.ok()) {
        writeDiagnostic(read.error());
        return {};
    }
    // The dropped count is lost here, so readers that need a whole list check it themselves
    // instead of coming through this function.
    return std::move(read->values);
}

Expected<PersonFaceAssignmentRecord> readAssignment(const Row& row)
{
    RowReader read(row);
    PersonFaceAssignmentRecord record{.faceObservationId = read.get<int64_t>(0),
                                      .personId = read.get<int64_t>(1),
                                      .personName = read.get<std::string>(2),
                                      .imageId = read.get<int64_t>(3),
                                      .faceIndex = clampToUint32(read.get<int64_t>(4))};
    // One check after the reads covers all the columns, so a record with a column that failed to
    // read is never handed on.
    if (!read.ok())
        return fail(read.error());
    return record;
}

// Callers answer an empty id list before coming here, so the IN list has at least one entry. The
// inner join leaves out an assignment whose person row does not exist. The column order is what
// readAssignment expects.
std::string assignmentsSql(const std::vector<int64_t>& faceIds)
{
    return "SELECT a.face_observation_id, a.person_id, p.display_name, a.image_id, a.face_index FROM "
           "person_face_assignment a JOIN person p ON p.id = a.person_id WHERE a.face_observation_id IN (" +
           idLiteralList(faceIds) + ") ORDER BY a.face_observation_id";
}

Expected<int64_t> readId(const Row& row)
{
    return row.get<int64_t>(0);
}

// Expects the 28 columns of kFaceObservationColumns in that order: 0 to 9 are required, 10 to 26
// may be NULL, and 27 is the creation time as text.
Expected<FaceObservationRecord> readFaceObservation(const Row& row)
{
    RowReader read(row);
    FaceObservationRecord face;
    face.id = read.get<int64_t>(0);
    face.imageId = read.get<int64_t>(1);
    face.analyzedImageId = read.get<int64_t>(2);
    face.faceIndex = clampToUint32(read.get<int64_t>(3));
    face.algorithmVersion = read.get<std::string>(4);
    face.analysisRunId = read.get<std::string>(5);
    face.boundingBoxX = read.get<double>(6);
    face.boundingBoxY = read.get<double>(7);
    face.boundingBoxWidth = read.get<double>(8);
    face.boundingBoxHeight = read.get<double>(9);
    // The 17 nullable columns in SELECT order. They share one type, so two entries swapped here
    // would still decode and put values in the wrong fields without an error.
    std::optional<double>* optional[] = {
        &face.detectionConfidence, &face.faceCaptureQuality, &face.faceFocusScore, &face.leftEyeOpenScore,
        &face.rightEyeOpenScore,   &face.eyesOpenScore,      &face.blinkRiskScore, &face.leftEyeX,
        &face.leftEyeY,            &face.rightEyeX,          &face.rightEyeY,      &face.noseX,
        &face.noseY,               &face.mouthLeftX,         &face.mouthLeftY,     &face.mouthRightX,
        &face.mouthRightY,
    };
    uint64_t column = 10;
    for (std::optional<double>* field : optional)
        *field = read.get<std::optional<double>>(column++);
    // The loop leaves column at 10 + 17 = 27, so a field added to the array moves this read along
    // with it.
    face.createdAt = read.get<std::string>(column);
    if (!read.ok())
        return fail(read.error());
    return face;
}

// Prepares and runs `sql`; a failure is "<label>: prepare|query <error>".
Expected<Rows> runRead(Connection& connection, const std::string& sql, const std::vector<SqlParam>& params,
                       const std::string& label)
{
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok())
        return fail(label + ": prepare " + statement.error());
    // A bind error takes the same path as a query error, so it too is reported under the word
    // query.
    Status bound = statement->bindAll(params);
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok())
        return fail(label + ": query " + rows.error());
    return rows;
}

}  // namespace

// Shared by the queries here whose rows readFaceObservation decodes. The names carry no table
// prefix, so a join with a table that has a column of the same name would make them ambiguous.
// created_at is cast because the decoder reads it as a string.
const char* const kFaceObservationColumns =
    "id, image_id, analyzed_image_id, face_index, algorithm_version, analysis_run_id, bounding_box_x, bounding_box_y, "
    "bounding_box_width, bounding_box_height, detection_confidence, face_capture_quality, face_focus_score, "
    "left_eye_open_score, right_eye_open_score, eyes_open_score, blink_risk_score, left_eye_x, left_eye_y, "
    "right_eye_x, right_eye_y, nose_x, nose_y, mouth_left_x, mouth_left_y, mouth_right_x, mouth_right_y, "
    "CAST(created_at AS VARCHAR)";

// Brings a stored signed number into the unsigned range instead of letting it wrap: -5 becomes 0,
// 42 stays 42 and 4294967296 becomes 4294967295.
uint32_t clampToUint32(int64_t value)
{
    if (value < 0)
        return 0;
    return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                         : static_cast<uint32_t>(value);
}

// For callers that can live with a partial answer: a failed query gives an empty list, and
// unreadable rows are just missing from it. A face without an assignment has no entry either.
std::vector<PersonFaceAssignmentRecord> personAssignmentsForFaceObservations(Connection& connection,
                                                                             const std::vector<int64_t>& faceIds,
                                                                             const std::string& label)
{
    if (faceIds.empty())
        return {};
    return orEmpty(readRows<PersonFaceAssignmentRecord>(connection, assignmentsSql(faceIds), {}, label, readAssignment));
}

// The same read for callers that must tell no assignments from a failed read. One unreadable row
// fails the whole call, where the unchecked form would return the rest.
Expected<std::vector<PersonFaceAssignmentRecord>> personAssignmentsForFaceObservationsChecked(
    Connection& connection, const std::vector<int64_t>& faceIds, const std::string& label)
{
    if (faceIds.empty())
        return std::vector<PersonFaceAssignmentRecord>{};
    Expected<CollectedRows<PersonFaceAssignmentRecord>> read =
        readRows<PersonFaceAssignmentRecord>(connection, assignmentsSql(faceIds), {}, label, readAssignment);
    // Swaps the label for wording of its own. runRead starts its error with the label, so cutting
    // label.size() characters turns "label: query text" into "current face assignments: query
    // text".
    if (!read.ok())
        return fail("current face assignments" + read.error().substr(label.size()));
    if (read->dropped > 0)
        return fail("current face assignments: " + std::to_string(read->dropped) + " row(s) could not be read");
    return std::move(read->values);
}

// Replaces each requested observation by the canonical one of the same analysed image, face index
// and algorithm version, and keeps the requested one where no canonical row exists. With 7
// canonical and 12 another view of the same face, asking for 12 and 7 gives just 7. Ids that are
// not stored give no entry, and the result follows id order, not request order.
std::vector<AssignableFace> assignableFacesForObservationIds(Connection& connection, const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return {};
    std::vector<AssignableFace> faces = orEmpty(readRows<AssignableFace>(
        connection,
        "SELECT COALESCE(canonical.id, requested.id), COALESCE(canonical.image_id, requested.image_id), "
        "COALESCE(canonical.analyzed_image_id, requested.analyzed_image_id), COALESCE(canonical.face_index, "
        "requested.face_index) FROM face_observation requested LEFT JOIN face_observation canonical ON "
        "canonical.analyzed_image_id = requested.analyzed_image_id AND canonical.face_index = requested.face_index AND "
        "canonical.algorithm_version = requested.algorithm_version AND canonical.image_id = "
        "canonical.analyzed_image_id WHERE requested.id IN (" +
            idLiteralList(ids) + ") ORDER BY 1",
        {}, "assignable_faces_for_observation_ids", [](const Row& row) -> Expected<AssignableFace> {
            RowReader read(row);
            AssignableFace face{read.get<int64_t>(0), read.get<int64_t>(1), read.get<int64_t>(2),
                                clampToUint32(read.get<int64_t>(3))};
            if (!read.ok())
                return fail(read.error());
            return face;
        }));
    // Comparing with the last kept entry is enough because ORDER BY 1 puts equal ids next to each
    // other; without that order duplicates would slip through.
    std::vector<AssignableFace> unique;
    for (const AssignableFace& face : faces)
        if (unique.empty() || unique.back().faceObservationId != face.faceObservationId)
            unique.push_back(face);
    return unique;
}

std::vector<int64_t> personFaceObservationIds(Connection& connection, int64_t personId)
{
    if (personId < 1)
        return {};
    return orEmpty(readRows<int64_t>(connection,
                                     "SELECT face_observation_id FROM person_face_assignment WHERE person_id = ?1 "
                                     "ORDER BY created_at, face_observation_id",
                                     {personId}, "person_face_observation_ids", readId));
}

// Ranks a person's faces as seeds for a search: those marked chosen_seed or manual_label first,
// then by capture quality, then by lower id. A manual_label face of quality 0.4 thus comes before
// one of 0.9 from another source. The CASE turns a non-finite quality into NULL, which sorts last;
// positive infinity would otherwise lead its group.
Expected<std::vector<int64_t>> personSearchSeedFaceObservationIds(Connection& connection, int64_t personId,
                                                                  uint32_t limit)
{
    if (personId < 1)
        return std::vector<int64_t>{};
    std::string sql =
        "SELECT a.face_observation_id FROM person_face_assignment a JOIN face_observation f ON f.id = "
        "a.face_observation_id WHERE a.person_id = ?1 ORDER BY CASE WHEN a.assignment_source IN ('chosen_seed', "
        "'manual_label') THEN 0 ELSE 1 END, CASE WHEN isfinite(f.face_capture_quality) THEN f.face_capture_quality END "
        "DESC NULLS LAST, a.face_observation_id ASC";
    // A limit of 0 means no limit; any other cuts the list after sorting, so the best ranked faces
    // stay.
    if (limit > 0)
        sql += " LIMIT " + std::to_string(limit);
    Expected<CollectedRows<int64_t>> read =
        readRows<int64_t>(connection, sql, {personId}, "person_search_seed_face_observation_ids", readId);
    if (!read.ok()) {
        // "<label>: prepare|query <error>" becomes "face-search seeds: prepare|query <error>".
        const std::string& text = read.error();
        return fail("face-search seeds" + text.substr(text.find(':')));
    }
    if (read->dropped > 0)
        return fail("face-search seeds: " + std::to_string(read->dropped) + " row(s) could not be read");
    return std::move(read->values);
}

std::vector<FaceClusterRunSummary> faceClusterRuns(Connection& connection, uint32_t limit)
{
    // Keeps the limit within 1 to 100: 0 asks for one run, not for all as in
    // personSearchSeedFaceObservationIds, and 250 becomes 100.
    const int64_t effective = limit == 0 ? 1 : (limit > 100 ? 100 : limit);
    return orEmpty(readRows<FaceClusterRunSummary>(
        connection,
        "SELECT run_id, face_algorithm_version, model_version, preprocessing_version, threshold, cluster_count, "
        "member_count, CAST(created_at AS VARCHAR) FROM face_cluster_run ORDER BY created_at DESC, run_id DESC LIMIT ?1",
        {effective}, "face_cluster_runs", [](const Row& row) -> Expected<FaceClusterRunSummary> {
            RowReader read(row);
            FaceClusterRunSummary run{read.get<std::string>(0),
                                      read.get<std::string>(1),
                                      read.get<std::string>(2),
                                      read.get<std::string>(3),
                                      read.get<double>(4),
                                      clampToUint32(read.get<int64_t>(5)),
                                      clampToUint32(read.get<int64_t>(6)),
                                      read.get<std::string>(7)};
            if (!read.ok())
                return fail(read.error());
            return run;
        }));
}

std::vector<FaceClusterMemberRecord> faceClusterMembers(Connection& connection, const std::string& runId)
{
    // replaceFaceClusterRun stores the trimmed id, so the lookup has to trim as well, or an id
    // with outer spaces would match nothing.
    const std::string trimmed = trimUnicodeWhiteSpace(runId);
    if (trimmed.empty())
        return {};
    return orEmpty(readRows<FaceClusterMemberRecord>(
        connection,
        "SELECT run_id, cluster_id, face_observation_id, image_id, analyzed_image_id, face_index, member_rank, "
        "cluster_size, nearest_neighbor_face_observation_id, nearest_neighbor_cosine FROM face_cluster_member WHERE "
        "run_id = ?1 ORDER BY cluster_id, member_rank, face_observation_id",
        {trimmed}, "face_cluster_members", [](const Row& row) -> Expected<FaceClusterMemberRecord> {
            RowReader read(row);
            // The two nearest neighbour columns are read as optional, so a member stored without a
            // neighbour comes back with those fields empty.
            FaceClusterMemberRecord member{read.get<std::string>(0),
                                           read.get<int64_t>(1),
                                           read.get<int64_t>(2),
                                           read.get<int64_t>(3),
                                           read.get<int64_t>(4),
                                           clampToUint32(read.get<int64_t>(5)),
                                           clampToUint32(read.get<int64_t>(6)),
                                           clampToUint32(read.get<int64_t>(7)),
                                           read.get<std::optional<int64_t>>(8),
                                           read.get<std::optional<double>>(9)};
            if (!read.ok())
                return fail(read.error());
            return member;
        }));
}

// The caller's query must select kFaceObservationColumns, since the rows are decoded by position.
// Only the readable rows come back; the number dropped is not passed on.
std::vector<FaceObservationRecord> collectFaceObservationRows(Rows& rows, const std::string& label)
{
    return collectReadableRows<FaceObservationRecord>(rows, label, readFaceObservation).values;
}

// Column 0 must be the image id and column 1 the analysis status, which may be NULL.
// storeUnavailable is not read from the rows: the caller's value is copied into every state.
std::vector<FaceRecognitionMenuState> collectMenuStateImageRows(Rows& rows, const std::string& label,
                                                                bool storeUnavailable)
{
    return collectReadableRows<FaceRecognitionMenuState>(
               rows, label,
               [storeUnavailable](const Row& row) -> Expected<FaceRecognitionMenuState> {
                   RowReader read(row);
                   FaceRecognitionMenuState state{.imageId = read.get<int64_t>(0),
                                                  .analysisStatus = read.get<std::optional<std::string>>(1),
                                                  .storeUnavailable = storeUnavailable};
                   if (!read.ok())
                       return fail(read.error());
                   return state;
               })
        .values;
}

std::vector<MenuStateFaceRow> collectMenuStateFaceRows(Rows& rows, const std::string& label)
{
    return collectReadableRows<MenuStateFaceRow>(rows, label,
                                                 [](const Row& row) -> Expected<MenuStateFaceRow> {
                                                     RowReader read(row);
                                                     MenuStateFaceRow face{read.get<int64_t>(0), read.get<int64_t>(1),
                                                                           read.get<int64_t>(2)};
                                                     if (!read.ok())
                                                         return fail(read.error());
                                                     return face;
                                                 })
        .values;
}

// An image with no faces for this algorithm version is just missing from the answer, so rows must
// be matched to images by imageId, not by position in the request.
std::vector<FaceObservationRecord> faceObservationsForImageIds(Connection& connection,
                                                               const std::vector<int64_t>& imageIds,
                                                               const std::string& algorithmVersion)
{
    if (imageIds.empty())
        return {};
    const std::string label = "face_observations_for_image_ids";
    Expected<Rows> rows = runRead(connection,
                                  std::string("SELECT ") + kFaceObservationColumns +
                                      " FROM face_observation WHERE algorithm_version = ?1 AND image_id IN (" +
                                      idLiteralList(imageIds) + ") ORDER BY image_id, face_index",
                                  {algorithmVersion}, label);
    if (!rows.ok()) {
        writeDiagnostic(rows.error());
        return {};
    }
    return collectFaceObservationRows(*rows, label);
}

// Hands the error back instead of writing it, so the caller can tell a failed count from a true 0.
Expected<uint64_t> faceObservationCount(Connection& connection, const std::string& algorithmVersion)
{
    Expected<int64_t> count =
        connection.queryValue<int64_t>("SELECT COUNT(*) FROM face_observation WHERE algorithm_version = ?1",
                                       {algorithmVersion});
    if (!count.ok())
        return fail("face_observation_count: query " + count.error());
    return nonNegativeCount(*count);
}

// Gives the analysed image and face index behind each id. Several observations of one face share
// that pair and the set keeps it once: ids 7 and 12, both face 0 of image 100, give the single
// pair (100, 0).
std::set<std::pair<int64_t, int64_t>> faceObservationPairsForIds(Connection& connection,
                                                                 const std::vector<int64_t>& ids)
{
    std::set<std::pair<int64_t, int64_t>> pairs;
    if (ids.empty())
        return pairs;
    for (const std::pair<int64_t, int64_t>& pair :
         orEmpty(readRows<std::pair<int64_t, int64_t>>(
             connection,
             "SELECT analyzed_image_id, face_index FROM face_observation WHERE id IN (" + idLiteralList(ids) + ")", {},
             "face_observation_pairs_for_ids", [](const Row& row) -> Expected<std::pair<int64_t, int64_t>> {
                 RowReader read(row);
                 std::pair<int64_t, int64_t> pair{read.get<int64_t>(0), read.get<int64_t>(1)};
                 if (!read.ok())
                     return fail(read.error());
                 return pair;
             })))
        pairs.insert(pair);
    return pairs;
}

// Collects the canonical observations whose ids are not in embedded, in a fixed order; a limit of
// 0 means all of them. The limit is applied in the loop and not in the SQL, because faces already
// embedded would otherwise use up the page.
MissingFaceObservations faceEmbeddingMissingObservations(Connection& connection, const std::string& algorithmVersion,
                                                         uint32_t limit, const std::set<int64_t>& embedded)
{
    const std::string label = "face_embedding_missing_observations";
    Expected<Rows> rows = runRead(connection,
                                  std::string("SELECT ") + kFaceObservationColumns +
                                      " FROM face_observation WHERE algorithm_version = ?1 AND image_id = "
                                      "analyzed_image_id ORDER BY analyzed_image_id, image_id, face_index",
                                  {algorithmVersion}, label);
    if (!rows.ok()) {
        writeDiagnostic(rows.error());
        return {.error = rows.error()};
    }
    // Every row is decoded, so the drop count covers the whole version, not only this page;
    // only the page itself is kept.
    MissingFaceObservations missing;
    std::optional<std::string> firstError;
    // With limit 2 and five rows, the first embedded and the third unreadable, the second and
    // fourth are kept, the fifth is decoded but not kept, and droppedRows is 1.
    while (rows->next()) {
        Expected<FaceObservationRecord> face = readFaceObservation(rows->row());
        if (!face.ok()) {
            missing.droppedRows = saturatingAdd(missing.droppedRows, 1);
            if (!firstError)
                firstError = face.error();
            continue;
        }
        const bool pageFull = limit != 0 && missing.observations.size() >= limit;
        if (!pageFull && !embedded.contains(face->id))
            missing.observations.push_back(std::move(face).value());
    }
    // Reported once for the whole read; firstError is still empty when no row was dropped.
    reportDroppedRows(label, missing.droppedRows, firstError);
    return missing;
}

}  // namespace ovelmere::core
