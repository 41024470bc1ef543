/*
 * Puts a saved scan into a catalogue in a temporary folder, takes it up again with resumeSavedScan
 * and checks what the coordinator then shows, stores and logs. Each test opens the catalogue
 * first, because the store calls and services() use the core and binding that openCatalogue fills.
 * The saved scan comes either from Store::create or from a real Go, and tests then change its
 * stored state through a Store handle before a resume reads it. A scan whose header holds accepted
 * choices resumes as a run and ends in finished; one without them is only looked through and ends
 * in done. Callbacks placed in Coordinator::Services let a test observe, stop or refuse a resume
 * while it is under way.
 */
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <variant>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/folders/access/FolderAccessStores.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/savedscan/SavedAnalysisStage.h"
#include "app/savedscan/ScanFollowUpSettlements.h"
#include "app/savedscan/ScanSavedChoices.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "app/wholemachine/coordinator/WholeMachineDriveWork.h"
#include "app/wholemachine/coordinator/tests/WholeMachineDrivesCoordinatorFixture.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"
#include "app/wholemachine/report/WholeMachineRunCompletion.h"

// Resume: the work after a scan handed over, the libraries ticked again, a settled scan not
// scanned again, the catalogue held, and the look through a scan whose choices were never accepted.

using namespace ovelmere;
using namespace ovelmere::coordinatortesting;
using ovelmere::testing::waitUntil;

namespace {

// A saved scan of one folder holding one photo, whose choices were never accepted.
Store savedLookOf(const ScanWorklistCore& core, const coreapi::ScanWorklistBinding& binding, const fs::path& drive,
                  const std::string& jobID)
{
    // The photo has to be on disk before the resume, as the walk happens then; creating the saved
    // scan only names the drive's root.
    write(drive / "a" / "1.jpg");
    // The empty argument after the job ID is the accepted selection. Leaving it empty is what
    // makes a resume of this scan a look, where passing kAcceptedSelection there would make it a
    // run that adds photos.
    auto created = Store::create(core, binding.incarnation, binding.fileIdentity,
                                 {{.rootPath = drive.string(), .displayName = "Drive"}}, jobID, {}, {}, {});
    EXPECT_TRUE(created.value);
    return *created.value;
}

// Answers the first run of this kind in the order listOperationLogs gives them, so which run
// counts as the last rests on that order. Nullopt means that no run of the kind was in the list,
// and callers assert on that before they read the run.
std::optional<coreapi::OperationLogRun> lastRunOfKind(const std::string& kind)
{
    for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(50)))
        if (run.kind == kind)
            return run;
    return std::nullopt;
}

// Stands in for the whole library: the follow-up gets one record to work on although the test
// catalogued no photo. The path need not exist, since no test here reads the image.
QCoro::Task<FollowUpRecords> oneRecord()
{
    co_return FollowUpRecords{.records = {coreapi::ImageRecord{.id = 1, .filePath = "/r/a.jpg"}}};
}

}  // namespace

// Steps through the work after a scan by hand: the thumbnail pass is held open, culling completes
// at once, and the search for negatives is claimed and settled by the test. The run's end is
// counted throughout, so an end reported at an earlier step would show as a count of 1 where 0 is
// expected.
TEST_F(CoordinatorFixture, ASettledRunThatOwesTheWorkAfterAScanHandsItOverAndFinishesWhenItReports)
{
    openCatalogue();
    // Declared before the binding and the follow-up that are built over it, so that it outlives
    // both: locals are destroyed in reverse order.
    CatalogueBindingRegistry registry;
    ScanCatalogueBinding scanBinding{m_folder / "data" / ".Ovelmere-scan-incarnation.json", registry,
                                     CatalogueIncarnationCalls::core()};
    // The baseline is there to read only once bootstrap has run, so the binding is brought up and
    // checked before anything is built on it.
    QCoro::waitFor(scanBinding.bootstrap());
    ASSERT_TRUE(scanBinding.baseline());
    ScanSavedFollowUp followUp{registry, &m_preferences};
    // Stays empty until the follow-up asks for a thumbnail build. Its being set is therefore also
    // the sign the test waits for, and calling it is how the test ends the pass.
    std::function<void()> thumbnailsDone;
    int negativesAsked = 0;
    QObject::connect(&followUp, &ScanSavedFollowUp::resumeNegativesRequested, [&negativesAsked] { ++negativesAsked; });
    // The thumbnail stub keeps its completion and so stops the chain at a point where the test can
    // look at the coordinator. The culling stub calls its completion at once, so once the
    // thumbnails are done the next thing to wait for is the request for negatives.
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
    // The drive holds no file, so the resumed run has nothing to add. The follow-up can then start
    // only because the saved scan says it is owed, not because this run brought in photos.
    fs::create_directories(drive);
    // The accepted selection makes this resume a run that ends in finished; an empty one would
    // give a look, which ends in done.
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
    // The follow-up may go on through the event loop after the resume's own task has returned, so
    // its first request is waited for rather than expected at once.
    waitUntil([&thumbnailsDone] { return bool(thumbnailsDone); });
    ASSERT_TRUE(thumbnailsDone) << followUp.lastFailureText().value_or("");
    // The phase and the end of the run are separate things. The scan's own work is over and the
    // phase says finished, while the follow-up still keeps a new scan out and holds back runEnded.
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::finished);
    EXPECT_TRUE(coordinator.isProcessingFollowUp());
    EXPECT_FALSE(coordinator.canStartNewScan()) << "not while the work after the scan runs";
    EXPECT_EQ(ended, 0) << "the run ends when the follow-up reports";
    // The saved stage has already moved to the search although the thumbnail pass is still open.
    EXPECT_EQ(followUp.savedStage(), SavedAnalysisStage::Stage::awaitingSearch);

    // The flag is up by the time the builder is asked. The stub builder does not touch it, so the
    // test has to lower it itself before it reports the pass as done.
    EXPECT_TRUE(m_preferences.boolValue("thumbnailBuildInProgress")) << "the passes were owed before photos were added";
    m_preferences.setBool("thumbnailBuildInProgress", false);  // as the builder does when its pass ends
    thumbnailsDone();
    waitUntil([&negativesAsked] { return negativesAsked == 1; });
    // A settlement needs the ticket that the claim hands out, so the negatives are claimed after
    // the request has come and before finishNegatives is called. The text given to finishNegatives
    // comes back below as the run's last completion message.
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

