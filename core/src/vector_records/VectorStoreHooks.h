#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vector_records/SourceLocations.h"

namespace ovelmere::core {

// The vector-store steps that catalogue operations run after their catalogue work, once
// the catalogue lock is released. The vector store provides them and the core's runtime
// hands them to the operations; an unset step reports that there is no store.

// How one step went: no store to work on, its runtime could not be obtained, its task
// failed, or done with a value. A step that finds its runtime unavailable has already
// written that and counted it under "<operation>.face_runtime_unavailable.query_failed".
template <class T>
struct VectorStoreStep {
    enum class Kind { noStore, runtimeUnavailable, taskFailed, done };
    Kind kind = Kind::noStore;
    T value{};
    std::string reason{};  // for runtimeUnavailable and taskFailed
};

// One face observation copied by a backup merge: its id in the backup, its new live id,
// and its live image, analysed image and face index.
struct MergedFace {
    int64_t oldFaceId = 0;
    int64_t newFaceId = 0;
    int64_t imageId = 0;
    int64_t analyzedImageId = 0;
    int64_t faceIndex = 0;

    friend bool operator==(const MergedFace&, const MergedFace&) = default;
};

// The embedding counts of the live vector store; an absent count comes with its error.
struct EmbeddingCounts {
    std::optional<uint64_t> faces{};
    std::string faceError{};
    std::optional<uint64_t> images{};
    std::string imageError{};
};

struct CatalogueVectorHooks {
    // Drain the face- and image-vector delete queues (after a removal).
    std::function<VectorStoreStep<FaceVectorDeleteRetryResult>()> drainFaceVectorDeletes{};
    std::function<VectorStoreStep<ImageVectorDeleteRetryResult>()> drainImageVectorDeletes{};
    // Copy the merged faces' embeddings from the backup's vector store; answers the number copied.
    std::function<VectorStoreStep<uint64_t>(const std::string& backupVectorStorePath,
                                            const std::vector<MergedFace>& mergedFaces,
                                            const std::vector<int64_t>& replacedFaceIds)>
        copyMergedFaceEmbeddings{};
    std::function<VectorStoreStep<EmbeddingCounts>()> countEmbeddings{};
};

// Runs the face-vector delete drain of `hooks` after `operation` under the fault guard of
// "retry_removal_face_vector_deletes": a runtime that cannot be had or a task that fails
// becomes a failed result ("Face-vector cleanup could not start: ...", "... runtime failed:
// ..."), and a result that leaves work behind (some remaining, deferred or failed) writes
// "[WARN faceVectorCleanup] after <operation>: <status> pending=.. acknowledged=..
// remaining=.. message=..". Absent when there is no store or no drain step.
std::optional<FaceVectorDeleteRetryResult> drainFaceVectorDeletesAfter(const CatalogueVectorHooks& hooks,
                                                                       const std::string& operation);
// The same for the image-vector queue ("retry_removal_image_vector_deletes", "Image-vector",
// "[WARN imageVectorCleanup] ... orphans_enqueued=..").
std::optional<ImageVectorDeleteRetryResult> drainImageVectorDeletesAfter(const CatalogueVectorHooks& hooks,
                                                                         const std::string& operation);

// Whether a drain's result leaves work queued for a later drain.
template <class Result>
bool drainLeavesWork(const Result& result)
{
    return result.remainingCount != 0 || result.status == FaceVectorDeleteRetryStatus::deferred ||
           result.status == FaceVectorDeleteRetryStatus::failed;
}

}  // namespace ovelmere::core
