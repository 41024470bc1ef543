/*
 * Drives saved import jobs through their thumbnail and culling hand-off stages and checks when a
 * stage waits, is held, is retried or lets its job close. The outer world is scripted: callbacks
 * in a Services value stand for mounts, pauses, scans and the catalogue, and the installed reader
 * and runner answer for the real work. The pattern is to fill the Services value, build
 * UnfinishedJobs from it, install the callbacks, start by a menu import or a launch, and then
 * settle on a status line, a job field or the jobClosed signal. Cases in a loop share the
 * catalogue, so they use folders of their own and end by hand the runs they leave open. The last
 * two tests work on FileImportCarryOnStatus alone, without jobs or a catalogue.
 */
#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <thread>

#include <QCoreApplication>

#include "app/fileimport/unfinished/tests/UnfinishedJobsFixture.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

using namespace unfinishedjobstest;

// A menu import of one folder whose thumbnail stage answers as `answers` says, one answer per
// turn (verified once they run out); the job's line as each turn leaves it.
struct StageAnswers {
    // Looked up by turn number from zero. With one entry, the first turn gets that answer and the
    // second is already past the end and gets verified.
    std::vector<FileImportProcessingResult> answers{};
    // Runs inside the turn, after the counter was raised and before the answer is handed back. A
    // callback that wants the first turn therefore tests for turns == 1, and what it changes is in
    // place before the job sees the result.
    std::function<void()> onTurn{};
    int turns = 0;

    // The returned callback keeps a pointer to this object, so the object must stay where it is,
    // and alive, for as long as a turn can still run. Tests read the same counter from outside to
    // see how many turns were given.
    UnfinishedJobs::UnstoppableRunner runner()
    {
        return [this](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            // The index is the count before this turn: the first call takes index 0 and leaves
            // turns at 1.
            const size_t turn = static_cast<size_t>(turns++);
            if (onTurn)
                onTurn();
            // Running out of answers means success, so a script lists just the turns that go wrong
            // and the job can close after them.
            co_return turn < answers.size() ? answers[turn]
                                            : FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        };
    }
};

// Gives the first turn one of four unfinished answers and checks the line, its Try Again flag and
// what brings the second turn. A returned mount wakes the waiting stage and a free library the
// deferred one, while the paused and the failed stage need Try Again. The second turn is verified,
// so the job then closes.
TEST_F(UnfinishedJobsTest, AStageWaitingForADrivePausedOrPutOffSaysWhyAndGoesOnByItself)
{
    using Kind = FileImportProcessingResult::Kind;
    struct Case {
        const char* name;
        Kind kind;
        std::string line;  // after the first turn; "<path>" stands for the folder
        bool tryAgain;     // the line offers Try Again (it asks for the person)
    };
    const std::vector<Case> cases = {
        {"waiting", Kind::waiting, "File Import is waiting for CARD before it makes the thumbnails for <path>.", true},
        {"paused", Kind::paused, "File Import paused the thumbnails for <path>. Choose Try Again to continue.", true},
        {"deferred", Kind::deferred,
         "File Import will make the thumbnails for <path> when other work finishes. It carries on by itself.", false},
        {"failed", Kind::stationaryFailure,
         "File Import could not make the thumbnails for <path>. Choose Try Again to continue.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick(std::string("pick-") + c.name);
        FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
        // Stamp 0 plays a card that is away; a later change to 7 plays the mount. The service
        // callback reads it anew at each call, so the test can mount the card in mid-run.
        std::atomic<uint64_t> cardMount = 0;
        // Tells the job, through the callback given to install, whether other work holds the
        // library. It is captured by reference, so a change made during a turn counts the next
        // time the job asks.
        bool busy = false;
        StageAnswers stage;
        FileImportProcessingResult first = FileImportProcessingResult::of(c.kind);
        if (c.kind == Kind::waiting) {
            // A waiting answer names the roots it misses and the items concerned. The expected
            // line shows CARD, the last part of this root.
            first.roots = {"/mnt/CARD"};
            first.items = {pick.itemID};
        }
        stage.answers = {first};
        // Other work takes the library while the stage is put off.
        stage.onTurn = [&] { busy = c.kind == Kind::deferred && stage.turns == 1; };
        UnfinishedJobs::Services with = services();
        with.mountStamp = [&cardMount](const std::string&) { return cardMount.load(); };
        UnfinishedJobs jobs(with);
        jobs.install([&busy](const std::optional<FileImportReservation>&) { return busy; });
        jobs.installItemReader(reads.reader());
        jobs.installProcessingRunner(stage.runner());
        std::optional<int64_t> closed;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });

        ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
        std::string expected = c.line;
        // Six is the length of the placeholder, so exactly that token is swapped for the real
        // folder. A case line without the token would make replace throw, since find would return
        // npos.
        expected.replace(expected.find("<path>"), 6, pick.path);
        // An absent line compares unequal to the text, so settle keeps waiting through the time in
        // which nothing is shown yet.
        ASSERT_TRUE(settle([&] { return jobs.status().shownMessage() == expected; }))
            << jobs.status().shownMessage().value_or("no line");
        // Copied while the stage waits, because the run and item IDs in it are what Try Again is
        // called with further down.
        const std::optional<FileImportWaitingItem> line = jobs.status().shownItem();
        EXPECT_EQ(line->canTryAgain, c.tryAgain);
        EXPECT_EQ(line->needsPerson, c.tryAgain);
        EXPECT_FALSE(line->canForget) << "a stage line never offers Forget";
        EXPECT_EQ(stage.turns, 1) << "the stage waits";

        switch (c.kind) {
        case Kind::waiting:
            // The stamp is still 0 here, so a bare notice that volumes changed must not start a
            // turn.
            jobs.volumesChanged();
            // Lets a turn that was queued by mistake run before the counter is checked; without
            // this the check could pass too early.
            QCoreApplication::processEvents();
            EXPECT_EQ(stage.turns, 1) << "the card is still away";
            // The stamp has to change before the notice, since the notice carries no detail and
            // the job has to ask for the stamp itself.
            cardMount = 7;
            jobs.volumesChanged();
            break;
        case Kind::stationaryFailure:
            // A condition that is never true turns settle into a plain wait. It outlasts the
            // one-second watch, so a failed stage that retried by itself would show up in the
            // count.
            settle([] { return false; }, 1500);
            EXPECT_EQ(stage.turns, 1) << "a stage that failed is not tried again by itself";
            // Once the failed stage is shown to stay put, it needs the same Try Again as the
            // paused one. Stopping here would leave the job held and the wait for its close would
            // run out.
            [[fallthrough]];
        case Kind::paused:
            // The status line keeps the item ID as text, whereas tryAgain takes a QUuid, hence the
            // conversion.
            QCoro::waitFor(jobs.tryAgain(line->runID, QUuid::fromString(QString::fromStdString(line->itemID))));
            break;
        default:
            busy = false;  // the release watch looks every second
            break;
        }
        ASSERT_TRUE(settle([&] { return closed.has_value(); })) << jobs.status().shownMessage().value_or("no line");
        // One turn for the scripted answer and one for verified. Closing the job adds no further
        // turn.
        EXPECT_EQ(stage.turns, 2);
    }
}

