#include "ingest/IngestStatements.h"

#include <vector>

#include "catalogue/CatalogueSchema.h"
#include "sql/SqlLists.h"

namespace ovelmere::core::ingest {

namespace {

constexpr std::string_view kColumns =
    "file_path, file_size, file_name, file_extension, file_stem, image_kind, directory_path, created_timestamp, "
    "modified_timestamp, camera_make, camera_model, lens_model, focal_length, aperture, shutter_speed, iso, "
    "capture_datetime, pixel_width, pixel_height, color_space, bit_depth, gps_latitude, gps_longitude, "
    "gps_altitude, copyright, creator, description, rating, flag, color_label, is_video, duration_seconds, "
    "frame_rate, video_kind, video_codec, video_bitrate, color_primaries, color_transfer, color_matrix, "
    "color_range, dv_profile, has_audio, audio_codec, audio_channels, audio_sample_rate, audio_bitrate, "
    "live_photo_id, rotation, capture_date_was_read";

constexpr std::string_view kStagingTable =
    "CREATE TEMP TABLE IF NOT EXISTS ingest_bulk_staging ( ord BIGINT, file_path VARCHAR, file_size BIGINT, "
    "file_name VARCHAR, file_extension VARCHAR, file_stem VARCHAR, image_kind VARCHAR, created_timestamp BIGINT, "
    "modified_timestamp BIGINT, camera_make VARCHAR, camera_model VARCHAR, lens_model VARCHAR, focal_length DOUBLE, "
    "aperture DOUBLE, shutter_speed DOUBLE, iso BIGINT, capture_datetime VARCHAR, pixel_width BIGINT, "
    "pixel_height BIGINT, color_space VARCHAR, bit_depth BIGINT, gps_latitude DOUBLE, gps_longitude DOUBLE, "
    "gps_altitude DOUBLE, copyright VARCHAR, creator VARCHAR, description VARCHAR, rating BIGINT, flag VARCHAR, "
    "color_label VARCHAR, is_video BOOLEAN, duration_seconds DOUBLE, frame_rate DOUBLE, video_kind VARCHAR, "
    "video_codec VARCHAR, video_bitrate BIGINT, color_primaries VARCHAR, color_transfer VARCHAR, "
    "color_matrix VARCHAR, color_range VARCHAR, dv_profile INTEGER, has_audio BOOLEAN, audio_codec VARCHAR, "
    "audio_channels INTEGER, audio_sample_rate INTEGER, audio_bitrate BIGINT, live_photo_id VARCHAR, "
    "rotation INTEGER, capture_date_was_read BOOLEAN)";

std::string parameter(std::size_t number)
{
    return "?" + std::to_string(number);
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::vector<std::string> insertColumnNames()
{
    std::vector<std::string> names;
    std::string_view rest = kColumns;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string name = trimmed(rest.substr(0, comma));
        if (!name.empty())
            names.push_back(std::move(name));
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return names;
}

namespace {

// The staging table has no directory_path: the insert computes it from file_path.
std::vector<std::string> stagedColumnNames()
{
    return ingestColumnList(kColumns);
}

}  // namespace

std::string_view insertColumnList()
{
    return kColumns;
}

namespace {

// One VALUES row binding its record's 48 values from ?(first) on.
std::string valuesRow(std::size_t first)
{
    const std::size_t base = first - 1;
    std::string row = parameter(base + 1) + ", " + parameter(base + 2) + ", " + parameter(base + 3) + ", LOWER(" +
                      parameter(base + 4) + "), " + parameter(base + 5) + ", " + parameter(base + 6) + ", " +
                      directoryPathExpression(parameter(base + 1));
    for (std::size_t k = 7; k <= 46; ++k)
        row += ", " + parameter(base + k);
    row += ", COALESCE(" + parameter(base + 47) + ", 0), " + parameter(base + 48);
    return row;
}

}  // namespace

std::string valuesInsertStatement(std::size_t rows)
{
    std::string sql = "INSERT OR IGNORE INTO images (";
    sql += kColumns;
    sql += ") VALUES ";
    for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0)
            sql += ", ";
        sql += "(" + valuesRow(kValuesPerRecord * r + 1) + ")";
    }
    return sql;
}

std::string derivedColumnsStatement(std::size_t records)
{
    std::string values;
    for (std::size_t o = 0; o < records; ++o)
        values += (o > 0 ? ", (" : "(") + std::to_string(o) + ", CAST(" + parameter(2 * o + 1) + " AS VARCHAR), CAST(" +
                  parameter(2 * o + 2) + " AS VARCHAR))";
    return "SELECT v.o, nextval('images_id_seq'), " + directoryPathExpression("v.p") + ", LOWER(v.e) FROM (VALUES " +
           values + ") v(o, p, e)";
}

std::string valuesInsertReturningStatement(std::size_t rows)
{
    return valuesInsertStatement(rows) + " RETURNING file_path, id";
}

std::string_view createStagingTableStatement()
{
    return kStagingTable;
}

namespace {

std::string stagedSelectList()
{
    std::string select;
    for (const std::string& name : stagedColumnNames()) {
        if (!select.empty())
            select += ", ";
        if (name == "rotation")
            select += "COALESCE(s.rotation, 0)";
        else if (name == "file_extension")
            select += "LOWER(s.file_extension)";
        else
            select += "s." + name;
        if (name == "image_kind")
            select += ", " + directoryPathExpression("s.file_path");
    }
    return select;
}

}  // namespace

std::string stagingInsertStatement()
{
    return "INSERT INTO images (" + std::string(kColumns) + ") SELECT " + stagedSelectList() +
           " FROM ingest_bulk_staging s ORDER BY s.ord RETURNING file_path, id";
}

}  // namespace ovelmere::core::ingest
