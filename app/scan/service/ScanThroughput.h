#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/prefs/Preferences.h"

namespace ovelmere {

inline constexpr char kScanThroughputPreference[] = "scanThroughputFilesPerSecond";

// The files-per-second figure remembered from earlier passes, read afresh on each call;
// nothing when it is not a positive finite number.
std::optional<double> savedThroughputFilesPerSecond(const platform::Preferences& preferences);

// Folds a finished pass of at least 200 files and 5 s into the remembered figure
// (0.3 × new + 0.7 × remembered, or the new rate alone); any other pass changes nothing.
void recordScanThroughput(platform::Preferences& preferences, int64_t files, double seconds);

// "under a minute", "about 12 minutes" / "about 12 min", "about 1.6 hours" / "about 1.6 h".
std::string remainingTimeText(double seconds, bool longForm);

}  // namespace ovelmere
