#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <QJsonArray>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/savedscan/ScanFollowUpSettlements.h"
#include "app/savedscan/ScanSavedChoices.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "app/scan/testing/CoreApplication.h"
#include "app/wholemachine/coordinator/WholeMachineDriveWork.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"
#include "app/wholemachine/report/WholeMachineRunCompletion.h"
#include "app/wholemachine/tests/EventLoopWait.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;
using Coordinator = WholeMachineDrivesCoordinator;
using Choice = Coordinator::DriveChoice;
using Store = ScanWorklistStore;

namespace {

QCoreApplication& application()
{
    return ovelmere::testing::ensureCoreApplication();
}

// The header of a saved scan whose choices the user accepted with Go: resuming it adds what it finds.
const QJsonValue kAcceptedSelection =
    QJsonValue(QJsonObject{{"choices", QJsonObject{{"version", 1}, {"libraryPaths", QJsonArray()}}}});

void write(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "data";
}

// Runs the event loop until the coordinator reports the end of a run (or 20 s pass).
void waitForRunEnd(Coordinator& coordinator)
{
    QEventLoop loop;
    QObject::connect(&coordinator, &Coordinator::runEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
    loop.exec();
}

class CoordinatorFixture : public ::testing::Test {
protected:
    void SetUp() override { application(); }

    Coordinator::Services services()
    {
        return {.preferences = &m_preferences,
                .core = m_core,
                .binding = [this] { return m_binding; },
                .listVolumes = [this] { return m_volumes; },
                .writersBusyReason = [this] { return m_busy; },
                .showAlert = [this](const QString& message, const QString&) { m_alerts.push_back(message); },
                .catalogPhotoCount = [] { return int64_t(0); },
                .walkContext = WholeMachineWalkContext{.home = "/home/u", .userName = "u"}};
    }

    void openCatalogue()
    {
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((m_folder / "catalogue.db").string())));
        const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
        ASSERT_FALSE(pair.error);
        m_binding = coreapi::ScanWorklistBinding{pair.incarnation, pair.fileIdentity};
        m_core = ScanWorklistCore::live();
        m_core.availableBytes = [] { return std::optional<uint64_t>(Store::kCatalogueReserveBytes); };
        m_core.driveIdentity = [](const std::string& root) -> std::optional<std::string> { return "drive|" + root; };
    }

    // The application's saved-scan admission over the open catalogue; refused while
    // `m_backupRunning` is set.
    ScanCatalogueBinding& bindCatalogue()
    {
        m_savedScanBinding = std::make_unique<ScanCatalogueBinding>(
            m_folder / "data" / ".Ovelmere-scan-incarnation.json", m_registry, CatalogueIncarnationCalls::core(),
            [this] { return m_backupRunning; });
        QCoro::waitFor(m_savedScanBinding->bootstrap());
        EXPECT_TRUE(m_savedScanBinding->baseline()) << m_savedScanBinding->lastFailure().value_or("");
        return *m_savedScanBinding;
    }

    Coordinator::Services admittedServices()
    {
        Coordinator::Services admitted = services();
        admitted.savedScanBinding = [this] { return m_savedScanBinding.get(); };
        return admitted;
    }

    ovelmere::testing::TempDir m_folder;
    platform::Preferences m_preferences{m_folder / "preferences.json"};
    CatalogueBindingRegistry m_registry;
    std::unique_ptr<ScanCatalogueBinding> m_savedScanBinding;
    bool m_backupRunning = false;
    QThreadPool m_pool;
    ScanWorklistCore m_core{};
    std::optional<coreapi::ScanWorklistBinding> m_binding{};
    std::vector<WholeMachineVolume> m_volumes{};
    std::optional<std::string> m_busy{};
    std::vector<QString> m_alerts{};
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    CullingProgressTracker m_culling{m_notifier, {}};
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_culling};
};

// A saved scan of one folder holding one photo, whose choices were never accepted.
Store savedLookOf(const ScanWorklistCore& core, const coreapi::ScanWorklistBinding& binding, const fs::path& drive,
                  const std::string& jobID)
{
    write(drive / "a" / "1.jpg");
    auto created = Store::create(core, binding.incarnation, binding.fileIdentity,
                                 {{.rootPath = drive.string(), .displayName = "Drive"}}, jobID, {}, {}, {});
    EXPECT_TRUE(created.value);
    return *created.value;
}

using wholemachinetesting::waitUntil;

std::optional<coreapi::OperationLogRun> lastRunOfKind(const std::string& kind)
{
    for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(50)))
        if (run.kind == kind)
            return run;
    return std::nullopt;
}

}  // namespace

TEST_F(CoordinatorFixture, ListsDrivesWithTheirDefaultChoices)
{
    m_volumes = {{.rootPath = "/", .displayName = "Startup Disk", .kind = WholeMachineVolumeKind::boot},
                 {.rootPath = "/media/u/Card", .displayName = "Card", .kind = WholeMachineVolumeKind::external},
                 {.rootPath = "/mnt/share", .displayName = "share", .kind = WholeMachineVolumeKind::network},
                 {.rootPath = "/media/u/TM", .displayName = "TM", .kind = WholeMachineVolumeKind::timeMachine}};
    Coordinator coordinator(services(), m_pool);
    QCoro::waitFor(coordinator.beginSession());
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::choosing);
    EXPECT_TRUE(coordinator.isPresenting());
    EXPECT_EQ(coordinator.driveChoices(), (std::map<std::string, Choice>{{"/", Choice::scanAndLookForCatalogs},
                                                                         {"/media/u/Card", Choice::scan},
                                                                         {"/mnt/share", Choice::dontScan}}));
    EXPECT_EQ(coordinator.selectedRoots(), (std::set<std::string>{"/", "/media/u/Card"}));
    coordinator.setDriveChoice(Choice::scan, "/media/u/TM");
    EXPECT_FALSE(coordinator.driveChoices().contains("/media/u/TM")) << "a Time Machine drive cannot be chosen";
    coordinator.setDriveChoice(Choice::scan, "/mnt/share");
    EXPECT_TRUE(coordinator.selectedRoots().contains("/mnt/share"));

    m_volumes.clear();
    Coordinator empty(services(), m_pool);
    QCoro::waitFor(empty.beginSession());
    EXPECT_EQ(empty.phase(), Coordinator::Phase::failed);
    EXPECT_EQ(empty.phaseMessage(), "No mounted volumes were found. Ovelmere scans what is mounted.");
}

TEST_F(CoordinatorFixture, AShareListedWithoutAskingIsDescribedInFullOnceItIsChosen)
{
    const fs::path share = m_folder / "share";
    fs::create_directories(share);
    m_volumes = {{.rootPath = share.string(),
                  .displayName = "share",
                  .kind = WholeMachineVolumeKind::network,
                  .timeMachineEvidence = "not looked at until this drive is included",
                  .isMountedOutsideVolumesFolder = true,
                  .wasDescribedWithoutAsking = true}};
    Coordinator coordinator(services(), m_pool);
    QCoro::waitFor(coordinator.beginSession());
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::choosing);
    coordinator.setDriveChoice(Choice::scan, share.string());
    ASSERT_TRUE(waitUntil([&] { return !coordinator.volumes().at(0).wasDescribedWithoutAsking; }))
        << "the share was never described again";
    const WholeMachineVolume& described = coordinator.volumes().at(0);
    EXPECT_EQ(described.rootPath, share.string());
    EXPECT_TRUE(described.totalCapacityBytes) << "asked for its sizes";
    EXPECT_NE(described.timeMachineEvidence, "not looked at until this drive is included");
}

