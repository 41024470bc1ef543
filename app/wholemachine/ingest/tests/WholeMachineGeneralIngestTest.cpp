/*
 * Runs the ingest against real files: photos are written under temporary folders that act as
 * drives, then walked, read and added, and the tests compare tallies, worklist counts, log rows
 * and the catalogue. Two routes are covered. A saved run takes found files out of a worklist store
 * and acknowledges them there; an in-memory run walks the drives itself and keeps no found files
 * in the worklist. The coordinator tests sit above both and reach them through Go, resume, retry
 * and quit. The fixture's catalogue, scan service and log recorder are shared, and QCoro::waitFor
 * turns the asynchronous calls into steps of a test.
 */
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <variant>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/service/ScanService.h"
#include "app/scan/testing/CoreApplication.h"
#include "app/scan/testing/ReaderHarness.h"
#include "app/wholemachine/ingest/tests/IngestFixture.h"
#include "app/wholemachine/coordinator/WholeMachineCoordinatorSheetModel.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/ingest/WholeMachineInMemoryRun.h"
#include "app/wholemachine/ingest/WholeMachineIngestPacing.h"
#include "app/wholemachine/ingest/WholeMachineSavedIngestRun.h"
#include "app/wholemachine/sheet/WholeMachineDrivesSheet.h"
#include "app/wholemachine/tests/EventLoopWait.h"
#include "platform/files/CloudPlaceholderMark.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"
#include "platform/video/testing/VideoFixtureWriter.h"

// Declared here for the kill test, which copies the parent's environment into the one it gives its
// child.
extern char** environ;

using namespace ovelmere;
namespace fs = std::filesystem;
using namespace ovelmere::ingesttesting;

TEST_F(IngestFixture, AScanAddsEveryPhotoOnceWithPerDriveTalliesAndASecondRunFindsNothingNew)
{
    const TwoDrives drives(m_folders.root());
    Coordinator coordinator(services(volumesOf({drives.a, drives.b})), m_pool);
    runGo(coordinator);
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();
    ASSERT_TRUE(coordinator.lastIngestOutcome());
    // The reference looks into what the coordinator holds, so everything checked of the first run
    // comes before the second Go, which puts its own outcome in place.
    const WholeMachineIngestOutcome& first = *coordinator.lastIngestOutcome();
    ASSERT_EQ(first.tallies.size(), 2u);
    EXPECT_EQ(first.tallies[0].rootPath, drives.a.string());
    EXPECT_EQ(first.tallies[0].candidates, 5);
    EXPECT_EQ(first.tallies[0].inserted, 5);
    EXPECT_EQ(first.tallies[0].directories, 0) << "saved batches are counted as files, not folders";
    EXPECT_EQ(first.tallies[1].candidates, 2);
    EXPECT_EQ(first.tallies[1].inserted, 2);
    EXPECT_EQ(first.outcome, OperationLogOutcome::completed);
    EXPECT_EQ(first.completionHeadline, "This run: 7 photos and videos added to your library.");
    EXPECT_EQ(catalogued(), 7u) << "each supported file once; the text file and the hidden folder are left out";
    EXPECT_TRUE(uncatalogued(drives.photos).empty());

    // One Go leaves two runs in the log: the whole_machine_scan report read here and the scan run
    // read further down. Both must give the same 7 successes.
    const auto report = lastRunOfKind("whole_machine_scan");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->outcome, std::optional<std::string>("completed"));
    EXPECT_EQ(report->succeededCount, 7u);
    const auto entries = QCoro::waitFor(coreapi::operationLogEntries(report->id, std::nullopt, 100, 0));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().reasonCode, "whole_machine_report");
    // The ingest's headline is kept with the technical details, not among the run's notes.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
        return entry.message.find("This run: 7 photos and videos added to your library.") != std::string::npos;
    }));
    const auto scanRun = lastRunOfKind("scan");
    ASSERT_TRUE(scanRun);
    EXPECT_EQ(scanRun->succeededCount, 7u);

    // The files are found and checked again, so the headline still speaks of 7 files, but the
    // catalogue count must stay at 7. A second row for the same path would raise it.
    runGo(coordinator);
    ASSERT_TRUE(coordinator.lastIngestOutcome());
    const WholeMachineIngestOutcome& second = *coordinator.lastIngestOutcome();
    EXPECT_EQ(second.completionHeadline,
              "This run: Everything found was already in your library: 7 files checked, nothing new to add.");
    EXPECT_EQ(catalogued(), 7u);
}

// While Go's walk feeds the ingest, the sheet's headline is what was added with one line per
// drive, named for screen readers; the last lines say each drive finished with its own count.
TEST_F(IngestFixture, WhileGoRunsTheSheetShowsALinePerDriveAndEachEndsFinishedWithItsCount)
{
    const TwoDrives drives(m_folders.root());
    Coordinator coordinator(services(volumesOf({drives.a, drives.b})), m_pool);
    WholeMachineCoordinatorSheetModel model(coordinator, [] { return int64_t(0); });
    WholeMachineDrivesSheet sheet(model, {});
    std::vector<std::string> shown;
    bool named = true;
    // Qt runs the slots of a signal in the order they were connected. Connecting after the sheet
    // and its model were built lets any slots of theirs on this signal run first, so the labels
    // searched here should already hold the new text. Passing the sheet as context drops the
    // connection when the sheet is destroyed.
    QObject::connect(&coordinator, &Coordinator::changed, &sheet, [&] {
        if (!coordinator.isStreamingDiscovery() || !coordinator.isShowingDriveLines())
            return;
        const QString text = coordinator.progressText();
        // changed is also emitted when the text stays the same. Only the last recorded text is
        // compared, so a repeat in a row is dropped while a text that comes back later is recorded
        // again.
        if (!shown.empty() && shown.back() == text.toStdString())
            return;
        shown.push_back(text.toStdString());
        const QList<QLabel*> labels = sheet.findChildren<QLabel*>();
        named = named && std::any_of(labels.begin(), labels.end(), [&](const QLabel* label) {
                    return label->text() == text && label->accessibleName() == text;
                });
    });
    runGo(coordinator);
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();

    ASSERT_FALSE(shown.empty()) << "no drive lines while the walk fed the ingest";
    EXPECT_TRUE(named) << "a shown text had no label carrying it as its name";
    for (const std::string& text : shown) {
        SCOPED_TRACE(text);
        // An empty line parts the headline from the drive lines, and a single break parts one
        // drive from the next. The two searches therefore also fix the order: DriveA stands
        // directly below the headline, as it was listed first.
        EXPECT_NE(text.find("\n\nDriveA: "), std::string::npos);
        EXPECT_NE(text.find("\nDriveB: "), std::string::npos);
    }
    const std::string& last = shown.back();
    // The headline sums the drives, 5 and 2 giving 7. It is checked by its beginning and the drive
    // lines by the end of the text, so whatever stands between the two is left open.
    EXPECT_TRUE(last.starts_with("7 added  \u00b7  ")) << last;
    EXPECT_TRUE(last.ends_with("\n\nDriveA: finished, 5 added\nDriveB: finished, 2 added")) << last;
    EXPECT_FALSE(coordinator.isStreamingDiscovery());
    EXPECT_TRUE(coordinator.generalIngest().liveDriveLines().empty()) << "the walk's drives were taken out";
}

