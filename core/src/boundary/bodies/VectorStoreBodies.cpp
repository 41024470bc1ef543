// Bodies of the face- and image-vector operations and the search-index work
// lists. The vector store's functions do their own store and catalogue work and
// may wait for it; each runs on a thread of its own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/bodies/RecordCopy.h"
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

#define OVELMERE_BOUNDARY_COPY(Record, value) \
    [&] {                                    \
        auto&& from = value;                 \
        Record to;                           \
        OVELMERE_API_FIELDS_##Record(OVELMERE_MOVE_FIELD) return to; \
    }()

template <typename Result>
Result boundaryRetry(Result to, auto&& from)
{
    to.status = from.status;
    to.pendingCount = from.pendingCount;
    to.acknowledgedCount = from.acknowledgedCount;
    to.remainingCount = from.remainingCount;
    to.message = std::move(from.message);
    to.orphansEnqueued = from.orphansEnqueued;
    to.orphanScanRan = from.orphanScanRan;
    return to;
}

}  // namespace

OperationPtr<uint64_t> face_embedding_count(std::string model_version, std::string preprocessing_version)
{
    return offloadedOperation<uint64_t>([=] { return faceEmbeddingCount(model_version, preprocessing_version); });
}

OperationPtr<FaceEmbeddingStoreResult> upsert_face_embeddings(std::vector<FaceEmbeddingVectorRecord> records)
{
    auto catalogueRecords = convertAll<core::FaceEmbeddingVectorRecord>(std::move(records),
                                                                        [](FaceEmbeddingVectorRecord&& from) {
                                                                            core::FaceEmbeddingVectorRecord to;
                                                                            OVELMERE_API_FIELDS_FaceEmbeddingVectorRecord(OVELMERE_MOVE_FIELD)
                                                                            return to;
                                                                        });
    return offloadedOperation<FaceEmbeddingStoreResult>([records = std::move(catalogueRecords)]() mutable {
        return OVELMERE_BOUNDARY_COPY(FaceEmbeddingStoreResult, upsertFaceEmbeddings(std::move(records)));
    });
}

OperationPtr<CanonicalizeFaceEmbeddingsResult> canonicalize_face_embeddings()
{
    return offloadedOperation<CanonicalizeFaceEmbeddingsResult>(
        [] { return OVELMERE_BOUNDARY_COPY(CanonicalizeFaceEmbeddingsResult, canonicalizeFaceEmbeddings()); });
}

OperationPtr<std::vector<FaceEmbeddingNeighborRecord>> face_embedding_nearest_neighbors(
    std::string model_version, std::string preprocessing_version, uint32_t limit)
{
    return offloadedOperation<std::vector<FaceEmbeddingNeighborRecord>>([=] {
        return convertAll<FaceEmbeddingNeighborRecord>(
            faceEmbeddingNearestNeighbors(model_version, preprocessing_version, limit),
            [](core::FaceEmbeddingNeighborRecord&& from) {
                FaceEmbeddingNeighborRecord to;
                OVELMERE_API_FIELDS_FaceEmbeddingNeighborRecord(OVELMERE_MOVE_FIELD)
                return to;
            });
    });
}

OperationPtr<FaceVectorDeleteRetryResult> retry_pending_face_vector_deletes()
{
    return offloadedOperation<FaceVectorDeleteRetryResult>([] {
        core::FaceVectorDeleteRetryResult from = retryPendingFaceVectorDeletes();
        FaceVectorDeleteRetryResult to = boundaryRetry(FaceVectorDeleteRetryResult{}, from);
        if (from.imageVectorCleanup)
            to.imageVectorCleanup = boundaryRetry(ImageVectorDeleteRetryResult{}, *from.imageVectorCleanup);
        return to;
    });
}

