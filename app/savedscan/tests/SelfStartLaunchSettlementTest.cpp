/*
 * Drives settleSelfStartWhenReadable against a preferences file in a temporary folder, with fake
 * callbacks for reading the scan, asking whether a quit is under way, and pausing, so minutes of
 * waiting pass at once. A scenario usually records a self-start, runs the settlement to its end
 * and compares the outcome with the counters the fakes kept and the record then saved. Some fakes
 * also change the record in mid-run, as another part of the program might. The last test instead
 * runs continuousClockPause in a live event loop, on a clock it moves itself.
 */
#include "app/savedscan/SelfStartLaunchSettlement.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Record = SavedScanSelfStartRecord;
using Position = SavedScanSelfStartRecord::Position;
using std::chrono::milliseconds;

namespace {

// QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these are
// static like the application itself. Later calls return the same object, as a process may have
// only one.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "SelfStartLaunchSettlementTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Counts the look before deciding, so readableFrom is one-based: with 2, the first look returns
// the default, unreadable answer and the second returns readable. Zero keeps every look
// unreadable.
QCoro::Task<SavedScanLook> lookAfter(int* reads, int readableFrom, SavedScanLook readable)
{
    ++*reads;
    if (readableFrom == 0 || *reads < readableFrom)
        co_return SavedScanLook{};
    co_return readable;
}

// Records the pause and returns without waiting. The pause is stored before during runs, so a
// callback that checks the size of the list counts the current pause too.
QCoro::Task<void> notePause(std::vector<milliseconds>* pauses, milliseconds pause, std::function<void()> during)
{
    pauses->push_back(pause);
    if (during)
        during();
    co_return;
}

milliseconds sum(const std::vector<milliseconds>& pauses)
{
    milliseconds total{0};
    for (const milliseconds pause : pauses)
        total += pause;
    return total;
}

class SettlementFixture : public ::testing::Test {
protected:
    void SetUp() override { application(); }

    // The folder is declared first because members are built in this order and destroyed in
    // reverse: it exists before the preferences file is named inside it and outlasts the
    // preferences.
    ovelmere::testing::TempDir m_folder;
    platform::Preferences m_preferences{m_folder / "preferences.json"};
    const Position m_atStart{.rank = 1, .photos = 100};
};

}  // namespace

