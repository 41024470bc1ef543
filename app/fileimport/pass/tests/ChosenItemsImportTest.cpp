/*
 * Runs whole import passes against real temporary folders and a real catalogue file, then checks
 * the result, the operation log and the scan service together. A typical test builds its folders,
 * opens the catalogue, creates a harness and blocks on the import coroutine with QCoro::waitFor,
 * so what follows sees a finished pass. Order matters there: the catalogue is opened before the
 * harness is used, and hooks that interrupt a pass are connected before it starts. Faults are
 * produced with real means, such as permission bits, renamed folders and a reader that cannot
 * start, or by swapping one service for a recording wrapper. ASSERT is used where later lines
 * depend on the check, because it leaves the test at once, while EXPECT lets the rest run.
 */
#include "app/fileimport/pass/tests/ChosenItemsImportHarness.h"

namespace ovelmere {
namespace {

using namespace chosen_items_test;


// Both passes that catalogue chosen items wait for the other writers only while one of them
// mutates the catalogue, start nothing when the wait is refused, and give a granted admission
// back once the scan service shows them running.
TEST_F(ChosenItemsImport, APassWaitsForTheOtherCatalogueWritersAndGivesTheAdmissionBackOnceRunning)
{
    // Declared before everything that uses files below it, so it is destroyed last, after the
    // harness of each case is gone.
    ovelmere::testing::IsolatedUserFolders folders;
    writeCopies(folders.root() / "A", 3);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    const QUuid granted = QUuid::createUuid();
    // One row of the table: fileList picks ingestFiles over importChosenItems, mutating says
    // whether another writer is at work, and answer is what the wait returns, with nullopt
    // standing for a refusal.
    struct Case {
        const char* name;
        bool fileList;
        bool mutating;
        std::optional<QUuid> answer;
    };
    // The idle row carries an answer too, although it must not be asked for. That way the test can
    // tell a pass that skipped the wait from one that waited and was let in.
    const Case cases[] = {
        {"chosen items, writers idle", false, false, granted},
        {"chosen items, refused", false, true, std::nullopt},
        {"chosen items, admitted", false, true, granted},
        {"file list, refused", true, true, std::nullopt},
        {"file list, admitted", true, true, granted},
    };
    // Summed over all rows, which share one catalogue and the same three photos. The first row
    // catalogues 3, the refused rows are skipped, and the two admitted rows find nothing new, so
    // the total stays 3.
    uint32_t catalogued = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each row starts with no completions recorded, while the catalogue and
        // its earlier runs carry over from row to row.
        ImportHarness app(folders.root() / c.name);
        AdmissionLog admission;
        const ImportWriterAdmission hooks = recordingAdmission(admission, app.scan, c.mutating, c.answer);
        // Taken for each row before its pass, since runs opened by earlier rows are still in the
        // log. Only the difference shows whether a refused pass opened one.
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
        // Nothing can be given back if nothing was granted, either because the wait was refused or
        // because it was not needed.
        if (!c.answer || !c.mutating) {
            EXPECT_TRUE(admission.released.empty());
        }
        if (c.mutating && !c.answer) {
            EXPECT_TRUE(result.admissionDeferred);
            EXPECT_TRUE(app.completions.empty());
            EXPECT_EQ(int64_t(QCoro::waitFor(coreapi::listOperationLogs(1000)).size()), runsBefore)
                << "a refused pass opens no run";
            // A refused pass has no import counts or completion to check, so the remaining
            // expectations apply only to passes that ran.
            continue;
        }
        ASSERT_FALSE(result.admissionDeferred);
        catalogued += result.imported;
        EXPECT_EQ(app.completions.size(), 1u);
        if (c.mutating) {
            // Comparing the whole vector checks two things at once: the identifier is the granted
            // one, and a second release would make the vector too long.
            EXPECT_EQ(admission.released, std::vector<QUuid>{granted}) << "given back once, the admission granted";
            EXPECT_TRUE(admission.scanningWhenReleased) << "given back only once the pass shows as scanning";
        }
    }
    EXPECT_EQ(catalogued, 3u) << "the first pass that ran catalogued the three photos";
}

// Imports a mixed tree, one loose photo and one text file in a single pass, then follows the same
// outcome through the result, the completion message, the log run and the memory of unreadable
// files. A second pass over the tree shows that nothing is added twice.
TEST_F(ChosenItemsImport, CataloguesEveryChosenFileOnceAndClosesItsRun)
{
    // Permission bits do not stop a process that may override them, as root can. Unless that
    // ability is given up first, the locked folder could be read and the expectations about it
    // would fail.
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
    // The extra one is Loose/single.jpg, which lies outside the tree. If the tree held 5 readable
    // files, this would be 6 imported out of 7 discovered, the seventh being zero.jpg.
    const uint32_t readable = uint32_t(tree.readable()) + 1;
    EXPECT_EQ(first.imported, readable);
    EXPECT_EQ(first.discovered, readable + 1) << "the zero-byte file is found too";
    EXPECT_EQ(first.unreadablePaths, std::vector<std::string>{(tree.root / "zero.jpg").string()});
    ASSERT_EQ(first.rootResults.size(), 3u);
    // Results stand in the order the items were chosen: 0 is the tree, 1 the loose photo, 2 the
    // text file. One unreadable subfolder keeps the whole tree root from counting as completed,
    // even though its other files were imported.
    EXPECT_EQ(first.rootResults[0].disposition, Disposition::unfinished) << "the locked folder is a lookup issue";
    EXPECT_EQ(first.rootResults[1].disposition, Disposition::completed);
    EXPECT_EQ(first.rootResults[2].disposition, Disposition::deliberatelySkipped);
    EXPECT_EQ(first.lookupIssues.count, 1);
    ASSERT_EQ(first.lookupIssues.samples.size(), 1u);
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // sample begins with the locked folder's path and a line break.
    EXPECT_EQ(first.lookupIssues.samples[0].rfind(tree.locked() + "\n", 0), 0u);
    EXPECT_TRUE(first.setAsideDirectoryPaths.empty()) << "a plain pass sets nothing aside";

    std::set<std::string> names;
    for (const coreapi::ImageRecord& record : QCoro::waitFor(coreapi::getImagesForIds(first.insertedImageIDs)))
        names.insert(record.fileName);
    // The names go into a set, so a file stored twice would not raise this number; it is the
    // imported count above that would then be too high.
    EXPECT_EQ(names.size(), size_t(readable)) << "each file once";
    // Quotes, an apostrophe, a space and non-ASCII letters in one name show that the path survives
    // the trip through reading and storing unchanged.
    EXPECT_TRUE(names.contains("it's a \"quoted\" café – 写真.jpg"));
    EXPECT_TRUE(names.contains("raw.dng"));
    EXPECT_TRUE(names.contains("clip.mp4"));
    EXPECT_FALSE(names.contains("secret.jpg"));

    ASSERT_EQ(app.completions.size(), 1u);
    // The completion message carries the identifiers of inserted records only, so zero.jpg, found
    // but not readable, is not among them.
    EXPECT_EQ(app.completions[0].value(kScanCompletionInsertedImageIDs).value<QList<qint64>>().size(),
              qsizetype(readable));
    EXPECT_FALSE(app.scan.isScanning());
    EXPECT_EQ(app.scan.lastCompletedCount(), uint64_t(readable));

    const coreapi::OperationLogRun run = ImportHarness::latestRun();
    EXPECT_EQ(run.kind, "scan");
    EXPECT_EQ(run.outcome, "completed");
    // The figures differ by the one zero-byte file, and the locked folder adds the second sentence
    // as a place rather than as a file.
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
    // Only the tree is chosen this time, so Loose/single.jpg drops out of the count. The
    // remembered zero.jpg is still discovered: with 5 readable files in the tree, the first pass
    // finds 7 and the second 6.
    EXPECT_EQ(second.discovered, first.discovered - 1);
    EXPECT_EQ(app.completions.size(), 2u);
}

// Read records reach the catalogue 50 at a time, the rest when the batch's reads are done.
TEST_F(ChosenItemsImport, StoresReadRecordsFiftyAtATime)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path folder = folders.root() / "Many";
    writeCopies(folder, 120);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    std::vector<size_t> calls;
    FileImportCatalogue catalogue = FileImportCatalogue::core();
    // The original function is copied before it is replaced. The wrapper holds that copy; calling
    // through the catalogue's own member instead would make it call itself without end.
    auto store = catalogue.ingestMetadataBulk;
    catalogue.ingestMetadataBulk = [&calls, store](std::vector<coreapi::ImageMetadata> records) {
        // The size has to be noted before the records are moved on, because a vector that was
        // moved from no longer tells how many it held.
        calls.push_back(records.size());
        return store(std::move(records));
    };
    const ImportResult result = QCoro::waitFor(
        importChosenItems(app.scan, {folder.string()}, {.operationLog = &app.log, .pass = {.catalogue = catalogue}}));
    EXPECT_EQ(result.imported, 120u);
    // 120 records make two full groups and a rest of 20, which shows both that a full group is
    // stored at once and that the last, partly filled group is not lost.
    EXPECT_EQ(calls, (std::vector<size_t>{50, 50, 20}));
    EXPECT_EQ(app.scan.processedFiles(), 120);
}

