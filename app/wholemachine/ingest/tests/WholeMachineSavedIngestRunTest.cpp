#include "app/wholemachine/ingest/WholeMachineSavedIngestRun.h"

#include <sys/xattr.h>

#include <QProgressBar>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/savedscan/ScanWorklistWakeups.h"
#include "app/scan/service/ScanService.h"
#include "app/scan/testing/ReaderHarness.h"
#include "app/wholemachine/coordinator/WholeMachineCoordinatorSheetModel.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"
#include "app/wholemachine/ingest/tests/IngestFixture.h"
#include "app/wholemachine/ingest/tests/SavedRunFixture.h"
#include "app/wholemachine/report/WholeMachineRunCompletion.h"
#include "app/wholemachine/sheet/WholeMachineDrivesSheet.h"
#include "app/wholemachine/tests/EventLoopWait.h"
#include "platform/files/CloudPlaceholderMark.h"
#include "platform/prefs/Preferences.h"

using namespace ovelmere;
using ovelmere::ingesttesting::IngestFixture;
using ovelmere::ingesttesting::SavedRunFixture;
using ovelmere::wholemachinetesting::waitUntil;
namespace fs = std::filesystem;
using Tally = WholeMachineIngestDriveTally;

// A second run while one is adding photos: beside a walk it is refused and ends that walk's
// wake-ups; without one it returns at once. The running run keeps its state and its token, and
// once its own walk has ended by itself, ends without cancelling that walk's token. A run beside
// a walk stops through the walk's own token.
TEST_F(SavedRunFixture, ASecondRunIsRefusedBesideAWalkAndSkippedWithoutOne)
{
    const fs::path drive = m_folders.root() / "DriveW";
    fs::create_directories(drive);
    const ScanWorklistStore store = worklist(drive, "JOB-W", false);
    auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{});
    const auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
    const auto census = std::make_shared<ScanWorklistWakeups>(token);
    QCoro::Task<std::optional<ScanWorklistStore::Failure>> running =
        ingest->runIngest(store, 0, std::nullopt, false, census, token, {});
    ASSERT_TRUE(waitUntil([&] { return ingest->state().isRunning; })) << "the first run waits for its walk";
    const std::string text = ingest->state().progressText;
    EXPECT_EQ(text, "Scanning selected drives and cataloging completed folders.");

    const auto otherToken = std::make_shared<WholeMachineDiscoveryCancelToken>();
    const auto otherCensus = std::make_shared<ScanWorklistWakeups>(otherToken);
    const auto refused = QCoro::waitFor(ingest->runIngest(store, 0, std::nullopt, false, otherCensus, otherToken, {}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "A scan is already adding photos to your library.");
    EXPECT_TRUE(otherToken->isCancelled());
    EXPECT_FALSE(QCoro::waitFor(otherCensus->wait())) << "the refused walk's wake-ups have ended";
    EXPECT_FALSE(QCoro::waitFor(ingest->runIngest(store, 0, std::nullopt, false, nullptr, nullptr, {})));
    EXPECT_TRUE(ingest->state().isRunning);
    EXPECT_EQ(ingest->state().progressText, text);
    EXPECT_FALSE(token->isCancelled());

    census->finish();
    EXPECT_FALSE(QCoro::waitFor(std::move(running)));
    EXPECT_FALSE(ingest->state().isRunning);
    EXPECT_FALSE(token->isCancelled()) << "the walk had ended by itself";
    EXPECT_EQ(ingest->lastOutcome(), OperationLogOutcome::completed);

    // Beside a walk the run's token is the walk's own: a stop pending before the start cancels it.
    const auto walkToken = std::make_shared<WholeMachineDiscoveryCancelToken>();
    const auto walkCensus = std::make_shared<ScanWorklistWakeups>(walkToken);
    EXPECT_FALSE(QCoro::waitFor(ingest->runIngest(store, 0, std::nullopt, false, walkCensus, nullptr, [] { return true; })));
    EXPECT_TRUE(ingest->state().isStopRequested);
    EXPECT_TRUE(walkToken->isCancelled());
}

