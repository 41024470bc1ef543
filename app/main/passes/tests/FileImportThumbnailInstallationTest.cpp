#include "app/main/passes/FileImportThumbnailInstallation.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/culling/IntelligentCullingService.h"
#include "app/fileimport/unfinished/FileImportThumbnailHandoff.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/records/CatalogueBindingRegistry.h"
#include "app/scan/testing/FileImportFixtures.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::settle;

namespace {

// Catalogues one photo per chosen folder under the attempt and settles the folder.
QCoro::Task<ImportResult> readOnePhotoEach(std::vector<std::string> urls, FileImportAttempt attempt, QUuid itemID)
{
    ImportResult result;
    for (const std::string& url : urls) {
        auto storing = coreapi::ingestFileImportBatch(attempt.binding.key(), attempt.runId, attempt.attemptText(),
                                                      ovelmere::testing::photoRecords({url + "/photo.jpg"}));
        const coreapi::FileImportBatchResult stored = co_await std::move(storing);
        EXPECT_TRUE(stored.ok) << url;
        result.imported += 1;
        result.rootResults.push_back({.path = url, .itemID = itemID, .discovered = 1, .verified = 1});
    }
    co_return result;
}

// Notes whether each grouping read only the missing neighbourhoods; `whileGrouping` runs inside it.
struct GroupingRuns {
    std::vector<bool> missingNeighborhoodOnly{};
    std::function<void()> whileGrouping{};
};

QCoro::Task<SimilarPhotoRunnerResult> noteGrouping(std::shared_ptr<GroupingRuns> runs, SimilarPhotoRunRequest request)
{
    runs->missingNeighborhoodOnly.push_back(request.missingNeighborhoodOnly);
    if (auto during = std::exchange(runs->whileGrouping, {}))
        during();
    co_return SimilarPhotoRunnerResult{.verified = true};
}

// The File Import jobs over a real catalogue, wired to a thumbnail builder the way the
// application wires them. The builder's preparations wait while `writerBusy` holds.
class FileImportThumbnailInstallation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureCoreApplication();
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
        const coreapi::CatalogueIncarnationResult incarnation = QCoro::waitFor(coreapi::catalogueIncarnation());
        binding = {.incarnation = incarnation.incarnation, .fileIdentity = incarnation.fileIdentity};
        registry.setBaseline(binding);
        builder = std::make_unique<PhotosThumbnailBuilder>(PhotosThumbnailBuilder::Services{
            .catalogue = thumbnails,
            .preferences = preferences,
            .operationLog = recorder,
            .hasRoom = [](uint64_t) { return std::optional<bool>(true); },
            .writerBusy = [this] { return writerBusy; },
            .writerPoll = std::chrono::milliseconds(1),
        });
        jobs = std::make_unique<UnfinishedJobs>(UnfinishedJobs::Services{
            .bindings = &registry,
            .isScanning = [] { return false; },
            .probeScheduler = std::make_shared<FileImportProbeScheduler>(),
            .firstCheckWait = std::chrono::milliseconds(0),
        });
        jobs->install([](const std::optional<FileImportReservation>&) { return false; });
        installFileImportThumbnails({.builder = builder.get(), .jobs = jobs.get(), .registry = &registry});
    }

    ovelmere::testing::IsolatedUserFolders folders;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    ovelmere::testing::FakeThumbnailCatalogue thumbnails;
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    CatalogueBindingRegistry registry;
    ScanCatalogueBindingValue binding;
    bool writerBusy = false;
    std::unique_ptr<PhotosThumbnailBuilder> builder;
    std::unique_ptr<UnfinishedJobs> jobs;
};

}  // namespace

