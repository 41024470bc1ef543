#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_worker/CatalogueWorker.h"
#include "similar_photos/SimilarPhotoGroups.h"
#include "similar_photos/SimilarPhotoStackReads.h"
#include "similar_photos/SimilarStackSplit.h"
#include "sql/Connection.h"
#include "sql/SqlLists.h"

// The similar-photo stack operations as the core boundary calls them.
//
// Inline-lock forms take the catalogue lock on the calling thread; with no catalogue open
// they write "Catalogue not initialized" and answer 0 (the stack-member read: every given
// id as a stack of its own). A fault in them leaves the call and marks the lock faulted.
// Guarded forms catch a fault, write "<key>: a panic was caught at the FFI boundary: <text>",
// raise the key "<operation>.panic.query_failed" by one and answer their failure value.
namespace ovelmere::core {

inline constexpr std::string_view kUpsertSimilarGroupsChecked = "upsert_similar_photo_groups_for_ids_checked";
inline constexpr std::string_view kSimilarStackSplitStep = "similar_stack_file_type_split_step";

// Inline-lock forms.
uint64_t replaceSimilarPhotoGroupsOperation(const std::vector<SimilarPhotoGroupMember>& members,
                                            const std::string& algorithmVersion);
// An empty selection answers 0 without taking the lock.
uint64_t replaceSimilarPhotoGroupsForIdsOperation(const std::vector<int64_t>& ids,
                                                  const std::vector<SimilarPhotoGroupMember>& members,
                                                  const std::string& algorithmVersion);
uint64_t upsertSimilarPhotoGroupsForIdsOperation(const std::vector<int64_t>& ids,
                                                 const std::vector<SimilarPhotoGroupMember>& members,
                                                 const std::string& algorithmVersion);
std::vector<SimilarPhotoStackMember> similarPhotoStackMembersForIdsOperation(const std::vector<int64_t>& ids,
                                                                             const std::string& algorithmVersion,
                                                                             bool hideRawPartners);

// Guarded forms. With no catalogue open the checked upsert answers `success` false quietly;
// the split step answers `ok` false with "Catalogue not initialized".
SimilarPhotoWriteResult upsertSimilarPhotoGroupsForIdsCheckedOperation(
    const std::vector<int64_t>& ids, const std::vector<SimilarPhotoGroupMember>& members,
    const std::string& algorithmVersion);
SimilarStackFileTypeSplitStep similarStackFileTypeSplitStepOperation(uint32_t stepSize);

// The guards of the two forms above around any catalogue work, so that their fault and
// not-open answers are one code path with the operations'.
SimilarPhotoWriteResult guardSimilarPhotoWrite(const std::function<SimilarPhotoWriteResult(Connection&)>& work);
SimilarStackFileTypeSplitStep guardSimilarStackSplit(
    const std::function<SimilarStackFileTypeSplitStep(Connection&)>& work);

// Worker operation, strict: wait with awaitStrict. An empty `ids` is answered empty without
// the lock; a caller that dropped the future before its turn leaves the catalogue untouched.
WorkerFuture<std::vector<SimilarPhotoStackSummary>> similarPhotoStackSummariesForIdsJob(CatalogueWorkers& workers,
                                                                                        std::vector<int64_t> ids,
                                                                                        std::string algorithmVersion,
                                                                                        bool hideRawPartners);

}  // namespace ovelmere::core
