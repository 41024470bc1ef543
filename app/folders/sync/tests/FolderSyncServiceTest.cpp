/*
 * Runs the sync service against a real catalogue database and real files in a temporary folder.
 * The usual path is to open the catalogue, store an accepted time for a folder, let the service
 * load it, then feed it passes by hand through probeOnce or ingestSweep and read the outcome from
 * sweep(). A new folder time normally has to be seen in two passes before the folder is compared
 * with the catalogue, which is why many calls come in pairs. The later tests hold coroutines at
 * promises to fix the order in which overlapping batches, diffs and rechecks meet.
 */
#include "app/folders/sync/FolderSyncService.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QPromise>
#include <QSemaphore>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>
#include <sys/stat.h>

#include "app/folders/sync/FolderSyncApplyRun.h"
#include "app/folders/sync/FolderSyncWatchChoices.h"
#include "app/folders/tests/CataloguedPhotos.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::catalogueThroughCore;
using ovelmere::testing::catalogueJpeg;
namespace fs = std::filesystem;

namespace {

// Opens the catalogue in `dir` and makes each folder with an "old.jpg" the catalogue holds.
::testing::AssertionResult openWithCataloguedFolders(const ovelmere::testing::TempDir& dir,
                                                     const std::vector<std::string>& folders)
{
    // The catalogue has to be open before a file can be catalogued. waitFor runs an event loop
    // until the coroutine ends, so a plain test body can call it.
    if (!QCoro::waitFor(coreapi::initializeCatalogue((dir / "catalogue.db").string())))
        return ::testing::AssertionFailure() << "the catalogue did not open";
    for (const std::string& folder : folders) {
        fs::create_directories(folder);
        std::ofstream(folder + "/old.jpg") << "x";
        // With old.jpg in the catalogue its folder counts as catalogued; files written later are
        // the additions the tests look for.
        if (!catalogueJpeg(folder + "/old.jpg"))
            return ::testing::AssertionFailure() << folder << "/old.jpg was not catalogued";
    }
    return ::testing::AssertionSuccess();
}

// One folder more than the service diffs at once, named under `dir`.
std::vector<std::string> moreFoldersThanDiffsAtOnce(const ovelmere::testing::TempDir& dir)
{
    const std::string root = fs::canonical(dir.path()).string();
    std::vector<std::string> folders;
    // The <= gives one folder more than the bound. The names sort in index order as long as the
    // index has a single digit, which matters to the big-batch test: it compares this list with a
    // sorted one.
    for (int index = 0; index <= FolderSyncService::kConcurrentSweepDiffs; ++index)
        folders.push_back(root + "/Day" + std::to_string(index));
    return folders;
}

// Gives each folder a photo the catalogue lacks and an accepted time of 1, hands `service` the
// folders as its catalogue and loads the accepted times.
::testing::AssertionResult loadStaleBaseline(FolderSyncService& service, const std::vector<std::string>& folders)
{
    std::vector<coreapi::DirectorySyncState> states;
    for (const std::string& folder : folders) {
        std::ofstream(folder + "/new.jpg") << "x";
        // An accepted time of 1 differs from the times of 200 and up that the batches report, so
        // the folder looks changed, while a report of 1 means unchanged.
        states.push_back({.directoryPath = folder, .lastSyncMtime = 1});
    }
    QCoro::waitFor(coreapi::updateDirectorySyncStates(states));
    service.adoptCatalogueSnapshot({folders.begin(), folders.end()});
    // Called here to load the stored times; the folders it returns are not needed. The size check
    // then makes sure that as many rows arrived as folders were given.
    QCoro::waitFor(service.directoriesChangedNow());
    if (!service.sweep().isBaselineLoaded() || service.sweep().baseline().size() != folders.size())
        return ::testing::AssertionFailure() << "the accepted times were not loaded";
    return ::testing::AssertionSuccess();
}

// Whether `future` finishes while the event loop runs; the minute's limit only keeps a fault
// from hanging the test.
bool finishes(const QFuture<void>& future)
{
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::minutes(1), &loop, &QEventLoop::quit);
    // The signal is connected before the future is set, so a finish cannot be missed. A future
    // that is already finished skips the loop.
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    return future.isFinished();
}

