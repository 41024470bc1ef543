/*
 * Runs whole imports against real folders, a real catalogue and a real copy service, and checks
 * the files on disk, the catalogue's contents and the alerts shown. Harness builds the services
 * and collects alerts in a list instead of opening boxes, while the fixture lays out a small card
 * and an empty destination. QCoro::waitFor drives each import to its end from the test's thread.
 * The remaining tests call the alert texts, the merging of results, the choice of folders to
 * catalogue and the reading of file facts directly, without an import.
 */
#include "app/fileimport/removable/RemovableStorageImportService.h"

#include <cerrno>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QApplication>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/cloud/CloudFileClass.h"
#include "app/fileimport/removable/RemovableImportAlerts.h"
#include "app/fileimport/testing/ImportTreeFixture.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/infrastructure/testing/PoolHold.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/service/ScanService.h"
#include "app/scan/testing/ReaderHarness.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

// The services one import needs, with their files below `root`. A test creates one at its start,
// since the catalogue has to be initialised before anything is imported or looked up.
struct Harness {
    explicit Harness(const fs::path& root) : preferences(root / "preferences.json")
    {
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((root / "library" / "catalogue.db").string())));
    }

    // Builds a new service and destroys the one from an earlier call, so a reference returned
    // before is no longer valid. The alert callback returns at once, so an import under test does
    // not stop at a box.
    RemovableStorageImportService& service(std::function<QCoro::Task<bool>()> admission = {},
                                           std::chrono::milliseconds copyWait = std::chrono::hours(1))
    {
        imports = std::make_unique<RemovableStorageImportService>(RemovableStorageImportService::Services{
            .scan = scan, .copy = copy, .preferences = preferences, .writerAdmission = std::move(admission),
            .showAlert = [this](const ImportAlert& alert) { alerts.push_back(alert); }, .copyWait = copyWait});
        return *imports;
    }

    // Needed where an import stops waiting before its copy ends. Events are processed meanwhile,
    // so work posted to this thread can go on.
    void waitForCopy()
    {
        while (copy.isRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    // The files below `folder` that the catalogue knows, as paths relative to it. Each file is
    // asked about alone: an empty list of uncatalogued paths means that this one is catalogued.
    std::set<std::string> cataloguedUnder(const fs::path& folder)
    {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() &&
                QCoro::waitFor(coreapi::filterUncataloguedPaths({entry.path().string()})).paths.empty())
                found.insert(fs::relative(entry.path(), folder).string());
        return found;
    }

    testing::ReaderHarness readers;
    platform::Preferences preferences;
    QThreadPool metadataLane;
    QThreadPool wholeMachineLane;
    ScanService scan{readers.reader, preferences, metadataLane, wholeMachineLane};
    CopyService copy{CopyService::Services{}};
    // Declared after the scan service, the copy service and the preferences it refers to, so it is
    // destroyed before them.
    std::unique_ptr<RemovableStorageImportService> imports;
    std::vector<ImportAlert> alerts;
};

class RemovableStorageImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests pass the "card" folder two levels up as the source, so the listing has to
        // descend to find the photos.
        card = folders.root() / "card" / "DCIM" / "100QX";
        fs::create_directories(card);
        // The default tags carry the capture date 2024:05:06 07:08:09, which sorts a copy into
        // "2024/05_may/06". plain.jpg gets no tags and so goes to "Undated".
        const ovelmere::testing::FixtureTags tags;
        ovelmere::testing::writeJpegFixture(card / "IMG_0001.JPG", 32, 24, &tags);
        ovelmere::testing::writeJpegFixture(card / "IMG_0002.JPG", 40, 30, &tags);
        ovelmere::testing::writeJpegFixture(card / "plain.jpg", 20, 10, nullptr);
        destination = folders.root() / "Imported";
        fs::create_directories(destination);
    }

    ovelmere::testing::IsolatedUserFolders folders;
    fs::path card;
    fs::path destination;
};

