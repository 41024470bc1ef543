#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ovelmere {

// How the catalog's column values become catalogue values. Every rule is total: NULL (an empty
// optional), out-of-range and non-finite input each have a defined result, so no row is rejected.

// Seconds between 1970-01-01 and 2001-01-01, the catalog's time origin.
inline constexpr int64_t kLightroomEpochOffsetSeconds = 978307200;

// Catalog time (real seconds since 2001-01-01 UTC, NULL read as 0) to Unix seconds, truncated
// toward zero; a value that is not finite or does not fit gives the origin itself.
int64_t lightroomTimeToUnix(std::optional<double> value);
// A count or size in 32 bits: nearest whole number, halves away from zero; negative, NaN,
// infinite and subnormal values give nothing; 4294967295 and more give 4294967295.
std::optional<uint32_t> lightroomUInt32(std::optional<double> value);
// Stars: below 1 (NaN included) gives nothing, so 0 stars is no rating; else rounded, at most 5.
std::optional<uint8_t> lightroomRating(std::optional<double> value);
// Pick flag: 0.5 and more "pick", -0.5 and less "reject", anything between nothing.
std::optional<std::string> lightroomPick(std::optional<double> value);
// Byte size from the import hash table: NULL, zero, negative and non-finite give 0;
// 2^63 and more give the largest signed 64-bit value.
uint64_t lightroomFileSize(std::optional<double> value);
// One of the five standard colour labels, trimmed and lower-cased; any other label gives nothing
// (custom labels are read on their own).
std::optional<std::string> lightroomStandardColorLabel(const std::optional<std::string>& value);
// "2019-07-14T15:32:10.45" to "2019:07:14 15:32:10"; fractions, "Z" and "+hh:mm" are dropped,
// a negative offset is kept as written. Text without a date and a time part gives nothing.
std::optional<std::string> lightroomCaptureTime(const std::optional<std::string>& value);
// "num/den" with both sides in hexadecimal, as video durations and frame rates are stored.
std::optional<double> lightroomRational(const std::optional<std::string>& value);
// f-number from an APEX aperture value: 2^(value / 2).
std::optional<double> apexApertureToFNumber(std::optional<double> value);
// Exposure time in seconds from an APEX shutter value: 2^(-value).
std::optional<double> apexShutterToSeconds(std::optional<double> value);
// A file's name: "." joins the base name and the extension only when the extension is not
// empty, so a file without an extension keeps its real name.
std::string lightroomFileName(std::string_view baseName, std::string_view extension);

struct LightroomTreeNode {
    std::string name{};
    std::optional<int64_t> parent{};  // none for a root
};
using LightroomTreeNodes = std::unordered_map<int64_t, LightroomTreeNode>;

// Names from the outermost ancestor reached down to the node, unnamed nodes left out. At most
// 64 nodes are visited, which also ends a parent cycle.
std::vector<std::string> lightroomTreePath(int64_t id, const LightroomTreeNodes& nodes);

}  // namespace ovelmere
