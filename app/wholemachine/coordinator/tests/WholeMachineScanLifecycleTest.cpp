#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "app/scan/testing/CoreApplication.h"
#include "app/wholemachine/coordinator/WholeMachineCoordinatorSheetModel.h"
#include "app/wholemachine/coordinator/WholeMachineDriveWork.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"
#include "app/wholemachine/tests/EventLoopWait.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using Coordinator = WholeMachineDrivesCoordinator;

void ensureApplication()
{
    ovelmere::testing::ensureCoreApplication();
}

using wholemachinetesting::waitUntil;

class ScanLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    Coordinator::Services services()
    {
        return {.preferences = &m_preferences,
                .listVolumes = [this] { return m_volumes; },
                .writersBusyReason = [this] { return m_busy; },
                .walkContext = WholeMachineWalkContext{.home = "/home/u", .userName = "u"},
                .canList = [](const std::string&) { return true; }};
    }

    testing::TempDir m_dir;
    platform::Preferences m_preferences{m_dir / "preferences.json"};
    QThreadPool m_pool;
    std::vector<WholeMachineVolume> m_volumes;
    std::optional<std::string> m_busy;
};

TEST_F(ScanLifecycleTest, TheDrivesChosenAtListingAreCheckedAndSearchedForCatalogs)
{
    const fs::path card = m_dir / "Card";
    fs::create_directories(card / "Lightroom");
    std::ofstream(card / "Lightroom" / "Trips.lrcat") << "catalog";
    m_volumes = {{.rootPath = card.string(), .displayName = "Card"}};
    Coordinator coordinator(services(), m_pool);
    QCoro::waitFor(coordinator.beginSession());
    coordinator.setDriveChoice(Coordinator::DriveChoice::scanAndLookForCatalogs, card.string());
    WholeMachineDriveWork& work = coordinator.driveWork();
    ASSERT_TRUE(waitUntil([&] {
        return !work.hasDriveWorkInFlight() && work.catalogsByRoot().count(card.string()) &&
               !coordinator.libraryOrchestrator().isCheckingSelectedAccess();
    }));
    ASSERT_EQ(work.results().size(), 1u);
    EXPECT_EQ(work.results()[0].status, WholeMachineGrantStatus::grantedNow);
    EXPECT_EQ(work.progressCompleted(), work.progressTotal());
    EXPECT_TRUE(work.librarySearchFinished());
    const auto& candidates = coordinator.libraryOrchestrator().candidates();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].volumeName, "Card");
    EXPECT_TRUE(coordinator.libraryOrchestrator().isSelected((card / "Lightroom" / "Trips.lrcat").string()));
    EXPECT_EQ(WholeMachineVolumeInventory::bookmarkedRoots(m_preferences), std::set<std::string>{card.string()})
        << "a drive this user can list gets its grant recorded without a panel";
}

TEST_F(ScanLifecycleTest, StopsAndNewScansAnswerOnlyForTheCurrentRunAtRest)
{
    Coordinator coordinator(services(), m_pool);
    QCoro::waitFor(coordinator.beginSession());
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::failed);  // no drives
    const QUuid first = coordinator.runID();
    EXPECT_TRUE(coordinator.canStartNewScan());
    m_busy = "a File Import is in progress";
    EXPECT_FALSE(coordinator.canStartNewScan());
    coordinator.startNewScan(first);
    EXPECT_EQ(coordinator.runID(), first) << "refused while another job writes";
    m_busy.reset();

    coordinator.startNewScan(QUuid::createUuid());
    EXPECT_EQ(coordinator.runID(), first) << "a stale run id is ignored";
    m_volumes = {{.rootPath = (m_dir / "Card").string(), .displayName = "Card"}};
    fs::create_directories(m_dir / "Card");
    coordinator.startNewScan(first);
    EXPECT_NE(coordinator.runID(), first);
    ASSERT_TRUE(waitUntil([&] { return coordinator.phase() == Coordinator::Phase::choosing; }));
    EXPECT_FALSE(coordinator.canStartNewScan()) << "not while choosing";
    coordinator.requestStop(first);  // stale, and nothing to stop while choosing
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::choosing);
}

