/*
 * Builds the SELECT statements for image records and turns their rows into ImageRecord values. The
 * statements share one select list, and imageRecordFromRow reads it by position, so a column
 * added, removed or moved in the list must change there too. The builders return text and run
 * nothing; the filter text from imageFilterWhere can be passed to imageRecordProjectionSql as its
 * WHERE clause.
 */
#include "catalogue/ImageRecord.h"

#include <cstdio>
#include <vector>

#include "sql/SqlLists.h"

namespace ovelmere::core {

// The subquery calls its own copy j and refers to the outer row as images, so the condition works
// only where the outer table is named images without an alias.
const std::string_view kRawJpegCollapseCondition =
    "NOT (image_kind = 'raw' AND EXISTS ( SELECT 1 FROM images j WHERE j.image_kind IN ('jpeg', 'heif') AND "
    "j.file_stem = images.file_stem AND j.directory_path = images.directory_path ))";

// PARTITION BY puts NULLs together, so without the first WHEN undated files alike in the other
// columns would form a group. A row alone in its partition gets NULL. With ids 7 (b/x.jpg) and 9
// (a/x.jpg) in one partition, both rows get 9, because a/x.jpg sorts first.
const std::string_view kDuplicateGroupColumn =
    "CASE WHEN capture_datetime IS NULL THEN NULL WHEN COUNT(*) OVER ( PARTITION BY capture_datetime, camera_model, "
    "pixel_width, pixel_height, image_kind, LOWER(file_stem) ) = 1 THEN NULL ELSE FIRST_VALUE(id) OVER ( PARTITION BY "
    "capture_datetime, camera_model, pixel_width, pixel_height, image_kind, LOWER(file_stem) ORDER BY file_path ASC "
    "ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING ) END AS duplicate_group_id";

std::string_view mediaCondition(MediaType media)
{
    switch (media) {
    // IS NOT TRUE also keeps rows whose is_video is NULL, which "= FALSE" would drop.
    case MediaType::stillsOnly: return "is_video IS NOT TRUE";
    case MediaType::videosOnly: return "is_video IS TRUE";
    case MediaType::both: return "";
    }
    return "";
}

std::string imageFilterWhere(std::string_view condition, bool rawJpegCollapse, MediaType media)
{
    std::vector<std::string> conditions;
    // The text goes in as it is, without parentheses. AND binds tighter than OR, so a condition
    // with an OR at its top level must bring its own.
    if (!condition.empty())
        conditions.emplace_back(condition);
    if (rawJpegCollapse)
        conditions.emplace_back(kRawJpegCollapseCondition);
    if (const std::string_view mediaText = mediaCondition(media); !mediaText.empty())
        conditions.emplace_back(mediaText);
    if (conditions.empty())
        return {};
    return "WHERE " + joinTexts(conditions, " AND ");
}

// The text begins with a space because callers put it directly after "SELECT". Both forms give the
// last column the same name and place, so one row reader serves both.
std::string imageRecordProjectionList(bool computedDuplicateGroup)
{
    return std::string(
               " id, epoch(indexed_timestamp) as indexed_ts_epoch, file_path, file_size, file_name, file_extension, "
               "created_timestamp, modified_timestamp, camera_make, camera_model, lens_model, focal_length, aperture, "
               "shutter_speed, iso, capture_datetime, pixel_width, pixel_height, color_space, bit_depth, "
               "gps_latitude, gps_longitude, gps_altitude, copyright, creator, description, rating, flag, "
               "color_label, rotation, ") +
           (computedDuplicateGroup ? std::string(kDuplicateGroupColumn)
                                   : std::string("CAST(NULL AS BIGINT) AS duplicate_group_id"));
}

std::string imageRecordProjectionSql(std::string_view whereClause, bool hideDuplicates)
{
    // The window sees the rows that pass the WHERE clause, so groups form among those alone: a
    // copy that the filter leaves out neither counts nor gives its id to the group.
    const std::string shown = "SELECT" + imageRecordProjectionList(true) + " FROM images " + std::string(whereClause);
    if (!hideDuplicates)
        return shown;
    // A window result cannot be tested in the WHERE of the SELECT that computes it, hence the
    // outer query. Rows without a group have NULL and stay.
    return "SELECT * FROM (" + shown + ") WHERE (duplicate_group_id IS NULL OR id = duplicate_group_id)";
}

std::string imageRecordsAfterSql(MediaType media)
{
    const std::string_view mediaText = mediaCondition(media);
    // To read on, the caller passes the last id it received as the next ?1; starting after an id,
    // not at an offset, keeps pages from shifting when earlier rows are deleted.
    return "SELECT" + imageRecordProjectionList(false) + " FROM images WHERE id > ?1" +
           (mediaText.empty() ? std::string() : " AND " + std::string(mediaText)) + " ORDER BY id ASC LIMIT ?2";
}

std::optional<std::string> imageRecordsByIdsSql(const std::vector<int64_t>& ids)
{
    const std::optional<std::string> condition = idInList(ids);
    if (!condition)
        return std::nullopt;
    // Duplicate groups are computed among the listed ids alone, so a photo whose copy is not in
    // the list comes back without a group.
    return "SELECT" + imageRecordProjectionList(true) + " FROM images WHERE " + *condition;
}

std::string utcDateTimeText(int64_t secondsSince1970)
{
    // Days to civil date (proleptic Gregorian), after H. Hinnant's algorithm.
    int64_t days = secondsSince1970 / 86400;
    int64_t secondOfDay = secondsSince1970 % 86400;
    // Division truncates toward zero, so times before 1970 need a step back: -1 gives day 0 and
    // second -1, corrected to day -1 and second 86399, which is 1969-12-31 23:59:59.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Counts days from 0000-03-01, in eras of 400 years or 146097 days. Day 0 gives z 719468, era
    // 4, dayOfEra 135080, yearOfEra 369 and dayOfYear 306.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March, which puts the leap day at the end of the year. Day 306 gives mp
    // 10, so day 1, month 1, and the year goes up by one for January and February: 369 + 1600 + 1
    // = 1970.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day),
                  static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
                  static_cast<long long>(secondOfDay % 60));
    return buffer;
}

