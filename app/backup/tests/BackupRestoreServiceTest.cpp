/*
 * Runs the backup and restore service against a data set in a temporary folder, with the catalogue
 * core, the alerts, the folder chooser and the quit request all replaced by lambdas. These record
 * what they are asked in m_alerts and m_steps and answer from fixture fields, so a test sets the
 * fields, waits for one operation and compares the records and the files left on disk. Several
 * tests back up first because a restore needs a listed archive. Others cover settings replay,
 * set-aside copies and a reset.
 */
#include "app/backup/BackupRestoreService.h"

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <future>
#include <set>

#include <QDateTime>
#include <QListWidget>
#include <QLocale>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/backup/AdditiveRestore.h"
#include "app/backup/BackupArchivePayload.h"
#include "app/backup/AppDataResetService.h"
#include "app/backup/BackupInventory.h"
#include "app/backup/BackupZipReader.h"
#include "app/backup/SetAsideCopiesDialog.h"
#include "app/backup/tests/BackupFixtures.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/infrastructure/files/BookmarkDictionary.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/infrastructure/queues/WriterBusyRules.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using testing::readText;
using testing::writeText;

// A service over a data set in a temporary folder, with the core and the alerts played by the test.
class BackupService : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service emits Qt signals and the tests process events, so the application object has
        // to exist first.
        testing::ensureApplication();
        m_locations = testing::locationsBelow(m_root.path());
        writeText(m_locations.appData / "catalogue.db", "catalogue bytes");
        writeText(m_locations.thumbnailCache / "ab.png", "thumbnail");
        std::filesystem::create_directories(m_root / "backups");
        std::filesystem::create_directories(m_root / "tmp");
        m_preferences = std::make_unique<platform::Preferences>(m_locations.preferencesFile);
        // A live setting that the pending file of the replay test does not contain; that test
        // expects it to be gone afterwards.
        m_preferences->setBool("cullingPassPending", true);
        BackupRestoreService::Environment environment;
        environment.locations = m_locations;
        environment.temporaryFolder = m_root / "tmp";
        environment.core.checkpointCatalogue = [this]() -> QCoro::Task<bool> {
            m_steps.push_back("checkpoint");
            co_return true;
        };
        // Answering false plays a search index whose pending updates could not be saved, which
        // must stop the backup before the checkpoint.
        environment.drainStaleVectorMarks = [this]() -> QCoro::Task<bool> {
            m_steps.push_back("drain");
            co_return m_marksSaved;
        };
        environment.startSearchIndex = [this] { m_steps.push_back("search index"); };
        environment.searchIndexPausedByUser = [this] { return m_searchPausedByUser; };
        // The backup compares this identity with the catalogue it reads; a test gives a value that
        // does not match in order to play a replaced file.
        environment.core.catalogueIncarnation = [this]() -> QCoro::Task<CatalogueIdentityReading> {
            co_return CatalogueIdentityReading{.fileIdentity = m_catalogueIdentity};
        };
        // These counts, not the files on disk, are where the "1 photo or video" in the backup's
        // alert comes from.
        environment.core.backupManifestCounts = []() -> QCoro::Task<BackupCountsInput> {
            co_return BackupCountsInput{.imageCount = 1, .videoCount = 0};
        };
        environment.core.catalogueFileIdentity = [](std::string path) {
            return CatalogueIdentityReading{.fileIdentity = "staged:" + path};
        };
        // No collisions are reported, so a restore under the `ask` policy has nothing to ask and
        // shows only its confirmation and its report.
        environment.core.countMergeCandidates = [](std::string) -> QCoro::Task<MergeCountsReading> {
            co_return MergeCountsReading{.backupReadable = true};
        };
        environment.core.mergeCatalogueFromBackup = [this](std::string catalogue, std::string, bool backupWins)
            -> QCoro::Task<MergeSummaryReading> {
            // Read during the call, because the service deletes its working folder when the
            // restore ends and a kept path would then lead nowhere.
            m_mergedCatalogue = readText(catalogue);
            m_mergedBackupWins = backupWins;
            // The catalogue lies at "appdata/catalogue.db" below the working folder, so two steps
            // up lead to its root. The recorded names are relative to that root.
            const std::filesystem::path working = std::filesystem::path(catalogue).parent_path().parent_path();
            m_workingFiles.clear();
            for (const auto& item : std::filesystem::recursive_directory_iterator(working))
                if (item.is_regular_file())
                    m_workingFiles.insert(std::filesystem::relative(item.path(), working).string());
            // The report's "2 photos", "1 keyword entry" and "2 people" are made from these
            // numbers; the saved queries stay at 0.
            co_return MergeSummaryReading{.succeeded = true, .imagesAdded = 2, .keywordRowsAdded = 1, .personsAdded = 2};
        };
        // The answer is the index of the pressed button and is the same for every alert of an
        // operation. Index 0 is the cancelling button and 1 the one that acts.
        environment.alert = [this](const BackupAlert& alert) {
            m_alerts.push_back(alert);
            return m_answer;
        };
        environment.chooseFolder = [this](BackupRestoreService::FolderPurpose) -> std::optional<std::filesystem::path> {
            return m_root / "backups";
        };
        // False unless a test changes it: an accepted quit would let the service go on to replace
        // the data of the running test process.
        environment.requestTermination = [this] { return m_quitAccepted; };
        environment.startStackSplit = [this] { ++m_stackSplitsStarted; };
        environment.loadWholeLibraryRecords = [this]() -> QCoro::Task<LibraryRecordsReading> {
            m_steps.push_back("records");
            if (!m_recordsReadable)
                co_return LibraryRecordsReading{.failure = "Thumbnail record inventory could not be verified."};
            coreapi::ImageRecord record;
            // One record with a path is enough for the expected steps "access for 1" and
            // "thumbnails for 1".
            record.filePath = "/photos/a.jpg";
            co_return LibraryRecordsReading{.records = {record}};
        };
        environment.reportOwedThumbnails = [this](std::string route, std::string detail) {
            m_steps.push_back("owed thumbnails, " + route + ": " + detail);
        };
        environment.promptForMissingAccess = [this](const std::vector<std::string>& photos) {
            m_steps.push_back("access for " + std::to_string(photos.size()));
        };
        environment.startThumbnailBuild = [this](std::vector<coreapi::ImageRecord> records,
                                                 std::function<void()> completion) {
            m_steps.push_back("thumbnails for " + std::to_string(records.size()));
            // The completion is kept, not called, so a test decides when the thumbnail build ends
            // and can look at the state before that.
            m_thumbnailBuildCompletion = std::move(completion);
        };
        // Only notes what it was handed and answers a chosen count; the stored bookmarks stay
        // untouched, which lets a test detect a restore that writes them itself.
        environment.mergeRestoredBookmarks = [this](const BookmarkDictionary& restored) -> int64_t {
            m_mergedBookmarks.push_back(restored);
            return m_bookmarksAdded;
        };
        environment.restoreFolderGrants = [this]() -> QCoro::Task<void> {
            m_steps.push_back("folder grants");
            co_return;
        };
        // The field is looked up on each call, so a test can set its own reader after the service
        // has been built, and clear it again.
        environment.readPartFileSize = [this](const std::filesystem::path& file) {
            return m_readPartFileSize ? m_readPartFileSize(file) : archiveFileSize(file);
        };
        // The fixture never creates a file of this name, so there is no program here for a restore
        // to start again.
        environment.program = m_root / "relaunch-not-needed";
        m_service = std::make_unique<BackupRestoreService>(*m_preferences, std::move(environment));
        // Has to be set after construction: a service without this check refuses to back up at
        // all.
        m_service->setWritersBusyCheck([this] { return m_writersBusy; });
    }

    // The helper's process id is above 0 once one has been started. The wait after the signal
    // reaps it, so it has really ended before the temporary folder goes.
    void TearDown() override
    {
        // A restore helper started here waits for this process: it must not outlive the test.
        if (m_service && m_service->restoreHelper() > 0) {
            ::kill(m_service->restoreHelper(), SIGTERM);
            ::waitpid(m_service->restoreHelper(), nullptr, 0);
        }
    }

    // Members are destroyed in reverse order, so the service goes before the preferences it refers
    // to, and the folder both use is removed last.
    testing::TempDir m_root;
    BackupLocations m_locations;
    std::unique_ptr<platform::Preferences> m_preferences;
    std::unique_ptr<BackupRestoreService> m_service;
    std::vector<BackupAlert> m_alerts;
    std::string m_catalogueIdentity;
    int m_answer = 0;
    std::string m_mergedCatalogue;
    std::set<std::string> m_workingFiles;  // what the merge found unpacked
    bool m_mergedBackupWins = false;
    bool m_writersBusy = false;
    bool m_quitAccepted = false;
    int m_stackSplitsStarted = 0;
    std::vector<std::string> m_steps;  // drains, checkpoints and search-index starts, in order
    bool m_marksSaved = true;
    bool m_searchPausedByUser = false;
    std::function<void()> m_thumbnailBuildCompletion{};
    bool m_recordsReadable = true;
    std::vector<BookmarkDictionary> m_mergedBookmarks;  // what each restore handed the store's merge
    int64_t m_bookmarksAdded = 0;                       // what the merge answers
    ArchiveGrowthPoll::SizeReader m_readPartFileSize{};  // none: the file's own size
};