TEST_F(CoordinatorFixture, GoWhileAFileImportWritesIsRefusedAndKeepsTheChoices)
{
    m_volumes = {{.rootPath = "/media/u/Card", .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    m_busy = "a File Import is in progress";
    Coordinator coordinator(services(), m_pool);
    QCoro::waitFor(coordinator.beginSession());
    const auto choices = coordinator.driveChoices();
    EXPECT_FALSE(QCoro::waitFor(coordinator.go()));
    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0], "Not right now: a File Import is in progress");
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::choosing);
    EXPECT_EQ(coordinator.driveChoices(), choices);
    EXPECT_EQ(coordinator.selectedRoots(), (std::set<std::string>{"/media/u/Card"}));
}

TEST_F(CoordinatorFixture, GoWalksTheChosenDrivesIntoTheSavedScan)
{
    openCatalogue();
    const fs::path card = m_folder / "Card";
    write(card / "DCIM" / "1.jpg");
    write(card / "DCIM" / "2.jpg");
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    Coordinator coordinator(services(), m_pool);
    QCoro::waitFor(coordinator.beginSession());
    ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::finished);
    ASSERT_TRUE(coordinator.lastResult());
    EXPECT_EQ(coordinator.lastResult()->total(&WholeMachineRootDiscovery::mediaCandidates), 2);
    // The run added what it found: its report is no look's.
    EXPECT_TRUE(coordinator.reportText().startsWith("WHAT THE SCAN LOOKED THROUGH\n"))
        << coordinator.reportText().toStdString();
    EXPECT_FALSE(coordinator.reportText().contains("Nothing was added to your library"));
    EXPECT_TRUE(coordinator.reportText().contains("\n  Card   (external drive)\n"));
    EXPECT_TRUE(coordinator.discoveryTechnicalText().contains("Card   [External]   " + QString::fromStdString(card.string())));
    // Its last progress is the run's, with one line for the drive.
    EXPECT_TRUE(coordinator.progressText().endsWith("\n\nCard: finished, 0 added"))
        << coordinator.progressText().toStdString();
    EXPECT_TRUE(m_preferences.hasStoredValue("scannedDirectoryBookmarks")) << "a listable drive is granted without asking";
    // Go walked through the worklist, and marked the saved scan to be carried on in memory.
    EXPECT_EQ(coordinator.savedReceiptSummary().rfind("Saved scan so far: ", 0), 0u) << coordinator.savedReceiptSummary();
    ASSERT_TRUE(coordinator.savedScanID());
    auto opened = Store::open(m_core, *coordinator.savedScanID(), *m_binding);
    ASSERT_TRUE(opened.value);
    EXPECT_EQ(WholeMachineRunCompletion::readsAsInMemoryScan(*opened.value).value, true);
}

TEST_F(CoordinatorFixture, AnInterruptedRunCarriesOnByItselfButNotAThirdTimeWithoutProgress)
{
    openCatalogue();
    const fs::path drive = m_folder / "drive";
    for (const char* folder : {"a", "b", "c"})
        write(drive / folder / "p.jpg");
    {
        // The last launch's run, stopped after its first folder.
        auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                     {{.rootPath = drive.string(), .displayName = "Drive"}}, "JOB-S", kAcceptedSelection, {}, {});
        ASSERT_TRUE(created.value);
        ASSERT_FALSE(WholeMachineRunCompletion::writeInMemoryScan(*created.value));
        write(drive / "top.jpg");
        WholeMachineDiscovery::discoverWorklist(*created.value, nullptr, nullptr, [] { return false; },
                                                WholeMachineWalkContext{.userName = "u"});
    }

    // Two launches whose self-started runs end the process before they get anywhere.
    for (int launch = 0; launch < 2; ++launch) {
        auto coordinator = std::make_unique<Coordinator>(services(), m_pool);
        ASSERT_TRUE(QCoro::waitFor(coordinator->checkSelfStartAtLaunch())) << "launch " << launch;
        ASSERT_TRUE(coordinator->takeUpPendingSelfStart());
        EXPECT_FALSE(coordinator->isPresenting()) << "no window";
        coordinator.reset();  // the process ends without settling anything
        m_pool.waitForDone();
    }
    Coordinator third(services(), m_pool);
    EXPECT_FALSE(QCoro::waitFor(third.checkSelfStartAtLaunch()));
    EXPECT_EQ(third.phase(), Coordinator::Phase::failed);
    EXPECT_EQ(third.phaseMessage(),
              "This scan took itself up twice after Ovelmere was started and got no further, so it was not started a "
              "third time. To continue it, choose Saved Scan, then Resume Saved Scan.");

    // The user resumes it; the run walks the drive again in memory, looks at each file once
    // and settles the saved scan.
    Coordinator user(services(), m_pool);
    const QUuid runBefore = user.runID();
    QCoro::waitFor(user.resumeSavedScan(false));
    EXPECT_EQ(user.phase(), Coordinator::Phase::finished);
    EXPECT_EQ(user.savedScanID(), "JOB-S");
    EXPECT_EQ(user.runID(), runBefore) << "a job ID that is no UUID leaves the run's identity as it was";
    ASSERT_TRUE(user.lastIngestOutcome());
    EXPECT_EQ(wholeMachineTallySum(user.lastIngestOutcome()->tallies, &WholeMachineIngestDriveTally::candidates), 4);
    auto opened = Store::open(m_core, "JOB-S", *m_binding);
    ASSERT_TRUE(opened.value);
    EXPECT_EQ(WholeMachineRunCompletion::readSavedRunState(*opened.value).value->phase, "ingestSettled");
    const auto record = SavedScanSelfStartRecord::load(m_preferences);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->triesWithoutProgress, 0) << "the user's start clears the tries";
}

TEST_F(CoordinatorFixture, ASelfStartedRunFinishesWithNoWindowAndNotesDownloadsOnlyWhenSomeWereChosen)
{
    openCatalogue();
    struct Case {
        const char* what;
        std::optional<ScanSavedChoices> choices;
        bool noted;
    };
    ScanSavedChoices withPlan;
    withPlan.otherFields.insert(
        "cloudPlan",
        WholeMachineCloudDownloadPlan{.consentedRoots = {"/media/u/Card"}, .expectedFiles = 1, .expectedBytes = 10}.toJson());
    const Case cases[] = {
        {"no saved choices: nothing was asked for", std::nullopt, false},
        {"choices without a plan or thumbnail downloads", ScanSavedChoices{}, false},
        {"choices with a cloud plan", withPlan, true},
        {"choices asking for missing thumbnails", ScanSavedChoices{.materializeForMissingThumbnails = true}, true},
    };
    int job = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string jobID = "JOB-T" + std::to_string(++job);
        const fs::path drive = m_folder / jobID;
        write(drive / "a" / "p.jpg");
        write(drive / "top.jpg");
        auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                     {{.rootPath = drive.string(), .displayName = "Drive"}}, jobID, kAcceptedSelection, {}, {});
        ASSERT_TRUE(created.value);
        ASSERT_FALSE(WholeMachineRunCompletion::writeInMemoryScan(*created.value));
        WholeMachineDiscovery::discoverWorklist(*created.value, nullptr, nullptr, [] { return false; },
                                                WholeMachineWalkContext{.userName = "u"});
        if (c.choices) {
            ASSERT_FALSE(created.value->performExpectingDone({.value = coreapi::ScanWorklistOperation::WriteState{
                                                                  .key = "choices", .value = encodeChoices(*c.choices)}}));
        }
        Coordinator coordinator(services(), m_pool);
        ASSERT_TRUE(QCoro::waitFor(coordinator.checkSelfStartAtLaunch()));
        ASSERT_TRUE(coordinator.takeUpPendingSelfStart());
        waitForRunEnd(coordinator);
        EXPECT_EQ(coordinator.phase(), Coordinator::Phase::finished);
        EXPECT_FALSE(coordinator.isPresenting()) << "a run that started by itself never shows its report";
        EXPECT_FALSE(coordinator.generalIngest().state().materializeForMissingThumbnails)
            << "a run that started by itself downloads nothing";
        auto opened = Store::open(m_core, jobID, *m_binding);
        ASSERT_TRUE(opened.value);
        EXPECT_EQ(WholeMachineRunCompletion::readSavedRunState(*opened.value).value->phase, "ingestSettled");
        EXPECT_EQ(WholeMachineRunCompletion::readDownloadsWithheldBySelfStart(*opened.value).value, c.noted);
        ASSERT_FALSE(coordinator.completionMessages().empty());
        EXPECT_EQ(coordinator.completionMessages().front() == WholeMachineRunCompletion::kWithheldDownloadsNote,
                  c.noted)
            << "the note, when there is one, comes first";
        const auto record = SavedScanSelfStartRecord::load(m_preferences);
        ASSERT_TRUE(record);
        EXPECT_FALSE(record->running) << "the run's end settles its record";
        EXPECT_EQ(record->triesWithoutProgress, 0) << "it finished";
        // Adding is over; only the work after the scan is left of it.
        const auto standing = QCoro::waitFor(Coordinator(services(), m_pool).readSavedScanStanding());
        ASSERT_TRUE(standing);
        EXPECT_TRUE(standing->inWords.starts_with("ingestSettled, awaitingSearch, ")) << standing->inWords;
    }
}

