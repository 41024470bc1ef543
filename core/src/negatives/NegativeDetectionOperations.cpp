/*
 * Gives the film-negative queries and the result writeback their access to the open catalogue. The
 * counts take the catalogue lock directly and answer 0 when nothing is open. The pages, the
 * writeback and the roll-frame read go through guardCatalogueOperation, which is handed three
 * answers: one for a closed catalogue, one for the work itself and one for a fault. Those callers
 * thus get a result record that carries the failure text.
 */
#include "negatives/NegativeDetectionOperations.h"

#include <string_view>
#include <utility>

#include "catalogue/CatalogueLock.h"
#include "catalogue/OperationGuard.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {
namespace {

// Operation names. They prefix the diagnostics for a closed catalogue, and in the guarded
// operations they also form the fault counter key, so renaming one changes both.
constexpr std::string_view kCount = "negative_detection_candidate_count";
constexpr std::string_view kCountForIds = "negative_detection_candidate_count_for_ids";
constexpr std::string_view kPage = "negative_detection_candidate_page";
constexpr std::string_view kPageForIds = "negative_detection_candidate_page_for_ids";
constexpr std::string_view kWriteback = "update_negative_detection_results";
constexpr std::string_view kRollFrames = "negative_roll_frames_for_images";

// Phrases handed to internalErrorReport to say what was being attempted when a fault occurred.
constexpr std::string_view kPageVerb = "read the list of photos to check for film negatives";
constexpr std::string_view kWritebackVerb = "save these film-negative results to the catalogue";
constexpr std::string_view kRollFramesVerb = "read the neighboring frames for the film-negative roll check";

// The inline-lock form: no fault guard, so a fault leaves the operation.
template <class Work>
uint64_t countUnderLock(std::string_view operation, Work&& work)
{
    // The guard stays alive until the work has returned, so the connection is used only while the
    // lock is held. The work must return a plain count and keep no reference to the connection.
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen()) {
        writeDiagnostic(std::string(operation) + ": catalogue not initialized");
        return 0;
    }
    return work(guard.connection());
}

// Shared body of both page operations; the operation name alone decides the log text and the fault
// counter. A missing id list reads the whole queue, while an empty one gives an empty page with
// queryOk true, provided the catalogue is open.
NegativeDetectionCandidatePage guardedPage(std::string_view operation, uint32_t limit,
                                           const std::string& detectorVersion, const std::string& runId,
                                           const std::optional<std::vector<int64_t>>& ids)
{
    return guardCatalogueOperation(
        faultCounterKey(operation),
        [&] {
            // The same text goes to the log and into the result, so the two can be matched.
            const std::string text = std::string(operation) + ": catalogue not initialized";
            writeDiagnostic(text);
            return NegativeDetectionCandidatePage{.queryOk = false, .queryError = text};
        },
        [&](Catalogue& catalogue) {
            return negativeDetectionCandidates(catalogue.connection, limit, detectorVersion, runId, ids);
        },
        [](const std::string& fault) {
            return NegativeDetectionCandidatePage{.queryOk = false, .queryError = internalErrorReport(kPageVerb, fault)};
        });
}

// A chunk refused before its worker ran: all counts 0, stage "catalogue".
NegativeDetectionWritebackResult failedChunk(std::string reason)
{
    return {.failureStage = "catalogue", .failedReason = std::move(reason)};
}

}  // namespace

// Passes no id list, so the count covers the whole queue.
uint64_t negativeDetectionCandidateCountOperation(const std::string& detectorVersion, const std::string& runId)
{
    return countUnderLock(kCount, [&](Connection& connection) {
        return negativeDetectionCandidateCount(connection, detectorVersion, runId);
    });
}

// The list is always passed on as present, even when empty, so no ids means a count of 0 and not
// the whole catalogue.
uint64_t negativeDetectionCandidateCountForIdsOperation(const std::vector<int64_t>& ids,
                                                        const std::string& detectorVersion, const std::string& runId)
{
    return countUnderLock(kCountForIds, [&](Connection& connection) {
        return negativeDetectionCandidateCount(connection, detectorVersion, runId, ids);
    });
}

NegativeDetectionCandidatePage negativeDetectionCandidatePageOperation(uint32_t limit,
                                                                       const std::string& detectorVersion,
                                                                       const std::string& runId)
{
    return guardedPage(kPage, limit, detectorVersion, runId, std::nullopt);
}

// Here too an empty list stays a present list and selects nothing; it does not turn into the
// unrestricted page.
NegativeDetectionCandidatePage negativeDetectionCandidatePageForIdsOperation(const std::vector<int64_t>& ids,
                                                                             uint32_t limit,
                                                                             const std::string& detectorVersion,
                                                                             const std::string& runId)
{
    return guardedPage(kPageForIds, limit, detectorVersion, runId, ids);
}

NegativeDetectionWritebackResult updateNegativeDetectionResultsOperation(
    const std::vector<NegativeDetectionResult>& results, const AnalysisWritebackProbe& probe)
{
    // Nothing to store is answered before the guard, so an empty batch succeeds with a default
    // result even when no catalogue is open.
    if (results.empty())
        return {};
    return guardCatalogueOperation(
        faultCounterKey(kWriteback),
        [] {
            std::string text = std::string(kWriteback) + ": catalogue unavailable: catalogue not initialized";
            writeDiagnostic(text);
            // Answered as a failed chunk's result is, so that its warning reaches the run's log.
            NegativeDetectionWritebackResult refused = failedChunk(text);
            refused.warnings.push_back("negative_writeback_failed: stage=catalogue: " + text);
            return refused;
        },
        [&](Catalogue& catalogue) { return updateNegativeDetectionResults(catalogue.connection, results, probe); },
        [](const std::string& fault) {
            return failedChunk(std::string(kWriteback) + ": " + internalErrorReport(kWritebackVerb, fault));
        });
}

// Takes the seed ids by value so they can be moved into the read. The version and the minimum
// confidence are passed through unchecked.
NegativeRollFramePage negativeRollFramesForImages(std::vector<int64_t> seedIds, const std::string& detectorVersion,
                                                  double minimumConfidence)
{
    // Without seeds there are no neighbors to read, so the answer is a successful empty page,
    // whatever the state of the catalogue.
    if (seedIds.empty())
        return {.queryOk = true};
    return guardCatalogueOperation(
        faultCounterKey(kRollFrames),
        [] {
            const std::string text = std::string(kRollFrames) + ": catalog not initialized";
            writeDiagnostic(text);
            return NegativeRollFramePage{.queryOk = false, .queryError = text};
        },
        [&](Catalogue& catalogue) {
            return negativeRollFrames(catalogue.connection, std::move(seedIds), detectorVersion, minimumConfidence);
        },
        [](const std::string& fault) {
            return NegativeRollFramePage{.queryOk = false, .queryError = internalErrorReport(kRollFramesVerb, fault)};
        });
}

}  // namespace ovelmere::core
