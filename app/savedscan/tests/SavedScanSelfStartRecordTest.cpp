/*
 * Checks how a saved scan that starts itself at launch is limited when its runs keep dying without
 * progress. A self start spends a try and marks the record as running; the next launch, the end of
 * the run or a quit settles that record and may give the try back. The heartbeat writes "aliveAt"
 * while a run lives, which is how a later launch learns how long a killed run lasted. State passes
 * between launches through the preferences file alone, so some tests fork real processes and kill
 * them.
 */
#include "app/savedscan/SavedScanSelfStartRecord.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/WaitUntil.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Record = SavedScanSelfStartRecord;
using Position = SavedScanSelfStartRecord::Position;

namespace {

// Used both as the position at start and as the current one, so that settling sees no progress.
const Position kStuck{.rank = 1, .photos = 100};

// The one application object of the tests that run the event loop.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "SavedScanSelfStartRecordTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// A launch in a child process: settles the record, takes the saved scan up when the limit
// allows (started `livedSeconds` ago, with one heartbeat now), reports whether it did through
// the pipe, and then waits to be killed.
bool launchChildAndKill(const std::filesystem::path& preferencesFile, double livedSeconds)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // Opened in the child, so each launch starts from what the previous one left in the file.
        platform::Preferences preferences(preferencesFile);
        const Record settled = Record::settleAtLaunch(preferences, "JOB", kStuck);
        char tookItselfUp = settled.mayTakeItselfUp() ? 1 : 0;
        if (tookItselfUp) {
            // Backdating the start stands for a long life without a long test: the heartbeat
            // writes "aliveAt" as about now, so the life measured later is about `livedSeconds`.
            // 10 falls short of the 180 second limit and 200 passes it.
            Record::recordSelfStart(preferences, "JOB", kStuck, Record::now() - livedSeconds, false);
            SavedScanHeartbeat heartbeat(preferences);
            heartbeat.start("JOB");
            heartbeat.beat();
        }
        (void)!::write(pipeFds[1], &tookItselfUp, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The read blocks until the child has written its byte, which it does after its records, so
    // the kill can't come too early. A child that dies first closes the pipe, the read returns 0
    // and the launch counts as not taken up.
    char tookItselfUp = 0;
    const bool answered = ::read(pipeFds[0], &tookItselfUp, 1) == 1;
    ::close(pipeFds[0]);
    ::kill(child, SIGKILL);
    // SIGKILL can't be handled, so the child settles nothing and its record stays marked as
    // running, as after a crash. Waiting for it also leaves no zombie behind.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return answered && tookItselfUp;
}

}  // namespace

TEST(SavedScanSelfStartRecord, RunsKilledWithinThreeMinutesTwiceStopSelfStarts)
{
    ovelmere::testing::TempDir folder;
    const auto file = folder / "preferences.json";
    // The first launch goes from 0 tries to 1. The second finds a life of about 10 seconds, keeps
    // that try and goes to 2. The third settles at 2 and is refused, so no new start is recorded
    // and the record is left not running.
    EXPECT_TRUE(launchChildAndKill(file, 10));
    EXPECT_TRUE(launchChildAndKill(file, 10));
    EXPECT_FALSE(launchChildAndKill(file, 10)) << "the third launch does not take the scan up";
    platform::Preferences preferences(file);
    const auto record = Record::load(preferences);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->triesWithoutProgress, 2);
    EXPECT_FALSE(record->running);
}

TEST(SavedScanSelfStartRecord, RunsThatLivedThreeMinutesGetTheirTryBack)
{
    ovelmere::testing::TempDir folder;
    const auto file = folder / "preferences.json";
    for (int launch = 0; launch < 4; ++launch)
        EXPECT_TRUE(launchChildAndKill(file, 200)) << "launch " << launch;
    platform::Preferences preferences(file);
    // Without the try given back, the third launch would already have been refused. The fourth run
    // is settled here, taking its 1 back to 0.
    EXPECT_EQ(Record::settleAtLaunch(preferences, "JOB", kStuck).triesWithoutProgress, 0);
}

