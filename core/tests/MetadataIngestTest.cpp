// Metadata ingest on real catalogue files: chunks, re-ingest, isolation of a bad record,
// the bulk tally, forgetting unreadable files and re-attaching removal tombstones.
#include "ingest/MetadataIngest.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "IngestCatalogueFixture.h"
#include "ingest/IngestStatements.h"
#include "platform/testing/ChildRun.h"

namespace ovelmere::core {
namespace {

using MetadataIngest = testing::IngestCatalogue;

// Set in the environment of the killed writer's child: the catalogue it writes.
constexpr const char* kKilledWriterCatalogue = "OVELMERE_KILLED_WRITER_CATALOGUE";
// What the child stores: one bulk commit whose log passes DuckDB's own checkpoint threshold of
// 16 MiB (a long description each), then ten scan calls of 50.
constexpr int kKilledWriterBulk = 20'000;
constexpr int kKilledWriterCalls = 10;

// A size that binds but does not fit images.file_size (BIGINT): the insert of any statement
// holding it fails, so the photo transaction must isolate it.
constexpr uint64_t kUnstorableSize = 1ull << 63;

TEST_F(MetadataIngest, WritesEveryColumnOfStillsAndVideos)
{
    ImageMetadata still = photo("/Photos/2020/IMG_1.JPG", 4321);
    still.fileExtension = "JPG";
    still.cameraMake = "Maker";
    still.cameraModel = "Model 5";
    still.lensModel = "50mm";
    still.focalLength = 50.0;
    still.aperture = 1.8;
    still.shutterSpeed = 0.004;
    still.iso = 400;
    still.pixelWidth = 6000;
    still.pixelHeight = 4000;
    still.colorSpace = "sRGB";
    still.bitDepth = 8;
    still.gpsLatitude = 51.5;
    still.gpsLongitude = -0.12;
    still.gpsAltitude = 11.0;
    still.copyright = "(c) me";
    still.creator = "me";
    still.description = "a 'quoted' text";
    still.rating = 3;
    still.flag = "pick";
    still.colorLabel = "red";
    still.rotation = 90;
    still.livePhotoId = "live-1";
    still.externalSourceId = "not written";

    ImageMetadata video = photo("/Photos/2020/clip.mov", 9'000'000'000);
    video.isVideo = true;
    video.captureDateWasRead = std::nullopt;
    video.durationSeconds = 12.5;
    video.frameRate = 29.97;
    video.videoKind = "mov";
    video.videoCodec = "hevc";
    video.videoBitrate = 50'000'000;
    video.colorPrimaries = "bt2020";
    video.colorTransfer = "hlg";
    video.colorMatrix = "bt2020nc";
    video.colorRange = "tv";
    video.dvProfile = 8;
    video.hasAudio = true;
    video.audioCodec = "aac";
    video.audioChannels = 2;
    video.audioSampleRate = 48000;
    video.audioBitrate = 256000;

    const std::vector<ImageMetadata> readme = {photo("README"), photo("/x.tar.gz")};
    const IngestMetadataResult result =
        ingestMetadataWithResultImpl(db(), {still, video, readme[0], readme[1]});
    ASSERT_EQ(result.insertedCount, 4u);
    ASSERT_EQ(result.imageIds.size(), 4u);

    const auto column = [&](const std::string& expression, const std::string& path) {
        return text("SELECT CAST(" + expression + " AS VARCHAR) FROM images WHERE file_path = ?", {path});
    };
    struct Case { const char* path; const char* expression; const char* expected; };
    const Case cases[] = {
        {"/Photos/2020/IMG_1.JPG", "file_extension", "jpg"},
        {"/Photos/2020/IMG_1.JPG", "file_stem", "IMG_1"},
        {"/Photos/2020/IMG_1.JPG", "image_kind", "jpeg"},
        {"/Photos/2020/IMG_1.JPG", "directory_path", "/Photos/2020"},
        {"/Photos/2020/IMG_1.JPG", "file_size", "4321"},
        {"/Photos/2020/IMG_1.JPG", "camera_model", "Model 5"},
        {"/Photos/2020/IMG_1.JPG", "iso", "400"},
        {"/Photos/2020/IMG_1.JPG", "gps_longitude", "-0.12"},
        {"/Photos/2020/IMG_1.JPG", "description", "a 'quoted' text"},
        {"/Photos/2020/IMG_1.JPG", "rating", "3"},
        {"/Photos/2020/IMG_1.JPG", "flag", "pick"},
        {"/Photos/2020/IMG_1.JPG", "rotation", "90"},
        {"/Photos/2020/IMG_1.JPG", "is_video", "false"},
        {"/Photos/2020/IMG_1.JPG", "capture_date_was_read", "true"},
        {"/Photos/2020/IMG_1.JPG", "live_photo_id", "live-1"},
        {"/Photos/2020/IMG_1.JPG", "external_source_id", "<null>"},
        {"/Photos/2020/clip.mov", "is_video", "true"},
        {"/Photos/2020/clip.mov", "image_kind", "other"},
        {"/Photos/2020/clip.mov", "file_size", "9000000000"},
        {"/Photos/2020/clip.mov", "video_codec", "hevc"},
        {"/Photos/2020/clip.mov", "video_bitrate", "50000000"},
        {"/Photos/2020/clip.mov", "dv_profile", "8"},
        {"/Photos/2020/clip.mov", "audio_sample_rate", "48000"},
        {"/Photos/2020/clip.mov", "has_audio", "true"},
        {"/Photos/2020/clip.mov", "rotation", "0"},
        {"/Photos/2020/clip.mov", "capture_date_was_read", "<null>"},
        {"README", "file_stem", "README"},
        {"README", "file_extension", "<null>"},
        {"README", "image_kind", "other"},
        {"README", "directory_path", ""},
        {"/x.tar.gz", "file_stem", "x.tar"},
        {"/x.tar.gz", "image_kind", "other"},
        {"/x.tar.gz", "directory_path", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.expression);
        EXPECT_EQ(column(c.expression, c.path), c.expected);
    }
    std::vector<int64_t> ids = result.imageIds;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3, 4}));
}

