#include "app/main/application/OvelmereApp.h"

#include <clocale>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/backup/BackupApplication.h"
#include "app/backup/BackupRestoreService.h"
#include "app/browse/view/BrowseView.h"
#include "app/cloud/BrowseCloudThumbnailGate.h"
#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/CollectionSheet.h"
#include "app/collections/CollectionStore.h"
#include "app/collections/KeywordSheet.h"
#include "app/collections/KeywordStore.h"
#include "app/export/CopyPlanner.h"
#include "app/export/CopyService.h"
#include "app/export/ExportServices.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/sync/FolderSyncService.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/grid/GalleryTileDelegate.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/help/LicenseAgreementWindow.h"
#include "app/infrastructure/files/CopyDestinationBookmarkStore.h"
#include "app/infrastructure/process/StartupPerformance.h"
#include "app/infrastructure/queues/VectorStoreWrites.h"
#include "app/infrastructure/queues/WriterBusyRules.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/CatalogueOpener.h"
#include "app/launch/ContentView.h"
#include "app/launch/LaunchSequence.h"
#include "app/launch/MainWindow.h"
#include "app/main/photos/CollectionsInstallation.h"
#include "app/main/photos/MaterializeInstallation.h"
#include "app/main/tests/LaunchedApplication.h"
#include "app/metadata/WorkerAdmission.h"
#include "app/operationlog/logviewer/OperationLogWindowController.h"
#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"
#include "app/gallery/panes/GalleryLongJobStrips.h"
#include "app/operationlog/strip/NegativeDetectionStripStatus.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/settings/BackupRestoreSettingsTab.h"
#include "app/settings/PhotosSettingsTab.h"
#include "app/settings/PreferencesView.h"
#include "app/settings/SettingsWindowController.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"
#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/files/AppFolders.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/log/Logger.h"
#include "platform/log/testing/LogLines.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::AlertAnswerer;

namespace {

class OvelmereAppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        m_capture = std::make_unique<platform::ScopedLogCapture>([this](const platform::LogMessage& message) {
            if (message.category != "StartupPerformance")
                return;
            std::smatch stage;
            if (std::regex_search(message.text, stage, std::regex("^stage=(\\S+) ")))
                m_stages.push_back(stage[1]);
        });
    }

    std::unique_ptr<OvelmereApp> makeApp()
    {
        return std::make_unique<OvelmereApp>(OvelmereApp::Options{.terminate = [this] { ++m_terminations; }});
    }

    // Runs the launch until it ends or asks to terminate.
    void launch(OvelmereApp& app)
    {
        ovelmere::testing::startAndAwaitLaunch(app, [this] { return m_terminations > 0; }, 30000);
        // The background copy-destination task logs its stage a moment later.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    std::unique_ptr<platform::ScopedLogCapture> m_capture;
    std::vector<std::string> m_stages;
    int m_terminations = 0;
};

QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

// A small catalogued JPEG in `folder`, to be copied.
coreapi::ImageRecord photoToCopy(const std::filesystem::path& folder)
{
    const std::filesystem::path source = folder / "photo.jpg";
    ovelmere::testing::writeJpegFixture(source, 96, 64, nullptr);
    coreapi::ImageRecord record{};
    record.id = 1;
    record.filePath = source.string();
    record.fileName = "photo.jpg";
    record.fileSize = std::filesystem::file_size(source);
    return record;
}

// Records which screen of the root view stands behind each alert as it comes up.
class ScreensBehindAlerts : public QObject {
public:
    explicit ScreensBehindAlerts(const ContentView& view)
        : m_view(view)
    {
        QApplication::instance()->installEventFilter(this);
    }
    ~ScreensBehindAlerts() override { QApplication::instance()->removeEventFilter(this); }

    const QStringList& screens() const { return m_screens; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched))
            m_screens << m_view.currentScreen();
        return false;
    }

private:
    const ContentView& m_view;
    QStringList m_screens;
};

}  // namespace

TEST_F(OvelmereAppFixture, LaunchCreatesTheCatalogueInTheDataFolderAndLogsItsPhasesInOrder)
{
    const std::filesystem::path catalogue = platform::applicationDataFolder() / "catalogue.db";
    ASSERT_FALSE(std::filesystem::exists(catalogue));
    platform::testing::startLogLines("Console");
    const bool firstLaunchInProcess = !StartupPerformance::process().launchStart().has_value();
    auto app = makeApp();
    EXPECT_EQ(app->mainWindow().content().currentScreen(), "launch");
    launch(*app);
    const std::string printed = platform::testing::takeLogLines();

    EXPECT_TRUE(std::filesystem::exists(catalogue));
    // Qt's own settings (the file dialog's history) are kept where a reset deletes them.
    EXPECT_EQ(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString(),
              (platform::applicationDataFolder() / "QtProject.conf").string());
    EXPECT_NE(printed.find("Catalogue initialized at " + catalogue.string() + "\n"), std::string::npos) << printed;
    EXPECT_EQ(m_terminations, 0);
    EXPECT_EQ(app->mainWindow().content().currentScreen(), "main");
    EXPECT_EQ(app->mainWindow().windowTitle(), "Ovelmere");
    EXPECT_EQ(app->mainWindow().objectName(), "main");
    std::vector<std::string> expected{
        "app_init", "restore_swap_check", "restored_preferences", "source_bookmarks", "catalog_open_and_migrate",
        "saved_scan_binding", "face_vector_recovery", "focus_recovery", "negative_recovery", "search_recovery",
        "editor_save_recovery", "gallery_ready", "copy_bookmarks"};
    // The first page's publication is logged whenever the page lands, before or after the last launch phase.
    std::vector<std::string> phases = m_stages;
    std::erase_if(phases, [](const std::string& stage) { return stage.starts_with("gallery_page_"); });
    if (!firstLaunchInProcess)
        expected.erase(expected.begin());
    EXPECT_EQ(phases, expected);
}

