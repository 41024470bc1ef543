/*
 * Checks how a File Import that is carried on later judges its items, groups them by drive, words
 * its waiting lines and lets go of a drive it waits for. The verdict tests feed hand-built import
 * results and root counts to the judging functions and compare the resulting state. The carry-on
 * tests build a job from a run row and a list of items, set its public processing fields directly
 * to reach a held or waiting situation, then call one method and read the fields or lines back.
 * Most scenarios are table rows sharing one loop, and the picks declared at the top serve several
 * tests, so changing their paths affects many expectations.
 */
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/fileimport/unfinished/FileImportCarryOn.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "platform/log/testing/LogLines.h"

namespace ovelmere {
namespace {

using State = FileImportCarryOn::State;
using Disposition = FileImportRootResult::Disposition;

// The path matters: several rows use /photos/tripod as a neighbour that shares its leading
// characters with /photos/trip but lies outside it. The item ID is random for each run of the
// program, so expectations refer to folder.itemID and never to a literal.
const FileImportPick folder{.itemID = QUuid::createUuid(), .path = "/photos/trip", .kind = FileImportPick::Kind::directory};
// A pick of kind file covers just its own path, which the row with /photos/one.jpg.xmp relies on:
// that name starts with the pick's path but is a different file.
const FileImportPick file{.itemID = QUuid::createUuid(), .path = "/photos/one.jpg", .kind = FileImportPick::Kind::file};

// Copies the pick's path and item ID into the root result, so that the two belong together. Flags
// such as verificationRefused and folderSyncRecordOwed and the set-aside count keep their defaults
// here; a test that needs them sets them on the returned value.
FileImportRootResult root(const FileImportPick& pick, Disposition disposition, int64_t discovered, int64_t verified,
                          int64_t skipped)
{
    return {.path = pick.path, .itemID = pick.itemID, .disposition = disposition, .discovered = discovered,
            .verified = verified, .skipped = skipped};
}

TEST(FileImportItemVerdict, JudgesAnItemFromItsRootsCountsIssuesAndUnreadableFiles)
{
    // The rows are filled by position, so a row has to write {} for an empty result or unreadable
    // set to reach severalRoots and expected behind them. The two defaults only spare a row that
    // would end earlier.
    struct Case {
        const char* what;
        FileImportPick pick;
        FileImportRootResult root;
        ImportResult result{};
        std::set<std::string> unreadable{};
        bool severalRoots = false;
        State expected;
    };
    // This root and the two after it start from counts that would be judged done, 1 discovered and
    // 1 verified. Each then changes a single field, so that field alone accounts for the different
    // verdict.
    FileImportRootResult refused = root(folder, Disposition::completed, 1, 1, 0);
    refused.verificationRefused = true;
    FileImportRootResult owed = root(folder, Disposition::completed, 1, 1, 0);
    owed.folderSyncRecordOwed = true;
    FileImportRootResult negative = root(folder, Disposition::completed, 1, 1, 0);
    // The file counts still balance here, so the verdict has to look at the sign of the set-aside
    // count itself to arrive at failed.
    negative.setAsideDirectories = -1;
    // The storage issues sit in different lists, unattempted here and unsent below, so the rows
    // also show that more than one list is consulted. What separates the two results for a job of
    // several roots is whether the path lies inside /photos/trip.
    ImportResult storedElsewhere;
    storedElsewhere.storageIssues.unattempted = {"/photos/other/a.jpg"};
    ImportResult storedHere;
    storedHere.storageIssues.unsent = {"/photos/trip/a.jpg"};
    // A lookup sample holds a path, a newline and further text, so the path has to be cut at the
    // newline before it is compared with the pick. count gives the number of issues, while samples
    // may hold fewer of them.
    ImportResult lookedUpHere;
    lookedUpHere.lookupIssues = {.count = 1, .samples = {"/photos/trip/a.jpg\nunreadable"}};
    ImportResult lookedUpElsewhere;
    // Comparing bare text prefixes would place /photos/tripod/a.jpg inside /photos/trip. The
    // comparison has to respect the path separator, and the row using this result expects done for
    // that reason.
    lookedUpElsewhere.lookupIssues = {.count = 1, .samples = {"/photos/tripod/a.jpg\nunreadable"}};
    ImportResult lookupWithoutSample;
    // Two issues but one sample: the sampled one lies elsewhere, yet the other has no known path.
    // As it might belong to this pick, the verdict is failed.
    lookupWithoutSample.lookupIssues = {.count = 2, .samples = {"/photos/other/a.jpg\nunreadable"}};
    // A completed root must balance exactly: 10 discovered less 8 verified and 2 skipped leaves 0,
    // which is done, while 8 and 1 leave 1 and 9 and 2 leave -1, both failed. An unfinished root
    // may leave files over if unreadable files inside the pick explain them: 10 - 7 - 1 = 2 is
    // matched by two such paths, but not when one of the two is under /photos/tripod. With a
    // single root a storage issue counts wherever it lies; with several it counts only inside the
    // pick.
    const std::vector<Case> cases{
        {"completed, every file verified or skipped", folder, root(folder, Disposition::completed, 10, 8, 2), {}, {},
         false, State::done},
        {"completed, one file unaccounted", folder, root(folder, Disposition::completed, 10, 8, 1), {}, {}, false,
         State::failed},
        {"more skipped than left", folder, root(folder, Disposition::completed, 10, 9, 2), {}, {}, false,
         State::failed},
        {"fewer discovered than verified", folder, root(folder, Disposition::completed, 1, 2, 0), {}, {}, false,
         State::failed},
        {"negative set-aside count", folder, negative, {}, {}, false, State::failed},
        {"verification refused", folder, refused, {}, {}, false, State::unverified},
        {"drive unavailable", folder, root(folder, Disposition::unavailable, 0, 0, 0), {}, {}, false, State::missing},
        {"folder sync record owed", folder, owed, {}, {}, false, State::failed},
        {"the pick itself skipped", folder, root(folder, Disposition::deliberatelySkipped, 0, 0, 1), {}, {}, false,
         State::done},
        {"unfinished by two unreadable files inside", folder, root(folder, Disposition::unfinished, 10, 7, 1), {},
         {"/photos/trip/a.jpg", "/photos/trip/b/c.jpg"}, false, State::done},
        {"unfinished, one unreadable file outside", folder, root(folder, Disposition::unfinished, 10, 7, 1), {},
         {"/photos/trip/a.jpg", "/photos/tripod/c.jpg"}, false, State::failed},
        {"unfinished, nothing unreadable", folder, root(folder, Disposition::unfinished, 10, 7, 1), {}, {}, false,
         State::failed},
        {"unfinished file pick, another path unreadable", file, root(file, Disposition::unfinished, 1, 0, 0), {},
         {"/photos/one.jpg.xmp"}, false, State::failed},
        {"several roots, storage issue of another pick", folder, root(folder, Disposition::completed, 1, 1, 0),
         storedElsewhere, {}, true, State::done},
        {"single root, storage issue anywhere", folder, root(folder, Disposition::completed, 1, 1, 0),
         storedElsewhere, {}, false, State::failed},
        {"several roots, storage issue inside", folder, root(folder, Disposition::completed, 1, 1, 0), storedHere, {},
         true, State::failed},
        {"several roots, unfinished, lookup sample inside", folder, root(folder, Disposition::unfinished, 2, 1, 0),
         lookedUpHere, {"/photos/trip/a.jpg"}, true, State::failed},
        {"several roots, unfinished, lookup sample of a neighbour", folder,
         root(folder, Disposition::unfinished, 2, 1, 0), lookedUpElsewhere, {"/photos/trip/a.jpg"}, true, State::done},
        {"several roots, unfinished, an issue without a sample", folder,
         root(folder, Disposition::unfinished, 2, 1, 0), lookupWithoutSample, {"/photos/trip/a.jpg"}, true,
         State::failed},
        {"several roots, completed, lookup issues are not asked", folder,
         root(folder, Disposition::completed, 1, 1, 0), lookedUpHere, {}, true, State::done},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's own
    // text tells which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(FileImportCarryOn::Item::verdict(c.result, c.root, c.pick, c.unreadable, c.severalRoots), c.expected)
            << c.what;
}

// Covers the path where one item was read by itself, so the whole result belongs to it. The
// absence of any result, of any root, and of an item ID on the root are separate situations with
// different states.
TEST(FileImportItemVerdict, TheStateOfOneReadItemFollowsItsOnlyRoot)
{
    // No result at all gives missing, unlike the empty result further down, which gives done.
    EXPECT_EQ(UnfinishedJobs::itemState(std::nullopt, folder.itemID, folder, {}), State::missing);
    ImportResult refused;
    // The root's counts balance and would be judged done, so unverified has to come from the
    // failure recorded against the pick's own path.
    refused.verificationFailures = {{.path = folder.path}};
    refused.rootResults = {root(folder, Disposition::completed, 1, 1, 0)};
    EXPECT_EQ(UnfinishedJobs::itemState(refused, folder.itemID, folder, {}), State::unverified);

    // One result gathers issues step by step, which shows their precedence when there is no root:
    // nothing wrong is done, a lookup issue makes it missing, and a storage issue added on top
    // makes it failed although the lookup issue is still there.
    ImportResult none;
    EXPECT_EQ(UnfinishedJobs::itemState(none, folder.itemID, folder, {}), State::done);
    none.lookupIssues.count = 1;
    EXPECT_EQ(UnfinishedJobs::itemState(none, folder.itemID, folder, {}), State::missing);
    none.storageIssues.unconfirmed = {"/photos/trip/a.jpg"};
    EXPECT_EQ(UnfinishedJobs::itemState(none, folder.itemID, folder, {}), State::failed);

    ImportResult one;
    one.rootResults = {root(folder, Disposition::completed, 3, 3, 0)};
    EXPECT_EQ(UnfinishedJobs::itemState(one, folder.itemID, folder, {}), State::done);
    // Balanced counts are not enough. Without an item ID the root can't be tied to the item, so
    // the state drops from done to failed.
    one.rootResults[0].itemID.reset();
    EXPECT_EQ(UnfinishedJobs::itemState(one, folder.itemID, folder, {}), State::failed) << "a root without an item id";
    // The first root still matches the item and balances, but a single read item must have exactly
    // one root, so a second one makes the state failed.
    one.rootResults = {root(folder, Disposition::completed, 3, 3, 0), root(file, Disposition::completed, 1, 1, 0)};
    EXPECT_EQ(UnfinishedJobs::itemState(one, folder.itemID, folder, {}), State::failed) << "two roots";

    // The set is the union of unreadable paths and the paths of metadata failures, limited to
    // those inside the pick. /photos/elsewhere.jpg is therefore dropped, and b.jpg is included
    // although it was recorded only as a metadata failure.
    ImportResult unreadable;
    unreadable.unreadablePaths = {"/photos/trip/a.jpg", "/photos/elsewhere.jpg"};
    unreadable.metadataFailures = {{.path = "/photos/trip/b.jpg"}};
    EXPECT_EQ(UnfinishedJobs::unreadablePaths(unreadable, folder),
              (std::set<std::string>{"/photos/trip/a.jpg", "/photos/trip/b.jpg"}));
}

// A result with nothing unsaved must stay silent in both places, the log and the status notice.
// The first half checks this before the second half reports a problem on the same jobs object,
// because the notice would otherwise already be set.
TEST(FileImportItemVerdict, APassThatCouldNotSaveItsDetailsToLoggingIsLoggedAndNoticed)
{
    CatalogueBindingRegistry registry;
    UnfinishedJobs jobs({.bindings = &registry});

    platform::testing::startLogLines("Scan");
    jobs.reportUnsavedLogDetails(ImportResult{});
    EXPECT_EQ(platform::testing::takeLogLines(), "");
    EXPECT_EQ(jobs.status().transientNotice(), std::nullopt);

    ImportResult unconfirmed;
    // Only the closing of the log is unconfirmed and no detail was lost. The report still writes
    // both lines, the first with a count of 0, and raises the same general notice.
    unconfirmed.scanLogCloseUnconfirmed = true;
    platform::testing::startLogLines("Scan");
    jobs.reportUnsavedLogDetails(unconfirmed);
    EXPECT_EQ(platform::testing::takeLogLines(),
              "File Import: 0 import detail(s) could not be saved to Logging; the scanner wrote them to the system "
              "log.\nFile Import: Logging could not confirm that it recorded the end of this import.\n");
    EXPECT_EQ(jobs.status().transientNotice(),
              "Logging could not save every detail of a File Import. The details were written to the system log.");
}

// A held stage asks the person to act only if nothing will resume it. Either a pending retry or a
// wait for release is enough to switch the line to the wording that it carries on by itself and to
// withdraw Try Again.
TEST(FileImportCarryOnLines, AHeldStageWithARetryPendingSaysItCarriesOnByItself)
{
    struct Case {
        const char* what;
        bool retryPending;
        bool releaseWait;
        std::string message;
        bool tryAgain;
    };
    const std::vector<Case> cases = {
        {"stopped", false, false, "File Import could not make the thumbnails for /photos/trip. Choose Try Again to continue.",
         true},
        {"a retry is pending", true, false,
         "File Import will make the thumbnails for /photos/trip when other work finishes. It carries on by itself.", false},
        {"waiting for the library", false, true,
         "File Import will make the thumbnails for /photos/trip when other work finishes. It carries on by itself.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The one item is already done, so it adds no line of its own and the single expected line
        // is the one for the held stage.
        FileImportCarryOn job(coreapi::CarryOnJob{.runId = 9}, {},
                              {{.id = folder.itemID, .pick = folder, .path = folder.path, .state = State::done}});
        // The current stage and the held stage are set to the same value, with needsProcessing
        // false, to put the job at a standstill at thumbnails. processingItemID points to the item
        // whose path the message names.
        job.processingStage = FileImportStage::thumbnail;
        job.heldProcessingStage = FileImportStage::thumbnail;
        job.processingItemID = folder.itemID;
        job.needsProcessing = false;
        // The retry is marked by the field having a value, so it stays empty in the other rows
        // rather than being set to 0.
        if (c.retryPending)
            job.advanceRetry = 1;
        job.waitsForProcessingRelease = c.releaseWait;
        const std::vector<FileImportWaitingItem> lines = job.waitingLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, c.message);
        EXPECT_EQ(lines[0].canTryAgain, c.tryAgain);
        // Needing a person and offering Try Again go together for a held stage, while Forget is
        // not offered in any of these rows.
        EXPECT_EQ(lines[0].needsPerson, c.tryAgain);
        EXPECT_FALSE(lines[0].canForget);
    }
}


// Picks on one removable drive and one on the boot volume, and an item saved as a bare path.
struct DriveItems {
    // Neither card pick records a volume root, so their grouping under /mnt/CARD comes from their
    // paths. The IDs are made anew for each DriveItems object, so a test must take its items and
    // its expected IDs from the same object.
    FileImportPick card{.itemID = QUuid::createUuid(), .path = "/mnt/CARD/DCIM", .kind = FileImportPick::Kind::directory};
    FileImportPick cardFile{.itemID = QUuid::createUuid(), .path = "/mnt/CARD/one.jpg", .kind = FileImportPick::Kind::file};
    QUuid bare = QUuid::createUuid();
    // The order of this list is part of what the tests check, since stageItems returns its choice
    // in item order. The last item has a path but no pick, so it belongs to no processing root.
    std::vector<FileImportCarryOn::Item> items() const
    {
        return {{.id = folder.itemID, .pick = folder, .path = folder.path},
                {.id = card.itemID, .pick = card, .path = card.path},
                {.id = cardFile.itemID, .pick = cardFile, .path = cardFile.path},
                {.id = bare, .path = "/old/path", .state = State::reselect}};
    }
};

// Turns the result into plain IDs so that both content and order can be compared. The pointers are
// read here, so the job that holds the items must still be alive during the call.
std::vector<QUuid> idsOf(const std::vector<const FileImportCarryOn::Item*>& items)
{
    std::vector<QUuid> ids;
    for (const FileImportCarryOn::Item* item : items)
        ids.push_back(item->id);
    return ids;
}

// First pins the state of a new job, then the choice of items for a stage. The choice takes the
// preferred items that are not excluded, and if that leaves none, the items whose processing root
// is among the job's roots.
TEST(FileImportCarryOn, StartsAtIntakeAndStageItemsPreferThenFallBackToTheProcessingRoots)
{
    const DriveItems drive;
    // Zero is the edge: a run that has added no photos has nothing to process, while 1 and 7 both
    // need processing. The rest of the starting state does not depend on the count.
    for (const uint64_t added : {uint64_t(0), uint64_t(1), uint64_t(7)}) {
        const FileImportCarryOn made(coreapi::CarryOnJob{.runId = 3, .choiceJson = "{\"jobID\":1}", .succeededCount = added},
                                     {.incarnation = "inc", .fileIdentity = "file"}, drive.items());
        EXPECT_EQ(made.needsProcessing, added != 0) << added << " photos added";
        EXPECT_EQ(made.runId, 3);
        EXPECT_EQ(made.choiceJSON, "{\"jobID\":1}");
        EXPECT_EQ(made.processingStage, FileImportStage::intake);
        EXPECT_FALSE(made.heldProcessingStage || made.processingItemID || made.advanceRetry);
        EXPECT_FALSE(made.processingPaused || made.processingTurnInFlight || made.waitsForProcessingRelease ||
                     made.waitsForProcessingReconnect);
        EXPECT_EQ(made.advanceRetrySeconds, 1);
        EXPECT_TRUE(made.processingRoots.empty() && made.passSkips.empty() && made.forgottenIDs.empty());
    }
    const coreapi::CarryOnJob row{.runId = 3};
    // Two jobs built from the same row must still get different action IDs, so the ID can't be
    // derived from the run.
    EXPECT_NE(FileImportCarryOn(row, {}, {}).stageActionID, FileImportCarryOn(row, {}, {}).stageActionID);

    struct Case {
        const char* what;
        std::set<std::string> roots;
        std::set<QUuid> excluding;
        std::set<QUuid> preferring;
        std::vector<QUuid> expected;
    };
    // Preferred items are taken even if they are off the roots, as with the bare item and the
    // folder while the root is /mnt/CARD. Where the card is both preferred and excluded, nothing
    // preferred remains, so the choice falls back to /mnt/CARD, and with the card left out only
    // cardFile is returned.
    const std::vector<Case> cases = {
        {"no preference: the items on the processing roots", {"/mnt/CARD"}, {}, {}, {drive.card.itemID, drive.cardFile.itemID}},
        {"a preference that matches nothing falls back to the roots", {"/mnt/CARD"}, {}, {QUuid::createUuid()},
         {drive.card.itemID, drive.cardFile.itemID}},
        {"the preferred items, in item order", {"/mnt/CARD"}, {}, {drive.bare, folder.itemID}, {folder.itemID, drive.bare}},
        {"an excluded item is never taken, even when preferred", {"/mnt/CARD"}, {drive.card.itemID}, {drive.card.itemID},
         {drive.cardFile.itemID}},
        {"a pick off every volume is grouped under its own path, never a bare path", {"/photos/trip"}, {}, {},
         {folder.itemID}},
        {"the boot volume's root takes no pick that did not record it", {"/"}, {}, {}, {}},
        {"no roots and no preference: nothing", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        FileImportCarryOn job(row, {}, drive.items());
        // A new job starts with no processing roots, so they have to be set after construction for
        // the fallback to find anything.
        job.processingRoots = c.roots;
        EXPECT_EQ(idsOf(job.stageItems(c.excluding, c.preferring)), c.expected) << c.what;
    }
}

// A recorded root wins even if it is just "/". Without one, /mnt/Archive/2019/a.jpg is cut back to
// /mnt/Archive, and a path outside a removable volume stands for itself.
TEST(FileImportCarryOn, GroupsPicksByTheirRecordedRootElseTheirRemovableVolumeElseTheirOwnPath)
{
    struct Case {
        const char* path;
        std::optional<std::string> recorded;
        const char* root;
    };
    const Case cases[] = {
        {"/mnt/Archive/2019/a.jpg", std::nullopt, "/mnt/Archive"},
        {"/mnt/Archive", std::nullopt, "/mnt/Archive"},
        {"/home/x/Pictures", std::nullopt, "/home/x/Pictures"},
        {"/srv/photos/2020", "/srv", "/srv"},
        {"/home/x/Pictures", "/", "/"},
        {"/mnt/CARD/DCIM", "/mnt/CARD", "/mnt/CARD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FileImportPick pick{.itemID = QUuid::createUuid(), .path = c.path, .volumeRoot = c.recorded};
        EXPECT_EQ(pick.effectiveVolumeRoot(), c.root);
        // The item's root must agree with the pick's own, because roots recorded on the job are
        // compared with the roots worked out for its items.
        EXPECT_EQ(FileImportCarryOn::processingRoot({.id = pick.itemID, .pick = pick, .path = pick.path}), c.root);
    }
}

// The wait is on /srv, which the pick knows only through its recorded volume root. Grouped by its
// path it would fall under /srv/photos, /srv would look like a root that no item needs, and the
// wait would stay.
TEST(FileImportCarryOn, ForgettingTheOnlyItemOnAFixedMountReleasesItsWait)
{
    const FileImportPick onMount{.itemID = QUuid::createUuid(), .path = "/srv/photos", .kind = FileImportPick::Kind::directory,
                                 .volumeRoot = "/srv"};
    const FileImportPick atHome{.itemID = QUuid::createUuid(), .path = "/home/x/Pictures",
                                .kind = FileImportPick::Kind::directory};
    FileImportCarryOn job(coreapi::CarryOnJob{.runId = 5}, {},
                          {{.id = onMount.itemID, .pick = onMount, .path = onMount.path},
                           {.id = atHome.itemID, .pick = atHome, .path = atHome.path}});
    job.heldProcessingStage = FileImportStage::thumbnail;
    job.processingItemID = onMount.itemID;
    job.waitsForProcessingReconnect = true;
    job.processingRoots = {"/srv"};
    // The item must be in forgottenIDs before the release is asked for, since the release compares
    // forgotten items with kept ones. The other pick is grouped under /home/x/Pictures, so nothing
    // kept needs /srv.
    job.forgottenIDs = {onMount.itemID};
    job.releaseForgottenProcessingRoots();
    EXPECT_FALSE(job.waitsForProcessingReconnect);
    EXPECT_TRUE(job.processingRoots.empty());
    EXPECT_FALSE(job.heldProcessingStage.has_value());
    EXPECT_TRUE(job.needsProcessing);
}

// Named items take precedence over the drive's items in the wording, even if they lie elsewhere:
// the stage waits for /mnt/CARD but the line names /photos/trip. Once that item is forgotten, the
// line falls back to the first item on the drive, /mnt/CARD/DCIM.
TEST(FileImportCarryOnLines, AStageWaitingForADriveNamesItsNamedItemsElseTheItemsOnTheDrive)
{
    const DriveItems drive;
    struct Case {
        const char* what;
        std::set<QUuid> forgotten;
        const char* subject;  // the path the line names
    };
    const std::vector<Case> cases = {
        {"a named item kept", {}, "/photos/trip"},
        {"every named item forgotten", {folder.itemID}, "/mnt/CARD/DCIM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileImportCarryOn job(coreapi::CarryOnJob{.runId = 6}, {}, drive.items());
        job.processingStage = FileImportStage::thumbnail;
        job.heldProcessingStage = FileImportStage::thumbnail;
        job.processingItemID = drive.card.itemID;
        job.waitsForProcessingReconnect = true;
        job.needsProcessing = false;
        job.processingRoots = {"/mnt/CARD"};
        job.processingNamedItems = {folder.itemID};
        job.forgottenIDs = c.forgotten;
        const std::vector<FileImportWaitingItem> lines = job.waitingLines();
        // Other items may add lines of their own and the stage's line comes last, so the list must
        // not be empty before back() is used.
        ASSERT_FALSE(lines.empty());
        const std::string& message = lines.back().message;
        EXPECT_NE(message.find(std::string("thumbnails for ") + c.subject), std::string::npos) << message;
    }
}

// A root is dropped when forgotten items were on it and no kept item is. Forgetting only the card
// keeps /mnt/CARD because cardFile still needs it; forgetting both removes it. The wait ends only
// when no root is left, so with /photos/trip also listed the job goes on waiting.
TEST(FileImportCarryOn, ForgettingTheLastItemsOfAWaitedForDriveReleasesTheWait)
{
    const DriveItems drive;
    struct Case {
        const char* what;
        std::set<std::string> roots;
        std::set<QUuid> forgotten;
        std::set<std::string> rootsAfter;
        bool stillWaits;
    };
    const std::vector<Case> cases = {
        {"another kept item still needs the drive", {"/mnt/CARD"}, {drive.card.itemID}, {"/mnt/CARD"}, true},
        {"only forgotten items needed it", {"/mnt/CARD"}, {drive.card.itemID, drive.cardFile.itemID}, {}, false},
        {"a root a kept item needs stays", {"/photos/trip", "/mnt/CARD"}, {drive.card.itemID, drive.cardFile.itemID},
         {"/photos/trip"}, true},
        {"a root no item needs stays", {"/mnt/OTHER"}, {drive.card.itemID}, {"/mnt/OTHER"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileImportCarryOn job(coreapi::CarryOnJob{.runId = 4}, {}, drive.items());
        job.processingStage = FileImportStage::thumbnail;
        job.heldProcessingStage = FileImportStage::thumbnail;
        job.processingItemID = drive.card.itemID;
        job.processingLabelPath = drive.card.path;
        job.processingLabelText = "CARD";
        job.waitsForProcessingReconnect = true;
        job.needsProcessing = false;
        job.processingRoots = c.roots;
        job.forgottenIDs = c.forgotten;
        job.releaseForgottenProcessingRoots();
        EXPECT_EQ(job.processingRoots, c.rootsAfter);
        // The wait, the held stage, the label and the item are cleared together or kept together.
        // In the third row processingItemID still has a value although that item is forgotten,
        // because the job still waits for another root.
        EXPECT_EQ(job.waitsForProcessingReconnect, c.stillWaits);
        EXPECT_EQ(job.heldProcessingStage.has_value(), c.stillWaits);
        EXPECT_EQ(job.processingLabelText.has_value(), c.stillWaits);
        EXPECT_EQ(job.processingItemID.has_value(), c.stillWaits);
        EXPECT_EQ(job.needsProcessing, !c.stillWaits) << "the next pass goes on without waiting";
    }
}

}  // namespace
}  // namespace ovelmere
