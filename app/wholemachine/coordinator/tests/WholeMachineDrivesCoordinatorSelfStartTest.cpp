#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/testing/WaitUntil.h"
#include "app/savedscan/ScanFollowUpSettlements.h"
#include "app/savedscan/ScanSavedChoices.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "app/wholemachine/coordinator/tests/WholeMachineDrivesCoordinatorFixture.h"
#include "app/wholemachine/report/WholeMachineRunCompletion.h"

// The self-start at launch, where the saved scan stands, and the hold on File Import while it
// cannot be read.

using namespace ovelmere;
using namespace ovelmere::coordinatortesting;
using ovelmere::testing::waitUntil;

namespace {

QCoro::Task<FollowUpRecords> oneRecord()
{
    co_return FollowUpRecords{.records = {coreapi::ImageRecord{.id = 1, .filePath = "/r/a.jpg"}}};
}

}  // namespace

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
        std::optional<ScanSavedChoices> choices;  // stored as "choices"
        bool noted;
        QJsonValue accepted = kAcceptedSelection;  // the header's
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
        {"a cloud plan only in the header's choices", std::nullopt, true, QJsonValue(encodeChoicesObject(withPlan))},
    };
    int job = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string jobID = "JOB-T" + std::to_string(++job);
        const fs::path drive = m_folder / jobID;
        write(drive / "a" / "p.jpg");
        write(drive / "top.jpg");
        auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                     {{.rootPath = drive.string(), .displayName = "Drive"}}, jobID, c.accepted, {}, {});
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
        const WholeMachineIngestState& ingested = coordinator.generalIngest().state();
        EXPECT_FALSE(ingested.materializeForMissingThumbnails) << "a run that started by itself downloads nothing";
        EXPECT_FALSE(ingested.cloudPlan);
        EXPECT_EQ(ingested.downloadExpectedFiles, 0);
        EXPECT_EQ(ingested.downloadExpectedBytes, 0);
        EXPECT_FALSE(ingested.materializeLogRunId);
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

// A self-started run's task ends when it hands over the work after the scan; the turn it owes
// File Import waits until that work is done and the run settled, also across a cancelled quit.
TEST_F(CoordinatorFixture, ACancelledQuitGivesTheOwedTurnOnlyOnceTheSelfStartedRunHasSettled)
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

    const fs::path drive = m_folder / "drive";
    write(drive / "a" / "p.jpg");
    write(drive / "top.jpg");
    auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                 {{.rootPath = drive.string(), .displayName = "Drive"}}, "JOB-Q", kAcceptedSelection, {}, {});
    ASSERT_TRUE(created.value);
    ASSERT_FALSE(WholeMachineRunCompletion::writeInMemoryScan(*created.value));
    WholeMachineDiscovery::discoverWorklist(*created.value, nullptr, nullptr, [] { return false; },
                                            WholeMachineWalkContext{.userName = "u"});

    int turns = 0;
    Coordinator::Services withFollowUp = services();
    withFollowUp.followUp = [&followUpServices] { return &followUpServices; };
    withFollowUp.fileImportTakesTurn = [&turns] { ++turns; };
    Coordinator coordinator(withFollowUp, m_pool);
    int ended = 0;
    QObject::connect(&coordinator, &Coordinator::runEnded, [&ended] { ++ended; });
    ASSERT_TRUE(QCoro::waitFor(coordinator.checkSelfStartAtLaunch()));
    ASSERT_TRUE(coordinator.takeUpPendingSelfStart());
    waitUntil([&thumbnailsDone] { return bool(thumbnailsDone); });
    ASSERT_TRUE(thumbnailsDone) << followUp.lastFailureText().value_or("");
    ASSERT_TRUE(coordinator.isProcessingFollowUp());

    EXPECT_TRUE(QCoro::waitFor(coordinator.prepareForQuit()));
    coordinator.quitWasCancelled();
    QCoreApplication::processEvents();
    EXPECT_EQ(turns, 0) << "the work after the scan still runs: the run has not settled";
    EXPECT_TRUE(coordinator.fileImportHold().isTurnOwed());

    m_preferences.setBool("thumbnailBuildInProgress", false);
    thumbnailsDone();
    waitUntil([&negativesAsked] { return negativesAsked == 1; });
    const std::optional<CompletionTicket> ticket = followUp.claimNegatives();
    ASSERT_TRUE(ticket);
    QCoro::waitFor(ScanFollowUpSettlements::finishNegatives(&followUpServices, *ticket, true, "No film negatives were found."));
    waitUntil([&ended] { return ended == 1; });
    ASSERT_EQ(ended, 1);
    EXPECT_TRUE(coordinator.fileImportHold().selfStartedRunSettled());
    EXPECT_EQ(turns, 1) << "the settled run gives the owed turn";
    coordinator.quitWasCancelled();
    EXPECT_EQ(turns, 1) << "given once";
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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
    // A stored value that is no JSON Bool leaves the saved scan unreadable.
    ASSERT_FALSE(created.value->performExpectingDone({.value = Operation::WriteState{.key = "followUpOwed", .value = "\"yes\""}}));
    EXPECT_FALSE(QCoro::waitFor(coordinator.readSavedScanStanding()));
    EXPECT_TRUE(coordinator.lastSavedScanReadFailed());
    ASSERT_FALSE(created.value->performExpectingDone({.value = Operation::WriteState{.key = "followUpOwed", .value = "true"}}));
    standing = QCoro::waitFor(coordinator.readSavedScanStanding());
    ASSERT_TRUE(standing);
    EXPECT_FALSE(coordinator.lastSavedScanReadFailed());
    EXPECT_EQ(standing->position.rank, 1) << "waiting for its search index while the work after the scan is owed";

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
    expectResumedRunStoppedOn(coordinator, "The saved scan value \"inMemoryScan\" could not be read.");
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

