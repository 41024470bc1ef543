#include "app/fileimport/commands/FileImportCommands.h"

#include <fstream>

#include <QAbstractItemView>
#include <QApplication>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/fileimport/commands/ImportChooserDialog.h"
#include "app/fileimport/removable/RemovableStorageImportService.h"
#include "app/fileimport/testing/ImportTreeFixture.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/folders/access/ImportPickBookmarks.h"
#include "app/infrastructure/files/BookmarkDictionary.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/records/CatalogueBindingRegistry.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

class FileImportCommand : public ::testing::Test {};

// A "Pictures" folder under `root` holding `count` small JPEGs, photo0.jpg onwards.
fs::path picturesWithPhotos(const fs::path& root, int count)
{
    const fs::path pictures = root / "Pictures";
    fs::create_directories(pictures);
    for (int i = 0; i < count; ++i)
        ovelmere::testing::writeJpegFixture(pictures / ("photo" + std::to_string(i) + ".jpg"), 20, 10, nullptr);
    return pictures;
}

// File > Import over a fresh catalogue in `root`, its saved jobs' binding at that catalogue and
// the operation log admitting new jobs. The test installs the jobs itself.
struct JobImportRig {
    explicit JobImportRig(const fs::path& root)
        : opened(QCoro::waitFor(coreapi::initializeCatalogue((root / "library" / "catalogue.db").string())))
        , preferences(root / "preferences.json")
    {
        const coreapi::CatalogueIncarnationResult incarnation = QCoro::waitFor(coreapi::catalogueIncarnation());
        registry.setBaseline(ScanCatalogueBindingValue{incarnation.incarnation, incarnation.fileIdentity});
        admission.setOpen(true);
    }

    bool opened;
    CatalogueBindingRegistry registry;
    platform::Preferences preferences;
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder log{notifier, admission, culling};
    QWidget window;
    FileImportCommands commands{preferences, log, [this] { return &window; }, OVELMERE_TAGWELL_PATH};
};

// What the report alert showed before it was closed.
struct SeenReport {
    QString title;
    QString message;
    QString detailName;
    QString detail;
};

// Closes the next import report as soon as it shows, remembering what it said.
void closeReportWhenShown(SeenReport& seen)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.title = box->text();
        seen.message = box->informativeText();
        if (auto* detail = box->findChild<QPlainTextEdit*>()) {
            seen.detailName = detail->accessibleName();
            seen.detail = detail->toPlainText();
        }
        box->buttons().front()->click();
        poll->deleteLater();
    });
    poll->start(20);
}

TEST_F(FileImportCommand, ChoosesFilesAndFoldersTogetherAndImportsThemWithAReport)
{
    ASSERT_TRUE(ovelmere::testing::dropFileAccessOverride());
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path shelf = folders.root() / "Shelf";
    const ovelmere::testing::ImportTree tree(shelf / "Pictures");
    ovelmere::testing::writeJpegFixture(shelf / "single.jpg", 20, 10, nullptr);
    std::ofstream(shelf / "notes.txt") << "not a photo";

    ImportChooserDialog chooser(nullptr, QString::fromStdString(shelf.string()));
    EXPECT_EQ(chooser.windowTitle(), "Select directories or files to import");
    EXPECT_EQ(chooser.labelText(QFileDialog::Accept), "Import");
    auto* model = chooser.findChild<QFileSystemModel*>();
    auto* view = chooser.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    ASSERT_TRUE(model && view);
    for (const fs::path& chosen : {shelf / "Pictures", shelf / "single.jpg"})
        view->selectionModel()->select(model->index(QString::fromStdString(chosen.string())),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    chooser.accept();
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    std::vector<std::string> chosen = chooser.chosenPaths();
    std::sort(chosen.begin(), chosen.end());
    ASSERT_EQ(chosen, (std::vector<std::string>{(shelf / "Pictures").string(), (shelf / "single.jpg").string()}));

    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    platform::Preferences preferences(folders.root() / "preferences.json");
    OperationLogNotifier notifier;
    NewJobAdmission jobs;
    jobs.setOpen(true);
    CullingProgressTracker culling(notifier, {});
    OperationLogRecorder log(notifier, jobs, culling);
    QWidget window;
    FileImportCommands commands(preferences, log, [&window] { return &window; }, OVELMERE_TAGWELL_PATH);
    int completions = 0;
    QObject::connect(&commands, &FileImportCommands::scanDidComplete, [&completions] { ++completions; });

    SeenReport report;
    closeReportWhenShown(report);
    const ImportResult result = QCoro::waitFor(commands.importItems(chosen));
    EXPECT_EQ(result.imported, uint32_t(tree.readable()) + 1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(report.title, "Some places in the chosen folders could not be read");
    EXPECT_EQ(report.detailName, "Import issues");
    EXPECT_TRUE(report.detail.contains(QString::fromStdString(tree.locked())));
    EXPECT_TRUE(report.detail.contains("Unreadable files by folder"));
}

// Closes the next alert as soon as it shows, remembering its title and message.
void closeAlertWhenShown(QString& title, QString& message)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &title, &message] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->text();
        message = box->informativeText();
        box->buttons().front()->click();
        poll->deleteLater();
    });
    poll->start(20);
}

