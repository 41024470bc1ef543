/*
 * Checks what an import hands to Folder Sync: first comparisons for newly listed folders that got
 * files, and the empty folders that may be recorded. Both work on data the listing left in the
 * pass, where firstListings and emptyFoldersByRoot are keyed by the index of the chosen item and
 * syncDirectories names the covered folders. recordFirstComparisons fills markedFirstListings on
 * success and reopens items on refusal. emptyFoldersForSync then reads that set to decide which
 * parents can serve, so recording has to come first.
 */
#include "app/scan/pass/FolderSyncRecords.h"

#include <sys/stat.h>

#include <QThreadPool>

#include "app/scan/testing/FileImportFixtures.h"
#include "platform/log/Logger.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using D = FileImportRootResult::Disposition;

// Folder Sync that cannot take any record.
class RefusingFolderSync : public FolderSyncFirstComparisons {
public:
    using FolderSyncFirstComparisons::FolderSyncFirstComparisons;
    // Returns false without storing anything, which the caller must turn into reopened items. The
    // argument is kept so a test can see which folders were asked for and in what order.
    QCoro::Task<bool> recordFirstComparisons(std::vector<std::string> folders) override
    {
        asked = folders;
        co_return false;
    }
    // Keeps the last call's folders until cleared, so a test that expects no call must empty it
    // first.
    std::vector<std::string> asked{};
};

class FolderSyncRecords : public testing::FileImportTest {};

TEST_F(FolderSyncRecords, FirstComparisonsAreStoredForFoldersThatGotFiles)
{
    ovelmere::testing::IsolatedUserFolders folders;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
    const fs::path root = folders.root() / "Pictures";
    for (const char* folder : {"Trip", "Trip/Day 2", "Listed only"})
        fs::create_directories(root / folder);
    QThreadPool lane;
    FolderSyncFirstComparisons sweep(lane);
    // The same folder is chosen twice, giving items 0 and 1 with one path, so Trip below is a
    // first listing of both.
    PathImportPass pass({root.string(), root.string()}, {}, std::nullopt, {.folderSync = &sweep});
    for (FileImportRootResult& listed : pass.roots)
        listed.disposition = D::completed;  // as their listing left them
    const std::string trip = (root / "Trip").string();
    const std::string day2 = (root / "Trip" / "Day 2").string();
    pass.firstListings = {{0, {trip, day2, (root / "Listed only").string()}}, {1, {trip}}};
    // Only folders in both sets are recorded. Trip and Day 2 qualify, "Listed only" got no files,
    // and the last one here is in no first listing.
    pass.syncDirectories = {trip, day2, (root / "Stored, not first").string()};

    QCoro::waitFor(recordFirstComparisons(pass));
    EXPECT_EQ(pass.markedFirstListings, (std::set<std::string>{trip, day2}));
    const coreapi::DirectorySyncStatesResult stored =
        QCoro::waitFor(coreapi::directorySyncStatesForPaths({trip, day2, (root / "Listed only").string()}));
    ASSERT_EQ(stored.errorMessage, std::nullopt);
    std::map<std::string, coreapi::CheckedDirectorySyncState> byPath;
    for (const coreapi::CheckedDirectorySyncState& row : stored.rows)
        byPath.emplace(row.directoryPath, row);
    ASSERT_EQ(byPath.size(), 2u) << "a folder without stored files gets no record";
    // The stored row and the sweep's own memory must carry the same generation for a folder.
    EXPECT_EQ(byPath.at(trip).firstComparisonGeneration, sweep.firstComparisons().at(trip).generation);
    struct stat status{};
    ASSERT_EQ(::stat(trip.c_str(), &status), 0);
    // The stored time is in whole seconds, so only tv_sec is compared. Nothing may change the
    // folder between the recording and the stat call above.
    EXPECT_EQ(byPath.at(trip).lastSyncMtime, int64_t(status.st_mtim.tv_sec));
    EXPECT_EQ(pass.roots[0].disposition, D::completed);
}

TEST_F(FolderSyncRecords, ARefusedRecordKeepsEveryListingItemOpen)
{
    QThreadPool lane;
    RefusingFolderSync sweep(lane);
    std::vector<std::string> logged;
    const platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { logged.push_back(message.text); });
    PathImportPass pass({"/p", "/q", "/r"}, {}, std::nullopt, {.folderSync = &sweep});
    for (FileImportRootResult& listed : pass.roots)
        listed.disposition = D::completed;  // as their listing left them
    // An item that is already unavailable shows that the owed mark and the disposition are set
    // independently.
    pass.roots[1].disposition = D::unavailable;
    // Items 0 and 1 share /p/a, so two distinct folders are asked for and two items owe a record.
    // Item 2 listed a folder that got no files and owes nothing.
    pass.firstListings = {{0, {"/p/a", "/p/b"}}, {1, {"/p/a"}}, {2, {"/r/nothing stored"}}};
    pass.syncDirectories = {"/p/a", "/p/b"};
    QCoro::waitFor(recordFirstComparisons(pass));
    EXPECT_EQ(sweep.asked, (std::vector<std::string>{"/p/a", "/p/b"})) << "sorted";
    EXPECT_TRUE(pass.markedFirstListings.empty());
    EXPECT_EQ(pass.roots[0].disposition, D::unfinished);
    EXPECT_TRUE(pass.roots[0].folderSyncRecordOwed);
    EXPECT_EQ(pass.roots[1].disposition, D::unavailable) << "only finished items are reopened";
    EXPECT_TRUE(pass.roots[1].folderSyncRecordOwed);
    EXPECT_FALSE(pass.roots[2].folderSyncRecordOwed);
    // The message counts items that owe a record, so item 1 is included although its disposition
    // did not change.
    EXPECT_EQ(logged, std::vector<std::string>{"File Import: Folder Sync could not record its first comparison for 2 "
                                               "folder(s); 2 chosen item(s) stay open for another try."});

    // syncDirectories stays empty here, so the first listing has nothing to pair with.
    PathImportPass nothingShared({"/p"}, {}, std::nullopt, {.folderSync = &sweep});
    nothingShared.firstListings = {{0, {"/p/a"}}};
    sweep.asked.clear();
    QCoro::waitFor(recordFirstComparisons(nothingShared));
    EXPECT_TRUE(sweep.asked.empty()) << "no folder listed first and stored in: no call";
}