// A failure beside a walk stops that walk when it is seen: the walk's token is cancelled, not
// as the user's stop, and its wake-ups end while the step read ahead is still being read. The
// run then ends stopped, with the failure.
TEST_F(SavedRunFixture, AFailureBesideAWalkStopsTheWalkBeforeTheStepAheadIsRead)
{
    const fs::path drive = m_folders.root() / "DriveF";
    // Videos are always read, so each step asks the reader; one folder per step at first.
    ingesttesting::writeText(drive / "DCIM/100/CLIP_1.mov", "first");
    ingesttesting::writeText(drive / "DCIM/101/CLIP_2.mov", "second");
    const ScanWorklistStore store = worklist(drive, "JOB-F", true);
    const std::string refusal = "The catalogue was closed.";
    int admissions = 0;
    int reads = 0;
    bool aheadHeld = false;
    bool released = false;
    WholeMachineIngestServices services;
    // The third question comes after the first step is stored, once the step ahead is being read.
    services.confirmAdmission = [&]() -> QCoro::Task<std::optional<std::string>> {
        if (++admissions < 3)
            co_return std::nullopt;
        while (!aheadHeld)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return refusal;
    };
    services.readFiles = [&](std::vector<std::string>, int64_t) -> QCoro::Task<RawBatchResult> {
        if (++reads == 2) {
            aheadHeld = true;
            while (!released)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        co_return RawBatchResult{};
    };
    auto ingest = std::make_shared<WholeMachineGeneralIngest>(services);
    const auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
    const auto census = std::make_shared<ScanWorklistWakeups>(token);
    QCoro::Task<std::optional<ScanWorklistStore::Failure>> running =
        ingest->runIngest(store, 0, std::nullopt, false, census, token, {});
    const bool stoppedWhileReading =
        waitUntil([&] { return admissions >= 3 && token->isCancelled(); }, std::chrono::seconds(10));
    const bool wasHeld = aheadHeld && !released;
    released = true;
    const std::optional<ScanWorklistStore::Failure> failure = QCoro::waitFor(std::move(running));
    ASSERT_TRUE(wasHeld) << "the step ahead was not being read";
    EXPECT_TRUE(stoppedWhileReading) << "the walk went on until the step ahead was read";
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, refusal);
    EXPECT_FALSE(token->wasStoppedByUser());
    EXPECT_FALSE(QCoro::waitFor(census->wait())) << "the walk's wake-ups have ended";
    const WholeMachineIngestState& state = ingest->state();
    EXPECT_FALSE(state.isRunning);
    EXPECT_EQ(state.progressText,
              "Stopped. Everything confirmed so far is kept. The Scan Everything window shows the reason.");
    EXPECT_EQ(ingest->lastOutcome(), OperationLogOutcome::failed);
}

namespace {

// The saved run or the in-memory run, both with downloads for missing thumbnails. `ended`: it
// ended, and how: true without a failure.
QCoro::Task<void> runWithDownloads(std::shared_ptr<WholeMachineGeneralIngest> ingest, ScanWorklistStore store,
                                   bool inMemory, std::shared_ptr<WholeMachineDiscoveryCancelToken> token,
                                   std::shared_ptr<std::optional<bool>> ended)
{
    if (inMemory) {
        auto running = ingest->runInMemory(store, std::nullopt, true, token,
                                           std::make_shared<WholeMachineDiscoveryRelay>(), {});
        const auto answer = co_await std::move(running);
        *ended = std::holds_alternative<InMemoryRunResult>(answer) && !std::get<InMemoryRunResult>(answer).failure;
        co_return;
    }
    auto running = ingest->runIngest(store, 0, std::nullopt, true, nullptr, token, {});
    *ended = !(co_await std::move(running));
}

}  // namespace

