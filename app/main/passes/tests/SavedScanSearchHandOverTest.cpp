#include "app/main/passes/SavedScanFollowUpInstallation.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/operationlog/processingstatus/IdleWaiting.h"
#include "app/operationlog/processingstatus/ProcessingStatusContent.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/ovelmerecore/testing/CataloguedJpegs.h"
#include "app/savedscan/FollowUpLaunchRecovery.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/savedscan/ScanFollowUpRun.h"
#include "app/savedscan/ScanFollowUpSettlements.h"
#include "app/savedscan/ScanFollowUpState.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "app/search/SearchIndexBuilder.h"
#include "app/search/tests/SearchModelFixture.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/builder/ThumbnailCompletionObserver.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Operation = coreapi::ScanWorklistOperation;
using Stage = SavedAnalysisStage::Stage;
using Report = ScopedScanThumbnailMaterialization::Report;

namespace {

using ovelmere::testing::waitUntil;


QCoro::Task<FollowUpRecords> noRecords()
{
    co_return FollowUpRecords{};
}

QCoro::Task<Report> cleanMaterialization(ScanWorklistStore, std::vector<coreapi::ImageRecord>, FollowUpStopTest)
{
    co_return Report{.completed = true};
}

// A catalogue of two photos with thumbnails, a saved-scan job whose follow-up waits for its
// search step, and the search index builder joined to that follow-up with the test encoder.
class SavedScanSearchHandOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string())));
        addPhotos({"/photos/a.jpg", "/photos/b.jpg"});
        QCoro::waitFor(binding.bootstrap());
        ASSERT_TRUE(binding.baseline()) << binding.lastFailure().value_or("");
        pair = *binding.baseline();
        core.availableBytes = [] { return std::optional<uint64_t>(ScanWorklistStore::kCatalogueReserveBytes); };
        auto created = ScanWorklistStore::create(core, pair.incarnation, pair.fileIdentity, {{.rootPath = "/photos"}},
                                                 "JOB-S", {}, {}, {});
        ASSERT_TRUE(created.value) << created.failure->description();
        store.emplace(std::move(*created.value));
        write("trackScanCompletion", encodeStateBool(true));
        ASSERT_EQ(store->performExpectingNumber({.value = Operation::ArmFollowUp{}}).value, 1);
        write("analysisStage", encodeStateText("awaitingSearch"));
        followUp.analysisStage()->write(Stage::awaitingSearch, pair);

        services.followUp = &followUp;
        services.binding = &binding;
        services.core = core;
        services.loadWholeLibraryRecords = [] { return noRecords(); };
        services.startThumbnailBuild = [this](std::vector<coreapi::ImageRecord>, std::string,
                                              std::function<void()> completion) {
            thumbnailsDone = std::move(completion);
        };
        services.startCullingFollowUp = [](std::string, std::function<void()> completion) { completion(); };
        services.materialize = &cleanMaterialization;
    }

    void TearDown() override
    {
        if (builder && builder->isBuilding()) {
            builder->pause(false);
            waitUntil([this] { return !builder->isBuilding(); });
        }
    }

    void addPhotos(const std::vector<std::string>& paths)
    {
        std::vector<coreapi::ImageMetadata> metadata;
        int seed = 0;
        for (const std::string& path : paths) {
            metadata.push_back(ovelmere::testing::jpegMetadata(path));
            const std::filesystem::path thumbnail = ThumbnailCacheBuilder::cacheURL(path);
            std::filesystem::create_directories(thumbnail.parent_path());
            ASSERT_TRUE(search::testing::patternPicture(64, 48, seed++).save(QString::fromStdString(thumbnail.string()),
                                                                              "PNG"));
        }
        QCoro::waitFor(coreapi::ingestMetadataWithResult(std::move(metadata)));
    }

    void makeBuilder(bool withModels)
    {
        if (withModels)
            search::testing::writeSearchModelFiles(m_models.path(), true, false);
        search::SearchIndexBuilderServices hooks{.preferences = preferences,
                                                 .models = std::make_shared<search::SearchModelHolder>(m_models.path(), 1)};
        // Blocks only a live run, between its pages; a start is never held.
        hooks.chainBlocker = [this]() -> std::optional<std::string> {
            if (holdLiveRun && builder && builder->isBuilding())
                return "Intelligent Culling";
            return std::nullopt;
        };
        hooks.chainPoll = std::chrono::milliseconds(20);
        hooks.standardOutput = [](const std::string&) {};
        fillSearchIndexSavedScanHooks(hooks, [this] { return &services; });
        builder = std::make_unique<search::SearchIndexBuilder>(std::move(hooks));
        QObject::connect(builder.get(), &search::SearchIndexBuilder::searchIndexDidComplete,
                         [this](const QString& outcome) { completions.push_back(outcome.toStdString()); });
        connectSearchIndex(services, builder.get());
        QCoro::waitFor(builder->recoverInterruptedRunsAtLaunch());
    }

    // The follow-up runs up to its search step, which asks the builder for its pass.
    void reachSearchStep()
    {
        ScanFollowUpRun::startFollowUp(&services, *store, [this](const TerminalResult& r) { heard.push_back(r); }, {},
                                       false);
        ASSERT_TRUE(waitUntil([this] { return bool(thumbnailsDone); })) << followUp.lastFailureText().value_or("");
        thumbnailsDone();
    }

    // Holds the live run between pages, as another analysis job would.
    void waitHeldBetweenPages()
    {
        ASSERT_TRUE(waitUntil([this] { return builder->state().pausedFor == "Intelligent Culling"; }));
    }

    void write(const std::string& key, const std::string& json)
    {
        ASSERT_FALSE(store->performExpectingDone({.value = Operation::WriteState{.key = key, .value = json}}));
    }

    std::optional<std::string> raw(const std::string& key) const
    {
        return *store->performExpectingState({.value = Operation::ReadState{.key = key}}).value;
    }

    uint64_t storedVectors()
    {
        return QCoro::waitFor(coreapi::imageEmbeddingCount(std::string(search::kSearchModelVersion),
                                                           std::string(search::kSearchPreprocessingVersion)))
            .count;
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    ovelmere::testing::TempDir m_models;
    CatalogueBindingRegistry registry;
    ScanCatalogueBinding binding{m_folders.root() / "data" / ".Ovelmere-scan-incarnation.json", registry,
                                 CatalogueIncarnationCalls::core()};
    platform::Preferences preferences{m_folders.root() / "preferences.json"};
    ScanSavedFollowUp followUp{registry, &preferences};
    ScanCatalogueBindingValue pair{};
    ScanWorklistCore core = ScanWorklistCore::live();
    std::optional<ScanWorklistStore> store{};
    ScanFollowUpServices services{};
    std::function<void()> thumbnailsDone{};
    std::unique_ptr<search::SearchIndexBuilder> builder;
    bool holdLiveRun = false;
    std::vector<std::string> completions;
    std::vector<TerminalResult> heard;
};

}  // namespace

