/*
 * Checks how the library reader turns a Photos database into asset records, keyword links and
 * album links. Each test builds a small library with the fixture, opens a reader on it, and reads
 * the assets in chunks until one is marked finished, or asks for the links directly. The cases
 * cover odd column values, assets that are left out, tables or columns that are absent, unusual
 * table names, and databases locked by another connection. Most also check hadReadFailure, because
 * a query that broke off could otherwise look like a library with little in it.
 */
#include "app/applephotos/ApplePhotosLibraryReader.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/applephotos/testing/PhotosLibraryFixture.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using testing::FixtureAsset;
using testing::PhotosLibraryFixture;

// Reports an opening error as a test failure but still returns, with whatever reader there is.
// Callers must therefore assert that the pointer is set before they use it.
std::unique_ptr<ApplePhotosLibraryReader> openReader(const std::filesystem::path& library)
{
    ApplePhotosReaderOpening opening = ApplePhotosLibraryReader::open(library);
    EXPECT_FALSE(opening.error) << opening.error->description();
    return std::move(opening.reader);
}

// Prepares the cursor once, which has to come before the first chunk, and gathers the chunks in
// order. The chunk marked finished can itself hold assets, so it is added before the flag is
// looked at. Refused assets are not gathered here.
std::vector<RawAppleAsset> readAll(ApplePhotosLibraryReader& reader)
{
    EXPECT_FALSE(reader.prepareAssetCursor());
    std::vector<RawAppleAsset> assets;
    for (;;) {
        ApplePhotosAssetChunk chunk = reader.readAssetChunk(2000);
        assets.insert(assets.end(), chunk.assets.begin(), chunk.assets.end());
        if (chunk.finished)
            return assets;
    }
}

class ApplePhotosLibraryReaderTest : public ::testing::Test {
protected:
    // Fixes the local time zone, so that date texts do not depend on the machine. tzset makes the
    // C library take up the changed variable.
    void SetUp() override { ::setenv("TZ", "UTC", 1); ::tzset(); }
    testing::TempDir m_dir;
};

