/*
 * Launches the application with its main window and checks that its parts reach each other:
 * sidebar, gallery, Browse tab, folder sync, thumbnail plan, copy service and processing status.
 * Most tests launch first, then catalogue small real JPEG files through the core, find a view or
 * service by its type and trigger it as a user would. Folder panels and alerts are answered by
 * helper objects, which have to exist before the action that opens the dialog. Much of the work
 * goes on in the event loop, so results are polled for with waitUntil.
 */
#include "app/main/OvelmereApp.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/browse/BrowseTableModel.h"
#include "app/browse/BrowseView.h"
#include "app/fileimport/FileImportCommands.h"
#include "app/folders/FolderAccessGrant.h"
#include "app/folders/FolderAccessRequest.h"
#include "app/folders/FolderSyncService.h"
#include "app/folders/FolderSyncSweep.h"
#include "app/folders/SourceLocationsView.h"
#include "app/gallery/EditorSaveDestinationCoordinator.h"
#include "app/gallery/PhotosView.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/launch/LaunchSequence.h"
#include "app/launch/MainWindow.h"
#include "app/main/SavedScanFollowUpInstallation.h"
#include "app/main/ScanEverythingInstallation.h"
#include "app/operationlog/ProcessingStatusSources.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/thumbnails/ThumbnailBuildPlanCoordinator.h"
#include "app/operationlog/OperationLogRecords.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/wholemachine/WholeMachineGeneralIngest.h"
#include "app/wholemachine/WholeMachineJobMarker.h"
#include "platform/files/AppFolders.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

using ovelmere::testing::waitUntil;


// Chooses `folder` in the next folder panel that comes up while it lives.
class FolderPanelAnswerer {
public:
    // Works from a timer because the code that opens a panel may be held up until the panel
    // closes, while timers still fire in the panel's event loop. Create it before triggering the
    // action.
    explicit FolderPanelAnswerer(std::string folder)
        : m_folder(QString::fromStdString(folder))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* panel = qobject_cast<QFileDialog*>(widget);
                // A panel that has been answered stays visible until its queued accept has run,
                // and a later tick must not answer it again.
                if (!panel || !panel->isVisible() || m_handled.contains(panel))
                    continue;
                m_handled << panel;
                m_messages << panel->windowTitle();
                // Typed in full: a selection in the list would race the panel's directory reading.
                if (auto* typed = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    typed->setText(m_folder);
                else
                    panel->selectFile(m_folder);
                // Queued, so the panel closes after this callback has returned and not in the
                // middle of the loop over the widgets. It is called by name because accept is
                // protected in QFileDialog.
                QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
                // One panel a tick; the list of widgets is fetched afresh next time.
                return;
            }
        });
        m_timer.start();
    }
    const QStringList& messages() const { return m_messages; }

private:
    QString m_folder;
    QStringList m_messages;
    // A QPointer turns null when its dialog is deleted, so a new panel that gets the same address
    // is not mistaken for one already answered.
    QList<QPointer<QFileDialog>> m_handled;
    QTimer m_timer;
};

// Shared ground for the tests. An application is made and launched in two steps, so a test can
// prepare or inspect stored state before the launch acts on it.
class LibraryWiringFixture : public ::testing::Test {
protected:
    void SetUp() override { ovelmere::testing::ensureApplication(); }

    std::unique_ptr<OvelmereApp> makeApp()
    {
        // Ending the application is replaced by a counter, which keeps the test process alive and
        // lets launch() report it. The lambda holds the fixture, so the application must not
        // outlive it.
        return std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [this] { ++m_terminations; }});
    }

    void launch(OvelmereApp& app)
    {
        bool finished = false;
        QObject::connect(&app.launch(), &LaunchSequence::finished, [&] { finished = true; });
        app.start();
        // Waits for either outcome, so a launch that gives up is reported at once and not after
        // the full 30 seconds.
        ASSERT_TRUE(waitUntil([&] { return finished || m_terminations > 0; }, 30000));
        ASSERT_EQ(m_terminations, 0);
    }

    // Real JPEG files under `folder`, catalogued through the core of the launched application.
    std::vector<std::string> cataloguePhotos(const fs::path& folder, const std::vector<std::string>& names)
    {
        std::vector<coreapi::ImageMetadata> rows;
        std::vector<std::string> paths;
        fs::create_directories(folder);
        for (const std::string& name : names) {
            const fs::path path = folder / name;
            ovelmere::testing::writeJpegFixture(path, 64, 48, nullptr);
            rows.push_back({.filePath = path.string(),
                            .fileSize = fs::file_size(path),
                            .fileName = name,
                            .fileExtension = "jpg"});
            paths.push_back(path.string());
        }
        // The rows go in as one batch once the files exist, since their sizes are read from disk.
        // EXPECT is used because a fatal assertion cannot stand in a function that returns a
        // value.
        EXPECT_TRUE(QCoro::waitFor(coreapi::ingestMetadataBulk(std::move(rows))).ok);
        return paths;
    }

    // As a member it is set up before SetUp runs, and it outlives the applications, which are
    // locals of the test bodies.
    ovelmere::testing::IsolatedUserFolders m_folders;
    int m_terminations = 0;
};