// The removable-import destination is looked up at each showing of the window: one stored after
// the commands were made appears, and one whose folder went while the window was hidden is forgotten.
TEST_F(FileImportCommand, EachShowingOfTheWindowLooksUpTheRemovableImportDestinationAgain)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path destination = folders.root() / "Card Copies";
    fs::create_directories(destination);
    JobImportRig rig(folders.root());
    ASSERT_TRUE(rig.opened);
    RemovableStorageImportService& removable = rig.commands.removableImport();
    const platform::MintedBookmark minted = platform::mintBookmark(destination.string());
    ASSERT_TRUE(minted.ok());
    rig.preferences.setData(kRemovableImportDestinationKey, minted.data);

    // The look-up runs off the main thread; the window never waits for it.
    rig.window.show();
    EXPECT_EQ(removable.destinationDisplayPath(), "") << "looked up on the window's own thread";
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return removable.destinationDisplayPath() == destination.string(); }));

    // A folder that is away (its drive unplugged, say) is not shown but stays saved.
    rig.window.hide();
    fs::remove(destination);
    rig.window.show();
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return removable.destinationDisplayPath().empty(); }));
    EXPECT_TRUE(rig.preferences.dataValue(kRemovableImportDestinationKey));

    // Another folder in its place is not the one chosen: the saved destination is forgotten.
    rig.window.hide();
    fs::create_directories(destination);
    rig.window.show();
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return !rig.preferences.dataValue(kRemovableImportDestinationKey); }));
    EXPECT_EQ(removable.destinationDisplayPath(), "");
}

