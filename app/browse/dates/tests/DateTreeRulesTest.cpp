/*
 * Checks with literal inputs how capture days are counted into a year, month and day tree, how its
 * rows are named and ordered, and how clicks change a selection. Rows pass through days() into
 * buildDateTreeCounts, and the hierarchy it returns feeds sortedYearKeys and orderedDateTags, so
 * the ordering checks rest on the counting. Keys and tags differ: a month is "2024:05" as a key in
 * the counts but "2024:05:" as a tag, while a full day has no closing colon in either. The empty
 * tag is All Photos.
 */
#include "app/browse/dates/DateTreeRules.h"

#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

std::vector<coreapi::CaptureDayImageCount> days(std::initializer_list<std::pair<const char*, int64_t>> rows)
{
    std::vector<coreapi::CaptureDayImageCount> result;
    for (const auto& [day, count] : rows)
        result.push_back({.day = day, .imageCount = count});
    return result;
}

using Tags = std::set<std::string>;

}  // namespace

TEST(DateTreeCounts, RollsDaysUpAndSkipsMisshapenKeys)
{
    // The misshapen keys have dashes for colons or an empty month part. Their counts of 9 and 7
    // would show in a total if one slipped through.
    const DateTreeCounts counts = buildDateTreeCounts(
        days({{"2023:12:31", 2}, {"2024:05:01", 3}, {"2024:05:03", 4}, {"2024:06:10", 1}, {"2024-07-01", 9},
              {"2024::05", 9}, {"2025-01-01", 7}}));
    // Comparing the whole map also catches a year too many. The sum for 2024 is 3 + 4 + 1 = 8,
    // with both nines left out.
    EXPECT_EQ(counts.yearCounts, (std::map<std::string, int64_t>{{"2023", 2}, {"2024", 8}}));
    EXPECT_EQ(counts.monthCounts.at("2024:05"), 7);
    EXPECT_EQ(counts.dayCounts.at("2024:05:03"), 4);
    EXPECT_FALSE(counts.hierarchy.contains("2025"));
    // Months are keyed with their year, and the day lists hold full keys in ascending order.
    EXPECT_EQ(counts.hierarchy.at("2024").at("2024:05"), (std::vector<std::string>{"2024:05:01", "2024:05:03"}));
}