TEST_F(OvelmereAppFixture, TheApplicationKeepsTheCLibrarysNumbersInTheCLocale)
{
    // Qt gives the C library the user's locale, whose numbers may use a decimal comma; a comma
    // locale is used where this machine has one.
    bool set = false;
    for (const char* user : {"de_DE.UTF-8", "fr_FR.UTF-8", "nl_NL.UTF-8", "C.UTF-8"})
        if (std::setlocale(LC_NUMERIC, user)) {
            set = true;
            break;
        }
    ASSERT_TRUE(set);
    auto app = makeApp();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 2.8);
    EXPECT_STREQ(printed, "2.8");
}

TEST_F(OvelmereAppFixture, TheLaunchSweepsTheMaskBakeStoreOfPartialFilesAnInterruptedSaveLeft)
{
    const std::filesystem::path bakes = platform::applicationDataFolder() / "EditorMaskBakes";
    std::filesystem::create_directories(bakes);
    const std::filesystem::path stale = bakes / "6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b.png.partial";
    std::ofstream(stale) << "half";
    std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    auto app = makeApp();
    launch(*app);
    EXPECT_TRUE(ovelmere::testing::waitUntil([&stale] { return !std::filesystem::exists(stale); }, 30000));
}

TEST_F(OvelmereAppFixture, LaunchRestoresGrantedFoldersAndCopyDestinations)
{
    ovelmere::testing::TempDir dir;
    std::filesystem::create_directories(dir / "Pictures");
    std::filesystem::create_directories(dir / "Out");
    const std::string pictures = std::filesystem::canonical(dir / "Pictures").string();
    const std::string out = std::filesystem::canonical(dir / "Out").string();
    {
        platform::Preferences stored(platform::Preferences::defaultFile());
        FolderAccessGrant grants(stored);
        ASSERT_FALSE(grants.stores().updateStoredBookmarks({{pictures, platform::mintBookmark(pictures).data}}, {}));
        ASSERT_FALSE(CopyDestinationBookmarkStore(stored).remember(out, platform::mintBookmark(out).data));
    }
    platform::testing::startLogLines("Console");
    auto app = makeApp();
    launch(*app);
    // The copy destinations come back in the background; their stage is marked when they are done.
    QElapsedTimer timer;
    timer.start();
    while (std::find(m_stages.begin(), m_stages.end(), "copy_bookmarks") == m_stages.end() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const std::string printed = platform::testing::takeLogLines();

    EXPECT_EQ(app->folderAccess().activatedRoots(), std::set<std::string>{pictures});
    EXPECT_NE(printed.find("Bookmark restoration: examined 1, activated 1, re-minted 0, pruned 0\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("copyDestination restore complete: restored=1 reminted=0 rekeyed=0 kept=0 total=1\n"),
              std::string::npos)
        << printed;
}

TEST_F(OvelmereAppFixture, ACatalogueThatCannotBeOpenedIsReportedAndEndsTheApplication)
{
    // A folder where the database file belongs: the core cannot open it, and nothing may be removed.
    const std::filesystem::path catalogue = platform::applicationDataFolder() / "catalogue.db";
    std::filesystem::create_directories(catalogue);
    std::ofstream(catalogue / "keep.txt") << "not a database";

    platform::testing::startLogLines("Console");
    AlertAnswerer answerer({"OK"});
    const bool firstLaunchInProcess = !StartupPerformance::process().launchStart().has_value();
    auto app = makeApp();
    const ScreensBehindAlerts behind(app->mainWindow().content());
    launch(*app);
    const std::string printed = platform::testing::takeLogLines();

    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(behind.screens(), QStringList{"message"}) << "the failure screen is up before the alert";
    const auto& alert = answerer.seen()[0];
    EXPECT_EQ(alert.title, "Ovelmere could not open the catalog");
    EXPECT_TRUE(alert.informativeText.startsWith("The catalog database could not be opened. No catalog data was "
                                                 "removed.\n\nThe place of the catalog, \u201C" +
                                                 QString::fromStdString(catalogue.string()) + "\u201D, holds something"))
        << alert.informativeText.toStdString();
    EXPECT_EQ(alert.buttons, (QStringList{"OK", "Set Aside and Start Empty"}));
    EXPECT_EQ(alert.icon, QMessageBox::Critical);
    EXPECT_EQ(m_terminations, 1);
    EXPECT_EQ(app->mainWindow().content().currentScreen(), "message");
    EXPECT_EQ(app->mainWindow().content().messageText(), "The catalog could not be opened.");
    EXPECT_NE(printed.find("Failed to initialize catalogue at " + catalogue.string()), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(catalogue / "keep.txt"));
    std::vector<std::string> expected{"app_init", "restore_swap_check", "restored_preferences", "source_bookmarks",
                                      "catalog_open_and_migrate"};
    // The launch start is the process's: only its first application records it.
    if (!firstLaunchInProcess)
        expected.erase(expected.begin());
    EXPECT_EQ(m_stages, expected) << "nothing after the catalogue open runs";
}

// A damaged catalogue can be set aside under a dated name for an empty one; its bytes are kept.
TEST_F(OvelmereAppFixture, ADamagedCatalogueSetAsideLetsTheLaunchGoOnWithAnEmptyOne)
{
    const std::filesystem::path folder = platform::applicationDataFolder();
    const std::filesystem::path catalogue = folder / "catalogue.db";
    std::filesystem::create_directories(folder);
    std::ofstream(catalogue) << std::string(8192, '\0') << "zeroed pages, then text";

    AlertAnswerer answerer({"Set Aside and Start Empty"});
    auto app = makeApp();
    launch(*app);

    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_NE(answerer.seen()[0].informativeText.indexOf("The catalog file \u201C" +
                                                         QString::fromStdString(catalogue.string()) +
                                                         "\u201D could not be read: it may be damaged."),
              -1)
        << answerer.seen()[0].informativeText.toStdString();
    EXPECT_EQ(m_terminations, 0);
    EXPECT_EQ(app->mainWindow().content().currentScreen(), "main");
    std::vector<std::filesystem::path> setAside;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("catalogue (damaged "))
            setAside.push_back(entry.path());
    ASSERT_EQ(setAside.size(), 1u);
    std::ifstream kept(setAside[0], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(bytes.ends_with("zeroed pages, then text"));
    EXPECT_TRUE(std::filesystem::is_regular_file(catalogue)) << "an empty catalogue took its place";
}

// A write-ahead log the catalogue cannot be opened with is kept under a dated name and said; when
// the catalogue does not open without it either, it goes back and the catalogue alert follows.
TEST_F(OvelmereAppFixture, ACatalogueLogThatCannotBeReadIsKeptAsideAndSaidOrPutBack)
{
    using ovelmere::testing::folderNames;
    using ovelmere::testing::readText;
    using ovelmere::testing::writeText;
    const std::filesystem::path folder = platform::applicationDataFolder();
    const std::filesystem::path catalogue = folder / "catalogue.db";
    const std::filesystem::path log = folder / "catalogue.db.wal";
    const std::string logBytes = "not a log this catalogue wrote";
    {
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue(catalogue.string())));
        ASSERT_TRUE(QCoro::waitFor(coreapi::closeCatalogue()));
        writeText(log, logBytes);
        AlertAnswerer answerer({"OK"});
        auto app = makeApp();
        launch(*app);

        ASSERT_EQ(answerer.seen().size(), 1u);
        const auto& alert = answerer.seen()[0];
        EXPECT_EQ(alert.title, "The latest catalog changes could not be read");
        EXPECT_EQ(alert.buttons, (QStringList{"OK"}));
        std::vector<std::string> setAside;
        for (const std::string& name : folderNames(folder))
            if (name.starts_with("catalogue (unreadable ") && name.ends_with(").db.wal"))
                setAside.push_back(name);
        ASSERT_EQ(setAside.size(), 1u) << alert.informativeText.toStdString();
        EXPECT_EQ(alert.informativeText.toStdString(), catalogueLogSetAsideText(folder / setAside[0]));
        EXPECT_EQ(readText(folder / setAside[0]), logBytes);
        EXPECT_EQ(m_terminations, 0);
        EXPECT_EQ(app->mainWindow().content().currentScreen(), "main");
        app.reset();
        QCoro::waitFor(coreapi::closeCatalogue());
        std::filesystem::remove(folder / setAside[0]);
    }
    {
        const std::string catalogueBytes = std::string(8192, '\0') + "zeroed pages, then text";
        writeText(catalogue, catalogueBytes);
        writeText(log, logBytes);
        AlertAnswerer answerer({"OK"});
        auto app = makeApp();
        launch(*app);

        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, "Ovelmere could not open the catalog");
        EXPECT_EQ(answerer.seen()[0].buttons, (QStringList{"OK", "Set Aside and Start Empty"}));
        EXPECT_EQ(m_terminations, 1);
        for (const std::string& name : folderNames(folder))
            EXPECT_FALSE(name.starts_with("catalogue (")) << name << ": OK leaves both files as they were";
        EXPECT_EQ(readText(catalogue), catalogueBytes);
        EXPECT_EQ(readText(log), logBytes);
    }
}

