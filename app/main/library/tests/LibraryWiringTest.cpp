/*
 * Runs the application object inside a test process and checks that a change made through one
 * service, menu or panel reaches the views, the catalogue and the other services that depend on
 * it. Test photos are real JPEG files whose rows go straight into the catalogue through the core
 * calls, so the views learn of them when a test announces the change or drives a feature that
 * does. Folder panels and alerts are answered by helper objects that must be alive before the step
 * that opens them. Most work goes on in coroutines and timers, so results are polled with
 * waitUntil, which keeps the event loop turning. Where a test starts a catalogue writer of its
 * own, it usually waits first for the writers the launch began, since a busy writer gets the new
 * one refused.
 */
#include "app/main/application/OvelmereApp.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/applephotos/ApplePhotosImportCommands.h"
#include "app/backup/BackupApplication.h"
#include "app/backup/BackupManifest.h"
#include "app/backup/BackupRestoreService.h"
#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/view/BrowseView.h"
#include "app/culling/IntelligentCullingService.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/FolderAccessRequest.h"
#include "app/folders/sidebar/SourceLocationsView.h"
#include "app/folders/sync/FolderSyncService.h"
#include "app/folders/sync/FolderSyncSweep.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/panes/GallerySidePanel.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/queues/PollingWriterAdmission.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/ContentView.h"
#include "app/launch/LaunchSequence.h"
#include "app/launch/MainWindow.h"
#include "app/lightroom/LightroomImportCommand.h"
#include "app/main/library/ScanEverythingInstallation.h"
#include "app/main/passes/SavedScanFollowUpInstallation.h"
#include "app/main/tests/LaunchedApplication.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/operationlog/records/OperationLogRecords.h"
#include "app/settings/SettingsWindowController.h"
#include "app/thumbnails/prune/ThumbnailCachePruneService.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailStampBackfill.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"
#include "app/wholemachine/libraries/WholeMachineJobMarker.h"
#include "platform/files/AppFolders.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

using ovelmere::testing::waitUntil;


// Chooses `folder` in the next folder panel that comes up while it lives.
class FolderPanelAnswerer {
public:
    // Polls from a timer because the panel is opened later, by the code under test. The timer also
    // fires inside a dialog's own event loop, where the test body itself is held up. The object
    // has to exist before the call that opens the panel and live until the panel has been
    // answered.
    explicit FolderPanelAnswerer(std::string folder)
        : m_folder(QString::fromStdString(folder))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* panel = qobject_cast<QFileDialog*>(widget);
                // A panel that is not visible yet is left for a later tick. A handled panel can
                // stay visible until its queued accept has run; without the list, the next tick
                // would record its title twice and accept it again.
                if (!panel || !panel->isVisible() || m_handled.contains(panel))
                    continue;
                m_handled << panel;
                // The title is taken before the panel is accepted, because the panel may be gone
                // afterwards. Tests compare it with the message the request was meant to show.
                m_messages << panel->windowTitle();
                // Typed in full: a selection in the list would race the panel's directory reading.
                if (auto* typed = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    typed->setText(m_folder);
                else
                    panel->selectFile(m_folder);
                // QFileDialog declares accept as protected, so it is reached by name through the
                // meta-object. Queuing it lets this timer callback return before the panel closes
                // and its caller carries on.
                QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
                // One panel is answered per tick. The loop walks a snapshot of the top-level
                // widgets, and a second open panel is picked up ten milliseconds later.
                return;
            }
        });
        m_timer.start();
    }
    // Window titles of the answered panels, in the order they were answered; empty while no panel
    // has come up.
    const QStringList& messages() const { return m_messages; }

private:
    QString m_folder;
    QStringList m_messages;
    // A QPointer turns null when its dialog is destroyed, so a later dialog that happens to get
    // the same address is not taken for one already handled.
    QList<QPointer<QFileDialog>> m_handled;
    QTimer m_timer;
};

// GoogleTest makes a new fixture object for each test, so the folders and the quit counter start
// afresh every time. The application is a local of the test body and is therefore destroyed before
// the fixture members that its terminate callback reaches.
class LibraryWiringFixture : public ::testing::Test {
protected:
    // Widgets and timers need a QApplication, so it is in place before a test body builds
    // anything.
    void SetUp() override { ovelmere::testing::ensureApplication(); }

    // A request to quit raises a counter instead of ending the test process. The callback captures
    // the fixture, so the returned application must not outlive it. The application is built here
    // but not launched; tests that need the launched state call launch as well.
    std::unique_ptr<OvelmereApp> makeApp()
    {
        return std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [this] { ++m_terminations; }});
    }

    void launch(OvelmereApp& app)
    {
        // The wait ends on a completed launch, on a quit, or after 30 seconds. The second half of
        // the condition lets a quit through here, so that it is reported by the next assertion as
        // a count rather than as a launch that timed out.
        ASSERT_TRUE(ovelmere::testing::startAndAwaitLaunch(app, [this] { return m_terminations > 0; }, 30000) ||
                    m_terminations > 0);
        ASSERT_EQ(m_terminations, 0);
    }

    // Runs one catalogue-only backup into a new folder; `whileBackingUp` runs once, as it starts.
    // A backup is refused while another writer is busy: it is asked for once they are idle, and
    // again if one (the launch's saved scan recording its progress) began meanwhile.
    void runOneBackup(OvelmereApp& app, const std::function<void()>& whileBackingUp)
    {
        // The callback is where a test looks at other services in the middle of a backup.
        // Assertions in this helper return from the helper alone, so callers check HasFatalFailure
        // before they judge what the callback recorded.
        BackupRestoreService& backup = app.backup().service();
        ovelmere::testing::TempDir out;
        ASSERT_TRUE(backup.storeBackupLocation(fs::canonical(out.path())));
        bool sawBackup = false;
        QObject watch;  // its end disconnects the watch however this returns
        QObject::connect(&backup, &BackupRestoreService::stateChanged, &watch, [&] {
            // The order of the two conditions matters: the flag is set only once a backup is
            // really under way. The exchange gives back the old value, so of several state changes
            // during one backup the first alone runs the callback.
            if (backup.isBackingUp() && !std::exchange(sawBackup, true))
                whileBackingUp();
        });
        // A refused attempt leaves the flag false and the loop asks again. If attempts 0 and 1 are
        // refused and attempt 2 starts, the callback has run once and the loop ends before a
        // fourth request. Twenty refusals end in the assertion below.
        for (int attempt = 0; attempt < 20 && !sawBackup; ++attempt) {
            ASSERT_TRUE(waitUntil([&] { return backup.confirmWritersIdleQuietly(); }));
            ovelmere::testing::AlertAnswerer answerer({});  // the backup's closing notice, if any
            // The task starts at once and continues while waitFor turns the event loop, so the
            // callback is called from within these two statements, while the backup is still going
            // on.
            auto running = backup.backUp(BackupMode::catalogueOnly);
            QCoro::waitFor(running);
        }
        ASSERT_TRUE(sawBackup) << "a backup ran";
    }

    // Real JPEG files under `folder`, catalogued through the core of the launched application.
    std::vector<std::string> cataloguePhotos(const fs::path& folder, const std::vector<std::string>& names)
    {
        // The paths are collected apart from the rows because the rows are moved into the ingest
        // at the end. The returned paths keep the order of the names given.
        std::vector<coreapi::ImageMetadata> rows;
        std::vector<std::string> paths;
        // An existing folder is no error here, so a test may call this for a folder and then again
        // for one inside it.
        fs::create_directories(folder);
        for (const std::string& name : names) {
            const fs::path path = folder / name;
            // The file has to be on disk before its row is built, because fs::file_size throws for
            // a missing file. Only the folder itself is created above, so the names must be plain
            // file names without subfolders.
            ovelmere::testing::writeJpegFixture(path, 64, 48, nullptr);
            rows.push_back({.filePath = path.string(),
                            .fileSize = fs::file_size(path),
                            .fileName = name,
                            .fileExtension = "jpg"});
            paths.push_back(path.string());
        }
        // An EXPECT, because the ASSERT macros return without a value and do not compile in a
        // function that returns one. On a failed ingest the test goes on with paths that are not
        // in the catalogue.
        EXPECT_TRUE(QCoro::waitFor(coreapi::ingestMetadataBulk(std::move(rows))).ok);
        return paths;
    }

    // Being a fixture member, it is set up before the test body runs. Tests that prepare a
    // catalogue or preferences ahead of the application therefore write to the same place the
    // application opens afterwards.
    ovelmere::testing::IsolatedUserFolders m_folders;
    // Stays at zero in a healthy launch; launch fails the test on any other value.
    int m_terminations = 0;
};

