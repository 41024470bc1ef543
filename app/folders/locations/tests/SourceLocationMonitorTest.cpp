/*
 * Runs the source monitor through its cycle: load a snapshot of catalogued directories, sweep them
 * on another thread, apply the result through the event loop. LocalVolumes can hold a sweep in the
 * middle, which lets a test make requests or reload the snapshot while one is running.
 * SweepCounter counts applied sweeps from the monitor's creation, so tests wait for a running
 * total rather than for the next signal. Directory lists mostly come from a loader that names
 * folders which do not exist, while the first test uses real folders and a real catalogue.
 */
#include "app/folders/locations/SourceLocationMonitor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/folders/locations/SourceReachability.h"
#include "app/folders/locations/SourceVolumeLocality.h"
#include "app/folders/sync/FolderSyncWatchChoices.h"
#include "app/folders/sync/FolderWatchChoiceRevision.h"
#include "app/folders/tests/CataloguedPhotos.h"
#include "app/gallery/tab/GalleryScopeQueries.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

// Reports every volume as local. The sweep calls isNonLocal off the main thread, hence the atomic
// flags.
struct LocalVolumes : SourceVolumeLocality {
    std::vector<std::string> forgotten;
    // While set, a sweep that asks whether a volume is local waits here: a sweep asks only when
    // it is not a full one, so the sweep after a snapshot passes and the next one is held.
    std::atomic<bool> holding = false;
    // Tells the test that a sweep has really reached the wait; it is not reset when the sweep goes
    // on.
    std::atomic<bool> held = false;
    bool isNonLocal(const std::string&) override
    {
        while (holding) {
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void forget(const std::string& root) override { forgotten.push_back(root); }
};

// Counts the sweeps the monitor applies from its creation on, so that a sweep applied while
// a test awaits something else is not missed.
struct SweepCounter {
    int applied = 0;
    explicit SweepCounter(SourceLocationMonitor& monitor)
    {
        // The signal arrives while an event loop runs on the test's thread, so `applied` needs no
        // lock.
        QObject::connect(&monitor, &SourceLocationMonitor::sweepApplied, [this] { ++applied; });
    }
    // Runs the event loop until `total` sweeps have been applied (at most 10 s).
    void waitFor(int total)
    {
        // `total` counts from the monitor's creation: after waitFor(1), the next sweep is
        // waitFor(2). If the total has been reached already, the loop is not entered at all.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (applied >= total)
                loop.quit();
        });
        poll.start(5);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (applied < total)
            loop.exec();
        // A fatal assertion leaves just this helper; the calling test carries on after it.
        ASSERT_GE(applied, total);
    }
};

// Gives an unwanted extra sweep time to arrive, so that a following check of the count means
// something.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The order of members matters: the monitor is built from `preferences`, `volumes` and
// `watchChoices`, so they are declared before it and outlive it. `sweeps` follows directly so that
// no sweep goes uncounted.
struct MonitorFixture {
    ovelmere::testing::TempDir dir;
    platform::Preferences preferences{dir / "preferences.json"};
    FolderSyncWatchMapCache watchChoices{preferences};
    LocalVolumes volumes;
    SourceLocationMonitor monitor{preferences, volumes, watchChoices};
    SweepCounter sweeps{monitor};
    // A test that stops early lets a held sweep go, or the monitor's end would wait for it.
    ~MonitorFixture() { volumes.holding = false; }
};

// The list is taken by value, so the coroutine keeps its own copy and does not depend on the
// loader's temporary.
QCoro::Task<std::vector<std::string>> listed(std::vector<std::string> directories)
{
    co_return directories;
}

// Asks the gallery for the photos a scope lets through. A missing answer and an empty one both
// come back as an empty set.
std::set<int64_t> galleryIDs(const SourceGalleryReachabilityScope& scope)
{
    GalleryQueryState state;
    state.reach = scope;
    const std::optional<std::vector<int64_t>> ids = QCoro::waitFor(gallerySelectAllIDs(state));
    return ids ? std::set<int64_t>(ids->begin(), ids->end()) : std::set<int64_t>{};
}

}  // namespace