// A stage that put itself off says it carries on by itself for as long as it waits: for its
// retry while the library is free, or for other work to end when the saved jobs were read again.
TEST_F(UnfinishedJobsTest, AStagePutOffSaysItCarriesOnByItselfWhileItWaitsForItsNextTurn)
{
    struct Case {
        const char* name;
        // Picks which of two internal states stands behind the same status line, as checked on the
        // job further down.
        bool readAgain;  // the saved jobs are read again while the stage runs, and other work begins
    };
    const std::vector<Case> cases = {{"retried after a pause", false}, {"saved jobs read again meanwhile", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick(std::string("put-off-") + (c.readAgain ? "read-again" : "retried"));
        FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
        // Gate for the pause service below: while it is false, a pause that the job asked for does
        // not end.
        bool pauseOver = false;
        bool busy = false;
        UnfinishedJobs::Services with = services();
        // Ignores the requested length and holds until the test opens the gate, so that the state
        // during the wait can be examined without a race. The loop suspends between looks, which
        // keeps the event loop running.
        with.pause = [&pauseOver](std::chrono::milliseconds) -> QCoro::Task<void> {
            while (!pauseOver)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        };
        UnfinishedJobs jobs(with);
        jobs.install([&busy](const std::optional<FileImportReservation>&) { return busy; });
        jobs.installItemReader(reads.reader());
        int turns = 0;
        jobs.installProcessingRunner([&](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            // The counter is raised before the comparison, so turn 1 goes on to be deferred and
            // later turns are verified at once.
            if (++turns > 1)
                co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
            if (c.readAgain) {
                // Reads the saved jobs from within the running turn. The job is thus refreshed
                // while its stage is still in flight, and the deferred answer arrives after that
                // refresh.
                auto reading = jobs.resumeAtLaunch(true);
                co_await std::move(reading);
                // Set after the reading has ended, so that the library is taken when the deferred
                // answer comes in. This is what keeps the second turn back in this case, in place
                // of the pause.
                busy = true;
            }
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::deferred);
        });
        std::optional<int64_t> closed;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });

        ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
        const std::string expected = "File Import will make the thumbnails for " + pick.path +
                                     " when other work finishes. It carries on by itself.";
        ASSERT_TRUE(settle([&] { return turns == 1 && jobs.status().shownMessage() == expected; }))
            << jobs.status().shownMessage().value_or("no line");
        const std::optional<FileImportWaitingItem> line = jobs.status().shownItem();
        EXPECT_FALSE(line->canTryAgain);
        EXPECT_FALSE(line->needsPerson);
        // The line is the same in both cases but the job behind it is not. Without a second
        // reading, advanceRetry is set and needsProcessing is false, as a pause runs first. After
        // a reading it is the other way round: the stage is due and waits for the library.
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(line->runID);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->heldProcessingStage, FileImportStage::thumbnail);
        // The job is not on the watch for a released library in either case, so the line must not
        // depend on this flag to say that the job carries on by itself.
        EXPECT_FALSE(job->waitsForProcessingRelease);
        EXPECT_EQ(job->needsProcessing, c.readAgain) << "due again at once, or after the pause";
        EXPECT_EQ(job->advanceRetry.has_value(), !c.readAgain);
        EXPECT_EQ(turns, 1) << "the stage waits";

        // Both gates are opened whatever the case: the end of the pause frees the first one, the
        // free library the second.
        pauseOver = true;
        busy = false;
        ASSERT_TRUE(settle([&] { return closed.has_value(); })) << jobs.status().shownMessage().value_or("no line");
        EXPECT_EQ(turns, 2);
    }
}

// The mount stamp is constant here, so a comparison of stamps cannot wake the stage. What remains
// is the notice that access returned, and it has to name a root the stage is waiting for.
TEST_F(UnfinishedJobsTest, AStageWaitingForADriveGoesOnWhenAccessToItIsGrantedAgain)
{
    const FileImportPick pick = folderPick("card-granted");
    FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
    UnfinishedJobs::Services with = services();
    with.mountStamp = [](const std::string&) { return uint64_t(7); };  // the mount itself never changes
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(reads.reader());
    StageAnswers stage;
    FileImportProcessingResult waiting = FileImportProcessingResult::of(FileImportProcessingResult::Kind::waiting);
    waiting.roots = {"/mnt/CARD"};
    waiting.items = {pick.itemID};
    stage.answers = {waiting};
    jobs.installProcessingRunner(stage.runner());
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
    // Waits for the line as well as for the turn. The turn is counted when it starts, and access
    // must not be reported before the job has taken in the waiting answer.
    ASSERT_TRUE(settle([&] { return stage.turns == 1 && jobs.status().shownMessage().has_value(); }));
    jobs.noteAccessReturned("/mnt/OTHER", 3);
    // Gives a wrongly woken stage the chance to run, so that the unchanged count means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(stage.turns, 1) << "a grant of another root wakes nothing";
    jobs.noteAccessReturned("/mnt/CARD", 4);
    ASSERT_TRUE(settle([&] { return closed.has_value(); })) << jobs.status().shownMessage().value_or("no line");
    EXPECT_EQ(stage.turns, 2);
}

// Covers a notice that arrives too early: the drive returns during the turn, when the job does not
// yet know that its stage will answer waiting. The job has to find out after the turn that the
// mount changed meanwhile.
TEST_F(UnfinishedJobsTest, AStageWaitingForADriveThatCameBackWhileItRanLooksAgainAtOnce)
{
    const FileImportPick pick = folderPick("card-came-back");
    FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
    std::atomic<uint64_t> cardMount = 0;
    UnfinishedJobs::Services with = services();
    with.mountStamp = [&cardMount](const std::string&) { return cardMount.load(); };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(reads.reader());
    StageAnswers stage;
    FileImportProcessingResult waiting = FileImportProcessingResult::of(FileImportProcessingResult::Kind::waiting);
    waiting.roots = {"/mnt/CARD"};
    waiting.items = {pick.itemID};
    stage.answers = {waiting};
    // The card is mounted after the stage found it away, before the turn ends.
    stage.onTurn = [&] {
        // Limited to the first turn, so the second one runs with an unchanged mount and the
        // scripted return happens once.
        if (stage.turns == 1) {
            cardMount = 7;
            jobs.volumesChanged();
        }
    };
    jobs.installProcessingRunner(stage.runner());
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
    // No further notice about volumes is sent after the one inside the turn. A job that just
    // waited for the next notice would still be waiting when settle gives up.
    ASSERT_TRUE(settle([&] { return closed.has_value(); })) << jobs.status().shownMessage().value_or("no line");
    EXPECT_EQ(stage.turns, 2);
}

