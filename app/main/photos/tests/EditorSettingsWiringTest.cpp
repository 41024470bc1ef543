/*
 * Runs a fully launched application and checks that its parts are connected: editor, gallery,
 * settings, imports, thumbnail plan and thumbnail prune. The shared fixture supplies isolated
 * folders and the launched application. Most tests then catalogue a JPEG, open it through the
 * gallery's hook and wait for the editor's controller and its image. Work finishes on the event
 * loop, so steps wait for a visible state with a time limit. Signal spies and alert answerers are
 * set up before the action they observe, since a signal or question raised earlier would be
 * missed. Results are read back from the catalogue, the files on disk or the widgets themselves.
 */
#include "app/main/application/OvelmereApp.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/applephotos/ApplePhotosImportCommands.h"
#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/collections/CurationLabels.h"
#include "app/editor/model/EditorServices.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/save/EditorCurationSheet.h"
#include "app/editor/stores/EditorRecipeStore.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"
#include "app/export/CopyCatalogueImporter.h"
#include "app/export/ExportServices.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/materialize/MaterializeService.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/GrantRegistry.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/PaginationPillView.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/launch/LaunchSequence.h"
#include "app/launch/MainWindow.h"
#include "app/lightroom/LightroomImportCommand.h"
#include "app/lightroom/LightroomImportCoordinator.h"
#include "app/main/photos/MaterializeInstallation.h"
#include "app/main/tests/LaunchedApplication.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/query/QueryHeaderBar.h"
#include "app/settings/PreferencesView.h"
#include "app/settings/SettingsControls.h"
#include "app/settings/SettingsWindowController.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"
#include "app/thumbnails/prune/ThumbnailCachePruneService.h"
#include "platform/files/AppFolders.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

// The isolated folders and the termination count belong to the fixture, while each test holds its
// application as a local. The application is therefore destroyed first, and its terminate
// callback, which captures the fixture, never outlives what it points to.
class EditorSettingsWiringFixture : public ::testing::Test {
protected:
    // Qt widgets need an application object before the first one is built, so this comes before
    // any test body runs.
    void SetUp() override { ovelmere::testing::ensureApplication(); }

    // A launched application over a fresh catalogue in the isolated folders.
    std::unique_ptr<OvelmereApp> launchedApp()
    {
        // The terminate callback only counts, so quitting leaves the test process running and a
        // test can wait for the count to rise.
        auto app = std::make_unique<OvelmereApp>(
            OvelmereApp::Options{.metadataWorker = OVELMERE_TAGWELL_PATH, .terminate = [this] { ++m_terminations; }});
        // This is an expectation rather than an assertion because gtest's fatal assertions cannot
        // be used in a function that returns a value. After a failed launch the test still
        // receives the application, with the failure recorded.
        EXPECT_TRUE(ovelmere::testing::startAndAwaitLaunch(*app, [this] { return m_terminations > 0; }, 30000));
        return app;
    }

    // A JPEG written in `folder` and catalogued; its catalogue row.
    coreapi::ImageRecord cataloguedPhoto(const fs::path& folder, const std::string& name)
    {
        fs::create_directories(folder);
        const fs::path path = folder / name;
        // The file is written before its size is read below. Its long edge of 96 pixels matters to
        // the save test, which limits the saved copy to 50 and tells the two apart by width.
        ovelmere::testing::writeJpegFixture(path, 96, 64, nullptr);
        coreapi::ImageMetadata photo;
        photo.filePath = path.string();
        photo.fileName = name;
        photo.fileExtension = "jpg";
        photo.fileSize = fs::file_size(path);
        photo.captureDatetime = "2024:05:17 10:00:00";
        // The row goes straight into the catalogue without passing through the gallery or an
        // import. A test that needs the gallery to show the photo must tell it of the change
        // itself.
        EXPECT_EQ(QCoro::waitFor(coreapi::ingestMetadataWithResult({photo})).insertedCount, 1u);
        // The row is looked up by file name and exactly one match is expected, so photos
        // catalogued in the same test need distinct names.
        const std::vector<coreapi::ImageRecord> rows = QCoro::waitFor(coreapi::imagesPageById(name));
        EXPECT_EQ(rows.size(), 1u);
        // Calling front() on an empty vector is undefined, so a failed lookup yields a default
        // record and the expectation above reports the cause.
        return rows.empty() ? coreapi::ImageRecord{} : rows.front();
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    int m_terminations = 0;
};

// The panel's answer, as the user would give it.
QCoro::Task<std::optional<EditorSaveChoice>> answerSavePanel(EditorSaveChoice choice)
{
    // The choice is a by-value parameter, so the coroutine keeps its own copy and callers may pass
    // a temporary. Nothing is awaited here, so the answer is ready without a turn of the event
    // loop.
    co_return choice;
}

// The visible folder panel, if one is open.
QFileDialog* openFolderPanel()
{
    // Visibility is tested as well as type because a dialog object can exist while it is hidden.
    // Callers poll this function and take null to mean that no panel is open yet.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<QFileDialog*>(widget); panel && panel->isVisible())
            return panel;
    return nullptr;
}

}  // namespace