TEST_F(ApplePhotosLibraryReaderTest, MapsAssetColumnsToRecords)
{
    PhotosLibraryFixture library(m_dir.path());
    library.addAsset({.pk = 1, .fileName = "IMG_1.JPG", .favorite = 2, .created = 1.9, .latitude = 45.5,
                      .longitude = -122.25, .zoneOffset = 3600, .title = "Harbour", .cameraMake = "Quenmoor",
                      .cameraModel = "Q1", .aperture = 1.8, .iso = 200});
    // -1 is no size, and 5000000000 is above 4294967295, the largest 32-bit unsigned value; both
    // must come out as no value instead of wrapping round.
    library.addAsset({.pk = 2, .fileName = "clip.MOV", .kind = std::nullopt, .favorite = std::nullopt,
                      .created = 0.0, .width = -1, .height = 5000000000});
    library.addAsset({.pk = 3, .directory = "F", .fileName = "live.jpg", .kind = 1, .created = -0.5,
                      .latitude = 120.0, .longitude = 180.0, .aperture = 0.0, .iso = -3});
    library.addAsset({.pk = 4, .fileName = "none.heic", .created = std::nullopt, .latitude = -90.0,
                      .longitude = -180.0});

    auto reader = openReader(library.library());
    ASSERT_TRUE(reader);
    const auto assets = readAll(*reader);
    ASSERT_EQ(assets.size(), 4u);
    EXPECT_FALSE(reader->hadReadFailure());

    const RawAppleAsset& first = assets[0];
    EXPECT_EQ(first.filePath, (library.library() / "originals" / "0" / "IMG_1.JPG").string());
    // The extension is put in lower case for comparing, while the path keeps the case of the name
    // on disk.
    EXPECT_EQ(first.fileExtension, "jpg");
    EXPECT_EQ(first.externalSourceId, "UUID-1");
    // 1.9 seconds after 2001-01-01 UTC: the fraction is dropped, giving 978307200 + 1.
    EXPECT_EQ(first.createdTimestamp, 978307201);
    EXPECT_EQ(first.modifiedTimestamp, 978307201);
    // The capture time is local to the photo: 00:00:01 UTC plus the zone offset of 3600 seconds is
    // 01:00:01.
    EXPECT_EQ(first.captureDatetime, "2001:01:01 01:00:01");
    // The stored favourite value is 2, so the flag does not depend on the value being exactly 1.
    EXPECT_EQ(first.flag, "pick");
    EXPECT_EQ(first.gpsLatitude, 45.5);
    EXPECT_EQ(first.gpsLongitude, -122.25);
    EXPECT_EQ(first.pixelWidth, 4032u);
    EXPECT_EQ(first.cameraMake, "Quenmoor");
    EXPECT_EQ(first.cameraModel, "Q1");
    EXPECT_EQ(first.aperture, 1.8);
    EXPECT_EQ(first.iso, 200u);
    EXPECT_EQ(first.appleTitle, "Harbour");
    EXPECT_FALSE(first.isVideo);

    const RawAppleAsset& clip = assets[1];
    EXPECT_TRUE(clip.isVideo);  // upper-case MOV with no kind
    EXPECT_EQ(clip.createdTimestamp, 978307200);
    EXPECT_EQ(clip.captureDatetime, std::nullopt);
    EXPECT_EQ(clip.flag, std::nullopt);
    EXPECT_EQ(clip.pixelWidth, std::nullopt);
    EXPECT_EQ(clip.pixelHeight, std::nullopt);
    EXPECT_EQ(clip.gpsLatitude, std::nullopt);  // -180 means no location
    EXPECT_EQ(clip.gpsLongitude, std::nullopt);

    const RawAppleAsset& live = assets[2];
    EXPECT_TRUE(live.isVideo);  // kind 1 wins over the JPEG name
    // The stored time is -0.5. The expected value fits dropping the fraction before the offset is
    // added; rounding the sum down would give 978307199.
    EXPECT_EQ(live.createdTimestamp, 978307200);
    EXPECT_EQ(live.gpsLatitude, std::nullopt);  // beyond the poles
    // Each coordinate is judged by itself: the latitude of 120 is dropped, while 180, the very
    // edge of the range, is kept.
    EXPECT_EQ(live.gpsLongitude, 180.0);
    EXPECT_EQ(live.aperture, std::nullopt);
    EXPECT_EQ(live.iso, std::nullopt);

    const RawAppleAsset& none = assets[3];
    // Without a creation date the timestamp falls back to the same second as a stored 0.0, but no
    // capture time is made up.
    EXPECT_EQ(none.createdTimestamp, 978307200);
    EXPECT_EQ(none.captureDatetime, std::nullopt);
    EXPECT_EQ(none.gpsLatitude, -90.0);
    // -180 stands for no location in the longitude too, whereas the latitude of -90 beside it is a
    // real value and stays.
    EXPECT_EQ(none.gpsLongitude, std::nullopt);
}

TEST_F(ApplePhotosLibraryReaderTest, LeavesOutSharedAlbumAndTrashedAssets)
{
    PhotosLibraryFixture library(m_dir.path());
    library.addAsset({.pk = 1, .fileName = "a.jpg"});
    library.addAsset({.pk = 2, .directory = "A/B", .fileName = "shared.jpg"});
    library.addAsset({.pk = 3, .fileName = "trashed.jpg", .trashed = 1});
    // A null trash mark counts as not trashed, so this asset is kept.
    library.addAsset({.pk = 4, .fileName = "untrashed.jpg", .trashed = std::nullopt});
    library.addAsset({.pk = 5, .directory = "", .fileName = "nodir.jpg"});
    library.addKeyword(1, "Sea");
    // The two helpers take their arguments in opposite order: linkKeyword takes the asset first,
    // addToAlbum the album first. Both calls point at asset 2, the shared one.
    library.linkKeyword(2, 1);
    library.addAlbum(1, "Trip", std::nullopt);
    library.addToAlbum(1, 2);

    auto reader = openReader(library.library());
    ASSERT_TRUE(reader);
    const auto assets = readAll(*reader);
    std::vector<std::string> names;
    for (const auto& asset : assets)
        names.push_back(asset.fileName);
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "untrashed.jpg"}));
    EXPECT_EQ(reader->eligibleCount(), 2);
    // Counts only the shared-album photo; the trashed asset and the one without a directory are
    // missing from the list but not from this number's point of view excluded.
    EXPECT_EQ(reader->excludedCount(), 1);
    EXPECT_TRUE(reader->keywordLinks().empty());
    EXPECT_TRUE(reader->albumLinks().empty());
}

