// Bodies of the face- and image-vector operations and the search-index work
// lists. The vector store's functions do their own store and catalogue work and
// may wait for it; each runs on a thread of its own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "vector_records/ImageVectorStaleMarks.h"
#include "vector_records/SourceLocations.h"
#include "vector_store/FaceEmbeddingCanonicalization.h"
#include "vector_store/FaceEmbeddings.h"
#include "vector_store/FaceSearch.h"
#include "vector_store/FaceVectorCleanup.h"
#include "vector_store/ImageEmbeddings.h"
#include "vector_store/SearchIndexWork.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;

}  // namespace

OperationPtr<uint64_t> face_embedding_count(std::string model_version, std::string preprocessing_version)
{
    // The by-value capture copies both strings, so they stay valid after this call returns.
    // Operations in this file that take both versions put the model version first; since both are
    // strings, the compiler would not notice a swap.
    return offloadedOperation<uint64_t>([=] { return faceEmbeddingCount(model_version, preprocessing_version); });
}

OperationPtr<FaceEmbeddingStoreResult> upsert_face_embeddings(std::vector<FaceEmbeddingVectorRecord> records)
{
    // The closure is mutable because the records are moved on into the store call. They are gone
    // from the closure afterwards, so it can serve only one call.
    return offloadedOperation<FaceEmbeddingStoreResult>(
        [records = std::move(records)]() mutable { return upsertFaceEmbeddings(std::move(records)); });
}

OperationPtr<CanonicalizeFaceEmbeddingsResult> canonicalize_face_embeddings()
{
    return offloadedOperation<CanonicalizeFaceEmbeddingsResult>([] { return canonicalizeFaceEmbeddings(); });
}

OperationPtr<std::vector<FaceEmbeddingNeighborRecord>> face_embedding_nearest_neighbors(
    std::string model_version, std::string preprocessing_version, uint32_t limit)
{
    // Nothing is moved out of this closure, so it can stay const; the strings it holds are copies
    // of the parameters.
    return offloadedOperation<std::vector<FaceEmbeddingNeighborRecord>>(
        [=] { return faceEmbeddingNearestNeighbors(model_version, preprocessing_version, limit); });
}

OperationPtr<FaceVectorDeleteRetryResult> retry_pending_face_vector_deletes()
{
    return offloadedOperation<FaceVectorDeleteRetryResult>([] { return retryPendingFaceVectorDeletes(); });
}

OperationPtr<ImageEmbeddingStoreResult> upsert_image_embeddings(std::vector<ImageEmbeddingRecord> records,
                                                                std::vector<ImageVectorStaleMark> consumed_marks)
{
    // Records and consumed marks travel in one closure and one call, so the store gets them
    // together. Sent as two operations, they would run on separate threads with no order between
    // them. Both vectors are moved on, hence the mutable closure.
    return offloadedOperation<ImageEmbeddingStoreResult>(
        [records = std::move(records), marks = std::move(consumed_marks)]() mutable {
            return upsertImageEmbeddings(std::move(records), std::move(marks));
        });
}

OperationPtr<ImageEmbeddingCount> image_embedding_count(std::string model_version, std::string preprocessing_version)
{
    return offloadedOperation<ImageEmbeddingCount>(
        [=] { return imageEmbeddingCount(model_version, preprocessing_version); });
}

OperationPtr<ImageEmbeddingResetResult> reset_image_embeddings()
{
    return offloadedOperation<ImageEmbeddingResetResult>([] { return resetImageEmbeddings(); });
}

// Three strings stand side by side here, so model name, model version and preprocessing version
// must keep this order down to the store call; a mix-up would still compile.
OperationPtr<ImageEmbeddingProbeScores> image_embedding_probe_scores(std::vector<int64_t> image_ids,
                                                                     std::string model_name, std::string model_version,
                                                                     std::string preprocessing_version,
                                                                     std::vector<double> weights, double bias)
{
    // The by-value capture copies the ids and the weights too, not just the small values. The
    // closure is const and passes its copies without giving them up.
    return offloadedOperation<ImageEmbeddingProbeScores>([=] {
        return imageEmbeddingProbeScores(image_ids, model_name, model_version, preprocessing_version, weights, bias);
    });
}

OperationPtr<SearchIndexWorkCount> search_index_work_count(std::string model_version, std::string preprocessing_version)
{
    return offloadedOperation<SearchIndexWorkCount>(
        [=] { return searchIndexWorkCount(model_version, preprocessing_version); });
}

OperationPtr<SearchIndexWorkPage> search_index_work_page(std::string model_version, std::string preprocessing_version,
                                                         int64_t after_id, uint32_t limit)
{
    // The closure keeps no position between pages: the caller supplies after_id on each call, and
    // it is passed on unchanged together with the limit.
    return offloadedOperation<SearchIndexWorkPage>(
        [=] { return searchIndexWorkPage(model_version, preprocessing_version, after_id, limit); });
}

OperationPtr<SemanticVectorPresenceResult> semantic_vector_presence(std::vector<int64_t> image_ids)
{
    // The ids are moved twice, first into the closure and then into the store call; the second
    // move is what needs mutable.
    return offloadedOperation<SemanticVectorPresenceResult>(
        [ids = std::move(image_ids)]() mutable { return semanticVectorPresence(std::move(ids)); });
}

}  // namespace ovelmere::core::api::bodies