// The added slash keeps neighbours apart: "/x/Trip/" is no prefix of "/x/Trip 2/a.jpg". Photos in
// subfolders are listed too. The result is sorted so that tests can compare it with a literal
// list, whatever order the catalogue answers in.
std::vector<std::string> cataloguedUnder(const std::string& folder)
{
    const coreapi::FilePathsResult listed =
        QCoro::waitFor(coreapi::getFilePathsForFilters(folder + "/", "", false, false, coreapi::MediaType::both));
    std::vector<std::string> paths = listed.paths;
    std::sort(paths.begin(), paths.end());
    return paths;
}

// One group's wait for the writers, its answer written to `answer`; `stopped` is the run's stop.
QCoro::Task<void> awaitWriterAdmission(WholeMachineIngestServices* services, std::optional<bool>* answer,
                                       std::function<bool()> stopped = {})
{
    *answer = co_await services->waitForWriterAdmission(std::move(stopped));
}

// The answer has three states: empty while the start waits, false when it was withdrawn, true when
// it was admitted. A free coroutine with pointer parameters keeps copies of them in its own frame
// while suspended, so what must outlive the wait is the admission and the answer they point to.
QCoro::Task<void> awaitLibraryImportAdmission(PollingWriterAdmission* admission, std::optional<bool>* answer,
                                              std::function<bool()> cancelled = {})
{
    *answer = co_await admission->acquireDeferredWriterAdmission(std::move(cancelled));
}

}  // namespace

// Building the application is enough here, as the import services are wired to the shared
// coordinator before any launch. The test plays the other holder itself, first to see a waiting
// start withdrawn and then to see one admitted.
TEST_F(LibraryWiringFixture, ALibraryImportsDeferredStartWaitsForTheSharedWriterAdmission)
{
    auto app = makeApp();
    EditorSaveDestinationCoordinator& saves = *app->editorSaves();
    struct Case {
        const char* name;
        PollingWriterAdmission* admission;
    };
    // Both services are tried against the same coordinator in turn. Each round has to give the
    // admission back at its end, or the next round would begin with it still held.
    for (const Case& c : {Case{"Lightroom", &app->lightroomImport().writerAdmission()},
                          Case{"Apple Photos", &app->applePhotosImport().writerAdmission()}}) {
        SCOPED_TRACE(c.name);
        // Another service holds the admission: no editor save, but the start still waits.
        const auto other = QCoro::waitFor(saves.acquireDeferredWriterAdmission(std::nullopt, [] { return true; }));
        // The value is the token that releases this holding later, so an empty answer would leave
        // the rest of the round without meaning.
        ASSERT_TRUE(other);
        {
            // A start withdrawn while it waits stops waiting, and is no refusal: no line.
            std::vector<std::string> lines;
            // The capture lives in this inner block, so it sees the withdrawn wait and not the
            // ordinary one that follows.
            platform::ScopedLogCapture capture([&lines](const platform::LogMessage& message) {
                if (message.text.starts_with("[writer admission]"))
                    lines.push_back(message.text);
            });
            bool withdrawn = false;
            std::optional<bool> answer;
            const auto isWithdrawn = [&withdrawn] { return withdrawn; };
            QCoro::Task<void> giving = awaitLibraryImportAdmission(c.admission, &answer, isWithdrawn);
            // The condition is never true on purpose: this keeps the event loop running for 400
            // ms, so that a start which wrongly went ahead would have time to show it. A plain
            // sleep would stop the coroutine's timers as well.
            waitUntil([] { return false; }, 400);
            ASSERT_FALSE(answer) << "waits for the other holder until withdrawn";
            withdrawn = true;
            // The other holder still has the admission at this point, so the withdrawal is what
            // can end the wait this early.
            ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 20000)) << "well before the 300 s limit";
            EXPECT_EQ(answer, std::optional(false));
            EXPECT_TRUE(lines.empty());
        }
        std::optional<bool> admitted;
        QCoro::Task<void> task = awaitLibraryImportAdmission(c.admission, &admitted);
        waitUntil([] { return false; }, 400);
        EXPECT_FALSE(admitted) << "the start waits for the other holder";
        // Releasing with the holder's own token is the one change between the unanswered check
        // above and the admission below.
        saves.releaseDeferredWriterAdmission(*other);
        ASSERT_TRUE(waitUntil([&] { return admitted.has_value(); }));
        EXPECT_EQ(admitted, std::optional(true));
        EXPECT_TRUE(saves.hasDeferredWriterAdmission()) << "held in the shared coordinator while the start runs";
        // Given back through the import's own admission and then checked on the shared
        // coordinator, which shows that both speak of the same holding.
        c.admission->releaseDeferredWriterAdmission();
        EXPECT_FALSE(saves.hasDeferredWriterAdmission());
    }
}

// Follows a relocation from end to end: the folder is moved on disk, the sidebar is told its new
// place through a folder panel, the catalogue rows are re-pointed, and the sidebar filter, the
// gallery and the Browse table take up the new paths.
TEST_F(LibraryWiringFixture, ARelocatedSourceFolderStaysChosenAndTheGalleryShowsItsPhotosAtTheNewPlace)
{
    auto app = makeApp();
    launch(*app);
    auto* photos = app->mainWindow().findChild<PhotosView*>();
    auto* sidebar = app->mainWindow().findChild<SourceLocationsView*>();
    ASSERT_TRUE(photos && sidebar);

    ovelmere::testing::TempDir disk;
    const fs::path oldTrip = disk.path() / "Old" / "Trip";
    const fs::path newTrip = disk.path() / "New" / "Trip";
    cataloguePhotos(oldTrip, {"a.jpg", "b.jpg"});
    // The rows went straight into the catalogue, so the gallery has to be told before it reads
    // them.
    photos->catalogueDidChange();
    auto* browse = app->mainWindow().findChild<BrowseView*>();
    ASSERT_TRUE(browse);
    // The count is part of the test because all_of is true for an empty range: without it, a table
    // that is still empty in the middle of a reload would pass as showing the folder.
    const auto browseShowsUnder = [browse](const fs::path& folder) {
        const std::vector<coreapi::ImageRecord>& rows = browse->tableModel()->records();
        return rows.size() == 2 && std::all_of(rows.begin(), rows.end(), [&](const coreapi::ImageRecord& record) {
                   return record.filePath.starts_with(folder.string() + "/");
               });
    };
    browse->catalogueDidChange();
    // The old paths must be on screen first; otherwise the last check could be met by a first load
    // instead of by a reload after the relocation.
    ASSERT_TRUE(waitUntil([&] { return browseShowsUnder(oldTrip); }));
    // fs::rename does not create missing folders, so the new parent is made beforehand while the
    // new folder itself must not exist yet.
    fs::create_directories(newTrip.parent_path());
    fs::rename(oldTrip, newTrip);  // the folder went to another place on disk

    std::vector<std::string> announced;
    QObject::connect(sidebar, &SourceLocationsView::sourceLocationDidRelocate,
                     [&](const std::string& prefix) { announced.push_back(prefix); });
    // Both answerers are in place before relocateFolder, which asks for the new location through a
    // folder panel.
    FolderPanelAnswerer panel(newTrip.string());
    ovelmere::testing::AlertAnswerer alerts({});
    // The relocation writes to the catalogue. With the launch's writers settled, an alert seen
    // below comes from the relocation and not from a writer that was still busy.
    ASSERT_TRUE(ovelmere::testing::writersSettled(*app));
    sidebar->relocateFolder(oldTrip.string());

    ASSERT_TRUE(waitUntil([&] { return !announced.empty(); })) << "the relocation never finished";
    // Comparing the whole list also rules out a second announcement, or one that names the old
    // folder.
    EXPECT_EQ(announced, std::vector<std::string>{newTrip.string()});
    // The streamed title is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(alerts.seen().empty()) << alerts.seen().front().title.toStdString();
    EXPECT_EQ(cataloguedUnder(newTrip.string()),
              (std::vector<std::string>{(newTrip / "a.jpg").string(), (newTrip / "b.jpg").string()}));
    EXPECT_TRUE(cataloguedUnder(oldTrip.string()).empty());

    // The sidebar keeps the folder chosen at its new place, and the gallery narrows to it and
    // reloads the re-pointed rows.
    EXPECT_EQ(sidebar->pathFilters(), std::set<std::string>{newTrip.string()});
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<coreapi::ImageRecord>& shown = photos->pageRecords();
        return !photos->isLoading() && shown.size() == 2 &&
               std::all_of(shown.begin(), shown.end(), [&](const coreapi::ImageRecord& record) {
                   return record.filePath.starts_with(newTrip.string() + "/");
               });
    })) << photos->pageRecords().size() << " photos shown";
    EXPECT_TRUE(waitUntil([&] { return browseShowsUnder(newTrip); })) << "the Browse tab shows the re-pointed rows too";
}