// Holds the service's disk-read queue from when `held` finishes until release(): every read
// queued after it waits.
class QueueHold {
public:
    explicit QueueHold(FolderSyncService& service) : m_state(std::make_shared<State>())
    {
        m_state->held.start();
        // The job keeps its own reference to the state, so it can still run if this object is gone
        // first. A release that comes before the job reaches acquire() is remembered by the
        // semaphore.
        service.ioQueueForTesting().start([state = m_state] {
            state->held.finish();
            state->release.acquire();
        });
    }
    // Releases when a test returns early, as after a failed ASSERT, so the queue's thread is not
    // left blocked.
    ~QueueHold() { release(); }
    QFuture<void> held() { return m_state->held.future(); }
    void release()
    {
        // exchange returns the old flag, so an explicit release() followed by the destructor gives
        // the semaphore one permit, not two.
        if (!std::exchange(m_released, true))
            m_state->release.release();
    }

private:
    struct State {
        QPromise<void> held;
        QSemaphore release;
    };
    std::shared_ptr<State> m_state;
    bool m_released = false;
};

QCoro::Task<void> finishOnReturn(QCoro::Task<void> task, QPromise<void>& ended)
{
    // The task was moved into this coroutine's frame and lives there until it ends. `ended` is a
    // reference and has to outlive the whole wait.
    co_await std::move(task);
    ended.finish();
}

// The unreadable-file answers the exclusion hooks give: coroutines of their own, as the hooks that
// count and hold the diffs capture the test's state.
QCoro::Task<std::set<std::string>> unreadableAnswer(std::set<std::string> files)
{
    // A parameter is stored in the coroutine's frame, whereas a lambda that is itself a coroutine
    // reaches its captures through the lambda object.
    co_return files;
}

// Answers that no file is remembered as unreadable once `release` is finished, then runs `resumed`.
QCoro::Task<std::set<std::string>> nothingUnreadableAfter(QFuture<void> release, std::function<void()> resumed = {})
{
    co_await release;
    // Runs before the waiting diff gets its answer, so a test can note the moment the diff is
    // about to go on.
    if (resumed)
        resumed();
    co_return std::set<std::string>{};
}

}  // namespace

TEST(FolderSyncService, PhotosAddedToACataloguedFolderArePendingAfterTwoProbesOfTheSameTime)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::string folder = fs::canonical(dir.path()).string() + "/Trip";
    ASSERT_TRUE(openWithCataloguedFolders(dir, {folder}));
    struct stat status {};
    ::stat(folder.c_str(), &status);
    // Stored before the service exists, so that its first load finds it. The 100 seconds make the
    // folder's present time differ from the accepted one even if the whole test runs within one
    // second.
    QCoro::waitFor(coreapi::updateDirectorySyncStates({{.directoryPath = folder, .lastSyncMtime = status.st_mtim.tv_sec - 100}}));

    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        std::ofstream(folder + "/" + name) << "x";
    FolderSyncService service(std::chrono::hours(1));
    QCoro::waitFor(service.probeOnce());
    EXPECT_EQ(service.sweep().pendingAddCount(), 0);  // one sighting of the new time
    QCoro::waitFor(service.probeOnce());
    EXPECT_EQ(service.sweep().pendingAddCount(), 3);
    // old.jpg is in the catalogue already, so three of the four files are additions.
    EXPECT_EQ(service.sweep().changedDirCounts().at(folder), (SyncDiff{.adds = 3, .removals = 0}));
}


TEST(FolderSyncApplyRun, RemovesVanishedRecordsCataloguesNewFilesAndAcceptsTheFolder)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::string folder = fs::canonical(dir.path()).string() + "/Trip";
    fs::create_directories(folder);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((dir / "catalogue.db").string())));
    for (const char* name : {"a.jpg", "gone.jpg", ".hidden.jpg"}) {
        std::ofstream(folder + "/" + name) << "x";
        // Files named here directly are catalogued, even the hidden one, which a walk of the
        // folder would not list. gone.jpg is deleted after it got its record.
        QCoro::waitFor(catalogueThroughCore({folder + "/" + name}));
    }
    fs::remove(folder + "/gone.jpg");
    for (const char* name : {"n1.jpg", "n2.jpg"})
        std::ofstream(folder + "/" + name) << "x";

    FolderSyncService service(std::chrono::hours(1));
    service.adoptCatalogueSnapshot({folder});
    std::vector<FolderSyncConfirmation> asked;
    std::vector<std::string> unavailable;
    // The hooks stand in for the dialogs and record what they are given. Returning true from
    // confirm lets the sync go on; the missing folder is reported through showUnavailable and does
    // not stop the work on Trip.
    QCoro::waitFor(syncFolderChanges(&service, {folder, folder + "/missing"}, true,
                                     {.catalogueFiles = catalogueThroughCore,
                                      .confirm = [&](const FolderSyncConfirmation& c) {
                                          asked.push_back(c);
                                          return true;
                                      },
                                      .showUnavailable = [&](const std::vector<std::string>& d) { unavailable = d; }}));

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].addCount, 2);
    // .hidden.jpg still exists on disk, but the walk does not see it, so its record is up for
    // removal like that of gone.jpg. The expected order is by path, and a dot comes before
    // letters.
    EXPECT_EQ(asked[0].removals, (std::vector<std::string>{folder + "/.hidden.jpg", folder + "/gone.jpg"}));
    EXPECT_EQ(unavailable, std::vector<std::string>{folder + "/missing"});
    std::set<std::string> names;
    for (const auto& record : QCoro::waitFor(coreapi::imageRecordsInDirectory(folder, coreapi::MediaType::both)))
        names.insert(record.fileName);
    EXPECT_EQ(names, (std::set<std::string>{"a.jpg", "n1.jpg", "n2.jpg"}));  // the walk skips the hidden file
    const auto states = QCoro::waitFor(coreapi::directorySyncStatesChecked());
    struct stat status {};
    ::stat(folder.c_str(), &status);
    // The stored time equals the folder's own in whole seconds, so the next pass sees no change.
    EXPECT_TRUE(std::any_of(states.rows.begin(), states.rows.end(), [&](const auto& row) {
        return row.directoryPath == folder && row.lastSyncMtime == status.st_mtim.tv_sec;
    }));
}