TEST_F(MetadataIngest, CataloguesAPhotoWhoseCountsPassTheirIntegerColumns)
{
    // ISO, pixel sizes and bit depth live in 32-bit columns: a count past them is stored
    // absent instead of costing the photo its place in the catalogue.
    ImageMetadata huge = photo("/p/huge.jpg");
    huge.pixelWidth = 2147483647u;  // the largest the column holds
    huge.pixelHeight = 2147483648u;
    huge.iso = 4294967295u;
    huge.bitDepth = 16;
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), {huge}).insertedCount, 1u);
    const auto column = [&](const std::string& name) {
        return text("SELECT CAST(" + name + " AS VARCHAR) FROM images WHERE file_path = '/p/huge.jpg'");
    };
    EXPECT_EQ(column("pixel_width"), "2147483647");
    EXPECT_EQ(column("pixel_height"), "<null>");
    EXPECT_EQ(column("iso"), "<null>");
    EXPECT_EQ(column("bit_depth"), "16");
}

TEST_F(MetadataIngest, WritesLargeBatchesInChunksAndNeverDuplicatesAPath)
{
    const IngestMetadataResult first = ingestMetadataWithResultImpl(db(), photos("/P", 120));
    EXPECT_EQ(first.insertedCount, 120u);
    ASSERT_EQ(first.imageIds.size(), 120u);
    EXPECT_EQ(std::set<int64_t>(first.imageIds.begin(), first.imageIds.end()).size(), 120u);
    exec("UPDATE images SET rating = 5 WHERE file_path = '/P/IMG_7.jpg'");

    // The same paths again, mixed with new ones: only the new ones get rows, and a catalogued
    // row is never changed by a re-ingest.
    std::vector<ImageMetadata> again = photos("/P", 60, 0);
    again[7].fileSize = 1;
    const std::vector<ImageMetadata> fresh = photos("/P", 3, 120);
    again.insert(again.end(), fresh.begin(), fresh.end());
    const IngestMetadataResult second = ingestMetadataWithResultImpl(db(), again);
    EXPECT_EQ(second.insertedCount, 3u);
    EXPECT_EQ(second.imageIds.size(), 3u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 123);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT file_path) FROM images"), 123);
    EXPECT_EQ(text("SELECT CAST(file_size AS VARCHAR) || '/' || CAST(rating AS VARCHAR) FROM images WHERE "
                   "file_path = '/P/IMG_7.jpg'"),
              "1000/5");

    EXPECT_EQ(ingestMetadataWithResultImpl(db(), {}).insertedCount, 0u);
}

