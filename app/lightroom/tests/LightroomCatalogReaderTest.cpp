/*
 * Most tests here build a small SQLite catalog in a temporary folder through the fixture, let the
 * fixture go out of scope so the file is closed, and then open the same path with the reader and
 * compare what it returns. Row ids that a test needs later are therefore declared outside the
 * fixture's block. Photos and videos come through a cursor that must be opened before batches are
 * asked for, while keywords, collections, labels and sidecars are read in one call each. Errors
 * come back beside the values, and hadReadFailure tells a finished read from a broken one.
 */
#include "app/lightroom/LightroomCatalogReader.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/lightroom/LightroomCatalogStatements.h"
#include "app/lightroom/testing/LightroomCatalogFixture.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using testing::FixtureImage;
using testing::LightroomCatalogFixture;
using testing::TempDir;

// Opens a catalog that is expected to open. The log callback keeps the raw `lines` pointer, so a
// caller that passes a vector must declare it before the reader, so that it is destroyed after it.
// The returned pointer may be null, which is why callers assert on it before use.
std::unique_ptr<LightroomCatalogReader> openReader(const std::filesystem::path& catalog,
                                                   std::vector<std::string>* lines = nullptr)
{
    LightroomCatalogReader::OpenResult opened = LightroomCatalogReader::open(
        catalog, [lines](const std::string& line) {
            // With no vector given, log lines are dropped.
            if (lines)
                lines->push_back(line);
        });
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a pointer. The description is evaluated just when the check fails, so
    // a missing error is not dereferenced on success.
    EXPECT_FALSE(opened.error) << opened.error->description();
    return std::move(opened.reader);
}

