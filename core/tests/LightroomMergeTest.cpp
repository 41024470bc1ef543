// Batches of photo and video records merged into a real catalogue, one transaction each.
#include "removal/LightroomMerge.h"

#include <map>

#include <gtest/gtest.h>

#include "CurationCatalogueFixture.h"
#include "ingest/LabelFillTables.h"
#include "platform/log/testing/LogLines.h"

namespace ovelmere::core {
namespace {

// No fixture opens a catalogue here, so all three records count as failed and the reason is both
// logged and returned. An empty batch gives the default result instead, without a failure, even
// with no catalogue.
TEST(LightroomMergeClosed, FailsTheWholeBatch)
{
    platform::testing::startLogLines();
    const MergeChunkResult result = mergeLightroomVideos(std::vector<LightroomVideoRecord>(3));
    EXPECT_EQ(platform::testing::takeLogLines(), "merge_lightroom_videos: catalogue not initialized\n");
    EXPECT_EQ(result, (MergeChunkResult{.failedRows = 3, .failureMessage = "merge_lightroom_videos: catalogue not initialized"}));
    EXPECT_EQ(mergeLightroomRecords({}), MergeChunkResult{});
}

class LightroomMerge : public testing::CurationCatalogue {
protected:
    // Carries file facts and no rating, flag or camera data, so each test sets just the fields it
    // is about. The tests that bind a record to a row give that row the same size 1000 and times
    // 10 and 20, because binding compares them.
    static ImageMetadata record(const std::string& path)
    {
        ImageMetadata r;
        r.filePath = path;
        r.fileSize = 1000;
        r.fileName = path.substr(path.rfind('/') + 1);
        r.fileExtension = "JPG";
        r.createdTimestamp = 10;
        r.modifiedTimestamp = 20;
        return r;
    }

