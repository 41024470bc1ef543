/*
 * Runs the library import against a real temporary catalogue and operation log, replacing only the
 * edges: competing writers, the catalogue read behind the thumbnail pass, and the Photos
 * callbacks. Most cases write small library fixtures, let loadCandidates build and tick the list,
 * adjust the ticks, call importSelectedLibraries, and then compare outcomes, log run, crash marker
 * and thumbnail requests. Runs are coroutines on the Qt event loop, so a case either blocks in
 * QCoro::waitFor or starts the run and pumps events until a flag changes. The job state is shared
 * by the whole process, so a case that abandons a run must leave that state itself.
 */
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/applephotos/ApplePhotosImportCatalogue.h"
#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/applephotos/testing/PhotosLibraryFixture.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/infrastructure/queues/DeferredWriterAdmission.h"
#include "app/lightroom/LightroomCatalogueWriter.h"
#include "app/lightroom/LightroomImportCoordinator.h"
#include "app/lightroom/LightroomImportRun.h"
#include "app/lightroom/testing/LightroomCatalogFixture.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScanSavedChoices.h"
#include "app/scan/testing/CoreApplication.h"
#include "app/wholemachine/libraries/WholeMachineJobMarker.h"
#include "app/wholemachine/tests/EventLoopWait.h"
#include "app/wholemachine/tests/SavedScanQueueHold.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRun.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using Orchestrator = WholeMachineLibraryOrchestrator;
using OutcomeKind = WholeMachineLibraryOutcome::Kind;
using Library = WholeMachineDiscoveredLibrary;

// Timers and queued events need a QCoreApplication. The fixture calls this in SetUp; the plain
// TEST cases have no fixture and call it as their first step.
void ensureApplication()
{
    ovelmere::testing::ensureCoreApplication();
}

// The limit is a ceiling for a run that hangs, not an expected duration. Callers wrap the result
// in ASSERT_TRUE, so a timeout ends the case before it reads state that was never reached.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
{
    return wholemachinetesting::waitUntil(done, limit);
}

// Creates the parent folders first, so one call can build a library package such as "Old/Aperture
// Library.aplibrary/Database/x". The default text is no database; it serves cases that need a file
// to exist but do not import it.
void write(const fs::path& path, const std::string& text = "data")
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement. A
    // following touch() therefore sets the final modification time, with no later write to move
    // it.
    std::ofstream(path) << text;
}

// Lets the event loop run for `span` without waiting for anything in particular.
void spinFor(std::chrono::milliseconds span)
{
    QElapsedTimer timer;
    timer.start();
    // processEvents returns as soon as nothing is pending, so the elapsed time ends the loop, not
    // a quiet queue. The 5 caps one round at 5 ms, which keeps a busy queue from running far past
    // the span.
    while (timer.elapsed() < span.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The task starts running at the call and goes on when the returned task object is dropped, so
// callers can start a run and carry on with the test. The pointers are copied into the coroutine,
// but what they point to must outlive the run; callers wait for `ended` before their locals go.
QCoro::Task<void> runToEnd(WholeMachineLibraryOrchestrator* orchestrator, LightroomImportCoordinator* lightroom,
                           ApplePhotosImportCoordinator* applePhotos, bool* ended)
{
    // The stop predicate here always answers no, so a stop in these cases can only come through
    // requestStop().
    co_await orchestrator->importSelectedLibraries(lightroom, applePhotos, true, false, [] { return false; });
    *ended = true;
}

// A Photos import's admission wait, held until the test lets it go on.
QCoro::Task<void> untilAdmitted(std::shared_ptr<bool> admitted)
{
    // Ends only when the test sets the flag; nothing else breaks the wait. The flag is held by
    // shared_ptr in the coroutine, so it stays valid however long the wait is suspended.
    while (!*admitted)
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
}

void touch(const fs::path& path, int64_t unixSeconds)
{
    // The first entry is the access time and the second the modification time. The cases use whole
    // seconds far apart, or 100 apart, to fix the order of the candidates, because files written
    // one after another could otherwise get nearly equal times.
    struct timespec times[2] = {{unixSeconds, 0}, {unixSeconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The catalogue read of the pass that follows a run: answered once `open`, at once when it already is.
struct CatalogueRead {
    // Open by default, so a case that does not care about the read gets its answer at once. Only
    // the case that checks the state during the read closes it.
    bool open = true;
    FollowUpRecords answer{};
};

// Takes the shared_ptr by value so the suspended coroutine owns the state it polls.
QCoro::Task<FollowUpRecords> readCatalogue(std::shared_ptr<CatalogueRead> read)
{
    while (!read->open)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    // The answer is read after the gate opens, so a test may still change it while the read is
    // waiting.
    co_return read->answer;
}

// What the follow-up asked of the thumbnail builder and the owed-pass report.
struct ThumbnailPass {
    // Only the number of records is kept, which is enough to show that the records read were the
    // ones passed on.
    size_t records = 0;
    std::optional<std::string> identity{};
};

// Plays another writer that holds the catalogue. With `busy` set, a coordinator that asks for
// admission has to defer its start, which is how the cases run into the start limit.
class OtherWriters : public DeferredWriterAdmission {
public:
    bool busy = false;
    bool hasCatalogueMutationInProgress() const override { return busy; }
    // The predicate passed in is ignored and the answer is never a refusal: the wait ends when
    // `busy` falls and then grants admission. A start withdrawn in the meantime can thus still be
    // granted here, and the coordinator has to refuse to begin on its own.
    QCoro::Task<bool> acquireDeferredWriterAdmission(std::function<bool()>) override
    {
        while (busy)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return true;
    }
    // Empty because granting admission records nothing, so there is nothing to give back. The only
    // state is `busy`, which belongs to the test.
    void releaseDeferredWriterAdmission() override {}
};

// A real catalogue, the operation log and the Lightroom import service as the application
// wires them; `runsImports` false leaves every started import running until the test ends it.
class LibraryRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the waitFor below, which needs a running application to drive its event
        // loop.
        ensureApplication();
        // A fatal failure in SetUp makes gtest skip the test body, so no case runs against a
        // catalogue that did not open. Each test gets its own database file under the isolated
        // user folders.
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string())));
    }

    // Each call builds a fresh set of services around the same fixture members, so several
    // orchestrators in one test report into the same counters. Cases that have to wait out the
    // start limit pass a poll of 1 ms instead of 150 ms.
    Orchestrator::Services services(std::chrono::milliseconds poll = std::chrono::milliseconds(150))
    {
        // The catalogue read is captured as a copy of the shared_ptr, so a test must change the
        // object behind m_catalogueRead; assigning a new pointer would not reach services already
        // built. The Time Machine probe reports no evidence, which keeps the disks of the test
        // machine out of the result, and the Pictures folder lies inside the temporary folder.
        return {.preferences = &m_preferences,
                .operationLog = &m_recorder,
                .thumbnailFollowUp = {.loadWholeLibraryRecords = [read = m_catalogueRead] { return readCatalogue(read); },
                                      .startWholeCatalogueThumbnailPass =
                                          [this](std::vector<coreapi::ImageRecord> records,
                                                 std::optional<std::string> identity) {
                                              // The counter runs over the whole test, while
                                              // m_passes holds the details and is cleared between
                                              // rounds by the case that loops.
                                              ++m_thumbnailPasses;
                                              m_passes.push_back({records.size(), std::move(identity)});
                                          },
                                      .reportOwedThumbnailPass =
                                          [this](const std::string& route, const std::string& detail) {
                                              // Route and detail are joined into one string so a
                                              // single comparison covers both, for example
                                              // "whole-machine import | page 2 did not move
                                              // forward".
                                              m_owed.push_back(route + " | " + detail);
                                          }},
                .timeMachineEvidence = [](const std::string&) { return WholeMachineTimeMachineEvidence{}; },
                .picturesFolder = (m_dir / "home" / "Pictures").string(),
                .pollInterval = poll};
    }

    // The libraries a library search of `root` finds, as the drive side hands them on.
    std::vector<Library> searchDrive(const fs::path& root)
    {
        // Runs the real discovery synchronously with a token that is never cancelled. The home
        // folder and user name are made up, so the result does not depend on who runs the test.
        auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
        const WholeMachineDiscoveryResult result = WholeMachineDiscovery::discover(
            {.roots = {{.rootPath = root.string(), .displayName = "Drive", .kindLabel = "External"}},
             .cancelToken = token,
             .relay = std::make_shared<WholeMachineDiscoveryRelay>(),
             .isLibrarySearch = true,
             .context = WholeMachineWalkContext{.home = "/home/u", .userName = "u"}});
        // Flattens the result per drive into one list. Each library takes its volume name from the
        // drive it was seen on, here "Drive".
        std::vector<Library> libraries;
        for (const auto& drive : result.roots)
            for (const auto& sighting : drive.libraries)
                libraries.push_back({.path = sighting.path,
                                     .kind = sighting.kind,
                                     .classification = sighting.classification,
                                     .volumeName = drive.displayName,
                                     .isDatalessSkip = sighting.isDatalessSkip,
                                     .reachableOnlyViaSymlink = sighting.reachableOnlyViaSymlink});
        return libraries;
    }

    // Writes a catalog with two photos and no keywords or collections, so a complete first import
    // gives "Photos added: 2" and zero for the other counts. The picture files under /photos/ are
    // never created; the cases rely only on the rows.
    static void writeCatalog(const fs::path& catalog)
    {
        fs::create_directories(catalog.parent_path());
        // The fixture object ends with this function, so a test copies, stamps or imports the
        // catalog only after the fixture has let go of it.
        testing::LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/photos/"), "2019/");
        fixture.addImage({.folder = folder, .baseName = "IMG_1", .extension = "CR2"});
        fixture.addImage({.folder = folder, .baseName = "IMG_2"});
    }

    // A saved scan of the one drive under `jobID`, in the open catalogue.
    std::optional<ScanWorklistStore> savedScanOf(const fs::path& drive, const std::string& jobID)
    {
        const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
        if (pair.error) {
            ADD_FAILURE() << "the catalogue has no incarnation";
            return std::nullopt;
        }
        ScanWorklistCore core = ScanWorklistCore::live();
        // Reports exactly the reserve the store asks for, so creation does not depend on how full
        // the test machine's disk is. It also shows that the reserve itself is enough, with no
        // byte to spare.
        core.availableBytes = [] { return std::optional<uint64_t>(ScanWorklistStore::kCatalogueReserveBytes); };
        // A temporary folder is no drive of its own, so its identity is derived from the root
        // path. The same root gives the same identity each time, for example "drive|" followed by
        // the folder's path.
        core.driveIdentity = [](const std::string& root) -> std::optional<std::string> { return "drive|" + root; };
        auto created = ScanWorklistStore::create(core, pair.incarnation, pair.fileIdentity,
                                                 {{.rootPath = drive.string(), .displayName = "Drive"}}, jobID,
                                                 std::nullopt, std::nullopt, std::nullopt);
        if (!created.value) {
            ADD_FAILURE() << created.failure->description();
            return std::nullopt;
        }
        return *created.value;
    }

    // Looks the run up by id among the 50 runs it asks for, far more than a test creates in its
    // own catalogue. The run is returned by value because the list it came from ends with the
    // loop.
    std::optional<coreapi::OperationLogRun> logRun(int64_t id)
    {
        for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(50)))
            if (run.id == id)
                return run;
        return std::nullopt;
    }

    // Members are built in this order and destroyed in reverse. The preferences take their path
    // from m_dir, the recorder is built from the notifier, admission and tracker above it, and the
    // import launcher uses the recorder, writer and pool, so moving a member above what it uses
    // breaks construction or teardown.
    testing::IsolatedUserFolders m_folders;
    testing::TempDir m_dir;
    platform::Preferences m_preferences{m_dir / "preferences.json"};
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    CullingProgressTracker m_culling{m_notifier, {}};
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_culling};
    OtherWriters m_writers;
    LightroomCatalogueWriter m_writer;
    QThreadPool m_pool;
    // Read at the moment an import is launched, not when the coordinator is built, so a test can
    // set it in its body as long as that happens before the run starts.
    bool m_runsImports = true;
    // Holds the requests of imports that were started but not run. Its size tells how many
    // catalogs the run reached, and each request gives access to the stop token the orchestrator
    // passed along.
    std::vector<LightroomImportRequest> m_launched;
    // The lambda names m_lightroom inside its own initializer. That works because the body runs
    // only when an import starts, long after the coordinator has been constructed.
    LightroomImportCoordinator m_lightroom{m_writers, [this](LightroomImportRequest request) {
                                               // A request kept here produces no progress by
                                               // itself: the test then plays the import by calling
                                               // the coordinator's phase, count and cancel methods
                                               // directly.
                                               if (!m_runsImports) {
                                                   m_launched.push_back(std::move(request));
                                                   return;
                                               }
                                               // The run is held by shared_ptr because it goes on
                                               // after this lambda has returned; the local pointer
                                               // alone would end it here.
                                               auto run = std::make_shared<LightroomImportRun>(
                                                   m_lightroom, m_recorder, m_writer, m_pool,
                                                   [](const std::string&) {});
                                               LightroomImportRun::start(run, std::move(request));
                                           }};
    // Built with empty functions, so it only fills the argument for runs without a Photos library.
    // Cases that import one build their own coordinator with working callbacks.
    ApplePhotosImportCoordinator m_applePhotos{{}, {}};
    int m_thumbnailPasses = 0;
    std::shared_ptr<CatalogueRead> m_catalogueRead = std::make_shared<CatalogueRead>();
    std::vector<ThumbnailPass> m_passes;
    std::vector<std::string> m_owed;
};