// An edited photo saved into a granted folder is catalogued, its thumbnail made from the saved
// pixels, and the gallery told; then the save offers to tag the new photo.
TEST_F(EditorSettingsWiringFixture, AnEditorSaveCataloguesTheNewPhotoAndTellsTheGallery)
{
    auto app = launchedApp();
    auto* photos = app->mainWindow().findChild<PhotosView*>();
    ASSERT_TRUE(photos);
    const fs::path folder = m_folders.root() / "Edits";
    const coreapi::ImageRecord record = cataloguedPhoto(folder, "source.jpg");
    // The grant and the save path below both start from the canonical folder. If the temporary
    // folder is reached through a symbolic link, the plain path would be spelled differently from
    // the granted one.
    app->folderAccess().registerActivatedRoot(fs::canonical(folder).string());

    photos->hooks().openInEditor(record, false);
    FloatingImageEditorWindowController* controller = nullptr;
    // The hook returns before the editor is necessarily there, so the controller is looked for
    // repeatedly. The assignment inside the condition both ends the wait and keeps the pointer for
    // the steps that follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (controller = app->findChild<FloatingImageEditorWindowController*>()); }, 20000));
    FloatingImageEditorModel& model = controller->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.displayImage().isNull(); }, 30000));
    const fs::path saved = fs::canonical(folder) / "source-edit.jpg";
    // The replacement panel holds the path by value, so it does not depend on this scope when the
    // model calls it during the save. A long edge of 50 turns the 96 by 64 source into a picture
    // 50 wide.
    model.services().presentSavePanel = [saved](QWidget*, std::string, int) {
        return answerSavePanel({.url = saved.string(), .format = EditorSaveFormat::jpegMax, .maxLongEdge = 50});
    };

    ASSERT_TRUE(ovelmere::testing::writersSettled(*app));
    // The spy is attached after the writers have settled, so that changes left over from the
    // launch or the cataloguing are not taken for the save's own.
    QSignalSpy changed(photos, &PhotosView::catalogueChanged);
    model.saveEditedPhoto();
    // The save is still under way at this point: it holds open for the tagging sheet, and isSaving
    // turns false only after Skip is clicked below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isPresentingCuration(); }, 60000)) << "the save offers to tag the photo";
    ASSERT_TRUE(model.curationRecord());
    EXPECT_EQ(model.curationRecord()->filePath, saved.string());
    EXPECT_GE(changed.count(), 1) << "the gallery hears of the new row";
    // The query gives back those paths that have no catalogue row, so an empty answer means the
    // saved photo has one.
    EXPECT_TRUE(QCoro::waitFor(coreapi::filterUncataloguedPaths({saved.string()})).paths.empty());
    // The cache location is derived from the photo's path, so the thumbnail can be read without
    // asking the application for it.
    const auto thumbnail = platform::readImageInfo(ThumbnailCacheBuilder::cacheURL(saved.string()));
    ASSERT_TRUE(thumbnail.info);
    EXPECT_EQ(thumbnail.info->width, 50);  // the saved pixels, not the source's

    QPointer<EditorCurationSheet> sheet = controller->window()->findChild<EditorCurationSheet*>();
    ASSERT_TRUE(sheet);
    QPushButton* skip = nullptr;
    for (QPushButton* button : sheet->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Skip"))
            skip = button;
    ASSERT_TRUE(skip);
    skip->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isSaving(); }, 20000));
    controller->window()->close();
}