// Two ways in which the end of a stage try can stay unconfirmed. If the save failed, the catalogue
// still shows the try running and the stage is held for Try Again. If the save went through and
// just the read-back failed, a later reading shows the job at its next stage and it goes on
// without help.
TEST_F(UnfinishedJobsTest, AStageTryWhoseEndIsNotConfirmedHoldsUntilTheSavedJobShowsItMovedOn)
{
    struct Case {
        const char* name;
        bool written;  // the end of the try reached the catalogue; only its read-back failed
        std::vector<FileImportStage> turns;
    };
    const std::vector<Case> cases = {
        // Not written: the try still shows running under the held attempt, which Try Again ends.
        {"lost", false, {FileImportStage::thumbnail, FileImportStage::thumbnail}},
        // Written: the saved job moved on to its culling hand-off, which the job follows by itself.
        {"written", true, {FileImportStage::thumbnail, FileImportStage::cullingHandoff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick(std::string("unconfirmed-") + c.name);
        FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
        // The two flags form a chain: the first turn arms the save, and that save arms the
        // read-back in the written case. Each is cleared when used, so later saves and readings
        // reach the real catalogue.
        bool spoilNextSave = false;
        bool spoilReadBack = false;
        UnfinishedJobs::Services with = services();
        with.catalogue.setCarryOnControl = [&](int64_t runId, std::string text) -> QCoro::Task<bool> {
            if (spoilNextSave) {
                // Cleared before anything else, so that one save is spoiled and the save made
                // after Try Again succeeds.
                spoilNextSave = false;
                // In the written case nothing is returned early: the text goes on to the real
                // catalogue below and the next reading fails instead. In the lost case this stays
                // false and the save reports failure without writing.
                spoilReadBack = c.written;
                if (!c.written)
                    return []() -> QCoro::Task<bool> { co_return false; }();
            }
            return coreapi::setCarryOnControl(runId, std::move(text));
        };
        with.catalogue.openCarryOnJobs = [&]() -> QCoro::Task<coreapi::CarryOnJobsResult> {
            if (spoilReadBack) {
                spoilReadBack = false;
                // A default-built result plays the reading that failed. The wrapper is no
                // coroutine itself; it passes on the task of a small inner one.
                return []() -> QCoro::Task<coreapi::CarryOnJobsResult> { co_return coreapi::CarryOnJobsResult{}; }();
            }
            return coreapi::openCarryOnJobs();
        };
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader(reads.reader());
        std::vector<FileImportStage> turns;
        jobs.installProcessingRunner([&](FileImportStage stage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            // The first turn's end is the next control save.
            spoilNextSave = turns.empty();
            // Comes after the emptiness check above. In the other order the list would not be
            // empty on the first turn and no save would be spoiled.
            turns.push_back(stage);
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        });
        std::optional<int64_t> closed;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });

        ASSERT_TRUE(importFromMenu(jobs, {{pick.path, pick}}));
        // Just the lost case stops for the person. The written one is expected to reach its close
        // with nothing done from here.
        if (!c.written) {
            const std::string held = "File Import could not make the thumbnails for " + pick.path +
                                     ". Choose Try Again to continue.";
            ASSERT_TRUE(settle([&] { return jobs.status().shownMessage() == held; }))
                << jobs.status().shownMessage().value_or("no line");
            const int64_t runId = jobs.status().shownItem()->runID;
            const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(runId);
            ASSERT_TRUE(job);
            // The job remembers the try whose end it could not confirm, and the saved record
            // checked next still has it running. Try Again needs both to agree before a new try
            // can take its place.
            EXPECT_TRUE(job->unconfirmedStageTryID);
            EXPECT_TRUE(decodeJobControl(openJob(runId)->controlJson)->tries(FileImportStage::thumbnail)->running);
            settle([] { return false; }, 1500);
            EXPECT_EQ(turns.size(), 1u) << "held, not retried by itself";
            QCoro::waitFor(jobs.tryAgain(runId, QUuid::fromString(QString::fromStdString(jobs.status().shownItem()->itemID))));
        }
        ASSERT_TRUE(settle([&] { return closed.has_value(); })) << jobs.status().shownMessage().value_or("no line");
        // The lost case runs the thumbnails a second time. The written case must not, since its
        // saved job had already moved to the hand-off.
        EXPECT_EQ(turns, c.turns);
    }
}

// One job is held before its first turn by the tries saved with it, while a second job stands at
// its hand-off. The second has to close first, and the held one gets its turn after Try Again.
TEST_F(UnfinishedJobsTest, AJobHeldAtItsThumbnailsForTryAgainDoesNotHoldBackAnotherJobsCullingHandOff)
{
    const FileImportPick heldPick = folderPick("held-thumbnails");
    const FileImportPick cullingPick = folderPick("at-culling");
    const coreapi::CarryOnJob held = saveSettledJob({heldPick}, FileImportStage::thumbnail);
    FileImportJobControl twice = decodeJobControl(held.controlJson).value();
    // Two tries that got no further than the one photo the job brought in.
    const FileImportTries::Progress reached{.settledItems = 1, .finishedRoots = 1, .committedInserts = 1};
    // The best progress and the progress at the start are the same values, which records a stage
    // that got nowhere. With two such tries the job is held when it is read at launch.
    twice.setTries({.runId = held.runId, .triesWithoutProgress = 2, .evidence = {{.best = reached, .atStart = reached}}},
                   FileImportStage::thumbnail);
    // Written before UnfinishedJobs is built, so the job meets the count of tries as something
    // left by an earlier opening.
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(held.runId, encodedJobRecordJSON(twice).value())));
    const coreapi::CarryOnJob culling = saveSettledJob({cullingPick}, FileImportStage::cullingHandoff);
    UnfinishedJobs::Services with = services();
    with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader reads;
    jobs.installItemReader(reads.reader());
    // The run ID is kept beside the stage because both jobs share one runner; the stage alone
    // would not tell whose turn it was.
    std::vector<std::pair<int64_t, FileImportStage>> turns;
    jobs.installProcessingRunner([&turns](FileImportStage stage, FileImportAttempt attempt) -> QCoro::Task<FileImportProcessingResult> {
        turns.emplace_back(attempt.runId, stage);
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    // A set, since two jobs are expected to close. A size of 2 then means two different runs, not
    // one run reported twice.
    std::set<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed.insert(runId); });
    QCoro::waitFor(launch(&jobs));
    const std::shared_ptr<FileImportCarryOn> waiting = jobs.carryOn(held.runId);
    ASSERT_TRUE(waiting);
    ASSERT_EQ(waiting->heldProcessingStage, FileImportStage::thumbnail) << "two tries without progress";
    // Held with nothing pending, it does nothing more by itself: the other job hands off and closes.
    ASSERT_TRUE(settle([&] { return closed.contains(culling.runId); })) << turns.size();
    // One entry in total, so the held job got no turn before or during the other job's hand-off.
    EXPECT_EQ(turns, (std::vector<std::pair<int64_t, FileImportStage>>{{culling.runId, FileImportStage::cullingHandoff}}));
    EXPECT_FALSE(closed.contains(held.runId));

    // A stage has an item ID of its own on the job, processingItemID, and Try Again for the stage
    // is addressed by it.
    QCoro::waitFor(jobs.tryAgain(held.runId, *waiting->processingItemID));
    ASSERT_TRUE(settle([&] { return closed.size() == 2; })) << turns.size();
    EXPECT_EQ(turns.at(1), std::make_pair(held.runId, FileImportStage::thumbnail));
}