TEST(SourceLocationMonitor, ADriveTakenAwayIsDisconnectedWithinOneSweepAndComesBackWithIt)
{
    ovelmere::testing::ensureApplication();
    MonitorFixture f;
    // The canonical form resolves symbolic links in the temporary path, so string prefixes agree
    // with the paths the catalogue and monitor use.
    const std::string root = fs::canonical(f.dir.path()).string();
    const std::string media = root + "/media";
    const std::string drive = media + "/TESTDRIVE";
    for (const std::string& folder : {drive + "/DCIM/100", drive + "/DCIM/101", root + "/Photos"}) {
        fs::create_directories(folder);
        std::ofstream(folder + "/a.jpg") << "x";
    }
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((f.dir / "catalogue.db").string())));
    QCoro::waitFor(ovelmere::testing::catalogueThroughCore({drive + "/DCIM/100/a.jpg", drive + "/DCIM/101/a.jpg", root + "/Photos/a.jpg"}));
    const std::set<int64_t> everything = galleryIDs(SourceGalleryReachabilityScope::ordinary());
    ASSERT_EQ(everything.size(), 3u);

    // Set before the snapshot so that its directories are counted under the drive's own folder
    // rather than under "/".
    f.monitor.setMountRoots({media});
    QCoro::waitFor(f.monitor.refreshCatalogueSnapshot());
    f.sweeps.waitFor(1);
    EXPECT_TRUE(f.monitor.brokenRoots().empty());
    EXPECT_TRUE(f.monitor.hasCompletedAuthoritativeSweep());
    // The two are DCIM/100 and DCIM/101; DCIM itself holds no catalogued photo.
    EXPECT_EQ(f.monitor.volumeDirCounts().at(drive), 2);

    fs::rename(drive, root + "/away");  // unplugged: its folder is gone from the mount root
    f.monitor.volumeDidChange(drive);
    f.sweeps.waitFor(2);
    EXPECT_EQ(f.volumes.forgotten, std::vector<std::string>{drive});
    // Both directories on the drive are broken, and so the root climbs to the volume folder and is
    // listed once.
    EXPECT_EQ(f.monitor.brokenRoots(),
              (std::map<std::string, SourceLocationStatus>{{drive, SourceLocationStatus::driveDisconnected}}));
    // The second value is false because the folder inherits its status from the drive above it.
    EXPECT_EQ(f.monitor.status(drive + "/DCIM/100"),
              (SourceLocationMonitor::FolderStatus{SourceLocationStatus::driveDisconnected, false}));

    // All sources (the tree's one root is the temporary folder's top folder): the gallery keeps
    // the local folder and leaves the drive out.
    const std::string top = root.substr(0, root.find('/', 1));
    const SourceGalleryReachabilityScope scope = decideReachabilityScope({}, f.monitor.brokenRoots(), {top});
    const std::set<int64_t> reachable = galleryIDs(scope);
    EXPECT_EQ(reachable.size(), 1u);
    // The chosen folder lies beneath the broken drive, so nothing reachable is left and the
    // gallery is empty.
    EXPECT_EQ(galleryIDs(decideReachabilityScope({drive + "/DCIM"}, f.monitor.brokenRoots(), {})).size(), 0u);

    fs::rename(root + "/away", drive);
    f.monitor.volumeDidChange(drive);
    f.sweeps.waitFor(3);
    EXPECT_TRUE(f.monitor.brokenRoots().empty());
    EXPECT_EQ(galleryIDs(decideReachabilityScope({}, f.monitor.brokenRoots(), {top})), everything);
}

