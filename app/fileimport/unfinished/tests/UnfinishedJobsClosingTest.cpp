/*
 * Plays whole file imports against an UnfinishedJobs whose reader, processing runner, catalogue
 * calls and preferences are replaced by the tests, then checks what was left in the operation log,
 * in the job's saved control and in the preferences file. Most tests change the Services first,
 * because the UnfinishedJobs is built from them, then install the reader and runner, and then
 * start work with importFromMenu or by launching over a job row saved beforehand. The installed
 * callbacks share local flags with the test body, so a callback can raise a quit, a failing save
 * or a competing write at a chosen moment. Work that goes on after the starting call returns is
 * waited for with settle. Two kinds of bookkeeping run through the tests: the control's revision,
 * which decides whether a save is accepted, and the quit receipt, which decides at the next launch
 * whether an interrupted try counts.
 */
#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include "app/fileimport/unfinished/tests/UnfinishedJobsFixture.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

using namespace unfinishedjobstest;

// Takes four jobs that left something out through to their close. The failure count in the log and
// the notice are checked apart: with logUnsaved the run still counts 1 failure, yet no notice may
// appear, because its text sends the user to View > Logging for details that were not saved there.
TEST_F(UnfinishedJobsTest, AJobThatLeftSomethingOutSaysSoWhenItFinishesOnlyIfTheLogHoldsIt)
{
    struct Case {
        const char* name;
        bool carriedOn;  // the menu's pass left the folder unfinished; the carried-on job reads it on Try Again
        bool logUnsaved;
        bool onlineOnly;  // the read left a file online only, else it set a folder aside
        // An online-only file is no failure, so the last case expects 0 here and still expects the
        // notice. The notice therefore cannot be derived from the failure count alone.
        int64_t failed;   // the run's failures: the folders set aside
    };
    const Case cases[] = {
        {"a folder set aside by the menu's pass", false, false, false, 1},
        {"a folder set aside, details missing from the log", false, true, false, 1},
        {"a folder set aside by the carried-on read", true, false, false, 1},
        {"a file left online only by the carried-on read", true, false, true, 0},
    };
    int way = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture and its catalogue, so the counter gives each its own folder:
        // "trip 0" to "trip 3".
        const FileImportPick trip = folderPick("trip " + std::to_string(way++));
        FakeReader reads{.logUnsaved = c.logUnsaved, .itemIDs = {{trip.path, trip.itemID}}};
        (c.onlineOnly ? reads.withOnlineOnlyFile : reads.withUnreadableFolder) = {trip.path};
        // An unfinished folder keeps the job open after the menu's pass. The list is cleared again
        // after the import, so that the read started by tryAgain can finish the item and let the
        // job close.
        if (c.carriedOn)
            reads.unfinished = {trip.path};
        UnfinishedJobs jobs(services());
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader(reads.reader());
        jobs.installProcessingRunner([](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        });
        std::optional<int64_t> closed;
        // Connected before the import starts, so that a close which comes during importFromMenu is
        // not lost. The run id is kept because the log is searched by it later.
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
        ASSERT_TRUE(importFromMenu(jobs, {{trip.path, trip}}));
        reads.unfinished.clear();
        if (c.carriedOn) {
            ASSERT_EQ(jobs.carryOns().size(), 1u);
            QCoro::waitFor(jobs.tryAgain(jobs.carryOns().front()->runId, trip.itemID));
        }
        ASSERT_TRUE(settle([&] { return closed.has_value(); }));
        // A carried-on job is read twice, by the menu's pass and by Try Again; the others are read
        // once. A further read would mean that the job had gone back to its intake.
        EXPECT_EQ(reads.calls.size(), c.carriedOn ? 2u : 1u);
        const std::vector<coreapi::OperationLogRun> runs = QCoro::waitFor(coreapi::listOperationLogs(10));
        // Looked up by id, not by position, because the runs of earlier cases are still in the
        // log. With four cases there are at most four runs from this test, well within the ten
        // asked for.
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.id == *closed; });
        ASSERT_NE(run, runs.end());
        EXPECT_EQ(run->failedCount, c.failed);
        EXPECT_EQ(jobs.status().transientNotice(),
                  c.logUnsaved ? std::nullopt
                               : std::optional<std::string>("File Import finished. Some files or folders could not be "
                                                            "imported; they are listed in View > Logging."));
    }
}

// An empty folder leaves the job with nothing to process, so its run is closed when the intake
// ends. The runner records the stages it is asked for and the list has to stay empty, while the
// run still closes as completed with a summary of 0 of 0 files.
TEST_F(UnfinishedJobsTest, AJobThatImportedNothingClosesAtItsIntakeWithoutProcessing)
{
    const FileImportPick bare = folderPick("bare");
    FakeReader reads{.empty = {bare.path}, .itemIDs = {{bare.path, bare.itemID}}};
    UnfinishedJobs::Services with = services();
    bool closedInCore = false;
    int logChangesAfterTheClose = 0;
    // Wraps the real close to mark the moment it is asked for. Signals sent earlier, while the
    // import was still being recorded, are left out of the count, so the final check can demand
    // exactly one change for the close itself.
    with.catalogue.closeRun = [&closedInCore](int64_t id, std::string outcome, uint64_t total, uint64_t succeeded,
                                              uint64_t skipped, uint64_t failed, std::string summary) {
        closedInCore = true;
        return coreapi::finishOperationLog(id, std::move(outcome), total, succeeded, skipped, failed,
                                           std::optional<std::string>(std::move(summary)));
    };
    UnfinishedJobs jobs(with);
    QObject::connect(&jobs, &UnfinishedJobs::operationLogDidChange, [&] {
        if (closedInCore)
            ++logChangesAfterTheClose;
    });
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(reads.reader());
    std::vector<FileImportStage> stages;
    jobs.installProcessingRunner([&stages](FileImportStage stage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        stages.push_back(stage);
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    const std::optional<UnfinishedJobs::MenuImportOutcome> imported = importFromMenu(jobs, {{bare.path, bare}});
    // Both parts are checked: the import was accepted, and its pass came back with a result.
    ASSERT_TRUE(imported && imported->result);
    ASSERT_TRUE(settle([&] { return closed.has_value(); }));
    EXPECT_TRUE(stages.empty()) << "nothing was imported, so there are no thumbnails to make";
    const std::vector<coreapi::OperationLogRun> runs = QCoro::waitFor(coreapi::listOperationLogs(10));
    const auto run = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.id == *closed; });
    ASSERT_NE(run, runs.end());
    EXPECT_EQ(run->outcome, std::optional<std::string>("completed"));
    EXPECT_EQ(run->summary, std::optional<std::string>("Imported 0 of 0 discovered files."));
    // Zero would leave a Logging window showing the run as open, and two would mean that the same
    // close was announced twice.
    EXPECT_EQ(logChangesAfterTheClose, 1) << "the Logging window hears of the closed run";
}

