#include "app/launch/LaunchSequence.h"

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
    const int attempt = ++*attempts;
    co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    co_return attempt >= 2;
}

struct Launched {
    bool finished = false;
    bool handedOff = false;
};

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

    const Launched first = launchAfterRestore(folder.path(), preferences, &attempts, &admissions);
    ASSERT_TRUE(first.finished);
    EXPECT_TRUE(first.handedOff);
    EXPECT_EQ(attempts, 2) << "a refused hand-off is not tried again by a new task";
    EXPECT_EQ(admissions, 1) << "new jobs are admitted once the library was handed off";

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
    steps->push_back("stopped tracking");
    co_return 1;
}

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
    ovelmere::testing::AlertAnswerer alerts({"Stop Tracking Stalled Saves"});
    launch.run();
    ASSERT_TRUE(ovelmere::testing::waitUntil([&finished] { return finished; }, 30000));
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_EQ(steps, (std::vector<std::string>{"stopped tracking", "unfinished copy imports"}));
}

namespace {

// Counted in statics, not captures: a step started through the freed launch must still be seen.
bool recoveringFaces = false;
bool holdingFaces = false;
int stepsAfterFaces = 0;

QCoro::Task<void> heldFaceRecovery()
{
    recoveringFaces = true;
    while (holdingFaces)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
}

QCoro::Task<void> countedStep()
{
    ++stepsAfterFaces;
    co_return;
}

QCoro::Task<EditorSaveRecoverySummary> countedSaves()
{
    ++stepsAfterFaces;
    co_return EditorSaveRecoverySummary{};
}

}  // namespace

TEST(LaunchSequence, ALaunchGoneDuringARecoveryStartsNoLaterStep)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder.path() / "preferences.json");
    ActiveTabCommandCenter center;
    ContentView view(preferences, center);
    recoveringFaces = false;
    holdingFaces = true;
    stepsAfterFaces = 0;
    LaunchServices services;
    services.recoverInterruptedRuns = false;
    services.recoverFaceVectors = heldFaceRecovery;
    services.recoverNegativeDetection = countedStep;
    services.recoverSearchIndex = countedStep;
    services.recoverEditorSaves = countedSaves;
    auto launch = std::make_unique<LaunchSequence>(view, preferences, folder.path() / "catalogue.db", std::move(services));
    launch->run();
    ASSERT_TRUE(ovelmere::testing::waitUntil([] { return recoveringFaces; }, 30000));
    launch.reset();
    holdingFaces = false;
    ovelmere::testing::waitUntil([] { return false; }, 300);
    EXPECT_EQ(stepsAfterFaces, 0) << "a recovery that ends after its launch is gone starts nothing through it";
}