// Takes one saved scan through four runs: a Go with one catalog ticked, a resume in a new
// coordinator after a second library was written into the choices, a resume once the first has a
// receipt, and a resume while the library import holds another saved run. Over the first three,
// the number of libraries not fully added goes 1, 2, 1.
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
        // The inner block ends this coordinator before the saved scan is opened again, so nothing
        // it held in memory can help the resumes that follow.
        Coordinator::Services logged = services();
        logged.operationLog = &m_recorder;
        Coordinator coordinator(logged, m_pool);
        QCoro::waitFor(coordinator.beginSession());
        coordinator.setDriveChoice(Choice::scanAndLookForCatalogs, card.string());
        // Go takes the libraries ticked at that moment, so the test waits until the library search
        // is over, no drive work is in flight and the catalog is ticked. Going earlier could leave
        // the catalog out of the saved choices. The deadline keeps a search that never ends from
        // hanging the test; the assertion after the loop then reports it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(coordinator.driveWork().librarySearchFinished() && !coordinator.driveWork().hasDriveWorkInFlight() &&
                 coordinator.libraryOrchestrator().isSelected(catalog)) &&
               std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(coordinator.libraryOrchestrator().isSelected(catalog));
        ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
        // The run may already have ended inside go(), and then its runEnded signal is gone.
        // Waiting for it regardless would sit in the event loop until the 20 seconds are up, so
        // the wait is entered only while the phase is neither finished nor failed. The same check
        // precedes the other waits for a run's end.
        if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
            waitForRunEnd(coordinator);
        EXPECT_TRUE(coordinator.libraryOrchestrator().defersPostImportChainToCaller())
            << "the run, not the library import, starts the work that follows it";
        ASSERT_TRUE(coordinator.savedScanID());
        jobID = *coordinator.savedScanID();
        EXPECT_TRUE(coordinator.savedScanDescription().starts_with("Saved scan started "));
        EXPECT_TRUE(coordinator.savedScanDescription().ends_with(
            ". Resume continues the saved run. Go with new choices replaces the resumable scan."));
        // The run's ID and the saved scan's job ID are one UUID, the latter kept as text.
        // Comparing them as QUuid makes the letter case of that text irrelevant.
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
        // The library import and the rest of the run share one log run, which holds the report.
        std::vector<coreapi::OperationLogRun> runs;
        // Every listed run of the kind is gathered here, because lastRunOfKind would answer the
        // first and hide a second one.
        for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(50)))
            if (run.kind == "whole_machine_scan")
                runs.push_back(run);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].outcome, std::optional<std::string>("failed"));
        EXPECT_TRUE(runs[0].summary.value_or("").starts_with("Scan Everything ended with incomplete or failed work. "))
            << "the run's end, not the library import, finishes it last";
        const auto entries = QCoro::waitFor(coreapi::operationLogEntries(runs[0].id, std::nullopt, 100, 0));
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                [](const auto& entry) { return entry.reasonCode == "whole_machine_report"; }));
    }

    // From here on the saved scan is read through a handle of its own, which shows what Go stored
    // rather than what a coordinator remembers. The same handle later writes the changes that the
    // resumes have to find.
    auto opened = Store::open(m_core, jobID, *m_binding);
    ASSERT_TRUE(opened.value);
    const auto stored = WholeMachineRunCompletion::readSavedChoices(*opened.value);
    // There are two layers: the outer value says that the read worked, the inner one that choices
    // were stored. A scan whose choices never landed gives a set outer value and an empty inner
    // one, so both are checked before the double dereference.
    ASSERT_TRUE(stored.value && *stored.value);
    ScanSavedChoices choices = **stored.value;
    EXPECT_EQ(choices.libraryPaths, std::set<std::string>{catalog});
    // otherFields carries the parts of the choices that have no member of their own. The drive
    // choices are one of them: an object from a drive's root path to the name of its choice.
    EXPECT_EQ(choices.otherFields.value("driveChoices").toObject().value(QString::fromStdString(card.string())),
              QJsonValue("scanAndLookForCatalogs"));
    // The header keeps the accepted libraries apart from the "choices" value. Rewriting the
    // choices, as happens next, does not go through the header.
    ASSERT_TRUE(opened.value->header().acceptedLibraries);
    EXPECT_EQ(opened.value->header().acceptedLibraries->toArray().size(), 1);

    // After a relaunch nothing is chosen in the window; the resumed run ticks the saved scan's
    // libraries again, and a chosen library no longer offered counts as not added.
    choices.libraryPaths.insert((card / "Moved.lrcat").string());
    choices.materializeForMissingThumbnails = true;
    // The write answers an error or nothing, so an empty answer is success. The calls to
    // performExpectingDone are read in the same way.
    ASSERT_FALSE(WholeMachineRunCompletion::writeSavedChoices(choices, *opened.value));
    Coordinator relaunched(services(), m_pool);
    QCoro::waitFor(relaunched.resumeSavedScan(false));
    if (relaunched.phase() != Coordinator::Phase::finished && relaunched.phase() != Coordinator::Phase::failed)
        waitForRunEnd(relaunched);
    ASSERT_TRUE(relaunched.savedChoices());
    // Two libraries are chosen, but Moved.lrcat was never written to disk, so the walk finds one
    // and one candidate is offered. Neither has been added, and the summary below therefore counts
    // 2: the library that is gone stays in the count instead of dropping out.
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
    // The receipt is filled from this scan's own job ID and header and stored under a key that
    // ends in the library's path. It plays the part of an import that succeeded, since no import
    // service is wired up to make a real one.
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
    // Of the two chosen libraries, the one with a receipt counts as added although its outcome in
    // this run is skipped. That leaves 2 - 1 = 1, the library that is no longer on disk.
    EXPECT_TRUE(relaunched.savedReceiptSummary().ends_with(" 1 photo library you chose has not been fully added yet."
                                                                    " Looking for film negatives by itself waits until this scan is finished."))
        << relaunched.savedReceiptSummary();

    // A library import that still holds the saved run of another scan keeps this run from
    // importing or cataloguing anything: it stops on the reason, and the ticks stay.
    relaunched.libraryOrchestrator().setSavedRunContext(WholeMachineLibraryOrchestrator::SavedRunContext{.store = *opened.value});
    // The earlier resumes left the window shown. Ending that first means the later check of
    // isPresenting can only be met by this resume showing itself.
    relaunched.endPresentation();
    QCoro::waitFor(relaunched.resumeSavedScan(false));
    expectResumedRunStoppedOn(relaunched, "A library import is already running.");
    EXPECT_TRUE(relaunched.isPresenting()) << "the user's resume shows how it ended";
    EXPECT_FALSE(relaunched.holdsAdmission());
    EXPECT_TRUE(relaunched.libraryOrchestrator().isSelected(catalog)) << "the selection is left untouched";
}