TEST_F(OvelmereAppFixture, UnreadablePreferencesAreKeptAsideAndSaidOnceAtTheLaunch)
{
    struct Case {
        const char* stored;
        const char* keptAs;
    };
    // A state an area keeps has no default, but its kind is known as well.
    for (const Case c : {Case{"{ not json", "preferences.json.corrupt"},
                         Case{R"({"imagesPerPage": "many"})", "preferences.json.mistyped"},
                         Case{R"({"thumbnailBuildInProgress": "maybe"})", "preferences.json.mistyped"}}) {
        SCOPED_TRACE(c.stored);
        const std::filesystem::path file = platform::Preferences::defaultFile();
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << c.stored;
        {
            AlertAnswerer answerer({"OK"});
            auto app = makeApp();
            launch(*app);
            ASSERT_EQ(answerer.seen().size(), 1u);
            EXPECT_EQ(answerer.seen()[0].title, "Some preferences could not be read");
            EXPECT_NE(answerer.seen()[0].informativeText.indexOf(QString::fromUtf8(c.keptAs)), -1)
                << answerer.seen()[0].informativeText.toStdString();
            EXPECT_EQ(ovelmere::testing::readText(file.parent_path() / c.keptAs), c.stored);
        }
        AlertAnswerer again({});
        auto relaunched = makeApp();
        launch(*relaunched);
        EXPECT_TRUE(again.seen().empty()) << "said once";
        std::filesystem::remove(file);
    }
}