// The state an interrupted process leaves behind is built by hand before the application exists:
// an operation log entry that was begun and not ended, and a marker in the preferences that names
// it.
TEST_F(LibraryWiringFixture, AScanEverythingRunTheLastQuitCutOffIsClosedAfterTheGalleryIsReady)
{
    // The run of an earlier process, still marked as under way.
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((platform::applicationDataFolder() / "catalogue.db").string())));
    const std::optional<int64_t> run =
        QCoro::waitFor(coreapi::beginOperationLog(std::string(runKindToken(OperationLogRunKind::wholeMachineScan))));
    ASSERT_TRUE(run);
    {
        // The preferences live in their own block and are written out before the application opens
        // the same file, so that it finds the marker there.
        platform::Preferences preferences(platform::Preferences::defaultFile());
        WholeMachineJobMarker::save(preferences, *run);
        ASSERT_TRUE(preferences.synchronize().ok());
    }

    auto app = makeApp();
    // Building the application leaves the marker alone; it is the launch that clears it. This also
    // proves that the application reads the preferences file written above.
    ASSERT_TRUE(WholeMachineJobMarker::load(app->preferences()));
    launch(*app);
    EXPECT_FALSE(WholeMachineJobMarker::load(app->preferences())) << "the interruption is told once";
    std::optional<coreapi::OperationLogRun> closed;
    // The run is looked up by its id and not by its position, since the launch may log runs of its
    // own.
    for (const coreapi::OperationLogRun& logged : QCoro::waitFor(coreapi::listOperationLogs(50)))
        if (logged.id == *run)
            closed = logged;
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->outcome, std::optional<std::string>("failed"));
}

