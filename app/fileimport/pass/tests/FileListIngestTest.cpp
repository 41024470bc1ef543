/*
 * Runs the ingest of a flat file list against a real catalogue in temporary folders, then checks
 * two helpers on plain path strings. The ingest drops files inside packages, reads metadata window
 * by window, and hands the folders it finished to a callback; the tests compare that set with the
 * returned counts, the completion signal and the operation log. One test uses a working reader,
 * the other a reader that cannot start. The scan service must not be scanning when a run begins,
 * or the run is deferred.
 */
#include "app/fileimport/pass/FileListIngest.h"

#include <algorithm>
#include <fstream>

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/service/ScanCompletionInfo.h"
#include "app/scan/service/ScanService.h"
#include "app/scan/testing/ReaderHarness.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

// TEST_F needs a fixture class even when it holds nothing. The plain TESTs below use another suite
// name because GoogleTest rejects mixing TEST and TEST_F in one suite.
class FileListIngest : public ::testing::Test {};

TEST_F(FileListIngest, AddsAFlatListAndRecordsTheFinishedFolders)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path root = folders.root() / "Synced";
    std::vector<std::string> paths;
    // Files 0 to 29 go to folder a and 30 to 51 to folder b, so two folders can end up finished.
    for (int i = 0; i < 52; ++i) {
        const fs::path file = root / (i < 30 ? "a" : "b") / ("IMG_" + std::to_string(i) + ".jpg");
        fs::create_directories(file.parent_path());
        ovelmere::testing::writeJpegFixture(file, 16, 12, nullptr);
        paths.push_back(file.string());
    }
    fs::create_directories(root / "c");
    // Creates a zero-byte file: it can be found but holds no image to read, which makes it
    // unreadable and keeps folder c out of the recorded set.
    std::ofstream(root / "c" / "empty.jpg");
    paths.push_back((root / "c" / "empty.jpg").string());
    fs::create_directories(root / "Edits.lrdata");
    // This file is not created; its path inside an .lrdata package is enough for it to be dropped.
    paths.push_back((root / "Edits.lrdata" / "preview.jpg").string());
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));

    ovelmere::testing::ReaderHarness harness;
    platform::Preferences preferences(folders.root() / "preferences.json");
    QThreadPool metadataLane;
    QThreadPool wholeMachineLane;
    ScanService scan(harness.reader, preferences, metadataLane, wholeMachineLane);
    std::vector<QVariantMap> completions;
    QObject::connect(&scan, &ScanService::scanCompletionPosted, [&](const QVariantMap& info) { completions.push_back(info); });
    std::set<std::string> recorded;
    // Keeps the set of finished folders and ignores the map of empty ones. The co_return makes the
    // lambda a coroutine, as its Task return type needs.
    auto record = [&recorded](std::set<std::string> synced, std::map<std::string, ScannedEmptyFolder>) -> QCoro::Task<void> {
        recorded = std::move(synced);
        co_return;
    };

    const ImportResult result = QCoro::waitFor(ingestFiles(scan, paths, {.statDirectories = record}));
    EXPECT_FALSE(result.admissionDeferred);
    // 54 paths go in. One lies in a package, which leaves 53 discovered; 52 are imported, and the
    // empty file is not counted as processed, so 52 plus the package file gives 53.
    EXPECT_EQ(result.imported, 52u);
    EXPECT_EQ(result.discovered, 53) << "the package's file is left out";
    EXPECT_EQ(result.processed, 53) << "52 read and the one package file";
    EXPECT_EQ(result.unreadablePaths, std::vector<std::string>{(root / "c" / "empty.jpg").string()});
    EXPECT_EQ(recorded, (std::set<std::string>{(root / "a").string(), (root / "b").string()}));
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].value("ovelmere.scanCompletion.origin").toString(), "folder_sync");
    EXPECT_EQ(completions[0].value(kScanCompletionInsertedImageIDs).value<QList<qint64>>().size(), 52);
    EXPECT_FALSE(scan.isScanning());

    // Raised by hand to stand for a scan in progress. It must be lowered again before the next
    // call, which would otherwise be deferred too.
    scan.setIsScanning(true);
    EXPECT_TRUE(QCoro::waitFor(ingestFiles(scan, paths)).admissionDeferred);
    scan.setIsScanning(false);
    const ImportResult empty = QCoro::waitFor(ingestFiles(scan, {(root / "Edits.lrdata" / "x.jpg").string()}));
    EXPECT_EQ(empty.processed, 1);
    EXPECT_EQ(completions.size(), 1u) << "nothing left to read starts no pass";
}

