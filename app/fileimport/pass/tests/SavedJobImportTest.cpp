/*
 * Runs importChosenItems over real temporary folders and a fresh catalogue, mostly under an
 * attempt from beginSavedJob, and checks the ImportResult root by root. The catalogue is
 * initialised before the harness is built, and the job is begun before its binding becomes the
 * registry's baseline; the pass comes last. Root results are read by index in the order of the
 * paths handed in, so picks, paths and expectations have to stay aligned. Stalled drives, Folder
 * Sync, a lost import slot and a changed control record are brought about through the hooks in the
 * pass options.
 */
#include "app/fileimport/pass/tests/ChosenItemsImportHarness.h"

// A saved job's pass over chosen items: its held folders, drives that do not answer, refusals and
// its control record.

namespace ovelmere {
namespace {

using namespace chosen_items_test;

// Mixes three kinds of root in one pass: a folder with an unreadable subfolder, a readable loose
// file and a path that does not exist. Trouble with one must neither stop the others nor be
// reported under the wrong root.
TEST_F(ChosenItemsImport, ASavedJobListsItsHeldFolderSettingAsideWhatCannotBeRead)
{
    // A process allowed to override file permissions could read the locked folder anyway, and then
    // nothing would be set aside.
    ASSERT_TRUE(ovelmere::testing::dropFileAccessOverride());
    ovelmere::testing::IsolatedUserFolders folders;
    const ovelmere::testing::ImportTree tree(folders.root() / "Pictures");
    const fs::path loose = folders.root() / "single.jpg";
    ovelmere::testing::writeJpegFixture(loose, 20, 10, nullptr);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    // The pass below gets its paths in this same order, which is what lets rootResults[0] be
    // compared with picks[0].
    const std::vector<FileImportPick> picks = {ovelmere::testing::folderPick(tree.root),
                                               ovelmere::testing::filePick(loose),
                                               ovelmere::testing::filePick(folders.root() / "gone.jpg")};
    const FileImportAttempt attempt = ovelmere::testing::beginSavedJob(picks);
    CatalogueBindingRegistry bindings;
    // The registry starts from the same binding the attempt carries, so both describe the
    // catalogue initialised above.
    bindings.setBaseline(attempt.binding);

    const ImportResult result = QCoro::waitFor(importChosenItems(
        app.scan, {tree.root.string(), loose.string(), (folders.root() / "gone.jpg").string()},
        {.operationLog = &app.log, .pass = {.bindings = &bindings}}, attempt));
    ASSERT_FALSE(result.admissionDeferred);
    EXPECT_TRUE(result.belongsToSavedJob);
    // The extra one is single.jpg; the locked folder and gone.jpg add nothing.
    EXPECT_EQ(result.imported, uint32_t(tree.readable()) + 1);
    // The whole list is compared, so a second directory set aside by mistake fails here as well.
    EXPECT_EQ(result.setAsideDirectoryPaths, std::vector<std::string>{tree.locked()});
    ASSERT_EQ(result.rootResults.size(), 3u);
    EXPECT_EQ(result.rootResults[0].setAsideDirectories, 1);
    EXPECT_EQ(result.rootResults[0].itemID, picks[0].itemID);
    EXPECT_EQ(result.rootResults[1].disposition, Disposition::completed);
    EXPECT_EQ(result.rootResults[2].disposition, Disposition::unavailable) << "its item cannot be opened";
    // Counts gone.jpg alone: the locked subfolder is reported as set aside, not as a chosen item
    // that failed its lookup.
    EXPECT_EQ(result.lookupIssues.chosenItemCount, 1);
    // Reading the log by the attempt's run id shows that the pass wrote into the job's own run.
    const std::vector<coreapi::OperationLogEntryRecord> rows = ImportHarness::entries(attempt.runId);
    EXPECT_TRUE(hasReason(rows, "directory_set_aside", "Locked"));
    EXPECT_FALSE(result.scanLogCloseUnconfirmed) << "the job's run is the job's to close";

    // The same folder again, now with an opened pick but no attempt: the pass must defer rather
    // than import under no job.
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
    // set_intersection needs both ranges sorted, which std::set guarantees; the folders taken come
    // back in that order too.
    std::vector<std::string> firstListingFolders(const std::set<std::string>& folders) const override
    {
        std::vector<std::string> taken;
        std::set_intersection(folders.begin(), folders.end(), accepted.begin(), accepted.end(),
                              std::back_inserter(taken));
        return taken;
    }
    // The request is noted before the failure is returned, so a test can see what was asked even
    // though nothing is recorded. The list is taken by value and stays valid for as long as the
    // coroutine runs.
    QCoro::Task<bool> recordFirstComparisons(std::vector<std::string> folders) override
    {
        asked.push_back(std::move(folders));
        co_return false;
    }
    std::set<std::string> accepted;
    // Holds one inner list per call, so comparing it checks how many calls were made as well as
    // which folders they named.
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
    // With `watched` accepted, one request naming only that folder is expected, and because it
    // cannot be recorded the root stays unfinished. With nothing accepted there is no request at
    // all, not even an empty one, and the root completes. "Other" is asked for in neither case.
    struct Case {
        std::set<std::string> accepted;
        std::vector<std::vector<std::string>> asked;
        Disposition disposition;
    };
    for (const Case& c : {Case{{watched}, {{watched}}, Disposition::unfinished},
                          Case{{}, {}, Disposition::completed}}) {
        // The pick, attempt, registry and sync are new in each round, so `asked` starts empty; the
        // catalogue and the files carry over.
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
        // The printed size, 1 or 0, tells which of the two cases failed.
        EXPECT_EQ(sync.asked, c.asked) << c.accepted.size();
        ASSERT_EQ(result.rootResults.size(), 1u);
        EXPECT_EQ(result.rootResults[0].disposition, c.disposition) << c.accepted.size();
    }
}

// Both files really exist and are readable, so whatever is not imported is left out because of the
// probe's answer and not because of the disk.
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
    // Gathers the item of each probe call in order; the lambda holds it by reference, so it has to
    // outlive the pass.
    std::vector<QUuid> asked;
    const FileImportProbe probe = [&asked, stuck = picks[0].itemID](FileImportPick pick,
                                                                    std::shared_ptr<FileImportScopedPick> scope) {
        // Noted before the answer is made, so the probe that gets stuck is counted too. The id is
        // read here because the pick is moved away on the next line.
        asked.push_back(pick.itemID);
        return answerUnlessStuck(stuck, std::move(pick), std::move(scope));
    };

