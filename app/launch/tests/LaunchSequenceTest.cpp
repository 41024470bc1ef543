/*
 * Runs the launch sequence on a temporary catalogue with some of its services replaced by
 * recording functions, to check the order of its steps and what holds them back. A test fills
 * LaunchServices, moves it into a LaunchSequence and calls run; waitUntil then keeps the event
 * loop turning until finished is emitted or the time is up. Steps show themselves by appending to
 * a vector or raising a counter, and slow services are coroutines that suspend on a timer. Some
 * tests hold a service in mid-launch to see what has not happened yet, or destroy the launch or
 * its view during that wait.
 */
#include "app/launch/LaunchSequence.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/launch/ActiveTabCommandCenter.h"
#include "app/launch/ContentView.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// The restored library's hand-off: refused at the first attempt, handed off at every later one.
QCoro::Task<bool> handOff(int* attempts)
{
    // The counter belongs to the test, so the numbering goes on from one launch to the next. The
    // number is taken before the pause, so each call answers for its own attempt.
    const int attempt = ++*attempts;
    // Makes the launch really wait; without a suspension the answer would be there as soon as the
    // call returned.
    co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    co_return attempt >= 2;
}

// Results are copied here because the launch they come from is destroyed when launchAfterRestore
// returns.
struct Launched {
    bool finished = false;
    bool handedOff = false;
};

// Runs one whole launch whose preferences count as replayed from a restore. The view, the services
// and the sequence are local, so two calls share just the preferences, the folder, the counters
// and what the process itself remembers.
Launched launchAfterRestore(const std::filesystem::path& folder, platform::Preferences& preferences, int* attempts,
                            int* admissions)
{
    ActiveTabCommandCenter center;
    ContentView view(preferences, center);
    LaunchServices services;
    services.restoredPreferencesHandoff = [] { return RestoredPreferencesHandoff::replayed; };
    services.finishRestoredLibraryHandoff = [attempts] { return handOff(attempts); };
    services.openNewJobAdmission = [admissions] { ++*admissions; };
    services.recoverInterruptedRuns = false;
    LaunchSequence launch(view, preferences, folder / "catalogue.db", std::move(services));
    Launched result;
    QObject::connect(&launch, &LaunchSequence::finished, [&result] { result.finished = true; });
    launch.run();
    // On a timeout finished stays false, which the caller asserts.
    ovelmere::testing::waitUntil([&result] { return result.finished; }, 30000);
    result.handedOff = launch.restoredLibraryHandedOff();
    return result;
}

}  // namespace

TEST(LaunchSequence, TheRestoredLibraryHandOffIsTriedAgainAfterARefusalAndRunsOncePerProcess)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder.path() / "preferences.json");
    int attempts = 0;
    int admissions = 0;

    // Attempt 1 is refused and attempt 2 succeeds within this one launch, and the admission is
    // opened once.
    const Launched first = launchAfterRestore(folder.path(), preferences, &attempts, &admissions);
    ASSERT_TRUE(first.finished);
    EXPECT_TRUE(first.handedOff);
    EXPECT_EQ(attempts, 2) << "a refused hand-off is not tried again by a new task";
    EXPECT_EQ(admissions, 1) << "new jobs are admitted once the library was handed off";

    // Run in the same process on purpose: the success is remembered beyond the first
    // LaunchSequence, so both counters have to stay as they were.
    const Launched second = launchAfterRestore(folder.path(), preferences, &attempts, &admissions);
    ASSERT_TRUE(second.finished);
    EXPECT_TRUE(second.handedOff) << "a later launch joins the hand-off that succeeded";
    EXPECT_EQ(attempts, 2) << "the hand-off ran again in the same process";
    EXPECT_EQ(admissions, 1);
}

namespace {

// Stop Tracking's count comes back a moment after it is asked for, as from the blocking queue.
QCoro::Task<int64_t> dropStalledSaves(std::vector<std::string>* steps)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    // Noted after the pause, so a launch that did not wait for the count would record the
    // unfinished copy imports first and fail the order check.
    steps->push_back("stopped tracking");
    co_return 1;
}

// Two pending saves with one of them stalled lead to an alert that offers Stop Tracking.
QCoro::Task<EditorSaveRecoverySummary> stalledSave()
{
    co_return EditorSaveRecoverySummary{.pendingCount = 2, .stalledPendingCount = 1};
}

}  // namespace

