#pragma once

#include <string_view>

namespace ovelmere::core {

// The connection's temporary tables of the label fill: the staged readings, and the file facts
// of rows whose file was replaced, so that a reading taken from the old file is never applied.
inline constexpr std::string_view kCreateLabelFillTablesSql =
    "CREATE TEMP TABLE IF NOT EXISTS label_fill_staging (file_path VARCHAR, camera_make VARCHAR, camera_model "
    "VARCHAR, lens_model VARCHAR, focal_length DOUBLE, aperture DOUBLE, shutter_speed DOUBLE, iso BIGINT, "
    "capture_datetime VARCHAR, pixel_width BIGINT, pixel_height BIGINT, color_space VARCHAR, bit_depth BIGINT, "
    "gps_latitude DOUBLE, gps_longitude DOUBLE, gps_altitude DOUBLE, copyright VARCHAR, creator VARCHAR, "
    "description VARCHAR, expected_image_id BIGINT, capture_date_was_read BOOLEAN, file_size BIGINT, "
    "created_timestamp BIGINT, modified_timestamp BIGINT); CREATE TEMP TABLE IF NOT EXISTS label_replaced_file_facts "
    "(image_id BIGINT, file_size BIGINT, created_timestamp BIGINT, modified_timestamp BIGINT, PRIMARY KEY "
    "(image_id, file_size, created_timestamp, modified_timestamp))";

}  // namespace ovelmere::core
