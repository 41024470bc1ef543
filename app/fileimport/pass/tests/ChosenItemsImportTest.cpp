#include "app/fileimport/pass/ChosenItemsImport.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/cloud/CloudFileClass.h"
#include "app/cloud/testing/LongPathFiles.h"
#include "app/fileimport/pass/ChosenRootListing.h"
#include "app/fileimport/pass/FileListIngest.h"
#include "app/fileimport/pass/ImportSummaryReport.h"
#include "app/fileimport/testing/ImportTreeFixture.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/reading/FolderListing.h"
#include "app/scan/reading/UnreadableFileMemory.h"
#include "app/scan/service/ScanCompletionInfo.h"
#include "app/scan/service/ScanService.h"
#include "app/scan/testing/EventLoopWait.h"
#include "app/scan/testing/FileImportFixtures.h"
#include "app/scan/testing/ReaderHarness.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using Disposition = FileImportRootResult::Disposition;

// The application's share of an import: the operation log, open for new jobs, and the
// scan service over its own lanes.
struct ImportHarness {
    explicit ImportHarness(const fs::path& root, MetadataReaderSettings settings = {},
                           std::string worker = OVELMERE_TAGWELL_PATH)
        : settings(settings),
          reader(worker, this->settings, admission, pool, streak, sampler),
          preferences(root / "preferences.json"),
          scan(reader, preferences, metadataLane, wholeMachineLane)
    {
        jobs.setOpen(true);
        QObject::connect(&scan, &ScanService::scanCompletionPosted,
                         [this](const QVariantMap& info) { completions.push_back(info); });
    }

    ImportResult import(std::vector<std::string> roots)
    {
        return QCoro::waitFor(importChosenItems(scan, std::move(roots), {.operationLog = &log}));
    }

    static coreapi::OperationLogRun latestRun() { return QCoro::waitFor(coreapi::listOperationLogs(1)).at(0); }

    static std::vector<coreapi::OperationLogEntryRecord> entries(int64_t runId)
    {
        return QCoro::waitFor(coreapi::operationLogEntries(runId, std::nullopt, 1000, 0));
    }

    MetadataReaderSettings settings;
    WorkerAdmission admission{settings};
    ReaderPool pool{settings, admission};
    LaunchFailureStreak streak{settings};
    OpenFileSampler sampler;
    ImageMetadataReader reader;
    platform::Preferences preferences;
    QThreadPool metadataLane;
    QThreadPool wholeMachineLane;
    ScanService scan;
    OperationLogNotifier notifier;
    NewJobAdmission jobs;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder log{notifier, jobs, culling};
    std::vector<QVariantMap> completions;
};

void writeCopies(const fs::path& folder, int count)
{
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i)
        ovelmere::testing::writeJpegFixture(folder / ("IMG_" + std::to_string(i) + ".jpg"), 16, 12, nullptr);
}

bool hasReason(const std::vector<coreapi::OperationLogEntryRecord>& rows, const std::string& reason,
               const std::string& fragment)
{
    return std::any_of(rows.begin(), rows.end(), [&](const coreapi::OperationLogEntryRecord& row) {
        return row.reasonCode == reason &&
               (row.filePath.value_or("").find(fragment) != std::string::npos ||
                row.message.find(fragment) != std::string::npos);
    });
}

// A probe whose answer for the pick `stuck` is that its drive does not answer; every other pick
// opens.
QCoro::Task<FileImportProbeAnswer> answerUnlessStuck(QUuid stuck, FileImportPick pick,
                                                     std::shared_ptr<FileImportScopedPick> scope)
{
    if (pick.itemID == stuck)
        co_return FileImportProbeAnswer{.rootIsStuck = true};
    std::shared_ptr<FileImportScopedPick> opened = scope ? scope : FileImportScopedPick::open(pick);
    co_return FileImportProbeAnswer{.result = opened ? FileImportProbeResult::ready : FileImportProbeResult::unavailable,
                                    .scope = opened};
}

// The coordinator's answer to a wait for the writer admission.
QCoro::Task<std::optional<QUuid>> answerAdmission(std::optional<QUuid> id)
{
    co_return id;
}

// What a pass did with the catalogue writers' admission.
struct AdmissionLog {
    int asked = 0;
    bool scanningWhileAsked = false;
    bool reservationAsked = false;
    std::vector<QUuid> released;
    bool scanningWhenReleased = false;
};

ImportWriterAdmission recordingAdmission(AdmissionLog& log, const ScanService& scan, bool mutating,
                                         std::optional<QUuid> answer)
{
    return {.mutationInProgress = [mutating] { return mutating; },
            .acquire = [&log, &scan, answer](std::optional<FileImportReservation> reservation) {
                ++log.asked;
                log.reservationAsked = reservation.has_value();
                log.scanningWhileAsked = scan.isScanning();
                return answerAdmission(answer);
            },
            .release = [&log, &scan](QUuid id) {
                log.released.push_back(id);
                log.scanningWhenReleased = scan.isScanning();
            }};
}

class ChosenItemsImport : public ::testing::Test {};

