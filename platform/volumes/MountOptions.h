#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/volumes/MountTable.h"

namespace ovelmere::platform {

// The file system's own options of `mount` ("rw,vers=3.1.1,port=4450,..."): the last field of
// the last mountinfo line for it; empty when no line is. Option values keep mountinfo's octal escapes.
std::string superOptionsIn(std::string_view mountInfoText, const MountEntry& mount);
// The same, read from /proc/self/mountinfo now.
std::string mountSuperOptions(const MountEntry& mount);
// The value of `name=value` in a comma-separated option list (the last one when repeated);
// nothing when absent, "" for a bare `name=`.
std::optional<std::string> mountOptionValue(std::string_view options, std::string_view name);

}  // namespace ovelmere::platform