TEST_F(CoordinatorFixture, AReportOfAnEarlierRunChangesNothing)
{
    m_volumes = {{.rootPath = "/media/u/Card", .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    Coordinator coordinator(services(), m_pool);
    QCoro::waitFor(coordinator.beginSession());
    int ended = 0;
    QObject::connect(&coordinator, &Coordinator::runEnded, [&ended] { ++ended; });
    coordinator.finishRun(QUuid::createUuid(), true, {"late"});
    QCoreApplication::processEvents();
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::choosing);
    EXPECT_TRUE(coordinator.completionMessages().empty());
    EXPECT_EQ(ended, 0);
}

TEST_F(CoordinatorFixture, GoWhileABackupOrRestoreKeepsWritersOutIsRefusedWithTheOtherJobsWords)
{
    m_volumes = {{.rootPath = "/media/u/Card", .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    bool blocked = true;
    Coordinator::Services gated = services();
    gated.backupRestoreBlocksWriters = [&blocked] { return blocked; };
    Coordinator coordinator(gated, m_pool);
    QCoro::waitFor(coordinator.beginSession());
    EXPECT_FALSE(QCoro::waitFor(coordinator.go()));
    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0], "Not right now: another catalog job is running") << "no writer named itself";
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::choosing);
    EXPECT_TRUE(coordinator.writersBlocked());
    blocked = false;
    m_busy = "a File Import is in progress";
    EXPECT_FALSE(coordinator.writersBlocked()) << "the gate, when installed, decides";
}

TEST_F(CoordinatorFixture, AnUnreadableSavedScanWhoseRunWasUnderWayHoldsFileImportUntilItReads)
{
    openCatalogue();
    const auto catalogue = m_binding;
    const fs::path drive = m_folder / "drive";
    write(drive / "a" / "p.jpg");
    auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                 {{.rootPath = drive.string(), .displayName = "Drive"}}, "JOB-W", {}, {}, {});
    ASSERT_TRUE(created.value);
    SavedScanSelfStartRecord::recordSelfStart(m_preferences, "JOB-W", {.rank = 0, .photos = 0},
                                              SavedScanSelfStartRecord::now() - 5, false);

    // The saved scan cannot be read at launch; it can again from the second pause on.
    m_binding.reset();
    int turns = 0;
    int pauses = 0;
    std::optional<std::string> line = "An unfinished File Import is waiting until the saved scan can be read.";
    Coordinator::Services held = services();
    held.fileImportTakesTurn = [&turns] { ++turns; };
    held.fileImportStatus = {.shownMessage = [&line] { return line; },
                             .setTransientNotice = [&line](std::optional<std::string> notice, bool) { line = notice; }};
    held.launchPause = [this, &pauses, catalogue](std::chrono::milliseconds) -> QCoro::Task<void> {
        if (++pauses == 2)
            m_binding = catalogue;
        return QCoro::sleepFor(std::chrono::milliseconds(0));
    };
    Coordinator coordinator(held, m_pool);
    EXPECT_FALSE(QCoro::waitFor(coordinator.checkSelfStartAtLaunch()));
    EXPECT_TRUE(coordinator.lastSavedScanReadFailed());
    EXPECT_TRUE(coordinator.holdsFileImport());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (coordinator.holdsFileImport() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(coordinator.holdsFileImport());
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(turns, 1) << "File Import takes its turn";
    EXPECT_FALSE(line) << "the waiting notice is taken down";
    const auto record = SavedScanSelfStartRecord::load(m_preferences);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->running);
    EXPECT_EQ(record->triesWithoutProgress, 1) << "settled against where the scan stands: no further on";
}

TEST_F(CoordinatorFixture, TheStandingReadsTheSavedPhaseAsStoredAndCountsUncataloguedFiles)
{
    openCatalogue();
    const fs::path drive = m_folder / "drive";
    write(drive / "a" / "p.jpg");
    // A look never accepted with Go has no standing: it does not carry on by itself.
    ASSERT_TRUE(Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                              {{.rootPath = drive.string(), .displayName = "Drive"}}, "JOB-L", {}, {}, {})
                    .value);
    Coordinator coordinator(services(), m_pool);
    EXPECT_FALSE(QCoro::waitFor(coordinator.readSavedScanStanding()));
    EXPECT_FALSE(coordinator.lastSavedScanReadFailed());
    // It is still offered for Resume at launch.
    EXPECT_FALSE(QCoro::waitFor(coordinator.checkSelfStartAtLaunch()));
    EXPECT_EQ(coordinator.savedScanID(), "JOB-L");
    EXPECT_TRUE(coordinator.savedScanDescription().starts_with("Saved scan started "));
    EXPECT_TRUE(coordinator.canResumeSavedScan());

    auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                 {{.rootPath = drive.string(), .displayName = "Drive"}}, "JOB-P", kAcceptedSelection,
                                 {}, {});
    ASSERT_TRUE(created.value);
    ASSERT_TRUE(WholeMachineDiscovery::discoverWorklist(*created.value, nullptr, nullptr, {},
                                                        WholeMachineWalkContext{.userName = "u"})
                    .result);
    // An older saved scan, not carried on in memory, has no standing either.
    EXPECT_FALSE(QCoro::waitFor(coordinator.readSavedScanStanding()));
    EXPECT_FALSE(coordinator.lastSavedScanReadFailed());
    ASSERT_FALSE(WholeMachineRunCompletion::writeInMemoryScan(*created.value));
    // Choices of another version than this program writes give no standing: the saved ones, or
    // else those the scan was begun with.
    using Operation = coreapi::ScanWorklistOperation;
    ASSERT_FALSE(created.value->performExpectingDone(
        {.value = Operation::WriteState{.key = "choices", .value = "{\"version\":2,\"libraryPaths\":[]}"}}));
    EXPECT_FALSE(QCoro::waitFor(coordinator.readSavedScanStanding()));
    EXPECT_FALSE(coordinator.lastSavedScanReadFailed());
    ASSERT_FALSE(created.value->performExpectingDone(
        {.value = Operation::WriteState{.key = "choices", .value = "{\"version\":1,\"libraryPaths\":[]}"}}));
    auto standing = QCoro::waitFor(coordinator.readSavedScanStanding());
    ASSERT_TRUE(standing);
    EXPECT_TRUE(standing->unfinished) << "the walk is done, but its photo is not in the library yet";
    EXPECT_EQ(standing->position.rank, 0);
    EXPECT_EQ(standing->inWords, "not begun, no stage, the work after the scan not owed, 0 photos and videos in the library");

    // The phase and the analysis stage are stored as JSON strings, quotes included.
    ASSERT_FALSE(created.value->performExpectingDone(
        {.value = Operation::WriteState{.key = "analysisStage", .value = "\"awaitingSearch\""}}));
    ASSERT_FALSE(created.value->performExpectingDone(
        {.value = Operation::WriteState{.key = "phase", .value = "\"ingestSettled\""}}));
    ASSERT_FALSE(created.value->performExpectingDone({.value = Operation::WriteState{.key = "followUpOwed", .value = "false"}}));
    standing = QCoro::waitFor(coordinator.readSavedScanStanding());
    ASSERT_TRUE(standing);
    EXPECT_EQ(standing->position.rank, 2);
    EXPECT_EQ(standing->inWords,
              "ingestSettled, awaitingSearch, the work after the scan not owed, 0 photos and videos in the library");

    // Without a count given, the catalogue's own photos and videos are the position's.
    coreapi::ImageMetadata photo;
    photo.filePath = (drive / "a" / "p.jpg").string();
    photo.fileName = "p.jpg";
    photo.fileExtension = "jpg";
    photo.fileSize = 4;
    ASSERT_EQ(QCoro::waitFor(coreapi::ingestMetadata({photo})), 1u);
    Coordinator::Services counting = services();
    counting.catalogPhotoCount = {};
    Coordinator counted(counting, m_pool);
    standing = QCoro::waitFor(counted.readSavedScanStanding());
    ASSERT_TRUE(standing);
    EXPECT_EQ(standing->position.photos, 1);
    EXPECT_TRUE(standing->inWords.ends_with(", 1 photos and videos in the library")) << standing->inWords;
}

