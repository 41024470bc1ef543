// The image-record projection read back from a real catalogue file.
#include "catalogue/ImageRecord.h"

#include <gtest/gtest.h>

#include "CatalogueRows.h"
#include "catalogue/CatalogueOpen.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::core {
namespace {

// Each test works on a new catalogue file in its own temporary folder, built by the real
// migrations, so the projection runs against the actual table definition.
class ImageRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::optional<Connection> opened = openAndMigrateCatalogue((m_dir / "catalogue.db").string());
        // A fatal failure in SetUp keeps the test body from running, so no test reaches
        // catalogue() with nothing behind it.
        ASSERT_TRUE(opened.has_value());
        m_catalogue.emplace(std::move(*opened));
    }

    // Inserts a minimal photo; answers its id.
    int64_t addPhoto(const std::string& path, const std::string& kind, const std::optional<std::string>& capture,
                     const std::string& camera = "X100", bool video = false)
    {
        // Capture time and camera can be varied because they decide whether photos count as
        // duplicates. The pixel size is the same for every photo, so it cannot be what tells two
        // of them apart.
        return testing::insertPhoto(*m_catalogue, {.path = path,
                                                   .isVideo = video,
                                                   .kind = kind,
                                                   .fileSize = 1,
                                                   .columns = {{"camera_model", camera},
                                                               {"capture_datetime", capture},
                                                               {"pixel_width", 6000},
                                                               {"pixel_height", 4000}}});
    }

    // Runs a query and converts its rows. A row that cannot be read fails the test, so tests that
    // expect such a row must use catalogue() directly.
    std::vector<ImageRecord> read(const std::string& sql, const std::vector<SqlParam>& params = {})
    {
        std::vector<ImageRecord> records;
        Expected<Rows> rows = m_catalogue->query(sql, params);
        EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : rows.error()) << "\n" << sql;
        // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a
        // value, so the early return is explicit.
        if (!rows.ok())
            return records;
        while (rows->next()) {
            Expected<ImageRecord> record = imageRecordFromRow(rows->row());
            EXPECT_TRUE(record.ok()) << (record.ok() ? "" : record.error());
            if (record.ok())
                records.push_back(*record);
        }
        // Sorting by id makes the comparisons independent of the order the SQL produced; tests
        // built on this helper therefore prove nothing about that order.
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return records;
    }

    std::vector<int64_t> ids(const std::vector<ImageRecord>& records)
    {
        std::vector<int64_t> out;
        for (const ImageRecord& record : records)
            out.push_back(record.id);
        return out;
    }

    Connection& catalogue() { return *m_catalogue; }

private:
    // Declared before the connection because members are destroyed in reverse order: the catalogue
    // closes first, and its folder is removed afterwards.
    ovelmere::testing::TempDir m_dir;
    std::optional<Connection> m_catalogue;
};

TEST_F(ImageRecordTest, ReadsBackEveryFieldAsWritten)
{
    // Each value differs from its neighbours where columns share a type, so two swapped columns in
    // the projection would show. The file size is beyond 32 bits for the same purpose: a narrow
    // read would change it.
    ASSERT_TRUE(catalogue()
                    .run("INSERT INTO images (file_path, file_size, file_name, file_extension, file_stem, image_kind, "
                         "directory_path, created_timestamp, modified_timestamp, camera_make, camera_model, "
                         "lens_model, focal_length, aperture, shutter_speed, iso, capture_datetime, pixel_width, "
                         "pixel_height, color_space, bit_depth, gps_latitude, gps_longitude, gps_altitude, "
                         "copyright, creator, description, rating, flag, color_label, rotation, indexed_timestamp) "
                         "VALUES ('/p/a.nef', 5000000000, 'a.nef', 'nef', 'a', 'raw', '/p', 1600000000, 1600000001, "
                         "'Nikon', 'Z 6', '50mm', 50.0, 1.8, 0.004, 3200, '2020:09:13 12:26:40', 6048, 4024, "
                         "'Adobe RGB', 14, 51.5, -0.12, 35.25, '(c) me', 'me', 'a walk', 5, 'pick', 'red', 270, "
                         "TIMESTAMP '2021-02-28 23:59:58')")
                    .ok());
    // An empty condition selects the whole table.
    const std::vector<ImageRecord> records = read(imageRecordProjectionSql("", false));
    ASSERT_EQ(records.size(), 1u);
    // The id is assigned by the catalogue and is copied from the result; the other fields are
    // literals. The indexed time is a TIMESTAMP that comes back as text, the file times stay
    // integers, and the capture time keeps its own colon format.
    const ImageRecord expected{.id = records[0].id,
                               .indexedTimestamp = "2021-02-28 23:59:58",
                               .filePath = "/p/a.nef",
                               .fileSize = 5000000000,
                               .fileName = "a.nef",
                               .fileExtension = "nef",
                               .createdTimestamp = 1600000000,
                               .modifiedTimestamp = 1600000001,
                               .cameraMake = "Nikon",
                               .cameraModel = "Z 6",
                               .lensModel = "50mm",
                               .focalLength = 50.0,
                               .aperture = 1.8,
                               .shutterSpeed = 0.004,
                               .iso = 3200,
                               .captureDatetime = "2020:09:13 12:26:40",
                               .pixelWidth = 6048,
                               .pixelHeight = 4024,
                               .colorSpace = "Adobe RGB",
                               .bitDepth = 14,
                               .gpsLatitude = 51.5,
                               .gpsLongitude = -0.12,
                               .gpsAltitude = 35.25,
                               .copyright = "(c) me",
                               .creator = "me",
                               .description = "a walk",
                               .rating = 5,
                               .flag = "pick",
                               .colorLabel = "red",
                               .rotation = 270,
                               .duplicateGroupId = std::nullopt};
    EXPECT_EQ(records[0], expected);
}

