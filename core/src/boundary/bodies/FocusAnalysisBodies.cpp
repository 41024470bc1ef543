// Bodies of the focus-analysis operations: the counts and pages of photos still owed a
// focus result, and the write-back of a chunk of results. Their catalogue functions take
// the catalogue lock themselves; each runs as a job on the catalogue worker.
#include "boundary/CoreOperationBodies.h"
#include "boundary/WorkerOperation.h"
#include "focus_analysis/FocusAnalysisOperations.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::OperationPtr;
using boundary::workerOperation;
using Ids = std::vector<int64_t>;

}  // namespace

// Counts over the whole catalogue for one algorithm version and attempt id. Both are strings and
// sit side by side, so a swap would compile unnoticed.
OperationPtr<uint64_t> focus_analysis_candidate_count(std::string focus_algorithm_version,
                                                      std::string analysis_attempt_id)
{
    return workerOperation<uint64_t>([=] {
        return focusAnalysisCandidateCountOperation(focus_algorithm_version, analysis_attempt_id);
    });
}

// Restricts the count to the given ids. Those are moved into the job because the list may be long,
// while the two short strings are simply copied. An empty list is passed on, not answered here.
OperationPtr<uint64_t> focus_analysis_candidate_count_for_ids(Ids ids, std::string focus_algorithm_version,
                                                              std::string analysis_attempt_id)
{
    return workerOperation<uint64_t>([ids = std::move(ids), focus_algorithm_version, analysis_attempt_id] {
        return focusAnalysisCandidateCountForIdsOperation(ids, focus_algorithm_version, analysis_attempt_id);
    });
}

// limit bounds the page. There is no offset or cursor parameter, so a repeated call with the same
// arguments is the same request; progress has to come from changes in the catalogue, such as
// results written back.
OperationPtr<FocusAnalysisCandidatePage> focus_analysis_candidate_page(uint32_t limit,
                                                                       std::string focus_algorithm_version,
                                                                       std::string analysis_attempt_id)
{
    return workerOperation<FocusAnalysisCandidatePage>(
        [=] { return focusAnalysisCandidatePageOperation(limit, focus_algorithm_version, analysis_attempt_id); });
}

// The id-limited form of the page: ids narrows which photos are considered, and limit separately
// bounds how many are returned.
OperationPtr<FocusAnalysisCandidatePage> focus_analysis_candidate_page_for_ids(Ids ids, uint32_t limit,
                                                                               std::string focus_algorithm_version,
                                                                               std::string analysis_attempt_id)
{
    return workerOperation<FocusAnalysisCandidatePage>(
        [ids = std::move(ids), limit, focus_algorithm_version, analysis_attempt_id] {
            return focusAnalysisCandidatePageForIdsOperation(ids, limit, focus_algorithm_version, analysis_attempt_id);
        });
}

// Makes the same catalogue call as focus_analysis_candidate_page but keeps just the candidates
// member. Whatever else the page reports is dropped, so use the page form when that is needed.
OperationPtr<std::vector<FocusAnalysisCandidate>> focus_analysis_candidates(uint32_t limit,
                                                                             std::string focus_algorithm_version,
                                                                             std::string analysis_attempt_id)
{
    return workerOperation<std::vector<FocusAnalysisCandidate>>([=] {
        return focusAnalysisCandidatePageOperation(limit, focus_algorithm_version, analysis_attempt_id).candidates;
    });
}

// The same reduction for a fixed set of ids: the page is read through
// focusAnalysisCandidatePageForIdsOperation and only its candidate list is returned.
OperationPtr<std::vector<FocusAnalysisCandidate>> focus_analysis_candidates_for_ids(
    Ids ids, uint32_t limit, std::string focus_algorithm_version, std::string analysis_attempt_id)
{
    return workerOperation<std::vector<FocusAnalysisCandidate>>(
        [ids = std::move(ids), limit, focus_algorithm_version, analysis_attempt_id] {
            return focusAnalysisCandidatePageForIdsOperation(ids, limit, focus_algorithm_version, analysis_attempt_id)
                .candidates;
        });
}

// An empty chunk completes at once with a default-made result, so it costs no turn on the
// catalogue worker.
OperationPtr<FocusAnalysisWritebackResult> update_focus_analysis_results(std::vector<FocusAnalysisResult> results)
{
    // An empty chunk is answered without the lock, so without a worker job either.
    if (results.empty())
        return boundary::readyOperation(FocusAnalysisWritebackResult{});
    // A chunk that reaches this point holds at least one result. It is moved into the job and lent
    // to the write-back, which receives the whole chunk in one call.
    return workerOperation<FocusAnalysisWritebackResult>(
        [results = std::move(results)] { return updateFocusAnalysisResultsOperation(results); });
}

}  // namespace ovelmere::core::api::bodies
