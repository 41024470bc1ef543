/*
 * Writes small directory trees into a temporary folder, runs listMediaFiles over them and compares
 * the returned paths with the ones written. The options carry what goes in (worklist folder, shown
 * location) as well as pointers to collectors that come back filled with empty folders and lookup
 * issues. One test touches no disk and holds the core's extension rules against the image layer's
 * table; the last two exercise the extension helper and the issue collector alone.
 */
#include "app/scan/reading/FolderListing.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/imageio/ImageFileKinds.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

// The one byte written is no real picture, so a file that turns up in a listing got there by its
// name and place, not its contents. Parents come first because ofstream makes no directories.
void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// Directory order is unspecified, so both sides of a comparison go through here. Duplicates
// survive the sort, so a file listed twice still fails.
std::vector<std::string> sorted(std::vector<std::string> paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Near misses sit beside the real exclusions: RECYCLER under Photos is kept because it is not at
// the top of a volume, and movie.mov.jpg counts by its last extension.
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
    // Following this link would list the files of a again, for instance as linked/b.heic, and
    // break the comparison below.
    fs::create_directory_symlink(root / "a", root / "linked");

    // ScanWorklistsOther begins with the excluded folder's full name, so a plain string-prefix
    // test would drop kept.png; the match has to end at a path component.
    FolderListingOptions options{.worklistFolder = (root / "work" / "ScanWorklists").string()};
    const std::vector<std::string> listed = listMediaFiles(root.string(), options);
    const std::string base = root.string() + "/";
    EXPECT_EQ(sorted(listed),
              sorted({base + "IMG_1.JPG", base + "a/b.heic", base + "a/c.mov", base + "a/d.MP4", base + "a/raw.NEF",
                      base + "movie.mov.jpg", base + "Photos/RECYCLER/kept.jpg",
                      base + "work/ScanWorklistsOther/kept.png"}));
}

TEST(FolderListing, ListsEveryStillKindTheImageLayerReadsAndNoOther)
{
    ovelmere::testing::TempDir dir;
    const fs::path root = dir / "Card";
    // Upper-case extensions are mixed in and the expected paths keep their spelling: a.GIF must
    // match whatever its case and still come back as a.GIF.
    const std::vector<std::string> read{"a.webp", "a.GIF", "a.avif", "a.psd", "a.bmp", "a.crw", "a.MRW",
                                        "a.iiq",  "a.raw", "a.hif",  "a.tif", "a.mxf", "a.x3f"};
    for (const std::string& name : read)
        touch(root / name);
    // Other RAW extensions are not scanned, nor kinds outside the media set.
    for (const char* name : {"a.nrw", "a.jpe", "a.heics", "a.mkv", "a.jp2", "a.btf", "a.xmp"})
        touch(root / name);
    std::vector<std::string> expected;
    for (const std::string& name : read)
        expected.push_back((root / name).string());
    EXPECT_EQ(sorted(listMediaFiles(root.string(), {})), sorted(expected));
}

// The catalogue classifies a file by extension in the core, which cannot depend on the
// image layer; the two must still agree on every listed still.
TEST(FolderListing, ListedStillsHaveTheKindTheCatalogueGivesThem)
{
    using platform::ImageFileKind;
    const std::vector<std::string> coreRaws = coreapi::getRawExtensions();
    for (const platform::ImageFileType& row : platform::imageFileTypes()) {
        if (!row.listed || row.kind == ImageFileKind::video)
            continue;
        const std::string extension(row.extension);
        SCOPED_TRACE(extension);
        EXPECT_TRUE(isSupportedPhotoExtension(extension));
        const coreapi::ImageKind kind = coreapi::classifyImageKind(extension);
        switch (row.kind) {
        case ImageFileKind::jpeg: EXPECT_EQ(kind, coreapi::ImageKind::jpeg); break;
        case ImageFileKind::heif: EXPECT_EQ(kind, coreapi::ImageKind::heif); break;
        case ImageFileKind::dng: EXPECT_EQ(kind, coreapi::ImageKind::dng); break;
        case ImageFileKind::psd: EXPECT_EQ(kind, coreapi::ImageKind::psd); break;
        case ImageFileKind::tiff: EXPECT_EQ(kind, coreapi::ImageKind::tiff); break;
        case ImageFileKind::png: EXPECT_EQ(kind, coreapi::ImageKind::png); break;
        case ImageFileKind::otherStill: EXPECT_EQ(kind, coreapi::ImageKind::other); break;
        case ImageFileKind::raw: {
            // The catalogue's RAW kind pairs a RAW with its JPEG, for the cameras it names.
            const bool paired = std::find(coreRaws.begin(), coreRaws.end(), extension) != coreRaws.end();
            // A RAW extension that only the image table knows must come out as other, yet still
            // pass the supported check above.
            EXPECT_EQ(kind, paired ? coreapi::ImageKind::raw : coreapi::ImageKind::other);
            break;
        }
        case ImageFileKind::video: break;
        }
    }
    // The opposite direction: the loop above walks the image table, so it cannot notice a core RAW
    // extension that the table lacks.
    for (const std::string& extension : coreRaws) {
        const platform::ImageFileType* row = platform::imageFileType(extension);
        // Stops the test on a null row, which the next lines would dereference.
        ASSERT_TRUE(row) << extension;
        EXPECT_EQ(row->kind, ImageFileKind::raw) << extension;
        EXPECT_TRUE(row->listed) << extension;
    }
}

