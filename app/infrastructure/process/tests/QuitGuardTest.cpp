/*
 * Drives QuitGuard through a running Qt event loop, with lambdas in place of the jobs it asks
 * about and AlertAnswerer pressing the buttons. The tests count terminationApproved and compare it
 * with the alerts seen and the hooks called. Since questions and approvals arrive through the
 * event loop, the tests pump events before checking, and keep pumping for a moment to catch a
 * second approval or an extra alert.
 */
#include "app/infrastructure/process/QuitGuard.h"

#include <functional>

#include <QElapsedTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;
using ovelmere::testing::AlertAnswerer;

namespace {

class QuitGuardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        // The flag lives outside the fixture and keeps its value between tests, so a quit accepted
        // in one test would otherwise still show in the next.
        applicationQuitAccepted = false;
        m_window = std::make_unique<QWidget>();
        m_window->show();
    }

    // Lets queued requests, quit tasks and alerts run their course.
    static void settle(int milliseconds = 150)
    {
        QElapsedTimer timer;
        timer.start();
        // This call returns as soon as no event is pending, so the loop repeats it until the full
        // time has passed.
        while (timer.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Runs the event loop until `done` holds, for at most a minute, then lets what follows settle.
    static void settleUntil(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        // Running out of time is not reported here; the caller's own expectations then fail
        // because the awaited state is missing.
        while (!done() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The extra wait gives a wrong second approval or alert time to appear, which is what
        // makes a count of exactly 1 meaningful.
        settle();
    }

    // Guards get only a raw pointer to this window. They are locals of the test bodies, so they
    // are gone before the fixture destroys it.
    std::unique_ptr<QWidget> m_window;
};

}  // namespace

TEST_F(QuitGuardFixture, QuittingWithNothingGuardedEndsAfterTheServicesSaved)
{
    int noted = 0;
    QuitGuard guard({.noteAcceptedQuitForFileImport = [&] { ++noted; }});
    guard.setMainWindow(m_window.get());
    int approved = 0;
    QObject::connect(&guard, &QuitGuard::terminationApproved, [&] { ++approved; });
    AlertAnswerer answerer({});
    guard.requestQuit();
    settleUntil([&] { return approved > 0; });
    EXPECT_EQ(approved, 1);
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_EQ(noted, 1);
    EXPECT_TRUE(applicationQuitAccepted);
}

TEST_F(QuitGuardFixture, AThumbnailBuildAsksAndKeepBuildingKeepsTheApplicationOpen)
{
    QuitGuard guard({.thumbnailBuilding = [] { return true; }});
    guard.setMainWindow(m_window.get());
    int approved = 0;
    QObject::connect(&guard, &QuitGuard::terminationApproved, [&] { ++approved; });
    AlertAnswerer answerer({"Keep Building"});
    guard.requestQuit();
    // Waits for the alert, since no approval is expected here that could end the wait; the
    // settling that follows would expose a wrong one.
    settleUntil([&] { return !answerer.seen().empty(); });
    EXPECT_EQ(approved, 0);
    EXPECT_FALSE(applicationQuitAccepted);
    ASSERT_EQ(answerer.seen().size(), 1u);
    const auto& alert = answerer.seen()[0];
    EXPECT_EQ(alert.title, "Quit while building thumbnails?");
    EXPECT_EQ(alert.informativeText,
              "A thumbnail build is in progress. It’ll pick up where it left off the next time you open Ovelmere.");
    EXPECT_EQ(alert.buttons, (QStringList{"Keep Building", "Quit Anyway"}));
    EXPECT_EQ(alert.defaultButton, "Keep Building") << "Return never confirms the quit";
    EXPECT_EQ(alert.icon, QMessageBox::Warning);
}

TEST_F(QuitGuardFixture, ClosingTheWindowDuringAThumbnailBuildAsksOnceThenQuits)
{
    QuitGuard guard({.thumbnailBuilding = [] { return true; }});
    guard.setMainWindow(m_window.get());
    int approved = 0;
    QObject::connect(&guard, &QuitGuard::terminationApproved, [&] { ++approved; });
    AlertAnswerer answerer({"Quit Anyway"});
    // The answer is false even though the quit goes ahead: closing only starts the question, and
    // approval follows from the event loop.
    EXPECT_FALSE(guard.windowShouldClose()) << "the window stays until the quit is approved";
    settleUntil([&] { return approved > 0; });
    EXPECT_EQ(approved, 1);
    // The build hook still answers true when the termination comes, so a guard that forgot the
    // user's answer would show a second alert.
    EXPECT_EQ(answerer.seen().size(), 1u) << "the termination that follows does not ask again";
}

TEST_F(QuitGuardFixture, CullingAsksOnceAndStopsBeforeQuitting)
{
    bool culling = true;
    std::vector<std::string> steps;
    QuitGuard guard({
        .cullingRunning = [&] { return culling; },
        .stopCullingForTermination = [&]() -> QCoro::Task<void> {
            steps.push_back("stop");
            // From here cullingRunning answers false, as it would once a real run has ended.
            culling = false;
            co_return;
        },
        .commitCullingTermination = [&] { steps.push_back("commit"); },
        .cancelCullingTermination = [&] { steps.push_back("cancel"); },
    });
    guard.setMainWindow(m_window.get());
    int approved = 0;
    QObject::connect(&guard, &QuitGuard::terminationApproved, [&] { ++approved; });
    AlertAnswerer answerer({"Stop Culling and Quit"});
    EXPECT_FALSE(guard.windowShouldClose());
    settleUntil([&] { return approved > 0; });
    EXPECT_EQ(approved, 1);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, "Quit while Intelligent Culling is running?");
    EXPECT_EQ(answerer.seen()[0].informativeText,
              "Ovelmere is running Intelligent Culling. Quitting now stops this foreground run. You can start it "
              "again later; already-written culling results stay in the catalog.");
    EXPECT_EQ(answerer.seen()[0].buttons, (QStringList{"Keep Ovelmere Open", "Stop Culling and Quit"}));
    EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Information);
    // The order matters: the run is stopped first and the termination committed after it, and the
    // absence of "cancel" shows that the quit was never taken back.
    EXPECT_EQ(steps, (std::vector<std::string>{"stop", "commit"}));
}