// A saved scan without accepted choices is looked through again on resume, from its worklist:
// what it found is counted and shown with its libraries, the earlier choices ticked again, and
// nothing is added to the library; a second look walks no folder twice.
TEST_F(CoordinatorFixture, AResumedScanWithoutAcceptedChoicesOnlyLooksAndShowsWhatItFound)
{
    // The two photos lie in different folders and the catalog in a third, so the look has several
    // folders to go through and both kinds of finding to report.
    openCatalogue();
    const fs::path drive = m_folder / "drive";
    write(drive / "a" / "1.jpg");
    write(drive / "b" / "2.jpg");
    const std::string catalog = (drive / "Lightroom" / "Trips.lrcat").string();
    write(catalog);
    auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                 {{.rootPath = drive.string(), .displayName = "Drive"}}, "JOB-D", {}, {}, {});
    ASSERT_TRUE(created.value);
    // Stored choices alone do not turn a look into a run. The header's accepted selection is still
    // empty, so the resume only looks, and the choices serve to tick the catalog again.
    ScanSavedChoices choices;
    choices.libraryPaths = {catalog};
    ASSERT_FALSE(WholeMachineRunCompletion::writeSavedChoices(choices, *created.value));

    Coordinator coordinator(services(), m_pool);
    // The saved choices belong to the resume from the start of its look: it reads as busy while it walks.
    std::optional<bool> busyWhileWalking;
    QObject::connect(&coordinator, &Coordinator::changed, [&] {
        // The first change reported while discovering is the one that is kept, so the check
        // concerns the start of the look and not a later moment. If no such change came, the value
        // would stay empty and the comparison with true would fail as well.
        if (coordinator.phase() == Coordinator::Phase::discovering && !busyWhileWalking)
            busyWhileWalking = coordinator.isBusy() && coordinator.savedChoices().has_value();
    });
    for (int look = 1; look <= 2; ++look) {
        SCOPED_TRACE(look);
        // Without the reset the second look would be judged by what was recorded in the first.
        busyWhileWalking.reset();
        QCoro::waitFor(coordinator.resumeSavedScan(false));
        EXPECT_EQ(coordinator.phase(), Coordinator::Phase::done) << coordinator.phaseMessage().toStdString();
        EXPECT_EQ(busyWhileWalking, std::optional(true));
        EXPECT_EQ(coordinator.savedScanID(), "JOB-D");
        // The numbers add up as 2 found = 0 done + 2 to add + 0 to try again; the catalog file is
        // not among them. The second look has to give the same text, where 4 found would mean that
        // the worklist had taken the same photos twice.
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
    // The call hands back those of the given paths that the catalogue does not hold. Getting both
    // back shows that neither photo was added by the looks.
    const auto uncatalogued = QCoro::waitFor(coreapi::filterUncataloguedPaths(
        {(drive / "a" / "1.jpg").string(), (drive / "b" / "2.jpg").string()}));
    EXPECT_EQ(uncatalogued.paths.size(), 2u) << "a look adds nothing";

    // Choices no longer saved are not carried over from the look before.
    ASSERT_FALSE(created.value->performExpectingDone(
        {.value = coreapi::ScanWorklistOperation::WriteState{.key = "choices", .value = "null"}}));
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::done) << coordinator.phaseMessage().toStdString();
    // The same coordinator held choices after the two looks before, so an empty value here shows
    // that the resume replaced them with what is stored now.
    EXPECT_FALSE(coordinator.savedChoices());

    QCoro::waitFor(coordinator.beginSession());
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::done) << "asked again, the window shows the look";
    // The roots came from the saved scan and no volume is listed in this test, so once the new
    // scan lets go of them there are none left.
    coordinator.startNewScan(coordinator.runID());
    EXPECT_TRUE(coordinator.driveWork().discoveryRoots().empty()) << "a new run chooses its drives afresh";
}

// A look taken up from a saved scan carries on that scan's own worklist: the analysis it began
// while adding photos stays, as only a new saved scan replaces it.
TEST_F(CoordinatorFixture, AResumedLookKeepsTheAnalysisItsScanBegan)
{
    openCatalogue();
    const fs::path drive = m_folder / "drive";
    write(drive / "a" / "1.jpg");
    auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                 {{.rootPath = drive.string(), .displayName = "Drive"}}, "JOB-S", {}, {}, {});
    ASSERT_TRUE(created.value);
    CatalogueBindingRegistry registry;
    ScanCatalogueBinding scanBinding{m_folder / "data" / ".Ovelmere-scan-incarnation.json", registry,
                                     CatalogueIncarnationCalls::core()};
    QCoro::waitFor(scanBinding.bootstrap());
    ASSERT_TRUE(scanBinding.baseline());
    // The stage is written through the follow-up against the binding's baseline and read back
    // before the resume. That establishes that there is an analysis to lose, without which the
    // check at the end would prove nothing.
    ScanSavedFollowUp followUp{registry, &m_preferences};
    ASSERT_TRUE(followUp.analysisStage());
    followUp.analysisStage()->write(SavedAnalysisStage::Stage::importing, *scanBinding.baseline());
    ASSERT_EQ(followUp.savedStage(), SavedAnalysisStage::Stage::importing);
    // The callbacks for thumbnails and culling are left unset, as a look adds no photos and should
    // not get as far as asking for them.
    ScanFollowUpServices followUpServices{.followUp = &followUp, .binding = &scanBinding, .core = m_core};
    Coordinator::Services withFollowUp = services();
    withFollowUp.followUp = [&followUpServices] { return &followUpServices; };
    Coordinator coordinator(withFollowUp, m_pool);

    // The stage has to be the same after the look as before it. Had the look been treated as a new
    // saved scan, this is where the stage would have been replaced.
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::done) << coordinator.phaseMessage().toStdString();
    EXPECT_EQ(followUp.savedStage(), SavedAnalysisStage::Stage::importing);
}

// A resume holds the catalogue for the saved scan while its road goes, the ingest's check
// confirms that hold, and nothing is held once it has ended. A backup that owns admission
// fails the resume before anything is walked.
TEST_F(CoordinatorFixture, AResumeHoldsCatalogueAdmissionUntilItsRoadEnds)
{
    openCatalogue();
    ScanCatalogueBinding& binding = bindCatalogue();
    savedLookOf(m_core, *m_binding, m_folder / "drive", "JOB-H");
    // The callback below needs the coordinator, but the services that hold the callback must exist
    // before the coordinator does. The pointer bridges this: it is set right after construction
    // and before the resume that makes the callback run.
    Coordinator* coordinator = nullptr;
    size_t heldDuringLook = 0;
    // The starting text tells two outcomes apart. Nullopt is the answer of a check that passed, so
    // an optional left empty could not show whether the check had been asked at all.
    std::optional<std::string> ingestCheckDuringLook{"not asked"};
    Coordinator::Services watched = admittedServices();
    // The cloud offers are asked for with the result of the walk, while the resume is still under
    // way. That makes the callback a place from which to count the reservations and put the
    // ingest's question in the middle of the look.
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
    // The folder can be read but no grant is stored for it, which is what notGranted stands for
    // here; the report puts the same into words.
    EXPECT_EQ(looking.driveWork().results()[0].status, WholeMachineGrantStatus::notGranted);
    EXPECT_TRUE(looking.reportText().contains("WHAT OVELMERE WAS ALLOWED TO READ\n\n  Drive                 Can be read "
                                              "now, but no permission was saved\n"))
        << looking.reportText().toStdString();
    EXPECT_TRUE(binding.reservationIDs().empty());
    EXPECT_FALSE(looking.holdsAdmission());
    // This is the very check that answered nullopt during the look. Now that the resume has let go
    // of its reservation, it answers with the refusal text.
    auto afterwards = looking.generalIngest().services().confirmAdmission();
    EXPECT_EQ(QCoro::waitFor(std::move(afterwards)), std::optional<std::string>(Coordinator::kNoAdmission));

    // A saved drive the mount table no longer holds is not connected.
    Coordinator::Services unmounted = admittedServices();
    // The look above left the mount points alone and its drive came out as notGranted. With a
    // table that lists the root and nothing else, the same saved drive is not among the mounts and
    // reads as unavailable.
    unmounted.walkContext->mountPoints = {"/"};
    Coordinator elsewhere(unmounted, m_pool);
    QCoro::waitFor(elsewhere.resumeSavedScan(false));
    ASSERT_EQ(elsewhere.driveWork().results().size(), 1u);
    EXPECT_EQ(elsewhere.driveWork().results()[0].status, WholeMachineGrantStatus::unavailable);

    // The admission reads this flag through a callback when it is asked, so raising it now affects
    // the next resume although the binding was set up long before.
    m_backupRunning = true;
    Coordinator refused(admittedServices(), m_pool);
    QCoro::waitFor(refused.resumeSavedScan(false));
    EXPECT_EQ(refused.phase(), Coordinator::Phase::failed);
    EXPECT_EQ(refused.phaseMessage(), "Saved scan could not resume: Catalog backup or restore owns admission.");
    EXPECT_FALSE(refused.lastResult()) << "nothing was walked";
    EXPECT_TRUE(refused.isPresenting()) << "the user's resume shows why";
    EXPECT_FALSE(refused.presentationTakesFocus());
    // A refused resume must leave no reservation behind, or the catalogue would stay held for a
    // scan that never started.
    EXPECT_TRUE(binding.reservationIDs().empty());
}

