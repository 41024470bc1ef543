/*
 * Reads faces, their assignments to people and cluster runs from the database into plain records.
 * The reads share one path: `readRows` prepares, binds, queries and collects, and a small row
 * reader turns columns into a record by position. After that they part in how they treat trouble.
 * The lenient ones go through `orEmpty`, which logs a failed read and returns an empty list, while
 * the two that return `Expected` report a failed read and also refuse a result from which rows
 * were dropped. Calls keep no state between them.
 */
#include "lib/FaceReads.h"

#include <limits>

#include "lib/Diagnostics.h"
#include "lib/RowCollect.h"
#include "lib/SqlLists.h"
#include "lib/UnicodeText.h"

namespace ovelmere::core {
namespace {

// Runs `sql` and reads every readable row; a failed prepare or query is a failure text
// "<label>: prepare|query <error>".
template <class T, class ReadRow>
Expected<CollectedRows<T>> readRows(Connection& connection, const std::string& sql, const std::vector<SqlParam>& params,
                                    const std::string& label, ReadRow&& readRow)
{
    // The statement is a local that outlives the collecting below, so the returned values no
    // longer depend on it.
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok())
        return fail(label + ": prepare " + statement.error());
    Status bound = statement->bindAll(params);
    // A failed bind is wrapped as a failed `Rows`, so one check handles both cases and both are
    // reported under the word "query".
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok())
        return fail(label + ": query " + rows.error());
    return collectReadableRows<T>(*rows, label, std::forward<ReadRow>(readRow));
}

// The rows read, or an empty list after a line on standard error.
template <class T>
std::vector<T> orEmpty(Expected<CollectedRows<T>> read)
{
    // Only a failure of the whole read is tested here. Rows that could not be read individually
    // are simply absent, so a caller of a lenient read can't tell a short list or an empty one
    // from a complete answer.
    if (!read.ok()) {
        writeDiagnostic(read.error());
        return {};
    }
    return std::move(read->values);
}

// The column numbers follow the SELECT list in `assignmentsSql`; change the two together. Columns
// are read first and the reader is checked once afterwards, before the record is handed out.
Expected<PersonFaceAssignmentRecord> readAssignment(const Row& row)
{
    RowReader read(row);
    PersonFaceAssignmentRecord record{.faceObservationId = read.get<int64_t>(0),
                                      .personId = read.get<int64_t>(1),
                                      .personName = read.get<std::string>(2),
                                      .imageId = read.get<int64_t>(3),
                                      .faceIndex = clampToUint32(read.get<int64_t>(4))};
    if (!read.ok())
        return fail(read.error());
    return record;
}

// The ids are written into the text as literals, so the query is run with no parameters. Both
// callers return early on an empty list, which means the IN clause has at least one id.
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

}  // namespace

// The range test comes before the cast because a plain cast would wrap: -3 gives 0 and not
// 4294967293, and 5000000000 gives 4294967295 and not 705032704.
uint32_t clampToUint32(int64_t value)
{
    if (value < 0)
        return 0;
    return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                         : static_cast<uint32_t>(value);
}

std::vector<PersonFaceAssignmentRecord> personAssignmentsForFaceObservations(Connection& connection,
                                                                             const std::vector<int64_t>& faceIds,
                                                                             const std::string& label)
{
    // No ids means no query, so an empty request gives an empty answer even when the database
    // could not be read.
    if (faceIds.empty())
        return {};
    return orEmpty(readRows<PersonFaceAssignmentRecord>(connection, assignmentsSql(faceIds), {}, label, readAssignment));
}

Expected<std::vector<PersonFaceAssignmentRecord>> personAssignmentsForFaceObservationsChecked(
    Connection& connection, const std::vector<int64_t>& faceIds, const std::string& label)
{
    if (faceIds.empty())
        return std::vector<PersonFaceAssignmentRecord>{};
    Expected<CollectedRows<PersonFaceAssignmentRecord>> read =
        readRows<PersonFaceAssignmentRecord>(connection, assignmentsSql(faceIds), {}, label, readAssignment);
    // `readRows` begins its error with the label, so cutting off that many characters leaves ":
    // prepare ..." or ": query ...". The caller's label is thus replaced by a fixed phrase; this
    // breaks if the error ever stops starting with the label.
    if (!read.ok())
        return fail("current face assignments" + read.error().substr(label.size()));
    // Dropped rows count as failure here because a face missing from the list would look like a
    // face that nobody owns.
    if (read->dropped > 0)
        return fail("current face assignments: " + std::to_string(read->dropped) + " row(s) could not be read");
    return std::move(read->values);
}

std::vector<AssignableFace> assignableFacesForObservationIds(Connection& connection, const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return {};
    // The canonical row is the one stored on the analysed image itself, with the same face index
    // and algorithm version. If face 12 sits on image 8 but was analysed from image 5, the join
    // finds the matching row on image 5 and COALESCE takes its columns. Without such a row the
    // left join gives nulls and face 12 stands for itself.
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
    // Several requested faces can share one canonical row. ORDER BY 1 puts equal ids side by side,
    // so comparing with the last kept face is enough to remove repeats; without that order they
    // could slip through.
    std::vector<AssignableFace> unique;
    for (const AssignableFace& face : faces)
        if (unique.empty() || unique.back().faceObservationId != face.faceObservationId)
            unique.push_back(face);
    return unique;
}