TEST_F(SavedScanSearchHandOver, ACleanPassConfirmsTheScansSearchStepAndMovesItOnToNegatives)
{
    makeBuilder(true);
    reachSearchStep();
    ASSERT_TRUE(waitUntil([this] { return followUp.progress() && followUp.progress()->search; }));

    EXPECT_EQ(completions, std::vector<std::string>{"clean"});
    EXPECT_EQ(storedVectors(), 2u);
    EXPECT_TRUE(followUp.progress()->searchStarted);
    EXPECT_TRUE(followUp.progress()->search->completed);
    EXPECT_EQ(followUp.progress()->search->message,
              "Search indexing finished. 2 added to the index, 0 with missing or unreadable thumbnails, 0 indexing "
              "failures.");
    EXPECT_EQ(followUp.savedStage(), Stage::awaitingNegatives);
    EXPECT_EQ(raw("analysisStage"), std::optional<std::string>("\"awaitingNegatives\""));
    EXPECT_TRUE(raw("scanSearchResult"));
    EXPECT_FALSE(preferences.boolValue(search::kSearchIndexPassPending)) << "the scan no longer waits for search";
    EXPECT_TRUE(preferences.boolValue("negativeDetectionPassPending"));
    EXPECT_TRUE(binding.reservationIDs().empty());
    EXPECT_FALSE(builder->savedScanCompletionTicket());
}