// Both passes that catalogue chosen items wait for the other writers only while one of them
// mutates the catalogue, start nothing when the wait is refused, and give a granted admission
// back once the scan service shows them running.
TEST_F(ChosenItemsImport, APassWaitsForTheOtherCatalogueWritersAndGivesTheAdmissionBackOnceRunning)
{
    ovelmere::testing::IsolatedUserFolders folders;
    writeCopies(folders.root() / "A", 3);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    const QUuid granted = QUuid::createUuid();
    struct Case {
        const char* name;
        bool fileList;
        bool mutating;
        std::optional<QUuid> answer;
    };
    const Case cases[] = {
        {"chosen items, writers idle", false, false, granted},
        {"chosen items, refused", false, true, std::nullopt},
        {"chosen items, admitted", false, true, granted},
        {"file list, refused", true, true, std::nullopt},
        {"file list, admitted", true, true, granted},
    };
    uint32_t catalogued = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportHarness app(folders.root() / c.name);
        AdmissionLog admission;
        const ImportWriterAdmission hooks = recordingAdmission(admission, app.scan, c.mutating, c.answer);
        const int64_t runsBefore = QCoro::waitFor(coreapi::listOperationLogs(1000)).size();
        std::vector<std::string> files;
        for (int i = 0; i < 3; ++i)
            files.push_back((folders.root() / "A" / ("IMG_" + std::to_string(i) + ".jpg")).string());
        const ImportResult result =
            c.fileList ? QCoro::waitFor(ingestFiles(app.scan, files, {.operationLog = &app.log, .writerAdmission = hooks}))
                       : QCoro::waitFor(importChosenItems(app.scan, {(folders.root() / "A").string()},
                                                          {.operationLog = &app.log, .writerAdmission = hooks}));
        EXPECT_EQ(admission.asked, c.mutating ? 1 : 0) << "no wait while no other writer mutates the catalogue";
        EXPECT_FALSE(admission.scanningWhileAsked);
        EXPECT_FALSE(admission.reservationAsked) << "a pass of no saved job asks without a reservation";
        EXPECT_FALSE(app.scan.isScanning());
        if (!c.answer || !c.mutating) {
            EXPECT_TRUE(admission.released.empty());
        }
        if (c.mutating && !c.answer) {
            EXPECT_TRUE(result.admissionDeferred);
            EXPECT_TRUE(app.completions.empty());
            EXPECT_EQ(int64_t(QCoro::waitFor(coreapi::listOperationLogs(1000)).size()), runsBefore)
                << "a refused pass opens no run";
            continue;
        }
        ASSERT_FALSE(result.admissionDeferred);
        catalogued += result.imported;
        EXPECT_EQ(app.completions.size(), 1u);
        if (c.mutating) {
            EXPECT_EQ(admission.released, std::vector<QUuid>{granted}) << "given back once, the admission granted";
            EXPECT_TRUE(admission.scanningWhenReleased) << "given back only once the pass shows as scanning";
        }
    }
    EXPECT_EQ(catalogued, 3u) << "the first pass that ran catalogued the three photos";
}

TEST_F(ChosenItemsImport, CataloguesEveryChosenFileOnceAndClosesItsRun)
{
    ASSERT_TRUE(ovelmere::testing::dropFileAccessOverride());
    ovelmere::testing::IsolatedUserFolders folders;
    const ovelmere::testing::ImportTree tree(folders.root() / "Pictures");
    const fs::path loose = folders.root() / "Loose";
    fs::create_directories(loose);
    ovelmere::testing::writeJpegFixture(loose / "single.jpg", 20, 10, nullptr);
    std::ofstream(loose / "notes.txt") << "not a photo";
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());

    const ImportResult first =
        app.import({tree.root.string(), (loose / "single.jpg").string(), (loose / "notes.txt").string()});
    ASSERT_FALSE(first.admissionDeferred);
    const uint32_t readable = uint32_t(tree.readable()) + 1;
    EXPECT_EQ(first.imported, readable);
    EXPECT_EQ(first.discovered, readable + 1) << "the zero-byte file is found too";
    EXPECT_EQ(first.unreadablePaths, std::vector<std::string>{(tree.root / "zero.jpg").string()});
    ASSERT_EQ(first.rootResults.size(), 3u);
    EXPECT_EQ(first.rootResults[0].disposition, Disposition::unfinished) << "the locked folder is a lookup issue";
    EXPECT_EQ(first.rootResults[1].disposition, Disposition::completed);
    EXPECT_EQ(first.rootResults[2].disposition, Disposition::deliberatelySkipped);
    EXPECT_EQ(first.lookupIssues.count, 1);
    ASSERT_EQ(first.lookupIssues.samples.size(), 1u);
    EXPECT_EQ(first.lookupIssues.samples[0].rfind(tree.locked() + "\n", 0), 0u);
    EXPECT_TRUE(first.setAsideDirectoryPaths.empty()) << "a plain pass sets nothing aside";

    std::set<std::string> names;
    for (const coreapi::ImageRecord& record : QCoro::waitFor(coreapi::getImagesForIds(first.insertedImageIDs)))
        names.insert(record.fileName);
    EXPECT_EQ(names.size(), size_t(readable)) << "each file once";
    EXPECT_TRUE(names.contains("it's a \"quoted\" café – 写真.jpg"));
    EXPECT_TRUE(names.contains("raw.dng"));
    EXPECT_TRUE(names.contains("clip.mp4"));
    EXPECT_FALSE(names.contains("secret.jpg"));

    ASSERT_EQ(app.completions.size(), 1u);
    EXPECT_EQ(app.completions[0].value(kScanCompletionInsertedImageIDs).value<QList<qint64>>().size(),
              qsizetype(readable));
    EXPECT_FALSE(app.scan.isScanning());
    EXPECT_EQ(app.scan.lastCompletedCount(), uint64_t(readable));

    const coreapi::OperationLogRun run = ImportHarness::latestRun();
    EXPECT_EQ(run.kind, "scan");
    EXPECT_EQ(run.outcome, "completed");
    const std::string summary = "Imported " + std::to_string(readable) + " of " + std::to_string(readable + 1) +
                                " discovered files. 1 place in the chosen folders could not be read.";
    EXPECT_EQ(run.summary, summary);
    const std::vector<coreapi::OperationLogEntryRecord> rows = ImportHarness::entries(run.id);
    EXPECT_TRUE(hasReason(rows, "unreadable", "zero.jpg"));
    EXPECT_TRUE(hasReason(rows, "source_lookup_failed", "Locked"));

    // The zero-byte file is remembered (as damaged, with nothing in the cloud) and left alone next time.
    EXPECT_EQ(QCoro::waitFor(UnreadableFileMemory::rememberedUnreadablePaths(tree.root.string())),
              std::set<std::string>{(tree.root / "zero.jpg").string()});
    const ImportResult second = app.import({tree.root.string()});
    EXPECT_EQ(second.imported, 0u) << "a second import adds nothing";
    EXPECT_EQ(second.discovered, first.discovered - 1);
    EXPECT_EQ(app.completions.size(), 2u);
}