// A sparse file on a local disk is no cloud-only file: both the saved-worklist run and the
// in-memory run read it, leave it out of the library and say in the log what it is.
TEST_F(IngestFixture, ASparseFileOnALocalDiskIsReadAndSaidForWhatItIs)
{
    // Growing an empty file with resize_file sets its length without writing data. On a file
    // system that supports holes the result is 3,000,000 bytes long with no blocks behind it.
    const auto makeSparse = [](const fs::path& path) {
        writeText(path, "");
        fs::resize_file(path, 3'000'000);
    };
    const auto said = [](const fs::path& path) {
        return "Could not read \"" + path.string() +
               "\": it is 3000000 bytes long but has no blocks allocated on this disk (a sparse file).";
    };
    // Path and message must match in the same entry, so a general failure row for the file, or the
    // right words on another file, does not pass. Without any run of the kind the answer is false.
    const auto logged = [](const std::string& kind, const fs::path& path, const std::string& message) {
        const auto run = lastRunOfKind(kind);
        if (!run)
            return false;
        const auto entries = QCoro::waitFor(coreapi::operationLogEntries(run->id, std::nullopt, 100, 0));
        return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
            return entry.filePath == path.string() && entry.message == message;
        });
    };

    const fs::path drive = m_folders.root() / "DriveS";
    writeJpeg(drive / "DCIM/IMG_1.jpg");
    const fs::path sparse = drive / "DCIM/IMG_2.jpg";
    makeSparse(sparse);
    // Some file systems allocate blocks on growth, and a folder on a network volume is not local.
    // Then the file is not the case under test, so the test is skipped before any run is made.
    if (!unallocatedLocalFileSize(sparse))
        GTEST_SKIP() << "the test folder is not on a local disk";
    Coordinator coordinator(services(volumesOf({drive})), m_pool);
    runGo(coordinator);
    ASSERT_TRUE(coordinator.lastIngestOutcome());
    const WholeMachineIngestOutcome& outcome = *coordinator.lastIngestOutcome();
    ASSERT_EQ(outcome.tallies.size(), 1u);
    EXPECT_EQ(outcome.tallies[0].inserted, 1);
    EXPECT_EQ(outcome.tallies[0].failed, 1);
    // A file with no blocks looks much like one whose content is still in the cloud. Counting it
    // there would hide a failure, so the tallies must show 1 failed and 0 cloud-only.
    EXPECT_EQ(outcome.tallies[0].skippedCloudOnly, 0) << "not counted as cloud-only";
    EXPECT_FALSE(uncatalogued({sparse.string()}).empty());
    // Go writes two log runs, and the row is accepted in either one. The in-memory check at the
    // end names the scan run alone, since no coordinator takes part there.
    EXPECT_TRUE(logged("whole_machine_scan", sparse, said(sparse)) || logged("scan", sparse, said(sparse)))
        << "the sparse file's row says what it is";

    // The in-memory run, whose walk hands it the files' dates, reads such a file all the same.
    const fs::path other = m_folders.root() / "DriveT";
    writeJpeg(other / "DCIM/IMG_3.jpg");
    // This path differs from the first sparse file's, so the log check at the end cannot be met by
    // the row that the earlier run wrote.
    const fs::path hollow = other / "DCIM/IMG_4.jpg";
    makeSparse(hollow);
    auto created = ScanWorklistStore::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                             {{.rootPath = other.string(), .displayName = "T"}}, "JOB-T", {}, {}, {});
    ASSERT_TRUE(created.value);
    auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{
        .scanService = &m_scan, .operationLog = &m_recorder, .walkContext = WholeMachineWalkContext{.userName = "u"}});
    const auto answer = QCoro::waitFor(ingest->runInMemory(*created.value, std::nullopt, false,
                                                           std::make_shared<WholeMachineDiscoveryCancelToken>(),
                                                           std::make_shared<WholeMachineDiscoveryRelay>(), {}));
    // The answer is a variant: a bare Failure is what a refused run gives, while a run that went
    // ahead gives a result. Checking which one it holds comes before anything is concluded from
    // the tallies.
    ASSERT_TRUE(std::holds_alternative<InMemoryRunResult>(answer));
    EXPECT_EQ(ingest->state().sum(&Tally::inserted), 1);
    EXPECT_EQ(ingest->state().sum(&Tally::failed), 1);
    EXPECT_TRUE(uncatalogued({(other / "DCIM/IMG_3.jpg").string()}).empty());
    EXPECT_FALSE(uncatalogued({hollow.string()}).empty()) << "not catalogued from the walk's facts";
    EXPECT_TRUE(logged("scan", hollow, said(hollow))) << "the in-memory run's log says what it is too";
}

// Walk and ingest are two separate steps here. discoverWorklist fills the store with found files,
// and runIngest then reads them from the store alone, which is why it needs no walk context among
// its services.
TEST_F(IngestFixture, ASavedWorklistRunAcknowledgesEveryFileAndLeavesNothingPending)
{
    const TwoDrives drives(m_folders.root());
    // B is listed before A on purpose, so a tally order that followed the names would show. The
    // third entry carries a reason why it cannot be walked, and must neither be looked for nor get
    // a tally.
    auto created = ScanWorklistStore::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                             {{.rootPath = drives.b.string(), .displayName = "B"},
                                              {.rootPath = drives.a.string(), .displayName = "A"},
                                              {.rootPath = "/nowhere", .displayName = "N", .notWalkableReason = "gone"}},
                                             "JOB-W", {}, {}, {});
    ASSERT_TRUE(created.value);
    const auto walked = WholeMachineDiscovery::discoverWorklist(*created.value, nullptr, nullptr, {},
                                                                WholeMachineWalkContext{.userName = "u"});
    ASSERT_FALSE(walked.failure);

    auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{.scanService = &m_scan,
                                                                                         .operationLog = &m_recorder});
    // The 900 is a wrong expectation given by the caller. The state must show 7 instead, the
    // number of files the store still has pending.
    const auto failure = QCoro::waitFor(ingest->runIngest(*created.value, 900, std::nullopt, false, nullptr, nullptr, {}));
    ASSERT_FALSE(failure) << failure->description();
    const WholeMachineIngestState& state = ingest->state();
    EXPECT_FALSE(state.isRunning);
    EXPECT_EQ(state.expectedCandidates, 7) << "the store's pending count, not the caller's";
    ASSERT_EQ(state.tallies.size(), 2u) << "no tally for a drive that is not walkable";
    EXPECT_EQ(state.tallies[0].displayName, "B") << "header order, whatever order batches come in";
    EXPECT_EQ(state.tallies[0].inserted + state.tallies[1].inserted, 7);
    // Each file moves from pending to acknowledged, so the counts go from 7 and 0 to 0 and 7. A
    // file that was added but not acknowledged would still be pending and be offered to the next
    // run.
    const auto counts = created.value->counts();
    EXPECT_EQ(counts.value->pending, 0);
    EXPECT_EQ(counts.value->acknowledged, 7);
    EXPECT_EQ(ingest->lastOutcome(), OperationLogOutcome::completed);

    // Running it again finds nothing listed and changes nothing in the catalogue.
    EXPECT_FALSE(QCoro::waitFor(ingest->runIngest(*created.value, 0, std::nullopt, false, nullptr, nullptr, {})));
    // The tally starts again with each run. It would show 7 if the numbers of the run before were
    // carried over, and also if acknowledged files were handed out once more.
    EXPECT_EQ(ingest->state().sum(&Tally::candidates), 0);
    EXPECT_EQ(catalogued(), 7u);
}

// Steps of one, two and then three folders: each step is marked and read while the one before
// is catalogued, and its acknowledgements are written with a later step's mark.
TEST_F(IngestFixture, ASavedRunOverManyFoldersAcknowledgesEachFileOnceWhateverWasCataloguedBefore)
{
    // Six folders fill the three growing steps exactly, 1 + 2 + 3. With two files in each, the
    // steps hold 2, 4 and 6 files, which makes 12.
    const fs::path drive = m_folders.root() / "DriveM";
    for (int folder = 0; folder < 6; ++folder)
        for (int file = 0; file < 2; ++file)
            writeJpeg(drive / ("f" + std::to_string(folder)) / ("IMG_" + std::to_string(file) + ".jpg"));
    // Puts the two photos of f3 into the catalogue before the worklist exists. The walk still
    // lists them, so the run meets files that it has to acknowledge without adding them.
    const FolderScanReport before = QCoro::waitFor(m_scan.scanFolder((drive / "f3").string()));
    ASSERT_EQ(before.inserted, 2);
    std::optional<ScanWorklistStore> worklist;
    walkedWorklist(drive, "M", "JOB-M", worklist);
    ASSERT_TRUE(worklist);

    auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{.scanService = &m_scan});
    const auto failure = QCoro::waitFor(ingest->runIngest(*worklist, 0, std::nullopt, false, nullptr, nullptr, {}));
    ASSERT_FALSE(failure) << failure->description();
    const WholeMachineIngestState& state = ingest->state();
    EXPECT_EQ(state.sum(&Tally::candidates), 12);
    EXPECT_EQ(state.sum(&Tally::inserted), 10);
    // 10 added and 2 already there make up the 12 candidates. Files found in the catalogue are
    // acknowledged like the added ones; if they were not, 2 would stay pending below.
    EXPECT_EQ(state.sum(&Tally::skippedAlreadyCatalogued), 2);
    const auto counts = worklist->counts();
    EXPECT_EQ(counts.value->pending, 0);
    EXPECT_EQ(counts.value->acknowledged, 12);
    EXPECT_EQ(counts.value->retryable, 0);
    EXPECT_EQ(catalogued(), 12u);
    EXPECT_FALSE(QCoro::waitFor(ingest->runIngest(*worklist, 0, std::nullopt, false, nullptr, nullptr, {})));
    EXPECT_EQ(ingest->state().sum(&Tally::candidates), 0);
}