TEST(FolderSyncService, APhotoDroppedIntoANewEmptySubfolderMakesItsParentPending)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::string folder = fs::canonical(dir.path()).string() + "/Trip";
    ASSERT_TRUE(openWithCataloguedFolders(dir, {folder}));
    // The old accepted time makes Trip itself look changed, so the two probes compare it and find
    // New.
    QCoro::waitFor(coreapi::updateDirectorySyncStates({{.directoryPath = folder, .lastSyncMtime = 1}}));
    fs::create_directories(folder + "/New");

    FolderSyncService service(std::chrono::hours(1));
    QCoro::waitFor(service.probeOnce());
    QCoro::waitFor(service.probeOnce());
    EXPECT_EQ(service.sweep().pendingAddCount(), 0);  // only an empty folder came: watched, not pending
    EXPECT_EQ(service.watchedChildFolders(), QStringList{QString::fromStdString(folder + "/New")});

    std::ofstream(folder + "/New/x.jpg") << "x";
    QCoro::waitFor(service.probeOnce());
    EXPECT_EQ(service.sweep().pendingAddCount(), 0);  // its new time seen once
    QCoro::waitFor(service.probeOnce());
    EXPECT_EQ(service.sweep().pendingAddCount(), 1);
    // New is not catalogued, so its photo is counted under Trip, the catalogued folder above it.
    EXPECT_EQ(service.sweep().changeCounts(folder), (SyncDiff{.adds = 1, .removals = 0}));
}

TEST(FolderSyncService, AFolderAnImportListedIsComparedOnceAndThenSettles)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    const std::string quiet = root + "/Quiet";
    const std::string busy = root + "/Busy";
    ASSERT_TRUE(openWithCataloguedFolders(dir, {quiet, busy}));
    FolderSyncService service(std::chrono::hours(1));
    ASSERT_TRUE(QCoro::waitFor(service.recordFirstComparisons({busy, quiet})));
    const auto stored = QCoro::waitFor(coreapi::directorySyncStatesForPaths({busy, quiet}));
    ASSERT_EQ(stored.rows.size(), 2u);
    for (const auto& row : stored.rows)
        EXPECT_EQ(row.firstComparisonGeneration, service.sweep().firstComparisons().at(row.directoryPath).generation);

    std::ofstream(busy + "/late.jpg") << "x";  // arrived while the import ran
    QCoro::waitFor(service.probeOnce());     // one sighting is enough for an owed comparison
    EXPECT_EQ(service.sweep().changeCounts(busy), (SyncDiff{.adds = 1, .removals = 0}));
    // No counts at all, rather than a diff of zeros: Quiet was compared, nothing differed, and it
    // is not listed as changed.
    EXPECT_FALSE(service.sweep().changeCounts(quiet));
    EXPECT_FALSE(service.sweep().firstComparisons().contains(quiet));  // completed in the catalogue
    EXPECT_TRUE(service.sweep().firstComparisons().contains(busy));    // settled, still owed

    const auto after = QCoro::waitFor(coreapi::directorySyncStatesForPaths({quiet}));
    ASSERT_EQ(after.rows.size(), 1u);
    EXPECT_FALSE(after.rows[0].firstComparisonGeneration);
    struct stat status {};
    ::stat(quiet.c_str(), &status);
    // The accepted time may lie one second behind the folder's: a folder changed in the second of
    // its walk is recorded one second older, for example 499 for 500.
    EXPECT_LE(status.st_mtim.tv_sec - after.rows[0].lastSyncMtime, 1);
    EXPECT_EQ(after.rows[0].lastSyncMtime, service.sweep().baseline().at(quiet));
}