TEST_F(BackupService, ABackupWritesANamedArchiveAndSaysWhatItHolds)
{
    QCoro::waitFor(m_service->backUp(BackupMode::withThumbnails));
    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0].title, "Catalog with thumbnails backup complete");
    // Only the start is compared, as the file name that follows contains the time of the backup.
    EXPECT_TRUE(m_alerts[0].message.starts_with("1 photo or video backed up to \"Ovelmere-Backup-")) << m_alerts[0].message;
    EXPECT_NE(m_alerts[0].message.find("The thumbnail cache was included (1 file)."), std::string::npos);
    EXPECT_FALSE(m_service->isBackingUp());
    // Listing reads the manifest back out of the finished archive, so this checks what was written
    // and not what the service remembers.
    const auto list = QCoro::waitFor(m_service->listBackups());
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(list[0].manifest);
    EXPECT_EQ(list[0].manifest->backupMode, BackupMode::withThumbnails);
    EXPECT_TRUE(list[0].fileName.ends_with("-With-Thumbnails.zip"));
}

TEST_F(BackupService, ThePartFileIsMeasuredOffTheMainThreadAndAnAnswerAfterTheRunPublishesNothing)
{
    QThread* const mainThread = QCoreApplication::instance()->thread();
    // Atomic because the size reader runs on a pool thread while the test reads the values on the
    // main thread.
    std::atomic<int> reads = 0;
    std::atomic<bool> readOnMainThread = false;
    std::promise<void> release;
    // The shared future is captured by value, so the blocked reader holds its own copy for as long
    // as it waits.
    const std::shared_future<void> released = release.get_future().share();
    m_readPartFileSize = [&, released](const std::filesystem::path&) -> std::optional<int64_t> {
        ++reads;
        if (QThread::currentThread() == mainThread)
            readOnMainThread = true;  // waiting here would hang the run
        else
            released.wait();
        return 1'000'000;
    };
    // Returns although the size reader is still blocked, which shows that a backup does not wait
    // for its progress measurement.
    QCoro::waitFor(m_service->backUp(BackupMode::catalogueOnly));
    int changes = 0;
    // Connected only after the run, so what is counted can come from nothing but the late answer.
    QObject::connect(m_service.get(), &BackupRestoreService::stateChanged, [&changes] { ++changes; });
    release.set_value();
    // First the reader must end on its pool; then the events it posted to the main thread have to
    // be delivered, or a wrongly published answer would go unnoticed.
    EXPECT_TRUE(waitForPools({&blockingMetadataQueue()}, std::chrono::seconds(60)));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // The reader refers to local variables of this test and must not stay in the fixture once they
    // are gone.
    m_readPartFileSize = {};

    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0].title, "Catalog only backup complete");
    EXPECT_FALSE(readOnMainThread);
    EXPECT_EQ(reads, 1) << "no read starts while one is outstanding";
    EXPECT_EQ(m_service->progressFraction(), std::nullopt);
    EXPECT_EQ(changes, 0);
}