TEST_F(CoordinatorFixture, TheInMemoryMarkReadsAsStoredAndOneThatCannotBeReadFailsTheRun)
{
    openCatalogue();
    const fs::path drive = m_folder / "drive";
    write(drive / "a" / "p.jpg");
    auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                 {{.rootPath = drive.string(), .displayName = "Drive"}}, "JOB-M", kAcceptedSelection,
                                 {}, {});
    ASSERT_TRUE(created.value);
    EXPECT_EQ(WholeMachineRunCompletion::readsAsInMemoryScan(*created.value).value, false) << "no mark";
    using Operation = coreapi::ScanWorklistOperation;
    const struct {
        const char* stored;
        std::optional<bool> reads;
    } cases[] = {{"true", true}, {"false", false}, {"\"true\"", std::nullopt}, {"not json", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_FALSE(created.value->performExpectingDone(
            {.value = Operation::WriteState{.key = "inMemoryScan", .value = c.stored}}));
        const auto read = WholeMachineRunCompletion::readsAsInMemoryScan(*created.value);
        EXPECT_EQ(read.value, c.reads);
        EXPECT_EQ(read.failure.has_value(), !c.reads.has_value());
    }

    // Left undecodable: the standing read fails, and so does a resume.
    Coordinator coordinator(services(), m_pool);
    EXPECT_FALSE(QCoro::waitFor(coordinator.readSavedScanStanding()));
    EXPECT_TRUE(coordinator.lastSavedScanReadFailed());
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    if (coordinator.phase() != Coordinator::Phase::failed && coordinator.phase() != Coordinator::Phase::finished)
        waitForRunEnd(coordinator);
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::failed);
    EXPECT_EQ(coordinator.phaseMessage().toStdString(),
              "The scan stopped. What was finished is kept. The saved scan value \"inMemoryScan\" could not be read.");
    EXPECT_TRUE(coordinator.generalIngest().state().tallies.empty()) << "nothing was walked or added";
}

// The launch check arms a self-start only when the saved scan could be resumed now, and not
// when just its last steps are left while other passes are owed.
TEST_F(CoordinatorFixture, AnUnfinishedScanDoesNotTakeItselfUpWhileOtherWorkHoldsTheStart)
{
    openCatalogue();
    const fs::path drive = m_folder / "drive";
    write(drive / "a" / "p.jpg");
    auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                 {{.rootPath = drive.string(), .displayName = "Drive"}}, "JOB-T", kAcceptedSelection,
                                 {}, {});
    ASSERT_TRUE(created.value);
    ASSERT_FALSE(WholeMachineRunCompletion::writeInMemoryScan(*created.value));
    ASSERT_TRUE(WholeMachineDiscovery::discoverWorklist(*created.value, nullptr, nullptr, {},
                                                        WholeMachineWalkContext{.userName = "u"})
                    .result);

    m_busy = "a File Import is in progress";
    for (const bool heldBySave : {false, true}) {
        Coordinator::Services held = services();
        held.launchHeldByUnfinishedSave = [heldBySave] { return heldBySave; };
        Coordinator coordinator(held, m_pool);
        EXPECT_FALSE(QCoro::waitFor(coordinator.checkSelfStartAtLaunch())) << "held by a save: " << heldBySave;
        EXPECT_FALSE(coordinator.takeUpPendingSelfStart());
        EXPECT_EQ(coordinator.phase(), Coordinator::Phase::idle);
    }
    m_busy.reset();

    // Adding is over; only the search index is left.
    using Operation = coreapi::ScanWorklistOperation;
    ASSERT_FALSE(created.value->performExpectingDone(
        {.value = Operation::WriteState{.key = "analysisStage", .value = "\"awaitingSearch\""}}));
    ASSERT_FALSE(created.value->performExpectingDone(
        {.value = Operation::WriteState{.key = "phase", .value = "\"ingestSettled\""}}));
    m_preferences.setBool("cullingPassPending", true);
    {
        Coordinator coordinator(services(), m_pool);
        const auto standing = QCoro::waitFor(coordinator.readSavedScanStanding());
        ASSERT_TRUE(standing);
        EXPECT_TRUE(standing->unfinished);
        EXPECT_TRUE(standing->onlyTheTailIsLeft);
        EXPECT_FALSE(QCoro::waitFor(coordinator.checkSelfStartAtLaunch())) << "the owed culling pass goes first";
    }
    m_preferences.setBool("cullingPassPending", false);
    Coordinator coordinator(services(), m_pool);
    EXPECT_TRUE(QCoro::waitFor(coordinator.checkSelfStartAtLaunch()));
    const auto record = SavedScanSelfStartRecord::load(m_preferences);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->triesWithoutProgress, 0) << "no refusal counted a try";
}

namespace {

QCoro::Task<FollowUpRecords> oneRecord()
{
    co_return FollowUpRecords{.records = {coreapi::ImageRecord{.id = 1, .filePath = "/r/a.jpg"}}};
}

}  // namespace