// A batch that reaches one file through two chosen items reads and stores it once and counts
// it into both; what it stored names its folder for the caller's bookkeeping.
TEST_F(ChosenItemsImport, AFileReachedThroughTwoRootsIsReadOnceAndCountsForBoth)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path folder = folders.root() / "Shared";
    writeCopies(folder, 1);
    const std::string file = (folder / "IMG_0.jpg").string();
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    std::vector<size_t> calls;
    FileImportCatalogue catalogue = FileImportCatalogue::core();
    auto store = catalogue.ingestMetadataBulk;
    catalogue.ingestMetadataBulk = [&calls, store](std::vector<coreapi::ImageMetadata> records) {
        calls.push_back(records.size());
        return store(std::move(records));
    };
    // The pass is built by hand so that importBatch can be called directly and its per-root counts
    // read afterwards. Root 0 is the folder and root 1 the file inside it, with no held picks and
    // no saved attempt.
    auto pass = std::make_shared<PathImportPass>(std::vector<std::string>{folder.string(), file},
                                                 std::vector<std::shared_ptr<FileImportScopedPick>>{}, std::nullopt,
                                                 FileImportPassServices{.catalogue = catalogue});
    // Both entries name the same path but point at different roots, and the root number has to
    // match the position in the list the pass was built with.
    const std::set<std::string> parents =
        QCoro::waitFor(importBatch(app.scan, {{.path = file, .root = 0}, {.path = file, .root = 1}}, pass, true));
    EXPECT_EQ(calls, std::vector<size_t>{1}) << "read and stored once";
    // One stored record counts as verified for each root that led to it, so neither chosen item
    // looks incomplete because the other one reached the file first.
    EXPECT_EQ(pass->roots[0].verified, 1);
    EXPECT_EQ(pass->roots[1].verified, 1);
    EXPECT_TRUE(pass->known.empty()) << "a plain pass remembers no outcome for later batches";
    EXPECT_EQ(parents, std::set<std::string>{folder.string()});
}