TEST_F(BackupService, PendingSearchMarksAreSavedBeforeTheCheckpointAndABackupThatCannotSaveThemWritesNothing)
{
    struct Case {
        bool marksSaved;
        std::vector<std::string> steps;
        std::string alertTitle;
        std::string alertMessage;  // empty: not compared
    };
    // The failing case comes first, while the backup folder is still empty; after a successful run
    // its archive would be there and "nothing written" could not be checked.
    for (const Case& c : {Case{false, {"drain", "search index"}, "Backup failed",
                               "Ovelmere could not save pending search index updates. No backup was written."},
                          Case{true, {"drain", "checkpoint", "search index"}, "Catalog only backup complete", ""}}) {
        SCOPED_TRACE(c.marksSaved);
        m_steps.clear();
        m_alerts.clear();
        m_marksSaved = c.marksSaved;
        QCoro::waitFor(m_service->backUp(BackupMode::catalogueOnly));
        EXPECT_EQ(m_steps, c.steps) << "the search index is asked for a pass once the backup has ended";
        ASSERT_EQ(m_alerts.size(), 1u);
        EXPECT_EQ(m_alerts[0].title, c.alertTitle);
        // The success message contains the archive's dated name, so only its title is compared.
        if (!c.alertMessage.empty()) {
            EXPECT_EQ(m_alerts[0].message, c.alertMessage);
        }
        EXPECT_FALSE(m_service->isBackingUp());
        EXPECT_EQ(std::filesystem::is_empty(m_root / "backups"), !c.marksSaved);
    }
}

TEST_F(BackupService, BusyWritersOrAMissingCheckRefuseWithTheAlertAndWriteNothing)
{
    m_writersBusy = true;
    QCoro::waitFor(m_service->backUp(BackupMode::catalogueOnly));
    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0].title, "Backup and restore are unavailable");
    m_service->setWritersBusyCheck({});
    // With the busy flag cleared, the second refusal can only come from the missing check. A
    // service that cannot ask has to assume that writers are active.
    m_writersBusy = false;
    QCoro::waitFor(m_service->backUp(BackupMode::catalogueOnly));
    EXPECT_EQ(m_alerts.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "backups"));
}

