/*
 * Drives the backup feature through its real widgets: the restore list, the folder chooser, the
 * alerts and the menu commands, over archives and catalogues made in isolated user folders. Modal
 * panels and alerts are answered by short timers that fire inside the event loop the waiting code
 * spins, so such a timer has to be running before the request is made. Some tests fill the shared
 * blocking queues with tasks that wait on a promise, which holds the service at a known step while
 * a window goes away. Those queues outlive a test, so they are released and drained before it
 * ends.
 */
#include "app/backup/BackupApplication.h"

#include <algorithm>
#include <functional>
#include <future>
#include <set>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "app/backup/BackupArchiveWriter.h"
#include "app/backup/BackupInventory.h"
#include "app/backup/BackupRestoreDialog.h"
#include "app/backup/tests/BackupFixtures.h"
#include "app/help/AboutBox.h"
#include "app/infrastructure/process/QuitGuard.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using testing::writeText;

// Compares the whole text, including the single ellipsis character where a title has one, and
// gives the first match or null, so callers test the result before clicking.
QPushButton* buttonTitled(QWidget& widget, const QString& title)
{
    for (QPushButton* button : widget.findChildren<QPushButton*>())
        if (button->text() == title)
            return button;
    return nullptr;
}

// An entry without a manifest stands for a backup that could not be read; the manifest's values
// matter only in being present.
BackupListEntry entryNamed(const std::string& name, bool readable)
{
    BackupListEntry entry{.url = "/backups/" + name, .fileName = name};
    if (readable)
        entry.manifest = BackupManifest{.createdAt = "2026-01-31T09:05:00Z", .appVersion = "0 (0)", .machineName = "m"};
    return entry;
}

// A backup whose manifest could not be read says so in the list and can be restored neither way.
TEST(BackupRestoreDialog, AnUnreadableBackupIsMarkedAndOffersNoRestore)
{
    testing::ensureApplication();
    BackupRestoreDialog dialog({entryNamed("Ovelmere-Backup-b.zip", false), entryNamed("Ovelmere-Backup-a.zip", true)});
    auto* list = dialog.findChild<QListWidget*>();
    QPushButton* restore = buttonTitled(dialog, QStringLiteral("Restore\u2026"));
    QPushButton* add = buttonTitled(dialog, QStringLiteral("Add to Catalog\u2026"));
    ASSERT_TRUE(list && restore && add);
    // The unreadable entry is the one selected on opening, so the checks below cover the initial
    // state as well as a later change of row.
    ASSERT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(list->item(0)->text().contains(QStringLiteral("unreadable")));
    EXPECT_FALSE(restore->isEnabled());
    EXPECT_FALSE(add->isEnabled());
    // Qt ignores a click on a disabled button, so the choice has to remain empty.
    restore->click();
    EXPECT_FALSE(dialog.choice()) << "an unreadable backup was chosen";

    list->setCurrentRow(1);
    EXPECT_TRUE(restore->isEnabled());
    EXPECT_TRUE(add->isEnabled());
    list->setCurrentRow(0);
    EXPECT_FALSE(restore->isEnabled());

    // Every row is read whole, name and date, with no sideways scroll.
    dialog.show();
    // The viewport has its final width only once the show and layout events have run; measuring
    // earlier would compare the text with a provisional size.
    QCoreApplication::processEvents();
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    for (int row = 0; row < list->count(); ++row)
        EXPECT_LE(list->fontMetrics().horizontalAdvance(list->item(row)->text()), list->viewport()->width())
            << list->item(row)->text().toStdString();
}

