// Bodies of the face observation and cluster reads, the face searches, the page of
// faces still without an embedding, the look-up of photos by file name and the
// semantic search operations. Their catalogue and vector-store functions take the
// locks they need and may wait; each runs on a thread of its own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/bodies/RecordCopy.h"
#include "faces/FaceOperations.h"
#include "queries/ImageRecordOperations.h"
#include "queries/SemanticResultCache.h"
#include "vector_store/FaceObservationWorkSet.h"
#include "vector_store/FaceSearch.h"
#include "vector_store/SemanticSearchJobs.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;
using Ids = std::vector<int64_t>;

std::vector<FaceObservationRecord> boundaryFaces(std::vector<core::FaceObservationRecord>&& faces)
{
    return convertAll<FaceObservationRecord>(std::move(faces), [](core::FaceObservationRecord&& from) {
        FaceObservationRecord to;
        OVELMERE_API_FIELDS_FaceObservationRecord(OVELMERE_MOVE_FIELD)
        return to;
    });
}

std::vector<core::FaceSearchMatchRecord> catalogueMatches(std::vector<FaceSearchMatchRecord>&& matches)
{
    return convertAll<core::FaceSearchMatchRecord>(std::move(matches), [](FaceSearchMatchRecord&& from) {
        core::FaceSearchMatchRecord to;
        OVELMERE_API_FIELDS_FaceSearchMatchRecord(OVELMERE_MOVE_FIELD)
        return to;
    });
}

FaceEmbeddingSearchResult boundarySearch(core::FaceEmbeddingSearchResult&& result)
{
    return FaceEmbeddingSearchResult{
        .ok = result.ok,
        .errorMessage = std::move(result.errorMessage),
        .matches = convertAll<FaceSearchMatchRecord>(std::move(result.matches), [](core::FaceSearchMatchRecord&& from) {
            FaceSearchMatchRecord to;
            OVELMERE_API_FIELDS_FaceSearchMatchRecord(OVELMERE_MOVE_FIELD)
            return to;
        })};
}

core::QueryPredicate cataloguePredicate(QueryPredicate&& from)
{
    core::QueryPredicate to;
    OVELMERE_API_FIELDS_QueryPredicate(OVELMERE_MOVE_FIELD)
    return to;
}

// A seed-face search with or without prior matches: the same task and keys.
OperationPtr<FaceEmbeddingSearchResult> seedFaceSearch(Ids seeds, Ids candidates, std::string modelVersion,
                                                       std::string preprocessingVersion, uint32_t limit,
                                                       std::vector<FaceSearchMatchRecord> prior, double threshold)
{
    return offloadedOperation<FaceEmbeddingSearchResult>(
        [seeds = std::move(seeds), candidates = std::move(candidates), modelVersion = std::move(modelVersion),
         preprocessingVersion = std::move(preprocessingVersion), limit, prior = catalogueMatches(std::move(prior)),
         threshold]() mutable {
            return boundarySearch(faceEmbeddingSearchChecked(std::move(seeds), std::move(candidates),
                                                             std::move(modelVersion), std::move(preprocessingVersion),
                                                             limit, threshold, std::move(prior)));
        });
}

// The seed-vector search; its refining form takes the same arguments.
OperationPtr<FaceEmbeddingSearchResult> seedVectorSearch(std::vector<float> seed, Ids candidates,
                                                         std::string modelVersion, std::string preprocessingVersion,
                                                         uint32_t limit, double threshold)
{
    return offloadedOperation<FaceEmbeddingSearchResult>(
        [seed = std::move(seed), candidates = std::move(candidates), modelVersion = std::move(modelVersion),
         preprocessingVersion = std::move(preprocessingVersion), limit, threshold]() mutable {
            return boundarySearch(faceEmbeddingSearchVectorChecked(std::move(seed), std::move(candidates),
                                                                   std::move(modelVersion),
                                                                   std::move(preprocessingVersion), limit, threshold));
        });
}

}  // namespace

OperationPtr<uint64_t> face_observation_count(std::string face_algorithm_version)
{
    return offloadedOperation<uint64_t>([version = std::move(face_algorithm_version)] {
        return faceObservationCount(version);
    });
}

