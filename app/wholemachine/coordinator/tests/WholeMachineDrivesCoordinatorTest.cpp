#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "app/savedscan/ScanFollowUpSettlements.h"
#include "app/savedscan/ScanFollowUpState.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "app/wholemachine/coordinator/WholeMachineCoordinatorSheetModel.h"
#include "app/wholemachine/coordinator/tests/WholeMachineDrivesCoordinatorFixture.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"
#include "app/wholemachine/report/WholeMachineRunCompletion.h"
#include "app/wholemachine/tests/EventLoopWait.h"
#include "app/wholemachine/tests/SavedScanQueueHold.h"
#include "platform/log/testing/LogLines.h"

// The drive list and its choices, Go and what it refuses, holds and replaces.

using namespace ovelmere;
using namespace ovelmere::coordinatortesting;

namespace {

using wholemachinetesting::waitUntil;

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
    // Until the walk's first progress the run says what it does.
    std::optional<QString> startingText;
    QObject::connect(&coordinator, &Coordinator::changed, &coordinator, [&] {
        if (!startingText && coordinator.phase() == Coordinator::Phase::discovering)
            startingText = coordinator.progressText();
    });
    ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::finished);
    ASSERT_TRUE(startingText) << "the run never showed its walk";
    EXPECT_EQ(startingText->toStdString(), "Discovering and cataloging photos and videos.");
    ASSERT_TRUE(coordinator.lastResult());
    EXPECT_EQ(coordinator.lastResult()->total(&WholeMachineRootDiscovery::mediaCandidates), 2);
    EXPECT_FALSE(coordinator.discoveryWasCancelled());
    EXPECT_FALSE(coordinator.discoveryIsPartial());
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
    // The run owes the work after it under the first follow-up generation: the follow-up can
    // settle only under a generation of 1 or more.
    EXPECT_EQ(ScanFollowUpState::readFollowUpGeneration(*opened.value).value, 1);
    EXPECT_EQ(WholeMachineRunCompletion::readFollowUpOwed(*opened.value).value, true);
}

// Creating the saved scan with its choices, and opening it for a resume, wait their turn behind
// other saved-scan work.
TEST_F(CoordinatorFixture, TheSavedScanIsCreatedAndOpenedOnlyInItsTurnOnTheSavedScanQueue)
{
    openCatalogue();
    const fs::path card = m_folder / "Card";
    write(card / "DCIM" / "1.jpg");
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    wholemachinetesting::SavedScanQueueHold queue;
    const auto spin = [] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };

    // A resume with no saved scan fails only once its opening has had its turn.
    Coordinator resuming(services(), m_pool);
    queue.hold();
    auto resume = resuming.resumeSavedScan(false);
    spin();
    EXPECT_EQ(resuming.phase(), Coordinator::Phase::loading);
    queue.release();
    QCoro::waitFor(std::move(resume));
    EXPECT_EQ(resuming.phase(), Coordinator::Phase::failed);

    Coordinator coordinator(services(), m_pool);
    QCoro::waitFor(coordinator.beginSession());
    queue.hold();
    auto going = coordinator.go();
    spin();
    const auto before = Store::currentHeader(m_core, *m_binding);
    ASSERT_TRUE(before.value);
    EXPECT_FALSE(*before.value) << "no saved scan is created while other saved-scan work runs";
    queue.release();
    ASSERT_TRUE(QCoro::waitFor(std::move(going)));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::finished);
    const auto after = Store::currentHeader(m_core, *m_binding);
    ASSERT_TRUE(after.value && *after.value);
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
    // The run completes with one message; the technical note says why.
    EXPECT_EQ(refused.phase(), Coordinator::Phase::finished);
    EXPECT_FALSE(refused.runCompletedSuccessfully());
    EXPECT_EQ(refused.completionMessages(),
              std::vector<std::string>{"The scan stopped. Ovelmere ran into a problem it could not get past. The "
                                       "technical details are in View > Logging."});
    EXPECT_EQ(refused.runFailureTechnicalNotes(),
              std::vector<std::string>{"The scan stopped on this error: Catalog backup or restore owns admission."});
    const std::string& technical = refused.loggedTechnicalText();
    EXPECT_TRUE(technical.starts_with("Ovelmere: Scan Everything, technical details\n")) << technical;
    EXPECT_NE(technical.find("WHAT STOPPED THE RUN, IN THE SYSTEM'S OWN WORDS\n  The scan stopped on this error: Catalog "
                             "backup or restore owns admission.\n"),
              std::string::npos)
        << technical;
    EXPECT_FALSE(refused.holdsAdmission());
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
// says so: the run reads as stopped and partial, also to the sheet, with no walk result.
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
    WholeMachineCoordinatorSheetModel model(coordinator, [] { return int64_t(0); });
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
    EXPECT_FALSE(coordinator.lastResult());
    EXPECT_TRUE(coordinator.discoveryWasCancelled());
    EXPECT_TRUE(coordinator.discoveryIsPartial());
    ASSERT_TRUE(coordinator.completionSnapshot());
    EXPECT_EQ(coordinator.completionSnapshot()->discovery.rfind("The scan stopped before it began", 0), 0u)
        << "the stored result says it as the sheet did: " << coordinator.completionSnapshot()->discovery;
    const WholeMachineSheetState sheet = model.state();
    EXPECT_TRUE(sheet.discoveryWasCancelled);
    EXPECT_TRUE(sheet.discoveryIsPartial);
}