// The restore list lives only while it is asked: once the user chose, the restore runs with no
// dialog left under the window, so closing the window meanwhile (the quit during an unpack)
// frees nothing twice.
TEST(BackupApplication, TheWindowCanGoWhileTheChosenRestoreUnpacks)
{
    testing::ensureApplication();
    testing::IsolatedUserFolders folders;
    const BackupLocations locations = BackupLocations::current();
    writeText(locations.appData / "catalogue.db", "catalogue bytes");
    writeText(locations.preferencesFile, "{}");
    const std::filesystem::path backups = folders.root() / "backups";
    std::filesystem::create_directories(backups);
    // The files are written before this point because the inventory lists what is on disk, and
    // both the manifest and its digest are built from that list.
    const BackupEnumeration inventory = enumerateBackupFiles(BackupMode::catalogueOnly, locations);
    const auto now = std::chrono::system_clock::now();
    const BackupManifest manifest = makeBackupManifest({.mode = BackupMode::catalogueOnly,
                                                        .createdAt = now,
                                                        .counts = {.imageCount = 1},
                                                        .inventory = &inventory,
                                                        .digest = requiredPayloadDigest(inventory.files)});
    EXPECT_EQ(manifest.appVersion, (help::programVersion() + QStringLiteral(" (") + help::programBuild() + QStringLiteral(")")).toStdString())
        << "the backup names the program that made it";
    // A search limited to position 0 returns 0 only when the text starts with the given prefix, so
    // a version such as "0 (0)" would fail here.
    EXPECT_NE(manifest.appVersion.rfind("0 (", 0), 0u);
    const std::filesystem::path archive = uniqueArchiveURL(backups, now, BackupMode::catalogueOnly);
    BackupCancellationFlag flag;
    // The archive is given a partial path as well as its final one, and an empty error message
    // means it was written.
    ASSERT_FALSE(writeBackupArchive(inventory.files, manifest.encode(), manifest.catalogueFileIdentity, false,
                                    archive.string() + ".partial", archive, {}, flag, folders.root())
                     .errorMessage);

    platform::Preferences preferences(locations.preferencesFile);
    auto* window = new QMainWindow;
    // The guarded pointer turns null when the window is deleted, so the callback below then
    // answers null instead of a dangling address.
    QPointer<QMainWindow> held(window);
    auto* backup = new BackupApplication(preferences, {.window = [held]() -> QWidget* { return held.data(); },
                                                       .writerActivity = [] { return WriterActivity{}; }});
    ASSERT_TRUE(backup->service().storeBackupLocation(backups));
    QMenu menu;
    backup->addMenuCommands(menu);

    // The copy queue is kept busy, so the unpack waits there while the window goes. Whatever the
    // test's end, the queue is released and nothing of this test outlives it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // One waiting task for each thread fills the queue completely. With a single thread left free
    // the unpack could run at once, and the window would no longer go during it.
    for (int i = 0; i < blockingCopyQueue().maxThreadCount(); ++i)
        blockingCopyQueue().start([released] { released.wait(); });
    // Being a local object, this also runs when an assertion leaves the test early. It is declared
    // after the promise and the preferences, so it is destroyed while both still exist.
    struct Cleanup {
        std::promise<void>& release;
        QPointer<QMainWindow> window;
        QPointer<BackupApplication> backup;
        const BackupLocations& locations;
        ~Cleanup()
        {
            // The window and the service go while the queue is still held, so the waiting unpack
            // finds them gone when it is released. Either pointer may already be null, and
            // deleting null does nothing.
            delete window.data();
            delete backup.data();
            release.set_value();
            // The queue is drained before the events it may have posted are processed, and the
            // staging folder goes last, when no task of this test can still write to it.
            blockingCopyQueue().waitForDone();
            QCoreApplication::processEvents();
            std::error_code error;
            std::filesystem::remove_all(locations.stagingFolder(), error);
        }
    } cleanup{release, held, backup, locations};

    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<BackupRestoreDialog*>(widget); dialog && dialog->isVisible())
                if (QPushButton* restore = buttonTitled(*dialog, QStringLiteral("Restore\u2026")))
                    QTimer::singleShot(0, restore, &QPushButton::click);
    });
    chooser.start(5);
    testing::AlertAnswerer answerer({"Restore and Restart"});
    for (QAction* action : menu.actions())
        if (action->text() == QStringLiteral("Restore from Backup\u2026"))
            action->trigger();
    // The result is not asserted here, so that the timer is stopped first whether or not the
    // restore began; the assertion follows.
    testing::waitUntil([&] { return backup->service().isRestoring(); });
    chooser.stop();
    ASSERT_TRUE(backup->service().isRestoring());
    EXPECT_TRUE(window->findChildren<BackupRestoreDialog*>().isEmpty()) << "the list outlived the choice";
    // The guarded pointers turn null here, so the cleanup skips the window and goes on to delete
    // the service and release the queue.
    delete window;  // as the quit does while the unpack waits
}