std::vector<int64_t> personFaceObservationIds(Connection& connection, int64_t personId)
{
    // Ids below 1 are answered with an empty list without asking the database.
    if (personId < 1)
        return {};
    return orEmpty(readRows<int64_t>(connection,
                                     "SELECT face_observation_id FROM person_face_assignment WHERE person_id = ?1 "
                                     "ORDER BY created_at, face_observation_id",
                                     {personId}, "person_face_observation_ids", readId));
}

std::vector<PersonRepresentativeFaceRecord> personRepresentativeFaces(Connection& connection)
{
    // The window numbers each person's faces by capture quality, highest first, with missing
    // quality last and the lower face id winning a tie; rn = 1 keeps one face per person. The
    // filters run before the numbering, so a face without a file path or with an empty box can't
    // take first place. A person with no face that passes is not in the list at all.
    return orEmpty(readRows<PersonRepresentativeFaceRecord>(
        connection,
        "SELECT person_id, person_name, face_id, analyzed_image_id, file_path, bx, by, bw, bh FROM (SELECT p.id AS "
        "person_id, p.display_name AS person_name, f.id AS face_id, f.analyzed_image_id, i.file_path, f.bounding_box_x "
        "AS bx, f.bounding_box_y AS by, f.bounding_box_width AS bw, f.bounding_box_height AS bh, ROW_NUMBER() OVER "
        "(PARTITION BY p.id ORDER BY f.face_capture_quality DESC NULLS LAST, f.id) AS rn FROM person p JOIN "
        "person_face_assignment a ON a.person_id = p.id JOIN face_observation f ON f.id = a.face_observation_id JOIN "
        "images i ON i.id = f.analyzed_image_id WHERE i.file_path IS NOT NULL AND f.bounding_box_width IS NOT NULL AND "
        "f.bounding_box_width > 0 AND f.bounding_box_height IS NOT NULL AND f.bounding_box_height > 0) ranked WHERE "
        "rn = 1 ORDER BY lower(person_name), person_name",
        {}, "person_representative_faces", [](const Row& row) -> Expected<PersonRepresentativeFaceRecord> {
            RowReader read(row);
            PersonRepresentativeFaceRecord record{read.get<int64_t>(0),     read.get<std::string>(1),
                                                  read.get<int64_t>(2),     read.get<int64_t>(3),
                                                  read.get<std::string>(4), read.get<double>(5),
                                                  read.get<double>(6),      read.get<double>(7),
                                                  read.get<double>(8)};
            if (!read.ok())
                return fail(read.error());
            return record;
        }));
}

Expected<std::vector<int64_t>> personSearchSeedFaceObservationIds(Connection& connection, int64_t personId,
                                                                  uint32_t limit)
{
    if (personId < 1)
        return std::vector<int64_t>{};
    // Faces whose source is 'chosen_seed' or 'manual_label' come first whatever their quality: a
    // chosen one at 0.2 precedes another source at 0.9. Within a group the better quality leads,
    // and a value that is not finite is turned into null so that it sorts last. The face id
    // settles ties, which keeps a limited list repeatable.
    std::string sql =
        "SELECT a.face_observation_id FROM person_face_assignment a JOIN face_observation f ON f.id = "
        "a.face_observation_id WHERE a.person_id = ?1 ORDER BY CASE WHEN a.assignment_source IN ('chosen_seed', "
        "'manual_label') THEN 0 ELSE 1 END, CASE WHEN isfinite(f.face_capture_quality) THEN f.face_capture_quality END "
        "DESC NULLS LAST, a.face_observation_id ASC";
    // Zero means no limit: the clause is left out and the person's whole list is returned.
    if (limit > 0)
        sql += " LIMIT " + std::to_string(limit);
    Expected<CollectedRows<int64_t>> read =
        readRows<int64_t>(connection, sql, {personId}, "person_search_seed_face_observation_ids", readId);
    if (!read.ok()) {
        // "<label>: prepare|query <error>" becomes "face-search seeds: prepare|query <error>".
        const std::string& text = read.error();
        // Keeps the text from the first colon on. This works because the label passed to
        // `readRows` has no colon of its own.
        return fail("face-search seeds" + text.substr(text.find(':')));
    }
    if (read->dropped > 0)
        return fail("face-search seeds: " + std::to_string(read->dropped) + " row(s) could not be read");
    return std::move(read->values);
}

std::vector<FaceClusterRunSummary> faceClusterRuns(Connection& connection, uint32_t limit)
{
    // Zero becomes 1 and 250 becomes 100, so a request always asks for at least one run.
    const int64_t effective = limit == 0 ? 1 : (limit > 100 ? 100 : limit);
    // The creation time is cast to text in SQL since the record holds a string. The run id breaks
    // ties between runs created at the same moment.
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
    // The trimmed id is also the one bound below, so " run-1 " finds the members of "run-1".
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
            // The last two columns may be null, for a member without a recorded neighbour, and are
            // read as optionals; a null there doesn't make the row unreadable.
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

}  // namespace ovelmere::core