// The slash is added so that "/x/Trip/" is no prefix of "/x/Trips/a.jpg". The paths are sorted, so
// callers can compare them without relying on the catalogue's order.
std::vector<std::string> cataloguedUnder(const std::string& folder)
{
    const coreapi::FilePathsResult listed =
        QCoro::waitFor(coreapi::getFilePathsForFilters(folder + "/", "", false, false, coreapi::MediaType::both));
    std::vector<std::string> paths = listed.paths;
    std::sort(paths.begin(), paths.end());
    return paths;
}

// One group's wait for the writers, its answer written to `answer`.
QCoro::Task<void> awaitWriterAdmission(WholeMachineIngestServices* services, std::optional<bool>* answer)
{
    *answer = co_await services->waitForWriterAdmission();
}

}  // namespace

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
    // The photos went in through the core directly, so the views are told of the change by hand.
    photos->catalogueDidChange();
    auto* browse = app->mainWindow().findChild<BrowseView*>();
    ASSERT_TRUE(browse);
    const auto browseShowsUnder = [browse](const fs::path& folder) {
        const std::vector<coreapi::ImageRecord>& rows = browse->tableModel()->records();
        // The count is needed as well, because all_of is true for an empty list and a table not
        // yet loaded would pass.
        return rows.size() == 2 && std::all_of(rows.begin(), rows.end(), [&](const coreapi::ImageRecord& record) {
                   return record.filePath.starts_with(folder.string() + "/");
               });
    };
    browse->catalogueDidChange();
    // The old place has to be on show first; otherwise the check at the end would not prove that
    // rows already loaded were replaced.
    ASSERT_TRUE(waitUntil([&] { return browseShowsUnder(oldTrip); }));
    // rename moves the folder but does not create the one above its new place.
    fs::create_directories(newTrip.parent_path());
    fs::rename(oldTrip, newTrip);  // the folder went to another place on disk

    std::vector<std::string> announced;
    QObject::connect(sidebar, &SourceLocationsView::sourceLocationDidRelocate,
                     [&](const std::string& prefix) { announced.push_back(prefix); });
    FolderPanelAnswerer panel(newTrip.string());
    // No answers are given because no alert is expected; one that did come up would be listed in
    // seen().
    ovelmere::testing::AlertAnswerer alerts({});
    sidebar->relocateFolder(oldTrip.string());

    ASSERT_TRUE(waitUntil([&] { return !announced.empty(); })) << "the relocation never finished";
    EXPECT_EQ(announced, std::vector<std::string>{newTrip.string()});
    EXPECT_TRUE(alerts.seen().empty()) << alerts.seen().front().title.toStdString();
    // Both places are asked about, which tells records that were moved from records that were
    // added a second time.
    EXPECT_EQ(cataloguedUnder(newTrip.string()),
              (std::vector<std::string>{(newTrip / "a.jpg").string(), (newTrip / "b.jpg").string()}));
    EXPECT_TRUE(cataloguedUnder(oldTrip.string()).empty());

    // The sidebar keeps the folder chosen at its new place, and the gallery narrows to it and
    // reloads the re-pointed rows.
    EXPECT_EQ(sidebar->pathFilters(), std::set<std::string>{newTrip.string()});
    // The reload runs in the background. isLoading is part of the condition, so a page that is
    // still being filled does not count.
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<coreapi::ImageRecord>& shown = photos->pageRecords();
        return !photos->isLoading() && shown.size() == 2 &&
               std::all_of(shown.begin(), shown.end(), [&](const coreapi::ImageRecord& record) {
                   return record.filePath.starts_with(newTrip.string() + "/");
               });
    })) << photos->pageRecords().size() << " photos shown";
    EXPECT_TRUE(waitUntil([&] { return browseShowsUnder(newTrip); })) << "the Browse tab shows the re-pointed rows too";
}

