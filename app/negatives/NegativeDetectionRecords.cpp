/*
 * Helpers behind the negative-detection records: they turn a selection of photo ids into a scope,
 * gather durations and peak concurrency, and format both timing and contention for log lines.
 * Times come from the steady clock, so wall-clock changes don't affect them.
 */
#include "app/negatives/NegativeDetectionRecords.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace ovelmere::negatives {

std::optional<NegativeDetectionScope> NegativeDetectionScope::selection(std::vector<int64_t> ids)
{
    // Sorting must come first, because std::unique drops only neighbouring duplicates. Ids 7, 3, 7
    // become 3, 7 and the scope value "3,7".
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.empty())
        return std::nullopt;
    std::string value;
    for (int64_t id : ids) {
        if (!value.empty())
            value += ',';
        value += std::to_string(id);
    }
    return NegativeDetectionScope{.jobScopeKind = kSelectionScope, .scopeValue = std::move(value), .ids = std::move(ids)};
}

void TimingSeries::add(double milliseconds)
{
    total += milliseconds;
    maximum = std::max(maximum, milliseconds);
    ++count;
}

std::string TimingSeries::summaryText() const
{
    // With no samples the mean is 0.0 instead of a division by zero. Samples of 10 and 30 ms give
    // mean 20.0 and max 30.0.
    const double mean = count >= 1 ? total / double(count) : 0.0;
    char text[96];
    std::snprintf(text, sizeof text, "mean %.1f/max %.1f ms \u00d7%lld", mean, maximum, static_cast<long long>(count));
    return text;
}

void NegativeDetectionConcurrencyProbe::enter()
{
    std::lock_guard guard(lock);
    ++current;
    peak = std::max(peak, current);
}

void NegativeDetectionConcurrencyProbe::leave()
{
    std::lock_guard guard(lock);
    --current;
}

int NegativeDetectionConcurrencyProbe::peakNow()
{
    std::lock_guard guard(lock);
    return peak;
}

std::string NegativeDetectionContention::text() const
{
    if (pauseCount < 1)
        return "contention=no";
    std::string names;
    for (const std::string& name : pausedFor) {  // a std::set is already ascending
        if (!names.empty())
            names += '+';
        std::string underscored = name;
        // Spaces inside a name become underscores, so each name stays one word in the line: "index
        // build" is written as "index_build".
        std::replace(underscored.begin(), underscored.end(), ' ', '_');
        names += underscored;
    }
    return "contention=yes[" + names + "] overlap=" + oneDecimal(overlapMinSeconds) + "\u2013" +
           oneDecimal(overlapMaxSeconds) + "s chainWait=" + oneDecimal(chainWaitSeconds) +
           "s pauses=" + std::to_string(pauseCount);
}

uint64_t uptimeNanoseconds()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

double millisecondsSince(uint64_t start)
{
    const uint64_t now = uptimeNanoseconds();
    // Both readings are unsigned, so without this test an earlier "now" would wrap round to a huge
    // duration.
    return now < start ? 0.0 : double(now - start) / 1e6;
}

std::string oneDecimal(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace ovelmere::negatives