// The resume re-activates the stored folder grants and waits for that before it builds the
// drive rows: a grant the re-activation leaves in place shows on the saved drive's row.
TEST_F(CoordinatorFixture, AResumeRestoresTheFolderGrantsBeforeItBuildsTheDriveRows)
{
    openCatalogue();
    bindCatalogue();
    const fs::path drive = m_folder / "drive";
    savedLookOf(m_core, *m_binding, drive, "JOB-G");
    Coordinator* coordinator = nullptr;
    int restorations = 0;
    // Holds the number of drive rows at the moment the grants were restored. It is optional so
    // that a restoration that never finished is not mistaken for one that saw 0 rows.
    std::optional<size_t> rowsWhenRestored;
    Coordinator::Services granting = admittedServices();
    granting.restoreFolderGrants = [&]() -> QCoro::Task<void> {
        ++restorations;
        // The pause makes the restoration really suspend. A resume that started it without waiting
        // for its end would build the drive rows in the meantime, and the count taken on the next
        // line would be 1 instead of 0.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        rowsWhenRestored = coordinator->driveWork().results().size();
        // The first argument adds grants by path and the second removes them; the end of the test
        // uses the second to take this one away. An empty answer means that the change was stored.
        EXPECT_FALSE(FolderAccessStores(m_preferences).updateStoredBookmarks({{drive.string(), {1}}}, {}));
    };
    Coordinator resumed(granting, m_pool);
    coordinator = &resumed;
    QCoro::waitFor(resumed.resumeSavedScan(false));
    ASSERT_EQ(resumed.phase(), Coordinator::Phase::done) << resumed.phaseMessage().toStdString();
    EXPECT_EQ(restorations, 1);
    EXPECT_EQ(rowsWhenRestored, std::optional<size_t>(0u)) << "no drive row before the grants are back";
    ASSERT_EQ(resumed.driveWork().results().size(), 1u);
    // The check asks only that the row is not notGranted. What the placeholder bookmark leads to
    // otherwise is left open; the point is that the row knew of the stored grant.
    EXPECT_NE(resumed.driveWork().results()[0].status, WholeMachineGrantStatus::notGranted)
        << "the rows were built after the re-activation ended";

    // Without folder access the resume goes on as before.
    EXPECT_FALSE(FolderAccessStores(m_preferences).updateStoredBookmarks({}, {drive.string()}));
    Coordinator plain(admittedServices(), m_pool);
    QCoro::waitFor(plain.resumeSavedScan(false));
    ASSERT_EQ(plain.driveWork().results().size(), 1u);
    EXPECT_EQ(plain.driveWork().results()[0].status, WholeMachineGrantStatus::notGranted);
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
    // The report of the first run is kept as the measure for what the user's resume has to bring
    // back from the saved scan.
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
    // Go ran without this download choice; it is added to the stored choices afterwards. That
    // gives the later resumes something to withhold or to make up, while the scan itself stays
    // settled.
    choices.materializeForMissingThumbnails = true;
    ASSERT_FALSE(WholeMachineRunCompletion::writeSavedChoices(choices, *opened.value));

    Coordinator::Services logged = services();
    logged.operationLog = &m_recorder;
    Coordinator user(logged, m_pool);
    // False stands for a resume the user asked for, true for one that starts by itself. Three
    // follow: this one finds no downloads withheld and walks nothing, the next starts by itself,
    // withholds them and sets the mark, and the last finds the mark, walks again and clears it.
    QCoro::waitFor(user.resumeSavedScan(false));
    if (user.phase() != Coordinator::Phase::finished && user.phase() != Coordinator::Phase::failed)
        waitForRunEnd(user);
    EXPECT_EQ(user.phase(), Coordinator::Phase::finished) << user.phaseMessage().toStdString();
    const auto run = lastRunOfKind("whole_machine_scan");
    ASSERT_TRUE(run) << "the resumed run is logged as any run is";
    // The log judges more strictly than the phase: the run got to its end and reads as finished,
    // but a file was left over, so its outcome is failed.
    EXPECT_EQ(run->outcome, std::optional<std::string>("failed"));
    // A result is there only after a walk, so its absence is the evidence that the report below
    // came out of the saved scan.
    EXPECT_FALSE(user.lastResult()) << "nothing was walked";
    EXPECT_EQ(user.completionSnapshot(), first);
    EXPECT_EQ(user.reportText().toStdString(), first->discovery);
    EXPECT_EQ(user.savedReceiptSummary(), first->receipts);
    // The photo here cannot be read, so it is left to try again: the scan settled, but did not
    // succeed.
    EXPECT_FALSE(user.runCompletedSuccessfully());
    // The text is pinned before the comparison that follows, since two empty lists would be equal
    // too.
    ASSERT_EQ(first->messages, std::vector<std::string>{"1 file was not added and can be tried again. Open Scan "
                                                        "Everything and choose Retry Failed Saved Files."});
    EXPECT_EQ(user.completionMessages(), first->messages) << "the run's own messages come back with its report";
    EXPECT_TRUE(user.isPresenting()) << "the user's resume shows its report";

    Coordinator itself(services(), m_pool);
    QCoro::waitFor(itself.resumeSavedScan(true));
    if (itself.phase() != Coordinator::Phase::finished && itself.phase() != Coordinator::Phase::failed)
        waitForRunEnd(itself);
    EXPECT_FALSE(itself.lastResult());
    ASSERT_FALSE(itself.completionMessages().empty());
    EXPECT_EQ(itself.completionMessages().front(), WholeMachineRunCompletion::kWithheldDownloadsNote);
    // The expected list is the note followed by the one message of the first run, two entries in
    // all. Comparing whole lists also catches a message that appears twice.
    std::vector<std::string> noteFirst{WholeMachineRunCompletion::kWithheldDownloadsNote};
    noteFirst.insert(noteFirst.end(), first->messages.begin(), first->messages.end());
    EXPECT_EQ(itself.completionMessages(), noteFirst) << "the note, then the run's own messages";
    EXPECT_FALSE(itself.isPresenting()) << "no window for a run that carried on by itself";
    EXPECT_EQ(WholeMachineRunCompletion::readDownloadsWithheldBySelfStart(*opened.value).value, true);

    Coordinator makesUp(services(), m_pool);
    QCoro::waitFor(makesUp.resumeSavedScan(false));
    if (makesUp.phase() != Coordinator::Phase::finished && makesUp.phase() != Coordinator::Phase::failed)
        waitForRunEnd(makesUp);
    EXPECT_TRUE(makesUp.lastResult()) << "the run is made again for the withheld downloads";
    // The mark has to be cleared by the run that makes up the downloads; if it stayed, the next
    // resume by the user would scan the settled drive once more.
    EXPECT_EQ(WholeMachineRunCompletion::readDownloadsWithheldBySelfStart(*opened.value).value, false);
}