// Grants for one process and grants kept on disk are two separate sets in the registry. One of the
// folders has a stored grant and the other has none, so the test can tell the sets apart.
TEST_F(LibraryWiringFixture, DrivesGrantedInScanEverythingAreGrantedForThisProcessAndAnnounced)
{
    auto app = makeApp();
    FolderAccessGrant& access = app->folderAccess();
    const fs::path stored = m_folders.root() / "media" / "Photos";
    const fs::path unsaved = m_folders.root() / "media" / "Card";
    fs::create_directories(stored);
    fs::create_directories(unsaved);
    ASSERT_TRUE(access.stores().saveAccessGrant(stored.string()));
    std::vector<std::vector<std::string>> announced;
    QObject::connect(&access, &FolderAccessGrant::folderAccessDidChange,
                     [&](const std::vector<std::string>& roots) { announced.push_back(roots); });

    // The three forms cover the normalising of paths: "…/Photos/" is registered without its
    // trailing slash, "…/Card" as it stands, and "/" stays "/" instead of becoming empty.
    registerScanEverythingDriveGrants(access, {stored.string() + "/", unsaved.string(), "/"});
    const GrantRegistry& registry = access.registry();
    for (const std::string& path : {stored.string(), unsaved.string(), std::string("/")}) {
        EXPECT_TRUE(registry.activeGrantPaths().contains(path)) << path;
        EXPECT_TRUE(registry.activeFolderGrants().contains(path)) << path;
    }
    EXPECT_EQ(registry.persistedFolderGrants().contains(stored.string()), true) << "its grant was stored";
    EXPECT_FALSE(registry.persistedFolderGrants().contains(unsaved.string()));
    EXPECT_FALSE(registry.persistedFolderGrants().contains("/")) << "the whole disk is never kept as a grant";
    // One call makes one announcement that holds every new root, in the order given, rather than
    // one signal for each root.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0], (std::vector<std::string>{stored.string(), unsaved.string(), "/"}));

    // Granted again, or nothing granted: nothing new, and the change is still announced.
    registerScanEverythingDriveGrants(access, {stored.string()});
    registerScanEverythingDriveGrants(access, {});
    ASSERT_EQ(announced.size(), 3u);
    // An announcement lists the roots that are new. The stored folder was already active, so the
    // second call announces an empty list, just as the call without any roots does.
    EXPECT_TRUE(announced[1].empty());
    EXPECT_TRUE(announced[2].empty());

    // Where the file system cannot answer, the chosen root is still a folder; a file is none.
    const fs::path file = m_folders.root() / "media" / "notes.txt";
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // it is offered as a drive.
    std::ofstream(file) << "x";
    // The path handed in, the path expected in the registry, and whether it should also count as a
    // folder grant.
    struct Case { std::string given; std::string registered; bool folder; };
    const Case cases[] = {
        {(m_folders.root() / "gone" / "Drive").string() + "/", (m_folders.root() / "gone" / "Drive").string(), true},
        {(m_folders.root() / "gone" / "Card").string(), (m_folders.root() / "gone" / "Card").string(), true},
        {file.string(), file.string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        registerScanEverythingDriveGrants(access, {c.given});
        EXPECT_TRUE(registry.activeGrantPaths().contains(c.registered));
        // All three paths become active grants, but only the two missing drives count as folders.
        // For "…/gone/Drive/" the registry holds "…/gone/Drive" in both sets, while notes.txt is
        // in the first set alone.
        EXPECT_EQ(registry.activeFolderGrants().contains(c.registered), c.folder);
    }
}

// The application's Resume of a saved scan made by Go carries it on in memory: the general
// ingest's lanes take the drive (where this computer can tell which drive a folder is on, they
// walk it and add its photos; elsewhere the drive check leaves it unread).
TEST_F(LibraryWiringFixture, ResumingASavedScanMadeByGoRunsItsDrivesInMemory)
{
    auto app = makeApp();
    launch(*app);
    const fs::path card = m_folders.root() / "Card";
    // The photos lie in two sibling folders, so that the walk can be judged by the number of
    // directories it counted as well as by the photos it added.
    for (const char* name : {"DCIM/100/IMG_1.jpg", "DCIM/101/IMG_2.jpg"}) {
        fs::create_directories((card / name).parent_path());
        ovelmere::testing::writeJpegFixture(card / name, 64, 48, nullptr);
    }
    // The saved scan is tied to the catalogue by these two values, so they are read from the
    // running application after its launch.
    const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
    ASSERT_FALSE(pair.error);
    const auto created = ScanWorklistStore::create(ScanWorklistCore::live(), pair.incarnation, pair.fileIdentity,
                                                   {{.rootPath = card.string(), .displayName = "Card"}},
                                                   QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
                                                   QJsonValue(QJsonObject()), {}, {});
    ASSERT_TRUE(created.value) << created.failure->description();
    ASSERT_FALSE(WholeMachineRunCompletion::writeInMemoryScan(*created.value));
    // A folder grant stored after the launch's restoration is active again once the resume has run.
    const fs::path later = m_folders.root() / "Later";
    fs::create_directories(later);
    FolderAccessGrant& access = app->folderAccess();
    ASSERT_TRUE(access.stores().saveAccessGrant(later.string()));
    // Shows that storing a grant does not activate it by itself, so its being active at the end is
    // the work of the resume.
    ASSERT_FALSE(access.registry().activeGrantPaths().contains(later.string()));

    WholeMachineDrivesCoordinator& drives = app->drives();
    // Resume refuses with the writers-busy alert while the launch's own passes still write, as a
    // person's Resume would; the test waits for them, as a person would. A pass that starts
    // between the check and the Resume refuses it too: the alert is answered and Resume tried again.
    ovelmere::testing::AlertAnswerer refusals({});
    // The loop variable is the number of refusals seen before the attempt. Example: the first
    // attempt starts with 0 and is refused, so one alert has been seen; the second starts with 1
    // and counts as refused again only at a second alert.
    for (size_t refused = 0;; refused = refusals.seen().size()) {
        ASSERT_TRUE(waitUntil([&] { return !drives.writersBlocked(); }, 60000));
        const DrivesPhase before = drives.phase();
        QCoro::waitFor(drives.resumeSavedScan(false));
        // An attempt shows its result in one of two ways, a new phase or one more alert. Waiting
        // for the phase alone would use up the full minute at every refusal.
        ASSERT_TRUE(waitUntil([&] { return drives.phase() != before || refusals.seen().size() > refused; }, 60000));
        if (drives.phase() != before)
            break;
        // Reaching this line means that the wait above ended on a new alert, so there is a last
        // alert to quote. Once 20 refusals had been counted before an attempt that is refused too,
        // the test gives up.
        ASSERT_LT(refused, 20u) << "Resume was refused every time: " << refusals.seen().back().title.toStdString();
    }
    // A failed run ends the wait too, so that the next assertion reports its message at once
    // instead of after a timeout.
    ASSERT_TRUE(waitUntil([&] {
        return drives.phase() == DrivesPhase::finished || drives.phase() == DrivesPhase::failed;
    }, 60000));
    ASSERT_EQ(drives.phase(), DrivesPhase::finished) << drives.phaseMessage().toStdString();
    EXPECT_TRUE(access.registry().activeGrantPaths().contains(later.string()));
    EXPECT_TRUE(drives.savedReceiptSummary().starts_with("This scan so far: ")) << drives.savedReceiptSummary();
    ASSERT_TRUE(drives.lastIngestOutcome());
    const WholeMachineIngestOutcome& outcome = *drives.lastIngestOutcome();
    ASSERT_EQ(outcome.tallies.size(), 1u) << "the in-memory run's tally of the drive";
    EXPECT_EQ(outcome.tallies[0].rootPath, card.string());
    // Which branch applies depends on whether the drive of the folder could be confirmed on this
    // computer. Both are valid results, and each has its own expected counts.
    if (outcome.savedBlockedRoots.contains(card.string())) {
        EXPECT_EQ(outcome.tallies[0].candidates, 0) << "an unconfirmed drive is not read";
    } else {
        // The photos lie in DCIM/100 and DCIM/101, so a real walk counts at least these two
        // folders. It is a lower bound because the folders above them may be counted as well.
        EXPECT_GE(outcome.tallies[0].directories, 2) << "the lane walked the folders itself";
        EXPECT_EQ(outcome.tallies[0].inserted, 2);
        EXPECT_EQ(cataloguedUnder(card.string()).size(), 2u);
    }
}

// Uses a coordinator of its own in place of the application's, so that nothing but this test
// begins or ends a save on it.
TEST_F(LibraryWiringFixture, ScanEverythingGivesWayToAnEditorSaveAndHoldsNoWriterAdmissionAfterwards)
{
    EditorSaveDestinationCoordinator saves;
    // Answers that no writer is busy, which leaves the external mutation below as the one thing
    // that can hold the group back.
    saves.setWritersBusyCheck([] { return std::optional(false); });
    WholeMachineGeneralIngest ingest({});
    auto app = makeApp();
    // The ingest was made with empty services. This call fills in the scan service and the two
    // functions that ask the coordinator given here.
    installScanEverythingIngest(ingest, app->imports().scan(), &saves);
    EXPECT_EQ(ingest.services().scanService, &app->imports().scan());
    // Both functions are checked before use because calling an empty std::function throws.
    ASSERT_TRUE(ingest.services().catalogueMutationInProgress && ingest.services().waitForWriterAdmission);
    EXPECT_FALSE(ingest.services().catalogueMutationInProgress());

    const auto mutation = saves.beginExternalCatalogueMutation();
    ASSERT_TRUE(mutation);
    EXPECT_TRUE(ingest.services().catalogueMutationInProgress());
    std::optional<bool> admitted;
    // The coroutine runs at once up to its first suspension, so the answer can be judged on the
    // next line without turning the event loop: a wait that let the group through immediately
    // would already have written it.
    QCoro::Task<void> task = awaitWriterAdmission(&ingest.services(), &admitted);
    EXPECT_FALSE(admitted) << "the group waits while the save holds the catalogue";
    // The token returned by the begin call ends that same mutation. The waiting group notices on a
    // later turn of the event loop, hence the polling below.
    saves.endExternalCatalogueMutation(*mutation);
    ASSERT_TRUE(waitUntil([&] { return admitted.has_value(); }));
    EXPECT_EQ(admitted, std::optional(true));
    EXPECT_FALSE(saves.hasDeferredWriterAdmission()) << "the group waits for the save, it does not hold the writer lane";
}

// A stop ends the group's wait while the save still holds the catalogue, without an admission;
// the save goes on untouched.
TEST_F(LibraryWiringFixture, AStopEndsScanEverythingsWaitForAnEditorSave)
{
    EditorSaveDestinationCoordinator saves;
    saves.setWritersBusyCheck([] { return std::optional(false); });
    WholeMachineGeneralIngest ingest({});
    auto app = makeApp();
    installScanEverythingIngest(ingest, app->imports().scan(), &saves);

    const auto mutation = saves.beginExternalCatalogueMutation();
    ASSERT_TRUE(mutation);
    // Declared before the task because the stop function reads it by reference for as long as the
    // wait lasts.
    bool stopped = false;
    std::optional<bool> admitted;
    QCoro::Task<void> task = awaitWriterAdmission(&ingest.services(), &admitted, [&stopped] { return stopped; });
    // Three tenths of a second of running event loop, in which the group could wrongly be let
    // through.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(admitted) << "no stop yet: the group still waits";
    stopped = true;
    ASSERT_TRUE(waitUntil([&] { return admitted.has_value(); }, 20000)) << "the stop ends the wait before the save does";
    EXPECT_EQ(admitted, std::optional(false));
    // The mutation is ended after these checks, so the false answer can come from the stop alone.
    // An answer of true would have meant an admission while the save was still running.
    EXPECT_TRUE(saves.hasCatalogueMutationInProgress());
    EXPECT_FALSE(saves.hasDeferredWriterAdmission());
    saves.endExternalCatalogueMutation(*mutation);
}

// Drives the follow-up by hand through begin and end calls and reads the result where the
// processing status reads it, so no real download is needed.
TEST_F(LibraryWiringFixture, TheProcessingStatusShowsTheSavedScansThumbnailDownloadsOnlyWhileTheirTicketIsCurrent)
{
    auto app = makeApp();
    launch(*app);
    auto* installation = app->findChild<SavedScanFollowUpInstallation*>();
    auto* binding = app->findChild<ScanCatalogueBinding*>();
    ASSERT_TRUE(installation && binding && binding->baseline());
    // False both when there is no saved scan state and when nothing is being downloaded. That is
    // why the presence of the state is asserted separately right after.
    const auto live = [&] {
        const std::optional<SavedScanState>& state = app->processingSources().snapshot().savedScan;
        return state && state->materializationLive;
    };
    ASSERT_TRUE(app->processingSources().snapshot().savedScan) << "the status follows the saved scan from the start";
    EXPECT_FALSE(live());

    ScanSavedFollowUp& followUp = installation->followUp();
    // The binding is copied from the running catalogue's baseline, which is why the baseline is
    // required above. The attempt is a fresh id that tells this run from another one of the same
    // job.
    const CompletionTicket ticket{.jobID = "job", .binding = *binding->baseline(), .generation = 1,
                                  .attempt = QUuid::createUuid()};
    // Installing the ticket makes it the current one, and the activity calls that follow are
    // measured against it, so this has to come first.
    followUp.install(ticket, {});
    followUp.beginMaterializationActivity(ticket);
    EXPECT_TRUE(live());
    followUp.endMaterializationActivity(ticket);
    EXPECT_FALSE(live());

    // A download of a run that another took the place of is not shown.
    CompletionTicket replaced = ticket;
    // Job, binding and generation stay equal and only the attempt differs, so the test proves that
    // the attempt alone is enough to make a ticket out of date.
    replaced.attempt = QUuid::createUuid();
    followUp.beginMaterializationActivity(replaced);
    EXPECT_FALSE(live());
    followUp.endMaterializationActivity(replaced);
}

// The sources sidebar watches its folders from launch, collapsed as it starts: Folder Sync hears
// its sweeps whether or not the folder list is open.
TEST_F(LibraryWiringFixture, TheCollapsedSourcesSidebarStillWatchesItsFolders)
{
    auto app = makeApp();
    launch(*app);
    auto* photos = app->mainWindow().findChild<PhotosView*>();
    auto* sidebar = app->mainWindow().findChild<SourceLocationsView*>();
    ASSERT_TRUE(photos && sidebar);
    GallerySidePanel* panel = photos->sourcesPanel();
    ASSERT_TRUE(panel->isCollapsed());
    // The collapsed panel is still visible while the sidebar inside it is not. The monitor
    // therefore cannot depend on the visibility of the sidebar widget, which is what the next
    // checks confirm.
    ASSERT_TRUE(panel->isVisible());
    EXPECT_FALSE(sidebar->isVisible());
    EXPECT_TRUE(waitUntil([&] { return sidebar->monitor().isStarted(); })) << "the sidebar appeared with its panel";
    EXPECT_TRUE(waitUntil([&] { return sidebar->monitor().hasCompletedAnySweep(); })) << "and its monitor sweeps";
    panel->setCollapsed(false);
    panel->setCollapsed(true);
    EXPECT_TRUE(sidebar->monitor().isStarted()) << "a collapse keeps it watching";
    // Hiding the panel is different from collapsing it. The monitor is checked without waiting, so
    // it has to stop within the hide call and start again within the show call.
    panel->hide();
    EXPECT_FALSE(sidebar->monitor().isStarted()) << "the sidebar's own hiding stops it";
    panel->show();
    EXPECT_TRUE(sidebar->monitor().isStarted());

    // The titles of the sources and dates sidebars are headlines of the user's text size.
    for (GallerySidePanel* side : {panel, photos->datesPanel()}) {
        // The title label is found by its text, because a panel may hold other labels too.
        QLabel* title = nullptr;
        for (QLabel* label : side->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Sources") || label->text() == QStringLiteral("Dates"))
                title = label;
        ASSERT_TRUE(title);
        // The expected size is worked out from the current preference and not from a fixed number,
        // since the second panel comes after the first one has changed that preference.
        EXPECT_DOUBLE_EQ(title->font().pointSizeF(),
                         scaledFontPointSize(TextStyle::headline, currentTextScale(app->preferences())));
        // A stored value of 3 gives a scale of 1.55 and a value of 0 gives 1.1. The label has to
        // follow both changes while it is on screen, without being rebuilt by the test.
        app->preferences().setInteger(kTextSizePreferenceKey, 3);
        EXPECT_TRUE(waitUntil([&] { return title->font().pointSizeF() == scaledFontPointSize(TextStyle::headline, 1.55); }))
            << title->text().toStdString();
        app->preferences().setInteger(kTextSizePreferenceKey, 0);
        EXPECT_TRUE(waitUntil([&] { return title->font().pointSizeF() == scaledFontPointSize(TextStyle::headline, 1.1); }));
    }
}

// Goes through the folder's own menu: one of two catalogued files is deleted on disk, the sweep
// finds the folder changed, and Sync asks before it removes the record of the missing file.
TEST_F(LibraryWiringFixture, TheFolderMenusSyncAsksAndRemovesTheRecordsOfFilesGoneFromTheFolder)
{
    // The folder's accepted time is in the catalogue from an earlier session.
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((platform::applicationDataFolder() / "catalogue.db").string())));
    ovelmere::testing::TempDir disk;
    const fs::path trip = disk.path() / "Trip";
    cataloguePhotos(trip, {"kept.jpg", "gone.jpg"});
    // An accepted time of 1 lies far before the real modification time of a folder made just now,
    // so the folder counts as changed since its last sync.
    QCoro::waitFor(coreapi::updateDirectorySyncStates({{.directoryPath = trip.string(), .lastSyncMtime = 1}}));
    fs::remove(trip / "gone.jpg");
    auto app = makeApp();
    launch(*app);
    auto* sidebar = app->mainWindow().findChild<SourceLocationsView*>();
    auto* folderSync = app->findChild<FolderSyncService*>();
    ASSERT_TRUE(sidebar && folderSync);
    QCoro::waitFor(folderSync->probeOnce());
    QCoro::waitFor(folderSync->probeOnce());
    // The launch's own sweep may still be diffing the folder, in a batch of its own.
    ASSERT_TRUE(waitUntil([&] {
        return folderSync->sweep().changedDirectories({trip.string()}) == std::vector<std::string>{trip.string()};
    }));

    ASSERT_TRUE(sidebar->offersSync());
    EXPECT_FALSE(sidebar->syncBlocked());
    // The test owns the menu it is given, and it is kept until the end because the action found in
    // it belongs to it.
    std::unique_ptr<QMenu> menu(sidebar->contextMenu(trip.string(), nullptr));
    QAction* sync = nullptr;
    // The title goes on after the bracket, so the action is found by its beginning.
    for (QAction* action : menu->actions())
        if (action->text().startsWith(QStringLiteral("Sync (")))
            sync = action;
    ASSERT_TRUE(sync) << "the folder's menu offers its Sync";
    ASSERT_TRUE(sync->isEnabled());
    // Names the button to press in the question. It is created before the trigger, because the
    // question can come up while the trigger is still running.
    ovelmere::testing::AlertAnswerer alerts({QStringLiteral("Sync")});
    sync->trigger();
    EXPECT_TRUE(waitUntil([&] { return cataloguedUnder(trip.string()).size() == 1; }))
        << cataloguedUnder(trip.string()).size() << " photos catalogued";
    // The count could be right with the wrong file removed, so the remaining path is checked as
    // well.
    EXPECT_EQ(cataloguedUnder(trip.string()), std::vector<std::string>{(trip / "kept.jpg").string()});
    ASSERT_EQ(alerts.seen().size(), 1u) << "a removal is asked first";
    EXPECT_TRUE(alerts.seen()[0].buttons.contains(QStringLiteral("Sync"))) << alerts.seen()[0].title.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !folderSync->isSyncRunning(); }));
    // The run's record diffs the folder once more without the run waiting; that diff clears it.
    EXPECT_TRUE(waitUntil([&] { return folderSync->sweep().changedDirectories({trip.string()}).empty(); }))
        << "nothing is left pending";
}

