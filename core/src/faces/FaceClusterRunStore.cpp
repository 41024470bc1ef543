/*
 * Stores one clustering result, a run row and its member rows, in place of whatever the same run
 * id held. Input is checked and filtered before the transaction opens, so bad metadata touches
 * nothing in the database. After that, a failed delete or insert rolls the earlier steps back
 * together, and the former run stays as it was.
 */
#include "faces/FaceClusterRunStore.h"

#include <cmath>

#include "support/Diagnostics.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {

uint64_t replaceFaceClusterRun(Connection& connection, const FaceClusterRunRecord& run,
                               const std::vector<FaceClusterMemberRecord>& members)
{
    const std::string runId = trimUnicodeWhiteSpace(run.runId);
    // The threshold test is negated as a whole so that NaN, which fails each comparison, is
    // refused too; 0 is refused and 1 accepted.
    if (runId.empty() || trimUnicodeWhiteSpace(run.faceAlgorithmVersion).empty() ||
        trimUnicodeWhiteSpace(run.modelVersion).empty() || trimUnicodeWhiteSpace(run.preprocessingVersion).empty() ||
        !(run.threshold > 0 && run.threshold <= 1)) {
        writeDiagnostic("replace_face_cluster_run: invalid run metadata");
        return 0;
    }
    // Pointers into the caller's list, valid for the length of this call. Run ids are compared
    // with the trimmed id, so a member that carries the id with its outer spaces is left out.
    std::vector<const FaceClusterMemberRecord*> kept;
    for (const FaceClusterMemberRecord& member : members)
        if (member.runId == runId && member.clusterId >= 1 && member.faceObservationId >= 1 && member.imageId >= 1 &&
            member.analyzedImageId >= 1 && member.clusterSize >= 2 &&
            (!member.nearestNeighborCosine || std::isfinite(*member.nearestNeighborCosine)))
            kept.push_back(&member);

    const auto failed = [&](const std::string& line, bool rollback) -> uint64_t {
        writeDiagnostic("replace_face_cluster_run: " + line);
        if (rollback)
            (void)connection.execute("ROLLBACK;");
        return 0;
    };
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return failed("begin " + begun.error(), false);
    if (Expected<uint64_t> d = connection.run("DELETE FROM face_cluster_member WHERE run_id = ?1", {runId}); !d.ok())
        return failed("delete members " + d.error(), true);
    if (Expected<uint64_t> d = connection.run("DELETE FROM face_cluster_run WHERE run_id = ?1", {runId}); !d.ok())
        return failed("delete run " + d.error(), true);
    // member_count is the number of members kept, not the number handed in: five members, one of
    // them with cluster size 1, store 4. cluster_count is stored as the caller gave it.
    Expected<uint64_t> inserted = connection.run(
        "INSERT INTO face_cluster_run (run_id, face_algorithm_version, model_version, preprocessing_version, threshold, "
        "cluster_count, member_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {runId, run.faceAlgorithmVersion, run.modelVersion, run.preprocessingVersion, run.threshold,
         int64_t{run.clusterCount}, static_cast<int64_t>(kept.size())});
    if (!inserted.ok())
        return failed("insert run " + inserted.error(), true);
    uint64_t stored = 0;
    for (const FaceClusterMemberRecord* member : kept) {
        Expected<uint64_t> row = connection.run(
            "INSERT INTO face_cluster_member (run_id, cluster_id, face_observation_id, image_id, analyzed_image_id, "
            "face_index, member_rank, cluster_size, nearest_neighbor_face_observation_id, nearest_neighbor_cosine) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
            {runId, member->clusterId, member->faceObservationId, member->imageId, member->analyzedImageId,
             int64_t{member->faceIndex}, int64_t{member->memberRank}, int64_t{member->clusterSize},
             member->nearestNeighborFaceObservationId, member->nearestNeighborCosine});
        if (!row.ok())
            return failed("insert face_observation_id=" + std::to_string(member->faceObservationId) + " failed: " +
                              row.error(),
                          true);
        stored += *row;
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok())
        return failed("commit " + committed.error(), false);
    // A run whose members were all left out is still stored and answers 0 as well.
    return stored;
}

}  // namespace ovelmere::core
