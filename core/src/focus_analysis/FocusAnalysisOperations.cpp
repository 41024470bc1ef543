/*
 * Puts the focus candidate reads and the write-back behind the catalogue lock. The counts lock
 * directly and let a fault pass to the caller. The pages and the write-back go through the shared
 * guard, which gets three callbacks: one for no open catalogue, one for the work and one for a
 * fault. Each public function only chooses the operation name and id list, or the store call, for
 * these paths.
 */
#include "focus_analysis/FocusAnalysisOperations.h"

#include <optional>
#include <string_view>

#include "catalogue/CatalogueLock.h"
#include "catalogue/OperationGuard.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {
namespace {

// These names form the fault counter keys and also open the failure texts, so changing one changes
// both. The two page operations have separate names so that their faults are counted apart.
constexpr std::string_view kPageOperation = "focus_analysis_candidate_page";
constexpr std::string_view kPageForIdsOperation = "focus_analysis_candidate_page_for_ids";
constexpr std::string_view kWritebackOperation = "update_focus_analysis_results";

uint64_t countUnderLock(const std::string& algorithmVersion, const std::string& analysisRunId,
                        const std::optional<std::vector<int64_t>>& ids)
{
    // The guard lives until the function returns, so the count runs with the lock held.
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen()) {
        writeDiagnostic("Catalogue not initialized");
        return 0;
    }
    return focusAnalysisCandidateCount(guard.connection(), algorithmVersion, analysisRunId, ids);
}

// No catalogue, a fault and a failed query each answer queryOk false, so a caller can tell an
// empty page that means no work from one that means failure.
FocusAnalysisCandidatePage guardedPage(std::string_view operation, uint32_t limit, const std::string& algorithmVersion,
                                       const std::string& analysisRunId,
                                       const std::optional<std::vector<int64_t>>& ids,
                                       const std::function<void()>& beforeRead)
{
    return guardCatalogueOperation(
        faultCounterKey(operation),
        [&] {
            std::string text = std::string(operation) + ": catalogue not initialized";
            writeDiagnostic(text);
            return FocusAnalysisCandidatePage{.queryOk = false, .queryError = std::move(text)};
        },
        [&](Catalogue& catalogue) {
            // Calling an empty std::function would throw, and the default argument is an empty
            // one.
            if (beforeRead)
                beforeRead();
            return focusAnalysisCandidates(catalogue.connection, limit, algorithmVersion, analysisRunId, ids);
        },
        [](const std::string& message) {
            return FocusAnalysisCandidatePage{.queryOk = false,
                                              .queryError = internalErrorReport("read the list of photos to analyse", message)};
        });
}

}  // namespace

uint64_t focusAnalysisCandidateCountOperation(const std::string& algorithmVersion, const std::string& analysisRunId)
{
    // No list at all counts across the whole catalogue.
    return countUnderLock(algorithmVersion, analysisRunId, std::nullopt);
}

uint64_t focusAnalysisCandidateCountForIdsOperation(const std::vector<int64_t>& ids, const std::string& algorithmVersion,
                                                    const std::string& analysisRunId)
{
    // The vector becomes an optional that holds a value even when the vector is empty, so an empty
    // list counts no photos rather than the whole catalogue.
    return countUnderLock(algorithmVersion, analysisRunId, ids);
}

FocusAnalysisCandidatePage focusAnalysisCandidatePageOperation(uint32_t limit, const std::string& algorithmVersion,
                                                               const std::string& analysisRunId,
                                                               const std::function<void()>& beforeRead)
{
    return guardedPage(kPageOperation, limit, algorithmVersion, analysisRunId, std::nullopt, beforeRead);
}

FocusAnalysisCandidatePage focusAnalysisCandidatePageForIdsOperation(const std::vector<int64_t>& ids, uint32_t limit,
                                                                     const std::string& algorithmVersion,
                                                                     const std::string& analysisRunId,
                                                                     const std::function<void()>& beforeRead)
{
    return guardedPage(kPageForIdsOperation, limit, algorithmVersion, analysisRunId, ids, beforeRead);
}

FocusAnalysisWritebackResult updateFocusAnalysisResultsOperation(const std::vector<FocusAnalysisResult>& results,
                                                                 const AnalysisWritebackProbe& probe)
{
    if (results.empty())
        return {};
    return guardCatalogueOperation(
        faultCounterKey(kWritebackOperation),
        [] {
            const std::string text = std::string(kWritebackOperation) + ": catalogue unavailable: catalogue not initialized";
            writeDiagnostic(text);
            // The write-back itself sets the stages "planning", "begin", "apply" and "commit";
            // "catalogue" marks a failure reported from this outer layer, here and for a fault
            // below.
            return FocusAnalysisWritebackResult{.failureStage = "catalogue", .failedReason = text};
        },
        [&](Catalogue& catalogue) { return updateFocusAnalysisResults(catalogue.connection, results, probe); },
        [](const std::string& message) {
            return FocusAnalysisWritebackResult{
                .failureStage = "catalogue",
                .failedReason = std::string(kWritebackOperation) + ": " +
                                internalErrorReport("save these analysis results to the catalogue", message)};
        });
}

}  // namespace ovelmere::core
