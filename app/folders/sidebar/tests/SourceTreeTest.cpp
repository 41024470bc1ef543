/*
 * Checks the way from flat folder paths to sidebar rows: paths become maps, maps become shared
 * root nodes, and nodes plus a set of expanded paths become a flat list of visible rows. Further
 * tests cover splitting photo libraries off the folder counts, the memo that hands out stored
 * rows, the folder prefix query and the coalescer that spaces out reloads. The tests share no
 * state. Times are passed to the coalescer as plain numbers, so no test has to wait.
 */
#include "app/folders/sidebar/SourceTree.h"

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

namespace {

// Puts two spaces per depth level before the path, so one comparison of strings checks order,
// nesting and path together. A row at depth 2 starts with four spaces.
std::vector<std::string> rowPaths(const std::vector<SourceTreeVisibleRow>& rows)
{
    std::vector<std::string> paths;
    for (const SourceTreeVisibleRow& row : rows)
        paths.push_back(std::string(static_cast<size_t>(row.depth) * 2, ' ') + row.node->path);
    return paths;
}

std::vector<DirectoryNodePtr> treeOf(const std::vector<std::string>& paths)
{
    return makeRootNodes(buildSourceTreeMaps(paths));
}

}  // namespace

TEST(SourceTree, AssemblyMakesEveryFolderOnTheWayANodeWhateverTheSlashes)
{
    struct Case {
        std::vector<std::string> input;
        std::vector<std::string> rows;  // everything expanded
    };
    // The third input names the parent after its child and must still give each folder one node.
    // The fourth has repeated and trailing slashes, and its empty string and lone slash must add
    // no node.
    const Case cases[] = {
        {{}, {}},
        {{"/a/b", "/a/c"}, {"/a", "  /a/b", "  /a/c"}},
        {{"/a/b", "/a"}, {"/a", "  /a/b"}},
        {{"//a///b/", "", "/"}, {"/a", "  /a/b"}},
        {{"a/b"}, {"/a", "  /a/b"}},
        {{"/Users/x/Pictures", "/Volumes/Card/DCIM"},
         {"/Users", "  /Users/x", "    /Users/x/Pictures", "/Volumes", "  /Volumes/Card", "    /Volumes/Card/DCIM"}},
    };
    for (const Case& c : cases) {
        const std::vector<DirectoryNodePtr> roots = treeOf(c.input);
        std::set<std::string> all;
        // With nothing expanded only the roots come back, and they seed the set.
        for (const SourceTreeVisibleRow& row : flattenSourceTree(roots, {}))
            all.insert(row.node->path);
        // Each round expands what the one before revealed and so gets one level deeper. For
        // /Users/x/Pictures the seed holds /Users, the first round adds /Users/x and the second
        // the full path, so four rounds are enough for the cases above.
        for (int round = 0; round < 4; ++round)
            for (const SourceTreeVisibleRow& row : flattenSourceTree(roots, all))
                all.insert(row.node->path);
        EXPECT_EQ(rowPaths(flattenSourceTree(roots, all)), c.rows);
    }
    EXPECT_EQ(treeOf({"/a/b"}).front()->name, "a");
}

TEST(SourceTree, SiblingsSortByPlainBytesAndCollapsedParentsHideTheirSubtree)
{
    const std::vector<DirectoryNodePtr> roots = treeOf({"/r/b", "/r/B/x", "/r/a"});
    // Upper case comes before lower case in byte order ('B' is 0x42, 'a' is 0x61), hence B, a, b
    // rather than a, b, B.
    EXPECT_EQ(rowPaths(flattenSourceTree(roots, {"/r"})), (std::vector<std::string>{"/r", "  /r/B", "  /r/a", "  /r/b"}));
    // /r/B is expanded but its parent is not: neither it nor its child shows.
    EXPECT_EQ(rowPaths(flattenSourceTree(roots, {"/r/B"})), (std::vector<std::string>{"/r"}));
    // The stored order of children is never changed by sorting.
    EXPECT_EQ(roots.front()->children.front()->path, "/r/b");
}

TEST(SourceTree, LibrariesAreSplitOffSummedAndSortedAndTotalsSumSubtrees)
{
    ovelmere::testing::ensureApplication();
    const std::vector<coreapi::DirectoryImageCount> records{
        {"/Users/x/Pictures/Family.photoslibrary/masters/0", 5},
        {"/Users/x/Pictures/Family.photoslibrary/masters/1", 2},
        {"/Vol/zeta.photoslibrary/a", 1},
        {"/Vol/Alpha.photoslibrary/a", 1},
        {"/Vol/beta.photoslibrary/a", 1},
        {"/P/2019/a", 3},
        {"/P/2019/b", 4},
        {"/P/2020", 10},
        {"/P/2020", 11},  // a later record for the same path replaces the earlier
    };
    const SourceDirectorySplit split = splitDirectoryCounts(records);
    std::vector<std::string> names;
    for (const AppleLibraryEntry& library : split.libraries)
        names.push_back(library.name);
    // The names lose their extension and sort without regard to case. Plain byte order would put
    // Family before beta.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Family", "zeta"}));
    // Both records inside Family fall to the same library, and 5 + 2 gives 7.
    EXPECT_EQ(split.libraries[2], (AppleLibraryEntry{"/Users/x/Pictures/Family.photoslibrary", "Family", 7}));

    const std::vector<DirectoryNodePtr> roots = treeOf(split.treePaths);
    // The one root is /P: library paths leave nothing in the tree, not even the ordinary folders
    // above them such as /Users/x/Pictures.
    ASSERT_EQ(roots.size(), 1u);
    std::unordered_map<std::string, int64_t> totals;
    // The call returns the sum for the root and fills totals for the folders below it. /P/2019
    // gets 3 + 4 = 7, /P/2020 gets 11, and 7 + 11 makes 18.
    EXPECT_EQ(subtreeTotal(*roots.front(), split.directCountByPath, totals), 18);
    EXPECT_EQ(totals.at("/P/2019"), 7);  // no photos of its own
    EXPECT_EQ(totals.at("/P/2019/a"), 3);
    EXPECT_EQ(totals.at("/P/2020"), 11);

    EXPECT_TRUE(splitDirectoryCounts({}).libraries.empty());
}