// A reader that cannot start stops the ingest in its first window: the next window is never
// read, nothing is recorded as synced, and the run ends failed with the stop in its summary.
TEST_F(FileListIngest, AStoppingReadEndsTheRunFailedAndLeavesTheNextWindowUnread)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path root = folders.root() / "Synced";
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    ovelmere::testing::writeJpegFixture(root / "a" / "IMG_0.jpg", 16, 12, nullptr);
    std::vector<std::string> paths{(root / "a" / "IMG_0.jpg").string()};
    // With IMG_0.jpg these make 500 files in folder a, enough to fill the first window, so
    // b/last.jpg, the 501st path, is alone in the second.
    for (int i = 1; i < 500; ++i) {
        const fs::path copy = root / "a" / ("IMG_" + std::to_string(i) + ".jpg");
        fs::copy_file(root / "a" / "IMG_0.jpg", copy);
        paths.push_back(copy.string());
    }
    fs::copy_file(root / "a" / "IMG_0.jpg", root / "b" / "last.jpg");
    paths.push_back((root / "b" / "last.jpg").string());  // the second window's only file
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));

    // A limit of one with no span or pause lets the first failed launch stop the run without
    // delay.
    MetadataReaderSettings settings;
    settings.streakStop = 1;
    settings.streakSpan = 0;
    settings.launchFailurePause = 0;
    WorkerAdmission admission{settings};
    ReaderPool pool{settings, admission};
    LaunchFailureStreak streak{settings};
    OpenFileSampler sampler;
    // The folder "missing" is not created, so the program at this path cannot be launched.
    ImageMetadataReader reader((folders.root() / "missing" / "OvelmereTagwell").string(), settings, admission, pool,
                               streak, sampler);
    platform::Preferences preferences(folders.root() / "preferences.json");
    QThreadPool metadataLane;
    QThreadPool wholeMachineLane;
    ScanService scan(reader, preferences, metadataLane, wholeMachineLane);
    OperationLogNotifier notifier;
    NewJobAdmission jobs;
    jobs.setOpen(true);
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder log{notifier, jobs, culling};
    // Optional, so that a callback that never ran can be told from one that ran with an empty set.
    std::optional<std::set<std::string>> recorded;
    auto record = [&recorded](std::set<std::string> synced, std::map<std::string, ScannedEmptyFolder>) -> QCoro::Task<void> {
        recorded = std::move(synced);
        co_return;
    };

    const ImportResult result = QCoro::waitFor(ingestFiles(scan, paths, {.operationLog = &log, .statDirectories = record}));
    ASSERT_FALSE(result.metadataFailures.empty());
    // The checks below reuse this message: the same text must reach scan.lastError() and the end
    // of the run's summary.
    const ImportMetadataFailure& stop = result.metadataFailures.front();
    ASSERT_TRUE(stop.failure.stopsImport);
    EXPECT_EQ(result.imported, 0u);
    EXPECT_EQ(result.discovered, 501);
    EXPECT_EQ(result.processed, 0) << "records read only, the stop adds nothing";
    EXPECT_TRUE(std::none_of(result.metadataFailures.begin(), result.metadataFailures.end(),
                             [&](const ImportMetadataFailure& failure) { return failure.path == paths.back(); }))
        << "the second window is not read";
    EXPECT_FALSE(recorded.has_value()) << "no folder is left synced";
    EXPECT_EQ(scan.lastError(), stop.failure.message);
    EXPECT_FALSE(scan.isScanning());

    const coreapi::OperationLogRun run = QCoro::waitFor(coreapi::listOperationLogs(1)).at(0);
    EXPECT_EQ(run.outcome, "failed");
    EXPECT_EQ(run.summary, "Import stopped after adding 0 records. " + stop.failure.message);
    const std::vector<coreapi::OperationLogEntryRecord> rows =
        QCoro::waitFor(coreapi::operationLogEntries(run.id, std::nullopt, 1000, 0));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const coreapi::OperationLogEntryRecord& row) {
        return row.reasonCode == "metadata_reader_unavailable";
    }));
}

TEST(FileListIngestFolders, AFolderStaysSyncedOnlyWhenNothingBelowItIsLeft)
{
    struct Case { std::vector<std::string> urls; int64_t handled; std::set<std::string> skipped; std::set<std::string> synced; };
    // handled counts urls from the front. In the first case /a/b/x.jpg is done and /a/c/y.jpg is
    // not, which rules out /a/c and /a but leaves /a/b. In the second the waiting file lies below
    // /a, so /a goes although its own x.jpg is done. In the third both are handled, but the
    // skipped file costs /b.
    const Case cases[] = {
        {{"/a/b/x.jpg", "/a/c/y.jpg"}, 1, {}, {"/a/b"}},
        {{"/a/x.jpg", "/a/c/y.jpg"}, 1, {}, {}},
        {{"/a/x.jpg", "/b/y.jpg"}, 2, {"/b/y.jpg"}, {"/a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.urls.front());
        EXPECT_EQ(syncedFoldersAfterIngest(c.urls, c.handled, c.skipped, {}), c.synced);
    }
    // A failure in /a/b takes away /a/b and its parent /a, so nothing remains even though both
    // files were handled.
    EXPECT_EQ(syncedFoldersAfterIngest({"/a/x.jpg", "/a/b/y.jpg"}, 2, {}, {"/a/b/y.jpg"}), std::set<std::string>{})
        << "a failed file removes its folders";
}

TEST(FileListIngestFolders, PackageContentsAreLeftOut)
{
    // The packages are recognised from the path text, as none of these files exist. The kept paths
    // stay in their given order.
    const auto [kept, dropped] =
        droppingPackageContents({"/p/a.jpg", "/p/Lib.photoslibrary/x.jpg", "/p/Edits.lrdata/y.jpg", "/p/b.jpg"});
    EXPECT_EQ(kept, (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg"}));
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(droppingPackageContents({}).second, 0);
}

}  // namespace
}  // namespace ovelmere