TEST_F(ApplePhotosLibraryReaderTest, AnOriginalThatWouldLieOutsideTheOriginalsFolderIsLeftOutAndNamed)
{
    PhotosLibraryFixture library(m_dir.path());
    library.addAsset({.pk = 1, .fileName = "a.jpg"});
    // Three ways out of the originals folder: a parent directory as the folder, parent steps
    // inside the file name, and an absolute name. The last matters because joining an absolute
    // path with std::filesystem throws away everything before it.
    library.addAsset({.pk = 2, .directory = "..", .fileName = "outside.jpg"});
    library.addAsset({.pk = 3, .fileName = "../../x.jpg"});
    library.addAsset({.pk = 4, .fileName = "/etc/passwd"});
    library.addKeyword(1, "Sea");
    library.linkKeyword(2, 1);

    auto reader = openReader(library.library());
    ASSERT_TRUE(reader);
    ASSERT_FALSE(reader->prepareAssetCursor());
    std::vector<std::string> kept;
    std::vector<std::string> refused;
    // Written out instead of using readAll, because the refused assets of each chunk are needed as
    // well.
    for (;;) {
        ApplePhotosAssetChunk chunk = reader->readAssetChunk(2000);
        for (const RawAppleAsset& asset : chunk.assets)
            kept.push_back(asset.filePath);
        for (const ApplePhotosRefusedAsset& left : chunk.refused)
            refused.push_back(left.path);
        if (chunk.finished)
            break;
    }
    EXPECT_EQ(kept, (std::vector<std::string>{(library.library() / "originals" / "0" / "a.jpg").string()}));
    // A refused asset is named by its stored directory and file name joined with a slash,
    // unresolved; hence the double slash in "0//etc/passwd".
    EXPECT_EQ(refused, (std::vector<std::string>{"../outside.jpg", "0/../../x.jpg", "0//etc/passwd"}));
    EXPECT_TRUE(reader->keywordLinks().empty());  // the left-out photo's keyword goes with it
}

TEST_F(ApplePhotosLibraryReaderTest, LinksKeywordsAndNestedAlbums)
{
    PhotosLibraryFixture library(m_dir.path());
    library.addAsset({.pk = 1, .fileName = "a.jpg"});
    library.addAsset({.pk = 2, .fileName = "b.jpg"});
    library.addKeyword(1, "Sea");
    // A keyword with an empty title: asset 1 is linked to it, yet no link may come out.
    library.addKeyword(2, "");
    library.linkKeyword(1, 1);
    library.linkKeyword(1, 2);
    library.linkKeyword(2, 1);
    library.addAlbum(10, "Outer", std::nullopt);
    library.addAlbum(11, "Inner", 10);
    library.addAlbum(12, "Beach", 11);
    library.addAlbum(20, std::nullopt, std::nullopt);  // an untitled folder
    library.addAlbum(21, "Loose", 20);
    // These two albums name each other as parent. The walk has to stop once it meets an album
    // again: photo b gets Loop A and Loop B once each.
    library.addAlbum(30, "Loop A", 31);
    library.addAlbum(31, "Loop B", 30);
    library.addToAlbum(12, 1);
    library.addToAlbum(21, 2);
    library.addToAlbum(30, 2);

    auto reader = openReader(library.library());
    ASSERT_TRUE(reader);
    const std::string a = (library.library() / "originals" / "0" / "a.jpg").string();
    const std::string b = (library.library() / "originals" / "0" / "b.jpg").string();

    auto keywords = reader->keywordLinks();
    std::vector<std::pair<std::string, std::string>> keywordPairs;
    for (const auto& link : keywords)
        keywordPairs.emplace_back(link.filePath, link.keyword);
    std::sort(keywordPairs.begin(), keywordPairs.end());
    EXPECT_EQ(keywordPairs, (std::vector<std::pair<std::string, std::string>>{{a, "Sea"}, {b, "Sea"}}));

    // Sorted below by path alone and with a stable sort, so the outward order of labels within an
    // album survives and can be checked. The untitled folder around Loose adds no label.
    std::vector<std::pair<std::string, std::string>> albumPairs;
    for (const auto& link : reader->albumLinks())
        albumPairs.emplace_back(link.filePath, link.label);
    // Rows come in no set order; within one album the walk goes outward.
    std::stable_sort(albumPairs.begin(), albumPairs.end(),
                     [](const auto& l, const auto& r) { return l.first < r.first; });
    EXPECT_EQ(albumPairs, (std::vector<std::pair<std::string, std::string>>{
                              {a, "Beach"}, {a, "Inner"}, {a, "Outer"}, {b, "Loose"}, {b, "Loop A"}, {b, "Loop B"}}));
    EXPECT_FALSE(reader->hadReadFailure());
}