// Covers the column conversions for one fully filled photo and one nearly empty one, and which
// rows the counts, the batch and the refusals each take in.
TEST(LightroomCatalogReader, ReadsMasterStillsWithTheirConversionsAndNoVirtualCopy)
{
    TempDir dir;
    const auto catalog = dir / "Catalog.lrcat";
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/photos/"), "2019/");
        FixtureImage first{.folder = folder, .baseName = "IMG_1", .extension = "CR2", .fileFormat = "RAW",
                           .captureTime = "2019-07-14T15:32:10.45", .fileWidth = 6000, .fileHeight = 4000,
                           .rating = 3.4, .pick = 1, .colorLabels = " Red ", .bitDepth = 14, .modTime = 100.5,
                           .fileSize = 25000000.0, .cameraModel = "Canon EOS R5", .lens = "RF 24-70",
                           .aperture = 4.0, .shutterSpeed = 7.0, .focalLength = 35.0, .isoSpeedRating = 400,
                           .gpsLatitude = 48.85, .gpsLongitude = 2.35, .harvestedExif = true};
        const int64_t master = fixture.addImage(first);
        // Leaves size, time and EXIF unset to show the defaults, with a rating above the range and
        // a label that is not a standard colour.
        fixture.addImage({.folder = folder, .baseName = "IMG_2", .extension = "jpg", .rating = 7, .pick = -1,
                          .colorLabels = "Client Pick"});
        // Repeats the master's folder and name; the set masterImage is what marks it as a virtual
        // copy, so it must appear in neither the counts nor the batch.
        fixture.addImage({.folder = folder, .baseName = "IMG_1", .extension = "CR2", .masterImage = master});
        // The empty extension is stored as an empty string, not as NULL, so the row is still read
        // and then refused by name.
        fixture.addImage({.folder = folder, .baseName = "README", .extension = ""});
        fixture.addImage({.folder = folder, .baseName = "CLIP", .extension = "MOV", .fileFormat = "VIDEO"});
    }
    auto reader = openReader(catalog);
    ASSERT_TRUE(reader);
    // Three of the five rows count as images: IMG_1, IMG_2 and README. The virtual copy and the
    // video are left out. README is refused later, so this count can exceed the number of photos
    // the batches yield, here 3 against 2.
    EXPECT_EQ(reader->count(lightroomsql::kImageCount).value, 3);
    EXPECT_EQ(reader->count(lightroomsql::kVideoCount).value, 1);
    ASSERT_FALSE(reader->openImageCursor());
    const auto batch = reader->nextImageBatch(2000);
    ASSERT_EQ(batch.size(), 2u);

    const coreapi::ImageMetadata& raw = batch[0];
    EXPECT_EQ(raw.filePath, "/photos/2019/IMG_1.CR2");
    EXPECT_EQ(raw.fileName, "IMG_1.CR2");
    EXPECT_EQ(raw.fileExtension, "cr2");
    EXPECT_EQ(raw.fileSize, 25000000u);
    // The catalog's modTime counts seconds from 2001-01-01 UTC, which is 978307200 in Unix time.
    // 978307200 + 100.5 loses its fraction and gives 978307300. The created time is filled from
    // the same column.
    EXPECT_EQ(raw.createdTimestamp, 978307300);
    EXPECT_EQ(raw.modifiedTimestamp, 978307300);
    // The date takes the EXIF form: colons between year, month and day, a space for the T, and the
    // fraction .45 dropped.
    EXPECT_EQ(raw.captureDatetime, "2019:07:14 15:32:10");
    EXPECT_EQ(raw.pixelWidth, 6000u);
    EXPECT_EQ(raw.pixelHeight, 4000u);
    EXPECT_EQ(raw.bitDepth, 14u);
    // The stored 3.4 becomes a whole number of stars, 3.
    EXPECT_EQ(raw.rating, 3);
    EXPECT_EQ(raw.flag, "pick");
    // The label " Red " is trimmed and lowercased before it is matched as a standard colour.
    EXPECT_EQ(raw.colorLabel, "red");
    // The fixture row has a camera model but no field for a make, an altitude or a rotation; these
    // stay unset instead of being filled with a made-up value.
    EXPECT_EQ(raw.cameraMake, std::nullopt);
    EXPECT_EQ(raw.cameraModel, "Canon EOS R5");
    EXPECT_EQ(raw.lensModel, "RF 24-70");
    EXPECT_DOUBLE_EQ(*raw.aperture, 4.0);
    // The catalog stores shutter speed as an APEX value, so the exposure time is 2 to the power of
    // minus the value: 7 gives 1/128 second.
    EXPECT_DOUBLE_EQ(*raw.shutterSpeed, 1.0 / 128.0);
    EXPECT_EQ(raw.focalLength, 35.0);
    EXPECT_EQ(raw.iso, 400u);
    EXPECT_EQ(raw.gpsLatitude, 48.85);
    EXPECT_EQ(raw.gpsAltitude, std::nullopt);
    EXPECT_EQ(raw.rotation, std::nullopt);
    EXPECT_FALSE(raw.isVideo);
    EXPECT_EQ(raw.durationSeconds, std::nullopt);

    const coreapi::ImageMetadata& jpeg = batch[1];
    // A rating of 7 is clamped to the top of the range, 5.
    EXPECT_EQ(jpeg.rating, 5);
    EXPECT_EQ(jpeg.flag, "reject");
    // "Client Pick" is no standard colour, so the record carries no label. Such texts are returned
    // by readCustomColorLabels instead.
    EXPECT_EQ(jpeg.colorLabel, std::nullopt);
    // An unset size reads as 0, since this field cannot be empty.
    EXPECT_EQ(jpeg.fileSize, 0u);
    // An unset modTime is treated as 0 and lands on the start of 2001. readImageFilesById differs:
    // it leaves a missing time empty.
    EXPECT_EQ(jpeg.createdTimestamp, 978307200);
    // This photo has no harvested EXIF row. It must still be returned, with its EXIF fields unset.
    EXPECT_EQ(jpeg.aperture, std::nullopt);

    // A file whose kind is no photo or video is left out and named.
    ASSERT_EQ(reader->refusedRows().size(), 1u);
    // An empty extension adds no trailing dot to the path.
    EXPECT_EQ(reader->refusedRows()[0].path, "/photos/2019/README");
    EXPECT_EQ(reader->refusedRows()[0].reason, "its kind is not a photo or a video");

    // An empty batch alone is ambiguous, as it also follows a read error; together with
    // hadReadFailure being false it means the rows ran out.
    EXPECT_TRUE(reader->nextImageBatch(2000).empty());
    EXPECT_FALSE(reader->hadReadFailure());
}

