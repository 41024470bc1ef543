#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/Connection.h"

namespace ovelmere::core {

// Deletes every row, of any status, of each (trimmed) path and of the paths below it, in one
// transaction, and carries the deletion of People keywords over to the persons: deleting
// "People" deletes every person and face assignment; deleting "People" + U+001F + a name
// deletes that person and its assignments unless a surviving People keyword still names the
// same person. Answers the keyword rows deleted; 0 after any failure (rolled back).
uint64_t deleteKeywordPathsImpl(Connection& connection, const std::vector<std::string>& paths);
uint64_t deleteKeywordPaths(const std::vector<std::string>& paths);

}  // namespace ovelmere::core