namespace {

// The action of `actions` titled `text`, mnemonics aside.
QAction* actionTitled(const QList<QAction*>& actions, const QString& text)
{
    // text() returns a copy, so removing the mnemonic sign leaves the action itself unchanged:
    // "&Sync" is compared as "Sync". The first match wins, and the result is null when there is
    // none, which callers have to check.
    for (QAction* action : actions)
        if (action->text().remove(QLatin1Char('&')) == text)
            return action;
    return nullptr;
}

// A menu command of the main window, found by its title.
QAction* menuCommand(OvelmereApp& app, const QString& text)
{
    // findChildren searches the whole tree below the window, so actions owned by its menus are
    // found too.
    return actionTitled(app.mainWindow().findChildren<QAction*>(), text);
}

}  // namespace

// Unlike the folder menu's Sync, this command has to look for the changes itself, because the
// files disappear after the launch and no sweep has reported them.
TEST_F(LibraryWiringFixture, SyncChangedFoldersFindsTheChangesAtOnceAndTheSidebarCountsFollow)
{
    // The folder's accepted time is in the catalogue from an earlier session.
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((platform::applicationDataFolder() / "catalogue.db").string())));
    ovelmere::testing::TempDir disk;
    const fs::path trip = disk.path() / "Trip";
    cataloguePhotos(trip, {"kept.jpg", "gone.jpg", "also-gone.jpg"});
    QCoro::waitFor(coreapi::updateDirectorySyncStates({{.directoryPath = trip.string(), .lastSyncMtime = 1}}));
    auto app = makeApp();
    launch(*app);
    auto* sidebar = app->mainWindow().findChild<SourceLocationsView*>();
    auto* folderSync = app->findChild<FolderSyncService*>();
    ASSERT_TRUE(sidebar && folderSync);
    sidebar->requestSourceTreeReload();
    // The sidebar must show the three photos first, so that the later count of one is a real
    // change.
    ASSERT_TRUE(waitUntil([&] { return sidebar->totalCount() == 3; })) << sidebar->totalCount();
    QAction* command = menuCommand(*app, QStringLiteral("Sync Changed Folders"));
    ASSERT_TRUE(command);

    // Two of the three files go, which leaves one record to expect in the catalogue and in the
    // sidebar.
    fs::remove(trip / "gone.jpg");
    fs::remove(trip / "also-gone.jpg");
    // No sweep has seen the change yet: the command looks for it itself.
    ASSERT_TRUE(folderSync->sweep().changedDirectories({trip.string()}).empty());
    ovelmere::testing::AlertAnswerer alerts({QStringLiteral("Sync")});
    ASSERT_TRUE(command->isEnabled());
    command->trigger();
    EXPECT_TRUE(waitUntil([&] { return cataloguedUnder(trip.string()).size() == 1; }))
        << cataloguedUnder(trip.string()).size() << " photos catalogued";
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_EQ(alerts.seen()[0].title, QStringLiteral("Sync folder changes?"));
    EXPECT_TRUE(alerts.seen()[0].informativeText.contains(QString::fromStdString((trip / "gone.jpg").string())));
    EXPECT_TRUE(waitUntil([&] { return !folderSync->isSyncRunning(); }));
    // The catalogue is already right at this point. The sidebar reads it again in its own time, so
    // its count gets a longer wait.
    EXPECT_TRUE(waitUntil([&] { return sidebar->totalCount() == 1; }, 15000))
        << "the sidebar counts " << sidebar->totalCount() << " photos";

    // Once in line with the disk, the command says there is nothing to sync. It refuses without a
    // word while the sync's follow-up work (its thumbnails) still runs: wait for that first.
    ASSERT_TRUE(ovelmere::testing::writersSettled(*app));
    command->trigger();
    EXPECT_TRUE(waitUntil([&] { return alerts.seen().size() == 2; }));
    // The assertion ends the test if the second alert is missing, before the next line reads it by
    // index. The same answerer has been listening since before the first sync, so the list runs on
    // from one alert to two.
    ASSERT_EQ(alerts.seen().size(), 2u);
    EXPECT_EQ(alerts.seen()[1].title, QStringLiteral("No folder changes to sync"));
    EXPECT_EQ(cataloguedUnder(trip.string()).size(), 1u);
}

