// Bodies of the film-negative pass: candidate counts and pages, their vector-store
// variants, the write-back of a roll of verdicts and the roll's confirmed frames. Each
// catalogue function locks (or waits for the vector store) itself, so each runs on a
// thread of its own.
#include "boundary/CoreOperationBodies.h"
#include "boundary/OffloadedOperation.h"
#include "negatives/NegativeDetectionOperations.h"
#include "vector_store/NegativeDetectionVectorQueue.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;
using Ids = std::vector<int64_t>;

// Shared by the vector count and the vector page, so that both fill the request in the same way.
// The rvalue references make callers write std::move, and their variables must not be read
// afterwards. The first five arguments are all strings, so the compiler does not catch a wrong
// order: detector version, run id, model name, model version, preprocessing version. A scopedIds
// of nullopt stays distinct from an empty list.
core::NegativeVectorQueueRequest queueRequest(std::string&& detectorVersion, std::string&& analysisRunId,
                                              std::string&& modelName, std::string&& modelVersion,
                                              std::string&& preprocessingVersion, std::optional<Ids>&& scopedIds)
{
    return {.detectorVersion = std::move(detectorVersion),
            .analysisRunId = std::move(analysisRunId),
            .modelName = std::move(modelName),
            .modelVersion = std::move(modelVersion),
            .preprocessingVersion = std::move(preprocessingVersion),
            .scopedIds = std::move(scopedIds)};
}

}  // namespace

OperationPtr<uint64_t> negative_detection_candidate_count(std::string detector_version, std::string run_id)
{
    return offloadedOperation<uint64_t>(
        [=] { return negativeDetectionCandidateCountOperation(detector_version, run_id); });
}

// The id list is moved in while the two texts are copied, as the list may be far larger. An empty
// list is passed on as empty and is not widened here to the whole catalogue.
OperationPtr<uint64_t> negative_detection_candidate_count_for_ids(Ids ids, std::string detector_version,
                                                                  std::string run_id)
{
    return offloadedOperation<uint64_t>([ids = std::move(ids), detector_version, run_id] {
        return negativeDetectionCandidateCountForIdsOperation(ids, detector_version, run_id);
    });
}

// There is no cursor parameter, unlike negative_detection_vector_candidate_page, so two calls with
// the same arguments put the same query and differ only by what has changed in between.
OperationPtr<NegativeDetectionCandidatePage> negative_detection_candidate_page(uint32_t limit,
                                                                               std::string detector_version,
                                                                               std::string run_id)
{
    return offloadedOperation<NegativeDetectionCandidatePage>(
        [=] { return negativeDetectionCandidatePageOperation(limit, detector_version, run_id); });
}

// The limit stands after the ids here but first in the unscoped form, so the argument lists of the
// two cannot be exchanged by adding or dropping the ids at the end.
OperationPtr<NegativeDetectionCandidatePage> negative_detection_candidate_page_for_ids(Ids ids, uint32_t limit,
                                                                                       std::string detector_version,
                                                                                       std::string run_id)
{
    return offloadedOperation<NegativeDetectionCandidatePage>([ids = std::move(ids), limit, detector_version, run_id] {
        return negativeDetectionCandidatePageForIdsOperation(ids, limit, detector_version, run_id);
    });
}

// The request is built before the operation starts, which empties the parameters, so the lambda
// captures the request and nothing else. It is mutable because the request is moved on to the
// count function, which makes the callable good for one run.
OperationPtr<NegativeDetectionVectorWorkCount> negative_detection_vector_candidate_count(
    std::string detector_version, std::string analysis_run_id, std::string model_name, std::string model_version,
    std::string preprocessing_version, std::optional<Ids> scoped_ids)
{
    core::NegativeVectorQueueRequest request =
        queueRequest(std::move(detector_version), std::move(analysis_run_id), std::move(model_name),
                     std::move(model_version), std::move(preprocessing_version), std::move(scoped_ids));
    return offloadedOperation<NegativeDetectionVectorWorkCount>(
        [request = std::move(request)]() mutable { return negativeDetectionVectorCandidateCount(std::move(request)); });
}

// Returns one page and the cursor for the next call. A caller should test queryOk before going on:
// after a failure the cursor equals the one it sent, so a loop that ignored the flag would ask for
// the same page again.
OperationPtr<NegativeDetectionVectorCandidatePage> negative_detection_vector_candidate_page(
    uint32_t limit, int64_t after_image_id, std::string detector_version, std::string analysis_run_id,
    std::string model_name, std::string model_version, std::string preprocessing_version,
    std::optional<Ids> scoped_ids)
{
    core::NegativeVectorQueueRequest request =
        queueRequest(std::move(detector_version), std::move(analysis_run_id), std::move(model_name),
                     std::move(model_version), std::move(preprocessing_version), std::move(scoped_ids));
    return offloadedOperation<NegativeDetectionVectorCandidatePage>(
        [limit, after_image_id, request = std::move(request)]() mutable {
            // after_image_id is used twice, as the starting point of the query and as the value to
            // restore on failure. If the call came with 500 and the query fails, nextAfterImageId
            // is set back to 500 and a retry starts at the same place. If it succeeds, the cursor
            // set by the query is kept. The other fields of a failed page are returned as they
            // are.
            NegativeDetectionVectorCandidatePage page =
                negativeDetectionVectorCandidatePage(limit, after_image_id, std::move(request));
            // A failed page leaves the caller where it was.
            if (!page.queryOk)
                page.nextAfterImageId = after_image_id;
            return page;
        });
}

// The whole batch of verdicts goes to the write-back in one call, lent as const from the closure,
// and one result describes the batch.
OperationPtr<NegativeDetectionWritebackResult> update_negative_detection_results(
    std::vector<NegativeDetectionResult> results)
{
    return offloadedOperation<NegativeDetectionWritebackResult>(
        [verdicts = std::move(results)] { return updateNegativeDetectionResultsOperation(verdicts); });
}

// The seed ids are moved on to the lookup, hence the mutable lambda, while detector_version is
// passed from the closure without a move. minimum_confidence is handed on unchanged, so how the
// threshold is applied is decided in negativeRollFramesForImages.
OperationPtr<NegativeRollFramePage> negative_roll_frames_for_images(Ids seed_ids, std::string detector_version,
                                                                    double minimum_confidence)
{
    return offloadedOperation<NegativeRollFramePage>(
        [seed_ids = std::move(seed_ids), detector_version, minimum_confidence]() mutable {
            return negativeRollFramesForImages(std::move(seed_ids), detector_version, minimum_confidence);
        });
}

}  // namespace ovelmere::core::api::bodies