// Puts entries with photo names but no usable photo into one folder: a pipe, a link to itself, a
// file of holes and a path beyond the system limit. Each must fail with its own explanation, while
// the one real photo beside them is still imported.
TEST_F(ChosenItemsImport, SaysWhatEachEntryThatIsNoPhotoIsAndNeverCallsItOnlineOnly)
{
    ASSERT_TRUE(ovelmere::testing::dropFileAccessOverride());
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path chosen = folders.root() / "Odd";
    writeCopies(chosen, 1);
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // does so here. A pass that opened it like an ordinary file could hang instead of reporting
    // it.
    ASSERT_EQ(::mkfifo((chosen / "pipe.jpg").c_str(), 0600), 0);
    // The link's target is its own path, so following it can never end at a file, and the system
    // gives up with an error.
    fs::create_symlink(chosen / "loop.jpg", chosen / "loop.jpg");
    std::ofstream(chosen / "sparse.jpg").close();
    // Growing an empty file without writing to it leaves a hole of 2,147,483,648 bytes where the
    // file system supports that. The cast matters, since shifting a 32-bit 1 by 31 places does not
    // give that positive value.
    fs::resize_file(chosen / "sparse.jpg", int64_t(1) << 31);
    // Not every file system leaves the hole unallocated. The answer is kept here, and the message
    // about missing blocks is checked only where the file really has none.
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
    // Exactly one entry is expected, so the file is neither left out of the list nor reported
    // twice.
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
    // Finds the message of the first unreadable row for a file name. The slash in front keeps a
    // longer name with the same ending from matching, and the fallback text makes a missing row
    // show up plainly in the failure output.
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
    // Compared as a whole rather than by a fragment, so the full path has to appear in the message
    // even though it is too long to open.
    EXPECT_EQ(messageFor("deep.jpg"), "Could not read \"" + *deep + "\": its path is too long to open.");
    EXPECT_FALSE(hasReason(rows, "online_only", "")) << "no entry is called online-only";
}