// A scan's batch is appended before its paths are looked up only where a catalogued path fails the
// append. A catalogue whose images table holds paths without that constraint (made here from the
// table's own statement) still gets each path once.
TEST_F(MetadataIngest, NeverDuplicatesAPathWhereTheTableDoesNotHoldPathsOnce)
{
    const std::string statement = text("SELECT sql FROM duckdb_tables() WHERE table_name = 'images'");
    const std::string unique = "file_path VARCHAR NOT NULL UNIQUE";
    ASSERT_NE(statement.find(unique), std::string::npos) << statement;
    std::string loose = statement;
    loose.replace(loose.find(unique), unique.size(), "file_path VARCHAR NOT NULL");
    ovelmere::testing::TempDir folder;
    const std::string path = (folder / "catalogue.db").string();
    {
        Expected<Connection> raw = Connection::open(path);
        ASSERT_TRUE(raw.ok()) << raw.error();
        ASSERT_TRUE(raw->execute("CREATE SEQUENCE images_id_seq START 1; " + loose).ok());
    }
    Connection catalogue = open(path);
    const auto countOf = [&catalogue](const std::string& sql) {
        Expected<int64_t> counted = catalogue.queryValue<int64_t>(sql);
        EXPECT_TRUE(counted.ok()) << sql;
        return counted.ok() ? *counted : int64_t{-1};
    };
    ASSERT_EQ(countOf("SELECT COUNT(*) FROM duckdb_constraints() WHERE table_name = 'images' AND constraint_type = "
                      "'UNIQUE'"),
              0);

    EXPECT_EQ(ingestMetadataWithResultImpl(catalogue, photos("/P", 50)).insertedCount, 50u);
    std::vector<ImageMetadata> again = photos("/P", 50);
    const std::vector<ImageMetadata> fresh = photos("/P", 10, 50);
    again.insert(again.end(), fresh.begin(), fresh.end());
    const IngestMetadataResult second = ingestMetadataWithResultImpl(catalogue, again);
    EXPECT_EQ(second.insertedCount, 10u);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM images"), 60);
    EXPECT_EQ(countOf("SELECT COUNT(DISTINCT file_path) FROM images"), 60);
}

// Every row of images as text, in id order, without the time it was stored.
std::vector<std::string> tableRows(Connection& connection)
{
    std::vector<std::string> rows;
    Expected<Rows> read =
        connection.query("SELECT CAST(i AS VARCHAR) FROM (SELECT * EXCLUDE (indexed_timestamp) FROM images ORDER BY id) i");
    EXPECT_TRUE(read.ok());
    while (read.ok() && read->next())
    {
        Expected<std::string> row = read->row().get<std::string>(0);
        rows.push_back(row.ok() ? *row : "<unreadable>");
    }
    return rows;
}