// The system's folder panel says what the folder is for, in words shown in the panel.
TEST(BackupApplication, TheFolderChooserShowsWhatTheFolderIsFor)
{
    testing::ensureApplication();
    testing::IsolatedUserFolders folders;
    platform::Preferences preferences(BackupLocations::current().preferencesFile);
    QMainWindow window;
    BackupApplication backup(preferences, {.window = [&window]() -> QWidget* { return &window; },
                                           .writerActivity = [] { return WriterActivity{}; }});
    QString shown;
    bool visible = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel || !panel->isVisible())
            return;
        // If the label is missing, the text stays empty and the checks below fail, but the panel
        // is still rejected, so the test cannot hang on it.
        if (auto* message = panel->findChild<QLabel*>(QStringLiteral("folderPurposeMessage"))) {
            shown = message->text();
            visible = message->isVisible();
        }
        panel->reject();
    });
    look.start(5);
    // Waiting for the task spins an event loop, which is what lets the timer find the panel and
    // reject it. A rejected panel gives no folder.
    EXPECT_EQ(QCoro::waitFor(backup.service().chooseBackupFolder(BackupRestoreService::FolderPurpose::backup)),
              std::nullopt);
    look.stop();
    EXPECT_EQ(shown, QStringLiteral("Choose the folder where Ovelmere backups will be stored."));
    EXPECT_TRUE(visible);
    EXPECT_FALSE(backup.service().isChoosingBackupLocation());
}

// Answers the backup-folder panel: `answer` runs on each panel the first time it is seen; one
// seen again (its window's closing should have cancelled it) is rejected, so nothing waits on it.
class FolderPanelDriver {
public:
    explicit FolderPanelDriver(std::function<void(QFileDialog&)> answer)
        : m_answer(std::move(answer))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!panel || !panel->isVisible())
                return;
            // Guarded pointers are compared, so a destroyed panel's entry is null and a new panel
            // at the same address is not mistaken for it.
            if (std::find(m_seen.begin(), m_seen.end(), panel) != m_seen.end()) {
                ++m_leftOpen;
                panel->reject();
                return;
            }
            m_seen.emplace_back(panel);
            m_parents.emplace_back(panel->parentWidget());
            // The panel and its parent are recorded before the answer runs, because the answer may
            // delete the parent window and the panel with it. Nothing here touches the panel
            // afterwards.
            m_answer(*panel);
        });
        m_timer.start(5);
    }

    // Counts distinct panels, including those destroyed since: their entries turn null but stay in
    // the list.
    size_t shown() const { return m_seen.size(); }
    // Null can mean that no panel was seen, that the last one had no parent, or that its parent
    // has been deleted since.
    QWidget* lastParent() const { return m_parents.empty() ? nullptr : m_parents.back().data(); }
    int leftOpen() const { return m_leftOpen; }

private:
    std::function<void(QFileDialog&)> m_answer;
    QTimer m_timer;
    std::vector<QPointer<QFileDialog>> m_seen;
    std::vector<QPointer<QWidget>> m_parents;
    int m_leftOpen = 0;
};

// Types the folder's whole path into the panel and presses Choose on the next turn. (Typed, not
// selected: the panel keeps a selection out of its field while the field has focus.)
void chooseLater(QFileDialog& panel, const std::filesystem::path& folder)
{
    auto* field = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    field->setText(QString::fromStdString(folder.string()));
    // Queuing lets the caller do more before the panel accepts, such as closing its window. If the
    // panel is destroyed first, Qt drops the call.
    QMetaObject::invokeMethod(&panel, "accept", Qt::QueuedConnection);
}

// The member order matters: the folders are isolated before the preferences path is worked out
// from them, and the service, built last, is destroyed first, while the window and preferences it
// uses still exist.
struct ChooserFixture {
    testing::IsolatedUserFolders folders;
    std::filesystem::path backups = folders.root() / "backups";
    platform::Preferences preferences{BackupLocations::current().preferencesFile};
    QMainWindow mainWindow;
    BackupApplication backup{preferences,
                             {.window = [this]() -> QWidget* { return &mainWindow; },
                              .writerActivity = [] { return WriterActivity{}; }}};

    ChooserFixture()
    {
        std::filesystem::create_directories(backups);
        mainWindow.show();
    }

    std::optional<std::filesystem::path> choose(BackupRestoreService::FolderPurpose purpose, QWidget* window)
    {
        // Blocks the test while still running events, so a driver created beforehand can answer
        // the panel from its timer.
        return QCoro::waitFor(backup.service().chooseBackupFolder(purpose, window));
    }
};