// A name that is not UTF-8 and a link to a folder are left out for good, in a plain import and
// in a saved job's held folder alike: the alert names each with what would help, never another
// try, and the log names them.
TEST_F(ChosenItemsImport, EntriesLeftOutForGoodAreNamedWithWhatWouldHelp)
{
    ASSERT_TRUE(ovelmere::testing::dropFileAccessOverride());
    // Each round gets new folders, a new catalogue and a new harness, so the saved job cannot find
    // its photo already catalogued by the plain import.
    for (const bool savedJob : {false, true}) {
        SCOPED_TRACE(savedJob ? "a saved job" : "a plain import");
        ovelmere::testing::IsolatedUserFolders folders;
        const fs::path chosen = folders.root() / "Chosen";
        writeCopies(chosen, 1);
        // The byte FF does not occur in valid UTF-8, so this name cannot be decoded, although the
        // picture inside is a good one.
        ovelmere::testing::writeJpegFixture(chosen / "bad\xFF.jpg", 16, 12, nullptr);
        writeCopies(folders.root() / "Elsewhere", 2);
        fs::create_directory_symlink(folders.root() / "Elsewhere", chosen / "Trip");
        std::ofstream(folders.root() / "notes.txt") << "not a photo";
        fs::create_symlink(folders.root() / "notes.txt", chosen / "notes");  // no folder, no photo: nothing to say
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
        ImportHarness app(folders.root());

        ImportResult result;
        int64_t runId = 0;
        // A saved job needs its attempt first: that gives the pass its run and the catalogue
        // binding to compare with. Setting the baseline to the attempt's own binding tells the
        // pass that the catalogue is still the one the job began with.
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
            // The saved job's run is known from its attempt, whereas the plain import opens its
            // own, which is then the newest in the log.
            runId = attempt.runId;
        } else {
            result = app.import({chosen.string()});
            runId = ImportHarness::latestRun().id;
        }
        EXPECT_EQ(result.imported, 1u) << "the photos behind the link are not followed";
        const std::string link = (chosen / "Trip").string();
        EXPECT_EQ(result.lookupIssues.folderLinks, std::vector<std::string>{link});
        // Compared as sets because a folder's entries come in no fixed order. The bad byte is
        // expected as four visible characters, a backslash followed by xFF, which makes the path
        // printable.
        EXPECT_EQ(std::set<std::string>(result.lookupIssues.leftOut.begin(), result.lookupIssues.leftOut.end()),
                  (std::set<std::string>{(chosen / "bad\\xFF.jpg").string(), link}));

        const std::optional<ImportSkipAlertContent> report = importReportContent(result);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->title, "Import complete with skipped files");
        // The whole list is compared, so an extra line, for instance about the link to notes.txt,
        // would fail the test.
        EXPECT_EQ(report->adviceLines,
                  (std::vector<std::string>{
                      "1 item in the chosen folders was left out because its name is not valid UTF-8, which the "
                      "library cannot hold. Rename it so that its name can be read (its path is listed below), then "
                      "choose it with File > Import.",
                      "1 symbolic link to a folder was left out, because no link is followed inside a chosen folder. "
                      "To add the photos it leads to, choose that folder itself with File > Import."}));
        // Trying again would meet the same name and the same link, so the text must not suggest
        // it.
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