OperationPtr<ImageEmbeddingStoreResult> upsert_image_embeddings(std::vector<ImageEmbeddingRecord> records,
                                                                std::vector<ImageVectorStaleMark> consumed_marks)
{
    auto catalogueRecords = convertAll<core::ImageEmbeddingRecord>(std::move(records), [](ImageEmbeddingRecord&& from) {
        core::ImageEmbeddingRecord to;
        OVELMERE_API_FIELDS_ImageEmbeddingRecord(OVELMERE_MOVE_FIELD)
        return to;
    });
    auto catalogueMarks = convertAll<core::ImageVectorStaleMark>(std::move(consumed_marks), [](ImageVectorStaleMark&& from) {
        core::ImageVectorStaleMark to;
        OVELMERE_API_FIELDS_ImageVectorStaleMark(OVELMERE_MOVE_FIELD)
        return to;
    });
    return offloadedOperation<ImageEmbeddingStoreResult>(
        [records = std::move(catalogueRecords), marks = std::move(catalogueMarks)]() mutable {
            return OVELMERE_BOUNDARY_COPY(ImageEmbeddingStoreResult,
                                          upsertImageEmbeddings(std::move(records), std::move(marks)));
        });
}

OperationPtr<ImageEmbeddingCount> image_embedding_count(std::string model_version, std::string preprocessing_version)
{
    return offloadedOperation<ImageEmbeddingCount>([=] {
        return OVELMERE_BOUNDARY_COPY(ImageEmbeddingCount, imageEmbeddingCount(model_version, preprocessing_version));
    });
}

OperationPtr<ImageEmbeddingResetResult> reset_image_embeddings()
{
    return offloadedOperation<ImageEmbeddingResetResult>(
        [] { return OVELMERE_BOUNDARY_COPY(ImageEmbeddingResetResult, resetImageEmbeddings()); });
}

OperationPtr<ImageEmbeddingProbeScores> image_embedding_probe_scores(std::vector<int64_t> image_ids,
                                                                     std::string model_name, std::string model_version,
                                                                     std::string preprocessing_version,
                                                                     std::vector<double> weights, double bias)
{
    return offloadedOperation<ImageEmbeddingProbeScores>([=] {
        return OVELMERE_BOUNDARY_COPY(ImageEmbeddingProbeScores,
                                      imageEmbeddingProbeScores(image_ids, model_name, model_version,
                                                                preprocessing_version, weights, bias));
    });
}

OperationPtr<SearchIndexWorkCount> search_index_work_count(std::string model_version, std::string preprocessing_version)
{
    return offloadedOperation<SearchIndexWorkCount>([=] {
        return OVELMERE_BOUNDARY_COPY(SearchIndexWorkCount, searchIndexWorkCount(model_version, preprocessing_version));
    });
}

OperationPtr<SearchIndexWorkPage> search_index_work_page(std::string model_version, std::string preprocessing_version,
                                                         int64_t after_id, uint32_t limit)
{
    return offloadedOperation<SearchIndexWorkPage>([=] {
        core::SearchIndexWorkPage page = searchIndexWorkPage(model_version, preprocessing_version, after_id, limit);
        return SearchIndexWorkPage{
            .storeOk = page.storeOk,
            .unreadableHalf = std::move(page.unreadableHalf),
            .items = convertAll<SearchIndexWorkItem>(std::move(page.items), [](core::SearchIndexWorkItem&& from) {
                SearchIndexWorkItem to;
                OVELMERE_API_FIELDS_SearchIndexWorkItem(OVELMERE_MOVE_FIELD)
                return to;
            })};
    });
}

OperationPtr<SemanticVectorPresenceResult> semantic_vector_presence(std::vector<int64_t> image_ids)
{
    return offloadedOperation<SemanticVectorPresenceResult>([ids = std::move(image_ids)]() mutable {
        core::SemanticVectorPresenceResult result = semanticVectorPresence(std::move(ids));
        return SemanticVectorPresenceResult{
            .storeOk = result.storeOk,
            .storeCount = result.storeCount,
            .items = convertAll<SemanticVectorPresence>(std::move(result.items), [](core::SemanticVectorPresence&& from) {
                SemanticVectorPresence to;
                OVELMERE_API_FIELDS_SemanticVectorPresence(OVELMERE_MOVE_FIELD)
                return to;
            }),
            .error = std::move(result.error)};
    });
}

}  // namespace ovelmere::core::api::bodies