TEST(LaunchSequence, StopTrackingIsAwaitedBeforeTheUnfinishedRunsAreLookedAt)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder.path() / "preferences.json");
    ActiveTabCommandCenter center;
    ContentView view(preferences, center);
    std::vector<std::string> steps;
    LaunchServices services;
    services.recoverInterruptedRuns = false;
    services.recoverEditorSaves = [] { return stalledSave(); };
    services.stopTrackingStalledSaves = [&steps] { return dropStalledSaves(&steps); };
    services.noteUnfinishedCopyImports = [&steps] { steps.push_back("unfinished copy imports"); };
    LaunchSequence launch(view, preferences, folder.path() / "catalogue.db", std::move(services));
    bool finished = false;
    QObject::connect(&launch, &LaunchSequence::finished, [&finished] { finished = true; });
    // In place before run, because the alert comes up during the launch and would otherwise wait
    // for a click that never comes.
    ovelmere::testing::AlertAnswerer alerts({"Stop Tracking Stalled Saves"});
    launch.run();
    ASSERT_TRUE(ovelmere::testing::waitUntil([&finished] { return finished; }, 30000));
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_EQ(steps, (std::vector<std::string>{"stopped tracking", "unfinished copy imports"}));
}

namespace {

// File Import's answer on the owed passes, given only once the test lets it, as after its jobs
// were read back and the saved scan was asked.
QCoro::Task<bool> heldTakeOver(const bool* holding, std::vector<std::string>* steps)
{
    // Noted before the loop, so the test can tell that the launch has reached this wait.
    steps->push_back("owed passes asked");
    // The flag is read through a pointer after each pause, so the test can release the wait from
    // outside. The pause hands control back to the event loop; a loop without it would never let
    // the test clear the flag.
    while (*holding)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_return false;
}

// Reads the view's permission at the moment the plan is asked for. Read after the launch, it would
// not show whether it had been given before this step or after it.
QCoro::Task<void> recordedPlan(const ContentView* view, std::vector<std::string>* steps, bool* restartAllowed)
{
    steps->push_back("thumbnail plan");
    *restartAllowed = view->launchAllowsAdditiveImportRestart();
    co_return;
}

// The steps after the owed passes were asked for, each named in `steps` when it runs.
void recordLaterSteps(LaunchServices& services, std::vector<std::string>* steps)
{
    // The lambdas copy the pointer, so the vector has to outlive the launch that holds them.
    services.startOwedPass = [steps](OwedPass, bool, bool) {
        steps->push_back("owed pass");
        return true;
    };
    services.resumePendingPasses = [steps](bool) { steps->push_back("pending passes resumed"); };
    services.startStackSplitter = [steps] { steps->push_back("stack splitter"); };
    services.startThumbnailStamps = [steps] { steps->push_back("thumbnail stamps"); };
    services.scheduleMaskBakeMaintenance = [steps] { steps->push_back("mask bakes"); };
}

}  // namespace

TEST(LaunchSequence, MaintenanceStartsOnlyOnceTheOwedPassesWereHandedOn)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder.path() / "preferences.json");
    // Makes the face index pass owed at this launch.
    preferences.setBool("faceIndexPassPending", true);
    ActiveTabCommandCenter center;
    ContentView view(preferences, center);
    std::vector<std::string> steps;
    bool holding = true;
    bool restartAllowedAtPlan = false;
    LaunchServices services;
    services.recoverInterruptedRuns = false;
    services.fileImportTakesOverOwedPasses = [&holding, &steps](FileImportLaunchTurn) {
        return heldTakeOver(&holding, &steps);
    };
    recordLaterSteps(services, &steps);
    services.refreshThumbnailBuildPlan = [&view, &steps, &restartAllowedAtPlan] {
        return recordedPlan(&view, &steps, &restartAllowedAtPlan);
    };
    LaunchSequence launch(view, preferences, folder.path() / "catalogue.db", std::move(services));
    bool finished = false;
    QObject::connect(&launch, &LaunchSequence::finished, [&finished] { finished = true; });
    launch.run();

    // Waits for the first recorded step and not for a fixed time; the service is then suspended
    // until holding is cleared.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&steps] { return !steps.empty(); }, 30000));
    EXPECT_EQ(steps, std::vector<std::string>{"owed passes asked"}) << "maintenance started before the answer";
    EXPECT_FALSE(view.launchAllowsAdditiveImportRestart());
    EXPECT_FALSE(finished);

    // The held service now answers false, so File Import does not take the pass over and the
    // launch starts it itself, ahead of the resumed passes and the maintenance steps.
    holding = false;
    ASSERT_TRUE(ovelmere::testing::waitUntil([&finished] { return finished; }, 30000));
    EXPECT_EQ(steps, (std::vector<std::string>{"owed passes asked", "owed pass", "pending passes resumed",
                                               "stack splitter", "thumbnail stamps", "mask bakes", "thumbnail plan"}));
    EXPECT_TRUE(restartAllowedAtPlan) << "the additive-import restart is allowed before the thumbnail plan";
}

