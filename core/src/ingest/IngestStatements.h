#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ovelmere::core::ingest {

// Number of parameters one record binds in the VALUES insert and columns it fills in the staging
// table after `ord`.
inline constexpr std::size_t kValuesPerRecord = 48;

// The 49 columns every insert into `images` names, in order.
std::string_view insertColumnList();

// The same 49 columns as names, in order.
std::vector<std::string> insertColumnNames();

// For n records: "(o, id, directory_path, file_extension)" per record o (0 .. n-1), the id drawn
// from the images sequence and the two columns as every insert computes them from the path ?(2o+1)
// and the extension ?(2o+2).
std::string derivedColumnsStatement(std::size_t records);

// "INSERT OR IGNORE INTO images (...) VALUES (...), ..." for `rows` records (at least 1). Row r
// binds its 48 values at ?(48r+1) to ?(48r+48);
// directory_path is computed from the path parameter.
std::string valuesInsertStatement(std::size_t rows);

// valuesInsertStatement followed by " RETURNING file_path, id".
std::string valuesInsertReturningStatement(std::size_t rows);

// The temporary table that set-based inserts read from: `ord`, then the 48 values.
std::string_view createStagingTableStatement();

// "INSERT INTO images (...) SELECT ... FROM ingest_bulk_staging s ORDER BY s.ord RETURNING
// file_path, id".
std::string stagingInsertStatement();

}  // namespace ovelmere::core::ingest
