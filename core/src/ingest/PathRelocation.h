#pragma once

#include <cstdint>
#include <string>

#include "sql/Connection.h"

namespace ovelmere::core {

struct RelocateResult {
    bool ok = false;
    uint64_t updated = 0;   // photos under the source folder, counted before the rewrite
    std::string message{};  // empty on success
};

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