namespace {

// Answers "not taken over" a moment after it is asked, noting whether it was let take over.
QCoro::Task<bool> notTakenOver(FileImportLaunchTurn turn, bool* mayTakeOver)
{
    *mayTakeOver = turn.mayTakeOver;
    // turn is a parameter by value, so it lives in the coroutine's frame across this pause, where
    // a reference might dangle.
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    co_return false;
}

// Taking the summary by value lets the coroutine own its copy, independent of the lambda that made
// the call.
QCoro::Task<EditorSaveRecoverySummary> summaryOf(EditorSaveRecoverySummary summary)
{
    co_return summary;
}

}  // namespace

TEST(LaunchSequence, AnOpenAnalysisTargetOrAHeldRecoveryKeepsTheOwedPassOwed)
{
    struct Case {
        const char* name;
        // One element for each analysis target, true where it has stalled; the length also sets
        // how many targets the summary gets.
        std::vector<bool> targetsStalled;
        bool blocksOrdinaryMaintenance;
        bool passStarts;
        bool pendingPassesResume;
    };
    // One target that has not stalled is enough to keep the pass owed: {true, false} holds it
    // back, {true, true} does not. Pending passes still resume with an open target and stay back
    // when the recovery blocks ordinary maintenance.
    const Case cases[] = {
        {"nothing held", {}, false, true, true},
        {"only stalled targets", {true, true}, false, true, true},
        {"an open analysis target", {true, false}, false, false, true},
        {"the recovery holds maintenance", {}, true, false, false},
    };
    ovelmere::testing::ensureApplication();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovelmere::testing::TempDir folder;
        platform::Preferences preferences(folder.path() / "preferences.json");
        preferences.setBool("faceIndexPassPending", true);
        ActiveTabCommandCenter center;
        ContentView view(preferences, center);
        std::vector<std::string> steps;
        bool mayTakeOver = false;
        int analysed = 0;
        // The flags and the targets are parallel lists, so both get the same length; the targets
        // keep their default contents, which this test does not compare.
        EditorSaveRecoverySummary summary{.analysisTargetsStalled = c.targetsStalled,
                                          .analysisTargets = std::vector<EditorSaveAnalysisTarget>(c.targetsStalled.size()),
                                          .blocksOrdinaryMaintenance = c.blocksOrdinaryMaintenance};
        LaunchServices services;
        services.recoverInterruptedRuns = false;
        services.recoverEditorSaves = [summary] { return summaryOf(summary); };
        services.fileImportTakesOverOwedPasses = [&mayTakeOver](FileImportLaunchTurn turn) {
            return notTakenOver(std::move(turn), &mayTakeOver);
        };
        services.scheduleRecoveredSaveAnalysis = [&analysed](const EditorSaveRecoverySummary&) { ++analysed; };
        recordLaterSteps(services, &steps);
        LaunchSequence launch(view, preferences, folder.path() / "catalogue.db", std::move(services));
        bool finished = false;
        QObject::connect(&launch, &LaunchSequence::finished, [&finished] { finished = true; });
        launch.run();
        ASSERT_TRUE(ovelmere::testing::waitUntil([&finished] { return finished; }, 30000));

        const bool held = !c.passStarts;
        // This flag lives outside the launch and the view, so it outlasts a case. It has to be
        // true exactly in the two rows whose pass does not start.
        EXPECT_EQ(editorSaveRecoveryBlocksMaintenance, held);
        EXPECT_EQ(mayTakeOver, !held) << "File Import may not take over while maintenance is held";
        const auto ran = [&steps](const char* step) { return std::find(steps.begin(), steps.end(), step) != steps.end(); };
        EXPECT_EQ(ran("owed pass"), c.passStarts);
        EXPECT_EQ(ran("pending passes resumed"), c.pendingPassesResume);
        EXPECT_TRUE(ran("stack splitter")) << "maintenance starts whether or not a pass is owed";
        // The analysis is scheduled once for the whole summary: two targets give 1, none gives 0.
        EXPECT_EQ(analysed, c.targetsStalled.empty() ? 0 : 1);
        // The permission follows the block on ordinary maintenance and not the open target: the
        // third row keeps the pass owed and still allows the restart.
        EXPECT_EQ(view.launchAllowsAdditiveImportRestart(), !c.blocksOrdinaryMaintenance);
    }
}

