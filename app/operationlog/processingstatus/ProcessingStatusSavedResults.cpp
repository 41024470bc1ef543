/*
 * Keeps the latest outcome of the background steps in a map and mirrors that map into one
 * preference value as JSON. The constructor decodes what was stored; record() then clamps the
 * counts, stamps the time and the catalogue, announces the change and writes the whole map back.
 * earlierRun() turns an entry into display data after comparing the catalogue saved with it
 * against the current one. record() applies the same comparison before letting an old result hold
 * back an empty run, so a hidden entry cannot block a newer one.
 */
#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

using Ending = ProcessingStatusWording::EarlierEnding;
using Step = ProcessingStatusWording::IdleStep;

// These words are the stored form of an ending and must stay in step with endingFrom(), or entries
// already saved stop loading.
const char* endingText(Ending ending)
{
    switch (ending) {
    case Ending::finished: return "finished";
    case Ending::stopped: return "stopped";
    case Ending::problem: return "problem";
    case Ending::none: return "none";
    }
    return "none";
}

// The word "none" is not accepted, so a loaded entry keeps the rule that a saved ending is a real
// one.
std::optional<Ending> endingFrom(const std::string& text)
{
    if (text == "finished")
        return Ending::finished;
    if (text == "stopped")
        return Ending::stopped;
    if (text == "problem")
        return Ending::problem;
    return std::nullopt;
}

// The order is the index order of the counts array in decodeEntry(), which hands out total, done,
// skipped, failed and found by position. Reordering the names here alone would swap the numbers.
constexpr const char* kCountKeys[] = {"total", "done", "skipped", "failed", "found"};

// Gives up at the first check that fails, so one bad required field drops the entry as a whole
// instead of loading half a result.
std::optional<ProcessingStatusSavedResults::Saved> decodeEntry(const nlohmann::json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const auto ending = entry.find("ending");
    if (ending == entry.end() || !ending->is_string())
        return std::nullopt;
    const auto parsedEnding = endingFrom(ending->get<std::string>());
    if (!parsedEnding)
        return std::nullopt;
    // The negated comparison also turns away a NaN, which a test for zero or less would let
    // through.
    const auto ended = entry.find("ended");
    if (ended == entry.end() || !ended->is_number() || !(ended->get<double>() > 0))
        return std::nullopt;
    // A count must be present as a JSON integer; a fractional number rejects the entry, while a
    // negative one is kept as 0.
    int64_t counts[5] = {};
    for (int index = 0; index < 5; ++index) {
        const auto value = entry.find(kCountKeys[index]);
        if (value == entry.end() || !value->is_number_integer())
            return std::nullopt;
        counts[index] = std::max<int64_t>(value->get<int64_t>(), 0);
    }
    ProcessingStatusSavedResults::Saved saved{.ending = *parsedEnding,
                                              .ended = static_cast<int64_t>(std::llround(ended->get<double>())),
                                              .total = counts[0], .done = counts[1], .skipped = counts[2],
                                              .failed = counts[3], .found = counts[4]};
    // The catalogue is optional. If it is missing or not a string the entry still loads, and
    // isShown() then shows it for whichever catalogue is open.
    const auto catalog = entry.find("catalog");
    if (catalog != entry.end() && catalog->is_string())
        saved.catalog = catalog->get<std::string>();
    return saved;
}

// Whether the run did nothing, by the rule of its step.
bool didNothing(Step step, int64_t done, int64_t failed)
{
    // A faces run with 0 done and 2 failed counts as having done something, while another step
    // with the same numbers does not.
    if (step == Step::faces)
        return done < 1 && failed < 1;
    return done < 1;
}

}  // namespace