// An online-only original the user downloads before editing gets its thumbnail, and the
// process's one materialize notice (on which Browse, the gallery and the settings' change watch
// act) is posted once.
TEST_F(EditorSettingsWiringFixture, AnOriginalDownloadedBeforeEditingGetsItsThumbnailAndTheProcessWideNotice)
{
    auto app = launchedApp();
    auto* photos = app->mainWindow().findChild<PhotosView*>();
    ASSERT_TRUE(photos);
    const coreapi::ImageRecord record = cataloguedPhoto(m_folders.root() / "Online", "online.jpg");
    const fs::path original = record.filePath;
    const fs::path bytes = m_folders.root() / "online-bytes.jpg";
    // The bytes are set aside while the original still has them, because the next step turns that
    // file into a placeholder. The copy later plays the part of the provider's download.
    fs::copy_file(original, bytes);
    if (!ovelmere::testing::makeCloudPlaceholder(original, int64_t(fs::file_size(bytes))))
        GTEST_SKIP() << "this file system keeps no user attributes";
    const fs::path thumbnail = ThumbnailCacheBuilder::cacheURL(record.filePath);
    // With no thumbnail at the start, the one found at the end must have been made during this
    // test.
    ASSERT_FALSE(fs::exists(thumbnail));

    ASSERT_TRUE(ovelmere::testing::writersSettled(*app));
    QSignalSpy notices(&app->materialize().service(), &MaterializeService::materializeDidComplete);
    QSignalSpy builds(&app->thumbnailBuilder(), &PhotosThumbnailBuilder::buildEnded);
    // The answerer has to be in place before the editor opens, since opening the online-only photo
    // raises the question that it answers with Download.
    ovelmere::testing::AlertAnswerer answers({QStringLiteral("Download")});
    photos->hooks().openInEditor(record, false);
    FloatingImageEditorWindowController* controller = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (controller = app->findChild<FloatingImageEditorWindowController*>()); }, 20000));
    FloatingImageEditorModel& model = controller->model();
    // The bytes are held back until the model reports that it is downloading. Put back any sooner,
    // the file could open as an ordinary local one and the download path would go untested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isMaterializing(); }, 20000));
    // The provider brings the bytes and drops its mark.
    fs::copy_file(bytes, original, fs::copy_options::overwrite_existing);
    // The mark is dropped only after the bytes are in place. In the other order there would be a
    // moment when the file looks complete but does not yet hold its picture.
    ovelmere::testing::clearCloudPlaceholderMark(original);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.displayImage().isNull(); }, 60000)) << "the original opens";
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, QStringLiteral("Download this photo to edit it?"));
    // The gallery's tiles make a missing thumbnail too: the builder's run is the download's own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return builds.count() >= 1; }, 30000)) << "the builder made its thumbnail";
    EXPECT_TRUE(fs::exists(thumbnail));
    // The count is read after the image, the builder's run and the thumbnail have been seen, so a
    // second notice posted along the way would show up here.
    EXPECT_EQ(notices.count(), 1);
    controller->window()->close();
}

// Quit from the menu closes the editors like the main window's close does: an edit made just
// before, whose pause before writing has not passed, is written as the editor closes.
TEST_F(EditorSettingsWiringFixture, QuitFromTheMenuClosesTheEditorsAndWritesTheirLastEdit)
{
    auto app = launchedApp();
    auto* photos = app->mainWindow().findChild<PhotosView*>();
    ASSERT_TRUE(photos);
    const coreapi::ImageRecord record = cataloguedPhoto(m_folders.root() / "Quit", "edited.jpg");
    photos->hooks().openInEditor(record, false);
    FloatingImageEditorWindowController* controller = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (controller = app->findChild<FloatingImageEditorWindowController*>()); }, 20000));
    FloatingImageEditorModel& model = controller->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.displayImage().isNull(); }, 30000));
    // The store and the edited path are fetched before quitting, because the controller is gone by
    // the time the stored recipe is read.
    EditorRecipeStore* recipes = model.services().recipes;
    ASSERT_TRUE(recipes);
    const std::string edited = model.editedPath();
    editing::NegativeConversionRecipe recipe = model.recipe();
    // The change is added to the loaded exposure, so the value differs from the starting one
    // whatever that was. The closing comparison then cannot pass on an unedited recipe.
    recipe.exposure += 0.75;
    // No wait stands between this edit and the quit below. Adding one could let the pause run out,
    // and the test would then pass without the write on closing.
    model.setRecipeValue(recipe);

    QAction* quit = nullptr;
    for (QAction* action : app->menu(QStringLiteral("File"))->actions())
        if (action->text() == QStringLiteral("Quit Ovelmere"))
            quit = action;
    ASSERT_TRUE(quit);
    quit->trigger();
    // The termination count marks the end of the quit, so the closed editor and the written recipe
    // are checked only after it has risen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_terminations > 0; }, 20000));
    EXPECT_FALSE(app->findChild<FloatingImageEditorWindowController*>()) << "the editor closed";
    const EditorRecipeReading stored = QCoro::waitFor(recipes->recipe(edited));
    // Two things are checked before the value is used: the reading must be the alternative that
    // carries a recipe, and the optional inside it must be filled. An empty optional would mean
    // that nothing was stored for this path.
    const auto* written = std::get_if<std::optional<editing::NegativeConversionRecipe>>(&stored);
    ASSERT_TRUE(written && *written) << "the last edit was written";
    EXPECT_DOUBLE_EQ((*written)->exposure, recipe.exposure);
}