// The plan lists the catalogued folders it has no access to. The test grants the one it finds
// there and expects it to be gone from the list by the time grantAccess has finished.
TEST_F(LibraryWiringFixture, TheBuildThumbnailsPlansGrantAccessAsksForTheFolderAndChecksAgain)
{
    auto app = makeApp();
    launch(*app);
    ovelmere::testing::TempDir disk;
    const fs::path trip = disk.path() / "Trip";
    cataloguePhotos(trip, {"a.jpg"});
    ThumbnailBuildPlanCoordinator& plan = app->thumbnailPlan();
    QCoro::waitFor(plan.present(ThumbnailBuildPlanCoordinator::Trigger::manual));
    ASSERT_EQ(plan.grantableRoots().size(), 1u) << "a catalogued folder without a grant";
    // A copy, because the list is empty after the grant while the name is still needed for the
    // checks.
    const std::string root = plan.grantableRoots().front();

    FolderPanelAnswerer panel(root);
    QCoro::waitFor(plan.grantAccess());
    ASSERT_EQ(panel.messages().size(), 1);
    // The request shows its message as the title of the folder panel, which is where the answerer
    // picked it up.
    EXPECT_EQ(panel.messages().front(), defaultFolderAccessMessage(root));
    EXPECT_TRUE(waitUntil([&] { return app->folderAccess().activatedRoots().contains(root); }))
        << root << " among " << app->folderAccess().activatedRoots().size() << " activated roots";
    EXPECT_TRUE(plan.grantableRoots().empty()) << "the plan checked again after the grant";
}

TEST_F(LibraryWiringFixture, TheBrowseTableFitsItsTextsAtTheWindowsTextSizeAndSortsFileNamesAsPeopleRead)
{
    auto app = makeApp();
    launch(*app);
    ovelmere::testing::TempDir disk;
    std::vector<coreapi::ImageMetadata> rows;
    // The names tell three orders apart. By bytes they would come as B2, a, b10; ignoring case but
    // comparing digit by digit as a, b10, B2; and by number value as a, B2, b10, which is the
    // order expected below.
    for (const char* name : {"b10.jpg", "B2.jpg", "a.jpg"}) {
        const fs::path path = disk.path() / "Trip" / name;
        fs::create_directories(path.parent_path());
        ovelmere::testing::writeJpegFixture(path, 64, 48, nullptr);
        rows.push_back({.filePath = path.string(),
                        .fileSize = fs::file_size(path),
                        .fileName = name,
                        .fileExtension = "jpg",
                        .focalLength = 190.0,
                        .captureDatetime = "2019:10:12 14:59:36"});
    }
    ASSERT_TRUE(QCoro::waitFor(coreapi::ingestMetadataBulk(std::move(rows))).ok);
    // The window is shown and the tab chosen before the load, so that the table has its real font
    // and layout when the column widths are measured.
    app->mainWindow().show();
    app->mainWindow().content().selectTab(ContentView::TabSelection::browse);
    auto* browse = app->mainWindow().findChild<BrowseView*>();
    ASSERT_TRUE(browse);
    browse->catalogueDidChange();
    // The records alone are not enough: loading must be over too, so that the widths are measured
    // on a finished page.
    ASSERT_TRUE(waitUntil([&] { return browse->tableModel()->records().size() == 3 && !browse->isLoading(); }));

    // No cell of the page is cut at the window's text size: the widths grew from their ideal.
    QTableView* table = browse->table();
    BrowseTableModel* model = browse->tableModel();
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString title = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        if (title == QStringLiteral("Photo"))
            continue;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString text = model->index(row, column).data(Qt::DisplayRole).toString();
            SCOPED_TRACE(title.toStdString() + ": " + text.toStdString());
            // Strictly greater, so that a text that exactly fills its column, with no room left
            // around it, also counts as too tight.
            EXPECT_GT(table->horizontalHeader()->sectionSize(column), table->fontMetrics().horizontalAdvance(text));
        }
    }
    // Minus one means not found, and the assertion below stops the test before it could be used as
    // a column number.
    int date = -1;
    for (int column = 0; column < model->columnCount(); ++column)
        if (model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() == QStringLiteral("Date"))
            date = column;
    ASSERT_GE(date, 0);
    EXPECT_EQ(model->index(0, date).data(Qt::DisplayRole).toString(), QStringLiteral("2019:10:12 14:59:36"));

    // Letter case does not part names, and digits sort by their value.
    const int fileName = model->columnOf(BrowseTableColumn::Kind::fileName);
    // Sets the sort as a click on the header would. The records are read straight afterwards, so
    // the new order has to be in place when this call returns.
    table->horizontalHeader()->setSortIndicator(fileName, Qt::AscendingOrder);
    std::vector<std::string> names;
    for (const coreapi::ImageRecord& record : model->records())
        names.push_back(record.fileName);
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "B2.jpg", "b10.jpg"}));

    // A width the user chose is kept on the next load, even where it cuts a text.
    table->horizontalHeader()->resizeSection(date, 60);
    // The reload fits the columns again. The date text is far wider than 60 pixels at this size,
    // so a fit that ignored the user's choice would change the width.
    browse->catalogueDidChange();
    ASSERT_TRUE(waitUntil([&] { return !browse->isLoading(); }));
    EXPECT_EQ(table->horizontalHeader()->sectionSize(date), 60);
}