TEST_F(LibraryWiringFixture, AScanEverythingRunTheLastQuitCutOffIsClosedAfterTheGalleryIsReady)
{
    // The run of an earlier process, still marked as under way.
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((platform::applicationDataFolder() / "catalogue.db").string())));
    // The run is begun and not ended, which is the state a process leaves behind when it quits
    // halfway.
    const std::optional<int64_t> run =
        QCoro::waitFor(coreapi::beginOperationLog(std::string(runKindToken(OperationLogRunKind::wholeMachineScan))));
    ASSERT_TRUE(run);
    {
        // The block ends before the application is made, so the marker is on disk, and this
        // Preferences object gone, when the application reads the same file.
        platform::Preferences preferences(platform::Preferences::defaultFile());
        WholeMachineJobMarker::save(preferences, *run);
        ASSERT_TRUE(preferences.synchronize().ok());
    }

    auto app = makeApp();
    // Making the application leaves the marker alone. Without this check, its absence after the
    // launch could just mean that it was never stored.
    ASSERT_TRUE(WholeMachineJobMarker::load(app->preferences()));
    launch(*app);
    EXPECT_FALSE(WholeMachineJobMarker::load(app->preferences())) << "the interruption is told once";
    std::optional<coreapi::OperationLogRun> closed;
    // Looks for the run by its id, since the launch may have logged runs of its own. The outcome
    // it was given shows that it was closed and not left open.
    for (const coreapi::OperationLogRun& logged : QCoro::waitFor(coreapi::listOperationLogs(50)))
        if (logged.id == *run)
            closed = logged;
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->outcome, std::optional<std::string>("failed"));
}

TEST_F(LibraryWiringFixture, ScanEverythingGivesWayToAnEditorSaveAndHoldsNoWriterAdmissionAfterwards)
{
    // A coordinator of the test's own, so that it decides when the catalogue is held. It is
    // declared before the application and therefore destroyed after it, and the installed services
    // keep using its address.
    EditorSaveDestinationCoordinator saves;
    WholeMachineGeneralIngest ingest({});
    auto app = makeApp();
    installScanEverythingIngest(ingest, app->imports().scan(), &saves);
    EXPECT_EQ(ingest.services().scanService, &app->imports().scan());
    ASSERT_TRUE(ingest.services().catalogueMutationInProgress && ingest.services().waitForWriterAdmission);
    EXPECT_FALSE(ingest.services().catalogueMutationInProgress());

    const auto mutation = saves.beginExternalCatalogueMutation();
    // The returned value identifies this hold on the catalogue and is needed again to end it; an
    // empty one would mean that the hold was not given.
    ASSERT_TRUE(mutation);
    EXPECT_TRUE(ingest.services().catalogueMutationInProgress());
    std::optional<bool> admitted;
    // A QCoro task starts running when it is called, so by the next line it has already reached
    // its wait. An empty answer there means that it is suspended.
    QCoro::Task<void> task = awaitWriterAdmission(&ingest.services(), &admitted);
    EXPECT_FALSE(admitted) << "the group waits while the save holds the catalogue";
    saves.endExternalCatalogueMutation(*mutation);
    // The waiting coroutine may be resumed through the event loop, so the answer is polled for.
    ASSERT_TRUE(waitUntil([&] { return admitted.has_value(); }));
    EXPECT_EQ(admitted, std::optional(true));
    EXPECT_FALSE(saves.hasDeferredWriterAdmission()) << "the group waits for the save, it does not hold the writer lane";
}