// The run's hold on the catalogue is confirmed before the walk starts and once the walk and the
// ingest are done: lost at either, the run fails with the refusal, no walk result is applied and
// the folders' headline stays as the run began it.
TEST_F(CoordinatorFixture, AHoldLostBeforeOrAfterTheWalkFailsTheRunWithoutAWalkResult)
{
    openCatalogue();
    bindCatalogue();
    const fs::path card = m_folder / "Card";
    write(card / "DCIM" / "1.jpg");
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    struct Case {
        const char* name;
        bool afterTheWalk;  // else before it
    };
    const Case cases[] = {{"before the walk", false}, {"after the walk", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool armed = false;
        int ingestChecks = 0;
        const auto releaseHold = [this, &armed] {
            if (armed)
                for (const QUuid& id : std::set<QUuid>(m_savedScanBinding->reservationIDs()))
                    m_savedScanBinding->release(id);
        };
        Coordinator::Services losing = admittedServices();
        if (c.afterTheWalk) {
            // The ingest's own check before each batch lets it go on, but the hold is gone by
            // the check after the walk.
            losing.ingest.confirmAdmission = [releaseHold, &ingestChecks]() -> QCoro::Task<std::optional<std::string>> {
                ++ingestChecks;
                releaseHold();
                co_return std::nullopt;
            };
        } else {
            losing.followUp = [releaseHold]() -> ScanFollowUpServices* {  // once the saved scan is made
                releaseHold();
                return nullptr;
            };
        }
        Coordinator coordinator(losing, m_pool);
        QCoro::waitFor(coordinator.beginSession());
        armed = true;
        ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
        if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
            waitForRunEnd(coordinator);
        armed = false;
        EXPECT_EQ(coordinator.phase(), Coordinator::Phase::failed);
        EXPECT_TRUE(coordinator.phaseMessage().contains("The saved scan no longer holds catalog admission."))
            << coordinator.phaseMessage().toStdString();
        EXPECT_EQ(ingestChecks >= 1, c.afterTheWalk) << "the ingest ran only when the first check held";
        EXPECT_TRUE(coordinator.discoveryHeadline().isEmpty())
            << "no walk failed: " << coordinator.discoveryHeadline().toStdString();
        EXPECT_EQ(coordinator.lastDiscoveryCandidateTotal(), 0);
        ASSERT_TRUE(coordinator.lastScanSummary());
        EXPECT_EQ(coordinator.lastScanSummary()->drivesTotal, 0) << "no walk result stands in the summary";
    }
}

// Go grants the chosen drives it can read: their bookmarks are saved and the drives are granted
// for this process at once. Here the drive work while choosing cannot list the drive, so only
// Go's own look finds it readable.
TEST_F(CoordinatorFixture, GoGrantsTheReadableDrivesForThisProcessAtOnce)
{
    openCatalogue();
    const fs::path card = m_folder / "Card";
    write(card / "DCIM" / "1.jpg");
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    std::vector<std::vector<std::string>> granted;
    Coordinator::Services grants = services();
    grants.canList = [](const std::string&) { return false; };
    grants.drivesGranted = [&granted](const std::vector<std::string>& roots) { granted.push_back(roots); };
    Coordinator coordinator(grants, m_pool);
    QCoro::waitFor(coordinator.beginSession());
    ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
    ASSERT_EQ(granted.size(), 1u) << "granted once, before the run begins";
    EXPECT_EQ(granted[0], std::vector<std::string>{card.string()});
    EXPECT_TRUE(WholeMachineVolumeInventory::bookmarkedRoots(m_preferences).contains(card.string()));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::finished);
}