struct UnfinishedPass {
    const char* name;
    bool withModels;
    bool pauseByUser;
    std::string message;  // how the step's message begins (the models folder follows)
    friend void PrintTo(const UnfinishedPass& pass, std::ostream* out) { *out << pass.name; }
};

class SavedScanSearchStepEnds : public SavedScanSearchHandOver, public ::testing::WithParamInterface<UnfinishedPass> {};

TEST_P(SavedScanSearchStepEnds, WithTheReasonTheScanStillWaitsFor)
{
    const UnfinishedPass& c = GetParam();
    makeBuilder(c.withModels);
    holdLiveRun = c.pauseByUser;
    reachSearchStep();
    if (c.pauseByUser) {
        waitHeldBetweenPages();
        EXPECT_TRUE(followUp.progress()->searchStarted) << "the live run took the scan's search step";
        builder->pause(true);
    }
    ASSERT_TRUE(waitUntil([this] { return followUp.progress() && followUp.progress()->search; }));
    EXPECT_FALSE(followUp.progress()->search->completed);
    EXPECT_TRUE(followUp.progress()->search->message.starts_with(c.message)) << followUp.progress()->search->message;
    ASSERT_TRUE(followUp.progress()->negatives);
    EXPECT_EQ(followUp.progress()->negatives->message, "Looking for film negatives is still to be done.");
    EXPECT_EQ(followUp.savedStage(), Stage::awaitingSearch) << "the scan still waits for its search";
    EXPECT_TRUE(preferences.boolValue(search::kSearchIndexPassPending));
    EXPECT_FALSE(builder->state().pausedFor);
    EXPECT_FALSE(raw("scanSearchResult"));
}

INSTANTIATE_TEST_SUITE_P(
    Passes, SavedScanSearchStepEnds,
    ::testing::Values(UnfinishedPass{"PausedByTheUserBetweenPages", true, true, "Search indexing was paused."},
                      UnfinishedPass{"WithoutModelFiles", false, false,
                                     "Search isn’t available on this computer right now. The search index was not "
                                     "built: it needs the description search model: put SigLIP2Base256Vision.onnx, "
                                     "SigLIP2SanityReference.png and SigLIP2SanityReference-vision.f32 in "}),
    [](const ::testing::TestParamInfo<UnfinishedPass>& info) { return std::string(info.param.name); });

TEST_F(SavedScanSearchHandOver, AScanReachingItsSearchStepDuringAnotherRunIsServedByTheFollowUpPass)
{
    makeBuilder(true);
    holdLiveRun = true;
    builder->start(true);
    waitHeldBetweenPages();
    EXPECT_EQ(builder->state().processedCount, 0);

    reachSearchStep();
    ASSERT_TRUE(waitUntil([this] { return bool(builder->queuedSavedScanTicket()); }));
    EXPECT_TRUE(builder->followUpPassQueued());
    EXPECT_EQ(builder->queuedSavedScanTicket()->jobID, "JOB-S");
    EXPECT_FALSE(followUp.progress()->search) << "the live run does not settle a ticket it did not take";

    holdLiveRun = false;
    ASSERT_TRUE(waitUntil([this] { return followUp.progress()->search.has_value(); }));
    EXPECT_EQ(completions, (std::vector<std::string>{"clean"}))
        << "the first run hands over to the follow-up pass without announcing its end";
    EXPECT_TRUE(followUp.progress()->search->completed);
    EXPECT_EQ(followUp.progress()->search->message,
              "Search indexing finished. 0 added to the index, 0 with missing or unreadable thumbnails, 0 indexing "
              "failures.");
    EXPECT_EQ(followUp.savedStage(), Stage::awaitingNegatives);
    EXPECT_EQ(storedVectors(), 2u);
    ASSERT_TRUE(waitUntil([this] { return !builder->isBuilding(); }));
    EXPECT_FALSE(builder->queuedSavedScanTicket());
}