TEST_F(ChosenItemsImport, SaysWhatEachEntryThatIsNoPhotoIsAndNeverCallsItOnlineOnly)
{
    ASSERT_TRUE(ovelmere::testing::dropFileAccessOverride());
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path chosen = folders.root() / "Odd";
    writeCopies(chosen, 1);
    ASSERT_EQ(::mkfifo((chosen / "pipe.jpg").c_str(), 0600), 0);
    fs::create_symlink(chosen / "loop.jpg", chosen / "loop.jpg");
    std::ofstream(chosen / "sparse.jpg").close();
    fs::resize_file(chosen / "sparse.jpg", int64_t(1) << 31);
    const bool sparseHere = unallocatedLocalFileSize(chosen / "sparse.jpg").has_value();
    // A whole photo down folders nested past the system's path limit.
    ovelmere::testing::writeJpegFixture(folders.root() / "deep.jpg", 16, 12, nullptr);
    const std::optional<std::string> deep =
        ovelmere::testing::moveBeyondPathLimit(folders.root() / "deep.jpg", chosen / "Deep", "deep.jpg");
    ASSERT_TRUE(deep);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());

    const ImportResult result = app.import({chosen.string()});
    EXPECT_EQ(result.imported, 1u);
    EXPECT_TRUE(result.onlineOnlyPaths.empty()) << "nothing here lies with a cloud provider";
    EXPECT_EQ(std::count(result.unreadablePaths.begin(), result.unreadablePaths.end(), *deep), 1);
    const std::optional<ImportSkipAlertContent> report = importReportContent(result);
    ASSERT_TRUE(report);
    EXPECT_NE(report->informativeText.find("\n\n1 file could not be read: its path is too long to open. Move it to a "
                                           "folder with a shorter path, then choose it with File > Import."),
              std::string::npos)
        << report->informativeText;
    EXPECT_EQ(report->informativeText.find("online-only"), std::string::npos) << report->informativeText;
    EXPECT_NE(report->detailsText.find("Files with paths too long to open, by folder\n"), std::string::npos)
        << report->detailsText;
    const std::vector<coreapi::OperationLogEntryRecord> rows = ImportHarness::entries(ImportHarness::latestRun().id);
    const auto messageFor = [&rows](const std::string& name) {
        for (const coreapi::OperationLogEntryRecord& row : rows)
            if (row.reasonCode == "unreadable" && row.filePath.value_or("").ends_with("/" + name))
                return row.message;
        return std::string("(no unreadable row)");
    };
    EXPECT_NE(messageFor("pipe.jpg").find("a FIFO"), std::string::npos) << messageFor("pipe.jpg");
    EXPECT_NE(messageFor("loop.jpg").find("symbolic link"), std::string::npos) << messageFor("loop.jpg");
    if (sparseHere) {
        EXPECT_NE(messageFor("sparse.jpg").find("no blocks allocated on this disk"), std::string::npos)
            << messageFor("sparse.jpg");
    }
    EXPECT_EQ(messageFor("deep.jpg"), "Could not read \"" + *deep + "\": its path is too long to open.");
    EXPECT_FALSE(hasReason(rows, "online_only", "")) << "no entry is called online-only";
}

// A name that is not UTF-8 and a link to a folder are left out for good, in a plain import and
// in a saved job's held folder alike: the alert names each with what would help, never another
// try, and the log names them.
TEST_F(ChosenItemsImport, EntriesLeftOutForGoodAreNamedWithWhatWouldHelp)
{
    ASSERT_TRUE(ovelmere::testing::dropFileAccessOverride());
    for (const bool savedJob : {false, true}) {
        SCOPED_TRACE(savedJob ? "a saved job" : "a plain import");
        ovelmere::testing::IsolatedUserFolders folders;
        const fs::path chosen = folders.root() / "Chosen";
        writeCopies(chosen, 1);
        ovelmere::testing::writeJpegFixture(chosen / "bad\xFF.jpg", 16, 12, nullptr);
        writeCopies(folders.root() / "Elsewhere", 2);
        fs::create_directory_symlink(folders.root() / "Elsewhere", chosen / "Trip");
        std::ofstream(folders.root() / "notes.txt") << "not a photo";
        fs::create_symlink(folders.root() / "notes.txt", chosen / "notes");  // no folder, no photo: nothing to say
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
        ImportHarness app(folders.root());

        ImportResult result;
        int64_t runId = 0;
        if (savedJob) {
            const FileImportPick pick = ovelmere::testing::folderPick(chosen);
            const FileImportAttempt attempt = ovelmere::testing::beginSavedJob({pick});
            CatalogueBindingRegistry bindings;
            bindings.setBaseline(attempt.binding);
            result = QCoro::waitFor(importChosenItems(app.scan, {chosen.string()},
                                                      {.operationLog = &app.log, .pass = {.bindings = &bindings}},
                                                      attempt, {FileImportScopedPick::open(pick)}));
            ASSERT_FALSE(result.admissionDeferred);
            EXPECT_TRUE(result.belongsToSavedJob);
            runId = attempt.runId;
        } else {
            result = app.import({chosen.string()});
            runId = ImportHarness::latestRun().id;
        }
        EXPECT_EQ(result.imported, 1u) << "the photos behind the link are not followed";
        const std::string link = (chosen / "Trip").string();
        EXPECT_EQ(result.lookupIssues.folderLinks, std::vector<std::string>{link});
        EXPECT_EQ(std::set<std::string>(result.lookupIssues.leftOut.begin(), result.lookupIssues.leftOut.end()),
                  (std::set<std::string>{(chosen / "bad\\xFF.jpg").string(), link}));

        const std::optional<ImportSkipAlertContent> report = importReportContent(result);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->title, "Import complete with skipped files");
        EXPECT_EQ(report->adviceLines,
                  (std::vector<std::string>{
                      "1 item in the chosen folders was left out because its name is not valid UTF-8, which the "
                      "library cannot hold. Rename it so that its name can be read (its path is listed below), then "
                      "choose it with File > Import.",
                      "1 symbolic link to a folder was left out, because no link is followed inside a chosen folder. "
                      "To add the photos it leads to, choose that folder itself with File > Import."}));
        EXPECT_EQ(report->informativeText.find("Try Again"), std::string::npos) << report->informativeText;
        EXPECT_EQ(report->informativeText.find("Once they open"), std::string::npos) << report->informativeText;
        EXPECT_NE(report->detailsText.find(link + "\nFollowing the link: " + std::string(kFolderLinkNotFollowed)),
                  std::string::npos)
            << report->detailsText;
        const std::vector<coreapi::OperationLogEntryRecord> rows = ImportHarness::entries(runId);
        EXPECT_TRUE(hasReason(rows, "source_lookup_failed", link + "\nFollowing the link"));
        EXPECT_TRUE(hasReason(rows, "source_lookup_failed", "bad\\xFF.jpg\nReading the name"));
    }
}