TEST(FolderListing, AChosenPackageIsEnteredAndAPhotosLibraryIsNot)
{
    ovelmere::testing::TempDir dir;
    touch(dir / "Trip.lrdata" / "a.jpg");
    touch(dir / "Trip.lrdata" / "Inner.lrdata" / "b.jpg");
    touch(dir / "Family.photoslibrary" / "c.jpg");
    // The chosen folder is not refused for its own name, but the package rule applies again
    // beneath it, so Inner.lrdata stays closed and b.jpg is absent.
    EXPECT_EQ(listMediaFiles((dir / "Trip.lrdata").string(), {}),
              std::vector<std::string>{(dir / "Trip.lrdata" / "a.jpg").string()});
    EXPECT_EQ(listMediaFiles((dir / "Family.photoslibrary").string(), {}), std::vector<std::string>{});
}

TEST(FolderListing, NotesEmptyFoldersAndReportsWhatCannotBeOpened)
{
    ovelmere::testing::TempDir dir;
    const fs::path root = dir / "root";
    touch(root / "full" / "a.jpg");
    // Both levels must be noted: the outer one holds a folder but no file at any depth.
    fs::create_directories(root / "empty" / "deeper");
    // A folder whose only content is a skipped package must not be noted as empty.
    touch(root / "onlypackage" / "Lib.lrlibrary" / "x.jpg");
    ScannedEmptyFolderNotes notes;
    ImportLookupIssueCollector issues;
    listMediaFiles(root.string(), {.emptyFolders = &notes, .issues = &issues});
    std::vector<std::string> empty;
    for (const auto& [path, folder] : notes.folders())
        empty.push_back(path);
    EXPECT_EQ(sorted(empty), sorted({(root / "empty").string(), (root / "empty" / "deeper").string()}));

    // The issue collector from the first walk is reused, so the count of 1 below also shows that
    // walking the readable tree recorded nothing.
    listMediaFiles((dir / "missing").string(), {.issues = &issues});
    const ImportLookupIssueCollector::Snapshot snapshot = issues.snapshot();
    EXPECT_EQ(snapshot.count, 1);
    EXPECT_EQ(snapshot.chosenItemCount, 1);
    ASSERT_EQ(snapshot.samples.size(), 1u);
    EXPECT_EQ(snapshot.samples[0], (dir / "missing").string() + "\nOpening the directory: " +
                                       "The system did not return the information needed to read this entry.");
}

// A folder listed through another path (a held descriptor) names its files and empty folders
// under the chosen location, also when that location is the file system's root. A folder that
// ends in "/", as the root does, joins its names without a second slash.
TEST(FolderListing, FilesListedThroughAnotherPathAreNamedUnderTheChosenLocation)
{
    ovelmere::testing::TempDir dir;
    const fs::path held = dir / "held";
    touch(held / "a.jpg");
    touch(held / "Day 2" / "b.jpg");
    fs::create_directories(held / "empty");
    struct Case {
        std::string folder;
        std::optional<std::string> chosen;
        std::string base;
    };
    const std::string slashed = held.string() + "/";
    // The third member is the prefix expected on each result. With / as the chosen location the
    // file is /a.jpg, where adding a slash regardless would give //a.jpg; with no chosen location
    // the folder's own trailing slash is the separator.
    const Case cases[] = {
        {held.string(), "/media/ann/Card", "/media/ann/Card/"},
        {held.string(), "/", "/"},
        {slashed, "/media/ann/Card", "/media/ann/Card/"},
        {slashed, std::nullopt, slashed},
    };
    for (const Case& c : cases) {
        const std::string label = c.folder + " as " + c.chosen.value_or("itself");
        ScannedEmptyFolderNotes notes;
        // Files are read through c.folder, so the chosen location is only a name here and need not
        // exist on the machine.
        const std::vector<std::string> listed =
            listMediaFiles(c.folder, {.emptyFolders = &notes, .shownAs = c.chosen});
        EXPECT_EQ(sorted(listed), sorted({c.base + "a.jpg", c.base + "Day 2/b.jpg"})) << label;
        std::vector<std::string> empty;
        for (const auto& [path, folder] : notes.folders())
            empty.push_back(path);
        EXPECT_EQ(empty, std::vector<std::string>{c.base + "empty"}) << label;
    }
}

TEST(FolderListing, LowerExtensionOfTheLastComponent)
{
    EXPECT_EQ(lowerExtension("/x/IMG_1.JPG"), "jpg");
    // The dot belongs to a folder, so the file has no extension.
    EXPECT_EQ(lowerExtension("/x.y/noext"), "");
}

TEST(FolderListing, IssueSamplesStopAt32AndChosenItemsCountOnce)
{
    ImportLookupIssueCollector issues(true);
    for (int i = 0; i < 33; ++i)
        issues.record("/p" + std::to_string(i), "Reading the directory", 13, std::nullopt,
                      ImportLookupIssueCollector::Kind::folderEntry);
    issues.record("/chosen", "Opening", 0, "gone", ImportLookupIssueCollector::Kind::chosenItem);
    // The repeat raises attempts but not the count: 33 entries and one distinct chosen item make
    // 34, against 33 + 2 = 35 attempts. Samples had already stopped at 32.
    issues.record("/chosen", "Opening", 0, "gone", ImportLookupIssueCollector::Kind::chosenItem);
    const ImportLookupIssueCollector::Snapshot snapshot = issues.snapshot();
    EXPECT_EQ(snapshot.count, 34);
    EXPECT_EQ(snapshot.attempts, 35);
    EXPECT_EQ(snapshot.chosenItemCount, 1);
    EXPECT_EQ(snapshot.samples.size(), 32u);
}

}  // namespace
}  // namespace ovelmere