// A stop, or the program's end, while the operation log admits no new jobs ends the run's wait
// for it: the run ends, adds nothing, and opens neither its "scan" nor its "materialize" log run,
// not even once the log admits new jobs again. The end cancels the run's token as a quit does.
TEST_F(IngestFixture, AStopWhileTheLogAdmitsNoNewJobsEndsTheRunAndOpensNoLogRun)
{
    struct Case {
        bool inMemory;
        bool quit;
        const char* name;
    };
    for (const Case& c : {Case{false, false, "S"}, Case{true, false, "M"}, Case{false, true, "Q"}}) {
        SCOPED_TRACE(std::string(c.inMemory ? "the in-memory run" : "the saved run") + (c.quit ? ", quit" : ""));
        const fs::path drive = m_folders.root() / (std::string("Drive") + c.name);
        ingesttesting::writeJpeg(drive / "DCIM/IMG_1.jpg");
        std::optional<ScanWorklistStore> worklist;
        walkedWorklist(drive, "D", std::string("JOB-A") + c.name, worklist);
        ASSERT_TRUE(worklist);
        const size_t logRuns = QCoro::waitFor(coreapi::listOperationLogs(50)).size();
        auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{
            .scanService = &m_scan, .operationLog = &m_recorder, .walkContext = WholeMachineWalkContext{.userName = "u"}});
        m_admission.setOpen(false);
        const auto ended = std::make_shared<std::optional<bool>>();
        const auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
        QCoro::Task<void> running = runWithDownloads(ingest, *worklist, c.inMemory, token, ended);
        const bool waited = waitUntil([&] { return m_admission.waiterCount() == 1; });
        if (c.quit) {
            token->cancel();
            ingest->endLogAdmissionWait();
        } else {
            ingest->requestStop();
        }
        const bool stopped = waitUntil([&] { return ended->has_value(); }, std::chrono::seconds(10));
        EXPECT_EQ(m_admission.waiterCount(), 0u);
        m_admission.setOpen(true);  // a run the stop did not reach goes on from here
        QCoro::waitFor(std::move(running));
        ASSERT_TRUE(waited) << "the run waits for the log";
        EXPECT_TRUE(stopped) << "the stop did not end the wait";
        const WholeMachineIngestState& state = ingest->state();
        EXPECT_FALSE(state.isRunning);
        EXPECT_TRUE(state.isStopRequested);
        if (!c.quit) {
            EXPECT_EQ(*ended, true);
        }
        EXPECT_FALSE(state.materializeLogRunId);
        EXPECT_EQ(catalogued(), 0u);
        EXPECT_EQ(QCoro::waitFor(coreapi::listOperationLogs(50)).size(), logRuns) << "a log run was opened";
        if (c.quit) {  // a quit called off: the next run opens its log runs again
            const auto again = std::make_shared<std::optional<bool>>();
            QCoro::waitFor(runWithDownloads(ingest, *worklist, false,
                                            std::make_shared<WholeMachineDiscoveryCancelToken>(), again));
            EXPECT_GT(QCoro::waitFor(coreapi::listOperationLogs(50)).size(), logRuns) << "the next run opened no log";
        }
    }
}