// The notice of what a carried-on job left out is the carried jobs' own: a job that closes at its
// intake, never carried, leaves it to the import's own report.
TEST_F(UnfinishedJobsTest, AJobClosedAtItsIntakeGivesNoCarriedOnNoticeOfWhatItLeftOut)
{
    const FileImportPick locked = folderPick("locked");
    // This reader sets the folder aside and adds no photo. The job therefore has a failure to
    // report but nothing for its processing stages.
    FakeReader reads{.setAsideOnly = {locked.path}, .itemIDs = {{locked.path, locked.itemID}}};
    UnfinishedJobs jobs(services());
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(reads.reader());
    bool processed = false;
    jobs.installProcessingRunner([&processed](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        processed = true;
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    ASSERT_TRUE(importFromMenu(jobs, {{locked.path, locked}}));
    ASSERT_TRUE(settle([&] { return closed.has_value(); }));
    EXPECT_FALSE(processed) << "nothing was added, so the job closed at its intake";
    const std::vector<coreapi::OperationLogRun> runs = QCoro::waitFor(coreapi::listOperationLogs(10));
    const auto run = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.id == *closed; });
    ASSERT_NE(run, runs.end());
    EXPECT_EQ(run->failedCount, 1) << "the folder set aside";
    // The run counts 1 failure, like the first case of the opening test, yet here no notice is
    // expected. What differs is where the job closes: at its intake, before any stage has run.
    EXPECT_EQ(jobs.status().transientNotice(), std::nullopt);
}

// Builds what an ended process leaves behind: a saved try still marked as running, with 1 try
// without progress, and a receipt in the preferences that names that very try. The launch must
// mark the try as stopped and leave the count at 1. Without a matching receipt the count would go
// to 2, as the "another catalogue file" case further down shows.
TEST_F(UnfinishedJobsTest, ATryRunningWhenTheUserQuitDoesNotCount)
{
    const FileImportPick pick = folderPick("Trip", false);
    FileImportJobControl written;
    // saveJob lets the callback edit the control before it is stored. The edited control is copied
    // out to `written`, because the receipt needs its job and attempt ids and because it is saved
    // a second time below.
    const coreapi::CarryOnJob row = saveJob({pick}, [&](FileImportJobControl& control) {
        control.intakeItemID = pick.itemID;
        control.intakeTriesByItem = {{uuidRecordText(pick.itemID),
                                      {.triesWithoutProgress = 1, .running = true,
                                       .evidence = FileImportTries::StageEvidence{.startedAt = 0, .aliveAt = 10}}}};
        written = control;
    });
    (*written.intakeTriesByItem)[uuidRecordText(pick.itemID)].runId = row.runId;
    // The run id exists only once the row has been saved, so the try gets it afterwards and the
    // control is written again. Without this second save the stored try would not carry the run it
    // belongs to.
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(written).value())));
    platform::Preferences preferences(folders.root() / "preferences.json");
    // The receipt has to agree with the saved try in job, attempt, stage and catalogue binding. It
    // is stored before the UnfinishedJobs is built, as an earlier process would have left it.
    const UnfinishedJobs::QuitReceipt receipt{.jobID = written.jobID, .attemptID = written.attemptID,
                                              .stage = FileImportStage::intake, .binding = binding};
    EXPECT_EQ(UnfinishedJobs::QuitReceipt::decode(receipt.encoded()), receipt);
    preferences.setString(UnfinishedJobs::kAcceptedQuitKey, receipt.encoded());

    // The probe gives a default answer, unlike the ready answer with an open scope that the
    // held-beat test uses to have its item read. The launch is thus left to deal with the old try,
    // and no new one sets `running` again before the check.
    UnfinishedJobs::Services with = services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
    with.preferences = &preferences;
    UnfinishedJobs jobs(with);
    QCoro::waitFor(launch(&jobs));
    const FileImportTries tries =
        decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(pick.itemID).value();
    EXPECT_FALSE(tries.running);
    EXPECT_EQ(tries.triesWithoutProgress, 1) << "the receipted try is closed without counting";
    EXPECT_FALSE(preferences.hasStoredValue(UnfinishedJobs::kAcceptedQuitKey)) << "a receipt is used once";
}

