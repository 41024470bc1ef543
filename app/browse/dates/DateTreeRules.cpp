/*
 * Turns flat per-day item counts into a year, month and day tree, and works out what a click on
 * one of its rows selects. Everything here is a free function without stored state, so callers
 * pass in the tree, the ordering number and the previous selection each time. The counts are built
 * first; the year keys sorted from them then feed the ordered tag list, and that list is what a
 * Shift click needs to find its range. Ordering compares text, not numbers, so it is chronological
 * only while the parts of a key are zero-padded.
 */
#include "app/browse/dates/DateTreeRules.h"

#include <algorithm>
#include <charconv>

namespace ovelmere {

namespace {

// Empty pieces are dropped, so a tag and its key split alike: "2024:05:" and "2024:05" both give
// "2024" and "05".
std::vector<std::string> piecesOf(const std::string& key)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= key.size()) {
        const size_t colon = key.find(':', start);
        const size_t end = colon == std::string::npos ? key.size() : colon;
        if (end > start)
            pieces.push_back(key.substr(start, end - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return pieces;
}

// The whole text must be a number: "05" gives 5, while "5a", empty text or an overflowing value
// gives nothing.
std::optional<long long> integerOf(const std::string& text)
{
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::vector<std::string> sorted(std::vector<std::string> keys, bool descending)
{
    if (descending)
        std::sort(keys.begin(), keys.end(), std::greater<>());
    else
        std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

bool dateOrderingYearsDescending(int64_t orderingRaw)
{
    // Years and dates flip independently: 1 turns both ascending, 3 only the years, 2 only the
    // dates.
    return orderingRaw != 1 && orderingRaw != 3;
}

bool dateOrderingDatesDescending(int64_t orderingRaw)
{
    return orderingRaw != 1 && orderingRaw != 2;
}

DateTreeCounts buildDateTreeCounts(const std::vector<coreapi::CaptureDayImageCount>& rows)
{
    DateTreeCounts counts;
    for (const coreapi::CaptureDayImageCount& row : rows) {
        const std::vector<std::string> pieces = piecesOf(row.day);
        if (pieces.size() != 3)
            continue;
        const std::string& year = pieces[0];
        const std::string month = pieces[0] + ":" + pieces[1];
        counts.hierarchy[year][month].push_back(row.day);
        // The day's count is assigned while month and year counts accumulate, so the totals agree
        // only if each day comes in a single row.
        counts.dayCounts[row.day] = row.imageCount;
        counts.monthCounts[month] += row.imageCount;
        counts.yearCounts[year] += row.imageCount;
    }
    return counts;
}

std::vector<std::string> sortedYearKeys(const DateHierarchy& hierarchy, int64_t orderingRaw)
{
    std::vector<std::string> years;
    for (const auto& [year, months] : hierarchy)
        years.push_back(year);
    return sorted(std::move(years), dateOrderingYearsDescending(orderingRaw));
}

std::vector<std::string> sortedDateKeys(std::vector<std::string> keys, int64_t orderingRaw)
{
    return sorted(std::move(keys), dateOrderingDatesDescending(orderingRaw));
}

QString monthDisplayName(const std::string& monthKey)
{
    static const char* const names[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
    const std::vector<std::string> pieces = piecesOf(monthKey);
    // The range check also guards the array index; a month such as "13" falls through to the raw
    // key.
    if (pieces.size() == 2)
        if (const std::optional<long long> month = integerOf(pieces[1]); month && *month >= 1 && *month <= 12)
            return QString::fromUtf8(names[*month - 1]);
    return QString::fromStdString(monthKey);
}

QString dayDisplayName(const std::string& dayKey)
{
    const std::vector<std::string> pieces = piecesOf(dayKey);
    if (pieces.size() == 3)
        if (const std::optional<long long> day = integerOf(pieces[2]))
            return QString::number(*day);
    return QString::fromStdString(dayKey);
}

int dateTagLevel(const std::string& tag)
{
    if (tag.empty())
        return 0;
    if (tag.back() != ':')
        return 3;
    // Only tags ending in a colon get here: "2024:" has one and is a year, "2024:05:" has two and
    // is a month.
    return std::count(tag.begin(), tag.end(), ':') == 1 ? 1 : 2;
}

std::vector<std::string> orderedDateTags(int level, const std::vector<std::string>& sortedYears,
                                         const DateHierarchy& hierarchy, int64_t orderingRaw)
{
    std::vector<std::string> tags;
    if (level < 1 || level > 3)
        return tags;
    for (const std::string& year : sortedYears) {
        if (level == 1) {
            tags.push_back(year + ":");
            continue;
        }
        const auto months = hierarchy.find(year);
        if (months == hierarchy.end())
            continue;
        std::vector<std::string> monthKeys;
        for (const auto& [month, days] : months->second)
            monthKeys.push_back(month);
        for (const std::string& month : sortedDateKeys(monthKeys, orderingRaw)) {
            if (level == 2) {
                tags.push_back(month + ":");
                continue;
            }
            // A day key serves as its own tag, without the closing colon that year and month tags
            // get.
            for (const std::string& day : sortedDateKeys(months->second.at(month), orderingRaw))
                tags.push_back(day);
        }
    }
    return tags;
}

std::vector<std::string> dateActionDates(const std::optional<std::set<std::string>>& selection,
                                         const std::string& tag)
{
    // Acting on a row outside a multiple selection affects that row alone and leaves the selected
    // dates out.
    if (!selection || selection->size() <= 1 || !selection->contains(tag))
        return {tag};
    std::vector<std::string> dates;
    for (const std::string& member : *selection)  // a std::set is already in ascending text order
        if (!member.empty())
            dates.push_back(member);
    return dates;
}

DateSelectionState applyDateClick(const DateSelectionState& state, const std::string& tag, DateClick click,
                                  const std::vector<std::string>& orderedTagsOfLevel)
{
    const int level = dateTagLevel(tag);
    // A Shift click without an anchor of the same level, or with either tag missing from the list,
    // falls through to the toggle or plain click below.
    if (click.shift && level >= 1 && state.anchor && dateTagLevel(*state.anchor) == level) {
        const auto anchorAt = std::find(orderedTagsOfLevel.begin(), orderedTagsOfLevel.end(), *state.anchor);
        const auto tagAt = std::find(orderedTagsOfLevel.begin(), orderedTagsOfLevel.end(), tag);
        if (anchorAt != orderedTagsOfLevel.end() && tagAt != orderedTagsOfLevel.end()) {
            // The anchor may lie below the clicked row, so the two positions are put in order
            // first; the range's end is exclusive, hence the + 1. With days 17, 16, 15 listed,
            // anchor 15 and a click on 17 select all three. The anchor stays put, so another Shift
            // click measures from the same row.
            const auto [low, high] = std::minmax(anchorAt, tagAt);
            return {.selection = std::set<std::string>(low, high + 1), .anchor = state.anchor};
        }
    }
    std::set<std::string> next;
    if (click.command && !tag.empty()) {
        next = state.selection.value_or(std::set<std::string>{});
        // All Photos cannot stand beside specific dates, so its empty tag goes before the toggle
        // and returns only if nothing is left: from {""}, toggling "2024:" gives {"2024:"}, and
        // toggling it again gives {""}.
        next.erase(std::string());
        if (!next.erase(tag))
            next.insert(tag);
        if (next.empty())
            next.insert(std::string());
    } else {
        next = {tag};
    }
    // The clicked row becomes the anchor even when the toggle has just deselected it; All Photos
    // clears the anchor.
    return {.selection = std::move(next), .anchor = tag.empty() ? std::nullopt : std::optional<std::string>(tag)};
}

}  // namespace ovelmere
