// Bodies of the backup counts and merge, the shared-album cleanup census, photo
// removal, keyword deletion, stale-vector marks, the Lightroom merges and the
// restore incarnation steps. Their catalogue functions take the catalogue lock on a
// thread of their own; the restore incarnation steps are catalogue worker jobs whose
// reply wakes the future.
#include <limits>

#include "boundary/CoreOperationBodies.h"
#include "boundary/InputBounds.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/WorkerOperation.h"
#include "catalogue_incarnation/CatalogueIncarnation.h"
#include "keywords/KeywordDeletion.h"
#include "removal/BackupMerge.h"
#include "removal/ImageRemoval.h"
#include "removal/LightroomMerge.h"
#include "removal/SharedAlbumCleanup.h"
#include "runtime/CoreRuntime.h"
#include "support/UnicodeText.h"
#include "vector_records/ImageVectorStaleMarks.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;
using Ids = std::vector<int64_t>;

}  // namespace

// Building the operation does no work. The first poll posts the lambda to the offload pool, and
// coreRuntime() is asked for the vector hooks only when it runs there. An exception from it
// finishes the operation with code 2.
OperationPtr<BackupCounts> backup_manifest_counts()
{
    return offloadedOperation<BackupCounts>([] { return backupManifestCounts(coreRuntime().vectorHooks()); });
}

OperationPtr<MergeCounts> count_merge_candidates(std::string backup_catalogue_path)
{
    // Captured by value because the lambda runs after this function has returned and its parameter
    // is gone.
    return offloadedOperation<MergeCounts>([=] { return countMergeCandidates(backup_catalogue_path); });
}

OperationPtr<MergeSummary> merge_catalogue_from_backup(std::string backup_catalogue_path,
                                                       std::string backup_vector_store_path,
                                                       MergeCollisionPolicy policy)
{
    // Both paths and the policy are copied into the job, while the hooks are fetched on the pool
    // thread.
    return offloadedOperation<MergeSummary>([=] {
        return mergeCatalogueFromBackup(backup_catalogue_path, backup_vector_store_path, policy,
                                        coreRuntime().vectorHooks());
    });
}

OperationPtr<AppleSharedAlbumCleanupTargets> apple_shared_album_cleanup_targets(std::string originals_folder)
{
    return offloadedOperation<AppleSharedAlbumCleanupTargets>(
        [=] { return appleSharedAlbumCleanupTargets(originals_folder); });
}

OperationPtr<AppleSharedAlbumDependentCensus> apple_shared_album_dependent_census(Ids image_ids)
{
    return offloadedOperation<AppleSharedAlbumDependentCensus>(
        [=] { return appleSharedAlbumDependentCensus(image_ids); });
}

// Once the first poll has handed the job over, dropping the operation does not stop the removal:
// the job holds its own copy of the ids and shares the state its outcome goes into.
OperationPtr<uint64_t> remove_images_by_ids(Ids ids)
{
    return offloadedOperation<uint64_t>([=] { return removeImagesByIds(ids, coreRuntime().vectorHooks()); });
}

OperationPtr<int64_t> remove_images_for_filters(std::string path_prefix, std::string date_prefix)
{
    // A refusal is answered with 0, the same as when no image was removed, so the reason is found
    // only in the diagnostics. It is decided before any job exists.
    if (boundary::refusedInput("remove_images_for_filters", boundary::pathRefusal(path_prefix, "The folder path")))
        return boundary::readyOperation<int64_t>(0);
    return offloadedOperation<int64_t>([=] {
        const uint64_t removed = removeImagesForFilters(path_prefix, date_prefix, coreRuntime().vectorHooks());
        // The count is capped before it changes to a signed type: anything above
        // 9223372036854775807 is reported as that number, where a plain cast would give a negative
        // one.
        return static_cast<int64_t>(std::min<uint64_t>(removed, std::numeric_limits<int64_t>::max()));
    });
}

// The paths are all checked before any deletion is queued, so the call is refused as a whole: with
// two good paths and one of 65 levels, nothing is deleted and the answer is 0.
OperationPtr<uint64_t> delete_keyword_paths(std::vector<std::string> paths)
{
    // Blank paths are skipped by the deletion itself; only a named path out of bounds refuses the call.
    for (const std::string& path : paths)
        if (!trimUnicodeWhiteSpace(path).empty() &&
            boundary::refusedInput("delete_keyword_paths", boundary::keywordPathRefusal(path)))
            return boundary::readyOperation<uint64_t>(0);
    return offloadedOperation<uint64_t>([=] { return deleteKeywordPaths(paths); });
}

OperationPtr<ImageVectorStaleMarkResult> mark_image_vectors_stale(Ids image_ids)
{
    // Nothing to mark: answered without asking for the catalogue, open or not.
    if (image_ids.empty())
        return boundary::readyOperation(ImageVectorStaleMarkResult{.ok = true});
    // Reached only with at least one id.
    return offloadedOperation<ImageVectorStaleMarkResult>([=] { return markImageVectorsStale(image_ids); });
}

OperationPtr<MergeChunkResult> merge_lightroom_records(std::vector<ImageMetadata> records)
{
    // The list is moved into the closure rather than copied as [=] would do, which matters for
    // large chunks of records. The lambda is not mutable, so the merge sees the records as const.
    return offloadedOperation<MergeChunkResult>(
        [records = std::move(records)] { return mergeLightroomRecords(records); });
}

OperationPtr<MergeChunkResult> merge_lightroom_videos(std::vector<LightroomVideoRecord> records)
{
    return offloadedOperation<MergeChunkResult>(
        [records = std::move(records)] { return mergeLightroomVideos(records); });
}

OperationPtr<CatalogueIncarnationResult> restore_catalogue_incarnation(std::string expected_incarnation,
                                                                       std::string expected_file_identity,
                                                                       std::optional<std::string> source_file_identity,
                                                                       std::string restore_operation_id)
{
    // This lambda runs on the polling thread in the first poll and must only hand the job to the
    // catalogue worker, never wait for it. The operation then gives nothing until the reply wakes
    // the future. Dropped before the first poll, it hands over no job; dropped later, a job that
    // has not yet run does nothing, unlike the offloaded operations above.
    return boundary::workerCallOperation<CatalogueIncarnationResult>([=] {
        return restoreCatalogueIncarnation(coreRuntime().workers(), expected_incarnation, expected_file_identity,
                                           source_file_identity, restore_operation_id);
    });
}

OperationPtr<CatalogueIncarnationResult> rotate_additive_restore_incarnation(std::string prior_incarnation,
                                                                             std::string prior_file_identity,
                                                                             std::string restore_operation_id)
{
    // Follows the same path as restore_catalogue_incarnation: the strings are copied into the
    // closure, since the first poll may come long after this function returns, and the worker is
    // looked up only then.
    return boundary::workerCallOperation<CatalogueIncarnationResult>([=] {
        return rotateAdditiveRestoreIncarnation(coreRuntime().workers(), prior_incarnation, prior_file_identity,
                                                restore_operation_id);
    });
}

}  // namespace ovelmere::core::api::bodies
