/*
 * Rewrites person_face_assignment so that a face seen through another image is assigned by its
 * canonical observation, the one whose image_id equals its analyzed_image_id. The pass first
 * settles the fate of the affected assignments in a temporary map table, then deletes and re-keys
 * from that map, so its steps must share one connection and one transaction. A separate read lists
 * the non-canonical observations and says whether the list is whole.
 */
#include "faces/FaceCanonicalization.h"

#include "sql/RowCollect.h"
#include "support/Diagnostics.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {

FaceAssignmentCanonicalization canonicalizeFaceAssignments(Connection& connection)
{
    // The rollback comes before the drop, since a drop inside the open transaction would be undone
    // with it. Both results are ignored: the first error is already written, and the answer has
    // succeeded false.
    const auto failed = [&](const std::string& step, const std::string& error, bool rollback, bool drop) {
        writeDiagnostic("canonicalize_face_assignments: " + step + " " + error);
        if (rollback)
            (void)connection.execute("ROLLBACK;");
        if (drop)
            (void)connection.execute("DROP TABLE IF EXISTS qxcanon_map;");
        return FaceAssignmentCanonicalization{};
    };
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return failed("begin", begun.error(), false, false);
    // Replaced rather than created: a map a failed call left on the connection must not stop
    // every later pass at this step.
    if (Status mapped = connection.execute(
            "CREATE OR REPLACE TEMP TABLE qxcanon_map AS SELECT a.face_observation_id AS old_id, c.id AS new_id, "
            "c.image_id AS new_image_id, c.analyzed_image_id AS new_analyzed_id, ROW_NUMBER() OVER (PARTITION BY c.id "
            "ORDER BY a.face_observation_id) AS rk, EXISTS (SELECT 1 FROM person_face_assignment x WHERE "
            "x.face_observation_id = c.id) AS canonical_taken FROM person_face_assignment a JOIN face_observation t ON "
            "t.id = a.face_observation_id AND t.image_id <> t.analyzed_image_id JOIN face_observation c ON "
            "c.analyzed_image_id = t.analyzed_image_id AND c.face_index = t.face_index AND c.algorithm_version = "
            "t.algorithm_version AND c.image_id = c.analyzed_image_id;");
        !mapped.ok())
        return failed("map", mapped.error(), true, false);
    // Say assignments sit on observations 12 and 15, both views of canonical face 7: the map gives
    // 12 rk 1 and 15 rk 2. If 7 has no assignment, 15 is deleted here and 12 moves to 7 below. If
    // 7 has one, canonical_taken holds for both and both are deleted.
    Expected<uint64_t> removed = connection.run(
        "DELETE FROM person_face_assignment WHERE face_observation_id IN (SELECT old_id FROM qxcanon_map WHERE "
        "canonical_taken OR rk > 1)");
    if (!removed.ok())
        return failed("dedupe", removed.error(), true, true);
    // The filter is the complement of the delete's, so a mapped assignment is either deleted or
    // moved.
    Expected<uint64_t> moved = connection.run(
        "UPDATE person_face_assignment SET face_observation_id = m.new_id, image_id = m.new_image_id, "
        "analyzed_image_id = m.new_analyzed_id, updated_at = now() FROM qxcanon_map m WHERE "
        "person_face_assignment.face_observation_id = m.old_id AND NOT m.canonical_taken AND m.rk = 1");
    if (!moved.ok())
        return failed("re-key", moved.error(), true, true);
    if (Status committed = connection.execute("DROP TABLE IF EXISTS qxcanon_map; COMMIT;"); !committed.ok())
        return failed("commit", committed.error(), true, false);
    // Zero counts with succeeded true mean there was nothing to do.
    return {*moved, *removed, true};
}

DoomedFaceObservations doomedFaceObservationIds(Connection& connection)
{
    const std::string label = "canonicalize_face_embeddings.doomed_ids";
    const auto failed = [&](const std::string& what, const std::string& error) {
        writeDiagnostic(label + ": " + what + " " + error + " (row count lost: unknown)");
        recordDroppedRows(label + ".query_failed", 1);
        return DoomedFaceObservations{};
    };
    Expected<Statement> statement =
        connection.prepare("SELECT id FROM face_observation WHERE image_id <> analyzed_image_id");
    if (!statement.ok())
        return failed("prepare", statement.error());
    Expected<Rows> rows = statement->query();
    if (!rows.ok())
        return failed("query", rows.error());
    CollectedRows<int64_t> ids =
        collectReadableRows<int64_t>(*rows, label, [](const Row& row) { return row.get<int64_t>(0); });
    // One unreadable row among five gives four ids and complete false, so an empty list means no
    // such observations only when complete is true.
    return {std::move(ids.values), ids.dropped == 0};
}

}  // namespace ovelmere::core