TEST_F(FileImportCommand, AsASavedJobTheImportIsRefusedWhileAnotherRunsThenCarriedToItsEnd)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path pictures = picturesWithPhotos(folders.root(), 3);
    JobImportRig rig(folders.root());
    ASSERT_TRUE(rig.opened);
    auto& [opened, registry, preferences, notifier, admission, culling, log, window, commands] = rig;
    commands.installJobs(registry, [] { return false; });
    UnfinishedJobs& jobs = *commands.jobs();
    int notices = 0;
    QObject::connect(&notifier, &OperationLogNotifier::operationLogDidChange, [&notices] { ++notices; });
    emit jobs.operationLogDidChange();
    EXPECT_EQ(notices, 1) << "the logging view hears when the jobs raise a run's counts";
    std::vector<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&closed](int64_t runId) { closed.push_back(runId); });

    const auto other = jobs.reserveMenuImport();
    ASSERT_TRUE(std::holds_alternative<FileImportReservation>(other));
    QString title, message;
    closeAlertWhenShown(title, message);
    EXPECT_TRUE(QCoro::waitFor(commands.importItems({pictures.string()})).admissionDeferred);
    EXPECT_EQ(title, "Nothing was imported");
    EXPECT_EQ(message, "Another import is already using your library. Wait for it to finish, then choose Import again.");
    jobs.releaseLibrary(std::get<FileImportReservation>(other));

    const ImportResult result = QCoro::waitFor(commands.importItems({pictures.string()}));
    EXPECT_EQ(result.imported, 3u);
    QElapsedTimer timer;
    timer.start();
    while (closed.empty() && timer.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(closed.size(), 1u) << "the job went through its stages and closed its run";
    EXPECT_TRUE(QCoro::waitFor(coreapi::openCarryOnJobs()).jobs.empty());
    const auto bookmarks = [&] {
        std::vector<std::string> keys;
        for (const std::string& key : preferences.storedKeys())
            if (key.starts_with(ImportPickBookmarks::kKeyPrefix))
                keys.push_back(key);
        return keys;
    };
    while (!bookmarks().empty() && timer.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(bookmarks().empty()) << "the pick's bookmark is pruned once no open job needs it";
}

// The job's intake reopens its picks through their stored bookmarks, not by their paths: a pick
// whose bookmark went after its capture is not read, though its folder is still in place.
TEST_F(FileImportCommand, AJobReadsNoPickWhoseStoredBookmarkIsGone)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path pictures = picturesWithPhotos(folders.root(), 3);
    JobImportRig rig(folders.root());
    ASSERT_TRUE(rig.opened);
    auto& [opened, registry, preferences, notifier, admission, culling, log, window, commands] = rig;
    commands.installJobs(registry, [] { return false; });
    size_t removed = 0;
    QObject::connect(&commands, &FileImportCommands::foldersChosen, [&] {
        for (const std::string& key : preferences.storedKeys())
            if (key.starts_with(ImportPickBookmarks::kKeyPrefix)) {
                preferences.remove(key);
                ++removed;
            }
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->buttons().front()->click();
    });
    poll.start(20);

    const ImportResult result = QCoro::waitFor(commands.importItems({pictures.string()}));
    EXPECT_EQ(removed, 1u) << "the folder was captured with its bookmark";
    EXPECT_FALSE(result.admissionDeferred);
    EXPECT_EQ(result.imported, 0u);
    ASSERT_EQ(result.rootResults.size(), 1u);
    EXPECT_EQ(result.rootResults[0].disposition, FileImportRootResult::Disposition::unavailable);
}

// A backup that starts while the chosen folder is captured refuses the import after its pick's
// bookmark was stored; no job holds the pick, so its bookmark goes at once.
TEST_F(FileImportCommand, AnImportRefusedAfterItsPicksWereCapturedLeavesNoBookmarkBehind)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path pictures = folders.root() / "Pictures";
    fs::create_directories(pictures);
    ovelmere::testing::writeJpegFixture(pictures / "photo.jpg", 20, 10, nullptr);
    JobImportRig rig(folders.root());
    ASSERT_TRUE(rig.opened);
    auto& [opened, registry, preferences, notifier, admission, culling, log, window, commands] = rig;
    bool backingUp = false;
    commands.installJobs(registry, [&backingUp] { return backingUp; });
    const auto bookmarks = [&] {
        std::vector<std::string> keys;
        for (const std::string& key : preferences.storedKeys())
            if (key.starts_with(ImportPickBookmarks::kKeyPrefix))
                keys.push_back(key);
        return keys;
    };
    size_t storedAtCapture = 0;
    QObject::connect(&commands, &FileImportCommands::foldersChosen, [&] {
        storedAtCapture = bookmarks().size();
        backingUp = true;
    });

    QString title, message;
    closeAlertWhenShown(title, message);
    EXPECT_TRUE(QCoro::waitFor(commands.importItems({pictures.string()})).admissionDeferred);
    EXPECT_EQ(storedAtCapture, 1u) << "the pick was captured with its bookmark";
    EXPECT_EQ(message, "A backup or restore is using your library. Wait for it to finish, then choose Import again.");
    EXPECT_TRUE(QCoro::waitFor(coreapi::openCarryOnJobs()).jobs.empty());
    EXPECT_FALSE(commands.jobs()->reservation()) << "the refused import gave its slot back";
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return bookmarks().empty(); }))
        << "the refused pick's bookmark does not wait for the next launch";
}