TEST_F(ChosenItemsImport, AHeldFolderSetsAnUnreadableFolderAsideAndListsTheRest)
{
    ASSERT_TRUE(ovelmere::testing::dropFileAccessOverride());
    ovelmere::testing::IsolatedUserFolders folders;
    const ovelmere::testing::ImportTree tree(folders.root() / "Pictures");
    FileImportPick pick{.path = tree.root.string(), .kind = FileImportPick::Kind::directory};
    const std::shared_ptr<FileImportScopedPick> held = FileImportScopedPick::open(pick);
    ASSERT_TRUE(held);
    ImportLookupIssueCollector issues(true);
    ScannedEmptyFolderNotes empty;
    const PathImportRootListing listing =
        enumerateChosenRoot({.path = tree.root.string(), .root = 0, .scope = held}, issues, true, empty);
    EXPECT_FALSE(listing.unavailable);
    EXPECT_EQ(listing.urls.size(), size_t(tree.readable()) + 1);
    for (const std::string& url : listing.urls)
        EXPECT_EQ(url.rfind(tree.root.string() + "/", 0), 0u) << url;
    ASSERT_EQ(listing.setAside.size(), 1u);
    EXPECT_EQ(listing.setAside[0].path, tree.locked());
    EXPECT_EQ(listing.setAside[0].event.reasonCode, "directory_set_aside");
    EXPECT_EQ(listing.setAside[0].event.message.rfind(tree.locked() + "\nThis folder could not be read and was set aside. ", 0),
              0u);
    EXPECT_EQ(issues.snapshot().count, 0) << "set aside, not a lookup issue";
    EXPECT_TRUE(listing.parents.contains((tree.root / "Day 2").string()));

    SetAsideFolders twice;
    noteSetAsideFolder(tree.locked(), EACCES, twice);
    noteSetAsideFolder(tree.locked(), EACCES, twice);
    EXPECT_EQ(twice.folders.size(), 1u);

    fs::rename(tree.root, folders.root() / "Elsewhere");
    fs::create_directories(tree.root);
    const PathImportRootListing replaced =
        enumerateChosenRoot({.path = tree.root.string(), .root = 0, .scope = held}, issues, false, empty);
    EXPECT_TRUE(replaced.unavailable) << "another folder now stands at the chosen path";
    EXPECT_EQ(issues.snapshot().samples.at(0).find("Opening the verified selection") != std::string::npos, true);
    fs::remove_all(tree.root);
    fs::rename(folders.root() / "Elsewhere", tree.root);
}

TEST_F(ChosenItemsImport, ASavedJobListsItsHeldFolderSettingAsideWhatCannotBeRead)
{
    ASSERT_TRUE(ovelmere::testing::dropFileAccessOverride());
    ovelmere::testing::IsolatedUserFolders folders;
    const ovelmere::testing::ImportTree tree(folders.root() / "Pictures");
    const fs::path loose = folders.root() / "single.jpg";
    ovelmere::testing::writeJpegFixture(loose, 20, 10, nullptr);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    const std::vector<FileImportPick> picks = {ovelmere::testing::folderPick(tree.root),
                                               ovelmere::testing::filePick(loose),
                                               ovelmere::testing::filePick(folders.root() / "gone.jpg")};
    const FileImportAttempt attempt = ovelmere::testing::beginSavedJob(picks);
    CatalogueBindingRegistry bindings;
    bindings.setBaseline(attempt.binding);

    const ImportResult result = QCoro::waitFor(importChosenItems(
        app.scan, {tree.root.string(), loose.string(), (folders.root() / "gone.jpg").string()},
        {.operationLog = &app.log, .pass = {.bindings = &bindings}}, attempt));
    ASSERT_FALSE(result.admissionDeferred);
    EXPECT_TRUE(result.belongsToSavedJob);
    EXPECT_EQ(result.imported, uint32_t(tree.readable()) + 1);
    EXPECT_EQ(result.setAsideDirectoryPaths, std::vector<std::string>{tree.locked()});
    ASSERT_EQ(result.rootResults.size(), 3u);
    EXPECT_EQ(result.rootResults[0].setAsideDirectories, 1);
    EXPECT_EQ(result.rootResults[0].itemID, picks[0].itemID);
    EXPECT_EQ(result.rootResults[1].disposition, Disposition::completed);
    EXPECT_EQ(result.rootResults[2].disposition, Disposition::unavailable) << "its item cannot be opened";
    EXPECT_EQ(result.lookupIssues.chosenItemCount, 1);
    const std::vector<coreapi::OperationLogEntryRecord> rows = ImportHarness::entries(attempt.runId);
    EXPECT_TRUE(hasReason(rows, "directory_set_aside", "Locked"));
    EXPECT_FALSE(result.scanLogCloseUnconfirmed) << "the job's run is the job's to close";

    const ImportResult refused = QCoro::waitFor(importChosenItems(
        app.scan, {tree.root.string()}, {.pass = {.bindings = &bindings}}, std::nullopt,
        {FileImportScopedPick::open(picks[0])}));
    EXPECT_TRUE(refused.admissionDeferred) << "held picks without a saved job";
}

// Folder Sync that takes first listings only of `accepted` and cannot record any of them.
class AcceptingFolderSync : public FolderSyncFirstComparisons {
public:
    AcceptingFolderSync(QThreadPool& lane, std::set<std::string> accepted)
        : FolderSyncFirstComparisons(lane), accepted(std::move(accepted))
    {
    }
    std::vector<std::string> firstListingFolders(const std::set<std::string>& folders) const override
    {
        std::vector<std::string> taken;
        std::set_intersection(folders.begin(), folders.end(), accepted.begin(), accepted.end(),
                              std::back_inserter(taken));
        return taken;
    }
    QCoro::Task<bool> recordFirstComparisons(std::vector<std::string> folders) override
    {
        asked.push_back(std::move(folders));
        co_return false;
    }
    std::set<std::string> accepted;
    std::vector<std::vector<std::string>> asked{};
};