// An unreadable recipe store is set aside when an editor first reads it; the notice is logged as
// one finished "editor_store" run under its title, holding its one-line warning, and the alert
// that names it is shown once.
TEST_F(EditorSettingsWiringFixture, AStoreNoticeIsLoggedAsOneFinishedRunUnderItsTitle)
{
    auto app = launchedApp();
    auto* photos = app->mainWindow().findChild<PhotosView*>();
    ASSERT_TRUE(photos);
    const fs::path store = platform::applicationDataFolder() / "EditorRecipes.json";
    // An output stream does not create missing folders, so the parent is made first. The broken
    // file is written before the editor opens, which is when the store is read.
    fs::create_directories(store.parent_path());
    { std::ofstream(store) << "{ not json"; }
    const coreapi::ImageRecord record = cataloguedPhoto(m_folders.root() / "Notice", "noticed.jpg");
    ovelmere::testing::AlertAnswerer answerer({QStringLiteral("OK")});
    photos->hooks().openInEditor(record, false);
    // Other work may log runs of its own, so only those of the editor store's kind are kept from
    // the 50 asked for. The log is queried afresh on each call, which lets the wait below poll it.
    const auto storeRuns = [] {
        std::vector<coreapi::OperationLogRun> found;
        for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(50)))
            if (run.kind == "editor_store")
                found.push_back(run);
        return found;
    };
    // The run can be listed before it is finished, so the wait also needs its finishing time. The
    // emptiness test comes first because front() must not be called on an empty list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !storeRuns().empty() && storeRuns().front().finishedAt; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer.seen().empty(); }, 30000));

    const std::vector<coreapi::OperationLogRun> runs = storeRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].outcome, "completed");
    EXPECT_EQ(runs[0].summary, "Your saved editing adjustments couldn\u2019t be read");
    EXPECT_EQ(runs[0].totalCount, 1u);
    const std::vector<coreapi::OperationLogEntryRecord> entries = QCoro::waitFor(coreapi::operationLogEntries(runs[0].id, std::nullopt, 50, 0));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].severity, "warning");
    EXPECT_EQ(entries[0].reasonCode, "editor_store_set_aside");
    EXPECT_EQ(entries[0].filePath, store.string());
    EXPECT_TRUE(entries[0].message.starts_with("Ovelmere couldn\u2019t read EditorRecipes.json, so it set that file aside"))
        << entries[0].message;
    EXPECT_EQ(entries[0].message.find('\n'), std::string::npos) << "one line";
    EXPECT_NE(entries[0].message.find("The set-aside file is here: "), std::string::npos) << entries[0].message;
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Your saved editing adjustments couldn\u2019t be read"));
}