TEST_F(LibraryWiringFixture, SelectAllFromTheEditMenuAndFromTheGridSelectsEveryPageAndTheMenuCountsThem)
{
    auto app = makeApp();
    launch(*app);
    ovelmere::testing::TempDir disk;
    std::vector<std::string> names;
    for (int number = 0; number < 120; ++number)
        names.push_back("p" + std::to_string(number) + ".jpg");
    cataloguePhotos(disk.path() / "Roll", names);
    app->mainWindow().show();
    auto* photos = app->mainWindow().findChild<PhotosView*>();
    ASSERT_TRUE(photos);
    photos->catalogueDidChange();
    ASSERT_TRUE(waitUntil([&] { return !photos->isLoading() && photos->totalCount() == 120; }));
    // The page size is read and not assumed. The test needs it to be below 120, so that some
    // photos are selected without being shown.
    const size_t onPage = photos->pageRecords().size();
    ASSERT_LT(onPage, 120u) << "the photos span more than one page";

    QMenu* edit = app->menu("Edit");
    ASSERT_TRUE(edit);
    // Found by prefix because the Copy entry carries a changing count in its title.
    const auto action = [edit](const QString& prefix) -> QAction* {
        for (QAction* item : edit->actions())
            if (item->text().startsWith(prefix))
                return item;
        return nullptr;
    };
    app->mainWindow().activateWindow();
    photos->grid()->setFocus();
    action("Select All")->trigger();
    // The selection is kept in two sets. With n photos on the page there are n selected paths and
    // 120 − n selected ids, and together they must make up all 120.
    ASSERT_TRUE(waitUntil([&] { return photos->selection().size() + photos->offPageSelectionIDs().size() == 120; }));
    EXPECT_EQ(photos->selection().size(), onPage) << "the shown page's photos by path, the others by id";
    // The menu refreshes its titles when it is about to open. Sending the signal by hand does that
    // without opening a popup that would wait for input.
    emit edit->aboutToShow();
    EXPECT_EQ(action("Copy (")->text(), QStringLiteral("Copy (120)"));

    // The next page shows its photos selected too.
    const auto selectedTiles = [photos] {
        // Counts what the grid's model reports as selected, not what the view's selection sets
        // say, so it checks that the two agree.
        int selected = 0;
        QAbstractItemModel* tiles = photos->grid()->model();
        for (int row = 0; row < tiles->rowCount(); ++row)
            selected += tiles->index(row, 0).data(GalleryGridModel::selectedRole).toBool() ? 1 : 0;
        return selected;
    };
    EXPECT_EQ(selectedTiles(), static_cast<int>(onPage));
    photos->goToPage(2);
    ASSERT_TRUE(waitUntil([&] { return !photos->isLoading() && photos->currentPage() == 2; }));
    // Without this, an empty page would pass the next check as zero equal to zero.
    ASSERT_FALSE(photos->pageRecords().empty());
    // The photos of this page were selected by id until now. They have to show as selected once
    // the page is loaded, although they were not on screen when Select All ran.
    EXPECT_EQ(selectedTiles(), static_cast<int>(photos->pageRecords().size()));

    // An arrow key leaves one photo selected; Ctrl+A in the grid selects every page again.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // sendEvent delivers the key straight to the grid, so the test does not depend on the window
    // system giving it the keyboard focus.
    QApplication::sendEvent(photos->grid(), &right);
    ASSERT_TRUE(waitUntil([&] { return photos->selection().size() + photos->offPageSelectionIDs().size() == 1; }));
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(photos->grid(), &selectAll);
    EXPECT_TRUE(waitUntil([&] { return photos->selection().size() + photos->offPageSelectionIDs().size() == 120; }));
}

TEST_F(LibraryWiringFixture, TheThumbnailDateStampBackfillWaitsForABackupToEnd)
{
    std::unique_ptr<OvelmereApp> app = makeApp();
    launch(*app);
    ThumbnailStampBackfill& backfill = app->stampBackfill();
    // The run started by the launch has to be over, or it could be mistaken for one that began
    // during the backup.
    ASSERT_TRUE(waitUntil([&] { return !backfill.isRunning(); }));
    // The launch ran it over the empty catalogue; it is asked to run again, as on a later launch.
    app->preferences().remove(ThumbnailStampBackfill::kDoneKey);

    bool startedDuringBackup = false;
    runOneBackup(*app, [&] {
        auto starting = backfill.startIfNeeded();
        // Read right after the start call: the coroutine has by then run up to its first
        // suspension, so a backfill that had not given way would already report itself as running.
        startedDuringBackup = backfill.isRunning();
    });
    // A failed assertion inside the helper ends the helper and not this test, and without a backup
    // the flags below would say nothing.
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(startedDuringBackup) << "no date stamps are written while a backup reads the library";
    // The backfill that gave way must not be marked as done, or it would not be tried again.
    EXPECT_FALSE(app->preferences().boolValue(ThumbnailStampBackfill::kDoneKey));

    auto starting = backfill.startIfNeeded();
    EXPECT_TRUE(waitUntil([&] { return app->preferences().boolValue(ThumbnailStampBackfill::kDoneKey); }))
        << "once the backup is over the backfill runs";
}

TEST_F(LibraryWiringFixture, ARunningBackupRefusesTheThumbnailCachePrune)
{
    std::unique_ptr<OvelmereApp> app = makeApp();
    launch(*app);
    ThumbnailCachePruneService* prune = app->settings().pruneService();
    ASSERT_NE(prune, nullptr);
    bool refusedDuringBackup = false;
    // The answer is kept in a variable because it holds for this moment only: once the helper
    // returns, the backup is over and the prune may be allowed again.
    runOneBackup(*app, [&] { refusedDuringBackup = prune->catalogueWriterRunning(); });
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(refusedDuringBackup) << "the prune does not delete thumbnails a backup is reading";
    EXPECT_TRUE(waitUntil([&] { return !prune->catalogueWriterRunning(); })) << "once the writers are idle it may run";
}

// A change any writer announces to the gallery, as a Folder Sync or an editor save does, stops a
// running prune before it deletes anything.
TEST_F(LibraryWiringFixture, ACatalogueChangeTheGalleryHearsStopsThePrune)
{
    std::unique_ptr<OvelmereApp> app = makeApp();
    launch(*app);
    ThumbnailCachePruneService* prune = app->settings().pruneService();
    auto* photos = app->mainWindow().findChild<PhotosView*>();
    ASSERT_TRUE(prune && photos);
    cataloguePhotos(m_folders.root() / "Roll", {"kept.jpg"});
    ASSERT_TRUE(waitUntil([&] { return !prune->catalogueWriterRunning(); }));
    std::filesystem::create_directories(ThumbnailCacheBuilder::cacheFolder());
    // A cache file for a path that is not in the catalogue, and so one the prune would want to
    // delete.
    const std::filesystem::path orphan = ThumbnailCacheBuilder::cacheURL("/photos/long-gone.jpg");
    std::ofstream(orphan) << std::string(3000, 'p');
    std::vector<std::string> alerts;
    bool asked = false;
    // The prune gets two callbacks, one that asks for consent and one that shows a notice, so no
    // alert has to be answered on screen.
    QCoro::waitFor(prune->prune(
        [&](const std::string&, const std::string&) {
            asked = true;
            photos->catalogueDidChange();  // while the question is up
            // Consent is given, so the catalogue change made during the question is the one reason
            // left for the file to survive.
            return true;
        },
        [&](const std::string& title, const std::string&) { alerts.push_back(title); }));
    ASSERT_TRUE(asked) << "the prune reached its question";
    EXPECT_TRUE(std::filesystem::exists(orphan)) << "nothing is deleted after the catalogue changed";
    EXPECT_EQ(alerts, std::vector<std::string>{"Ovelmere is busy"});
}

