#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Rows.h"
#include "support/Expected.h"

namespace ovelmere::core {

// The catalogue's record of one photo or video, as every image-record read returns it.
// `indexedTimestamp`: UTC "YYYY-MM-DD HH:MM:SS"; `createdTimestamp`: seconds since 1970; `modifiedTimestamp`: seconds
// since 1970; `focalLength`: millimetres; `aperture`: f-number; `shutterSpeed`: seconds; `flag`: "pick", "reject";
// `rotation`: degrees.
using api::ImageRecord;
using api::MediaType;

// "is_video IS NOT TRUE", "is_video IS TRUE", or empty for both.
std::string_view mediaCondition(MediaType media);

// The RAW+JPEG collapse condition: hides a RAW file that has a JPEG or HEIF file of the
// same stem (case as stored) in the same directory.
extern const std::string_view kRawJpegCollapseCondition;

// "WHERE " + the caller's condition, the collapse condition and the media condition
// joined by " AND "; empty when there is no condition at all.
std::string imageFilterWhere(std::string_view condition, bool rawJpegCollapse, MediaType media);

// The 31-column select list, ending in the computed duplicate-group column (or NULL).
std::string imageRecordProjectionList(bool computedDuplicateGroup);
// The duplicate-group window: rows sharing capture time, camera model, size, image kind
// and file stem (any case) form a group named by the id of its smallest file path.
extern const std::string_view kDuplicateGroupColumn;

// "SELECT <projection> FROM images <where>", wrapped so that only each duplicate group's
// named member remains when `hideDuplicates`. No ORDER BY.
std::string imageRecordProjectionSql(std::string_view whereClause, bool hideDuplicates);
// The id cursor: rows with id > ?1 in id order, at most ?2, no duplicate detection.
std::string imageRecordsAfterSql(MediaType media);
// Rows whose id is in the list (decimal literals); no ORDER BY. Empty ids give no SQL.
std::optional<std::string> imageRecordsByIdsSql(const std::vector<int64_t>& ids);

// Converts one row of any projection statement; fails with the first column that cannot
// be read. iso, pixel sizes, bit depth and rotation keep their low 32 bits, rating its
// low 8.
Expected<ImageRecord> imageRecordFromRow(const Row& row);

// Whole seconds since 1970 as UTC "YYYY-MM-DD HH:MM:SS".
std::string utcDateTimeText(int64_t secondsSince1970);

}  // namespace ovelmere::core
