#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// Whether removal tombstones may apply: false only when it is known that none exists.
// Probe failures are written to standard error and answer true, so that the caller then
// looks the tombstones up path by path.
bool tombstonesMayExist(Connection& connection);

// The given paths, 200 per statement, whose tombstone is of the same photograph as the
// catalogued row at that path. Unreadable rows fail the lookup (after being counted under
// "removal_tombstone.lookup"), so a caller never skips a re-attach silently.
Expected<std::vector<std::string>> lookupRemovalTombstones(Connection& connection,
                                                           const std::vector<std::string>& paths);

// Gives the photos now at `paths` the keyword rows and curation their tombstones recorded,
// verifies that it landed and consumes the tombstones, 200 paths per statement. Runs inside
// the caller's transaction, which the caller rolls back on a failure. Answers the number
// of paths given.
Expected<uint64_t> reattachRemovalTombstones(Connection& connection, const std::vector<std::string>& paths);

// The step of the photo inserts after they wrote new rows: when tombstones may exist, the
// inserted paths that have a tombstone of the same photograph get their curation back.
// `unreadablePaths` is the number of returned paths the insert could not read.
Status reattachTombstonesForInserted(Connection& connection, bool tombstonesPresent,
                                     const std::vector<std::string>& insertedPaths, uint64_t unreadablePaths);

}  // namespace ovelmere::core