// A chosen drive that is gone by the time Go looks is not asked for and is reported as no longer
// connected, not as one that could not be read.
TEST_F(CoordinatorFixture, ADriveGoneBeforeGoIsReportedAsNoLongerConnected)
{
    openCatalogue();
    const fs::path card = m_folder / "Card";
    write(card / "DCIM" / "1.jpg");
    const fs::path gone = m_folder / "Gone";
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external},
                 {.rootPath = gone.string(), .displayName = "Gone", .kind = WholeMachineVolumeKind::external}};
    std::vector<std::string> asked;
    Coordinator::Services services = this->services();
    services.askForDriveAccess = [&asked](const std::vector<WholeMachineVolume>& volumes) {
        for (const WholeMachineVolume& volume : volumes)
            asked.push_back(volume.rootPath);
        return std::vector<std::string>{};
    };
    Coordinator coordinator(services, m_pool);
    QCoro::waitFor(coordinator.beginSession());
    ASSERT_TRUE(coordinator.selectedRoots().contains(gone.string())) << "an external drive is chosen by default";
    ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    EXPECT_TRUE(asked.empty()) << "nothing to ask for a drive that is not there";
    EXPECT_TRUE(coordinator.reportText().contains("This drive was no longer connected."))
        << coordinator.reportText().toStdString();
}

// A run from Go owes the work after it from its start, under a follow-up generation of its
// own: the follow-up goes through thumbnails and film negatives, settles, and the run finishes
// when it reports.
TEST_F(CoordinatorFixture, AGoRunHandsOverTheWorkAfterItAndFinishesWhenTheFollowUpSettles)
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
        .loadWholeLibraryRecords = []() -> QCoro::Task<FollowUpRecords> {
            co_return FollowUpRecords{.records = {coreapi::ImageRecord{.id = 1, .filePath = "/r/a.jpg"}}};
        },
        .startThumbnailBuild = [&thumbnailsDone](std::vector<coreapi::ImageRecord>, std::string,
                                                 std::function<void()> completion) { thumbnailsDone = completion; },
        .startCullingFollowUp = [](std::string, std::function<void()> completion) { completion(); }};

    // An empty card: a file left to try again would keep the run from succeeding.
    const fs::path card = m_folder / "Card";
    fs::create_directories(card / "DCIM");
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    Coordinator::Services withFollowUp = services();
    withFollowUp.followUp = [&followUpServices] { return &followUpServices; };
    Coordinator coordinator(withFollowUp, m_pool);
    int ended = 0;
    QObject::connect(&coordinator, &Coordinator::runEnded, [&ended] { ++ended; });
    QCoro::waitFor(coordinator.beginSession());
    ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
    ASSERT_TRUE(waitUntil([&thumbnailsDone] { return bool(thumbnailsDone); }, std::chrono::seconds(60)))
        << followUp.lastFailureText().value_or("the run did not hand the work after it over");
    EXPECT_TRUE(coordinator.isProcessingFollowUp());
    m_preferences.setBool("thumbnailBuildInProgress", false);  // as the builder does when its pass ends
    thumbnailsDone();
    ASSERT_TRUE(waitUntil([&negativesAsked] { return negativesAsked == 1; }, std::chrono::seconds(60)));
    const std::optional<CompletionTicket> ticket = followUp.claimNegatives();
    ASSERT_TRUE(ticket);
    QCoro::waitFor(ScanFollowUpSettlements::finishNegatives(&followUpServices, *ticket, true, "No film negatives were found."));
    ASSERT_TRUE(waitUntil([&ended] { return ended == 1; }, std::chrono::seconds(60)));
    EXPECT_FALSE(coordinator.isProcessingFollowUp());
    EXPECT_TRUE(coordinator.runCompletedSuccessfully()) << followUp.lastFailureText().value_or("");
    ASSERT_FALSE(coordinator.completionMessages().empty());
    EXPECT_EQ(coordinator.completionMessages().back(), "No film negatives were found.");
}