TEST_F(CoordinatorFixture, ASettledRunThatOwesTheWorkAfterAScanHandsItOverAndFinishesWhenItReports)
{
    openCatalogue();
    CatalogueBindingRegistry registry;
    ScanCatalogueBinding scanBinding{m_folder / "data" / ".Ovelmere-scan-incarnation.json", registry,
                                     CatalogueIncarnationCalls::core()};
    QCoro::waitFor(scanBinding.bootstrap());
    ASSERT_TRUE(scanBinding.baseline());
    ScanSavedFollowUp followUp{registry, &m_preferences};
    std::function<void()> thumbnailsDone;
    int negativesAsked = 0;
    QObject::connect(&followUp, &ScanSavedFollowUp::resumeNegativesRequested, [&negativesAsked] { ++negativesAsked; });
    ScanFollowUpServices followUpServices{
        .followUp = &followUp,
        .binding = &scanBinding,
        .core = m_core,
        .loadWholeLibraryRecords = [] { return oneRecord(); },
        .startThumbnailBuild = [&thumbnailsDone](std::vector<coreapi::ImageRecord>, std::string,
                                                 std::function<void()> completion) { thumbnailsDone = completion; },
        .startCullingFollowUp = [](std::string, std::function<void()> completion) { completion(); }};

    // A saved scan of an empty drive whose earlier run added photos: the work after it is owed.
    const fs::path drive = m_folder / "empty";
    fs::create_directories(drive);
    auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                 {{.rootPath = drive.string(), .displayName = "Empty"}}, "JOB-F", kAcceptedSelection, {}, {});
    ASSERT_TRUE(created.value);
    ASSERT_EQ(created.value->performExpectingNumber({.value = coreapi::ScanWorklistOperation::ArmFollowUp{}}).value, 1);

    Coordinator::Services withFollowUp = services();
    withFollowUp.followUp = [&followUpServices] { return &followUpServices; };
    Coordinator coordinator(withFollowUp, m_pool);
    int ended = 0;
    QObject::connect(&coordinator, &Coordinator::runEnded, [&ended] { ++ended; });
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    const auto waitUntil = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    waitUntil([&thumbnailsDone] { return bool(thumbnailsDone); });
    ASSERT_TRUE(thumbnailsDone) << followUp.lastFailureText().value_or("");
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::finished);
    EXPECT_TRUE(coordinator.isProcessingFollowUp());
    EXPECT_FALSE(coordinator.canStartNewScan()) << "not while the work after the scan runs";
    EXPECT_EQ(ended, 0) << "the run ends when the follow-up reports";
    EXPECT_EQ(followUp.savedStage(), SavedAnalysisStage::Stage::awaitingSearch);

    EXPECT_TRUE(m_preferences.boolValue("thumbnailBuildInProgress")) << "the passes were owed before photos were added";
    m_preferences.setBool("thumbnailBuildInProgress", false);  // as the builder does when its pass ends
    thumbnailsDone();
    waitUntil([&negativesAsked] { return negativesAsked == 1; });
    const std::optional<CompletionTicket> ticket = followUp.claimNegatives();
    ASSERT_TRUE(ticket);
    QCoro::waitFor(ScanFollowUpSettlements::finishNegatives(&followUpServices, *ticket, true, "No film negatives were found."));
    waitUntil([&ended] { return ended == 1; });
    ASSERT_EQ(ended, 1);
    EXPECT_FALSE(coordinator.isProcessingFollowUp());
    EXPECT_TRUE(coordinator.runCompletedSuccessfully());
    ASSERT_FALSE(coordinator.completionMessages().empty());
    EXPECT_EQ(coordinator.completionMessages().back(), "No film negatives were found.")
        << "the follow-up's own messages come after the run's notes";
    EXPECT_TRUE(coordinator.isPresenting()) << "a run the user started shows its report";
}

TEST_F(CoordinatorFixture, TheLibrariesChosenAtGoAreKeptInTheSavedScanAndTickedAgainWhenItResumes)
{
    openCatalogue();
    const fs::path card = m_folder / "Card";
    write(card / "DCIM" / "1.jpg");
    const std::string catalog = (card / "Lightroom" / "Trips.lrcat").string();
    write(catalog);
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    std::string jobID;
    {
        Coordinator coordinator(services(), m_pool);
        QCoro::waitFor(coordinator.beginSession());
        coordinator.setDriveChoice(Choice::scanAndLookForCatalogs, card.string());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(coordinator.driveWork().librarySearchFinished() && !coordinator.driveWork().hasDriveWorkInFlight() &&
                 coordinator.libraryOrchestrator().isSelected(catalog)) &&
               std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(coordinator.libraryOrchestrator().isSelected(catalog));
        ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
        if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
            waitForRunEnd(coordinator);
        ASSERT_TRUE(coordinator.savedScanID());
        jobID = *coordinator.savedScanID();
        EXPECT_TRUE(coordinator.savedScanDescription().starts_with("Saved scan started "));
        EXPECT_TRUE(coordinator.savedScanDescription().ends_with(
            ". Resume continues the saved run. Go with new choices replaces the resumable scan."));
        EXPECT_EQ(coordinator.runID(), QUuid::fromString(QString::fromStdString(jobID)));
        // No import service is wired here, so the catalog cannot be added.
        EXPECT_TRUE(coordinator.savedReceiptSummary().ends_with(" 1 photo library you chose has not been fully added yet."
                                                                    " Looking for film negatives by itself waits until this scan is finished."))
            << coordinator.savedReceiptSummary();
        const std::vector<std::string>& notes = coordinator.completionMessages();
        EXPECT_NE(std::find(notes.begin(), notes.end(),
                            "These photo libraries you chose have not been fully added yet:\n" + catalog),
                  notes.end())
            << "the note names the library";
    }

    auto opened = Store::open(m_core, jobID, *m_binding);
    ASSERT_TRUE(opened.value);
    const auto stored = WholeMachineRunCompletion::readSavedChoices(*opened.value);
    ASSERT_TRUE(stored.value && *stored.value);
    ScanSavedChoices choices = **stored.value;
    EXPECT_EQ(choices.libraryPaths, std::set<std::string>{catalog});
    EXPECT_EQ(choices.otherFields.value("driveChoices").toObject().value(QString::fromStdString(card.string())),
              QJsonValue("scanAndLookForCatalogs"));
    ASSERT_TRUE(opened.value->header().acceptedLibraries);
    EXPECT_EQ(opened.value->header().acceptedLibraries->toArray().size(), 1);

    // After a relaunch nothing is chosen in the window; the resumed run ticks the saved scan's
    // libraries again, and a chosen library no longer offered counts as not added.
    choices.libraryPaths.insert((card / "Moved.lrcat").string());
    choices.materializeForMissingThumbnails = true;
    ASSERT_FALSE(WholeMachineRunCompletion::writeSavedChoices(choices, *opened.value));
    Coordinator relaunched(services(), m_pool);
    QCoro::waitFor(relaunched.resumeSavedScan(false));
    if (relaunched.phase() != Coordinator::Phase::finished && relaunched.phase() != Coordinator::Phase::failed)
        waitForRunEnd(relaunched);
    ASSERT_TRUE(relaunched.savedChoices());
    EXPECT_EQ(relaunched.savedChoices()->libraryPaths.size(), 2u);
    ASSERT_EQ(relaunched.libraryOrchestrator().candidates().size(), 1u);
    EXPECT_TRUE(relaunched.libraryOrchestrator().isSelected(catalog));
    EXPECT_TRUE(relaunched.generalIngest().state().materializeForMissingThumbnails)
        << "the user's resume runs the downloads chosen at Go";
    EXPECT_TRUE(relaunched.savedReceiptSummary().ends_with(" 2 photo libraries you chose have not been fully added yet."
                                                                    " Looking for film negatives by itself waits until this scan is finished."))
        << relaunched.savedReceiptSummary();
    EXPECT_FALSE(relaunched.isFinalizingImports()) << "the run's end clears it";

    // A Stop of the run before does not keep the resumed run from its libraries; a library an
    // earlier run of this scan added completely (its receipt in the saved scan) is not read
    // again and counts as added.
    const Store::Header& header = opened.value->header();
    ScanLibraryReceipt receipt{.jobID = jobID, .incarnation = header.receiptIncarnation, .path = catalog, .detail = "1 photo"};
    ASSERT_FALSE(opened.value->performExpectingDone(
        {.value = coreapi::ScanWorklistOperation::WriteState{.key = "libraryReceipt:" + catalog,
                                                             .value = encodeReceipt(receipt)}}));
    relaunched.stopImportAndIngest();
    QCoro::waitFor(relaunched.resumeSavedScan(false));
    if (relaunched.phase() != Coordinator::Phase::finished && relaunched.phase() != Coordinator::Phase::failed)
        waitForRunEnd(relaunched);
    ASSERT_EQ(relaunched.libraryOrchestrator().candidates().size(), 1u);
    const WholeMachineLibraryOutcome& outcome = relaunched.libraryOrchestrator().candidates()[0].outcome;
    EXPECT_EQ(outcome.kind, WholeMachineLibraryOutcome::Kind::skipped);
    EXPECT_TRUE(outcome.text.starts_with("Added by an earlier run of this scan, so it was not read again")) << outcome.text;
    EXPECT_TRUE(relaunched.savedReceiptSummary().ends_with(" 1 photo library you chose has not been fully added yet."
                                                                    " Looking for film negatives by itself waits until this scan is finished."))
        << relaunched.savedReceiptSummary();
}