    const ImportResult result = QCoro::waitFor(importChosenItems(
        app.scan, {shared.string(), shared.string(), fine.string()},
        {.operationLog = &app.log, .pass = {.bindings = &bindings, .probe = probe}}, attempt));
    ASSERT_EQ(result.rootResults.size(), 3u);
    EXPECT_EQ(result.rootResults[0].disposition, Disposition::unavailable);
    EXPECT_EQ(result.rootResults[1].disposition, Disposition::unavailable) << "it waits for the drive";
    // One call for the first pick and none for the second shows that the second was settled from
    // the first one's outcome, without another wait.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), picks[0].itemID), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), picks[1].itemID), 0) << "the drive is not asked again";
    EXPECT_EQ(result.rootResults[2].disposition, Disposition::completed);
    // Only disk.jpg: share.jpg stays out although it was chosen twice.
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
    // Gets no pick and no file: it is passed only as a root, which makes five roots for a job of
    // four picks.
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

    // The order fixes the indexes below: 0 and 1 are on the stalled card, 2 is the photo, 3 the
    // text file and 4 the root without a pick.
    const std::vector<std::string> roots = {(card / "a.jpg").string(), (card / "b.jpg").string(), photo.string(),
                                            notes.string(), unknown.string()};
    const ImportResult result = QCoro::waitFor(importChosenItems(
        app.scan, roots, {.operationLog = &app.log, .pass = {.bindings = &bindings, .probe = probe}}, attempt));
    ASSERT_EQ(result.rootResults.size(), 5u);
    EXPECT_EQ(result.rootResults[0].disposition, Disposition::unavailable);
    EXPECT_EQ(result.rootResults[1].disposition, Disposition::unavailable);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), picks[1].itemID), 0) << "a stalled drive is not asked again";
    EXPECT_EQ(result.rootResults[2].disposition, Disposition::completed);
    // A readable file that is no photo is a settled outcome, so unlike the unavailable roots it
    // leaves no sample below.
    EXPECT_EQ(result.rootResults[3].disposition, Disposition::deliberatelySkipped);
    EXPECT_EQ(result.rootResults[4].disposition, Disposition::unavailable);
    EXPECT_EQ(result.imported, 1u);

    const std::string noInformation = "The system did not return the information needed to read this entry.";
    // Copied into a set so that the order in which the issues were found does not matter.
    const std::set<std::string> samples(result.lookupIssues.samples.begin(), result.lookupIssues.samples.end());
    // Each sample is the root's path, a line break, the step that failed and its reason. The two
    // card items differ: the first failed its own recheck, the second only waited behind it.
    const std::set<std::string> expected = {
        roots[0] + "\nRechecking the selected source: " + noInformation,
        roots[1] + "\nWaiting for the selected drive: An earlier request to this drive did not finish in time. "
                   "This selection remains available for retry.",
        roots[4] + "\nResolving the saved selection: " + noInformation,
    };
    EXPECT_EQ(samples, expected);
    // One slow drive and two chosen items account for the three samples above.
    EXPECT_EQ(result.lookupIssues.slowDriveCount, 1);
    EXPECT_EQ(result.lookupIssues.chosenItemCount, 2);
}

