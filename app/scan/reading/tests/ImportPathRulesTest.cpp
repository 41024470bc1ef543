/*
 * Holds the import's path rules to tables of invented paths, then checks once, on real folders,
 * that a listing obeys them. The invented paths need not exist; the tables that depend on a volume
 * or on the worklist folder share one fixed context naming the mount roots and that folder. Each
 * row is traced by its path, so a failure says which row it came from.
 */
#include "app/scan/reading/ImportPathRules.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/scan/reading/FolderListing.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// Two of the roots nest, /media and /media/ann. For /media/ann/Disk/Recycler the deeper one must
// win, making Disk the volume and Recycler its top folder; counted from /media, the volume would
// be ann and Recycler would lie too deep to be skipped. The static is built once and shared by the
// tests.
const ImportPathContext& testContext()
{
    static const ImportPathContext context =
        ImportPathContext::make({"/media/ann", "/run/media/ann", "/media", "/mnt"}, "/home/ann/.local/share/Ovelmere/ScanWorklists");
    return context;
}

}  // namespace

TEST(ImportPathRules, RecycleFoldersAtAVolumeTopAndTrashFoldersAnywhere)
{
    // With excludingLast set the last component is not judged, which suits a path whose end is the
    // item itself: /Recycled is skipped without it and passes with it.
    struct Case { const char* path; bool excludingLast; bool skipped; };
    const Case cases[] = {
        {"/media/ann/Card/#RECYCLE/a.jpg", true, true},   // any depth, compared lower-cased
        {"/media/ann/Recycled/x", false, false},          // a volume's own name is never judged
        {"/media/ann/Disk/Recycler", false, true},        // top of a removable volume
        {"/media/ann/Disk/Old/Recycler", false, false},   // the same name deeper is an ordinary folder
        {"/mnt/Disk/RECYCLED/a.jpg", true, true},
        {"/mnt/Disk/Old/RECYCLED/a.jpg", true, false},
        {"/Recycled", false, true},                       // top of the boot disk
        {"/Recycled", true, false},                       // the item itself left out
        {"/home/ann/Recycled", false, false},
        {"/media/ann/Disk/.Trash-1000", false, true},     // the prefix rule
        {"/media/ann/Disk/DCIM/.Trashes/x.jpg", true, true},
        {"/home/ann/Pictures/.Trashes", false, true},
        {"/home/ann/$Recycle.Bin/x.jpg", true, true},
        {"/home/ann/Network Trash Folder/x.jpg", true, true},
        {"/media/ann/.Trashes", false, false},            // the volume's name again
        {"/home/ann/Pictures/Trash/x.jpg", true, false},
        {"/", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pathHasSkippedFolder(c.path, c.excludingLast, testContext()), c.skipped);
    }
}

TEST(ImportPathRules, PackagesAreJudgedByTheirNamesExtension)
{
    struct Case { const char* path; bool inside; };
    // The last extension of a component decides, so Trip.app.backup is an ordinary folder, and a
    // path that ends at the package counts as inside it. The row with /./ matches only if the path
    // is normalised before it is compared with the worklist folder.
    const Case cases[] = {
        {"/home/ann/Photos Library.photoslibrary/originals/a.jpg", true},
        {"/home/ann/Tool.APP", true},
        {"/home/ann/Catalog Previews.lrdata/x/y.jpg", true},
        {"/home/ann/Trip.app.backup/a.jpg", false},
        {"/home/ann/.app/a.jpg", false},  // a hidden name, no extension
        {"/home/ann/holiday.pkgx/a.jpg", false},
        {"/home/ann/a.jpg", false},
        // The worklist folder counts as a package; a name merely holding the word does not.
        {"/home/ann/.local/share/Ovelmere/ScanWorklists/job.duckdb", true},
        {"/home/ann/.local/share/Ovelmere/./ScanWorklists", true},
        {"/home/ann/ScanWorklists/a.jpg", false},
        {"/home/ann/.local/share/Ovelmere/ScanWorklists Old/a.jpg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pathLiesInsidePackage(c.path, testContext()), c.inside);
    }
}

TEST(ImportPathRules, DescentRefusesLinksPackagesTrashAndTheWorklistFolder)
{
    const DirectoryEntryFacts link{.isSymbolicLink = true};
    const DirectoryEntryFacts package{.isPackage = true};
    const DirectoryEntryFacts plain{};
    struct Case { const char* path; const DirectoryEntryFacts* facts; bool descend; };
    // Null facts leave the decision to the path alone. Pictures is tried with null, plain, link
    // and package facts, so its two refusals can come only from the flags.
    const Case cases[] = {
        {"/home/ann/Pictures", nullptr, true},
        {"/home/ann/Pictures", &plain, true},
        {"/home/ann/Pictures", &link, false},
        {"/home/ann/Pictures", &package, false},
        {"/home/ann/Tool.APP", nullptr, false},
        {"/media/ann/Card/RECYCLER", nullptr, false},
        {"/media/ann/Card/DCIM/RECYCLER", nullptr, true},
        {"/home/ann/.local/share/Ovelmere/ScanWorklists", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(shouldDescend(c.path, c.facts, testContext()), c.descend);
    }
}

TEST(ImportPathRules, NormalisationIsLexical)
{
    struct Case { const char* path; const char* normal; };
    // In the first row the single dot is dropped, the double dot takes b away and the trailing
    // slash goes, leaving /a/c. Climbing above the root stays at the root.
    const Case cases[] = {
        {"/a/./b/../c/", "/a/c"}, {"/../..", "/"}, {"/", "/"}, {"//a//b//", "/a/b"},
        {"a/../b", "a/../b"},  // relative paths are left as they are
        {"/a/b/../../..", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(normalizedAbsolutePath(c.path), c.normal);
    }
}

TEST(ImportPathRules, AFolderListingLeavesOutWhatTheRulesSkip)
{
    ovelmere::testing::TempDir dir;
    const std::filesystem::path root = dir.path() / "Shoot";
    // The folders must exist before the files are written, since ofstream creates none.
    for (const char* folder : {"Recycled", ".Trash-1000", "Kept/RECYCLED", "Tool.APP", "Kept"})
        std::filesystem::create_directories(root / folder);
    for (const char* file : {"Recycled/a.jpg", ".Trash-1000/b.jpg", "Kept/RECYCLED/c.jpg", "Tool.APP/d.jpg", "Kept/e.jpg"})
        std::ofstream(root / file) << "x";
    std::vector<std::string> listed = listMediaFiles(root.string(), {});
    // The expected list below is in byte order, where capitals precede small letters:
    // Kept/RECYCLED/c.jpg comes before Kept/e.jpg.
    std::sort(listed.begin(), listed.end());
    // "Recycled" is not at the top of its volume here, so only the trash folder and the package are left out.
    EXPECT_EQ(listed, (std::vector<std::string>{(root / "Kept/RECYCLED/c.jpg").string(), (root / "Kept/e.jpg").string(),
                                                (root / "Recycled/a.jpg").string()}));
}