// Refresh Drives lists the drives again: a choice made by hand stays for a drive still mounted,
// a newly mounted drive gets its kind's choice, and a drive no longer mounted loses its choice,
// its row and what its search found.
TEST_F(ScanLifecycleTest, RefreshDrivesKeepsTheChoicesOfDrivesStillMountedAndForgetsTheRest)
{
    const fs::path card = m_dir / "Card";
    const fs::path old = m_dir / "Old";
    const fs::path fresh = m_dir / "Fresh";
    fs::create_directories(card);
    fs::create_directories(fresh);
    fs::create_directories(old / "Lightroom");
    std::ofstream(old / "Lightroom" / "Trips.lrcat") << "catalog";
    m_volumes = {{.rootPath = card.string(), .displayName = "Card"}, {.rootPath = old.string(), .displayName = "Old"}};
    Coordinator coordinator(services(), m_pool);
    WholeMachineCoordinatorSheetModel model(coordinator, [] { return int64_t(0); });
    QCoro::waitFor(coordinator.beginSession());
    WholeMachineDriveWork& work = coordinator.driveWork();
    coordinator.setDriveChoice(Coordinator::DriveChoice::dontScan, card.string());
    coordinator.setDriveChoice(Coordinator::DriveChoice::scanAndLookForCatalogs, old.string());
    const auto settled = [&] {
        return coordinator.phase() == Coordinator::Phase::choosing && !work.hasDriveWorkInFlight() &&
               !work.isFindingLibraries();
    };
    ASSERT_TRUE(waitUntil([&] { return settled() && work.catalogsByRoot().count(old.string()); }));
    ASSERT_EQ(work.results().size(), 1u);

    m_volumes = {{.rootPath = card.string(), .displayName = "Card"}, {.rootPath = fresh.string(), .displayName = "Fresh"}};
    model.refreshDrives("an earlier run");
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::choosing) << "a stale run id is ignored";
    model.refreshDrives(model.state().runID);
    ASSERT_TRUE(waitUntil([&] { return settled() && work.results().size() == 1 && work.results()[0].rootPath == fresh.string(); }));
    EXPECT_EQ(coordinator.driveChoices().at(card.string()), Coordinator::DriveChoice::dontScan);
    EXPECT_EQ(coordinator.driveChoices().at(fresh.string()), Coordinator::DriveChoice::scan);
    EXPECT_FALSE(coordinator.driveChoices().count(old.string()));
    EXPECT_EQ(coordinator.selectedRoots(), std::set<std::string>{fresh.string()});
    EXPECT_FALSE(work.catalogsByRoot().count(old.string()));
    EXPECT_FALSE(work.driveActivity().count(old.string()));

    m_volumes.clear();
    model.refreshDrives(model.state().runID);
    ASSERT_TRUE(waitUntil([&] { return coordinator.phase() == Coordinator::Phase::failed; }));
    EXPECT_EQ(coordinator.phaseMessage().toStdString(), "No mounted volumes were found.");
}