// A reader that reports pausedEarly stops the whole job, not just the item it was reading: both
// items end as failed after one read, and the saved tries of the item that was read stay at zero.
TEST_F(UnfinishedJobsTest, AReadThatPausedEarlyStopsTheJobsItemsWithoutCountingATry)
{
    const FileImportPick first = folderPick("first");
    const FileImportPick second = folderPick("second");
    const coreapi::CarryOnJob row = saveJob({first, second});
    // Answers ready, with the opened scope, if the folder can be opened. Otherwise the default
    // answer goes back.
    UnfinishedJobs jobs(services([](const FileImportPick& asked) {
        UnfinishedJobs::ProbeAnswer answer;
        if (std::shared_ptr<FileImportScopedPick> scope = FileImportScopedPick::open(asked))
            answer = {.result = FileImportProbeResult::ready, .scope = scope};
        return answer;
    }));
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    std::vector<std::string> reads;
    jobs.installItemReader([&](std::vector<std::string> urls, FileImportAttempt,
                               std::vector<std::shared_ptr<FileImportScopedPick>>) -> QCoro::Task<ImportResult> {
        reads.push_back(urls.front());
        ImportResult result;
        // Set on the whole result, while the root below is marked unfinished. This flag is what
        // separates a pause from a read that merely got stuck.
        result.pausedEarly = true;
        // The item ID is picked to match the path, since the test does not assume which of the two
        // items is read first.
        result.rootResults.push_back({.path = urls.front(),
                                      .itemID = urls.front() == first.path ? first.itemID : second.itemID,
                                      .disposition = FileImportRootResult::Disposition::unfinished,
                                      .discovered = 3});
        co_return result;
    });
    QCoro::waitFor(launch(&jobs));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle([&] { return !reads.empty() && job->items[0].state == State::failed; }));
    EXPECT_EQ(job->items[1].state, State::failed) << "the other item is not read after the pause";
    // Leaves time for a second read to start, so that the count checked next also covers a late
    // one.
    settle([] { return false; }, 300);
    EXPECT_EQ(reads.size(), 1u);
    // Tries are saved per item, so the lookup uses the item that was really read.
    const QUuid readID = reads.front() == first.path ? first.itemID : second.itemID;
    const std::optional<FileImportTries> tries =
        decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(readID);
    ASSERT_TRUE(tries);
    EXPECT_EQ(tries->triesWithoutProgress, 0) << "a paused pass counts no try";
    // The line names the first item even if the second was the one read, because both are failed
    // by now and the order of the items decides.
    EXPECT_EQ(jobs.status().shownMessage(), "File Import stopped at " + first.path + ". Choose Try Again to continue.")
        << "the lines follow the items' order";
    // Nothing in this test lets the job finish, so its run is ended by hand.
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

