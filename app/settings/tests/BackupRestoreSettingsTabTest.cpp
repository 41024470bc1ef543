/*
 * Tests the Backup tab, its list rows and its set-aside rows against a real backup service working
 * in temporary folders. The fixture replaces the folder chooser, the alerts and the set-aside scan
 * with functions whose answers a test sets through members, so no dialog opens. Work comes back to
 * the main thread through the event loop, so the tests pump events until a condition holds. Where
 * an order matters, they hold back a background queue, act, and then let it go.
 */
#include "app/settings/BackupRestoreSettingsTab.h"

#include <functional>
#include <future>
#include <fstream>

#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QThreadPool>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPropertyAnimation>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <zip.h>

#include "app/backup/BackupRestoreService.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/launch/DarkPalette.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/settings/BackupListRow.h"
#include "app/settings/PreferenceDefaults.h"
#include "app/settings/SetAsideCopyRow.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

// Pumps the main thread's events until `done` holds, because background results can arrive only
// while events are processed. The condition is tested first, so one that already holds returns
// without handling any event. After 30 seconds it gives up with false, which callers turn into a
// failed check instead of a hang.
bool waitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Makes a list entry without a file on disk. The size is fixed at 2,000,000 bytes, which the
// detail text shows as "2 MB"; a missing manifest stands for an archive that could not be read.
BackupListEntry entry(const char* path, std::optional<BackupManifest> manifest)
{
    return {.url = path, .fileName = fs::path(path).filename().string(), .fileSize = 2'000'000, .manifest = manifest};
}

// The creation time cannot be parsed as a date, so the detail text repeats it word for word and
// the expected strings depend on no time zone.
BackupManifest manifest(int64_t format, std::optional<int64_t> stamps, std::optional<uint64_t> images,
                        std::optional<uint64_t> videos, std::optional<BackupMode> mode)
{
    BackupManifest read;
    read.formatVersion = format;
    read.createdAt = "not a date";
    read.thumbnailStampFormatVersion = stamps;
    read.imageCount = images;
    read.videoCount = videos;
    read.backupMode = mode;
    return read;
}