TEST(LightroomCatalogReader, LeavesOutPathsThatCannotNameAPhotoInsideTheirRootAndSaysWhy)
{
    TempDir dir;
    const auto catalog = dir / "Catalog.lrcat";
    const std::string photos = (dir / "photos").string() + "/";
    // Creates a real folder whose name looks like a photo, so that the row "folder" points at
    // something on disk that is not a file.
    std::filesystem::create_directories(dir / "photos" / "folder.jpg");
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t relative = fixture.addFolder(fixture.addRoot("../../etc/"), "");
        const int64_t climbing = fixture.addFolder(fixture.addRoot(photos), "../../../../../../etc/");
        const int64_t plain = fixture.addFolder(fixture.addRoot(photos), "");
        // Drops the root's final slash. The join has to put it back, or the photo would land in a
        // sibling named "photosBackup" instead of "photos/Backup".
        const int64_t unslashed = fixture.addFolder(fixture.addRoot(photos.substr(0, photos.size() - 1)), "Backup/");
        fixture.addImage({.folder = relative, .baseName = "passwd", .extension = "jpg"});
        fixture.addImage({.folder = climbing, .baseName = "passwd", .extension = "jpg"});
        // The explicit length of 8 is needed: built from the literal alone, the string would stop
        // at the NUL and hold just "nul".
        fixture.addImage({.folder = plain, .baseName = std::string("nul\0byte", 8), .extension = "jpg"});
        fixture.addImage({.folder = plain, .baseName = "folder", .extension = "jpg"});
        fixture.addImage({.folder = plain, .baseName = "kept", .extension = "jpg"});
        fixture.addImage({.folder = unslashed, .baseName = "inside", .extension = "jpg"});
    }
    auto reader = openReader(catalog);
    ASSERT_TRUE(reader);
    ASSERT_FALSE(reader->openImageCursor());
    const auto batch = reader->nextImageBatch(2000);
    ASSERT_EQ(batch.size(), 2u);
    // No kept.jpg was created on disk, so a file that is absent is no reason to refuse its row.
    EXPECT_EQ(batch[0].filePath, photos + "kept.jpg");  // offline or not, a photo inside its root is kept
    EXPECT_EQ(batch[1].filePath, photos + "Backup/inside.jpg");
    const std::string unjoinable = "its path is not absolute, holds a NUL byte or climbs out of its folder";
    struct Expected {
        std::string path;
        std::string reason;
    };
    // Refusals are listed in the order the rows were added. The paths are reported as composed,
    // with their ".." parts unresolved, and the NUL byte is written out as the four characters
    // \x00 so that the text stays printable.
    const std::vector<Expected> expected{{"../../etc/passwd.jpg", unjoinable},
                                         {photos + "../../../../../../etc/passwd.jpg", unjoinable},
                                         {photos + "nul\\x00byte.jpg", unjoinable},
                                         {photos + "folder.jpg", "it is a folder"}};
    ASSERT_EQ(reader->refusedRows().size(), expected.size());
    for (size_t row = 0; row < expected.size(); ++row) {
        SCOPED_TRACE(expected[row].path);
        EXPECT_EQ(reader->refusedRows()[row].path, expected[row].path);
        EXPECT_EQ(reader->refusedRows()[row].reason, expected[row].reason);
    }
}

TEST(LightroomCatalogReader, ReadsVideosWithTheirRationalDurationAndAudio)
{
    TempDir dir;
    const auto catalog = dir / "Catalog.lrcat";
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/v/"), "");
        const int64_t clip = fixture.addImage({.folder = folder, .baseName = "CLIP", .extension = "MOV",
                                               .fileFormat = "VIDEO", .rating = 2, .fileSize = 1000.0});
        // Durations and frame rates are fractions with hexadecimal parts: 1e/2 is 30/2 = 15
        // seconds, and 3c/2 is 60/2 = 30 frames per second.
        fixture.addVideoInfo(clip, "1e/2", "3c/2", 1);
        const int64_t silent = fixture.addImage({.folder = folder, .baseName = "SILENT", .extension = "mp4",
                                                 .fileFormat = "VIDEO"});
        // A zero denominator must give no duration instead of a division by zero. The audio value
        // 0 is a known "no", unlike a missing row.
        fixture.addVideoInfo(silent, "10/0", std::nullopt, 0);
        // Has no video info row at all; the video must still be returned.
        fixture.addImage({.folder = folder, .baseName = "NOINFO", .extension = "MP4", .fileFormat = "VIDEO"});
    }
    auto reader = openReader(catalog);
    ASSERT_TRUE(reader);
    ASSERT_FALSE(reader->openVideoCursor());
    const auto videos = reader->nextVideoBatch(10);
    ASSERT_EQ(videos.size(), 3u);
    EXPECT_TRUE(videos[0].isVideo);
    EXPECT_EQ(videos[0].filePath, "/v/CLIP.MOV");
    EXPECT_EQ(videos[0].videoKind, "mov");
    EXPECT_EQ(videos[0].durationSeconds, 15.0);
    EXPECT_EQ(videos[0].frameRate, 30.0);
    EXPECT_EQ(videos[0].hasAudio, true);
    EXPECT_EQ(videos[0].rating, 2);
    EXPECT_EQ(videos[0].fileSize, 1000u);
    EXPECT_EQ(videos[1].durationSeconds, std::nullopt);
    EXPECT_EQ(videos[1].hasAudio, false);
    // Unknown audio stays unset, distinct from the false that the stored 0 gives for SILENT.
    EXPECT_EQ(videos[2].hasAudio, std::nullopt);
    EXPECT_EQ(videos[2].cameraModel, std::nullopt);
}