// A stop once the first step is stored: the next step was marked and read meanwhile, but
// nothing of it was stored, so its files stay listed and a later run takes each of them once.
TEST_F(IngestFixture, AStopWhileTheNextStepIsReadLeavesItListedForTheNextRun)
{
    const fs::path drive = m_folders.root() / "DriveS";
    std::vector<std::string> photos;
    for (int folder = 0; folder < 6; ++folder)
        for (int file = 0; file < 2; ++file) {
            photos.push_back((drive / ("f" + std::to_string(folder)) / ("IMG_" + std::to_string(file) + ".jpg")).string());
            writeJpeg(photos.back());
        }
    std::optional<ScanWorklistStore> worklist;
    walkedWorklist(drive, "S", "JOB-S", worklist);
    ASSERT_TRUE(worklist);

    auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{.scanService = &m_scan});
    const auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
    // The slot sees the first stored files through the ingest's state and cancels from inside the
    // signal, so the stop falls between two steps. The connection outlasts the first run, but the
    // second run is given no token, so cancelling again has no effect on it.
    QObject::connect(ingest.get(), &WholeMachineGeneralIngest::changed, [&ingest, token] {
        if (ingest->state().sum(&Tally::inserted) >= 1)
            token->cancel();
    });
    const auto stopped = QCoro::waitFor(ingest->runIngest(*worklist, 0, std::nullopt, false, nullptr, token, {}));
    ASSERT_FALSE(stopped) << stopped->description();
    const auto first = worklist->counts();
    // The steps hold 2, 4 and 6 files. A stop right after the first leaves 10 pending and one
    // after the second leaves 6, so the bound holds wherever the stop takes effect before the last
    // step.
    EXPECT_GE(first.value->pending, 4) << "the step read ahead and every one after it";
    // Pending and acknowledged must make up all 12 between them. A file marked for the step that
    // was read ahead and then put aside as retryable, or lost, would leave the sum short.
    EXPECT_EQ(first.value->pending + first.value->acknowledged, 12);
    EXPECT_EQ(catalogued(), uint64_t(first.value->acknowledged)) << "what was stored is acknowledged, nothing more";

    // The first run ended by a stop, so the object is reset before it is used again. The tests
    // that run twice after a normal end do so without this call.
    ingest->resetForNewRun();
    const auto failure = QCoro::waitFor(ingest->runIngest(*worklist, 0, std::nullopt, false, nullptr, nullptr, {}));
    ASSERT_FALSE(failure) << failure->description();
    const auto counts = worklist->counts();
    EXPECT_EQ(counts.value->pending, 0);
    EXPECT_EQ(counts.value->acknowledged, 12);
    EXPECT_EQ(counts.value->retryable, 0);
    EXPECT_EQ(catalogued(), 12u);
    EXPECT_TRUE(uncatalogued(photos).empty());
}

// A folder of more files than a read of pendingBatches or an acknowledge may hold: one step
// marks, reads and acknowledges them all.
TEST_F(IngestFixture, ASavedRunTakesAFolderLargerThanOneReceiptInOneStep)
{
    // All 600 files lie in one folder, so taking fewer folders in a step could not make the step
    // smaller. It has to get through the folder with several reads and receipts.
    const fs::path drive = m_folders.root() / "DriveL";
    for (int file = 0; file < 600; ++file)
        writeJpeg(drive / "big" / ("IMG_" + std::to_string(file) + ".jpg"));
    std::optional<ScanWorklistStore> worklist;
    walkedWorklist(drive, "L", "JOB-L", worklist);
    ASSERT_TRUE(worklist);

    auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{.scanService = &m_scan});
    const auto failure = QCoro::waitFor(ingest->runIngest(*worklist, 0, std::nullopt, false, nullptr, nullptr, {}));
    ASSERT_FALSE(failure) << failure->description();
    EXPECT_EQ(ingest->state().sum(&Tally::inserted), 600);
    const auto counts = worklist->counts();
    EXPECT_EQ(counts.value->pending, 0);
    EXPECT_EQ(counts.value->acknowledged, 600);
    EXPECT_EQ(catalogued(), 600u);
}

// Acknowledgements owed by two steps can fall due in one call: no receipt holds more files than
// the worklist takes in one, and every file keeps its disposition and its place.
TEST(SavedWorklistReceipts, NoReceiptHoldsMoreThanOneStepsFiles)
{
    // Gives count consecutive numbers beginning at first: ids(5000, 96) runs from 5000 to 5095.
    // The ranges used within one case do not overlap, so a mixed-up id would be noticed.
    const auto ids = [](int64_t first, int64_t count) {
        std::vector<int64_t> list;
        for (int64_t id = first; id < first + count; ++id)
            list.push_back(id);
        return list;
    };
    struct Case {
        const char* name;
        std::map<std::string, std::vector<int64_t>> dispositions;
        std::vector<std::pair<std::string, size_t>> receipts;  // disposition and size, in order
    };
    // A receipt takes up to 2048 files, so 2049 become 2048 and 1, and 4000 become 2048 and 1952.
    // The 96 present files would just fill up the 1952, yet they get a receipt of their own
    // because a receipt carries one disposition. The order is that of the map's keys, which is
    // alphabetical.
    const Case cases[] = {
        {"nothing owed", {}, {}},
        {"one step's bound", {{"cataloged", ids(1, 2048)}}, {{"cataloged", 2048}}},
        {"one past it", {{"cataloged", ids(1, 2049)}}, {{"cataloged", 2048}, {"cataloged", 1}}},
        {"two steps owed",
         {{"cataloged", ids(1, 4000)}, {"present", ids(5000, 96)}, {"retryable: unreadable", ids(6000, 2)}},
         {{"cataloged", 2048}, {"cataloged", 1952}, {"present", 96}, {"retryable: unreadable", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<coreapi::ScanWorklistReceipt> receipts = wholeMachineReceipts(c.dispositions);
        ASSERT_EQ(receipts.size(), c.receipts.size());
        // Joining the receipts again and comparing with the input shows what the sizes cannot:
        // that no id was lost, doubled, moved to another disposition or put out of order where a
        // list was split.
        std::map<std::string, std::vector<int64_t>> joined;
        for (size_t i = 0; i < receipts.size(); ++i) {
            EXPECT_EQ(receipts[i].disposition, c.receipts[i].first);
            EXPECT_EQ(receipts[i].candidateIds.size(), c.receipts[i].second);
            std::vector<int64_t>& all = joined[receipts[i].disposition];
            all.insert(all.end(), receipts[i].candidateIds.begin(), receipts[i].candidateIds.end());
        }
        EXPECT_EQ(joined, c.dispositions);
    }
}

TEST_F(IngestFixture, AStopPendingBeforeTheStartOpensNothing)
{
    const TwoDrives drives(m_folders.root());
    auto created = ScanWorklistStore::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                             {{.rootPath = drives.a.string(), .displayName = "A"}}, "JOB-X", {}, {}, {});
    ASSERT_TRUE(created.value);
    auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{.scanService = &m_scan});
    const auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
    // The last argument asks whether a stop is pending and says yes from the start. A stop is not
    // a failure, so the call returns none, but it cancels the token too, so that anything else
    // sharing the token ends as well.
    EXPECT_FALSE(QCoro::waitFor(ingest->runIngest(*created.value, 0, std::nullopt, false, nullptr, token, [] { return true; })));
    EXPECT_FALSE(ingest->state().isRunning);
    EXPECT_TRUE(ingest->state().isStopRequested);
    EXPECT_TRUE(token->isCancelled());
}

TEST_F(IngestFixture, TheInMemoryRunReadsEveryDriveInItsOwnLane)
{
    const TwoDrives drives(m_folders.root());
    auto created = ScanWorklistStore::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                             {{.rootPath = drives.a.string(), .displayName = "A"},
                                              {.rootPath = drives.b.string(), .displayName = "B"}},
                                             "JOB-M", {}, {}, {});
    ASSERT_TRUE(created.value);
    // Each limit the ingest sets is recorded in order. The highest shows what was used while the
    // drives were read, and the last what was left behind.
    std::vector<int> workerLimits;
    auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{
        .scanService = &m_scan,
        .operationLog = &m_recorder,
        .physicalMemory = [] { return uint64_t(64) << 30; },
        .setMetadataWorkerLimit = [&workerLimits](int limit) { workerLimits.push_back(limit); },
        .walkContext = WholeMachineWalkContext{.userName = "u"}});
    const auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
    const auto answer = QCoro::waitFor(ingest->runInMemory(*created.value, std::nullopt, false, token,
                                                           std::make_shared<WholeMachineDiscoveryRelay>(), {}));
    ASSERT_FALSE(workerLimits.empty());
    // The budget is divided between the two drives in whole numbers and multiplied again below, so
    // an odd budget loses one: 33 would give 16 for each drive and 32 together.
    const int64_t perDrive = WholeMachineIngestPacing::readBudget(2, uint64_t(64) << 30) / 2;
    // Guards the comparison that follows. The limit at rest is 16, so a shared budget of 16 or
    // less could not be told from a limit that was never raised.
    EXPECT_GT(perDrive * 2, 16);
    EXPECT_EQ(*std::max_element(workerLimits.begin(), workerLimits.end()), std::min<int64_t>(perDrive * 2, 48))
        << "two drives read together share the machine's reading budget";
    EXPECT_EQ(workerLimits.back(), 16) << "back to 16 at the end";
    ASSERT_TRUE(std::holds_alternative<InMemoryRunResult>(answer));
    const InMemoryRunResult& result = std::get<InMemoryRunResult>(answer);
    EXPECT_FALSE(result.failure) << result.failure->description();
    EXPECT_EQ(result.discovery.roots.size(), 2u);
    const WholeMachineIngestState& state = ingest->state();
    ASSERT_EQ(state.tallies.size(), 2u);
    EXPECT_EQ(state.tallies[0].candidates, 5);
    EXPECT_GE(state.tallies[0].directories, 3) << "found folders count in the in-memory run";
    EXPECT_EQ(state.tallies[1].candidates, 2);
    // A file may end as added, as a staged return or as an unproved input. Which one it is can
    // differ, but the three together must account for each of the 7 files.
    EXPECT_EQ(state.sum(&Tally::inserted) + state.sum(&Tally::stagedReturns) + state.sum(&Tally::unprovedInputs), 7);
    EXPECT_FALSE(state.isRunning);
    EXPECT_EQ(ingest->lastOutcome(), OperationLogOutcome::completed);
    EXPECT_TRUE(uncatalogued(drives.photos).empty());

    // A second run while one goes is refused, and the refused run's token is cancelled.
    ingest->setRunning(true);
    const auto refusedToken = std::make_shared<WholeMachineDiscoveryCancelToken>();
    // The flag set above makes the ingest look busy without a real run. The refusal comes back as
    // the Failure side of the variant, and the flag is cleared afterwards because no run is there
    // to clear it.
    const auto refused = QCoro::waitFor(ingest->runInMemory(*created.value, std::nullopt, false, refusedToken, nullptr, {}));
    ASSERT_TRUE(std::holds_alternative<ScanWorklistStore::Failure>(refused));
    EXPECT_EQ(std::get<ScanWorklistStore::Failure>(refused).description(), WholeMachineGeneralIngest::kAlreadyRunning);
    EXPECT_TRUE(refusedToken->isCancelled());
    ingest->setRunning(false);
}