// A backup archive holding only `manifest` as its "manifest.json".
void writeArchive(const fs::path& file, const BackupManifest& manifest)
{
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A failed ASSERT leaves only this helper, not the test that called it, and it needs a
    // function that returns void.
    ASSERT_NE(archive, nullptr);
    const std::string text = manifest.encode();  // read by zip_close
    // The last argument of zip_source_buffer is 0, so the archive does not free the bytes: `text`
    // keeps them and must live until the archive is closed.
    ASSERT_GE(zip_file_add(archive, "manifest.json", zip_source_buffer(archive, text.data(), text.size(), 0), 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
}

// Without a pick the first restorable entry in list order wins. The three entries before
// "good.zip" drop out for a missing manifest, format version 2 and stamp format version 2; a
// missing stamp version, as in "good.zip" itself, is no obstacle. With a pick the path alone
// decides.
TEST(BackupListRows, TheSelectionSkipsWhatCannotBeRestoredUnlessPickedByHand)
{
    const std::vector<BackupListEntry> entries = {
        entry("/b/unreadable.zip", std::nullopt),
        entry("/b/newer.zip", manifest(2, 1, 1, 0, BackupMode::catalogueOnly)),
        entry("/b/stamps.zip", manifest(1, 2, 1, 0, BackupMode::catalogueOnly)),
        entry("/b/good.zip", manifest(1, std::nullopt, 1, 0, BackupMode::catalogueOnly)),
        entry("/b/older.zip", manifest(1, 1, 1, 0, BackupMode::catalogueOnly)),
    };
    EXPECT_EQ(restoreSelection(entries, std::nullopt)->url, "/b/good.zip") << "the newest restorable one";
    EXPECT_EQ(restoreSelection(entries, std::string("/b/older.zip"))->url, "/b/older.zip");
    EXPECT_EQ(restoreSelection(entries, std::string("/b/unreadable.zip"))->url, "/b/unreadable.zip");
    // Being selected and being restorable are separate answers: the hand-picked entry comes back
    // although it cannot be restored, so a caller has to ask for both.
    EXPECT_FALSE(isRestorableBackup(*restoreSelection(entries, std::string("/b/unreadable.zip"))));
    EXPECT_FALSE(restoreSelection(entries, std::string("/b/gone.zip"))) << "a pick no longer listed selects nothing";
    // With no restorable entry in the list there is no fallback to the first one.
    EXPECT_FALSE(restoreSelection({entries[0], entries[1]}, std::nullopt));

    struct Case { BackupManifest manifest; const char* text; };
    // Images and videos are added up: 1 + 0 gives the singular "1 item", and 1200 + 34 gives
    // "1,234 items". One missing count makes the whole number unknown, even though 5 images are
    // known, and a missing mode reads as a backup with thumbnails.
    const Case cases[] = {
        {manifest(1, 1, 1, 0, BackupMode::catalogueOnly), "1 item \u00b7 Catalog only \u00b7 not a date \u00b7 2 MB"},
        {manifest(1, 1, 1200, 34, BackupMode::withThumbnails), "1,234 items \u00b7 Catalog with thumbnails"},
        {manifest(1, 1, 5, std::nullopt, std::nullopt), "an unknown number of items \u00b7 Catalog with thumbnails"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Only the start is compared, so the second and third cases can leave out the date and the
        // size that follow.
        EXPECT_TRUE(backupDetailText(entry("/b/x.zip", c.manifest)).startsWith(QString::fromUtf8(c.text)))
            << backupDetailText(entry("/b/x.zip", c.manifest)).toStdString();
    }
}

// A missing size leaves out the last part of the line, while 0 prints "Zero KB". An abandoned
// staging folder is described by what it is, with no mention of its date.
TEST(SetAsideRows, TheDetailLineNamesTheKindAndTheSizeOnceKnown)
{
    const SetAsideCopy shelf{.url = "/s/Ovelmere-PreRestore-1", .kind = SetAsideCopy::Kind::shelf};
    const SetAsideCopy staging{.url = "/s/Ovelmere-RestoreStaging", .kind = SetAsideCopy::Kind::abandonedStaging};
    EXPECT_EQ(setAsideDetailText(shelf, std::nullopt), "Set aside date unknown");
    EXPECT_EQ(setAsideDetailText(shelf, 0), "Set aside date unknown \u00b7 Zero KB") << "0 is a size, not an absence";
    EXPECT_EQ(setAsideDetailText(staging, 2'000'000), "Left over from an interrupted restore \u00b7 2 MB");
    // A default-made QLocale takes on the current default, which is put back below so that later
    // tests in the process are not affected.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SetAsideCopy dated = shelf;
    // The moment is built from local time, so the text reads 9:05 in whatever time zone the test
    // runs.
    dated.createdAt = std::chrono::system_clock::time_point(
        std::chrono::seconds(QDateTime(QDate(2026, 1, 31), QTime(9, 5)).toSecsSinceEpoch()));
    const QString datedText = setAsideDetailText(dated, 2'000'000);
    // The two ends are checked separately because the kind of space between the time and "AM"
    // differs between versions of the locale data.
    EXPECT_TRUE(datedText.startsWith("Set aside Jan 31, 2026 at 9:05") && datedText.endsWith("AM \u00b7 2 MB"))
        << "the abbreviated date and short time the deletion question uses: " << datedText.toStdString();
    QLocale::setDefault(before);

    // The checks above only build text; the rows below are widgets and need an application object
    // first.
    testing::ensureApplication();
    SetAsideCopyRow measuring(shelf, std::nullopt, false, {});
    const auto bars = measuring.findChildren<EstimatedProgressStatus*>();
    ASSERT_EQ(bars.size(), 1u) << "an unmeasured copy shows an estimated bar";
    EXPECT_EQ(bars[0]->labelText(), "Calculating size\u2026");
    EXPECT_EQ(bars[0]->bar()->width(), 80);
    // The same copy with a known size gets no progress bar, so the bar depends on the size alone.
    SetAsideCopyRow measured(shelf, 4096, false, {});
    EXPECT_TRUE(measured.findChildren<EstimatedProgressStatus*>().isEmpty());
}

// A Backup tab over a real backup service whose folder chooser answers with `m_folder`.
class BackupTabFixture : public ::testing::Test {
protected:
    // The shared size queue outlives a tab: a walk still on it ends before the fixture it reads.
    ~BackupTabFixture() override
    {
        // Cleared before the wait: a held walk loops until this turns false, so waiting first
        // would never end.
        m_holdWalks = false;
        setAsideSizeQueue().waitForDone();
    }

    // Sets up the service with its data, cache, preferences and temporary paths below one
    // temporary root. The "backups" folder exists but is not yet stored as the location, so each
    // test chooses it through the tab or stores it directly.
    void SetUp() override
    {
        testing::ensureApplication();
        const fs::path root = m_folders.root();
        m_preferences = std::make_unique<platform::Preferences>(root / "config" / "preferences.json");
        registerPreferenceDefaults(*m_preferences);
        fs::create_directories(root / "backups");
        BackupRestoreService::Environment environment;
        environment.locations = {.appData = root / "data" / "Ovelmere",
                                 .thumbnailCache = root / "cache" / "thumbnails",
                                 .preferencesFile = m_preferences->file()};
        environment.temporaryFolder = root / "tmp";
        // The hook runs inside the chooser call and before the answer is read, so a test can act
        // while the service still counts as choosing.
        environment.chooseFolder = [this](BackupRestoreService::FolderPurpose) {
            if (m_duringChoice)
                m_duringChoice();
            return m_folder;
        };
        // Only counts the call. The chooser above still answers with `m_folder`, so dropping the
        // answer of a cancelled choice is left to the service.
        environment.cancelFolderChoice = [this] { ++m_chooserCancels; };
        // Answers at once with 0 and keeps the alert for the test to look at.
        environment.alert = [this](const BackupAlert& alert) {
            m_alerts.push_back(alert);
            return 0;
        };
        m_service = std::make_unique<BackupRestoreService>(*m_preferences, std::move(environment));
    }

    // The tab gets plain pointers to the fixture's service and requests, so it must be destroyed
    // before the fixture; a local in the test body is. The measuring function returns the length
    // of the path as the size, which a test can work out without any files.
    std::unique_ptr<BackupRestoreSettingsTab> makeTab()
    {
        BackupRestoreSettingsTab::Services services{
            .backup = m_service.get(),
            .requests = &m_requests,
            .scanSetAside = [this] { return m_setAside; },
            .measure = [this](const fs::path& folder) {
                // The count is raised as a walk begins, so it gives walks started, not finished.
                // The n-th walk then waits for the release count to reach n, looking again every 2
                // ms, and clearing the hold lets every walk go on.
                const int walk = ++m_measured;
                while (m_holdWalks && m_releasedWalks < walk)  // on the size queue's thread
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return static_cast<int64_t>(folder.string().size());
            }};
        return std::make_unique<BackupRestoreSettingsTab>(*m_preferences, std::move(services));
    }

    // Members are destroyed in reverse order, so of these three the service goes first, then the
    // preferences it was given, and last the folders with their files.
    testing::IsolatedUserFolders m_folders;
    std::unique_ptr<platform::Preferences> m_preferences;
    std::unique_ptr<BackupRestoreService> m_service;
    SettingsTabRequests m_requests;
    // Empty means that the chooser closes without a folder.
    std::optional<fs::path> m_folder{};
    std::function<void()> m_duringChoice{};  // runs while the folder chooser is open
    int m_chooserCancels = 0;
    std::vector<BackupAlert> m_alerts;
    SetAsideScanResult m_setAside{};
    // Raised on the size queue's thread and read on the main thread, hence atomic.
    std::atomic<int> m_measured = 0;
    // While set, the n-th size walk waits until `m_releasedWalks` reaches n.
    std::atomic<bool> m_holdWalks = false;
    std::atomic<int> m_releasedWalks = 0;
};

// Goes from no location to a listed folder. The text file is passed over, while the archive that
// cannot be opened is listed with a warning and no manifest.
TEST_F(BackupTabFixture, ChoosingAFolderListsItsBackupsOnce)
{
    std::ofstream(m_folders.root() / "backups" / "Ovelmere-Backup-2024.zip") << "not a zip";
    std::ofstream(m_folders.root() / "backups" / "notes.txt") << "not a backup";
    auto tab = makeTab();
    int listings = 0;
    QObject::connect(tab.get(), &BackupRestoreSettingsTab::backupsLoaded, [&] { ++listings; });
    tab->setSelected(true);
    tab->show();
    EXPECT_EQ(tab->locationButton()->text(), "Set\u2026");
    EXPECT_TRUE(tab->findChild<QLabel*>() != nullptr);
    // isVisibleTo asks whether the widget would show whenever the tab does, so the answer does not
    // depend on the window system having shown the window.
    EXPECT_FALSE(tab->backupList()->isVisibleTo(tab.get()));

    m_folder = fs::canonical(m_folders.root() / "backups");
    tab->locationButton()->click();
    ASSERT_TRUE(waitUntil([&] { return listings == 1; }));
    // The wait above stops at the first listing. These extra turns give an unwanted second one
    // time to arrive before the count is checked again.
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(listings, 1) << "the new location reloads the list exactly once";
    EXPECT_EQ(tab->locationButton()->text(), "Change\u2026");
    ASSERT_EQ(tab->backups().size(), 1u);
    EXPECT_FALSE(tab->backups()[0].manifest);
    EXPECT_TRUE(tab->backupList()->isVisibleTo(tab.get()));
    bool warned = false;
    for (QLabel* label : tab->backupList()->findChildren<QLabel*>())
        warned = warned || label->text() == "Manifest unreadable \u2014 this file may not be a Ovelmere backup";
    EXPECT_TRUE(warned);
    EXPECT_FALSE(tab->restoreButton()->isEnabled()) << "an unreadable backup cannot be restored";

    // Choosing the folder already in use still reads it again, so new files in it can appear.
    tab->locationButton()->click();  // the same folder again
    ASSERT_TRUE(waitUntil([&] { return listings == 2; }));
}

// An empty folder goes through three states: hidden bar with the "nothing found" text, bar shown
// during a new look, then the text again. The first listing only brings the tab to the resting
// state.
TEST_F(BackupTabFixture, AnEmptyListShowsABarWhileLookingThenSaysNothingWasFound)
{
    m_folder = fs::canonical(m_folders.root() / "backups");
    auto tab = makeTab();
    int listings = 0;
    QObject::connect(tab.get(), &BackupRestoreSettingsTab::backupsLoaded, [&] { ++listings; });
    tab->setSelected(true);
    tab->show();
    tab->locationButton()->click();
    ASSERT_TRUE(waitUntil([&] { return listings == 1; }));
    const auto visibleText = [&](const QString& text) {
        for (QLabel* label : tab->restoreBlock()->findChildren<QLabel*>())
            if (label->isVisibleTo(tab.get()) && label->text().startsWith(text))
                return true;
        return false;
    };
    // Finds the bar by its label, as the restore block may hold other progress bars; gives null
    // when there is none.
    const auto lookingBar = [&]() -> EstimatedProgressStatus* {
        for (auto* status : tab->restoreBlock()->findChildren<EstimatedProgressStatus*>())
            if (status->labelText() == "Looking for backups\u2026")
                return status;
        return nullptr;
    };
    ASSERT_NE(lookingBar(), nullptr);
    EXPECT_FALSE(lookingBar()->isVisibleTo(tab.get()));
    EXPECT_TRUE(visibleText("No backups found in the backup folder yet."));

    // The listing runs off the main thread; an empty folder may answer before the call returns,
    // so the bar is seen as it is shown.
    struct ShownWatch : QObject {
        std::function<void()> onShow;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                onShow();
            // False passes the event on, so watching does not keep the bar from being shown.
            return false;
        }
    } watch;
    bool barShown = false;
    watch.onShow = [&] { barShown = true; };
    // The filter is in place before the refresh begins, because the bar may be shown and hidden
    // again before the call returns.
    lookingBar()->installEventFilter(&watch);
    tab->refreshBackups(true);
    ASSERT_TRUE(waitUntil([&] { return listings == 2; }));
    lookingBar()->removeEventFilter(&watch);
    EXPECT_TRUE(barShown) << "the look for backups shows its estimated bar";
    EXPECT_EQ(lookingBar()->bar()->maximumWidth(), 120);
    EXPECT_FALSE(lookingBar()->isVisibleTo(tab.get()));
    EXPECT_TRUE(visibleText("No backups found in the backup folder yet."));
}

// Follows the size table through a first scan, a scan with one copy gone and a scan that fails.
// Sizes are kept by path, so a copy that stays listed keeps its size and one that disappears loses
// it.
TEST_F(BackupTabFixture, SetAsideCopiesAreListedThenMeasuredOnceEach)
{
    const SetAsideCopy first{.url = "/support/Ovelmere-PreRestore-2", .kind = SetAsideCopy::Kind::shelf};
    const SetAsideCopy second{.url = "/support/Ovelmere-RestoreStaging", .kind = SetAsideCopy::Kind::abandonedStaging};
    m_setAside.copies = {first, second};
    auto tab = makeTab();
    tab->show();
    ASSERT_TRUE(waitUntil([&] { return tab->setAsideSizes().size() == 2; }));
    EXPECT_EQ(tab->setAsideSizes().at(first.url.string()), static_cast<int64_t>(first.url.string().size()));
    EXPECT_EQ(m_measured, 2);
    EXPECT_EQ(tab->setAsideRows()->findChildren<SetAsideCopyRow*>().size(), 2u);

    m_setAside.copies = {second};  // the first was deleted from outside
    auto reloading = tab->reloadSetAsideCopies();
    QCoro::waitFor(reloading);
    // The reload itself is finished here. The extra turns let a needless walk begin and be
    // counted, which would make the number 3.
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(tab->setAsideSizes().size(), 1u) << "its size goes with it";
    EXPECT_EQ(m_measured, 2) << "a measured copy is not measured again";

    m_setAside = {.copies = {}, .listingFailure = "Permission denied"};
    auto failing = tab->reloadSetAsideCopies();
    QCoro::waitFor(failing);
    bool failureShown = false;
    for (QLabel* label : tab->findChildren<QLabel*>()) {
        // Only the end of the label is compared, so the tab may put its own words before the
        // reason.
        if (label->text().endsWith("Permission denied") && label->isVisibleTo(tab.get())) {
            failureShown = true;
            EXPECT_GE(contrastRatio(label->palette().color(QPalette::WindowText), darkPalette().color(QPalette::Window)),
                      4.5)
                << "the orange reads on the dark window";
        }
        // A folder that could not be listed must not read as an empty one, so the two messages
        // exclude each other.
        EXPECT_FALSE(label->isVisibleTo(tab.get()) && label->text() == "No set-aside copies \u2014 nothing to reclaim.");
    }
    EXPECT_TRUE(failureShown);
}

// Releases the two walks one at a time to see that filling in the first row leaves the second
// row's widgets in place. Rebuilding all rows on each result would pass a check of the texts but
// start the running bar over.
TEST_F(BackupTabFixture, ARowStillBeingMeasuredKeepsItsBarWhileTheOthersFillIn)
{
    const SetAsideCopy first{.url = "/support/Ovelmere-PreRestore-2", .kind = SetAsideCopy::Kind::shelf};
    const SetAsideCopy second{.url = "/support/Ovelmere-PreRestore-1", .kind = SetAsideCopy::Kind::shelf};
    m_setAside.copies = {first, second};
    m_holdWalks = true;
    auto tab = makeTab();
    // Declared after the tab, so on an early return it lets the walks go before the tab is
    // destroyed.
    struct Release {
        std::atomic<bool>& hold;
        ~Release() { hold = false; }  // a failed check leaves no walk held
    } release{m_holdWalks};
    tab->show();
    const auto rows = [&] { return tab->setAsideRows()->findChildren<SetAsideCopyRow*>(); };
    const auto rowOf = [&](const SetAsideCopy& copy) -> SetAsideCopyRow* {
        for (SetAsideCopyRow* row : rows())
            if (row->accessibleName() == QString::fromStdString(copy.url.filename().string()))
                return row;
        return nullptr;
    };
    // Two rows but one walk begun: the copies are measured one after another, and the second waits
    // while the first is held.
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2 && m_measured == 1; }));
    // A QPointer turns null when its widget is deleted. The later check therefore proves that
    // these very widgets survived, which finding an equal row again would not.
    const QPointer<SetAsideCopyRow> waiting = rowOf(second);
    ASSERT_TRUE(waiting);
    const QPointer<EstimatedProgressStatus> bar = waiting->findChild<EstimatedProgressStatus*>();
    ASSERT_TRUE(bar);

    m_releasedWalks = 1;
    // Both conditions are needed: the first size has arrived, and the second walk has begun and is
    // held in turn.
    ASSERT_TRUE(waitUntil([&] { return tab->setAsideSizes().size() == 1 && m_measured == 2; }));
    ASSERT_NE(rowOf(first), nullptr);
    EXPECT_TRUE(rowOf(first)->findChildren<EstimatedProgressStatus*>().isEmpty()) << "the first shows its size";
    EXPECT_TRUE(waiting && bar) << "the second row and its running bar stay while its size is measured";

    m_releasedWalks = 2;
    ASSERT_TRUE(waitUntil([&] { return tab->setAsideSizes().size() == 2; }));
    ASSERT_NE(rowOf(second), nullptr);
    EXPECT_TRUE(rowOf(second)->findChildren<EstimatedProgressStatus*>().isEmpty());
    EXPECT_EQ(rows().size(), 2u);
    // Applies the pending layout now, so the positions compared next belong to the current rows.
    tab->setAsideRows()->layout()->activate();
    EXPECT_LT(rowOf(first)->y(), rowOf(second)->y()) << "in list order";
}

