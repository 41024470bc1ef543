/*
 * Reads and writes the restore marker and judges from it, together with what was found on disk,
 * how far a swap got. The functions do no file access themselves: the caller supplies the marker
 * text and a filled probe. The disk findings weigh more than the marker, whose version and step
 * serve only to tell a finished swap from a partial one.
 */
#include "app/backup/RestoreSwapJournal.h"

#include <charconv>
#include <map>

namespace ovelmere::RestoreSwapJournal {
namespace {

std::optional<int64_t> wholeNumber(const std::string& text)
{
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "5" and "-1" are read, while "5a", "+5", " 5" and numbers
    // beyond 64 bits give none.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace

std::string Marker::text() const
{
    // Values are written without escaping, so a line break in a path would split its line;
    // pathBreaksMarkerLine exists to test for that beforehand.
    return "version=" + std::to_string(version) + "\nstartedAt=" + startedAt + "\nstep=" + std::to_string(step)
           + "\nshelf=" + shelf + "\nstaging=" + staging + "\nappData=" + appData + "\npreferencesPlist=" + preferencesPlist
           + "\n";
}

std::optional<Marker> Marker::parse(const std::string& text)
{
    std::map<std::string, std::string> pairs;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A CR before the LF is the line end; one more trailing CR is dropped as well.
        if (end != std::string::npos && line.ends_with('\r'))
            line.pop_back();
        if (line.ends_with('\r'))
            line.pop_back();
        if (!line.empty()) {
            // Splits at the first '=', so "shelf=/a=b" gives "/a=b". Lines without one are
            // skipped, and a repeated key keeps its last value.
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
                pairs[line.substr(0, equals)] = line.substr(equals + 1);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // A key must be present but may be empty: "shelf=" passes with an empty path.
    for (const char* key : {"version", "startedAt", "step", "shelf", "staging", "appData", "preferencesPlist"})
        if (!pairs.contains(key))
            return std::nullopt;
    const auto version = wholeNumber(pairs["version"]);
    const auto step = wholeNumber(pairs["step"]);
    if (!version || !step)
        return std::nullopt;
    return Marker{.version = *version,
                  .startedAt = pairs["startedAt"],
                  .step = *step,
                  .shelf = pairs["shelf"],
                  .staging = pairs["staging"],
                  .appData = pairs["appData"],
                  .preferencesPlist = pairs["preferencesPlist"]};
}

const Marker& fallbackMarker()
{
    static const Marker empty{};
    return empty;
}

bool pathBreaksMarkerLine(const std::string& path)
{
    return path.find('\n') != std::string::npos || path.find('\r') != std::string::npos;
}

std::string Verdict::description() const
{
    switch (kind) {
    case Kind::halfSwapped:
        return std::string("halfSwapped(Ovelmere.RestoreSwapJournal.HalfSwapStage.")
               + (stage == HalfSwapStage::liveSetAside ? "liveSetAside" : "backupInstalledPartially") + ")";
    case Kind::noSwapPending: return "noSwapPending";
    case Kind::didNotStart: return "didNotStart";
    case Kind::completed: return "completed";
    }
    return {};
}

Verdict verdict(const Marker& marker, const ContainerProbe& probe)
{
    using K = Verdict::Kind;
    // The tests run in order, and this one outranks the marker: without a live catalogue nothing
    // can be opened, whatever step was recorded.
    if (!probe.liveAppDataExists || !probe.liveCatalogueExists)
        return {K::halfSwapped, HalfSwapStage::liveSetAside};
    if (probe.stagingHoldsAppData && probe.shelfHoldsAppData)
        return {K::halfSwapped, HalfSwapStage::liveSetAside};
    // The backup's data is still in staging and the shelf holds none, so the live folder was never
    // moved.
    if (probe.stagingHoldsAppData)
        return {K::didNotStart};
    // Step 5 alone is not enough: preferences still in staging mean that they were not installed.
    // The fallback marker's version 0 never gets through here.
    if (marker.version == 2 && marker.step >= 5 && !probe.stagingHoldsPreferences)
        return {K::completed};
    // For example, step 4 with live data in place, staging emptied of appdata and the shelf
    // holding it ends here.
    if (probe.shelfHoldsAppData)
        return {K::halfSwapped, HalfSwapStage::backupInstalledPartially};
    return {K::didNotStart};
}

}  // namespace ovelmere::RestoreSwapJournal