namespace {

// One group's wait for writer admission while an editor save keeps the catalogue.
struct WriterWait {
    // Handed in by the ingest, and asked again and again while the wait lasts. It answers whether
    // the run has been stopped, so the wait itself needs to know nothing about tokens or users.
    std::function<bool()> stopped{};
    bool refused = false;  // set by the test: the wait ends unadmitted, as at the save's deadline
    // Set when the wait is over, whatever ended it; endedByStop then tells a stop from a refusal
    // or the deadline.
    bool ended = false;
    bool endedByStop = false;
};

// Asks every 10 ms whether it was refused or stopped, and returns false in every case, so no group
// is ever let through to write. The shared pointer is taken by value: the coroutine's frame then
// keeps the wait alive while it is suspended.
QCoro::Task<bool> waitForStopOrRefusal(std::shared_ptr<WriterWait> wait)
{
    // Bounded, as the real wait is: one that no stop reaches ends unadmitted after a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!wait->refused && !wait->stopped() && std::chrono::steady_clock::now() < deadline)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    // Asked once more after the loop rather than derived from it. A wait that was refused or ran
    // out of time gives false here unless a stop has come as well.
    wait->endedByStop = wait->stopped();
    wait->ended = true;
    co_return false;
}

}  // namespace

// Both drives' first groups wait for an editor save. A user's stop ends both waits and the run
// ends as stopped, not as refused by the writers; a wait that ends unadmitted stops the run for
// writer admission, and that stop ends the other drive's wait.
TEST_F(IngestFixture, AStopEndsEveryWaitForAnEditorSave)
{
    enum class End { userStops, oneRefused, tokenCancelled };
    for (const End end : {End::userStops, End::oneRefused, End::tokenCancelled}) {
        const bool userStops = end == End::userStops;
        SCOPED_TRACE(userStops ? "the user stops" : end == End::oneRefused ? "one wait is refused" : "a quit cancels the run");
        // Each pass gets its own folder and its own job name, since the three passes share one
        // catalogue and one folder root.
        const TwoDrives drives(m_folders.root() / (userStops ? "Stopped" : end == End::oneRefused ? "Refused" : "Quit"));
        auto created = ScanWorklistStore::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                                 {{.rootPath = drives.a.string(), .displayName = "A"},
                                                  {.rootPath = drives.b.string(), .displayName = "B"}},
                                                 userStops ? "JOB-WS" : end == End::oneRefused ? "JOB-WR" : "JOB-WQ",
                                                 {}, {}, {});
        ASSERT_TRUE(created.value);
        std::vector<std::shared_ptr<WriterWait>> waits;
        // The catalogue is reported as busy throughout, so a group that is ready to be stored has
        // to ask for admission. Each request is kept in waits, where the test can look at it and
        // refuse it.
        auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{
            .scanService = &m_scan,
            .operationLog = &m_recorder,
            .catalogueMutationInProgress = [] { return true; },
            .waitForWriterAdmission = [&waits](std::function<bool()> stopped) {
                // The vector holds shared pointers, so when the second wait makes it grow only the
                // pointers move. The first coroutine goes on using the same WriterWait.
                waits.push_back(std::make_shared<WriterWait>(WriterWait{.stopped = std::move(stopped)}));
                return waitForStopOrRefusal(waits.back());
            },
            .walkContext = WholeMachineWalkContext{.userName = "u"}});
        const auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
        // A QCoro task starts running when it is called, not when it is awaited. The run can
        // therefore be kept in a variable while the test waits for both drives to be held up, and
        // be awaited after the stop.
        QCoro::Task<std::variant<InMemoryRunResult, ScanWorklistStore::Failure>> run =
            ingest->runInMemory(*created.value, std::nullopt, false, token,
                                std::make_shared<WholeMachineDiscoveryRelay>(), {});
        // Two waits mean one group from each drive. Stopping sooner could end the run while only
        // one drive was waiting, and the test would then say nothing about the other.
        ASSERT_TRUE(wholemachinetesting::waitUntil([&] { return waits.size() == 2; }));
        EXPECT_TRUE(ingest->state().isWaitingForWriter);
        if (userStops)
            ingest->requestStop();
        else if (end == End::oneRefused)
            waits[0]->refused = true;
        else
            token->cancel();

        const auto answer = QCoro::waitFor(std::move(run));
        ASSERT_TRUE(std::holds_alternative<InMemoryRunResult>(answer));
        // Counted again after the run has ended. Groups that were still queued at the stop must
        // not ask for admission, or there would be a third entry.
        ASSERT_EQ(waits.size(), 2u) << "no group after the stop waits again";
        EXPECT_TRUE(waits[0]->ended && waits[1]->ended);
        // The first wait is the one the test refuses, so it ends without a stop in that pass and
        // by one in the other two. The second wait is never refused directly and has to be reached
        // by a stop each time.
        EXPECT_EQ(waits[0]->endedByStop, end != End::oneRefused);
        EXPECT_TRUE(waits[1]->endedByStop) << "the stop reaches every wait, not only the last one started";
        const WholeMachineIngestState& state = ingest->state();
        EXPECT_FALSE(state.isWaitingForWriter);
        if (end != End::tokenCancelled) {
            EXPECT_TRUE(state.isStopRequested);
            // A user's stop and a refused wait both set isStopRequested. This flag keeps them
            // apart, and the outcome follows it: cancelled for the user, failed for the refusal.
            EXPECT_EQ(state.stoppedForWriterAdmission, !userStops);
            EXPECT_EQ(ingest->lastOutcome(), userStops ? OperationLogOutcome::cancelled : OperationLogOutcome::failed);
        } else {
            EXPECT_FALSE(state.stoppedForWriterAdmission) << "a quit is no refusal";
        }
        EXPECT_EQ(uncatalogued(drives.photos).size(), drives.photos.size()) << "nothing was added past the waits";
    }
}

