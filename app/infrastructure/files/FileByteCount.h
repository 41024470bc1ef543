#pragma once

#include <cstdint>
#include <string>

namespace ovelmere {

// A byte size as file sizes are shown: multiples of 1000, whole kilobytes, megabytes with at most
// one decimal and larger units with at most two, rounded to nearest (halves up) and without
// trailing zero decimals ("532 KB", "24 MB", "12.3 MB", "1.23 GB"); whole bytes below one
// kilobyte ("1 byte", "999 bytes") and "Zero KB" for nothing. The decimal separator is the
// current locale's.
std::string fileByteCountText(int64_t bytes);

}  // namespace ovelmere