// A saved edit reaches the gallery: the saved photo comes in as a tile of its own showing the
// edited pixels, while the source's tile keeps showing the untouched original.
TEST_F(EditorSettingsWiringFixture, ASavedEditShowsOnItsOwnGalleryTile)
{
    auto app = launchedApp();
    auto* photos = app->mainWindow().findChild<PhotosView*>();
    ASSERT_TRUE(photos);
    const fs::path folder = m_folders.root() / "Edited";
    const coreapi::ImageRecord record = cataloguedPhoto(folder, "scene.jpg");
    app->folderAccess().registerActivatedRoot(fs::canonical(folder).string());
    // The photo was written directly to the catalogue, so the gallery is told by hand to make it
    // load the new row.
    photos->catalogueDidChange();
    GalleryGridModel* tiles = photos->gridModel();
    // The row is searched for by path on every call because its position can shift when the saved
    // photo joins the grid. A null image means either that the path has no tile or that its
    // thumbnail is not there yet, and callers wait through both.
    const auto tileImage = [&](const std::string& path) {
        for (int row = 0; row < tiles->rowCount(); ++row)
            if (tiles->recordAt(row) && tiles->recordAt(row)->filePath == path)
                return tiles->thumbnail(row);
        return QImage();
    };
    // Averages the grey value of every pixel on a scale of 0 to 255. A null image has no pixels,
    // and the divisor of at least 1 makes its result 0 instead of a division by zero.
    const auto meanLuma = [](const QImage& image) {
        double sum = 0;
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                sum += qGray(rgb.pixel(x, y));
        return sum / std::max(1, rgb.width() * rgb.height());
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tileImage(record.filePath).isNull(); }, 30000)) << "the tile shows the photo";
    // The source tile's brightness is taken before any edit and serves as the reference for both
    // closing checks.
    const double before = meanLuma(tileImage(record.filePath));

    photos->hooks().openInEditor(record, false);
    FloatingImageEditorWindowController* controller = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (controller = app->findChild<FloatingImageEditorWindowController*>()); }, 20000));
    FloatingImageEditorModel& model = controller->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.displayImage().isNull(); }, 30000));
    FloatingImageEditorModel::Recipe brighter = model.recipe();
    brighter.exposure = 1.3;
    model.setRecipe(brighter, QStringLiteral("Exposure"));
    const std::string saved = (fs::canonical(folder) / "scene-edit.jpg").string();
    model.services().presentSavePanel = [saved](QWidget*, std::string, int) {
        return answerSavePanel({.url = saved, .format = EditorSaveFormat::jpegMax});
    };
    ASSERT_TRUE(ovelmere::testing::writersSettled(*app));
    // No answers are prepared because no question is expected. The answerer is there to record
    // alerts, which are reported with their text further down.
    ovelmere::testing::AlertAnswerer answers({});
    model.saveEditedPhoto();
    // The wait also ends when saving stops without a sheet. A save that gave up therefore goes on
    // to the alert listing, which says why, instead of running into the time limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isPresentingCuration() || !model.isSaving(); }, 60000));
    if (model.isPresentingCuration())
        for (QPushButton* button : controller->window()->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Skip"))
                button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isSaving(); }, 20000));
    for (const ovelmere::testing::SeenAlert& alert : answers.seen())
        ADD_FAILURE() << "unexpected alert: " << alert.title.toStdString() << " / " << alert.informativeText.toStdString();
    // The null check comes first so that a missing tile is not measured. With a starting mean of
    // 100, the saved tile must exceed 120, while the source tile below must stay between 99 and
    // 101.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tileImage(saved).isNull() && meanLuma(tileImage(saved)) > before + 20; }, 30000))
        << "the saved photo's tile shows the edit (" << before << " -> " << meanLuma(tileImage(saved)) << ")";
    EXPECT_NEAR(meanLuma(tileImage(record.filePath)), before, 1) << "the original's file is untouched";
    controller->window()->close();
}

// A folder imported through File > Import is one Ovelmere has: saving an edit beside one of its
// photos asks for no folder access, and the save keeps its sidecar and catalogue row.
TEST_F(EditorSettingsWiringFixture, SavingBesideAPhotoImportedFromAFolderAsksForNoFolderAccess)
{
    auto app = launchedApp();
    auto* photos = app->mainWindow().findChild<PhotosView*>();
    ASSERT_TRUE(photos);
    // The jobs object may not exist yet just after launch, so it is tested before it is asked
    // whether work may carry on. The import starts only after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->imports().jobs() && app->imports().jobs()->carryOnAllowed(); }, 30000));
    const fs::path folder = m_folders.root() / "Imported";
    fs::create_directories(folder);
    ovelmere::testing::writeJpegFixture(folder / "walk.jpg", 96, 64, nullptr);
    const std::string canonicalFolder = fs::canonical(folder).string();
    // The folder must not be covered beforehand, otherwise the coverage found after the import
    // would prove nothing about the import.
    ASSERT_FALSE(GrantRegistry::isCovered(canonicalFolder, app->folderAccess().activatedRoots()));

    QCoro::waitFor(app->imports().importItems({canonicalFolder}));
    std::vector<coreapi::ImageRecord> rows;
    // The last query's result stays in rows, so the editor can be opened with the row that ended
    // the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(rows = QCoro::waitFor(coreapi::imagesPageById("walk.jpg"))).empty(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return GrantRegistry::isCovered(canonicalFolder, app->folderAccess().activatedRoots()); }, 20000))
        << "the imported folder is among the active folders";

    photos->hooks().openInEditor(rows.front(), false);
    FloatingImageEditorWindowController* controller = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (controller = app->findChild<FloatingImageEditorWindowController*>()); }, 20000));
    FloatingImageEditorModel& model = controller->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.displayImage().isNull(); }, 30000));
    const std::string saved = canonicalFolder + "/walk-edit.jpg";
    model.services().presentSavePanel = [saved](QWidget*, std::string, int) {
        return answerSavePanel({.url = saved, .format = EditorSaveFormat::jpegMax});
    };
    // A question about folder access would be recorded here as an alert and reported as a failure
    // after the save.
    ovelmere::testing::AlertAnswerer answers({});
    ASSERT_TRUE(ovelmere::testing::writersSettled(*app));
    model.saveEditedPhoto();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isPresentingCuration(); }, 60000)) << "the save runs to its tagging sheet";
    for (const ovelmere::testing::SeenAlert& alert : answers.seen())
        ADD_FAILURE() << "unexpected alert: " << alert.title.toStdString() << " / " << alert.informativeText.toStdString();
    EXPECT_TRUE(QCoro::waitFor(coreapi::filterUncataloguedPaths({saved})).paths.empty()) << "the saved photo is catalogued";
    for (QPushButton* button : controller->window()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Skip"))
            button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isSaving(); }, 20000));
    controller->window()->close();

    // The grant is kept: the next launch has the folder too.
    const auto stored = app->folderAccess().stores().storedBookmarks();
    ASSERT_TRUE(stored);
    // The stored grants are looked up by the canonical path, the same spelling that was given to
    // the import.
    EXPECT_TRUE(stored->contains(canonicalFolder));
}