TEST(SavedScanSelfStartRecord, LaunchSettlingRules)
{
    struct Case {
        const char* name;
        Record stored;
        Position current;
        int64_t tries;
    };
    const double t = 1000;
    // One try spent and a life of 10 seconds without progress: each case changes one thing about
    // this record or the current position.
    const Record running{.jobID = "JOB", .triesWithoutProgress = 1, .running = true, .startedAt = t,
                         .aliveAt = t + 10, .positionAtStart = kStuck};
    auto with = [&](auto change) {
        Record record = running;
        change(record);
        return record;
    };
    // Progress clears the whole count, while a long life or a debugger gives back a single try.
    // The two progress cases therefore start from 2, where clearing gives 0 and giving one back
    // would give 1. The limit includes 180 itself. The last case has a far better position but is
    // already settled, so its try stays.
    const Case cases[] = {
        {"short life keeps its try", running, kStuck, 1},
        {"more photos forgive every try", with([](Record& r) { r.triesWithoutProgress = 2; }), {1, 101}, 0},
        {"a higher rank forgives every try", with([](Record& r) { r.triesWithoutProgress = 2; }), {2, 100}, 0},
        {"a debugger gives one back", with([](Record& r) { r.startedUnderDebugger = true; }), kStuck, 0},
        {"180 seconds give one back", with([&](Record& r) { r.aliveAt = t + 180; }), kStuck, 0},
        {"no aliveAt is a life of 0 seconds", with([](Record& r) { r.aliveAt.reset(); }), kStuck, 1},
        {"no position at start is no progress", with([](Record& r) { r.positionAtStart.reset(); }), {4, 999}, 1},
        {"another job is replaced", with([](Record& r) { r.jobID = "OTHER"; }), kStuck, 0},
        {"a settled record stays", with([](Record& r) { r.running = false; }), {4, 999}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovelmere::testing::TempDir folder;
        platform::Preferences preferences(folder / "preferences.json");
        c.stored.save(preferences);
        const Record settled = Record::settleAtLaunch(preferences, "JOB", c.current);
        EXPECT_EQ(settled.triesWithoutProgress, c.tries);
        EXPECT_EQ(settled.jobID, "JOB");
        EXPECT_FALSE(settled.running);
        // Read through a second Preferences object, so the settled record must have reached the
        // file and not just memory.
        EXPECT_EQ(Record::load(platform::Preferences(folder / "preferences.json")), settled);
    }
}

TEST(SavedScanSelfStartRecord, RunEndsAndQuitting)
{
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    auto start = [&](int64_t tries) {
        // recordSelfStart adds one try itself, so the record is saved with one less: start(2)
        // saves 1 and ends at 2, marked as running.
        Record{.jobID = "JOB", .triesWithoutProgress = tries - 1}.save(preferences);
        Record::recordSelfStart(preferences, "JOB", kStuck, Record::now(), false);
    };
    start(2);
    Record::settleRunEnd(preferences, "JOB", true, false, "JOB", kStuck);
    EXPECT_EQ(Record::load(preferences)->triesWithoutProgress, 1) << "stopped by the coordinator: try given back";
    start(2);
    Record::settleRunEnd(preferences, "JOB", false, false, "JOB", kStuck);
    EXPECT_EQ(Record::load(preferences)->triesWithoutProgress, 2) << "ended unfinished without progress";
    start(2);
    // Another job's ID and no position give no proof of progress, so the count stays at 2.
    Record::settleRunEnd(preferences, "JOB", false, false, "OTHER", std::nullopt);
    EXPECT_EQ(Record::load(preferences)->triesWithoutProgress, 2);
    start(2);
    // Finishing clears the whole count, even with no job or position to compare.
    Record::settleRunEnd(preferences, "JOB", false, true, std::nullopt, std::nullopt);
    EXPECT_EQ(Record::load(preferences)->triesWithoutProgress, 0) << "finished";
    start(2);
    // A quit takes back just the try of this run, 2 to 1, and clears the running mark, so the next
    // launch doesn't settle the same run again.
    Record::settleQuit(preferences, "JOB");
    EXPECT_EQ(Record::load(preferences)->triesWithoutProgress, 1);
    EXPECT_FALSE(Record::load(preferences)->running);
    // A start by the user clears what is left, here from 1 to 0.
    Record::recordUserStart(preferences, "JOB");
    EXPECT_EQ(Record::load(preferences)->triesWithoutProgress, 0);
}

TEST(SavedScanSelfStartRecord, RankRuleAndStorage)
{
    // The first value must be "ingestSettled" for a rank above 0, whatever the second says. The
    // flag matters for "awaitingSearch" alone among these: true holds it at 1, false lets it reach
    // 2. A second value that isn't known counts like a missing one, rank 1.
    EXPECT_EQ(Position::rankOf(std::nullopt, "complete", false), 0);
    EXPECT_EQ(Position::rankOf("walking", "complete", false), 0);
    EXPECT_EQ(Position::rankOf("ingestSettled", std::nullopt, false), 1);
    EXPECT_EQ(Position::rankOf("ingestSettled", "awaitingSearch", true), 1);
    EXPECT_EQ(Position::rankOf("ingestSettled", "awaitingSearch", false), 2);
    EXPECT_EQ(Position::rankOf("ingestSettled", "awaitingNegatives", true), 3);
    EXPECT_EQ(Position::rankOf("ingestSettled", "complete", true), 4);
    EXPECT_EQ(Position::rankOf("ingestSettled", "importing", false), 1);

    const Record bare{.jobID = "J"};
    // The exact text pins the stored form: keys in alphabetical order, and absent optional values
    // left out instead of written as null.
    EXPECT_EQ(bare.encode(), R"({"jobID":"J","running":false,"startedUnderDebugger":false,"triesWithoutProgress":0})");
    EXPECT_EQ(Record::decode(bare.encode()), bare);
    // "startedUnderDebugger" is missing here. The flags are required when decoding, unlike the
    // optional times and position.
    EXPECT_FALSE(Record::decode(R"({"jobID":"J","running":false,"triesWithoutProgress":0})"));
    EXPECT_FALSE(Record::decode("not json"));
    // This holds only when the tests are run without a debugger.
    EXPECT_FALSE(isDebuggerAttached());
}

TEST(SavedScanSelfStartRecord, HeartbeatCountsItsIntervalOnTheWallClock)
{
    ensureApplication();
    // An hour: far longer than any timer of the heartbeat runs in this test.
    constexpr int kIntervalMs = 3'600'000;
    constexpr double kInterval = 3600;
    constexpr double kDay = 86400;
    struct Case {
        const char* name;
        bool running;                 // the stored record says the job runs
        std::vector<double> clock;    // wall-clock times after the start, each looked at in turn
        std::optional<double> alive;  // "aliveAt" written, after the start; absent: none written
    };
    // In the third case the clock first drops a day, to 1000 - 86400 = -85400, and nothing is
    // written. At -85400 + 3605 = -81795 the interval has passed since the drop and a beat is
    // written. Counted from the start time, the next beat would have waited more than a day.
    const Case cases[] = {
        {"a wake past the interval beats at once", true, {kInterval + 5}, kInterval + 5},
        {"short of the interval nothing is written", true, {kInterval - 5}, std::nullopt},
        {"a clock set back counts the interval afresh", true, {-kDay, -kDay + kInterval + 5}, -kDay + kInterval + 5},
        {"a record no longer running ends it", false, {kInterval + 5}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovelmere::testing::TempDir folder;
        platform::Preferences preferences(folder / "preferences.json");
        const double t = 1000;
        Record{.jobID = "JOB", .triesWithoutProgress = 1, .running = c.running, .startedAt = t, .aliveAt = t,
               .positionAtStart = kStuck}
            .save(preferences);
        // Both are captured by reference in the heartbeat's clock, so they are declared before it
        // and outlive it.
        double clock = t;
        int looks = 0;
        SavedScanHeartbeat heartbeat(preferences, kIntervalMs);
        heartbeat.setWallClock([&] {
            ++looks;
            return clock;
        });
        heartbeat.start("JOB");
        for (const double after : c.clock) {
            clock = t + after;
            // The loop moves on only after a new look at the clock. Otherwise the second time
            // could replace the first before the heartbeat had seen it, and a clock set back would
            // go unnoticed.
            const int before = looks;
            ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return looks > before; })) << "the clock is looked at again";
        }
        // With no beat, "aliveAt" keeps the start time it was saved with, hence the 0.
        EXPECT_EQ(Record::load(preferences)->aliveAt, t + c.alive.value_or(0));
        EXPECT_EQ(heartbeat.isRunning(), c.running);
    }
}

TEST(SavedScanSelfStartRecord, LaunchQuestionWaitsForALateHookOnce)
{
    ensureApplication();

    SavedScanCarriesOn late;
    int calls = 0;
    // The timer fires only once waitFor spins the event loop, so the question is always asked
    // before the hook exists.
    QTimer::singleShot(200, [&] {
        late.installHook([&calls]() -> QCoro::Task<bool> {
            ++calls;
            co_return true;
        });
    });
    EXPECT_TRUE(QCoro::waitFor(late.ask()));
    // The second question is answered false without running the hook, which the count of 1
    // confirms.
    EXPECT_FALSE(QCoro::waitFor(late.ask())) << "asked once per process";
    EXPECT_EQ(calls, 1);

    SavedScanCarriesOn missing;
    // With no hook installed, the wait has to end by itself with false, or a launch would hang
    // here.
    EXPECT_FALSE(QCoro::waitFor(missing.ask()));
}
