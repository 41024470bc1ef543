/*
 * Converts raw container values (date texts, place texts, transform entries, four-character codes,
 * configuration bytes) into the texts and numbers the rest of the program uses. The functions do
 * no file access and are mostly independent of one another; videoCodecName builds on fourCcText,
 * and the date and place parsers each lean on a private helper. Input that cannot be interpreted
 * gives an empty optional, or a fixed fallback (0, "unknown") where the return type has no empty
 * state. The one piece of lasting state is a C locale created on first use.
 */
#include "platform/video/VideoValueRules.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

namespace ovelmere::platform {
namespace {

// Byte offsets of the first `count` characters of UTF-8 text, plus the end offset.
std::vector<size_t> characterOffsets(std::string_view text, size_t count)
{
    // A result shorter than count + 1 tells the caller that the text ran out. A byte that is no
    // valid lead counts as one character, and a sequence cut off at the end is clamped to the
    // text's size. For "héT" the offsets are 0, 1, 3 and the end, 4.
    std::vector<size_t> offsets;
    size_t at = 0;
    while (at < text.size() && offsets.size() < count) {
        offsets.push_back(at);
        const auto lead = uint8_t(text[at]);
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        at = std::min(text.size(), at + length);
    }
    offsets.push_back(at);
    return offsets;
}

// A whole text read as a C-locale decimal number; leading white space refused.
std::optional<double> wholeNumber(const std::string& text)
{
    // strtod would skip leading white space by itself, so it has to be refused beforehand.
    if (text.empty() || std::isspace(uint8_t(text.front())))
        return std::nullopt;
    // Parsing is pinned to the C locale because a process locale with a decimal comma would stop
    // at the point in "48.8584". It is created once and kept for the life of the process.
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    // The number must use up the whole text: "+4x" stops at the x and is refused.
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> exifDateText(std::string_view iso8601)
{
    const std::vector<size_t> offsets = characterOffsets(iso8601, 19);
    if (offsets.size() < 20)
        return std::nullopt;
    // Positions count from 1, so character 5 lies between offsets[4] and offsets[5].
    auto character = [&](int position) { return iso8601.substr(offsets[position - 1], offsets[position] - offsets[position - 1]); };
    // Only the five separators are tested; the characters between them pass through as written.
    if (character(5) != "-" || character(8) != "-" || character(11) != "T" || character(14) != ":" || character(17) != ":")
        return std::nullopt;
    // The first ten characters form the date, where dashes become colons. The time starts at
    // offsets[11], which steps over the "T".
    std::string date(iso8601.substr(0, offsets[10]));
    for (char& c : date)
        if (c == '-')
            c = ':';
    return date + " " + std::string(iso8601.substr(offsets[11], offsets[19] - offsets[11]));
}

std::string exifDateTextUtc(int64_t secondsSince1970)
{
    const time_t time = time_t(secondsSince1970);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::optional<Iso6709Place> parseIso6709(std::string_view text)
{
    if (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    std::vector<std::string> components;
    std::string current;
    for (char c : text) {
        // A sign opens a new component unless nothing has been gathered yet, so
        // "+48.8584+002.2945" splits in two and each part keeps its sign for the number parser.
        if ((c == '+' || c == '-') && !current.empty()) {
            components.push_back(current);
            current.clear();
        }
        current.push_back(c);
    }
    if (!current.empty())
        components.push_back(current);
    if (components.size() < 2)
        return std::nullopt;
    const std::optional<double> latitude = wholeNumber(components[0]);
    const std::optional<double> longitude = wholeNumber(components[1]);
    if (!latitude || !longitude)
        return std::nullopt;
    Iso6709Place place{.latitude = *latitude, .longitude = *longitude};
    // An unreadable altitude leaves only the altitude empty; the place still stands. Components
    // after the third are ignored.
    if (components.size() >= 3)
        place.altitude = wholeNumber(components[2]);
    return place;
}

std::optional<int32_t> readableVideoRotation(double a, double b)
{
    // Infinities must be caught here, because atan2 turns them into ordinary finite angles.
    if (!std::isfinite(a) || !std::isfinite(b))
        return std::nullopt;
    const double radians = std::atan2(b, a);
    if (!std::isfinite(radians))
        return std::nullopt;
    // Adding 360 before the remainder lifts negative angles: a = 0, b = -1 gives -90 and ends as
    // 270.
    const double degrees = std::fmod(radians * 180.0 / M_PI + 360.0, 360.0);
    const double quarters = std::round(degrees / 90.0);
    if (!(quarters >= double(std::numeric_limits<int32_t>::min()) && quarters < 2147483648.0))
        return std::nullopt;
    // The last remainder folds a full turn back to zero: 359.6 degrees rounds to 4 quarters, 4 *
    // 90 = 360, and 360 % 360 = 0.
    return int32_t((int64_t(quarters) * 90) % 360);
}

int32_t videoRotationDegrees(double a, double b)
{
    return readableVideoRotation(a, b).value_or(0);
}

std::string fourCcText(uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = uint8_t(code >> shift);
        if (byte == 0)
            continue;
        // Bytes from 0x80 up are treated as Latin-1 and written as two UTF-8 bytes, so 0xA9
        // becomes 0xC2 0xA9 and the text stays valid UTF-8.
        if (byte < 0x80) {
            text.push_back(char(byte));
        } else {
            text.push_back(char(0xC0 | (byte >> 6)));
            text.push_back(char(0x80 | (byte & 0x3F)));
        }
    }
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string videoCodecName(uint32_t subtype)
{
    // Only the listed codes are folded into a common name. Any other code is returned as its own
    // text in lower case, so "hev1" stays "hev1", and a code without visible characters gives
    // "unknown".
    switch (subtype) {
    case fourCc("apch"): case fourCc("apcn"): case fourCc("apco"): case fourCc("apcs"):
    case fourCc("ap4h"): case fourCc("ap4x"):
        return "prores";
    case fourCc("hvc1"):
    case fourCc("dvh1"):
    case fourCc("dvhe"):
        return "hevc";
    case fourCc("avc1"):
        return "h264";
    default:
        break;
    }
    std::string text = fourCcText(subtype);
    for (char& c : text)
        c = char(std::tolower(uint8_t(c)));
    return text.empty() ? "unknown" : text;
}

std::optional<uint32_t> videoBitDepth(uint32_t subtype, std::span<const uint8_t> hevcConfiguration)
{
    switch (subtype) {
    case fourCc("apch"): case fourCc("apcn"): case fourCc("apco"): case fourCc("apcs"):
        return 10;
    case fourCc("ap4h"): case fourCc("ap4x"):
        return 12;
    default:
        break;
    }
    // ProRes codes are settled above without looking at the record. Here the low three bits of
    // byte 17 hold the luma depth minus 8: 0xFA & 7 = 2 gives 10 bits. Eighteen bytes are the
    // least that contain that index.
    if (hevcConfiguration.size() >= 18)
        return 8 + (hevcConfiguration[17] & 0x7);
    return std::nullopt;
}

std::optional<int32_t> dolbyVisionProfile(std::span<const uint8_t> configuration)
{
    if (configuration.size() <= 2)
        return std::nullopt;
    // The profile fills the upper seven bits of the third byte, so 0x10 gives 8; the lowest bit
    // belongs to the next field.
    return int32_t(configuration[2] >> 1);
}

std::optional<std::string> videoKind(std::string_view extension)
{
    if (extension.empty())
        return std::nullopt;
    // The comparison is case-sensitive, so the caller must lower the extension first.
    if (extension == "m4v" || extension == "mp4")
        return "mp4";
    return std::string(extension);
}

}  // namespace ovelmere::platform