// The text size is one setting wherever it is chosen: Settings' segments show the choice, take it
// from an accessibility action too, agree with View > Text Size, and the gallery's header and page
// bar follow it at once.
TEST_F(EditorSettingsWiringFixture, TheTextSizeChosenAnywhereShowsEverywhereAtOnce)
{
    auto app = launchedApp();
    app->settings().window().show();
    auto* picker = app->settings().window().findChild<BoundButtonGroup*>(QStringLiteral("textSizePicker"));
    ASSERT_TRUE(picker);
    QMenu* textSize = nullptr;
    for (QAction* action : app->menu("View")->actions())
        if (action->text() == QStringLiteral("Text Size"))
            textSize = action->menu();
    ASSERT_TRUE(textSize);
    // The menu is never opened on screen, so its aboutToShow signal is raised by hand to let it
    // refresh its check marks before they are read. The result is an empty string when no entry is
    // checked.
    const auto menuChoice = [&] {
        emit textSize->aboutToShow();
        for (QAction* action : textSize->actions())
            if (action->isChecked())
                return action->text();
        return QString();
    };
    auto* header = app->mainWindow().findChild<QueryHeaderBar*>();
    auto* pages = app->mainWindow().findChild<PaginationPillView*>();
    ASSERT_TRUE(header);
    ASSERT_TRUE(pages);
    const auto pointSize = [](QWidget* widget) { return widget->font().pointSizeF(); };
    EXPECT_EQ(picker->checkedIndex(), 0);
    EXPECT_EQ(menuChoice(), QStringLiteral("Small"));
    // Small scales the 13 point base by 1.1, giving 14.3 points. The later steps expect 16.25 for
    // Medium (1.25) and 18.2 for Large (1.4).
    EXPECT_DOUBLE_EQ(pointSize(header), 13 * 1.1);

    // The chosen segment looks unlike the others.
    const auto meanColour = [](QWidget* widget) {
        // The button is rendered as it would appear and its red and blue are averaged separately,
        // so a difference in tint counts even when the brightness is alike.
        const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        double red = 0, blue = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                red += qRed(image.pixel(x, y));
                blue += qBlue(image.pixel(x, y));
            }
        return std::pair(red / (image.width() * image.height()), blue / (image.width() * image.height()));
    };
    const auto chosen = meanColour(picker->button(0));
    const auto other = meanColour(picker->button(1));
    // The differences of the two channels are added: 10 in red and 25 in blue make 35, which
    // passes, while 10 and 15 would not.
    EXPECT_GT(std::abs(chosen.second - other.second) + std::abs(chosen.first - other.first), 30)
        << "the chosen segment stands out";

    // An accessibility action chooses "Large": stored, applied and shown by the menu.
    QAccessibleInterface* large = QAccessible::queryAccessibleInterface(picker->button(2));
    ASSERT_TRUE(large && large->actionInterface());
    // The toggle goes through the accessibility interface instead of a mouse click, so this covers
    // the path that assistive tools use. The preference and the picker are checked straight after
    // it, without a wait.
    large->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(app->preferences().integerValue("textSizePreference"), 2);
    EXPECT_EQ(picker->checkedIndex(), 2);
    EXPECT_EQ(menuChoice(), QStringLiteral("Large"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pointSize(header) == 13 * 1.4; }, 60000)) << pointSize(header);
    EXPECT_DOUBLE_EQ(pointSize(pages->findChild<QPushButton*>()), 13 * 1.4);
    EXPECT_DOUBLE_EQ(app->settings().window().uiTextScale(), 1.4);

    // The menu chooses "Medium": Settings shows it and the window follows.
    for (QAction* action : textSize->actions())
        if (action->text() == QStringLiteral("Medium"))
            action->trigger();
    // The choice now comes from the menu, so the picker has to learn of it from elsewhere and is
    // given time to follow.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker->checkedIndex() == 1; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pointSize(header) == 13 * 1.25; }, 60000));
    EXPECT_DOUBLE_EQ(pointSize(pages->findChild<QPushButton*>()), 13 * 1.25);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->settings().window().uiTextScale() == 1.25; }, 60000));
    app->settings().window().close();
}