// A saved job's held folder owes Folder Sync a first comparison only for the folders Folder
// Sync takes; a folder it does not take leaves the root's outcome alone.
TEST_F(ChosenItemsImport, ASavedJobOwesFolderSyncOnlyTheFoldersItTakesForAFirstListing)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path root = folders.root() / "Pictures";
    writeCopies(root / "Watched", 2);
    writeCopies(root / "Other", 1);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    const std::string watched = (root / "Watched").string();
    struct Case {
        std::set<std::string> accepted;
        std::vector<std::vector<std::string>> asked;
        Disposition disposition;
    };
    for (const Case& c : {Case{{watched}, {{watched}}, Disposition::unfinished},
                          Case{{}, {}, Disposition::completed}}) {
        const FileImportPick pick = ovelmere::testing::folderPick(root);
        const FileImportAttempt attempt = ovelmere::testing::beginSavedJob({pick});
        CatalogueBindingRegistry bindings;
        bindings.setBaseline(attempt.binding);
        QThreadPool lane;
        AcceptingFolderSync sync(lane, c.accepted);
        const ImportResult result = QCoro::waitFor(importChosenItems(
            app.scan, {root.string()},
            {.operationLog = &app.log, .pass = {.bindings = &bindings, .folderSync = &sync}}, attempt));
        ASSERT_FALSE(result.admissionDeferred);
        EXPECT_EQ(sync.asked, c.asked) << c.accepted.size();
        ASSERT_EQ(result.rootResults.size(), 1u);
        EXPECT_EQ(result.rootResults[0].disposition, c.disposition) << c.accepted.size();
    }
}

// The ordinary listing leaves photo library packages out; one the user chose is walked through
// its held folder for what it holds.
TEST_F(ChosenItemsImport, AChosenPhotoLibraryPackageIsListedThroughItsHeldFolderAndImported)
{
    ASSERT_TRUE(ovelmere::testing::dropFileAccessOverride());
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path package = folders.root() / "Family.photoslibrary";
    const ovelmere::testing::ImportTree tree(package / "originals");
    fs::create_directories(package / "database");
    std::ofstream(package / "database" / "Photos.sqlite") << "not a photo";
    const FileImportPick pick = ovelmere::testing::folderPick(package);

    ImportLookupIssueCollector issues(true);
    ScannedEmptyFolderNotes empty;
    const PathImportRootListing listing = enumerateChosenRoot(
        {.path = package.string(), .root = 0, .scope = FileImportScopedPick::open(pick)}, issues, false, empty);
    EXPECT_FALSE(listing.unavailable);
    EXPECT_EQ(listing.urls.size(), size_t(tree.readable()) + 1) << "the zero-byte file is listed, and fails its read";
    for (const std::string& url : listing.urls)
        EXPECT_EQ(url.rfind((package / "originals").string() + "/", 0), 0u) << url;
    ASSERT_EQ(listing.setAside.size(), 1u);
    EXPECT_EQ(listing.setAside[0].path, tree.locked());
    EXPECT_EQ(issues.snapshot().count, 0);

    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    const FileImportAttempt attempt = ovelmere::testing::beginSavedJob({pick});
    CatalogueBindingRegistry bindings;
    bindings.setBaseline(attempt.binding);
    const ImportResult result = QCoro::waitFor(importChosenItems(
        app.scan, {package.string()}, {.operationLog = &app.log, .pass = {.bindings = &bindings}}, attempt));
    ASSERT_FALSE(result.admissionDeferred);
    EXPECT_EQ(result.imported, uint32_t(tree.readable()));
    EXPECT_EQ(result.setAsideDirectoryPaths, std::vector<std::string>{tree.locked()});
}

TEST_F(ChosenItemsImport, TheItemsOfADriveThatDoesNotAnswerWaitForItWhileTheOtherDrivesAreRead)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path shared = folders.root() / "share.jpg";
    const fs::path fine = folders.root() / "disk.jpg";
    ovelmere::testing::writeJpegFixture(shared, 20, 10, nullptr);
    ovelmere::testing::writeJpegFixture(fine, 20, 10, nullptr);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    // Two picks of one place share its probe root: the second is not asked once the first is
    // stuck (its report, for the same path, is the first's).
    const std::vector<FileImportPick> picks = {ovelmere::testing::filePick(shared), ovelmere::testing::filePick(shared),
                                               ovelmere::testing::filePick(fine)};
    const FileImportAttempt attempt = ovelmere::testing::beginSavedJob(picks);
    CatalogueBindingRegistry bindings;
    bindings.setBaseline(attempt.binding);
    std::vector<QUuid> asked;
    const FileImportProbe probe = [&asked, stuck = picks[0].itemID](FileImportPick pick,
                                                                    std::shared_ptr<FileImportScopedPick> scope) {
        asked.push_back(pick.itemID);
        return answerUnlessStuck(stuck, std::move(pick), std::move(scope));
    };

    const ImportResult result = QCoro::waitFor(importChosenItems(
        app.scan, {shared.string(), shared.string(), fine.string()},
        {.operationLog = &app.log, .pass = {.bindings = &bindings, .probe = probe}}, attempt));
    ASSERT_EQ(result.rootResults.size(), 3u);
    EXPECT_EQ(result.rootResults[0].disposition, Disposition::unavailable);
    EXPECT_EQ(result.rootResults[1].disposition, Disposition::unavailable) << "it waits for the drive";
    EXPECT_EQ(std::count(asked.begin(), asked.end(), picks[0].itemID), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), picks[1].itemID), 0) << "the drive is not asked again";
    EXPECT_EQ(result.rootResults[2].disposition, Disposition::completed);
    EXPECT_EQ(result.imported, 1u);
}