TEST(LightroomCatalogReader, ReadsRowsInBatchesUntilTheCursorIsExhausted)
{
    TempDir dir;
    const auto catalog = dir / "Catalog.lrcat";
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/p/"), "");
        // One transaction around the inserts spares SQLite a commit for each of the 2001 rows.
        fixture.begin();
        // One row more than the batch size of 2000, so the second batch holds exactly the leftover
        // row.
        for (int i = 0; i < 2001; ++i)
            fixture.addImage({.folder = folder, .baseName = "IMG_" + std::to_string(i)});
        fixture.commit();
    }
    auto reader = openReader(catalog);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->nextImageBatch(2000).empty());  // no cursor yet
    ASSERT_FALSE(reader->openImageCursor());
    // A batch of zero must not consume a row: the next batch still starts at IMG_0. Neither this
    // call nor the one made before the cursor was opened counts as a read failure.
    EXPECT_TRUE(reader->nextImageBatch(0).empty());
    const auto first = reader->nextImageBatch(2000);
    EXPECT_EQ(first.size(), 2000u);
    EXPECT_EQ(first.front().fileName, "IMG_0.JPG");
    const auto second = reader->nextImageBatch(2000);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second.front().fileName, "IMG_2000.JPG");
    EXPECT_TRUE(reader->nextImageBatch(2000).empty());
    EXPECT_FALSE(reader->hadReadFailure());
}

TEST(LightroomCatalogReader, ReadsKeywordPathsAndTheirAssignmentsToMastersOnly)
{
    TempDir dir;
    const auto catalog = dir / "Catalog.lrcat";
    int64_t places = 0, paris = 0, unnamed = 0;
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/p/"), "a/");
        places = fixture.addKeyword("Places", std::nullopt);
        paris = fixture.addKeyword("Paris", places);
        // Stored without a name and with parent 0, where the other top-level keyword has a NULL
        // parent.
        unnamed = fixture.addKeyword(std::nullopt, 0);
        const int64_t photo = fixture.addImage({.folder = folder, .baseName = "one"});
        const int64_t bare = fixture.addImage({.folder = folder, .baseName = "bare", .extension = ""});
        const int64_t copy = fixture.addImage({.folder = folder, .baseName = "one", .masterImage = photo});
        // A NULL extension differs from an empty one: this photo's tag is left out of the
        // assignments, while "bare" keeps its tag under a path without a dot.
        const int64_t noExtension = fixture.addImage({.folder = folder, .baseName = "x", .extension = std::nullopt});
        fixture.tagImage(photo, paris);
        fixture.tagImage(bare, places);
        fixture.tagImage(copy, places);
        fixture.tagImage(noExtension, places);
    }
    auto reader = openReader(catalog);
    ASSERT_TRUE(reader);
    const auto tree = reader->readKeywordTree();
    ASSERT_FALSE(tree.error);
    // A keyword's path runs from the top-level name down to its own.
    EXPECT_EQ(tree.value.at(paris), (LightroomNamePath{"Places", "Paris"}));
    // The unnamed keyword keeps its entry, with an empty path; at() would throw if the entry were
    // absent.
    EXPECT_TRUE(tree.value.at(unnamed).empty());
    const auto assignments = reader->readKeywordAssignments();
    ASSERT_FALSE(assignments.error);
    // Four tags were stored and two come back: the one on the virtual copy is not passed on to its
    // master, and the one on the NULL extension has no path to attach to.
    EXPECT_EQ(assignments.value, (std::vector<LightroomPathLink>{{"/p/a/one.JPG", paris}, {"/p/a/bare", places}}));
}