// Covers the whole normal path in one run: discovery, automatic ticks, import, headline, log run
// and clean-up. The three candidates stand for the three fates a library can have without an
// error: imported, left unticked, and unsupported.
TEST_F(LibraryRunTest, ACatalogAndItsBackupsCopy_OnlyTheFirstIsTickedAndItIsImported)
{
    const fs::path drive = m_dir / "drive";
    writeCatalog(drive / "Photos" / "Cat.lrcat");
    fs::create_directories(drive / "Backups");
    // A byte-for-byte copy under the same file name, so name and content cannot tell the two
    // catalogs apart. They differ in their folder and file times.
    fs::copy_file(drive / "Photos" / "Cat.lrcat", drive / "Backups" / "Cat.lrcat");
    write(drive / "Old" / "Aperture Library.aplibrary" / "Database" / "x");

    Orchestrator orchestrator(services());
    const std::vector<WholeMachineDiscoveryRoot> roots{{.rootPath = drive.string(), .displayName = "Drive"}};
    // A library search leaves Aperture libraries out; an ordinary walk reports them.
    std::vector<Library> found = searchDrive(drive);
    // Stops here if discovery found a different number, since the checks below rely on exactly the
    // catalog and its copy coming from the search.
    ASSERT_EQ(found.size(), 2u);
    found.push_back({.path = (drive / "Old" / "Aperture Library.aplibrary").string(), .kind = ".aplibrary",
                     .classification = "detected but UNSUPPORTED (iPhoto/Aperture)", .volumeName = "Drive"});
    QCoro::waitFor(orchestrator.loadCandidates(found, {}, roots, {}, std::nullopt, false));

    const std::string catalog = (drive / "Photos" / "Cat.lrcat").string();
    const std::string backup = (drive / "Backups" / "Cat.lrcat").string();
    ASSERT_EQ(orchestrator.candidates().size(), 3u);
    EXPECT_EQ(orchestrator.selectedPaths(), std::set<std::string>{catalog});
    const auto& backupCandidate = *std::find_if(orchestrator.candidates().begin(), orchestrator.candidates().end(),
                                                [&](const auto& c) { return c.path == backup; });
    EXPECT_TRUE(backupCandidate.isBackupCopy);
    EXPECT_EQ(backupCandidate.outcome.kind, OutcomeKind::notChosen);
    // The text joins what discovery called the file with the reason it was not ticked, separated
    // by a middle dot. The two halves come from different steps and are both kept.
    EXPECT_EQ(backupCandidate.detailText(), "Lightroom BACKUPS copy, never imported automatically \u00B7 a Lightroom "
                                            "Backups copy, not ticked automatically");
    EXPECT_EQ(orchestrator.candidates().back().kind, WholeMachineLibraryKind::unsupported);
    EXPECT_EQ(orchestrator.candidates().back().outcome,
              WholeMachineLibraryOutcome::skipped("Detected, but iPhoto and Aperture libraries are not supported."));

    QCoro::waitFor(orchestrator.importSelectedLibraries(&m_lightroom, &m_applePhotos, true, false, [] { return false; }));

    const auto& imported = *std::find_if(orchestrator.candidates().begin(), orchestrator.candidates().end(),
                                         [&](const auto& c) { return c.path == catalog; });
    EXPECT_EQ(imported.outcome,
              WholeMachineLibraryOutcome::imported("Photos added: 2 \u00B7 Photos updated: 0 \u00B7 Videos added: 0 "
                                                   "\u00B7 Videos updated: 0 \u00B7 Keywords carried over: 0 \u00B7 "
                                                   "Collections carried over: 0"));
    EXPECT_EQ(orchestrator.addedByLibrariesThisRun(), 2);
    EXPECT_EQ(orchestrator.completionHeadline(),
              "1 library imported. Thumbnails, culling and face indexing now run on their own.");
    EXPECT_EQ(m_thumbnailPasses, 1);
    EXPECT_FALSE(orchestrator.isRunning());
    EXPECT_FALSE(m_lightroom.isOrchestrated());
    // The coordinator has to be back at idle, not left at its finished phase, when a run ends; the
    // next import would otherwise start from the result of this one.
    EXPECT_EQ(m_lightroom.phase().kind, LightroomImportPhaseKind::idle);
    EXPECT_FALSE(WholeMachineJobState::shared().isRunning());
    EXPECT_FALSE(WholeMachineJobMarker::load(m_preferences)) << "the marker goes with the run";
    // A second Preferences object reads the file afresh. The check above it covers only the values
    // held in memory, which could be cleared without the file having been written.
    EXPECT_FALSE(WholeMachineJobMarker::load(platform::Preferences(m_dir / "preferences.json")))
        << "and from disk, so a later crash does not close the finished run again";
    ASSERT_TRUE(orchestrator.jobLogRunId());
    const auto run = logRun(*orchestrator.jobLogRunId());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->kind, "whole_machine_scan");
    EXPECT_EQ(run->outcome, "completed");
    // All three candidates count towards the total, not just the ticked one: 1 imported, plus the
    // unticked copy and the Aperture library as 2 skipped, makes 3.
    EXPECT_EQ(run->totalCount, 3u);
    EXPECT_EQ(run->succeededCount, 1u);
    EXPECT_EQ(run->skippedCount, 2u);
}