OperationPtr<std::vector<FaceObservationRecord>> face_observations_for_image_ids(Ids ids,
                                                                                std::string face_algorithm_version)
{
    return offloadedOperation<std::vector<FaceObservationRecord>>(
        [ids = std::move(ids), version = std::move(face_algorithm_version)] {
            return boundaryFaces(faceObservationsForImageIds(ids, version));
        });
}

OperationPtr<std::vector<FaceClusterRunSummary>> face_cluster_runs(uint32_t limit)
{
    return offloadedOperation<std::vector<FaceClusterRunSummary>>([limit] {
        return convertAll<FaceClusterRunSummary>(faceClusterRuns(limit), [](core::FaceClusterRunSummary&& from) {
            FaceClusterRunSummary to;
            OVELMERE_API_FIELDS_FaceClusterRunSummary(OVELMERE_MOVE_FIELD)
            return to;
        });
    });
}

OperationPtr<std::vector<FaceClusterMemberRecord>> face_cluster_members(std::string run_id)
{
    return offloadedOperation<std::vector<FaceClusterMemberRecord>>([runId = std::move(run_id)] {
        return convertAll<FaceClusterMemberRecord>(faceClusterMembers(runId), [](core::FaceClusterMemberRecord&& from) {
            FaceClusterMemberRecord to;
            OVELMERE_API_FIELDS_FaceClusterMemberRecord(OVELMERE_MOVE_FIELD)
            return to;
        });
    });
}

OperationPtr<FaceObservationWorkSet> face_embedding_missing_observation_page(std::string algorithm_version,
                                                                            std::string model_version,
                                                                            std::string preprocessing_version,
                                                                            uint32_t limit)
{
    return offloadedOperation<FaceObservationWorkSet>(
        [algorithm = std::move(algorithm_version), model = std::move(model_version),
         preprocessing = std::move(preprocessing_version), limit]() mutable {
            core::FaceObservationWorkSet page =
                faceEmbeddingMissingObservationPage(std::move(algorithm), std::move(model), std::move(preprocessing),
                                                    limit);
            return FaceObservationWorkSet{.observations = boundaryFaces(std::move(page.observations)),
                                          .droppedRows = page.droppedRows,
                                          .storeOk = page.storeOk,
                                          .storeError = std::move(page.storeError),
                                          .unreadableHalf = std::move(page.unreadableHalf)};
        });
}

OperationPtr<FaceEmbeddingSearchResult> face_embedding_search_checked(Ids seed_face_observation_ids,
                                                                      Ids candidate_image_ids,
                                                                      std::string model_version,
                                                                      std::string preprocessing_version,
                                                                      uint32_t limit, double threshold)
{
    return seedFaceSearch(std::move(seed_face_observation_ids), std::move(candidate_image_ids),
                          std::move(model_version), std::move(preprocessing_version), limit, {}, threshold);
}

OperationPtr<FaceEmbeddingSearchResult> face_embedding_search_refine_checked(
    Ids seed_face_observation_ids, Ids candidate_image_ids, std::string model_version,
    std::string preprocessing_version, uint32_t limit, std::vector<FaceSearchMatchRecord> prior_matches,
    double threshold)
{
    return seedFaceSearch(std::move(seed_face_observation_ids), std::move(candidate_image_ids),
                          std::move(model_version), std::move(preprocessing_version), limit, std::move(prior_matches),
                          threshold);
}

OperationPtr<FaceEmbeddingSearchResult> face_embedding_search_vector_checked(std::vector<float> seed_vector,
                                                                             Ids candidate_image_ids,
                                                                             std::string model_version,
                                                                             std::string preprocessing_version,
                                                                             uint32_t limit, double threshold)
{
    return seedVectorSearch(std::move(seed_vector), std::move(candidate_image_ids), std::move(model_version),
                            std::move(preprocessing_version), limit, threshold);
}