// A saved scan without accepted choices is looked through again on resume, from its worklist:
// what it found is counted and shown with its libraries, the earlier choices ticked again, and
// nothing is added to the library; a second look walks no folder twice.
TEST_F(CoordinatorFixture, AResumedScanWithoutAcceptedChoicesOnlyLooksAndShowsWhatItFound)
{
    openCatalogue();
    const fs::path drive = m_folder / "drive";
    write(drive / "a" / "1.jpg");
    write(drive / "b" / "2.jpg");
    const std::string catalog = (drive / "Lightroom" / "Trips.lrcat").string();
    write(catalog);
    auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                 {{.rootPath = drive.string(), .displayName = "Drive"}}, "JOB-D", {}, {}, {});
    ASSERT_TRUE(created.value);
    ScanSavedChoices choices;
    choices.libraryPaths = {catalog};
    ASSERT_FALSE(WholeMachineRunCompletion::writeSavedChoices(choices, *created.value));

    Coordinator coordinator(services(), m_pool);
    for (int look = 1; look <= 2; ++look) {
        SCOPED_TRACE(look);
        QCoro::waitFor(coordinator.resumeSavedScan(false));
        EXPECT_EQ(coordinator.phase(), Coordinator::Phase::done) << coordinator.phaseMessage().toStdString();
        EXPECT_EQ(coordinator.savedScanID(), "JOB-D");
        EXPECT_EQ(coordinator.savedReceiptSummary(), "Saved scan so far: 2 found, 0 done, 2 still to add, 0 to try again.");
        EXPECT_FALSE(coordinator.reportText().isEmpty());
        ASSERT_TRUE(coordinator.lastResult());
        ASSERT_EQ(coordinator.libraryOrchestrator().candidates().size(), 1u);
        EXPECT_TRUE(coordinator.libraryOrchestrator().isSelected(catalog));
        // No drive was listed this session: the drive work reads the saved scan's own roots.
        const std::vector<WholeMachineDiscoveryRoot> roots = coordinator.driveWork().discoveryRoots();
        ASSERT_EQ(roots.size(), 1u);
        EXPECT_EQ(roots[0].rootPath, drive.string());
    }
    EXPECT_EQ(coordinator.lastDiscoveryCandidateTotal(), 2);
    EXPECT_DOUBLE_EQ(coordinator.progressFraction(), 1.0);
    EXPECT_TRUE(coordinator.discoveryHeadline().startsWith("2 photos and videos found in "))
        << coordinator.discoveryHeadline().toStdString();
    EXPECT_TRUE(coordinator.discoveryHeadline().endsWith("Nothing was cataloged, this run only looked."));
    const auto& prepared = coordinator.libraryOrchestrator().preparedSelectedAccess();
    ASSERT_TRUE(prepared) << "the ticked catalog is checked again for Go";
    EXPECT_EQ(prepared->paths, std::set<std::string>{catalog});
    const auto uncatalogued = QCoro::waitFor(coreapi::filterUncataloguedPaths(
        {(drive / "a" / "1.jpg").string(), (drive / "b" / "2.jpg").string()}));
    EXPECT_EQ(uncatalogued.paths.size(), 2u) << "a look adds nothing";

    QCoro::waitFor(coordinator.beginSession());
    EXPECT_TRUE(coordinator.driveWork().discoveryRoots().empty()) << "a new run chooses its drives afresh";
}

// A resume holds the catalogue for the saved scan while its road goes, the ingest's check
// confirms that hold, and nothing is held once it has ended. A backup that owns admission
// fails the resume before anything is walked.
TEST_F(CoordinatorFixture, AResumeHoldsCatalogueAdmissionUntilItsRoadEnds)
{
    openCatalogue();
    ScanCatalogueBinding& binding = bindCatalogue();
    savedLookOf(m_core, *m_binding, m_folder / "drive", "JOB-H");
    Coordinator* coordinator = nullptr;
    size_t heldDuringLook = 0;
    std::optional<std::string> ingestCheckDuringLook{"not asked"};
    Coordinator::Services watched = admittedServices();
    watched.cloudOffers = [&](WholeMachineDiscoveryResult) -> QCoro::Task<std::vector<WholeMachineCloudOfferRoot>> {
        heldDuringLook = binding.reservationIDs().size();
        auto confirming = coordinator->generalIngest().services().confirmAdmission();
        ingestCheckDuringLook = co_await std::move(confirming);
        co_return std::vector<WholeMachineCloudOfferRoot>{};
    };
    Coordinator looking(watched, m_pool);
    coordinator = &looking;
    QCoro::waitFor(looking.resumeSavedScan(false));
    ASSERT_EQ(looking.phase(), Coordinator::Phase::done) << looking.phaseMessage().toStdString();
    EXPECT_EQ(heldDuringLook, 1u);
    EXPECT_EQ(ingestCheckDuringLook, std::nullopt) << "the ingest confirms the resume's own hold";
    // The saved scan's drive is its row again, and the report says how it could be read.
    ASSERT_EQ(looking.driveWork().results().size(), 1u);
    EXPECT_EQ(looking.driveWork().results()[0].status, WholeMachineGrantStatus::notGranted);
    EXPECT_TRUE(looking.reportText().contains("WHAT OVELMERE WAS ALLOWED TO READ\n\n  Drive                 Can be read "
                                              "now, but no permission was saved\n"))
        << looking.reportText().toStdString();
    EXPECT_TRUE(binding.reservationIDs().empty());
    EXPECT_FALSE(looking.holdsAdmission());
    auto afterwards = looking.generalIngest().services().confirmAdmission();
    EXPECT_EQ(QCoro::waitFor(std::move(afterwards)), std::optional<std::string>(Coordinator::kNoAdmission));

    // A saved drive the mount table no longer holds is not connected.
    Coordinator::Services unmounted = admittedServices();
    unmounted.walkContext->mountPoints = {"/"};
    Coordinator elsewhere(unmounted, m_pool);
    QCoro::waitFor(elsewhere.resumeSavedScan(false));
    ASSERT_EQ(elsewhere.driveWork().results().size(), 1u);
    EXPECT_EQ(elsewhere.driveWork().results()[0].status, WholeMachineGrantStatus::unavailable);

    m_backupRunning = true;
    Coordinator refused(admittedServices(), m_pool);
    QCoro::waitFor(refused.resumeSavedScan(false));
    EXPECT_EQ(refused.phase(), Coordinator::Phase::failed);
    EXPECT_EQ(refused.phaseMessage(), "Saved scan could not resume: Catalog backup or restore owns admission.");
    EXPECT_FALSE(refused.lastResult()) << "nothing was walked";
    EXPECT_TRUE(refused.isPresenting()) << "the user's resume shows why";
    EXPECT_FALSE(refused.presentationTakesFocus());
    EXPECT_TRUE(binding.reservationIDs().empty());
}