TEST_F(SavedScanSearchHandOver, AfterARelaunchTheOwedPassMovesTheWaitingScanOn)
{
    // Quit while the scan waited for its search index, with its thumbnails already settled.
    write("followUpOwed", encodeStateBool(false));
    QCoro::waitFor(recoverFollowUpAtLaunch(binding, *followUp.analysisStage(), preferences, followUp, core));
    ASSERT_EQ(followUp.savedStage(), Stage::awaitingSearch) << followUp.lastFailureText().value_or("");
    ASSERT_FALSE(followUp.progress()) << "no follow-up is alive to hand a ticket over";
    makeBuilder(true);
    builder->resumePendingPassAtLaunch();
    ASSERT_TRUE(waitUntil([this] { return !completions.empty() && followUp.savedStage() == Stage::awaitingNegatives; }))
        << followUp.lastFailureText().value_or("");
    EXPECT_EQ(completions.front(), "clean");
    EXPECT_EQ(storedVectors(), 2u);
    EXPECT_TRUE(followUp.startedJobIDs().contains("JOB-S")) << "the scan took itself up";
    ASSERT_TRUE(waitUntil([this] { return !builder->isBuilding(); }));
    EXPECT_EQ(raw("analysisStage"), std::optional<std::string>("\"awaitingNegatives\""));
    EXPECT_FALSE(preferences.boolValue(search::kSearchIndexPassPending));
}

TEST_F(SavedScanSearchHandOver, AScanWhoseSearchWaitedForAnotherThumbnailBuildGoesOnOnceThatBuildClearsTheMark)
{
    makeBuilder(true);
    // Another build owes thumbnails when the scan's own are settled: its search step must wait.
    preferences.setBool("thumbnailBuildInProgress", true);
    reachSearchStep();
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(100)));
    EXPECT_FALSE(builder->isBuilding());
    EXPECT_TRUE(completions.empty());
    ASSERT_EQ(followUp.savedStage(), Stage::awaitingSearch);

    // That build ends cleanly and clears the mark, then hands the saved scan on.
    preferences.setBool("thumbnailBuildInProgress", false);
    ScanFollowUpSettlements::startSearchStep(&services);
    ASSERT_TRUE(waitUntil([this] { return !completions.empty() && followUp.savedStage() == Stage::awaitingNegatives; }))
        << followUp.lastFailureText().value_or("");
    EXPECT_EQ(completions.front(), "clean");
    EXPECT_EQ(storedVectors(), 2u);
}

TEST_F(SavedScanSearchHandOver, TheFollowUpsLibraryReadFailsWhenAPageCannotBeRead)
{
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    catalogue.add(1, "/photos/a.jpg");
    catalogue.add(2, "/photos/b.jpg");
    SavedScanFollowUpInstallation installation(
        {.binding = &binding, .registry = &registry, .preferences = &preferences, .catalogue = &catalogue});
    const FollowUpRecords whole = QCoro::waitFor(installation.services()->loadWholeLibraryRecords());
    EXPECT_FALSE(whole.error);
    EXPECT_EQ(whole.records.size(), 2u);

    catalogue.checkedPage = [](int64_t, uint32_t) { return coreapi::ImageRecordsPageResult{.success = false}; };
    const FollowUpRecords failed = QCoro::waitFor(installation.services()->loadWholeLibraryRecords());
    ASSERT_TRUE(failed.error) << "a library read that failed is not an empty library";
    EXPECT_TRUE(failed.records.empty());
}