TEST_F(BackupService, AHeldCurationClaimKeepsABackupFromStartingAndTheBackupRefusesClaims)
{
    BackupRestoreService* service = m_service.get();
    // The lease asks the service whether it is busy, and the service asks the lease below how many
    // claims are held. Each side can refuse the other, whichever came first.
    CatalogueCurationLease lease([service] {
        return CatalogueCurationLease::BackupRestoreState{.isBackingUp = service->isBackingUp(),
                                                          .isRestoring = service->isRestoring(),
                                                          .busyEpoch = service->busyEpoch()};
    });
    m_service->setWritersBusyCheck([&lease] {
        WriterActivity activity;
        activity.curationClaims = lease.activeClaimCount();
        return backupWritersBusy(activity);
    });
    std::optional<CatalogueCurationLease::Claim> claim = lease.claim();
    ASSERT_TRUE(claim);
    QCoro::waitFor(m_service->backUp(BackupMode::catalogueOnly));
    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0].title, "Backup and restore are unavailable");
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "backups"));

    // The release has to bring the count of active claims back to 0, or the next backup would be
    // refused as well.
    claim->release();
    std::vector<bool> grantedDuringBackup;
    ovelmere::testing::AlertAnswerer answerer({});
    // Tries for a claim on the first two state changes during the backup, when the lease must
    // refuse. The cap at two keeps the expected list the same however many changes follow.
    QObject::connect(m_service.get(), &BackupRestoreService::stateChanged, [&] {
        if (service->isBackingUp() && grantedDuringBackup.size() < 2)
            grantedDuringBackup.push_back(lease.claim().has_value());
    });
    QCoro::waitFor(m_service->backUp(BackupMode::catalogueOnly));
    EXPECT_FALSE(std::filesystem::is_empty(m_root / "backups")) << "with the claim released the backup runs";
    EXPECT_EQ(grantedDuringBackup, (std::vector<bool>{false, false}));
    // Two refused claims in one run lead to a single alert, so a user who keeps clicking is not
    // told again and again.
    ASSERT_EQ(answerer.seen().size(), 1u) << "told once for the run";
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Not right now \u2014 a backup is running"));
    // A refused claim must not be counted, since it would block later backups with nothing left to
    // release it.
    EXPECT_EQ(lease.activeClaimCount(), 0);
}

TEST_F(BackupService, AFileRemovedWhileTheAppDataIsListedIsLeftOutOfTheBackup)
{
    const std::filesystem::path journal = m_locations.appData / "catalogue.db.wal";
    writeText(journal, "write-ahead log");
    // Removes the journal at the moment it is measured: it has been found in the folder but is
    // gone before its size is read, as happens when a database folds its log into the main file.
    setInventoryMeasureHookForTesting([journal](const std::filesystem::path& item) {
        if (item == journal)
            std::filesystem::remove(item);
    });
    QCoro::waitFor(m_service->backUp(BackupMode::catalogueOnly));
    // The hook is not tied to this service, so it is cleared before the first ASSERT could end the
    // test and leave it in place for others.
    setInventoryMeasureHookForTesting({});
    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0].title, "Catalog only backup complete") << m_alerts[0].message;
    const auto list = QCoro::waitFor(m_service->listBackups());
    ASSERT_EQ(list.size(), 1u);
    const BackupZipReader archive(list[0].url);
    // find gives the entry's index, from 0 upwards, or a negative number when the archive has no
    // such entry.
    EXPECT_GE(archive.find("appdata/catalogue.db"), 0);
    EXPECT_LT(archive.find("appdata/catalogue.db.wal"), 0);
}

TEST_F(BackupService, ACatalogueReplacedMidBackupFailsWithTheSourceChangedAlert)
{
    m_catalogueIdentity = "1:2:3:4";  // not the file on disk
    // Nothing on disk is changed here; the identity that differs is enough for the service to take
    // its source as replaced and to remove what it had written.
    QCoro::waitFor(m_service->backUp(BackupMode::catalogueOnly));
    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0].title, "Backup failed");
    EXPECT_EQ(m_alerts[0].message, "Could not write the backup zip: A backup source changed while it was being read.");
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "backups"));
}

TEST_F(BackupService, ARestoreWhoseQuitIsRefusedStaysArmedAndRefusesASecondOne)
{
    QCoro::waitFor(m_service->backUp(BackupMode::catalogueOnly));
    const auto list = QCoro::waitFor(m_service->listBackups());
    ASSERT_EQ(list.size(), 1u);
    m_alerts.clear();
    m_answer = 1;  // "Restore and Restart"
    // The answer 1 confirms the restore, and the refused quit then produces the second alert.
    QCoro::waitFor(m_service->requestFullRestore(list[0]));
    ASSERT_EQ(m_alerts.size(), 2u);
    EXPECT_EQ(m_alerts[0].title, "Replace your current catalog with this backup?");
    EXPECT_EQ(m_alerts[1].title, "Restore paused");
    EXPECT_FALSE(m_service->isRestoring());
    // Marker and staging folder both stay, so the swap can still happen after a later quit. The
    // live catalogue is untouched until then, because the app still has it open.
    EXPECT_TRUE(std::filesystem::exists(m_locations.restoreSwapMarker()));
    EXPECT_TRUE(std::filesystem::exists(m_locations.stagingFolder() / "appdata/catalogue.db"));
    EXPECT_EQ(readText(m_locations.appData / "catalogue.db"), "catalogue bytes");

    m_alerts.clear();
    // Refused with a single alert and no confirmation before it: a second restore would overwrite
    // the staging folder that the armed swap still needs.
    QCoro::waitFor(m_service->requestFullRestore(list[0]));
    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0].title, "Ovelmere is finishing a restore");
    std::filesystem::remove(m_locations.restoreSwapMarker());  // lets the waiting helper find nothing to do
}