// A resumed scan whose photos were all added is not scanned again: its report comes back from
// the saved scan. Resumed by itself it withholds the downloads chosen at Go and says so first;
// the user's next resume then runs the scan to make them up.
TEST_F(CoordinatorFixture, ASettledScanIsNotScannedAgainWhenItResumes)
{
    openCatalogue();
    const fs::path card = m_folder / "Card";
    write(card / "DCIM" / "1.jpg");
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    std::string jobID;
    std::optional<WholeMachineCompletionSnapshot> first;
    {
        Coordinator coordinator(services(), m_pool);
        QCoro::waitFor(coordinator.beginSession());
        ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
        if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
            waitForRunEnd(coordinator);
        ASSERT_EQ(coordinator.phase(), Coordinator::Phase::finished);
        jobID = *coordinator.savedScanID();
        first = coordinator.completionSnapshot();
        ASSERT_TRUE(first);
    }
    auto opened = Store::open(m_core, jobID, *m_binding);
    ASSERT_TRUE(opened.value);
    ScanSavedChoices choices = **WholeMachineRunCompletion::readSavedChoices(*opened.value).value;
    choices.materializeForMissingThumbnails = true;
    ASSERT_FALSE(WholeMachineRunCompletion::writeSavedChoices(choices, *opened.value));

    Coordinator user(services(), m_pool);
    QCoro::waitFor(user.resumeSavedScan(false));
    if (user.phase() != Coordinator::Phase::finished && user.phase() != Coordinator::Phase::failed)
        waitForRunEnd(user);
    EXPECT_EQ(user.phase(), Coordinator::Phase::finished) << user.phaseMessage().toStdString();
    EXPECT_FALSE(user.lastResult()) << "nothing was walked";
    EXPECT_EQ(user.completionSnapshot(), first);
    EXPECT_EQ(user.reportText().toStdString(), first->discovery);
    EXPECT_EQ(user.savedReceiptSummary(), first->receipts);
    EXPECT_TRUE(user.runCompletedSuccessfully());
    EXPECT_TRUE(user.isPresenting()) << "the user's resume shows its report";

    Coordinator itself(services(), m_pool);
    QCoro::waitFor(itself.resumeSavedScan(true));
    if (itself.phase() != Coordinator::Phase::finished && itself.phase() != Coordinator::Phase::failed)
        waitForRunEnd(itself);
    EXPECT_FALSE(itself.lastResult());
    ASSERT_FALSE(itself.completionMessages().empty());
    EXPECT_EQ(itself.completionMessages().front(), WholeMachineRunCompletion::kWithheldDownloadsNote);
    EXPECT_FALSE(itself.isPresenting()) << "no window for a run that carried on by itself";
    EXPECT_EQ(WholeMachineRunCompletion::readDownloadsWithheldBySelfStart(*opened.value).value, true);

    Coordinator makesUp(services(), m_pool);
    QCoro::waitFor(makesUp.resumeSavedScan(false));
    if (makesUp.phase() != Coordinator::Phase::finished && makesUp.phase() != Coordinator::Phase::failed)
        waitForRunEnd(makesUp);
    EXPECT_TRUE(makesUp.lastResult()) << "the run is made again for the withheld downloads";
    EXPECT_EQ(WholeMachineRunCompletion::readDownloadsWithheldBySelfStart(*opened.value).value, false);
}

// Go takes the catalogue's admission before it makes the saved scan and holds it until the run
// has ended; refused, no saved scan is made.
TEST_F(CoordinatorFixture, GoHoldsCatalogueAdmissionForItsRun)
{
    openCatalogue();
    ScanCatalogueBinding& binding = bindCatalogue();
    const fs::path card = m_folder / "Card";
    write(card / "DCIM" / "1.jpg");
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};

    m_backupRunning = true;
    Coordinator refused(admittedServices(), m_pool);
    QCoro::waitFor(refused.beginSession());
    EXPECT_FALSE(QCoro::waitFor(refused.go()));
    EXPECT_EQ(refused.phase(), Coordinator::Phase::failed);
    EXPECT_EQ(refused.phaseMessage(),
              "The scan stopped. What was finished is kept. Catalog backup or restore owns admission.");
    const auto none = Store::currentHeader(m_core, *m_binding);
    ASSERT_TRUE(none.value);
    EXPECT_FALSE(*none.value) << "no saved scan was made";

    m_backupRunning = false;
    Coordinator coordinator(admittedServices(), m_pool);
    QCoro::waitFor(coordinator.beginSession());
    ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
    EXPECT_TRUE(coordinator.holdsAdmission());
    EXPECT_EQ(binding.reservationIDs().size(), 1u);
    EXPECT_TRUE(WholeMachineJobState::shared().isRunning()) << "a whole-machine job runs";
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    ASSERT_TRUE(waitUntil([&] { return !coordinator.holdsAdmission(); }));
    // The ingest confirms the hold before every batch: a refusal would have failed the run.
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();
    EXPECT_TRUE(binding.reservationIDs().empty());
    EXPECT_FALSE(WholeMachineJobState::shared().isRunning());
    EXPECT_EQ(coordinator.lastDiscoveryCandidateTotal(), 1);
    EXPECT_DOUBLE_EQ(coordinator.progressFraction(), 1.0);
    EXPECT_EQ(coordinator.discoveryHeadline(),
              "The scan of your folders finished. See the results for each drive and each import.");
}

// Go replaces the resumable saved scan with a new one: an analysis stage the old one left at
// adding photos goes before the new run begins its own; a later stage, or one of another
// catalogue, stays.
TEST_F(CoordinatorFixture, GoDropsTheHalfBegunAnalysisOfTheScanItReplaces)
{
    openCatalogue();
    ScanCatalogueBinding& binding = bindCatalogue();
    ASSERT_TRUE(binding.baseline());
    const ScanCatalogueBindingValue current = *binding.baseline();
    const ScanCatalogueBindingValue other{.incarnation = "another catalogue", .fileIdentity = current.fileIdentity};
    const fs::path card = m_folder / "Card";
    fs::create_directories(card / "DCIM");
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    ScanSavedFollowUp followUp{m_registry, &m_preferences};
    ScanFollowUpServices followUpServices{.followUp = &followUp, .binding = &binding, .core = m_core};

    struct Case {
        const char* left;
        ScanCatalogueBindingValue of;
        bool dropped;
    };
    const Case cases[] = {
        {"importing", current, true},
        {"awaitingNegatives", current, false},
        {"importing", other, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " of " + c.of.incarnation);
        m_preferences.set(SavedAnalysisStage::kPreferenceKey,
                          nlohmann::json{{"incarnation", c.of.incarnation},
                                         {"fileIdentity", c.of.fileIdentity},
                                         {"stage", c.left}});
        // Each change of the stage, as the stage text or "absent".
        std::vector<std::string> changes;
        const auto token = m_preferences.addObserver([this, &changes](const std::string& key) {
            if (key != SavedAnalysisStage::kPreferenceKey)
                return;
            const std::optional<nlohmann::json> value = m_preferences.value(key);
            changes.push_back(value ? value->value("stage", "") : "absent");
        });
        Coordinator::Services withFollowUp = admittedServices();
        withFollowUp.followUp = [&followUpServices] { return &followUpServices; };
        Coordinator coordinator(withFollowUp, m_pool);
        QCoro::waitFor(coordinator.beginSession());
        ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
        ASSERT_TRUE(waitUntil([&] { return !coordinator.holdsAdmission(); }));
        m_preferences.removeObserver(token);
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes.front() == "absent", c.dropped);
        const auto begun = std::find(changes.begin(), changes.end(), "importing");
        ASSERT_NE(begun, changes.end()) << "the new run begins its analysis";
        EXPECT_EQ(begun - changes.begin(), c.dropped ? 1 : 0);
    }
}