// Makes one request before the tab is shown and one just before it is deselected. The first must
// be acted on as the tab appears, the second only once the tab is selected again.
TEST_F(BackupTabFixture, ARequestedSectionIsActedOnOnceWhenTheTabIsShown)
{
    auto tab = makeTab();
    // A height of 300 is less than the content needs, so the scroll bar has somewhere to go.
    tab->resize(560, 300);
    QScrollBar* bar = tab->scrollArea()->verticalScrollBar();
    QSignalSpy eased(tab->sectionScroll(), &QAbstractAnimation::finished);
    m_requests.requestBackupTab(BackupSettingsSection::restore);
    tab->setSelected(true);
    tab->show();
    ASSERT_TRUE(waitUntil([&] { return eased.size() == 1; })) << "the scroll is eased, not jumped";
    EXPECT_FALSE(m_requests.requestedSection());
    EXPECT_GT(bar->value(), 0);
    // The bar cannot pass its maximum: a block at 400 with a maximum of 250 would end at 250, so
    // the expected value is the smaller of the two.
    EXPECT_EQ(bar->value(), std::min(tab->restoreBlock()->y(), bar->maximum()));

    m_requests.requestBackupTab(BackupSettingsSection::backup);
    // The tab is deselected before any event is processed, so the new request must still be unread
    // after the turns below.
    tab->setSelected(false);
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(m_requests.requestedSection()) << "waits while another tab is shown";
    tab->setSelected(true);
    ASSERT_TRUE(waitUntil([&] { return eased.size() == 2; }));
    EXPECT_FALSE(m_requests.requestedSection());
    EXPECT_EQ(bar->value(), tab->backupBlock()->y()) << "the first block at the top";
}