TEST(LightroomCatalogReader, ReadsCollectionsSkippingQuickCollectionsAndNonTargets)
{
    TempDir dir;
    const auto catalog = dir / "Catalog.lrcat";
    int64_t trips = 0, italy = 0, quick1 = 0, quick2 = 0, smart = 0, odd = 0;
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/p/"), "");
        trips = fixture.addCollection("Trips", std::nullopt, "com.adobe.ag.library.group");
        italy = fixture.addCollection("Italy", trips, "com.adobe.ag.library.collection");
        // The two quick collections differ in letter case and in how they mark the top level, NULL
        // against 0. Both must be recognised.
        quick1 = fixture.addCollection("Quick Collection", std::nullopt, "com.adobe.ag.library.collection");
        quick2 = fixture.addCollection("quick collection", 0, "com.adobe.ag.library.collection");
        smart = fixture.addCollection("Best", std::nullopt, "com.adobe.ag.library.smart_collection");
        odd = fixture.addCollection("Odd", std::nullopt, std::nullopt);
        fixture.addCollectionContent(smart, "s = { { criteria = \"rating\" } }", "ag.library.smart_collection");
        // A smart collection without rule text; readSmartCollections must leave it out.
        const int64_t empty = fixture.addCollection("Anon", std::nullopt, "com.adobe.ag.library.smart_collection");
        fixture.addCollectionContent(empty, std::nullopt, "ag.library.smart_collection");
        const int64_t alpha = fixture.addCollection("Alpha", std::nullopt, "com.adobe.ag.library.smart_collection");
        fixture.addCollectionContent(alpha, "{}", "ag.library.smart_collection");
        // Content owned by another module must not turn an ordinary collection into a smart one.
        fixture.addCollectionContent(italy, "other", "ag.library.collection");
        const int64_t photo = fixture.addImage({.folder = folder, .baseName = "one", .colorLabels = "Client Pick"});
        fixture.addImage({.folder = folder, .baseName = "two", .colorLabels = "RED"});
        fixture.addImage({.folder = folder, .baseName = "three", .colorLabels = " Green\n"});
        fixture.addToCollection(photo, italy);
        fixture.addToCollection(photo, quick1);
    }
    std::vector<std::string> lines;
    auto reader = openReader(catalog, &lines);
    ASSERT_TRUE(reader);
    const auto tree = reader->readCollectionTree();
    ASSERT_FALSE(tree.error);
    // Just the ordinary collection is a membership target. The group Trips lends its name to the
    // path but gets no entry of its own, and the smart collections are passed over without a log
    // line.
    EXPECT_EQ(tree.value, (std::map<int64_t, LightroomNamePath>{{italy, {"Trips", "Italy"}}}));
    // A NULL creationId is logged as an empty pair of quotes.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[lrImport] skipping Lightroom Quick Collection (" + std::to_string(quick1) + ")",
                         "[lrImport] skipping Lightroom Quick Collection (" + std::to_string(quick2) + ")",
                         "[lrImport] collection " + std::to_string(odd)
                             + " 'Odd': unrecognized creationId '' \u2014 not a membership target",
                     }));

    // Memberships are not filtered by the tree: the photo's link to the quick collection is still
    // returned. A caller has to drop links whose collection id is not in the tree.
    const auto members = reader->readCollectionMemberships();
    EXPECT_EQ(members.value,
              (std::vector<LightroomPathLink>{{"/p/one.JPG", italy}, {"/p/one.JPG", quick1}}));
    const auto smarts = reader->readSmartCollections();
    ASSERT_EQ(smarts.value.size(), 2u);
    // Alpha was added after Best yet comes first, so the result does not follow the order of
    // insertion.
    EXPECT_EQ(smarts.value[0].name, "Alpha");
    EXPECT_EQ(smarts.value[1].name, "Best");
    EXPECT_EQ(smarts.value[1].ruleText, "s = { { criteria = \"rating\" } }");
    const auto labels = reader->readCustomColorLabels();
    // "RED" and " Green\n" match standard colours once trimmed and lowercased, so just the free
    // text remains. It keeps its original case.
    EXPECT_EQ(labels.value, (std::vector<LightroomPathLabel>{{"/p/one.JPG", "Client Pick"}}));
    EXPECT_FALSE(reader->hadReadFailure());
}