    std::string column(const std::string& name, int64_t id)
    {
        // NULL is shown as "<null>" so that it differs from an empty text, which is what the
        // folder of a path without a slash is stored as.
        return value<std::optional<std::string>>("SELECT CAST(" + name + " AS VARCHAR) FROM images WHERE id = ?", {id})
            .value_or("<null>");
    }
};

TEST_F(LightroomMerge, InsertsNewPathsAndFillsCataloguedOnes)
{
    ImageMetadata first = record("/lr/a/IMG_1.JPG");
    first.rating = 3;
    first.cameraMake = "Maker";
    first.externalSourceId = "UUID-1";
    ImageMetadata again = record("/lr/a/IMG_1.JPG");
    again.rating = 0;
    again.cameraMake = "Other";
    again.lensModel = "Lens";
    again.flag = "pick";
    // The second record names a path that the first has just inserted, so it fills that row: 2
    // inserted and 1 updated. There is one id per record in input order, which is why the first
    // two ids are equal.
    const MergeChunkResult result = mergeLightroomRecords({first, again, record("nofolder.jpg")});
    ASSERT_EQ(result.inserted, 2u);
    EXPECT_EQ(result.updated, 1u);
    ASSERT_EQ(result.imageIds.size(), 3u);
    EXPECT_EQ(result.imageIds[0], result.imageIds[1]);
    const int64_t id = result.imageIds[0];
    // Present metadata stays, missing metadata is filled, curation comes from the record (0 included).
    EXPECT_EQ(column("camera_make", id) + "|" + column("lens_model", id) + "|" + column("rating", id) + "|" +
                  column("flag", id),
              "Maker|Lens|0|pick");
    // The extension is stored in lower case, folder, stem and kind are derived from the path, and
    // a missing rotation is stored as 0.
    EXPECT_EQ(column("file_extension", id) + "|" + column("directory_path", id) + "|" + column("file_stem", id) + "|" +
                  column("image_kind", id) + "|" + column("rotation", id),
              "jpg|/lr/a|IMG_1|jpeg|0");
    EXPECT_EQ(column("external_source_id", id), "UUID-1");
    EXPECT_EQ(column("directory_path", result.imageIds[2]), "");

    // An absent rating leaves the stored one alone, unlike the explicit 0 above, which replaced 3.
    ImageMetadata noRating = record("/lr/a/IMG_1.JPG");
    ASSERT_EQ(mergeLightroomRecords({noRating}).updated, 1u);
    EXPECT_EQ(column("rating", id), "0");

    // Catalogued rows filled together, one of them by two records, which apply in their order.
    const int64_t other = photo("/lr/b/IMG_2.JPG");
    ImageMetadata firstFill = record("/lr/b/IMG_2.JPG");
    firstFill.cameraModel = "First";
    firstFill.rating = 2;
    ImageMetadata secondFill = record("/lr/b/IMG_2.JPG");
    secondFill.cameraModel = "Second";
    secondFill.rating = 4;
    secondFill.iso = 800;
    ImageMetadata plain = record("/lr/a/IMG_1.JPG");
    plain.colorLabel = "red";
    const MergeChunkResult filled = mergeLightroomRecords({firstFill, plain, secondFill});
    // Counts records, not rows: two of the three went to the same photo.
    EXPECT_EQ(filled.updated, 3u);
    EXPECT_EQ(filled.imageIds, (std::vector<int64_t>{other, id, other}));
    // The first record filled the empty model, so the second could not replace it. Ratings replace
    // each other, so 2 became 4, and the ISO that only the second record has was filled.
    EXPECT_EQ(column("camera_model", other) + "|" + column("rating", other) + "|" + column("iso", other),
              "First|4|800");
    EXPECT_EQ(column("color_label", id) + "|" + column("camera_make", id), "red|Maker");
}

TEST_F(LightroomMerge, ALargeBatchKeepsInputOrderAcrossCataloguedAndNewPaths)
{
    std::vector<ImageMetadata> earlier;
    // Every fourth number is catalogued in advance, 300 in all, so known and new paths alternate
    // throughout the large batch.
    for (int n = 0; n < 1200; n += 4)
        earlier.push_back(record("/lr/big/IMG_" + std::to_string(n) + ".JPG"));
    const MergeChunkResult first = mergeLightroomRecords(earlier);
    ASSERT_EQ(first.inserted, 300u);

    // More paths than one look-up slice, catalogued ones among them, and a repeated new path
    // that its second record fills.
    std::vector<ImageMetadata> batch;
    for (int n = 0; n < 1200; ++n)
        batch.push_back(record("/lr/big/IMG_" + std::to_string(n) + ".JPG"));
    batch.push_back(record("/lr/big/IMG_1199.JPG"));
    const MergeChunkResult result = mergeLightroomRecords(batch);
    EXPECT_EQ(result.inserted, 900u);
    // The 300 catalogued paths plus the repeat of IMG_1199. That number is not a multiple of 4, so
    // its first record is one of the 900 inserted.
    EXPECT_EQ(result.updated, 301u);
    ASSERT_EQ(result.imageIds.size(), batch.size());
    // The earlier batch held numbers 0, 4, 8 and so on, so number n was its record n / 4; number
    // 8, for example, must answer with first.imageIds[2].
    for (size_t n = 0; n < 1200; n += 4)
        EXPECT_EQ(result.imageIds[n], first.imageIds[n / 4]) << n;
    EXPECT_EQ(result.imageIds[1199], result.imageIds[1200]);
    std::map<int64_t, std::string> paths;
    {
        // The lock is held just for this block, and the paths are copied out for the comparisons
        // that follow.
        CatalogueGuard guard = lockCatalogue();
        Expected<Rows> rows = guard.connection().query("SELECT id, file_path FROM images", {});
        ASSERT_TRUE(rows.ok());
        while (rows->next())
            paths[*rows->row().get<int64_t>(0)] = *rows->row().get<std::string>(1);
    }
    EXPECT_EQ(paths.size(), 1200u);
    // An id that no row has would give an empty path from the map and fail here, so this checks
    // both that each id exists and that it belongs to its own record.
    for (size_t n = 0; n < batch.size(); ++n)
        EXPECT_EQ(paths[result.imageIds[n]], batch[n].filePath) << n;
}

TEST_F(LightroomMerge, CaptureDatesAreReplacedOnlyWhenProvenRead)
{
    const int64_t id = photo("/lr/blank.jpg");
    // Gives the row the same size and times as record(), so the bound merge below is not refused
    // as a changed photo.
    exec("UPDATE images SET capture_datetime = '   ', file_size = 1000, created_timestamp = 10, modified_timestamp = 20 "
         "WHERE id = ?",
         {id});
    ImageMetadata unbound = record("/lr/blank.jpg");
    unbound.captureDatetime = "2020:01:01 00:00:00";
    unbound.captureDateWasRead = true;
    mergeLightroomRecords({unbound});
    // The record says its date was read, but without an expected id that is not enough: the blank
    // date and the null marker both stay.
    EXPECT_EQ(column("capture_datetime", id) + "|" + column("capture_date_was_read", id), "   |<null>");

    ImageMetadata bound = unbound;
    // The expected id is the one difference from the record before, and it is what lets the blank
    // date be replaced and the marker set.
    bound.expectedImageId = id;
    mergeLightroomRecords({bound});
    EXPECT_EQ(column("capture_datetime", id) + "|" + column("capture_date_was_read", id), "2020:01:01 00:00:00|true");
}

TEST_F(LightroomMerge, AnExpectedPhotoThatChangedFailsTheWholeBatch)
{
    const int64_t id = photo("/lr/x.jpg");
    exec("UPDATE images SET file_size = 1000, created_timestamp = 10, modified_timestamp = 20 WHERE id = ?", {id});
    ImageMetadata wrongId = record("/lr/x.jpg");
    // Three ways for an expectation to fail: the path belongs to another id, the file was recorded
    // as replaced, or the path is not catalogued at all.
    wrongId.expectedImageId = id + 1;
    ImageMetadata replaced = record("/lr/x.jpg");
    replaced.expectedImageId = id;
    ImageMetadata missing = record("/lr/missing.jpg");
    missing.expectedImageId = 77;

    {
        // The table has to exist before the row below can be inserted. The lock is given up at the
        // end of the block, ahead of the calls that follow.
        CatalogueGuard guard = lockCatalogue();
        ASSERT_TRUE(guard.connection().execute(kCreateLabelFillTablesSql).ok());
    }
    // The recorded facts equal those of both the row and the record, so without this entry the
    // record with the right id would be accepted. It marks readings with these facts as belonging
    // to a file that was replaced.
    exec("INSERT INTO label_replaced_file_facts VALUES (?, 1000, 10, 20)", {id});
    for (const ImageMetadata& bad : {wrongId, replaced, missing}) {
        SCOPED_TRACE(bad.filePath);
        platform::testing::startLogLines();
        // The bad record stands between two good ones, so the batch has to undo a record before it
        // and skip the one after it. All three count as failed, and the message names the bad
        // path.
        const MergeChunkResult result = mergeLightroomRecords({record("/lr/new.jpg"), bad, record("/lr/later.jpg")});
        const std::string lines = platform::testing::takeLogLines();
        EXPECT_EQ(result, (MergeChunkResult{.failedRows = 3,
                                            .failureMessage = bad.filePath +
                                                              ": the expected photo was removed, replaced, or changed"}));
        EXPECT_EQ(lines, "merge_records_into: row failed for " + bad.filePath +
                             ": the expected photo was removed, replaced, or changed\n");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 1) << "nothing of the batches was written";
}

TEST_F(LightroomMerge, OutOfRangeCountsAreStoredAbsentAndARecordThatCannotBeWrittenFailsItsBatchByName)
{
    std::vector<ImageMetadata> batch;
    for (int n = 0; n < 11; ++n)
        batch.push_back(record("/lr/good" + std::to_string(n) + ".jpg"));
    ImageMetadata huge = record("/lr/huge.jpg");
    // The integer columns hold at most 2147483647. The width is one above that and the height
    // exactly on it, so the width is stored absent and the height is kept. The other two are far
    // above the limit.
    huge.bitDepth = 4294967295u;
    huge.pixelWidth = 2147483648u;
    huge.pixelHeight = 2147483647u;  // the largest the column holds
    huge.iso = 4000000000u;
    // Placed among the good records, so its id must come back at index 5.
    batch.insert(batch.begin() + 5, huge);

    const MergeChunkResult written = mergeLightroomRecords(batch);
    EXPECT_EQ(written.inserted, 12u);
    EXPECT_EQ(written.failedRows, 0u);
    ASSERT_EQ(written.imageIds.size(), batch.size());
    const int64_t hugeId = written.imageIds[5];
    EXPECT_EQ(column("bit_depth", hugeId), "<null>");
    EXPECT_EQ(column("pixel_width", hugeId), "<null>");
    EXPECT_EQ(column("pixel_height", hugeId), "2147483647");
    EXPECT_EQ(column("iso", hugeId), "<null>");

    // A batch of new and catalogued photos with one record past what a column holds.
    std::vector<ImageMetadata> mixed{record("/lr/good0.jpg"), record("/lr/fresh1.jpg"), record("/lr/fresh2.jpg")};
    // Gives the batch an update to a catalogued photo as well as inserts, so the checks at the end
    // cover the undoing of both.
    mixed[0].rating = 5;
    ImageMetadata unwritable = record("/lr/unwritable.jpg");
    // Unlike the counts above, a timestamp out of range is not stored as absent: it fails the
    // record and with it the batch.
    unwritable.modifiedTimestamp = int64_t{1} << 40;  // past what the timestamp column holds
    mixed.insert(mixed.begin() + 2, unwritable);
    platform::testing::startLogLines();
    const MergeChunkResult result = mergeLightroomRecords(mixed);
    const std::string lines = platform::testing::takeLogLines();
    EXPECT_EQ(result.inserted, 0u);
    EXPECT_EQ(result.updated, 0u);
    EXPECT_TRUE(result.imageIds.empty());
    // All four records count as failed, including the one already catalogued, and no ids are
    // returned.
    EXPECT_EQ(result.failedRows, mixed.size());
    ASSERT_TRUE(result.failureMessage);
    // rfind with position 0 tests for a prefix. The rest of the message is not compared.
    EXPECT_EQ(result.failureMessage->rfind("/lr/unwritable.jpg: ", 0), 0u) << *result.failureMessage;
    EXPECT_EQ(lines.rfind("merge_records_into: row failed for /lr/unwritable.jpg: ", 0), 0u) << lines;
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 12) << "no new photo of the failed batch was kept";
    EXPECT_EQ(column("rating", written.imageIds[0]), "<null>") << "nor an update";
}

TEST_F(LightroomMerge, AReturningPhotoGetsItsTombstoneBackAndLeavesTheUnreadableList)
{
    // The tombstone has the same path, size and capture date as the returning record, which is
    // what ties the two together.
    exec("INSERT INTO removed_image_tombstone (file_path, file_size, capture_datetime, rating, flag, color_label, "
         "rotation, capture_date_was_read) VALUES ('/lr/back.jpg', 1000, '2020:09:13 12:26:40', 4, 'pick', 'red', 0, "
         "TRUE)");
    exec("INSERT INTO removed_image_tombstone_keyword (file_path, label, path, status, origin, created_at, collection, "
         "color) VALUES ('/lr/back.jpg', 'Kept', 'Kept', 1, 1, TIMESTAMP '2020-01-01', FALSE, FALSE)");
    exec("INSERT INTO unreadable_file VALUES ('/lr/back.jpg', 1, 1, 1, 1, 'bad')");
    ImageMetadata back = record("/lr/back.jpg");
    back.captureDatetime = "2020:09:13 12:26:40";
    back.captureDateWasRead = true;
    back.rotation = 90;
    const MergeChunkResult result = mergeLightroomRecords({back});
    ASSERT_EQ(result.inserted, 1u);
    // Rating, flag and colour come from the tombstone because the record has none. The record's
    // own rotation of 90 wins over the stored 0.
    const int64_t id = result.imageIds[0];
    EXPECT_EQ(column("rating", id) + column("flag", id) + column("color_label", id) + column("rotation", id),
              "4pickred90");
    EXPECT_EQ(rowsOf(id), std::vector<std::string>{"Kept:1:1"});
    // A tombstone is used up once its curation is given back, and a path that is now catalogued is
    // no longer remembered as unreadable.
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM unreadable_file"), 0);
}

TEST_F(LightroomMerge, VideosUpsertByPath)
{
    LightroomVideoRecord clip{.filePath = "/lr/v/clip.MOV", .fileSize = 5, .fileName = "clip.MOV",
                              .fileExtension = "MOV", .createdTimestamp = 1, .modifiedTimestamp = 2,
                              .durationSeconds = 3.5, .rating = 2};
    LightroomVideoRecord later = clip;
    // Both records name one path, so the second updates the row that the first inserted. Its
    // duration of 9.0 loses to the stored 3.5, its frame rate fills a gap, its missing rating
    // leaves 2, and its flag is taken.
    later.durationSeconds = 9.0;
    later.frameRate = 25.0;
    later.rating.reset();
    later.flag = "reject";
    const MergeChunkResult result = mergeLightroomVideos({clip, later});
    EXPECT_EQ(result.inserted, 1u);
    EXPECT_EQ(result.updated, 1u);
    // Read the text as mov, /lr/v, 3.5, 25.0, 2 and reject. A NULL in any of these columns would
    // make the whole concatenation NULL, so this also proves that all of them are filled.
    EXPECT_EQ(value<std::string>("SELECT file_extension || directory_path || duration_seconds || frame_rate || rating || "
                                 "flag FROM videos"),
              "mov/lr/v3.525.02reject");
}

}  // namespace
}  // namespace ovelmere::core
