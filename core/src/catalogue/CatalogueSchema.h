#pragma once

#include <string>
#include <string_view>

namespace ovelmere::core {

// The schema batch: every sequence, table, column, index and view of the catalogue file
// except those below, as one multi-statement text. Every CREATE has IF NOT EXISTS, every
// ALTER ADD COLUMN IF NOT EXISTS and every UPDATE touches NULL rows only, so it changes
// nothing on a current file and brings an older one up to date without losing rows.
const std::string& catalogueSchemaBatch();

// Run after the batch, each on its own.
extern const std::string_view kUnreadableFileTableSql;
extern const std::string_view kSearchIndexTablesSql;

// Everything before the last "/" of the path column, the empty text when there is none.
// Every statement that writes file_path sets directory_path from this expression.
std::string directoryPathExpression(std::string_view pathColumn = "file_path");

}  // namespace ovelmere::core