TEST_F(IngestFixture, ADriveThatFailsItsCheckIsLeftOutOfTheInMemoryRunButKeepsItsLine)
{
    const TwoDrives drives(m_folders.root());
    const fs::path gone = m_folders.root() / "Gone";
    // The folder exists while the scan is saved and is removed afterwards. The saved entry
    // therefore gives no reason against walking it, and only the run's own check can find that it
    // is gone.
    fs::create_directories(gone);
    auto created = ScanWorklistStore::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                             {{.rootPath = gone.string(), .displayName = "Gone"},
                                              {.rootPath = drives.b.string(), .displayName = "B"}},
                                             "JOB-G", {}, {}, {});
    ASSERT_TRUE(created.value);
    fs::remove(gone);  // its root folder can no longer be listed
    auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{
        .scanService = &m_scan, .walkContext = WholeMachineWalkContext{.userName = "u"}});
    const auto relay = std::make_shared<WholeMachineDiscoveryRelay>();
    const auto answer = QCoro::waitFor(ingest->runInMemory(*created.value, std::nullopt, false,
                                                           std::make_shared<WholeMachineDiscoveryCancelToken>(), relay, {}));
    ASSERT_TRUE(std::holds_alternative<InMemoryRunResult>(answer));
    const WholeMachineIngestState& state = ingest->state();
    // Asserted before the lookup below, because at() throws for a missing key. The map is keyed by
    // root path and its value is the reason, which must not be empty.
    ASSERT_TRUE(state.savedBlockedRoots.contains(gone.string()));
    EXPECT_FALSE(state.savedBlockedRoots.at(gone.string()).empty());
    ASSERT_EQ(state.tallies.size(), 2u) << "the drive left out keeps its tally";
    EXPECT_EQ(state.tallies[0].candidates, 0);
    EXPECT_EQ(state.tallies[1].candidates, 2);
    // The drive left out must not be counted in the total. If it were, the completed roots could
    // never catch up with it and the progress would stop short of its end.
    EXPECT_EQ(relay->snapshot().rootsCompleted, relay->snapshot().rootsTotal) << "only the walked drive is merged";

    // The lines follow the drives of the saved scan and not the lanes that ran. The missing drive
    // is therefore still first, marked notScanned, and the finished one shows its 2 added photos.
    const std::vector<InMemoryDriveLine> lines = ingest->liveDriveLines();
    ASSERT_EQ(lines.size(), 2u) << "one line per drive of the saved scan";
    EXPECT_EQ(lines[0].name, "Gone");
    EXPECT_EQ(lines[0].phase, InMemoryDriveLine::Phase::notScanned);
    EXPECT_EQ(lines[1].name, "B");
    EXPECT_EQ(lines[1].phase, InMemoryDriveLine::Phase::finished);
    EXPECT_EQ(lines[1].added, 2);
}

// The child half of the kill test: runs Go over one drive and stops dead once the second
// folder's photos are in the catalogue, before they are acknowledged in the saved scan.
TEST_F(IngestFixture, KilledRunChild)
{
    // Both variables are set by the parent test. In an ordinary run of the suite they are missing,
    // and the test skips itself instead of blocking for ever in the handler below.
    const char* drive = std::getenv("OVELMERE_WMA_DRIVE");
    const char* marker = std::getenv("OVELMERE_WMA_MARKER");
    if (!drive || !marker)
        GTEST_SKIP() << "runs only as the child of the kill test";
    Coordinator coordinator(services(volumesOf({drive})), m_pool);
    QObject::connect(&coordinator.generalIngest(), &WholeMachineGeneralIngest::changed, [&coordinator, marker] {
        // The folders hold two photos each, so 4 inserted is reached when the second folder is
        // stored. Earlier signals return at once and the run goes on.
        if (coordinator.generalIngest().state().sum(&Tally::inserted) < 4)
            return;
        // The temporary stream is closed at the end of the statement, so the marker is on disk
        // before the thread stops. The parent looks for the file's existence and not for its
        // content.
        std::ofstream(marker) << "inserted";
        // pause returns after a handled signal, hence the loop. Staying inside the slot keeps the
        // run from going on to its next step, so the acknowledgements owed for the second folder
        // are not written before the process is killed.
        while (true)
            ::pause();
    });
    runGo(coordinator);
    FAIL() << "the run ended before it was killed";
}

TEST_F(IngestFixture, ARunKilledPartWayCarriesOnAfterRelaunchWithoutReadingAcknowledgedFilesAgain)
{
    const fs::path drive = m_folders.root() / "Card";
    std::vector<std::string> photos;
    // Five folders of two photos give ten files, so there are folders left to do after the kill in
    // the second one.
    for (const char* folder : {"a", "b", "c", "d", "e"})
        for (const char* name : {"1.jpg", "2.jpg"}) {
            writeJpeg(drive / folder / name);
            photos.push_back((drive / folder / name).string());
        }
    const fs::path marker = m_folders.root() / "marker";
    // The link names the test program that is running. The child is the same program with a filter
    // for one test, so it needs no separate binary.
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=IngestFixture.KilledRunChild";
    std::vector<std::string> environment;
    // The child gets the parent's whole environment and three entries more. The catalogue's path
    // is among them, so that what the child stores is in the catalogue opened again after the
    // kill.
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    environment.push_back("OVELMERE_WMA_DRIVE=" + drive.string());
    environment.push_back("OVELMERE_WMA_MARKER=" + marker.string());
    environment.push_back("OVELMERE_WMA_CATALOGUE=" + m_catalogue.string());
    std::vector<char*> envp;
    // The pointers are taken only after the last string was added. Growing the vector moves its
    // strings, and a pointer taken earlier could then point to freed memory.
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // posix_spawn wants pointers to non-const characters and a null at the end. The strings
    // program and filter stay in scope until the call, as argv only points into them.
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(filter.c_str()), nullptr};

    // The child needs the catalogue to itself.
    QCoro::waitFor(coreapi::closeCatalogue());
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    // Looks every 50 ms, at most 1200 times, so a child that hangs holds the test up for about a
    // minute and not for ever.
    for (int i = 0; i < 1200 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Remembered before the kill and asserted after it. An assertion at this point would leave the
    // test with the child still running and holding the catalogue.
    const bool reached = fs::exists(marker);
    ::kill(child, SIGKILL);
    // Waiting for the child collects it and makes sure the process is gone before the catalogue is
    // opened again.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(reached) << "the child never reached its second folder";
    // Holds only if a signal ended the child. Had it come to its end by itself, for example
    // through its own FAIL, it would have exited normally, and there would be no interrupted run
    // to resume.
    ASSERT_TRUE(WIFSIGNALED(status));

    // The relaunch: the saved scan is unfinished and carries on from where it stood.
    openCatalogue();
    Coordinator coordinator(services(volumesOf({drive})), m_pool);
    const auto standing = QCoro::waitFor(coordinator.readSavedScanStanding());
    ASSERT_TRUE(standing);
    EXPECT_TRUE(standing->unfinished);
    const auto header = ScanWorklistStore::currentHeader(m_core, *m_binding);
    // Two layers are checked: the read worked, and it found a saved scan. Only then is the job's
    // name taken from the header to open the store.
    ASSERT_TRUE(header.value && *header.value);
    const auto store = ScanWorklistStore::open(m_core, (*header.value)->jobID, *m_binding);
    const ScanWorklistStore::Counts before = *store.value->counts().value;
    EXPECT_GE(before.acknowledged, 2) << "the first folder was acknowledged before the kill";

    QCoro::waitFor(coordinator.resumeSavedScan(false));
    // The run may have ended by the time the resume returns, so the wait is entered only while the
    // phase is neither finished nor failed. The other resume tests do the same.
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();
    // A scan made by Go carries on in memory: the drive is walked again, and what the killed
    // run stored counts as already in the library, not read again.
    const WholeMachineIngestOutcome& resumed = *coordinator.lastIngestOutcome();
    EXPECT_EQ(wholeMachineTallySum(resumed.tallies, &Tally::candidates), 10);
    // How many photos the killed run stored is read here and not assumed. With 4 kept the run must
    // add 6, and the summary must then begin with 6 added and 4 already in the library.
    const int64_t kept = wholeMachineTallySum(resumed.tallies, &Tally::skippedAlreadyCatalogued);
    EXPECT_GE(kept, 4) << "the photos stored before the kill";
    EXPECT_EQ(wholeMachineTallySum(resumed.tallies, &Tally::inserted), 10 - kept);
    EXPECT_EQ(catalogued(), 10u);
    EXPECT_TRUE(uncatalogued(photos).empty());
    EXPECT_TRUE(coordinator.savedReceiptSummary().starts_with("This scan so far: " + std::to_string(10 - kept) +
                                                               " added, " + std::to_string(kept) +
                                                               " already in your library, 0 not read."))
        << coordinator.savedReceiptSummary();
    const auto settled = WholeMachineRunCompletion::readSavedRunState(*store.value);
    ASSERT_TRUE(settled.value);
    EXPECT_EQ(settled.value->phase, "ingestSettled") << "the files the killed run left listed do not hold it back";
    const auto after = QCoro::waitFor(coordinator.readSavedScanStanding());
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->inWords.starts_with("ingestSettled, ")) << after->inWords;
}

