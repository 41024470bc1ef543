#include "app/scan/SavedJobPicks.h"

#include <map>
#include <stdexcept>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ovelmere {
namespace {

std::optional<QJsonObject> jsonObject(const std::string& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QUuid> uuid(const QJsonValue& value)
{
    const QUuid id = QUuid::fromString(value.toString());
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

std::optional<std::set<QUuid>> uuidSet(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    std::set<QUuid> ids;
    for (const QJsonValue& item : value.toArray()) {
        const std::optional<QUuid> id = uuid(item);
        if (!id)
            return std::nullopt;
        ids.insert(*id);
    }
    return ids;
}

std::optional<FileImportStage> stage(const QJsonValue& value)
{
    const QString text = value.toString();
    if (text == "intake")
        return FileImportStage::intake;
    if (text == "thumbnail")
        return FileImportStage::thumbnail;
    if (text == "cullingHandoff")
        return FileImportStage::cullingHandoff;
    return std::nullopt;
}

std::optional<FileImportJobChoice> decodeChoice(const QJsonObject& object)
{
    const QJsonObject binding = object.value("binding").toObject();
    FileImportJobChoice choice{.version = object.value("version").toInt(),
                               .binding = {.incarnation = binding.value("incarnation").toString().toStdString(),
                                           .fileIdentity = binding.value("fileIdentity").toString().toStdString()}};
    const std::optional<QUuid> jobID = uuid(object.value("jobID"));
    if (choice.version != 2 || !jobID || choice.binding.incarnation.empty() || !object.value("picks").isArray())
        return std::nullopt;
    choice.jobID = *jobID;
    for (const QJsonValue& item : object.value("picks").toArray()) {
        std::optional<FileImportPick> pick = FileImportPick::fromJson(item.toObject());
        if (!pick)
            return std::nullopt;
        choice.picks.push_back(std::move(*pick));
    }
    return choice;
}

std::optional<FileImportJobControl> decodeControl(const QJsonObject& object)
{
    const auto jobID = uuid(object.value("jobID"));
    const auto attemptID = uuid(object.value("attemptID"));
    const auto revision = uuid(object.value("revision"));
    const auto culling = uuid(object.value("cullingRequestID"));
    const auto settled = uuidSet(object.value("settledItemIDs"));
    const auto forgotten = uuidSet(object.value("forgottenItemIDs"));
    const auto at = stage(object.value("stage"));
    if (object.value("version").toInt() != 2 || !jobID || !attemptID || !revision || !culling || !settled ||
        !forgotten || !at)
        return std::nullopt;
    return FileImportJobControl{.jobID = *jobID, .attemptID = *attemptID, .revision = *revision,
                                .cullingRequestID = *culling, .stage = *at, .settledItemIDs = *settled,
                                .forgottenItemIDs = *forgotten};
}

// The items the user chose anew, by the item they stand for; nothing when the control does
// not decode. A control without the key has none.
std::optional<std::map<QUuid, FileImportPick>> reselections(const std::string& controlJson)
{
    const std::optional<QJsonObject> object = jsonObject(controlJson);
    if (!object)
        return std::nullopt;
    std::map<QUuid, FileImportPick> picks;
    const QJsonValue value = object->value("reselectedPicks");
    if (value.isUndefined() || value.isNull())
        return picks;
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject table = value.toObject();
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QUuid item = QUuid::fromString(it.key());
        std::optional<FileImportPick> pick = FileImportPick::fromJson(it.value().toObject());
        if (item.isNull() || !pick)
            return std::nullopt;
        picks.emplace(item, std::move(*pick));
    }
    return picks;
}

}  // namespace

std::optional<FileImportSavedControl> decodeSavedJob(const coreapi::CarryOnJob& job)
{
    if (job.kind != "file_import")
        return std::nullopt;
    const std::optional<QJsonObject> choice = jsonObject(job.choiceJson);
    const std::optional<QJsonObject> control = jsonObject(job.controlJson);
    if (!choice || !control)
        return std::nullopt;
    if (choice->value("version").toInt() == 1)
        return FileImportSavedControl{.legacy = true};
    std::optional<FileImportJobChoice> decodedChoice = decodeChoice(*choice);
    std::optional<FileImportJobControl> decodedControl = decodeControl(*control);
    if (!decodedChoice || !decodedControl || decodedChoice->jobID != decodedControl->jobID)
        return std::nullopt;
    return FileImportSavedControl{.choice = std::move(*decodedChoice), .control = std::move(*decodedControl)};
}

QCoro::Task<std::optional<coreapi::CarryOnJob>> savedCarryOnJob(QUuid jobID, FileImportCatalogue catalogue)
{
    auto reading = catalogue.openCarryOnJobs();
    const coreapi::CarryOnJobsResult jobs = co_await std::move(reading);
    if (!jobs.ok)
        throw std::runtime_error("The saved File Import jobs could not be read.");
    for (const coreapi::CarryOnJob& job : jobs.jobs) {
        const std::optional<FileImportSavedControl> saved = decodeSavedJob(job);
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
    const bool cancelled = services.isCancelled && services.isCancelled();
    const bool current = !services.isCurrentAttempt || services.isCurrentAttempt(attempt);
    if (cancelled || !current || !services.bindings || services.bindings->isInvalidating() ||
        services.bindings->baseline() != attempt.binding)
        co_return Answer{};
    const std::optional<std::map<QUuid, FileImportPick>> reselected = reselections(row->controlJson);
    if (!reselected)
        co_return Answer{};
    std::vector<FileImportPick> picks;
    for (const FileImportPick& pick : choice.picks) {
        if (control.settledItemIDs.contains(pick.itemID) || control.forgottenItemIDs.contains(pick.itemID))
            continue;
        const auto found = reselected->find(pick.itemID);
        picks.push_back(found != reselected->end() ? found->second : pick);
    }
    co_return std::make_pair(std::move(picks), row->succeededCount != 0);
}

}  // namespace ovelmere
