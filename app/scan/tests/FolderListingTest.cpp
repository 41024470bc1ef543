/*
 * Builds small folder trees on disk, runs the real listing over them and compares the paths,
 * empty-folder notes and issues that come back. Most files are made by `touch`, and results are
 * compared sorted where more than one path is expected, so the tests fix what is listed and not
 * the order of the walk. The folder-name rules and the issue collector are also tested without a
 * walk.
 */
#include "app/scan/FolderListing.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

// One byte is enough for every file, since a listed .jpg here holds no picture: the listing goes
// by name, not by content.
void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

std::vector<std::string> sorted(std::vector<std::string> paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

// RECYCLER under Photos is kept while `#recycle` and `$RECYCLE.BIN` under `a` are left out, so the
// place of a folder matters for some names and not for others.
TEST(FolderListing, ListsSupportedFilesAndLeavesOutWhatMustNeverBeScanned)
{
    ovelmere::testing::TempDir dir;
    const fs::path root = dir / "Card";
    for (const char* name : {"IMG_1.JPG", "a/b.heic", "a/c.mov", "a/d.MP4", "a/raw.NEF", "movie.mov.jpg",
                             "Photos/RECYCLER/kept.jpg", "a/Trip.lrdata/x.jpg", "Family.photoslibrary/y.jpg",
                             "a/#recycle/gone.jpg", "a/$RECYCLE.BIN/gone.jpg",
                             ".hidden/gone.jpg", "a/.gone.jpg", "notes.txt", "a/App.app/z.png", "noextension",
                             "work/ScanWorklists/gone.jpg", "work/ScanWorklistsOther/kept.png"})
        touch(root / name);
    // If the link were followed, the files of `a` would be listed a second time under `linked`.
    fs::create_directory_symlink(root / "a", root / "linked");

    // ScanWorklistsOther begins with the same letters as the worklist folder and must stay listed,
    // so the exclusion has to match a whole folder name and not a string prefix.
    FolderListingOptions options{.worklistFolder = (root / "work" / "ScanWorklists").string()};
    const std::vector<std::string> listed = listMediaFiles(root.string(), options);
    const std::string base = root.string() + "/";
    EXPECT_EQ(sorted(listed),
              sorted({base + "IMG_1.JPG", base + "a/b.heic", base + "a/c.mov", base + "a/d.MP4", base + "a/raw.NEF",
                      base + "movie.mov.jpg", base + "Photos/RECYCLER/kept.jpg",
                      base + "work/ScanWorklistsOther/kept.png"}));
}

// Trip.lrdata is entered because it is the chosen folder; Inner.lrdata below it is still skipped.
TEST(FolderListing, AChosenPackageIsEnteredAndAPhotosLibraryIsNot)
{
    ovelmere::testing::TempDir dir;
    touch(dir / "Trip.lrdata" / "a.jpg");
    touch(dir / "Trip.lrdata" / "Inner.lrdata" / "b.jpg");
    touch(dir / "Family.photoslibrary" / "c.jpg");
    EXPECT_EQ(listMediaFiles((dir / "Trip.lrdata").string(), {}),
              std::vector<std::string>{(dir / "Trip.lrdata" / "a.jpg").string()});
    EXPECT_EQ(listMediaFiles((dir / "Family.photoslibrary").string(), {}), std::vector<std::string>{});
}

TEST(FolderListing, NotesEmptyFoldersAndReportsWhatCannotBeOpened)
{
    ovelmere::testing::TempDir dir;
    const fs::path root = dir / "root";
    touch(root / "full" / "a.jpg");
    fs::create_directories(root / "empty" / "deeper");
    // This folder holds nothing but a skipped package, yet it must not be noted as empty.
    touch(root / "onlypackage" / "Lib.lrlibrary" / "x.jpg");
    ScannedEmptyFolderNotes notes;
    ImportLookupIssueCollector issues;
    listMediaFiles(root.string(), {.emptyFolders = &notes, .issues = &issues});
    std::vector<std::string> empty;
    for (const auto& [path, folder] : notes.folders())
        empty.push_back(path);
    EXPECT_EQ(sorted(empty), sorted({(root / "empty").string(), (root / "empty" / "deeper").string()}));

    // The collector is the one from the first walk, so a count of 1 also proves that the first
    // walk reported nothing.
    listMediaFiles((dir / "missing").string(), {.issues = &issues});
    const ImportLookupIssueCollector::Snapshot snapshot = issues.snapshot();
    EXPECT_EQ(snapshot.count, 1);
    EXPECT_EQ(snapshot.chosenItemCount, 1);
    ASSERT_EQ(snapshot.samples.size(), 1u);
    EXPECT_EQ(snapshot.samples[0], (dir / "missing").string() + "\nOpening the directory: " +
                                       "The system did not return the information needed to read this entry.");
}

TEST(FolderListing, SkipRulesForFolderNames)
{
    struct Case { std::vector<std::string> parts; bool skipped; };
    // RECYCLER and RECYCLED are skipped directly under the root or under /Volumes/Card, but not
    // one level deeper. A folder directly under /Volumes named `#recycle` is kept.
    const Case cases[] = {
        {{"Volumes", "Card", "RECYCLER"}, true}, {{"Volumes", "Card", "Photos", "RECYCLER"}, false},
        {{"RECYCLED"}, true}, {{"home", "RECYCLED"}, false}, {{"home", "a", ".Trash-1000"}, true},
        {{"Volumes", "#recycle"}, false}, {{"x", "Network Trash Folder"}, true}, {{"x", "Photos"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts.back());
        EXPECT_EQ(componentIsSkippedFolder(c.parts, c.parts.size() - 1), c.skipped);
    }
    EXPECT_EQ(lexicallyNormalizedPath("/a/b/../c/./d"), "/a/c/d");
    EXPECT_EQ(lowerExtension("/x/IMG_1.JPG"), "jpg");
    // The dot belongs to the folder `x.y`, so the file has no extension.
    EXPECT_EQ(lowerExtension("/x.y/noext"), "");
}

TEST(FolderListing, IssueSamplesStopAt32AndChosenItemsCountOnce)
{
    ImportLookupIssueCollector issues(true);
    for (int i = 0; i < 33; ++i)
        issues.record("/p" + std::to_string(i), "Reading the directory", 13, std::nullopt,
                      ImportLookupIssueCollector::Kind::plain);
    issues.record("/chosen", "Opening", 0, "gone", ImportLookupIssueCollector::Kind::chosenItem);
    issues.record("/chosen", "Opening", 0, "gone", ImportLookupIssueCollector::Kind::chosenItem);
    const ImportLookupIssueCollector::Snapshot snapshot = issues.snapshot();
    // 33 plain issues plus one chosen item recorded twice: 35 attempts, but 34 counted. The chosen
    // item comes after the samples are full and must be counted all the same.
    EXPECT_EQ(snapshot.count, 34);
    EXPECT_EQ(snapshot.attempts, 35);
    EXPECT_EQ(snapshot.chosenItemCount, 1);
    EXPECT_EQ(snapshot.samples.size(), 32u);
}

}  // namespace
}  // namespace ovelmere