// The progress texts shown with drive lines while a run streams, each checked to be the text
// and the accessible name of a label of the sheet.
struct ShownDriveLines {
    std::vector<std::string> texts{};
    // Starts as true and is lowered by the first text that no label carries; later texts cannot
    // raise it again.
    bool named = true;
};

// shown is captured by reference and written from the slot, so it has to stay alive as long as the
// coordinator can still emit changed. The sheet is the context object, so its end also ends the
// connection.
void followDriveLines(Coordinator& coordinator, WholeMachineDrivesSheet& sheet, ShownDriveLines& shown)
{
    QObject::connect(&coordinator, &Coordinator::changed, &sheet, [&coordinator, &sheet, &shown] {
        if (!coordinator.isStreamingDiscovery() || !coordinator.isShowingDriveLines())
            return;
        const QString text = coordinator.progressText();
        if (!shown.texts.empty() && shown.texts.back() == text.toStdString())
            return;
        shown.texts.push_back(text.toStdString());
        const QList<QLabel*> labels = sheet.findChildren<QLabel*>();
        shown.named = shown.named && std::any_of(labels.begin(), labels.end(), [&](const QLabel* label) {
                          return label->text() == text && label->accessibleName() == text;
                      });
    });
}

TEST_F(IngestFixture, AResumedScanMadeByGoWalksEachDriveInItsOwnLaneAndAddsEveryPhotoOnce)
{
    const TwoDrives drives(m_folders.root());
    const ScanWorklistStore store = savedGoScan(m_core, *m_binding, drives, false);
    // Go's own walk had begun on the first drive before it was cut short; the second was never
    // reached.
    ASSERT_FALSE(store.seedDirectories(drives.a.string(), {{.path = drives.a.string(), .depth = 0}}));
    // Confirms that the drive starts out unfinished. The same question is asked after the run, and
    // the answer false there is then the run's doing.
    ASSERT_EQ(store.hasUnfinished(drives.a.string()).value, true);
    Coordinator coordinator(services(volumesOf({drives.a, drives.b})), m_pool);
    WholeMachineCoordinatorSheetModel model(coordinator, [] { return int64_t(0); });
    WholeMachineDrivesSheet sheet(model, {});
    ShownDriveLines shown;
    followDriveLines(coordinator, sheet, shown);
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();

    ASSERT_TRUE(coordinator.lastIngestOutcome());
    const std::vector<Tally>& tallies = coordinator.lastIngestOutcome()->tallies;
    ASSERT_EQ(tallies.size(), 2u);
    EXPECT_GE(tallies[0].directories, 3) << "the lanes walked the drive's folders themselves";
    // Drive A has five photos, one of which was in the catalogue before the resume. That gives 4
    // added and 1 skipped, and with the 2 of drive B the catalogue holds 7.
    EXPECT_EQ(tallies[0].inserted, 4);
    EXPECT_EQ(tallies[0].skippedAlreadyCatalogued, 1) << "the photo already in the library is not added again";
    EXPECT_EQ(tallies[1].inserted, 2);
    EXPECT_EQ(catalogued(), 7u);
    EXPECT_TRUE(uncatalogued(drives.photos).empty());
    EXPECT_EQ(store.counts().value->total, 0) << "the worklist keeps no found files of a run in memory";
    // A drive read to its end is recorded in the saved scan; one it never began is left as it is.
    using Operation = coreapi::ScanWorklistOperation;
    EXPECT_EQ(store.hasUnfinished(drives.a.string()).value, false);
    const auto recordA = store.performExpectingState({.value = Operation::Metrics{.root = drives.a.string()}});
    // The outer value says that the call worked, the inner one that a record exists. For the
    // second drive further down the outer one must be there and the inner one empty, which is a
    // different answer from a failed call.
    ASSERT_TRUE(recordA.value && *recordA.value) << "no walk record of the first drive";
    // The record is searched as text, so the match depends on its being written without a space
    // after the colon. The whole record is printed if the text is not found.
    EXPECT_NE(recordA.value->value().find("\"walked\":true"), std::string::npos) << recordA.value->value();
    const auto recordB = store.performExpectingState({.value = Operation::Metrics{.root = drives.b.string()}});
    ASSERT_TRUE(recordB.value);
    EXPECT_FALSE(*recordB.value) << "the second drive was never seeded";

    EXPECT_TRUE(coordinator.savedReceiptSummary().starts_with(
        "This scan so far: 6 added, 1 already in your library, 0 not read. Thumbnails and the other work that follows "
        "a scan are kept track of apart from these numbers."))
        << coordinator.savedReceiptSummary();
    // Settling must not depend on the worklist here, which holds no files for a run in memory.
    // What the run itself counted has to be enough for it to end as successful.
    EXPECT_TRUE(coordinator.runCompletedSuccessfully());
    EXPECT_EQ(WholeMachineRunCompletion::readSavedRunState(store).value->phase, "ingestSettled");

    ASSERT_FALSE(shown.texts.empty()) << "no drive lines while the lanes ran";
    EXPECT_TRUE(shown.named) << "a shown text had no label carrying it as its name";
    for (const std::string& text : shown.texts) {
        SCOPED_TRACE(text);
        EXPECT_NE(text.find("\n\nDriveA: "), std::string::npos);
        EXPECT_NE(text.find("\nDriveB: "), std::string::npos);
    }
    EXPECT_TRUE(shown.texts.back().ends_with("\n\nDriveA: finished, 4 added\nDriveB: finished, 2 added"))
        << shown.texts.back();
    EXPECT_FALSE(coordinator.isStreamingDiscovery());
    EXPECT_TRUE(coordinator.generalIngest().liveDriveLines().empty()) << "the lanes' state was taken out";
}

TEST_F(IngestFixture, AnOlderSavedScanWithoutTheMarkResumesThroughItsWorklist)
{
    const TwoDrives drives(m_folders.root());
    // The last argument is the difference from the test before: this scan lacks the mark that
    // sends a resume through memory, so its files are taken from the worklist.
    const ScanWorklistStore store = savedGoScan(m_core, *m_binding, drives, true);
    Coordinator coordinator(services(volumesOf({drives.a, drives.b})), m_pool);
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();
    const std::vector<Tally>& tallies = coordinator.lastIngestOutcome()->tallies;
    EXPECT_EQ(wholeMachineTallySum(tallies, &Tally::directories), 0) << "saved batches are counted as files";
    EXPECT_EQ(wholeMachineTallySum(tallies, &Tally::inserted), 6);
    EXPECT_EQ(catalogued(), 7u);
    const ScanWorklistStore::Counts counts = *store.counts().value;
    // Seven acknowledged against six inserted: the photo that was in the library before is
    // acknowledged without being added again.
    EXPECT_EQ(counts.acknowledged, 7);
    EXPECT_EQ(counts.pending, 0);
    EXPECT_TRUE(coordinator.savedReceiptSummary().starts_with("Saved scan so far: 7 done, 0 still to add, 0 to try again."))
        << coordinator.savedReceiptSummary();
}