TEST(SourceLocationMonitor, SweepsWaitForASnapshotAndRequestsDuringOneFoldIntoOneMore)
{
    ovelmere::testing::ensureApplication();
    MonitorFixture f;
    // Without a snapshot the request starts nothing and the tick stays at 0.
    f.monitor.requestSweep();
    EXPECT_FALSE(f.monitor.sweepInFlight());
    EXPECT_EQ(f.monitor.sweepTick(), 0);

    f.monitor.setDirectoryLoader([] { return listed({"/nowhere/a", "/nowhere/Lib.photoslibrary/x"}); });
    QCoro::waitFor(f.monitor.refreshCatalogueSnapshot());
    // The directory inside a photo library is left out of the snapshot.
    EXPECT_EQ(f.monitor.catalogDirs(), std::vector<std::string>{"/nowhere/a"});
    f.sweeps.waitFor(1);

    // The first sweep has been applied, so the next one is a sampled sweep and stops at the volume
    // question.
    f.volumes.holding = true;
    f.monitor.requestSweep();
    ASSERT_TRUE(f.monitor.sweepInFlight());
    f.monitor.requestSweep();
    f.monitor.requestSweep();
    f.monitor.requestSweep();
    f.volumes.holding = false;
    f.sweeps.waitFor(3);
    // A fourth sweep, if the requests had not been folded, would show up in this time. The ticks
    // are 1 for the snapshot, 2 for the held sweep and 3 for the three requests together.
    spin(100);
    EXPECT_EQ(f.monitor.sweepTick(), 3) << "three requests during the second sweep fold into a third";
    EXPECT_FALSE(f.monitor.sweepInFlight());
    EXPECT_EQ(f.monitor.brokenRoots().at("/nowhere/a"), SourceLocationStatus::needsAccess);
}

TEST(SourceLocationMonitor, AResultOfAReloadedSnapshotIsDroppedAndSweptAgain)
{
    ovelmere::testing::ensureApplication();
    MonitorFixture f;
    f.monitor.setDirectoryLoader([] { return listed({"/nowhere/a"}); });
    QCoro::waitFor(f.monitor.refreshCatalogueSnapshot());
    f.sweeps.waitFor(1);
    f.volumes.holding = true;
    f.monitor.requestSweep();
    ASSERT_TRUE(f.monitor.sweepInFlight());
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for the sweep thread without running the event loop. The sweep must already be working
    // on the old snapshot when the reload starts, or there would be no stale result to drop.
    while (!f.volumes.held && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    ASSERT_TRUE(f.volumes.held) << "the sweep reached the volume question";
    // A reload begins while the sweep runs; the old result must not count as authoritative.
    f.monitor.setDirectoryLoader([] { return listed({"/nowhere/b"}); });
    QCoro::waitFor(f.monitor.refreshCatalogueSnapshot());
    // The first sweep covered the old list, so its completion no longer counts for the new one.
    EXPECT_FALSE(f.monitor.hasCompletedAuthoritativeSweep());
    f.volumes.holding = false;
    // The total of 2 is the first sweep plus the one for the new snapshot; applying the held
    // result as well would make 3.
    f.sweeps.waitFor(2);
    spin(50);
    EXPECT_EQ(f.sweeps.applied, 2) << "the held sweep's result is dropped, not applied";
    EXPECT_TRUE(f.monitor.hasCompletedAuthoritativeSweep());
    EXPECT_EQ(f.monitor.brokenRoots(),
              (std::map<std::string, SourceLocationStatus>{{"/nowhere/b", SourceLocationStatus::needsAccess}}));
}

TEST(SourceLocationMonitor, StatusInheritsFromTheLongestBrokenRootAndWatchDefaultsFollowVolumeSize)
{
    ovelmere::testing::ensureApplication();
    MonitorFixture f;
    // Exactly 10000 directories is the largest count still watched by default; the one added below
    // makes 10001 and turns the default off.
    std::vector<std::string> directories;
    for (int index = 0; index < 10000; ++index)
        directories.push_back("/media/x/Archive/" + std::to_string(index));
    f.monitor.setMountRoots({"/media/x"});
    f.monitor.setDirectoryLoader([directories] { return listed(directories); });
    QCoro::waitFor(f.monitor.refreshCatalogueSnapshot());
    EXPECT_TRUE(f.monitor.defaultWatchChoice("/media/x/Archive/1"));
    // Lies outside the mount root, so the size of the Archive volume does not affect it.
    EXPECT_TRUE(f.monitor.defaultWatchChoice("/home/me"));
    directories.push_back("/media/x/Archive/more");
    f.monitor.setDirectoryLoader([directories] { return listed(directories); });
    QCoro::waitFor(f.monitor.refreshCatalogueSnapshot());
    EXPECT_FALSE(f.monitor.defaultWatchChoice("/media/x/Archive/1"));
    // Two reloads can overlap the first sweep, whose result is then dropped, so one applied sweep
    // is all that can be relied on.
    f.sweeps.waitFor(1);
    spin(50);
    EXPECT_EQ(f.monitor.brokenRoots(),
              (std::map<std::string, SourceLocationStatus>{{"/media/x/Archive", SourceLocationStatus::driveDisconnected}}));
    using S = SourceLocationMonitor::FolderStatus;
    // The second value is true for the broken root itself and false for a folder beneath it.
    EXPECT_EQ(f.monitor.status("/media/x/Archive"), (S{SourceLocationStatus::driveDisconnected, true}));
    EXPECT_EQ(f.monitor.status("/media/x/Archive/7"), (S{SourceLocationStatus::driveDisconnected, false}));
    // Shares the text "/media/x/Archive" but is a sibling, so it inherits nothing.
    EXPECT_FALSE(f.monitor.status("/media/x/Archived"));
}

TEST(SourceLocationMonitor, StartingTwiceStartsOnce)
{
    ovelmere::testing::ensureApplication();
    MonitorFixture f;
    f.monitor.start();
    f.monitor.start();
    EXPECT_TRUE(f.monitor.isStarted());
    // One stop is enough after two starts: starts are not counted.
    f.monitor.stop();
    EXPECT_FALSE(f.monitor.isStarted());
}

// A sweep hung on a drive that does not answer does not hold the monitor's end: the monitor
// goes, and the sweep's thread is left to finish on its own.
TEST(SourceLocationMonitor, ItsEndDoesNotWaitForEverForAHungSweep)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    platform::Preferences preferences{dir / "preferences.json"};
    FolderSyncWatchMapCache watchChoices{preferences};
    static LocalVolumes volumes;  // the hung sweep reads it after the monitor is gone
    auto monitor = std::make_unique<SourceLocationMonitor>(preferences, volumes, watchChoices);
    SweepCounter sweeps(*monitor);
    monitor->setDirectoryLoader([] { return listed({"/nowhere/a"}); });
    QCoro::waitFor(monitor->refreshCatalogueSnapshot());
    sweeps.waitFor(1);
    volumes.holding = true;
    monitor->requestSweep();
    // Events are processed while waiting so that the monitor's own work on this thread can go on.
    // The sweep must be hanging before the monitor is destroyed, or the test would prove nothing.
    while (!volumes.held)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    monitor.reset();
    EXPECT_TRUE(volumes.held) << "the monitor went while its sweep still hung";
    // Lets the abandoned thread leave its loop.
    volumes.holding = false;
}

