/*
 * Runs the coordinator against real files in an isolated folder, a catalogue the tests fill and
 * callbacks they control. Assigning granted or materializing in the Fixture changes what the
 * coordinator reads at its next call, and QCoro::waitFor drives the asynchronous checks to their
 * end. The tests cover when the sheet is presented, how access prompts lead to a new check, the
 * estimates and disk room, and the launch notice for online-only photos.
 */
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"

#include <fstream>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Coordinator = ThumbnailBuildPlanCoordinator;

namespace {

// Member order matters: the coordinator comes after the folders, preferences, catalogue and state
// it refers to, so it is built after them and destroyed before. The callbacks capture this, so a
// Fixture must stay where it was built.
struct Fixture {
    ovelmere::testing::IsolatedUserFolders folders;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    std::set<std::string> granted;
    std::vector<std::string> prompted;
    bool materializing = false;
    // objectNameChanged serves as the start and stop signal. Qt emits it only when the name really
    // changes, so each announcement needs a new name.
    QObject materializeService;
    Coordinator coordinator{{
        .catalogue = catalogue,
        .preferences = preferences,
        .grantedRoots = [this] { return granted; },
        .promptForAccess = [this](std::string folder) -> QCoro::Task<void> {
            prompted.push_back(folder);
            co_return;
        },
        .materializeRunning = [this] { return materializing; },
        .observeMaterialize = [this](std::function<void()> changed) {
            return QObject::connect(&materializeService, &QObject::objectNameChanged, &materializeService,
                                    std::move(changed));
        },
    }};
    std::filesystem::path photos = folders.root() / "photos";

    Fixture()
    {
        ovelmere::testing::ensureCoreApplication();
        std::filesystem::create_directories(photos);
    }
    std::string photo(const std::string& name)
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its path is used.
        std::ofstream(photos / name) << "jpeg";
        return (photos / name).string();
    }
};

}  // namespace

TEST(ThumbnailBuildPlanCoordinator, ShowsTheSheetOnlyWhenThereIsSomethingToBuildOrExplain)
{
    Fixture fixture;
    const std::string cached = fixture.photo("cached.jpg");
    // An ofstream creates no folders, so without this the cache file would silently not appear.
    std::filesystem::create_directories(ThumbnailCacheBuilder::cacheFolder());
    std::ofstream(ThumbnailCacheBuilder::cacheURL(cached)) << "png";
    fixture.catalogue.add(1, cached);
    QCoro::waitFor(fixture.coordinator.present(Coordinator::Trigger::afterScan));
    EXPECT_EQ(fixture.coordinator.plan().cached, 1);
    EXPECT_FALSE(fixture.coordinator.isPresenting()) << "everything cached: nothing to show";

    fixture.granted = {fixture.photos.string()};
    fixture.catalogue.add(2, fixture.photo("new.jpg"), 0, 4);
    // Catalogued but never written: it passes the access test, then the cloud pass finds no file
    // and counts it missing.
    fixture.catalogue.add(3, (fixture.photos / "gone.jpg").string());
    fixture.catalogue.add(4, "/srv/elsewhere/x.jpg");
    QCoro::waitFor(fixture.coordinator.present(Coordinator::Trigger::manual));
    const auto& plan = fixture.coordinator.plan();
    EXPECT_TRUE(fixture.coordinator.isPresenting());
    EXPECT_EQ(plan.ready, 1);
    EXPECT_EQ(plan.missing, 1);
    EXPECT_EQ(plan.noAccess, 1);
    EXPECT_TRUE(plan.pendingRecords.empty());
    EXPECT_FALSE(fixture.coordinator.isReclassifying());
    EXPECT_FALSE(fixture.coordinator.isRefiningCloud());
    EXPECT_EQ(fixture.coordinator.buildCount(), 1);
    // The missing photo and the one without access; the cached one is not counted as skipped.
    EXPECT_EQ(fixture.coordinator.skippedCount(), 2);
    // Neither on a removable volume nor under /home, so the photo's own folder is what is asked
    // for.
    EXPECT_EQ(fixture.coordinator.missingRoots(), std::vector<std::string>{"/srv/elsewhere"});

    QCoro::waitFor(fixture.coordinator.present(Coordinator::Trigger::afterImport));
    EXPECT_EQ(fixture.coordinator.trigger(), Coordinator::Trigger::manual) << "a second present changes nothing";

    std::vector<coreapi::ImageRecord> requested;
    // Connected before build(), since the records arrive in a signal sent while it runs.
    QObject::connect(&fixture.coordinator, &Coordinator::buildRequested, [&](auto records) { requested = records; });
    fixture.coordinator.build();
    EXPECT_FALSE(fixture.coordinator.isPresenting());
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].filePath, (fixture.photos / "new.jpg").string());
    EXPECT_EQ(requested[0].id, 2);
}