// A saved scan whose choices were never accepted is only looked through on resume; Go over
// that look then adds what its worklist holds under the same run, without walking again.
TEST_F(IngestFixture, GoAfterALookThroughASavedScanAddsWhatItsWorklistHolds)
{
    const TwoDrives drives(m_folders.root());
    // Three drives are saved, one of them with a reason against walking it. The look must report
    // that drive as left out, and the run made from the look must still be able to succeed.
    ASSERT_TRUE(ScanWorklistStore::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                          {{.rootPath = drives.a.string(), .displayName = "DriveA"},
                                           {.rootPath = drives.b.string(), .displayName = "DriveB"},
                                           {.rootPath = "/nowhere", .displayName = "N", .notWalkableReason = "gone"}},
                                          "JOB-L", {}, {}, {})
                    .value);
    Coordinator coordinator(services(volumesOf({drives.a, drives.b})), m_pool);
    WholeMachineCoordinatorSheetModel sheet(coordinator, {});
    EXPECT_FALSE(sheet.state().hasWorkToAdd) << "no saved scan is open yet";
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    // A look ends in done, while a run that adds files ends in finished. The difference shows that
    // the resume stopped after counting the 7 files.
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::done) << coordinator.phaseMessage().toStdString();
    ASSERT_EQ(coordinator.lastDiscoveryCandidateTotal(), 7);
    EXPECT_EQ(catalogued(), 0u) << "the look adds nothing";
    EXPECT_TRUE(coordinator.savedDiscoveryHasBlockedSources()) << "a drive was left out of the look";
    ASSERT_TRUE(sheet.state().hasWorkToAdd);

    // Kept for comparison after the run: Go must carry on under the identity of the look and not
    // open a run of its own.
    const QUuid lookRun = coordinator.runID();
    ASSERT_TRUE(sheet.startAcceptedRun());
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::importingLibraries) << "set before anything is awaited";
    EXPECT_FALSE(QCoro::waitFor(coordinator.go())) << "a second Go is refused";
    // Awaiting the refused Go can let the event loop run, and the accepted run can move on
    // meanwhile. Its phase is therefore looked at before waiting for its end.
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();
    EXPECT_EQ(coordinator.runID(), lookRun);
    EXPECT_TRUE(coordinator.runCompletedSuccessfully())
        << "a drive left out of a look made for this catalogue does not hold the run back";
    EXPECT_EQ(catalogued(), 7u);
    auto opened = ScanWorklistStore::open(m_core, "JOB-L", *m_binding);
    ASSERT_TRUE(opened.value);
    const ScanWorklistStore::Counts counts = *opened.value->counts().value;
    EXPECT_EQ(counts.acknowledged, 7);
    EXPECT_EQ(counts.pending, 0);
    const WholeMachineIngestState& ingested = coordinator.generalIngest().state();
    EXPECT_EQ(ingested.expectedCandidates, 7);
    // No walk fed the run: no drive went through a walk's lines.
    EXPECT_FALSE(coordinator.isShowingDriveLines());
    EXPECT_FALSE(coordinator.isStreamingDiscovery());
    EXPECT_TRUE(coordinator.savedReceiptSummary().starts_with("Saved scan so far: 7 done, 0 still to add, 0 to try again."))
        << coordinator.savedReceiptSummary();
    EXPECT_TRUE(coordinator.reportText().startsWith("WHAT THE SCAN LOOKED THROUGH\n"))
        << "the look stands as what the run looked through: " << coordinator.reportText().toStdString();
}

TEST_F(IngestFixture, AStopBeforeTheInMemoryRunBeganSaysSoAndStartsNoIngest)
{
    const TwoDrives drives(m_folders.root());
    const ScanWorklistStore store = savedGoScan(m_core, *m_binding, drives, false);
    // The hook is part of the services and so has to exist before the coordinator it is to stop.
    // The pointer fills that gap: it stays null until the coordinator is built, and is cleared
    // after the run so that a later call of the hook stops nothing.
    Coordinator* running = nullptr;
    Coordinator::Services stopping = services(volumesOf({drives.a, drives.b}));
    stopping.followUp = [&running]() -> ScanFollowUpServices* {
        if (running)
            running->stopDiscovery();  // the user's Stop, the last step before the walk
        return nullptr;
    };
    Coordinator coordinator(stopping, m_pool);
    running = &coordinator;
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    running = nullptr;
    EXPECT_TRUE(coordinator.reportText().startsWith("The scan stopped before it began looking through your folders."))
        << coordinator.reportText().toStdString();
    // A run that started would have made a tally for each drive even with nothing found, so the
    // empty list shows that it was not reached.
    EXPECT_TRUE(coordinator.generalIngest().state().tallies.empty()) << "the in-memory run never started";
    EXPECT_FALSE(lastRunOfKind("scan")) << "no ingest opened its log run";
    // The one photo is the one that was in the catalogue before the resume, as in the test of the
    // resumed lanes.
    EXPECT_EQ(catalogued(), 1u);
    EXPECT_FALSE(coordinator.isStreamingDiscovery());
    // The saved scan is left as paused and not as settled, so what is still to be done is not
    // taken for finished.
    EXPECT_EQ(WholeMachineRunCompletion::readSavedRunState(store).value->phase, "paused");
}

// A saved scan made by Go carries on in memory: the files it could not read count as not read in
// its receipt, those that failed as well as those whose details could not be read, as in its note.
TEST_F(IngestFixture, AnInMemoryResumeCountsEveryFileItCouldNotReadAsNotRead)
{
    const fs::path card = m_folders.root() / "Card";
    writeJpeg(card / "a" / "1.jpg");
    writeText(card / "a" / "broken.jpg", "not a picture");
    writeText(card / "a" / "broken.mp4", "not a video");
    auto created = ScanWorklistStore::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                             {{.rootPath = card.string(), .displayName = "Card"}}, "JOB-U",
                                             QJsonValue(QJsonObject()), {}, {});
    ASSERT_TRUE(created.value);
    // Writes the mark that makes the resume below carry on in memory. The call returns a failure
    // if there was one, hence the check for false.
    ASSERT_FALSE(WholeMachineRunCompletion::writeInMemoryScan(*created.value));

    Coordinator coordinator(services(volumesOf({card})), m_pool);
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::finished) << coordinator.phaseMessage().toStdString();
    const WholeMachineIngestState& ingested = coordinator.generalIngest().state();
    // Both damaged files hold plain text, but they end differently. The picture is catalogued from
    // what the file system says about it, so it counts among the 2 added, while the video fails.
    ASSERT_EQ(ingested.sum(&Tally::inserted), 2) << "the photo, and the picture catalogued from its file facts";
    ASSERT_EQ(ingested.sum(&Tally::failed), 1) << "the video, always read, could not be";
    // With no metadata failures the 1 not read in the receipt can come only from the failed tally.
    ASSERT_EQ(ingested.sum(&Tally::metadataFailures), 0);
    EXPECT_TRUE(coordinator.savedReceiptSummary().starts_with(
        "This scan so far: 2 added, 0 already in your library, 1 not read."))
        << coordinator.savedReceiptSummary();
    // The same sentence is checked a second time in the completion snapshot, which holds the
    // receipt apart from the coordinator's live summary. The two must not give different numbers.
    ASSERT_TRUE(coordinator.completionSnapshot());
    EXPECT_TRUE(coordinator.completionSnapshot()->receipts.starts_with(
        "This scan so far: 2 added, 0 already in your library, 1 not read."))
        << coordinator.completionSnapshot()->receipts;
    const std::vector<std::string>& notes = coordinator.completionMessages();
    EXPECT_NE(std::find(notes.begin(), notes.end(),
                        "1 file could not be read and was not added. Running Scan Everything again tries it again."),
              notes.end());
}