TEST_F(BackupTabFixture, HidingTheTabCancelsItsOpenFolderChooser)
{
    auto tab = makeTab();
    tab->setSelected(true);
    tab->show();
    m_folder = fs::canonical(m_folders.root() / "backups");
    // Hides the tab from inside the chooser call, which is the moment the service is waiting for
    // an answer.
    m_duringChoice = [&] { tab->hide(); };
    tab->locationButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !m_service->isChoosingBackupLocation(); }));
    EXPECT_EQ(m_chooserCancels, 1) << "the open chooser was closed";
    // The chooser did return a folder after the cancel, so an empty location shows that the
    // service dropped the answer.
    EXPECT_TRUE(m_service->backupLocationDisplayPath().empty()) << "a cancelled choice stores nothing";

    // A choice the tab's hiding does not cut short goes through.
    m_duringChoice = {};
    tab->show();
    tab->locationButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !m_service->backupLocationDisplayPath().empty(); }));
    // The count stays at the one from the first choice: an undisturbed choice asks for no cancel.
    EXPECT_EQ(m_chooserCancels, 1);
}

// A choice cancelled while its folder is being checked stores nothing and gives no folder.
TEST_F(BackupTabFixture, AChoiceCancelledWhileItsFolderIsCheckedStoresNothing)
{
    m_folder = fs::canonical(m_folders.root() / "backups");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // One waiting task for each thread fills the queue, so a folder check started later stays in
    // line until the promise is set.
    const int lanes = blockingMetadataQueue().maxThreadCount();
    for (int i = 0; i < lanes; ++i)
        blockingMetadataQueue().start([released] { released.wait(); });
    QWidget settingsWindow;
    settingsWindow.show();
    // The call runs up to its first wait before it returns, so the service already counts as
    // choosing on the next line.
    auto choosing = m_service->chooseBackupFolder(BackupRestoreService::FolderPurpose::settings, &settingsWindow);
    EXPECT_TRUE(m_service->isChoosingBackupLocation()) << "the check waits on the blocked queue";
    // Cancel comes before release, so the check cannot have finished by then. The release must in
    // turn come before waitFor, which would otherwise wait for a check that never gets a thread.
    m_service->cancelFolderChoice();
    release.set_value();
    EXPECT_EQ(QCoro::waitFor(std::move(choosing)), std::nullopt);
    EXPECT_FALSE(m_service->isChoosingBackupLocation());
    EXPECT_TRUE(m_service->backupLocationDisplayPath().empty());
    // Cancelling is an ordinary outcome, not an error to report.
    EXPECT_TRUE(m_alerts.empty());
}