// The launch's recovery moves a stage the preferences left at "importing" on to the scan's own
// "awaitingSearch" once its admission has ended; the Processing Status sees the stage as it now
// is, so the film-negative row no longer waits for Scan Everything.
TEST_F(SavedScanSearchHandOver, TheProcessingStatusReadsTheStageTheLaunchRecoveryWrites)
{
    SavedScanFollowUpInstallation installation({.binding = &binding, .registry = &registry, .preferences = &preferences});
    installation.followUp().analysisStage()->write(Stage::importing, pair);
    ProcessingStatusSources sources;
    installation.followInProcessingStatus(sources);
    ASSERT_TRUE(sources.snapshot().savedScan);
    ASSERT_EQ(sources.snapshot().savedScan->savedAnalysisStage, SavedScanStage::importing);

    QCoro::waitFor(installation.bindAtLaunch());
    ASSERT_EQ(installation.followUp().savedStage(), Stage::awaitingSearch)
        << installation.followUp().lastFailureText().value_or("");
    const ProcessingStatusSnapshot& snapshot = sources.snapshot();
    ASSERT_TRUE(snapshot.savedScan);
    EXPECT_EQ(snapshot.savedScan->savedAnalysisStage, SavedScanStage::awaitingSearch);
    ASSERT_TRUE(preferences.boolValue("negativeDetectionPassPending"));
    EXPECT_EQ(idleWaiting(ProcessingStatusWording::IdleStep::negatives, preferences,
                          ProcessingStatusContent::waitingFacts(snapshot)),
              ProcessingStatusWording::IdleWaiting(1))
        << "still owed, waiting for nothing";
}

// The follow-up's own thumbnail build, on a builder wired to the installation as the application
// wires it: the scan's returning photos are brought back before its enrichment step goes on.
TEST_F(SavedScanSearchHandOver, TheFollowUpsThumbnailBuildBringsTheScansReturningPhotosBack)
{
    ovelmere::testing::FakeThumbnailCatalogue library;
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker cullingProgress{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, cullingProgress};
    SavedScanFollowUpInstallation* installation = nullptr;
    std::vector<std::pair<std::string, ScanCatalogueBindingValue>> roads;
    PhotosThumbnailBuilder thumbnails({
        .catalogue = library,
        .preferences = preferences,
        .operationLog = recorder,
        .hasRoom = [](uint64_t) { return std::optional(true); },
        .ticketFor = [&](const std::string& jobID) { return installation->thumbnailTicketFor(jobID); },
        .admitSavedScan = [this](ScanCatalogueBindingValue value) { return reserveBinding(QPointer(&binding), value); },
        .releaseSavedScan = [this](QUuid reservation) { binding.release(reservation); },
        .bringBackReturningPhotos = [&](std::string jobID, ScanCatalogueBindingValue value,
                                        std::function<bool()> cancelled) {
            roads.emplace_back(jobID, value);
            return installation->bringBackReturningPhotos(std::move(jobID), std::move(value), std::move(cancelled));
        },
        .savedScanBaseline = [this] { return binding.baseline(); },
    });
    SavedScanFollowUpInstallation made({.binding = &binding, .registry = &registry, .preferences = &preferences,
                                        .catalogue = &library, .builder = &thumbnails});
    installation = &made;
    made.services()->materialize = &cleanMaterialization;

    ScanFollowUpRun::startFollowUp(made.services(), *store, [this](const TerminalResult& r) { heard.push_back(r); }, {},
                                   false);
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<CompletionProgress>& progress = made.followUp().progress();
        return progress && progress->enrichment;
    })) << made.followUp().lastFailureText().value_or("");
    QCoro::waitFor(thumbnails.waitUntilIdle());

    ASSERT_EQ(roads.size(), 1u) << "the scan's returns are brought back once, before the build";
    EXPECT_EQ(roads.front().first, "JOB-S");
    EXPECT_EQ(roads.front().second, pair);
    EXPECT_EQ(library.pageCursors, std::vector<int64_t>{0}) << "the scan's returning photos were read";
    EXPECT_TRUE(made.followUp().progress()->enrichment->completed) << made.followUp().progress()->enrichment->message;
    EXPECT_EQ(raw("thumbnailsSettled"), std::optional<std::string>("true"));
    EXPECT_FALSE(preferences.boolValue(PhotosThumbnailBuilder::kInProgressKey)) << "the whole-library pass is done";
    EXPECT_TRUE(waitUntil([this] { return binding.reservationIDs().empty(); })) << "every hand-off released its own";
}