// A stop that comes before the walk began starts neither the walk nor the ingest, and the report
// says so.
TEST_F(CoordinatorFixture, AStopBeforeTheWalkBeganSaysSoAndAddsNothing)
{
    openCatalogue();
    bindCatalogue();
    const fs::path card = m_folder / "Card";
    write(card / "DCIM" / "1.jpg");
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    Coordinator* running = nullptr;
    Coordinator::Services stopping = admittedServices();
    stopping.followUp = [&running]() -> ScanFollowUpServices* {
        if (running)
            running->stopDiscovery();  // the last step before the walk
        return nullptr;
    };
    Coordinator coordinator(stopping, m_pool);
    QCoro::waitFor(coordinator.beginSession());
    running = &coordinator;
    ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed &&
        coordinator.phase() != Coordinator::Phase::done)
        waitForRunEnd(coordinator);
    running = nullptr;
    EXPECT_TRUE(coordinator.reportText().startsWith("The scan stopped before it began looking through your folders."))
        << coordinator.reportText().toStdString();
    EXPECT_EQ(coordinator.lastDiscoveryCandidateTotal(), 0) << "the walk never began";
}

// A look that ends by itself shows the window without taking focus and records its report in
// the operation log; a download agreed to before stands only while the offer asks no more.
TEST_F(CoordinatorFixture, ALookIsShownWithoutFocusLoggedAndKeepsOnlyConsentThatStillCovers)
{
    openCatalogue();
    const fs::path drive = m_folder / "drive";
    const Store store = savedLookOf(m_core, *m_binding, drive, "JOB-C");
    ScanSavedChoices choices;
    choices.otherFields.insert(
        "cloudPlan",
        WholeMachineCloudDownloadPlan{.consentedRoots = {drive.string()}, .expectedFiles = 3, .expectedBytes = 300}.toJson());
    ASSERT_FALSE(WholeMachineRunCompletion::writeSavedChoices(choices, store));
    int64_t offered = 3;
    Coordinator::Services withOffer = services();
    withOffer.operationLog = &m_recorder;
    withOffer.cloudOffers = [&](WholeMachineDiscoveryResult) -> QCoro::Task<std::vector<WholeMachineCloudOfferRoot>> {
        co_return std::vector<WholeMachineCloudOfferRoot>{{.rootPath = drive.string(),
                                                           .eligibleCount = offered,
                                                           .eligibleBytes = 300,
                                                           .disk = WholeMachineDiskVerdict::room}};
    };

    Coordinator coordinator(withOffer, m_pool);
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::done) << coordinator.phaseMessage().toStdString();
    EXPECT_TRUE(coordinator.isPresenting());
    EXPECT_FALSE(coordinator.presentationTakesFocus());
    EXPECT_EQ(coordinator.cloudOfferRoots().size(), 1u);
    EXPECT_TRUE(coordinator.cloudDownloadConsented()) << "the same offer as agreed to";
    const auto logged = lastRunOfKind("whole_machine_scan");
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->outcome, std::optional<std::string>("completed"));
    EXPECT_EQ(logged->totalCount, 1u);
    const auto entries = QCoro::waitFor(coreapi::operationLogEntries(logged->id, std::nullopt, 100, 0));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().reasonCode, "whole_machine_report");
    const std::string firstLine = coordinator.reportText().toStdString().substr(0, coordinator.reportText().indexOf('\n'));
    EXPECT_NE(entries.front().message.find(firstLine), std::string::npos) << entries.front().message;
    // The log keeps the findings as the window shows them: the headline and the cloud-only photos
    // before the walk report, and the technical details under their heading.
    EXPECT_NE(entries.front().message.find(coordinator.discoveryHeadline().toStdString() + "\n\nPHOTOS THAT ARE ONLY IN "
                                                                                          "THE CLOUD"),
              std::string::npos)
        << entries.front().message;
    const auto technical = std::find_if(entries.begin(), entries.end(),
                                        [](const auto& entry) { return entry.reasonCode == "whole_machine_technical"; });
    ASSERT_NE(technical, entries.end());
    EXPECT_NE(technical->message.find("\nOvelmere: Scan Everything, technical details\n"), std::string::npos)
        << technical->message;

    // One file more than agreed to: the earlier consent does not cover it.
    offered = 4;
    Coordinator more(withOffer, m_pool);
    QCoro::waitFor(more.resumeSavedScan(false));
    ASSERT_EQ(more.phase(), Coordinator::Phase::done);
    EXPECT_FALSE(more.cloudDownloadConsented());
}

// The catalogue no longer held for the saved scan: the look stops before walking, and the saved
// scan stays as it was.
TEST_F(CoordinatorFixture, ALookWithoutCatalogueAdmissionFailsAndKeepsTheSavedScan)
{
    openCatalogue();
    savedLookOf(m_core, *m_binding, m_folder / "drive", "JOB-A");
    Coordinator::Services refused = services();
    refused.ingest.confirmAdmission = []() -> QCoro::Task<std::optional<std::string>> {
        co_return std::string("The saved scan no longer holds catalog admission.");
    };
    Coordinator coordinator(refused, m_pool);
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::failed);
    EXPECT_EQ(coordinator.phaseMessage(),
              "The scan stopped. What was finished is kept. The saved scan no longer holds catalog admission.");
    EXPECT_FALSE(coordinator.lastResult()) << "nothing was walked";
    EXPECT_EQ(coordinator.savedScanID(), "JOB-A");
    EXPECT_FALSE(coordinator.isPresenting());
}

// A quit while the look waits for its cloud offers ends it idle with only the counts shown; a
// Stop lets it finish without bringing the window up.
TEST_F(CoordinatorFixture, AQuitOrAStopDuringALookLeavesTheWindowAlone)
{
    openCatalogue();
    savedLookOf(m_core, *m_binding, m_folder / "drive", "JOB-Q");
    for (const bool quits : {true, false}) {
        SCOPED_TRACE(quits ? "quit" : "stop");
        Coordinator* coordinator = nullptr;
        std::optional<QCoro::Task<void>> quitting;
        Coordinator::Services interrupted = services();
        interrupted.cloudOffers =
            [&](WholeMachineDiscoveryResult) -> QCoro::Task<std::vector<WholeMachineCloudOfferRoot>> {
            if (quits)
                quitting.emplace(coordinator->prepareForQuit());
            else
                coordinator->stopDiscovery();
            co_return std::vector<WholeMachineCloudOfferRoot>{};
        };
        Coordinator looking(interrupted, m_pool);
        coordinator = &looking;
        QCoro::waitFor(looking.resumeSavedScan(false));
        if (quitting)
            QCoro::waitFor(std::move(*quitting));
        EXPECT_EQ(looking.phase(), quits ? Coordinator::Phase::idle : Coordinator::Phase::done);
        EXPECT_FALSE(looking.isPresenting());
        EXPECT_EQ(looking.savedReceiptSummary(), "Saved scan so far: 1 found, 0 done, 1 still to add, 0 to try again.");
        EXPECT_EQ(looking.reportText().isEmpty(), quits) << "a quit publishes nothing of the walk";
        EXPECT_EQ(looking.savedScanID(), "JOB-Q");
    }
}
