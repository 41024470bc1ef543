// Bodies of the face observation and cluster reads, the face searches, the page of
// faces still without an embedding, the look-up of photos by file name and the
// semantic search operations. Their catalogue and vector-store functions take the
// locks they need and may wait; each runs on a thread of its own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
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

// A seed-face search with or without prior matches: the same task and keys.
OperationPtr<FaceEmbeddingSearchResult> seedFaceSearch(Ids seeds, Ids candidates, std::string modelVersion,
                                                       std::string preprocessingVersion, uint32_t limit,
                                                       std::vector<FaceSearchMatchRecord> prior, double threshold)
{
    // Each container and string is moved into the callable, which then owns it for as long as the
    // search waits or runs; large id lists are not copied on the way.
    return offloadedOperation<FaceEmbeddingSearchResult>(
        [seeds = std::move(seeds), candidates = std::move(candidates), modelVersion = std::move(modelVersion),
         preprocessingVersion = std::move(preprocessingVersion), limit, prior = std::move(prior), threshold]() mutable {
            // The order changes here: this helper takes prior before threshold, while
            // faceEmbeddingSearchChecked takes threshold before prior. Moving out of the captures
            // needs the mutable lambda and leaves them spent, so the callable is good for one run.
            return faceEmbeddingSearchChecked(std::move(seeds), std::move(candidates), std::move(modelVersion),
                                              std::move(preprocessingVersion), limit, threshold, std::move(prior));
        });
}

// The seed-vector search; its refining form takes the same arguments.
OperationPtr<FaceEmbeddingSearchResult> seedVectorSearch(std::vector<float> seed, Ids candidates,
                                                         std::string modelVersion, std::string preprocessingVersion,
                                                         uint32_t limit, double threshold)
{
    // Same hand-over as in seedFaceSearch, but the seed is the vector itself instead of
    // observation ids, and there is no list of prior matches to carry.
    return offloadedOperation<FaceEmbeddingSearchResult>(
        [seed = std::move(seed), candidates = std::move(candidates), modelVersion = std::move(modelVersion),
         preprocessingVersion = std::move(preprocessingVersion), limit, threshold]() mutable {
            // These moves also empty the captured values, so this callable too must run once and
            // no more.
            return faceEmbeddingSearchVectorChecked(std::move(seed), std::move(candidates), std::move(modelVersion),
                                                    std::move(preprocessingVersion), limit, threshold);
        });
}

}  // namespace

// The count belongs to one face algorithm version; the version string is moved into the callable
// and lent to the counting function from there.
OperationPtr<uint64_t> face_observation_count(std::string face_algorithm_version)
{
    return offloadedOperation<uint64_t>([version = std::move(face_algorithm_version)] {
        return faceObservationCount(version);
    });
}

// Observations are read for the given images under one algorithm version. An empty id list is not
// short-cut here; it goes to the catalogue function like any other.
OperationPtr<std::vector<FaceObservationRecord>> face_observations_for_image_ids(Ids ids,
                                                                                std::string face_algorithm_version)
{
    return offloadedOperation<std::vector<FaceObservationRecord>>(
        [ids = std::move(ids), version = std::move(face_algorithm_version)] {
            return faceObservationsForImageIds(ids, version);
        });
}

// limit is handed on unchanged, zero included, so what zero means is settled by faceClusterRuns.
OperationPtr<std::vector<FaceClusterRunSummary>> face_cluster_runs(uint32_t limit)
{
    return offloadedOperation<std::vector<FaceClusterRunSummary>>([limit] { return faceClusterRuns(limit); });
}

// No limit applies: the result covers the members of one run, so its size follows the size of that
// run.
OperationPtr<std::vector<FaceClusterMemberRecord>> face_cluster_members(std::string run_id)
{
    return offloadedOperation<std::vector<FaceClusterMemberRecord>>(
        [runId = std::move(run_id)] { return faceClusterMembers(runId); });
}

// Three versions define what counts as missing: the face algorithm that made the observations, and
// the model and preprocessing of the embedding. All three are strings, so swapped arguments would
// compile and select a different work set.
OperationPtr<FaceObservationWorkSet> face_embedding_missing_observation_page(std::string algorithm_version,
                                                                            std::string model_version,
                                                                            std::string preprocessing_version,
                                                                            uint32_t limit)
{
    return offloadedOperation<FaceObservationWorkSet>(
        [algorithm = std::move(algorithm_version), model = std::move(model_version),
         preprocessing = std::move(preprocessing_version), limit]() mutable {
            return faceEmbeddingMissingObservationPage(std::move(algorithm), std::move(model), std::move(preprocessing),
                                                       limit);
        });
}

// A first search: the empty braces stand for no prior matches, and the rest goes through the same
// helper as the refining form.
OperationPtr<FaceEmbeddingSearchResult> face_embedding_search_checked(Ids seed_face_observation_ids,
                                                                      Ids candidate_image_ids,
                                                                      std::string model_version,
                                                                      std::string preprocessing_version,
                                                                      uint32_t limit, double threshold)
{
    return seedFaceSearch(std::move(seed_face_observation_ids), std::move(candidate_image_ids),
                          std::move(model_version), std::move(preprocessing_version), limit, {}, threshold);
}