// The preference thumbnailBuildInProgress says that thumbnails are owed, and a job at its hand-off
// must not close while it is set. The first case is loaded in that state; in the second the job's
// own thumbnail turn brings it about.
TEST_F(UnfinishedJobsTest, AJobAtItsCullingHandOffWaitsUntilTheThumbnailsAreNoLongerOwed)
{
    using Stages = std::vector<FileImportStage>;
    struct Case {
        const char* name;
        FileImportStage saved;
        Stages whileOwed;  // the stages run before the thumbnails are no longer owed
        // The complete list of turns at the close, not just those added. In the second case it
        // equals whileOwed, so the hand-off ends without a turn of its own.
        Stages atClose;
    };
    const std::vector<Case> cases = {
        {"saved at its culling hand-off", FileImportStage::cullingHandoff, {}, {FileImportStage::cullingHandoff}},
        // Its thumbnails start a build that is still owed: the hand-over, made by that run, ends later
        // as a stage of its own and is not run a second time.
        {"its thumbnails just made", FileImportStage::thumbnail, {FileImportStage::thumbnail},
         {FileImportStage::thumbnail}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick(std::string("culled-") + c.name);
        const coreapi::CarryOnJob row = saveSettledJob({pick}, c.saved);
        // A file per case keeps the flag left by the first case away from the second. The object
        // is built before the jobs because they are given a pointer to it.
        platform::Preferences preferences(folders.root() / (std::string(c.name) + ".json"));
        // Set from the start for the job saved at its hand-off. For the thumbnail job it starts
        // false, or that case would not show the flag being raised by the turn itself.
        preferences.setBool("thumbnailBuildInProgress", c.saved == FileImportStage::cullingHandoff);
        UnfinishedJobs::Services with = services();
        with.preferences = &preferences;
        with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        FakeReader reads;
        jobs.installItemReader(reads.reader());
        Stages turns;
        jobs.installProcessingRunner([&](FileImportStage stage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            turns.push_back(stage);
            // Raised inside the turn, before verified is returned, so the job already finds
            // thumbnails owed when it moves on to the hand-off.
            if (stage == FileImportStage::thumbnail)
                preferences.setBool("thumbnailBuildInProgress", true);
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        });
        std::optional<int64_t> closed;
        QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
        QCoro::waitFor(launch(&jobs));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        ASSERT_TRUE(settle([&] {
            // Waits for the turns, the stage in memory and the stage in the catalogue together.
            // They do not change at the same moment, and the wait that follows should start from a
            // settled state.
            return turns == c.whileOwed && job->processingStage == FileImportStage::cullingHandoff &&
                   decodeJobControl(openJob(row.runId)->controlJson)->stage == FileImportStage::cullingHandoff;
        }));
        // The wait for thumbnails wakes after a second: it hands nothing over while they are owed.
        settle([] { return false; }, 1500);
        EXPECT_EQ(turns, c.whileOwed) << "no culling hand-off while thumbnails are owed";
        EXPECT_FALSE(closed);

        // No notice goes with this change; the job finds it at its next look at the preference.
        preferences.setBool("thumbnailBuildInProgress", false);
        ASSERT_TRUE(settle([&] { return closed.has_value(); }));
        EXPECT_EQ(turns, c.atClose);
    }
}

// The try of a stage whose start was saved but not confirmed is the attempt's own: it is named
// as unconfirmed, so that Try Again may end it; the job then carries on.
TEST_F(UnfinishedJobsTest, AStageStartThatIsNotConfirmedNamesItsAttemptAsUnconfirmed)
{
    const FileImportPick pick = folderPick("unconfirmed-start");
    const coreapi::CarryOnJob row = saveSettledJob({pick}, FileImportStage::thumbnail);
    // Filled at the first save that shows a running thumbnail try. It doubles as the mark that the
    // start was seen, so later saves are left alone.
    std::optional<QUuid> startedAttempt;
    bool spoilReadBack = false;
    // The services are put together before the jobs object exists, so the pause callback reaches
    // it through this pointer, which is set right after construction.
    UnfinishedJobs* carrying = nullptr;
    // Two levels on purpose: the outer one says whether a pause was observed at all, the inner one
    // holds what the job had noted at that moment, which may be nothing.
    std::optional<std::optional<QUuid>> unconfirmedAtRetry;
    UnfinishedJobs::Services with = services();
    with.catalogue.setCarryOnControl = [&](int64_t runId, std::string text) -> QCoro::Task<bool> {
        const std::optional<FileImportJobControl> control = decodeJobControl(text);
        // Recognises the start of the stage by its content, a thumbnail try marked as running, and
        // not by counting saves. Other control saves pass through untouched.
        if (!startedAttempt && control && control->tries(FileImportStage::thumbnail) &&
            control->tries(FileImportStage::thumbnail)->running) {
            startedAttempt = control->attemptID;
            // The save itself still reaches the catalogue below. Just the reading that should
            // confirm it fails, so the try is running in the saved record while the job cannot
            // tell.
            spoilReadBack = true;
        }
        return coreapi::setCarryOnControl(runId, std::move(text));
    };
    with.catalogue.openCarryOnJobs = [&]() -> QCoro::Task<coreapi::CarryOnJobsResult> {
        if (spoilReadBack) {
            spoilReadBack = false;
            return []() -> QCoro::Task<coreapi::CarryOnJobsResult> { co_return coreapi::CarryOnJobsResult{}; }();
        }
        return openJobsThatAddedAPhoto();
    };
    // Serves as a probe: the first pause after the spoiled start is the moment at which the job
    // should have the try noted as unconfirmed. The value is taken once, then a sleep of zero lets
    // the retry go on without delay.
    with.pause = [&](std::chrono::milliseconds) -> QCoro::Task<void> {
        if (startedAttempt && !unconfirmedAtRetry && carrying)
            if (const std::shared_ptr<FileImportCarryOn> job = carrying->carryOn(row.runId))
                unconfirmedAtRetry = job->unconfirmedStageTryID;
        return QCoro::sleepFor(std::chrono::milliseconds(0));
    };
    UnfinishedJobs jobs(with);
    carrying = &jobs;
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(FakeReader{}.reader());
    int turns = 0;
    installCountingRunner(jobs, turns);
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    ASSERT_TRUE(settle([&] { return closed.has_value(); }));
    ASSERT_TRUE(startedAttempt);
    // Fails if the job closed without having paused after the start, in which case there would be
    // nothing to compare below.
    ASSERT_TRUE(unconfirmedAtRetry) << "the unconfirmed start is looked at again after a pause";
    EXPECT_EQ(*unconfirmedAtRetry, startedAttempt);
    // The runner was not called for the start that could not be confirmed, or there would be two
    // turns.
    EXPECT_EQ(turns, 1) << "the stage ran once, under the attempt that was confirmed";
}

// An item whose folder is gone does not hold back the thumbnails and the culling hand-over of
// what its job already read; the run stays open for it, and once it is back and read, the job
// goes through its stages again for what it added, then closes.
TEST_F(UnfinishedJobsTest, AnItemThatIsGoneDoesNotHoldBackTheStagesOfWhatItsJobRead)
{
    const FileImportPick read = folderPick("read");
    const FileImportPick gone = folderPick("gone");
    const fs::path away = folders.root() / "gone-away";
    // A rename keeps the folder itself, so that after the way back the pick again refers to the
    // same folder and not to a new one at the same path.
    fs::rename(gone.path, away);  // the same folder, moved out of reach
    // One item is saved as already settled, so the job owes stages for it while the other item
    // still has to be read.
    const coreapi::CarryOnJob row =
        saveJob({read, gone}, [&read](FileImportJobControl& c) { c.settledItemIDs = {read.itemID}; });
    // Knows just the missing folder, since the settled item is not to be read again.
    FakeReader reads{.itemIDs = {{gone.path, gone.itemID}}};
    UnfinishedJobs::Services with = services();
    RecordedPauses pauses;
    with.pause = pauses.pause();
    with.catalogue.openCarryOnJobs = [] { return openJobsThatAddedAPhoto(); };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(reads.reader());
    std::vector<FileImportStage> stages;
    jobs.installProcessingRunner([&stages](FileImportStage stage,
                                           FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        stages.push_back(stage);
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    // The stage is listed when its turn starts, so the wait also asks for the turn to be over. The
    // job fields checked next are updated after the answer.
    ASSERT_TRUE(settle([&] { return !stages.empty() && !job->processingTurnInFlight; }));
    EXPECT_EQ(stages, std::vector<FileImportStage>{FileImportStage::thumbnail});
    EXPECT_NE(job->item(gone.itemID)->state, State::done);
    // The thumbnails are done and the job stands at its hand-off, yet it cannot close with an item
    // outstanding.
    EXPECT_EQ(job->processingStage, FileImportStage::cullingHandoff);
    EXPECT_FALSE(closed) << "the run stays open for the item still to come";
    EXPECT_TRUE(reads.calls.empty());

    // The folder has to be back before Try Again, as that call looks for the item at its old path.
    fs::rename(away, gone.path);
    QCoro::waitFor(jobs.tryAgain(row.runId, gone.itemID));
    ASSERT_TRUE(settle([&] { return closed.has_value(); }));
    // One read with one folder: the settled item was not read along with the late one.
    EXPECT_EQ(reads.calls, std::vector<std::vector<std::string>>{{gone.path}});
    // The new read sends the job from its hand-off back to the thumbnails, which is why that stage
    // appears twice.
    EXPECT_EQ(stages, (std::vector<FileImportStage>{FileImportStage::thumbnail, FileImportStage::thumbnail}))
        << "what the late item added is processed too";
    // After the close the run is no longer among the open jobs, so a later launch would not pick
    // it up.
    EXPECT_EQ(openJob(row.runId), std::nullopt);
}

// A check that does not answer holds back the stages of what its job read, but only for the
// grace; an answer that the item is not there lets them go at once.
TEST_F(UnfinishedJobsTest, ACheckThatDoesNotAnswerHoldsBackTheStagesOnlyForTheGrace)
{
    for (const bool graceRunsOut : {false, true}) {
        SCOPED_TRACE(graceRunsOut ? "the grace runs out" : "the check answers");
        const FileImportPick read = folderPick(graceRunsOut ? "read-late" : "read");
        const FileImportPick card = folderPick(graceRunsOut ? "card-late" : "card", false);
        const coreapi::CarryOnJob row =
            saveJob({read, card}, [&read](FileImportJobControl& c) { c.settledItemIDs = {read.itemID}; });
        // Atomic because the check below blocks its thread with sleep_for. That must be another
        // thread than the test's, which has to stay free to set this flag.
        std::atomic<bool> released = false;
        UnfinishedJobs::Services with = services([&released](const FileImportPick&) {
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The default answer makes the item missing, as the wait near the end of the loop
            // shows. It is an answer all the same, and that is enough to end the hold.
            return UnfinishedJobs::ProbeAnswer{};
        });
        // 50 milliseconds run out while the check is still blocked. A minute is far beyond the 300
        // milliseconds the other case looks at, so there the hold can end by the answer alone.
        with.checkingGrace = graceRunsOut ? std::chrono::milliseconds(50) : std::chrono::minutes(1);
        with.catalogue.openCarryOnJobs = [] { return openJobsThatAddedAPhoto(); };
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        jobs.installItemReader(FakeReader{}.reader());
        std::vector<FileImportStage> stages;
        jobs.installProcessingRunner([&stages](FileImportStage stage,
                                               FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            stages.push_back(stage);
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
        });
        QCoro::waitFor(launch(&jobs));
        const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
        ASSERT_TRUE(job);
        if (graceRunsOut) {
            // Leaving the intake stage while the check is still blocked shows that the grace ended
            // the hold, not an answer.
            ASSERT_TRUE(settle([&] { return job->processingStage != FileImportStage::intake; }));
            EXPECT_EQ(job->item(card.itemID)->state, State::checking) << "the check is still out";
        } else {
            QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(300)));
            EXPECT_TRUE(stages.empty()) << "the check is still out and the grace lasts";
            EXPECT_EQ(job->processingStage, FileImportStage::intake);
        }
        // From here on both cases are alike: the check returns, the card becomes missing and the
        // thumbnails of the settled item have had one turn.
        released = true;
        ASSERT_TRUE(settle([&] { return !stages.empty() && job->item(card.itemID)->state == State::missing; }));
        EXPECT_EQ(stages, std::vector<FileImportStage>{FileImportStage::thumbnail});
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
    }
}

// A read that answers admissionDeferred did not begin, so its try must end without being counted.
// Otherwise other work in the library could use up the item's tries.
TEST_F(UnfinishedJobsTest, AnItemsReadPutOffBeforeItBeganEndsItsTryUncounted)
{
    const FileImportPick pick = folderPick("put-off");
    const coreapi::CarryOnJob row = saveJob({pick});
    int putOff = 2;
    UnfinishedJobs::Services with = services();
    with.underDebugger = [] { return false; };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
    std::vector<FileImportTries> ended;
    jobs.installItemReader([&](std::vector<std::string> urls, FileImportAttempt attempt,
                               std::vector<std::shared_ptr<FileImportScopedPick>> held) -> QCoro::Task<ImportResult> {
        // Starting from 2, the first two calls find 2 and 1 and are put off; the third finds 0 and
        // reads.
        if (putOff-- > 0)
            co_return ImportResult{.admissionDeferred = true};
        // Taken from the saved record at the start of the read that does go ahead, because closing
        // the job would take the record out of reach. Calling value() throws if no tries were
        // saved.
        ended.push_back(decodeJobControl(openJob(row.runId)->controlJson)->intakeTries(pick.itemID).value());
        auto reading = reads.reader()(std::move(urls), attempt, std::move(held));
        co_return co_await std::move(reading);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    ASSERT_TRUE(settle([&] { return closed.has_value(); })) << jobs.status().shownMessage().value_or("no line");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].triesWithoutProgress, 0) << "the two reads put off by other work did not count";
}

// While a scan holds the library the carry-on looks again every second, and goes on once it ends.
TEST_F(UnfinishedJobsTest, ACarryOnWaitsWhileAScanHoldsTheLibraryAndGoesOnWhenItEnds)
{
    const FileImportPick pick = folderPick("after-the-scan");
    const coreapi::CarryOnJob row = saveJob({pick});
    bool scanning = true;
    UnfinishedJobs::Services with = services();
    with.isScanning = [&scanning] { return scanning; };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
    jobs.installItemReader(reads.reader());
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    // Long enough for two of the one-second looks, so the job is seen to stay back more than once.
    settle([] { return false; }, 2500);
    EXPECT_TRUE(reads.calls.empty()) << "nothing is read while the scan runs";
    EXPECT_FALSE(closed.has_value());
    scanning = false;
    ASSERT_TRUE(settle([&] { return closed.has_value(); })) << jobs.status().shownMessage().value_or("no line");
    EXPECT_EQ(*closed, row.runId);
    // The looks made during the scan did not pile up into several reads.
    EXPECT_EQ(reads.calls.size(), 1u);
}

// Without a scan service to ask, the library is never taken for a carried-on job.
TEST_F(UnfinishedJobsTest, WithNoScanServiceToAskACarryOnNeverTakesTheLibrary)
{
    const FileImportPick pick = folderPick("no-scan-service");
    saveJob({pick});
    UnfinishedJobs::Services with = services();
    // An empty function, which is not the same as one that answers false: whether a scan runs is
    // unknown here, and the job must treat that as a reason not to start.
    with.isScanning = {};
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader reads{.itemIDs = {{pick.path, pick.itemID}}};
    jobs.installItemReader(reads.reader());
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    // Longer than the one-second look, so the job had the chance to take the library at a repeated
    // look as well as at launch.
    settle([] { return false; }, 1500);
    EXPECT_TRUE(reads.calls.empty());
    EXPECT_FALSE(closed.has_value());
    EXPECT_FALSE(jobs.reservation());
}

// Whether a failed try counts depends on the progress it reports against the best noted so far.
// The stage is held after the failure in each case; just the count differs.
TEST_F(UnfinishedJobsTest, AFailedStageTryCountsOnlyWhenTheStageReportsNoProgress)
{
    struct Case {
        const char* name;
        FileImportTries::Progress seenBefore;  // the best an earlier try of the stage noted
        FileImportTries::Progress reported;
        int64_t counted;
    };
    // With an earlier best of 3 thumbnails, reporting 3 again is no progress and counts as 1,
    // while 4 goes past it and counts as 0. With nothing noted before, 3 is progress and an empty
    // report is not.
    const std::vector<Case> cases = {
        {"nothing moved", {}, {}, 1},
        {"thumbnails were made", {}, {.coveredThumbnails = 3}, 0},
        {"back only to the best an earlier try saw", {.coveredThumbnails = 3}, {.coveredThumbnails = 3}, 1},
        {"past the best an earlier try saw", {.coveredThumbnails = 3}, {.coveredThumbnails = 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileImportPick pick = folderPick(std::string("stage-") + c.name);
        // Keeps a copy of the control record as it was saved. Tries carry the run ID, which is
        // known after saveJob returns, so they are added to this copy and saved in a second step.
        FileImportJobControl written;
        const coreapi::CarryOnJob row = saveJob({pick}, [&](FileImportJobControl& control) {
            control.settledItemIDs = {pick.itemID};
            control.stage = FileImportStage::thumbnail;
            written = control;
        });
        // Cases without an earlier best keep the record free of tries, so they also cover a stage
        // that is tried for the first time.
        if (c.seenBefore != FileImportTries::Progress{}) {
            written.setTries({.runId = row.runId, .evidence = FileImportTries::StageEvidence{.best = c.seenBefore}},
                             FileImportStage::thumbnail);
            ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(row.runId, encodedJobRecordJSON(written).value())));
        }
        UnfinishedJobs::Services with = services();
        with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        FakeReader reads;
        jobs.installItemReader(reads.reader());
        int turns = 0;
        jobs.installProcessingRunner([&](FileImportStage,
                                         FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            ++turns;
            // A stationary failure is not retried by itself, which keeps the record at exactly one
            // try for the checks below.
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::stationaryFailure, c.reported);
        });
        QCoro::waitFor(launch(&jobs));
        ASSERT_TRUE(settle([&] {
            const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
            return job && job->heldProcessingStage == FileImportStage::thumbnail;
        }));
        EXPECT_EQ(turns, 1);
        // Read back from the catalogue and not from the job in memory, since the count has to
        // survive to the next opening.
        const FileImportTries tries =
            decodeJobControl(openJob(row.runId)->controlJson)->tries(FileImportStage::thumbnail).value();
        EXPECT_FALSE(tries.running);
        EXPECT_EQ(tries.triesWithoutProgress, c.counted);
        // Holds for a counted try too: 3 stays 3 in the third case, and the fourth raises it from
        // 3 to 4.
        EXPECT_EQ(tries.evidence->best, c.reported) << "the stage's own progress is noted";
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "completed", 0, 0, 0, 0, std::nullopt));
    }
}