// While a restore or a reset replaces the catalogue there is no catalogue to read a saved scan
// under: the standing is unreadable and the load offers nothing.
TEST_F(CoordinatorFixture, ASavedScanIsNotReadWhileTheCatalogueIsBeingReplaced)
{
    openCatalogue();
    const fs::path drive = m_folder / "drive";
    write(drive / "a" / "p.jpg");
    ASSERT_TRUE(Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                              {{.rootPath = drive.string(), .displayName = "Drive"}}, "JOB-R", kAcceptedSelection, {}, {})
                    .value);
    ScanCatalogueBinding& binding = bindCatalogue();
    Coordinator coordinator(admittedServices(), m_pool);
    QCoro::waitFor(coordinator.loadSavedScan());
    ASSERT_EQ(coordinator.savedScanID(), "JOB-R");

    const ScanCatalogueBinding::Replacement replacement =
        binding.beginCatalogueReplacement("reset", std::nullopt, std::nullopt);
    ASSERT_TRUE(replacement.barrier) << (replacement.error ? replacement.error->description() : "");
    EXPECT_FALSE(QCoro::waitFor(coordinator.readSavedScanStanding()));
    EXPECT_TRUE(coordinator.lastSavedScanReadFailed());
    QCoro::waitFor(coordinator.loadSavedScan());
    EXPECT_FALSE(coordinator.savedScanID()) << "nothing is offered while the catalogue is replaced";
    EXPECT_FALSE(binding.abandonCatalogueReplacement(replacement.barrier->operationID));
}

// A restore that begins while the saved scan's header is being read leaves nothing
// offered, though the catalogue's pair is still the one read under.
TEST_F(CoordinatorFixture, AReplacementBegunDuringTheSavedScansReadLeavesItNotOffered)
{
    openCatalogue();
    ASSERT_TRUE(Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                              {{.rootPath = (m_folder / "drive").string(), .displayName = "Drive"}}, "JOB-D",
                              kAcceptedSelection, {}, {})
                    .value);
    ScanCatalogueBinding& binding = bindCatalogue();
    std::optional<ScanCatalogueBinding::Replacement> replacement;
    std::atomic<bool> armed = false;
    const auto loadJobs = m_core.loadJobs;
    m_core.loadJobs = [&, loadJobs](coreapi::ScanWorklistBinding pair) {
        if (armed.exchange(false))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&] {
                    replacement =
                        binding.beginCatalogueReplacement("full restore", "staged-catalogue", std::nullopt);
                },
                Qt::BlockingQueuedConnection);
        return loadJobs(pair);
    };
    Coordinator coordinator(admittedServices(), m_pool);
    QCoro::waitFor(coordinator.loadSavedScan());
    ASSERT_EQ(coordinator.savedScanID(), "JOB-D") << "offered when nothing changes during the read";

    armed = true;
    QCoro::waitFor(coordinator.loadSavedScan());
    ASSERT_TRUE(replacement && replacement->barrier)
        << (replacement && replacement->error ? replacement->error->description() : "no replacement begun");
    EXPECT_FALSE(coordinator.savedScanID());
    EXPECT_EQ(coordinator.savedScanDescription(), "");
    EXPECT_FALSE(binding.abandonCatalogueReplacement(replacement->barrier->operationID));
}