TEST_F(ApplePhotosLibraryReaderTest, ReadsLibrariesWithoutOptionalPieces)
{
    // Starts without the join tables and then takes away the optional columns and the extended
    // attributes table. Only the key, UUID, directory and file name of an asset are left.
    PhotosLibraryFixture library(m_dir.path(), /*withJoins=*/false);
    library.exec("DROP TABLE ZADDITIONALASSETATTRIBUTES");
    library.exec("CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, ZTIMEZONEOFFSET INTEGER)");
    library.exec("DROP TABLE ZEXTENDEDATTRIBUTES");
    library.exec("CREATE TABLE ZASSET2 AS SELECT Z_PK, ZUUID, ZDIRECTORY, ZFILENAME FROM ZASSET");
    library.exec("DROP TABLE ZASSET");
    library.exec("ALTER TABLE ZASSET2 RENAME TO ZASSET");
    library.exec("INSERT INTO ZASSET (Z_PK, ZUUID, ZDIRECTORY, ZFILENAME) VALUES (1, 'U', '0', 'a.jpg'), "
                 "(2, 'V', '0', 'trashed-but-unknowable.jpg')");
    // A keyword join table that holds no rows, so the list of links is empty without any error.
    library.exec("CREATE TABLE Z_1KEYWORDS (Z_1ASSETATTRIBUTES INTEGER, Z_52KEYWORDS INTEGER)");

    auto reader = openReader(library.library());
    ASSERT_TRUE(reader);
    const auto assets = readAll(*reader);
    ASSERT_EQ(assets.size(), 2u);  // without a trash column nothing can be told apart
    EXPECT_EQ(assets[0].appleTitle, std::nullopt);
    EXPECT_EQ(assets[0].cameraMake, std::nullopt);
    EXPECT_EQ(assets[0].createdTimestamp, 978307200);
    EXPECT_TRUE(reader->keywordLinks().empty());
    EXPECT_TRUE(reader->albumLinks().empty());
    // Absent tables and columns are normal for the reader and must not be reported as a failed
    // read.
    EXPECT_FALSE(reader->hadReadFailure());
}

TEST_F(ApplePhotosLibraryReaderTest, RefusesMissingOrUnusableDatabases)
{
    {
        SCOPED_TRACE("no database");
        std::filesystem::create_directories(m_dir.path() / "Empty.photoslibrary");
        const auto opening = ApplePhotosLibraryReader::open(m_dir.path() / "Empty.photoslibrary");
        ASSERT_TRUE(opening.error);
        EXPECT_EQ(opening.error->kind, ApplePhotosImportError::Kind::openFailed);
        // rfind with a start position of 0 can match only at the beginning, so this tests for a
        // prefix.
        EXPECT_EQ(opening.error->description().rfind("Could not open the Photos library database: ", 0), 0u);
    }
    {
        SCOPED_TRACE("no file name column");
        PhotosLibraryFixture library(m_dir.path());
        // Only ZFILENAME is removed, but the message names both columns, since an original cannot
        // be located without either one.
        library.exec("ALTER TABLE ZASSET DROP COLUMN ZFILENAME");
        library.close();
        const auto opening = ApplePhotosLibraryReader::open(library.library());
        ASSERT_TRUE(opening.error);
        EXPECT_EQ(opening.error->description(),
                  "This Photos library has an unsupported layout: ZASSET is missing ZDIRECTORY/ZFILENAME");
    }
}

