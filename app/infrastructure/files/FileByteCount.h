#pragma once

#include <cstdint>
#include <string>

namespace ovelmere {

// A byte size as file sizes are shown: decimal units ("532 KB", "12.3 MB", "1.25 GB"),
// "Zero KB" for nothing, whole bytes below one kilobyte.
std::string fileByteCountText(int64_t bytes);

}  // namespace ovelmere