TEST_F(ImageRecordTest, NullColumnsBecomeAbsentAndRequiredNullsFailTheRow)
{
    // Just the columns a photo needs are named, so the rest are NULL or take their default.
    ASSERT_TRUE(catalogue()
                    .execute("INSERT INTO images (file_path, file_size, file_name, created_timestamp, "
                             "modified_timestamp, indexed_timestamp) VALUES ('/p/b.jpg', 1, 'b.jpg', 2, 3, "
                             "TIMESTAMP '1970-01-01 00:00:00')")
                    .ok());
    // The statement takes two parameters, the exclusive cursor and the page limit, both passed as
    // 64-bit integers.
    std::vector<ImageRecord> records = read(imageRecordsAfterSql(MediaType::both), {int64_t{0}, int64_t{10}});
    ASSERT_EQ(records.size(), 1u);
    const ImageRecord& record = records[0];
    EXPECT_EQ(record.indexedTimestamp, "1970-01-01 00:00:00");
    EXPECT_EQ(record.rotation, 0);  // column default
    EXPECT_EQ(record.fileExtension, std::nullopt);
    EXPECT_EQ(record.cameraModel, std::nullopt);
    EXPECT_EQ(record.focalLength, std::nullopt);
    EXPECT_EQ(record.iso, std::nullopt);
    EXPECT_EQ(record.rating, std::nullopt);
    EXPECT_EQ(record.flag, std::nullopt);
    EXPECT_EQ(record.duplicateGroupId, std::nullopt);

    // There is no WHERE because the table holds a single row.
    ASSERT_TRUE(catalogue().execute("UPDATE images SET rotation = NULL").ok());
    // Queried by hand because read() would report the unreadable row as a test failure.
    Expected<Rows> rows = catalogue().query(imageRecordProjectionSql("", false));
    ASSERT_TRUE(rows.ok());
    ASSERT_TRUE(rows->next());
    Expected<ImageRecord> unreadable = imageRecordFromRow(rows->row());
    // The query and the step to the row both succeed; it is the conversion that fails, which lets
    // callers set aside one row and continue with the next.
    ASSERT_FALSE(unreadable.ok());
    // The error must name the column, or nobody could tell which value made the row unreadable.
    EXPECT_NE(unreadable.error().find("rotation"), std::string::npos) << unreadable.error();
}

// Values too wide for their field are cut down and do not fail the row. 257 is 0x101, whose low 8
// bits are 1; -1 read as an unsigned 32-bit number is UINT32_MAX; -90 fits and keeps its sign.
TEST_F(ImageRecordTest, NarrowFieldsKeepTheirLowBits)
{
    ASSERT_TRUE(catalogue()
                    .execute("INSERT INTO images (file_path, file_size, file_name, created_timestamp, "
                             "modified_timestamp, rating, rotation, iso) VALUES ('/p/c.jpg', 1, 'c.jpg', 0, 0, 257, "
                             "-90, -1)")
                    .ok());
    const std::vector<ImageRecord> records = read(imageRecordProjectionSql("", false));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].rating, 1);
    EXPECT_EQ(records[0].rotation, -90);
    EXPECT_EQ(records[0].iso, UINT32_MAX);
}

// Photos are duplicates when stem, capture time and camera agree, with case ignored in the stem.
// The undated photo and the one from another camera each lack one of these.
TEST_F(ImageRecordTest, DuplicatesGroupUnderTheSmallestPath)
{
    const std::string capture = "2020:01:01 10:00:00";
    const int64_t upper = addPhoto("/b/IMG_1.JPG", "jpeg", capture);
    const int64_t lower = addPhoto("/a/img_1.jpg", "jpeg", capture);  // same stem but for case
    const int64_t undated = addPhoto("/c/IMG_1.JPG", "jpeg", std::nullopt);
    const int64_t otherCamera = addPhoto("/d/IMG_1.JPG", "jpeg", capture, "Z 6");

    std::vector<ImageRecord> shown = read(imageRecordProjectionSql("", false));
    ASSERT_EQ(shown.size(), 4u);
    for (const ImageRecord& record : shown) {
        SCOPED_TRACE(record.filePath);
        // The group carries the id of /a/img_1.jpg, which was added second: the smaller path
        // decides, not the smaller id.
        if (record.id == upper || record.id == lower)
            EXPECT_EQ(record.duplicateGroupId, lower);
        else
            EXPECT_EQ(record.duplicateGroupId, std::nullopt);
    }
    // With the flag on, one photo stands for the group and the ungrouped photos remain. A missing
    // capture time never counts as a match.
    EXPECT_EQ(ids(read(imageRecordProjectionSql("", true))), (std::vector<int64_t>{lower, undated, otherCamera}));

    // Duplicates are found among the selected rows only.
    const std::vector<ImageRecord> alone =
        read(imageRecordProjectionSql(imageFilterWhere("file_path LIKE '/b/%'", false, MediaType::both), true));
    // The flag is on, yet this photo is kept: its partner in /a was filtered out first, so there
    // is no group to collapse.
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].id, upper);
    EXPECT_EQ(alone[0].duplicateGroupId, std::nullopt);
}