// What a saved job cannot take now is told apart: a root the job holds no pick for, the item whose
// drive stalled, the rest of that drive, and a chosen file that is no photo (skipped, not lost).
TEST_F(ChosenItemsImport, ASavedJobSaysWhyEachRootItCouldNotTakeNowWasLeft)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path photo = folders.root() / "photo.jpg";
    const fs::path notes = folders.root() / "notes.txt";
    ovelmere::testing::writeJpegFixture(photo, 20, 10, nullptr);
    std::ofstream(notes) << "no photo";
    const fs::path unknown = folders.root() / "never-chosen.jpg";
    // Two items of one removable volume: the first one's probe does not answer.
    const fs::path card = "/mnt/ovelmere-stalled-card";
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    const std::vector<FileImportPick> picks = {ovelmere::testing::filePick(card / "a.jpg"),
                                               ovelmere::testing::filePick(card / "b.jpg"),
                                               ovelmere::testing::filePick(photo), ovelmere::testing::filePick(notes)};
    const FileImportAttempt attempt = ovelmere::testing::beginSavedJob(picks);
    CatalogueBindingRegistry bindings;
    bindings.setBaseline(attempt.binding);
    std::vector<QUuid> asked;
    const FileImportProbe probe = [&asked, stuck = picks[0].itemID](FileImportPick pick,
                                                                    std::shared_ptr<FileImportScopedPick> scope) {
        asked.push_back(pick.itemID);
        return answerUnlessStuck(stuck, std::move(pick), std::move(scope));
    };

    const std::vector<std::string> roots = {(card / "a.jpg").string(), (card / "b.jpg").string(), photo.string(),
                                            notes.string(), unknown.string()};
    const ImportResult result = QCoro::waitFor(importChosenItems(
        app.scan, roots, {.operationLog = &app.log, .pass = {.bindings = &bindings, .probe = probe}}, attempt));
    ASSERT_EQ(result.rootResults.size(), 5u);
    EXPECT_EQ(result.rootResults[0].disposition, Disposition::unavailable);
    EXPECT_EQ(result.rootResults[1].disposition, Disposition::unavailable);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), picks[1].itemID), 0) << "a stalled drive is not asked again";
    EXPECT_EQ(result.rootResults[2].disposition, Disposition::completed);
    EXPECT_EQ(result.rootResults[3].disposition, Disposition::deliberatelySkipped);
    EXPECT_EQ(result.rootResults[4].disposition, Disposition::unavailable);
    EXPECT_EQ(result.imported, 1u);

    const std::string noInformation = "The system did not return the information needed to read this entry.";
    const std::set<std::string> samples(result.lookupIssues.samples.begin(), result.lookupIssues.samples.end());
    const std::set<std::string> expected = {
        roots[0] + "\nRechecking the selected source: " + noInformation,
        roots[1] + "\nWaiting for the selected drive: An earlier request to this drive did not finish in time. "
                   "This selection remains available for retry.",
        roots[4] + "\nResolving the saved selection: " + noInformation,
    };
    EXPECT_EQ(samples, expected);
    EXPECT_EQ(result.lookupIssues.slowDriveCount, 1);
    EXPECT_EQ(result.lookupIssues.chosenItemCount, 2);
}

TEST_F(ChosenItemsImport, ASigmaRawNoReaderTakesIsNamedAsUnreadableAndOtherKindsAreNotMedia)
{
    ASSERT_TRUE(ovelmere::testing::dropFileAccessOverride());
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path card = folders.root() / "Card";
    fs::create_directories(card);
    ovelmere::testing::writeJpegFixture(card / "shot.jpg", 20, 10, nullptr);
    std::ofstream(card / "sigma.x3f") << "FOVb not a real Sigma file";
    for (const char* other : {"clip.mkv", "scan.jp2", "big.btf", "shot.xmp"})
        std::ofstream(card / other) << "outside the library's media kinds";
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());

    const ImportResult result = app.import({card.string()});
    EXPECT_EQ(result.imported, 1u);
    EXPECT_EQ(result.discovered, 2u) << "the Sigma file is found; the other kinds are not media";
    EXPECT_EQ(result.unreadablePaths, std::vector<std::string>{(card / "sigma.x3f").string()});
    const std::optional<ImportSkipAlertContent> report = importReportContent(result);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->title, "Import complete with skipped files");
    EXPECT_NE(report->informativeText.find(
                  "1 file could not be read. They may be damaged, unsupported, or temporarily inaccessible."),
              std::string::npos)
        << report->informativeText;
}

TEST_F(ChosenItemsImport, PhotosThatFailOnADriveFoundGoneAreKeptForAnotherTry)
{
    ASSERT_TRUE(ovelmere::testing::dropFileAccessOverride());
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path card = folders.root() / "card";
    writeCopies(card, 2);
    ovelmere::testing::writeJpegFixture(card / "locked.jpg", 16, 12, nullptr);
    ::chmod((card / "locked.jpg").c_str(), 0);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    // Chosen on a volume that is no longer mounted when the photo fails to open.
    FileImportPick pick = ovelmere::testing::folderPick(card);
    pick.volumeRoot = (folders.root() / "unmounted-card").string();
    const FileImportAttempt attempt = ovelmere::testing::beginSavedJob({pick});
    CatalogueBindingRegistry bindings;
    bindings.setBaseline(attempt.binding);

    const ImportResult result = QCoro::waitFor(
        importChosenItems(app.scan, {card.string()}, {.operationLog = &app.log, .pass = {.bindings = &bindings}}, attempt));
    ::chmod((card / "locked.jpg").c_str(), 0644);
    EXPECT_TRUE(result.unreadablePaths.empty()) << "not set aside as unreadable";
    ASSERT_EQ(result.rootResults.size(), 1u);
    EXPECT_EQ(result.rootResults[0].disposition, Disposition::unavailable);
    EXPECT_TRUE(result.rootResults[0].driveFoundGone);
    ASSERT_EQ(result.lookupIssues.samples.size(), 1u);
    EXPECT_NE(result.lookupIssues.samples[0].find(
                  "The drive that holds this item could not be found. It was kept for another try."),
              std::string::npos);
}