// Plays two launches in one process. The inner block is the first launch, which is torn down in
// the middle of an import; after it, only the preferences file and the catalogue connect the two.
TEST_F(LibraryRunTest, AQuitDuringTheImportLeavesTheMarkerAndTheNextLaunchClosesTheRunAsFailed)
{
    const fs::path catalog = m_dir / "drive" / "Cat.lrcat";
    writeCatalog(catalog);
    m_runsImports = false;  // the import starts and is still going when the app quits
    int64_t runId = 0;
    {
        auto orchestrator = std::make_unique<Orchestrator>(services());
        QCoro::waitFor(orchestrator->loadCandidates(
            {{.path = catalog.string(), .kind = ".lrcat", .classification = "Lightroom catalog", .volumeName = "Drive"}},
            {}, {{.rootPath = (m_dir / "drive").string()}}, {}, std::nullopt, false));
        // The returned task is dropped on purpose, so the run stays suspended in its import until
        // the orchestrator is destroyed at the end of the block.
        orchestrator->importSelectedLibraries(&m_lightroom, &m_applePhotos, true, false, [] { return false; });
        // Waits for three things together: the import has started, the marker is stored, and the
        // progress line is drawn. The line ends in "0 of 0" because the held import never reports
        // a count.
        ASSERT_TRUE(waitUntil([&] {
            return m_lightroom.phase().kind == LightroomImportPhaseKind::preparing &&
                   WholeMachineJobMarker::load(m_preferences).has_value() &&
                   orchestrator->progressText() == "Library 1 of 1: Cat.lrcat\n0 of 0";
        }));
        // Taken from the marker while the orchestrator still exists; later checks need the id
        // after it is gone. The next line shows that marker and orchestrator name the same log
        // run.
        runId = WholeMachineJobMarker::load(m_preferences)->runId;
        EXPECT_EQ(orchestrator->jobLogRunId(), runId);
        EXPECT_TRUE(m_lightroom.isOrchestrated());
        // A kill now: what is on disk is all the next launch finds.
        EXPECT_TRUE(WholeMachineJobMarker::load(platform::Preferences(m_dir / "preferences.json")));
    }  // the application goes away mid-import
    // Gives events queued during the teardown a chance to run before the second launch begins.
    QCoreApplication::processEvents();
    // The state outlives the orchestrator because it belongs to the process. Left as it is, it
    // would still report a running job to the second launch and to later tests.
    WholeMachineJobState::shared().leave();  // the process would have ended with it

    // Built from the file alone, so it sees exactly what a new process would see.
    platform::Preferences nextLaunch(m_dir / "preferences.json");
    ASSERT_TRUE(WholeMachineJobMarker::load(nextLaunch));
    // Live progress still ticking for the interrupted run ends before the run is closed.
    bool tickerEnded = false;
    // This ticker ends only when its token is cancelled. Recovery therefore has to cancel it and
    // wait for it; had it only closed the log run, tickerEnded would still be false after the call
    // and late progress could reach a closed run.
    ASSERT_TRUE(m_culling.startCullingProgressTracking(
        runId, "interrupted", [&tickerEnded](std::shared_ptr<AdmissionCancellationToken> cancellation) -> QCoro::Task<void> {
            while (!cancellation->isCancelled())
                co_await QCoro::sleepFor(std::chrono::milliseconds(2));
            tickerEnded = true;
        }));
    QCoro::waitFor(WholeMachineJobMarker::recoverInterruptedRun(nextLaunch, m_recorder));
    EXPECT_TRUE(tickerEnded);
    EXPECT_EQ(m_culling.trackedRunId(), std::nullopt);
    EXPECT_FALSE(WholeMachineJobMarker::load(nextLaunch));
    const auto run = logRun(runId);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->outcome, "failed");
    // The counts are added up because they cannot be negative: a sum of 0 means each of the four
    // is 0. An interrupted run claims no results.
    EXPECT_EQ(run->succeededCount + run->failedCount + run->skippedCount + run->totalCount, 0u);
    EXPECT_EQ(run->summary, WholeMachineJobMarker::interruptedSummary(std::nullopt));
    // rfind with position 0 matches only at the start of the text, so this is a prefix check.
    EXPECT_EQ(run->summary->rfind("Interrupted: the app quit before Scan Everything finished.", 0), 0u);

    // Nothing left to recover: a second launch changes nothing.
    QCoro::waitFor(WholeMachineJobMarker::recoverInterruptedRun(nextLaunch, m_recorder));
    // The marker was removed by the first recovery, so the second finds no run to close and the
    // summary stays word for word the same.
    EXPECT_EQ(logRun(runId)->summary, run->summary);
}

