// Bodies of the similar-photo candidate, feature-print, work-unit and checkpoint
// operations. Their catalogue functions take the catalogue lock themselves; each runs on a
// thread of its own, and a fault in an unguarded one finishes the call as failed.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "similar_photos/SimilarPhotoCandidateOperations.h"
#include "similar_photos/SimilarPhotoWorkUnits.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;
using Candidates = std::vector<SimilarPhotoCandidate>;
using Ids = std::vector<int64_t>;

}  // namespace

OperationPtr<Candidates> similar_photo_candidates(std::string focus_algorithm_version)
{
    // The version is moved into the closure, which may outlive this call; a reference to the
    // parameter could dangle by the time the thread reads it.
    return offloadedOperation<Candidates>(
        [version = std::move(focus_algorithm_version)] { return similarPhotoCandidates(version); });
}

// Takes the same input as similar_photo_candidates but replies with a SimilarPhotoCandidatesResult
// in place of the bare list, so a caller cannot exchange one for the other without changing how it
// reads the reply.
OperationPtr<SimilarPhotoCandidatesResult> similar_photo_candidates_checked(std::string focus_algorithm_version)
{
    return offloadedOperation<SimilarPhotoCandidatesResult>(
        [version = std::move(focus_algorithm_version)] { return similarPhotoCandidatesChecked(version); });
}

// An empty id list is not answered early here: the thread is still started and
// similarPhotoCandidatesForIds receives the empty list.
OperationPtr<Candidates> similar_photo_candidates_for_ids(Ids ids, std::string focus_algorithm_version)
{
    return offloadedOperation<Candidates>([ids = std::move(ids), version = std::move(focus_algorithm_version)] {
        return similarPhotoCandidatesForIds(ids, version);
    });
}

OperationPtr<SimilarPhotoCandidatesResult> similar_photo_candidates_for_ids_checked(
    Ids ids, std::string focus_algorithm_version)
{
    // The ids and the version are const inside the closure, so the catalogue function reads them
    // from there and cannot take them over.
    return offloadedOperation<SimilarPhotoCandidatesResult>(
        [ids = std::move(ids), version = std::move(focus_algorithm_version)] {
            return similarPhotoCandidatesForIdsChecked(ids, version);
        });
}

// Two versions of the same type meet here, focus first and similar second. Swapping them would
// compile without complaint, so the order has to hold in the signature, in the captures and in the
// call.
OperationPtr<Candidates> similar_photo_candidates_missing_neighborhood(std::string focus_algorithm_version,
                                                                       std::string similar_algorithm_version,
                                                                       uint32_t radius)
{
    // Inside the closure similar_algorithm_version goes by the name featurePrint; radius is a
    // plain number and is copied in.
    return offloadedOperation<Candidates>(
        [focus = std::move(focus_algorithm_version), featurePrint = std::move(similar_algorithm_version), radius] {
            return similarPhotoCandidatesMissingNeighborhood(focus, featurePrint, radius);
        });
}

OperationPtr<SimilarPhotoCandidatesResult> similar_photo_candidates_missing_neighborhood_checked(
    std::string focus_algorithm_version, std::string similar_algorithm_version, uint32_t radius)
{
    // The captures and their order match the unchecked form above, so a parameter added to one of
    // the two signatures has to be threaded through its own closure as well.
    return offloadedOperation<SimilarPhotoCandidatesResult>(
        [focus = std::move(focus_algorithm_version), featurePrint = std::move(similar_algorithm_version), radius] {
            return similarPhotoCandidatesMissingNeighborhoodChecked(focus, featurePrint, radius);
        });
}

OperationPtr<std::vector<SimilarPhotoFeatureprint>> similar_photo_featureprints_for_ids(
    Ids ids, std::string similar_algorithm_version)
{
    // The version passed here is the similar one, not the focus version that the candidate reads
    // above start with. Both are strings, so a caller that mixes them up gets no compile error.
    return offloadedOperation<std::vector<SimilarPhotoFeatureprint>>(
        [ids = std::move(ids), version = std::move(similar_algorithm_version)] {
            return similarPhotoFeatureprintsForIdsOperation(ids, version);
        });
}

OperationPtr<uint64_t> upsert_similar_photo_featureprints(std::vector<SimilarPhotoFeatureprint> entries,
                                                          std::string similar_algorithm_version)
{
    // One version argument covers the whole batch of entries. The closure is not mutable, so the
    // entries are passed as const and stay in the closure until it is destroyed.
    return offloadedOperation<uint64_t>([entries = std::move(entries), version = std::move(similar_algorithm_version)] {
        return upsertSimilarPhotoFeatureprintsOperation(entries, version);
    });
}

// This read is keyed by the version alone, while completed_similar_photo_work_units also takes a
// scope key and returns a different record type.
OperationPtr<std::vector<SimilarPhotoUnitCheckpoint>> completed_similar_photo_unit_checkpoints(
    std::string similar_algorithm_version)
{
    return offloadedOperation<std::vector<SimilarPhotoUnitCheckpoint>>(
        [version = std::move(similar_algorithm_version)] {
            return completedSimilarPhotoUnitCheckpointsOperation(version);
        });
}

OperationPtr<std::vector<SimilarPhotoWorkUnit>> completed_similar_photo_work_units(
    std::string similar_algorithm_version, std::string scope_key)
{
    // Version comes before scope, and both are strings. mark_similar_photo_work_unit_completed
    // passes them in the same order; if only one of the two changed, marks would be written and
    // read under different keys.
    return offloadedOperation<std::vector<SimilarPhotoWorkUnit>>(
        [version = std::move(similar_algorithm_version), scope = std::move(scope_key)] {
            return completedSimilarPhotoWorkUnitsOperation(version, scope);
        });
}

OperationPtr<bool> mark_similar_photo_unit_completed(std::string similar_algorithm_version,
                                                     SimilarPhotoUnitCheckpoint checkpoint)
{
    // The checkpoint is moved in whole, and the bool of the catalogue function becomes the reply
    // unchanged.
    return offloadedOperation<bool>(
        [version = std::move(similar_algorithm_version), checkpoint = std::move(checkpoint)] {
            return markSimilarPhotoUnitCheckpointOperation(version, checkpoint);
        });
}

OperationPtr<bool> mark_similar_photo_work_unit_completed(std::string similar_algorithm_version,
                                                          std::string scope_key, SimilarPhotoWorkUnit unit)
{
    // The scope key travels beside the unit as an argument of its own, so the caller has to supply
    // the same key that it reads completed units with.
    return offloadedOperation<bool>(
        [version = std::move(similar_algorithm_version), scope = std::move(scope_key), unit = std::move(unit)] {
            return markSimilarPhotoWorkUnitCompleteOperation(version, scope, unit);
        });
}

OperationPtr<uint64_t> prune_similar_photo_unit_checkpoints(std::string similar_algorithm_version)
{
    return offloadedOperation<uint64_t>([version = std::move(similar_algorithm_version)] {
        return pruneSimilarPhotoUnitCheckpointsOperation(version);
    });
}

}  // namespace ovelmere::core::api::bodies
