#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/fileimport/unfinished/FileImportCarryOn.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "platform/log/testing/LogLines.h"

namespace ovelmere {
namespace {

using State = FileImportCarryOn::State;
using Disposition = FileImportRootResult::Disposition;

const FileImportPick folder{.itemID = QUuid::createUuid(), .path = "/photos/trip", .kind = FileImportPick::Kind::directory};
const FileImportPick file{.itemID = QUuid::createUuid(), .path = "/photos/one.jpg", .kind = FileImportPick::Kind::file};

FileImportRootResult root(const FileImportPick& pick, Disposition disposition, int64_t discovered, int64_t verified,
                          int64_t skipped)
{
    return {.path = pick.path, .itemID = pick.itemID, .disposition = disposition, .discovered = discovered,
            .verified = verified, .skipped = skipped};
}

TEST(FileImportItemVerdict, JudgesAnItemFromItsRootsCountsIssuesAndUnreadableFiles)
{
    struct Case {
        const char* what;
        FileImportPick pick;
        FileImportRootResult root;
        ImportResult result{};
        std::set<std::string> unreadable{};
        bool severalRoots = false;
        State expected;
    };
    FileImportRootResult refused = root(folder, Disposition::completed, 1, 1, 0);
    refused.verificationRefused = true;
    FileImportRootResult owed = root(folder, Disposition::completed, 1, 1, 0);
    owed.folderSyncRecordOwed = true;
    FileImportRootResult negative = root(folder, Disposition::completed, 1, 1, 0);
    negative.setAsideDirectories = -1;
    ImportResult storedElsewhere;
    storedElsewhere.storageIssues.unattempted = {"/photos/other/a.jpg"};
    ImportResult storedHere;
    storedHere.storageIssues.unsent = {"/photos/trip/a.jpg"};
    ImportResult lookedUpHere;
    lookedUpHere.lookupIssues = {.count = 1, .samples = {"/photos/trip/a.jpg\nunreadable"}};
    ImportResult lookedUpElsewhere;
    lookedUpElsewhere.lookupIssues = {.count = 1, .samples = {"/photos/tripod/a.jpg\nunreadable"}};
    ImportResult lookupWithoutSample;
    lookupWithoutSample.lookupIssues = {.count = 2, .samples = {"/photos/other/a.jpg\nunreadable"}};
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
    for (const Case& c : cases)
        EXPECT_EQ(FileImportCarryOn::Item::verdict(c.result, c.root, c.pick, c.unreadable, c.severalRoots), c.expected)
            << c.what;
}

TEST(FileImportItemVerdict, TheStateOfOneReadItemFollowsItsOnlyRoot)
{
    EXPECT_EQ(UnfinishedJobs::itemState(std::nullopt, folder.itemID, folder, {}), State::missing);
    ImportResult refused;
    refused.verificationFailures = {{.path = folder.path}};
    refused.rootResults = {root(folder, Disposition::completed, 1, 1, 0)};
    EXPECT_EQ(UnfinishedJobs::itemState(refused, folder.itemID, folder, {}), State::unverified);

    ImportResult none;
    EXPECT_EQ(UnfinishedJobs::itemState(none, folder.itemID, folder, {}), State::done);
    none.lookupIssues.count = 1;
    EXPECT_EQ(UnfinishedJobs::itemState(none, folder.itemID, folder, {}), State::missing);
    none.storageIssues.unconfirmed = {"/photos/trip/a.jpg"};
    EXPECT_EQ(UnfinishedJobs::itemState(none, folder.itemID, folder, {}), State::failed);

    ImportResult one;
    one.rootResults = {root(folder, Disposition::completed, 3, 3, 0)};
    EXPECT_EQ(UnfinishedJobs::itemState(one, folder.itemID, folder, {}), State::done);
    one.rootResults[0].itemID.reset();
    EXPECT_EQ(UnfinishedJobs::itemState(one, folder.itemID, folder, {}), State::failed) << "a root without an item id";
    one.rootResults = {root(folder, Disposition::completed, 3, 3, 0), root(file, Disposition::completed, 1, 1, 0)};
    EXPECT_EQ(UnfinishedJobs::itemState(one, folder.itemID, folder, {}), State::failed) << "two roots";

    ImportResult unreadable;
    unreadable.unreadablePaths = {"/photos/trip/a.jpg", "/photos/elsewhere.jpg"};
    unreadable.metadataFailures = {{.path = "/photos/trip/b.jpg"}};
    EXPECT_EQ(UnfinishedJobs::unreadablePaths(unreadable, folder),
              (std::set<std::string>{"/photos/trip/a.jpg", "/photos/trip/b.jpg"}));
}

TEST(FileImportItemVerdict, APassThatCouldNotSaveItsDetailsToLoggingIsLoggedAndNoticed)
{
    CatalogueBindingRegistry registry;
    UnfinishedJobs jobs({.bindings = &registry});

    platform::testing::startLogLines("Scan");
    jobs.reportUnsavedLogDetails(ImportResult{});
    EXPECT_EQ(platform::testing::takeLogLines(), "");
    EXPECT_EQ(jobs.status().transientNotice(), std::nullopt);

    ImportResult unconfirmed;
    unconfirmed.scanLogCloseUnconfirmed = true;
    platform::testing::startLogLines("Scan");
    jobs.reportUnsavedLogDetails(unconfirmed);
    EXPECT_EQ(platform::testing::takeLogLines(),
              "File Import: 0 import detail(s) could not be saved to Logging; the scanner wrote them to the system "
              "log.\nFile Import: Logging could not confirm that it recorded the end of this import.\n");
    EXPECT_EQ(jobs.status().transientNotice(),
              "Logging could not save every detail of a File Import. The details were written to the system log.");
}

}  // namespace
}  // namespace ovelmere
