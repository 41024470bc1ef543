#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// Creates (replacing an older one) the scratch table `table` with `columns` (a column list
// such as "target BIGINT, score DOUBLE") in the connection's temporary catalogue, inside the
// caller's transaction, and fills it through the appender with `values`, row after row
// (`columnCount` values a row). Values are bound, never written into SQL; the table lives in
// memory, never in the catalogue file.
Status stageRows(Connection& connection, std::string_view table, std::string_view columns, size_t columnCount,
                 const std::vector<SqlParam>& values);

// Drops a scratch table of stageRows (nothing when it is gone).
Status dropStagedRows(Connection& connection, std::string_view table);

}  // namespace ovelmere::core
