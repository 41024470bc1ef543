#pragma once

#include <optional>
#include <string>

namespace ovelmere {

// Where a file's contents are. This system keeps no online-only placeholders, so a file
// that exists is local unless it is an empty regular file (damaged or never uploaded); the
// other classes exist for callers that branch on them.
enum class CloudFileClass { local, placeholder, damagedOrNeverUploaded, unknownAllocation, absent };

// Blocks on one status read of the path (a symbolic link is not followed).
CloudFileClass classifyCloudFile(const std::string& path);

}  // namespace ovelmere