// Covers both ways of cataloguing with one service: dated copies go through the folder pass, then
// undivided copies at the top go through the file-list ingest. The second run also shows that the
// first left the service ready for another.
TEST_F(RemovableStorageImport, CopiesIntoDatedFoldersAndCataloguesTheCopies)
{
    Harness app(folders.root());
    app.preferences.setBool(kCopyOrganizeByDateKey, true);
    RemovableStorageImportService& service = app.service();
    QCoro::waitFor(service.requestImport((folders.root() / "card").string(), destination.string(), false));
    EXPECT_EQ(app.cataloguedUnder(destination),
              (std::set<std::string>{"2024/05_may/06/IMG_0001.JPG", "2024/05_may/06/IMG_0002.JPG", "Undated/plain.jpg"}));
    EXPECT_TRUE(app.alerts.empty());
    EXPECT_FALSE(service.isRunning());
    EXPECT_FALSE(service.isCardImportCataloging());

    app.preferences.setBool(kCopyOrganizeByDateKey, false);
    const fs::path top = folders.root() / "Top";
    fs::create_directories(top);
    // The folders the cataloguing finished are recorded where Folder Sync keeps them.
    std::set<std::string> recorded;
    service.setRecordDirectories(
        [&recorded](std::set<std::string> folders, std::map<std::string, ScannedEmptyFolder>) -> QCoro::Task<void> {
            recorded.insert(folders.begin(), folders.end());
            co_return;
        });
    QCoro::waitFor(service.requestImport((folders.root() / "card").string(), top.string(), false));
    EXPECT_EQ(app.cataloguedUnder(top), (std::set<std::string>{"IMG_0001.JPG", "IMG_0002.JPG", "plain.jpg"}));
    // Copies at the top are ingested as single files, yet the folder that holds them is still
    // recorded as finished.
    EXPECT_TRUE(recorded.contains(top.string())) << "recorded: " << recorded.size();
}

// The copy is planned as every copy is: a card imported again into the same folder leaves out
// the photos already there with their capture date, and says so; one without a date is copied
// again under a numbered name.
TEST_F(RemovableStorageImport, ACardImportedAgainLeavesOutThePhotosAlreadyAtTheDestination)
{
    Harness app(folders.root());
    RemovableStorageImportService& service = app.service();
    QCoro::waitFor(service.requestImport((folders.root() / "card").string(), destination.string(), false));
    const std::set<std::string> first = app.cataloguedUnder(destination);
    ASSERT_EQ(first, (std::set<std::string>{"IMG_0001.JPG", "IMG_0002.JPG", "plain.jpg"}));

    QCoro::waitFor(service.requestImport((folders.root() / "card").string(), destination.string(), false));
    // Read from the disk and not from the catalogue, so an extra copy that was left uncatalogued
    // would show up too.
    std::set<std::string> onDisk;
    for (const auto& entry : fs::recursive_directory_iterator(destination))
        if (entry.is_regular_file())
            onDisk.insert(fs::relative(entry.path(), destination).string());
    EXPECT_EQ(onDisk, (std::set<std::string>{"IMG_0001.JPG", "IMG_0002.JPG", "plain.jpg", "01_version_plain.jpg"}));
    ASSERT_TRUE(app.copy.lastResult());
    // The three card files split into two left out as identical and one copied, the undated
    // plain.jpg.
    EXPECT_EQ(app.copy.lastResult()->identicalAtDestinationSkipped, 2);
    EXPECT_EQ(app.copy.lastResult()->copiedCount, 1);
    EXPECT_TRUE(app.cataloguedUnder(destination).contains("01_version_plain.jpg"));
}

TEST_F(RemovableStorageImport, AnEmptySourceSaysNoImagesFound)
{
    Harness app(folders.root());
    const fs::path empty = folders.root() / "blank";
    // The source has a folder but no media file. Nothing fails to open, so the alert is the one
    // for no images and not the one for failed look-ups.
    fs::create_directories(empty / "DCIM");
    QCoro::waitFor(app.service().requestImport(empty.string(), destination.string(), false));
    ASSERT_EQ(app.alerts.size(), 1u);
    EXPECT_EQ(app.alerts[0], noImagesFoundAlert(empty.string()));
    EXPECT_TRUE(fs::is_empty(destination));
}