// Lists a folder through a held pick without running an import. An unreadable subfolder has to be
// set aside while the rest is listed, and the pick must not accept a different folder that later
// appears at the same path.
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
    // The extra entry is the zero-byte file: listing does not read contents, so it cannot yet know
    // that the file is empty of picture data.
    EXPECT_EQ(listing.urls.size(), size_t(tree.readable()) + 1);
    for (const std::string& url : listing.urls)
        EXPECT_EQ(url.rfind(tree.root.string() + "/", 0), 0u) << url;
    ASSERT_EQ(listing.setAside.size(), 1u);
    EXPECT_EQ(listing.setAside[0].path, tree.locked());
    EXPECT_EQ(listing.setAside[0].event.reasonCode, "directory_set_aside");
    EXPECT_EQ(listing.setAside[0].event.message.rfind(tree.locked() + "\nThis folder could not be read and was set aside. ", 0),
              0u);
    // The same locked folder counts as a lookup issue in a plain import, but here it is reported
    // only through the set-aside list, so it is not counted twice.
    EXPECT_EQ(issues.snapshot().count, 0) << "set aside, not a lookup issue";
    EXPECT_TRUE(listing.parents.contains((tree.root / "Day 2").string()));

    // Reporting one folder twice with the same error must leave a single entry, so repeated visits
    // do not inflate the list.
    SetAsideFolders twice;
    noteSetAsideFolder(tree.locked(), EACCES, twice);
    noteSetAsideFolder(tree.locked(), EACCES, twice);
    EXPECT_EQ(twice.folders.size(), 1u);

    // Moves the original away and puts an empty folder in its place. The path still exists and can
    // be read, so a check of the path alone would pass; only comparing it with the held folder
    // shows the change.
    fs::rename(tree.root, folders.root() / "Elsewhere");
    fs::create_directories(tree.root);
    const PathImportRootListing replaced =
        enumerateChosenRoot({.path = tree.root.string(), .root = 0, .scope = held}, issues, false, empty);
    EXPECT_TRUE(replaced.unavailable) << "another folder now stands at the chosen path";
    EXPECT_EQ(issues.snapshot().samples.at(0).find("Opening the verified selection") != std::string::npos, true);
    fs::remove_all(tree.root);
    fs::rename(folders.root() / "Elsewhere", tree.root);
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
    // A file of the package that is no photo; the listing has to contain nothing from outside the
    // originals folder.
    std::ofstream(package / "database" / "Photos.sqlite") << "not a photo";
    const FileImportPick pick = ovelmere::testing::folderPick(package);

    ImportLookupIssueCollector issues(true);
    ScannedEmptyFolderNotes empty;
    const PathImportRootListing listing = enumerateChosenRoot(
        {.path = package.string(), .root = 0, .scope = FileImportScopedPick::open(pick)}, issues, false, empty);
    EXPECT_FALSE(listing.unavailable);
    // This is one more than the import below brings in, because a file that is listed still has to
    // be read before it can be catalogued.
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
    // Without this the registry would not hold the catalogue the attempt was begun against.
    bindings.setBaseline(attempt.binding);
    const ImportResult result = QCoro::waitFor(importChosenItems(
        app.scan, {package.string()}, {.operationLog = &app.log, .pass = {.bindings = &bindings}}, attempt));
    ASSERT_FALSE(result.admissionDeferred);
    EXPECT_EQ(result.imported, uint32_t(tree.readable()));
    EXPECT_EQ(result.setAsideDirectoryPaths, std::vector<std::string>{tree.locked()});
}

// Separates two kinds of file that yield no record: one whose type is accepted but cannot be read,
// which the user is told about, and types outside the library, which are not even counted.
TEST_F(ChosenItemsImport, ASigmaRawNoReaderTakesIsNamedAsUnreadableAndOtherKindsAreNotMedia)
{
    ASSERT_TRUE(ovelmere::testing::dropFileAccessOverride());
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path card = folders.root() / "Card";
    fs::create_directories(card);
    ovelmere::testing::writeJpegFixture(card / "shot.jpg", 20, 10, nullptr);
    // The extension makes the file count as media, while its contents give a reader nothing to
    // use.
    std::ofstream(card / "sigma.x3f") << "FOVb not a real Sigma file";
    for (const char* other : {"clip.mkv", "scan.jp2", "big.btf", "shot.xmp"})
        std::ofstream(card / other) << "outside the library's media kinds";
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());

    const ImportResult result = app.import({card.string()});
    EXPECT_EQ(result.imported, 1u);
    // Of the six files in the folder, only shot.jpg and sigma.x3f are counted; the other four
    // appear neither as discovered nor as unreadable.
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

// A photo that cannot be opened is normally listed as unreadable. If the drive it was chosen on is
// gone, the failure says nothing about the photo, so the root must stay available for another try.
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
    // Changed before the attempt is begun, so the saved job itself carries a drive path that does
    // not exist. The photos still lie on the present disk; only the lookup of their drive fails.
    pick.volumeRoot = (folders.root() / "unmounted-card").string();
    const FileImportAttempt attempt = ovelmere::testing::beginSavedJob({pick});
    CatalogueBindingRegistry bindings;
    bindings.setBaseline(attempt.binding);

    const ImportResult result = QCoro::waitFor(
        importChosenItems(app.scan, {card.string()}, {.operationLog = &app.log, .pass = {.bindings = &bindings}}, attempt));
    ::chmod((card / "locked.jpg").c_str(), 0644);
    // The locked file did fail to open, yet it must not appear here, since that would blame the
    // file for a missing drive.
    EXPECT_TRUE(result.unreadablePaths.empty()) << "not set aside as unreadable";
    ASSERT_EQ(result.rootResults.size(), 1u);
    EXPECT_EQ(result.rootResults[0].disposition, Disposition::unavailable);
    EXPECT_TRUE(result.rootResults[0].driveFoundGone);
    ASSERT_EQ(result.lookupIssues.samples.size(), 1u);
    EXPECT_NE(result.lookupIssues.samples[0].find(
                  "The drive that holds this item could not be found. It was kept for another try."),
              std::string::npos);
}