TEST_F(MetadataIngest, AnswersAndStoresWhatTheSkippingInsertDid)
{
    // The reference: each chunk of 50 through one INSERT OR IGNORE ... RETURNING, the statement the
    // ingest used before it looked paths up first.
    const auto reference = [](Connection& connection, const std::vector<ImageMetadata>& records) {
        std::vector<std::pair<std::string, int64_t>> inserted;
        for (std::size_t start = 0; start < records.size(); start += kIngestChunk) {
            const std::size_t size = std::min(kIngestChunk, records.size() - start);
            std::vector<SqlParam> params;
            for (std::size_t i = start; i < start + size; ++i) {
                std::vector<SqlParam> values = ingest::metadataValues(records[i]);
                params.insert(params.end(), values.begin(), values.end());
            }
            Expected<Rows> rows = connection.query(ingest::valuesInsertReturningStatement(size), params);
            EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : rows.error());
            while (rows.ok() && rows->next()) {
                Expected<std::string> path = rows->row().get<std::string>(0);
                Expected<int64_t> id = rows->row().get<int64_t>(1);
                inserted.emplace_back(path.ok() ? *path : "", id.ok() ? *id : 0);
            }
        }
        std::sort(inserted.begin(), inserted.end());
        return inserted;
    };
    ovelmere::testing::TempDir otherFolder;
    Connection other = open((otherFolder / "catalogue.db").string());

    ImageMetadata video = photo("/V/clip.mov", 5'000'000);
    video.isVideo = true;
    video.captureDatetime = std::nullopt;
    video.captureDateWasRead = std::nullopt;
    ImageMetadata undated = photo("/P/undated.jpg");
    undated.captureDatetime = std::nullopt;
    // Texts whose folder and lowered extension the statements derive: decomposed and composed
    // accents, a path without a "/" and one at the root, no extension, no rotation. (Which of two
    // records of one path the skipping insert keeps is not fixed; the first is, see below.)
    std::vector<ImageMetadata> awkward;
    for (const std::string path : {"/Sommer e\u0301te\u0301/IMG_1.\u00C9PG", "/Été/Ω/IMG_2.JPG", "plain.HEIC",
                                   "/root.NEF", "/Z/no-extension", "/Z/tab\tin/x.Jpg"}) {
        awkward.push_back(photo(path));
        awkward.back().rotation.reset();
    }
    awkward[1].rotation = 270;
    const std::vector<std::vector<ImageMetadata>> rounds = {
        awkward,
        photos("/P", 70),
        [&] {
            std::vector<ImageMetadata> mixed = photos("/P", 30, 55);  // 15 catalogued, 15 new
            mixed.push_back(video);
            mixed.push_back(undated);
            // Paths a catalogued one differs from only in case, a trailing space or a doubled "/".
            for (const std::string path : {"/P/IMG_56.JPG", "/P/IMG_57.jpg ", "/P//IMG_58.jpg"})
                mixed.push_back(photo(path));
            const std::vector<ImageMetadata> more = photos("/Q", 40);
            mixed.insert(mixed.end(), more.begin(), more.end());
            return mixed;
        }(),
        photos("/Q", 40),  // every path catalogued
    };
    for (const std::vector<ImageMetadata>& round : rounds) {
        const IngestMetadataResult result = ingestMetadataWithResultImpl(db(), round);
        const std::vector<std::pair<std::string, int64_t>> expected = reference(other, round);
        EXPECT_EQ(result.insertedCount, expected.size());
        std::vector<std::pair<std::string, int64_t>> answered;
        for (int64_t id : result.imageIds)
            answered.emplace_back(text("SELECT file_path FROM images WHERE id = ?", {SqlParam(id)}), id);
        std::sort(answered.begin(), answered.end());
        EXPECT_EQ(answered, expected);
        const std::vector<std::string> stored = tableRows(db()), referenceRows = tableRows(other);
        ASSERT_EQ(stored.size(), referenceRows.size());
        for (std::size_t i = 0; i < stored.size(); ++i)
            ASSERT_EQ(stored[i], referenceRows[i]) << "row " << i;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 6 + 70 + 15 + 2 + 3 + 40);
    EXPECT_EQ(count("SELECT COUNT(*) FROM images WHERE indexed_timestamp IS NULL"), 0);
}

TEST_F(MetadataIngest, ABatchNamingAPathTwiceStoresItsFirstRecord)
{
    std::vector<ImageMetadata> batch = photos("/P", 3);
    ImageMetadata repeat = photo("/P/IMG_1.jpg", 77);
    batch.insert(batch.begin() + 2, repeat);
    const IngestMetadataResult result = ingestMetadataWithResultImpl(db(), batch);
    EXPECT_EQ(result.insertedCount, 3u);
    EXPECT_EQ(count("SELECT file_size FROM images WHERE file_path = '/P/IMG_1.jpg'"), 1000);
    // Every record of the batch took an id, in order, as before: the repeat's id stays unused.
    std::vector<int64_t> ids = result.imageIds;
    std::sort(ids.begin(), ids.end());
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids, (std::vector<int64_t>{ids[0], ids[0] + 1, ids[0] + 3}));
    const IngestMetadataResult next = ingestMetadataWithResultImpl(db(), photos("/R", 1));
    ASSERT_EQ(next.imageIds.size(), 1u);
    EXPECT_EQ(next.imageIds[0], ids[0] + 4);
}

TEST_F(MetadataIngest, IsolatesARecordThatCannotBeStored)
{
    std::vector<ImageMetadata> batch = photos("/P", 51);
    batch[10].fileSize = kUnstorableSize;

    const IngestMetadataResult result = ingestMetadataWithResultImpl(db(), batch);

    EXPECT_EQ(result.insertedCount, 50u);
    EXPECT_EQ(result.imageIds.size(), 50u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM images WHERE file_path = '/P/IMG_10.jpg'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 50);
}