// The Settings tab's chooser is shown on the Settings window (the one holding the tab), not on the
// main window; a request with no window of its own still goes on the main window.
TEST(BackupApplication, TheFolderChooserIsShownOnTheWindowOfItsRequest)
{
    testing::ensureApplication();
    ChooserFixture f;
    // The chosen folder is compared in its resolved form, so a temporary folder reached through a
    // symbolic link does not cause a false mismatch. The folder has to exist for this call; the
    // fixture has created it.
    const std::filesystem::path folder = std::filesystem::canonical(f.backups);
    QWidget settings;
    // The request passes the tab, a child widget, while the expected parent is the window that
    // holds it.
    auto* tab = new QWidget(&settings);
    settings.show();
    {
        // Each driver is confined to its block, so that two timers never answer the same panel and
        // the count starts again at zero.
        FolderPanelDriver driver([](QFileDialog& panel) { panel.reject(); });
        // Rejecting the panel leaves no folder stored, so the choice in the next block is the one
        // that sets the location.
        QCoro::waitFor(f.backup.service().backUp(BackupMode::catalogueOnly, tab));
        EXPECT_EQ(driver.shown(), 1u) << "a Back Up with no folder yet asks for one";
        EXPECT_EQ(driver.lastParent(), &settings);
    }
    {
        FolderPanelDriver driver([&](QFileDialog& panel) { chooseLater(panel, folder); });
        EXPECT_EQ(f.choose(BackupRestoreService::FolderPurpose::settings, tab), folder);
        EXPECT_EQ(driver.shown(), 1u);
        EXPECT_EQ(driver.lastParent(), &settings);
        EXPECT_EQ(f.backup.service().backupLocationDisplayPath(), folder.string());
    }
    FolderPanelDriver driver([](QFileDialog& panel) { panel.reject(); });
    // A null window with the backup purpose falls back on the main window; the settings purpose
    // has no such fallback, as the next test shows.
    EXPECT_EQ(f.choose(BackupRestoreService::FolderPurpose::backup, nullptr), std::nullopt);
    EXPECT_EQ(driver.shown(), 1u);
    EXPECT_EQ(driver.lastParent(), &f.mainWindow);
    EXPECT_FALSE(f.backup.service().isChoosingBackupLocation());
}

// A settings request whose window is absent, never shown, closed or minimised shows no panel,
// never makes the service busy, and gives none.
TEST(BackupApplication, TheSettingsChooserWithoutAUsableWindowShowsNothing)
{
    testing::ensureApplication();
    ChooserFixture f;
    QWidget hidden;
    QWidget closed;
    closed.show();
    // Closing a plain widget hides it without deleting it, so the pointer used in the cases below
    // stays valid.
    closed.close();
    QWidget minimised;
    minimised.showMinimized();
    const std::vector<std::pair<const char*, QWidget*>> cases{
        {"absent", nullptr}, {"never shown", &hidden}, {"closed", &closed}, {"minimised", &minimised}};
    // The driver would pick a real folder if a panel did appear, so a mistake would show up both
    // in the panel count and in the stored location.
    FolderPanelDriver driver([&](QFileDialog& panel) { chooseLater(panel, f.backups); });
    bool becameBusy = false;
    QObject watching;
    // The watcher is declared after the fixture and the flag, so it is destroyed first and its
    // connection ends before either of them goes.
    QObject::connect(&f.backup.service(), &BackupRestoreService::stateChanged, &watching,
                     [&] { becameBusy |= f.backup.service().isBusy(); });
    for (const auto& [name, window] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(f.choose(BackupRestoreService::FolderPurpose::settings, window), std::nullopt);
    }
    EXPECT_EQ(driver.shown(), 0u);
    EXPECT_FALSE(becameBusy);
    EXPECT_TRUE(f.backup.service().backupLocationDisplayPath().empty());
}

