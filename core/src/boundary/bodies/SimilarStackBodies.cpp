// Bodies of the similar-photo stack writers, reads and the file-type split step. The
// stack-size read is a job of the catalogue worker; the others take the catalogue lock
// themselves and are moved onto the worker so that no polling thread waits on the lock.
#include "boundary/CoreOperationBodies.h"
#include "boundary/WorkerOperation.h"
#include "runtime/CoreRuntime.h"
#include "similar_photos/SimilarPhotoGroupOperations.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::OperationPtr;
using Ids = std::vector<int64_t>;
using Members = std::vector<SimilarPhotoGroupMember>;

}  // namespace

OperationPtr<uint64_t> replace_similar_photo_groups(Members members, std::string similar_algorithm_version)
{
    // No id list limits this writer, and an empty member list is not answered early: it goes to
    // the worker like any other.
    return boundary::workerOperation<uint64_t>(
        [members = std::move(members), version = std::move(similar_algorithm_version)] {
            return replaceSimilarPhotoGroupsOperation(members, version);
        });
}

OperationPtr<uint64_t> replace_similar_photo_groups_for_ids(Ids ids, Members members,
                                                            std::string similar_algorithm_version)
{
    // Without ids the answer is 0 and no job reaches the worker. Members do not count in this
    // test: empty ids with three members also give 0, and none of the three is passed on. The test
    // must stand before the capture, which moves ids away.
    if (ids.empty())
        return boundary::readyOperation<uint64_t>(0);
    return boundary::workerOperation<uint64_t>(
        [ids = std::move(ids), members = std::move(members), version = std::move(similar_algorithm_version)] {
            return replaceSimilarPhotoGroupsForIdsOperation(ids, members, version);
        });
}

OperationPtr<uint64_t> upsert_similar_photo_groups_for_ids(Ids ids, Members members,
                                                           std::string similar_algorithm_version)
{
    // Empty ids are not answered early here, unlike in replace_similar_photo_groups_for_ids: both
    // lists reach the worker and the catalogue function gives the answer.
    return boundary::workerOperation<uint64_t>(
        [ids = std::move(ids), members = std::move(members), version = std::move(similar_algorithm_version)] {
            return upsertSimilarPhotoGroupsForIdsOperation(ids, members, version);
        });
}

OperationPtr<SimilarPhotoWriteResult> upsert_similar_photo_groups_for_ids_checked(Ids ids, Members members,
                                                                                  std::string similar_algorithm_version)
{
    // The inputs are those of the unchecked upsert, but the reply is a SimilarPhotoWriteResult
    // instead of a bare number.
    return boundary::workerOperation<SimilarPhotoWriteResult>(
        [ids = std::move(ids), members = std::move(members), version = std::move(similar_algorithm_version)] {
            return upsertSimilarPhotoGroupsForIdsCheckedOperation(ids, members, version);
        });
}

OperationPtr<std::vector<SimilarPhotoStackMember>> similar_photo_stack_members_for_ids(
    Ids ids, std::string similar_algorithm_version, bool apply_raw_jpeg_collapse)
{
    // The lambda returns the finished list itself, because the function it calls takes the lock
    // and does the read before returning. The flag is copied in beside the moved ids and version.
    return boundary::workerOperation<std::vector<SimilarPhotoStackMember>>(
        [ids = std::move(ids), version = std::move(similar_algorithm_version), apply_raw_jpeg_collapse] {
            return similarPhotoStackMembersForIdsOperation(ids, version, apply_raw_jpeg_collapse);
        });
}

OperationPtr<std::vector<SimilarPhotoStackSummary>> similar_photo_stack_summaries_for_ids(
    Ids ids, std::string similar_algorithm_version, bool apply_raw_jpeg_collapse)
{
    // This one goes through workerReplyOperation because its callable does not compute the
    // summaries itself: it hands the worker a job and returns that job's reply. The closure is
    // mutable so that ids and version can be moved into the job, which leaves it good for one
    // call.
    return boundary::workerReplyOperation<std::vector<SimilarPhotoStackSummary>>(
        [ids = std::move(ids), version = std::move(similar_algorithm_version), apply_raw_jpeg_collapse]() mutable {
            return similarPhotoStackSummariesForIdsJob(coreRuntime().workers(), std::move(ids), std::move(version),
                                                       apply_raw_jpeg_collapse);
        });
}

OperationPtr<SimilarStackFileTypeSplitStep> similar_stack_file_type_split_step(uint32_t limit)
{
    // The limit is captured by value and passed on unchanged; zero is not treated apart here.
    return boundary::workerOperation<SimilarStackFileTypeSplitStep>(
        [limit] { return similarStackFileTypeSplitStepOperation(limit); });
}

}  // namespace ovelmere::core::api::bodies