// The job takes the folder; the link to a file cannot be opened as a pick but is bookmarked, so it
// is imported on its own; the missing file makes the report show. Until that report is dismissed
// no other import may take the slot.
TEST_F(FileImportCommand, AnImportKeepsItsSlotThroughItsItemsOnTheirOwnAndItsReport)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path pictures = folders.root() / "Pictures";
    const fs::path later = folders.root() / "Later";
    fs::create_directories(pictures);
    fs::create_directories(later);
    fs::create_directories(folders.root() / "Elsewhere");
    ovelmere::testing::writeJpegFixture(pictures / "photo.jpg", 20, 10, nullptr);
    for (int i = 0; i < 2; ++i)
        ovelmere::testing::writeJpegFixture(later / ("later" + std::to_string(i) + ".jpg"), 20, 10, nullptr);
    ovelmere::testing::writeJpegFixture(folders.root() / "Elsewhere" / "far.jpg", 20, 10, nullptr);
    const fs::path link = folders.root() / "link.jpg";
    fs::create_symlink(folders.root() / "Elsewhere" / "far.jpg", link);
    JobImportRig rig(folders.root());
    ASSERT_TRUE(rig.opened);
    auto& [opened, registry, preferences, notifier, admission, culling, log, window, commands] = rig;
    commands.installJobs(registry, [] { return false; });
    UnfinishedJobs& jobs = *commands.jobs();
    commands.setKeepAccessApart([](const BookmarkDictionary&, const std::map<std::string, bool>&) { return true; });
    // A writer that is always mutating makes the pass of the items on their own ask for admission;
    // it asks with no reservation, which tells it from the job's own pass.
    std::optional<UnfinishedJobs::MenuReservation> askedWhileOnTheirOwn;
    commands.setWriterAdmission(
        {.mutationInProgress = [] { return true; },
         .acquire = [&jobs, &askedWhileOnTheirOwn](
                        std::optional<FileImportReservation> owner) -> QCoro::Task<std::optional<QUuid>> {
             if (!owner) {
                 askedWhileOnTheirOwn = jobs.reserveMenuImport();
                 if (const auto* taken = std::get_if<FileImportReservation>(&*askedWhileOnTheirOwn))
                     jobs.releaseLibrary(*taken);
             }
             co_return QUuid::createUuid();
         },
         .release = [](QUuid) {}});

    // At the report's first showing a second File > Import is asked for; then every alert, on top
    // first, is read and closed.
    std::vector<std::pair<QString, QString>> alerts;
    std::optional<QCoro::Task<ImportResult>> second;
    std::optional<bool> heldAtReport;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (!heldAtReport) {
            heldAtReport = jobs.reservation().has_value();
            // Queued: an alert it shows runs its own loop, in which this timer must fire again.
            QTimer::singleShot(0, [&] { second.emplace(commands.importItems({later.string()})); });
            return;
        }
        alerts.emplace_back(box->text(), box->informativeText());
        box->buttons().front()->click();
    });
    poll.start(20);
    const std::string gone = (folders.root() / "gone.jpg").string();
    const ImportResult result = QCoro::waitFor(commands.importItems({pictures.string(), link.string(), gone}));
    EXPECT_EQ(result.imported, 1u);
    ASSERT_TRUE(askedWhileOnTheirOwn.has_value()) << "the link was imported on its own";
    const auto* refusal = std::get_if<UnfinishedJobs::MenuRefusal>(&*askedWhileOnTheirOwn);
    EXPECT_TRUE(refusal && *refusal == UnfinishedJobs::MenuRefusal::anotherImport)
        << "no other import is let in while the items on their own are importing";
    ASSERT_TRUE(second.has_value()) << "the report showed";
    EXPECT_EQ(heldAtReport, true);
    EXPECT_TRUE(QCoro::waitFor(std::move(*second)).admissionDeferred);
    ASSERT_GE(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].first, "Nothing was imported");
    EXPECT_EQ(alerts[0].second,
              "Another import is already using your library. Wait for it to finish, then choose Import again.");
    EXPECT_EQ(alerts[1].first, "Some chosen items were not imported");
    EXPECT_FALSE(jobs.reservation()) << "the slot was given back once the report was dismissed";

    const ImportResult after = QCoro::waitFor(commands.importItems({later.string()}));
    EXPECT_EQ(after.imported, 2u) << "the import asked again is let in";
    EXPECT_FALSE(jobs.reservation());
}