TEST(SavedScanThumbnailTicket, AnUnsettledPassRecordsTheStepsStillToDoUnlessItClearedTheOwedMark)
{
    ovelmere::testing::IsolatedUserFolders folders;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    CatalogueBindingRegistry registry;
    const ScanCatalogueBindingValue pair{"inc", "file"};
    registry.setBaseline(pair);
    SavedScanFollowUpInstallation installation({.registry = &registry, .preferences = &preferences});
    const std::string unverified =
        "Some thumbnails could not be verified. Culling, grouping and face indexing remain pending.";
    struct Case {
        std::optional<std::string> failure;
        bool markCleared;
        std::string enrichment;
        bool stepsStillToDo;
    };
    const Case cases[] = {
        {std::nullopt, true, unverified, false},
        {std::nullopt, false, unverified, true},
        {"The returning photos could not be read.", true, "The returning photos could not be read.", true},
    };
    int generation = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enrichment + (c.markCleared ? " (mark cleared)" : " (mark kept)"));
        const CompletionTicket ticket{.jobID = "J", .binding = pair, .generation = generation++,
                                      .attempt = QUuid::createUuid()};
        installation.followUp().install(ticket, {});
        const std::shared_ptr<ThumbnailCompletionTicket> thumbnails = installation.thumbnailTicketFor("J");
        ASSERT_TRUE(thumbnails);
        thumbnails->passUnsettled(c.failure, c.markCleared);
        const std::optional<CompletionProgress>& progress = installation.followUp().progress();
        ASSERT_TRUE(progress && progress->enrichment);
        EXPECT_EQ(progress->enrichment->message, c.enrichment);
        ASSERT_EQ(progress->search.has_value(), c.stepsStillToDo);
        if (c.stepsStillToDo) {
            EXPECT_EQ(progress->search->message, "The search index is still to be built.");
            ASSERT_TRUE(progress->negatives);
            EXPECT_EQ(progress->negatives->message, "Looking for film negatives is still to be done.");
        }
    }
}

// The library thumbnail work downloads an original stored online only through the application's
// cloud requests, made on the main thread while the walk's worker thread waits.
TEST(SavedScanLibraryOriginalDownload, GoesThroughTheApplicationsCloudRequests)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    const std::filesystem::path original = folder / "online.jpg";
    if (!ovelmere::testing::makeCloudPlaceholder(original, 4096))
        GTEST_SKIP() << "this file system refuses user attributes";
    CloudMaterializeTriggerRegistry registry{[](const std::filesystem::path& path) -> std::optional<std::string> {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
        ovelmere::testing::clearCloudPlaceholderMark(path);
        return std::nullopt;
    }};
    auto download = [&](std::function<CloudMaterializeTriggerRegistry*()> registryOf) {
        auto work = QtConcurrent::run([registryOf, path = original.string()] {
            return SavedScanFollowUpInstallation::downloadLibraryOriginal(registryOf, path, 30, [] { return false; });
        });
        EXPECT_TRUE(waitUntil([&] { return work.isFinished(); }));
        return work.result();
    };

    EXPECT_EQ(download([&] { return &registry; }).kind, ScanCloudDownload::Kind::downloaded);
    EXPECT_EQ(download([&] { return &registry; }).kind, ScanCloudDownload::Kind::notNeeded) << "now local";
    const ScanCloudDownload none = download([]() -> CloudMaterializeTriggerRegistry* { return nullptr; });
    EXPECT_EQ(none.kind, ScanCloudDownload::Kind::failed);
    EXPECT_EQ(none.error, "Ovelmere could not ask the cloud provider for the original.");
}
