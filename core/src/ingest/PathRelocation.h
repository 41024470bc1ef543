#pragma once

#include <cstdint>
#include <string>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// `updated`: photos under the source folder, counted before the rewrite; `message`: empty on success.
using api::RelocateResult;

// Re-points every photo under the folder `source` (its path starts with source + "/") to the
// folder `destination`, recomputing directory_path, in one transaction. Only `images`
// changes. Prefixes are compared and joined as given; "/a/b" does not cover "/a/bc/x.jpg".
// A rewritten path that is already catalogued fails the whole rewrite and moves nothing.
RelocateResult relocateFilePathPrefixImpl(Connection& connection, const std::string& source,
                                          const std::string& destination);

// The operation: takes the catalogue lock and runs the rewrite under the fault guard
// "relocate_file_path_prefix.panic.query_failed".
RelocateResult relocateFilePathPrefix(const std::string& source, const std::string& destination);

}  // namespace ovelmere::core
