#include "app/culling/FocusRunRecords.h"

#include <algorithm>

namespace ovelmere {

std::optional<FocusAnalysisScope> analysisScopeText(std::vector<int64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.empty())
        return std::nullopt;
    std::string text;
    for (int64_t id : ids) {
        if (!text.empty())
            text += ',';
        text += std::to_string(id);
    }
    return FocusAnalysisScope{.jobScopeKind = "selection", .scopeValue = std::move(text), .ids = std::move(ids)};
}

FocusAnalysisDraft visionDeferredDraft(int64_t id)
{
    FocusAnalysisDraft draft;
    draft.id = id;
    draft.status = "failed";
    draft.visionDeferred = true;
    return draft;
}

FocusAnalysisDraft timedOutDraft(int64_t id, std::string algorithmVersion)
{
    FocusAnalysisDraft draft;
    draft.id = id;
    draft.algorithmVersion = std::move(algorithmVersion);
    draft.status = "failed";
    draft.timedOut = true;
    return draft;
}

std::string FocusAnalysisWriteFailure::reasonCode() const
{
    static const char* const kWritebackStages[] = {"catalogue", "planning", "begin", "apply", "commit", "invariant"};
    for (const char* known : kWritebackStages)
        if (stage == known)
            return "focus_writeback_" + stage;
    if (stage == "job_finalize")
        return "analysis_job_finalize_failed";
    if (stage == "work_set")
        return "focus_work_set_unavailable";
    if (stage == "vision_unavailable")
        return "focus_vision_unavailable";
    return "focus_writeback_failed";
}

}  // namespace ovelmere