TEST(LightroomCatalogReader, ReadsImageFilesByIdAndJpegSidecars)
{
    TempDir dir;
    const auto catalog = dir / "Catalog.lrcat";
    int64_t raw = 0, timeless = 0;
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/p/"), "");
        raw = fixture.addImage({.folder = folder, .baseName = "A", .extension = "CR2", .modTime = 10.0,
                                .sidecarExtensions = "xmp, JPG"});
        timeless = fixture.addImage({.folder = folder, .baseName = "B", .extension = "NEF",
                                     .sidecarExtensions = "xmp"});
        // Empty pieces between commas are skipped, and the first JPEG piece wins, so this row
        // yields "jpeg" once and not a second entry for JPG.
        fixture.addImage({.folder = folder, .baseName = "C", .extension = "", .sidecarExtensions = ",, jpeg ,JPG"});
        // A no-break space is a space; a line break is not, and leaves the piece no JPEG's.
        fixture.addImage({.folder = folder, .baseName = "D", .extension = "NEF", .sidecarExtensions = "xmp,\u00A0JPG\t"});
        fixture.addImage({.folder = folder, .baseName = "E", .extension = "NEF", .sidecarExtensions = "JPG\n"});
        fixture.addImage({.folder = folder, .baseName = "V", .fileFormat = "VIDEO", .sidecarExtensions = "JPG"});
    }
    auto reader = openReader(catalog);
    ASSERT_TRUE(reader);
    const auto files = reader->readImageFilesById();
    // Five of the six rows: the video has no place in this map.
    ASSERT_EQ(files.value.size(), 5u);
    EXPECT_EQ(files.value.at(raw).filePath, "/p/A.CR2");
    // 978307200 + 10 seconds, the same shift from 2001 to Unix time as in the batches.
    EXPECT_EQ(files.value.at(raw).modifiedUnixSeconds, 978307210);
    EXPECT_EQ(files.value.at(timeless).modifiedUnixSeconds, std::nullopt);
    const auto sidecars = reader->readJPEGSidecars();
    // The extension is reported trimmed but in its stored letter case, since it has to name the
    // sidecar file as written. B lists no JPEG, E has the line break and V is a video, so none of
    // them appears.
    EXPECT_EQ(sidecars.value, (std::vector<LightroomSidecarRow>{{"/p/A.CR2", "JPG"}, {"/p/C", "jpeg"}, {"/p/D.NEF", "JPG"}}));
}