TEST_F(FolderSyncRecords, EmptyFoldersTakeTheirNearestCoveredParentWithinTheChosenFolder)
{
    const ScannedEmptyFolder stamp{.mtime = 5, .created = 4};
    // Builds the same pass for each case and lets the case change one thing before the folders are
    // worked out. Without a change, both items count as cleanly finished.
    auto emptyFolders = [&](auto change) {
        // The first chosen path ends in a slash while the folders below do not, so the containment
        // check has to cope with both forms.
        PathImportPass pass({"/a/chosen/", "/a/other"}, {}, std::nullopt);
        for (FileImportRootResult& listed : pass.roots)
            listed.disposition = D::completed;  // as their listing left them
        pass.syncDirectories = {"/a/chosen", "/a/chosen/sub", "/a"};
        pass.emptyFoldersByRoot = {{0, {{"/a/chosen/empty", stamp}, {"/a/chosen/sub/deep/empty", stamp}}},
                                   {1, {{"/a/other/empty", stamp}}}};
        change(pass);
        return emptyFoldersForSync(pass);
    };
    auto names = [](const std::map<std::string, ScannedEmptyFolder>& map) {
        std::set<std::string> keys;
        for (const auto& [path, folder] : map)
            keys.insert(path);
        return keys;
    };
    {
        SCOPED_TRACE("covered parents inside the chosen folder; a covered folder above it does not count");
        const auto [baselines, recorded] = emptyFolders([](PathImportPass&) {});
        // /a/chosen/empty takes /a/chosen. /a/chosen/sub/deep/empty climbs past deep, which is not
        // covered, to /a/chosen/sub. /a/other/empty finds only /a, which lies above its chosen
        // folder, so it is dropped.
        EXPECT_EQ(baselines, (std::set<std::string>{"/a/chosen", "/a/chosen/sub"}));
        EXPECT_EQ(names(recorded), (std::set<std::string>{"/a/chosen/empty", "/a/chosen/sub/deep/empty"}));
        EXPECT_EQ(recorded.at("/a/chosen/empty"), stamp);
    }
    {
        SCOPED_TRACE("a failed file uncovers its folders up to /");
        const auto [baselines, recorded] = emptyFolders([](PathImportPass& pass) {
            // The failure takes /a/chosen/sub, /a/chosen and /a out of the covered set, which
            // leaves no parent for any empty folder.
            pass.failures = {{.path = "/a/chosen/sub/x.jpg"}};
        });
        EXPECT_TRUE(baselines.empty());
        EXPECT_TRUE(recorded.empty());
    }
    {
        SCOPED_TRACE("a first listing whose comparison was not recorded cannot serve");
        const auto [baselines, recorded] = emptyFolders([](PathImportPass& pass) {
            // Both folders are first listings but only /a/chosen is marked, so sub cannot serve
            // and the deep folder climbs one level further. Unlike a failed file, an unmarked
            // folder rules out only itself, not its parents.
            pass.firstListings = {{0, {"/a/chosen/sub", "/a/chosen"}}};
            pass.markedFirstListings = {"/a/chosen"};
        });
        EXPECT_EQ(baselines, std::set<std::string>{"/a/chosen"});
        EXPECT_EQ(names(recorded), (std::set<std::string>{"/a/chosen/empty", "/a/chosen/sub/deep/empty"}));
    }
    {
        SCOPED_TRACE("an item that did not finish cleanly records nothing");
        const auto [baselines, recorded] = emptyFolders([](PathImportPass& pass) {
            // One directory set aside is enough to leave out all of item 0, although its
            // disposition is still completed. Item 1 has no usable parent in any case, so the
            // result is empty.
            pass.roots[0].setAsideDirectories = 1;
        });
        EXPECT_TRUE(recorded.empty());
    }
    {
        SCOPED_TRACE("nothing stored");
        const auto [baselines, recorded] = emptyFolders([](PathImportPass& pass) { pass.syncDirectories.clear(); });
        EXPECT_TRUE(recorded.empty());
    }
}

}  // namespace
}  // namespace ovelmere
