/*
 * Drives the File Import hold through a wait for an unreadable saved scan and through the turn
 * owed after a self-started run. The hold reaches the outside through the callbacks in services(),
 * which read and write the fixture's fields, so a test steers it by setting a flag and sees its
 * effect in a counter or in the notice. Its wait runs as a coroutine on the Qt event loop, so
 * waitUntil has to process events before a result can be checked.
 */
#include "app/wholemachine/coordinator/WholeMachineFileImportHold.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/scan/testing/CoreApplication.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Record = SavedScanSelfStartRecord;
using std::chrono::milliseconds;

namespace {

QCoreApplication& application()
{
    return ovelmere::testing::ensureCoreApplication();
}

// Takes a pointer so that each look sees the flag as it stands then; the fixture flips it between
// looks.
QCoro::Task<SavedScanLook> lookAt(const bool* readable)
{
    if (!*readable)
        co_return SavedScanLook{};
    co_return SavedScanLook{.readable = true,
                            .standing = SavedScanStandingRead{.jobID = "JOB", .position = {.rank = 1, .photos = 9}}};
}

// A pause that yields to the event loop once, so the test can change the world between looks.
QCoro::Task<void> yieldOnce(std::vector<milliseconds>* pauses, milliseconds pause, std::function<void()> during)
{
    // Keeps the length asked for but sleeps 0 ms, so waits of 1000 and 2000 ms cost no real time.
    // The entry goes in before during runs, which can therefore count the current pause.
    pauses->push_back(pause);
    if (during)
        during();
    co_await QCoro::sleepFor(milliseconds(0));
}

void waitUntil(const std::function<bool()>& done)
{
    // The deadline keeps a condition that never comes true from hanging the test. Nothing reports
    // a timeout, so callers check their condition again afterwards.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class HoldFixture : public ::testing::Test {
protected:
    void SetUp() override { application(); }

    WholeMachineFileImportHold::Services services()
    {
        // The callbacks capture the fixture and read its fields when called, so flags changed
        // after the hold was built still count. The hold must not outlive the fixture.
        return {.preferences = &m_preferences,
                .read = [this] { return lookAt(&m_readable); },
                .preparingToQuit = [this] { return m_quitting; },
                .launchHeldByUnfinishedSave = [this] { return m_heldBySave; },
                .fileImportTakesTurn = [this] { ++m_turns; },
                .status = {.shownMessage = [this] { return m_line; },
                           .setTransientNotice = [this](std::optional<std::string> notice, bool) { m_line = notice; }},
                .pause = [this](milliseconds step) { return yieldOnce(&m_pauses, step, m_duringPause); }};
    }

    ovelmere::testing::TempDir m_folder;
    // Built from m_folder, so it has to stay declared after it: members are initialised in
    // declaration order and destroyed in reverse.
    platform::Preferences m_preferences{m_folder / "preferences.json"};
    bool m_readable = false;
    bool m_quitting = false;
    bool m_heldBySave = false;
    int m_turns = 0;
    std::optional<std::string> m_line;
    std::vector<milliseconds> m_pauses;
    std::function<void()> m_duringPause;
};

}  // namespace

TEST_F(HoldFixture, AnUnreadableScanWhoseRunWasUnderWayHoldsFileImportUntilItReadsAgain)
{
    WholeMachineFileImportHold hold(services());
    // No run under way: no wait, File Import not held.
    hold.waitForUnreadableSavedScanIfNeeded(true);
    EXPECT_FALSE(hold.holdsFileImport());

    // A run under way at the same place lookAt reports, rank 1 with 9 photos, so the later look
    // finds no progress.
    Record::recordSelfStart(m_preferences, "JOB", {.rank = 1, .photos = 9}, Record::now() - 5, false);
    hold.waitForUnreadableSavedScanIfNeeded(false);
    EXPECT_FALSE(hold.holdsFileImport()) << "the last read worked";

    // The notice is set by hand so that its removal can be seen at the end.
    m_line = kFileImportWaitsForSavedScan;
    // The first pause leaves the scan unreadable and the second makes it readable, which gives
    // exactly the two pauses expected below.
    m_duringPause = [this] { m_readable = m_pauses.size() >= 2; };
    bool released = false;
    // Connected before the wait starts, so the signal cannot be missed.
    QObject::connect(&hold, &WholeMachineFileImportHold::released, [&released] { released = true; });
    hold.waitForUnreadableSavedScanIfNeeded(true);
    // The hold is already in place when the call returns, before the event loop has run.
    EXPECT_TRUE(hold.holdsFileImport());
    waitUntil([&released] { return released; });
    ASSERT_TRUE(released);
    EXPECT_FALSE(hold.holdsFileImport());
    EXPECT_EQ(m_pauses, (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000)}));
    EXPECT_EQ(m_turns, 1) << "File Import takes its turn";
    EXPECT_FALSE(m_line) << "the waiting notice is taken down";
    const auto record = Record::load(m_preferences);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->running);
    EXPECT_EQ(record->triesWithoutProgress, 1) << "no further on, and it lived 5 s: the try is kept";
}

TEST_F(HoldFixture, APhotoSaveHoldingTheLaunchGetsFileImportNoTurnFromTheWait)
{
    m_heldBySave = true;
    // The scan reads at once, so only the photo save can keep the turn from being given.
    m_readable = true;
    Record::recordSelfStart(m_preferences, "JOB", {}, Record::now(), false);
    WholeMachineFileImportHold hold(services());
    hold.waitForUnreadableSavedScanIfNeeded(true);
    waitUntil([&hold] { return !hold.holdsFileImport(); });
    EXPECT_FALSE(hold.holdsFileImport()) << "the hold is cleared all the same";
    EXPECT_EQ(m_turns, 0);
}

TEST_F(HoldFixture, TheTurnOwedAfterASelfStartedRunComesOnceTheRunEndedAndNoQuitIsPrepared)
{
    WholeMachineFileImportHold hold(services());
    hold.takeOwedImportTurn();
    EXPECT_EQ(m_turns, 0) << "nothing is owed before a self-started run";

    hold.selfStartedRunStarted();
    hold.takeOwedImportTurn();
    EXPECT_EQ(m_turns, 0) << "waits for the run to end";
    // A second request during the same run adds nothing: two requests, then one turn when the run
    // ends.
    hold.takeOwedImportTurn();
    hold.selfStartedRunEnded();
    EXPECT_EQ(m_turns, 1) << "given once";
    hold.takeOwedImportTurn();
    EXPECT_EQ(m_turns, 1);

    // This time nobody asks during the run, and its end alone gives no turn; the count stays at 1
    // and the turn stays owed.
    hold.selfStartedRunStarted();
    hold.selfStartedRunEnded();
    m_quitting = true;
    hold.takeOwedImportTurn();
    EXPECT_EQ(m_turns, 1) << "not while a quit is prepared";
    EXPECT_TRUE(hold.isTurnOwed());
    m_quitting = false;
    // The refusal during the quit did not use up the debt, so asking again takes the count from 1
    // to 2.
    hold.takeOwedImportTurn();  // the quit was cancelled
    EXPECT_EQ(m_turns, 2);
    EXPECT_FALSE(hold.isTurnOwed());
}
