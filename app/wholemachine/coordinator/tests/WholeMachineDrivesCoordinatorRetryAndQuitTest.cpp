#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/savedscan/ScanSavedChoices.h"
#include "app/wholemachine/coordinator/tests/WholeMachineDrivesCoordinatorFixture.h"
#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"
#include "app/wholemachine/report/WholeMachineRunCompletion.h"
#include "app/wholemachine/tests/EventLoopWait.h"

// Retry Failed Saved Files and the quit: the question and its answers, the reset of the saved
// scan's failed work repeated until none is left, and the quit's wait for the scan's jobs before
// the catalogue's checkpoint. How a run's end is counted and recorded, and its saved state's
// failures.

using namespace ovelmere;
using namespace ovelmere::coordinatortesting;

namespace {

using Operation = coreapi::ScanWorklistOperation;
using Outcome = coreapi::ScanWorklistOutcome;

// A saved scan of one folder holding one photo, whose choices were never accepted: a resume
// looks through it again.
void createSavedLook(const ScanWorklistCore& core, const coreapi::ScanWorklistBinding& binding, const fs::path& drive,
                     const std::string& jobID)
{
    write(drive / "a" / "1.jpg");
    auto created = Store::create(core, binding.incarnation, binding.fileIdentity,
                                 {{.rootPath = drive.string(), .displayName = "Drive"}}, jobID, {}, {}, {});
    ASSERT_TRUE(created.value);
}

// The catalogue's worklist, with the files to try again and the answers of the reset scripted.
struct ScriptedRetries {
    std::atomic<int64_t> retryable = 0;
    std::vector<int64_t> answers{};
    std::atomic<int> resets = 0;

    ScanWorklistCore over(ScanWorklistCore live)
    {
        ScanWorklistCore core = live;
        core.perform = [this, perform = live.perform](coreapi::ScanWorklistBinding binding, std::string job,
                                                      Operation operation) {
            if (std::holds_alternative<Operation::RetryFailed>(operation.value)) {
                const int reset = resets++;
                const int64_t answer = reset < int(answers.size()) ? answers[size_t(reset)] : 0;
                if (answer == 0)
                    retryable = 0;
                return Outcome{.value = Outcome::Number{.value = answer}};
            }
            const bool counting = std::holds_alternative<Operation::Counts>(operation.value);
            Outcome outcome = perform(std::move(binding), std::move(job), std::move(operation));
            if (auto* counts = std::get_if<Outcome::Counts>(&outcome.value); counting && counts)
                counts->retryable = retryable;
            return outcome;
        };
        return core;
    }
};

}  // namespace