// The tags chosen in the sheet that follows a save are written to the photo's row, and the
// gallery is told the catalogue changed so that it shows them.
TEST_F(EditorSettingsWiringFixture, TagsAppliedInTheEditorReachTheCatalogueAndTheGallery)
{
    auto app = launchedApp();
    auto* photos = app->mainWindow().findChild<PhotosView*>();
    ASSERT_TRUE(photos);
    const coreapi::ImageRecord record = cataloguedPhoto(m_folders.root() / "Photos", "tagged.jpg");
    // The id is needed at the end to fetch the row again, so a failed cataloguing step stops the
    // test here.
    ASSERT_GT(record.id, 0);

    // The hook is checked before it is called, so a missing connection appears as a plain test
    // failure.
    ASSERT_TRUE(photos->hooks().openInEditor);
    photos->hooks().openInEditor(record, false);
    FloatingImageEditorWindowController* controller = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (controller = app->findChild<FloatingImageEditorWindowController*>()); }, 20000));
    FloatingImageEditorModel& model = controller->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isLoading(); }, 20000));

    QSignalSpy changed(photos, &PhotosView::catalogueChanged);
    // The task is kept but not awaited: it waits for the sheet's answer, which the steps below
    // have yet to give, and blocking on it here would keep them from running.
    auto presenting = model.presentCurationAndWait(record);
    // A QPointer turns null when its widget is destroyed. That is how the wait after apply()
    // notices that the sheet has gone without touching a deleted object.
    QPointer<EditorCurationSheet> sheet;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = controller->window()->findChild<EditorCurationSheet*>()); }, 10000));
    sheet->setFlag(PhotoFlag::pick);
    ASSERT_TRUE(ovelmere::testing::writersSettled(*app));
    sheet->apply();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 20000)) << "the sheet closes once everything was written";

    EXPECT_GE(changed.count(), 1) << "the gallery hears of the written tags";
    EXPECT_FALSE(model.isPresentingCuration());
    const std::vector<coreapi::ImageRecord> rows = QCoro::waitFor(coreapi::getImagesForIds({record.id}));
    ASSERT_EQ(rows.size(), 1u);
    // The row keeps the flag as a text token, so the expected value is made with the same
    // conversion instead of being spelled out here.
    EXPECT_EQ(rows.front().flag, catalogueToken(PhotoFlag::pick));
    controller->window()->close();
}