TEST_F(OvelmereAppFixture, MenusShowOnlyWhatExistsWithTheirTexts)
{
    {
        platform::Preferences stored(platform::Preferences::defaultFile());
        stored.setInteger("textSizePreference", 2);
        ASSERT_TRUE(stored.synchronize().ok());
    }
    auto app = makeApp();
    EXPECT_EQ(actionTexts(app->menu("File")),
              (QStringList{"Import…", "Import Lightroom Catalog…", "Import Apple Photos Library…", "—", "Scan Everything…", "—", "Build Thumbnail Cache", "Intelligent Culling", "Find Film Negatives", "Build Face Recognition Index…", "Build Search Index", "Rebuild Search Index…", "Sync Changed Folders", "—",
                           "Import from Removable Storage…",
                           "Import from Removable Storage, Including Duplicates…", "Set Removable-Import Destination…",
                           "Clear Removable-Import Destination", "—", "Reset All App Data and Bookmarks…", "—",
                           "Back Up Catalog…", "Back Up Catalog and Thumbnails…", "Stop Backup", "Restore from Backup…",
                           "Set-Aside Copies…", "Backup…", "Restore…",
                           "—", "Quit Ovelmere"}))
        << "only the File commands whose services exist are shown";
    EXPECT_TRUE(app->menu("File")->actions()[0]->isEnabled()) << "nothing is importing";
    EXPECT_TRUE(app->menu("File")->actions()[4]->isEnabled()) << "no drives are being scanned";
    EXPECT_TRUE(app->menu("File")->actions()[6]->isEnabled()) << "nothing is building";
    EXPECT_EQ(actionTexts(app->menu("Edit")),
              (QStringList{"Cut", "Copy", "Paste", "Delete", "—", "Select All", "—", "Copy (0)", "Copy All",
                           "Copy Resized", "Copy and Import (0)", "Copy to Zip… (0)", "Copy All to Zip…",
                           "Copy to Default Destination (0)", "—", "Copy with duplicates (0)",
                           "Copy and Import with duplicates (0)", "JPEG only", "—", "Settings…"}));
    QAction* settings = app->menu("Edit")->actions().back();
    EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->trigger();
    PreferencesView& settingsWindow = app->settings().window();
    EXPECT_TRUE(settingsWindow.isVisible());
    EXPECT_EQ(settingsWindow.windowTitle(), "Settings");
    EXPECT_DOUBLE_EQ(settingsWindow.uiTextScale(), 1.4) << "the stored text size";
    settingsWindow.close();
    // "Restore…" opens the Backup tab and brings its backups list to the top once.
    QAction* restore = nullptr;
    for (QAction* action : app->menu("File")->actions())
        if (action->text() == "Restore…")
            restore = action;
    ASSERT_NE(restore, nullptr);
    restore->trigger();
    EXPECT_TRUE(settingsWindow.isVisible());
    EXPECT_EQ(settingsWindow.selectedSettingsTab(), 5);
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return !app->settings().requests().requestedSection(); }, 60000))
        << "the tab acted on the request";
    BackupRestoreSettingsTab* backupTab = settingsWindow.backupTab();
    ASSERT_NE(backupTab, nullptr);
    // The scroll to the section is animated.
    QScrollBar* scroll = backupTab->scrollArea()->verticalScrollBar();
    EXPECT_TRUE(ovelmere::testing::waitUntil(
        [&] { return scroll->value() == std::min(backupTab->restoreBlock()->y(), scroll->maximum()); }, 60000))
        << scroll->value();
    settingsWindow.close();
    QMenu* view = app->menu("View");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(actionTexts(view), (QStringList{"Processing Status", "Logging", "Description Search", "Text Size"}));
    QMenu* textSize = view->actions()[3]->menu();
    ASSERT_NE(textSize, nullptr);
    EXPECT_EQ(view->actions()[3]->text(), "Text Size");
    EXPECT_EQ(actionTexts(textSize), (QStringList{"Small", "Medium", "Large", "Extra Large"}));
    auto checked = [&] {
        for (QAction* action : textSize->actions())
            if (action->isChecked())
                return action->text();
        return QString();
    };
    EXPECT_EQ(checked(), "Large");
    EXPECT_DOUBLE_EQ(app->mainWindow().content().textScale(), 1.4);

    textSize->actions()[3]->trigger();
    EXPECT_EQ(app->preferences().integerValue("textSizePreference"), 3);
    app->preferences().remove("textSizePreference");
    emit textSize->aboutToShow();
    EXPECT_EQ(checked(), "Small") << "an absent value shows the default";
    QMenu* help = app->menu("Help");
    EXPECT_EQ(actionTexts(help),
              (QStringList{"Ovelmere Help", "—", "License Agreement", "Acknowledgments", "—", "About Ovelmere"}));
    EXPECT_EQ(help->actions()[0]->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Question), QKeySequence(Qt::Key_F1)}));
    help->actions()[3]->trigger();
    ASSERT_NE(app->licenseWindow().window(), nullptr);
    EXPECT_EQ(app->licenseWindow().window()->windowTitle(), "Acknowledgments");
    app->licenseWindow().close();

    QAction* logging = view->actions()[1];
    EXPECT_EQ(logging->text(), "Logging");
    logging->trigger();
    QWidget* window = app->operationLogWindow().window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "operation-log-window");
    logging->trigger();
    EXPECT_EQ(app->operationLogWindow().window(), window) << "one Logging window at a time";
    app->operationLogWindow().closeWindow();
    EXPECT_EQ(app->operationLogWindow().window(), nullptr);
}

