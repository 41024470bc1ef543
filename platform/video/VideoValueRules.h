#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ovelmere::platform {

// "yyyy:MM:dd HH:mm:ss" from the first 19 characters of an ISO 8601 date and time
// ("2021-07-04T18:30:05Z"); whatever follows (fraction, zone) is dropped, the clock
// time stays as written. Empty when the layout does not fit.
std::optional<std::string> exifDateText(std::string_view iso8601);

// The instant as "yyyy:MM:dd HH:mm:ss" in UTC.
std::string exifDateTextUtc(int64_t secondsSince1970);

struct Iso6709Place {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> altitude{};
    bool operator==(const Iso6709Place&) const = default;
};

// Decimal ISO 6709 place text ("+48.8584+002.2945+035.000/"); empty without latitude
// and longitude. No range check, no degrees-and-minutes forms.
std::optional<Iso6709Place> parseIso6709(std::string_view text);

// Quarter-turn display rotation (0, 90, 180 or 270) of a track transform's a and b
// entries; empty when no angle can be had from them.
std::optional<int32_t> readableVideoRotation(double a, double b);
// The same, with 0 where no angle can be had.
int32_t videoRotationDegrees(double a, double b);

// A four-character code as text: its bytes most significant first, zero bytes skipped,
// trimmed of spaces and tabs.
std::string fourCcText(uint32_t code);
// A code from four characters, the first most significant.
constexpr uint32_t fourCc(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// The codec name of a video sample description's code ("h264", "hevc", "prores", ...).
std::string videoCodecName(uint32_t subtype);
// Bits per sample: fixed for the ProRes codes, else from an HEVC configuration record.
std::optional<uint32_t> videoBitDepth(uint32_t subtype, std::span<const uint8_t> hevcConfiguration);
// The Dolby Vision profile from a Dolby Vision configuration record.
std::optional<int32_t> dolbyVisionProfile(std::span<const uint8_t> configuration);

// The container kind of a lower-cased extension: "mov", "mp4" (also for "m4v"), "mxf",
// any other extension unchanged; empty for no extension.
std::optional<std::string> videoKind(std::string_view extension);

}  // namespace ovelmere::platform
