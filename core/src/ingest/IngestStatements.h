#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ovelmere::core::ingest {

// Number of parameters one record binds in the VALUES insert and columns it fills in the staging
// table after `ord`.
inline constexpr std::size_t kValuesPerRecord = 48;

// The 49 columns every insert into `images` names, in order.
std::string_view insertColumnList();

// "INSERT OR IGNORE INTO images (...) VALUES (...), ..." for `rows` records (at least 1). Row r
// binds its 48 values at ?(48r+1) to ?(48r+48);
// directory_path is computed from the path parameter.
std::string valuesInsertStatement(std::size_t rows);

// valuesInsertStatement followed by " RETURNING file_path, id".
std::string valuesInsertReturningStatement(std::size_t rows);

// "SELECT file_path FROM images WHERE file_path IN (?1, ..., ?n)" for n paths (at least 1).
std::string cataloguedPathsStatement(std::size_t paths);

// The temporary table that set-based inserts read from: `ord`, then the 48 values.
std::string_view createStagingTableStatement();

// "INSERT INTO images (...) SELECT ... FROM ingest_bulk_staging s ORDER BY s.ord RETURNING
// file_path, id".
std::string stagingInsertStatement();

// As stagingInsertStatement, each row taking its `ord` as its id.
std::string stagingInsertWithIdsStatement();

}  // namespace ovelmere::core::ingest