TEST_F(BackupService, AnAdditiveRestoreMergesTheUnpackedCatalogueAndReportsWhatCameAlong)
{
    QCoro::waitFor(m_service->backUp(BackupMode::catalogueOnly));
    const auto list = QCoro::waitFor(m_service->listBackups());
    ASSERT_EQ(list.size(), 1u);
    m_alerts.clear();
    m_answer = 1;  // "Restore"
    QCoro::waitFor(beginAdditiveRestore(*m_service, list[0], BackupRestoreService::CollisionPolicy::ask));
    ASSERT_EQ(m_alerts.size(), 2u);
    EXPECT_EQ(m_alerts[0].title, "Add this backup to your current catalog?");
    EXPECT_EQ(m_alerts[0].style, BackupAlert::Style::informational);
    EXPECT_EQ(m_alerts[0].buttons, (std::vector<std::string>{"Cancel", "Restore"}));
    EXPECT_EQ(m_alerts[1].title, "Additive restore complete");
    EXPECT_EQ(m_alerts[1].message, "2 photos added from the backup.\n1 keyword entry, 2 people, and 0 saved queries came "
                                   "along.\nThis Catalog Only backup did not include thumbnails; Ovelmere will rebuild any "
                                   "that are missing.");
    EXPECT_EQ(m_mergedCatalogue, "catalogue bytes");
    EXPECT_FALSE(m_mergedBackupWins) << "no collisions: the current versions win without asking";
    // Work left for after the merge is recorded for later: a review of the import, an audit of the
    // sources and a split of mixed stacks.
    EXPECT_TRUE(m_service->pendingAdditiveImportReview());
    EXPECT_TRUE(m_preferences->boolValue("postRestoreSourceAuditPending"));
    EXPECT_EQ(m_stackSplitsStarted, 1) << "merged stacks may mix file types";
    EXPECT_FALSE(m_service->isRestoring());
    // The merge's working folder must be gone once the restore has ended, whatever else the
    // temporary folder holds.
    for (const auto& item : std::filesystem::directory_iterator(m_root / "tmp"))
        EXPECT_FALSE(item.path().filename().string().starts_with("ovelmere-merge-")) << item.path();
}

// An entry of the app data folder the merge does not read stays in the archive: it is never
// written to the temporary folder, and the report tells only what the merge brought.
TEST_F(BackupService, AnAdditiveRestoreLeavesWhatTheMergeDoesNotReadInTheArchiveOutOfItsReport)
{
    // Lies in the app data folder, so the backup takes it along, yet it is not among the files a
    // merge needs.
    writeText(m_locations.appData / "bomb.bin", std::string(4096, 'b'));
    writeText(m_locations.appData / "vector-store/vectors.duckdb", "vectors");
    writeText(m_locations.preferencesFile, "{}");
    QCoro::waitFor(m_service->backUp(BackupMode::catalogueOnly));
    const auto list = QCoro::waitFor(m_service->listBackups());
    ASSERT_EQ(list.size(), 1u);
    m_alerts.clear();
    m_answer = 1;  // "Restore"
    QCoro::waitFor(beginAdditiveRestore(*m_service, list[0], BackupRestoreService::CollisionPolicy::currentWins));
    // The exact set is compared, so an additional unpacked file fails the test just as a missing
    // one does.
    EXPECT_EQ(m_workingFiles, (std::set<std::string>{"appdata/catalogue.db", "appdata/vector-store/vectors.duckdb",
                                                     "preferences/preferences.json"}));
    ASSERT_EQ(m_alerts.size(), 2u);
    EXPECT_EQ(m_alerts[1].title, "Additive restore complete");
    EXPECT_TRUE(m_alerts[1].message.ends_with(
        "\nThis Catalog Only backup did not include thumbnails; Ovelmere will rebuild any that are missing."))
        << m_alerts[1].message;
    EXPECT_EQ(m_alerts[1].message.find("bomb.bin"), std::string::npos) << m_alerts[1].message;
}

// The folder grants go through the folder-access store's merge, which alone writes the store.
TEST_F(BackupService, AnAdditiveRestoreHandsTheBackupsFolderGrantsToTheStoresMergeAndReportsWhatItAdded)
{
    // The folder has to exist before a bookmark for it can be minted.
    std::filesystem::create_directories(m_root / "Trip");
    const platform::MintedBookmark trip = platform::mintBookmark((m_root / "Trip").string());
    ASSERT_TRUE(trip.ok());
    const BookmarkDictionary granted{{(m_root / "Trip").string(), trip.data}};
    // Stored before the backup so that the archive contains the grant, then removed below so that
    // the live store lacks it when the restore begins.
    ASSERT_TRUE(writeBookmarkDictionary(*m_preferences, "scannedDirectoryBookmarks", granted).ok());
    QCoro::waitFor(m_service->backUp(BackupMode::catalogueOnly));
    const auto list = QCoro::waitFor(m_service->listBackups());
    ASSERT_EQ(list.size(), 1u);
    m_preferences->remove("scannedDirectoryBookmarks");
    m_answer = 1;  // "Restore"
    // The same grant is handed over both times and only the merge's answer changes. The report
    // line and the activation must follow the number added, not the number found in the backup.
    for (const int64_t added : {1, 0}) {
        SCOPED_TRACE(added);
        m_alerts.clear();
        m_steps.clear();
        m_mergedBookmarks.clear();
        m_bookmarksAdded = added;
        QCoro::waitFor(beginAdditiveRestore(*m_service, list[0], BackupRestoreService::CollisionPolicy::ask));
        EXPECT_EQ(m_mergedBookmarks, std::vector<BookmarkDictionary>{granted});
        EXPECT_FALSE(m_preferences->hasStoredValue("scannedDirectoryBookmarks")) << "the restore wrote the store itself";
        ASSERT_EQ(m_alerts.size(), 2u);
        EXPECT_EQ(m_alerts[1].message.ends_with("\n1 folder-access bookmark restored."), added == 1) << m_alerts[1].message;
        // Guards the front() below, which must not be called on an empty list.
        ASSERT_FALSE(m_steps.empty());
        EXPECT_EQ(m_steps.front() == "folder grants", added == 1) << "the grants are activated only when some were added";
    }
}

