/*
 * Turns catalogue read failures of a focus run into texts for the user, and measures how far named
 * failure counters grew between two snapshots. failureCounterDelta pairs names with values,
 * subtracts the earlier snapshot from the later one and sorts the growth into failed lookups and
 * unread records. Its result then goes to catalogueReadReport, which writes a passage for a count
 * above zero and leaves out the rest. The functions keep no state between calls, and their sums
 * stop at the largest uint64_t instead of wrapping.
 */
#include "app/culling/FocusWorkSetFailureReport.h"

#include "app/infrastructure/notices/CountsSummary.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

namespace ovelmere::FocusWorkSetFailureReport {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    // The test subtracts from kMax, which cannot wrap, before anything is added. With a = kMax - 1
    // and b = 3 a plain sum would wrap to 1; here a exceeds kMax - 3 and the result is kMax.
    return a > kMax - b ? kMax : a + b;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test has to come first: for a text shorter than the suffix the subtraction would
    // wrap and compare would throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string focusAnalysisFailureText(const std::optional<std::string>& stage)
{
    // An empty optional equals none of these literals, so a missing stage and an unlisted one both
    // reach the last phrase.
    if (stage == "grouping")
        return "similar-photo grouping could not be verified";
    if (stage == "work_set")
        return "the catalog couldn't be read";
    if (stage == "vision_unavailable")
        return "Apple's image analysis is unavailable on this computer";
    return "catalog write failure";
}

std::string workSetUnreadableText(const std::optional<std::string>& catalogueDetail)
{
    return std::string("Intelligent Culling could not read its work set from the catalog, so what remains to analyse "
                       "is UNKNOWN — not empty. Nothing was analysed or written in this fetch, nothing was deleted, "
                       "and the run will resume ")
        + "the next time Intelligent Culling runs. Catalog detail: "
        + (catalogueDetail ? *catalogueDetail : std::string("the catalog returned no reason."));
}

FailureCounterDelta failureCounterDelta(const std::vector<std::string>& beforeNames,
                                        const std::vector<uint64_t>& beforeValues,
                                        const std::vector<std::string>& afterNames,
                                        const std::vector<uint64_t>& afterValues)
{
    std::map<std::string, uint64_t> before;
    // A name without a value, or a value without a name, is ignored. A name listed twice is
    // summed, so 2 and 3 give an earlier count of 5.
    for (size_t i = 0; i < std::min(beforeNames.size(), beforeValues.size()); ++i)
        before[beforeNames[i]] = saturatingAdd(before[beforeNames[i]], beforeValues[i]);
    std::vector<std::pair<std::string, uint64_t>> lookups, records;
    FailureCounterDelta delta;
    for (size_t i = 0; i < std::min(afterNames.size(), afterValues.size()); ++i) {
        const std::string& name = afterNames[i];
        const auto found = before.find(name);
        // A counter that is new in the later snapshot grew from zero, so its whole value counts as
        // growth.
        const uint64_t earlier = found == before.end() ? 0 : found->second;
        // Skipping counters that stayed level or fell keeps the unsigned subtraction below from
        // wrapping.
        if (afterValues[i] <= earlier || name == "focus_analysis_candidates")
            continue;
        const uint64_t growth = afterValues[i] - earlier;
        // A counter named "x.query_failed" that went from 2 to 5 adds 3 to the failed lookups;
        // without that ending the 3 would go to the unread records.
        if (endsWith(name, ".query_failed")) {
            lookups.emplace_back(name, growth);
            delta.failedLookupCount = saturatingAdd(delta.failedLookupCount, growth);
        } else {
            records.emplace_back(name, growth);
            delta.unreadRecordCount = saturatingAdd(delta.unreadRecordCount, growth);
        }
    }
    delta.unreadRecordSites = countsSummary(std::move(records));
    delta.failedLookupSites = countsSummary(std::move(lookups));
    return delta;
}

std::string catalogueReadReport(uint64_t workSetUnreadable, const FailureCounterDelta& delta)
{
    const auto noun = [](uint64_t n) { return n == 1 ? std::string("1 catalog record") : std::to_string(n) + " catalog records"; };
    const auto lookupNoun = [](uint64_t n) {
        return n == 1 ? std::string("1 catalog lookup") : std::to_string(n) + " catalog lookups";
    };
    std::string report;
    // The passages end in a space so that they join in any combination. With all three counts at
    // zero only the closing sentence is returned.
    if (workSetUnreadable > 0)
        report += noun(workSetUnreadable) + " could not be read when Intelligent Culling built its list of "
            + "photos to analyse, so they were not analysed. They are counted as failed in "
            + "this run's totals and will be offered again on the next run. ";
    if (delta.unreadRecordCount > 0)
        report += noun(delta.unreadRecordCount) + " could not be read while Intelligent Culling was running " + "("
            + delta.unreadRecordSites + "). That figure covers everything the app did during "
            + "the run, not only Intelligent Culling. ";
    if (delta.failedLookupCount > 0)
        report += lookupNoun(delta.failedLookupCount) + " failed while Intelligent Culling was running, so some records "
            + "may be missing (" + delta.failedLookupSites + "). ";
    return report + "Nothing was deleted.";
}

}  // namespace ovelmere::FocusWorkSetFailureReport