TEST_F(ChosenItemsImport, ASavedJobsPassStopsWritingOnceAnotherAttemptTakesTheImportSlot)
{
    ovelmere::testing::IsolatedUserFolders folders;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    CatalogueBindingRegistry bindings;
    UnfinishedJobs jobs({.bindings = &bindings});
    // The job's intake as a whole (from the menu), and the read of one of its items.
    for (const bool itemRead : {false, true}) {
        SCOPED_TRACE(itemRead ? "an item's read" : "the menu's pass");
        const fs::path folder = folders.root() / (itemRead ? "item" : "menu");
        writeCopies(folder, 120);
        const FileImportPick pick = ovelmere::testing::folderPick(folder);
        FileImportAttempt attempt = ovelmere::testing::beginSavedJob({pick});
        bindings.setBaseline(attempt.binding);
        const UnfinishedJobs::MenuReservation reserved = jobs.reserveMenuImport();
        ASSERT_TRUE(std::holds_alternative<FileImportReservation>(reserved));
        attempt.owner = std::get<FileImportReservation>(reserved);
        const uint64_t before = QCoro::waitFor(coreapi::getImageCountAll(false, false, coreapi::MediaType::both));
        // Once the first photo is read, the slot is let go and taken by another import.
        const QMetaObject::Connection taking = QObject::connect(&app.scan, &ScanService::processedFilesChanged, [&] {
            if (app.scan.processedFiles() > 0 && jobs.isHeld(attempt.owner)) {
                jobs.releaseLibrary(attempt.owner);
                ASSERT_TRUE(std::holds_alternative<FileImportReservation>(jobs.reserveMenuImport()));
            }
        });

        std::vector<std::shared_ptr<FileImportScopedPick>> scopes;
        if (itemRead)
            scopes.push_back(FileImportScopedPick::open(pick));
        const ImportResult result = QCoro::waitFor(importChosenItems(
            app.scan, {folder.string()},
            {.operationLog = &app.log,
             .pass = {.bindings = &bindings},
             .attemptMayProceed = [&jobs](std::optional<QUuid> itemID, const FileImportAttempt& running) {
                 return jobs.attemptMayProceed(itemID, running, FileImportJobControl{});
             }},
            attempt, scopes));
        QObject::disconnect(taking);
        EXPECT_FALSE(jobs.isHeld(attempt.owner));
        EXPECT_LT(result.imported, 120u) << "the pass stopped";
        EXPECT_EQ(QCoro::waitFor(coreapi::getImageCountAll(false, false, coreapi::MediaType::both)) - before,
                  uint64_t(result.imported))
            << "nothing written after it stopped";
        ASSERT_EQ(result.rootResults.size(), 1u);
        EXPECT_NE(result.rootResults[0].disposition, Disposition::completed);
        if (const std::optional<FileImportReservation> other = jobs.reservation())
            jobs.releaseLibrary(*other);
    }
}

// A refused pass with held picks answers its roots as built, each with its held pick's item, so
// that the job knows which items did not start: held picks without a saved job, a pick whose
// path is not its root's, and a pick the saved job no longer has open.
TEST_F(ChosenItemsImport, ARefusedPassAnswersItsRootsWithTheirHeldItems)
{
    ovelmere::testing::IsolatedUserFolders folders;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    const fs::path chosen = folders.root() / "Chosen";
    writeCopies(chosen, 1);
    const FileImportPick pick = ovelmere::testing::folderPick(chosen);
    const FileImportAttempt attempt = ovelmere::testing::beginSavedJob({pick});
    CatalogueBindingRegistry bindings;
    bindings.setBaseline(attempt.binding);
    FileImportPick elsewhere = ovelmere::testing::folderPick(chosen);
    const FileImportPick notOpen = elsewhere;
    elsewhere.path = (folders.root() / "Elsewhere").string();
    fs::create_directories(elsewhere.path);  // a pick that opens, of another folder
    struct Case {
        const char* name;
        bool withAttempt;
        FileImportPick held;
    };
    const Case cases[] = {
        {"held picks without a saved job", false, pick},
        {"a pick whose path is not its root's", true, elsewhere},
        {"a pick the saved job has not open", true, notOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportResult result = QCoro::waitFor(importChosenItems(
            app.scan, {chosen.string()}, {.operationLog = &app.log, .pass = {.bindings = &bindings}},
            c.withAttempt ? std::optional(attempt) : std::nullopt, {FileImportScopedPick::open(c.held)}));
        EXPECT_TRUE(result.admissionDeferred);
        ASSERT_EQ(result.rootResults.size(), 1u);
        EXPECT_EQ(result.rootResults[0].path, chosen.string());
        EXPECT_EQ(result.rootResults[0].itemID, c.held.itemID);
        EXPECT_EQ(result.rootResults[0].disposition, Disposition::unfinished);
        EXPECT_EQ(result.imported, 0u);
    }
    EXPECT_EQ(QCoro::waitFor(coreapi::getImageCountAll(false, false, coreapi::MediaType::both)), 0u);
}

QCoro::Task<void> holdControl(ControlAccessGate& gate, ControlQueue key)
{
    co_await gate.acquire(key);
}

QCoro::Task<void> awaitInto(QCoro::Task<ImportResult> pass, std::optional<ImportResult>& result)
{
    result = co_await std::move(pass);
}

// A saved job's pass reads the job's control in its turn on the job's control queue, after the
// change that holds it: a job moved past its intake meanwhile leaves every root unfinished.
TEST_F(ChosenItemsImport, ASavedJobsPassReadsItsControlInItsTurnAmongTheJobsChanges)
{
    ovelmere::testing::IsolatedUserFolders folders;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    const fs::path chosen = folders.root() / "Chosen";
    writeCopies(chosen, 2);
    const FileImportPick pick = ovelmere::testing::folderPick(chosen);
    const FileImportAttempt attempt = ovelmere::testing::beginSavedJob({pick});
    CatalogueBindingRegistry bindings;
    bindings.setBaseline(attempt.binding);
    UnfinishedJobs jobs({.bindings = &bindings});
    const ControlQueue key = ControlQueue::forRow(attempt.runId);
    QCoro::waitFor(holdControl(jobs.controlQueue(), key));
    ASSERT_TRUE(jobs.controlQueue().isHeld(key));
    bool finished = false;
    QObject::connect(&app.scan, &ScanService::isScanningChanged, [&] { finished = finished || !app.scan.isScanning(); });

    std::optional<ImportResult> result;
    awaitInto(importChosenItems(app.scan, {chosen.string()},
                                {.operationLog = &app.log,
                                 .pass = {.bindings = &bindings},
                                 .savedControl = [&jobs](FileImportAttempt running) {
                                     return jobs.currentFileImportControl(std::move(running));
                                 }},
                                attempt),
              result);
    ASSERT_TRUE(ovelmere::testing::settle([&] { return finished; }));
    EXPECT_FALSE(result) << "the pass waits for the job's key";
    const std::string moved = ovelmere::testing::json(ovelmere::testing::savedJobTexts(attempt, {pick}, "thumbnail").control);
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(attempt.runId, moved)));
    jobs.controlQueue().release(key);
    ASSERT_TRUE(ovelmere::testing::settle([&] { return result.has_value(); }));
    EXPECT_EQ(result->imported, 2u);
    ASSERT_EQ(result->rootResults.size(), 1u);
    EXPECT_EQ(result->rootResults[0].disposition, Disposition::unfinished) << "the job moved on meanwhile";
    EXPECT_TRUE(result->pausedEarly);
}