// Asks for a pause from inside a running pass, as soon as the first files are done. The first root
// is cut short, the second is not started, and the run still gets closed.
TEST_F(ChosenItemsImport, APauseClosesTheRunCancelledWithTheRestPending)
{
    ovelmere::testing::IsolatedUserFolders folders;
    writeCopies(folders.root() / "A", 40);
    writeCopies(folders.root() / "B", 10);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    QObject::connect(&app.scan, &ScanService::processedFilesChanged, [&app] {
        // Changes that report zero are ignored, so the pause arrives only after some work was done
        // and the pass is stopped midway rather than at its start.
        if (app.scan.processedFiles() > 0)
            app.scan.requestPause();
    });

    const ImportResult result = app.import({(folders.root() / "A").string(), (folders.root() / "B").string()});
    EXPECT_TRUE(result.pausedEarly);
    EXPECT_LT(result.imported, 40u);
    EXPECT_EQ(result.rootResults.at(1).disposition, Disposition::unfinished) << "never listed";
    // Folder B holds 10 files, but a count of 0 shows it was not listed at all. This is also why
    // the summary speaks of 40 files and not 50.
    EXPECT_EQ(result.rootResults.at(1).discovered, 0);
    const coreapi::OperationLogRun run = ImportHarness::latestRun();
    EXPECT_EQ(run.outcome, "cancelled");
    EXPECT_EQ(run.summary, "Paused after adding " + std::to_string(result.imported) + " records from 40 files reached "
                           "so far. The rest stay pending.");
    EXPECT_FALSE(app.scan.isScanning());
    // The request must not outlast the pass it stopped.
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
    // The flag turns true with the first processed file. The pass learns of it only by calling
    // isCancelled, which reads the same variable by reference.
    QObject::connect(&app.scan, &ScanService::processedFilesChanged, [&] { cancelled = app.scan.processedFiles() > 0; });

    const ImportResult result = QCoro::waitFor(importChosenItems(
        app.scan, {(folders.root() / "A").string()},
        {.operationLog = &app.log, .pass = {.isCancelled = [&cancelled] { return cancelled; }}}));
    EXPECT_LT(result.imported, 40u);
    EXPECT_EQ(result.rootResults.at(0).disposition, Disposition::unfinished);
    EXPECT_TRUE(result.pausedEarly);
    EXPECT_EQ(ImportHarness::latestRun().outcome, "cancelled");
}

// Points the harness at a reader program that does not exist, so no read can begin. The pass has
// to end as failed, with one message shared by the result, the log and the scan service, instead
// of working through every file.
TEST_F(ChosenItemsImport, AReaderThatCannotStartEndsTheRunFailed)
{
    ovelmere::testing::IsolatedUserFolders folders;
    writeCopies(folders.root() / "A", 12);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    MetadataReaderSettings settings;
    // Low limits and no waiting time let the stop come within the 12 files of this test and
    // without delay.
    settings.streakStop = 1;
    settings.streakSpan = 0;
    settings.launchFailurePause = 0;
    // The folder named missing is not created anywhere in this test, so starting the program fails
    // each time.
    ImportHarness app(folders.root(), settings, (folders.root() / "missing" / "OvelmereTagwell").string());

    const ImportResult result = app.import({(folders.root() / "A").string()});
    // Checked with ASSERT because taking the front of an empty vector is undefined.
    ASSERT_FALSE(result.metadataFailures.empty());
    const ImportMetadataFailure& stop = result.metadataFailures.front();
    ASSERT_TRUE(stop.failure.stopsImport);
    EXPECT_EQ(result.imported, 0u);
    const coreapi::OperationLogRun run = ImportHarness::latestRun();
    EXPECT_EQ(run.outcome, "failed");
    EXPECT_EQ(run.summary, "Import stopped after adding 0 records. " + stop.failure.message);
    EXPECT_EQ(app.scan.lastError(), stop.failure.message);
    // An upper bound rather than an exact number: the point is that the stop came before all 12
    // files had been tried.
    EXPECT_LT(int64_t(result.metadataFailures.size()), 12) << "no read starts after the stop";
}

