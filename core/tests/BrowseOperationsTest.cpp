// The browse view's pages, counts, path lists and summaries through the process catalogue.
#include "queries/BrowseOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OpenCatalogueFixture.h"
#include "catalogue/CatalogueLock.h"
#include "catalogue_worker/CatalogueOpening.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core {
namespace {

using Names = std::vector<std::string>;

// Sorting makes comparisons independent of row order, so this helper cannot check paging order;
// the test for that collects the names itself. Duplicates are kept, so a row returned twice still
// shows.
Names namesOf(const std::vector<ImageRecord>& records)
{
    Names names;
    for (const ImageRecord& record : records)
        names.push_back(record.filePath);
    std::sort(names.begin(), names.end());
    return names;
}

Names sorted(Names names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Uses no fixture, because the calls have to meet a process in which no catalogue is open.
TEST(BrowseOperationsClosed, AnswerEmptyValues)
{
    EXPECT_TRUE(getAllImages(10, 0, {}).empty());
    EXPECT_EQ(getImageCountForFilters({.pathPrefix = "/a"}, {}), 0);
    EXPECT_EQ(awaitStrict(getImageCount(coreRuntime().workers(), {})), 0u);
    // The path list reports the closed catalogue as an error, while the other calls here answer
    // with a zero, an empty list or nullopt.
    const FilePathsResult paths = getFilePathsForFilters({}, {});
    EXPECT_FALSE(paths.ok);
    EXPECT_EQ(paths.errorMessage, "catalogue not initialized");
    EXPECT_TRUE(awaitStrict(captureDayImageCountsOperation(coreRuntime().workers(), MediaType::both)).empty());
    EXPECT_EQ(getVideoDetailsOperation(1), std::nullopt);
}

class BrowseOperations : public testing::OpenCatalogue {
protected:
    // Without a capture time the photo is stored undated. Of the values for extra, only the exact
    // word "video" has an effect; anything else adds a still.
    void add(const std::string& path, const std::string& capture = "", const std::string& extra = "")
    {
        // Size and camera model are the same for every row, so two files with the same name and
        // capture time differ only in their folder. The duplicate test relies on this.
        addPhoto({.path = path,
                  .isVideo = extra == "video",
                  .fileSize = 1,
                  .columns = {{"capture_datetime", capture.empty() ? SqlParam() : SqlParam(capture)},
                              {"camera_model", "X"}}});
    }

    // The page, the count and the record and path lists of one filter, which must agree.
    Names browse(const BrowseFilter& filter, const GalleryOptions& options = {})
    {
        // The limit of 100 has to stay above the number of rows a test adds. Otherwise the page
        // would be cut short and its size could not stand for the full count.
        const Names page = namesOf(getImagesForPathPrefix(100, 0, filter, options));
        EXPECT_EQ(getImageCountForFilters(filter, options), static_cast<int64_t>(page.size()));
        EXPECT_EQ(awaitStrict(getImageCountForFiltersGallery(coreRuntime().workers(), filter, options)),
                  static_cast<int64_t>(page.size()));
        EXPECT_EQ(namesOf(getImageRecordsForFilters(filter, options)), page);
        const FilePathsResult paths = getFilePathsForFilters(filter, options);
        EXPECT_TRUE(paths.ok);
        // The path list is sorted before the comparison because the page names already are; this
        // helper checks which rows match, not their order.
        EXPECT_EQ(sorted(paths.paths), page);
        return page;
    }
};

TEST_F(BrowseOperations, FolderAndDateFiltersMatchLiterallyAndOnFolderBoundaries)
{
    add("/Volumes/Card/DCIM/100/A.JPG", "2024-05-17 10:00:00");
    add("/Volumes/Card/DCIMX/B.JPG", "2024-05-18 10:00:00");
    add("/Users/a/Pictures/Lib.photoslibrary/masters/C.heic", "2024-06-01 10:00:00");
    add("/Users/a/Pictures/D.jpg");
    add("/Photos/O'Brien/E.jpg", "2023-01-01 00:00:00");
    add("/Photos/50%_off/F.jpg");
    add("/Photos/50XXoff/G.jpg");

    // DCIMX starts with the same letters but is another folder, so B.JPG must not appear.
    EXPECT_EQ(browse({.pathPrefix = "/Volumes/Card/DCIM"}), Names{"/Volumes/Card/DCIM/100/A.JPG"});
    // The photo inside Lib.photoslibrary is left out when its parent folder is browsed, and is
    // found when the package itself is named, as the next check shows.
    EXPECT_EQ(browse({.pathPrefix = "/Users/a/Pictures"}), Names{"/Users/a/Pictures/D.jpg"});
    EXPECT_EQ(browse({.pathPrefix = "/Users/a/Pictures/Lib.photoslibrary"}),
              Names{"/Users/a/Pictures/Lib.photoslibrary/masters/C.heic"});
    EXPECT_EQ(browse({.pathPrefix = "/Photos/O'Brien"}), Names{"/Photos/O'Brien/E.jpg"});
    // Both % and _ are wildcards in an SQL LIKE pattern. Used unescaped, 50%_off would also match
    // 50XXoff, with one X for each sign, and G.jpg would be returned too.
    EXPECT_EQ(browse({.pathPrefix = "/Photos/50%_off"}), Names{"/Photos/50%_off/F.jpg"});
    EXPECT_EQ(browse({.datePrefix = "2024-05"}),
              sorted({"/Volumes/Card/DCIM/100/A.JPG", "/Volumes/Card/DCIMX/B.JPG"}));
    // Both conditions have to hold: the folder alone matches two photos, and the day leaves one.
    EXPECT_EQ(browse({.pathPrefix = "/Volumes", .datePrefix = "2024-05-18"}), Names{"/Volumes/Card/DCIMX/B.JPG"});

    // The stills count under a folder takes photo-library packages too, but still whole
    // folder names and literal characters.
    EXPECT_EQ(getImageCountForPathPrefix("/Users/a/Pictures", {}), 2);
    EXPECT_EQ(getImageCountForPathPrefix("/Photos/50%_off", {}), 1);
    // One and not two, since the photo in DCIMX is not counted here either.
    EXPECT_EQ(getImageCountForPathPrefix("/Volumes/Card/DCIM", {}), 1);
    EXPECT_EQ(getImageCountForPathPrefix("", {}), 7);
}

TEST_F(BrowseOperations, PairsDuplicatesAndMediaFollowTheOptions)
{
    add("/r/IMG_1.CR3", "2024-01-01 00:00:00");
    add("/r/IMG_1.JPG", "2024-01-01 00:00:00");
    add("/r/IMG_2.CR3", "2024-01-02 00:00:00");
    add("/d1/copy.jpg", "2024-02-01 00:00:00");
    add("/d2/copy.jpg", "2024-02-01 00:00:00");
    add("/v/clip.mov", "2024-03-01 00:00:00", "video");

    const GalleryOptions collapse{.applyRawJpegCollapse = true};
    // IMG_1 exists as CR3 and JPG, and the JPG is the one shown. IMG_2 has no JPG beside it, so
    // its CR3 stays.
    EXPECT_EQ(browse({.pathPrefix = "/r"}, collapse), sorted({"/r/IMG_1.JPG", "/r/IMG_2.CR3"}));

    const GalleryOptions dedupe{.applyDuplicateFilter = true};
    // Six rows less one of the two copy.jpg files, which share name, size and capture time.
    EXPECT_EQ(browse({}, dedupe).size(), 5u);
    // Judged among the filtered rows: the second copy stands alone inside its folder.
    EXPECT_EQ(browse({.pathPrefix = "/d2"}, dedupe), Names{"/d2/copy.jpg"});

    EXPECT_EQ(browse({}, {.mediaType = MediaType::videosOnly}), Names{"/v/clip.mov"});
    // This list leaves the video out when no media type is given, so it has five rows where
    // getAllImages below has six.
    EXPECT_EQ(namesOf(getImagesSorted(100, 0, {})).size(), 5u);
    // The only row from March is the video, so the page is empty for the same reason.
    EXPECT_EQ(namesOf(getImagesFiltered(100, 0, "2024-03", {})), Names{});
    EXPECT_EQ(
        awaitStrict(getFilteredImageCount(coreRuntime().workers(), "2024-01", {.mediaType = MediaType::stillsOnly})),
        3);
    // The video is counted here: six rows less the CR3 of the one pair make five.
    EXPECT_EQ(awaitStrict(getImageCount(coreRuntime().workers(), {.applyRawJpegCollapse = true})), 5u);
    EXPECT_EQ(getAllImages(100, 0, {}).size(), 6u);
    // Offset 5 skips all but the last of the six rows, so a limit of 2 still gives one.
    EXPECT_EQ(getAllImages(2, 5, {}).size(), 1u);
    // Collapsing is asked for, but with an algorithm version made of blanks only, and the count
    // stays at all six rows.
    EXPECT_EQ(awaitStrict(getImageCountForFiltersGallery(
                  coreRuntime().workers(), {}, {.applySimilarPhotoCollapse = true, .similarAlgorithmVersion = " \t"})),
              6);
}

TEST_F(BrowseOperations, PagesComeNewestFirstWithTiesInIdOrder)
{
    // b.jpg is added before a.jpg with the same capture time, so the expected order can come from
    // the ids and not from the names.
    add("/o/b.jpg", "2024-01-01 00:00:00");
    add("/o/a.jpg", "2024-01-01 00:00:00");
    add("/o/undated.jpg");
    add("/o/new.jpg", "2025-01-01 00:00:00");
    Names order;
    // Reads four pages of one row each. If ties had no fixed order, separate queries could return
    // one row twice and miss another. The undated photo comes last.
    for (int64_t offset = 0; offset < 4; ++offset)
        for (const ImageRecord& record : getImagesForPathPrefix(1, offset, {.pathPrefix = "/o"}, {}))
            order.push_back(record.fileName);
    EXPECT_EQ(order, (Names{"new.jpg", "b.jpg", "a.jpg", "undated.jpg"}));
}

TEST_F(BrowseOperations, DaySummariesAndFolderSummariesAreExact)
{
    add("/a/b/x.jpg", "2024-05-17 10:11:12");
    add("/a/b/c/y.jpg", "2024-05-09 08:00:00");
    add("/a/b/c/z.jpg", "2024-05-17 23:00:00");
    add("/a/b/empty.jpg", "");
    add("/a/v.mov", "2024-05-09 09:00:00", "video");
    add("noslash.jpg", "2024-01-01 00:00:00");
    {
        // The block ends the guard's life before the summaries are asked for, so the test no
        // longer holds the catalogue while the workers run them.
        CatalogueGuard guard = lockCatalogue();
        // The photo was added without a capture time and now gets an empty one, a different stored
        // value that must not produce a day of its own.
        ASSERT_TRUE(guard.connection().run("UPDATE images SET capture_datetime = '' WHERE file_name = 'empty.jpg'").ok());
    }

    // Days come oldest first, and the photo with the empty capture time is in none of them.
    // 2024-05-09 has two because y.jpg and the video share it.
    EXPECT_EQ(awaitStrict(captureDayImageCountsOperation(coreRuntime().workers(), MediaType::both)),
              (std::vector<CaptureDayImageCount>{{"2024-01-01", 1}, {"2024-05-09", 2}, {"2024-05-17", 2}}));
    EXPECT_EQ(awaitStrict(captureDayImageCountsOperation(coreRuntime().workers(), MediaType::videosOnly)),
              (std::vector<CaptureDayImageCount>{{"2024-05-09", 1}}));
    // The photo without a date still counts for its folder, so /a/b has x.jpg and empty.jpg. Files
    // in /a/b/c are counted there and not again in /a/b, and a name without a slash belongs to no
    // folder.
    EXPECT_EQ(awaitStrict(directoryImageCountsOperation(coreRuntime().workers(), MediaType::stillsOnly)),
              (std::vector<DirectoryImageCount>{{"/a/b", 2}, {"/a/b/c", 2}}));
    // With videos included /a appears, since v.mov is the only file directly in it.
    EXPECT_EQ(awaitStrict(directoryImageCountsOperation(coreRuntime().workers(), MediaType::both)),
              (std::vector<DirectoryImageCount>{{"/a", 1}, {"/a/b", 2}, {"/a/b/c", 2}}));
    EXPECT_EQ(getDistinctDateStrings(), (Names{"2024-01-01", "2024-05-09", "2024-05-17"}));
    EXPECT_EQ(getDistinctDirectoryPaths(), (Names{"/a", "/a/b", "/a/b/c"}));
}

TEST_F(BrowseOperations, StillsOnlySummariesOfAVideoFreeCatalogueAreEmpty)
{
    add("/s/a.jpg", "2024-05-17 10:11:12");
    // The only photo is a still, so the videos-only summary is an empty list and not a day with a
    // count of zero.
    EXPECT_TRUE(awaitStrict(captureDayImageCountsOperation(coreRuntime().workers(), MediaType::videosOnly)).empty());
    EXPECT_EQ(getVideoDetailsOperation(1), std::nullopt);
    EXPECT_EQ(getExternalSourceIdOperation(1), std::nullopt);
}

}  // namespace
}  // namespace ovelmere::core