TEST(FolderSyncService, AReseedAskedWhileBusyRunsWithTheNextBatch)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    const std::string folder = root + "/Trip";
    ASSERT_TRUE(openWithCataloguedFolders(dir, {folder}));
    QCoro::waitFor(coreapi::updateDirectorySyncStates({{.directoryPath = folder, .lastSyncMtime = 1}}));
    struct stat status {};
    ::stat(folder.c_str(), &status);

    bool busy = true;
    FolderSyncService service(std::chrono::hours(1));
    // The check holds `busy` by reference, so setting the variable changes what the next pass is
    // told.
    service.setBusyCheck([&] { return busy; });
    QCoro::waitFor(service.probeOnce());  // loads the baseline; the batch itself is dropped
    QCoro::waitFor(service.reseedWatchedRoot(root));
    service.stopWatchingRoot(root);
    EXPECT_TRUE(service.deferredReseedRoots().empty());  // switched off again before it ran
    // Asked for while busy, the reseed is put off and its root remembered; the accepted time stays
    // at 1 until it runs.
    QCoro::waitFor(service.reseedWatchedRoot(root));
    EXPECT_EQ(service.deferredReseedRoots(), std::set<std::string>{root});
    EXPECT_EQ(service.sweep().baseline().at(folder), 1);

    busy = false;
    QCoro::waitFor(service.probeOnce());
    EXPECT_TRUE(service.deferredReseedRoots().empty());
    // The reseed takes the folder's time on disk in place of the 1, both in memory and, as the
    // next check shows, in the catalogue.
    EXPECT_EQ(service.sweep().baseline().at(folder), status.st_mtim.tv_sec);
    const auto stored = QCoro::waitFor(coreapi::directorySyncStatesForPaths({folder}));
    ASSERT_EQ(stored.rows.size(), 1u);
    EXPECT_EQ(stored.rows[0].lastSyncMtime, status.st_mtim.tv_sec);
}

TEST(FolderSyncService, AFileRememberedAsUnreadableIsNoAdditionWhileItIsNotCatalogued)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::string folder = fs::canonical(dir.path()).string() + "/Trip";
    fs::create_directories(folder + "/Day");
    for (const char* name : {"/old.jpg", "/new.jpg", "/broken.jpg", "/Day/broken.jpg"})
        std::ofstream(folder + name) << "x";
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((dir / "catalogue.db").string())));
    ASSERT_TRUE(catalogueJpeg(folder + "/old.jpg"));

    FolderSyncService service(std::chrono::hours(1));
    EXPECT_FALSE(QCoro::waitFor(service.diffDirectory(folder)))
        << "without the catalogue's folders there is no diff, however many photos are new";
    service.adoptCatalogueSnapshot({folder});
    const auto without = QCoro::waitFor(service.diffDirectory(folder));
    ASSERT_TRUE(without);
    // The three are new.jpg, broken.jpg and Day/broken.jpg: Day is not catalogued, so its file
    // counts towards Trip.
    EXPECT_EQ(without->adds.size(), 3u);

    std::vector<std::string> asked;
    service.setUnreadableExclusion([&](std::string directory) {
        asked.push_back(directory);
        // old.jpg is in the answer too. The two broken files drop out of the three additions,
        // leaving new.jpg, but a catalogued file must not drop out of the comparison, or it would
        // look removed.
        return unreadableAnswer({folder + "/broken.jpg", folder + "/Day/broken.jpg", folder + "/old.jpg"});
    });
    const auto with = QCoro::waitFor(service.diffDirectory(folder));
    ASSERT_TRUE(with);
    EXPECT_EQ(asked, std::vector<std::string>{folder});
    EXPECT_EQ(with->adds, std::set<std::string>{folder + "/new.jpg"});
    EXPECT_TRUE(with->removals.empty()) << "a catalogued file remembered as unreadable is still compared";
}