namespace {

// Going through uint64_t drops the high bits instead of failing: a stored 300 read as uint8_t
// becomes 44, and -1 becomes 255. NULL stays absent.
template <class Narrow>
std::optional<Narrow> lowBits(const std::optional<int64_t>& value)
{
    if (!value)
        return std::nullopt;
    return static_cast<Narrow>(static_cast<uint64_t>(*value));
}

}  // namespace

Expected<ImageRecord> imageRecordFromRow(const Row& row)
{
    RowReader read(row);
    ImageRecord record;
    record.id = read.get<int64_t>(0);
    record.indexedTimestamp = utcDateTimeText(read.get<int64_t>(1));
    record.filePath = read.get<std::string>(2);
    record.fileSize = static_cast<uint64_t>(read.get<int64_t>(3));
    record.fileName = read.get<std::string>(4);
    record.fileExtension = read.get<std::optional<std::string>>(5);
    record.createdTimestamp = read.get<int64_t>(6);
    record.modifiedTimestamp = read.get<int64_t>(7);
    record.cameraMake = read.get<std::optional<std::string>>(8);
    record.cameraModel = read.get<std::optional<std::string>>(9);
    record.lensModel = read.get<std::optional<std::string>>(10);
    record.focalLength = read.get<std::optional<double>>(11);
    record.aperture = read.get<std::optional<double>>(12);
    record.shutterSpeed = read.get<std::optional<double>>(13);
    record.iso = lowBits<uint32_t>(read.get<std::optional<int64_t>>(14));
    record.captureDatetime = read.get<std::optional<std::string>>(15);
    record.pixelWidth = lowBits<uint32_t>(read.get<std::optional<int64_t>>(16));
    record.pixelHeight = lowBits<uint32_t>(read.get<std::optional<int64_t>>(17));
    record.colorSpace = read.get<std::optional<std::string>>(18);
    record.bitDepth = lowBits<uint32_t>(read.get<std::optional<int64_t>>(19));
    record.gpsLatitude = read.get<std::optional<double>>(20);
    record.gpsLongitude = read.get<std::optional<double>>(21);
    record.gpsAltitude = read.get<std::optional<double>>(22);
    record.copyright = read.get<std::optional<std::string>>(23);
    record.creator = read.get<std::optional<std::string>>(24);
    record.description = read.get<std::optional<std::string>>(25);
    record.rating = lowBits<uint8_t>(read.get<std::optional<int64_t>>(26));
    record.flag = read.get<std::optional<std::string>>(27);
    record.colorLabel = read.get<std::optional<std::string>>(28);
    record.rotation = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(read.get<int64_t>(29))));
    record.duplicateGroupId = read.get<std::optional<int64_t>>(30);
    // One check after the last column covers all the reads above; on failure the partly filled
    // record is dropped.
    if (!read.ok())
        return fail(read.error());
    return record;
}

}  // namespace ovelmere::core