TEST_F(OvelmereAppFixture, ASecondProgramDoesNotOpenTheCatalogueAndBringsTheFirstForward)
{
    // Both programs log their detail too, so that the absence of a line below means something.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromUtf8(platform::kLogLevelVariable), QStringLiteral("info"));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(OVELMERE_PROGRAM_PATH), {});
    ASSERT_TRUE(first.waitForStarted());
    QByteArray firstOutput;
    QElapsedTimer timer;
    timer.start();
    while (!firstOutput.contains("Catalogue initialized at") && timer.elapsed() < 30000) {
        first.waitForReadyRead(100);
        firstOutput += first.readAllStandardError();
    }
    ASSERT_TRUE(firstOutput.contains("Catalogue initialized at")) << firstOutput.toStdString();

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(OVELMERE_PROGRAM_PATH), {});
    ASSERT_TRUE(second.waitForFinished(15000)) << "the second launch ends by itself";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QByteArray secondOutput = second.readAllStandardOutput() + second.readAllStandardError();
    EXPECT_FALSE(secondOutput.contains("Catalogue initialized")) << secondOutput.toStdString();
    EXPECT_FALSE(secondOutput.contains("stage=app_init")) << "no application object was created";

    first.terminate();
    first.waitForFinished(10000);
}

TEST_F(OvelmereAppFixture, ADefaultLaunchOfTheProgramWritesNothingOfItsOwn)
{
    const std::filesystem::path catalogue = platform::applicationDataFolder() / "catalogue.db";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QString::fromUtf8(platform::kLogLevelVariable));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(OVELMERE_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted());
    QElapsedTimer timer;
    timer.start();
    while (!std::filesystem::exists(catalogue) && timer.elapsed() < 30000)
        program.waitForFinished(50);
    ASSERT_TRUE(std::filesystem::exists(catalogue)) << "the launch created its catalogue";
    program.waitForFinished(3000);  // the rest of the launch, which takes well under a second
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));

    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "");
    // Only Qt may speak here: the offscreen platform of the tests notes what it cannot do. The
    // search-index pass the first launch owes ends at once on the empty library and says so in
    // its one run line; without a system bus the launch notes that it could not keep the machine
    // awake.
    const QList<QByteArray> lines = program.readAllStandardError().split('\n');
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const bool noSystemBus =
            line.startsWith("[com.quenmoor.Ovelmere:Activity] warning: The machine could not be kept from idle sleep");
        const bool searchIndexRun = line.startsWith(
            "[com.quenmoor.Ovelmere:SearchIndex] notice: Search index run ended: outcome=clean. candidates=0 ");
        EXPECT_TRUE(line.startsWith("[com.quenmoor.Ovelmere:Qt] ") || noSystemBus || searchIndexRun)
            << line.toStdString();
    }
}