TEST(FolderSyncService, MonitorBatchesSeedAndStoreTheBaselineThenWaitWhileBusyAndRunDeferredReseeds)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    const std::string folder = root + "/Trip";
    ASSERT_TRUE(openWithCataloguedFolders(dir, {folder}));
    std::ofstream(folder + "/new.jpg") << "x";  // what a diff would find, were one started

    bool busy = true;
    FolderSyncService service(std::chrono::hours(1));
    service.setBusyCheck([&] { return busy; });
    service.adoptCatalogueSnapshot({folder});
    QCoro::waitFor(service.directoriesChangedNow());  // loads the (empty) stored baseline
    ASSERT_TRUE(service.sweep().isBaselineLoaded());
    ASSERT_TRUE(service.sweep().baseline().empty());

    QCoro::waitFor(service.ingestSweep({{folder, 100}}, {}));  // the first batch seeds, busy or not
    EXPECT_EQ(service.sweep().baseline().at(folder), 100);
    const auto seeded = QCoro::waitFor(coreapi::directorySyncStatesForPaths({folder}));
    ASSERT_EQ(seeded.rows.size(), 1u);
    EXPECT_EQ(seeded.rows[0].lastSyncMtime, 100) << "the seed is stored, so the next launch compares against it";

    // Two sightings of 200 would normally be enough to compare the folder and find new.jpg.
    for (int sighting = 0; sighting < 2; ++sighting)
        QCoro::waitFor(service.ingestSweep({{folder, 200}}, {}));
    EXPECT_TRUE(service.sweep().changedDirCounts().empty()) << "batches are dropped while another long pass runs";

    QCoro::waitFor(service.reseedWatchedRoot(root));
    EXPECT_EQ(service.deferredReseedRoots(), std::set<std::string>{root});
    busy = false;
    QCoro::waitFor(service.ingestSweep({{folder, 200}}, {}));
    EXPECT_TRUE(service.deferredReseedRoots().empty()) << "the next batch runs the deferred reseed";
    struct stat status {};
    ::stat(folder.c_str(), &status);
    // The accepted time comes from the disk, not from the 200 in the batch.
    EXPECT_EQ(service.sweep().baseline().at(folder), status.st_mtim.tv_sec);
    EXPECT_TRUE(service.sweep().changedDirCounts().empty()) << "that batch itself is not compared";

    fs::create_directories(folder + "/Day");
    QCoro::waitFor(service.recordCataloguedDirectories({folder + "/Day"}));
    EXPECT_TRUE(service.sweep().cataloguedDirectories().contains(folder + "/Day"))
        << "a folder the application wrote into counts as catalogued before the monitor lists it";
}

TEST(FolderSyncService, AMonitorBatchIsNotComparedForAFolderSwitchedOffSinceItsProbe)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    const std::string folder = root + "/Trip";
    ASSERT_TRUE(openWithCataloguedFolders(dir, {folder}));
    platform::Preferences preferences(dir.path() / "preferences.json");
    // Declared before the service, which reads through the pointer it is given, so the choices are
    // destroyed after it.
    FolderSyncWatchMapCache choices(preferences);
    FolderSyncService service(std::chrono::hours(1));
    service.setWatchChoices(&choices);
    service.adoptCatalogueSnapshot({folder});
    QCoro::waitFor(service.directoriesChangedNow());
    QCoro::waitFor(service.ingestSweep({{folder, 100}}, {}));  // seeds the baseline
    ASSERT_EQ(service.sweep().baseline().at(folder), 100);

    // The choice is written for the root and also holds for Trip below it. The service has to look
    // it up when a batch arrives, as the batch itself still names the folder.
    choices.write({root}, false);  // the user stops watching after the probe read its choices
    for (int sighting = 0; sighting < 2; ++sighting)
        QCoro::waitFor(service.ingestSweep({{folder, 200}}, {}));
    EXPECT_TRUE(service.sweep().changedDirCounts().empty());
    // The time of 200 is not accepted either, so the change can still be noticed when watching is
    // switched on again.
    EXPECT_EQ(service.sweep().baseline().at(folder), 100);

    choices.write({root}, true);
    for (int sighting = 0; sighting < 2; ++sighting)
        QCoro::waitFor(service.ingestSweep({{folder, 200}}, {}));
    // The folder holds nothing but the catalogued old.jpg, so the diff is empty and 200 becomes
    // the accepted time. With a new photo the time would stay unaccepted while the addition is
    // pending.
    EXPECT_EQ(service.sweep().baseline().at(folder), 200) << "watched again, the change is compared and accepted";
}