namespace {

// Counted in statics, not captures: a step started through the freed launch must still be seen.
bool holdReached = false;
bool holding = false;
int laterSteps = 0;

// Reports that the launch has arrived here, then keeps it suspended until the test clears holding.
// The flags are static, so they stay valid even if this coroutine outlives the objects of its
// case.
QCoro::Task<void> held()
{
    holdReached = true;
    while (holding)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
}

// Gives the same wait a bool result, as the owed-passes service has to return one; false means not
// taken over.
QCoro::Task<bool> heldAnswer()
{
    co_await held();
    co_return false;
}

QCoro::Task<void> countedStep()
{
    ++laterSteps;
    co_return;
}

// The empty summary has no pending saves, so no alert comes up to stop the launch.
QCoro::Task<EditorSaveRecoverySummary> countedSaves()
{
    ++laterSteps;
    co_return EditorSaveRecoverySummary{};
}

}  // namespace

TEST(LaunchSequence, ALaunchOrWindowGoneDuringAWaitStartsNoLaterStep)
{
    // Hold picks the service at which the launch is stopped, Gone the object destroyed while it
    // waits there.
    enum class Hold { faceRecovery, owedPassAnswer };
    enum class Gone { launch, window };
    struct Case {
        const char* name;
        Hold hold;
        Gone gone;
    };
    const Case cases[] = {
        {"launch gone during a recovery", Hold::faceRecovery, Gone::launch},
        {"launch gone while the owed passes are asked for", Hold::owedPassAnswer, Gone::launch},
        {"window gone while the owed passes are asked for", Hold::owedPassAnswer, Gone::window},
    };
    ovelmere::testing::ensureApplication();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovelmere::testing::TempDir folder;
        platform::Preferences preferences(folder.path() / "preferences.json");
        preferences.setBool("faceIndexPassPending", true);
        ActiveTabCommandCenter center;
        // On the heap, as the launch is below, so that either can be destroyed in mid-wait while
        // the other stays.
        auto view = std::make_unique<ContentView>(preferences, center);
        // The statics keep their values from the case before, so they are reset before a new
        // launch is made.
        holdReached = false;
        holding = true;
        laterSteps = 0;
        LaunchServices services;
        services.recoverInterruptedRuns = false;
        // One of the two services is replaced in each case, so the launch is held in a single
        // known place.
        if (c.hold == Hold::faceRecovery)
            services.recoverFaceVectors = held;
        else
            services.fileImportTakesOverOwedPasses = [](FileImportLaunchTurn) { return heldAnswer(); };
        services.recoverNegativeDetection = countedStep;
        services.recoverSearchIndex = countedStep;
        services.recoverEditorSaves = countedSaves;
        services.startOwedPass = [](OwedPass, bool, bool) {
            ++laterSteps;
            return true;
        };
        services.resumePendingPasses = [](bool) { ++laterSteps; };
        services.startStackSplitter = [] { ++laterSteps; };
        services.startThumbnailStamps = [] { ++laterSteps; };
        services.scheduleMaskBakeMaintenance = [] { ++laterSteps; };
        services.refreshThumbnailBuildPlan = countedStep;
        auto launch = std::make_unique<LaunchSequence>(*view, preferences, folder.path() / "catalogue.db",
                                                       std::move(services));
        launch->run();
        ASSERT_TRUE(ovelmere::testing::waitUntil([] { return holdReached; }, 30000));
        // Steps may rightly have run before the hold, and how many depends on where it is, so the
        // count is remembered here and not expected to be zero.
        const int stepsBeforeHold = laterSteps;
        // The launch was given a reference to the view, so in the window case it stays alive
        // without its view and has to notice that before it takes another step.
        if (c.gone == Gone::launch)
            launch.reset();
        else
            view.reset();
        // Released only after the destruction, so the waiting coroutine resumes when its launch or
        // view is already gone.
        holding = false;
        // The condition is never true, so this simply turns the event loop for 300 milliseconds.
        // That is many times the 5-millisecond pause in held, so a step started by mistake has
        // time to be counted.
        ovelmere::testing::waitUntil([] { return false; }, 300);
        EXPECT_EQ(laterSteps, stepsBeforeHold) << "a wait that ends after its launch or window is gone starts nothing";
    }
}