// The Settings window going away while its chooser is up cancels the choice, even when the user
// pressed Choose: whether it is closed or deleted with the panel shown, or closed while the chosen
// folder is still being checked.
TEST(BackupApplication, TheSettingsWindowGoingAwayCancelsItsChooser)
{
    testing::ensureApplication();
    enum class Gone { closedWhileShown, deletedWhileShown, closedWhileChecked };
    // One set of isolated folders for every row: the file dialog keeps writing its settings where
    // it first found them.
    ChooserFixture f;
    for (const Gone gone : {Gone::closedWhileShown, Gone::deletedWhileShown, Gone::closedWhileChecked}) {
        SCOPED_TRACE(static_cast<int>(gone));
        auto* settings = new QWidget;
        const QPointer<QWidget> held(settings);
        settings->show();
        FolderPanelDriver driver([&](QFileDialog& panel) {
            // Choose is queued first and the window goes in the same turn, so the acceptance is
            // still pending when the window closes or is deleted. The choice has to be dropped all
            // the same.
            chooseLater(panel, f.backups);
            if (gone == Gone::closedWhileShown)
                settings->close();
            else if (gone == Gone::deletedWhileShown)
                delete settings;
        });
        // The chosen folder's check waits on the held queue, so the window closes meanwhile.
        std::promise<void> release;
        // The promise is new for each row since it can be fulfilled once. Only the last row has
        // tasks waiting on it; in the others the release affects nothing.
        std::shared_future<void> released = release.get_future().share();
        if (gone == Gone::closedWhileChecked)
            for (int i = 0; i < blockingMetadataQueue().maxThreadCount(); ++i)
                blockingMetadataQueue().start([released] { released.wait(); });
        auto choosing = f.backup.service().chooseBackupFolder(BackupRestoreService::FolderPurpose::settings, settings);
        // In this row the panel has been answered by the time the call returns, and the held
        // folder check is what remains. That is why the service still reports a choice in
        // progress.
        if (gone == Gone::closedWhileChecked) {
            EXPECT_TRUE(f.backup.service().isChoosingBackupLocation());
            settings->close();
        }
        // The release has to come before the wait for the task: the folder check sits behind the
        // held tasks, so waiting first would never end.
        release.set_value();
        EXPECT_EQ(QCoro::waitFor(std::move(choosing)), std::nullopt);
        blockingMetadataQueue().waitForDone();
        EXPECT_EQ(driver.shown(), 1u);
        // The driver counts a panel met a second time as left open, so zero means the first answer
        // or the window's going ended it.
        EXPECT_EQ(driver.leftOpen(), 0) << "the panel outlived its window";
        EXPECT_FALSE(f.backup.service().isChoosingBackupLocation());
        EXPECT_TRUE(f.backup.service().backupLocationDisplayPath().empty());
        // Frees the window in the rows that merely closed it; where the driver deleted it the
        // guarded pointer is null and nothing happens.
        delete held.data();
    }
}