// A change of choice keeps the drive's probe, search, row and finds in step with it.
TEST_F(ScanLifecycleTest, ChoiceChangesStartStopAndForgetWhatEachDriveNeeds)
{
    const fs::path card = m_dir / "Card";
    fs::create_directories(card / "Lightroom");
    std::ofstream(card / "Lightroom" / "Trips.lrcat") << "catalog";
    const std::string root = card.string();
    m_volumes = {{.rootPath = root, .displayName = "Card"}};
    Coordinator coordinator(services(), m_pool);
    QCoro::waitFor(coordinator.beginSession());
    WholeMachineDriveWork& work = coordinator.driveWork();
    const auto settled = [&] { return !work.hasDriveWorkInFlight() && !work.isFindingLibraries(); };
    ASSERT_TRUE(waitUntil([&] { return settled() && work.results().size() == 1; }));
    ASSERT_TRUE(work.hasReadAccess(root));

    // A readable drive with nothing queued is searched at once, without being reached again.
    coordinator.setDriveChoice(Coordinator::DriveChoice::scanAndLookForCatalogs, root);
    EXPECT_TRUE(work.isSearching(root));
    EXPECT_EQ(work.driveActivity().at(root).kind, WholeMachineDriveActivity::Kind::searching);
    EXPECT_EQ(work.driveActivity().at(root).foldersChecked, 0);
    EXPECT_FALSE(work.isRunningDriveWork());
    ASSERT_TRUE(waitUntil([&] { return settled() && work.catalogsByRoot().count(root); }));
    EXPECT_EQ(coordinator.libraryOrchestrator().candidates().size(), 1u);

    // Back to a plain scan: the finds go, and the drive is not reached again.
    coordinator.setDriveChoice(Coordinator::DriveChoice::scan, root);
    EXPECT_FALSE(work.catalogsByRoot().count(root));
    EXPECT_FALSE(work.driveActivity().count(root));
    EXPECT_FALSE(work.isRunningDriveWork());
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_TRUE(coordinator.libraryOrchestrator().candidates().empty());

    // Not scanned: the row goes with the choice; scanned again, the drive is reached and checked.
    coordinator.setDriveChoice(Coordinator::DriveChoice::dontScan, root);
    EXPECT_TRUE(work.results().empty());
    EXPECT_FALSE(work.previewSourceIdentities().count(root));
    coordinator.setDriveChoice(Coordinator::DriveChoice::dontScan, root);  // unchanged: nothing starts
    EXPECT_FALSE(work.hasDriveWorkInFlight());
    coordinator.setDriveChoice(Coordinator::DriveChoice::scan, root);
    EXPECT_EQ(work.driveActivity().at(root).kind, WholeMachineDriveActivity::Kind::connecting);
    ASSERT_TRUE(waitUntil([&] { return settled() && work.results().size() == 1; }));
}

// A new session starts from nothing the last one found or chose: its drives are searched again.
TEST_F(ScanLifecycleTest, ANewSessionForgetsTheFindsAndChoicesOfTheLastOne)
{
    const fs::path card = m_dir / "Card";
    fs::create_directories(card / "Lightroom");
    std::ofstream(card / "Lightroom" / "Trips.lrcat") << "catalog";
    m_volumes = {{.rootPath = card.string(), .displayName = "Card"}};
    Coordinator coordinator(services(), m_pool);
    EXPECT_TRUE(coordinator.presentationTakesFocus());
    WholeMachineCoordinatorSheetModel model(coordinator, [] { return int64_t(0); });
    QCoro::waitFor(coordinator.beginSession());
    WholeMachineDriveWork& work = coordinator.driveWork();
    coordinator.setDriveChoice(Coordinator::DriveChoice::scanAndLookForCatalogs, card.string());
    ASSERT_TRUE(waitUntil([&] { return !work.hasDriveWorkInFlight() && work.catalogsByRoot().count(card.string()); }));
    ASSERT_TRUE(waitUntil([&] { return !work.discoveredLibraries().empty(); }));
    work.setMaterializeForMissingThumbnails(true);

    model.cancelChoosing(model.state().runID);
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::idle);
    QCoro::waitFor(coordinator.beginSession());
    EXPECT_TRUE(work.catalogsByRoot().empty()) << "nothing found before is taken for this session's search";
    EXPECT_TRUE(work.discoveredLibraries().empty());
    EXPECT_FALSE(work.materializeForMissingThumbnails());
    EXPECT_TRUE(work.previewSourceIdentities().empty());
}

}  // namespace
}  // namespace ovelmere
