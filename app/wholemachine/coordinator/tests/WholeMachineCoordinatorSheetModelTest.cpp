/*
 * Tests the sheet model and the details window against a real coordinator, with temporary folders
 * in place of drives and preferences kept in a temporary file. Work that finishes later is awaited
 * by running the event loop up to a deadline, after which an assertion reports the state reached.
 * The tests follow one choice of drives, one run to its report, the strip's failure counts, the
 * window's showing and hiding, and the text size. State is read afresh through model.state() after
 * a change, since what it returns is a copy.
 */
#include "app/wholemachine/coordinator/WholeMachineCoordinatorSheetModel.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/operationlog/records/OperationLogFormatting.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/wholemachine/coordinator/WholeMachineDetailsWindow.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"
#include "app/wholemachine/sheet/WholeMachineDrivesSheet.h"
#include "app/wholemachine/sheet/WholeMachineSheetTexts.h"
#include "app/wholemachine/tests/EventLoopWait.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

// Follows one choosing session from the first listing to its cancelling, then checks that calls
// carrying the ended run's ID are ignored.
TEST(WholeMachineCoordinatorSheetModel, FollowsTheCoordinatorsDrivesAndIgnoresStaleRuns)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    // Declared before the coordinator that uses it, so it is destroyed after the coordinator.
    QThreadPool pool;
    // Folders the test makes stand in for the drives; the startup disk holds a catalog.
    const std::filesystem::path boot = folder / "Boot";
    const std::filesystem::path card = folder / "Card";
    std::filesystem::create_directories(boot / "Lightroom");
    std::filesystem::create_directories(card);
    // The content is no real catalog; the search is expected to find the file all the same.
    // Writing it now also fixes its modification day as today, which the date check below relies
    // on.
    std::ofstream(boot / "Lightroom" / "Trips.lrcat") << "catalog";
    const std::string catalog = (boot / "Lightroom" / "Trips.lrcat").string();
    const std::vector<WholeMachineVolume> volumes = {
        {.rootPath = boot.string(), .displayName = "Startup Disk", .kind = WholeMachineVolumeKind::boot},
        {.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external},
        {.rootPath = (folder / "TM").string(), .displayName = "TM", .kind = WholeMachineVolumeKind::timeMachine}};
    WholeMachineDrivesCoordinator coordinator(
        {.preferences = &preferences,
         .listVolumes = [volumes] { return volumes; },
         .walkContext = WholeMachineWalkContext{.home = boot.string(), .userName = "u"}},
        pool);
    WholeMachineCoordinatorSheetModel model(coordinator, [] { return int64_t(2); });
    WholeMachineDrivesSheet sheet(model, {});
    // A new run is shown once the last run's state is gone: already loading.
    std::optional<DrivesPhase> shownIn;
    // Keeps just the first phase seen while presenting. Later changes, such as the one to
    // choosing, do not overwrite it.
    QObject::connect(&coordinator, &WholeMachineDrivesCoordinator::changed, &coordinator, [&] {
        if (coordinator.isPresenting() && !shownIn)
            shownIn = coordinator.phase();
    });
    QCoro::waitFor(coordinator.beginSession());
    EXPECT_EQ(shownIn, std::optional<DrivesPhase>(DrivesPhase::loading));

    WholeMachineSheetState state = model.state();
    EXPECT_EQ(state.phase, DrivesPhase::choosing);
    EXPECT_EQ(state.textSizePreference, 2);
    // The startup disk begins with the catalog search switched on, while the Time Machine volume
    // gets no choice at all.
    EXPECT_EQ(state.driveChoices.at(boot.string()), WholeMachineDriveChoice::scanAndLookForCatalogs);
    EXPECT_FALSE(state.driveChoices.count((folder / "TM").string()));
    // Go waits for the chosen drives' access checks and the catalog search.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Both conditions are needed: the scan may be startable before the search has delivered its
    // one candidate, and the checks below read that candidate.
    const auto ready = [&] {
        const WholeMachineSheetState now = model.state();
        return wholeMachineCanStartScan(now) && now.libraries.candidates.size() == 1;
    };
    // Each pass handles events for up to 10 ms, which lets results from the pool reach this
    // thread. The deadline turns a hang into a failed assertion.
    while (!ready() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(ready());
    state = model.state();
    // One result for each of the three volumes, so the Time Machine volume is listed here although
    // it has no choice.
    ASSERT_EQ(state.results.size(), 3u);
    EXPECT_EQ(state.results[0].status, WholeMachineGrantStatus::grantedNow) << "a drive this user can list";
    EXPECT_EQ(state.libraries.candidates[0].path, catalog);
    EXPECT_EQ(state.libraries.candidates[0].modifiedText,
              abbreviatedDateText(QDate::currentDate(), QLocale(), true).toStdString())
        << "the catalog's day with its month's abbreviated name";
    EXPECT_TRUE(state.libraries.selectedPaths.count(catalog));
    EXPECT_EQ(sheet.phaseTitle(), QStringLiteral("Scan Everything"));
    ASSERT_TRUE(sheet.button(QStringLiteral("Go")));
    EXPECT_TRUE(sheet.button(QStringLiteral("Go"))->isEnabled());
    // The change goes in through the model and is read back from a fresh state; the copy taken
    // earlier would still show the catalog as selected.
    model.setCatalog(catalog, false);
    EXPECT_FALSE(model.state().libraries.selectedPaths.count(catalog)) << "the tick by hand reaches the finds";

    // With both drives switched off no root is left to scan, and the sheet that is already open
    // must disable Go.
    model.setDriveChoice(WholeMachineDriveChoice::dontScan, boot.string());
    model.setDriveChoice(WholeMachineDriveChoice::dontScan, card.string());
    EXPECT_TRUE(coordinator.selectedRoots().empty());
    EXPECT_FALSE(sheet.button(QStringLiteral("Go"))->isEnabled());

    // Both IDs are kept from before the cancelling, to show later that the model and the
    // coordinator each moved on to a new run.
    const std::string run = model.state().runID;
    const QUuid coordinatorRun = coordinator.runID();
    // An ID that is not the current run's must change nothing: the window stays up and the phase
    // stays choosing.
    model.cancelChoosing("an earlier run");
    EXPECT_TRUE(coordinator.isPresenting());
    EXPECT_EQ(coordinator.phase(), DrivesPhase::choosing);
    model.cancelChoosing(run);
    EXPECT_FALSE(coordinator.isPresenting());
    EXPECT_NE(model.state().runID, run);
    // The choice is given up as if the window had never asked.
    EXPECT_EQ(coordinator.phase(), DrivesPhase::idle);
    EXPECT_NE(coordinator.runID(), coordinatorRun);
    EXPECT_TRUE(coordinator.volumes().empty());
    EXPECT_TRUE(coordinator.driveChoices().empty());
    coordinator.closeChoosing(coordinator.runID());  // not choosing any more: nothing changes
    EXPECT_EQ(coordinator.phase(), DrivesPhase::idle);
    model.requestPresentation(run, true);  // the old run's strip
    EXPECT_FALSE(coordinator.isPresenting());
    // The same request with the current ID does present, so the refusal above came from the old ID
    // and not from the idle phase.
    model.requestPresentation(model.state().runID, true);
    EXPECT_TRUE(coordinator.isPresenting());
}

