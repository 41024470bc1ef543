/*
 * Keeps a smoothed files-per-second figure in the preferences and words a remaining time for
 * display. A new pass is blended with the old figure only after that figure has passed the same
 * check its other readers get, so a stored zero, negative or non-finite value counts as none and
 * the next accepted pass replaces it.
 */
#include "app/scan/service/ScanThroughput.h"

#include <cmath>
#include <cstdio>

namespace ovelmere {

std::optional<double> savedThroughputFilesPerSecond(const platform::Preferences& preferences)
{
    const double stored = preferences.doubleValue(kScanThroughputPreference);
    if (std::isfinite(stored) && stored > 0)
        return stored;
    return std::nullopt;
}

void recordScanThroughput(platform::Preferences& preferences, int64_t files, double seconds)
{
    if (files < 200 || !std::isfinite(seconds) || seconds < 5)
        return;
    const double rate = double(files) / seconds;
    if (!std::isfinite(rate) || rate <= 0)
        return;
    const std::optional<double> remembered = savedThroughputFilesPerSecond(preferences);
    // With 10 remembered and 400 files in 20 s, the rate is 20 and 0.3 × 20 + 0.7 × 10 = 13 is
    // stored.
    preferences.setDouble(kScanThroughputPreference, remembered ? 0.3 * rate + 0.7 * *remembered : rate);
}

std::string remainingTimeText(double seconds, bool longForm)
{
    if (!std::isfinite(seconds) || seconds <= 60)
        return "under a minute";
    const double minutes = std::ceil(seconds / 60);
    // The minutes are already rounded up: 5400 s gives 90 and stays in minutes, 5401 s gives 91
    // and reads "about 1.6 hours".
    if (minutes > 90 || minutes >= 9.2e18) {
        char hours[64];
        std::snprintf(hours, sizeof hours, "%.1f", std::ceil(seconds / 3600 * 10) / 10);
        return std::string("about ") + hours + (longForm ? " hours" : " h");
    }
    const auto whole = int64_t(minutes);
    if (!longForm)
        return "about " + std::to_string(whole) + " min";
    return "about " + std::to_string(whole) + " minute" + (whole == 1 ? "" : "s");
}

}  // namespace ovelmere
