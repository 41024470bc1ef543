#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "app/scan/testing/CoreApplication.h"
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

}  // namespace
}  // namespace ovelmere