// The retry asks first and goes on only for "Retry Saved Files": a saved scan with nothing to try
// again asks nothing, Cancel changes nothing, a refused admission says why, and the reset is
// repeated until the worklist has nothing more to return, after which one resume looks again.
// A saved scan replaced while the question is open ignores the answer.
TEST_F(CoordinatorFixture, RetryingFailedSavedFilesAsksFirstResetsUntilNoneIsLeftAndResumesOnce)
{
    openCatalogue();
    bindCatalogue();
    ScriptedRetries script;
    m_core = script.over(m_core);
    createSavedLook(m_core, *m_binding, m_folder / "drive", "JOB-R");

    std::vector<QString> questions;
    bool answer = false;
    std::function<void()> whileAsking;
    Coordinator::Services retrying = admittedServices();
    retrying.confirm = [&](const QString& message, const QString& informative, const QString& confirm) {
        questions.push_back(message);
        EXPECT_EQ(informative, "The saved scan retries failed files and unfinished folders. Successfully processed "
                               "files and completed folders stay completed.");
        EXPECT_EQ(confirm, "Retry Saved Files");
        if (whileAsking)
            whileAsking();
        return answer;
    };
    Coordinator coordinator(retrying, m_pool);
    std::vector<Coordinator::Phase> phases;
    QObject::connect(&coordinator, &Coordinator::changed, [&] {
        if (phases.empty() || phases.back() != coordinator.phase())
            phases.push_back(coordinator.phase());
    });

    // Nothing to try again: no question.
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::done) << coordinator.phaseMessage().toStdString();
    ASSERT_EQ(coordinator.savedRetryableFileCount(), 0);
    QCoro::waitFor(coordinator.retrySavedFiles());
    EXPECT_TRUE(questions.empty());

    script.retryable = 2;
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    ASSERT_EQ(coordinator.savedRetryableFileCount(), 2);
    ASSERT_TRUE(coordinator.canResumeSavedScan());

    // Cancel (the default answer): nothing changes.
    phases.clear();
    QCoro::waitFor(coordinator.retrySavedFiles());
    ASSERT_EQ(questions, std::vector<QString>{"Retry failed or unavailable saved files?"});
    EXPECT_EQ(script.resets, 0);
    EXPECT_TRUE(phases.empty());
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::done);

    // A backup holds the catalogue: the retry cannot start and the worklist is left as it was.
    answer = true;
    m_backupRunning = true;
    QCoro::waitFor(coordinator.retrySavedFiles());
    m_backupRunning = false;
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::failed);
    EXPECT_TRUE(coordinator.phaseMessage().startsWith("The saved retry could not start: "))
        << coordinator.phaseMessage().toStdString();
    EXPECT_EQ(script.resets, 0);
    EXPECT_TRUE(m_savedScanBinding->reservationIDs().empty());

    // Retry Saved Files: the reset runs until the worklist returns nothing, then one resume.
    script.answers = {3, 1, 0};
    phases.clear();
    QCoro::waitFor(coordinator.retrySavedFiles());
    EXPECT_EQ(script.resets, 3);
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::done) << coordinator.phaseMessage().toStdString();
    EXPECT_EQ(std::count(phases.begin(), phases.end(), Coordinator::Phase::discovering), 1) << "one resume";
    const auto loading = std::find(phases.begin(), phases.end(), Coordinator::Phase::loading);
    ASSERT_TRUE(loading != phases.end() && loading + 1 != phases.end());
    EXPECT_EQ(*(loading + 1), Coordinator::Phase::finished) << "the retry ends before the resume begins";
    EXPECT_EQ(coordinator.savedRetryableFileCount(), 0);
    EXPECT_TRUE(m_savedScanBinding->reservationIDs().empty()) << "nothing is held once the resume has ended";

    // The saved scan is replaced while the question is open: the answer is ignored.
    script.retryable = 2;
    script.resets = 0;
    script.answers = {1, 0};
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    ASSERT_EQ(coordinator.savedRetryableFileCount(), 2);
    whileAsking = [&] {
        createSavedLook(m_core, *m_binding, m_folder / "other", "JOB-S");
        QCoro::waitFor(coordinator.loadSavedScan());
        phases.clear();
    };
    phases.clear();
    QCoro::waitFor(coordinator.retrySavedFiles());
    EXPECT_EQ(coordinator.savedScanID(), "JOB-S");
    EXPECT_EQ(script.resets, 0);
    EXPECT_TRUE(phases.empty());
}

// The quit gives the scan's work time to stop: it waits while a job of the scan still runs,
// then saves the catalogue's checkpoint once, and only while a saved scan is open and no backup
// or restore runs; a checkpoint that cannot be saved is answered false.
TEST_F(CoordinatorFixture, AQuitWaitsForTheScansJobsThenSavesTheCatalogsCheckpoint)
{
    openCatalogue();
    createSavedLook(m_core, *m_binding, m_folder / "drive", "JOB-Q");
    int checkpoints = 0;
    bool checkpointSaves = true;
    bool jobRunningAtCheckpoint = false;
    bool backupOrRestore = false;
    int pauses = 0;
    Coordinator::Services quitting = services();
    quitting.checkpointCatalogue = [&]() -> QCoro::Task<bool> {
        ++checkpoints;
        jobRunningAtCheckpoint = WholeMachineJobState::shared().isRunning();
        co_return checkpointSaves;
    };
    quitting.backupOrRestoreRunning = [&] { return backupOrRestore; };
    quitting.launchPause = [&](std::chrono::milliseconds pause) -> QCoro::Task<void> {
        EXPECT_EQ(pause, std::chrono::milliseconds(50));
        if (++pauses == 3)
            WholeMachineJobState::shared().leave();
        co_return;
    };
    Coordinator coordinator(quitting, m_pool);

    // No saved scan open: nothing to checkpoint.
    EXPECT_TRUE(QCoro::waitFor(coordinator.prepareForQuit()));
    EXPECT_EQ(checkpoints, 0);
    coordinator.quitWasCancelled();

    QCoro::waitFor(coordinator.resumeSavedScan(false));
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::done) << coordinator.phaseMessage().toStdString();
    WholeMachineJobState::shared().enter();
    EXPECT_TRUE(QCoro::waitFor(coordinator.prepareForQuit()));
    EXPECT_EQ(pauses, 3) << "the quit waited while the job ran";
    EXPECT_EQ(checkpoints, 1);
    EXPECT_FALSE(jobRunningAtCheckpoint);
    coordinator.quitWasCancelled();

    checkpointSaves = false;
    EXPECT_FALSE(QCoro::waitFor(coordinator.prepareForQuit()));
    EXPECT_EQ(checkpoints, 2);
    coordinator.quitWasCancelled();

    backupOrRestore = true;
    EXPECT_TRUE(QCoro::waitFor(coordinator.prepareForQuit())) << "a backup or restore makes its own checkpoint";
    EXPECT_EQ(checkpoints, 2);
    EXPECT_EQ(pauses, 3);
}

