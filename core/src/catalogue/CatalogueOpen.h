#pragma once

#include <optional>
#include <string>

#include "sql/Connection.h"

namespace ovelmere::core {

// Opens the catalogue database file at `path` (created when absent) and brings it to the
// current schema: the schema batch, the unreadable-file and search-index tables, the
// directory_path repair and its index, retired index removal, the similar-stack origin
// back-fill, the REAL -> DOUBLE measurement conversion, the row migration and the
// film-negative keyword back-fill, then a checkpoint; commits on the connection then checkpoint
// only past 64 MiB of write-ahead log. Every step is additive or guarded,
// so a current file is left unchanged. Answers the connection, or nothing when the open
// was abandoned; the reasons are written to standard error only. A write-ahead log DuckDB
// cannot open, cannot replay or would discard whole abandons the open and is left as it is;
// one that only ends in a torn entry, as a crash leaves it, is replayed up to that entry.
// Runs on the caller's thread, before anyone else can see the connection.
std::optional<Connection> openAndMigrateCatalogue(const std::string& path);

// The indexes on focus and face columns that older files may have; dropped at every open.
inline constexpr const char* kFocusWritebackRetiredIndexes[] = {
    "idx_focus_score",           "idx_focus_human_score",       "idx_focus_animal_score",
    "idx_focus_foreground_score", "idx_focus_saliency_score",   "idx_focus_animal_pose_score",
    "idx_focus_whole_image_score", "idx_focus_analysis_status", "idx_face_count",
    "idx_face_quality_best",      "idx_face_quality_average",   "idx_face_quality_min",
    "idx_face_eyes_open_count",   "idx_face_blink_risk_count",
};

// The indexes on the curation columns, which older files have; dropped at every open. DuckDB runs
// an UPDATE of an indexed column as a delete plus an insert, and these three-to-six-valued indexes
// made that superlinear: flagging 300,000 photos took 42 s with them and 0.1 s without, while a
// filter on the columns scans a million rows in milliseconds either way.
inline constexpr const char* kCurationRetiredIndexes[] = {"idx_rating", "idx_flag", "idx_color_label"};

}  // namespace ovelmere::core
