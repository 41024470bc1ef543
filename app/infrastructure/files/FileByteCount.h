#pragma once

#include <cstdint>
#include <string>

namespace ovelmere {

// The units a byte size may be written in, smallest first.
enum class ByteUnit { bytes, kilobytes, megabytes, gigabytes, terabytes, petabytes, exabytes };

// A byte size as file sizes are shown: multiples of 1000, whole kilobytes, megabytes with at most
// one decimal and larger units with at most two, rounded to nearest (halves up) and without
// trailing zero decimals ("532 KB", "24 MB", "12.3 MB", "1.23 GB"); whole bytes below one
// kilobyte ("1 byte", "999 bytes") and "Zero KB" for nothing ("Zero bytes" when bytes are the
// only unit). The units can be limited: a size below the smallest is written in it ("0 KB",
// "1 KB" for 500 bytes), one beyond the largest stays in it ("2,000 GB"). Digits, decimal
// separator and digit grouping are the current locale's.
std::string fileByteCountText(int64_t bytes, ByteUnit smallest = ByteUnit::bytes, ByteUnit largest = ByteUnit::exabytes);

}  // namespace ovelmere