// What a resume does with the choices and marks it reads from the saved scan: choices of another
// version, or that cannot be read, stop it before it begins; stored as a JSON null they give way
// to those the scan was accepted with; a mark that cannot be read ends the resumed run.
TEST_F(CoordinatorFixture, AResumeRefusesChoicesItCannotCarryOnWithAndEndsOnAMarkItCannotRead)
{
    openCatalogue();
    const std::string jobID = settledScanOfCardByGo();
    ASSERT_FALSE(jobID.empty());
    auto opened = Store::open(m_core, jobID, *m_binding);
    ASSERT_TRUE(opened.value);
    // Stores the raw text of a value, which lets the test put in versions, broken JSON and wrong
    // types that the typed writers would not produce.
    const auto writeState = [&opened](const std::string& key, const std::string& value) {
        ASSERT_FALSE(opened.value->performExpectingDone(
            {.value = coreapi::ScanWorklistOperation::WriteState{.key = key, .value = value}}));
    };
    const std::string stopped =
        "The scan stopped. Ovelmere ran into a problem it could not get past. The technical details are in View > "
        "Logging.";
    struct Case {
        const char* what;
        std::string choices;
        std::string withheld;
        Coordinator::Phase phase;
        std::string message;  // the phase message, or the one completion message
    };
    // Versions 2 and 0 are both refused, so the version has to equal 1 and not merely reach it. A
    // lone brace is not valid JSON, while 7 is valid JSON but no boolean. The first three stop the
    // resume before it begins and end in failed; the mark is read once the run has begun, so that
    // case ends in finished with a message and a technical note.
    const Case cases[] = {
        {"a newer version", R"({"version":2,"libraryPaths":[]})", "false", Coordinator::Phase::failed,
         "Saved scan could not resume: This saved scan uses an older import policy. Start a new scan."},
        {"an older version", R"({"version":0,"libraryPaths":[]})", "false", Coordinator::Phase::failed,
         "Saved scan could not resume: This saved scan uses an older import policy. Start a new scan."},
        {"unreadable choices", "{", "false", Coordinator::Phase::failed,
         "Saved scan could not resume: The saved scan value \"choices\" could not be read."},
        {"an unreadable mark", R"({"version":1,"libraryPaths":[]})", "7", Coordinator::Phase::finished, stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes both values, so nothing of the case before it remains and their order
        // does not matter.
        writeState("choices", c.choices);
        writeState("downloadsWithheldBySelfStart", c.withheld);
        Coordinator user(services(), m_pool);
        QCoro::waitFor(user.resumeSavedScan(false));
        if (user.phase() != Coordinator::Phase::finished && user.phase() != Coordinator::Phase::failed)
            waitForRunEnd(user);
        EXPECT_EQ(user.phase(), c.phase);
        EXPECT_FALSE(user.lastResult()) << "nothing was walked";
        EXPECT_FALSE(user.holdsAdmission());
        if (c.phase == Coordinator::Phase::failed) {
            EXPECT_EQ(user.phaseMessage().toStdString(), c.message);
            EXPECT_FALSE(user.savedChoices()) << "an early failure lets go of the saved scan's choices";
            EXPECT_EQ(user.savedScanID(), std::optional<std::string>(jobID)) << "the saved scan is shown as stored";
        } else {
            EXPECT_FALSE(user.runCompletedSuccessfully());
            EXPECT_EQ(user.completionMessages(), std::vector<std::string>{c.message});
            ASSERT_EQ(user.runFailureTechnicalNotes().size(), 1u);
            EXPECT_TRUE(user.runFailureTechnicalNotes()[0].starts_with("The resumed scan stopped on this error: "))
                << user.runFailureTechnicalNotes()[0];
        }
    }

    // Choices stored as a JSON null read as none: those Go kept in the header are carried on with.
    writeState("choices", "null");
    // The last case left an unreadable mark in the saved scan, and this resume would end on it too
    // if it were not put right first.
    writeState("downloadsWithheldBySelfStart", "false");
    Coordinator user(services(), m_pool);
    QCoro::waitFor(user.resumeSavedScan(false));
    if (user.phase() != Coordinator::Phase::finished && user.phase() != Coordinator::Phase::failed)
        waitForRunEnd(user);
    EXPECT_EQ(user.phase(), Coordinator::Phase::finished) << user.phaseMessage().toStdString();
    ASSERT_TRUE(user.savedChoices());
    // The helper that made the scan set no choice for the card, so this is the choice a drive has
    // when the user leaves it alone.
    const QJsonObject cardScanned{{QString::fromStdString((m_folder / "Card").string()), "scan"}};
    EXPECT_EQ(user.savedChoices()->otherFields.value("driveChoices"), cardScanned);
}

// A header of an earlier version kept only the drive choices: its scan still resumes, with the
// stored choices, and with none once those read as none.
TEST_F(CoordinatorFixture, AHeaderHoldingOnlyTheDriveChoicesStillResumes)
{
    openCatalogue();
    const fs::path drive = m_folder / "drive";
    write(drive / "a" / "1.jpg");
    // The object has neither a version nor library paths, just the drive choices under "choices".
    // It still counts as accepted, which is why the resumes below end in finished and not in done
    // as a look would.
    const QJsonValue earlier(QJsonObject{{"choices", QJsonObject{{QString::fromStdString(drive.string()), "scan"}}}});
    auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                 {{.rootPath = drive.string(), .displayName = "Drive"}}, "JOB-D", earlier, {}, {});
    ASSERT_TRUE(created.value);
    ASSERT_FALSE(WholeMachineRunCompletion::writeInMemoryScan(*created.value));
    struct Case {
        const char* what;
        std::string choices;
        std::optional<std::set<std::string>> libraries;  // the choices resumed with
    };
    // In the second case there is nothing to fall back on: a header with a version would supply
    // choices in place of the null, but this one does not, so the run goes on with none.
    const Case cases[] = {
        {"stored choices", encodeChoices({.libraryPaths = {"/L"}}), std::set<std::string>{"/L"}},
        {"choices stored as null", "null", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(created.value->performExpectingDone(
            {.value = coreapi::ScanWorklistOperation::WriteState{.key = "choices", .value = c.choices}}));
        // The temporary coordinator lives until the end of the full expression, so it is still
        // there while waitFor runs its task. The saved scan is offered only in the case where
        // choices can be read.
        EXPECT_EQ(QCoro::waitFor(Coordinator(services(), m_pool).readSavedScanStanding()).has_value(),
                  c.libraries.has_value());
        Coordinator user(services(), m_pool);
        QCoro::waitFor(user.resumeSavedScan(false));
        if (user.phase() != Coordinator::Phase::finished && user.phase() != Coordinator::Phase::failed)
            waitForRunEnd(user);
        EXPECT_EQ(user.phase(), Coordinator::Phase::finished) << user.phaseMessage().toStdString();
        EXPECT_EQ(user.savedScanID(), "JOB-D");
        ASSERT_EQ(user.savedChoices().has_value(), c.libraries.has_value());
        if (c.libraries) {
            EXPECT_EQ(user.savedChoices()->libraryPaths, *c.libraries);
        }
    }
}

// Go keeps the choices it was accepted with in the saved scan's header, the thumbnail-download
// setting whichever way it stood. A scan whose "choices" value never landed stands and resumes
// with those.
TEST_F(CoordinatorFixture, AScanMadeByGoWithoutStoredChoicesCarriesOnWithThoseOfItsHeader)
{
    openCatalogue();
    // The real function is copied out before the member is replaced. The replacement calls the
    // copy; going through m_core.perform would make it call itself.
    const auto perform = m_core.perform;
    m_core.perform = [perform](coreapi::ScanWorklistBinding binding, std::string jobID,
                               coreapi::ScanWorklistOperation operation) {
        // get_if gives null for any other kind of operation, so only a write of the "choices"
        // value is dropped. It is answered with Done, and Go carries on as if the value had been
        // stored; everything else reaches the real store.
        const auto* written = std::get_if<coreapi::ScanWorklistOperation::WriteState>(&operation.value);
        if (written && written->key == "choices")
            return coreapi::ScanWorklistOutcome{.value = coreapi::ScanWorklistOutcome::Done{}};
        return perform(std::move(binding), std::move(jobID), std::move(operation));
    };
    const fs::path card = m_folder / "Card";
    write(card / "DCIM" / "1.jpg");
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    for (const bool materialize : {false, true}) {
        SCOPED_TRACE(materialize ? "downloads for missing thumbnails allowed" : "not allowed");
        Coordinator coordinator(services(), m_pool);
        QCoro::waitFor(coordinator.beginSession());
        // Set after the session has begun and before Go, as Go is what copies the setting into the
        // header.
        coordinator.driveWork().setMaterializeForMissingThumbnails(materialize);
        ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
        if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
            waitForRunEnd(coordinator);
        ASSERT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();
        const std::string jobID = coordinator.savedScanID().value_or("");
        auto opened = Store::open(m_core, jobID, *m_binding);
        ASSERT_TRUE(opened.value);
        // Confirms that the write was really dropped. Otherwise the resume below could be living
        // on the stored choices and the header would not be tested.
        ASSERT_FALSE(*WholeMachineRunCompletion::readSavedChoices(*opened.value).value);

        const auto accepted = decodeAcceptedSelection(opened.value->header().acceptedSelection);
        ASSERT_TRUE(accepted);
        EXPECT_EQ(accepted->version, 1);
        EXPECT_TRUE(accepted->libraryPaths.empty());
        // Compared as an optional, so that a setting that was off has to be stored as false. A
        // header that simply left it out would give an empty value and fail the round with false.
        EXPECT_EQ(accepted->materializeForMissingThumbnails, std::optional<bool>(materialize));
        const QJsonObject cardScanned{{QString::fromStdString(card.string()), "scan"}};
        EXPECT_EQ(accepted->otherFields.value("driveChoices"), cardScanned);

        const auto standing = QCoro::waitFor(Coordinator(services(), m_pool).readSavedScanStanding());
        ASSERT_TRUE(standing) << "the header's choices are of this program's version";
        EXPECT_EQ(standing->jobID, jobID);

        Coordinator resumed(services(), m_pool);
        QCoro::waitFor(resumed.resumeSavedScan(false));
        if (resumed.phase() != Coordinator::Phase::finished && resumed.phase() != Coordinator::Phase::failed)
            waitForRunEnd(resumed);
        EXPECT_EQ(resumed.phase(), Coordinator::Phase::finished) << resumed.phaseMessage().toStdString();
        ASSERT_TRUE(resumed.savedChoices());
        EXPECT_EQ(resumed.savedChoices()->materializeForMissingThumbnails, std::optional<bool>(materialize));
    }
}

// A settled scan taken up again always hands its end to the follow-up, which takes up the step
// still left (here the film negatives) though the saved scan no longer says any work is owed.
TEST_F(CoordinatorFixture, ASettledScanTakenUpAgainFollowsUpTheStepStillLeftThoughNoneIsOwed)
{
    openCatalogue();
    const std::string jobID = settledScanOfCardByGo();
    auto opened = Store::open(m_core, jobID, *m_binding);
    ASSERT_TRUE(opened.value);
    // State values are JSON text. That is why the stage carries its own quotation marks inside the
    // C++ string, while false stands bare.
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"followUpOwed", "false"},
                                     {"analysisStage", "\"awaitingNegatives\""}})
        ASSERT_FALSE(opened.value->performExpectingDone(
            {.value = coreapi::ScanWorklistOperation::WriteState{.key = key, .value = value}}));
    ASSERT_EQ(WholeMachineRunCompletion::readFollowUpOwed(*opened.value).value, false);

    CatalogueBindingRegistry registry;
    ScanCatalogueBinding scanBinding{m_folder / "data" / ".Ovelmere-scan-incarnation.json", registry,
                                     CatalogueIncarnationCalls::core()};
    QCoro::waitFor(scanBinding.bootstrap());
    ASSERT_TRUE(scanBinding.baseline());
    ScanSavedFollowUp followUp{registry, &m_preferences};
    ASSERT_TRUE(followUp.analysisStage());
    const Store::Header& header = opened.value->header();
    // The stage is kept in the follow-up's own record as well as in the saved scan, and both are
    // set to the negatives. The record is written with the incarnation and file identity from the
    // scan's header, so it belongs to the same catalogue as that scan.
    followUp.analysisStage()->write(SavedAnalysisStage::Stage::awaitingNegatives,
                                    {.incarnation = header.incarnation, .fileIdentity = header.fileIdentity});
    int negativesAsked = 0;
    QObject::connect(&followUp, &ScanSavedFollowUp::resumeNegativesRequested, [&negativesAsked] { ++negativesAsked; });
    // No thumbnail or culling callback is given. The follow-up is expected to go straight to the
    // negatives and has no use for the earlier steps.
    ScanFollowUpServices followUpServices{.followUp = &followUp,
                                          .binding = &scanBinding,
                                          .core = m_core,
                                          .loadWholeLibraryRecords = [] { return oneRecord(); }};
    Coordinator::Services withFollowUp = services();
    withFollowUp.followUp = [&followUpServices] { return &followUpServices; };
    Coordinator coordinator(withFollowUp, m_pool);
    int ended = 0;
    QObject::connect(&coordinator, &Coordinator::runEnded, [&ended] { ++ended; });
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    // Waits for either event, so a run that ends without asking for the negatives fails on the
    // next line instead of using up the whole wait.
    waitUntil([&] { return negativesAsked == 1 || ended == 1; });
    ASSERT_EQ(negativesAsked, 1) << "the follow-up took up the film negatives left";
    EXPECT_FALSE(coordinator.lastResult()) << "nothing was walked";
    EXPECT_TRUE(coordinator.isProcessingFollowUp());
    EXPECT_EQ(ended, 0) << "the run ends when the follow-up reports";

    const std::optional<CompletionTicket> ticket = followUp.claimNegatives();
    ASSERT_TRUE(ticket);
    QCoro::waitFor(ScanFollowUpSettlements::finishNegatives(&followUpServices, *ticket, true, "No film negatives were found."));
    waitUntil([&ended] { return ended == 1; });
    ASSERT_EQ(ended, 1);
    EXPECT_FALSE(coordinator.isProcessingFollowUp());
    ASSERT_TRUE(coordinator.completionSnapshot());
    ASSERT_FALSE(coordinator.completionSnapshot()->messages.empty());
    ASSERT_FALSE(coordinator.completionMessages().empty());
    // The snapshot holds the messages of the scan alone, while the completion messages also hold
    // those of the follow-up. Comparing the first entry of each and then the last entry pins the
    // order: scan first, follow-up after it.
    EXPECT_EQ(coordinator.completionMessages().front(), coordinator.completionSnapshot()->messages.front())
        << "the scan's own messages come first";
    EXPECT_EQ(coordinator.completionMessages().back(), "No film negatives were found.");
}