// Swaps the catalogue's identity while folder A is being imported. The pass must notice, leave
// folder B untouched and not write an ending into a run that may belong to another catalogue.
TEST_F(ChosenItemsImport, ACatalogueReplacedBetweenRootsLeavesTheRestUnattemptedAndTheRunOpen)
{
    ovelmere::testing::IsolatedUserFolders folders;
    writeCopies(folders.root() / "A", 12);
    writeCopies(folders.root() / "B", 3);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    CatalogueBindingRegistry bindings;
    // Both values are invented for the test; what counts is that the binding set later differs
    // from this one.
    bindings.setBaseline(ScanCatalogueBindingValue{.incarnation = "first", .fileIdentity = "1"});
    QObject::connect(&app.scan, &ScanService::processedFilesChanged, [&] {
        if (app.scan.processedFiles() > 0)
            bindings.setBaseline(ScanCatalogueBindingValue{.incarnation = "restored", .fileIdentity = "2"});
    });

    const std::string b = (folders.root() / "B").string();
    const ImportResult result = QCoro::waitFor(importChosenItems(
        app.scan, {(folders.root() / "A").string(), b}, {.operationLog = &app.log, .pass = {.bindings = &bindings}}));
    ASSERT_FALSE(result.storageIssues.unattempted.empty());
    // Files of A may stand in the list before it, so only the last entry is compared.
    EXPECT_EQ(result.storageIssues.unattempted.back(), b) << "the later root, in root order";
    EXPECT_TRUE(result.scanLogCloseUnconfirmed) << "the run of a replaced catalogue is not closed";
    // No outcome means the run is still open, unlike a paused or cancelled pass, which closes its
    // run as cancelled.
    EXPECT_EQ(ImportHarness::latestRun().outcome, std::nullopt);
    EXPECT_EQ(app.scan.lastError(), "Import stopped before it could check every selected item in the library.");
}

// A plain pass gives Folder Sync the folders of the files it catalogued and the empty folders it
// met, only from roots listed without a new lookup issue, and never a folder that holds, or lies
// above, a file whose details could not be read.
TEST_F(ChosenItemsImport, APlainPassSyncsOnlyCleanRootsAndNoFolderAboveAFailedRead)
{
    ASSERT_TRUE(ovelmere::testing::dropFileAccessOverride());
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path pictures = folders.root() / "Pictures";
    const fs::path trip = pictures / "Trip";
    writeCopies(trip, 1);
    writeCopies(trip / "Day2", 2);
    fs::create_directories(trip / "Day2" / "Empty");
    ovelmere::testing::writeJpegFixture(pictures / "cover.jpg", 16, 12, nullptr);
    const fs::path held = folders.root() / "Held";
    writeCopies(held / "Open", 1);
    fs::create_directories(held / "Bare");
    fs::create_directories(held / "Locked");
    ::chmod((held / "Locked").c_str(), 0);
    // The first reader started fails before it is ready, so the first root's one photo is a
    // failed read; every later reader is the real one.
    const fs::path worker = folders.root() / "reader.sh";
    // Creating a folder succeeds for only one process, so the first start makes it and exits with
    // an error. On later starts the folder exists, mkdir fails, the exit is skipped, and exec
    // turns the script into the real reader with the same arguments.
    std::ofstream(worker) << "#!/bin/sh\nmkdir \"" << (folders.root() / "started").string()
                          << "\" 2>/dev/null && exit 1\nexec \"" << OVELMERE_TAGWELL_PATH << "\" \"$@\"\n";
    fs::permissions(worker, fs::perms::owner_all);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    MetadataReaderSettings settings;
    // The planned launch failure would otherwise be followed by a pause before the next reader
    // starts.
    settings.launchFailurePause = 0;
    ImportHarness app(folders.root(), settings, worker.string());
    std::vector<std::set<std::string>> synced;
    std::vector<std::set<std::string>> empty;
    // Adds one set to both lists for each call, so their size tells how often the pass handed over
    // folders. Of the empty folders only the paths are kept.
    auto record = [&](std::set<std::string> directories, std::map<std::string, ScannedEmptyFolder> emptyFolders)
        -> QCoro::Task<void> {
        synced.push_back(std::move(directories));
        empty.emplace_back();
        for (const auto& [path, folder] : emptyFolders)
            empty.back().insert(path);
        co_return;
    };

    // The order is part of the test: the single photo comes first so that it meets the failing
    // reader. Trip then holds a failed read and Pictures lies above it, which rules out both,
    // while Day2 lies beside the failed photo and stays eligible.
    const std::vector<std::string> roots{(trip / "IMG_0.jpg").string(), (trip / "Day2").string(),
                                         (pictures / "cover.jpg").string(), held.string()};
    const ImportResult result =
        QCoro::waitFor(importChosenItems(app.scan, roots, {.operationLog = &app.log, .statDirectories = record}));
    ::chmod((held / "Locked").c_str(), 0755);
    ASSERT_EQ(result.metadataFailures.size(), 1u);
    EXPECT_EQ(result.metadataFailures[0].path, (trip / "IMG_0.jpg").string());
    EXPECT_EQ(result.imported, 4u) << "Day2's two, the cover and Open's one";
    EXPECT_EQ(result.lookupIssues.count, 1) << "the locked folder";
    // The folders of all four roots have to arrive in one call, and the indexing below relies on
    // that entry being there.
    ASSERT_EQ(synced.size(), 1u);
    // Day2 is the only folder left: cover.jpg would add Pictures, which is above the failed photo,
    // and Held/Open was catalogued but belongs to the root with the locked folder.
    EXPECT_EQ(synced[0], std::set<std::string>{(trip / "Day2").string()})
        << "Pictures lies above the failed read; Held's folders come from a root with a lookup issue";
    EXPECT_EQ(empty[0], std::set<std::string>{(trip / "Day2" / "Empty").string()}) << "Held/Bare is left out";
}