TEST_F(LibraryWiringFixture, TheProcessingStatusShowsTheSavedScansThumbnailDownloadsOnlyWhileTheirTicketIsCurrent)
{
    auto app = makeApp();
    launch(*app);
    auto* installation = app->findChild<SavedScanFollowUpInstallation*>();
    auto* binding = app->findChild<ScanCatalogueBinding*>();
    ASSERT_TRUE(installation && binding && binding->baseline());
    // Takes a new snapshot at each call, because one taken earlier would not show later changes. A
    // missing saved scan counts as not live.
    const auto live = [&] {
        const std::optional<SavedScanState>& state = app->processingSources().snapshot().savedScan;
        return state && state->materializationLive;
    };
    ASSERT_TRUE(app->processingSources().snapshot().savedScan) << "the status follows the saved scan from the start";
    EXPECT_FALSE(live());

    ScanSavedFollowUp& followUp = installation->followUp();
    // The ticket uses the binding's real baseline, which was checked above, and a fresh attempt id
    // of its own.
    const CompletionTicket ticket{.jobID = "job", .binding = *binding->baseline(), .generation = 1,
                                  .attempt = QUuid::createUuid()};
    // Installing makes this the current ticket, against which the activity calls below are judged.
    followUp.install(ticket, {});
    followUp.beginMaterializationActivity(ticket);
    EXPECT_TRUE(live());
    followUp.endMaterializationActivity(ticket);
    EXPECT_FALSE(live());

    // A download of a run that another took the place of is not shown.
    CompletionTicket replaced = ticket;
    // Job, binding and generation stay the same, so the attempt id alone has to be enough to tell
    // a replaced run from the current one.
    replaced.attempt = QUuid::createUuid();
    followUp.beginMaterializationActivity(replaced);
    EXPECT_FALSE(live());
    followUp.endMaterializationActivity(replaced);
}

TEST_F(LibraryWiringFixture, TheFolderMenusSyncAsksAndRemovesTheRecordsOfFilesGoneFromTheFolder)
{
    auto app = makeApp();
    launch(*app);
    auto* sidebar = app->mainWindow().findChild<SourceLocationsView*>();
    auto* folderSync = app->findChild<FolderSyncService*>();
    ASSERT_TRUE(sidebar && folderSync);
    ovelmere::testing::TempDir disk;
    const fs::path trip = disk.path() / "Trip";
    cataloguePhotos(trip, {"kept.jpg", "gone.jpg"});
    // Records a last sync at time 1, which cannot match the folder's real modification time, so
    // the folder counts as changed.
    QCoro::waitFor(coreapi::updateDirectorySyncStates({{.directoryPath = trip.string(), .lastSyncMtime = 1}}));
    // Removed on disk after it was catalogued: two records now stand against one file.
    fs::remove(trip / "gone.jpg");
    QCoro::waitFor(folderSync->probeOnce());
    QCoro::waitFor(folderSync->probeOnce());
    // The sync is built on this finding, so the test stops here if the sweep has not noticed the
    // change.
    ASSERT_EQ(folderSync->sweep().changedDirectories({trip.string()}), std::vector<std::string>{trip.string()});

    ASSERT_TRUE(sidebar->offersSync());
    EXPECT_FALSE(sidebar->syncBlocked());
    // The caller owns the menu. It is not shown; its action is triggered directly further down.
    std::unique_ptr<QMenu> menu(sidebar->contextMenu(trip.string(), nullptr));
    QAction* sync = nullptr;
    // Matched by its beginning, so the text in the brackets does not matter.
    for (QAction* action : menu->actions())
        if (action->text().startsWith(QStringLiteral("Sync (")))
            sync = action;
    ASSERT_TRUE(sync) << "the folder's menu offers its Sync";
    ASSERT_TRUE(sync->isEnabled());
    // In place before the trigger, so that the question is answered with "Sync" as soon as it
    // comes up.
    ovelmere::testing::AlertAnswerer alerts({QStringLiteral("Sync")});
    sync->trigger();
    EXPECT_TRUE(waitUntil([&] { return cataloguedUnder(trip.string()).size() == 1; }))
        << cataloguedUnder(trip.string()).size() << " photos catalogued";
    EXPECT_EQ(cataloguedUnder(trip.string()), std::vector<std::string>{(trip / "kept.jpg").string()});
    ASSERT_EQ(alerts.seen().size(), 1u) << "a removal is asked first";
    EXPECT_TRUE(alerts.seen()[0].buttons.contains(QStringLiteral("Sync"))) << alerts.seen()[0].title.toStdString();
    // The records can be gone before the sync has wound up, so its end is awaited before asking
    // whether anything is still pending.
    EXPECT_TRUE(waitUntil([&] { return !folderSync->isSyncRunning(); }));
    EXPECT_TRUE(folderSync->sweep().changedDirectories({trip.string()}).empty()) << "nothing is left pending";
}