TEST_F(SettlementFixture, TheScanIsLookedAtAfterGrowingPausesAndSettledByWhatTheLookFinds)
{
    // Progress here is more photos at the same rank: 140 against the 100 recorded at the start.
    // The cases expect that to bring the tries to 0, while an unchanged position leaves 1.
    const Position further{.rank = 1, .photos = 140};
    const Position same = m_atStart;
    struct Case {
        const char* what;
        int readableFrom;  // the look that reads; 0: never
        SavedScanLook readable;
        SelfStartSettlement how;
        std::string jobAfter;
        int64_t triesAfter;
        // Also the number of looks expected, since a pause comes before each look, the first
        // included.
        size_t pauses;
    };
    // A look that is readable but has no standing means no saved scan exists; a default look means
    // the scan could not be read. The fourth and fifth cases differ in just this.
    const Case cases[] = {
        {"readable on the second look, unfinished and further on", 2,
         {.readable = true, .standing = SavedScanStandingRead{.jobID = "JOB", .position = further}},
         SelfStartSettlement::unfinished, "JOB", 0, 2},
        {"readable at once, finished, no further on", 1,
         {.readable = true, .standing = SavedScanStandingRead{.jobID = "JOB", .position = same, .unfinished = false}},
         SelfStartSettlement::finished, "JOB", 1, 1},
        {"readable, but another scan's, finished: its record replaces the earlier one", 1,
         {.readable = true, .standing = SavedScanStandingRead{.jobID = "OTHER", .position = same, .unfinished = false}},
         SelfStartSettlement::finishedOtherScan, "OTHER", 0, 1},
        {"readable, and no saved scan is left: no further on", 3, {.readable = true}, SelfStartSettlement::noScanLeft,
         "JOB", 1, 3},
        {"never readable: the fifteenth pause gives up, the try is kept", 0, {}, SelfStartSettlement::gaveUp, "JOB", 1,
         15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Marks a run as under way; without it the settlement would return nothingUnderWay and no
        // look would be taken.
        Record::recordSelfStart(m_preferences, "JOB", m_atStart, Record::now() - 10, false);
        int reads = 0;
        std::vector<milliseconds> pauses;
        auto read = [&reads, &c] { return lookAfter(&reads, c.readableFrom, c.readable); };
        auto pause = [&pauses](milliseconds step) { return notePause(&pauses, step, {}); };
        const SelfStartSettlementOutcome outcome =
            QCoro::waitFor(settleSelfStartWhenReadable(&m_preferences, read, {}, pause));
        EXPECT_EQ(outcome.how, c.how);
        // Asserted rather than expected, because the lines below dereference the record.
        ASSERT_TRUE(outcome.record);
        EXPECT_FALSE(outcome.record->running);
        EXPECT_EQ(outcome.record->jobID, c.jobAfter);
        EXPECT_EQ(outcome.record->triesWithoutProgress, c.triesAfter);
        EXPECT_EQ(Record::load(m_preferences), outcome.record) << "saved";
        EXPECT_EQ(pauses.size(), c.pauses);
        EXPECT_EQ(static_cast<size_t>(reads), c.pauses) << "each pause is followed by one look";
        // The six doubling pauses 1, 2, 4, 8, 16 and 32 seconds add up to 63. Doubling again would
        // give 64, but the seventh, at index 6, is held to 60, and nine of those add 540: 603
        // seconds in all.
        if (c.how == SelfStartSettlement::gaveUp) {
            EXPECT_EQ(sum(pauses), milliseconds(603'000));
            EXPECT_EQ(pauses[6], milliseconds(60'000)) << "pauses grow to a minute";
        }
        // Clears the tries between cases. The last two both expect exactly one try for JOB, so a
        // count carried over from the case before would spoil them.
        Record::recordUserStart(m_preferences, "JOB");
        Record::settleAtLaunch(m_preferences, "JOB", m_atStart);
    }
}

TEST_F(SettlementFixture, NothingIsReadWhileNoRunWasUnderWayQuitIsPreparedOrTheRecordChanged)
{
    int reads = 0;
    std::vector<milliseconds> pauses;
    auto read = [&reads] {
        return lookAfter(&reads, 1, {.readable = true, .standing = SavedScanStandingRead{.jobID = "JOB"}});
    };

    // No run under way: no pause, no look.
    Record::settleAtLaunch(m_preferences, "JOB", m_atStart);
    auto plain = [&pauses](milliseconds step) { return notePause(&pauses, step, {}); };
    EXPECT_EQ(QCoro::waitFor(settleSelfStartWhenReadable(&m_preferences, read, {}, plain)).how,
              SelfStartSettlement::nothingUnderWay);
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(pauses.empty());

    // Quitting during the first three pauses: no look; once the quit is cancelled the looks resume
    // with the pause sequence where it stood.
    Record::recordSelfStart(m_preferences, "JOB", m_atStart, Record::now(), false);
    bool quitting = true;
    auto cancelQuitAfterThree = [&pauses, &quitting](milliseconds step) {
        // The list holds 1, 2, then 3 entries when this runs, so quitting stays true through two
        // pauses and turns false during the third. The one look that follows is readable at once.
        return notePause(&pauses, step, [&pauses, &quitting] { quitting = pauses.size() < 3; });
    };
    const auto quit = QCoro::waitFor(
        settleSelfStartWhenReadable(&m_preferences, read, [&quitting] { return quitting; }, cancelQuitAfterThree));
    EXPECT_EQ(quit.how, SelfStartSettlement::unfinished);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(pauses, (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000), milliseconds(4000)}));

    // The record is replaced by another job's during the wait: released at the next pause, unread.
    reads = 0;
    pauses.clear();
    Record::recordSelfStart(m_preferences, "JOB", m_atStart, Record::now(), false);
    platform::Preferences* preferences = &m_preferences;
    auto replaced = [&pauses, preferences](milliseconds step) {
        // Swaps the record during the first pause. As reads must stay 0, the settlement has to
        // compare the record again after a pause and before looking.
        return notePause(&pauses, step, [preferences] { Record::settleAtLaunch(*preferences, "OTHER", {}); });
    };
    auto unreadable = [&reads] { return lookAfter(&reads, 0, {}); };
    const auto elsewhere = QCoro::waitFor(settleSelfStartWhenReadable(&m_preferences, unreadable, {}, replaced));
    EXPECT_EQ(elsewhere.how, SelfStartSettlement::settledElsewhere);
    EXPECT_FALSE(elsewhere.record);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(Record::load(m_preferences)->jobID, "OTHER") << "the other job's record is left alone";

    // The record is replaced while the scan is read, which then finds no scan left: still left alone.
    Record::recordSelfStart(m_preferences, "JOB", m_atStart, Record::now(), false);
    // Here the swap happens inside the look, after the check that follows the pause has passed, so
    // the record must be compared once more before a result without a scan is written.
    auto replacedWhileRead = [preferences]() -> QCoro::Task<SavedScanLook> {
        Record::settleAtLaunch(*preferences, "OTHER", {});
        co_return SavedScanLook{.readable = true};
    };
    auto plainPause = [&pauses](milliseconds step) { return notePause(&pauses, step, {}); };
    const auto duringRead = QCoro::waitFor(settleSelfStartWhenReadable(&m_preferences, replacedWhileRead, {}, plainPause));
    EXPECT_EQ(duringRead.how, SelfStartSettlement::settledElsewhere);
    EXPECT_EQ(Record::load(m_preferences)->jobID, "OTHER");

    // A read that finds the scan settles by what it found, replacing the other job's record.
    Record::recordSelfStart(m_preferences, "JOB", m_atStart, Record::now(), false);
    // The same swap, but the look returns JOB's standing. What was read from the scan itself
    // outweighs the record, so JOB is expected back in the preferences.
    auto replacedThenFound = [preferences]() -> QCoro::Task<SavedScanLook> {
        Record::settleAtLaunch(*preferences, "OTHER", {});
        co_return SavedScanLook{.readable = true, .standing = SavedScanStandingRead{.jobID = "JOB"}};
    };
    const auto found = QCoro::waitFor(settleSelfStartWhenReadable(&m_preferences, replacedThenFound, {}, plainPause));
    EXPECT_EQ(found.how, SelfStartSettlement::unfinished);
    EXPECT_EQ(Record::load(m_preferences)->jobID, "JOB");
}

// The application's pause counts the time the machine slept: a ten-minute pause over which the
// boot clock moves two minutes at every look ends after a few rechecks, where a timer on the
// monotonic clock would still be counting.
TEST(SelfStartLaunchSettlement, ThePauseEndsOnceItHasPassedOnTheBootClock)
{
    application();
    platform::BootClock::time_point clock{};
    // Each reading moves the clock by two minutes. If the first, at 2, marks the start, ten
    // minutes have passed at 12, on the sixth reading. The clock is captured by reference and so
    // must outlive the pause.
    const LaunchPause pause = continuousClockPause([&clock] {
        clock += std::chrono::minutes(2);
        return clock;
    });
    bool ended = false;
    // Takes its state as parameters, not captures: parameters are copied into the coroutine's
    // frame and survive suspension, whereas captures live in the lambda object.
    auto pausing = [](LaunchPause pause, bool* ended) -> QCoro::Task<void> {
        co_await pause(std::chrono::minutes(10));
        *ended = true;
    };
    QCoro::Task<void> task = pausing(pause, &ended);
    QEventLoop loop;
    QTimer ceiling;
    // Bounds the test: if the pause does not end within a real minute, the loop quits with ended
    // still false and the test fails instead of hanging.
    ceiling.setSingleShot(true);
    QObject::connect(&ceiling, &QTimer::timeout, &loop, &QEventLoop::quit);
    ceiling.start(std::chrono::minutes(1));
    // Polling a flag also covers a pause that ends before exec starts, when a direct quit would
    // have no effect.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ended)
            loop.quit();
    });
    poll.start(10);
    loop.exec();
    EXPECT_TRUE(ended) << "the wait ends on the boot clock, not after ten minutes of timers";
}