// The receipt is stored by one process and read by another, so its text is pinned down to the key
// order and the upper-case ids without braces. Decoding is stricter than a plain JSON parse: a
// receipt with a part absent or of the wrong type gives no value, not a partly filled receipt.
TEST(QuitReceiptTest, TheReceiptIsWrittenJobAttemptStageBindingAndReadOnlyWhole)
{
    const UnfinishedJobs::QuitReceipt receipt{.jobID = QUuid::fromString(QStringLiteral("{6f1c2b1e-0d3a-4c55-9e2a-8b7d1f0a4c21}")),
                                              .attemptID = QUuid::fromString(QStringLiteral("{0a9b8c7d-6e5f-4a3b-8c2d-1e0f9a8b7c6d}")),
                                              .stage = FileImportStage::thumbnail,
                                              .binding = {.incarnation = "inc", .fileIdentity = "file"}};
    const std::string text = receipt.encoded();
    EXPECT_EQ(text, "{\"job\":\"6F1C2B1E-0D3A-4C55-9E2A-8B7D1F0A4C21\",\"attempt\":\"0A9B8C7D-6E5F-4A3B-8C2D-1E0F9A8B7C6D\","
                    "\"stage\":\"thumbnail\",\"binding\":{\"incarnation\":\"inc\",\"fileIdentity\":\"file\"}}");
    EXPECT_EQ(UnfinishedJobs::QuitReceipt::decode(text), receipt);

    struct Case { const char* name; std::string text; bool decodes; };
    // Shared by the cases so that a refused JSON text differs from a good one in a single point.
    // With the number for the stage, for instance, the binding is whole, so the refusal can come
    // only from the stage.
    const std::string binding = "\"binding\":{\"incarnation\":\"inc\",\"fileIdentity\":\"file\"}";
    const Case cases[] = {
        {"the keys written before", "{\"jobID\":\"6F1C2B1E-0D3A-4C55-9E2A-8B7D1F0A4C21\",\"attemptID\":\"0A9B8C7D-6E5F-4A3B-8C2D-"
                                    "1E0F9A8B7C6D\",\"stage\":\"thumbnail\"," + binding + "}", true},
        {"no binding", "{\"job\":\"6F1C2B1E-0D3A-4C55-9E2A-8B7D1F0A4C21\",\"attempt\":\"0A9B8C7D-6E5F-4A3B-8C2D-"
                       "1E0F9A8B7C6D\",\"stage\":\"thumbnail\"}", false},
        {"a number for the stage", "{\"job\":\"6F1C2B1E-0D3A-4C55-9E2A-8B7D1F0A4C21\",\"attempt\":\"0A9B8C7D-6E5F-4A3B-8C2D-"
                                   "1E0F9A8B7C6D\",\"stage\":1," + binding + "}", false},
        {"not JSON", "left by an earlier run", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = UnfinishedJobs::QuitReceipt::decode(c.text);
        EXPECT_EQ(decoded.has_value(), c.decodes);
        // The older key names must yield the same receipt as the current ones, not just something
        // that decodes.
        if (decoded) {
            EXPECT_EQ(*decoded, receipt);
        }
    }
}

// Shows what a receipt is worth at launch under both keys. Each try starts at 1 without progress.
// A receipt that matches closes it and leaves 1. One for another catalogue file does not vouch for
// the try, which then counts: 1 + 1 = 2.
TEST_F(UnfinishedJobsTest, AReceiptOfTheVeryTryUnderEitherKeyClosesItUncounted)
{
    struct Case { const char* name; const char* key; bool sameFileIdentity; int64_t triesAfter; };
    const Case cases[] = {
        {"accepted quit", UnfinishedJobs::kAcceptedQuitKey, true, 1},
        {"unconfirmed heartbeat", UnfinishedJobs::kUnconfirmedHeartbeatKey, true, 1},
        {"another catalogue file", UnfinishedJobs::kUnconfirmedHeartbeatKey, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick(std::string("Trip ") + c.name, false);
        FileImportJobControl written;
        const coreapi::CarryOnJob row = saveJob({pick}, [&](FileImportJobControl& control) {
            control.intakeItemID = pick.itemID;
            control.intakeTriesByItem = {{uuidRecordText(pick.itemID),
                                          {.triesWithoutProgress = 1, .running = true,
                                           .evidence = FileImportTries::StageEvidence{.startedAt = 0, .aliveAt = 10}}}};
            written = control;
        });
        (*written.intakeTriesByItem)[uuidRecordText(pick.itemID)].runId = row.runId;
        ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(written).value())));
        // One preferences file per case, so that a receipt left by one case could not decide the
        // outcome of the next.
        platform::Preferences preferences(folders.root() / (std::string(c.name) + ".json"));
        UnfinishedJobs::QuitReceipt receipt{.jobID = written.jobID, .attemptID = written.attemptID,
                                            .stage = FileImportStage::intake, .binding = binding};
        // Changes the file identity alone. The incarnation, job, attempt and stage still match,
        // which shows that this one field is enough to make the receipt void.
        if (!c.sameFileIdentity)
            receipt.binding.fileIdentity += "x";
        preferences.setString(c.key, receipt.encoded());

        UnfinishedJobs::Services with = services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
        with.preferences = &preferences;
        UnfinishedJobs jobs(with);
        QCoro::waitFor(launch(&jobs));
        const FileImportTries tries =
            decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(pick.itemID).value();
        EXPECT_FALSE(tries.running);
        EXPECT_EQ(tries.triesWithoutProgress, c.triesAfter);
        // The key is cleared in the third case too, so a receipt that matched nothing is also used
        // up and cannot be applied at a later launch.
        EXPECT_FALSE(preferences.hasStoredValue(c.key)) << "a receipt is used once";
        // Closes the run by hand. The cases share a catalogue, and the next launch would otherwise
        // pick this job up as well.
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

// The scene is played inside the reader, since the heartbeat runs while a read is in progress.
// Saves are made to fail, the receipt is awaited, then saves work again and the receipt must go.
// The waits are awaited sleeps that leave the event loop free for the beats.
TEST_F(UnfinishedJobsTest, AHeartbeatThatCannotSaveLeavesOneReceiptUntilABeatIsSavedAgain)
{
    platform::Preferences preferences(folders.root() / "preferences.json");
    bool failing = false;
    UnfinishedJobs::Services with = services();
    with.preferences = &preferences;
    // A short beat, so that several fall within each wait below.
    with.heartbeat = std::chrono::milliseconds(20);
    with.catalogue.setCarryOnControl = [&failing](int64_t runId, std::string text) -> QCoro::Task<bool> {
        if (failing)
            co_return false;
        co_return co_await coreapi::setCarryOnControl(runId, std::move(text));
    };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    const std::string key = UnfinishedJobs::kUnconfirmedHeartbeatKey;
    std::optional<FileImportAttempt> reading;
    bool done = false;
    jobs.installItemReader([&](std::vector<std::string>, FileImportAttempt attempt,
                               std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
        reading = attempt;
        // Set only once the read has begun. The saves that create the job and start its try have
        // gone through by then, so it is the beats that fail.
        failing = true;
        while (!preferences.hasStoredValue(key))
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // Later unconfirmed beats do not write it again.
        preferences.setString(key, "seen");
        // The receipt has just been replaced by a marker. At 20 ms a beat, about five beats fail
        // during these 100 ms, and a second receipt written by one of them would overwrite "seen".
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        EXPECT_EQ(preferences.stringValue(key), "seen");
        failing = false;
        // The stored text is still the marker and not a valid receipt, so the beat that is saved
        // again must clear the key without regard to its content.
        while (preferences.hasStoredValue(key))
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        done = true;
        co_return ImportResult{};
    });
    const FileImportPick pick = folderPick("Trip");
    ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
    ASSERT_TRUE(reading);
    EXPECT_TRUE(done) << "a saved beat removed the receipt";
    // Opens the file anew. The object used by the jobs could have dropped the key in memory while
    // the file still held it, and the next launch would then read a stale receipt.
    EXPECT_FALSE(platform::Preferences(folders.root() / "preferences.json").hasStoredValue(key)) << "on disk too";
}

// A beat takes the control as it is when its turn comes: one the job has moved past is left
// unsaved and still counts as confirmed, and one another writer saved meanwhile is touched.
TEST_F(UnfinishedJobsTest, AHeartbeatTouchesTheControlAsItStandsAndSavesOnlyARunningTry)
{
    struct Case {
        const char* name;
        bool stageMoved;  // the job went on to its thumbnail stage; else a writer saved a new revision
    };
    for (const Case& c : {Case{"the stage moved on", true}, Case{"another writer saved first", false}}) {
        SCOPED_TRACE(c.name);
        platform::Preferences preferences(folders.root() / (std::string(c.name) + ".json"));
        const std::string key = UnfinishedJobs::kUnconfirmedHeartbeatKey;
        // Reads the job's control straight from coreapi and not through the replaced service, so
        // the test's own look-ups are not counted among the beats' reads. It captures nothing, so
        // its coroutine does not depend on the lambda object staying alive.
        const auto savedControl = [](int64_t runId) -> QCoro::Task<FileImportJobControl> {
            auto reading = coreapi::openCarryOnJobs();
            const coreapi::CarryOnJobsResult open = co_await std::move(reading);
            for (const coreapi::CarryOnJob& job : open.jobs)
                if (job.runId == runId)
                    co_return decodeJobControl(job.controlJson).value();
            // The ASSERT macros contain a plain return, which a coroutine may not have. The
            // failure is therefore recorded here and a default control is handed back.
            ADD_FAILURE() << "the job is not open";
            co_return FileImportJobControl{};
        };
        int64_t runId = 0;
        bool watching = false;
        // Reads and saves are counted only while `watching` is set, which is while the reader
        // waits. The saves of the import before and after that are left out.
        int reads = 0;
        int saves = 0;
        bool written = false;
        FileImportJobControl before;
        FileImportJobControl other;
        // The other writer saves just before the first beat reads the job.
        const auto writeOther = [&]() -> QCoro::Task<void> {
            // `before` keeps the control as the job wrote it, to be put back later. `other` is the
            // version that the competing writer saves, and both are compared with what the beats
            // leave behind.
            auto reading = savedControl(runId);
            before = co_await std::move(reading);
            other = before;
            FileImportTries tries = other.tries(FileImportStage::intake).value();
            // With the stage moved on there is no running intake try to touch, so a beat must save
            // nothing. Otherwise the try keeps running under a new revision, and a beat has to
            // build on that revision instead of on the one it last knew.
            if (c.stageMoved) {
                tries.running = false;
                other.stage = FileImportStage::thumbnail;
            } else {
                other.revision = QUuid::createUuid();
                // Both times go back by 60 from the start: a start of 1000 makes both 940. A
                // beat's touch must then give an aliveAt strictly above 940, which holds even if
                // the clock has not moved on since the try began.
                tries.evidence->startedAt = tries.evidence->aliveAt = *tries.evidence->startedAt - 60;
            }
            // `tries` is a copy, so the edits above reach the control only through this call.
            other.setTries(tries, FileImportStage::intake);
            auto writing = coreapi::setCarryOnControl(runId, encodedJobRecordJSON(other).value());
            EXPECT_TRUE(co_await std::move(writing));
            written = true;
        };
        UnfinishedJobs::Services with = services();
        with.preferences = &preferences;
        with.heartbeat = std::chrono::milliseconds(20);
        with.catalogue.openCarryOnJobs = [&]() -> QCoro::Task<coreapi::CarryOnJobsResult> {
            // The counter moves only while watching, and its first step triggers the other writer.
            // That write is awaited before the real read, so the first watched beat already finds
            // the changed record.
            if (watching && ++reads == 1) {
                auto writing = writeOther();
                co_await std::move(writing);
            }
            co_return co_await coreapi::openCarryOnJobs();
        };
        // While watched, a save fails when the stage moved on: one made anyway leaves a receipt.
        with.catalogue.setCarryOnControl = [&](int64_t run, std::string text) -> QCoro::Task<bool> {
            if (watching) {
                ++saves;
                if (c.stageMoved)
                    co_return false;
            }
            co_return co_await coreapi::setCarryOnControl(run, std::move(text));
        };
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        bool judged = false;
        jobs.installItemReader([&](std::vector<std::string>, FileImportAttempt attempt,
                                   std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
            // The run id must be known before `watching` is set, because the first watched read
            // starts the other writer, which looks the job up by this id.
            runId = attempt.runId;
            watching = true;
            // Starts as an empty control, so its revision means nothing until the job has been
            // read again. The loop below allows for that: until `written` is set it goes on
            // regardless, and once it is set the control is read again before the revisions are
            // compared.
            FileImportJobControl now;
            // Until a beat is judged: a receipt, a save over the other writer's, or three beats read.
            while (!preferences.hasStoredValue(key) &&
                   (c.stageMoved ? reads < 3 : !written || now.revision == other.revision)) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                if (written) {
                    auto rereading = savedControl(runId);
                    now = co_await std::move(rereading);
                }
            }
            // Cleared before the checks, so that the restoring save and the end of the intake are
            // neither counted nor refused by the replaced setter.
            watching = false;
            EXPECT_FALSE(preferences.hasStoredValue(key)) << "every beat was confirmed";
            if (c.stageMoved) {
                // At least three watched reads were made and the record had moved on before the
                // first of them was answered, so one save would already be a beat writing over a
                // stage it no longer belongs to.
                EXPECT_EQ(saves, 0);
                // Back as it was, so that the intake ends as usual.
                auto restoring = coreapi::setCarryOnControl(runId, encodedJobRecordJSON(before).value());
                EXPECT_TRUE(co_await std::move(restoring));
            } else {
                EXPECT_GT(*now.tries(FileImportStage::intake)->evidence->aliveAt,
                          *other.tries(FileImportStage::intake)->evidence->aliveAt);
            }
            judged = true;
            co_return ImportResult{};
        });
        const FileImportPick pick = folderPick(std::string("beat-") + c.name);
        ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
        EXPECT_TRUE(judged);
    }
}