namespace {

// File names without their folders, sorted because directory order is unspecified, and with
// duplicates kept. A folder that does not exist gives an empty list, so it can be polled before
// anything has been written.
std::vector<std::string> filesBelow(const fs::path& folder)
{
    std::vector<std::string> names;
    if (!fs::exists(folder))
        return names;
    // Staged writes wait in hidden folders until they are moved into place.
    for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry) {
        // The iterator would go down into a hidden folder even after a continue, so its recursion
        // is switched off explicitly. This needs the iterator itself, which is why the loop is not
        // a range-based one.
        if (entry->path().filename().string().starts_with(".")) {
            if (entry->is_directory())
                entry.disable_recursion_pending();
            continue;
        }
        if (entry->is_regular_file())
            names.push_back(entry->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Looks at the menu's own entries. An entry inside a submenu is reached through the action that
// carries the submenu.
QAction* menuEntry(QMenu& menu, const QString& title)
{
    return actionTitled(menu.actions(), title);
}

}  // namespace

TEST_F(LibraryWiringFixture, AFolderRowsCopyToCopiesEverythingCataloguedBeneathItThroughTheCopyService)
{
    auto app = makeApp();
    launch(*app);
    auto* sidebar = app->mainWindow().findChild<SourceLocationsView*>();
    ASSERT_TRUE(sidebar);
    ovelmere::testing::TempDir disk;
    const fs::path trip = disk.path() / "Trip";
    cataloguePhotos(trip, {"a.jpg", "b.jpg"});
    // A folder inside the first one, so that the copy has to gather photos from below the row and
    // not just those lying directly in it.
    cataloguePhotos(trip / "Inner", {"c.jpg"});

    std::unique_ptr<QMenu> menu(sidebar->contextMenu(trip.string(), nullptr));
    ASSERT_TRUE(menu);
    for (const char* title : {"Copy To…", "Copy and Import To…", "Copy to Zip…", "Copy To, Including Duplicates…",
                              "Copy and Import To, Including Duplicates…"})
        EXPECT_TRUE(menuEntry(*menu, QString::fromUtf8(title))) << title;
    QAction* resized = menuEntry(*menu, QStringLiteral("Copy Resized"));
    ASSERT_TRUE(resized && resized->menu());
    QStringList presets;
    for (QAction* preset : resized->menu()->actions())
        presets << preset->text();
    EXPECT_EQ(presets, QStringList({QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Custom…")}));

    const fs::path destination = disk.path() / "Copies";
    fs::create_directories(destination);
    FolderPanelAnswerer panel(destination.string());
    menuEntry(*menu, QStringLiteral("Copy To…"))->trigger();
    const std::vector<std::string> expected = {"a.jpg", "b.jpg", "c.jpg"};
    // Waits for the exact list of three names. Files still being staged are left out of the list,
    // so a copy that is half done does not match.
    EXPECT_TRUE(waitUntil([&] { return filesBelow(destination) == expected; }, 20000)) << filesBelow(destination).size();
    ASSERT_FALSE(panel.messages().isEmpty());
    EXPECT_EQ(panel.messages().front(), QStringLiteral("Select a destination folder to copy photos to"));
}

// The panel asks for Trip, the folder whose access is broken, while the menu was opened on Day 1
// inside it. The two paths are kept apart through the whole test to show which one each step uses.
TEST_F(LibraryWiringFixture, GrantAccessFromAFolderRowChoosesTheRowAndBuildsTheThumbnailsThatWereOwed)
{
    auto app = makeApp();
    launch(*app);
    auto* sidebar = app->mainWindow().findChild<SourceLocationsView*>();
    ASSERT_TRUE(sidebar);
    ovelmere::testing::TempDir disk;
    const fs::path trip = disk.path() / "Trip";
    const fs::path day = trip / "Day 1";
    const std::vector<std::string> photos = cataloguePhotos(day, {"a.jpg"});
    // The launch's own passes are over before the watch below is set, so an analysis seen later
    // belongs to the pass that follows the grant.
    ASSERT_TRUE(ovelmere::testing::writersSettled(*app));

    // The pass is the person's own request: culling follows it.
    bool culled = false;
    QObject watch;
    // Remembers that an analysis has been seen at any time. A short one may already be over when
    // the test polls.
    QObject::connect(&app->culling(), &IntelligentCullingService::changed, &watch,
                     [&] { culled = culled || app->culling().isAnalyzing(); });

    // Asked for the broken root, the grant then chooses the row the menu was opened on.
    FolderPanelAnswerer panel(trip.string());
    sidebar->grantAccess(trip.string(), day.string());
    // Choosing the row is the last visible step of the grant, so it serves as the sign that the
    // grant is finished.
    ASSERT_TRUE(waitUntil([&] { return sidebar->pathFilters() == std::set<std::string>{day.string()}; }))
        << "the grant never finished";
    EXPECT_EQ(panel.messages().size(), 1);
    EXPECT_TRUE(app->folderAccess().activatedRoots().contains(trip.string()));
    EXPECT_TRUE(waitUntil([&] { return fs::exists(ThumbnailCacheBuilder::cacheURL(photos.front())); }, 15000))
        << "the whole-library pass owed after the grant never built the thumbnail";
    EXPECT_TRUE(waitUntil([&] { return culled; }, 15000)) << "no culling followed the pass";
}

// Calls the function the backup service holds for announcing a change, so the path from a restore
// to the sidebar is tested without making and restoring an archive.
TEST_F(LibraryWiringFixture, RowsAnAdditiveRestoreAddsReachTheSourcesSidebar)
{
    auto app = makeApp();
    launch(*app);
    auto* sidebar = app->mainWindow().findChild<SourceLocationsView*>();
    ASSERT_TRUE(sidebar);
    ASSERT_TRUE(waitUntil([&] { return !sidebar->isLoading(); }));
    ovelmere::testing::TempDir disk;
    cataloguePhotos(disk.path() / "Restored", {"a.jpg", "b.jpg"});
    ASSERT_TRUE(ovelmere::testing::writersSettled(*app));
    // Proves that the sidebar has not noticed the rows by itself, so the later count of two comes
    // from the announcement.
    ASSERT_EQ(sidebar->totalCount(), 0) << "rows written behind the sidebar's back, as a restore writes them";

    const std::function<void()>& restored = app->backup().service().environment().catalogueDidChange;
    ASSERT_TRUE(restored);
    restored();
    EXPECT_TRUE(waitUntil([&] { return sidebar->totalCount() == 2; })) << sidebar->totalCount() << " photos counted";
}

// The grants an additive restore brings are activated the way launch activates them: a grant
// whose folder is gone counts a strike towards being set aside.
TEST_F(LibraryWiringFixture, AFolderGrantThatFailsAfterAnAdditiveRestoreCountsAStrikeAsAtLaunch)
{
    auto app = makeApp();
    launch(*app);
    FolderAccessGrant& access = app->folderAccess();
    const fs::path gone = m_folders.root() / "Gone";
    // The folder exists while its grant is saved and is removed afterwards, which leaves a stored
    // grant that can no longer be activated.
    fs::create_directories(gone);
    ASSERT_TRUE(access.stores().saveAccessGrant(gone.string()));
    fs::remove(gone);

    // Takes the function from the backup service's environment, so the test runs the same
    // restoring of grants that a restore would run.
    const auto& restoreFolderGrants = app->backup().service().environment().restoreFolderGrants;
    ASSERT_TRUE(restoreFolderGrants);
    QCoro::waitFor(restoreFolderGrants());
    const std::optional<FailureCounts> strikes = access.stores().bookmarkFailureCounts();
    ASSERT_TRUE(strikes);
    // A folder without an entry is read as zero strikes, so a missing strike shows up as 0 against
    // 1 instead of as an exception from at().
    EXPECT_EQ(strikes->contains(gone.string()) ? strikes->at(gone.string()) : 0, 1);
    EXPECT_TRUE(access.stores().storedBookmarks()->contains(gone.string())) << "one strike sets nothing aside yet";
}