TEST_F(LibraryRunTest, AStopReachesTheImportInProgressAndTheRunEndsCancelled)
{
    const fs::path first = m_dir / "a" / "First.lrcat";
    const fs::path second = m_dir / "b" / "Second.lrcat";
    writeCatalog(first);
    writeCatalog(second);
    // The newer catalog sorts first, so the two times make candidates()[0] First and
    // candidates()[1] Second. The checks below go by index and depend on this.
    touch(first, 1'700'000'000);
    touch(second, 1'600'000'000);
    m_runsImports = false;
    Orchestrator orchestrator(services());
    QCoro::waitFor(orchestrator.loadCandidates({{.path = first.string(), .kind = ".lrcat"}, {.path = second.string(), .kind = ".lrcat"}},
                                               {}, {{.rootPath = m_dir.path().string()}}, {}, std::nullopt, false));
    orchestrator.setSelectedPaths({first.string(), second.string()});
    // A stop asked for while nothing runs must not be remembered; otherwise the run started below
    // would end before its first library.
    orchestrator.requestStop();
    EXPECT_FALSE(orchestrator.isStopRequested()) << "no run, nothing to stop";

    bool ended = false;
    // The lambda captures nothing and gets all it needs as parameters. Parameters are copied into
    // the coroutine's frame, while captures would stay in the lambda object and be tied to its
    // lifetime.
    auto running = [](Orchestrator* o, LightroomImportCoordinator* lr, ApplePhotosImportCoordinator* ap,
                      bool* flag) -> QCoro::Task<void> {
        co_await o->importSelectedLibraries(lr, ap, true, false, [] { return false; });
        *flag = true;
    };
    running(&orchestrator, &m_lightroom, &m_applePhotos, &ended);
    ASSERT_TRUE(waitUntil([&] { return !m_launched.empty(); }));
    // The token is checked straight after this call with no event loop turn between, so the stop
    // has to reach the running import directly and not at the next poll.
    orchestrator.requestStop();
    ASSERT_TRUE(m_launched.front().stopToken);
    EXPECT_TRUE(m_launched.front().stopToken->cancelled()) << "the catalog import is told to stop";
    ASSERT_TRUE(waitUntil([&] { return orchestrator.progressText().find("Stopping at the next safe point") != std::string::npos; }));
    // Rows are reported before the cancellation, so the run finds an import that ended early but
    // had already written. That makes the library stoppedMidway and lets the thumbnail pass
    // follow.
    m_lightroom.applyMergeCounts(1, 1, 0, 0, 0);
    m_lightroom.markCancelled();  // the import ends at its next batch
    ASSERT_TRUE(waitUntil([&] { return ended; }));

    // The difference matters to the user: the first library was begun and may be partly in the
    // catalogue, the second was never opened.
    EXPECT_EQ(orchestrator.candidates()[0].outcome.kind, OutcomeKind::stoppedMidway);
    EXPECT_EQ(orchestrator.candidates()[1].outcome.kind, OutcomeKind::stopped);
    EXPECT_TRUE(orchestrator.didWriteRowsInAnyLibrary());
    EXPECT_EQ(m_thumbnailPasses, 1) << "rows were written, so the thumbnail pass follows";
    // "0 of 2" because a library that stopped part-way does not count as imported, even though it
    // wrote rows. The second sentence about thumbnails appears for the same rows.
    EXPECT_EQ(orchestrator.completionHeadline(),
              "Stopped early: 0 of 2 chosen libraries were imported. Running Scan Everything again picks up the rest. "
              "Thumbnails, culling and face indexing now run on their own.");
    EXPECT_EQ(logRun(*orchestrator.jobLogRunId())->outcome, "cancelled");
    EXPECT_FALSE(WholeMachineJobMarker::load(m_preferences));
    EXPECT_EQ(m_launched.size(), 1u) << "the second catalog was never started";
}

// A stop while the run waits for the catalogue's writer admission (a quit, say) ends the wait: no
// log run is opened, no marker is written, nothing is imported and the run closes.
TEST_F(LibraryRunTest, AStopWhileTheRunWaitsForAdmissionEndsTheWaitAndTheRun)
{
    const fs::path catalog = m_dir / "drive" / "Cat.lrcat";
    writeCatalog(catalog);
    m_runsImports = false;
    Orchestrator orchestrator(services());
    QCoro::waitFor(orchestrator.loadCandidates({{.path = catalog.string(), .kind = ".lrcat"}}, {},
                                               {{.rootPath = (m_dir / "drive").string()}}, {}, std::nullopt, false));
    // Closed before the run starts, so the run suspends at its first need for admission. The
    // recorder is built on this same admission object.
    m_admission.setOpen(false);  // another job holds the catalogue
    bool ended = false;
    auto running = [](Orchestrator* o, LightroomImportCoordinator* lr, ApplePhotosImportCoordinator* ap,
                      bool* flag) -> QCoro::Task<void> {
        co_await o->importSelectedLibraries(lr, ap, true, false, [] { return false; });
        *flag = true;
    };
    running(&orchestrator, &m_lightroom, &m_applePhotos, &ended);
    // True right after the call, because the coroutine runs up to its first suspension before
    // control returns here. The run counts as running during the wait, and that is what lets
    // requestStop() take effect.
    ASSERT_TRUE(orchestrator.isRunning());
    // Gives the run twenty chances to slip past the closed admission. A single turn could pass
    // merely because the run had not been resumed yet.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(ended) << "the run waits while the admission is closed";
    orchestrator.requestStop();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_FALSE(orchestrator.isRunning());
    EXPECT_FALSE(orchestrator.jobLogRunId());
    EXPECT_FALSE(WholeMachineJobMarker::load(m_preferences));
    EXPECT_TRUE(m_launched.empty()) << "nothing was imported";
    // The library is marked stopped although no log run exists, so the result list still accounts
    // for it.
    EXPECT_EQ(orchestrator.candidates()[0].outcome.kind, OutcomeKind::stopped);
    m_admission.setOpen(true);
}

// The pass that follows a run waits for the catalogue's records with both counters raised, then
// asks the builder for one whole-catalogue pass with them; records that cannot be read leave the
// pass owed under the import's route. Either way the counters come down.
TEST_F(LibraryRunTest, ThePassAfterARunReadsTheCatalogueFirstAndAnUnreadableCatalogueLeavesItOwed)
{
    // `failure` is the error the catalogue read returns and `identity` the caller's job text. The
    // three rounds cover a plain read, a read with an identity to hand on, and a read that fails.
    struct Case {
        const char* name;
        std::optional<std::string> failure;
        std::optional<std::string> identity;
    };
    for (const Case& c : {Case{"readable", std::nullopt, std::nullopt}, Case{"handed on", std::nullopt, "job-7"},
                          Case{"unreadable", "page 2 did not move forward", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        // The fixture lives through all rounds, so the lists are emptied here; otherwise the first
        // round's pass would count in the next one.
        m_passes.clear();
        m_owed.clear();
        *m_catalogueRead = {.open = false,
                            .answer = {.records = {{.id = 1, .filePath = "/p/a.jpg"}, {.id = 2, .filePath = "/p/b.jpg"}},
                                       .error = c.failure}};
        Orchestrator orchestrator(services());
        int changes = 0;
        QObject::connect(&orchestrator, &Orchestrator::changed, [&] { ++changes; });

        // Called directly with no import before it, which leaves the follow-up as the only thing
        // that can move the counters or ask for a pass.
        orchestrator.startPostImportFollowUp(c.identity);
        EXPECT_EQ(orchestrator.deferredPostImportPreparations(), 1);
        // Both counters are already up when the call returns, before any event loop turn, so
        // nobody can observe a gap between the end of a run and the start of its follow-up.
        EXPECT_EQ(orchestrator.deferredPostImportReads(), 1) << "the read is under way";
        EXPECT_GE(changes, 1) << "observers see the chain start";
        EXPECT_TRUE(m_passes.empty() && m_owed.empty()) << "nothing is asked before the records are read";

        m_catalogueRead->open = true;
        ASSERT_TRUE(waitUntil([&] { return orchestrator.deferredPostImportPreparations() == 0; }));
        EXPECT_EQ(orchestrator.deferredPostImportReads(), 0);
        // The failing answer still carries two records beside its error. The error decides: a list
        // that may be incomplete is not used for a pass over the whole catalogue.
        if (c.failure) {
            EXPECT_TRUE(m_passes.empty());
            EXPECT_EQ(m_owed, std::vector<std::string>{"whole-machine import | page 2 did not move forward"});
        } else {
            ASSERT_EQ(m_passes.size(), 1u);
            EXPECT_EQ(m_passes[0].records, 2u) << "the records read are handed on";
            // With "job-7" the pass gets "job-7", and with no identity it gets none; the
            // orchestrator does not put a text of its own in its place.
            EXPECT_EQ(m_passes[0].identity, c.identity) << "the caller's text is handed on unchanged";
            EXPECT_TRUE(m_owed.empty());
        }
    }
}

// While the drives coordinator takes the chain over, a run that imported a catalog starts none.
TEST_F(LibraryRunTest, ARunWhoseOwnerTakesTheChainOverStartsNoPass)
{
    const fs::path catalog = m_dir / "Photos" / "Cat.lrcat";
    writeCatalog(catalog);
    Orchestrator orchestrator(services());
    QCoro::waitFor(orchestrator.loadCandidates({{.path = catalog.string(), .kind = ".lrcat", .volumeName = "Drive"}},
                                               {}, {{.rootPath = m_dir.path().string()}}, {}, std::nullopt, false));
    orchestrator.setSelectedPaths({catalog.string()});
    // Set before the run starts. The import itself stays the same and still adds two photos; only
    // the follow-up is left to the caller.
    orchestrator.setDefersPostImportChainToCaller(true);
    int highest = 0;
    // Records the highest value seen at each change. Looking only after the run would miss a
    // counter that went up to 1 and came down again in between.
    QObject::connect(&orchestrator, &Orchestrator::changed,
                     [&] { highest = std::max(highest, orchestrator.deferredPostImportPreparations()); });

    QCoro::waitFor(orchestrator.importSelectedLibraries(&m_lightroom, &m_applePhotos, true, false, [] { return false; }));
    EXPECT_EQ(orchestrator.addedByLibrariesThisRun(), 2);
    EXPECT_EQ(m_thumbnailPasses, 0);
    EXPECT_EQ(highest, 0) << "the counters never moved";
    EXPECT_EQ(orchestrator.deferredPostImportReads(), 0);
}

// Puts two different ends side by side in one run: the first library fails because its import
// could not begin in time, and the second is not tried because a stop came first.
TEST_F(LibraryRunTest, AStartThatNeverComesIsWithdrawnAndAStopLeavesTheRestStopped)
{
    const fs::path one = m_dir / "a" / "One.lrcat";
    const fs::path two = m_dir / "b" / "Two.lrcat";
    writeCatalog(one);
    writeCatalog(two);
    Orchestrator orchestrator(services(std::chrono::milliseconds(1)));
    QCoro::waitFor(orchestrator.loadCandidates(
        {{.path = one.string(), .kind = ".lrcat", .volumeName = "A"}, {.path = two.string(), .kind = ".lrcat", .volumeName = "B"}},
        {}, {{.rootPath = m_dir.path().string()}}, {}, std::nullopt, false));
    orchestrator.setSelectedPaths({one.string(), two.string()});

    m_writers.busy = true;  // another catalogue writer holds on for longer than the start limit
    bool stop = false;
    int asked = 0;
    // The fourth question falls just before the second library, so the first has already run into
    // its start limit by then. The number depends on how often the run asks; adding or removing a
    // stop check moves the stop to another place and this count has to follow.
    QCoro::waitFor(orchestrator.importSelectedLibraries(&m_lightroom, &m_applePhotos, true, false, [&] {
        if (++asked == 4)
            stop = true;  // asked before the run, twice before the first library, then before the second
        return stop;
    }));
    m_writers.busy = false;
    EXPECT_EQ(orchestrator.candidates()[0].outcome, WholeMachineLibraryOutcome::failed(Orchestrator::kNeverStarted));
    // Only the library that was waiting is marked as never started; the stop covers what comes
    // after it and does not overwrite that failure.
    EXPECT_EQ(orchestrator.candidates()[1].outcome.kind, OutcomeKind::stopped);
    EXPECT_EQ(m_lightroom.waitingDeferredStart(), 0) << "the deferred start was withdrawn";
    EXPECT_EQ(orchestrator.completionHeadline(),
              "Stopped early: 0 of 2 chosen libraries were imported. Running Scan Everything again picks up the rest.");
    EXPECT_FALSE(orchestrator.addedByLibrariesThisRun());
    // No row was written by either library, so no pass is asked for, and the headline above has no
    // sentence about thumbnails.
    EXPECT_EQ(m_thumbnailPasses, 0);
    EXPECT_EQ(logRun(*orchestrator.jobLogRunId())->outcome, "cancelled");
}

// A saved-scan run reads no library one of whose files a cloud provider holds as a placeholder.
TEST_F(LibraryRunTest, ASavedScanRunLeavesALibraryWithACloudWorkingFileUnread)
{
    const fs::path drive = m_dir / "drive";
    const fs::path catalog = drive / "a" / "Trips.lrcat";
    writeCatalog(catalog);
    // Only the -wal file beside the catalog is a placeholder; the catalog itself is an ordinary
    // local file. The refusal must therefore come from looking at the working files as well as the
    // main one.
    if (!ovelmere::testing::makeCloudPlaceholder(catalog.string() + "-wal", 4096))
        GTEST_SKIP() << "this file system keeps no user attributes";

    const std::optional<ScanWorklistStore> created = savedScanOf(drive, "JOB-W");
    ASSERT_TRUE(created);

    Orchestrator orchestrator(services());
    QCoro::waitFor(orchestrator.loadCandidates({{.path = catalog.string(), .kind = ".lrcat", .volumeName = "Drive"}},
                                               {}, {{.rootPath = drive.string()}}, {}, std::nullopt, false));
    orchestrator.setSelectedPaths({catalog.string()});
    // The admission check answers with no objection and the prepared access lists the catalog
    // without a failure, so neither of them can be the cause of the refusal checked below.
    orchestrator.setSavedRunContext(Orchestrator::SavedRunContext{
        .store = *created,
        .confirmAdmission = []() -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; },
        .preparedAccess = WholeMachinePreparedSelectedAccess{.paths = {catalog.string()}}});
    QCoro::waitFor(orchestrator.importSelectedLibraries(&m_lightroom, &m_applePhotos, true, true, [] { return false; }));
    ASSERT_EQ(orchestrator.candidates().size(), 1u);
    EXPECT_EQ(orchestrator.candidates()[0].outcome,
              WholeMachineLibraryOutcome::failed("One of this library's working files is in the cloud, not on this "
                                                 "computer. Ovelmere did not download it."));
}

// Four libraries take four different ways through a saved-scan run: a note from this scan, no
// note, a note from another scan, and one behind the failure. Their order matters, as a failure
// there ends the run for whatever follows.
TEST_F(LibraryRunTest, ASavedScanRunSkipsWhatItAddedBeforeNotesWhatItAddsAndStopsAtAForeignNote)
{
    const fs::path drive = m_dir / "drive";
    const fs::path earlier = drive / "a" / "Earlier.lrcat";
    const fs::path fresh = drive / "b" / "Fresh.lrcat";
    const fs::path foreign = drive / "c" / "Foreign.lrcat";
    for (const fs::path& catalog : {earlier, fresh, foreign})
        writeCatalog(catalog);
    // Falling times fix the order as earlier, fresh, foreign, later. With foreign ahead of fresh,
    // the run would stop before anything was imported.
    touch(earlier, 1'700'000'300);
    touch(fresh, 1'700'000'200);
    touch(foreign, 1'700'000'100);
    const fs::path later = drive / "d" / "Later.lrcat";
    writeCatalog(later);
    touch(later, 1'700'000'000);

    const std::optional<ScanWorklistStore> created = savedScanOf(drive, "JOB-1");
    ASSERT_TRUE(created);
    const ScanWorklistStore store = *created;
    // Stores a note under the key the run looks up, "libraryReceipt:" followed by the library's
    // path. The incarnation comes from the store itself, so the job id is the one thing that makes
    // a note foreign.
    const auto writeNote = [&](const fs::path& catalog, const std::string& jobID) {
        ScanLibraryReceipt note{.jobID = jobID, .incarnation = store.header().receiptIncarnation,
                                .path = catalog.string(), .detail = "Photos added: 2"};
        // This call returns a failure if there is one, so an empty result means the note was
        // stored.
        ASSERT_FALSE(store.performExpectingDone({.value = coreapi::ScanWorklistOperation::WriteState{
                                                     .key = "libraryReceipt:" + catalog.string(),
                                                     .value = encodeReceipt(note)}}));
    };
    // The store was created for JOB-1, so this note belongs to the current scan and its library
    // may be skipped. The next one names another job and must not be accepted as proof.
    writeNote(earlier, "JOB-1");
    writeNote(foreign, "JOB-OTHER");

    Orchestrator orchestrator(services());
    std::vector<Library> libraries;
    for (const fs::path& catalog : {earlier, fresh, foreign, later})
        libraries.push_back({.path = catalog.string(), .kind = ".lrcat", .volumeName = "Drive"});
    QCoro::waitFor(orchestrator.loadCandidates(libraries, {}, {{.rootPath = drive.string()}}, {}, std::nullopt, false));
    const std::set<std::string> all{earlier.string(), fresh.string(), foreign.string(), later.string()};
    orchestrator.setSelectedPaths(all);
    // All four start as unverified. The run takes a library off this list once its note is
    // confirmed or written, so afterwards the list shows which ones still have to be settled.
    orchestrator.setSavedUnverifiedLibraryPaths(all);
    int admissions = 0;
    // The lambda counts through a reference to a local, which holds because the run is awaited to
    // its end below before the test reads the number.
    orchestrator.setSavedRunContext(Orchestrator::SavedRunContext{
        .store = store,
        .confirmAdmission = [&]() -> QCoro::Task<std::optional<std::string>> {
            ++admissions;
            co_return std::nullopt;
        },
        .preparedAccess = WholeMachinePreparedSelectedAccess{.paths = all}});
    // The step asks for thumbnail sources, so the receipt carries the photos' ids and paths.
    QCoro::waitFor(orchestrator.importSelectedLibraries(&m_lightroom, &m_applePhotos, true, true, [] { return false; }));

    const auto outcome = [&](const fs::path& catalog) {
        return std::find_if(orchestrator.candidates().begin(), orchestrator.candidates().end(),
                            [&](const auto& c) { return c.path == catalog.string(); })
            ->outcome;
    };
    EXPECT_EQ(outcome(earlier), WholeMachineLibraryOutcome::skipped(
                                    "Added by an earlier run of this scan, so it was not read again \u00B7 Photos added: 2"));
    EXPECT_EQ(outcome(fresh).kind, OutcomeKind::imported);
    EXPECT_EQ(outcome(foreign), WholeMachineLibraryOutcome::failed(
                                    "The saved note that this library was already added belongs to a different scan."));
    EXPECT_EQ(outcome(later).kind, OutcomeKind::stopped) << "a saved-scan failure stops the run";
    EXPECT_EQ(orchestrator.savedRunFailure(),
              "The saved note that this library was already added belongs to a different scan.");
    // Earlier left the list through its existing note and Fresh through its new one. Foreign
    // failed and Later was not reached, so both remain.
    EXPECT_EQ(orchestrator.savedUnverifiedLibraryPaths(), (std::set<std::string>{foreign.string(), later.string()}));
    // No total is given for this run, although Fresh on its own added two photos.
    EXPECT_FALSE(orchestrator.addedByLibrariesThisRun());
    // One for Earlier, two for Fresh and one for Foreign make 4. Fresh is asked for again because
    // its import takes time and admission may have changed before its note is written; Later adds
    // none.
    EXPECT_EQ(admissions, 4) << "before each of the first three libraries, and again before the note";

    // Read from the store and not from the orchestrator, so this checks what a later run of the
    // same scan would find.
    const auto note = store.performExpectingState(
        {.value = coreapi::ScanWorklistOperation::ReadState{.key = "libraryReceipt:" + fresh.string()}});
    // Two levels are checked: the outer value says the read succeeded, the inner one that the key
    // exists. Only then may the text be taken out with the double dereference below.
    ASSERT_TRUE(note.value && *note.value);
    const auto receipt = decodeReceipt(**note.value);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->jobID, "JOB-1");
    EXPECT_EQ(receipt->path, fresh.string());
    EXPECT_EQ(receipt->detail.rfind("Photos added: 2 \u00B7 ", 0), 0u);
    ASSERT_TRUE(receipt->thumbnailSources);
    // One source for each of the two photos in the catalog.
    EXPECT_EQ(receipt->thumbnailSources->size(), 2u);
    const auto owed = store.performExpectingState(
        {.value = coreapi::ScanWorklistOperation::ReadState{.key = "followUpOwed"}});
    // The run records that a follow-up is still due, so the debt survives if the app ends before
    // the pass has run. The nested optional requires a successful read, an existing key and the
    // text "true" all at once.
    EXPECT_EQ(owed.value, std::optional<std::optional<std::string>>(std::string("true")));
}

// The progress line follows the catalog being read: its place in the run, its own counts, the
// stop, and a share of the run never above one library.
TEST_F(LibraryRunTest, ProgressFollowsTheCatalogBeingRead)
{
    const fs::path first = m_dir / "a" / "First.lrcat";
    const fs::path second = m_dir / "b" / "Second.lrcat";
    writeCatalog(first);
    writeCatalog(second);
    touch(first, 1'700'000'000);
    touch(second, 1'600'000'000);
    m_runsImports = false;
    Orchestrator orchestrator(services(std::chrono::milliseconds(5)));
    QCoro::waitFor(orchestrator.loadCandidates({{.path = first.string(), .kind = ".lrcat"}, {.path = second.string(), .kind = ".lrcat"}},
                                               {}, {{.rootPath = m_dir.path().string()}}, {}, std::nullopt, false));
    orchestrator.setSelectedPaths({first.string(), second.string()});
    bool ended = false;
    runToEnd(&orchestrator, &m_lightroom, &m_applePhotos, &ended);
    ASSERT_TRUE(waitUntil([&] { return m_launched.size() == 1; }));
    // Marks the first import as finished without any counts, which lets the run move on to the
    // second catalog.
    m_lightroom.setPhase({LightroomImportPhaseKind::done});  // the first catalog brings nothing new
    ASSERT_TRUE(waitUntil([&] { return m_launched.size() == 2; }));
    // Sets the total to 160; the next line then reports 40 of it, as a running import would.
    m_lightroom.enterPhase(LightroomImportPhaseKind::importingImages, 160);
    m_lightroom.reportProcessed(40);
    ASSERT_TRUE(waitUntil([&] { return orchestrator.progressText() == "Library 2 of 2: Second.lrcat\n40 of 160"; }))
        << orchestrator.progressText();
    // One finished library plus 40/160 = 0.25 of the current one, divided by two libraries, gives
    // 0.625.
    EXPECT_DOUBLE_EQ(orchestrator.progressFraction(), (0.25 + 1) / 2);
    m_lightroom.reportProcessed(200);  // past its total: the library counts as whole, no more
    ASSERT_TRUE(waitUntil([&] { return orchestrator.progressText().ends_with("200 of 160"); }));
    // 200 of 160 would be 1.25 libraries, but the share is capped at 1, so (1 + 1) / 2 = 1.0. The
    // text above still shows the real numbers and is not capped.
    EXPECT_DOUBLE_EQ(orchestrator.progressFraction(), 1.0);
    orchestrator.requestStop();
    // The stop adds a third line and leaves the place and the counts as they were, so the user can
    // still see where the run stands while it winds down.
    ASSERT_TRUE(waitUntil([&] {
        return orchestrator.progressText() == "Library 2 of 2: Second.lrcat\n200 of 160\nStopping at the next safe point\u2026";
    })) << orchestrator.progressText();
    m_lightroom.markCancelled();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(orchestrator.candidates()[1].outcome.kind, OutcomeKind::stoppedMidway);
}

// A Photos library whose start never comes is withdrawn, so it cannot begin after the run gave
// up on it; one that is going is told to stop by the run and ends part-way.
TEST_F(LibraryRunTest, APhotosLibraryThatNeverStartsIsWithdrawnAndAStopReachesOneThatIsGoing)
{
    // Placed in the folder that services() names as the Pictures folder, which is why this library
    // is ticked without any selection in the test.
    testing::PhotosLibraryFixture library(m_dir / "home" / "Pictures");
    library.addAsset({.pk = 1, .fileName = "a.jpg"});
    library.close();
    auto admitted = std::make_shared<bool>(false);
    // The real catalogue functions with only the admission wait replaced, so the import can be
    // held at one known point and goes through its normal steps otherwise.
    ApplePhotosImportCatalogue catalogue = ApplePhotosImportCatalogue::core();
    catalogue.waitForNewJobAdmission = [admitted] { return untilAdmitted(admitted); };
    // Both callbacks answer at once: the removal reports success and the lift an empty summary.
    // Neither of them can delay the import or make it fail.
    ApplePhotosImportCoordinator photos(
        catalogue, {.removeSharedAlbumRecords = [](std::filesystem::path, ApplePhotosImportCoordinator*,
                                                   std::optional<int64_t>) -> QCoro::Task<bool> { co_return true; },
                    .liftThumbnails = [](std::filesystem::path, std::map<std::string, ApplePhotosLiftAsset>, bool,
                                         ApplePhotosImportCoordinator*) -> QCoro::Task<ApplePhotosLiftSummary> { co_return {}; }});
    photos.setWriterAdmission(m_writers);
    Orchestrator orchestrator(services(std::chrono::milliseconds(1)));
    const std::string path = library.library().string();
    QCoro::waitFor(orchestrator.loadCandidates({{.path = path, .kind = ".photoslibrary", .volumeName = "Home"}}, {},
                                               {{.rootPath = m_dir.path().string()}}, {}, std::nullopt, false));
    ASSERT_EQ(orchestrator.selectedPaths(), std::set<std::string>{path}) << "the one Photos library in Pictures";

    m_writers.busy = true;  // another catalogue writer holds on past the start limit
    QCoro::waitFor(orchestrator.importSelectedLibraries(&m_lightroom, &photos, true, false, [] { return false; }));
    EXPECT_EQ(orchestrator.candidates()[0].outcome, WholeMachineLibraryOutcome::failed(Orchestrator::kNeverStarted));
    EXPECT_EQ(photos.waitingDeferredStart(), 0) << "the deferred start was withdrawn";
    m_writers.busy = false;
    // The pretend writer polls every 5 ms, so 50 ms is enough for a start still waiting there to
    // be granted admission. Checking at once would pass even if the withdrawal did not work.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(photos.phase(), ApplePhotosImportPhase::idle) << "a withdrawn start never begins";

    bool ended = false;
    // Uses the same orchestrator, list and coordinator again. The earlier failure leaves the
    // library ticked, so it can be tried once more without a new load.
    runToEnd(&orchestrator, &m_lightroom, &photos, &ended);
    ASSERT_TRUE(waitUntil([&] { return photos.phase() == ApplePhotosImportPhase::preparing; }));
    // The stop comes before the import is admitted. In the reverse order the import could write
    // its first chunk before it saw the stop, and the check for 0 inserted assets would depend on
    // timing.
    orchestrator.requestStop();
    *admitted = true;
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(orchestrator.candidates()[0].outcome.kind, OutcomeKind::stoppedMidway) << orchestrator.candidates()[0].outcome.text;
    EXPECT_EQ(photos.insertedAssets(), 0) << "the import stopped before its first chunk";
    EXPECT_EQ(logRun(*orchestrator.jobLogRunId())->outcome, "cancelled");
}

// A finished Photos import reports what it added, updated and found where (the video count is
// the library's) and, in the lift's sentences, why photos have no thumbnail yet; one that only
// updated rows still counts as having written to the catalogue.
TEST_F(LibraryRunTest, AFinishedPhotosImportReportsItsCountsAndAnUpdateCountsAsAWrite)
{
    testing::PhotosLibraryFixture library(m_dir / "home" / "Pictures");
    library.addAsset({.pk = 1, .fileName = "a.jpg"});
    library.addAsset({.pk = 2, .fileName = "b.mov", .kind = 1});
    // Only a.jpg gets an original on disk. That gives one item stored on this computer and leaves
    // b.mov as the one stored only in iCloud.
    library.writeOriginal("0", "a.jpg", "jpeg bytes");
    library.close();
    // Shared with the lift callback, so one coordinator can return a different summary in each
    // round without being rebuilt.
    auto lifted = std::make_shared<ApplePhotosLiftSummary>();
    ApplePhotosImportCoordinator photos(
        ApplePhotosImportCatalogue::core(),
        {.removeSharedAlbumRecords = [](std::filesystem::path, ApplePhotosImportCoordinator*,
                                        std::optional<int64_t>) -> QCoro::Task<bool> { co_return true; },
         .liftThumbnails = [lifted](std::filesystem::path, std::map<std::string, ApplePhotosLiftAsset>, bool,
                                    ApplePhotosImportCoordinator*) -> QCoro::Task<ApplePhotosLiftSummary> {
             co_return *lifted;
         }});
    photos.setWriterAdmission(m_writers);
    const std::string path = library.library().string();
    const std::string packageIssue = "Ovelmere could not look at the preview pictures Apple Photos keeps without "
                                     "risking a download from iCloud, so it did not use them.";
    struct Round {
        ApplePhotosLiftSummary lift;
        std::string expected;
    };
    ApplePhotosLiftSummary withIssue;
    withIssue.packageIssue = packageIssue;
    // Only the counts that explain a missing thumbnail become sentences: 1 in iCloud only, 2
    // unreadable and 3 without a preview. The lifted, already cached and byte numbers are set to
    // show that they stay out of the text.
    const ApplePhotosLiftSummary withCounts{.lifted = 4, .cachedAlready = 2, .noDerivative = 3, .readFail = 2,
                                            .onlineOnly = 1, .onlineOnlyBytes = 900};
    // The order of the rounds matters. Round one expects "Added: 2" and "Updated: 0" from an empty
    // catalogue; round two expects "Added: 0" and "Updated: 2" because those rows now exist.
    const std::vector<Round> rounds{
        {withIssue,
         "Added: 2 (1 of them is a video) · Updated: 0 · Stored on this computer: 1 · Stored only in iCloud: 1 · " +
             packageIssue},
        {withCounts,
         "Added: 0 (1 of them is a video) · Updated: 2 · Stored on this computer: 1 · Stored only in iCloud: 1 · "
         "1 of them has a preview picture that is only in iCloud, so it has no thumbnail here yet. · "
         "2 of them have a preview picture in Apple Photos that could not be read, so they have no thumbnail here "
         "yet. · 3 of them have no preview picture in Apple Photos, so they have no thumbnail here yet."},
    };
    for (size_t round = 0; round < std::size(rounds); ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        *lifted = rounds[round].lift;
        // A new orchestrator for each round, so didWriteRowsInAnyLibrary() below cannot still be
        // true from the round before.
        Orchestrator orchestrator(services(std::chrono::milliseconds(1)));
        QCoro::waitFor(orchestrator.loadCandidates({{.path = path, .kind = ".photoslibrary", .volumeName = "Home"}},
                                                   {}, {{.rootPath = m_dir.path().string()}}, {}, std::nullopt, false));
        ASSERT_EQ(orchestrator.selectedPaths(), std::set<std::string>{path});
        bool ended = false;
        runToEnd(&orchestrator, &m_lightroom, &photos, &ended);
        ASSERT_TRUE(waitUntil([&] { return ended; }));
        EXPECT_EQ(orchestrator.candidates()[0].outcome, WholeMachineLibraryOutcome::imported(rounds[round].expected))
            << orchestrator.candidates()[0].outcome.text;
        // In the second round nothing was added, so this holds there because of the two updates
        // alone.
        EXPECT_TRUE(orchestrator.didWriteRowsInAnyLibrary());
    }
}

// A saved-scan run reads and writes the saved scan in turn with the scan's other saved-scan
// work: while that queue is busy, the library is not even looked at.
TEST_F(LibraryRunTest, ASavedScanRunWaitsItsTurnOnTheSavedScanQueue)
{
    const fs::path drive = m_dir / "drive";
    const fs::path catalog = drive / "a" / "Trips.lrcat";
    writeCatalog(catalog);
    const std::optional<ScanWorklistStore> created = savedScanOf(drive, "JOB-Q");
    ASSERT_TRUE(created);
    Orchestrator orchestrator(services());
    QCoro::waitFor(orchestrator.loadCandidates({{.path = catalog.string(), .kind = ".lrcat", .volumeName = "Drive"}},
                                               {}, {{.rootPath = drive.string()}}, {}, std::nullopt, false));
    orchestrator.setSelectedPaths({catalog.string()});
    // No admission check is set here; the run goes through without one, which leaves the queue as
    // the only thing it can wait for.
    orchestrator.setSavedRunContext(Orchestrator::SavedRunContext{
        .store = *created, .preparedAccess = WholeMachinePreparedSelectedAccess{.paths = {catalog.string()}}});

    wholemachinetesting::SavedScanQueueHold queue;
    // Held before the run starts, so the run's first piece of saved-scan work has to line up
    // behind it.
    queue.hold();
    bool ended = false;
    runToEnd(&orchestrator, &m_lightroom, &m_applePhotos, &ended);
    // Longer than the default poll of 150 ms, so a run that ignored the queue would have had time
    // to show it.
    spinFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(ended);
    EXPECT_EQ(orchestrator.candidates()[0].outcome.kind, OutcomeKind::pending) << "its saved note is not read yet";
    // The idle phase shows that the import was not started either; the wait comes before the
    // library is opened.
    EXPECT_EQ(m_lightroom.phase().kind, LightroomImportPhaseKind::idle);
    queue.release();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(orchestrator.candidates()[0].outcome.kind, OutcomeKind::imported) << orchestrator.candidates()[0].outcome.text;
}

// Checks the list itself without importing anything: how walk results and saved libraries are
// merged, how they are ordered, and which are ticked for the user.
TEST(WholeMachineLibraryOrchestrator, CandidatesAreSortedAndTickedByTheirFacts)
{
    ensureApplication();
    testing::TempDir dir;
    const fs::path pictures = dir / "home" / "Pictures";
    // Builds a package that is dated through its database file. Without a time no database is
    // made, and although the folder itself is brand new, such a library counts as undated and
    // sorts behind the dated ones.
    const auto photos = [&](const std::string& name, std::optional<int64_t> modified) {
        const fs::path library = pictures / name;
        fs::create_directories(library);
        if (modified) {
            write(library / "database" / "Photos.sqlite");
            touch(library / "database" / "Photos.sqlite", *modified);
        }
        return library.string();
    };
    const std::string older = photos("Older.photoslibrary", 1'600'000'000);
    const std::string newer = photos("Newer.photoslibrary", 1'700'000'000);
    const std::string undated = photos("Undated.photoslibrary", std::nullopt);
    write(dir / "cards" / "Wedding (conflicted copy).lrcat");
    write(dir / "blocked" / "Blocked.lrcat");
    const std::string gone = (dir / "cards" / "Gone.lrcat").string();

    Orchestrator orchestrator({.picturesFolder = pictures.string()});
    const std::vector<Library> found{
        {.path = undated, .kind = ".photoslibrary", .classification = "Apple Photos library"},
        {.path = older, .kind = ".photoslibrary", .classification = "Apple Photos library"},
        {.path = newer, .kind = ".photoslibrary", .classification = "Apple Photos library"},
        {.path = (dir / "cards" / "Wedding (conflicted copy).lrcat").string(), .kind = ".lrcat", .classification = "Lightroom catalog"},
        {.path = (dir / "blocked" / "Blocked.lrcat").string(), .kind = ".lrcat"},
        {.path = gone, .kind = ".lrcat"},
        {.path = (dir / "cards" / "Cloud.lrcat").string(), .kind = ".LRCAT", .isDatalessSkip = true}};
    // One entry repeats a library the walk also found and one is known only from the saved scan.
    // The list below must show Older once and still include Saved.
    const std::vector<Library> saved{found[1], {.path = (dir / "cards" / "Saved.lrcat").string(), .kind = ".lrcat"}};
    write(dir / "cards" / "Saved.lrcat");
    // The second argument maps a drive's root to the reason it cannot be read. Blocked.lrcat
    // exists on disk, so its refusal comes from this map and not from a failed look at the file.
    QCoro::waitFor(orchestrator.loadCandidates(found, {{(dir / "blocked").string(), "This drive was not connected."}},
                                               {{.rootPath = dir.path().string()}, {.rootPath = (dir / "blocked").string()}},
                                               saved, std::nullopt, false));

    std::vector<std::string> order;
    for (const auto& candidate : orchestrator.candidates())
        order.push_back(fs::path(candidate.path).filename().string());
    // Photos libraries come first, dated ones newest first and the undated one last, then the
    // usable catalogs, and at the end the three that cannot be imported. Cloud is recognised as a
    // catalog even though its kind is written ".LRCAT".
    EXPECT_EQ(order, (std::vector<std::string>{"Newer.photoslibrary", "Older.photoslibrary", "Undated.photoslibrary",
                                               "Saved.lrcat", "Wedding (conflicted copy).lrcat", "Blocked.lrcat",
                                               "Cloud.lrcat", "Gone.lrcat"}));
    // The newest dated Photos library in Pictures; the one catalog that is no copy.
    EXPECT_EQ(orchestrator.selectedPaths(), (std::set<std::string>{newer, (dir / "cards" / "Saved.lrcat").string()}));
    // Returns a copy of the candidate as it is now. Each call looks it up again, so the calls
    // after a change of ticks see the new outcome.
    const auto find = [&](const std::string& name) {
        return *std::find_if(orchestrator.candidates().begin(), orchestrator.candidates().end(),
                             [&](const auto& c) { return fs::path(c.path).filename() == name; });
    };
    EXPECT_TRUE(find("Wedding (conflicted copy).lrcat").isDuplicateCopy);
    EXPECT_EQ(find("Blocked.lrcat").outcome,
              WholeMachineLibraryOutcome::skipped("It cannot be read until its drive can. This drive was not connected."));
    EXPECT_EQ(find("Cloud.lrcat").outcome,
              WholeMachineLibraryOutcome::skipped("not downloaded to this computer right now. Ovelmere will not download it; "
                                                  "run this again once it is local."));
    EXPECT_EQ(find("Gone.lrcat").ineligibility->reason, WholeMachineIneligibility::Reason::noLongerPresent);
    EXPECT_EQ(find("Newer.photoslibrary").detailText(), "Apple Photos library \u00B7 in Pictures");

    // Ticks by hand: an ineligible one cannot be ticked; unknown paths are dropped.
    orchestrator.setSelected(true, gone);
    EXPECT_FALSE(orchestrator.isSelected(gone));
    orchestrator.setSelectedPaths({older, "/nowhere"});
    EXPECT_EQ(orchestrator.selectedPaths(), std::set<std::string>{older});
    // Ticking by hand also moves the outcome: Older goes to pending, and Newer, which was ticked
    // automatically, becomes notChosen as soon as it is left out of the set.
    EXPECT_EQ(find("Older.photoslibrary").outcome.kind, OutcomeKind::pending);
    EXPECT_EQ(find("Newer.photoslibrary").outcome.kind, OutcomeKind::notChosen);

    // A load overtaken by a reset leaves the list empty.
    auto loading = orchestrator.loadCandidates(found, {}, {}, {}, std::nullopt, false);
    orchestrator.reset();
    QCoro::waitFor(std::move(loading));
    EXPECT_TRUE(orchestrator.candidates().empty());
}

// First checks the rules on a fixed set of files through the static function, then how an
// orchestrator keeps such a result in step with ticks that change while a check is running.
TEST(WholeMachineLibraryOrchestrator, TheAccessCheckRefusesWhatCannotBeReadWithoutADownload)
{
    ensureApplication();
    testing::TempDir dir;
    const fs::path drive = dir / "drive";
    const fs::path good = drive / "Good.photoslibrary";
    write(good / "database" / "Photos.sqlite");
    write(good / "database" / "Photos.sqlite-wal");  // no -shm: fine
    const fs::path linked = drive / "Linked.photoslibrary";
    write(linked / "database" / "Photos.sqlite");
    // The link points to a perfectly readable file on the same drive, so the refusal is about the
    // link itself and not about its target.
    fs::create_symlink(good / "database" / "Photos.sqlite-wal", linked / "database" / "Photos.sqlite-wal");
    const fs::path odd = drive / "Odd.lrcat";
    write(odd);
    fs::create_directories(drive / "Odd.lrcat-wal");  // a working file that is no file
    write(dir / "elsewhere" / "Out.lrcat");
    write(dir / "tm" / "Backup.lrcat");
    const fs::path cloud = drive / "Cloud.lrcat";
    const bool marked = ovelmere::testing::makeCloudPlaceholder(cloud, 4096);

    // While `holding`, a check waits in its worker, so a second request surely meets it running.
    std::atomic<bool> holding{false};
    // Runs on a worker thread, which is why `holding` is atomic. It captures locals declared
    // before the orchestrator, so they are still there for as long as a check can call it.
    const auto tm = [&](const std::string& root) {
        while (holding.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return root == (dir / "tm").string() ? WholeMachineTimeMachineEvidence{true, "Backups.backupdb exists"}
                                             : WholeMachineTimeMachineEvidence{};
    };
    // The third root carries a reason why it could not be walked. A library under it fails with
    // exactly that text, without its file having to exist; G.lrcat is never created.
    const std::vector<WholeMachineDiscoveryRoot> roots{{.rootPath = drive.string()},
                                                       {.rootPath = (dir / "tm").string()},
                                                       {.rootPath = (dir / "gone").string(),
                                                        .notWalkableReason = "This drive was not connected."}};
    // The result maps a path to the reason for its failure, so a library that passes has no entry
    // at all.
    const auto failures = Orchestrator::checkSelectedLibraries(
        {{good.string(), ".photoslibrary"},
         {linked.string(), ".photoslibrary"},
         {odd.string(), ".lrcat"},
         {(dir / "elsewhere" / "Out.lrcat").string(), ".lrcat"},
         {(dir / "tm" / "Backup.lrcat").string(), ".lrcat"},
         {(dir / "gone" / "G.lrcat").string(), ".lrcat"},
         {cloud.string(), ".lrcat"}},
        roots, std::nullopt, tm);
    EXPECT_FALSE(failures.count(good.string()));
    EXPECT_TRUE(failures.count(linked.string())) << "a working file behind a link is not read";
    EXPECT_EQ(failures.at(odd.string()), "Ovelmere could not confirm that this library's main file is on this computer.");
    EXPECT_EQ(failures.at((dir / "elsewhere" / "Out.lrcat").string()),
              "The library is outside the scan's selected sources.");
    EXPECT_EQ(failures.at((dir / "tm" / "Backup.lrcat").string()), "Time Machine destination: Backups.backupdb exists");
    EXPECT_EQ(failures.at((dir / "gone" / "G.lrcat").string()), "This drive was not connected.");
    if (marked) {  // a file system without user attributes keeps no provider marks
        EXPECT_EQ(failures.at(cloud.string()),
                  "Ovelmere could not confirm that this library's files can be read and are on this computer.")
            << "a provider's placeholder is not opened";
    }

    // The ticked candidates, checked once per selection.
    Orchestrator orchestrator({.timeMachineEvidence = tm});
    QCoro::waitFor(orchestrator.loadCandidates({{.path = good.string(), .kind = ".photoslibrary"},
                                                {.path = odd.string(), .kind = ".lrcat"}},
                                               {}, roots, {}, std::nullopt, false));
    orchestrator.setSelectedPaths({good.string(), odd.string()});
    const auto prepared = QCoro::waitFor(orchestrator.prepareSelectedAccess(std::nullopt, std::nullopt, false));
    ASSERT_TRUE(prepared);
    // The paths name everything that was checked, not just what passed. Odd.lrcat fails and
    // appears in the failures, but it stays in the set and stays ticked.
    EXPECT_EQ(prepared->paths, (std::set<std::string>{good.string(), odd.string()}));
    EXPECT_EQ(prepared->failures.size(), 1u);
    EXPECT_FALSE(orchestrator.isCheckingSelectedAccess());
    EXPECT_EQ(orchestrator.selectedPaths(), prepared->paths);
    ASSERT_TRUE(orchestrator.preparedSelectedAccess());
    EXPECT_EQ(orchestrator.preparedSelectedAccess()->paths, orchestrator.selectedPaths());
    EXPECT_TRUE(orchestrator.preparedAccessMatchesSelection());
    // A prepared result counts only for exactly the set it was made for. Taking one library away
    // is enough to make it stale, even though all the remaining ones were checked.
    orchestrator.setSelected(false, odd.string());
    EXPECT_FALSE(orchestrator.preparedAccessMatchesSelection());

    // A check asked for while one runs leaves the work to it, and the running one ends only once
    // its paths are the selection's; a check overtaken by a reset drops its result.
    holding = true;
    // Starts with Good alone ticked and is held in the worker, so the tick added on the next line
    // arrives while this check is under way.
    auto running = orchestrator.prepareSelectedAccess(std::nullopt, std::nullopt, false);
    orchestrator.setSelected(true, odd.string());
    // Must come back empty at once. If it waited for the running check it would never return,
    // because `holding` is released only on the next line.
    EXPECT_FALSE(QCoro::waitFor(orchestrator.prepareSelectedAccess(std::nullopt, std::nullopt, false)));
    holding = false;
    const auto settled = QCoro::waitFor(std::move(running));
    ASSERT_TRUE(settled);
    // The check began with one path and ends with two: it saw that the selection had grown and
    // went round again before giving its result.
    EXPECT_EQ(settled->paths, (std::set<std::string>{good.string(), odd.string()}));
    holding = true;
    auto overtaken = orchestrator.prepareSelectedAccess(std::nullopt, std::nullopt, false);
    // Reset while the worker is still held, so the result is certain to arrive after the reset. It
    // has to come back empty and must not be stored as the prepared access.
    orchestrator.reset();
    holding = false;
    EXPECT_FALSE(QCoro::waitFor(std::move(overtaken)));
    EXPECT_FALSE(orchestrator.preparedSelectedAccess());
    EXPECT_FALSE(orchestrator.isCheckingSelectedAccess());
}

TEST(WholeMachineLibraryOrchestrator, ProgressFollowsTheLibraryBeingRead)
{
    ensureApplication();
    Orchestrator orchestrator({});
    ApplePhotosImportCoordinator photos({}, {});
    photos.beginPhase(ApplePhotosImportPhase::importingAssets, 160);
    // The coordinator stands at 40 of 160, numbers that would show in the text if they were used.
    // Neither call below may pick them up.
    photos.setProcessed(40);
    // Between libraries: nothing active.
    orchestrator.refreshProgress(nullptr, nullptr, 3);
    // The position is counted from 1, so with no library finished the text already reads "Library
    // 1 of 3" while the fraction is still 0.
    EXPECT_EQ(orchestrator.progressText(), "Library 1 of 3\nstarting\u2026");
    EXPECT_DOUBLE_EQ(orchestrator.progressFraction(), 0.0);
    // A total of 0 leaves text and fraction untouched even with an active coordinator. The share
    // is a division by the number of libraries, so there is no meaningful value to show.
    orchestrator.refreshProgress(nullptr, &photos, 0);  // no libraries: nothing changes
    EXPECT_EQ(orchestrator.progressText(), "Library 1 of 3\nstarting\u2026");
}

}  // namespace
}  // namespace ovelmere