TEST_F(FileImportCommand, AChosenItemTheJobCouldNotOpenIsNamedInTheOneReport)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path pictures = folders.root() / "Pictures";
    fs::create_directories(pictures);
    ovelmere::testing::writeJpegFixture(pictures / "photo.jpg", 20, 10, nullptr);
    JobImportRig rig(folders.root());
    ASSERT_TRUE(rig.opened);
    auto& [opened, registry, preferences, notifier, admission, culling, log, window, commands] = rig;
    commands.installJobs(registry, [] { return false; });
    // The captured file's bookmark is kept with the granted folders; the captured folder is
    // granted through its own road, and nothing was minted for the item that could not be opened.
    std::vector<BookmarkDictionary> kept;
    commands.setKeepAccessApart([&kept](const BookmarkDictionary& adding, const std::map<std::string, bool>&) {
        kept.push_back(adding);
        return true;
    });
    const fs::path single = folders.root() / "single.jpg";
    ovelmere::testing::writeJpegFixture(single, 20, 10, nullptr);

    const std::string gone = (folders.root() / "Card" / "gone.jpg").string();
    QString title, message;
    closeAlertWhenShown(title, message);
    const ImportResult result = QCoro::waitFor(commands.importItems({pictures.string(), single.string(), gone}));
    EXPECT_EQ(result.imported, 2u) << "the folder and the file the job took were imported";
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(kept[0].size(), 1u);
    EXPECT_EQ(kept[0].begin()->first, single.string());
    EXPECT_FALSE(kept[0].begin()->second.empty());
    EXPECT_EQ(title, "Some chosen items were not imported");
    EXPECT_EQ(message, "Ovelmere could not keep access to one chosen item, so it was not imported. Choose it again "
                       "with File > Import.");
}

// The name and the link to a folder are left out for good: the report says what would help, not
// to try again.
TEST_F(FileImportCommand, AJobReadingAFolderWithANameThatIsNotTextImportsTheRestAndLeavesThatFileOut)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path pictures = picturesWithPhotos(folders.root(), 3);
    ovelmere::testing::writeJpegFixture(pictures / std::string("H\xff" "bad.jpg"), 20, 10, nullptr);
    fs::create_directories(folders.root() / "Elsewhere");
    ovelmere::testing::writeJpegFixture(folders.root() / "Elsewhere" / "far.jpg", 20, 10, nullptr);
    fs::create_directory_symlink(folders.root() / "Elsewhere", pictures / "Trip");
    JobImportRig rig(folders.root());
    ASSERT_TRUE(rig.opened);
    auto& [opened, registry, preferences, notifier, admission, culling, log, window, commands] = rig;
    commands.installJobs(registry, [] { return false; });
    UnfinishedJobs& jobs = *commands.jobs();
    std::vector<int64_t> closed;
    QObject::connect(&jobs, &UnfinishedJobs::jobClosed, [&closed](int64_t runId) { closed.push_back(runId); });

    SeenReport report;
    closeReportWhenShown(report);
    const ImportResult result = QCoro::waitFor(commands.importItems({pictures.string()}));
    EXPECT_EQ(result.imported, 3u);
    EXPECT_TRUE(report.detail.contains(QString::fromStdString(pictures.string() + "/H\\xFFbad.jpg"))) << report.detail.toStdString();
    EXPECT_TRUE(report.detail.contains(QString::fromStdString(pictures.string() + "/Trip\nFollowing the link: ")))
        << report.detail.toStdString();
    EXPECT_EQ(report.title, "Import complete with skipped files");
    EXPECT_TRUE(report.message.contains("Rename it so that its name can be read")) << report.message.toStdString();
    EXPECT_TRUE(report.message.contains("1 symbolic link to a folder was left out")) << report.message.toStdString();
    EXPECT_FALSE(report.message.contains("Try Again")) << report.message.toStdString();
    EXPECT_FALSE(report.message.contains("Once they open")) << report.message.toStdString();
    QElapsedTimer timer;
    timer.start();
    while (closed.empty() && timer.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(closed.size(), 1u) << "the job finished instead of stopping at the folder";
    EXPECT_EQ(jobs.status().shownMessage().value_or(""),
              "File Import finished. Some files or folders could not be imported; they are listed in View > Logging.");
    EXPECT_TRUE(QCoro::waitFor(coreapi::openCarryOnJobs()).jobs.empty());
}

}  // namespace
}  // namespace ovelmere