// A look that ends by itself shows the window without taking focus and records its report in
// the operation log; a download agreed to before stands only while the offer asks no more.
TEST_F(CoordinatorFixture, ALookIsShownWithoutFocusLoggedAndKeepsOnlyConsentThatStillCovers)
{
    openCatalogue();
    const fs::path drive = m_folder / "drive";
    const Store store = savedLookOf(m_core, *m_binding, drive, "JOB-C");
    ScanSavedChoices choices;
    // The consent given earlier covers this drive with up to 3 files and 300 bytes. It is stored
    // among the choices as the plan's JSON, which is where the resumed look finds it.
    choices.otherFields.insert(
        "cloudPlan",
        WholeMachineCloudDownloadPlan{.consentedRoots = {drive.string()}, .expectedFiles = 3, .expectedBytes = 300}.toJson());
    ASSERT_FALSE(WholeMachineRunCompletion::writeSavedChoices(choices, store));
    // The callback captures this by reference, so changing it later changes what the same services
    // offer to the second coordinator.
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
    // The count is the number of photos the look found, the one the helper wrote.
    EXPECT_EQ(logged->totalCount, 1u);
    EXPECT_FALSE(coordinator.discoveryHeadline().isEmpty());
    EXPECT_EQ(logged->summary, coordinator.discoveryHeadline().toStdString()) << "the summary is the look's headline";
    const auto entries = QCoro::waitFor(coreapi::operationLogEntries(logged->id, std::nullopt, 100, 0));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().reasonCode, "whole_machine_report");
    // Only the first line of the report is looked for, because in the log the headline and the
    // cloud part come before it. A report without a line break gives an index of -1, which substr
    // takes as the whole text.
    const std::string firstLine = coordinator.reportText().toStdString().substr(0, coordinator.reportText().indexOf('\n'));
    EXPECT_NE(entries.front().message.find(firstLine), std::string::npos) << entries.front().message;
    // The log keeps the findings as the window shows them: the headline and the cloud-only photos
    // before the walk report, and the technical details under their heading.
    EXPECT_NE(entries.front().message.find(coordinator.discoveryHeadline().toStdString() + "\n\nPHOTOS THAT ARE ONLY IN "
                                                                                          "THE CLOUD"),
              std::string::npos)
        << entries.front().message;
    // The entry is searched for by its code rather than by its place in the list, and the result
    // is checked against the end before it is read.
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
    // Any text in the answer is a refusal and nullopt is a yes. The text comes back at the end of
    // the phase message, after the fixed words that say the scan stopped. The resume itself had
    // begun, which is why the message differs from the one for a resume that could not start.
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
        // Holds the task of the quit beyond the callback that starts it. It is awaited once the
        // resume has returned, so the quit and the look really overlap. In the round with a Stop
        // it stays empty.
        std::optional<QCoro::Task<bool>> quitting;
        Coordinator::Services interrupted = services();
        interrupted.cloudOffers =
            [&](WholeMachineDiscoveryResult) -> QCoro::Task<std::vector<WholeMachineCloudOfferRoot>> {
            // The walk is over when the offers are asked for, so either interruption arrives after
            // the photo was counted but before the look has published its findings.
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
        // Both rounds use the same saved scan and must show the same numbers: the photo listed in
        // the first round is still 1 found in the second, and an interruption does not take it
        // back.
        EXPECT_EQ(looking.savedReceiptSummary(), "Saved scan so far: 1 found, 0 done, 1 still to add, 0 to try again.");
        // The flag itself is the expected value: after a quit the report is empty, after a Stop it
        // is there.
        EXPECT_EQ(looking.reportText().isEmpty(), quits) << "a quit publishes nothing of the walk";
        EXPECT_EQ(looking.savedScanID(), "JOB-Q");
    }
}