// A RAW is hidden when a JPEG or HEIF of the same stem lies in the same folder, with case
// respected. That hides two of the four RAW files: the first beside its JPEG and X.NEF beside its
// HEIC.
TEST_F(ImageRecordTest, RawJpegCollapseHidesOnlyPartneredRaws)
{
    const int64_t raw = addPhoto("/a/DSC_1.NEF", "raw", std::nullopt);
    const int64_t jpeg = addPhoto("/a/DSC_1.JPG", "jpeg", std::nullopt);
    const int64_t rawElsewhere = addPhoto("/b/DSC_1.NEF", "raw", std::nullopt);
    const int64_t rawOtherCase = addPhoto("/a/dsc_1.NEF", "raw", std::nullopt);
    const int64_t rawBesideHeif = addPhoto("/c/X.NEF", "raw", std::nullopt);
    const int64_t heif = addPhoto("/c/X.HEIC", "heif", std::nullopt);

    EXPECT_EQ(ids(read(imageRecordProjectionSql(imageFilterWhere("", true, MediaType::both), false))),
              (std::vector<int64_t>{jpeg, rawElsewhere, rawOtherCase, heif}));
    // Without the collapse the same filter returns every photo, so the missing RAW files above
    // were hidden by the flag alone.
    EXPECT_EQ(ids(read(imageRecordProjectionSql(imageFilterWhere("", false, MediaType::both), false))),
              (std::vector<int64_t>{raw, jpeg, rawElsewhere, rawOtherCase, rawBesideHeif, heif}));
}

TEST_F(ImageRecordTest, MediaConditionsAndCursorPages)
{
    const int64_t still = addPhoto("/a/1.jpg", "jpeg", std::nullopt);
    const int64_t video = addPhoto("/a/2.mov", "other", std::nullopt, "X100", true);
    const int64_t later = addPhoto("/a/3.jpg", "jpeg", std::nullopt);

    // With nothing to filter there is no WHERE at all, so the result can be placed in a statement
    // as it is.
    EXPECT_EQ(imageFilterWhere("", false, MediaType::both), "");
    // IS NOT TRUE also accepts NULL, so a photo whose video flag was never set counts as a still;
    // a comparison with FALSE would lose it.
    EXPECT_EQ(imageFilterWhere("rating >= 3", false, MediaType::stillsOnly),
              "WHERE rating >= 3 AND is_video IS NOT TRUE");
    EXPECT_EQ(ids(read(imageRecordProjectionSql(imageFilterWhere("", false, MediaType::videosOnly), false))),
              std::vector<int64_t>{video});
    // Starting after the first photo, the video is passed over and does not use up the limit.
    EXPECT_EQ(ids(read(imageRecordsAfterSql(MediaType::stillsOnly), {still, int64_t{5}})),
              std::vector<int64_t>{later});
    // The limit of 2 ends the page before the third photo.
    EXPECT_EQ(ids(read(imageRecordsAfterSql(MediaType::both), {int64_t{0}, int64_t{2}})),
              (std::vector<int64_t>{still, video}));
    // The ids are given newest first, but read() sorts, so this checks which rows are found and
    // not their order.
    EXPECT_EQ(ids(read(*imageRecordsByIdsSql({later, still}))), (std::vector<int64_t>{still, later}));
    // An empty id list gives no statement at all, so callers must test the result before using it.
    EXPECT_EQ(imageRecordsByIdsSql({}), std::nullopt);
}

TEST(UtcDateTimeText, WritesZeroPaddedGregorianDates)
{
    struct Case {
        int64_t seconds;
        const char* text;
    };
    // The cases sit on leap-year edges: 2000 is divisible by 400 and has a 29 February, while 2100
    // is not and its February ends with the 28th. The 2100 value also exceeds a signed 32-bit
    // count of seconds, and zero shows the padding of each part.
    const Case cases[] = {
        {0, "1970-01-01 00:00:00"},
        {951782400, "2000-02-29 00:00:00"},
        {4107542399, "2100-02-28 23:59:59"},
        {1700000000, "2023-11-14 22:13:20"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utcDateTimeText(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace ovelmere::core