TEST_F(OvelmereAppFixture, TheGallerysCollectionAndKeywordCommandsOpenTheirSheetsAndClaimsAndVectorWritesCountAsWriters)
{
    auto app = makeApp();
    launch(*app);
    auto* photos = app->mainWindow().findChild<PhotosView*>();
    ASSERT_TRUE(photos);

    ASSERT_TRUE(photos->actions().routes().presentCollectionSheet);
    photos->actions().routes().presentCollectionSheet({7, 8}, true);
    auto* collectionSheet = app->mainWindow().findChild<CollectionSheet*>();
    ASSERT_TRUE(collectionSheet);
    EXPECT_TRUE(collectionSheet->isVisible());
    EXPECT_EQ(collectionSheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(collectionSheet->title()->text(), "Add 2 photos to a Collection");
    EXPECT_TRUE(app->collections().collections().rawCollapse());
    collectionSheet->reject();
    EXPECT_FALSE(app->collections().collections().isPresenting()) << "closing the sheet ends the presentation";

    ASSERT_TRUE(photos->hooks().presentKeywordSheet);
    photos->hooks().presentKeywordSheet({7}, false);
    auto* keywordSheet = app->mainWindow().findChild<KeywordSheet*>();
    ASSERT_TRUE(keywordSheet);
    EXPECT_EQ(keywordSheet->title()->text(), "Keyword 1 photo");
    keywordSheet->reject();
    EXPECT_FALSE(app->collections().keywords().isPresenting());

    // Held claims reach the writer check that a backup or restore consults before it starts.
    EXPECT_EQ(app->readWriterActivity().curationClaims, 0);
    std::optional<CatalogueCurationLease::Claim> claim = app->curationLease().claim();
    ASSERT_TRUE(claim);
    EXPECT_EQ(app->readWriterActivity().curationClaims, 1);
    claim->release();
    EXPECT_EQ(app->readWriterActivity().curationClaims, 0);

    // So does a vector-store write under way, which the archive's copy of the store would tear.
    EXPECT_FALSE(app->readWriterActivity().vectorStoreWriting);
    {
        VectorStoreWrites::Scope writing;
        EXPECT_TRUE(app->readWriterActivity().vectorStoreWriting);
        EXPECT_TRUE(backupWritersBusy(app->readWriterActivity()));
    }
    EXPECT_FALSE(app->readWriterActivity().vectorStoreWriting);
}

TEST_F(OvelmereAppFixture, AWholeMachineJobNestedAnywhereIsSeenByEveryWriterRule)
{
    auto app = makeApp();
    launch(*app);
    ASSERT_TRUE(ovelmere::testing::writersSettled(*app));
    ASSERT_FALSE(app->readWriterActivity().wholeMachineJobRunning);

    QAction* import = nullptr;
    for (QAction* action : app->menu(QStringLiteral("File"))->actions())
        if (action->text() == QStringLiteral("Import…"))
            import = action;
    ASSERT_TRUE(import);
    const bool importEnabled = import->isEnabled();

    // A library import or saved scan of Scan Everything runs while the coordinator's phase is idle.
    WholeMachineJobState::shared().enter();
    EXPECT_FALSE(import->isEnabled()) << "File > Import follows the job state live";
    const WriterActivity running = app->readWriterActivity();
    EXPECT_TRUE(running.wholeMachineJobRunning);
    EXPECT_EQ(catalogueWriterBusyReason(running), "Scan Everything is running");
    EXPECT_EQ(scanEverythingBusyReason(running), "Scan Everything is already running");
    EXPECT_TRUE(folderSyncPipelineBusy(running));
    EXPECT_TRUE(app->folderSync().otherPassRunning()) << "Folder Sync compares nothing meanwhile";
    EXPECT_FALSE(app->backup().service().confirmWritersIdleQuietly()) << "a backup refuses to start";
    WholeMachineJobState::shared().leave();
    EXPECT_EQ(import->isEnabled(), importEnabled);

    const WriterActivity idle = app->readWriterActivity();
    EXPECT_FALSE(idle.wholeMachineJobRunning);
    EXPECT_FALSE(idle.savedScanFinishing);
    EXPECT_FALSE(idle.followUpPreparing);
    EXPECT_FALSE(idle.materializing);
    EXPECT_FALSE(scanEverythingBusyReason(idle));
}

TEST_F(OvelmereAppFixture, AThumbnailBuildAskedDuringAnEditorsCatalogueWriteStartsOnceItEnds)
{
    auto app = makeApp();
    launch(*app);
    PhotosThumbnailBuilder& builder = app->thumbnailBuilder();
    QCoro::waitFor(builder.waitUntilIdle());
    ASSERT_TRUE(app->editorSaves());
    EditorSaveDestinationCoordinator& saves = *app->editorSaves();
    ASSERT_TRUE(ovelmere::testing::writersSettled(*app));
    const auto writing = saves.beginExternalCatalogueMutation();
    ASSERT_TRUE(writing);

    bool started = false;
    QObject::connect(&builder, &PhotosThumbnailBuilder::stateChanged, [&] { started |= builder.isBuilding(); });
    builder.start({}, true, true);
    for (int turn = 0; turn < 30; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(started) << "nothing starts while the editor writes the catalogue";

    saves.endExternalCatalogueMutation(*writing);
    QElapsedTimer timer;
    timer.start();
    while (!started && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(started);
    QCoro::waitFor(builder.waitUntilIdle());
    EXPECT_FALSE(saves.hasDeferredWriterAdmission()) << "the builder gives its admission back";
}

TEST_F(OvelmereAppFixture, ACopyAskedDuringAnEditorsCatalogueWriteStartsOnceItEnds)
{
    auto app = makeApp();
    launch(*app);
    ovelmere::testing::TempDir dir;
    const coreapi::ImageRecord record = photoToCopy(dir.path());
    const std::filesystem::path out = dir.path() / "Copies";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(app->editorSaves());
    EditorSaveDestinationCoordinator& saves = *app->editorSaves();
    ASSERT_TRUE(ovelmere::testing::writersSettled(*app));
    const auto writing = saves.beginExternalCatalogueMutation();
    ASSERT_TRUE(writing);

    CopyService& service = app->exports().copy();
    bool finished = false;
    QObject::connect(&service, &CopyService::runFinished, [&] { finished = true; });
    const CopyPlanner::Plan plan = CopyPlanner::planNow({record}, out, false, CopyPlanner::CopyMode::withoutDuplicates);
    service.start(plan.groups, 1, out, 0, {}, false, {record});
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(service.state().isCopying) << "nothing is copied while the editor writes the catalogue";

    saves.endExternalCatalogueMutation(*writing);
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return finished && !service.state().isFinishing; }, 30000));
    EXPECT_TRUE(std::filesystem::exists(out / plan.groups[0].destinationRelativePaths[0]));
    EXPECT_FALSE(saves.hasDeferredWriterAdmission()) << "the copy gives its admission back";
}

// A writer deferred behind an editor's catalogue write also waits while the application's
// writers' check reports another writer busy (a curation change here), and starts once it is
// idle; the same check refuses an external catalogue edit meanwhile.
TEST_F(OvelmereAppFixture, ADeferredWriterWaitsWhileTheApplicationsWritersCheckIsBusy)
{
    auto app = makeApp();
    launch(*app);
    ovelmere::testing::TempDir dir;
    const coreapi::ImageRecord record = photoToCopy(dir.path());
    const std::filesystem::path out = dir.path() / "Copies";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(app->editorSaves());
    EditorSaveDestinationCoordinator& saves = *app->editorSaves();
    ASSERT_TRUE(ovelmere::testing::writersSettled(*app)) << "the writers of a fresh launch fall idle";
    const auto writing = saves.beginExternalCatalogueMutation();
    ASSERT_TRUE(writing);

    CopyService& service = app->exports().copy();
    bool finished = false;
    QObject::connect(&service, &CopyService::runFinished, [&] { finished = true; });
    const CopyPlanner::Plan plan = CopyPlanner::planNow({record}, out, false, CopyPlanner::CopyMode::withoutDuplicates);
    service.start(plan.groups, 1, out, 0, {}, false, {record});
    std::optional<CatalogueCurationLease::Claim> claim = app->curationLease().claim();
    ASSERT_TRUE(claim);
    saves.endExternalCatalogueMutation(*writing);
    EXPECT_FALSE(saves.beginExternalCatalogueMutation()) << "refused while another writer is busy";
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(service.state().isCopying || finished) << "nothing is copied while the curation change is saved";
    EXPECT_FALSE(saves.hasDeferredWriterAdmission());

    claim->release();
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return finished && !service.state().isFinishing; }, 30000));
    EXPECT_TRUE(std::filesystem::exists(out / plan.groups[0].destinationRelativePaths[0]));
    EXPECT_FALSE(saves.hasDeferredWriterAdmission()) << "the copy gives its admission back";
}