// Nothing chosen still makes a whole run: begun, closed as completed, announced.
TEST_F(ChosenItemsImport, NothingChosenClosesAnEmptyRunAsCompleted)
{
    ovelmere::testing::IsolatedUserFolders folders;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    const ImportResult result = app.import({});
    EXPECT_FALSE(result.admissionDeferred);
    EXPECT_TRUE(result.rootResults.empty());
    EXPECT_FALSE(result.scanLogCloseUnconfirmed);
    const coreapi::OperationLogRun run = ImportHarness::latestRun();
    EXPECT_EQ(run.kind, "scan");
    EXPECT_EQ(run.outcome, "completed");
    // With no issues to report, the summary consists of the counts alone, without a sentence about
    // unreadable places.
    EXPECT_EQ(run.summary, "Imported 0 of 0 discovered files.");
    EXPECT_EQ(app.completions.size(), 1u);
    EXPECT_FALSE(app.scan.isScanning());
}

// No catalogue is opened and the two paths are mere names, because the refusal is expected before
// either would be needed.
TEST_F(ChosenItemsImport, IsRefusedWhileTheScanServiceIsBusy)
{
    ovelmere::testing::IsolatedUserFolders folders;
    ImportHarness app(folders.root());
    // Set by hand, so the service looks busy although no other pass is running.
    app.scan.setIsScanning(true);
    const ImportResult result = app.import({"/a", "/b"});
    EXPECT_TRUE(result.admissionDeferred);
    // Even a refused pass returns one result for each chosen item, so a caller can still match
    // results to its roots.
    EXPECT_EQ(result.rootResults.size(), 2u);
    EXPECT_TRUE(app.completions.empty());
}

// Runs the same import twice with the same services: first while the slot is taken, then after it
// is free. The second pass shows that the refusal left nothing behind that blocks or falsifies a
// later try.
TEST_F(ChosenItemsImport, APlainPassIsRefusedWhileAnotherJobHoldsTheImportSlot)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path photo = folders.root() / "a.jpg";
    ovelmere::testing::writeJpegFixture(photo, 16, 12, nullptr);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ImportHarness app(folders.root());
    bool heldElsewhere = true;
    // The callback reads the variable by reference, so changing it further down is enough to free
    // the slot without building the services again.
    const FileImportRunServices services{.operationLog = &app.log,
                                         .reservationHeldElsewhere = [&] { return heldElsewhere; }};

    const ImportResult refused = QCoro::waitFor(importChosenItems(app.scan, {photo.string()}, services));
    EXPECT_TRUE(refused.admissionDeferred);
    EXPECT_TRUE(app.completions.empty());

    heldElsewhere = false;
    const ImportResult imported = QCoro::waitFor(importChosenItems(app.scan, {photo.string()}, services));
    EXPECT_FALSE(imported.admissionDeferred);
    // A count of 1 also proves that the refused pass had not catalogued the photo, since a photo
    // already in the library would not be counted as imported again.
    EXPECT_EQ(imported.imported, 1u);
}

}  // namespace
}  // namespace ovelmere