// Takes a single drive with one file through a whole run on a real catalogue, checks the report
// and the technical details, then asks for the scan again and starts a new one.
TEST(WholeMachineCoordinatorSheetModel, AFinishedRunsReportOpensWithHowTheRunEndedInPlainWords)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    // The catalogue comes first, because the binding given to the coordinator is made from its
    // incarnation and file identity.
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folder / "catalogue.db").string())));
    const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
    ASSERT_FALSE(pair.error);
    ScanWorklistCore core = ScanWorklistCore::live();
    // A fixed figure keeps the test independent of the free space on the computer. It is exactly
    // the reserve, so the run must manage with no byte beyond it.
    core.availableBytes = [] { return std::optional<uint64_t>(ScanWorklistStore::kCatalogueReserveBytes); };
    // The identity is made from the path, so the same folder gives the same identity at each look:
    // "/media/a" would give "drive|/media/a".
    core.driveIdentity = [](const std::string& root) -> std::optional<std::string> { return "drive|" + root; };
    const std::filesystem::path card = folder / "Card";
    std::filesystem::create_directories(card / "DCIM");
    std::ofstream(card / "DCIM" / "1.jpg") << "data";
    platform::Preferences preferences(folder / "preferences.json");
    QThreadPool pool;
    const std::vector<WholeMachineVolume> volumes = {
        {.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    WholeMachineDrivesCoordinator coordinator(
        {.preferences = &preferences,
         .core = core,
         .binding = [pair] { return std::optional(coreapi::ScanWorklistBinding{pair.incarnation, pair.fileIdentity}); },
         .listVolumes = [volumes] { return volumes; },
         .walkContext = WholeMachineWalkContext{.home = "/home/u", .userName = "u"}},
        pool);
    WholeMachineCoordinatorSheetModel model(coordinator, [] { return int64_t(0); });
    // The run is busy while it adds photos: the minimize question and the strip go by it.
    bool sawAdding = false;
    bool busyWhileAdding = true;
    // Samples the state at each change during the two adding phases. One sample that is not busy
    // turns busyWhileAdding false for good, and sawAdding shows that there was a sample at all;
    // without it the busy check could pass on nothing.
    QObject::connect(&coordinator, &WholeMachineDrivesCoordinator::changed, &coordinator, [&] {
        const WholeMachineSheetState now = model.state();
        if (now.phase != DrivesPhase::ingesting && now.phase != DrivesPhase::importingLibraries)
            return;
        sawAdding = true;
        busyWhileAdding = busyWhileAdding && now.isBusy;
    });
    QCoro::waitFor(coordinator.beginSession());
    EXPECT_FALSE(model.state().isBusy) << "choosing drives";
    // A true result means that the run was taken on, not that it is over, so the loop below waits
    // for its end. It also stops at failed, and the assertion then reports that phase without
    // waiting out the 20 seconds.
    ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (coordinator.phase() != DrivesPhase::finished && coordinator.phase() != DrivesPhase::failed &&
           std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(coordinator.phase(), DrivesPhase::finished);
    ASSERT_TRUE(coordinator.lastScanSummary());
    EXPECT_EQ(coordinator.lastScanSummary()->drivesTotal, 1);
    EXPECT_TRUE(coordinator.lastScanSummary()->everyDriveFinished);
    ASSERT_TRUE(coordinator.completionSnapshot());
    EXPECT_TRUE(coordinator.completionSnapshot()->summary) << "kept for the report after a relaunch";
    // A missing text becomes an empty one, so the check below fails with a message instead of an
    // exception.
    const std::string technical = coordinator.completionSnapshot()->technical.value_or("");
    EXPECT_TRUE(technical.starts_with("Ovelmere: Scan Everything, technical details\n")) << technical;
    EXPECT_NE(technical.find("THE REST OF YOUR DRIVES, IN ONE LINE"), std::string::npos) << technical;

    const std::string report = model.state().wholeReportText;
    EXPECT_TRUE(report.starts_with("Ovelmere: Scan Everything Results\n")) << report;
    EXPECT_EQ(report.find("The scan finished."), std::string::npos) << report;
    EXPECT_NE(report.find("WHAT THE SCAN LOOKED THROUGH"), std::string::npos) << report;
    EXPECT_EQ(report.find("THIS WAS A LOOK ONLY"), std::string::npos) << report;
    EXPECT_TRUE(sawAdding);
    EXPECT_TRUE(busyWhileAdding);
    EXPECT_FALSE(model.state().isBusy) << "finished";

    // Scan Everything asked again brings the finished run forward with its report; New Scan lets
    // go of its saved scan and lists the drives afresh.
    const std::string receipt = coordinator.savedReceiptSummary();
    // Had the receipt been empty, the comparison after the second session and the emptiness check
    // after the new scan would prove nothing.
    ASSERT_FALSE(receipt.empty());
    QCoro::waitFor(coordinator.beginSession());
    EXPECT_EQ(coordinator.phase(), DrivesPhase::finished);
    EXPECT_NE(model.state().wholeReportText.find("WHAT THE SCAN LOOKED THROUGH"), std::string::npos);
    EXPECT_EQ(coordinator.savedReceiptSummary(), receipt);
    // Read before the new scan starts, to compare with the ID afterwards.
    const std::optional<std::string> job = coordinator.savedScanID();
    // Returns before the drives are listed, so the phase is polled until choosing comes round
    // again.
    model.startNewScan(model.state().runID);
    const auto listing = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (coordinator.phase() != DrivesPhase::choosing && std::chrono::steady_clock::now() < listing)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(coordinator.phase(), DrivesPhase::choosing);
    EXPECT_TRUE(coordinator.savedReceiptSummary().empty());
    EXPECT_FALSE(coordinator.savedChoices());
    EXPECT_EQ(coordinator.savedScanID(), job) << "kept until the saved scan is read again";
}

// The strip's adding text counts the failed membership checks of every drive, as the adding
// worker publishes its tallies.
TEST(WholeMachineCoordinatorSheetModel, TheStripCountsTheMembershipChecksThatFailedOnEveryDrive)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    QThreadPool pool;
    WholeMachineDrivesCoordinator coordinator({.preferences = &preferences}, pool);
    WholeMachineCoordinatorSheetModel model(coordinator, [] { return int64_t(0); });
    // The second drive leaves out the metadata failures, which must then add nothing. The sums are
    // 1 + 0 = 1 metadata failure and 2 + 3 = 5 failed membership checks.
    const std::map<std::string, WholeMachineIngestDriveTally> byRoot = {
        {"/media/a", {.rootPath = "/media/a", .metadataFailures = 1, .membershipChunkFailures = 2}},
        {"/media/b", {.rootPath = "/media/b", .membershipChunkFailures = 3}}};
    coordinator.generalIngest().publishTallies({"/media/a", "/media/b"}, byRoot);

    WholeMachineSheetState state = model.state();
    EXPECT_EQ(state.ingest.membershipChunkFailures, 5);
    // The coordinator is not running, so the adding phase and its progress text are set on this
    // local copy. The failure counts stay as the model gave them.
    state.phase = DrivesPhase::ingesting;
    state.isStreamingDiscovery = false;
    state.ingest.progressText = "12 added.";
    // The progress text comes first, then the two sums, kept apart: 1 from the metadata failures
    // and 5 from the membership checks.
    EXPECT_EQ(wholeMachineStripDetailText(state), "12 added. 1 failed; 5 membership checks failed.");
}

// Walks the window through its life: shown, asked for again, hidden, shown, closed and opened
// afresh. Hiding keeps the user's size, closing forgets it.
TEST(WholeMachineDetailsWindow, FollowsThePresentationHidesWithoutClosingAndOpensAfreshAfterAClose)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    QThreadPool pool;
    // An empty drive list keeps the session at the end of the test away from the computer's own
    // drives.
    WholeMachineDrivesCoordinator coordinator(
        {.preferences = &preferences, .listVolumes = [] { return std::vector<WholeMachineVolume>{}; }}, pool);
    WholeMachineDetailsWindow window(coordinator);
    // The window follows the coordinator through this link. It runs within the signal, so
    // visibility can be checked right after each request without running the event loop.
    QObject::connect(&coordinator, &WholeMachineDrivesCoordinator::changed, &window, [&window] { window.sync(); });
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Worked out from the screen's free area, so the expected size fits whatever screen the test
    // runs on.
    const QSize first = WholeMachineDetailsWindow::contentSize(area.width(), area.height());
    EXPECT_EQ(window.windowTitle(), "Scan Everything");
    EXPECT_EQ(window.objectName(), "whole-machine-details-window");
    EXPECT_EQ(window.minimumSize(), QSize(460, 340));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint) && flags.testFlag(Qt::WindowCloseButtonHint) &&
                flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint)) << "titled, closable and resizable only";

    coordinator.requestPresentation();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), first);
    // Centres are whole pixels, so halving an odd width or height can shift them slightly; a
    // combined distance of 2 allows for that.
    EXPECT_LE((window.geometry().center() - area.center()).manhattanLength(), 2) << "a new window starts centred";
    // Asked again while shown (the strip's Details): a new request, with the focus it asks for.
    const uint64_t shown = coordinator.presentationRequest();
    coordinator.requestPresentation(false);
    // The number changes although the window is already up, which lets a repeated request be told
    // from no request.
    EXPECT_NE(coordinator.presentationRequest(), shown);
    EXPECT_FALSE(coordinator.presentationTakesFocus());
    coordinator.requestPresentation(true);
    EXPECT_TRUE(coordinator.presentationTakesFocus());
    EXPECT_TRUE(window.isVisible());

    // Ending the presentation hides the window; the next one shows it as the user left it.
    window.resize(first.width() - 40, first.height() - 30);
    // The size just set differs from the first one in both directions, so the check after
    // reopening can tell a kept size from a reset one.
    coordinator.endPresentation();
    EXPECT_FALSE(window.isVisible());
    coordinator.requestPresentation();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(first.width() - 40, first.height() - 30));

    // Closing it ends the presentation; the next one opens at the first size again.
    window.close();
    // Here the effect runs the other way: the user closes the window, and the coordinator must
    // learn that it no longer presents.
    EXPECT_FALSE(coordinator.isPresenting());
    EXPECT_FALSE(window.isVisible());
    coordinator.requestPresentation();
    ASSERT_TRUE(window.isVisible());
    // The smaller size set by hand is gone, unlike after endPresentation().
    EXPECT_EQ(window.size(), first);

    // Choosing Scan Everything again while the window is shown brings it forward.
    const uint64_t before = coordinator.presentationRequest();
    QCoro::waitFor(coordinator.beginSession());
    EXPECT_NE(coordinator.presentationRequest(), before);
    EXPECT_TRUE(coordinator.presentationTakesFocus());
}

// The sheet's text size follows the preference while the window is open, with no change of
// the coordinator in between.
TEST(WholeMachineCoordinatorSheetModel, TheSheetsTextSizeFollowsThePreferenceAtOnce)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    // Stored before the model and the sheet exist, so the font measured below belongs to size 0.
    preferences.setInteger("textSizePreference", 0);
    QThreadPool pool;
    WholeMachineDrivesCoordinator coordinator({.preferences = &preferences}, pool);
    // Hands over the preferences themselves, where the other tests give a function with a fixed
    // number; a fixed number could not follow the change.
    WholeMachineCoordinatorSheetModel model(coordinator, preferences);
    WholeMachineDrivesSheet sheet(model, {});
    const qreal before = sheet.font().pointSizeF();
    ASSERT_EQ(model.state().textSizePreference, 0);

    preferences.setInteger("textSizePreference", 3);
    // Waits for any difference, not for a larger font. A font that shrank would end the wait too,
    // and the last check would then report it.
    ovelmere::wholemachinetesting::waitUntil([&] { return sheet.font().pointSizeF() != before; });
    EXPECT_EQ(model.state().textSizePreference, 3);
    EXPECT_GT(sheet.font().pointSizeF(), before) << "a larger size shows without the coordinator changing";
}
