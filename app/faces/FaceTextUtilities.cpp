#include "app/faces/FaceTextUtilities.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace ovelmere::faces {
namespace {

bool isDigits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

}  // namespace

std::optional<double> processStartDate()
{
    // Field 22 of /proc/self/stat is the start in clock ticks after boot; the boot time is
    // "btime" of /proc/stat. The command name (field 2) may hold blanks, so count after ')'.
    std::ifstream statFile("/proc/self/stat");
    std::string line;
    if (!std::getline(statFile, line))
        return std::nullopt;
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long startTicks = 0;
    for (int index = 3; fields >> field; ++index)
        if (index == 22) {
            startTicks = std::stoull(field);
            break;
        }
    std::ifstream systemStat("/proc/stat");
    long long bootSeconds = 0;
    while (std::getline(systemStat, line))
        if (line.rfind("btime ", 0) == 0)
            bootSeconds = std::stoll(line.substr(6));
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (bootSeconds < 1 || ticksPerSecond < 1)
        return std::nullopt;
    return double(bootSeconds) + double(startTicks) / double(ticksPerSecond);
}

std::optional<double> catalogueTimestampDate(std::string_view text)
{
    const size_t dot = text.find('.');
    const std::string datePart(text.substr(0, dot));
    std::tm parts{};
    char rest = 0;
    if (datePart.size() != 19
        || std::sscanf(datePart.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                       &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &rest)
            != 6)
        return std::nullopt;
    const int year = parts.tm_year, month = parts.tm_mon, day = parts.tm_mday;
    // A clock field out of its range is no time of day, even where it would stay on the same day.
    if (parts.tm_hour < 0 || parts.tm_hour > 23 || parts.tm_min < 0 || parts.tm_min > 59 || parts.tm_sec < 0
        || parts.tm_sec > 59)
        return std::nullopt;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    const time_t seconds = ::timegm(&parts);
    // timegm normalises out-of-range fields; a date that moved was not a date.
    if (seconds == time_t(-1) || parts.tm_year != year - 1900 || parts.tm_mon != month - 1 || parts.tm_mday != day)
        return std::nullopt;
    if (dot == std::string_view::npos)
        return double(seconds);
    const std::string_view fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() >= 7 || !isDigits(fraction))
        return std::nullopt;
    // Digits by hand: std::stod would read the decimal point of the user's number locale.
    int64_t digits = 0;
    for (char c : fraction)
        digits = digits * 10 + (c - '0');
    return double(seconds) + double(digits) / std::pow(10.0, double(fraction.size()));
}

std::string durationText(double seconds)
{
    if (!(seconds > 0))
        return "no cooldown";
    return std::to_string(static_cast<long long>(std::llround(seconds))) + " s";
}

}  // namespace ovelmere::faces
