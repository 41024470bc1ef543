/*
 * Works out from the catalogue's saved jobs what an import attempt still has to do. currentPicks
 * fetches the job row through savedCarryOnJob, decodes its saved control and compares row, choice,
 * control and live services with the attempt. Only when they agree are the saved picks filtered
 * and returned. A mismatch gives an empty answer, not an exception.
 */
#include "app/scan/SavedJobPicks.h"

#include <map>
#include <stdexcept>

namespace ovelmere {

QCoro::Task<std::optional<coreapi::CarryOnJob>> savedCarryOnJob(QUuid jobID, FileImportCatalogue catalogue)
{
    auto reading = catalogue.openCarryOnJobs();
    const coreapi::CarryOnJobsResult jobs = co_await std::move(reading);
    if (!jobs.ok)
        throw std::runtime_error("The saved File Import jobs could not be read.");
    for (const coreapi::CarryOnJob& job : jobs.jobs) {
        const std::optional<FileImportSavedControl> saved = decodeSavedJob(job);
        // A row that does not decode, or that is legacy, is passed over, so a job saved only that
        // way counts as absent.
        if (saved && !saved->legacy && saved->choice.jobID == jobID)
            co_return job;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<std::pair<std::vector<FileImportPick>, bool>>> currentPicks(FileImportAttempt attempt,
                                                                                      FileImportPassServices services)
{
    using Answer = std::optional<std::pair<std::vector<FileImportPick>, bool>>;
    std::optional<coreapi::CarryOnJob> row;
    try {
        auto reading = savedCarryOnJob(attempt.jobID, services.catalogue);
        row = co_await std::move(reading);
    } catch (const std::exception&) {
        // A failed read is answered like a missing job, so the caller cannot tell the two apart.
        co_return Answer{};
    }
    if (!row || row->runId != attempt.runId)
        co_return Answer{};
    const std::optional<FileImportSavedControl> saved = decodeSavedJob(*row);
    if (!saved || saved->legacy)
        co_return Answer{};
    const FileImportJobChoice& choice = saved->choice;
    const FileImportJobControl& control = saved->control;
    if (choice.jobID != attempt.jobID || choice.binding != attempt.binding || control.attemptID != attempt.attemptID ||
        control.cullingRequestID != attempt.cullingRequestID || control.stage != FileImportStage::intake)
        co_return Answer{};
    // These live checks come after the last co_await, so nothing can suspend between them and the
    // answer. An unset callback passes, but a missing binding registry refuses the attempt.
    const bool cancelled = services.isCancelled && services.isCancelled();
    const bool current = !services.isCurrentAttempt || services.isCurrentAttempt(attempt);
    if (cancelled || !current || !services.bindings || services.bindings->isInvalidating() ||
        services.bindings->baseline() != attempt.binding)
        co_return Answer{};
    static const std::map<QUuid, FileImportPick> none;
    const std::map<QUuid, FileImportPick>& reselected = control.reselectedPicks ? *control.reselectedPicks : none;
    std::vector<FileImportPick> picks;
    for (const FileImportPick& pick : choice.picks) {
        // Both sets are searched by the saved pick's own itemID, before any replacement. Picks A,
        // B, C with A settled and B reselected as D give D, C.
        if (control.settledItemIDs.contains(pick.itemID) || control.forgottenItemIDs.contains(pick.itemID))
            continue;
        const auto found = reselected.find(pick.itemID);
        picks.push_back(found != reselected.end() ? found->second : pick);
    }
    co_return std::make_pair(std::move(picks), row->succeededCount != 0);
}

}  // namespace ovelmere