// Downloads agreed to at Go move the sheet's download bar as the run tries them: the coordinator
// hands the sheet the share of the plan's files the ingest has tried. Here no provider answers,
// so each try ends failed and the file stays in the cloud. A saved scan that carries on by itself
// tries no download and shows no bar.
TEST_F(SavedRunFixture, TheSheetsDownloadBarFollowsTheFilesTheIngestTriedToDownload)
{
    for (const bool byItself : {false, true}) {
        SCOPED_TRACE(byItself ? "carried on by itself" : "resumed by the user");
        const fs::path drive = m_folders.root() / (byItself ? "DriveS" : "DriveC");
        const std::vector<std::string> online = writePhotos(drive, {"IMG_1.jpg", "IMG_2.jpg"});
        // Placeholders as a provider leaves them: a size, no blocks on the disk, the provider's mark.
        for (const std::string& path : online) {
            fs::resize_file(path, 0);
            fs::resize_file(path, 1000);
            if (::setxattr(path.c_str(), platform::kProviderPlaceholderAttribute, "1", 1, 0) != 0)
                GTEST_SKIP() << "the test folder takes no extended attributes";
        }
        const ScanWorklistStore store = worklist(drive, byItself ? "JOB-S" : "JOB-C", false, QJsonValue(QJsonObject()));
        ASSERT_FALSE(WholeMachineRunCompletion::writeInMemoryScan(store));
        ScanSavedChoices choices;
        choices.otherFields.insert(
            QStringLiteral("cloudPlan"),
            WholeMachineCloudDownloadPlan{.consentedRoots = {drive.string()}, .expectedFiles = 2, .expectedBytes = 2000}
                .toJson());
        ASSERT_FALSE(WholeMachineRunCompletion::writeSavedChoices(choices, store));

        platform::Preferences preferences(m_folders.root() / (drive.filename().string() + ".json"));
        ovelmere::testing::ReaderHarness harness;
        QThreadPool metadataLane;
        QThreadPool wholeMachineLane;
        QThreadPool pool;
        ScanService scan(harness.reader, preferences, metadataLane, wholeMachineLane);
        const std::vector<WholeMachineVolume> volumes{
            {.rootPath = drive.string(), .displayName = drive.filename().string(), .kind = WholeMachineVolumeKind::external}};
        WholeMachineDrivesCoordinator coordinator(
            {.preferences = &preferences,
             .core = m_core,
             .binding = [this] { return m_binding; },
             .listVolumes = [volumes] { return volumes; },
             .writersBusyReason = [] { return std::optional<std::string>(); },
             .catalogPhotoCount = [] { return int64_t(0); },
             .walkContext = WholeMachineWalkContext{.home = "/home/u", .userName = "u"},
             .ingest = {.scanService = &scan,
                        .hasRoom = [](int64_t, const std::string&) { return RoomAnswer::room; }}},
            pool);
        WholeMachineCoordinatorSheetModel model(coordinator, [] { return int64_t(0); });
        WholeMachineDrivesSheet sheet(model, {});
        std::vector<double> shown;
        QObject::connect(&coordinator, &WholeMachineDrivesCoordinator::changed, &sheet, [&sheet, &shown] {
            for (const QProgressBar* bar : sheet.findChildren<QProgressBar*>())
                if (bar->accessibleName() == QStringLiteral("Download progress")) {
                    const double fraction =
                        double(bar->value() - bar->minimum()) / double(bar->maximum() - bar->minimum());
                    if (shown.empty() || shown.back() != fraction)
                        shown.push_back(fraction);
                }
        });

        QCoro::waitFor(coordinator.resumeSavedScan(byItself));
        ASSERT_TRUE(waitUntil([&] {
            return coordinator.phase() == WholeMachineDrivesCoordinator::Phase::finished ||
                   coordinator.phase() == WholeMachineDrivesCoordinator::Phase::failed;
        }));
        const WholeMachineIngestState& state = coordinator.generalIngest().state();
        EXPECT_EQ(state.sum(&Tally::skippedCloudOnly), 2) << "both stay in the cloud";
        if (byItself) {
            EXPECT_FALSE(state.cloudPlan);
            EXPECT_EQ(state.downloadExpectedFiles, 0);
            EXPECT_EQ(state.sum(&Tally::downloadAttempted), 0);
            EXPECT_TRUE(shown.empty()) << "a download bar for a run that downloads nothing";
            continue;
        }
        EXPECT_EQ(state.downloadExpectedFiles, 2);
        EXPECT_EQ(state.downloadProcessed, 2) << state.downloadHaltedReason.value_or("no halt");
        EXPECT_EQ(state.sum(&Tally::downloadAttempted), 2);
        ASSERT_FALSE(shown.empty()) << "no download bar while the run added photos";
        EXPECT_EQ(shown.front(), 0.0);
        EXPECT_EQ(shown.back(), 1.0) << "both files of the plan were tried";
    }
}

// The drive check of a saved scan: a replaced drive is refused before anything else; a Time
// Machine backup drive that is the one the scan began with is refused only by the check before
// the walk, which also lists the root.
TEST_F(SavedRunFixture, TheDriveCheckRefusesAReplacedDriveFirstAndABackupOnlyBeforeTheWalk)
{
    const fs::path backup = m_folders.root() / "Backup";
    fs::create_directories(backup / "Backups.backupdb");
    bool replaced = false;
    m_core.driveIdentity = [&replaced](const std::string& root) -> std::optional<std::string> {
        return "drive|" + root + (replaced ? "|another" : "");
    };
    const ScanWorklistStore store = worklist(backup, "JOB-TM", false);
    const std::string refusal = "This is a Time Machine backup drive, and Time Machine backups are never scanned. How "
                                "it was recognized: Backups.backupdb exists at the volume root.";
    const std::string notSame = "Ovelmere could not confirm that " + backup.string() +
                                " is the same drive the scan began with, so it was not read.";
    struct Case {
        bool replaced;
        bool checksTimeMachine;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {false, false, std::nullopt},
        {false, true, refusal},
        {true, false, notSame},
        {true, true, notSame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.replaced ? "replaced" : "same drive") + (c.checksTimeMachine ? ", before the walk" : ""));
        replaced = c.replaced;
        EXPECT_EQ(wholeMachineSavedRootProblem(store, backup.string(), c.checksTimeMachine), c.problem);
    }
}