TEST(SourceTree, MemoReturnsStoredRowsForTheSameRootObjectsOnly)
{
    SourceTreeFlattening memo;
    const std::vector<DirectoryNodePtr> roots = treeOf({"/a/b"});
    const auto first = memo.rows(roots, std::set<std::string>{"/a"});
    const SourceTreeVisibleRow* stored = first.rows.data();
    const auto again = memo.rows(roots, std::set<std::string>{"/a"});  // another set, same members
    // Compares the address of the row storage, not its content, because rows that were built again
    // would have equal content too.
    EXPECT_EQ(again.rows.data(), stored);
    EXPECT_EQ(again.paths, (std::vector<std::string>{"/a", "/a/b"}));

    const std::vector<DirectoryNodePtr> reloaded = treeOf({"/a/b"});  // equal content, new nodes
    const auto fresh = memo.rows(reloaded, std::set<std::string>{"/a"});
    // Rows point to nodes, so a memo that compared trees by content would answer with nodes of the
    // old tree here.
    EXPECT_EQ(fresh.rows.front().node.get(), reloaded.front().get());
}

TEST(SourceTree, FolderPrefixesEndInASlashAreSortedAndJoinedByOr)
{
    // The closing slash keeps a prefix to whole folder names: "/a" would also match "/ab/c", while
    // "/a/" does not.
    EXPECT_EQ(normalizedFolderPrefixes({"/b", "/a/"}), (std::vector<std::string>{"/a/", "/b/"}));
    EXPECT_TRUE(folderPrefixPredicates({}).predicates.empty());
    const FolderPrefixQuery one = folderPrefixPredicates({"/a/"});
    ASSERT_EQ(one.predicates.size(), 1u);
    EXPECT_EQ(one.predicates[0].kind, "path_prefix");
    EXPECT_EQ(one.predicates[0].value, std::optional<std::string>("/a/"));
    EXPECT_FALSE(one.predicates[0].op);
    EXPECT_TRUE(one.connectors.empty());
    const FolderPrefixQuery three = folderPrefixPredicates({"/a/", "/b/", "/c/"});
    // Connectors stand between predicates, so there is one fewer of them: three prefixes need two,
    // and a single prefix needs none.
    EXPECT_EQ(three.connectors, (std::vector<coreapi::Connector>(2, coreapi::Connector::or_)));
}

TEST(SourceTreeReloadCoalescer, FoldsRequestsIntoOneReloadPerThirtySecondsWhileAScanRuns)
{
    using Kind = SourceTreeReloadCoalescer::Decision::Kind;
    SourceTreeReloadCoalescer coalescer;
    EXPECT_EQ(coalescer.request(0, true).kind, Kind::reloadNow);
    // The reload at 0 opens a window of thirty seconds, so this request is put off to 0 + 30 = 30.
    // The one at 20 finds that deadline pending and adds nothing.
    const auto scheduled = coalescer.request(10, true);
    EXPECT_EQ(scheduled.kind, Kind::schedule);
    EXPECT_EQ(scheduled.deadline, 30);
    EXPECT_EQ(coalescer.request(20, true).kind, Kind::nothing);
    EXPECT_EQ(coalescer.pendingDeadline(), std::optional(30.0));  // a media-type change keeps this deadline
    EXPECT_TRUE(coalescer.delayedReloadFired(30));
    // The delayed reload at 30 opened the next window, so the deadline is 30 + 30 = 60 and not 45
    // + 30.
    const auto next = coalescer.request(45, true);
    EXPECT_EQ(next.kind, Kind::schedule);
    EXPECT_EQ(next.deadline, 60);
    // The scan ends while a reload is owed: it runs now and the delayed one finds nothing to do.
    EXPECT_TRUE(coalescer.wholeMachineScanEnded(48));
    EXPECT_FALSE(coalescer.delayedReloadFired(60));
    EXPECT_FALSE(coalescer.wholeMachineScanEnded(61));
    // The window does not count when the second argument is false: two requests one second apart
    // both reload at once.
    EXPECT_EQ(coalescer.request(62, false).kind, Kind::reloadNow);
    EXPECT_EQ(coalescer.request(63, false).kind, Kind::reloadNow);
}