// A look stopped before it listed a file leaves folders to look through: Resume Saved Scan is
// offered, and the resumed look starts afresh, with none of the stopped look's result, before it
// finds what is left.
TEST_F(CoordinatorFixture, ALookStoppedBeforeItListedAFileIsOfferedAgainAndStartsAfresh)
{
    openCatalogue();
    savedLookOf(m_core, *m_binding, m_folder / "drive", "JOB-P");
    Coordinator* coordinator = nullptr;
    // Captured by reference, so the same coordinator can be stopped in its first look and left to
    // run in its second.
    bool stops = true;
    Coordinator::Services stopping = services();
    // The check comes before the look lists any files, which makes it the place for a Stop that
    // leaves nothing found. It still answers nullopt, so the look ends because of the Stop and not
    // because it was refused.
    stopping.ingest.confirmAdmission = [&]() -> QCoro::Task<std::optional<std::string>> {
        if (stops)
            coordinator->stopDiscovery();
        co_return std::nullopt;
    };
    Coordinator looking(stopping, m_pool);
    coordinator = &looking;
    QCoro::waitFor(looking.resumeSavedScan(false));
    ASSERT_EQ(looking.phase(), Coordinator::Phase::done) << looking.phaseMessage().toStdString();
    ASSERT_TRUE(looking.lastResult());
    ASSERT_TRUE(looking.lastResult()->cancelled);
    // With no file pending and no library ticked, neither can be the reason for offering the
    // resume. What is left is the folders not yet looked through.
    ASSERT_EQ(looking.savedPendingFileCount(), 0);
    ASSERT_TRUE(looking.libraryOrchestrator().selectedPaths().empty());
    EXPECT_TRUE(looking.canResumeSavedScan()) << "the stopped look left its folders";

    std::optional<QString> textAtStart;
    bool stoppedResultAtStart = false;
    // Connected after the first look has ended, so it sees the changes of the second look alone.
    // The first one in the discovering phase is kept, before the walk has had time to fill in
    // anything new.
    QObject::connect(&looking, &Coordinator::changed, [&] {
        if (looking.phase() == Coordinator::Phase::discovering && !textAtStart) {
            textAtStart = looking.progressText();
            stoppedResultAtStart = looking.lastResult().has_value();
        }
    });
    stops = false;
    QCoro::waitFor(looking.resumeSavedScan(false));
    // The text is set only when a change was reported while discovering, so this also proves that
    // the handler ran and that the result flag below was really read.
    EXPECT_EQ(textAtStart, QStringLiteral("Starting…"));
    EXPECT_FALSE(stoppedResultAtStart) << "the look begins without the stopped look's result";
    EXPECT_EQ(looking.phase(), Coordinator::Phase::done);
    ASSERT_TRUE(looking.lastResult());
    EXPECT_FALSE(looking.lastResult()->cancelled);
    EXPECT_EQ(looking.savedReceiptSummary(), "Saved scan so far: 1 found, 0 done, 1 still to add, 0 to try again.");
}