// The same pause series serves two kinds of standstill, a move that cannot be saved and a stage
// that puts itself off. Saving the move counts as getting on, so the second series starts from one
// second again.
TEST_F(UnfinishedJobsTest, AJobTheTurnCannotMoveIsLookedAtAgainAfterPausesThatDoubleToAMinuteAndStartOverWhenItMoves)
{
    const FileImportPick pick = folderPick("retried");
    // The item is already settled but the stage is not set, so the first thing the job has to do
    // is save its move to the thumbnails.
    const coreapi::CarryOnJob row =
        saveJob({pick}, [&pick](FileImportJobControl& c) { c.settledItemIDs = {pick.itemID}; });
    int spoiledAdvances = 2;  // the move to the thumbnail stage cannot be saved twice
    RecordedPauses pauses;
    UnfinishedJobs::Services with = services();
    with.pause = pauses.pause();
    with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
    with.catalogue.setCarryOnControl = [&](int64_t runId, std::string text) -> QCoro::Task<bool> {
        // Finds the move by the stage name in the encoded record. Later saves of the thumbnail
        // stage match as well but pass, because the counter has reached 0 by then.
        if (text.find("\"stage\":\"thumbnail\"") != std::string::npos && spoiledAdvances > 0) {
            --spoiledAdvances;
            return []() -> QCoro::Task<bool> { co_return false; }();
        }
        return coreapi::setCarryOnControl(runId, std::move(text));
    };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader reads;
    jobs.installItemReader(reads.reader());
    int putOff = 8;  // the thumbnail stage puts itself off this many times, the library being free
    jobs.installProcessingRunner([&](FileImportStage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        co_return FileImportProcessingResult::of(putOff-- > 0 ? FileImportProcessingResult::Kind::deferred
                                                              : FileImportProcessingResult::Kind::verified);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    ASSERT_TRUE(settle([&] { return closed.has_value(); })) << pauses.waits.size();
    EXPECT_EQ(*closed, row.runId);
    // The two failed saves give 1 and 2. The move then succeeds and the eight deferred turns give
    // 1, 2, 4, 8, 16, 32 and twice 60, where doubling 32 would be 64 but the limit holds it at 60.
    EXPECT_EQ(pauses.waits, seconds({1, 2, 1, 2, 4, 8, 16, 32, 60, 60}));
}

// The saved job is moved to its hand-off while the thumbnail turn still runs, and the turn then
// answers deferred. The job has to go by the saved stage and must not run the thumbnails again.
TEST_F(UnfinishedJobsTest, AJobWhoseSavedStageMovedOnUnderAnotherWriterFollowsIt)
{
    const FileImportPick pick = folderPick("moved-on");
    const coreapi::CarryOnJob row = saveSettledJob({pick}, FileImportStage::thumbnail);
    RecordedPauses pauses;
    UnfinishedJobs::Services with = services();
    with.pause = pauses.pause();
    with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader reads;
    jobs.installItemReader(reads.reader());
    std::vector<FileImportStage> stages;
    jobs.installProcessingRunner([&](FileImportStage stage,
                                     FileImportAttempt attempt) -> QCoro::Task<FileImportProcessingResult> {
        // Listed before the answer is chosen, so the size below includes the current turn: the
        // first hand-off turn sees 2 and is put off, the next sees 3 and is verified.
        stages.push_back(stage);
        // The culling hand-off is put off once too: its retry starts the series over.
        if (stage != FileImportStage::thumbnail)
            co_return FileImportProcessingResult::of(stages.size() == 2 ? FileImportProcessingResult::Kind::deferred
                                                                        : FileImportProcessingResult::Kind::verified);
        // The thumbnail builder closes the stage and moves the job on, yet the turn is put off.
        EXPECT_TRUE(co_await moveSavedJobToHandOver(jobs, attempt));
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::deferred);
    });
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    QCoro::waitFor(launch(&jobs));
    ASSERT_TRUE(settle([&] { return closed.has_value(); })) << stages.size();
    EXPECT_EQ(*closed, row.runId);
    EXPECT_EQ(stages, (std::vector<FileImportStage>{FileImportStage::thumbnail, FileImportStage::cullingHandoff,
                                                    FileImportStage::cullingHandoff}));
    // Two separate pauses of one second. A second pause of two seconds would mean that the job did
    // not count the change of stage as getting on.
    EXPECT_EQ(pauses.waits, seconds({1, 1}));
}

// A pause in normal running leaves one notice in the log, as the job now waits for someone. A
// pause caused by quitting is expected and leaves none.
TEST_F(UnfinishedJobsTest, APausedStageIsLoggedAsANoticeUnlessTheUserQuit)
{
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "running");
        const FileImportPick pick = folderPick(std::string("paused-") + (quit ? "quit" : "running"));
        const coreapi::CarryOnJob row = saveSettledJob({pick}, FileImportStage::thumbnail);
        UnfinishedJobs::Services with = services();
        with.catalogue.openCarryOnJobs = openJobsThatAddedAPhoto;
        UnfinishedJobs jobs(with);
        jobs.install([](const std::optional<FileImportReservation>&) { return false; });
        FakeReader reads;
        jobs.installItemReader(reads.reader());
        jobs.installProcessingRunner([&](FileImportStage,
                                         FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
            // The quit is accepted inside the turn, before it answers paused, so the job already
            // knows of it when it decides whether to log.
            if (quit)
                jobs.acceptQuit();
            co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::paused);
        });
        std::vector<platform::LogMessage> logged;
        // Installed before the launch so that no line is missed, and gone at the end of the loop
        // body. It keeps lines containing the word paused; the folder names contain it too, so a
        // line that quotes the path would also be kept.
        const platform::ScopedLogCapture capture([&logged](const platform::LogMessage& message) {
            if (message.text.find("paused") != std::string::npos)
                logged.push_back(message);
        });
        QCoro::waitFor(launch(&jobs));
        ASSERT_TRUE(settle([&] {
            const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
            return job && job->processingPaused;
        }));
        if (quit) {
            EXPECT_TRUE(logged.empty());
        } else {
            // Stops the test if the count is wrong, because the checks below index the first
            // entry.
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].level, platform::LogLevel::notice);
            EXPECT_EQ(logged[0].category, "Scan");
            EXPECT_EQ(logged[0].text,
                      "File Import job " + std::to_string(row.runId) +
                          ": its thumbnail work was paused. It waits for Try Again or the next opening.");
        }
        QCoro::waitFor(coreapi::finishOperationLog(row.runId, "completed", 0, 0, 0, 0, std::nullopt));
    }
}