TEST_F(MetadataIngest, BulkTalliesRepeatsPresentAndRejectedRecords)
{
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), {photo("/P/old.jpg")}).insertedCount, 1u);
    ImageMetadata broken = photo("/P/broken.jpg");
    broken.fileSize = kUnstorableSize;
    ImageMetadata noRotation = photo("/P/new.jpg");
    noRotation.rotation.reset();

    const IngestBulkResult result =
        ingestMetadataBulkImpl(db(), {photo("/P/old.jpg"), noRotation, photo("/P/new.jpg", 5), broken});

    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.errorMessage);
    EXPECT_EQ(result.insertedCount, 1u);
    EXPECT_EQ(result.imageIds.size(), 1u);
    EXPECT_EQ(result.alreadyPresentCount, 2u);  // the catalogued path and the repeat of new.jpg
    EXPECT_EQ(result.notInsertedCount, 1u);     // broken.jpg
    EXPECT_EQ(text("SELECT CAST(rotation AS VARCHAR) || '/' || CAST(file_size AS VARCHAR) FROM images WHERE "
                   "file_path = '/P/new.jpg'"),
              "0/1000");

    const IngestBulkResult empty = ingestMetadataBulkImpl(db(), {});
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.insertedCount + empty.alreadyPresentCount + empty.notInsertedCount, 0u);
}

TEST_F(MetadataIngest, ForgetsRememberedUnreadableFilesOnceCatalogued)
{
    exec("INSERT INTO unreadable_file VALUES ('/P/IMG_0.jpg', 1000, 5, 1, 1, 'decode'), "
         "('/P/elsewhere.jpg', 1, 5, 1, 1, 'decode'), ('/P/IMG_1.jpg', 1, 5, 1, 1, 'decode')");

    ingestMetadataWithResultImpl(db(), photos("/P", 1));
    EXPECT_EQ(texts("SELECT file_path FROM unreadable_file ORDER BY file_path"),
              (std::vector<std::string>{"/P/IMG_1.jpg", "/P/elsewhere.jpg"}));

    ingestMetadataBulkImpl(db(), photos("/P", 1, 1));
    EXPECT_EQ(texts("SELECT file_path FROM unreadable_file"), std::vector<std::string>{"/P/elsewhere.jpg"});
}

TEST_F(MetadataIngest, GivesARemovedPhotoItsCurationBackWhenTheSamePhotographReturns)
{
    tombstone("/P/same.jpg", 1000, "2020:09:13 12:26:40", true, 4, "pick", "green", 0, {"Trips", "Family"});
    tombstone("/P/other.jpg", 1000, "1999:01:01 00:00:00", true, 2, "reject", std::nullopt, 90, {"Old"});
    ImageMetadata same = photo("/P/same.jpg", 2222);  // sizes may differ when the dates agree
    same.rating = 1;
    same.rotation = 180;

    const IngestMetadataResult result = ingestMetadataWithResultImpl(db(), {same, photo("/P/other.jpg")});
    ASSERT_EQ(result.insertedCount, 2u);

    EXPECT_EQ(text("SELECT CAST(rating AS VARCHAR) || flag || color_label || CAST(rotation AS VARCHAR) FROM images "
                   "WHERE file_path = '/P/same.jpg'"),
              "4pickgreen180");
    EXPECT_EQ(texts("SELECT k.path FROM keyword k JOIN images i ON i.id = k.image_id WHERE i.file_path = "
                    "'/P/same.jpg' ORDER BY k.path"),
              (std::vector<std::string>{"Family", "Trips"}));
    EXPECT_EQ(text("SELECT CAST(k.created_at AS VARCHAR) FROM keyword k JOIN images i ON i.id = k.image_id WHERE "
                   "i.file_path = '/P/same.jpg' LIMIT 1"),
              "2023-05-06 07:08:09");
    EXPECT_EQ(texts("SELECT file_path FROM removed_image_tombstone"), std::vector<std::string>{"/P/other.jpg"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone_keyword"), 1);

    // Another photograph at a tombstoned path gets nothing and leaves the tombstone.
    EXPECT_EQ(text("SELECT COALESCE(CAST(rating AS VARCHAR), 'none') FROM images WHERE file_path = '/P/other.jpg'"),
              "none");
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword k JOIN images i ON i.id = k.image_id WHERE i.file_path = "
                    "'/P/other.jpg'"),
              0);
}