TEST(FolderSyncService, OnlyListedFoldersTheSweepDoesNotCompareYetNeedAFirstComparison)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    const std::string known = root + "/Known";  // catalogued, with an accepted time
    const std::string owed = root + "/Owed";    // catalogued, with an accepted time and an owed comparison
    const std::string fresh = root + "/Fresh";  // not catalogued yet
    const std::string unstored = root + "/Unstored";  // catalogued, no accepted time
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((dir / "catalogue.db").string())));
    for (const std::string& folder : {known, owed, fresh, unstored}) {
        fs::create_directories(folder);
        std::ofstream(folder + "/a.jpg") << "x";
    }
    for (const std::string& folder : {known, owed, unstored})
        ASSERT_TRUE(catalogueJpeg(folder + "/a.jpg"));
    QCoro::waitFor(coreapi::updateDirectorySyncStates({{.directoryPath = known, .lastSyncMtime = 5},
                                                       {.directoryPath = owed, .lastSyncMtime = 5}}));
    FolderSyncService service(std::chrono::hours(1));
    service.adoptCatalogueSnapshot({known, owed, unstored});
    QCoro::waitFor(service.directoriesChangedNow());  // loads the accepted times
    // Owed now has an accepted time and a first comparison still to come, and the second fact
    // decides: it is returned below, while Known is not.
    ASSERT_TRUE(QCoro::waitFor(service.recordFirstComparisons({owed})));

    // The expected result is in path order, not in the order asked for.
    EXPECT_EQ(service.firstListingFolders({known, owed, fresh, unstored}),
              (std::vector<std::string>{fresh, owed, unstored}));
}

TEST(FolderSyncService, AMenuSyncBeforeTheFirstLoadWaitsForTheLoadAlreadyRunning)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::string folder = fs::canonical(dir.path()).string() + "/Trip";
    ASSERT_TRUE(openWithCataloguedFolders(dir, {folder}));
    QCoro::waitFor(coreapi::updateDirectorySyncStates({{.directoryPath = folder, .lastSyncMtime = 1}}));

    FolderSyncService service(std::chrono::hours(1));
    // The monitor's load, still reading as a rule. On a loaded machine the catalogue may answer
    // before the load awaits it, and the load then ends here; the sync's answer is the same.
    service.loadBaselineIfNeeded();
    // The answer has to wait for the stored time of 1; without it there would be nothing to tell
    // that Trip has changed. Asking does not accept the folder's time, so the baseline is still 1.
    EXPECT_EQ(QCoro::waitFor(service.directoriesChangedNow()), std::vector<std::string>{folder});
    EXPECT_EQ(service.sweep().baseline().at(folder), 1);
}

TEST(FolderSyncService, ABatchIsTakenWhileAnotherFoldersDiffRunsAndAFolderInFlightIsNotDiffedAgain)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    const std::string slow = root + "/Slow";
    const std::string other = root + "/Other";
    ASSERT_TRUE(openWithCataloguedFolders(dir, {slow, other}));
    FolderSyncService service(std::chrono::hours(1));
    ASSERT_TRUE(loadStaleBaseline(service, {slow, other}));
    // Each diff asks once which files are remembered as unreadable; the slow folder's first diff
    // waits there until the test lets it go on.
    QPromise<void> reached;
    QPromise<void> released;
    reached.start();
    released.start();
    std::vector<std::string> diffed;
    service.setUnreadableExclusion([&](std::string directory) {
        diffed.push_back(directory);
        // Once `reached` is finished, a further diff of Slow would get a plain answer instead of
        // waiting; the `diffed` list would still show it.
        if (directory == slow && !reached.future().isFinished()) {
            reached.finish();
            return nothingUnreadableAfter(released.future());
        }
        return unreadableAnswer({});
    });

    QCoro::waitFor(service.ingestSweep({{slow, 200}}, {}));
    // A QCoro task starts running when it is called, so the diff proceeds without being awaited.
    // The task is kept and awaited after `released` is finished; awaiting it sooner would not
    // return.
    QCoro::Task<void> slowBatch = service.ingestSweep({{slow, 200}}, {});  // the second sighting: its diff starts
    ASSERT_TRUE(finishes(reached.future())) << "the slow folder's diff did not start";
    for (int sighting = 0; sighting < 2; ++sighting)
        QCoro::waitFor(service.ingestSweep({{slow, 250}, {other, 300}}, {}));
    EXPECT_EQ(service.sweep().changedDirCounts().count(other), 1u)
        << "the batches that came while the slow diff ran were compared, and their folder diffed";
    EXPECT_FALSE(service.sweep().changedDirCounts().contains(slow));

    released.finish();
    QCoro::waitFor(std::move(slowBatch));
    EXPECT_EQ(service.sweep().changedDirCounts().at(slow), (SyncDiff{.adds = 1, .removals = 0}));
    EXPECT_EQ(diffed, (std::vector<std::string>{slow, other})) << "a folder whose diff runs is not diffed again";
}