// File > Restore from Backup… > Add to Catalog… over a real catalogue: the confirmation asks
// under its own title and confirms with Restore, the working folder holds only what the merge
// reads while it asks, and the report leaves out the entry that stayed in the archive.
TEST(BackupApplication, AddToCatalogConfirmsWithRestoreAndReportsOnlyWhatTheMergeBrought)
{
    testing::ensureApplication();
    testing::IsolatedUserFolders folders;
    const BackupLocations locations = BackupLocations::current();
    const std::string catalogue = (locations.appData / "catalogue.db").string();
    std::filesystem::create_directories(locations.appData);
    // The backup holds one photo and an entry no restore knows; the live catalogue is empty.
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue(catalogue)));
    coreapi::ImageMetadata photo;
    // No image is written at this path; the catalogue row is made from these fields alone.
    photo.filePath = (folders.root() / "photos/IMG_1.jpg").string();
    photo.fileName = "IMG_1.jpg";
    photo.fileExtension = "jpg";
    photo.fileSize = 1000;
    ASSERT_EQ(QCoro::waitFor(coreapi::ingestMetadataWithResult({photo})).insertedCount, 1u);
    // The catalogue is closed before the inventory is taken, so the backup is made from a file
    // that is no longer in use.
    ASSERT_TRUE(QCoro::waitFor(coreapi::closeCatalogue()));
    writeText(locations.appData / "bomb.bin", std::string(8192, 'b'));
    writeText(locations.preferencesFile, "{}");
    const std::filesystem::path backups = folders.root() / "backups";
    std::filesystem::create_directories(backups);
    const BackupEnumeration inventory = enumerateBackupFiles(BackupMode::catalogueOnly, locations);
    const auto now = std::chrono::system_clock::now();
    const BackupManifest manifest = makeBackupManifest({.mode = BackupMode::catalogueOnly,
                                                        .createdAt = now,
                                                        .counts = {.imageCount = 1},
                                                        .inventory = &inventory,
                                                        .digest = requiredPayloadDigest(inventory.files)});
    const std::filesystem::path archive = uniqueArchiveURL(backups, now, BackupMode::catalogueOnly);
    BackupCancellationFlag flag;
    ASSERT_FALSE(writeBackupArchive(inventory.files, manifest.encode(), manifest.catalogueFileIdentity, false,
                                    archive.string() + ".partial", archive, {}, flag, folders.root())
                     .errorMessage);
    // The prefix match also removes any side files named after the catalogue. The new catalogue
    // then starts without the photo, so the merge has exactly one to add.
    for (const auto& item : std::filesystem::directory_iterator(locations.appData))
        if (item.path().filename().string().starts_with("catalogue.db"))
            std::filesystem::remove(item.path());
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue(catalogue)));
    // Closes the catalogue on an early exit too. It is declared after the folders and before the
    // service, so the service goes first, then the catalogue closes, then the folders go.
    struct Closer {
        ~Closer() { QCoro::waitFor(coreapi::closeCatalogue()); }
    } closer;

    platform::Preferences preferences(locations.preferencesFile);
    QMainWindow window;
    BackupApplication backup(preferences, {.window = [&window]() -> QWidget* { return &window; },
                                           .writerActivity = [] { return WriterActivity{}; }});
    ASSERT_TRUE(backup.service().storeBackupLocation(backups));
    QMenu menu;
    backup.addMenuCommands(menu);

    // Plays the person: chooses Add to Catalog… in the list and answers each alert, noting what
    // the working folder holds while the confirmation asks.
    struct Seen {
        QString title, message;
        QStringList buttons;
    };
    std::vector<Seen> alerts;
    std::set<std::string> unpackedWhileAsked;
    // The timer meets the same widget on many ticks; this list gives it a single answer. Guarded
    // pointers keep a later widget at a reused address from counting as handled.
    QList<QPointer<QWidget>> handled;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || handled.contains(widget))
                continue;
            if (auto* dialog = qobject_cast<BackupRestoreDialog*>(widget)) {
                handled.push_back(widget);
                if (QPushButton* add = buttonTitled(*dialog, QStringLiteral("Add to Catalog\u2026")))
                    QTimer::singleShot(0, add, &QPushButton::click);
            } else if (auto* alert = qobject_cast<QMessageBox*>(widget)) {
                handled.push_back(widget);
                Seen seen{alert->text(), alert->informativeText(), {}};
                for (QAbstractButton* button : alert->buttons())
                    seen.buttons << button->text();
                alerts.push_back(seen);
                // The working folder is read before the answer is queued, so the set holds what
                // was unpacked while the question was still open. Paths are kept relative to the
                // working folder, as in "appdata/catalogue.db".
                if (seen.title == QStringLiteral("Add this backup to your current catalog?"))
                    for (const auto& working : std::filesystem::directory_iterator(folders.root() / "tmp"))
                        if (working.path().filename().string().starts_with("ovelmere-merge-"))
                            for (const auto& item : std::filesystem::recursive_directory_iterator(working.path()))
                                if (item.is_regular_file())
                                    unpackedWhileAsked.insert(std::filesystem::relative(item.path(), working.path()));
                // The last button is taken: with Cancel and Restore that is index 1, Restore; with
                // a lone OK it is index 0.
                QAbstractButton* answer = alert->buttons().value(seen.buttons.size() - 1);
                QTimer::singleShot(0, answer, &QAbstractButton::click);  // the confirming button, or OK
            }
        }
    });
    person.start(5);
    for (QAction* action : menu.actions())
        if (action->text() == QStringLiteral("Restore from Backup\u2026"))
            action->trigger();
    const QString complete = QStringLiteral("Additive restore complete");
    testing::waitUntil([&] { return !alerts.empty() && alerts.back().title == complete; });
    // The report appears while its OK is still to be pressed, so the timer keeps running until the
    // service has finished with the restore.
    testing::waitUntil([&] { return !backup.service().isRestoring(); });
    person.stop();

    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Add this backup to your current catalog?"));
    EXPECT_EQ(alerts[0].buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Restore")}));
    EXPECT_TRUE(unpackedWhileAsked.contains("appdata/catalogue.db"));
    EXPECT_TRUE(unpackedWhileAsked.contains("preferences/preferences.json"));
    EXPECT_FALSE(unpackedWhileAsked.contains("appdata/bomb.bin")) << "only what the merge reads is unpacked";
    EXPECT_EQ(alerts[1].title, QStringLiteral("Additive restore complete")) << alerts[1].message.toStdString();
    const QStringList lines = alerts[1].message.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("1 photo added from the backup."));
    // Checking the last line as well as the first shows that nothing about the leftover entry was
    // added at the end.
    EXPECT_EQ(lines.value(lines.size() - 1),
              QStringLiteral("This Catalog Only backup did not include thumbnails; Ovelmere will rebuild any that are "
                             "missing."))
        << "an entry left in the archive is named in the log, not in the report";
}