TEST_F(OvelmereAppFixture, AnEditorStillOpenWhenTheApplicationEndsGoesBeforeThePreferencesItWatches)
{
    auto app = makeApp();
    launch(*app);
    auto* photos = app->mainWindow().findChild<PhotosView*>();
    ASSERT_TRUE(photos);
    ASSERT_TRUE(photos->hooks().openInEditor);
    ovelmere::testing::TempDir dir;
    const std::filesystem::path path = dir.path() / "open.jpg";
    ovelmere::testing::writeJpegFixture(path, 96, 64, nullptr);
    coreapi::ImageRecord record{};
    record.id = 1;
    record.filePath = path.string();
    record.fileName = "open.jpg";
    record.fileExtension = "jpg";
    record.fileSize = std::filesystem::file_size(path);
    photos->hooks().openInEditor(record, false);
    QPointer<QWidget> editor;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->objectName() == "floating-image-editor" && window->isVisible())
                    editor = window;
            return !editor.isNull();
        },
        10000));

    // The window's sections stop watching the preferences as they go; before, they did so after
    // the preferences had been freed (a crash when quitting with a photo open).
    app.reset();
    EXPECT_TRUE(editor.isNull());
}

TEST_F(OvelmereAppFixture, ATextSizeChosenInSettingsReachesTheMenusTheTabPickerAndTheTilesAtOnce)
{
    auto app = makeApp();
    QMenu* textSize = nullptr;
    for (QAction* action : app->menu("View")->actions())
        if (action->text() == "Text Size")
            textSize = action->menu();
    ASSERT_NE(textSize, nullptr);
    auto checked = [&] {
        for (QAction* action : textSize->actions())
            if (action->isChecked())
                return action->text();
        return QString();
    };
    PreferencesView& settings = app->settings().window();
    settings.show();
    auto segment = [&](const QString& title) -> QPushButton* {
        for (QPushButton* button : settings.photosTab()->findChildren<QPushButton*>())
            if (button->text() == title)
                return button;
        return nullptr;
    };
    ASSERT_TRUE(segment("Large") && segment("Medium"));
    EXPECT_EQ(checked(), "Small");
    segment("Large")->click();
    EXPECT_EQ(checked(), "Large") << "the menu's check moves without the menu being opened";
    textSize->actions()[1]->trigger();
    EXPECT_TRUE(segment("Medium")->isChecked()) << "and the settings window follows the menu";
    segment("Large")->click();
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();

    const double large = scaledFontPointSize(TextStyle::body, 1.4);
    QMenuBar* bar = app->mainWindow().menuBar();
    EXPECT_NEAR(bar->font().pointSizeF(), large, 1e-9);
    for (QMenu* menu : bar->findChildren<QMenu*>())
        EXPECT_NEAR(menu->font().pointSizeF(), large, 1e-9) << menu->title().toStdString();
    QMenu context;
    context.ensurePolished();  // as it is before it first shows
    EXPECT_NEAR(context.font().pointSizeF(), large, 1e-9) << "a context menu too";
    for (const char* tab : {"tabPhotos", "tabBrowse"}) {
        auto* button = app->mainWindow().findChild<QToolButton*>(QString::fromUtf8(tab));
        ASSERT_NE(button, nullptr);
        EXPECT_NEAR(button->font().pointSizeF(), large, 1e-9) << tab;
    }

    auto* grid = app->mainWindow().findChild<GalleryGridView*>();
    ASSERT_NE(grid, nullptr);
    const GalleryTileDelegate& tiles = *grid->tileDelegate();
    const QFont name = tiles.nameFont(grid->font());
    EXPECT_EQ(name.pixelSize(), 14) << "11 at the smallest size";
    EXPECT_GE(tiles.tileGeometry().nameRect().height(), QFontMetricsF(name).height()) << "the name's line holds it";
    EXPECT_EQ(grid->anchoredLayout().itemSize, tiles.tileGeometry().tileSize()) << "the tiles grew with their names";
    EXPECT_GE(settings.width(), settings.minimumSizeHint().width()) << "the settings window holds its texts";
    settings.close();
}

// Every feature's cloud downloads go through the application's one book of requests, so a request
// that a provider leaves unanswered holds back the others and stops Scan Everything's downloads.
TEST_F(OvelmereAppFixture, OneBookOfCloudRequestsServesEveryFeatureAndAStalledRequestStopsScanEverythingsDownloads)
{
    const auto app = makeApp();
    CloudMaterializeTriggerRegistry& book = app->cloudRegistry();
    EXPECT_EQ(&app->materialize().registry(), &book);
    EXPECT_EQ(SinglePhotoDownloadTracker::shared().registry().get(), &book);
    auto* browse = app->mainWindow().findChild<BrowseView*>();
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(&browse->cloudGate().registry(), &book);

    const std::function<bool()>& stalled = app->drives().generalIngest().services().cloudProviderStalled;
    ASSERT_TRUE(stalled);
    EXPECT_FALSE(stalled());
    // A request whose read never returned, parked as the engine parks one, its allowance spent.
    auto unanswered = std::make_shared<CloudMaterializeTrigger>();
    unanswered->evidenceAt = std::chrono::system_clock::now() - std::chrono::seconds(1);
    book.parkIfUnsettled(unanswered);
    EXPECT_TRUE(stalled());
    book.settle(unanswered, std::nullopt);
    EXPECT_FALSE(stalled());
}