TEST_F(RemovableStorageImport, ASecondRequestWhileOneRunsDoesNothing)
{
    Harness app(folders.root());
    RemovableStorageImportService& service = app.service();
    // Without an admission to wait for, the call itself runs to the first file listing, so the
    // running flag is already set when it returns. The task is kept and finished further down.
    auto first = service.requestImport((folders.root() / "card").string(), destination.string(), false);
    ASSERT_TRUE(service.isRunning());
    const fs::path other = folders.root() / "Other";
    fs::create_directories(other);
    QCoro::waitFor(service.requestImport((folders.root() / "card").string(), other.string(), false));
    QCoro::waitFor(std::move(first));
    EXPECT_TRUE(fs::is_empty(other));
    EXPECT_EQ(app.cataloguedUnder(destination).size(), 3u);
}

TEST_F(RemovableStorageImport, AnImportWhoseServiceGoesWhileItReadsTheCardCopiesNothingAndSaysNothing)
{
    Harness app(folders.root());
    // The card is read on the metadata queue, held here until the service has gone.
    ovelmere::testing::PoolHold hold(blockingMetadataQueue());
    // Each thread of the pool has to be taken; a free one would list the card before the service
    // is destroyed and the test would miss its case.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return hold.holdsEveryThread(); }, 10000));
    auto importing = app.service().requestImport((folders.root() / "card").string(), destination.string(), false);
    app.imports.reset();  // the application quits while the card is read
    hold.release();
    // The suspended coroutine outlives the service and still has to finish: it resumes, finds its
    // QPointer empty and returns without planning a copy.
    QCoro::waitFor(std::move(importing));
    EXPECT_TRUE(fs::is_empty(destination));
    EXPECT_TRUE(app.alerts.empty());
    EXPECT_FALSE(app.copy.isRunning());
}

TEST_F(RemovableStorageImport, ARefusedAdmissionIsToldOnce)
{
    Harness app(folders.root());
    int asked = 0;
    auto refuse = [&asked]() -> QCoro::Task<bool> {
        ++asked;
        co_return false;
    };
    RemovableStorageImportService& service = app.service(refuse);
    QCoro::waitFor(service.requestImport((folders.root() / "card").string(), destination.string(), false));
    // The refusal ends the request at once: the admission is not asked a second time, and the
    // running flag was not set yet.
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(app.alerts.size(), 1u);
    EXPECT_EQ(app.alerts[0], importAdmissionRefusedAlert());
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(fs::is_empty(destination));
}

TEST_F(RemovableStorageImport, ACopyThatOutlastsTheWaitIsNotReportedComplete)
{
    Harness app(folders.root());
    // The zero timer starts before the copy does, and the test relies on it delivering its empty
    // result before the copy delivers a real one.
    RemovableStorageImportService& service = app.service({}, std::chrono::milliseconds(0));
    QCoro::waitFor(service.requestImport((folders.root() / "card").string(), destination.string(), false));
    // The import has returned while the copy may still be writing, so it is waited for before the
    // harness and its folders go.
    app.waitForCopy();
    ASSERT_FALSE(app.alerts.empty());
    // Nothing on this card fails to be read, so no look-up alert follows and the report is the
    // last alert.
    const ImportAlert& report = app.alerts.back();
    EXPECT_NE(report.informativeText.find(copyUnfinishedAdvice()), std::string::npos);
}