TEST_F(BackupService, AnAdditiveRestoreAsksForASearchPassAsItEndsAndAgainOnceTheNewRowsHaveThumbnails)
{
    QCoro::waitFor(m_service->backUp(BackupMode::catalogueOnly));
    const auto list = QCoro::waitFor(m_service->listBackups());
    ASSERT_EQ(list.size(), 1u);
    m_answer = 1;  // "Restore"
    // The search pass is asked for last, when the restore is over; an earlier request would meet a
    // service that is still busy.
    const std::vector<std::string> restoreSteps{"records", "access for 1", "thumbnails for 1", "search index"};
    for (const bool pausedByUser : {false, true}) {
        SCOPED_TRACE(pausedByUser);
        m_steps.clear();
        m_searchPausedByUser = pausedByUser;
        QCoro::waitFor(beginAdditiveRestore(*m_service, list[0], BackupRestoreService::CollisionPolicy::ask));
        EXPECT_EQ(m_steps, restoreSteps) << "a Catalog Only backup asks for the folders its thumbnails are built from";
        ASSERT_TRUE(m_thumbnailBuildCompletion) << "the new rows owe thumbnails";
        // Cleared so that the check after the completion can succeed only if the completion itself
        // sets the flag again.
        m_preferences->setBool("searchIndexPassPending", false);
        // Takes the callback out of the fixture before calling it, so the next round's check
        // cannot be satisfied by the one left from this round.
        std::exchange(m_thumbnailBuildCompletion, {})();
        EXPECT_TRUE(m_preferences->boolValue("searchIndexPassPending"));
        // The four restore steps become five when the completion starts a pass. With the user's
        // pause in force they stay four, and only the pending flag remembers the work.
        EXPECT_EQ(m_steps.size(), restoreSteps.size() + (pausedByUser ? 0 : 1))
            << "a pause by the user holds the automatic pass";
    }

    // Records that cannot all be read go to the owed-thumbnail report and start no build.
    m_steps.clear();
    m_recordsReadable = false;
    m_preferences->setBool("thumbnailBuildInProgress", false);
    QCoro::waitFor(beginAdditiveRestore(*m_service, list[0], BackupRestoreService::CollisionPolicy::ask));
    EXPECT_EQ(m_steps, (std::vector<std::string>{
                           "records", "owed thumbnails, additive restore: Thumbnail record inventory could not be verified.",
                           "search index"}));
    // The flag stays set although no build has started, so the missing thumbnails remain owed
    // rather than forgotten.
    EXPECT_TRUE(m_preferences->boolValue("thumbnailBuildInProgress"));
}

// A chosen path that is no readable folder fails as unreadable, whether it is to hold backups or
// to be restored from.
TEST_F(BackupService, AChosenPathThatIsNoFolderIsRefusedAsUnreadableForEitherPurpose)
{
    // The chooser still answers this path, but a plain file now lies there, so the choice itself
    // succeeds and reading it as a folder fails.
    std::filesystem::remove_all(m_root / "backups");
    writeText(m_root / "backups", "not a folder");
    for (const auto purpose : {BackupRestoreService::FolderPurpose::backup, BackupRestoreService::FolderPurpose::restore}) {
        m_alerts.clear();
        EXPECT_EQ(QCoro::waitFor(m_service->chooseBackupFolder(purpose)), std::nullopt);
        ASSERT_EQ(m_alerts.size(), 1u);
        EXPECT_EQ(m_alerts[0].title, "Cannot save the backup location");
        EXPECT_EQ(m_alerts[0].message, "You don't have permission to read the folder \"backups\".");
    }
}