// A saved run over a drive with a photo only in the cloud: left there because the user did not
// agree to download it, the photo is done with; when its download was tried and failed, it is
// kept to be tried again, and the run's next attempt lists it as retryable.
TEST_F(IngestFixture, ACloudOnlyPhotoWhoseDownloadFailedIsTriedAgainNotSkipped)
{
    for (const bool agreed : {false, true}) {
        SCOPED_TRACE(agreed ? "download agreed to" : "left in the cloud");
        const fs::path drive = m_folders.root() / (agreed ? "DriveAgreed" : "DriveLeft");
        ingesttesting::writeJpeg(drive / "DCIM/IMG_1.jpg");
        const fs::path online = drive / "DCIM/IMG_2.jpg";
        ingesttesting::writeText(online, "");
        fs::resize_file(online, 1000);  // a size and no blocks, as a provider leaves a placeholder
        if (::setxattr(online.c_str(), platform::kProviderPlaceholderAttribute, "1", 1, 0) != 0)
            GTEST_SKIP() << "the test folder takes no extended attributes";
        std::optional<ScanWorklistStore> worklist;
        walkedWorklist(drive, "D", agreed ? "JOB-AGREED" : "JOB-LEFT", worklist);
        ASSERT_TRUE(worklist);
        auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{
            .scanService = &m_scan,
            .operationLog = &m_recorder,
            .hasRoom = [](int64_t, const std::string&) { return RoomAnswer::room; },
            .walkContext = WholeMachineWalkContext{.userName = "u"}});
        std::optional<WholeMachineCloudDownloadPlan> plan;
        if (agreed)
            plan = WholeMachineCloudDownloadPlan{
                .consentedRoots = {drive.string()}, .expectedFiles = 1, .expectedBytes = 1000};
        const auto failure = QCoro::waitFor(ingest->runIngest(*worklist, 0, plan, false, nullptr, nullptr, {}));
        ASSERT_FALSE(failure) << failure->description();
        const WholeMachineIngestState& state = ingest->state();
        EXPECT_EQ(state.sum(&Tally::inserted), 1);
        EXPECT_EQ(state.sum(&Tally::skippedCloudOnly), 1);
        EXPECT_EQ(state.sum(&Tally::downloadFailed), agreed ? 1 : 0) << state.downloadHaltedReason.value_or("no halt");
        const auto counts = worklist->counts();
        ASSERT_TRUE(counts.value);
        EXPECT_EQ(counts.value->pending, 0);
        EXPECT_EQ(counts.value->retryable, agreed ? 1 : 0);
        EXPECT_EQ(counts.value->acknowledged, agreed ? 1 : 2);
    }
}

// A stop that comes once a step's receipts are built but before they are sent: the photo left in
// the cloud stays listed, as it would had the stop come first, while the stored photo is
// acknowledged.
TEST_F(IngestFixture, ACloudOnlyPhotoOfAStoppedWalkStaysUnacknowledgedThoughItsStepWasBuilt)
{
    const fs::path drive = m_folders.root() / "DriveStopped";
    ingesttesting::writeJpeg(drive / "DCIM/IMG_1.jpg");
    const fs::path online = drive / "DCIM/IMG_2.jpg";
    ingesttesting::writeText(online, "");
    fs::resize_file(online, 1000);
    if (::setxattr(online.c_str(), platform::kProviderPlaceholderAttribute, "1", 1, 0) != 0)
        GTEST_SKIP() << "the test folder takes no extended attributes";
    std::optional<ScanWorklistStore> worklist;
    walkedWorklist(drive, "D", "JOB-STOPPED", worklist);
    ASSERT_TRUE(worklist);
    auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{
        .scanService = &m_scan, .operationLog = &m_recorder, .walkContext = WholeMachineWalkContext{.userName = "u"}});
    // The step's tallies are published before its receipts are built and its progress text after.
    const auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
    int seen = 0;
    QObject::connect(ingest.get(), &WholeMachineGeneralIngest::changed, [&] {
        if (ingest->state().sum(&Tally::skippedCloudOnly) >= 1 && ++seen == 2)
            token->cancel();
    });
    const auto failure = QCoro::waitFor(ingest->runIngest(*worklist, 0, std::nullopt, false, nullptr, token, {}));
    ASSERT_FALSE(failure) << failure->description();
    ASSERT_TRUE(token->isCancelled());
    EXPECT_EQ(ingest->state().sum(&Tally::inserted), 1);
    const auto counts = worklist->counts();
    ASSERT_TRUE(counts.value);
    EXPECT_EQ(counts.value->acknowledged, 1) << "the stored photo only";
    EXPECT_EQ(counts.value->pending, 1) << "the cloud photo stays listed for the next run";
}

