#include "app/main/passes/FaceIndexInstallation.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
// After the negatives headers, which include it with Qt's signals macro set aside.
#include "EditingCore/NegativeDetection/NegativeDetector.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// A catalogue whose vector store holds two face vectors without face records: the next cleanup
// queues them as orphans, which is worth a face_index report.
struct Fixture {
    ovelmere::testing::IsolatedUserFolders folders;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    ProcessingStatusSources sources;
    ProcessingStatusSavedResults results{preferences, {}};

    Fixture()
    {
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
        std::vector<coreapi::FaceEmbeddingVectorRecord> orphans;
        for (int64_t face : {9001, 9002})
            orphans.push_back({.faceObservationId = face,
                               .imageId = 1,
                               .analyzedImageId = 1,
                               .modelName = "faces",
                               .modelVersion = "v1",
                               .preprocessingVersion = "p1",
                               .embeddingDimension = 2,
                               .embeddingL2Norm = 1,
                               .vector = {1, 0}});
        EXPECT_EQ(QCoro::waitFor(coreapi::upsertFaceEmbeddings(std::move(orphans))).storedCount, 2u);
    }

    std::vector<coreapi::OperationLogRun> faceIndexRuns()
    {
        std::vector<coreapi::OperationLogRun> runs;
        for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(20)))
            if (run.kind == "face_index")
                runs.push_back(run);
        return runs;
    }

    // The face index builder as the application installs it, over this fixture's services.
    std::unique_ptr<faces::FaceRecognitionIndexBuilder> installBuilder()
    {
        return std::unique_ptr<faces::FaceRecognitionIndexBuilder>(installFaceIndexBuilder(
            {.preferences = preferences, .operationLog = recorder, .sources = sources, .results = results}, nullptr));
    }
};

QCoro::Task<void> noteReturn(QCoro::Task<void> task, bool* returned)
{
    co_await std::move(task);
    *returned = true;
}

}  // namespace

TEST(FaceIndexInstallation, TheLaunchCleanupReturnsOnlyOnceItsReportIsRecorded)
{
    Fixture fixture;
    // Held closed only to catch the report on its way; the launch reaches this step with it open.
    fixture.admission.setOpen(false);
    bool returned = false;
    auto launch = noteReturn(recoverFaceVectorsAtLaunch(&fixture.recorder), &returned);
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return fixture.admission.waiterCount() == 1 || returned; }));
    EXPECT_FALSE(returned) << "the cleanup returned while its report still waited";

    fixture.admission.setOpen(true);
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return returned; }));
    const std::vector<coreapi::OperationLogRun> runs = fixture.faceIndexRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].finishedAt) << "the run is closed by the time the cleanup returns";
    EXPECT_EQ(runs[0].outcome, "completed");
    EXPECT_EQ(runs[0].entryCount, 1u);
}

TEST(FaceIndexInstallation, AStoppedBuildsWaitingCleanupReportEndsAndWritesNothing)
{
    Fixture fixture;
    std::unique_ptr<faces::FaceRecognitionIndexBuilder> builder = fixture.installBuilder();
    fixture.admission.setOpen(false);  // as during a backup or restore
    builder->start();
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return fixture.admission.waiterCount() == 1; }))
        << "the build's cleanup report waits for admission";
    ASSERT_TRUE(builder->isBuilding());

    builder->cancel();
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return !builder->isBuilding(); }))
        << "the stopped build still waits on its report";
    EXPECT_EQ(fixture.admission.waiterCount(), 0u);
    ASSERT_TRUE(builder->lastSummary());
    EXPECT_TRUE(builder->lastSummary()->wasCancelled);

    fixture.admission.setOpen(true);
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return !builder->isBuilding(); }));
    EXPECT_TRUE(fixture.faceIndexRuns().empty()) << "the withdrawn report was written once admission opened";
}

TEST(FaceIndexInstallation, TheModelRetryFlagIsReadWhenTheLaunchDecides)
{
    struct Row {
        const char* name;
        bool whenInstalled;
        bool afterReplay;  // restored preferences are replayed after the hooks were filled
        negatives::FaceIndexBuildOrigin origin;
    };
    const std::vector<Row> rows{
        {"restored as owed", false, true, negatives::FaceIndexBuildOrigin::automatic},
        {"restored as settled", true, false, negatives::FaceIndexBuildOrigin::user},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture fixture;
        std::unique_ptr<faces::FaceRecognitionIndexBuilder> builder = fixture.installBuilder();
        fixture.preferences.setBool(faces::kFaceIndexModelRetryOwed, row.whenInstalled);
        negatives::NegativeDetectionNeighbours neighbours;
        fillNegativeFaceIndexHooks(neighbours, *builder, fixture.preferences);
        bool building = false;
        neighbours.faceIndexIsBuilding = [&building] { return building; };
        negatives::NegativeDetectionService service(fixture.preferences, fixture.recorder, neighbours,
                                                    {.print = [](const std::string&) {}});
        service.completeLaunchRecovery();

        fixture.preferences.setBool(faces::kFaceIndexModelRetryOwed, row.afterReplay);
        fixture.preferences.setString(negatives::NegativeDetectionService::kWalkedVersionKey,
                                      std::string(editing::NegativeDetector::currentVersion));
        service.resumePendingPassAtLaunch();
        building = true;
        service.faceIndexBuildingChanged();
        EXPECT_EQ(service.faceIndexBuildOrigin(), row.origin);
        EXPECT_FALSE(service.isRunning());
    }
}