// Holds the first control save asked for once armed (a beat's, past its touch) until released.
struct HeldBeat {
    // The flags go one way: armed, held, released. Since `released` stays set, an object serves
    // for one held save, and the tests make a new one for each case.
    bool armed = false;
    bool held = false;
    bool released = false;

    std::function<QCoro::Task<bool>(int64_t, std::string)> saver()
    {
        // The returned function keeps `this`, so the HeldBeat has to outlive the UnfinishedJobs
        // that uses it. The tests see to that by declaring it before `jobs`.
        return [this](int64_t runId, std::string text) -> QCoro::Task<bool> {
            // Taking the flag and clearing it in one step lets a single save be held. Later saves,
            // such as the runner's own, go straight to the catalogue.
            if (std::exchange(armed, false)) {
                held = true;
                while (!released)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            }
            co_return co_await coreapi::setCarryOnControl(runId, std::move(text));
        };
    }
    // Answers once a beat is held at its save.
    QCoro::Task<void> reached()
    {
        // Arms first and then waits, so the next save of whatever origin is the one held. A caller
        // must not start a save of its own between this call and the beat; it would be caught in
        // the beat's place.
        armed = true;
        while (!held)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }
};

// A read ends while a beat is still saving: the runner stops the heartbeat and records the read
// behind that beat, whose new revision is the attempt's own and refuses nothing.
TEST_F(UnfinishedJobsTest, AnIntakeEndIsSavedBehindABeatStillSavingWhenItsHeartbeatStopped)
{
    for (const bool fromMenu : {true, false}) {
        SCOPED_TRACE(fromMenu ? "the menu's pass" : "a carried-on read");
        const FileImportPick pick = folderPick(fromMenu ? "held beat, menu" : "held beat, carried on");
        std::optional<coreapi::CarryOnJob> row;
        if (!fromMenu)
            row = saveJob({pick});
        HeldBeat beat;
        RecordedPauses pauses;
        // Answers ready only if the pick can really be opened, and hands over the open scope. This
        // is what lets the carried-on item be read at launch.
        UnfinishedJobs::Services with = services([](const FileImportPick& asked) {
            UnfinishedJobs::ProbeAnswer answer;
            if (std::shared_ptr<FileImportScopedPick> scope = FileImportScopedPick::open(asked))
                answer = {.result = FileImportProbeResult::ready, .scope = scope};
            return answer;
        });
        with.heartbeat = std::chrono::milliseconds(20);
        // Pauses are recorded instead of waited out. A save that had to be tried again would leave
        // an entry, so an empty list at the end shows that the first attempt to record the read
        // went through.
        with.pause = pauses.pause();
        with.catalogue.setCarryOnControl = beat.saver();
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        int reads = 0;
        jobs.installItemReader([&](std::vector<std::string> urls, FileImportAttempt,
                                   std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
            ++reads;
            auto reaching = beat.reached();
            // By now a beat has prepared its control and waits in front of the catalogue. The read
            // then ends while that save is still pending, which is the overlap under test.
            co_await std::move(reaching);
            beat.released = true;  // the beat saves once the runner has asked for its own save
            ImportResult result;
            // One file discovered and one verified, so the item counts as read in full and its job
            // has nothing left to carry on.
            result.rootResults.push_back(
                {.path = urls.front(), .itemID = pick.itemID, .discovered = 1, .verified = 1});
            co_return result;
        });
        std::optional<int64_t> closed;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
        if (fromMenu) {
            ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
        } else {
            QCoro::waitFor(launch(&jobs));
        }
        // Also stops when the carried-on item fails, so that a refused save shows up in the checks
        // below instead of running out the wait. The menu's pass has no row to look at and waits
        // for the close alone.
        ASSERT_TRUE(settle([&] { return closed || (!fromMenu && jobs.carryOn(row->runId) &&
                                                   jobs.carryOn(row->runId)->items[0].state == State::failed); }));
        EXPECT_EQ(reads, 1);
        EXPECT_TRUE(beat.held);
        EXPECT_TRUE(closed) << "the item was settled and its job closed";
        EXPECT_TRUE(pauses.waits.empty()) << "the read was recorded at its first save";
        if (row && openJob(row->runId))
            QCoro::waitFor(coreapi::finishOperationLog(row->runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

// A stage's saves queued behind a beat, the builder's while the stage runs and the runner's once
// it stopped the heartbeat, start from the revision that beat saved; a save by any other writer
// still refuses them.
TEST_F(UnfinishedJobsTest, AStagesSavesGoThroughBehindABeatOfItsOwnTryButNotBehindAnotherWriter)
{
    struct Case {
        const char* name;
        bool byBuilder;    // the builder saves while the stage runs; else only the try's end is saved
        bool otherWriter;  // another writer saves just before
        bool beatAfter;    // and a beat saves after it, before the builder
    };
    const Case cases[] = {
        {"the end of the stage's try", false, false, false},
        {"the builder's save while the stage runs", true, false, false},
        {"another writer saved before the builder", true, true, false},
        {"another writer saved, then a beat, before the builder", true, true, true},
    };
    int way = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick("held beat " + std::to_string(way++));
        const coreapi::CarryOnJob row = saveSettledJob({pick}, FileImportStage::thumbnail);
        HeldBeat beat;
        UnfinishedJobs::Services with = services();
        // The case with another writer and no beat keeps the heartbeat that services() gives. A
        // quick beat there could save on top of the other writer and turn it into the last case.
        if (!c.otherWriter || c.beatAfter)
            with.heartbeat = std::chrono::milliseconds(20);
        // The run has to show an added photo, because a run that added nothing closes at the end
        // of its intake and the thumbnail stage would not be reached.
        with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
        with.catalogue.setCarryOnControl = beat.saver();
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        FakeReader reads;
        jobs.installItemReader(reads.reader());
        std::optional<bool> builderSaved;
        jobs.installProcessingRunner([&](FileImportStage stage,
                                         FileImportAttempt attempt) -> QCoro::Task<FileImportProcessingResult> {
            // The scene is played in the thumbnail stage. The stages after it succeed at once, so
            // the job can close.
            if (stage != FileImportStage::thumbnail)
                co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
            if (c.otherWriter) {
                FileImportJobControl other = decodeJobControl(openJob(row.runId)->controlJson).value();
                // A new revision is what marks the record as written by someone else. The
                // builder's save starts from the revision its attempt knows, and so must be
                // refused.
                other.revision = QUuid::createUuid();
                if (c.beatAfter)
                    other.settledFailureCount = 1000;  // the mark a beat on top of it keeps
                auto writing = coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(other).value());
                EXPECT_TRUE(co_await std::move(writing));
                // This write does not take the job's key, as every writer of the program does, so a
                // beat that read the record before it saves over it: write again, with a mark, until
                // a beat saves on top of the write.
                for (uint64_t mark = 1; c.beatAfter && mark < 200; ++mark) {
                    // A changed revision shows that a beat has saved, but not on which record it
                    // built. The mark tells: if it is still there, the beat built on this write
                    // and the scene is set. If a beat that had read earlier wiped out the 1000,
                    // the loop writes again with mark 1, then 2, up to 199. Without beatAfter the
                    // loop body is not entered.
                    while (decodeJobControl(openJob(row.runId)->controlJson).value().revision == other.revision)
                        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
                    if (decodeJobControl(openJob(row.runId)->controlJson).value().settledFailureCount ==
                        other.settledFailureCount)
                        break;
                    other = decodeJobControl(openJob(row.runId)->controlJson).value();
                    other.revision = QUuid::createUuid();
                    other.settledFailureCount = mark;
                    auto again = coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(other).value());
                    EXPECT_TRUE(co_await std::move(again));
                }
            } else {
                auto reaching = beat.reached();
                co_await std::move(reaching);
            }
            if (c.byBuilder) {
                // The stage closed as the thumbnail builder closes it, asked for behind the beat.
                auto moving = jobs.updateFileImportControl(attempt, [](FileImportJobControl& control) {
                    // tries() hands out a copy, so the finished try has to be put back with
                    // setTries. The try's end and the move to the next stage belong to the same
                    // change of the control, so they are saved together or refused together.
                    FileImportTries tries = control.tries(FileImportStage::thumbnail).value();
                    tries.finishTry(tries.evidence->best, false);
                    control.setTries(tries, FileImportStage::thumbnail);
                    control.stage = FileImportStage::cullingHandoff;
                });
                // The order matters. The update was asked for while the beat was held, so it
                // queues behind it. The beat is let go before the update is awaited, since
                // awaiting it first would wait for a save that nothing releases.
                beat.released = true;
                // A value means the update was saved, and no value means it was refused. The test
                // body compares this with whether another writer came in between.
                builderSaved = (co_await std::move(moving)).has_value();
            }
            beat.released = true;  // else the beat saves once the runner has asked for its own save
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        });
        std::optional<int64_t> closed;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
        QCoro::waitFor(launch(&jobs));
        // The shared pointer keeps the job's record readable after the job has closed and carryOn
        // might no longer find it.
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        // Ends on a close, on an unconfirmed try or on a held stage. A wrong outcome then fails in
        // the checks that follow, where it can be told apart.
        ASSERT_TRUE(settle([&] { return closed || job->unconfirmedStageTryID || job->heldProcessingStage; }));
        // In the cases with another writer reached() is not called, so no save is armed or held
        // there.
        EXPECT_EQ(beat.held, !c.otherWriter);
        if (c.byBuilder) {
            EXPECT_EQ(builderSaved, std::optional<bool>(!c.otherWriter));
        }
        if (c.otherWriter) {
            EXPECT_FALSE(closed);
            EXPECT_TRUE(job->unconfirmedStageTryID) << "the try's end waits for the saved job";
        } else {
            EXPECT_EQ(closed, std::optional<int64_t>(row.runId)) << "the try's end was saved, not left waiting";
            EXPECT_FALSE(job->unconfirmedStageTryID);
        }
        if (openJob(row.runId))
            QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

// A receipt is written only when there is a try it can name. The idle instance leaves the old text
// in place, whereas a quit during a read replaces it with a receipt for that attempt. Both refuse
// a new menu import from then on.
TEST_F(UnfinishedJobsTest, AQuitAcceptedDuringIntakeIsReceiptedOnDiskAndRefusesNewImports)
{
    const fs::path preferencesFile = folders.root() / "preferences.json";
    platform::Preferences preferences(preferencesFile);
    preferences.setString(UnfinishedJobs::kAcceptedQuitKey, "left by an earlier run");
    UnfinishedJobs::Services with = services();
    with.preferences = &preferences;
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });

    // Nothing runs yet: the flag is set but the stored value stays as it was.
    {
        // A separate instance is used because accepting a quit makes it refuse imports, and `jobs`
        // still has to run one below.
        UnfinishedJobs idle(with);
        idle.acceptQuit();
        EXPECT_EQ(preferences.stringValue(UnfinishedJobs::kAcceptedQuitKey), "left by an earlier run");
        const auto refused = idle.reserveMenuImport();
        ASSERT_TRUE(std::holds_alternative<UnfinishedJobs::MenuRefusal>(refused));
        EXPECT_EQ(std::get<UnfinishedJobs::MenuRefusal>(refused), UnfinishedJobs::MenuRefusal::quitting);
    }

    // The user quits while the intake of the menu import's first attempt reads its folder.
    std::optional<FileImportAttempt> reading;
    jobs.installItemReader([&](std::vector<std::string>, FileImportAttempt attempt,
                               std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
        reading = attempt;
        // Called from within the reader, where the intake's try is running. The attempt handed to
        // the reader is kept, so the receipt can be compared with the ids that were really in use.
        jobs.acceptQuit();
        co_return ImportResult{};
    });
    const FileImportPick pick = folderPick("Trip");
    ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
    ASSERT_TRUE(reading);

    // Written through to the file before the call returned: the next launch reads it even when
    // the process ends at once.
    platform::Preferences relaunched(preferencesFile);
    const std::optional<std::string> stored = relaunched.stringValue(UnfinishedJobs::kAcceptedQuitKey);
    ASSERT_TRUE(stored);
    const std::optional<UnfinishedJobs::QuitReceipt> receipt = UnfinishedJobs::QuitReceipt::decode(*stored);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->jobID, reading->jobID);
    EXPECT_EQ(receipt->attemptID, reading->attemptID);
    EXPECT_EQ(receipt->stage, FileImportStage::intake);
    EXPECT_EQ(receipt->binding, binding);

    const auto refused = jobs.reserveMenuImport();
    ASSERT_TRUE(std::holds_alternative<UnfinishedJobs::MenuRefusal>(refused));
    EXPECT_EQ(std::get<UnfinishedJobs::MenuRefusal>(refused), UnfinishedJobs::MenuRefusal::quitting);
}