// The reads that compose a photo's path in SQL must name the photo the batches catalogued, or its
// keywords, labels, collections, previews and sidecars are lost, or land on a sibling's photo.
TEST(LightroomCatalogReader, ComposedPathsNameThePhotosTheBatchesCatalogued)
{
    TempDir dir;
    const auto catalog = dir / "Catalog.lrcat";
    int64_t one = 0, keyword = 0, collection = 0;
    {
        LightroomCatalogFixture fixture(catalog);
        keyword = fixture.addKeyword("Paris", std::nullopt);
        collection = fixture.addCollection("Trip", std::nullopt, "com.adobe.ag.library.collection");
        // "/p" + "a/" once read as "/pa/one.JPG", the sibling root's photo.
        one = fixture.addImage({.folder = fixture.addFolder(fixture.addRoot("/p"), "a/"), .baseName = "one",
                                .colorLabels = "Client Pick", .sidecarExtensions = "JPG"});
        fixture.addImage({.folder = fixture.addFolder(fixture.addRoot("/pa/"), ""), .baseName = "one"});
        // Here both parts bring a slash, "/q/" and "/b/", and the join must leave a single one:
        // "/q/b/two.JPG".
        const int64_t two = fixture.addImage({.folder = fixture.addFolder(fixture.addRoot("/q/"), "/b/"), .baseName = "two"});
        // A root that is not absolute. The batches refuse this photo, so the path reads must not
        // return its tag or its collection either.
        const int64_t relative = fixture.addImage({.folder = fixture.addFolder(fixture.addRoot("p/"), "a/"), .baseName = "one"});
        for (const int64_t image : {one, two, relative}) {
            fixture.tagImage(image, keyword);
            fixture.addToCollection(image, collection);
        }
    }
    auto reader = openReader(catalog);
    ASSERT_TRUE(reader);
    ASSERT_FALSE(reader->openImageCursor());
    std::vector<std::string> catalogued;
    for (const coreapi::ImageMetadata& record : reader->nextImageBatch(2000))
        catalogued.push_back(record.filePath);
    // Sorted because this test is about which paths appear, not about their order.
    std::sort(catalogued.begin(), catalogued.end());
    ASSERT_EQ(catalogued, (std::vector<std::string>{"/p/a/one.JPG", "/pa/one.JPG", "/q/b/two.JPG"}));

    // Sorting by path alone is enough for a fixed order, as no path occurs twice in either
    // expected list.
    const auto sorted = [](std::vector<LightroomPathLink> links) {
        std::sort(links.begin(), links.end(), [](const auto& a, const auto& b) { return a.filePath < b.filePath; });
        return links;
    };
    // The sibling "/pa/one.JPG" was never tagged, so its absence shows that no link slipped over
    // to it.
    const std::vector<LightroomPathLink> tagged{{"/p/a/one.JPG", keyword}, {"/q/b/two.JPG", keyword}};
    EXPECT_EQ(sorted(reader->readKeywordAssignments().value), tagged);
    const std::vector<LightroomPathLink> members{{"/p/a/one.JPG", collection}, {"/q/b/two.JPG", collection}};
    EXPECT_EQ(sorted(reader->readCollectionMemberships().value), members);
    EXPECT_EQ(reader->readCustomColorLabels().value, (std::vector<LightroomPathLabel>{{"/p/a/one.JPG", "Client Pick"}}));
    EXPECT_EQ(reader->readImageFilesById().value.at(one).filePath, "/p/a/one.JPG");
    EXPECT_EQ(reader->readJPEGSidecars().value, (std::vector<LightroomSidecarRow>{{"/p/a/one.JPG", "JPG"}}));
    EXPECT_FALSE(reader->hadReadFailure());
}

TEST(LightroomCatalogReader, OpensPathsWithSpacesAndUriCharacters)
{
    TempDir dir;
    // In an SQLite URI filename "?" starts the parameters, "#" starts a fragment and "%20" decodes
    // to a space. Unless they are escaped, SQLite would look for a different file.
    const auto folder = dir / "Lightroom Catalogs #1 ?x=%20 ü";
    std::filesystem::create_directories(folder);
    const auto catalog = folder / "My Catalog.lrcat";
    {
        LightroomCatalogFixture fixture(catalog);
        fixture.addImage({.folder = fixture.addFolder(fixture.addRoot("/p/"), "")});
    }
    auto reader = openReader(catalog);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->count(lightroomsql::kImageCount).value, 1);
    // Checked while the reader is still open: reading must not leave SQLite's side files next to
    // the user's catalog.
    EXPECT_FALSE(std::filesystem::exists(catalog.native() + "-journal"));
    EXPECT_FALSE(std::filesystem::exists(catalog.native() + "-wal"));
}

TEST(LightroomCatalogReader, ReportsFilesItCannotReadAsTheirErrors)
{
    TempDir dir;
    // Passes no log callback, so a failing open has to cope without one.
    const auto missing = LightroomCatalogReader::open(dir / "nowhere.lrcat", nullptr);
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->kind, LightroomImportError::Kind::openFailed);
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(missing.error->description().rfind("Could not open the Lightroom catalog: ", 0), 0u);

    const auto garbage = dir / "garbage.lrcat";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the reader opens the file. An empty file would not do, as SQLite accepts it as an empty
    // database.
    std::ofstream(garbage) << std::string(8192, 'x');
    auto reader = openReader(garbage);
    // Opening succeeds because SQLite does not look at the file's header until the first statement
    // needs it; the error surfaces in count.
    ASSERT_TRUE(reader);
    const auto count = reader->count(lightroomsql::kImageCount);
    ASSERT_TRUE(count.error);
    EXPECT_EQ(count.error->description(), "Could not read the Lightroom catalog: file is not a database");
    EXPECT_TRUE(reader->hadReadFailure());

    const auto partial = dir / "partial.lrcat";
    {
        LightroomCatalogFixture fixture(partial);
        fixture.exec("DROP TABLE AgLibraryKeyword");
    }
    auto partialReader = openReader(partial);
    ASSERT_TRUE(partialReader);
    const auto keywords = partialReader->readKeywordTree();
    ASSERT_TRUE(keywords.error);
    EXPECT_EQ(keywords.error->description(), "Could not read the Lightroom catalog: no such table: AgLibraryKeyword");
    EXPECT_TRUE(partialReader->hadReadFailure());
    // A missing table fails just the read that needs it; the collections of the same catalog
    // remain readable.
    EXPECT_FALSE(partialReader->readCollectionTree().error);
}