TEST_F(LibraryWiringFixture, TheBuildThumbnailsPlansGrantAccessAsksForTheFolderAndChecksAgain)
{
    auto app = makeApp();
    launch(*app);
    ovelmere::testing::TempDir disk;
    const fs::path trip = disk.path() / "Trip";
    cataloguePhotos(trip, {"a.jpg"});
    ThumbnailBuildPlanCoordinator& plan = app->thumbnailPlan();
    QCoro::waitFor(plan.present(ThumbnailBuildPlanCoordinator::Trigger::manual));
    // Fatal, because front() on the next line needs at least one root.
    ASSERT_EQ(plan.grantableRoots().size(), 1u) << "a catalogued folder without a grant";
    // A copy and not a reference, since granting access changes the list it comes from.
    const std::string root = plan.grantableRoots().front();

    // Chooses the very root the plan asks for, so the grant covers the whole folder and no root is
    // left to ask about.
    FolderPanelAnswerer panel(root);
    QCoro::waitFor(plan.grantAccess());
    ASSERT_EQ(panel.messages().size(), 1);
    // The panel's window title carries the request, so comparing it shows that this root was asked
    // for.
    EXPECT_EQ(panel.messages().front(), defaultFolderAccessMessage(root));
    EXPECT_TRUE(waitUntil([&] { return app->folderAccess().activatedRoots().contains(root); }))
        << root << " among " << app->folderAccess().activatedRoots().size() << " activated roots";
    EXPECT_TRUE(plan.grantableRoots().empty()) << "the plan checked again after the grant";
}

namespace {

// Returns bare names, sorted because the order of a directory walk is unspecified. A folder that
// does not exist gives an empty list, so the function can be polled before a copy has written
// anything.
std::vector<std::string> filesBelow(const fs::path& folder)
{
    std::vector<std::string> names;
    if (!fs::exists(folder))
        return names;
    // Staged writes wait in hidden folders until they are moved into place.
    for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry) {
        if (entry->path().filename().string().starts_with(".")) {
            // Skipping the hidden folder's own entry is not enough: with ".staging/a.jpg" the walk
            // would go on inside and count a.jpg, whose own name is not hidden.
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

// Compares the full title, ellipsis included, and looks at the menu's direct entries, not into
// submenus. Gives null when nothing matches.
QAction* menuEntry(QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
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
    // Lies one folder deeper, so the copy has to take in subfolders for c.jpg to arrive.
    cataloguePhotos(trip / "Inner", {"c.jpg"});

    std::unique_ptr<QMenu> menu(sidebar->contextMenu(trip.string(), nullptr));
    ASSERT_TRUE(menu);
    // The titles hold an ellipsis, which is not ASCII, so they are decoded as UTF-8.
    for (const char* title : {"Copy To…", "Copy and Import To…", "Copy to Zip…", "Copy To, Including Duplicates…",
                              "Copy and Import To, Including Duplicates…"})
        EXPECT_TRUE(menuEntry(*menu, QString::fromUtf8(title))) << title;
    QAction* resized = menuEntry(*menu, QStringLiteral("Copy Resized"));
    // Tests the entry before its submenu, as menu() could not be called on null.
    ASSERT_TRUE(resized && resized->menu());
    QStringList presets;
    for (QAction* preset : resized->menu()->actions())
        presets << preset->text();
    EXPECT_EQ(presets, QStringList({QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Custom…")}));

    const fs::path destination = disk.path() / "Copies";
    // Made beforehand, so that the panel can accept it as an existing folder.
    fs::create_directories(destination);
    FolderPanelAnswerer panel(destination.string());
    menuEntry(*menu, QStringLiteral("Copy To…"))->trigger();
    const std::vector<std::string> expected = {"a.jpg", "b.jpg", "c.jpg"};
    // Polls for exactly these three names, whatever folders they were put in. A missing or extra
    // file keeps it waiting until the 20 seconds are up, and the failure then prints how many were
    // found.
    EXPECT_TRUE(waitUntil([&] { return filesBelow(destination) == expected; }, 20000)) << filesBelow(destination).size();
    ASSERT_FALSE(panel.messages().isEmpty());
    EXPECT_EQ(panel.messages().front(), QStringLiteral("Select a destination folder to copy photos to"));
}