TEST_F(ChosenItemsImport, APauseClosesTheRunCancelledWithTheRestPending)
{
    ovelmere::testing::IsolatedUserFolders folders;
    writeCopies(folders.root() / "A", 40);
    writeCopies(folders.root() / "B", 10);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    QObject::connect(&app.scan, &ScanService::processedFilesChanged, [&app] {
        if (app.scan.processedFiles() > 0)
            app.scan.requestPause();
    });

    const ImportResult result = app.import({(folders.root() / "A").string(), (folders.root() / "B").string()});
    EXPECT_TRUE(result.pausedEarly);
    EXPECT_LT(result.imported, 40u);
    EXPECT_EQ(result.rootResults.at(1).disposition, Disposition::unfinished) << "never listed";
    EXPECT_EQ(result.rootResults.at(1).discovered, 0);
    const coreapi::OperationLogRun run = ImportHarness::latestRun();
    EXPECT_EQ(run.outcome, "cancelled");
    EXPECT_EQ(run.summary, "Paused after adding " + std::to_string(result.imported) + " records from 40 files reached "
                           "so far. The rest stay pending.");
    EXPECT_FALSE(app.scan.isScanning());
    EXPECT_FALSE(app.scan.isPauseRequested());
}

// A plain pass whose task is cancelled midway stops early as a paused one does.
TEST_F(ChosenItemsImport, ACancelledPlainPassStopsEarly)
{
    ovelmere::testing::IsolatedUserFolders folders;
    writeCopies(folders.root() / "A", 40);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    bool cancelled = false;
    QObject::connect(&app.scan, &ScanService::processedFilesChanged, [&] { cancelled = app.scan.processedFiles() > 0; });

    const ImportResult result = QCoro::waitFor(importChosenItems(
        app.scan, {(folders.root() / "A").string()},
        {.operationLog = &app.log, .pass = {.isCancelled = [&cancelled] { return cancelled; }}}));
    EXPECT_LT(result.imported, 40u);
    EXPECT_EQ(result.rootResults.at(0).disposition, Disposition::unfinished);
    EXPECT_TRUE(result.pausedEarly);
    EXPECT_EQ(ImportHarness::latestRun().outcome, "cancelled");
}

TEST_F(ChosenItemsImport, AReaderThatCannotStartEndsTheRunFailed)
{
    ovelmere::testing::IsolatedUserFolders folders;
    writeCopies(folders.root() / "A", 12);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    MetadataReaderSettings settings;
    settings.streakStop = 1;
    settings.streakSpan = 0;
    settings.launchFailurePause = 0;
    ImportHarness app(folders.root(), settings, (folders.root() / "missing" / "OvelmereTagwell").string());

    const ImportResult result = app.import({(folders.root() / "A").string()});
    ASSERT_FALSE(result.metadataFailures.empty());
    const ImportMetadataFailure& stop = result.metadataFailures.front();
    ASSERT_TRUE(stop.failure.stopsImport);
    EXPECT_EQ(result.imported, 0u);
    const coreapi::OperationLogRun run = ImportHarness::latestRun();
    EXPECT_EQ(run.outcome, "failed");
    EXPECT_EQ(run.summary, "Import stopped after adding 0 records. " + stop.failure.message);
    EXPECT_EQ(app.scan.lastError(), stop.failure.message);
    EXPECT_LT(int64_t(result.metadataFailures.size()), 12) << "no read starts after the stop";
}

TEST_F(ChosenItemsImport, ACatalogueReplacedBetweenRootsLeavesTheRestUnattemptedAndTheRunOpen)
{
    ovelmere::testing::IsolatedUserFolders folders;
    writeCopies(folders.root() / "A", 12);
    writeCopies(folders.root() / "B", 3);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    CatalogueBindingRegistry bindings;
    bindings.setBaseline(ScanCatalogueBindingValue{.incarnation = "first", .fileIdentity = "1"});
    QObject::connect(&app.scan, &ScanService::processedFilesChanged, [&] {
        if (app.scan.processedFiles() > 0)
            bindings.setBaseline(ScanCatalogueBindingValue{.incarnation = "restored", .fileIdentity = "2"});
    });

    const std::string b = (folders.root() / "B").string();
    const ImportResult result = QCoro::waitFor(importChosenItems(
        app.scan, {(folders.root() / "A").string(), b}, {.operationLog = &app.log, .pass = {.bindings = &bindings}}));
    ASSERT_FALSE(result.storageIssues.unattempted.empty());
    EXPECT_EQ(result.storageIssues.unattempted.back(), b) << "the later root, in root order";
    EXPECT_TRUE(result.scanLogCloseUnconfirmed) << "the run of a replaced catalogue is not closed";
    EXPECT_EQ(ImportHarness::latestRun().outcome, std::nullopt);
    EXPECT_EQ(app.scan.lastError(), "Import stopped before it could check every selected item in the library.");
}

TEST_F(ChosenItemsImport, IsRefusedWhileTheScanServiceIsBusy)
{
    ovelmere::testing::IsolatedUserFolders folders;
    ImportHarness app(folders.root());
    app.scan.setIsScanning(true);
    const ImportResult result = app.import({"/a", "/b"});
    EXPECT_TRUE(result.admissionDeferred);
    EXPECT_EQ(result.rootResults.size(), 2u);
    EXPECT_TRUE(app.completions.empty());
}

}  // namespace
}  // namespace ovelmere