TEST_F(BackupTabFixture, TheTwoBackupButtonsHaveThePrimaryDialogLook)
{
    auto tab = makeTab();
    for (QPushButton* button : {tab->backupCatalogueButton(), tab->backupThumbnailsButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        // The role is read from the widget's property, so the test does not depend on colours or
        // the style in use.
        EXPECT_EQ(button->property("dialogRole").toString(), QStringLiteral("primary"));
        EXPECT_TRUE(button->isDefault());
    }
}

// Covers the time between the click and the start of the run, when the backup can still be dropped
// without a trace. The first half hides the tab in that time and expects no run and no alert; the
// second minimizes the window instead and expects the run to go ahead.
TEST_F(BackupTabFixture, HidingTheTabCancelsABackupStillBeingPrepared)
{
    // With no writer reported as busy, a running writer cannot be what stops the backup.
    m_service->setWritersBusyCheck([] { return false; });
    ASSERT_TRUE(m_service->storeBackupLocation(fs::canonical(m_folders.root() / "backups")));
    auto tab = makeTab();
    tab->setSelected(true);
    tab->show();
    bool becameBusy = false;
    // Once set, the flag stays set, so a run that starts and ends between two looks is still
    // noticed.
    QObject::connect(m_service.get(), &BackupRestoreService::stateChanged, [&] { becameBusy |= m_service->isBackingUp(); });
    // The folder check waits on the blocked queue, so the tab is hidden while it is prepared.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < blockingMetadataQueue().maxThreadCount(); ++i)
        blockingMetadataQueue().start([released] { released.wait(); });
    // Click, hide, release: the check is stuck in the queue during the first two steps, so the
    // hide is certain to fall within the preparation.
    tab->backupCatalogueButton()->click();
    tab->hide();
    release.set_value();
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(waitUntil([&] { return !m_service->isBusy(); }));
    EXPECT_FALSE(becameBusy) << "the backup ended before its run began";
    EXPECT_TRUE(m_alerts.empty());

    // The next backup is not cancelled by the earlier request, nor by the window being minimized
    // (the window system's hide): it runs, and here it fails at the checkpoint, which this
    // fixture cannot make.
    tab->show();
    // A promise can be set only once, so blocking the queue again needs a new one.
    std::promise<void> again;
    std::shared_future<void> releasedAgain = again.get_future().share();
    for (int i = 0; i < blockingMetadataQueue().maxThreadCount(); ++i)
        blockingMetadataQueue().start([releasedAgain] { releasedAgain.wait(); });
    tab->backupCatalogueButton()->click();
    tab->showMinimized();
    // The minimizing is handled while the backup is still held back, so if it did cancel, the run
    // below would never start.
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    again.set_value();
    ASSERT_TRUE(waitUntil([&] { return !m_alerts.empty(); }));
    // This was false after the first half, so it is the second backup that reached its run.
    EXPECT_TRUE(becameBusy);
    EXPECT_EQ(m_alerts[0].title, "Backup failed");
}

// Watches one backup from start to end through the service's signal. The values are taken inside
// the signal handler, because a list cleared and filled again would look unchanged once everything
// has settled.
TEST_F(BackupTabFixture, ABackupsStartChangesNothingAndItsEndReloadsKeepingTheListAndThePick)
{
    m_service->setWritersBusyCheck([] { return false; });
    std::ofstream(m_folders.root() / "backups" / "Ovelmere-Backup-2024.zip") << "not a zip";
    ASSERT_TRUE(m_service->storeBackupLocation(fs::canonical(m_folders.root() / "backups")));
    auto tab = makeTab();
    int listings = 0;
    QObject::connect(tab.get(), &BackupRestoreSettingsTab::backupsLoaded, [&] { ++listings; });
    tab->setSelected(true);
    tab->show();
    ASSERT_TRUE(waitUntil([&] { return listings == 1; }));
    ASSERT_EQ(tab->backups().size(), 1u);
    QListWidget* list = tab->backupList();
    // Clicks the row as a user would, since the pick must come from the list's own handling of
    // input.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    ASSERT_TRUE(tab->manuallySelectedBackupID());

    // The tab's own handler runs first: it was connected when the tab was made.
    bool started = false;
    bool startReloaded = false;
    std::optional<size_t> listAtEnd;
    bool pickAtEnd = false;
    QObject::connect(m_service.get(), &BackupRestoreService::stateChanged, [&] {
        if (m_service->isBackingUp() && !started) {
            started = true;
            // A reload still going on shows in isLoadingBackups, and one already finished shows in
            // the count, so both are checked.
            startReloaded = tab->isLoadingBackups() || listings != 1;
        } else if (started && !m_service->isBackingUp() && !listAtEnd) {
            // Taken at the first signal after the run ends, before the reload has delivered a new
            // list; an early clear would show here as 0.
            listAtEnd = tab->backups().size();
            pickAtEnd = tab->manuallySelectedBackupID().has_value();
        }
    });
    tab->backupCatalogueButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !m_alerts.empty() && listings == 2; }));  // fails at the checkpoint here
    EXPECT_TRUE(started);
    EXPECT_FALSE(startReloaded) << "a backup that starts changes nothing";
    EXPECT_EQ(listAtEnd, 1u) << "the reload after a backup does not clear the list first";
    EXPECT_TRUE(pickAtEnd);
    EXPECT_TRUE(tab->manuallySelectedBackupID()) << "nor the hand-picked backup";
}