TEST(ThumbnailBuildPlanCoordinator, GrantAccessPromptsForEachGrantableFolderThenChecksAgain)
{
    Fixture fixture;
    fixture.catalogue.add(1, fixture.photo("a.jpg"));
    QCoro::waitFor(fixture.coordinator.present(Coordinator::Trigger::manual));
    ASSERT_EQ(fixture.coordinator.grantableRoots(), std::vector<std::string>{fixture.photos.string()});
    const int64_t generation = fixture.coordinator.reclassifyGeneration();

    // Set before the call, because the check after the prompt reads it and the prompt here grants
    // nothing.
    fixture.granted = {fixture.photos.string()};
    QCoro::waitFor(fixture.coordinator.grantAccess());
    EXPECT_EQ(fixture.prompted, std::vector<std::string>{fixture.photos.string()});
    EXPECT_EQ(fixture.coordinator.reclassifyGeneration(), generation + 1);
    EXPECT_EQ(fixture.coordinator.plan().ready, 1);
    EXPECT_EQ(fixture.coordinator.plan().noAccess, 0);
}

TEST(ThumbnailBuildPlanCoordinator, APromptThatEndsAfterTheCoordinatorWentChecksNothingAgain)
{
    Fixture fixture;
    fixture.catalogue.add(1, fixture.photo("a.jpg"));
    int grantedReads = 0;
    // A separate coordinator, because the Fixture's own cannot be destroyed in mid-test. The
    // counter lives outside it and can still be read afterwards.
    auto coordinator = std::make_unique<Coordinator>(Coordinator::Services{
        .catalogue = fixture.catalogue,
        .preferences = fixture.preferences,
        .grantedRoots = [&grantedReads] {
            ++grantedReads;
            return std::set<std::string>{};
        },
        .promptForAccess = [](std::string) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));  // a modal prompt, quit meanwhile
        },
    });
    QCoro::waitFor(coordinator->present(Coordinator::Trigger::manual));
    ASSERT_EQ(coordinator->grantableRoots().size(), 1u);
    const int readsBefore = grantedReads;

    // The task starts at once and stops inside the sleeping prompt, so reset() destroys the
    // coordinator while the prompt is open.
    auto granting = coordinator->grantAccess();
    coordinator.reset();
    QCoro::waitFor(std::move(granting));
    EXPECT_EQ(grantedReads, readsBefore) << "no check runs for a coordinator that went";
}