TEST_F(FileImportThumbnailInstallation, AJobDroppedWhileItsThumbnailRequestWaitsWithdrawsTheRequest)
{
    const std::vector<std::shared_ptr<FileImportCarryOn>> none = QCoro::waitFor(jobs->resumeAtLaunch(true));
    EXPECT_TRUE(none.empty());
    jobs->allowCarryOn();

    // A build of the whole library holds the builder, its preparation waiting for the writer.
    writerBusy = true;
    builder->start({}, false, true);
    ASSERT_TRUE(settle([&] { return builder->preparationWaitingForWriter(); }));

    const std::filesystem::path folder = folders.root() / "card";
    std::filesystem::create_directories(folder);
    const FileImportPick pick = ovelmere::testing::withIdentities(ovelmere::testing::folderPick(folder));
    jobs->installItemReader([&pick](std::vector<std::string> urls, FileImportAttempt attempt,
                                    std::vector<std::shared_ptr<FileImportScopedPick>>) {
        return readOnePhotoEach(std::move(urls), std::move(attempt), pick.itemID);
    });
    const UnfinishedJobs::MenuReservation reserved = jobs->reserveMenuImport();
    ASSERT_TRUE(std::holds_alternative<FileImportReservation>(reserved));
    QCoro::waitFor(jobs->beginMenuImport({{pick.path, pick}}, std::get<FileImportReservation>(reserved)));
    ASSERT_TRUE(settle([&] { return builder->queuedFileImportCount() == 1; })) << "the job's thumbnail stage is queued";
    ASSERT_EQ(jobs->carryOns().size(), 1u);
    const std::shared_ptr<FileImportCarryOn> job = jobs->carryOns().front();
    EXPECT_EQ(job->processingStage, FileImportStage::thumbnail);
    EXPECT_TRUE(job->processingTurnInFlight);

    // The catalogue is given a new identity: the job of the old one is no longer carried on.
    registry.setBaseline(ScanCatalogueBindingValue{.incarnation = binding.incarnation + "-restored",
                                                   .fileIdentity = binding.fileIdentity});
    jobs->catalogueBindingChanged();
    EXPECT_FALSE(jobs->carryOn(job->runId));
    ASSERT_TRUE(settle([&] { return !job->processingTurnInFlight; })) << "the stage had its answer";
    EXPECT_EQ(builder->queuedFileImportCount(), 0u) << "the request left the queue";
    EXPECT_TRUE(builder->preparationWaitingForWriter()) << "withdrawn while the build still holds the builder";

    writerBusy = false;
    EXPECT_TRUE(settle([&] { return !builder->isBuilding(); }));
    QCoro::waitFor(coreapi::finishOperationLog(job->runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

// With a full grouping owed, an owed culling pass asked for while a pass groups the photos keeps
// that grouping owed, so the pass that follows runs it in full: File Import's follow-ups start
// it as the launch does.
TEST_F(FileImportThumbnailInstallation, TheFollowUpsStartTheOwedCullingPassAsTheLaunchDoes)
{
    auto runs = std::make_shared<GroupingRuns>();
    IntelligentCullingService service({
        .preferences = preferences,
        .similarRunner = [runs](SimilarPhotoRunRequest request) { return noteGrouping(runs, std::move(request)); },
    });
    IntelligentCullingService* culling = &service;
    UnfinishedJobs followUps(UnfinishedJobs::Services{
        .bindings = &registry,
        .isScanning = [] { return false; },
        .probeScheduler = std::make_shared<FileImportProbeScheduler>(),
        .preferences = &preferences,
        .firstCheckWait = std::chrono::milliseconds(0),
    });
    followUps.install([](const std::optional<FileImportReservation>&) { return false; });
    installFileImportThumbnails(
        {.builder = builder.get(), .jobs = &followUps, .registry = &registry, .culling = &culling, .catalogue = &thumbnails});

    struct Road {
        const char* name;
        std::function<void()> startOwedPass;
    };
    const Road roads[] = {
        {"the launch",
         [&] { service.startOwedPass(preferences.boolValue(IntelligentCullingService::kBackstopPendingKey)); }},
        {"File Import's follow-ups", [&] { followUps.thumbnailHandoff().runOwedFollowUps({.culling = true}, false); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        preferences.setBool(IntelligentCullingService::kBackstopPendingKey, true);
        runs->missingNeighborhoodOnly.clear();
        runs->whileGrouping = road.startOwedPass;
        service.start(FocusAnalysisScope::wholeCatalogue());
        ASSERT_TRUE(settle([&] { return runs->missingNeighborhoodOnly.size() == 2 && !service.isAnalyzing(); }))
            << "the owed pass follows the running one";
        EXPECT_EQ(runs->missingNeighborhoodOnly, (std::vector<bool>{false, false}));
        EXPECT_FALSE(preferences.boolValue(IntelligentCullingService::kBackstopPendingKey))
            << "the follow-on pass settled the grouping";
    }
}