TEST_F(ApplePhotosLibraryReaderTest, CraftedJoinNamesNeverEnterAStatement)
{
    PhotosLibraryFixture library(m_dir.path());
    // Sorts before the real join table and matches its LIKE pattern; inserted bare it would rewrite the query.
    library.exec("CREATE TABLE \"Z_0 jk ON 1=1 JOIN ZKEYWORD kw ON 1=1 --KEYWORDS\" "
                 "(Z_1ASSETATTRIBUTES INTEGER, Z_52KEYWORDS INTEGER)");
    // A valid table whose link column carries a quote: quoted naively it would join every keyword.
    library.exec("CREATE TABLE Z_0KEYWORDS (\"Z_1ASSETATTRIBUTES\"\" = aaa.Z_PK OR 1=1 OR \"\"ASSETATTRIBUTES\" "
                 "INTEGER, Z_52KEYWORDS INTEGER)");
    library.addAsset({.pk = 1, .fileName = "a.jpg"});
    library.addKeyword(1, "Sea");
    // Linked to no asset. If it turns up in the result, the join condition was widened to match
    // every keyword.
    library.addKeyword(2, "Injected");
    library.linkKeyword(1, 1);
    library.addAlbum(1, "Trip", std::nullopt);
    library.addToAlbum(1, 1);

    auto reader = openReader(library.library());
    ASSERT_TRUE(reader);
    const auto keywords = reader->keywordLinks();
    ASSERT_EQ(keywords.size(), 1u);
    EXPECT_EQ(keywords[0].keyword, "Sea");
    const auto albums = reader->albumLinks();
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(albums[0].label, "Trip");
    EXPECT_FALSE(reader->hadReadFailure());
}

TEST_F(ApplePhotosLibraryReaderTest, ReadsALockedLibraryWithItsLatestChanges)
{
    PhotosLibraryFixture library(m_dir.path());
    library.addAsset({.pk = 1, .fileName = "old.jpg"});
    // Held the way a running library holds it: readers are refused, recent changes sit in the log.
    library.exec("PRAGMA journal_mode=WAL");
    // Keeps SQLite from moving the log into the main file, so the second asset exists only in the
    // -wal file.
    library.exec("PRAGMA wal_autocheckpoint=0");
    // The lock is taken by the next access, here the insert below, and then kept. The fixture must
    // stay open: closing it would release the lock and normally fold the log into the database.
    library.exec("PRAGMA locking_mode=EXCLUSIVE");
    library.addAsset({.pk = 2, .fileName = "new.jpg"});
    // Makes sure the situation is the intended one; without a log the reader would not need a
    // copy.
    ASSERT_TRUE(std::filesystem::exists(library.database().string() + "-wal"));

    std::filesystem::path copyFolder;
    {
        auto reader = openReader(library.library());
        ASSERT_TRUE(reader);
        EXPECT_TRUE(reader->readThroughCopy());
        const auto assets = readAll(*reader);
        ASSERT_EQ(assets.size(), 2u);
        EXPECT_EQ(assets[1].fileName, "new.jpg");
        // The database is read from a copy, but the paths must still lead into the real library.
        EXPECT_EQ(assets[1].filePath, (library.library() / "originals" / "0" / "new.jpg").string());
    }
    // The private copy goes with the reader; the library's own files are untouched.
    for (const auto& entry : std::filesystem::directory_iterator(library.library() / "database"))
        EXPECT_TRUE(entry.path().filename().string().rfind("Photos.sqlite", 0) == 0) << entry.path();
}

TEST_F(ApplePhotosLibraryReaderTest, ReadsALockedLibraryWithoutALogAsImmutable)
{
    PhotosLibraryFixture library(m_dir.path());
    library.addAsset({.pk = 1, .fileName = "a.jpg"});
    library.exec("PRAGMA locking_mode=EXCLUSIVE");
    library.exec("UPDATE ZASSET SET ZKIND = ZKIND");
    ASSERT_FALSE(std::filesystem::exists(library.database().string() + "-wal"));

    auto reader = openReader(library.library());
    ASSERT_TRUE(reader);
    // With no log beside it the main file is complete, so it can be read in place and no copy is
    // made.
    EXPECT_FALSE(reader->readThroughCopy());
    EXPECT_EQ(readAll(*reader).size(), 1u);
}

TEST(LibraryNames, QuotesAndChecksIdentifiers)
{
    EXPECT_TRUE(isLibraryTableOrColumnName("Z_1KEYWORDS"));
    // Lower-case letters, spaces and the empty name are all refused; the accepted name has only
    // capitals, digits and underscores.
    EXPECT_FALSE(isLibraryTableOrColumnName("z_1keywords"));
    EXPECT_FALSE(isLibraryTableOrColumnName("Z_1 KEYWORDS"));
    EXPECT_FALSE(isLibraryTableOrColumnName(""));
    // A quote inside the name is doubled, as SQL requires, so the name cannot end early: A"B
    // becomes "A""B".
    EXPECT_EQ(quotedIdentifier("A\"B"), "\"A\"\"B\"");
}

}  // namespace
}  // namespace ovelmere