TEST(ThumbnailBuildPlanCoordinator, EstimatesAndRoomFollowTheirFormulas)
{
    // 120,000 photos in 2.4 seconds is 50,000 a second; 4,000,000 would take 80 and is held at 60,
    // and none at all still gives 1. The refining figures fit 5,000 a second, held between 2 and
    // 600.
    EXPECT_DOUBLE_EQ(Coordinator::checkingEstimate(120'000), 2.4);
    EXPECT_DOUBLE_EQ(Coordinator::checkingEstimate(4'000'000), 60);
    EXPECT_DOUBLE_EQ(Coordinator::checkingEstimate(0), 1);
    EXPECT_DOUBLE_EQ(Coordinator::refiningEstimate(20'000), 4);
    EXPECT_DOUBLE_EQ(Coordinator::refiningEstimate(1'000), 2);
    EXPECT_DOUBLE_EQ(Coordinator::refiningEstimate(5'000'000), 600);

    Fixture fixture;
    struct Case { int64_t total; int64_t available; int64_t cloudBytes; bool fits; };
    // Equal free space with 250 GB to download fits the 1 TB disk but not the 2 TB one, so the
    // total size counts too. One byte over 250 GB marks the exact limit, and the extreme values
    // try the arithmetic at both ends of the range.
    const Case cases[] = {
        {2'000'000'000'000, 400'000'000'000, 150'000'000'000, true},
        {2'000'000'000'000, 400'000'000'000, 250'000'000'000, false},
        {1'000'000'000'000, 400'000'000'000, 250'000'000'000, true},
        {1'000'000'000'000, 400'000'000'000, 250'000'000'001, false},
        {1'000'000'000'000, 400'000'000'000, std::numeric_limits<int64_t>::max(), false},
        {1'000'000'000'000, std::numeric_limits<int64_t>::min(), 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cloudBytes);
        ThumbnailBuildPreflight::Plan plan;
        plan.ready = 2;
        plan.cloud = 3;
        plan.cloudBytesKnown = c.cloudBytes;
        plan.freeSpace = VolumeCapacity{.total = c.total, .availableImportant = c.available};
        fixture.coordinator.setPlan(plan);
        fixture.coordinator.setDownloadCloud(true);
        EXPECT_EQ(fixture.coordinator.cloudFitsOnDisk(), c.fits);
        // 2 ready plus 3 online-only give 5. Without room the 3 are skipped, though the download
        // is switched on.
        EXPECT_EQ(fixture.coordinator.buildCount(), c.fits ? 5 : 2);
        EXPECT_EQ(fixture.coordinator.skippedCount(), c.fits ? 0 : 3);
    }
}

TEST(ThumbnailBuildPlanCoordinator, LaunchNoticeRemembersTheDismissedCount)
{
    Fixture fixture;
    fixture.coordinator.setLaunchCloudNoticeCount(30);
    fixture.coordinator.dismissLaunchCloudNotice();
    EXPECT_EQ(fixture.preferences.integerValue(Coordinator::kDismissedKey), 30);
    EXPECT_EQ(fixture.coordinator.launchCloudNoticeCount(), 0);

    for (int64_t id = 1; id <= 12; ++id)
        fixture.catalogue.add(id, fixture.photo(std::to_string(id) + ".jpg"));
    QCoro::waitFor(fixture.coordinator.runLaunchCloudCheck());
    EXPECT_EQ(fixture.coordinator.launchCloudNoticeCount(), 0) << "local files are never online-only";
}

TEST(ThumbnailBuildPlanCoordinator, ADownloadThatStartsOrStopsDuringTheLaunchCheckLeavesTheNoticeAlone)
{
    Fixture fixture;
    for (int64_t id = 1; id <= 3; ++id)
        fixture.catalogue.add(id, fixture.photo(std::to_string(id) + ".jpg"));

    // Undisturbed, the check finds no online-only photo and clears the notice.
    fixture.coordinator.setLaunchCloudNoticeCount(7);
    QCoro::waitFor(fixture.coordinator.runLaunchCloudCheck());
    EXPECT_EQ(fixture.coordinator.launchCloudNoticeCount(), 0);

    // Started and stopped again before the check ends: neither end sees it, the observer does.
    fixture.coordinator.setLaunchCloudNoticeCount(7);
    // The check starts here and is still suspended while the download starts and stops.
    QCoro::Task<void> check = fixture.coordinator.runLaunchCloudCheck();
    // The flag changes before each signal, so a callback that reads it sees the new state.
    fixture.materializing = true;
    fixture.materializeService.setObjectName("started");
    fixture.materializing = false;
    fixture.materializeService.setObjectName("stopped");
    QCoro::waitFor(std::move(check));
    // An undisturbed check would have set this to 0, as above.
    EXPECT_EQ(fixture.coordinator.launchCloudNoticeCount(), 7);
}

TEST(ThumbnailBuildPlanCoordinator, TheLaunchCheckRunsOnceInTheCoordinatorsLifetime)
{
    Fixture fixture;
    fixture.catalogue.add(1, fixture.photo("1.jpg"));
    fixture.coordinator.setLaunchCloudNoticeCount(7);
    QCoro::waitFor(fixture.coordinator.runLaunchCheckOnce());
    EXPECT_EQ(fixture.coordinator.launchCloudNoticeCount(), 0) << "the first call counts: nothing is online-only";

    // Set again so that a second check would show by clearing it.
    fixture.coordinator.setLaunchCloudNoticeCount(7);
    QCoro::waitFor(fixture.coordinator.runLaunchCheckOnce());
    EXPECT_EQ(fixture.coordinator.launchCloudNoticeCount(), 7) << "a later call checks nothing";
}