// Another catalogue job holds the scan service while the copies are catalogued: the copies stay on
// disk uncatalogued, the deferral is told, then the lookup alert of what the card did not give.
TEST_F(RemovableStorageImport, CataloguingMetByAnotherJobIsToldDeferredAndTheCopiesStayOnDisk)
{
    Harness app(folders.root());
    app.preferences.setBool(kCopyOrganizeByDateKey, true);
    // A name the library cannot hold: the card's listing records it and leaves it out.
    ovelmere::testing::writeJpegFixture(card / "bad\xff.jpg", 8, 8, nullptr);
    RemovableStorageImportService& service = app.service();
    // Remembers that the flag was up at some point, because it is down again by the time the
    // import returns.
    bool cataloguing = false;
    QObject::connect(&service, &RemovableStorageImportService::isCardImportCatalogingChanged,
                     [&] { cataloguing = cataloguing || service.isCardImportCataloging(); });
    // Set by hand to stand for another job. The copy does not depend on it, so the photos arrive
    // and the cataloguing alone is held off.
    app.scan.setIsScanning(true);  // another pass runs
    QCoro::waitFor(service.requestImport((folders.root() / "card").string(), destination.string(), false));
    app.scan.setIsScanning(false);

    EXPECT_TRUE(cataloguing);
    EXPECT_TRUE(app.cataloguedUnder(destination).empty());
    EXPECT_TRUE(fs::exists(destination / "Undated" / "plain.jpg"));
    ASSERT_EQ(app.alerts.size(), 2u) << "a deferred pass has nothing more to report";
    EXPECT_EQ(app.alerts[0], cataloguingDeferredAlert());
    EXPECT_EQ(app.alerts[1].title, "Could not check all removable source items");
    EXPECT_EQ(app.alerts[1].informativeText, "One source lookup failed. To retry, choose Import from Removable "
                                             "Storage without the Including Duplicates option.");
    EXPECT_FALSE(service.isRunning());
    EXPECT_FALSE(service.isCardImportCataloging());
}