TEST(FolderSyncService, AMonitorBatchNotifiesOnlyWhenTheChangedFoldersOrTheirCountsMove)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::string folder = fs::canonical(dir.path()).string() + "/Trip";
    ASSERT_TRUE(openWithCataloguedFolders(dir, {folder}));
    FolderSyncService service(std::chrono::hours(1));
    ASSERT_TRUE(loadStaleBaseline(service, {folder}));
    std::vector<int64_t> announced;
    QObject::connect(&service, &FolderSyncService::pendingCountChanged,
                     [&](int64_t pendingAdds) { announced.push_back(pendingAdds); });

    // The cases run in order on one service, and each later one depends on the state left before
    // it. The pending count goes from 0 to 1 at the second sighting of 200, and back to 0 when the
    // folder reports its accepted time of 1 again; passes that change nothing announce nothing.
    struct Case { const char* pass; int64_t mtime; std::vector<int64_t> announced; };
    const Case cases[] = {
        {"first sighting of a new time", 200, {}},
        {"second sighting: changed and diffed", 200, {1}},
        {"again at the time it was diffed at", 200, {}},
        {"back at its accepted time", 1, {0}},
        {"still at its accepted time", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pass);
        announced.clear();
        QCoro::waitFor(service.ingestSweep({{folder, c.mtime}}, {}));
        EXPECT_EQ(announced, c.announced);
    }
}

TEST(FolderSyncService, ABigBatchDiffsAFewFoldersAtOnceAndEveryOtherInTurn)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::vector<std::string> folders = moreFoldersThanDiffsAtOnce(dir);
    ASSERT_TRUE(openWithCataloguedFolders(dir, folders));
    FolderSyncService service(std::chrono::hours(1));
    ASSERT_TRUE(loadStaleBaseline(service, folders));
    // Every diff waits at its unreadable-file question until the test lets them all go on.
    QPromise<void> allTurnsTaken;
    QPromise<void> released;
    allTurnsTaken.start();
    released.start();
    int waiting = 0;
    int mostWaiting = 0;
    std::vector<std::string> diffed;
    service.setUnreadableExclusion([&](std::string directory) {
        diffed.push_back(directory);
        // `waiting` counts the diffs held at the question, and `mostWaiting` keeps its peak, which
        // would pass the bound if one diff too many were let in.
        mostWaiting = std::max(mostWaiting, ++waiting);
        // The signal is given when as many diffs wait as may run at once. A diff started after the
        // release could bring the count to that number again, so a finished promise is left alone.
        if (waiting == FolderSyncService::kConcurrentSweepDiffs && !allTurnsTaken.future().isFinished())
            allTurnsTaken.finish();
        return nothingUnreadableAfter(released.future(), [&waiting] { --waiting; });
    });
    std::vector<DirectoryMtimeObservation> batch;
    for (const std::string& folder : folders)
        batch.push_back({folder, 200});

    QCoro::waitFor(service.ingestSweep(batch, {}));
    QCoro::Task<void> diffing = service.ingestSweep(batch, {});
    EXPECT_TRUE(finishes(allTurnsTaken.future())) << "fewer diffs than the bound ran together";
    // With a bound of N the batch has N + 1 folders: N have asked their question and one is
    // waiting for a turn.
    EXPECT_EQ(diffed.size(), static_cast<size_t>(FolderSyncService::kConcurrentSweepDiffs));
    released.finish();
    QCoro::waitFor(std::move(diffing));
    EXPECT_EQ(mostWaiting, FolderSyncService::kConcurrentSweepDiffs);
    std::sort(diffed.begin(), diffed.end());
    EXPECT_EQ(diffed, folders) << "the folder past the bound is diffed once a turn is free";
    EXPECT_EQ(service.sweep().pendingAddCount(), static_cast<int64_t>(folders.size()));
}