// The timing of the quit decides whether a try counts. If it comes before the runner records the
// end, a failed or unfinished try stays at 0 and a full read settles nothing. If it comes while
// that end is being saved, the count goes from 0 to 1. The receipt has to reach the disk in both
// situations.
TEST_F(UnfinishedJobsTest, AQuitAcceptedBeforeATrysEndIsWrittenLeavesItsReceiptAndNeitherSettlesNorCounts)
{
    using Kind = FileImportProcessingResult::Kind;
    struct Case {
        const char* name;
        FileImportStage stage;
        bool readInFull;        // an intake read that would settle its item
        bool quitWhileWriting;  // else the quit comes while the try runs
        int64_t counted;
    };
    const std::vector<Case> cases = {
        {"item read in full, quit during the read", FileImportStage::intake, true, false, 0},
        {"item left unfinished, quit during the read", FileImportStage::intake, false, false, 0},
        // The end was decided before the quit came: it stands, and the receipt is left as well.
        {"item left unfinished, quit while its end is written", FileImportStage::intake, false, true, 1},
        {"failed thumbnail stage, quit during the stage", FileImportStage::thumbnail, false, false, 0},
        {"failed thumbnail stage, quit while its end is written", FileImportStage::thumbnail, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick(std::string("quit-") + c.name);
        const coreapi::CarryOnJob row = saveJob({pick}, [&](FileImportJobControl& control) {
            // A job meant to start at its thumbnails needs its item settled as well as its stage
            // moved, otherwise the launch would find an item still to be read.
            if (c.stage != FileImportStage::intake) {
                control.settledItemIDs = {pick.itemID};
                control.stage = c.stage;
            }
        });
        const fs::path preferencesFile = folders.root() / (std::string(c.name) + ".json");
        platform::Preferences preferences(preferencesFile);
        // The services are made before the UnfinishedJobs that uses them, so the save callback
        // reaches it through this pointer, which is set before the launch.
        UnfinishedJobs* live = nullptr;
        bool quitAtNextSave = false;
        UnfinishedJobs::Services with = services();
        with.preferences = &preferences;
        // A fixed answer, so that the expected counts do not depend on whether the test program
        // itself is being debugged.
        with.underDebugger = [] { return false; };
        with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
        with.catalogue.setCarryOnControl = [&](int64_t runId, std::string text) -> QCoro::Task<bool> {
            // Takes the flag and clears it, so the quit comes at one save: the first one after the
            // read or stage has ended, which records the end of the try. The text of that save was
            // already made up when the quit arrives, and is passed on unchanged.
            if (std::exchange(quitAtNextSave, false))
                live->acceptQuit();
            return coreapi::setCarryOnControl(runId, std::move(text));
        };
        UnfinishedJobs jobs(with);
        live = &jobs;
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        std::optional<FileImportAttempt> ran;
        const auto quit = [&](FileImportAttempt attempt) {
            ran = attempt;
            if (c.quitWhileWriting)
                quitAtNextSave = true;
            else
                jobs.acceptQuit();
        };
        FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
        if (!c.readInFull)
            reads.unfinished = {pick.path};
        jobs.installItemReader([&](std::vector<std::string> urls, FileImportAttempt attempt,
                                   std::vector<std::shared_ptr<FileImportScopedPick>> held)
                                   -> QCoro::Task<ImportResult> {
            auto reading = reads.reader()(std::move(urls), attempt, std::move(held));
            ImportResult result = co_await std::move(reading);
            // Called after the read has its result but before that result is returned. The runner
            // thus learns of the end of the read when the quit is already accepted, or when it is
            // about to come with the next save.
            quit(attempt);
            co_return result;
        });
        jobs.installProcessingRunner([&](FileImportStage,
                                         FileImportAttempt attempt) -> QCoro::Task<FileImportProcessingResult> {
            quit(attempt);
            co_return FileImportProcessingResult::of(Kind::stationaryFailure);
        });
        QCoro::waitFor(launch(&jobs));
        // Waits until the try has run and, where the quit belongs to the next save, until that
        // save has used up the flag. Checking sooner could miss the receipt.
        ASSERT_TRUE(settle([&] { return ran && !quitAtNextSave; }));
        const FileImportStage stage = c.stage;
        // Asks the catalogue, not the object in memory, whether the try has stopped. Intake tries
        // are kept per item and the others per stage, hence the two look-ups.
        const auto ended = [&] {
            const std::optional<FileImportJobControl> saved = decodeJobControl(openJob(row.runId)->controlJson);
            const std::optional<FileImportTries> tries =
                stage == FileImportStage::intake ? saved->intakeTries(pick.itemID) : saved->tries(stage);
            return tries && !tries->running;
        };
        ASSERT_TRUE(settle(ended));

        const std::optional<std::string> stored =
            platform::Preferences(preferencesFile).stringValue(UnfinishedJobs::kAcceptedQuitKey);
        ASSERT_TRUE(stored) << "the receipt reached the disk";
        const UnfinishedJobs::QuitReceipt expected{
            .jobID = ran->jobID, .attemptID = ran->attemptID, .stage = c.stage, .binding = binding};
        EXPECT_EQ(UnfinishedJobs::QuitReceipt::decode(*stored), expected);
        const FileImportJobControl saved = decodeJobControl(openJob(row.runId)->controlJson).value();
        const FileImportTries tries =
            (c.stage == FileImportStage::intake ? saved.intakeTries(pick.itemID) : saved.tries(c.stage)).value();
        EXPECT_EQ(tries.triesWithoutProgress, c.counted);
        // For the thumbnail cases the item was settled when the job was set up and must stay so.
        // For the intake cases it must stay unsettled, even after the read that went through in
        // full.
        EXPECT_EQ(saved.settledItemIDs.contains(pick.itemID), c.stage != FileImportStage::intake)
            << "a pass that a quit may have cut short settles nothing";
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "completed", 0, 0, 0, 0, std::nullopt));
    }
}

