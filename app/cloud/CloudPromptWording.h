#pragma once

#include <cstdint>
#include <string>

namespace ovelmere {

// One sentence on library or catalog previews stored online only; the count grouped in the user's locale.
std::string cloudPreviewOutcomeLine(int64_t count, bool downloaded, bool isLibrary);

}  // namespace ovelmere
