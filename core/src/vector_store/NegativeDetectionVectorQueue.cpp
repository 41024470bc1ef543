/*
 * Answers the count and the page request through one shared task, which collects the ids that hold
 * a vector of the requested contract and then matches them against the catalogue. The two requests
 * differ in the start id, the limit and the `collect` flag, and only a page goes on to load
 * candidate rows. The vector table is scanned before the catalogue lock is taken, so the scan does
 * not keep other users of the catalogue waiting. Errors travel as text in the outcome and are
 * logged in one place before they become the caller's answer.
 */
#include "vector_store/NegativeDetectionVectorQueue.h"

#include <limits>
#include <unordered_set>

#include "catalogue/CatalogueLock.h"
#include "focus_analysis/FocusAnalysisCandidates.h"
#include "support/Diagnostics.h"
#include "vector_records/ImageEmbeddingRecords.h"
#include "vector_store/ImageEmbeddings.h"
#include "vector_store/VectorTask.h"

namespace ovelmere::core {

namespace {

// An error and an empty scope both leave `tally` absent, so `error` has to be tested first.
struct QueueOutcome {
    std::optional<NegativeVectorScanTally> tally{};  // absent with an empty scope
    NegativeVectorCandidates candidates{};
    std::optional<std::string> error{};
};

QueueOutcome queueTask(const NegativeVectorQueueRequest& request, int64_t afterId, bool collect, uint32_t limit)
{
    // An empty scope is answered without reading the search index or the catalogue, open or not.
    std::optional<std::string> scope;
    // An absent id list skips this block and passes an absent scope on to the scan. A list that
    // yields no predicate ends the task here with neither tally nor error.
    if (request.scopedIds) {
        scope = focusAnalysisScopePredicate(*request.scopedIds);
        if (!scope)
            return {};
    }
    std::unordered_set<int64_t> holders;
    Expected<OpenedTable> table = openImageTableForRead("negative_detection_vector_queue");
    if (!table.ok())
        return {.error = "the search index could not be read: " + table.error()};
    // A missing table is no error: `holders` stays empty and the catalogue scan runs as if no
    // photo had a vector.
    if (table->present()) {
        Expected<std::unordered_set<int64_t>> ids = scanImageVectorIds(
            *table->connection,
            imageEmbeddingIdentityFilter(request.modelName, request.modelVersion, request.preprocessingVersion));
        if (!ids.ok())
            return {.error = "the search index could not be read: " + ids.error()};
        holders.swap(*ids);
    }
    // The guard lives until the return, so the tally and the candidate rows are read under the
    // same lock and the ids cannot go out of date in between.
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return {.error = "the catalog is not initialized"};
    Expected<NegativeVectorScanTally> tally = negativeDetectionVectorScan(
        guard.connection(), holders, request.detectorVersion, request.analysisRunId, scope, afterId, collect, limit);
    if (!tally.ok())
        return {.error = "the catalog could not be read: " + tally.error()};
    QueueOutcome outcome{.tally = std::move(*tally)};
    if (collect) {
        Expected<NegativeVectorCandidates> candidates =
            negativeDetectionVectorCandidates(guard.connection(), outcome.tally->candidateIds);
        if (!candidates.ok())
            return {.error = "the catalog could not be read: " + candidates.error()};
        outcome.candidates = std::move(*candidates);
    }
    return outcome;
}

QueueOutcome runQueue(std::string_view operation, const NegativeVectorQueueRequest& request, int64_t afterId,
                      bool collect, uint32_t limit)
{
    // The task captures by value and so works on its own copy of the request.
    QueueOutcome outcome = runVectorTask(
        operation, "read the list of photos to check for film negatives",
        [=] { return queueTask(request, afterId, collect, limit); },
        [](VectorTaskFailure failure, const std::string& text) {
            if (failure == VectorTaskFailure::taskFailed)
                return QueueOutcome{.error = "the film-negative queue task failed: " + text};
            return QueueOutcome{.error = text};
        });
    if (outcome.error)
        writeDiagnostic(std::string(operation) + ": " + *outcome.error);
    return outcome;
}

}  // namespace

NegativeDetectionVectorWorkCount negativeDetectionVectorCandidateCount(NegativeVectorQueueRequest request)
{
    // Starting from the smallest 64-bit value keeps the cursor from cutting off the low end of the
    // ids. Nothing is collected, so the limit is 0.
    const QueueOutcome outcome = runQueue("negative_detection_vector_candidate_count", request,
                                          std::numeric_limits<int64_t>::min(), false, 0);
    if (outcome.error)
        return {.queryError = outcome.error};
    // An empty scope counts as a successful read with no work to report.
    if (!outcome.tally)
        return {.queryOk = true};
    return {.queryOk = true,
            .withVector = outcome.tally->withVector,
            .withoutVector = outcome.tally->withoutVector,
            .withoutVectorUnchecked = outcome.tally->withoutVectorUnchecked,
            .withoutVectorStale = outcome.tally->withoutVectorStale};
}

NegativeDetectionVectorCandidatePage negativeDetectionVectorCandidatePage(uint32_t limit, int64_t afterImageId,
                                                                          NegativeVectorQueueRequest request)
{
    QueueOutcome outcome = runQueue("negative_detection_vector_candidate_page", request, afterImageId, true, limit);
    // A failed page leaves the caller's cursor where it was.
    if (outcome.error)
        return {.queryError = outcome.error, .nextAfterImageId = afterImageId};
    if (!outcome.tally)
        return {.queryOk = true, .nextAfterImageId = afterImageId};
    // The next cursor comes from the tally and not from the last candidate returned, so rows
    // dropped while loading do not affect it.
    return {.candidates = std::move(outcome.candidates.candidates),
            .droppedRows = outcome.candidates.droppedRows,
            .queryOk = true,
            .nextAfterImageId = outcome.tally->lastImageId};
}

}  // namespace ovelmere::core