TEST(FolderSyncService, ABatchDuringARechecksReadDiffsTheFolderOnceAndTheRecheckLeavesItsMarkAlone)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::string folder = fs::canonical(dir.path()).string() + "/Trip";
    ASSERT_TRUE(openWithCataloguedFolders(dir, {folder}));
    FolderSyncService service(std::chrono::hours(1));
    ASSERT_TRUE(loadStaleBaseline(service, {folder}));
    // Each diff asks once which files are remembered as unreadable. The first waits there until
    // an import has listed the folder (so that it ends in a recheck), every later one until the
    // end of the test.
    QPromise<void> firstAsked, firstReleased, firstResumed, laterAsked, laterReleased;
    for (QPromise<void>* promise : {&firstAsked, &firstReleased, &firstResumed, &laterAsked, &laterReleased})
        promise->start();
    std::vector<std::string> diffed;
    service.setUnreadableExclusion([&](std::string directory) {
        // The list doubles as the counter: with the folder just appended, a size of 1 marks the
        // first diff.
        diffed.push_back(directory);
        const bool first = diffed.size() == 1;
        (first ? firstAsked : laterAsked).finish();
        if (!first)
            return nothingUnreadableAfter(laterReleased.future());
        // Its walk is queued before this diff suspends again.
        return nothingUnreadableAfter(firstReleased.future(), [&firstResumed] { firstResumed.finish(); });
    });

    QCoro::waitFor(service.ingestSweep({{folder, 200}}, {}));
    QCoro::Task<void> firstBatch = service.ingestSweep({{folder, 200}}, {});
    ASSERT_TRUE(finishes(firstAsked.future())) << "the folder's diff did not start";
    // Owing a first comparison also means that one sighting is enough, so the single batch at 300
    // below starts a diff.
    ASSERT_TRUE(QCoro::waitFor(service.recordFirstComparisons({folder})));
    // The first diff's walk runs between two holds of the queue, so that its recheck's read
    // waits behind the second.
    QueueHold beforeWalk(service);
    ASSERT_TRUE(finishes(beforeWalk.held()));
    // Letting the diff go queues its walk behind the first hold; the second hold goes in after it.
    // Once the first is released, the queue runs the walk and stops again before the recheck's
    // read.
    firstReleased.finish();
    ASSERT_TRUE(finishes(firstResumed.future()));
    QueueHold beforeRead(service);
    beforeWalk.release();
    ASSERT_TRUE(finishes(beforeRead.held()));
    // Handles that result on this thread, so the first diff goes on to its recheck, whose read now
    // has to wait behind the second hold.
    QCoreApplication::processEvents();  // the walk's result, posted before the queue was held again

    QCoro::Task<void> duringRead = service.ingestSweep({{folder, 300}}, {});
    ASSERT_TRUE(finishes(laterAsked.future())) << "a batch during the recheck's read did not diff the folder";
    beforeRead.release();
    QCoro::waitFor(std::move(firstBatch));
    // The recheck is over, but the diff begun at 300 still waits for `laterReleased`. This batch
    // at 400 therefore meets a folder in flight; had the recheck cleared that mark, a third diff
    // would start.
    QCoro::Task<void> afterRecheck = service.ingestSweep({{folder, 400}}, {});
    laterReleased.finish();
    QCoro::waitFor(std::move(duringRead));
    QCoro::waitFor(std::move(afterRecheck));
    EXPECT_EQ(diffed, (std::vector<std::string>{folder, folder}))
        << "neither the recheck nor a batch after it began a second diff while the batch's diff ran";
    EXPECT_EQ(service.sweep().changeCounts(folder), (SyncDiff{.adds = 1, .removals = 0}));
}

TEST(FolderSyncService, DestroyingTheServiceEndsTheDiffsWaitingForATurnAndTheirBatchReturns)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    const std::vector<std::string> folders = moreFoldersThanDiffsAtOnce(dir);
    ASSERT_TRUE(openWithCataloguedFolders(dir, folders));
    // Held by pointer so that the test can destroy it while its diffs are suspended.
    auto service = std::make_unique<FolderSyncService>(std::chrono::hours(1));
    ASSERT_TRUE(loadStaleBaseline(*service, folders));
    // Every diff that takes a turn waits at its unreadable-file question until the service is gone.
    QPromise<void> allTurnsTaken, released, batchEnded;
    for (QPromise<void>* promise : {&allTurnsTaken, &released, &batchEnded})
        promise->start();
    std::vector<std::string> diffed;
    service->setUnreadableExclusion([&](std::string directory) {
        diffed.push_back(directory);
        if (diffed.size() == static_cast<size_t>(FolderSyncService::kConcurrentSweepDiffs))
            allTurnsTaken.finish();
        return nothingUnreadableAfter(released.future());
    });
    std::vector<DirectoryMtimeObservation> batch;
    for (const std::string& folder : folders)
        batch.push_back({folder, 200});

    QCoro::waitFor(service->ingestSweep(batch, {}));
    // The wrapper finishes `batchEnded` when the batch returns, which lets finishes() watch it
    // with a time limit; waitFor has none and would hang if the batch did not end.
    QCoro::Task<void> awaiting = finishOnReturn(service->ingestSweep(batch, {}), batchEnded);
    ASSERT_TRUE(finishes(allTurnsTaken.future()));
    // The order matters: releasing first would free a turn and let the last folder's diff run
    // while the service still exists.
    service.reset();
    released.finish();
    EXPECT_TRUE(finishes(batchEnded.future())) << "the batch still awaits the diff that waited for a turn";
    // The bound is one less than the number of folders, so this count shows that the last folder's
    // question was not asked.
    EXPECT_EQ(diffed.size(), static_cast<size_t>(FolderSyncService::kConcurrentSweepDiffs))
        << "the diff that waited for a turn ran after all";
}