// A saved scan that cannot record the start of its run ends the run there: nothing is imported
// or catalogued, and the resumed run stops on the store's words.
TEST_F(CoordinatorFixture, ARunWhoseSavedScanCannotRecordItsStartEndsBeforeAddingAnything)
{
    openCatalogue();
    const ScanWorklistCore live = m_core;
    m_core.perform = [perform = live.perform](coreapi::ScanWorklistBinding binding, std::string job,
                                              Operation operation) {
        if (const auto* write = std::get_if<Operation::WriteState>(&operation.value);
            write && write->key == "trackScanCompletion")
            return Outcome{.value = Outcome::Failure{.message = "The saved scan state could not be written."}};
        return perform(std::move(binding), std::move(job), std::move(operation));
    };
    const fs::path drive = m_folder / "drive";
    write(drive / "a" / "1.jpg");
    auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                 {{.rootPath = drive.string(), .displayName = "Drive"}}, "JOB-W", kAcceptedSelection, {}, {});
    ASSERT_TRUE(created.value);

    Coordinator coordinator(services(), m_pool);
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    expectResumedRunStoppedOn(coordinator, "The saved scan state could not be written.");
    const auto phase = created.value->performExpectingState({.value = Operation::ReadState{.key = "phase"}});
    ASSERT_TRUE(phase.value && *phase.value);
    EXPECT_EQ(**phase.value, "\"paused\"") << "the run is recorded as not settled, never as adding";
    const auto uncatalogued = QCoro::waitFor(coreapi::filterUncataloguedPaths({(drive / "a" / "1.jpg").string()}));
    EXPECT_EQ(uncatalogued.paths.size(), 1u) << "nothing was catalogued";
}

namespace {

// The catalogue's worklist with the counts' files still to add and to try again scripted, and
// one state read or write that fails.
struct ScriptedRunEnd {
    int64_t pending = 0;
    int64_t retryable = 0;
    std::string failingKey{};
    bool failsRead = false;

    ScanWorklistCore over(ScanWorklistCore live) const
    {
        ScanWorklistCore core = live;
        core.perform = [script = *this, perform = live.perform, started = std::make_shared<bool>(false)](
                           coreapi::ScanWorklistBinding binding, std::string job, Operation operation) {
            const auto* write = std::get_if<Operation::WriteState>(&operation.value);
            const auto* read = std::get_if<Operation::ReadState>(&operation.value);
            const bool counting = std::holds_alternative<Operation::Counts>(operation.value);
            // The run's start writes "phase" too; only its end is scripted to fail. "counts" fails
            // the read of the worklist's counts once the run has started.
            if (write && write->key == "phase" && write->value == "\"ingesting\"")
                *started = true;
            const bool failing =
                script.failingKey == "counts" ? counting && *started
                : script.failsRead            ? read && read->key == script.failingKey
                                              : write && write->key == script.failingKey &&
                                         (script.failingKey != "phase" || write->value != "\"ingesting\"");
            if (failing)
                return Outcome{.value = Outcome::Failure{.message = "The saved scan state could not be written."}};
            Outcome outcome = perform(std::move(binding), std::move(job), std::move(operation));
            if (auto* counts = std::get_if<Outcome::Counts>(&outcome.value); counting && counts) {
                counts->pending = script.pending;
                counts->retryable = script.retryable;
            }
            return outcome;
        };
        return core;
    }
};

std::optional<std::string> storedState(const Store& store, const std::string& key)
{
    const auto read = store.performExpectingState({.value = Operation::ReadState{.key = key}});
    return read.value ? *read.value : std::nullopt;
}

}  // namespace