// Whether tombstones and remembered unreadable files exist is read once and kept while only the
// ingest writes; any other write to the catalogue makes the next ingest read it again.
TEST_F(MetadataIngest, ReadsTheSideTablesAgainAfterAnyOtherWrite)
{
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), photos("/P", 2)).insertedCount, 2u);
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), photos("/Q", 2)).insertedCount, 2u);

    tombstone("/R/back.jpg", 1000, "2020:09:13 12:26:40", true, 5, "pick", std::nullopt, 90, {"Kept"});
    exec("INSERT INTO unreadable_file VALUES ('/R/IMG_0.jpg', 1000, 5, 1, 1, 'decode')");
    std::vector<ImageMetadata> returning = photos("/R", 1);
    returning.push_back(photo("/R/back.jpg"));
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), returning).insertedCount, 2u);

    EXPECT_EQ(text("SELECT CAST(rating AS VARCHAR) || flag || CAST(rotation AS VARCHAR) FROM images WHERE file_path = "
                   "'/R/back.jpg'"),
              "5pick90");
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword WHERE path = 'Kept'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM unreadable_file"), 0);

    // The ingest emptied both tables; a tombstone written after it is still found.
    tombstone("/S/again.jpg", 1000, "2020:09:13 12:26:40", true, 3, std::nullopt, std::nullopt, 0);
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), {photo("/S/again.jpg")}).insertedCount, 1u);
    EXPECT_EQ(text("SELECT CAST(rating AS VARCHAR) FROM images WHERE file_path = '/S/again.jpg'"), "3");
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone"), 0);
}

TEST_F(MetadataIngest, BulkAlsoReattachesTombstones)
{
    tombstone("/P/back.jpg", 1000, std::nullopt, true, 5, std::nullopt, std::nullopt, 270, {"Kept"});
    ImageMetadata undated = photo("/P/back.jpg");
    undated.captureDatetime = "   ";

    const IngestBulkResult result = ingestMetadataBulkImpl(db(), {undated});

    ASSERT_TRUE(result.ok);
    EXPECT_EQ(text("SELECT CAST(rating AS VARCHAR) || '/' || CAST(rotation AS VARCHAR) FROM images"), "5/270");
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword WHERE path = 'Kept'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone"), 0);
}

// Every commit reaches the write-ahead log and is synced even though commits no longer checkpoint:
// a process killed without closing its catalogue leaves a log that the next open replays whole.
TEST_F(MetadataIngest, APhotoCommittedBeforeTheProcessIsKilledIsThereAtTheNextOpen)
{
    ovelmere::testing::TempDir folder;
    const std::string file = (folder / "catalogue.db").string();
    const ovelmere::testing::ChildEnd end = ovelmere::testing::runThisProgramAsChild("MetadataIngest.KilledWriterChild", kKilledWriterCatalogue, file);
    ASSERT_TRUE(!end.exited && end.signal == SIGKILL) << "the child " << end.describe();

    EXPECT_GT(std::filesystem::file_size(file + ".wal"), 16u << 20) << "the commits were not checkpointed";
    Connection reopened = open(file);
    const int64_t expected = kKilledWriterBulk + 50 * kKilledWriterCalls;
    EXPECT_EQ(reopened.queryValue<int64_t>("SELECT COUNT(DISTINCT file_path) FROM images").value(), expected);
    EXPECT_EQ(reopened.queryValue<int64_t>("SELECT COUNT(*) FROM images WHERE file_path LIKE '/Scan/%'").value(),
              50 * kKilledWriterCalls);
    EXPECT_EQ(reopened.queryValue<int64_t>("SELECT MAX(id) - MIN(id) + 1 FROM images").value(), expected);
}

// The child of the test above: stores the photos, then kills itself without closing the catalogue.
TEST_F(MetadataIngest, KilledWriterChild)
{
    const char* file = std::getenv(kKilledWriterCatalogue);
    if (!file)
        GTEST_SKIP() << "runs only as the child of the killed-writer test";
    Connection catalogue = open(file);
    std::vector<ImageMetadata> bulk = photos("/Bulk", kKilledWriterBulk);
    for (ImageMetadata& record : bulk)
        record.description = std::string(800, 'd');
    if (!ingestMetadataBulkImpl(catalogue, bulk, "test").ok)
        std::_Exit(2);
    for (int call = 0; call < kKilledWriterCalls; ++call)
        if (ingestMetadataWithResultImpl(catalogue, photos("/Scan", 50, 50 * call)).insertedCount != 50)
            std::_Exit(3);
    std::filesystem::remove_all(folder());  // the fixture's own, which the kill would leave behind
    ::kill(::getpid(), SIGKILL);
}

}  // namespace
}  // namespace ovelmere::core