// A saved run for missing thumbnails brings down two cloud-only photos that have none. Once
// catalogued, those photos have their thumbnails made again in the same step: one is usable by
// then; the other cannot be made from a drive that is a folder, not a mounted volume, so it is
// listed to try again and the report names it. The local photo beside them needs nothing.
TEST_F(IngestFixture, ASavedRunMakesAgainTheThumbnailsOfThePhotosItsStepDownloaded)
{
    const fs::path drive = m_folders.root() / "DriveM";
    ingesttesting::writeJpeg(drive / "DCIM/IMG_1.jpg");
    const fs::path unmade = drive / "DCIM/IMG_2.jpg";
    const fs::path madeMeanwhile = drive / "DCIM/IMG_3.jpg";
    for (const fs::path& online : {unmade, madeMeanwhile}) {
        ingesttesting::writeJpeg(online);
        if (::setxattr(online.c_str(), platform::kProviderPlaceholderAttribute, "1", 1, 0) != 0)
            GTEST_SKIP() << "the test folder takes no extended attributes";
    }
    std::optional<ScanWorklistStore> worklist;
    walkedWorklist(drive, "M", "JOB-M", worklist);
    ASSERT_TRUE(worklist);

    const fs::path cache = m_folders.root() / "Thumbnails";
    const auto cacheFile = [cache](const std::string& path) {
        return cache / (fs::path(path).filename().string() + ".thumb");
    };
    ingesttesting::writeText(cacheFile((drive / "DCIM/IMG_1.jpg").string()), "thumbnail");
    std::set<std::string> downloads;
    auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{
        .scanService = &m_scan,
        .operationLog = &m_recorder,
        .downloadCloudFile = [&](std::string path, double,
                                 std::function<bool()>) -> QCoro::Task<CloudMaterializeOutcome> {
            downloads.insert(path);
            ::removexattr(path.c_str(), platform::kProviderPlaceholderAttribute);
            if (path == madeMeanwhile.string())
                ingesttesting::writeText(cacheFile(path), "thumbnail");
            co_return CloudMaterializeOutcome{.kind = CloudMaterializeOutcome::Kind::materialized};
        },
        .hasRoom = [](int64_t, const std::string&) { return RoomAnswer::room; },
        .thumbnails = ScanThumbnailServices{.cacheURL = cacheFile,
                                            .decodes = [](const fs::path& file) { return fs::exists(file); },
                                            .rebuild = [](const coreapi::ImageRecord&) { return true; }},
        .walkContext = WholeMachineWalkContext{.userName = "u"}});
    const auto failure = QCoro::waitFor(ingest->runIngest(*worklist, 0, std::nullopt, true, nullptr, nullptr, {}));
    ASSERT_FALSE(failure) << failure->description();

    EXPECT_EQ(downloads, (std::set<std::string>{unmade.string(), madeMeanwhile.string()}));
    EXPECT_TRUE(uncatalogued({unmade.string(), madeMeanwhile.string()}).empty()) << "both downloaded photos are added";
    const auto counts = worklist->counts();
    ASSERT_TRUE(counts.value);
    EXPECT_EQ(counts.value->pending, 0);
    EXPECT_EQ(counts.value->retryable, 1) << "the photo whose thumbnail could not be made";
    EXPECT_EQ(counts.value->acknowledged, 2);
    EXPECT_EQ(ingest->lastOutcome(), OperationLogOutcome::failed);
    const std::string& report = ingest->state().completionReportText;
    EXPECT_NE(report.find("Thumbnails that could not be made and will be tried again: 1."), std::string::npos)
        << report;
    EXPECT_NE(report.find(unmade.string() + ": The original is no longer on its approved source for thumbnail repair."),
              std::string::npos)
        << report;
}