// A run's end: files to try again keep a settled run from succeeding; the notes say what is left
// with nothing before them; the snapshot keeps the receipt as counted, and the note on film
// negatives joins the receipt of a run that has not settled.
TEST_F(CoordinatorFixture, ARunEndsAsSucceededOnlyWithNothingLeftAndItsNotesSayWhatIsLeft)
{
    openCatalogue();
    const ScanWorklistCore live = m_core;
    const std::string retryNote =
        "1 file was not added and can be tried again. Open Scan Everything and choose Retry Failed Saved Files.";
    const std::string pendingNote = "1 photo or video found by the scan is still to be added.";
    const std::string negativesWait = " Looking for film negatives by itself waits until this scan is finished.";
    struct Case {
        const char* name;
        int64_t pending;
        int64_t retryable;
        bool succeeded;
        const char* phase;
        std::optional<std::string> firstNote;
    };
    const Case cases[] = {
        {"nothing left", 0, 0, true, "\"ingestSettled\"", std::nullopt},
        {"a file to try again", 0, 1, false, "\"ingestSettled\"", retryNote},
        {"a file still to add", 1, 0, false, "\"paused\"", pendingNote},
    };
    int job = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_core = ScriptedRunEnd{.pending = c.pending, .retryable = c.retryable}.over(live);
        const fs::path drive = m_folder / ("empty" + std::to_string(job));
        fs::create_directories(drive);
        auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                     {{.rootPath = drive.string(), .displayName = "Empty"}},
                                     "JOB-E" + std::to_string(job++), kAcceptedSelection, {}, {});
        ASSERT_TRUE(created.value);

        Coordinator coordinator(services(), m_pool);
        QCoro::waitFor(coordinator.resumeSavedScan(false));
        if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
            waitForRunEnd(coordinator);
        ASSERT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();
        EXPECT_EQ(coordinator.runCompletedSuccessfully(), c.succeeded);
        EXPECT_EQ(storedState(*created.value, "phase"), std::optional<std::string>(c.phase));
        const std::optional<WholeMachineCompletionSnapshot>& snapshot = coordinator.completionSnapshot();
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->importSucceeded, c.succeeded);
        EXPECT_EQ(snapshot->messages, coordinator.completionMessages());
        const std::vector<std::string>& notes = coordinator.completionMessages();
        if (c.firstNote) {
            ASSERT_FALSE(notes.empty());
            EXPECT_EQ(notes.front(), *c.firstNote) << "what is left comes first";
        }
        EXPECT_EQ(std::find(notes.begin(), notes.end(), coordinator.generalIngest().state().completionHeadline),
                  notes.end())
            << "the ingest's headline is the report's, not a note";
        EXPECT_FALSE(snapshot->receipts.ends_with(negativesWait)) << snapshot->receipts;
        EXPECT_EQ(coordinator.savedReceiptSummary(), snapshot->receipts + (c.pending ? negativesWait : ""));
    }
}