TEST_F(IngestFixture, RetryFailedSavedFilesReadsWhatFailedAgainAfterTheUserConfirms)
{
    const fs::path drive = m_folders.root() / "Card";
    writeJpeg(drive / "a" / "1.jpg");
    writeText(drive / "a" / "broken.jpg", "not a picture");
    // These values steer the confirm and busy hooks through references. The test changes them
    // between three retries: one cancelled, one accepted while an import begins, and one accepted
    // with nothing in the way.
    bool answer = false;
    bool importStartsMeanwhile = false;
    std::optional<std::string> busy;
    int asked = 0;
    Coordinator::Services withConfirm = services(volumesOf({drive}));
    withConfirm.writersBusyReason = [&] { return busy; };
    withConfirm.confirm = [&](const QString& message, const QString&, const QString& confirm) {
        ++asked;
        EXPECT_EQ(message, "Retry failed or unavailable saved files?");
        EXPECT_EQ(confirm, "Retry Saved Files");
        // The import begins while the question is open, after any check made before asking. The
        // library must therefore be found busy after the answer, or the retry would write
        // alongside the import.
        if (importStartsMeanwhile)
            busy = "a File Import is in progress";
        return answer;
    };
    Coordinator coordinator(withConfirm, m_pool);
    runGo(coordinator);
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::finished);
    const WholeMachineIngestOutcome& first = *coordinator.lastIngestOutcome();
    EXPECT_EQ(wholeMachineTallySum(first.tallies, &Tally::inserted), 1);
    // The damaged picture may be counted as failed or as a metadata failure. The sum takes either,
    // and must be 1 so that it is not counted in both.
    EXPECT_EQ(wholeMachineTallySum(first.tallies, &Tally::failed) +
                  wholeMachineTallySum(first.tallies, &Tally::metadataFailures),
              1);
    EXPECT_EQ(coordinator.savedRetryableFileCount(), 1);
    EXPECT_EQ(coordinator.savedPendingFileCount(), 0);

    QCoro::waitFor(coordinator.retrySavedFiles());  // the user chooses Cancel
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::finished);
    EXPECT_EQ(catalogued(), 1u);

    // A File Import takes the library while the question is open: the answer changes nothing.
    answer = true;
    importStartsMeanwhile = true;
    QCoro::waitFor(coordinator.retrySavedFiles());
    // The count of 2 shows that the question really was put this time. The retry was then given up
    // after the answer, which leaves the file retryable.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(coordinator.phase(), Coordinator::Phase::finished);
    EXPECT_EQ(coordinator.savedRetryableFileCount(), 1);
    importStartsMeanwhile = false;
    busy.reset();

    // Writes a real JPEG over the text under the same path, so the next retry reads the same saved
    // file and can now succeed.
    writeJpeg(drive / "a" / "broken.jpg");  // mended meanwhile
    QCoro::waitFor(coordinator.retrySavedFiles());
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(catalogued(), 2u);
    EXPECT_EQ(coordinator.savedRetryableFileCount(), 0);
    // The scan made by Go is carried on in memory: the added photo is found again and left as
    // it is, only the mended one is added.
    const std::vector<Tally>& retried = coordinator.lastIngestOutcome()->tallies;
    EXPECT_EQ(wholeMachineTallySum(retried, &Tally::skippedAlreadyCatalogued), 1);
    EXPECT_EQ(wholeMachineTallySum(retried, &Tally::inserted), 1);
}

TEST(InMemoryDriveLines, EachDriveSaysWhereItStands)
{
    application();
    WholeMachineGeneralIngest ingest({});
    EXPECT_TRUE(ingest.inMemoryDriveLines().empty()) << "no live run";
    InMemoryRunState state({"/a", "/b", "/c", "/d", "/e"});
    // Of the walk's 200 files this drive has dealt with 150, the 50 already in the library and the
    // 100 added. Both count towards its share, but only the 100 are shown as added.
    state.byRoot["/b"] = Tally{.rootPath = "/b", .displayName = "B", .skippedAlreadyCatalogued = 50, .inserted = 100};
    // started and ended hold positions in the list of roots. /a at 0 is in neither and waits, /b
    // at 1 has started and goes on, and /c and /d at 2 and 3 have ended. rootsWithUnreadPhotos
    // goes by path instead, and turns /d from finished into notFinished.
    state.started = {1, 2, 3};
    state.ended = {2, 3};
    state.rootsWithUnreadPhotos = {"/d"};
    const auto walking = std::make_shared<WholeMachineDiscoveryRelay>();
    walking->update([](WholeMachineDiscoveryLiveSnapshot& live) {
        live.mediaCandidates = 200;
        live.rootsTotal = 1;
    });
    // The relays stand in the same order as the roots, so the second one belongs to /b; the others
    // have none. The state is passed by address and has to live while the lines are read.
    ingest.setInMemoryLive(InMemoryLive{.roots = {{.rootPath = "/a", .displayName = "A"},
                                                  {.rootPath = "/b", .displayName = "B"},
                                                  {.rootPath = "/c", .displayName = "C"},
                                                  {.rootPath = "/d", .displayName = "D"},
                                                  {.rootPath = "/e", .displayName = "E", .notWalkableReason = "gone"}},
                                        .relays = {nullptr, walking, nullptr, nullptr, nullptr},
                                        .state = &state});
    using Phase = InMemoryDriveLine::Phase;
    const std::vector<InMemoryDriveLine> lines = ingest.inMemoryDriveLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], (InMemoryDriveLine{.name = "A", .phase = Phase::waiting, .share = 0}));
    EXPECT_EQ(lines[1].phase, Phase::scanning);
    EXPECT_EQ(lines[1].added, 100);
    // 150 of 200 is 0.75, and times 0.9 that gives 0.675. While the walk goes on the total can
    // still grow, so the share is held below what the files alone would give.
    EXPECT_DOUBLE_EQ(lines[1].share, 0.75 * 0.9) << "150 of 200 while the walk goes on";
    EXPECT_EQ(lines[2], (InMemoryDriveLine{.name = "C", .phase = Phase::finished, .share = 1}));
    EXPECT_EQ(lines[3].phase, Phase::notFinished) << "photos left unread, no stop requested";
    EXPECT_EQ(lines[4].phase, Phase::notScanned);
}

TEST_F(IngestFixture, AQuitDuringARunEndsItAndKeepsWhatWasConfirmed)
{
    const fs::path drive = m_folders.root() / "Card";
    std::vector<std::string> photos;
    // Twenty folders give 40 photos and a run of many steps, so that it is still going when the
    // quit comes.
    for (int folder = 0; folder < 20; ++folder)
        for (const char* name : {"1.jpg", "2.jpg"}) {
            writeJpeg(drive / std::to_string(folder) / name);
            photos.push_back((drive / std::to_string(folder) / name).string());
        }
    Coordinator coordinator(services(volumesOf({drive})), m_pool);
    QCoro::waitFor(coordinator.beginSession());
    // go() answers true while the run is still under way; that is what lets the test step in with
    // a quit.
    ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
    {
        // The quit comes once the walk and the ingest both run.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (coordinator.phase() == Coordinator::Phase::ingesting)
                loop.quit();
        });
        // Ends the loop after 20 seconds even if the phase is never seen, so the test cannot hang.
        // The assertion after the loop then tells the time limit from the phase that was waited
        // for.
        QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
        poll.start(1);
        loop.exec();
    }
    ASSERT_EQ(coordinator.phase(), Coordinator::Phase::ingesting);
    QCoro::waitFor(coordinator.prepareForQuit());
    EXPECT_NE(coordinator.phase(), Coordinator::Phase::ingesting);
    ASSERT_TRUE(coordinator.lastIngestOutcome());
    EXPECT_TRUE(coordinator.lastIngestOutcome()->stopRequested) << "the quit stopped the ingest at its next batch";
    // The quit can land at any point of the run, so the number stored so far is not fixed. It only
    // must not exceed the 40 photos, which would mean that one was added twice.
    EXPECT_LE(catalogued(), photos.size());

    // The next launch carries on and adds the rest, each photo once.
    coordinator.quitWasCancelled();
    // The same coordinator plays the part of the next launch. It had been told to get ready for a
    // quit, so that is taken back before the saved scan is resumed.
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);
    // Photos stored before the quit and those added by the resume must come to exactly 40. The
    // list of paths checked next shows that none of them is missing.
    EXPECT_EQ(catalogued(), photos.size());
    EXPECT_TRUE(uncatalogued(photos).empty());
}
