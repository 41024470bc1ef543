/*
 * Finds the open row of a saved File Import job in the catalogue and works out what an attempt
 * still has to import from it. savedCarryOnJob selects the row and throws when the jobs are
 * unreadable or the match is ambiguous; savedJobControl and currentPicks build on it and turn
 * those errors into an empty answer. Each call reads the catalogue afresh, so the result reflects
 * the row as stored at that time.
 */
#include "app/scan/pass/SavedJobPicks.h"

#include <map>

#include <QJsonDocument>
#include <QJsonObject>

namespace ovelmere {

FileImportLookupError::FileImportLookupError(Kind kind)
    : std::runtime_error(kind == Kind::unreadable ? "The saved File Import jobs could not be read."
                                                  : "Two saved File Import jobs have the same job id."),
      kind(kind)
{
}

namespace {

// The job id of a choice, read without the rest of the record.
std::optional<QUuid> choiceJobID(const std::string& choiceJson)
{
    // Text that is not a JSON object gives an empty object here, so the value is undefined and the
    // result is nothing instead of an error.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(choiceJson));
    const QJsonValue value = document.object().value("jobID");
    if (!value.isString())
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    // fromString gives a null id for malformed text; it is dropped so that it cannot match a null
    // jobID.
    if (id.isNull())
        return std::nullopt;
    return id;
}

}  // namespace

QCoro::Task<std::optional<coreapi::CarryOnJob>> savedCarryOnJob(QUuid jobID, FileImportCatalogue catalogue)
{
    auto reading = catalogue.openCarryOnJobs();
    const coreapi::CarryOnJobsResult jobs = co_await std::move(reading);
    if (!jobs.ok)
        throw FileImportLookupError(FileImportLookupError::Kind::unreadable);
    std::vector<coreapi::CarryOnJob> kept;
    for (const coreapi::CarryOnJob& job : jobs.jobs) {
        if (job.kind != "file_import")
            continue;
        bool matches = choiceJobID(job.choiceJson) == jobID;
        // The full decode runs only when the quick read did not match, and a legacy record never
        // matches through it.
        if (!matches) {
            const std::optional<FileImportSavedControl> saved = decodeSavedJob(job);
            matches = saved && !saved->legacy && saved->choice.jobID == jobID;
        }
        if (matches)
            kept.push_back(job);
    }
    // The loop goes through all rows before this test, so a second match is noticed instead of the
    // first being taken by chance.
    if (kept.size() > 1)
        throw FileImportLookupError(FileImportLookupError::Kind::duplicateJobID);
    if (kept.empty())
        co_return std::nullopt;
    co_return kept.front();
}

QCoro::Task<std::optional<FileImportJobControl>> savedJobControl(QUuid jobID, FileImportCatalogue catalogue)
{
    try {
        auto reading = savedCarryOnJob(jobID, std::move(catalogue));
        const std::optional<coreapi::CarryOnJob> job = co_await std::move(reading);
        const std::optional<FileImportSavedControl> saved = job ? decodeSavedJob(*job) : std::nullopt;
        if (!saved || saved->legacy)
            co_return std::nullopt;
        co_return saved->control;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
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
        co_return Answer{};
    }
    // The row must carry the attempt's runId, or its settled items and counts would be those of
    // another run.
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
    // Asked after the await, since the attempt can be cancelled or superseded while the catalogue
    // is read. A missing callback lets the attempt through, but missing bindings refuse it.
    const bool cancelled = services.isCancelled && services.isCancelled();
    const bool current = !services.isCurrentAttempt || services.isCurrentAttempt(attempt);
    if (cancelled || !current || !services.bindings || services.bindings->isInvalidating() ||
        services.bindings->baseline() != attempt.binding)
        co_return Answer{};
    static const std::map<QUuid, FileImportPick> none;
    const std::map<QUuid, FileImportPick>& reselected = control.reselectedPicks ? *control.reselectedPicks : none;
    std::vector<FileImportPick> picks;
    // Items are matched by the itemID of the original choice: with A, B and C chosen, A settled
    // and B reselected as D, the result is D, C. An empty list is still an answer, unlike nothing.
    for (const FileImportPick& pick : choice.picks) {
        if (control.settledItemIDs.contains(pick.itemID) || control.forgottenItemIDs.contains(pick.itemID))
            continue;
        const auto found = reselected.find(pick.itemID);
        picks.push_back(found != reselected.end() ? found->second : pick);
    }
    co_return std::make_pair(std::move(picks), row->succeededCount != 0);
}

}  // namespace ovelmere