// A saved scan that cannot record the end of its run, or cannot tell whether the work after it
// is owed, ends the run on that failure: never as succeeded, and what was written stays. Its
// report, with or without the stored snapshot, tells the drives' counts once and ends with what
// the walk looked through.
TEST_F(CoordinatorFixture, ARunWhoseSavedScanCannotRecordItsEndFailsWithTheStoresWords)
{
    openCatalogue();
    const ScanWorklistCore live = m_core;
    struct Case {
        const char* key;
        bool read;
        bool startedByItself;
        bool snapshotStored;
    };
    const Case cases[] = {
        {"downloadsWithheldBySelfStart", false, true, false},
        {"completionReportSnapshot", false, false, false},
        {"phase", false, false, true},
        // Read before anything of the run's end is written.
        {"followUpOwed", true, false, false},
        {"counts", false, false, false},
    };
    int job = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        m_core = ScriptedRunEnd{.failingKey = c.key, .failsRead = c.read}.over(live);
        const fs::path drive = m_folder / ("empty" + std::to_string(job));
        fs::create_directories(drive);
        auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                     {{.rootPath = drive.string(), .displayName = "Empty"}},
                                     "JOB-N" + std::to_string(job++), kAcceptedSelection, {}, {});
        ASSERT_TRUE(created.value);
        // Downloads asked for at Go, which a run that carries on by itself withholds.
        ScanSavedChoices choices;
        choices.materializeForMissingThumbnails = true;
        ASSERT_FALSE(WholeMachineRunCompletion::writeSavedChoices(choices, *created.value));

        Coordinator coordinator(services(), m_pool);
        QCoro::waitFor(coordinator.resumeSavedScan(c.startedByItself));
        if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
            waitForRunEnd(coordinator);
        expectResumedRunStoppedOn(coordinator, "The saved scan state could not be written.");
        EXPECT_EQ(coordinator.completionSnapshot().has_value(), c.snapshotStored);
        EXPECT_EQ(storedState(*created.value, "completionReportSnapshot").has_value(), c.snapshotStored);
        if (!c.snapshotStored) {
            EXPECT_EQ(storedState(*created.value, "phase"), std::optional<std::string>("\"ingesting\""))
                << "a run whose end was not recorded is not settled";
        }
        EXPECT_FALSE(coordinator.isFinalizingImports());

        const std::string document = coordinator.resultsDocument();
        const auto occurrences = [&document](const std::string& text) {
            size_t count = 0;
            for (size_t at = document.find(text); at != std::string::npos; at = document.find(text, at + 1))
                ++count;
            return count;
        };
        EXPECT_EQ(occurrences("THE REST OF YOUR DRIVES"), 1u) << document;
        EXPECT_EQ(occurrences("WHAT THE SCAN LOOKED THROUGH"), 1u) << document;
        EXPECT_LT(document.find("THE REST OF YOUR DRIVES"), document.find("WHAT THE SCAN LOOKED THROUGH"))
            << "the walk's section comes last";
        const std::string& headline = coordinator.generalIngest().state().completionHeadline;
        ASSERT_FALSE(headline.empty());
        EXPECT_EQ(occurrences(headline), 0u) << "the ingest's headline is the sheet's, not the document's";
    }
}

// A run started by Go that cannot record its end fails, and its window is brought forward
// (without taking focus) so the stop is seen, as a finished run's is.
TEST_F(CoordinatorFixture, AGoRunThatFailsIsBroughtForward)
{
    openCatalogue();
    bindCatalogue();
    const fs::path card = m_folder / "Card";
    write(card / "DCIM" / "1.jpg");
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    const ScanWorklistCore live = m_core;
    m_core = ScriptedRunEnd{.failingKey = "completionReportSnapshot"}.over(live);
    Coordinator coordinator(admittedServices(), m_pool);
    QCoro::waitFor(coordinator.beginSession());
    const uint64_t before = coordinator.presentationRequest();
    ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    ASSERT_TRUE(wholemachinetesting::waitUntil([&] { return !coordinator.holdsAdmission(); }));
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::failed);
    EXPECT_NE(coordinator.presentationRequest(), before);
    EXPECT_FALSE(coordinator.presentationTakesFocus());
    m_core = live;
}