TEST_F(QuitGuardFixture, ARestoreOrResetWaitingForTheQuitAsksNothingAboutRunningJobs)
{
    bool stopped = false;
    QuitGuard guard({
        .cullingRunning = [] { return true; },
        .thumbnailBuilding = [] { return true; },
        .stopCullingForTermination = [&]() -> QCoro::Task<void> {
            stopped = true;
            co_return;
        },
        .restoreOrResetAwaitsQuit = [] { return true; },
    });
    guard.setMainWindow(m_window.get());
    int approved = 0;
    QObject::connect(&guard, &QuitGuard::terminationApproved, [&] { ++approved; });
    // Both hooks report running jobs, and these answers would keep the application open. A
    // question asked by mistake would therefore leave the approval count at 0 as well as appear in
    // the list.
    AlertAnswerer answerer({"Keep Ovelmere Open", "Keep Building"});
    guard.requestQuit();
    settleUntil([&] { return approved > 0; });
    EXPECT_EQ(approved, 1);
    EXPECT_TRUE(answerer.seen().empty());
    EXPECT_FALSE(stopped);
}

TEST_F(QuitGuardFixture, AnEditorWritingASaveRefusesEveryWayOfQuitting)
{
    QWidget editor;
    int presented = 0;
    QuitGuard guard({.cullingRunning = [] { return true; }, .presentEditorWritingSave = [&]() -> QWidget* {
                         ++presented;
                         // A non-null widget is what blocks the quit here, ahead of the culling
                         // question that the other hook would otherwise raise.
                         return &editor;
                     }});
    int approved = 0;
    QObject::connect(&guard, &QuitGuard::terminationApproved, [&] { ++approved; });
    AlertAnswerer answerer({});
    EXPECT_FALSE(guard.windowShouldClose());
    EXPECT_EQ(guard.applicationShouldTerminate(), TerminateReply::cancel);
    // Nothing is expected to happen, so there is no condition to wait for and a short fixed wait
    // is used.
    settle(50);
    EXPECT_EQ(approved, 0);
    EXPECT_TRUE(answerer.seen().empty()) << "the editor's own sheet explains it; no quit question is asked";
    // One presentation for each of the two ways tried, the window close and the application's
    // termination.
    EXPECT_EQ(presented, 2);
}

TEST_F(QuitGuardFixture, AFailedScanProgressSaveOffersToKeepOvelmereOpen)
{
    struct Case {
        const char* answer;
        bool quits;
    };
    for (const Case c : {Case{"Keep Open", false}, Case{"Quit", true}}) {
        SCOPED_TRACE(c.answer);
        // SetUp runs once for both cases, so the flag is cleared again for each.
        applicationQuitAccepted = false;
        int cancelled = 0;
        // Answering false reports that the progress could not be saved, which is what raises the
        // alert.
        QuitGuard guard({
            .prepareSavedScanForQuit = []() -> QCoro::Task<bool> { co_return false; },
            .cancelSavedScanQuitPreparation = [&] { ++cancelled; },
        });
        int approved = 0;
    QObject::connect(&guard, &QuitGuard::terminationApproved, [&] { ++approved; });
        AlertAnswerer answerer({c.answer});
        guard.requestQuit();
        // Exactly one of the two counters is expected to rise, so the sum ends the wait whichever
        // answer was given.
        settleUntil([&] { return approved + cancelled > 0; });
        EXPECT_EQ(approved, c.quits ? 1 : 0);
        EXPECT_EQ(cancelled, c.quits ? 0 : 1);
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, "Ovelmere could not finish saving scan progress");
        EXPECT_EQ(answerer.seen()[0].informativeText,
                  "You can keep Ovelmere open or quit using the last saved checkpoint.");
    }
}

TEST_F(QuitGuardFixture, ASlowVectorDrainHoldsTheQuitAtMostTwoSeconds)
{
    // A drain that does not end while the test runs: the quit that is approved did not wait for it.
    QuitGuard guard({.drainStaleVectorMarks = []() -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::hours(1));
    }});
    int approved = 0;
    QObject::connect(&guard, &QuitGuard::terminationApproved, [&] { ++approved; });
    QElapsedTimer timer;
    timer.start();
    guard.requestQuit();
    // Uses its own loop because settleUntil adds 150 ms after the approval: a quit approved at
    // 1800 ms would then read about 1950 and pass the check below.
    while (approved == 0 && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(approved, 1);
    // The bound sits 100 ms under two seconds to allow for a timer that fires slightly early.
    EXPECT_GE(timer.elapsed(), 1900) << "the drain is given its two seconds";
}