// Takes the import slot away in the middle of a pass and checks that the writing ends there. The
// 120 photos leave plenty still to do when the first one has been read.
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
        // Not const, because the reservation made below is stored in it as the owner.
        FileImportAttempt attempt = ovelmere::testing::beginSavedJob({pick});
        bindings.setBaseline(attempt.binding);
        const UnfinishedJobs::MenuReservation reserved = jobs.reserveMenuImport();
        ASSERT_TRUE(std::holds_alternative<FileImportReservation>(reserved));
        // The owner has to be set before the pass starts: the handler below and the checks after
        // the pass both use it to tell whether this attempt still holds the slot.
        attempt.owner = std::get<FileImportReservation>(reserved);
        // The second round meets the photos the first one left in the catalogue, so growth is
        // measured from here and not from zero.
        const uint64_t before = QCoro::waitFor(coreapi::getImageCountAll(false, false, coreapi::MediaType::both));
        // Once the first photo is read, the slot is let go and taken by another import.
        const QMetaObject::Connection taking = QObject::connect(&app.scan, &ScanService::processedFilesChanged, [&] {
            // The signal can fire many times, but once the owner has been released isHeld is
            // false, so the slot changes hands only once.
            if (app.scan.processedFiles() > 0 && jobs.isHeld(attempt.owner)) {
                // Released first, since the new reservation needs the slot to be free.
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
        // The handler refers to this round's `attempt`, which ends with the loop body; left
        // connected, it would run in the next round on a dead reference.
        QObject::disconnect(taking);
        EXPECT_FALSE(jobs.isHeld(attempt.owner));
        EXPECT_LT(result.imported, 120u) << "the pass stopped";
        // Catalogue growth must equal the reported count: a photo written after the stop, or
        // counted without being written, would break the match.
        EXPECT_EQ(QCoro::waitFor(coreapi::getImageCountAll(false, false, coreapi::MediaType::both)) - before,
                  uint64_t(result.imported))
            << "nothing written after it stopped";
        ASSERT_EQ(result.rootResults.size(), 1u);
        EXPECT_NE(result.rootResults[0].disposition, Disposition::completed);
        // Frees the slot taken by the handler, or the next round's reserveMenuImport would find it
        // occupied.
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
    // A second pick of the same folder, made after the job was begun from the first, so the job
    // does not hold it.
    FileImportPick elsewhere = ovelmere::testing::folderPick(chosen);
    // Copied before the path is changed, so it still names the chosen folder and can only be
    // refused for not being the job's.
    const FileImportPick notOpen = elsewhere;
    elsewhere.path = (folders.root() / "Elsewhere").string();
    fs::create_directories(elsewhere.path);  // a pick that opens, of another folder
    struct Case {
        const char* name;
        bool withAttempt;
        FileImportPick held;
    };
    // The first case withholds the attempt and holds the job's own pick; the other two pass the
    // attempt and hold a pick that does not fit it.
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
        // The path comes from the root handed in and the item from the held pick, even in the
        // second case, where the pick names another folder.
        EXPECT_EQ(result.rootResults[0].path, chosen.string());
        EXPECT_EQ(result.rootResults[0].itemID, c.held.itemID);
        // Unfinished rather than unavailable: the root was never tried, so nothing is known to be
        // wrong with it.
        EXPECT_EQ(result.rootResults[0].disposition, Disposition::unfinished);
        EXPECT_EQ(result.imported, 0u);
    }
    // Checked once after the loop, so a write by any of the three cases would show.
    EXPECT_EQ(QCoro::waitFor(coreapi::getImageCountAll(false, false, coreapi::MediaType::both)), 0u);
}

// Takes the key and ends without releasing it, so it stays held until the test calls release
// itself.
QCoro::Task<void> holdControl(ControlAccessGate& gate, ControlQueue key)
{
    co_await gate.acquire(key);
}

// Lets a pass run while the test goes on. The task is taken by value so that it lives as long as
// this coroutine; `result` is a reference and must outlive the pass.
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
    // Latches the end of the scan: once true it stays true, even if the scanning state changes
    // again.
    QObject::connect(&app.scan, &ScanService::isScanningChanged, [&] { finished = finished || !app.scan.isScanning(); });

    std::optional<ImportResult> result;
    // Started without waitFor, which would block for good here: the pass waits for a key that is
    // released only further down.
    awaitInto(importChosenItems(app.scan, {chosen.string()},
                                {.operationLog = &app.log,
                                 .pass = {.bindings = &bindings},
                                 .savedControl = [&jobs](FileImportAttempt running) {
                                     return jobs.currentFileImportControl(std::move(running));
                                 }},
                                attempt),
              result);
    ASSERT_TRUE(ovelmere::testing::settle([&] { return finished; }));
    // The scan is over but there is no result, so what the pass is still waiting for is the held
    // key.
    EXPECT_FALSE(result) << "the pass waits for the job's key";
    const std::string moved = ovelmere::testing::json(ovelmere::testing::savedJobTexts(attempt, {pick}, "thumbnail").control);
    // Stored while the key is still held. Releasing first would let the pass read the old control,
    // and the root could then complete.
    ASSERT_TRUE(QCoro::waitFor(coreapi::setCarryOnControl(attempt.runId, moved)));
    jobs.controlQueue().release(key);
    ASSERT_TRUE(ovelmere::testing::settle([&] { return result.has_value(); }));
    // Both photos stay imported; the job's move changes only how the root is judged, not what was
    // written.
    EXPECT_EQ(result->imported, 2u);
    ASSERT_EQ(result->rootResults.size(), 1u);
    EXPECT_EQ(result->rootResults[0].disposition, Disposition::unfinished) << "the job moved on meanwhile";
    EXPECT_TRUE(result->pausedEarly);
}

}  // namespace
}  // namespace ovelmere