// A quit that begins while a resume gets ready (here while the folder grants are restored)
// stops it there, idle: a look does not begin its walk, and a scan whose choices were accepted
// does not begin its run.
TEST_F(CoordinatorFixture, AQuitBegunWhileAResumeGetsReadyStopsItBeforeItWalksOrAdds)
{
    openCatalogue();
    struct Case {
        const char* what;
        std::optional<QJsonValue> acceptedSelection;
    };
    const Case cases[] = {
        {"a look", std::nullopt},
        {"an accepted scan", kAcceptedSelection},
    };
    int job = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path drive = m_folder / ("drive" + std::to_string(job));
        write(drive / "a" / "1.jpg");
        auto created = Store::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                     {{.rootPath = drive.string(), .displayName = "Drive"}},
                                     "JOB-Q" + std::to_string(job++), c.acceptedSelection, {}, {});
        ASSERT_TRUE(created.value);

        Coordinator* coordinator = nullptr;
        std::optional<QCoro::Task<bool>> quitting;
        bool resumeEnded = false;
        Coordinator::Services services = this->services();
        services.restoreFolderGrants = [&]() -> QCoro::Task<void> {
            quitting.emplace(coordinator->prepareForQuit());
            co_return;
        };
        // The quit's wait lets the resume go its way untouched until it has ended.
        services.launchPause = [&resumeEnded](std::chrono::milliseconds) -> QCoro::Task<void> {
            while (!resumeEnded)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        };
        Coordinator resumed(services, m_pool);
        coordinator = &resumed;
        std::vector<Coordinator::Phase> phases;
        QObject::connect(&resumed, &Coordinator::changed, [&] {
            if (phases.empty() || phases.back() != resumed.phase())
                phases.push_back(resumed.phase());
        });
        QCoro::waitFor(resumed.resumeSavedScan(false));
        resumeEnded = true;
        ASSERT_TRUE(quitting);
        EXPECT_TRUE(QCoro::waitFor(std::move(*quitting)));

        EXPECT_EQ(resumed.phase(), Coordinator::Phase::idle) << resumed.phaseMessage().toStdString();
        EXPECT_FALSE(std::any_of(phases.begin(), phases.end(), [](Coordinator::Phase phase) {
            return phase == Coordinator::Phase::discovering || phase == Coordinator::Phase::importingLibraries ||
                   phase == Coordinator::Phase::ingesting;
        })) << "neither a walk nor a run began";
        EXPECT_FALSE(resumed.lastResult()) << "nothing was walked";
        EXPECT_FALSE(resumed.holdsAdmission());
        EXPECT_FALSE(WholeMachineJobState::shared().isRunning());
        EXPECT_EQ(storedState(*created.value, "phase"), std::nullopt) << "no run was recorded as begun";
        const auto counts = created.value->counts();
        ASSERT_TRUE(counts.value);
        EXPECT_EQ(counts.value->total, 0) << "the look's walk found nothing because it never began";
    }
}

// A resume that cannot clear the mark of the downloads a run by itself withheld, or that carries
// on by itself and cannot write that mark for its note, ends the run there with the stop's words:
// nothing is walked, the scan's own report is not given back, and the stop is in the operation log.
TEST_F(CoordinatorFixture, AResumeThatCannotClearOrWriteTheWithheldDownloadsMarkEndsTheRunStopped)
{
    openCatalogue();
    const ScanWorklistCore live = m_core;
    const std::string jobID = settledScanOfCardByGo();
    auto opened = Store::open(live, jobID, *m_binding);
    ASSERT_TRUE(opened.value);
    ScanSavedChoices choices = **WholeMachineRunCompletion::readSavedChoices(*opened.value).value;
    choices.materializeForMissingThumbnails = true;
    ASSERT_FALSE(WholeMachineRunCompletion::writeSavedChoices(choices, *opened.value));
    struct Case {
        const char* what;
        bool startedByItself;
        bool withheld;  // the mark before the resume
    };
    const Case cases[] = {
        {"the user's resume clears the mark", false, true},
        {"a resume by itself writes the mark", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(WholeMachineRunCompletion::writeDownloadsWithheldBySelfStart(c.withheld, *opened.value));
        m_core = ScriptedRunEnd{.failingKey = "downloadsWithheldBySelfStart"}.over(live);
        Coordinator::Services logged = services();
        logged.operationLog = &m_recorder;
        Coordinator coordinator(logged, m_pool);
        const auto scanRuns = [] {
            std::vector<coreapi::OperationLogRun> runs;
            for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(50)))
                if (run.kind == "whole_machine_scan")
                    runs.push_back(run);
            return runs;
        };
        const size_t runsBefore = scanRuns().size();
        QCoro::waitFor(coordinator.resumeSavedScan(c.startedByItself));
        if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
            waitForRunEnd(coordinator);
        EXPECT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();
        EXPECT_FALSE(coordinator.runCompletedSuccessfully());
        EXPECT_EQ(coordinator.completionMessages(),
                  std::vector<std::string>{"The scan stopped. Ovelmere ran into a problem it could not get past. The "
                                           "technical details are in View > Logging."});
        EXPECT_EQ(coordinator.runFailureTechnicalNotes(),
                  std::vector<std::string>{
                      "The resumed scan stopped on this error: The saved scan state could not be written."});
        EXPECT_FALSE(coordinator.lastResult()) << "nothing was walked";
        EXPECT_FALSE(coordinator.holdsAdmission());
        EXPECT_EQ(WholeMachineRunCompletion::readDownloadsWithheldBySelfStart(*opened.value).value, c.withheld);
        const std::vector<coreapi::OperationLogRun> runs = scanRuns();
        ASSERT_EQ(runs.size(), runsBefore + 1) << "the stop is logged as a run of its own";
        const auto stoppedRun = std::find_if(runs.begin(), runs.end(), [](const coreapi::OperationLogRun& run) {
            return run.summary.value_or("").find("The scan stopped. Ovelmere ran into a problem") != std::string::npos;
        });
        ASSERT_NE(stoppedRun, runs.end());
        EXPECT_EQ(stoppedRun->outcome, std::optional<std::string>("failed"));
        m_core = live;
    }
}