// A resume starts from nothing of the run before it: the ingest's counts are gone, and the
// library import holds only the saved scan's own choices (here none).
TEST_F(CoordinatorFixture, AResumeKeepsNothingOfTheRunBeforeInTheIngestOrTheLibraryImport)
{
    openCatalogue();
    const fs::path card = m_folder / "Card";
    write(card / "DCIM" / "1.jpg");
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    Coordinator coordinator(services(), m_pool);
    QCoro::waitFor(coordinator.beginSession());
    ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();
    // There have to be counts from the first run, or finding none after the resume would mean
    // nothing.
    ASSERT_FALSE(coordinator.generalIngest().state().tallies.empty());
    // A library ticked since, which the saved scan never chose.
    const std::string elsewhere = (m_folder / "Elsewhere" / "Trips.lrcat").string();
    write(elsewhere);
    const WholeMachineDiscoveredLibrary ticked{.path = elsewhere, .kind = ".lrcat", .classification = "Lightroom catalog"};
    // The library is loaded as a candidate before it is ticked, straight into the library import,
    // as if it had been found since. The saved scan's stored choices are not touched by this.
    QCoro::waitFor(coordinator.libraryOrchestrator().loadCandidates({ticked}, {}, {}, {ticked}, std::nullopt, false));
    coordinator.libraryOrchestrator().setSelectedPaths({elsewhere});
    ASSERT_TRUE(coordinator.libraryOrchestrator().isSelected(elsewhere));

    // The scan settled: it is taken up from what it saved, not scanned again.
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();
    // As no walk takes place, nothing could have refilled the counts. An empty list therefore
    // means that the resume cleared those of the first run.
    EXPECT_TRUE(coordinator.generalIngest().state().tallies.empty()) << "the run before's counts are not this run's";
    EXPECT_TRUE(coordinator.libraryOrchestrator().selectedPaths().empty()) << "the saved scan chose no library";
}

// A resumed walk keeps nothing of the walk before it in the same window: while it runs, the run
// reads as neither stopped nor partial, though the run before was stopped short of its drive.
TEST_F(CoordinatorFixture, AResumedWalkReadsAsNeitherStoppedNorPartialWhileItRuns)
{
    openCatalogue();
    const fs::path card = m_folder / "Card";
    write(card / "DCIM" / "1.jpg");
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    // The same coordinator makes both runs, since the question is what it carries over from the
    // first into the second.
    Coordinator coordinator(services(), m_pool);
    bool stopsGo = true;
    bool resuming = false;
    bool walked = false;
    bool readStopped = false;
    bool readPartial = false;
    // One handler serves both runs, told apart by the two flags: in the first it asks once for a
    // Stop, in the second it only watches. Changes outside the streaming walk are ignored.
    QObject::connect(&coordinator, &Coordinator::changed, [&] {
        if (!coordinator.isStreamingDiscovery())
            return;
        // Go's Stop once its drive lines are set out, before its walk reaches the card.
        if (stopsGo && !coordinator.generalIngest().liveDriveLines().empty()) {
            // Lowered before the call, so that a change reported from within requestStop does not
            // ask for the Stop again.
            stopsGo = false;
            coordinator.requestStop(coordinator.runID());
        }
        if (!resuming)
            return;
        walked = true;
        // Once true, the flags stay true, so a single moment in which the run read as stopped or
        // partial is caught even if it was corrected before the walk ended.
        readStopped = readStopped || coordinator.discoveryWasCancelled();
        readPartial = readPartial || coordinator.discoveryIsPartial();
    });
    QCoro::waitFor(coordinator.beginSession());
    ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    // Shows that the Stop was really asked for. The checks after it make sure that the first run
    // was left both stopped and partial, which is the state the resume must not show.
    ASSERT_FALSE(stopsGo);
    ASSERT_TRUE(coordinator.lastResult());
    ASSERT_TRUE(coordinator.discoveryWasCancelled());
    ASSERT_TRUE(coordinator.discoveryIsPartial());

    // Raised only now, so that the flags record nothing of the first run, which did read as
    // stopped.
    resuming = true;
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    // If no change had come during the resumed walk, both flags would still be false and the next
    // two checks would pass without having seen anything.
    ASSERT_TRUE(walked) << "the resume walks the card";
    EXPECT_FALSE(readStopped);
    EXPECT_FALSE(readPartial);
    ASSERT_TRUE(coordinator.lastResult());
    EXPECT_FALSE(coordinator.discoveryWasCancelled()) << "the resumed walk reached the card";
    EXPECT_FALSE(coordinator.discoveryIsPartial());
}