// A stage try whose end could not be confirmed keeps its receipt while the saved job is looked
// up: a quit accepted during that look-up leaves it for the next opening.
TEST_F(UnfinishedJobsTest, AQuitAcceptedWhileAnUnconfirmedStageEndIsLookedUpLeavesItsReceipt)
{
    const FileImportPick pick = folderPick("unconfirmed-then-quit");
    const coreapi::CarryOnJob row = saveSettledJob({pick}, FileImportStage::thumbnail);
    const fs::path preferencesFile = folders.root() / "unconfirmed-then-quit.json";
    platform::Preferences preferences(preferencesFile);
    UnfinishedJobs* live = nullptr;
    bool spoilNextSave = false;
    bool quit = false;
    UnfinishedJobs::Services with = services();
    with.preferences = &preferences;
    with.catalogue.setCarryOnControl = [&](int64_t runId, std::string text) -> QCoro::Task<bool> {
        // Answers false once without touching the catalogue, so the saved try goes on saying that
        // it is running. This callback is no coroutine and has to return a task, so a small
        // coroutine that captures nothing makes one.
        if (std::exchange(spoilNextSave, false))
            return []() -> QCoro::Task<bool> { co_return false; }();
        return coreapi::setCarryOnControl(runId, std::move(text));
    };
    // The user quits as the job, held for its unconfirmed try, looks its saved job up.
    with.catalogue.openCarryOnJobs = [&]() -> QCoro::Task<coreapi::CarryOnJobsResult> {
        // The flag is exchanged last in the chain, so it is set only when the job is already held
        // for an unconfirmed try. That picks out the first look-up made in that state and raises
        // the quit once, before the look-up is answered.
        if (const std::shared_ptr<FileImportCarryOn> job = live ? live->carryOn(row.runId) : nullptr;
            job && job->unconfirmedStageTryID && !std::exchange(quit, true))
            live->acceptQuit();
        return openJobsThatAddedAPhoto();
    };
    UnfinishedJobs jobs(with);
    live = &jobs;
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader reads;
    jobs.installItemReader(reads.reader());
    std::optional<FileImportAttempt> ran;
    jobs.installProcessingRunner([&](FileImportStage, FileImportAttempt attempt) -> QCoro::Task<FileImportProcessingResult> {
        ran = attempt;
        // Set as the stage finishes, so the save spoiled is the next one asked for, which records
        // the end of the try.
        spoilNextSave = true;  // the try's end
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    QCoro::waitFor(launch(&jobs));
    ASSERT_TRUE(settle([&] { return quit; }));
    ASSERT_TRUE(ran);
    EXPECT_EQ(jobs.carryOn(row.runId)->unconfirmedStageTryID, ran->attemptID);

    const std::optional<std::string> stored =
        platform::Preferences(preferencesFile).stringValue(UnfinishedJobs::kAcceptedQuitKey);
    ASSERT_TRUE(stored) << "the receipt reached the disk";
    const UnfinishedJobs::QuitReceipt expected{
        .jobID = ran->jobID, .attemptID = ran->attemptID, .stage = FileImportStage::thumbnail, .binding = binding};
    EXPECT_EQ(UnfinishedJobs::QuitReceipt::decode(*stored), expected);
    // The only attempt to save the end was refused, so the record still shows a running try. The
    // receipt on disk is what will let the next launch close it uncounted.
    EXPECT_TRUE(decodeJobControl(openJob(row.runId)->controlJson)->tries(FileImportStage::thumbnail)->running)
        << "the try's end was never written";
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "completed", 0, 0, 0, 0, std::nullopt));
}