// A read that added photos before its item went away leaves the job owing their thumbnails:
// the stages run for them while the item waits for its drive.
TEST_F(UnfinishedJobsTest, PhotosAReadAddedBeforeItsItemWentAwayStillGetTheirStages)
{
    const FileImportPick pick = folderPick("went-away");
    const coreapi::CarryOnJob row = saveJob({pick});
    // The probe finds the folder in place, so the item does get read. The drive goes away later,
    // in the result of the read.
    UnfinishedJobs jobs(services([](const FileImportPick& asked) {
        UnfinishedJobs::ProbeAnswer answer;
        if (std::shared_ptr<FileImportScopedPick> scope = FileImportScopedPick::open(asked))
            answer = {.result = FileImportProbeResult::ready, .scope = scope};
        return answer;
    }));
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    FakeReader adds{.itemIDs = {{pick.path, pick.itemID}}};
    UnfinishedJobs::ItemReader adding = adds.reader();
    // Wraps the fake reader: the read takes place as usual and its result is then altered to look
    // like one that was cut short.
    jobs.installItemReader([adding](std::vector<std::string> urls, FileImportAttempt attempt,
                                    std::vector<std::shared_ptr<FileImportScopedPick>> scopes) -> QCoro::Task<ImportResult> {
        auto reading = adding(std::move(urls), std::move(attempt), std::move(scopes));
        ImportResult result = co_await std::move(reading);
        // One photo was added, then the drive went away before the rest was read.
        FileImportRootResult& root = result.rootResults.front();
        root.disposition = FileImportRootResult::Disposition::unfinished;
        root.discovered = 2;
        // Marks the cause as a lost drive. The item then becomes missing and waits for its return,
        // in contrast to an unfinished read that was paused, which leaves its item failed.
        root.driveFoundGone = true;
        co_return result;
    });
    std::vector<FileImportStage> stages;
    jobs.installProcessingRunner([&stages](FileImportStage stage, FileImportAttempt) -> QCoro::Task<FileImportProcessingResult> {
        stages.push_back(stage);
        co_return FileImportProcessingResult::of(FileImportProcessingResult::Kind::verified);
    });
    QCoro::waitFor(launch(&jobs));
    const std::shared_ptr<FileImportCarryOn> job = jobs.carryOn(row.runId);
    ASSERT_TRUE(job);
    // Rules out that the stages are due from the start, so the turn seen below must come from what
    // this read added.
    EXPECT_FALSE(job->needsProcessing) << "the run had added nothing before this opening";
    ASSERT_TRUE(settle([&] { return adds.calls.size() == 1 && job->items[0].state == State::missing; }));
    ASSERT_TRUE(settle([&] { return !stages.empty(); })) << "the added photo owes its thumbnails";
    EXPECT_EQ(stages.front(), FileImportStage::thumbnail);
    EXPECT_EQ(job->items[0].state, State::missing) << "the item still waits for its drive";
    QCoro::waitFor(coreapi::finishOperationLog(row.runId, "cancelled", 0, 0, 0, 0, std::nullopt));
}