// A new text size reaches the status strips in the window, shown or made later.
TEST_F(OvelmereAppFixture, TheStatusStripsFollowANewTextSize)
{
    const auto app = makeApp();
    launch(*app);
    const QList<NegativeDetectionStripStatus*> strips =
        app->mainWindow().findChildren<NegativeDetectionStripStatus*>();
    ASSERT_EQ(strips.size(), 2) << "the gallery's job strips and the Browse tab's status stack";
    app->preferences().setInteger(kTextSizePreferenceKey, 3);
    const double size = scaledFont(TextStyle::callout, textScaleForPreference(3)).pointSizeF();
    for (NegativeDetectionStripStatus* strip : strips)
        EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return strip->text()->font().pointSizeF() == size; }));
    // The long-job strips (culling, faces, the imports, downloads) too, their bars included, each
    // at the width its look gives it.
    const QList<GalleryLongJobStrip*> longJobs = app->mainWindow().findChildren<GalleryLongJobStrip*>();
    ASSERT_GE(longJobs.size(), 4);
    for (GalleryLongJobStrip* strip : longJobs) {
        EXPECT_EQ(strip->button()->font().pointSizeF(), size);
        // Browse's culling strip is 190 points wide at scale 1, the gallery's strips 180.
        bool inBrowse = false;
        for (QWidget* up = strip->parentWidget(); up && !inBrowse; up = up->parentWidget())
            inBrowse = qobject_cast<BrowseView*>(up) != nullptr;
        EXPECT_EQ(strip->look().barWidth, inBrowse ? 190 : 180);
        EXPECT_EQ(strip->bar()->width(), static_cast<int>(std::lround(strip->look().barWidth * textScaleForPreference(3))));
    }
    auto* summary = app->mainWindow().findChild<QLabel*>("cullingSummaryText");
    ASSERT_TRUE(summary);
    EXPECT_DOUBLE_EQ(summary->font().pointSizeF(), QApplication::font().pointSizeF() * textScaleForPreference(3));
    app->preferences().setInteger(kTextSizePreferenceKey, 0);
}

// The earlier runs the processing status keeps belong to the saved-scan binding's catalogue: a
// result is stamped with its baseline's incarnation, none while a replacement invalidates it,
// and the shown results are read again when the binding changes.
TEST_F(OvelmereAppFixture, EarlierRunsAreStampedWithTheSavedScanBindingsCatalogue)
{
    const auto app = makeApp();
    launch(*app);
    ScanCatalogueBinding& binding = app->savedScanBinding();
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return binding.baseline().has_value(); }));
    ProcessingStatusSavedResults& results = app->processingResults();
    using Step = ProcessingStatusSavedResults::Step;
    using Ending = ProcessingStatusSavedResults::Ending;

    results.record(Step::thumbnails, Ending::finished, 3, 3, 0, 0, 0);
    EXPECT_EQ(results.results().at(Step::thumbnails).catalog, binding.baseline()->incarnation);

    int reread = 0;
    QObject::connect(&results, &ProcessingStatusSavedResults::resultsChanged, [&] { ++reread; });
    // The launch's own passes may still hold the binding for a moment; a refused try changes nothing.
    ScanCatalogueBinding::Replacement replacement;
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] {
        if (!replacement.barrier)
            replacement = binding.beginCatalogueReplacement("reset", std::nullopt, std::nullopt);
        return replacement.barrier.has_value();
    })) << (replacement.error ? replacement.error->description() : "");
    EXPECT_GT(reread, 0) << "the binding's change asks the window to read its results again";
    results.record(Step::culling, Ending::stopped, 2, 1, 0, 0, 0);
    EXPECT_EQ(results.results().at(Step::culling).catalog, std::nullopt) << "recorded while the catalogue is replaced";
    EXPECT_EQ(results.earlierRun(Step::culling).ending, Ending::stopped);
    EXPECT_FALSE(binding.abandonCatalogueReplacement(replacement.barrier->operationID));
}

// Scan Everything widens the metadata reader's worker slots while it reads drives together.
TEST_F(OvelmereAppFixture, ScanEverythingSetsTheMetadataReadersWorkerSlots)
{
    const auto app = makeApp();
    const std::function<void(int)>& setLimit = app->drives().generalIngest().services().setMetadataWorkerLimit;
    ASSERT_TRUE(setLimit);
    setLimit(40);
    EXPECT_EQ(app->imports().metadataWorkers().limit(), 40);
    setLimit(16);
    EXPECT_EQ(app->imports().metadataWorkers().limit(), 16);
}

// Scan Everything makes missing thumbnails again in the application's own thumbnail cache.
TEST_F(OvelmereAppFixture, ScanEverythingRepairsThumbnailsInTheThumbnailCache)
{
    const auto app = makeApp();
    const std::optional<ScanThumbnailServices>& thumbnails = app->drives().generalIngest().services().thumbnails;
    ASSERT_TRUE(thumbnails);
    ASSERT_TRUE(thumbnails->cacheURL && thumbnails->decodes && thumbnails->rebuild);
    EXPECT_EQ(thumbnails->cacheURL("/media/u/Card/DCIM/IMG_1.jpg"),
              ThumbnailCacheBuilder::cacheURL("/media/u/Card/DCIM/IMG_1.jpg"));
    EXPECT_FALSE(thumbnails->decodes(thumbnails->cacheURL("/media/u/Card/DCIM/IMG_1.jpg")));
}