// The item is settled before the launch, so there is nothing to read and the job could go straight
// to its stages. What stops it is the count of added photos, which is looked at again when the
// job's turn comes: 1 at the launch read, 0 from the second read on.
TEST_F(UnfinishedJobsTest, ARunThatAddedNothingByTheEndOfItsIntakeClosesThereWithoutItsStages)
{
    const FileImportPick pick = folderPick("added-nothing");
    const coreapi::CarryOnJob row =
        saveJob({pick}, [&pick](FileImportJobControl& c) { c.settledItemIDs = {pick.itemID}; });
    int reads = 0;
    UnfinishedJobs::Services with = services();
    // The launch read sees a photo added; by the turn the run shows none.
    with.catalogue.openCarryOnJobs = [&reads] { return openJobsThatAdded(reads++ == 0 ? 1 : 0); };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader reader;
    jobs.installItemReader(reader.reader());
    std::vector<FileImportStage> stages;
    jobs.installProcessingRunner([&stages](FileImportStage stage,
                                           FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        stages.push_back(stage);
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    ASSERT_TRUE(settle([&] { return closed.has_value(); }));
    EXPECT_EQ(*closed, row.runId);
    EXPECT_TRUE(stages.empty());
}

// One folder is read and the other stays unfinished, which keeps the run open so that its counts
// can be read from the open job after the pass.
TEST_F(UnfinishedJobsTest, AfterItsPassAJobsOpenRunCountsTheOnlineOnlyFilesAndEveryFileDiscovered)
{
    const FileImportPick read = folderPick("read");
    const FileImportPick unfinished = folderPick("unfinished");
    FakeReader reads{.unfinished = {unfinished.path},
                     .itemIDs = {{read.path, read.itemID}, {unfinished.path, unfinished.itemID}}};
    UnfinishedJobs jobs(services());
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    int changes = 0;
    QObject::connect(&jobs, &UnfinishedJobs::operationLogDidChange, [&changes] { ++changes; });
    // The pass catalogues one photo, finds two files that are only online and nine files in all.
    const UnfinishedJobs::ItemReader inner = reads.reader();
    jobs.installItemReader([&inner, &read](std::vector<std::string> urls, FileImportAttempt attempt,
                                           std::vector<std::shared_ptr<FileImportScopedPick>> scopes)
                               -> QCoro::Task<ImportResult> {
        auto reading = inner(std::move(urls), std::move(attempt), std::move(scopes));
        // The inner reader makes an ordinary result first, and the two fields are then overwritten
        // so that the expected numbers are known.
        ImportResult result = co_await std::move(reading);
        result.onlineOnlyPaths = {read.path + "/cloud-1.jpg", read.path + "/cloud-2.jpg"};
        result.discovered = 9;
        co_return result;
    });
    ASSERT_TRUE(importFromMenu(jobs, {{read.path, read}, {unfinished.path, unfinished}}));
    const std::vector<coreapi::CarryOnJob> open = QCoro::waitFor(coreapi::openCarryOnJobs()).jobs;
    ASSERT_EQ(open.size(), 1u) << "the unfinished folder keeps the run open";
    EXPECT_EQ(open[0].succeededCount, 1u);
    EXPECT_EQ(open[0].skippedCount, 2u) << "the online-only files";
    // The total comes from the pass's own figure for discovered files. It is not the sum of the
    // other counts, which would give 1 + 2 = 3.
    EXPECT_EQ(open[0].totalCount, 9u) << "every file the pass discovered";
    EXPECT_GT(changes, 0) << "the operation log is told";
}

// The launch read closes a finished version 1 job and brings a run's failure count up to date
// only under the catalogue binding's admission, given back after the run was changed.
TEST_F(UnfinishedJobsTest, TheLaunchReadClosesAndCountsARunOnlyUnderTheCatalogueAdmission)
{
    enum class Change { close, count };
    for (const Change change : {Change::close, Change::count}) {
        for (const bool admits : {false, true}) {
            SCOPED_TRACE(std::string(change == Change::close ? "close" : "count") +
                         (admits ? ", admitted" : ", refused"));
            int64_t runId = 0;
            if (change == Change::close) {
                // The one path in the choice is also among the settled paths, so the job is
                // finished and the launch has only to close its run.
                const std::string control = R"({"coveredThrough":0,"settledPaths":["/old/a"],"version":1})";
                runId = QCoro::waitFor(coreapi::beginCarryOnJob("file_import", R"({"paths":["/old/a"],"version":1})",
                                                                control))
                            .value_or(0);
            } else {
                // At its thumbnails, so that it stays open.
                const FileImportPick pick = folderPick("counted " + std::to_string(admits), false);
                // The control says 3 settled failures while the run in the log still shows 0. That
                // difference is what the launch has to bring into line.
                runId = saveJob({pick}, [&pick](FileImportJobControl& c) {
                            c.settledItemIDs = {pick.itemID};
                            c.settledFailureCount = 3;
                            c.stage = FileImportStage::thumbnail;
                        }).runId;
            }
            ASSERT_GT(runId, 0);
            bool changed = false;
            std::vector<QUuid> admitted;
            std::vector<QUuid> released;
            UnfinishedJobs::Services with =
                services([](const FileImportPick&) { return UnfinishedJobs::ProbeAnswer{}; });
            // Each admission gets a new id that is kept in a list. Comparing that list with the
            // released ids shows both one given back twice and one kept.
            with.admitBinding = [&](ScanCatalogueBindingValue value) -> QCoro::Task<std::optional<QUuid>> {
                EXPECT_EQ(value, binding);
                if (!admits)
                    co_return std::nullopt;
                admitted.push_back(QUuid::createUuid());
                co_return admitted.back();
            };
            with.releaseBinding = [&](QUuid id) {
                EXPECT_TRUE(changed) << "held until the run was changed";
                released.push_back(id);
            };
            // Wrapped to note that a change was asked for. releaseBinding checks this flag, so an
            // admission given back too early fails at that very moment.
            with.catalogue.closeRun = [&changed](int64_t id, std::string outcome, uint64_t total, uint64_t succeeded,
                                                 uint64_t skipped, uint64_t failed, std::string summary) {
                changed = true;
                return coreapi::finishOperationLog(id, std::move(outcome), total, succeeded, skipped, failed,
                                                   std::optional<std::string>(std::move(summary)));
            };
            with.catalogue.updateRunCounts = [&changed](int64_t id, uint64_t total, uint64_t succeeded,
                                                        uint64_t skipped, uint64_t failed) {
                changed = true;
                return coreapi::updateOpenOperationLogCounts(id, total, succeeded, skipped, failed);
            };
            UnfinishedJobs jobs(with);
            QCoro::waitFor(jobs.resumeAtLaunch(true));
            EXPECT_EQ(changed, admits);
            EXPECT_EQ(released, admitted) << "every admission is given back once";
            EXPECT_EQ(admitted.empty(), !admits);
            if (change == Change::close) {
                EXPECT_EQ(openJob(runId).has_value(), !admits);
                EXPECT_EQ(jobs.carryOn(runId) != nullptr, !admits) << "a job left open stays carried on";
            } else {
                EXPECT_EQ(openJob(runId)->failedCount, admits ? 3u : 0u);
            }
            // A job that is still open would be picked up by the launch of the next combination
            // and change its counts, so it is closed here.
            if (openJob(runId))
                QCoro::waitFor(coreapi::finishOperationLog(runId, "cancelled", 0, 0, 0, 0, std::nullopt));
        }
    }
}

// The quit falls between the decision to start a try and the start of its work. Nothing may then
// be read or run, yet the try is already in the saved control, so the receipt has to name it for
// the next launch.
TEST_F(UnfinishedJobsTest, AQuitAcceptedAsATryBeginsKeepsItsReceiptAndNothingRuns)
{
    enum class When { tryBeingSaved, picksBeingOpened };
    struct Case {
        const char* name;
        FileImportStage stage;  // intake: a carried-on item's read
        When when;
    };
    const Case cases[] = {
        {"stage, its try being saved", FileImportStage::thumbnail, When::tryBeingSaved},
        {"stage, its picks being opened", FileImportStage::thumbnail, When::picksBeingOpened},
        {"item read, its try being saved", FileImportStage::intake, When::tryBeingSaved},
    };
    int way = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "begin-quit-" + std::to_string(way++);
        const FileImportPick pick = folderPick(name);
        const bool item = c.stage == FileImportStage::intake;
        const coreapi::CarryOnJob row = item ? saveJob({pick}) : saveSettledJob({pick}, c.stage);
        const fs::path preferencesFile = folders.root() / (name + ".json");
        platform::Preferences preferences(preferencesFile);
        UnfinishedJobs* live = nullptr;
        UnfinishedJobs::Services with = services();
        with.preferences = &preferences;
        with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
        with.catalogue.setCarryOnControl = [&](int64_t runId, std::string text) -> QCoro::Task<bool> {
            // The save that starts the try: the quit comes while it is confirmed.
            const std::optional<FileImportJobControl> next = decodeJobControl(text);
            // Decodes the text about to be saved and looks for a running try, which marks the save
            // that starts it. Intake tries are found by item and stage tries by stage. Text that
            // does not decode gives no try and is passed on as it is.
            const std::optional<FileImportTries> tries =
                !next ? std::nullopt : item ? next->intakeTries(pick.itemID) : next->tries(c.stage);
            // quitAccepted() keeps a second matching save from raising the quit again. The save
            // itself still goes through, so the catalogue holds the try that the receipt names.
            if (c.when == When::tryBeingSaved && tries && tries->running && !live->quitAccepted())
                live->acceptQuit();
            return coreapi::setCarryOnControl(runId, std::move(text));
        };
        UnfinishedJobs jobs(with);
        live = &jobs;
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        // The granted folders are asked for while the picks are being opened, which is after the
        // try was saved and before the stage runs. The callback serves as the place to raise the
        // quit and returns an empty set.
        if (c.when == When::picksBeingOpened)
            jobs.installGrantedFolders([&jobs] {
                jobs.acceptQuit();
                return std::set<std::string>{};
            });
        FakeReader reads;
        jobs.installItemReader(reads.reader());
        int runs = 0;
        jobs.installProcessingRunner([&runs](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            ++runs;
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        });
        QCoro::waitFor(launch(&jobs));
        ASSERT_TRUE(settle([&] { return jobs.quitAccepted(); }));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        // The quit is accepted before the job has finished reacting to it. The checks wait until
        // the processing turn is over and the item is no longer reading, so that a read or stage
        // which wrongly started would be seen.
        ASSERT_TRUE(settle([&] { return !job->processingTurnInFlight && job->items[0].state != State::reading; }));
        EXPECT_EQ(runs, 0) << "nothing runs after the quit";
        EXPECT_TRUE(reads.calls.empty()) << "nothing is read after the quit";
        if (item) {
            EXPECT_EQ(job->items[0].state, State::failed);
        }

        const FileImportJobControl saved = decodeJobControl(openJob(row.runId)->controlJson).value();
        const std::optional<std::string> stored =
            platform::Preferences(preferencesFile).stringValue(UnfinishedJobs::kAcceptedQuitKey);
        ASSERT_TRUE(stored) << "the receipt reached the disk";
        // The attempt id is taken from the saved control and not from a callback, because no
        // reader or runner is called here that could have recorded it.
        const UnfinishedJobs::QuitReceipt expected{.jobID = decodeJobChoice(row.choiceJson)->jobID,
                                                   .attemptID = saved.attemptID,
                                                   .stage = c.stage,
                                                   .binding = binding};
        EXPECT_EQ(UnfinishedJobs::QuitReceipt::decode(*stored), expected) << "the receipt names the try that began";
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

}  // namespace
}  // namespace ovelmere
