#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ovelmere::faces {

// Small stateless helpers shared across the application. Any thread may call.

// When this process started, in seconds since 1970; none when the system does not say.
std::optional<double> processStartDate();

// A catalogue timestamp "yyyy-MM-dd HH:mm:ss" read as UTC, with an optional fraction of one to
// six digits after a dot; seconds since 1970, none for any other text.
std::optional<double> catalogueTimestampDate(std::string_view text);

// "no cooldown" for a duration that is not above 0, else the nearest whole number and " s".
std::string durationText(double seconds);

}  // namespace ovelmere::faces