// A resume that stops early, after a run that finished in the same window, logs its stop with
// nothing of that run's report: not its summary, its drives or its files. New Scan afterwards
// starts without the stopped run's technical notes.
TEST_F(CoordinatorFixture, AResumeStoppedAfterAFinishedRunLogsNothingOfThatRunsReport)
{
    openCatalogue();
    const ScanWorklistCore live = m_core;
    const std::string jobID = settledScanOfCardByGo();
    auto opened = Store::open(live, jobID, *m_binding);
    ASSERT_TRUE(opened.value);
    // The coordinator keeps the core it was made with: the mark's write fails once asked to.
    const auto failing = std::make_shared<bool>(false);
    const ScanWorklistCore scripted = ScriptedRunEnd{.failingKey = "downloadsWithheldBySelfStart"}.over(live);
    m_core.perform = [failing, scripted, live](coreapi::ScanWorklistBinding binding, std::string job,
                                               Operation operation) {
        return (*failing ? scripted.perform : live.perform)(std::move(binding), std::move(job), std::move(operation));
    };
    Coordinator::Services logged = services();
    logged.operationLog = &m_recorder;
    Coordinator coordinator(logged, m_pool);
    // The report the operation log keeps with the latest run of this scan.
    const auto lastReport = [] {
        std::optional<int64_t> last;
        for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(50)))
            if (run.kind == "whole_machine_scan" && (!last || run.id > *last))
                last = run.id;
        std::string report;
        if (last)
            for (const auto& entry : QCoro::waitFor(coreapi::operationLogEntries(*last, std::nullopt, 500, 0)))
                if (entry.reasonCode == "whole_machine_report")
                    report += entry.message + "\n";
        return report;
    };
    const auto resume = [&coordinator] {
        QCoro::waitFor(coordinator.resumeSavedScan(false));
        if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
            waitForRunEnd(coordinator);
    };

    resume();
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();
    const std::string finished = lastReport();
    ASSERT_NE(finished.find("Card"), std::string::npos) << "the finished run's report names its drive";

    ASSERT_FALSE(WholeMachineRunCompletion::writeDownloadsWithheldBySelfStart(true, *opened.value));
    *failing = true;
    resume();
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::finished);
    EXPECT_EQ(coordinator.runFailureTechnicalNotes(),
              std::vector<std::string>{
                  "The resumed scan stopped on this error: The saved scan state could not be written."});
    const std::string stopped = lastReport();
    EXPECT_NE(stopped.find("THE SCAN DID NOT FINISH"), std::string::npos) << stopped;
    EXPECT_EQ(stopped.find("Card"), std::string::npos) << stopped;

    ASSERT_TRUE(coordinator.canStartNewScan());
    coordinator.startNewScan(coordinator.runID());
    EXPECT_TRUE(coordinator.runFailureTechnicalNotes().empty());
    EXPECT_TRUE(wholemachinetesting::waitUntil([&] { return coordinator.phase() == Coordinator::Phase::choosing; }));
    m_core = live;
}