// The texts name the window as it is: the settings tab is "Backup", and the article is "an".
TEST(BackupApplication, TheRestoreTextsNameTheSettingsTabAndReadAsWritten)
{
    testing::ensureApplication();
    testing::IsolatedUserFolders folders;
    platform::Preferences preferences(BackupLocations::current().preferencesFile);
    // No window callback is given, so the service has to show both alerts without a main window.
    BackupApplication backup(preferences, {.writerActivity = [] { return WriterActivity{}; }});
    testing::AlertAnswerer answerer({"OK", "OK"});
    // The entry has no manifest, so the request ends in the first alert, about the unreadable
    // backup. The call after it raises the second, and the two are checked in that order.
    QCoro::waitFor(backup.service().requestFullRestore(entryNamed("Ovelmere-Backup-b.zip", false)));
    backup.service().showRestoreDidNotStartAlert();
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_TRUE(answerer.seen()[0].informativeText.endsWith(QStringLiteral("or not a Ovelmere backup.")))
        << answerer.seen()[0].informativeText.toStdString();
    EXPECT_TRUE(answerer.seen()[1].informativeText.endsWith(
        QStringLiteral("You can try the restore again from Settings \u25B8 Backup.")))
        << answerer.seen()[1].informativeText.toStdString();
}

// The reset command tells a busy writer before it asks anything, and an editor writing a save
// stops it before a helper is started or the application is asked to quit.
TEST(BackupApplication, AResetIsRefusedBeforeItsQuestionWhileBusyAndStopsAtAnEditorSave)
{
    testing::ensureApplication();
    testing::IsolatedUserFolders folders;
    const BackupLocations locations = BackupLocations::current();
    writeText(locations.appData / "catalogue.db", "catalogue bytes");
    platform::Preferences preferences(locations.preferencesFile);
    bool busy = true;
    int editorAlerts = 0;
    QWidget editor;
    // Returning a widget tells the guard that an editor is writing a save. The counter shows how
    // often the guard asked for that editor to be presented.
    QuitGuard guard({.presentEditorWritingSave = [&]() -> QWidget* {
        ++editorAlerts;
        return &editor;
    }});
    // The activity callback reads the flag by reference, so clearing it later makes the same
    // service idle without building another one.
    BackupApplication backup(preferences, {.quitGuard = &guard, .writerActivity = [&busy] {
                                               return WriterActivity{.semanticSearching = busy};
                                           }});
    // A file with this prefix in the service's temporary folder is the trace a started reset
    // helper would leave, so an empty list means that none was prepared.
    const auto resetScripts = [&backup] {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(backup.service().environment().temporaryFolder))
            if (item.path().filename().string().starts_with("ovelmere-reset-"))
                names.push_back(item.path().filename().string());
        return names;
    };
    {
        testing::AlertAnswerer answerer({"OK"});
        backup.resetAllData();
        testing::waitUntil([&] { return !answerer.seen().empty(); });
        // One more round of events gives a wrongly following question the chance to appear, so
        // that the count of one alert means something.
        QCoreApplication::processEvents();
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Reset is unavailable"));
    }
    busy = false;
    {
        testing::AlertAnswerer answerer({"Reset and Quit"});
        backup.resetAllData();
        // With the question confirmed, the guard is the next thing that can stop the reset, so its
        // call marks the point where the outcome can be checked.
        testing::waitUntil([&] { return editorAlerts > 0; });
        QCoreApplication::processEvents();
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Reset all Ovelmere data?"));
        EXPECT_EQ(editorAlerts, 1);
        // The refusal has to leave everything as it was: the reset is not marked as terminating,
        // no script was written and the catalogue is still on disk.
        EXPECT_FALSE(backup.reset().isTerminatingForReset());
        EXPECT_TRUE(resetScripts().empty());
        EXPECT_TRUE(std::filesystem::exists(locations.appData / "catalogue.db"));
    }
}

}  // namespace
}  // namespace ovelmere
