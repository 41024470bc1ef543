#include "app/scan/pass/SavedJobPicks.h"

#include "app/scan/testing/FileImportFixtures.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using testing::json;
using testing::uuidText;

class SavedJobPicks : public testing::FileImportTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
        const coreapi::CatalogueIncarnationResult incarnation = QCoro::waitFor(coreapi::catalogueIncarnation());
        attempt = {.jobID = QUuid::createUuid(), .attemptID = QUuid::createUuid(),
                   .binding = {.incarnation = incarnation.incarnation, .fileIdentity = incarnation.fileIdentity},
                   .cullingRequestID = QUuid::createUuid()};
        registry.setBaseline(attempt.binding);
    }

    // Saves the job with the control changed by `change`; answers the attempt of its run.
    FileImportAttempt save(const std::function<void(QJsonObject&)>& change)
    {
        testing::SavedJobTexts texts = testing::savedJobTexts(attempt, {settled, reselected, kept, forgotten});
        change(texts.control);
        FileImportAttempt saved = attempt;
        saved.runId = QCoro::waitFor(coreapi::beginCarryOnJob("file_import", json(texts.choice), json(texts.control)))
                          .value_or(-1);
        EXPECT_GT(saved.runId, 0);
        return saved;
    }

    std::optional<std::pair<std::vector<FileImportPick>, bool>> picks(const FileImportAttempt& forAttempt)
    {
        return QCoro::waitFor(currentPicks(forAttempt, {.bindings = &registry}));
    }

    ovelmere::testing::IsolatedUserFolders folders;
    FileImportAttempt attempt;
    CatalogueBindingRegistry registry;
    const FileImportPick settled = testing::folderPick("/p/settled");
    const FileImportPick reselected = testing::folderPick("/p/old place");
    const FileImportPick replacement{.itemID = QUuid::createUuid(), .path = "/p/new place",
                                     .kind = FileImportPick::Kind::directory};
    const FileImportPick kept = testing::filePick("/p/kept.jpg");
    const FileImportPick forgotten = testing::folderPick("/p/forgotten");
};

TEST_F(SavedJobPicks, LeavesOutSettledAndForgottenItemsAndTakesReselections)
{
    const FileImportAttempt saved = save([&](QJsonObject& control) {
        control["settledItemIDs"] = QJsonArray{uuidText(settled.itemID)};
        control["forgottenItemIDs"] = QJsonArray{uuidText(forgotten.itemID)};
        control["reselectedPicks"] = QJsonObject{{uuidText(reselected.itemID), replacement.toJson()},
                                                 {uuidText(settled.itemID), testing::folderPick("/p/x").toJson()}};
    });
    const auto answer = picks(saved);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first, (std::vector<FileImportPick>{replacement, kept}));
    EXPECT_FALSE(answer->second) << "no rows stored yet";

    FileImportAttempt otherRun = saved;
    otherRun.runId += 1000;
    EXPECT_EQ(picks(otherRun), std::nullopt);
    FileImportAttempt otherAttempt = saved;
    otherAttempt.attemptID = QUuid::createUuid();
    EXPECT_EQ(picks(otherAttempt), std::nullopt);
    registry.setInvalidating(true);
    EXPECT_EQ(picks(saved), std::nullopt);
}

TEST_F(SavedJobPicks, UsesOnlyJobsStillTakingIn)
{
    const FileImportAttempt plain = save([](QJsonObject&) {});
    const auto answer = picks(plain);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first, (std::vector<FileImportPick>{settled, reselected, kept, forgotten}));

    testing::SavedJobTexts texts = testing::savedJobTexts(attempt, {kept});
    texts.control["stage"] = "thumbnail";
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(plain.runId, json(texts.control))));
    EXPECT_EQ(picks(plain), std::nullopt);
}

}  // namespace
}  // namespace ovelmere