// Uses one real archive with a manifest and one file that is no archive, then moves the pick by
// key, by clicks that select nothing and through a step of the service. Throughout, the selected
// row, the stored pick and the state of the restore button have to agree.
TEST_F(BackupTabFixture, TheRowPickedWithTheKeysIsTheOneRestored)
{
    const fs::path folder = fs::canonical(m_folders.root() / "backups");
    BackupManifest readable;
    readable.createdAt = "2026-01-31T09:05:00Z";
    readable.imageCount = 1200;
    readable.videoCount = 34;
    writeArchive(folder / "Ovelmere-Backup-readable.zip", readable);
    std::ofstream(folder / "Ovelmere-Backup-unreadable.zip") << "not a zip";
    ASSERT_TRUE(m_service->storeBackupLocation(folder));
    auto tab = makeTab();
    int listings = 0;
    QObject::connect(tab.get(), &BackupRestoreSettingsTab::backupsLoaded, [&] { ++listings; });
    tab->setSelected(true);
    tab->show();
    ASSERT_TRUE(waitUntil([&] { return listings == 1; }));
    ASSERT_EQ(tab->backups().size(), 2u);
    QListWidget* list = tab->backupList();
    const auto rowNamed = [&](const char* name) {
        for (int index = 0; index < list->count(); ++index)
            if (list->item(index)->data(Qt::UserRole).toString().endsWith(QString::fromUtf8(name)))
                return index;
        return -1;
    };
    // The hyphen matters: "unreadable.zip" also ends in "readable.zip", so without it either row
    // could match.
    const int restorable = rowNamed("-readable.zip");
    const int unreadable = rowNamed("-unreadable.zip");
    ASSERT_GE(restorable, 0);
    ASSERT_GE(unreadable, 0);
    // The rows and `backups()` share one order, so a row number also serves as an index into the
    // entries.
    ASSERT_TRUE(tab->backups()[static_cast<size_t>(restorable)].manifest);
    EXPECT_TRUE(list->item(restorable)->isSelected()) << "without a pick the restorable backup is selected";
    EXPECT_TRUE(tab->restoreButton()->isEnabled());

    // The arrow key moves the selection to the unreadable backup: that is now the one "Restore…"
    // would restore, so it cannot be pressed.
    const Qt::Key towardUnreadable = unreadable < restorable ? Qt::Key_Up : Qt::Key_Down;
    // The order of the two rows is not assumed. With the unreadable one at 0 and the restorable
    // one at 1, Up leads to the unreadable row and Down leads back.
    const Qt::Key towardRestorable = unreadable < restorable ? Qt::Key_Down : Qt::Key_Up;
    // NoUpdate moves only the current row, from which the arrow key starts, and leaves the
    // selection as it is.
    list->selectionModel()->setCurrentIndex(list->model()->index(restorable, 0), QItemSelectionModel::NoUpdate);
    QTest::keyClick(list, towardUnreadable);
    EXPECT_TRUE(list->item(unreadable)->isSelected());
    EXPECT_EQ(tab->manuallySelectedBackupID(), tab->backups()[static_cast<size_t>(unreadable)].url.string());
    EXPECT_FALSE(tab->restoreButton()->isEnabled()) << "the row shown picked cannot be restored";

    QTest::keyClick(list, towardRestorable);
    EXPECT_EQ(tab->manuallySelectedBackupID(), tab->backups()[static_cast<size_t>(restorable)].url.string());
    EXPECT_TRUE(tab->restoreButton()->isEnabled());

    // A click into empty space, or a Ctrl-click that empties the selection, keeps the pick and its row.
    const QPoint belowTheRows(4, list->viewport()->height() - 3);
    // Makes sure that the point really lies below the last row; on a row, the click would test
    // something else.
    ASSERT_EQ(list->itemAt(belowTheRows), nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, belowTheRows);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(list->item(restorable)).center());
    EXPECT_EQ(tab->manuallySelectedBackupID(), tab->backups()[static_cast<size_t>(restorable)].url.string());
    EXPECT_TRUE(list->item(restorable)->isSelected());
    EXPECT_TRUE(tab->restoreButton()->isEnabled());

    // A step of the service (here a folder chooser opening and closing) keeps the rows and the pick.
    const QPointer<QWidget> shownRow = list->itemWidget(list->item(restorable));
    // The chooser gives no folder, so the location stays the same and only the service's state
    // changes.
    m_folder = std::nullopt;
    tab->locationButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !m_service->isChoosingBackupLocation(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // a removed row's widget goes this way
    EXPECT_TRUE(shownRow) << "the rows were not rebuilt";
    EXPECT_TRUE(list->item(restorable)->isSelected());
}