// The folder-access store names the sweep's bookmark roots only when it decodes as bookmarks.
TEST(SourceLocationMonitor, AnUndecodableBookmarkStoreNamesNoRoots)
{
    ovelmere::testing::ensureApplication();
    MonitorFixture f;
    f.monitor.setDirectoryLoader([] { return listed({"/nowhere/a"}); });
    QCoro::waitFor(f.monitor.refreshCatalogueSnapshot());
    f.sweeps.waitFor(1);
    // In order: valid Base64 text, text that is not Base64, a number in place of text, and an
    // array in place of an object. The braces make an object because the JSON library reads a list
    // of pairs starting with a string as keys and values; the last case needs array() to avoid
    // doubt.
    const struct {
        nlohmann::json store;
        std::set<std::string> roots;
    } cases[] = {{{{"/media/Card", "AAEC"}}, {"/media/Card"}},
                 {{{"/media/Card", "not Base64!"}}, {}},
                 {{{"/media/Card", 7}}, {}},
                 {nlohmann::json::array({"/media/Card"}), {}}};
    // The sweep after the snapshot is already counted, so the first case waits for 2. The store is
    // changed without a reload, which shows that a requested sweep picks up its current content.
    int applied = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store.dump());
        f.preferences.set(SourceLocationMonitor::kBookmarksKey, c.store);
        f.monitor.requestSweep();
        f.sweeps.waitFor(++applied);
        EXPECT_EQ(f.monitor.bookmarkRoots(), c.roots);
    }
}