TEST_F(BackupService, ReplayAppliesRestoredPreferencesAndTheHandoffRetiresTheMarker)
{
    // With no pending file there is nothing to apply: the replay counts as successful and the
    // state is the ordinary one.
    EXPECT_TRUE(QCoro::waitFor(m_service->replayRestoredPreferencesIfNeeded()));
    EXPECT_EQ(m_service->handoffState(), RestoredPreferencesHandoff::ordinary);

    // A new service over the same preferences and environment plays the next launch, because the
    // handoff state belongs to the service object.
    auto other = std::make_unique<BackupRestoreService>(*m_preferences, m_service->environment());
    m_preferences->set("scannedDirectoryBookmarks", nlohmann::json{{"/live", "bGl2ZQ=="}});
    writeText(m_locations.pendingPreferencesFile(),
              R"({"postRestoreSourceAuditPending": true, "searchIndexPassPending": true, "fileImportTriesRecord": 3,)"
              R"( "scannedDirectoryBookmarks": {"/restored": "cmVzdG9yZWQ="}})");
    EXPECT_TRUE(QCoro::waitFor(other->replayRestoredPreferencesIfNeeded()));
    EXPECT_EQ(other->handoffState(), RestoredPreferencesHandoff::replayed);
    // Set to true in SetUp and absent from the pending file. The replay must replace the settings
    // as a whole, not merge them into the live ones.
    EXPECT_FALSE(m_preferences->boolValue("cullingPassPending")) << "a key the backup lacked stayed";
    EXPECT_TRUE(m_preferences->boolValue("searchIndexPassPending"));
    EXPECT_EQ(m_preferences->value("scannedDirectoryBookmarks"), nlohmann::json({{"/restored", "cmVzdG9yZWQ="}}))
        << "the backup's folder grants replace the live ones";
    // Only this second step deletes the pending file. An end between the two steps therefore
    // leaves the file in place, and the next launch can replay it.
    EXPECT_TRUE(QCoro::waitFor(other->finishRestoredSettingsHandoff()));
    EXPECT_EQ(other->handoffState(), RestoredPreferencesHandoff::retired);
    // The key came in with the pending file, and finishing the handoff drops it from the settings
    // again.
    EXPECT_FALSE(m_preferences->hasStoredValue("fileImportTriesRecord"));
    EXPECT_FALSE(std::filesystem::exists(m_locations.pendingPreferencesFile()));

    auto third = std::make_unique<BackupRestoreService>(*m_preferences, m_service->environment());
    std::vector<std::string> lines;
    // Keeps only the messages with this opening and cuts it off, so that the lines compared below
    // hold the reason alone.
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) {
        if (message.text.starts_with("Full restore could not apply pending preferences: "))
            lines.push_back(message.text.substr(std::string_view("Full restore could not apply pending preferences: ").size()));
    });
    // Valid JSON, but an array and not an object, so it parses and is then refused for its shape.
    writeText(m_locations.pendingPreferencesFile(), "[1, 2]");
    EXPECT_FALSE(QCoro::waitFor(third->replayRestoredPreferencesIfNeeded()));
    // A failed replay leaves the state waiting and the file in place, which is why the same
    // service can be asked again with each of the next texts.
    EXPECT_EQ(third->handoffState(), RestoredPreferencesHandoff::awaitingReplay);
    writeText(m_locations.pendingPreferencesFile(), "{\"postRestoreSourceAuditPending\": tru");
    EXPECT_FALSE(QCoro::waitFor(third->replayRestoredPreferencesIfNeeded()));
    writeText(m_locations.pendingPreferencesFile(), "{\"fileImportTriesRecord\" 3}");
    EXPECT_FALSE(QCoro::waitFor(third->replayRestoredPreferencesIfNeeded()));
    // A double reaches only to about 1.8e308, so 1e999 is well-formed text without a value that
    // could be stored.
    writeText(m_locations.pendingPreferencesFile(), "{\"fileImportTriesRecord\": 1e999}");
    EXPECT_FALSE(QCoro::waitFor(third->replayRestoredPreferencesIfNeeded())) << "a number too large fails the replay too";
    EXPECT_EQ(third->handoffState(), RestoredPreferencesHandoff::awaitingReplay);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "The pending restored preferences are not a dictionary property list.");
    EXPECT_NE(lines[1].find("parse error"), std::string::npos) << "a text that does not parse says why: " << lines[1];
    EXPECT_TRUE(lines[2].ends_with("expected ':'")) << "the parser's own token names stay: " << lines[2];
    EXPECT_NE(lines[3].find("number overflow"), std::string::npos) << lines[3];
    // The pending file holds the user's settings, so an error may name the parser's complaint but
    // must not quote what it read.
    for (const std::string& line : lines)
        EXPECT_TRUE(line.find("tru") == std::string::npos && line.find("1e999") == std::string::npos)
            << "the file's own text stays out of the log: " << line;
}