TEST(DateTreeNames, MonthAndDayNames)
{
    struct Case {
        std::string key;
        QString month;
        QString day;
    };
    // Each key goes through both functions, and one of the wrong level or with a part out of range
    // comes back unchanged. Months 13 and 00 stay as they are, "2024:5" is May even without its
    // zero, and day "07" becomes "7".
    const Case cases[] = {
        {"2024:05", QStringLiteral("May"), QStringLiteral("2024:05")},
        {"2024:5", QStringLiteral("May"), QStringLiteral("2024:5")},
        {"2024:13", QStringLiteral("2024:13"), QStringLiteral("2024:13")},
        {"2024:00", QStringLiteral("2024:00"), QStringLiteral("2024:00")},
        {"2024", QStringLiteral("2024"), QStringLiteral("2024")},
        {"2024:05:07", QStringLiteral("2024:05:07"), QStringLiteral("7")},
        {"2024:05:xx", QStringLiteral("2024:05:xx"), QStringLiteral("2024:05:xx")},
        {"2024:12", QStringLiteral("December"), QStringLiteral("2024:12")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(monthDisplayName(c.key), c.month);
        EXPECT_EQ(dayDisplayName(c.key), c.day);
    }
}

TEST(DateTreeOrder, FollowsTheStoredOrdering)
{
    const DateTreeCounts counts =
        buildDateTreeCounts(days({{"2023:01:05", 1}, {"2024:01:02", 1}, {"2024:03:09", 1}, {"2024:03:01", 1}}));
    // The last argument is the ordering; the first of orderedDateTags is the level, 2 for months
    // and 3 for days. Ordering 3 runs the years upwards but the months inside a year downwards, so
    // March 2024 stands before January 2024.
    EXPECT_EQ(sortedYearKeys(counts.hierarchy, 3), (std::vector<std::string>{"2023", "2024"}));
    EXPECT_EQ(orderedDateTags(2, sortedYearKeys(counts.hierarchy, 3), counts.hierarchy, 3),
              (std::vector<std::string>{"2023:01:", "2024:03:", "2024:01:"}));
    // Ordering 2 turns this round: the newest year first, with months and days ascending inside
    // it. 9 March was given before 1 March, so input order alone would not pass.
    EXPECT_EQ(sortedYearKeys(counts.hierarchy, 2), (std::vector<std::string>{"2024", "2023"}));
    EXPECT_EQ(orderedDateTags(3, sortedYearKeys(counts.hierarchy, 2), counts.hierarchy, 2),
              (std::vector<std::string>{"2024:01:02", "2024:03:01", "2024:03:09", "2023:01:05"}));
    // An unknown ordering orders everything newest first.
    EXPECT_EQ(orderedDateTags(3, sortedYearKeys(counts.hierarchy, 7), counts.hierarchy, 7),
              (std::vector<std::string>{"2024:03:09", "2024:03:01", "2024:01:02", "2023:01:05"}));
    // Level 0, that of the empty tag, yields no list even from a filled tree.
    EXPECT_TRUE(orderedDateTags(0, sortedYearKeys(counts.hierarchy, 0), counts.hierarchy, 0).empty());
}

TEST(DateTreeSelection, ClicksFollowTheShiftAndCtrlRules)
{
    const std::vector<std::string> yearsInOrder{"2024:", "2023:", "2022:"};
    const std::vector<std::string> daysInOrder{"2024:03:02", "2024:02:14", "2024:01:05"};
    struct Case {
        const char* what;
        DateSelectionState before;
        std::string tag;
        DateClick click;
        const std::vector<std::string>* ordered;
        DateSelectionState after;
    };
    // A state pairs the selected tags with the anchor a shift range starts from, and both are
    // compared. A ctrl click on a date sets the anchor to that row, while a shift range keeps it:
    // from 2 March to 5 January it stays at 2 March. Clicking All Photos clears it. When the
    // anchor is not in the ordered list, shift has no effect, so the click counts as plain, or as
    // a toggle with ctrl.
    const Case cases[] = {
        {"plain click replaces All Photos", {Tags{""}, std::nullopt}, "2024:05:17", {}, &daysInOrder,
         {Tags{"2024:05:17"}, "2024:05:17"}},
        {"ctrl on a year while All Photos is selected", {Tags{""}, std::nullopt}, "2024:", {.command = true},
         &yearsInOrder, {Tags{"2024:"}, "2024:"}},
        {"ctrl on the only selected row selects All Photos", {Tags{"2024:"}, "2024:"}, "2024:", {.command = true},
         &yearsInOrder, {Tags{""}, "2024:"}},
        {"ctrl adds", {Tags{"2024:"}, "2024:"}, "2022:", {.command = true}, &yearsInOrder,
         {Tags{"2024:", "2022:"}, "2022:"}},
        {"ctrl on All Photos selects it alone", {Tags{"2024:"}, "2024:"}, "", {.command = true}, &yearsInOrder,
         {Tags{""}, std::nullopt}},
        {"shift on All Photos selects it alone", {Tags{"2024:"}, "2024:"}, "", {.shift = true}, &yearsInOrder,
         {Tags{""}, std::nullopt}},
        {"shift range across the middle", {Tags{"2024:03:02"}, "2024:03:02"}, "2024:01:05", {.shift = true},
         &daysInOrder, {Tags{"2024:03:02", "2024:02:14", "2024:01:05"}, "2024:03:02"}},
        {"shift from the anchor to itself", {Tags{"2023:"}, "2023:"}, "2023:", {.shift = true}, &yearsInOrder,
         {Tags{"2023:"}, "2023:"}},
        {"shift without an anchor is a plain click", {std::nullopt, std::nullopt}, "2023:", {.shift = true},
         &yearsInOrder, {Tags{"2023:"}, "2023:"}},
        {"shift with an anchor of another level", {Tags{"2024:"}, "2024:"}, "2024:02:14", {.shift = true},
         &daysInOrder, {Tags{"2024:02:14"}, "2024:02:14"}},
        {"shift and ctrl with another level toggles", {Tags{"2024:"}, "2024:"}, "2024:02:14",
         {.shift = true, .command = true}, &daysInOrder, {Tags{"2024:", "2024:02:14"}, "2024:02:14"}},
        {"shift whose anchor left the tree", {Tags{"2019:"}, "2019:"}, "2023:", {.shift = true}, &yearsInOrder,
         {Tags{"2023:"}, "2023:"}},
        {"shift wins over ctrl when the range applies", {Tags{"2024:"}, "2024:"}, "2022:",
         {.shift = true, .command = true}, &yearsInOrder, {Tags{"2024:", "2023:", "2022:"}, "2024:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(applyDateClick(c.before, c.tag, c.click, *c.ordered), c.after);
    }
}

TEST(DateTreeSelection, ActionDatesAndLevels)
{
    // A click inside the selection acts on all its dates in sorted order, one outside it on the
    // clicked tag alone.
    EXPECT_EQ(dateActionDates(Tags{"2024:05:03", "2024:05:01"}, "2024:05:03"),
              (std::vector<std::string>{"2024:05:01", "2024:05:03"}));
    EXPECT_EQ(dateActionDates(Tags{"2024:"}, "2024:"), (std::vector<std::string>{"2024:"}));
    EXPECT_EQ(dateActionDates(Tags{"2024:", "2023:"}, "2022:"), (std::vector<std::string>{"2022:"}));
    EXPECT_EQ(dateActionDates(Tags{"", "2024:"}, "2024:"), (std::vector<std::string>{"2024:"}));
    EXPECT_EQ(dateActionDates(std::nullopt, "2024:"), (std::vector<std::string>{"2024:"}));
    // The level is the number of filled parts, so a closing colon adds none.
    EXPECT_EQ(dateTagLevel(""), 0);
    EXPECT_EQ(dateTagLevel("2024:"), 1);
    EXPECT_EQ(dateTagLevel("2024:05:"), 2);
    EXPECT_EQ(dateTagLevel("2024:05:17"), 3);
}