// Continues from matches the caller already holds. Note the argument order: prior_matches comes
// before threshold here and in the helper, whereas face_embedding_search_checked ends with limit
// and threshold.
OperationPtr<FaceEmbeddingSearchResult> face_embedding_search_refine_checked(
    Ids seed_face_observation_ids, Ids candidate_image_ids, std::string model_version,
    std::string preprocessing_version, uint32_t limit, std::vector<FaceSearchMatchRecord> prior_matches,
    double threshold)
{
    return seedFaceSearch(std::move(seed_face_observation_ids), std::move(candidate_image_ids),
                          std::move(model_version), std::move(preprocessing_version), limit, std::move(prior_matches),
                          threshold);
}

// For a caller that has a face vector but no stored observation to name as the seed. model_version
// and preprocessing_version still have to describe how that vector was made, since vectors from
// different models are not comparable.
OperationPtr<FaceEmbeddingSearchResult> face_embedding_search_vector_checked(std::vector<float> seed_vector,
                                                                             Ids candidate_image_ids,
                                                                             std::string model_version,
                                                                             std::string preprocessing_version,
                                                                             uint32_t limit, double threshold)
{
    return seedVectorSearch(std::move(seed_vector), std::move(candidate_image_ids), std::move(model_version),
                            std::move(preprocessing_version), limit, threshold);
}

// Makes the same call as face_embedding_search_vector_checked, so equal arguments ask for the same
// search. Unlike the refining form for seed faces, it accepts no prior matches.
OperationPtr<FaceEmbeddingSearchResult> face_embedding_search_vector_refine_checked(std::vector<float> seed_vector,
                                                                                    Ids candidate_image_ids,
                                                                                    std::string model_version,
                                                                                    std::string preprocessing_version,
                                                                                    uint32_t limit, double threshold)
{
    return seedVectorSearch(std::move(seed_vector), std::move(candidate_image_ids), std::move(model_version),
                            std::move(preprocessing_version), limit, threshold);
}

// Selects by file name, not by id or page: records sharing the basename are returned together,
// without a limit. Photos in different folders can carry the same name, hence a list.
OperationPtr<std::vector<ImageRecord>> images_page_by_id(std::string file_name)
{
    return offloadedOperation<std::vector<ImageRecord>>(
        [name = std::move(file_name)] { return imageRecordsWithSameBasename(name); });
}

// Predicates and connectors are passed on in the order given, and their pairing is left to
// semanticSearchPrepare. The lambda is not mutable, so the captured lists are lent and not given
// away.
OperationPtr<SemanticPrepareResult> semantic_search_prepare(std::vector<QueryPredicate> predicates,
                                                            std::vector<Connector> connectors)
{
    return offloadedOperation<SemanticPrepareResult>(
        [conditions = std::move(predicates), joins = std::move(connectors)] {
            return semanticSearchPrepare(conditions, joins);
        });
}

OperationPtr<SemanticSearchStart> semantic_search_start(SemanticSearchRequest request)
{
    // Starting only registers the job and hands it to the embedding runtime.
    return boundary::inlineOperation<SemanticSearchStart>(
        [job = std::move(request)] { return semanticSearchStart(job); });
}

// Job ids cross this boundary as signed numbers but are unsigned inside. Without the test, -1
// would turn into 18446744073709551615; with it, -1 is polled as 0, while 7 stays 7.
OperationPtr<SemanticSearchStatus> semantic_search_poll(int64_t job_id)
{
    return boundary::inlineOperation<SemanticSearchStatus>([job_id] {
        // A negative id was never handed out: it reads as an unknown job.
        return semanticSearchPoll(job_id < 0 ? 0 : static_cast<uint64_t>(job_id));
    });
}

// Cancelling has no result to report, so std::monostate merely marks completion. A caller that
// needs to know how the job stands has to poll for it.
OperationPtr<std::monostate> semantic_search_cancel(int64_t job_id)
{
    // Zero is left out as well as negative ids, which is stricter than the poll: cancelling 0 or
    // -3 does nothing, cancelling 7 reaches semanticSearchCancel with 7.
    return boundary::inlineOperation<std::monostate>([job_id] {
        if (job_id > 0)
            semanticSearchCancel(static_cast<uint64_t>(job_id));
        // Reached for skipped ids too, so the operation completes in the same way whether or not a
        // cancel was issued.
        return std::monostate{};
    });
}

// Scores one predicate against a given list of images. It runs on its own thread, unlike the
// start, poll and cancel calls, because the scoring itself happens within the operation.
OperationPtr<SemanticMatchScoresResult> semantic_match_scores(QueryPredicate predicate, Ids image_ids)
{
    return offloadedOperation<SemanticMatchScoresResult>(
        [condition = std::move(predicate), ids = std::move(image_ids)] { return semanticMatchScores(condition, ids); });
}

}  // namespace ovelmere::core::api::bodies