TEST_F(BackupService, ASetAsideCopyIsDeletedOnlyAfterItsConfirmationAndNeverWhileARestoreIsArmed)
{
    const std::filesystem::path shelf = m_locations.applicationSupport() / "Ovelmere-PreRestore-2026-01-31-090500";
    // This text is 22 bytes long, the size passed to deleteSetAsideCopy below.
    writeText(shelf / "appdata/catalogue.db", "the replaced catalogue");
    SetAsideCopiesDialog dialog(*m_service);
    QCoro::waitFor(dialog.refresh());
    const auto copies = scanSetAsideCopies(m_locations.applicationSupport()).copies;
    ASSERT_EQ(copies.size(), 1u);

    // The existence of the marker is what counts as an armed restore. The single alert shows that
    // the refusal comes before any confirmation, although the answer would have been "Delete".
    writeText(m_locations.restoreSwapMarker(), "armed");
    m_answer = 1;
    EXPECT_FALSE(QCoro::waitFor(m_service->deleteSetAsideCopy(copies[0], 22)));
    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0].title, "Cannot delete this copy right now");
    std::filesystem::remove(m_locations.restoreSwapMarker());

    // The confirmation names the restore's date in the locale's words, or says it is unknown.
    const QLocale locale;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SetAsideCopy dated = copies[0];
    // Built from local time because the alert shows local time too, so "9:05" comes out in
    // whatever time zone the test runs.
    dated.createdAt = std::chrono::system_clock::time_point(
        std::chrono::seconds(QDateTime(QDate(2026, 1, 31), QTime(9, 5)).toSecsSinceEpoch()));
    SetAsideCopy undated = copies[0];
    undated.createdAt.reset();
    const std::pair<SetAsideCopy, const char*> dates[] = {
        {dated, "during a restore on Jan 31, 2026 at 9:05"},
        {undated, "during a restore on an earlier restore \u2014 and,"},
    };
    m_answer = 0;  // "Cancel"
    for (const auto& [copy, date] : dates) {
        m_alerts.clear();
        // Without a size the alert has to say so and still ask, since measuring a large copy may
        // take longer than the user wants to wait.
        EXPECT_FALSE(QCoro::waitFor(m_service->deleteSetAsideCopy(copy, std::nullopt)));
        ASSERT_EQ(m_alerts.size(), 1u);
        EXPECT_NE(m_alerts[0].message.find("(size not calculated yet)"), std::string::npos);
        EXPECT_NE(m_alerts[0].message.find(date), std::string::npos) << m_alerts[0].message;
    }
    QLocale::setDefault(locale);
    EXPECT_TRUE(std::filesystem::exists(shelf));
    m_answer = 1;  // "Delete"
    EXPECT_TRUE(QCoro::waitFor(m_service->deleteSetAsideCopy(copies[0], 22)));
    EXPECT_FALSE(std::filesystem::exists(shelf));
    // The folder is already gone, so a copy listed earlier is refused with an alert and not
    // reported as deleted a second time.
    EXPECT_FALSE(QCoro::waitFor(m_service->deleteSetAsideCopy(copies[0], 22)));
    EXPECT_EQ(m_alerts.back().title, "Cannot delete this copy");
}

// The dialog measures on the set-aside size queue, one folder at a time: while that queue is
// busy, the copy is listed and its size waits its turn.
TEST_F(BackupService, TheSetAsideDialogMeasuresAfterTheSizeQueuesCurrentFolder)
{
    writeText(m_locations.applicationSupport() / "Ovelmere-PreRestore-2026-01-31-090500/appdata/catalogue.db",
              "the replaced catalogue");
    std::promise<void> release;
    // Occupies the size queue with a task that waits for the release, so the dialog's own
    // measurement has to line up behind it.
    QFuture<void> busy = QtConcurrent::run(&setAsideSizeQueue(), [held = release.get_future().share()] { held.wait(); });
    SetAsideCopiesDialog dialog(*m_service);
    // Started but not waited for, as it cannot finish while the queue is held.
    QCoro::Task<void> refreshing = dialog.refresh();
    const auto* list = dialog.findChild<QListWidget*>();
    // The result is kept and asserted only after the release; an ASSERT here would leave the test
    // with the queue still occupied.
    const bool listed = testing::waitUntil([list] { return list->count() == 1; });
    // Whatever the dialog handed to the metadata lane has ended and been shown.
    blockingMetadataQueue().waitForDone();
    // Several rounds, because handling one event may post the next; a size wrongly measured
    // outside the queue would have shown itself by now.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    const QString waiting = listed ? list->item(0)->text() : QString();
    release.set_value();
    busy.waitForFinished();
    // Finishes the refresh before the dialog is destroyed, and only after the queue is free, or
    // this would wait forever.
    QCoro::waitFor(std::move(refreshing));
    ASSERT_TRUE(listed);
    EXPECT_TRUE(waiting.endsWith(QStringLiteral("measuring\u2026"))) << waiting.toStdString();
    EXPECT_FALSE(list->item(0)->text().endsWith(QStringLiteral("measuring\u2026"))) << "measured once the queue is free";
}

TEST_F(BackupService, AResetWhoseQuitIsRefusedIsCalledOffAndDeletesNothing)
{
    // The reset has its own quit request, separate from the service's, and this one always
    // refuses.
    AppDataResetService reset(*m_service, {.requestTermination = [] { return false; }});
    m_answer = 1;  // "Reset and Quit"
    reset.resetAllData();
    ASSERT_GE(m_alerts.size(), 2u);
    EXPECT_EQ(m_alerts[0].title, "Reset all Ovelmere data?");
    EXPECT_EQ(m_alerts.back().title, "Reset was not completed");
    EXPECT_FALSE(reset.isTerminatingForReset());
    EXPECT_EQ(readText(m_locations.appData / "catalogue.db"), "catalogue bytes");
    // The files prepared for the deletion must be gone after the refused quit, so that nothing can
    // carry out the reset later.
    for (const auto& item : std::filesystem::directory_iterator(m_root / "tmp"))
        EXPECT_FALSE(item.path().filename().string().starts_with("ovelmere-reset-")) << item.path();

    m_alerts.clear();
    m_answer = 0;  // Return: "Cancel" is the default
    reset.resetAllData();
    ASSERT_EQ(m_alerts.size(), 1u);
    // The default button has to be the harmless one, because pressing Return without reading must
    // not erase the data.
    EXPECT_EQ(m_alerts[0].defaultButton, 0);
    EXPECT_EQ(m_alerts[0].buttons[0], "Cancel");
}

}  // namespace
}  // namespace ovelmere