OperationPtr<FaceEmbeddingSearchResult> face_embedding_search_vector_refine_checked(std::vector<float> seed_vector,
                                                                                    Ids candidate_image_ids,
                                                                                    std::string model_version,
                                                                                    std::string preprocessing_version,
                                                                                    uint32_t limit, double threshold)
{
    return seedVectorSearch(std::move(seed_vector), std::move(candidate_image_ids), std::move(model_version),
                            std::move(preprocessing_version), limit, threshold);
}

OperationPtr<std::vector<ImageRecord>> images_page_by_id(std::string file_name)
{
    return offloadedOperation<std::vector<ImageRecord>>([name = std::move(file_name)] {
        return convertAll<ImageRecord>(imageRecordsWithSameBasename(name), [](core::ImageRecord&& from) {
            ImageRecord to;
            OVELMERE_API_FIELDS_ImageRecord(OVELMERE_MOVE_FIELD)
            return to;
        });
    });
}

OperationPtr<SemanticPrepareResult> semantic_search_prepare(std::vector<QueryPredicate> predicates,
                                                            std::vector<Connector> connectors)
{
    std::vector<core::QueryPredicate> conditions =
        convertAll<core::QueryPredicate>(std::move(predicates), cataloguePredicate);
    std::vector<core::Connector> joins;
    for (const Connector connector : connectors)
        joins.push_back(connector);
    return offloadedOperation<SemanticPrepareResult>([conditions = std::move(conditions), joins = std::move(joins)] {
        core::SemanticPrepareResult from = semanticSearchPrepare(conditions, joins);
        SemanticPrepareResult to;
        OVELMERE_API_FIELDS_SemanticPrepareResult(OVELMERE_MOVE_FIELD)
        return to;
    });
}

OperationPtr<SemanticSearchStart> semantic_search_start(SemanticSearchRequest request)
{
    core::SemanticSearchRequest job;
    {
        auto&& from = std::move(request);
        auto& to = job;
        OVELMERE_API_FIELDS_SemanticSearchRequest(OVELMERE_MOVE_FIELD)
    }
    // Starting only registers the job and hands it to the embedding runtime.
    return boundary::inlineOperation<SemanticSearchStart>([job = std::move(job)] {
        core::SemanticSearchStart from = semanticSearchStart(job);
        SemanticSearchStart to;
        OVELMERE_API_FIELDS_SemanticSearchStart(OVELMERE_MOVE_FIELD)
        return to;
    });
}

OperationPtr<SemanticSearchStatus> semantic_search_poll(int64_t job_id)
{
    return boundary::inlineOperation<SemanticSearchStatus>([job_id] {
        // A negative id was never handed out: it reads as an unknown job.
        core::SemanticSearchStatus from = semanticSearchPoll(job_id < 0 ? 0 : static_cast<uint64_t>(job_id));
        SemanticSearchStatus to;
        OVELMERE_API_FIELDS_SemanticSearchStatus(OVELMERE_MOVE_FIELD)
        return to;
    });
}

OperationPtr<std::monostate> semantic_search_cancel(int64_t job_id)
{
    return boundary::inlineOperation<std::monostate>([job_id] {
        if (job_id > 0)
            semanticSearchCancel(static_cast<uint64_t>(job_id));
        return std::monostate{};
    });
}

OperationPtr<SemanticMatchScoresResult> semantic_match_scores(QueryPredicate predicate, Ids image_ids)
{
    return offloadedOperation<SemanticMatchScoresResult>(
        [condition = cataloguePredicate(std::move(predicate)), ids = std::move(image_ids)] {
            core::SemanticMatchScoresResult result = semanticMatchScores(condition, ids);
            return SemanticMatchScoresResult{
                .keyPresent = result.keyPresent,
                .scores = convertAll<SemanticMatchScore>(std::move(result.scores),
                                                         [](core::SemanticMatchScore&& from) {
                                                             SemanticMatchScore to;
                                                             OVELMERE_API_FIELDS_SemanticMatchScore(OVELMERE_MOVE_FIELD)
                                                             return to;
                                                         }),
                .error = std::move(result.error)};
        });
}

}  // namespace ovelmere::core::api::bodies