TEST_F(BackupTabFixture, AnUnknownCollisionPolicyShowsNoChoiceAndAChoiceStoresItsRawValue)
{
    m_preferences->setString("backupCollisionPolicy", "CurrentWins");  // not a raw value: letter case differs
    auto tab = makeTab();
    tab->show();
    QList<QRadioButton*> choices;
    // The titles form the outer loop, so the buttons are collected in this order whatever their
    // order in the tab: 1 is "ask", 2 is the backup's version.
    for (const char* title : {"Keep the photo in my current catalog", "Ask me at restore time", "Use the backup's version"})
        for (QRadioButton* button : tab->findChildren<QRadioButton*>())
            if (button->text() == QString::fromUtf8(title))
                choices << button;
    ASSERT_EQ(choices.size(), 3);
    // A stored value that matches no choice checks none of them, rather than falling back to a
    // default.
    for (QRadioButton* choice : choices)
        EXPECT_FALSE(choice->isChecked()) << choice->text().toStdString();

    choices[1]->click();
    // A second Preferences object reads the file anew, so this shows that the click wrote the
    // value to disk and not just to memory.
    EXPECT_EQ(platform::Preferences(m_preferences->file()).stringValue("backupCollisionPolicy"), "ask");
    choices[2]->click();
    EXPECT_EQ(platform::Preferences(m_preferences->file()).stringValue("backupCollisionPolicy"), "backupWins");
    EXPECT_FALSE(choices[1]->isChecked());
}