TEST(LightroomCatalogReader, AStepErrorEndsTheBatchAndMarksTheReadAsPartial)
{
    TempDir dir;
    const auto catalog = dir / "Catalog.lrcat";
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/p/"), std::string(200, 'f') + "/");
        fixture.begin();
        // The names alone take more than 300,000 bytes, so the rows spread far beyond the 16,384
        // bytes that are kept below.
        for (int i = 0; i < 3000; ++i)
            fixture.addImage({.folder = folder, .baseName = std::string(100, 'n') + std::to_string(i)});
        fixture.commit();
    }
    std::vector<std::string> lines;
    auto reader = openReader(catalog, &lines);
    ASSERT_TRUE(reader);
    ASSERT_FALSE(reader->openImageCursor());
    // Takes a few rows while the file is whole, so the error strikes a cursor that is already
    // under way.
    EXPECT_EQ(reader->nextImageBatch(10).size(), 10u);
    ASSERT_EQ(::truncate(catalog.c_str(), 16384), 0);  // the rows' later pages are gone
    const auto rest = reader->nextImageBatch(5000);
    // 3000 rows less the 10 already read leaves 2990; fewer must arrive. Rows read before the
    // error are still returned, so a short batch alone does not prove that the catalog was
    // finished.
    EXPECT_LT(rest.size(), 2990u);
    EXPECT_TRUE(reader->hadReadFailure());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("[lrImport] image step error: ", 0), 0u);
    // After a step error the cursor yields nothing more, so a loop that runs until an empty batch
    // still ends.
    EXPECT_TRUE(reader->nextImageBatch(5000).empty());
}

TEST(LightroomCatalogReader, ReadsTheNewestChangesFromAWriteAheadLogThroughACopy)
{
    TempDir dir;
    const auto catalog = dir / "Catalog.lrcat";
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/p/"), "");
        fixture.addImage({.folder = folder, .baseName = "old"});
        // From here on rows go to the log: "old" is in the catalog file itself and "new" is not,
        // so a reader that ignored the log would count 1.
        fixture.keepChangesInWriteAheadLog();
        fixture.addImage({.folder = folder, .baseName = "new"});
    }
    struct stat wal {};
    // Makes sure the log exists and holds data; without it the rest of the test would prove
    // nothing about reading one.
    ASSERT_EQ(::stat((catalog.native() + "-wal").c_str(), &wal), 0);
    ASSERT_GT(wal.st_size, 0);

    // Declared outside the block so that the folder can be looked up again after the reader is
    // destroyed.
    std::filesystem::path copyFolder;
    {
        auto reader = openReader(catalog);
        ASSERT_TRUE(reader);
        EXPECT_TRUE(reader->readsTemporaryCopy());
        EXPECT_EQ(reader->count(lightroomsql::kImageCount).value, 2);
        const auto files = reader->readImageFilesById();
        ASSERT_EQ(files.value.size(), 2u);
        // The search has to run while the reader lives, since its copy is gone afterwards. The
        // folder is recognised by its name prefix and by holding a file with the catalog's own
        // name.
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
            if (entry.path().filename().native().rfind("ovelmere-lrcat-", 0) == 0
                && std::filesystem::exists(entry.path() / "Catalog.lrcat"))
                copyFolder = entry.path();
        }
    }
    // Guards the next check: an empty path does not exist either, so a copy that was never found
    // would pass as one that was removed.
    EXPECT_FALSE(copyFolder.empty());
    EXPECT_FALSE(std::filesystem::exists(copyFolder));
    struct stat after {};
    ASSERT_EQ(::stat((catalog.native() + "-wal").c_str(), &after), 0);
    EXPECT_EQ(after.st_size, wal.st_size);  // the catalog's own log is left as it was
}

}  // namespace
}  // namespace ovelmere
