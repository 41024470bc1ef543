#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/picks/FileImportOpenItem.h"
#include "app/scan/picks/FileImportScopedPick.h"
#include "app/scan/records/FileImportRecords.h"
#include "app/scan/testing/CoreApplication.h"
#include "app/scan/testing/EventLoopWait.h"

namespace ovelmere::testing {

// One application object per test program: the core's calls resume on its event loop.
class FileImportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }
};

inline coreapi::ImageMetadata photoRecord(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return {.filePath = path, .fileSize = 1000, .fileName = path.substr(slash + 1), .fileExtension = "jpg",
            .createdTimestamp = 1700000000, .modifiedTimestamp = 1700000000, .isVideo = false,
            .captureDateWasRead = false};
}

inline std::vector<coreapi::ImageMetadata> photoRecords(const std::vector<std::string>& paths)
{
    std::vector<coreapi::ImageMetadata> records;
    for (const std::string& path : paths)
        records.push_back(photoRecord(path));
    return records;
}

inline std::string json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

inline QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

struct SavedJobTexts {
    QJsonObject choice{};
    QJsonObject control{};
};

// A saved File Import job's choice and control as the job store writes them.
inline SavedJobTexts savedJobTexts(const FileImportAttempt& attempt, const std::vector<FileImportPick>& picks,
                                   const std::string& stage = "intake")
{
    QJsonArray pickArray;
    for (const FileImportPick& pick : picks)
        pickArray.push_back(pick.toJson());
    SavedJobTexts texts;
    texts.choice = {{"version", 2}, {"jobID", uuidText(attempt.jobID)},
                    {"binding", QJsonObject{{"incarnation", QString::fromStdString(attempt.binding.incarnation)},
                                            {"fileIdentity", QString::fromStdString(attempt.binding.fileIdentity)}}},
                    {"picks", pickArray}};
    texts.control = {{"version", 2}, {"jobID", uuidText(attempt.jobID)}, {"attemptID", uuidText(attempt.attemptID)},
                     {"revision", uuidText(QUuid::createUuid())},
                     {"cullingRequestID", uuidText(attempt.cullingRequestID)}, {"stage", QString::fromStdString(stage)},
                     {"settledItemIDs", QJsonArray{}}, {"forgottenItemIDs", QJsonArray{}},
                     {"triesByStage", QJsonObject{}}};
    return texts;
}

// Opens a saved File Import job in the open catalogue and answers its attempt.
inline FileImportAttempt beginSavedJob(const std::vector<FileImportPick>& picks, SavedJobTexts* texts = nullptr)
{
    const coreapi::CatalogueIncarnationResult incarnation = QCoro::waitFor(coreapi::catalogueIncarnation());
    EXPECT_EQ(incarnation.error, std::nullopt);
    FileImportAttempt attempt{.jobID = QUuid::createUuid(), .attemptID = QUuid::createUuid(),
                              .binding = {.incarnation = incarnation.incarnation,
                                          .fileIdentity = incarnation.fileIdentity},
                              .cullingRequestID = QUuid::createUuid()};
    const SavedJobTexts saved = savedJobTexts(attempt, picks);
    const std::optional<int64_t> runId =
        QCoro::waitFor(coreapi::beginCarryOnJob("file_import", json(saved.choice), json(saved.control)));
    EXPECT_TRUE(runId.has_value());
    attempt.runId = runId.value_or(0);
    if (texts)
        *texts = saved;
    return attempt;
}

inline FileImportPick folderPick(const std::filesystem::path& path)
{
    return {.itemID = QUuid::createUuid(), .path = path.string(), .kind = FileImportPick::Kind::directory};
}

inline FileImportPick filePick(const std::filesystem::path& path)
{
    return {.itemID = QUuid::createUuid(), .path = path.string(), .kind = FileImportPick::Kind::file};
}

// The pick with the volume and item identities a capture records: those of the item now at its
// path, or stand-in bytes when nothing is there yet. A carried-on import checks only a pick that
// has both.
inline FileImportPick withIdentities(FileImportPick pick)
{
    auto opened = FileImportOpenItem::open(pick.path);
    if (const auto* item = std::get_if<std::unique_ptr<FileImportOpenItem>>(&opened)) {
        pick.volumeIdentity = (*item)->volumeIdentity();
        pick.itemIdentity = (*item)->itemIdentity();
        return pick;
    }
    pick.volumeIdentity = "volume";
    pick.itemIdentity = pick.itemID.toString(QUuid::WithoutBraces).toStdString();
    return pick;
}

}  // namespace ovelmere::testing
