/*
 * Turns single column values read from the catalog into the numbers, labels, dates and names the
 * catalogue stores. Each public function depends on its arguments alone and keeps no changing
 * state, so they can be called in any order. Numeric rules test for missing, non-finite and
 * out-of-range input before they narrow a double, because such a cast would be undefined. The text
 * rules for capture times and rationals share one splitter, and rationals then pass both halves
 * through a strict hexadecimal parser. The tree rule walks a map of nodes from child to parent.
 */
#include "app/lightroom/LightroomValueRules.h"

#include <cmath>
#include <limits>
#include <utility>

#include <QString>

namespace ovelmere {

namespace {

constexpr int kMaxTreeDepth = 64;

// Whole numbers within [-2^63, 2^63) convert to int64_t exactly; 2^63 itself does not.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Splits at the first `separator` after any leading ones, which split off empty parts that
// are dropped; nothing when there are not two non-empty parts.
std::optional<std::pair<std::string_view, std::string_view>> splitOnce(std::string_view text, char separator)
{
    const size_t start = text.find_first_not_of(separator);
    if (start == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(start);
    const size_t at = text.find(separator);
    if (at == std::string_view::npos || at + 1 == text.size())
        return std::nullopt;
    // Both views point into the caller's text, which must outlive them. Further separators stay in
    // the second part: "1/2/3" gives "1" and "2/3".
    return std::pair{text.substr(0, at), text.substr(at + 1)};
}

// Accepts one leading sign and then hexadecimal digits only, so a "0x" prefix is refused. "-0"
// gives 0, any other negative number gives nothing.
std::optional<uint64_t> hexUInt64(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // The top four bits must be clear before the shift, or they would be lost. This limits the
        // value and not the length, so leading zeros do no harm.
        if (value > (std::numeric_limits<uint64_t>::max() >> 4))
            return std::nullopt;
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

}  // namespace

int64_t lightroomTimeToUnix(std::optional<double> value)
{
    // Truncation moves times before the origin towards it: -1.5 becomes -1 and gives 978307199.
    const double seconds = std::trunc(value.value_or(0.0));
    if (!std::isfinite(seconds) || seconds < -kTwoTo63 || seconds >= kTwoTo63)
        return kLightroomEpochOffsetSeconds;
    const auto whole = static_cast<int64_t>(seconds);
    // Only the upper end can overflow, since the offset is positive. The test subtracts from the
    // maximum so that it cannot overflow itself.
    if (whole > std::numeric_limits<int64_t>::max() - kLightroomEpochOffsetSeconds)
        return kLightroomEpochOffsetSeconds;
    return whole + kLightroomEpochOffsetSeconds;
}

std::optional<uint32_t> lightroomUInt32(std::optional<double> value)
{
    if (!value || !std::isfinite(*value) || std::fpclassify(*value) == FP_SUBNORMAL)
        return std::nullopt;
    // Rounding comes before the sign test, so -0.4 becomes zero and is accepted, while -0.5 rounds
    // to -1 and gives nothing.
    const double whole = std::round(*value);
    if (whole < 0)
        return std::nullopt;
    if (whole >= 4294967295.0)
        return 4294967295u;
    return static_cast<uint32_t>(whole);
}

std::optional<uint8_t> lightroomRating(std::optional<double> value)
{
    if (!value || !(*value >= 1.0))  // NaN fails the comparison
        return std::nullopt;
    // The cap is applied before the cast, so even infinity gives 5. 1.4 gives 1 and 4.5 gives 5.
    return static_cast<uint8_t>(std::min(std::round(*value), 5.0));
}

std::optional<std::string> lightroomPick(std::optional<double> value)
{
    if (!value)
        return std::nullopt;
    // NaN fails both comparisons and so counts as no flag.
    if (*value >= 0.5)
        return "pick";
    if (*value <= -0.5)
        return "reject";
    return std::nullopt;
}

uint64_t lightroomFileSize(std::optional<double> value)
{
    if (!value || !std::isfinite(*value) || *value <= 0)
        return 0;
    // The cap keeps every result within a signed 64-bit integer. Infinity never gets here; it has
    // already given 0.
    if (*value >= kTwoTo63)
        return static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<uint64_t>(std::trunc(*value));
}

std::optional<std::string> lightroomStandardColorLabel(const std::optional<std::string>& value)
{
    if (!value)
        return std::nullopt;
    static const std::vector<std::string> standardColorLabels{"red", "yellow", "green", "blue", "purple"};
    const std::string label = QString::fromStdString(*value).trimmed().toLower().toStdString();
    for (const std::string& standard : standardColorLabels) {
        if (label == standard)
            return label;
    }
    return std::nullopt;
}

std::optional<std::string> lightroomCaptureTime(const std::optional<std::string>& value)
{
    if (!value || value->empty())
        return std::nullopt;
    const auto parts = splitOnce(*value, 'T');
    if (!parts)
        return std::nullopt;
    std::string date(parts->first);
    std::string time(parts->second);
    for (char& c : date) {
        if (c == '-')
            c = ':';
    }
    // Cutting at the dot also takes what follows the fraction, so "15:32:10.45Z" is already bare
    // and the zone search matters for times without a fraction.
    if (const size_t dot = time.find('.'); dot != std::string::npos)
        time.erase(dot);
    if (const size_t zone = time.find_first_of("Z+"); zone != std::string::npos)
        time.erase(zone);
    return date + " " + time;
}

std::optional<double> lightroomRational(const std::optional<std::string>& value)
{
    if (!value)
        return std::nullopt;
    const auto parts = splitOnce(*value, '/');
    if (!parts)
        return std::nullopt;
    const std::optional<uint64_t> numerator = hexUInt64(parts->first);
    const std::optional<uint64_t> denominator = hexUInt64(parts->second);
    // A zero denominator is refused before the division. "1e/a" is 30 / 10 and gives 3.
    if (!numerator || !denominator || *denominator == 0)
        return std::nullopt;
    return static_cast<double>(*numerator) / static_cast<double>(*denominator);
}

std::optional<double> apexApertureToFNumber(std::optional<double> value)
{
    if (!value)
        return std::nullopt;
    // A value of 4 gives 2^2, which is f/4.
    return std::pow(2.0, *value / 2.0);
}

std::optional<double> apexShutterToSeconds(std::optional<double> value)
{
    if (!value)
        return std::nullopt;
    // A value of 5 gives 1/32 second and -1 gives 2 seconds.
    return std::pow(2.0, -*value);
}

std::string lightroomFileName(std::string_view baseName, std::string_view extension)
{
    std::string name(baseName);
    if (!extension.empty()) {
        name += '.';
        name += extension;
    }
    return name;
}

std::vector<std::string> lightroomTreePath(int64_t id, const LightroomTreeNodes& nodes)
{
    std::vector<std::string> reversed;
    int64_t current = id;
    // An unknown id gives an empty path, and a parent missing from the map ends the path with the
    // names found so far. Unnamed nodes add no name but still use up a step. A node "Lake" under
    // an unnamed node under "Trips" gives "Trips", "Lake" after the reversal.
    for (int step = 0; step < kMaxTreeDepth; ++step) {
        const auto found = nodes.find(current);
        if (found == nodes.end())
            break;
        if (!found->second.name.empty())
            reversed.push_back(found->second.name);
        if (!found->second.parent)
            break;
        current = *found->second.parent;
    }
    return {reversed.rbegin(), reversed.rend()};
}

}  // namespace ovelmere