// "Grant Access…" on the Build Thumbnails sheet asks for each folder without access in the
// prompt's own words; the folder chosen becomes an active grant and its photos are ready to build.
TEST_F(EditorSettingsWiringFixture, GrantingAccessFromTheThumbnailPlanAsksForTheFolderAndMakesItsPhotosReady)
{
    auto app = launchedApp();
    const fs::path folder = m_folders.root() / "Card";
    cataloguedPhoto(folder, "card.jpg");
    const std::string canonical = fs::canonical(folder).string();
    ThumbnailBuildPlanCoordinator& plan = app->thumbnailPlan();
    QCoro::waitFor(plan.present(ThumbnailBuildPlanCoordinator::Trigger::manual));
    // The plan names the folder as it was catalogued, while the grant checked at the end is under
    // the canonical path. The two spellings can differ, so each check uses its own.
    ASSERT_EQ(plan.grantableRoots(), std::vector<std::string>{folder.string()});
    ASSERT_EQ(plan.plan().noAccess, 1);

    QString message;
    QTimer driver;
    driver.setInterval(5);
    // The wait on grantAccess() below does not return until the panel is answered, so the answer
    // has to come from a timer that fires inside that wait. Ticks before the panel appears do
    // nothing.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QFileDialog* panel = openFolderPanel();
        if (!panel)
            return;
        message = panel->windowTitle();
        panel->selectFile(QString::fromStdString(canonical));
        // The accept is queued so that the panel closes after this handler has returned. It is
        // invoked by name because QFileDialog keeps accept() protected.
        QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
        // Stopping here prevents a later tick from answering the same panel again while the queued
        // accept is still pending.
        driver.stop();
    });
    driver.start();
    QCoro::waitFor(plan.grantAccess());
    // Covers the case in which the request ended without a panel, when the handler never got to
    // stop the timer itself.
    driver.stop();

    EXPECT_EQ(message, QStringLiteral("Ovelmere needs permission to read your photos in “Card” to build thumbnails."));
    EXPECT_TRUE(app->folderAccess().activatedRoots().contains(canonical));
    EXPECT_TRUE(plan.grantableRoots().empty());
    EXPECT_EQ(plan.plan().ready, 1);
    EXPECT_EQ(plan.plan().noAccess, 0);
}

// A prune that is confirmed after the catalogue changed under its question must give up: the
// thumbnail stays, the user is told that the application is busy, and no summary is recorded. The
// same round is run for each source of change, all against one application.
TEST_F(EditorSettingsWiringFixture, ACatalogueChangeWhileThePruneAsksLeavesTheUnusedThumbnailsInPlace)
{
    auto app = launchedApp();
    cataloguedPhoto(m_folders.root() / "Pictures", "kept.jpg");
    // The path belongs to a photo that is never catalogued, so its cached thumbnail counts as
    // unused and gives the prune something to ask about.
    const fs::path unused = ThumbnailCacheBuilder::cacheURL((m_folders.root() / "Pictures" / "gone.jpg").string());
    fs::create_directories(unused.parent_path());
    ThumbnailCachePruneService* prune = app->settings().pruneService();
    ASSERT_NE(prune, nullptr);

    // Each writes records while the user reads the question: downloaded originals, a carried-on
    // File Import, a copy's catalogue, a library import.
    const struct {
        const char* sender;
        std::function<void()> change;
    } cases[] = {
        {"download", [&] { emit app->materialize().service().materializeDidComplete(); }},
        {"carried-on import", [&] { emit app->imports().jobs()->catalogueDidChange(); }},  // as scanDidComplete
        {"copy", [&] { emit app->exports().importer().catalogueDidChange(); }},
        {"library import", [&] { emit app->applePhotosImport().coordinator().catalogueDidChange(); }},
        {"catalog import", [&] { emit app->lightroomImport().coordinator().catalogueDidChange(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sender);
        // The file is written anew in each round, so every case starts with an unused thumbnail
        // even if an earlier one had lost it. The temporary stream closes at the end of the
        // statement, before the prune looks.
        std::ofstream(unused) << "a thumbnail of a photo no longer catalogued";
        bool asked = false;
        std::vector<std::string> alerts;
        // The change is raised inside the question and the answer is still yes. Whatever holds the
        // deletion back is thus the change and not a refusal by the user.
        const auto confirm = [&](const std::string&, const std::string&) {
            asked = true;
            c.change();
            return true;
        };
        const auto alert = [&](const std::string& title, const std::string&) { alerts.push_back(title); };
        // The launch's own passes keep the catalogue busy for a moment; a refused prune changes nothing.
        QElapsedTimer timer;
        timer.start();
        // A prune refused before its question leaves asked false and is tried again for up to 30
        // seconds. The alerts are cleared before each try, so those compared below come from the
        // last attempt alone.
        while (!asked && timer.elapsed() < 30000) {
            alerts.clear();
            QCoro::waitFor(prune->prune(confirm, alert));
            // Pending events are handled between attempts, for at most about 50 milliseconds, so
            // that the launch's work can move on and free the catalogue.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        EXPECT_TRUE(asked) << "the prune reached its question";
        EXPECT_TRUE(fs::exists(unused)) << "nothing is deleted once the catalogue changed";
        EXPECT_EQ(alerts, std::vector<std::string>{"Ovelmere is busy"});
        // The service outlives each round, so a summary left by any case would also make the later
        // ones fail here.
        EXPECT_FALSE(prune->lastSummary().has_value());
    }
}