// Claims the service for a restore without running one, then frees it again. No events are
// processed between the claim and the checks, so the tab has to follow the service within the call
// itself.
TEST_F(BackupTabFixture, WhileARestoreRunsItsStepShowsAndNothingNewCanStart)
{
    const SetAsideCopy copy{.url = "/support/Ovelmere-PreRestore-1", .kind = SetAsideCopy::Kind::shelf};
    m_setAside.copies = {copy};
    auto tab = makeTab();
    tab->show();
    // Waits for the size first, so the row is no longer being measured when its delete button is
    // checked.
    ASSERT_TRUE(waitUntil([&] { return tab->setAsideSizes().size() == 1; }));
    const auto shown = [&](const QString& text) {
        for (QLabel* label : tab->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(tab.get()))
                return true;
        return false;
    };
    // Looks the row up on each call, as a state change may replace the row widget.
    const auto deleteEnabled = [&] {
        return tab->setAsideRows()->findChildren<SetAsideCopyRow*>().at(0)->deleteButton()->isEnabled();
    };
    EXPECT_TRUE(tab->locationButton()->isEnabled());
    EXPECT_TRUE(deleteEnabled());
    EXPECT_FALSE(shown("Reading backup\u2026"));

    ASSERT_TRUE(m_service->claimRestore("Reading backup\u2026"));
    EXPECT_FALSE(tab->locationButton()->isEnabled());
    EXPECT_FALSE(tab->backupCatalogueButton()->isEnabled());
    EXPECT_FALSE(tab->backupThumbnailsButton()->isEnabled());
    EXPECT_TRUE(shown("Reading backup\u2026"));
    EXPECT_FALSE(deleteEnabled()) << "no set-aside copy is deleted during a restore";

    // Ending the claim has to undo all of it: the buttons work again and the step text is gone.
    m_service->finishRestoring();
    EXPECT_TRUE(tab->backupCatalogueButton()->isEnabled());
    EXPECT_FALSE(shown("Reading backup\u2026"));
    EXPECT_TRUE(deleteEnabled());
}

}  // namespace
}  // namespace ovelmere
