// Bodies of the focus-analysis operations: the counts and pages of photos still owed a
// focus result, and the write-back of a chunk of results. Their catalogue functions take
// the catalogue lock themselves; each runs as a job on the catalogue worker.
#include "boundary/CoreOperationBodies.h"
#include "boundary/WorkerOperation.h"
#include "boundary/bodies/RecordCopy.h"
#include "focus_analysis/FocusAnalysisOperations.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::OperationPtr;
using boundary::workerOperation;
using Ids = std::vector<int64_t>;

template <class To, class From>
void copyField(To& to, From&& from)
{
    to = std::forward<From>(from);
}

void copyField(std::vector<core::FaceObservationResult>& faces, std::vector<FaceObservationResult>&& values)
{
    faces = convertAll<core::FaceObservationResult>(std::move(values), [](FaceObservationResult&& from) {
        core::FaceObservationResult to;
        OVELMERE_API_FIELDS_FaceObservationResult(OVELMERE_MOVE_FIELD)
        return to;
    });
}

void copyField(std::vector<FocusAnalysisWritebackWarning>& warnings,
               std::vector<core::FocusAnalysisWritebackWarning>&& values)
{
    warnings = convertAll<FocusAnalysisWritebackWarning>(std::move(values), [](core::FocusAnalysisWritebackWarning&& from) {
        FocusAnalysisWritebackWarning to;
        OVELMERE_API_FIELDS_FocusAnalysisWritebackWarning(OVELMERE_MOVE_FIELD)
        return to;
    });
}

#define OVELMERE_COPY_FIELD(field) copyField(to.field, std::move(from.field));

std::vector<core::FocusAnalysisResult> catalogueResults(std::vector<FocusAnalysisResult>&& results)
{
    return convertAll<core::FocusAnalysisResult>(std::move(results), [](FocusAnalysisResult&& from) {
        core::FocusAnalysisResult to;
        OVELMERE_API_FIELDS_FocusAnalysisResult(OVELMERE_COPY_FIELD)
        return to;
    });
}

FocusAnalysisWritebackResult boundaryWriteback(core::FocusAnalysisWritebackResult&& from)
{
    FocusAnalysisWritebackResult to;
    OVELMERE_API_FIELDS_FocusAnalysisWritebackResult(OVELMERE_COPY_FIELD)
    return to;
}

std::vector<FocusAnalysisCandidate> boundaryCandidates(std::vector<core::FocusAnalysisCandidate>&& candidates)
{
    return convertAll<FocusAnalysisCandidate>(std::move(candidates), [](core::FocusAnalysisCandidate&& from) {
        FocusAnalysisCandidate to;
        OVELMERE_API_FIELDS_FocusAnalysisCandidate(OVELMERE_MOVE_FIELD)
        return to;
    });
}

void copyField(std::vector<FocusAnalysisCandidate>& to, std::vector<core::FocusAnalysisCandidate>&& from)
{
    to = boundaryCandidates(std::move(from));
}

FocusAnalysisCandidatePage boundaryPage(core::FocusAnalysisCandidatePage&& from)
{
    FocusAnalysisCandidatePage to;
    OVELMERE_API_FIELDS_FocusAnalysisCandidatePage(OVELMERE_COPY_FIELD)
    return to;
}

}  // namespace

OperationPtr<uint64_t> focus_analysis_candidate_count(std::string focus_algorithm_version,
                                                      std::string analysis_attempt_id)
{
    return workerOperation<uint64_t>([=] {
        return focusAnalysisCandidateCountOperation(focus_algorithm_version, analysis_attempt_id);
    });
}

OperationPtr<uint64_t> focus_analysis_candidate_count_for_ids(Ids ids, std::string focus_algorithm_version,
                                                              std::string analysis_attempt_id)
{
    return workerOperation<uint64_t>([ids = std::move(ids), focus_algorithm_version, analysis_attempt_id] {
        return focusAnalysisCandidateCountForIdsOperation(ids, focus_algorithm_version, analysis_attempt_id);
    });
}

OperationPtr<FocusAnalysisCandidatePage> focus_analysis_candidate_page(uint32_t limit,
                                                                       std::string focus_algorithm_version,
                                                                       std::string analysis_attempt_id)
{
    return workerOperation<FocusAnalysisCandidatePage>([=] {
        return boundaryPage(
            focusAnalysisCandidatePageOperation(limit, focus_algorithm_version, analysis_attempt_id));
    });
}

OperationPtr<FocusAnalysisCandidatePage> focus_analysis_candidate_page_for_ids(Ids ids, uint32_t limit,
                                                                               std::string focus_algorithm_version,
                                                                               std::string analysis_attempt_id)
{
    return workerOperation<FocusAnalysisCandidatePage>(
        [ids = std::move(ids), limit, focus_algorithm_version, analysis_attempt_id] {
            return boundaryPage(focusAnalysisCandidatePageForIdsOperation(ids, limit, focus_algorithm_version,
                                                                                  analysis_attempt_id));
        });
}

OperationPtr<std::vector<FocusAnalysisCandidate>> focus_analysis_candidates(uint32_t limit,
                                                                             std::string focus_algorithm_version,
                                                                             std::string analysis_attempt_id)
{
    return workerOperation<std::vector<FocusAnalysisCandidate>>([=] {
        return boundaryCandidates(
            focusAnalysisCandidatePageOperation(limit, focus_algorithm_version, analysis_attempt_id)
                .candidates);
    });
}

OperationPtr<std::vector<FocusAnalysisCandidate>> focus_analysis_candidates_for_ids(
    Ids ids, uint32_t limit, std::string focus_algorithm_version, std::string analysis_attempt_id)
{
    return workerOperation<std::vector<FocusAnalysisCandidate>>(
        [ids = std::move(ids), limit, focus_algorithm_version, analysis_attempt_id] {
            return boundaryCandidates(focusAnalysisCandidatePageForIdsOperation(
                                          ids, limit, focus_algorithm_version, analysis_attempt_id)
                                          .candidates);
        });
}

OperationPtr<FocusAnalysisWritebackResult> update_focus_analysis_results(std::vector<FocusAnalysisResult> results)
{
    // An empty chunk is answered without the lock, so without a worker job either.
    if (results.empty())
        return boundary::readyOperation(FocusAnalysisWritebackResult{});
    return workerOperation<FocusAnalysisWritebackResult>(
        [results = catalogueResults(std::move(results))] {
            return boundaryWriteback(updateFocusAnalysisResultsOperation(results));
        });
}

}  // namespace ovelmere::core::api::bodies