TEST(RemovableImportAlerts, TheSourceLookupAlertCountsTheFailuresAndSaysWhatToDoNext)
{
    // One sample stands for all failures of a case. With a count of 1 the details are just that
    // sample; with 3 the remaining 3 - 1 = 2 are told as "2 more lookup failures."
    const std::string sample = "/card/DCIM\nReading the directory: POSIX 13: Permission denied";
    struct Case {
        int64_t count;
        bool afterCopy;
        std::string informative;
        std::string details;
    };
    const Case cases[] = {
        {1, false,
         "One source lookup failed. Once the listed paths open on this computer, choose Import from Removable Storage "
         "again.",
         sample},
        {3, true,
         "3 source lookups failed. To retry, choose Import from Removable Storage without the Including Duplicates "
         "option.",
         sample + "\n\n2 more lookup failures."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const ImportAlert alert = sourceLookupAlert({.count = c.count, .samples = {sample}}, c.afterCopy);
        EXPECT_EQ(alert.style, ImportAlert::Style::warning);
        EXPECT_EQ(alert.title, "Could not check all removable source items");
        EXPECT_EQ(alert.informativeText, c.informative);
        EXPECT_EQ(alert.detailsText, c.details);
        EXPECT_EQ(alert.button, "Close");
    }
    const ImportAlert deferred = cataloguingDeferredAlert();
    EXPECT_EQ(deferred.title, "Photos copied, cataloging deferred");
    EXPECT_EQ(deferred.button, "OK");
}

// One merged report: sums and joined lists, the folder pass's lookups and storage only when
// folders were catalogued, and what the report of a single result drops.
TEST(RemovableImportMerge, TheCopiesReportJoinsItsResultsAndKeepsOnlyWhatItCanSay)
{
    // The two results are chosen so that the sums differ from either part: 2 + 1 = 3 imported, 5 +
    // 1 = 6 discovered and 4 + 1 = 5 processed. Online-only paths, set-aside folders, image ids
    // and root results are filled in to show that they are dropped.
    ImportResult folders{.imported = 2, .discovered = 5, .processed = 4};
    folders.onlineOnlyPaths = {"/d/o.jpg"};
    folders.unreadablePaths = {"/d/u.jpg"};
    folders.lookupIssues = {.count = 1, .samples = {"/d\nx: y"}};
    folders.storageIssues.unattempted = {"/d/2024"};
    folders.setAsideDirectoryPaths = {"/d/locked"};
    folders.insertedImageIDs = {7, 8};
    folders.rootResults = {{.path = "/d/2024"}};
    folders.metadataFailures = {{.path = "/d/m.jpg"}};
    ImportResult files{.imported = 1, .discovered = 1, .processed = 1, .scanLogCloseUnconfirmed = true};
    files.unreadablePaths = {"/d/v.jpg"};
    files.unsavedLogEvents = {{.message = "m"}};

    // The folder result is passed first, because the merge takes look-up and storage issues from
    // the first result when the flag is true.
    const ImportResult merged = mergeRemovableImportResults({folders, files}, true);
    EXPECT_EQ(merged.imported, 3u);
    EXPECT_EQ(merged.discovered, 6);
    EXPECT_EQ(merged.processed, 5);
    EXPECT_EQ(merged.unreadablePaths, (std::vector<std::string>{"/d/u.jpg", "/d/v.jpg"}));
    EXPECT_EQ(merged.metadataFailures.size(), 1u);
    EXPECT_EQ(merged.unsavedLogEvents.size(), 1u);
    EXPECT_TRUE(merged.scanLogCloseUnconfirmed);
    EXPECT_EQ(merged.lookupIssues.count, 1);
    EXPECT_EQ(merged.storageIssues.unattempted, std::vector<std::string>{"/d/2024"});
    EXPECT_TRUE(merged.onlineOnlyPaths.empty());
    EXPECT_TRUE(merged.setAsideDirectoryPaths.empty());
    EXPECT_TRUE(merged.insertedImageIDs.empty());
    EXPECT_TRUE(merged.rootResults.empty());
    EXPECT_FALSE(merged.admissionDeferred);
    EXPECT_EQ(merged.unreadAfterStopAdvice, "The copied photos not yet read are safe on disk but not in your library. "
                                            "To add them, choose File > Import on your import destination.");

    // The same result with the flag false: its look-up and storage issues are ignored although
    // they are filled in.
    const ImportResult topLevel = mergeRemovableImportResults({folders}, false);
    EXPECT_EQ(topLevel.lookupIssues.count, 0) << "no folder pass, no lookups of its own";
    EXPECT_TRUE(topLevel.storageIssues.unattempted.empty());
}

TEST_F(RemovableStorageImport, AStaleDestinationIsForgotten)
{
    Harness app(folders.root());
    RemovableStorageImportService& service = app.service();
    ASSERT_TRUE(service.rememberDestination(destination.string()));
    EXPECT_EQ(service.rememberedDestination(), destination.string());
    fs::remove(destination);
    // The path is the same as before, so a bookmark matched by path alone would still count as
    // fresh.
    fs::create_directories(destination);  // another folder at the same place
    service.refreshDestinationDisplayPath();
    EXPECT_EQ(service.destinationDisplayPath(), "");
    EXPECT_FALSE(app.preferences.dataValue(kRemovableImportDestinationKey));
}

// Showing the destination does not enter it: one that cannot be entered now is still shown, and
// only an import finds that it cannot be used.
TEST_F(RemovableStorageImport, TheDestinationShownIsNotEnteredToShowIt)
{
    ASSERT_TRUE(ovelmere::testing::dropFileAccessOverride());
    Harness app(folders.root());
    RemovableStorageImportService& service = app.service();
    ASSERT_TRUE(service.rememberDestination(destination.string()));
    ::chmod(destination.c_str(), 0);
    // Mode 0 does not stop a privileged process such as root. The test would prove nothing there,
    // so the mode is put back and the test skipped.
    if (::access(destination.c_str(), R_OK | X_OK) == 0) {
        ::chmod(destination.c_str(), 0755);
        GTEST_SKIP() << "this process enters any folder";
    }
    service.refreshDestinationDisplayPath();
    EXPECT_EQ(service.destinationDisplayPath(), destination.string());
    // Entering fails, so an import gets no destination, but the bookmark stays stored for when the
    // folder opens again.
    EXPECT_EQ(service.rememberedDestination(), std::nullopt);
    EXPECT_TRUE(app.preferences.dataValue(kRemovableImportDestinationKey));
    ::chmod(destination.c_str(), 0755);
}

TEST(RemovableImportCopyPlan, CataloguesTheFoldersThatReceiveCopiesAndTheCopiesAtTheTop)
{
    // Two of the three groups lie in the same day folder, which must be listed once. No copy is at
    // the top, so the list of single files is empty.
    const std::vector<CopyGroup> dated = {
        {.destinationRelativePaths = {"2024/05_may/06/IMG.jpg", "2024/05_may/06/001_dupe_IMG.jpg"}},
        {.destinationRelativePaths = {"2024/05_may/06/01_version_IMG.jpg"}},
        {.destinationRelativePaths = {"Undated/x.jpg"}},
    };
    EXPECT_EQ(cataloguingFolders(dated, "/dest"), (std::vector<std::string>{"/dest/2024/05_may/06", "/dest/Undated"}));
    EXPECT_TRUE(cataloguingTopLevelFiles(dated, "/dest").empty());

    const std::vector<CopyGroup> top = {{.destinationRelativePaths = {"b.jpg", "001_dupe_b.jpg"}},
                                        {.destinationRelativePaths = {"a.jpg"}}};
    // The destination is given with a trailing slash here, and the joined paths must not contain a
    // double one. Sorting puts "001_dupe_b.jpg" first, as digits come before letters.
    EXPECT_TRUE(cataloguingFolders(top, "/dest/").empty());
    EXPECT_EQ(cataloguingTopLevelFiles(top, "/dest/"),
              (std::vector<std::string>{"/dest/001_dupe_b.jpg", "/dest/a.jpg", "/dest/b.jpg"}));
}

TEST(RemovableImportDrafts, ACardFileStoredOnlyOnlineKeepsItsCaptureDateUnread)
{
    testing::TempDir card;
    const testing::FixtureTags tags;
    testing::writeJpegFixture(card / "local.jpg", 16, 12, &tags);
    testing::writeJpegFixture(card / "online.jpg", 16, 12, &tags);
    // Not every file system accepts extended attributes. When the mark cannot be set, the check of
    // the unread date is left out and the rest of the test still runs.
    const bool marked =
        ::setxattr((card / "online.jpg").c_str(), kProviderPlaceholderAttribute, "1", 1, 0) == 0;
    ImportLookupIssueCollector issues;
    const std::vector<RemovableImportRecordDraft> drafts =
        makeRecordDrafts({(card / "local.jpg").string(), (card / "online.jpg").string()}, issues);
    // The marked file gets a draft as well: its size and times come from statx, which does not
    // open the file.
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[0].captureDatetime, std::optional<std::string>("2024:05:06 07:08:09"));
    if (marked) {
        EXPECT_FALSE(drafts[1].captureDatetime) << "a placeholder is not opened for its date";
    }

    // A file gone before its facts are read is left out and counted as an entry of the source.
    const std::string gone = (card / "gone.jpg").string();
    EXPECT_TRUE(makeRecordDrafts({gone}, issues).empty());
    const ImportLookupIssues seen = issues.snapshot();
    EXPECT_EQ(seen.count, 1);
    // The other two kinds of issue stay at zero, so the one counted failure is a folder entry.
    EXPECT_EQ(seen.chosenItemCount + seen.slowDriveCount, 0);
    // A sample is the path, then on the next line the step that failed and its error number.
    ASSERT_EQ(seen.samples.size(), 1u);
    EXPECT_TRUE(seen.samples[0].starts_with(gone + "\nReading file details before copying: POSIX " +
                                            std::to_string(ENOENT)))
        << seen.samples[0];
}

}  // namespace
}  // namespace ovelmere
