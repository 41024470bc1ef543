#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QString>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The date tree's keys and tags. A day key is "2024:05:17", a month key "2024:05", a year key
// "2024". Tags are what a selection holds: "" (All Photos), "2024:", "2024:05:", "2024:05:17";
// every non-empty tag is a prefix of the capture times under its row.

// The stored "dateOrdering": 0 newest years, newest dates; 1 oldest, oldest; 2 newest years,
// oldest dates; 3 oldest years, newest dates; any other number orders as 0.
bool dateOrderingYearsDescending(int64_t orderingRaw);
bool dateOrderingDatesDescending(int64_t orderingRaw);

using DateHierarchy = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// The tree and counts of one load. Rows whose day key is not three non-empty pieces are
// skipped; their items count only in the total.
struct DateTreeCounts {
    DateHierarchy hierarchy{};
    std::map<std::string, int64_t> yearCounts{};
    std::map<std::string, int64_t> monthCounts{};
    std::map<std::string, int64_t> dayCounts{};
};
DateTreeCounts buildDateTreeCounts(const std::vector<coreapi::CaptureDayImageCount>& rows);

std::vector<std::string> sortedYearKeys(const DateHierarchy& hierarchy, int64_t orderingRaw);
// Month keys of a year, or day keys of a month, in the order the preference gives dates.
std::vector<std::string> sortedDateKeys(std::vector<std::string> keys, int64_t orderingRaw);

// "January"…"December" for a month key of two pieces whose second is 1…12; else the key.
QString monthDisplayName(const std::string& monthKey);
// The day number without leading zeros for a three-piece key; else the key.
QString dayDisplayName(const std::string& dayKey);

// 0 for "", 3 for a tag not ending in ":", 1 for one ":" at its end, 2 for more.
int dateTagLevel(const std::string& tag);
// Every tag of one level in display order, whether or not its row is expanded.
std::vector<std::string> orderedDateTags(int level, const std::vector<std::string>& sortedYears,
                                         const DateHierarchy& hierarchy, int64_t orderingRaw);

// The dates a per-date action on the row `tag` applies to: the whole selection (without the
// empty tag, ascending) when it holds several tags and this one, else the tag alone.
std::vector<std::string> dateActionDates(const std::optional<std::set<std::string>>& selection,
                                         const std::string& tag);

struct DateClick {
    bool shift = false;
    bool command = false;
};
struct DateSelectionState {
    std::optional<std::set<std::string>> selection{};
    std::optional<std::string> anchor{};
    bool operator==(const DateSelectionState&) const = default;
};
// A click on the row `tag`: a Shift range between rows of the anchor's level, a Command
// toggle, or a plain click; `orderedTags` lists a level's tags in display order.
DateSelectionState applyDateClick(const DateSelectionState& state, const std::string& tag, DateClick click,
                                  const std::vector<std::string>& orderedTagsOfLevel);

}  // namespace ovelmere
