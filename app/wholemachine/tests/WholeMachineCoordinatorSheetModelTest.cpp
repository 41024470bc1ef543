/*
 * Runs the sheet model against a real coordinator and a real sheet, with a fixed drive list in
 * place of the machine's own. Choices made through the model must reach the coordinator and show
 * in the sheet's buttons, and calls carrying the ID of another run must change nothing.
 */
#include "app/wholemachine/WholeMachineCoordinatorSheetModel.h"

#include <QPushButton>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/wholemachine/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/WholeMachineDrivesSheet.h"
#include "app/wholemachine/WholeMachineSheetTexts.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

TEST(WholeMachineCoordinatorSheetModel, FollowsTheCoordinatorsDrivesAndIgnoresStaleRuns)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    QThreadPool pool;
    const std::vector<WholeMachineVolume> volumes = {
        {.rootPath = "/", .displayName = "Startup Disk", .kind = WholeMachineVolumeKind::boot},
        {.rootPath = "/media/u/Card", .displayName = "Card", .kind = WholeMachineVolumeKind::external},
        {.rootPath = "/media/u/TM", .displayName = "TM", .kind = WholeMachineVolumeKind::timeMachine}};
    // The coordinator is given the address of the preferences and a reference to the pool, so both
    // are declared before it and destroyed after it.
    WholeMachineDrivesCoordinator coordinator({.preferences = &preferences, .listVolumes = [volumes] { return volumes; }},
                                              pool);
    WholeMachineCoordinatorSheetModel model(coordinator, [] { return int64_t(2); });
    WholeMachineDrivesSheet sheet(model, {});
    // Blocks until the session's coroutine has finished; the state read below relies on the drives
    // being listed by then.
    QCoro::waitFor(coordinator.beginSession());

    WholeMachineSheetState state = model.state();
    EXPECT_EQ(state.phase, DrivesPhase::choosing);
    EXPECT_EQ(state.textSizePreference, 2);
    EXPECT_EQ(state.driveChoices.at("/"), WholeMachineDriveChoice::scanAndLookForCatalogs);
    // The Time Machine drive is listed but gets no choice at all, not even "don't scan".
    EXPECT_FALSE(state.driveChoices.count("/media/u/TM"));
    EXPECT_TRUE(wholeMachineCanStartScan(state));
    EXPECT_EQ(sheet.phaseTitle(), QStringLiteral("Scan Everything"));
    ASSERT_TRUE(sheet.button(QStringLiteral("Go")));
    EXPECT_TRUE(sheet.button(QStringLiteral("Go"))->isEnabled());

    model.setDriveChoice(WholeMachineDriveChoice::dontScan, "/");
    model.setDriveChoice(WholeMachineDriveChoice::dontScan, "/media/u/Card");
    EXPECT_TRUE(coordinator.selectedRoots().empty());
    EXPECT_FALSE(sheet.button(QStringLiteral("Go"))->isEnabled());

    // Kept because cancelling starts a new run ID, which turns this one into the stale ID used
    // below.
    const std::string run = model.state().runID;
    model.cancelChoosing("an earlier run");
    EXPECT_TRUE(coordinator.isPresenting());
    model.cancelChoosing(run);
    EXPECT_FALSE(coordinator.isPresenting());
    EXPECT_NE(model.state().runID, run);
    model.requestPresentation(run, true);  // the old run's strip
    EXPECT_FALSE(coordinator.isPresenting());
    model.requestPresentation(model.state().runID, true);
    EXPECT_TRUE(coordinator.isPresenting());
}