// A stage whose saved job cannot be read is looked at again after pauses that double, not by
// every pass at once, and goes on once the job can be read again.
TEST_F(UnfinishedJobsTest, AStageWhoseSavedJobCannotBeReadIsTriedAgainAfterDoublingPauses)
{
    const FileImportPick pick = folderPick("unreadable-row");
    const coreapi::CarryOnJob row = saveJob({pick}, [&pick](FileImportJobControl& control) {
        control.settledItemIDs = {pick.itemID};
        control.stage = FileImportStage::thumbnail;
    });
    // Switches the reading of saved jobs between failing and working while the job runs.
    bool failing = false;
    UnfinishedJobs::Services with = services();
    RecordedPauses pauses;
    with.pause = pauses.pause();
    with.catalogue.openCarryOnJobs = [&failing]() -> QCoro::Task<coreapi::CarryOnJobsResult> {
        if (failing)
            return []() -> QCoro::Task<coreapi::CarryOnJobsResult> { co_return coreapi::CarryOnJobsResult{}; }();
        return openJobsThatAddedAPhoto();
    };
    UnfinishedJobs jobs(with);
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    jobs.installItemReader(FakeReader{}.reader());
    int turns = 0;
    installCountingRunner(jobs, turns);
    std::optional<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&](int64_t runId) { closed = runId; });
    // Launch is taken in single steps here, so that the reading succeeds first and starts to fail
    // before the job is allowed to carry on. A failure from the outset would leave no job to look
    // at.
    ASSERT_EQ(QCoro::waitFor(jobs.resumeAtLaunch(true)).size(), 1u);
    failing = true;
    jobs.takeOverOwedPasses({});
    jobs.allowCarryOn();
    ASSERT_TRUE(settle([&] { return pauses.waits.size() >= 3; }));
    // Just the first three are compared, since further pauses may have been added by the time the
    // wait ends.
    EXPECT_EQ(std::vector(pauses.waits.begin(), pauses.waits.begin() + 3), seconds({1, 2, 4}));
    EXPECT_EQ(turns, 0) << "the stage never ran without its saved job";

    failing = false;
    ASSERT_TRUE(settle([&] { return closed.has_value(); }));
    EXPECT_EQ(turns, 1);
}

TEST(FileImportCarryOnStatusTest, ADismissedLineStaysHiddenUntilItsMessageChanges)
{
    FileImportCarryOnStatus status;
    // Both lines belong to one run and differ in their item, so the dismissal below has to be
    // remembered per item and not per run.
    const FileImportWaitingItem a{.runID = 1, .itemID = "A", .message = "waiting for A"};
    const FileImportWaitingItem b{.runID = 1, .itemID = "B", .message = "waiting for B"};
    status.setWaitingItems({a, b});
    EXPECT_EQ(status.shownMessage(), "waiting for A");
    status.dismissShownLine();
    EXPECT_EQ(status.shownMessage(), "waiting for B");
    FileImportWaitingItem changed = a;
    changed.message = "stopped at A";
    // A keeps its IDs but has a new message, so the dismissal of the old one no longer applies and
    // it is shown ahead of B again.
    status.setWaitingItems({changed, b});
    EXPECT_EQ(status.shownMessage(), "stopped at A");
    // A notice covers the waiting lines without replacing them.
    status.setTransientNotice("A notice.", true);
    EXPECT_EQ(status.shownMessage(), "A notice.");
    // Dismisses the notice, as that is what is shown. The line under it is not dismissed along
    // with it and comes back.
    status.dismissShownLine();
    EXPECT_FALSE(status.noticeAnswersClick());
    EXPECT_EQ(status.shownMessage(), "stopped at A");
}

// The library counts as held when a pass carries on by itself, is not a stage, and has no read in
// flight at that moment. The steps change these inputs one after another on the same object, so
// their order matters.
TEST(FileImportCarryOnStatusTest, TheLibraryIsHeldBetweenReadsOfAPassThatCarriesOnByItself)
{
    FileImportCarryOnStatus status;
    status.setCarryingOnByItself(true, true);
    EXPECT_TRUE(status.holdsLibraryBetweenPasses());
    EXPECT_FALSE(status.stageInFlight());
    // While a read is in flight it is the read that occupies the library, so the hold between
    // reads is off until the read ends.
    status.setPassInFlight(true, true);
    EXPECT_FALSE(status.holdsLibraryBetweenPasses());
    EXPECT_TRUE(status.passIsFromEarlierOpening());
    // The second argument is still true, yet passIsFromEarlierOpening turns false: the origin is
    // reported just while a pass is in flight.
    status.setPassInFlight(false, true);
    EXPECT_TRUE(status.holdsLibraryBetweenPasses());
    EXPECT_FALSE(status.passIsFromEarlierOpening());

    // A stage in flight holds nothing between reads; a pass that stopped holds nothing at all.
    status.setCarryingOnByItself(true, false);
    EXPECT_TRUE(status.stageInFlight());
    status.setPassInFlight(false, false);
    EXPECT_FALSE(status.holdsLibraryBetweenPasses());
    // The pass has stopped carrying on, so the second argument, which turned the hold on at the
    // start of the test, has no effect now.
    status.setCarryingOnByItself(false, true);
    EXPECT_FALSE(status.holdsLibraryBetweenPasses());
    EXPECT_FALSE(status.stageInFlight());
    // Reports the end of a read once more, to show that this cannot bring the hold back after the
    // pass has stopped.
    status.setPassInFlight(false, false);
    EXPECT_FALSE(status.holdsLibraryBetweenPasses());
}

}  // namespace
}  // namespace ovelmere