ProcessingStatusSavedResults::ProcessingStatusSavedResults(platform::Preferences& preferences, Environment environment,
                                                           QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_environment(std::move(environment))
{
    if (auto stored = m_preferences.value(kPreferenceKey))
        m_results = savedResults(*stored);
}

int64_t ProcessingStatusSavedResults::now() const
{
    if (m_environment.nowSeconds)
        return m_environment.nowSeconds();
    // Rounds to the nearest second, so 10.6 becomes 11.
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<int64_t>(std::llround(std::chrono::duration<double>(since).count()));
}

CatalogueIncarnationReading ProcessingStatusSavedResults::incarnation() const
{
    return m_environment.incarnation ? m_environment.incarnation() : CatalogueIncarnationReading{};
}

void ProcessingStatusSavedResults::record(Step step, Ending ending, int64_t total, int64_t done, int64_t skipped,
                                          int64_t failed, int64_t found)
{
    // Keeps the map free of entries without an ending.
    if (ending == Ending::none)
        return;
    const auto previous = m_results.find(step);
    // An empty run keeps the last finished one only while that one is still shown: a result of
    // a replaced catalogue would otherwise stay hidden and block every later empty run.
    if (previous != m_results.end() && previous->second.ending == Ending::finished && didNothing(step, done, failed)
        && isShown(previous->second))
        return;
    const CatalogueIncarnationReading reading = incarnation();
    const auto clamp = [](int64_t value) { return std::max<int64_t>(value, 0); };
    // While the binding is being invalidated the catalogue is left out, because the reading cannot
    // be tied to one; such a result is later shown for any catalogue.
    Saved saved{.ending = ending, .ended = now(), .total = clamp(total), .done = clamp(done), .skipped = clamp(skipped),
                .failed = clamp(failed), .found = clamp(found),
                .catalog = reading.invalidating ? std::nullopt : reading.incarnation};
    // The comparison includes the end time, so this skips a repeat within the same second; equal
    // counts a second later are stored as a new result.
    if (previous != m_results.end() && previous->second == saved)
        return;
    // The map changes before the signal, so a directly connected slot reads the new result. The
    // preference is written after it and still holds the old list at that moment.
    m_results[step] = std::move(saved);
    emit resultsChanged();
    m_preferences.set(kPreferenceKey, propertyList(m_results));
}

bool ProcessingStatusSavedResults::isShown(const Saved& saved) const
{
    if (!saved.catalog)
        return true;
    // Hides a result only when both catalogues are known and differ: saved "A" against current "B"
    // is hidden, saved "A" against an unknown current one is shown.
    const CatalogueIncarnationReading reading = incarnation();
    return reading.invalidating || !reading.incarnation || *reading.incarnation == *saved.catalog;
}

ProcessingStatusWording::EarlierRun ProcessingStatusSavedResults::earlierRun(Step step) const
{
    const auto found = m_results.find(step);
    if (found == m_results.end() || !isShown(found->second))
        return {};
    const Saved& saved = found->second;
    return {.ending = saved.ending, .when = ProcessingStatusWording::whenText(saved.ended, now()),
            .total = saved.total, .done = saved.done, .skipped = saved.skipped, .failed = saved.failed,
            .found = saved.found};
}

nlohmann::json ProcessingStatusSavedResults::propertyList(const Results& results)
{
    nlohmann::json list = nlohmann::json::object();
    // A step missing from kAllIdleSteps would be neither written here nor read back by
    // savedResults().
    for (Step step : ProcessingStatusWording::kAllIdleSteps) {
        const auto found = results.find(step);
        if (found == results.end() || found->second.ending == Ending::none)
            continue;
        const Saved& saved = found->second;
        nlohmann::json entry = {{"ending", endingText(saved.ending)}, {"ended", static_cast<double>(saved.ended)},
                                {"total", saved.total}, {"done", saved.done}, {"skipped", saved.skipped},
                                {"failed", saved.failed}, {"found", saved.found}};
        if (saved.catalog)
            entry["catalog"] = *saved.catalog;
        list[ProcessingStatusWording::stepKey(step)] = std::move(entry);
    }
    return list;
}

ProcessingStatusSavedResults::Results ProcessingStatusSavedResults::savedResults(const nlohmann::json& stored)
{
    Results results;
    if (!stored.is_object())
        return results;
    // Keys that belong to no known step are ignored, and they disappear from the preference at the
    // next record(), which writes the whole list anew.
    for (Step step : ProcessingStatusWording::kAllIdleSteps) {
        const auto entry = stored.find(ProcessingStatusWording::stepKey(step));
        if (entry == stored.end())
            continue;
        if (auto saved = decodeEntry(*entry))
            results[step] = std::move(*saved);
    }
    return results;
}

}  // namespace ovelmere
